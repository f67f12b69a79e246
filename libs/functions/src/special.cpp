#include "functions/special.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

namespace functions::special {

namespace {
namespace special_detail {

// Lanczos coefficients for g = 7, nine terms.
constexpr double kLanczos[9] = {
    0.9999999999998099,   676.5203681218851,      -1259.1392167224028,
    771.3234287776531,    -176.6150291621406,     12.507343278686905,
    -0.13857109526572012, 9.984369578019572e-06,  1.5056327351493116e-07,
};

bool is_integer(double x) { return x == std::trunc(x); }

// Maclaurin series of erf without the 2/sqrt(pi) factor.
double erf_series(double w) {
  double s = w;
  double term = w;
  for (int n = 1; n <= 59; ++n) {
    term = term * (-(w * w) / n);
    double add = term / (2 * n + 1);
    s = s + add;
    if (std::fabs(add) < std::fabs(s) * 1e-18) break;
  }
  return s;
}

// ln(1 + u) - u without the cancellation of the direct form near 0.
double log1pmx(double u) {
  if (std::fabs(u) > 0.25) return std::log1p(u) - u;
  double term = u, s = 0;
  for (int k = 2; k < 200; ++k) {
    term *= -u;
    const double add = term / k;
    s += add;
    if (std::fabs(add) <= std::fabs(s) * 1e-17) break;
  }
  return s;
}

// Stirling's error: ln Gamma(a) - ((a - 1/2) ln a - a + ln sqrt(2 pi)), for a >= 15.
double stirling_error(double a) {
  const double r = 1 / a, r2 = r * r;
  return r * (1.0 / 12 - r2 * (1.0 / 360 - r2 * (1.0 / 1260 - r2 * (1.0 / 1680 - r2 / 1188))));
}
constexpr double kStirlingFrom = 15;

// Temme's uniform expansion for large a with x near a: the coefficients of the powers
// of 1/a, each a polynomial in eta.
constexpr double kTemme0[] = {-0.33333333333333333,  0.083333333333333333,  -0.014814814814814815,
                              0.0011574074074074074, 0.0003527336860670194, -0.00017875514403292181,
                              0.39192631785224378e-4, -0.21854485106799922e-5, -0.185406221071516e-5,
                              0.8296711340953086e-6, -0.17665952736826079e-6, 0.67078535434014986e-8,
                              0.10261809784240308e-7, -0.43820360184533532e-8, 0.91476995822367902e-9};
constexpr double kTemme1[] = {-0.0018518518518518519, -0.0034722222222222222, 0.0026455026455026455,
                              -0.00099022633744855967, 0.00020576131687242798, -0.40187757201646091e-6,
                              -0.18098550334489978e-4, 0.76491609160811101e-5,  -0.16120900894563446e-5,
                              0.46471278028074343e-8,  0.1378633446915721e-6,   -0.5752545603517705e-7,
                              0.11951628599778147e-7};
constexpr double kTemme2[] = {0.0041335978835978836,  -0.0026813271604938272, 0.00077160493827160494,
                              0.20093878600823045e-5, -0.00010736653226365161, 0.52923448829120125e-4,
                              -0.12760635188618728e-4, 0.34235787340961381e-7,  0.13721957309062933e-5,
                              -0.6298992138380055e-6,  0.14280614206064242e-6};
constexpr double kTemme3[] = {0.00064943415637860082, 0.00022947209362139918, -0.00046918949439525571,
                              0.00026772063206283885, -0.75618016718839764e-4, -0.23965051138672967e-6,
                              0.11082654115347302e-4,  -0.56749528269915966e-5, 0.14230900732435884e-5};
constexpr double kTemme4[] = {-0.0008618882909167117, 0.00078403922172006663, -0.00029907248030319018,
                              -0.14638452578843418e-5, 0.66414982154651222e-4, -0.39683650471794347e-4,
                              0.11375726970678419e-4};

template <std::size_t N>
double poly(const double (&c)[N], double z) {
  double s = 0;
  for (std::size_t i = N; i-- > 0;) s = s * z + c[i];
  return s;
}

// Iteration cap of the series and continued fractions: far beyond what any argument
// that converges at all needs; a loop that reaches it has not converged.
constexpr int kMaxTerms = 5'000'000;

// The beta continued fraction with y = 1 - x given as well.
double beta_cf(double a, double b, double x, double y) noexcept;

struct GammaPQ {
  double p;
  double q;
};

// ln(x^a e^-x / Gamma(a)), through Stirling's form for large a to keep its digits; u is
// (x - a) / a, which a caller may know better than x gives it.
double gamma_scale_log(double a, double x, double u) {
  if (a < kStirlingFrom) return (a * std::log(x) - x) - ln_gamma(a);
  const double main = std::fabs(u) <= 0.25 ? a * log1pmx(u) : a * std::log(x / a) - (x - a);
  return main + 0.5 * std::log(a / (2 * kPi)) - stirling_error(a);
}

// P(a, x) divided by x^a e^-x / Gamma(a): the series, for x below a + 1; NaN when it
// does not converge.
double gamma_p_series(double a, double x) {
  double sum = 1 / a;
  double del = 1 / a;
  double ap = a;
  for (int i = 0; i < kMaxTerms; ++i) {
    ap = ap + 1;
    del = del * (x / ap);
    sum = sum + del;
    if (std::fabs(del) < std::fabs(sum) * 1e-17) return sum;
  }
  return std::nan("");
}

// Q(a, x) divided by x^a e^-x / Gamma(a): the continued fraction by the modified Lentz
// method, for x at or above a + 1; NaN when it does not converge.
double gamma_q_fraction(double a, double x) {
  double b = x + 1 - a;
  double c = kBig;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i < kMaxTerms; ++i) {
    double an = -(i * (i - a));
    b = b + 2;
    d = an * d + b;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = std::fabs(d) < kTiny ? kBig : 1 / d;
    double del = d * c;
    h = h * del;
    if (std::fabs(del - 1) < 1e-16) return h;
  }
  return std::nan("");
}

// Shared body of P(a, x) and Q(a, x): Temme's expansion for large a with x within 40 %
// of a; otherwise the series below a + 1 and the continued fraction above.
// P(a, x) and Q(a, x); sigma is (x - a) / a, which a caller may know better than x gives it.
GammaPQ gamma_pq(double a, double x, double sigma) {
  const double nan = std::nan("");
  if (!(a > 0) || !std::isfinite(a) || std::isnan(x) || x < 0) return {nan, nan};
  if (x == 0) return {0.0, 1.0};
  if (std::isinf(x)) return {1.0, 0.0};
  if (a > 50 && std::fabs(sigma) < 0.4) {
    const double phi = -log1pmx(sigma);
    const double y = a * phi;
    double z = std::sqrt(2 * phi);
    if (sigma < 0) z = -z;
    const double r = 1 / a;
    const double series =
        poly(kTemme0, z) + r * (poly(kTemme1, z) + r * (poly(kTemme2, z) + r * (poly(kTemme3, z) + r * poly(kTemme4, z))));
    const double tail = series * std::exp(-y) / std::sqrt(2 * kPi * a);
    const double half = functions::special::erfc(std::sqrt(y)) / 2;
    if (sigma < 0) {
      const double p = half - tail;
      return {p, 1 - p};
    }
    const double q = half + tail;
    return {1 - q, q};
  }
  const double scale_log = gamma_scale_log(a, x, sigma);
  if (x < a + 1) {
    const double sum = gamma_p_series(a, x);
    if (std::isnan(sum)) return {nan, nan};
    double p = sum * std::exp(scale_log);
    return {p, 1 - p};
  }
  // The fraction is below 1 here: a factor that underflows makes Q zero, and spares the
  // fraction's steps with x near the largest double, whose subnormal terms never settle.
  if (scale_log < -800) return {1.0, 0.0};
  const double h = gamma_q_fraction(a, x);
  if (std::isnan(h)) return {nan, nan};
  double q = h * std::exp(scale_log);
  return {1 - q, q};
}

// ln(x^a y^b / B(a, b)) with y = 1 - x given separately, through Stirling's form where
// a or b is large, so that huge gamma logarithms do not cancel away the digits.
double beta_front_log(double x, double y, double a, double b) {
  const double c = a + b;
  const double ln_x = x < 0.5 ? std::log(x) : std::log1p(-y);
  const double ln_y = y < 0.5 ? std::log(y) : std::log1p(-x);
  if (a < kStirlingFrom && b < kStirlingFrom) return a * ln_x + b * ln_y - ln_beta(a, b);
  if (a >= kStirlingFrom && b >= kStirlingFrom) {
    // a ln(x c / a) + b ln(y c / b), with x c - a = x b - y a (the rounding of y a
    // carried): through log1p near the mode, through the logarithms themselves away from
    // it, where 1 + d/a keeps only the digits that d lost to its cancellation.
    const double ya = y * a;
    const double d = std::fma(x, b, -ya) - std::fma(y, a, -ya);
    // (ln(c / s) as log1p of the other parameter over s, which keeps the digits c / s loses)
    auto part = [](double s, double o, double ln_v, double dv) {
      return std::fabs(dv) < 0.5 * s ? s * std::log1p(dv / s) : s * (ln_v + std::log1p(o / s));
    };
    // Near the mode both parts are log1p forms whose first-order terms d and -d cancel:
    // dropped exactly, so that what is left keeps its digits.
    const double main = std::fabs(d) < 0.5 * std::min(a, b) ? a * log1pmx(d / a) + b * log1pmx(-d / b)
                                                            : part(a, b, ln_x, d) + part(b, a, ln_y, -d);
    return main + 0.5 * (std::log(a / c) + std::log(b)) - kLnSqrt2Pi - stirling_error(a) -
           stirling_error(b) + stirling_error(c);
  }
  // One small parameter s (with its variable) and one large l.
  const bool a_small = a < b;
  const double s_par = a_small ? a : b, l_par = a_small ? b : a;
  const double ln_s = a_small ? ln_x : ln_y, ln_l = a_small ? ln_y : ln_x;
  // ln Gamma(c) - ln Gamma(l) = (l - 1/2) ln(1 + s/l) + s ln c - s + e(c) - e(l).
  const double ratio = (l_par - 0.5) * std::log1p(s_par / l_par) + s_par * std::log(c) - s_par +
                       stirling_error(c) - stirling_error(l_par);
  return s_par * ln_s + l_par * ln_l - ln_gamma(s_par) + ratio;
}

// I_x(a, b) for a huge and b small, by the asymptotic expansion in powers of 1/a around
// Q(b, u) with u = -(a + (b - 1)/2) ln x. The continued fraction in x near 1 that it
// replaces drifts by about a ulps. NaN when the series does not settle.
double beta_large_a(double a, double b, double x, double y) {
  const double ln_x = x < 0.5 ? std::log(x) : std::log1p(-y);
  const double nu = a + (b - 1) / 2;
  const double z = -nu * ln_x;
  // (z - b) / b: for a small y, z - b = (a y - b) + (b - 1)/2 y - nu (ln(1 - y) + y) with a
  // single rounding in a y - b, since the rounding of z alone can be many of Q's widths
  // sqrt(b) away from b.
  const double sigma =
      y < 0.25 ? (std::fma(a, y, -b) + (b - 1) / 2 * y - nu * log1pmx(-y)) / b : (z - b) / b;
  // b ln(-ln x) - z - ln Gamma(b) + ln Gamma(a + b) - ln Gamma(a), grouped so that no two
  // large terms cancel: (b ln z - z - ln Gamma(b)) + ((a - 1/2) ln(1 + b/a) - b) +
  // b ln((a + b) / nu) + Stirling's errors.
  const double front_log = gamma_scale_log(b, z, sigma) + (a - 0.5) * log1pmx(b / a) - 0.5 * (b / a) +
                           b * std::log1p((b + 1) / (2 * nu)) + stirling_error(a + b) - stirling_error(a);
  const double front = std::exp(front_log);
  if (front == 0) return 0.0;
  // J0 = Q(b, z) / (z^b e^-z / Gamma(b)).
  double j;
  if (b > 1e6 && std::fabs(sigma) < 0.4) {
    // Near z = b the fraction and the series take about sqrt(b) steps: Q from Temme's
    // expansion instead, divided by the same factor.
    j = gamma_pq(b, z, sigma).q * std::exp(-gamma_scale_log(b, z, sigma));
  } else if (z >= b + 1) {
    j = gamma_q_fraction(b, z);
  } else {
    const double series = gamma_p_series(b, z);
    j = std::exp(-(b * std::log(z) - z - ln_gamma(b))) - series;
  }
  if (!(j > 0)) return std::nan("");
  const double v = 0.25 / (nu * nu);
  const double t2 = 0.25 * ln_x * ln_x;
  constexpr int kTerms = 30;
  double c[kTerms + 1] = {};
  double d[kTerms + 1] = {};
  double sum = j, t = 1, cn = 1, n2 = 0;
  for (int n = 1; n <= kTerms; ++n) {
    const double bp2n = b + n2;
    j = (bp2n * (bp2n + 1) * j + (z + bp2n + 1) * t) * v;
    n2 += 2;
    t *= t2;
    cn /= n2 * (n2 + 1);
    c[n] = cn;
    double s = 0;
    double coef = b - n;
    for (int i = 1; i < n; ++i) {
      s += coef * c[i] * d[n - i];
      coef += b;
    }
    d[n] = (b - 1) * cn + s / n;
    const double dj = d[n] * j;
    sum += dj;
    if (!(sum > 0)) return std::nan("");
    if (std::fabs(dj) <= 1e-17 * sum) return front * sum;
  }
  return std::nan("");
}


// I_x(a, b) (lower) or 1 - I_x(a, b) for a and b both large: the integral of the density
// from x outward, in Gauss-Legendre panels as wide as the density's scale at x. The
// density is taken relative to its value at x, with the first-order terms of its two
// logarithms gathered into one slope: apart they grow with the square root of the
// parameters and cancel away the digits; the continued fraction this replaces drifts by
// about a + b ulps. NaN when it does not settle.
double beta_both_large(double a, double b, double x, double y, bool lower) {
  const GaussRule& g = gauss_rule16();
  const double c = a + b;
  const double sd = std::sqrt(a / c * (b / c) / (c + 1));
  // x c - a = x b - y a, the rounding of y a carried
  const double ya = y * a;
  const double d = std::fma(x, b, -ya) - std::fma(y, a, -ya);
  const double z = std::fabs(d / c) / sd;
  const double width = sd / std::max(1.0, z);
  // ((a - 1) y - (b - 1) x) / (x y): the derivative of the log density at x
  const double slope = ((x - y) - d) / (x * y);
  auto relative = [&](double u) {
    return std::exp(slope * u + (a - 1) * log1pmx(u / x) + (b - 1) * log1pmx(-u / y));
  };
  const double end = lower ? -x : y;
  constexpr int kMaxPanels = 4000;
  double sum = 0, from = 0;
  for (int panels = 0; from != end; ++panels) {
    if (panels == kMaxPanels) return std::nan("");
    const double to = lower ? std::max(from - width, end) : std::min(from + width, end);
    const double mid = (from + to) / 2, half = (to - from) / 2;
    double panel = 0;
    for (int i = 0; i < 16; ++i) panel += g.w[i] * relative(mid + half * g.x[i]);
    panel *= std::fabs(half);
    sum += panel;
    if (panel <= 1e-17 * sum) break;
    from = to;
  }
  return sum * std::exp(beta_front_log(x, y, a, b)) / (x * y);
}

}  // namespace special_detail
}  // namespace

