/*
 * Tests how tables in clipboard HTML are read into cells, each with its text and the number the
 * source may have recorded, along with the helpers for attributes, spaces and number formats. Most
 * scanner cases go through a table of inputs: the parsed result is spread into plain rows, then
 * its shape and contents are compared with the expected rows. Separate tests push the byte limit,
 * the column limit and memory use with input built in loops. The tests share no state, so a case
 * can be added or moved without affecting the others.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/clipboard_html.h"

namespace edit_clipboard_html_test {

using engine::clip_html::HtmlCell;
using engine::clip_html::HtmlTable;
using engine::clip_html::table_cells;

// An empty num means the source recorded no usable number, even when the text itself is digits: a
// cell showing 7 with a bare x:num still expects none.
struct Want {
  std::optional<double> num;
  std::string text;
};

// The table as rows of (number, text), spans expanded.
std::vector<std::vector<Want>> dense(const HtmlTable& t) {
  std::vector<std::vector<Want>> out;
  for (std::size_t r = 0; r < t.rows(); ++r) {
    // The row is added before its cells are read, so a row without cells stays in the result as an
    // empty vector.
    out.emplace_back();
    for (std::uint32_t c = 0; c < t.row_len(r); ++c) {
      // Positions below row_len must hold a cell, padding from a colspan included, so the optional
      // is read without a check.
      auto cell = t.cell(r, c);
      // The text is copied into a string because the table passed in by expect_table is a
      // temporary that is gone before the comparison starts.
      out.back().push_back({cell->num, std::string(cell->text)});
    }
  }
  return out;
}

// Sizes are asserted before anything is indexed, so a missing row or cell cannot cause a read past
// the end. A failed assertion leaves only this helper, and the caller goes on with its next case.
void expect_table(std::string_view html, const std::vector<std::vector<Want>>& want) {
  auto got = dense(table_cells(html));
  ASSERT_EQ(got.size(), want.size()) << html;
  for (std::size_t r = 0; r < want.size(); ++r) {
    ASSERT_EQ(got[r].size(), want[r].size()) << html << " row " << r;
    for (std::size_t c = 0; c < want[r].size(); ++c) {
      EXPECT_EQ(got[r][c].text, want[r][c].text) << html << " at " << r << "," << c;
      EXPECT_EQ(got[r][c].num, want[r][c].num) << html << " at " << r << "," << c;
    }
  }
}

struct ScanCase {
  const char* name;
  std::string html;
  std::vector<std::vector<Want>> want;
};

TEST(EditClipboardHtml, ScannerCases) {
  // In the expected rows, {{}, "a"} is a cell without a number and {1.0, "n"} one with it. Spans
  // show up as extra empty cells: colspan=3 on "a" followed by "b" gives a, two blanks and b. A
  // span written ' +2 ' still counts as two, while 0 or x counts as one. References that are
  // unknown, in the wrong case, out of range or without a semicolon stay as written.
  const ScanCase cases[] = {
      {"simple", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
       {{{{}, "a"}, {{}, "b"}}, {{{}, "c"}}}},
      {"first empty table skipped", "<table></table><table><tr><td>x</td></tr></table><table><tr><td>y</td></tr></table>",
       {{{{}, "x"}}}},
      {"nested table ends scan", "<table><tr><td>a</td><td>b<table><tr><td>inner</td></tr></table>",
       {{{{}, "a"}, {{}, "b"}}}},
      {"references",
       "<table><tr><td>&lt;b&gt; &amp; &#65;&#x42;</td><td>&bogus; &AMP; &#xD800; &#1114112; &#x41</td></tr></table>",
       {{{{}, "<b> & AB"}, {{}, "&bogus; &AMP; &#xD800; &#1114112; &#x41"}}}},
      {"nbsp kept, spaces collapsed", "<table><tr><td>  a \n\t b&nbsp;c  </td></tr></table>",
       {{{{}, "a b\u00A0c"}}}},
      {"x:num with shown text", "<table><tr><td x:num=\"1234.5\">1 234,50</td></tr></table>",
       {{{1234.5, "1 234,50"}}}},
      {"x:num without value, no sdval", "<table><tr><td x:num>7</td></tr></table>", {{{{}, "7"}}}},
      {"x:num without value, sdval read", "<table><tr><td x:num sdval='2.5e1'>25</td></tr></table>", {{{25.0, "25"}}}},
      {"sdval when x:num absent", "<table><tr><td SDVAL=' -3 '>minus three</td></tr></table>",
       {{{-3.0, "minus three"}}}},
      {"first attribute decides", "<table><tr><td x:num=\"1\" x:num=\"2\">n</td></tr></table>", {{{1.0, "n"}}}},
      {"unreadable and infinite numbers", "<table><tr><td x:num=abc>a</td><td x:num=1e999>b</td><td x:num=inf>c</td></tr></table>",
       {{{{}, "a"}, {{}, "b"}, {{}, "c"}}}},
      {"plus sign accepted once", "<table><tr><td x:num=+4>a</td><td x:num=+-4>b</td></tr></table>",
       {{{4.0, "a"}, {{}, "b"}}}},
      {"colspan pads the row", "<table><tr><td colspan=3>a</td><td>b</td></tr></table>",
       {{{{}, "a"}, {{}, ""}, {{}, ""}, {{}, "b"}}}},
      {"colspan zero or junk is one", "<table><tr><td colspan=0>a</td><td colspan='x'>b</td><td colspan=' +2 '>c</td></tr></table>",
       {{{{}, "a"}, {{}, "b"}, {{}, "c"}, {{}, ""}}}},
      {"br becomes a space", "<table><tr><td>one<br>two<BR/>three</td></tr></table>", {{{{}, "one two three"}}}},
      {"comment skipped", "<table><tr><td>a<!-- </td><td>hidden --></td></tr></table>", {{{{}, "a"}}}},
      {"unterminated comment ends scan", "<table><tr><td>a</td><!-- <td>b</td>", {{{{}, "a"}}}},
      {"style and script skipped",
       "<style>td{}</table></style><table><tr><td>a<script>x='<td>'</SCRIPT>b</td></tr></table>",
       {{{{}, "ab"}}}},
      {"unterminated script ends scan", "<table><tr><td>a</td><td>b<script>never", {{{{}, "a"}, {{}, "b"}}}},
      {"quoted > inside tag", "<table><tr><td title='a>b' x:num=\"1\">v</td></tr></table>", {{{1.0, "v"}}}},
      {"unterminated tag ends scan", "<table><tr><td>a</td><td title='x>", {{{{}, "a"}}}},
      {"cells outside a table ignored", "<tr><td>out</td></tr><table><tr><th>in</th></tr></table>", {{{{}, "in"}}}},
      {"td without tr starts a row", "<table><td>a<td>b</table>", {{{{}, "a"}, {{}, "b"}}}},
      {"rowspan not read", "<table><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
       {{{{}, "a"}, {{}, "b"}}, {{{}, "c"}}}},
      {"empty row kept", "<table><tr></tr><tr><td>x</td></tr></table>", {{}, {{{}, "x"}}}},
      {"no table", "<p>hello</p>", {}},
      {"unclosed table gives its rows", "<table><tr><td>a", {{{{}, "a"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_table(c.html, c.want);
  }
}

TEST(EditClipboardHtml, OversizedInputGivesNothing) {
  std::string html = "<table><tr><td>a</td></tr></table>";
  // Only spaces are added after the closing tag, so the table itself is unchanged and the length
  // alone decides. One byte over the limit gives no rows; exactly at the limit the table is read.
  html.resize(engine::clip_html::kMaxHtmlBytes + 1, ' ');
  EXPECT_EQ(table_cells(html).rows(), 0u);
  html.resize(engine::clip_html::kMaxHtmlBytes);
  EXPECT_EQ(table_cells(html).rows(), 1u);
}

TEST(EditClipboardHtml, SpanNeverPassesRowLimit) {
  std::string html = "<table><tr>";
  for (int i = 0; i < 3; ++i) html += "<td colspan=16384>x</td>";
  // This span is too large for a 64-bit integer. It must neither break the parse nor widen the
  // row, and the cell itself still counts.
  html += "<td colspan=99999999999999999999>y</td></tr></table>";
  auto t = table_cells(html);
  ASSERT_EQ(t.rows(), 1u);
  // The first span fills the row; later real cells still append, but their spans add nothing.
  EXPECT_EQ(t.row_len(0), 16384u + 3u);
  // The first x takes index 0 and its padding runs to 16383, so the second x is at 16384, the
  // third at 16385 and y at 16386. Index 16387 is past the end and gives no value.
  EXPECT_EQ(t.cell(0, 16384)->text, "x");
  EXPECT_EQ(t.cell(0, 16386)->text, "y");
  EXPECT_EQ(t.cell(0, 100)->text, "");
  EXPECT_FALSE(t.cell(0, 16387).has_value());
}

// 16 MiB of rows that each declare the widest span and the tallest row span:
// memory must stay proportional to the input, not to rows x span.
TEST(EditClipboardHtml, HugeSpansStayBounded) {
  // There is no closing </tr>; the next <tr> has to end the row.
  const std::string row = "<tr><td colspan=16384 rowspan=16384 x:num=1>x</td>";
  std::string html = "<table>";
  while (html.size() + row.size() < engine::clip_html::kMaxHtmlBytes) html += row;
  auto t = table_cells(html);
  // The 7 is the length of the opening table tag; the rest is whole copies of the row, so the
  // division is exact.
  std::size_t rows = (html.size() - 7) / row.size();
  ASSERT_EQ(t.rows(), rows);
  EXPECT_EQ(t.row_len(rows - 1), 16384u);
  EXPECT_EQ(t.cell(rows - 1, 0)->num, 1.0);
  // A row is 50 bytes of input, so the bound leaves about 100 bytes of memory for each. Storing
  // its 16384 columns one by one would go far beyond that.
  EXPECT_LT(t.memory_bytes(), 2 * html.size());
}

TEST(EditClipboardHtml, Attr) {
  using engine::clip_html::attr;
  // Names match in any letter case. A slash separates attributes as a space does, and spaces
  // around the equals sign are allowed.
  EXPECT_EQ(attr("td x:num=\"5\"", "X:NUM"), "5");
  EXPECT_EQ(attr("td/x:num='5'", "x:num"), "5");
  EXPECT_EQ(attr("td x:num = 5 y", "x:num"), "5");
  // An attribute without a value gives the same result as one that is absent, so callers cannot
  // tell the two apart here.
  EXPECT_EQ(attr("td x:num", "x:num"), std::nullopt);
  EXPECT_EQ(attr("td x:num=\"unterminated", "x:num"), "unterminated");
  EXPECT_EQ(attr("td", "td"), std::nullopt);  // the tag name is not an attribute
  EXPECT_EQ(attr("td a=1 b=2", "c"), std::nullopt);
}

TEST(EditClipboardHtml, Normalized) {
  using engine::clip_html::normalized;
  // No-break spaces collapse and are trimmed like other white space here, whereas the table
  // scanner keeps them in the cell text.
  EXPECT_EQ(normalized("  a \u00A0 b\t\nc  "), "a b c");
  EXPECT_EQ(normalized(""), "");
  EXPECT_EQ(normalized(" \u00A0 "), "");
}

// An empty want means that no format is offered because none would show the number as exactly this
// text.
struct FormatCase {
  const char* text;
  double number;
  std::optional<std::string> want;
};

TEST(EditClipboardHtml, FormatFor) {
  // The digits become a pattern and the text around them is quoted, so "1,234.50 kr" gives
  // #,##0.00 followed by a quoted " kr". The result must show the given number as the given text:
  // 42 fits the number 42 but not 43. A leading minus is left out of the code, as -$5.0 shows.
  const FormatCase cases[] = {
      {"$1,234.50", 1234.5, "\"$\"#,##0.00"},
      {"1,234.50 kr", 1234.5, "#,##0.00\" kr\""},
      {"1\u00A0234,50", 1234.5, std::nullopt},  // the middle holds a space
      {"-12%", -0.12, std::nullopt},            // a quoted percent sign does not scale
      {"(12)", -12, std::nullopt},              // a negative needs a leading minus
      {"-$5.0", -5, "\"$\"0.0"},
      {"42", 42, "0"},
      {"42", 43, std::nullopt},
      {"no digits", 1, std::nullopt},
      {"1.2.3", 1.2, std::nullopt},
      {"€ 7", 7, "\"€ \"0"},
      {"a\"b 7", 7, std::nullopt},  // the quote is dropped from the code, so the text no longer matches
  };
  for (const auto& c : cases) EXPECT_EQ(engine::clip_html::format_for(c.text, c.number), c.want) << c.text;
}

}  // namespace edit_clipboard_html_test
