/*
 * Checks the wedges and labels that chart::render::circular emits for pies, doughnuts and
 * sunbursts. The tests pass one-series data through lay() with a Circ setting and compare angles,
 * radii and texts. Angles start at the top and run clockwise, so a point at angle a lies at cx + r
 * sin a, cy - r cos a. In the default 200 x 200 box the centre is 100, 100 and the outer radius
 * 92, which the expected coordinates build on.
 */
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "chart/render.h"
#include "chart_test_util.h"

namespace pie_test {
namespace {

using chart::ChartData;
using chart::Color;
using chart::Prim;
using chart::render::Bx;
using chart::render::Ctx;
using chart_test::all;
using chart_test::data_of;
using chart_test::kS;
using chart_test::FakeMeasure;
using chart_test::texts;
using chart_test::Vals;

constexpr float kPi = std::numbers::pi_v<float>;

// hole is the inner radius as a share of the outer one; values and cats choose which text labels a
// slice.
struct Circ {
  float hole;
  bool values, cats;
};
constexpr Circ kPie{0, true, false}, kDoughnut{0.5f, true, false}, kSunburst{0.2f, false, true};

std::vector<Prim> lay(const ChartData& d, Circ k, Bx r = {0, 0, 200, 200}) {
  FakeMeasure m;
  Ctx ctx(m);
  chart::render::circular(ctx, d, r, k.hole, k.values, k.cats);
  return ctx.prims;
}

TEST(Pie, SlicesSkipAbsentPointsButTheLegendListsThem) {
  const auto d = data_of({3.0, std::nullopt, 1.0});
  const auto w = all<Prim::Wedge>(lay(d, {0, false, false}));
  ASSERT_EQ(w.size(), 2u);
  EXPECT_FLOAT_EQ(w[0].start, 0);
  // Only present values count towards the total, so 3 of 4 sweeps 0.75 of the circle.
  EXPECT_NEAR(w[0].end, 1.5f * kPi, 1e-5);
  EXPECT_NEAR(w[1].start, 1.5f * kPi, 1e-5);
  EXPECT_NEAR(w[1].end, 2 * kPi, 1e-5);
  // The colour goes by the index in the data, 2, and not by the wedge's index, 1; skipping a point
  // must not shift the colours of those after it.
  EXPECT_EQ(w[1].fill, chart::render::point_color(d, 2));
  EXPECT_EQ(w[0].stroke, (chart::Stroke{chart::render::kWhite, 1.5f}));

  model::features::Chart c;
  c.kind = model::features::ChartKind::Pie;
  c.legend = model::features::LegendPos::Right;
  FakeMeasure m;
  const auto prims = chart::render::render(c, d, m, 400, 300);
  const auto t = texts(prims);
  // No value is 2, so this text cannot be a value label; it is the number that stands in for the
  // name of a point without a category.
  EXPECT_NE(std::find(t.begin(), t.end(), "2"), t.end());  // point 1 in the legend
  EXPECT_EQ(all<Prim::Wedge>(prims).size(), 2u);
}

TEST(Pie, NegativeValuesCountByMagnitudeAndKeepTheirSignInLabels) {
  const auto p = lay(data_of({-2.0, 2.0}), kPie);
  const auto w = all<Prim::Wedge>(p);
  ASSERT_EQ(w.size(), 2u);
  // |-2| of a total of 4 is half the circle. Summing the signed values would give a total of 0 and
  // draw nothing.
  EXPECT_NEAR(w[0].end, kPi, 1e-5);
  EXPECT_EQ(texts(p), (std::vector<std::string>{"-2", "2"}));
  // Labels come after every wedge.
  EXPECT_TRUE(std::holds_alternative<Prim::Text>(p[2].v));
  const auto t = all<Prim::Text>(p);
  EXPECT_NEAR(t[0].x, 100 + 92 * 0.65f, 1e-3);  // middle of the right half, pie label radius R x 0.65
  EXPECT_NEAR(t[0].y, 100, 1e-3);
}

TEST(Pie, DoughnutGeometry) {
  const auto p = lay(data_of({1.0, 1.0, 1.0, 1.0}), kDoughnut);
  const auto w = all<Prim::Wedge>(p);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_FLOAT_EQ(w[0].r, 92);
  EXPECT_FLOAT_EQ(w[0].inner, 46);
  EXPECT_FLOAT_EQ(w[0].cx, 100);
  const auto t = all<Prim::Text>(p);
  ASSERT_EQ(t.size(), 4u);
  // The first quarter's middle angle. The label radius 69 is halfway between the inner 46 and the
  // outer 92.
  const float m = kPi / 4;
  EXPECT_NEAR(t[0].x, 100 + 69 * std::sin(m), 1e-3);
  EXPECT_NEAR(t[0].y, 100 - 69 * std::cos(m), 1e-3);
}

TEST(Pie, LabelsOnlyForAtMost200Points) {
  struct Case {
    std::size_t n;
    std::size_t texts;
  };
  // Each of 200 equal slices has an arc of 69 x 2pi/200 = 2.2 < 9: tried, none fits in a
  // small box; a big box lets them fit.
  for (auto [n, want] : {Case{1000, 0}, Case{201, 0}, Case{200, 200}}) {
    const auto p = lay(data_of(Vals(n, 1.0)), kPie, {0, 0, 10000, 10000});
    // The limit is for the labels alone; the wedges are drawn at any of these counts.
    EXPECT_EQ(all<Prim::Wedge>(p).size(), n);
    EXPECT_EQ(all<Prim::Text>(p).size(), want) << n;
  }
}

TEST(Pie, LabelColourFollowsSliceBrightness) {
  struct Case {
    Color fill, text;
  };
  for (auto [fill, text] : {Case{Color::rgb(0xFF, 0xC0, 0x00), chart::render::kDarkText}, Case{kS, chart::render::kWhite}}) {
    const auto t = all<Prim::Text>(lay(data_of({1.0}, {}, fill), kPie));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].color, text);
  }
}

