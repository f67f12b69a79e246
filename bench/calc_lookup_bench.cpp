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

namespace calc_lookup_bench {

using core::addr::CellRef;
using core::value::Value;

constexpr std::uint32_t kTableRows = 10'000;

// `placed`: each formula made at its own cell, as typed, filled or loaded ones are, so
// that the rows of a column share one relative tree; otherwise each row parses its own.
std::unique_ptr<calc::wb::Workbook> lookup_book(std::uint32_t calc_rows, std::uint32_t table_rows = kTableRows,
                                                bool placed = false) {
  auto wb = std::make_unique<calc::wb::Workbook>(calc::wb::Workbook::create());
  wb->sheets.clear();
  wb->sheets.push_back(std::make_shared<calc::wb::Sheet>(calc::wb::Sheet::create("Table")));
  wb->sheets.push_back(std::make_shared<calc::wb::Sheet>(calc::wb::Sheet::create("Calc")));
  auto& t = *calc::wb::sheet_mut(*wb, 0);
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (std::uint32_t r = 0; r < table_rows; ++r) {
    t.set_value(CellRef{r, 0}, Value(double(r + 1)));
    t.set_value(CellRef{r, 1}, Value("cat" + std::to_string(next() % 100)));
    t.set_value(CellRef{r, 2}, Value("region" + std::to_string(next() % 7)));
    t.set_value(CellRef{r, 3}, Value(double(next() % 100'000) / 100));
  }
  auto& c = *calc::wb::sheet_mut(*wb, 1);
  for (std::uint32_t r = 0; r < calc_rows; ++r) {
    // A few keys are missing from the table (#N/A).
    c.set_value(CellRef{r, 0}, Value(double(next() % (table_rows + table_rows / 100) + 1)));
    c.set_value(CellRef{r, 1}, Value("CAT" + std::to_string(next() % 100)));
    c.set_value(CellRef{r, 2}, Value("region" + std::to_string(next() % 7)));
    // Relative references: one parsed text per row, as a typed entry would give.
    std::string row = std::to_string(r + 1);
    auto formula = [&](std::string text, std::uint32_t col) {
      return placed ? model::cell::Formula::create_at(text, CellRef{r, col}) : model::cell::Formula::create(text);
    };
    c.set_cell(CellRef{r, 3}, model::cell::Cell(Value(), formula("=VLOOKUP(A" + row + ",Table!A:D,4,FALSE)", 3)));
    c.set_cell(CellRef{r, 4},
               model::cell::Cell(Value(), formula("=SUMIFS(Table!D:D,Table!B:B,B" + row + ",Table!C:C,C" + row + ")", 4)));
  }
  return wb;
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
