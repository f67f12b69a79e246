/*
 * Exercises the conversion between the XML of a chart part and the model's Chart, in both
 * directions. The reading half wraps small fragments in a minimal part, parses them and compares
 * the resulting model fields. The writing half resolves formulas against a small workbook, then
 * searches the produced text for exact fragments, so element order and attribute spelling matter
 * there. Several cases join the halves by reading written text back and comparing models. Tests
 * share helpers but no mutable state, so each can run alone.
 */
#include "xlsx/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "model/workbook.h"
#include "xlsx/xml.h"

namespace chart_test {
namespace {

using model::features::Chart;
using model::features::ChartKind;
using model::features::LegendPos;
using model::features::LineDash;
using model::features::Series;
using model::features::Trendline;
using model::features::TrendlineKind;
using model::style::Color;
using model::workbook::Workbook;

// A parse failure is recorded without stopping the test, and an empty element is returned in its
// place. Callers therefore never dereference an empty optional, but a broken fragment also shows
// up as a second, misleading mismatch further on.
xlsx::xml::El parse(std::string_view text) {
  auto el = xlsx::xml::parse(text);
  EXPECT_TRUE(el.has_value()) << text;
  return el ? *el : xlsx::xml::El{};
}

// A chart part with the given plot-area content, extra `chart` children and extra root children.
std::optional<Chart> read(std::string_view plot, std::string_view chart_extra = "", std::string_view root_extra = "") {
  // Axes are siblings of the chart groups, so they belong in the plot argument. Titles and legends
  // go in chart_extra, and style or pivot elements in root_extra. No namespace is declared here,
  // so these fragments rely on a parser that accepts undeclared prefixes and on a reader that
  // matches the prefixed names.
  std::string x = "<c:chartSpace>" + std::string(root_extra) + "<c:chart>" + std::string(chart_extra) +
                  "<c:plotArea>" + std::string(plot) + "</c:plotArea></c:chart></c:chartSpace>";
  return xlsx::chart::read_chart(parse(x));
}

// The series-level marker switch. It is what separates Line from LineMarkers, and it is a
// different element use from the group-level marker, which carries a val attribute directly.
constexpr const char* kNone = "<c:marker><c:symbol val=\"none\"/></c:marker>";

// The kind comes from the group element plus its direction, grouping and, for line and scatter
// groups, the look of the series. Matching is exact: a direction of "BAR" is not "bar" and falls
// back to columns, as a missing direction does.
TEST(ChartRead, GroupKinds) {
  // One series of this sort is not enough to make a plain line: paired with a series whose marker
  // element is empty, the group still reads as LineMarkers. A group with no series at all also
  // counts as having markers.
  const std::string none_ser = std::string("<c:ser>") + kNone + "</c:ser>";
  // The scatter counterpart: when every series hides its outline the chart is points only, even
  // though the style says lineMarker. One series with an ordinary outline turns it back into
  // ScatterLines.
  const std::string nofill_ser = "<c:ser><c:spPr><a:ln><a:noFill/></a:ln></c:spPr></c:ser>";
  // An empty want means the reader must return no chart. A surface group alone gives that, but it
  // is merely skipped when a pie follows. Two recognised groups, such as bar and line, give Combo.
  // A 3-D line group with percentStacked reads as LineStacked.
  struct Case {
    std::string plot;
    std::optional<ChartKind> want;
  } cases[] = {
      {"<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/></c:barChart>", ChartKind::ColumnClustered},
      {"<c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"stacked\"/></c:barChart>", ChartKind::BarStacked},
      {"<c:bar3DChart><c:barDir val=\"bar\"/><c:grouping val=\"percentStacked\"/></c:bar3DChart>", ChartKind::BarStacked100},
      {"<c:barChart><c:grouping val=\"percentStacked\"/></c:barChart>", ChartKind::ColumnStacked100},
      {"<c:barChart><c:barDir val=\"BAR\"/></c:barChart>", ChartKind::ColumnClustered},
      // Every series without markers: a plain line; the group's switch off: a plain line too.
      {"<c:lineChart>" + none_ser + none_ser + "</c:lineChart>", ChartKind::Line},
      {"<c:lineChart><c:ser/><c:marker val=\"0\"/></c:lineChart>", ChartKind::Line},
      {"<c:lineChart/>", ChartKind::LineMarkers},
      {"<c:lineChart>" + none_ser + "<c:ser><c:marker/></c:ser></c:lineChart>", ChartKind::LineMarkers},
      {"<c:lineChart><c:grouping val=\"standard\"/></c:lineChart>", ChartKind::LineMarkers},
      {"<c:line3DChart><c:grouping val=\"percentStacked\"/></c:line3DChart>", ChartKind::LineStacked},
      {"<c:scatterChart><c:scatterStyle val=\"lineMarker\"/>" + nofill_ser + nofill_ser + "</c:scatterChart>",
       ChartKind::Scatter},
      {"<c:scatterChart><c:scatterStyle val=\"lineMarker\"/>" + nofill_ser + "<c:ser><c:spPr><a:ln/></c:spPr></c:ser>"
       "</c:scatterChart>", ChartKind::ScatterLines},
      {"<c:scatterChart><c:scatterStyle val=\"marker\"/><c:ser/></c:scatterChart>", ChartKind::Scatter},
      {"<c:scatterChart><c:scatterStyle val=\"lineMarker\"/></c:scatterChart>", ChartKind::ScatterLines},
      {"<c:scatterChart/>", ChartKind::ScatterLines},
      {"<c:pieChart/>", ChartKind::Pie},
      {"<c:ofPieChart/>", ChartKind::Pie},
      {"<c:pie3DChart/>", ChartKind::Pie},
      {"<c:doughnutChart/>", ChartKind::Doughnut},
      {"<c:areaChart><c:grouping val=\"stacked\"/></c:areaChart>", ChartKind::AreaStacked},
      {"<c:area3DChart/>", ChartKind::Area},
      {"<c:bubbleChart/>", ChartKind::Bubble},
      {"<c:radarChart/>", ChartKind::Radar},
      {"<c:stockChart/>", ChartKind::Stock},
      {"<c:surfaceChart/>", std::nullopt},
      {"<c:layout/><c:surfaceChart/><c:pieChart/>", ChartKind::Pie},
      {"<c:barChart/><c:lineChart/>", ChartKind::Combo},
  };
  for (const auto& c : cases) {
    auto got = read(c.plot);
    // The presence check has to be fatal, because the kind comparison dereferences the expected
    // value. A mismatch here ends the test, so the remaining rows are not run.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.plot;
    if (got) {
      EXPECT_EQ(got->kind, *c.want) << c.plot;
    }
  }
  // No chart element, and then a chart without a plot area: both give an empty result instead of a
  // default Chart.
  EXPECT_FALSE(xlsx::chart::read_chart(parse("<c:chartSpace/>")));
  EXPECT_FALSE(xlsx::chart::read_chart(parse("<c:chartSpace><c:chart/></c:chartSpace>")));
}

// Each series of a combo carries the kind of its own group, and its axis ids tell whether it sits
// on the secondary axes.
TEST(ChartRead, ComboSeriesAxes) {
  // The first group, on axes 1 and 2, is the base that both halves compare a second group against.
  const char* bar =
      "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:ser/><c:axId val=\"1\"/>"
      "<c:axId val=\"2\"/></c:barChart>";
  // The line group names the same ids 1 and 2, so its series stays on the primary axes. Its marker
  // of none makes it Line.
  auto same = read(std::string(bar) + "<c:lineChart><c:ser>" + kNone + "</c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/>"
                                      "</c:lineChart>");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->kind, ChartKind::Combo);
  ASSERT_EQ(same->series.size(), 2u);
  EXPECT_EQ(same->series[0].kind, ChartKind::ColumnClustered);  // a combo's first group keeps its kind too
  EXPECT_EQ(same->series[1].kind, ChartKind::Line);
  EXPECT_FALSE(same->series[1].secondary);
  // Ids 3 and 4 differ from the bar group's 1 and 2, which marks the series as secondary. Without
  // the marker switch the same group now reads as LineMarkers.
  auto other = read(std::string(bar) + "<c:lineChart><c:ser/><c:axId val=\"3\"/><c:axId val=\"4\"/></c:lineChart>");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->series[1].kind, ChartKind::LineMarkers);
  EXPECT_TRUE(other->series[1].secondary);
}

