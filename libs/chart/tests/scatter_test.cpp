/*
 * Lays out scatter and bubble charts in a fixed 400 x 300 box and checks the primitives that come
 * out. lay() runs chart::render::scatter on already resolved series, and circles() and lines()
 * then pick out what belongs to one series by its colour. Series that must be told apart therefore
 * need different colours. Text is told apart by its vertical anchor instead.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "chart/render.h"
#include "chart_test_util.h"

namespace scatter_test {
namespace {

using chart::Color;
using chart::Prim;
using chart::SeriesData;
using chart::render::Bx;
using chart::render::Ctx;
using chart_test::all;
using chart_test::kA;
using chart_test::kB;
using chart_test::FakeMeasure;
using model::features::Chart;
using model::features::ChartKind;
using chart_test::Vals;

SeriesData series(Vals y, std::optional<Vals> x = std::nullopt, Color c = kA) {
  SeriesData s;
  s.name = "S";
  s.values = std::move(y);
  s.x_values = std::move(x);
  s.color = c;
  s.kind = ChartKind::Scatter;
  return s;
}

std::vector<Prim> lay(ChartKind kind, std::vector<SeriesData> series, bool labels = false) {
  static FakeMeasure m;
  Chart c;
  c.kind = kind;
  c.data_labels = labels;
  Ctx ctx(m);
  chart::render::scatter(ctx, c, series, Bx{0, 0, 400, 300});
  return std::move(ctx.prims);
}

// Compares red and blue only and ignores alpha, so a translucent fill matches too. Colours used
// together in a test must differ in one of those two channels.
std::vector<Prim::Circle> circles(const std::vector<Prim>& prims, Color c) {
  std::vector<Prim::Circle> out;
  for (const auto& x : all<Prim::Circle>(prims))
    if (x.fill && x.fill->r == c.r && x.fill->b == c.b) out.push_back(x);
  return out;
}

std::vector<Prim::Polyline> lines(const std::vector<Prim>& prims, Color c) {
  std::vector<Prim::Polyline> out;
  for (const auto& x : all<Prim::Polyline>(prims))
    if (x.color == c) out.push_back(x);
  return out;
}

TEST(Scatter, PointsAgainstXValuesOrPositions) {
  auto plain = circles(lay(ChartKind::Scatter, {series({5, 5, 5})}), kA);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_NEAR(plain[1].cx - plain[0].cx, plain[2].cx - plain[1].cx, 1e-3);  // x = 1, 2, 3

  // The second point has a y but no x, so it is dropped whole: three markers remain, and the only
  // line joins x = 3 and x = 4.
  auto gaps = lay(ChartKind::ScatterLines, {series({1, 2, 3, 4}, Vals{1, std::nullopt, 3, 4})});
  EXPECT_EQ(circles(gaps, kA).size(), 3u);
  auto ls = lines(gaps, kA);
  ASSERT_EQ(ls.size(), 1u);  // the first point stands alone after the gap
  EXPECT_EQ(ls[0].points.size(), 2u);
  EXPECT_EQ(ls[0].width, 2);

  EXPECT_TRUE(lay(ChartKind::Scatter, {series({std::nullopt}), series({})}).empty());
}

TEST(Scatter, TrendlineWidensTheXScale) {
  Vals ys;
  for (int i = 1; i <= 10; ++i) ys.push_back(i);
  auto s = series(ys);
  model::features::Trendline t;
  t.kind = {model::features::trendline::Linear{}};
  // The points lie at x = 1 to 10, so running 5 further takes the trendline to 15, and the last
  // tick label must reach at least that. Its own colour kB keeps it apart from the series.
  t.forward = 5;
  s.trendlines.push_back({t, kB});
  auto prims = lay(ChartKind::Scatter, {s});
  std::vector<std::string> xs;
  for (const auto& x : all<Prim::Text>(prims))
    if (x.valign == chart::VAnchor::Top) xs.push_back(x.text);
  ASSERT_FALSE(xs.empty());
  EXPECT_GE(std::stod(xs.back()), 15);
  ASSERT_EQ(lines(prims, kB).size(), 1u);
}

TEST(Scatter, MarkersOfLongSeries) {
  Vals many;
  for (int i = 0; i < 501; ++i) many.push_back(i % 17);
  auto with_lines = lay(ChartKind::ScatterLines, {series(many)});
  // At 501 points a chart with lines gives up its markers, while a plain scatter chart keeps them
  // because it would otherwise show nothing.
  EXPECT_FALSE(lines(with_lines, kA).empty());
  EXPECT_TRUE(circles(with_lines, kA).empty());
  EXPECT_FALSE(circles(lay(ChartKind::Scatter, {series(many)}), kA).empty());
  // A ScatterLines series inside a Scatter chart draws its line.
  auto s = series({1, 2, 3});
  s.kind = ChartKind::ScatterLines;
  EXPECT_EQ(lines(lay(ChartKind::Scatter, {s}), kA).size(), 1u);
}

TEST(Scatter, Bubbles) {
  auto s = series({1, 2, 3, 4, 5});
  // Only positive sizes are drawn, which leaves two of the five points. Area follows size, so size
  // 4 gets sqrt(4) = 2 times the radius of size 1. The larger comes first so that the smaller
  // stays visible on top.
  s.bubble_sizes = Vals{1, 4, 0, -2, std::nullopt};
  auto prims = lay(ChartKind::Bubble, {s});
  auto b = all<Prim::Circle>(prims);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_GT(b[0].r, b[1].r);  // the size-4 bubble first
  EXPECT_NEAR(b[0].r, 2 * b[1].r, 1e-4);
  EXPECT_EQ(b[0].fill->a, 192);
  EXPECT_EQ(b[0].stroke, (chart::Stroke{chart::render::kWhite, 0.75f}));
  // Full size is 0.12 x the shorter side of the plot: read it from the axis lines.
  float plot_w = 0, plot_h = 0;
  for (const auto& l : all<Prim::Polyline>(prims)) {
    if (l.color != chart::render::kAxisColor) continue;
    if (l.points[0].y == l.points[1].y) plot_w = l.points[1].x - l.points[0].x;
  }
  // The height is not measured but worked out from the box and the space around the plot, 300 -
  // 18.9 - 4 = 277.1, so it must follow changes to that layout.
  plot_h = 300 - 18.9f - 4;
  EXPECT_NEAR(b[0].r, 0.12f * std::min(plot_w, plot_h), 1e-3);

  auto unsized = all<Prim::Circle>(lay(ChartKind::Bubble, {series({1, 2})}));
  ASSERT_EQ(unsized.size(), 2u);
  EXPECT_EQ(unsized[0].r, unsized[1].r);
}

TEST(Scatter, LabelsUseTheFirstSeriesFormat) {
  auto a = series({0.5});
  a.number_format = "0%";
  auto b = series({0.25}, std::nullopt, kB);
  b.number_format = "0.000";
  std::vector<std::string> labels;
  for (const auto& t : all<Prim::Text>(lay(ChartKind::Scatter, {a, b}, true)))
    if (t.valign == chart::VAnchor::Bottom) labels.push_back(t.text);
  // The second value is written with the first series' 0%, giving 25%; its own format would give
  // 0.250.
  EXPECT_EQ(labels, (std::vector<std::string>{"50%", "25%"}));
}

}  // namespace

}  // namespace scatter_test
