// TAKE, DROP, CHOOSEROWS, CHOOSECOLS, EXPAND, WRAPROWS, WRAPCOLS, TOROW, TOCOL,
// VSTACK and HSTACK. Expected arrays by hand.
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace dynamic_reshape_test {

using namespace fntest;

// Runs tables of calls to the functions that cut, pick, pad, wrap, flatten and stack arrays, and
// compares each result with an expected value. A test builds its Case rows and hands them to run,
// which evaluates the named function through call. The builders v and ref keep a value given
// directly apart from one given by reference, which matters for empties. The shared values are
// const, so the tests do not depend on their order.
struct Case {
  const char* name;
  std::vector<Arg> args;
  Value want;
};

Arg v(Value x) { return Arg::val(std::move(x)); }
Arg ref(Value x) { return Arg::ref(std::move(x)); }
// An empty value passed directly counts as an argument left out: TAKE with kOmitted for the rows
// keeps all three. The same empty passed through ref reads as 0, and TAKE then gives kCalcErr.
const Arg kOmitted = Arg::val(Value());
const Value kEmpty;
const Value kNA(CellError::NA);
const Value kVal(CellError::Value);
const Value kNumErr(CellError::Num);
const Value kCalcErr(CellError::Calc);

void run(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // The cases share a single comparison line, so the trace is what tells which row failed. The
    // index counts from 0 and restarts with each call to run.
    SCOPED_TRACE(std::string(c.name) + " case " + std::to_string(i));
    Value got = call(c.name, c.args);
    EXPECT_VALUE(got, c.want);
  }
}

// Numbered in reading order, so a result shows which cells it took: with r and c from 0, a cell
// holds 3r + c + 1.
const Value k3x3 = arr({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});

// A positive count works from the start and a negative one from the end. TAKE clamps a count of 5
// to the three rows there are, but 1e16 is kNumErr. Taking 0 rows or dropping all three leaves
// nothing, which is kCalcErr, since a result array cannot be empty.
TEST(DynamicReshape, TakeAndDrop) {
  run({
      {"TAKE", {v(k3x3), v(2)}, arr({{1, 2, 3}, {4, 5, 6}})},
      {"TAKE", {v(k3x3), v(-2)}, arr({{4, 5, 6}, {7, 8, 9}})},
      {"TAKE", {v(k3x3), v(5)}, k3x3},
      {"TAKE", {v(k3x3), v(0)}, kCalcErr},
      {"TAKE", {v(k3x3), kOmitted, v(1)}, col({1, 4, 7})},
      {"TAKE", {v(k3x3), v(-1), v(-2)}, row({8, 9})},
      {"TAKE", {v(k3x3), v(1e16)}, kNumErr},
      {"TAKE", {v(k3x3), ref(kEmpty)}, kCalcErr},
      {"TAKE", {v(k3x3), v(1), v(0)}, kCalcErr},
      {"DROP", {v(k3x3), v(1)}, arr({{4, 5, 6}, {7, 8, 9}})},
      {"DROP", {v(k3x3), v(-1)}, arr({{1, 2, 3}, {4, 5, 6}})},
      {"DROP", {v(k3x3), v(3)}, kCalcErr},
      {"DROP", {v(k3x3), v(-3)}, kCalcErr},
      {"DROP", {v(k3x3), v(0)}, k3x3},
      {"DROP", {v(k3x3), v(1), v(-2)}, col({4, 7})},
      {"DROP", {v(k3x3), v("x")}, kVal},
  });
}

// Positions count from 1, or back from the end when negative, and are not clamped: 0, 5 and -5 on
// four rows are kVal. A repeated position repeats the row, and 2.9 is cut to 2. Here 1e16 is kVal,
// while TAKE answers kNumErr for it.
TEST(DynamicReshape, ChooseRowsAndCols) {
  const Value four = col({"a", "b", "c", "d"});
  run({
      {"CHOOSEROWS", {v(four), v(1), v(-1)}, col({"a", "d"})},
      {"CHOOSEROWS", {v(four), v(col({2, 2}))}, col({"b", "b"})},
      {"CHOOSEROWS", {v(four), v(0)}, kVal},
      {"CHOOSEROWS", {v(four), v(5)}, kVal},
      {"CHOOSEROWS", {v(four), v(-5)}, kVal},
      {"CHOOSEROWS", {v(four), v(2.9)}, arr({{"b"}})},
      {"CHOOSEROWS", {v(four), v(1e16)}, kVal},
      {"CHOOSEROWS", {v(four), v(CellError::Div0)}, Value(CellError::Div0)},
      {"CHOOSECOLS", {v(k3x3), v(3), v(1)}, arr({{3, 1}, {6, 4}, {9, 7}})},
      {"CHOOSECOLS", {v(k3x3), v(-1)}, col({3, 6, 9})},
      {"CHOOSECOLS", {v(k3x3), v(4)}, kVal},
  });
}

