// Formulas stored without the dynamic-array flag: read with their implicit intersections
// made explicit, evaluated as the files cache them, and saved back in the older form.
#include "xlsx/legacy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calc/recalc.h"
#include "model/cell.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "package_fixtures.h"
#include "xlsx/package.h"
#include "xlsx/read.h"
#include "xlsx/write.h"
#include "xlsx/xls.h"

namespace {

using core::addr::CellRef;
using core::value::CellError;
using core::value::Value;
using model::workbook::Workbook;

std::vector<std::uint8_t> book(const std::string& sheet_data, const std::string& names = "") {
  const std::string zip = xlsx_fixtures::one_sheet_book(sheet_data, names);
  return {zip.begin(), zip.end()};
}

std::string num(const char* at, double v) { return "<c r=\"" + std::string(at) + "\"><v>" + std::to_string(v) + "</v></c>"; }
std::string str(const char* at, const char* v) {
  return "<c r=\"" + std::string(at) + "\" t=\"inlineStr\"><is><t>" + v + "</t></is></c>";
}
// The formula goes into the XML as it stands, so the caller must escape it. attrs and fattrs need
// a leading space because they are joined straight onto the tag. The cached result is 0, so a
// formula that is not recalculated shows up as 0.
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
  // Rows 1 to 5 hold 1 to 5 in column A and 10 to 50 in column B, so the row a formula sits in
  // decides what an intersection gives. J1 and K1 are both array formulas, but only J1 has the cm
  // flag. E3 has no text of its own and takes it from E2 through the shared index 0.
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
  // A failed read is recorded as a test failure, and the caller goes on with an empty workbook.
  auto r = xlsx::read::read_xlsx(bytes);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
  return r ? std::move(r->first) : Workbook::create();
}

std::string formula_at(const Workbook& wb, const char* a1) {
  // Looks at the first sheet only. A missing cell or formula gives a marker text, so a lost
  // formula shows up as a plain mismatch.
  const auto* c = wb.sheet(0)->cells.get(*CellRef::parse(a1));
  return c && c->formula ? c->formula->text() : std::string("<none>");
}

std::string sheet_part(const std::vector<std::uint8_t>& bytes) {
  auto pkg = xlsx::package::Package::open(bytes);
  EXPECT_TRUE(pkg.has_value());
  if (!pkg) return {};
  // Reading can fail or find no such part, hence the two checks below; either way the result is an
  // empty string. The limit is 1 GiB.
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

// Where an @ stands before a range, the value comes from the formula's own row or column: G87
// takes G9, which is 8, and D3 takes B3, which is 30. A6 lies below A1:A5, so there is no cell to
// take and the result is #VALUE!. ERROR.TYPE gets a number, not an error, and gives #N/A. K1 is
// evaluated as an array: 10+40+90+160+250 = 550.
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

// Recalculation has to come first, since the formulas are stored with 0 as their result. The
// workbook is then written twice: one copy is searched as XML, the other is read back.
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
    // The closing quote belongs to the search text, so that D1 cannot match a cell such as D12.
    std::string start = "<c r=\"" + std::string(c.cell) + "\"";
    auto at = xml.find(start);
    ASSERT_NE(at, std::string::npos);
    std::string element = xml.substr(at, xml.find("</c>", at) - at);
    EXPECT_NE(element.find(c.file), std::string::npos) << element;
    EXPECT_EQ(element.find("cm=\"1\"") != std::string::npos, c.dynamic) << element;
    EXPECT_EQ(formula_at(again, c.cell), c.formula);  // reads back the same
  }
}

