// XLOOKUP and INDEX as reference forms, SUBTOTAL and AGGREGATE, and lookups and
// criteria over references read through the pass cache. Expected values of the forms
// are worked out by hand; the cached roads are compared with the table functions
// called on the full arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "calc_test_support.h"
#include "functions/lift.h"
#include "functions/registry.h"

namespace lookup_forms_test {

using calc_test::Book;
using calc_test::show;
using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Array;
using core::value::CellError;
using core::value::Value;

struct Case {
  const char* formula;
  const char* expected;
};

void run_cases(const Book& b, std::span<const Case> cases, const char* where = "H1") {
  for (const auto& c : cases) EXPECT_EQ(b.eval(c.formula, where), c.expected) << c.formula;
}

// ---------------------------------------------------------------- XLOOKUP

TEST(XLookupForm, ReferencesAndFallbacks) {
  Book b;
  b.put("A1", "a");
  b.put("A2", "b");
  b.put("A3", "c");
  b.put("C1", "1");
  b.put("D1", "2");
  b.put("C2", "10");
  b.put("D2", "20");
  b.put("C3", "100");
  b.put("D3", "200");
  b.put("E5", "42");
  b.put("A5", "1");
  b.put("B5", "2");
  b.put("C5", "3");
  b.put("A6", "11");
  b.put("B6", "12");
  b.put("C6", "13");
  b.put("A7", "21");
  b.put("B7", "22");
  b.put("C7", "23");
  const Case cases[] = {
      // The matching row of the return area, as a reference.
      {"=SUM(XLOOKUP(\"b\",A1:A3,C1:D3))", "30"},
      {"=CELL(\"address\",XLOOKUP(\"b\",A1:A3,C1:D3))", "\"$C$2\""},
      {"=COLUMNS(XLOOKUP(\"b\",A1:A3,C1:D3))", "2"},
      {"=XLOOKUP(\"b\",A1:A3,C1:D3)", "{10,20}"},
      {"=SUM(A1:XLOOKUP(\"b\",A1:A3,C1:C3))", "11"},
      // A horizontal lookup row gives the matching column.
      {"=SUM(XLOOKUP(2,A5:C5,A6:C7))", "34"},
      {"=ROWS(XLOOKUP(2,A5:C5,A6:C7))", "2"},
      // Not found: the fourth argument, itself a reference when it is one.
      {"=XLOOKUP(\"x\",A1:A3,C1:C3,\"none\")", "\"none\""},
      {"=ISREF(XLOOKUP(\"x\",A1:A3,C1:C3,E5))", "TRUE"},
      {"=XLOOKUP(\"x\",A1:A3,C1:C3,E5)", "42"},
      {"=XLOOKUP(\"x\",A1:A3,C1:C3)", "#N/A"},
      {"=XLOOKUP(\"x\",A1:A3,C1:C3,)", "#N/A"},
      // Modes are XMATCH's.
      {"=XLOOKUP(\"B\",A1:A3,C1:C3,,0,-1)", "10"},
      {"=XLOOKUP(\"b*\",A1:A3,C1:C3,,2)", "10"},
      {"=XLOOKUP(\"b*\",A1:A3,C1:C3,,0)", "#N/A"},
      {"=XLOOKUP(\"b\",A1:A3,C1:C3,,5)", "#VALUE!"},
      {"=XLOOKUP(#DIV/0!,A1:A3,C1:C3)", "#DIV/0!"},
      // Other shapes go to the table function, which gives values.
      {"=XLOOKUP(\"b\",A1:A3,C1:C4)", "#VALUE!"},
      {"=ISREF(XLOOKUP(\"b\",{\"a\";\"b\";\"c\"},C1:C3))", "FALSE"},
      {"=XLOOKUP(\"b\",{\"a\";\"b\";\"c\"},C1:C3)", "10"},
      {"=XLOOKUP({\"a\",\"c\"},A1:A3,C1:C3)", "{1,100}"},
      {"=ISREF(XLOOKUP(\"a\",A1,C1))", "FALSE"},
      {"=XLOOKUP(\"a\",A1,C1)", "1"},
      {"=XLOOKUP(\"a\",A1:A3)", "#VALUE!"},
      // Whole columns: the reference form never reads the return column.
      {"=CELL(\"address\",XLOOKUP(\"c\",A:A,C:C))", "\"$C$3\""},
      {"=XLOOKUP(\"zz\",A:A,C:C,\"-\")", "\"-\""},
  };
  run_cases(b, cases);
}

// ---------------------------------------------------------------- INDEX

TEST(IndexForm, ReferencesArraysAndErrors) {
  Book b;
  const char* cells[] = {"A1", "B1", "C1", "A2", "B2", "C2", "A3", "B3", "C3"};
  for (int i = 0; i < 9; ++i) b.put(cells[i], std::to_string(i + 1));
  b.put("D1", "10");
  b.put("E1", "20");
  b.put("D2", "30");
  b.put("E2", "40");
  const Case cases[] = {
      {"=CELL(\"address\",INDEX(A1:C3,2,3))", "\"$C$2\""},
      {"=INDEX(A1:C3,2,3)", "6"},
      {"=SUM(INDEX(A1:C3,0,2))", "15"},
      {"=ROWS(INDEX(A1:C3,0,2))", "3"},
      {"=SUM(INDEX(A1:C3,2))", "15"},
      {"=COLUMNS(INDEX(A1:C3,2))", "3"},
      {"=CELL(\"address\",INDEX(A1:C1,2))", "\"$B$1\""},
      {"=INDEX(A1:A3,2)", "4"},
      {"=INDEX(A1:C3)", "{1,2,3;4,5,6;7,8,9}"},
      {"=INDEX(A1:C3,0,0)", "{1,2,3;4,5,6;7,8,9}"},
      {"=SUM(A1:INDEX(A1:C3,2,2))", "12"},
      {"=INDEX(A:A,3)", "7"},
      {"=INDEX(A1:C3,\"2\",1)", "4"},
      {"=INDEX(A1:C3,TRUE,2)", "2"},
      {"=INDEX(A1:C3,2.9,1.2)", "4"},
      // Positions outside, negative, or unreadable.
      {"=INDEX(A1:C3,4,1)", "#REF!"},
      {"=INDEX(A1:C3,1,4)", "#REF!"},
      {"=INDEX(A1:C3,-1,1)", "#VALUE!"},
      {"=INDEX(A1:C3,\"2\",\"x\")", "#VALUE!"},
      {"=INDEX(A1:C3,#N/A,\"x\")", "#N/A"},
      {"=INDEX(A1:C3,1,1,\"x\")", "#VALUE!"},
      {"=INDEX(A1:C3,1,1,1,1)", "#VALUE!"},
      // Areas of a union.
      {"=INDEX((A1:B2,D1:E2),1,1,2)", "10"},
      {"=INDEX((A1:B2,D1:E2),1,1,3)", "#REF!"},
      {"=INDEX((A1:B2,D1:E2),1,1,0)", "1"},
      // Arrays and plain values.
      {"=INDEX({1,2,3},2)", "2"},
      {"=INDEX({1;2;3},2)", "{2}"},
      {"=INDEX({1,2;3,4},0,2)", "{2;4}"},
      {"=INDEX({1,2;3,4},2,0)", "{3,4}"},
      {"=INDEX({1,2;3,4},3,1)", "#REF!"},
      {"=INDEX({1,2,3},4)", "#REF!"},
      {"=INDEX(5,1,1)", "5"},
      {"=INDEX(5,2)", "#REF!"},
      {"=INDEX(#DIV/0!,1)", "#DIV/0!"},
      {"=INDEX(LAMBDA(x,x),1)", "#VALUE!"},
      // Array positions give one element each.
      {"=INDEX(A1:C3,{1,2},1)", "{1,4}"},
      {"=INDEX(A1:C3,{1;2},{2,3})", "{2,3;5,6}"},
      {"=INDEX(A1:C3,{1;2},0)", "{#CALC!;#CALC!}"},
      {"=INDEX(A1:C3,{1,\"x\",9},1)", "{1,#VALUE!,#REF!}"},
      {"=INDEX({1,2;3,4},{1,2},{2;1})", "{2,4;1,3}"},
  };
  run_cases(b, cases);
}

// ---------------------------------------------------------------- SUBTOTAL / AGGREGATE

struct AggregateBook {
  Book b;
  AggregateBook() {
    for (int i = 1; i <= 10; ++i) b.put("A" + std::to_string(i), std::to_string(i));
    b.put("A5", "=SUBTOTAL(9,A1:A4)");
    b.put("B1", "1");
    b.put_value("B2", Value(CellError::Div0));
    b.put("B3", "3");
    const char* c[] = {"5", "1", "9", "3", "7"};
    for (int i = 0; i < 5; ++i) b.put("C" + std::to_string(i + 1), c[i]);
    b.put("D1", "=SUM(C1)+subtotal(9,C1:C2)");
    b.put("D2", "=1+1");
  }
  void hide(std::uint32_t row1) { b.sheet().rows.update(row1 - 1, row1 - 1, [](auto& i) { i.hidden = true; }); }
};

TEST(SubtotalForm, NestedSubtotalsAndOptions) {
  AggregateBook ab;
  ab.b.recalc();
  const Case cases[] = {
      {"=SUBTOTAL(9,A1:A10)", "50"},
      {"=SUBTOTAL(109,A1:A10)", "60"},
      {"=AGGREGATE(9,0,A1:A10)", "50"},
      {"=AGGREGATE(9,4,A1:A10)", "60"},
      {"=AGGREGATE(9,,A1:A10)", "50"},
      // The nested test ignores case and position in the formula text.
      {"=SUBTOTAL(9,D1:D2)", "2"},
      {"=SUBTOTAL(109,D1:D2)", "13"},
      // Errors passed over in cells and arrays, not in plain values.
      {"=AGGREGATE(9,6,B1:B3)", "4"},
      {"=AGGREGATE(9,4,B1:B3)", "#DIV/0!"},
      {"=AGGREGATE(9,8,B1:B3)", "#DIV/0!"},
      {"=AGGREGATE(9,6,1/0)", "#DIV/0!"},
      {"=AGGREGATE(9,6,{1,#N/A,2})", "3"},
      {"=SUBTOTAL(9,B1:B3)", "#DIV/0!"},
      // k for 14 to 19; only the third argument is data.
      {"=AGGREGATE(14,6,C1:C5,2)", "7"},
      {"=AGGREGATE(15,0,C1:C5,2)", "3"},
      {"=AGGREGATE(14,6,C1:C5)", "#VALUE!"},
      {"=AGGREGATE(14,6,C1:C5,2,#N/A)", "7"},
      {"=AGGREGATE(16,0,C1:C5,0.5)", "5"},
      // Statistics, plain values and whole columns.
      {"=SUBTOTAL(1,C1:C5)", "5"},
      {"=SUBTOTAL(9,C:C)", "25"},
      {"=SUBTOTAL(9,C1:C5,10)", "35"},
      {"=SUBTOTAL(3,{1,\"a\",TRUE})", "3"},
      {"=SUBTOTAL(2,C1:C5,\"x\")", "5"},
      {"=SUBTOTAL(9.7,C1:C5)", "25"},
      {"=AGGREGATE(9,8,C1:C5)", "25"},
      {"=SUBTOTAL(9,(C1:C2,C4))", "9"},
      // Function numbers, counts and errors of the leading arguments.
      {"=SUBTOTAL(12,C1:C3)", "#VALUE!"},
      {"=SUBTOTAL(0,C1:C3)", "#VALUE!"},
      {"=SUBTOTAL(-1,C1:C3)", "#VALUE!"},
      {"=SUBTOTAL(100,C1:C3)", "#VALUE!"},
      {"=SUBTOTAL(112,C1:C3)", "#VALUE!"},
      {"=AGGREGATE(20,0,C1)", "#VALUE!"},
      {"=AGGREGATE(0,0,C1)", "#VALUE!"},
      {"=SUBTOTAL(9)", "#VALUE!"},
      {"=SUBTOTAL(#N/A,C1)", "#N/A"},
      {"=AGGREGATE(9,#NUM!,C1)", "#NUM!"},
      {"=AGGREGATE(#N/A,#NUM!,C1)", "#N/A"},
      {"=SUBTOTAL(9,LAMBDA(x,x))", "#VALUE!"},
  };
  run_cases(ab.b, cases, "H1");
}

TEST(SubtotalForm, HiddenRowsByHand) {
  AggregateBook ab;
  ab.hide(3);
  ab.hide(4);
  ab.b.recalc();
  const Case cases[] = {
      {"=SUBTOTAL(9,A1:A10)", "50"},    // rows hidden by hand still count
      {"=SUBTOTAL(109,A1:A10)", "53"},  // hidden rows out, the nested subtotal in
      {"=AGGREGATE(9,5,A1:A10)", "53"},
      {"=AGGREGATE(9,1,A1:A10)", "43"},
      {"=AGGREGATE(9,6,A1:A10)", "60"},
  };
  run_cases(ab.b, cases, "H1");
}

TEST(SubtotalForm, RowsHiddenByAFilter) {
  AggregateBook ab;
  model::features::AutoFilter af;
  af.range = RangeRef{calc_test::at("A1"), calc_test::at("A10")};
  af.criteria.push_back({0, model::features::FilterCriterion{}});
  ab.b.sheet().autofilter = af;
  ab.hide(7);
  ab.hide(8);
  ab.b.recalc();
  const Case cases[] = {
      {"=SUBTOTAL(9,A1:A10)", "35"},
      {"=SUBTOTAL(109,A1:A10)", "45"},
      {"=AGGREGATE(9,4,A1:A10)", "60"},
      {"=AGGREGATE(9,5,A1:A10)", "45"},
  };
  run_cases(ab.b, cases, "H1");
}

// ---------------------------------------------------------------- whole columns

TEST(RangeRoad, WholeColumnsKeepTheirShape) {
  Book b(2);
  b.put("A1", "k1", 1);
  b.put("B1", "x", 1);
  b.put("D1", "5", 1);
  b.put("A2", "k2", 1);
  b.put("B2", "y", 1);
  b.put("D2", "7", 1);
  const Case cases[] = {
      // The column past the used part is empty, and counts.
      {"=COUNTIFS(Sheet2!B:B,\"\")", "1048574"},
      {"=COUNTIF(Sheet2!C:C,\"<>x\")", "1048576"},
      {"=COUNTIFS(Sheet2!B:B,\"<>x\",Sheet2!D:D,\"<>7\")", "1048574"},
      {"=SUMIFS(Sheet2!D:D,Sheet2!B:B,\"y\")", "7"},
      {"=SUMIFS(Sheet2!D:D,Sheet2!B:B,\"<>y\")", "5"},
      {"=AVERAGEIFS(Sheet2!D:D,Sheet2!B:B,\"z\")", "#DIV/0!"},
      {"=SUMIFS(Sheet2!D:D,Sheet2!B:B,\"y\",Sheet2!C1:C9,\"\")", "#VALUE!"},
      // A table as wide as written: its fourth column is past the used part.
      {"=VLOOKUP(\"k2\",Sheet2!A:E,4,FALSE)", "7"},
      {"=VLOOKUP(\"k2\",Sheet2!A:E,5,FALSE)", "0"},
      {"=VLOOKUP(\"k2\",Sheet2!A:E,6,FALSE)", "#REF!"},
      {"=MATCH(\"k2\",Sheet2!A:A,0)", "2"},
      {"=XMATCH(\"k9\",Sheet2!A:A)", "#N/A"},
      // An empty needle is looked up as 0; the blank tail equals only an empty value.
      {"=XMATCH(\"zz\",Sheet2!A:A,1)", "#N/A"},
      {"=ROWS(XLOOKUP(\"k1\",Sheet2!A:A,Sheet2!B:C))", "1"},
      {"=XLOOKUP(\"k2\",Sheet2!A:A,Sheet2!D:D)", "7"},
      {"=HLOOKUP(\"x\",Sheet2!B1:Z9,2,FALSE)", "\"y\""},
      {"=HLOOKUP(5,Sheet2!1:2,2,FALSE)", "7"},
      {"=HLOOKUP(5,Sheet2!1:2,3,FALSE)", "#REF!"},
      {"=SUMIF(Sheet2!B:B,\"x\",Sheet2!D1)", "5"},
      // Eight criteria pairs, and nine: the last one decides.
      {"=SUMIFS(Sheet2!D:D,Sheet2!B:B,\"<>q\",Sheet2!B:B,\"<>q\",Sheet2!B:B,\"<>q\",Sheet2!B:B,\"<>q\""
           ",Sheet2!B:B,\"<>q\",Sheet2!B:B,\"<>q\",Sheet2!B:B,\"<>q\",Sheet2!D:D,\">6\")",
       "7"},
      {"=COUNTIFS(Sheet2!B:B,\"?\",Sheet2!B:B,\"?\",Sheet2!B:B,\"?\",Sheet2!B:B,\"?\",Sheet2!B:B,\"?\""
       ",Sheet2!B:B,\"?\",Sheet2!B:B,\"?\",Sheet2!B:B,\"?\",Sheet2!A:A,\"k1\")",
       "1"},
  };
  run_cases(b, cases, "H1");
}

// A lookup over an area that a dynamic array spills into during the same pass sees the
// spilled values, also after the area was read once.
TEST(RangeRoad, SpillsIntoALookedUpArea) {
  Book b;
  b.put("A1", "1");
  b.put("C1", "=MATCH(3,A:A,0)");
  b.put("C2", "=SEQUENCE(3)");
  b.put("D1", "=MATCH(3,C:C,0)");
  b.put("D2", "=COUNTIF(C:C,\">=1\")");
  b.recalc();
  EXPECT_EQ(b.text("C1"), "#N/A");
  EXPECT_EQ(b.text("D1"), "4");
  EXPECT_EQ(b.text("D2"), "3");
}

// Edits start a new pass and so a new cache: results follow the changed table.
TEST(RangeRoad, EditsAreSeen) {
  Book b;
  for (int i = 1; i <= 50; ++i) {
    b.put("A" + std::to_string(i), "k" + std::to_string(i));
    b.put("B" + std::to_string(i), std::to_string(i * 10));
  }
  for (int i = 1; i <= 20; ++i) b.put("D" + std::to_string(i), "=VLOOKUP(\"k7\",A:B,2,FALSE)+SUMIFS(B:B,A:A,\"k8\")");
  b.recalc();
  EXPECT_EQ(b.text("D20"), "150");
  b.edit("B7", "1000");
  EXPECT_EQ(b.text("D20"), "1080");
  b.edit("A8", "zz");
  EXPECT_EQ(b.text("D3"), "1000");
  b.edit("A60", "k8");
  b.edit("B60", "5");
  EXPECT_EQ(b.text("D1"), "1005");
}

// Criteria calls asked again in one pass take the result kept for the same reads and
// criteria: each formula stands in five rows, so that later rows are answered from the
// kept results, which must tell targets, statistics and criteria apart.
TEST(RangeRoad, RepeatedCriteriaKeepTheirOwnResults) {
  Book b(2);
  const char* keys[] = {"a", "b", "a", "b", "a", "c", "d"};
  for (int i = 0; i < 7; ++i) {
    const std::string row = std::to_string(i + 1);
    b.put("A" + row, keys[i], 1);
    b.put("B" + row, std::to_string(i + 1), 1);
    b.put("C" + row, std::to_string((i + 1) * 10), 1);
  }
  b.put_value("C7", Value(CellError::NA), 1);
  const Case cases[] = {
      {"=SUMIFS(Sheet2!B:B,Sheet2!A:A,\"a\")", "9"},
      {"=SUMIFS(Sheet2!C:C,Sheet2!A:A,\"a\")", "90"},
      {"=AVERAGEIFS(Sheet2!C:C,Sheet2!A:A,\"a\")", "30"},
      {"=MAXIFS(Sheet2!C:C,Sheet2!A:A,\"b\")", "40"},
      {"=MINIFS(Sheet2!B:B,Sheet2!A:A,\"b\")", "2"},
      {"=COUNTIFS(Sheet2!A:A,\"a\")", "3"},
      {"=COUNTIFS(Sheet2!A:A,\"A\",Sheet2!B:B,5)", "1"},
      {"=SUMIFS(Sheet2!C:C,Sheet2!A:A,\"a\",Sheet2!B:B,3)", "30"},
      {"=SUMIFS(Sheet2!C:C,Sheet2!B:B,3,Sheet2!A:A,\"a\")", "30"},
      {"=SUMIFS(Sheet2!C:C,Sheet2!A:A,\"zz\")", "0"},
      {"=COUNTIFS(Sheet2!A:A,\"yy\",Sheet2!B:B,1)", "0"},
      {"=AVERAGEIFS(Sheet2!C:C,Sheet2!A:A,\"zz\")", "#DIV/0!"},
      {"=SUMIF(Sheet2!A:A,\"c\",Sheet2!C:C)", "60"},
      {"=SUMIFS(Sheet2!C:C,Sheet2!A:A,\"d\")", "#N/A"},
      {"=SUMIFS(Sheet2!C:C,Sheet2!A:A,\"a\",Sheet2!A:A,\"a\",Sheet2!A:A,\"a\",Sheet2!A:A,\"a\",Sheet2!A:A,\"a\")",
       "90"},
  };
  const int kCopies = 5;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    for (int k = 0; k < kCopies; ++k) b.put(CellRef{std::uint32_t(i), std::uint32_t(k)}.a1(), cases[i].formula);
  b.recalc();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    for (int k = 0; k < kCopies; ++k)
      EXPECT_EQ(b.text(CellRef{std::uint32_t(i), std::uint32_t(k)}.a1()), cases[i].expected) << cases[i].formula << " " << k;
  // A new pass keeps nothing of the last one.
  b.edit("C1", "1000", 1);
  EXPECT_EQ(b.text("A2"), "1080");
  EXPECT_EQ(b.text("E8"), "30");
  EXPECT_EQ(b.text("E3"), "360");
}

// Exact lookups of numbers answered by the index agree with a scan on the 15 digits
// under which numbers compare equal, whole numbers of 15 digits and more included.
TEST(RangeRoad, IndexedNumbersCompareOnFifteenDigits) {
  Book b(2);
  const char* rows[][2] = {{"1234567890123457", "big"}, {"999999999999998", "fifteen"}, {"=0.1+0.2", "sum"},
                           {"1E+15", "e15"},            {"-7", "neg"},                 {"0", "zero"}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    b.put("A" + std::to_string(i + 1), rows[i][0], 1);
    b.put("B" + std::to_string(i + 1), rows[i][1], 1);
  }
  const Case cases[] = {
      {"=VLOOKUP(1234567890123456,Sheet2!A:B,2,FALSE)", "\"big\""},
      {"=VLOOKUP(999999999999999,Sheet2!A:B,2,FALSE)", "#N/A"},
      {"=VLOOKUP(999999999999998,Sheet2!A:B,2,FALSE)", "\"fifteen\""},
      {"=VLOOKUP(0.3,Sheet2!A:B,2,FALSE)", "\"sum\""},
      {"=VLOOKUP(1000000000000000.4,Sheet2!A:B,2,FALSE)", "\"e15\""},
      {"=VLOOKUP(-7.000000000000001,Sheet2!A:B,2,FALSE)", "\"neg\""},
      {"=VLOOKUP(-7.00000000000001,Sheet2!A:B,2,FALSE)", "#N/A"},
      {"=VLOOKUP(-0,Sheet2!A:B,2,FALSE)", "\"zero\""},
      {"=MATCH(999999999999998,Sheet2!A:A,0)", "2"},
      {"=XMATCH(7,Sheet2!A:A)", "#N/A"},
  };
  const int kCopies = 3;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    for (int k = 0; k < kCopies; ++k) b.put(CellRef{std::uint32_t(i), std::uint32_t(k)}.a1(), cases[i].formula);
  b.recalc();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(b.eval(cases[i].formula, "H1"), cases[i].expected) << cases[i].formula;
    for (int k = 0; k < kCopies; ++k)
      EXPECT_EQ(b.text(CellRef{std::uint32_t(i), std::uint32_t(k)}.a1()), cases[i].expected) << cases[i].formula << " " << k;
  }
}

