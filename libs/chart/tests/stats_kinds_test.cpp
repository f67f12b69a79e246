// Histogram and box-and-whisker charts, with numpy as the oracle of their statistics.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "chart/render.h"
#include "chart_test_util.h"

namespace stats_kinds_test {
namespace {

using chart::Prim;
using chart::SeriesData;
using chart::render::Bx;
using chart::render::Ctx;
using chart_test::all;
using chart_test::kS;
using chart_test::kT;
using chart_test::series;
using chart_test::FakeMeasure;
using chart_test::Vals;

Vals iota(std::size_t n) {
  Vals v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<double>(i));
  return v;
}

TEST(Histogram, Bins) {
  struct Case {
    Vals values;
    double lo, width;
    std::vector<std::uint64_t> counts;
  };
  // The second case has no spread, so it gets one bin of width 1. In the third, (6 - 0) / 3 = 2 is
  // the width: 2 and 4 go to the upper bin, while the maximum 6 stays in the last one, giving 2, 2
  // and 5.
  const Case cases[] = {
      {{1.0, 2.0, 3.0, 4.0}, 1, 1.5, {2, 2}},
      {{5.0, 5.0, std::nullopt, 5.0}, 5, 1, {3}},
      // 3 lies on the inner boundary of [0, 2] (2, 4] ... with 3 bins of width 2: upper bin.
      {{0.0, 2.0, 3.0, 6.0, 1.0, 4.0, 5.0, 6.0, 6.0}, 0, 2, {2, 2, 5}},
      {{-1.0, 1.0}, -1, 1, {1, 1}},
  };
  for (const auto& c : cases) {
    const auto b = chart::render::bin_values(c.values);
    EXPECT_EQ(b.lo, c.lo);
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.counts, c.counts);
  }
  // The number of bins is the square root of the count, rounded up and capped at 100: 10 values
  // give 4, 9801 give exactly 99, and one more gives 100. For 100000 values the root is about 316,
  // so the cap applies.
  EXPECT_EQ(chart::render::bin_values(iota(10)).counts.size(), 4u);
  EXPECT_EQ(chart::render::bin_values(iota(9801)).counts.size(), 99u);
  EXPECT_EQ(chart::render::bin_values(iota(9802)).counts.size(), 100u);
  EXPECT_EQ(chart::render::bin_values(iota(100000)).counts.size(), 100u);
  EXPECT_TRUE(chart::render::bin_values(Vals{std::nullopt}).counts.empty());
}

std::vector<Prim> hist(std::vector<SeriesData> s, bool labels = true) {
  FakeMeasure m;
  Ctx ctx(m);
  chart::render::histogram(ctx, labels, true, s, Bx{0, 0, 400, 300});
  return ctx.prims;
}

TEST(Histogram, DrawsTouchingBarsWithIntervalAndCountLabels) {
  const auto p = hist({series({1.0, 2.0, 3.0, 4.0})});
  const auto t = chart_test::texts(p);
  EXPECT_NE(std::find(t.begin(), t.end(), "[1.0, 2.5]"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "(2.5, 4.0]"), t.end());
  std::vector<Prim::Rect> bars;
  for (const auto& r : all<Prim::Rect>(p))
    if (r.fill == kS) bars.push_back(r);
  ASSERT_EQ(bars.size(), 2u);
  // The right edge of one bar is the left edge of the next, so no gap is left between bins.
  EXPECT_FLOAT_EQ(bars[0].x + bars[0].w, bars[1].x);
  EXPECT_EQ(bars[0].stroke, (chart::Stroke{chart::render::kWhite, 0.75f}));
  EXPECT_FLOAT_EQ(bars[0].h, bars[1].h);
  std::vector<std::string> counts;
  for (const auto& x : all<Prim::Text>(p))
    if (x.valign == chart::VAnchor::Bottom) counts.push_back(x.text);
  EXPECT_EQ(counts, (std::vector<std::string>{"2", "2"}));

  // All equal: one bin of width 1, so one decimal for the step 0.1.
  const auto one = chart_test::texts(hist({series({5.0, 5.0})}));
  // The bin is 1 wide, yet the label ends at the largest value, 5.0, and not at 6.0.
  EXPECT_NE(std::find(one.begin(), one.end(), "[5.0, 5.0]"), one.end());
  // Only the first series counts.
  EXPECT_TRUE(hist({series({std::nullopt}), series({1.0, 2.0})}).empty());
}

