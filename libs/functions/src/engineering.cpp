// Engineering category: the table of rows, number-base conversions, bit
// operations, the step tests and the error function. Complex numbers, CONVERT and
// the Bessel functions live in their own sources.
#include "functions/engineering.h"

#include <cmath>

#include "core/text.h"
#include "engineering_kernels.h"
#include "functions/special.h"

namespace functions::engineering {

namespace {
namespace bases_detail {

using util::Res;

// Two's-complement width of the ten-digit numbers of each radix.
int width(int radix) { return radix == 2 ? 10 : radix == 8 ? 30 : 40; }

// Takes both letter cases. The 99 for any other character is above each radix used here, so the
// caller's single test d >= from rejects stray characters and digits too large for the radix
// alike: '9' gives 9, which fails for octal.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 99;
}

// The places argument, when given and not left out.
struct Places {
  // While this is false, format_base ignores the count and pads nothing.
  bool given = false;
  double count = 0;
};
// Only fetches the number; truncation and the 1 to 10 range check happen in format_base, so an
// out-of-range count fails there and not here.
Res<Places> places_arg(Args a) {
  if (util::omitted(a, 1)) return Places{};
  FN_TRY(double p, util::num(a, 1));
  return Places{true, p};
}

// From binary, octal or hexadecimal text (ten digits at most, two's complement at ten).
Res<Value> convert_base(Args a, int from, int to) {
  // The digits are accumulated as an unsigned reading first and the sign is applied afterwards. A
  // blank cell leaves the text empty, so the loop adds nothing and the value is 0.
  const Value v = a[0].value.scalar();
  std::string text;
  switch (v.kind()) {
    case core::value::Kind::Empty: break;
    case core::value::Kind::Number: {
      const double x = v.as_number();
      // A numeric cell stands for its own decimal digits: the number 101 becomes the text "101",
      // which is 5 when read as binary. Negative and fractional numbers are refused, and the
      // negated comparison also catches NaN.
      if (!(x >= 0) || x != std::trunc(x)) return std::unexpected(CellError::Num);
      text = core::value::number_to_text(x);
      break;
    }
    case core::value::Kind::Bool: return std::unexpected(CellError::Value);
    case core::value::Kind::Error: return std::unexpected(v.as_error());
    default: {
      FN_TRY(util::Text t, v.to_text());
      text = std::string(core::text::trim(t.view()));
    }
  }
  // Ten digits of the largest radix stay below 16^10 = 2^40, so this cap is what keeps the
  // accumulation below from overflowing 64 bits.
  if (core::text::char_count(text) > 10) return std::unexpected(CellError::Num);
  std::int64_t value = 0;
  for (char c : text) {
    const int d = digit_value(c);
    // Also refuses signs, inner spaces and the bytes of non-ASCII characters, since digit_value
    // gives 99 for them.
    if (d >= from) return std::unexpected(CellError::Num);
    value = value * from + d;
  }
  const int bits = width(from);
  // The sign bit exists only at the full ten digits. Binary 1111111111 is 1023, at least 512, so
  // 1024 is subtracted and the result is -1; the nine-digit 111111111 stays 511.
  if (text.size() == 10 && value >= (std::int64_t{1} << (bits - 1))) value -= std::int64_t{1} << bits;
  // Read after the digits are checked, so an invalid number is reported ahead of an invalid places
  // argument.
  FN_TRY(Places p, places_arg(a));
  if (to == 10) return Value(static_cast<double>(value));
  // The target radix may have a narrower range than the source: hexadecimal 200 is 512, one above
  // the binary maximum of 511, and format_base answers it with Num.
  FN_TRY(std::string out, format_base(value, to, p.given, p.count));
  return Value(out);
}

// From a decimal number, truncated, within 1e15.
Res<Value> dec_to(Args a, int to) {
  // Tested before the numeric conversion so that TRUE is refused as a type error whatever
  // util::num would make of it.
  if (a[0].value.scalar().is_bool()) return std::unexpected(CellError::Value);
  FN_TRY(double x, util::num(a, 0));
  x = std::trunc(x);
  // Keeps the cast to a 64-bit integer defined, NaN included. The real limits are tighter and come
  // from format_base, for example -512 to 511 for binary.
  if (!(std::fabs(x) <= 1e15)) return std::unexpected(CellError::Num);
  FN_TRY(Places p, places_arg(a));
  FN_TRY(std::string out, format_base(static_cast<std::int64_t>(x), to, p.given, p.count));
  return Value(out);
}

// Exclusive bound for operands and for the results of left shifts. Integers below it are exact in
// a double, so converting back and forth loses no bits.
constexpr double kBitLimit = 281474976710656.0;  // 2^48

// Refuses a fraction instead of truncating it, unlike the shift amount in shift(). The range is
// checked before the cast because converting a negative or oversized double to an unsigned integer
// is undefined.
Res<std::uint64_t> bit_operand(Args a, std::size_t i) {
  FN_TRY(double x, util::num(a, i));
  if (!(x >= 0) || x != std::trunc(x) || x >= kBitLimit) return std::unexpected(CellError::Num);
  return static_cast<std::uint64_t>(x);
}

// Both operands are below 2^48, and AND, OR and XOR cannot set a higher bit, so the result needs
// no range check: 13 AND 25 is 01101 AND 11001, which gives 9. An error in the first operand is
// returned before the second is read.
template <class Op>
Res<double> bitwise(Args a, Op op) {
  FN_TRY(std::uint64_t x, bit_operand(a, 0));
  FN_TRY(std::uint64_t y, bit_operand(a, 1));
  return static_cast<double>(op(x, y));
}

// Shifts left by a positive amount (right when `right` flips the direction).
Res<double> shift(Args a, bool right) {
  // The direction is folded into the sign of k, so both worksheet functions share the two branches
  // below and a negative amount reverses either one.
  FN_TRY(std::uint64_t x, bit_operand(a, 0));
  FN_TRY(double s, util::num(a, 1));
  double k = std::trunc(s);
  // Besides refusing NaN, this keeps the integer shift count below 64, where a shift would be
  // undefined.
  if (!(std::fabs(k) <= 53)) return std::unexpected(CellError::Num);
  if (right) k = -k;
  if (k > 0) {
    // Multiplying in floating point keeps the high bits that an integer shift could drop, so the
    // limit test sees the true size. The product stays under 2^101 and is exact, as only the
    // exponent changes: 1 shifted by 47 passes, by 48 it gives Num.
    const double r = static_cast<double>(x) * std::ldexp(1.0, static_cast<int>(k));
    if (r >= kBitLimit) return std::unexpected(CellError::Num);
    return r;
  }
  // Here k is zero or negative, so the count is zero or more. Bits shifted out are lost: 13
  // shifted right by 2 gives 3, and a count of 48 or more gives 0.
  return static_cast<double>(x >> static_cast<int>(-k));
}

// Compares exactly, without a tolerance, so results that differ in the last bit count as
// different. Without a second number the comparison is with 0.
Res<double> delta(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double y, util::opt_num(a, 1, 0));
  return x == y ? 1.0 : 0.0;
}

// Equality counts as reached: a number equal to the step gives 1. The step is 0 when left out.
Res<double> gestep(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double step, util::opt_num(a, 1, 0));
  return x < step ? 0.0 : 1.0;
}

