// Recalculation scenarios on small workbooks built in code: incremental recalculation
// counted in evaluations, deep chains, circular references with and without iteration,
// spills and their blocking, volatile functions, names and lambdas, INDIRECT and OFFSET.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "calc_test_support.h"
#include "formula/ast.h"

namespace recalc_test {

using calc::recalc::CellKey;
using calc_test::at;
using calc_test::Book;
using calc_test::show;
using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Value;
using formula::ast::BinaryOp;
using formula::ast::Expr;

// =ref + k, with the reference given by position (no text to parse).
model::cell::FormulaRef plus(std::uint32_t row, std::uint32_t col, double k) {
  formula::ast::Reference r;
  r.kind = formula::ast::RefKind::Cell{row, col, false, false};
  return model::cell::Formula::from_expr(Expr::binary(BinaryOp::Add, Expr::ref(r), Expr::number(k)));
}

void put_formula(Book& b, CellRef at_, model::cell::FormulaRef f, std::size_t s = 0) {
  b.sheet(s).set_cell(at_, model::cell::Cell(Value(), std::move(f)));
}

// ---------------------------------------------------------------- incremental

// 100,000 independent formulas B{n} = A{n}*2 and one chain D1 = A1, D{n} = D{n-1}+1 to
// D100: changing an input evaluates exactly its dependants.
TEST(Incremental, OnlyDependantsAreEvaluated) {
  Book b;
  constexpr std::uint32_t kRows = 100'000;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    b.sheet().set_value(CellRef{r, 0}, Value(double(r)));
    formula::ast::Reference ref;
    ref.kind = formula::ast::RefKind::Cell{r, 0, false, false};
    put_formula(b, CellRef{r, 1},
                model::cell::Formula::from_expr(Expr::binary(BinaryOp::Mul, Expr::ref(ref), Expr::number(2))));
  }
  b.put("D1", "=A1");
  for (std::uint32_t r = 1; r < 100; ++r) put_formula(b, CellRef{r, 3}, plus(r - 1, 3, 1));
  b.recalc();
  EXPECT_EQ(b.calc.evaluations, kRows + 100);
  EXPECT_EQ(b.text("B50001"), "100000");
  EXPECT_EQ(b.text("D100"), "99");

  b.edit("A1", "7");
  EXPECT_EQ(b.calc.evaluations, 101u);
  EXPECT_EQ(b.calc.last_evaluated, 101u);
  EXPECT_EQ(b.text("B1"), "14");
  EXPECT_EQ(b.text("D100"), "106");

  b.edit("A50001", "1");
  EXPECT_EQ(b.calc.evaluations, 1u);
  EXPECT_EQ(b.text("B50001"), "2");
  EXPECT_EQ(b.text("B50002"), "100002");

  // A cell nothing refers to evaluates nothing.
  b.edit("Z5", "1");
  EXPECT_EQ(b.calc.evaluations, 0u);
}

TEST(Incremental, FormulaEditsRewireTheGraph) {
  Book b(2);
  b.put("A1", "1");
  b.put("A2", "2");
  b.put("B1", "=A1*10");
  b.put("A1", "=Sheet1!A1*2", 1);
  b.recalc();
  EXPECT_EQ(b.text("B1"), "10");
  EXPECT_EQ(b.text("A1", 1), "2");
  b.edit("B1", "=A2*10");
  EXPECT_EQ(b.text("B1"), "20");
  b.edit("A1", "5");
  EXPECT_EQ(b.text("B1"), "20");
  EXPECT_EQ(b.text("A1", 1), "10");
  EXPECT_EQ(b.calc.evaluations, 1u);
  // A formula that does not parse shows #NAME? and leaves the graph.
  b.sheet().set_cell(at("B1"), model::cell::Cell(Value(), model::cell::Formula::create("=1+")));
  CellKey k{0, at("B1")};
  b.calc.cells_changed(b.wb, std::span(&k, 1));
  EXPECT_EQ(b.text("B1"), "#NAME?");
  EXPECT_FALSE(b.calc.graph.contains(k));
}

// ---------------------------------------------------------------- deep chains

// A1 = 1, A{n} = A{n-1} + 1 down to row 1,000,000, then a change at the top.
TEST(Chains, MillionRowChainRecalculates) {
  Book b;
  constexpr std::uint32_t kRows = 1'000'000;
  b.put("A1", "1");
  for (std::uint32_t r = 1; r < kRows; ++r) put_formula(b, CellRef{r, 0}, plus(r - 1, 0, 1));
  b.recalc();
  EXPECT_EQ(b.text("A1000000"), "1000000");
  b.edit("A1", "5");
  EXPECT_EQ(b.text("A1000000"), "1000004");
  EXPECT_EQ(b.calc.evaluations, kRows - 1);
}

// The same chain written the other way round (A{n} = A{n+1} + 1): each formula needs
// the one below it first, so computing A1 reaches down the whole column.
TEST(Chains, ReversedChainOfAnyLengthComputes) {
  Book b;
  constexpr std::uint32_t kRows = 200'000;
  for (std::uint32_t r = 0; r + 1 < kRows; ++r) put_formula(b, CellRef{r, 0}, plus(r + 1, 0, 1));
  b.sheet().set_value(CellRef{kRows - 1, 0}, Value(5.0));
  b.recalc();
  EXPECT_TRUE(b.calc.circular.empty());
  EXPECT_EQ(b.text("A1"), std::to_string(5 + kRows - 1));
  EXPECT_EQ(b.text("A100000"), std::to_string(5 + kRows - 100000));
}

