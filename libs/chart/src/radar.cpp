/*
 * Draws a radar chart: value rings, spokes with category labels, then one closed line per series.
 * The label widths are measured first because they decide the radius, and the sines and cosines
 * are worked out once for all spokes. Rings, spokes and series lines all go through the same
 * lambda or the same centre, so they line up.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "chart/render.h"
#include "render_shared.h"

namespace chart::render {

namespace {
using shared::kTwoPi;

constexpr std::size_t kMaxSpokes = 1000;
constexpr std::size_t kMaxDrawnSpokes = 72;

}  // namespace

void radar(Ctx& ctx, bool gridlines, const ChartData& data, Bx rect) {
  const std::size_t n = shared::slot_count(data, kMaxSpokes);
  if (n == 0) return;

  std::vector<std::string> labels;
  labels.reserve(n);
  float lw = 0;
  for (std::size_t i = 0; i < n; ++i) {
    labels.push_back(cat_label(data.categories, i));
    lw = std::max(lw, ctx.width(labels.back(), 9));
  }
  lw = std::min(lw, rect.w * 0.2f);
  // Both sides give up the label width plus 8, and half of what is left is the radius. The negated
  // test below also turns away NaN.
  const float radius = std::max(0.f, std::min(rect.w - 2 * (lw + 8), rect.h - 37.2f) * 0.5f);
  if (!(radius >= 5)) return;
  const float cx = rect.x + rect.w * 0.5f, cy = rect.y + rect.h * 0.5f;

  const auto [lo, hi] = value_range(data.series);
  const axis::Scale scale = axis::nice_scale(true, lo, hi);
  const axis::Fmt fmt(data.series.empty() ? std::string("General") : data.series[0].number_format, data.date_system);

  std::vector<float> sins(n), coss(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float a = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
    sins[i] = std::sin(a);
    coss[i] = std::cos(a);
  }
  // Spoke 0 points straight up and the others follow clockwise, since y grows downwards.
  auto at = [&](std::size_t i, float d) { return Point{cx + d * sins[i], cy - d * coss[i]}; };

  // Rings with their value labels, tick by tick.
  const auto ticks = scale.ticks();
  const float spacing = std::max(radius / static_cast<float>(std::max<std::size_t>(ticks.size(), 2) - 1), 0.001f);
  // Labels need 11.7 units between them: radius 50 with 11 ticks gives spacing 5, so every third
  // tick is labelled.
  const std::size_t every = static_cast<std::size_t>(std::max(1.f, std::ceil(11.7f / spacing)));
  for (std::size_t j = 0; j < ticks.size(); ++j) {
    const float r = radius * static_cast<float>(fraction(scale, ticks[j]));
    if (r > 0.5f && gridlines) {
      std::vector<Point> ring;
      // One or two spokes span no polygon, so the ring becomes a circle of 48 segments.
      if (n >= 3) {
        ring.reserve(n + 1);
        for (std::size_t i = 0; i < n; ++i) ring.push_back(at(i, r));
        ring.push_back(ring.front());
      } else {
        ring.reserve(49);
        for (int q = 0; q <= 48; ++q) {
          const float a = kTwoPi * static_cast<float>(q) / 48;
          ring.push_back({cx + r * std::sin(a), cy - r * std::cos(a)});
        }
      }
      ctx.prims.push_back({Prim::Polyline{std::move(ring), kGridColor, 0.75f, false}});
    }
    if (j % every == 0)
      ctx.text(fmt.format(ticks[j], scale.step), kTextColor, HAnchor::Right, VAnchor::Middle, cx - 3, cy - r, 8.1f);
  }

  // Spokes and their labels, at most 72 of them.
  const std::size_t step = (n + kMaxDrawnSpokes - 1) / kMaxDrawnSpokes;
  const float fit_w = std::max(lw, 20.f);
  for (std::size_t i = 0; i < n; i += step) {
    const Point end = at(i, radius);
    ctx.prims.push_back({Prim::Polyline{{{cx, cy}, end}, kGridColor, 0.75f, false}});
    const float s = sins[i], c = coss[i];
    // The text is anchored on the side facing the centre, so it grows outwards; near the axes it
    // is centred instead.
    const HAnchor h = s > 0.1f ? HAnchor::Left : s < -0.1f ? HAnchor::Right : HAnchor::Center;
    const VAnchor v = c > 0.1f ? VAnchor::Bottom : c < -0.1f ? VAnchor::Top : VAnchor::Middle;
    const Point lp = at(i, radius + 6);
    ctx.text(ctx.fit(labels[i], 9, fit_w), kTextColor, h, v, lp.x, lp.y, 9);
  }

  // Closed series lines; an absent value sits at the scale's minimum.
  for (const auto& s : data.series) {
    std::vector<Point> pts;
    pts.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
      const double v = i < s.values.size() && s.values[i] ? *s.values[i] : scale.min;
      pts.push_back(at(i, radius * static_cast<float>(fraction(scale, v))));
    }
    // Repeating the first point closes the line.
    pts.push_back(pts.front());
    ctx.prims.push_back({Prim::Polyline{std::move(pts), s.color, 2, false}});
  }
}

}  // namespace chart::render
