#pragma once
// The extra module's handlers, one file per family: the row table, the state store and
// the adapters (extra.cpp), scripts and recording (extra_scripts.cpp), windows, views
// and the watch window (extra_view.cpp), cells, styles and themes (extra_cells.cpp).
// Private to the engine.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/error.h"

namespace engine {
class Session;
}
namespace model::sheet {
enum class SheetViewMode : std::uint8_t;
class Sheet;
}
namespace model::features {
struct Chart;
struct Shape;
struct Anchor;
struct Trendline;
}

namespace engine::cmd::extra {

using Result = std::expected<nlohmann::json, EngineError>;

inline constexpr std::string_view kScriptsKey = "_qv_scripts";
inline constexpr std::string_view kCustomViewsKey = "_qv_custom_views";
inline constexpr std::string_view kWatchKey = "_qv_watch";

// Whether JSON text opens more than `limit` arrays and objects inside one another.
bool nests_too_deep(std::string_view text, std::size_t limit);

// Scripts and recording.
Result new_script(Session& s, const nlohmann::json& params);
Result run_script(Session& s, const nlohmann::json& params);
Result all_scripts(Session& s, const nlohmann::json& params);
Result delete_script(Session& s, const nlohmann::json& params);
Result record(Session& s, const nlohmann::json& params);

// Windows, views, custom views and the watch window.
Result new_window(Session& s, const nlohmann::json& params);
Result hide_window(Session& s, const nlohmann::json& params);
Result unhide_window(Session& s, const nlohmann::json& params);
Result switch_windows(Session& s, const nlohmann::json& params);
Result split(Session& s, const nlohmann::json& params);
Result ruler(Session& s, const nlohmann::json& params);
Result set_view(Session& s, const nlohmann::json& params, model::sheet::SheetViewMode kind);
Result custom_views(Session& s, const nlohmann::json& params);
Result watch_window(Session& s, const nlohmann::json& params);

// Cells, styles, themes and lists.
Result checkbox(Session& s, const nlohmann::json& params);
Result toggle_checkbox(Session& s, const nlohmann::json& params);
Result new_cell_style(Session& s, const nlohmann::json& params);
Result theme_colors(Session& s, const nlohmann::json& params);
Result theme_fonts(Session& s, const nlohmann::json& params);
Result background(Session& s, const nlohmann::json& params);
Result recently_used(Session& s, const nlohmann::json& params);
Result use_in_formula(Session& s, const nlohmann::json& params);
Result queries(Session& s, const nlohmann::json& params);

// Chart editing (extra_charts.cpp). The target chart: its sheet (always the active one)
// and its position in that sheet's chart list.
struct ChartPlace {
  std::size_t sheet = 0;
  std::size_t chart = 0;
};
// "chart" as an id on the active sheet, else its last chart.
std::expected<ChartPlace, EngineError> find_chart(const Session& s, const nlohmann::json& params);
using ChartBody = std::function<std::expected<void, EngineError>(model::features::Chart&, model::sheet::Sheet&)>;
// One edit of the chart at `at`; null on success.
Result with_chart(Session& s, ChartPlace at, const ChartBody& body);
std::expected<model::features::Trendline, EngineError> trendline_param(const nlohmann::json& params);
Result add_element(Session& s, const nlohmann::json& params);
Result quick_layout(Session& s, const nlohmann::json& params);
Result change_colors(Session& s, const nlohmann::json& params);
Result select_data(Session& s, const nlohmann::json& params);
Result format_series(Session& s, const nlohmann::json& params);
// A series colour, or with "kind": "shape" a shape's fill.
Result shape_fill(Session& s, const nlohmann::json& params);
Result move_chart(Session& s, const nlohmann::json& params);

// Shapes and arrangement (extra_shapes.cpp).
enum class ShapePaint : std::uint8_t { Fill, Outline };
using ShapeBody = std::function<void(model::features::Shape&)>;
// One edit of the shape named by "id" on the active sheet (else its last shape).
Result with_shape(Session& s, const nlohmann::json& params, const ShapeBody& body);
Result shape_colour(Session& s, const nlohmann::json& params, ShapePaint paint);
Result shape_outline(Session& s, const nlohmann::json& params);
Result rotate(Session& s, const nlohmann::json& params);
Result arrange(Session& s, const nlohmann::json& params, bool forward);
Result align(Session& s, const nlohmann::json& params);
Result group(Session& s, const nlohmann::json& params);
Result selection_pane(Session& s, const nlohmann::json& params);
Result draw_border(Session& s, const nlohmann::json& params);
// The (id, anchor) pairs of one kind's list in stacking order: "chart", "image", else shapes;
// only the objects whose id `wanted` holds, each made writable.
std::vector<std::pair<std::uint32_t, model::features::Anchor*>> anchors_of(
    model::sheet::Sheet& sheet, std::string_view kind, const std::function<bool(std::uint32_t)>& wanted);

// Tables and imports (extra_tables.cpp).
Result table_resize(Session& s, const nlohmann::json& params);
// data.fromTextCsv and data.getData.
Result from_csv(Session& s, const nlohmann::json& params);
Result from_table_range(Session& s, const nlohmann::json& params);

}  // namespace engine::cmd::extra
