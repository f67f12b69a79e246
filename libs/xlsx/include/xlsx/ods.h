#pragma once
// OpenDocument spreadsheets (.ods packages, and .fods flat XML documents), imported as
// data: sheet names, cell values (formula cells keep their saved results), date, time and
// percentage formats, and merged ranges.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "model/workbook.h"
#include "xlsx/error.h"

namespace xlsx::ods {

std::expected<std::pair<model::workbook::Workbook, ReadReport>, IoError> read_ods(std::span<const std::uint8_t> bytes);

// A ZIP archive with an entry named exactly "mimetype" that declares and holds the
// OpenDocument spreadsheet type; never fails.
bool has_mimetype(std::span<const std::uint8_t> bytes) noexcept;

// An XML document whose root is office:document declaring the spreadsheet media type
// (a flat spreadsheet); only the start of the bytes is read. Never fails.
bool is_flat(std::span<const std::uint8_t> bytes) noexcept;

// A repeat or span count: 1 when absent, else 1 to `max`.
std::expected<std::uint32_t, IoError> positive(std::optional<std::string_view> value, std::uint32_t max);

// A date or date-time value ("2024-02-29", "2024-02-29T13:45:30.5"): the serial in the
// 1900 system and the format it shows under.
struct DateValue {
  double serial = 0;
  std::string_view format;
};
std::optional<DateValue> parse_date(std::string_view text);
// An xsd duration restricted to days and time ("PT36H", "-P1DT2H"): a number of days.
std::optional<double> parse_duration(std::string_view text);
// Digits with an optional fraction, nothing else.
std::optional<double> decimal(std::string_view text);

}  // namespace xlsx::ods