// A chain down a column folds link after link; links that read something else, values
// in the chain, errors, numbers that overflow and a chain that reaches the last row of a
// sheet all give what each formula computes on its own, on one thread and on four.
TEST(Chains, LinksThatDoNotFoldComputeInTurn) {
  constexpr std::uint32_t kRows = 6000, kDoubling = 1100;
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    Book b(2);
    b.calc.threads = threads;
    b.put("B1", "3");
    b.put("C1", "x");
    b.put("A1", "=B1");
    for (std::uint32_t r = 1; r < kRows; ++r) put_formula(b, CellRef{r, 0}, plus(r - 1, 0, 1));
    b.put("A1500", "10");
    b.put("A2500", "=A2499*2");
    b.put("A3000", "=A2998+1");
    b.put("A4000", "=A3999+C1");
    b.put("A5000", "7");
    // D{n} = D{n-1}*2 overflows at D1025.
    b.put("D1", "1");
    const auto doubling = model::cell::Formula::create_at("=D1*2", CellRef{1, 3});
    for (std::uint32_t r = 1; r < kDoubling; ++r) put_formula(b, CellRef{r, 3}, model::cell::Formula::shifted(*doubling, r - 1, 0));
    // The last rows of Sheet1's column F, then Sheet2!F1 with the same steps: the row above
    // its row 1 is its own sheet's last row, not Sheet1's.
    b.put("F1048000", "1");
    for (std::uint32_t r = 1047999 + 1; r < 1048576; ++r) put_formula(b, CellRef{r, 5}, plus(r - 1, 5, 1));
    put_formula(b, CellRef{0, 5}, plus(1048575, 5, 1), 1);

    // What each formula of column A gives, worked out row by row (nullopt: an error).
    auto expected = [&](double b1, std::optional<double> c1, bool a5000_links) {
      std::vector<std::optional<double>> v(kRows + 1);
      v[1] = b1;
      for (std::uint32_t n = 2; n <= kRows; ++n) {
        auto above = [&](std::uint32_t k, double add) { return v[k] ? std::optional<double>(*v[k] + add) : std::nullopt; };
        if (n == 1500) {
          v[n] = 10;
        } else if (n == 2500) {
          v[n] = v[n - 1] ? std::optional<double>(*v[n - 1] * 2) : std::nullopt;
        } else if (n == 3000) {
          v[n] = above(n - 2, 1);
        } else if (n == 4000) {
          v[n] = c1 ? above(n - 1, *c1) : std::nullopt;
        } else if (n == 5000 && !a5000_links) {
          v[n] = 7;
        } else {
          v[n] = above(n - 1, 1);
        }
      }
      return v;
    };
    auto check = [&](const std::string& step, double b1, std::optional<double> c1, bool a5000_links) {
      SCOPED_TRACE(step);
      const auto v = expected(b1, c1, a5000_links);
      for (std::uint32_t n = 1; n <= kRows; ++n) {
        const Value got = b.get("A" + std::to_string(n));
        if (v[n]) {
          ASSERT_TRUE(got.is_number()) << "A" << n << " " << show(got);
          ASSERT_EQ(got.as_number(), *v[n]) << "A" << n;
        } else {
          ASSERT_EQ(show(got), "#VALUE!") << "A" << n;
        }
      }
      EXPECT_EQ(b.text("D1024"), show(Value(std::ldexp(1.0, 1023))));
      EXPECT_EQ(b.text("D1025"), b.eval("=D1024*2", "D1025"));
      EXPECT_TRUE(b.get("D1025").is_error());
      EXPECT_EQ(b.text("D1100"), b.text("D1025"));
      EXPECT_EQ(b.text("F1048576"), std::to_string(577 + int(b.get("F1048000").as_number()) - 1));
      EXPECT_EQ(b.text("F1", 1), "1");
    };
    b.recalc();
    check("recalculated", 3, std::nullopt, false);
    ASSERT_FALSE(HasFatalFailure());
    b.edit("B1", "5");
    check("B1 edited", 5, std::nullopt, false);
    EXPECT_EQ(b.calc.evaluations, 1499u);  // A1:A1499, each once
    ASSERT_FALSE(HasFatalFailure());
    b.edit("C1", "2");
    check("C1 a number", 5, 2.0, false);
    EXPECT_EQ(b.calc.evaluations, 1000u);  // A4000:A4999
    ASSERT_FALSE(HasFatalFailure());
    b.edit("A5000", "=A4999+1");
    check("A5000 a link", 5, 2.0, true);
    ASSERT_FALSE(HasFatalFailure());
    b.edit("F1048000", "4");
    check("F1048000 edited", 5, 2.0, true);
    ASSERT_FALSE(HasFatalFailure());
  }
}

// Two chains in one column, the second started by a formula of other steps, and a third
// on another sheet, all read from Sheet1!A1: long enough that their results are written
// on several threads, in pieces that cut through the chains. Every cell is checked.
TEST(Chains, FoldedChainsAreWrittenCellForCell) {
  constexpr std::uint32_t kSplit = 20'001, kRows = 40'000, kOther = 30'000;
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    Book b(2);
    b.calc.threads = threads;
    b.put("A1", "1");
    for (std::uint32_t r = 1; r < kRows; ++r)
      if (r + 1 != kSplit) put_formula(b, CellRef{r, 0}, plus(r - 1, 0, 1));
    b.put("A" + std::to_string(kSplit), "=A1*2");
    b.put("A1", "=Sheet1!A1", 1);
    for (std::uint32_t r = 1; r < kOther; ++r) put_formula(b, CellRef{r, 0}, plus(r - 1, 0, 1), 1);
    b.recalc();
    for (double x : {1.0, 7.5}) {
      if (x != 1.0) {
        b.edit("A1", "7.5");
        EXPECT_EQ(b.calc.evaluations, kRows - 1 + kOther);
      }
      for (std::uint32_t n = 2; n <= kRows; ++n) {
        const double want = n < kSplit ? x + (n - 1) : 2 * x + (n - kSplit);
        ASSERT_EQ(b.sheet().value(CellRef{n - 1, 0}).as_number(), want) << "A" << n << " after A1 = " << x;
      }
      for (std::uint32_t n = 1; n <= kOther; ++n)
        ASSERT_EQ(b.sheet(1).value(CellRef{n - 1, 0}).as_number(), x + (n - 1)) << "Sheet2!A" << n << " after A1 = " << x;
      ASSERT_TRUE(b.sheet().value(CellRef{kRows, 0}).is_empty());
    }
  }
}

