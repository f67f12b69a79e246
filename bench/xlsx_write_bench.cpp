// Saving whole workbooks as packages.
#include <benchmark/benchmark.h>

#include "model/cell.h"
#include "model/sheet.h"
#include "xlsx/sheet_write.h"
#include "xlsx/write.h"

namespace {

// W1: one sheet of `rows` × 10 numbers.
model::workbook::Workbook numbers(std::uint32_t rows) {
  auto wb = model::workbook::Workbook::create();
  std::vector<std::pair<core::addr::CellRef, model::cell::Cell>> cells;
  cells.reserve(std::size_t(rows) * 10);
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < 10; ++c)
      cells.emplace_back(core::addr::CellRef{r, c}, model::cell::Cell(core::value::Value(r * 10.0 + c + 0.5)));
  wb.sheet_mut(0)->cells.set_sorted(std::move(cells));
  return wb;
}

void BM_SaveW1(benchmark::State& st) {
  const auto wb = numbers(100'000);
  std::size_t size = 0;
  for (auto _ : st) {
    auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
    size = bytes ? bytes->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["package_MB"] = static_cast<double>(size) / 1e6;
  st.SetItemsProcessed(st.iterations() * 1'000'000);
}
BENCHMARK(BM_SaveW1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The worksheet text alone, without compression.
void BM_SheetXmlW1(benchmark::State& st) {
  const auto wb = numbers(100'000);
  std::size_t size = 0;
  for (auto _ : st) {
    xlsx::write::Out out;
    auto plan = xlsx::sheet_write::plan(wb);
    auto [text, rels] = xlsx::sheet_write::write_sheet(wb, 0, true, out, plan);
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  st.counters["xml_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_SheetXmlW1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