// One limit integrates from 0 to it; with two, both go to erf_diff in the order given, and no
// order between them is required here.
Res<double> erf_between(Args a) {
  FN_TRY(double lower, util::num(a, 0));
  if (util::omitted(a, 1)) return engineering::erf(lower);
  FN_TRY(double upper, util::num(a, 1));
  return special::erf_diff(lower, upper);
}

// Takes the one-argument form only, so it never looks for an upper limit as erf_between does.
Res<double> erf_of(Args a) {
  FN_TRY(double x, util::num(a, 0));
  return engineering::erf(x);
}

// Serves both ERFC and ERFC.PRECISE. It does not subtract erf from 1, because that loses the small
// tail: at x = 6 erf rounds to 1 in a double and the difference would be 0.
Res<double> erfc_of(Args a) {
  FN_TRY(double x, util::num(a, 0));
  return engineering::erfc(x);
}

}  // namespace bases_detail
}  // namespace

// Works from the lowest digit up and inserts each at the front, so 255 in radix 16 yields F and
// then FF. The radix must lie between 2 and 36, the length of the digit table.
std::string to_radix(std::uint64_t value, int radix) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The loop below emits nothing for zero, so zero needs its own answer.
  if (value == 0) return "0";
  std::string out;
  while (value > 0) {
    out.insert(out.begin(), kDigits[value % static_cast<std::uint64_t>(radix)]);
    value /= static_cast<std::uint64_t>(radix);
  }
  return out;
}

