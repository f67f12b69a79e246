// One keystroke in the formula editor with a 10,000-character formula: the key, the
// completions, reference colouring, layout and painting of one frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ui/formula_bar/editor.h"
#include "ui/formula_bar/functions.h"
#include "ui/frame.h"
#include "ui/i18n.h"
#include "ui/platform/fonts.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"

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
    painter.clear();
    input.clear();
    if (type)
      input.push(platform::TextEvent{"7"});
    else
      input.push(platform::KeyEvent{platform::key::kBackspace, 0, true, false});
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

}  // namespace