// Three series cover the sources of each field: references, literal lists, and nothing at all. The
// second uses the xVal, yVal and bubbleSize elements inside a line group, which shows that the
// reader takes them by element name whatever the group.
TEST(ChartRead, SeriesFields) {
  auto c = read(
      "<c:lineChart><c:ser><c:idx val=\"5\"/>"
      "<c:tx><c:strRef><c:f> =Sheet1!$B$1 </c:f></c:strRef></c:tx>"
      "<c:spPr><a:ln><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln></c:spPr>"
      "<c:cat><c:strLit><c:pt idx=\"0\"><c:v>a</c:v></c:pt><c:pt idx=\"1\"><c:v>say \"hi\"</c:v></c:pt></c:strLit></c:cat>"
      "<c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f></c:numRef></c:val><c:smooth val=\"1\"/></c:ser>"
      "<c:ser><c:tx><c:v> Plain </c:v></c:tx><c:marker><c:spPr><a:solidFill><a:schemeClr val=\"accent2\"/>"
      "</a:solidFill></c:spPr></c:marker><c:xVal><c:numLit><c:pt><c:v> 1 </c:v></c:pt><c:pt/><c:pt><c:v>2</c:v>"
      "</c:pt></c:numLit></c:xVal><c:yVal><c:multiLvlStrRef><c:f>=S!A1</c:f></c:multiLvlStrRef></c:yVal>"
      "<c:bubbleSize><c:numRef><c:f>S!C1</c:f></c:numRef></c:bubbleSize><c:smooth val=\"false\"/></c:ser>"
      "<c:ser><c:smooth/></c:ser></c:lineChart>");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->series.size(), 3u);
  const Series& a = c->series[0];
  // A reference loses its outer spaces and its leading "=", so " =Sheet1!$B$1 " becomes
  // "Sheet1!$B$1".
  EXPECT_EQ(a.name, "Sheet1!$B$1");
  EXPECT_EQ(a.color, Color::rgb(0xFF0000));
  // Literal points become an array constant in formula syntax, where a quote inside a text is
  // doubled: say "hi" is stored as "say ""hi""" within the braces.
  EXPECT_EQ(a.categories, "{\"a\",\"say \"\"hi\"\"\"}");
  EXPECT_EQ(a.values, "Sheet1!$B$2:$B$3");
  EXPECT_TRUE(a.smooth);
  const Series& b = c->series[1];
  // Unlike a reference, a literal name keeps its surrounding spaces.
  EXPECT_EQ(b.name, " Plain ");
  // This series has no fill or outline of its own, so the colour is taken from its marker's fill.
  // The scheme name accent2 maps to theme slot 5.
  EXPECT_EQ(b.color, Color::theme(5, 0));
  // Numbers are trimmed and written without quotes. The middle point has no value and is dropped,
  // so three points give a two-item array.
  EXPECT_EQ(b.categories, "{1,2}");
  EXPECT_EQ(b.values, "S!A1");
  EXPECT_EQ(b.bubble_sizes, "S!C1");
  EXPECT_FALSE(b.smooth);
  // Missing data and a missing name are told apart: values becomes an empty string, while name
  // stays an unset optional.
  EXPECT_EQ(c->series[2].values, "");
  EXPECT_EQ(c->series[2].name, std::nullopt);
  EXPECT_TRUE(c->series[2].smooth);  // a switch without its value is on
}

