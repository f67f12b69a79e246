/*
 * Checks the chart renderer both as a whole and in its steps: the final clipping pass, value
 * clean-up, line breaking, text fitting, markers, colours, legend and titles. Most tests build a
 * chart and its data, render them with a measure whose text widths can be worked out by hand, and
 * filter the returned primitives by type. Primitives do not say what they stand for, so the tests
 * find parts by drawing order, text, size or line width; a change in that order moves the indices
 * used here. Measures at two scales check that the layout follows the text size instead of fixed
 * distances.
 */
#include "chart/render.h"

#include "chart_test_util.h"
#include "model/style.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace render_test {
namespace {

using chart::Color;
using chart::Prim;
using chart::Stroke;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr Color kRed = Color::rgb(255, 0, 0);

TEST(Finalize, DropsWhatCannotBePainted) {
  // All cases use a box of 100 x 100. The rect at x 120 begins past the right edge, and the circle
  // at x -5 with radius 3 ends at -2. The wedge centred at x 0 goes because its radius is held to
  // the distance to the nearest edge, which is 0.
  struct Case {
    const char* what;
    Prim prim;
  } cases[] = {
      {"rect with NaN", {Prim::Rect{kNan, 0, 10, 10}}},
      {"rect outside", {Prim::Rect{120, 10, 10, 10}}},
      {"rect without area", {Prim::Rect{10, 10, 0, 10}}},
      {"polyline of one point", {Prim::Polyline{{{1, 1}}, kRed}}},
      {"polyline with NaN width", {Prim::Polyline{{{1, 1}, {5, 5}}, kRed, kNan}}},
      {"polyline with NaN point", {Prim::Polyline{{{1, 1}, {kNan, 5}}, kRed}}},
      {"polygon of two points", {Prim::Polygon{{{1, 1}, {5, 5}}, kRed}}},
      {"wedge with NaN angle", {Prim::Wedge{50, 50, 10, 0, 0, kNan, kRed}}},
      {"wedge on the edge", {Prim::Wedge{0, 50, 10, 0, 0, 1, kRed}}},
      {"circle with NaN radius", {Prim::Circle{50, 50, kNan, kRed}}},
      {"circle outside", {Prim::Circle{-5, 50, 3, kRed}}},
      {"empty text", {Prim::Text{"", 10, 10}}},
      {"text with NaN angle", {Prim::Text{"a", 10, 10, 10, kRed, kNan}}},
  };
  // Each primitive is finalized alone, so a failure names its case.
  for (const auto& c : cases) EXPECT_TRUE(chart::render::finalize({c.prim}, 100, 100).empty()) << c.what;
}

// Unlike the cases above, these can still be painted after a correction, so exactly one primitive
// must come back, equal to the expected one in all its fields.
TEST(Finalize, ClipsToTheBox) {
  // Rects are cut: y -20 with height 70 ends at 50, so 0 to 50 remains. Circles and wedges keep
  // their centre and shrink: at x 98 only 2 units are left to the edge. Polyline points are held
  // to the box one coordinate at a time, so (200, 120) becomes (100, 100) and the slope may
  // change. A corner radius of 9 on a side of 4 becomes 2. An outline of zero or NaN width is
  // removed while its shape stays.
  struct Case {
    const char* what;
    Prim in, out;
  } cases[] = {
      {"bar past the top", {Prim::Rect{10, -20, 5, 70}}, {Prim::Rect{10, 0, 5, 50}}},
      {"negative size normalised", {Prim::Rect{30, 30, -10, -10}}, {Prim::Rect{20, 20, 10, 10}}},
      {"radius held to half the side", {Prim::Rect{0, 0, 10, 4, 9}}, {Prim::Rect{0, 0, 10, 4, 2}}},
      {"NaN radius", {Prim::Rect{0, 0, 10, 4, kNan}}, {Prim::Rect{0, 0, 10, 4, 0}}},
      {"outline width capped", {Prim::Rect{0, 0, 10, 10, 0, kRed, Stroke{kRed, 80}}},
       {Prim::Rect{0, 0, 10, 10, 0, kRed, Stroke{kRed, 50}}}},
      {"zero-width outline dropped", {Prim::Rect{0, 0, 10, 10, 0, kRed, Stroke{kRed, 0}}},
       {Prim::Rect{0, 0, 10, 10, 0, kRed}}},
      {"circle near the edge", {Prim::Circle{98, 50, 5, kRed}}, {Prim::Circle{98, 50, 2, kRed}}},
      {"wedge near the edge", {Prim::Wedge{96, 50, 30, 2, 0, 1, kRed}}, {Prim::Wedge{96, 50, 4, 2, 0, 1, kRed}}},
      {"ring inner held to the radius", {Prim::Wedge{50, 50, 10, 40, 0, 1, kRed}},
       {Prim::Wedge{50, 50, 10, 10, 0, 1, kRed}}},
      {"polyline points and width", {Prim::Polyline{{{-5, 5}, {200, 120}}, kRed, 0.01f}},
       {Prim::Polyline{{{0, 5}, {100, 100}}, kRed, 0.1f}}},
      {"polygon outline NaN", {Prim::Polygon{{{1, 1}, {5, 1}, {5, 5}}, kRed, Stroke{kRed, kNan}}},
       {Prim::Polygon{{{1, 1}, {5, 1}, {5, 5}}, kRed}}},
      {"text anchor and size", {Prim::Text{"a", -3, 130, 500}}, {Prim::Text{"a", 0, 100, 200}}},
  };
  for (const auto& c : cases) {
    auto out = chart::render::finalize({c.in}, 100, 100);
    // An assertion that stops the test, because out[0] is read next.
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0], c.out) << c.what;
  }
}

