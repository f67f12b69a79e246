// Pagination of a 100,000 × 20 sheet: the print layout at a fixed scale and fitted to
// one page wide, and the page-layout view's grid cut down to the sheet's last row.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/paper.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace {

using core::addr::CellRef;

model::workbook::Workbook big_sheet() {
  auto wb = model::workbook::Workbook::create();
  auto* s = wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < 100'000; ++r)
    for (std::uint32_t c = 0; c < 20; ++c) s->set_value(CellRef{r, c}, core::value::Value(double(r + c)));
  // Some own heights and hidden rows, as real sheets have.
  for (std::uint32_t r = 0; r < 100'000; r += 97) s->rows.update(r, r, [](auto& i) { i.size = 31.f; });
  s->rows.update(5000, 5200, [](auto& i) { i.hidden = true; });
  return wb;
}

const model::workbook::Workbook& book() {
  static const auto wb = big_sheet();
  return wb;
}

void BM_PaginateFixedScale(benchmark::State& state) {
  const auto& wb = book();
  for (auto _ : state) {
    auto ls = engine::paper::layouts(wb, engine::paper::PrintOptions{});
    benchmark::DoNotOptimize(ls);
  }
}
BENCHMARK(BM_PaginateFixedScale)->Unit(benchmark::kMillisecond);

void BM_PaginateFitOneWide(benchmark::State& state) {
  auto wb = book();
  wb.sheet_mut(0)->print.fit_to = std::pair<std::uint16_t, std::uint16_t>{1, 0};
  for (auto _ : state) {
    auto ls = engine::paper::layouts(wb, engine::paper::PrintOptions{});
    benchmark::DoNotOptimize(ls);
  }
}
BENCHMARK(BM_PaginateFitOneWide)->Unit(benchmark::kMillisecond);

void BM_PageGridToLastRow(benchmark::State& state) {
  const auto& wb = book();
  for (auto _ : state) {
    auto g = engine::paper::PageGrid::build(wb, 0, core::addr::kLastRow, 40);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_PageGridToLastRow)->Unit(benchmark::kMillisecond);

void BM_PageGridVisible(benchmark::State& state) {
  const auto& wb = book();
  for (auto _ : state) {
    auto g = engine::paper::PageGrid::build(wb, 0, 512, 32);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_PageGridVisible)->Unit(benchmark::kMillisecond);

// 100,000 rows of a number and a label too wide for its column, beside an empty column:
// every label's run over its neighbours is measured to find the printed columns and pages.
model::workbook::Workbook labels_sheet() {
  auto wb = model::workbook::Workbook::create();
  auto* s = wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < 100'000; ++r) {
    s->set_value(CellRef{r, 0}, core::value::Value(double(r)));
    s->set_value(CellRef{r, 1}, core::value::Value("a label of row " + std::to_string(r) + " that runs on"));
  }
  return wb;
}

void BM_PaginateRunningLabels(benchmark::State& state) {
  static const auto wb = labels_sheet();
  for (auto _ : state) {
    auto ls = engine::paper::layouts(wb, engine::paper::PrintOptions{});
    benchmark::DoNotOptimize(ls);
  }
  state.counters["col_bands"] = double(engine::paper::layouts(wb, {}).front().col_bands.size());
}
BENCHMARK(BM_PaginateRunningLabels)->Unit(benchmark::kMillisecond);

// Data down to the sheet's last row: 20 columns at the top and one cell in row 1,048,576,
// own heights every 97 rows and a hidden stretch, as before.
model::workbook::Workbook all_rows(bool whole_on_pages) {
  auto wb = model::workbook::Workbook::create();
  auto* s = wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < 20; ++r)
    for (std::uint32_t c = 0; c < 20; ++c) s->set_value(CellRef{r, c}, core::value::Value(double(r + c)));
  s->set_value(CellRef{core::addr::kLastRow, 0}, core::value::Value(1.0));
  for (std::uint32_t r = 0; r < core::addr::kMaxRows; r += 97) s->rows.update(r, r, [](auto& i) { i.size = 31.f; });
  s->rows.update(5000, 5200, [](auto& i) { i.hidden = true; });
  if (whole_on_pages) {
    // Tall paper at 10 %: about 700 rows a page, so the 2,000-band cap leaves no row uncut.
    s->print.paper = "Ledger";
    s->print.orientation = model::features::Orientation::Landscape;
    s->print.scale = 10;
  }
  return wb;
}

void BM_PaginateAllRows(benchmark::State& state) {
  const auto wb = all_rows(state.range(0) != 0);
  for (auto _ : state) {
    auto ls = engine::paper::layouts(wb, engine::paper::PrintOptions{});
    benchmark::DoNotOptimize(ls);
  }
  state.counters["bands"] = double(engine::paper::layouts(wb, {}).front().row_bands.size());
}
BENCHMARK(BM_PaginateAllRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PaginateAllRowsFitted(benchmark::State& state) {
  auto wb = all_rows(false);
  wb.sheet_mut(0)->print.fit_to = std::pair<std::uint16_t, std::uint16_t>{1, 0};
  for (auto _ : state) {
    auto ls = engine::paper::layouts(wb, engine::paper::PrintOptions{});
    benchmark::DoNotOptimize(ls);
  }
}
BENCHMARK(BM_PaginateAllRowsFitted)->Unit(benchmark::kMillisecond);

void BM_PageGridAllRowsToLastRow(benchmark::State& state) {
  const auto wb = all_rows(false);
  for (auto _ : state) {
    auto g = engine::paper::PageGrid::build(wb, 0, core::addr::kLastRow, 40);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_PageGridAllRowsToLastRow)->Unit(benchmark::kMillisecond);

}  // namespace
