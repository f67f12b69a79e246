// Rounding to digits and to multiples, and remainders. Every quotient or scaled value
// that a ceiling, floor or truncation acts on is first rounded to 15 significant
// digits, so binary representation error never moves a result to the next multiple.
#include <algorithm>
#include <cmath>

#include "functions/math.h"
#include "functions/util.h"
#include "math_kernels.h"

namespace functions::math {

namespace {
namespace rounding_detail {

using util::Res;

// Digit counts are truncated and clamped to -400..400; absent means 0.
Res<int> digits_arg(Args a, std::size_t i) {
  FN_TRY(double d, util::opt_num(a, i, 0));
  if (std::isnan(d)) return 0;
  return static_cast<int>(std::clamp(std::trunc(d), -400.0, 400.0));
}

// The significance of CEILING.PRECISE, FLOOR.PRECISE and the .MATH forms: 1 when
// left out, a referenced empty cell reads as 0.
Res<double> significance_arg(Args a) {
  if (a.size() < 2 || (a[1].value.is_empty() && !a[1].from_ref)) return 1.0;
  return util::num(a, 1);
}

// |sig| * R(round15(x / |sig|)), rounded to 15 digits; 0 when x or sig is 0.
template <class R>
double to_multiple(double x, double sig, R rnd) {
  if (x == 0 || sig == 0) return 0;
  double s = std::fabs(sig);
  return util::sig15(s * rnd(util::sig15(x / s)));
}

}  // namespace rounding_detail
}  // namespace

double round_dir(int digits, bool away, double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  double a = util::sig15(std::fabs(x));
  double t;
  if (digits >= 0) {
    double p = std::pow(10.0, digits);
    double s = a * p;
    if (!(s < 1e17)) return x;
    if (s != 0) s = util::sig15(s);
    t = util::sig15((away ? std::ceil(s) : std::floor(s)) / p);
  } else {
    double p = std::pow(10.0, -digits);
    // Beyond 1e308 no multiple is representable: down is 0, up overflows (#NUM!).
    if (std::isinf(p)) return away ? std::copysign(HUGE_VAL, x) : 0.0;
    double s = a / p;
    if (!(s < 1e17)) return x;
    if (s != 0) s = util::sig15(s);
    double m = away ? std::ceil(s) : std::floor(s);
    t = m == 0 ? 0.0 : p * m;
  }
  return x < 0 ? -t : t;
}

util::Res<double> ceiling_precise(Args a, std::size_t) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double sig, rounding_detail::significance_arg(a));
  return rounding_detail::to_multiple(x, sig, [](double q) { return std::ceil(q); });
}

namespace impl {

using rounding_detail::Res;

// Halves away from zero on the shortest decimal digits.
Value round(Args a, Ctx&) {
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  auto d = rounding_detail::digits_arg(a, 1);
  if (!d) return Value(d.error());
  return util::finish(util::round_half_away(*x, *d));
}

Value roundup(Args a, Ctx&) {
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  auto d = rounding_detail::digits_arg(a, 1);
  if (!d) return Value(d.error());
  return util::finish(round_dir(*d, true, *x));
}

// ROUNDDOWN and TRUNC.
Value rounddown(Args a, Ctx&) {
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  auto d = rounding_detail::digits_arg(a, 1);
  if (!d) return Value(d.error());
  return util::finish(round_dir(*d, false, *x));
}

// multiple * round_half_away(x / multiple, 0), rounded to 15 digits.
Value mround(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(double x, util::num(a, 0));
    FN_TRY(double m, util::num(a, 1));
    if (x == 0 || m == 0) return 0.0;
    if ((x < 0) != (m < 0)) return std::unexpected(CellError::Num);
    return util::sig15(m * util::round_half_away(x / m, 0));
  }();
  return util::finish(r);
}

