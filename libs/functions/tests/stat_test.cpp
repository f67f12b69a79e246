// Descriptive statistics, order statistics, ranks, frequency, pairs and the
// AGGREGATE computations. Expected values were computed independently (numpy /
// scipy, or by hand where the rule is arithmetic).
#include "functions/stat.h"

#include <gtest/gtest.h>

#include <set>

#include "test_support.h"

namespace stat_test {

using namespace fntest;

using Case = ValueCase;

// No table in this file passes its own rel, so the default decides how closely each one must
// match; changing it here shifts all of them together.
void run(const std::vector<Case>& cases, double rel = 1e-12) { run_values(cases, rel); }

// The sum is 40 and the mean 5; the squared deviations add up to 32, so the population variance is
// 32 / 8 = 4 and STDEV.P is exactly 2.
const Value kD1 = row({2, 4, 4, 4, 5, 5, 7, 9});
// Sorted: -4.5, -2.25, 0.125, 1.5, 2, 3.75, 6.25, 7, 9.5, 10. The sum is 33.375 and the median (2
// + 3.75) / 2 = 2.875. The percentile and LARGE/SMALL cases depend on this order, so changing a
// value breaks their expectations as well.
const Value kD2 = col({1.5, -2.25, 3.75, 10, 0.125, 7, -4.5, 6.25, 2, 9.5});
// kD2 without its two negative values, since GEOMEAN is expected to reject a zero and HARMEAN a
// negative value with #NUM!.
const Value kPos = col({1.5, 3.75, 10, 0.125, 7, 6.25, 2, 9.5});

TEST(StatTable, OrderAndSplicedRows) {
  const auto rows = functions::stat::specs();
  // The count and the fixed positions below pin the table's order, so adding, removing or moving a
  // row means updating these numbers. ASSERT stops the test on a mismatch, before rows[63] and
  // rows[64] are read.
  ASSERT_EQ(rows.size(), 137u);
  EXPECT_EQ(rows.front().name, "AVERAGE");
  EXPECT_EQ(rows[63].name, "FREQUENCY");
  EXPECT_EQ(rows[64].name, "PROB");
  EXPECT_EQ(rows.back().name, "GAUSS");
  std::set<std::string_view> names;
  // insert().second is false for a name already in the set, so a duplicate row fails and its name
  // is printed.
  for (const auto& r : rows) EXPECT_TRUE(names.insert(r.name).second) << r.name;
  // MIN may be called with no arguments at all, which the next test expects to give 0, while MAX
  // needs at least one.
  EXPECT_EQ(functions::lookup_function("MIN")->min_args, 0u);
  EXPECT_EQ(functions::lookup_function("MAX")->min_args, 1u);
}

TEST(Stat, AveragesAndDispersion) {
  // TRIMMEAN drops the same number of values from each end: 0.2 of 10 values is 2, one per end,
  // leaving (33.375 - 10 + 4.5) / 8 = 3.484375. SKEW.P of kD1 is the mean cubed deviation 42 / 8 =
  // 5.25 over 2 cubed, or 0.65625.
  run({
      {"AVERAGE", {kD2}, 3.3375},
      {"MEDIAN", {kD2}, 2.875},
      {"MEDIAN", {kD1}, 4.5},
      {"MEDIAN", {3, 1, 2}, 2},
      {"VAR.S", {kD2}, 23.618229166666666},
      {"VAR", {kD2}, 23.618229166666666},
      {"VAR.P", {kD2}, 21.256406249999998},
      {"VARP", {kD2}, 21.256406249999998},
      {"STDEV.S", {kD2}, 4.8598589657176952},
      {"STDEV.P", {kD2}, 4.6104670316574214},
      {"STDEV.S", {kD1}, 2.1380899352993952},
      {"STDEV.P", {kD1}, 2},
      {"DEVSQ", {kD2}, 212.56406249999998},
      {"AVEDEV", {kD2}, 3.9625},
      {"SKEW", {kD2}, -0.11367920052984802},
      {"SKEW.P", {kD2}, -0.095862719003023941},
      {"KURT", {kD2}, -1.0004500558000808},
      {"SKEW", {kD1}, 0.81848755335679957},
      {"SKEW.P", {kD1}, 0.65625},
      {"KURT", {kD1}, 0.94062499999999982},
      {"GEOMEAN", {kPos}, 2.9569605111594757},
      {"HARMEAN", {kPos}, 0.80471129217675408},
      {"HARMEAN", {1, 2, 4}, 3 / 1.75},
      {"TRIMMEAN", {kD2, 0.2}, 3.484375},
      {"TRIMMEAN", {kD2, 0.15}, 3.3375},  // floor(0.75) = 0 dropped
      {"STANDARDIZE", {5, 3, 2}, 1},
      {"MIN", {kD2}, -4.5},
      {"MAX", {kD2, 11}, 11},
  });
}

TEST(Stat, CollectionAndErrors) {
  // A direct text argument is converted or fails with #VALUE!, whereas inside an array anything
  // but a number is skipped: {1, "5", TRUE, empty, 3} averages to (1 + 3) / 2 = 2. The A variants
  // count array text as 0 and TRUE as 1, so {4, "x"} gives 2. When several errors are present, the
  // first in argument order wins. SKEW needs three values, KURT four, and both need some spread,
  // otherwise the result is #DIV/0!.
  run({
      {"MIN", {}, 0},
      {"AVERAGE", {"5", 7}, 6},
      {"AVERAGE", {"x", 7}, kVal},
      {"AVERAGE", {row({1, "5", true, Value(), 3})}, 2},  // only numbers inside arrays
      {"AVERAGEA", {row({4, "x"})}, 2},
      {"AVERAGEA", {row({4, true})}, 2.5},
      {"MAXA", {row({-1, "x"})}, 0},
      {"MINA", {row({2, true})}, 1},
      {"COUNT", {1, "2", "x", true, Value(kNA)}, 3},
      {"COUNT", {row({1, "2", true, Value(kNA), Value()})}, 1},
      {"COUNTA", {row({1, "", Value(), Value(kNA)})}, 3},
      {"COUNTBLANK", {row({"", Value(), 0, false})}, 2},
      {"COUNTBLANK", {""}, 1},
      {"COUNTBLANK", {Value(kNA)}, 0},
      {"VAR.S", {5}, kDiv},
      {"VAR.P", {5}, 0},
      {"STDEV.P", {row({"a"})}, kDiv},
      {"AVERAGE", {row({"a"})}, kDiv},
      {"MEDIAN", {row({"a"})}, kNum},
      {"DEVSQ", {row({"a"})}, kNum},
      {"GEOMEAN", {4, 0}, kNum},
      {"HARMEAN", {4, -1}, kNum},
      {"SKEW", {1, 2}, kDiv},
      {"SKEW", {3, 3, 3}, kDiv},
      {"SKEW.P", {3, 3}, kDiv},
      {"KURT", {1, 2, 3}, kDiv},
      {"KURT", {2, 2, 2, 2}, kDiv},
      {"AVERAGE", {1, Value(kDiv), Value(kNA)}, kDiv},
      {"AVERAGE", {row({1, Value(kNA)}), Value(kDiv)}, kNA},
      {"TRIMMEAN", {kD2, 1}, kNum},
      {"TRIMMEAN", {kD2, -0.1}, kNum},
      {"TRIMMEAN", {row({"a"}), 0.1}, kNum},
      {"TRIMMEAN", {row({CellError::Ref}), "x"}, Value(CellError::Ref)},
      {"STANDARDIZE", {5, 3, 0}, kNum},
      {"STANDARDIZE", {"x", 3, 0}, kVal},
  });
  // Referenced logicals and texts are skipped by the plain aggregates, counted by COUNTA.
  EXPECT_VALUE(call("AVERAGE", {Arg::ref(Value(true)), Arg::ref(Value("3")), Arg::val(4)}), Value(4));
  // Here the referenced TRUE counts as 1 and the text "3" as 0, not 3: (1 + 0 + 4) / 3.
  EXPECT_VALUE(call("AVERAGEA", {Arg::ref(Value(true)), Arg::ref(Value("3")), Arg::val(4)}), Value(5.0 / 3));
  // COUNT ignores the referenced logical and text, although it counts the same kinds when they are
  // direct arguments.
  EXPECT_VALUE(call("COUNT", {Arg::ref(Value(true)), Arg::ref(Value("3")), Arg::val(4)}), Value(1));
  // An empty referenced cell is not counted, but an empty direct argument is, so one of the two
  // remains.
  EXPECT_VALUE(call("COUNTA", {Arg::ref(Value()), Arg::val(Value())}), Value(1));
  // With nothing numeric to compare, MIN answers 0 rather than an error.
  EXPECT_VALUE(call("MIN", {Arg::ref(Value()), Arg::ref(Value())}), Value(0));
}

TEST(Stat, OrderStatistics) {
  // With n = 4 and k = 0.25, the inclusive position is k(n - 1) = 0.75 steps past the first value,
  // giving 1.75. The exclusive one is k(n + 1) = 1.25, giving 1.25. For k = 0.1 the exclusive
  // position is 0.5, before the first value, hence #NUM!.
  const Value q = row({1, 2, 3, 4});
  // Ties in MODE go to the value seen first. LARGE rounds a fractional k up (1.2 picks the second
  // largest), while QUARTILE cuts 4.9 down to 4. RANK.AVG shares tied places: the two fives hold
  // places 2 and 3, so 2.5. FREQUENCY returns its counts in the order the bins were given, plus
  // one for values above the largest bin: bins {3, 1} over 1 to 5 give 2, 1, 2. A repeated bin
  // gets 0 the second time.
  run({
      {"MODE", {1, 2, 2, 3, 3}, 2},
      {"MODE.SNGL", {row({5, 1, 1, 5})}, 5},
      {"MODE.MULT", {1, 2, 2, 3, 3}, col({2, 3})},
      {"MODE", {1, 2, 3}, kNA},
      {"MODE", {true, 1}, 1},
      {"MODE", {Value(), 1, 1}, kVal},
      {"MODE", {"1", 1, 1}, kVal},
      {"MODE", {row({1, "a", Value(), 1})}, 1},
      {"LARGE", {kD2, 1.2}, 9.5},
      {"LARGE", {kD2, 0.5}, 10},
      {"SMALL", {kD2, 3}, 0.125},
      {"SMALL", {kD2, 0}, kNum},
      {"LARGE", {kD2, 11}, kNum},
      {"LARGE", {row({"a"}), 1}, kNum},
      {"PERCENTILE.INC", {q, 0.25}, 1.75},
      {"PERCENTILE.EXC", {q, 0.25}, 1.25},
      {"PERCENTILE.EXC", {q, 0.1}, kNum},
      {"PERCENTILE.INC", {kD2, 0.1}, -2.4750000000000001},
      {"PERCENTILE.INC", {kD2, 0.25}, 0.46875},
      {"PERCENTILE.INC", {kD2, 0.9}, 9.5500000000000007},
      {"PERCENTILE.INC", {kD2, 1}, 10},
      {"PERCENTILE", {kD2, 0}, -4.5},
      {"PERCENTILE.INC", {kD2, 1.01}, kNum},
      {"PERCENTILE.EXC", {kD2, 0.1}, -4.2749999999999995},
      {"PERCENTILE.EXC", {kD2, 0.75}, 7.625},
      {"PERCENTILE.EXC", {kD2, 0.9}, 9.9499999999999993},
      {"PERCENTILE.EXC", {kD1, 0.9}, kNum},
      {"QUARTILE", {kD2, 4.9}, 10},
      {"QUARTILE.INC", {kD2, 1}, 0.46875},
      {"QUARTILE.EXC", {kD2, 3}, 7.625},
      {"QUARTILE.EXC", {kD2, 0}, kNum},
      {"QUARTILE", {kD2, 5}, kNum},
      {"RANK", {5, row({3, 5, 5, 9})}, 2},
      {"RANK", {5, row({3, 5, 5, 9}), 1}, 2},
      {"RANK.AVG", {5, row({3, 5, 5, 9})}, 2.5},
      {"RANK.EQ", {3, row({3, 5, 5, 9})}, 4},
      {"RANK", {4, row({3, 5})}, kNA},
      {"RANK", {4, row({"a"})}, kNA},
      {"PERCENTRANK.INC", {q, 2}, 0.333},
      {"PERCENTRANK.INC", {q, 2.5}, 0.5},
      {"PERCENTRANK.EXC", {q, 2}, 0.4},
      {"PERCENTRANK.INC", {row({1, 2, 3}), 2, 0}, kNum},
      {"PERCENTRANK.INC", {row({1, 2, 3}), 5}, kNA},
      {"PERCENTRANK", {row({7}), 7}, 1},
      {"PERCENTRANK.INC", {q, 2, 5}, 0.33333},
      {"PERCENTRANK.INC", {q, 2, 400}, kNum},
      {"FREQUENCY", {row({1, 2, 3, 4, 5}), row({3, 1})}, col({2, 1, 2})},
      {"FREQUENCY", {row({1, 2}), row({"a", "b"})}, col({2})},
      {"FREQUENCY", {row({1, 2, 3}), row({2, 2})}, col({2, 0, 1})},
      {"FREQUENCY", {row({1, Value(kNA)}), row({2})}, kNA},
  });
  std::vector<Value> hundred;
  // The loop adds 101 values, so 30 has 29 of the other 100 below it and its rank is 29 / 100. In
  // doubles 0.29 * 100 comes out just under 29, so plain truncation to two digits would yield
  // 0.28; this case guards against that.
  for (int i = 1; i <= 101; ++i) hundred.emplace_back(i);
  EXPECT_VALUE(callv("PERCENTRANK.INC", {Value(Array::row(hundred)), 30, 2}), Value(0.29));
}

TEST(Stat, PairsAndSimpleRegression) {
  // ys is a row and xs a column on purpose: pairs are formed by element position, so only the
  // element counts have to agree.
  const Value ys = row({3.1, 4.9, 7.2, 8.8, 11.5, 12.9, 15.2, 17.1});
  const Value xs = col({2.5, 1.0, 4.0, 3.5, 6.0, 5.0, 8.5, 7.0});
  // The regression functions take ys before xs, and FORECAST puts the new x in front. A pair with
  // a non-number on either side is dropped whole, so {1, "a", 3} against {2, 4, 7} leaves two
  // points and a correlation of 1. Errors are found pair by pair: the #N/A in the second pair
  // beats the #DIV/0! in the third, even though the latter is in the first argument. STEYX needs
  // at least three pairs.
  run({
      {"CORREL", {xs, ys}, 0.90161203507710519},
      {"PEARSON", {ys, xs}, 0.90161203507710519},
      {"RSQ", {ys, xs}, 0.81290426179587916},
      {"SLOPE", {ys, xs}, 1.8196574832464627},
      {"INTERCEPT", {ys, xs}, 1.5578555472822035},
      {"STEYX", {ys, xs}, 2.3088158067258084},
      {"FORECAST", {10, ys, xs}, 19.754430379746829},
      {"FORECAST.LINEAR", {row({10}), ys, xs}, 19.754430379746829},
      {"COVARIANCE.P", {xs, ys}, 9.5460937500000007},
      {"COVAR", {xs, ys}, 9.5460937500000007},
      {"COVARIANCE.S", {xs, ys}, 10.909821428571428},
      {"CORREL", {row({1, 2, 3}), row({2, 4, 6})}, 1},
      {"CORREL", {row({1, 2, 3}), row({1, 2})}, kNA},
      {"CORREL", {row({1, 1, 1}), row({1, 2, 3})}, kDiv},
      {"CORREL", {row({1, "a", 3}), row({2, 4, 7})}, 1},
      {"CORREL", {row({1, 2, 3}), col({2, 4, 6})}, 1},
      {"SLOPE", {row({2, 4, 6}), row({1, 2, 3})}, 2},
      {"INTERCEPT", {row({2, 4, 6}), row({1, 2, 3})}, 0},
      {"SLOPE", {2, 1}, kDiv},
      // An argument that is an error (an undefined name) wins over the count mismatch.
      {"SLOPE", {row({1, 2}), Value(CellError::Name)}, Value(CellError::Name)},
      {"CORREL", {Value(kDiv), row({1, 2})}, kDiv},
      {"STEYX", {row({1, 2}), row({1, 2})}, kDiv},
      {"STEYX", {row({2, 4, 6}), row({1, 2, 3})}, 0},
      {"FORECAST", {4, row({2, 4, 6}), row({1, 2, 3})}, 8},
      {"FORECAST", {"x", row({2, 4, 6}), row({1, 2, 3})}, kVal},
      {"COVARIANCE.P", {3, 4}, 0},
      {"COVARIANCE.S", {3, 4}, kDiv},
      {"CORREL", {row({1, Value(kDiv), 3}), row({1, Value(kNA), 3})}, kDiv},
      {"CORREL", {row({1, 2, Value(kDiv)}), row({1, Value(kNA), 3})}, kNA},
  });
  // FORECAST is lifted over an array of x values.
  EXPECT_VALUE(callv("FORECAST", {row({4, 5}), row({2, 4, 6}), row({1, 2, 3})}), row({8, 10}));
}

// Equal values have no spread at any magnitude, and a large offset leaves the spread
// of small differences intact: the mean is corrected by a second pass.
TEST(Stat, SpreadIsExactForLargeMagnitudes) {
  const Value same = row({1e30, 1e30, 1e30});
  // The mean is 1e9 + 2.5 and the deviations are 1.5 and 0.5 on either side, so the squares sum to
  // 5 and the sample variance is 5 / 3.
  const Value offset = row({1e9 + 1, 1e9 + 2, 1e9 + 3, 1e9 + 4});
  // These integers and those in ys lie below 2^53, so doubles hold them exactly and ys is exactly
  // twice xs. That makes slope 2 and intercept 0 true results, not approximations.
  const Value xs = row({1e15 + 1, 1e15 + 2, 1e15 + 3});
  const Value ys = row({2e15 + 2, 2e15 + 4, 2e15 + 6});
  run({
      {"STDEV", {same}, 0},          {"STDEV.S", {same}, 0},     {"STDEVA", {same}, 0},
      {"STDEV.P", {same}, 0},        {"STDEVPA", {same}, 0},     {"VAR.S", {same}, 0},
      {"VARA", {same}, 0},           {"VAR.P", {same}, 0},       {"VARPA", {same}, 0},
      {"DEVSQ", {same}, 0},          {"AVEDEV", {same}, 0},      {"SKEW", {same}, kDiv},
      {"KURT", {row({1e30, 1e30, 1e30, 1e30})}, kDiv},
      {"COVARIANCE.P", {same, same}, 0}, {"COVARIANCE.S", {same, same}, 0},
      {"VAR.S", {offset}, 1.6666666666666667}, {"DEVSQ", {offset}, 5},
      {"SLOPE", {ys, xs}, 2},        {"INTERCEPT", {ys, xs}, 0}, {"RSQ", {ys, xs}, 1},
      {"CORREL", {xs, ys}, 1},       {"STEYX", {ys, xs}, 0},
  });
  // Compared without tolerance, so even a tiny leftover intercept fails; the slope comes first in
  // the result.
  EXPECT_VALUE(callv("LINEST", {ys, xs}), row({2, 0}));
  // Code 7 is the sample standard deviation, checked here because aggregate_values is called
  // directly and not through a worksheet function.
  EXPECT_VALUE(functions::stat::aggregate_values(7, std::vector<Value>{1e30, 1e30, 1e30}), Value(0));
}

TEST(Stat, Aggregate) {
  using functions::stat::aggregate_values;
  using functions::stat::aggregate_values_k;
  // Only the 1 is numeric here. Sum (9) and count (2) see just that, while the non-empty count (3)
  // also takes the text and the logical.
  const std::vector<Value> mixed = {1, "a", true, Value()};
  EXPECT_VALUE(aggregate_values(9, mixed), Value(1));
  EXPECT_VALUE(aggregate_values(3, mixed), Value(3));
  EXPECT_VALUE(aggregate_values(2, mixed), Value(1));
  // Codes 101 to 111 are accepted beside 1 to 11; 109 gives the same sum as 9. The range stops
  // there: 112 is expected to fail below although 12 is valid.
  EXPECT_VALUE(aggregate_values(109, mixed), Value(1));
  const std::vector<Value> none = {"a", Value()};
  // Without numbers the answer depends on the code: product and maximum give 0, the average
  // #DIV/0! and the median #NUM!.
  EXPECT_VALUE(aggregate_values(6, none), Value(0));
  EXPECT_VALUE(aggregate_values(1, none), Value(kDiv));
  EXPECT_VALUE(aggregate_values(12, none), Value(kNum));
  EXPECT_VALUE(aggregate_values(4, none), Value(0));
  const std::vector<Value> three = {5, 1, 9};
  EXPECT_VALUE(aggregate_values(13, three), Value(kNA));
  EXPECT_VALUE(aggregate_values(112, three), Value(kVal));
  EXPECT_VALUE(aggregate_values(0, three), Value(kVal));
  EXPECT_VALUE(aggregate_values(20, three), Value(kVal));
  EXPECT_VALUE(aggregate_values_k(14, three, Value(2)), Value(5));
  EXPECT_VALUE(aggregate_values_k(14, three, Value("2")), Value(5));
  EXPECT_VALUE(aggregate_values_k(14, three, Value("two")), Value(kVal));
  // Codes from 14 up need a k, so calling one through the form without k is #VALUE!.
  EXPECT_VALUE(aggregate_values(14, three), Value(kVal));
  // An array k is reduced to its first element: k = 1 gives the smallest value, 1, and not a pair
  // of results.
  EXPECT_VALUE(aggregate_values_k(15, three, row({1, 2})), Value(1));
  // k is truncated to 1. The position is then 0.25 * 2 = 0.5 between 1 and 5, which gives 3.
  EXPECT_VALUE(aggregate_values_k(17, three, Value(1.9)), Value(3));  // quartile 1 of {1, 5, 9}
  EXPECT_VALUE(aggregate_values_k(19, three, Value(4)), Value(kNum));
  EXPECT_VALUE(aggregate_values_k(16, three, Value(0.5)), Value(5));
  EXPECT_VALUE(aggregate_values_k(18, three, Value(0.5)), Value(5));
  const std::vector<Value> with_error = {1, Value(kNA), 2};
  // Even the two counting codes return the error, whereas the COUNT function skips an error value
  // and COUNTA counts it.
  for (std::uint32_t fn : {1u, 2u, 3u, 9u, 109u}) EXPECT_VALUE(aggregate_values(fn, with_error), Value(kNA)) << fn;
  // Arrays are walked element by element; the product and the deviations follow list order.
  const std::vector<Value> nested = {row({2, 4}), 4, col({4, 5, 5, 7, 9})};
  EXPECT_VALUE(aggregate_values(6, nested), Value(2.0 * 4 * 4 * 4 * 5 * 5 * 7 * 9));
  // Flattened, nested holds the same eight values as kD1, so both deviations match the results
  // expected there.
  EXPECT_NEAR_VALUE(aggregate_values(7, nested), Value(2.1380899352993952), 1e-14);
  EXPECT_VALUE(aggregate_values(8, nested), Value(2));
  EXPECT_VALUE(aggregate_values(10, std::vector<Value>{7}), Value(kDiv));
  EXPECT_VALUE(aggregate_values(13, nested), Value(4));
}

TEST(Stat, OrderOfChecks) {
  // Differs from the errors used beside it, so the result shows which argument was checked first.
  const Value ref_err(CellError::Ref);
  // The order is not the same for each function: LARGE reports its array before k, but RANK
  // reports its number before the array and the array before the order flag. An error value inside
  // the data also beats a domain failure, as in GEOMEAN, where the later #REF! wins over the #NUM!
  // that the 0 would cause.
  run({
      {"LARGE", {row({1, ref_err}), Value(kDiv)}, ref_err},  // the array's error first
      {"LARGE", {row({1, 2}), Value(kDiv)}, kDiv},
      {"PERCENTILE.INC", {row({"a"}), "x"}, kVal},
      {"QUARTILE.EXC", {row({1, ref_err}), 9}, ref_err},
      {"RANK", {Value(kDiv), row({1, ref_err})}, kDiv},
      {"RANK", {1, row({1, ref_err}), Value(kNA)}, ref_err},
      {"PERCENTRANK.INC", {row({1, 2}), Value(kDiv), Value(kNA)}, kDiv},
      {"PERCENTRANK.INC", {row({"a"}), 1, 0}, kNum},
      {"FREQUENCY", {row({1, 2}), row({1, ref_err})}, ref_err},
      {"FORECAST", {Value(kDiv), row({1, ref_err}), row({1, 2})}, kDiv},
      {"STANDARDIZE", {1, Value(kNA), Value(kDiv)}, kNA},
      {"GEOMEAN", {row({0, ref_err})}, ref_err},
  });
}

TEST(Stat, SharedOperations) {
  using namespace functions::stat;
  EXPECT_EQ(*median({5, 1, 3, 2}), 2.5);
  EXPECT_EQ(median({}).error(), CellError::Num);
  EXPECT_EQ(var_s(std::vector<double>{1}).error(), CellError::Div0);
  // true counts from the largest value down, so position 1 is 3.
  EXPECT_EQ(*kth({3, 1, 2}, true, 1), 3);
  // 3 and 1 both occur twice and come back in order of first appearance, not sorted.
  EXPECT_EQ(modes(std::vector<double>{3, 1, 3, 1, 2}), (std::vector<double>{3, 1}));
  // No repeated value is reported as an empty list, not as an error.
  EXPECT_TRUE(modes(std::vector<double>{1, 2}).empty());
}

}  // namespace stat_test
