// Saving whole workbooks as packages.
#include <benchmark/benchmark.h>

#include "model/cell.h"
#include "model/sheet.h"
#include "xlsx/chart.h"
#include "xlsx/pivot.h"
#include "xlsx/sheet_write.h"
#include "xlsx/write.h"

namespace {

// W1: one sheet of `rows` × 10 numbers.
model::workbook::Workbook numbers(std::uint32_t rows) {
  // The rows × 10 cells are built first and handed over in one call. The loops go row by row and,
  // within a row, column by column, so the list is already in row-major order when set_sorted
  // takes it.
  auto wb = model::workbook::Workbook::create();
  std::vector<std::pair<core::addr::CellRef, model::cell::Cell>> cells;
  // The cast comes before the multiplication, so the product is computed as size_t rather than in
  // 32 bits.
  cells.reserve(std::size_t(rows) * 10);
  // Row 2, column 3 holds 2 * 10 + 3 + 0.5 = 23.5. No two cells share a number, and none is a
  // whole number.
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < 10; ++c)
      cells.emplace_back(core::addr::CellRef{r, c}, model::cell::Cell(core::value::Value(r * 10.0 + c + 0.5)));
  wb.sheet_mut(0)->cells.set_sorted(std::move(cells));
  return wb;
}

void BM_SaveW1(benchmark::State& st) {
  // Built before the timing loop, so only the save itself is measured.
  const auto wb = numbers(100'000);
  std::size_t size = 0;
  for (auto _ : st) {
    auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
    // A failed save sets the size to 0, so package_MB reads 0 instead of a size from an earlier
    // pass.
    size = bytes ? bytes->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["package_MB"] = static_cast<double>(size) / 1e6;
  // 100,000 rows × 10 columns make 1,000,000 cells per pass. This factor has to change together
  // with the argument of numbers().
  st.SetItemsProcessed(st.iterations() * 1'000'000);
}
BENCHMARK(BM_SaveW1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The worksheet text alone, without compression.
void BM_SheetXmlW1(benchmark::State& st) {
  const auto wb = numbers(100'000);
  std::size_t size = 0;
  for (auto _ : st) {
    // A new Out and a new plan for each pass keep output from piling up across passes. Making the
    // plan is therefore part of the measured time.
    xlsx::write::Out out;
    auto plan = xlsx::sheet_write::plan(wb);
    auto [text, rels] = xlsx::sheet_write::write_sheet(wb, 0, true, out, plan);
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  st.counters["xml_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_SheetXmlW1)->Unit(benchmark::kMillisecond)->Iterations(5);

// A chart whose one series caches 100,000 points.
void BM_WriteChart100kPoints(benchmark::State& st) {
  auto wb = model::workbook::Workbook::create();
  std::vector<std::pair<core::addr::CellRef, model::cell::Cell>> cells;
  for (std::uint32_t r = 0; r < 100'000; ++r)
    cells.emplace_back(core::addr::CellRef{r, 0}, model::cell::Cell(core::value::Value(r * 0.25)));
  wb.sheet_mut(0)->cells.set_sorted(std::move(cells));
  model::features::Chart chart;
  chart.kind = model::features::ChartKind::Line;
  model::features::Series series;
  // The loop fills zero-based rows 0 to 99,999, which are A1 to A100000 here. The series holds
  // only this range text, so the point values have to come from the workbook passed to
  // write_chart.
  series.values = "Sheet1!$A$1:$A$100000";
  chart.series.push_back(series);
  std::size_t size = 0;
  for (auto _ : st) {
    auto text = xlsx::chart::write_chart(wb, 0, chart);
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  st.counters["part_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_WriteChart100kPoints)->Unit(benchmark::kMillisecond)->Iterations(20);

// 1,000 rows by 4 numbers, with or without 100 charts of 4 series × 1,000 points.
model::workbook::Workbook chart_book(bool charts) {
  auto wb = model::workbook::Workbook::create();
  std::vector<std::pair<core::addr::CellRef, model::cell::Cell>> cells;
  for (std::uint32_t r = 0; r < 1'000; ++r)
    for (std::uint32_t c = 0; c < 4; ++c)
      cells.emplace_back(core::addr::CellRef{r, c}, model::cell::Cell(core::value::Value(r + c * 0.5)));
  auto* sheet = wb.sheet_mut(0);
  sheet->cells.set_sorted(std::move(cells));
  // Both variants share the cells above, so a workbook with charts differs from one without only
  // by its charts.
  if (!charts) return wb;
  for (std::uint32_t i = 0; i < 100; ++i) {
    model::features::Chart chart;
    chart.id = i + 1;
    // Cycles through the enumerator values 0 to 6. With 100 charts, values 0 and 1 occur 15 times
    // each and the other five 14 times.
    chart.kind = static_cast<model::features::ChartKind>(i % 7);
    // The first pair steps by 20, from {0, 6} to {1980, 6}, so no two charts share an anchor.
    chart.anchor = {{i * 20, 6}, 0, 0, 480, 288};
    chart.title = "Chart " + std::to_string(i);
    for (char col : {'A', 'B', 'C', 'D'}) {
      model::features::Series series;
      // The std::string is needed: adding a char to a bare literal would move the pointer instead
      // of appending.
      series.name = std::string("Series ") + col;
      // Column B gives Sheet1!$B$1:$B$1000. The last row must match the 1,000 rows filled above,
      // and the sheet name must match the one create() gives.
      series.values = std::string("Sheet1!$") + col + "$1:$" + col + "$1000";
      chart.series.push_back(std::move(series));
    }
    sheet->charts.push_back(std::move(chart));
  }
  return wb;
}

// Both benchmarks below run this same loop, so the difference between their times is the cost of
// the charts.
void save_book(benchmark::State& st, bool charts) {
  const auto wb = chart_book(charts);
  for (auto _ : st) {
    auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
    benchmark::DoNotOptimize(bytes);
  }
}
void BM_SaveCellsOnly(benchmark::State& st) { save_book(st, false); }
BENCHMARK(BM_SaveCellsOnly)->Unit(benchmark::kMillisecond)->Iterations(10);
void BM_Save100Charts(benchmark::State& st) { save_book(st, true); }
BENCHMARK(BM_Save100Charts)->Unit(benchmark::kMillisecond)->Iterations(10);
// A pivot source of `rows` data rows by 10 columns: five columns of numbers and five of
// texts with 1,000 distinct values each; the table groups by two texts and sums a number.
model::workbook::Workbook pivot_source(std::uint32_t rows) {
  auto wb = model::workbook::Workbook::create();
  std::vector<std::string> words;
  // 7919 shares no factor with 1000, so the remainders visit 0 to 999 once each, out of order: 0,
  // 919, 838 and so on. That gives 1,000 distinct words that are not already sorted.
  for (int i = 0; i < 1000; ++i) words.push_back("Item " + std::to_string(i * 7919 % 1000));
  std::vector<std::pair<core::addr::CellRef, model::cell::Cell>> cells;
  cells.reserve(std::size_t(rows + 1) * 10);
  // Row 0 holds the names "Field 0" to "Field 9". The pivot below refers to its fields by these
  // exact texts.
  for (std::uint32_t c = 0; c < 10; ++c)
    cells.emplace_back(core::addr::CellRef{0, c}, model::cell::Cell(core::value::Value("Field " + std::to_string(c))));
  for (std::uint32_t r = 1; r <= rows; ++r)
    for (std::uint32_t c = 0; c < 10; ++c) {
      // Odd columns get words, even ones numbers that repeat every 977 rows. Row 1, column 1 takes
      // words[48], which is "Item 112". The word index advances by 31 per row, so 1,000
      // consecutive rows use every word. Field 3 always sits 34 places after Field 1, so the two
      // grouping fields meet in at most 1,000 pairs, not a million.
      core::value::Value v = c % 2 ? core::value::Value(words[(r * 31 + c * 17) % 1000])
                                   : core::value::Value(double(r % 977) * 1.25 + c);
      cells.emplace_back(core::addr::CellRef{r, c}, model::cell::Cell(std::move(v)));
    }
  wb.sheet_mut(0)->cells.set_sorted(std::move(cells));
  model::features::PivotTable t;
  // The extra row is the header: 200,000 data rows end at J200001.
  t.source = "Sheet1!$A$1:$J$" + std::to_string(rows + 1);
  // Zero-based column 12 lies to the right of the source, which fills columns 0 to 9.
  t.anchor = core::addr::CellRef{0, 12};
  t.rows = {{"Field 1", model::features::PivotSort::Asc, model::features::PivotDateGroup::None, {}}};
  t.columns = {{"Field 3", model::features::PivotSort::Asc, model::features::PivotDateGroup::None, {}}};
  t.values = {{"Field 0", model::features::PivotFunc::Sum, "", model::features::PivotShowAs::Normal, {}}};
  wb.sheet_mut(0)->pivots.push_back(std::move(t));
  return wb;
}

// The cache of one table over 500,000 rows by 10 columns.
void BM_PivotBuildCache500k(benchmark::State& st) {
  const auto wb = pivot_source(500'000);
  std::size_t items = 0;
  for (auto _ : st) {
    auto cache = xlsx::pivot::build_cache(wb, wb.sheet(0)->pivots[0], 0);
    // Reset on each pass, so the counter shows the items of one build, not the sum over five, and
    // 0 if the build fails.
    items = 0;
    if (cache)
      for (const auto& f : cache->fields) items += f.items.size();
    benchmark::DoNotOptimize(cache);
  }
  st.counters["shared_items"] = static_cast<double>(items);
}
BENCHMARK(BM_PivotBuildCache500k)->Unit(benchmark::kMillisecond)->Iterations(5);

// A whole save with one pivot over 200,000 rows by 10 columns (records written), and the
// same workbook without its pivot, so the pivot's share shows.
void BM_SavePivot200k(benchmark::State& st) {
  auto wb = pivot_source(200'000);
  // Argument 0 drops the pivot only after the same cells have been built, so both runs save
  // identical cell data.
  if (st.range(0) == 0) wb.sheet_mut(0)->pivots.clear();
  std::size_t size = 0;
  for (auto _ : st) {
    auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
    size = bytes ? bytes->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["package_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_SavePivot200k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

// The pivot parts alone: cache, records and table part of the same table.
void BM_PivotPartsOnly200k(benchmark::State& st) {
  const auto wb = pivot_source(200'000);
  for (auto _ : st) {
    xlsx::write::Out out;
    xlsx::write::Rels sheet_rels, wb_rels;
    // finish is called on an rvalue and uses the writer up, so each pass needs its own. The table
    // is added first, then the workbook part is written, and finish comes last.
    xlsx::pivot::PivotWriter w;
    w.add_sheet(wb, 0, out, sheet_rels);
    benchmark::DoNotOptimize(w.workbook_xml(wb_rels));
    std::move(w).finish(wb, out, {});
    benchmark::DoNotOptimize(out.parts);
  }
}
BENCHMARK(BM_PivotPartsOnly200k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
