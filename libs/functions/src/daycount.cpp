// Day-count bases, year fractions, month shifts and coupon schedules of the
// financial functions. Kept apart from the date category on purpose: the
// financial rules (day 0, 1900 not a leap year, end-of-month schedules) differ.
#include <algorithm>
#include <cmath>

#include "core/date.h"
#include "core/text.h"
#include "financial_kernels.h"

namespace functions::financial {

namespace {
namespace daycount_detail {

// Turns date serials into day counts, year fractions and coupon schedules. Serials are split by
// ymd into year, month and day, the 30/360 rules work on those parts, and the remaining bases
// subtract serials. The coupon functions share one path: coup_args reads and checks the arguments,
// coupons walks back from maturity to the dates around settlement, and each function picks or
// derives its number from that result. Failures travel as a CellError inside Res, so a caller has
// to test or FN_TRY each result before using it. No state is kept between calls.
constexpr double kSerialLimit = 2'958'466;  // first serial past 31 December 9999

bool leap(int y) { return core::date::is_leap_year(y); }
int dim(int y, int m) { return core::date::days_in_month(y, m); }

// The >= also accepts a day 29 in a February that the leap rule gives 28 days.
bool last_of_february(const Ymd& d) { return d.month == 2 && d.day >= (leap(d.year) ? 29 : 28); }

// Serial of 1 January of a year; 2,958,466 stands for the year after 9999.
Res<double> jan1(std::int64_t y) {
  // year_frac asks for the year after its end date, so an end in 9999 needs this value; the
  // calendar call below stops at 9999.
  if (y == 10000) return kSerialLimit;
  if (y < 1900 || y > 9999) return std::unexpected(CellError::Num);
  auto s = core::date::serial_from_ymd(false, y, 1, 1);
  if (!s) return std::unexpected(CellError::Num);
  return *s;
}

}  // namespace daycount_detail
}  // namespace

Res<Ymd> ymd(double serial) {
  // Truncating NaN or infinity gives no day, so both are refused before the calendar call. The
  // time of day is then dropped.
  if (!std::isfinite(serial)) return std::unexpected(CellError::Num);
  auto p = core::date::datetime_from_serial(false, std::trunc(serial));
  if (!p) return std::unexpected(CellError::Num);
  return Ymd{p->year, p->month, std::max(p->day, 1)};
}

// Signed 30/360 count with the February rule: a start on the 31st or on the last of February
// counts as the 30th. From 28 February to 31 March 2023 both days become 30, giving 30.
Res<double> days360(double start, double end) {
  using namespace daycount_detail;
  auto a = ymd(start);
  if (!a) return std::unexpected(a.error());
  auto b = ymd(end);
  if (!b) return std::unexpected(b.error());
  const bool feb1 = last_of_february(*a), feb2 = last_of_february(*b);
  int d1 = a->day, d2 = b->day;
  if (feb1 && feb2) {
    d1 = 30, d2 = 30;
  } else {
    const int split1 = a->day;
    d1 = feb1 || split1 == 31 ? 30 : split1;
    // An end on the 31st is pulled back when the start already counts as a 30th. From 15 January
    // to 31 March it stays 31, giving 60 + 16 = 76.
    if (b->day == 31 && (feb1 || split1 >= 30)) d2 = 30;
  }
  return (b->year - a->year) * 360.0 + (b->month - a->month) * 30.0 + (d2 - d1);
}

namespace {
namespace daycount_detail {
// Unlike days360, each end is capped at 30 independently and February gets no special treatment:
// 28 February to 31 March 2023 gives 30 + (30 - 28) = 32.
Res<double> european(double start, double end) {
  auto a = ymd(start);
  if (!a) return std::unexpected(a.error());
  auto b = ymd(end);
  if (!b) return std::unexpected(b.error());
  return (b->year - a->year) * 360.0 + (b->month - a->month) * 30.0 + (std::min(b->day, 30) - std::min(a->day, 30));
}
}  // namespace daycount_detail
}  // namespace

// The result is negative when start is after end. Bases 1, 2 and 3 share the plain difference
// here; they part ways in the year length that year_frac and period_days apply.
Res<double> day_count(int basis, double start, double end) {
  switch (basis) {
    case 0: return days360(start, end);
    case 4: return daycount_detail::european(start, end);
    case 1:
    case 2:
    case 3: return end - start;
    default: return std::unexpected(CellError::Num);
  }
}

Res<double> year_frac(double start, double end, int basis) {
  using namespace daycount_detail;
  // Ordering the ends first makes the fraction independent of argument order and not negative for
  // the actual-day bases.
  const double lo = std::min(start, end), hi = std::max(start, end);
  switch (basis) {
    case 0: {
      auto d = days360(lo, hi);
      if (!d) return d;
      return *d / 360;
    }
    case 2: return (hi - lo) / 360;
    case 3: return (hi - lo) / 365;
    case 4: {
      auto d = european(lo, hi);
      if (!d) return d;
      return *d / 360;
    }
    case 1: break;
    default: return std::unexpected(CellError::Num);
  }
  auto a = ymd(lo);
  if (!a) return std::unexpected(a.error());
  auto b = ymd(hi);
  if (!b) return std::unexpected(b.error());
  const double days = hi - lo;
  const int y1 = a->year, m1 = a->month, d1 = a->day, y2 = b->year, m2 = b->month;
  // The end's own day: serial 0 has none, so its split is read as the first.
  const int d2 = b->day;
  if (y1 == y2) return days / (leap(y1) ? 366 : 365);
  // The end falls no later than the first anniversary of the start, so one year length serves. It
  // is 366 when the span reaches a 29 February: 1 March 2023 to 1 March 2024 is 366 / 366 = 1,
  // while ending on 28 February gives 364 / 365.
  if (y2 == y1 + 1 && (m2 < m1 || (m2 == m1 && d2 <= d1))) {
    const bool long_year = (leap(y1) && m1 <= 2) || (leap(y2) && (m2 > 2 || (m2 == 2 && d2 == 29)));
    return days / (long_year ? 366 : 365);
  }
  auto s1 = jan1(y1);
  if (!s1) return s1;
  auto s2 = jan1(static_cast<std::int64_t>(y2) + 1);
  if (!s2) return s2;
  // Longer spans divide by the mean length of the calendar years touched, both end years included.
  // 1 January 2020 to 1 July 2022 is 912 days over 1096 / 3, about 2.496.
  return days / ((*s2 - *s1) / (y2 - y1 + 1));
}

Res<double> shift_months(Ymd date, std::int64_t months, bool end_of_month) {
  using namespace daycount_detail;
  const std::int64_t index = static_cast<std::int64_t>(date.year) * 12 + (date.month - 1) + months;
  // Division rounds down for negative totals too, which keeps month within 1 to 12. January 2024
  // less one month has index 24287, giving year 2023 and month 12.
  const std::int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);
  const int month = static_cast<int>(index - year * 12) + 1;
  if (year < 1900 || year > 9999) return std::unexpected(CellError::Num);
  const int last = dim(static_cast<int>(year), month);
  // A day too large for the target month is cut to its last day; end_of_month moves a shorter day
  // up as well, so 28 February plus one month becomes 31 March.
  const int day = end_of_month ? last : std::min(date.day, last);
  auto s = core::date::serial_from_ymd(false, year, month, day);
  if (!s || *s >= kSerialLimit) return std::unexpected(CellError::Num);
  return *s;
}

