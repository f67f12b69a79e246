// Cell look: style resolution through rows, columns, tables and conditional formats,
// fill and font colours, border lines and where in-cell controls sit.
#include <gtest/gtest.h>

#include "engine/tables.h"
#include "grid_test_util.h"
#include "ui/grid/look.h"

namespace {

using namespace grid_test;
namespace st = model::style;
using ui::grid::look;

// Cell C5 (row 4, column 2) has no stored content, so its style comes from its lines. The column's
// size 20 applies while it is alone; once the row has a style, the row's 30 wins.
TEST(GridLook, RowStyleBeatsColumnStyleForCellsNotStored) {
  Book b;
  auto col = b.style([](Style& s) { s.font.size = 20; });
  auto row = b.style([](Style& s) { s.font.size = 30; });
  b.sheet().cols.update(2, 2, [&](model::features::LineInfo& l) { l.style = col; });
  EXPECT_EQ(look(b.wb, 0, *b.wb.sheet(0), 4, 2, b.cf).look.style.font.size, 20);
  b.sheet().rows.update(4, 4, [&](model::features::LineInfo& l) { l.style = row; });
  EXPECT_EQ(look(b.wb, 0, *b.wb.sheet(0), 4, 2, b.cf).look.style.font.size, 30);
}

TEST(GridLook, FillAndFontColours) {
  const st::Theme theme;
  struct Case {
    const char* name;
    st::Fill fill;
    // Empty means the fill paints nothing. That holds for no pattern and for a solid fill without
    // a foreground colour, even if a background colour is set.
    std::optional<Color> expected;
  } cases[] = {
      {"no pattern", {st::PatternType::None, st::Color::rgb(0xFF0000), {}}, std::nullopt},
      {"solid", {st::PatternType::Solid, st::Color::rgb(0x123456), {}}, Color::rgb(0x12, 0x34, 0x56)},
      {"solid without colour", {st::PatternType::Solid, {}, st::Color::rgb(0x00FF00)}, std::nullopt},
      {"gray50 red on automatic", {st::PatternType::Gray50, st::Color::rgb(0xFF0000), {}}, Color::rgb(0xFF, 0xBF, 0xBF)},
      {"pattern with automatic ink", {st::PatternType::DarkGrid, {}, st::Color::rgb(0x000000)}, Color::rgb(0, 0, 0)},
      {"theme past the twelfth", {st::PatternType::Solid, st::Color::theme(12, 0), {}}, Color::rgb(0, 0, 0)},
  };
  // The Gray50 case mixes a quarter of the ink with three quarters of white: green and blue come
  // out as 0.75 x 255 = 191, which is 0xBF.
  for (const auto& c : cases) EXPECT_EQ(ui::grid::fill_color(c.fill, theme), c.expected) << c.name;
  Color fallback = Color::rgb(1, 2, 3);
  // A theme index past the last entry gives black, not the fallback. The fallback is for an
  // automatic colour, as the next check shows.
  EXPECT_EQ(ui::grid::resolve(st::Color::theme(12, 0), theme, fallback), Color::rgb(0, 0, 0));
  EXPECT_EQ(ui::grid::resolve(st::Color(), theme, fallback), fallback);
}

TEST(GridLook, FirstOfOverlappingTablesDecides) {
  Book b;
  model::features::Table first, second;
  first.id = 1;
  first.name = "T1";
  first.range = range("A1:C5");
  first.header_row = true;
  first.style = "TableStyleDark1";
  // A copy, so the second table keeps the header row setting and differs in id, name, range and
  // style.
  second = first;
  second.id = 2;
  second.name = "T2";
  second.range = range("B2:D6");
  second.style = "TableStyleLight9";
  b.sheet().tables = {first, second};
  // Row 2, column 1 is B3, which lies in both A1:C5 and B2:D6. The table that comes first in the
  // list has to win.
  auto got = look(b.wb, 0, *b.wb.sheet(0), 2, 1, b.cf).look.style;
  EXPECT_EQ(got, engine::tables::table_cell_style(b.wb, 0, first, 2, 1));
  // Makes sure the two tables really style this cell differently; otherwise the check above would
  // pass whichever table was used.
  EXPECT_NE(got, engine::tables::table_cell_style(b.wb, 0, second, 2, 1));
}

// A matching rule adds its settings on top of the cell's own style and leaves alone what it does
// not set. A1 starts with bold and a double underline, A2 with no style of its own.
TEST(GridLook, ConditionalFormatOnlySwitchesOn) {
  Book b;
  auto own = b.style([](Style& s) {
    s.font.bold = true;
    s.font.underline = st::Underline::Double;
  });
  b.set("A1", Value::number(5), own);
  b.set("A2", Value::number(5));
  model::features::CondFormat cf;
  cf.ranges = {range("A1:A2")};
  model::features::CfRule::CellIs rule;
  // The operand is formula text. Both cells hold 5, which is greater than 0, so the rule applies
  // to both.
  rule.op = model::features::CfOperator::Greater;
  rule.a = "0";
  rule.style.font.bold = true;
  rule.style.font.color = st::Color::rgb(0xC00000);
  rule.style.fill = {st::PatternType::Solid, st::Color::rgb(0xFFC7CE), {}};
  // Sets the top side and no other, so the bottom border checked below must stay None.
  rule.style.borders.top = {st::BorderStyle::Thick, st::Color::rgb(0x0000FF)};
  cf.rule.v = rule;
  b.sheet().cond_formats = {cf};
  for (const char* cell : {"A1", "A2"}) {
    SCOPED_TRACE(cell);
    auto l = look(b.wb, 0, *b.wb.sheet(0), at(cell).row, 0, b.cf).look;
    EXPECT_TRUE(l.style.font.bold);
    EXPECT_EQ(l.font_color, Color::rgb(0xC0, 0, 0));
    EXPECT_EQ(l.fill_color, Color::rgb(0xFF, 0xC7, 0xCE));
    EXPECT_EQ(l.style.borders.top.style, st::BorderStyle::Thick);
    EXPECT_EQ(l.style.borders.bottom.style, st::BorderStyle::None);
  }
  // The rule sets no underline: the cell keeps its own.
  EXPECT_EQ(look(b.wb, 0, *b.wb.sheet(0), 0, 0, b.cf).look.style.font.underline, st::Underline::Double);
}

TEST(GridLook, BorderLines) {
  using ui::platform::CircleShape;
  using ui::platform::LineShape;
  Color c = Color::rgb(9, 9, 9);
  struct Case {
    st::BorderStyle style;
    // Counts for a segment 20 long. Dots stand 2 apart with one at both ends, 20 / 2 + 1 = 11.
    // Dashes start at 0, 6, 12 and 18, and the last is cut off at 20, which makes 4.
    std::size_t lines, dots;
    // Compared for line shapes alone, so the 0 in the dotted and hair cases is not checked; dots
    // have a fixed radius instead.
    float width;
  } cases[] = {
      {st::BorderStyle::Thin, 1, 0, 1},       {st::BorderStyle::Medium, 1, 0, 2},
      {st::BorderStyle::Thick, 1, 0, 3},      {st::BorderStyle::Dotted, 0, 11, 0},
      {st::BorderStyle::Hair, 0, 11, 0},      {st::BorderStyle::Dashed, 4, 0, 1},  // 4 on, 2 off over 20
      {st::BorderStyle::DashDotDot, 4, 0, 1}, {st::BorderStyle::MediumDashed, 4, 0, 2},
      {st::BorderStyle::SlantDashDot, 4, 0, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.style));
    ui::platform::Painter p;
    ui::grid::paint_border(p, {0, 5}, {20, 5}, k.style, c);
    std::size_t lines = 0, dots = 0;
    for (const auto& s : p.shapes()) {
      if (auto* l = std::get_if<LineShape>(&s)) {
        ++lines;
        EXPECT_EQ(l->stroke.width, k.width);
      }
      if (auto* d = std::get_if<CircleShape>(&s)) {
        ++dots;
        EXPECT_EQ(d->radius, 0.5f);
      }
    }
    EXPECT_EQ(lines, k.lines);
    EXPECT_EQ(dots, k.dots);
  }
  // Double: two lines 3 apart, across the segment's direction.
  ui::platform::Painter v;
  ui::grid::paint_border(v, {10, 0}, {10, 30}, st::BorderStyle::Double, c);
  ASSERT_EQ(v.size(), 2u);
  // The second line is the one with the larger coordinate, so the difference is +3 and not -3. For
  // a vertical segment it shows in x, for a horizontal one in y.
  EXPECT_FLOAT_EQ(std::get<LineShape>(v.shapes()[1]).a.x - std::get<LineShape>(v.shapes()[0]).a.x, 3);
  ui::platform::Painter h;
  ui::grid::paint_border(h, {0, 10}, {30, 10}, st::BorderStyle::Double, c);
  EXPECT_FLOAT_EQ(std::get<LineShape>(h.shapes()[1]).a.y - std::get<LineShape>(h.shapes()[0]).a.y, 3);
  // None paints nothing visible.
  ui::platform::Painter n;
  ui::grid::paint_border(n, {0, 0}, {5, 0}, st::BorderStyle::None, c);
  // One line is still added to the painter, with a stroke that is not visible, so counting shapes
  // does not tell whether a border shows.
  ASSERT_EQ(n.size(), 1u);
  EXPECT_FALSE(std::get<LineShape>(n.shapes()[0]).stroke.visible());
}

