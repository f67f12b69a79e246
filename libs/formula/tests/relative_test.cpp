/*
 * Checks formula trees whose references are kept relative to an anchor cell. The cases parse
 * absolute text, convert it with to_relative at an anchor, and then compare: the tree reads back
 * unchanged, matching fills give equal trees, ranges follow the reading cell, and moves agree with
 * shift_relative. Positions are zero-based and written row first, so {0, 2} is C1.
 */
#include <gtest/gtest.h>

#include "formula/adjust.h"
#include "formula/ast.h"
#include "formula/parser.h"
#include "formula/printer.h"

namespace relative_test {

using core::addr::CellRef;
using formula::ast::Expr;

// A failed parse is recorded without stopping the test and yields a default Expr, so a loop goes
// on to its remaining cases.
Expr parse(const char* text) {
  auto e = formula::parser::parse_syntax(text);
  EXPECT_TRUE(e) << text;
  return e ? *e : Expr();
}

constexpr CellRef kLast{core::addr::kLastRow, core::addr::kLastCol};

TEST(RelativeTree, ReadsBackAsWrittenAtItsAnchor) {
  struct Case {
    const char* text;
    CellRef at;
  };
  const Case cases[] = {
      {"A1*2+B1", {0, 2}},
      {"A1*2+B1", {700000, 9}},
      {"$A$1+A$1+$A1+A1", {5, 5}},
      {"SUM(A1:C3)+SUM(C3:A1)", {2, 1}},
      {"SUM(A:A)+COUNT(3:5)+SUM($B:C)", {40, 7}},
      {"Sheet2!B7+'My Sheet'!C1:D2+SUM(Sheet1:Sheet3!A1)", {12, 3}},
      {"XFD1048576+A1", {0, 0}},
      {"XFD1048576+A1", kLast},
      {"1+\"text\"+TRUE+#N/A+{1,2;3,4}", {3, 3}},
      {"LET(x,A1,x*B2)+INDIRECT(\"A1\")+T[Col]", {9, 9}},
  };
  for (const auto& c : cases) {
    Expr abs = parse(c.text);
    Expr rel = formula::ast::to_relative(abs, c.at);
    // The expected text is the printed absolute tree, not c.text, so the check does not need the
    // input to be in canonical form already.
    EXPECT_EQ(formula::printer::print_at(rel, c.at), formula::printer::print(abs)) << c.text;
    EXPECT_EQ(formula::ast::to_absolute(rel, c.at), abs) << c.text;
    EXPECT_FALSE(formula::ast::has_relative_nodes(formula::ast::to_absolute(rel, c.at))) << c.text;
  }
}

// Seen from C1, A1 lies two columns left on the same row, and so does A2 seen from C2, so both
// fills must give one tree. A different constant, sheet or absolute row keeps the trees apart.
TEST(RelativeTree, FilledFormulasGiveOneTree) {
  struct Case {
    const char* a;
    CellRef at_a;
    const char* b;
    CellRef at_b;
    bool same;
  };
  // The last row relies on there being 16384 columns: XFD1 read from A1 is +16383 and A1 read from
  // B1 is -1, the same offset modulo 16384.
  const Case cases[] = {
      {"A1*2+B1", {0, 2}, "A2*2+B2", {1, 2}, true},
      {"A1*2+B1", {0, 2}, "B1*2+C1", {0, 3}, true},
      {"SUM($A$1:A1)", {0, 1}, "SUM($A$1:A900)", {899, 1}, true},
      {"SUM(A:A)", {0, 1}, "SUM(B:B)", {0, 2}, true},
      {"SUM(A:A)", {0, 1}, "SUM(A:A)", {5, 1}, true},
      {"A1*2+B1", {0, 2}, "A1*2+B1", {1, 2}, false},
      {"$A$1+A1", {0, 1}, "$A$2+A2", {1, 1}, false},
      {"A1+1", {0, 1}, "A2+2", {1, 1}, false},
      {"A1", {0, 1}, "Sheet2!A2", {1, 1}, false},
      // Wrapping offsets: the first column read one column to the right of the last.
      {"XFD1", {0, 0}, "A1", {0, 1}, true},
  };
  for (const auto& c : cases) {
    Expr a = formula::ast::to_relative(parse(c.a), c.at_a);
    Expr b = formula::ast::to_relative(parse(c.b), c.at_b);
    EXPECT_EQ(a == b, c.same) << c.a << " / " << c.b;
    // Equal trees must share a hash; unequal ones may collide, so nothing is asked of them.
    if (c.same) {
      EXPECT_EQ(formula::ast::hash(a), formula::ast::hash(b)) << c.a;
    }
  }
  // A relative tree never equals the absolute tree with the same numbers.
  Expr abs = parse("A1+B2");
  // Anchored at A1 the offsets equal the absolute indexes, so equality has to look at the kind of
  // node as well as its numbers.
  EXPECT_FALSE(formula::ast::to_relative(abs, {0, 0}) == abs);
}

TEST(RelativeTree, ResolvedRangeOfRefNodes) {
  Expr rel = formula::ast::to_relative(parse("SUM(B3:A1)"), {10, 10});
  const Expr& arg = rel.get_if<Expr::Func>()->args[0];
  ASSERT_TRUE(arg.is_relative_ref());
  EXPECT_EQ(formula::ast::resolved_range(arg, {10, 10}), (core::addr::RangeRef{{0, 0}, {2, 1}}));
  // Read from another cell the area moves along, still normalised.
  EXPECT_EQ(formula::ast::resolved_range(arg, {11, 12}), (core::addr::RangeRef{{1, 2}, {3, 3}}));
}

TEST(RelativeTree, MovesWithinAgreesWithShiftRelative) {
  struct Case {
    const char* text;
    CellRef from;
    CellRef to;
    bool within;
  };
  // Only the relative parts limit a move: $A$1+A$1 may go up three rows because its rows are
  // absolute, while A1048576 cannot go down one.
  const Case cases[] = {
      {"A1*2+B1", {0, 2}, {5, 13}, true},
      {"A1*2+B1", {0, 2}, {0, 3}, true},
      {"A1*2+B1", {0, 2}, {0, 0}, false},  // A1 would read one column left of A
      {"A2", {1, 0}, {0, 0}, true},
      {"A2", {1, 1}, {0, 1}, true},
      {"A1", {1, 0}, {0, 0}, false},
      {"$A$1+A$1", {3, 3}, {0, 3}, true},
      {"SUM(A:A)", {9, 1}, {0, 0}, false},
      {"SUM(1:1)", {0, 1}, {0, 0}, true},
      {"A1048576", {0, 0}, {1, 0}, false},
  };
  for (const auto& c : cases) {
    Expr abs = parse(c.text);
    Expr rel = formula::ast::to_relative(abs, c.from);
    EXPECT_EQ(formula::ast::moves_within(rel, c.from, c.to), c.within) << c.text;
    if (!c.within) continue;
    // The subtraction is done in signed 64-bit arithmetic, so a move up from row 1 to row 0 gives
    // -1.
    Expr shifted = formula::adjust::shift_relative(abs, std::int64_t(c.to.row) - c.from.row,
                                                   std::int64_t(c.to.col) - c.from.col);
    EXPECT_EQ(formula::ast::to_absolute(rel, c.to), shifted) << c.text;
  }
}

}  // namespace relative_test
