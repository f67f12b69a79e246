#pragma once
// The one editor of cell contents, drawn by the formula bar and over the edited cell.
// Both instances show the application's one edit state; the instance the edit belongs
// to takes the keys. It colours the references of a formula, shows the column
// AutoComplete suffix and opens the completion list or the argument tip below itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/addr.h"
#include "ui/formula_bar/edit_state.h"
#include "ui/input_filter.h"
#include "ui/platform/painter.h"
#include "ui/widgets/area.h"

namespace model::workbook {
class Workbook;
}

namespace ui {
class SheetApp;
}

namespace ui::formula_bar {

inline constexpr std::string_view kFormulaBarEditor = input::kFormulaBar;
inline constexpr std::string_view kCellEditor = input::kCellEditor;
// Text the editor copied, waiting for the window's clipboard.
inline constexpr std::string_view kClipboardKey = "tallymor.editor.clipboard";

// Room the editor keeps between its edge and its text.
inline constexpr float kEditorPad = 2;

struct EditorFont {
  std::string family = "ui";
  float size = 13;
};

// The width the editor lays `text` out at in `font`: its widest line, by `shaped` when given
// (as the area's `advances`), else each character measured alone.
float editor_text_width(std::string_view text, const widgets::TextMeasure& measure,
                        const widgets::TextAdvances& shaped, const EditorFont& font);

// The colours of reference slots 0..7.
inline constexpr std::array<platform::Color, 8> kRefColours{{
    platform::Color::rgb(0x2E, 0x6F, 0xD8), platform::Color::rgb(0xD0, 0x3C, 0x3C),
    platform::Color::rgb(0x7A, 0x4F, 0xC9), platform::Color::rgb(0x2B, 0x9A, 0x4A),
    platform::Color::rgb(0xC2, 0x5E, 0x1E), platform::Color::rgb(0x1D, 0x92, 0xA6),
    platform::Color::rgb(0xB8, 0x3B, 0x8E), platform::Color::rgb(0x8A, 0x7A, 0x1F),
}};
// The column AutoComplete suffix's fill.
inline constexpr platform::Color kSuffixFill = platform::Color::rgb(0x2E, 0x6F, 0xD8);

// A byte range of the text and its colour.
struct Segment {
  std::size_t begin = 0, end = 0;
  platform::Color colour;
  friend bool operator==(const Segment&, const Segment&) = default;
};
// The text split at its references (in their slot colours), the rest in `plain`.
// References that overlap an earlier one or split a character are left plain.
std::vector<Segment> colour_segments(std::string_view text, platform::Color plain);

// Pointing, text side: inserts the cell clicked on `sheet` (the pointed cell becomes it).
void point_cell(editor::EditState& e, const model::workbook::Workbook& wb, std::size_t sheet,
                core::addr::CellRef cell);
// Pointing with the arrow keys from the pointed cell (else the edited cell); `extend`
// spans from the corner where stretching began (else the first cell of the pointed reference).
void point_move(editor::EditState& e, const model::workbook::Workbook& wb, std::size_t sheet, std::int64_t rows,
                std::int64_t cols, bool extend);
// Pointing with the pointer: a press on `cell` points at it, or with `extend` (Shift)
// stretches the pointed reference from its fixed corner to it; `point_drag` stretches it
// from where the press began to the cell under the held pointer.
void point_press(editor::EditState& e, const model::workbook::Workbook& wb, std::size_t sheet,
                 core::addr::CellRef cell, bool extend);
void point_drag(editor::EditState& e, const model::workbook::Workbook& wb, std::size_t sheet,
                core::addr::CellRef cell);

// The argument tip's row: the name and "(", arguments with separators, ")"; the
// argument holding the caret is bold (a "..." argument stays bold past its place).
struct TipPiece {
  std::string text;
  bool bold = false;
  friend bool operator==(const TipPiece&, const TipPiece&) = default;
};
std::vector<TipPiece> argument_tip(std::string_view signature, std::size_t argument, bool spanish);

// Draws the editor at the area's cursor and acts on the frame's keys. Popups go to
// `popup` when given (painted above what follows), else to the area's painter.
void editor_widget(SheetApp& app, widgets::Area& area, std::string_view id, const EditorFont& font, bool multiline,
                   float width, platform::Painter* popup = nullptr);
// Where an editor stands for a text: its width, and where a line narrower than it stands
// (0 at its left, 0.5 centred, 1 at its right), as the committed text will.
struct EditorSpan {
  float width = 0;
  float align = 0;
};
struct EditorPlace {
  // For the text once this frame's keys changed it, given its widest line as the editor
  // measures it (an editor that grows with its text; it may move the area's cursor).
  std::function<EditorSpan(std::string_view text, float text_width)> span_for;
  // The most room below the cursor it may take (0: no limit); more lines scroll.
  float max_height = 0;
};
// The same, placed by `place`.
void editor_widget(SheetApp& app, widgets::Area& area, std::string_view id, const EditorFont& font, bool multiline,
                   const EditorPlace& place, platform::Painter* popup = nullptr);

}  // namespace ui::formula_bar
