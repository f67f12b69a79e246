#pragma once
// The outline gutters beside the row and column headers: the groups of each axis,
// their brackets and buttons, painting, hit tests and the command of each button.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/outline.h"
#include "model/features.h"
#include "ui/platform/painter.h"
#include "ui/widgets/area.h"

namespace model::sheet {
class Sheet;
}
namespace ui::theme {
struct Tokens;
}
namespace ui::grid {
struct Geo;
}

namespace ui::outline {

using platform::Rect;
using platform::Vec2;

struct Axis {
  std::vector<engine::outline::OutlineGroup> groups;
  std::uint8_t max_level = 0;  // deepest line level, at most 7; 0 without outline

  // Axis::new
  static Axis create(const model::features::LineMap& lines);
};

// Shows the outline down to a level.
struct Level {
  std::uint8_t level = 0;
  bool rows = true;
  friend bool operator==(const Level&, const Level&) = default;
};
// Expands or collapses one group.
struct Group {
  bool rows = true;
  std::uint32_t first = 0, last = 0;
  std::uint8_t level = 0;
  bool collapsed = false;
  friend bool operator==(const Group&, const Group&) = default;
};
struct Action {
  std::variant<Level, Group> v;
  friend bool operator==(const Action&, const Action&) = default;

  std::string label() const;
  // The command identifier and its JSON parameters.
  std::pair<std::string, nlohmann::json> command() const;
};

struct Button {
  Action action;
  Rect rect;
};
struct Bracket {
  std::pair<Vec2, Vec2> line;
  std::optional<std::pair<Vec2, Vec2>> tick;
};
struct Layout {
  std::vector<Button> buttons;
  std::vector<Bracket> brackets;
};

// The gutter unit of a geometry: round(max(scale / 0.8, 0.75) x 15).
float unit(float scale) noexcept;

Layout layout(const grid::Geo& geo, const model::sheet::Sheet& sheet);
void paint(platform::Painter& p, const grid::Geo& geo, const model::sheet::Sheet& sheet, const theme::Tokens& tk,
           const widgets::TextMeasure& measure = widgets::approx_width);
std::optional<Action> hit(const grid::Geo& geo, const model::sheet::Sheet& sheet, float x, float y);

}  // namespace ui::outline
