/*
 * Checks both directions between the chart model and chartEx XML. The writing tests feed charts to
 * write_chartex together with the small workbook from book(), because the output depends on cell
 * text and on the sign of the values, and they look for exact pieces of the resulting string. The
 * caller owns the list of hidden names that the writer extends, and later calls go on numbering
 * from what the list already holds. The reading tests parse hand-made XML and compare model
 * fields. RoundTrip joins the two, after turning the hidden names back into references.
 */
#include "xlsx/chartex.h"

#include <gtest/gtest.h>

#include "model/workbook.h"
#include "xlsx/xml.h"

namespace chartex_test {
namespace {

using model::features::Chart;
using model::features::ChartKind;
using model::features::LegendPos;
using model::features::Series;
using model::style::Color;
using model::workbook::Workbook;

// Malformed XML is recorded as a failure with its text, but an empty element still comes back, so
// the calling test runs on. An ASSERT can't be used here because it needs a function that returns
// nothing.
xlsx::xml::El parse(std::string_view text) {
  auto el = xlsx::xml::parse(text);
  EXPECT_TRUE(el.has_value()) << text;
  return el ? *el : xlsx::xml::El{};
}

std::size_t count(const std::string& s, std::string_view what) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// Cells are given as zero-based row and column, so {0, 0} is A1. The result is "Label" in A1, c0
// to c2 in A2:A4, and 5, -2 and 3 in B2:B4; the expected point indexes and names below rest on
// this layout.
Workbook book() {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->set_value({0, 0}, core::value::Value::text("Label"));
  const double values[] = {5, -2, 3};
  for (std::uint32_t r = 0; r < 3; ++r) {
    s->set_value({r + 1, 0}, core::value::Value::text("c" + std::to_string(r)));
    s->set_value({r + 1, 1}, core::value::Value::number(values[r]));
  }
  return wb;
}

TEST(ChartEx, NamesRunAcrossTheWorkbook) {
  const Workbook wb = book();
  // Both charts share this list because a hidden name's number is its position here. The waterfall
  // leaves three entries, so the histogram's values become _xlchart.v1.3.
  std::vector<std::string> names;
  Chart w{.kind = ChartKind::Waterfall,
          .series = {Series{.name = "Sheet1!$A$1", .categories = "Sheet1!$A$2:$A$4", .values = "Sheet1!$B$2:$B$4"}}};
  const std::string first = xlsx::chartex::write_chartex(wb, 0, w, names);
  EXPECT_NE(first.find("<cx:data id=\"0\"><cx:strDim type=\"cat\"><cx:f>_xlchart.v1.0</cx:f></cx:strDim><cx:numDim "
                       "type=\"val\"><cx:f>_xlchart.v1.1</cx:f></cx:numDim></cx:data>"),
            std::string::npos);
  // The name by reference comes after all data blocks, with the cell's text.
  EXPECT_NE(first.find("<cx:tx><cx:txData><cx:f>_xlchart.v1.2</cx:f><cx:v>Label</cx:v></cx:txData></cx:tx>"),
            std::string::npos);
  // One negative value: one point in the next accent.
  EXPECT_EQ(count(first, "<cx:dataPt"), 1u);
  // Points count from zero, so idx 1 is B3, the cell that holds -2.
  EXPECT_NE(first.find("<cx:dataPt idx=\"1\"><cx:spPr><a:solidFill><a:schemeClr val=\"accent2\"/></a:solidFill>"
                       "</cx:spPr></cx:dataPt>"),
            std::string::npos);
  EXPECT_NE(first.find("<cx:axis id=\"0\"><cx:catScaling gapWidth=\"0.5\"/><cx:tickLabels/></cx:axis><cx:axis id=\"1\">"),
            std::string::npos);
  // Categories and values are numbered before the series name, although the name is a field of the
  // same series. A wrong count here would shift the number expected from the next chart, hence the
  // ASSERT.
  ASSERT_EQ(names, (std::vector<std::string>{"Sheet1!$A$2:$A$4", "Sheet1!$B$2:$B$4", "Sheet1!$A$1"}));

  Chart h{.kind = ChartKind::Histogram, .series = {Series{.categories = "A2:A4", .values = "A2:C2"}}};
  const std::string second = xlsx::chartex::write_chartex(wb, 0, h, names);
  // A histogram drops the categories even though the series gives them. They take no hidden name
  // either, so the list grows from three to four and not to five.
  EXPECT_EQ(second.find("<cx:strDim"), std::string::npos);
  // A2:C2 runs along one row, so its formula is marked with a direction; the column ranges above
  // carry no such mark.
  EXPECT_NE(second.find("<cx:numDim type=\"val\"><cx:f dir=\"row\">_xlchart.v1.3</cx:f>"), std::string::npos);
  EXPECT_NE(second.find("<cx:layoutPr><cx:binning intervalClosed=\"r\"/></cx:layoutPr></cx:series>"), std::string::npos);
  EXPECT_EQ(names.size(), 4u);
}

TEST(ChartEx, SeriesColoursPointsAndAxes) {
  const Workbook wb = book();
  std::vector<std::string> names;
  Chart t{.id = 10, .kind = ChartKind::Treemap, .series = {Series{.values = "B2:B4", .color = Color()}}};
  std::string x = xlsx::chartex::write_chartex(wb, 0, t, names);
  // The last group joins the chart id and the series index, with four hex digits for the index: id
  // 10 and series 0 give 000A followed by 0000.
  EXPECT_NE(x.find("uniqueId=\"{00000000-0000-0000-0000-0000000A0000}\""), std::string::npos);
  EXPECT_EQ(count(x, "<cx:dataPt"), 0u);  // Auto is not "no colour"
  EXPECT_EQ(x.find("<cx:axis"), std::string::npos);
  // With no colour at all, in contrast to an automatic one, the three values get a point each, in
  // accent1 to accent3.
  t.series[0].color.reset();
  x = xlsx::chartex::write_chartex(wb, 0, t, names);
  EXPECT_EQ(count(x, "<cx:dataPt"), 3u);
  EXPECT_NE(x.find("<cx:dataPt idx=\"2\"><cx:spPr><a:solidFill><a:schemeClr val=\"accent3\"/>"), std::string::npos);

  Chart f{.kind = ChartKind::Funnel, .gridlines = true};
  // Seven series are one more than the six accents, which shows the colours starting over.
  for (int i = 0; i < 7; ++i) f.series.push_back(Series{.name = "Nowhere!A1", .values = "{1}"});
  x = xlsx::chartex::write_chartex(wb, 0, f, names);
  EXPECT_NE(x.find("<cx:catScaling gapWidth=\"0.06\"/>"), std::string::npos);
  // The funnel has no value axis, so the gridlines asked for above have nowhere to go.
  EXPECT_EQ(x.find("<cx:axis id=\"1\">"), std::string::npos);
  // A sheet that does not exist: the name is literal text.
  EXPECT_NE(x.find("<cx:tx><cx:txData><cx:v>Nowhere!A1</cx:v></cx:txData></cx:tx>"), std::string::npos);
  // The seventh series is in accent1 again.
  const auto seventh = x.find("uniqueId=\"{00000000-0000-0000-0000-000000000006}\"");
  ASSERT_NE(seventh, std::string::npos);
  // The search starts at the seventh series because the first one is in accent1 as well and would
  // match.
  EXPECT_NE(x.find("<cx:spPr><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill></cx:spPr>", seventh),
            std::string::npos);

  Chart b{.kind = ChartKind::BoxWhisker, .series = {Series{.values = "B2", .color = Color::rgb(0x102030)}}};
  x = xlsx::chartex::write_chartex(wb, 0, b, names);
  // The one colour is used for both the fill and the outline. The width is in EMU, 12700 to a
  // point, so 9525 is 0.75 point.
  EXPECT_NE(x.find("<cx:spPr><a:solidFill><a:srgbClr val=\"102030\"/></a:solidFill><a:ln w=\"9525\"><a:solidFill>"
                   "<a:srgbClr val=\"102030\"/></a:solidFill></a:ln></cx:spPr>"),
            std::string::npos);
  EXPECT_NE(x.find("<cx:numDim type=\"val\"><cx:f>_xlchart"), std::string::npos);  // one cell: no direction
}

TEST(ChartEx, StyleAndColourParts) {
  const std::string style = xlsx::chartex::style_xml();
  EXPECT_EQ(count(style, "<cs:fontRef idx=\"minor\">"), 30u);
  EXPECT_NE(style.find("<cs:dataPointMarkerLayout symbol=\"circle\" size=\"5\"/>"), std::string::npos);
  // The 31 children fit the 30 entries with a font reference plus the marker layout, which has
  // none. Parsing also shows that the string is well formed.
  EXPECT_TRUE(parse(style).children.size() == 31);
  const std::string colors = xlsx::chartex::colors_xml();
  EXPECT_NE(colors.find("<a:schemeClr val=\"accent6\"/><cs:variation/></cs:colorStyle>"), std::string::npos);
}

// A formula wins over the cached value and loses its outer blanks and leading equals sign, while
// literal text keeps its blanks. Once txData is present, even empty, the rich text isn't
// consulted. Rich paragraphs are joined with a line break.
TEST(ChartEx, TextAndFormulaReaders) {
  struct Case {
    const char* xml;
    std::optional<std::string> want;
  } cases[] = {
      {"<cx:tx><cx:txData><cx:f> =Sheet1!$A$1 </cx:f><cx:v>cached</cx:v></cx:txData></cx:tx>", "Sheet1!$A$1"},
      {"<cx:tx><cx:txData><cx:v> v </cx:v></cx:txData><cx:rich><a:p><a:r><a:t>r</a:t></a:r></a:p></cx:rich></cx:tx>", " v "},
      {"<cx:tx><cx:txData/><cx:rich><a:p><a:r><a:t>r</a:t></a:r></a:p></cx:rich></cx:tx>", std::nullopt},
      {"<cx:tx><cx:rich><a:p><a:r><a:t>a</a:t></a:r></a:p><a:p><a:r><a:t>b</a:t></a:r></a:p></cx:rich></cx:tx>", "a\nb"},
      {"<cx:tx/>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::chartex::text(parse(c.xml)), c.want) << c.xml;
  EXPECT_EQ(xlsx::chartex::formula(parse("<cx:numDim><cx:f>=Sheet1!$B$2:$B$4</cx:f></cx:numDim>")), "Sheet1!$B$2:$B$4");
  EXPECT_EQ(xlsx::chartex::formula(parse("<cx:numDim/>")), std::nullopt);
}

// Places each fragment where the reader looks for it, so that a test spells out just the part it
// is about. The result is empty when the reader refuses the chart.
std::optional<Chart> read(std::string_view region, std::string_view data = "", std::string_view chart_extra = "",
                          std::string_view plot_extra = "") {
  return xlsx::chartex::read_chartex(parse("<cx:chartSpace><cx:chartData>" + std::string(data) +
                                           "</cx:chartData><cx:chart>" + std::string(chart_extra) +
                                           "<cx:plotArea><cx:plotAreaRegion>" + std::string(region) +
                                           "</cx:plotAreaRegion>" + std::string(plot_extra) +
                                           "</cx:plotArea></cx:chart></cx:chartSpace>"));
}

TEST(ChartEx, Reading) {
  // The pareto line is an addition to the columns and makes no series of its own: two elements
  // give one series. Alone, as tested further down, it gives no chart.
  auto pareto = read("<cx:series layoutId=\"clusteredColumn\"/><cx:series layoutId=\"paretoLine\"/>");
  ASSERT_TRUE(pareto);
  EXPECT_EQ(pareto->kind, ChartKind::Histogram);
  EXPECT_EQ(pareto->series.size(), 1u);
  EXPECT_EQ(pareto->style, 2u);
  EXPECT_EQ(pareto->legend, LegendPos::None);
  // One unknown layout refuses the whole chart, even next to a known one.
  EXPECT_FALSE(read("<cx:series layoutId=\"funnel\"/><cx:series layoutId=\"regionMap\"/>"));
  EXPECT_FALSE(read("<cx:series/>"));
  EXPECT_FALSE(read(""));
  EXPECT_FALSE(read("<cx:series layoutId=\"paretoLine\"/>"));
  EXPECT_FALSE(xlsx::chartex::read_chartex(parse("<cx:chartSpace><cx:chart><cx:plotArea/></cx:chart></cx:chartSpace>")));

  const std::string accent1 = "<cx:spPr><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill></cx:spPr>";
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += "<cx:series layoutId=\"waterfall\">" + accent1 + "</cx:series>";
  auto colours = read(seven);
  ASSERT_TRUE(colours);
  // A colour equal to the default for its position is read as none. Accent1 is that default for
  // series 0 and 6, but series 1 would get accent2, so there accent1 is kept as a real choice.
  EXPECT_EQ(colours->series[0].color, std::nullopt);
  EXPECT_EQ(colours->series[1].color, Color::theme(4, 0));
  EXPECT_EQ(colours->series[6].color, std::nullopt);

  // The first series decides the kind although the others are treemaps. Data is matched by id, and
  // a dimension of type size counts as values and one of type x as categories. Axes go by id too:
  // the value axis comes first here and still gives the y title.
  auto data = read(
      "<cx:series layoutId=\"sunburst\"><cx:tx><cx:txData><cx:v>S</cx:v></cx:txData></cx:tx><cx:dataLabels>"
      "<cx:visibility value=\"1\"/></cx:dataLabels></cx:series><cx:series layoutId=\"treemap\"><cx:dataId val=\"7\"/>"
      "</cx:series><cx:series layoutId=\"treemap\"><cx:dataId val=\"9\"/></cx:series>",
      "<cx:data><cx:strDim type=\"cat\"><cx:f>=S!A1:A2</cx:f></cx:strDim><cx:numDim type=\"size\"><cx:f>S!B1:B2</cx:f>"
      "</cx:numDim></cx:data><cx:data id=\"7\"><cx:numDim type=\"x\"><cx:f>S!C1</cx:f></cx:numDim><cx:numDim "
      "type=\"val\"><cx:f>S!D1</cx:f></cx:numDim></cx:data>",
      "<cx:title><cx:tx><cx:txData><cx:v>Title</cx:v></cx:txData></cx:tx></cx:title><cx:legend pos=\"tr\"/>",
      "<cx:axis id=\"1\"><cx:majorGridlines/><cx:title><cx:tx><cx:txData><cx:v>Y</cx:v></cx:txData></cx:tx></cx:title>"
      "</cx:axis><cx:axis id=\"0\"/>");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->kind, ChartKind::Sunburst);
  ASSERT_EQ(data->series.size(), 3u);
  EXPECT_EQ(data->series[0].name, "S");
  EXPECT_EQ(data->series[0].categories, "S!A1:A2");  // the entry without id
  EXPECT_EQ(data->series[0].values, "S!B1:B2");
  EXPECT_EQ(data->series[1].categories, "S!C1");
  EXPECT_EQ(data->series[1].values, "S!D1");
  EXPECT_EQ(data->series[2].categories, std::nullopt);
  // No data entry has id 9. The series is kept, with absent categories and an empty values string.
  EXPECT_EQ(data->series[2].values, "");
  EXPECT_TRUE(data->data_labels);
  EXPECT_TRUE(data->gridlines);
  EXPECT_EQ(data->title, "Title");
  EXPECT_EQ(data->legend, LegendPos::Right);
  EXPECT_EQ(data->x_title, std::nullopt);
  EXPECT_EQ(data->y_title, "Y");
}

// Written and read back, with the hidden names put back the way the workbook reader does.
TEST(ChartEx, RoundTrip) {
  const Workbook wb = book();
  for (ChartKind kind : {ChartKind::Histogram, ChartKind::Waterfall, ChartKind::Funnel, ChartKind::Treemap,
                         ChartKind::Sunburst, ChartKind::BoxWhisker}) {
    Chart c{.kind = kind, .title = "T", .legend = LegendPos::Left, .data_labels = true, .style = 2};
    const bool axes = kind != ChartKind::Treemap && kind != ChartKind::Sunburst;
    if (axes) c.x_title = "X";
    // Each kind is given just what its XML can carry, since a field lost in writing would fail the
    // comparison at the end. A funnel has no value axis to hold these two.
    if (axes && kind != ChartKind::Funnel) {
      c.y_title = "Y";
      c.gridlines = true;
    }
    c.series.push_back(Series{.name = "Sheet1!$A$1", .values = "Sheet1!$B$2:$B$4", .color = Color::rgb(0xAB0000)});
    // This series has no colour and a name that isn't a reference, so the default colour must come
    // back as none and the name as plain text.
    c.series.push_back(Series{.name = "Lit", .values = "Sheet1!$B$2:$B$3"});
    if (kind != ChartKind::Histogram) c.series[1].categories = "Sheet1!$A$2:$A$3";
    std::vector<std::string> names;
    auto back = xlsx::chartex::read_chartex(parse(xlsx::chartex::write_chartex(wb, 0, c, names)));
    ASSERT_TRUE(back);
    for (auto& s : back->series) {
      auto swap = [&](std::string& t) {
        // The prefix is 12 characters long, so "_xlchart.v1.3" leaves "3" and becomes names[3].
        // Literal text such as "Lit" lacks the prefix and stays as it is.
        if (t.starts_with("_xlchart.v1.")) t = names[std::stoul(t.substr(12))];
      };
      swap(s.values);
      if (s.categories) swap(*s.categories);
      if (s.name) swap(*s.name);
    }
    EXPECT_EQ(*back, c) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace chartex_test