// Covers the chart-wide settings, with the fallback each one takes when its element is missing,
// empty or unreadable.
TEST(ChartRead, LegendStyleTitlesAndSwitches) {
  // A missing legend element means no legend, but a legend without a usable position is still
  // shown, on the right. The corner position "tr" is folded into Right as well.
  struct Legend {
    const char* xml;
    LegendPos want;
  } legends[] = {
      {"", LegendPos::None},
      {"<c:legend/>", LegendPos::Right},
      {"<c:legend><c:legendPos val=\"tr\"/></c:legend>", LegendPos::Right},
      {"<c:legend><c:legendPos val=\"b\"/></c:legend>", LegendPos::Bottom},
      {"<c:legend><c:legendPos val=\"t\"/></c:legend>", LegendPos::Top},
      {"<c:legend><c:legendPos val=\"l\"/></c:legend>", LegendPos::Left},
      {"<c:legend><c:legendPos/></c:legend>", LegendPos::Right},
  };
  // The result is dereferenced unchecked, which relies on a bare pie group being enough to read a
  // chart.
  for (const auto& l : legends) EXPECT_EQ(read("<c:pieChart/>", l.xml)->legend, l.want) << l.xml;

  // The fallback is 2. A leading plus sign is accepted, while a leading space or a minus sign
  // makes the number unreadable. A style nested in an AlternateContent wrapper is not picked up,
  // since that case also yields 2.
  struct Style {
    const char* xml;
    std::uint32_t want;
  } styles[] = {{"<c:style val=\"48\"/>", 48}, {"", 2}, {"<c:style val=\"+7\"/>", 7}, {"<c:style val=\" 7\"/>", 2},
                {"<c:style val=\"-1\"/>", 2}, {"<mc:AlternateContent><c:style val=\"9\"/></mc:AlternateContent>", 2}};
  for (const auto& s : styles) EXPECT_EQ(read("<c:pieChart/>", "", s.xml)->style, s.want) << s.xml;

  // A scatter chart has two value axes, so element names cannot tell x from y and the axis
  // position must: "b" is x and "l" is y. The left axis comes first here so that reading by order
  // would be caught only by the position rule.
  auto c = read(
      "<c:scatterChart><c:ser><c:dLbls><c:showVal val=\"true\"/></c:dLbls></c:ser></c:scatterChart>"
      "<c:valAx><c:axPos val=\"l\"/><c:title><c:tx><c:strRef><c:f> =S!A1 </c:f></c:strRef></c:tx></c:title></c:valAx>"
      "<c:valAx><c:axPos val=\"b\"/><c:majorGridlines/><c:title><c:tx><c:strRef><c:f>S!A1</c:f><c:strCache><c:pt>"
      "<c:v>cached</c:v></c:pt></c:strCache></c:strRef></c:tx></c:title></c:valAx>",
      "<c:title><c:tx><c:rich><a:p><a:r><a:t>Two</a:t></a:r><a:fld><a:t>x</a:t></a:fld><a:r><a:t> words</a:t></a:r>"
      "</a:p><a:p><a:r><a:t>B</a:t></a:r></a:p></c:rich></c:tx></c:title><c:legend/>",
      "<c:pivotSource><c:name> [Book]Sheet1!PivotTable1 </c:name></c:pivotSource>");
  ASSERT_TRUE(c);
  // Runs join without a separator and paragraphs join with a newline. The text inside the field
  // element is left out, so "Two" and " words" meet directly.
  EXPECT_EQ(c->title, "Two words\nB");
  EXPECT_EQ(c->x_title, "=S!A1");  // a title linked to a cell stays linked
  EXPECT_EQ(c->y_title, "=S!A1");  // a formula title keeps its "="
  EXPECT_TRUE(c->gridlines);
  // The switch is set on one series only, yet it turns on the flag of the whole chart.
  EXPECT_TRUE(c->data_labels);
  // The pivot name is trimmed but its bracketed book part is kept.
  EXPECT_EQ(c->pivot, "[Book]Sheet1!PivotTable1");

  // Category charts: the category axis (or a date axis) and the first value axis.
  auto bar = read(
      "<c:barChart><c:dLbls><c:showVal val=\"0\"/></c:dLbls></c:barChart><c:valAx><c:title><c:tx><c:rich><a:p>"
      "<a:r><a:t>V</a:t></a:r></a:p></c:rich></c:tx></c:title></c:valAx><c:dateAx><c:title><c:tx><c:rich><a:p/></c:rich>"
      "</c:tx></c:title></c:dateAx>");
  // The value axis comes before the date axis here, so in a category chart the titles are assigned
  // by axis type, not by order.
  EXPECT_EQ(bar->y_title, "V");
  EXPECT_EQ(bar->x_title, std::nullopt);  // an empty rich title is none
  EXPECT_FALSE(bar->data_labels);
  EXPECT_FALSE(bar->gridlines);
}

// Out-of-range settings are clamped or dropped instead of failing the whole trendline; only an
// unknown type does that.
TEST(ChartRead, Trendlines) {
  // Orders are held to at most 6 and periods to 2 through 255: 9 becomes 6, 1 becomes 2 and 1000
  // becomes 255. An unreadable order becomes 2. A negative forward distance or line width is
  // ignored. Widths in the file are in EMU, 12700 to a point, so 28575 reads as 2.25.
  struct Case {
    const char* xml;
    std::optional<Trendline> want;
  } cases[] = {
      {"<c:trendline/>", Trendline{}},
      {"<c:trendline><c:trendlineType val=\"poly\"/><c:order val=\"9\"/></c:trendline>",
       Trendline{.kind = {TrendlineKind::Polynomial{6}}}},
      {"<c:trendline><c:trendlineType val=\"poly\"/><c:order val=\"x\"/></c:trendline>",
       Trendline{.kind = {TrendlineKind::Polynomial{2}}}},
      {"<c:trendline><c:trendlineType val=\"movingAvg\"/><c:period val=\" 1 \"/></c:trendline>",
       Trendline{.kind = {TrendlineKind::MovingAverage{2}}}},
      {"<c:trendline><c:trendlineType val=\"movingAvg\"/><c:period val=\"1000\"/></c:trendline>",
       Trendline{.kind = {TrendlineKind::MovingAverage{255}}}},
      {"<c:trendline><c:trendlineType val=\"exp\"/><c:forward val=\"-3\"/><c:backward val=\" 1.5 \"/>"
       "<c:intercept val=\"2\"/><c:dispEq/><c:dispRSqr val=\"0\"/><c:name>n</c:name></c:trendline>",
       Trendline{.kind = {TrendlineKind::Exponential{}}, .name = "n", .backward = 1.5, .intercept = 2,
                 .display_equation = true}},
      {"<c:trendline><c:trendlineType val=\"log\"/><c:spPr><a:ln w=\"-5\"><a:prstDash val=\"sysDashDot\"/></a:ln>"
       "</c:spPr></c:trendline>",
       Trendline{.kind = {TrendlineKind::Logarithmic{}}, .dash = LineDash::SysDashDot}},
      {"<c:trendline><c:trendlineType val=\"power\"/><c:spPr><a:ln w=\"28575\"><a:solidFill><a:srgbClr "
       "val=\"00FF00\"/></a:solidFill><a:prstDash val=\"wavy\"/></a:ln></c:spPr></c:trendline>",
       Trendline{.kind = {TrendlineKind::Power{}}, .color = Color::rgb(0x00FF00), .width = 2.25f}},
      {"<c:trendline><c:trendlineType val=\"spline\"/></c:trendline>", std::nullopt},
  };
  // The comparison covers the optional as well, so an unexpected absence fails the row without any
  // dereference.
  for (const auto& c : cases) EXPECT_EQ(xlsx::chart::read_trendline(parse(c.xml)), c.want) << c.xml;
}

