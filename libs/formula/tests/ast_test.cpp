/*
 * Checks the formula tree: visiting order, rewriting, equality, sharing of nodes and packing into
 * one block. Trees come from parsed text and are mostly compared through the text sx gives for a
 * node, so a failure shows its shape. An Expr is a handle, and copies refer to one node; same_node
 * tests for that, while == compares content. Tests that pack a tree also hand the returned prefix
 * back through release_prefix, separately from dropping the tree.
 */
#include "formula/ast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace ast_test {

using formula::ast::Expr;
using formula_test_util::must_parse;
using formula_test_util::sx;

// Each entry is the text of a whole subtree, so the root comes first and each operand follows its
// parent, left to right.
TEST(AstTest, WalkVisitsNodeBeforeChildren) {
  std::vector<std::string> seen;
  must_parse("=SUM(A1,B2:C3)*-D4").walk([&](const Expr& e) { seen.push_back(sx(e)); });
  const std::vector<std::string> expected = {
      "Mul(Func SUM(Cell(A1),Area(B2:C3)),Neg(Cell(D4)))",
      "Func SUM(Cell(A1),Area(B2:C3))",
      "Cell(A1)",
      "Area(B2:C3)",
      "Neg(Cell(D4))",
      "Cell(D4)",
  };
  EXPECT_EQ(seen, expected);
}

// Array elements come row by row, and a call visits the callee before its arguments.
TEST(AstTest, WalkOrderOfArraysAndCalls) {
  std::vector<std::string> seen;
  must_parse("={1,2;3,4}").walk([&](const Expr& e) { seen.push_back(sx(e)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"{1,2;3,4}", "1", "2", "3", "4"}));
  seen.clear();
  must_parse("=F(1)(2,3)").walk([&](const Expr& e) { seen.push_back(sx(e)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"Call(Func F(1);2,3)", "Func F(1)", "1", "2", "3"}));
}

// The callback sees a node after its children. If it hands back what it was given, map returns the
// very same root, which same_node proves and equality alone would not.
TEST(AstTest, MapIdentityCallsRootLastAndShares) {
  Expr tree = must_parse("=IF(A1>0,SUM(B1:B3),{1,2})&\"x\"");
  std::vector<std::string> calls;
  Expr out = tree.map([&](Expr e) {
    calls.push_back(sx(e));
    return e;
  });
  EXPECT_EQ(out, tree);
  EXPECT_TRUE(out.same_node(tree));  // nothing rebuilt
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), sx(tree));
  // Children before parents, left before right.
  EXPECT_EQ(calls.front(), "Cell(A1)");
  std::size_t nodes = 0;
  tree.walk([&](const Expr&) { ++nodes; });
  // As many calls as walk has visits.
  EXPECT_EQ(calls.size(), nodes);
}

TEST(AstTest, MapRebuildsAroundReplacedNodes) {
  Expr tree = must_parse("=SUM(A1,B2)+C3");
  Expr out = tree.map([](Expr e) -> Expr {
    // Rows count from zero, so row 1 matches B2 and not A1 or C3. The test on cell() comes before
    // the row is read because a reference need not be a single cell.
    if (const auto* r = e.get_if<Expr::Ref>(); r && r->ref.kind.cell() && r->ref.kind.cell()->row == 1)
      return Expr::error(core::value::CellError::Ref);
    return e;
  });
  EXPECT_EQ(sx(out), "Add(Func SUM(Cell(A1),#REF!),Cell(C3))");
  EXPECT_EQ(sx(tree), "Add(Func SUM(Cell(A1),Cell(B2)),Cell(C3))");  // the input is untouched
  // The untouched right operand is shared, not copied.
  EXPECT_TRUE(out.get_if<Expr::Binary>()->right.same_node(tree.get_if<Expr::Binary>()->right));
}

// references() leaves out table references and names, so only A1 remains. functions() keeps order
// and repeats.
TEST(AstTest, ReferencesAndFunctions) {
  auto refs = must_parse("=SUM(A1,Table1[Col],Rate)").references();
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].range(), (core::addr::RangeRef{{0, 0}, {0, 0}}));
  EXPECT_EQ(must_parse("=IF(A1,SUM(B1),SUM(C1))").functions(), (std::vector<std::string>{"IF", "SUM", "SUM"}));
}

