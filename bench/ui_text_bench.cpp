// The window's text path for a full 1440 x 900 pane: cells painted with the window's
// font measure and emitted into a draw list against a built glyph atlas, as every frame
// does. Plain text keeps the per-character path; a pane of Arabic and Devanagari words
// goes through shaping (kept shapes after the first frame). The first frame of a cell of
// 32,767 characters no installed face has measures what finding faces costs a frame. A
// wrapped cell of 32,767 characters of many scripts is laid out into lines, alone and as
// a frame of its pane.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <memory>
#include <string>

#include "core/text.h"
#include "mixed_text.h"
#include "engine/cell_fit.h"

#include "engine/selection.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/frame.h"
#include "ui/grid/view.h"
#include "ui/i18n.h"
#include "ui/platform/fonts.h"
#include "ui/platform/painter.h"
#include "ui/theme.h"

namespace {

using core::value::Value;

model::workbook::Workbook text_sheet(const std::string& (*word)(std::uint32_t, std::uint32_t)) {
  auto wb = model::workbook::Workbook::create();
  auto& s = *wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < 60; ++r)
    for (std::uint32_t c = 0; c < 30; ++c) s.set_value({r, c}, Value::text(word(r, c)));
  return wb;
}

// One frame of the 1440 x 900 pane: painted, then emitted into the draw list.
void draw_pane(ui::platform::Painter& p, ui::grid::GridState& grid, const model::workbook::Workbook& wb,
               const engine::selection::Selection& sel, const ui::theme::Tokens& tk, ImDrawList& list) {
  ui::grid::Frame f{wb, 0, *wb.sheet(0), sel, 1, {{0, 0}, {1440, 900}}, 0, 0, tk, false, ui::frame::font_width,
                    {}, 0, 0, false, false, {}, {}, false};
  ui::grid::paint_frame(p, grid, f);
  list._ResetForNewFrame();
  list.PushClipRectFullScreen();
  list.PushTextureID(ImGui::GetIO().Fonts->TexID);
  p.emit(&list);
}

void paint_and_emit(benchmark::State& state, const model::workbook::Workbook& wb) {
  ui::platform::HeadlessContext ctx(1440, 900);
  auto defs = std::make_shared<const ui::platform::FontDefinitions>(ui::theme::font_definitions_with(ui::i18n::Language::En, {}));
  ui::platform::FontAtlas atlas;
  atlas.install(defs);
  atlas.want("ui", 13);
  ui::platform::FontAtlas::set_current(&atlas);
  ui::grid::GridState grid;
  auto sel = engine::selection::Selection::at({4, 3});
  const auto& tk = ui::theme::Tokens::light();
  ui::platform::Painter p;
  ImDrawList list(ImGui::GetDrawListSharedData());
  auto frame = [&] {
    p.clear();
    draw_pane(p, grid, wb, sel, tk, list);
  };
  // The first frames ask for the faces, sizes and glyphs the pane needs.
  for (int i = 0; i < 3; ++i) {
    atlas.build();
    ImGui::NewFrame();
    frame();
    ImGui::EndFrame();
  }
  ImGui::NewFrame();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(list.VtxBuffer.Data);
  }
  ImGui::EndFrame();
  state.counters["vertices"] = static_cast<double>(list.VtxBuffer.Size);
  ui::platform::FontAtlas::set_current(nullptr);
}

void BM_EmitAsciiPane(benchmark::State& state) {
  static const auto wb = text_sheet([](std::uint32_t r, std::uint32_t c) -> const std::string& {
    static std::string s;
    s = "item " + std::to_string(r * 30 + c);
    return s;
  });
  paint_and_emit(state, wb);
}
BENCHMARK(BM_EmitAsciiPane)->Unit(benchmark::kMillisecond);

void BM_EmitShapedPane(benchmark::State& state) {
  static const auto wb = text_sheet([](std::uint32_t r, std::uint32_t c) -> const std::string& {
    static const std::string words[] = {"سلام", "नमस्ते", "বাংলা", "தமிழ்", "مرحبا بالعالم"};
    return words[(r + c) % 5];
  });
  paint_and_emit(state, wb);
}
BENCHMARK(BM_EmitShapedPane)->Unit(benchmark::kMillisecond);

