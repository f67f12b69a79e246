#pragma once
// Financial worksheet functions: time value of money, cash flows, depreciation,
// day-count bases, coupon schedules, securities, bonds and currency conversions.
// Dates are always serials of the 1900 date system, whatever the workbook uses.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include "core/value.h"
#include "functions/functions.h"

namespace functions::financial {

using core::value::CellError;
template <class T>
using Res = std::expected<T, CellError>;

// The 56 rows of the financial category, in table order.
std::span<const FnSpec> specs();

// ---- Calendar arithmetic (1900 date system) ----

struct Ymd {
  int year = 0;
  int month = 0;
  int day = 0;
};

// Year, month and day of a truncated serial; day 0 (serial 0) reads as 1.
Res<Ymd> ymd(double serial);
// US (NASD) 30/360 day count.
Res<double> days360(double start, double end);
// Days between two serials under basis 0..4.
Res<double> day_count(int basis, double start, double end);
// Year fraction between two serials under basis 0..4; order-independent.
Res<double> year_frac(double start, double end, int basis);
// Serial of a date moved by whole months; the day is clamped to the target
// month, or is its last day when end_of_month is set.
Res<double> shift_months(Ymd date, std::int64_t months, bool end_of_month);

struct CouponTerms {
  double pcd = 0;  // previous coupon date, on or before settlement
  double ncd = 0;  // next coupon date, after settlement
  double n = 0;    // coupons payable from settlement to maturity
};
Res<CouponTerms> coupons(double settlement, double maturity, int frequency);

// ---- Time value of money ----

// Interest part of payment `per` of an annuity (t is the timing flag 0 or 1).
double ipmt_calc(double rate, double per, double nper, double pv, double fv, int t);
// Newton from ten starting values, then bisection on a fixed grid.
Res<double> solve_rate(const std::function<double(double)>& f, double guess);

// ---- Depreciation ----

// Declining-balance amounts of periods 1..n, switching to straight line unless no_switch.
std::vector<double> vdb_schedule(bool no_switch, std::int64_t n, double cost, double salvage, double life,
                                 double factor);

// ---- Coupon bonds ----

struct BondTerms {
  double n = 0;    // coupons from settlement to maturity
  double e = 0;    // days of the coupon period holding settlement
  double a = 0;    // days from the previous coupon to settlement
  double dsc = 0;  // days from settlement to the next coupon
  int f = 0;       // coupons per year
};
Res<BondTerms> bond(double settlement, double maturity, int frequency, int basis);
double bond_price(const BondTerms& b, double rate, double yld, double redemption);

}  // namespace functions::financial
