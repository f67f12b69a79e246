// Chart editing through Session::run: elements, trendlines, quick layouts, colours, the
// data a chart shows, a series' colour and moving a chart, each one undo step.
#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace extra_charts_test {

using model::features::Chart;
using model::features::ChartKind;
using model::features::LegendPos;
using model::features::TrendlineKind;
using model::style::Color;

// A1 empty, B1:D1 headers, A2:A5 labels, numbers below: three series.
void quarterly(Agent& a, std::string_view sheet = "Sheet1") {
  // The sheet prefix lets a test fill a sheet that is not the active one.
  a.ok("range.setValues",
       {{"range", std::string(sheet) + "!A1:D5"},
        {"values", json::array({json::array({nullptr, "North", "South", "East"}), json::array({"Q1", 1, 2, 3}),
                                json::array({"Q2", 4, 5, 6}), json::array({"Q3", 7, 8, 9}),
                                json::array({"Q4", 10, 11, 12})})}});
}

// Charts A1:D5 of the active sheet, so the data must have been written there first. An empty
// subtype is left out of the parameters, which leaves the choice to the command. The returned id
// names the chart in later calls.
std::uint32_t chart_on(Agent& a, std::string_view type = "column", std::string_view subtype = "") {
  json p{{"range", "A1:D5"}, {"type", type}};
  if (!subtype.empty()) p["subtype"] = subtype;
  return a.ok("insert.chart", p)["chart"].get<std::uint32_t>();
}

// A new chart goes to the end of the list, and that is also the chart commands take when no
// `chart` is given. Fetch it again after a command instead of holding the reference, since an edit
// may replace what it points to.
const Chart& last_chart(Agent& a, std::size_t sheet = 0) { return a.sheet(sheet).charts.back(); }

TEST(ChartEdit, TrendlinesOnEligibleSeries) {
  Agent a;
  quarterly(a);
  const auto id = chart_on(a);
  const std::size_t undo_before = a.doc().undo.size();
  // Without `series` all three series get the trendline. The order 9 is cut to 6, the highest
  // allowed.
  EXPECT_EQ(a.ok("chart.addElement", {{"element", "trendline"}, {"type", "polynomial"}, {"order", 9}}),
            json({{"chart", id}}));
  // Three series changed, but the command is still one undo step.
  EXPECT_EQ(a.doc().undo.size(), undo_before + 1);
  for (const auto& s : last_chart(a).series) {
    ASSERT_EQ(s.trendlines.size(), 1u);
    EXPECT_EQ(s.trendlines[0].kind.v, TrendlineKind{TrendlineKind::Polynomial{6}}.v);
  }
  struct Case {
    json params;
    TrendlineKind kind;
    double forward;
  };
  // Numbers out of range are pulled to the nearest limit and not refused: order 1 becomes 2,
  // period 1000 becomes 255, forward -3 becomes 0. A value of the wrong type gives the default, so
  // order "x" is 2 and type 7 is linear. A linear forecast looks 2 periods ahead unless told
  // otherwise.
  const Case cases[] = {
      {{{"type", "polynomial"}, {"order", 1}}, {TrendlineKind::Polynomial{2}}, 0},
      {{{"type", "polynomial"}, {"order", "x"}}, {TrendlineKind::Polynomial{2}}, 0},
      {{{"type", "movingAverage"}, {"period", 1000}}, {TrendlineKind::MovingAverage{255}}, 0},
      {{{"type", "linearForecast"}}, {TrendlineKind::Linear{}}, 2},
      {{{"type", "linearForecast"}, {"forward", 5}}, {TrendlineKind::Linear{}}, 5},
      {{{"type", "linear"}, {"forward", -3}}, {TrendlineKind::Linear{}}, 0},
      {{{"type", 7}}, {TrendlineKind::Linear{}}, 0},
  };
  for (const auto& c : cases) {
    json p = c.params;
    p["element"] = "trendline";
    p["series"] = 1;
    a.ok("chart.addElement", p);
    // The newest trendline is at the back, so the check does not depend on those added by earlier
    // cases.
    const auto& t = last_chart(a).series[1].trendlines.back();
    EXPECT_EQ(t.kind.v, c.kind.v) << c.params.dump();
    EXPECT_EQ(t.forward, c.forward) << c.params.dump();
  }
  EXPECT_EQ(last_chart(a).series[0].trendlines.size(), 1u);  // "series" picked one
  // A text that names no known type is refused, whereas the number 7 above fell back to linear.
  EXPECT_EQ(a.fails("chart.addElement", {{"element", "trendline"}, {"type", "cubic"}}),
            "invalid parameters for `chart.addElement`: unknown trendline type `cubic`");
  // The chart has series 0 to 2. The index is checked when removing as well as when adding.
  EXPECT_EQ(a.fails("chart.addElement", {{"element", "trendline"}, {"on", false}, {"series", 5}}),
            "invalid parameters for `chart.addElement`: no such series");
  // Removal without `series` clears every series, including those with several additions behind
  // them.
  a.ok("chart.addElement", {{"element", "trendline"}, {"on", false}});
  for (const auto& s : last_chart(a).series) EXPECT_TRUE(s.trendlines.empty());
}

