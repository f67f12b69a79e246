// The per-frame work of the custom dialog pages: the command search list, the Insert
// Function filter, the Insert Chart preview of a large selection and the rules list.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/features.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/command_search.h"
#include "ui/dialogs/chart_preview.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/formula_bar/functions.h"

namespace {

using nlohmann::json;

engine::Session workbook() {
  engine::Session s;
  s.new_workbook();
  return s;
}

// The whole registry with every command's availability, the empty query (40 rows) and a
// query that scans everything.
void BM_CommandSearchFrame(benchmark::State& state) {
  static engine::Session s = workbook();
  const char* query = state.range(0) ? "zzz" : "";
  for (auto _ : state) benchmark::DoNotOptimize(ui::dialogs::command_search_rows(s, query));
}
BENCHMARK(BM_CommandSearchFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_InsertFunctionFilter(benchmark::State& state) {
  const auto& cat = ui::formula_bar::function_catalogue();
  const char* query = state.range(0) ? "date" : "";
  for (auto _ : state) benchmark::DoNotOptimize(ui::dialogs::function_rows(cat, query, false));
  state.counters["functions"] = double(cat.size());
}
BENCHMARK(BM_InsertFunctionFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

engine::Session chart_data() {
  engine::Session s = workbook();
  json rows = json::array();
  for (int r = 0; r < 100000; ++r) rows.push_back(json::array({r, r % 97, (r * 7) % 113}));
  (void)s.run("range.setValues", json{{"range", "A1"}, {"values", rows}});
  (void)s.run("selection.set", json{{"range", "A1:C100000"}});
  return s;
}

float measure(std::string_view text, std::string_view, float size) { return float(text.size()) * size * 0.5f; }

// A frame of the preview once built (the kind and selection unchanged).
void BM_ChartPreviewFrame(benchmark::State& state) {
  static engine::Session s = chart_data();
  json params{{"type", "column"}, {"subtype", ""}};
  benchmark::DoNotOptimize(ui::dialogs::chart_preview(s, params, measure));
  for (auto _ : state) benchmark::DoNotOptimize(ui::dialogs::chart_preview(s, params, measure).size());
}
BENCHMARK(BM_ChartPreviewFrame)->Unit(benchmark::kMillisecond);

// Choosing another kind: the preview is built again.
void BM_ChartPreviewRebuild(benchmark::State& state) {
  static engine::Session s = chart_data();
  const char* kinds[] = {"column", "line"};
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ui::dialogs::chart_preview(s, json{{"type", kinds[i++ % 2]}, {"subtype", ""}}, measure).size());
}
BENCHMARK(BM_ChartPreviewRebuild)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_RulesFrame(benchmark::State& state) {
  static engine::Session s = [] {
    engine::Session x = workbook();
    for (int i = 0; i < 1000; ++i)
      (void)x.run("home.conditionalFormat",
                  json{{"range", "A" + std::to_string(i + 1)}, {"rule", {{"type", "duplicate"}}}});
    return x;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(ui::dialogs::rule_rows(s));
}
BENCHMARK(BM_RulesFrame)->Unit(benchmark::kMillisecond);

}  // namespace
