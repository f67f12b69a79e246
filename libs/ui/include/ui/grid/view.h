#pragma once
// The worksheet view of one frame: scrolling and its limits, bringing the active cell
// into view, the panes painted in order with the selection, freeze lines, overlays,
// headers and outline gutter, the vertical scroll bar and the copy marquee; and the
// grid's state kept between frames.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/selection.h"
#include "ui/chartview/objects.h"
#include "ui/grid/geo.h"
#include "ui/grid/paint.h"
#include "ui/grid/selection.h"
#include "ui/i18n.h"
#include "ui/paper_view.h"
#include "ui/paper_view_hf.h"

namespace ui {
class SheetApp;
}
namespace ui::platform {
class Window;
}

namespace ui::grid {

// The page-break preview's pages and what they were made for.
struct PageList {
  std::vector<std::pair<RangeRef, std::uint32_t>> pages;
  // The pages' row and column bands, and which (row band, column band) print, sorted:
  // the pages between them that would print blank are shaded as not printed.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> row_bands, col_bands, printed;
  std::optional<std::tuple<std::uint64_t, std::uint64_t, std::size_t>> key;  // document, revision, sheet
};

struct GridState {
  selection_glide::SelectionGlide glide;
  std::optional<Rect> grid_rect;   // without the scroll-bar strip
  std::optional<Rect> cells_rect;  // mirrored on right-to-left sheets
  // The in-cell editor's box as last drawn: a press there is the editor's (its caret, a
  // word by a double click), not a cell's.
  std::optional<Rect> cell_editor;
  bool reveal = false;
  std::optional<CellRef> last_active;  // a moved active cell is brought into view
  std::optional<CellRef> hover;
  bool dragging = false;  // a pointer drag is in progress
  // A freeze drag: (columns, target line).
  std::optional<std::pair<bool, std::uint32_t>> freeze_drag;
  std::optional<std::pair<std::uint32_t, Vec2>> filter_menu;
  std::optional<CellRef> list_picker;
  std::optional<std::pair<Vec2, bool>> header_menu;  // anchor, rows
  std::optional<Vec2> cell_menu;
  PageList page_list;
  std::shared_ptr<const nlohmann::json> trace;
  float marquee_phase = 0;
  // Drag previews set by pointer interaction.
  std::optional<RangeRef> fill_target;
  std::optional<CellRef> move_target;
  std::optional<std::uint32_t> column_target;
  // The vertical scroll bar's thumb drag: the extent when it began and the grab offset.
  std::optional<std::pair<float, float>> vscroll_drag;
  // The page-layout view's page grid and what it was built for.
  paper_view::Cache page_grid;
  // The open header/footer edit of the page-layout view, and the one-shot request to
  // open one (Insert > Header & Footer).
  std::optional<paper_view::HfEdit> hf_edit;
  bool hf_request = false;
};

// The largest scroll offsets of the normal view: the left edge of column 16,364 and
// the top of row 1,048,536.
std::pair<float, float> scroll_limits(const model::sheet::Sheet& sheet);
// A wheel step (screen units) moved by `divisor` screen units per offset unit, unclamped.
std::pair<float, float> wheel_step(float x, float y, float dx, float dy, bool shift, bool rtl, float divisor);
// A wheel step (screen units) turned into new offsets.
std::pair<float, float> wheel(const model::sheet::Sheet& sheet, float x, float y, float dx, float dy, bool shift);
// The zoom percent a pinch by `factor` asks for: 10 to 400, rounded half away from zero.
int pinch_percent(int zoom, float factor);
// The offsets that bring a cell into view (frozen axes never scroll).
std::pair<float, float> reveal(const Geo& geo, const model::sheet::Sheet& sheet, CellRef target, float x, float y);

// The visible lines of the scrolled pane.
struct Quadrant {
  std::uint32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  Rect rect;
};
// The panes in painting order: scrolled, top strip, left strip, corner.
std::vector<Quadrant> quadrants(const Geo& geo);

// Row and column headers with the corner, selection marks and freeze grips.
void paint_headers(platform::Painter& p, const Geo& geo, const model::sheet::Sheet& sheet,
                   const engine::selection::Selection& sel, const theme::Tokens& tk,
                   const widgets::TextMeasure& measure, std::optional<std::pair<bool, std::uint32_t>> freeze_drag);

// The vertical scroll bar's track and thumb.
struct ScrollBar {
  Rect track, thumb;
  float extent = 0;  // the largest offset the bar reaches
};
std::optional<ScrollBar> vertical_scrollbar(const Geo& geo, const model::sheet::Sheet& sheet, Rect strip, float y,
                                            std::optional<float> drag_extent);
// The offset for a thumb whose top is at `thumb_top`.
float scrollbar_offset(const ScrollBar& bar, float thumb_top);

// Everything one frame paints, without the window: the tests' and the benchmark's entry.
struct Frame {
  const model::workbook::Workbook& wb;
  std::size_t sheet_index = 0;
  const model::sheet::Sheet& sheet;
  const engine::selection::Selection& selection;
  std::uint64_t doc_id = 0;
  Rect grid;  // without the scroll-bar strip
  float x = 0, y = 0;
  const theme::Tokens& tokens;
  bool dark = false;
  widgets::TextMeasure measure = widgets::approx_width;
  PicturePainter picture;
  double now = 0;
  std::uint64_t frame = 0;
  bool animate = false;
  bool editing = false;
  std::vector<RefBox> refs;
  std::vector<RangeRef> copied;
  bool show_all_notes = false;
  chartview::ObjectsView objects{};
  std::uint64_t revision = 0;  // the document's, for the page caches
  i18n::Language language = i18n::Language::En;
  // Page layout: headers and footers with the pointer's hover and the open edit.
  paper_view::HfLook headers{};
};
// Paints the panes, overlays, headers and gutter; returns the geometry used.
Geo paint_frame(platform::Painter& p, GridState& st, const Frame& f);

// Draws the worksheet view of the active sheet into `area` (called once per frame).
void show(SheetApp& app, platform::Window& window, Rect area);

// The in-cell editor over `at` (its merge): its box, grown to fit `text` in the cell's
// font up to the grid's edge, the cell's font at the view's zoom and its fill. It stands
// where the committed text will: from the cell's left, its right or about its centre,
// growing away from that edge (both ways when centred).
struct CellEditor {
  Rect box;
  std::string family;  // the cell's font
  float size = 0;
  Color fill = Color::rgb(255, 255, 255);
  float inset = 2;  // from the box's side to where the text stands, as in the cell
  float align = 0;  // 0 the text stands at the left, 0.5 centred, 1 at the right
};
// `text_width`: the text's widest line as the editor measured it, when it has.
CellEditor cell_editor(const Geo& g, const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet,
                       CellRef at, std::string_view text, std::optional<float> text_width = std::nullopt);

}  // namespace ui::grid
