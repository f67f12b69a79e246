// Workloads measured against other spreadsheets: the chain A{n}=A{n-1}+1 to row 100,000
// (W2; its edit is BM_ChainEditTop in calc_bench), the memory a filled-down formula
// takes, and whole-column arguments outside the lookup road. The lookup workloads are
// in calc_lookup_bench.
#include <benchmark/benchmark.h>

#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "calc/recalc.h"
#include "model/cell.h"
#include "../libs/calc/src/model_access.h"

namespace calc_workload_bench {

using core::addr::CellRef;
using core::value::Value;

long rss_bytes() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

void put(calc::wb::Sheet& s, std::uint32_t row, std::uint32_t col, const std::string& text) {
  s.set_cell(CellRef{row, col}, model::cell::Cell(Value(), model::cell::Formula::create(text)));
}

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// W2: A1 = 1, A{n} = A{n-1}+1, typed as text.
std::unique_ptr<calc::wb::Workbook> chain_book(std::uint32_t n) {
  auto wb = std::make_unique<calc::wb::Workbook>(calc::wb::Workbook::create());
  auto& s = *calc::wb::sheet_mut(*wb, 0);
  s.set_value(CellRef{0, 0}, Value(1.0));
  for (std::uint32_t r = 1; r < n; ++r) put(s, r, 0, "=A" + std::to_string(r) + "+1");
  return wb;
}

// Full recalculation with a fresh recalculation state on a freshly built workbook.
void BM_W2FullRecalcFresh(benchmark::State& state) {
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto wb = chain_book(100'000);
    long before = minor_faults();
    state.ResumeTiming();
    calc::recalc::Calc c;
    c.recalc_all(*wb);
    benchmark::DoNotOptimize(c.last_evaluated);
    state.PauseTiming();
    faults += minor_faults() - before;
    wb.reset();
    c = calc::recalc::Calc();
    state.ResumeTiming();
  }
  state.counters["page_faults"] = double(faults) / double(state.iterations());
}
BENCHMARK(BM_W2FullRecalcFresh)->Unit(benchmark::kMillisecond)->Iterations(9)->MeasureProcessCPUTime()->UseRealTime();

// A second full recalculation on the same state.
void BM_W2RecalcAllRepeat(benchmark::State& state) {
  auto wb = chain_book(100'000);
  calc::recalc::Calc c;
  c.recalc_all(*wb);
  for (auto _ : state) c.recalc_all(*wb);
}
BENCHMARK(BM_W2RecalcAllRepeat)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Resident bytes per filled-down formula =A{n}*2+B{n} (cell, text, tree and graph entry);
// the numbers in A and B are in place before the first reading. Each formula is made at
// its own cell, as typing, filling, pasting and opening a file make them, so that the
// cells share one relative tree.
void BM_FilledDownFormulaMemory(benchmark::State& state) {
  const auto n = std::uint32_t(state.range(0));
  for (auto _ : state) {
    auto wb = std::make_unique<calc::wb::Workbook>(calc::wb::Workbook::create());
    auto& s = *calc::wb::sheet_mut(*wb, 0);
    for (std::uint32_t r = 0; r < n; ++r) {
      s.set_value(CellRef{r, 0}, Value(double(r)));
      s.set_value(CellRef{r, 1}, Value(1.0));
    }
    long before = rss_bytes();
    for (std::uint32_t r = 0; r < n; ++r) {
      std::string row = std::to_string(r + 1);
      const CellRef at{r, 2};
      s.set_cell(at, model::cell::Cell(Value(), model::cell::Formula::create_at("=A" + row + "*2+B" + row, at)));
    }
    calc::recalc::Calc c;
    c.recalc_all(*wb);
    long after = rss_bytes();
    state.counters["bytes_per_formula"] = double(after - before) / n;
    state.counters["graph_bytes_per_formula"] = double(c.graph.memory_bytes()) / n;
  }
}
BENCHMARK(BM_FilledDownFormulaMemory)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident bytes per formula of a fill reaching the calculation as one change of every
// cell (as range.fill and AutoFill hand it over): one tree shifted down the column,
// =ROW()*2 (no precedents, no step list) and =B1*2+C1 (a step list with two cells).
void BM_FillChangedMemory(benchmark::State& state) {
  static const char* const kTexts[] = {"=ROW()*2", "=B1*2+C1"};
  const std::uint32_t n = 1'000'000;
  for (auto _ : state) {
    auto wb = std::make_unique<calc::wb::Workbook>(calc::wb::Workbook::create());
    auto& s = *calc::wb::sheet_mut(*wb, 0);
    const auto base = model::cell::Formula::create_at(kTexts[state.range(0)], CellRef{0, 0});
    std::vector<calc::recalc::CellKey> changed;
    changed.reserve(n);
    for (std::uint32_t r = 0; r < n; ++r) {
      s.set_cell(CellRef{r, 0}, model::cell::Cell(Value(), model::cell::Formula::shifted(*base, r, 0)));
      changed.push_back(calc::recalc::CellKey{0, CellRef{r, 0}});
    }
    calc::recalc::Calc c;
    malloc_trim(0);
    const long before = rss_bytes();
    c.cells_changed(*wb, changed);
    changed = {};
    malloc_trim(0);
    state.counters["bytes_per_formula"] = double(rss_bytes() - before) / n;
    state.counters["graph_bytes_per_formula"] = double(c.graph.memory_bytes()) / n;
    state.counters["calc_bytes_per_formula"] = double(c.memory_bytes()) / n;
  }
  state.SetLabel(kTexts[state.range(0)]);
}
BENCHMARK(BM_FillChangedMemory)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Whole-column arguments outside the lookup road, on a column used to row 1,000:
// SUM(A:A*1) and a MATCH over a LET name.
void BM_WholeColumnArgument(benchmark::State& state) {
  static const char* const kTexts[] = {"=SUM(A:A*1)", "=LET(c,A:A,MATCH(500,c,0))"};
  auto wb = std::make_unique<calc::wb::Workbook>(calc::wb::Workbook::create());
  auto& s = *calc::wb::sheet_mut(*wb, 0);
  for (std::uint32_t r = 0; r < 1'000; ++r) s.set_value(CellRef{r, 0}, Value(double(r)));
  put(s, 0, 2, kTexts[state.range(0)]);
  calc::recalc::Calc c;
  c.recalc_all(*wb);
  const model::cell::Formula& f = *calc::wb::sheet(*wb, 0)->cells.get(CellRef{0, 2})->formula;
  for (auto _ : state) benchmark::DoNotOptimize(calc::recalc::evaluate_expr(*wb, 0, CellRef{0, 2}, *f.expr()));
  state.SetLabel(kTexts[state.range(0)]);
  state.counters["C1"] = calc::wb::sheet(*wb, 0)->value(CellRef{0, 2}).as_number();
}
BENCHMARK(BM_WholeColumnArgument)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace calc_workload_bench
