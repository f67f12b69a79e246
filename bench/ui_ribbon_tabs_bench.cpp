// The tabs beyond Home: one body frame each in a headless toolkit context, the open
// More Functions menu, and Table Design's search for the active cell's table.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <nlohmann/json.hpp>
#include <string>

#include "engine/selection.h"
#include "engine/session.h"
#include "model/features.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/platform/memory.h"
#include "ui/platform/painter.h"
#include "ui/ribbon/tab_controls.h"
#include "ui/sheet_app.h"
#include "../libs/ui/src/ribbon/tabs.h"
#include "ui/platform/fonts.h"

namespace {

namespace p = ui::platform;

struct Headless : ui::platform::HeadlessContext {
  Headless() : HeadlessContext(1440, 900) {}
};

// Draws one tab body inside a complete ImGui frame. The painter and input are new each time, so
// the body sees no events and no earlier drawing; only app and memory carry state from one frame
// to the next.
void frame(ui::SheetApp& app, p::Memory& memory, ui::ribbon::TabBody body) {
  ImGui::NewFrame();
  ImGui::Begin("ribbon");
  p::Painter painter;
  p::FrameInput input;
  ui::widgets::Area area{painter, memory, input};
  area.cursor = {10, 40};
  area.spacing = 2;
  // Cleared before the body runs, so each frame starts from the same empty value.
  app.ribbon_inspect = {};
  body(app, area);
  benchmark::DoNotOptimize(painter.size());
  ImGui::End();
  ImGui::EndFrame();
}

// Selects C3, inside the table at B2:D9, so the Table Design body has a table under the active
// cell. The command results are dropped: a failed insert would go unnoticed here.
ui::SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  ui::SheetApp app(std::move(s), ui::Services{});
  (void)app.session.run("insert.table", {{"range", "B2:D9"}});
  (void)app.session.run("selection.set", {{"cell", "C3"}});
  return app;
}

void BM_TabBodyFrame(benchmark::State& state) {
  static constexpr const char* kTabs[] = {"Insert", "Draw",     "Page Layout",  "Formulas",    "Data",
                                          "Review", "View",     "Automate",     "Table Design"};
  Headless h;
  ui::SheetApp app = make_app();
  p::Memory memory;
  const auto body = ui::ribbon::tab_body(kTabs[state.range(0)]);
  // One untimed frame first, so work that only a first frame does stays out of the figures.
  frame(app, memory, body);
  for (auto _ : state) frame(app, memory, body);
  state.SetLabel(kTabs[state.range(0)]);
}
// DenseRange includes both ends, so 0 to 8 covers the nine names in kTabs; a tab added there needs
// a higher bound here.
BENCHMARK(BM_TabBodyFrame)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

// The open More Functions menu: the localised statistical list with the user-name check.
void BM_MoreFunctionsMenu(benchmark::State& state) {
  Headless h;
  ui::SheetApp app = make_app();
  const auto* wb = app.session.doc()->workbook.get();
  // Argument 0 measures the English list, 1 the Spanish one.
  const auto lang = state.range(0) ? ui::i18n::Language::Es : ui::i18n::Language::En;
  benchmark::DoNotOptimize(ui::ribbon::function_menu("Statistical", lang, wb, 0));
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::Begin("menu");
    ImGui::BeginChild("functions", ImVec2(240, 420), false);
    // The list is requested again in every timed frame, and each entry submits a Selectable even
    // when it lies outside the 420-pixel child.
    for (const auto& r : ui::ribbon::function_menu("Statistical", lang, wb, 0))
      benchmark::DoNotOptimize(ImGui::Selectable(r.shown.c_str(), false, 0, ImVec2(220, 0)));
    ImGui::EndChild();
    ImGui::End();
    ImGui::EndFrame();
  }
  state.SetLabel(std::to_string(ui::ribbon::function_menu("Statistical", lang, wb, 0).size()) + " entries");
}
BENCHMARK(BM_MoreFunctionsMenu)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The active cell in the last of 1,000 tables: the whole list is searched.
void BM_ActiveTableAmongThousand(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.doc_mut().value()->workbook_mut();
  auto& sheet = *wb.sheet_mut(wb.active_sheet);
  for (std::uint32_t i = 0; i < 1000; ++i) {
    model::features::Table t;
    t.name = "T" + std::to_string(i);
    // Tables start ten rows apart with a free row between them: T0 spans rows 0 to 8, T1 10 to 18,
    // T999 9990 to 9998.
    t.range = {{i * 10, 0}, {i * 10 + 8, 4}};
    sheet.tables.push_back(std::move(t));
  }
  // Row 9998, column 2 lies on the last row of T999, so a search from the front passes 999 tables
  // before it matches.
  s.doc_mut().value()->selection = engine::selection::Selection::at({9998, 2});
  for (auto _ : state) benchmark::DoNotOptimize(ui::ribbon::active_table(s));
}
BENCHMARK(BM_ActiveTableAmongThousand);

}  // namespace
