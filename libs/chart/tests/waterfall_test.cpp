/*
 * Checks waterfall charts in two stages: turning values into boxes with a start, an end and a
 * kind, and drawing those boxes with connectors and value labels. The first stage is compared
 * directly against tables of boxes. The second goes through a helper that draws into a fresh
 * context and returns its primitives, which are then told apart by type, dash and text anchor. A
 * last test runs the complete chart renderer to include the legend.
 */
#include <string>

#include <gtest/gtest.h>

#include "chart/render.h"
#include "chart_test_util.h"

namespace waterfall_test {
namespace {

using chart::ChartData;
using chart::Color;
using chart::Prim;
using chart::render::Bx;
using chart::render::Ctx;
using chart::render::WaterfallBox;
using chart_test::all;
using chart_test::data_of;
using chart_test::kS;
using chart_test::FakeMeasure;
using chart_test::Vals;
using K = WaterfallBox::Kind;

TEST(Waterfall, Boxes) {
  // A box runs from the running sum before a value to the sum after it, so a decrease has its
  // start above its end, as in 10 to 7.
  struct Case {
    Vals values;
    std::vector<std::string> cats;
    std::vector<WaterfallBox> boxes;
    std::string last;
  };
  // A total is appended unless the last category already names one, in any letter case. Such a
  // last value is used as the total when it is not zero; a zero takes the running sum, here 7. A
  // missing value becomes an increase of no height, and the running sum stops at 1e300.
  const Case cases[] = {
      {{10.0, -3.0, 5.0}, {"A", "B", "C"}, {{0, 10, K::Increase}, {10, 7, K::Decrease}, {7, 12, K::Increase}, {0, 12, K::Total}}, "Total"},
      {{10.0, -3.0, 0.0}, {"A", "B", "Net total"}, {{0, 10, K::Increase}, {10, 7, K::Decrease}, {0, 7, K::Total}}, "Net total"},
      {{10.0, -3.0, 9.0}, {"A", "B", "Net total"}, {{0, 10, K::Increase}, {10, 7, K::Decrease}, {0, 9, K::Total}}, "Net total"},
      {{1.0, 2.0}, {"A", "TOTALS"}, {{0, 1, K::Increase}, {0, 2, K::Total}}, "TOTALS"},
      {{1.0, std::nullopt, 2.0}, {}, {{0, 1, K::Increase}, {1, 1, K::Increase}, {1, 3, K::Increase}, {0, 3, K::Total}}, "Total"},
      {{1e300, 1e300}, {}, {{0, 1e300, K::Increase}, {1e300, 1e300, K::Increase}, {0, 1e300, K::Total}}, "Total"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> labels;
    EXPECT_EQ(chart::render::waterfall_boxes(data_of(c.values, c.cats), labels), c.boxes) << c.last;
    // Must stop the test on failure, since back() on an empty vector is undefined.
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back(), c.last);
  }
  std::vector<std::string> labels;
  // No values means no boxes, so not even a total is appended.
  EXPECT_TRUE(chart::render::waterfall_boxes(data_of({}), labels).empty());
  EXPECT_TRUE(chart::render::waterfall_boxes(ChartData{}, labels).empty());
}

std::vector<Prim> lay(const ChartData& d, bool labels = true) {
  FakeMeasure m;
  Ctx ctx(m);
  chart::render::waterfall(ctx, labels, true, d, Bx{0, 0, 400, 300});
  return ctx.prims;
}

TEST(Waterfall, DrawsColouredBoxesConnectorsAndLabels) {
  const auto p = lay(data_of({10.0, -3.0, 5.0}));
  auto rects = all<Prim::Rect>(p);
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[0].fill, Color::rgb(0x3E, 0x9B, 0x5F));
  EXPECT_EQ(rects[1].fill, Color::rgb(0xD6, 0x4F, 0x45));
  EXPECT_EQ(rects[3].fill, kS);
  // The total box stands on zero: 12 against the first box's 10.
  EXPECT_FLOAT_EQ(rects[3].y + rects[3].h, rects[0].y + rects[0].h);
  // Heights are proportional to values, 12 / 10 = 1.2.
  EXPECT_NEAR(rects[3].h / rects[0].h, 1.2f, 1e-4);
  // The decrease hangs from the top of the first box.
  EXPECT_FLOAT_EQ(rects[1].y, rects[0].y);
  // Connectors are the dashed lines; solid ones are left out. Four boxes have three gaps between
  // them.
  std::vector<Prim::Polyline> dashed;
  for (const auto& l : all<Prim::Polyline>(p))
    if (l.dashed) dashed.push_back(l);
  ASSERT_EQ(dashed.size(), 3u);
  // A connector runs from the right edge of one box to the left edge of the next, at the running
  // sum they share: 10, the top of the first box.
  EXPECT_FLOAT_EQ(dashed[0].points[0].x, rects[0].x + rects[0].w);
  EXPECT_FLOAT_EQ(dashed[0].points[1].x, rects[1].x);
  EXPECT_FLOAT_EQ(dashed[0].points[0].y, rects[0].y);
  EXPECT_EQ(dashed[0].color, chart::render::kAxisColor);
  // Value labels stand on their boxes and so are anchored at the bottom, which separates them from
  // the other texts. They show the change, such as -3, and the sum only for the total.
  std::vector<std::string> above;
  for (const auto& t : all<Prim::Text>(p))
    if (t.valign == chart::VAnchor::Bottom) above.push_back(t.text);
  EXPECT_EQ(above, (std::vector<std::string>{"10", "-3", "5", "12"}));
}

TEST(Waterfall, ConnectorsAndLabelsStopAtTheirLimits) {
  // The limits count boxes, and the appended total makes one more box than there are values.
  // Connectors are drawn for up to 500 boxes and labels for up to 200; one box more and they all
  // disappear rather than being cut short.
  auto count = [](std::size_t values) {
    const auto p = lay(data_of(Vals(values, 1.0)));
    std::size_t dashed = 0, above = 0;
    for (const auto& l : all<Prim::Polyline>(p)) dashed += l.dashed;
    for (const auto& t : all<Prim::Text>(p)) above += t.valign == chart::VAnchor::Bottom;
    return std::pair{dashed, above};
  };
  EXPECT_EQ(count(499), (std::pair<std::size_t, std::size_t>{499, 0}));  // 500 boxes
  EXPECT_EQ(count(500).first, 0u);                                      // 501 boxes
  EXPECT_EQ(count(199).second, 200u);
  EXPECT_EQ(count(200).second, 0u);
}

TEST(Waterfall, LegendThroughRender) {
  model::features::Chart c;
  c.kind = model::features::ChartKind::Waterfall;
  c.legend = model::features::LegendPos::Bottom;
  FakeMeasure m;
  const auto t = chart_test::texts(chart::render::render(c, data_of({1.0, 2.0}), m, 400, 300));
  EXPECT_NE(std::find(t.begin(), t.end(), "Increase"), t.end());
  // Three rectangles are the boxes for 1, 2 and the total. The other four appear only in the
  // complete render, so a change to the legend's keys changes this sum.
  EXPECT_EQ(all<Prim::Rect>(chart::render::render(c, data_of({1.0, 2.0}), m, 400, 300)).size(), 1u + 3u + 3u);
}

}  // namespace

}  // namespace waterfall_test
