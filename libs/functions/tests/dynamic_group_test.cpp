// GROUPBY and PIVOTBY with their aggregations, headers, totals, sorting and filters.
// Expected tables by hand; the variances with python3's statistics module.
#include <gtest/gtest.h>

#include <vector>

#include "dynamic_detail.h"
#include "test_support.h"

namespace dynamic_group_test {

using namespace fntest;
namespace dyn = functions::dynamic;

// Table-driven checks of the grouping functions and of the aggregation layer below them. The two
// aggregate tests call dyn::parse_agg and dyn::aggregate directly, while the GROUPBY and PIVOTBY
// tables go through run, which calls each function by name and compares the whole result with a
// hand-worked table. Small constant columns at namespace scope serve as input to several tests, so
// changing one value alters the expected tables of each test that uses it. The last two tests
// build large inputs, one for the size check and one for many distinct keys.
struct Case {
  const char* name;
  std::vector<Arg> args;
  Value want;
};

Arg v(Value x) { return Arg::val(std::move(x)); }
// Fills an argument position that a case leaves at its default, so that later positions can still
// be reached; it holds an empty value.
const Arg kOmitted = Arg::val(Value());
const Value kEmpty;
const Value kVal(CellError::Value);
const Value kTotal("Total");

// Many cases share one function name, so the trace adds the index within the table; that index is
// what identifies a failing row.
void run(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.name) + " case " + std::to_string(i));
    Value got = call(c.name, c.args);
    EXPECT_VALUE(got, c.want);
  }
}