TEST(Finalize, KeepsOrder) {
  std::vector<Prim> in{{Prim::Text{"b", 1, 1}}, {Prim::Rect{kNan, 0, 1, 1}}, {Prim::Circle{5, 5, 1, kRed}}};
  auto out = chart::render::finalize(in, 10, 10);
  // The rect in the middle is dropped for its NaN; its neighbours keep their order, so out[1] is
  // in[2].
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[1], in[2]);
}

TEST(SanitizeVals, NonFiniteBecomeAbsentAndHugeAreClamped) {
  std::vector<std::optional<double>> in{1.5, std::nullopt, std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN(), 1e308, -1e308};
  auto out = chart::render::sanitize_vals(in);
  // Bad values turn absent and are not erased, so every value keeps its index. Clamping to 1e300
  // leaves headroom: two values of 1e308 add up to infinity in a double, two of 1e300 do not.
  std::vector<std::optional<double>> want{1.5, std::nullopt, std::nullopt, std::nullopt, 1e300, -1e300};
  EXPECT_EQ(out, want);
}

}  // namespace

// ---- The rendering pipeline ----

namespace {

using chart::ChartData;
using chart::SeriesData;
using chart::render::Ctx;
using chart::render::Swatch;
using chart_test::all;
using chart_test::FakeMeasure;
using model::features::Chart;
using model::features::ChartKind;
using model::features::LegendPos;

// The default colour matters: the tests of point colours and of the waterfall legend expect this
// red back.
SeriesData series(std::string name, std::vector<std::optional<double>> values, Color color = kRed) {
  SeriesData s;
  s.name = std::move(name);
  s.values = std::move(values);
  s.color = color;
  return s;
}

// Titles stay unset and the legend is off unless asked for, so each test adds only the parts it
// measures.
Chart chart_of(ChartKind kind, LegendPos legend = LegendPos::None) {
  Chart c;
  c.kind = kind;
  c.legend = legend;
  return c;
}

TEST(Render, UnusableBoxes) {
  FakeMeasure m;
  ChartData d;
  d.series.push_back(series("S", {1, 2}));
  const Chart c = chart_of(ChartKind::ColumnClustered);
  // A side below 1, far too large, NaN or infinite yields no primitives, not even the background.
  EXPECT_TRUE(chart::render::render(c, d, m, 0.5f, 100).empty());
  EXPECT_TRUE(chart::render::render(c, d, m, 100, 2e7f).empty());
  EXPECT_TRUE(chart::render::render(c, d, m, kNan, 100).empty());
  EXPECT_TRUE(chart::render::render(c, d, m, 100, std::numeric_limits<float>::infinity()).empty());
  // The smallest box used here still gets its background, but nothing fits inside it.
  auto tiny = chart::render::render(c, d, m, 1, 1);
  ASSERT_EQ(tiny.size(), 1u);
  EXPECT_EQ(tiny[0], (Prim{Prim::Rect{0, 0, 1, 1, 0, chart::render::kWhite, Stroke{chart::render::kGridColor, 1}}}));
}

TEST(Render, Titles) {
  FakeMeasure m;
  ChartData one;
  one.series.push_back(series("Revenue", {1, 2}));
  // Two data sets are needed because a single series lends its name to a chart without a title,
  // and two series do not.
  ChartData two = one;
  two.series.push_back(series("Cost", {1, 2}));
  Chart c = chart_of(ChartKind::Pie);  // no kind routine yet: only the frame parts

  auto prims = chart::render::render(c, one, m, 400, 300);
  auto titles = all<Prim::Text>(prims);
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], (Prim::Text{"Revenue", 200, 10, 14, chart::render::kTextColor, 0, false, chart::HAnchor::Center,
                                   chart::VAnchor::Top}));
  EXPECT_TRUE(all<Prim::Text>(chart::render::render(c, two, m, 400, 300)).empty());
  // A blank title differs from an unset one: it also suppresses the series name.
  c.title = "   ";
  EXPECT_TRUE(all<Prim::Text>(chart::render::render(c, one, m, 400, 300)).empty());
  // Spaces at both ends are trimmed before the title is drawn.
  c.title = "  Plan ";
  EXPECT_EQ(chart_test::texts(chart::render::render(c, two, m, 400, 300)), std::vector<std::string>{"Plan"});
  // A short box: size 0.12 x height, raised to 4.
  titles = all<Prim::Text>(chart::render::render(c, two, m, 400, 20));
  ASSERT_EQ(titles.size(), 1u);
  // 0.12 x 20 is 2.4, below the floor of 4.
  EXPECT_FLOAT_EQ(titles[0].size, 4);

  // The title band is 14 x 1.3 + 4 = 22.2 below the padding of 10: a top legend's row
  // centre lies at 10 + 22.2 + 7.2.
  c.legend = LegendPos::Top;
  auto legend = all<Prim::Rect>(chart::render::render(c, two, m, 400, 300));
  // The first rect is the background and the second the first legend swatch; adding 3.6 to its top
  // gives the centre of the row.
  ASSERT_GE(legend.size(), 2u);
  EXPECT_FLOAT_EQ(legend[1].y + 3.6f, 10 + 22.2f + 7.2f);
  c.title = "   ";  // blanks take no room
  legend = all<Prim::Rect>(chart::render::render(c, two, m, 400, 300));
  EXPECT_FLOAT_EQ(legend[1].y + 3.6f, 10 + 7.2f);
}

