// Pane geometry: zoom and header sizes, frozen panes, hidden lines, hit tests at the
// edges, range panes and the outline gutter sizes.
#include <gtest/gtest.h>

#include "model/sheet.h"
#include "ui/grid/geo.h"

namespace {

using model::sheet::Sheet;
using ui::grid::Geo;
using ui::platform::Rect;

const Rect kRect{{10, 20}, {810, 620}};

Sheet sheet_with(std::uint16_t zoom = 100) {
  Sheet s = Sheet::create("S");
  s.zoom = zoom;
  return s;
}

TEST(GridGeo, ZoomClampsAndHeadersStopShrinkingBelowThreeQuarters) {
  struct Case {
    std::uint16_t zoom;
    float scale, col_header_h, row_header_w;
  } cases[] = {
      {5, 0.08f, 16, 21},    // below 10 % acts as 10 %; headers as at 75 %
      {10, 0.08f, 16, 21},
      {50, 0.4f, 16, 21},    // 0.75 x 21 = 15.75 -> 16, 0.75 x 28 = 21
      {75, 0.6f, 16, 21},
      {100, 0.8f, 21, 28},
      {200, 1.6f, 42, 56},
      {400, 3.2f, 84, 112},
      {1000, 3.2f, 84, 112},  // above 400 % acts as 400 %
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    Sheet s = sheet_with(c.zoom);
    // A short grid keeps the row numbers at two digits at every zoom.
    Geo g = Geo::create(s, Rect{{0, 0}, {400, 10}}, 0, 0);
    EXPECT_FLOAT_EQ(g.scale, c.scale);
    EXPECT_FLOAT_EQ(g.col_header_h, c.col_header_h);
    EXPECT_FLOAT_EQ(g.row_header_w, c.row_header_w);
  }
}

TEST(GridGeo, RowHeaderWidensWithTheDigitsOfTheLastRowThatCanShow) {
  // Default rows are 20 points; b = height / 0.8 + scroll + 200.
  struct Case {
    float height, scroll_y, width;
  } cases[] = {
      {600, 0, 28},       // b = 950: row 47
      {1400, 0, 28},      // b = 1950: row 97, still two digits
      {1440, 0, 35},      // b = 2000: row 100 -> "101" is three digits
      {600, 1900, 35},    // scrolled: b = 2850
      {600, 19100, 42},   // b = 20050: row 1002
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    Sheet s = sheet_with();
    Geo g = Geo::create(s, Rect{{0, 0}, {800, c.height}}, 0, c.scroll_y);
    EXPECT_FLOAT_EQ(g.row_header_w, c.width);
  }
}

TEST(GridGeo, OriginIsPastHeadersAndGutters) {
  Sheet s = sheet_with();
  Geo g = Geo::create(s, kRect, 0, 0);
  EXPECT_FLOAT_EQ(g.origin.x, 10 + 28);
  EXPECT_FLOAT_EQ(g.origin.y, 20 + 21);
  EXPECT_EQ(g.max, kRect.max);
  EXPECT_FLOAT_EQ(g.x(0), g.origin.x);
  EXPECT_FLOAT_EQ(g.x(3), g.origin.x + 3 * 64 * 0.8f);
  EXPECT_FLOAT_EQ(g.y(5), g.origin.y + 5 * 20 * 0.8f);

  s.show_headings = false;
  g = Geo::create(s, kRect, 0, 0);
  EXPECT_EQ(g.origin, kRect.min);
  EXPECT_EQ(g.row_header_w, 0);
  EXPECT_EQ(g.col_header_h, 0);
}

TEST(GridGeo, OutlineGutters) {
  Sheet s = sheet_with();
  for (std::uint32_t r = 1; r <= 4; ++r) s.rows.update(r, r, [&](model::features::LineInfo& l) { l.outline = 1; });
  s.rows.update(2, 2, [&](model::features::LineInfo& l) { l.outline = 9; });  // counts as 7
  Geo g = Geo::create(s, kRect, 0, 0);
  EXPECT_EQ(g.rows_outline->max_level, 7);
  EXPECT_FLOAT_EQ(g.row_gutter_w, 8 * 15 + 3);
  EXPECT_EQ(g.col_gutter_h, 0);
  EXPECT_FLOAT_EQ(g.origin.x, kRect.min.x + 123 + 28);

  // Headings off: the level buttons of the rows still need a band above the cells.
  s.show_headings = false;
  g = Geo::create(s, kRect, 0, 0);
  EXPECT_FLOAT_EQ(g.col_gutter_h, 15 + 3);
  EXPECT_FLOAT_EQ(g.origin.y, kRect.min.y + 18);

  Sheet c = sheet_with();
  c.show_headings = false;
  c.cols.update(3, 3, [&](model::features::LineInfo& l) { l.outline = 2; });
  g = Geo::create(c, kRect, 0, 0);
  EXPECT_FLOAT_EQ(g.col_gutter_h, 3 * 15 + 3);
  EXPECT_FLOAT_EQ(g.row_gutter_w, 18);
}

TEST(GridGeo, FrozenColumnsDoNotScroll) {
  Sheet s = sheet_with();
  s.freeze = std::pair<std::uint32_t, std::uint32_t>{3, 2};
  Geo a = Geo::create(s, kRect, 0, 0), b = Geo::create(s, kRect, 500, 300);
  EXPECT_FLOAT_EQ(a.frozen_w, 2 * 64 * 0.8f);
  EXPECT_FLOAT_EQ(a.frozen_h, 3 * 20 * 0.8f);
  for (std::uint32_t c : {0u, 1u}) EXPECT_FLOAT_EQ(a.x(c), b.x(c));
  for (std::uint32_t r : {0u, 1u, 2u}) EXPECT_FLOAT_EQ(a.y(r), b.y(r));
  EXPECT_FLOAT_EQ(a.x(2), a.origin.x + a.frozen_w);
  EXPECT_FLOAT_EQ(b.x(2), b.origin.x + b.frozen_w - 500 * 0.8f);
  EXPECT_FLOAT_EQ(b.y(3), b.origin.y + b.frozen_h - 300 * 0.8f);
  // Inside the frozen pane a position finds the frozen column whatever the scroll.
  EXPECT_EQ(b.col_at(b.origin.x + 60), 1u);
  // Just past the boundary comes the first scrolled column: C + 500 points = column J.
  EXPECT_EQ(b.col_at(b.origin.x + b.frozen_w + 1), 2u + 7);
}

TEST(GridGeo, HitTestsAtTheEdges) {
  Sheet s = sheet_with();
  Geo g = Geo::create(s, kRect, 0, 0);
  EXPECT_EQ(g.col_at(kRect.min.x + 3), 0u);    // in the row headers
  EXPECT_EQ(g.row_at(kRect.min.y - 100), 0u);  // above everything
  EXPECT_EQ(g.col_at(g.origin.x + 64 * 0.8f + 0.01f), 1u);
  EXPECT_EQ(g.col_at(g.origin.x + 64 * 0.8f - 0.01f), 0u);
  Geo far = Geo::create(s, kRect, 16384.f * 64, 1048576.f * 20);
  EXPECT_EQ(far.col_at(far.max.x), 16383u);
  EXPECT_EQ(far.row_at(far.max.y), 1048575u);
  EXPECT_EQ(g.cell_at(g.origin.x + 130, g.origin.y + 17), (ui::grid::CellRef{1, 2}));
}

TEST(GridGeo, HiddenColumnHasNoWidthAndIsNeverHit) {
  Sheet s = sheet_with();
  s.cols.update(1, 1, [&](model::features::LineInfo& l) { l.hidden = true; });
  s.cols.update(2, 2, [&](model::features::LineInfo& l) { l.size = 100; });
  Geo g = Geo::create(s, kRect, 0, 0);
  EXPECT_FLOAT_EQ(g.x(1), g.x(2));
  for (float x = g.x(0); x < g.x(3); x += 0.5f) EXPECT_NE(g.col_at(x), 1u) << x;
  auto r = g.cell_rect(s, 0, 2);
  EXPECT_FLOAT_EQ(r.width(), 80);
  EXPECT_FLOAT_EQ(g.cell_rect(s, 0, 1).width(), 0);
  // The last column is returned even when hidden: nothing lies beyond it.
  s.cols.update(16383, 16383, [&](model::features::LineInfo& l) { l.hidden = true; });
  g = Geo::create(s, kRect, 16384.f * 64, 0);
  EXPECT_EQ(g.col_at(g.max.x), 16383u);
}

TEST(GridGeo, RangePanes) {
  Sheet s = sheet_with();
  using ui::grid::RangeRef;
  Geo plain = Geo::create(s, kRect, 0, 0);
  auto one = plain.range_panes(RangeRef{{0, 0}, {3, 3}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], plain.cells());

  s.freeze = std::pair<std::uint32_t, std::uint32_t>{2, 3};
  Geo g = Geo::create(s, kRect, 0, 0);
  float fx = g.origin.x + g.frozen_w, fy = g.origin.y + g.frozen_h;
  EXPECT_EQ(g.range_panes(RangeRef{{0, 0}, {1, 2}}), (std::vector<Rect>{{g.origin, {fx, fy}}}));
  EXPECT_EQ(g.range_panes(RangeRef{{5, 5}, {9, 9}}), (std::vector<Rect>{{{fx, fy}, g.max}}));
  auto four = g.range_panes(RangeRef{{1, 1}, {4, 6}});
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[0], (Rect{g.origin, {fx, fy}}));              // top-left first
  EXPECT_EQ(four[1], (Rect{{fx, g.origin.y}, {g.max.x, fy}}));  // then top-right
  EXPECT_EQ(four[2], (Rect{{g.origin.x, fy}, {fx, g.max.y}}));
  EXPECT_EQ(four[3], (Rect{{fx, fy}, g.max}));
}

}  // namespace