double ln_gamma(double x) noexcept {
  using namespace special_detail;
  if (!std::isfinite(x)) return std::nan("");
  if (x <= 0 && is_integer(x)) return std::nan("");
  if (x < 0.5) return std::log(kPi / std::fabs(std::sin(kPi * x))) - ln_gamma(1 - x);
  if (is_integer(x) && x < 15) {
    if (x <= 2) return 0.0;
    double prod = 1;
    for (double k = 2; k < x; k += 1) prod *= k;
    return std::log(prod);
  }
  double z = x - 1;
  double t = z + 7 + 0.5;
  double s = kLanczos[1] / (z + 1) + kLanczos[0];
  for (int k = 2; k <= 8; ++k) s = s + kLanczos[k] / (z + k);
  return ((z + 0.5) * std::log(t) + kLnSqrt2Pi) - t + std::log(s);
}

double gamma(double x) noexcept {
  using namespace special_detail;
  if (!std::isfinite(x)) return std::nan("");
  if (x <= 0 && is_integer(x)) return std::nan("");
  if (is_integer(x) && x <= 171) {
    double prod = 1;
    for (double k = 2; k < x; k += 1) prod *= k;
    return prod;
  }
  if (x < 0.5) return kPi / (std::sin(kPi * x) * functions::special::gamma(1 - x));
  if (x > 171.7) return HUGE_VAL;
  return std::exp(ln_gamma(x));
}

