#include "functions/distributions.h"
#include "functions/stat.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "functions/special.h"
#include "functions/util.h"

namespace functions::dist {

namespace {
namespace dist_detail {

using core::value::Kind;
using util::Res;
namespace sp = functions::special;

Res<double> fail(CellError e) { return std::unexpected(e); }
Res<double> num_err() { return std::unexpected(CellError::Num); }

// Standard normal density.
double phi(double z) { return std::exp(z * (z * -0.5)) / sp::kSqrt2Pi; }

// A whole count read as a number and truncated (it stays a double).
Res<double> count(Args a, std::size_t i) {
  FN_TRY(double x, util::num(a, i));
  return std::trunc(x);
}

// An optional argument counts when supplied and not an empty value written directly.
bool present(Args a, std::size_t i) { return !util::omitted(a, i); }

using stat::arg_pairs;
using stat::Pairs;
using stat::var_s;

// ---- continuous distributions --------------------------------------------------

// Phi(z) for the cumulative form, phi(z) / sd for the density.
Res<double> norm_dist(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double mean, util::num(a, 1));
  FN_TRY(double sd, util::num(a, 2));
  FN_TRY(bool cumulative, util::boolean(a, 3));
  if (sd <= 0) return num_err();
  double z = (x - mean) / sd;
  if (cumulative) return sp::norm_cdf(z);
  return sp::exp_scaled(z * (z * -0.5) - sp::kLnSqrt2Pi, 1, sd);
}

// mean + sd * norm_inv(p).
Res<double> norm_inv_fn(Args a) {
  FN_TRY(double p, util::num(a, 0));
  FN_TRY(double mean, util::num(a, 1));
  FN_TRY(double sd, util::num(a, 2));
  if (!(p > 0 && p < 1)) return num_err();
  if (sd <= 0) return num_err();
  return mean + sd * sp::norm_inv(p);
}

// Cumulative unless a second argument says otherwise.
Res<double> norm_s_dist(Args a) {
  FN_TRY(double z, util::num(a, 0));
  bool cumulative = true;
  if (a.size() > 1) {
    FN_TRY(bool c, util::boolean(a, 1));
    cumulative = c;
  }
  if (cumulative) return sp::erfc(z / -sp::kSqrt2) * 0.5;
  return phi(z);
}

Res<double> norm_s_inv(Args a) {
  FN_TRY(double p, util::num(a, 0));
  if (!(p > 0 && p < 1)) return num_err();
  return sp::norm_inv(p);
}

// 1 - e^(-lambda x) through expm1, or the density lambda e^(-lambda x).
Res<double> expon_dist(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double lambda, util::num(a, 1));
  FN_TRY(bool cumulative, util::boolean(a, 2));
  if (x < 0 || lambda <= 0) return num_err();
  if (cumulative) return -std::expm1(-(lambda * x));
  return sp::exp_scaled(-(lambda * x), lambda, 1);
}

Res<double> gamma_fn(Args a) {
  FN_TRY(double x, util::num(a, 0));
  return sp::gamma(x);
}

// P(a, x / scale), also where x / scale is subnormal and keeps too few digits: there P is
// its leading term (x / scale)^a / Gamma(a + 1), through logarithms of x and scale.
double gamma_cdf_scaled(double x, double a, double scale) {
  const double y = x / scale;
  if (y >= 1e-290 || x == 0) return sp::reg_gamma_p_scaled(x, a, scale);
  return std::exp(a * (std::log(x) - std::log(scale)) - sp::ln_gamma(a + 1));
}

// The density of P(a, x / scale) at x > 0: through the standard density where x / scale
// is a normal double, else from the logarithms of x and scale.
double scaled_gamma_density(double x, double a, double scale) {
  const double y = x / scale;
  if (y >= DBL_MIN && std::isfinite(y)) return sp::gamma_density_scaled(x, a, scale);
  return std::exp((a - 1) * std::log(x) - y - a * std::log(scale) - sp::ln_gamma(a));
}

// P(alpha, x / beta), or the gamma density.
Res<double> gamma_dist(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double alpha, util::num(a, 1));
  FN_TRY(double beta, util::num(a, 2));
  FN_TRY(bool cumulative, util::boolean(a, 3));
  if (x < 0 || alpha <= 0 || beta <= 0) return num_err();
  if (cumulative) return gamma_cdf_scaled(x, alpha, beta);
  if (x == 0) {
    if (alpha < 1) return num_err();
    return alpha == 1 ? 1 / beta : 0.0;
  }
  return scaled_gamma_density(x, alpha, beta);
}

Res<double> gamma_inv(Args a) {
  FN_TRY(double p, util::num(a, 0));
  FN_TRY(double alpha, util::num(a, 1));
  FN_TRY(double beta, util::num(a, 2));
  if (p < 0 || p >= 1 || alpha <= 0 || beta <= 0) return num_err();
  if (p == 0) return 0.0;
  return quantile::gamma(p, alpha, beta);
}

Res<double> gammaln(Args a) {
  FN_TRY(double x, util::num(a, 0));
  if (x <= 0) return num_err();
  return sp::ln_gamma(x);
}

// Optional bounds A and B of the beta family at positions ia and ia + 1.
struct Bounds {
  double lo = 0;
  double hi = 1;
};
Res<Bounds> beta_bounds(Args a, std::size_t ia) {
  Bounds b;
  if (a.size() <= ia) return b;
  if (present(a, ia)) {
    FN_TRY(double lo, util::num(a, ia));
    b.lo = lo;
  }
  if (a.size() > ia + 1 && present(a, ia + 1)) {
    FN_TRY(double hi, util::num(a, ia + 1));
    b.hi = hi;
  }
  if (b.lo >= b.hi) return std::unexpected(CellError::Num);
  return b;
}

// Beta density on the scaled position z, divided by the interval's width.
Res<double> beta_density(double z, double alpha, double beta, double width) {
  double ln_b = sp::ln_beta(alpha, beta);
  if (z == 0) {
    if (alpha < 1) return num_err();
    return alpha == 1 ? sp::exp_scaled(-ln_b, 1, width) : 0.0;
  }
  if (z == 1) {
    if (beta < 1) return num_err();
    return beta == 1 ? sp::exp_scaled(-ln_b, 1, width) : 0.0;
  }
  return sp::exp_scaled(sp::ln_beta_density(z, 1 - z, alpha, beta), 1, width);
}

Res<double> beta_dist(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double alpha, util::num(a, 1));
  FN_TRY(double beta, util::num(a, 2));
  FN_TRY(bool cumulative, util::boolean(a, 3));
  FN_TRY(Bounds bd, beta_bounds(a, 4));
  if (x > bd.hi || alpha <= 0 || beta <= 0 || x < bd.lo) return num_err();
  double z = (x - bd.lo) / (bd.hi - bd.lo);
  if (cumulative) return sp::reg_inc_beta(z, alpha, beta);
  return beta_density(z, alpha, beta, bd.hi - bd.lo);
}

Res<double> betadist(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double alpha, util::num(a, 1));
  FN_TRY(double beta, util::num(a, 2));
  FN_TRY(Bounds bd, beta_bounds(a, 3));
  if (x > bd.hi || alpha <= 0 || beta <= 0 || x < bd.lo) return num_err();
  return sp::reg_inc_beta((x - bd.lo) / (bd.hi - bd.lo), alpha, beta);
}

// A + (B - A) * z with I_z(alpha, beta) = p.
Res<double> beta_inv(Args a) {
  FN_TRY(double p, util::num(a, 0));
  FN_TRY(double alpha, util::num(a, 1));
  FN_TRY(double beta, util::num(a, 2));
  FN_TRY(Bounds bd, beta_bounds(a, 3));
  if (alpha <= 0 || beta <= 0 || p < 0 || p > 1) return num_err();
  double z = p == 0 ? 0.0 : p == 1 ? 1.0 : quantile::beta(p, alpha, beta);
  return bd.lo + (bd.hi - bd.lo) * z;
}

// Normal distribution of ln x; LOGNORMDIST (three arguments) is cumulative.
Res<double> lognorm_dist(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double mean, util::num(a, 1));
  FN_TRY(double sd, util::num(a, 2));
  bool cumulative = true;
  if (a.size() >= 4) {
    FN_TRY(bool c, util::boolean(a, 3));
    cumulative = c;
  }
  if (x <= 0 || sd <= 0) return num_err();
  double z = (std::log(x) - mean) / sd;
  if (cumulative) return sp::erfc(z / -sp::kSqrt2) * 0.5;
  return sp::exp_scaled(z * (z * -0.5) - sp::kLnSqrt2Pi, 1, x, sd);
}

Res<double> lognorm_inv(Args a) {
  FN_TRY(double p, util::num(a, 0));
  FN_TRY(double mean, util::num(a, 1));
  FN_TRY(double sd, util::num(a, 2));
  if (!(p > 0 && p < 1) || sd <= 0) return num_err();
  return std::exp(mean + sd * sp::norm_inv(p));
}

