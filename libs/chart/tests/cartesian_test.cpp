/*
 * Runs chart::render::cartesian on small data sets and checks the primitives it emits. Each test
 * fills a ChartData and hands it with a Chart to lay(), which returns a Laid: the primitive list
 * plus two reference ticks read back from it. From those ticks value_at() turns pixel positions
 * into data values, so bars can be checked in data units. Lines are told apart by colour and texts
 * by their anchors, so a test series must not use the grid or axis colour. Checks by index rely on
 * bars coming out series by series, then category by category.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "chart/render.h"
#include "chart_test_util.h"

namespace cartesian_test {
namespace {

using chart::ChartData;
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

// Light enough to get dark label text, where kB gets white; DataLabels depends on that contrast.
constexpr Color kC = Color::rgb(250, 250, 120);
const Bx kRect{0, 0, 400, 300};

// The kind matters for Combo charts, where the combo test sets it per series. LinesAndStackedLines
// leaves it at ColumnClustered and still expects lines, so there the chart's own kind decides.
SeriesData series(Vals v, Color c = kA, ChartKind kind = ChartKind::ColumnClustered) {
  SeriesData s;
  s.name = "S";
  s.values = std::move(v);
  s.color = c;
  s.kind = kind;
  return s;
}

Chart chart_of(ChartKind kind, bool labels = false) {
  Chart c;
  c.kind = kind;
  c.gridlines = true;
  c.data_labels = labels;
  return c;
}

struct Laid {
  std::vector<Prim> prims;
  // Value axis read back from the grid lines and their labels: value at a y.
  double lo_tick = 0, hi_tick = 0;
  float lo_pos = 0, hi_pos = 0;
  // Linear interpolation between the two reference ticks. With tick 0 at y 280 and tick 10 at y
  // 80, y 130 gives (280 - 130) / 200 * 10 = 7.5. Positions must fall as values rise, which holds
  // for y on screen; lay() negates x to get the same for horizontal charts.
  double value_at(float pos) const { return lo_tick + (lo_pos - pos) / (lo_pos - hi_pos) * (hi_tick - lo_tick); }
  std::vector<Prim::Rect> bars() const { return all<Prim::Rect>(prims); }
  // Right gives the labels of the primary axis, left of the plot; Left gives those of a secondary
  // axis on the other side. The Middle test keeps out category labels, which are anchored at Top.
  std::vector<std::string> axis_texts(chart::HAnchor h) const {
    std::vector<std::string> out;
    for (const auto& t : all<Prim::Text>(prims))
      if (t.halign == h && t.valign == chart::VAnchor::Middle) out.push_back(t.text);
    return out;
  }
};

// "25%" becomes 0.25, so percent axes read back as fractions. std::stod throws on a label that
// does not start with a number.
double parse_label(const std::string& t) {
  return t.ends_with("%") ? std::stod(t.substr(0, t.size() - 1)) / 100 : std::stod(t);
}

// The caller passes horizontal to match the chart kind, true for the Bar kinds; it picks both the
// layout and the way the axis is read back.
Laid lay(const Chart& c, const ChartData& d, bool horizontal = false) {
  static FakeMeasure m;
  Ctx ctx(m);
  chart::render::cartesian(ctx, c, d, kRect, horizontal);
  Laid out{std::move(ctx.prims)};
  std::vector<Prim::Polyline> grid;
  for (const auto& l : all<Prim::Polyline>(out.prims))
    if (l.color == chart::render::kGridColor) grid.push_back(l);
  std::vector<Prim::Text> labels;
  // Tick labels hang below the plot in a horizontal chart and stand left of it, right-aligned, in
  // a vertical one.
  for (const auto& t : all<Prim::Text>(out.prims))
    if (horizontal ? t.valign == chart::VAnchor::Top : (t.halign == chart::HAnchor::Right && t.valign == chart::VAnchor::Middle))
      labels.push_back(t);
  // Two grid lines are the least that fix a scale. Without them the ticks and positions stay 0,
  // and value_at() then divides by zero instead of giving a usable value.
  if (grid.size() >= 2 && labels.size() >= grid.size()) {
    out.lo_tick = parse_label(labels.front().text);
    // Labels and grid lines both run from the lowest tick up, so label i belongs to line i.
    // Indexing by the grid count rather than taking the last label skips other texts with the same
    // anchor that follow the ticks.
    out.hi_tick = parse_label(labels[grid.size() - 1].text);
    out.lo_pos = horizontal ? -grid.front().points[0].x : grid.front().points[0].y;
    out.hi_pos = horizontal ? -grid.back().points[0].x : grid.back().points[0].y;
  }
  return out;
}

// (base, top) of a vertical bar in data values.
std::pair<double, double> span_of(const Laid& l, const Prim::Rect& r) {
  // Screen y grows downwards, so the bottom edge r.y + r.h is the lower value. It holds for
  // vertical charts only, as it reads y and h.
  return {l.value_at(r.y + r.h), l.value_at(r.y)};
}

TEST(Cartesian, NothingWithoutPoints) {
  ChartData d;
  d.series.push_back(series({}));
  EXPECT_TRUE(lay(chart_of(ChartKind::ColumnClustered), d).prims.empty());
  ChartData cats_only;
  // Categories alone draw no axes or grid either: without a value there is no scale to lay out.
  cats_only.categories = {"a", "b"};
  EXPECT_TRUE(lay(chart_of(ChartKind::ColumnClustered), cats_only).prims.empty());
}

TEST(Cartesian, StackedColumns) {
  ChartData d;
  d.series = {series({3}), series({-2}, kB), series({4}, kC)};
  auto l = lay(chart_of(ChartKind::ColumnStacked), d);
  auto bars = l.bars();
  ASSERT_EQ(bars.size(), 3u);
  // Positive and negative values stack apart from zero: 4 starts at 3, on top of the first bar,
  // and is not pulled down by the -2 between them.
  const std::pair<double, double> want[] = {{0, 3}, {-2, 0}, {3, 7}};
  for (int i = 0; i < 3; ++i) {
    auto [b, t] = span_of(l, bars[std::size_t(i)]);
    EXPECT_NEAR(b, want[i].first, 1e-4) << i;
    EXPECT_NEAR(t, want[i].second, 1e-4) << i;
  }
  // One cluster position: all three share x and width band / 2.5.
  EXPECT_FLOAT_EQ(bars[0].x, bars[2].x);
}

TEST(Cartesian, HundredPercentStacks) {
  ChartData d;
  // Per category the totals are 1 + 3 = 4, 0 + 0 = 0 and 2. The first category splits at 1 / 4 =
  // 0.25, and the second must give bars of height 0 rather than a division by zero.
  d.series = {series({1, 0, std::nullopt}), series({3, 0, 2}, kB)};
  auto l = lay(chart_of(ChartKind::ColumnStacked100), d);
  EXPECT_EQ(l.axis_texts(chart::HAnchor::Right), (std::vector<std::string>{"0%", "20%", "40%", "60%", "80%", "100%"}));
  // Series 0 gives bars 0 and 1, series 1 gives bars 2 to 4, so bar 2 sits on bar 0 in the first
  // category.
  auto bars = l.bars();
  ASSERT_EQ(bars.size(), 5u);  // the missing value has no bar
  EXPECT_NEAR(span_of(l, bars[0]).second, 0.25, 1e-6);
  EXPECT_FLOAT_EQ(bars[1].h, 0);  // all-zero category
  EXPECT_NEAR(span_of(l, bars[2]).first, 0.25, 1e-6);
  EXPECT_NEAR(span_of(l, bars[2]).second, 1, 1e-6);
  EXPECT_FLOAT_EQ(bars[3].h, 0);
  EXPECT_NEAR(span_of(l, bars[4]).first, 0, 1e-6);  // 2 of a total of 2
  EXPECT_NEAR(span_of(l, bars[4]).second, 1, 1e-6);

  ChartData neg;
  // Shares are taken of the summed magnitudes, 1 + 3 = 4, and keep their sign: the stack runs
  // through -25% to -100%, and the axis ends at 0%.
  neg.series = {series({-1}), series({-3}, kB)};
  auto n = lay(chart_of(ChartKind::BarStacked100), neg, true);
  std::vector<std::string> ticks;
  for (const auto& t : all<Prim::Text>(n.prims))
    if (t.valign == chart::VAnchor::Top) ticks.push_back(t.text);
  EXPECT_EQ(ticks.front(), "-100%");
  EXPECT_EQ(ticks.back(), "0%");
}

TEST(Cartesian, LinesAndStackedLines) {
  ChartData d;
  d.series = {series({1, std::nullopt, 3, 4})};
  // Grid and axis lines are polylines too, so only the colour singles out those of a series.
  auto lines = [](const Laid& l, Color c) {
    std::vector<Prim::Polyline> out;
    for (const auto& p : all<Prim::Polyline>(l.prims))
      if (p.color == c) out.push_back(p);
    return out;
  };
  auto l = lay(chart_of(ChartKind::Line), d);
  EXPECT_EQ(lines(l, kA).size(), 1u);  // 1 alone draws nothing; 3, 4 draw one line
  d.series[0].values = {1, 2, std::nullopt, 3, 4};
  EXPECT_EQ(lines(lay(chart_of(ChartKind::Line), d), kA).size(), 2u);
  auto stacked = lines(lay(chart_of(ChartKind::LineStacked), d), kA);
  // Stacked lines do not break at the missing value: its slot gets a point as well, so five slots
  // make one line of five points.
  ASSERT_EQ(stacked.size(), 1u);
  EXPECT_EQ(stacked[0].points.size(), 5u);
  EXPECT_EQ(stacked[0].width, 2.25f);
  // Markers only on LineMarkers.
  EXPECT_TRUE(all<Prim::Circle>(lay(chart_of(ChartKind::Line), d).prims).empty());
  // One marker per present value, so the missing one leaves four.
  EXPECT_EQ(all<Prim::Circle>(lay(chart_of(ChartKind::LineMarkers), d).prims).size(), 4u);
}

TEST(Cartesian, AreaOfOneCategoryIsABand) {
  ChartData d;
  d.series = {series({5})};
  // One category gives a single x, which would make an area of no width; it is widened to 0.6 of
  // the plot instead, as a four-point polygon.
  auto l = lay(chart_of(ChartKind::Area), d);
  auto polys = all<Prim::Polygon>(l.prims);
  ASSERT_EQ(polys.size(), 1u);
  ASSERT_EQ(polys[0].points.size(), 4u);
  float lo = 1e9f, hi = -1e9f;
  for (auto p : polys[0].points) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
  const auto axis = all<Prim::Polyline>(l.prims);
  float plot_w = 0;
  // The category axis line spans the whole plot, so its two ends give the plot width.
  for (const auto& a : axis)
    if (a.color == chart::render::kAxisColor) plot_w = a.points[1].x - a.points[0].x;
  EXPECT_NEAR(hi - lo, 0.6f * plot_w, 1e-3);
}

TEST(Cartesian, ComboDrawsColumnsUnderLines) {
  ChartData d;
  // The line series comes first in the data, so drawing in data order would put the columns on top
  // of it.
  d.series = {series({1, 2}, kA, ChartKind::Line), series({2, 1}, kB, ChartKind::ColumnClustered)};
  auto l = lay(chart_of(ChartKind::Combo), d);
  // Signed, so that -1 can mean not found. first_bar keeps the first match, line_at the last.
  std::ptrdiff_t first_bar = -1, line_at = -1;
  for (std::size_t i = 0; i < l.prims.size(); ++i) {
    if (auto* r = std::get_if<Prim::Rect>(&l.prims[i].v); r && r->fill == kB && first_bar < 0) first_bar = std::ptrdiff_t(i);
    if (auto* p = std::get_if<Prim::Polyline>(&l.prims[i].v); p && p->color == kA) line_at = std::ptrdiff_t(i);
  }
  ASSERT_GE(first_bar, 0);
  ASSERT_GE(line_at, 0);
  EXPECT_LT(first_bar, line_at);
}

TEST(Cartesian, SecondaryAxis) {
  ChartData d;
  d.series = {series({1, 2}), series({100, 200}, kB)};
  d.series[1].secondary = true;
  auto l = lay(chart_of(ChartKind::ColumnClustered), d);
  EXPECT_FALSE(l.axis_texts(chart::HAnchor::Left).empty());
  // Each series fills its own axis.
  auto bars = l.bars();
  ASSERT_EQ(bars.size(), 4u);
  // Bars 1 and 3 are the second category of each series, 2 and 200. They come out equally high
  // only if each is measured on its own scale; on a shared one the first would be a hundredth of
  // the other.
  EXPECT_NEAR(bars[1].h, bars[3].h, 0.5f);
  d.series[0].secondary = true;  // every series secondary: one primary axis
  EXPECT_TRUE(lay(chart_of(ChartKind::ColumnClustered), d).axis_texts(chart::HAnchor::Left).empty());
  // Bars ignore the secondary flag.
  d.series[0].secondary = false;
  auto h = lay(chart_of(ChartKind::BarClustered), d, true);
  EXPECT_TRUE(h.axis_texts(chart::HAnchor::Left).empty());
}

// The value axis's own number format labels its ticks, over the series' source format.
TEST(Cartesian, AxisOwnFormatLabelsTheTicks) {
  ChartData d;
  d.series = {series({0.25, 0.5})};
  d.series[0].number_format = "#,##0";
  auto plain = lay(chart_of(ChartKind::ColumnClustered), d).axis_texts(chart::HAnchor::Right);
  // The loop below passes on an empty list, so the labels have to be there first.
  ASSERT_FALSE(plain.empty());
  for (const auto& t : plain) EXPECT_EQ(t.find('%'), std::string::npos) << t;
  d.y_format = "0.0%";
  auto own = lay(chart_of(ChartKind::ColumnClustered), d).axis_texts(chart::HAnchor::Right);
  ASSERT_FALSE(own.empty());
  for (const auto& t : own) EXPECT_TRUE(t.ends_with('%')) << t;
}

TEST(Cartesian, ForecastSlots) {
  ChartData d;
  Vals ten;
  for (int i = 1; i <= 10; ++i) ten.push_back(i);
  d.series = {series(ten, kA, ChartKind::Line)};
  model::features::Trendline t;
  t.kind = {model::features::trendline::Linear{}};
  // A part of a slot counts as a whole one: 2.4 periods forward need 3 slots, which makes 10 + 3 =
  // 13 bands across the plot.
  t.forward = 2.4;
  // Drawn in kB, so the trendline can be told from the series' own line in kA.
  d.series[0].trendlines.push_back({t, kB});
  auto l = lay(chart_of(ChartKind::Line), d);
  std::vector<Prim::Text> cats;
  for (const auto& x : all<Prim::Text>(l.prims))
    if (x.valign == chart::VAnchor::Top) cats.push_back(x);
  ASSERT_EQ(cats.size(), 10u);  // the three forecast slots have empty labels
  const float band = cats[1].x - cats[0].x;
  float plot_x = 0, plot_w = 0;
  for (const auto& a : all<Prim::Polyline>(l.prims))
    if (a.color == chart::render::kAxisColor) plot_x = a.points[0].x, plot_w = a.points[1].x - a.points[0].x;
  EXPECT_NEAR(band, plot_w / 13, 1e-3);
  // Category labels sit at the middle of their band, so the one for x = n is n - 0.5 bands from
  // the left edge.
  EXPECT_NEAR(cats[0].x, plot_x + band * 0.5f, 1e-3);
  // The trendline y = x runs on towards x = 12.4 and leaves the 0..12 scale at x = 12.
  std::vector<Prim::Polyline> trend;
  for (const auto& p : all<Prim::Polyline>(l.prims))
    if (p.color == kB) trend.push_back(p);
  ASSERT_EQ(trend.size(), 1u);
  // x = 12 lies 11.5 bands in, where the line is cut at the top of the scale.
  EXPECT_NEAR(trend[0].points.back().x, plot_x + plot_w * (12 - 0.5) / 13, 1e-2);
}

TEST(Cartesian, DataLabels) {
  ChartData d;
  d.series = {series({2, -1}), series({1, 1}, kC, ChartKind::ColumnStacked)};
  auto labels = all<Prim::Text>(lay(chart_of(ChartKind::ColumnClustered, true), d).prims);
  std::vector<Prim::Text> above, below;
  for (const auto& t : labels) {
    // The anchor separates the data label from an axis or category label that also reads "2".
    // Labels of positive bars stand on the bar end, those of negative bars hang below it.
    if (t.text == "2" && t.valign == chart::VAnchor::Bottom) above.push_back(t);
    if (t.text == "-1" && t.valign == chart::VAnchor::Top) below.push_back(t);
  }
  EXPECT_EQ(above.size(), 1u);
  EXPECT_EQ(below.size(), 1u);
  // Stacked labels sit inside their bars, dark on a light fill, white on a dark one.
  d.series = {series({2}, kC), series({3}, kB)};
  std::vector<Color> colours;
  for (const auto& t : all<Prim::Text>(lay(chart_of(ChartKind::ColumnStacked, true), d).prims))
    if (t.valign == chart::VAnchor::Middle && t.halign == chart::HAnchor::Center) colours.push_back(t.color);
  EXPECT_EQ(colours, (std::vector<Color>{chart::render::kDarkText, chart::render::kWhite}));
  // 201 points: no labels at all.
  Vals many(201, 1.0);
  // Labels stop above 200 points for the chart as a whole, not for the points beyond the limit;
  // the second half checks that exactly 200 still get one each.
  d.series = {series(many, kA, ChartKind::Line)};
  for (const auto& t : all<Prim::Text>(lay(chart_of(ChartKind::Line, true), d).prims))
    EXPECT_NE(t.valign, chart::VAnchor::Bottom);
  many.pop_back();
  d.series = {series(many, kA, ChartKind::Line)};
  std::size_t n = 0;
  for (const auto& t : all<Prim::Text>(lay(chart_of(ChartKind::Line, true), d).prims))
    n += t.valign == chart::VAnchor::Bottom;
  EXPECT_EQ(n, 200u);
}

TEST(Cartesian, HorizontalBarsRunFromTheBottom) {
  ChartData d;
  d.categories = {"first", "second"};
  d.series = {series({1, 2}), series({2, 1}, kB)};
  auto bars = lay(chart_of(ChartKind::BarClustered), d, true).bars();
  ASSERT_EQ(bars.size(), 4u);
  EXPECT_GT(bars[0].y, bars[1].y);  // category 1 lowest
  EXPECT_GT(bars[0].y, bars[2].y);  // cluster position 0 below position 1
  // Bars 1 and 3 are 2 and 1 in the second category, so on an axis from zero one is twice as wide
  // as the other.
  EXPECT_NEAR(bars[1].w, 2 * bars[3].w, 1e-3);
}

}  // namespace

namespace {

// Date-formatted value labels follow the workbook's date system.
TEST(Cartesian, DateLabelsInA1904Workbook) {
  ChartData d;
  d.series = {series({45000})};
  d.series[0].number_format = "yyyy-mm-dd";
  // Captures d by reference, so the second call sees the changed date system. Only the data label
  // is anchored at Bottom.
  auto label = [&] {
    for (const auto& t : all<Prim::Text>(lay(chart_of(ChartKind::ColumnClustered, true), d).prims))
      if (t.valign == chart::VAnchor::Bottom) return t.text;
    return std::string();
  };
  EXPECT_EQ(label(), "2023-03-15");
  d.date_system = core::date::DateSystem::D1904;
  // The same serial lies 1,462 days later when days count from 1904: four years, including one
  // leap day, and one day more.
  EXPECT_EQ(label(), "2027-03-16");
}

}  // namespace

}  // namespace cartesian_test