double ln_beta(double a, double b) noexcept { return ln_gamma(a) + ln_gamma(b) - ln_gamma(a + b); }

// (held to [0, 1]: a series or fraction near 1 can round past it)
double reg_gamma_p(double a, double x) noexcept {
  return std::clamp(special_detail::gamma_pq(a, x, (x - a) / a).p, 0.0, 1.0);
}

double reg_gamma_q(double a, double x) noexcept {
  return std::clamp(special_detail::gamma_pq(a, x, (x - a) / a).q, 0.0, 1.0);
}

namespace {
// (x / scale - a) / a from x and scale themselves: x - a scale has one rounding, where the
// quotient x / scale would already have cost a huge a every digit of its distance from a.
double scaled_offset(double x, double a, double scale) {
  const double as = a * scale;
  if (!std::isfinite(as) || as < DBL_MIN) return (x / scale - a) / a;
  return std::fma(-a, scale, x) / as;
}
}  // namespace

double reg_gamma_p_scaled(double x, double a, double scale) noexcept {
  return std::clamp(special_detail::gamma_pq(a, x / scale, scaled_offset(x, a, scale)).p, 0.0, 1.0);
}

double gamma_density_scaled(double x, double a, double scale) noexcept {
  const double y = x / scale;
  const double u = scaled_offset(x, a, scale);
  double ln_density = special_detail::gamma_scale_log(a, y, u) - std::log(y);
  // y is x / scale (1 + delta): unless the logarithm came from u alone, its value moves by
  // delta ((a - 1) - y), which at y near 800 is 800 ulps.
  if (a < special_detail::kStirlingFrom || std::fabs(u) > 0.25) {
    const double delta = std::fma(-y, scale, x) / x;
    if (std::isfinite(delta)) ln_density += delta * ((a - 1) - y);
  }
  return exp_scaled(ln_density, 1, scale);
}