// h = (x / beta)^alpha; 1 - e^-h, or the density (alpha / beta) (x / beta)^(alpha - 1) e^-h.
// Every power is of x / beta, never of x or beta alone, which leave the doubles long before
// the density does; where a factor still would, the density is taken through its logarithm.
Res<double> weibull_dist(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double alpha, util::num(a, 1));
  FN_TRY(double beta, util::num(a, 2));
  FN_TRY(bool cumulative, util::boolean(a, 3));
  if (x < 0 || alpha <= 0 || beta <= 0) return num_err();
  if (x == 0) return cumulative ? 0.0 : std::pow(0.0, alpha - 1) * (alpha / beta);
  const double r = x / beta;
  const bool r_normal = std::isfinite(r) && r >= DBL_MIN;
  // x / beta = r (1 + delta): the quotient's rounding, which a large alpha would magnify.
  const double delta = r_normal ? std::fma(-r, beta, x) / x : 0.0;
  const double ln_r = r_normal ? std::log(r) + delta : std::log(x) - std::log(beta);
  const double h = r_normal ? std::pow(r, alpha) * std::exp(alpha * delta) : std::exp(alpha * ln_r);
  if (cumulative) return -std::expm1(-h);
  if (r_normal) {
    const double scale = alpha / beta;
    const double power = std::pow(r, alpha - 1) * std::exp((alpha - 1) * delta);
    const double tail = std::exp(-h);
    const double density = scale * power * tail;
    const auto normal = [](double v) { return std::isfinite(v) && v >= DBL_MIN; };
    if (normal(scale) && normal(power) && normal(tail) && normal(density)) return density;
  }
  return std::exp((std::log(alpha) - std::log(beta)) + (alpha - 1) * ln_r - h);
}

Res<double> fisher(Args a) {
  FN_TRY(double x, util::num(a, 0));
  if (std::fabs(x) >= 1) return num_err();
  return 0.5 * std::log((1 + x) / (1 - x));
}

Res<double> fisherinv(Args a) {
  FN_TRY(double y, util::num(a, 0));
  return std::tanh(y);
}

Res<double> phi_fn(Args a) {
  FN_TRY(double x, util::num(a, 0));
  return phi(x);
}

// Phi(z) - 0.5 as erf(z / sqrt 2) / 2.
Res<double> gauss(Args a) {
  FN_TRY(double z, util::num(a, 0));
  return sp::erf(z / sp::kSqrt2) * 0.5;
}

// ---- Student's t, chi-squared and F ------------------------------------------------

// Left-tailed t distribution function.
double t_cdf(double x, double v) {
  double tail = t_tail(x, v);
  return x < 0 ? tail : 1 - tail;
}

// x and truncated degrees of freedom v >= 1.
struct XV {
  double x;
  double v;
};
Res<XV> read_t(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double v, count(a, 1));
  if (v < 1) return std::unexpected(CellError::Num);
  return XV{x, v};
}

Res<double> t_dist(Args a) {
  FN_TRY(XV t, read_t(a));
  FN_TRY(bool cumulative, util::boolean(a, 2));
  double x = t.x;
  double v = t.v;
  if (cumulative) return t_cdf(x, v);
  // ln(v pi) as a sum: v pi overflows for the largest v.
  return std::exp(sp::ln_gamma_diff(v / 2, 0.5) - 0.5 * (std::log(v) + std::log(sp::kPi)) -
                  ((v + 1) / 2) * t_log1p_sq(x, v));
}

Res<double> t_dist_2t(Args a) {
  FN_TRY(XV t, read_t(a));
  if (t.x < 0) return num_err();
  return 2 * t_tail(t.x, t.v);
}

// 1 - cdf, with the upper tail taken directly for x >= 0 so that a small tail keeps its digits.
Res<double> t_dist_rt(Args a) {
  FN_TRY(XV t, read_t(a));
  const double tail = t_tail(t.x, t.v);
  return t.x < 0 ? 1 - tail : tail;
}

Res<double> tdist(Args a) {
  FN_TRY(XV t, read_t(a));
  FN_TRY(double tails, count(a, 2));
  if (t.x < 0) return num_err();
  if (tails != 1 && tails != 2) return num_err();
  return tails * t_tail(t.x, t.v);
}

Res<double> t_inv(Args a) {
  FN_TRY(XV t, read_t(a));
  double p = t.x;
  if (!(p > 0 && p < 1)) return num_err();
  if (p < 0.5) return -t_inv_upper(p, t.v);
  return t_inv_upper(1 - p, t.v);
}

Res<double> t_inv_2t(Args a) {
  FN_TRY(XV t, read_t(a));
  double p = t.x;
  if (!(p > 0 && p <= 1)) return num_err();
  return t_inv_upper(p / 2, t.v);
}

// x and truncated degrees of freedom k >= 1 (the upper bound is checked later).
Res<XV> read_chi(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double k, count(a, 1));
  if (k < 1) return std::unexpected(CellError::Num);
  return XV{x, k};
}

constexpr double kMaxChiDf = 1e10;

Res<double> chisq_dist(Args a) {
  FN_TRY(XV c, read_chi(a));
  FN_TRY(bool cumulative, util::boolean(a, 2));
  double x = c.x;
  double k = c.v;
  if (x < 0 || k > kMaxChiDf) return num_err();
  if (cumulative) return gamma_cdf_scaled(x, k / 2, 2);
  if (x == 0) {
    if (k == 2) return 0.5;
    if (k < 2) return num_err();
    return 0.0;
  }
  return scaled_gamma_density(x, k / 2, 2);
}

Res<double> chisq_dist_rt(Args a) {
  FN_TRY(XV c, read_chi(a));
  if (c.x < 0 || c.v > kMaxChiDf) return num_err();
  return sp::reg_gamma_q(c.v / 2, c.x / 2);
}

Res<double> chisq_inv(Args a) {
  FN_TRY(XV c, read_chi(a));
  double p = c.x;
  if (p < 0 || p >= 1 || c.v > kMaxChiDf) return num_err();
  if (p == 0) return 0.0;
  return quantile::chi(p, c.v);
}

Res<double> chisq_inv_rt(Args a) {
  FN_TRY(XV c, read_chi(a));
  double p = c.x;
  if (p <= 0 || p > 1 || c.v > kMaxChiDf) return num_err();
  if (p == 1) return 0.0;
  return quantile::chi_rt(p, c.v);
}

// x and truncated degrees of freedom d1, d2, each in [1, 1e10).
struct XF {
  double x;
  double d1;
  double d2;
};
Res<XF> read_f(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double d1, count(a, 1));
  FN_TRY(double d2, count(a, 2));
  if (d1 < 1 || d1 >= 1e10 || d2 < 1 || d2 >= 1e10) return std::unexpected(CellError::Num);
  return XF{x, d1, d2};
}

Res<double> f_dist(Args a) {
  FN_TRY(XF f, read_f(a));
  FN_TRY(bool cumulative, util::boolean(a, 3));
  double x = f.x;
  double d1 = f.d1;
  double d2 = f.d2;
  if (x < 0) return num_err();
  if (cumulative) return f_cdf(x, d1, d2);
  if (x == 0) {
    if (d1 < 2) return num_err();
    return d1 == 2 ? 1.0 : 0.0;
  }
  // The beta density of u = s / (s + d2) times du/dx = d1 / (s + d2) * (1 - u).
  const double s = x * d1, u = s / (s + d2), w = d2 / (s + d2);
  if (std::isfinite(s) && u >= DBL_MIN && w >= DBL_MIN)
    return sp::exp_scaled(sp::ln_beta_density(u, w, d1 / 2, d2 / 2), d1 * w, s + d2);
  // (ln B(d1/2, d2/2) through Gamma(d2/2 + d1/2) / Gamma(d2/2), which keeps its digits
  // for a large d2)
  const double ln_beta = sp::ln_gamma(d1 / 2) - sp::ln_gamma_diff(d2 / 2, d1 / 2);
  return std::exp((d1 / 2 - 1) * std::log(x) + (d1 / 2) * std::log(d1 / d2) -
                  ((d1 + d2) / 2) * std::log1p(x * d1 / d2) - ln_beta);
}

Res<double> f_dist_rt(Args a) {
  FN_TRY(XF f, read_f(a));
  if (f.x < 0) return num_err();
  return f_sf(f.x, f.d1, f.d2);
}

Res<double> f_inv(Args a) {
  FN_TRY(XF f, read_f(a));
  double p = f.x;
  if (p < 0 || p >= 1) return num_err();
  if (p == 0) return 0.0;
  return quantile::f(p, f.d1, f.d2);
}

Res<double> f_inv_rt(Args a) {
  FN_TRY(XF f, read_f(a));
  double p = f.x;
  if (p <= 0 || p > 1) return num_err();
  if (p == 1) return 0.0;
  return quantile::f_rt(p, f.d1, f.d2);
}

