#pragma once
// The page-layout view: the sheet drawn as its printed pages on a desk, with rulers,
// from the engine's page grid (kept in a one-entry cache between frames); and the
// page-break preview drawn over the normal view.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/addr.h"
#include "engine/paper.h"
#include "ui/grid/geo.h"
#include "ui/grid/paint.h"
#include "ui/grid/selection.h"
#include "ui/i18n.h"
#include "ui/widgets/area.h"

namespace model::sheet {
class Sheet;
}
namespace model::workbook {
class Workbook;
}
namespace engine::selection {
struct Selection;
}
namespace ui {
class SheetApp;
}
namespace ui::theme {
struct Tokens;
}

namespace ui::paper_view {

using GridPtr = std::shared_ptr<const engine::paper::PageGrid>;
using platform::Rect;
using platform::Vec2;

// What a grid was built for: the document, its revision, the sheet index and the
// sheet's shared data (an edited sheet is a new copy).
struct Key {
  std::uint64_t doc = 0;
  std::uint64_t revision = 0;
  std::size_t sheet = 0;
  std::weak_ptr<const model::sheet::Sheet> data;
  bool same(const Key& o) const noexcept;
};

struct Cache {
  std::optional<Key> key;
  GridPtr grid;
};

// The key of the active document's sheet; nothing without a document or that sheet.
std::optional<Key> key_of(const SheetApp& app, std::size_t sheet);
std::optional<Key> key_of(std::uint64_t doc, std::uint64_t revision, const model::workbook::Workbook& wb,
                          std::size_t sheet);

// Screen units per page-grid unit: the print scale times the zoom times 0.8.
float view_scale(const model::sheet::Sheet& sheet, float print_scale) noexcept;

// The page grid for a cells area of `width` × `height` scrolled to (x, y); built or
// grown as the view reaches further. Nothing when no grid can be built.
GridPtr grid_for(Cache& cache, const std::optional<Key>& key, const model::workbook::Workbook& wb,
                 std::size_t sheet_index, const model::sheet::Sheet& sheet, float width, float height, float x,
                 float y);
GridPtr grid_for(SheetApp& app, const model::workbook::Workbook& wb, std::size_t sheet_index,
                 const model::sheet::Sheet& sheet, float width, float height, float x, float y);
// Grows the cached grid so that it covers (row, col) before the view scrolls there.
void ensure_covers(Cache& cache, const std::optional<Key>& key, const model::workbook::Workbook& wb,
                   std::size_t sheet_index, std::uint32_t row, std::uint32_t col);
void ensure_covers(SheetApp& app, const model::workbook::Workbook& wb, std::size_t sheet_index, std::uint32_t row,
                   std::uint32_t col);

// Where rulers leave the pages: the grid rectangle less the 18-unit ruler bands.
Rect page_rect(Rect grid) noexcept;
// The frame's geometry: paged when the sheet is in page layout and a grid exists,
// else the normal view's over the whole grid rectangle.
grid::Geo geometry(Cache& cache, const std::optional<Key>& key, const model::workbook::Workbook& wb,
                   std::size_t sheet_index, const model::sheet::Sheet& sheet, Rect grid, float x, float y);
// The largest scroll offsets of the paged view: the pages' extent less what shows,
// or far when the grid does not reach the sheet's end on that axis.
std::pair<float, float> scroll_limits(const grid::Geo& geo);
// A wheel step (screen units) turned into new offsets: in page-grid units within the
// paged limits, or as the normal view scrolls when the geometry has no page grid.
std::pair<float, float> wheel(const grid::Geo& geo, const model::sheet::Sheet& sheet, float x, float y, float dx,
                              float dy, bool shift);
// Whether a screen point lies on the cells of a page (always true without a page grid).
bool on_cells(const grid::Geo& geo, Vec2 point) noexcept;

// The cells of one page that show, with the page's cells rectangle on screen (clipped).
struct PageBlock {
  std::uint32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  Rect rect;
  bool printed = true;  // the page prints: it holds part of the printed range with something on it
};

// The visible pages' blocks in page-number order (columns outer, rows inner).
std::vector<PageBlock> visible_blocks(const grid::Geo& geo);

struct PagesInput {
  const model::workbook::Workbook& wb;
  std::size_t sheet_index = 0;
  const model::sheet::Sheet& sheet;
  const engine::selection::Selection& selection;
  Rect glided;
  const theme::Tokens& tokens;
  const grid::SelectionExtras& extras;
  bool dark = false;
  i18n::Language language = i18n::Language::En;
  widgets::TextMeasure measure = widgets::approx_width;
  grid::PicturePainter picture;
};

// Desk, pages, the cells and selection of each visible page; returns every visible block.
std::vector<PageBlock> paint_pages(platform::Painter& p, const grid::Geo& geo, const PagesInput& in);
// The rulers along the top and left of `view` (nothing without a page grid).
void paint_rulers(platform::Painter& p, Rect view, const grid::Geo& geo, bool dark, i18n::Language language,
                  const widgets::TextMeasure& measure);

}  // namespace ui::paper_view

namespace ui::grid {

struct PageList;

// The page-break preview's pages of the active sheet: each page's cells and number.
std::vector<std::pair<RangeRef, std::uint32_t>> page_ranges(const model::workbook::Workbook& wb);
// Shading outside the printed pages, each page's dashed outline and number, and the
// printed block's border; the page list is remade when its key changes.
void paint_pages(PageList& list, platform::Painter& p, const Geo& geo, const model::workbook::Workbook& wb,
                 std::tuple<std::uint64_t, std::uint64_t, std::size_t> key, const widgets::TextMeasure& measure,
                 i18n::Language language = i18n::Language::En);

}  // namespace ui::grid