// The sizes are totals, not additions, so a size below the source is kVal. 1000 by 10001 fails
// although neither side is too long by itself, because it makes 10,001,000 cells. An error given
// as the padding fills the new cells instead of becoming the result, and an array given as padding
// supplies its first cell.
TEST(DynamicReshape, Expand) {
  const Value two = arr({{1, 2}, {3, 4}});
  run({
      {"EXPAND", {v(two), v(3), v(3)}, arr({{1, 2, kNA}, {3, 4, kNA}, {kNA, kNA, kNA}})},
      {"EXPAND", {v(two), v(3), v(3), v(0)}, arr({{1, 2, 0}, {3, 4, 0}, {0, 0, 0}})},
      {"EXPAND", {v(two), v(3)}, arr({{1, 2}, {3, 4}, {kNA, kNA}})},
      {"EXPAND", {v(two), kOmitted, v(3)}, arr({{1, 2, kNA}, {3, 4, kNA}})},
      {"EXPAND", {v(two), v(1)}, kVal},
      {"EXPAND", {v(two), v(2), v(1)}, kVal},
      {"EXPAND", {v(two), v(-3)}, kVal},
      {"EXPAND", {v(two), v(1048577)}, kNumErr},
      {"EXPAND", {v(two), v(2), v(16385)}, kNumErr},
      {"EXPAND", {v(two), v(1000), v(10001)}, kNumErr},
      {"EXPAND", {v(two), v(2), v(3), v(CellError::Div0)}, arr({{1, 2, CellError::Div0}, {3, 4, CellError::Div0}})},
      {"EXPAND", {v(two), v(2), v(3), v(row({"p", "q"}))}, arr({{1, 2, "p"}, {3, 4, "p"}})},
  });
}

// The source must be a single row or column, so a 2 by 2 array is kVal. WRAPCOLS fills downwards:
// 1, 2 then 3, 4 then 5 and a pad, which reads across as 1, 3, 5 and 2, 4, kNA. A width of 10 is
// not padded out, and 0.5 is cut to 0 and refused.
TEST(DynamicReshape, Wrap) {
  const Value five = row({1, 2, 3, 4, 5});
  run({
      {"WRAPROWS", {v(five), v(2)}, arr({{1, 2}, {3, 4}, {5, kNA}})},
      {"WRAPROWS", {v(five), v(2), v(0)}, arr({{1, 2}, {3, 4}, {5, 0}})},
      {"WRAPROWS", {v(five), v(10)}, five},
      {"WRAPROWS", {v(five), v(0.5)}, kNumErr},
      {"WRAPROWS", {v(col({1, 2, 3})), v(2.9)}, arr({{1, 2}, {3, kNA}})},
      {"WRAPCOLS", {v(five), v(2)}, arr({{1, 3, 5}, {2, 4, kNA}})},
      {"WRAPCOLS", {v(arr({{1, 2}, {3, 4}})), v(2)}, kVal},
      {"WRAPROWS", {v(arr({{1, 2}, {3, 4}})), v(2)}, kVal},
      {"WRAPROWS", {v(five), v(1e308 * 10)}, kNumErr},
  });
}

// The second argument runs from 0 to 3: 1 drops empties, 2 drops errors, 3 drops both. It is cut
// to a whole number before the range check, so -0.5 passes as 0 while -1 fails. A true third
// argument reads down the columns, giving 1, 3, 2, 4.
TEST(DynamicReshape, ToRowToCol) {
  const Value two = arr({{1, 2}, {3, 4}});
  const Value holes = arr({{1, kEmpty}, {kNA, "x"}});
  run({
      {"TOROW", {v(two)}, row({1, 2, 3, 4})},
      {"TOROW", {v(two), kOmitted, v(true)}, row({1, 3, 2, 4})},
      {"TOCOL", {v(two)}, col({1, 2, 3, 4})},
      {"TOCOL", {v(holes), v(1)}, col({1, kNA, "x"})},
      {"TOCOL", {v(holes), v(2)}, col({1, kEmpty, "x"})},
      {"TOCOL", {v(holes), v(3), v(true)}, col({1, "x"})},
      {"TOROW", {v(arr({{kEmpty, kNA}})), v(3)}, kCalcErr},
      {"TOROW", {v(two), v(4)}, kVal},
      {"TOROW", {v(two), v(-1)}, kVal},
      {"TOROW", {v(two), v(-0.5)}, row({1, 2, 3, 4})},
      {"TOROW", {v(row({"", kEmpty})), v(1)}, arr({{""}})},
  });
}

// Narrower pieces are padded with kNA to the widest one, and a scalar counts as a 1 by 1 piece. An
// error given as a whole argument becomes the result, but an error inside an array stays an
// ordinary cell.
TEST(DynamicReshape, Stacks) {
  run({
      {"VSTACK", {v(row({1, 2})), v(row({3, 4, 5}))}, arr({{1, 2, kNA}, {3, 4, 5}})},
      {"HSTACK", {v(col({1, 2})), v(3)}, arr({{1, 3}, {2, kNA}})},
      {"VSTACK", {v(arr({{1, 2}, {3, 4}})), v(CellError::Ref)}, Value(CellError::Ref)},
      {"VSTACK", {v(1), v("a"), v(true)}, col({1, "a", true})},
      {"HSTACK", {v(1), v(row({2, 3}))}, row({1, 2, 3})},
      {"VSTACK", {v(col({kNA}))}, arr({{kNA}})},
  });
}

}  // namespace dynamic_reshape_test
