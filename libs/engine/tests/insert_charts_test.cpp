// Charts through Session::run: series and orientation from a block, kinds from type words,
// defaults, recommendations, and the edits of an existing chart.
#include <functional>
#include <optional>
#include <vector>

#include "engine/insert_charts.h"
#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace insert_charts_test {

using model::features::Chart;
using model::features::ChartKind;
using model::features::LegendPos;
using model::features::Series;

// Both arguments are counts and start at 1. The letters come from a zero-based column index, hence
// cols - 1: fmt_range(3, 5) asks for index 4 and gives "A1:E3". With cols at 0 the cast would wrap
// to a huge index.
std::string fmt_range(int rows, int cols) {
  return "A1:" + core::addr::col_to_letters(static_cast<std::uint32_t>(cols - 1)) + std::to_string(rows);
}

// Values go in through the command and not straight into the model, so a call adds an undo step.
// RulesByShape relies on this when it expects one undo entry after one block.
void put(Agent& a, std::string_view range, const json& rows) { a.ok("range.setValues", {{"range", range}, {"values", rows}}); }

// A1 empty, B1:D1 headers, A2:A5 labels, numbers below.
void quarterly(Agent& a) {
  // The null corner is part of the test data: an empty A1 must stop neither B1:D1 from being read
  // as headers nor A2:A5 as labels. What remains is 4 rows by 3 columns of numbers, so a chart has
  // three series by columns and four by rows.
  put(a, "A1:D5",
      json::array({json::array({nullptr, "North", "South", "East"}), json::array({"Q1", 1, 2, 3}),
                   json::array({"Q2", 4, 5, 6}), json::array({"Q3", 7, 8, 9}), json::array({"Q4", 10, 11, 12})}));
}

// A rows x cols block of positive numbers at A1.
void numbers(Agent& a, int rows, int cols, double first = 1) {
  // Counting runs along the rows: the cell at zero-based (r, c) holds first + r * cols + c, so in
  // a 3 x 5 block A2 holds 6. The values are positive as long as first is above zero. With no text
  // in it, the block has neither headers nor labels, and every row and column counts as data.
  json all = json::array();
  for (int r = 0; r < rows; ++r) {
    json row = json::array();
    for (int c = 0; c < cols; ++c) row.push_back(first + r * cols + c);
    all.push_back(row);
  }
  put(a, fmt_range(rows, cols), all);
}

// New charts go to the end of the list, so this is the one inserted last. The list must not be
// empty, since back() on an empty vector is undefined. The reference points into the sheet's list,
// so the tests fetch it again after a command that changes the charts.
const Chart& last_chart(Agent& a) { return a.sheet().charts.back(); }

// Checks the full set of defaults on the plain case. Names, categories and values are stored as
// absolute references with the sheet name, not as copied text or numbers, so the expected strings
// are built from the column letters B, C and D.
TEST(InsertChart, HeaderRowAndLabelColumn) {
  Agent a;
  quarterly(a);
  EXPECT_EQ(a.ok("insert.chart", {{"range", "A1:D5"}}), json({{"chart", 1}}));
  const Chart& c = last_chart(a);
  ASSERT_EQ(c.series.size(), 3u);
  const char* cols[] = {"B", "C", "D"};
  for (int k = 0; k < 3; ++k) {
    const Series& s = c.series[static_cast<std::size_t>(k)];
    EXPECT_EQ(s.name, std::string("Sheet1!$") + cols[k] + "$1");
    EXPECT_EQ(s.categories, "Sheet1!$A$2:$A$5");
    EXPECT_EQ(s.values, std::string("Sheet1!$") + cols[k] + "$2:$" + cols[k] + "$5");
  }
  EXPECT_EQ(c.kind, ChartKind::ColumnClustered);
  EXPECT_EQ(c.legend, LegendPos::Bottom);
  EXPECT_TRUE(c.gridlines);
  EXPECT_FALSE(c.data_labels);
  EXPECT_EQ(c.style, 1u);
  EXPECT_EQ(c.title, "Chart Title");
  // One column stays free between the block and the chart: D is the last column of the block, so
  // the chart starts in F, level with the top row of the block.
  EXPECT_EQ(c.anchor.cell, at("F1"));
  EXPECT_EQ(c.anchor.width, 480);
  EXPECT_EQ(c.anchor.height, 288);
  EXPECT_EQ(c.anchor.mode, model::features::AnchorMode::MoveAndSize);
  EXPECT_EQ(c.source, "Sheet1!A1:D5");
  EXPECT_FALSE(c.by_rows);
  EXPECT_FALSE(c.pivot);

  auto doc = a.ok("document.inspect");
  // The inspection gives the series as a count, not as a list, and names the kind by its
  // enumerator.
  EXPECT_EQ(doc["sheets"][0]["charts"][0], json::parse(R"({"at":"F1","id":1,"kind":"ColumnClustered","series":3,
            "title":"Chart Title","trendlines":[]})"));
}