// A title that breaks lines shows each line centred on its own, one below the other, and
// takes their room; any other text that breaks lines is cut the same way about its anchor.
TEST(Render, TextsThatBreakLines) {
  FakeMeasure m;
  ChartData two;
  two.series.push_back(series("Revenue", {1, 2}));
  two.series.push_back(series("Cost", {1, 2}));
  Chart c = chart_of(ChartKind::Pie);
  // The carriage return and line feed together count as one break, and neither shows up in the
  // drawn lines.
  c.title = "Revenue 2024\r\nby region";
  c.legend = LegendPos::Top;
  const auto prims = chart::render::render(c, two, m, 400, 300);
  const auto titles = all<Prim::Text>(prims);
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ(titles[0], (Prim::Text{"Revenue 2024", 200, 10, 14, chart::render::kTextColor, 0, false,
                                   chart::HAnchor::Center, chart::VAnchor::Top}));
  // The second line sits one step of 1.2 x 14 = 16.8 lower, at 26.8.
  EXPECT_EQ(titles[1], (Prim::Text{"by region", 200, 10 + 14 * 1.2f, 14, chart::render::kTextColor, 0, false,
                                   chart::HAnchor::Center, chart::VAnchor::Top}));
  // The band grows by one line: the top legend's row centre moves down 16.8.
  const auto legend = all<Prim::Rect>(prims);
  ASSERT_GE(legend.size(), 2u);
  EXPECT_FLOAT_EQ(legend[1].y + 3.6f, 10 + 22.2f + 16.8f + 7.2f);

  // One text before breaking, and the anchor expected for each line that comes out of it.
  struct Case {
    const char* name;
    Prim::Text text;
    std::vector<std::pair<float, float>> at;  // where each line is anchored
  };
  // At size 10 a step is 12. A top anchor keeps the first line in place, a bottom anchor the last,
  // and a middle anchor spreads two lines by 6 either way. The step turns with the text: (0, 12)
  // turned by a quarter is (-12, 0), so x goes from 50 to 38. An empty line yields no primitive
  // but still counts as a step, so the next line lands at 20 + 24 = 44.
  const Case cases[] = {
      {"top: lines go down", {"a\nb", 50, 20, 10, {}, 0, false, chart::HAnchor::Center, chart::VAnchor::Top},
       {{50, 20}, {50, 32}}},
      {"bottom: the last line stays", {"a\nb\nc", 50, 80, 10, {}, 0, false, chart::HAnchor::Left, chart::VAnchor::Bottom},
       {{50, 56}, {50, 68}, {50, 80}}},
      {"middle: about the anchor", {"a\nb", 50, 50, 10, {}, 0, false, chart::HAnchor::Right, chart::VAnchor::Middle},
       {{50, 44}, {50, 56}}},
      {"turned a quarter: lines go left", {"a\nb", 50, 50, 10, {}, std::numbers::pi_v<float> / 2, false,
                                           chart::HAnchor::Center, chart::VAnchor::Top},
       {{50, 50}, {38, 50}}},
      {"an empty line keeps its room", {"a\n\nb", 50, 20, 10, {}, 0, false, chart::HAnchor::Center, chart::VAnchor::Top},
       {{50, 20}, {50, 44}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto out = all<Prim::Text>(chart::render::break_lines({Prim{k.text}}, m));
    // Stops the test on a wrong count, as the loop below indexes both lists.
    ASSERT_EQ(out.size(), k.at.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].text.find('\n'), std::string::npos);
      // Every line keeps the alignment of the whole text, so each is aligned on its own about the
      // anchor.
      EXPECT_EQ(out[i].halign, k.text.halign);
      // Compared with a tolerance, because the cosine of a float quarter turn is not exactly 0.
      EXPECT_NEAR(out[i].x, k.at[i].first, 1e-4);
      EXPECT_NEAR(out[i].y, k.at[i].second, 1e-4);
    }
  }
}