// Numeric codes are truncated (9.7 acts as 9) and an array counts by its first cell, so {2, "x"}
// selects Count. Names ignore case, outer spaces and the _xlfn. prefix. The text "9" and the
// boolean true are refused, not converted to numbers. Code 12 works but 112 does not, although 109
// is accepted as 9.
TEST(DynamicAggregate, NamesAndNumbers) {
  struct Case {
    Value fn;
    // An empty optional means that parsing must fail with CellError::Value.
    std::optional<dyn::Agg> want;
  };
  const std::vector<Case> cases = {
      {"sum", dyn::Agg::Sum},          {" Sum ", dyn::Agg::Sum},       {"_xlfn.SUM", dyn::Agg::Sum},
      {9, dyn::Agg::Sum},              {109, dyn::Agg::Sum},           {9.7, dyn::Agg::Sum},
      {"stdev", dyn::Agg::StdevS},     {"VARP", dyn::Agg::VarP},       {12, dyn::Agg::Median},
      {row({2, "x"}), dyn::Agg::Count}, {"sums", std::nullopt},        {0, std::nullopt},
      {13, std::nullopt},              {112, std::nullopt},            {true, std::nullopt},
      {"_xlfn.", std::nullopt},        {"9", std::nullopt},            {Value(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = dyn::parse_agg(c.fn);
    if (c.want) {
      // The fatal form is needed because the next line dereferences the result, which is only
      // valid when it holds a value. A failure here also ends the test, leaving later cases unrun.
      ASSERT_TRUE(got.has_value()) << show(c.fn);
      EXPECT_EQ(*got, *c.want) << show(c.fn);
    } else {
      ASSERT_FALSE(got.has_value()) << show(c.fn);
      EXPECT_EQ(got.error(), CellError::Value) << show(c.fn);
    }
  }
  // An error passed as the function argument comes back as itself instead of turning into
  // CellError::Value.
  EXPECT_EQ(dyn::parse_agg(Value(CellError::NA)).error(), CellError::NA);
}

TEST(DynamicAggregate, Results) {
  using dyn::Agg;
  // The mean is 40 / 8 = 5 and the squared deviations add up to 32. The population variance is
  // therefore 32 / 8 = 4 and the sample variance 32 / 7 = 4.5714..., with deviations 2 and
  // 2.138...
  const std::vector<Value> spread{2, 4, 4, 4, 5, 5, 7, 9};
  // Only 1 and 3 count as numbers, so Sum is 4 and not 5: true is not taken as 1. CountA gives 4
  // because it skips just the empty cell.
  const std::vector<Value> mixed{1, "x", true, kEmpty, 3};
  // Sum passes the error on, Count skips it and gives 2, and CountA includes it and gives 3.
  const std::vector<Value> with_error{1, CellError::Div0, 3};
  // With no number at all the outcome depends on the aggregation: Sum, Max and Product give 0,
  // Average and VarP give Div0, and Median gives Num.
  const std::vector<Value> none{"x", kEmpty};
  struct Case {
    Agg agg;
    std::vector<Value> values;
    Value want;
  };
  // The sample forms divide by n - 1, so a single value gives Div0 where VarP gives 0. An even
  // count makes Median average the middle pair, (2 + 3) / 2 = 2.5. Adding 1e308 twice exceeds the
  // range of a double and must surface as Num, not as infinity.
  const std::vector<Case> cases = {
      {Agg::Sum, mixed, 4},
      {Agg::Average, mixed, 2},
      {Agg::Count, mixed, 2},
      {Agg::CountA, mixed, 4},
      {Agg::Max, mixed, 3},
      {Agg::Min, mixed, 1},
      {Agg::Product, mixed, 3},
      {Agg::Sum, with_error, CellError::Div0},
      {Agg::Count, with_error, 2},
      {Agg::CountA, with_error, 3},
      {Agg::Sum, none, 0},
      {Agg::Max, none, 0},
      {Agg::Product, none, 0},
      {Agg::Average, none, CellError::Div0},
      {Agg::Median, none, CellError::Num},
      {Agg::VarP, none, CellError::Div0},
      {Agg::StdevS, {5}, CellError::Div0},
      {Agg::VarS, {5}, CellError::Div0},
      {Agg::VarP, {5}, 0},
      {Agg::Median, {1, 2, 3, 10}, 2.5},
      {Agg::Median, {10, 1, 3}, 3},
      {Agg::VarS, spread, 4.571428571428571},
      {Agg::VarP, spread, 4},
      {Agg::StdevS, spread, 2.138089935299395},
      {Agg::StdevP, spread, 2},
      {Agg::Sum, {1e308, 1e308}, CellError::Num},
      {Agg::Sum, {-0.0}, 0},
  };
  for (const auto& c : cases) {
    Value got = dyn::aggregate(c.agg, c.values);
    EXPECT_VALUE(got, c.want) << static_cast<int>(c.agg);
  }
}

// Equal keys are deliberately not adjacent, so grouping has to gather scattered rows: a = 2 + 5 =
// 7, b = 1 + 3 + 6 = 10, c = 4, total 21.
const Value kKeys = col({"b", "a", "b", "c", "a", "b"});
const Value kSales = col({1, 2, 3, 4, 5, 6});

// In the sort argument the magnitude picks the output column and the sign the direction: -2 orders
// by sums descending, giving 10, 7, 4. Column 3 does not exist here and falls back to ascending
// keys. The total row takes no part in sorting; the sign of the fifth argument puts it above or
// below, and 0 drops it. An error in the eighth argument has no effect.
TEST(DynamicGroupBy, SortingAndTotals) {
  run({
      {"GROUPBY", {v(kKeys), v(kSales), v(9)}, arr({{"a", 7}, {"b", 10}, {"c", 4}, {kTotal, 21}})},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, kOmitted, v(-1)}, arr({{"c", 4}, {"b", 10}, {"a", 7}, {kTotal, 21}})},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, kOmitted, v(2)}, arr({{"c", 4}, {"a", 7}, {"b", 10}, {kTotal, 21}})},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, kOmitted, v(-2)}, arr({{"b", 10}, {"a", 7}, {"c", 4}, {kTotal, 21}})},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, kOmitted, v(3)}, arr({{"a", 7}, {"b", 10}, {"c", 4}, {kTotal, 21}})},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, v(0)}, arr({{"a", 7}, {"b", 10}, {"c", 4}})},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, v(-1)}, arr({{kTotal, 21}, {"a", 7}, {"b", 10}, {"c", 4}})},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, v(2)}, arr({{"a", 7}, {"b", 10}, {"c", 4}, {kTotal, 21}})},
      {"GROUPBY", {v(kKeys), v(kSales), v("count")}, arr({{"a", 2}, {"b", 3}, {"c", 1}, {kTotal, 6}})},
      {"GROUPBY", {v(kKeys), v(kSales), v("sums")}, kVal},
      {"GROUPBY", {v(kKeys), v(kSales), v(true)}, kVal},
      {"GROUPBY", {v(col({1, 2, 3, 4, 5})), v(kSales), v(9)}, kVal},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), v(1e16)}, Value(CellError::Num)},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, kOmitted, kOmitted, kOmitted, v(CellError::NA)},
       arr({{"a", 7}, {"b", 10}, {"c", 4}, {kTotal, 21}})},
  });
}

