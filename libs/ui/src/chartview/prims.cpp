/*
 * Draws a chart's list of primitives through the platform painter, and supplies the text measuring
 * that chart layout needs. paint_prims builds one Mapper from the offset and scale, then visits
 * the primitives in order, so later ones cover earlier ones. Each paint overload maps its chart
 * coordinates through that Mapper and skips shapes too degenerate to draw. ScreenMeasure must use
 * the same font families and the same kPointUnits factor as the text overload, or labels would not
 * fit the space laid out for them.
 */
#include "ui/chartview/prims.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/wedge.h"

namespace ui::chartview {

namespace {

namespace pl = platform;
using chart::Prim;

pl::Color color_of(chart::Color c) noexcept { return {c.r, c.g, c.b, c.a}; }

// Dashes 4 s long with gaps of 3 s, starting with a dash at the first point; past this
// many dashes a line is drawn solid.
constexpr std::size_t kMaxDashes = 20000;

// Turns chart units into screen units: scale by s, then shift by (ox, oy). It holds the measure by
// reference, so it must not outlive the paint_prims call that made it.
struct Mapper {
  float ox, oy, s;
  const widgets::TextMeasure& measure;
  pl::Vec2 at(float x, float y) const noexcept { return {ox + s * x, oy + s * y}; }
  // The scale for widths stops falling at 0.5, so thin lines stay visible when zoomed out: at s =
  // 0.25 a width of 2 gives 1, not 0.5.
  float line(float w) const noexcept { return w * std::max(s, 0.5f); }
  std::vector<pl::Vec2> points(const std::vector<chart::Point>& in) const {
    std::vector<pl::Vec2> out;
    out.reserve(in.size());
    for (auto q : in) out.push_back(at(q.x, q.y));
    return out;
  }
  std::optional<pl::Stroke> stroke(const std::optional<chart::Stroke>& st) const {
    if (!st) return std::nullopt;
    return pl::Stroke{line(st->width), color_of(st->color)};
  }
};

float length(pl::Vec2 a, pl::Vec2 b) noexcept { return std::hypot(b.x - a.x, b.y - a.y); }

// Walks the line and carries the unfinished dash or gap over each corner. With s = 1 and a first
// segment of length 10, a dash covers 0 to 4, a gap 4 to 7, and a dash starts at 7 with 1 unit
// left for the next segment. Needs at least one point, which the polyline overload ensures.
void dashed(pl::Painter& p, const std::vector<pl::Vec2>& pts, pl::Stroke stroke, float s) {
  float dash = 4 * s, gap = 3 * s, total = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) total += length(pts[i - 1], pts[i]);
  // Written as !(dash > 0) so that NaN is caught as well as zero. With a zero dash the inner loop
  // below would never advance.
  if (!(dash > 0) || !std::isfinite(total) || total / (dash + gap) > kMaxDashes) {
    p.path(pts, false, {0, 0, 0, 0}, stroke);
    return;
  }
  bool on = true;
  float left = dash;
  std::vector<pl::Vec2> cur{pts[0]};
  for (std::size_t i = 1; i < pts.size(); ++i) {
    pl::Vec2 a = pts[i - 1], b = pts[i];
    float len = length(a, b), t = 0;
    // A segment of length zero never enters this loop, so the division by len is sound.
    while (len - t > left) {
      t += left;
      pl::Vec2 q{a.x + (b.x - a.x) * t / len, a.y + (b.y - a.y) * t / len};
      if (on) {
        cur.push_back(q);
        p.path(std::move(cur), false, {0, 0, 0, 0}, stroke);
        cur.clear();
      } else {
        cur = {q};
      }
      on = !on;
      left = on ? dash : gap;
    }
    left -= len - t;
    if (on) cur.push_back(b);
  }
  if (on && cur.size() >= 2) p.path(std::move(cur), false, {0, 0, 0, 0}, stroke);
}

void paint(pl::Painter& p, const Mapper& m, const Prim::Rect& r) {
  pl::Rect box{m.at(r.x, r.y), m.at(r.x + r.w, r.y + r.h)};
  // An infinite radius becomes 255 here, while NaN passes through std::min and is turned to 0 by
  // the next check.
  float rounding = std::min(std::round(m.s * r.radius), 255.f);
  if (!std::isfinite(rounding) || rounding < 0) rounding = 0;
  if (r.fill && r.fill->a != 0) p.rect_filled(box, color_of(*r.fill), rounding);
  if (auto st = m.stroke(r.stroke)) {
    // The outline lies inside the rectangle.
    float h = st->width / 2;
    p.rect_stroke({{box.min.x + h, box.min.y + h}, {box.max.x - h, box.max.y - h}}, *st, rounding);
  }
}

void paint(pl::Painter& p, const Mapper& m, const Prim::Polyline& l) {
  if (l.points.size() < 2) return;
  pl::Stroke st{m.line(l.width), color_of(l.color)};
  if (l.dashed)
    dashed(p, m.points(l.points), st, m.s);
  else
    p.path(m.points(l.points), false, {0, 0, 0, 0}, st);
}

void paint(pl::Painter& p, const Mapper& m, const Prim::Polygon& g) {
  if (g.points.size() < 3) return;
  auto pts = m.points(g.points);
  pl::Stroke st = m.stroke(g.stroke).value_or(pl::Stroke{});
  // Convex shapes go to the painter as one filled path; the others are meshed below as a band.
  if (is_convex(pts)) {
    p.path(std::move(pts), true, color_of(g.fill), st);
    return;
  }
  // A band whose first half runs along one edge and whose second half comes back
  // along the other, as area charts make them.
  std::size_t n = pts.size(), half = n / 2;
  // Point i on the first edge pairs with point n - 1 - i on the way back. For n = 6 the quads are
  // 0, 1, 4, 5 and 1, 2, 3, 4, each split into two triangles.
  std::vector<std::uint32_t> idx;
  for (std::size_t i = 0; i + 2 <= half; ++i) {
    auto a = static_cast<std::uint32_t>(i), b = static_cast<std::uint32_t>(i + 1);
    auto c = static_cast<std::uint32_t>(n - 2 - i), d = static_cast<std::uint32_t>(n - 1 - i);
    idx.insert(idx.end(), {a, b, c, a, c, d});
  }
  // The points are copied here, not moved, because the outline still needs them.
  p.mesh(pts, std::move(idx), color_of(g.fill));
  if (g.stroke) p.path(std::move(pts), true, {0, 0, 0, 0}, st);
}

// Builds a strip with outer points at even indices and inner points at odd ones, two triangles per
// segment. Without a hole the inner points all equal the centre, so the second triangle of each
// pair has no area. The outline runs along the outer arc and returns by the inner arc reversed, or
// through the centre.
void paint(pl::Painter& p, const Mapper& m, const Prim::Wedge& w) {
  if (!std::isfinite(w.start) || !std::isfinite(w.end)) return;
  pl::Vec2 c = m.at(w.cx, w.cy);
  std::uint32_t n = prim_wedge_segments(w.start, w.end);
  std::vector<pl::Vec2> outer, inner;
  outer.reserve(n + 1);
  wedge_arc(outer, c, w.r, m.s, w.start, w.end, n);
  if (w.inner > 0) {
    inner.reserve(n + 1);
    wedge_arc(inner, c, w.inner, m.s, w.start, w.end, n);
  } else {
    inner.assign(n + 1, c);
  }
  std::vector<pl::Vec2> strip;
  strip.reserve(2 * (n + 1));
  for (std::uint32_t i = 0; i <= n; ++i) {
    strip.push_back(outer[i]);
    strip.push_back(inner[i]);
  }
  std::vector<std::uint32_t> idx;
  idx.reserve(6 * n);
  for (std::uint32_t i = 0; i < n; ++i)
    idx.insert(idx.end(), {2 * i, 2 * i + 1, 2 * i + 2, 2 * i + 1, 2 * i + 3, 2 * i + 2});
  p.mesh(std::move(strip), std::move(idx), color_of(w.fill));
  if (auto st = m.stroke(w.stroke)) {
    if (w.inner > 0)
      outer.insert(outer.end(), inner.rbegin(), inner.rend());
    else
      outer.push_back(c);
    p.path(std::move(outer), true, {0, 0, 0, 0}, *st);
  }
}

void paint(pl::Painter& p, const Mapper& m, const Prim::Circle& c) {
  pl::Vec2 at = m.at(c.cx, c.cy);
  if (c.fill && c.fill->a != 0) p.circle_filled(at, m.s * c.r, color_of(*c.fill));
  if (auto st = m.stroke(c.stroke)) p.circle_stroke(at, m.s * c.r, *st);
}

void paint(pl::Painter& p, const Mapper& m, const Prim::Text& t) {
  if (t.text.empty()) return;
  std::string family = t.bold ? "ui-bold" : "ui";
  // The block's height is taken as the font size. The alignment enums count in halves: 0 puts the
  // anchor at the start of the block, 1 at its middle, 2 at its end, so their numeric order
  // matters.
  float size = t.size * kPointUnits * m.s, w = m.measure(t.text, family, size), h = size;
  auto factor = [](int k) { return 0.5f * static_cast<float>(k); };
  float fx = factor(static_cast<int>(t.halign)), fy = factor(static_cast<int>(t.valign));
  pl::Vec2 a = m.at(t.x, t.y), pos{a.x - w * fx, a.y - h * fy};
  // Turning the block about the anchor keeps the anchor fixed whatever the angle.
  if (t.angle == 0)
    p.text(pos, t.text, size, color_of(t.color), w, std::move(family));
  else
    p.text_rotated(pos, t.text, size, color_of(t.color), w, std::move(family), t.angle, a);
}

}  // namespace

