// The PivotTable field list over a pivot of 1,000,000 source rows: one unchanged frame
// (the pivot under the active cell found, the kept field list drawn in a headless
// toolkit context) must not ask the engine again.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <nlohmann/json.hpp>
#include <string>

#include "engine/session.h"
#include "ui/pivot_pane/state.h"
#include "ui/sheet_app.h"
#include "ui/platform/fonts.h"

namespace {

using json = nlohmann::json;

struct Headless : ui::platform::HeadlessContext {
  Headless() : HeadlessContext(1440, 900) {}
};

// Region, Product, Sales and Units over `rows` records in A1:D(rows + 1), a pivot at F3.
ui::SheetApp make_app(int rows) {
  engine::Session s;
  s.new_workbook();
  ui::SheetApp app(std::move(s), ui::Services{});
  const char* regions[] = {"East", "West", "North", "South"};
  (void)app.session.run("range.setValues", {{"range", "A1"}, {"values", {{"Region", "Product", "Sales", "Units"}}}});
  constexpr int kChunk = 100000;
  for (int start = 0; start < rows; start += kChunk) {
    json values = json::array();
    for (int r = start; r < std::min(rows, start + kChunk); ++r)
      values.push_back({regions[r % 4], "P" + std::to_string(r % 50), r % 1000, r % 7});
    (void)app.session.run("range.setValues", {{"range", "A" + std::to_string(start + 2)}, {"values", std::move(values)}});
  }
  auto made = app.session.run("insert.pivotTable", {{"source", "Sheet1!A1:D" + std::to_string(rows + 1)},
                                                    {"destination", "Sheet1!F3"},
                                                    {"rows", {"Region"}},
                                                    {"columns", {"Product"}},
                                                    {"values", {"Sales"}}});
  if (!made) std::abort();
  (void)app.session.run("selection.set", {{"cell", "F3"}});
  return app;
}

void BM_PivotPaneUnchangedFrame(benchmark::State& state) {
  Headless ctx;
  static ui::SheetApp app = make_app(1000000);
  auto frame = [] {
    ImGui::NewFrame();
    ImGui::Begin("root");
    auto w = ui::pivot_pane::width(app);
    if (w) ui::pivot_pane::show(app, ui::platform::Rect{{1440 - *w, 120}, {1440, 860}});
    ImGui::End();
    ImGui::EndFrame();
  };
  frame();  // the one fetch
  const auto fetches = app.pivot_pane.fetches;
  for (auto _ : state) frame();
  if (app.pivot_pane.fetches != fetches) state.SkipWithError("the field list was fetched again");
  state.counters["fetches"] = static_cast<double>(app.pivot_pane.fetches - fetches);
}
BENCHMARK(BM_PivotPaneUnchangedFrame)->Unit(benchmark::kMillisecond);

}  // namespace
