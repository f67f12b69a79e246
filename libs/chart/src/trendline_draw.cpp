/*
 * Draws trendlines and moving averages as polylines cut to the plot, and stacks their equation and
 * R² texts in its top right corner. draw_trendlines builds each curve as optional points in unit
 * coordinates, where an empty entry is a gap, lets clip_runs split it into visible runs, and then
 * maps, thins and emits each run. Label texts are appended to the caller's list, in the form
 * draw_trend_labels takes.
 */
#include <algorithm>
#include <cmath>

#include "chart/render.h"
#include "chart/resolve.h"
#include "chart/trend.h"
#include "render_shared.h"

namespace chart::render {

namespace {
using shared::extent;

namespace tk = model::features::trendline;

using UPt = std::optional<DataPoint>;

// Clips the segment a-b to the unit square (Liang-Barsky); false when it misses it.
bool clip(const DataPoint& a, const DataPoint& b, double& t0, double& t1) {
  // t0 and t1 return the visible part as fractions of a-b. From (-1, 0.5) to (1, 0.5) they are 0.5
  // and 1.
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.first, 1 - a.first, a.second, 1 - a.second};
  t0 = 0;
  t1 = 1;
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge, so it is either wholly outside it or not limited by
    // it, and the division must be skipped.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    // A negative p means the segment enters across this edge and can only raise t0; a positive one
    // means it leaves and can only lower t1.
    if (p[i] < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
  }
  return true;
}

// Runs of the curve inside the unit square, cut exactly at its border.
std::vector<std::vector<DataPoint>> clip_runs(std::vector<UPt> curve) {
  for (auto& p : curve) {
    if (p && (std::isnan(p->first) || std::isnan(p->second))) p.reset();
    // Limiting infinities to a large finite value keeps the differences in clip from becoming NaN.
    if (p) *p = {std::clamp(p->first, -1e9, 1e9), std::clamp(p->second, -1e9, 1e9)};
  }
  std::vector<std::vector<DataPoint>> runs;
  std::vector<DataPoint> run;
  auto end_run = [&] {
    // A single point draws no line. The clear below makes the moved-from vector usable again.
    if (run.size() >= 2) runs.push_back(std::move(run));
    run.clear();
  };
  for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
    const UPt &a = curve[i], &b = curve[i + 1];
    double t0, t1;
    if (!a || !b || !clip(*a, *b, t0, t1)) {
      end_run();
      continue;
    }
    auto at = [&](double t) {
      return DataPoint{a->first + (b->first - a->first) * t, a->second + (b->second - a->second) * t};
    };
    // t0 above 0 means the curve comes in from outside, so a new run starts at the crossing.
    if (t0 > 0) {
      end_run();
      run.push_back(at(t0));
    } else if (run.empty()) {
      run.push_back(*a);
    }
    run.push_back(t1 < 1 ? at(t1) : *b);
    if (t1 < 1) end_run();
  }
  end_run();
  return runs;
}

}  // namespace

void draw_trendlines(Ctx& ctx, std::span<const TrendlineData> trendlines, std::span<const DataPoint> points,
                     const ToUnit& to_unit, const ToPlot& to_plot, std::vector<std::string>& labels) {
  if (points.empty()) return;
  double xmin = INFINITY, xmax = -INFINITY;
  for (const auto& p : points) {
    if (std::isnan(p.first)) continue;
    xmin = std::min(xmin, p.first);
    xmax = std::max(xmax, p.first);
  }
  const std::size_t count = std::min(trendlines.size(), resolve::kMaxTrendlines);
  for (std::size_t n = 0; n < count; ++n) {
    const TrendlineData& td = trendlines[n];
    const auto& tl = td.trendline;
    std::vector<UPt> curve;
    // Moving averages have no equation or R², so this path adds no labels.
    if (const auto* ma = std::get_if<tk::MovingAverage>(&tl.kind.v)) {
      for (const auto& [x, y] : trend::moving_average(points, ma->value)) curve.push_back(to_unit(x, y));
    } else {
      const auto fit = trend::fit_trendline(td, points);
      // Without a finite xmin there is no range to sample, so the curve and its labels are both
      // skipped.
      if (!fit || !std::isfinite(xmin)) continue;
      if (tl.display_equation) labels.push_back(fit->equation());
      if (tl.display_r_squared) labels.push_back(fit->r_squared());
      const bool log_x = std::holds_alternative<tk::Logarithmic>(tl.kind.v) || std::holds_alternative<tk::Power>(tl.kind.v);
      const bool exp_y = std::holds_alternative<tk::Exponential>(tl.kind.v) || std::holds_alternative<tk::Power>(tl.kind.v);
      const double lo = xmin - extent(tl.backward), hi = xmax + extent(tl.forward);
      curve.reserve(201);
      for (int i = 0; i <= 200; ++i) {
        const double x = lo + (hi - lo) * i / 200;
        // A backward extension can reach x <= 0, where the log does not exist; those samples
        // become gaps.
        if (log_x && !(x > 0)) {
          curve.emplace_back();
          continue;
        }
        const double t = log_x ? std::log(x) : x;
        // The fit's own centre and scale must be used here, since unit_coefs are only valid in u.
        const double u = (t - fit->center) / fit->scale;
        double y = 0;
        for (std::size_t k = fit->unit_coefs.size(); k-- > 0;) y = y * u + fit->unit_coefs[k];
        if (exp_y) y = std::exp(y);
        // exp can overflow for a steep curve, and such a sample is a gap too.
        if (!std::isfinite(y)) {
          curve.emplace_back();
          continue;
        }
        curve.push_back(to_unit(x, y));
      }
    }
    // NaN would pass through clamp unchanged, so it is replaced by the default first.
    float width = tl.width && std::isfinite(*tl.width) ? *tl.width : 1.5f;
    width = std::clamp(width, 0.25f, 12.f);
    const bool dashed = tl.dash != model::features::LineDash::Solid;
    for (const auto& run : clip_runs(std::move(curve))) {
      std::vector<Point> pts;
      pts.reserve(run.size());
      for (const auto& [u, v] : run) pts.push_back(to_plot(u, v));
      pts = decimate(std::move(pts), 2000);
      if (pts.size() >= 2) ctx.prims.push_back({Prim::Polyline{std::move(pts), td.color, width, dashed}});
    }
  }
}

void draw_trend_labels(Ctx& ctx, Bx plot, std::span<const std::string> labels) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const float top = plot.y + 4 + 11.7f * static_cast<float>(i);
    // Labels step down by 11.7, the third starting 27.4 below the plot top. Once one does not fit,
    // the later ones cannot either.
    if (top + 11.7f > plot.y + plot.h) break;
    ctx.text(ctx.fit(labels[i], 9, plot.w - 8), kTextColor, HAnchor::Right, VAnchor::Top, plot.x + plot.w - 4, top, 9);
  }
}

}  // namespace chart::render
