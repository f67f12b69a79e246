// Bessel functions of integer order: J by Bessel's integral (asymptotic for huge
// arguments), Y by Miller's recurrence and Neumann series, I by its power series,
// K by its integral representation.
#include <cmath>
#include <numbers>
#include <vector>

#include "engineering_kernels.h"
#include "functions/special.h"

namespace functions::engineering {

namespace {
namespace bessel_detail {

using util::Res;

struct XN {
  double x;
  int n;
};
// x, then the order truncated to 0..100,000.
Res<XN> x_and_order(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double order, util::num(a, 1));
  const double n = std::trunc(order);
  // Written as a negated range so that NaN is refused too, and tested before the cast, since
  // converting an out-of-range double to int is undefined. An order of 2.9 becomes 2, and -0.5
  // truncates to zero and passes.
  if (!(n >= 0 && n <= 100'000)) return std::unexpected(CellError::Num);
  return XN{x, static_cast<int>(n)};
}

// With the phase chi = z - (nu/2 + 1/4) pi, callers form J = amp (p cos chi - q sin chi) and Y =
// amp (p sin chi + q cos chi).
struct Hankel {
  double p = 0, q = 0, amp = 0;
};
// Hankel's asymptotic P and Q of order nu at z > 0, cut where the terms start to grow.
Hankel asymptotic(double nu, double z) {
  const double mu = 4 * nu * nu;
  Hankel h;
  double t = 1, prev = 1;
  for (int k = 0; k < 199; ++k) {
    if (k > 0) {
      const double odd = 2.0 * k - 1;
      // Each term comes from the one before. For nu = 0 and z = 100 the first is -1/800 =
      // -0.00125, which goes to q, and the second is -0.00125 * -9/1600, about 7.0e-6, which is
      // taken from p.
      t = prev * (mu - odd * odd) / (8 * z * k);
      // The series diverges in the end, so the break comes before the grown term is added.
      if (std::fabs(t) > std::fabs(prev)) break;
    }
    switch (k % 4) {
      case 0: h.p += t; break;
      case 1: h.q += t; break;
      case 2: h.p -= t; break;
      case 3: h.q -= t; break;
    }
    if (std::fabs(t) < 1e-17) break;
    prev = t;
  }
  h.amp = std::sqrt(2 / (std::numbers::pi * z));
  return h;
}

// J_n(x) for n above |x|, where the value falls away from the O(1) terms of the
// integral: Miller's backward recurrence from well above n, normalised by
// J0 + 2(J2 + J4 + ...) = 1, keeps its relative accuracy however small J_n gets.
double besselj_miller(int n, double x) {
  const double ax = std::fabs(x);
  // Even starting order far enough above n for the arbitrary seed to fade on the way down: n = 10
  // and x = 2 give 10 + 2 + 26 + 30 = 68.
  auto m = static_cast<long>(n + std::ceil(ax) + std::floor(std::sqrt(60.0 * (n + ax))) + 30);
  if (m % 2 == 1) ++m;
  double next = 0, cur = 1e-300, jn = 0, sum = 0;
  for (long k = m; k >= 1; --k) {
    // On entry cur and next stand for orders k and k + 1, up to one common unknown factor. The
    // caller has handled x = 0, so the division by ax is defined.
    const double prev = (2.0 * static_cast<double>(k) / ax) * cur - next;  // J_{k-1}
    next = cur;
    cur = prev;
    if (k - 1 == n) jn = cur;
    if ((k - 1) % 2 == 0 && k - 1 > 0) sum += 2 * cur;
    // Only the ratio jn / sum matters, so all four running values must be scaled together.
    if (std::fabs(cur) > 1e250) {
      cur *= 1e-250;
      next *= 1e-250;
      jn *= 1e-250;
      sum *= 1e-250;
    }
  }
  // Order 0 enters the normalising sum once, not doubled, which is why the loop leaves it out.
  sum += cur;  // J0
  const double j = jn / sum;
  // The recurrence ran on |x|; odd orders are odd functions of x.
  return x < 0 && n % 2 == 1 ? -j : j;
}

Res<double> besselj(Args a) {
  FN_TRY(XN v, x_and_order(a));
  if (v.x == 0) return v.n == 0 ? 1.0 : 0.0;
  if (v.n > std::fabs(v.x)) return besselj_miller(v.n, v.x);
  const double n = v.n;
  // The number of points grows with the highest frequency in the integrand: x = 10 and n = 3 need
  // 90. Beyond 4,000,000 points the asymptotic form takes over.
  const double steps = std::ceil(2 * (std::fabs(v.x) + n) + 64);
  if (steps <= 4'000'000) {
    // Trapezoidal rule on a periodic integrand converges geometrically.
    const auto count = static_cast<long>(steps);
    double sum = 0;
    for (long i = 0; i < count; ++i) {
      const double theta = 2 * std::numbers::pi * static_cast<double>(i) / steps;
      // The average over a full period is J_n(x) for either sign of x, so this branch needs no
      // parity correction.
      sum += std::cos(n * theta - v.x * std::sin(theta));
    }
    return sum / steps;
  }
  const double z = std::fabs(v.x);
  const Hankel h = asymptotic(n, z);
  const double chi = z - (n / 2 + 0.25) * std::numbers::pi;
  const double j = h.amp * (std::cos(chi) * h.p - std::sin(chi) * h.q);
  const double y = h.amp * (std::sin(chi) * h.p + std::cos(chi) * h.q);
  // An infinite or NaN x also ends up here, because its step count fails the limit test; its phase
  // has no finite cosine and the result is #NUM!.
  if (!std::isfinite(j) || !std::isfinite(y)) return std::unexpected(CellError::Num);
  return v.x < 0 && v.n % 2 == 1 ? -j : j;
}

// 2/pi and 4/pi, the factors of the Neumann series for Y0 and Y1.
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kFourOverPi = 1.2732395447351628;

Res<double> bessely(Args a) {
  FN_TRY(XN v, x_and_order(a));
  const double x = v.x;
  if (x <= 0) return std::unexpected(CellError::Num);
  double y0, y1;
  if (x > 25) {
    const Hankel h0 = asymptotic(0, x), h1 = asymptotic(1, x);
    // The Hankel phases for orders 0 and 1: x - pi/4 and x - 3 pi/4.
    const double c0 = x + -0.7853981633974483, c1 = x + -2.356194490192345;
    y0 = h0.amp * (std::sin(c0) * h0.p + std::cos(c0) * h0.q);
    y1 = h1.amp * (std::sin(c1) * h1.p + std::cos(c1) * h1.q);
    const double j0 = h0.amp * (std::cos(c0) * h0.p - std::sin(c0) * h0.q);
    const double j1 = h1.amp * (std::cos(c1) * h1.p - std::sin(c1) * h1.q);
    if (!std::isfinite(j0) || !std::isfinite(j1) || !std::isfinite(y0) || !std::isfinite(y1))
      return std::unexpected(CellError::Num);
  } else {
    // Miller's backward recurrence, normalised by J0 + 2(J2 + J4 + ...) = 1.
    auto m = static_cast<std::size_t>(std::ceil(x) + std::floor(std::sqrt(40 * std::max(x, 1.0))) + 30);
    // An even m lets the series below pair the orders up to j[m + 1], the last element, which
    // stays 0. For x = 2, m is 2 + 8 + 30 = 40 and the vector has 42 elements.
    if (m % 2 == 1) ++m;
    std::vector<double> j(m + 2, 0.0);
    j[m] = 1e-30;
    for (std::size_t k = m; k >= 1; --k) {
      double next = (2.0 * static_cast<double>(k) / x) * j[k] - j[k + 1];
      if (std::fabs(next) > 1e250) {
        // Every order is used later, so the whole vector is rescaled, not just the two newest
        // values.
        for (double& e : j) e *= 1e-250;
        next *= 1e-250;
      }
      j[k - 1] = next;
    }
    double s = j[0];
    for (std::size_t k = 2; k <= m; k += 2) s += 2 * j[k];
    if (s != 0)
      for (double& e : j) e /= s;
    // ln(x/2) plus Euler's constant, the logarithmic part shared by Y0 and Y1.
    const double g = std::log(x / 2) + 0.5772156649015329;
    double s1 = 0, s2 = 0;
    for (std::size_t k = 1; k <= m / 2; ++k) {
      const double sign = k % 2 == 1 ? -1.0 : 1.0;
      s1 += sign * j[2 * k] / static_cast<double>(k);
      // Y1 is minus the derivative of Y0, and the derivative of J_2k is (J_{2k-1} - J_{2k+1}) / 2.
      // That half turns the factor 4/pi of s1 into 2/pi for s2.
      s2 += sign * (j[2 * k - 1] - j[2 * k + 1]) / static_cast<double>(k);
    }
    y0 = kTwoOverPi * g * j[0] - kFourOverPi * s1;
    y1 = kTwoOverPi * s2 - kTwoOverPi * (j[0] / x - g * j[1]);
    if (!std::isfinite(y0) || !std::isfinite(y1)) return std::unexpected(CellError::Num);
  }
  if (v.n == 0) return y0;
  if (v.n == 1) return y1;
  double prev = y0, cur = y1;
  for (int k = 1; k < v.n; ++k) {
    const double next = (2.0 * k / x) * cur - prev;
    // For small x and a high order the values soon overflow; stopping here gives #NUM! instead of
    // carrying infinities on.
    if (!std::isfinite(next)) return std::unexpected(CellError::Num);
    prev = cur;
    cur = next;
  }
  return cur;
}

// I_n(x) = (x/2)^n / n! sum (x^2/4)^k / (k! (n+1)_k)
Res<double> besseli(Args a) {
  FN_TRY(XN v, x_and_order(a));
  if (v.x == 0) return v.n == 0 ? 1.0 : 0.0;
  const double q = v.x * v.x / 4;
  double sum = 1, t = 1;
  for (int k = 1; k <= 1'000'000; ++k) {
    // Ratio of neighbouring terms. For x = 2 and n = 0 the terms run 1, 1, 1/4, 1/36. They are all
    // positive, so nothing cancels and the relative cut-off below is meaningful.
    t *= q / (static_cast<double>(k) * (static_cast<double>(k) + v.n));
    sum += t;
    if (!std::isfinite(sum)) return std::unexpected(CellError::Num);
    if (t < 1e-17 * sum) break;
  }
  // Power, factorial and sum are joined as logarithms because each can leave the range of doubles
  // while the result does not; 200! alone would overflow.
  const double r = std::exp(v.n * std::log(std::fabs(v.x) / 2) - special::ln_gamma(v.n + 1.0) + std::log(sum));
  return v.x < 0 && v.n % 2 == 1 ? -r : r;
}

// K_nu(x) = integral from 0 to infinity of exp(-x cosh t) cosh(nu t) dt, step 0.02.
double bessel_k_integral(double nu, double x) {
  constexpr double h = 0.02;
  // The trapezoidal rule gives the end point t = 0 half weight; both hyperbolic cosines are 1
  // there, leaving exp(-x).
  double sum = 0.5 * std::exp(-x);
  for (int i = 1; i < 40'000; ++i) {
    const double t = i * h;
    const double u = std::fabs(nu * t);
    // ln cosh(u) without forming cosh(u), so that growth and decay meet in a single exponent.
    const double ln_cosh = u + std::log(1 + std::exp(-2 * u)) - std::numbers::ln2;
    const double ch = std::cosh(t);
    const double term = std::exp(ln_cosh - x * ch);
    sum += term;
    // The second condition keeps the sum going until the exponential decay has set in. When
    // exp(-x) underflows to 0 the strict comparison fails, so the loop runs to its bound and
    // returns 0.
    if (term < 1e-18 * sum && x * ch > 50) break;
  }
  return h * sum;
}

Res<double> besselk(Args a) {
  FN_TRY(XN v, x_and_order(a));
  const double x = v.x;
  if (x <= 0) return std::unexpected(CellError::Num);
  const double k0 = bessel_k_integral(0, x);
  if (v.n == 0) return k0;
  const double k1 = bessel_k_integral(1, x);
  if (v.n == 1) return k1;
  if (!std::isfinite(k0) || !std::isfinite(k1)) return std::unexpected(CellError::Num);
  double prev = k0, cur = k1;
  for (int k = 1; k < v.n; ++k) {
    // Both terms are positive, so climbing in the order loses no digits to cancellation.
    const double next = prev + (2.0 * k / x) * cur;
    if (!std::isfinite(next)) return std::unexpected(CellError::Num);
    prev = cur;
    cur = next;
  }
  return cur;
}

}  // namespace bessel_detail
}  // namespace

namespace kernels {
// finish also turns a non-finite number into #NUM!, which covers the paths that return without a
// check of their own, such as orders 0 and 1 of K.
Value besselj(Args args, Ctx&) { return util::finish(bessel_detail::besselj(args)); }
Value bessely(Args args, Ctx&) { return util::finish(bessel_detail::bessely(args)); }
Value besseli(Args args, Ctx&) { return util::finish(bessel_detail::besseli(args)); }
Value besselk(Args args, Ctx&) { return util::finish(bessel_detail::besselk(args)); }
}  // namespace kernels

}  // namespace functions::engineering
