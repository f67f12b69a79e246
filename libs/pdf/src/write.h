#pragma once
// Appenders shared by the page operations and the file writer.
#include <cstddef>
#include <string>
#include <string_view>

namespace pdf::detail {

// Appends the number text of `value` (the rule of pdf::n).
void append_n(std::string& out, double value);
// Appends the literal string of `text`; returns how many characters became "?" for lack of a code.
std::size_t append_string(std::string& out, std::string_view text);

}  // namespace pdf::detail
