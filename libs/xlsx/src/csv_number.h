#pragma once
// Typing a delimited-text field: the common plain decimal without the typed-input parser.
#include <charconv>
#include <optional>
#include <string_view>

namespace xlsx::csv {

// A field of the form [-]digits[.digits] (at most 20 digits in all) as the typed-input
// parser reads it: the nearest double, -0 as 0, no number format. Nothing for any other
// field, which the parser types.
inline std::optional<double> plain_decimal(std::string_view text) noexcept {
  std::size_t i = text.size() && text[0] == '-' ? 1 : 0;
  const std::size_t start = i;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  if (i == start) return std::nullopt;
  if (i < text.size()) {
    if (text[i] != '.') return std::nullopt;
    const std::size_t dot = ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
    if (i == dot || i != text.size()) return std::nullopt;
  }
  if (digits > 20) return std::nullopt;
  double x = 0;
  const auto r = std::from_chars(text.data() + start, text.data() + text.size(), x);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  if (start) x = -x;
  if (x == 0) x = 0;
  return x;
}

}  // namespace xlsx::csv