TEST(Render, FitShortensNeverToALoneEllipsis) {
  FakeMeasure m;
  Ctx ctx(m);
  // Size 10: 5 units per character; 6 characters and the ellipsis need 35.
  EXPECT_EQ(ctx.fit("seventeen-letters", 10, 35), "sevent…");
  // An eighth character would need 40, so 39.9 gives the same result as 35.
  EXPECT_EQ(ctx.fit("seventeen-letters", 10, 39.9f), "sevent…");
  EXPECT_EQ(ctx.fit("seventeen-letters", 10, 85), "seventeen-letters");
  // One character and the ellipsis need 10; below that the result is empty.
  EXPECT_EQ(ctx.fit("seventeen-letters", 10, 9.9f), "");
  EXPECT_EQ(ctx.fit("x", 10, 2), "");
  EXPECT_EQ(ctx.fit("", 10, 0), "");
  EXPECT_EQ(ctx.fit("ääää", 10, 15), "ää…");  // characters, not bytes
  // Long texts: a bisection, at most 11 measurements.
  m.calls = 0;
  // 50 / 5 = 10 characters, one of them the ellipsis.
  EXPECT_EQ(ctx.fit(std::string(5000, 'a'), 10, 50), std::string(9, 'a') + "…");
  // Halving a range of 400 takes 9 steps, as 2^9 = 512, so this limit holds for a bisection and
  // fails for a scan character by character.
  EXPECT_LE(m.calls, 11);
  // Only the first 400 characters are considered.
  EXPECT_EQ(ctx.fit(std::string(5000, 'a'), 10, 10000), std::string(399, 'a') + "…");
}

TEST(Render, Markers) {
  FakeMeasure m;
  // Every call gets a new context, so circles from one case are not counted in the next.
  auto count = [&](std::vector<std::optional<chart::Point>> pts) {
    Ctx ctx(m);
    chart::render::draw_markers(ctx, pts, kRed);
    return all<Prim::Circle>(ctx.prims).size();
  };
  // Markers are thinned by cells 2 units wide. 10.2 and 11.9 share the cell from 10 to 12, and
  // 20.9 and 21.5 the one from 20 to 22, so one circle is drawn.
  EXPECT_EQ(count({chart::Point{10.2f, 20.9f}, chart::Point{11.9f, 21.5f}}), 1u);
  // Only 0.2 apart, but on either side of the cell edge at 12, so both are drawn: cells decide,
  // not distance.
  EXPECT_EQ(count({chart::Point{11.9f, 20}, chart::Point{12.1f, 20}}), 2u);
  // Only the absent point is skipped. NaN and huge coordinates still give a circle each; casting
  // such floats straight to an integer cell would be undefined behaviour in C++.
  EXPECT_EQ(count({std::nullopt, chart::Point{kNan, 1}, chart::Point{1e30f, -1e30f}}), 2u);
  std::vector<std::optional<chart::Point>> many;
  for (int i = 0; i < 20000; ++i) many.push_back(chart::Point{float(i * 3), 5});
  // The points are 3 apart, so no two share a cell, and 5000 is a cap on the number of markers,
  // not an effect of the thinning.
  EXPECT_EQ(count(many), 5000u);
  Ctx ctx(m);
  chart::render::draw_markers(ctx, std::vector<std::optional<chart::Point>>{chart::Point{4, 5}}, kRed);
  EXPECT_EQ(ctx.prims[0], (Prim{Prim::Circle{4, 5, 3.5f, kRed, Stroke{chart::render::kWhite, 0.75f}}}));
}