// Measures at the size that will be drawn, then divides the scale out again: 80 on screen at scale
// 2 is 40 in chart units. The floor of 0.01 avoids dividing by zero.
float ScreenMeasure::text_width(std::string_view text, bool bold, float size) const {
  if (text.empty()) return 0;
  return measure_(text, bold ? "ui-bold" : "ui", size * kPointUnits * scale_) / std::max(scale_, 0.01f);
}

float ScreenMeasure::line_step(float size) const { return chart::Measure::line_step(size) * kPointUnits; }

// One segment per 0.05 of sweep, kept within 2 to 400: a sweep of 3.14 gives 62, and 0.06 gives 2.
// Non-finite values return early because casting them to an integer is undefined.
std::uint32_t prim_wedge_segments(float start, float end) noexcept {
  float n = std::trunc(std::fabs(end - start) / 0.05f);
  if (!std::isfinite(n)) return 400;
  return static_cast<std::uint32_t>(std::clamp(n, 2.f, 400.f));
}

// Compares the turn at each corner, wrapping round the end; two turns of opposite sign mean not
// convex. Nearly straight corners are ignored so that rounding noise does not count as a turn.
// Fewer than three points give true.
bool is_convex(std::span<const platform::Vec2> pts) noexcept {
  std::size_t n = pts.size();
  int sign = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto pi = pts[i], pj = pts[(i + 1) % n], pk = pts[(i + 2) % n];
    float cross = (pj.x - pi.x) * (pk.y - pj.y) - (pj.y - pi.y) * (pk.x - pj.x);
    if (std::fabs(cross) <= 0.001f) continue;
    int sg = cross > 0 ? 1 : -1;
    if (sign != 0 && sg != sign) return false;
    sign = sg;
  }
  return true;
}

void paint_prims(platform::Painter& p, std::span<const chart::Prim> prims, float ox, float oy, float s,
                 const widgets::TextMeasure& measure) {
  Mapper m{ox, oy, s, measure};
  for (const auto& prim : prims) std::visit([&](const auto& x) { paint(p, m, x); }, prim.v);
}

}  // namespace ui::chartview
