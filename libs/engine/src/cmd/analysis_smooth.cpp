// Moving average and exponential smoothing (one column of forecasts and, on request,
// their standard errors), and rank and percentile.
#include <algorithm>
#include <cmath>
#include <compare>
#include <numeric>

#include <nlohmann/json.hpp>

#include "cmd/analysis_parts.h"

namespace engine::cmd::analysis {

namespace {
namespace smooth_detail {
// std::strong_order ranks all doubles, NaN included, and puts -0 before +0. Plain `<` gives no
// consistent order once a NaN is present, which std::sort requires.
bool total_less(double a, double b) { return std::strong_order(a, b) < 0; }
}  // namespace smooth_detail
}  // namespace

// Row i of the grid belongs to y[i]. Column 1 holds the root of the mean squared error over the w
// points ending at i, so `f` must be as long as `y` and w at least 1.
Grid forecast_grid(const std::vector<double>& y, const std::vector<std::optional<double>>& f, std::size_t w,
                   const json& p) {
  Grid g;
  const std::size_t n = y.size();
  g.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    if (f[i])
      g.num(static_cast<std::uint32_t>(i), 0, *f[i]);
    else
      g.err(static_cast<std::uint32_t>(i), 0, CellError::NA);
  }
  // A series without a single forecast has no errors to measure, so column 1 is then left out even
  // when it was asked for.
  const bool any = std::any_of(f.begin(), f.end(), [](const auto& x) { return x.has_value(); });
  if (!flag(p, "standardErrors") || !any) return g;
  for (std::size_t i = 0; i < n; ++i) {
    const auto row = static_cast<std::uint32_t>(i);
    // Fewer than w points end at row i, so no full window exists. With w = 3, rows 0 and 1 are
    // #N/A whatever the forecasts are.
    bool missing = i + 1 < w;
    double ss = 0;
    // The min keeps the unsigned start from wrapping below zero. With w = 3, row 1 starts at 0 and
    // row 4 at 2. A moving average of 3 has its first forecast in row 2, so its first standard
    // error is in row 4.
    for (std::size_t j = i + 1 - std::min(w, i + 1); !missing && j <= i; ++j) {
      if (!f[j]) {
        missing = true;
        break;
      }
      ss += (y[j] - *f[j]) * (y[j] - *f[j]);
    }
    if (missing)
      g.err(row, 1, CellError::NA);
    else
      g.num(row, 1, std::sqrt(ss / static_cast<double>(w)));
  }
  return g;
}

// Keeps a running sum, so the cost doesn't grow with the interval. The forecast in row i averages
// the w points that end with y[i] itself.
Result moving_average(Session& s, const json& p) {
  auto y = series(s, p);
  if (!y) return std::unexpected(y.error());
  const std::size_t n = y->size();
  const double k = num(p, "interval").value_or(3);
  // The negated test also turns away NaN. As k must be at least 1 and at most n, an empty series
  // fails here too, and the cast below gets a whole number in range.
  if (!(k >= 1) || k != std::floor(k) || k > static_cast<double>(n))
    return std::unexpected(plain("The interval must be a whole number from 1 to the number of data points."));
  const auto w = static_cast<std::size_t>(k);
  std::vector<std::optional<double>> f(n);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += (*y)[i];
    // Drops the point that left the window. For 2, 4, 6, 8 with interval 3, row 2 has 12 / 3 = 4,
    // then row 3 has (12 + 8 - 2) / 3 = 6.
    if (i >= w) sum -= (*y)[i - w];
    if (i + 1 >= w) f[i] = sum / k;
  }
  return forecast_grid(*y, f, w, p);
}