// range() sorts the corners and fills in the open side of whole rows or columns: "5:3" becomes
// rows 2 to 4 by index, across columns 0 to 16383.
TEST(AstTest, ReferenceRange) {
  using core::addr::RangeRef;
  auto range_of = [](const char* text) { return must_parse(text).references().at(0).range(); };
  EXPECT_EQ(range_of("=B5:A1"), (RangeRef{{0, 0}, {4, 1}}));
  EXPECT_EQ(range_of("=5:3"), (RangeRef{{2, 0}, {4, 16383}}));
  EXPECT_EQ(range_of("=C:A"), (RangeRef{{0, 0}, {1048575, 2}}));
  EXPECT_EQ(range_of("=$D$7"), (RangeRef{{6, 3}, {6, 3}}));
}

// Trees differ when case, parentheses, "$" marks, corner order or trim dots differ. Notation that
// leaves no trace in the tree, such as needless quotes around a sheet name or the long form of
// "@", does not count.
TEST(AstTest, Equality) {
  EXPECT_NE(must_parse("=Sheet1!A1"), must_parse("=SHEET1!A1"));
  EXPECT_EQ(must_parse("=Sheet1!A1"), must_parse("='Sheet1'!A1"));
  EXPECT_NE(must_parse("=(A1)"), must_parse("=A1"));
  EXPECT_NE(must_parse("=$A1"), must_parse("=A1"));
  EXPECT_NE(must_parse("=A1:B2"), must_parse("=B2:A1"));
  EXPECT_NE(must_parse("=A1.:C9"), must_parse("=A1:.C9"));
  EXPECT_NE(must_parse("=Rate"), must_parse("=RATE"));
  EXPECT_NE(must_parse("={1,2}"), must_parse("={1;2}"));
  EXPECT_NE(must_parse("=F(1,)"), must_parse("=F(1)"));
  EXPECT_NE(must_parse("=T[[#All],[a]]"), must_parse("=T[a]"));
  EXPECT_EQ(must_parse("=Sales[[#This Row],[Amount]]"), must_parse("=Sales[@Amount]"));
  // Numbers compare as doubles do: the two zeros are equal and NaN differs from itself.
  EXPECT_EQ(Expr::number(0.0), Expr::number(-0.0));
  EXPECT_NE(Expr::number(std::nan("")), Expr::number(std::nan("")));
  const Expr call = must_parse("=IF(A1,,1)");
  const auto* f = call.get_if<Expr::Func>();
  ASSERT_NE(f, nullptr);
  // An argument left blank is a node of its own, so later arguments keep their positions.
  EXPECT_EQ(f->args[1].kind(), Expr::Kind::Missing);
  EXPECT_TRUE(must_parse("=F()").get_if<Expr::Func>()->args.empty());
}

TEST(AstTest, CopiesShareOneTree) {
  Expr a = must_parse("=SUM(A1:A9)+1");
  Expr b = a;
  EXPECT_TRUE(a.same_node(b));
  // Depth counts the steps down to the deepest node: addition, function, area makes 2, and a lone
  // number 0.
  EXPECT_EQ(formula::ast::depth(a), 2u);
  EXPECT_EQ(formula::ast::depth(Expr::number(1)), 0u);
}

