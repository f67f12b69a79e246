// The File view's Print page: painting one previewed page with every cell of its
// 201 × 61 walk filled (target: 1 ms), idle frames of the page, which must neither run
// the engine's pagination again nor draw the page again (target: zero of each in 100
// frames), one page of a 5,000-row sheet drawn as it prints and painted at the
// preview's scale (target: 30 ms), and the window's frame while a long export draws in
// the background (target: 50 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/printed_pages.h"
#include "engine/selection.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/backstage/print_page.h"
#include "ui/backstage/state.h"
#include "ui/grid/view.h"
#include "ui/sheet_app.h"
#include "ui/tabs/tabs.h"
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

// The Print page of a window over a session, its preview laid out in the background to
// the end.
struct PrintPageOf {
  ui::SheetApp app;
  explicit PrintPageOf(engine::Session s) : app(std::move(s), ui::Services{}) {
    app.open_backstage(ui::backstage::Page::Print);
  }
  ui::backstage::Backstage& st() { return *app.backstage; }
  bool refresh() {
    const bool began = ui::backstage::refresh_preview(app, st());
    while (app.print_job) {
      app.print_job->run->wait();
      app.print_step();
    }
    return began;
  }
};

// One frame's work of the page as it idles: the cache check, the page list, the clamp
// and the picture of the page shown, painted from the page drawn once.
void BM_IdlePrintFrames(benchmark::State& state) {
  engine::Session session;
  session.new_workbook();
  for (int r = 1; r <= 60; ++r)
    (void)session.run("cell.set", json{{"cell", "A" + std::to_string(r)}, {"value", r * 10}});
  PrintPageOf view(std::move(session));
  ui::backstage::Backstage& st = view.st();
  view.refresh();
  std::size_t runs = 0, redrawn = 0;
  std::shared_ptr<const engine::paper::DrawnPage> first;
  p::Painter painter;
  for (auto _ : state) {
    for (int frame = 0; frame < 100; ++frame) {
      runs += view.refresh() ? 1 : 0;
      const auto pages = ui::backstage::page_list(st);
      if (pages.empty()) continue;
      const auto& entry = pages[ui::backstage::clamp_page(st, pages.size())];
      const auto size = ui::backstage::page_size(entry);
      painter.clear();
      const p::Rect page = ui::backstage::page_rect({0, 0}, size);
      ui::backstage::paint_paper(painter, page, ui::theme::Tokens::light());
      auto drawn = ui::backstage::drawn_page(st, st.preview_page);
      if (drawn) ui::backstage::paint_printed_page(painter, page, *drawn);
      redrawn += first && drawn != first ? 1 : 0;
      if (!first) first = drawn;
      benchmark::DoNotOptimize(painter.size());
    }
  }
  state.counters["preview_runs"] = static_cast<double>(runs);
  state.counters["pages_redrawn"] = static_cast<double>(redrawn);
  if (runs != 0) state.SkipWithError("idle frames ran the print preview");
  if (redrawn != 0) state.SkipWithError("idle frames drew the page again");
}
BENCHMARK(BM_IdlePrintFrames)->Unit(benchmark::kMillisecond);

