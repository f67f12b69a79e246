#pragma once
// Rules that decide which module acts on a key, each frame: pattern matching with
// consumption, the formula editor's key precedence, the Paste Special letters, the
// ribbon drop-down's keys, the name box's Enter and the key tips' hand-back.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/events.h"

namespace ui::input {

// The three editors' well-known focus ids.
inline constexpr std::string_view kCellEditor = "tallymor.cell_editor";
inline constexpr std::string_view kFormulaBar = "tallymor.formula_bar";
inline constexpr std::string_view kTextBoxEditor = "tallymor.text_box_editor";
inline constexpr std::string_view kHeaderFooterEditor = "tallymor.header_footer_editor";
bool is_editor_focus(std::string_view id) noexcept;

// The navigation keys a focused widget keeps from the focus movement.
struct FocusLock {
  bool tab = false, horizontal = false, vertical = false, escape = false;
};
// The grid keeps all four while it has the keyboard.
inline constexpr FocusLock kGridFocusLock{true, true, true, true};
// With no edit in progress, an editor that still holds the focus hands it back to the grid.
inline bool grid_reclaims_focus(bool editing, std::string_view focused) noexcept {
  return !editing && is_editor_focus(focused);
}

// A key pattern. `command` is the logical Command (Ctrl off macOS); `mac_cmd` the Mac
// Command key, which ui::platform carries as the Super bit.
struct Pattern {
  int key = 0;
  bool alt = false, shift = false, ctrl = false, command = false, mac_cmd = false;
};

// Whether `e` is a press of the pattern's key that the pattern accepts; `mac` says
// which key Command stands for.
bool matches(const Pattern& p, const platform::Event& e, bool mac = false);
// Removes every matching press; true when at least one was removed.
bool consume(platform::FrameInput& in, const Pattern& p, bool mac = false);
// Whether any press of `key` is in the frame, whatever the modifiers (left in place).
bool pressed(const platform::FrameInput& in, int key);

// Formula editor: what the frame's keys ask of the editor.
struct EditorState {
  bool completion_open = false;
  int completion_count = 0;
  int completion_highlight = 0;
  bool arrows_move_cell = false;  // the edit began by typing into the cell
  bool point_mode = false;        // a reference may be inserted at the caret
  bool right_to_left = false;
};
struct EditorActions {
  bool line_break = false;
  bool cancel = false;
  bool close_completion = false;
  bool accept_completion = false;
  int completion_highlight = 0;
  bool commit = false;
  bool array = false;
  bool fill = false;
  int row_step = 0, col_step = 0;
  // Point mode: the pointed reference moves (or extends with Shift) by this step.
  bool point = false;
  bool point_extend = false;
  int point_row = 0, point_col = 0;
  bool cycle_anchor = false;
};
// Each key acts with the modifiers it arrived with (Shift+Tab, Shift+Enter, Shift+arrow).
EditorActions editor_keys(platform::FrameInput& in, const EditorState& st, bool mac = false);

// Paste Special letters. `right_alt_held` when the right Alt key is held or one of the
// frame's key events is it. Returns the noted letters; the dialog's fields change by
// the presses that are not repeats, through `apply` ('c', 'e', 'f', 't' or 'v').
std::vector<char> paste_special_letters(platform::FrameInput& in, bool right_alt_held, bool mac,
                                        const std::function<void(char)>& apply);

// The ribbon drop-down: when Down, Up or Enter is pressed, removes every press of the
// three keys (any modifiers). Gives the three flags.
struct ComboKeys {
  bool down = false, up = false, enter = false;
};
ComboKeys combo_keys(platform::FrameInput& in);
// When Enter was pressed, removes every Enter key event, presses and releases alike.
bool name_box_enter(platform::FrameInput& in);

// Key tips: typed texts paired with the presses that made them. result[i] is the index
// of the text paired with the key press at i, or -1.
std::vector<int> pair_texts(const std::vector<platform::Event>& events);
// Takes the whole list, lets `use` walk it (it returns the positions it used) and puts
// back every other event in order; a used press takes its paired text with it.
void keytip_hand_back(platform::FrameInput& in,
                      const std::function<std::vector<std::size_t>(const std::vector<platform::Event>&)>& use);

// Ctrl+Alt off macOS types characters on many layouts: such a press is no shortcut
// when the frame holds typed text.
bool is_shortcut_press(const platform::KeyEvent& k, bool frame_has_text, bool mac);

// Command search: Down and Up move the selection, stopping at the ends; an empty list
// keeps 0.
std::size_t command_search_move(std::size_t selected, std::size_t rows, bool down, bool up);

// Grid zoom by a pinch factor: the new percentage, 10…400, rounded.
int zoom_percent(double current, double factor);
// The tab strip scrolls by the larger part of the smoothed scroll delta.
float tab_strip_scroll(float dx, float dy);
// The horizontal scroll bar's thumb dragged by `movement` points: the new scroll, never below 0.
float scrollbar_drag(float scroll, float movement, float bar_length, float scroll_range);
// A dragged sheet tab ends at its index moved by the tab widths between its centre and
// the pointer, rounded, never below 0.
std::size_t tab_drop_index(std::size_t index, float tab_centre, float pointer_x, float tab_width);
// A grid popup closes when the window lost keyboard focus or Escape was pressed.
inline bool popup_dismissed(bool window_focused, bool escape) { return !window_focused || escape; }

}  // namespace ui::input