// Handles of one tree are copied and dropped on several threads at once, and trees
// made on worker threads are released on another: every tree must stay intact.
TEST(AstTest, HandlesSharedAcrossThreads) {
  const Expr tree = must_parse("=SUM(A1:B2)*2+IF(C3>0,D4,\"x\")");
  const std::string shape = sx(tree);
  // Sized before the threads start, so each one writes its own element and the vector never moves
  // under them.
  std::vector<Expr> made(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < made.size(); ++t) {
    threads.emplace_back([&tree, &made, t] {
      for (int i = 0; i < 20000; ++i) {
        // Every round takes and drops handles to the root and its left child, so the threads
        // contend for the same nodes.
        Expr copy = tree;
        Expr other = copy;
        copy = Expr();
        other = tree.get_if<Expr::Binary>()->left;
      }
      made[t] = must_parse("=A1+B" + std::to_string(t + 1));
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(sx(tree), shape);
  for (std::size_t t = 0; t < made.size(); ++t) EXPECT_EQ(sx(made[t]), "Add(Cell(A1),Cell(B" + std::to_string(t + 1) + "))");
  // Releases on this thread the trees that the workers made.
  made.clear();
  // Nodes freed here are reused by the next trees made on this thread.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sx(must_parse("=-C7%")), "Neg(Percent(Cell(C7)))");
  EXPECT_EQ(sx(tree), shape);
}

// A packed tree reads as the tree it was made from: same shape, same reference
// summaries; an input held elsewhere is copied, not emptied; trees longer than the
// block keep their further nodes apart.
TEST(AstTest, PackKeepsTheTree) {
  // 60 terms make 119 nodes: 60 cells and 59 additions.
  std::string chain = "=A1";
  for (int i = 2; i <= 60; ++i) chain += "+A" + std::to_string(i);
  const std::string kTexts[] = {
      "=SUM(A1,B2:C3)*-D4",
      "=B3:A1+F(1)(2,3)",  // reversed corners; a call
      "=IF(A1>0,SUM(B1:B3),{1,2})&\"x\"",
      "=IF(A1,,2)",
      "=7",
      chain,
  };
  for (const std::string& text : kTexts) {
    for (std::size_t prefix : {0u, 88u, 2000u}) {
      SCOPED_TRACE(text + " prefix " + std::to_string(prefix));
      const Expr want = must_parse(text);
      Expr held = must_parse(text);
      // A second handle to the same tree, so that the first pack gets a shared input.
      Expr copy = held;
      for (Expr* input : {&held, &copy}) {
        // `held` is shared with `copy` the first time, and alone the second.
        auto [tree, room] = formula::ast::pack(std::move(*input), prefix);
        // A prefix of zero bytes gives a null room, which is still passed to release_prefix below.
        EXPECT_EQ(room != nullptr, prefix > 0);
        EXPECT_EQ(tree, want);
        EXPECT_EQ(sx(tree), sx(want));
        // Both walks go in the same order, so equal indexes pair up matching nodes. The pointers
        // hold because tree and want outlive the loop.
        std::vector<const Expr::Node*> got, expected;
        tree.walk([&](const Expr& e) { got.push_back(&e.node()); });
        want.walk([&](const Expr& e) { expected.push_back(&e.node()); });
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(got[i]->has_refs, expected[i]->has_refs) << i;
          EXPECT_EQ(got[i]->has_reversed_refs, expected[i]->has_reversed_refs) << i;
          EXPECT_EQ(got[i]->ref_max_row, expected[i]->ref_max_row) << i;
          EXPECT_EQ(got[i]->ref_max_col, expected[i]->ref_max_col) << i;
        }
        if (input == &held) {
          // Packing the moved handle must leave the tree intact for its other owner.
          EXPECT_EQ(copy, want);
        }
        formula::ast::release_prefix(room);
      }
    }
  }
  // Both conversions must use the same base cell, here E5, for the original formula to come back.
  // The left operand checks that packing keeps a reference relative.
  const Expr rel = formula::ast::to_relative(must_parse("=A1+$B$2"), {4, 4});
  auto [packed, room] = formula::ast::pack(rel, 16);
  EXPECT_TRUE(packed.is<Expr::Binary>() && packed.get_if<Expr::Binary>()->left.is_relative_ref());
  EXPECT_EQ(packed, rel);
  EXPECT_EQ(formula::ast::to_absolute(packed, {4, 4}), must_parse("=A1+$B$2"));
  formula::ast::release_prefix(room);
}

// A block lives while any of its nodes does: parts of a packed tree handed to other
// threads outlive the tree and the prefix, in either order of release.
TEST(AstTest, PackedNodesOutliveTheirTree) {
  for (bool prefix_first : {false, true}) {
    auto [tree, room] = formula::ast::pack(must_parse("=SUM(A1:B2)*2+IF(C3>0,D4,\"x\")"), 40);
    const auto* add = tree.get_if<Expr::Binary>();
    ASSERT_NE(add, nullptr);
    // These handles must be taken before the tree is dropped, as add points into it. The third is
    // a leaf inside the second, so nodes at different levels are released independently.
    std::vector<Expr> parts = {add->left, add->right, add->right.get_if<Expr::Func>()->args[2]};
    if (prefix_first) formula::ast::release_prefix(room);
    tree = Expr();
    if (!prefix_first) formula::ast::release_prefix(room);
    std::vector<std::string> seen(parts.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < parts.size(); ++t)
      threads.emplace_back([&, t] {
        // Moving the handle into the thread makes the release happen there, when mine goes out of
        // scope.
        Expr mine = std::move(parts[t]);
        seen[t] = sx(mine);
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"Mul(Func SUM(Area(A1:B2)),2)",
                                              "Func IF(Gt(Cell(C3),0),Cell(D4),\"x\")", "\"x\""}));
  }
}

}  // namespace ast_test
