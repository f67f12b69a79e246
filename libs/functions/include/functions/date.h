#pragma once
// Date and time rows of the function table (DATE ... YEARFRAC) and the working-day
// functions with their weekend masks and holiday lists. Every function works on
// serial dates of the workbook's date system, asked of the caller through Ctx.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "functions/functions.h"

namespace functions::date {

// The 25 rows: DATE ... DAYS360, NETWORKDAYS, NETWORKDAYS.INTL, WORKDAY, WORKDAY.INTL,
// YEARFRAC.
std::span<const FnSpec> specs();

// A number read from date or time text, and the format code the typed-input parser
// inferred for it.
struct ParsedText {
  double value = 0;
  std::string_view format;
};
// The text argument of DATEVALUE / TIMEVALUE through the typed-input parser.
std::expected<ParsedText, CellError> parsed_text(Args args, std::size_t count, Ctx& ctx);

// Whether a 29 February of a Gregorian leap year from y1 to y2 lies within the
// serials first..last (inclusive) of the date system.
bool feb29_between(bool is1904, std::int64_t first, std::int64_t last, std::int64_t y1, std::int64_t y2);

// Seven flags by weekday index (0 = Sunday); a set flag marks a non-working day.
using WeekendMask = std::array<bool, 7>;
inline constexpr WeekendMask kStandardWeekend = {true, false, false, false, false, false, true};

// The weekend argument (a code or a seven-character text), or the standard weekend
// when there is none or it is left out.
std::expected<WeekendMask, CellError> weekend_mask(const Arg* weekend);
// The holiday serials, whole, sorted and without duplicates.
std::expected<std::vector<std::int64_t>, CellError> holidays(const Arg* list);

// NETWORKDAYS: working days from start to end (negative when the end is earlier).
std::expected<double, CellError> networkdays_core(Args args, Ctx& ctx, const WeekendMask& mask,
                                                  const Arg* holiday_list);
// WORKDAY: the serial a number of working days away.
std::expected<double, CellError> workday_core(Args args, Ctx& ctx, const WeekendMask& mask, const Arg* holiday_list);

}  // namespace functions::date
