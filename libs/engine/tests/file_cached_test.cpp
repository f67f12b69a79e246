// Opening keeps what the file cached for formulas this program cannot compute (functions
// it does not have, other workbooks), and reads formulas saved without the dynamic-array
// flag as the program that saved them evaluated them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "xlsx_book_util.h"

namespace {

using core::value::CellError;
using core::value::Value;
using engine_test::Agent;
using engine_test::json;

std::string book(const std::string& sheet_data) { return engine_test::xlsx_book(sheet_data); }

std::string cell(const char* at, const char* formula, const char* cached) {
  return "<c r=\"" + std::string(at) + "\"><f>" + formula + "</f><v>" + cached + "</v></c>";
}

// A1 an input; B1 an add-in function of it, C1 reads B1; D1 a linked-data field; E1 a
// PivotTable lookup; F1 and G1 other workbooks (quoted, and in the form that does not
// parse); H1 reads F1; I1 an ordinary formula whose file value is stale.
std::string cached_book() {
  return book("<row r=\"1\"><c r=\"A1\"><v>1</v></c>" + cell("B1", "_xll.ADDIN(A1)", "42") + cell("C1", "B1*2", "84") +
              cell("D1", "_FV(A1,\"Price\")", "7") + cell("E1", "GETPIVOTDATA(\"Sales\",$A$3)", "100") +
              cell("F1", "'[1]Sheet 1'!A1", "5") + cell("G1", "[1]Sheet1!$A$1+1", "6") + cell("H1", "F1+1", "6") +
              cell("I1", "A1+1", "99") + "</row>");
}

void open(Agent& a, const std::string& bytes, const char* name = "cached.xlsx") {
  engine_test::open_bytes(a, bytes, name);
}

std::string saved(Agent& a, const char* format = "xlsx") { return engine_test::saved_bytes(a, format); }

TEST(FileCached, UncomputableFormulasKeepTheFileValuesThroughOpenAndSave) {
  Agent a;
  open(a, cached_book());
  const std::pair<const char*, Value> kept[] = {{"B1", Value(42.0)}, {"C1", Value(84.0)}, {"D1", Value(7.0)},
                                                {"E1", Value(100.0)}, {"F1", Value(5.0)}, {"G1", Value(6.0)},
                                                {"H1", Value(6.0)}, {"I1", Value(2.0)}};
  for (const auto& [at, v] : kept) EXPECT_EQ(a.value(at), v) << at;

  // Saved and opened again, in both formats: the same values.
  for (const char* format : {"xlsx", "json"}) {
    SCOPED_TRACE(format);
    Agent b;
    open(b, saved(a, format), format == std::string("xlsx") ? "again.xlsx" : "again.json");
    for (const auto& [at, v] : kept) EXPECT_EQ(b.value(at), v) << at;
  }

  // An edit elsewhere, and a structural change, leave them alone.
  a.ok("cell.set", {{"cell", "A5"}, {"input", "3"}});
  a.ok("home.insertRows", {{"rows", "10:10"}});
  EXPECT_EQ(a.value("B1"), Value(42.0));
  EXPECT_EQ(a.value("F1"), Value(5.0));

  // A changed input: what reads it is computed.
  a.ok("cell.set", {{"cell", "A1"}, {"input", "2"}});
  EXPECT_EQ(a.value("B1"), Value(CellError::Name));
  EXPECT_EQ(a.value("C1"), Value(CellError::Name));
  EXPECT_EQ(a.value("D1"), Value(CellError::Name));
  EXPECT_EQ(a.value("I1"), Value(3.0));
  EXPECT_EQ(a.value("E1"), Value(100.0));  // reads A3, not A1
  EXPECT_EQ(a.value("F1"), Value(5.0));

  // A full recalculation asked for computes everything.
  a.ok("formulas.calculateNow");
  EXPECT_EQ(a.value("E1"), Value(CellError::Name));
  EXPECT_EQ(a.value("F1"), Value(CellError::Ref));
  EXPECT_EQ(a.value("H1"), Value(CellError::Ref));
}

// A formula whose text does not parse is never computed: cut or copied, its text and its
// value go together.
TEST(FileCached, TextsThatDoNotParseGoWithTheirValues) {
  Agent a;
  open(a, cached_book());
  a.ok("edit.copy", {{"range", "G1"}});
  a.ok("edit.paste", {{"at", "G5"}});
  a.ok("edit.cut", {{"range", "G1"}});
  a.ok("edit.paste", {{"at", "G6"}});
  for (const char* at : {"G5", "G6"}) {
    ASSERT_TRUE(a.cell(at) && a.cell(at)->formula) << at;
    EXPECT_EQ(a.cell(at)->formula->text(), "[1]Sheet1!$A$1+1") << at;
    EXPECT_EQ(a.value(at), Value(6.0)) << at;
  }
  EXPECT_EQ(a.cell("G1"), nullptr);
  Agent b;
  open(b, saved(a), "again.xlsx");
  EXPECT_EQ(b.value("G5"), Value(6.0));
  EXPECT_EQ(b.value("G6"), Value(6.0));
}

TEST(FileCached, FormulasWithoutCachedValuesAreComputed) {
  Agent a;
  open(a, book("<row r=\"1\"><c r=\"B1\"><f>_xll.ADDIN(1)</f></c><c r=\"C1\"><f>B1</f></c></row>"));
  EXPECT_EQ(a.value("B1"), Value(CellError::Name));
  EXPECT_EQ(a.value("C1"), Value(CellError::Name));
  // Typed here, an unknown function is computed at once.
  a.ok("cell.set", {{"cell", "D1"}, {"input", "=_xll.ADDIN(2)"}});
  EXPECT_EQ(a.value("D1"), Value(CellError::Name));
}

TEST(FileCached, FormulasWithoutTheDynamicArrayFlagEvaluateAsSaved) {
  std::string rows;
  for (int r = 1; r <= 12; ++r) {
    std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>a" + n + "</t></is></c><c r=\"B" + n +
            "\"><v>" + n + "</v></c>";
    if (r == 12) rows += "<c r=\"C12\" t=\"str\"><f>A:A&amp;\"/\"&amp;B:B</f><v>a12/12</v></c>";
    rows += "</row>";
  }
  rows += "<row r=\"13\"><c r=\"A13\"><f>SUM(B1:B5*B1:B5)</f><v>55</v></c>"
          "<c r=\"B13\" cm=\"1\"><f t=\"array\" ref=\"B13\">SUM(B1:B5*B1:B5)</f><v>55</v></c></row>";
  Agent a;
  open(a, book(rows));
  EXPECT_EQ(a.value("C12"), Value("a12/12"));
  EXPECT_EQ(a.cell("C12")->formula->text(), "@A:A&\"/\"&@B:B");
  EXPECT_EQ(a.value("A13"), Value(CellError::Value));
  EXPECT_EQ(a.value("B13"), Value(55.0));  // with the flag: element by element
  // A changed input is read through the intersection.
  a.ok("cell.set", {{"cell", "B12"}, {"input", "7"}});
  EXPECT_EQ(a.value("C12"), Value("a12/7"));
  // Saved in the older form and reopened: the same formula.
  Agent b;
  open(b, saved(a), "again.xlsx");
  EXPECT_EQ(b.cell("C12")->formula->text(), "@A:A&\"/\"&@B:B");
  EXPECT_EQ(b.value("C12"), Value("a12/7"));
}

// ---------------------------------------------------------------- array areas

// C2:C4 = 5, 8, 7; an array formula over E2:E4 that this program cannot compute, with
// the file's values 10, 16, 14; G2 reads E3, H2 adds up the area.
struct Uncomputed {
  const char* what;
  const char* anchor;  // the E2 element
  Value computed;      // E2:E4 once computed (empty: never)
  bool dynamic = false;
  bool reads_c = true;  // an edit of C3 reaches it
};

const Uncomputed kUncomputed[] = {
    {"unknown function", "<c r=\"E2\"><f t=\"array\" ref=\"E2:E4\">FOOBAR(C2:C4)</f><v>10</v></c>",
     Value(CellError::Name)},
    {"other workbook", "<c r=\"E2\"><f t=\"array\" ref=\"E2:E4\">'[1]Sheet1'!C2:C4*2</f><v>10</v></c>",
     Value(CellError::Ref), false, false},
    {"other workbook, unquoted", "<c r=\"E2\"><f t=\"array\" ref=\"E2:E4\">[1]Sheet1!C2:C4*2</f><v>10</v></c>",
     Value()},
    {"text that does not parse", "<c r=\"E2\"><f t=\"array\" ref=\"E2:E4\">C2:C4*(2</f><v>10</v></c>", Value()},
    {"dynamic array", "<c r=\"E2\" cm=\"1\"><f t=\"array\" ref=\"E2:E4\">_xlfn.FOOBAR(C2:C4)</f><v>10</v></c>",
     Value(CellError::Name), true},
};

std::string uncomputed_book(const Uncomputed& u) {
  return book(std::string("<row r=\"2\"><c r=\"C2\"><v>5</v></c>") + u.anchor + cell("G2", "E3", "16") +
              cell("H2", "SUM(E2:E4)", "40") +
              "</row><row r=\"3\"><c r=\"C3\"><v>8</v></c><c r=\"E3\"><v>16</v></c></row>"
              "<row r=\"4\"><c r=\"C4\"><v>7</v></c><c r=\"E4\"><v>14</v></c></row>");
}

// The area, its readers and the file's values: "E2=10 E3=16 ...".
std::string area(Agent& a) {
  std::string out;
  for (const char* at : {"E2", "E3", "E4", "G2", "H2"}) out += std::string(at) + "=" + a.value(at).display() + " ";
  return out;
}

constexpr const char* kFileValues = "E2=10 E3=16 E4=14 G2=16 H2=40 ";

// The cached values openpyxl reads from an xlsx workbook, as "E2=10 ...".
std::string openpyxl_values(const std::string& bytes) {
  return engine_test::openpyxl_values(bytes, {"E2", "E3", "E4", "G2", "H2"});
}

// Every cell of the area holds the file's value until something it reads changes, and
// whoever reads it agrees; a save keeps every cached value.
TEST(FileCached, ArrayAreasThatCannotBeComputedKeepTheFileValues) {
  const bool openpyxl = engine_test::has_openpyxl();
  for (const Uncomputed& u : kUncomputed) {
    SCOPED_TRACE(u.what);
    Agent a;
    open(a, uncomputed_book(u));
    EXPECT_EQ(area(a), kFileValues) << "opened";
    for (const char* format : {"xlsx", "json"}) {
      const std::string bytes = saved(a, format);
      Agent b;
      open(b, bytes, format == std::string("xlsx") ? "again.xlsx" : "again.json");
      EXPECT_EQ(area(b), kFileValues) << format;
      if (format == std::string("xlsx") && openpyxl) {
        EXPECT_EQ(openpyxl_values(bytes), kFileValues);
      }
    }
    // An edit elsewhere leaves the area alone.
    a.ok("cell.set", {{"cell", "A9"}, {"input", "1"}});
    a.ok("cell.set", {{"cell", "A9"}, {"input", "2"}});
    EXPECT_EQ(area(a), kFileValues) << "edited elsewhere";
  }
}

// Once an input changes, the formula is computed: a legacy array shows its error in every
// cell of its area, a dynamic one spills nothing; its readers follow either way.
TEST(FileCached, ArrayAreasComputedToAnErrorShowItEverywhere) {
  for (const Uncomputed& u : kUncomputed) {
    if (u.computed.is_empty()) continue;
    SCOPED_TRACE(u.what);
    for (bool now : {false, true}) {
      if (!now && !u.reads_c) continue;
      Agent a;
      open(a, uncomputed_book(u));
      if (now) {
        a.ok("formulas.calculateNow");
      } else {
        a.ok("cell.set", {{"cell", "C3"}, {"input", "9"}});
      }
      const std::string e = u.computed.display();
      const std::string want = u.dynamic ? "E2=" + e + " E3= E4= G2=0 H2=" + e + " "
                                         : "E2=" + e + " E3=" + e + " E4=" + e + " G2=" + e + " H2=" + e + " ";
      EXPECT_EQ(area(a), want) << (now ? "calculated now" : "input changed");
      Agent b;
      open(b, saved(a, "json"), "again.json");
      EXPECT_EQ(area(b), want) << "json reopened";
    }
  }
}

// Typed here, an array formula of an unknown function shows its error in every cell, and
// keeps doing so through later edits and a save.
TEST(FileCached, TypedArrayOfAnUnknownFunctionIsAnErrorEverywhere) {
  Agent a;
  a.ok("range.setValues", {{"range", "C2"}, {"values", {{5}, {8}, {7}}}});
  a.ok("selection.set", {{"range", "E2:E4"}});
  a.ok("cell.set", {{"cell", "E2"}, {"input", "=FOO(C2:C4)"}, {"array", true}});
  a.ok("cell.set", {{"cell", "G2"}, {"input", "=E3"}});
  a.ok("cell.set", {{"cell", "H2"}, {"input", "=COUNTA(E2:E4)"}});
  const std::string want = "E2=#NAME? E3=#NAME? E4=#NAME? G2=#NAME? H2=3 ";
  EXPECT_EQ(area(a), want);
  a.ok("cell.set", {{"cell", "A9"}, {"input", "1"}});
  EXPECT_EQ(area(a), want) << "edited elsewhere";
  a.ok("cell.set", {{"cell", "C3"}, {"input", "1"}});
  EXPECT_EQ(area(a), want) << "input changed";
  for (const char* format : {"json", "xlsx"}) {
    Agent b;
    open(b, saved(a, format), format == std::string("xlsx") ? "again.xlsx" : "again.json");
    EXPECT_EQ(area(b), want) << format;
  }
}

// Array refs written oddly keep the file's value: one over the whole sheet (more cells than
// an array here may hold) and one given bottom-right first, its formula in the corner it names first.
TEST(FileCached, OddArrayRefsKeepTheFileValue) {
  struct Case {
    const char* what;
    const char* row;
    const char* at;
    const char* value;
  };
  const Case cases[] = {
      {"whole sheet", R"(<row r="1"><c r="A1"><f t="array" ref="A1:XFD1048576">1+2</f><v>3</v></c></row>)", "A1", "3"},
      {"bottom-right first", R"(<row r="1"><c r="C1"><v>5</v></c></row><row r="2"><c r="B2"><f t="array" ref="B2:A1">C1*2</f><v>10</v></c></row>)",
       "B2", "10"},
      {"bottom-right first, uncomputable",
       R"(<row r="1"><c r="C1"><v>5</v></c></row><row r="2"><c r="B2"><f t="array" ref="B2:A1">FOOBAR(C1)</f><v>10</v></c></row>)",
       "B2", "10"},
  };
  std::vector<engine_test::OpenpyxlRead> xlsx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Agent a;
    open(a, book(c.row));
    EXPECT_EQ(a.value(c.at).display(), c.value) << "opened";
    for (const char* format : {"xlsx", "json"}) {
      const std::string bytes = saved(a, format);
      Agent b;
      open(b, bytes, format == std::string("xlsx") ? "again.xlsx" : "again.json");
      EXPECT_EQ(b.value(c.at).display(), c.value) << format;
      if (format == std::string("xlsx")) xlsx.push_back({bytes, {c.at}});
    }
  }
  if (!engine_test::has_openpyxl()) return;
  const auto read = engine_test::openpyxl_values(xlsx);
  for (std::size_t i = 0; i < read.size(); ++i)
    EXPECT_EQ(read[i], std::string(cases[i].at) + "=" + cases[i].value + " ") << "openpyxl: " << cases[i].what;
}

}  // namespace
