// Structural edits through the session as an agent drives them: a row inserted near the
// top of a big sheet, a column deleted under many sheet features, columns moved.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/workbook.h"

namespace {

using core::addr::CellRef;
using nlohmann::json;

// `rows` x 10 cells: nine numbers and, in column J, a formula over its row.
engine::Session grid_session(std::uint32_t rows) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  auto* sheet = wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < 9; ++c) sheet->set_value(CellRef{r, c}, core::value::Value(double(r + c)));
    const std::string n = std::to_string(r + 1);
    sheet->set_cell(CellRef{r, 9},
                    model::cell::Cell(core::value::Value(), model::cell::Formula::create("SUM(A" + n + ":I" + n + ")")));
  }
  s.docs[0].calc.recalc_all(wb);
  return s;
}

void run_or_skip(benchmark::State& state, engine::Session& s, std::string_view id, const json& params) {
  if (auto r = s.run(id, params); !r) state.SkipWithError(r.error().c_str());
}

// 1,000,000 cells, 100,000 of them formulas; rewriting and full recalculation included.
void BM_InsertRowAtRow2(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = grid_session(100'000);
    state.ResumeTiming();
    run_or_skip(state, s, "home.insertRows", json{{"rows", "2"}});
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertRowAtRow2)->Unit(benchmark::kMillisecond)->Iterations(3);

// Deleting column B of 20,000 x 10 cells, with (arg 1) or without (arg 0) 200 conditional
// formats, 10,000 comments and 100 charts: the difference is the features' share.
void BM_DeleteColumnB(benchmark::State& state) {
  const bool features = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = grid_session(20'000);
    if (features) {
      auto* sheet = s.docs[0].workbook_mut().sheet_mut(0);
      for (std::uint32_t i = 0; i < 200; ++i) {
        model::features::CondFormat cf;
        cf.ranges = {core::addr::RangeRef{{i * 10, i % 8}, {i * 10 + 9, i % 8 + 2}}};
        cf.rule.v = model::features::CfRule::Expression{"=$B" + std::to_string(i * 10 + 1) + ">5", {}};
        cf.priority = i + 1;
        sheet->cond_formats.push_back(std::move(cf));
      }
      for (std::uint32_t i = 0; i < 10'000; ++i)
        sheet->comments[CellRef{i * 2, i % 10}] = model::features::Comment{"bench", "note", {}, false, false, false, {}};
      for (std::uint32_t i = 0; i < 100; ++i) {
        model::features::Chart chart;
        chart.anchor.cell = CellRef{i * 20, 3};
        chart.anchor.width = 300;
        chart.anchor.height = 200;
        model::features::Series se;
        se.values = "Sheet1!$B$" + std::to_string(i + 1) + ":$D$" + std::to_string(i + 50);
        chart.series = {se};
        sheet->charts.push_back(std::move(chart));
      }
    }
    state.ResumeTiming();
    run_or_skip(state, s, "home.deleteColumns", json{{"cols", "B"}});
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteColumnB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Ten columns of 100,000 rows moved past the formula column.
void BM_MoveTenColumns(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = grid_session(100'000);
    state.ResumeTiming();
    run_or_skip(state, s, "sheet.moveColumns", json{{"cols", "A:J"}, {"before", 12}});
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MoveTenColumns)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
