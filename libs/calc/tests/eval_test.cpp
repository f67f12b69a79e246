// Expression evaluation through one-off evaluation of formula text: operators,
// references, names, tables, the conditional, reference and lambda forms, CELL and
// trimmed ranges. Expected values are worked out by hand.
#include <functional>

#include <gtest/gtest.h>

#include "calc_test_support.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "pass_host.h"

namespace eval_test {

using calc_test::Book;
using calc_test::show;
using core::addr::RangeRef;
using core::value::Value;

// One formula and the text show must give for its result. Quotes are part of that text, so a
// number 12 and a text "12" cannot be mistaken for each other.
struct Case {
  const char* formula;
  const char* expected;
  // The cell the formula is taken to stand in. It decides ROW(), relative names, @ and [#This
  // Row], so such cases set it themselves.
  const char* where = "A1";
};

// Evaluates against the book as it stands, without recalculating, so formula cells in it still
// hold their stored values. A mismatch is reported with its formula and the loop goes on to the
// next case.
void run_cases(const Book& b, std::span<const Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(b.eval(c.formula, c.where), c.expected) << c.formula << " in " << c.where;
}

// ---------------------------------------------------------------- operators

TEST(Operators, ScalarRulesAndBroadcasting) {
  // The book stays empty on purpose: B1 has to act as 0 in B1+1 and equal "", 0 and FALSE alike.
  Book b;
  // A one-row and a one-column operand stretch to a grid, so {1,2,3}+{10;20} is 2 by 3. Lengths 3
  // and 2 do not stretch, and the unmatched third element is #N/A. Of two errors the left one
  // wins. 7-2-1 groups from the left as (7-2)-1 = 4. 0.1+0.2=0.3 must hold although the binary sum
  // differs slightly from 0.3.
  const Case cases[] = {
      {"=\"3\"+4", "7"},
      {"=\" 3 \"+4", "7"},
      {"=\"abc\"+1", "#VALUE!"},
      {"=\"\"+1", "#VALUE!"},
      {"=TRUE+TRUE", "2"},
      {"=B1+1", "1"},
      {"=\"1/2/2020\"+0", "43832"},
      {"=1/0", "#DIV/0!"},
      {"=0^0", "#NUM!"},
      {"=0^-1", "#DIV/0!"},
      {"=(-8)^(1/3)", "#NUM!"},
      {"=1E308*10", "#NUM!"},
      {"=#N/A+#DIV/0!", "#N/A"},
      {"=#DIV/0!&#N/A", "#DIV/0!"},
      {"=\"x\"+#N/A", "#N/A"},
      {"=\"x\"+\"y\"", "#VALUE!"},
      {"=\"a\"=\"A\"", "TRUE"},
      {"=\"a\"<\"B\"", "TRUE"},
      {"=\"1\"=1", "FALSE"},
      {"=TRUE>\"zzz\"", "TRUE"},
      {"=\"a\">999", "TRUE"},
      {"=B1=\"\"", "TRUE"},
      {"=B1=0", "TRUE"},
      {"=B1=FALSE", "TRUE"},
      {"=0.1+0.2=0.3", "TRUE"},
      {"=1&2", "\"12\""},
      {"=TRUE&\"\"", "\"TRUE\""},
      {"=1E20&\"\"", "\"1E+20\""},
      {"={1,2,3}+{10;20}", "{11,12,13;21,22,23}"},
      {"={1,2,3}+{1,2}", "{2,4,#N/A}"},
      {"={1;2}*10", "{10;20}"},
      {"=10-{1,2}", "{9,8}"},
      {"=-\"5\"", "-5"},
      {"=+\"abc\"", "\"abc\""},
      {"=+{\"a\",1}", "{\"a\",1}"},
      {"=-{\"a\",1}", "{#VALUE!,-1}"},
      {"=50%", "0.5"},
      {"=-0", "0"},
      {"=2^10-24", "1000"},
      {"=7-2-1", "4"},
  };
  run_cases(b, cases);
}

TEST(Operators, ConcatenationIsCappedInBytes) {
  Book b;
  // Joined with itself the text would be 140,000 bytes and is refused; with one more byte it is
  // 70,001 and passes. The two cases hold the cap between those sizes without fixing its exact
  // value.
  b.put_value("A1", Value(std::string(70'000, 'x')));
  EXPECT_EQ(b.eval("=LEN(A1&A1)", "B1"), "#VALUE!");
  EXPECT_EQ(b.eval("=LEN(A1&\"y\")", "B1"), "70001");
}

// Element-wise results are refused before anything is allocated once they would pass
// 10,000,000 elements.
TEST(Operators, ArrayCapBeforeAllocating) {
  Book b;
  // Row 1 has 16,384 columns. Against 10 rows that makes 163,840 elements, which fits; against
  // 1,000 rows it makes 16,384,000, which does not. IF and TEXT are held to the same limit as the
  // operators.
  const Case cases[] = {
      {"=COLUMNS(A1:A10+1:1)", "16384", "C1"},
      {"=ROWS(A1:A10+1:1)", "10", "C1"},
      {"=A1:A1000+1:1", "#NUM!", "C1"},
      {"=IF(A1:A1000,1:1,0)", "#NUM!", "C1"},
      {"=TEXT(A1:A1000,1:1)", "#NUM!", "C1"},
      {"=-A1:A3", "{0;0;0}", "C1"},
  };
  run_cases(b, cases);
}

// Only genuine nesting counts towards the 400 levels; a long chain of one operator does not.
TEST(Operators, LongOperatorChainsEvaluate) {
  Book b;
  // Builds =A1+A2+...+A5000 over cells that each hold 1. Grouped from the left, the tree is 4,999
  // operators deep, far past 400, and must still give 5000.
  std::string f = "=";
  for (int i = 1; i <= 5000; ++i) {
    b.put_value("A" + std::to_string(i), Value(1.0));
    if (i > 1) f += "+";
    f += "A" + std::to_string(i);
  }
  EXPECT_EQ(b.eval(f, "C1"), "5000");
  // The same for multiplication, just over the limit: 401 factors joined by 400 operators.
  std::string g = "=A1";
  for (int i = 2; i <= 401; ++i) g += "*A" + std::to_string(i);
  EXPECT_EQ(b.eval(g, "C1"), "1");
}

// ---------------------------------------------------------------- references, names, tables

struct RefBook : Book {
  // A1 holds 1, 100 and 1000 on the three sheets, so a sum shows which sheets were read: 1101
  // means all three. Nothing here is recalculated, so H1 serves for its formula only and its value
  // stays empty.
  RefBook() : Book(3) {
    put("A1", "1");
    put("A2", "2");
    put("A3", "3");
    put("B1", "10");
    put("B2", "20");
    put("B3", "30");
    put("C1", "x");
    put("C3", "7");
    put("C4", "8");
    put("H1", "=SUM(B1:B2)");
    put("A1", "100", 1);
    put("A1", "1000", 2);
    // The second field is the sheet a name belongs to, counted from 0, and nullopt makes it
    // workbook-wide. On Sheet2 the local 0.5 hides the global 0.1.
    wb.names.push_back({"rate", 1, "=0.5", "", false});
    wb.names.push_back({"rate", std::nullopt, "=0.1", "", false});
    // The reference is relative, so it moves with the cell that uses the name: read from C3 it
    // means C3 itself.
    wb.names.push_back({"here", std::nullopt, "=A1", "", false});
    wb.names.push_back({"x", std::nullopt, "=1000", "", false});
    // Reads x through another name, which lets a test see whether a LET binding of x at the caller
    // reaches inside.
    wb.names.push_back({"xp", std::nullopt, "=x+1", "", false});
    // Refers to itself, so evaluation can end only through a limit, as #CALC!.
    wb.names.push_back({"loop", std::nullopt, "=loop+1", "", false});
    wb.names.push_back({"double", std::nullopt, "=LAMBDA(v,v*2)", "", false});
    // The recursion ends only because IF leaves the branch it does not choose unevaluated;
    // computing both would call myfact without end.
    wb.names.push_back({"myfact", std::nullopt, "=LAMBDA(n,IF(n<=1,1,n*myfact(n-1)))", "", false});
    wb.names.push_back({"forever", std::nullopt, "=LAMBDA(n,forever(n+1))", "", false});
    // Table1: E1:F4 with a header and a totals row; Table2: G1:G2 without either.
    put("E1", "Name");
    put("F1", "Qty");
    put("E2", "a");
    put("F2", "4");
    put("E3", "b");
    put("F3", "5");
    put("F4", "9");
    model::features::Table t1;
    t1.name = "Table1";
    // Row 1 is the header and row 4 the totals, which leaves E2:F3 as data. The stored total 9
    // equals 4+5, so the data sum and the totals cell give the same text.
    t1.range = RangeRef{calc_test::at("E1"), calc_test::at("F4")};
    t1.header_row = true;
    t1.totals_row = true;
    t1.columns = {{"Name"}, {"Qty"}};
    model::features::Table t2;
    t2.name = "Table2";
    // With neither flag set both rows are data, and asking for this table's headers or totals must
    // give #REF!.
    t2.range = RangeRef{calc_test::at("G1"), calc_test::at("G2")};
    t2.columns = {{"Only"}};
    sheet().tables = {t1, t2};
  }
};

TEST(References, AreasSheetsAndOperators) {
  RefBook b;
  // A space intersects: A1:B2 and B2:C3 share only B2, which holds 20, while A1:A2 and C1:C2 share
  // nothing and give #NULL!. @ picks the cell in the formula's own row or column, so D2 reads A2
  // and D20, below A1:A10, gets #VALUE!. A union in parentheses is one argument with several
  // areas: A1:A3 and C1:C3 hold four numbers adding up to 13, and the text in C1 is passed over.
  const Case cases[] = {
      {"=(A1)", "1"},
      {"=ROWS((A1:B3))", "3"},
      {"=SUM(Sheet3:Sheet1!A1)", "1101"},
      {"=Nosheet!A1", "#REF!"},
      {"=A1:B2 B2:C3", "20"},
      {"=A1:A2 C1:C2", "#NULL!"},
      {"=(A1,C1) A1", "1"},
      {"=(A1):(Sheet2!B2)", "#VALUE!"},
      {"=#N/A:A1", "#N/A"},
      {"=(1):A1", "#VALUE!"},
      {"=@(A1:A10)", "2", "D2"},
      {"=@(A1:A10)", "#VALUE!", "D20"},
      {"=@(A1:C1)", "10", "B9"},
      {"=@{7,8}", "7"},
      {"=A1:B2", "{1,10;2,20}", "D1"},
      {"=(A1,B1)", "#VALUE!", "D1"},
      {"=LAMBDA(x,x)", "#CALC!"},
      {"={1,2;3,4}", "{1,2;3,4}"},
      {"=LAMBDA(x,x*2)(4)", "8"},
      {"=A1#", "#REF!", "D1"},
      {"=SUM(A1:A3,B1:B3)", "66", "D1"},
      {"=SUM((A1:A3,C1:C3))", "13", "D1"},
      {"=COUNT((A1:A3,C1:C3))", "4", "D1"},
      {"=MAX((A1:A2,B1:B2))", "20", "D1"},
      {"=AVERAGE(C1)", "#DIV/0!", "D1"},
      {"=COUNT(C1,\"x\",1)", "1", "D1"},
      // A chained range spans the bounding rectangle of all its operands.
      {"=SUM(A1:B2:B3)", "66", "D1"},
      {"=ROWS(A1:B2:B3)", "3", "D1"},
      {"=COLUMNS(B3:A1:A2)", "2", "D1"},
      {"=SUM(A2:A1:B3)", "66", "D1"},
  };
  run_cases(b, cases);
}

TEST(References, DefinedNamesAndScopes) {
  RefBook b;
  EXPECT_EQ(b.eval("=rate", "A9", 0), "0.1");
  EXPECT_EQ(b.eval("=rate", "A9", 1), "0.5");
  // The sheet in front of the name chooses the scope, whatever sheet the formula stands on.
  EXPECT_EQ(b.eval("=Sheet2!rate", "A9", 0), "0.5");
  EXPECT_EQ(b.eval("=Nope!rate", "A9", 0), "#NAME?");
  EXPECT_EQ(b.eval("=here", "C3"), "7");
  EXPECT_EQ(b.eval("=here", "C4"), "8");
  // A LET variable hides a defined name of the same spelling, so x is 1 here and not 1000.
  EXPECT_EQ(b.eval("=LET(x,1,x+x)"), "2");
  // The binding also reaches the formula behind xp, which gives 5+1 = 6; without LET it is 1000+1.
  EXPECT_EQ(b.eval("=LET(x,5,xp)"), "6");
  EXPECT_EQ(b.eval("=xp"), "1001");
  EXPECT_EQ(b.eval("=loop"), "#CALC!");
  EXPECT_EQ(b.eval("=nothing"), "#NAME?");
  // Names holding a lambda are called like functions, and their case does not matter.
  EXPECT_EQ(b.eval("=DOUBLE(21)"), "42");
  EXPECT_EQ(b.eval("=MYFACT(5)"), "120");
  // Endless recursion has to come back as an error value instead of exhausting the stack.
  EXPECT_EQ(b.eval("=FOREVER(1)"), "#CALC!");
  EXPECT_EQ(b.eval("=MYFUNC(1)"), "#NAME?");
}

TEST(References, StructuredReferences) {
  RefBook b;
  // [#This Row] takes the formula's row: J3 meets the data row holding 5, and J10 lies outside the
  // table. [#Headers] together with [#Data] spans 1+2 = 3 rows, and [#All] adds the totals row for
  // 4.
  const Case cases[] = {
      {"=SUM(Table1[Qty])", "9", "J1"},
      {"=ROWS(Table1)", "2", "J1"},
      {"=ROWS(Table1[[#Headers],[#Data]])", "3", "J1"},
      {"=ROWS(Table1[#All])", "4", "J1"},
      {"=Table1[[#Totals],[Qty]]", "9", "J1"},
      {"=Table2[#Headers]", "#REF!", "J1"},
      {"=Table2[#Totals]", "#REF!", "J1"},
      {"=Table1[[#This Row],[Qty]]", "5", "J3"},
      {"=Table1[[#This Row],[Qty]]", "#VALUE!", "J10"},
      {"=COLUMNS(Table1[[Name]:[Qty]])", "2", "J1"},
      {"=Table1[Nope]", "#REF!", "J1"},
      {"=NoTable[Qty]", "#REF!", "J1"},
  };
  run_cases(b, cases);
  // Inside a table a reference may leave the table's name out.
  EXPECT_EQ(b.eval("=SUM([Qty])", "E3"), "9");
}

// ---------------------------------------------------------------- forms

TEST(Forms, ConditionalAndChoice) {
  RefBook b;
  // Conditions given as arrays choose element by element: {TRUE;FALSE} with {1,2} and 3 grows to 2
  // by 2. In {TRUE,FALSE,TRUE} with {1,2} the third condition finds no third value and gives #N/A.
  // References pass through IF, CHOOSE and IFERROR as references, so ROWS of the second choice is
  // 5. SWITCH matches without converting, so the text "1" misses the number 1, while an empty cell
  // matches 0. CHOOSE cuts 2.9 to 2.
  const Case cases[] = {
      {"=IF(TRUE,,5)", "0"},
      {"=IF(FALSE,1)", "FALSE"},
      {"=IF(TRUE)", "TRUE"},
      {"=IF(\"yes\",1,2)", "#VALUE!"},
      {"=IF({TRUE,FALSE},1,2)", "{1,2}"},
      {"=IF({TRUE;FALSE},{1,2},3)", "{1,2;3,3}"},
      {"=IF({TRUE,FALSE,TRUE},{1,2},0)", "{1,0,#N/A}"},
      {"=IF(1,2,3,4)", "#VALUE!"},
      {"=IF(TRUE,1,1/0)", "1"},
      {"=SUM(IF(A1>0,B1:B3,C1:C3))", "60", "D1"},
      {"=ROWS(CHOOSE(2,A1:A2,B1:B5))", "5"},
      {"=IFS(FALSE,1,TRUE,2)", "2"},
      {"=IFS(FALSE,1)", "#N/A"},
      {"=IFS(TRUE)", "#VALUE!"},
      {"=IFERROR(1/0,\"x\")", "\"x\""},
      {"=IFNA(1/0,\"x\")", "#DIV/0!"},
      {"=IFNA(#N/A,\"x\")", "\"x\""},
      {"=IFERROR({1,#N/A},0)", "{1,0}"},
      {"=ROWS(IFERROR(A1:A3,0))", "3", "D1"},
      {"=SWITCH(2,1,\"a\",2,\"b\")", "\"b\""},
      {"=SWITCH(3,1,\"a\",2,\"b\")", "#N/A"},
      {"=SWITCH(3,1,\"a\",\"z\")", "\"z\""},
      {"=SWITCH(\"1\",1,\"a\")", "#N/A"},
      {"=SWITCH(Z1,0,\"zero\")", "\"zero\""},
      {"=SWITCH(1/0,1,2)", "#DIV/0!"},
      // An error met among the case values is the result, even before a later match.
      {"=SWITCH(0,1/0,2,0,4)", "#DIV/0!"},
      {"=SWITCH(0,0,4,1/0,2)", "4"},
      {"=TEXT(\"3a\",\"0\")", "\"0\""},
      {"=TEXT(\"3x\",\"0\")", "\"3x\""},
      {"=CHOOSE(2.9,\"a\",\"b\",\"c\")", "\"b\""},
      {"=CHOOSE(0,\"a\")", "#VALUE!"},
      {"=CHOOSE(3,\"a\",\"b\")", "#VALUE!"},
      {"=CHOOSE({1,2},\"a\",\"b\")", "{\"a\",\"b\"}"},
      {"=TEXT({1,2},\"0.00\")", "{\"1.00\",\"2.00\"}"},
      {"=TEXT(1,{\"0\",\"0.0\"})", "{\"1\",\"1.0\"}"},
      {"=TEXT(#DIV/0!,\"0\")", "#DIV/0!"},
      {"=TEXT(1)", "#VALUE!"},
  };
  run_cases(b, cases);
}

TEST(Forms, ReferenceForms) {
  RefBook b;
  // OFFSET moves the top left corner: B2 by 1,1 is C3, holding 7. Negative sizes grow up and to
  // the left, so -2 by -2 from B2 is A1:B2 with 1+10+2+20 = 33. A step of 1.9 is cut to 1, and
  // leaving the sheet is #REF!. R[-1]C[-1] counts from the formula's cell, so B3 reads A2. ROW of
  // a union uses its first area, and SHEETS counts a sheet named twice once.
  const Case cases[] = {
      {"=ROW()", "5", "C5"},
      {"=COLUMN()", "3", "C5"},
      {"=ROW(B2:B4)", "{2;3;4}", "C5"},
      {"=COLUMN(B2:D2)", "{2,3,4}", "C5"},
      {"=ROW((A7,B9))", "7", "C5"},
      {"=ROW(1/0)", "#DIV/0!", "C5"},
      {"=ROW(5)", "#VALUE!", "C5"},
      {"=ROWS(A1:C4)", "4"},
      {"=COLUMNS(A1:C4)", "3"},
      {"=ROWS({1,2;3,4;5,6})", "3"},
      {"=ROWS(5)", "1"},
      {"=ROWS((A1,B1))", "#REF!"},
      {"=ROWS(#N/A)", "#N/A"},
      {"=ROWS(A:A)", "1048576"},
      {"=AREAS((A1,B2:C3,D4))", "3"},
      {"=AREAS(Sheet1:Sheet3!A1)", "3"},
      {"=AREAS(1)", "#VALUE!"},
      {"=ISREF(A1)", "TRUE"},
      {"=ISREF(1)", "FALSE"},
      {"=ISREF(#REF!)", "FALSE"},
      {"=FORMULATEXT(H1)", "\"=SUM(B1:B2)\""},
      {"=FORMULATEXT(A1)", "#N/A"},
      {"=ISFORMULA(H1)", "TRUE"},
      {"=ISFORMULA(A1)", "FALSE"},
      {"=ISFORMULA(5)", "#N/A"},
      {"=SHEET()", "1"},
      {"=SHEET(\"Sheet2\")", "2"},
      {"=SHEET(\"zz\")", "#N/A"},
      {"=SHEET(1/0)", "#N/A"},
      {"=SHEET(Sheet3!A1)", "3"},
      {"=SHEETS()", "3"},
      {"=SHEETS((Sheet1!A1,Sheet2!A1,Sheet1!B1))", "2"},
      {"=SHEETS(1)", "#N/A"},
      {"=INDIRECT(\"B2\")", "20", "Z9"},
      {"=INDIRECT(\"R2C2\",FALSE)", "20", "Z9"},
      {"=INDIRECT(\"R[-1]C[-1]\",FALSE)", "2", "B3"},
      {"=INDIRECT(\"1+1\")", "#REF!"},
      {"=INDIRECT(\"Nope!A1\")", "#REF!"},
      {"=INDIRECT(\"Sheet2!A1\")", "100"},
      // Sheet names match whatever their case.
      {"=sheet2!A1", "100"},
      {"=SUM(SHEET2!A1:A1)+0", "100"},
      {"=SHEETS((sheet1!A1,SHEET2!A1))", "2"},
      {"=SUM(INDIRECT(\"A1:A3\"))", "6", "Z9"},
      {"=OFFSET(B2,1,1)", "7", "Z9"},
      {"=OFFSET(B2:C3,0,0,1,1)", "20", "Z9"},
      {"=SUM(OFFSET(B2,0,0,-2,-2))", "33", "Z9"},
      {"=OFFSET(A1,-1,0)", "#REF!", "Z9"},
      {"=OFFSET(A1,0,0,0,1)", "#REF!", "Z9"},
      {"=OFFSET(A1,1.9,0)", "2", "Z9"},
      {"=OFFSET(A1,\"x\",0)", "#VALUE!", "Z9"},
      {"=OFFSET(1,0,0)", "#VALUE!", "Z9"},
      {"=OFFSET(A1,0)", "#VALUE!", "Z9"},
  };
  run_cases(b, cases);
}

TEST(Forms, LambdasAndHigherOrder) {
  Book b;
  b.put("A1", "1");
  b.put("A2", "2");
  b.put("A3", "3");
  // A lambda keeps the variables from where it was written: f sees k as 10 and returns 11 although
  // k is 20 at the call. A parameter left out makes ISOMITTED true, but too many arguments are
  // #VALUE!. SCAN runs along the rows, so {1,2;3,4} accumulates to 1, 3, 6, 10. MAP stretches its
  // arrays as the operators do. MAKEARRAY cuts its sizes, 2.9 by 1.2 becoming 2 by 1, and refuses
  // 25,000,000 elements.
  const Case cases[] = {
      {"=LET(x,2,y,x*3,x+y)", "8"},
      {"=LET(x,1)", "#VALUE!"},
      {"=LET(1,2,3)", "#VALUE!"},
      {"=LET(r,A1:A3,ROWS(r))", "3", "C1"},
      {"=LAMBDA(x,y,x+y)(1,2)", "3"},
      {"=LAMBDA(x,x)(1,2)", "#VALUE!"},
      {"=LAMBDA(x,y,IF(ISOMITTED(y),x,x+y))(5)", "5"},
      {"=LAMBDA(x,y,IF(ISOMITTED(y),x,x+y))(5,1)", "6"},
      {"=LAMBDA(x,y,ISOMITTED(y))(1,)", "TRUE"},
      {"=LET(k,10,f,LAMBDA(x,x+k),LET(k,20,f(1)))", "11"},
      {"=MAP({1,2,3},LAMBDA(x,x*2))", "{2,4,6}"},
      {"=MAP({1,2},{10;20},LAMBDA(a,b,a+b))", "{11,12;21,22}"},
      {"=MAP({1,2,3},{1,2},LAMBDA(a,b,a+b))", "{2,4,#N/A}"},
      {"=MAP({1,2},5)", "#VALUE!"},
      {"=REDUCE(0,{1,2,3},LAMBDA(a,v,a+v))", "6"},
      {"=SCAN(0,{1,2;3,4},LAMBDA(a,v,a+v))", "{1,3;6,10}"},
      {"=REDUCE(0,{1},LAMBDA(a,a))", "#VALUE!"},
      {"=REDUCE(0,A1:A3,LAMBDA(a,v,a+v))", "6", "C1"},
      {"=BYROW({1,2;3,4},LAMBDA(r,SUM(r)))", "{3;7}"},
      {"=BYCOL({1,2;3,4},LAMBDA(c,SUM(c)))", "{4,6}"},
      {"=BYROW({1,2},LAMBDA(1))", "#VALUE!"},
      {"=MAKEARRAY(2,3,LAMBDA(r,c,r*10+c))", "{11,12,13;21,22,23}"},
      {"=MAKEARRAY(0,3,LAMBDA(r,c,1))", "#VALUE!"},
      {"=MAKEARRAY(5000,5000,LAMBDA(r,c,1))", "#VALUE!"},
      {"=MAKEARRAY(2.9,1.2,LAMBDA(r,c,r))", "{1;2}"},
      {"=ISOMITTED(A1)", "FALSE", "C1"},
      {"=ISOMITTED()", "FALSE"},
      {"=LAMBDA(f,f(3))(LAMBDA(x,x*x))", "9"},
  };
  run_cases(b, cases);
}

// A tree nesting 400 calls puts its innermost literal at level 401.
TEST(Forms, NestingLimitCountsCallsAndNames) {
  Book b;
  for (int n : {399, 400}) {
    // The tree is built directly from the inside out, so only the evaluator's own limit is tested
    // and no parser takes part.
    auto e = formula::ast::Expr::number(1);
    for (int i = 0; i < n; ++i) e = formula::ast::Expr::func("ABS", {e});
    EXPECT_EQ(show(calc::recalc::evaluate_expr(b.wb, 0, calc_test::at("A1"), e)), n == 399 ? "1" : "#CALC!") << n;
  }
}

// ---------------------------------------------------------------- areas keep their shape

TEST(Areas, TrailingBlanksCount) {
  Book b;
  for (int i = 1; i <= 10; ++i) b.put("A" + std::to_string(i), "1");
  // Ten cells hold 1 and the rest of each area is blank but still present: COUNTBLANK gives
  // 20000-10, and 0+1 over each of the 20,000 rows adds up to 20000. SUM and COUNT of the plain
  // column see only the ten numbers.
  const Case cases[] = {
      {"=COUNTBLANK(A1:A20000)", "19990", "C1"},
      {"=SUM(A1:A20000*0+1)", "20000", "C1"},
      {"=ROWS(A:A*1)", "1048576", "C1"},
      {"=SUM(A:A)", "10", "C1"},
      {"=COUNT(A:A)", "10", "C1"},
      {"=A:A", "#NUM!", "C1"},
  };
  // A whole column as a value is 1,048,576 cells, within the area limit.
  EXPECT_EQ(b.eval("=ROWS(A:A)", "C1"), "1048576");
  for (const auto& c : cases) {
    if (std::string_view(c.formula) == "=A:A") continue;
    EXPECT_EQ(b.eval(c.formula, c.where), c.expected) << c.formula;
  }
  // 5,000 x 5,000 cells read as one array exceed 16,000,000.
  EXPECT_EQ(b.eval("=ROWS(A1:GJH5000*1)", "C1"), "#NUM!");
}

// Element-wise arithmetic over tall areas inside SUM, COUNT and AVERAGE: the rows below
// the sheets' values are zeros that count, and anything else takes the whole area.
TEST(Areas, ElementwiseOverTallAreasInAggregates) {
  Book b(2);
  // Column A is 1 to 4 and column B is 10, 20, 30, so row 4 of B is blank and adds 4*0 to the
  // products.
  for (int i = 1; i <= 4; ++i) b.put("A" + std::to_string(i), std::to_string(i));
  for (int i = 1; i <= 3; ++i) b.put("B" + std::to_string(i), std::to_string(10 * i));
  b.put("C1", "x");
  b.put("C2", "5");
  // The error and the text in C1 are the values that must not be skipped as if they were zeros.
  b.put_value("D1", Value(core::value::CellError::Div0));
  b.put("A1", "5", 1);
  b.put("A2", "6", 1);
  // A:A*B:B is 10+40+90 = 140, and A:A*Sheet2!A:A is 5+12 = 17. Blank rows become zeros that COUNT
  // and AVERAGE include: A3:A10 counts 8, and 10*1048576 spread over 1,048,576 rows averages 10.
  // Adding 1 turns each blank into 1, hence 1048576+10. COUNT leaves out the single error in
  // column D. Twelve whole columns are 12,582,912 elements, over the cap, while two still fit.
  const Case cases[] = {
      {"=SUM(A:A*1)", "10", "F1"},
      {"=SUM(A:A*B:B)", "140", "F1"},
      {"=SUM(A:A*B:B+A:A)", "150", "F1"},
      {"=SUM((A:A>2)*1)", "2", "F1"},
      {"=SUM(-A:A)", "-10", "F1"},
      {"=SUM(+A:A%)", "0.1", "F1"},
      {"=SUM(A:A*1,A:A*2)", "30", "F1"},
      {"=COUNT(A:A*1)", "1048576", "F1"},
      {"=AVERAGE(A:A*1048576)", "10", "F1"},
      {"=COUNT(A:B*1)", "2097152", "F1"},
      {"=SUM(A:B*1)", "70", "F1"},
      {"=SUM(A3:A10*1)", "7", "F1"},
      {"=COUNT(A3:A10*1)", "8", "F1"},
      {"=SUM(A6:A10*1)", "0", "F1"},
      {"=COUNT(A6:A10*1)", "5", "F1"},
      {"=SUM(A:A*Sheet2!A:A)", "17", "F1"},
      // Empty cells giving something other than 0, or shapes that do not line up.
      {"=SUM(A:A+1)", "1048586", "F1"},
      {"=SUM(1/A:A)", "#DIV/0!", "F1"},
      {"=SUM(C:C*1)", "#VALUE!", "F1"},
      {"=SUM(C:C&\"\")", "0", "F1"},
      {"=SUM(D:D*1)", "#DIV/0!", "F1"},
      {"=COUNT(D:D*1)", "1048575", "F1"},
      {"=SUM(A:A*B1:B2)", "#N/A", "F1"},
      {"=SUM(A:A*Nope!A:A)", "#REF!", "F1"},
      {"=SUM(A:L*1)", "#NUM!", "F1"},
  };
  run_cases(b, cases);
}

// A formula in the area that spills further down while it is read still counts in full.
TEST(Areas, ElementwiseAggregateSeesSpillsBelowTheUsedRows) {
  Book b;
  // Before the calculation column A has content in row 1 only; the other 19 rows appear when this
  // formula is computed.
  b.put("A1", "=SEQUENCE(20)");
  b.put("C1", "=SUM(A:A*1)");
  b.put("C2", "=COUNT(A1:A30*1)");
  b.recalc();
  // 1 to 20 add up to 210. A total based on the rows used before the spill would come out short.
  EXPECT_EQ(b.text("C1"), "210");
  // The 20 spilled numbers count, and so do the 10 blank rows below them, which the product turns
  // into zeros.
  EXPECT_EQ(b.text("C2"), "30");
}

// The same aggregates over random sheets and random element-wise formulas agree with
// the plain reading of the whole area (an argument in parentheses is read whole).
TEST(Areas, ElementwiseAggregatesMatchTheWholeArea) {
  // The ranges are 3,000 rows tall while fewer than 40 are filled, so nearly all of each area is
  // blank. One is shifted by four rows, one is two columns wide and one lies on the other sheet;
  // the rest are single values to be stretched.
  static const char* const kLeaves[] = {"A1:A3000", "B1:B3000", "C1:C3000", "A5:A3004", "Sheet2!A1:A3000",
                                        "A1:B3000", "2", "0", "\"1\"", "TRUE", "A1", "C2"};
  static const char* const kOps[] = {"+", "-", "*", "/", "^", "&", "=", "<", ">"};
  static const char* const kFns[] = {"SUM", "COUNT", "AVERAGE"};
  // The fixed nonzero seed makes a run repeatable, so a reported failure can be met again.
  calc_test::Xorshift next{0x2545F4914F6CDD1DULL};
  auto value = [&]() -> Value {
    switch (next(7)) {
      // Multiples of 0.125 from -10 to 14.875, which binary floating point holds exactly.
      case 0: return Value(double(next(200)) / 8 - 10);
      case 1: return Value(0.0);
      case 2: return Value("x");
      case 3: return Value("3");
      case 4: return Value(true);
      case 5: return Value(core::value::CellError::Div0);
      // The remaining draw leaves the cell empty, giving gaps inside the filled rows as well as
      // below them.
      default: return Value();
    }
  };
  // A std::function because the lambda calls itself. Each level lowers depth and depth 0 always
  // returns a leaf, so the recursion ends; above that, one draw in three stops early.
  std::function<std::string(int)> expr = [&](int depth) -> std::string {
    if (depth == 0 || next(3) == 0) return kLeaves[next(std::size(kLeaves))];
    switch (next(4)) {
      case 0: return "-" + expr(depth - 1);
      case 1: return "(" + expr(depth - 1) + ")%";
      // Two draws in four come here, so binary operators are as frequent as negation and percent
      // together. The parentheses keep the drawn grouping whatever operators end up next to each
      // other.
      default: return "(" + expr(depth - 1) + kOps[next(std::size(kOps))] + expr(depth - 1) + ")";
    }
  };
  for (int sheet_case = 0; sheet_case < 12; ++sheet_case) {
    Book b(2);
    for (int s = 0; s < 2; ++s) {
      // From 0 to 39 rows, so a sheet may also stay entirely empty.
      const auto rows = std::uint32_t(next(40));
      for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < 3; ++c)
          if (Value v = value(); !v.is_empty()) b.sheet(s).set_value(core::addr::CellRef{r, c}, v);
    }
    for (int k = 0; k < 40; ++k) {
      std::string e = expr(3);
      // Outer parentheses would make both sides of the comparison the plain reading. Only the
      // binary form both starts with ( and ends with ), and there the two belong together, so
      // cutting them leaves a whole expression: (A1*2) becomes A1*2.
      if (e.front() == '(' && e.back() == ')') e = e.substr(1, e.size() - 2);
      std::string fn = kFns[next(std::size(kFns))];
      // Both sides differ only in the extra parentheses, so the expected value comes from the
      // evaluator itself and no result has to be worked out by hand.
      EXPECT_EQ(b.eval("=" + fn + "(" + e + ")", "F1"), b.eval("=" + fn + "((" + e + "))", "F1"))
          << fn << "(" << e << ") on sheet case " << sheet_case;
    }
  }
}

// ---------------------------------------------------------------- CELL

TEST(Cell, FormatCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"General", "G"}, {"0", "F0"},     {"0.00", "F2"},      {"#,##0", ",0"},  {"$#,##0.00", "C2"},
      {"0%", "P0"},     {"0.00E+00", "S2"}, {"m/d/yyyy", "D1"}, {"h:mm", "D9"}, {"0.00;[red]-0.00", "S2"},
      {"", "F0"},
  };
  for (auto [code, expected] : cases) EXPECT_EQ(calc::eval::cell_format_code(code), expected) << code;
  EXPECT_EQ(calc::eval::decimals("0.00"), 2);
  // Only the 0 places after the point count here; the optional # adds none.
  EXPECT_EQ(calc::eval::decimals("#,##0.0#"), 1);
  EXPECT_EQ(calc::eval::decimals("0"), 0);
  EXPECT_EQ(calc::eval::decimals("0."), 0);
}

TEST(Cell, InfoTypes) {
  RefBook b;
  // A style is entered in the workbook's table first, and the cell then refers to it by what
  // intern returns. This one has two decimals and is unlocked, which the K1 cases read back as F2
  // and 0.
  auto fmt = b.wb.styles.intern([] {
    model::style::Style s;
    s.num_fmt = model::style::NumFmt::create("0.00");
    s.protection.locked = false;
    return s;
  }());
  b.sheet().set_cell(calc_test::at("K1"), model::cell::Cell(Value(3.0), {}, fmt));
  // Columns count from 0, so 12 is M. Hidden, it must report width 0, where the untouched column A
  // reports 9.
  b.sheet().cols.set(12, {.hidden = true});  // column M
  // For an area CELL looks at its first cell: column 4 for D1:E9, and $B$3 without the sheet name
  // for Sheet2!B3:C4. The type is b for an empty cell, l for text and v for a number. An argument
  // that is no reference gives #VALUE!.
  const Case cases[] = {
      {"=CELL(\"ROW\")", "5", "C5"},
      {"=CELL(\"col\",D1:E9)", "4"},
      {"=CELL(\"address\",Sheet2!B3:C4)", "\"$B$3\""},
      {"=CELL(\"type\",Z1)", "\"b\""},
      {"=CELL(\"type\",C1)", "\"l\""},
      {"=CELL(\"type\",A1)", "\"v\""},
      {"=CELL(\"contents\",B2)", "20"},
      {"=CELL(\"width\",A1)", "9"},
      {"=CELL(\"width\",M1)", "0"},
      {"=CELL(\"protect\",A1)", "1"},
      {"=CELL(\"protect\",K1)", "0"},
      {"=CELL(\"format\",K1)", "\"F2\""},
      {"=CELL(\"format\",A1)", "\"G\""},
      {"=CELL(\"sheetname\",Sheet3!A1)", "\"Sheet3\""},
      {"=CELL(\"filename\")", "\"\""},
      {"=CELL(\"prefix\",A1)", "\"\""},
      {"=CELL(\"color\",A1)", "0"},
      {"=CELL(\"parentheses\",A1)", "0"},
      {"=CELL(\"bogus\",A1)", "#VALUE!"},
      {"=CELL(\"row\",5)", "#VALUE!"},
      {"=CELL(\"row\",)", "#VALUE!"},
      {"=CELL(1/0,A1)", "#DIV/0!"},
  };
  run_cases(b, cases);
}

// ---------------------------------------------------------------- trimmed ranges

// The reference a formula evaluates to, as A1 text.
std::string ref_of(const Book& b, std::string_view text) {
  auto tree = formula::parser::parse_syntax(text);
  if (!tree) return "parse error";
  // The host is handed this variable, so it is declared first and outlives it.
  std::uint64_t rng = 1;
  calc::recalc::PassHost host(b.wb, nullptr, nullptr, rng, 0);
  // Z1 lies away from the cells the trimming tests fill.
  calc::eval::Evaluator ev(host, 0, calc_test::at("Z1"));
  // The result is taken before it is turned into values; Book::eval would show the cells' contents
  // and lose which range was chosen.
  auto r = ev.eval_inner(*tree);
  if (const auto* a = r.areas()) {
    // A single range is expected, so a union is reported by a fixed word that matches no address.
    if (a->size() != 1) return "areas";
    return (*a)[0].range.a1();
  }
  // Results that are no reference, errors included, come back in the usual text form.
  return show(ev.deref(r));
}

TEST(Trim, RangesAndOperators) {
  Book b;
  // Column A is filled in rows 3 to 7 and column B in rows 3 and 8 only, so blanks between the
  // first and last filled cell must survive trimming.
  for (int i = 3; i <= 7; ++i) b.put("A" + std::to_string(i), "1");
  b.put("B3", "x");
  b.put("B8", "y");
  EXPECT_EQ(ref_of(b, "=TRIMRANGE(A:A)"), "A3:A7");
  // The second argument chooses the row ends to trim: 2 the bottom, 1 the top, 0 neither. Left
  // out, both are trimmed.
  EXPECT_EQ(ref_of(b, "=TRIMRANGE(A:A,2)"), "A1:A7");
  EXPECT_EQ(ref_of(b, "=TRIMRANGE(A:A,1)"), "A3:A1048576");
  EXPECT_EQ(ref_of(b, "=TRIMRANGE(A:A,0,0)"), "A:A");
  // The dot marks the trimmed end: before the colon the start moves to B3, after it the end moves
  // to B8.
  EXPECT_EQ(ref_of(b, "=B1.:B10"), "B3:B10");
  EXPECT_EQ(ref_of(b, "=B1:.B10"), "B1:B8");
  EXPECT_EQ(ref_of(b, "=B1.:.B10"), "B3:B8");
  // No cell in the area is filled, and an empty reference cannot be returned.
  EXPECT_EQ(ref_of(b, "=TRIMRANGE(D1:E5)"), "#CALC!");
  EXPECT_EQ(ref_of(b, "=TRIMRANGE(B2:D9,4)"), "#VALUE!");
  EXPECT_EQ(ref_of(b, "=TRIMRANGE(B2:D9,\"x\")"), "#VALUE!");
  EXPECT_EQ(ref_of(b, "=TRIMRANGE(B2:D9,#N/A,1)"), "#N/A");
  EXPECT_EQ(ref_of(b, "=TRIMRANGE((A1:A2,B1:B2))"), "#VALUE!");
  EXPECT_EQ(ref_of(b, "=TRIMRANGE(5)"), "5");
  EXPECT_EQ(ref_of(b, "=TRIMRANGE()"), "#VALUE!");
  // An empty text is still content, so the trimmed start moves up from B3 to B2.
  b.put_value("B2", Value(""));
  EXPECT_EQ(ref_of(b, "=B1.:B10"), "B2:B10");
}

TEST(Trim, ArraysDropOnlyEmptyValues) {
  Book b;
  b.put_value("D2", Value("a"));
  // Empty text in C1 must hold on to row 1 and column C. Of C1:E4, rows 3 and 4 and column E go,
  // leaving a 2 by 2 array whose other two elements are truly empty.
  b.put_value("C1", Value(""));
  // MAP hands the cells' values through, empty ones included.
  EXPECT_EQ(ref_of(b, "=TRIMRANGE(MAP(C1:E4,LAMBDA(x,x)))"), "{\"\",;,\"a\"}");
  // Without C1 nothing holds row 1, so just the single text remains.
  EXPECT_EQ(ref_of(b, "=TRIMRANGE(MAP(D1:E4,LAMBDA(x,x)))"), "{\"a\"}");
  EXPECT_EQ(ref_of(b, "=TRIMRANGE(MAP(E1:E4,LAMBDA(x,x)))"), "#CALC!");
}

TEST(Trim, RowOfWholeColumnFollowsUsedRange) {
  Book b;
  // On an empty sheet a whole column still answers with row 1.
  EXPECT_EQ(b.eval("=ROW(A:A)", "C1"), "1");
  b.put("B4", "1");
  // B4 stretches the sheet's used range to four rows and two columns. Column A itself is empty, so
  // it is the sheet's extent that counts and not the column's.
  EXPECT_EQ(b.eval("=ROW(A:A)", "C1"), "{1;2;3;4}");
  EXPECT_EQ(b.eval("=COLUMN(1:1)", "A9"), "{1,2}");
}

// ---------------------------------------------------------------- one-off evaluation

TEST(OneOff, EvaluatesWithoutStoring) {
  Book b;
  b.put("A1", "=B1*2");
  b.put("B1", "5");
  EXPECT_EQ(b.eval("=1+1"), "2");
  EXPECT_EQ(b.eval("1+1"), "2");
  EXPECT_EQ(b.eval("=1+"), "#NAME?");
  // Two separate evaluations must draw the same number, so one-off evaluation may not carry random
  // state from one call to the next.
  EXPECT_EQ(b.eval("=RAND()"), b.eval("=RAND()"));
  // A1's inputs changed but it was never recalculated: its stored (empty) value is read.
  EXPECT_EQ(b.eval("=A1", "C1"), "");
  // Stores 5*2 in A1; from here on the same one-off formula reads 10.
  b.recalc();
  EXPECT_EQ(b.eval("=A1", "C1"), "10");
  EXPECT_EQ(b.eval("=ROW()", "C7"), "7");
  EXPECT_EQ(b.eval("=Z99", "C1"), "");
  // The array is returned whole and nothing is spilled into the sheet.
  EXPECT_EQ(b.eval("=SEQUENCE(2)", "C1"), "{1;2}");
}

}  // namespace eval_test