// A 5,000-row budget: eight columns of names, numbers and dates, a bold bordered header,
// bordered and filled cells down the first columns, a footer and a chart on the first
// page. Each iteration draws a fresh page (the cache dropped) and paints it; the pages
// step through the run so the later ones count too.
void BM_PreviewPageOf5000Rows(benchmark::State& state) {
  engine::Session session;
  session.new_workbook();
  json rows = json::array();
  rows.push_back(json::array({"Item", "Month", "Plan", "Spent", "Left", "Share", "Note", "Date"}));
  for (int r = 1; r < 5000; ++r)
    rows.push_back(json::array({"Item " + std::to_string(r), "M" + std::to_string(r % 12 + 1), r * 3.5, r * 2.25,
                                r * 1.25, (r % 100) / 100.0, r % 7 ? "" : "check", 45000 + r}));
  auto run = [&](const char* id, json params) {
    if (!session.run(id, params)) state.SkipWithError(id);
  };
  run("range.setValues", {{"range", "A1:H5000"}, {"values", rows}});
  run("selection.set", {{"range", "A1:H1"}});
  run("home.bold", json::object());
  run("selection.set", {{"range", "A1:E5000"}});
  run("home.borders", {{"preset", "all"}});
  run("selection.set", {{"range", "C2:C5000"}});
  run("home.fillColor", {{"color", "#FFF2CC"}});
  run("insert.chart", {{"range", "A1:C9"}, {"at", "J2"}});
  run("pageLayout.pageSetup", {{"footer", "&LBudget&RPage &P of &N"}, {"gridlines", true}});
  PrintPageOf view(std::move(session));
  ui::backstage::Backstage& st = view.st();
  view.refresh();
  const std::size_t pages = st.printed ? st.printed->size() : 0;
  if (pages == 0) return state.SkipWithError("no pages");
  p::Painter painter;
  std::size_t page = 0, ops = 0;
  for (auto _ : state) {
    st.drawn.reset();
    auto drawn = ui::backstage::drawn_page(st, page);
    painter.clear();
    const p::Rect rect = ui::backstage::page_rect({0, 0}, {drawn->width, drawn->height});
    ui::backstage::paint_printed_page(painter, rect, *drawn);
    ops += drawn->ops.size();
    benchmark::DoNotOptimize(painter.size());
    page = (page + 37) % pages;
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["ops_per_page"] = static_cast<double>(ops) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PreviewPageOf5000Rows)->Unit(benchmark::kMillisecond);

// What a change of the document or of a choice costs once: the preview's pagination.
void BM_PreviewPaginationOf5000Rows(benchmark::State& state) {
  engine::Session session;
  session.new_workbook();
  json rows = json::array();
  for (int r = 0; r < 5000; ++r) rows.push_back(json::array({"Item " + std::to_string(r), r * 3.5, r * 2.25}));
  if (!session.run("range.setValues", {{"range", "A1:C5000"}, {"values", rows}})) state.SkipWithError("values");
  PrintPageOf view(std::move(session));
  for (auto _ : state) {
    // Each round a new choice, so the page lays its preview out again.
    ui::backstage::choose_fit_to_page(view.st(), state.iterations() % 2 == 1);
    view.refresh();
    benchmark::DoNotOptimize(view.st().printed);
  }
}
BENCHMARK(BM_PreviewPaginationOf5000Rows)->Unit(benchmark::kMillisecond);

// The window's frame while a long export draws in the background (target: 50 ms; the
// 95th percentile is held to it, the slowest frame of a loaded machine being its load's):
// the grid painted over the sheet being exported, the status bar's texts with the page
// count, and the run's step; the sheet holds 100 cells of 8,000 characters of words, the
// export of the tester's report. A run that ends begins again, so every frame has one
// drawing beside it. The same frames without a run, for comparison.
void frames_beside_export(benchmark::State& state, bool exporting) {
  engine::Session session;
  session.new_workbook();
  const std::string words[] = {"ledger", "invoice", "harbour", "quartz", "meadow", "falcon", "tundra", "velvet"};
  json texts = json::array();
  for (int r = 0; r < 100; ++r) {
    std::string t;
    for (int w = 0; t.size() < 8000; ++w) t += words[(r + w * 3) % 8] + std::to_string(w % 97) + " ";
    t.resize(8000);
    texts.push_back(json::array({t}));
  }
  if (!session.run("range.setValues", {{"range", "A1:A100"}, {"values", texts}})) return state.SkipWithError("values");
  ui::SheetApp app(std::move(session), ui::Services{});
  const auto& tokens = ui::theme::Tokens::light();
  auto sel = engine::selection::Selection::at({0, 0});
  ui::grid::GridState grid;
  p::Painter painter;
  std::vector<double> ms;
  std::size_t runs = 0, frames_beside = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (exporting && !app.print_job) {
      if (app.run_in_background("file.exportPdf", json::object())) return state.SkipWithError("the export did not begin");
      ++runs;
    }
    app.print_step();
    frames_beside += app.print_job ? 1 : 0;
    const auto& wb = *app.session.doc()->workbook;
    painter.clear();
    ui::grid::Frame f{wb, 0, *wb.sheet(0), sel, 1, {{0, 0}, {1440, 900}}, 0, 0, tokens, false, ui::widgets::approx_width,
                      {}, 0, 0, false, false, {}, {}, false};
    ui::grid::paint_frame(painter, grid, f);
    const auto status = ui::tabs::status_texts(app);
    benchmark::DoNotOptimize(status.data());
    benchmark::DoNotOptimize(painter.size());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  app.stop_print();
  if (app.print_job) app.print_job->run->wait();
  std::sort(ms.begin(), ms.end());
  const double p95 = ms[ms.size() * 95 / 100];
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = p95;
  state.counters["slowest_ms"] = ms.back();
  state.counters["runs"] = static_cast<double>(runs);
  state.counters["frames_beside_a_run"] = static_cast<double>(frames_beside);
  if (exporting && frames_beside != ms.size()) state.SkipWithError("a frame had no export beside it");
  if (p95 > 50) {
    // The figures go with the error, which hides the counters.
    static std::string err_text;
    err_text = "frames beside the export took more than 50 ms: median " + std::to_string(ms[ms.size() / 2]) +
               ", p95 " + std::to_string(p95) + ", slowest " + std::to_string(ms.back()) + " ms";
    state.SkipWithError(err_text.c_str());
  }
}
void BM_FrameWhileAnExportRuns(benchmark::State& state) { frames_beside_export(state, true); }
BENCHMARK(BM_FrameWhileAnExportRuns)->Unit(benchmark::kMillisecond)->Iterations(200);
void BM_FrameWithoutAnExport(benchmark::State& state) { frames_beside_export(state, false); }
BENCHMARK(BM_FrameWithoutAnExport)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