TEST(Pie, SunburstLabelsCategories) {
  // The values are all 1, so "2" and "3" show that slice numbers are used when there are no
  // categories. Blank categories, in contrast, give no label at all.
  EXPECT_EQ(texts(lay(data_of({1.0, 1.0, 1.0}), kSunburst)), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(texts(lay(data_of({1.0, 1.0, 1.0}, {"", "", ""}), kSunburst)).empty());
  EXPECT_EQ(texts(lay(data_of({1.0, 1.0}, {"A", "B"}), kSunburst)), (std::vector<std::string>{"A", "B"}));
  EXPECT_FLOAT_EQ(all<Prim::Wedge>(lay(data_of({1.0}), kSunburst))[0].inner, 92 * 0.2f);
}

TEST(Pie, WedgesNeverRunBackwards) {
  // 20,000 equal slices carry the float running angle past 2 pi before the last two.
  for (std::size_t n : {3u, 7u, 999u, 20000u}) {
    const auto w = all<Prim::Wedge>(lay(data_of(Vals(n, 1.0)), kPie));
    ASSERT_FALSE(w.empty());
    // A sweep must be positive and must end within the full circle, even where rounding has used
    // up the angle. The number of wedges is not compared with n, so a slice with no angle left may
    // go undrawn.
    for (const auto& x : w) {
      EXPECT_LT(x.start, x.end) << n;
      EXPECT_LE(x.end, 2 * kPi);
    }
  }
}

TEST(Pie, NothingWithoutATotalOrRoom) {
  EXPECT_TRUE(lay(data_of({0.0, std::nullopt}), kPie).empty());
  // A box 4 wide has no room for a circle, however high it is; the smaller side decides.
  EXPECT_TRUE(lay(data_of({1.0}), kPie, {0, 0, 4, 300}).empty());
  // Data without a series must return before the first series is read.
  EXPECT_TRUE(lay(ChartData{}, kPie).empty());
}

TEST(Pie, LabelsDoNotFitNarrowSlices) {
  // 99 : 1 leaves an arc of 0.0628 x 59.8 = 3.8 for the small slice.
  const auto t = texts(lay(data_of({99.0, 1.0}), kPie));
  EXPECT_EQ(t, (std::vector<std::string>{"99"}));
}

}  // namespace

}  // namespace pie_test
