// SORT, SORTBY, FILTER and UNIQUE. Expected arrays by hand.
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace dynamic_sort_test {

using namespace fntest;

using Case = ArgCase;

// Checks how rows are ordered, selected and deduplicated, using tables of calls whose runner and
// argument builders come from the shared test support. SORT takes its keys from the array itself
// and SORTBY from separate vectors, and both put rows in order by the same kind of comparison.
// FILTER picks rows or columns by a mask, and UNIQUE compares whole rows or columns. Ordering
// treats nearly equal numbers as ties, while UNIQUE keeps them apart.
const Value kEmpty;
const Value kNA(CellError::NA);
const Value kVal(CellError::Value);
// Handled apart from other errors: kNA in a key has a place in the order, while kCirc in a key
// turns the whole result into kCirc.
const Value kCirc(CellError::Circ);

TEST(DynamicSort, Sort) {
  // Ascending order is numbers, text, errors, then empties. Descending reverses that except for
  // the empty cell, which stays last both ways.
  const Value mixed = col({3, kEmpty, 1, kNA, "x"});
  // With keys 2 then 1, a single order of -1 applies to both keys, giving b, a, c, B. Orders of 1
  // and -1 sort the second column upwards and break its ties downwards, giving c, B, b, a. Three
  // orders for two keys are refused.
  const Value pairs = arr({{"b", 2}, {"a", 2}, {"B", 1}, {"c", 1}});
  // The sort has to be stable: 1.0000000000000002 and 1.0 tie and stay in input order. An error as
  // the array is returned before the sort index is checked, so kRef-like input with index 99 gives
  // that error and not kVal. Without the fourth argument a single row is one item and comes back
  // unchanged.
  run({
      {"SORT", {v(col({3, 1, 2}))}, col({1, 2, 3})},
      {"SORT", {v(col({3, 1, 2})), v(1), v(-1)}, col({3, 2, 1})},
      {"SORT", {v(mixed)}, col({1, 3, "x", kNA, kEmpty})},
      {"SORT", {v(mixed), v(1), v(-1)}, col({kNA, "x", 3, 1, kEmpty})},
      {"SORT", {v(col({3, 1})), v(0)}, kVal},
      {"SORT", {v(col({3, 1})), v(2)}, kVal},
      {"SORT", {v(col({3, 1})), v(1), v(2)}, kVal},
      {"SORT", {v(pairs), v(row({1, 2})), v(row({1, -1, 1}))}, kVal},
      {"SORT", {v(pairs), v(row({2, 1})), v(-1)}, arr({{"b", 2}, {"a", 2}, {"c", 1}, {"B", 1}})},
      {"SORT", {v(pairs), v(row({2, 1})), v(row({1, -1}))}, arr({{"c", 1}, {"B", 1}, {"b", 2}, {"a", 2}})},
      // b and B compare equal and keep their input order.
      {"SORT", {v(pairs)}, arr({{"a", 2}, {"b", 2}, {"B", 1}, {"c", 1}})},
      {"SORT", {v(pairs), v(row({1, 1}))}, arr({{"a", 2}, {"b", 2}, {"B", 1}, {"c", 1}})},
      {"SORT", {v(col({1.0000000000000002, 1.0, 0.5}))}, col({0.5, 1.0000000000000002, 1.0})},
      {"SORT", {v(row({3, 1, 2})), kOmitted, kOmitted, v(true)}, row({1, 2, 3})},
      {"SORT", {v(row({3, 1, 2}))}, row({3, 1, 2})},
      {"SORT", {v(arr({{3, 1}, {"a", "b"}})), v(1), kOmitted, v(true)}, arr({{1, 3}, {"b", "a"}})},
      {"SORT", {v(arr({{3, 1}, {"a", "b"}})), v(2), kOmitted, v(true)}, arr({{3, 1}, {"a", "b"}})},
      {"SORT", {v(col({2, 1})), v(col({1, CellError::Div0}))}, Value(CellError::Div0)},
      {"SORT", {v(CellError::Ref), v(99)}, Value(CellError::Ref)},
      {"SORT", {v(5)}, arr({{5}})},
      // A circular key leaves every row's place unknown; a circular value elsewhere
      // moves with its row.
      {"SORT", {v(col({2, kCirc, 1}))}, col({kCirc, kCirc, kCirc})},
      {"SORT", {v(arr({{2, kCirc}, {1, 5}}))}, arr({{1, 5}, {2, kCirc}})},
      {"SORT", {v(arr({{2, kCirc}, {1, 5}})), v(2)}, arr({{kCirc, kCirc}, {kCirc, kCirc}})},
      {"SORT", {v(row({3, kCirc})), kOmitted, kOmitted, v(true)}, row({kCirc, kCirc})},
  });
}

// Keys must match the array in length and direction, so a row of three is refused for a column of
// three. Orders are cut to whole numbers first: -1.7 works as -1, while 0.5 becomes 0 and fails. A
// circular cell in the second key spoils the result even though the first key has no ties.
TEST(DynamicSort, SortBy) {
  // Keys 3, 1, 2 belong to x, y, z, so ascending gives y, z, x. With keys 1, 1, 0 upwards and then
  // 1, 3, 2 downwards, z comes first and the tie puts y before x.
  const Value a = col({"x", "y", "z"});
  run({
      {"SORTBY", {v(a), v(col({3, 1, 2}))}, col({"y", "z", "x"})},
      {"SORTBY", {v(a), v(col({3, 1, 2})), v(-1)}, col({"x", "z", "y"})},
      {"SORTBY", {v(a), v(col({1, 1, 0})), v(1), v(col({1, 3, 2})), v(-1)}, col({"z", "y", "x"})},
      {"SORTBY", {v(row({"x", "y", "z"})), v(row({2, 3, 1}))}, row({"z", "x", "y"})},
      {"SORTBY", {v(a), v(col({1, 2}))}, kVal},
      {"SORTBY", {v(a), v(col({1, 2, 3})), v(1), v(row({1, 2, 3}))}, kVal},
      {"SORTBY", {v(a), v(col({3, 1, 2})), v(-1.7)}, col({"x", "z", "y"})},
      {"SORTBY", {v(a), v(col({3, 1, 2})), v(0)}, kVal},
      {"SORTBY", {v(a), v(col({3, 1, 2})), v(0.5)}, kVal},
      {"SORTBY", {v(a), v(col({3, 1, 2})), kOmitted}, col({"y", "z", "x"})},
      {"SORTBY", {v(a), v(CellError::NA)}, kNA},
      {"SORTBY", {v(a), v(col({3, 1, 2})), v(1), v(col({1, 1, 1}))}, col({"y", "z", "x"})},
      {"SORTBY", {v(a), v(col({3, 1, 2})), v(1), v(col({1, kCirc, 1}))}, col({kCirc, kCirc, kCirc})},
      {"SORTBY", {v(col({1, kCirc, 3})), v(col({3, 1, 2}))}, col({kCirc, 3, 1})},
  });
}

// An empty mask cell counts as false, but text is kVal even when it spells TRUE, and an error in
// the mask is the result. When nothing matches, the third argument is returned; leaving it out
// gives the Calc error, while an empty cell by reference counts as given.
TEST(DynamicSort, Filter) {
  const Value data = arr({{1, "a"}, {2, "b"}, {3, "c"}});
  // The shape of the mask picks the axis: a row of three fits the three columns here, so 0, 1, 0
  // keeps the column 2, 5.
  const Value wide = arr({{1, 2, 3}, {4, 5, 6}});
  run({
      {"FILTER", {v(data), v(col({true, false, 1}))}, arr({{1, "a"}, {3, "c"}})},
      {"FILTER", {v(wide), v(row({0, 1, 0}))}, col({2, 5})},
      {"FILTER", {v(data), v(col({true, "TRUE", true}))}, kVal},
      {"FILTER", {v(data), v(col({true, kNA, true}))}, kNA},
      {"FILTER", {v(data), v(col({kEmpty, true, kEmpty}))}, arr({{2, "b"}})},
      {"FILTER", {v(data), v(col({0, 0, 0}))}, Value(CellError::Calc)},
      {"FILTER", {v(data), v(col({0, 0, 0})), v("none")}, Value("none")},
      {"FILTER", {v(data), v(col({0, 0, 0})), ref(kEmpty)}, kEmpty},
      {"FILTER", {v(data), v(col({0, 0, 0})), kOmitted}, Value(CellError::Calc)},
      {"FILTER", {v(data), v(col({0, 0, 0})), v(row({8, 9}))}, row({8, 9})},
      {"FILTER", {v(wide), v(row({0, 0, 0}))}, Value(CellError::Calc)},
      {"FILTER", {v(data), v(col({true, false}))}, kVal},
      {"FILTER", {v(row({7, 8})), v(true)}, row({7, 8})},
      {"FILTER", {v(row({7, 8})), v(false)}, Value(CellError::Calc)},
      {"FILTER", {v(7), v(true)}, arr({{7}})},
      {"FILTER", {v(row({kNA, 8})), v(row({1, 0}))}, arr({{kNA}})},
  });
}

// The first spelling met is kept, and case is ignored beyond ASCII too, so É falls under é while e
// stays separate. A true third argument keeps only rows that occur once: a and A count as two
// occurrences, leaving b. A true second argument compares columns instead of rows.
TEST(DynamicSort, Unique) {
  run({
      {"UNIQUE", {v(col({"a", "A", "b"}))}, col({"a", "b"})},
      {"UNIQUE", {v(col({"a", "A", "b"})), v(false), v(true)}, arr({{"b"}})},
      {"UNIQUE", {v(col({1, 1})), v(false), v(true)}, Value(CellError::Calc)},
      {"UNIQUE", {v(col({1, true, "1"}))}, col({1, true, "1"})},
      {"UNIQUE", {v(col({0.3, 0.1 + 0.2}))}, col({0.3, 0.1 + 0.2})},
      {"UNIQUE", {v(col({0, kEmpty, "", false, kEmpty}))}, col({0, kEmpty, "", false})},
      {"UNIQUE", {v(arr({{1, 2}, {1, 3}, {1, 2}}))}, arr({{1, 2}, {1, 3}})},
      {"UNIQUE", {v(arr({{1, 2, 1}, {5, 6, 5}})), v(true)}, arr({{1, 2}, {5, 6}})},
      {"UNIQUE", {v(col({kNA, kNA, CellError::Div0}))}, col({kNA, CellError::Div0})},
      {"UNIQUE", {v(col({"é", "É", "e"}))}, col({"é", "e"})},
  });
}

}  // namespace dynamic_sort_test