// A chain met first part way down (a formula of it given as a seed) and then from its
// top: the closure lists every formula below the top once, wherever the two meet.
TEST(Chains, ClosureTakesAChainMetTwiceOnce) {
  constexpr std::uint32_t kRows = 1000;
  Book b;
  b.put("A1", "1");
  for (std::uint32_t r = 1; r < kRows; ++r) put_formula(b, CellRef{r, 0}, plus(r - 1, 0, 1));
  b.recalc();
  for (std::uint32_t met : {2u, 3u, 64u, 65u, 66u, 129u, 500u, kRows}) {
    SCOPED_TRACE(met);
    const std::vector<CellKey> seeds{CellKey{0, CellRef{met - 1, 0}}, CellKey{0, at("A1")}};
    auto listed = b.calc.dirty_closure(seeds);
    std::sort(listed.begin(), listed.end());
    ASSERT_EQ(listed.size(), kRows - 1);
    for (std::uint32_t r = 1; r < kRows; ++r) ASSERT_EQ(listed[r - 1], (CellKey{0, CellRef{r, 0}})) << "A" << r + 1;
  }
}

// A1 = A2 + 1, ..., A2999 = A3000 + 1, A3000 = 5: every cell gets its true value.
TEST(Chains, ChainDeeperThanTwoThousandIsNotCircular) {
  Book b;
  for (int r = 1; r < 3000; ++r) b.put("A" + std::to_string(r), "=A" + std::to_string(r + 1) + "+1");
  b.put("A3000", "5");
  b.recalc();
  EXPECT_TRUE(b.calc.circular.empty());
  EXPECT_EQ(b.text("A1"), "3004");
  EXPECT_EQ(b.text("A2001"), "1004");
  EXPECT_EQ(b.text("A2002"), "1003");
  EXPECT_EQ(b.text("A2999"), "6");
}

// ---------------------------------------------------------------- circular references

TEST(Circular, TwoCellsWithoutIteration) {
  Book b;
  b.put("A1", "=B1+1");
  b.put("B1", "=A1+1");
  b.put("C1", "=7");
  b.recalc();
  EXPECT_EQ(b.text("A1"), "#CIRC!");
  EXPECT_EQ(b.text("B1"), "#CIRC!");
  EXPECT_EQ(b.text("C1"), "7");
  ASSERT_FALSE(b.calc.circular.empty());
  EXPECT_EQ(b.calc.circular.front(), (CellKey{0, at("A1")}));
}

// A formula reading an area of two columns is no cycle with the cells of the second
// column above the area, itself included, when the pass marks its cycles.
TEST(Circular, AreaOfTwoColumnsIsNoLoopWithCellsAboveIt) {
  Book b;
  b.put("A1", "=B1+1");  // a loop met first, so the pass looks for its cycles
  b.put("B1", "=A1+1");
  b.put("C3", "=5");
  b.put("C7", "=SUM(B40:C47)+COUNTIF(B40:C47,F105)");
  b.put("C45", "=2");
  b.recalc();
  EXPECT_EQ(b.text("A1"), "#CIRC!");
  EXPECT_EQ(b.text("C7"), "2");
  EXPECT_EQ(b.text("C3"), "5");
  EXPECT_EQ(b.calc.circular.size(), 2u);
}

// A cycle longer than the nesting depth is still found, and only it is circular.
TEST(Circular, LongCycleIsFound) {
  Book b;
  for (int r = 1; r < 5000; ++r) b.put("A" + std::to_string(r), "=A" + std::to_string(r + 1) + "+1");
  b.put("A5000", "=A1+1");
  b.put("B1", "=A5000");
  b.put("C1", "=1+1");
  b.recalc();
  EXPECT_EQ(b.text("A1"), "#CIRC!");
  EXPECT_EQ(b.text("A2500"), "#CIRC!");
  EXPECT_EQ(b.text("A5000"), "#CIRC!");
  EXPECT_EQ(b.text("B1"), "#CIRC!");
  EXPECT_EQ(b.text("C1"), "2");
  EXPECT_FALSE(b.calc.circular.empty());
}

// A loop through a branch is found only while computing; every cell on it is circular
// wherever the pass enters it, even one whose formula turns the error into a value.
TEST(Circular, LoopThroughABranchIsCircularFromAnyEntry) {
  for (bool reader_first : {false, true}) {
    Book b;
    b.put("C1", "1");
    b.put("A2", "=IF(C1>0,ISERROR(B2),1)");
    b.put("B2", "=A2");
    if (reader_first) b.put("A1", "=B2");  // enters the loop at B2
    b.recalc();
    EXPECT_EQ(b.text("A2"), "#CIRC!") << reader_first;
    EXPECT_EQ(b.text("B2"), "#CIRC!") << reader_first;
    EXPECT_EQ(b.calc.circular.size(), 2u) << reader_first;
    b.edit("C1", "0");
    EXPECT_EQ(b.text("A2"), "1") << reader_first;
    EXPECT_EQ(b.text("B2"), "1") << reader_first;
    EXPECT_TRUE(b.calc.circular.empty()) << reader_first;
  }
}

// Two loops sharing cells (A2-C3 and C3-D2-D4-A2), found only while computing: a loop
// entered through a cell already found circular is circular too, whichever cell the pass
// enters first. D4 turns the error into a value, so a missed loop shows.
TEST(Circular, LoopThroughACellOfAnotherLoopIsCircular) {
  for (const char* entry : {"", "=C3", "=D4", "=A2", "=D2"}) {
    Book b;
    b.put("C1", "1");
    if (*entry) b.put("A1", entry);
    b.put("A2", "=IF(C1>0,C3,0)");
    b.put("C3", "=IF(C1>0,A2+D2,0)");
    b.put("D2", "=IF(C1>0,D4,0)");
    b.put("D4", "=IF(C1>0,ISERROR(A2),0)");
    b.recalc();
    for (const char* cell : {"A2", "C3", "D2", "D4"}) EXPECT_EQ(b.text(cell), "#CIRC!") << entry << " " << cell;
    EXPECT_EQ(b.calc.circular.size(), 4u) << entry;
    b.edit("C1", "0");
    for (const char* cell : {"A2", "C3", "D2", "D4"}) EXPECT_EQ(b.text(cell), "0") << entry << " " << cell;
  }
}

