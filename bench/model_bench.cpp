// Cell store figures: memory per cell, fill time, random reads, snapshots and range walks
// on a sheet of 1,000,000 numbers (100,000 rows x 10 columns).
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>

#include "model/store.h"
#include "model/workbook.h"

namespace model_bench {

using core::addr::CellRef;
using core::value::Value;
using model::cell::Cell;
using model::store::CellStore;

constexpr std::uint32_t kRows = 100'000;
constexpr std::uint32_t kCols = 10;

long rss_bytes() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

void fill(CellStore& s) {
  for (std::uint32_t r = 0; r < kRows; ++r)
    for (std::uint32_t c = 0; c < kCols; ++c) s.set({r, c}, Cell(Value(double(r) * 10 + c)));
}

const CellStore& filled() {
  static const CellStore s = [] {
    CellStore t;
    fill(t);
    return t;
  }();
  return s;
}

void BM_MemoryPerCell(benchmark::State& state) {
  for (auto _ : state) {
    long before = rss_bytes();
    auto s = std::make_unique<CellStore>();
    fill(*s);
    long after = rss_bytes();
    state.counters["bytes_per_cell"] = double(after - before) / double(s->len());
    benchmark::DoNotOptimize(s.get());
  }
}
BENCHMARK(BM_MemoryPerCell)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FillRowByRow(benchmark::State& state) {
  for (auto _ : state) {
    CellStore s;
    fill(s);
    benchmark::DoNotOptimize(s.len());
    state.PauseTiming();
    { CellStore drop = std::move(s); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FillRowByRow)->Unit(benchmark::kMillisecond);

void BM_RandomGet(benchmark::State& state) {
  const CellStore& s = filled();
  // Positions from an inline xorshift generator, so the probes add no memory traffic.
  std::uint32_t x = 2463534242u;
  double sum = 0;
  for (auto _ : state) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    std::uint32_t row = std::uint32_t((std::uint64_t(x) * kRows) >> 32);
    std::uint32_t col = x & 7;  // columns 0..7 of the 10
    const Cell* c = s.get({row, col});
    sum += c->value.as_number();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomGet);

void BM_Clone(benchmark::State& state) {
  const CellStore& s = filled();
  for (auto _ : state) {
    CellStore copy = s;
    benchmark::DoNotOptimize(copy.len());
  }
}
BENCHMARK(BM_Clone)->Unit(benchmark::kMicrosecond);

void BM_CloneWorkbook(benchmark::State& state) {
  auto w = model::workbook::Workbook::create();
  w.sheet_mut(0)->cells = filled();
  for (auto _ : state) {
    model::workbook::Workbook copy = w;
    benchmark::DoNotOptimize(copy.sheets.size());
  }
}
BENCHMARK(BM_CloneWorkbook)->Unit(benchmark::kMicrosecond);

// A snapshot, then one edit: the sheet is copied and exactly one band.
void BM_CloneAndWriteOneCell(benchmark::State& state) {
  auto w = model::workbook::Workbook::create();
  w.sheet_mut(0)->cells = filled();
  for (auto _ : state) {
    model::workbook::Workbook copy = w;
    copy.sheet_mut(0)->set_value({50'000, 3}, Value(1.0));
    benchmark::DoNotOptimize(copy.sheets.size());
  }
}
BENCHMARK(BM_CloneAndWriteOneCell)->Unit(benchmark::kMicrosecond);

// A snapshot of a sheet `width` columns wide, then one of its columns written (1,000
// rows), as entering a column after an undo step does: what the edit copies should not
// grow with the sheet's width.
void BM_WriteColumnOfWideSnapshot(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  CellStore s;
  for (std::uint32_t r = 0; r < 1000; ++r)
    for (std::uint32_t c = 0; c < width; ++c) s.set({r, c}, Cell(Value(double(r + c))));
  for (auto _ : state) {
    CellStore copy = s;
    for (std::uint32_t r = 0; r < 1000; ++r) copy.set({r, width / 2}, Cell(Value(-1.0)));
    benchmark::DoNotOptimize(copy.len());
  }
}
BENCHMARK(BM_WriteColumnOfWideSnapshot)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_IterRangeAll(benchmark::State& state) {
  const CellStore& s = filled();
  for (auto _ : state) {
    double sum = 0;
    for (auto [pos, cell] : s.iter_range({{0, 0}, {kRows - 1, kCols - 1}})) sum += cell.value.as_number();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kRows) * kCols);
}
BENCHMARK(BM_IterRangeAll)->Unit(benchmark::kMillisecond);

}  // namespace model_bench