TEST(ChartEdit, TrendlineRefusedOnStackedAndAcceptedOnComboLine) {
  Agent a;
  quarterly(a);
  chart_on(a, "column", "stacked");
  const auto before = a.wb().sheets[0];
  // None of the stacked series can take a trendline, so the command fails as a whole instead of
  // doing nothing silently.
  EXPECT_EQ(a.fails("chart.addElement", {{"element", "trendline"}}),
            "invalid parameters for `chart.addElement`: trendlines need a 2-D column, bar, line, area, scatter or "
            "bubble series");
  EXPECT_EQ(a.wb().sheets[0], before);  // nothing changed

  a.ok("chart.set", {{"type", "combo"}});
  auto& sheet = a.sheet_mut();
  // Setting the kinds directly in the model gives one series of each sort: pie, which cannot take
  // a trendline, line, which can, and a third left without a kind of its own.
  sheet.charts.back().series[0].kind = ChartKind::Pie;
  sheet.charts.back().series[1].kind = ChartKind::Line;
  a.ok("chart.addElement", {{"element", "trendline"}, {"series", 1}});
  EXPECT_EQ(last_chart(a).series[1].trendlines.size(), 1u);
  a.ok("chart.addElement", {{"element", "trendline"}});  // the pie series is left out
  // When no series is named, unsuitable ones are passed over without an error as long as another
  // one qualifies.
  EXPECT_TRUE(last_chart(a).series[0].trendlines.empty());
  EXPECT_EQ(last_chart(a).series[2].trendlines.size(), 1u);  // no own kind: accepted
}

TEST(ChartEdit, ElementsOnAndOff) {
  Agent a;
  quarterly(a);
  chart_on(a);
  a.ok("chart.addElement", {{"element", "title"}, {"on", false}});
  // Switching the title off stores an empty text, and switching it on again fills in the
  // placeholder.
  EXPECT_EQ(last_chart(a).title, std::string());
  a.ok("chart.addElement", {{"element", "title"}});
  EXPECT_EQ(last_chart(a).title, "Chart Title");
  a.ok("chart.set", {{"title", "Mine"}});
  // Empty parameters are accepted, and a title that was already set is not overwritten by the
  // placeholder.
  a.ok("chart.addElement", {});
  EXPECT_EQ(last_chart(a).title, "Mine");

  struct Legend {
    json position;
    LegendPos want;
  };
  // An unknown position such as "middle" and a missing one both put the legend at the bottom;
  // neither is an error.
  for (const auto& c : {Legend{"right", LegendPos::Right}, Legend{"left", LegendPos::Left},
                        Legend{"top", LegendPos::Top}, Legend{"middle", LegendPos::Bottom}, Legend{json(), LegendPos::Bottom}}) {
    json p{{"element", "legend"}};
    if (!c.position.is_null()) p["position"] = c.position;
    a.ok("chart.addElement", p);
    EXPECT_EQ(last_chart(a).legend, c.want) << c.position.dump();
  }
  a.ok("chart.addElement", {{"element", "legend"}, {"on", false}});
  EXPECT_EQ(last_chart(a).legend, LegendPos::None);

  a.ok("chart.set", {{"xTitle", "Quarter"}});
  a.ok("chart.addElement", {{"element", "axisTitles"}});
  // Only the missing axis title gets the placeholder; the one already set is kept. Switching off
  // removes it all the same.
  EXPECT_EQ(last_chart(a).x_title, "Quarter");
  EXPECT_EQ(last_chart(a).y_title, "Axis Title");
  a.ok("chart.addElement", {{"element", "axisTitles"}, {"on", false}});
  EXPECT_FALSE(last_chart(a).x_title);
  a.ok("chart.addElement", {{"element", "dataLabels"}});
  EXPECT_TRUE(last_chart(a).data_labels);
  a.ok("chart.addElement", {{"element", "gridlines"}, {"on", false}});
  EXPECT_FALSE(last_chart(a).gridlines);
  a.ok("chart.addElement", {{"element", "smooth"}});
  // The flag is set on each series, even though this is a column chart.
  for (const auto& s : last_chart(a).series) EXPECT_TRUE(s.smooth);
  EXPECT_EQ(a.fails("chart.addElement", {{"element", "sparkle"}}),
            "invalid parameters for `chart.addElement`: unknown element `sparkle`");
}