// Header row and label column are decided apart from each other, and each case flips one of the
// two. An empty optional means that the chart must have no such name, categories or title, which
// differs from an empty string.
TEST(InsertChart, HeaderAndLabelTests) {
  struct Case {
    // Goes into the failure messages, since the cases share one loop and a bare line number would
    // not tell them apart.
    const char* name;
    json rows;  // placed at A1
    const char* range;
    std::size_t series;
    std::optional<std::string> first_name, first_categories;
    std::string first_values;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      // A number in A1: B1:D1 still make a header row; A2:A5 texts make the label column.
      {"number top-left",
       json::array({json::array({5, "N", "S"}), json::array({"a", 1, 2}), json::array({"b", 3, 4})}), "A1:C3", 2,
       "Sheet1!$B$1", "Sheet1!$A$2:$A$3", "Sheet1!$B$2:$B$3", "Chart Title"},
      // A number in C1 among texts: no header row.
      {"mixed first row",
       json::array({json::array({"x", "N", 7}), json::array({"a", 1, 2}), json::array({"b", 3, 4})}), "A1:C3", 2,
       std::nullopt, "Sheet1!$A$1:$A$3", "Sheet1!$B$1:$B$3", "Chart Title"},
      // Only numbers: no names, and one series gets no title.
      {"numbers only", json::array({json::array({1}), json::array({2}), json::array({3})}), "A1:A3", 1, std::nullopt,
       std::nullopt, "Sheet1!$A$1:$A$3", std::nullopt},
      // One column under a text: named series, titled by that text.
      {"single column",
       json::array({json::array({"Sales"}), json::array({1}), json::array({2}), json::array({3})}), "A1:A4", 1,
       "Sheet1!$A$1", std::nullopt, "Sheet1!$A$2:$A$4", "Sales"},
  };
  for (const Case& c : cases) {
    Agent a;
    put(a, c.range, c.rows);
    a.ok("insert.chart", {{"range", c.range}});
    const Chart& ch = last_chart(a);
    ASSERT_EQ(ch.series.size(), c.series) << c.name;
    EXPECT_EQ(ch.series[0].name, c.first_name) << c.name;
    EXPECT_EQ(ch.series[0].categories, c.first_categories) << c.name;
    EXPECT_EQ(ch.series[0].values, c.first_values) << c.name;
    EXPECT_EQ(ch.title, c.title) << c.name;
  }
}

// Being wider than tall is not enough to plot by rows: 4 x 5 has one column more than rows and
// still gives five series by columns, while 3 x 5 and 2 x 4 have two more and give one series per
// row. The blocks hold numbers only, so no row or column is taken away as a header before the
// series are counted.
TEST(InsertChart, OrientationBySize) {
  struct Case {
    int rows, cols;
    bool by_rows;
    std::size_t series;
  };
  const Case cases[] = {{3, 5, true, 3}, {4, 5, false, 5}, {5, 4, false, 4}, {2, 4, true, 2}};
  for (const Case& c : cases) {
    Agent a;
    numbers(a, c.rows, c.cols);
    a.ok("insert.chart", {{"range", fmt_range(c.rows, c.cols)}});
    EXPECT_EQ(last_chart(a).by_rows, c.by_rows) << c.rows << "x" << c.cols;
    EXPECT_EQ(last_chart(a).series.size(), c.series) << c.rows << "x" << c.cols;
  }
  Agent a;
  numbers(a, 3, 5);
  a.ok("insert.chart", {{"range", "A1:E3"}});
  // The second series by rows is the whole second row, from column A on, because a block without
  // texts has no label column to leave out.
  EXPECT_EQ(last_chart(a).series[1].values, "Sheet1!$A$2:$E$2");
}

// A1 "Item" over eight names, N1 "Total" over their sums, M1 "Plan" beside it; row 12 and
// row 14 hold the same names and sums laid along rows.
void budget(Agent& a) {
  // Eight names plus a header fill nine cells, which gives A1:A9 down and A12:I12 across. For k =
  // 0 the loop puts 5 in M2 and 100 in N2; for k = 7 it puts 75 in M9 and 107 in N9. Columns B to
  // L stay empty in the first nine rows, so the areas there are truly apart.
  const char* names[] = {"Rent", "Food", "Car", "Power", "Phone", "Fun", "Gifts", "Misc"};
  json item = json::array({json::array({"Item"})}), total = json::array({json::array({"Plan", "Total"})});
  json across_names = json::array({"Item"}), across_sums = json::array({"Total"});
  for (int k = 0; k < 8; ++k) {
    item.push_back(json::array({names[k]}));
    total.push_back(json::array({10 * k + 5, 100 + k}));
    across_names.push_back(names[k]);
    across_sums.push_back(100 + k);
  }
  put(a, "A1:A9", item);
  put(a, "M1:N9", total);
  put(a, "A12:I12", json::array({across_names}));
  put(a, "A14:I14", json::array({across_sums}));
}