double exp_scaled(double ln_value, double mul, double div1, double div2) noexcept {
  auto normal = [](double v) { return std::isfinite(v) && v >= DBL_MIN; };
  const double e = std::exp(ln_value);
  const double top = e * mul, below = div1 * div2;
  if (normal(e) && normal(top) && normal(below) && normal(top / below)) return top / below;
  if (std::isnan(ln_value) || !(mul > 0) || !(div1 > 0) || !(div2 > 0)) return std::isnan(ln_value) ? ln_value : top / below;
  int em = 0, e1 = 0, e2 = 0;
  const double mm = std::frexp(mul, &em), m1 = std::frexp(div1, &e1), m2 = std::frexp(div2, &e2);
  const double t = ln_value + (std::log(mm) - std::log(m1) - std::log(m2));
  // Far beyond the doubles either way (the exponent would not fit an int).
  if (!(t < 1e5)) return HUGE_VAL;
  if (!(t > -1e5)) return 0.0;
  // t = j ln 2 + r with |r| <= ln 2 / 2; ln 2's high part has zero low bits, so j times
  // it is exact.
  constexpr double kLn2 = 0.6931471805599453, kLn2Hi = 6.93147180369123816490e-01,
                   kLn2Lo = 1.90821492927058770002e-10;
  const double j = std::nearbyint(t / kLn2);
  const double r = (t - j * kLn2Hi) - j * kLn2Lo;
  return std::ldexp(std::exp(r), static_cast<int>(j) + em - e1 - e2);
}

