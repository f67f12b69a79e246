/*
 * Converts between calendar dates and spreadsheet serial numbers in the 1900 and 1904 systems.
 * Both directions go through a count of days from 1 January 1970, shifted by the epoch of the
 * system in use. The 1900 system counts a 29 February 1900 that never existed, as serial 60, so
 * dates before and after it need different epochs.
 */
#include "core/date.h"

#include <cmath>
#include <ctime>

namespace core::date {

bool is_leap_year(std::int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(std::int64_t year, int month) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[(month - 1) % 12];
}

// Howard Hinnant's days_from_civil / civil_from_days.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
  // Years start in March here, which puts the leap day last and keeps the month formula regular. 1
  // January 1970 becomes year 1969, day 306, and ends up as 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days gathered so far, so that dividing by 365 does not reach the next year
  // too early; the last day, 146096, gives 145999 / 365 = 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

namespace {
const std::int64_t kEpoch1899 = days_from_civil(1899, 12, 31);  // serial 0 (1900 system, Jan/Feb)
const std::int64_t kEpoch1899b = days_from_civil(1899, 12, 30); // serial 0 from 1 March 1900 on
const std::int64_t kEpoch1904 = days_from_civil(1904, 1, 1);
const std::int64_t kMarch1900 = days_from_civil(1900, 3, 1);
constexpr std::int64_t kLast = 2'958'465;
}  // namespace

std::optional<double> serial_from_ymd(bool is1904, std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
  // Done before the month carry, so 99 means 1999, while month 0 of 1900 falls to 1899 and is
  // refused below.
  if (year >= 0 && year <= 1899) year += 1900;
  std::int64_t m;
  if (__builtin_sub_overflow(month, 1, &m)) return std::nullopt;
  // Rounds down for negative months too: month 0 gives m = -1, carry -1 and mon = 11, December of
  // the year before.
  std::int64_t carry = m >= 0 ? m / 12 : -((-m + 11) / 12);
  std::int64_t mon = m - carry * 12;
  if (__builtin_add_overflow(year, carry, &year)) return std::nullopt;
  if (year < (is1904 ? 1904 : 1900) || year > 9999) return std::nullopt;
  std::int64_t first = days_from_civil(year, static_cast<unsigned>(mon + 1), 1);
  std::int64_t day0, days;
  if (__builtin_sub_overflow(day, 1, &day0) || __builtin_add_overflow(first, day0, &days)) return std::nullopt;
  std::int64_t serial;
  if (is1904) {
    serial = days - kEpoch1904;
  } else if (first >= kMarch1900) {
    // The first of the month picks the epoch, not the day: day 29 of February 1900 still counts
    // from 1 February (32 + 28 = 60), and 1 March is 61.
    serial = days - kEpoch1899b;
  } else {
    serial = days - kEpoch1899;  // linear through the false 29 February
  }
  if (serial < 0 || serial > kLast) return std::nullopt;
  return static_cast<double>(serial);
}

std::optional<DateTimeParts> datetime_from_serial(bool is1904, double x) noexcept {
  if (!std::isfinite(x) || x < 0 || x >= static_cast<double>(kLast + 1)) return std::nullopt;
  std::int64_t d = static_cast<std::int64_t>(std::floor(x));
  std::int64_t ms = static_cast<std::int64_t>(std::round((x - static_cast<double>(d)) * 86'400'000.0));
  // A time within half a millisecond of midnight rounds to a full day and moves to the next date.
  if (ms > 86'399'999) {
    ms -= 86'400'000;
    d += 1;
  }
  // Rounding up past the last day would leave the supported calendar.
  if (d > kLast) return std::nullopt;
  DateTimeParts p;
  p.hour = static_cast<std::int32_t>(ms / 3'600'000);
  p.minute = static_cast<std::int32_t>((ms / 60'000) % 60);
  p.second = static_cast<std::int32_t>((ms / 1'000) % 60);
  p.millisecond = static_cast<std::int32_t>(ms % 1'000);
  std::int64_t y;
  unsigned mo, dd;
  if (is1904) {
    p.weekday = static_cast<std::int32_t>((d + 5) % 7);
    civil_from_days(kEpoch1904 + d, y, mo, dd);
  } else {
    // Sunday is 0. Serial 1 gives Sunday though 1 January 1900 was a Monday; weekdays match the
    // calendar from serial 61 on.
    p.weekday = static_cast<std::int32_t>((d + 6) % 7);
    if (d == 0) {
      y = 1900, mo = 1, dd = 0;
    } else if (d == 60) {
      y = 1900, mo = 2, dd = 29;
    } else {
      civil_from_days(kEpoch1899b + (d < 60 ? d + 1 : d), y, mo, dd);
    }
  }
  p.year = static_cast<std::int32_t>(y);
  p.month = static_cast<std::int32_t>(mo);
  p.day = static_cast<std::int32_t>(dd);
  return p;
}

int current_year() noexcept {
  std::time_t t = std::time(nullptr);
  if (t < 0) return 2026;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

}  // namespace core::date
