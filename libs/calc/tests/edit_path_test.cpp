// The road of one edit through a long chain: the dirty closure walks the chain link by
// link, formulas over numbers at hand compute without nesting, and the results go back
// into bands an earlier snapshot of the workbook still shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc_test_support.h"
#include "model/store.h"

namespace edit_path_test {

using calc::recalc::Calc;
using calc::recalc::CellKey;
using calc_test::at;
using calc_test::Book;
using calc_test::show;
using core::addr::CellRef;
using core::value::Value;

std::string a(std::uint32_t row) { return "A" + std::to_string(row + 1); }

// A1 = input, A{n} = A{n-1}+1 below it.
void chain(Book& b, std::uint32_t rows) {
  b.put("A1", "1");
  for (std::uint32_t r = 1; r < rows; ++r) b.put(a(r), "=" + a(r - 1) + "+1");
}

// Every value of column A after `edited` computed its edit must be what a fresh
// recalculation of the same cells gives.
void expect_as_full(const Book& edited, std::uint32_t rows, const std::string& label) {
  Book fresh;
  fresh.wb = edited.wb;
  fresh.recalc();
  for (std::uint32_t r = 0; r < rows; ++r) {
    EXPECT_EQ(edited.text(a(r)), fresh.text(a(r))) << label << " at " << a(r);
    if (edited.text(a(r)) != fresh.text(a(r))) return;
  }
  EXPECT_EQ(edited.calc.circular, fresh.calc.circular) << label;
}

// The chain carries whatever A1 holds: numbers on the quick road, and inputs that leave
// it (texts, errors, logicals, empty cells, overflow) through the value operators.
TEST(EditPath, ChainCarriesEveryKindOfInput) {
  constexpr std::uint32_t kRows = 300;
  const char* inputs[] = {"5", "-0", "x", "", "=1/0", "1e308", "TRUE", "2.5", "=A1"};
  Book b;
  chain(b, kRows);
  b.recalc();
  for (const char* input : inputs) {
    b.edit("A1", input);
    expect_as_full(b, kRows, std::string("A1 = ") + input);
  }
}

// Links the quick road cannot take in the middle of the chain: an overflowing product,
// a tree formula, a link reading a cell below it (computed on demand), a division by a
// cell holding zero, and a loop at the end.
TEST(EditPath, ChainWithLinksOffTheQuickRoad) {
  struct Case {
    const char* name;
    std::uint32_t row;
    const char* formula;
  };
  const Case cases[] = {
      {"overflow", 100, "=A100*1E307"},
      {"tree formula", 100, "=SUM(A100)+1"},
      {"reads below", 100, "=A100+A250"},
      {"zero divisor", 100, "=A100/B1"},
      {"text operand", 100, "=A100+C1"},
      {"loop", 299, "=A299+A300"},
      {"spilled operand", 100, "=A100+D3"},
      {"operand in a loop", 100, "=A100+E1"},
  };
  constexpr std::uint32_t kRows = 300;
  for (const auto& c : cases) {
    Book b;
    chain(b, kRows);
    b.put("B1", "0");
    b.put("C1", "x");
    // An array that follows the input, and a loop that reads it.
    b.put("D1", "=SEQUENCE(3)*A1");
    b.put("E1", "=E2+A1");
    b.put("E2", "=E1");
    b.put(a(c.row), c.formula);
    b.recalc();
    for (const char* input : {"7", "1e300", "0"}) {
      b.edit("A1", input);
      expect_as_full(b, kRows, std::string(c.name) + " with A1 = " + input);
    }
  }
}

// An edit evaluates each dependant once, whichever road it takes.
TEST(EditPath, EachDependantIsEvaluatedOnce) {
  constexpr std::uint32_t kRows = 5000;
  Book b;
  chain(b, kRows);
  b.put("B1", "=A1*2");
  b.put("B5000", "=A4999+B1");
  b.recalc();
  b.edit("A1", "3");
  EXPECT_EQ(b.calc.evaluations, kRows - 1 + 2);
  EXPECT_EQ(b.text("A5000"), "5002");
  EXPECT_EQ(b.text("B5000"), std::to_string(5001 + 6));
}

// The undo history keeps the workbook as it was, sharing its bands: the edit's results
// go into copies of the bands whose values changed, and the snapshot keeps its values.
TEST(EditPath, ResultsGoIntoCopiesOfSharedBands) {
  constexpr std::uint32_t kRows = 64 * 40;
  Book b;
  chain(b, kRows);
  b.recalc();
  const calc::wb::Workbook before = b.wb;
  const std::uint64_t copies = model::store::CellStore::band_copies();
  b.edit("A1", "10");
  // The sheet and band 0 were made writable by the edit itself; each other band once.
  EXPECT_EQ(model::store::CellStore::band_copies() - copies, kRows / 64);
  EXPECT_EQ(b.text(a(kRows - 1)), std::to_string(10 + kRows - 1));
  EXPECT_EQ(show(before.sheets[0]->value(at(a(kRows - 1)))), std::to_string(kRows));
  for (std::uint32_t r = 0; r < kRows; r += 97) EXPECT_EQ(show(before.sheets[0]->value(at(a(r)))), std::to_string(r + 1));

  // The same value again changes no result: no band is copied.
  const calc::wb::Workbook again = b.wb;
  const std::uint64_t copies2 = model::store::CellStore::band_copies();
  b.edit("A1", "10");
  EXPECT_EQ(model::store::CellStore::band_copies() - copies2, 1u);  // the edited band only
  EXPECT_EQ(b.text(a(kRows - 1)), std::to_string(10 + kRows - 1));
  EXPECT_EQ(show(again.sheets[0]->value(at(a(kRows - 1)))), std::to_string(10 + kRows - 1));
}

}  // namespace edit_path_test