double ln_gamma_diff(double a, double d) noexcept {
  using namespace special_detail;
  if (a < kStirlingFrom || a + d < kStirlingFrom) return ln_gamma(a + d) - ln_gamma(a);
  return (a - 0.5) * std::log1p(d / a) + d * std::log(a + d) - d + stirling_error(a + d) - stirling_error(a);
}

double stirlerr(double n) noexcept {
  using namespace special_detail;
  // ln(n!) - ((n + 1/2) ln n - n + ln sqrt(2 pi)) for n = 1 .. 14; the series from 15 on.
  constexpr double kSmall[] = {0.08106146679532726,  0.0413406959554093,   0.02767792568499834,
                               0.020790672103765093, 0.016644691189821193, 0.013876128823070748,
                               0.01189670994589177,  0.010411265261972096, 0.009255462182712733,
                               0.00833056343336287,  0.007573675487951841, 0.00694284010720953,
                               0.006408994188004207, 0.0059513701127588475};
  if (n >= kStirlingFrom) return stirling_error(n);
  if (n >= 1 && is_integer(n)) return kSmall[static_cast<int>(n) - 1];
  return ln_gamma(n + 1) - ((n + 0.5) * std::log(n) - n + kLnSqrt2Pi);
}

double bd0(double x, double m, double d) noexcept {
  if (x == 0) return m;
  const double v = d / (x + m);
  if (std::fabs(v) < 0.6) {
    // x ln(x / m) = 2 x atanh(v), and 2 x v - d = d v: the series of atanh without its first
    // term, which is what cancels against d.
    const double v2 = v * v;
    double sum = d * v;
    double term = 2 * x * v;
    for (int j = 1; j < 400; ++j) {
      term *= v2;
      const double next = sum + term / (2 * j + 1);
      if (next == sum) break;
      sum = next;
    }
    return sum;
  }
  // Far from the mean little cancels; ln(x / m) gets back the rounding of the quotient.
  const double r = x / m;
  if (!std::isfinite(r) || r < DBL_MIN) return x * (std::log(x) - std::log(m)) - d;
  return x * (std::log(r) + std::fma(-r, m, x) / x) - d;
}

