/*
 * Checks the steps that turn a series into lines: cat_label names a slot, decimate thins long
 * point lists, and draw_runs turns points with gaps into polylines. The functions are called
 * directly with made-up pixel points, and the results are compared by exact point or by count.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "chart/render.h"
#include "chart_test_util.h"

namespace lines_test {
namespace {

using chart::Point;
using chart::Prim;
using chart::render::Ctx;
using chart::render::decimate;
using chart_test::all;
using chart_test::FakeMeasure;
using Pts = std::vector<std::optional<Point>>;

constexpr chart::Color kBlue = chart::Color::rgb(0, 0, 255);

TEST(CatLabel, NumbersPastTheCategories) {
  const std::vector<std::string> cats{"a", "b", "c"};
  // The index counts from 0 but the fallback number from 1, so index 3 past three names reads "4".
  EXPECT_EQ(chart::render::cat_label(cats, 2), "c");
  EXPECT_EQ(chart::render::cat_label(cats, 3), "4");
  EXPECT_EQ(chart::render::cat_label({}, 0), "1");
}

TEST(Decimate, PixelColumns) {
  std::vector<Point> exact(2000, Point{1, 1});
  // A list of exactly the limit comes back unchanged.
  EXPECT_EQ(decimate(exact, 2000), exact);
  // 3,000 points over 500 columns: six per column, wavy, with one spike each.
  std::vector<Point> pts;
  for (int i = 0; i < 3000; ++i) {
    // Each column gets its peak at offset 2 and its low at offset 4. Adding i makes every spike
    // unique, so a search finds that very point and not one from another column.
    const float y = (i % 6 == 2) ? 1000.f + float(i) : (i % 6 == 4 ? -float(i) : float(i % 3));
    pts.push_back({float(i / 6) + 0.1f * float(i % 6), y});
  }
  auto out = decimate(pts, 2000);
  // The limit leaves room for four points in each of the 500 columns.
  EXPECT_LE(out.size(), 2000u);
  EXPECT_EQ(out.front(), pts.front());
  EXPECT_EQ(out.back(), pts.back());
  for (int col = 0; col < 500; ++col) {
    const Point hi = pts[std::size_t(col * 6 + 2)], lo = pts[std::size_t(col * 6 + 4)];
    EXPECT_NE(std::find(out.begin(), out.end(), hi), out.end()) << col;
    EXPECT_NE(std::find(out.begin(), out.end(), lo), out.end()) << col;
  }
  // A column of one point gives that point; x that never repeats steps down past 4 x limit.
  std::vector<Point> spread;
  for (int i = 0; i < 100000; ++i) spread.push_back({float(i), float(i % 7)});
  auto thin = decimate(spread, 2000);
  // Step 25 gives 4,000 points, and the last input point must be kept on top of them.
  EXPECT_LE(thin.size(), 4002u);
  EXPECT_EQ(thin.back(), spread.back());
  EXPECT_EQ(thin[1], spread[25]);  // step 100000 / 4000
}

TEST(DrawRuns, RunsAndGaps) {
  FakeMeasure m;
  // Passing a box turns smoothing on, and the curve is also kept inside that box.
  auto lines = [&](Pts pts, std::optional<chart::render::Bx> smooth = std::nullopt) {
    Ctx ctx(m);
    chart::render::draw_runs(ctx, pts, kBlue, smooth, 2.25f);
    return all<Prim::Polyline>(ctx.prims);
  };
  EXPECT_TRUE(lines({Point{1, 1}, std::nullopt, Point{3, 3}}).empty());
  auto two = lines({Point{1, 1}, Point{2, 2}, std::nullopt, Point{3, 3}, Point{4, 4}, Point{5, 5}});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (Prim::Polyline{{{1, 1}, {2, 2}}, kBlue, 2.25f, false}));
  EXPECT_EQ(two[1].points.size(), 3u);

  const chart::render::Bx box{0, 0, 100, 100};
  auto smooth = lines({Point{10, 50}, Point{20, 10}, Point{30, 50}}, box);
  ASSERT_EQ(smooth.size(), 1u);
  // Two spans of 100 segments plus the starting point. Index 100 is where the spans meet, so it
  // must be the middle input point.
  EXPECT_EQ(smooth[0].points.size(), 201u);
  EXPECT_EQ(smooth[0].points.front(), (Point{10, 50}));
  EXPECT_EQ(smooth[0].points.back(), (Point{30, 50}));
  EXPECT_EQ(smooth[0].points[100], (Point{20, 10}));
  EXPECT_EQ(lines({Point{10, 50}, Point{20, 10}}, box)[0].points.size(), 2u);  // two points: straight

  // A curve overshooting the bottom edge is flattened onto it.
  auto over = lines({Point{10, 10}, Point{20, 99}, Point{30, 99}, Point{40, 10}}, box);
  // The lowest place on screen has the largest y, hence the maximum.
  float lowest = 0;
  for (auto p : over[0].points) lowest = std::max(lowest, p.y);
  EXPECT_FLOAT_EQ(lowest, 100);
  // 1,000 points: 4 segments per span.
  Pts many;
  for (int i = 0; i < 1000; ++i) many.push_back(Point{float(i) * 0.1f, float(i % 2)});
  // Long runs use fewer segments per span to bound the output: 999 * 4 + 1 = 3,997 points.
  EXPECT_EQ(lines(many, chart::render::Bx{0, 0, 1000, 1000})[0].points.size(), 999u * 4 + 1);
}

}  // namespace

}  // namespace lines_test
