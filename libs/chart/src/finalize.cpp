/*
 * Last pass over the primitives before they are drawn, plus the matching filter for input values.
 * finalize() visits each primitive with the clean() overload for its shape, which repairs it in
 * place or returns false to have it removed. Survivors keep their order, so what was painted on
 * top stays on top. The box runs from 0,0 to w,h, and neither may be negative, since std::clamp
 * needs ordered bounds.
 */
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "chart/render.h"

namespace chart::render {

namespace {

bool finite(float v) noexcept { return std::isfinite(v); }

// An outline survives only with a positive finite width, capped at 50.
void clean_stroke(std::optional<Stroke>& s) {
  if (!s) return;
  if (!finite(s->width) || !(s->width > 0))
    s.reset();
  else
    s->width = std::min(s->width, 50.f);
}

// Points are moved one by one, so a segment that leaves the box changes direction instead of being
// cut at the edge. One non-finite point rejects the whole shape.
bool clamp_points(std::vector<Point>& pts, float w, float h) {
  for (auto& p : pts) {
    if (!finite(p.x) || !finite(p.y)) return false;
    p.x = std::clamp(p.x, 0.f, w);
    p.y = std::clamp(p.y, 0.f, h);
  }
  return true;
}

// Clamps a round shape's centre into the box and shrinks its radius to stay inside.
bool clamp_round(float& cx, float& cy, float& r, float w, float h) {
  if (!finite(cx) || !finite(cy) || !finite(r)) return false;
  cx = std::clamp(cx, 0.f, w);
  cy = std::clamp(cy, 0.f, h);
  // In a 100 by 100 box, a circle at 90,50 with radius 20 shrinks to 10. A centre on the edge
  // leaves radius 0 and the shape is dropped.
  r = std::min({r, cx, w - cx, cy, h - cy});
  return r > 0;
}

// False when the primitive is dropped.
bool clean(Prim::Rect& r, float w, float h) {
  if (!finite(r.x) || !finite(r.y) || !finite(r.w) || !finite(r.h)) return false;
  // Taking min and max first accepts negative sizes: x 50 with width -20 becomes the span 30 to
  // 50.
  float x0 = std::clamp(std::min(r.x, r.x + r.w), 0.f, w), x1 = std::clamp(std::max(r.x, r.x + r.w), 0.f, w);
  float y0 = std::clamp(std::min(r.y, r.y + r.h), 0.f, h), y1 = std::clamp(std::max(r.y, r.y + r.h), 0.f, h);
  if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return false;
  r.x = x0;
  r.y = y0;
  r.w = x1 - x0;
  r.h = y1 - y0;
  r.radius = finite(r.radius) ? std::min(std::max(r.radius, 0.f), std::min(r.w, r.h) * 0.5f) : 0.f;
  clean_stroke(r.stroke);
  return true;
}
bool clean(Prim::Polyline& l, float w, float h) {
  if (l.points.size() < 2 || !finite(l.width) || !clamp_points(l.points, w, h)) return false;
  l.width = std::clamp(l.width, 0.1f, 50.f);
  return true;
}
bool clean(Prim::Polygon& g, float w, float h) {
  if (g.points.size() < 3 || !clamp_points(g.points, w, h)) return false;
  clean_stroke(g.stroke);
  return true;
}
bool clean(Prim::Wedge& e, float w, float h) {
  if (!finite(e.inner) || !finite(e.start) || !finite(e.end) || !clamp_round(e.cx, e.cy, e.r, w, h)) return false;
  // Must follow clamp_round, because the hole is limited by the radius that may just have shrunk.
  e.inner = std::min(std::max(e.inner, 0.f), e.r);
  clean_stroke(e.stroke);
  return true;
}
bool clean(Prim::Circle& c, float w, float h) {
  if (!clamp_round(c.cx, c.cy, c.r, w, h)) return false;
  clean_stroke(c.stroke);
  return true;
}
bool clean(Prim::Text& t, float w, float h) {
  if (t.text.empty() || !finite(t.x) || !finite(t.y) || !finite(t.size) || !finite(t.angle)) return false;
  t.x = std::clamp(t.x, 0.f, w);
  t.y = std::clamp(t.y, 0.f, h);
  t.size = std::clamp(t.size, 1.f, 200.f);
  return true;
}

}  // namespace

// Output has the same length as the input, with NaN and infinities turned into missing values, so
// positions still match the categories. The 1e300 cap leaves headroom: two results differ by at
// most 2e300, which a double can still hold.
std::vector<std::optional<double>> sanitize_vals(std::span<const std::optional<double>> values) {
  std::vector<std::optional<double>> out;
  out.reserve(values.size());
  for (const auto& v : values) {
    if (v && std::isfinite(*v))
      out.emplace_back(std::clamp(*v, -1e300, 1e300));
    else
      out.emplace_back();
  }
  return out;
}

std::vector<Prim> finalize(std::vector<Prim> prims, float w, float h) {
  std::erase_if(prims, [&](Prim& p) { return !std::visit([&](auto& x) { return clean(x, w, h); }, p.v); });
  return prims;
}

}  // namespace chart::render
