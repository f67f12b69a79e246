#pragma once
// What the custom pages decide, kept apart from the widgets so it runs headless.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {
class Session;
}
namespace ui {
class SheetApp;
using Picked = std::expected<std::optional<std::string>, std::string>;
}

namespace ui::dialogs {
struct Dialog;
}

namespace ui::dialogs::pages {

// A member of an object as text: a string as it is, anything else missing.
std::string text_of(const nlohmann::json& v, std::string_view key);
// A member of an object as a flag: only `true` reads as true.
bool flag_of(const nlohmann::json& v, std::string_view key);

// Pick From List: the distinct entries above the active cell, up to the first empty
// cell, in byte order. `input` is what `cell.set` is given: a text goes in as text
// (so "007" and "=A1" stay texts), numbers, booleans and errors as typed.
struct PickEntry {
  std::string label;
  std::string input;
  friend bool operator==(const PickEntry&, const PickEntry&) = default;
};
std::vector<PickEntry> pick_list_entries(const SheetApp& app);

// Save a Copy: the command and its parameters for a format and a path.
std::pair<std::string_view, nlohmann::json> save_copy_command(const nlohmann::json& values, const std::string& path);
// The format text shown ("xlsx" when missing).
std::string save_copy_format(const nlohmann::json& values);

// Asks a file picker for dialog `d`, whose page is drawing: `apply` takes the dialog and
// the answer and says whether the dialog closes. Where pickers block, the answer comes at
// once and `apply` gets `d` (its word is returned); where they run beside the window it
// comes in a later frame (nothing is returned) to the open dialog of d's id, which closes
// on its word.
std::optional<bool> pick_for_dialog(SheetApp& app, Dialog& d, std::function<Picked()> pick,
                                    std::function<bool(SheetApp&, Dialog&, Picked)> apply);
// Save a Copy's answer from the picker: the copy is written where one was picked (true:
// the dialog closes, as it does when cancelled); where none could be shown the dialog
// stays and says to type the path.
bool save_copy_picked(SheetApp& app, Dialog& d, Picked picked);

// Insert Picture: takes the newest picked picture out of the inbox into the values.
// Returns the refusal text when it is too large.
std::optional<std::string> take_picked_picture(Dialog& d);
inline constexpr std::size_t kPictureMaxBytes = 16u * 1024u * 1024u;
// A path chosen with the open picker: "path", "alt" (the file name), no "base64".
void choose_picture_path(nlohmann::json& values, const std::string& path);
// The picture picker's answer for `pick_for_dialog`: a picked path is chosen; the dialog
// stays either way.
bool picture_picked(SheetApp& app, Dialog& d, Picked picked);

// Goal Seek: the parameters of `data.goalSeek`, or the refusal when the target is not a number.
std::expected<nlohmann::json, std::string> goal_seek_params(const nlohmann::json& values);
// The toast after a successful search.
std::string goal_seek_toast(const nlohmann::json& result);
// A value from a command's answer as a cell in General shows it: numbers in at most 11
// characters (215.000000000001 reads 215), TRUE and FALSE, texts in quotes, arrays as
// {1,2;3,4}.
std::string shown_value(const nlohmann::json& v);

// Action Journal: the newest `max` entries, newest first, "id {params}", each cut to
// `cut` characters with "…".
std::vector<std::string> journal_lines(const engine::Session& session, std::size_t max = 500, std::size_t cut = 200);
// Cuts a text to `max` characters (not bytes), adding "…" when it was longer.
std::string cut_chars(std::string_view text, std::size_t max, std::string_view tail = "\u2026");
// A report's text: sorted members, two blanks per level; "null" without data.
std::string report_text(const nlohmann::json* data);

// Sort: the stored levels after a frame's edits; reads missing keys with their defaults.
std::string sort_column_text(std::string_view typed);
// Removes level `index` unless it is the only one left.
void sort_remove_level(nlohmann::json& levels, std::size_t index);
nlohmann::json sort_new_level();
nlohmann::json sort_params(const nlohmann::json& values);

// Find and Replace: rewrites the five values in their canonical form and returns the
// search parameters {"what", "matchCase", "wholeCell", "within"}.
nlohmann::json find_params(nlohmann::json& values);
// A listed match: "sheet  cell  value".
std::string find_result_label(const nlohmann::json& entry);

// Solver.
std::string solver_value_text(const nlohmann::json* v);
bool solver_can_solve(const nlohmann::json& values);
// "Add": appends the typed constraint; false when the left side is blank (nothing changes).
bool solver_add_constraint(nlohmann::json& values);
// "Delete": removes the selected constraint; false when the index is past the list.
bool solver_delete_constraint(nlohmann::json& values, std::size_t selected_row);
// Solver Results' "Restore Original Values": whether the newest undo step of the active
// document is still the solver's (recorded by `solver_undo_mark` when it solved).
nlohmann::json solver_undo_mark(const SheetApp& app);
bool solver_step_is_newest(const SheetApp& app, const nlohmann::json& values);
inline constexpr std::string_view kCannotRestore =
    "The original values can no longer be restored: the sheet was changed after solving.";

// Select Data Source: toggles a series' removal mark.
void select_data_toggle(nlohmann::json& values, std::int64_t index);
bool select_data_marked(const nlohmann::json& values, std::int64_t index);
// The parameters of `chart.selectData`, or nothing when nothing changed.
std::optional<nlohmann::json> select_data_params(const nlohmann::json& values);

// Name Manager.
std::string name_value_text(const nlohmann::json& entry);
nlohmann::json edit_name_args(const nlohmann::json& entry);

// Allow-edit range line: "Title: A1:B9 (password, unlocked)".
std::string allow_edit_line(const nlohmann::json& entry);
// The comment records of the active sheet ({"cell", "author", "text"}), or nothing
// without an active document.
std::optional<nlohmann::json> comment_records(const SheetApp& app);

}  // namespace ui::dialogs::pages