// The plain form is right only if reading it back gives the same formula. SUM takes a range whole,
// so SUM(@A1:A3) saved plain would lose its @; it needs the SINGLE call and the flag.
// SUM(ABS(A1:A3)) saved plain would gain an @ before the range, so it needs the flag too.
TEST(LegacyFormulas, FormulasEnteredHereKeepTheirMeaningInTheFile) {
  struct Row {
    const char* typed;
    // A text that opens with the bare f tag allows no attributes on it. One that starts at the
    // bracket closing the tag leaves them open, because a dynamic formula is saved with array
    // attributes.
    const char* file;
    bool dynamic;
  };
  const Row rows[] = {
      {"@A1:A3", "<f>A1:A3</f>", false},                   // the older form means the same
      {"@A:A&\"x\"", "<f>A:A&amp;\"x\"</f>", false},
      {"A1+1", "<f>A1+1</f>", false},
      {"A1:A3*2", ">A1:A3*2</f>", true},                   // spills: stays dynamic
      {"SUM(@A1:A3)", ">SUM(_xlfn.SINGLE(A1:A3))</f>", true},  // an @ older readers would not add
      {"SUM(ABS(A1:A3))", ">SUM(ABS(A1:A3))</f>", true},        // older readers would intersect
      {"SUM(ABS({1,-2}))", "<f>SUM(ABS({1,-2}))</f>", false},   // older readers lift it alike
      {"SUM(IF(FREQUENCY(A1:A3,A1:A3)>0,1))", "<f>SUM(IF(FREQUENCY(A1:A3,A1:A3)&gt;0,1))</f>", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    Workbook wb = Workbook::create();
    wb.add_sheet(model::sheet::Sheet::create("S"));
    // The value 1 is only a filler: nothing is recalculated here, and only the formula text and
    // the flag are compared.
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

// Each row is tested both ways on expression trees, with no file between: implicit must turn the
// file text into the read text, and file_form must turn that back.
TEST(LegacyFormulas, IntersectionsGoWhereOneValueIsExpected) {
  Workbook wb = Workbook::create();
  wb.add_sheet(model::sheet::Sheet::create("S"));
  struct Row {
    const char* file;
    const char* read;
    const char* saved = nullptr;  // the older form saved back, when it differs from `file`
  };
  // INDEX depends on the shape of its range: row 3 of the single column A1:A9 is one cell, but row
  // 3 of A1:C9 is A3:C3 and needs an @. Parameters of one call differ as well: VLOOKUP takes one
  // value first and a whole table second, so A:A gets an @ and B:C does not.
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
      // An array a call returns is taken as an array by the call or operator that reads it.
      {"SUM(ABS(TRANSPOSE(A1:A3)))", "SUM(ABS(TRANSPOSE(A1:A3)))"},
      {"SUM(IF(FREQUENCY(A1:A9,A1:A9)>0,1,0))", "SUM(IF(FREQUENCY(A1:A9,A1:A9)>0,1,0))"},
      {"COLUMNS(SIN({2,3,4}+1)+1)", "COLUMNS(SIN({2,3,4}+1)+1)"},
      {"IF(A1>0,TRANSPOSE(B1:B3),0)", "IF(A1>0,@TRANSPOSE(B1:B3),0)"},
      {"SUM(IF(A1:A3>0,1,0))", "SUM(IF(@A1:A3>0,1,0))"},
      // IF and CHOOSE where one value is taken pick by one value of their first argument.
      {"AVERAGE(ABS(IF((FREQUENCY(A1:A3,A1:A3)-1)>0,1)))", "AVERAGE(ABS(IF(@((FREQUENCY(A1:A3,A1:A3)-1)>0),1)))"},
      {"IF({1,0},\"a\",\"b\")&\"!\"", "IF(@{1,0},\"a\",\"b\")&\"!\""},
      {"CHOOSE(ROW(A2:A3),A1,B1)+1", "CHOOSE(@ROW(A2:A3),A1,B1)+1"},
      {"CHOOSE(ABS({2,1}),A1,B1)+1", "CHOOSE(@ABS({2,1}),A1,B1)+1"},
      {"IF(IF({1,0},1,0),2,3)", "IF(IF(@{1,0},1,0),2,3)"},
      // An IF whose result is read whole is lifted.
      {"SUM(IF({1,0,1},1,0))", "SUM(IF({1,0,1},1,0))"},
      {"SUMPRODUCT(IF(A1:A3>0,1,0))", "SUMPRODUCT(IF(A1:A3>0,1,0))"},
      // Parameters that read arrays in any formula: nothing inside is intersected.
      {"CORREL(A1:A3*1,B1:B3)", "CORREL(A1:A3*1,B1:B3)"},
      {"FORECAST(A1:A3,B1:B3*2,C1:C3+0)", "FORECAST(@A1:A3,B1:B3*2,C1:C3+0)"},
      {"XNPV(0.1,B1:B3*1,C1:C3)", "XNPV(0.1,B1:B3*1,C1:C3)"},
      {"SUMPRODUCT(ROW(A1:A9))", "SUMPRODUCT(ROW(A1:A9))"},
      {"ROWS(A1:A9)+COLUMN(B1)", "ROWS(A1:A9)+COLUMN(B1)"},
      {"MMULT(A1:B2,A1:B2)*1", "@MMULT(A1:B2,A1:B2)*1"},
      {"{1,2}", "@{1,2}"},
      {"-{1,2}*2", "-@{1,2}*2"},
      {"{1,2}%", "@({1,2}%)"},
      {"FOO(A1:A3)", "@FOO(A1:A3)"},
  };
  for (const auto& r : rows) {
    // The formula is taken to stand in row 4, column 4 counted from zero, which is E5. The tree is
    // dereferenced without a check, so each text in the table must parse.
    auto tree = *model::cell::Formula::create(r.file)->expr_arc();
    EXPECT_EQ(model::cell::Formula::from_expr(xlsx::legacy::implicit(tree, wb, 0, CellRef{4, 4}))->text(), r.read)
        << r.file;
    // Saved, the older form comes back.
    auto back = xlsx::legacy::file_form(*model::cell::Formula::create(r.read)->expr_arc(), wb, 0, CellRef{4, 4});
    // If file_form returns nothing, the read text is compared in its place, which passes only
    // where it equals the expected older form, as it would for SUM(A:A).
    EXPECT_EQ(back ? model::cell::Formula::from_expr(*back)->text() : std::string(r.read), r.saved ? r.saved : r.file)
        << r.file;
  }
}

// Arrays that functions return, read by the functions and operators around them, in files
// written by two other programs without the dynamic-array flag: the values the older
// evaluation gives, the same after a save and a reopening, and no `@` added on the way.
// The xlsx file carries cached results worked out apart (numpy); the results match them.
struct ArrayUse {
  const char* formula;
  const char* read;  // as read and shown, when it differs
  Value value;
  const char* cached;  // a numpy expression for the file's cached result; none for text
  bool xls;            // xlwt can write it (no array constants)
};

// E1:E7 holds 1, 2, 2, 3, 5, 8, 8. Used as its own bins it gives FREQUENCY the counts 1, 2, 0, 1,
// 1, 2, 0, 0: eight in all, five of them not zero, the sixth being 2. A1:B2 holds 1 to 4, so its
// product with itself is 7, 10, 15, 22, which sums to 54. Column H is 2*G+1, so LINEST gives slope
// 2 and intercept 1.
const ArrayUse kArrayUses[] = {
    {"SUM(IF(FREQUENCY($E$1:$E$7,$E$1:$E$7)>0,1,0))", nullptr, Value(5.0), "np.count_nonzero(freq)", true},
    {"COUNT(ABS(FREQUENCY(E1:E7,E1:E7)))", nullptr, Value(8.0), "freq.size", true},
    {"COLUMNS(SIN({2,3,4}+1)+1)", nullptr, Value(3.0), "np.sin(np.array([[2,3,4]])+1).shape[1]", false},
    {"INDEX(FREQUENCY(E1:E7,E1:E7),6)", "@INDEX(FREQUENCY(E1:E7,E1:E7),6)", Value(2.0), "freq[5]", true},
    {"ROWS(FREQUENCY(E1:E7,{2,5}))", nullptr, Value(3.0), "3", false},
    {"SUM(MMULT(A1:B2,A1:B2))", nullptr, Value(54.0), "(m @ m).sum()", true},
    {"INDEX(MMULT(A1:B2,A1:B2),2,1)", nullptr, Value(15.0), "(m @ m)[1,0]", true},
    {"MAX(ABS(MMULT(A1:B2,-A1:B2)))", nullptr, Value(22.0), "np.abs(m @ -m).max()", true},
    {"SUM(ABS(TRANSPOSE(E1:E7)))", nullptr, Value(29.0), "np.abs(e).sum()", true},
    {"SUM(IF(TRANSPOSE(E1:E7)>2,1,0))", nullptr, Value(4.0), "(e > 2).sum()", true},
    {"COUNT(TRANSPOSE(E1:E7))", nullptr, Value(7.0), "e.size", true},
    {"INDEX(LINEST(H1:H5,G1:G5),1)", "@INDEX(LINEST(H1:H5,G1:G5),1)", Value(2.0), "np.polyfit(x, y, 1)[0]", true},
    {"SUM(LINEST(H1:H5,G1:G5))", nullptr, Value(3.0), "np.polyfit(x, y, 1).sum()", true},
    {"CORREL(E1:E7*1,E1:E7)", nullptr, Value(1.0), "np.corrcoef(e * 1, e)[0, 1]", true},
    {"SUMXMY2(A1:B2*2,A1:B2)", nullptr, Value(30.0), "((2 * m - m) ** 2).sum()", true},
    {"IF(SUM(FREQUENCY(E1:E7,E1:E7))=7,\"all\",\"some\")", nullptr, Value("all"), nullptr, true},
    // The cell's own result: the top-left value.
    {"TRANSPOSE(E1:E7)", "@TRANSPOSE(E1:E7)", Value(1.0), "e[0]", true},
    {"MMULT(A1:B2,A1:B2)*1", "@MMULT(A1:B2,A1:B2)*1", Value(7.0), "(m @ m)[0,0]", true},
    {"ABS(FREQUENCY(E1:E7,E1:E7))", "@ABS(FREQUENCY(E1:E7,E1:E7))", Value(1.0), "freq[0]", true},
    // Kept as before: ROW of several cells gives the first outside an array argument.
    {"SUM(ROW(E1:E7))", "SUM(@ROW(E1:E7))", Value(1.0), "1", true},
    {"SUMPRODUCT(ROW(E1:E7))", nullptr, Value(28.0), "28", true},
    {"SUBTOTAL(9,E1:E7)", nullptr, Value(29.0), "e.sum()", true},
    {"SUM(OFFSET(E1,0,0,3,1))", nullptr, Value(5.0), "e[:3].sum()", true},
};

// The formulas go down column J from J1; the data: E1:E7, A1:B2 and G1:H5.
std::string array_use_script(bool xls) {
  // freq rebuilds the FREQUENCY counts: values up to the first bin, then those above one bin and
  // up to the next, then those above the last. A repeated bin leaves an empty step and so counts
  // 0.
  std::string s =
      "import re, sys, zipfile\nimport numpy as np\n"
      "e = np.array([1, 2, 2, 3, 5, 8, 8]); m = np.array([[1, 2], [3, 4]])\n"
      "x = np.arange(1, 6); y = 2 * x + 1\n"
      "freq = np.array([np.sum(e <= e[0])] + [np.sum((e > a) & (e <= b)) for a, b in zip(e, e[1:])] + "
      "[np.sum(e > e[-1])])\n"
      "rows = [\n";
  for (const auto& c : kArrayUses) {
    // A skipped formula leaves no gap, so rows differ between the two files: the INDEX of
    // FREQUENCY stands in J4 for openpyxl but in J3 for xlwt. The test builds its list with the
    // same condition, and the two must stay alike.
    if (xls && !c.xls) continue;
    // The formulas contain double quotes, hence the raw triple-quoted Python string. The numpy
    // expression goes in unquoted and is evaluated when the script runs.
    s += std::string("  (r'''") + c.formula + "''', " + (c.cached ? c.cached : "None") + "),\n";
  }
  s += "]\n";
  if (xls) {
    // xlwt counts rows and columns from 0 and openpyxl from 1; put takes positions from 1 in both
    // scripts, so only this one subtracts.
    s += "import xlwt\nwb = xlwt.Workbook(); ws = wb.add_sheet('S')\n"
         "put = lambda r, c, v: ws.write(r - 1, c - 1, v)\n"
         "form = lambda f: xlwt.Formula(f)\n";
  } else {
    s += "import openpyxl\nwb = openpyxl.Workbook(); ws = wb.active; ws.title = 'S'\n"
         "put = lambda r, c, v: ws.cell(row=r, column=c, value=v)\n"
         "form = lambda f: '=' + f\n";
  }
  s += "for i, v in enumerate(e): put(i + 1, 5, int(v))\n"
       "for i in range(2):\n  for j in range(2): put(i + 1, j + 1, int(m[i, j]))\n"
       "for i in range(5): put(i + 1, 7, int(x[i])); put(i + 1, 8, int(y[i]))\n"
       "for i, (f, v) in enumerate(rows): put(i + 1, 10, form(f))\n"
       "wb.save(sys.argv[1])\n";
  // float(v) turns numpy numbers into plain Python ones, so that %r prints bare digits. The
  // package is read whole and written anew, since zipfile cannot replace an entry in place.
  if (!xls) {
    // openpyxl leaves the results empty: put the worked-out ones in, as a program that
    // evaluated the formulas would have.
    s += "z = zipfile.ZipFile(sys.argv[1]); parts = {n: z.read(n) for n in z.namelist()}; z.close()\n"
         "xml = parts['xl/worksheets/sheet1.xml'].decode()\n"
         "for i, (f, v) in enumerate(rows):\n"
         "  if v is None: continue\n"
         "  xml = re.sub(r'(<c r=\"J%d\"[^>]*><f>[^<]*</f>)<v\\s*/?>(</v>)?' % (i + 1),\n"
         "               lambda mt: mt.group(1) + '<v>%r</v>' % float(v), xml)\n"
         "parts['xl/worksheets/sheet1.xml'] = xml.encode()\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:\n"
         "  for n, b in parts.items(): out.writestr(n, b)\n";
  }
  return s;
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Both files go through the same stages: the stored results are noted, the workbook is
// recalculated, checked and saved as xlsx, and the saved XML is searched. openpyxl then lists the
// saved values, and the file is read again and checked before and after another recalculation.
TEST(LegacyFormulas, ArraysFromFunctionsStayArrays) {
  if (std::system("/usr/bin/python3 -c 'import openpyxl, xlwt, numpy' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-openpyxl, python3-xlwt or python3-numpy is not installed";
  namespace fs = std::filesystem;
  // mkdtemp replaces the six X characters in place, so dir must be a writable string and holds the
  // real name afterwards.
  std::string dir = (fs::temp_directory_path() / "tallymor-legacy-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  for (bool xls : {false, true}) {
    SCOPED_TRACE(xls ? "xlwt" : "openpyxl");
    const std::string path = dir + (xls ? "/uses.xls" : "/uses.xlsx");
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Python starts.
    std::ofstream(dir + "/make.py") << array_use_script(xls);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + dir + "/make.py " + path).c_str()), 0);
    const auto bytes = file_bytes(path);
    Workbook wb = Workbook::create();
    if (xls) {
      auto r = xlsx::xls::read_xls(bytes);
      ASSERT_TRUE(r) << r.error().display();
      wb = std::move(r->first);
      for (const auto& w : r->second.warnings) EXPECT_EQ(w.find("Some formulas use"), std::string::npos) << w;
    } else {
      wb = read(bytes);
    }
    // The rows in file order, and the cached results as read.
    std::vector<const ArrayUse*> uses;
    std::vector<Value> cached;
    // Entry i of uses stands in row i, column 9 counted from zero, which is J. The cached value
    // has to be fetched here, before the recalculation below can replace it.
    for (const auto& c : kArrayUses)
      if (!xls || c.xls) {
        uses.push_back(&c);
        cached.push_back(wb.sheet(0)->value({static_cast<std::uint32_t>(uses.size() - 1), 9}));
      }
    calc::recalc::Calc calc;
    calc.recalc_all(wb);
    auto want_read = [&](std::size_t i) { return uses[i]->read ? uses[i]->read : uses[i]->formula; };
    auto want_value = [&](std::size_t i) { return uses[i]->value; };
    // The ASSERT inside leaves only this lambda, not the whole test, so the later stages still
    // run.
    auto check = [&](const Workbook& book, const char* stage) {
      for (std::size_t i = 0; i < uses.size(); ++i) {
        SCOPED_TRACE(std::string(uses[i]->formula) + " " + stage);
        const CellRef at{static_cast<std::uint32_t>(i), 9};
        const Value got = book.sheet(0)->value(at);
        const Value want = want_value(i);
        // Computed numbers such as the LINEST fit can differ in the last digits, so they are
        // compared within 1e-9; anything else must be equal.
        if (want.is_number() && got.is_number()) EXPECT_NEAR(got.as_number(), want.as_number(), 1e-9);
        else EXPECT_EQ(got, want);
        // Only the xlsx script puts worked-out results into the file, so only there are they
        // compared. A row that should have one but shows no number is a failure, which catches a
        // replacement in the script that matched nothing.
        if (!xls && uses[i]->cached && cached[i].is_number() && got.is_number())
          EXPECT_NEAR(got.as_number(), cached[i].as_number(), 1e-9) << "the file's cached result";
        else if (!xls && uses[i]->cached) ADD_FAILURE() << "no cached number: " << cached[i].display();
        // Only the cell's own result is reduced: no `@` inside another call's arguments.
        const auto* c = book.sheet(0)->cells.get(at);
        ASSERT_TRUE(c && c->formula);
        EXPECT_EQ(c->formula->text(), want_read(i));
      }
    };
    check(wb, "as read");
    auto saved = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
    ASSERT_TRUE(saved);
    const std::string xml = sheet_part(*saved);
    // The @ belongs to the shown text only: @TRANSPOSE(E1:E7) must be stored as TRANSPOSE(E1:E7).
    EXPECT_EQ(xml.find('@'), std::string::npos) << xml;
    for (std::size_t i = 0; i < uses.size(); ++i) {
      // No formula in the table has an ampersand or a less-than sign, so two replacements are
      // enough. The escaped and the raw spelling are both accepted below, since XML allows these
      // two characters unescaped in text.
      std::string esc;
      for (char ch : std::string_view(uses[i]->formula)) {
        if (ch == '"') esc += "&quot;";
        else if (ch == '>') esc += "&gt;";
        else esc += ch;
      }
      const std::string start = "<c r=\"J" + std::to_string(i + 1) + "\"";
      const auto c = xml.find(start);
      ASSERT_NE(c, std::string::npos) << uses[i]->formula;
      const std::string element = xml.substr(c, xml.find("</c>", c) - c);
      EXPECT_EQ(element.find("SINGLE"), std::string::npos) << element;
      EXPECT_EQ(element.find(" cm="), std::string::npos) << element;
      EXPECT_EQ(element.find("t=\"array\""), std::string::npos) << element;
      EXPECT_TRUE(element.find("<f>" + std::string(uses[i]->formula) + "</f>") != std::string::npos ||
                  element.find("<f>" + esc + "</f>") != std::string::npos)
          << element;
    }
    // openpyxl reads the saved results as we do.
    {
      const std::string out = dir + "/saved.xlsx";
      std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(saved->data()),
                                                 static_cast<std::streamsize>(saved->size()));
      // data_only=True makes openpyxl return the stored results instead of the formulas, so this
      // checks the values the save wrote. repr puts text in single quotes, which the comparison
      // below adds as well.
      std::ofstream(dir + "/check.py")
          << "import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]\n"
             "for r in range(1, ws.max_row + 1):\n  print(repr(ws.cell(row=r, column=10).value))\n";
      const std::string listing = dir + "/values.txt";
      ASSERT_EQ(std::system(("/usr/bin/python3 " + dir + "/check.py " + out + " > " + listing).c_str()), 0);
      std::ifstream in(listing);
      std::string line;
      std::size_t i = 0;
      // If the listing has too few lines, i stays short and the count after the loop fails.
      for (; i < uses.size() && std::getline(in, line); ++i) {
        const Value want = want_value(i);
        if (want.is_number()) EXPECT_NEAR(std::stod(line), want.as_number(), 1e-9) << uses[i]->formula;
        else EXPECT_EQ(line, "'" + std::string(want.as_text()) + "'") << uses[i]->formula;
      }
      EXPECT_EQ(i, uses.size());
    }
    // The first check sees the values as stored in the file; the one after recalculation shows
    // that the saved formulas still give them.
    Workbook again = read(*saved);
    check(again, "reopened, as saved");
    for (std::size_t i = 0; i < uses.size(); ++i) {
      const CellRef at{static_cast<std::uint32_t>(i), 9};
      EXPECT_EQ(again.sheet(0)->cells.get(at)->formula->text(), wb.sheet(0)->cells.get(at)->formula->text());
    }
    calc.recalc_all(again);
    check(again, "reopened, recalculated");
  }
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Formulas stored plain whose arrays come from constants and operators, not from ranges:
// the older evaluation lifts the calls that read them alike, so nothing is intersected and
// the save keeps them plain, not as dynamic arrays.
TEST(LegacyFormulas, PlainFormulasSaveWithoutTheFlag) {
  // No expected value is 0, the result fml stores, so a formula that was not recalculated fails.
  // In SUM(({1,2,3}>1)*1) the products are 0, 1 and 1, which gives 2.
  const std::pair<const char*, Value> cases[] = {
      {"SUM(ABS({1,-2}))", Value(3.0)},
      {"SUM(({1,2,3}>1)*1)", Value(2.0)},
      {"MAX(LEN({\"a\",\"bb\"}))", Value(2.0)},
      {"SUM(SQRT({4,9}))", Value(5.0)},
      {"SUM(IF({1,0,1},1,0))", Value(2.0)},
      {"SUM(--ISNUMBER({1,\"a\"}))", Value(1.0)},
      {"COLUMNS(SIN({2,3,4}+1)+1)", Value(3.0)},
      {"INDEX(ABS({-1,-2,-3}),1,3)", Value(3.0)},
  };
  std::string cells;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string f;
    for (char ch : std::string_view(cases[i].first)) f += ch == '>' ? std::string("&gt;") : std::string(1, ch);
    // The formulas lie side by side in row 1, from A1 for the first case to H1 for the last.
    cells += fml(CellRef{0, static_cast<std::uint32_t>(i)}.a1().c_str(), f.c_str());
  }
  Workbook wb = read(book(rows({{1, cells}})));
  calc::recalc::Calc calc;
  calc.recalc_all(wb);
  auto saved = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  ASSERT_TRUE(saved);
  const std::string xml = sheet_part(*saved);
  EXPECT_EQ(xml.find(" cm="), std::string::npos) << xml;
  Workbook again = read(*saved);
  // Recalculating the reopened workbook makes its values depend on the saved formula text and not
  // on the saved results.
  calc.recalc_all(again);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].first);
    const CellRef at{0, static_cast<std::uint32_t>(i)};
    const std::string a1 = at.a1();
    EXPECT_EQ(formula_at(wb, a1.c_str()), cases[i].first);
    EXPECT_EQ(wb.sheet(0)->value(at), cases[i].second);
    EXPECT_EQ(again.sheet(0)->value(at), cases[i].second);
    EXPECT_EQ(formula_at(again, a1.c_str()), cases[i].first);
  }
}

}  // namespace