// ---- writing

Workbook book() {
  // Cells are addressed as zero-based row and column. Column A of the first sheet holds a text in
  // A1, 1.5 in A2, "x<y" in A3, nothing in A4 and #N/A in A5. The expected caches below depend on
  // exactly this layout.
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->set_value({0, 0}, core::value::Value::text("Name"));
  s->set_value({1, 0}, core::value::Value::number(1.5));
  // The "<" is there so that cached text must be escaped on the way out.
  s->set_value({2, 0}, core::value::Value::text("x<y"));
  // A3 empty
  s->set_value({4, 0}, core::value::Value::error(core::value::CellError::NA));
  return wb;
}

// Covers the data element of a series: literal arrays, references with a cache of current cell
// values, and references that get no cache.
TEST(ChartWrite, DataElements) {
  const Workbook wb = book();
  using xlsx::chart::num_data;
  using xlsx::chart::str_data;
  // A blank formula still produces a well-formed element, a literal with zero points.
  EXPECT_EQ(num_data("val", "  ", wb, 0), "<c:val><c:numLit><c:ptCount val=\"0\"/></c:numLit></c:val>");
  // The item that is not a number is left out, but it still counts and keeps its place: ptCount is
  // 3 and the points are numbered 0 and 2. Renumbering would shift the later values against their
  // categories.
  EXPECT_EQ(num_data("val", "{1,x,3}", wb, 0),
            "<c:val><c:numLit><c:formatCode>General</c:formatCode><c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>1</c:v>"
            "</c:pt><c:pt idx=\"2\"><c:v>3</c:v></c:pt></c:numLit></c:val>");
  // Semicolons separate array items just as commas do.
  EXPECT_EQ(str_data("cat", "{\"a\";\"b&\"}", wb, 0),
            "<c:cat><c:strLit><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>a</c:v></c:pt><c:pt idx=\"1\"><c:v>b&amp;</c:v>"
            "</c:pt></c:strLit></c:cat>");
  // A number, a text, an empty cell and an error.
  EXPECT_EQ(num_data("val", "Sheet1!$A$2:$A$5", wb, 0),
            "<c:val><c:numRef><c:f>Sheet1!$A$2:$A$5</c:f><c:numCache><c:formatCode>General</c:formatCode>"
            "<c:ptCount val=\"4\"/><c:pt idx=\"0\"><c:v>1.5</c:v></c:pt></c:numCache></c:numRef></c:val>");
  // The text cache keeps what the number cache drops: the text and the error code, along with the
  // number written as text. Only the empty cell, index 2, is missing. The sheet name matches
  // regardless of case, and the formula is written exactly as given.
  EXPECT_EQ(str_data("cat", "sheet1!A2:A5", wb, 0),
            "<c:cat><c:strRef><c:f>sheet1!A2:A5</c:f><c:strCache><c:ptCount val=\"4\"/><c:pt idx=\"0\"><c:v>1.5</c:v>"
            "</c:pt><c:pt idx=\"1\"><c:v>x&lt;y</c:v></c:pt><c:pt idx=\"3\"><c:v>#N/A</c:v></c:pt></c:strCache></c:strRef>"
            "</c:cat>");
  // Clipped to the used range: a whole column of a small sheet stays small.
  EXPECT_EQ(xlsx::chart::ref_values(wb, 0, "A:A")->size(), 5u);
  EXPECT_EQ(xlsx::chart::ref_values(wb, 0, "Sheet1!C1:D4"), std::nullopt);  // no overlap
  EXPECT_EQ(xlsx::chart::ref_values(wb, 0, "Nowhere!A1"), std::nullopt);
  // Sheet index 3 does not exist in this one-sheet workbook, and an unqualified reference needs
  // that sheet.
  EXPECT_EQ(xlsx::chart::ref_values(wb, 3, "A1"), std::nullopt);
  EXPECT_EQ(xlsx::chart::ref_values(wb, 0, "SUM(A1)"), std::nullopt);
  // A reference that cannot be resolved is still written, just without a cache, so the formula is
  // not lost.
  EXPECT_EQ(num_data("val", "Nowhere!A1", wb, 0), "<c:val><c:numRef><c:f>Nowhere!A1</c:f></c:numRef></c:val>");
  // A 400 by 300 block writes its reference without a cache.
  Workbook big = Workbook::create();
  // Row 399, column 299 is KN400. Together with A1 it stretches the used range to 400 by 300, so
  // clipping cannot shrink the 120,000 cells.
  big.sheet_mut(0)->set_value({399, 299}, core::value::Value::number(1));
  big.sheet_mut(0)->set_value({0, 0}, core::value::Value::number(1));
  EXPECT_EQ(num_data("val", "Sheet1!A1:KN400", big, 0), "<c:val><c:numRef><c:f>Sheet1!A1:KN400</c:f></c:numRef></c:val>");
  // An empty sheet leaves the rectangle unclipped.
  EXPECT_EQ(xlsx::chart::ref_values(Workbook::create(), 0, "B2:C3")->size(), 4u);
}