// Several areas: the first gives the categories (its header the category axis title), each
// further one a series, as one block whose first column holds text would.
TEST(InsertChart, SeveralAreas) {
  // One expected series. Without a value, name or categories must be absent from the chart's
  // series.
  struct Want {
    std::optional<std::string> name, categories;
    std::string values;
  };
  struct Case {
    const char* areas;
    const char* type;
    bool by_selection;  // else the areas come as the "range" list
    std::vector<Want> series;
    std::optional<std::string> title, x_title;
    bool by_rows;
    const char* at;
  };
  // The title follows the series: one named series lends its header text ("Total"), several give
  // "Chart Title", and a single unnamed one gives none. The axis title is a formula that points at
  // the header cell, and a pie gets none even when that header exists. The anchor lies two columns
  // right of the rightmost area, whatever the order of the list: with N before M it is still P,
  // and with I12 beside F14 it is K12.
  const Case cases[] = {
      {"A1:A9,N1:N9", "pie", true, {{"Sheet1!$N$1", "Sheet1!$A$2:$A$9", "Sheet1!$N$2:$N$9"}}, "Total",
       std::nullopt, false, "P1"},
      {"A1:A9,N1:N9", "pie", false, {{"Sheet1!$N$1", "Sheet1!$A$2:$A$9", "Sheet1!$N$2:$N$9"}}, "Total",
       std::nullopt, false, "P1"},
      // Two value areas, and one area two columns wide: a series per column.
      {"A1:A9,N1:N9,M1:M9", "column", true,
       {{"Sheet1!$N$1", "Sheet1!$A$2:$A$9", "Sheet1!$N$2:$N$9"},
        {"Sheet1!$M$1", "Sheet1!$A$2:$A$9", "Sheet1!$M$2:$M$9"}},
       "Chart Title", "=Sheet1!$A$1", false, "P1"},
      {"A1:A9,M1:N9", "line", true,
       {{"Sheet1!$M$1", "Sheet1!$A$2:$A$9", "Sheet1!$M$2:$M$9"},
        {"Sheet1!$N$1", "Sheet1!$A$2:$A$9", "Sheet1!$N$2:$N$9"}},
       "Chart Title", "=Sheet1!$A$1", false, "P1"},
      // Without the header row: no names, no axis title, the categories still from the first.
      {"A2:A9,N2:N9", "column", true, {{std::nullopt, "Sheet1!$A$2:$A$9", "Sheet1!$N$2:$N$9"}}, std::nullopt,
       std::nullopt, false, "P2"},
      // Areas of unequal length keep their own lengths.
      {"A1:A9,N1:N5", "column", true, {{"Sheet1!$N$1", "Sheet1!$A$2:$A$9", "Sheet1!$N$2:$N$5"}}, "Total",
       "=Sheet1!$A$1", false, "P1"},
      {"A1:A5,N1:N9", "column", true, {{"Sheet1!$N$1", "Sheet1!$A$2:$A$5", "Sheet1!$N$2:$N$9"}}, "Total",
       "=Sheet1!$A$1", false, "P1"},
      // Areas that are rows: categories along the first row, a series per further row.
      {"A12:I12,A14:I14", "column", true, {{"Sheet1!$A$14", "Sheet1!$B$12:$I$12", "Sheet1!$B$14:$I$14"}}, "Total",
       "=Sheet1!$A$12", true, "K12"},
      {"A12:I12,A14:F14", "bar", true, {{"Sheet1!$A$14", "Sheet1!$B$12:$I$12", "Sheet1!$B$14:$F$14"}}, "Total",
       "=Sheet1!$A$12", true, "K12"},
  };
  // Every case starts from a new session, so the chart's place and the selection cannot carry over
  // from the case before.
  for (const Case& c : cases) {
    Agent a;
    budget(a);
    json p = {{"type", c.type}};
    // Both ways of naming areas must lead to the same chart. By selection, insert.chart gets no
    // "range" at all and has to fall back on what selection.set left behind; otherwise the list
    // goes in as one string with commas.
    if (c.by_selection) a.ok("selection.set", {{"range", c.areas}});
    else p["range"] = c.areas;
    a.ok("insert.chart", p);
    const Chart& ch = last_chart(a);
    ASSERT_EQ(ch.series.size(), c.series.size()) << c.areas;
    for (std::size_t k = 0; k < c.series.size(); ++k) {
      EXPECT_EQ(ch.series[k].name, c.series[k].name) << c.areas << " " << k;
      EXPECT_EQ(ch.series[k].categories, c.series[k].categories) << c.areas << " " << k;
      EXPECT_EQ(ch.series[k].values, c.series[k].values) << c.areas << " " << k;
    }
    EXPECT_EQ(ch.title, c.title) << c.areas;
    EXPECT_EQ(ch.x_title, c.x_title) << c.areas;
    EXPECT_EQ(ch.by_rows, c.by_rows) << c.areas;
    EXPECT_EQ(ch.anchor.cell, at(c.at)) << c.areas;
    // The source keeps the list as it was written, with the sheet name once in front and not
    // before each area.
    EXPECT_EQ(ch.source, std::string("Sheet1!") + c.areas) << c.areas;
  }
}

