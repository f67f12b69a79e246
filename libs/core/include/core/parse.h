#pragma once
// Typed input: what a piece of text typed by a user means as a cell value, and the
// number format it implies. Fixed English, month-first convention; no locale.
#include <optional>
#include <string_view>

#include "core/value.h"

namespace core::parse {

struct Parsed {
  core::value::Value value;
  std::optional<std::string_view> format;  // a static implied format code
};

struct Numeric {
  double value = 0;
  std::optional<std::string_view> format;
};

struct TimeOfDay {
  double fraction = 0;
  bool has_seconds = false;
  bool has_ampm = false;
};

struct DateParse {
  double serial = 0;
  std::string_view format;
};

Parsed parse_input(std::string_view text, bool is1904);
// The caller trims; the ends are not trimmed here.
std::optional<Numeric> parse_numeric(std::string_view text, bool is1904);
// Trims, then parse_numeric in the 1900 system.
std::optional<double> parse_number_text(std::string_view text);
std::optional<TimeOfDay> parse_time(std::string_view text);
std::optional<DateParse> parse_date(std::string_view text, bool is1904);
std::optional<int> month_from_name(std::string_view text);

// A finite decimal number in plain or scientific notation (digits, '.', 'e', signs),
// read with a checked routine. Used wherever digits alone must be read.
std::optional<double> read_decimal(std::string_view text) noexcept;

}  // namespace core::parse
