// The pivot engine and commands on large sources: computing a million records by two
// row fields and a month-grouped column field, writing a million-cell report, a
// calculated field over 50,000 report cells, and refresh, field list, a field edit,
// recommended PivotTables, collapsing 100,000 items and a PivotChart end to end through
// the session.
#include <benchmark/benchmark.h>

#include <random>

#include <nlohmann/json.hpp>

#include "engine/pivot.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace {

using core::value::Value;
using model::features::PivotDateGroup;
using model::features::PivotField;
using model::features::PivotFunc;
using model::features::PivotShowAs;
using model::features::PivotTable;
using model::features::PivotValue;
using nlohmann::json;

// A header row over `rows` records of 8 columns: Region (50 texts), Product (20 texts),
// Date (a serial over two years), Sales, Qty and three fillers.
void fill_records(model::workbook::Workbook& wb, std::uint32_t rows) {
  // Record r goes to zero-based row r, below the header in row 0. The last record is therefore on
  // row `rows` + 1 in A1 terms, which is why the source ranges built by the callers end at `rows`
  // + 1.
  auto* sheet = wb.sheet_mut(0);
  const char* header[] = {"Region", "Product", "Date", "Sales", "Qty", "Note", "Code", "Cost"};
  for (std::uint32_t c = 0; c < 8; ++c) sheet->set_value({0, c}, Value(header[c]));
  // The seed is fixed, so every run and every benchmark that calls this with the same count gets
  // identical records. Each record takes six draws in statement order; adding, dropping or moving
  // one changes all the data after it.
  std::mt19937 gen(11);
  // The texts are built once and picked by index, so filling a million records formats only 70
  // strings for these two columns.
  std::vector<Value> regions, products;
  for (int i = 0; i < 50; ++i) regions.emplace_back("Region " + std::to_string(i));
  for (int i = 0; i < 20; ++i) products.emplace_back("Product " + std::to_string(i));
  const Value note("n");
  for (std::uint32_t r = 1; r <= rows; ++r) {
    sheet->set_value({r, 0}, regions[gen() % 50]);
    sheet->set_value({r, 1}, products[gen() % 20]);
    // Whole day serials from 45000 to 45729: the remainder of 730 is at most 729.
    sheet->set_value({r, 2}, Value(45000.0 + gen() % 730));
    // Amounts run from 0.00 to 99.99 in steps of a cent; a draw ending in 1234 gives 12.34.
    sheet->set_value({r, 3}, Value(double(gen() % 10'000) / 100.0));
    sheet->set_value({r, 4}, Value(double(gen() % 50)));
    sheet->set_value({r, 5}, note);
    // The record number itself, so this column has as many distinct values as there are records.
    sheet->set_value({r, 6}, Value(double(r)));
    sheet->set_value({r, 7}, Value(double(gen() % 1000)));
  }
}

// Builds the definition for fill_records' layout. Field names must match the header texts there,
// and `rows` must be the same count that was filled.
PivotTable month_pivot(std::uint32_t rows) {
  PivotTable t;
  // One more than the record count to take in the header: 1,000,000 records give A1:H1000001.
  t.source = "A1:H" + std::to_string(rows + 1);
  t.anchor = {0, 10};
  t.rows = {PivotField{"Region", {}, {}, {}}, PivotField{"Product", {}, {}, {}}};
  // Only the column field carries a date grouping; without it each of the 730 possible days could
  // become a column item of its own.
  t.columns = {PivotField{"Date", {}, PivotDateGroup::Months, {}}};
  t.values = {PivotValue{"Sales", PivotFunc::Sum, "Sum of Sales", PivotShowAs::Normal, {}},
              PivotValue{"Qty", PivotFunc::Average, "Average of Qty", PivotShowAs::Normal, {}}};
  return t;
}

// The workbook and the definition are prepared before the loop, so the time is that of compute
// alone. The definition is passed in directly and is not stored on a sheet.
void BM_ComputeMillionRecords(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  auto wb = model::workbook::Workbook::create();
  fill_records(wb, rows);
  const PivotTable t = month_pivot(rows);
  for (auto _ : state) {
    auto out = engine::pivot::compute(wb, t, 0);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
  // Items are source records, so the reported rate is records per second, whatever the size of the
  // result.
  state.SetItemsProcessed(state.iterations() * rows);
}
// A fixed iteration count keeps the library from choosing one itself, which bounds the run time of
// a benchmark this heavy.
BENCHMARK(BM_ComputeMillionRecords)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 333,333 distinct row items and two value fields: a report of about a million cells.
void BM_RefreshMillionCellReport(benchmark::State& state) {
  // Each row item gives three cells, its label, a sum and a count: 333,333 × 3 = 999,999.
  constexpr std::uint32_t kRows = 333'333;
  auto wb = model::workbook::Workbook::create();
  auto* sheet = wb.sheet_mut(0);
  sheet->set_value({0, 0}, Value("Id"));
  sheet->set_value({0, 1}, Value("Sales"));
  for (std::uint32_t r = 1; r <= kRows; ++r) {
    // Every Id is different, so no two records fall into one row item and the report is as long as
    // the source.
    sheet->set_value({r, 0}, Value(double(r)));
    sheet->set_value({r, 1}, Value(double(r % 97)));
  }
  PivotTable t;
  t.source = "A1:B" + std::to_string(kRows + 1);
  // Column E, clear of the two source columns; the report grows downward from here on the same
  // sheet.
  t.anchor = {0, 4};
  t.rows = {PivotField{"Id", {}, {}, {}}};
  t.values = {PivotValue{"Sales", PivotFunc::Sum, "Sum of Sales", PivotShowAs::Normal, {}},
              PivotValue{"Sales", PivotFunc::Count, "Count of Sales", PivotShowAs::Normal, {}}};
  // refresh is handed no definition, only the workbook and indices, so the PivotTable must be
  // stored on the sheet before the loop copies the workbook.
  wb.sheet_mut(0)->pivots.push_back(t);
  for (auto _ : state) {
    state.PauseTiming();
    // Every iteration refreshes a new copy of the workbook in which no report has been written
    // yet. Refreshing `wb` itself would make later iterations overwrite the cells of earlier ones.
    auto copy = wb;
    state.ResumeTiming();
    auto r = engine::pivot::refresh(copy, 0, 0, false);
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    // Replacing the filled copy here frees its cells while the clock is stopped. Left to the end
    // of the scope, that would happen after ResumeTiming and be counted.
    copy = model::workbook::Workbook();
    state.ResumeTiming();
  }
  // Counts report cells, three per row item, not source records.
  state.SetItemsProcessed(state.iterations() * kRows * 3);
}
BENCHMARK(BM_RefreshMillionCellReport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CalculatedFieldCells(benchmark::State& state) {
  const auto items = static_cast<std::uint32_t>(state.range(0));
  auto wb = model::workbook::Workbook::create();
  auto* sheet = wb.sheet_mut(0);
  sheet->set_value({0, 0}, Value("Id"));
  sheet->set_value({0, 1}, Value("Sales"));
  sheet->set_value({0, 2}, Value("Cost"));
  // Here `items` includes the header, so the loop stops one short: 50,000 gives 49,999 records and
  // the source A1:C50000, with no + 1 as in the other benchmarks.
  for (std::uint32_t r = 1; r < items; ++r) {
    sheet->set_value({r, 0}, Value(double(r)));
    sheet->set_value({r, 1}, Value(double(r % 97)));
    sheet->set_value({r, 2}, Value(double(r % 13)));
  }
  PivotTable t;
  t.source = "A1:C" + std::to_string(items);
  t.rows = {PivotField{"Id", {}, {}, {}}};
  // Margin is no source column; the value field below finds it by this name. Each Id has one
  // record, so Id 100 has Sales 100 % 97 = 3 and Cost 100 % 13 = 9, and its Margin is (3 - 9) / 2
  // = -3.
  t.calculated_fields = {{"Margin", "=(Sales-Cost)/2"}};
  t.values = {PivotValue{"Margin", PivotFunc::Sum, "Sum of Margin", PivotShowAs::Normal, {}}};
  for (auto _ : state) {
    auto out = engine::pivot::compute(wb, t, 0);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_CalculatedFieldCells)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Shared start of the refresh, field list and field edit benchmarks: records, a recalculation,
// then one report made by the real command. The later commands name no report in their parameters,
// so they depend on the session as this leaves it.
engine::Session session_with_pivot(std::uint32_t rows) {
  engine::Session s;
  s.new_workbook();
  fill_records(s.docs[0].workbook_mut(), rows);
  // The cells were written straight into the workbook and not by a command, so the calculation
  // state is brought up to date before any command runs.
  s.docs[0].calc.recalc_all(s.docs[0].workbook_mut());
  auto r = s.run("insert.pivotTable", json{{"source", "A1:H" + std::to_string(rows + 1)},
                                           {"destination", "K1"},
                                           {"rows", {"Region", "Product"}},
                                           {"values", {"Sales"}}});
  // There is no benchmark state here to report to, and going on without the report would leave the
  // callers nothing to measure.
  if (!r) std::abort();
  return s;
}

void BM_PivotRefreshCommand(benchmark::State& state) {
  // Built once, outside the timed loop. The source never changes between iterations, so each
  // refresh reads the same records.
  engine::Session s = session_with_pivot(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto r = s.run("pivot.refresh", json::object());
    if (!r) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_PivotRefreshCommand)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PivotFieldsCommand(benchmark::State& state) {
  engine::Session s = session_with_pivot(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto r = s.run("pivot.fields", json::object());
    if (!r) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_PivotFieldsCommand)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PivotFieldEdit(benchmark::State& state) {
  engine::Session s = session_with_pivot(static_cast<std::uint32_t>(state.range(0)));
  // Flipped after every edit, so consecutive iterations never ask for the same function: three
  // iterations set average, sum, average.
  bool sum = false;
  for (auto _ : state) {
    auto r = s.run("pivot.valueSettings", json{{"func", sum ? "sum" : "average"}});
    if (!r) state.SkipWithError(r.error().c_str());
    sum = !sum;
  }
}
BENCHMARK(BM_PivotFieldEdit)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A million records of five fields (Region, Product, Date, Sales, Qty) on a fresh
// session, as a user's file would stand before Insert PivotTable.
engine::Session session_with_five_fields(std::uint32_t rows) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  fill_records(wb, rows);
  // Clears columns F to H (Note, Code, Cost), header row included, leaving the source at A to E.
  // This also empties H1, where five_field_pivot puts its report, so it has to come first.
  wb.sheet_mut(0)->take_cells(core::addr::RangeRef{{0, 5}, {rows, 7}});
  s.docs[0].calc.recalc_all(wb);
  return s;
}

json five_field_pivot(std::uint32_t rows) {
  // For 1,000,000 records the source is A1:E1000001. F and G stay empty between it and the report
  // at H1.
  return json{{"source", "A1:E" + std::to_string(rows + 1)},
              {"destination", "H1"},
              {"rows", {"Region", "Product"}},
              {"columns", json::array()},
              {"values", {"Sales", "Qty"}}};
}

// Insert PivotTable through Session::run, as a user pays it; each creation is undone
// untimed so the next one starts from the same workbook.
void BM_PivotCreateCommand(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  engine::Session s = session_with_five_fields(rows);
  const json params = five_field_pivot(rows);
  for (auto _ : state) {
    auto r = s.run("insert.pivotTable", params);
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    // Without the undo the next creation would meet the report already standing at H1. The clock
    // is stopped meanwhile, so only the insertion counts.
    if (!s.run("edit.undo", json::object())) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PivotCreateCommand)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);

// pivot.refresh of the report BM_PivotCreateCommand makes.
void BM_PivotRefreshFiveFields(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  engine::Session s = session_with_five_fields(rows);
  // The report must exist before the loop; creating it here keeps that cost out of the refresh
  // times.
  if (!s.run("insert.pivotTable", five_field_pivot(rows))) std::abort();
  for (auto _ : state) {
    auto r = s.run("pivot.refresh", json::object());
    if (!r) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_PivotRefreshFiveFields)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Ten fields: the eight of fill_records, then Channel (5 texts) and Margin.
engine::Session session_with_ten_fields(std::uint32_t rows) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  fill_records(wb, rows);
  auto* sheet = wb.sheet_mut(0);
  sheet->set_value({0, 8}, Value("Channel"));
  sheet->set_value({0, 9}, Value("Margin"));
  std::vector<Value> channels;
  for (int i = 0; i < 5; ++i) channels.emplace_back("Channel " + std::to_string(i));
  // Covers the same rows as fill_records, so every record has all ten fields. Both new columns
  // follow from the row number and leave the random data as it was.
  for (std::uint32_t r = 1; r <= rows; ++r) {
    sheet->set_value({r, 8}, channels[r % 5]);
    sheet->set_value({r, 9}, Value(double(r % 31)));
  }
  return s;
}

void BM_RecommendedPivotTables(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  engine::Session s = session_with_ten_fields(rows);
  // The header row counts: 1,000,000 rows of 10 fields is the largest source a PivotTable reads.
  const json params{{"source", "A1:J" + std::to_string(rows + 1)}};
  for (auto _ : state) {
    auto r = s.run("insert.recommendedPivotTables", params);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RecommendedPivotTables)->Arg(999'999)->Unit(benchmark::kMillisecond)->Iterations(3);

// A row field of 100,000 distinct texts: collapsing every item, against a plain refresh of
// the same report (the rewrite both commands pay).
engine::Session session_with_keys(std::uint32_t keys) {
  engine::Session s;
  s.new_workbook();
  auto* sheet = s.docs[0].workbook_mut().sheet_mut(0);
  sheet->set_value({0, 0}, Value("Key"));
  sheet->set_value({0, 1}, Value("Sales"));
  for (std::uint32_t r = 1; r <= keys; ++r) {
    // The row number makes each key distinct, so the report has one row item per record.
    sheet->set_value({r, 0}, Value("k" + std::to_string(r)));
    sheet->set_value({r, 1}, Value(double(r % 97)));
  }
  auto r = s.run("insert.pivotTable", json{{"source", "A1:B" + std::to_string(keys + 1)},
                                           {"destination", "D1"},
                                           {"rows", {"Key"}},
                                           {"values", {"Sales"}}});
  if (!r) std::abort();
  return s;
}

void BM_PivotCollapseAll(benchmark::State& state) {
  // The session carries over between iterations, so only the first collapse meets the report as
  // session_with_keys left it.
  engine::Session s = session_with_keys(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto r = s.run("pivot.collapse", json{{"field", "Key"}});
    if (!r) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_PivotCollapseAll)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The rewrite that BM_PivotCollapseAll pays: refreshing the report with every item collapsed.
void BM_PivotRefreshSameReport(benchmark::State& state) {
  engine::Session s = session_with_keys(static_cast<std::uint32_t>(state.range(0)));
  // Done once before timing, to bring the report to the state whose rewrite is being compared.
  if (!s.run("pivot.collapse", json{{"field", "Key"}})) std::abort();
  for (auto _ : state) {
    auto r = s.run("pivot.refresh", json::object());
    if (!r) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_PivotRefreshSameReport)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InsertPivotChart(benchmark::State& state) {
  // Nothing is undone between iterations: each insertion runs on the session the previous one
  // left.
  engine::Session s = session_with_keys(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto r = s.run("insert.pivotChart", json::object());
    if (!r) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_InsertPivotChart)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