// With the header argument omitted, text above a number in the values column marks the first row
// as headers, which are then shown. Mode 1 removes that row from the data without showing it, and
// mode 2 treats all rows as data and generates "Field 1" and "Value 1". Modes outside 0 to 3, such
// as 4 and -1, give CellError::Value.
TEST(DynamicGroupBy, HeadersAndLabels) {
  const Value keys = col({"Region", "b", "a", "b"});
  const Value sales = col({"Sales", 1, 2, 3});
  run({
      {"GROUPBY", {v(keys), v(sales), v(9), v(3)}, arr({{"Region", "Sales"}, {"a", 2}, {"b", 4}, {kTotal, 6}})},
      {"GROUPBY", {v(keys), v(sales), v(9)}, arr({{"Region", "Sales"}, {"a", 2}, {"b", 4}, {kTotal, 6}})},
      {"GROUPBY", {v(keys), v(sales), v(9), v(1)}, arr({{"a", 2}, {"b", 4}, {kTotal, 6}})},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), v(2), v(0)},
       arr({{"Field 1", "Value 1"}, {"a", 7}, {"b", 10}, {"c", 4}})},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), v(4)}, kVal},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), v(-1)}, kVal},
      // Two key columns: the total row pads the second with an empty cell.
      {"GROUPBY", {v(arr({{"x", 1}, {"x", 2}, {"x", 1}})), v(col({5, 6, 7})), v(9)},
       arr({{"x", 1, 12}, {"x", 2, 6}, {kTotal, kEmpty, 18}})},
  });
}

// Text keys match without regard to case and keep the first spelling, so "A" and "a" merge as "A"
// with 1 + 3 = 4, while the number 1 and the text "1" stay apart. Header mode 0 is passed where
// the values start with "x", since that row would otherwise be taken for headers. A filter of two
// entries over six rows drops the rows past its end, and one that leaves no rows gives Calc.
TEST(DynamicGroupBy, KeysErrorsAndFilters) {
  run({
      {"GROUPBY", {v(col({"A", "b", "a"})), v(col({1, 2, 3})), v(9), kOmitted, v(0)}, arr({{"A", 4}, {"b", 2}})},
      {"GROUPBY", {v(col({1, "1", 1})), v(col({1, 2, 3})), v(9), kOmitted, v(0)}, arr({{1, 4}, {"1", 2}})},
      {"GROUPBY", {v(col({"a", "a", "b"})), v(col({1, CellError::Div0, 3})), v(9)},
       arr({{"a", CellError::Div0}, {"b", 3}, {kTotal, CellError::Div0}})},
      {"GROUPBY", {v(col({"a", "a", "b"})), v(col({1, CellError::Div0, 3})), v(2)}, arr({{"a", 1}, {"b", 1}, {kTotal, 2}})},
      {"GROUPBY", {v(col({"a", "a", "b"})), v(col({1, CellError::Div0, 3})), v(3)}, arr({{"a", 2}, {"b", 1}, {kTotal, 3}})},
      {"GROUPBY", {v(col({"a", "b"})), v(col({"x", 5})), v(6), v(0), v(0)}, arr({{"a", 0}, {"b", 5}})},
      {"GROUPBY", {v(col({"a", "b"})), v(col({"x", 5})), v(1), v(0), v(0)}, arr({{"a", CellError::Div0}, {"b", 5}})},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, kOmitted, kOmitted, v(col({true, false, true, true, false, false}))},
       arr({{"b", 4}, {"c", 4}, {kTotal, 8}})},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, kOmitted, kOmitted, v(col({true, true}))},
       arr({{"a", 2}, {"b", 1}, {kTotal, 3}})},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, kOmitted, kOmitted, v(col({true, "yes"}))}, kVal},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, kOmitted, kOmitted, v(col({true, CellError::NA}))},
       Value(CellError::NA)},
      {"GROUPBY", {v(kKeys), v(kSales), v(9), kOmitted, v(0), kOmitted, v(col({false}))}, Value(CellError::Calc)},
      // Blanks sort last among the keys, errors just before them.
      {"GROUPBY", {v(col({kEmpty, CellError::NA, 2, "x"})), v(col({1, 2, 3, 4})), v(9), kOmitted, v(0)},
       arr({{2, 3}, {"x", 4}, {CellError::NA, 2}, {kEmpty, 1}})},
  });
}