// Covers what else takes several areas: recommendations, the size limit, switching, and the
// refusal when there is nothing to plot.
TEST(InsertChart, SeveralAreasRecommendedAndRefused) {
  Agent a;
  budget(a);
  a.ok("selection.set", {{"range", "A1:A9,N1:N9"}});
  // Index 2 is the third entry. Eight labelled positive values in one series fall under the same
  // rule as the five labelled values in RulesByShape, where Pie comes after Clustered Column and
  // Clustered Bar.
  EXPECT_EQ(a.ok("insert.chartRecommendations")[2]["label"], "Pie");
  // The cells of all the areas count towards the limit.
  EXPECT_EQ(a.fails("insert.chart", {{"range", "A1:A600000,C1:C600000"}}),
            "invalid parameters for `insert.chart`: range too large for a chart");
  // Switching rows and columns keeps a chart of several areas as it is.
  a.ok("insert.chart", {{"range", "A1:A9,N1:N9"}});
  // Plain auto makes a copy here. A reference would follow the chart through the switch and the
  // comparison below could not fail.
  const auto series = last_chart(a).series;
  a.ok("chart.switchRowColumn");
  EXPECT_EQ(last_chart(a).series, series);
  // A selection of texts only still has nothing to plot.
  a.ok("selection.set", {{"range", "A2:A9,A12:I12"}});
  EXPECT_EQ(a.fails("insert.chart", {{"type", "auto"}}), "Select data for the chart first.");
  // One area of several columns is still read as one block.
  a.ok("selection.set", {{"range", "M1:N9"}});
  a.ok("insert.chart");
  // Column M holds numbers under its header, so it becomes a series of its own beside N and does
  // not serve as categories. In a list of areas the first one would have given the categories.
  EXPECT_EQ(last_chart(a).series.size(), 2u);
  EXPECT_EQ(last_chart(a).series[0].categories, std::nullopt);
}

// Calls the word lookup directly, without a session. A subtype that the type does not know falls
// back to the plain kind, as line with stacked100 gives Line. Type words are matched by exact
// case: boxWhisker is known, while boxwhisker ends at ColumnClustered like the empty word.
TEST(InsertChart, KindsFromWords) {
  struct Case {
    const char* type;
    const char* subtype;
    ChartKind kind;
  };
  const Case cases[] = {
      {"column", "", ChartKind::ColumnClustered},     {"column", "stacked", ChartKind::ColumnStacked},
      {"column", "stacked100", ChartKind::ColumnStacked100}, {"column", "markers", ChartKind::ColumnClustered},
      {"bar", "clustered", ChartKind::BarClustered},  {"bar", "stacked", ChartKind::BarStacked},
      {"bar", "stacked100", ChartKind::BarStacked100}, {"line", "", ChartKind::Line},
      {"line", "markers", ChartKind::LineMarkers},    {"line", "stacked", ChartKind::LineStacked},
      {"line", "stacked100", ChartKind::Line},        {"area", "stacked", ChartKind::AreaStacked},
      {"area", "markers", ChartKind::Area},           {"scatter", "", ChartKind::Scatter},
      {"scatter", "lines", ChartKind::ScatterLines},  {"pie", "stacked", ChartKind::Pie},
      {"doughnut", "", ChartKind::Doughnut},          {"bubble", "", ChartKind::Bubble},
      {"radar", "", ChartKind::Radar},                {"histogram", "", ChartKind::Histogram},
      {"waterfall", "", ChartKind::Waterfall},        {"funnel", "", ChartKind::Funnel},
      {"treemap", "", ChartKind::Treemap},            {"sunburst", "", ChartKind::Sunburst},
      {"boxWhisker", "", ChartKind::BoxWhisker},      {"stock", "", ChartKind::Stock},
      {"combo", "", ChartKind::Combo},                {"Column", "", ChartKind::ColumnClustered},
      {"", "", ChartKind::ColumnClustered},           {"boxwhisker", "", ChartKind::ColumnClustered},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine::cmd::insert::chart_kind(c.type, c.subtype), c.kind) << c.type << "/" << c.subtype;
}

// The kinds without axes lose their gridlines, and of those pie and doughnut also move the legend
// to the right. Line is there as the contrast that keeps both usual defaults. The other settings
// do not depend on the type and are checked elsewhere.
TEST(InsertChart, LegendAndGridlinesByKind) {
  struct Case {
    const char* type;
    LegendPos legend;
    bool gridlines;
  };
  const Case cases[] = {{"pie", LegendPos::Right, false},      {"doughnut", LegendPos::Right, false},
                        {"funnel", LegendPos::Bottom, false},  {"treemap", LegendPos::Bottom, false},
                        {"sunburst", LegendPos::Bottom, false}, {"line", LegendPos::Bottom, true}};
  for (const Case& c : cases) {
    Agent a;
    quarterly(a);
    a.ok("insert.chart", {{"range", "A1:D5"}, {"type", c.type}});
    EXPECT_EQ(last_chart(a).legend, c.legend) << c.type;
    EXPECT_EQ(last_chart(a).gridlines, c.gridlines) << c.type;
  }
}

// Two numeric columns would give two series in a column or bar chart. For a scatter the first one
// becomes the X values, which are stored in the categories field, so one series is left.
TEST(InsertChart, ScatterTakesTheFirstColumnAsX) {
  Agent a;
  numbers(a, 6, 2);
  a.ok("insert.chart", {{"range", "A1:B6"}, {"type", "scatter"}});
  const Chart& c = last_chart(a);
  ASSERT_EQ(c.series.size(), 1u);
  EXPECT_EQ(c.series[0].categories, "Sheet1!$A$1:$A$6");
  EXPECT_EQ(c.series[0].values, "Sheet1!$B$1:$B$6");
}

