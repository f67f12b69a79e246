/*
 * Runs the radar and funnel drawing routines on small data sets and checks the primitives they
 * emit. Each helper builds a fresh context over a fake text measure, calls one routine and hands
 * back a copy of its primitives. Radar results are wrapped in a struct that sorts polylines and
 * texts by styling, since primitives carry no tag for their role. Expected coordinates follow by
 * hand from the box and a character width of half the font size.
 */
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "chart/render.h"
#include "chart_test_util.h"

namespace radar_funnel_test {
namespace {

using chart::ChartData;
using chart::HAnchor;
using chart::Prim;
using chart::VAnchor;
using chart::render::Bx;
using chart::render::Ctx;
using chart_test::all;
using chart_test::kS;
using chart_test::kT;
using chart_test::series;
using chart_test::FakeMeasure;
using chart_test::Vals;

// With "Category" as prefix and one-digit indices each name has 9 characters, which the box width
// in the first test depends on.
std::vector<std::string> names(std::size_t n, std::string prefix = "C") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Parts are told apart by style alone: the grid colour marks rings and spokes, width 2 the data
// lines, text size 8.1 the value labels. Restyling one of them in the renderer empties these
// lists.
struct Radar {
  std::vector<Prim> prims;
  // A series drawn in exactly the grid colour would be counted here as well.
  std::vector<Prim::Polyline> grey() const {
    std::vector<Prim::Polyline> out;
    for (const auto& l : all<Prim::Polyline>(prims))
      if (l.color == chart::render::kGridColor) out.push_back(l);
    return out;
  }
  std::vector<Prim::Polyline> rings() const {
    std::vector<Prim::Polyline> out;
    for (const auto& l : grey())
      if (l.points.size() > 2) out.push_back(l);
    return out;
  }
  // A spoke has just two points, from the centre to the rim.
  std::vector<Prim::Polyline> spokes() const {
    std::vector<Prim::Polyline> out;
    for (const auto& l : grey())
      if (l.points.size() == 2) out.push_back(l);
    return out;
  }
  std::vector<Prim::Polyline> lines() const {
    std::vector<Prim::Polyline> out;
    for (const auto& l : all<Prim::Polyline>(prims))
      if (l.width == 2) out.push_back(l);
    return out;
  }
  // An exact float comparison, which keeps out the category labels of size 9.
  std::vector<Prim::Text> value_labels() const {
    std::vector<Prim::Text> out;
    for (const auto& t : all<Prim::Text>(prims))
      if (t.size == 8.1f) out.push_back(t);
    return out;
  }
};

// Free area where R comes out at 100: 2 x (lw + 8) + 200 wide, 237.2 high.
Radar radar(ChartData d, bool grid = true, Bx r = {0, 0, 400, 237.2f}) {
  FakeMeasure m;
  Ctx ctx(m);
  chart::render::radar(ctx, grid, d, r);
  return {ctx.prims};
}

TEST(Radar, RingsLabelsSpokesAndClosedLines) {
  ChartData d;
  d.categories = names(5, "Category");  // 9 chars x 4.5 = 40.5 wide, capped at 80
  d.series = {series({10.0, 20.0, 30.0, 40.0, 50.0}), series({80.0, 70.0, 60.0, 50.0, 40.0}, kT)};
  const auto r = radar(d, true, {0, 0, 2 * (40.5f + 8) + 200, 237.2f});
  const auto rings = r.rings();
  // The largest value, 80, gives an axis up to 100 in steps of 20.
  ASSERT_EQ(rings.size(), 5u);  // 20 .. 100; none at 0
  // Five corners and the first one again to close the ring.
  EXPECT_EQ(rings[0].points.size(), 6u);
  // The middle of the box: 297 / 2 = 148.5 and 237.2 / 2 = 118.6, which leaves 18.6 above and
  // below the radius of 100.
  const float cx = 48.5f + 100, cy = 118.6f;
  // Rings run from the inside out, so the last one is 100 and the first is 20.
  EXPECT_NEAR(rings[4].points[0].y, cy - 100, 1e-3);
  EXPECT_NEAR(rings[0].points[0].y, cy - 20, 1e-3);
  const auto vl = r.value_labels();
  // One more than the rings, as 0 is labelled too.
  ASSERT_EQ(vl.size(), 6u);
  EXPECT_EQ(vl[5].text, "100");
  EXPECT_EQ(vl[5].halign, HAnchor::Right);
  EXPECT_FLOAT_EQ(vl[5].x, cx - 3);
  const auto sp = r.spokes();
  ASSERT_EQ(sp.size(), 5u);
  const float a = 2 * std::numbers::pi_v<float> / 5;
  // Angles run clockwise from the top, hence the sine for x: 100 x sin 72° = 95.1 to the right of
  // the centre.
  EXPECT_NEAR(sp[1].points[1].x, cx + 100 * std::sin(a), 1e-3);
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].points.size(), 6u);
  EXPECT_EQ(lines[0].points.front(), lines[0].points.back());
  EXPECT_NEAR(lines[0].points[0].y, cy - 10, 1e-3);
  EXPECT_EQ(lines[1].color, kT);
}