// Each region and year pair occurs once, so each inner cell of the pivot is a single amount. Rows
// total 1 + 3 = 4 and 2 + 4 = 6, columns 3 and 7, and the grand total is 10.
const Value kRegions = col({"East", "West", "East", "West"});
const Value kYears = col({2023, 2023, 2024, 2024});
const Value kAmounts = col({1, 2, 3, 4});

// Arguments six and seven set row totals and row order, eight and nine the same for columns. Each
// case varies one of them, so a mix-up of the two axes shows up as a table changed along the wrong
// side.
TEST(DynamicPivotBy, LayoutAndTotals) {
  run({
      {"PIVOTBY", {v(kRegions), v(kYears), v(kAmounts), v(9)},
       arr({{kEmpty, 2023, 2024, kTotal}, {"East", 1, 3, 4}, {"West", 2, 4, 6}, {kTotal, 3, 7, 10}})},
      {"PIVOTBY", {v(kRegions), v(kYears), v(kAmounts), v(9), kOmitted, kOmitted, kOmitted, v(0)},
       arr({{kEmpty, 2023, 2024}, {"East", 1, 3}, {"West", 2, 4}, {kTotal, 3, 7}})},
      {"PIVOTBY", {v(kRegions), v(kYears), v(kAmounts), v(9), kOmitted, kOmitted, kOmitted, v(-1)},
       arr({{kEmpty, kTotal, 2023, 2024}, {"East", 4, 1, 3}, {"West", 6, 2, 4}, {kTotal, 10, 3, 7}})},
      {"PIVOTBY", {v(kRegions), v(kYears), v(kAmounts), v(9), kOmitted, v(0)},
       arr({{kEmpty, 2023, 2024, kTotal}, {"East", 1, 3, 4}, {"West", 2, 4, 6}})},
      {"PIVOTBY", {v(kRegions), v(kYears), v(kAmounts), v(9), kOmitted, v(-1)},
       arr({{kEmpty, 2023, 2024, kTotal}, {kTotal, 3, 7, 10}, {"East", 1, 3, 4}, {"West", 2, 4, 6}})},
      {"PIVOTBY", {v(kRegions), v(kYears), v(kAmounts), v(9), kOmitted, kOmitted, v(-1)},
       arr({{kEmpty, 2023, 2024, kTotal}, {"West", 2, 4, 6}, {"East", 1, 3, 4}, {kTotal, 3, 7, 10}})},
      {"PIVOTBY", {v(kRegions), v(kYears), v(kAmounts), v(9), kOmitted, kOmitted, v(5)},
       arr({{kEmpty, 2023, 2024, kTotal}, {"East", 1, 3, 4}, {"West", 2, 4, 6}, {kTotal, 3, 7, 10}})},
      {"PIVOTBY", {v(kRegions), v(kYears), v(kAmounts), v(9), kOmitted, kOmitted, kOmitted, kOmitted, v(-1)},
       arr({{kEmpty, 2024, 2023, kTotal}, {"East", 3, 1, 4}, {"West", 4, 2, 6}, {kTotal, 7, 3, 10}})},
      {"PIVOTBY", {v(kRegions), v(kYears), v(kAmounts), v(9), kOmitted, kOmitted, kOmitted, kOmitted, kOmitted,
                   kOmitted, v(CellError::Ref)},
       arr({{kEmpty, 2023, 2024, kTotal}, {"East", 1, 3, 4}, {"West", 2, 4, 6}, {kTotal, 3, 7, 10}})},
      {"PIVOTBY", {v(kRegions), v(col({1, 2})), v(kAmounts), v(9)}, kVal},
      {"PIVOTBY", {v(kRegions), v(kYears), v(kAmounts), v("nope")}, kVal},
  });
}

