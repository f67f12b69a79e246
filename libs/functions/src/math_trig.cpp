// Elementary functions: domain checks before the C library computes, then the
// number result rule.
#include <cmath>

#include "functions/util.h"
#include "math_kernels.h"

namespace functions::math::impl {

namespace {
namespace trig_detail {

using util::Res;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
// Circular functions refuse angles of 2^27 or more in magnitude.
constexpr double kAngleBound = 134217728.0;

// One-argument function: read, test the domain, compute.
template <class F>
Value unary(Args args, F f) {
  // An error in the argument comes back unchanged and f is not run. The lambdas passed in return
  // either a number or std::unexpected, and both go through util::finish, so a domain error needs
  // no separate exit here.
  auto x = util::num(args, 0);
  if (!x) return Value(x.error());
  return util::finish(f(*x));
}

// The bound itself is refused: 134217727 passes and 134217728 gives Num. Callers unwrap the result
// with FN_TRY, which hands the error back before any trigonometric call is made.
Res<double> bounded(double x) {
  if (std::fabs(x) >= kAngleBound) return std::unexpected(CellError::Num);
  return x;
}

}  // namespace trig_detail
}  // namespace

using trig_detail::Res;
using trig_detail::unary;

Value abs(Args a, Ctx&) { return unary(a, [](double x) -> Res<double> { return std::fabs(x); }); }

Value sign(Args a, Ctx&) {
  // Both zeros give 0.0, since neither comparison holds for 0.0 or -0.0.
  return unary(a, [](double x) -> Res<double> { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; });
}

Value sqrt(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    // Tested before the call, because std::sqrt would answer a negative number with NaN instead of
    // a cell error.
    if (x < 0) return std::unexpected(CellError::Num);
    return std::sqrt(x);
  });
}

// sqrt(x * pi)
Value sqrtpi(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    if (x < 0) return std::unexpected(CellError::Num);
    return std::sqrt(x * trig_detail::kPi);
  });
}

Value power(Args a, Ctx&) {
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  auto p = util::num(a, 1);
  if (!p) return Value(p.error());
  // A zero base is settled here because std::pow would return 1 for 0^0 and infinity for 0^-1,
  // where this function answers Num and Div0.
  if (*x == 0) {
    if (*p == 0) return Value(CellError::Num);
    if (*p < 0) return Value(CellError::Div0);
    return Value(0.0);
  }
  // A negative base needs a whole exponent: (-2)^3 goes on to give -8, while (-8)^0.5 has no real
  // result and stops here with Num.
  if (*x < 0 && *p != std::trunc(*p)) return Value(CellError::Num);
  return util::finish(std::pow(*x, *p));
}

// There is no domain to test, but the result can overflow: exp(710) is beyond the double range and
// reaches util::finish as infinity.
Value exp(Args a, Ctx&) { return unary(a, [](double x) -> Res<double> { return std::exp(x); }); }

Value ln(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    // Zero is refused along with the negatives, as std::log(0) would be minus infinity.
    if (x <= 0) return std::unexpected(CellError::Num);
    return std::log(x);
  });
}

// Base 10 and base 2 use their exact library forms; other bases ln(x) / ln(b).
Value log(Args a, Ctx&) {
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  auto b = util::opt_num(a, 1, 10);
  if (!b) return Value(b.error());
  // Tested before the base-1 case, so log(-1, 1) gives Num and not Div0.
  if (*x <= 0 || *b <= 0) return Value(CellError::Num);
  // ln(1) is 0 and would be the divisor in the general formula below.
  if (*b == 1) return Value(CellError::Div0);
  if (*b == 10) return util::finish(std::log10(*x));
  if (*b == 2) return util::finish(std::log2(*x));
  return util::finish(std::log(*x) / std::log(*b));
}

Value log10(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    if (x <= 0) return std::unexpected(CellError::Num);
    return std::log10(x);
  });
}

Value pi(Args, Ctx&) { return Value(trig_detail::kPi); }

Value sin(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    FN_TRY(double v, trig_detail::bounded(x));
    return std::sin(v);
  });
}
Value cos(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    FN_TRY(double v, trig_detail::bounded(x));
    return std::cos(v);
  });
}
Value tan(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    FN_TRY(double v, trig_detail::bounded(x));
    return std::tan(v);
  });
}

Value asin(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    if (std::fabs(x) > 1) return std::unexpected(CellError::Num);
    return std::asin(x);
  });
}
Value acos(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    if (std::fabs(x) > 1) return std::unexpected(CellError::Num);
    return std::acos(x);
  });
}
Value atan(Args a, Ctx&) { return unary(a, [](double x) -> Res<double> { return std::atan(x); }); }

