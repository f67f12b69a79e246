// Lookups and criteria over whole columns: a sheet "Table" of 10,000 rows (id,
// category of 100 values, region of 7 values, value) and a sheet "Calc" whose rows each
// hold =VLOOKUP(key,Table!A:D,4,FALSE) and =SUMIFS(Table!D:D,Table!B:B,cat,Table!C:C,region).
// A full recalculation of 100,000 such rows (200,000 formulas) is the figure; smaller
// row counts show how it scales. W3s and W3 (1,000 table rows under 10,000 rows of
// formulas, and 10,000 under 100,000) start from a freshly built workbook each time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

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

// Lookups over a table whose keys are formulas that the pass has not computed when the
// lookups run (the lookups' sheet comes first): rows of =VLOOKUP(key,Table!A:C,3,FALSE)
// and =MATCH(key,Table!A:A,0) over a table whose column A holds =B1+0, =B2+0, ...
void BM_LookupComputedKeys(benchmark::State& state) {
  using calc::wb::Workbook;
  const auto table_rows = std::uint32_t(state.range(0)), n = std::uint32_t(state.range(1));
  auto wb = std::make_unique<Workbook>(Workbook::create());
  wb->sheets.clear();
  wb->add_sheet(model::sheet::Sheet::create("Calc"));
  wb->add_sheet(model::sheet::Sheet::create("Table"));
  auto& t = *wb->sheet_mut(1);
  for (std::uint32_t r = 0; r < table_rows; ++r) {
    const std::string row = std::to_string(r + 1);
    t.set_cell(CellRef{r, 0}, model::cell::Cell(Value(), model::cell::Formula::create_at("=B" + row + "+0", CellRef{r, 0})));
    t.set_value(CellRef{r, 1}, Value(double(r + 1)));
    t.set_value(CellRef{r, 2}, Value(double(r % 977) / 4));
  }
  auto& c = *wb->sheet_mut(0);
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (std::uint32_t r = 0; r < n; ++r) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const std::string row = std::to_string(r + 1);
    c.set_value(CellRef{r, 0}, Value(double(x % table_rows + 1)));
    c.set_cell(CellRef{r, 1}, model::cell::Cell(Value(), model::cell::Formula::create_at("=VLOOKUP(A" + row + ",Table!A:C,3,FALSE)", CellRef{r, 1})));
    c.set_cell(CellRef{r, 2}, model::cell::Cell(Value(), model::cell::Formula::create_at("=MATCH(A" + row + ",Table!A:A,0)", CellRef{r, 2})));
  }
  for (auto _ : state) {
    calc::recalc::Calc calc;
    calc.recalc_all(*wb);
    benchmark::DoNotOptimize(calc.last_evaluated);
  }
  state.counters["formulas"] = double(2 * n + table_rows);
}
BENCHMARK(BM_LookupComputedKeys)->Args({10'000, 10'000})->Args({100'000, 100'000})->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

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

// W3 on one thread, on every core the process may use and on 16 threads: a full
// recalculation from fresh, then edits of table amounts (every lookup and criterion
// computes again), each compared value by value with one thread. The times are the
// counters (ms): full recalculation and the mean edit, per thread count.
std::vector<Value> w3_values(const calc::wb::Workbook& wb) {
  std::vector<Value> out;
  for (std::size_t s = 0; s < calc::wb::sheet_count(wb); ++s)
    for (auto item : calc::wb::sheet(wb, s)->cells.iter())
      if (item.cell.formula) out.push_back(item.cell.value);
  return out;
}

void BM_W3ThreadsAgree(benchmark::State& state) {
  constexpr int kEdits = 10;
  const struct {
    unsigned threads;
    const char* name;
  } kRuns[] = {{1, "one"}, {0, "all"}, {16, "t16"}};
  for (auto _ : state) {
    std::vector<std::vector<Value>> want;  // one thread's values, after the recalculation and each edit
    for (const auto& run : kRuns) {
      auto wb = lookup_book(100'000, kTableRows, true);
      calc::recalc::Calc c;
      c.threads = run.threads;
      auto t0 = std::chrono::steady_clock::now();
      c.recalc_all(*wb);
      const double recalc_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      std::vector<std::vector<Value>> got{w3_values(*wb)};
      double edits_ms = 0;
      for (int e = 0; e < kEdits; ++e) {
        const CellRef at{std::uint32_t(97 * e + 11), 3};
        calc::wb::sheet_mut(*wb, 0)->set_value(at, Value(double(e) * 3.25));
        calc::recalc::CellKey k{0, at};
        t0 = std::chrono::steady_clock::now();
        c.cells_changed(*wb, std::span(&k, 1));
        edits_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        got.push_back(w3_values(*wb));
      }
      if (run.threads == 1) {
        want = std::move(got);
      } else if (got != want) {
        state.SkipWithError((std::string("values on ") + run.name + " threads differ from one thread's").c_str());
        return;
      }
      state.counters[std::string(run.name) + "_recalc_ms"] = recalc_ms;
      state.counters[std::string(run.name) + "_edit_ms"] = edits_ms / kEdits;
    }
  }
}
BENCHMARK(BM_W3ThreadsAgree)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace calc_lookup_bench
