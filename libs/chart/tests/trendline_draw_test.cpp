/*
 * Draws trendlines over given points and checks the resulting lines and label texts. Data passes
 * through two mappings, first to a unit square and then to a 100 by 100 plot, so expected
 * coordinates can be worked out by hand. Drawing fills a list of label strings, which a second
 * call places in a box as text. The cases cover style limits, samples outside a kind's domain,
 * curves that leave the plot, and labels that run out of room.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "chart/render.h"
#include "chart_test_util.h"

namespace trendline_draw_test {
namespace {

using chart::Point;
using chart::Prim;
using chart::TrendlineData;
using chart::render::Ctx;
using chart::render::DataPoint;
using chart_test::all;
using chart_test::FakeMeasure;
namespace tk = model::features::trendline;

constexpr chart::Color kGreen = chart::Color::rgb(0, 160, 0);

TrendlineData trend(model::features::TrendlineKind kind) {
  TrendlineData t;
  t.trendline.kind = kind;
  t.color = kGreen;
  return t;
}

// Unit square = x / 10 across, (y + yoff) / 10 up; plot = 100 x 100 at the origin.
struct Maps {
  // Added to y before scaling, so that curves with negative values can still lie inside the plot.
  double yoff = 0;
  chart::render::ToUnit to_unit() const {
    // The offset is copied into the function because the tests call this on a temporary Maps,
    // which is gone before the function could refer back to it.
    return [o = yoff](double x, double y) { return DataPoint{x / 10, (y + o) / 10}; };
  }
  static chart::render::ToPlot to_plot() {
    // Plot y grows downwards, so v = 1 lands on the top border at y = 0.
    return [](double u, double v) { return Point{float(100 * u), float(100 - 100 * v)}; };
  }
};

TEST(TrendlineDraw, SamplesStyleAndLabels) {
  FakeMeasure m;
  Ctx ctx(m);
  std::vector<DataPoint> pts{{1, 3}, {2, 5}, {3, 7}};
  auto t = trend({tk::Linear{}});
  t.trendline.display_equation = true;
  t.trendline.display_r_squared = true;
  // Wider than allowed: the line is drawn at 12.
  t.trendline.width = 40;
  std::vector<std::string> labels;
  chart::render::draw_trendlines(ctx, std::vector{t}, pts, Maps{}.to_unit(), Maps::to_plot(), labels);
  EXPECT_EQ(labels, (std::vector<std::string>{"y = 2x + 1", "R² = 1"}));
  auto lines = all<Prim::Polyline>(ctx.prims);
  ASSERT_EQ(lines.size(), 1u);
  // The range from 1 to 3 is cut into 200 steps, which makes 201 points. The first has x = 1 and
  // lands at 10; the last has y = 7 and lands at 100 - 70 = 30.
  EXPECT_EQ(lines[0].points.size(), 201u);
  EXPECT_TRUE(lines[0].dashed);  // no dash style: dashed
  EXPECT_EQ(lines[0].width, 12);
  EXPECT_EQ(lines[0].color, kGreen);
  EXPECT_NEAR(lines[0].points.front().x, 10, 1e-4);
  EXPECT_NEAR(lines[0].points.back().y, 30, 1e-4);

  // Solid dash, NaN width, a moving average and a trendline without a fit.
  Ctx more(m);
  auto solid = trend({tk::Linear{}});
  solid.trendline.dash = model::features::LineDash::Solid;
  solid.trendline.width = NAN;
  auto avg = trend({tk::MovingAverage{2}});
  avg.trendline.display_equation = true;
  // Order 6 cannot be fitted to three points, so this one gives neither a line nor a label.
  auto none = trend({tk::Polynomial{6}});
  none.trendline.display_equation = true;
  // Emptied so that the check below sees only what the second drawing adds.
  labels.clear();
  chart::render::draw_trendlines(more, std::vector{solid, avg, none}, pts, Maps{}.to_unit(), Maps::to_plot(), labels);
  EXPECT_TRUE(labels.empty());
  lines = all<Prim::Polyline>(more.prims);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].dashed);
  // A width that is not a number falls back to 1.5.
  EXPECT_EQ(lines[0].width, 1.5f);
  // A moving average is drawn through its own points rather than 201 samples: (2, 4) and (3, 6)
  // land at (20, 60) and (30, 40). It has no equation, so asking for one adds no label.
  EXPECT_EQ(lines[1].points, (std::vector<Point>{{20, 60}, {30, 40}}));
}

TEST(TrendlineDraw, LogarithmicBackwardStartsAtFirstPositiveSample) {
  FakeMeasure m;
  Ctx ctx(m);
  std::vector<DataPoint> pts;
  for (double x : {1.0, 2.0, 3.0, 4.0, 5.0}) pts.emplace_back(x, std::log(x));
  auto t = trend({tk::Logarithmic{}});
  // Extends the line from x = 1 back to -2, where the logarithm is undefined, so the leading
  // samples must be skipped.
  t.trendline.backward = 3;
  std::vector<std::string> labels;
  // The offset of 5 lifts ln 0.03, about -3.51, to 1.49 and so inside the plot. Without it the
  // start would be cut at the lower border.
  chart::render::draw_trendlines(ctx, std::vector{t}, pts, Maps{5}.to_unit(), Maps::to_plot(), labels);
  auto lines = all<Prim::Polyline>(ctx.prims);
  ASSERT_EQ(lines.size(), 1u);
  // Samples -2 + 7 i / 200; the first with x > 0 is i = 58, x = 0.03.
  EXPECT_NEAR(lines[0].points.front().x, 0.3, 1e-4);
  EXPECT_NEAR(lines[0].points.front().y, 100 - 10 * (std::log(0.03) + 5), 1e-3);
  EXPECT_EQ(lines[0].points.size(), 201u - 58);
}

TEST(TrendlineDraw, LeavesAndComesBackAsTwoLinesCutAtTheBorder) {
  FakeMeasure m;
  Ctx ctx(m);
  std::vector<DataPoint> pts;
  // The parabola peaks at 13 when x = 5, above the plot's limit of 10. It crosses that limit where
  // 0.06 (x - 5)² = 0.3, that is at 5 ± √5.
  for (int x = 1; x <= 9; ++x) pts.emplace_back(x, 10 * (1.3 - 0.06 * (x - 5) * (x - 5)));
  std::vector<std::string> labels;
  chart::render::draw_trendlines(ctx, std::vector{trend({tk::Polynomial{2}})}, pts, Maps{}.to_unit(), Maps::to_plot(),
                                 labels);
  auto lines = all<Prim::Polyline>(ctx.prims);
  ASSERT_EQ(lines.size(), 2u);
  const double cut = std::sqrt(5.0);
  // Each piece ends on the border itself, not at the last sample inside it.
  EXPECT_NEAR(lines[0].points.back().y, 0, 1e-3);
  EXPECT_NEAR(lines[0].points.back().x, 10 * (5 - cut), 1e-3);
  EXPECT_NEAR(lines[1].points.front().y, 0, 1e-3);
  EXPECT_NEAR(lines[1].points.front().x, 10 * (5 + cut), 1e-3);
  // Nothing is drawn for a series without points.
  Ctx empty(m);
  chart::render::draw_trendlines(empty, std::vector{trend({tk::Linear{}})}, {}, Maps{}.to_unit(), Maps::to_plot(), labels);
  EXPECT_TRUE(empty.prims.empty());
}

TEST(TrendlineDraw, LabelsThatFit) {
  FakeMeasure m;
  Ctx ctx(m);
  std::vector<DataPoint> pts{{1, 1}, {2, 3}, {3, 2}, {4, 5}};
  std::vector<TrendlineData> four;
  // Every x and y above is positive, so all four kinds find a fit and each adds an equation and an
  // R² text.
  for (auto kind : {model::features::TrendlineKind{tk::Linear{}}, {tk::Exponential{}}, {tk::Logarithmic{}}, {tk::Power{}}}) {
    four.push_back(trend(kind));
    four.back().trendline.display_equation = four.back().trendline.display_r_squared = true;
  }
  std::vector<std::string> labels;
  chart::render::draw_trendlines(ctx, four, pts, Maps{}.to_unit(), Maps::to_plot(), labels);
  ASSERT_EQ(labels.size(), 8u);
  Ctx out(m);
  chart::render::draw_trend_labels(out, {10, 20, 200, 50}, labels);
  auto texts = all<Prim::Text>(out.prims);
  ASSERT_EQ(texts.size(), 3u);  // tops 24, 35.7, 47.4; the fourth would end past 70
  EXPECT_EQ(texts[0].text, labels[0]);
  EXPECT_FLOAT_EQ(texts[2].y, 20 + 4 + 11.7f * 2);
  EXPECT_FLOAT_EQ(texts[0].x, 10 + 200 - 4);
  EXPECT_EQ(texts[0].halign, chart::HAnchor::Right);
  EXPECT_EQ(texts[0].size, 9);
}

}  // namespace

}  // namespace trendline_draw_test