// ---- discrete distributions ---------------------------------------------------------

// ln p and ln(1 - p) for 0 < p < 1, each from the operand that is exact: p itself, or
// 1 - p where p >= 1/2.
struct LogPQ {
  double lp;
  double lq;
};
LogPQ log_pq(double p) {
  if (p <= 0.5) return {std::log(p), std::log1p(-p)};
  const double q = 1 - p;
  return {std::log1p(-q), std::log(q)};
}

// A binomial density as exp(lc) * factor, in the saddle-point form: the Stirling errors of
// n, x and n - x less the deviances of x and n - x from their means n p and n q. Written as
// differences of ln Gamma the terms are near n ln n and cancel to a few digits at large n.
struct Saddle {
  double lc;
  double factor;
};
// The saddle-point form of x successes and y failures in n = x + y trials whose means are
// mx and my, with d = x - mx given as exactly as the caller knows it.
Saddle saddle_form(double x, double y, double n, double mx, double my, double d) {
  const double lc = sp::stirlerr(n) - sp::stirlerr(x) - sp::stirlerr(y) - sp::bd0(x, mx, d) - sp::bd0(y, my, -d);
  return {lc, std::sqrt(n / (x * y)) / sp::kSqrt2Pi};
}

// n p to twice the precision: np + lo.
struct Product {
  double hi;
  double lo;
};
Product exact_product(double n, double p) {
  const double hi = n * p;
  return {hi, std::fma(n, p, -hi)};
}

Saddle binom_saddle(double x, double n, double p) {
  if (x == 0 || x == n) {
    const LogPQ l = log_pq(p);
    return {x == 0 ? n * l.lq : n * l.lp, 1.0};
  }
  // x - n p and n q = n - n p exact for q = 1 - p.
  const Product np = exact_product(n, p);
  const double d = (x - np.hi) - np.lo;
  return saddle_form(x, n - x, n, np.hi, (n - np.hi) - np.lo, d);
}

// The binomial density's saddle-point form at the real count x0 + u, x0 whole: x0 carries
// the magnitude and u the fraction, so that the distance from the mean keeps its digits
// where x0 + u itself would round to a multiple of 2^-13 at a trillion trials. Outside
// (0, n) the density is 0.
Saddle binom_saddle_at(double x0, double u, double n, double p) {
  const double x = x0 + u, y = (n - x0) - u;
  if (!(x > 0 && y > 0)) return {-std::numeric_limits<double>::infinity(), 0.0};
  const Product np = exact_product(n, p);
  const double d = ((x0 - np.hi) - np.lo) + u;
  return saddle_form(x, y, n, np.hi, (n - np.hi) - np.lo, d);
}

// Binomial term for 0 <= i <= n; the edge probabilities are exact.
double binom_term(double i, double n, double p) {
  if (i < 0 || i > n) return 0.0;
  if (p == 0) return i == 0 ? 1.0 : 0.0;
  if (p == 1) return i == n ? 1.0 : 0.0;
  const Saddle s = binom_saddle(i, n, p);
  return std::exp(s.lc) * s.factor;
}

// A tail of a unimodal count distribution, summed outward from i (down to end, or up to
// it) through the ratio of neighbouring terms and re-anchored on the density every 100
// steps, so that rounding does not build up; the sum stops once the rest cannot count.
// NaN when that takes more than max_terms terms.
template <class Pmf, class Ratio>
double outward_sum(double i, double end, bool down, Pmf pmf, Ratio ratio, int max_terms = 4'000'000) {
  double term = pmf(i);
  // Compensated: a wide tail adds up a million terms.
  double sum = 0, carry = 0;
  for (int steps = 1;; ++steps) {
    const double t = sum + term;
    carry += std::fabs(sum) >= std::fabs(term) ? (sum - t) + term : (term - t) + sum;
    sum = t;
    if (down ? i <= end : i >= end) break;
    const double r = ratio(i);  // term(i - 1) / term(i), or term(i + 1) / term(i)
    // Past the mode the ratios only fall: the rest is below term * r / (1 - r).
    if (term == 0 || (r < 1 && term * r <= 1e-17 * sum * (1 - r))) break;
    if (steps >= max_terms) return std::nan("");
    i = down ? i - 1 : i + 1;
    term = steps % 100 == 0 ? pmf(i) : term * r;
  }
  return sum + carry;
}

// Standard deviation beyond which a tail is not summed term by term: summing one takes
// about ten of them in terms.
constexpr double kWidestSd = 2e5;

// The sum of f(j) over whole j from j_lo to j_hi (either may be infinite), for a density f
// of a real offset j that is smooth on the scale of its standard deviation (in the tens of
// thousands or more): the integral over the half-counts' span less the ends' slopes over 24,
// the midpoint form of Euler-Maclaurin, whose next term is below sd^-4 of the sum. The
// integral goes in Gauss-Legendre panels of the given width, from the lower end up or the
// upper end down; walking away from the mode it stops once a panel adds nothing the sum
// holds. NaN when it does not settle.
template <class F>
double smooth_count_sum(F f, double j_lo, double j_hi, double width, bool upward, bool away_from_mode) {
  const sp::GaussRule& g = sp::gauss_rule16();
  const double from = upward ? j_lo - 0.5 : j_hi + 0.5;
  const double to = upward ? j_hi + 0.5 : j_lo - 0.5;
  constexpr int kMaxPanels = 4000;
  double sum = 0, a = from;
  int panels = 0;
  for (; a != to; ++panels) {
    if (panels == kMaxPanels) return std::nan("");
    const double b = upward ? std::min(a + width, to) : std::max(a - width, to);
    const double mid = (a + b) / 2, half = (b - a) / 2;
    double panel = 0;
    for (int i = 0; i < 16; ++i) panel += g.w[i] * f(mid + half * g.x[i]);
    panel *= std::fabs(half);
    sum += panel;
    if (away_from_mode && panel <= 1e-17 * sum) break;
    a = b;
  }
  // f'(j + 1/2) as f(j + 1) - f(j), exact to sd^-3 of f.
  double ends = 0;
  if (std::isfinite(j_hi)) ends -= f(j_hi + 1) - f(j_hi);
  if (std::isfinite(j_lo)) ends += f(j_lo) - f(j_lo - 1);
  return sum + ends / 24;
}

// The probability of a count in [lo, hi] (either end may be infinite) for a unimodal count
// distribution with the given mean and standard deviation (in the tens of thousands or
// more), whose density at x0 + u is density_at(x0, u) for whole x0, and 0 outside its
// support. A range on one side of the mean is walked from its end nearer the mean, in
// panels as wide as the density's scale there; one across the mean is integrated through
// within 40 sd, and is 1 less the two tails outside it beyond that. NaN when a sum does
// not settle.
template <class D>
double wide_count_range(const D& density_at, double mean, double sd, double lo, double hi) {
  if (hi <= mean || lo >= mean) {
    const bool upward = lo >= mean;
    const double anchor = upward ? lo : hi;
    const double z = std::fabs(anchor - mean) / sd;
    auto f = [&](double j) { return density_at(anchor, j); };
    return smooth_count_sum(f, lo - anchor, hi - anchor, sd / std::max(1.0, z), upward, true);
  }
  if (hi - lo <= 40 * sd) {
    auto f = [&](double j) { return density_at(lo, j); };
    return smooth_count_sum(f, 0, hi - lo, sd, true, false);
  }
  const double inf = std::numeric_limits<double>::infinity();
  const double below = std::isfinite(lo) ? wide_count_range(density_at, mean, sd, -inf, lo - 1) : 0.0;
  const double above = std::isfinite(hi) ? wide_count_range(density_at, mean, sd, hi + 1, inf) : 0.0;
  return 1 - below - above;
}

// A probability that rounding may have carried past 0 or 1 held to [0, 1].
double clamp_probability(double v) { return std::isnan(v) ? v : std::clamp(v, 0.0, 1.0); }

// The binomial probability of a count in [lo, hi] at a standard deviation past kWidestSd.
double binom_wide_range(double lo, double hi, double n, double p) {
  auto density_at = [n, p](double x0, double u) {
    const Saddle s = binom_saddle_at(x0, u, n, p);
    return std::exp(s.lc) * s.factor;
  };
  return clamp_probability(wide_count_range(density_at, n * p, std::sqrt(n * p * (1 - p)), lo, hi));
}

// Binomial probability of at most k (upper false) or more than k (upper true) successes
// for 0 <= k < n and 0 < p < 1, summed from the nearer end of the tail; NaN when the
// tail is too wide to sum.
double binom_tail_sum(double k, double n, double p, bool upper) {
  if (n * p * (1 - p) > kWidestSd * kWidestSd) return std::nan("");
  const double odds = p / (1 - p);
  auto pmf = [n, p](double i) { return binom_term(i, n, p); };
  if (!upper) return outward_sum(k, 0, true, pmf, [n, odds](double i) { return i / (n - i + 1) / odds; });
  return outward_sum(k + 1, n, false, pmf, [n, odds](double i) { return (n - i) / (i + 1) * odds; });
}

