// Fill, find and replace through the session as an agent drives them: AutoFill of
// 5,000,000 cells, range.fill of 2,000,000, find over 1,000,000 stored cells and a
// replace-all that rewrites 1,000,000 cells (recalculation included).
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "../libs/engine/src/fill/fill.h"  // the fill operation alone, without the transaction
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/workbook.h"

namespace {

using nlohmann::json;

// `rows` x 10 texts "item <n>"; one formula per row reads the row's first cell.
engine::Session text_session(std::uint32_t rows) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  auto* sheet = wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < 10; ++c)
      sheet->set_value(core::addr::CellRef{r, c}, core::value::Value("item " + std::to_string(r * 10 + c)));
  for (std::uint32_t r = 0; r < rows; ++r)
    sheet->set_cell(core::addr::CellRef{r, 11}, model::cell::Cell(core::value::Value(),
                                                                  model::cell::Formula::create("LEN(A" + std::to_string(r + 1) + ")")));
  s.docs[0].calc.recalc_all(wb);
  return s;
}

// Source A1:E2 (1, 2 in each column) dragged down to row 1,000,000: 5,000,000 target cells.
void BM_AutoFill5M(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s;
    s.new_workbook();
    s.run("range.setValues", json{{"range", "A1"}, {"values", {{1, 2, 3, 4, 5}, {2, 4, 6, 8, 10}}}});
    state.ResumeTiming();
    auto r = s.run("edit.autoFill", json{{"source", "A1:E2"}, {"target", "A1:E1000000"}});
    if (!r) state.SkipWithError("autoFill failed");
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 5'000'000);
}
BENCHMARK(BM_AutoFill5M)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same fill without the transaction around it (no recalculation, no swap).
void BM_AutoFillBody5M(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto wb = model::workbook::Workbook::create();
    auto* sheet = wb.sheet_mut(0);
    for (std::uint32_t c = 0; c < 5; ++c)
      for (std::uint32_t r = 0; r < 2; ++r)
        sheet->set_value(core::addr::CellRef{r, c}, core::value::Value(double((r + 1) * (c + 1))));
    engine::cmd::Ctx ctx;
    ctx.workbook = std::move(wb);
    state.ResumeTiming();
    auto r = engine::fill::fill(ctx, 0, *core::addr::RangeRef::parse("A1:E2"), *core::addr::RangeRef::parse("A1:E1000000"),
                                engine::fill::FillMode::Series);
    if (!r) state.SkipWithError("fill failed");
    state.PauseTiming();
    ctx = engine::cmd::Ctx{};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 5'000'000);
}
BENCHMARK(BM_AutoFillBody5M)->Unit(benchmark::kMillisecond)->Iterations(3);

// One typed number into 2,000,000 cells (A1:B1000000).
void BM_RangeFill2M(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s;
    s.new_workbook();
    state.ResumeTiming();
    auto r = s.run("range.fill", json{{"range", "A1:B1000000"}, {"input", "7"}});
    if (!r) state.SkipWithError("range.fill failed");
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 2'000'000);
}
BENCHMARK(BM_RangeFill2M)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every match listed from 1,000,000 text cells (plus 100,000 formulas); 20 match.
void BM_Find1M(benchmark::State& state) {
  engine::Session s = text_session(100'000);
  for (auto _ : state) {
    auto r = s.run("edit.find", json{{"what", "item 99999?"}, {"all", true}});
    if (!r) state.SkipWithError("find failed");
  }
  state.SetItemsProcessed(state.iterations() * 1'100'000);
}
BENCHMARK(BM_Find1M)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same search without wildcards, looking in values.
void BM_FindValues1M(benchmark::State& state) {
  engine::Session s = text_session(100'000);
  for (auto _ : state) {
    auto r = s.run("edit.find", json{{"what", "ITEM 77777"}, {"lookIn", "values"}});
    if (!r) state.SkipWithError("find failed");
  }
  state.SetItemsProcessed(state.iterations() * 1'100'000);
}
BENCHMARK(BM_FindValues1M)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every text cell rewritten ("item" -> "entry"); the formulas beside them recalculate.
void BM_ReplaceAll1M(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session s = text_session(100'000);
    state.ResumeTiming();
    auto r = s.run("edit.replace", json{{"what", "item"}, {"with", "entry"}});
    if (!r || (*r)["replaced"] != 1'000'000) state.SkipWithError("replace failed");
    state.PauseTiming();
    s = engine::Session();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ReplaceAll1M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
