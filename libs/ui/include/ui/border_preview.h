#pragma once
// Previews of cell borders before they are applied: the Borders drop-down's preset
// buttons and the Format Cells border page's sample cell.
#include <array>
#include <optional>
#include <string_view>

#include "model/style.h"
#include "ui/widgets/area.h"

namespace ui::border_preview {

using widgets::Area;
using widgets::Response;
using model::style::BorderStyle;

// The six lines of a 2 x 2 block: top, bottom, left, right, inner horizontal, inner
// vertical; none means a dotted guide.
using PresetLines = std::array<std::optional<BorderStyle>, 6>;
// The lines of a preset key ("all", "outside", ...); unknown keys draw only guides.
PresetLines preset_lines(std::string_view key) noexcept;

// Paints a cell border line from a to b in a style, as the grid does: widths by
// weight, dash patterns, and two thin lines for Double.
void paint_line(platform::Painter& painter, platform::Vec2 a, platform::Vec2 b, BorderStyle style,
                platform::Color colour);
// A dotted guide: dots of `radius` every `step` points.
void paint_guide(platform::Painter& painter, platform::Vec2 a, platform::Vec2 b, float radius, float step,
                 platform::Color colour);

// The opaque colour a border line is drawn in: automatic is black.
platform::Color line_colour(const model::style::Color& c, const model::style::Theme& theme);

Response preset_button(Area& area, std::string_view label, std::string_view key);
void sample(Area& area, const model::style::Borders& borders, const model::style::Theme& theme);

}  // namespace ui::border_preview
