// Output stays bounded and inside the box whatever the data size.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "chart/render.h"
#include "chart_test_util.h"

namespace bounds_test {
namespace {

using chart::ChartData;
using chart::Prim;
using chart::SeriesData;
using chart_test::all;
using chart_test::FakeMeasure;
using model::features::Chart;
using model::features::ChartKind;

// Builds a noisy sine wave of n values. The fixed seed makes the data the same on each run of a
// given build, and since x values are drawn after all y values, asking for them does not change y.
ChartData one_series(std::size_t n, bool with_x) {
  ChartData d;
  SeriesData s;
  s.name = "S";
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 10);
  // One wave spans about 6283 points, so 100000 points hold roughly 16 waves under the noise.
  for (std::size_t i = 0; i < n; ++i) s.values.push_back(std::sin(double(i) * 0.001) * 100 + noise(rng));
  if (with_x) {
    // x_values is optional, so it must be created before anything is pushed into it.
    s.x_values.emplace();
    for (std::size_t i = 0; i < n; ++i) s.x_values->push_back(noise(rng) * 50);
  }
  s.color = chart::Color::rgb(1, 2, 3);
  d.series.push_back(std::move(s));
  return d;
}

// Fails the running test for a primitive with a non-finite coordinate or one outside 0..w by 0..h.
// The borders themselves count as inside.
void expect_inside(const std::vector<Prim>& prims, float w, float h) {
  auto in = [&](float x, float y) { return std::isfinite(x) && std::isfinite(y) && x >= 0 && x <= w && y >= 0 && y <= h; };
  for (const auto& p : prims) {
    std::visit(
        [&](const auto& q) {
          using T = std::decay_t<decltype(q)>;
          if constexpr (std::is_same_v<T, Prim::Rect>) {
            // Two opposite corners are enough for an upright rectangle.
            EXPECT_TRUE(in(q.x, q.y) && in(q.x + q.w, q.y + q.h));
          } else if constexpr (std::is_same_v<T, Prim::Polyline> || std::is_same_v<T, Prim::Polygon>) {
            for (auto pt : q.points) EXPECT_TRUE(in(pt.x, pt.y));
          } else if constexpr (std::is_same_v<T, Prim::Text>) {
            // Only the anchor point is tested, so the width of the text plays no part here.
            EXPECT_TRUE(in(q.x, q.y));
          } else {
            // Whatever is left must have cx, cy and r; a new primitive type without them stops
            // compiling here and needs its own branch. The whole circle has to fit, not just its
            // centre.
            EXPECT_TRUE(in(q.cx - q.r, q.cy - q.r) && in(q.cx + q.r, q.cy + q.r));
          }
        },
        p.v);
  }
}

TEST(Bounds, LongLineKeepsFewPoints) {
  FakeMeasure m;
  Chart c;
  c.kind = ChartKind::Line;
  auto prims = chart::render::render(c, one_series(100000, false), m, 800, 500);
  // The sum runs over all polylines, not only the series line. The upper limit proves that points
  // are thinned, and the lower one that the curve was not simply dropped.
  std::size_t points = 0;
  for (const auto& l : all<Prim::Polyline>(prims)) points += l.points.size();
  EXPECT_LE(points, 10000u);
  EXPECT_GT(points, 100u);
  expect_inside(prims, 800, 500);
}

TEST(Bounds, LargeScatterKeepsFewMarkers) {
  FakeMeasure m;
  Chart c;
  c.kind = ChartKind::Scatter;
  auto prims = chart::render::render(c, one_series(100000, true), m, 800, 500);
  EXPECT_LE(all<Prim::Circle>(prims).size(), 5000u);
  // Too few markers would fail as well, so thinning must keep the shape of the cloud filled.
  EXPECT_GT(all<Prim::Circle>(prims).size(), 1000u);
  expect_inside(prims, 800, 500);
}

TEST(Bounds, ManySeriesManyCategories) {
  FakeMeasure m;
  ChartData d;
  for (int i = 0; i < 255; ++i) {
    SeriesData s;
    s.name = "S" + std::to_string(i);
    // 255 series of 20000 values make 5.1 million cells, enough for work that is not capped to
    // show.
    s.values.assign(20000, std::optional<double>(i));
    // The hole sits at a different category in each series, so stacking meets a missing value at
    // 255 separate places.
    s.values[std::size_t(i)] = std::nullopt;
    s.color = chart::Color::rgb(std::uint8_t(i), 0, 0);
    s.kind = ChartKind::Line;
    d.series.push_back(std::move(s));
  }
  Chart c;
  c.kind = ChartKind::LineStacked;
  c.legend = model::features::LegendPos::Right;
  auto prims = chart::render::render(c, d, m, 1000, 700);
  EXPECT_GT(prims.size(), 255u);
  expect_inside(prims, 1000, 700);
  c.kind = ChartKind::Combo;
  // The same data is reused with the first 40 series, now drawn as stacked columns in a combo
  // chart.
  d.series.resize(40);
  for (auto& s : d.series) s.kind = ChartKind::ColumnStacked;
  prims = chart::render::render(c, d, m, 1000, 700);
  EXPECT_GT(all<Prim::Rect>(prims).size(), 1000u);
  expect_inside(prims, 1000, 700);
}

TEST(Bounds, HostileValues) {
  FakeMeasure m;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (auto kind : {ChartKind::ColumnClustered, ChartKind::BarStacked100, ChartKind::AreaStacked, ChartKind::LineMarkers,
                    ChartKind::Scatter, ChartKind::Bubble, ChartKind::Combo}) {
    ChartData d;
    SeriesData s;
    s.name = "S";
    // The three lists have seven entries each. Read by index, entry 2 has a NaN value beside x 0
    // and size 1, and entry 4 a NaN x beside value 0 and size -1.
    s.values = {1e300, -1e300, nan, inf, 0, 1e-300, -inf};
    s.x_values = std::vector<std::optional<double>>{1e300, -1e300, 0, 1, nan, 2, 3};
    s.bubble_sizes = std::vector<std::optional<double>>{1e300, 1e-300, 1, inf, -1, 0, 2};
    s.kind = ChartKind::Line;
    model::features::Trendline t;
    // Degree 6 needs seven usable points in fit_trendline, while only four of the values above are
    // finite.
    t.kind = {model::features::trendline::Polynomial{6}};
    t.forward = 1e300;
    t.backward = inf;
    t.display_equation = t.display_r_squared = true;
    s.trendlines.push_back({t, s.color});
    d.series.push_back(s);
    // The second copy gives the stacked kinds something to add up, including 1e300 on top of
    // 1e300.
    d.series.push_back(s);
    Chart c;
    c.kind = kind;
    c.data_labels = true;
    c.legend = model::features::LegendPos::Bottom;
    // A thousand characters are far too wide for a 300 wide chart, so the title has to cope with
    // lack of room.
    c.title = std::string(1000, 'T');
    auto prims = chart::render::render(c, d, m, 300, 200);
    EXPECT_FALSE(prims.empty()) << int(kind);
    expect_inside(prims, 300, 200);
  }
}

TEST(Bounds, HugeDataForEveryOtherKind) {
  FakeMeasure m;
  // values is the series length before 50 more are added, and max_prims limits the whole output,
  // axes and texts included.
  struct Case {
    ChartKind kind;
    std::size_t values;
    std::size_t max_prims;
  };
  const Case cases[] = {
      {ChartKind::Pie, 20000, 20100},       {ChartKind::Doughnut, 20000, 20100}, {ChartKind::Sunburst, 20000, 20100},
      {ChartKind::Radar, 1000, 400},        {ChartKind::Funnel, 20000, 20100},   {ChartKind::Treemap, 5000, 20100},
      {ChartKind::Histogram, 100000, 500},  {ChartKind::Waterfall, 20000, 20500}, {ChartKind::Stock, 20000, 20500},
      {ChartKind::BoxWhisker, 100000, 5100},
  };
  for (const auto& c : cases) {
    // The extra 50 push the 20000 rows past a cap of that size. For Waterfall, 20050 values are
    // cut to 20000 boxes plus a total, and connectors are off at that count, which leaves 499
    // primitives for everything else.
    auto d = one_series(c.values + 50, false);
    Chart chart;
    chart.kind = c.kind;
    chart.data_labels = true;
    chart.gridlines = true;
    auto prims = chart::render::render(chart, d, m, 900, 600);
    // An empty or nearly empty chart would meet the upper limit too, so some output is required.
    EXPECT_GT(prims.size(), 1u) << int(c.kind);
    EXPECT_LE(prims.size(), c.max_prims) << int(c.kind);
    expect_inside(prims, 900, 600);
  }
}

TEST(Bounds, ManyBoxSeriesWithOutliers) {
  FakeMeasure m;
  ChartData d;
  for (int i = 0; i < 255; ++i) {
    SeriesData s;
    s.name = "S" + std::to_string(i);
    // The bulk lies between i and i + 9, so it never rises above 263, far below the outliers that
    // start at 1000.
    for (int k = 0; k < 200; ++k) s.values.push_back(k % 10 + i);
    // For series 0 all twenty outliers equal 1000.
    for (int k = 0; k < 20; ++k) s.values.push_back(1000 + k * i);
    s.color = chart::Color::rgb(std::uint8_t(i), 0, 0);
    d.series.push_back(std::move(s));
  }
  Chart c;
  c.kind = ChartKind::BoxWhisker;
  auto prims = chart::render::render(c, d, m, 1000, 700);
  // 255 * 20 is 5100, one circle for each outlier, so equal outliers must not be merged into one.
  EXPECT_GE(all<Prim::Circle>(prims).size(), 255u * 20);
  expect_inside(prims, 1000, 700);
}

TEST(Bounds, HostileValuesInEveryOtherKind) {
  FakeMeasure m;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (auto kind : {ChartKind::Pie, ChartKind::Doughnut, ChartKind::Sunburst, ChartKind::Radar, ChartKind::Funnel,
                    ChartKind::Treemap, ChartKind::Histogram, ChartKind::Waterfall, ChartKind::Stock,
                    ChartKind::BoxWhisker}) {
    ChartData d;
    SeriesData s;
    s.name = "S";
    // 5e-324 is the smallest positive double, and dividing by it or by a sum near it easily
    // overflows.
    s.values = {1e300, -1e300, nan, inf, 0, 1e-300, -inf, 1e300, 5e-324};
    for (int i = 0; i < 5; ++i) d.series.push_back(s);
    // Nine values meet three categories, one of them very long and one empty. "total" is third and
    // not last, so waterfall_boxes does not take that row as the total.
    d.categories = {std::string(500, 'c'), "", "total"};
    Chart c;
    c.kind = kind;
    c.data_labels = true;
    c.gridlines = true;
    c.legend = model::features::LegendPos::Left;
    // Besides a normal size, a tiny box and a very wide, flat one leave little or no room for the
    // plot once texts and legend are placed.
    for (auto [w, h] : {std::pair{300.f, 200.f}, std::pair{30.f, 20.f}, std::pair{5000.f, 12.f}}) {
      auto prims = chart::render::render(c, d, m, w, h);
      // Even then something must be drawn, and all of it must stay inside the box.
      EXPECT_FALSE(prims.empty()) << int(kind);
      expect_inside(prims, w, h);
    }
  }
}

}  // namespace

}  // namespace bounds_test