double ln_beta_density(double x, double y, double a, double b) noexcept {
  const double ln_x = x < 0.5 ? std::log(x) : std::log1p(-y);
  const double ln_y = y < 0.5 ? std::log(y) : std::log1p(-x);
  return special_detail::beta_front_log(x, y, a, b) - ln_x - ln_y;
}

double beta_density(double x, double y, double a, double b) noexcept { return std::exp(ln_beta_density(x, y, a, b)); }

double reg_inc_beta(double x, double a, double b) noexcept { return reg_inc_beta(x, 1 - x, a, b); }

double reg_inc_beta(double x, double y, double a, double b) noexcept {
  if (std::isnan(x) || std::isnan(y) || std::isnan(a) || std::isnan(b)) return std::nan("");
  if (a <= 0 || b <= 0 || x < 0 || x > 1) return std::nan("");
  if (x == 0) return 0.0;
  if (y == 0) return 1.0;
  // Below the switch point the result is the smaller side and comes straight from the
  // fraction in x; above it the smaller side is the fraction in y, taken from 1.
  // Compared through the smaller of x and y, which carries the digits: with a huge a, x
  // and the switch point can both round to 1 while y = 1 - x is still exact.
  bool in_x = x <= 0.5 ? x < (a + 1) / (a + b + 2) : y > (b + 1) / (a + b + 2);
  // With one parameter huge and the other modest, the smaller side in a variable near 1
  // comes from the expansion for a large parameter.
  constexpr double kLarge = 1000, kSmall = 40;
  // (a modest one: below kSmall, or below a third of the square root of the huge one)
  if (in_x && a >= kLarge && (b <= kSmall || b * b <= 0.1 * a)) {
    const double w = special_detail::beta_large_a(a, b, x, y);
    if (!std::isnan(w)) return std::clamp(w, 0.0, 1.0);
  } else if (!in_x && b >= kLarge && (a <= kSmall || a * a <= 0.1 * b)) {
    const double w = special_detail::beta_large_a(b, a, y, x);
    if (!std::isnan(w)) return std::clamp(1 - w, 0.0, 1.0);
  }
  // Two large parameters: the fraction would drift by about a + b ulps.
  if (std::min(a, b) >= 50 && a + b >= 4000 && std::min(a, b) < 1e30) {
    const double w = special_detail::beta_both_large(a, b, x, y, in_x);
    if (!std::isnan(w)) return std::clamp(in_x ? w : 1 - w, 0.0, 1.0);
  }
  // A fraction in a variable near 1 loses about (a + b) ulps. With one parameter huge and
  // the other below 1, the fraction in the small variable keeps its digits a little past
  // the switch point, while that variable times (a + b) stays small.
  constexpr double kHuge = 1e4, kReach = 6;
  if (!in_x && a < 1 && b >= kHuge && x * (a + b) < kReach) in_x = true;
  else if (in_x && b < 1 && a >= kHuge && y * (a + b) < kReach) in_x = false;
  const double bt = std::exp(special_detail::beta_front_log(x, y, a, b));
  // A factor that underflows leaves the smaller side below the doubles, and spares the
  // fraction, whose terms overflow when a and b are huge.
  if (bt == 0) return in_x ? 0.0 : 1.0;
  if (std::min(a, b) >= 1e30) {
    // Near the mode the fraction would need about sqrt(a) steps and drifts on the way. At
    // these shapes the beta is the normal to double precision (its skewness is below
    // 1e-15), at the distance (x c - a) / c from the mean, with x c - a = x b - y a.
    const double ya = y * a;
    const double d = std::fma(x, b, -ya) - std::fma(y, a, -ya);
    return norm_cdf(d * std::sqrt((a + b) / b) / std::sqrt(a));
  }
  // (held to [0, 1]: the fraction's rounding can carry a side near 1 past it)
  if (in_x) return std::clamp(bt * special_detail::beta_cf(a, b, x, y) / a, 0.0, 1.0);
  return std::clamp(1 - bt * special_detail::beta_cf(b, a, y, x) / b, 0.0, 1.0);
}

