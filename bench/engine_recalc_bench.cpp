// Whole-line readers through the session: fills of formulas that each read the whole
// column or row they stand in (one cycle, found from the graph: the time must grow
// linearly with the fill), and single whole-column aggregates over a few thousand rows.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "calc/recalc.h"
#include "engine/session.h"

namespace {

using nlohmann::json;

void fill(benchmark::State& state, const std::string& range, const char* input, std::int64_t cells) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s;
    s.new_workbook();
    state.ResumeTiming();
    auto r = s.run("range.fill", json{{"range", range}, {"input", input}});
    if (!r) state.SkipWithError("range.fill failed");
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * cells);
}

// A1:An = SUM($A:$A).
void BM_FillColumnSummingItself(benchmark::State& state) {
  fill(state, "A1:A" + std::to_string(state.range(0)), "=SUM($A:$A)", state.range(0));
}
BENCHMARK(BM_FillColumnSummingItself)->Arg(3000)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);

// Row 1 (16,384 cells) = 1:1, each an array over the row.
void BM_FillRowReadingItself(benchmark::State& state) { fill(state, "1:1", "=1:1", 16384); }
BENCHMARK(BM_FillRowReadingItself)->Unit(benchmark::kMillisecond);

// One evaluation of a whole-column aggregate over 5,000 numbers.
void BM_WholeColumnAggregate(benchmark::State& state, const char* text) {
  engine::Session s;
  s.new_workbook();
  s.run("range.fill", json{{"range", "A1:A5000"}, {"input", "7"}});
  const auto& wb = *s.docs[0].workbook;
  for (auto _ : state) benchmark::DoNotOptimize(calc::recalc::evaluate(wb, 0, core::addr::CellRef{0, 2}, text));
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK_CAPTURE(BM_WholeColumnAggregate, sum, "=SUM(A:A)")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeColumnAggregate, max, "=MAX(A:A)")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeColumnAggregate, counta, "=COUNTA(A:A)")->Unit(benchmark::kMicrosecond);

}  // namespace