// The same Series is written differently depending on the group it lands in, so the group is
// passed along with the position, workbook and sheet.
TEST(ChartWrite, SeriesByGroup) {
  Workbook wb = book();
  using xlsx::chart::ChartGroup;
  using xlsx::chart::GroupType;
  Series named{.name = "Sales", .values = "{1}"};
  EXPECT_NE(xlsx::chart::series_xml(named, 0, {GroupType::Bar}, wb, 0).find("<c:tx><c:v>Sales</c:v></c:tx>"),
            std::string::npos);
  // Outer spaces and the enclosing quotes mark a literal and are not part of it, so only Q is
  // written.
  Series quoted{.name = " \"Q\" ", .values = "{1}"};
  EXPECT_NE(xlsx::chart::series_xml(quoted, 0, {GroupType::Bar}, wb, 0).find("<c:tx><c:v>Q</c:v></c:tx>"),
            std::string::npos);
  // A name that is a sheet-qualified reference becomes a link, with the current text of A1 as its
  // cache.
  Series by_ref{.name = "Sheet1!$A$1", .values = "{1}"};
  EXPECT_NE(xlsx::chart::series_xml(by_ref, 0, {GroupType::Bar}, wb, 0)
                .find("<c:tx><c:strRef><c:f>Sheet1!$A$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>Name"
                      "</c:v></c:pt></c:strCache></c:strRef></c:tx>"),
            std::string::npos);
  Series plain{.values = "{1}"};
  // The position 2 supplies both idx and order. With the flag false, the points-only look is
  // written as an outline with no fill, the same form the reader recognises as Scatter.
  const std::string scatter = xlsx::chart::series_xml(plain, 2, {GroupType::Scatter, false}, wb, 0);
  // The whole element is compared here, not a fragment, which pins the order of its children.
  EXPECT_EQ(scatter,
            "<c:ser><c:idx val=\"2\"/><c:order val=\"2\"/><c:spPr><a:ln w=\"19050\"><a:noFill/></a:ln></c:spPr>"
            "<c:yVal><c:numLit><c:formatCode>General</c:formatCode><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>1</c:v>"
            "</c:pt></c:numLit></c:yVal><c:smooth val=\"0\"/></c:ser>");
  // With the outline hidden, a colour there would not show, so it goes to the fill of an explicit
  // marker.
  Series red{.values = "{1}", .color = Color::rgb(0xFF0000)};
  EXPECT_NE(xlsx::chart::series_xml(red, 0, {GroupType::Scatter, false}, wb, 0)
                .find("<c:marker><c:symbol val=\"circle\"/><c:size val=\"5\"/><c:spPr><a:solidFill><a:srgbClr "
                      "val=\"FF0000\"/></a:solidFill></c:spPr></c:marker>"),
            std::string::npos);
  // A theme slot past the twelfth is black.
  EXPECT_EQ(xlsx::chart::color_text(Color::theme(12, 0), wb.theme), "<a:srgbClr val=\"000000\"/>");
  // The default colour gives empty text, which lets a caller leave the colour element out.
  EXPECT_EQ(xlsx::chart::color_text(Color(), wb.theme), "");

  Series trend{.values = "{1}"};
  // Writing clamps as reading does: order 9 becomes 6 and, in the next trendline, period 1 becomes
  // 2. The width 2.25 becomes 2.25 x 12700 = 28575.
  trend.trendlines.push_back(Trendline{.kind = {TrendlineKind::Polynomial{9}}, .width = 2.25f});
  trend.trendlines.push_back(Trendline{.kind = {TrendlineKind::MovingAverage{1}}, .forward = 0, .backward = 2,
                                       .display_r_squared = true});
  // A forward distance of 0 is not written, while a backward distance of 2 is. The label element
  // appears only for the second trendline, which displays its R squared; the first displays
  // neither value.
  EXPECT_NE(xlsx::chart::series_xml(trend, 0, {GroupType::Line}, wb, 0)
                .find("<c:trendline><c:spPr><a:ln w=\"28575\" cap=\"rnd\"></a:ln></c:spPr><c:trendlineType val=\"poly\"/>"
                      "<c:order val=\"6\"/><c:dispRSqr val=\"0\"/><c:dispEq val=\"0\"/></c:trendline><c:trendline>"
                      "<c:trendlineType val=\"movingAvg\"/><c:period val=\"2\"/><c:backward val=\"2\"/><c:dispRSqr "
                      "val=\"1\"/><c:dispEq val=\"0\"/><c:trendlineLbl><c:numFmt formatCode=\"General\" "
                      "sourceLinked=\"0\"/></c:trendlineLbl></c:trendline>"),
            std::string::npos);
}

// What a file's chart carries that printing and saving must keep: names of this workbook
// in the file's "[0]!" form, gradient fills, literal names that look like references,
// links to cells, the file's series numbers and the axes' own formats.
TEST(ChartRead, FileFormsKeptAsTheFileMeansThem) {
  auto c = read(
      "<c:barChart><c:barDir val=\"col\"/>"
      "<c:ser><c:idx val=\"0\"/><c:tx><c:v>D1</c:v></c:tx>"
      "<c:spPr><a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"4472C4\"/></a:gs><a:gs pos=\"100000\">"
      "<a:srgbClr val=\"FFFFFF\"/></a:gs></a:gsLst></a:gradFill><a:ln><a:solidFill><a:srgbClr val=\"000000\"/>"
      "</a:solidFill></a:ln></c:spPr>"
      "<c:cat><c:strRef><c:f>[0]!Months</c:f></c:strRef></c:cat><c:val><c:numRef><c:f>=[0]!Sales</c:f></c:numRef></c:val>"
      "</c:ser>"
      "<c:ser><c:idx val=\"4\"/><c:tx><c:v>Sheet1!A1</c:v></c:tx><c:spPr><a:noFill/><a:ln><a:solidFill>"
      "<a:srgbClr val=\"000000\"/></a:solidFill></a:ln></c:spPr><c:val><c:numRef><c:f>'[0] x'!A1</c:f></c:numRef></c:val></c:ser>"
      "<c:ser><c:idx val=\"2\"/><c:tx><c:strRef><c:f>$B$1</c:f></c:strRef></c:tx>"
      "<c:spPr><a:pattFill><a:fgClr><a:srgbClr val=\"00FF00\"/></a:fgClr></a:pattFill></c:spPr></c:ser>"
      "</c:barChart>"
      "<c:catAx><c:numFmt formatCode=\"mmm-yy\" sourceLinked=\"0\"/></c:catAx>"
      "<c:valAx><c:numFmt formatCode=\"0.0%\" sourceLinked=\"0\"/></c:valAx>",
      "<c:title><c:tx><c:strRef><c:f>Sheet1!$A$1</c:f><c:strCache><c:pt idx=\"0\"><c:v>Old</c:v></c:pt>"
      "</c:strCache></c:strRef></c:tx></c:title>");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->series.size(), 3u);
  // Both the "=" and the "[0]!" prefix are removed, leaving the plain workbook name.
  EXPECT_EQ(c->series[0].values, "Sales");
  EXPECT_EQ(c->series[0].categories, "Months");
  EXPECT_EQ(c->series[0].name, "D1");
  EXPECT_EQ(c->series[0].color, Color::rgb(0x4472C4));  // the gradient's first stop, not the outline
  EXPECT_EQ(c->series[0].index, std::nullopt);         // the number is its position
  // A literal that would parse as a sheet-qualified reference is stored in quotes, otherwise it
  // would be written back as a link. "D1" above has no sheet part and needs no quotes.
  EXPECT_EQ(c->series[1].name, "\"Sheet1!A1\"");
  EXPECT_EQ(c->series[1].color, Color::rgb(0));  // no fill: the outline's colour
  // The "[0]" here is inside a quoted sheet name, not a workbook prefix, so it must stay.
  EXPECT_EQ(c->series[1].values, "'[0] x'!A1");
  // The number 4 differs from the series' position, 1, so it has to be stored.
  EXPECT_EQ(c->series[1].index, 4u);
  // A link without a sheet part gets a leading "=", because a bare cell name is treated as literal
  // text.
  EXPECT_EQ(c->series[2].name, "=$B$1");
  // A pattern fill contributes its foreground colour.
  EXPECT_EQ(c->series[2].color, Color::rgb(0x00FF00));
  // The cached text "Old" is ignored in favour of the link itself.
  EXPECT_EQ(c->title, "=Sheet1!$A$1");
  EXPECT_EQ(c->x_format, "mmm-yy");
  EXPECT_EQ(c->y_format, "0.0%");
  auto linked = read("<c:barChart/><c:valAx><c:numFmt formatCode=\"0.0%\" sourceLinked=\"1\"/></c:valAx>");
  // A format linked to the source cells is not the axis's own, so it is left unset.
  EXPECT_EQ(linked->y_format, std::nullopt);
}

