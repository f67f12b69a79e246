// Coupon bonds: price, yield and duration, and the odd first and last periods.
#include <algorithm>
#include <cmath>

#include "core/date.h"
#include "financial_kernels.h"

namespace functions::financial {

// Computes prices, yields and durations of coupon bonds, including those with an irregular first
// or last period. Regular bonds are reduced by bond() to a coupon count, a period length, and
// accrued and remaining days, which the price, yield and duration formulas then read. Irregular
// periods are instead cut into quasi-coupon periods, stepping by months from a known coupon date
// and summing day counts as fractions of a period. Yields use a closed form where discounting is
// simple interest, and otherwise a bisection over the matching price function. The first failing
// argument or date step ends a calculation with its error.
Res<BondTerms> bond(double settlement, double maturity, int frequency, int basis) {
  FN_TRY(CouponTerms c, coupons(settlement, maturity, frequency));
  BondTerms b;
  b.n = c.n;
  b.f = frequency;
  // Basis 1 takes the actual days of the period, basis 3 a share of 365 and the others a share of
  // 360: 182.5 or 180 days for two coupons a year.
  b.e = basis == 1 ? c.ncd - c.pcd : (basis == 3 ? 365.0 : 360.0) / frequency;
  FN_TRY(b.a, day_count(basis, c.pcd, settlement));
  // For bases 0 and 4 the remaining days are the rest of the nominal period, so a + dsc equals e
  // exactly. The other bases count calendar days to the next coupon, and the two parts need not
  // add up to e.
  if (basis == 0 || basis == 4)
    b.dsc = 360.0 / frequency - b.a;
  else
    b.dsc = c.ncd - settlement;
  if (b.e <= 0) return std::unexpected(CellError::Num);
  return b;
}

// Discounted coupons and redemption, less the accrued coupon.
double bond_price(const BondTerms& b, double rate, double yld, double redemption) {
  const double f = b.f;
  const double c = 100 * rate / f;
  const double frac = b.dsc / b.e;
  // With one coupon left, discounting is simple interest. Rate and yield 0.06, f = 2, redemption
  // 100 and half a period gone give 103 / 1.015 - 1.5 = 99.978.
  if (b.n == 1) return (redemption + c) / (1 + frac * yld / f) - c * b.a / b.e;
  const double r = 1 + yld / f;
  // Redemption falls on the date of the last coupon, so both have the exponent n - 1 + frac; with
  // n = 4 and frac = 0.5 the coupons stand at 0.5, 1.5, 2.5 and 3.5 periods.
  double sum = redemption / std::pow(r, b.n - 1 + frac);
  for (double k = 1; k <= b.n; ++k) sum += c / std::pow(r, k - 1 + frac);
  return sum - c * b.a / b.e;
}

namespace {
namespace bonds_detail {

using util::Res;

// The yield at which a falling price function meets pr: the upper end doubles
// until the price drops to pr, then 200 halvings.
template <class Price>
Res<double> yield_search(Price price, double pr, int f) {
  double hi = 1;
  for (int i = 0; i < 60 && price(hi) > pr; ++i) hi *= 2;
  // Just above -f, where 1 + y / f would reach zero and the powers in the price would blow up.
  // Negative yields down to this bound can be found.
  double lo = -0.999999 * f;
  // These two tests establish price(lo) >= pr >= price(hi), which each halving then preserves; a
  // target outside that range is #NUM!.
  if (price(lo) < pr) return std::unexpected(CellError::Num);
  if (price(hi) > pr) return std::unexpected(CellError::Num);
  for (int i = 0; i < 200; ++i) {
    const double m = (lo + hi) / 2;
    if (price(m) > pr)
      lo = m;
    else
      hi = m;
  }
  return (lo + hi) / 2;
}

// x holds the yield for PRICE and the price for YIELD; each caller applies its own limit to it.
struct BondArgs {
  double settlement, maturity, rate, x, redemption;
  int f, basis;
};
// PRICE and YIELD: settlement, maturity, rate, yld or pr, redemption, frequency, basis.
Res<BondArgs> bond_args(Args a) {
  BondArgs b{};
  // FN_TRY expands to several statements and names its temporary after the source line, so each
  // use needs a line of its own and cannot be the unbraced body of an if.
  FN_TRY(b.settlement, date_arg(a, 0));
  FN_TRY(b.maturity, date_arg(a, 1));
  FN_TRY(b.rate, util::num(a, 2));
  FN_TRY(b.x, util::num(a, 3));
  FN_TRY(b.redemption, util::num(a, 4));
  FN_TRY(b.f, freq_arg(a, 5));
  FN_TRY(b.basis, basis_arg(a, 6));
  return b;
}

Res<double> price(Args a) {
  FN_TRY(BondArgs b, bond_args(a));
  // A yield of zero is allowed here, whereas YIELD refuses a price of zero because its closed form
  // divides by the price.
  if (b.rate < 0 || b.x < 0 || b.redemption <= 0) return std::unexpected(CellError::Num);
  FN_TRY(BondTerms t, bond(b.settlement, b.maturity, b.f, b.basis));
  return bond_price(t, b.rate, b.x, b.redemption);
}

Res<double> yield(Args a) {
  FN_TRY(BondArgs b, bond_args(a));
  if (b.rate < 0 || b.x <= 0 || b.redemption <= 0) return std::unexpected(CellError::Num);
  FN_TRY(BondTerms t, bond(b.settlement, b.maturity, b.f, b.basis));
  const double f = t.f;
  if (t.n == 1) {
    // Price plus accrued coupon per unit of face value, making the next line the inverse of
    // bond_price for one coupon. A price of 99.978 with the terms of the example there gives p =
    // 1.01478, and (1.03 - p) / p * 4 returns the yield 0.06.
    const double p = b.x / 100 + (t.a / t.e) * b.rate / f;
    return ((b.redemption / 100 + b.rate / f) - p) / p * f * t.e / t.dsc;
  }
  return yield_search([&](double y) { return bond_price(t, b.rate, y, b.redemption); }, b.x, t.f);
}

// yld and f travel with the result so that MDURATION can derive its figure without reading the
// arguments again.
struct Duration {
  double macaulay, yld;
  int f;
};
// Macaulay duration: present-value-weighted mean time of the cash flows, in years.
Res<Duration> duration_calc(Args a) {
  FN_TRY(double settlement, date_arg(a, 0));
  FN_TRY(double maturity, date_arg(a, 1));
  FN_TRY(double coupon, util::num(a, 2));
  FN_TRY(double yld, util::num(a, 3));
  FN_TRY(int f, freq_arg(a, 4));
  FN_TRY(int basis, basis_arg(a, 5));
  if (coupon < 0 || yld < 0) return std::unexpected(CellError::Num);
  FN_TRY(BondTerms t, bond(settlement, maturity, f, basis));
  if (t.n < 1) return std::unexpected(CellError::Num);
  const double c = 100 * coupon / f;
  const double r = 1 + yld / f;
  double weighted = 0, total = 0;
  for (double k = 1; k <= t.n; ++k) {
    // Time of the k-th flow in coupon periods, not years; the division by f at the end converts
    // the weighted mean.
    const double tk = t.dsc / t.e + k - 1;
    // The last flow adds a redemption of 100, the face value the coupon is based on.
    const double flow = k == t.n ? c + 100 : c;
    const double pv = flow / std::pow(r, tk);
    weighted += tk * pv;
    total += pv;
  }
  if (total == 0) return std::unexpected(CellError::Num);
  return Duration{weighted / total / f, yld, f};
}

Res<double> duration(Args a) {
  FN_TRY(Duration d, duration_calc(a));
  return d.macaulay;
}
Res<double> mduration(Args a) {
  FN_TRY(Duration d, duration_calc(a));
  // A Macaulay duration of 5 with a yield of 0.08 and two coupons a year gives 5 / 1.04 = 4.81.
  return d.macaulay / (1 + d.yld / d.f);
}

// Length of a quasi-coupon period under the basis.
double quasi_length(int basis, int f, double start, double end) {
  if (basis == 1) return end - start;
  return (basis == 3 ? 365.0 : 360.0) / f;
}

// Lengths are in quasi-periods: sum_dc from issue to first coupon, sum_a from issue to settlement,
// dsc_e from settlement to the end of its quasi-period. nq counts the whole quasi-periods from
// there to the first coupon, n the regular coupons after it.
struct OddFirst {
  double n = 0, nq = 0, dsc_e = 0, sum_dc = 0, sum_a = 0;
  int f = 0;
};

Res<OddFirst> odd_first(double settlement, double maturity, double issue, double first, int f, int basis) {
  // Requires issue < settlement < first < maturity; the backward walk relies on this order.
  if (issue >= settlement || maturity <= first || first <= settlement) return std::unexpected(CellError::Num);
  FN_TRY(Ymd fc, ymd(first));
  const bool eom = fc.day == core::date::days_in_month(fc.year, fc.month);
  const std::int64_t step = 12 / f;
  OddFirst o;
  o.f = f;
  bool met = false;
  double end = first;
  for (std::int64_t j = 0;; ++j) {
    if (j >= 40'000) return std::unexpected(CellError::Num);
    // Walks backwards from the first coupon. Each date is shifted from the coupon date itself, not
    // from the previous result, so a day adjusted in one month cannot carry into the next.
    FN_TRY(double start, shift_months(fc, -(j + 1) * step, eom));
    const double nl = quasi_length(basis, f, start, end);
    if (nl <= 0) return std::unexpected(CellError::Num);
    // Clipping to the issue date makes the earliest quasi-period count only in part.
    const double lo = std::max(start, issue);
    if (lo < end) {
      FN_TRY(double dc, day_count(basis, lo, end));
      o.sum_dc += dc / nl;
    }
    // Quasi-periods that lie wholly after settlement add nothing to the accrued sum, because lo is
    // then not below upto.
    const double upto = std::min(settlement, end);
    if (lo < upto) {
      FN_TRY(double acc, day_count(basis, lo, upto));
      o.sum_a += acc / nl;
    }
    if (start <= settlement && settlement < end) {
      met = true;
      // j is the number of quasi-periods already passed on the way back. With half-yearly steps, a
      // first coupon on 1 September and settlement on the 1 December before, the walk meets
      // settlement at j = 1.
      o.nq = static_cast<double>(j);
      FN_TRY(double dsc, day_count(basis, settlement, end));
      o.dsc_e = dsc / nl;
      // Settlement is placed, but the walk goes on while issue lies further back, since both sums
      // must reach the issue date.
      if (!(issue < start)) break;
    } else if (start <= issue) {
      if (!met) return std::unexpected(CellError::Num);
      break;
    }
    end = start;
  }
  // The first coupon date takes the place of settlement, so only the coupons after it are counted.
  FN_TRY(CouponTerms c, coupons(first, maturity, f));
  o.n = c.n;
  return o;
}

struct OddFirstArgs {
  OddFirst terms;
  double rate, x, redemption;
};
Res<OddFirstArgs> odd_first_args(Args a) {
  FN_TRY(double settlement, date_arg(a, 0));
  FN_TRY(double maturity, date_arg(a, 1));
  FN_TRY(double issue, date_arg(a, 2));
  FN_TRY(double first, date_arg(a, 3));
  FN_TRY(double rate, util::num(a, 4));
  FN_TRY(double x, util::num(a, 5));
  FN_TRY(double redemption, util::num(a, 6));
  FN_TRY(int f, freq_arg(a, 7));
  FN_TRY(int basis, basis_arg(a, 8));
  // The limit on x is left to the callers: a yield may be zero, a price may not.
  if (rate < 0 || redemption <= 0) return std::unexpected(CellError::Num);
  FN_TRY(OddFirst o, odd_first(settlement, maturity, issue, first, f, basis));
  return OddFirstArgs{o, rate, x, redemption};
}

// Price with an odd first period: T = Nq + DSC/E periods to the first coupon.
double odd_first_price(const OddFirst& o, double rate, double yld, double redemption) {
  const double c = 100 * rate / o.f;
  const double r = 1 + yld / o.f;
  const double t = o.nq + o.dsc_e;
  // The first coupon is scaled by its length, so 1.5 quasi-periods at c = 3 pay 4.5. It is
  // discounted over t periods, and each regular coupon over one more than the last.
  double sum = redemption / std::pow(r, o.n + t) + c * o.sum_dc / std::pow(r, t);
  for (double k = 1; k <= o.n; ++k) sum += c / std::pow(r, t + k);
  return sum - c * o.sum_a;
}

Res<double> oddfprice(Args a) {
  FN_TRY(OddFirstArgs o, odd_first_args(a));
  if (o.x < 0) return std::unexpected(CellError::Num);
  return odd_first_price(o.terms, o.rate, o.x, o.redemption);
}

Res<double> oddfyield(Args a) {
  FN_TRY(OddFirstArgs o, odd_first_args(a));
  if (o.x <= 0) return std::unexpected(CellError::Num);
  return yield_search([&](double y) { return odd_first_price(o.terms, o.rate, y, o.redemption); }, o.x,
                      o.terms.f);
}

// All three are in quasi-periods: sum_nc from the last coupon to maturity, sum_a from there to
// settlement, sum_dsc from settlement to maturity.
struct OddLast {
  double sum_nc = 0, sum_a = 0, sum_dsc = 0;
};

Res<OddLast> odd_last(double settlement, double maturity, double last, int f, int basis) {
  if (settlement >= maturity || settlement <= last) return std::unexpected(CellError::Num);
  FN_TRY(Ymd li, ymd(last));
  const bool eom = li.day == core::date::days_in_month(li.year, li.month);
  const std::int64_t step = 12 / f;
  OddLast o;
  double start = last;
  for (std::int64_t j = 1;; ++j) {
    if (j > 40'000) return std::unexpected(CellError::Num);
    // Walks forwards, again measuring every date from the last coupon date.
    FN_TRY(double end, shift_months(li, j * step, eom));
    const double nl = quasi_length(basis, f, start, end);
    if (nl <= 0) return std::unexpected(CellError::Num);
    // The final quasi-period is cut at maturity. On a 30/360 count with f = 2, last coupon 1
    // January, settlement 1 February and maturity 1 April, the sums are 90/180 = 0.5, 30/180 =
    // 0.167 and 60/180 = 0.333.
    const double x = std::min(end, maturity);
    if (start < x) {
      FN_TRY(double nc, day_count(basis, start, x));
      o.sum_nc += nc / nl;
    }
    const double upto = std::min(settlement, x);
    if (start < upto) {
      FN_TRY(double acc, day_count(basis, start, upto));
      o.sum_a += acc / nl;
    }
    // Days still to run in this quasi-period: from settlement, or from its start when
    // settlement lies in an earlier one (counting from settlement again would count
    // the earlier periods twice).
    const double from = std::max(settlement, start);
    if (from < x) {
      FN_TRY(double dsc, day_count(basis, from, x));
      o.sum_dsc += dsc / nl;
    }
    if (end >= maturity) break;
    start = end;
  }
  return o;
}

struct OddLastArgs {
  OddLast terms;
  double rate, x, redemption;
  int f;
};
Res<OddLastArgs> odd_last_args(Args a) {
  FN_TRY(double settlement, date_arg(a, 0));
  FN_TRY(double maturity, date_arg(a, 1));
  FN_TRY(double last, date_arg(a, 2));
  FN_TRY(double rate, util::num(a, 3));
  FN_TRY(double x, util::num(a, 4));
  FN_TRY(double redemption, util::num(a, 5));
  FN_TRY(int f, freq_arg(a, 6));
  FN_TRY(int basis, basis_arg(a, 7));
  if (rate < 0 || redemption <= 0) return std::unexpected(CellError::Num);
  FN_TRY(OddLast o, odd_last(settlement, maturity, last, f, basis));
  return OddLastArgs{o, rate, x, redemption, f};
}

// (redemption + NC c)/(1 + DSC yld/f) - A c, sums in quasi-periods
Res<double> oddlprice(Args a) {
  FN_TRY(OddLastArgs o, odd_last_args(a));
  if (o.x < 0) return std::unexpected(CellError::Num);
  const double c = 100 * o.rate / o.f;
  // Simple interest over the remaining time. With those sums, rate and yield 0.06 and redemption
  // 100, this is 101.5 / 1.01 - 0.5 = 99.995.
  return (o.redemption + o.terms.sum_nc * c) / (1 + o.terms.sum_dsc * o.x / o.f) - o.terms.sum_a * c;
}

// The closed-form inverse of ODDLPRICE.
Res<double> oddlyield(Args a) {
  FN_TRY(OddLastArgs o, odd_last_args(a));
  // Both the price and the remaining time end up in divisors below, so neither may be zero.
  if (o.x <= 0 || o.terms.sum_dsc <= 0) return std::unexpected(CellError::Num);
  const double c = 100 * o.rate / o.f;
  // Price including accrued interest. For 99.995 it is 100.495, and (101.5 - d) / d * 2 / 0.333
  // leads back to 0.06.
  const double d = o.x + o.terms.sum_a * c;
  if (d <= 0) return std::unexpected(CellError::Num);
  return ((o.redemption + o.terms.sum_nc * c) - d) / d * o.f / o.terms.sum_dsc;
}

}  // namespace bonds_detail
}  // namespace

namespace kernels {
// Each wrapper passes its result through finish, so an overflow in a pricing formula shows as
// #NUM! even where the formula has no check.
Value price(Args args, Ctx&) { return util::finish(bonds_detail::price(args)); }
Value yield(Args args, Ctx&) { return util::finish(bonds_detail::yield(args)); }
Value duration(Args args, Ctx&) { return util::finish(bonds_detail::duration(args)); }
Value mduration(Args args, Ctx&) { return util::finish(bonds_detail::mduration(args)); }
Value oddfprice(Args args, Ctx&) { return util::finish(bonds_detail::oddfprice(args)); }
Value oddfyield(Args args, Ctx&) { return util::finish(bonds_detail::oddfyield(args)); }
Value oddlprice(Args args, Ctx&) { return util::finish(bonds_detail::oddlprice(args)); }
Value oddlyield(Args args, Ctx&) { return util::finish(bonds_detail::oddlyield(args)); }
}  // namespace kernels

}  // namespace functions::financial
