// Worksheet rows are read straight from the tokens, with rare content handed to the
// element tree; both ways must give the same sheet and the same report.
#include <gtest/gtest.h>

#include <map>

#include "model/cell.h"
#include "xlsx/fmla.h"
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
    R"(<row r="11" s="1" customFormat="1"/><row r="12"><c r="A12" s="9"><v>-0</v></c></row>)"
    // Row attributes in every spelling: blanks, words, a prefix, a reference (read through
    // the tree), a repeat (the first counts), values out of range or not booleans.
    R"(<row r="14" outlineLevel=" 2 " collapsed="true" hidden="on"/>)"
    R"(<row r="15" ht=" 24 " customHeight="t" x14ac:outlineLevel="9"/>)"
    R"(<row r="16" hidden="&#49;" ht="12"/><row r="17" s="2" s="1" customFormat="1"/>)"
    R"(<row r="18" outlineLevel="-1" hidden="maybe" customFormat="0" s="1"/>)";

struct Read {
  model::sheet::Sheet sheet;
  std::vector<std::string> warnings;
  std::vector<CellRef> legacy;
};

Read read(std::string_view sheet_xml, bool tree_rows, std::size_t threads = 1, std::size_t* blocks = nullptr) {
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
  ctx.threads = threads;
  ctx.row_block_bytes = 2048;
  auto s = xlsx::sheet_read::read_sheet(ctx, "xl/worksheets/sheet1.xml", "S");
  EXPECT_TRUE(s.has_value());
  if (blocks) *blocks = ctx.row_blocks;
  return {s ? std::move(*s) : model::sheet::Sheet::create("S"), ctx.report.warnings, ctx.legacy};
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
    // The array's other cell stores nothing in its way; the file's value is its spill.
    EXPECT_FALSE(s.cells.get(*CellRef::parse("C3")) && !s.cells.get(*CellRef::parse("C3"))->value.is_empty());
    EXPECT_EQ(v("C3"), Value(9.0));
    EXPECT_EQ(s.style_id(*CellRef::parse("D2")), 5u);
    EXPECT_EQ(v("E2"), Value(45352.5));
    EXPECT_EQ(v("A3"), Value(4.0));
    EXPECT_EQ(v("F3"), Value(6.0));  // the cell without a reference follows E3
    EXPECT_EQ(v("E3"), Value(5.0));
    EXPECT_EQ(v("A4"), Value());
    EXPECT_EQ(v("C4"), Value(12.0));
    EXPECT_EQ(v("D4"), Value("a<b\nc\nd"));
    EXPECT_TRUE(s.rows.get(3).hidden);
    const auto row14 = s.rows.get(13), row15 = s.rows.get(14), row16 = s.rows.get(15), row18 = s.rows.get(17);
    EXPECT_TRUE(row14.hidden && row14.collapsed && row14.outline == 2 && !row14.size);
    EXPECT_TRUE(row15.custom && row15.size == 32.0f && row15.outline == 7 && !row15.hidden);
    EXPECT_TRUE(row16.hidden && row16.size == 16.0f && !row16.custom);
    EXPECT_EQ(s.rows.get(16).style, 5u);
    EXPECT_TRUE(!row18.hidden && row18.outline == 0 && !row18.style);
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

// Rows of many kinds over several bands, with what one block cannot read alone
// spliced in at `at` (a fraction of the rows).
std::string many_rows(std::string_view splice, double at) {
  std::string x = "<worksheet><sheetPr/><sheetData>\n";
  const int rows = 3000;
  for (int r = 1; r <= rows; ++r) {
    if (r == static_cast<int>(rows * at)) x += splice;
    if (r % 97 == 0) continue;  // gaps
    std::string n = std::to_string(r);
    if (r % 31 == 0) {
      x += "<row r=\"" + n + "\" s=\"1\" customFormat=\"1\"/>";
      continue;
    }
    x += "<row r=\"" + n + "\"" + (r % 7 == 0 ? " hidden=\"1\" ht=\"30\" customHeight=\"1\"" : "") + ">";
    x += "<c r=\"A" + n + "\"><v>" + std::to_string(r) + ".25</v></c>";
    x += "<c r=\"B" + n + "\" t=\"s\" s=\"2\"><v>" + std::to_string(r % 3) + "</v></c>";  // 2 is missing
    x += "<c r=\"C" + n + "\" t=\"b\"><v>" + std::to_string(r % 2) + "</v></c>";
    x += "<c r=\"D" + n + "\" t=\"e\"><v>#DIV/0!</v></c><c r=\"E" + n + "\" s=\"1\"/>";
    x += "<c r=\"F" + n + "\" t=\"str\"><v>a&amp;b&#10;" + n + "</v></c>";
    if (r % 50 == 0) x += "<c r=\"G" + n + "\"><v>not a number</v></c>";
    if (r == 1234) x += "<c r=\"H" + n + "\" t=\"str\"><v>" + std::string(40'000, 'z') + "</v></c>";
    if (r == 2345) x += "<c r=\"XFE" + n + "\"><v>1</v></c>";
    x += "</row>\n";
  }
  x += "</sheetData><mergeCells><mergeCell ref=\"A1:B2\"/></mergeCells></worksheet>";
  return x;
}

// many_rows("", 0) with `tail` after its sheetData.
std::string after_rows(std::string_view tail) {
  std::string x = many_rows("", 0);
  x.insert(x.rfind("</worksheet>"), tail);
  return x;
}

// A comment long enough to hold a cut between blocks.
std::string commented_rows(int n) {
  std::string x = "<!--";
  for (int i = 0; i < n; ++i) {
    std::string r = std::to_string(100'000 + i);
    x += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>1</v></c></row>";
  }
  return x + "-->";
}

TEST(SheetRows, BlocksOnThreadsGiveTheSameSheetAsOneThread) {
  const struct {
    const char* name;
    std::string xml;
    bool in_blocks;  // whether the rows can be read in blocks at all
  } cases[] = {
      {"plain", many_rows("", 0), true},
      {"outside the grid", many_rows(R"(<row r="0"><c r="A1"><v>1</v></c></row>)", 0.5), true},
      // Row 2910 is a gap of the generated rows.
      {"formula late", many_rows(R"(<row r="2910"><c r="Z2910"><f>A1+1</f><v>2</v></c></row>)", 0.97), true},
      {"array formula", many_rows(R"(<row r="2910"><c r="Z2910"><f t="array" ref="Z2910:Z2911">A1:A2</f></c></row>)", 0.97),
       false},
      {"shared formula out of order",
       many_rows(R"(<row r="3001"><c r="Z3001"><f t="shared" si="0" ref="Z3001:Z3002">A1*2</f></c></row>)"
                 R"(<row r="3002"><c r="Z3002"><f t="shared" si="0"/></c></row>)",
                 0.2),
       false},
      {"rows go back", many_rows(R"(<row r="5"><c r="Z5"><v>7</v></c></row>)", 0.6), false},
      {"row without a number", many_rows(R"(<row><c><v>7</v></c></row>)", 0.4), false},
      {"comment within a block", many_rows(R"(<!-- <row r="1500"><c r="A1500"><v>1</v></c></row> -->)", 0.5), true},
      {"comment over a cut", many_rows(commented_rows(2000), 0.5), false},
      {"inline string", many_rows(R"(<row r="3003"><c r="A3003" t="inlineStr"><is><t>x</t></is></c></row>)", 0.3),
       false},
      {"damaged", many_rows("", 0).substr(0, 150'000), false},
      // The rows end at the first end tag of sheetData, wherever another one stands.
      {"end tag in a comment within the rows", many_rows("<!-- </sheetData> -->", 0.5), false},
      {"end tag in character data",
       many_rows(R"(<row r="3003"><c r="A3003" t="str"><v><![CDATA[</sheetData>]]></v></c></row>)", 0.3), false},
      {"end tag in a comment after the rows", after_rows("<!-- </sheetData> -->"), false},
      {"end tag twice", after_rows("</sheetData>"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t blocks = 0;
    Read one = read(c.xml, false, 1), many = read(c.xml, false, 4, &blocks), three = read(c.xml, false, 3);
    EXPECT_EQ(blocks > 1, c.in_blocks);
    for (const Read* other : {&many, &three}) {
      EXPECT_EQ(other->sheet.cells.len(), one.sheet.cells.len());
      EXPECT_TRUE(other->sheet.cells.diff(one.sheet.cells).empty());
      EXPECT_EQ(other->sheet.rows, one.sheet.rows);
      EXPECT_EQ(other->sheet.merges, one.sheet.merges);
      EXPECT_EQ(other->warnings, one.warnings);
    }
    EXPECT_GT(one.sheet.cells.len(), 1000u);
  }
  // The blocks hold what the rows say.
  Read r = read(many_rows("", 0), false, 4);
  auto v = [&](const char* a1) { return r.sheet.value(*CellRef::parse(a1)); };
  EXPECT_EQ(v("A1000"), Value(1000.25));
  EXPECT_EQ(v("B1000"), Value("beta"));
  EXPECT_EQ(v("F1000"), Value("a&b\n1000"));
  EXPECT_EQ(v("A970"), Value());  // a gap
  EXPECT_EQ(r.sheet.value(*CellRef::parse("H1234")).as_text().size(), 32'767u);
  EXPECT_TRUE(r.sheet.rows.get(699).hidden);
  EXPECT_EQ(r.sheet.rows.get(929).style, 4u);
  EXPECT_EQ(r.sheet.merges.size(), 1u);
}

// Formulas of every kind down a sheet, as files hold them: plain ones filled down (some
// spelled so that they do not print back, some with file prefixes), shared groups whose
// followers run across every cut, one group restarted under the same number, formulas
// with and without the dynamic-array flag; `mid` and `late` are cells added to rows 1500
// and 2999. `plain` gets each plain formula's file text.
std::string formula_rows(std::string_view mid, std::string_view late, std::map<CellRef, std::string>* plain = nullptr) {
  std::string x = "<worksheet><sheetData>\n";
  const int rows = 3000;
  auto f = [&](std::string_view col, const std::string& n, std::string text, std::string_view attrs = "") {
    if (plain && attrs.empty()) plain->emplace(*CellRef::parse(std::string(col) + n), text);
    return "<c r=\"" + std::string(col) + n + "\"" + (attrs.empty() ? "" : " cm=\"1\"") + "><f>" + text +
           "</f><v>1</v></c>";
  };
  for (int r = 1; r <= rows; ++r) {
    std::string n = std::to_string(r), up = std::to_string(std::max(r - 1, 1));
    x += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c>";
    x += f("B", n, "A" + n + "*2+$A$1");
    x += f("C", n, "VLOOKUP(A" + n + ",Table!A:D,4,FALSE)");
    x += f("D", n, "SUM(A$1:A" + n + ")");
    x += f("E", n, r % 5 == 0 ? "SUM( A" + n + " )" : "sum(A" + n + ")");
    x += f("F", n, "_xlfn.XLOOKUP(A" + n + ",A:A,B:B)");
    x += f("G", n, "B" + up + "&amp;\"-\"", "cm");
    if (r == 2) x += R"(<c r="H2"><f t="shared" ref="H2:H3000" si="0">A2+1</f><v>3</v></c>)";
    else if (r > 2) x += "<c r=\"H" + n + "\"><f t=\"shared\" si=\"0\"/><v>" + std::to_string(r + 1) + "</v></c>";
    if (r % 700 == 1) x += "<c r=\"I" + n + "\"><f t=\"shared\" ref=\"I" + n + ":J" + std::to_string(r + 699) +
                           "\" si=\"1\">$A" + n + "*" + n + "</f></c>";
    else x += "<c r=\"I" + n + "\"><f t=\"shared\" si=\"1\"/></c>";
    x += "<c r=\"J" + n + "\"><f t=\"shared\" si=\"1\"/></c>";
    x += r == 1500 ? mid : r == 2999 ? late : "";
    x += "</row>\n";
  }
  return x + "</sheetData></worksheet>";
}

TEST(SheetRows, FormulasReadInBlocksAsInOneGo) {
  const struct {
    const char* name;
    std::string mid, late;
    bool in_blocks;
  } cases[] = {
      {"columns of formulas", "", "", true},
      {"a follower without a master", R"(<c r="K1500"><f t="shared" si="7"/><v>5</v></c>)", "", false},
      {"a master after its follower", R"(<c r="K1500"><f t="shared" si="7"/><v>5</v></c>)",
       R"(<c r="K2999"><f t="shared" si="7">A1</f></c>)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<CellRef, std::string> plain;
    const std::string xml = formula_rows(c.mid, c.late, &plain);
    std::size_t blocks = 0;
    Read one = read(xml, false, 1), many = read(xml, false, 4, &blocks), three = read(xml, false, 3);
    EXPECT_EQ(blocks > 1, c.in_blocks);
    for (const Read* other : {&many, &three}) {
      EXPECT_EQ(other->sheet.cells.len(), one.sheet.cells.len());
      EXPECT_TRUE(other->sheet.cells.diff(one.sheet.cells).empty());
      EXPECT_EQ(other->warnings, one.warnings);
      EXPECT_EQ(other->legacy, one.legacy);
      // The same trees, shared alike.
      for (const auto& [at, cell] : one.sheet.cells.iter()) {
        const model::cell::Cell* o = other->sheet.cells.get(at);
        ASSERT_TRUE(o && bool(o->formula) == bool(cell.formula)) << at.a1();
        if (cell.formula) {
          EXPECT_EQ(o->formula->tree_id(), cell.formula->tree_id()) << at.a1();
        }
      }
    }
    // A plain formula is what a parse of its file text makes, tree and all: a legacy one,
    // without the flag.
    for (const auto& [at, text] : plain) {
      const model::cell::Cell* cell = many.sheet.cells.get(at);
      ASSERT_TRUE(cell && cell->formula) << at.a1();
      auto want = model::cell::Formula::create_at(xlsx::fmla::from_file(text), at, std::nullopt, true);
      EXPECT_EQ(cell->formula->text(), want->text()) << at.a1();
      EXPECT_TRUE(cell->formula->shares_tree(*want)) << at.a1();
    }
  }
  Read r = read(formula_rows("", ""), false, 4);
  auto text = [&](const char* a1) { return formula(r.sheet, a1); };
  EXPECT_EQ(text("B2999"), "A2999*2+$A$1");
  EXPECT_EQ(text("E2995"), "SUM(A2995)");
  EXPECT_EQ(text("F2999"), "XLOOKUP(A2999,A:A,B:B)");
  EXPECT_EQ(text("H2999"), "A2999+1");
  EXPECT_EQ(text("I2999"), "$A2999*2801");  // the group restarted at row 2801
  EXPECT_EQ(text("J2999"), "$A2999*2801");
  EXPECT_EQ(text("I2800"), "$A2800*2101");
  const auto* b1 = r.sheet.cells.get(*CellRef::parse("B1"));
  const auto* b3000 = r.sheet.cells.get(*CellRef::parse("B3000"));
  EXPECT_TRUE(b1->formula->shares_tree(*b3000->formula));
  EXPECT_EQ(std::count(r.legacy.begin(), r.legacy.end(), *CellRef::parse("G5")), 0);
  EXPECT_EQ(std::count(r.legacy.begin(), r.legacy.end(), *CellRef::parse("J2999")), 1);
}

}  // namespace
