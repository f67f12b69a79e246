/*
 * Draws small data sets through the stock and treemap renderers and checks the primitives that
 * come out, without comparing whole pictures. Each drawing helper makes a fresh measuring object
 * and context, runs one renderer into it and returns the collected primitives, so tests share no
 * state. Stock results pass through a filter that keeps only the marks, while treemap results are
 * read directly as rectangles and texts. The layout algorithm is also tested alone, with cell
 * areas prepared from plain values.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "chart/render.h"
#include "chart_test_util.h"

namespace stock_treemap_test {
namespace {

using chart::ChartData;
using chart::Color;
using chart::Prim;
using chart::render::Bx;
using chart::render::Cell;
using chart::render::Ctx;
using chart_test::all;
using chart_test::kS;
using chart_test::series;
using chart_test::FakeMeasure;
using chart_test::Vals;

constexpr Color kInk = Color::rgb(0x40, 0x40, 0x40);
ChartData of(std::vector<Vals> vs) {
  ChartData d;
  for (auto& v : vs) d.series.push_back(series(std::move(v)));
  return d;
}

std::vector<Prim> stock(const ChartData& d) {
  FakeMeasure m;
  Ctx ctx(m);
  chart::render::stock(ctx, d, Bx{0, 0, 400, 300});
  return ctx.prims;
}

// The stock marks: every primitive in #404040 or a body.
struct Marks {
  std::vector<Prim::Polyline> lines;
  std::vector<Prim::Rect> bodies;
  std::vector<Prim::Circle> dots;
};
// Candles are recognised by the outline colour, not the fill, so a white body counts as well as a
// dark one. Circles are taken whatever their colour.
Marks marks(const std::vector<Prim>& p) {
  Marks m;
  for (const auto& l : all<Prim::Polyline>(p))
    if (l.color == kInk) m.lines.push_back(l);
  for (const auto& r : all<Prim::Rect>(p))
    if (r.stroke && r.stroke->color == kInk) m.bodies.push_back(r);
  m.dots = all<Prim::Circle>(p);
  return m;
}

TEST(Stock, CandlesByOpenAndClose) {
  struct Case {
    double close;
    Color fill;
  };
  // The four series act as open, high, low and close. With an open of 10, a close of 11 gives a
  // white body and a close of 9.5 a dark one.
  for (auto [close, fill] : {Case{11, chart::render::kWhite}, Case{9.5, kInk}}) {
    const auto m = marks(stock(of({{10.0}, {12.0}, {9.0}, {close}})));
    ASSERT_EQ(m.lines.size(), 1u);
    ASSERT_EQ(m.bodies.size(), 1u);
    EXPECT_EQ(m.bodies[0].fill, fill);
    // The body lies within the high-low line.
    const auto& l = m.lines[0];
    // y grows downwards, so points[0] is the high end and has the smaller y.
    EXPECT_LT(l.points[0].y, m.bodies[0].y);
    EXPECT_GT(l.points[1].y, m.bodies[0].y + m.bodies[0].h);
    EXPECT_FLOAT_EQ(l.points[0].x, m.bodies[0].x + m.bodies[0].w / 2);
  }
  // Open equals close here, which would leave a body of no height. It is drawn 0.75 high instead,
  // and in white like a rise.
  const auto flat = marks(stock(of({{10.0}, {12.0}, {9.0}, {10.0}})));
  ASSERT_EQ(flat.bodies.size(), 1u);
  EXPECT_FLOAT_EQ(flat.bodies[0].h, 0.75f);
  EXPECT_EQ(flat.bodies[0].fill, chart::render::kWhite);
}

TEST(Stock, RolesBySeriesCount) {
  // Three series act as high, low and close. The first point has all of them (12, 9, 11); the
  // second lacks its low and so loses its vertical line but keeps the tick for its close.
  const auto three = marks(stock(of({{12.0, 13.0}, {9.0, std::nullopt}, {11.0, 12.0}})));
  EXPECT_TRUE(three.bodies.empty());
  ASSERT_EQ(three.lines.size(), 3u);  // line + tick, then a tick alone where low is missing
  EXPECT_GT(three.lines[1].points[1].x, three.lines[1].points[0].x);
  EXPECT_FLOAT_EQ(three.lines[1].points[0].y, three.lines[1].points[1].y);

  // A single series gives one dot for each value present, so the gap in the middle leaves two.
  const auto one = marks(stock(of({{1.0, std::nullopt, 3.0}})));
  EXPECT_EQ(one.dots.size(), 2u);
  EXPECT_TRUE(one.lines.empty());

  const auto two = marks(stock(of({{5.0, 6.0}, {1.0, 2.0}})));
  EXPECT_EQ(two.lines.size(), 2u);
  EXPECT_TRUE(two.bodies.empty() && two.dots.empty());

  // With no value at all there is nothing to scale, and not even an axis is drawn.
  EXPECT_TRUE(stock(of({{std::nullopt}})).empty());
}

TEST(Stock, AFifthSeriesWidensTheScale) {
  // The fifth series adds no mark of its own, yet its 1000 must reach the axis labels although the
  // candle ends at 12.
  const auto p = stock(of({{10.0}, {12.0}, {9.0}, {11.0}, {1000.0}}));
  const auto t = chart_test::texts(p);
  EXPECT_NE(std::find(t.begin(), t.end(), "1000"), t.end());
  EXPECT_EQ(marks(p).bodies.size(), 1u);
}

// squarify expects areas rather than values, so each value is scaled to make the sum equal the
// free area. The values must not sum to zero.
std::vector<Cell> layout(std::vector<double> v, Bx free) {
  double total = 0;
  for (double x : v) total += x;
  std::vector<std::pair<std::size_t, double>> items;
  for (std::size_t i = 0; i < v.size(); ++i) items.emplace_back(i, v[i] * (free.w * free.h / total));
  return chart::render::squarify(items, free);
}

TEST(Treemap, Squarify) {
  // The total of 24 covers 240000 square units, so 6 becomes 60000, or 300 by 200. The two sixes
  // fill a column, then 4 and 3 share a row 70000 / 300 = 233.33 high, and 2, 2 and 1 fill the
  // remaining 166.67.
  const auto cells = layout({6, 6, 4, 3, 2, 2, 1}, {0, 0, 600, 400});
  const std::vector<Bx> want = {{0, 0, 300, 200},          {0, 200, 300, 200},          {300, 0, 171.43f, 233.33f},
                                {471.43f, 0, 128.57f, 233.33f}, {300, 233.33f, 120, 166.67f}, {420, 233.33f, 120, 166.67f},
                                {540, 233.33f, 60, 166.67f}};
  ASSERT_EQ(cells.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(cells[i].point, i);
    EXPECT_NEAR(cells[i].box.x, want[i].x, 0.01) << i;
    EXPECT_NEAR(cells[i].box.y, want[i].y, 0.01) << i;
    EXPECT_NEAR(cells[i].box.w, want[i].w, 0.01) << i;
    EXPECT_NEAR(cells[i].box.h, want[i].h, 0.01) << i;
  }
  EXPECT_TRUE(chart::render::squarify({}, {0, 0, 10, 10}).empty());
}

std::vector<Prim> treemap(const ChartData& d, Bx r = {0, 0, 600, 400}, bool labels = true) {
  FakeMeasure m;
  Ctx ctx(m);
  chart::render::treemap(ctx, labels, d, r);
  return ctx.prims;
}

TEST(Treemap, OnlyPositiveValuesLargestFirst) {
  const auto rects = all<Prim::Rect>(treemap(of({{1.0, 0.0, -3.0, std::nullopt, 2.0}})));
  ASSERT_EQ(rects.size(), 2u);
  ChartData d = of({{1.0, 0.0, -3.0, std::nullopt, 2.0}});
  // Colour follows the point's index, not its rank by size: the 2 at index 4 is drawn first but
  // keeps the colour of point 4.
  EXPECT_EQ(rects[0].fill, chart::render::point_color(d, 4));
  EXPECT_EQ(rects[1].fill, kS);
  EXPECT_NEAR(rects[0].w * rects[0].h, 2 * rects[1].w * rects[1].h, 1);
  EXPECT_EQ(rects[0].stroke, (chart::Stroke{chart::render::kWhite, 1.5f}));

  // Equal values keep their point order.
  const auto eq = all<Prim::Rect>(treemap(of({{1.0, 1.0, 1.0}})));
  ASSERT_EQ(eq.size(), 3u);
  EXPECT_EQ(eq[0].fill, kS);

  // There are 5001 positive values, one more than the number of cells drawn.
  Vals many(5000, 1.0);
  many.push_back(1e6);
  EXPECT_EQ(all<Prim::Rect>(treemap(of({many}))).size(), 5000u);
  EXPECT_TRUE(treemap(of({{0.0, -1.0}})).empty());
}

TEST(Treemap, LabelsWhereTheyFit) {
  // One positive value fills the whole area, so each box below is also the size of the cell being
  // labelled.
  ChartData d = of({{1.0}});
  d.categories = {"Apples"};
  struct Case {
    Bx box;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{0, 0, 20, 100}, {}},
      {{0, 0, 100, 20}, {"Apples"}},
      {{0, 0, 100, 40}, {"Apples", "1"}},
      {{0, 0, 30, 40}, {"App…", "1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(chart_test::texts(treemap(d, c.box)), c.texts) << c.box.w << "x" << c.box.h;
  // Turning labels off removes the value line only; the category name stays.
  EXPECT_EQ(chart_test::texts(treemap(d, {0, 0, 100, 40}, false)), (std::vector<std::string>{"Apples"}));
  const auto t = all<Prim::Text>(treemap(d, {10, 20, 100, 40}));
  // Text is inset by 4 from the box corner at (10, 20), and the second line follows 12.6 lower.
  EXPECT_FLOAT_EQ(t[0].x, 14);
  EXPECT_FLOAT_EQ(t[0].y, 24);
  EXPECT_FLOAT_EQ(t[1].y, 36.6f);
  EXPECT_EQ(t[0].color, chart::render::kWhite);
}

}  // namespace

}  // namespace stock_treemap_test