Res<double> binom_dist(Args a) {
  FN_TRY(double k, count(a, 0));
  FN_TRY(double n, count(a, 1));
  FN_TRY(double p, util::num(a, 2));
  FN_TRY(bool cumulative, util::boolean(a, 3));
  if (k < 0 || k > n) return num_err();
  if (p < 0 || p > 1) return num_err();
  return cumulative ? binom_cdf(k, n, p) : binom_pmf(k, n, p);
}

Res<double> binom_dist_range(Args a) {
  FN_TRY(double n, count(a, 0));
  FN_TRY(double p, util::num(a, 1));
  FN_TRY(double s, count(a, 2));
  double s2 = s;
  if (present(a, 3)) {
    FN_TRY(double t, count(a, 3));
    s2 = t;
  }
  bool ok = n >= 0 && n <= 1e15 && s2 <= n && s <= n && p >= 0 && p <= 1 && s >= 0 && s2 >= s;
  if (!ok) return num_err();
  if (s2 - s > 10000) {
    if (p > 0 && p < 1 && n * p * (1 - p) > kWidestSd * kWidestSd) return binom_wide_range(s, s2, n, p);
    // Above the mean the two upper tails are the small numbers: subtract those.
    if (s > n * p) return clamp_probability(binom_sf(s - 1, n, p) - binom_sf(s2, n, p));
    return clamp_probability(binom_cdf(s2, n, p) - binom_cdf(s - 1, n, p));
  }
  double sum = 0;
  for (double i = s; i <= s2; i += 1) sum += binom_term(i, n, p);
  return std::min(sum, 1.0);
}