std::vector<Prim> boxes(std::vector<SeriesData> s, Bx r = Bx{0, 0, 400, 300}) {
  FakeMeasure m;
  Ctx ctx(m);
  chart::render::box_whisker(ctx, s, r);
  return ctx.prims;
}

TEST(BoxWhisker, Summaries) {
  struct Case {
    Vals values;
    double q1, median, q3, low, high, mean;
    std::vector<double> outliers;
  };
  // Quartiles interpolate between sorted values: for 1, 2, 3, 4 the first lies at position 0.25 *
  // 3 = 0.75, which is 1.75. Whiskers end at the outermost values that are not outliers. By the
  // usual 1.5 * (Q3 - Q1) rule the first case has fences at -1 and 7, so 100 is an outlier and
  // high is 4. The mean still includes it: 110 / 5 = 22.
  const Case cases[] = {
      {{1.0, 2.0, 3.0, 4.0, 100.0}, 2, 3, 4, 1, 4, 22, {100}},
      {{4.0, std::nullopt, 1.0, 3.0, 2.0}, 1.75, 2.5, 3.25, 1, 4, 2.5, {}},
      {{7.0}, 7, 7, 7, 7, 7, 7, {}},
      {{-50.0, 1.0, 2.0, 3.0, 4.0}, 1, 2, 3, 1, 4, -8, {-50}},
  };
  for (const auto& c : cases) {
    const auto s = chart::render::box_stats(c.values);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->q1, c.q1);
    EXPECT_DOUBLE_EQ(s->median, c.median);
    EXPECT_DOUBLE_EQ(s->q3, c.q3);
    EXPECT_DOUBLE_EQ(s->low, c.low);
    EXPECT_DOUBLE_EQ(s->high, c.high);
    EXPECT_DOUBLE_EQ(s->mean, c.mean);
    EXPECT_EQ(s->outliers, c.outliers);
  }
  EXPECT_FALSE(chart::render::box_stats(Vals{std::nullopt}));
  // With 20000 zeros among 26000 values both quartiles are 0, so the 6000 large values are all
  // outliers, of which 5000 are kept.
  Vals many(20000, 0.0);
  for (int i = 0; i < 6000; ++i) many.push_back(1e6 + i);
  EXPECT_EQ(chart::render::box_stats(many)->outliers.size(), 5000u);
}

