#pragma once
// The flat command buttons of the ribbon, bars and panes. They run nothing and keep
// nothing: each takes its rectangle, paints itself and returns the interaction; the
// caller decides what a click does. Labels and hover texts are English and are
// translated here when drawn.
#include <optional>
#include <string_view>
#include <utility>

#include "ui/icons.h"
#include "ui/widgets/area.h"

namespace ui::widgets {

using icons::Icon;

inline constexpr float kBigLabelSize = 11.5f;
inline constexpr float kSmallLabelSize = 12.5f;

Response big_button(Area& area, Icon icon, std::string_view label, std::string_view hover, bool with_arrow);
Response small_button(Area& area, Icon icon, std::string_view label, std::string_view hover, bool with_arrow);
Response icon_button(Area& area, Vec2 size, Icon icon, Color icon_colour, std::string_view hover);
Response toggle_button(Area& area, Icon icon, bool on, std::string_view hover);
// Whether the main part was clicked, and the arrow part's response.
std::pair<bool, Response> split_button(Area& area, Icon icon, std::optional<Color> bar, std::string_view hover);

}  // namespace ui::widgets
