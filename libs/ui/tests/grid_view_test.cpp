// The grid view's frame: wheel scrolling and its limits, bringing a cell into view, the
// panes, the scroll bar, and what one frame paints in both looks.
#include <gtest/gtest.h>

#include "grid_test_util.h"
#include "ui/grid/view.h"

namespace {

using namespace grid_test;
using engine::selection::Selection;
using ui::grid::GridState;
using ui::platform::RectShape;

TEST(GridScroll, WheelAndLimits) {
  Book b;
  const auto& s = *b.wb.sheet(0);
  auto [lx, ly] = ui::grid::scroll_limits(s);
  EXPECT_FLOAT_EQ(lx, 64.f * (16384 - 20));
  EXPECT_FLOAT_EQ(ly, 20.f * (1048576 - 40));
  struct Case {
    const char* name;
    float dx, dy;
    bool shift;
    float x, y;
  } cases[] = {
      {"one step down", 0, -40, false, 100, 150},  // 40 screen units are 50 points at 100 %
      {"shift turns vertical into horizontal", 0, -40, true, 150, 100},
      {"up past the top", 0, 400, false, 100, 0},
  };
  for (const auto& c : cases) {
    auto [x, y] = ui::grid::wheel(s, 100, 100, c.dx, c.dy, c.shift);
    EXPECT_FLOAT_EQ(x, c.x) << c.name;
    EXPECT_FLOAT_EQ(y, c.y) << c.name;
  }
  EXPECT_FLOAT_EQ(ui::grid::wheel(s, lx - 10, ly - 10, -400, -400, false).first, lx);
  b.sheet().right_to_left = true;
  EXPECT_FLOAT_EQ(ui::grid::wheel(*b.wb.sheet(0), 100, 100, 40, 0, false).first, 150);
}

TEST(GridScroll, PinchZoomsWithinTenToFourHundred) {
  struct Case {
    int zoom;
    float factor;
    int percent;
  } cases[] = {
      {100, 1.1f, 110}, {100, 1 / 1.1f, 91}, {100, 0.05f, 10}, {300, 2.f, 400},
      {100, 1.004f, 100},  // rounds to the same percent; the caller still runs view.zoom
      {15, 0.5f, 10},      {100, 1.006f, 101},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::grid::pinch_percent(c.zoom, c.factor), c.percent) << c.zoom << " x " << c.factor;
}

TEST(GridScroll, RevealBringsTheCellIntoView) {
  Book b;
  auto g = b.geo();
  const auto& s = *b.wb.sheet(0);
  // A cell below the view ends 2 above the grid's bottom.
  auto [x, y] = ui::grid::reveal(g, s, at("A60"), 0, 0);
  EXPECT_FLOAT_EQ(x, 0);
  EXPECT_NEAR(b.geo(x, y).cell_rect(s, 59, 0).max.y, g.max.y - 2, 1e-3);
  // Above the view: its top lands at the pane's top.
  std::tie(x, y) = ui::grid::reveal(b.geo(0, 500), s, at("A3"), 0, 500);
  EXPECT_FLOAT_EQ(y, 40);
  // A column wider than the view keeps its left edge in view.
  b.sheet().cols.update(20, 20, [&](model::features::LineInfo& l) { l.size = 5000; });
  g = b.geo();
  std::tie(x, y) = ui::grid::reveal(g, *b.wb.sheet(0), at("U1"), 0, 0);
  EXPECT_NEAR(b.geo(x, 0).x(20), g.origin.x, 1e-3);
  // A frozen cell never scrolls its frozen axis.
  b.sheet().freeze = std::pair<std::uint32_t, std::uint32_t>{3, 0};
  std::tie(x, y) = ui::grid::reveal(b.geo(0, 300), *b.wb.sheet(0), at("B2"), 0, 300);
  EXPECT_FLOAT_EQ(y, 300);
}

TEST(GridPanes, FrozenRowsAndColumnsGiveFourQuadrants) {
  Book b;
  b.sheet().freeze = std::pair<std::uint32_t, std::uint32_t>{2, 3};
  auto g = b.geo(100, 200);
  auto q = ui::grid::quadrants(g);
  ASSERT_EQ(q.size(), 4u);
  float fx = g.origin.x + g.frozen_w, fy = g.origin.y + g.frozen_h;
  EXPECT_EQ(q[0].rect.min, (ui::platform::Vec2{fx, fy}));  // the scrolled pane first
  EXPECT_EQ(q[0].r0, 2u + 10);                            // 200 points of 20 past row 3
  EXPECT_EQ(q[1].r1, 1u);                                  // the top strip
  EXPECT_EQ(q[2].c1, 2u);                                  // the left strip
  EXPECT_EQ(q[3].rect, (Rect{g.origin, {fx, fy}}));        // the corner
  // Without a freeze: only the scrolled pane.
  Book plain;
  EXPECT_EQ(ui::grid::quadrants(plain.geo()).size(), 1u);
}

TEST(GridScrollBar, SpansAtLeastAHundredRows) {
  Book b;
  b.set("A5", Value::number(1));
  auto g = b.geo();
  Rect strip{{800, 0}, {814, 600}};
  auto bar = ui::grid::vertical_scrollbar(g, *b.wb.sheet(0), strip, 0, std::nullopt);
  ASSERT_TRUE(bar);
  float visible = bar->track.height() / g.scale;
  EXPECT_FLOAT_EQ(bar->extent, 100 * 20 - visible);
  EXPECT_FLOAT_EQ(bar->thumb.min.y, bar->track.min.y);
  EXPECT_FLOAT_EQ(bar->thumb.width(), 8);
  // A long sheet: the thumb keeps 24 units.
  b.set("A900000", Value::number(1));
  bar = ui::grid::vertical_scrollbar(b.geo(), *b.wb.sheet(0), strip, 0, std::nullopt);
  EXPECT_FLOAT_EQ(bar->thumb.height(), 24);
  // Dragging to the bottom reaches the extent.
  EXPECT_FLOAT_EQ(ui::grid::scrollbar_offset(*bar, bar->track.max.y), bar->extent);
  EXPECT_FALSE(ui::grid::vertical_scrollbar(g, *b.wb.sheet(0), Rect{{800, 0}, {800, 600}}, 0, std::nullopt));
}

struct FramePaint : ::testing::Test {
  Book b;
  GridState st;
  Selection sel = Selection::at(at("B2"));
  ui::grid::Geo paint(const ui::theme::Tokens& tk) {
    b.painter.clear();
    ui::grid::Frame f{b.wb, 0, *b.wb.sheet(0), sel, 1, b.rect, 0, 0, tk, tk.dark};
    return ui::grid::paint_frame(b.painter, st, f);
  }
  bool has_fill(Color c, Rect r) const {
    for (const auto& s : b.all<RectShape>())
      if (s.fill == c && std::abs(s.rect.min.x - r.min.x) < 1e-3f && std::abs(s.rect.max.x - r.max.x) < 1e-3f &&
          std::abs(s.rect.min.y - r.min.y) < 1e-3f && std::abs(s.rect.max.y - r.max.y) < 1e-3f)
        return true;
    return false;
  }
};

TEST_F(FramePaint, HeaderBandsInBothLooksOverWhiteCells) {
  for (const auto* tk : {&ui::theme::Tokens::light(), &ui::theme::Tokens::dark_set()}) {
    SCOPED_TRACE(tk->dark);
    auto g = paint(*tk);
    EXPECT_TRUE(has_fill(Color::rgb(255, 255, 255), b.rect));
    Color band = tk->dark ? Color::rgb(0x30, 0x30, 0x30) : Color::rgb(0xF8, 0xF8, 0xF8);
    EXPECT_TRUE(has_fill(band, (Rect{{g.origin.x, g.origin.y - 21}, {b.rect.max.x, g.origin.y}})));
    // Column B is in the selection: its header cell is marked.
    Color active = tk->dark ? Color::rgb(0x45, 0x45, 0x45) : Color::rgb(0xE1, 0xE1, 0xE1);
    EXPECT_TRUE(has_fill(active, (Rect{{g.x(1), g.origin.y - 21}, {g.x(2), g.origin.y}})));
  }
  ASSERT_TRUE(st.cells_rect);
  EXPECT_EQ(*st.cells_rect, (Rect{{28, 21}, {800, 600}}));
}

TEST_F(FramePaint, WholeColumnSelectedAndHeadingsOff) {
  sel = Selection{{range("C:C")}, at("C1"), at("C1")};
  auto g = paint(ui::theme::Tokens::light());
  EXPECT_TRUE(has_fill(Color::rgb(0xC8, 0xE6, 0xD3), (Rect{{g.x(2), g.origin.y - 21}, {g.x(3), g.origin.y}})));
  b.sheet().show_headings = false;
  g = paint(ui::theme::Tokens::light());
  for (const auto& s : b.all<RectShape>()) EXPECT_NE(s.fill, Color::rgb(0xF8, 0xF8, 0xF8));
}

TEST_F(FramePaint, FreezeLinesMeetAtTheBoundary) {
  b.sheet().freeze = std::pair<std::uint32_t, std::uint32_t>{2, 3};
  auto g = paint(ui::theme::Tokens::light());
  float fx = g.origin.x + g.frozen_w, fy = g.origin.y + g.frozen_h;
  int found = 0;
  for (const auto& l : b.all<ui::platform::LineShape>()) {
    if (l.stroke.color != Color::rgb(150, 150, 150)) continue;
    if (l.a.y == fy && l.b.y == fy && l.a.x == g.origin.x) ++found;
    if (l.a.x == fx && l.b.x == fx && l.a.y == g.origin.y) ++found;
  }
  EXPECT_EQ(found, 2);
}

TEST_F(FramePaint, RightToLeftMirrorsTheDrawing) {
  b.set("A1", Value::text("first"));
  b.sheet().right_to_left = true;
  paint(ui::theme::Tokens::light());
  auto t = b.texts();
  auto first = std::find_if(t.begin(), t.end(), [](const auto& s) { return s.text == "first"; });
  ASSERT_NE(first, t.end());
  EXPECT_GT(first->pos.x, b.rect.max.x - 28 - 51.2f);  // column A at the right
  EXPECT_EQ(st.cells_rect->min.x, 0);
  EXPECT_EQ(st.cells_rect->max.x, 800 - 28);
}

}  // namespace
