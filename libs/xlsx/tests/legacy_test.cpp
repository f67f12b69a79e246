// Formulas stored without the dynamic-array flag: read with their implicit intersections
// made explicit, evaluated as the files cache them, and saved back in the older form.
#include "xlsx/legacy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/recalc.h"
#include "model/cell.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "xlsx/package.h"
#include "xlsx/read.h"
#include "xlsx/write.h"

namespace {

using core::addr::CellRef;
using core::value::CellError;
using core::value::Value;
using model::workbook::Workbook;

std::vector<std::uint8_t> book(const std::string& sheet_data, const std::string& names = "") {
  xlsx::package::ZipOut z;
  (void)z.add("_rels/.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/workbook.xml",
              "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets>" + names + "</workbook>");
  (void)z.add("xl/_rels/workbook.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + sheet_data + "</sheetData></worksheet>");
  return *std::move(z).finish();
}

std::string num(const char* at, double v) { return "<c r=\"" + std::string(at) + "\"><v>" + std::to_string(v) + "</v></c>"; }
std::string str(const char* at, const char* v) {
  return "<c r=\"" + std::string(at) + "\" t=\"inlineStr\"><is><t>" + v + "</t></is></c>";
}
std::string fml(const char* at, const char* f, const char* attrs = "", const char* fattrs = "") {
  return "<c r=\"" + std::string(at) + "\"" + attrs + "><f" + fattrs + ">" + f + "</f><v>0</v></c>";
}

// Rows of cells, each row element listing its cells in order.
std::string rows(const std::vector<std::pair<int, std::string>>& r) {
  std::string out;
  for (const auto& [n, cells] : r) out += "<row r=\"" + std::to_string(n) + "\">" + cells + "</row>";
  return out;
}

std::vector<std::uint8_t> legacy_book() {
  return book(rows({
                  {1, num("A1", 1) + num("B1", 10) + fml("D1", "ERROR.TYPE({1,2,3})") +
                          fml("J1", "A1:A3*2", " cm=\"1\"", " t=\"array\" ref=\"J1:J3\"") +
                          fml("K1", "SUM(A1:A5*B1:B5)", "", " t=\"array\" ref=\"K1\"")},
                  {2, num("A2", 2) + num("B2", 20) + fml("D2", "Rng*10") +
                          fml("E2", "B:B/10", "", " t=\"shared\" ref=\"E2:E3\" si=\"0\"")},
                  {3, num("A3", 3) + num("B3", 30) + fml("D3", "IF(A1&gt;0,B1:B5,0)") + fml("E3", "", "", " t=\"shared\" si=\"0\"")},
                  {4, num("A4", 4) + num("B4", 40) + fml("D4", "SUM(A1:A5)")},
                  {5, num("A5", 5) + num("B5", 50) + fml("D5", "SUMPRODUCT(A1:A5*B1:B5)")},
                  {6, fml("A6", "SUM(A1:A5*B1:B5)")},
                  {9, num("F9", 7) + num("G9", 8) + num("H9", 9)},
                  {12, str("A12", "a12") + str("B12", "b12") + fml("C12", "A:A&amp;\"/\"&amp;B:B")},
                  {87, fml("G87", "+F9:H9")},
              }),
              "<definedNames><definedName name=\"Rng\">S!$A$1:$A$5</definedName></definedNames>");
}

Workbook read(const std::vector<std::uint8_t>& bytes) {
  auto r = xlsx::read::read_xlsx(bytes);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
  return r ? std::move(r->first) : Workbook::create();
}

std::string formula_at(const Workbook& wb, const char* a1) {
  const auto* c = wb.sheet(0)->cells.get(*CellRef::parse(a1));
  return c && c->formula ? c->formula->text() : std::string("<none>");
}

std::string sheet_part(const std::vector<std::uint8_t>& bytes) {
  auto pkg = xlsx::package::Package::open(bytes);
  EXPECT_TRUE(pkg.has_value());
  if (!pkg) return {};
  auto data = pkg->read_limited("xl/worksheets/sheet1.xml", 1u << 30);
  return data && *data ? std::string((*data)->begin(), (*data)->end()) : std::string();
}

struct LegacyCase {
  const char* cell;
  const char* formula;  // as read and shown
  Value value;          // after recalculation
  const char* file;     // the `f` text saved back
  bool dynamic;         // saved with the dynamic-array flag
};

const LegacyCase kCases[] = {
    {"C12", "@A:A&\"/\"&@B:B", Value("a12/b12"), "<f>A:A&amp;\"/\"&amp;B:B</f>", false},
    {"G87", "+@F9:H9", Value(8.0), "<f>+F9:H9</f>", false},
    {"A6", "SUM(@A1:A5*@B1:B5)", Value(CellError::Value), "<f>SUM(A1:A5*B1:B5)</f>", false},
    {"D1", "@ERROR.TYPE({1,2,3})", Value(CellError::NA), "<f>ERROR.TYPE({1,2,3})</f>", false},
    {"D2", "@Rng*10", Value(20.0), "<f>Rng*10</f>", false},
    {"D3", "IF(A1>0,@B1:B5,0)", Value(30.0), "<f>IF(A1&gt;0,B1:B5,0)</f>", false},
    {"D4", "SUM(A1:A5)", Value(15.0), "<f>SUM(A1:A5)</f>", false},
    {"D5", "SUMPRODUCT(A1:A5*B1:B5)", Value(550.0), "<f>SUMPRODUCT(A1:A5*B1:B5)</f>", false},
    {"E2", "@B:B/10", Value(2.0), "<f>B:B/10</f>", false},
    {"E3", "@B:B/10", Value(3.0), "<f>B:B/10</f>", false},
    // With the flag: a dynamic-array formula that spills.
    {"J1", "A1:A3*2", Value(2.0), "<f t=\"array\" ref=\"J1:J3\">A1:A3*2</f>", true},
    // An array formula without the flag keeps its array evaluation.
    {"K1", "SUM(A1:A5*B1:B5)", Value(550.0), "<f t=\"array\" ref=\"K1\">SUM(A1:A5*B1:B5)</f>", false},
};

TEST(LegacyFormulas, ReadEvaluateAndSaveAsOlderReadersDo) {
  Workbook wb = read(legacy_book());
  calc::recalc::Calc calc;
  calc.recalc_all(wb);
  EXPECT_EQ(wb.sheet(0)->value(*CellRef::parse("J2")), Value(4.0));  // the dynamic one spilled
  std::string xml = sheet_part(*xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx));
  Workbook again = read(*xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(formula_at(wb, c.cell), c.formula);
    EXPECT_EQ(wb.sheet(0)->value(*CellRef::parse(c.cell)), c.value);
    std::string start = "<c r=\"" + std::string(c.cell) + "\"";
    auto at = xml.find(start);
    ASSERT_NE(at, std::string::npos);
    std::string element = xml.substr(at, xml.find("</c>", at) - at);
    EXPECT_NE(element.find(c.file), std::string::npos) << element;
    EXPECT_EQ(element.find("cm=\"1\"") != std::string::npos, c.dynamic) << element;
    EXPECT_EQ(formula_at(again, c.cell), c.formula);  // reads back the same
  }
}

TEST(LegacyFormulas, FormulasEnteredHereKeepTheirMeaningInTheFile) {
  struct Row {
    const char* typed;
    const char* file;
    bool dynamic;
  };
  const Row rows[] = {
      {"@A1:A3", "<f>A1:A3</f>", false},                   // the older form means the same
      {"@A:A&\"x\"", "<f>A:A&amp;\"x\"</f>", false},
      {"A1+1", "<f>A1+1</f>", false},
      {"A1:A3*2", ">A1:A3*2</f>", true},                   // spills: stays dynamic
      {"SUM(@A1:A3)", ">SUM(_xlfn.SINGLE(A1:A3))</f>", true},  // an @ older readers would not add
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    Workbook wb = Workbook::create();
    wb.add_sheet(model::sheet::Sheet::create("S"));
    wb.sheet_mut(0)->set_cell(*CellRef::parse("B5"),
                              model::cell::Cell(Value(1.0), model::cell::Formula::create(r.typed)));
    auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
    ASSERT_TRUE(bytes.has_value());
    std::string xml = sheet_part(*bytes);
    EXPECT_NE(xml.find(r.file), std::string::npos) << xml;
    EXPECT_EQ(xml.find("cm=\"1\"") != std::string::npos, r.dynamic) << xml;
    EXPECT_EQ(formula_at(read(*bytes), "B5"), model::cell::Formula::create(r.typed)->text());
  }
}

TEST(LegacyFormulas, IntersectionsGoWhereOneValueIsExpected) {
  Workbook wb = Workbook::create();
  wb.add_sheet(model::sheet::Sheet::create("S"));
  struct Row {
    const char* file;
    const char* read;
    const char* saved = nullptr;  // the older form saved back, when it differs from `file`
  };
  const Row rows[] = {
      {"A1+B1", "A1+B1"},
      {"SUM(A:A)", "SUM(A:A)"},
      {"VLOOKUP(A1,B:C,2,FALSE)", "VLOOKUP(A1,B:C,2,FALSE)"},
      {"VLOOKUP(A:A,B:C,2,FALSE)", "VLOOKUP(@A:A,B:C,2,FALSE)"},
      {"COUNTIF(A:A,\">0\")", "COUNTIF(A:A,\">0\")"},
      {"INDEX(A1:A9,3)", "INDEX(A1:A9,3)"},
      {"INDEX(A1:C9,3)*2", "@INDEX(A1:C9,3)*2"},
      {"SUMPRODUCT((A1:A9>0)*B1:B9)", "SUMPRODUCT((A1:A9>0)*B1:B9)"},
      {"LET(x,A1:A3,SUM(x))", "LET(x,A1:A3,SUM(x))"},
      {"IFERROR(A1:A9/B1,0)", "IFERROR(@A1:A9/B1,0)"},
      {"CHOOSE(2,A1:A9,B1:B9)", "CHOOSE(2,@A1:A9,@B1:B9)"},
      {"(A1:A9)", "(@A1:A9)"},
      {"LEN(A1:A9)", "LEN(@A1:A9)"},
      {"OFFSET(A1,0,0,3,1)+1", "@OFFSET(A1,0,0,3,1)+1"},
      {"OFFSET(A1,0,0,3,1)", "@OFFSET(A1,0,0,3,1)"},
      // Array results show their top-left value.
      {"ROW(A1:A9)", "@ROW(A1:A9)"},
      // So does an array where one value or a plain sum is read outside an array formula.
      {"SUM(ROW(A1:A9))", "SUM(@ROW(A1:A9))"},
      {"SUM(ABS(TRANSPOSE(A1:A3)))", "SUM(ABS(@TRANSPOSE(A1:A3)))"},
      {"SUMPRODUCT(ROW(A1:A9))", "SUMPRODUCT(ROW(A1:A9))"},
      {"ROWS(A1:A9)+COLUMN(B1)", "ROWS(A1:A9)+COLUMN(B1)"},
      {"MMULT(A1:B2,A1:B2)*1", "@MMULT(A1:B2,A1:B2)*1"},
      {"{1,2}", "@{1,2}"},
      {"-{1,2}*2", "-@{1,2}*2"},
      {"{1,2}%", "@({1,2}%)", "({1,2}%)"},
      {"FOO(A1:A3)", "@FOO(A1:A3)"},
  };
  for (const auto& r : rows) {
    auto tree = *model::cell::Formula::create(r.file)->expr_arc();
    EXPECT_EQ(model::cell::Formula::from_expr(xlsx::legacy::implicit(tree, wb, 0, CellRef{4, 4}))->text(), r.read)
        << r.file;
    // Saved, the older form comes back.
    auto back = xlsx::legacy::file_form(*model::cell::Formula::create(r.read)->expr_arc(), wb, 0, CellRef{4, 4});
    EXPECT_EQ(back ? model::cell::Formula::from_expr(*back)->text() : std::string(r.read), r.saved ? r.saved : r.file)
        << r.file;
  }
}

}  // namespace
