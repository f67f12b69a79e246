// Correlation and covariance matrices, the three two-sample t-tests and the F-test
// for variances.
#include <cmath>

#include <nlohmann/json.hpp>

#include "cmd/analysis_parts.h"

namespace engine::cmd::analysis {

namespace {
namespace compare_detail {

// Σ(x − mx)(y − my) over the common length, divided by |x|.
Value covariance_p(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.empty()) return Value::error(CellError::Div0);
  // An empty y leaves n at 0, so the sum is 0 whatever my holds; the 0.0 avoids averaging nothing.
  const double mx = mean(x), my = y.empty() ? 0.0 : mean(y);
  const std::size_t n = std::min(x.size(), y.size());
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) s += (x[i] - mx) * (y[i] - my);
  // The means cover the whole vectors even if only the first n pairs are summed. For x = 1, 2, 3
  // and y = 2, 4, 6 the sum is 2 + 0 + 2 = 4, and 4 / 3 is about 1.33.
  const double c = s / static_cast<double>(x.size());
  if (!std::isfinite(c)) return Value::error(CellError::Num);
  return Value::number(c == 0 ? 0.0 : c);
}

// alpha: 0.05 unless given, and then strictly between 0 and 1.
std::expected<double, EngineError> alpha(const json& p) {
  auto a = num(p, "alpha");
  if (!a) return 0.05;
  if (!(*a > 0 && *a < 1)) return std::unexpected(invalid(std::string(kAlpha)));
  return *a;
}

}  // namespace compare_detail
}  // namespace

// Fills the diagonal and the cells below it and leaves those above empty. Names go along row 0 and
// column 0, so variable i sits at index i + 1.
Result matrix(Session& s, const json& p, bool correlate) {
  auto vars = matrix_vars(s, p);
  if (!vars) return std::unexpected(vars.error());
  Grid g;
  const std::size_t k = vars->size();
  for (std::size_t i = 0; i < k; ++i) {
    const auto at = static_cast<std::uint32_t>(i + 1);
    g.txt(0, at, (*vars)[i].first);
    g.txt(at, 0, (*vars)[i].first);
  }
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      const auto& x = (*vars)[i].second;
      const auto& y = (*vars)[j].second;
      Value v;
      // The correlation diagonal is set without a calculation, so a variable without spread still
      // shows 1 there. The covariance diagonal is computed like the other cells.
      if (correlate)
        v = i == j ? Value::number(1) : correlation(x, y);
      else
        v = compare_detail::covariance_p(x, y);
      g.put(static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(j + 1), std::move(v));
    }
  return g;
}