TEST(Radar, FewAndManyCategories) {
  ChartData two;
  two.series = {series({1.0, 2.0})};
  const auto r2 = radar(two);
  ASSERT_FALSE(r2.rings().empty());
  // Through two spokes a ring would collapse into a line, so it gets 49 points instead of 3.
  for (const auto& ring : r2.rings()) EXPECT_EQ(ring.points.size(), 49u);

  ChartData one;
  one.series = {series({1.0})};
  const auto sp1 = radar(one).spokes();
  ASSERT_EQ(sp1.size(), 1u);
  EXPECT_FLOAT_EQ(sp1[0].points[1].x, sp1[0].points[0].x);  // straight up

  ChartData many;
  many.series = {series(Vals(150, 1.0))};
  const auto r = radar(many, true, {0, 0, 800, 600});
  // One spoke and one label for three categories, while the data line keeps its 150 points and the
  // closing one.
  EXPECT_EQ(r.spokes().size(), 50u);
  EXPECT_EQ(r.lines()[0].points.size(), 151u);
  std::size_t cat_texts = 0;
  for (const auto& t : all<Prim::Text>(r.prims)) cat_texts += t.size == 9;
  EXPECT_EQ(cat_texts, 50u);

  ChartData huge;
  huge.series = {series(Vals(5000, 1.0))};
  const auto rh = radar(huge, true, {0, 0, 800, 600});
  // The data line stops at 1000 points plus the closing one.
  EXPECT_EQ(rh.lines()[0].points.size(), 1001u);
  EXPECT_LE(rh.spokes().size(), 72u);
}

TEST(Radar, GridlinesOffMissingValuesAndAnchors) {
  ChartData d;
  d.series = {series({50.0, 50.0, std::nullopt, 50.0})};
  const auto off = radar(d, false);
  // Turning the grid off removes the rings alone; spokes and value labels stay.
  EXPECT_TRUE(off.rings().empty());
  EXPECT_EQ(off.spokes().size(), 4u);
  EXPECT_FALSE(off.value_labels().empty());
  // Copied, not bound by reference: lines() returns a temporary vector that is gone after this
  // statement.
  const auto line = off.lines()[0];
  const auto centre = off.spokes()[0].points[0];
  // The absent third value is drawn at the centre, so the line stays in one piece.
  EXPECT_NEAR(line.points[2].x, centre.x, 1e-3);
  EXPECT_NEAR(line.points[2].y, centre.y, 1e-3);
  // Spoke labels: 0 up, 90 right, 180 down, 270 left.
  std::vector<std::pair<HAnchor, VAnchor>> anchors;
  for (const auto& t : all<Prim::Text>(off.prims))
    if (t.size == 9) anchors.emplace_back(t.halign, t.valign);
  // Each anchor lies on the side facing the chart, so the text grows outwards.
  EXPECT_EQ(anchors, (std::vector<std::pair<HAnchor, VAnchor>>{{HAnchor::Center, VAnchor::Bottom},
                                                                 {HAnchor::Left, VAnchor::Middle},
                                                                 {HAnchor::Center, VAnchor::Top},
                                                                 {HAnchor::Right, VAnchor::Middle}}));
  // A box too small for a radar gives nothing at all, and so does data without series.
  EXPECT_TRUE(radar(d, true, {0, 0, 30, 30}).prims.empty());
  EXPECT_TRUE(radar(ChartData{}).prims.empty());
}

