// Counting arrangements and whole-number functions.
#include <math.h>

#include <cmath>

#include "functions/math.h"
#include "functions/util.h"
#include "math_kernels.h"

namespace functions::math {

namespace {
namespace combin_detail {

using util::Res;

// ln(gamma(x)) for x >= 1, thread-safe. Very large binomial coefficients need it.
double ln_gamma(double x) {
  // The sign goes into a local instead of the global that plain lgamma writes. It is dropped
  // because gamma is positive for x >= 1.
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

// Euclid's remainder loop. gcd(0, v) is v, so a fold over many values can start from 0. For (12,
// 18) the pairs run (18, 12), (12, 6), (6, 0), which gives 6.
std::uint64_t gcd(std::uint64_t a, std::uint64_t b) {
  while (b != 0) {
    std::uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Both arguments read first, then truncated.
Res<std::pair<double, double>> two(Args a) {
  FN_TRY(double n, util::num(a, 0));
  FN_TRY(double k, util::num(a, 1));
  return std::pair{std::trunc(n), std::trunc(k)};
}

}  // namespace combin_detail
}  // namespace

// Product form g = g * (n - e + i) / i up to e = min(k, n - k); beyond 10,000,000
// steps, exp of log-gamma differences.
util::Res<double> binomial(double n, double k) {
  // C(n, k) equals C(n, n - k), so the shorter product is taken. For n = 10, k = 8, e is 2 and the
  // loop gives 9, then 9 * 10 / 2 = 45. Callers make sure that 0 <= k <= n.
  double e = std::fmin(k, n - k);
  if (e > 10'000'000) {
    // Subtracting logarithms keeps the intermediate values small where the factorials themselves
    // would overflow. An overflow can then arise just in exp, and it shows as infinity.
    double g = std::exp((combin_detail::ln_gamma(n + 1) - combin_detail::ln_gamma(e + 1)) -
                        combin_detail::ln_gamma(n - e + 1));
    if (!std::isfinite(g)) return std::unexpected(CellError::Num);
    return g;
  }
  double g = 1;
  for (double i = 1; i <= e; ++i) {
    // Multiplying before dividing matters: after step i, g is C(n - e + i, i), a whole number, so
    // the division is exact while the product is exactly representable.
    g = (g * (n - e + i)) / i;
    if (!std::isfinite(g)) return std::unexpected(CellError::Num);
  }
  // Clears fractions left by rounded divisions. Doubles from 2^52 (about 4.5e15) upwards have no
  // fractional part, so larger results need no rounding.
  if (g < 9e15) g = std::round(g);
  return g;
}

util::Res<std::vector<std::uint64_t>> integer_args(Args a, std::size_t) {
  FN_TRY(auto xs, util::numbers(a));
  std::vector<std::uint64_t> out;
  out.reserve(xs.size());
  for (double x : xs) {
    double t = std::trunc(x);
    if (!(t >= 0 && t < util::kTwo53)) return std::unexpected(CellError::Num);
    out.push_back(static_cast<std::uint64_t>(t));
  }
  return out;
}

namespace impl {

using combin_detail::Res;

// 2 * 3 * ... * n
Value fact(Args a, Ctx&) {
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  double n = std::trunc(*x);
  // 170! is the largest factorial that fits a double. For 0 and 1 the loop does not run and the
  // result is 1.
  if (n < 0 || n > 170) return Value(CellError::Num);
  double p = 1;
  for (double i = 2; i <= n; ++i) p *= i;
  return util::finish(p);
}

// n * (n - 2) * (n - 4) * ... down to the last factor above 1
Value factdouble(Args a, Ctx&) {
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  double n = std::trunc(*x);
  // 300 is the largest n whose double factorial fits a double. -1 and 0 are accepted and give the
  // empty product 1, while 7 gives 7 * 5 * 3 = 105.
  if (n < -1 || n > 300) return Value(CellError::Num);
  double p = 1;
  for (double i = n; i > 1; i -= 2) p *= i;
  return util::finish(p);
}

Value combin(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(auto nk, combin_detail::two(a));
    auto [n, k] = nk;
    if (n < k || n < 0 || k < 0) return std::unexpected(CellError::Num);
    return binomial(n, k);
  }();
  return util::finish(r);
}

// binomial(n + k - 1, k)
Value combina(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(auto nk, combin_detail::two(a));
    auto [n, k] = nk;
    // With no kinds to choose from, a positive k is an error, but n = 0 with k = 0 counts as one
    // way. For n = 4, k = 3 the call below is binomial(6, 3) = 20.
    if (n < 0 || k < 0 || (n == 0 && k > 0)) return std::unexpected(CellError::Num);
    if (k == 0) return 1.0;
    return binomial(std::trunc(n + k - 1), k);
  }();
  return util::finish(r);
}

// n * (n - 1) * ... * (n - k + 1)
Value permut(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(auto nk, combin_detail::two(a));
    auto [n, k] = nk;
    if (k > n || n < 0 || k < 0) return std::unexpected(CellError::Num);
    double p = 1;
    for (double i = 0; i < k; ++i) {
      p *= n - i;
      // Since k <= n, each factor is at least 1 and the product cannot shrink back. Leaving at the
      // first overflow also cuts short a very long loop. For n = 5, k = 2 the result is 5 * 4 =
      // 20.
      if (!std::isfinite(p)) return std::unexpected(CellError::Num);
    }
    return p;
  }();
  return util::finish(r);
}

// n^k
Value permutationa(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(auto nk, combin_detail::two(a));
    auto [n, k] = nk;
    if (n < 0 || k < 0) return std::unexpected(CellError::Num);
    // pow(0, 0) is 1, so zero items from zero kinds count as one arrangement.
    return std::pow(n, k);
  }();
  return util::finish(r);
}

// (sum of m)! / product of m!, as a product of binomials of the running sums.
Value multinomial(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(auto xs, util::numbers(a));
    double f = 1, s = 0;
    for (double x : xs) {
      double m = std::trunc(x);
      s += m;
      double t = std::trunc(s);
      if (m < 0 || t < 0) return std::unexpected(CellError::Num);
      // Each step places m new items among the t seen so far. For 2, 3, 4 the factors are C(2, 2)
      // = 1, C(5, 3) = 10 and C(9, 4) = 126, giving 1260. The running sum includes m, so m <= t
      // holds for binomial.
      FN_TRY(double b, binomial(t, m));
      f *= b;
      if (!std::isfinite(f)) return std::unexpected(CellError::Num);
    }
    return f;
  }();
  return util::finish(r);
}

Value gcd(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(auto xs, integer_args(a, a.size()));
    std::uint64_t g = 0;
    for (auto v : xs) g = combin_detail::gcd(g, v);
    return static_cast<double>(g);
  }();
  return util::finish(r);
}

// x = (x / gcd(x, v)) * v; 2^53 or more is #NUM!.
Value lcm(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(auto xs, integer_args(a, a.size()));
    double x = 1;
    for (auto v : xs) {
      // A zero ends the fold with 0, but integer_args has already checked the later arguments. If
      // the multiple reaches the limit before the zero is met, the error wins.
      if (v == 0) return 0.0;
      auto g = combin_detail::gcd(static_cast<std::uint64_t>(x), v);
      // Dividing first keeps the intermediate small: for 4 and 6, 4 / 2 * 6 = 12. The limit test
      // after it keeps x exact and valid for the next cast to an integer.
      x = (x / static_cast<double>(g)) * static_cast<double>(v);
      if (x >= util::kTwo53) return std::unexpected(CellError::Num);
    }
    return x;
  }();
  return util::finish(r);
}

}  // namespace impl
}  // namespace functions::math
