// Formulas-tab commands on large inputs: names created from a long labelled block,
// and the dependants of one cell feeding many formulas.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/workbook.h"

namespace {

using nlohmann::json;

// Labels Item1..ItemN in column A beside numbers in column B.
engine::Session labelled_session(std::uint32_t rows) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  auto* sheet = wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < rows; ++r) {
    sheet->set_value(core::addr::CellRef{r, 0}, core::value::Value("Item" + std::to_string(r + 1)));
    sheet->set_value(core::addr::CellRef{r, 1}, core::value::Value(double(r)));
  }
  s.docs[0].calc.recalc_all(wb);
  return s;
}

// arg 0: a fresh workbook; arg 1: every name exists already and is replaced.
void BM_CreateNamesFromSelection(benchmark::State& state) {
  constexpr std::uint32_t kRows = 100'000;
  const bool replace = state.range(0) == 1;
  const json params{{"range", "A1:B" + std::to_string(kRows)}, {"top", false}, {"left", true}, {"replace", replace}};
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = labelled_session(kRows);
    if (replace && !s.run("formulas.createFromSelection", params)) state.SkipWithError("first creation failed");
    state.ResumeTiming();
    auto r = s.run("formulas.createFromSelection", params);
    if (!r || (*r)["created"] != kRows) state.SkipWithError("creation failed");
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateNamesFromSelection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// A1 feeds 100,000 formulas in column B.
void BM_TraceDependents(benchmark::State& state) {
  constexpr std::uint32_t kRows = 100'000;
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  auto* sheet = wb.sheet_mut(0);
  sheet->set_value(core::addr::CellRef{0, 0}, core::value::Value(1.0));
  for (std::uint32_t r = 0; r < kRows; ++r)
    sheet->set_cell(core::addr::CellRef{r, 1},
                    model::cell::Cell(core::value::Value(), model::cell::Formula::create("$A$1+" + std::to_string(r))));
  s.docs[0].calc.recalc_all(wb);
  const bool with_free = state.range(0) == 1;
  for (auto _ : state) {
    auto r = s.run("formulas.traceDependents", json{{"cell", "A1"}});
    if (!r || r->size() != kRows) state.SkipWithError("trace failed");
    if (!with_free) state.PauseTiming();
    r = json();  // arg 1 counts freeing the 100,000-entry result as well
    if (!with_free) state.ResumeTiming();
  }
}
BENCHMARK(BM_TraceDependents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
