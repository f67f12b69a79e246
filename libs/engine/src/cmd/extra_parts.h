#pragma once
// The extra module's handlers, one file per family: the row table, the state store and
// the adapters (extra.cpp), scripts and recording (extra_scripts.cpp), windows, views
// and the watch window (extra_view.cpp), cells, styles and themes (extra_cells.cpp).
// Private to the engine.
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/error.h"

namespace engine {
class Session;
}
namespace model::sheet {
enum class SheetViewMode : std::uint8_t;
}

namespace engine::cmd::extra {

using Result = std::expected<nlohmann::json, EngineError>;

inline constexpr std::string_view kScriptsKey = "_qv_scripts";
inline constexpr std::string_view kCustomViewsKey = "_qv_custom_views";
inline constexpr std::string_view kWatchKey = "_qv_watch";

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

}  // namespace engine::cmd::extra
