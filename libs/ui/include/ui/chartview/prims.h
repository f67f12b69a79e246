#pragma once
// The screen side of chart primitives: the text measure layout is given on screen, and
// the painter that maps a primitive list at an origin and a scale into painter shapes.
// Charts, chart previews and in-cell sparklines all paint through `paint_prims`.
#include <span>
#include <string_view>

#include "chart/prim.h"
#include "ui/platform/painter.h"
#include "ui/widgets/area.h"

namespace ui::chartview {

// Measures at the painted size (size x scale) and divides back, so layout matches the
// glyphs the screen really draws.
// Chart text sizes are points; on screen a point is 96/72 units, as the cells' text is,
// so an axis's 9-point digits stand beside 11-point cell text as on paper.
inline constexpr float kPointUnits = 96.f / 72.f;

class ScreenMeasure : public chart::Measure {
 public:
  ScreenMeasure(widgets::TextMeasure measure, float scale) : measure_(std::move(measure)), scale_(scale) {}
  float text_width(std::string_view text, bool bold, float size) const override;
  // Text paints kPointUnits times its size: its lines stand that much further apart.
  float line_step(float size) const override;

 private:
  widgets::TextMeasure measure_;
  float scale_;
};

// Paints the primitives in list order: (x, y) goes to (ox + s x, oy + s y), lengths are
// multiplied by s, font sizes by s × kPointUnits, line widths by max(s, 0.5).
void paint_prims(platform::Painter& p, std::span<const chart::Prim> prims, float ox, float oy, float s,
                 const widgets::TextMeasure& measure = widgets::approx_width);

// Arc segments of a wedge: |end - start| / 0.05 truncated, held to 2..400.
std::uint32_t prim_wedge_segments(float start, float end) noexcept;
// Whether the polygon is convex (turns of magnitude up to 0.001 ignored).
bool is_convex(std::span<const platform::Vec2> pts) noexcept;

}  // namespace ui::chartview
