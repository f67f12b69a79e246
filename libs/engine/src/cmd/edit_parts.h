#pragma once
// The editing-commands module is split over several files (input, selection,
// clear, clipboard); the command table in edit.cpp names their handlers. Private
// to the engine.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "engine/error.h"
#include "formula/adjust.h"
#include "model/workbook.h"

namespace engine {
class Session;
}

namespace engine::cmd::edit {

using Result = std::expected<nlohmann::json, EngineError>;

// Messages of the module, worded for the user.
inline constexpr std::string_view kMultipleSelections = "This action won't work on multiple selections.";
inline constexpr std::string_view kNothingToPaste = "Nothing to paste.";
inline constexpr std::string_view kSheetGone = "The copied sheet no longer exists.";
inline constexpr std::string_view kPickUpFirst = "Pick up a format first.";
inline constexpr std::string_view kBadReference = "Reference isn't valid.";
inline constexpr std::string_view kNoCellsFound = "No cells were found.";
inline constexpr std::string_view kArrayInTable = "Multi-cell array formulas aren't allowed in tables.";
inline constexpr std::string_view kLinkAcrossWorkbooks = "You can't paste a link into another workbook.";
inline constexpr std::string_view kNoFlashPattern =
    "We looked at all the data next to your selection and didn't see a pattern for filling in values for you.";
inline constexpr std::string_view kNothingFound = "We couldn't find what you were looking for: {}";

// Cell input (edit.cpp).
Result cell_set(Session& s, const nlohmann::json& p);
Result set_values(Session& s, const nlohmann::json& p);
Result fill_range(Session& s, const nlohmann::json& p);
Result begin_edit(Session& s, const nlohmann::json& p);
Result undo(Session& s, const nlohmann::json& p);
Result redo(Session& s, const nlohmann::json& p);

// Selection and go-to (edit.cpp, edit_select.cpp).
Result selection_set(Session& s, const nlohmann::json& p);
Result selection_move(Session& s, const nlohmann::json& p);
Result selection_next(Session& s, const nlohmann::json& p);
Result select_all(Session& s, const nlohmann::json& p);
Result select_region(Session& s, const nlohmann::json& p);
Result select_row(Session& s, const nlohmann::json& p);
Result select_col(Session& s, const nlohmann::json& p);
Result go_to(Session& s, const nlohmann::json& p);
Result go_to_special(Session& s, const nlohmann::json& p);

// Clearing (edit_clear.cpp): kind is "all", "formats", "contents", "comments" or "hyperlinks".
Result clear(Session& s, const nlohmann::json& p, std::string_view kind);
Result clear_all(Session& s, const nlohmann::json& p);
Result clear_formats(Session& s, const nlohmann::json& p);
Result clear_contents(Session& s, const nlohmann::json& p);
Result clear_comments(Session& s, const nlohmann::json& p);
Result clear_hyperlinks(Session& s, const nlohmann::json& p);

// Clipboard (edit_clipboard.cpp).
Result copy(Session& s, const nlohmann::json& p);
Result cut(Session& s, const nlohmann::json& p);
Result copy_impl(Session& s, const nlohmann::json& p, bool cut);
Result clear_clipboard(Session& s, const nlohmann::json& p);
Result paste(Session& s, const nlohmann::json& p);
Result paste_special(Session& s, const nlohmann::json& p);
Result format_painter(Session& s, const nlohmann::json& p);

// Fill (edit_fill.cpp).
Result fill_down(Session& s, const nlohmann::json& p);
Result fill_right(Session& s, const nlohmann::json& p);
Result fill_up(Session& s, const nlohmann::json& p);
Result fill_left(Session& s, const nlohmann::json& p);
Result fill_series(Session& s, const nlohmann::json& p);
Result auto_fill(Session& s, const nlohmann::json& p);
Result flash_fill(Session& s, const nlohmann::json& p);

// Find and replace (edit_find.cpp).
Result find(Session& s, const nlohmann::json& p);
Result replace(Session& s, const nlohmann::json& p);
// Every occurrence of `what` replaced without regard to case; the rest keeps its case.
std::string replace_ci(std::string_view text, std::string_view what, std::string_view with);

// Whole rows or columns cut down to the used range (the range's first cell always kept).
core::addr::RangeRef clip_to_used(const model::sheet::Sheet& sheet, core::addr::RangeRef range);
// Several ranges joined into one block of values in a copy of the workbook.
std::optional<std::pair<model::workbook::Workbook, core::addr::RangeRef>> slide_together(
    const model::workbook::Workbook& wb, std::size_t sheet, const std::vector<core::addr::RangeRef>& ranges);
// The typed-text grid of clipboard text: tabs split cells, line feeds rows, quotes group.
std::vector<std::vector<std::string>> split_grid(std::string_view text);

}  // namespace engine::cmd::edit
