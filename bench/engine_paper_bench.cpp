// Pagination of a 100,000 × 20 sheet: the print layout at a fixed scale and fitted to
// one page wide, and the page-layout view's grid cut down to the sheet's last row.
#include <benchmark/benchmark.h>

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

}  // namespace
