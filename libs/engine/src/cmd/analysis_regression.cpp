// Regression: ordinary least squares of one Y column on up to 16 X columns, with the
// summary, ANOVA, coefficient, residual and probability tables.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <compare>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/analysis_parts.h"

namespace engine::cmd::analysis {

namespace {
namespace regression_detail {

// Fits one y column on several x columns by least squares and lays the result out as a report.
// `regression` checks the shape of both ranges, converts the cells and requires enough
// observations before it calls `ols`, which divides by the residual degrees of freedom. `ols`
// gives nothing when its matrix can't be inverted, otherwise a Fit whose coefficients and standard
// errors both start with the intercept. The first tables sit at fixed rows, while the optional
// residual and probability tables start at a row that depends on the number of x columns.
constexpr std::size_t kMaxX = 16;

std::string x_name(std::size_t i) { return fmt::format("X Variable {}", i + 1); }
std::string y_name(std::size_t) { return "Y"; }

// An error value becomes NaN, which runs through the interval arithmetic and ends as #NUM! in the
// grid.
double number_or_nan(const Value& v) { return v.is_number() ? v.as_number() : std::nan(""); }

}  // namespace regression_detail
}  // namespace

// Solves the normal equations by inverting S and multiplying by t; the inverse is kept because it
// also scales the standard errors. Each column of x must hold at least n values, and the caller
// must leave a positive residual degree of freedom.
std::optional<Fit> ols(const std::vector<double>& y, const std::vector<std::vector<double>>& x, bool zero_constant) {
  const std::size_t n = y.size(), k = x.size();
  const double dn = static_cast<double>(n);
  double ybar = 0;
  std::vector<double> xbar(k, 0.0);
  // With a zero constant the means stay 0, so the same loops below work on the raw values.
  if (!zero_constant) {
    ybar = mean(y);
    for (std::size_t j = 0; j < k; ++j) xbar[j] = mean(x[j]);
  }
  // Centred cross products (raw sums with a zero constant).
  std::vector<std::vector<double>> S(k, std::vector<double>(k, 0.0));
  std::vector<double> t(k, 0.0);
  std::vector<std::vector<double>> dx(k, std::vector<double>(n));
  for (std::size_t j = 0; j < k; ++j)
    for (std::size_t i = 0; i < n; ++i) dx[j][i] = x[j][i] - xbar[j];
  for (std::size_t j = 0; j < k; ++j) {
    for (std::size_t l = 0; l <= j; ++l) {
      double s = 0;
      for (std::size_t i = 0; i < n; ++i) s += dx[j][i] * dx[l][i];
      S[j][l] = S[l][j] = s;
    }
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += dx[j][i] * (y[i] - ybar);
    t[j] = s;
  }
  double largest = 0;
  for (std::size_t j = 0; j < k; ++j) largest = std::max(largest, std::fabs(S[j][j]));
  // A column's tolerance also follows its own uncentred size: centring a constant column
  // can leave rounding dust far above a tolerance taken from the centred diagonal alone.
  std::vector<double> tol(k);
  for (std::size_t j = 0; j < k; ++j) {
    double raw = 0;
    for (double v : x[j]) raw += v * v;
    // A constant column of 1000 over 100 rows has raw = 1e8 and so a tolerance of 1e-4, although
    // its centred sum should be 0.
    tol[j] = 1e-12 * std::max({largest, raw, DBL_MIN});
  }
  // Row operations that turn `a` into the identity are repeated on `inv`, which starts as the
  // identity and ends as the inverse of S.
  std::vector<std::vector<double>> a = S, inv(k, std::vector<double>(k, 0.0));
  for (std::size_t j = 0; j < k; ++j) inv[j][j] = 1;
  for (std::size_t j = 0; j < k; ++j) {
    std::size_t r = j;
    for (std::size_t q = j; q < k; ++q)
      if (std::fabs(a[q][j]) >= std::fabs(a[r][j])) r = q;
    // The pivot is copied because dividing the row overwrites a[j][j] on the way; f below is
    // copied for the same reason.
    const double pivot = a[r][j];
    // Dependent columns end here. For 1, 2, 3 and its double, S is {2, 4}, {4, 8}; clearing the
    // first column with pivot 4 leaves 0 as the second pivot.
    if (std::isnan(pivot) || std::fabs(pivot) <= tol[j]) return std::nullopt;
    std::swap(a[j], a[r]);
    std::swap(inv[j], inv[r]);
    for (std::size_t c = 0; c < k; ++c) {
      a[j][c] /= pivot;
      inv[j][c] /= pivot;
    }
    for (std::size_t q = 0; q < k; ++q) {
      if (q == j) continue;
      const double f = a[q][j];
      if (f == 0) continue;
      for (std::size_t c = 0; c < k; ++c) {
        a[q][c] -= f * a[j][c];
        inv[q][c] -= f * inv[j][c];
      }
    }
  }
  Fit fit;
  std::vector<double> b(k, 0.0);
  for (std::size_t j = 0; j < k; ++j)
    for (std::size_t l = 0; l < k; ++l) b[j] += inv[j][l] * t[l];
  double b0 = 0;
  if (!zero_constant) {
    // The fitted plane passes through the means. For x = 1, 2, 3 and y = 3, 5, 7 the slope is 4 /
    // 2 = 2 and the intercept 5 - 2 * 2 = 1.
    b0 = ybar;
    for (std::size_t j = 0; j < k; ++j) b0 -= b[j] * xbar[j];
  }
  fit.coefficients.push_back(b0);
  fit.coefficients.insert(fit.coefficients.end(), b.begin(), b.end());
  fit.fitted.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = b0;
    for (std::size_t j = 0; j < k; ++j) v += b[j] * x[j][i];
    fit.fitted[i] = v;
    fit.sse += (y[i] - v) * (y[i] - v);
    // With a zero constant ybar is 0, so this is the raw sum of squares of the fitted values,
    // matching a df_total of n.
    fit.ssr += (v - ybar) * (v - ybar);
  }
  const double dk = static_cast<double>(k);
  fit.df_regression = dk;
  // The intercept costs one more degree of freedom: 10 observations and 2 columns leave 7, or 8
  // without it.
  fit.df_residual = zero_constant ? dn - dk : dn - dk - 1;
  fit.df_total = zero_constant ? dn : dn - 1;
  const double mse = fit.sse / fit.df_residual;
  if (zero_constant) {
    // The NaN holds the intercept's place, so that index i means the same coefficient in both
    // vectors.
    fit.std_errors.push_back(std::nan(""));
  } else {
    double q = 0;
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t l = 0; l < k; ++l) q += xbar[j] * inv[j][l] * xbar[l];
    // The intercept's variance grows with the distance of the x means from zero, which q measures
    // through the inverse.
    fit.std_errors.push_back(std::sqrt(mse * (1 / dn + q)));
  }
  for (std::size_t j = 0; j < k; ++j) fit.std_errors.push_back(std::sqrt(mse * inv[j][j]));
  return fit;
}