// Writes a chart against a fresh copy of the sample workbook, with its first sheet as the home of
// unqualified references.
std::string chart_part(const Chart& c) { return xlsx::chart::write_chart(book(), 0, c); }
std::size_t count(const std::string& s, std::string_view what) {
  std::size_t n = 0;
  for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// Combos keep each group's kind in order; names and titles keep literal or linked.
TEST(ChartWrite, CombosNamesAndLinksAsRead) {
  // Lists the group elements of a part in document order. Only the three tags named below are
  // looked for, so another group type would go unnoticed.
  auto groups = [](const std::string& x) {
    std::vector<std::string> out;
    // The search runs tag by tag, so each hit is stored with its offset in front, such as
    // "512<c:barChart>", to recover the order later.
    for (std::string_view tag : {"<c:barChart>", "<c:lineChart>", "<c:areaChart>"})
      for (auto p = x.find(tag); p != std::string::npos; p = x.find(tag, p + 1)) out.emplace_back(std::to_string(p) + std::string(tag));
    // The offsets must compare as numbers, since as text "1200" would sort before "512". The
    // conversion stops at the "<".
    std::ranges::sort(out, [](const std::string& a, const std::string& b) { return std::stoul(a) < std::stoul(b); });
    // The offset is stripped once the order is settled, leaving only the tag to compare.
    for (auto& g : out) g = g.substr(g.find('<'));
    return out;
  };
  const std::string val = "<c:val><c:numRef><c:f>Sheet1!$A$2:$A$5</c:f></c:numRef></c:val>";
  const std::string ser = "<c:ser>" + val + "</c:ser>";
  // The groups field holds the expected order of group elements, and must is a fragment that
  // proves the first or second group kept its own grouping, marker or direction.
  struct Case {
    const char* name;
    std::string plot;
    std::vector<std::string> groups;
    std::string_view must;
  } cases[] = {
      {"stacked column and line",
       "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"stacked\"/>" + ser + "" + ser + "</c:barChart>"
       "<c:lineChart>" + ser + "</c:lineChart>",
       {"<c:barChart>", "<c:lineChart>"}, "<c:grouping val=\"stacked\"/>"},
      {"line first",
       "<c:lineChart><c:ser><c:marker><c:symbol val=\"none\"/></c:marker>" + val + "</c:ser></c:lineChart>"
       "<c:barChart><c:barDir val=\"col\"/>" + ser + "</c:barChart>",
       {"<c:lineChart>", "<c:barChart>"}, "<c:symbol val=\"none\"/>"},
      {"area and bars",
       "<c:areaChart><c:grouping val=\"stacked\"/>" + ser + "</c:areaChart>"
       "<c:barChart><c:barDir val=\"bar\"/>" + ser + "</c:barChart>",
       {"<c:areaChart>", "<c:barChart>"}, "<c:barDir val=\"bar\"/>"},
  };
  for (const auto& c : cases) {
    auto chart = read(c.plot);
    ASSERT_TRUE(chart) << c.name;
    const std::string x = chart_part(*chart);
    EXPECT_EQ(groups(x), c.groups) << c.name << "\n" << x;
    EXPECT_NE(x.find(c.must), std::string::npos) << c.name;
    auto back = xlsx::chart::read_chart(parse(x));
    ASSERT_TRUE(back) << c.name;
    // Series equality covers the kind of each series, so a combo whose groups were swapped or
    // merged would fail here.
    EXPECT_EQ(back->series, chart->series) << c.name;
  }

  const Workbook wb = book();
  using xlsx::chart::GroupType;
  // A literal that reads like a cell stays literal; a marked link stays a link.
  for (const char* literal : {"D1", "Q1", "\"Sheet1!A1\""}) {
    // The values are a literal array on purpose: a strRef anywhere in the output can then only
    // come from the name.
    const std::string x = xlsx::chart::series_xml(Series{.name = literal, .values = "{1}"}, 0, {GroupType::Bar}, wb, 0);
    EXPECT_NE(x.find("<c:tx><c:v>"), std::string::npos) << literal;
    EXPECT_EQ(x.find("<c:strRef>"), std::string::npos) << literal;
  }
  EXPECT_NE(xlsx::chart::series_xml(Series{.name = "=$A$1", .values = "{1}"}, 0, {GroupType::Bar}, wb, 0)
                .find("<c:tx><c:strRef><c:f>$A$1</c:f>"),
            std::string::npos);
  // A workbook name goes back to the file with its "[0]!".
  EXPECT_NE(xlsx::chart::num_data("val", "Sales", wb, 0).find("<c:f>[0]!Sales</c:f>"), std::string::npos);
  // The file's series number, the axis's own format and a linked title.
  Chart own{.title = "=Sheet1!$A$1", .series = {Series{.values = "{1}", .index = 7}}};
  own.y_format = "0.0%";
  const std::string x = xlsx::chart::write_chart(wb, 0, own);
  // The stored number goes to idx only, while order still follows the position in the list.
  EXPECT_NE(x.find("<c:idx val=\"7\"/><c:order val=\"0\"/>"), std::string::npos);
  EXPECT_NE(x.find("<c:numFmt formatCode=\"0.0%\" sourceLinked=\"0\"/>"), std::string::npos);
  EXPECT_NE(x.find("<c:title><c:tx><c:strRef><c:f>Sheet1!$A$1</c:f><c:strCache>"), std::string::npos);
  auto back = xlsx::chart::read_chart(parse(x));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, own.title);
  EXPECT_EQ(back->y_format, own.y_format);
  EXPECT_EQ(back->series[0].index, 7u);
  // Two series of one number: the numbers are made anew.
  own.series.push_back(Series{.values = "{2}", .index = 7});
  // Keeping 7 for either series would leave a hit, so a count of zero shows that both were
  // renumbered.
  EXPECT_EQ(count(xlsx::chart::write_chart(wb, 0, own), "<c:idx val=\"7\"/>"), 0u);
}