TEST(ChartEdit, TargetChart) {
  Agent a;
  quarterly(a);
  const auto first = chart_on(a);
  const auto second = chart_on(a);
  // No `chart` is given, so the newest chart changes and the first one stays as it was.
  a.ok("chart.addElement", {{"element", "dataLabels"}});
  EXPECT_TRUE(a.sheet().charts[1].data_labels);
  EXPECT_FALSE(a.sheet().charts[0].data_labels);
  a.ok("chart.addElement", {{"element", "dataLabels"}, {"chart", first}});
  EXPECT_TRUE(a.sheet().charts[0].data_labels);
  a.ok("home.insertSheet", {});
  // The id is valid, but its chart is on the first sheet. The search covers only the active sheet,
  // which is now the new one.
  EXPECT_EQ(a.fails("chart.quickLayout", {{"chart", second}}), "invalid parameters for `chart`: no chart on this sheet");
  EXPECT_EQ(a.fails("chart.quickLayout", {}), "invalid parameters for `chart`: no chart on this sheet");
}

TEST(ChartEdit, QuickLayouts) {
  struct Case {
    int layout;
    LegendPos legend;
    // `titles` stands for the axis titles; the chart title is checked apart from it.
    bool labels, grid, titles;
  };
  const Case cases[] = {{0, LegendPos::Right, false, true, false}, {2, LegendPos::Top, true, false, false},
                        {3, LegendPos::Bottom, false, true, false}, {4, LegendPos::Bottom, true, false, false},
                        {5, LegendPos::None, false, true, true},   {6, LegendPos::Right, false, true, true},
                        {9, LegendPos::Right, false, true, false}};
  for (const auto& c : cases) {
    // A fresh workbook for each layout keeps settings of the previous one from hiding a value that
    // the layout fails to set.
    Agent a;
    quarterly(a);
    chart_on(a);
    // Only the y title is set beforehand. Layouts with axis titles must fill in x and keep
    // "Units"; those without must remove "Units" too.
    a.ok("chart.set", {{"title", "Kept"}, {"yTitle", "Units"}});
    a.ok("chart.quickLayout", {{"layout", c.layout}});
    const Chart& ch = last_chart(a);
    EXPECT_EQ(ch.legend, c.legend) << c.layout;
    EXPECT_EQ(ch.data_labels, c.labels) << c.layout;
    EXPECT_EQ(ch.gridlines, c.grid) << c.layout;
    // The chart title survives each of these layouts.
    EXPECT_EQ(ch.title, "Kept");
    if (c.titles) {
      EXPECT_EQ(ch.x_title, "Axis Title");
      EXPECT_EQ(ch.y_title, "Units");
    } else {
      EXPECT_FALSE(ch.x_title);
      EXPECT_FALSE(ch.y_title);
    }
  }
}

