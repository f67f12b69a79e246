// The Format Chart pane over a chart of 100,000 points: one unchanged frame with every
// section open, in a headless toolkit context (the chart is read and resolved once).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <nlohmann/json.hpp>
#include <string>

#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/panes/format_chart.h"
#include "ui/platform/memory.h"
#include "ui/platform/painter.h"
#include "ui/sheet_app.h"
#include "ui/platform/fonts.h"

namespace {

namespace p = ui::platform;
namespace panes = ui::panes;

// Measures drawing one pane body over a chart built from generated cells. The cells go straight
// into the first sheet, the session then moves into the app, and a command makes the chart, which
// is selected before a frame runs. One frame ahead of the timed loop fills the state kept in
// Memory; the timed frames share that Memory, so the counters read after the loop cover them all.
struct Headless : ui::platform::HeadlessContext {
  Headless() : HeadlessContext(1440, 900) {}
};

void frame(ui::SheetApp& app, const panes::PaneHost& host) {
  ImGui::GetIO().DeltaTime = 1.f / 60;
  ImGui::NewFrame();
  ImGui::SetNextWindowSize(ImVec2(300, 900));
  ImGui::Begin("task_pane");
  // Open flags live in the current window's storage under IDs hashed from its ID stack, so they
  // are set after Begin and before the body reads them.
  for (auto heading : panes::kFormatChartSections)
    ImGui::GetStateStorage()->SetInt(ImGui::GetID(heading.data(), heading.data() + heading.size()), 1);
  panes::format_chart_body(app, host);
  ImGui::End();
  // EndFrame without Render closes the frame without building draw data, so that cost stays out of
  // the timing.
  ImGui::EndFrame();
}

void BM_FormatChartUnchangedFrame(benchmark::State& state) {
  Headless h;
  engine::Session s;
  s.new_workbook();
  const auto points = static_cast<std::uint32_t>(state.range(0));
  {
    auto& wb = s.doc_mut().value()->workbook_mut();
    std::vector<std::pair<core::addr::CellRef, model::cell::Cell>> cells;
    cells.reserve(std::size_t(points) * 2);
    // Cells are added row by row, A before B, to hand set_sorted an ordered list.
    for (std::uint32_t r = 0; r < points; ++r) {
      cells.emplace_back(core::addr::CellRef{r, 0}, model::cell::Cell(core::value::Value(double(r))));
      cells.emplace_back(core::addr::CellRef{r, 1}, model::cell::Cell(core::value::Value(double(r % 97))));
    }
    wb.sheet_mut(0)->cells.set_sorted(std::move(cells));
  }
  ui::SheetApp app(std::move(s), ui::Services{});
  auto made = app.session.run("insert.chart",
                              {{"type", "line"}, {"range", "A1:B" + std::to_string(points)}, {"title", "Points"}});
  if (!made) {
    state.SkipWithError(made.error().c_str());
    return;
  }
  app.selected_object = (*made)["chart"].get<std::uint32_t>();
  p::Memory memory;
  p::FrameInput input;
  const panes::PaneHost host{memory, [&](p::Painter& painter) { return ui::widgets::Area{painter, memory, input}; }};
  frame(app, host);  // reads and resolves the chart
  for (auto _ : state) frame(app, host);
  const auto* st = memory.get<panes::FormatChartState>(panes::kFormatChartState);
  // A count of -1 means the pane left no state in Memory.
  state.counters["reads"] = st ? double(st->reads) : -1;
  state.counters["resolves"] = st ? double(st->resolves) : -1;
}
BENCHMARK(BM_FormatChartUnchangedFrame)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
