// Worksheet rows are read straight from the tokens, with rare content handed to the
// element tree; both ways must give the same sheet and the same report.
#include <gtest/gtest.h>

#include "model/cell.h"
#include "model/sheet.h"
#include "xlsx/package.h"
#include "xlsx/read.h"
#include "xlsx/sheet_read.h"

namespace {

using core::addr::CellRef;
using core::value::CellError;
using core::value::Value;

constexpr const char* kRows =
    // Numbers with blanks, shared strings, inline strings, booleans, errors, row height.
    R"(<row r="1" ht="30" customHeight="1" spans="1:5" x14ac:dyDescent="0.25">)"
    R"(<c r="A1"><v> 1.5 </v></c><c r="B1" s="1" t="s"><v>1</v></c>)"
    R"(<c r="C1" t="inlineStr"><is><t>in&amp;line</t></is></c><c r="D1" t="b"><v>1</v></c>)"
    R"(<c r="E1" t="e"><v>#N/A</v></c></row>)"
    // Formulas: plain with references to decode, shared master, array, style-only cell, ISO date.
    R"(<row r="2"><c r="A2" t="str"><f>A1&amp;"x"</f><v>1.5x</v></c>)"
    R"(<c r="B2"><f t="shared" ref="B2:B4" si="0">A1*2</f><v>3</v></c>)"
    R"(<c r="C2"><f t="array" ref="C2:C3">A1:A2*2</f><v>3</v></c><c r="D2" s="2"/>)"
    R"(<c r="E2" t="d"><v>2024-03-01T12:00:00</v></c></row>)"
    // Shared child, a value under an array range, cells out of order, a cell without a reference.
    R"(<row r="3"><c r="B3"><f t="shared" si="0"/><v>3</v></c><c r="C3"><v>9</v></c>)"
    R"(<c r="E3"><v>5</v></c><c><v>6</v></c><c r="A3"><v>4</v></c></row>)"
    // Missing shared string, bad number, CDATA, references and line ends in text.
    "<row r=\"4\" hidden=\"1\"><c r=\"A4\" t=\"s\"><v>7</v></c><c r=\"B4\"><v>abc</v></c>"
    "<c r=\"C4\"><v><![CDATA[12]]></v></c><c r=\"D4\" t=\"str\"><v>a&lt;b&#10;c\r\nd</v></c></row>"
    // A row without a number, a row outside the grid, prefixed names.
    R"(<row><c><v>1</v></c><c><v>2</v></c></row><row r="0"><c r="A1"><v>1</v></c></row>)"
    R"(<x:row r="7"><x:c r="A7"><x:v>7</x:v></x:c></x:row>)"
    // An attribute value with a reference, repeated attributes, a second value, comments.
    R"(<row r="8"><c r="A8" t="&#115;"><v>0</v></c></row><row r="9"><c r="A9" r="B9"><v>1</v></c></row>)"
    R"(<row r="10"><c r="A10"><v>1</v><v>2</v></c><!-- note --><c r="B10"><f t="dataTable" ref="B10"/></c></row>)"
    R"(<row r="11" s="1" customFormat="1"/><row r="12"><c r="A12" s="9"><v>-0</v></c></row>)";

struct Read {
  model::sheet::Sheet sheet;
  std::vector<std::string> warnings;
};

Read read(std::string_view sheet_xml, bool tree_rows) {
  xlsx::package::ZipOut z;
  EXPECT_TRUE(z.add("xl/worksheets/sheet1.xml", sheet_xml));
  auto bytes = *std::move(z).finish();
  auto pkg = xlsx::package::Package::open(bytes);
  EXPECT_TRUE(pkg.has_value());
  xlsx::read::Ctx ctx;
  ctx.package = &*pkg;
  ctx.strings = {core::value::Text("alpha"), core::value::Text("beta")};
  ctx.xf_styles = {0, 4, 5};
  ctx.tree_rows = tree_rows;
  auto s = xlsx::sheet_read::read_sheet(ctx, "xl/worksheets/sheet1.xml", "S");
  EXPECT_TRUE(s.has_value());
  return {s ? std::move(*s) : model::sheet::Sheet::create("S"), ctx.report.warnings};
}

std::string formula(const model::sheet::Sheet& s, const char* a1) {
  const auto* c = s.cells.get(*CellRef::parse(a1));
  return c && c->formula ? c->formula->text() : std::string();
}

TEST(SheetRows, TokensAndTreeGiveTheSameSheet) {
  const std::string head = R"(<worksheet xmlns:x="urn:x"><sheetData>)";
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"whole", head + kRows + "</sheetData></worksheet>"},
      {"damaged", head + kRows + R"(<row r="13"><c r="A13"><v>1</v></c><c r="B13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Read tokens = read(c.xml, false), tree = read(c.xml, true);
    EXPECT_EQ(tokens.sheet.cells.len(), tree.sheet.cells.len());
    EXPECT_TRUE(tokens.sheet.cells.diff(tree.sheet.cells).empty());
    EXPECT_EQ(tokens.sheet.rows, tree.sheet.rows);
    EXPECT_EQ(tokens.warnings, tree.warnings);

    const auto& s = tokens.sheet;
    auto v = [&](const char* a1) { return s.value(*CellRef::parse(a1)); };
    EXPECT_EQ(v("A1"), Value(1.5));
    EXPECT_EQ(v("B1"), Value("beta"));
    EXPECT_EQ(s.style_id(*CellRef::parse("B1")), 4u);
    EXPECT_EQ(v("C1"), Value("in&line"));
    EXPECT_EQ(v("D1"), Value(true));
    EXPECT_EQ(v("E1"), Value(CellError::NA));
    EXPECT_EQ(formula(s, "A2"), "A1&\"x\"");
    EXPECT_EQ(formula(s, "B3"), "A2*2");
    EXPECT_EQ(formula(s, "C2"), "A1:A2*2");
    EXPECT_EQ(v("C3"), Value());
    EXPECT_EQ(s.style_id(*CellRef::parse("D2")), 5u);
    EXPECT_EQ(v("E2"), Value(45352.5));
    EXPECT_EQ(v("A3"), Value(4.0));
    EXPECT_EQ(v("F3"), Value(6.0));  // the cell without a reference follows E3
    EXPECT_EQ(v("E3"), Value(5.0));
    EXPECT_EQ(v("A4"), Value());
    EXPECT_EQ(v("C4"), Value(12.0));
    EXPECT_EQ(v("D4"), Value("a<b\nc\nd"));
    EXPECT_TRUE(s.rows.get(3).hidden);
    EXPECT_EQ(v("A5"), Value(1.0));
    EXPECT_EQ(v("B5"), Value(2.0));
    EXPECT_EQ(v("A7"), Value(7.0));
    EXPECT_EQ(v("A8"), Value("alpha"));
    EXPECT_EQ(v("A9"), Value(1.0));
    EXPECT_EQ(v("B9"), Value());
    EXPECT_EQ(v("A10"), Value(1.0));
    EXPECT_EQ(s.rows.get(10).style, 4u);
    EXPECT_EQ(v("A12"), Value(0.0));
    EXPECT_EQ(s.style_id(*CellRef::parse("A12")), 0u);
    EXPECT_EQ(v("A13"), Value());
  }
}

}  // namespace
