// Securities priced without a coupon schedule: accrued interest, discounted
// securities, Treasury bills and securities paying interest at maturity.
#include <algorithm>
#include <cmath>

#include "core/date.h"
#include "financial_kernels.h"

namespace functions::financial {

namespace {
namespace securities_detail {

using util::Res;

// The par argument: 1000 when left out, otherwise read (an empty cell reads 0).
Res<double> par_arg(Args a, std::size_t i) {
  if (util::omitted(a, i)) return 1000.0;
  return util::num(a, i);
}

struct DiscArgs {
  double settlement, maturity, x, y;
  int basis;
};
// Settlement, maturity, two positive amounts and the basis.
Res<DiscArgs> disc_args(Args a) {
  DiscArgs d{};
  FN_TRY(d.settlement, date_arg(a, 0));
  FN_TRY(d.maturity, date_arg(a, 1));
  FN_TRY(d.x, util::num(a, 2));
  FN_TRY(d.y, util::num(a, 3));
  FN_TRY(d.basis, basis_arg(a, 4));
  if (d.settlement >= d.maturity || d.x <= 0 || d.y <= 0) return std::unexpected(CellError::Num);
  return d;
}

// The fraction of a year from settlement to maturity over the year basis B.
Res<double> disc_fraction(const DiscArgs& d) {
  FN_TRY(double dsm, day_count(d.basis, d.settlement, d.maturity));
  double year = 360;
  if (d.basis == 3) year = 365;
  if (d.basis == 1) {
    FN_TRY(Ymd s, ymd(d.settlement));
    year = core::date::is_leap_year(s.year) ? 366 : 365;
  }
  return dsm / year;
}

// DISC = (1 - pr/redemption) / f
Res<double> disc(Args a) {
  FN_TRY(DiscArgs d, disc_args(a));
  FN_TRY(double f, disc_fraction(d));
  return (1 - d.x / d.y) / f;
}
// PRICEDISC = redemption - discount redemption f
Res<double> pricedisc(Args a) {
  FN_TRY(DiscArgs d, disc_args(a));
  FN_TRY(double f, disc_fraction(d));
  return d.y - d.x * d.y * f;
}
// YIELDDISC = (redemption/pr - 1) / f
Res<double> yielddisc(Args a) {
  FN_TRY(DiscArgs d, disc_args(a));
  FN_TRY(double f, disc_fraction(d));
  return (d.y / d.x - 1) / f;
}
// INTRATE = ((redemption - investment)/investment) / f
Res<double> intrate(Args a) {
  FN_TRY(DiscArgs d, disc_args(a));
  FN_TRY(double f, disc_fraction(d));
  return ((d.y - d.x) / d.x) / f;
}
// RECEIVED = investment / (1 - discount f)
Res<double> received(Args a) {
  FN_TRY(DiscArgs d, disc_args(a));
  FN_TRY(double f, disc_fraction(d));
  const double denom = 1 - d.y * f;
  if (denom <= 0) return std::unexpected(CellError::Num);
  return d.x / denom;
}

struct TbillArgs {
  double dsm, x;
};
// A bill may run at most one year: up to settlement's month and day a year later.
Res<TbillArgs> tbill_args(Args a) {
  FN_TRY(double settlement, date_arg(a, 0));
  FN_TRY(double maturity, date_arg(a, 1));
  FN_TRY(double x, util::num(a, 2));
  if (settlement >= maturity || x <= 0) return std::unexpected(CellError::Num);
  FN_TRY(Ymd s, ymd(settlement));
  const int y = s.year + 1;
  const int day = std::min(s.day, core::date::days_in_month(y, s.month));
  auto limit = core::date::serial_from_ymd(false, y, s.month, day);
  if (!limit || maturity > *limit) return std::unexpected(CellError::Num);
  return TbillArgs{maturity - settlement, x};
}

// TBILLPRICE = 100 (1 - discount DSM/360)
Res<double> tbillprice(Args a) {
  FN_TRY(TbillArgs t, tbill_args(a));
  const double p = 100 * (1 - t.x * t.dsm / 360);
  if (p <= 0) return std::unexpected(CellError::Num);
  return p;
}
// TBILLYIELD = (100 - pr)/pr x 360/DSM
Res<double> tbillyield(Args a) {
  FN_TRY(TbillArgs t, tbill_args(a));
  return (100 - t.x) / t.x * 360 / t.dsm;
}
// TBILLEQ: simple interest up to half a year, the semi-annual compounding quadratic beyond.
Res<double> tbilleq(Args a) {
  FN_TRY(TbillArgs t, tbill_args(a));
  if (t.dsm <= 182) return 365 * t.x / (360 - t.x * t.dsm);
  const double p = 100 * (1 - t.x * t.dsm / 360);
  if (p <= 0) return std::unexpected(CellError::Num);
  const double yrs = t.dsm / 365;
  const double q = yrs * yrs - (2 * yrs - 1) * (1 - 100 / p);
  if (q < 0) return std::unexpected(CellError::Num);
  return (std::sqrt(q) - yrs) / (yrs - 0.5);
}

struct MatTerms {
  double rate, x, im, sm, is;
};
Res<MatTerms> mat_terms(Args a) {
  FN_TRY(double settlement, date_arg(a, 0));
  FN_TRY(double maturity, date_arg(a, 1));
  FN_TRY(double issue, date_arg(a, 2));
  FN_TRY(double rate, util::num(a, 3));
  FN_TRY(double x, util::num(a, 4));
  FN_TRY(int basis, basis_arg(a, 5));
  if (settlement >= maturity || issue >= settlement || rate < 0 || x < 0) return std::unexpected(CellError::Num);
  FN_TRY(double im, year_frac(issue, maturity, basis));
  FN_TRY(double sm, year_frac(settlement, maturity, basis));
  FN_TRY(double is, year_frac(issue, settlement, basis));
  return MatTerms{rate, x, im, sm, is};
}

// PRICEMAT = (100 + IM rate 100)/(1 + SM yld) - IS rate 100
Res<double> pricemat(Args a) {
  FN_TRY(MatTerms m, mat_terms(a));
  return (100 + m.im * m.rate * 100) / (1 + m.sm * m.x) - m.is * m.rate * 100;
}
// YIELDMAT = ((1 + IM rate) - A)/A/SM with A = pr/100 + IS rate
Res<double> yieldmat(Args a) {
  FN_TRY(MatTerms m, mat_terms(a));
  if (m.sm == 0 || m.x <= 0) return std::unexpected(CellError::Num);
  const double base = m.x / 100 + m.is * m.rate;
  return ((1 + m.im * m.rate) - base) / base / m.sm;
}

// ACCRINTM = rate par yearfrac(issue, settlement)
Res<double> accrintm(Args a) {
  FN_TRY(double issue, date_arg(a, 0));
  FN_TRY(double settlement, date_arg(a, 1));
  FN_TRY(double rate, util::num(a, 2));
  FN_TRY(double par, par_arg(a, 3));
  FN_TRY(int basis, basis_arg(a, 4));
  if (issue >= settlement || rate <= 0 || par <= 0) return std::unexpected(CellError::Num);
  FN_TRY(double y, year_frac(issue, settlement, basis));
  return rate * par * y;
}

// ACCRINT: rate par / f times the sum over the coupon periods between the accrual
// start and settlement of each period's share of days.
Res<double> accrint(Args a) {
  FN_TRY(double issue, date_arg(a, 0));
  FN_TRY(double first, date_arg(a, 1));
  FN_TRY(double settlement, date_arg(a, 2));
  FN_TRY(double rate, util::num(a, 3));
  FN_TRY(double par, par_arg(a, 4));
  FN_TRY(int f, freq_arg(a, 5));
  FN_TRY(int basis, basis_arg(a, 6));
  FN_TRY(bool from_issue, flag_arg(a, 7, true));
  if (issue >= settlement || rate <= 0 || par <= 0) return std::unexpected(CellError::Num);

  FN_TRY(Ymd fi, ymd(first));
  const bool eom = fi.day == core::date::days_in_month(fi.year, fi.month);
  const std::int64_t step = 12 / f;
  auto coupon = [&](std::int64_t k) { return shift_months(fi, k * step, eom); };
  // The largest k whose coupon date is on or before x.
  auto period_of = [&](double x) -> Res<std::int64_t> {
    std::int64_t k = static_cast<std::int64_t>(std::floor((x - first) / 365.25 * f));
    k = std::clamp<std::int64_t>(k, -200'000, 200'000);
    int steps = 0;
    for (;;) {
      FN_TRY(double c, coupon(k));
      if (c <= x) break;
      if (++steps > 400'001) return std::unexpected(CellError::Num);
      --k;
    }
    for (;;) {
      FN_TRY(double c, coupon(k + 1));
      if (c > x) break;
      if (++steps > 400'001) return std::unexpected(CellError::Num);
      ++k;
    }
    return k;
  };

  double start = issue;
  if (settlement > first && !from_issue) {
    FN_TRY(std::int64_t k, period_of(settlement));
    FN_TRY(start, coupon(k));
  }
  FN_TRY(std::int64_t k, period_of(start));
  double sum = 0;
  for (int periods = 0;; ++periods, ++k) {
    if (periods >= 100'001) return std::unexpected(CellError::Num);
    FN_TRY(double c0, coupon(k));
    if (c0 >= settlement) break;
    FN_TRY(double c1, coupon(k + 1));
    const double lo = std::max(c0, start), hi = std::min(c1, settlement);
    if (hi > lo) {
      const double e = basis == 1 ? c1 - c0 : (basis == 3 ? 365.0 : 360.0) / f;
      FN_TRY(double days, day_count(basis, lo, hi));
      sum += days / e;
    }
  }
  return rate * par / f * sum;
}

}  // namespace securities_detail
}  // namespace

namespace kernels {
Value accrint(Args args, Ctx&) { return util::finish(securities_detail::accrint(args)); }
Value accrintm(Args args, Ctx&) { return util::finish(securities_detail::accrintm(args)); }
Value disc(Args args, Ctx&) { return util::finish(securities_detail::disc(args)); }
Value pricedisc(Args args, Ctx&) { return util::finish(securities_detail::pricedisc(args)); }
Value yielddisc(Args args, Ctx&) { return util::finish(securities_detail::yielddisc(args)); }
Value intrate(Args args, Ctx&) { return util::finish(securities_detail::intrate(args)); }
Value received(Args args, Ctx&) { return util::finish(securities_detail::received(args)); }
Value tbillprice(Args args, Ctx&) { return util::finish(securities_detail::tbillprice(args)); }
Value tbillyield(Args args, Ctx&) { return util::finish(securities_detail::tbillyield(args)); }
Value tbilleq(Args args, Ctx&) { return util::finish(securities_detail::tbilleq(args)); }
Value pricemat(Args args, Ctx&) { return util::finish(securities_detail::pricemat(args)); }
Value yieldmat(Args args, Ctx&) { return util::finish(securities_detail::yieldmat(args)); }
}  // namespace kernels

}  // namespace functions::financial
