#pragma once
// The state of one cell edit and the text logic around it: formula or not, pointing
// at cells, the function the caret is in, function-name AutoComplete, the references
// of a formula with their colours, and column AutoComplete. Nothing here touches a
// workbook. The caret counts characters; reference spans count bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/addr.h"
#include "ui/platform/text_layout.h"

namespace model::sheet {
class Sheet;
}

namespace ui::editor {

inline constexpr std::size_t kMaxCandidates = 12;
inline constexpr std::uint32_t kCompletionWalk = 5000;

// A byte span [first, second) of the text.
using Span = std::pair<std::size_t, std::size_t>;

// One step the editor's undo can return to.
struct Snapshot {
  std::string text;
  std::size_t caret = 0;
};

struct EditState {
  std::string text;
  std::size_t caret = 0;  // in characters
  // The edited cell (the top-left one of a merge) and the sheet the edit began on.
  std::size_t sheet = 0;
  std::size_t origin_sheet = 0;
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  // The reference the last pointing step inserted, where pointing started, and
  // whether it came from a click.
  std::optional<Span> pointed;
  std::optional<core::addr::CellRef> point_anchor;
  // The fixed corner of the pointed range while it is stretched (Shift+arrows, a drag,
  // Shift+click); the pointed cell is its moving corner.
  std::optional<core::addr::CellRef> point_corner;
  bool pointed_by_click = false;
  // A press on the cells pointed and the button is still held: moves stretch the reference.
  bool point_held = false;
  // Function-name AutoComplete and the highlighted entry.
  std::vector<std::string> candidates;
  std::size_t selected = 0;
  // Column AutoComplete: the whole entry proposed.
  std::optional<std::string> completion;
  bool spanish = false;
  // Begun by typing over the cell ("Enter" mode), not on its content ("Edit").
  bool typed = false;
  bool formula_bar = false;
  bool focus_request = false;
  // The program moved the caret; the editor takes it this frame.
  bool caret_dirty = true;
  // The caret stands where a reference may be pointed ("Point" mode).
  bool pointing = false;
  // The editor's own: the other end of the selection (characters) and the undo steps.
  std::optional<std::size_t> anchor;
  // The character the caret goes with where the two directions meet: the one just typed or
  // stepped over, or the one clicked.
  platform::CaretSide side = platform::CaretSide::Line;
  // Presses in the editor since the edit began: the double click that began it selects no word.
  std::uint8_t presses = 0;
  std::vector<Snapshot> undo, redo;

  bool is_formula() const noexcept;
  bool can_point() const;
  void insert_ref(std::string_view reference);
  // The function whose argument list holds the caret, upper-cased, and the argument index.
  std::optional<std::pair<std::string, std::size_t>> current_function() const;
  void update_autocomplete(std::span<const std::string> names);
  bool accept_autocomplete();
  // Cycles the anchors of the reference under the caret: A1, $A$1, A$1, $A1, A1.
  bool cycle_anchors();
  // The caret as a byte offset (the end of the text when beyond it).
  std::size_t caret_byte() const noexcept;
  // The part of the column AutoComplete proposal shown right of the text; empty when
  // none shows.
  std::string_view completion_rest() const noexcept;
  // Delete or Backspace at the end of the text while a proposal shows: the proposal
  // goes and the typed text stays, so a value that begins another can be entered.
  bool decline_completion() noexcept;
  // After the user typed: the proposal for the text, through `propose`, when the text
  // is no formula and the caret stands at its end.
  template <class Propose>
  void propose_completion(Propose&& propose) {
    completion.reset();
    if (!is_formula() && caret_byte() >= text.size()) completion = propose(std::string_view(text));
  }
};

bool is_formula_text(std::string_view text) noexcept;

struct FormulaRef {
  std::size_t start = 0;
  std::size_t end = 0;
  core::addr::RangeRef range;
  std::optional<std::string> sheet;
  std::uint8_t colour = 0;
};

// The references of a formula in order, with their colour slots (0..7).
std::vector<FormulaRef> formula_refs(std::string_view text);

// The entry of the same column that the typed text begins, found among the adjacent
// non-empty cells above and below; none when two different entries match.
std::optional<std::string> column_completion(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col,
                                             std::string_view typed);

}  // namespace ui::editor
