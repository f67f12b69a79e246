#pragma once
// Digit arithmetic shared by every number rendering: a number is first reduced to
// 15 significant decimal digits and only then rounded to the places shown, so what
// a cell displays agrees with the 15-digit equality of values.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace numfmt::decimal {

// d0.d1d2... x 10^exponent.
struct SigDigits {
  std::vector<std::uint8_t> digits;
  int exponent = 0;
  friend bool operator==(const SigDigits&, const SigDigits&) = default;
};

// Exactly 15 digit values; all zero with exponent 0 for zero, negative and non-finite input.
struct Digits15 {
  std::array<std::uint8_t, 15> digits{};
  int exponent = 0;
  friend bool operator==(const Digits15&, const Digits15&) = default;
};

// Integer digits (empty when the integer part is zero) and exactly `places` fraction digits.
struct Fixed {
  std::string int_digits;
  std::string frac_digits;
  friend bool operator==(const Fixed&, const Fixed&) = default;
};

inline constexpr int kMaxFixedPlaces = 1600;

// x in scientific notation with n - 1 digits after the point, correctly rounded (ties to even).
SigDigits significant_digits(int n, double x);
// x rounded to the nearest 15-significant-digit value, exact halves toward zero.
Digits15 decimal_digits(double x) noexcept;
// The 15 digits (exponent e) rounded half up to `places` decimal places.
Fixed fixed_from_digits(const Digits15& d, int exponent, int places);
void fixed_from_digits(const Digits15& d, int exponent, int places, Fixed& out);
// decimal_digits then fixed_from_digits; zero (and anything not positive and finite) gives
// no integer digits and `places` zeros. Places are capped at kMaxFixedPlaces.
Fixed fixed(int places, double x);
void fixed(int places, double x, Fixed& out);

// The General text of x in at most `width` characters, or nothing when it cannot fit.
std::optional<std::string> format_general_fit(int width, double x);
// Appends to out; false (out unchanged) when nothing fits.
bool format_general_fit(int width, double x, std::string& out);

}  // namespace numfmt::decimal
