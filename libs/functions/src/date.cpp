/*
 * Computes the spreadsheet date and time functions on serial numbers, whose whole part counts days
 * and whose fraction is the time of day. A typical function checks its arguments, breaks a serial
 * into year, month and day with split(), and builds a new serial with serial_of(); row_impl() then
 * wraps the result for the table. The date system is read from the context and has to reach each
 * conversion, since one serial names different days in the 1900 and 1904 systems. The working-day
 * functions share two cores, fed by weekend_mask() and holidays(), and their masks use the
 * numbering of weekday_index().
 */
#include "functions/date.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/date.h"
#include "core/parse.h"
#include "core/text.h"
#include "functions/util.h"

namespace functions::date {

namespace {
namespace date_detail {

using util::Res;

constexpr double kSerialEnd = 2'958'466;  // first serial past 31 December 9999
constexpr std::int64_t kLastSerial = 2'958'465;

// Serial check: a number from 0 up to 31 December 9999.
Res<double> serial_arg(Args a, std::size_t i) {
  FN_TRY(double x, util::num(a, i));
  // The upper bound is exclusive so that a time on the last day, such as 2958465.75, still passes.
  // Writing the test as a negated range also rejects NaN.
  if (!(x >= 0 && x < kSerialEnd)) return std::unexpected(CellError::Num);
  return x;
}

// Integer check for counts, codes and parts of dates.
Res<double> whole(double x) {
  // The size limit keeps the later casts to std::int64_t in range; NaN and infinity stop here too.
  if (!std::isfinite(x) || std::fabs(x) > util::kTwo53) return std::unexpected(CellError::Num);
  return std::trunc(x);
}

Res<double> whole_arg(Args a, std::size_t i) {
  FN_TRY(double x, util::num(a, i));
  return whole(x);
}

Res<double> opt_whole_arg(Args a, std::size_t i, double def) {
  FN_TRY(double x, util::opt_num(a, i, def));
  return whole(x);
}

// 0 = Sunday ... 6 = Saturday.
int weekday_index(bool is1904, std::int64_t d) {
  // In the 1900 system serial 1 gives (1 + 6) % 7 = 0, a Sunday; in the 1904 system serial 0 gives
  // 5, a Friday. The second modulo handles negative days, which workday_core() can reach while
  // walking back: -8 in the 1900 system gives -2, then 5.
  const std::int64_t w = ((d + (is1904 ? 5 : 6)) % 7 + 7) % 7;
  return static_cast<int>(w);
}

// d can be 0, for serial 0 of the 1900 system, so code that clamps or compares days must allow for
// it.
struct Ymd {
  std::int64_t y, m, d;
};
// The floor drops the time of day, so any moment of a day gives the same date.
Res<Ymd> split(bool is1904, double serial) {
  auto p = core::date::datetime_from_serial(is1904, std::floor(serial));
  if (!p) return std::unexpected(CellError::Num);
  return Ymd{p->year, p->month, p->day};
}

Res<double> serial_of(bool is1904, std::int64_t y, std::int64_t m, std::int64_t d) {
  auto s = core::date::serial_from_ymd(is1904, y, m, d);
  if (!s) return std::unexpected(CellError::Num);
  return std::trunc(*s);
}

int gregorian_days(std::int64_t y, std::int64_t m) { return core::date::days_in_month(y, static_cast<int>(m)); }

// Month lengths of EDATE / EOMONTH: 1900 keeps its false 29 February in the 1900 system.
int edate_days(bool is1904, std::int64_t y, std::int64_t m) {
  // This is longer than gregorian_days() reports, so EOMONTH from serial 31 with 1 month asks for
  // 29 February 1900 and not the 28th.
  if (!is1904 && y == 1900 && m == 2) return 29;
  return gregorian_days(y, m);
}

bool last_of_february(std::int64_t y, std::int64_t m, std::int64_t d) {
  return m == 2 && d == gregorian_days(y, 2);
}

// ---- implementations ---------------------------------------------------------

Res<double> date_impl(Args a, Ctx& ctx) {
  FN_TRY(double y, whole_arg(a, 0));
  FN_TRY(double m, whole_arg(a, 1));
  FN_TRY(double d, whole_arg(a, 2));
  // Months and days may lie outside the calendar range, even below zero, and are passed on as they
  // are. The limits keep the casts and the date arithmetic within bounds.
  if (y < 0 || y > 9999 || std::fabs(m) > 1'000'000 || std::fabs(d) > 100'000'000)
    return std::unexpected(CellError::Num);
  return serial_of(ctx.date_system(), static_cast<std::int64_t>(y), static_cast<std::int64_t>(m),
                   static_cast<std::int64_t>(d));
}

// TIME: whole days drop out of the total.
Res<double> time_impl(Args a, Ctx&) {
  // Each part is cut to a whole number before the sum, so 1.5 hours counts as 1 hour and not as 90
  // minutes.
  double part[3];
  for (std::size_t i = 0; i < 3; ++i) {
    FN_TRY(double x, util::num(a, i));
    part[i] = std::trunc(x);
  }
  for (double p : part)
    if (p > 32'767) return std::unexpected(CellError::Num);
  // A negative part is fine as long as the total is not: TIME(1, -30, 0) is 3600 - 1800 = 1800
  // seconds, or 00:30.
  const double total = part[0] * 3600 + part[1] * 60 + part[2];
  if (total < 0) return std::unexpected(CellError::Num);
  // TIME(25, 0, 0) totals 90000 seconds, leaves 3600 after the modulo and returns 1/24.
  return std::fmod(total, 86'400.0) / 86'400.0;
}

enum class Field { Year, Month, Day };
// The part is picked at compile time, so YEAR, MONTH and DAY share one argument check and one
// split.
template <Field F>
Res<double> ymd_impl(Args a, Ctx& ctx) {
  FN_TRY(double x, serial_arg(a, 0));
  FN_TRY(Ymd p, split(ctx.date_system(), x));
  if constexpr (F == Field::Year) return static_cast<double>(p.y);
  else if constexpr (F == Field::Month) return static_cast<double>(p.m);
  else return static_cast<double>(p.d);
}

// Seconds of the day, to the nearest second; a time that rounds to midnight is 0.
Res<std::int64_t> day_seconds(Args a) {
  FN_TRY(double x, serial_arg(a, 0));
  // Rounding matters because most times have no exact binary fraction; cutting could turn 12:00:00
  // into 11:59:59. A fraction of 0.999999 gives 86399.91, rounds to 86400 and wraps to 0 below, so
  // the hour stays within 0 to 23.
  auto s = static_cast<std::int64_t>(std::round((x - std::floor(x)) * 86'400.0));
  if (s > 86'399) s = 0;
  return s;
}
Res<double> hour_impl(Args a, Ctx&) {
  FN_TRY(std::int64_t s, day_seconds(a));
  return static_cast<double>(s / 3600);
}
Res<double> minute_impl(Args a, Ctx&) {
  FN_TRY(std::int64_t s, day_seconds(a));
  // 3725 seconds are 62 whole minutes, and the modulo leaves minute 2.
  return static_cast<double>((s / 60) % 60);
}
Res<double> second_impl(Args a, Ctx&) {
  FN_TRY(std::int64_t s, day_seconds(a));
  return static_cast<double>(s % 60);
}

Res<double> now_impl(Args, Ctx& ctx) {
  const double t = ctx.now_serial();
  if (!std::isfinite(t)) return std::unexpected(CellError::Num);
  return t;
}
Res<double> today_impl(Args, Ctx& ctx) {
  // Reads the same clock as now_impl() and drops the time of day.
  const double t = ctx.now_serial();
  if (!std::isfinite(t)) return std::unexpected(CellError::Num);
  return std::floor(t);
}

Res<double> weekday_impl(Args a, Ctx& ctx) {
  FN_TRY(double x, serial_arg(a, 0));
  FN_TRY(double rt, opt_whole_arg(a, 1, 1));
  const int w = weekday_index(ctx.date_system(), static_cast<std::int64_t>(std::floor(x)));
  const auto t = static_cast<std::int64_t>(rt);
  // w counts from Sunday = 0. Types 1 and 17 shift it to 1 to 7 from Sunday, types 2 and 11 run 1
  // to 7 from Monday, and type 3 runs 0 to 6 from Monday.
  if (t == 1 || t == 17) return w + 1.0;
  if (t == 2 || t == 11) return w == 0 ? 7.0 : static_cast<double>(w);
  if (t == 3) return w == 0 ? 6.0 : w - 1.0;
  // Type t starts its week on weekday t - 10, so 12 means Tuesday. A Monday (1) then gives (1 - 2)
  // % 7 = -1, which wraps to 6 and returns 7, the last day of that week.
  if (t >= 12 && t <= 16) return static_cast<double>(((w - (t - 10)) % 7 + 7) % 7 + 1);
  return std::unexpected(CellError::Num);
}

// ISO 8601 week of a whole serial: the week of its Thursday, counted in that year.
Res<double> iso_week(bool is1904, std::int64_t d) {
  const int iso = (weekday_index(is1904, d) + 6) % 7;  // Monday 0 ... Sunday 6
  // The Thursday decides which year the week belongs to. Serial 45657, Tuesday 31 December 2024,
  // has iso 1 and Thursday 45659, which is 2 January 2025, so the result is week 1.
  const std::int64_t thursday = d - iso + 3;
  std::int64_t year;
  // A Thursday before serial 1 is not passed to split(). The 1900 system counts it against 1900
  // itself, while the 1904 system reports an error.
  if (thursday < 1) {
    if (is1904) return std::unexpected(CellError::Num);
    year = 1900;
  } else {
    FN_TRY(Ymd p, split(is1904, static_cast<double>(thursday)));
    year = p.y;
  }
  FN_TRY(double jan1, serial_of(is1904, year, 1, 1));
  return std::floor((static_cast<double>(thursday) - jan1) / 7) + 1;
}

Res<double> weeknum_impl(Args a, Ctx& ctx) {
  const bool is1904 = ctx.date_system();
  FN_TRY(double x, serial_arg(a, 0));
  FN_TRY(double rt, opt_whole_arg(a, 1, 1));
  const auto t = static_cast<std::int64_t>(rt);
  const auto d = static_cast<std::int64_t>(std::floor(x));
  // The weekday index on which a week starts. Type 21 leaves early, because ISO weeks follow the
  // Thursday rule and not the week that holds 1 January.
  int first;
  if (t == 1 || t == 17) first = 0;
  else if (t == 2 || t == 11) first = 1;
  else if (t >= 12 && t <= 16) first = static_cast<int>(t - 10);
  else if (t == 21) return iso_week(is1904, d);
  else return std::unexpected(CellError::Num);
  FN_TRY(Ymd p, split(is1904, static_cast<double>(d)));
  FN_TRY(double jan1, serial_of(is1904, p.y, 1, 1));
  // Days from the start of the week to 1 January, which makes week 1 the possibly short week
  // holding that day. For 2024 with Sunday weeks, 1 January is a Monday and the offset is 1, so 7
  // January gives (6 + 1) / 7 + 1 = week 2.
  const int offset = ((weekday_index(is1904, static_cast<std::int64_t>(jan1)) - first) % 7 + 7) % 7;
  return std::floor((static_cast<double>(d) - jan1 + offset) / 7) + 1;
}

Res<double> isoweeknum_impl(Args a, Ctx& ctx) {
  const bool is1904 = ctx.date_system();
  FN_TRY(double x, serial_arg(a, 0));
  return iso_week(is1904, static_cast<std::int64_t>(std::floor(x)));
}

// EDATE keeps the day (cut to the new month's length); EOMONTH takes the last day.
template <bool EndOfMonth>
Res<double> edate_impl(Args a, Ctx& ctx) {
  const bool is1904 = ctx.date_system();
  FN_TRY(double x, serial_arg(a, 0));
  FN_TRY(Ymd p, split(is1904, x));
  FN_TRY(double months, whole_arg(a, 1));
  // Bounds the shift before the cast, so the month arithmetic below cannot overflow.
  if (std::fabs(months) >= 200'001) return std::unexpected(CellError::Num);
  // Counts months from year 0 with January as 0, so year borders need no special case. For 31
  // January 2024 plus 1 month the total is 24289, which gives year 2024 and month 2; EDATE then
  // cuts day 31 to 29.
  const std::int64_t total = p.y * 12 + p.m - 1 + static_cast<std::int64_t>(months);
  // Division rounds down even below zero, which keeps nm within 1 to 12: a total of -1 gives year
  // -1 and month 12. Plain integer division would round towards zero.
  const std::int64_t ny = total >= 0 ? total / 12 : -((-total + 11) / 12);
  const std::int64_t nm = total - ny * 12 + 1;
  if (ny < 1900 || ny > 9999) return std::unexpected(CellError::Num);
  const int len = edate_days(is1904, ny, nm);
  if constexpr (EndOfMonth) {
    return serial_of(is1904, ny, nm, len);
  } else {
    // Serial 0 of the 1900 system is day 0 of January: it stays the day before the
    // first of the new month, so EDATE(0,0) is 0 and EDATE(0,1) is 31.
    if (p.d == 0) {
      FN_TRY(double first, serial_of(is1904, ny, nm, 1));
      return first - 1;
    }
    return serial_of(is1904, ny, nm, std::min<std::int64_t>(p.d, len));
  }
}

Res<double> datedif_impl(Args a, Ctx& ctx) {
  const bool is1904 = ctx.date_system();
  FN_TRY(double sx, serial_arg(a, 0));
  FN_TRY(double ex, serial_arg(a, 1));
  FN_TRY(auto unit_text, util::text(a, 2));
  const std::string unit = core::text::ascii_upper(unit_text.view());
  const double s = std::floor(sx), e = std::floor(ex);
  // Later steps rely on this order: it keeps months from going negative, so the division and
  // remainder by 12 are plain.
  if (e < s) return std::unexpected(CellError::Num);
  FN_TRY(Ymd p1, split(is1904, s));
  FN_TRY(Ymd p2, split(is1904, e));
  std::int64_t months = (p2.y * 12 + p2.m) - (p1.y * 12 + p1.m);
  // A month counts once its day number is reached: 20 January to 10 March is two calendar months
  // apart but one full month.
  if (p2.d < p1.d) --months;
  if (unit == "Y") return static_cast<double>(months / 12);
  if (unit == "M") return static_cast<double>(months);
  if (unit == "D") return e - s;
  if (unit == "YM") return static_cast<double>(months % 12);
  if (unit == "MD") {
    if (p2.d >= p1.d) return static_cast<double>(p2.d - p1.d);
    // The days missing are borrowed from the month before the end date: 20 January to 10 March
    // 2024 gives 29 + 10 - 20 = 19. For a January end the year passed on does not matter, since
    // December has 31 days in any year.
    const std::int64_t before = p2.m == 1 ? 12 : p2.m - 1;
    return static_cast<double>(gregorian_days(p2.y, before) + p2.d - p1.d);
  }
  if (unit == "YD") {
    std::int64_t year = p2.y;
    // Finds the last anniversary of the start that is not after the end. From 15 November 2023 to
    // 10 March 2024 it falls in 2023, and the result is 116 days.
    if (p2.m < p1.m || (p2.m == p1.m && p2.d < p1.d)) --year;
    // A start on 29 February has its anniversary on the 28th in a common year; without the cut the
    // day would not exist.
    const std::int64_t day = std::min<std::int64_t>(p1.d, gregorian_days(year, p1.m));
    FN_TRY(double anniversary, serial_of(is1904, year, p1.m, day));
    return e - anniversary;
  }
  return std::unexpected(CellError::Num);
}

bool format_has(std::string_view code, std::string_view letters) {
  return code.find_first_of(letters) != std::string_view::npos;
}

Res<double> datevalue_impl(Args a, Ctx& ctx) {
  FN_TRY(ParsedText p, parsed_text(a, a.size(), ctx));
  // A format with m alone is not enough, because m stands for minutes as well as months in number
  // formats.
  if (!format_has(p.format, "dy")) return std::unexpected(CellError::Value);
  return std::floor(p.value);
}
Res<double> timevalue_impl(Args a, Ctx& ctx) {
  FN_TRY(ParsedText p, parsed_text(a, a.size(), ctx));
  // Text with a date but no time passes parsed_text() too and yields 0.
  return p.value - std::floor(p.value);
}

Res<double> days_impl(Args a, Ctx&) {
  // The end date is the first argument here, the reverse of DATEDIF and DAYS360. An end before the
  // start gives a negative count.
  FN_TRY(double e, serial_arg(a, 0));
  FN_TRY(double s, serial_arg(a, 1));
  return std::floor(e) - std::floor(s);
}

// DAYS360 follows its own 30/360 rules; the financial day counts are separate on purpose.
Res<double> days360_impl(Args a, Ctx& ctx) {
  const bool is1904 = ctx.date_system();
  FN_TRY(double sx, serial_arg(a, 0));
  FN_TRY(Ymd p1, split(is1904, sx));
  FN_TRY(double ex, serial_arg(a, 1));
  FN_TRY(Ymd p2, split(is1904, ex));
  FN_TRY(bool european, util::opt_bool(a, 2, false));
  std::int64_t d1 = p1.d, d2 = p2.d;
  if (european) {
    d1 = std::min<std::int64_t>(d1, 30);
    d2 = std::min<std::int64_t>(d2, 30);
  } else {
    // The start day has to be settled first, because the end day is cut from 31 to 30 only when
    // the start day is by then at least 30. From 31 January to 31 March is 60 days, but 15 to 31
    // January is 16.
    if (d1 == 31) d1 = 30;
    else if (last_of_february(p1.y, p1.m, d1)) d1 = 30;
    if (d1 >= 30 && d2 == 31) d2 = 30;
  }
  return static_cast<double>((p2.y - p1.y) * 360 + (p2.m - p1.m) * 30 + (d2 - d1));
}

Res<double> yearfrac_impl(Args a, Ctx& ctx) {
  FN_TRY(double sx, serial_arg(a, 0));
  FN_TRY(double ex, serial_arg(a, 1));
  double basis = 0;
  if (a.size() >= 3 && !util::omitted(a, 2)) {
    FN_TRY(double b, whole_arg(a, 2));
    basis = b;
  }
  const bool is1904 = ctx.date_system();
  double s = std::floor(sx), e = std::floor(ex);
  // Swapping makes the result independent of argument order and never negative.
  if (s > e) std::swap(s, e);
  FN_TRY(Ymd p1, split(is1904, s));
  FN_TRY(Ymd p2, split(is1904, e));
  const double days = e - s;
  std::int64_t d1 = p1.d, d2 = p2.d;
  const auto b = static_cast<std::int64_t>(basis);
  if (b == 0) {
    // US 30/360 with its own February rule: the end moves to 30 if both dates are the last of
    // February, so 28 February 2023 to 29 February 2024 is exactly 1. Unlike days360_impl(), an
    // end on the 31st stays 31 after such a start.
    if (d1 == 31) {
      d1 = 30;
      if (d2 == 31) d2 = 30;
    } else if (d1 == 30 && d2 == 31) {
      d2 = 30;
    } else if (last_of_february(p1.y, p1.m, d1)) {
      if (last_of_february(p2.y, p2.m, d2)) d2 = 30;
      d1 = 30;
    }
    return static_cast<double>((p2.y - p1.y) * 360 + (p2.m - p1.m) * 30 + d2 - d1) / 360;
  }
  if (b == 1) {
    const bool end_feb29 = p2.m == 2 && p2.d == 29;
    if (p1.y == p2.y) {
      if (core::date::is_leap_year(p1.y) || end_feb29) return days / 366;
      return days / 365;
    }
    // Spans of up to one year that cross a year border divide by 366 if they contain 29 February,
    // else by 365. From 1 July 2023 to 1 March 2024 is 244 / 366 = 0.667.
    if (p2.y == p1.y + 1 && (p2.m < p1.m || (p2.m == p1.m && p2.d <= p1.d))) {
      const bool leap = feb29_between(is1904, static_cast<std::int64_t>(s), static_cast<std::int64_t>(e), p1.y, p2.y);
      return days / (leap || end_feb29 ? 366 : 365);
    }
    // Longer spans divide by the average length of all calendar years touched: 2023 to 2025 gives
    // (365 + 366 + 365) / 3 = 365.33.
    FN_TRY(double start_jan1, serial_of(is1904, p1.y, 1, 1));
    // Stands in when the 1 January after the end year has no serial, as at the top of the date
    // range.
    double after = e + 1;
    if (auto next = core::date::serial_from_ymd(is1904, p2.y + 1, 1, 1)) after = *next;
    const double average = (after - start_jan1) / static_cast<double>(p2.y - p1.y + 1);
    return days / average;
  }
  if (b == 2) return days / 360;
  if (b == 3) return days / 365;
  // Both days are cut to 30 independently of each other, with no rule for February.
  if (b == 4)
    return static_cast<double>((p2.y - p1.y) * 360 + (p2.m - p1.m) * 30 + std::min<std::int64_t>(d2, 30) -
                               std::min<std::int64_t>(d1, 30)) /
           360;
  return std::unexpected(CellError::Num);
}

// A null result means the argument was not given; weekend_mask() and holidays() both accept it.
// Otherwise the pointer refers into the caller's arguments.
const Arg* arg_at(Args a, std::size_t i) { return i < a.size() ? &a[i] : nullptr; }

Res<double> networkdays_impl(Args a, Ctx& ctx) {
  return networkdays_core(a, ctx, kStandardWeekend, arg_at(a, 2));
}
Res<double> networkdays_intl_impl(Args a, Ctx& ctx) {
  // The weekend is read before the dates, so its error is the one reported when both are bad.
  // Holidays move to index 3 here.
  FN_TRY(WeekendMask mask, weekend_mask(arg_at(a, 2)));
  return networkdays_core(a, ctx, mask, arg_at(a, 3));
}
Res<double> workday_impl(Args a, Ctx& ctx) { return workday_core(a, ctx, kStandardWeekend, arg_at(a, 2)); }
Res<double> workday_intl_impl(Args a, Ctx& ctx) {
  FN_TRY(WeekendMask mask, weekend_mask(arg_at(a, 2)));
  return workday_core(a, ctx, mask, arg_at(a, 3));
}

template <Res<double> (*F)(Args, Ctx&)>
Value row_impl(Args a, Ctx& ctx) {
  return util::finish(F(a, ctx));
}

// One flag per argument. The closing 0 falls on the holidays, which holidays() reads as a whole
// list.
constexpr std::uint8_t kLift12[] = {1, 1, 0};
constexpr std::uint8_t kLift123[] = {1, 1, 1, 0};

constexpr FnSpec kSpecs[] = {
    {"DATE", kLiftAll, "DATE(year, month, day)", "Builds a date serial number from a year, month and day.", 3, 3,
     row_impl<date_impl>, Category::DateTime, false},
    {"TIME", kLiftAll, "TIME(hour, minute, second)",
     "Builds a time (a fraction of a day) from hours, minutes and seconds.", 3, 3, row_impl<time_impl>,
     Category::DateTime, false},
    {"YEAR", kLiftAll, "YEAR(serial_number)", "Returns the year of a date.", 1, 1, row_impl<ymd_impl<Field::Year>>,
     Category::DateTime, false},
    {"MONTH", kLiftAll, "MONTH(serial_number)", "Returns the month (1-12) of a date.", 1, 1,
     row_impl<ymd_impl<Field::Month>>, Category::DateTime, false},
    {"DAY", kLiftAll, "DAY(serial_number)", "Returns the day of the month of a date.", 1, 1,
     row_impl<ymd_impl<Field::Day>>, Category::DateTime, false},
    {"HOUR", kLiftAll, "HOUR(serial_number)", "Returns the hour (0-23) of a time.", 1, 1, row_impl<hour_impl>,
     Category::DateTime, false},
    {"MINUTE", kLiftAll, "MINUTE(serial_number)", "Returns the minute (0-59) of a time.", 1, 1,
     row_impl<minute_impl>, Category::DateTime, false},
    {"SECOND", kLiftAll, "SECOND(serial_number)", "Returns the second (0-59) of a time.", 1, 1,
     row_impl<second_impl>, Category::DateTime, false},
    {"NOW", kLiftAll, "NOW()", "Returns the current date and time.", 0, 0, row_impl<now_impl>, Category::DateTime,
     true},
    {"TODAY", kLiftAll, "TODAY()", "Returns the current date.", 0, 0, row_impl<today_impl>, Category::DateTime, true},
    {"WEEKDAY", kLiftAll, "WEEKDAY(serial_number, [return_type])",
     "Returns the day of the week of a date as a number.", 1, 2, row_impl<weekday_impl>, Category::DateTime, false},
    {"WEEKNUM", kLiftAll, "WEEKNUM(serial_number, [return_type])",
     "Returns the week number of a date within its year.", 1, 2, row_impl<weeknum_impl>, Category::DateTime, false},
    {"ISOWEEKNUM", kLiftAll, "ISOWEEKNUM(date)", "Returns the ISO 8601 week number of a date.", 1, 1,
     row_impl<isoweeknum_impl>, Category::DateTime, false},
    {"EDATE", kLiftAll, "EDATE(start_date, months)",
     "Returns the date a number of months before or after a date.", 2, 2, row_impl<edate_impl<false>>,
     Category::DateTime, false},
    {"EOMONTH", kLiftAll, "EOMONTH(start_date, months)",
     "Returns the last day of the month a number of months away.", 2, 2, row_impl<edate_impl<true>>,
     Category::DateTime, false},
    {"DATEDIF", kLiftAll, "DATEDIF(start_date, end_date, unit)",
     "Counts whole years, months or days between two dates. unit: Y, M, D, MD, YM or YD.", 3, 3,
     row_impl<datedif_impl>, Category::DateTime, false},
    {"DATEVALUE", kLiftAll, "DATEVALUE(date_text)", "Converts a date written as text into a date serial number.", 1,
     1, row_impl<datevalue_impl>, Category::DateTime, false},
    {"TIMEVALUE", kLiftAll, "TIMEVALUE(time_text)", "Converts a time written as text into a fraction of a day.", 1,
     1, row_impl<timevalue_impl>, Category::DateTime, false},
    {"DAYS", kLiftAll, "DAYS(end_date, start_date)", "Returns the number of days between two dates.", 2, 2,
     row_impl<days_impl>, Category::DateTime, false},
    {"DAYS360", kLiftAll, "DAYS360(start_date, end_date, [method])",
     "Counts days between two dates on a 360-day year (US or European method).", 2, 3, row_impl<days360_impl>,
     Category::DateTime, false},
    {"NETWORKDAYS", kLift12, "NETWORKDAYS(start_date, end_date, [holidays])",
     "Counts working days (Monday to Friday) between two dates, excluding holidays.", 2, 3,
     row_impl<networkdays_impl>, Category::DateTime, false},
    {"NETWORKDAYS.INTL", kLift123, "NETWORKDAYS.INTL(start_date, end_date, [weekend], [holidays])",
     "Counts working days between two dates with a custom weekend, excluding holidays.", 2, 4,
     row_impl<networkdays_intl_impl>, Category::DateTime, false},
    {"WORKDAY", kLift12, "WORKDAY(start_date, days, [holidays])",
     "Returns the date a number of working days before or after a date.", 2, 3, row_impl<workday_impl>,
     Category::DateTime, false},
    {"WORKDAY.INTL", kLift123, "WORKDAY.INTL(start_date, days, [weekend], [holidays])",
     "Returns the date a number of working days away with a custom weekend.", 2, 4, row_impl<workday_intl_impl>,
     Category::DateTime, false},
    {"YEARFRAC", kLiftAll, "YEARFRAC(start_date, end_date, [basis])",
     "Returns the fraction of a year between two dates under a day-count basis.", 2, 3, row_impl<yearfrac_impl>,
     Category::DateTime, false},
};

// Weekend codes 1-7 (two days) and 11-17 (one day), as masks by weekday index.
std::optional<WeekendMask> mask_of_code(std::int64_t code) {
  // Indexes follow weekday_index(), with Sunday at 0. Code 3 gives 8 % 7 = 1 and 9 % 7 = 2, so
  // Monday and Tuesday are off. Codes 8 to 10 belong to neither group and return nullopt.
  WeekendMask m{};
  if (code >= 1 && code <= 7) {
    // Code 1 is Saturday and Sunday, 2 Sunday and Monday, ... 7 Friday and Saturday.
    const int a = static_cast<int>((code + 5) % 7);  // Saturday (6) for code 1
    const int b = static_cast<int>((code + 6) % 7);  // Sunday (0) for code 1
    m[a] = m[b] = true;
    return m;
  }
  if (code >= 11 && code <= 17) {
    m[(code - 11) % 7] = true;  // 11 Sunday ... 17 Saturday
    return m;
  }
  return std::nullopt;
}

// The number of working days in any seven days in a row, which lets both cores handle whole weeks
// without walking them.
int working_per_week(const WeekendMask& m) {
  int c = 0;
  for (bool off : m) c += off ? 0 : 1;
  return c;
}

}  // namespace date_detail
}  // namespace

std::span<const FnSpec> specs() { return date_detail::kSpecs; }

// Reads args[0] as typed input and accepts it when the resulting format shows a day, hour or year.
// A real number is refused even if it would be a valid serial, since the argument must be text.
std::expected<ParsedText, CellError> parsed_text(Args args, std::size_t count, Ctx& ctx) {
  if (count == 0 || args.empty()) return std::unexpected(CellError::Value);
  const Value v = args[0].value.scalar();
  if (v.is_error()) return std::unexpected(v.as_error());
  if (!v.is_text()) return std::unexpected(CellError::Value);
  const core::parse::Parsed p = core::parse::parse_input(v.as_text(), ctx.date_system());
  if (!p.value.is_number() || !p.format || !date_detail::format_has(*p.format, "dhy"))
    return std::unexpected(CellError::Value);
  return ParsedText{p.value.as_number(), *p.format};
}

// Both ends count. y1 and y2 must be the years of first and last, as no leap day outside them is
// tried.
bool feb29_between(bool is1904, std::int64_t first, std::int64_t last, std::int64_t y1, std::int64_t y2) {
  for (std::int64_t y = y1; y <= y2; ++y) {
    if (!core::date::is_leap_year(y)) continue;
    auto s = core::date::serial_from_ymd(is1904, y, 2, 29);
    if (s && *s >= static_cast<double>(first) && *s <= static_cast<double>(last)) return true;
  }
  return false;
}

std::expected<WeekendMask, CellError> weekend_mask(const Arg* weekend) {
  if (weekend == nullptr) return kStandardWeekend;
  const Value v = weekend->value.scalar();
  // An argument left blank means the standard weekend, but a reference to an empty cell goes on to
  // the numeric path below.
  if (v.is_empty() && !weekend->from_ref) return kStandardWeekend;
  if (v.is_error()) return std::unexpected(v.as_error());
  if (v.is_text()) {
    const std::string_view t = v.as_text();
    // Text is read as a day pattern and never as a code, so "7" fails on its length. "0000011"
    // sets index 6 and index 0, Saturday and Sunday.
    if (t.size() != 7) return std::unexpected(CellError::Value);
    WeekendMask m{};
    bool all = true;
    for (std::size_t i = 0; i < 7; ++i) {
      if (t[i] != '0' && t[i] != '1') return std::unexpected(CellError::Value);
      // Character 1 is Monday (index 1) ... character 7 is Sunday (index 0).
      m[(i + 1) % 7] = t[i] == '1';
      all = all && t[i] == '1';
    }
    // A week without working days is refused, since no working day could be found or counted.
    if (all) return std::unexpected(CellError::Value);
    return m;
  }
  auto x = v.to_number();
  if (!x) return std::unexpected(x.error());
  if (!std::isfinite(*x) || std::fabs(*x) > util::kTwo53) return std::unexpected(CellError::Num);
  auto m = date_detail::mask_of_code(static_cast<std::int64_t>(std::trunc(*x)));
  if (!m) return std::unexpected(CellError::Num);
  return *m;
}

// Gives whole-day serials in ascending order. Blank cells are skipped, and the first error,
// unreadable value or out-of-range serial ends the call.
std::expected<std::vector<std::int64_t>, CellError> holidays(const Arg* list) {
  std::vector<std::int64_t> out;
  if (list == nullptr) return out;
  const util::ArrayRef arr = util::as_array(list->value);
  for (const Value& e : arr.data()) {
    if (e.is_empty()) continue;
    if (e.is_error()) return std::unexpected(e.as_error());
    auto x = e.to_number();
    if (!x) return std::unexpected(x.error());
    if (!(*x >= 0 && *x < date_detail::kSerialEnd)) return std::unexpected(CellError::Num);
    out.push_back(static_cast<std::int64_t>(std::floor(*x)));
  }
  std::sort(out.begin(), out.end());
  // unique() removes neighbours alone and so needs the sort above. A holiday listed twice would
  // otherwise be taken off twice by the cores.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::expected<double, CellError> networkdays_core(Args args, Ctx& ctx, const WeekendMask& mask,
                                                  const Arg* holiday_list) {
  const bool is1904 = ctx.date_system();
  FN_TRY(double sx, date_detail::serial_arg(args, 0));
  FN_TRY(double ex, date_detail::serial_arg(args, 1));
  FN_TRY(auto hols, holidays(holiday_list));
  const auto a = static_cast<std::int64_t>(std::floor(sx)), b = static_cast<std::int64_t>(std::floor(ex));
  const std::int64_t lo = std::min(a, b), hi = std::max(a, b);
  auto working = [&](std::int64_t d) { return !mask[date_detail::weekday_index(is1904, d)]; };
  // Both end dates count, hence the + 1. From Monday 1 to Wednesday 10 January 2024 is 10 days:
  // one whole week gives 5, and the loop over the last three days adds 3, for 8 in all.
  const std::int64_t weeks = (hi - lo + 1) / 7;
  std::int64_t count = weeks * date_detail::working_per_week(mask);
  for (std::int64_t d = lo + 7 * weeks; d <= hi; ++d) count += working(d) ? 1 : 0;
  // A holiday on a weekend day was never counted, so it must not be subtracted.
  for (std::int64_t h : hols)
    if (h >= lo && h <= hi && working(h)) --count;
  // lo and hi hide the argument order, so the sign is restored here when the start lies after the
  // end.
  return static_cast<double>(a > b ? -count : count);
}

std::expected<double, CellError> workday_core(Args args, Ctx& ctx, const WeekendMask& mask, const Arg* holiday_list) {
  const bool is1904 = ctx.date_system();
  FN_TRY(double sx, date_detail::serial_arg(args, 0));
  std::int64_t r = static_cast<std::int64_t>(std::floor(sx));
  FN_TRY(double days_in, util::num(args, 1));
  const double days = std::trunc(days_in);
  // The limit also bounds the cast and the work done below.
  if (std::isnan(days) || std::fabs(days) > 10'000'000) return std::unexpected(CellError::Num);
  FN_TRY(auto hols, holidays(holiday_list));
  const std::int64_t c = date_detail::working_per_week(mask);
  // With no working day the division by c would be by zero and the walk would never end.
  if (c == 0) return std::unexpected(CellError::Value);
  // Zero days returns the start itself, even when it is a weekend day or a holiday.
  if (days == 0) return static_cast<double>(r);
  auto working = [&](std::int64_t d) { return !mask[date_detail::weekday_index(is1904, d)]; };
  const std::int64_t step = days > 0 ? 1 : -1;
  std::int64_t n = static_cast<std::int64_t>(std::fabs(days));
  while (n > 0) {
    // Jump whole weeks, then walk the last 1..c working days.
    const std::int64_t k = (n - 1) / c;
    std::int64_t d = r + 7 * k * step;
    n -= k * c;
    while (n > 0) {
      d += step;
      if (working(d)) --n;
    }
    // Holidays among the days just covered are made up in the next round.
    const std::int64_t from = step > 0 ? r + 1 : d, to = step > 0 ? d : r - 1;
    for (std::int64_t h : hols)
      if (h >= from && h <= to && working(h)) ++n;
    // Tested after each round, so d may pass the range for a while; weekday_index() copes with
    // negative days.
    if (d < 0 || d > date_detail::kLastSerial) return std::unexpected(CellError::Num);
    r = d;
  }
  return static_cast<double>(r);
}

}  // namespace functions::date