TEST(GridLook, FilterButtonSquare) {
  Book b;
  b.sheet().autofilter = model::features::AutoFilter{range("B2:D9"), {}};
  struct Case {
    std::uint16_t zoom;
    // The row height is in points and the side in units: at 100 % zoom 15 points are 15 x 0.8 = 12
    // units, at 300 % 30 points are 30 x 2.4 = 72.
    float row_height, side;
  } cases[] = {
      {100, 15, 10},  // 12 units high at 0.8: clamped up to 10
      {100, 37.5, 11.73333f},  // 30 units high: at most 18, but the 100 % limit is 16.67 x 0.8 - 1.6
      {300, 30, 18},  // 72 units high at 2.4: 18 at most
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row_height);
    b.sheet().zoom = c.zoom;
    // Row 1 is the header row of B2:D9, the one that carries the buttons.
    b.sheet().rows.update(1, 1, [&](model::features::LineInfo& l) { l.size = c.row_height; });
    // Has to be built after the zoom and the row height are set, since the cell rectangles depend
    // on both.
    auto g = b.geo();
    Rect cell = g.cell_rect(*b.wb.sheet(0), 1, 2);
    Rect btn = ui::grid::filter_button_rect(g, cell);
    EXPECT_NEAR(btn.width(), c.side, 1e-3);
    // The gap to the cell's right edge grows with the zoom: 1.6 units at 100 %, 4.8 at 300 %.
    EXPECT_FLOAT_EQ(btn.max.x, cell.max.x - 2 * g.scale);
    EXPECT_TRUE(ui::grid::is_filter_button(*b.wb.sheet(0), g, btn.min.x, btn.min.y));  // edges included
    EXPECT_FALSE(ui::grid::is_filter_button(*b.wb.sheet(0), g, btn.min.x - 1, btn.min.y));
    // The row under the header has no button.
    Rect below = g.cell_rect(*b.wb.sheet(0), 2, 2);
    // Four units in from the lower right corner, close to where a button would sit if this row had
    // one.
    EXPECT_FALSE(ui::grid::is_filter_button(*b.wb.sheet(0), g, below.max.x - 4, below.max.y - 4));
  }
}

