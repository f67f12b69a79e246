#pragma once
// Engineering worksheet functions: number bases and bit operations, complex numbers
// written as text, unit conversion, the error function, Bessel functions and steps.
#include <array>
#include <cstdint>
#include <span>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "functions/functions.h"

namespace functions::engineering {

using core::value::CellError;
template <class T>
using Res = std::expected<T, CellError>;

// The 54 rows of the engineering category, in table order.
std::span<const FnSpec> specs();

// ---- number bases ----

// Digits of a non-negative value in a radix, most significant first; "0" for zero.
std::string to_radix(std::uint64_t value, int radix);
// A whole number as ten-digit two's-complement text in radix 2, 8 or 16, padded to
// `places` when given.
Res<std::string> format_base(std::int64_t value, int radix, bool has_places, double places);

// ---- complex numbers ----

struct Cx {
  double re = 0;
  double im = 0;
  Cx add(Cx o) const { return {re + o.re, im + o.im}; }
  Cx mul(Cx o) const { return {re * o.re - im * o.im, re * o.im + im * o.re}; }
};

// A parsed complex argument with the suffix letter that ended it ('\0' for none).
struct CxArg {
  Cx z;
  char suffix = '\0';
};

// A finite number in plain decimal syntax, or nothing.
std::optional<double> parse_real(std::string_view text);
Res<CxArg> cx_of(const core::value::Value& v);
Res<CxArg> cx_arg(Args args, std::size_t i);
// Text of a complex number: "3+4i", "-i", "2.5j", "7".
Res<std::string> fmt_complex(double re, double im, char suffix);

// ---- unit conversion ----

enum class Dimension : std::uint8_t {
  Mass,
  Distance,
  Time,
  Pressure,
  Force,
  Energy,
  Power,
  Magnetism,
  Temperature,
  Volume,
  Area,
  Information,
  Speed,
};
enum class PrefixRule : std::uint8_t { None, Decimal, DecimalBinary };

struct Unit {
  std::array<std::string_view, 3> names;  // the first is the main name; unused ones empty
  Dimension dimension;
  double factor;  // one unit in the dimension's base unit (unused for temperature)
  PrefixRule prefixes;
  int power = 1;  // a decimal prefix applies raised to this power (m2, m3)

  std::string_view main_name() const { return names[0]; }
};

// The unit table, in lookup order.
std::span<const Unit> units();

struct Resolved {
  const Unit* unit = nullptr;
  double prefix = 1;
};
std::optional<Resolved> resolve(std::string_view text);
double to_kelvin(std::string_view main_name, double value);
double from_kelvin(std::string_view main_name, double kelvin);

// ---- error function ----

double erf(double x);
double erfc(double x);

}  // namespace functions::engineering
