// The task pane's bodies in a headless toolkit frame: the Comments pane over a sheet of
// 10,000 comments (only the cards in view are drawn), scrolled to the top and the middle.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>

#include "engine/session.h"
#include "model/features.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/panes/panes.h"
#include "ui/platform/memory.h"
#include "ui/sheet_app.h"
#include "ui/platform/fonts.h"

namespace {

struct Headless : ui::platform::HeadlessContext {
  Headless() : HeadlessContext(1440, 900) {}
};

ui::SheetApp comments_app(std::uint32_t count) {
  engine::Session s;
  s.new_workbook();
  auto& sheet = *s.doc_mut().value()->workbook_mut().sheet_mut(0);
  for (std::uint32_t i = 0; i < count; ++i) {
    model::features::Comment c;
    c.author = "Author " + std::to_string(i % 17);
    c.text = "Comment number " + std::to_string(i) + (i % 3 == 0 ? "\nwith a second line" : "");
    c.threaded = true;
    c.resolved = i % 5 == 0;
    if (i % 4 == 0) c.replies.emplace_back("Reviewer", "Agreed.");
    sheet.comments[core::addr::CellRef{i, i % 7}] = std::move(c);
  }
  return ui::SheetApp(std::move(s), ui::Services{});
}

void comments_frame(ui::SheetApp& app, ui::platform::Memory& memory, float scroll) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(1100, 80));
  ImGui::SetNextWindowSize(ImVec2(300, 760));
  ImGui::Begin("root");
  ImGui::BeginChild("task_pane", ImVec2(280, 720));
  if (scroll >= 0) ImGui::SetScrollY(scroll);
  ui::panes::comments_body(app, memory);
  ImGui::EndChild();
  ImGui::End();
  ImGui::EndFrame();
}

void BM_CommentsPane10k(benchmark::State& state) {
  static Headless toolkit;
  static ui::SheetApp app = comments_app(10'000);
  ui::platform::Memory memory;
  const float scroll = state.range(0) == 0 ? 0.0f : 400'000.0f;
  comments_frame(app, memory, scroll);  // the first frame sizes the scroll range
  comments_frame(app, memory, scroll);
  for (auto _ : state) comments_frame(app, memory, -1);
}
BENCHMARK(BM_CommentsPane10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