TEST(Render, PointColours) {
  ChartData d;
  // Without any series, index 0 takes the first colour of the palette.
  EXPECT_EQ(chart::render::point_color(d, 0), Color::rgb(0x15, 0x60, 0x82));
  d.series.push_back(series("S", {1}, kRed));
  // The first point takes the colour of the first series; later points go by the palette at their
  // own index.
  EXPECT_EQ(chart::render::point_color(d, 0), kRed);
  EXPECT_EQ(chart::render::point_color(d, 1), Color::rgb(0xE9, 0x71, 0x32));
  EXPECT_EQ(chart::render::point_color(d, 5), Color::rgb(0x4E, 0xA7, 0x2E));
  auto t = model::style::apply_tint({0x15, 0x60, 0x82}, 0.4);
  // Index 6 starts the palette again, with its first colour lightened by a tint of 0.4.
  EXPECT_EQ(chart::render::point_color(d, 6), Color::rgb(t.r, t.g, t.b));
  // Indices 36 apart share a colour.
  EXPECT_EQ(chart::render::point_color(d, 37), chart::render::point_color(d, 1));
}

TEST(Render, LegendEntries) {
  ChartData d;
  // The middle category is blank and there is none for the fourth value; the pie legend below
  // treats these two cases differently.
  d.categories = {"a", "", "c"};
  d.series.push_back(series("Sales", {1, 2, 3, 4}));
  model::features::Trendline lin;
  // The trendline has no name here, so its entry is built from its kind and the name of its
  // series.
  lin.kind = {model::features::trendline::Linear{}};
  d.series[0].trendlines.push_back({lin, Color::rgb(1, 2, 3)});
  d.series.push_back(series("Cost", {1}, Color::rgb(0, 0, 255)));
  auto labels = [](const std::vector<chart::render::LegendEntry>& es) {
    std::vector<std::string> out;
    for (const auto& e : es) out.push_back(e.label);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_TRUE(chart::render::legend_entries(chart_of(ChartKind::Line, LegendPos::None), d).empty());
  auto line = chart::render::legend_entries(chart_of(ChartKind::Line, LegendPos::Right), d);
  // Trendlines come after all the series, not next to the one they belong to.
  EXPECT_EQ(labels(line), (V{"Sales", "Cost", "Linear (Sales)"}));
  EXPECT_EQ(line[0].swatch, Swatch::Line);
  EXPECT_EQ(line[2].swatch, Swatch::Line);
  EXPECT_EQ(line[2].color, Color::rgb(1, 2, 3));
  EXPECT_EQ(labels(chart::render::legend_entries(chart_of(ChartKind::ColumnStacked, LegendPos::Right), d)),
            (V{"Sales", "Cost"}));  // stacked kinds list no trendlines
  EXPECT_EQ(chart::render::legend_entries(chart_of(ChartKind::LineMarkers, LegendPos::Top), d)[0].swatch,
            Swatch::LineMarker);
  EXPECT_EQ(chart::render::legend_entries(chart_of(ChartKind::Bubble, LegendPos::Top), d)[0].swatch, Swatch::Marker);
  EXPECT_EQ(chart::render::legend_entries(chart_of(ChartKind::Area, LegendPos::Top), d)[0].swatch, Swatch::Square);
  auto pie = chart::render::legend_entries(chart_of(ChartKind::Pie, LegendPos::Right), d);
  // Pie entries follow the four values of the first series. The blank category keeps its blank
  // label, while the missing one is replaced by its position, counted from 1.
  EXPECT_EQ(labels(pie), (V{"a", "", "c", "4"}));
  EXPECT_EQ(pie[1].color, chart::render::point_color(d, 1));
  auto fall = chart::render::legend_entries(chart_of(ChartKind::Waterfall, LegendPos::Bottom), d);
  // A waterfall has three fixed entries whatever the series are; the total takes the colour of the
  // first series.
  EXPECT_EQ(labels(fall), (V{"Increase", "Decrease", "Total"}));
  EXPECT_EQ(fall[2].color, kRed);
  // These kinds have no legend even when a position is set.
  for (auto k : {ChartKind::Histogram, ChartKind::Funnel, ChartKind::Stock})
    EXPECT_TRUE(chart::render::legend_entries(chart_of(k, LegendPos::Right), d).empty());
  // In a combo the series' own kinds pick swatches and trendline entries.
  d.series[0].kind = ChartKind::ColumnStacked;
  // A series in a combo whose own kind is Combo gets the swatch of a line.
  d.series[1].kind = ChartKind::Combo;
  auto combo = chart::render::legend_entries(chart_of(ChartKind::Combo, LegendPos::Right), d);
  // The first series is now a stacked column, so its trendline is left out as it is in a stacked
  // chart.
  EXPECT_EQ(labels(combo), (V{"Sales", "Cost"}));
  EXPECT_EQ(combo[0].swatch, Swatch::Square);
  EXPECT_EQ(combo[1].swatch, Swatch::Line);
  // A name that is set but empty is used as it is, so the last label is blank and not "Linear
  // (Sales)". The series becomes a line again so that its trendline is listed at all.
  d.series[0].trendlines[0].trendline.name = "";
  d.series[0].kind = ChartKind::Line;
  EXPECT_EQ(labels(chart::render::legend_entries(chart_of(ChartKind::Combo, LegendPos::Right), d)), (V{"Sales", "Cost", ""}));
}

TEST(Render, LegendLayout) {
  FakeMeasure m;
  ChartData d;
  d.series.push_back(series("A rather long series name", {1, 2}));
  d.series.push_back(series("Another long series name", {1, 2}));
  Chart c = chart_of(ChartKind::Pie, LegendPos::Right);  // pie: the legend alone fills the box
  c.legend = LegendPos::Right;
  c.kind = ChartKind::Line;
  c.title = "";
  // 200 x 200: pad 8, free width 184; 35 % of it is 64.4, less than the natural widths.
  auto prims = chart::render::render(c, d, m, 200, 200);
  auto lines = all<Prim::Polyline>(prims);
  ASSERT_GE(lines.size(), 2u);
  // 8 + 184 - 64.4 = 127.6. The legend's swatches are the first polylines drawn, ahead of those of
  // the plot.
  EXPECT_FLOAT_EQ(lines[0].points[0].x, 8 + 184 - 184 * 0.35f);
  auto labels = all<Prim::Text>(prims);
  ASSERT_GE(labels.size(), 2u);
  // The ellipsis takes three bytes in UTF-8, hence the last three bytes of the string.
  EXPECT_EQ(labels[0].text.substr(labels[0].text.size() - 3), "…");
  // Of the 64.4 units 18.4 go to the swatch and its gaps, which leaves 46 for the text; 0.5 allows
  // for rounding.
  EXPECT_LE(m.text_width(labels[0].text, false, 9), 184 * 0.35f - 18.4f + 0.5f);

  // A short chart with a bottom legend: one row, the entries that do not fit are missing.
  c.legend = LegendPos::Bottom;
  d.series.push_back(series("Third", {1}));
  prims = chart::render::render(c, d, m, 300, 40);
  std::size_t swatches = 0;
  for (const auto& l : all<Prim::Polyline>(prims))
    if (l.width == 2) ++swatches;
  // At size 9 the names measure 112.5, 108 and 22.5, together 243 of the 300 units before
  // swatches, gaps and padding. Whether one or two entries fit is left open.
  EXPECT_GE(swatches, 1u);
  EXPECT_LT(swatches, 3u);
}

TEST(Render, AxisTitles) {
  FakeMeasure m;
  ChartData d;
  d.series.push_back(series("S", {1, 2}));
  // With one series its name would become the chart title and turn up among the texts indexed
  // below.
  d.series.push_back(series("T", {1, 2}));
  Chart c = chart_of(ChartKind::Histogram);
  c.x_title = " Months ";
  c.y_title = "Units";
  auto texts = all<Prim::Text>(chart::render::render(c, d, m, 400, 300));
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "Months");
  EXPECT_EQ(texts[0].valign, chart::VAnchor::Bottom);
  // The bottom edge of the text stands on the padding: 300 - 10.
  EXPECT_FLOAT_EQ(texts[0].y, 290);
  EXPECT_EQ(texts[1].text, "Units");
  // A negative quarter turn makes the title read upwards.
  EXPECT_FLOAT_EQ(texts[1].angle, -std::numbers::pi_v<float> / 2);
  EXPECT_FLOAT_EQ(texts[1].x, 10);
  // Kinds without axis titles ignore them.
  for (auto k : {ChartKind::Pie, ChartKind::Doughnut, ChartKind::Radar, ChartKind::Funnel, ChartKind::Treemap,
                 ChartKind::Sunburst}) {
    c.kind = k;
    for (const auto& t : all<Prim::Text>(chart::render::render(c, d, m, 400, 300)))
      EXPECT_TRUE(t.text != "Months" && t.text != "Units") << int(k);
  }
  // No series: nothing past the legend.
  c.kind = ChartKind::Waterfall;
  // Only the background is left, although both axis titles are still set.
  EXPECT_EQ(chart::render::render(c, ChartData{}, m, 400, 300).size(), 1u);
}

