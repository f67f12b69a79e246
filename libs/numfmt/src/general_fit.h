#pragma once
// The two ways decimal::format_general_fit takes (tests compare them).
#include <string>

namespace numfmt::decimal {

// Straight from the shortest round-trip digits, only where that gives the text of the
// rounding below (false, out unchanged, elsewhere).
bool format_general_shortest(int width, double x, std::string& out);
// Through the 15-digit rounding, for every number.
bool format_general_digits(int width, double x, std::string& out);

}  // namespace numfmt::decimal
