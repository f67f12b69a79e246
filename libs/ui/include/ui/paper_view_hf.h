#pragma once
// Headers and footers in the page-layout view: each page shows its own expanded header
// and footer in its margins; a click in a margin opens an in-place editor of three
// sections (left, centre, right) on that page, and leaving it stores the changed text
// with pageLayout.headerFooter. The edit operations are plain functions so that the
// ribbon's "Header & Footer" tab can drive them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/grid/geo.h"
#include "ui/i18n.h"
#include "ui/widgets/area.h"

namespace model::sheet {
class Sheet;
}
namespace model::workbook {
class Workbook;
}
namespace model::features {
struct PrintSettings;
}
namespace engine::paper {
struct PageGrid;
}
namespace ui {
class SheetApp;
}
namespace ui::grid {
struct PointerFrame;
}

namespace ui::paper_view {

using platform::Rect;
using platform::Vec2;

enum class Variant : std::uint8_t { Default, Even, First };

// The open header/footer edit. It names its document and its sheet by name too, so that
// switching documents or moving, deleting or renaming sheets never stores it elsewhere.
struct HfEdit {
  std::uint64_t doc = 0;
  std::size_t sheet = 0;
  std::string sheet_name;
  std::size_t page_row = 0, page_col = 0;
  bool footer = false;
  Variant variant = Variant::Default;
  std::size_t section = 1;  // 0 left, 1 centre, 2 right
  std::array<std::string, 3> sections;          // in field form, as edited
  std::array<std::string, 3> initial_sections;  // as they were when editing began
  std::size_t cursor = 0;                        // characters into the active section
  std::optional<std::size_t> anchor;             // the other end of a selection
  std::optional<std::size_t> pending_cursor;
  // A press in the active section: where it went down and where the pointer is now. The
  // editor, which knows how the text is laid out, turns it into the caret (and a drag
  // into a selection).
  std::optional<std::pair<Vec2, Vec2>> pointer;
  bool focus_pending = false;
  std::string previous_tab;
};

// A page's number among the printed pages (1 for a page that does not print) and the
// count of printed pages.
std::uint64_t page_number(const engine::paper::PageGrid& g, std::size_t page_row, std::size_t page_col) noexcept;
std::uint64_t page_count(const engine::paper::PageGrid& g) noexcept;
Variant variant_of(const model::features::PrintSettings& print, std::uint64_t page) noexcept;
// The page-setup key a band of a variant is stored under ("header", "evenFooter", ...).
std::string_view hf_key(Variant variant, bool footer) noexcept;
// The code text of a band of a variant.
const std::string& hf_text(const model::features::PrintSettings& print, Variant variant, bool footer) noexcept;

// A page's rectangle on screen.
Rect page_screen_rect(const grid::Geo& geo, std::size_t page_row, std::size_t page_col) noexcept;
// The three section rectangles of a page's header or footer band on screen.
std::array<Rect, 3> section_rects(const grid::Geo& geo, std::size_t page_row, std::size_t page_col, bool footer) noexcept;

// A point in a page's top or bottom margin: which page, band and section.
struct MarginHit {
  std::size_t page_row = 0, page_col = 0;
  bool footer = false;
  std::size_t section = 0;
  friend bool operator==(const MarginHit&, const MarginHit&) = default;
};
std::optional<MarginHit> margin_at(const grid::Geo& geo, Vec2 point) noexcept;

// What the header and footer display needs besides the sheet.
struct HfLook {
  std::string file;  // the document's display title
  std::string path;  // empty without one
  std::optional<Vec2> hover;
  const HfEdit* edit = nullptr;  // an open edit on this sheet: its band is the editor's
  std::optional<std::pair<std::string, std::string>> date_time;  // none: now
  i18n::Language language = i18n::Language::En;
  widgets::TextMeasure measure = widgets::approx_width;
};
// Every visible page's header and footer, hover outlines and "Add header"/"Add footer".
void paint_headers_footers(platform::Painter& p, const grid::Geo& geo, const model::workbook::Workbook& wb,
                           const model::sheet::Sheet& sheet, const HfLook& look);
// The look of the app's active document and open edit for `sheet_index`.
HfLook hf_look(const SheetApp& app, std::size_t sheet_index);

// ------------------------------------------------------------------ edit operations

// Starts an edit on a page's band and section, or moves the open one there (another
// page or band commits it first). False when nothing began (a cell edit that would not
// commit, no document, no such sheet).
bool begin(SheetApp& app, std::size_t sheet_index, const model::sheet::Sheet& sheet, std::size_t page_row,
           std::size_t page_col, std::size_t section, bool footer);
// Ends the edit and stores a change. A refused change reopens the editor on its text.
void commit(SheetApp& app);
// Ends the edit without storing.
void cancel(SheetApp& app);
// Moves the editor to the other band of the same page.
void go_to(SheetApp& app, bool footer);
// "differentFirst" or "differentOddEven", then editing again on the same page.
void set_option(SheetApp& app, std::string_view key, bool on);
// Inserts a field ("&[Page]") at the cursor of the active section.
void insert_field(SheetApp& app, std::string_view text);

// Insert > Header & Footer: the active sheet switched to page layout when it is not,
// and the editor opened on the first printed page's centre header in the next frame.
void request_edit(SheetApp& app);

// The "Header & Footer" tab's presets of a band: (label, code text), the label of
// "(none)" translated.
std::vector<std::pair<std::string, std::string>> presets(const SheetApp& app, bool footer);
// Stores a preset for the band of the open edit, dropping what was typed.
void apply_preset(SheetApp& app, bool footer, std::string_view text);
// The two page options of the edited sheet (both off when it is gone).
std::pair<bool, bool> page_options(const SheetApp& app);
// The seven field buttons: label, tooltip, inserted field.
struct FieldButton {
  std::string_view label, tooltip, field;
};
std::span<const FieldButton> field_buttons() noexcept;

// ------------------------------------------------------------------ each frame

// The character of `text` nearest to `point` in the editor field `box` of section
// `section` (0 left, 1 centre, 2 right), lines `line_height` apart in the "ui" family at
// `size`: the line from y, then the character boundary nearest to x on it.
std::size_t editor_char_at(std::string_view text, std::size_t section, Rect box, float size, float line_height,
                           const widgets::TextMeasure& measure, Vec2 point);

// Before the grid's pointer step: commits an edit that lost its page-layout sheet, opens
// the one-shot request, and takes a primary click in a margin band (true: the click was
// the editor's). Any other click commits an open edit and goes on to the grid.
bool pointer_step(SheetApp& app, const grid::PointerFrame& pf, const grid::Geo& geo, const model::sheet::Sheet& sheet,
                  std::size_t sheet_index);
// The editor boxes over the edited band, with the active section's text field; Escape
// cancels. Called after the grid is painted.
void show_editor(SheetApp& app, widgets::Area& area, const grid::Geo& geo);

}  // namespace ui::paper_view