std::vector<Prim> funnel(ChartData d, Bx r) {
  FakeMeasure m;
  Ctx ctx(m);
  chart::render::funnel(ctx, d, r);
  return ctx.prims;
}

TEST(Funnel, CentredBarsValueTextsAndLabels) {
  ChartData d;
  d.categories = {"abcdefgh", "B", "C"};  // widest label 36: a column of 44
  d.series = {series({100.0, 60.0, 30.0})};
  const auto p = funnel(d, {0, 0, 300, 150});
  const auto bars = all<Prim::Rect>(p);
  ASSERT_EQ(bars.size(), 3u);
  const float c = 36 + 8;
  // 300 - 44 = 256, so the bars are 256, 153.6 and 76.8 wide, all centred on 172.
  const float bw = 300 - c;
  EXPECT_FLOAT_EQ(bars[0].w, bw);
  EXPECT_FLOAT_EQ(bars[1].w, bw * 0.6f);
  EXPECT_FLOAT_EQ(bars[2].w, bw * 0.3f);
  for (const auto& b : bars) EXPECT_FLOAT_EQ(b.x + b.w / 2, c + bw / 2);
  // Rows are 150 / 3 = 50 high and a bar fills 0.85 of its row; the other 7.5 is split evenly
  // above and below.
  EXPECT_FLOAT_EQ(bars[0].h, 42.5f);
  EXPECT_FLOAT_EQ(bars[1].y, 50 + 3.75f);
  const auto t = all<Prim::Text>(p);
  // Each row emits its value text first and its category label second.
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].text, "100");
  EXPECT_EQ(t[0].color, chart::render::kWhite);  // dark bar
  EXPECT_EQ(t[1].text, "abcdefgh");
  EXPECT_EQ(t[1].halign, HAnchor::Right);
  EXPECT_FLOAT_EQ(t[1].x, c - 6);
}

TEST(Funnel, TheCaseOfForty) {
  ChartData d;
  d.categories = {"0123456789", "B", "C"};
  d.series = {series({100.0, 60.0, 30.0})};
  // The widest label measures 40: c = 48, bars in 252.
  struct Forty : chart::Measure {
    // Only the ten-character label gets the fixed 40; other texts keep half the size per
    // character.
    float text_width(std::string_view t, bool, float size) const override {
      return t.size() == 10 ? 40.f : static_cast<float>(t.size()) * 0.5f * size;
    }
  } m;
  Ctx ctx(m);
  chart::render::funnel(ctx, d, {0, 0, 300, 150});
  const auto bars = all<Prim::Rect>(ctx.prims);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_FLOAT_EQ(bars[0].w, 252);
  EXPECT_FLOAT_EQ(bars[1].w, 151.2f);
  EXPECT_FLOAT_EQ(bars[2].w, 75.6f);
  for (const auto& b : bars) EXPECT_FLOAT_EQ(b.x + b.w / 2, 48 + 126);
}

TEST(Funnel, NegativeAbsentAndThinRows) {
  ChartData d;
  d.series = {series({100.0, -50.0, std::nullopt})};
  const auto p = funnel(d, {0, 0, 300, 150});
  const auto bars = all<Prim::Rect>(p);
  ASSERT_EQ(bars.size(), 2u);
  // The width follows the magnitude: |-50| is half of 100.
  EXPECT_FLOAT_EQ(bars[1].w, bars[0].w / 2);
  const auto t = all<Prim::Text>(p);
  // The absent row has no bar but still its two texts, so the value texts sit at 0, 2 and 4.
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[2].text, "-50");
  EXPECT_EQ(t[4].text, "0");
  EXPECT_EQ(t[4].color, chart::render::kTextColor);  // no bar under it

  ChartData thin;
  thin.series = {series(Vals(30, 1.0))};
  const auto q = funnel(thin, {0, 0, 300, 200});
  EXPECT_EQ(all<Prim::Rect>(q).size(), 30u);
  // 200 / 30 is under 7 units a row, too low for text; the bars remain.
  EXPECT_TRUE(all<Prim::Text>(q).empty());

  ChartData zero;
  zero.series = {series({0.0, std::nullopt})};
  // With no value other than zero there is nothing to scale the bars by.
  EXPECT_TRUE(funnel(zero, {0, 0, 300, 200}).empty());
}

}  // namespace

}  // namespace radar_funnel_test