// Once A2 reads F2, F2 reads C2's spilled cells, so C2 is computed in rounds inside F2;
// then F3 closes a plain loop and the pass marks its cycles from the graph. C2 is on a
// plain loop too (B3 reads its cell): what the unwound rounds gave it is dropped, and it
// neither spills nor leaves an element behind, as when the book is computed afresh.
TEST(Circular, ArrayComputedInRoundsOfAnUnwoundLoopIsComputedAgain) {
  for (bool edited : {false, true}) {
    Book b;
    b.put("A2", edited ? "1" : "=F2+0");
    b.put("C2", "=SEQUENCE(1,3)*A2");
    b.put("F2", "=SUM(D2:E2)+F3+B3");
    b.put("F3", "=A2*1");
    b.put("B3", "=C2");
    b.recalc();
    if (edited) {
      ASSERT_EQ(b.text("E2"), "3");
      b.edit("A2", "=F2+0");
    }
    for (const char* cell : {"A2", "C2", "F2", "F3", "B3"}) EXPECT_EQ(b.text(cell), "#CIRC!") << edited << " " << cell;
    EXPECT_EQ(b.text("D2"), "") << edited;
    EXPECT_EQ(b.text("E2"), "") << edited;
    EXPECT_TRUE(b.csheet().spill_ranges.empty()) << edited;
  }
}

// B2 reads itself, so it is circular; the loop B2-B4-C3-D2 runs through D1's second
// element, which reads B3 and needs nothing from the loop: C3, B4 and the cells above
// keep values. B4 reads C3 while C3 is in progress and is not where the rounds are driven
// from: it gets what C3 gave last round, whichever order the cells are entered in.
TEST(Circular, ElementsOffTheLoopKeepValuesWhereverTheRoundsAreDriven) {
  // IF(TRUE,…) keeps the pass from marking the loops from the graph before computing.
  const std::pair<const char*, const char*> cells[] = {
      {"A1", "=IF(TRUE,C2+D3)"}, {"D1", "=OFFSET(A1,1,1,2,1)"}, {"B2", "=IF(TRUE,SUM(B2:D4))"},
      {"C2", "=IF(TRUE,C3*2+1)"}, {"C3", "=E1+D2"},            {"B4", "=OFFSET(C1,2,0)"}};
  std::vector<std::size_t> order{0, 1, 2, 3, 4, 5};
  int tried = 0;
  do {
    Book b;
    for (std::size_t k : order) b.edit(cells[k].first, cells[k].second);
    const std::string how = std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]) +
                            std::to_string(order[3]) + std::to_string(order[4]) + std::to_string(order[5]);
    EXPECT_EQ(b.text("B2"), "#CIRC!") << how;
    EXPECT_EQ(b.text("D2"), "0") << how;
    EXPECT_EQ(b.text("C3"), "0") << how;
    EXPECT_EQ(b.text("B4"), "0") << how;
    EXPECT_EQ(b.text("C2"), "1") << how;
    EXPECT_EQ(b.text("A1"), "1") << how;
    b.recalc();
    EXPECT_EQ(b.text("B4"), "0") << how << " afresh";
    ++tried;
  } while (std::next_permutation(order.begin(), order.end()) && tried < 120);
}

// Conditional sums over columns that hold a loop, or a chain too deep to compute
// nested: the pass starts the reader again once the loop is marked or the chain is
// computed, and the sum column it read while cut short must not be used then. The
// loop's cells match no criterion; the sum is the other rows'.
TEST(Circular, ConditionalSumsOverAColumnWithALoopKeepTheirValue) {
  const struct {
    const char* name;
    void (*fill)(Book&);
    const char* a3;  // what the loop or chain gives its first cell
  } kCases[] = {
      {"loop",
       [](Book& b) {
         b.put("A3", "=A4");
         b.put("A4", "=A3");
       },
       "#CIRC!"},
      {"deep chain",
       [](Book& b) {
         for (int r = 3; r < 3003; ++r) b.put("A" + std::to_string(r), "=A" + std::to_string(r + 1) + "-1");
         b.put("A3003", "=-5000");
       },
       "-8000"},
  };
  for (const auto& c : kCases)
    for (unsigned threads : {1u, 8u}) {
      Book b;
      b.calc.threads = threads;
      b.calc.parallel_min = 1;
      // The readers come first in the pass, before the sum column is computed.
      b.put("C1", "=SUMIF(A:A,\">0\",B:B)");
      b.put("D1", "=SUMIFS(B:B,A:A,\">0\")");
      b.put("A2", "50");
      b.put("B2", "=A2*2");
      c.fill(b);
      b.recalc();
      SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads));
      EXPECT_EQ(b.text("A3"), c.a3);
      auto sums_are = [&](const char* v) { EXPECT_EQ(b.text("C1") + " " + b.text("D1"), std::string(v) + " " + v); };
      sums_are("100");
      b.edit("A2", "60");
      sums_are("120");
      b.calc.recalc_all(b.wb);
      sums_are("120");
    }
}

TEST(Circular, IterationRunsTheSweeps) {
  Book b;
  b.wb.calc.iterative = true;
  b.wb.calc.max_iterations = 100;
  b.put("A1", "=B1+1");
  b.put("B1", "=A1+1");
  b.recalc();
  EXPECT_EQ(b.text("A1"), "200");
  EXPECT_EQ(b.text("B1"), "199");
  EXPECT_TRUE(b.calc.circular.empty());
}

TEST(Circular, IterationConverges) {
  Book b;
  b.wb.calc.iterative = true;
  b.put("A1", "=B1/2+1");
  b.put("B1", "=A1");
  b.put("C1", "=A1*10");
  b.recalc();
  double a1 = b.get("A1").as_number();
  EXPECT_NEAR(a1, 2.0, 0.01);
  EXPECT_NEAR(b.get("C1").as_number(), 20.0, 0.1);
  EXPECT_TRUE(b.calc.circular.empty());
}

// ---------------------------------------------------------------- spills

