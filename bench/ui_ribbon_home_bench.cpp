// The Home tab's costs per frame: both style galleries painted (107 tiles), the Number
// box's rows with previews, and the active cell's style on a sheet of a million cells.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "../libs/ui/src/ribbon/combo.h"
#include "../libs/ui/src/ribbon/gallery.h"
#include "../libs/ui/src/ribbon/home.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/platform/memory.h"
#include "ui/sheet_app.h"

namespace {

namespace p = ui::platform;

ui::SheetApp new_app() {
  engine::Session s;
  s.new_workbook();
  return ui::SheetApp(std::move(s), ui::Services{});
}

void BM_HomeGalleriesFrame(benchmark::State& state) {
  ui::SheetApp app = new_app();
  p::Memory memory;
  p::FrameInput input;
  p::Painter painter;  // the recording sink, emptied each frame
  for (auto _ : state) {
    painter.clear();
    ui::widgets::Area area{painter, memory, input};
    area.pointer.pos = p::Vec2{100, 60};  // over a tile
    app.ribbon_inspect = {};
    benchmark::DoNotOptimize(ui::ribbon::cell_style_gallery(app, area));
    area.cursor = {0, 0};
    benchmark::DoNotOptimize(ui::ribbon::table_gallery(app, area, "home.formatAsTable"));
    benchmark::DoNotOptimize(painter.size());
  }
}
BENCHMARK(BM_HomeGalleriesFrame)->Unit(benchmark::kMicrosecond);

void BM_NumberBoxRows(benchmark::State& state) {
  ui::SheetApp app = new_app();
  (void)app.session.run("cell.set", {{"cell", "A1"}, {"value", 0.5}});
  for (auto _ : state) benchmark::DoNotOptimize(ui::ribbon::number_items(app));
}
BENCHMARK(BM_NumberBoxRows)->Unit(benchmark::kMicrosecond);

void BM_ActiveStyleMillionCells(benchmark::State& state) {
  ui::SheetApp app = new_app();
  auto& doc = **app.session.doc_mut();
  auto& wb = doc.workbook_mut();
  auto& sheet = *wb.sheet_mut(wb.active_sheet);
  for (std::uint32_t r = 0; r < 10'000; ++r)
    for (std::uint32_t c = 0; c < 100; ++c) sheet.set_value({r, c}, core::value::Value(double(r + c)));
  doc.selection.active = {5'000, 50};
  for (auto _ : state) benchmark::DoNotOptimize(&ui::ribbon::active_style(app));
}
BENCHMARK(BM_ActiveStyleMillionCells)->Unit(benchmark::kNanosecond);

}  // namespace
