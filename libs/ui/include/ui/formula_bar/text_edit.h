#pragma once
// The formula editor's own text editing: caret moves, the selection, deleting,
// typing and pasting, and undo, all on the shared edit state. Keys that end or steer
// the edit (Enter, Tab, Escape, F4, pointing arrows) are taken before these.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/formula_bar/edit_state.h"
#include "ui/platform/events.h"

namespace ui::formula_bar {

inline constexpr std::size_t kUndoSteps = 100;

// The selection as a character range [first, second); empty when nothing is selected.
std::pair<std::size_t, std::size_t> selection(const editor::EditState& e) noexcept;
// Replaces the selection (or inserts at the caret) and records an undo step.
void replace_selection(editor::EditState& e, std::string_view with);
bool undo(editor::EditState& e);
bool redo(editor::EditState& e);

// The caret position (characters) nearest `caret` that stands between two characters as a
// person sees them (grapheme clusters), a tie going forward; the text's end past it. Where
// a click puts the caret.
std::size_t snap_to_cluster(std::string_view text, std::size_t caret);
// What a double click at caret position `caret` selects, as characters [first, second):
// the piece between two of Unicode's word boundaries holding it; at the edge of two pieces,
// a word rather than what is beside it, and a mark or an emoji rather than blanks.
std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t caret);
// Selects `word_at` the caret position, the caret at its end: a double click.
void select_word(editor::EditState& e, std::size_t caret);
// Selects the whole entry, the caret at its end: Ctrl+A, a triple click.
void select_all(editor::EditState& e);

// The most characters an entry holds: a cell's.
inline constexpr std::size_t kMaxEntryChars = 32'767;

struct TextKeys {
  bool changed = false;                // the user changed the text
  std::optional<std::string> copied;   // text for the clipboard
  bool cut = false;                    // typing or a paste went past the limit and was cut
};

// What a box says when it cut a paste at its `max_chars`.
std::string cut_note(std::size_t max_chars);

// The column AutoComplete proposal for a typed text, or none.
using Propose = std::function<std::optional<std::string>(std::string_view)>;

// Takes the frame's typing, editing and caret keys and acts on them. Up and Down move
// between lines only when `multiline`. With `propose`, the column AutoComplete proposal
// follows each key: typing proposes, deleting never does, and Delete or Backspace on a
// shown proposal only removes it. The text holds at most `max_chars` characters: what
// typing or a paste would add past them is left out.
TextKeys text_keys(editor::EditState& e, platform::FrameInput& in, bool multiline, const Propose& propose = {},
                   std::size_t max_chars = kMaxEntryChars);

}  // namespace ui::formula_bar
