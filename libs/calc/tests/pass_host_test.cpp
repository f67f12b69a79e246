// The pass host's quick roads: formulas kept as flat step lists must give what their
// trees give, large passes find their formula cells through the row index, and pass
// lists given as keys (unsorted, repeated, not formulas) compute what they name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc_test_support.h"
#include "formula/parser.h"

namespace pass_host_test {

using calc::recalc::CellKey;
using calc_test::at;
using calc_test::Book;
using core::addr::CellRef;
using core::value::CellError;
using core::value::Value;

std::string a1(std::uint32_t row, std::uint32_t col) { return CellRef{row, col}.a1(); }

// ---------------------------------------------------------------- step lists

struct Operands {
  const char* name;
  Value a;
  Value b;
};

// Each formula over A1 and B1 is computed by a pass (as a step list where it is one)
// and by the tree evaluator of one-off evaluation: both must agree for every kind of
// operand, errors, overflow and division by zero included.
TEST(StepLists, AgreeWithTheTreeEvaluator) {
  const char* formulas[] = {
      "=A1+B1", "=A1-B1", "=A1*B1", "=A1/B1", "=A1^B1", "=A1*2+B1", "=A1/B1/B1", "=A1-B1*3",
      "=A1&B1", "=A1>B1", "=A1=B1", "=A1+B1-A1", "=A1", "=B1*0", "=2-A1+B1",
  };
  const Operands operands[] = {
      {"numbers", Value(6.0), Value(4.0)},
      {"negative zero product", Value(-1.0), Value(0.0)},
      {"overflow", Value(1e308), Value(10.0)},
      {"zero divisor", Value(3.0), Value(0.0)},
      {"numeric text", Value("3"), Value(4.0)},
      {"plain text", Value("x"), Value(4.0)},
      {"logical", Value(true), Value(1.0)},
      {"empty", Value(), Value(5.0)},
      {"left error", Value(CellError::NA), Value(CellError::Div0)},
      {"right error", Value(2.0), Value(CellError::Ref)},
      {"fractions", Value(0.1), Value(0.2)},
  };
  for (const char* f : formulas) {
    for (const auto& o : operands) {
      Book b;
      b.put_value("A1", o.a);
      b.put_value("B1", o.b);
      b.put("C1", f);
      b.recalc();
      // A formula cell stores an empty result as 0; one-off evaluation keeps it empty.
      std::string want = b.eval(f, "C1");
      EXPECT_EQ(b.text("C1"), want.empty() ? "0" : want) << f << " with " << o.name;
    }
  }
}

// The same cases with values worked out by hand.
TEST(StepLists, KnownResults) {
  struct Case {
    const char* formula;
    Value a;
    Value b;
    const char* expected;
  };
  const Case cases[] = {
      {"=A1*2+B1", Value(7.0), Value(1.0), "15"},
      {"=A1*B1", Value(1e308), Value(10.0), "#NUM!"},
      {"=A1/B1", Value(3.0), Value(0.0), "#DIV/0!"},
      {"=A1*B1", Value("3"), Value(4.0), "12"},
      {"=A1+B1", Value(true), Value(1.0), "2"},
      {"=A1-B1", Value(), Value(5.0), "-5"},
      {"=A1+B1", Value(CellError::NA), Value(CellError::Div0), "#N/A"},
      {"=A1+B1", Value("x"), Value(1.0), "#VALUE!"},
      {"=A1^B1", Value(0.0), Value(0.0), "#NUM!"},
      {"=A1&B1", Value(1.0), Value(2.0), "\"12\""},
      {"=A1", Value(), Value(), "0"},
  };
  for (const auto& c : cases) {
    Book b;
    b.put_value("A1", c.a);
    b.put_value("B1", c.b);
    b.put("C1", c.formula);
    b.recalc();
    EXPECT_EQ(b.text("C1"), c.expected) << c.formula;
  }
}

// Operands that are formula cells: computed earlier in the pass, still pending (computed
// on demand), outside the pass (stored value) and circular.
TEST(StepLists, FormulaOperands) {
  Book b;
  b.put("A1", "5");
  b.put("B1", "=A1*2");     // 10
  b.put("C1", "=B1+D1");    // D1 comes later in the pass: 10 + 6
  b.put("D1", "=A1+1");     // 6
  b.put("E1", "=E2+1");     // E1 and E2 form a cycle
  b.put("E2", "=E1+1");
  b.recalc();
  EXPECT_EQ(b.text("B1"), "10");
  EXPECT_EQ(b.text("C1"), "16");
  EXPECT_EQ(b.text("D1"), "6");
  EXPECT_EQ(b.text("E1"), "#CIRC!");
  EXPECT_EQ(b.text("E2"), "#CIRC!");
  // Only C1 in the pass: B1 and D1 are read as stored.
  b.sheet().set_value(at("A1"), Value(100.0));
  b.calc.run(b.wb, {CellKey{0, at("C1")}});
  EXPECT_EQ(b.text("C1"), "16");
  EXPECT_EQ(b.calc.evaluations, 1u);
}

// ---------------------------------------------------------------- row index

// Rows 1..kRows: A{n} = n; B{n} = A{n}*2; C{n} = B{n+1}+1 (the next row's formula, read
// before its turn); D{n} = C{n}+B{n}. Every tenth row is left empty. Large enough for
// the pass to index its slots by row.
constexpr std::uint32_t kRows = 3000;

bool gap(std::uint32_t n) { return n % 10 == 0; }
double want_b(std::uint32_t n, double scale) { return gap(n) || n > kRows ? 0 : n * scale * 2; }
double want_c(std::uint32_t n, double scale) { return want_b(n + 1, scale) + 1; }
double want_d(std::uint32_t n, double scale) { return want_c(n, scale) + want_b(n, scale); }

void fill(Book& b) {
  for (std::uint32_t n = 1; n <= kRows; ++n) {
    if (gap(n)) continue;
    std::string r = std::to_string(n), next = std::to_string(n + 1);
    b.put("A" + r, r);
    b.put("B" + r, "=A" + r + "*2");
    b.put("C" + r, "=B" + next + "+1");
    b.put("D" + r, "=C" + r + "+B" + r);
  }
}

std::string num(double x) { return core::value::number_to_text(x); }

TEST(RowIndex, LargePassReadsFormulaCellsByRow) {
  Book b(2);
  fill(b);
  // A formula of another sheet reading into the indexed one, and a tree formula.
  b.put("A1", "=Sheet1!B7+Sheet1!D8", 1);
  b.put("E5", "=SUM(B4:B6)");
  b.recalc();
  for (std::uint32_t n = 1; n <= kRows; n += 7) {
    if (gap(n)) continue;
    std::string r = std::to_string(n);
    ASSERT_EQ(b.text("B" + r), num(want_b(n, 1))) << n;
    ASSERT_EQ(b.text("C" + r), num(want_c(n, 1))) << n;
    ASSERT_EQ(b.text("D" + r), num(want_d(n, 1))) << n;
  }
  EXPECT_EQ(b.text("A1", 1), num(want_b(7, 1) + want_d(8, 1)));
  EXPECT_EQ(b.text("E5"), num(want_b(4, 1) + want_b(5, 1) + want_b(6, 1)));
  // Each formula computed once: 3 per filled row, plus the two others.
  std::uint64_t filled = kRows - kRows / 10;
  EXPECT_EQ(b.calc.evaluations, 3 * filled + 2);
  EXPECT_TRUE(b.calc.circular.empty());
}

// A pass given as keys: unsorted, with repeats, value cells, empty cells and a sheet that
// does not exist. The D column is left out, so it keeps its stored values while B and C
// follow new inputs; F{n} = D{n} reads a formula cell outside the pass.
TEST(RowIndex, KeyListsWithRepeatsAndStrangers) {
  Book b;
  fill(b);
  for (std::uint32_t n = 1; n <= kRows; ++n)
    if (!gap(n)) b.put("F" + std::to_string(n), "=D" + std::to_string(n));
  b.recalc();
  // Inputs scaled by 3 behind the engine's back.
  for (std::uint32_t n = 1; n <= kRows; ++n)
    if (!gap(n)) b.sheet().set_value(CellRef{n - 1, 0}, Value(3.0 * n));
  std::vector<CellKey> list;
  for (std::uint32_t n = kRows; n >= 1; --n) {
    list.push_back(CellKey{0, CellRef{n - 1, 2}});
    list.push_back(CellKey{0, CellRef{n - 1, 1}});
    list.push_back(CellKey{0, CellRef{n - 1, 5}});
    if (n % 3 == 0) list.push_back(CellKey{0, CellRef{n - 1, 1}});
  }
  list.push_back(CellKey{0, at("A1")});
  list.push_back(CellKey{0, at("Z99")});
  list.push_back(CellKey{7, at("B2")});
  b.calc.run(b.wb, list);
  for (std::uint32_t n = 1; n <= kRows; n += 11) {
    if (gap(n)) continue;
    std::string r = std::to_string(n);
    ASSERT_EQ(b.text("B" + r), num(want_b(n, 3))) << n;
    ASSERT_EQ(b.text("C" + r), num(want_c(n, 3))) << n;
    ASSERT_EQ(b.text("D" + r), num(want_d(n, 1))) << n;
    ASSERT_EQ(b.text("F" + r), num(want_d(n, 1))) << n;
  }
  std::uint64_t filled = kRows - kRows / 10;
  EXPECT_EQ(b.calc.evaluations, 3 * filled);
  // An edit now goes through the graph: D and F follow.
  b.edit("A2", "1000");
  EXPECT_EQ(b.text("B2"), "2000");
  EXPECT_EQ(b.text("C1"), "2001");
  EXPECT_EQ(b.text("D2"), num(want_c(2, 3) + 2000));
  EXPECT_EQ(b.text("F1"), "2007");  // D1 = C1 + B1 = 2001 + 6
}

// Ids recycled by edits: the keys of a later pass no longer follow id order.
TEST(RowIndex, RecycledIdsAfterEdits) {
  Book b;
  fill(b);
  b.recalc();
  const std::uint32_t rows[] = {2999, 2998, 5, 4};
  for (std::uint32_t n : rows) b.edit("B" + std::to_string(n), "");
  for (std::uint32_t n : rows) b.edit("B" + std::to_string(n), "=A" + std::to_string(n) + "*4");
  std::vector<CellKey> all;
  for (std::uint32_t n = 1; n <= kRows; ++n)
    if (!gap(n))
      for (std::uint32_t col = 1; col <= 3; ++col) all.push_back(CellKey{0, CellRef{n - 1, col}});
  b.calc.run(b.wb, all);
  EXPECT_EQ(b.calc.evaluations, all.size());
  EXPECT_EQ(b.text("B3"), "6");
  EXPECT_EQ(b.text("B4"), "16");
  EXPECT_EQ(b.text("B5"), "20");
  EXPECT_EQ(b.text("C3"), "17");
  EXPECT_EQ(b.text("D4"), "37");  // (B5 + 1) + B4
  EXPECT_EQ(b.text("B2999"), "11996");
  EXPECT_EQ(b.text("C2998"), "11997");
  EXPECT_EQ(b.text("D2999"), "11997");  // (B3000, empty, + 1) + B2999
  b.edit("A5", "1");
  EXPECT_EQ(b.text("B5"), "4");
  EXPECT_EQ(b.text("C4"), "5");
  EXPECT_EQ(b.text("D4"), "21");
}

}  // namespace pass_host_test