// ---------------------------------------------------------------- cells a lookup does not use

// A two-row table whose second row holds a cell reading the lookup's own cell (C2 reads
// A1): a lookup or conditional aggregate that finds its answer in row 1 never reads row 2,
// so there is no cycle. The same call stands in D1 and E1 too (C2 reads all three), so
// that the later ones search through the index their range gets on its second use.
// Each case sits on Sheet2; the variants add a real loop on Sheet1, computed first (the
// pass then looks for its cycles in the dependency graph), or run with iterative
// calculation on, or on several threads.
struct Recipe {
  const char* formula;  // in A1
  std::vector<std::pair<const char*, const char*>> cells;
  // Edits: `ret` (the cell returned, none when the result is a position) to 20; `key`
  // (the row 1 key, `key_value` as given) to 3, which gives `missing`; `key2` (the row 2
  // key, none when the searched line is the one holding C2) to the key: a real cycle.
  // An approximate search finds row 2 only while row 1 holds the key too (the last of
  // equal keys), an exact one only once row 1 holds another.
  const char* ret;
  const char* key;
  const char* key_value;
  const char* key2;
  const char* missing;
  bool approx = false;
};

const Recipe kRecipes[] = {
    {"=VLOOKUP(1,B1:C2,2,FALSE)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "#N/A"},
    {"=VLOOKUP(1,B1:C2,2)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "#N/A", true},
    {"=HLOOKUP(1,B1:C2,2,FALSE)", {{"B1", "1"}, {"B2", "10"}}, "B2", "B1", "1", "C1", "#N/A"},
    {"=LOOKUP(1,B1:B2,C1:C2)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "#N/A", true},
    {"=LOOKUP(1,B1:C2)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "#N/A", true},
    {"=MATCH(10,C1:C2,0)*10", {{"C1", "10"}}, nullptr, "C1", "10", nullptr, "#CIRC!"},
    {"=XMATCH(10,C1:C2)*10", {{"C1", "10"}}, nullptr, "C1", "10", nullptr, "#CIRC!"},
    // Searching from the last: the match in C3 is met before C2.
    {"=XMATCH(10,C2:C3,0,-1)*5", {{"C3", "10"}}, nullptr, "C3", "10", nullptr, "#CIRC!"},
    {"=XLOOKUP(1,B1:B2,C1:C2)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "#N/A"},
    {"=XLOOKUP({1},B1:B2,C1:C2)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "#N/A"},
    {"=INDEX(C1:C2,MATCH(1,B1:B2,0))", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "#N/A"},
    {"=SUMIF(B1:B2,1,C1:C2)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "0"},
    {"=SUMIF(B1:B2,1,C1)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "0"},
    {"=SUMIFS(C1:C2,B1:B2,1)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "0"},
    {"=AVERAGEIF(B1:B2,1,C1:C2)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "#DIV/0!"},
    {"=AVERAGEIFS(C1:C2,B1:B2,1)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "#DIV/0!"},
    {"=MAXIFS(C1:C2,B1:B2,1)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "0"},
    {"=MINIFS(C1:C2,B1:B2,1)", {{"B1", "1"}, {"C1", "10"}}, "C1", "B1", "1", "B2", "0"},
};

enum class Variant { Plain, LoopFirst, Iterative, Threads };

Book recipe_book(const Recipe& r, Variant v) {
  Book b(2);
  if (v == Variant::LoopFirst) {
    b.put("E1", "=F1+1");
    b.put("F1", "=E1+1");
  }
  b.wb.calc.iterative = v == Variant::Iterative;
  if (v == Variant::Threads) {
    b.calc.threads = 4;
    b.calc.parallel_min = 1;
  }
  for (const auto& [cell, input] : r.cells) b.put(cell, input, 1);
  for (const char* copy : {"A1", "D1", "E1"}) b.put(copy, r.formula, 1);
  b.put("C2", "=(A1+D1+E1)/3", 1);
  b.recalc();
  return b;
}

// A1, its copies and C2 all show `want`.
void expect_recipe(const Book& b, const std::string& want) {
  for (const char* cell : {"A1", "D1", "E1", "C2"}) EXPECT_EQ(b.text(cell, 1), want) << cell;
}

std::size_t circular_on_sheet2(const Book& b) {
  return std::size_t(std::count_if(b.calc.circular.begin(), b.calc.circular.end(), [](const auto& k) { return k.sheet == 1; }));
}

TEST(UnusedCells, LookupsReadOnlyWhatTheyUse) {
  for (const Recipe& r : kRecipes)
    for (Variant v : {Variant::Plain, Variant::LoopFirst, Variant::Iterative, Variant::Threads}) {
      SCOPED_TRACE(std::string(r.formula) + " variant " + std::to_string(int(v)));
      Book b = recipe_book(r, v);
      expect_recipe(b, "10");
      EXPECT_EQ(circular_on_sheet2(b), 0u);
      if (v == Variant::LoopFirst) {
        EXPECT_EQ(b.text("E1"), "#CIRC!");
      }
    }
}

// Edits of the cell returned and of the keys recalculate the lookup; a key that moves
// the answer to row 2 makes a real cycle, and moving it back ends it.
TEST(UnusedCells, EditsOfReturnedCellAndKeysRecalculate) {
  for (const Recipe& r : kRecipes)
    for (Variant v : {Variant::Plain, Variant::LoopFirst, Variant::Threads}) {
      SCOPED_TRACE(std::string(r.formula) + " variant " + std::to_string(int(v)));
      Book b = recipe_book(r, v);
      auto expect = [&](const char* step, const std::string& want) {
        SCOPED_TRACE(step);
        expect_recipe(b, want);
        EXPECT_EQ(circular_on_sheet2(b) > 0, want == "#CIRC!");
      };
      const std::string found = r.ret ? "20" : "10";
      if (r.ret) {
        b.edit(r.ret, "20", 1);
        expect("returned cell changed", "20");
      }
      auto row2 = [&](const std::string& after) {
        if (!r.key2) return;
        b.edit(r.key2, r.key_value, 1);
        expect("key in row 2", "#CIRC!");
        b.edit(r.key2, "", 1);
        expect("row 2 key cleared", after);
      };
      if (r.approx) row2(found);
      b.edit(r.key, "3", 1);
      expect("key changed", r.missing);
      if (!r.approx) row2(r.missing);
      b.edit(r.key, r.key_value, 1);
      expect("key back", found);
      if (r.ret) {
        b.edit(r.ret, "10", 1);
        expect("returned cell back", "10");
      }
      b.recalc();
      expect("full recalculation", "10");
    }
}

// What the function does read makes a cycle: the cell found in row 2, a scan that has
// to go past C2, and a criteria range, which is read whole.
TEST(UnusedCells, CellsReadMakeRealCycles) {
  const struct {
    const char* formula;
    std::vector<std::pair<const char*, const char*>> cells;
  } kCases[] = {
      {"=VLOOKUP(2,B1:C2,2,FALSE)", {{"B1", "1"}, {"C1", "10"}, {"B2", "2"}}},
      {"=VLOOKUP(2,B1:C2,2)", {{"B1", "1"}, {"C1", "10"}, {"B2", "2"}}},
      {"=HLOOKUP(2,B1:C2,2,FALSE)", {{"B1", "1"}, {"B2", "10"}, {"C1", "2"}}},
      {"=LOOKUP(2,B1:B2,C1:C2)", {{"B1", "1"}, {"C1", "10"}, {"B2", "2"}}},
      {"=MATCH(5,C1:C2,0)", {{"C1", "10"}}},
      {"=XMATCH(10,C1:C3,0,-1)", {{"C1", "10"}}},
      {"=XLOOKUP(2,B1:B2,C1:C2)", {{"B1", "1"}, {"C1", "10"}, {"B2", "2"}}},
      {"=SUMIF(B1:B2,2,C1:C2)", {{"B1", "1"}, {"C1", "10"}, {"B2", "2"}}},
      {"=SUMIFS(C1:C2,B1:B2,\">0\")", {{"B1", "1"}, {"C1", "10"}, {"B2", "2"}}},
      {"=COUNTIF(C1:C2,10)", {{"C1", "10"}}},
      {"=COUNTIFS(B1:B2,1,C1:C2,10)", {{"B1", "1"}, {"C1", "10"}}},
  };
  for (const auto& c : kCases)
    for (Variant v : {Variant::Plain, Variant::LoopFirst, Variant::Threads}) {
      SCOPED_TRACE(std::string(c.formula) + " variant " + std::to_string(int(v)));
      const Recipe r{c.formula, c.cells, nullptr, "B1", "1", nullptr, ""};
      Book b = recipe_book(r, v);
      expect_recipe(b, "#CIRC!");
      EXPECT_GT(circular_on_sheet2(b), 0u);
    }
}

// A lookup over a column of formulas still to compute reads them as its search comes
// to them: each key is computed once, the first lookup's scan stops at its match and
// later ones read on, and values, indexes and kept results agree with a plain read.
TEST(UnusedCells, FormulaKeysComputedAsTheSearchGoes) {
  Book b;
  constexpr int kRows = 300;
  for (int r = 1; r <= kRows; ++r) {
    const std::string n = std::to_string(r);
    b.put("D" + n, "=E" + n + "*2");  // keys 2, 4, 6, ...
    b.put("E" + n, n);
    b.put("F" + n, "=D" + n + "+0.5");
  }
  // The lookups come first in the pass, before any key is computed.
  const Case cases[] = {
      {"=MATCH(10,D:D,0)", "5"},
      {"=MATCH(600,D:D,0)", "300"},
      {"=XMATCH(8,D1:D300,0,-1)", "4"},
      {"=VLOOKUP(400,D:F,3,FALSE)", "400.5"},
      {"=VLOOKUP(401,D:F,3)", "400.5"},
      {"=SUMIFS(F:F,D:D,\">590\")", "2982.5"},
      {"=COUNTIF(F:F,\"<11\")", "5"},
      {"=MATCH(7,D:D,0)", "#N/A"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    for (int k = 0; k < 3; ++k) b.put(CellRef{std::uint32_t(i), std::uint32_t(k)}.a1(), cases[i].formula);
  b.recalc();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(b.text(CellRef{std::uint32_t(i), std::uint32_t(k)}.a1()), cases[i].expected) << cases[i].formula << " " << k;
    EXPECT_EQ(b.eval(cases[i].formula, "H1"), cases[i].expected) << cases[i].formula;
  }
  EXPECT_TRUE(b.calc.circular.empty());
  b.edit("E5", "100");
  EXPECT_EQ(b.text("A1"), "#N/A");
  EXPECT_EQ(b.text("A7"), "4");
}

// ---------------------------------------------------------------- cached against plain

// The same calls through recalculation (ranges read through the pass cache, indexed
// after their first use) and through the table functions given full arrays.
namespace property {

struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::size_t below(std::size_t n) { return std::size_t(next() % n); }
};

// Cell contents: "" leaves the cell empty.
const char* const kPool[] = {
    "", "", "", "1", "2", "3", "12", "0.3", "=0.1+0.2", "-1", "1E-300", "a", "A", "b", "ab", "aB", "Ab*", "x y",
    "\xC3\x84", "\xC3\xA4", "'12", "TRUE", "FALSE", "#N/A", "#DIV/0!", "=\"\"", "*", "?b",
};
// Needles and criteria, as formula text.
const char* const kNeedles[] = {
    "1", "2", "12", "0.3", "\"12\"", "\"a\"", "\"A\"", "\"AB\"", "\"a*\"", "\"?b\"", "\"~*\"", "\"*\"", "\"\xC3\xA4\"",
    "TRUE", "#N/A", "\"x y\"", "\"zz\"", "-1", "0", "\"\"",
};
const char* const kCriteria[] = {
    "1", "12", "\"12\"", "0.3", "\"a\"", "\"A\"", "\"a*\"", "\"?b\"", "\"~*\"", "\"<>a\"", "\"<>\"", "\"=\"", "\"\"",
    "\">1\"", "\"<=2\"", "\">=a\"", "TRUE", "\"true\"", "#N/A", "\"#N/A\"", "\"<>#N/A\"", "\"\xC3\x84\"", "\"=b\"",
    "\"<>12\"",
};

struct Range {
  std::string text;  // on Sheet2
  RangeRef rect;
};

// Ranges with a stored part and an empty tail, whole columns included.
std::vector<Range> ranges(std::uint32_t col) {
  std::string L(1, char('A' + col));
  auto rr = [&](std::uint32_t r0, std::uint32_t r1) { return RangeRef{{r0, col}, {r1, col}}; };
  return {
      {L + "1:" + L + "60", rr(0, 59)},
      {L + "1:" + L + "200", rr(0, 199)},
      {L + ":" + L, rr(0, core::addr::kLastRow)},
  };
}

void put_pool(Book& b, const std::string& a1, std::string_view v) {
  if (v.empty()) return;
  if (v.front() == '\'') b.put_value(a1, Value(v.substr(1)), 1);
  else if (v == "TRUE" || v == "FALSE") b.put_value(a1, Value(v == "TRUE"), 1);
  else if (auto e = core::value::parse_error(v)) b.put_value(a1, Value(*e), 1);
  else b.put(a1, v, 1);
}

Value full_values(const Book& b, RangeRef r) {
  static std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>, Value> memo;
  auto key = std::tuple{r.start.row, r.start.col, r.end.row, r.end.col};
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  std::vector<Value> vals;
  vals.reserve(r.rows() * r.cols());
  for (std::uint32_t i = r.start.row; i <= r.end.row; ++i)
    for (std::uint32_t j = r.start.col; j <= r.end.col; ++j) vals.push_back(b.csheet(1).value(CellRef{i, j}));
  Value v = vals.size() == 1 ? vals[0] : Value(*Array::create(r.rows(), r.cols(), std::move(vals)));
  return memo[key] = v;
}

Value literal(const Book& b, const std::string& text) { return calc::recalc::evaluate(b.wb, 0, calc_test::at("A1"), "=" + text); }

struct Call {
  std::string fn;
  std::vector<std::variant<std::string, Range>> args;  // literal text or a range on Sheet2
};

TEST(RangeRoad, CachedAgreesWithTableFunctions) {
  Book b(2);
  Rng rng{0x5EED1234ABCDull};
  for (std::uint32_t r = 0; r < 100; ++r) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      put_pool(b, CellRef{r, c}.a1(), kPool[rng.below(std::size(kPool))]);
    }
  }
  b.put("D100", "7", 1);  // column D runs furthest; the others stop at row 100 or before
  std::vector<Call> calls;
  for (int n = 0; n < 400; ++n) {
    auto pick_range = [&](std::uint32_t col, std::size_t which) { return ranges(col)[which]; };
    // Whole columns are few: the table functions read them in full here.
    std::size_t shape = rng.below(8) == 0 ? 2 : rng.below(2);
    std::string needle = kNeedles[rng.below(std::size(kNeedles))];
    std::string crit1 = kCriteria[rng.below(std::size(kCriteria))];
    std::string crit2 = kCriteria[rng.below(std::size(kCriteria))];
    Range a = pick_range(0, shape), bcol = pick_range(1, shape), c = pick_range(2, shape), d = pick_range(3, shape);
    Range ab{"", RangeRef{a.rect.start, {a.rect.end.row, 3}}};
    ab.text = std::string("A1:D") + std::to_string(a.rect.end.row + 1);
    if (shape == 2) ab.text = "A:D";
    switch (rng.below(14)) {
      case 0: calls.push_back({"VLOOKUP", {needle, ab, std::to_string(1 + rng.below(4)), "FALSE"}}); break;
      case 1: calls.push_back({"VLOOKUP", {needle, ab, "2", "TRUE"}}); break;
      case 2: calls.push_back({"MATCH", {needle, bcol, std::to_string(int(rng.below(3)) - 1)}}); break;
      case 3: {
        const char* mm[] = {"0", "2", "-1", "1"};
        const char* sm[] = {"1", "-1", "2", "-2"};
        calls.push_back({"XMATCH", {needle, c, mm[rng.below(4)], sm[rng.below(4)]}});
        break;
      }
      // The form looks #N/A up through XMATCH, so it takes the fourth argument.
      case 4: calls.push_back({"XLOOKUP", {needle == "#N/A" ? "\"a\"" : needle, a, d, "\"nf\"", std::to_string(int(rng.below(3)) - 1)}}); break;
      case 5: calls.push_back({"SUMIFS", {d, a, crit1, bcol, crit2}}); break;
      case 6: calls.push_back({"COUNTIFS", {a, crit1, c, crit2}}); break;
      case 7: calls.push_back({"AVERAGEIFS", {d, bcol, crit1}}); break;
      case 8: calls.push_back({"SUMIF", {c, crit1, d}}); break;
      case 9: calls.push_back({"COUNTIF", {bcol, crit1}}); break;
      case 10: calls.push_back({"MAXIFS", {d, a, crit1}}); break;
      case 11: calls.push_back({"AVERAGEIF", {a, crit1}}); break;
      case 12: calls.push_back({"COUNTIFS", {d, crit1}}); break;
      case 13: calls.push_back({"SUMIFS", {d, c, crit1}}); break;
    }
  }
  // Each call three times: the second use of a range is answered by its index, and the
  // third criteria call by the result the second kept.
  auto text_of = [](const Call& c) {
    std::string s = "=" + c.fn + "(";
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      if (i) s += ",";
      if (const auto* t = std::get_if<std::string>(&c.args[i])) s += *t;
      else s += "Sheet2!" + std::get<Range>(c.args[i]).text;
    }
    return s + ")";
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    b.put("A" + std::to_string(i + 1), text_of(calls[i]));
    b.put("B" + std::to_string(i + 1), text_of(calls[i]));
    b.put("C" + std::to_string(i + 1), text_of(calls[i]));
  }
  b.recalc();

  functions::FixedCtx ctx;
  std::size_t checked = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    std::vector<functions::Arg> av;
    for (const auto& a : c.args) {
      if (const auto* t = std::get_if<std::string>(&a)) av.push_back(functions::Arg::val(literal(b, *t)));
      else av.push_back(functions::Arg::ref(full_values(b, std::get<Range>(a).rect)));
    }
    const auto* row = functions::lookup_function(c.fn);
    ASSERT_NE(row, nullptr);
    std::string expected = show(functions::lift::call_lifted(*row, av, ctx));
    EXPECT_EQ(b.text("A" + std::to_string(i + 1)), expected) << text_of(c);
    EXPECT_EQ(b.text("B" + std::to_string(i + 1)), expected) << text_of(c);
    EXPECT_EQ(b.text("C" + std::to_string(i + 1)), expected) << text_of(c);
    ++checked;
  }
  EXPECT_EQ(checked, calls.size());
}

}  // namespace property

}  // namespace lookup_forms_test