double beta_cf(double a, double b, double x) noexcept { return special_detail::beta_cf(a, b, x, 1 - x); }

namespace {
namespace special_detail {
double beta_cf(double a, double b, double x, double y) noexcept {
  double qab = a + b;
  double qap = a + 1;
  double qam = a - 1;
  double c = 1;
  // 1 - (a + b) x / (a + 1), written so that x near 1 loses no digits.
  double d0 = (a * y + 1 - b * x) / qap;
  double d = std::fabs(d0) < kTiny ? kBig : 1 / d0;
  double h = d;
  for (int m = 1; m < special_detail::kMaxTerms; ++m) {
    double m2 = 2.0 * m;
    // x multiplied in first: with a huge shape and a tiny x the bare products overflow.
    double aa = (x * (b - m)) * m / ((qam + m2) * (a + m2));
    d = aa * d + 1;
    c = aa / c + 1;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = std::fabs(d) < kTiny ? kBig : 1 / d;
    h = h * (d * c);
    aa = -((x * (qab + m)) * (a + m)) / ((a + m2) * (qap + m2));
    d = aa * d + 1;
    c = aa / c + 1;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = std::fabs(d) < kTiny ? kBig : 1 / d;
    double del = d * c;
    h = h * del;
    if (std::fabs(del - 1) < 1e-16) return h;
  }
  return std::nan("");
}
}  // namespace special_detail
}  // namespace

