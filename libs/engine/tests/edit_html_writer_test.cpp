// The HTML table writer: the clipboard fragment and the sheet's web page.
#include "engine/io_html.h"
#include "test_util.h"

namespace edit_html_writer_test {

using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using engine_test::rng;
using engine::io::html_cell_css;
using engine::io::range_html;
using engine::io::to_html;

// The style attribute is left open on purpose: an expected cell is this prefix, then its own
// declarations such as text-align, then the closing quote and bracket.
constexpr std::string_view kTd = "<td style=\"border:1px solid #d4d4d4;padding:2px 4px;white-space:pre-wrap;";

// The search resumes one character past the last hit. Counting "<tr>" leaves out the closing
// "</tr>", and counting "<td" finds opening cell tags whatever attributes follow.
std::size_t count(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (auto p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

TEST(HtmlWriter, FragmentShapeAndEscaping) {
  Agent a;
  a.sheet_mut().set_value(at("A1"), Value("it's <b>\r\nx & \"y\""));
  a.sheet_mut().set_value(at("B1"), Value(2.5));
  auto html = range_html(a.wb(), 0, rng("A1:B1"), 10);
  ASSERT_TRUE(html);
  EXPECT_EQ(*html, std::string("<table style=\"border-collapse:collapse;font-family:Calibri,Carlito,Arial,sans-serif;"
                               "font-size:11pt\"><tr>") +
                       std::string(kTd) + "text-align:left;\">it's &lt;b&gt;<br>x &amp; &quot;y&quot;</td>" +
                       std::string(kTd) + "text-align:right;\">2.5</td></tr></table>");
  // The page differs from the fragment in its line ends: the same cell keeps its raw CR LF here,
  // where the fragment above writes a <br>.
  auto page = *to_html(a.wb(), 0);
  EXPECT_NE(page.find("it's &lt;b&gt;\r\nx &amp; &quot;y&quot;"), std::string::npos);
  EXPECT_TRUE(page.starts_with("<!doctype html><html><head><meta charset=\"utf-8\"><title>Sheet1</title>"));
  EXPECT_TRUE(page.ends_with("</table></body></html>"));
}

TEST(HtmlWriter, FragmentLimits) {
  Agent a;
  EXPECT_TRUE(range_html(a.wb(), 0, rng("A1:J1000"), 0));     // 10,000 cells
  // The last argument counts against the 4 MiB limit. 4,194,305 is one more than 4 x 1,048,576, so
  // a range that passed with 0 is now refused.
  EXPECT_FALSE(range_html(a.wb(), 0, rng("A1:J1000"), 4'194'305));
  EXPECT_FALSE(range_html(a.wb(), 0, rng("A1:K1000"), 0));    // 11,000 cells
  // The new workbook has one sheet, at index 0. Asking for index 3 gives an empty result.
  EXPECT_FALSE(range_html(a.wb(), 3, rng("A1"), 0));
  // 4 columns by 600,000 rows: cut to its first 2,000 rows like the text copy.
  auto cut = range_html(a.wb(), 0, rng("A1:D600000"), 0);
  ASSERT_TRUE(cut);
  EXPECT_EQ(count(*cut, "<tr>"), 2000u);
  // A fragment that would pass 4 MiB is refused.
  std::string big(5000, 'x');
  // 1,000 cells of 5,000 characters are 5,000,000 bytes of text, over the limit of 4,194,304. The
  // first 800 hold 4,000,000, which leaves 194,304 bytes for the markup around them.
  for (std::uint32_t r = 0; r < 1000; ++r) a.sheet_mut().set_value(core::addr::CellRef{r, 0}, Value(big));
  EXPECT_FALSE(range_html(a.wb(), 0, rng("A1:A1000"), 0));
  EXPECT_TRUE(range_html(a.wb(), 0, rng("A1:A800"), 0));
}

TEST(HtmlWriter, MergesAndHiddenRows) {
  Agent a;
  a.sheet_mut().merges.push_back(rng("A1:B3"));
  // Row indices count from 0, so this hides row 2. The range below then starts inside the merge
  // and on a hidden row; only row 3 of the merge is left to show, hence a rowspan of 1 over two
  // columns.
  a.sheet_mut().rows.set(1, {.hidden = true});
  auto html = range_html(a.wb(), 0, rng("A2:C5"), 0);
  ASSERT_TRUE(html);
  EXPECT_EQ(count(*html, "<tr>"), 3u);  // rows 3, 4, 5
  EXPECT_EQ(count(*html, "rowspan"), 1u);
  EXPECT_NE(html->find("\" rowspan=\"1\" colspan=\"2\">"), std::string::npos);
  EXPECT_EQ(count(*html, "<td"), 1u + 1u + 3u + 3u);  // A3 (B3 nothing), C3, row 4, row 5
  auto page = *to_html(a.wb(), 0);
  EXPECT_EQ(page.find("<tr>"), std::string::npos);  // no used range: head and ending only
  // These two values make the used range A1:C3, so the page now has a table to write.
  a.sheet_mut().set_value(at("A1"), Value(1.0));
  a.sheet_mut().set_value(at("C3"), Value(1.0));
  page = *to_html(a.wb(), 0);  // the merge's full row count, hidden row included
  EXPECT_NE(page.find(" rowspan=\"3\" colspan=\"2\">"), std::string::npos);
  EXPECT_EQ(count(page, "<tr>"), 2u);
}

TEST(HtmlWriter, CellCss) {
  Agent a;
  auto& st = a.doc().workbook_mut().styles;
  auto bold = st.derive(0, [](auto& s) { s.font.bold = true; });
  auto colours = st.derive(0, [](auto& s) {
    s.font.italic = true;
    s.font.color = model::style::Color::rgb(0x12AB00);
    s.fill.pattern = model::style::PatternType::Solid;
    s.fill.fg = model::style::Color::theme(12, 0);
    s.align.h = model::style::HAlign::Center;
  });
  // A fill colour without a pattern paints nothing: the expected CSS for C1 below has no
  // background.
  auto no_fill = st.derive(0, [](auto& s) { s.fill.fg = model::style::Color::rgb(0xFF0000); });
  model::features::LineInfo row;
  row.style = bold;
  a.sheet_mut().rows.set(4, row);
  a.sheet_mut().set_cell(at("B1"), model::cell::Cell(Value(1.0), {}, colours));
  a.sheet_mut().set_cell(at("C1"), model::cell::Cell(Value(1.0), {}, no_fill));
  // Row 4, column 3 is D5, which holds no cell. The bold comes from the style of the row, and a
  // cell without a value is aligned left.
  EXPECT_EQ(html_cell_css(a.wb(), 0, 4, 3), "font-weight:bold;text-align:left;");
  // The explicit centre alignment replaces the right alignment a number gets by default, as C1
  // shows on the next line.
  EXPECT_EQ(html_cell_css(a.wb(), 0, 0, 1), "font-style:italic;color:#12AB00;background:#000000;text-align:center;");
  EXPECT_EQ(html_cell_css(a.wb(), 0, 0, 2), "text-align:right;");
}

}  // namespace edit_html_writer_test
