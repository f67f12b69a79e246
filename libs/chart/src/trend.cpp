/*
 * Fits trendlines to chart points by least squares, computes moving averages, and turns the
 * results into label and name text. fit_trendline drops unusable points, takes logs where the kind
 * needs them, solves the normal equations in a centred and scaled variable, and keeps both the
 * scaled coefficients and their expanded form. equation and r_squared format such a finished fit,
 * going through num_text for the numbers. No state is kept between calls, and a fit that cannot be
 * computed comes back as nullopt.
 */
#include "chart/trend.h"

#include "chart/data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace chart::trend {

namespace {

namespace tk = model::features::trendline;

bool is_kind(const model::features::TrendlineKind& k, auto tag) {
  return std::holds_alternative<decltype(tag)>(k.v);
}

constexpr std::array<std::string_view, 7> kPowerLabels{"", "x", "x²", "x³", "x⁴", "x⁵", "x⁶"};

// Solves a x = b in place by Gaussian elimination with partial pivoting; false when the
// system is singular, ill-conditioned or gives non-finite results.
bool solve(std::vector<std::vector<double>>& a, std::vector<double>& b, std::vector<double>& x) {
  const std::size_t n = b.size();
  double biggest = 0;
  for (const auto& row : a)
    for (double v : row) biggest = std::max(biggest, std::abs(v));
  // std::max keeps the old value when v is NaN, so a NaN entry passes here and is caught later by
  // the pivot test.
  if (!std::isfinite(biggest) || !(biggest > 0)) return false;
  // The limit grows with the largest entry, so scaling the whole system by a constant does not
  // change the verdict. With a largest entry of 50 a pivot must exceed 5e-12.
  const double tol = 1e-13 * biggest;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) >= std::abs(a[p][c])) p = r;  // on equal values the lower row wins
    std::swap(a[p], a[c]);
    std::swap(b[p], b[c]);
    double piv = a[c][c];
    if (!std::isfinite(piv) || !(std::abs(piv) > tol)) return false;
    for (std::size_t r = c + 1; r < n; ++r) {
      double f = a[r][c] / piv;
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  x.assign(n, 0);
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= a[i][k] * x[k];
    x[i] = s / a[i][i];
    if (!std::isfinite(x[i])) return false;
  }
  return true;
}

// Coefficients run from the constant upwards: {1, 2, 3} at u = 2 goes 3, 8, 17.
double horner(const std::vector<double>& c, double u) {
  double y = 0;
  for (std::size_t i = c.size(); i-- > 0;) y = y * u + c[i];
  return y;
}

}  // namespace

// Kinds other than Polynomial are fitted as straight lines, some of them in logs. The upper limit
// of 6 also keeps equation() within kPowerLabels.
int degree(const model::features::TrendlineKind& kind) {
  if (auto* p = std::get_if<tk::Polynomial>(&kind.v)) return std::clamp<int>(p->value, 2, 6);
  return 1;
}

// moving_average and auto_name both go through this clamp, so the name shows the period really
// used; a stored 0 becomes 2.
std::uint32_t ma_period(std::uint32_t stored) { return std::clamp<std::uint32_t>(stored, 2, 255); }

