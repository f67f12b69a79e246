#pragma once
// Painting one freeze pane of cells: gridlines, fills, pictures, data bars, icons,
// check boxes, cell text, borders, comment marks, sparklines and filter buttons, in that order.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/cf.h"
#include "model/cell.h"
#include "numfmt/numfmt.h"
#include "ui/grid/geo.h"
#include "ui/grid/look.h"
#include "ui/widgets/area.h"

namespace model::workbook {
class Workbook;
}
namespace ui::theme {
struct Tokens;
}

namespace ui::grid {

// Draws a picture held in a cell into the cell's rectangle, clipped to `clip`.
using PicturePainter =
    std::function<void(platform::Painter&, Rect clip, Rect cell, const std::shared_ptr<const model::cell::CellPicture>&)>;

struct PaneInput {
  const Geo& geo;
  const model::workbook::Workbook& wb;
  std::size_t sheet_index = 0;
  const model::sheet::Sheet& sheet;
  std::uint32_t row0 = 0, row1 = 0, col0 = 0, col1 = 0;  // either order
  Rect clip;  // the pane; the painter is clipped to it on entry and on return
  engine::cf::CfCache& cf;
  const theme::Tokens& tokens;
  widgets::TextMeasure measure = widgets::approx_width;
  PicturePainter picture;  // none: the placeholder icon
};

void paint_quadrant(platform::Painter& p, const PaneInput& in);

// A conditional-format icon at the left of a cell.
void paint_cf_icon(platform::Painter& p, const engine::cf::Icon& icon, Rect cell, float scale);

// The colour a number-format section names.
Color format_color(const numfmt::Color& c) noexcept;

}  // namespace ui::grid
