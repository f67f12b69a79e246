#pragma once
// The custom pages of the dialog window, one function per page, each in its own
// page_<name>.cpp. `show` picks the page by dialog id (`page_for`); ids without a page
// get the generic form page.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ui/dialogs/state.h"
#include "ui/widgets/text_field.h"

namespace ui {
class SheetApp;
}
namespace ui::platform {
class Window;
}

namespace ui::dialogs {

struct Dialog;

namespace pages {

// What a page gets each frame. It draws inside the open window, may change the dialog's
// `values`, run commands, open another dialog, set the message box or toast, and set
// `accept` (OK) or clear `keep_open` (close). A page without a command closes by `accept`.
struct Frame {
  SheetApp& app;
  platform::Window& window;
  Dialog& d;
  bool& accept;
  bool& keep_open;
  float width;       // the window's width in points
  bool enter;        // Enter went down this frame
  bool ctrl;         // with Control held
};

using PageFn = void (*)(Frame&);

// Pushes the font of `family` ("ui-bold", "mono") at the current size when the atlas has
// baked it (asking for it otherwise); returns whether a font was pushed and must be popped.
bool push_family(std::string_view family);
// A label in the bold interface face.
void bold_text(std::string_view text);
// What a text box holds: one line, one line shown as dots, four lines (Enter types a
// line break), or one line typed in capitals (ASCII letters).
enum class BoxKind : unsigned char { Line, Password, FourLines, Capitals };
// The area whose memory, input and pointer the text boxes drawn while the host lives use,
// outside a dialog's frame (the File view, a pane, a drop-down). Tab moves between them.
class FieldHost {
 public:
  // `prefix` begins the ids of its fields (widgets::kViewFields…).
  FieldHost(const widgets::Area& base, std::string_view prefix);
  ~FieldHost();
  FieldHost(const FieldHost&) = delete;
  FieldHost& operator=(const FieldHost&) = delete;

 private:
  const widgets::Area* before_;
  std::string_view prefix_before_;
};
// The program's text field at the toolkit's cursor, `id` taken on the toolkit's id stack;
// `take_focus` gives it the keyboard, its text selected. Without a width, the toolkit's
// item width; without a height, one frame's.
widgets::FieldFrame field_here(const char* id, std::string& text, widgets::FieldLook look, bool take_focus = false);
// The field id of the text box `id` names on the toolkit's id stack.
std::string field_id(const char* id);
// What the last text box drawn did in this frame.
widgets::FieldFrame last_box();
// A text box (`width` 0: the toolkit's default) holding at most `max_chars` characters;
// true when the text changed. It takes the keyboard when it is the first of a dialog that
// just opened, and follows changes made from outside while it is being edited.
// A box that takes references (`ref`) writes the cells picked on the sheet while it has
// the keyboard.
bool text_box(const char* id, std::string& text, float width = 0, BoxKind kind = BoxKind::Line,
              RefKind ref = RefKind::None, std::size_t max_chars = formula_bar::kMaxEntryChars);
// A search box with a hint that has the keyboard on every frame; true when the text
// changed. It follows changes made from outside (the control channel) as `text_box` does.
bool query_box(const char* id, const char* hint, std::string& text, float width, RefKind ref = RefKind::None,
               std::size_t max_chars = formula_bar::kMaxEntryChars);
// A number box: a text box (`width` 0: the toolkit's default) showing `value` (null when
// none), which reads the digits of any script. When typing changed it, its new value: the
// number typed, or the text while it is no number (OK then refuses it).
std::optional<nlohmann::json> number_box(const char* id, const nlohmann::json* value, double step, float width = 0);
// `dialog_frame` and `dialog_frame_end` enclose each frame of the dialog's window
// (`opened` on its first), so that its first text box knows when to take the keyboard.
// `picks` is the dialog whose `pick` its reference boxes take.
void dialog_frame(const widgets::Area& base, bool opened, Dialog* picks = nullptr);
void dialog_frame_end();
// A text box bound to `values[key]`, written only when the text changes (a value that
// is not a text shows as its JSON text).
bool bound_text_box(const char* id, nlohmann::json& values, std::string_view key, float width = 0,
                    RefKind ref = RefKind::None);
// A button in a row that wraps at the inner width; `first` starts the row.
bool wrapping_button(const char* label, bool first);
// A button in white on the accent fill (OK, Solve).
bool accent_button(const char* label);
// A plain button that can be disabled.
bool button_if(const char* label, bool enabled);

// The page drawing dialog `id`, or null for the generic form page.
PageFn page_for(std::string_view id);

// Shared panes.
// The Goal Seek rows: a grid "gs" of three labelled text boxes edited in place.
void goal_seek_rows(std::string& set, std::string& to, std::string& changing);
// The solver's row: "  Solve  " (sets `solve` only with an objective) and " Close ".
void solver_buttons(const nlohmann::json& values, bool& solve, bool& keep_open);
// The Name Manager's grid "names" of `list`, selecting rows into `selected`.
void names_grid(const nlohmann::json& list, std::size_t& selected);
// A " Close " button at the right edge.
void close_row(bool& keep_open);

// Start page.
void start_page(Frame& f);
// Save Changes and Save a Copy.
void save_changes_page(Frame& f);
void save_copy_page(Frame& f);
// Insert Picture.
void insert_picture_page(Frame& f);
// Goal Seek.
void goal_seek_page(Frame& f);
// Pick From List.
void pick_list_page(Frame& f);
// Agent control, the action journal and the JSON reports.
void agents_page(Frame& f);
void journal_page(Frame& f);
void report_page(Frame& f);
// Sort (named so that it hides no standard `sort`).
void sort_page(Frame& f);
// Go To.
void go_to_page(Frame& f);
// Find and Replace (named so that it hides no standard `find`).
void find_page(Frame& f);
// Solver Parameters and Solver Results.
void solver_page(Frame& f);
void solver_results_page(Frame& f);
// Select Data Source.
void select_data_page(Frame& f);
// Name Manager.
void name_manager_page(Frame& f);
// Command search.
void command_search_page(Frame& f);
// Insert Function.
void insert_function_page(Frame& f);
// Analysis tools.
void analysis_tools_page(Frame& f);
// Macros.
void macros_page(Frame& f);
// Format Cells.
void format_cells_page(Frame& f);
// Conditional formatting rules manager.
void manage_rules_page(Frame& f);
// Recommended charts and the chart picker.
void recommended_charts_page(Frame& f);
// Spelling.
void spelling_page(Frame& f);
// About box.
void about_page(Frame& f);

}  // namespace pages
}  // namespace ui::dialogs
