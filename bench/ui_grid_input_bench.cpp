// A key press on a sheet of 1,000,000 cells up to the next painted frame: the frame's
// geometry, the pointer and keyboard steps (the selection moves through the engine),
// and recording the visible cells' texts. Target: at most 16 ms per frame.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "engine/display.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/grid/geo.h"
#include "ui/grid_input/interact.h"
#include "ui/platform/painter.h"
#include "ui/sheet_app.h"

namespace {

using namespace ui;

SheetApp& million_cell_app() {
  static SheetApp* app = [] {
    auto* a = new SheetApp(engine::Session{}, Services{});
    a->session.new_workbook();
    auto& sheet = *a->session.docs[0].workbook_mut().sheet_mut(0);
    for (std::uint32_t r = 0; r < 1000; ++r)
      for (std::uint32_t c = 0; c < 1000; ++c) sheet.set_value({r, c}, core::value::Value::number(r * 1000.0 + c));
    return a;
  }();
  return *app;
}

void BM_KeyPressToPaintedFrame(benchmark::State& state) {
  SheetApp& app = million_cell_app();
  const platform::Rect area{{0, 34}, {1600, 1000}};
  int step = 0;
  for (auto _ : state) {
    const auto& wb = *app.session.doc()->workbook;
    const auto& sheet = *wb.sheets[0];
    auto geo = grid::Geo::create(sheet, area, app.view().x, app.view().y);
    platform::FrameInput in;
    in.push(platform::KeyEvent{(step++ / 50) % 2 ? platform::key::kUp : platform::key::kDown});
    grid::PointerFrame pf = grid::read_pointer(app.grid_input.pointer, in, area, 0);
    grid::KeyFrame keys{{geo.cells(), geo.frozen_w, geo.scale, {}}, false};
    grid::interact(app, pf, in, geo, sheet, keys, 0);
    // The next frame paints what the key changed.
    const auto& now_sheet = *app.session.doc()->workbook->sheets[0];
    platform::Painter p;
    for (std::uint32_t r = geo.row_at(geo.origin.y + 1), r1 = geo.row_at(geo.max.y - 1); r <= r1; ++r)
      for (std::uint32_t c = geo.col_at(geo.origin.x + 1), c1 = geo.col_at(geo.max.x - 1); c <= c1; ++c)
        p.text({geo.x(c) + 4, geo.y(r) + 3}, engine::display::cell_text(wb, now_sheet, r, c), 14, platform::Color::rgb(0, 0, 0));
    benchmark::DoNotOptimize(p.bounds());
  }
}
BENCHMARK(BM_KeyPressToPaintedFrame)->Unit(benchmark::kMillisecond);

}  // namespace
