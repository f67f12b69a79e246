#include "functions/special.h"

#include <cmath>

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

struct GammaPQ {
  double p;
  double q;
};

// Shared body of P(a, x) and Q(a, x): series below a + 1, continued fraction above.
GammaPQ gamma_pq(double a, double x) {
  const double nan = std::nan("");
  if (!(a > 0) || !std::isfinite(a) || std::isnan(x) || x < 0) return {nan, nan};
  if (x == 0) return {0.0, 1.0};
  if (std::isinf(x)) return {1.0, 0.0};
  double scale_log = (a * std::log(x) - x) - ln_gamma(a);
  if (x < a + 1) {
    double sum = 1 / a;
    double del = 1 / a;
    double ap = a;
    for (int i = 0; i < 10000; ++i) {
      ap = ap + 1;
      del = del * (x / ap);
      sum = sum + del;
      if (std::fabs(del) < std::fabs(sum) * 1e-17) break;
    }
    double p = sum * std::exp(scale_log);
    return {p, 1 - p};
  }
  double b = x + 1 - a;
  double c = kBig;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i <= 9999; ++i) {
    double an = -(i * (i - a));
    b = b + 2;
    d = an * d + b;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = std::fabs(d) < kTiny ? kBig : 1 / d;
    double del = d * c;
    h = h * del;
    if (std::fabs(del - 1) < 1e-17) break;
  }
  double q = h * std::exp(scale_log);
  return {1 - q, q};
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

double reg_gamma_p(double a, double x) noexcept { return special_detail::gamma_pq(a, x).p; }

double reg_gamma_q(double a, double x) noexcept { return special_detail::gamma_pq(a, x).q; }

double reg_inc_beta(double x, double a, double b) noexcept {
  if (std::isnan(x) || std::isnan(a) || std::isnan(b)) return std::nan("");
  if (a <= 0 || b <= 0 || x < 0 || x > 1) return std::nan("");
  if (x == 0) return 0.0;
  if (x == 1) return 1.0;
  double ln_b = (ln_gamma(a) + ln_gamma(b)) - ln_gamma(a + b);
  double bt = std::exp(b * std::log(1 - x) + (a * std::log(x) - ln_b));
  if (x < (a + 1) / (a + b + 2)) return bt * beta_cf(a, b, x) / a;
  return 1 - bt * beta_cf(b, a, 1 - x) / b;
}

double beta_cf(double a, double b, double x) noexcept {
  double qab = a + b;
  double qap = a + 1;
  double qam = a - 1;
  double c = 1;
  double d0 = 1 - qab * x / qap;
  double d = std::fabs(d0) < kTiny ? kBig : 1 / d0;
  double h = d;
  for (int m = 1; m <= 9999; ++m) {
    double m2 = 2.0 * m;
    double aa = x * ((b - m) * m) / ((qam + m2) * (a + m2));
    d = aa * d + 1;
    c = aa / c + 1;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = std::fabs(d) < kTiny ? kBig : 1 / d;
    h = h * (d * c);
    aa = x * (-((a + m) * (qab + m))) / ((a + m2) * (qap + m2));
    d = aa * d + 1;
    c = aa / c + 1;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = std::fabs(d) < kTiny ? kBig : 1 / d;
    double del = d * c;
    h = h * del;
    if (std::fabs(del - 1) < 1e-16) break;
  }
  return h;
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
  double x;
  if (p < 0.02425) {
    double q = std::sqrt(std::log(p) * -2);
    x = (((((c1 * q + c2) * q + c3) * q + c4) * q + c5) * q + c6) /
        ((((d1 * q + d2) * q + d3) * q + d4) * q + 1);
  } else if (p <= 0.97575) {
    double q = p - 0.5;
    double r = q * q;
    x = (((((a1 * r + a2) * r + a3) * r + a4) * r + a5) * r + a6) * q /
        (((((b1 * r + b2) * r + b3) * r + b4) * r + b5) * r + 1);
  } else {
    double q = std::sqrt(std::log(1 - p) * -2);
    x = -(((((c1 * q + c2) * q + c3) * q + c4) * q + c5) * q + c6) /
        ((((d1 * q + d2) * q + d3) * q + d4) * q + 1);
  }
  for (int step = 0; step < 2; ++step) {
    double e = functions::special::erfc(x / (-kSqrt2)) * 0.5 - p;
    double u = std::exp(x * x * 0.5) * (e * kSqrt2Pi);
    double next = x - u / (x * u * 0.5 + 1);
    if (!std::isfinite(next)) return x;
    x = next;
  }
  return x;
}

}  // namespace functions::special
