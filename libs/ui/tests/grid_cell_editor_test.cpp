// Where the in-cell editor stands and how it draws: over its cell in the cell's font at the
// view's zoom, growing with its text toward the grid's far edge (left on a right-to-left
// sheet), down with its lines, filled as the cell is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/grid/geo.h"
#include "ui/grid/view.h"
#include "ui/platform/fonts.h"
#include "model/style.h"

namespace grid_cell_editor_test {

using ui::platform::Rect;

const Rect kGrid{{0, 0}, {800, 600}};

TEST(GridCellEditor, StandsOverItsCellAndGrowsWithItsText) {
  ui::platform::HeadlessContext ctx;
  const std::string longest(400, 'w');
  struct Case {
    const char* why;
    std::uint16_t zoom;
    float font_pt;
    bool rtl;
    std::string text;
    enum { Cell, Grows, Edge } wide;
  } cases[] = {
      {"empty: the cell itself", 100, 11, false, "", Case::Cell},
      {"a short text inside the cell", 100, 11, false, "ab", Case::Cell},
      {"a text wider than the cell grows right", 100, 11, false, "Wayfarer zebra 90125 quickly jinxed", Case::Grows},
      {"at 200 %", 200, 11, false, "Wayfarer zebra 90125 quickly jinxed", Case::Grows},
      {"in a 20-point font", 100, 20, false, "Quartz7 lynx BÖGEN ñandú ∑ 42 – jumps over", Case::Grows},
      {"stops at the grid's edge", 100, 11, false, longest, Case::Edge},
      {"line feeds grow it down", 100, 11, false, "one\ntwo\nthree\n", Case::Cell},
      {"right to left grows left", 100, 11, true, "Wayfarer zebra 90125 quickly jinxed", Case::Grows},
      {"right to left stops at the grid's edge", 100, 11, true, longest, Case::Edge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto wb = model::workbook::Workbook::create();
    auto& sheet = *wb.sheet_mut(0);
    sheet.zoom = c.zoom;
    sheet.right_to_left = c.rtl;
    model::style::Style style;
    style.font.size = c.font_pt;
    const ui::grid::CellRef at{4, 1};
    sheet.set_style(at, wb.styles.intern(style));
    const auto g = ui::grid::Geo::create(sheet, kGrid, 0, 0);
    const auto e = ui::grid::cell_editor(g, wb, sheet, at, c.text);

    // The cell's font at the view's zoom: the entry draws as the cell will.
    EXPECT_FLOAT_EQ(e.size, g.scale * c.font_pt * 96.f / 72.f);
    const Rect cell = g.on_screen(g.cell_rect(sheet, at.row, at.col));
    const Rect cells = g.on_screen(g.cells());
    const float room = c.rtl ? cell.max.x - cells.min.x : cells.max.x - cell.min.x;
    if (c.wide == Case::Cell) {
      EXPECT_FLOAT_EQ(e.box.width(), cell.width());
    }
    if (c.wide == Case::Grows) {
      EXPECT_GT(e.box.width(), cell.width());
      EXPECT_LT(e.box.width(), room);
    }
    if (c.wide == Case::Edge) {
      EXPECT_FLOAT_EQ(e.box.width(), room);
    }
    // It keeps the cell's start edge and grows away from it.
    EXPECT_FLOAT_EQ(c.rtl ? e.box.max.x : e.box.min.x, c.rtl ? cell.max.x : cell.min.x);
    EXPECT_FLOAT_EQ(e.box.min.y, cell.min.y);
    const float lines = static_cast<float>(std::count(c.text.begin(), c.text.end(), '\n') + 1);
    EXPECT_NEAR(e.box.height(), std::max(lines * e.size * 1.3f + 4, cell.height()), 0.01f);
    EXPECT_GE(e.inset, 2.f);
  }
}

// The editor stands where the committed text will: from the cell's right for right-aligned
// text and for a text whose first letter reads right to left under General, about the
// cell's centre for centred text, growing away from that edge and stopping at the grid's.
TEST(GridCellEditor, StandsWhereTheCommittedTextWill) {
  ui::platform::HeadlessContext ctx;
  using H = model::style::HAlign;
  const std::string wide = "Wayfarer zebra 90125 quickly jinxed", longest(400, 'w');
  enum Edge { Left, Right, Centre, Whole };
  const struct {
    const char* why;
    H h;
    std::string text;
    float align;
    Edge edge;
  } cases[] = {
      {"General Latin from the left", H::General, wide, 0, Edge::Left},
      {"General Arabic from the right", H::General, "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 1, Edge::Right},
      {"right-aligned from the right", H::Right, wide, 1, Edge::Right},
      {"a short right-aligned text in its cell", H::Right, "ab", 1, Edge::Right},
      {"centred about the centre", H::Center, wide, 0.5f, Edge::Centre},
      {"centred across the selection", H::CenterAcross, wide, 0.5f, Edge::Centre},
      {"a long centred text fills the grid's width", H::Center, longest, 0.5f, Edge::Whole},
      {"a long right-aligned text stops at the grid's left", H::Right, longest, 1, Edge::Whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto wb = model::workbook::Workbook::create();
    auto& sheet = *wb.sheet_mut(0);
    model::style::Style style;
    style.align.h = c.h;
    const ui::grid::CellRef at{4, 6};
    sheet.set_style(at, wb.styles.intern(style));
    const auto g = ui::grid::Geo::create(sheet, kGrid, 0, 0);
    const auto e = ui::grid::cell_editor(g, wb, sheet, at, c.text);
    const Rect cell = g.on_screen(g.cell_rect(sheet, at.row, at.col));
    const Rect cells = g.on_screen(g.cells());
    EXPECT_EQ(e.align, c.align);
    EXPECT_GE(e.box.width(), cell.width());
    switch (c.edge) {
      case Edge::Left: EXPECT_FLOAT_EQ(e.box.min.x, cell.min.x); break;
      case Edge::Right: EXPECT_FLOAT_EQ(e.box.max.x, cell.max.x); break;
      case Edge::Centre:
        EXPECT_GT(e.box.width(), cell.width());
        EXPECT_NEAR(e.box.min.x + e.box.max.x, cell.min.x + cell.max.x, 0.01f);
        break;
      case Edge::Whole:
        EXPECT_FLOAT_EQ(e.box.min.x, cells.min.x);
        EXPECT_FLOAT_EQ(e.box.max.x, c.h == H::Right ? cell.max.x : cells.max.x);
        break;
    }
  }
}

TEST(GridCellEditor, TakesTheCellsSolidFillAndItsFont) {
  ui::platform::HeadlessContext ctx;
  auto wb = model::workbook::Workbook::create();
  auto& sheet = *wb.sheet_mut(0);
  model::style::Style style;
  style.fill.pattern = model::style::PatternType::Solid;
  style.fill.fg = model::style::Color::rgb(0xFFEE99);
  style.font.bold = true;
  sheet.set_style({0, 0}, wb.styles.intern(style));
  const auto g = ui::grid::Geo::create(sheet, kGrid, 0, 0);
  const auto filled = ui::grid::cell_editor(g, wb, sheet, {0, 0}, "x");
  EXPECT_EQ(filled.fill, ui::platform::Color::rgb(0xFF, 0xEE, 0x99));
  const auto plain = ui::grid::cell_editor(g, wb, sheet, {0, 1}, "x");
  EXPECT_EQ(plain.fill, ui::platform::Color::rgb(255, 255, 255));
  // The bold face of the cell's font, not the interface's.
  EXPECT_NE(filled.family, plain.family);
  EXPECT_NE(plain.family, "ui");
}

}  // namespace grid_cell_editor_test