// Half an em a character and lines 1.2 x the size apart, both scaled by `k`: paper's
// measure at 1, the screen's (a third larger in chart units) at 4/3.
struct Scaled : chart::Measure {
  float k;
  explicit Scaled(float k) : k(k) {}
  float text_width(std::string_view t, bool, float size) const override {
    float n = 0;
    // Counts characters, not bytes: in UTF-8 every byte after the first of a character has the top
    // bits 10 and is skipped. The Arabic and Japanese names further down depend on this.
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    return n * 0.5f * size * k;
  }
  float line_step(float size) const override { return 1.2f * size * k; }
};

// Axis titles of two lines keep clear of the axis labels, whatever the line step: paper
// steps 1.2 x the size, the screen draws and steps a third larger in chart units.
TEST(Render, AxisTitlesOfSeveralLinesKeepClearOfTheLabels) {
  struct Box {
    float x0, y0, x1, y1;
  };
  // The box a text takes: upright, or turned a quarter to read upwards.
  auto box = [](const Prim::Text& t, const Scaled& m) {
    // The height is that of a single line, as texts arrive here already broken into lines.
    const float w = m.text_width(t.text, t.bold, t.size), h = t.size * m.k;
    // Turns the anchors into fractions 0, 0.5 and 1 of the text's size. This needs the enumerators
    // to count 0, 1, 2 from left to right and from top to bottom.
    const float fx = 0.5f * static_cast<float>(t.halign), fy = 0.5f * static_cast<float>(t.valign);
    if (t.angle == 0) return Box{t.x - w * fx, t.y - h * fy, t.x - w * fx + w, t.y - h * fy + h};
    // A text that reads upwards starts at the bottom: anchored at its left end it covers y - w to
    // y, anchored at its centre half of w either way. Any angle other than 0 is taken for this
    // turn.
    return Box{t.x - h * fy, t.y - w * (1 - fx), t.x - h * fy + h, t.y + w * fx};
  };
  // Strict comparisons, so boxes that merely touch do not overlap.
  auto overlap = [](Box a, Box b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; };
  ChartData d;
  // The single series names the chart, so the chart title "S" is among the labels checked against
  // the axis titles.
  d.series.push_back(series("S", {120, 340, 90}));
  d.categories = {"North", "South", "West"};
  const std::vector<std::string> title_lines{"Amount (USD)", "thousands", "Region", "second line"};
  for (const float k : {1.f, 4.f / 3}) {
    for (const auto kind : {ChartKind::ColumnClustered, ChartKind::BarClustered, ChartKind::Line}) {
      SCOPED_TRACE("step " + std::to_string(k) + ", kind " + std::to_string(int(kind)));
      const Scaled m(k);
      Chart c = chart_of(kind);
      c.y_title = "Amount (USD)\nthousands";
      c.x_title = "Region\nsecond line";
      std::vector<Box> titles, labels;
      for (const auto& t : all<Prim::Text>(chart::render::render(c, d, m, 400, 300))) {
        // A text is an axis title if it equals one of the four lines; everything else counts as a
        // label.
        const bool title = std::ranges::find(title_lines, t.text) != title_lines.end();
        (title ? titles : labels).push_back(box(t, m));
      }
      // Two lines for each of two titles. Without this and the next check, a missing text would
      // let the overlap loops pass with nothing to compare.
      ASSERT_EQ(titles.size(), 4u) << "every line of both titles shows";
      ASSERT_GE(labels.size(), 5u);
      for (const Box& t : titles)
        for (const Box& l : labels)
          EXPECT_FALSE(overlap(t, l)) << t.x0 << "," << t.y0 << " " << t.x1 << "," << t.y1 << " over " << l.x0 << ","
                                      << l.y0 << " " << l.x1 << "," << l.y1;
    }
  }
}

