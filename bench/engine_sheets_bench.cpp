// Whole-sheet commands through the session: renaming a sheet that 100,000 formulas read,
// and deleting one that 50 sheets of 10,000 formulas each read. Rewriting every
// reference and the full recalculation are included.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/workbook.h"

namespace {

using core::addr::CellRef;
using nlohmann::json;

// A "Data" sheet of 100 numbers, then `sheets` sheets laid out alike, each with
// `per_sheet` formulas reading one cell of it (a different cell on every row).
engine::Session reader_session(std::uint32_t sheets, std::uint32_t per_sheet) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  auto* data = wb.sheet_mut(0);
  data->name = "Data";
  for (std::uint32_t r = 0; r < 100; ++r) data->set_value(CellRef{r, 0}, core::value::Value(double(r)));
  for (std::uint32_t k = 0; k < sheets; ++k) {
    auto& sheet = wb.add_sheet(model::sheet::Sheet::create("Readers" + std::to_string(k + 1)));
    for (std::uint32_t r = 0; r < per_sheet; ++r)
      sheet.set_cell(CellRef{r, 0},
                     model::cell::Cell(core::value::Value(),
                                       model::cell::Formula::create("Data!A" + std::to_string(r + 1) + "*2")));
  }
  s.docs[0].calc.recalc_all(wb);
  return s;
}

void run_or_skip(benchmark::State& state, engine::Session& s, std::string_view id, const json& params) {
  if (auto r = s.run(id, params); !r) state.SkipWithError(r.error().c_str());
}

void BM_RenameSheetRead100k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = reader_session(1, 100'000);
    state.ResumeTiming();
    run_or_skip(state, s, "sheet.rename", json{{"sheet", "Data"}, {"name", "Source Data"}});
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RenameSheetRead100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DeleteSheetRead50x10k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = reader_session(50, 10'000);
    state.ResumeTiming();
    run_or_skip(state, s, "home.deleteSheet", json{{"sheet", "Data"}});
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteSheetRead50x10k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