// A chart still as read is written as its part was (3-D view and all), caches refreshed;
// once changed, it is written from the model and the save report names what it lost.
TEST(ChartWrite, KeptPartWhileUnchanged) {
  // The cached 99 disagrees with A2, which holds 1.5, so a refreshed cache can be told from a
  // copied one. The 3-D view and the external data link are things the model does not carry.
  const std::string part =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:chart>"
      "<c:view3D><c:rotX val=\"15\"/></c:view3D><c:plotArea><c:bar3DChart><c:barDir val=\"col\"/>"
      "<c:grouping val=\"clustered\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/>"
      "<c:val><c:numRef><c:f>Sheet1!$A$2:$A$3</c:f><c:numCache><c:formatCode>0.0</c:formatCode><c:ptCount val=\"2\"/>"
      "<c:pt idx=\"0\"><c:v>99</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser></c:bar3DChart></c:plotArea>"
      "</c:chart><c:externalData r:id=\"rId1\"><c:autoUpdate val=\"0\"/></c:externalData></c:chartSpace>";
  const Workbook wb = book();
  auto c = xlsx::chart::read_chart(parse(part));
  ASSERT_TRUE(c);
  // The source pairs the part's text with a snapshot of the chart as read. The snapshot is copied
  // before the edits below, and whether the text may be reused depends on comparing the chart with
  // it.
  c->file.source = std::make_shared<const model::features::ChartSource>(
      model::features::ChartSource{part, std::make_shared<const Chart>(*c)});
  // Changing these must not count as an edit, or moving a chart would cost it its original part.
  c->id = 9;  // id and place are not the part's
  c->anchor.width = 300;
  auto kept = xlsx::chart::kept_chart(wb, 0, *c);
  ASSERT_TRUE(kept);
  EXPECT_NE(kept->find("<c:view3D><c:rotX val=\"15\"/></c:view3D>"), std::string::npos);
  EXPECT_NE(kept->find("<c:bar3DChart>"), std::string::npos);
  EXPECT_EQ(kept->find("externalData"), std::string::npos);  // its link is not written
  // The cached value is replaced, but the part's own format code 0.0 and point count stay.
  EXPECT_NE(kept->find("<c:numCache><c:formatCode>0.0</c:formatCode><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>1.5"),
            std::string::npos);
  // Removing the external link and replacing the cache must leave well-formed XML.
  EXPECT_TRUE(xlsx::xml::parse(*kept).has_value());
  EXPECT_EQ(xlsx::chart::unkept_features(part), std::vector<std::string>{"3-D view"});

  // One changed model field is enough to give up the kept text.
  c->title = "Edited";
  EXPECT_EQ(xlsx::chart::kept_chart(wb, 0, *c), std::nullopt);
  // Resetting the title makes this copy match the snapshot again, so the only remaining reason to
  // refuse it is the added userShapes element.
  Chart shapes = *c;
  shapes.title.reset();
  std::string with_shapes = part;
  with_shapes.insert(with_shapes.find("</c:chartSpace>"), "<c:userShapes r:id=\"rId2\"/>");
  // Same snapshot, different text: the refusal below therefore has to come from inspecting the
  // part itself.
  shapes.file.source = std::make_shared<const model::features::ChartSource>(
      model::features::ChartSource{with_shapes, c->file->as_read});
  EXPECT_EQ(xlsx::chart::kept_chart(wb, 0, shapes), std::nullopt);  // a link it cannot carry
  EXPECT_EQ(xlsx::chart::unkept_features(with_shapes), (std::vector<std::string>{"3-D view", "shapes drawn on the chart"}));
}