// No level given is a success with an empty optional, which the caller can tell from an invalid
// level; a fraction such as 0.9 is read as 90.
std::expected<std::optional<double>, EngineError> confidence(const json& p) {
  auto c = num(p, "confidence");
  if (!c) return std::optional<double>();
  double v = *c;
  if (v > 0 && v < 1) v *= 100;
  if (!(v > 0 && v < 100)) return std::unexpected(invalid(std::string(kConfidence)));
  return std::optional<double>(v);
}

Result regression(Session& s, const json& p) {
  const bool labels = flag(p, "labels");
  auto yr = input_range(s, p, "inputY", "y");
  if (!yr) return std::unexpected(yr.error());
  auto xr = input_range(s, p, "inputX", "x");
  if (!xr) return std::unexpected(xr.error());
  const RangeRef& yrange = yr->second;
  const RangeRef& xrange = xr->second;
  if (yrange.end.col != yrange.start.col) return std::unexpected(plain("Input Y range must be a single column."));
  if (yrange.end.row - yrange.start.row != xrange.end.row - xrange.start.row)
    return std::unexpected(plain("Input Y range and input X range must have the same number of rows."));
  if (xrange.end.col - xrange.start.col + 1 > regression_detail::kMaxX)
    return std::unexpected(
        plain(fmt::format("Input X range must have {} columns or fewer.", regression_detail::kMaxX)));
  auto yvars = variables(s, yr->first, yrange, false, labels, regression_detail::y_name);
  if (!yvars) return std::unexpected(yvars.error());
  auto xvars = variables(s, xr->first, xrange, false, labels, regression_detail::x_name);
  if (!xvars) return std::unexpected(xvars.error());
  if (yvars->empty()) return std::unexpected(invalid("empty input Y range"));
  // Blanks aren't skipped for y or x, since a dropped cell would move later rows out of step
  // between the columns.
  auto y = numbers(yvars->front().values, false);
  if (!y) return std::unexpected(y.error());
  std::vector<std::vector<double>> x;
  for (const Var& v : *xvars) {
    auto xs = numbers(v.values, false);
    if (!xs) return std::unexpected(xs.error());
    x.push_back(std::move(*xs));
  }
  const bool zero = flag(p, "constantZero");
  const std::size_t n = y->size(), k = x.size();
  // This keeps df_residual at 1 or more: two x columns with an intercept need at least 4
  // observations.
  if (!(zero ? n > k : n > k + 1)) return std::unexpected(plain("Too few observations for this many X variables."));
  auto fit = ols(*y, x, zero);
  if (!fit) return std::unexpected(plain("The X variables are collinear; the regression can't be computed."));
  auto level = confidence(p);
  if (!level) return std::unexpected(level.error());
  const double c = level->value_or(95);

  Grid g;
  const double sst = fit->ssr + fit->sse;
  const double dfR = fit->df_regression, dfE = fit->df_residual, dfT = fit->df_total;
  const double mse = fit->sse / dfE;
  // A y without variation can leave sst at 0; R Square and Multiple R then show #DIV/0!.
  const double r2 = sst > 0 ? fit->ssr / sst : std::nan("");
  g.txt(0, 0, "SUMMARY OUTPUT");
  g.txt(2, 0, "Regression Statistics");
  g.txt(3, 0, "Multiple R");
  g.put(3, 1, or_error(std::sqrt(r2), CellError::Div0));
  g.txt(4, 0, "R Square");
  g.put(4, 1, or_error(r2, CellError::Div0));
  g.txt(5, 0, "Adjusted R Square");
  g.put(5, 1, or_error(1 - mse / (sst / dfT), CellError::Div0));
  g.txt(6, 0, "Standard Error");
  g.put(6, 1, or_error(std::sqrt(mse), CellError::Div0));
  g.txt(7, 0, "Observations");
  g.put(7, 1, or_error(static_cast<double>(n), CellError::Div0));

  g.txt(9, 0, "ANOVA");
  g.labels(10, 1, {"df", "SS", "MS", "F", "Significance F"});
  // A perfect fit has mse 0, so f isn't finite and both F cells become #DIV/0!.
  const double f = (fit->ssr / dfR) / mse;
  g.txt(11, 0, "Regression");
  g.num(11, 1, dfR);
  g.num(11, 2, fit->ssr);
  g.num(11, 3, fit->ssr / dfR);
  g.put(11, 4, or_error(f, CellError::Div0));
  g.put(11, 5, std::isfinite(f) ? callf("F.DIST.RT", f, dfR, dfE) : Value::error(CellError::Div0));
  g.txt(12, 0, "Residual");
  g.num(12, 1, dfE);
  g.num(12, 2, fit->sse);
  g.num(12, 3, mse);
  g.txt(13, 0, "Total");
  g.num(13, 1, dfT);
  g.num(13, 2, sst);

  const std::string lower = "Lower " + percent_text(c), upper = "Upper " + percent_text(c);
  // The 95% pair is fixed and the pair for the chosen level always follows, so at the default
  // level the two pairs repeat each other.
  g.labels(15, 1, {"Coefficients", "Standard Error", "t Stat", "P-value", "Lower 95%", "Upper 95%", lower, upper});
  const double t95 = regression_detail::number_or_nan(callf("T.INV.2T", 0.05, dfE));
  const double tc = regression_detail::number_or_nan(callf("T.INV.2T", 1 - c / 100, dfE));
  for (std::size_t i = 0; i <= k; ++i) {
    const auto row = static_cast<std::uint32_t>(16 + i);
    g.txt(row, 0, i == 0 ? std::string("Intercept") : (*xvars)[i - 1].name);
    const double b = fit->coefficients[i], se = fit->std_errors[i];
    g.num(row, 1, b);
    // A forced zero intercept shows its coefficient 0, but has no error or interval to report.
    if (i == 0 && zero) {
      for (std::uint32_t col = 2; col <= 8; ++col) g.err(row, col, CellError::NA);
      continue;
    }
    const double t = b / se;
    g.put(row, 2, or_error(se, CellError::Div0));
    g.put(row, 3, or_error(t, CellError::Div0));
    g.put(row, 4, std::isfinite(t) ? callf("T.DIST.2T", std::fabs(t), dfE) : Value::error(CellError::Div0));
    g.num(row, 5, b - t95 * se);
    g.num(row, 6, b + t95 * se);
    g.num(row, 7, b - tc * se);
    g.num(row, 8, b + tc * se);
  }

  const bool residuals = flag(p, "residuals"), standardized = flag(p, "standardizedResiduals");
  const bool probability = flag(p, "normalProbability");
  // The coefficients end at row 16 + k, so three rows stay empty: with k = 2 they end at row 18
  // and R is 22.
  const auto R = static_cast<std::uint32_t>(k + 20);
  const std::string& yname = yvars->front().name;
  if (residuals || standardized) {
    g.txt(R, 0, "RESIDUAL OUTPUT");
    g.labels(R + 2, 0, {"Observation", "Predicted " + yname, "Residuals"});
    if (standardized) g.txt(R + 2, 3, "Standard Residuals");
    // The divisor is n - 1, not dfE, so this scale differs from the Standard Error in the summary
    // when dfE is another number.
    const double scale = std::sqrt(fit->sse / static_cast<double>(n - 1));
    for (std::size_t i = 0; i < n; ++i) {
      const auto row = static_cast<std::uint32_t>(R + 3 + i);
      const double e = (*y)[i] - fit->fitted[i];
      g.num(row, 0, static_cast<double>(i + 1));
      g.num(row, 1, fit->fitted[i]);
      g.num(row, 2, e);
      if (!standardized) continue;
      if (scale == 0 || !std::isfinite(scale) || !std::isfinite(e))
        g.err(row, 3, CellError::Div0);
      else
        g.num(row, 3, e / scale);
    }
  }
  if (probability) {
    // One column stays empty beside the residual table, which is 4 columns wide with standard
    // residuals and 3 without; alone, this table starts at column 0.
    const std::uint32_t col = standardized ? 5 : residuals ? 4 : 0;
    g.txt(R, col, "PROBABILITY OUTPUT");
    g.labels(R + 2, col, {"Percentile", yname});
    std::vector<double> sorted = *y;
    std::stable_sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
    for (std::size_t i = 0; i < n; ++i) {
      const auto row = static_cast<std::uint32_t>(R + 3 + i);
      // Each percentile is the middle of its share of 100: 4 observations give 12.5, 37.5, 62.5
      // and 87.5, paired with y in ascending order.
      g.num(row, col, (static_cast<double>(i) + 0.5) * 100 / static_cast<double>(n));
      g.num(row, col + 1, sorted[i]);
    }
  }
  return g;
}

}  // namespace engine::cmd::analysis