// Goes through the optional parameters: good values are taken, sizes out of range are moved to the
// nearest bound, and values of the wrong type are passed over as if they had not been given.
TEST(InsertChart, ParametersAndBounds) {
  Agent a;
  quarterly(a);
  // The cell may carry a sheet name as long as it is the sheet being worked on. Width 5 is raised
  // to 20 and height 1e9 lowered to 10,000. The word "oneCell" stands for the mode MoveOnly.
  a.ok("insert.chart",
       {{"range", "A1:D5"}, {"title", "Sales"}, {"at", "Sheet1!H2"}, {"width", 5}, {"height", 1e9}, {"mode", "oneCell"}});
  const Chart& c = last_chart(a);
  EXPECT_EQ(c.title, "Sales");
  EXPECT_EQ(c.anchor.cell, at("H2"));
  EXPECT_EQ(c.anchor.width, 20);  // new charts keep the sizes later edits allow
  EXPECT_EQ(c.anchor.height, 10'000);
  EXPECT_EQ(c.anchor.mode, model::features::AnchorMode::MoveOnly);
  // A number as title and a text as width are no errors: the chart gets the usual title and the
  // usual 480. The id shows that numbering goes on from the first chart.
  a.ok("insert.chart", {{"range", "A1:D5"}, {"title", 7}, {"width", "wide"}});
  EXPECT_EQ(last_chart(a).title, "Chart Title");
  EXPECT_EQ(last_chart(a).anchor.width, 480);
  EXPECT_EQ(last_chart(a).id, 2u);

  // A block at the sheet's right edge keeps its chart on the sheet.
  a.ok("cell.set", {{"cell", "XFC1"}, {"input", "5"}});
  a.ok("cell.set", {{"cell", "XFC2"}, {"input", "6"}});
  a.ok("insert.chart", {{"range", "XFC1:XFC2"}});
  EXPECT_EQ(last_chart(a).anchor.cell, at("XFD1"));

  // A sheet name that needs quotes.
  a.ok("sheet.rename", {{"name", "My Data"}});
  // The quotes must appear both in the source and in the references of the series, or a name with
  // a space could not be read back as a sheet name.
  a.ok("insert.chart", {{"range", "A1:D5"}});
  EXPECT_EQ(last_chart(a).source, "'My Data'!A1:D5");
  EXPECT_EQ(last_chart(a).series[0].name, "'My Data'!$B$1");
}

// A refused command must leave no chart behind, which the check for an empty list after the four
// failures makes sure of.
TEST(InsertChart, Refusals) {
  Agent a;
  // ALL is column 1000 and ALM column 1001, so this block has 1,001,000 cells. The sheet is still
  // empty here, so the refusal rests on the size alone.
  EXPECT_EQ(a.fails("insert.chart", {{"range", "A1:ALM1000"}}),
            "invalid parameters for `insert.chart`: range too large for a chart");
  put(a, "A1:B2", json::array({json::array({"a", "b"}), json::array({"c", "d"})}));
  EXPECT_EQ(a.fails("insert.chart", {{"range", "A1:B2"}, {"type", "auto"}}), "Select data for the chart first.");
  // Z is a column without a row and so not a cell. The type is left out in this call and the next
  // one, so the refusal for a block of texts, seen above with "auto", does not come first and hide
  // these messages.
  EXPECT_EQ(a.fails("insert.chart", {{"range", "A1:B2"}, {"at", "Z"}}),
            "invalid parameters for `cell`: invalid cell reference `Z` for `at`");
  EXPECT_EQ(a.fails("insert.chart", {{"range", "A1:B2"}, {"sheet", "Nope"}}),
            "invalid parameters for `sheet`: no sheet named `Nope`");
  EXPECT_TRUE(a.sheet().charts.empty());
  // The largest block allowed is a million cells.
  a.ok("insert.chart", {{"range", "A1:ALL1000"}});
}

// A single series lends its name to the title, so the title shows whether the top cell was taken
// as a header. The error in A1 is the result of a formula, which means the test for text looks at
// the computed value and not at what was typed.
TEST(InsertChart, TitleFromTheSeriesNameFormula) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=1/0"}});
  a.ok("cell.set", {{"cell", "A2"}, {"input", "4"}});
  // A1 holds an error, so it is not text: no header row and no name.
  a.ok("insert.chart", {{"range", "A1:A2"}});
  EXPECT_FALSE(last_chart(a).title);
  a.ok("cell.set", {{"cell", "C1"}, {"input", "Units"}});
  a.ok("cell.set", {{"cell", "C2"}, {"input", "4"}});
  a.ok("insert.chart", {{"range", "C1:C2"}});
  EXPECT_EQ(last_chart(a).title, "Units");
}

