#pragma once
// One frame's geometry of the worksheet view: where rows and columns lie on screen,
// the header and outline gutter sizes, the frozen panes and the scroll offsets, with
// the hit tests that turn screen positions back into cells. A value: made each frame,
// copied freely (its line indexes and outline axes are shared and immutable).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/addr.h"
#include "model/features.h"
#include "ui/grid/outline.h"
#include "ui/platform/painter.h"

namespace model::sheet {
class Sheet;
}
namespace engine::paper {
struct PageGrid;
}

namespace ui::grid {

using core::addr::CellRef;
using core::addr::RangeRef;
using platform::Color;
using platform::Rect;
using platform::Vec2;

// The zoom factor of a sheet: percent / 100 within 0.1 to 4.
float zoom_of(const model::sheet::Sheet& sheet) noexcept;
// The factor the interface's own marks grow with: the zoom, never below 0.75.
float mark_zoom(float zoom) noexcept;
// Rounds halves away from zero.
float round_half_away(float v) noexcept;

struct Geo {
  std::shared_ptr<const outline::Axis> rows_outline, cols_outline;
  std::shared_ptr<const model::features::LineIndex> rows, cols;
  Rect rect;
  Vec2 origin;  // where the cells begin
  Vec2 max;     // bottom-right of the cells area
  std::array<float, 2> scroll{0, 0};  // sheet points past the first unfrozen column and row
  float zoom = 1;   // the sheet's zoom factor
  float scale = 0.8f;  // screen units per sheet point
  float row_header_w = 0, col_header_h = 0;
  float row_gutter_w = 0, col_gutter_h = 0;
  std::uint32_t frozen_rows = 0, frozen_cols = 0;
  float frozen_w = 0, frozen_h = 0;
  bool rtl = false;
  // Only in the page-layout view: rows and columns placed on printed pages; `scroll`
  // is then in the page grid's units.
  std::shared_ptr<const engine::paper::PageGrid> page_grid;

  // Geo::new: geometry of the normal view.
  static Geo create(const model::sheet::Sheet& sheet, Rect rect, float scroll_x, float scroll_y);
  // The page-layout view's geometry: nothing frozen, scaled by the print scale too.
  static Geo paged(const model::sheet::Sheet& sheet, Rect rect, std::shared_ptr<const engine::paper::PageGrid> grid,
                   float scroll_x, float scroll_y);

  // Screen position of a column's left edge and a row's top edge (any index, also
  // one past the last or scrolled out of view).
  float x(std::uint32_t col) const noexcept;
  float y(std::uint32_t row) const noexcept;
  // The column and row under a screen position; always a valid index.
  std::uint32_t col_at(float sx) const noexcept;
  std::uint32_t row_at(float sy) const noexcept;
  CellRef cell_at(float sx, float sy) const noexcept;
  // One cell's screen rectangle (merges are not looked at).
  Rect cell_rect(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col) const noexcept;
  // From the top-left of the range's first cell to the bottom-right of its last.
  Rect range_rect(const model::sheet::Sheet& sheet, RangeRef range) const noexcept;
  // The freeze panes a range touches: top before bottom, left before right.
  std::vector<Rect> range_panes(RangeRef range) const;
  // The cells area, `origin` to `max`.
  Rect cells() const noexcept { return {origin, max}; }
  // Where a rectangle of the grid stands on screen: a right-to-left sheet is painted
  // mirrored about the middle of `rect`.
  Rect on_screen(Rect r) const noexcept {
    if (!rtl) return r;
    const float m = rect.min.x + rect.max.x;
    return {{m - r.max.x, r.min.y}, {m - r.min.x, r.max.y}};
  }
  // Offset of the first unfrozen line, sheet points.
  double frozen_col_offset() const noexcept;
  double frozen_row_offset() const noexcept;
};

}  // namespace ui::grid
