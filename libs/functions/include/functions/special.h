#pragma once
// Numerical kernel under the distribution, test and engineering functions: gamma and
// beta functions, regularised incomplete gamma and beta functions, the standard normal
// distribution and its inverse, a bracketing/bisection inverter, and one for positive
// roots of any magnitude that the quantile functions use.
//
// Every routine is a pure function of doubles. A domain error gives NaN, an overflow an
// infinity; callers turn non-finite results into #NUM!. The names `gamma`, `erf` and
// `erfc` collide with the C library's, so always call them qualified
// (`functions::special::gamma`), never through an unqualified name.
#include <algorithm>
#include <cmath>

namespace functions::special {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kSqrtPi = 1.7724538509055159;
inline constexpr double kSqrt2Pi = 2.5066282746310002;
inline constexpr double kSqrt2 = 1.4142135623730951;
inline constexpr double kLnSqrt2Pi = 0.9189385332046727;
// Floor of the modified Lentz continued fractions and its reciprocal.
inline constexpr double kTiny = 1e-300;
inline constexpr double kBig = 1.0 / 1e-300;

// ln |Gamma(x)|; NaN for NaN, infinities, zero and the negative integers.
double ln_gamma(double x) noexcept;
// Gamma(x): exact products for integers up to 171, infinity above 171.7.
double gamma(double x) noexcept;
// ln_gamma(a) + ln_gamma(b) - ln_gamma(a + b).
double ln_beta(double a, double b) noexcept;
// Regularised lower and upper incomplete gamma functions P(a, x) and Q(a, x).
double reg_gamma_p(double a, double x) noexcept;
double reg_gamma_q(double a, double x) noexcept;
// Regularised incomplete beta function I_x(a, b); the four-argument form takes
// y = 1 - x as well, for callers that know it more exactly than 1 - x gives it.
double reg_inc_beta(double x, double a, double b) noexcept;
double reg_inc_beta(double x, double y, double a, double b) noexcept;
// P(a, x / scale) and the density of x at x / scale > 0, through Stirling's form where a
// is large; the distance of x / scale from a comes from x and scale themselves, since for a
// huge a the quotient's rounding alone can move the result from 0 to 1.
double reg_gamma_p_scaled(double x, double a, double scale) noexcept;
double gamma_density_scaled(double x, double a, double scale) noexcept;
// Beta density x^(a-1) y^(b-1) / B(a, b) for 0 < x < 1, with y = 1 - x given as well,
// through Stirling's form where a or b is large.
double beta_density(double x, double y, double a, double b) noexcept;
double ln_beta_density(double x, double y, double a, double b) noexcept;
// exp(ln_value) * mul / (div1 * div2) for positive factors, also where exp(ln_value), a
// factor or their product alone leaves the normal doubles while the result does not: the
// factors' powers of two are applied last. Where nothing leaves them it is the plain product.
double exp_scaled(double ln_value, double mul, double div1, double div2 = 1) noexcept;
// ln Gamma(a + d) - ln Gamma(a), without cancellation for large a.
double ln_gamma_diff(double a, double d) noexcept;
// Stirling's error of a factorial, ln(n!) - ((n + 1/2) ln n - n + ln sqrt(2 pi)), for n > 0.
double stirlerr(double n) noexcept;
// Deviance x ln(x / m) + m - x of a count x >= 0 from a mean m > 0, with d = x - m passed as
// exactly as the caller knows it: the discrete densities keep their digits only when no
// term of ln x! or ln m cancels against another.
double bd0(double x, double m, double d) noexcept;
// Continued fraction of the incomplete beta function; NaN when it does not converge.
double beta_cf(double a, double b, double x) noexcept;
// Error function and its complement (Maclaurin series near 0, incomplete gamma beyond).
// Sixteen-point Gauss-Legendre nodes and weights on [-1, 1].
struct GaussRule {
  double x[16];
  double w[16];
};
const GaussRule& gauss_rule16() noexcept;

double erf(double w) noexcept;
double erfc(double w) noexcept;
// erf(hi) - erf(lo) with the digits of the difference kept, however near the limits stand
// to each other or far out in a tail.
double erf_diff(double lo, double hi) noexcept;
// Standard normal distribution function and its inverse.
double norm_cdf(double x) noexcept;
double norm_inv(double p) noexcept;

// x in [lo, limit] with f(x) = p for a monotone f (either direction), or NaN when no
// sign change is found. hi is doubled (up to limit, at most 200 times) until f(x) - p
// changes sign between lo and hi, then the bracket is bisected (at most 300 steps).
template <class F>
double invert(F&& f, double p, double lo, double hi, double limit) {
  double flo = f(lo) - p;
  double fhi = f(hi) - p;
  if (hi < limit && flo * fhi > 0) {
    for (int i = 0; i < 200; ++i) {
      lo = hi;
      hi = std::min(2 * hi, limit);
      fhi = f(hi) - p;
      if (hi >= limit || flo * fhi <= 0) break;
    }
  }
  flo = f(lo) - p;
  if (flo == 0) return lo;
  if (fhi == 0) return hi;
  if (std::isnan(flo) || std::isnan(fhi) || flo * fhi > 0) return std::nan("");
  for (int i = 0; i < 300; ++i) {
    double mid = (hi + lo) * 0.5;
    if (mid <= lo || mid >= hi) return mid;
    double fm = f(mid) - p;
    if (fm == 0) return mid;
    bool same_side = (fm < 0 && flo < 0) || (fm >= 0 && flo >= 0);
    if (same_side) {
      lo = mid;
    } else {
      hi = mid;
    }
    if (std::fabs(hi - lo) <= std::max(std::fabs(mid), 1e-300) * 1e-15) break;
  }
  return (hi + lo) * 0.5;
}

// x in (0, limit] where a monotone f (increasing or not) crosses p, for roots of any
// magnitude. The bracket grows or shrinks from start by ever larger powers of two, is
// narrowed on a logarithmic scale while its ends lie more than a factor 4 apart, and then
// halved down to neighbouring doubles, so the root is as good as f itself. 0 when f is
// already past p at the smallest double; NaN when f does not reach p up to limit, or
// gives NaN on the way.
template <class F>
double invert_positive(F&& f, double p, double start, double limit, bool increasing) {
  const double nan = std::nan("");
  bool broken = false;
  // Whether the root lies above x.
  auto short_of = [&](double x) {
    const double d = f(x) - p;
    if (std::isnan(d)) broken = true;
    return increasing ? d < 0 : d > 0;
  };
  constexpr double kSmallest = 4.9406564584124654e-324;
  double lo = 0, hi = std::min(std::max(start, kSmallest), limit);
  if (short_of(hi)) {
    double step = 16;
    for (;;) {
      if (broken || hi >= limit) return nan;
      lo = hi;
      hi = hi < limit / step ? hi * step : limit;
      step = step < 1e150 ? step * step : step;
      if (!short_of(hi)) break;
    }
  } else {
    double step = 16;
    for (;;) {
      if (broken) return nan;
      if (hi <= kSmallest) return 0.0;
      lo = hi / step > kSmallest ? hi / step : kSmallest;
      step = step < 1e150 ? step * step : step;
      if (short_of(lo)) break;
      hi = lo;
    }
  }
  if (broken) return nan;
  for (int i = 0; i < 400; ++i) {
    const double mid = hi > 4 * lo ? std::sqrt(lo) * std::sqrt(hi) : lo + (hi - lo) / 2;
    if (!(mid > lo && mid < hi)) break;
    if (short_of(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
    if (broken) return nan;
  }
  return std::fabs(f(lo) - p) < std::fabs(f(hi) - p) ? lo : hi;
}

}  // namespace functions::special
