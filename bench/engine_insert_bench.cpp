// Table commands on big sheets through the session, as an agent drives them: a table
// over 1,000,000 x 5 values with and without a header row, the totals row turned on,
// and a rename in a workbook of 1,000,000 formulas.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/workbook.h"

namespace {

using core::addr::CellRef;
using core::value::Value;
using nlohmann::json;

constexpr std::uint32_t kRows = 1'000'000;

// `rows` rows of five numbers under a row of five texts (or numbers when `header` is false).
engine::Session values_session(std::uint32_t rows, bool header) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  auto* sheet = wb.sheet_mut(0);
  for (std::uint32_t c = 0; c < 5; ++c)
    sheet->set_value(CellRef{0, c}, header ? Value("Field" + std::to_string(c + 1)) : Value(double(c)));
  for (std::uint32_t r = 1; r < rows; ++r)
    for (std::uint32_t c = 0; c < 5; ++c) sheet->set_value(CellRef{r, c}, Value(double(r + c)));
  // One formula over the whole block, so the references have somewhere to follow.
  sheet->set_cell(CellRef{0, 7}, model::cell::Cell(Value(), model::cell::Formula::create("SUM(A1:E1000000)")));
  s.docs[0].calc.recalc_all(wb);
  return s;
}

void run_or_skip(benchmark::State& state, engine::Session& s, std::string_view id, const json& params) {
  if (auto r = s.run(id, params); !r) state.SkipWithError(r.error().c_str());
}

// Arg 1: the first row holds the names; arg 0: a header row is inserted and every cell moves down.
void BM_InsertTable(benchmark::State& state) {
  const bool header = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = values_session(kRows, header);
    state.ResumeTiming();
    run_or_skip(state, s, "insert.table", json{{"range", "A1:E1000000"}});
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertTable)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// The totals row of a 1,000,000 x 5 table turned on: four SUBTOTAL formulas recalculated.
void BM_TotalRowOn(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = values_session(kRows, true);
    run_or_skip(state, s, "insert.table", json{{"range", "A1:E1000000"}, {"name", "Big"}});
    state.ResumeTiming();
    run_or_skip(state, s, "table.totalRow", json{{"table", "Big"}, {"on", true}});
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TotalRowOn)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000,000 formula cells, each naming the table, filled down column D.
void BM_TableRename(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s;
    s.new_workbook();
    auto& wb = s.docs[0].workbook_mut();
    auto* sheet = wb.sheet_mut(0);
    sheet->set_value(CellRef{0, 0}, Value("Units"));
    for (std::uint32_t r = 1; r <= 100; ++r) sheet->set_value(CellRef{r, 0}, Value(double(r)));
    for (std::uint32_t r = 0; r < kRows; ++r)
      sheet->set_cell(CellRef{r, 3},
                      model::cell::Cell(Value(), model::cell::Formula::create_at(
                                                     "ROWS(Sales)+C" + std::to_string(r + 1), CellRef{r, 3})));
    s.docs[0].calc.recalc_all(wb);
    run_or_skip(state, s, "insert.table", json{{"range", "A1:A101"}, {"name", "Sales"}});
    state.ResumeTiming();
    run_or_skip(state, s, "table.rename", json{{"table", "Sales"}, {"name", "Revenue"}});
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TableRename)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