// sig * ceil(round15(x / sig)), rounded to 15 digits.
Value ceiling(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(double x, util::num(a, 0));
    FN_TRY(double sig, util::num(a, 1));
    if (x == 0 || sig == 0) return 0.0;
    if (x > 0 && sig < 0) return std::unexpected(CellError::Num);
    return util::sig15(sig * std::ceil(util::sig15(x / sig)));
  }();
  return util::finish(r);
}

// sig * floor(round15(x / sig)), rounded to 15 digits.
Value floor(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(double x, util::num(a, 0));
    FN_TRY(double sig, util::num(a, 1));
    if (sig == 0) {
      if (x == 0) return 0.0;
      return std::unexpected(CellError::Div0);
    }
    if (x == 0) return 0.0;
    if (x > 0 && sig < 0) return std::unexpected(CellError::Num);
    return util::sig15(sig * std::floor(util::sig15(x / sig)));
  }();
  return util::finish(r);
}

// Negative numbers with a non-zero mode round away from zero.
Value ceiling_math(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(double x, util::num(a, 0));
    FN_TRY(double sig, rounding_detail::significance_arg(a));
    FN_TRY(double mode, util::opt_num(a, 2, 0));
    bool away = x < 0 && mode != 0;
    return rounding_detail::to_multiple(x, sig, [away](double q) { return away ? std::floor(q) : std::ceil(q); });
  }();
  return util::finish(r);
}

// Negative numbers with a non-zero mode round toward zero.
Value floor_math(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(double x, util::num(a, 0));
    FN_TRY(double sig, rounding_detail::significance_arg(a));
    FN_TRY(double mode, util::opt_num(a, 2, 0));
    bool toward = x < 0 && mode != 0;
    return rounding_detail::to_multiple(x, sig, [toward](double q) { return toward ? std::ceil(q) : std::floor(q); });
  }();
  return util::finish(r);
}

// CEILING.PRECISE and ISO.CEILING.
Value ceiling_precise_fn(Args a, Ctx&) { return util::finish(ceiling_precise(a, a.size())); }

Value floor_precise(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(double x, util::num(a, 0));
    FN_TRY(double sig, rounding_detail::significance_arg(a));
    return rounding_detail::to_multiple(x, sig, [](double q) { return std::floor(q); });
  }();
  return util::finish(r);
}

Value int_(Args a, Ctx&) {
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  return util::finish(std::floor(*x));
}

// ceil(round15(|x|)), made even, with the sign of x.
Value even(Args a, Ctx&) {
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  if (*x == 0) return Value(0.0);
  double e = std::ceil(util::sig15(std::fabs(*x)));
  if (std::fmod(e, 2) != 0) e += 1;
  return util::finish(*x < 0 ? -e : e);
}

// ceil(round15(|x|)), made odd, with the sign of x; 0 gives 1.
Value odd(Args a, Ctx&) {
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  if (*x == 0) return Value(1.0);
  double e = std::ceil(util::sig15(std::fabs(*x)));
  if (std::fmod(e, 2) == 0) e += 1;
  return util::finish(*x < 0 ? -e : e);
}

// r = x - d * floor(x / d), with the sign of the divisor.
Value mod(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(double x, util::num(a, 0));
    FN_TRY(double d, util::num(a, 1));
    if (d == 0) return std::unexpected(CellError::Div0);
    volatile double prod = d * std::floor(x / d);  // no fused multiply-add
    double rem = x - prod;
    if (rem != 0 && ((rem < 0) != (d < 0))) return rem + d;
    if (std::fabs(rem) >= std::fabs(d)) return 0.0;
    return util::sig15(rem);
  }();
  return util::finish(r);
}

// trunc(round15(numerator / denominator))
Value quotient(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(double x, util::num(a, 0));
    FN_TRY(double d, util::num(a, 1));
    if (d == 0) return std::unexpected(CellError::Div0);
    return std::trunc(util::sig15(x / d));
  }();
  return util::finish(r);
}

}  // namespace impl
}  // namespace functions::math