// Each title stands by its own axis: a bar chart's category title beside the categories at
// the left and its value title under the values, a column chart's the other way about.
TEST(Render, AxisTitlesStandByTheirOwnAxes) {
  FakeMeasure m;
  ChartData d;
  d.series.push_back(series("S", {120, 340, 90}));
  d.categories = {"North", "South", "West"};
  for (const auto kind : {ChartKind::BarClustered, ChartKind::BarStacked, ChartKind::BarStacked100,
                          ChartKind::ColumnClustered, ChartKind::Line}) {
    SCOPED_TRACE(int(kind));
    // In bar charts the category axis runs up the left side, so the two titles change places. The
    // x title still belongs to the categories and the y title to the values.
    const bool across = kind == ChartKind::BarClustered || kind == ChartKind::BarStacked || kind == ChartKind::BarStacked100;
    Chart c = chart_of(kind);
    c.x_title = "Region";
    c.y_title = "Amount";
    std::optional<Prim::Text> category, value, north;
    for (const auto& t : all<Prim::Text>(chart::render::render(c, d, m, 400, 300))) {
      if (t.text == "Region") category = t;
      if (t.text == "Amount") value = t;
      if (t.text == "North") north = t;
    }
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(category && value && north);
    const Prim::Text& left = across ? *category : *value;
    const Prim::Text& bottom = across ? *value : *category;
    // Whatever it names, the title at the left is turned and the one at the bottom is upright.
    EXPECT_FLOAT_EQ(left.angle, -std::numbers::pi_v<float> / 2) << left.text;
    EXPECT_FLOAT_EQ(bottom.angle, 0) << bottom.text;
    EXPECT_EQ(bottom.valign, chart::VAnchor::Bottom);
    // The first category stands at the left of bars, under columns.
    if (across)
      EXPECT_LT(left.x, north->x);
    else
      EXPECT_GT(bottom.y, north->y);
  }
}