TEST(ChartEdit, ChangeColors) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"},
                           {"values", json::array({json::array({nullptr, "a", "b", "c", "d", "e", "f", "g"}),
                                                   json::array({"x", 1, 2, 3, 4, 5, 6, 7}),
                                                   json::array({"y", 1, 2, 3, 4, 5, 6, 7}),
                                                   json::array({"z", 1, 2, 3, 4, 5, 6, 7})})}});
  a.ok("insert.chart", {{"range", "A1:H4"}});
  // Read by columns, B to H give seven series of three points; by rows there would be only three
  // series, too few to show how the tints run on.
  a.ok("chart.selectData", {{"range", "A1:H4"}, {"byRows", false}});
  ASSERT_EQ(last_chart(a).series.size(), 7u);
  auto colours = [&] {
    std::vector<std::optional<Color>> out;
    for (const auto& s : last_chart(a).series) out.push_back(s.color);
    return out;
  };
  a.ok("chart.changeColors", {{"palette", "accent2"}});
  auto c = colours();
  // Tints start at -500 and rise by 250 per series. The seventh would be 1000 and is held at 800.
  // The theme index is the accent number plus 3, so accent2 is 5.
  const std::int16_t accent_tints[] = {-500, -250, 0, 250, 500, 750, 800};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(c[i], Color::theme(5, accent_tints[i])) << i;
  a.ok("chart.changeColors", {{"palette", "monochrome"}});
  c = colours();
  // The steps here are 200 from -400, so the seventh series reaches 800 without being cut.
  const std::int16_t mono[] = {-400, -200, 0, 200, 400, 600, 800};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(c[i], Color::theme(4, mono[i])) << i;
  struct Accent {
    const char* palette;
    std::uint8_t theme;
  };
  // Accent numbers above 6 are held at 6, so accent9 gives theme index 9, and accent0 is raised to
  // accent1, index 4. A plus sign is accepted: accent+3 gives 6. A missing or unreadable number
  // means accent1, and so does 300, which is not held at 6.
  for (auto [palette, theme] : {Accent{"accent9", 9}, Accent{"accent", 4}, Accent{"accentx", 4}, Accent{"accent+3", 6},
                                Accent{"accent0", 4}, Accent{"accent300", 4}}) {
    a.ok("chart.changeColors", {{"palette", palette}});
    EXPECT_EQ(colours()[0]->theme_index(), theme) << palette;
  }
  // Unusable entries are dropped and do not fail the command: "red" and 5 go. Eight digits lose
  // their first two, so 80FF0000 is FF0000, and spaces and extra # signs are stripped.
  a.ok("chart.changeColors", {{"colors", json::array({"#FF0000", "80FF0000", "red", 5, "  ##00ff00 "})}});
  c = colours();
  const std::uint32_t want[] = {0xFF0000, 0xFF0000, 0x00FF00};
  // Three colours remain for seven series and are reused in turn, so series 3 starts again with
  // the first.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(c[i], Color::rgb(want[i % 3])) << i;
  // This palette sets no colours; it removes the ones the series carry.
  a.ok("chart.changeColors", {{"palette", "colorful"}});
  for (const auto& col : colours()) EXPECT_FALSE(col);
}

TEST(ChartEdit, SelectData) {
  Agent a;
  a.ok("home.insertSheet", {{"name", "Sheet2"}});
  quarterly(a, "Sheet2");
  a.ok("sheet.activate", {{"sheet", "Sheet1"}});
  quarterly(a);
  chart_on(a);
  // The colour is there to be lost: new data must build new series and not reuse the old ones with
  // their look.
  a.ok("chart.formatSelection", {{"series", 0}, {"color", "#00FF00"}});
  // A leading equals sign is accepted and is not kept in the stored source.
  a.ok("chart.selectData", {{"range", "=Sheet2!A1:C4"}});
  const Chart& c = last_chart(a);
  EXPECT_EQ(c.source, "Sheet2!A1:C4");
  EXPECT_FALSE(c.by_rows);
  ASSERT_EQ(c.series.size(), 2u);
  // Row 1 holds the headers and column A the labels, so the values of the first series are B2:B4.
  // The stored reference is absolute and carries its sheet.
  EXPECT_EQ(c.series[0].values, "Sheet2!$B$2:$B$4");
  EXPECT_FALSE(c.series[0].color);  // fresh series

  // Both series are named, 0 even twice, yet the first one stays: this removal does not leave the
  // chart without a series. The source range is kept although it no longer matches the series.
  a.ok("chart.selectData", {{"removeSeries", json::array({0, 0, 1})}});
  ASSERT_EQ(last_chart(a).series.size(), 1u);
  EXPECT_EQ(last_chart(a).series[0].values, "Sheet2!$B$2:$B$4");
  EXPECT_EQ(last_chart(a).source, "Sheet2!A1:C4");

  a.ok("chart.selectData", {{"categories", "A2"}});
  // A reference without a sheet means the active sheet, here Sheet1, even though the chart's data
  // is on Sheet2. A single cell is stored as a range with two equal corners.
  EXPECT_EQ(last_chart(a).series[0].categories, "Sheet1!$A$2:$A$2");
  // Nothing is left after the spaces and the equals sign, and that clears the categories instead
  // of being refused.
  a.ok("chart.selectData", {{"categories", " = "}});
  EXPECT_FALSE(last_chart(a).series[0].categories);

  a.ok("chart.selectData", {{"range", "A1:E3"}});  // 3 rows by 5 columns: by rows
  EXPECT_TRUE(last_chart(a).by_rows);
  // 3 rows by 4 columns is still read by columns, so being slightly wider than tall is not enough
  // to switch.
  a.ok("chart.selectData", {{"range", "A1:D3"}});
  EXPECT_FALSE(last_chart(a).by_rows);

  struct Bad {
    json params;
    const char* message;
  };
  // ALL is column 1,000, so A1:ALL1001 has 1,001,000 cells; A:B has over two million. An empty
  // `removeSeries` list counts as not given, hence the same message as for no parameters.
  const Bad bad[] = {
      {{{"range", "Nowhere!A1:B2"}}, "no such sheet"},
      {{{"range", "A1:"}}, "not a range"},
      {{{"range", "A1:ALL1001"}}, "range too large for a chart"},
      {{{"range", "A:B"}}, "range too large for a chart"},
      {{{"categories", "zz"}}, "`categories` is not a range"},
      {{{"removeSeries", json::array()}}, "missing `range`, `categories` or `removeSeries`"},
      {json::object(), "missing `range`, `categories` or `removeSeries`"},
  };
  for (const auto& b : bad)
    EXPECT_EQ(a.fails("chart.selectData", b.params), std::string("invalid parameters for `chart.selectData`: ") + b.message)
        << b.params.dump();
}

