// Editing through the session as an agent drives it: a large copy and paste of
// formulas (with recalculation) and typing one cell into a big workbook.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/workbook.h"

namespace {

using nlohmann::json;

// A block of `rows` x 10: a number in column A and, beside it, formulas on their row,
// each made at its own cell as typing or filling makes them (a column shares one tree).
engine::Session block_session(std::uint32_t rows) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  auto* sheet = wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < rows; ++r) {
    sheet->set_value(core::addr::CellRef{r, 0}, core::value::Value(double(r)));
    for (std::uint32_t c = 1; c < 10; ++c) {
      std::string text = c == 1 ? "A" + std::to_string(r + 1) + "*2" : "B" + std::to_string(r + 1) + "+" + std::to_string(c);
      const core::addr::CellRef at{r, c};
      sheet->set_cell(at, model::cell::Cell(core::value::Value(), model::cell::Formula::create_at(text, at)));
    }
  }
  s.docs[0].calc.recalc_all(wb);
  return s;
}

void BM_CopyPasteFormulaBlock(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = block_session(rows);
    state.ResumeTiming();
    auto c = s.run("edit.copy", json{{"range", "A1:J" + std::to_string(rows)}});
    auto p = s.run("edit.paste", json{{"at", "L1"}});
    if (!c || !p) state.SkipWithError("copy or paste failed");
    state.PauseTiming();
    s = engine::Session();  // freeing the two workbooks is not part of the paste
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows * 10);
}
BENCHMARK(BM_CopyPasteFormulaBlock)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One typed number in a workbook of 1,000,000 cells (100,000 rows x 10, values and formulas).
void BM_TypeOneCellInAMillion(benchmark::State& state) {
  engine::Session s = block_session(100'000);
  double x = 0;
  for (auto _ : state) {
    auto r = s.run("cell.set", json{{"cell", "N5"}, {"input", std::to_string(x += 1)}});
    if (!r) state.SkipWithError("cell.set failed");
  }
}
BENCHMARK(BM_TypeOneCellInAMillion)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same where the typed cell has dependants: a number in column A under nine formulas.
void BM_TypeIntoAPrecedent(benchmark::State& state) {
  engine::Session s = block_session(100'000);
  double x = 0;
  for (auto _ : state) {
    auto r = s.run("cell.set", json{{"cell", "A5"}, {"input", std::to_string(x += 1)}});
    if (!r) state.SkipWithError("cell.set failed");
  }
}
BENCHMARK(BM_TypeIntoAPrecedent)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
