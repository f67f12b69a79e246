#pragma once
// Serial dates: whole days since the workbook's epoch plus the fraction of a day.
#include <cstdint>
#include <optional>

namespace core::date {

enum class DateSystem : std::uint8_t { D1900, D1904 };

inline constexpr double kMaxSerial = 2'958'465;  // 31 December 9999 (1900 system)

struct DateTimeParts {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
  std::int32_t millisecond = 0;
  std::int32_t weekday = 0;  // 0 = Sunday
  friend bool operator==(const DateTimeParts&, const DateTimeParts&) = default;
};

// Serial of a day (midnight); months and days carry; nothing outside 0..2958465.
std::optional<double> serial_from_ymd(bool is1904, std::int64_t year, std::int64_t month, std::int64_t day) noexcept;

// Calendar and clock parts of a serial; nothing for non-finite, negative or too large serials.
// A serial whose time rounds up to the next midnight past the last day is refused too.
std::optional<DateTimeParts> datetime_from_serial(bool is1904, double serial) noexcept;

// Proleptic Gregorian helpers.
bool is_leap_year(std::int64_t year) noexcept;
int days_in_month(std::int64_t year, int month) noexcept;  // month 1..12
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept;  // days since 1970-01-01
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) noexcept;

// The current year in UTC (2026 when the clock reads earlier than 1970).
int current_year() noexcept;

}  // namespace core::date
