/*
 * Checks render_sparkline, which turns a list of optional numbers and a cell size into drawing
 * primitives for line, column and win/loss sparklines. The expected coordinates are worked out by
 * hand from a margin of 2 on each side, with y growing downwards, so a change to the margin or
 * scaling shifts most of them. The tests also cover boxes and values that cannot be drawn, gaps,
 * and the thinning of long sources.
 */
#include "chart/sparkline.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace sparkline_test {
namespace {

using chart::Color;
using chart::Prim;
using model::features::SparklineKind;
using Vals = std::vector<std::optional<double>>;

constexpr Color kBlue = Color::rgb(43, 124, 211);
constexpr float kEps = 1e-4f;

// Picks the primitives of one type and keeps their drawing order, which the tests rely on when
// they index the result.
template <class T>
std::vector<T> all(const std::vector<Prim>& prims) {
  std::vector<T> out;
  for (const auto& p : prims)
    if (auto* x = std::get_if<T>(&p.v)) out.push_back(*x);
  return out;
}

TEST(Sparkline, NothingToDraw) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Vals values;
    float w, h;
  } cases[] = {
      {"narrow cell", {1, 2, 3}, 0.5f, 20},
      {"flat cell", {1, 2, 3}, 40, 0.9f},
      {"huge box", {1, 2, 3}, 2e6f, 20},
      {"NaN width", {1, 2, 3}, std::numeric_limits<float>::quiet_NaN(), 20},
      {"no values", {}, 40, 20},
      {"no numbers", {std::nullopt, std::nullopt}, 40, 20},
      {"only non-finite", {nan, std::numeric_limits<double>::infinity()}, 40, 20},
  };
  // Each case must give nothing for all three kinds, even with markers on. NaN and infinity count
  // as missing, so a list of them equals one without numbers.
  for (const auto& c : cases)
    for (auto kind : {SparklineKind::Line, SparklineKind::Column, SparklineKind::WinLoss})
      EXPECT_TRUE(chart::sparkline::render_sparkline(kind, c.values, kBlue, true, c.w, c.h).empty()) << c.what;
}

TEST(Sparkline, SingleValueIsOneCentredMarker) {
  // 50 x 20: margin 2, inner 46 x 16, marker radius 1.6.
  Vals one{42};
  for (bool markers : {false, true}) {
    auto prims = chart::sparkline::render_sparkline(SparklineKind::Line, one, kBlue, markers, 50, 20);
    ASSERT_EQ(prims.size(), 1u);
    auto c = std::get<Prim::Circle>(prims[0].v);
    // The centre of the inner area: 2 + 46 / 2 = 25 and 2 + 16 / 2 = 10. The marker appears even
    // when markers are off, since one value makes no line.
    EXPECT_FLOAT_EQ(c.cx, 25);
    EXPECT_FLOAT_EQ(c.cy, 10);
    EXPECT_FLOAT_EQ(c.r, 1.6f);
    EXPECT_EQ(c.fill, kBlue);
    EXPECT_FALSE(c.stroke);
  }
}

TEST(Sparkline, LineRunsBreakAtGapsAndMarkersFollowLines) {
  // 40 x 20: margin 2, inner 36 x 16; x = 2 + 12 i; 5 at the bottom, 9 at the top.
  Vals v{5, std::nullopt, 7, 9};
  auto off = chart::sparkline::render_sparkline(SparklineKind::Line, v, kBlue, false, 40, 20);
  ASSERT_EQ(off.size(), 1u);
  auto pl = std::get<Prim::Polyline>(off[0].v);
  // 7 lies halfway between 5 and 9, so y = 18 - 16 * 2 / 4 = 10. The 5 before the gap has no
  // neighbour to join and leaves no trace while markers are off.
  EXPECT_EQ(pl.points, (std::vector<chart::Point>{{26, 10}, {38, 2}}));
  EXPECT_FLOAT_EQ(pl.width, 1.25f);
  EXPECT_FALSE(pl.dashed);
  EXPECT_EQ(pl.color, kBlue);

  auto on = chart::sparkline::render_sparkline(SparklineKind::Line, v, kBlue, true, 40, 20);
  // One line and three markers, the line first so that the markers lie on top. The lone 5 now
  // shows up as well.
  ASSERT_EQ(on.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<Prim::Polyline>(on[0].v));
  auto marks = all<Prim::Circle>(on);
  ASSERT_EQ(marks.size(), 3u);
  float xs[] = {2, 26, 38}, ys[] = {18, 10, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(marks[i].cx, xs[i]);
    EXPECT_FLOAT_EQ(marks[i].cy, ys[i]);
    EXPECT_FLOAT_EQ(marks[i].r, 1.6f);
  }
}

TEST(Sparkline, NonFiniteValuesBreakRuns) {
  Vals v{1, 2, std::numeric_limits<double>::quiet_NaN(), 3, 4};
  auto prims = chart::sparkline::render_sparkline(SparklineKind::Line, v, kBlue, false, 40, 20);
  auto lines = all<Prim::Polyline>(prims);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].points.size(), 2u);
  EXPECT_EQ(lines[1].points.size(), 2u);
}

