#pragma once
// One open dialog: identifier, title, form rows, the values the user edits, the command
// OK runs, data fetched at opening and the slots custom pages keep between frames.
// Built by `Dialog::open` from an identifier and a JSON object of arguments.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"

namespace ui {
class SheetApp;
}

namespace ui::dialogs {

// How a text box that takes a reference writes the cells picked on the sheet while it
// has the keyboard; `None` for a box that takes none.
enum class RefKind : unsigned char {
  None,
  Cells,      // B2:C5 (the sheet's name before it when picked on another sheet)
  Absolute,   // =$B$2:$C$5 (the same)
  Qualified,  // =Sheet1!$B$2:$C$5
  Rows,       // 1:2, the rows of the pick
  Columns,    // A:B, the columns of the pick
  Column,     // B, the first column of the pick
};

// Cells selected on the sheet by the pointer while a dialog is open.
struct Pick {
  std::uint64_t doc = 0;
  std::size_t sheet = 0;
  std::string sheet_name;
  core::addr::RangeRef range;
};

// The six kinds of form row. Every kind but `Note` edits `values[key]`.
struct TextField {
  std::string_view key;
  std::string_view label;
  RefKind ref = RefKind::None;
};
struct PasswordField {
  std::string_view key;
  std::string_view label;
};
struct NumberField {
  std::string_view key;
  std::string_view label;
  double step = 1;  // below 1: shown with two decimals
  // The values OK accepts, both ends included; outside them OK is refused with `message`
  // ("The number must be between <min> and <max>." when empty).
  double min = -1e308, max = 1e308;
  std::string_view message = {};
};
struct ChoiceOption {
  std::string_view value;
  std::string_view label;
};
struct ChoiceField {
  std::string_view key;
  std::string_view label;
  std::vector<ChoiceOption> options;
};
struct CheckField {
  std::string_view key;
  std::string_view label;
};
struct NoteField {
  std::string text;
};

using Field = std::variant<TextField, PasswordField, NumberField, ChoiceField, CheckField, NoteField>;

// The key a row edits; empty for a note.
std::string_view field_key(const Field& f);


// A tab of a form whose rows are grouped in tabs: its name and how many rows it holds,
// the tabs taking the rows in order.
struct FormTab {
  std::string_view name;
  std::size_t rows = 0;
};

using PictureInbox = std::shared_ptr<std::pair<std::mutex, std::vector<std::pair<std::string, std::vector<std::uint8_t>>>>>;

struct Dialog {
  // (document id, sheet index) the dialog was opened on: what it does acts on that
  // workbook, and it closes with it. None for the window's own dialogs (About, Start).
  std::optional<std::pair<std::uint64_t, std::size_t>> origin;
  std::string id;
  std::string title;
  std::vector<Field> fields;
  // A tabbed form's tabs; `page` names the one shown. Empty for a form of one page.
  std::vector<FormTab> tabs;
  std::string page;
  std::string search;
  // Fetched at opening; null when none.
  std::unique_ptr<nlohmann::json> data;
  // Always an object (never null): field values, fixed arguments and page state.
  std::unique_ptr<nlohmann::json> values;
  std::optional<std::string_view> command;
  std::size_t selected_row = 0;
  PictureInbox picture_inbox;
  std::unique_ptr<Dialog> return_to;
  bool show_password = false;
  // The values as the dialog opened, to tell whether anything was typed into it since.
  std::string opened_values;
  // Drawn since it opened (or since it was returned to): its first field has had the keyboard.
  bool shown = false;
  // Where its top-left stands once it showed at its full size: it stays there while open.
  std::optional<std::pair<float, float>> place;
  // Cells picked on the sheet in this frame, for the reference box holding the keyboard.
  std::optional<Pick> pick;

  Dialog();
  Dialog(Dialog&&) noexcept;
  Dialog& operator=(Dialog&&) noexcept;
  ~Dialog();

