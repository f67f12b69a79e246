#pragma once
// The insert module's pieces: the table and shared helpers (insert.cpp), tables
// (insert_tables.cpp), notes and comments (insert_comments.cpp), conditional-format
// rules (insert_cf.cpp), links, symbols and sparklines (insert_cells.cpp), shapes, icons
// and text boxes (insert_shapes.cpp), moving, deleting and anchoring objects
// (insert_objects.cpp), charts (insert_charts.cpp), pictures (insert_pictures.cpp). Private to the engine.
#include <cstddef>
#include <expected>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "engine/error.h"

namespace engine {
class Session;
}
namespace engine::cmd {
struct Ctx;
}
namespace model::sheet {
class Sheet;
}

namespace engine::cmd::insert {

using Result = std::expected<nlohmann::json, EngineError>;

// The range a command on a block of data works on: the first of "range", else the
// selection's last range when it covers more than one cell, else the current region
// around the active cell.
std::expected<core::addr::RangeRef, EngineError> block(const Session& session, const nlohmann::json& params);

struct TableAt {
  std::size_t sheet = 0;
  std::size_t table = 0;
};
// The table named by "table" anywhere in the workbook, else the first table of the
// active sheet under the active cell.
std::expected<TableAt, EngineError> find_table(const Session& session, const nlohmann::json& params);

// Tables.
enum class Setting { On, Off, Toggle };
Result insert_table(Session& session, const nlohmann::json& params);
// One style option of a table ("totals", "bandedRows", "bandedCols", "header", "firstCol",
// "lastCol") inside a running edit; `replace` lets a new totals row overwrite the row below.
std::expected<void, EngineError> table_flag(Ctx& ctx, TableAt at, std::string_view key, Setting setting,
                                            bool replace);
// Rewrites the totals row of the sheet's table at `table` (nothing when it has none).
void write_totals(model::sheet::Sheet& sheet, std::size_t table);
Result table_option(Session& session, const nlohmann::json& params, std::string_view key);
Result table_style(Session& session, const nlohmann::json& params);
Result table_rename(Session& session, const nlohmann::json& params);
Result table_convert(Session& session, const nlohmann::json& params);
Result table_total_fn(Session& session, const nlohmann::json& params);

// Notes and threaded comments.
Result comment(Session& session, const nlohmann::json& params, bool threaded);
Result reply_comment(Session& session, const nlohmann::json& params);
Result resolve_comment(Session& session, const nlohmann::json& params);
Result delete_comment(Session& session, const nlohmann::json& params);
Result show_note(Session& session, const nlohmann::json& params);

// Conditional-format rules.
Result add_cf(Session& session, const nlohmann::json& params);
Result manage_cf(Session& session, const nlohmann::json& params);
Result clear_cf(Session& session, const nlohmann::json& params);

// Links, symbols and sparklines.
Result insert_link(Session& session, const nlohmann::json& params);
Result insert_symbol(Session& session, const nlohmann::json& params);
Result insert_sparkline(Session& session, const nlohmann::json& params);

// Charts (insert_charts.cpp; the shared routines are in engine/insert_charts.h).
Result insert_chart(Session& session, const nlohmann::json& params);
Result recommended_charts(Session& session, const nlohmann::json& params);
Result chart_recommendations(Session& session, const nlohmann::json& params);
Result chart_set(Session& session, const nlohmann::json& params);
Result chart_switch(Session& session, const nlohmann::json& params);
Result chart_delete(Session& session, const nlohmann::json& params);

// Pictures over cells and in cells (insert_pictures.cpp).
Result insert_picture(Session& session, const nlohmann::json& params);

Result insert_shape(Session& session, const nlohmann::json& params);
Result insert_icon(Session& session, const nlohmann::json& params);
Result shape_set_text(Session& session, const nlohmann::json& params);

Result move_object(Session& session, const nlohmann::json& params);
Result delete_object(Session& session, const nlohmann::json& params);
Result set_anchor_mode(Session& session, const nlohmann::json& params);

// A pixel length from a parameter as the anchor keeps it: a 32-bit float, with numbers
// beyond its range held at its largest finite value so the workbook stays writable.
float to_length(double v) noexcept;

// A table may span at most 50,000,000 cells; a larger range is refused in the words of
// `command` (insert.table, table.resize).
std::expected<void, EngineError> check_table_size(std::string_view command, const core::addr::RangeRef& range);

}  // namespace engine::cmd::insert
