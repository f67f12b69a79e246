// Lookups and criteria over whole columns: a sheet "Table" of 10,000 rows (id,
// category of 100 values, region of 7 values, value) and a sheet "Calc" whose rows each
// hold =VLOOKUP(key,Table!A:D,4,FALSE) and =SUMIFS(Table!D:D,Table!B:B,cat,Table!C:C,region).
// A full recalculation of 100,000 such rows (200,000 formulas) is the figure; smaller
// row counts show how it scales. W3s and W3 (1,000 table rows under 10,000 rows of
// formulas, and 10,000 under 100,000) start from a freshly built workbook each time.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "calc/recalc.h"
#include "model/cell.h"
#include "../libs/calc/src/model_access.h"
#include "w3_book.h"

namespace calc_lookup_bench {

using core::addr::CellRef;
using core::value::Value;

constexpr std::uint32_t kTableRows = 10'000;

std::unique_ptr<calc::wb::Workbook> lookup_book(std::uint32_t calc_rows, std::uint32_t table_rows = kTableRows,
                                                bool placed = false) {
  return std::make_unique<calc::wb::Workbook>(bench_w3::w3_book(table_rows, calc_rows, placed));
}

// A fresh recalculation state each time: the dependency graph is built and every
// formula computed.
void BM_LookupCriteriaFullRecalc(benchmark::State& state) {
  const auto n = std::uint32_t(state.range(0));
  auto wb = lookup_book(n);
  for (auto _ : state) {
    calc::recalc::Calc c;
    c.recalc_all(*wb);
    benchmark::DoNotOptimize(c.last_evaluated);
  }
  state.counters["formulas"] = double(2 * n);
  state.counters["formulas/s"] = benchmark::Counter(double(2 * n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LookupCriteriaFullRecalc)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One edit of a table value: every dependent formula recalculates (arguments: table
// rows, formula rows).
void BM_LookupCriteriaEditTable(benchmark::State& state) {
  const auto table = std::uint32_t(state.range(0)), n = std::uint32_t(state.range(1));
  auto wb = lookup_book(n, table);
  calc::recalc::Calc c;
  c.recalc_all(*wb);
  double v = 1;
  for (auto _ : state) {
    calc::wb::sheet_mut(*wb, 0)->set_value(CellRef{17, 3}, Value(v += 1));
    calc::recalc::CellKey k{0, CellRef{17, 3}};
    c.cells_changed(*wb, std::span(&k, 1));
    benchmark::DoNotOptimize(c.last_evaluated);
  }
  state.counters["evaluated"] = double(c.last_evaluated);
}
BENCHMARK(BM_LookupCriteriaEditTable)->Args({1'000, 10'000})->Args({10'000, 100'000})->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

void w3_full_recalc_fresh(benchmark::State& state, bool placed) {
  const auto table = std::uint32_t(state.range(0)), rows = std::uint32_t(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    auto wb = lookup_book(rows, table, placed);
    state.ResumeTiming();
    calc::recalc::Calc c;
    c.recalc_all(*wb);
    benchmark::DoNotOptimize(c.last_evaluated);
    state.PauseTiming();
    wb.reset();
    c = calc::recalc::Calc();
    state.ResumeTiming();
  }
  state.counters["us_per_formula"] =
      benchmark::Counter(double(2 * rows) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_W3FullRecalcFresh(benchmark::State& state) { w3_full_recalc_fresh(state, false); }
BENCHMARK(BM_W3FullRecalcFresh)->Args({1'000, 10'000})->Args({10'000, 100'000})->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

// The same with the formulas made at their cells: each column's rows share one tree.
void BM_W3FullRecalcFreshPlaced(benchmark::State& state) { w3_full_recalc_fresh(state, true); }
BENCHMARK(BM_W3FullRecalcFreshPlaced)->Args({1'000, 10'000})->Args({10'000, 100'000})->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace calc_lookup_bench
