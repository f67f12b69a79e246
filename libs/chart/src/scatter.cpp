/*
 * Draws scatter charts, with or without lines, and bubble charts from resolved series. The points
 * are paired up once and then serve the axis ranges, the marks and the trendline fits. The order
 * matters: ranges give the scales, the scales go into frame, and the plot box it returns is what
 * turns values into positions. Series are drawn first and trendlines afterwards, so the trendlines
 * lie on top.
 */
#include <algorithm>
#include <cmath>

#include "chart/render.h"
#include "render_shared.h"

namespace chart::render {

namespace {
using shared::drawable;
using shared::extent;
using shared::kMaxLabelled;

using model::features::ChartKind;
namespace tk = model::features::trendline;

constexpr std::size_t kMaxMarkedLine = 500;
// Counts bubbles in point order, before sorting, so the first 5000 usable ones are kept rather
// than the largest.
constexpr std::size_t kMaxBubbles = 5000;

// Point k of a series: its value against x value k, or against k + 1 without x values.
std::vector<std::optional<DataPoint>> points_of(const SeriesData& s) {
  // Missing points stay as empty entries, so index k still matches bubble size k. With five values
  // and three x values, the last two points are left out.
  std::vector<std::optional<DataPoint>> out(s.values.size());
  for (std::size_t k = 0; k < s.values.size(); ++k) {
    if (!s.values[k]) continue;
    if (!s.x_values)
      out[k] = DataPoint{static_cast<double>(k + 1), *s.values[k]};
    else if (k < s.x_values->size() && (*s.x_values)[k])
      out[k] = DataPoint{*(*s.x_values)[k], *s.values[k]};
  }
  return out;
}

}  // namespace

void scatter(Ctx& ctx, const model::features::Chart& chart, std::span<const SeriesData> series, Bx rect,
             core::date::DateSystem date_system) {
  std::vector<std::vector<std::optional<DataPoint>>> pts;
  pts.reserve(series.size());
  for (const auto& s : series) pts.push_back(points_of(s));

  // 2-3. Ranges; trendlines reaching back or forward widen x only.
  double xlo = INFINITY, xhi = -INFINITY, ylo = INFINITY, yhi = -INFINITY;
  bool any = false;
  for (std::size_t i = 0; i < series.size(); ++i) {
    // Kept per series because a trendline reaches out from its own series' ends, not from the
    // chart's.
    double slo = INFINITY, shi = -INFINITY;
    bool has = false;
    for (const auto& p : pts[i]) {
      if (!p) continue;
      has = any = true;
      if (!std::isnan(p->first)) slo = std::min(slo, p->first), shi = std::max(shi, p->first);
      if (!std::isnan(p->second)) ylo = std::min(ylo, p->second), yhi = std::max(yhi, p->second);
    }
    xlo = std::min(xlo, slo);
    xhi = std::max(xhi, shi);
    if (!has || series[i].trendlines.empty()) continue;
    double back = 0, fwd = 0;
    for (const auto& t : series[i].trendlines) {
      // Moving averages do not widen the axis. For the others the furthest reach counts: extents
      // of 0.5 and 2 back from a series starting at x = 1 bring xlo to -1.
      if (std::holds_alternative<tk::MovingAverage>(t.trendline.kind.v)) continue;
      back = std::max(back, extent(t.trendline.backward));
      fwd = std::max(fwd, extent(t.trendline.forward));
    }
    xlo = std::min(xlo, slo - back);
    xhi = std::max(xhi, shi + fwd);
  }
  // Without a point the ranges are still infinite and must not reach nice_scale.
  if (!any) return;

  // 4-5. Scales and frame.
  const axis::Fmt xfmt(chart.x_format.value_or("General"), date_system);
  const axis::Fmt yfmt(chart.y_format ? *chart.y_format : series.empty() ? "General" : series[0].number_format,
                       date_system);
  // The axes hold pointers to xfmt and yfmt, so both formats have to outlive them.
  const ValAxis xa{&xfmt, axis::nice_scale(false, xlo, xhi)};
  const ValAxis ya{&yfmt, axis::nice_scale(false, ylo, yhi)};
  const Bx p = frame(ctx, rect, XAxis{xa}, ya, nullptr, false, chart.gridlines);
  if (!drawable(p)) return;

  auto place = [&](const DataPoint& d) {
    return Point{static_cast<float>(p.x + fraction(xa.scale, d.first) * p.w),
                 shared::value_y(p, ya.scale, d.second)};
  };

  // 7. Series in order.
  for (std::size_t i = 0; i < series.size(); ++i) {
    const auto& s = series[i];
    std::vector<std::optional<Point>> pos(pts[i].size());
    for (std::size_t k = 0; k < pts[i].size(); ++k)
      if (pts[i][k]) pos[k] = place(*pts[i][k]);
    if (chart.kind == ChartKind::Bubble) {
      const auto& sizes = s.bubble_sizes;
      // Without sizes each bubble gets z = 1 against a largest of 1, and so the full radius.
      const bool sized = sizes && !sizes->empty();
      double largest = 0;
      if (sized) {
        for (const auto& z : *sizes)
          if (z) largest = std::max(largest, *z);
      } else {
        largest = 1;
      }
      std::vector<std::pair<double, Point>> bubbles;
      for (std::size_t k = 0; k < pos.size() && bubbles.size() < kMaxBubbles; ++k) {
        if (!pos[k]) continue;
        double z = 1;
        if (sized) {
          // Missing, zero and negative sizes draw no bubble. Written as !(x > 0), the test rejects
          // NaN as well.
          if (k >= sizes->size() || !(*sizes)[k] || !(*(*sizes)[k] > 0)) continue;
          z = *(*sizes)[k];
        }
        bubbles.emplace_back(z, *pos[k]);
      }
      // Largest first, so smaller bubbles lie over larger ones.
      std::stable_sort(bubbles.begin(), bubbles.end(), [](const auto& a, const auto& b) {
        // Gives a consistent order for any doubles, as sorting requires; equal sizes keep their
        // point order.
        return std::strong_order(a.first, b.first) > 0;
      });
      // The largest radius is 12% of the shorter plot side. The square root below makes area, not
      // radius, follow the size: in a 400 by 200 plot full is 24, and a size of 25 against 100
      // gets radius 12.
      const float full = 0.12f * std::min(p.w, p.h);
      Color fill = s.color;
      fill.a = 192;
      for (const auto& [z, at] : bubbles) {
        double r = std::max(full * std::sqrt(z / largest), 1.0);
        if (std::isnan(r)) r = 1;
        // Built in place: moving a braced Prim here trips a false GCC -O3 warning.
        ctx.prims.emplace_back().v.emplace<Prim::Circle>(
            Prim::Circle{at.x, at.y, static_cast<float>(r), fill, Stroke{kWhite, 0.75f}});
      }
    } else if (chart.kind == ChartKind::ScatterLines ||
               (chart.kind == ChartKind::Scatter && s.kind == ChartKind::ScatterLines)) {
      // The line goes first so that its markers cover it. Series of more than 500 values, gaps
      // included, get no markers.
      draw_runs(ctx, pos, s.color, s.smooth ? std::optional(p) : std::nullopt, 2);
      if (s.values.size() <= kMaxMarkedLine) draw_markers(ctx, pos, s.color);
    } else {
      draw_markers(ctx, pos, s.color);
    }
    // The label shows the data value from pts, while pos just places it, 6 units above the point.
    if (chart.data_labels && s.values.size() <= kMaxLabelled)
      for (std::size_t k = 0; k < pos.size(); ++k)
        if (pos[k])
          ctx.text(yfmt.format(pts[i][k]->second), kTextColor, HAnchor::Center, VAnchor::Bottom, pos[k]->x,
                   pos[k]->y - 6, 9);
  }

  // 9. Trendlines after all series, then their labels.
  std::vector<std::string> labels;
  const axis::Scale xs = xa.scale, ys = ya.scale;
  // Trendlines work through two mappings: to_unit brings data to 0..1 on both axes, and to_plot
  // places that in the plot box with v = 0 at the bottom. For p.y = 10 and p.h = 100, v = 0.25
  // lands at 85.
  ToUnit to_unit = [xs, ys](double x, double y) {
    return DataPoint{(x - xs.min) / (xs.max - xs.min), (y - ys.min) / (ys.max - ys.min)};
  };
  ToPlot to_plot = [p](double u, double v) {
    return Point{static_cast<float>(p.x + p.w * u), static_cast<float>(p.y + p.h - p.h * v)};
  };
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (series[i].trendlines.empty()) continue;
    // The fit takes a dense list, so gaps are dropped here.
    std::vector<DataPoint> fit_pts;
    for (const auto& q : pts[i])
      if (q) fit_pts.push_back(*q);
    draw_trendlines(ctx, series[i].trendlines, fit_pts, to_unit, to_plot, labels);
  }
  // The labels of all series were gathered in one list so that they can be laid out together.
  draw_trend_labels(ctx, p, labels);
}

}  // namespace chart::render