std::optional<TrendFit> fit_trendline(const TrendlineData& td, std::span<const XY> points) {
  const auto& kind = td.trendline.kind;
  if (is_kind(kind, tk::MovingAverage{})) return std::nullopt;
  const int n = degree(kind);
  // Taking logs makes these kinds linear: a·x^b becomes ln a + b·ln x, and a·e^(bx) becomes ln a +
  // b·x. Logarithmic logs x alone.
  const bool log_x = is_kind(kind, tk::Logarithmic{}) || is_kind(kind, tk::Power{});
  const bool log_y = is_kind(kind, tk::Exponential{}) || is_kind(kind, tk::Power{});

  std::vector<XY> tv;
  tv.reserve(points.size());
  for (auto [x, y] : points) {
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    if ((log_x && !(x > 0)) || (log_y && !(y > 0))) continue;
    tv.emplace_back(log_x ? std::log(x) : x, log_y ? std::log(y) : y);
  }
  // A curve of degree n has n + 1 coefficients, so degree 6 needs at least seven usable points.
  if (tv.size() < 2 || tv.size() <= static_cast<std::size_t>(n)) return std::nullopt;

  std::optional<double> b0;
  const auto& icpt = td.trendline.intercept;
  if (icpt && std::isfinite(*icpt)) {
    if (is_kind(kind, tk::Linear{}) || is_kind(kind, tk::Polynomial{})) {
      b0 = *icpt;
    } else if (is_kind(kind, tk::Exponential{}) && *icpt > 0 && std::isfinite(std::log(*icpt))) {
      b0 = std::log(*icpt);
    }
  }
  TrendFit fit;
  fit.kind = kind;
  // The centre is moved only when the constant is free. unit_coefs[0] is the value at t = center,
  // so a shifted centre would pin the intercept at the wrong place.
  if (!b0) {
    double sum = 0;
    for (auto [t, v] : tv) sum += t;
    fit.center = sum / static_cast<double>(tv.size());
  }
  double scale = 0;
  for (auto [t, v] : tv) scale = std::max(scale, std::abs(t - fit.center));
  // The scale is zero when every t sits on the centre, such as two points at x = 3, and dividing
  // by it would fail.
  if (!std::isfinite(scale) || !(scale > 0)) return std::nullopt;
  fit.scale = scale;

  // A fixed intercept removes the constant column. Degree 2 then solves two unknowns, for u and
  // u², instead of three.
  const int first = b0 ? 1 : 0;
  const std::size_t m = static_cast<std::size_t>(n - first + 1);
  const double base = b0.value_or(0);
  std::vector<std::vector<double>> a(m, std::vector<double>(m, 0));
  std::vector<double> rhs(m, 0), row(m);
  for (auto [t, v] : tv) {
    // u stays within -1 to 1, so even the u^12 sums of a degree 6 fit do not dwarf the others.
    double u = (t - fit.center) / scale;
    double p = first ? u : 1;
    for (std::size_t k = 0; k < m; ++k, p *= u) row[k] = p;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j) a[i][j] += row[i] * row[j];
      rhs[i] += (v - base) * row[i];
    }
  }
  std::vector<double> free;
  if (!solve(a, rhs, free)) return std::nullopt;

  fit.unit_coefs.assign(static_cast<std::size_t>(n) + 1, 0);
  if (b0) fit.unit_coefs[0] = *b0;
  for (std::size_t k = 0; k < m; ++k) fit.unit_coefs[k + static_cast<std::size_t>(first)] = free[k];

  // Back into t: each unit term c_k ((t - center) / scale)^k expanded binomially.
  fit.coefs.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int k = 0; k <= n; ++k) {
    // With center 4, scale 2 and unit coefficients {5, 6}, ck for k = 1 is 3. It adds 3 to
    // coefs[1] and -12 to coefs[0], giving -7 + 3t, which is 5 at t = 4 as before.
    double ck = fit.unit_coefs[static_cast<std::size_t>(k)] / std::pow(scale, k);
    double binom = 1;  // C(k, j), built from j = k downwards
    for (int j = k; j >= 0; --j) {
      fit.coefs[static_cast<std::size_t>(j)] += ck * binom * std::pow(-fit.center, k - j);
      // For k = 3 this steps through 1, 3, 3, 1.
      binom = binom * j / (k - j + 1);
    }
  }
  for (double c : fit.coefs)
    if (!std::isfinite(c)) return std::nullopt;

  double sse = 0, sst = 0, mean = 0;
  for (auto [t, v] : tv) mean += v;
  mean /= static_cast<double>(tv.size());
  for (auto [t, v] : tv) {
    // Residuals use the scaled form, which loses less to cancellation than the expanded one. For
    // Exponential and Power they are differences in ln y.
    double r = v - horner(fit.unit_coefs, (t - fit.center) / scale);
    sse += r * r;
    // With a fixed intercept the spread is measured from that intercept, not from the mean.
    double d = v - (b0 ? *b0 : mean);
    sst += d * d;
  }
  // Flat data has no spread, so r2 stays unset and r_squared prints #N/A.
  if (std::isfinite(sst) && sst > 0 && std::isfinite(sse)) fit.r2 = 1 - sse / sst;
  return fit;
}