// Smallest count whose cumulative probability reaches alpha, by bisection on counts.
// The bisection also stops when no whole count lies strictly between the bounds, so
// trial counts beyond 2^53 (where neighbouring doubles are more than 1 apart) end.
Res<double> binom_inv(Args a) {
  FN_TRY(double n, count(a, 0));
  FN_TRY(double p, util::num(a, 1));
  FN_TRY(double alpha, util::num(a, 2));
  if (n < 0) return num_err();
  if (p < 0 || p > 1) return num_err();
  if (alpha < 0 || alpha > 1) return num_err();
  if (!std::isfinite(n)) return num_err();
  if (binom_cdf(0, n, p) >= alpha) return 0.0;
  if (n <= 1) return n;
  // Near 1 a summed distribution function rounds to 1 long before the last count (for
  // n = 125, p = 0.4 already at 93): above 1/2 the upper tail is compared with 1 - alpha,
  // which is exact there, so alpha = 1 is reached at n alone.
  auto reaches = [&](double k) {
    if (alpha <= 0.5) return binom_cdf(k, n, p) >= alpha;
    return binom_sf(k, n, p) <= 1 - alpha;
  };
  double lo = 0;
  double hi = n;
  while (hi - lo > 1) {
    double mid = std::floor((hi + lo) * 0.5);
    if (mid <= lo || mid >= hi) break;
    if (!reaches(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return hi;
}

// Poisson probability of exactly k: e^-m m^k / k! in the saddle-point form.
double poisson_pmf(double k, double mean) {
  if (mean == 0) return k == 0 ? 1.0 : 0.0;
  if (k == 0) return std::exp(-mean);
  return std::exp(-sp::stirlerr(k) - sp::bd0(k, mean, k - mean)) / (sp::kSqrt2Pi * std::sqrt(k));
}

Res<double> poisson_dist(Args a) {
  FN_TRY(double x, util::num(a, 0));
  FN_TRY(double mean, util::num(a, 1));
  FN_TRY(bool cumulative, util::boolean(a, 2));
  double k = std::trunc(x);
  if (k < 0 || mean < 0) return num_err();
  if (cumulative) {
    if (mean == 0) return 1.0;
    if (k > 1000) return sp::reg_gamma_q(k + 1, mean);
    double sum = 0;
    for (double i = 0; i <= k; i += 1) sum += poisson_pmf(i, mean);
    return std::min(sum, 1.0);
  }
  return poisson_pmf(k, mean);
}

// C(K, i) C(N - K, n - i) / C(N, n) as the quotient of three binomial densities at the
// same p = n / N, whose powers of p and q cancel: each is then near its mode's size or
// small on its own, and none is a difference of large ln Gamma values.
double hypgeom_pmf(double i, double n, double big_k, double big_n) {
  if (n == big_n) return i == big_k ? 1.0 : 0.0;
  const double p = n / big_n;
  const Saddle a = binom_saddle(i, big_k, p);
  const Saddle b = binom_saddle(n - i, big_n - big_k, p);
  const Saddle c = binom_saddle(n, big_n, p);
  return std::exp(a.lc + b.lc - c.lc) * (a.factor * b.factor / c.factor);
}

// Standard deviation beyond which the hypergeometric tail is integrated rather than summed
// within its million terms.
constexpr double kWideHypgeomSd = 5e4;

// P(X <= x): the tail on x's side of the mean, summed outward from x through the ratio of
// neighbouring terms (re-anchored on the density every 1000 steps, so that rounding does
// not build up) until the rest cannot count; the upper tail is taken from 1. #NUM! when
// that takes more than a million terms.
Res<double> hypgeom_cdf(double x, double n, double big_k, double big_n, double lower) {
  const double share = big_k / big_n;
  const double sd = std::sqrt(n * share * (1 - share) * ((big_n - n) / (big_n - 1)));
  if (sd > kWideHypgeomSd) {
    // The quotient of three binomial densities at the same p = n / N, at the real count x0 + u.
    const double p = n / big_n;
    const Saddle whole = binom_saddle(n, big_n, p);
    auto density_at = [=](double x0, double u) {
      const Saddle a = binom_saddle_at(x0, u, big_k, p);
      const Saddle b = binom_saddle_at(n - x0, -u, big_n - big_k, p);
      return std::exp(a.lc + b.lc - whole.lc) * (a.factor * b.factor / whole.factor);
    };
    const double v = wide_count_range(density_at, n * share, sd, -std::numeric_limits<double>::infinity(), x);
    if (std::isnan(v)) return num_err();
    return clamp_probability(v);
  }
  constexpr int kHypgeomTerms = 1'000'000;
  const double upper = std::min(n, big_k);
  const double others = big_n - big_k - n;  // N - K - n, negative when the lower bound is above 0
  const bool down = x <= n * (big_k / big_n);
  if (!down && x >= upper) return 1.0;
  auto pmf = [=](double i) { return hypgeom_pmf(i, n, big_k, big_n); };
  const double sum =
      down ? outward_sum(x, lower, true, pmf,
                         [=](double i) { return (i / (big_k - i + 1)) * ((others + i) / (n - i + 1)); }, kHypgeomTerms)
           : outward_sum(x + 1, upper, false, pmf,
                         [=](double i) { return ((big_k - i) / (i + 1)) * ((n - i) / (others + i + 1)); },
                         kHypgeomTerms);
  if (std::isnan(sum)) return num_err();
  return down ? std::min(sum, 1.0) : std::max(1 - sum, 0.0);
}

Res<double> hypgeom_dist(Args a) {
  FN_TRY(double sample_s, util::num(a, 0));
  FN_TRY(double n, count(a, 1));
  FN_TRY(double big_k, count(a, 2));
  FN_TRY(double big_n, count(a, 3));
  bool cumulative = false;
  if (a.size() >= 5) {
    FN_TRY(bool c, util::boolean(a, 4));
    cumulative = c;
  }
  double x = std::trunc(sample_s);
  if (x > std::min(n, big_k) || big_k > big_n || n > big_n) return num_err();
  if (x < 0 || n <= 0 || big_k <= 0 || big_n <= 0) return num_err();
  double lower = std::max(big_k + (n - big_n), 0.0);
  if (x < lower) return num_err();
  if (!cumulative) return hypgeom_pmf(x, n, big_k, big_n);
  // Past the exact integers of a double the terms cannot be stepped through.
  if (x + 1 == x) return num_err();
  return hypgeom_cdf(x, n, big_k, big_n, lower);
}

Res<double> negbinom_dist(Args a) {
  FN_TRY(double f, count(a, 0));
  FN_TRY(double s, count(a, 1));
  FN_TRY(double p, util::num(a, 2));
  bool cumulative = false;
  if (a.size() >= 4) {
    FN_TRY(bool c, util::boolean(a, 3));
    cumulative = c;
  }
  if (f < 0 || s < 1) return num_err();
  if (p < 0 || p > 1) return num_err();
  if (cumulative) {
    if (p == 0) return 0.0;
    if (p == 1) return 1.0;
    // At large counts the incomplete beta drifts: the nearer tail summed where it is narrow.
    const double q = 1 - p;
    if (f + s > 10000 && s * q <= (kWidestSd * p) * (kWidestSd * p)) {
      const bool down = f <= s * (q / p);
      auto pmf = [s, p](double i) { return s / (i + s) * binom_term(s, i + s, p); };
      const double sum = down ? outward_sum(f, 0, true, pmf, [s, q](double i) { return i / ((i - 1 + s) * q); })
                              : outward_sum(f + 1, std::numeric_limits<double>::infinity(), false, pmf,
                                            [s, q](double i) { return (i + s) / (i + 1) * q; });
      if (!std::isnan(sum)) return down ? std::min(sum, 1.0) : std::max(1 - sum, 0.0);
    }
    // With the mode within about 40 standard deviations of no failures there is no smooth
    // density to integrate: at least s successes in f + s trials, whose sums run over s.
    if (s * q < 1600) return binom_sf(s - 1, f + s, p);
    if (s * q > (kWidestSd * p) * (kWidestSd * p)) {
      // s successes and f0 + u failures: s / (s + f) times the binomial density of s in
      // s + f trials, its distance from the mean kept from the whole s + f0.
      auto density_at = [s, p](double f0, double u) {
        const double fails = f0 + u;
        if (!(fails > 0)) return 0.0;
        const double trials = s + fails;
        const Product np = exact_product(s + f0, p);
        const double d = ((s - np.hi) - np.lo) - u * p;
        const Saddle form = saddle_form(s, fails, trials, s - d, fails + d, d);
        return s / trials * (std::exp(form.lc) * form.factor);
      };
      const double v = wide_count_range(density_at, s * q / p, std::sqrt(s * q) / p,
                                        -std::numeric_limits<double>::infinity(), f);
      if (!std::isnan(v)) return clamp_probability(v);
    }
    return clamp_probability(sp::reg_inc_beta(p, s, f + 1));
  }
  if (p == 0 || p == 1) return p == 1 && f == 0 ? 1.0 : 0.0;
  // C(f + s - 1, f) p^s q^f = s / (f + s) times the binomial density of s in f + s trials.
  return s / (f + s) * binom_term(s, f + s, p);
}

Res<double> prob(Args a) {
  if (a.size() < 2) return fail(CellError::Value);
  FN_TRY(Pairs pairs, arg_pairs(a, 0, 1));
  FN_TRY(double lower, util::num(a, 2));
  double upper = lower;
  if (present(a, 3)) {
    FN_TRY(double u, util::num(a, 3));
    upper = u;
  }
  if (pairs.first.empty()) return num_err();
  double total = 0;
  for (double q : pairs.second) {
    if (q < 0 || q > 1) return num_err();
  }
  for (double q : pairs.second) total += q;
  if (std::fabs(total - 1) > 1e-7) return num_err();
  double sum = 0;
  for (std::size_t i = 0; i < pairs.first.size(); ++i) {
    if (lower <= pairs.first[i] && pairs.first[i] <= upper) sum += pairs.second[i];
  }
  return sum;
}

// ---- hypothesis tests and confidence intervals -----------------------------------

Res<double> t_test(Args a) {
  FN_TRY(double tails, count(a, 2));
  FN_TRY(double type, count(a, 3));
  if ((tails != 1 && tails != 2) || (type != 1 && type != 2 && type != 3)) return num_err();
  double t = 0;
  double df = 0;
  if (type == 1) {
    FN_TRY(Pairs pairs, arg_pairs(a, 0, 1));
    std::size_t count_n = pairs.first.size();
    if (count_n < 2) return fail(CellError::Div0);
    double n = static_cast<double>(count_n);
    std::vector<double> d(count_n);
    for (std::size_t i = 0; i < count_n; ++i) d[i] = pairs.first[i] - pairs.second[i];
    double var = util::sum_sq_dev(d) / (n - 1);
    if (var == 0) return fail(CellError::Div0);
    t = util::mean(d) / (std::sqrt(var) / std::sqrt(n));
    df = n - 1;
  } else {
    FN_TRY(std::vector<double> xs, util::array_numbers(a[0].value));
    FN_TRY(std::vector<double> ys, util::array_numbers(a[1].value));
    FN_TRY(double var_x, var_s(xs));
    FN_TRY(double var_y, var_s(ys));
    double nx = static_cast<double>(xs.size());
    double ny = static_cast<double>(ys.size());
    double mean_x = util::mean(xs);
    double mean_y = util::mean(ys);
    double se2 = 0;
    if (type == 2) {
      df = nx + ny - 2;
      double pooled = ((nx - 1) * var_x + (ny - 1) * var_y) / df;
      se2 = (1 / nx + 1 / ny) * pooled;
    } else {
      double va = var_x / nx;
      double vb = var_y / ny;
      se2 = va + vb;
      df = se2 * se2 / (va * va / (nx - 1) + vb * vb / (ny - 1));
    }
    if (se2 == 0) return fail(CellError::Div0);
    t = (mean_x - mean_y) / std::sqrt(se2);
  }
  return tails * t_tail(t, df);
}

Res<double> chisq_test(Args a) {
  if (a.size() < 2) return fail(CellError::Value);
  util::ArrayRef actual = util::as_array(a[0].value);
  util::ArrayRef expected = util::as_array(a[1].value);
  if (actual.rows() != expected.rows() || actual.cols() != expected.cols()) return fail(CellError::NA);
  std::size_t count_n = std::min(actual.size(), expected.size());
  double stat = 0;
  for (std::size_t i = 0; i < count_n; ++i) {
    const Value& o = actual[i];
    const Value& e = expected[i];
    if (o.is_error()) return fail(o.as_error());
    if (e.is_error()) return fail(e.as_error());
    if (o.is_number() && e.is_number()) {
      double ev = e.as_number();
      if (ev == 0) return fail(CellError::Div0);
      double d = o.as_number() - ev;
      stat += d * d / ev;
    }
  }
  double rows = static_cast<double>(actual.rows());
  double cols = static_cast<double>(actual.cols());
  double df = (rows > 1 && cols > 1) ? (rows - 1) * (cols - 1)
                                     : (count_n == 0 ? 0.0 : static_cast<double>(count_n) - 1);
  if (df == 0) return fail(CellError::NA);
  return sp::reg_gamma_q(df / 2, stat / 2);
}

Res<double> f_test(Args a) {
  FN_TRY(std::vector<double> xs, util::array_numbers(a[0].value));
  if (a.size() < 2) return fail(CellError::Value);
  FN_TRY(std::vector<double> ys, util::array_numbers(a[1].value));
  if (xs.size() < 2 || ys.size() < 2) return fail(CellError::Div0);
  FN_TRY(double var_x, var_s(xs));
  FN_TRY(double var_y, var_s(ys));
  if (var_x == 0 || var_y == 0) return fail(CellError::Div0);
  double f = var_x / var_y;
  double d1 = static_cast<double>(xs.size()) - 1;
  double d2 = static_cast<double>(ys.size()) - 1;
  // Both tails straight from the incomplete beta function, neither as 1 minus the other.
  const double cdf = f <= 0 ? 0.0 : f_cdf(f, d1, d2);
  const double sf = f <= 0 ? 1.0 : f_sf(f, d1, d2);
  return std::min(2 * std::min(cdf, sf), 1.0);
}

Res<double> z_test(Args a) {
  FN_TRY(std::vector<double> xs, util::array_numbers(a[0].value));
  FN_TRY(double x, util::num(a, 1));
  if (xs.empty()) return fail(CellError::NA);
  double sigma = 0;
  if (present(a, 2)) {
    FN_TRY(double s, util::num(a, 2));
    if (!(s > 0)) return num_err();
    sigma = s;
  } else {
    if (xs.size() < 2) return fail(CellError::Div0);
    FN_TRY(double var, var_s(xs));
    if (var == 0) return fail(CellError::Div0);
    sigma = std::sqrt(var);
  }
  double n = static_cast<double>(xs.size());
  double z = (util::mean(xs) - x) / (sigma / std::sqrt(n));
  // 1 - Phi(z) as Phi(-z), which keeps a small upper tail.
  return 0.5 * sp::erfc(z / sp::kSqrt2);
}

// alpha in (0, 1), standard_dev > 0 and the truncated size n >= 1.
struct Conf {
  double alpha;
  double sd;
  double n;
};
Res<Conf> read_confidence(Args a) {
  FN_TRY(double alpha, util::num(a, 0));
  FN_TRY(double sd, util::num(a, 1));
  FN_TRY(double size, util::num(a, 2));
  if (!(alpha > 0 && alpha < 1)) return std::unexpected(CellError::Num);
  double n = std::trunc(size);
  if (sd <= 0 || n < 1) return std::unexpected(CellError::Num);
  return Conf{alpha, sd, n};
}

Res<double> confidence_norm(Args a) {
  FN_TRY(Conf c, read_confidence(a));
  return c.sd * sp::norm_inv(1 - c.alpha / 2) / std::sqrt(c.n);
}

Res<double> confidence_t(Args a) {
  FN_TRY(Conf c, read_confidence(a));
  if (c.n == 1) return fail(CellError::Div0);
  return c.sd * t_inv_upper(c.alpha / 2, c.n - 1) / std::sqrt(c.n);
}

}  // namespace dist_detail
}  // namespace

// ---- numeric helpers -----------------------------------------------------------------

namespace {
// Beyond this |x| its square may overflow, so the t helpers work with sqrt(v) / |x|.
constexpr double kSquareSafe = 1e150;

// v / (v + x^2) and x^2 / (v + x^2).
struct TSplit {
  double xb;
  double yb;
};
TSplit t_split(double x, double v) {
  if (std::fabs(x) < kSquareSafe) return {v / (v + x * x), x * x / (v + x * x)};
  const double r = std::sqrt(v) / std::fabs(x);
  const double r2 = r * r;
  return {r2 / (1 + r2), 1 / (1 + r2)};
}

// Probability that a t variable lies between 0 and |x|, from the small side near 0.
// P(0 < T < |x|). Where x^2 / (v + x^2) is subnormal it has too few digits to pass to the
// incomplete beta: there the t is the normal to double precision (v >= 1e20), or |x| is
// below 1e-144 and the probability is |x| times the density at 0.
double t_central(double x, double v) {
  const TSplit t = t_split(x, v);
  if (t.yb >= DBL_MIN) return 0.5 * special::reg_inc_beta(t.yb, t.xb, 0.5, v / 2);
  if (v >= 1e20) return 0.5 * special::erf(std::fabs(x) / special::kSqrt2);
  return std::fabs(x) * std::exp(special::ln_gamma_diff(v / 2, 0.5)) / std::sqrt(v * special::kPi);
}
}  // namespace

double t_log1p_sq(double x, double v) {
  if (std::fabs(x) < kSquareSafe) return std::log1p(x * x / v);
  const double s = std::fabs(x) / std::sqrt(v);
  return 2 * std::log(s) + std::log1p(1 / s / s);
}

double t_tail(double x, double v) {
  if (std::fabs(x) >= kSquareSafe) {
    const double r = std::sqrt(v) / std::fabs(x);
    // Far out the tail is its leading term r^v / (v B(v/2, 1/2)); r^2 may underflow.
    // B(v/2, 1/2) through the ratio Gamma(v/2 + 1/2) / Gamma(v/2), which stays finite.
    if (r < 1e-100)
      return std::exp(v * std::log(r) - std::log(v) - special::ln_gamma(0.5) + special::ln_gamma_diff(v / 2, 0.5));
  }
  const TSplit t = t_split(x, v);
  return 0.5 * special::reg_inc_beta(t.xb, t.yb, v / 2, 0.5);
}

double t_inv_upper(double q, double v) {
  if (q >= 0.5) return 0.0;
  constexpr double kTop = std::numeric_limits<double>::max();
  // Near the centre the root is found from the central probability 0.5 - q, exact here,
  // so that a q within rounding of 0.5 still gives a root with all its digits.
  if (q > 0.25)
    return special::invert_positive([v](double x) { return t_central(x, v); }, 0.5 - q, 1, kTop, true);
  return special::invert_positive([v](double x) { return t_tail(x, v); }, q, 1, kTop, false);
}

namespace {
// Where the beta variable of the F distribution, u = x d1 / (x d1 + d2) or its
// complement, is subnormal (or x d1 overflows), the variable's own rounding costs digits:
// the tail I_z(a, b) is then its leading term z^a (1 - z)^b / (a B(a, b)), with ln z from
// the logarithms of x, d1 and d2. The next terms are below 1e-280 relative.
constexpr double kFarSplit = 1e-290;
double f_far_tail(double x, double d1, double d2, bool lower) {
  const double ln_r = std::log(x) + std::log(d1) - std::log(d2);  // ln(x d1 / d2)
  const double ln_1r = ln_r > 0 ? ln_r + std::log1p(std::exp(-ln_r)) : std::log1p(std::exp(ln_r));
  const double ln_u = ln_r - ln_1r, ln_w = -ln_1r;
  const double a = lower ? d1 / 2 : d2 / 2, b = lower ? d2 / 2 : d1 / 2;
  // ln B(a, b) through Gamma(b + a) / Gamma(b), which keeps its digits for a large b.
  const double ln_beta = special::ln_gamma(a) - special::ln_gamma_diff(b, a);
  return std::exp(a * (lower ? ln_u : ln_w) + b * (lower ? ln_w : ln_u) - std::log(a) - ln_beta);
}
}  // namespace

double f_cdf(double x, double d1, double d2) {
  if (!(x > 0)) return x == 0 ? 0.0 : std::nan("");
  const double s = x * d1;
  if (std::isinf(s)) return 1.0;
  const double u = s / (s + d2);
  if (u < kFarSplit) return f_far_tail(x, d1, d2, true);
  return special::reg_inc_beta(u, d2 / (s + d2), d1 / 2, d2 / 2);
}

double f_sf(double x, double d1, double d2) {
  if (!(x > 0)) return x == 0 ? 1.0 : std::nan("");
  const double s = x * d1;
  if (std::isinf(s) || d2 / (s + d2) < kFarSplit) return f_far_tail(x, d1, d2, false);
  return special::reg_inc_beta(d2 / (s + d2), s / (s + d2), d2 / 2, d1 / 2);
}

double binom_pmf(double k, double n, double p) {
  if (k < 0 || k > n) return 0.0;
  return dist_detail::binom_term(k, n, p);
}

double binom_sf(double k, double n, double p) {
  if (k < 0) return 1.0;
  if (k >= n) return 0.0;
  if (p == 0) return 0.0;
  if (p == 1) return 1.0;
  if (n > 10000) {
    // The tail on k's side of the mean summed; the other one from 1.
    const bool upper = k >= n * p;
    const double sum = dist_detail::binom_tail_sum(k, n, p, upper);
    if (!std::isnan(sum)) return upper ? std::min(sum, 1.0) : std::max(1 - sum, 0.0);
    const double wide = dist_detail::binom_wide_range(k + 1, n, n, p);
    if (!std::isnan(wide)) return wide;
  }
  return dist_detail::clamp_probability(special::reg_inc_beta(p, 1 - p, k + 1, n - k));
}

double binom_cdf(double k, double n, double p) {
  if (k < 0) return 0.0;
  if (k >= n) return 1.0;
  if (n > 10000) {
    if (p == 0) return 1.0;
    if (p == 1) return 0.0;
    // At large counts the incomplete beta drifts by many ulps: the tail on k's side of the
    // mean summed where it is narrow enough, the other one from 1.
    const bool upper = k >= n * p;
    const double sum = dist_detail::binom_tail_sum(k, n, p, upper);
    if (!std::isnan(sum)) return upper ? std::max(1 - sum, 0.0) : std::min(sum, 1.0);
    const double wide = dist_detail::binom_wide_range(0, k, n, p);
    if (!std::isnan(wide)) return wide;
    return dist_detail::clamp_probability(special::reg_inc_beta(1 - p, p, n - k, k + 1));
  }
  double sum = 0;
  for (double i = 0; i <= k; i += 1) sum += dist_detail::binom_term(i, n, p);
  return std::min(sum, 1.0);
}

namespace quantile {

namespace {
// Each search compares the smaller tail with its own probability: lower = p and
// upper = 1 - p, the one at or below 1/2 exact, so that near 1 the digits of 1 - p are
// all there is to match, and never those of F(x) rounded to 1.

// x with P(a, x / scale) = lower, equivalently Q(a, x / scale) = upper.
double std_gamma(double lower, double upper, double a, double scale) {
  constexpr double kTop = std::numeric_limits<double>::max();
  const double start = a * scale;
  if (lower <= upper)
    return special::invert_positive([a, scale](double x) { return dist_detail::gamma_cdf_scaled(x, a, scale); }, lower, start,
                                    kTop, true);
  return special::invert_positive([a, scale](double x) { return special::reg_gamma_q(a, x / scale); }, upper, start,
                                  kTop, false);
}

// x with I_x(a, b) = lower, equivalently I_{1-x}(b, a) = upper.
double std_beta(double lower, double upper, double a, double b) {
  const double mean = a / (a + b);
  if (lower <= upper)
    return special::invert_positive([a, b](double x) { return special::reg_inc_beta(x, 1 - x, a, b); }, lower,
                                    mean, 1, true);
  return special::invert_positive([a, b](double x) { return special::reg_inc_beta(1 - x, x, b, a); }, upper,
                                  mean, 1, false);
}

// x with F(x) = lower, equivalently 1 - F(x) = upper, for the F distribution.
double std_f(double lower, double upper, double d1, double d2) {
  constexpr double kTop = std::numeric_limits<double>::max();
  if (lower <= upper)
    return special::invert_positive([d1, d2](double x) { return f_cdf(x, d1, d2); }, lower, 1, kTop, true);
  return special::invert_positive([d1, d2](double x) { return f_sf(x, d1, d2); }, upper, 1, kTop, false);
}
}  // namespace

double chi(double p, double k) { return std_gamma(p, 1 - p, k / 2, 2); }

double chi_rt(double q, double k) { return std_gamma(1 - q, q, k / 2, 2); }

double f(double p, double d1, double d2) { return std_f(p, 1 - p, d1, d2); }

double f_rt(double q, double d1, double d2) { return std_f(1 - q, q, d1, d2); }

double gamma(double p, double alpha, double beta) { return std_gamma(p, 1 - p, alpha, beta); }

double beta(double p, double alpha, double beta) { return std_beta(p, 1 - p, alpha, beta); }

}  // namespace quantile

// ---- row kernels -------------------------------------------------------------------------

#define DIST_KERNEL(name, detail_name) \
  Value name(Args args, Ctx&) { return util::finish(dist_detail::detail_name(args)); }

DIST_KERNEL(norm_dist, norm_dist)
DIST_KERNEL(norm_inv_fn, norm_inv_fn)
DIST_KERNEL(norm_s_dist, norm_s_dist)
DIST_KERNEL(norm_s_inv, norm_s_inv)
DIST_KERNEL(expon_dist, expon_dist)
DIST_KERNEL(gamma_fn, gamma_fn)
DIST_KERNEL(gamma_dist, gamma_dist)
DIST_KERNEL(gamma_inv, gamma_inv)
DIST_KERNEL(gammaln, gammaln)
DIST_KERNEL(beta_dist, beta_dist)
DIST_KERNEL(betadist, betadist)
DIST_KERNEL(beta_inv, beta_inv)
DIST_KERNEL(lognorm_dist, lognorm_dist)
DIST_KERNEL(lognorm_inv, lognorm_inv)
DIST_KERNEL(weibull_dist, weibull_dist)
DIST_KERNEL(fisher, fisher)
DIST_KERNEL(fisherinv, fisherinv)
DIST_KERNEL(phi, phi_fn)
DIST_KERNEL(gauss, gauss)
DIST_KERNEL(t_dist, t_dist)
DIST_KERNEL(t_dist_2t, t_dist_2t)
DIST_KERNEL(t_dist_rt, t_dist_rt)
DIST_KERNEL(tdist, tdist)
DIST_KERNEL(t_inv, t_inv)
DIST_KERNEL(t_inv_2t, t_inv_2t)
DIST_KERNEL(chisq_dist, chisq_dist)
DIST_KERNEL(chisq_dist_rt, chisq_dist_rt)
DIST_KERNEL(chisq_inv, chisq_inv)
DIST_KERNEL(chisq_inv_rt, chisq_inv_rt)
DIST_KERNEL(f_dist, f_dist)
DIST_KERNEL(f_dist_rt, f_dist_rt)
DIST_KERNEL(f_inv, f_inv)
DIST_KERNEL(f_inv_rt, f_inv_rt)
DIST_KERNEL(prob, prob)
DIST_KERNEL(binom_dist, binom_dist)
DIST_KERNEL(binom_dist_range, binom_dist_range)
DIST_KERNEL(binom_inv, binom_inv)
DIST_KERNEL(poisson_dist, poisson_dist)
DIST_KERNEL(hypgeom_dist, hypgeom_dist)
DIST_KERNEL(negbinom_dist, negbinom_dist)
DIST_KERNEL(t_test, t_test)
DIST_KERNEL(chisq_test, chisq_test)
DIST_KERNEL(f_test, f_test)
DIST_KERNEL(confidence_norm, confidence_norm)
DIST_KERNEL(confidence_t, confidence_t)
DIST_KERNEL(z_test, z_test)

#undef DIST_KERNEL

// ---- table rows ------------------------------------------------------------------------

namespace {
namespace dist_rows {

constexpr std::uint8_t kLift34[] = {0, 0, 1, 1};  // PROB, T.TEST: limits and codes only
constexpr std::uint8_t kLift23[] = {0, 1, 1};     // Z.TEST: x and sigma only

constexpr Category S = Category::Statistical;
constexpr Category C = Category::Compatibility;

constexpr FnSpec row(std::string_view name, std::span<const std::uint8_t> lift, std::string_view sig,
                     std::string_view desc, std::size_t lo, std::size_t hi, Impl impl, Category cat) {
  return FnSpec{name, lift, sig, desc, lo, hi, impl, cat, false};
}

const FnSpec kRows[] = {
    row("PROB", kLift34, "PROB(x_range, prob_range, lower_limit, [upper_limit])",
        "Probability that values fall between two limits.", 3, 4, prob, S),
    row("NORM.DIST", kLiftAll, "NORM.DIST(x, mean, standard_dev, cumulative)",
        "Normal distribution density or cumulative probability.", 4, 4, norm_dist, S),
    row("NORMDIST", kLiftAll, "NORMDIST(x, mean, standard_dev, cumulative)",
        "Normal distribution density or cumulative probability.", 4, 4, norm_dist, C),
    row("NORM.INV", kLiftAll, "NORM.INV(probability, mean, standard_dev)",
        "Inverse of the normal cumulative distribution.", 3, 3, norm_inv_fn, S),
    row("NORMINV", kLiftAll, "NORMINV(probability, mean, standard_dev)",
        "Inverse of the normal cumulative distribution.", 3, 3, norm_inv_fn, C),
    row("NORM.S.DIST", kLiftAll, "NORM.S.DIST(z, cumulative)", "Standard normal density or cumulative probability.",
        2, 2, norm_s_dist, S),
    row("NORMSDIST", kLiftAll, "NORMSDIST(z)", "Standard normal cumulative probability.", 1, 1, norm_s_dist, C),
    row("NORM.S.INV", kLiftAll, "NORM.S.INV(probability)", "Inverse of the standard normal cumulative distribution.",
        1, 1, norm_s_inv, S),
    row("NORMSINV", kLiftAll, "NORMSINV(probability)", "Inverse of the standard normal cumulative distribution.", 1,
        1, norm_s_inv, C),
    row("T.DIST", kLiftAll, "T.DIST(x, deg_freedom, cumulative)", "Student's t density or left-tailed probability.", 3,
        3, t_dist, S),
    row("T.DIST.2T", kLiftAll, "T.DIST.2T(x, deg_freedom)", "Two-tailed Student's t probability.", 2, 2, t_dist_2t,
        S),
    row("T.DIST.RT", kLiftAll, "T.DIST.RT(x, deg_freedom)", "Right-tailed Student's t probability.", 2, 2, t_dist_rt,
        S),
    row("TDIST", kLiftAll, "TDIST(x, deg_freedom, tails)", "One- or two-tailed Student's t probability.", 3, 3, tdist,
        C),
    row("T.INV", kLiftAll, "T.INV(probability, deg_freedom)", "Left-tailed inverse of Student's t distribution.", 2,
        2, t_inv, S),
    row("T.INV.2T", kLiftAll, "T.INV.2T(probability, deg_freedom)", "Two-tailed inverse of Student's t distribution.",
        2, 2, t_inv_2t, S),
    row("TINV", kLiftAll, "TINV(probability, deg_freedom)", "Two-tailed inverse of Student's t distribution.", 2, 2,
        t_inv_2t, C),
    row("T.TEST", kLift34, "T.TEST(array1, array2, tails, type)", "Probability from Student's t-test.", 4, 4, t_test,
        S),
    row("TTEST", kLift34, "TTEST(array1, array2, tails, type)", "Probability from Student's t-test.", 4, 4, t_test, C),
    row("CHISQ.DIST", kLiftAll, "CHISQ.DIST(x, deg_freedom, cumulative)",
        "Chi-squared density or left-tailed probability.", 3, 3, chisq_dist, S),
    row("CHISQ.DIST.RT", kLiftAll, "CHISQ.DIST.RT(x, deg_freedom)", "Right-tailed chi-squared probability.", 2, 2,
        chisq_dist_rt, S),
    row("CHIDIST", kLiftAll, "CHIDIST(x, deg_freedom)", "Right-tailed chi-squared probability.", 2, 2, chisq_dist_rt,
        C),
    row("CHISQ.INV", kLiftAll, "CHISQ.INV(probability, deg_freedom)",
        "Inverse of the left-tailed chi-squared distribution.", 2, 2, chisq_inv, S),
    row("CHISQ.INV.RT", kLiftAll, "CHISQ.INV.RT(probability, deg_freedom)",
        "Inverse of the right-tailed chi-squared distribution.", 2, 2, chisq_inv_rt, S),
    row("CHIINV", kLiftAll, "CHIINV(probability, deg_freedom)", "Inverse of the right-tailed chi-squared distribution.",
        2, 2, chisq_inv_rt, C),
    row("CHISQ.TEST", kLiftNone, "CHISQ.TEST(actual_range, expected_range)", "Chi-squared test of independence.", 2,
        2, chisq_test, S),
    row("CHITEST", kLiftNone, "CHITEST(actual_range, expected_range)", "Chi-squared test of independence.", 2, 2,
        chisq_test, C),
    row("F.DIST", kLiftAll, "F.DIST(x, deg_freedom1, deg_freedom2, cumulative)",
        "F distribution density or left-tailed probability.", 4, 4, f_dist, S),
    row("F.DIST.RT", kLiftAll, "F.DIST.RT(x, deg_freedom1, deg_freedom2)", "Right-tailed F probability.", 3, 3,
        f_dist_rt, S),
    row("FDIST", kLiftAll, "FDIST(x, deg_freedom1, deg_freedom2)", "Right-tailed F probability.", 3, 3, f_dist_rt, C),
    row("F.INV", kLiftAll, "F.INV(probability, deg_freedom1, deg_freedom2)", "Inverse of the left-tailed F distribution.",
        3, 3, f_inv, S),
    row("F.INV.RT", kLiftAll, "F.INV.RT(probability, deg_freedom1, deg_freedom2)",
        "Inverse of the right-tailed F distribution.", 3, 3, f_inv_rt, S),
    row("FINV", kLiftAll, "FINV(probability, deg_freedom1, deg_freedom2)", "Inverse of the right-tailed F distribution.",
        3, 3, f_inv_rt, C),
    row("F.TEST", kLiftNone, "F.TEST(array1, array2)", "Two-tailed probability that two variances do not differ.", 2,
        2, f_test, S),
    row("FTEST", kLiftNone, "FTEST(array1, array2)", "Two-tailed probability that two variances do not differ.", 2, 2,
        f_test, C),
    row("BINOM.DIST", kLiftAll, "BINOM.DIST(number_s, trials, probability_s, cumulative)", "Binomial probability.", 4,
        4, binom_dist, S),
    row("BINOMDIST", kLiftAll, "BINOMDIST(number_s, trials, probability_s, cumulative)", "Binomial probability.", 4, 4,
        binom_dist, C),
    row("BINOM.DIST.RANGE", kLiftAll, "BINOM.DIST.RANGE(trials, probability_s, number_s, [number_s2])",
        "Probability of a number of successes falling in a range.", 3, 4, binom_dist_range, S),
    row("BINOM.INV", kLiftAll, "BINOM.INV(trials, probability_s, alpha)",
        "Smallest success count whose cumulative binomial probability reaches alpha.", 3, 3, binom_inv, S),
    row("CRITBINOM", kLiftAll, "CRITBINOM(trials, probability_s, alpha)",
        "Smallest success count whose cumulative binomial probability reaches alpha.", 3, 3, binom_inv, C),
    row("POISSON.DIST", kLiftAll, "POISSON.DIST(x, mean, cumulative)", "Poisson probability.", 3, 3, poisson_dist, S),
    row("POISSON", kLiftAll, "POISSON(x, mean, cumulative)", "Poisson probability.", 3, 3, poisson_dist, C),
    row("EXPON.DIST", kLiftAll, "EXPON.DIST(x, lambda, cumulative)", "Exponential distribution density or probability.",
        3, 3, expon_dist, S),
    row("EXPONDIST", kLiftAll, "EXPONDIST(x, lambda, cumulative)", "Exponential distribution density or probability.",
        3, 3, expon_dist, C),
    row("GAMMA", kLiftAll, "GAMMA(number)", "The gamma function.", 1, 1, gamma_fn, S),
    row("GAMMA.DIST", kLiftAll, "GAMMA.DIST(x, alpha, beta, cumulative)", "Gamma distribution density or probability.",
        4, 4, gamma_dist, S),
    row("GAMMADIST", kLiftAll, "GAMMADIST(x, alpha, beta, cumulative)", "Gamma distribution density or probability.", 4,
        4, gamma_dist, C),
    row("GAMMA.INV", kLiftAll, "GAMMA.INV(probability, alpha, beta)", "Inverse of the gamma cumulative distribution.",
        3, 3, gamma_inv, S),
    row("GAMMAINV", kLiftAll, "GAMMAINV(probability, alpha, beta)", "Inverse of the gamma cumulative distribution.", 3,
        3, gamma_inv, C),
    row("GAMMALN", kLiftAll, "GAMMALN(x)", "Natural log of the gamma function.", 1, 1, gammaln, S),
    row("GAMMALN.PRECISE", kLiftAll, "GAMMALN.PRECISE(x)", "Natural log of the gamma function.", 1, 1, gammaln, S),
    row("BETA.DIST", kLiftAll, "BETA.DIST(x, alpha, beta, cumulative, [A], [B])",
        "Beta distribution density or probability.", 4, 6, beta_dist, S),
    row("BETADIST", kLiftAll, "BETADIST(x, alpha, beta, [A], [B])", "Cumulative beta probability.", 3, 5, betadist, C),
    row("BETA.INV", kLiftAll, "BETA.INV(probability, alpha, beta, [A], [B])",
        "Inverse of the cumulative beta distribution.", 3, 5, beta_inv, S),
    row("BETAINV", kLiftAll, "BETAINV(probability, alpha, beta, [A], [B])",
        "Inverse of the cumulative beta distribution.", 3, 5, beta_inv, C),
    row("LOGNORM.DIST", kLiftAll, "LOGNORM.DIST(x, mean, standard_dev, cumulative)", "Lognormal density or probability.",
        4, 4, lognorm_dist, S),
    row("LOGNORMDIST", kLiftAll, "LOGNORMDIST(x, mean, standard_dev)", "Cumulative lognormal probability.", 3, 3,
        lognorm_dist, C),
    row("LOGNORM.INV", kLiftAll, "LOGNORM.INV(probability, mean, standard_dev)",
        "Inverse of the cumulative lognormal distribution.", 3, 3, lognorm_inv, S),
    row("LOGINV", kLiftAll, "LOGINV(probability, mean, standard_dev)", "Inverse of the cumulative lognormal distribution.",
        3, 3, lognorm_inv, C),
    row("WEIBULL.DIST", kLiftAll, "WEIBULL.DIST(x, alpha, beta, cumulative)", "Weibull density or probability.", 4, 4,
        weibull_dist, S),
    row("WEIBULL", kLiftAll, "WEIBULL(x, alpha, beta, cumulative)", "Weibull density or probability.", 4, 4,
        weibull_dist, C),
    row("HYPGEOM.DIST", kLiftAll, "HYPGEOM.DIST(sample_s, number_sample, population_s, number_pop, cumulative)",
        "Hypergeometric probability.", 5, 5, hypgeom_dist, S),
    row("HYPGEOMDIST", kLiftAll, "HYPGEOMDIST(sample_s, number_sample, population_s, number_pop)",
        "Hypergeometric probability of an exact count.", 4, 4, hypgeom_dist, C),
    row("NEGBINOM.DIST", kLiftAll, "NEGBINOM.DIST(number_f, number_s, probability_s, cumulative)",
        "Negative binomial probability.", 4, 4, negbinom_dist, S),
    row("NEGBINOMDIST", kLiftAll, "NEGBINOMDIST(number_f, number_s, probability_s)", "Negative binomial probability.", 3,
        3, negbinom_dist, C),
    row("CONFIDENCE", kLiftAll, "CONFIDENCE(alpha, standard_dev, size)",
        "Confidence interval half-width using the normal distribution.", 3, 3, confidence_norm, C),
    row("CONFIDENCE.NORM", kLiftAll, "CONFIDENCE.NORM(alpha, standard_dev, size)",
        "Confidence interval half-width using the normal distribution.", 3, 3, confidence_norm, S),
    row("CONFIDENCE.T", kLiftAll, "CONFIDENCE.T(alpha, standard_dev, size)",
        "Confidence interval half-width using Student's t distribution.", 3, 3, confidence_t, S),
    row("Z.TEST", kLift23, "Z.TEST(array, x, [sigma])", "One-tailed probability of a z-test.", 2, 3, z_test, S),
    row("ZTEST", kLift23, "ZTEST(array, x, [sigma])", "One-tailed probability of a z-test.", 2, 3, z_test, C),
    row("FISHER", kLiftAll, "FISHER(x)", "Fisher transformation.", 1, 1, fisher, S),
    row("FISHERINV", kLiftAll, "FISHERINV(y)", "Inverse of the Fisher transformation.", 1, 1, fisherinv, S),
    row("PHI", kLiftAll, "PHI(x)", "Standard normal density.", 1, 1, phi, S),
    row("GAUSS", kLiftAll, "GAUSS(z)", "Probability that a standard normal value falls between the mean and z.", 1, 1,
        gauss, S),
};

}  // namespace dist_rows
}  // namespace

std::span<const FnSpec> distribution_rows() { return dist_rows::kRows; }

const FnSpec* distribution_row(std::string_view name) {
  for (const FnSpec& r : dist_rows::kRows) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

}  // namespace functions::dist