TEST(GridLook, ValidationArrow) {
  Book b;
  model::features::Validation any, list;
  // Covers A1 alone and is not a list. As it comes first, it hides the arrow there although the
  // list validation also covers A1.
  any.ranges = {range("A1")};
  list.ranges = {range("A1:F10")};
  list.kind = model::features::ValidationKind::List;
  list.in_cell_dropdown = true;
  b.sheet().validations = {any, list};
  const auto& s = *b.wb.sheet(0);
  // The first validation covering the cell decides.
  EXPECT_FALSE(ui::grid::validation_arrow(s, b.geo(), 0, 0));
  auto g = b.geo();
  auto r = ui::grid::validation_arrow(s, g, 2, 3);
  ASSERT_TRUE(r);
  Rect cell = g.cell_rect(s, 2, 3);
  // The arrow stands outside the cell, 1 unit to the right of it, as a 16 x 16 square lined up
  // with the cell's bottom edge.
  EXPECT_EQ(*r, (Rect{{cell.max.x + 1, cell.max.y - 16}, {cell.max.x + 17, cell.max.y}}));  // 16 high cell
  // Scrolled under two frozen columns: no arrow.
  b.sheet().freeze = std::pair<std::uint32_t, std::uint32_t>{0, 2};
  EXPECT_FALSE(ui::grid::validation_arrow(*b.wb.sheet(0), b.geo(200, 0), 2, 3));
  EXPECT_TRUE(ui::grid::validation_arrow(*b.wb.sheet(0), b.geo(0, 0), 2, 3));
}

// The checkbox comes from the number format of column B's style, and B7 itself stores nothing, so
// the test has to resolve the style and not just look at stored cells.
TEST(GridLook, CheckboxCells) {
  Book b;
  auto box = b.style([](Style& s) { s.num_fmt = st::NumFmt::create("checkbox"); });
  b.sheet().cols.update(1, 1, [&](model::features::LineInfo& l) { l.style = box; });
  EXPECT_TRUE(ui::grid::is_checkbox_cell(b.wb, *b.wb.sheet(0), at("B7")));
  EXPECT_FALSE(ui::grid::is_checkbox_cell(b.wb, *b.wb.sheet(0), at("C7")));
}

}  // namespace
