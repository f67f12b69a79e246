#pragma once
// Outline points of a pie or doughnut wedge. Angles run clockwise on screen from
// 12 o'clock; radii are in chart units, scaled by `s` to points.
#include <cstdint>
#include <vector>

#include "ui/platform/painter.h"

namespace ui::chartview {

// Appends the n + 1 arc points from a0 to a1 (or back from a1 to a0 when `reverse`).
void wedge_arc(std::vector<platform::Vec2>& out, platform::Vec2 centre, float r, float s, float a0, float a1,
               std::uint32_t n, bool reverse = false);
// Segments for an arc: |a1 - a0| / 0.05 rounded up, held to 2..400.
std::uint32_t wedge_segments(float a0, float a1) noexcept;
// The closed outline: the outer arc, then the inner arc backwards, or the centre once
// for a pie slice (inner radius 0).
std::vector<platform::Vec2> wedge_outline(platform::Vec2 centre, float outer, float inner, float s, float a0,
                                          float a1);

}  // namespace ui::chartview