TEST(Spills, WriteBlockAndRelease) {
  Book b;
  b.put("A1", "=SEQUENCE(3)");
  b.put("C2", "=A2*10");
  b.put("D1", "=SUM(A1#)");
  b.recalc();
  EXPECT_EQ(b.text("A1"), "1");
  EXPECT_EQ(b.text("A3"), "3");
  EXPECT_EQ(b.csheet().spill_ranges.at(at("A1")), (RangeRef{at("A1"), at("A3")}));
  EXPECT_EQ(b.text("C2"), "20");
  EXPECT_EQ(b.text("D1"), "6");
  // Typing into the spill area blocks it; clearing it lets it spill again.
  b.edit("A2", "5");
  EXPECT_EQ(b.text("A1"), "#SPILL!");
  EXPECT_EQ(b.text("A3"), "");
  EXPECT_EQ(b.text("C2"), "50");
  EXPECT_EQ(b.text("D1"), "#REF!");
  b.edit("A2", "");
  EXPECT_EQ(b.text("A1"), "1");
  EXPECT_EQ(b.text("A2"), "2");
  EXPECT_EQ(b.text("C2"), "20");
  EXPECT_EQ(b.text("D1"), "6");
  // A bigger array moves the readers of the spilled cells along.
  b.edit("A1", "=SEQUENCE(4,1,5)");
  EXPECT_EQ(b.text("A4"), "8");
  EXPECT_EQ(b.text("C2"), "60");
  EXPECT_EQ(b.text("D1"), "26");
  // Removing the formula releases its area.
  b.edit("A1", "");
  EXPECT_EQ(b.text("A2"), "");
  EXPECT_EQ(b.text("C2"), "0");
  EXPECT_TRUE(b.csheet().spill_ranges.empty());
}

// One change set typed over several spill areas at once (as a paste does): each area
// with a typed cell other than its anchor is blocked, whatever its shape or its
// neighbours; an area whose only change is outside it, beside it or on the cell after
// its last keeps spilling, as does one whose anchor alone changed to another array.
TEST(Spills, ChangeSetBlocksEveryAreaItTouches) {
  struct Area {
    const char* anchor;
    const char* formula;
    const char* typed;  // a cell typed in the change set, or null
    bool blocked;
  };
  const Area areas[] = {
      {"A1", "=SEQUENCE(3)", "A3", true},             // the last cell of a column
      {"C1", "=SEQUENCE(2,3)", "E2", true},           // the far corner of a block
      {"C5", "=SEQUENCE(2,3)", "D5", true},           // the anchor's row
      {"A10", "=SEQUENCE(1,4)", "E10", false},        // right after the last cell
      {"A12", "=SEQUENCE(3)", "A15", false},          // right below the last cell
      {"G1", "=SEQUENCE(4,2)", "G1", false},          // the anchor itself, to another array
      {"J1", "=SEQUENCE(2)", nullptr, false},         // nothing typed
      {"J5", "=SEQUENCE(3,2)", "K6", true},           // the middle
  };
  Book b;
  for (const Area& a : areas) b.put(a.anchor, a.formula);
  b.recalc();
  std::vector<CellKey> changed;
  for (const Area& a : areas) {
    if (!a.typed) continue;
    b.put(a.typed, std::string_view(a.typed) == a.anchor ? "=SEQUENCE(4,2,7)" : "9");
    changed.push_back(CellKey{0, at(a.typed)});
  }
  b.calc.cells_changed(b.wb, changed);
  for (const Area& a : areas) {
    SCOPED_TRACE(a.anchor);
    EXPECT_EQ(b.text(a.anchor) == "#SPILL!", a.blocked);
    EXPECT_EQ(b.csheet().spill_ranges.contains(at(a.anchor)), !a.blocked);
  }
  EXPECT_EQ(b.text("G1"), "7");
  EXPECT_EQ(b.text("H4"), "14");
}

// A change set of thousands of cells (a paste): a #SPILL! formula up to 64 rows and
// columns above and left of a changed cell is computed again, one farther away is not.
TEST(Spills, LargeChangeSetRecomputesNearbyBlockedSpills) {
  Book b;
  b.put("A1", "=SEQUENCE(3)");
  b.put("A2", "5");
  b.put("E1", "=SEQUENCE(2)");
  b.put("E2", "x");
  b.recalc();
  ASSERT_EQ(b.text("A1"), "#SPILL!");
  ASSERT_EQ(b.text("E1"), "#SPILL!");
  std::vector<CellKey> keys;
  b.put("A2", "6");
  keys.push_back(CellKey{0, at("A2")});
  for (std::uint32_t r = 200; r < 5200; ++r) {
    b.sheet().set_value(CellRef{r, 25}, Value(double(r)));
    keys.push_back(CellKey{0, CellRef{r, 25}});
  }
  b.calc.cells_changed(b.wb, keys);
  EXPECT_EQ(b.calc.evaluations, 1u);  // A1 only
  EXPECT_EQ(b.text("A1"), "#SPILL!");
  EXPECT_EQ(b.text("E1"), "#SPILL!");
  // The same edit alone takes the window path and gives the same count.
  b.edit("A2", "7");
  EXPECT_EQ(b.calc.evaluations, 1u);
}

TEST(Spills, ShapesAndEdges) {
  Book b;
  b.put("B1", "=SEQUENCE(3)");
  b.put("B2", "5");
  b.put("C1", "=SEQUENCE(1)");
  b.put("D1", "=Z9");
  b.put("E1", "=IF({TRUE,FALSE},1,Z9)");
  b.put("A1048576", "=SEQUENCE(2)");
  b.put("H1", "=SEQUENCE(2,2)");
  b.sheet().merges.push_back(RangeRef{at("I2"), at("J2")});
  b.recalc();
  EXPECT_EQ(b.text("B1"), "#SPILL!");
  EXPECT_EQ(b.text("C1"), "1");
  EXPECT_EQ(b.csheet().spill_ranges.count(at("C1")), 0u);
  EXPECT_EQ(b.text("D1"), "0");
  EXPECT_EQ(b.text("E1"), "1");
  EXPECT_EQ(b.text("F1"), "0");
  EXPECT_EQ(b.text("A1048576"), "#SPILL!");
  EXPECT_EQ(b.text("H1"), "#SPILL!");
}

// Ten spilled arrays, each one row longer than the one below it, whose length it reads
// from that one's last cell: a spill area is known only once written, so each level
// needs a pass of its own; what the eighth pass leaves is marked, not stale.
TEST(Spills, WorkLeftAfterEightPassesIsMarked) {
  Book b;
  // Level k stands at row 200 - 20k and spills k + 2 rows ending in k + 2.
  auto anchor = [](int k) { return "A" + std::to_string(200 - 20 * k); };
  auto last = [](int k) { return "A" + std::to_string(200 - 20 * k + k + 1); };
  b.put(anchor(0), "=SEQUENCE(2)");
  for (int k = 1; k <= 9; ++k) b.put(anchor(k), "=SEQUENCE(" + last(k - 1) + "+1)");
  b.recalc();
  for (int k = 0; k <= 7; ++k) EXPECT_EQ(b.text(last(k)), std::to_string(k + 2)) << k;
  EXPECT_EQ(b.text("A40"), "#CALC!");
  EXPECT_EQ(b.calc.unsettled, (std::vector<CellKey>{{0, at("A40")}}));
  // Eight levels settle within eight passes.
  b.clear("A20");
  b.clear("A40");
  b.recalc();
  EXPECT_TRUE(b.calc.unsettled.empty());
  EXPECT_EQ(b.text(last(7)), "9");
}