TEST(BoxWhisker, DrawsBoxesWhiskersMedianMeanAndOutliers) {
  const auto p = boxes({series({1.0, 2.0, 3.0, 4.0, 100.0}), series({}, kT, "Empty"), series({5.0}, kT, "One")});
  const auto rects = all<Prim::Rect>(p);
  std::vector<Prim::Rect> bx;
  for (const auto& r : rects)
    if (r.fill && (*r.fill == kS || *r.fill == kT)) bx.push_back(r);
  ASSERT_EQ(bx.size(), 2u);  // the empty series keeps its slot but draws nothing
  // The empty series keeps the middle slot, labelled with its name; the single value
  // makes a box 0.5 high in the third.
  float empty_x = -1;
  for (const auto& t : all<Prim::Text>(p))
    if (t.text == "Empty") empty_x = t.x;
  // The label must lie midway between the centres of the two drawn boxes, which holds only if the
  // empty series has a slot as wide as theirs.
  EXPECT_NEAR(empty_x, ((bx[0].x + bx[0].w / 2) + (bx[1].x + bx[1].w / 2)) / 2, 1e-3);
  EXPECT_FLOAT_EQ(bx[1].h, 0.5f);
  const auto circles = all<Prim::Circle>(p);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0].stroke, (chart::Stroke{kS, 1}));
  EXPECT_FALSE(circles[0].fill);
  // Median and the mean cross in white; the mean (22) sits above the box top (Q3 = 4).
  std::vector<Prim::Polyline> white;
  for (const auto& l : all<Prim::Polyline>(p))
    if (l.color == chart::render::kWhite) white.push_back(l);
  // Three lines for each of the two boxes: the median, then the two strokes of the cross at the
  // mean. So white[0] is the first box's median, as wide as the box, and white[1] belongs to its
  // cross.
  ASSERT_EQ(white.size(), 6u);
  EXPECT_FLOAT_EQ(white[0].points[0].x, bx[0].x);
  EXPECT_FLOAT_EQ(white[0].points[1].x, bx[0].x + bx[0].w);
  // Smaller y is higher up, so this puts the cross clear above the box.
  EXPECT_LT(white[1].points[0].y + 3, bx[0].y);
}

TEST(BoxWhisker, WidthCappedAt80) {
  // A single series in a box 2000 wide leaves far more room than 80, so the cap must take effect.
  const auto p = boxes({series({1.0, 2.0, 3.0})}, Bx{0, 0, 2000, 300});
  for (const auto& r : all<Prim::Rect>(p))
    if (r.fill == kS) {
      EXPECT_FLOAT_EQ(r.w, 80);
    }
  EXPECT_TRUE(boxes({series({std::nullopt})}).empty());
}

// Moves the stream on by n numbers, so calls must follow the order of the fields on the line.
std::vector<double> read(std::istringstream& in, std::size_t n) {
  std::vector<double> v(n);
  for (auto& x : v) in >> x;
  return v;
}

TEST(StatsOracle, MatchesNumpy) {
  std::ifstream in(std::string(CHART_TEST_DATA) + "/stats_fixtures.txt");
  ASSERT_TRUE(in) << "missing stats_fixtures.txt";
  std::string line;
  int boxes_seen = 0, hists_seen = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string kind;
    std::size_t n = 0;
    // A line holds its kind, the number of values and the values. For box, six statistics, an
    // outlier count and the outliers follow; for other kinds, a bin count and the counts.
    ls >> kind >> n;
    const auto v = read(ls, n);
    const Vals vals(v.begin(), v.end());
    // The tolerance is relative for expected values above 1 in size and absolute below that, so
    // that results near 0 do not need to match exactly.
    auto near = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); };
    if (kind == "box") {
      const auto want = read(ls, 6);
      std::size_t k = 0;
      ls >> k;
      const auto outl = read(ls, k);
      const auto s = chart::render::box_stats(vals);
      ASSERT_TRUE(s);
      // The order must match that of the six statistics in the fixture line.
      const double got[6] = {s->q1, s->median, s->q3, s->low, s->high, s->mean};
      for (int i = 0; i < 6; ++i) EXPECT_TRUE(near(got[i], want[i])) << n << " stat " << i << ": " << got[i] << " vs " << want[i];
      EXPECT_EQ(s->outliers, outl) << n;
      ++boxes_seen;
    } else {
      std::size_t b = 0;
      ls >> b;
      std::vector<std::uint64_t> counts(b);
      for (auto& c : counts) ls >> c;
      EXPECT_EQ(chart::render::bin_values(vals).counts, counts) << n;
      ++hists_seen;
    }
  }
  // Without these minimums, a fixture file that is empty or cut short would pass without comparing
  // anything.
  EXPECT_GE(boxes_seen, 5);
  EXPECT_GE(hists_seen, 3);
}

}  // namespace

}  // namespace stats_kinds_test
