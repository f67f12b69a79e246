// One keystroke in the formula editor with a 10,000-character formula: the key, the
// completions, reference colouring, layout and painting of one frame. One keystroke in
// an entry of 32,767 characters of many scripts, as the window's frame has it: both
// editors laid out and painted, their text shaped and drawn into a draw list.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <memory>
#include <string>

#include "ui/formula_bar/editor.h"
#include "ui/formula_bar/functions.h"
#include "ui/frame.h"
#include "ui/i18n.h"
#include "ui/platform/fonts.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "mixed_text.h"

namespace {

namespace platform = ui::platform;
namespace fb = ui::formula_bar;

// "=SUM(A1:B2)*C3+..." up to `chars` characters.
std::string long_formula(std::size_t chars) {
  std::string f = "=";
  for (int i = 1; f.size() < chars; ++i)
    f += "SUM(A" + std::to_string(i) + ":B" + std::to_string(i + 1) + ")*C" + std::to_string(i % 97 + 1) + "+";
  f.resize(chars);
  return f;
}

// A frame's input: a letter typed, or the last one taken back with Backspace.
void keystroke(platform::Painter& painter, platform::FrameInput& input, bool type, const char* letter) {
  painter.clear();
  input.clear();
  if (type)
    input.push(platform::TextEvent{letter});
  else
    input.push(platform::KeyEvent{platform::key::kBackspace, 0, true, false});
}

// range(0): 0 the in-cell editor (one line), 1 the expanded formula bar (wrapped);
// range(1): 0 widths estimated, 1 widths from the real font.
void BM_KeystrokeInLongFormula(benchmark::State& state) {
  const bool bar = state.range(0) == 1, real_font = state.range(1) == 1;
  platform::HeadlessContext ctx;
  platform::FontAtlas atlas;
  ui::widgets::TextMeasure measure = ui::widgets::approx_width;
  if (real_font) {
    atlas.install(std::make_shared<const platform::FontDefinitions>(
        ui::theme::font_definitions_with(ui::i18n::Language::En, {})));
    atlas.want("ui", 13);
    atlas.build();
    platform::FontAtlas::set_current(&atlas);
    measure = ui::frame::font_width;
  }
  (void)fb::function_names();  // the catalogue is built once per process

  ui::SheetApp app(engine::Session{}, ui::Services{});
  app.session.new_workbook();
  app.begin_edit(long_formula(10'000), bar);
  app.edit->caret = 5'000;
  app.edit->typed = false;
  platform::Painter painter;
  platform::Memory memory;
  platform::FrameInput input;
  bool type = true;
  for (auto _ : state) {
    keystroke(painter, input, type, "7");
    type = !type;
    ui::widgets::Area area{painter, memory, input};
    area.measure = measure;
    area.cursor = {10, 10};
    fb::editor_widget(app, area, bar ? fb::kFormulaBarEditor : fb::kCellEditor, fb::EditorFont{"ui", 13}, bar, 900);
    benchmark::DoNotOptimize(painter.size());
  }
  if (real_font) platform::FontAtlas::set_current(nullptr);
  state.SetLabel(std::string(bar ? "formula bar, wrapped" : "in-cell, one line") +
                 (real_font ? ", font widths" : ", estimated widths"));
}
BENCHMARK(BM_KeystrokeInLongFormula)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// Both editors of a frame, as the window lays them out: the formula bar's and the cell's.
fb::EditorFont cell_font() { return {ui::theme::cell_family("Calibri", false, false), 14.666667f}; }
void both_editors(ui::SheetApp& app, platform::Painter& painter, platform::Memory& memory, platform::FrameInput& input) {
  for (bool in_bar : {true, false}) {
    ui::widgets::Area area{painter, memory, input};
    area.measure = ui::frame::font_width;
    area.advances = ui::frame::font_advances;
    area.cursor = in_bar ? platform::Vec2{180, 100} : platform::Vec2{70, 200};
    if (in_bar)
      fb::editor_widget(app, area, fb::kFormulaBarEditor, fb::EditorFont{"ui", 13}, false, 1200);
    else
      fb::editor_widget(app, area, fb::kCellEditor, cell_font(), false, 1300);
  }
}

// range(0): where the caret stands, 0 at the end, 1 in the middle, 2 at the start;
// range(1): 0 the edit in the cell, 1 in the formula bar. Each iteration types a letter
// or takes it back, then draws both editors and emits them as the window does.
void BM_KeystrokeInLongMixedEntry(benchmark::State& state) {
  platform::HeadlessContext ctx(1440, 900);
  platform::FontAtlas atlas;
  atlas.install(std::make_shared<const platform::FontDefinitions>(
      ui::theme::font_definitions_with(ui::i18n::Language::En, {})));
  atlas.want("ui", 13);
  platform::FontAtlas::set_current(&atlas);
  const std::string text = bench_text::long_mixed_text();
  const std::size_t chars = core::text::char_count(text);
  const std::size_t caret = state.range(0) == 0 ? chars : state.range(0) == 1 ? chars / 2 : 0;
  const bool bar = state.range(1) == 1;

  ui::SheetApp app(engine::Session{}, ui::Services{});
  app.session.new_workbook();
  app.begin_edit(text, bar);
  app.edit->caret = caret;
  app.edit->typed = false;
  platform::Painter painter;
  platform::Memory memory;
  platform::FrameInput input;
  ImDrawList list(ImGui::GetDrawListSharedData());
  auto frame = [&](bool type) {
    keystroke(painter, input, type, "Q");
    both_editors(app, painter, memory, input);
    platform::HeadlessContext::frame(atlas, painter, list);
  };
  // The first frames find the faces and glyphs the entry needs.
  for (int i = 0; i < 4; ++i) frame(i % 2 == 0);
  bool type = true;
  for (auto _ : state) {
    frame(type);
    type = !type;
    benchmark::DoNotOptimize(list.VtxBuffer.Data);
  }
  state.counters["vertices"] = static_cast<double>(list.VtxBuffer.Size);
  platform::FontAtlas::set_current(nullptr);
  state.SetLabel(std::string(bar ? "formula bar" : "in-cell") + ", caret at the " +
                 (state.range(0) == 0 ? "end" : state.range(0) == 1 ? "middle" : "start"));
}
BENCHMARK(BM_KeystrokeInLongMixedEntry)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The frame that opens the entry above in the cell (F2, the caret at its end): nothing of it
// shaped yet, both editors laid out and drawn. Each iteration starts with a fresh atlas whose
// faces are loaded and whose glyphs for the entry's scripts are already placed, as the
// window's are once the cell's own text has been drawn.
void BM_FrameOpeningALongMixedEntry(benchmark::State& state) {
  platform::HeadlessContext ctx(1440, 900);
  const auto defs = std::make_shared<const platform::FontDefinitions>(
      ui::theme::font_definitions_with(ui::i18n::Language::En, {}));
  const std::string text = bench_text::long_mixed_text();
  ui::SheetApp app(engine::Session{}, ui::Services{});
  app.session.new_workbook();
  platform::Painter painter;
  platform::FrameInput input;
  ImDrawList list(ImGui::GetDrawListSharedData());
  for (auto _ : state) {
    state.PauseTiming();
    platform::FontAtlas atlas;
    atlas.install(defs);
    atlas.want("ui", 13);
    platform::FontAtlas::set_current(&atlas);
    // A short text of the same scripts drawn first: the faces are found and opened.
    {
      platform::Painter warm;
      warm.text({0, 0}, text.substr(0, 600) + text.substr(text.size() - 600), 14.666667f, {0, 0, 0, 255}, 0, cell_font().family);
      warm.text({0, 20}, text.substr(0, 600) + text.substr(text.size() - 600), 13, {0, 0, 0, 255}, 0, "ui");
      for (int i = 0; i < 4; ++i) platform::HeadlessContext::frame(atlas, warm, list);
    }
    platform::Memory memory;
    app.begin_edit(text, false);
    app.edit->typed = false;
    painter.clear();
    input.clear();
    state.ResumeTiming();
    both_editors(app, painter, memory, input);
    platform::HeadlessContext::frame(atlas, painter, list);
    benchmark::DoNotOptimize(list.VtxBuffer.Data);
    state.PauseTiming();
    app.cancel_edit();
    platform::FontAtlas::set_current(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FrameOpeningALongMixedEntry)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
