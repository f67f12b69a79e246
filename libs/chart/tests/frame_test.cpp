/*
 * Checks chart::render::frame, which takes the label margins off an area, draws axis lines, grid
 * and labels, and returns the box left for the plot. The tests work out the margins by hand from a
 * fixed text measure, compare them with the returned box, and then check the emitted primitives
 * relative to that box. FakeMeasure makes a character 4.5 wide at the size the axis labels use, so
 * a label of n characters takes 4.5 n. The helpers category_groups and fraction are tested
 * directly, without a layout.
 */
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "chart/render.h"
#include "chart_test_util.h"

namespace frame_test {
namespace {

using chart::Prim;
using chart::axis::Fmt;
using chart::axis::Scale;
using chart::render::Bx;
using chart::render::Ctx;
using chart::render::frame;
using chart::render::ValAxis;
using chart::render::XAxis;
using chart_test::all;
using chart_test::FakeMeasure;

// ValAxis is built from its address, so it lives at namespace scope and outlasts the axes that
// point to it.
const Fmt kGeneral;

// Lines of a colour.
std::vector<Prim::Polyline> lines_in(const std::vector<Prim>& prims, chart::Color c) {
  std::vector<Prim::Polyline> out;
  for (const auto& l : all<Prim::Polyline>(prims))
    if (l.color == c) out.push_back(l);
  return out;
}

TEST(Frame, AxisLinePlacement) {
  FakeMeasure m;
  struct Case {
    Scale scale;
    // The line sits at zero when the scale contains it, otherwise at the minimum. That holds for
    // an all-negative scale too: -90..-10 puts it at -90, not at the end nearest zero.
    double at;  // value where the axis line sits
  } cases[] = {{{20, 80, 10}, 20}, {{-40, 60, 20}, 0}, {{-90, -10, 10}, -90}};
  for (const auto& c : cases) {
    Ctx ctx(m);
    const std::vector<std::string> cats{"a", "b"};
    const ValAxis axis{&kGeneral, c.scale};
    const Bx p = frame(ctx, {0, 0, 300, 200}, XAxis{XAxis::Categories{cats}}, axis, nullptr, false, true);
    auto axis_lines = lines_in(ctx.prims, chart::render::kAxisColor);
    ASSERT_EQ(axis_lines.size(), 1u);
    // Distance from the bottom as a share of the height: for 0 on -40..60 that is 40 / 100, so the
    // line lies 0.4 of the height up.
    const float want = static_cast<float>(p.y + p.h - p.h * (c.at - c.scale.min) / (c.scale.max - c.scale.min));
    EXPECT_FLOAT_EQ(axis_lines[0].points[0].y, want) << c.scale.min;
    EXPECT_EQ(lines_in(ctx.prims, chart::render::kGridColor).size(), c.scale.ticks().size());
  }
}

TEST(Frame, VerticalMarginsAndCategoryThinning) {
  // Category labels measure 40; value labels half the size per character.
  struct Measure : chart::Measure {
    float text_width(std::string_view t, bool, float size) const override {
      // The fixed width keeps the thinning independent of the digits: "cat0" and "cat364" need the
      // same room.
      return t.starts_with("cat") ? 40.f : float(t.size()) * 0.5f * size;
    }
  } m;
  Ctx ctx(m);
  std::vector<std::string> cats;
  for (int i = 0; i < 365; ++i) cats.push_back("cat" + std::to_string(i));
  const ValAxis axis{&kGeneral, {0, 1, 0.2}};  // widest label "0.2": 13.5
  // The extra width is what the margins take: 13.5 + 6 on the left for the widest value label and
  // 4 on the right. That leaves a plot exactly 300 wide.
  const Bx area{10, 20, 300 + 19.5f + 4, 200};
  const Bx p = frame(ctx, area, XAxis{XAxis::Categories{cats}}, axis, nullptr, false, false);
  EXPECT_FLOAT_EQ(p.x, 10 + 19.5f);
  EXPECT_FLOAT_EQ(p.y, 20 + 6.3f);
  EXPECT_FLOAT_EQ(p.w, 300);
  // The 18.9 is 6.3 above the plot plus a label row of 12.6. With the other 4, the space below the
  // plot comes to 16.6.
  EXPECT_FLOAT_EQ(p.h, 200 - 18.9f - 4);
  std::vector<Prim::Text> labels;
  for (const auto& t : all<Prim::Text>(ctx.prims))
    if (t.valign == chart::VAnchor::Top) labels.push_back(t);
  // band 300 / 365, k = ceil(46 / band) = 56: labels 0, 56, ..., 336.
  ASSERT_EQ(labels.size(), 7u);
  const float band = 300.f / 365;
  // The label is centred on its own slot, number 56, and not on the 56 slots up to the next label.
  EXPECT_FLOAT_EQ(labels[1].x, p.x + band * 56.5f);
  EXPECT_FLOAT_EQ(labels[1].y, p.y + p.h + 3);
  EXPECT_EQ(labels[1].text, "cat56");  // 40 wide fits into 56 bands - 2

  // Tiny area: the plot comes back undrawn with a negative height.
  Ctx small(m);
  // The vertical margins need 22.9, so a height of 20 leaves -2.9. A caller has to check the size
  // of the returned box before drawing into it.
  const Bx q = frame(small, {0, 0, 300, 20}, XAxis{XAxis::Categories{cats}}, axis, nullptr, false, true);
  EXPECT_LT(q.h, 0);
  EXPECT_TRUE(small.prims.empty());
}

TEST(Frame, SecondaryAxis) {
  FakeMeasure m;
  Ctx ctx(m);
  const std::vector<std::string> cats{"a"};
  const ValAxis axis{&kGeneral, {0, 10, 2}};
  const ValAxis second{&kGeneral, {0, 1000, 200}};  // widest "1000": 18
  const Bx p = frame(ctx, {0, 0, 300, 200}, XAxis{XAxis::Categories{cats}}, axis, &second, false, true);
  // 18 for the label plus 6, the same margin rule as on the left.
  EXPECT_FLOAT_EQ(p.x + p.w, 300 - 24);
  std::size_t right = 0;
  for (const auto& t : all<Prim::Text>(ctx.prims))
    if (t.halign == chart::HAnchor::Left) {
      ++right;
      EXPECT_FLOAT_EQ(t.x, p.x + p.w + 4);
    }
  // 0 to 1000 in steps of 200 makes six labels. The primary scale has six ticks as well, so grid
  // lines for both axes would add up to 12.
  EXPECT_EQ(right, 6u);
  EXPECT_EQ(lines_in(ctx.prims, chart::render::kGridColor).size(), 6u);  // primary ticks only
  // At most 30 % of the width.
  Ctx narrow(m);
  // These labels are wider than the cap allows, so the right margin stops at 30 of 100 and the
  // plot ends at 70.
  const ValAxis wide{&kGeneral, {0, 1e10, 2e9}};
  const Bx n = frame(narrow, {0, 0, 100, 200}, XAxis{XAxis::Categories{cats}}, axis, &wide, false, false);
  EXPECT_FLOAT_EQ(n.x + n.w, 70);
}

TEST(Frame, HorizontalBars) {
  FakeMeasure m;
  Ctx ctx(m);
  const std::vector<std::string> cats{"one", "two", "three"};
  const ValAxis axis{&kGeneral, {0, 100, 20}};
  // The height adds what the tick label row takes, 12.6 + 6, so the plot comes out 200 high.
  const Bx area{0, 0, 300, 200 + 12.6f + 6};
  const Bx p = frame(ctx, area, XAxis{XAxis::Categories{cats}}, axis, nullptr, true, true);
  // In a horizontal chart the left margin follows the widest category, "three" with five
  // characters: 22.5 + 6 = 28.5.
  EXPECT_FLOAT_EQ(p.x, 5 * 4.5f + 6);
  EXPECT_NEAR(p.h, 200, 1e-4);
  std::vector<Prim::Text> cat_texts;
  for (const auto& t : all<Prim::Text>(ctx.prims))
    if (t.halign == chart::HAnchor::Right) cat_texts.push_back(t);
  ASSERT_EQ(cat_texts.size(), 3u);  // band 66.7: every label
  EXPECT_EQ(cat_texts[0].text, "one");
  // The first category is the lowest: its label is half a band, 33.3, above the bottom edge.
  EXPECT_FLOAT_EQ(cat_texts[0].y, p.y + p.h - p.h / 3 * 0.5f);
  auto grid = lines_in(ctx.prims, chart::render::kGridColor);
  EXPECT_EQ(grid.size(), 6u);
  EXPECT_FLOAT_EQ(grid[0].points[0].x, p.x);  // vertical grid lines
  auto ax = lines_in(ctx.prims, chart::render::kAxisColor);
  ASSERT_EQ(ax.size(), 1u);
  EXPECT_FLOAT_EQ(ax[0].points[0].x, p.x);
}

TEST(Frame, ValueXAxis) {
  FakeMeasure m;
  // With values on both axes, a second axis line marks x = 0 if the x scale contains it: on -5..5
  // it stands in the middle, on 1..9 there is none.
  for (auto [lo, hi, line] : {std::tuple{-5.0, 5.0, true}, std::tuple{1.0, 9.0, false}}) {
    Ctx ctx(m);
    const ValAxis x{&kGeneral, {lo, hi, 1}};
    const ValAxis y{&kGeneral, {0, 10, 2}};
    const Bx p = frame(ctx, {0, 0, 400, 300}, XAxis{x}, y, nullptr, false, false);
    auto ax = lines_in(ctx.prims, chart::render::kAxisColor);
    ASSERT_EQ(ax.size(), line ? 2u : 1u) << lo;
    if (line) {
      EXPECT_FLOAT_EQ(ax[1].points[0].x, p.x + p.w * 0.5f);
    }
  }
}

TEST(Frame, CategoryGroups) {
  using chart::render::CatGroup;
  using chart::render::category_groups;
  // A non-blank entry opens a group that runs to the next one or to the last slot; each group
  // holds its label, first slot and slot count. Entries beyond the slots are ignored, so "B" at
  // index 2 opens nothing when there are two slots, and no slots means no groups.
  struct Case {
    std::vector<std::string> level;
    std::size_t slots;
    std::vector<CatGroup> want;
  } cases[] = {
      {{"North", "", "", "", "South", "", "", ""}, 8, {{"North", 0, 4}, {"South", 4, 4}}},
      // Slots before the first label form an unnamed group.
      {{"", "", "A", ""}, 4, {{"", 0, 2}, {"A", 2, 2}}},
      // A level shorter than the slots: its last group runs on.
      {{"A", "B"}, 5, {{"A", 0, 1}, {"B", 1, 4}}},
      {{"A", "", "B"}, 2, {{"A", 0, 2}}},
      {{}, 3, {{"", 0, 3}}},
      {{"A"}, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(category_groups(c.level, c.slots), c.want) << c.slots;
}

// Multi-level axes: one slot per leaf category, each outer label centred on its group in
// a row (or column) of its own, the level next to the leaves nearest.
TEST(Frame, MultiLevelCategories) {
  FakeMeasure m;
  const std::vector<std::string> leaves{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug"};
  // Ordered from the outermost level inwards, so last(1) below keeps the North and South level and
  // drops the year.
  const std::vector<std::vector<std::string>> outer{{"2025", "", "", "", "", "", "", ""},
                                                    {"North", "", "", "", "South", "", "", ""}};
  const ValAxis axis{&kGeneral, {0, 10, 2}};
  struct Case {
    bool horizontal;
    std::size_t levels;  // how many of `outer` (from the inner end) the axis has
  } cases[] = {{false, 1}, {false, 2}, {true, 1}, {true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "horizontal " << c.horizontal << " levels " << c.levels);
    const std::span<const std::vector<std::string>> lv = std::span(outer).last(c.levels);
    Ctx plain(m), ctx(m);
    // The same area without outer levels is the baseline; the difference between the two boxes is
    // what the extra levels cost.
    const Bx p0 = frame(plain, {0, 0, 400, 300}, XAxis{XAxis::Categories{leaves}}, axis, nullptr, c.horizontal, false);
    const Bx p = frame(ctx, {0, 0, 400, 300}, XAxis{XAxis::Categories{leaves, lv}}, axis, nullptr, c.horizontal, false);
    // Keyed by text, which works because the leaves, group names and tick numbers all differ. The
    // presence checks must come before at[...], since operator[] would insert a default entry for
    // a missing label.
    std::map<std::string, Prim::Text> at;
    for (const auto& t : all<Prim::Text>(ctx.prims)) at.emplace(t.text, t);
    const float bottom = p.y + p.h;
    // Every leaf has its own label; outer labels once each.
    for (const auto& l : leaves) ASSERT_TRUE(at.count(l)) << l;
    ASSERT_TRUE(at.count("North") && at.count("South"));
    EXPECT_EQ(at.count("2025"), c.levels == 2 ? 1u : 0u);
    if (!c.horizontal) {
      // The outer rows come off the plot's height, not its width.
      EXPECT_FLOAT_EQ(p.w, p0.w);
      EXPECT_FLOAT_EQ(p.h, p0.h - 12.6f * static_cast<float>(c.levels));
      const float band = p.w / 8;
      EXPECT_FLOAT_EQ(at["Jan"].x, p.x + band * 0.5f);
      EXPECT_FLOAT_EQ(at["Aug"].x, p.x + band * 7.5f);
      EXPECT_FLOAT_EQ(at["Jan"].y, bottom + 3);
      // North covers slots 0 to 3, so its centre is 2 bands in; South covers 4 to 7, centred at 6.
      EXPECT_FLOAT_EQ(at["North"].x, p.x + band * 2);
      EXPECT_FLOAT_EQ(at["South"].x, p.x + band * 6);
      EXPECT_FLOAT_EQ(at["North"].y, bottom + 3 + 12.6f);
      EXPECT_EQ(at["North"].halign, chart::HAnchor::Center);
      if (c.levels == 2) {
        EXPECT_FLOAT_EQ(at["2025"].x, p.x + p.w / 2);
        EXPECT_FLOAT_EQ(at["2025"].y, bottom + 3 + 2 * 12.6f);
      }
    } else {
      // Bars: the first category at the bottom; outer labels in columns left of the leaves.
      EXPECT_FLOAT_EQ(p.h, p0.h);
      EXPECT_GT(p.x, p0.x);  // the outer columns widen the left margin
      const float band = p.h / 8;
      EXPECT_FLOAT_EQ(at["Jan"].y, bottom - band * 0.5f);
      EXPECT_FLOAT_EQ(at["North"].y, bottom - band * 2);
      EXPECT_FLOAT_EQ(at["South"].y, bottom - band * 6);
      // The column of outer labels has to clear the leaf labels by more than 12, and the year has
      // to clear the region names by as much.
      EXPECT_LT(at["North"].x, at["Jan"].x - 12);
      EXPECT_FLOAT_EQ(at["North"].x, at["South"].x);
      if (c.levels == 2) {
        EXPECT_LT(at["2025"].x, at["North"].x - 12);
        EXPECT_FLOAT_EQ(at["2025"].y, bottom - p.h / 2);
      }
    }
  }
}

TEST(Frame, Fraction) {
  EXPECT_EQ(chart::render::fraction({0, 10, 1}, 5), 0.5);
  // Values off the scale are limited to half a scale length beyond either end: 100 on 0..10 would
  // be 10 and becomes 1.5. An empty range and NaN both give 0, so neither reaches a coordinate.
  EXPECT_EQ(chart::render::fraction({0, 10, 1}, 100), 1.5);
  EXPECT_EQ(chart::render::fraction({0, 10, 1}, -100), -0.5);
  EXPECT_EQ(chart::render::fraction({0, 0, 1}, 5), 0);
  EXPECT_EQ(chart::render::fraction({0, 10, 1}, NAN), 0);
}

}  // namespace

}  // namespace frame_test
