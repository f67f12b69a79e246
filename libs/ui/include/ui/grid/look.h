#pragma once
// How one cell looks once row, column, table and conditional-format rules are applied,
// one border line, and where a cell's in-cell controls sit (check box, filter button,
// list-validation arrow).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/cf.h"
#include "model/style.h"
#include "ui/grid/geo.h"
#include "ui/platform/painter.h"

namespace model::workbook {
class Workbook;
}
namespace engine {
class Session;
}

namespace ui::grid {

struct Look {
  model::style::Style style;
  std::optional<Color> fill_color;  // none: the cell has no fill
  Color font_color;
};

struct CellLook {
  Look look;
  std::optional<engine::cf::CfLook> cf;
};

// A style colour as painted: Auto gives `automatic`, theme colours take their tint.
Color resolve(const model::style::Color& c, const model::style::Theme& theme, Color automatic);
// The one flat colour of a fill; none for no fill (or a solid fill without a colour).
std::optional<Color> fill_color(const model::style::Fill& fill, const model::style::Theme& theme);

CellLook look(const model::workbook::Workbook& wb, std::size_t sheet_index, const model::sheet::Sheet& sheet,
              std::uint32_t row, std::uint32_t col, engine::cf::CfCache& cf);

void paint_border(platform::Painter& p, Vec2 a, Vec2 b, model::style::BorderStyle style, Color color);

// Whether the active cell of the active document is a check-box cell.
bool is_checkbox(const engine::Session& session);
// Whether a cell's own style (cell, row, column, default) shows it as a check box.
bool is_checkbox_cell(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, CellRef at);

// Whether the cell carries a filter drop-down button (AutoFilter header or table header).
bool has_filter_button(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col);
// The button's square inside a cell's rectangle.
Rect filter_button_rect(const Geo& geo, Rect cell);
bool is_filter_button(const model::sheet::Sheet& sheet, const Geo& geo, float x, float y);
// Where the drop-down arrow of the cell's list validation is drawn and clicked.
std::optional<Rect> validation_arrow(const model::sheet::Sheet& sheet, const Geo& geo, std::uint32_t row,
                                     std::uint32_t col);

}  // namespace ui::grid
