#pragma once
// The program's one text field. It keeps every character typed, whatever its plane, and
// draws with the faces the grid draws with. Two ways to use it: `edit_text` edits a
// caller's text as it is typed (dialog fields, search boxes); `committed_text` keeps a
// draft and hands it over once, when the field loses keyboard focus without Escape. A
// field selects its whole text as it takes the keyboard and takes the editing keys of
// every text box (caret, selection, clipboard, undo).
#include <optional>
#include <string>
#include <string_view>

#include "ui/formula_bar/text_edit.h"
#include "ui/widgets/area.h"

namespace ui::widgets {

inline constexpr float kDefaultFieldWidth = 150;
// The most characters of a name, a reference typed to go to, or a text to find.
inline constexpr std::size_t kMaxNameChars = 255;
inline constexpr float kFieldHeight = 22;

// The memory key of the focused text field of the window.
inline constexpr std::string_view kFocusKey = "__focus";
// The memory key of the flag "a dialog or message box holds the keyboard": a field that
// has the focus then lets go of it as a click elsewhere would, and none takes it.
inline constexpr std::string_view kModalKey = "__modal";
// The memory key of the flag "a menu shortcut waits for the keyboard": the focused field
// lets go of it in this frame, as a click elsewhere would, before the shortcut acts.
inline constexpr std::string_view kLetGoKey = "__let_go";
// The ids of the text fields of the dialog, the File view, the task pane and the grid's
// drop-downs begin with these.
inline constexpr std::string_view kDialogFields = "dialog_field/", kViewFields = "view_field/",
                                  kPaneFields = "pane_field/", kPopupFields = "popup_field/";
// The memory key of what a field has to say in the status bar (it cut a paste).
inline constexpr std::string_view kFieldNoteKey = "__field_note";
// The memory key of a field's draft.
std::string draft_key(std::string_view field_id);

struct FieldLook {
  std::optional<float> width;  // the default field width when none
  float height = 0;            // one line's field height when 0
  float size = 0;              // the text size in points; the body size when 0
  bool multiline = false;      // Enter types a line break (Ctrl+Enter does not)
  // With `multiline`, for a text of a few lines such as a title: Shift+Enter and Alt+Enter
  // type the line break, and Enter (with Ctrl too) hands the text over, the field keeping
  // the keyboard.
  bool enter_hands_over = false;
  bool password = false;       // shown as dots
  bool capitals = false;       // ASCII letters typed in capitals
  std::string_view hint;       // shown while the text is empty
  // One of the fields of the dialog or view holding the keyboard: it keeps the focus
  // where the other fields let go of it, and Tab moves to the next of its chain. A
  // dialog's field also keeps it through a click that hits no other field.
  bool modal = false;
  // A field of a view: Enter and Escape leave it (a second Escape closes the view).
  bool view = false;
  // The most characters it holds: what typing or a paste would add past them is left out,
  // and the status bar says so.
  std::size_t max_chars = formula_bar::kMaxEntryChars;
};

struct FieldFrame {
  bool changed = false;  // typing changed the text
  bool focused = false;  // the field holds the keyboard after this frame
  bool lost = false;     // it held the keyboard in the last frame and no longer does
  bool enter = false;    // Enter was pressed while it held the keyboard
};

// Shows a field editing `text` in place as it is typed.
FieldFrame edit_text(Area& area, std::string_view field_id, std::string& text, const FieldLook& look = {});

// Shows the field editing the draft (or `current` when there is none). Returns the
// draft in the frame the field loses focus without Escape, nothing otherwise.
std::optional<std::string> committed_text(Area& area, std::string_view field_id, std::string_view current,
                                          std::optional<float> width = std::nullopt);

// The same for a text of several lines, all shown (a title): Shift+Enter or Alt+Enter
// types a line break; Enter also hands the draft over, and the field keeps the keyboard.
std::optional<std::string> committed_lines(Area& area, std::string_view field_id, std::string_view current,
                                           std::optional<float> width = std::nullopt);

// Gives a field the keyboard, its whole text selected as it next shows.
void focus_field(platform::Memory& memory, std::string_view field_id);
bool field_has_focus(platform::Memory& memory, std::string_view field_id);
// Starts a frame of the modal fields whose ids begin with `prefix` (up to a slash): Tab
// moves between them in the order they are drawn.
void begin_field_chain(platform::Memory& memory, std::string_view prefix);
// Takes the keyboard from the field holding it when its id begins with `prefix` (its
// dialog or view closed): the grid and the other panels may have it again.
void drop_focus_under(platform::Memory& memory, std::string_view prefix);

}  // namespace ui::widgets