std::string trim_zeros(std::string_view text) {
  std::string s(text);
  // Text without a point is left alone, or "100" would shrink to "1".
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string num_text(double v) {
  if (!std::isfinite(v)) return "#NUM!";
  if (v == 0) return "0";
  double a = std::abs(v);
  char buf[64];
  // Outside this range the text turns scientific: 0.00002 is printed as 2.0000e-05 and ends up as
  // "2E-05".
  if (a >= 1e-4 && a < 1e11) {
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = trim_zeros(buf);
    return s == "-0" ? "0" : s;
  }
  std::snprintf(buf, sizeof buf, "%.4e", v);
  std::string_view s = buf;
  auto e = s.find('e');
  std::string mant = trim_zeros(s.substr(0, e));
  std::string_view ex = s.substr(e + 1);
  char sign = ex.front() == '-' ? '-' : '+';
  if (ex.front() == '-' || ex.front() == '+') ex.remove_prefix(1);
  while (ex.size() > 2 && ex.front() == '0') ex.remove_prefix(1);
  return mant + "E" + sign + std::string(ex);
}

// Zero terms are skipped and a coefficient of 1 is left out before a label, so -1 x², 0 x and 3
// give "y = -x² + 3".
std::string terms(std::span<const std::pair<double, std::string_view>> pairs) {
  std::string out = "y = ";
  bool any = false;
  for (auto [c, label] : pairs) {
    std::string mag = num_text(std::abs(c));
    if (mag == "0") continue;
    if (!any)
      out += c < 0 ? "-" : "";
    else
      out += c < 0 ? " - " : " + ";
    if (!(mag == "1" && !label.empty())) out += mag;
    out += label;
    any = true;
  }
  if (!any) out += "0";
  return out;
}

std::string TrendFit::equation() const {
  double c0 = coefs.empty() ? 0 : coefs[0], c1 = coefs.size() > 1 ? coefs[1] : 0;
  // For these two kinds coefs[0] holds the log of the factor, so exp brings it back.
  if (is_kind(kind, tk::Exponential{})) return "y = " + num_text(std::exp(c0)) + "e^(" + num_text(c1) + "x)";
  if (is_kind(kind, tk::Power{})) return "y = " + num_text(std::exp(c0)) + "x^" + num_text(c1);
  std::vector<std::pair<double, std::string_view>> pairs;
  if (is_kind(kind, tk::Logarithmic{})) {
    pairs = {{c1, "ln(x)"}, {c0, ""}};
  } else {
    for (std::size_t k = coefs.size(); k-- > 0;)
      pairs.emplace_back(coefs[k], k < kPowerLabels.size() ? kPowerLabels[k] : std::string_view{});
  }
  return terms(pairs);
}

std::string TrendFit::r_squared() const { return r2 ? "R² = " + num_text(*r2) : "R² = #N/A"; }

std::vector<XY> moving_average(std::span<const XY> points, std::uint32_t period) {
  const std::size_t p = ma_period(period);
  std::vector<XY> pts;
  for (auto pt : points)
    if (std::isfinite(pt.first) && std::isfinite(pt.second)) pts.push_back(pt);
  std::vector<XY> out;
  // This also keeps the unsigned size below from wrapping.
  if (pts.size() < p) return out;
  out.reserve(pts.size() - p + 1);
  // Each average sits at the x of the last point in its window. Period 3 over 1, 2, 6, 4 gives 3
  // at the third x and 4 at the fourth.
  for (std::size_t end = p; end <= pts.size(); ++end) {
    double sum = 0;
    for (std::size_t i = end - p; i < end; ++i) sum += pts[i].second;
    out.emplace_back(pts[end - 1].first, sum / static_cast<double>(p));
  }
  return out;
}

std::string auto_name(const model::features::TrendlineKind& kind, std::string_view series_name) {
  std::string label = std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, tk::Linear>) return "Linear";
        if constexpr (std::is_same_v<K, tk::Exponential>) return "Expon.";
        if constexpr (std::is_same_v<K, tk::Logarithmic>) return "Log.";
        if constexpr (std::is_same_v<K, tk::Polynomial>) return "Poly.";
        if constexpr (std::is_same_v<K, tk::Power>) return "Power";
        if constexpr (std::is_same_v<K, tk::MovingAverage>) return std::to_string(ma_period(k.value)) + " per. Mov. Avg.";
        return "";
      },
      kind.v);
  return label + " (" + std::string(series_name) + ")";
}

}  // namespace chart::trend

namespace chart {

bool takes_trendlines(model::features::ChartKind kind) noexcept {
  using model::features::ChartKind;
  switch (kind) {
    case ChartKind::ColumnClustered:
    case ChartKind::BarClustered:
    case ChartKind::Line:
    case ChartKind::LineMarkers:
    case ChartKind::Area:
    case ChartKind::Scatter:
    case ChartKind::ScatterLines:
    case ChartKind::Bubble: return true;
    // A kind added to ChartKind gets no trendlines until it is listed above.
    default: return false;
  }
}

}  // namespace chart