  static Dialog form(std::string id, std::string title, std::string_view command, std::vector<Field> fields,
                     const nlohmann::json& values);
  static Dialog custom(std::string id, std::string title, const nlohmann::json& values);
  // Builds the dialog `id` names, or nothing: unknown ids (case counts), the four action
  // ids and dialogs that cannot be built. May set the app's message box or task pane.
  static std::optional<Dialog> open(SheetApp& app, std::string_view id, const nlohmann::json& args);
};

// Data Validation on cells of different settings: what it says, and the check (a member
// of its values) without which OK changes nothing.
inline constexpr std::string_view kMixedRules =
    "The selection contains cells with different data validation settings. OK gives them all the rule below.";
inline constexpr std::string_view kReplaceRules = "replaceRules";
inline constexpr std::string_view kReplaceRulesLabel = "Replace their settings with the rule below";

// The text a reference box of `kind` takes for `pick`; `home` is the sheet the dialog
// works on, when it knows it (a pick elsewhere then names its sheet).
std::string pick_text(RefKind kind, const Pick& pick, std::optional<std::size_t> home);
// The absolute reference of `r` on the sheet named `sheet`: =Sheet1!$B$2:$D$9, one cell
// written once (=Sheet1!$C$4).
std::string qualified_reference(std::string_view sheet, const core::addr::RangeRef& r);
// Lines as a print title box shows them: "1:2" for rows, "A:B" for columns.
std::string line_span(std::uint32_t first, std::uint32_t last, bool columns);

// Every id `Dialog::open` builds a dialog for: the pages of their own, then the forms.
std::vector<std::string_view> dialog_ids();

// Whether row `row` of a form is on the tab shown (every row is when it has no tabs).
bool row_shown(const Dialog& d, std::size_t row);

// Column width in characters from pixels, as the Column Width box shows it.
double width_chars(double pixels);

// The parameter object OK sends: a copy of the values with the per-dialog adjustments.
nlohmann::json build_params(const Dialog& d);

// OK: runs the dialog's command with `build_params`, or what a page that draws its own
// OK runs (Sort, Format Cells, Goal Seek, Select Data Source, Insert Chart, Solver
// Results' Restore). On success the dialog closes (returns false: do not keep open); on
// failure the message box shows (title, cleaned error) and the dialog stays with its
// values. Returns whether it stays open; the engine's error text (or the result) is
// returned through `result` for callers that reply.
struct AcceptOutcome {
  bool keep_open = true;
  std::optional<std::string> error;
  std::unique_ptr<nlohmann::json> result;
};
AcceptOutcome accept(SheetApp& app, Dialog& d);
// Whether OK runs anything: the dialog's command or its page's own OK.
bool ok_runs(const Dialog& d);

// Whether OK would change the workbook with what was typed or chosen in this dialog since
// it opened (a note being written, a sort level, a format): such a dialog is an unsaved
// change of its document. A dialog left as it opened is none.
bool holds_change(const Dialog& d);
// OK for such a dialog as its document is saved: `accept`, without the dialog a solve
// opens next (the solution is kept).
AcceptOutcome apply_held(SheetApp& app, Dialog& d);

// Whether dialog `id` belongs to the window rather than to the workbook in front.
bool for_window(std::string_view id);
// Runs `act` for dialog `d`: with its workbook in front (false when that is closed or an
// entry in front was refused, and nothing ran).
bool for_its_workbook(SheetApp& app, const Dialog& d, const std::function<void()>& act);
// Closes each open dialog, and each one waiting under it, whose workbook was closed.
void close_for_closed(SheetApp& app);

// After a frame: puts the dialog taken out of the slot back, or its `return_to` when it
// closed. A dialog opened meanwhile stays, with this one to return to while it stays open
// (Go To hands over instead of stacking).
void put_back(SheetApp& app, Dialog taken, bool keep_open);

// A text that is wholly a decimal number in the usual notation: the number (null when not
// finite); nothing for blanks, per-cent signs, separators or other text.
std::optional<nlohmann::json> decimal_number(std::string_view text);
// The number box's text of `value`: the shortest that reads back, with two decimals
// when `step` is below 1.
std::string number_text(double value, double step);
// Why OK cannot take the form's numbers: the first number row whose value is no number
// or lies outside its range; nothing when every one can be sent.
std::optional<std::string> number_refusal(const Dialog& d);

// Reading rules of the form rows; a missing member reads as an empty box, an unticked
// check, 0 or no choice.
std::string text_shown(const nlohmann::json& values, std::string_view key);
double number_shown(const nlohmann::json& values, std::string_view key);
bool check_shown(const nlohmann::json& values, std::string_view key);
bool choice_marked(const nlohmann::json& values, std::string_view key, std::string_view option);
// Writes a row's new value; the Zoom presets also set the custom percentage.
void field_changed(Dialog& d, std::string_view key, nlohmann::json value);

}  // namespace ui::dialogs