TEST(Sparkline, ColumnBarsFromTheZeroLine) {
  // 30 x 20: inner 26 x 16 from (2, 2); range -2..3, so the zero line is at 18 - 16 * 2/5 = 11.6.
  auto prims = chart::sparkline::render_sparkline(SparklineKind::Column, Vals{3, -2, 0}, kBlue, true, 30, 20);
  auto bars = all<Prim::Rect>(prims);
  ASSERT_EQ(bars.size(), 3u);
  ASSERT_EQ(prims.size(), 3u) << "no markers on bars";
  float slot = 26.f / 3, bar = slot * 0.8f;
  // The 3 rises from 11.6 to the top at 2, so 9.6 high; the -2 falls to 18, so 6.4 high. The 0
  // would have no height and gets 0.5 in the ordinary colour to stay visible.
  struct Want {
    float y, h;
    Color fill;
  } want[] = {{2, 9.6f, kBlue}, {11.6f, 6.4f, chart::sparkline::kNegativeBar}, {11.6f, 0.5f, kBlue}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(bars[i].x, 2 + slot * i + (slot - bar) / 2, kEps) << i;
    EXPECT_NEAR(bars[i].w, bar, kEps) << i;
    EXPECT_NEAR(bars[i].y, want[i].y, kEps) << i;
    EXPECT_NEAR(bars[i].h, want[i].h, kEps) << i;
    EXPECT_EQ(bars[i].fill, want[i].fill) << i;
    EXPECT_EQ(bars[i].radius, 0);
    EXPECT_FALSE(bars[i].stroke);
  }
}

TEST(Sparkline, WinLossBarsHaveEqualHeights) {
  auto prims = chart::sparkline::render_sparkline(SparklineKind::WinLoss, Vals{12, -0.5, 0, 3}, kBlue, false, 40, 20);
  auto bars = all<Prim::Rect>(prims);
  ASSERT_EQ(bars.size(), 3u) << "zero draws nothing";
  // Zero line at half height (10); a win reaches the top (2), a loss the bottom (18).
  EXPECT_FLOAT_EQ(bars[0].y, 2);
  EXPECT_FLOAT_EQ(bars[0].h, 8);
  EXPECT_FLOAT_EQ(bars[1].y, 10);
  EXPECT_FLOAT_EQ(bars[1].h, 8);
  EXPECT_EQ(bars[1].fill, chart::sparkline::kNegativeBar);
  EXPECT_FLOAT_EQ(bars[2].y, 2);
  // A slot is 36 / 4 = 9 wide. The 3 sits two slots after the loss, so its bar starts 18 further
  // on; without the slot of the zero it would be 9.
  EXPECT_GT(bars[2].x, bars[1].x + 9) << "the zero keeps its slot";
}

TEST(Sparkline, EqualValues) {
  auto line = chart::sparkline::render_sparkline(SparklineKind::Line, Vals{4, 4, 4}, kBlue, false, 40, 20);
  // With no spread to scale by, the line runs through the middle. Columns below still measure from
  // zero, so the range is 0 to 4 and both bars fill the height.
  for (auto p : std::get<Prim::Polyline>(line.at(0).v).points) EXPECT_FLOAT_EQ(p.y, 10);
  auto cols = all<Prim::Rect>(chart::sparkline::render_sparkline(SparklineKind::Column, Vals{4, 4}, kBlue, false, 40, 20));
  ASSERT_EQ(cols.size(), 2u);
  for (const auto& r : cols) {
    EXPECT_FLOAT_EQ(r.y, 2);
    EXPECT_FLOAT_EQ(r.h, 16);
  }
}

TEST(Sparkline, LongSourcesStayBounded) {
  Vals many(1200);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i % 7);
  auto marks = all<Prim::Circle>(chart::sparkline::render_sparkline(SparklineKind::Line, many, kBlue, true, 300, 20));
  // Points 0, 2, ..., 1198 make 600 markers. The second belongs to point 2, and its x still comes
  // from the full 1199 steps: 2 + 296 * 2 / 1199.
  ASSERT_EQ(marks.size(), 600u) << "a marker at every second point";
  EXPECT_FLOAT_EQ(marks[1].cx, 2 + 296.f * 2 / 1199);

  Vals run(5000, 1.0);
  auto thin = all<Prim::Polyline>(chart::sparkline::render_sparkline(SparklineKind::Line, run, kBlue, false, 300, 20));
  ASSERT_EQ(thin.size(), 1u);
  EXPECT_EQ(thin[0].points.size(), 1667u) << "every third point of 5000";

  // Only the first 100,000 values count: a huge last value does not flatten the rest.
  Vals over(100'001, 1.0);
  // The 0 makes the range 0 to 1. The 1e9 is value 100,001, just past the limit; if it counted,
  // the ones would shrink to almost nothing.
  over[0] = 0;
  over.back() = 1e9;
  auto cols = all<Prim::Rect>(chart::sparkline::render_sparkline(SparklineKind::Column, over, kBlue, false, 200, 20));
  ASSERT_FALSE(cols.empty());
  EXPECT_FLOAT_EQ(cols.back().y, 2) << "1 is the top of the range";
}

TEST(Sparkline, ExtremeValuesStayFinite) {
  // The spread of 2e308 is beyond the largest double, so a plain max - min would be infinite and
  // spoil the scaling.
  auto prims = chart::sparkline::render_sparkline(SparklineKind::Line, Vals{-1e308, 1e308}, kBlue, false, 40, 20);
  auto pts = std::get<Prim::Polyline>(prims.at(0).v).points;
  EXPECT_FLOAT_EQ(pts[0].y, 18);
  EXPECT_FLOAT_EQ(pts[1].y, 2);
}

}  // namespace

}  // namespace sparkline_test