// ---------------------------------------------------------------- volatile, names, lambdas

TEST(Volatile, RecomputedOnEveryChange) {
  Book b;
  b.calc.fixed_now = 45000.25;
  b.put("A1", "=RAND()");
  b.put("A2", "=NOW()");
  b.put("B1", "1");
  b.put("C1", "=B1*2");
  b.put("D1", "=7");
  b.recalc();
  Value r1 = b.get("A1");
  EXPECT_EQ(b.text("A2"), "45000.25");
  b.edit("B1", "2");
  EXPECT_EQ(b.calc.evaluations, 3u);  // C1 and the two volatile cells
  EXPECT_EQ(b.text("C1"), "4");
  EXPECT_NE(b.get("A1"), r1);
  double r = b.get("A1").as_number();
  EXPECT_GE(r, 0.0);
  EXPECT_LT(r, 1.0);
}

TEST(Volatile, RandomSequence) {
  Book b;
  b.calc.rng_state = 1;
  b.put("A1", "=RAND()");
  b.recalc();
  EXPECT_EQ(b.calc.rng_state, 0x2000001u);
  EXPECT_DOUBLE_EQ(b.get("A1").as_number(), 0.28083505005035947);
}

TEST(Names, NamesAndLambdasFollowTheirInputs) {
  Book b;
  b.wb.names.push_back({"tax", std::nullopt, "=Sheet1!$B$1*2", "", false});
  b.wb.names.push_back({"sq", std::nullopt, "=LAMBDA(x,x*x)", "", false});
  b.put("B1", "3");
  b.put("A1", "=tax+1");
  b.put("A2", "=SQ(B1)");
  b.put("A3", "=LET(f,LAMBDA(v,v+B1),f(10))");
  b.recalc();
  EXPECT_EQ(b.text("A1"), "7");
  EXPECT_EQ(b.text("A2"), "9");
  EXPECT_EQ(b.text("A3"), "13");
  b.edit("B1", "4");
  EXPECT_EQ(b.text("A1"), "9");
  EXPECT_EQ(b.text("A2"), "16");
  EXPECT_EQ(b.text("A3"), "14");
}

TEST(Dynamic, IndirectAndOffsetFollowTheirTargets) {
  Book b;
  b.put("B2", "10");
  b.put("B3", "30");
  b.put("C1", "2");
  b.put("A1", "=INDIRECT(\"B\"&C1)");
  b.put("A2", "=SUM(OFFSET(B1,0,0,C1+1,1))");
  b.recalc();
  EXPECT_EQ(b.text("A1"), "10");
  EXPECT_EQ(b.text("A2"), "40");
  b.edit("B2", "20");
  EXPECT_EQ(b.text("A1"), "20");
  EXPECT_EQ(b.text("A2"), "50");
  b.edit("C1", "3");
  EXPECT_EQ(b.text("A1"), "30");
  b.edit("B4", "1");
  EXPECT_EQ(b.text("A2"), "51");
}

// ---------------------------------------------------------------- modes and used range

TEST(Modes, ManualRecalculatesOnlyTheEditedFormula) {
  Book b;
  b.put("B1", "1");
  b.put("C1", "=B1+1");
  b.recalc();
  b.wb.calc.mode = model::workbook::CalcMode::Manual;
  b.edit("B1", "=5");
  EXPECT_EQ(b.text("B1"), "5");
  EXPECT_EQ(b.text("C1"), "2");
  b.recalc();
  EXPECT_EQ(b.text("C1"), "6");
}

// ROW(A:A) follows the used range, which a cell outside column A can move.
TEST(Modes, UsedRangeReadersFollowTheUsedRange) {
  Book b;
  b.put("A1", "1");
  b.put("A3", "1");
  b.put("C1", "=COUNT(ROW(A:A))");
  b.recalc();
  EXPECT_EQ(b.text("C1"), "3");
  b.edit("E20", "1");
  EXPECT_EQ(b.text("C1"), "20");
  b.edit("E20", "");
  EXPECT_EQ(b.text("C1"), "3");
}

// Functions that read only where a reference points make no cycle with the cells
// they point at.
TEST(Circular, PositionReadersAreNotPrecedents) {
  const std::pair<const char*, const char*> rows[] = {
      {"=ROW(D1:D3)", "1"},          {"=COLUMN(D1:D3)", "4"},          {"=ROWS(D1:D3)", "3"},
      {"=COLUMNS(D1:D3)", "1"},      {"=ISREF(D1:D3)", "TRUE"},        {"=ISFORMULA(D2)", "TRUE"},
      {"=CELL(\"address\",D2)", "\"$D$2\""}, {"=CELL(\"row\",D2)", "2"}, {"=ROWS(OFFSET(D1,0,0,3))", "3"},
      {"=SUM(ROW(D1:D3))", "6"},
  };
  for (auto [formula, want] : rows) {
    Book b;
    b.put("A2", formula);
    b.put("D2", "=A2");
    b.recalc();
    EXPECT_EQ(b.text("A2"), want) << formula;
    EXPECT_EQ(b.text("D2"), want) << formula;
    EXPECT_TRUE(b.calc.circular.empty()) << formula;
  }
  // A value reader still closes the loop.
  Book b;
  b.put("A2", "=SUM(D1:D3)");
  b.put("D2", "=A2");
  b.recalc();
  EXPECT_FALSE(b.calc.circular.empty());
}