// The id selects the paired or the pooled test, and any other id the one for unequal variances.
// Each branch sets only df, t and, where it writes no extra row 6, the start row r; the closing
// rows are shared.
Result t_test(Session& s, const json& p, std::string_view id, std::string_view label) {
  auto alpha = compare_detail::alpha(p);
  if (!alpha) return std::unexpected(alpha.error());
  auto d0_given = num(p, "hypothesizedDifference");
  if (!d0_given) d0_given = num(p, "difference");
  const double d0 = d0_given.value_or(0);
  const bool paired = id == "tTestPaired";
  // Dropping a blank from one sample would shift its later values against the other's, so the
  // paired test asks for no skipping.
  auto in = two_samples(s, p, !paired);
  if (!in) return std::unexpected(in.error());
  const auto& x = in->x;
  const auto& y = in->y;
  const double n1 = static_cast<double>(x.size()), n2 = static_cast<double>(y.size());
  if (paired && x.size() != y.size()) return std::unexpected(plain("Input ranges must have the same number of values."));
  const double m1 = mean(x), m2 = mean(y), s1 = var_s(x), s2 = var_s(y);
  Grid g;
  g.txt(0, 0, label);
  g.put(2, 1, Value::text(in->a.name));
  g.put(2, 2, Value::text(in->b.name));
  pair_row(g, 3, "Mean", or_error(m1, CellError::Num), or_error(m2, CellError::Num));
  pair_row(g, 4, "Variance", or_error(s1, CellError::Num), or_error(s2, CellError::Num));
  pair_row(g, 5, "Observations", Value::number(n1), Value::number(n2));
  double df = 0, t = 0;
  std::uint32_t r = 7;
  if (paired) {
    pair_row(g, 6, "Pearson Correlation", correlation(x, y), Value());
    std::vector<double> d(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) d[i] = x[i] - y[i];
    const double md = mean(d), sd = var_s(d);
    df = n1 - 1;
    // The paired test works on the differences alone. sd holds a variance, hence its root: md = 2,
    // sd = 4, n1 = 16 and d0 = 0 give 2 / (2 / 4) = 4.
    t = (md - d0) / (std::sqrt(sd) / std::sqrt(n1));
  } else if (id == "tTestEqual") {
    // The variances are weighted by their degrees of freedom: 1 from 3 values and 4 from 5 values
    // pool to (2 * 1 + 4 * 4) / 6 = 3.
    const double sp = ((n1 - 1) * s1 + (n2 - 1) * s2) / (n1 + n2 - 2);
    pair_row(g, 6, "Pooled Variance", or_error(sp, CellError::Num), Value());
    df = n1 + n2 - 2;
    t = (m1 - m2 - d0) / std::sqrt(sp * (1 / n1 + 1 / n2));
  } else {
    const double a = s1 / n1, b = s2 / n2;
    // The Welch-Satterthwaite degrees of freedom, rounded to a whole number: with a = b = 1, n1 =
    // 4 and n2 = 9 it is 4 / (1/3 + 1/8), about 8.73, so 9.
    df = std::round((a + b) * (a + b) / (a * a / (n1 - 1) + b * b / (n2 - 1)));
    t = (m1 - m2 - d0) / std::sqrt(a + b);
    r = 6;
  }
  // Samples without spread make t infinite or NaN; only the t and P rows then turn into errors, as
  // the critical values need no t.
  const bool t_ok = std::isfinite(t);
  const Value div0 = Value::error(CellError::Div0);
  pair_row(g, r, "Hypothesized Mean Difference", or_error(d0, CellError::Num), Value());
  pair_row(g, r + 1, "df", or_error(df, CellError::Div0), Value());
  pair_row(g, r + 2, "t Stat", or_error(t, CellError::Div0), Value());
  pair_row(g, r + 3, "P(T<=t) one-tail", t_ok ? callf("T.DIST.RT", std::fabs(t), df) : div0, Value());
  // T.INV works from the left tail, so the upper critical value needs 1 - alpha, while T.INV.2T
  // takes alpha itself.
  pair_row(g, r + 4, "t Critical one-tail", callf("T.INV", 1 - *alpha, df), Value());
  pair_row(g, r + 5, "P(T<=t) two-tail", t_ok ? callf("T.DIST.2T", std::fabs(t), df) : div0, Value());
  pair_row(g, r + 6, "t Critical two-tail", callf("T.INV.2T", *alpha, df), Value());
  return g;
}

Result f_test(Session& s, const json& p) {
  auto alpha = compare_detail::alpha(p);
  if (!alpha) return std::unexpected(alpha.error());
  auto in = two_samples(s, p, true);
  if (!in) return std::unexpected(in.error());
  const auto& x = in->x;
  const auto& y = in->y;
  const double s1 = var_s(x), s2 = var_s(y);
  const double df1 = static_cast<double>(x.size()) - 1, df2 = static_cast<double>(y.size()) - 1;
  const double f = s1 / s2;
  Grid g;
  g.txt(0, 0, "F-Test Two-Sample for Variances");
  g.put(2, 1, Value::text(in->a.name));
  g.put(2, 2, Value::text(in->b.name));
  pair_row(g, 3, "Mean", or_error(mean(x), CellError::Num), or_error(mean(y), CellError::Num));
  pair_row(g, 4, "Variance", or_error(s1, CellError::Num), or_error(s2, CellError::Num));
  pair_row(g, 5, "Observations", Value::number(static_cast<double>(x.size())),
           Value::number(static_cast<double>(y.size())));
  pair_row(g, 6, "df", Value::number(df1), Value::number(df2));
  const Value div0 = Value::error(CellError::Div0);
  Value prob = div0, crit = div0;
  // The tail follows the ratio: variances 2 and 8 give 0.25 and the left tail, 8 and 2 give 4 and
  // the right tail, as does exactly 1. A zero s2 leaves f non-finite, and F, P and the critical
  // value all show #DIV/0!.
  if (std::isfinite(f) && f < 1) {
    prob = call("F.DIST", {Value::number(f), Value::number(df1), Value::number(df2), Value::boolean(true)});
    crit = callf("F.INV", *alpha, df1, df2);
  } else if (std::isfinite(f)) {
    prob = callf("F.DIST.RT", f, df1, df2);
    crit = callf("F.INV.RT", *alpha, df1, df2);
  }
  pair_row(g, 7, "F", or_error(f, CellError::Div0), Value());
  pair_row(g, 8, "P(F<=f) one-tail", prob, Value());
  pair_row(g, 9, "F Critical one-tail", crit, Value());
  return g;
}

}  // namespace engine::cmd::analysis
