/*
 * Builds the outline of a pie or ring slice from short straight segments, with angles in radians
 * from straight up, growing clockwise.
 */
#include "ui/wedge.h"

#include <algorithm>
#include <cmath>

namespace ui::chartview {

void wedge_arc(std::vector<platform::Vec2>& out, platform::Vec2 c, float r, float s, float a0, float a1,
               std::uint32_t n, bool reverse) {
  if (n == 0) n = 1;
  for (std::uint32_t k = 0; k <= n; ++k) {
    std::uint32_t i = reverse ? n - k : k;
    float theta = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(n);
    out.push_back({c.x + std::sin(theta) * r * s, c.y - std::cos(theta) * r * s});
  }
}

std::uint32_t wedge_segments(float a0, float a1) noexcept {
  // A segment spans at most 0.05 radian until the cap of 400: a quarter turn, 1.571 / 0.05 = 31.4,
  // gives 32.
  float n = std::ceil(std::fabs(a1 - a0) / 0.05f);
  if (!std::isfinite(n)) return 400;
  return static_cast<std::uint32_t>(std::clamp(n, 2.0f, 400.0f));
}

std::vector<platform::Vec2> wedge_outline(platform::Vec2 centre, float outer, float inner, float s, float a0,
                                          float a1) {
  std::uint32_t n = wedge_segments(a0, a1);
  std::vector<platform::Vec2> pts;
  pts.reserve(2 * (n + 1));
  wedge_arc(pts, centre, outer, s, a0, a1, n);
  // The inner arc runs backwards, so the outline goes on from where the outer arc ended.
  if (inner > 0)
    wedge_arc(pts, centre, inner, s, a0, a1, n, true);
  else
    pts.push_back(centre);
  return pts;
}

}  // namespace ui::chartview