// Finds the coupon dates on either side of settlement and the number of coupons left. The
// frequency must already be 1, 2 or 4, since it divides 12.
Res<CouponTerms> coupons(double settlement, double maturity, int frequency) {
  using namespace daycount_detail;
  if (settlement >= maturity) return std::unexpected(CellError::Num);
  auto m = ymd(maturity);
  if (!m) return std::unexpected(m.error());
  const bool eom = m->day == dim(m->year, m->month);
  const std::int64_t step = 12 / frequency;
  // Each date is counted from maturity, not from its neighbour, so a short month leaves no trace:
  // from 30 August, half-yearly steps give 28 February and then 30 August again, where chaining
  // would give 28 August.
  auto date = [&](std::int64_t k) { return shift_months(*m, -k * step, eom); };

  // The dates fall as k grows; find the first k whose date is on or before settlement.
  std::int64_t k = static_cast<std::int64_t>(std::floor(frequency * (maturity - settlement) / 365.25));
  // The mean year length makes this an estimate that the loops correct. For 15 January 2024 to 15
  // November 2025 at frequency 2 it gives 3, or 15 May 2024; one more step reaches 15 November
  // 2023, so k ends at 4.
  k = std::max<std::int64_t>(k, 0);
  auto dk = date(k);
  if (!dk) return std::unexpected(dk.error());
  if (*dk > settlement) {
    // Forward: each step moves at least three months back, so the year bound ends it.
    do {
      ++k;
      dk = date(k);
      if (!dk) return std::unexpected(dk.error());
    } while (*dk > settlement);
  } else {
    for (int steps = 0;; ++steps) {
      if (k == 0) break;  // cannot happen: the date at 0 is after settlement
      auto prev = date(k - 1);
      if (!prev) return std::unexpected(prev.error());
      if (*prev > settlement) break;
      if (steps >= 100'001) return std::unexpected(CellError::Num);
      --k;
      dk = prev;
    }
  }
  auto next = date(k - 1);
  if (!next) return std::unexpected(next.error());
  return CouponTerms{*dk, *next, static_cast<double>(k)};
}

// ---- argument readers ----

Res<double> date_arg(Args args, std::size_t i) {
  FN_TRY(double x, util::num(args, i));
  const double d = std::trunc(x);
  // Written as a negated range so that NaN fails too. The test follows truncation, so -0.5 passes
  // as day 0.
  if (!(d >= 0 && d <= core::date::kMaxSerial)) return std::unexpected(CellError::Num);
  return d;
}

Res<int> basis_arg(Args args, std::size_t i) {
  FN_TRY(double x, util::opt_num(args, i, 0));
  const double b = std::trunc(x);
  if (!(b >= 0 && b <= 4)) return std::unexpected(CellError::Num);
  return static_cast<int>(b);
}

Res<int> freq_arg(Args args, std::size_t i) {
  FN_TRY(double x, util::num(args, i));
  const double f = std::trunc(x);
  if (f != 1 && f != 2 && f != 4) return std::unexpected(CellError::Num);
  return static_cast<int>(f);
}

// Text is matched here, ignoring case and outer spaces, so text such as "1" is a Value error;
// other kinds of value go to opt_bool.
Res<bool> flag_arg(Args args, std::size_t i, bool def) {
  if (i >= args.size()) return def;
  const Value v = args[i].value.scalar();
  if (v.is_text()) {
    const std::string up = core::text::to_upper(core::text::trim(v.as_text()));
    if (up == "TRUE") return true;
    if (up == "FALSE") return false;
    return std::unexpected(CellError::Value);
  }
  return util::opt_bool(args, i, def);
}

Res<CoupArgs> coup_args(Args args) {
  CoupArgs c;
  FN_TRY(c.settlement, date_arg(args, 0));
  FN_TRY(c.maturity, date_arg(args, 1));
  FN_TRY(c.frequency, freq_arg(args, 2));
  FN_TRY(c.basis, basis_arg(args, 3));
  // Must come last: coupons divides by the frequency that freq_arg has checked.
  FN_TRY(c.terms, coupons(c.settlement, c.maturity, c.frequency));
  return c;
}

// ---- coupon functions ----

namespace {
namespace daycount_detail {

// Days in the coupon period holding settlement.
double period_days(const CoupArgs& c) {
  // Basis 1 measures the real period, so it varies between coupons; the others use a nominal year,
  // such as 365 / 4 = 91.25 days for basis 3 quarterly.
  if (c.basis == 1) return c.terms.ncd - c.terms.pcd;
  return (c.basis == 3 ? 365.0 : 360.0) / c.frequency;
}

Res<double> coupdaybs(Args a) {
  FN_TRY(CoupArgs c, coup_args(a));
  return day_count(c.basis, c.terms.pcd, c.settlement);
}
Res<double> coupdays(Args a) {
  FN_TRY(CoupArgs c, coup_args(a));
  return period_days(c);
}
Res<double> coupdaysnc(Args a) {
  FN_TRY(CoupArgs c, coup_args(a));
  if (c.basis == 0 || c.basis == 4) {
    FN_TRY(double before, day_count(c.basis, c.terms.pcd, c.settlement));
    // Taken as the remainder so that days before and after settlement add up to the nominal
    // period: 180 - 60 = 120 for a half-year. The other bases count real days to the next coupon.
    return 360.0 / c.frequency - before;
  }
  return c.terms.ncd - c.settlement;
}
Res<double> coupncd(Args a) {
  FN_TRY(CoupArgs c, coup_args(a));
  return c.terms.ncd;
}
Res<double> couppcd(Args a) {
  FN_TRY(CoupArgs c, coup_args(a));
  return c.terms.pcd;
}
Res<double> coupnum(Args a) {
  FN_TRY(CoupArgs c, coup_args(a));
  return c.terms.n;
}

}  // namespace daycount_detail
}  // namespace

namespace kernels {
// The qualified name is needed in these wrappers, because each kernel hides the inner function of
// the same name.
Value coupdaybs(Args args, Ctx&) { return util::finish(daycount_detail::coupdaybs(args)); }
Value coupdays(Args args, Ctx&) { return util::finish(daycount_detail::coupdays(args)); }
Value coupdaysnc(Args args, Ctx&) { return util::finish(daycount_detail::coupdaysnc(args)); }
Value coupncd(Args args, Ctx&) { return util::finish(daycount_detail::coupncd(args)); }
Value couppcd(Args args, Ctx&) { return util::finish(daycount_detail::couppcd(args)); }
Value coupnum(Args args, Ctx&) { return util::finish(daycount_detail::coupnum(args)); }
}  // namespace kernels

}  // namespace functions::financial
