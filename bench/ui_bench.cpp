// Per-frame costs of the window platform layer that do not need a window.
#include <benchmark/benchmark.h>

#include <string>

#include "ui/platform/events.h"
#include "ui/platform/image.h"
#include "ui/platform/painter.h"
#include "ui/platform/text_layout.h"

namespace {

using namespace ui::platform;

// A sheet view's worth of shapes: grid lines and a text per cell.
void BM_PainterRecordSheetView(benchmark::State& state) {
  // The painter is new in each iteration, so growing its storage from empty is part of the cost.
  // It records 16 + 40 lines and 40 x 15 texts, 656 shapes in all.
  for (auto _ : state) {
    Painter p;
    for (int c = 0; c < 16; ++c) p.line({48.f + 96.f * c, 0}, {48.f + 96.f * c, 900}, Stroke{1, Color::rgb(200, 200, 200)});
    for (int r = 0; r < 40; ++r) p.line({0, 22.f * r}, {1440, 22.f * r}, Stroke{1, Color::rgb(200, 200, 200)});
    for (int r = 0; r < 40; ++r)
      for (int c = 0; c < 15; ++c) p.text({52.f + 96.f * c, 22.f * r + 3}, "12345.67", 14, Color::rgb(0, 0, 0), 60);
    benchmark::DoNotOptimize(p.bounds());
  }
}
BENCHMARK(BM_PainterRecordSheetView);

void BM_LayoutParagraph(benchmark::State& state) {
  std::string text;
  // A newline follows words 0, 37, 74, 111, 148 and 185, so both hard breaks and long runs of
  // words occur.
  for (int i = 0; i < 200; ++i) text += "word" + std::to_string(i) + (i % 37 == 0 ? "\n" : " ");
  // A fixed 7 units per byte stands in for a real font, so glyph lookup stays out of the timing:
  // "word100" measures 49.
  Measure m = [](std::string_view s) { return 7.f * static_cast<float>(s.size()); };
  for (auto _ : state) benchmark::DoNotOptimize(layout_text(text, 400, 16, m));
}
BENCHMARK(BM_LayoutParagraph);

void BM_FrameInputConsume(benchmark::State& state) {
  for (auto _ : state) {
    FrameInput in;
    // Even steps push a key press and odd ones a text, 32 of each, so the keys have to be picked
    // out from between texts. The loop below runs until no matching key is left.
    for (int i = 0; i < 64; ++i) in.push(i % 2 ? Event{TextEvent{"a"}} : Event{KeyEvent{key::kDown, 0, true}});
    while (in.consume_key(0, key::kDown)) {
    }
    benchmark::DoNotOptimize(in.text());
  }
}
BENCHMARK(BM_FrameInputConsume);

// A full-window screenshot (1440 × 900) encoded as PNG.
void BM_ScreenshotPng(benchmark::State& state) {
  Image img{1440, 900, std::vector<std::uint8_t>(1440 * 900 * 4, 255)};
  // The step of 97 is odd, so the marks fall on red, green, blue and alpha in turn (97 % 4 = 1,
  // 194 % 4 = 2) and the image is not one flat colour.
  for (std::size_t i = 0; i < img.rgba.size(); i += 97) img.rgba[i] = 30;
  for (auto _ : state) benchmark::DoNotOptimize(encode_png(img));
}
BENCHMARK(BM_ScreenshotPng)->Unit(benchmark::kMillisecond);

}  // namespace