// Range check, sign and padding for every conversion that ends in text. The width gives 10, 30 or
// 40 bits, which is ten digits in radix 2, 8 or 16.
Res<std::string> format_base(std::int64_t value, int radix, bool has_places, double places) {
  const int bits = bases_detail::width(radix);
  const std::int64_t half = std::int64_t{1} << (bits - 1);
  if (value < -half || value >= half) return std::unexpected(CellError::Num);
  // Adding 2^bits gives the two's-complement pattern: -1 in binary becomes 1023, or 1111111111.
  // The top bit is set, so the text has ten digits by itself and places is ignored, even when it
  // is out of range.
  if (value < 0) return to_radix(static_cast<std::uint64_t>(value + 2 * half), radix);
  std::string digits = to_radix(static_cast<std::uint64_t>(value), radix);
  if (has_places) {
    const double p = std::trunc(places);
    // A count smaller than the digits is an error, not a cut. The test must come before the
    // subtraction below, which is unsigned and would wrap around.
    if (!(p >= 1 && p <= 10) || p < static_cast<double>(digits.size())) return std::unexpected(CellError::Num);
    // For 5 in binary with 8 places, three digits get five zeros in front: 00000101.
    digits.insert(0, static_cast<std::size_t>(p) - digits.size(), '0');
  }
  return digits;
}

// The kernels above reach the error function through these two wrappers, so a change here reaches
// the worksheet functions too, except ERF with two limits.
double erf(double x) { return special::erf(x); }

double erfc(double x) { return special::erfc(x); }

namespace kernels {
// Each conversion row fixes its two radixes here. The underscore in bitand_ and bitor_ is needed
// because C++ reserves bitand and bitor as spellings of & and |; bitxor is not reserved.
FN_EXPR_KERNEL(bin2dec, bases_detail::convert_base(args, 2, 10))
FN_EXPR_KERNEL(bin2hex, bases_detail::convert_base(args, 2, 16))
FN_EXPR_KERNEL(bin2oct, bases_detail::convert_base(args, 2, 8))
FN_EXPR_KERNEL(dec2bin, bases_detail::dec_to(args, 2))
FN_EXPR_KERNEL(dec2hex, bases_detail::dec_to(args, 16))
FN_EXPR_KERNEL(dec2oct, bases_detail::dec_to(args, 8))
FN_EXPR_KERNEL(hex2bin, bases_detail::convert_base(args, 16, 2))
FN_EXPR_KERNEL(hex2dec, bases_detail::convert_base(args, 16, 10))
FN_EXPR_KERNEL(hex2oct, bases_detail::convert_base(args, 16, 8))
FN_EXPR_KERNEL(oct2bin, bases_detail::convert_base(args, 8, 2))
FN_EXPR_KERNEL(oct2dec, bases_detail::convert_base(args, 8, 10))
FN_EXPR_KERNEL(oct2hex, bases_detail::convert_base(args, 8, 16))
FN_EXPR_KERNEL(bitand_, bases_detail::bitwise(args, [](std::uint64_t x, std::uint64_t y) { return x & y; }))
FN_EXPR_KERNEL(bitor_, bases_detail::bitwise(args, [](std::uint64_t x, std::uint64_t y) { return x | y; }))
FN_EXPR_KERNEL(bitxor, bases_detail::bitwise(args, [](std::uint64_t x, std::uint64_t y) { return x ^ y; }))
FN_EXPR_KERNEL(bitlshift, bases_detail::shift(args, false))
FN_EXPR_KERNEL(bitrshift, bases_detail::shift(args, true))
FN_EXPR_KERNEL(delta, bases_detail::delta(args))
FN_EXPR_KERNEL(gestep, bases_detail::gestep(args))
FN_EXPR_KERNEL(erf_, bases_detail::erf_between(args))
FN_EXPR_KERNEL(erf_precise, bases_detail::erf_of(args))
FN_EXPR_KERNEL(erfc_, bases_detail::erfc_of(args))
}  // namespace kernels

