// Hot paths of the worksheet function library: a plain aggregate over a large range,
// conditional aggregation with two criteria pairs, and a lifted scalar function.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "functions/registry.h"

namespace {

using core::value::Array;
using core::value::Value;
using functions::Arg;

constexpr std::size_t kRows = 1'000'000;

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
  std::vector<Arg> args = {Arg::ref(numbers_column(kRows, 4)), Arg::val(Value(2))};
  functions::FixedCtx ctx;
  for (auto _ : state) benchmark::DoNotOptimize(functions::call(*row, args, ctx));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_RoundLifted)->Unit(benchmark::kMillisecond);

}  // namespace
