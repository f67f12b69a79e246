// Filled and pasted formulas share one tree and still compute and rewrite cell by cell.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace formula_share_test {

using engine_test::Agent;
using engine_test::json;

// Row r holds r in A and 10*r in B, so "=A1*2+B1" filled down gives 12*r, which makes a formula
// reading the wrong row easy to spot.
void numbers(Agent& a, int rows) {
  for (int r = 1; r <= rows; ++r) {
    a.ok("cell.set", {{"cell", "A" + std::to_string(r)}, {"input", std::to_string(r)}});
    a.ok("cell.set", {{"cell", "B" + std::to_string(r)}, {"input", std::to_string(10 * r)}});
  }
}

// range.fill reads its input as typed in the active cell: the range's first cell here.
void fill(Agent& a, const std::string& range, const std::string& input) {
  a.doc().selection.active = engine_test::rng(range).start;
  a.ok("range.fill", {{"range", range}, {"input", input}});
}

// Returns -1 after recording the failure, so a loop goes on to its other cells. The expected
// values in these tests are all positive, so -1 can't pass for one of them.
double num(Agent& a, const std::string& cell) {
  auto v = a.value(cell);
  EXPECT_TRUE(v.is_number()) << cell;
  return v.is_number() ? v.as_number() : -1;
}

TEST(FormulaShare, FilledFormulasComputeAtTheirOwnCells) {
  Agent a;
  numbers(a, 6);
  fill(a, "C1:C6", "=A1*2+B1");
  // $A$1 stays put while A1 moves down, so D3 sums A1:A3 to 6 and adds the six numbers in column
  // B, giving 12.
  fill(a, "D1:D6", "=SUM($A$1:A1)+COUNT(B:B)");
  fill(a, "E1:E6", "=SUMIF(A1:A6,\">2\",B1:B6)+ROW()");
  for (int r = 1; r <= 6; ++r) {
    const std::string n = std::to_string(r);
    EXPECT_EQ(num(a, "C" + n), 2 * r + 10 * r) << r;
    EXPECT_EQ(num(a, "D" + n), r * (r + 1) / 2 + 6) << r;
    double sumif = 0;
    // Both SUMIF ranges are relative and slide with the row, so E4 reads A4:A9 and B4:B9. Rows
    // past 6 are empty and add nothing: 40+50+60, plus ROW() 4, is 154.
    for (int k = r; k <= 6 && k < r + 6; ++k) sumif += k > 2 ? 10 * k : 0;
    EXPECT_EQ(num(a, "E" + n), sumif + r) << r;
    EXPECT_EQ(a.cell("C" + n)->input_text(), "=A" + n + "*2+B" + n);
  }
  // Sharing holds although the two cells show different text, as the loop above checked.
  EXPECT_TRUE(a.cell("C6")->formula->shares_tree(*a.cell("C1")->formula));
  // A changed input reaches the dependents of the shared formulas.
  a.ok("cell.set", {{"cell", "A4"}, {"input", "100"}});
  // 100*2+40; the fill left B4 alone.
  EXPECT_EQ(num(a, "C4"), 240);
  EXPECT_EQ(num(a, "D6"), 1 + 2 + 3 + 100 + 5 + 6 + 6);
}

TEST(FormulaShare, PastedBlockSharesAndRewritesOnInsert) {
  Agent a;
  numbers(a, 4);
  fill(a, "C1:C4", "=A1*2+B1");
  a.ok("edit.copy", {{"range", "A1:C4"}});
  a.ok("edit.paste", {{"at", "F3"}});
  EXPECT_EQ(a.cell("H3")->input_text(), "=F3*2+G3");
  // The paste moves the block five columns right and two rows down, so H6 is the copy of C4 and
  // still shares the tree of C1.
  EXPECT_TRUE(a.cell("H6")->formula->shares_tree(*a.cell("C1")->formula));
  EXPECT_EQ(num(a, "H6"), 2 * 4 + 40);
  // Inserted rows move the cells and rewrite what points across them.
  a.ok("home.insertRows", {{"rows", "2:3"}});
  // Row 1 lies above the insertion and stays. The old C2 is now C4, and the pasted H6 is now H8,
  // each reading its own new row.
  EXPECT_EQ(a.cell("C1")->input_text(), "=A1*2+B1");
  EXPECT_EQ(a.cell("C4")->input_text(), "=A4*2+B4");
  EXPECT_EQ(a.cell("H8")->input_text(), "=F8*2+G8");
  EXPECT_EQ(num(a, "H8"), 2 * 4 + 40);
  a.ok("edit.undo");
  EXPECT_EQ(a.cell("H6")->input_text(), "=F6*2+G6");
  EXPECT_EQ(num(a, "H6"), 2 * 4 + 40);
}

TEST(FormulaShare, SortedRowsKeepTheirFormulasMeaning) {
  Agent a;
  numbers(a, 5);
  fill(a, "C1:C5", "=A1+B1");
  a.ok("cell.set", {{"cell", "A1"}, {"input", "9"}});
  a.ok("data.sort", {{"range", "A1:C5"}, {"keys", {{{"column", "A"}, {"order", "asc"}}}}});
  // The row with 9 and 10 sorts last, so C5 is 19, and the row with 2 and 20 comes first, so C1 is
  // 22.
  EXPECT_EQ(num(a, "A5"), 9);
  EXPECT_EQ(a.cell("C5")->input_text(), "=A5+B5");
  EXPECT_EQ(num(a, "C5"), 19);
  EXPECT_EQ(num(a, "C1"), 22);
}

}  // namespace formula_share_test