// Checks the frame around the series: group elements, axes, style and titles, for the kinds where
// these differ.
TEST(ChartWrite, Frames) {
  Chart c{.kind = ChartKind::LineMarkers, .series = {Series{.values = "{1}"}, Series{.values = "{2}"}}};
  std::string x = chart_part(c);
  EXPECT_NE(x.find("<c:lineChart><c:grouping val=\"standard\"/>"), std::string::npos);
  // Markers are the default look and need no symbol element, while Line below must switch them off
  // in each of its two series.
  EXPECT_EQ(count(x, "<c:symbol"), 0u);
  c.kind = ChartKind::Line;
  EXPECT_EQ(count(chart_part(c), "<c:marker><c:symbol val=\"none\"/></c:marker>"), 2u);

  c.kind = ChartKind::Stock;
  // Two series are too few for a stock group, so a line group is written instead. With four, the
  // stock group and its high-low lines appear.
  EXPECT_NE(chart_part(c).find("<c:lineChart>"), std::string::npos);
  c.series.resize(4, Series{.values = "{1}"});
  x = chart_part(c);
  EXPECT_NE(x.find("<c:stockChart>"), std::string::npos);
  EXPECT_NE(x.find("<c:hiLowLines/>"), std::string::npos);

  // No series has a kind of its own here, so the first becomes a clustered column and the others
  // share one line group.
  Chart combo{.kind = ChartKind::Combo, .series = {Series{.values = "{1}"}, Series{.values = "{2}"}, Series{.values = "{3}"}}};
  x = chart_part(combo);
  EXPECT_NE(x.find("<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:varyColors val=\"0\"/><c:ser>"
                   "<c:idx val=\"0\"/>"),
            std::string::npos);
  EXPECT_NE(x.find("<c:lineChart><c:grouping val=\"standard\"/><c:varyColors val=\"0\"/><c:ser><c:idx val=\"1\"/>"),
            std::string::npos);
  // Nothing is marked secondary yet, so the second pair of axes must not appear.
  EXPECT_EQ(x.find("<c:axId val=\"3\"/>"), std::string::npos);
  // Even with every series marked secondary, axis 1 is still written. The line group moves to axes
  // 3 and 4.
  for (auto& s : combo.series) s.secondary = true;
  combo.series[0].kind = ChartKind::BarStacked;
  x = chart_part(combo);
  EXPECT_EQ(count(x, "<c:barChart>"), 1u);
  EXPECT_EQ(count(x, "<c:lineChart>"), 1u);  // the series without a kind of their own are lines
  EXPECT_NE(x.find("<c:barDir val=\"bar\"/><c:grouping val=\"stacked\"/>"), std::string::npos);
  EXPECT_NE(x.find("<c:axId val=\"3\"/><c:axId val=\"4\"/></c:lineChart><c:catAx><c:axId val=\"1\"/>"), std::string::npos);
  // The second category axis is written but hidden, because its value axis needs something to
  // cross. That value axis crosses at the maximum, which puts it on the far side from the first.
  EXPECT_NE(x.find("<c:catAx><c:axId val=\"3\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete "
                   "val=\"1\"/><c:axPos val=\"b\"/>"),
            std::string::npos);
  EXPECT_NE(x.find("<c:crossAx val=\"3\"/><c:crosses val=\"max\"/>"), std::string::npos);

  // With horizontal bars the axes trade places: categories go to the left and values to the
  // bottom, and the gridlines stay with the value axis.
  Chart bar{.kind = ChartKind::BarStacked100, .gridlines = true};
  x = chart_part(bar);
  EXPECT_NE(x.find("<c:barDir val=\"bar\"/><c:grouping val=\"percentStacked\"/>"), std::string::npos);
  EXPECT_NE(x.find("<c:overlap val=\"100\"/>"), std::string::npos);
  EXPECT_NE(x.find("<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete "
                   "val=\"0\"/><c:axPos val=\"l\"/>"),
            std::string::npos);
  EXPECT_NE(x.find("<c:axPos val=\"b\"/><c:majorGridlines/>"), std::string::npos);

  // Both values lie just outside the range 1 to 48, and the style element is left out for them.
  for (std::uint32_t style : {0u, 49u}) EXPECT_EQ(chart_part(Chart{.style = style}).find("<c:style"), std::string::npos);
  EXPECT_NE(chart_part(Chart{.style = 48}).find("<c:roundedCorners val=\"0\"/><c:style val=\"48\"/>"), std::string::npos);

  // Each line of a title becomes its own paragraph. An x_title that is set but empty still writes
  // a title, so the total is two paragraphs plus one.
  x = chart_part(Chart{.title = "A\nB", .x_title = ""});
  EXPECT_NE(x.find("<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>A</a:t>"
                   "</a:r></a:p><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>B</a:t></a:r></a:p></c:rich></c:tx><c:overlay "
                   "val=\"0\"/></c:title><c:autoTitleDeleted val=\"0\"/>"),
            std::string::npos);
  EXPECT_EQ(count(x, "<a:p>"), 3u);  // the empty axis title is one empty paragraph
  // Without a title the deletion flag is 1, which keeps a consumer from generating a title by
  // itself.
  EXPECT_NE(chart_part(Chart{.kind = ChartKind::Pie}).find("<c:autoTitleDeleted val=\"1\"/>"), std::string::npos);
  EXPECT_EQ(chart_part(Chart{.kind = ChartKind::Pie}).find("<c:catAx>"), std::string::npos);
}

// Every classic kind written and read back is the same model chart.
TEST(ChartWrite, RoundTripsThroughTheReader) {
  const Workbook wb = book();
  // The loop relies on Combo being the last enumerator; a kind added after it would not be covered
  // until the bound changes.
  for (int k = 0; k <= static_cast<int>(ChartKind::Combo); ++k) {
    const auto kind = static_cast<ChartKind>(k);
    // This skips a contiguous run of enumerators, so their order in ChartKind matters to which
    // kinds are tested.
    if (kind >= ChartKind::Histogram && kind <= ChartKind::BoxWhisker) continue;
    // The style is 7 because the reader falls back to 2, and a lost style would otherwise go
    // unnoticed.
    Chart c{.kind = kind, .title = "T", .legend = LegendPos::Bottom, .data_labels = true, .style = 7};
    const bool xy = kind == ChartKind::Scatter || kind == ChartKind::ScatterLines || kind == ChartKind::Bubble;
    // Pie and doughnut charts have no axes to hold titles or gridlines, so setting them would make
    // the comparison fail.
    const bool axes = kind != ChartKind::Pie && kind != ChartKind::Doughnut;
    if (axes) {
      c.gridlines = true;
      c.x_title = "X";
      c.y_title = "Y";
    }
    // A stock chart with fewer series is written as a line group and would come back as another
    // kind.
    const int n = kind == ChartKind::Stock ? 4 : 2;
    for (int i = 0; i < n; ++i) {
      // The first name is a literal and the second a link, so both forms pass through each kind.
      Series s{.name = i ? std::optional<std::string>("Sheet1!$A$1") : std::optional<std::string>("Lit"),
               .categories = "Sheet1!$A$2:$A$5", .values = "Sheet1!$A$2:$A$5"};
      if (i == 0) s.color = Color::rgb(0x123456);
      if (kind == ChartKind::Bubble) s.bubble_sizes = "{1,2}";
      // Smoothing is set only for these line-like kinds, and only on the second series, so both
      // states of the switch are covered.
      if ((xy && kind != ChartKind::Bubble) || kind == ChartKind::Line || kind == ChartKind::LineMarkers ||
          kind == ChartKind::LineStacked)
        s.smooth = i == 1;
      // The reader gives each combo series the kind of its group, so the kinds must be set here
      // for the two models to be equal.
      if (kind == ChartKind::Combo) s.kind = i == 1 ? ChartKind::Line : ChartKind::ColumnStacked;
      c.series.push_back(s);
    }
    const std::string x = xlsx::chart::write_chart(wb, 0, c);
    auto back = xlsx::chart::read_chart(parse(x));
    ASSERT_TRUE(back) << k;
    // The whole chart is compared, so a value the reader adds on its own fails as surely as one
    // the writer loses.
    EXPECT_EQ(*back, c) << "kind " << k << "\n" << x;
  }
  // Style 2 is the reader's fallback, and the trendline order 3 and width 1.5 are values that
  // clamping and unit conversion leave unchanged, so equality is expected field for field.
  Chart line{.kind = ChartKind::Line, .series = {Series{.values = "{1}"}}, .style = 2};
  line.series[0].trendlines = {Trendline{.kind = {TrendlineKind::Polynomial{3}}, .name = "t", .forward = 1,
                                         .intercept = 0.5, .display_equation = true, .color = Color::rgb(0xFF),
                                         .width = 1.5f, .dash = LineDash::LgDashDot}};
  EXPECT_EQ(xlsx::chart::read_chart(parse(xlsx::chart::write_chart(wb, 0, line))), line);
}

}  // namespace
}  // namespace chart_test
