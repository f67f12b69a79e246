// The math module's table, and its plain aggregates and random numbers.
#include "functions/math.h"

#include <cmath>

#include "functions/util.h"
#include "math_kernels.h"

namespace functions::math {

namespace impl {

// Left-to-right sum from -0 (so an all-(-0) sum stays -0 until finish).
Value sum(Args a, Ctx&) {
  // Each number is added as it comes, with no compensation for rounding, so order can change the
  // result: 1e16, 1, -1e16 gives 0, because the 1 is lost against 1e16, while 1e16, -1e16, 1 gives
  // 1.
  double s = -0.0;
  auto r = util::for_each_number(a, [&](double x) { s += x; });
  // An error from the walk replaces the whole result, and whatever s had gathered by then is
  // dropped.
  if (!r) return Value(r.error());
  return util::finish(s);
}

// Same walk as sum, but each number is squared before it is added, so 3 and 4 give 9 + 16 = 25. A
// square is never -0, so s still holds its -0 start at finish only when no number was visited.
Value sumsq(Args a, Ctx&) {
  double s = -0.0;
  // The square is taken in plain double arithmetic, so a large input such as 1e200 overflows to
  // infinity here and reaches finish that way.
  auto r = util::for_each_number(a, [&](double x) { s += x * x; });
  if (!r) return Value(r.error());
  return util::finish(s);
}

// No numbers at all give 0, not 1.
Value product(Args a, Ctx&) {
  // Starts at 1, the value that leaves the first factor unchanged. Starting at 0 would make every
  // product 0.
  double p = 1;
  // Tells "no numbers seen" apart from a real product of 1, since p is 1 in both cases.
  bool any = false;
  auto r = util::for_each_number(a, [&](double x) {
    p *= x;
    // Set for every visited number whatever its value, so a lone 1 still gives 1 rather than the 0
    // kept for empty input.
    any = true;
  });
  if (!r) return Value(r.error());
  // With 2, 3 and 4 this passes on 24. With no visited number, p is still 1 and is replaced by 0.
  return util::finish(any ? p : 0.0);
}

// sum(subset) / sum(all)
Value percentof(Args a, Ctx&) {
  // The subspan calls below need both arguments to exist, as a subspan starting past the end is
  // undefined behaviour. The table row asks for exactly two, and this check keeps the function
  // within bounds when it is called with fewer.
  if (a.size() < 2) return Value(CellError::Value);
  double part = -0.0, total = -0.0;
  // A one-argument view limits the walk to the subset. Passing the whole of a would add the second
  // argument into part as well.
  auto r = util::for_each_number(a.subspan(0, 1), [&](double x) { part += x; });
  // Returns before the second argument is walked, so an error in the subset wins over one in the
  // full set.
  if (!r) return Value(r.error());
  r = util::for_each_number(a.subspan(1, 1), [&](double x) { total += x; });
  if (!r) return Value(r.error());
  // Comes after both error checks, so an error in the data is reported ahead of the zero division.
  // The comparison holds for -0 as well as 0, so it covers a second argument without numbers,
  // where total keeps its starting -0, and one that cancels out, such as 5 and -5.
  if (total == 0) return Value(CellError::Div0);
  // A subset sum of 25 against a total of 200 gives 0.125. Nothing checks that the subset belongs
  // to the full set, so the result can be above 1 or negative: 30 against 20 gives 1.5.
  return util::finish(part / total);
}

// Takes no arguments and passes on a single draw. The number comes from ctx, as in randbetween, so
// whoever supplies the context controls the source.
Value rand(Args, Ctx& ctx) { return util::finish(ctx.random()); }

// min(high, low + floor(r * (high - low + 1))) with low = ceil(bottom), high = floor(top).
Value randbetween(Args a, Ctx& ctx) {
  // The bounds are read in order and bottom is checked before top is read, so when both are bad
  // the error of bottom is returned.
  auto bottom = util::num(a, 0);
  if (!bottom) return Value(bottom.error());
  auto top = util::num(a, 1);
  if (!top) return Value(top.error());
  // Both bounds are rounded inward, so the result can't fall outside what was asked for: 1.2 and
  // 4.8 become 2 and 4.
  double low = std::ceil(*bottom), high = std::floor(*top);
  // Catches reversed bounds and also bounds with no integer between them: 1.2 and 1.8 become low 2
  // and high 1. It runs before the draw, so a rejected call uses up no random number.
  if (low > high) return Value(CellError::Num);
  double r = ctx.random();
  // Limits the draw to 0 through 1, so a value below 0 can't take the result under low. An exact 1
  // is let through and handled by fmin in the next step.
  r = r < 0 ? 0 : r > 1 ? 1 : r;
  // high - low + 1 counts the integers in the range, which gives each an equal share of the draw.
  // For 2 to 4 there are three: r = 0.5 gives 2 + floor(1.5) = 3, and r = 1 gives 2 + 3 = 5, which
  // fmin brings back to 4.
  return util::finish(std::fmin(high, low + std::floor(r * (high - low + 1))));
}

}  // namespace impl

namespace {
namespace math_table {

using C = Category;
// Used as the maximum argument count in rows whose signature ends in "...".
constexpr std::size_t N = kUnbounded;
// The IFS functions that return a sum, average, maximum or minimum take a result range first,
// which puts their criteria at indexes 2, 4, 6 and so on.
constexpr auto kIfs = detail::alternating(2, 0, 1);     // SUMIFS and kin: criteria lift
// COUNTIFS has no leading result range, so its criteria sit one place earlier, at indexes 1, 3, 5,
// and it can't share kIfs.
constexpr auto kCountIfs = detail::alternating(0, 0, 0);  // COUNTIFS: criteria lift
// One flag per argument of SERIESSUM, in order: x, n and m are lifted, while coefficients, the
// list of values, is not.
constexpr std::uint8_t kSeries[] = {1, 1, 1, 0};
// Shared by SUMIF and AVERAGEIF, whose arguments have the same layout. Only the criteria in the
// middle lifts, and the last flag belongs to the optional third range.
constexpr std::uint8_t kSumIf[] = {0, 1, 0};
constexpr std::uint8_t kCountIf[] = {0, 1};
// Short names keep the rows below narrow. L goes to functions that work on single values, and U to
// those that take in whole ranges or arrays, such as SUM, GCD and MMULT.
constexpr std::span<const std::uint8_t> L = kLiftAll;
constexpr std::span<const std::uint8_t> U = kLiftNone;

// Rows are filled by position: name, lift flags, signature, description, minimum and maximum
// argument count, function, category, and a last flag that is true only for the two random
// functions. The counts must agree with the signature, where brackets mark optional arguments. Two
// names may share one function: TRUNC uses rounddown with num_digits optional, so rounddown has to
// accept one argument as well as two, and ISO.CEILING shares with CEILING.PRECISE. ATAN2 takes x
// before y, the reverse of std::atan2.
constexpr FnSpec kRows[] = {
    {"SUM", U, "SUM(number1, [number2], ...)", "Adds all the numbers in the arguments.", 1, N, impl::sum, C::MathTrig, false},
    {"PERCENTOF", U, "PERCENTOF(data_subset, data_all)", "The sum of a subset as a fraction of the sum of all the values.", 2, 2, impl::percentof, C::MathTrig, false},
    {"SUMSQ", U, "SUMSQ(number1, [number2], ...)", "Adds the squares of the numbers.", 1, N, impl::sumsq, C::MathTrig, false},
    {"SUMPRODUCT", U, "SUMPRODUCT(array1, [array2], ...)", "Multiplies matching elements of equally sized arrays and adds the products.", 1, N, impl::sumproduct, C::MathTrig, false},
    {"SUMX2MY2", U, "SUMX2MY2(array_x, array_y)", "Sums the differences of squares of matching elements.", 2, 2, impl::sumx2my2, C::MathTrig, false},
    {"SUMX2PY2", U, "SUMX2PY2(array_x, array_y)", "Sums the sums of squares of matching elements.", 2, 2, impl::sumx2py2, C::MathTrig, false},
    {"SUMXMY2", U, "SUMXMY2(array_x, array_y)", "Sums the squared differences of matching elements.", 2, 2, impl::sumxmy2, C::MathTrig, false},
    {"PRODUCT", U, "PRODUCT(number1, [number2], ...)", "Multiplies all the numbers in the arguments.", 1, N, impl::product, C::MathTrig, false},
    {"ROUND", L, "ROUND(number, num_digits)", "Rounds a number to a given number of digits, halves away from zero.", 2, 2, impl::round, C::MathTrig, false},
    {"ROUNDUP", L, "ROUNDUP(number, num_digits)", "Rounds a number away from zero to a given number of digits.", 2, 2, impl::roundup, C::MathTrig, false},
    {"ROUNDDOWN", L, "ROUNDDOWN(number, num_digits)", "Rounds a number toward zero to a given number of digits.", 2, 2, impl::rounddown, C::MathTrig, false},
    {"MROUND", L, "MROUND(number, multiple)", "Rounds a number to the nearest multiple.", 2, 2, impl::mround, C::MathTrig, false},
    {"CEILING", L, "CEILING(number, significance)", "Rounds a number up to a multiple of significance.", 2, 2, impl::ceiling, C::Compatibility, false},
    {"CEILING.MATH", L, "CEILING.MATH(number, [significance], [mode])", "Rounds a number up to the nearest integer or multiple.", 1, 3, impl::ceiling_math, C::MathTrig, false},
    {"CEILING.PRECISE", L, "CEILING.PRECISE(number, [significance])", "Rounds a number toward positive infinity to a multiple.", 1, 2, impl::ceiling_precise_fn, C::MathTrig, false},
    {"ISO.CEILING", L, "ISO.CEILING(number, [significance])", "Rounds a number toward positive infinity to a multiple.", 1, 2, impl::ceiling_precise_fn, C::MathTrig, false},
    {"FLOOR", L, "FLOOR(number, significance)", "Rounds a number down to a multiple of significance.", 2, 2, impl::floor, C::Compatibility, false},
    {"FLOOR.MATH", L, "FLOOR.MATH(number, [significance], [mode])", "Rounds a number down to the nearest integer or multiple.", 1, 3, impl::floor_math, C::MathTrig, false},
    {"FLOOR.PRECISE", L, "FLOOR.PRECISE(number, [significance])", "Rounds a number toward negative infinity to a multiple.", 1, 2, impl::floor_precise, C::MathTrig, false},
    {"INT", L, "INT(number)", "Rounds a number down to the nearest integer.", 1, 1, impl::int_, C::MathTrig, false},
    {"TRUNC", L, "TRUNC(number, [num_digits])", "Cuts off the fractional part of a number at the given digits.", 1, 2, impl::rounddown, C::MathTrig, false},
    {"MOD", L, "MOD(number, divisor)", "Remainder of a division, with the sign of the divisor.", 2, 2, impl::mod, C::MathTrig, false},
    {"QUOTIENT", L, "QUOTIENT(numerator, denominator)", "Integer part of a division.", 2, 2, impl::quotient, C::MathTrig, false},
    {"ABS", L, "ABS(number)", "Absolute value of a number.", 1, 1, impl::abs, C::MathTrig, false},
    {"SIGN", L, "SIGN(number)", "1 for positive, -1 for negative and 0 for zero.", 1, 1, impl::sign, C::MathTrig, false},
    {"SQRT", L, "SQRT(number)", "Positive square root.", 1, 1, impl::sqrt, C::MathTrig, false},
    {"SQRTPI", L, "SQRTPI(number)", "Square root of the number times pi.", 1, 1, impl::sqrtpi, C::MathTrig, false},
    {"POWER", L, "POWER(number, power)", "Raises a number to a power.", 2, 2, impl::power, C::MathTrig, false},
    {"EXP", L, "EXP(number)", "e raised to the given power.", 1, 1, impl::exp, C::MathTrig, false},
    {"LN", L, "LN(number)", "Natural logarithm.", 1, 1, impl::ln, C::MathTrig, false},
    {"LOG", L, "LOG(number, [base])", "Logarithm to the given base (10 by default).", 1, 2, impl::log, C::MathTrig, false},
    {"LOG10", L, "LOG10(number)", "Base-10 logarithm.", 1, 1, impl::log10, C::MathTrig, false},
    {"PI", L, "PI()", "The constant pi to 15 digits.", 0, 0, impl::pi, C::MathTrig, false},
    {"RAND", L, "RAND()", "A random number between 0 and 1, recalculated every time.", 0, 0, impl::rand, C::MathTrig, true},
    {"RANDBETWEEN", L, "RANDBETWEEN(bottom, top)", "A random integer between two bounds, inclusive.", 2, 2, impl::randbetween, C::MathTrig, true},
    {"FACT", L, "FACT(number)", "Factorial of a number.", 1, 1, impl::fact, C::MathTrig, false},
    {"FACTDOUBLE", L, "FACTDOUBLE(number)", "Double factorial of a number.", 1, 1, impl::factdouble, C::MathTrig, false},
    {"COMBIN", L, "COMBIN(number, number_chosen)", "Number of combinations without repetition.", 2, 2, impl::combin, C::MathTrig, false},
    {"COMBINA", L, "COMBINA(number, number_chosen)", "Number of combinations with repetition.", 2, 2, impl::combina, C::MathTrig, false},
    {"PERMUT", L, "PERMUT(number, number_chosen)", "Number of ordered selections without repetition.", 2, 2, impl::permut, C::Statistical, false},
    {"PERMUTATIONA", L, "PERMUTATIONA(number, number_chosen)", "Number of ordered selections with repetition.", 2, 2, impl::permutationa, C::Statistical, false},
    {"GCD", U, "GCD(number1, [number2], ...)", "Greatest common divisor of integers.", 1, N, impl::gcd, C::MathTrig, false},
    {"LCM", U, "LCM(number1, [number2], ...)", "Least common multiple of integers.", 1, N, impl::lcm, C::MathTrig, false},
    {"EVEN", L, "EVEN(number)", "Rounds away from zero to the nearest even integer.", 1, 1, impl::even, C::MathTrig, false},
    {"ODD", L, "ODD(number)", "Rounds away from zero to the nearest odd integer.", 1, 1, impl::odd, C::MathTrig, false},
    {"SIN", L, "SIN(number)", "Sine of an angle in radians.", 1, 1, impl::sin, C::MathTrig, false},
    {"COS", L, "COS(number)", "Cosine of an angle in radians.", 1, 1, impl::cos, C::MathTrig, false},
    {"TAN", L, "TAN(number)", "Tangent of an angle in radians.", 1, 1, impl::tan, C::MathTrig, false},
    {"ASIN", L, "ASIN(number)", "Arcsine in radians.", 1, 1, impl::asin, C::MathTrig, false},
    {"ACOS", L, "ACOS(number)", "Arccosine in radians.", 1, 1, impl::acos, C::MathTrig, false},
    {"ATAN", L, "ATAN(number)", "Arctangent in radians.", 1, 1, impl::atan, C::MathTrig, false},
    {"ATAN2", L, "ATAN2(x_num, y_num)", "Angle of the point (x, y) from the x-axis in radians.", 2, 2, impl::atan2, C::MathTrig, false},
    {"SINH", L, "SINH(number)", "Hyperbolic sine.", 1, 1, impl::sinh, C::MathTrig, false},
    {"COSH", L, "COSH(number)", "Hyperbolic cosine.", 1, 1, impl::cosh, C::MathTrig, false},
    {"TANH", L, "TANH(number)", "Hyperbolic tangent.", 1, 1, impl::tanh, C::MathTrig, false},
    {"ASINH", L, "ASINH(number)", "Inverse hyperbolic sine.", 1, 1, impl::asinh, C::MathTrig, false},
    {"ACOSH", L, "ACOSH(number)", "Inverse hyperbolic cosine.", 1, 1, impl::acosh, C::MathTrig, false},
    {"ATANH", L, "ATANH(number)", "Inverse hyperbolic tangent.", 1, 1, impl::atanh, C::MathTrig, false},
    {"COT", L, "COT(number)", "Cotangent of an angle in radians.", 1, 1, impl::cot, C::MathTrig, false},
    {"COTH", L, "COTH(number)", "Hyperbolic cotangent.", 1, 1, impl::coth, C::MathTrig, false},
    {"CSC", L, "CSC(number)", "Cosecant of an angle in radians.", 1, 1, impl::csc, C::MathTrig, false},
    {"CSCH", L, "CSCH(number)", "Hyperbolic cosecant.", 1, 1, impl::csch, C::MathTrig, false},
    {"SEC", L, "SEC(number)", "Secant of an angle in radians.", 1, 1, impl::sec, C::MathTrig, false},
    {"SECH", L, "SECH(number)", "Hyperbolic secant.", 1, 1, impl::sech, C::MathTrig, false},
    {"ACOT", L, "ACOT(number)", "Arccotangent in radians (0 to pi).", 1, 1, impl::acot, C::MathTrig, false},
    {"ACOTH", L, "ACOTH(number)", "Inverse hyperbolic cotangent.", 1, 1, impl::acoth, C::MathTrig, false},
    {"DEGREES", L, "DEGREES(angle)", "Converts radians to degrees.", 1, 1, impl::degrees, C::MathTrig, false},
    {"RADIANS", L, "RADIANS(angle)", "Converts degrees to radians.", 1, 1, impl::radians, C::MathTrig, false},
    {"ROMAN", L, "ROMAN(number, [form])", "Converts a number to Roman numerals in one of five styles.", 1, 2, impl::roman, C::MathTrig, false},
    {"ARABIC", L, "ARABIC(text)", "Converts Roman numerals to a number.", 1, 1, impl::arabic, C::MathTrig, false},
    {"BASE", L, "BASE(number, radix, [min_length])", "Writes a number in another base, padded with zeros.", 2, 3, impl::base, C::MathTrig, false},
    {"DECIMAL", L, "DECIMAL(text, radix)", "Reads text in a given base as a number.", 2, 2, impl::decimal, C::MathTrig, false},
    {"MMULT", U, "MMULT(array1, array2)", "Matrix product of two arrays.", 2, 2, impl::mmult, C::MathTrig, false},
    {"MDETERM", U, "MDETERM(array)", "Determinant of a square matrix.", 1, 1, impl::mdeterm, C::MathTrig, false},
    {"MINVERSE", U, "MINVERSE(array)", "Inverse of a square matrix.", 1, 1, impl::minverse, C::MathTrig, false},
    {"MUNIT", L, "MUNIT(dimension)", "Identity matrix of the given size.", 1, 1, impl::munit, C::MathTrig, false},
    {"SERIESSUM", kSeries, "SERIESSUM(x, n, m, coefficients)", "Sum of a power series.", 4, 4, impl::seriessum, C::MathTrig, false},
    {"MULTINOMIAL", U, "MULTINOMIAL(number1, [number2], ...)", "Ratio of the factorial of a sum to the product of factorials.", 1, N, impl::multinomial, C::MathTrig, false},
    {"SUMIF", kSumIf, "SUMIF(range, criteria, [sum_range])", "Adds the cells that meet a condition.", 2, 3, impl::sumif, C::MathTrig, false},
    {"SUMIFS", kIfs.flags, "SUMIFS(sum_range, criteria_range1, criteria1, ...)", "Adds the cells that meet every condition.", 3, N, impl::sumifs, C::MathTrig, false},
    {"COUNTIF", kCountIf, "COUNTIF(range, criteria)", "Counts the cells that meet a condition.", 2, 2, impl::countif, C::Statistical, false},
    {"COUNTIFS", kCountIfs.flags, "COUNTIFS(criteria_range1, criteria1, ...)", "Counts the cells that meet every condition.", 2, N, impl::countifs, C::Statistical, false},
    {"AVERAGEIF", kSumIf, "AVERAGEIF(range, criteria, [average_range])", "Average of the cells that meet a condition.", 2, 3, impl::averageif, C::Statistical, false},
    {"AVERAGEIFS", kIfs.flags, "AVERAGEIFS(average_range, criteria_range1, criteria1, ...)", "Average of the cells that meet every condition.", 3, N, impl::averageifs, C::Statistical, false},
    {"MAXIFS", kIfs.flags, "MAXIFS(max_range, criteria_range1, criteria1, ...)", "Largest value among cells that meet every condition.", 3, N, impl::maxifs, C::Statistical, false},
    {"MINIFS", kIfs.flags, "MINIFS(min_range, criteria_range1, criteria1, ...)", "Smallest value among cells that meet every condition.", 3, N, impl::minifs, C::Statistical, false},
};

}  // namespace math_table
}  // namespace

// The table has internal linkage, so other source files reach it through this function. The span
// points straight at the constant array, which lives as long as the program, so callers own
// nothing and may keep it. Its length follows the number of rows, so a new row needs no change
// here.
std::span<const FnSpec> specs() { return math_table::kRows; }

}  // namespace functions::math