// Legend entries whose names break into lines take the room of all their lines, at every
// position, whatever the line step: no line of one entry overlaps a line of another.
TEST(Render, LegendEntriesOfSeveralLinesKeepApart) {
  // Each line occurs in just one of these names. The lookup below finds the entry by searching for
  // the line, so a line contained in two names would be counted twice.
  const std::vector<std::string> names = {"Sales qqa\nnet wwb", "Cost eec\nline two ffd\nline three ggh",
                                          "صافي الربح\nسطر ثان", "売上高\n第二行"};
  ChartData d;
  d.categories = {"x1", "x2"};
  for (const auto& n : names) d.series.push_back(series(n, {1, 2}));
  for (const float k : {1.f, 4.f / 3})
    for (const auto pos : {LegendPos::Right, LegendPos::Left, LegendPos::Top, LegendPos::Bottom}) {
      SCOPED_TRACE("step " + std::to_string(k) + ", legend " + std::to_string(int(pos)));
      const Scaled m(k);
      struct Line {
        std::size_t entry;
        float x0, y0, x1, y1;
      };
      std::vector<Line> lines;
      for (const auto& t : all<Prim::Text>(chart::render::render(chart_of(ChartKind::ColumnClustered, pos), d, m, 500, 400)))
        for (std::size_t e = 0; e < names.size(); ++e)
          if (t.angle == 0 && !t.text.empty() && names[e].find(t.text) != std::string::npos) {
            // The box starts at the anchor's x, so this takes the legend labels to be
            // left-aligned; only the vertical anchor is worked in.
            const float w = m.text_width(t.text, false, t.size), h = t.size * k;
            const float y0 = t.y - h * 0.5f * static_cast<float>(t.valign);
            lines.push_back({e, t.x, y0, t.x + w, y0 + h});
          }
      // 2 + 3 + 2 + 2 lines. A line cut short with an ellipsis is found in no name and would lower
      // the count.
      EXPECT_EQ(lines.size(), 9u) << "every line of every name shows";
      for (const Line& a : lines)
        for (const Line& b : lines)
          if (a.entry < b.entry) {
            // Each pair of lines from different entries is compared once; lines of the same entry
            // are left out.
            EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                << names[a.entry] << " over " << names[b.entry] << ": " << a.y0 << ".." << a.y1 << " and " << b.y0
                << ".." << b.y1;
          }
    }
}

TEST(Render, SanitizedCopy) {
  ChartData d;
  // Each list here is a little longer than its limit: 100000 categories and values, 255 series, 16
  // trendlines. What lies beyond is cut off at the end.
  d.categories.assign(100010, "c");
  for (int i = 0; i < 260; ++i) d.series.push_back(series("S", {}));
  d.series[0].values.assign(100005, 1e308);
  // The NaN becomes absent inside the list, while the list itself stays.
  d.series[0].x_values = std::vector<std::optional<double>>{kNan};
  d.series[0].trendlines.resize(20);
  d.date_system = core::date::DateSystem::D1904;
  auto s = chart::render::sanitize(d);
  EXPECT_EQ(s.categories.size(), 100000u);
  EXPECT_EQ(s.series.size(), 255u);
  EXPECT_EQ(s.series[0].values.size(), 100000u);
  EXPECT_EQ(s.series[0].values[0], 1e300);
  EXPECT_EQ(*s.series[0].x_values, std::vector<std::optional<double>>{std::nullopt});
  // A series without x values stays without them and does not get an empty list.
  EXPECT_FALSE(s.series[1].x_values);
  EXPECT_EQ(s.series[0].trendlines.size(), 16u);
  EXPECT_EQ(s.date_system, core::date::DateSystem::D1904);
}

}  // namespace

}  // namespace render_test
