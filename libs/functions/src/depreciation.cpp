// Depreciation: straight line, sum of years' digits, fixed and variable declining
// balance, and the prorated French methods.
#include <algorithm>
#include <cmath>

#include "financial_kernels.h"

namespace functions::financial {

// Computes depreciation per period under several methods. Each worksheet function reads its
// arguments, rejects bad ranges with a CellError and returns a number, which the kernels at the
// end wrap as a cell value. The declining methods that loop (db, amordegrc and this schedule)
// carry a running balance, so periods must be worked through in order from 1, while ddb uses a
// closed form. This schedule returns whole-period amounts for periods 1 to n, which vdb weights by
// the requested span. The two French methods share amor_args and prorate their first period
// through year_frac.
std::vector<double> vdb_schedule(bool no_switch, std::int64_t n, double cost, double salvage, double life,
                                 double factor) {
  std::vector<double> out;
  // A negative n would turn into a huge size when cast, so it is held at 0; the loop then yields
  // an empty schedule.
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
  double book = cost;
  bool switched = false;
  double fixed = 0;
  for (std::int64_t k = 1; k <= n; ++k) {
    const double done = static_cast<double>(k - 1);
    double amount;
    if (no_switch) {
      // Capping at the value above salvage makes the amounts fall to 0 once the book value gets
      // there.
      amount = std::min(factor * book / life, std::max(book - salvage, 0.0));
    } else if (switched) {
      amount = std::min(fixed, std::max(book - salvage, 0.0));
    } else {
      const double rem = book - salvage;
      const double left = life - done;
      // With under one period of life left the divisor stays 1, so a life of 2.5 does not double
      // the charge in period 3.
      const double sl = left > 0 ? rem / std::max(left, 1.0) : 0;
      const double ddb = std::min(factor * book / life, std::max(rem, 0.0));
      // Once straight line over the remaining life beats the declining amount, the switch is
      // permanent and the amount fixed. Cost 1000, salvage 0, life 5, factor 2 gives 400, 240,
      // 144; then 216 / 2 = 108 beats 86.4, so periods 4 and 5 take 108 each.
      if (sl > ddb) {
        switched = true;
        fixed = sl;
        amount = std::min(sl, std::max(rem, 0.0));
      } else {
        amount = ddb;
      }
    }
    book -= amount;
    out.push_back(amount);
  }
  return out;
}

namespace {
namespace depreciation_detail {

using util::Res;

// SLN = (cost - salvage) / life
Res<double> sln(Args a) {
  FN_TRY(double cost, util::num(a, 0));
  FN_TRY(double salvage, util::num(a, 1));
  FN_TRY(double life, util::num(a, 2));
  if (life == 0) return std::unexpected(CellError::Div0);
  return (cost - salvage) / life;
}

// SYD = (cost - salvage)(life - per + 1) 2 / (life (life + 1))
Res<double> syd(Args a) {
  FN_TRY(double cost, util::num(a, 0));
  FN_TRY(double salvage, util::num(a, 1));
  FN_TRY(double life, util::num(a, 2));
  FN_TRY(double per, util::num(a, 3));
  if (salvage < 0 || per > life || life <= 0 || per <= 0) return std::unexpected(CellError::Num);
  // Cost 1000, salvage 100, life 5 gives 900 * 5 * 2 / 30 = 300 in period 1 and 60 in period 5.
  return (cost - salvage) * (life - per + 1) * 2 / (life * (life + 1));
}

// Fixed declining balance with a rate rounded to three places; a short first year
// of `month` months leaves a short last year.
Res<double> db(Args a) {
  FN_TRY(double cost, util::num(a, 0));
  FN_TRY(double salvage, util::num(a, 1));
  FN_TRY(double life, util::num(a, 2));
  FN_TRY(double period, util::num(a, 3));
  FN_TRY(double month, util::opt_num(a, 4, 12));
  const double p = std::trunc(period), m = std::trunc(month);
  if (cost < 0 || salvage < 0 || life <= 0 || p <= 0 || m < 1 || m > 12 || p > 10'000'000)
    return std::unexpected(CellError::Num);
  const double whole = std::trunc(life);
  // A first year of fewer than 12 months pushes the missing months into one extra period.
  const double last = m == 12 ? whole : whole + 1;
  // A life under 1 truncates to 0, yet period 1 must still be allowed.
  if (p > std::max(last, 1.0)) return std::unexpected(CellError::Num);
  // Leaves before salvage / cost would divide by zero.
  if (cost == 0) return 0.0;
  // The rounding affects every amount: cost 10000, salvage 1000, life 5 gives 0.36904, used as
  // 0.369. With month 3 the first year is 10000 * 0.369 * 3 / 12 = 922.5, and period 6 is charged
  // for 9 months.
  const double rate = util::round_half_away(1 - std::pow(salvage / cost, 1 / life), 3);
  double total = 0, amount = 0;
  for (double k = 1; k <= p; ++k) {
    if (k == 1)
      amount = cost * rate * m / 12;
    else if (k == whole + 1 && m < 12)
      amount = (cost - total) * rate * (12 - m) / 12;
    else
      amount = (cost - total) * rate;
    total += amount;
  }
  return amount;
}

// DDB: value before the period less value after it, never below salvage.
Res<double> ddb(Args a) {
  FN_TRY(double cost, util::num(a, 0));
  FN_TRY(double salvage, util::num(a, 1));
  FN_TRY(double life, util::num(a, 2));
  FN_TRY(double period, util::num(a, 3));
  FN_TRY(double factor, util::opt_num(a, 4, 2));
  if (period > life || cost < 0 || salvage < 0 || life <= 0 || period <= 0 || factor <= 0)
    return std::unexpected(CellError::Num);
  double d = factor / life;
  double before;
  // A rate of 1 or more writes everything off in period 1. Holding it at 1 also keeps the base of
  // pow from going negative, which would give NaN for a fractional period.
  if (d >= 1) {
    d = 1;
    before = period == 1 ? cost : 0;
  } else {
    before = cost * std::pow(1 - d, period - 1);
  }
  // Cost 1000, salvage 200, life 5, factor 2: period 4 starts at 216 and would end at 129.6, but
  // salvage holds it at 200, so the result is 16. In period 5 the start is already below salvage
  // and the result is 0.
  const double after = std::max(cost * std::pow(1 - d, period), salvage);
  const double result = std::max(before - after, 0.0);
  if (std::isinf(result)) return std::unexpected(CellError::Num);
  return result;
}

// VDB: whole-period amounts weighted by the part of each period inside the span.
Res<double> vdb(Args a) {
  FN_TRY(double cost, util::num(a, 0));
  FN_TRY(double salvage, util::num(a, 1));
  FN_TRY(double life, util::num(a, 2));
  FN_TRY(double start, util::num(a, 3));
  FN_TRY(double end, util::num(a, 4));
  FN_TRY(double factor, util::opt_num(a, 5, 2));
  FN_TRY(bool no_switch, flag_arg(a, 6, false));
  // The cap on end also bounds the size of the schedule allocated below.
  if (end > life || cost < 0 || salvage < 0 || life <= 0 || start < 0 || end < start || factor <= 0 ||
      std::ceil(end) > 10'000'000)
    return std::unexpected(CellError::Num);
  const auto n = static_cast<std::int64_t>(std::ceil(end));
  const std::vector<double> amounts = vdb_schedule(no_switch, n, cost, salvage, life, factor);
  double sum = 0;
  for (std::int64_t k = 1; k <= n; ++k) {
    const double kd = static_cast<double>(k);
    // Overlap of period k, running from k - 1 to k, with the span. From 0.5 to 2.25 the weights
    // are 0.5, 1 and 0.25, so amounts 400, 240 and 144 add up to 476.
    const double part = std::max(std::min(kd, end) - std::max(kd - 1, start), 0.0);
    sum += amounts[static_cast<std::size_t>(k - 1)] * part;
  }
  return sum;
}

// Arguments common to both French methods, with the two dates as whole-day serials. Range checks
// on the amounts are left to each method.
struct AmorArgs {
  double cost, purchased, first, salvage, period, rate;
  int basis;
};
Res<AmorArgs> amor_args(Args a) {
  AmorArgs r{};
  FN_TRY(r.cost, util::num(a, 0));
  FN_TRY(r.purchased, date_arg(a, 1));
  FN_TRY(r.first, date_arg(a, 2));
  FN_TRY(r.salvage, util::num(a, 3));
  FN_TRY(r.period, util::num(a, 4));
  FN_TRY(r.rate, util::num(a, 5));
  FN_TRY(r.basis, basis_arg(a, 6));
  return r;
}

// AMORLINC: a full year's amount is cost x rate; the first period is prorated.
Res<double> amorlinc(Args a) {
  FN_TRY(AmorArgs x, amor_args(a));
  const double p = std::trunc(x.period);
  if (x.first < x.purchased || x.salvage > x.cost || x.cost < 0 || x.salvage < 0 || p < 0 || x.rate <= 0)
    return std::unexpected(CellError::Num);
  FN_TRY(double y, year_frac(x.purchased, x.first, x.basis));
  const double full = x.cost * x.rate;
  const double first = std::min(full * y, x.cost - x.salvage);
  if (p == 0) return first;
  // Period 0 is the prorated one, so p - 1 full years precede period p. Cost 1000, salvage 100,
  // rate 0.3 and half a first year give 150, 300, 300, then the remaining 150, then 0.
  return std::min(full, std::max(x.cost - x.salvage - first - (p - 1) * full, 0.0));
}

// Rounds to a whole number, halves away from zero.
double whole(double x) { return util::round_half_away(x, 0); }

// AMORDEGRC: degressive rate = rate x coefficient by useful life; amounts rounded.
Res<double> amordegrc(Args a) {
  FN_TRY(AmorArgs x, amor_args(a));
  const double p = std::trunc(x.period);
  if (p > 1'000'000 || x.first < x.purchased || x.salvage > x.cost || x.cost < 0 || x.salvage < 0 || p < 0 ||
      x.rate <= 0)
    return std::unexpected(CellError::Num);
  const double years = 1 / x.rate;
  // The boundaries matter: exactly 3 years takes 1.5, while 5 and 6 both take 2. A rate of 0.2
  // means 5 years and becomes 0.4.
  const double coef = years < 3 ? 1.0 : years < 5 ? 1.5 : years <= 6 ? 2.0 : 2.5;
  const double r = x.rate * coef;
  FN_TRY(double y, year_frac(x.purchased, x.first, x.basis));
  const double first = whole(x.cost * r * y);
  if (p == 0) return first;
  double book = x.cost - first;
  double amount = 0;
  for (double k = 1; k <= p; ++k) {
    amount = whole(r * book);
    // In the first period k whose charge would go below salvage, that period and the next each
    // return half the book value, and later ones return 0. Cost 1000, salvage 100, rate 0.25 and
    // half a first year reach a book value of 124 at k = 5, where 47 exceeds 24: periods 5 and 6
    // give 62.
    if (amount > book - x.salvage) {
      if (p == k || p == k + 1) return whole(book / 2);
      return 0.0;
    }
    book -= amount;
  }
  return amount;
}

}  // namespace depreciation_detail
}  // namespace

namespace kernels {
Value sln(Args args, Ctx&) { return util::finish(depreciation_detail::sln(args)); }
Value syd(Args args, Ctx&) { return util::finish(depreciation_detail::syd(args)); }
Value db(Args args, Ctx&) { return util::finish(depreciation_detail::db(args)); }
Value ddb(Args args, Ctx&) { return util::finish(depreciation_detail::ddb(args)); }
Value vdb(Args args, Ctx&) { return util::finish(depreciation_detail::vdb(args)); }
Value amorlinc(Args args, Ctx&) { return util::finish(depreciation_detail::amorlinc(args)); }
Value amordegrc(Args args, Ctx&) { return util::finish(depreciation_detail::amordegrc(args)); }
}  // namespace kernels

}  // namespace functions::financial