// Each cell of a multi-cell array formula sees its own row and column in ROW() and
// COLUMN() without arguments.
TEST(Spills, ArrayFormulaCellsSeeTheirOwnPosition) {
  Book b;
  const RangeRef range{at("A15"), at("B16")};
  b.sheet().set_cell(at("A15"), model::cell::Cell(Value(), model::cell::Formula::create("=ROW()*100+COLUMN()", range)));
  b.sheet().set_cell(at("D15"), model::cell::Cell(Value(), model::cell::Formula::create("=ROW()", RangeRef{at("D15"), at("D15")})));
  b.recalc();
  EXPECT_EQ(b.text("A15"), "1501");
  EXPECT_EQ(b.text("B15"), "1502");
  EXPECT_EQ(b.text("A16"), "1601");
  EXPECT_EQ(b.text("B16"), "1602");
  EXPECT_EQ(b.text("D15"), "15");
  EXPECT_EQ(b.eval("=ROW()", "C7"), "7");
}

// A chained range reads, and follows, the whole bounding rectangle.
TEST(Incremental, ChainedRangeFollowsItsBox) {
  Book b;
  b.put("A1", "1");
  b.put("B3", "2");
  b.put("D1", "=SUM(A1:B2:B3)");
  b.recalc();
  EXPECT_EQ(b.text("D1"), "3");
  b.edit("A3", "10");
  EXPECT_EQ(b.text("D1"), "13");
}

// A full recalculation of formulas whose precedents several threads find, and whose
// graph they enter, read and index, gives the graph, the values and the answers to later
// edits of one thread: the same ids, precedents and dependants in the same order. The
// formulas stand every fourth row, so that the pass's row index is long enough to be
// found on the threads too.
TEST(Passes, RebuildOnThreadsMatchesOneThread) {
  constexpr std::uint32_t kRows = 9000;
  auto build = [&](unsigned threads) {
    auto b = std::make_unique<Book>();
    b->calc.threads = threads;
    for (std::uint32_t k = 0; k < kRows; ++k) {
      const std::uint32_t r = 4 * k;
      const std::string n = std::to_string(r + 1), below = std::to_string(r + 3);
      b->put_value("A" + n, Value(double(k % 13)));
      b->put_value("B" + n, Value(double(k % 7) - 2));
      std::string c;
      switch (k % 5) {
        case 0: c = "=SUM(A:A)+B" + n; break;
        case 1: c = "=SUM(A" + n + ":B" + below + ")"; break;
        case 2: c = "=SUMIF(A:A,\">5\",B:B)+ABS(A" + n + ")"; break;
        case 3: c = "=RAND()*0+ABS(B" + n + ")"; break;
        default: c = "=MAX(A" + n + ",B" + n + ")*2"; break;
      }
      b->put("C" + n, c);
      b->put("D" + n, "=MAX(C" + n + ",0)+ROWS(A:A)*0");
    }
    b->calc.recalc_all(b->wb);
    return b;
  };
  const auto one = build(1), many = build(4);
  auto values = [&](const Book& b) {
    std::vector<Value> v;
    for (std::uint32_t k = 0; k < kRows; ++k)
      for (std::uint32_t c : {2u, 3u}) v.push_back(b.csheet().cells.get(CellRef{4 * k, c})->value);
    return v;
  };
  ASSERT_EQ(values(*many), values(*one));
  const auto& g1 = one->calc.graph;
  const auto& gm = many->calc.graph;
  ASSERT_EQ(gm.size(), g1.size());
  for (std::uint32_t k = 0; k < kRows; ++k)
    for (std::uint32_t c : {2u, 3u}) {
      const CellKey key{0, CellRef{4 * k, c}};
      ASSERT_EQ(gm.id_of(key), g1.id_of(key)) << k;
      ASSERT_EQ(gm.precedents_of(key), g1.precedents_of(key)) << k;
    }
  EXPECT_EQ(gm.volatile_ids(), g1.volatile_ids());
  for (std::uint32_t r : {0u, 1u, 4u, 401u, 4000u, 35996u, 35999u})
    for (std::uint32_t c : {0u, 1u, 2u}) {
      std::vector<CellKey> d1, dm;
      g1.dependents(0, r, c, d1);
      gm.dependents(0, r, c, dm);
      ASSERT_EQ(dm, d1) << r << "," << c;
    }
  // Two rebuilds at once from two callers, sharing the pool and the lists its threads
  // keep between rebuilds, each give one thread's values.
  std::unique_ptr<Book> side[2];
  {
    std::thread first([&] { side[0] = build(4); });
    side[1] = build(3);
    first.join();
  }
  for (const auto& b : side) EXPECT_EQ(values(*b), values(*one));
  // An edit reaches the same dependants.
  for (Book* b : {one.get(), many.get()}) b->edit("A401", "100");
  EXPECT_EQ(values(*many), values(*one));
}

// Passes of two documents in turn, large enough for the row index and with a second
// pass for a spill, each compute what a document of its own computes.
TEST(Passes, DocumentsInTurnKeepTheirOwnValues) {
  constexpr std::uint32_t kRows = 3000;
  Book a, b;
  a.put("A1", "1");
  b.put("A1", "-1");
  for (std::uint32_t r = 2; r <= kRows; ++r) {
    std::string prev = "A" + std::to_string(r - 1);
    a.put("A" + std::to_string(r), "=IF(" + prev + ">0," + prev + "+1,0)");
    b.put("A" + std::to_string(r), "=" + prev + "*1");
  }
  a.put("C1", "=SEQUENCE(A3000)");
  a.put("D1", "=SUM(C:C)");
  b.put("C1", "=A3000-1");
  a.recalc();
  b.recalc();
  EXPECT_EQ(a.text("A3000"), "3000");
  EXPECT_EQ(a.text("D1"), "4501500");
  EXPECT_EQ(b.text("C1"), "-2");
  a.edit("A1", "2");
  b.edit("A1", "5");
  a.edit("A1", "5");
  EXPECT_EQ(a.text("A3000"), "3004");
  EXPECT_EQ(a.text("C3004"), "3004");
  EXPECT_EQ(a.text("D1"), "4513510");
  EXPECT_EQ(b.text("A3000"), "5");
  EXPECT_EQ(b.text("C1"), "4");
}

