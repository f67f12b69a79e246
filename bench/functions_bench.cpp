// Hot paths of the worksheet function library: a plain aggregate over a large range,
// conditional aggregation with two criteria pairs, and a lifted scalar function.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "functions/registry.h"

namespace {

using core::value::Array;
using core::value::Value;
using functions::Arg;

// Calls worksheet functions through the registry on large in-memory columns, without a workbook or
// formula text. Arguments are built before the timed loop and reused, so the figures cover the
// call and the result it returns. The first and last groups look the function up once before
// timing, while the text group goes through a helper that does so on every call. Random input
// comes from fixed seeds, which keeps the data the same from run to run.
constexpr std::size_t kRows = 1'000'000;

// Draws n values from 0 up to 1000. The seed selects the sequence, so callers that need unrelated
// columns must pass different seeds.
Value numbers_column(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> d(0, 1000);
  std::vector<Value> v;
  v.reserve(n);
  for (std::size_t i = 0; i < n; ++i) v.emplace_back(d(rng));
  return Value(Array::column(std::move(v)));
}

Value regions_column(std::size_t n) {
  const char* names[] = {"East", "West", "North", "South", "eastern"};
  std::vector<Value> v;
  v.reserve(n);
  // Stepping by 7 modulo 5 visits the names in the order 0, 2, 4, 1, 3, that is East, North,
  // eastern, West, South, so each name fills a fifth of a column whose length is a multiple of
  // five.
  for (std::size_t i = 0; i < n; ++i) v.emplace_back(names[(i * 7) % 5]);
  return Value(Array::column(std::move(v)));
}

void BM_Sum(benchmark::State& state) {
  const auto* row = functions::lookup_function("SUM");
  std::vector<Arg> args = {Arg::ref(numbers_column(kRows, 1))};
  functions::FixedCtx ctx;
  for (auto _ : state) benchmark::DoNotOptimize(functions::call(*row, args, ctx));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_Sum)->Unit(benchmark::kMillisecond);

void BM_SumIfs(benchmark::State& state) {
  const auto* row = functions::lookup_function("SUMIFS");
  // The column to add comes first, followed by range and criterion pairs. Seeds 2 and 3 keep the
  // summed numbers independent of the tested ones. By the usual worksheet rules "east" matches
  // "East" but not "eastern", so about 1/2 x 1/5 of the rows, some 100,000, pass both tests.
  std::vector<Arg> args = {Arg::ref(numbers_column(kRows, 2)), Arg::ref(numbers_column(kRows, 3)),
                           Arg::val(Value(">500")), Arg::ref(regions_column(kRows)), Arg::val(Value("east"))};
  functions::FixedCtx ctx;
  for (auto _ : state) benchmark::DoNotOptimize(functions::call(*row, args, ctx));
  // Items are rows; rows x pairs per second is twice the figure.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_SumIfs)->Unit(benchmark::kMillisecond);

void BM_RoundLifted(benchmark::State& state) {
  const auto* row = functions::lookup_function("ROUND");
  // ROUND takes a single number, so passing a column makes the call round element by element with
  // the same digit count, 2, for all of them.
  std::vector<Arg> args = {Arg::ref(numbers_column(kRows, 4)), Arg::val(Value(2))};
  functions::FixedCtx ctx;
  for (auto _ : state) benchmark::DoNotOptimize(functions::call(*row, args, ctx));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_RoundLifted)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- text and dynamic-array categories -------------------------------------------------
// SORT of 1,000,000 x 2, UNIQUE of 1,000,000 texts with 1,000 distinct, GROUPBY of
// 1,000,000 rows into 1,000 groups with SUM, SUBSTITUTE over 1,000,000 short texts, and
// PIVOTBY with 1,000,000 distinct row keys.
namespace functions_bench_text {

using core::value::Array;
using core::value::Value;
using functions::Arg;

constexpr std::size_t kMillion = 1'000'000;

// The name must be registered, because the looked-up pointer is dereferenced directly. Lookup and
// context creation fall inside the caller's timed loop, once per call over a million rows.
Value call_named(const char* name, const std::vector<Arg>& args) {
  functions::FixedCtx ctx;
  return functions::call(*functions::lookup_function(name), args, ctx);
}

Value two_column_numbers(std::size_t n) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> d(0, 1e6);
  std::vector<Value> v;
  v.reserve(2 * n);
  for (std::size_t i = 0; i < 2 * n; ++i) v.emplace_back(d(rng));
  // The value count must equal rows x columns, hence the 2 * n draws above. Both columns share one
  // distribution, so the fill order does not affect the workload.
  return Value(*Array::create(n, 2, std::move(v)));
}

Value texts_with_distinct(std::size_t n, std::size_t distinct) {
  std::mt19937_64 rng(12);
  std::vector<Value> pool;
  // 7919 shares no factor with 100,000, so the labels stay distinct for pools of up to 100,000
  // entries and come out unsorted: item-0, item-7919, item-15838. A larger pool would start
  // repeating labels.
  for (std::size_t i = 0; i < distinct; ++i) pool.emplace_back("item-" + std::to_string(i * 7919 % 100'000));
  std::vector<Value> v;
  v.reserve(n);
  // Needs distinct to be above zero, since it is the divisor. The draw is random, so distinct is
  // an upper limit on the different texts in the result.
  for (std::size_t i = 0; i < n; ++i) v.push_back(pool[rng() % distinct]);
  return Value(Array::column(std::move(v)));
}

void BM_TextSort(benchmark::State& state) {
  std::vector<Arg> args = {Arg::ref(two_column_numbers(kMillion))};
  // The arguments are passed by const reference, so every iteration sorts the same unsorted input
  // instead of the previous result.
  for (auto _ : state) benchmark::DoNotOptimize(call_named("SORT", args));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMillion));
}
BENCHMARK(BM_TextSort)->Unit(benchmark::kMillisecond);

void BM_TextUnique(benchmark::State& state) {
  std::vector<Arg> args = {Arg::ref(texts_with_distinct(kMillion, 1000))};
  for (auto _ : state) benchmark::DoNotOptimize(call_named("UNIQUE", args));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMillion));
}
BENCHMARK(BM_TextUnique)->Unit(benchmark::kMillisecond);

