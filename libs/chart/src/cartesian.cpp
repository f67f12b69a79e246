/*
 * Draws column, bar, line and area charts, stacked or not, and combinations of them. cartesian
 * first settles each series' kind and axis, then runs stack_all once to find the value ranges,
 * builds the axes and the frame from them, and runs stack_all again for each of the area, bar and
 * line passes. Trendlines and their texts come last. The same code serves both orientations
 * through small helpers that swap the category and value directions.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "chart/render.h"
#include "render_shared.h"

namespace chart::render {

namespace {
using shared::drawable;
using shared::kMaxLabelled;

using model::features::ChartKind;
using Pair = std::optional<std::pair<double, double>>;

// Bounds both the points read per series and the slots once forecasts are added.
constexpr std::size_t kMaxSlots = 20000;

// These three tests cover every family without overlap, so a series is drawn in exactly one pass.
// A new family must be added to one of them.
bool is_bar(Fam f) { return f == Fam::Clustered || f == Fam::Stacked || f == Fam::Stacked100; }
bool is_line(Fam f) { return f == Fam::Line || f == Fam::StackedLine; }
bool is_area(Fam f) { return f == Fam::Area || f == Fam::StackedArea; }


// How a series is really drawn, held at the same index as in data.series. The kind and the axis
// can differ from those stored in the series data.
struct Series {
  ChartKind kind;
  Fam fam;
  bool secondary;
};

// Runs the stacking over every series in order and hands each series' (base, top)
// pairs to `f`; the sums start afresh on every call, so nothing of size series x n is kept.
template <class F>
void stack_all(const ChartData& data, const std::vector<Series>& info, std::size_t n,
               const std::vector<double> (&totals)[2], F&& f) {
  // Running sums per slot. Bars use both, while stacked lines and areas keep their one sum in pos
  // even when it drops below zero.
  struct Group {
    std::vector<double> pos, neg;
  };
  // Sums are kept per axis and family, so stacked columns never build on stacked areas or on
  // columns of the other axis.
  std::map<std::pair<bool, Fam>, Group> groups;
  // One buffer serves all series. Every branch below writes all n entries, so nothing is left from
  // the series before, and the callback must not keep a reference to it.
  std::vector<Pair> pairs(n);
  for (std::size_t i = 0; i < data.series.size(); ++i) {
    const auto& s = data.series[i];
    const Series& si = info[i];
    auto value = [&](std::size_t k) -> std::optional<double> { return k < s.values.size() ? s.values[k] : std::nullopt; };
    auto group = [&]() -> Group& {
      auto [it, fresh] = groups.try_emplace({si.secondary, si.fam});
      if (fresh) it->second.pos.assign(n, 0), it->second.neg.assign(n, 0);
      return it->second;
    };
    switch (si.fam) {
      case Fam::StackedLine:
      case Fam::StackedArea: {
        Group& g = group();
        for (std::size_t k = 0; k < n; ++k) {
          // A missing value counts as 0, so the line or area goes on at the level beneath it.
          // Negative values lower the sum: 3 followed by -1 gives the pairs (0, 3) and (3, 2).
          const double v = value(k).value_or(0);
          double top = g.pos[k] + v;
          top = std::isfinite(top) ? std::clamp(top, -1e300, 1e300) : 0.0;
          pairs[k] = std::pair{g.pos[k], top};
          g.pos[k] = top;
        }
        break;
      }
      case Fam::Stacked:
      case Fam::Stacked100: {
        Group& g = group();
        for (std::size_t k = 0; k < n; ++k) {
          auto v = value(k);
          // A missing bar yields no pair and leaves the sums as they were.
          if (!v) {
            pairs[k].reset();
            continue;
          }
          double x = *v;
          // The share is signed but the total is of absolute values: 30 and -10 make a total of 40
          // and shares of 0.75 and -0.25. A total of 0 gives 0 rather than a division by zero.
          if (si.fam == Fam::Stacked100) {
            const double total = totals[si.secondary][k];
            x = total > 0 ? x / total : 0.0;
          }
          // Positive bars stack upwards and negative ones downwards from zero: 5, -2, 3 give (0,
          // 5), (0, -2) and (5, 8).
          double& sum = x >= 0 ? g.pos[k] : g.neg[k];
          pairs[k] = std::pair{sum, sum + x};
          sum += x;
        }
        break;
      }
      // Unstacked families all start from 0, and a missing value stays absent.
      default:
        for (std::size_t k = 0; k < n; ++k) {
          auto v = value(k);
          pairs[k] = v ? Pair{std::pair{0.0, *v}} : Pair{};
        }
        break;
    }
    f(i, pairs);
  }
}

}  // namespace

// Kinds not named here count as clustered. That would include Combo, so cartesian passes the kind
// of the single series instead.
Fam family(ChartKind kind) {
  switch (kind) {
    case ChartKind::ColumnStacked:
    case ChartKind::BarStacked: return Fam::Stacked;
    case ChartKind::ColumnStacked100:
    case ChartKind::BarStacked100: return Fam::Stacked100;
    case ChartKind::Line:
    case ChartKind::LineMarkers:
    case ChartKind::Scatter:
    case ChartKind::ScatterLines:
    case ChartKind::Radar:
    case ChartKind::Stock: return Fam::Line;
    case ChartKind::LineStacked: return Fam::StackedLine;
    case ChartKind::Area: return Fam::Area;
    case ChartKind::AreaStacked: return Fam::StackedArea;
    default: return Fam::Clustered;
  }
}

void cartesian(Ctx& ctx, const model::features::Chart& chart, const ChartData& data, Bx rect, bool horizontal) {
  // 1. Point count.
  const std::size_t n = shared::slot_count(data, kMaxSlots);
  if (n == 0 || data.series.empty()) return;

  // 2. Effective kinds, families and axes.
  const bool combo = chart.kind == ChartKind::Combo;
  std::vector<Series> info;
  info.reserve(data.series.size());
  // When every series asks for the secondary axis, all of them go to the primary one, because no
  // chart is drawn without it. Horizontal charts have only the primary axis.
  bool all_secondary = true;
  for (const auto& s : data.series) all_secondary = all_secondary && s.secondary;
  for (const auto& s : data.series) {
    const ChartKind k = combo ? (s.kind == ChartKind::Combo ? ChartKind::Line : s.kind) : chart.kind;
    info.push_back({k, family(k), s.secondary && !horizontal && !all_secondary});
  }

  // 3. 100 % totals per value axis.
  std::vector<double> totals[2] = {std::vector<double>(n, 0), std::vector<double>(n, 0)};
  // Totals must be complete before the first stack_all call, which divides by them. They are kept
  // per axis, so 100 % stacks on the two axes do not dilute each other.
  for (std::size_t i = 0; i < data.series.size(); ++i) {
    if (info[i].fam != Fam::Stacked100) continue;
    const auto& vals = data.series[i].values;
    for (std::size_t k = 0; k < std::min(n, vals.size()); ++k)
      if (vals[k]) totals[info[i].secondary][k] += std::abs(*vals[k]);
  }

  // 4-5. Ranges of the stacked pairs, then the value axes.
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  // Bars and areas also count their base, which brings the zero they grow from into the range.
  // Lines count only the top, so their axis may start above zero.
  stack_all(data, info, n, totals, [&](std::size_t i, const std::vector<Pair>& pairs) {
    const int ax = info[i].secondary;
    const bool line = is_line(info[i].fam);
    for (const auto& p : pairs) {
      if (!p) continue;
      for (double v : {p->second, p->first}) {
        if (!std::isnan(v)) lo[ax] = std::min(lo[ax], v), hi[ax] = std::max(hi[ax], v);
        if (line) break;  // lines reach only their tops
      }
    }
  });
  // Each axis points to its entry in fmts, so these arrays must stay in place until the frame is
  // drawn.
  axis::Fmt fmts[2];
  ValAxis axes[2];
  bool made[2] = {false, false};
  for (int ax = 0; ax < 2; ++ax) {
    const SeriesData* first = nullptr;
    bool all100 = true, include_zero = false;
    for (std::size_t i = 0; i < data.series.size(); ++i) {
      if (info[i].secondary != (ax == 1)) continue;
      if (!first) first = &data.series[i];
      all100 = all100 && info[i].fam == Fam::Stacked100;
      include_zero = include_zero || !is_line(info[i].fam);
    }
    if (!first) continue;
    made[ax] = true;
    double a = lo[ax], b = hi[ax];
    if (a > b) a = b = 0;  // no pairs
    // An axis with nothing but 100 % stacks gets a fixed range: 0 to 1, -1 to 0 when all shares
    // are negative, or -1 to 1 when mixed. Shares of 0.75 and -0.25 give -1 to 1. The chart's own
    // y format is not used here.
    if (all100) {
      const double mn = a < -1e-9 ? -1 : 0;
      const double mx = (b <= 1e-9 && a < -1e-9) ? 0 : 1;
      axes[ax].scale = {mn, mx, 0.2};
      fmts[ax] = axis::Fmt("0%", data.date_system);
    } else {
      axes[ax].scale = axis::nice_scale(include_zero, a, b);
      // The first series on the axis supplies the format, and the chart's own y format replaces it
      // on the primary axis only.
      fmts[ax] = axis::Fmt(ax == 0 && data.y_format ? *data.y_format : first->number_format, data.date_system);
    }
    axes[ax].fmt = &fmts[ax];
  }
  if (!made[0]) return;

  // 6. Category slots, with room for trendlines forecast forward.
  double forecast = 0;
  for (std::size_t i = 0; i < data.series.size(); ++i) {
    if (!takes_trendlines(info[i].kind)) continue;
    for (const auto& t : data.series[i].trendlines) {
      if (std::holds_alternative<model::features::trendline::MovingAverage>(t.trendline.kind.v)) continue;
      forecast = std::max(forecast, shared::extent(t.trendline.forward));
    }
  }
  // A part of a slot is rounded up: 10 points with a forecast of 2.5 give 13 slots. Bars, lines
  // and areas still use only the first n.
  const std::size_t slots = static_cast<std::size_t>(std::min(static_cast<double>(n) + std::ceil(forecast),
                                                              static_cast<double>(kMaxSlots)));
  // The categories serve as slot labels when they cover every slot; else a list is made.
  std::vector<std::string> made_labels;
  const auto slot_labels = shared::slot_labels(data.categories, slots, n, made_labels);

  // 7. Frame.
  const Bx p = frame(ctx, rect, XAxis{XAxis::Categories{slot_labels, data.category_levels}}, axes[0], made[1] ? &axes[1] : nullptr,
                     horizontal, chart.gridlines);
  if (!drawable(p)) return;

  // 8. Geometry.
  const float band = (horizontal ? p.h : p.w) / static_cast<float>(slots);
  // Horizontal charts count slots from the bottom: with 4 slots in a height of 100, slot 0 is
  // centred 12.5 above the lower edge.
  auto centre = [&](std::size_t k) {
    return horizontal ? p.y + p.h - (static_cast<float>(k) + 0.5f) * band : p.x + (static_cast<float>(k) + 0.5f) * band;
  };
  // fraction is clamped, so a value far off the scale lands at most half a plot length outside the
  // plot.
  auto pos = [&](const axis::Scale& sc, double v) {
    const double f = fraction(sc, v);
    return static_cast<float>(horizontal ? p.x + f * p.w : p.y + p.h - f * p.h);
  };
  auto at = [&](std::size_t k, float value_pos) {
    return horizontal ? Point{value_pos, centre(k)} : Point{centre(k), value_pos};
  };

  // 9. Bar clusters.
  std::vector<std::tuple<bool, Fam, std::optional<std::size_t>>> keys;
  std::vector<std::size_t> cluster(data.series.size(), 0);
  // Each clustered series gets a place of its own in the slot, while stacked series of the same
  // axis and family share one. Two clustered series and three stacked ones on one axis take three
  // places.
  for (std::size_t i = 0; i < data.series.size(); ++i) {
    if (!is_bar(info[i].fam)) continue;
    std::tuple<bool, Fam, std::optional<std::size_t>> key{
        info[i].secondary, info[i].fam, info[i].fam == Fam::Clustered ? std::optional(i) : std::nullopt};
    // A key not found yields the current size of the list, which is the index it gets when
    // appended just after.
    auto it = std::find(keys.begin(), keys.end(), key);
    cluster[i] = static_cast<std::size_t>(it - keys.begin());
    if (it == keys.end()) keys.push_back(key);
  }
  const float kc = static_cast<float>(std::max<std::size_t>(keys.size(), 1));
  // The slot is shared by the bars and a gap of 1.5 bar widths. Three places in a band of 90 make
  // bars 20 wide, with half = 30 and 30 left between clusters.
  const float bar_w = band / (kc + 1.5f);
  const float half = kc * bar_w * 0.5f;

  // 10. Data labels only for a few points.
  const bool labels_on = chart.data_labels && n <= kMaxLabelled;

  // One rectangle per bar (and its label): room made once rather than by repeated growth.
  std::size_t bar_prims = 0;
  for (std::size_t i = 0; i < data.series.size(); ++i)
    if (is_bar(info[i].fam)) bar_prims += std::min(n, data.series[i].values.size()) * (labels_on ? 2 : 1);
  ctx.prims.reserve(ctx.prims.size() + bar_prims + 2 * data.series.size() + 16);

  // 11-12. Areas at the back, then bars, then lines on top.
  auto draw_pass = [&](auto wanted, auto draw) {
    stack_all(data, info, n, totals, [&](std::size_t i, const std::vector<Pair>& pairs) {
      if (wanted(info[i].fam)) draw(i, pairs);
    });
  };
  draw_pass(is_area, [&](std::size_t i, const std::vector<Pair>& pairs) {
    const auto& sc = axes[info[i].secondary].scale;
    std::vector<Point> top, base;
    top.reserve(n);
    base.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      // Only unstacked areas can lack a pair here; the gap is drawn as a drop to zero.
      const auto pr = pairs[k].value_or(std::pair{0.0, 0.0});
      top.push_back(at(k, pos(sc, pr.second)));
      base.push_back(at(k, pos(sc, pr.first)));
    }
    // One point above and one below would give no surface, so each is widened to a short level
    // edge.
    if (n == 1) {
      // One category: a band 0.6 slot wide.
      const float c = centre(0), d = 0.3f * band;
      auto level = [&](Point q) {
        return horizontal ? std::vector<Point>{{q.x, c - d}, {q.x, c + d}} : std::vector<Point>{{c - d, q.y}, {c + d, q.y}};
      };
      top = level(top[0]);
      base = level(base[0]);
    }
    // Both edges are thinned before they are joined, while each still runs in one direction. The
    // base is then appended backwards, so the outline goes out along the top and returns along the
    // base without crossing itself.
    top = decimate(std::move(top), 4000);
    base = decimate(std::move(base), 4000);
    top.insert(top.end(), base.rbegin(), base.rend());
    if (top.size() >= 3) ctx.prims.push_back({Prim::Polygon{std::move(top), data.series[i].color, std::nullopt}});
  });
  draw_pass(is_bar, [&](std::size_t i, const std::vector<Pair>& pairs) {
    const auto& s = data.series[i];
    const auto& sc = axes[info[i].secondary].scale;
    const axis::Fmt fmt(s.number_format, data.date_system);
    const float slot = static_cast<float>(cluster[i]);
    for (std::size_t k = 0; k < n; ++k) {
      if (!pairs[k]) continue;
      // For a negative value the top lies on the other side of the base, hence the min and abs
      // below.
      const float b = pos(sc, pairs[k]->first), t = pos(sc, pairs[k]->second);
      const float c = centre(k);
      // The first place of a cluster is the lowest in a horizontal chart and the leftmost
      // otherwise, in step with the direction of the slots.
      if (horizontal)
        ctx.prims.push_back({Prim::Rect{std::min(b, t), c + half - (slot + 1) * bar_w, std::abs(b - t), bar_w, 0, s.color, std::nullopt}});
      else
        ctx.prims.push_back({Prim::Rect{c - half + slot * bar_w, std::min(b, t), bar_w, std::abs(b - t), 0, s.color, std::nullopt}});
      // Labels show the series' own value, not its share or the height of the stack: a 100 % bar
      // for 30 out of 40 reads 30.
      if (!labels_on || k >= s.values.size() || !s.values[k]) continue;
      const double v = *s.values[k];
      const std::string text = fmt.format(v);
      // Clustered bars have free space past their end, so the label goes there, on the side the
      // value points to. Stacked ones may have a neighbour at that end, so theirs sits mid-bar in
      // a colour chosen against the fill.
      if (info[i].fam == Fam::Clustered) {
        if (horizontal) {
          const float cy = c + half - (slot + 0.5f) * bar_w;
          if (v >= 0)
            ctx.text(text, kTextColor, HAnchor::Left, VAnchor::Middle, std::max(b, t) + 3, cy, 9);
          else
            ctx.text(text, kTextColor, HAnchor::Right, VAnchor::Middle, std::min(b, t) - 3, cy, 9);
        } else {
          const float cx = c - half + (slot + 0.5f) * bar_w;
          if (v >= 0)
            ctx.text(text, kTextColor, HAnchor::Center, VAnchor::Bottom, cx, std::min(b, t) - 2, 9);
          else
            ctx.text(text, kTextColor, HAnchor::Center, VAnchor::Top, cx, std::max(b, t) + 2, 9);
        }
      } else {
        const float mid = (b + t) * 0.5f;
        const Point q = horizontal ? Point{mid, c + half - (slot + 0.5f) * bar_w} : Point{c - half + (slot + 0.5f) * bar_w, mid};
        ctx.text(text, label_on(s.color), HAnchor::Center, VAnchor::Middle, q.x, q.y, 9);
      }
    }
  });
  draw_pass(is_line, [&](std::size_t i, const std::vector<Pair>& pairs) {
    const auto& s = data.series[i];
    const auto& sc = axes[info[i].secondary].scale;
    // Points without a pair stay absent and break the line. A stacked line has a pair in every
    // slot and so has no breaks, but its missing values still get no label.
    std::vector<std::optional<Point>> pts(n);
    for (std::size_t k = 0; k < n; ++k)
      if (pairs[k]) pts[k] = at(k, pos(sc, pairs[k]->second));
    draw_runs(ctx, pts, s.color, s.smooth ? std::optional(p) : std::nullopt, 2.25f);
    // Markers are dropped when slots are narrower than 3 units, where they would run into each
    // other.
    if (info[i].kind == ChartKind::LineMarkers && band >= 3) draw_markers(ctx, pts, s.color);
    if (!labels_on) return;
    const axis::Fmt fmt(s.number_format, data.date_system);
    for (std::size_t k = 0; k < n; ++k)
      if (pts[k] && k < s.values.size() && s.values[k])
        ctx.text(fmt.format(*s.values[k]), kTextColor, HAnchor::Center, VAnchor::Bottom, pts[k]->x, pts[k]->y - 5, 9);
  });

  // 13. Trendlines over x = 1, 2, ... and their labels.
  std::vector<std::string> trend_labels;
  for (std::size_t i = 0; i < data.series.size(); ++i) {
    const auto& s = data.series[i];
    if (!takes_trendlines(info[i].kind) || s.trendlines.empty()) continue;
    // The fit uses the raw values, not the stacked tops. A missing value is skipped but the
    // following points keep their x, so they stay under their own categories.
    std::vector<DataPoint> pts;
    for (std::size_t k = 0; k < std::min(n, s.values.size()); ++k)
      if (s.values[k]) pts.emplace_back(static_cast<double>(k + 1), *s.values[k]);
    const axis::Scale sc = axes[info[i].secondary].scale;
    const double fslots = static_cast<double>(slots);
    // Subtracting 0.5 puts x = 1 in the middle of the first slot: with 10 slots it maps to 0.05.
    // Forecast points past n fall into the slots added for them.
    ToUnit to_unit = [sc, fslots](double x, double y) {
      return DataPoint{(x - 0.5) / fslots, (y - sc.min) / (sc.max - sc.min)};
    };
    // u runs along the categories and v along the values, both from the lower left corner, so
    // horizontal charts swap them to match centre and pos.
    ToPlot to_plot = [p, horizontal](double u, double v) {
      return horizontal ? Point{static_cast<float>(p.x + p.w * v), static_cast<float>(p.y + p.h - p.h * u)}
                        : Point{static_cast<float>(p.x + p.w * u), static_cast<float>(p.y + p.h - p.h * v)};
    };
    draw_trendlines(ctx, s.trendlines, pts, to_unit, to_plot, trend_labels);
  }
  // Texts of all series are collected first and drawn in one go, so that they form a single
  // column.
  draw_trend_labels(ctx, p, trend_labels);
}

}  // namespace chart::render