TEST(ChartEdit, SeriesColourAndShapeFillForSeries) {
  Agent a;
  quarterly(a);
  chart_on(a);
  a.ok("chart.formatSelection", {{"series", 1}, {"color", "#123456"}});
  EXPECT_EQ(last_chart(a).series[1].color, Color::rgb(0x123456));
  // A colour that cannot be read removes the series' own colour and is not an error.
  a.ok("chart.shapeFill", {{"series", 1}, {"color", "nope"}});
  EXPECT_FALSE(last_chart(a).series[1].color);
  // Without `series` the fill goes to the first series.
  a.ok("chart.shapeFill", {{"color", "#654321"}});
  EXPECT_EQ(last_chart(a).series[0].color, Color::rgb(0x654321));
  const auto before = a.sheet().charts;
  // There is no series 9. Unlike the trendline command, this one succeeds and changes nothing.
  a.ok("chart.formatSelection", {{"series", 9}, {"color", "#000000"}});
  EXPECT_EQ(a.sheet().charts, before);
}

TEST(ChartEdit, MoveKeepsIdAndComesToFront) {
  Agent a;
  quarterly(a);
  const auto first = chart_on(a);
  chart_on(a);
  a.ok("home.insertSheet", {{"name", "Sheet2"}});
  a.ok("sheet.activate", {{"sheet", "Sheet1"}});
  a.ok("chart.move", {{"chart", first}, {"at", "F2"}});
  // The end of the list is the front, so the older chart is now behind no other one, although only
  // a new cell was asked for.
  EXPECT_EQ(last_chart(a).id, first);
  EXPECT_EQ(last_chart(a).anchor.cell, at("F2"));
  // No `chart` is given, so the one just brought to the front moves. The sheet name matches
  // regardless of case, and the chart keeps its id and its cell F2.
  EXPECT_EQ(a.ok("chart.move", {{"sheet", "SHEET2"}}), json());
  ASSERT_EQ(a.sheet(1).charts.size(), 1u);
  EXPECT_EQ(a.sheet(1).charts[0].id, first);
  EXPECT_EQ(a.sheet(1).charts[0].anchor.cell, at("F2"));
  EXPECT_EQ(a.sheet(0).charts.size(), 1u);
  EXPECT_EQ(a.fails("chart.move", {{"sheet", "Nope"}}), "invalid parameters for `chart.move`: no such sheet");
  // The refused move left no undo step, so this undoes the move to Sheet2, on both sheets at once.
  a.ok("edit.undo");
  EXPECT_TRUE(a.sheet(1).charts.empty());
  EXPECT_EQ(a.sheet(0).charts.size(), 2u);
}

}  // namespace extra_charts_test