namespace {
namespace eng_table {
using namespace kernels;
constexpr Category E = Category::Engineering;
// Only IMPRODUCT and IMSUM use none; they are also the two rows with an unbounded argument count.
constexpr std::span<const std::uint8_t> all = kLiftAll, none = kLiftNone;

// The two counts in a row are the fewest and most arguments and must agree with what the kernel
// reads. The conversions to decimal allow one argument, so they take no places.
constexpr FnSpec kRows[] = {
    {"BIN2DEC", all, "BIN2DEC(number)", "Converts a binary number to decimal.", 1, 1, bin2dec, E},
    {"BIN2HEX", all, "BIN2HEX(number, [places])", "Converts a binary number to hexadecimal.", 1, 2, bin2hex, E},
    {"BIN2OCT", all, "BIN2OCT(number, [places])", "Converts a binary number to octal.", 1, 2, bin2oct, E},
    {"DEC2BIN", all, "DEC2BIN(number, [places])", "Converts a decimal number to binary.", 1, 2, dec2bin, E},
    {"DEC2HEX", all, "DEC2HEX(number, [places])", "Converts a decimal number to hexadecimal.", 1, 2, dec2hex, E},
    {"DEC2OCT", all, "DEC2OCT(number, [places])", "Converts a decimal number to octal.", 1, 2, dec2oct, E},
    {"HEX2BIN", all, "HEX2BIN(number, [places])", "Converts a hexadecimal number to binary.", 1, 2, hex2bin, E},
    {"HEX2DEC", all, "HEX2DEC(number)", "Converts a hexadecimal number to decimal.", 1, 1, hex2dec, E},
    {"HEX2OCT", all, "HEX2OCT(number, [places])", "Converts a hexadecimal number to octal.", 1, 2, hex2oct, E},
    {"OCT2BIN", all, "OCT2BIN(number, [places])", "Converts an octal number to binary.", 1, 2, oct2bin, E},
    {"OCT2DEC", all, "OCT2DEC(number)", "Converts an octal number to decimal.", 1, 1, oct2dec, E},
    {"OCT2HEX", all, "OCT2HEX(number, [places])", "Converts an octal number to hexadecimal.", 1, 2, oct2hex, E},
    {"BITAND", all, "BITAND(number1, number2)", "Bitwise AND of two non-negative integers.", 2, 2, bitand_, E},
    {"BITOR", all, "BITOR(number1, number2)", "Bitwise OR of two non-negative integers.", 2, 2, bitor_, E},
    {"BITXOR", all, "BITXOR(number1, number2)", "Bitwise exclusive OR of two non-negative integers.", 2, 2,
     bitxor, E},
    {"BITLSHIFT", all, "BITLSHIFT(number, shift_amount)",
     "Shifts the bits of a number left (right for negative shifts).", 2, 2, bitlshift, E},
    {"BITRSHIFT", all, "BITRSHIFT(number, shift_amount)",
     "Shifts the bits of a number right (left for negative shifts).", 2, 2, bitrshift, E},
    {"CONVERT", all, "CONVERT(number, from_unit, to_unit)", "Converts a measurement from one unit to another.", 3,
     3, convert, E},
    {"DELTA", all, "DELTA(number1, [number2])", "Returns 1 when two numbers are equal, otherwise 0.", 1, 2, delta,
     E},
    {"GESTEP", all, "GESTEP(number, [step])", "Returns 1 when a number is at least the step, otherwise 0.", 1, 2,
     gestep, E},
    {"ERF", all, "ERF(lower_limit, [upper_limit])",
     "Error function integrated from 0 to a limit, or between two limits.", 1, 2, erf_, E},
    {"ERF.PRECISE", all, "ERF.PRECISE(x)", "Error function integrated from 0 to x.", 1, 1, erf_precise, E},
    {"ERFC", all, "ERFC(x)", "Complementary error function, 1 - ERF(x).", 1, 1, erfc_, E},
    {"ERFC.PRECISE", all, "ERFC.PRECISE(x)", "Complementary error function, 1 - ERF(x).", 1, 1, erfc_, E},
    {"COMPLEX", all, "COMPLEX(real_num, i_num, [suffix])",
     "Builds a complex number as text from real and imaginary parts.", 2, 3, complex, E},
    {"IMABS", all, "IMABS(inumber)", "Absolute value (modulus) of a complex number.", 1, 1, imabs, E},
    {"IMAGINARY", all, "IMAGINARY(inumber)", "Imaginary coefficient of a complex number.", 1, 1, imaginary, E},
    {"IMREAL", all, "IMREAL(inumber)", "Real coefficient of a complex number.", 1, 1, imreal, E},
    {"IMARGUMENT", all, "IMARGUMENT(inumber)", "Angle of a complex number in radians.", 1, 1, imargument, E},
    {"IMCONJUGATE", all, "IMCONJUGATE(inumber)", "Complex conjugate of a complex number.", 1, 1, imconjugate, E},
    {"IMCOS", all, "IMCOS(inumber)", "Cosine of a complex number.", 1, 1, imcos, E},
    {"IMCOSH", all, "IMCOSH(inumber)", "Hyperbolic cosine of a complex number.", 1, 1, imcosh, E},
    {"IMCOT", all, "IMCOT(inumber)", "Cotangent of a complex number.", 1, 1, imcot, E},
    {"IMCSC", all, "IMCSC(inumber)", "Cosecant of a complex number.", 1, 1, imcsc, E},
    {"IMCSCH", all, "IMCSCH(inumber)", "Hyperbolic cosecant of a complex number.", 1, 1, imcsch, E},
    {"IMDIV", all, "IMDIV(inumber1, inumber2)", "Quotient of two complex numbers.", 2, 2, imdiv, E},
    {"IMEXP", all, "IMEXP(inumber)", "Exponential of a complex number.", 1, 1, imexp, E},
    {"IMLN", all, "IMLN(inumber)", "Natural logarithm of a complex number.", 1, 1, imln, E},
    {"IMLOG10", all, "IMLOG10(inumber)", "Base-10 logarithm of a complex number.", 1, 1, imlog10, E},
    {"IMLOG2", all, "IMLOG2(inumber)", "Base-2 logarithm of a complex number.", 1, 1, imlog2, E},
    {"IMPOWER", all, "IMPOWER(inumber, number)", "Raises a complex number to a power.", 2, 2, impower, E},
    {"IMPRODUCT", none, "IMPRODUCT(inumber1, [inumber2], ...)", "Product of complex numbers.", 1, kUnbounded,
     improduct, E},
    {"IMSEC", all, "IMSEC(inumber)", "Secant of a complex number.", 1, 1, imsec, E},
    {"IMSECH", all, "IMSECH(inumber)", "Hyperbolic secant of a complex number.", 1, 1, imsech, E},
    {"IMSIN", all, "IMSIN(inumber)", "Sine of a complex number.", 1, 1, imsin, E},
    {"IMSINH", all, "IMSINH(inumber)", "Hyperbolic sine of a complex number.", 1, 1, imsinh, E},
    {"IMSQRT", all, "IMSQRT(inumber)", "Square root of a complex number.", 1, 1, imsqrt, E},
    {"IMSUB", all, "IMSUB(inumber1, inumber2)", "Difference of two complex numbers.", 2, 2, imsub, E},
    {"IMSUM", none, "IMSUM(inumber1, [inumber2], ...)", "Sum of complex numbers.", 1, kUnbounded, imsum, E},
    {"IMTAN", all, "IMTAN(inumber)", "Tangent of a complex number.", 1, 1, imtan, E},
    {"BESSELJ", all, "BESSELJ(x, n)", "Bessel function of the first kind, J_n(x).", 2, 2, besselj, E},
    {"BESSELY", all, "BESSELY(x, n)", "Bessel function of the second kind, Y_n(x).", 2, 2, bessely, E},
    {"BESSELI", all, "BESSELI(x, n)", "Modified Bessel function of the first kind, I_n(x).", 2, 2, besseli, E},
    {"BESSELK", all, "BESSELK(x, n)", "Modified Bessel function of the second kind, K_n(x).", 2, 2, besselk, E},
};
}  // namespace eng_table
}  // namespace

// The array has static storage, so the span stays valid for the whole run.
std::span<const FnSpec> specs() { return eng_table::kRows; }

}  // namespace functions::engineering
