// The custom dialog pages' work behind a frame: the worst frame rebuilds what the
// pages keep (Pick From List entries, journal lines, the names list).
#include <benchmark/benchmark.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "../libs/ui/src/dialogs/page_logic.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/sheet_app.h"

namespace {

using nlohmann::json;

// Column A filled down to row 1,000,000 with 1,000 distinct texts; the active cell below.
ui::SheetApp column_app() {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.doc_mut().value()->workbook_mut();
  auto& sheet = *wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < 1'000'000; ++r)
    sheet.set_value(core::addr::CellRef{r, 0}, core::value::Value::text("item " + std::to_string(r % 1000)));
  s.doc_mut().value()->selection.active = core::addr::CellRef{1'000'000, 0};
  return ui::SheetApp(std::move(s), ui::Services{});
}

void BM_PickListRebuild(benchmark::State& state) {
  static ui::SheetApp app = column_app();
  for (auto _ : state) benchmark::DoNotOptimize(ui::dialogs::pages::pick_list_entries(app));
}
BENCHMARK(BM_PickListRebuild)->Unit(benchmark::kMillisecond);

void BM_JournalLines(benchmark::State& state) {
  static engine::Session s = [] {
    engine::Session x;
    x.new_workbook();
    for (int i = 0; i < 10'000; ++i)
      x.journal.push_back({"cell.set", std::make_shared<const json>(json{{"cell", "A1"}, {"input", std::to_string(i)}})});
    x.journal[9990].params = std::make_shared<const json>(json{{"base64", std::string(50'000'000, 'Q')}});
    return x;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(ui::dialogs::pages::journal_lines(s));
}
BENCHMARK(BM_JournalLines)->Unit(benchmark::kMillisecond);

void BM_NameManagerQuery(benchmark::State& state) {
  static engine::Session s = [] {
    engine::Session x;
    x.new_workbook();
    for (int i = 0; i < 10'000; ++i) {
      auto r = x.run("formulas.defineName", json{{"name", "Name_" + std::to_string(i)}, {"refersTo", "=Sheet1!$A$1"}});
      if (!r) throw std::runtime_error(r.error());
    }
    return x;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(s.run("formulas.nameManager", json::object()));
}
BENCHMARK(BM_NameManagerQuery)->Unit(benchmark::kMillisecond);

void BM_FindListLabels(benchmark::State& state) {
  // A frame draws only the visible rows of a 100,000-match list.
  json results = json::array();
  for (int i = 0; i < 100'000; ++i) results.push_back({{"sheet", "Sheet1"}, {"cell", "A" + std::to_string(i + 1)}, {"value", "x"}});
  for (auto _ : state)
    for (int i = 0; i < 12; ++i) benchmark::DoNotOptimize(ui::dialogs::pages::find_result_label(results[50'000 + i]));
}
BENCHMARK(BM_FindListLabels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