// Two value columns repeat each year and add a second header row to tell them apart. Two-level
// column keys yield only the combinations found in the data: 2024 with "H2" never occurs and gets
// no column. In the last case the headers are detected; "Region" and "Sales" appear in the output
// but "Year" does not.
TEST(DynamicPivotBy, EmptyIntersectionsLabelsAndDeepHeaders) {
  run({
      // A region without data for a year shows nothing there, even with COUNT.
      {"PIVOTBY", {v(col({"East", "West", "East"})), v(col({2023, 2023, 2024})), v(col({1, 2, 3})), v(2)},
       arr({{kEmpty, 2023, 2024, kTotal}, {"East", 1, 1, 2}, {"West", 1, kEmpty, 1}, {kTotal, 2, 1, 3}})},
      {"PIVOTBY", {v(kRegions), v(kYears), v(arr({{1, 10}, {2, 20}, {3, 30}, {4, 40}})), v(9)},
       arr({{kEmpty, 2023, 2023, 2024, 2024, kTotal, kTotal},
            {kEmpty, "Value 1", "Value 2", "Value 1", "Value 2", "Value 1", "Value 2"},
            {"East", 1, 10, 3, 30, 4, 40},
            {"West", 2, 20, 4, 40, 6, 60},
            {kTotal, 3, 30, 7, 70, 10, 100}})},
      {"PIVOTBY", {v(col({"E", "E", "W", "W"})), v(arr({{2023, "H1"}, {2023, "H2"}, {2023, "H1"}, {2024, "H1"}})),
                   v(kAmounts), v(9)},
       arr({{kEmpty, 2023, 2023, 2024, kTotal},
            {kEmpty, "H1", "H2", "H1", kEmpty},
            {"E", 1, 2, kEmpty, 3},
            {"W", 3, kEmpty, 4, 7},
            {kTotal, 4, 2, 4, 10}})},
      {"PIVOTBY", {v(col({"Region", "East", "West"})), v(col({"Year", 2023, 2023})), v(col({"Sales", 1, 2})), v(9)},
       arr({{kEmpty, 2023, kTotal}, {"Region", "Sales", "Sales"}, {"East", 1, 1}, {"West", 2, 2}, {kTotal, 3, 3}})},
  });
}

// 4000 row keys by 2500 column keys would need ten million inner cells, though only 4000 of them
// have data. Every value is 1, so no sum can overflow and Num can only come from the size of the
// result.
TEST(DynamicPivotBy, SizeIsCheckedBeforeAggregating) {
  std::vector<Value> rows, cols, vals;
  for (int i = 0; i < 4000; ++i) {
    rows.emplace_back(i);
    cols.emplace_back(i % 2500);
    vals.emplace_back(1);
  }
  Value r(Array::column(rows)), c(Array::column(cols)), x(Array::column(vals));
  EXPECT_VALUE(callv("PIVOTBY", {r, c, x, 9}), Value(CellError::Num));
}

// Totals come from rows indexed by key: many distinct keys stay fast.
TEST(DynamicPivotBy, ManyDistinctRowKeys) {
  const int n = 100'000;
  std::vector<Value> rows, cols, vals;
  for (int i = 0; i < n; ++i) {
    // Keys arrive in descending order, so the sorted output has to reverse the input.
    rows.emplace_back(n - i);
    cols.emplace_back(i % 2 ? "odd" : "even");
    vals.emplace_back(i);
  }
  Value got = callv("PIVOTBY", {Value(Array::column(rows)), Value(Array::column(cols)), Value(Array::column(vals)), 9});
  // These fatal checks come first because the cell reads below rely on an array of the expected
  // shape.
  ASSERT_TRUE(got.is_array());
  const auto& a = got.as_array();
  // One header row, n key rows and one total row; the four columns are the key, "even", "odd" and
  // the row total.
  ASSERT_EQ(a.rows(), static_cast<std::uint64_t>(n) + 2);
  ASSERT_EQ(a.cols(), 4u);
  // Row key 1 comes from i = n - 1 (odd); key n from i = 0 (even).
  EXPECT_VALUE(a.at(1, 0), Value(1));
  // Key 1 has only an odd entry, so its "even" cell is empty, unlike the real 0 that key n holds
  // in the same column.
  EXPECT_VALUE(a.at(1, 1), Value());
  EXPECT_VALUE(a.at(1, 2), Value(n - 1));
  EXPECT_VALUE(a.at(n, 1), Value(0));
  // The even numbers 0 to 99998 sum to 49999 * 50000 = 2499950000 and the odd ones to 50000 *
  // 50000 = 2500000000. The expected values are written as doubles because they do not fit a
  // 32-bit int.
  EXPECT_VALUE(a.at(n + 1, 1), Value(2499950000.0));
  EXPECT_VALUE(a.at(n + 1, 2), Value(2500000000.0));
  EXPECT_VALUE(a.at(n + 1, 3), Value(4999950000.0));
}

}  // namespace dynamic_group_test
