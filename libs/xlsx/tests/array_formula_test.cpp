/*
 * Checks which formulas needs_array() reports as needing array evaluation. One shared workbook
 * supplies the tables and defined names, and needs() parses a formula and asks about it at a given
 * cell. The main test is a table of formulas with expected answers; the others cover the formula's
 * own row in a table, very long formulas and malformed ones.
 */
#include "xlsx/array_formula.h"

#include <gtest/gtest.h>

#include "model/cell.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace {

using model::workbook::Workbook;

// Sheet index 0 gets both tables. The names cover a range, a single cell, a self-reference, text
// that does not parse, a sheet-scoped name and a lambda.
Workbook book() {
  Workbook wb = Workbook::create();
  wb.add_sheet(model::sheet::Sheet::create("Sheet2"));
  wb.add_sheet(model::sheet::Sheet::create("Sheet3"));
  model::features::Table t;
  t.name = "Table1";
  t.range = *core::addr::RangeRef::parse("H1:I10");
  t.header_row = true;
  t.columns = {{"Amount"}, {"Price"}};
  wb.sheet_mut(0)->tables.push_back(t);
  model::features::Table one = t;
  one.name = "Solo";
  // A single column, so its totals row is one cell: Solo[#Totals] expects false where the
  // two-column Table1[#Totals] expects true.
  one.range = *core::addr::RangeRef::parse("K1:K10");
  one.columns = {{"Only"}};
  wb.sheet_mut(0)->tables.push_back(one);
  wb.names.push_back({"Rng", std::nullopt, "Sheet1!$A$1:$A$9"});
  wb.names.push_back({"One", std::nullopt, "=Sheet1!$A$1"});
  wb.names.push_back({"Self", std::nullopt, "Self+1"});
  wb.names.push_back({"Bad", std::nullopt, "SUM(("});
  wb.names.push_back({"Local", 1, "A1:B2"});
  wb.names.push_back({"Sq", std::nullopt, "LAMBDA(x,x*x)"});
  return wb;
}

// Row and column count from zero. The default cell (20, 20) lies outside both tables.
bool needs(const Workbook& wb, const char* text, std::uint32_t row = 20, std::uint32_t col = 20, std::size_t sheet = 0) {
  auto f = model::cell::Formula::create(text);
  return xlsx::array_formula::needs_array(wb, sheet, row, col, *f);
}

TEST(NeedsArray, Table) {
  Workbook wb = book();
  struct Case {
    const char* f;
    bool want;
  };
  // Neighbouring cases differ in one detail: INDEX(A1:C10,3) selects a whole row and expects true,
  // while a column argument of 2 narrows it to one cell and expects false.
  const Case cases[] = {
      {"SUM(A1:A10)", false},
      {"A1:A10*2", true},
      {"SUMPRODUCT(A1:A10*2)", false},
      {"A1:A10", true},
      {"A1", false},
      {"Sheet1:Sheet3!A1", true},
      {"IF(A1:A3>0,1,0)", true},
      {"IF(A1>0,B1:B3,0)", true},
      {"INDEX(A1:A10,3)", false},
      {"INDEX(A1:C10,3)", true},
      {"INDEX(A1:C10,3,0)", true},
      {"INDEX(A1:C10,3,2)", false},
      {"XLOOKUP(E1,A1:A10,B1:B10)", false},
      {"XLOOKUP(E1,A1:A10,B1:C10)", true},
      {"XLOOKUP(E1,A1:C1,A2:C2)", false},
      {"OFFSET(A1,1,1)", false},
      {"OFFSET(A1,1,1,2,1)", true},
      {"OFFSET(A1,1,1,1,1)", false},
      {"OFFSET(A1:B2,1,1,1)", true},
      {"LET(x,A1:A3,SUM(x))", false},
      {"LET(x,A1:A3,x*2)", true},
      {"@A1:A3", true},
      {"INDIRECT(C1)", true},
      {"INDIRECT(\"A1\")", false},
      {"INDIRECT(\"A1:B2\")", true},
      {"INDIRECT(\"A1\",FALSE)", true},
      {"INDIRECT(\"SUM((\")", true},
      {"Table1[Amount]", true},
      {"Table1[@Amount]", false},
      {"Table1[[#Headers],[Amount]:[Price]]", true},
      {"Table1[#Totals]", true},
      {"Solo[#Totals]", false},
      {"SEQUENCE(3)", true},
      {"LAMBDA(x,x+1)(A1)", true},
      {"-A1:A3", true},
      {"ROW(A1:A3)", true},
      {"ROW()", false},
      {"MATCH(1,A1:A9,0)", false},
      {"MATCH(A1:A2,A1:A9,0)", true},
      {"SUMIFS(A1:A9,B1:B9,\">0\")", false},
      {"COUNTIFS(A1:A9,\">0\",B1:B9,\"x\")", false},
      {"Rng", true},
      {"One", false},
      {"Self", true},
      {"Bad", true},
      {"Table1", true},
      {"Nothing", false},
      {"Sq(2)", true},
      {"Sheet2!Local", true},
      {"TRANSPOSE(A1)", true},
      {"{1,2}", true},
      {"{1}", false},
      {"A1:A1", false},
      {"SUM(A1:A3)+\"x\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(needs(wb, c.f), c.want) << c.f;
}

TEST(NeedsArray, ThisRowInsideAndOutsideATable) {
  Workbook wb = book();
  // Row 4, column 7 is H5, inside Table1, so the reference is one cell; (40, 40) has no table row
  // to refer to.
  EXPECT_FALSE(needs(wb, "[@Amount]", 4, 7));
  EXPECT_TRUE(needs(wb, "[@Amount]", 40, 40));
}

TEST(NeedsArray, Limits) {
  Workbook wb = book();
  std::string big = "1";
  // Scalar arithmetic throughout, yet 5000 additions are expected to give true.
  for (int i = 0; i < 5000; ++i) big += "+1";
  EXPECT_TRUE(needs(wb, big.c_str()));
  // A malformed formula expects false, unlike the malformed defined name "Bad" above.
  EXPECT_FALSE(needs(wb, "=SUM(1,"));
}

}  // namespace