Result exponential_smoothing(Session& s, const json& p) {
  auto y = series(s, p);
  if (!y) return std::unexpected(y.error());
  const double d = num(p, "damping").value_or(0.3);
  // Written as a negated range so that NaN is refused as well.
  if (!(d >= 0 && d <= 1)) return std::unexpected(plain("The damping factor must be between 0 and 1."));
  const std::size_t n = y->size();
  std::vector<std::optional<double>> f(n);
  // The first forecast is the first observation. f[0] stays empty and shows as #N/A, and the
  // recurrence below needs f[1] before it can start.
  if (n > 1) f[1] = (*y)[0];
  // The damping factor weighs the previous forecast and the rest weighs the previous observation.
  // With d = 0.3 and data starting 10, 20, f[1] is 10 and f[2] is 0.3 * 10 + 0.7 * 20 = 17.
  for (std::size_t i = 2; i < n; ++i) f[i] = d * *f[i - 1] + (1 - d) * (*y)[i - 1];
  // The error window is fixed at 3 points here, so the first standard error comes in row 3, from
  // the forecasts in rows 1 to 3.
  return forecast_grid(*y, f, 3, p);
}

Result rank_percentile(Session& s, const json& p) {
  auto in = input_range(s, p, "range", "input");
  if (!in) return std::unexpected(in.error());
  auto vars = variables(s, in->first, in->second, by_rows(p), flag(p, "labels"), column_tight);
  if (!vars) return std::unexpected(vars.error());
  struct Point {
    double value;
    std::uint32_t pos;
  };
  // Every variable is read before anything is built, so a text cell anywhere fails first.
  std::vector<std::vector<Point>> all(vars->size());
  std::size_t total = 0;
  for (std::size_t k = 0; k < vars->size(); ++k) {
    const auto& values = (*vars)[k].values;
    for (std::size_t i = 0; i < values.size(); ++i) {
      // An empty cell yields no point but still uses up its position, so the numbers in the Point
      // column match places in the input.
      if (values[i].is_empty()) continue;
      if (!values[i].is_number()) return std::unexpected(plain(kNonNumeric));
      all[k].push_back(Point{values[i].as_number(), static_cast<std::uint32_t>(i + 1)});
    }
    total += all[k].size();
  }
  Grid g;
  // Four cells per point, plus four headings per variable.
  g.reserve(4 * (total + vars->size()));
  for (std::size_t k = 0; k < vars->size(); ++k) {
    const auto c = static_cast<std::uint32_t>(4 * k);
    g.labels(0, c, {"Point", (*vars)[k].name, "Rank", "Percent"});
    auto& pts = all[k];
    const std::size_t m = pts.size();
    std::vector<double> sorted(m);
    for (std::size_t i = 0; i < m; ++i) sorted[i] = pts[i].value;
    // This ascending copy serves the binary searches below, while `pts` itself is put in
    // descending order for output.
    std::sort(sorted.begin(), sorted.end(), smooth_detail::total_less);
    std::stable_sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) {
      if (smooth_detail::total_less(b.value, a.value)) return true;
      if (smooth_detail::total_less(a.value, b.value)) return false;
      // Equal values keep their input order.
      return a.pos < b.pos;
    });
    for (std::size_t i = 0; i < m; ++i) {
      const double v = pts[i].value;
      const auto below = static_cast<double>(std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin());
      const auto at_most = static_cast<double>(std::upper_bound(sorted.begin(), sorted.end(), v) - sorted.begin());
      // One plus the number of larger values, so ties share the better rank. In 10, 20, 20, 30 the
      // value 20 has below = 1 and at_most = 3, giving rank 4 + 1 - 3 = 2 and percent 1 / 3, cut
      // to 0.333.
      const double rank = static_cast<double>(m) + 1 - at_most;
      // A lone point gets 100%, which also avoids dividing by zero. The tiny addend keeps a
      // quotient that rounding left just under a whole thousandth from being cut to the one below.
      const double percent =
          m < 2 ? 1.0 : std::floor(below / static_cast<double>(m - 1) * 1000 + 0.000000001) / 1000;
      const auto row = static_cast<std::uint32_t>(i + 1);
      g.num(row, c, pts[i].pos);
      g.num(row, c + 1, v);
      g.num(row, c + 2, rank);
      g.num(row, c + 3, percent);
      g.percent_cells.emplace_back(row, c + 3);
    }
  }
  return g;
}

}  // namespace engine::cmd::analysis
