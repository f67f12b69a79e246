// Formatting throughput: one million values per iteration through a parsed, cached
// format into one reused result buffer.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "numfmt/numfmt.h"

namespace {

// Every timing here covers this many values per iteration, so milliseconds per iteration read
// directly as nanoseconds per value: 80 ms is 80 ns each.
constexpr std::size_t kCount = 1'000'000;

// The exponent is uniform in [-2, 7), so sizes run from 0.01 to just under 10,000,000 with each
// decade equally likely. A sign draw of 0 out of 0..3 makes about a quarter negative, and the
// fixed seed repeats the same values on every run.
std::vector<double> numbers() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mag(-2.0, 7.0);
  std::uniform_int_distribution<int> sign(0, 3);
  std::vector<double> v(kCount);
  for (auto& x : v) x = std::pow(10.0, mag(rng)) * (sign(rng) == 0 ? -1 : 1);
  return v;
}

std::vector<double> serials() {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> d(1.0, 80000.0);
  std::vector<double> v(kCount);
  for (auto& x : v) x = d(rng);
  return v;
}

// `out` is declared outside both loops so its text buffer can be reused from value to value.
// Summing the text sizes makes each result count, which keeps the formatting from being optimized
// away.
void run(benchmark::State& state, const char* code, const std::vector<double>& values) {
  const numfmt::NumberFormat f = numfmt::NumberFormat::cached(code);
  numfmt::Formatted out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (double x : values) {
      f.format_number(false, x, out);
      bytes += out.text.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void BM_NumberGrouped(benchmark::State& state) {
  static const auto v = numbers();
  run(state, "#,##0.00", v);
}
BENCHMARK(BM_NumberGrouped)->Unit(benchmark::kMillisecond);

void BM_DateTime(benchmark::State& state) {
  static const auto v = serials();
  run(state, "yyyy-mm-dd hh:mm", v);
}
BENCHMARK(BM_DateTime)->Unit(benchmark::kMillisecond);

void BM_General(benchmark::State& state) {
  static const auto v = numbers();
  run(state, "General", v);
}
BENCHMARK(BM_General)->Unit(benchmark::kMillisecond);

// The full entry point, value and all, for comparison.
void BM_FormatValueGrouped(benchmark::State& state) {
  static const auto v = numbers();
  const numfmt::NumberFormat f = numfmt::NumberFormat::cached("#,##0.00");
  numfmt::Formatted out;
  for (auto _ : state) {
    for (double x : v) {
      // A Value is built for each number inside the timed loop, a cost that run() leaves out by
      // passing the bare double.
      numfmt::format_value(core::value::Value(x), f, false, out);
      benchmark::DoNotOptimize(out.text.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_FormatValueGrouped)->Unit(benchmark::kMillisecond);

}  // namespace