// The order of the labels matters as much as their presence, since insert.recommendedCharts takes
// the first one.
TEST(ChartRecommendations, RulesByShape) {
  struct Case {
    const char* name;
    std::function<void(Agent&)> fill;
    const char* range;
    std::vector<std::string> labels;
  };
  // Makes n rows of a label and a value r + 1, with -1 in the row negative_at. Passing -1 there
  // matches no row, so all values stay positive; labelled(5, 2) gives 1, 2, -1, 4, 5. The inner
  // lambda must capture by copy, because it runs later from the table, when the parameters of the
  // outer call are gone.
  auto labelled = [](int n, double negative_at) {
    return [=](Agent& a) {
      json rows = json::array();
      for (int r = 0; r < n; ++r) rows.push_back(json::array({"L" + std::to_string(r), r == negative_at ? -1 : r + 1}));
      put(a, "A1:B" + std::to_string(n), rows);
    };
  };
  // The cases sit on both sides of each rule. Pie and doughnut need more than one point and no
  // negative value. Twelve points still get columns first, while thirteen bring Line to the front,
  // without markers. Two numeric columns give a scatter even at twenty points, with or without
  // headers. Stacked kinds show up with three series and not with one.
  const Case cases[] = {
      {"two numeric columns", [](Agent& a) { numbers(a, 20, 2); }, "A1:B20",
       {"Scatter", "Line with Markers", "Clustered Column"}},
      {"two columns under headers",
       [](Agent& a) {
         numbers(a, 20, 2);
         put(a, "A1:B1", json::array({json::array({"x", "y"})}));
       },
       "A1:B20", {"Scatter", "Line with Markers", "Clustered Column"}},
      {"five labelled values", labelled(5, -1), "A1:B5",
       {"Clustered Column", "Clustered Bar", "Pie", "Doughnut", "Line with Markers"}},
      {"a negative value", labelled(5, 2), "A1:B5", {"Clustered Column", "Clustered Bar", "Line with Markers"}},
      {"one point", labelled(1, -1), "A1:B1", {"Clustered Column", "Clustered Bar", "Line with Markers"}},
      {"thirteen points", labelled(13, -1), "A1:B13", {"Line", "Clustered Column", "Area"}},
      {"three series of twelve", [](Agent& a) { numbers(a, 12, 3); }, "A1:C12",
       {"Clustered Column", "Clustered Bar", "Stacked Column", "Line with Markers", "Stacked Bar"}},
      {"three series of thirteen", [](Agent& a) { numbers(a, 13, 3); }, "A1:C13",
       {"Line", "Clustered Column", "Area", "Stacked Column"}},
  };
  for (const Case& c : cases) {
    Agent a;
    c.fill(a);
    json got = a.ok("insert.chartRecommendations", {{"range", c.range}});
    std::vector<std::string> labels;
    for (const auto& r : got) labels.push_back(r["label"].get<std::string>());
    EXPECT_EQ(labels, c.labels) << c.name;
  }
  Agent a;
  numbers(a, 20, 2);
  // The type and subtype of an entry are words that insert.chart understands, so a caller can pass
  // them on unchanged. The subtype is an empty string, not left out, when the plain kind is meant.
  EXPECT_EQ(a.ok("insert.chartRecommendations", {{"range", "A1:B20"}}),
            json::parse(R"([{"label":"Scatter","subtype":"","type":"scatter"},
                            {"label":"Line with Markers","subtype":"markers","type":"line"},
                            {"label":"Clustered Column","subtype":"","type":"column"}])"));
  EXPECT_EQ(a.doc().undo.size(), 1u);  // only the values went on the undo stack
  put(a, "D1:E2", json::array({json::array({"a", "b"}), json::array({"c", "d"})}));
  EXPECT_EQ(a.fails("insert.chartRecommendations", {{"range", "D1:E2"}}), "Select data for the chart first.");
  EXPECT_EQ(a.fails("insert.chartRecommendations", {{"range", "A1:ALL1001"}}),
            "invalid parameters for `insert.chart`: range too large for a chart");
}

// Without a type the command inserts the first recommendation, here the scatter with column A as X
// and one series. With a type that choice is overruled, and the same block gives a bar chart with
// two series.
TEST(RecommendedCharts, InsertsTheFirstOrTheGivenType) {
  Agent a;
  numbers(a, 20, 2);
  a.ok("insert.recommendedCharts", {{"range", "A1:B20"}});
  const Chart& c = last_chart(a);
  EXPECT_EQ(c.kind, ChartKind::Scatter);
  ASSERT_EQ(c.series.size(), 1u);
  EXPECT_EQ(c.series[0].categories, "Sheet1!$A$1:$A$20");
  a.ok("insert.recommendedCharts", {{"range", "A1:B20"}, {"type", "bar"}});
  EXPECT_EQ(last_chart(a).kind, ChartKind::BarClustered);
  EXPECT_EQ(last_chart(a).series.size(), 2u);
}

