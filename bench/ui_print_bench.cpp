// The File view's Print page: painting one previewed page with every cell of its
// 201 × 61 walk filled (target: 1 ms), and idle frames of the page, which must not run
// the engine's pagination again (target: zero runs in 100 frames).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/backstage/print_page.h"
#include "ui/backstage/state.h"
#include "ui/theme.h"

namespace {

namespace p = ui::platform;
using json = nlohmann::json;
using core::value::Value;

void fill(model::sheet::Sheet& sheet, std::uint32_t rows, std::uint32_t cols) {
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < cols; ++c)
      sheet.set_value({r, c}, (r + c) % 3 == 0 ? Value::text("Item " + std::to_string(r)) : Value::number(r * 1.5 + c));
}

void BM_PaintFullPage(benchmark::State& state) {
  auto wb = model::workbook::Workbook::create();
  fill(*wb.sheet_mut(0), 201, 61);
  // At 10 % every one of the 201 rows and 61 columns lies on the page.
  const json entry{{"sheet", "Sheet1"}, {"range", "A1:BI201"}, {"scale", 10}, {"width", 612}, {"height", 792}};
  const p::Rect page = ui::backstage::page_rect({0, 0}, ui::backstage::page_size(entry));
  p::Painter painter;
  for (auto _ : state) {
    painter.clear();
    ui::backstage::paint_page(painter, page, entry, wb, ui::theme::Tokens::light(), 612);
    benchmark::DoNotOptimize(painter.size());
  }
  state.counters["texts"] = static_cast<double>(painter.size() / 2);
}
BENCHMARK(BM_PaintFullPage)->Unit(benchmark::kMicrosecond);

// One frame's work of the page as it idles: the cache check, the page list, the clamp
// and the picture of the page shown.
void BM_IdlePrintFrames(benchmark::State& state) {
  engine::Session session;
  session.new_workbook();
  for (int r = 1; r <= 60; ++r)
    (void)session.run("cell.set", json{{"cell", "A" + std::to_string(r)}, {"value", r * 10}});
  ui::backstage::Backstage st;
  ui::backstage::refresh_preview(session, st);
  std::size_t runs = 0;
  p::Painter painter;
  for (auto _ : state) {
    for (int frame = 0; frame < 100; ++frame) {
      runs += ui::backstage::refresh_preview(session, st) ? 1 : 0;
      const auto pages = ui::backstage::page_list(st);
      if (pages.empty()) continue;
      const auto& entry = pages[ui::backstage::clamp_page(st, pages.size())];
      const auto size = ui::backstage::page_size(entry);
      painter.clear();
      const p::Rect page = ui::backstage::page_rect({0, 0}, size);
      ui::backstage::paint_paper(painter, page, ui::theme::Tokens::light());
      ui::backstage::paint_page(painter, page, entry, *session.doc()->workbook, ui::theme::Tokens::light(), size.width);
      benchmark::DoNotOptimize(painter.size());
    }
  }
  state.counters["preview_runs"] = static_cast<double>(runs);
  if (runs != 0) state.SkipWithError("idle frames ran the print preview");
}
BENCHMARK(BM_IdlePrintFrames)->Unit(benchmark::kMillisecond);

}  // namespace