void BM_TextGroupBySum(benchmark::State& state) {
  // Keys and amounts must have the same length, as they are paired row by row.
  std::vector<Arg> args = {Arg::ref(texts_with_distinct(kMillion, 1000)), Arg::ref(numbers_column(kMillion, 13)),
                           Arg::val(Value(9))};
  for (auto _ : state) benchmark::DoNotOptimize(call_named("GROUPBY", args));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMillion));
}
BENCHMARK(BM_TextGroupBySum)->Unit(benchmark::kMillisecond);

void BM_TextSubstitute(benchmark::State& state) {
  std::vector<Value> v;
  v.reserve(kMillion);
  // Each text holds two hyphens, and no instance number is passed, so both are replaced: "ab-5-cd"
  // becomes "ab+5+cd".
  for (std::size_t i = 0; i < kMillion; ++i) v.emplace_back("ab-" + std::to_string(i % 977) + "-cd");
  std::vector<Arg> args = {Arg::ref(Value(Array::column(std::move(v)))), Arg::val(Value("-")), Arg::val(Value("+"))};
  for (auto _ : state) benchmark::DoNotOptimize(call_named("SUBSTITUTE", args));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMillion));
}
BENCHMARK(BM_TextSubstitute)->Unit(benchmark::kMillisecond);

void BM_TextPivotByDistinctKeys(benchmark::State& state) {
  std::vector<Value> keys, years;
  keys.reserve(kMillion);
  years.reserve(kMillion);
  for (std::size_t i = 0; i < kMillion; ++i) {
    // 7919 and 1,000,000 share no factor, so this is a permutation: every key from 0 to 999,999
    // appears once, out of order. For example, i = 127 gives 1,005,713 % 1,000,000 = 5,713.
    keys.emplace_back(static_cast<double>((i * 7919) % kMillion));
    // The column keys cycle through 2020, 2021 and 2022. As row keys are unique, each has a value
    // under just one of the three years.
    years.emplace_back(static_cast<double>(2020 + i % 3));
  }
  std::vector<Arg> args = {Arg::ref(Value(Array::column(std::move(keys)))), Arg::ref(Value(Array::column(std::move(years)))),
                           Arg::ref(numbers_column(kMillion, 14)), Arg::val(Value(9))};
  for (auto _ : state) benchmark::DoNotOptimize(call_named("PIVOTBY", args));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMillion));
}
BENCHMARK(BM_TextPivotByDistinctKeys)->Unit(benchmark::kMillisecond);

}  // namespace functions_bench_text

