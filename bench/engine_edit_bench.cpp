// Editing through the session as an agent drives it: a large copy and paste of
// formulas (with recalculation) and typing one cell into a big workbook.
#include <benchmark/benchmark.h>

#include <string>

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

// 10,000 spills =SEQUENCE(3,1,A{r}) in column B read by 100,000 formulas in D:M (a cell
// a spill holds + 1, a SUM over its lower cells, a SUM of the spill reference); with 0
// the same anchors without a spill (=A{r} over two numbers, read by ranges).
engine::Session spills_session(bool spills) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  auto* sheet = wb.sheet_mut(0);
  auto put = [&](core::addr::CellRef at, const std::string& text) {
    sheet->set_cell(at, model::cell::Cell(core::value::Value(), model::cell::Formula::create_at(text, at)));
  };
  constexpr std::uint32_t kSpills = 10'000, kRows = 10'000;
  for (std::uint32_t i = 0; i < kSpills; ++i) {
    const std::uint32_t r = i * 3;
    sheet->set_value({r, 0}, core::value::Value(double(i)));
    const std::string a = "A" + std::to_string(r + 1);
    put({r, 1}, spills ? "=SEQUENCE(3,1," + a + ")" : "=" + a);
    if (!spills)
      for (std::uint32_t k = 1; k < 3; ++k) sheet->set_value({r + k, 1}, core::value::Value(double(i + k)));
  }
  for (std::uint32_t col = 0; col < 10; ++col)
    for (std::uint32_t row = 0; row < kRows; ++row) {
      const std::uint32_t k = col * kRows + row, anchor = (k * 7919u % kSpills) * 3 + 1;  // 1-based
      const std::string b = "B" + std::to_string(anchor), end = "B" + std::to_string(anchor + 2);
      switch (k % 3) {
        case 0: put({row, 3 + col}, "=B" + std::to_string(anchor + 1 + k % 2) + "+1"); break;
        case 1: put({row, 3 + col}, "=SUM(B" + std::to_string(anchor + 1) + ":" + end + ")"); break;
        default: put({row, 3 + col}, spills ? "=SUM(" + b + "#)" : "=SUM(" + b + ":" + end + ")"); break;
      }
    }
  s.docs[0].calc.recalc_all(wb);
  return s;
}

// A number typed into Z1, which nothing reads, beside the spills and their readers.
void BM_TypeBesideSpills(benchmark::State& state) {
  engine::Session s = spills_session(state.range(0) != 0);
  double x = 0;
  for (auto _ : state) {
    auto r = s.run("cell.set", json{{"cell", "Z1"}, {"input", std::to_string(x += 1)}});
    if (!r) state.SkipWithError("cell.set failed");
  }
}
BENCHMARK(BM_TypeBesideSpills)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