// One cell of 32,767 distinct characters that no installed face has, private-use ones or
// ones of planes 2 and 3 (nothing there on a machine without the rare CJK faces); each
// iteration takes characters of its own, as a newly opened file brings them.
void BM_FirstFrameOfUncoveredCell(benchmark::State& state) {
  constexpr char32_t kPrivate[] = {0xF0000, 0xF8000, 0x100000, 0x108000};
  constexpr char32_t kPlanes23[] = {0x20000, 0x28000, 0x30000, 0x38000};
  const char32_t* bases = state.range(0) == 0 ? kPrivate : kPlanes23;
  auto defs = std::make_shared<const ui::platform::FontDefinitions>(ui::theme::font_definitions_with(ui::i18n::Language::En, {}));
  const auto& tk = ui::theme::Tokens::light();
  auto sel = engine::selection::Selection::at({0, 0});
  std::size_t round = 0;
  double vertices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto wb = model::workbook::Workbook::create();
    std::string text;
    for (char32_t c = bases[round % 4]; c < bases[round % 4] + 32767; ++c) core::text::append_utf8(text, c);
    ++round;
    wb.sheet_mut(0)->set_value({0, 0}, Value::text(text));
    ui::platform::HeadlessContext ctx(1440, 900);
    ui::platform::FontAtlas atlas;
    atlas.install(defs);
    atlas.want("ui", 13);
    atlas.want("cell", 14.666667f);
    ui::platform::FontAtlas::set_current(&atlas);
    atlas.build();
    ui::grid::GridState grid;
    ui::platform::Painter p;
    ImDrawList list(ImGui::GetDrawListSharedData());
    ImGui::NewFrame();
    state.ResumeTiming();
    draw_pane(p, grid, wb, sel, tk, list);
    benchmark::DoNotOptimize(list.VtxBuffer.Data);
    state.PauseTiming();
    vertices = static_cast<double>(list.VtxBuffer.Size);
    ImGui::EndFrame();
    ui::platform::FontAtlas::set_current(nullptr);
    state.ResumeTiming();
  }
  state.counters["vertices"] = vertices;
}
BENCHMARK(BM_FirstFrameOfUncoveredCell)->Arg(0)->Arg(1)->ArgNames({"planes23"})->Iterations(4)->Unit(benchmark::kMillisecond);

// The lines of the wrapped cell in a column of the standard width, as screen and paper
// break them.
void BM_LayOutLongWrappedCell(benchmark::State& state) {
  const std::string text = bench_text::long_mixed_text();
  const pdf::Font face = engine::cell_fit::face("Calibri", false, false);
  const double room = engine::cell_fit::room(48 * (state.range(0) == 0 ? 1 : 6), 0);
  std::size_t lines = 0;
  for (auto _ : state) lines = engine::cell_fit::wrap_lines(11, room, text, face).size();
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_LayOutLongWrappedCell)->Arg(0)->Arg(1)->ArgNames({"wide"})->Unit(benchmark::kMillisecond);

// A frame of the pane whose first cell holds the wrapped text, in a column six times the
// standard width and a row of the largest fitted height.
void BM_EmitLongWrappedCellPane(benchmark::State& state) {
  static const auto wb = [] {
    auto wb = model::workbook::Workbook::create();
    auto& s = *wb.sheet_mut(0);
    s.set_value({0, 0}, Value::text(bench_text::long_mixed_text()));
    model::style::Style wrapped;
    wrapped.align.wrap = true;
    s.set_style({0, 0}, wb.styles.intern(wrapped));
    s.cols.update(0, 0, [](auto& l) { l.size = 384.f; });
    s.rows.update(0, 0, [](auto& l) { l.size = 546.f; });
    return wb;
  }();
  paint_and_emit(state, wb);
}
BENCHMARK(BM_EmitLongWrappedCellPane)->Unit(benchmark::kMillisecond);

}  // namespace
