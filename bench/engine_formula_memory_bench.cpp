// Memory of filled-down formulas, as resident bytes per formula (cell, formula, graph):
// `range.fill A1:A1000000 "=ROW()*2"` through the session, and 1,000,000 cells
// `=A{n}*2+B{n}` entered at their own cells and recalculated.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/workbook.h"

namespace {

// The second field of statm counts resident pages, so 2,560 pages of 4,096 bytes give 10,485,760.
// If the file cannot be opened or parsed, the result is 0.
double resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// range.fill of `input` over A1:A{rows} through the session: resident bytes per cell
// (and the shares of the calculation state, of the heap in use, and of heap memory freed
// but still held, in `parts`).
struct Parts {
  double graph = 0, calc = 0, heap_used = 0, heap_held = 0;
};
// Must be called with the timer paused: it resumes timing for the fill alone and returns with it
// paused again, so the caller has to resume. `rows` must not be 0, as every figure is divided by
// it.
double fill_bytes_per_cell(std::uint32_t rows, const char* input, benchmark::State& state, Parts* parts = nullptr) {
  engine::Session s;
  s.new_workbook();
  // Hands free heap pages back to the system before the baseline is read. Otherwise the fill could
  // reuse pages already counted in `before`, and the cost per cell would come out too low.
  malloc_trim(0);
  const double before = resident_bytes();
  const struct mallinfo2 heap0 = mallinfo2();
  state.ResumeTiming();
  auto r = s.run("range.fill", nlohmann::json{{"range", "A1:A" + std::to_string(rows)}, {"input", input}});
  if (!r) state.SkipWithError("range.fill failed");
  state.PauseTiming();
  // Drops what the fill freed again, so that its temporary memory weighs less in the resident
  // figure.
  malloc_trim(0);
  if (parts) {
    const struct mallinfo2 heap = mallinfo2();
    parts->graph = double(s.docs[0].calc.graph.memory_bytes()) / rows;
    parts->calc = double(s.docs[0].calc.memory_bytes()) / rows;
    // Large blocks are mapped outside the ordinary heap and counted in hblkhd, so both fields are
    // needed. The unsigned sums become doubles before the subtraction, which lets a shrunken heap
    // give a negative figure instead of wrapping round.
    parts->heap_used = (double(heap.uordblks + heap.hblkhd) - double(heap0.uordblks + heap0.hblkhd)) / rows;
    parts->heap_held = (double(heap.fordblks) - double(heap0.fordblks)) / rows;
  }
  // The session is still alive here, so its cells are counted; it is destroyed after this value is
  // computed, with the timer still paused.
  return (resident_bytes() - before) / rows;
}

void BM_FormulaMemory(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  double per_formula = 0;
  Parts parts;
  for (auto _ : state) {
    state.PauseTiming();
    per_formula = fill_bytes_per_cell(rows, "=ROW()*2", state, &parts);
    state.ResumeTiming();
  }
  state.counters["bytes_per_formula"] = per_formula;
  state.counters["graph_bytes_per_formula"] = parts.graph;
  state.counters["calc_bytes_per_formula"] = parts.calc;
  state.counters["heap_used_per_formula"] = parts.heap_used;
  state.counters["heap_held_per_formula"] = parts.heap_held;
}
BENCHMARK(BM_FormulaMemory)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same fill with a number: what a filled cell costs without a formula.
void BM_FillNumberMemory(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  double per_cell = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Without `parts`, only the resident figure is taken.
    per_cell = fill_bytes_per_cell(rows, "7", state);
    state.ResumeTiming();
  }
  state.counters["bytes_per_cell"] = per_cell;
}
BENCHMARK(BM_FillNumberMemory)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TypedFormulaMemory(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  double per_formula = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      engine::Session s;
      s.new_workbook();
      auto& wb = s.docs[0].workbook_mut();
      auto* sheet = wb.sheet_mut(0);
      for (std::uint32_t r = 0; r < rows; ++r) {
        sheet->set_value(core::addr::CellRef{r, 0}, core::value::Value(double(r)));
        sheet->set_value(core::addr::CellRef{r, 1}, core::value::Value(double(r % 7)));
      }
      // Calculates before the baseline, so that the two number columns and the state kept for them
      // are part of `before` and not charged to the formulas.
      s.docs[0].calc.recalc_all(wb);
      malloc_trim(0);
      const double before = resident_bytes();
      state.ResumeTiming();
      for (std::uint32_t r = 0; r < rows; ++r) {
        const std::string n = std::to_string(r + 1);
        core::addr::CellRef at{r, 2};
        // Rows count from 0 in the address but from 1 in the text: r = 9 puts "=A10*2+B10" in C10,
        // which reads 9 and 2 and so comes to 20.
        sheet->set_cell(at, model::cell::Cell(core::value::Value(),
                                              model::cell::Formula::create_at("=A" + n + "*2+B" + n, at)));
      }
      s.docs[0].calc.recalc_all(wb);
      state.PauseTiming();
      malloc_trim(0);
      // Has to stay inside this block, since the session and its formulas are freed at the closing
      // brace, before timing resumes.
      per_formula = (resident_bytes() - before) / rows;
    }
    state.ResumeTiming();
  }
  state.counters["bytes_per_formula"] = per_formula;
}
BENCHMARK(BM_TypedFormulaMemory)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