// Bad values are handled in two ways: numbers past a bound are moved to it, while words, types or
// negative styles that make no sense leave the property as it was.
TEST(ChartSet, PropertiesAndBounds) {
  Agent a;
  quarterly(a);
  a.ok("insert.chart", {{"range", "A1:D5"}});
  struct Case {
    json params;
    std::function<bool(const Chart&)> holds;
  };
  // All cases run in order on one chart, and several lean on the state left by the one before.
  // Style -3 is ignored, so the 7 from the previous case must still stand; the same holds for
  // legend 4 after "none", for gridlines "yes" after false, and for a subtype without a type after
  // LineMarkers. Moving or removing a case can break those that follow it.
  const Case cases[] = {
      {{{"style", 0}}, [](const Chart& c) { return c.style == 1; }},
      {{{"style", 99}}, [](const Chart& c) { return c.style == 16; }},
      {{{"style", 7}}, [](const Chart& c) { return c.style == 7; }},
      {{{"style", -3}}, [](const Chart& c) { return c.style == 7; }},
      {{{"width", 5}}, [](const Chart& c) { return c.anchor.width == 20; }},
      {{{"height", 50000}}, [](const Chart& c) { return c.anchor.height == 10'000; }},
      {{{"title", nullptr}}, [](const Chart& c) { return !c.title; }},
      {{{"title", "New"}}, [](const Chart& c) { return c.title == "New"; }},
      {{{"xTitle", "Quarter"}, {"yTitle", 3}}, [](const Chart& c) { return c.x_title == "Quarter" && !c.y_title; }},
      {{{"legend", "Top"}}, [](const Chart& c) { return c.legend == LegendPos::Bottom; }},
      {{{"legend", "top"}}, [](const Chart& c) { return c.legend == LegendPos::Top; }},
      {{{"legend", "none"}}, [](const Chart& c) { return c.legend == LegendPos::None; }},
      {{{"legend", 4}}, [](const Chart& c) { return c.legend == LegendPos::None; }},
      {{{"dataLabels", true}, {"gridlines", false}}, [](const Chart& c) { return c.data_labels && !c.gridlines; }},
      {{{"gridlines", "yes"}}, [](const Chart& c) { return !c.gridlines; }},
      {{{"type", "line"}, {"subtype", "markers"}}, [](const Chart& c) { return c.kind == ChartKind::LineMarkers; }},
      {{{"subtype", "stacked"}}, [](const Chart& c) { return c.kind == ChartKind::LineMarkers; }},
      {{{"at", "J4"}, {"dx", -30}, {"dy", 2.5}},
       [](const Chart& c) { return c.anchor.cell == at("J4") && c.anchor.dx == -30 && c.anchor.dy == 2.5f; }},
  };
  for (const Case& c : cases) {
    // No chart is named, so the command takes the last one on the sheet.
    a.ok("chart.set", c.params);
    EXPECT_TRUE(c.holds(last_chart(a))) << c.params.dump();
  }
  EXPECT_EQ(last_chart(a).series.size(), 3u);  // a new type does not rebuild the series
  // Ids start at 1, so 0 matches no chart. Unlike a value that is not an integer, an integer that
  // matches nothing is refused and does not fall back to the last chart.
  EXPECT_EQ(a.fails("chart.set", {{"chart", 0}, {"style", 2}}), "invalid parameters for `chart`: no such chart");
  EXPECT_EQ(a.fails("chart.set", {{"at", "Other!A1"}}),
            "invalid parameters for `cell`: `Other!A1` for `at` names a sheet other than the one this command works on");
  a.ok("chart.set", {{"chart", "1"}, {"style", 3}});  // not an integer: the last chart
  EXPECT_EQ(last_chart(a).style, 3u);
}

// Chart 1 is the older of the two, so the edit proves that the id was used and not the default of
// the last chart.
TEST(ChartSet, FindsByIdOnTheActiveSheetOnly) {
  Agent a;
  EXPECT_EQ(a.fails("chart.set", {{"style", 2}}), "invalid parameters for `chart`: no such chart");
  quarterly(a);
  a.ok("insert.chart", {{"range", "A1:D5"}});
  a.ok("insert.chart", {{"range", "A1:D5"}});
  a.ok("chart.set", {{"chart", 1}, {"title", "first"}});
  EXPECT_EQ(a.sheet().charts[0].title, "first");
  EXPECT_EQ(a.sheet().charts[1].title, "Chart Title");
  a.ok("home.insertSheet");
  // The new sheet has index 1 and must be the active one, or the check after it would find chart 1
  // on the first sheet.
  ASSERT_EQ(a.wb().active_sheet, 1);
  EXPECT_EQ(a.fails("chart.set", {{"chart", 1}}), "invalid parameters for `chart`: no such chart");
}

// By rows, the roles swap: A2:A5 name the series and the headers B1:D1 become the categories,
// which gives four series of three points. The corner A1 belongs to neither, and so a second
// switch can restore the first state exactly.
TEST(ChartSwitch, TwiceRestoresTheSeries) {
  Agent a;
  quarterly(a);
  a.ok("insert.chart", {{"range", "A1:D5"}});
  // A copy, since the switch replaces the series of the chart.
  const std::vector<Series> before = last_chart(a).series;
  a.ok("chart.switchRowColumn");
  const Chart& c = last_chart(a);
  EXPECT_TRUE(c.by_rows);
  ASSERT_EQ(c.series.size(), 4u);
  EXPECT_EQ(c.series[0].name, "Sheet1!$A$2");
  EXPECT_EQ(c.series[0].categories, "Sheet1!$B$1:$D$1");
  EXPECT_EQ(c.series[0].values, "Sheet1!$B$2:$D$2");
  a.ok("chart.switchRowColumn");
  EXPECT_EQ(last_chart(a).series, before);
  EXPECT_FALSE(last_chart(a).by_rows);
}

// Walks down the places from which the command can take its block: the stored source, then the
// series themselves, then nothing.
TEST(ChartSwitch, WithoutSourceUsesTheSeriesBlock) {
  Agent a;
  quarterly(a);
  a.ok("insert.chart", {{"range", "A1:D5"}});
  // Commands give every chart here a source, so the model is changed directly to get one without.
  // The block is then the box around the references: B1:D1, A2:A5 and B2:D5 together span A1:D5,
  // which is also stored as the new source.
  a.sheet_mut().charts.back().source.reset();
  a.ok("chart.switchRowColumn");
  EXPECT_EQ(last_chart(a).source, "Sheet1!A1:D5");
  EXPECT_EQ(last_chart(a).series.size(), 4u);

  // A source on a sheet that no longer exists reads the chart's own sheet.
  a.sheet_mut().charts.back().source = "Gone!A1:D5";
  // Starting from rows, the switch must end at columns, hence three series. The source text is
  // kept although its sheet is not found.
  a.sheet_mut().charts.back().by_rows = true;
  a.ok("chart.switchRowColumn");
  EXPECT_EQ(last_chart(a).series.size(), 3u);
  EXPECT_EQ(last_chart(a).source, "Gone!A1:D5");

  // Nothing to go on: the command succeeds and changes nothing.
  a.sheet_mut().charts.back().source.reset();
  // The text "1+2" is a formula but not a reference, so no block can be recovered from it.
  a.sheet_mut().charts.back().series = {Series{.name = {}, .categories = {}, .values = "1+2"}};
  a.ok("chart.switchRowColumn");
  EXPECT_EQ(last_chart(a).series.size(), 1u);
}

// A:C covers every row of the sheet. Switched to rows without trimming, it would make a series for
// each of them; the numbers end in row 4, so four series remain, the last being A4:C4.
TEST(ChartSwitch, WholeColumnsShrinkToTheUsedRows) {
  Agent a;
  numbers(a, 4, 3);
  a.ok("insert.chart", {{"range", "A1:C4"}});
  a.sheet_mut().charts.back().source = "Sheet1!A:C";
  a.ok("chart.switchRowColumn");
  EXPECT_EQ(last_chart(a).series.size(), 4u);
  EXPECT_EQ(last_chart(a).series[3].values, "Sheet1!$A$4:$C$4");
}

// The second half of the result tells whether the series run along rows.
TEST(SeriesBlock, RecoversBlockAndOrientation) {
  using engine::cmd::insert::series_block;
  std::vector<Series> cols = {{.name = "Sheet1!$B$1", .categories = "Sheet1!$A$2:$A$5", .values = "Sheet1!$B$2:$B$5"},
                              {.name = "sheet1!$C$1", .categories = {}, .values = "Sheet1!$C$2:$C$5"}};
  // The box starts at A1 although no reference names that cell: B1 gives the top row and A2:A5 the
  // left column. The names "Sheet1" and "sheet1" count as the same sheet.
  EXPECT_EQ(series_block(cols), std::pair(std::string("Sheet1!A1:C5"), false));
  std::vector<Series> rows = {{.name = {}, .categories = {}, .values = "'My Data'!$B$2:$E$2"}};
  EXPECT_EQ(series_block(rows), std::pair(std::string("'My Data'!B2:E2"), true));
  std::vector<Series> whole = {{.name = {}, .categories = {}, .values = "Sheet1!$3:$3"}};
  // A whole row stays a whole row in the result and is not spelled out with its first and last
  // column.
  EXPECT_EQ(series_block(whole), std::pair(std::string("Sheet1!3:3"), true));
  // These give no block at all rather than a partial one: no series, a reference without a sheet
  // name, an expression around a reference, and references on two different sheets.
  EXPECT_FALSE(series_block({}));
  EXPECT_FALSE(series_block({{.name = {}, .categories = {}, .values = "$B$2:$B$5"}}));
  EXPECT_FALSE(series_block({{.name = {}, .categories = {}, .values = "Sheet1!B2+1"}}));
  EXPECT_FALSE(series_block({{.name = "Other!$A$1", .categories = {}, .values = "Sheet1!$B$2:$B$5"}}));
}

// The delete by id takes the older chart, and the undo brings it back. After that, two deletes
// without an id each remove the last chart, and a third finds none and fails.
TEST(ChartDelete, RemovesOneChartAndUndoes) {
  Agent a;
  quarterly(a);
  a.ok("insert.chart", {{"range", "A1:D5"}});
  a.ok("insert.chart", {{"range", "A1:D5"}, {"title", "two"}});
  a.ok("chart.delete", {{"chart", 1}});
  ASSERT_EQ(a.sheet().charts.size(), 1u);
  EXPECT_EQ(a.sheet().charts[0].title, "two");
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().charts.size(), 2u);
  a.ok("chart.delete");
  a.ok("chart.delete");
  EXPECT_EQ(a.fails("chart.delete"), "invalid parameters for `chart`: no such chart");
}

}  // namespace insert_charts_test
