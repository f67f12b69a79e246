// One File view frame on the Home page with eight recent rows (and more behind the
// link), drawn in a headless toolkit context.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>

#include "engine/session.h"
#include "ui/backstage/backstage.h"
#include "ui/platform/events.h"
#include "ui/platform/memory.h"
#include "ui/platform/painter.h"
#include "ui/sheet_app.h"
#include "ui/platform/fonts.h"

namespace {

namespace p = ui::platform;

// The context has the same size as the root window and the right and bottom edges of the view
// drawn below.
struct Headless : ui::platform::HeadlessContext {
  Headless() : HeadlessContext(1440, 900) {}
};

void BM_FileViewHomeFrame(benchmark::State& state) {
  Headless h;
  engine::Session s;
  s.new_workbook();
  ui::SheetApp app(std::move(s), ui::Services{});
  // Twelve entries exceed the eight rows shown, leaving four behind the link.
  for (int i = 0; i < 12; ++i) app.state.recent.push_back("/home/user/Books/Quarter " + std::to_string(i) + ".xlsx");
  app.open_backstage(ui::backstage::Page::Home);
  // Kept outside the lambda so that it carries over between frames, while the painter and the
  // input start fresh in each one.
  p::Memory memory;
  auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1440, 900));
    ImGui::Begin("root");
    p::Painter painter;
    p::FrameInput input;
    ui::widgets::Area area{painter, memory, input};
    area.pointer.pos = p::Vec2{600, 400};
    ui::backstage::show_frame(app, input, nullptr, area, {{0, 28}, {1440, 900}});
    benchmark::DoNotOptimize(painter.size());
    ImGui::End();
    ImGui::EndFrame();
  };
  // One untimed frame takes the first-use costs, so the loop measures repeated frames.
  frame();
  for (auto _ : state) frame();
  // Had the view closed itself, the frames would no longer measure it, so the run is reported as
  // an error.
  if (!app.backstage) state.SkipWithError("the File view closed");
}
BENCHMARK(BM_FileViewHomeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