const GaussRule& gauss_rule16() noexcept {
  // By Newton's method on the Legendre polynomial.
  static const GaussRule rule = [] {
    constexpr int kN = 16;
    auto legendre = [](double x, double& deriv) {
      double p0 = 1, p1 = x;
      for (int k = 2; k <= kN; ++k) {
        const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      deriv = kN * (x * p1 - p0) / (x * x - 1);
      return p1;
    };
    GaussRule r{};
    for (int i = 0; i < kN; ++i) {
      double x = std::cos(kPi * (i + 0.75) / (kN + 0.5)), deriv = 0;
      for (int it = 0; it < 50; ++it) {
        const double step = legendre(x, deriv) / deriv;
        x -= step;
        if (std::fabs(step) < 1e-16) break;
      }
      legendre(x, deriv);
      r.x[i] = x;
      r.w[i] = 2 / ((1 - x * x) * deriv * deriv);
    }
    return r;
  }();
  return rule;
}

double erf(double w) noexcept {
  if (std::isnan(w)) return w;
  if (w == 0) return 0.0;
  if (std::fabs(w) < 0.5) {
    double s = special_detail::erf_series(w);
    return (s + s) / kSqrtPi;
  }
  double p = reg_gamma_p(0.5, w * w);
  return w < 0 ? -p : p;
}

double erfc(double w) noexcept {
  if (std::isnan(w)) return w;
  if (w == 0) return 1.0;
  if (std::fabs(w) < 0.5) {
    double s = special_detail::erf_series(w);
    return 1 - (2 * s / kSqrtPi);
  }
  if (w >= 0.5) return reg_gamma_q(0.5, w * w);
  return 1 + reg_gamma_p(0.5, w * w);
}

double erf_diff(double lo, double hi) noexcept {
  if (std::isnan(lo) || std::isnan(hi)) return std::nan("");
  const double width = hi - lo;
  if (std::fabs(width) <= 1 && std::fabs(width * (lo + hi)) <= 1) {
    // e^-t^2 changes by at most e over the span: integrated there, relative to its value
    // at the point t0 of the span nearest 0, so nothing cancels.
    const double t0 = (lo > 0) == (hi > 0) ? (lo > 0 ? std::min(lo, hi) : std::max(lo, hi)) : 0.0;
    const double sq = t0 * t0, sq_low = std::fma(t0, t0, -sq);
    const GaussRule& g = gauss_rule16();
    const double mid = (lo + hi) / 2, half = width / 2;
    double sum = 0;
    for (int i = 0; i < 16; ++i) {
      const double t = mid + half * g.x[i];
      sum += g.w[i] * std::exp(-((t - t0) * (t + t0)));
    }
    return 2 / kSqrtPi * std::exp(-sq) * (1 - sq_low) * sum * half;
  }
  // Far apart: in one tail the complements keep the digits, across 0 nothing cancels.
  if (lo >= 0.5 && hi >= 0.5) return erfc(lo) - erfc(hi);
  if (lo <= -0.5 && hi <= -0.5) return erfc(-hi) - erfc(-lo);
  return erf(hi) - erf(lo);
}

double norm_cdf(double x) noexcept {
  double z = x / (-kSqrt2);
  return functions::special::erfc(z) * 0.5;
}

double norm_inv(double p) noexcept {
  // Rational approximation in three regions, then two Halley steps.
  constexpr double a1 = -39.69683028665376, a2 = 220.9460984245205, a3 = -275.9285104469687,
                   a4 = 138.357751867269, a5 = -30.66479806614716, a6 = 2.506628277459239;
  constexpr double b1 = -54.47609879822406, b2 = 161.5858368580409, b3 = -155.6989798598866,
                   b4 = 66.80131188771972, b5 = -13.28068155288572;
  constexpr double c1 = -0.007784894002430293, c2 = -0.3223964580411365, c3 = -2.400758277161838,
                   c4 = -2.549732539343734, c5 = 4.374664141464968, c6 = 2.938163982698783;
  constexpr double d1 = 0.007784695709041462, d2 = 0.3224671290700398, d3 = 2.445134137142996,
                   d4 = 3.754408661907416;
  if (!(p > 0 && p < 1)) return std::nan("");
  // Above the central region only the digits of 1 - p (exact there) are left to match:
  // the lower tail's quantile of 1 - p, mirrored.
  if (p > 0.97575) return -norm_inv(1 - p);
  double x;
  if (p < 0.02425) {
    double q = std::sqrt(std::log(p) * -2);
    x = (((((c1 * q + c2) * q + c3) * q + c4) * q + c5) * q + c6) /
        ((((d1 * q + d2) * q + d3) * q + d4) * q + 1);
  } else {
    double q = p - 0.5;
    double r = q * q;
    x = (((((a1 * r + a2) * r + a3) * r + a4) * r + a5) * r + a6) * q /
        (((((b1 * r + b2) * r + b3) * r + b4) * r + b5) * r + 1);
  }
  // Near 1/2 the difference is taken from Phi(x) - 1/2 and p - 1/2 (exact there), so
  // that the small root keeps the digits that Phi(x) - p cancels away.
  const bool central = std::fabs(p - 0.5) < 0.125;
  for (int step = 0; step < 2; ++step) {
    double u;
    if (p < 1e-300 && x < -30) {
      // Phi(x) itself is subnormal or nearly so: (Phi(x) - p) / phi(x) from ln Phi(x),
      // through the asymptotic series of the Mills ratio Phi(x) / phi(x).
      const double r = 1 / (x * x);
      double term = 1, series = 1;
      for (int k = 1; k < 20 && std::fabs(term) > 1e-18; ++k) {
        term *= -(2 * k - 1) * r;
        series += term;
      }
      const double mills = series / -x;
      const double g = std::log(mills) - x * x * 0.5 - kLnSqrt2Pi - std::log(p);  // ln(Phi(x) / p)
      u = -std::expm1(-g) * mills;
    } else {
      const double e = central ? functions::special::erf(x / kSqrt2) * 0.5 - (p - 0.5)
                               : functions::special::erfc(x / (-kSqrt2)) * 0.5 - p;
      // e / phi(x) through logarithms: exp(x^2 / 2) alone overflows for the smallest p.
      u = e == 0 ? 0.0 : std::copysign(std::exp(std::log(std::fabs(e)) + x * x * 0.5), e) * kSqrt2Pi;
    }
    double next = x - u / (x * u * 0.5 + 1);
    if (!std::isfinite(next)) return x;
    x = next;
  }
  return x;
}

}  // namespace functions::special