// A change set large enough to reach the graph in one append: step-list formulas filled
// over formulas of other trees, over values and over nothing, cells cleared, a tree
// formula over a step list; then a single edit. Every value is what a full recalculation
// from scratch gives, so the programs the replaced formulas held were given back right.
TEST(Programs, LargeChangeSetMatchesAFreshCalculation) {
  Book b;
  constexpr std::uint32_t kRows = 3000;
  auto filled = [](const char* text, CellRef from) { return model::cell::Formula::create_at(text, from); };
  const auto times = filled("=A1*2+1", CellRef{0, 1});
  const auto sum = filled("=SUM(A1:B1)", CellRef{0, 2});
  for (std::uint32_t r = 0; r < kRows; ++r) {
    b.sheet().set_value(CellRef{r, 0}, Value(double(r % 97)));
    put_formula(b, CellRef{r, 1}, model::cell::Formula::shifted(*times, r, 0));
    if (r % 2 == 0) put_formula(b, CellRef{r, 2}, model::cell::Formula::shifted(*sum, r, 0));
  }
  b.recalc();
  const auto plus = filled("=A1+$A$5", CellRef{0, 1});
  const auto thrice = filled("=B1*3", CellRef{0, 2});
  const auto less = filled("=C1-1", CellRef{0, 3});
  const auto pair = filled("=SUM(A1:A2)", CellRef{0, 1});
  std::vector<CellKey> keys;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    if (r % 5 == 0) {
      b.sheet().cells.remove(CellRef{r, 1});
    } else if (r % 3 == 0) {
      put_formula(b, CellRef{r, 1}, model::cell::Formula::shifted(*plus, r, 0));
    } else if (r % 7 == 0) {
      put_formula(b, CellRef{r, 1}, model::cell::Formula::shifted(*pair, r, 0));
    }
    if (r % 4 == 0) put_formula(b, CellRef{r, 2}, model::cell::Formula::shifted(*thrice, r, 0));
    put_formula(b, CellRef{r, 3}, model::cell::Formula::shifted(*less, r, 0));
    for (std::uint32_t c = 1; c <= 3; ++c) keys.push_back(CellKey{0, CellRef{r, c}});
  }
  b.calc.cells_changed(b.wb, keys);
  auto texts = [&] {
    std::vector<std::string> out;
    for (std::uint32_t r = 0; r < kRows; ++r)
      for (std::uint32_t c = 1; c <= 3; ++c) out.push_back(b.text(CellRef{r, c}.a1()));
    return out;
  };
  auto fresh = [&] {
    Book f;
    f.wb = b.wb;
    f.recalc();
    std::vector<std::string> out;
    for (std::uint32_t r = 0; r < kRows; ++r)
      for (std::uint32_t c = 1; c <= 3; ++c) out.push_back(f.text(CellRef{r, c}.a1()));
    return out;
  };
  EXPECT_EQ(texts(), fresh());
  EXPECT_EQ(b.text("D13"), "47");  // C13 = B13*3 = (A13+A5)*3 = (12+4)*3, less one
  b.edit("A5", "100");
  EXPECT_EQ(texts(), fresh());
}

}  // namespace recalc_test

namespace recalc_test {

// Cells filled or pasted from one another share one tree and one step program; each
// computes from its own position, fixed coordinates stay put, and coordinates that run
// past the sheet's edge wrap as the tree reads them.
TEST(Programs, SharedTreesComputeAtTheirOwnCells) {
  Book b;
  for (std::uint32_t r = 0; r < 6; ++r) {
    b.put_value("A" + std::to_string(r + 1), Value(double(r + 1)));
    b.put_value("B" + std::to_string(r + 1), Value(double(10 * (r + 1))));
  }
  struct Copy {
    const char* cell;
    const char* typed = nullptr;  // typed there instead of copied
  };
  struct Case {
    const char* typed_at;  // where the formula is typed
    const char* text;
    std::vector<Copy> copies;
  };
  const Case cases[] = {
      {"C1", "=A1*2+B$1-$A$2", {{"C2"}, {"C6"}, {"D3"}, {"E1"}}},
      {"F2", "=-A1+B2/A2", {{"F3"}, {"G4"}, {"F6"}}},
      // Typed, these hold the tree of the first: the row above row 1 is the last row.
      {"H1", "=A1048576+1", {{"H2", "=A1+1"}, {"I4", "=B3+1"}}},
      {"J1", "=XFD1&A1", {{"K2", "=A2&B2"}}},
      {"A1048576", "=A1048575*2", {{"B1048576"}}},
  };
  std::vector<std::pair<CellRef, std::string>> cells;  // each cell and its text as shown there
  for (const Case& c : cases) {
    CellRef from = at(c.typed_at);
    auto f = model::cell::Formula::create_at(c.text, from);
    put_formula(b, from, f);
    cells.emplace_back(from, f->text());
    for (const Copy& copy : c.copies) {
      CellRef to = at(copy.cell);
      auto g = copy.typed ? model::cell::Formula::create_at(copy.typed, to)
                          : model::cell::Formula::shifted(*f, std::int64_t(to.row) - from.row,
                                                          std::int64_t(to.col) - from.col);
      ASSERT_TRUE(g->shares_tree(*f)) << c.text << " " << copy.cell;
      put_formula(b, to, g);
      cells.emplace_back(to, g->text());
    }
  }
  // A formula stored away from its anchor (typed with no position) reads what it names.
  put_formula(b, at("L5"), model::cell::Formula::create("=A3*B2"));
  cells.emplace_back(at("L5"), "A3*B2");
  auto check = [&](const char* when) {
    for (const auto& [cell, text] : cells)
      EXPECT_EQ(b.text(cell.a1()), b.eval("=" + text, cell.a1())) << when << ": " << cell.a1() << " =" << text;
  };
  b.recalc();
  EXPECT_EQ(b.text("C1"), "10");  // 1*2+10-2
  EXPECT_EQ(b.text("C6"), "20");  // 6*2+10-2
  EXPECT_EQ(b.text("D3"), "68");  // B3*2+C$1-$A$2 = 60+10-2
  EXPECT_EQ(b.text("L5"), "60");
  check("full");
  // Edits reach every copy through the graph, and a cell given its own formula leaves
  // the program its copies share intact.
  b.edit("A3", "7");
  b.edit("B1", "100");
  check("after value edits");
  auto forget = [&](const char* a1) { std::erase_if(cells, [&](const auto& c) { return c.first == at(a1); }); };
  b.edit("C2", "=A2+1000");
  forget("C2");
  cells.emplace_back(at("C2"), "A2+1000");
  b.edit("C6", "");
  forget("C6");
  check("after formula edits");
  EXPECT_EQ(b.text("C2"), "1002");
}

}  // namespace recalc_test