// The angle of (x_num, y_num): x comes first, unlike the C library's argument order.
Value atan2(Args a, Ctx&) {
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  auto y = util::num(a, 1);
  if (!y) return Value(y.error());
  // The origin has no angle. std::atan2 would quietly return a zero or pi here, so the case is
  // caught first.
  if (*x == 0 && *y == 0) return Value(CellError::Div0);
  // The arguments are swapped for the library: x = 0, y = 1 calls std::atan2(1, 0) and gives pi/2.
  return util::finish(std::atan2(*y, *x));
}

Value sinh(Args a, Ctx&) { return unary(a, [](double x) -> Res<double> { return std::sinh(x); }); }
Value cosh(Args a, Ctx&) { return unary(a, [](double x) -> Res<double> { return std::cosh(x); }); }
Value tanh(Args a, Ctx&) { return unary(a, [](double x) -> Res<double> { return std::tanh(x); }); }
Value asinh(Args a, Ctx&) { return unary(a, [](double x) -> Res<double> { return std::asinh(x); }); }
Value acosh(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    if (x < 1) return std::unexpected(CellError::Num);
    return std::acosh(x);
  });
}
// 0.5 * log1p(2x / (1 - x))
Value atanh(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    // At 1 the divisor below would be 0, and at -1 the logarithm would be taken of 0.
    if (std::fabs(x) >= 1) return std::unexpected(CellError::Num);
    // Since (1 + x) / (1 - x) equals 1 + 2x / (1 - x), log1p keeps the digits of a small x that
    // adding 1 would lose. For x = 0.5 the argument is 2 and the result 0.5 * ln 3, about 0.5493.
    return 0.5 * std::log1p(2 * x / (1 - x));
  });
}

// Reciprocal functions: the angle bound first, then zero where the function has a pole.
Value cot(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    FN_TRY(double v, trig_detail::bounded(x));
    // Testing 0 alone is enough: the other multiples of pi have no exact double, so the tangent is
    // not exactly 0 there.
    if (v == 0) return std::unexpected(CellError::Div0);
    return 1 / std::tan(v);
  });
}
Value coth(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    // The angle bound holds for the hyperbolic reciprocals too, so a huge x gives Num although
    // tanh would simply settle at 1.
    FN_TRY(double v, trig_detail::bounded(x));
    if (v == 0) return std::unexpected(CellError::Div0);
    return 1 / std::tanh(v);
  });
}
Value csc(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    FN_TRY(double v, trig_detail::bounded(x));
    if (v == 0) return std::unexpected(CellError::Div0);
    return 1 / std::sin(v);
  });
}
Value csch(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    FN_TRY(double v, trig_detail::bounded(x));
    if (v == 0) return std::unexpected(CellError::Div0);
    return 1 / std::sinh(v);
  });
}
Value sec(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    FN_TRY(double v, trig_detail::bounded(x));
    // No pole test is needed, because no double equals an odd multiple of pi/2 and the cosine is
    // never exactly 0.
    return 1 / std::cos(v);
  });
}
Value sech(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    FN_TRY(double v, trig_detail::bounded(x));
    // cosh is at least 1, so the division cannot fail; when cosh overflows to infinity the result
    // is 0.
    return 1 / std::cosh(v);
  });
}

// pi/2 - atan(x), in (0, pi)
Value acot(Args a, Ctx&) {
  // The subtraction keeps the result continuous through 0: x = -1 gives 3*pi/4, where atan(1 / x)
  // would jump to -pi/4.
  return unary(a, [](double x) -> Res<double> { return trig_detail::kHalfPi - std::atan(x); });
}
// 0.5 * ln((x + 1) / (x - 1))
Value acoth(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> {
    // Beyond 1 in magnitude the quotient below is positive for either sign: x = 2 gives 3 and x =
    // -2 gives 1/3, so the results are about 0.5493 and -0.5493.
    if (std::fabs(x) <= 1) return std::unexpected(CellError::Num);
    return 0.5 * std::log((x + 1) / (x - 1));
  });
}

// (angle * 180) / pi
Value degrees(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> { return (x * 180) / trig_detail::kPi; });
}
// (angle * pi) / 180
Value radians(Args a, Ctx&) {
  return unary(a, [](double x) -> Res<double> { return (x * trig_detail::kPi) / 180; });
}

}  // namespace functions::math::impl
