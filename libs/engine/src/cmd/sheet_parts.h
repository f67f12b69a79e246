#pragma once
// The sheet module's pieces: the structural edits (sheet_struct*.cpp) and their
// feature and formula followers. Private to the engine.
#include <cstdint>
#include <functional>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "cmd/modules.h"
#include "engine/command.h"
#include "engine/error.h"
#include "formula/adjust.h"
#include "model/features.h"

namespace engine {
class Session;
namespace cmd {
struct Ctx;
}
struct Clipboard;
}  // namespace engine
namespace model::sheet {
class Sheet;
}
namespace model::workbook {
class Workbook;
}

namespace engine::cmd::sheet {

using core::addr::CellRef;
using core::addr::RangeRef;
using Result = std::expected<nlohmann::json, EngineError>;

// The command rows of the structural edits, in registry order.
std::span<const CommandSpec> struct_specs();
// The rows of the commands on whole sheets, in registry order.
std::span<const CommandSpec> manage_specs();

// ------------------------------------------------------------ commands

struct Lines {
  std::uint32_t start = 0;
  std::uint32_t count = 1;
};
// The rows or columns a command names: "rows"/"cols", else "range", else the selection; "count" overrides.
std::expected<Lines, EngineError> lines(const Session& session, const nlohmann::json& params, bool columns);
std::expected<void, EngineError> check_lines_protection(const Session& session, const nlohmann::json& params,
                                                        bool columns, std::uint32_t start, std::uint32_t count,
                                                        bool inserting);
// Drops a pending copy of the active document, which the edit has made stale.
void cancel_copy_mode(Session& session);

Result insert_lines(Session& session, const nlohmann::json& params, bool columns);
// Row insertion inside a running edit, for commands that insert rows as one step of their own:
// one row before each of `points` (rows as they are now, any order, repeats allowed), the
// same as inserting them one at a time from the bottom up, with one pass over the cells.
std::expected<void, EngineError> insert_rows_in(Ctx& ctx, std::size_t sheet, std::span<const std::uint32_t> points);
Result delete_lines(Session& session, const nlohmann::json& params, bool columns);
Result insert_cells(Session& session, const nlohmann::json& params);
Result delete_cells(Session& session, const nlohmann::json& params);
// The cell insertion or deletion of home.insertCells and home.deleteCells inside a running
// edit: the cells beside `block` move by its size, with the sheet features and every
// reference to them; the whole workbook is recalculated.
std::expected<void, EngineError> shift_cells_in(Ctx& ctx, std::size_t sheet, const RangeRef& block, bool horizontal,
                                                bool inserting);
// Whether a cell insertion would push a note, link, in-cell picture or sparkline off the sheet.
bool cells_entries_pushed_off(const model::sheet::Sheet& sheet, const formula::adjust::Edit& edit);
Result move_columns(Session& session, const nlohmann::json& params);
Result insert_copied_cells(Session& session, const nlohmann::json& params);

// Refuses a cell shift that would move part of a table.
std::expected<void, EngineError> check_table_shift(std::span<const model::features::Table> tables,
                                                   const formula::adjust::Edit& edit);

struct CopiedSteps {
  RangeRef destination;
  nlohmann::json result;
};
std::expected<CopiedSteps, EngineError> insert_copied_steps(Session& session, const Clipboard& clip,
                                                            std::size_t target, std::uint32_t row, std::uint32_t col,
                                                            std::string_view shift, bool move);

// ------------------------------------------------------------ followers

// Where a range on the edited sheet goes under the edit; nothing when it is gone. A range
// spanning every row (column) stays whole under row (column) edits.
std::optional<RangeRef> map_range(const RangeRef& range, const formula::adjust::Edit& edit);
// One line index under a line edit; nothing when deleted or pushed past `limit`.
std::optional<std::uint32_t> shift_line(std::uint32_t n, bool inserted, std::uint32_t at, std::uint32_t count,
                                        std::uint32_t limit);

void shift_sheet_features(model::sheet::Sheet& sheet, bool columns, std::uint32_t at, std::uint32_t count,
                          bool inserted);
void shift_cell_features(model::sheet::Sheet& sheet, const formula::adjust::Edit& edit);
void shift_table_columns(model::features::Table& table, std::uint32_t at, std::uint32_t count, bool inserted);

struct Corner {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  float x = 0;
  float y = 0;
};
Corner anchor_corner(const model::sheet::Sheet& sheet, const model::features::Anchor& anchor);
model::features::Anchor shift_anchor(const model::sheet::Sheet& sheet, const model::features::Anchor& anchor,
                                     const Corner& corner, bool columns, std::uint32_t fallback, bool inserted,
                                     std::uint32_t at, std::uint32_t count);

using ExprMap = std::function<formula::ast::Expr(const formula::ast::Expr&)>;
// A formula-like text ("=" optional) after `map`; false when it does not parse or stays
// the same (a text that does not parse is left as it is).
bool map_text(std::string& text, const ExprMap& map);
// A sheet renamed or deleted: every formula, feature reference text, internal link and
// defined name of the workbook goes through `map`. Names are stored printed whether or
// not they changed when `every_name` is set.
void follow_sheet_change(model::workbook::Workbook& wb, const ExprMap& map, bool every_name);

// Every formula and reference text of the workbook follows the edit on `sheet_name`.
void rewrite(model::workbook::Workbook& wb, std::string_view sheet_name, const formula::adjust::Edit& edit);
void rewrite(model::workbook::Workbook& wb, std::string_view sheet_name, std::span<const formula::adjust::Edit> edits);

}  // namespace engine::cmd::sheet