// ---- lookup and statistics -------------------------------------------------------
// Binary-search XLOOKUP over a sorted column of 10,000 to 1,000,000 keys (random needles,
// so the larger columns measure memory latency), and STDEV.S over 1,000,000 numbers.
namespace lookup_stat_bench {

using core::value::Array;
using core::value::Value;
using functions::Arg;

void BM_XlookupBinary(benchmark::State& state) {
  const auto kKeys = static_cast<std::size_t>(state.range(0));
  std::vector<Value> keys, items;
  keys.reserve(kKeys);
  items.reserve(kKeys);
  for (std::size_t i = 0; i < kKeys; ++i) {
    // Keys must be ascending for the binary search mode used below. They are multiples of 3, so
    // there are gaps for needles to fall into.
    keys.emplace_back(static_cast<double>(i * 3));
    items.emplace_back(static_cast<double>(i));
  }
  const Value key_col(Array::column(std::move(keys)));
  const Value item_col(Array::column(std::move(items)));
  const auto* row = functions::lookup_function("XLOOKUP");
  std::mt19937_64 rng(7);
  // About a third of the needles hit a key exactly. The range starts at 0, which is itself a key,
  // so there is always a key at or below the needle.
  std::uniform_int_distribution<std::size_t> pick(0, kKeys * 3);
  std::vector<double> needles(4096);
  for (double& n : needles) n = static_cast<double>(pick(rng));
  // Match mode -1 accepts the next smaller key and search mode 2 is an ascending binary search:
  // needle 7 finds key 6 at index 2 and returns item 2. The blank fourth argument is the not-found
  // value, which these needles never need.
  std::vector<Arg> args = {Arg::val(Value(0.0)), Arg::ref(key_col), Arg::ref(item_col), Arg::val(Value()),
                           Arg::val(Value(-1.0)), Arg::val(Value(2.0))};
  functions::FixedCtx ctx;
  std::size_t i = 0;
  for (auto _ : state) {
    // Only the needle changes between calls. The mask wraps the index and works because 4096 is a
    // power of two, so it must change along with the size of needles.
    args[0].value = Value(needles[i++ & 4095]);
    benchmark::DoNotOptimize(functions::call(*row, args, ctx));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_XlookupBinary)->Arg(10'000)->Arg(100'000)->Arg(1'000'000);

void BM_StdevS(benchmark::State& state) {
  constexpr std::size_t kCount = 1'000'000;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> d(-500, 500);
  std::vector<Value> v;
  v.reserve(kCount);
  for (std::size_t i = 0; i < kCount; ++i) v.emplace_back(d(rng));
  std::vector<Arg> args = {Arg::ref(Value(Array::column(std::move(v))))};
  const auto* row = functions::lookup_function("STDEV.S");
  functions::FixedCtx ctx;
  for (auto _ : state) benchmark::DoNotOptimize(functions::call(*row, args, ctx));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_StdevS)->Unit(benchmark::kMillisecond);

// FORECAST.ETS with ten target dates over 200,000 points: one fit for the whole call.
void BM_ForecastEtsTenTargets(benchmark::State& state) {
  constexpr std::size_t kPoints = 200'000;
  std::vector<Value> ys, ts, targets;
  for (std::size_t i = 0; i < kPoints; ++i) {
    // A slow trend plus a season of seven steps, with a small pattern of period 11 as disturbance.
    // For i = 3 this is 100 + 0.03 + 15 + 1 = 116.03.
    ys.emplace_back(100.0 + 0.01 * static_cast<double>(i) + 5.0 * static_cast<double>(i % 7) + static_cast<double>((i * 37) % 11));
    ts.emplace_back(static_cast<double>(i + 1));
  }
  // The targets are 200,001 to 200,010, directly after the last timeline point, and travel as one
  // array so that a single call answers them all.
  for (std::size_t k = 1; k <= 10; ++k) targets.emplace_back(static_cast<double>(kPoints + k));
  std::vector<Arg> args = {Arg::val(Value(Array::row(std::move(targets)))), Arg::ref(Value(Array::column(std::move(ys)))),
                           Arg::ref(Value(Array::column(std::move(ts))))};
  const auto* row = functions::lookup_function("FORECAST.ETS");
  functions::FixedCtx ctx;
  for (auto _ : state) benchmark::DoNotOptimize(functions::call(*row, args, ctx));
}
BENCHMARK(BM_ForecastEtsTenTargets)->Unit(benchmark::kMillisecond)->Iterations(1);

// Regular expressions over hostile input: linear in the text.
void BM_RegexHostile(benchmark::State& state) {
  const auto* row = functions::lookup_function("REGEXTEST");
  // The closing "!" means the anchored pattern cannot match, so a matcher has to rule out every
  // way of splitting the run of letters. The nested repeats make that number grow exponentially
  // for plain backtracking.
  std::vector<Arg> args = {Arg::val(Value(std::string(static_cast<std::size_t>(state.range(0)), 'a') + "!")),
                           Arg::val(Value("^(a|a)*(a+)+$"))};
  functions::FixedCtx ctx;
  for (auto _ : state) benchmark::DoNotOptimize(functions::call(*row, args, ctx));
  // Counts the letters without the final "!". Linear matching shows as a similar byte rate at both
  // lengths.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_RegexHostile)->Arg(1'000)->Arg(30'000)->Unit(benchmark::kMillisecond);

// The inverse distribution functions over both tails: p = 10^-k (k = 1 ... 300 by 10) and
// 1 - 10^-k (k = 1 ... 16), each searched down to neighbouring doubles.
void BM_Quantiles(benchmark::State& state) {
  struct Inverse {
    const char* name;
    // Parameters that follow the probability in the call, in order; empty when the function takes
    // the probability alone.
    std::vector<double> shape;
  };
  const Inverse inverses[] = {{"CHISQ.INV", {30.0}},        {"GAMMA.INV", {3.0, 0.25}}, {"BETA.INV", {2.0, 50.0}},
                              {"F.INV", {12.0, 45276.0}}, {"T.INV", {30.0}},          {"NORM.S.INV", {}},
                              {"LOGNORM.INV", {3.0, 0.5}}};
  const Inverse& inv = inverses[state.range(0)];
  std::vector<std::vector<Arg>> calls;
  std::vector<double> ps;
  // Steps of 10 starting from 1 end at k = 291, giving 30 lower-tail values.
  for (int k = 1; k <= 300; k += 10) ps.push_back(std::pow(10.0, -k));
  // Stops at 16 because 1 - 10^-16 still rounds to the largest double below 1, while k = 17 would
  // give exactly 1.
  for (int k = 1; k <= 16; ++k) ps.push_back(1 - std::pow(10.0, -k));
  for (double p : ps) {
    std::vector<Arg> args = {Arg::val(Value(p))};
    for (double s : inv.shape) args.push_back(Arg::val(Value(s)));
    calls.push_back(std::move(args));
  }
  const auto* row = functions::lookup_function(inv.name);
  functions::FixedCtx ctx;
  for (auto _ : state) {
    for (const auto& args : calls) benchmark::DoNotOptimize(functions::call(*row, args, ctx));
  }
  // The benchmark argument is only an index into the table, so the label shows which function a
  // result belongs to.
  state.SetLabel(inv.name);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * calls.size()));
}
// The range must cover exactly the indices of inverses, 0 to 6; a new entry there needs a higher
// upper bound here.
BENCHMARK(BM_Quantiles)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

}  // namespace lookup_stat_bench
