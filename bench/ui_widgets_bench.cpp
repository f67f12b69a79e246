// The widget kit: painting every icon in one frame (target: 1 ms for all 120) and a
// ribbon's worth of buttons.
#include <benchmark/benchmark.h>

#include "ui/icons.h"
#include "ui/widgets/buttons.h"

namespace {

namespace platform = ui::platform;
using ui::icons::Icon;

// Icons are laid out 12 to a row with a gap of 4 between them. With a side of 16, icon 13 falls in
// column 1, row 1, so its corner is at (20, 20).
void BM_PaintAllIcons(benchmark::State& state) {
  platform::Painter painter;
  const float side = static_cast<float>(state.range(0));
  for (auto _ : state) {
    painter.clear();
    for (std::size_t i = 0; i < ui::icons::kIconCount; ++i) {
      float x = static_cast<float>(i % 12) * (side + 4), y = static_cast<float>(i / 12) * (side + 4);
      ui::icons::paint(painter, {{x, y}, {x + side, y + side}}, static_cast<Icon>(i), platform::Color::rgb(32, 32, 32));
    }
    benchmark::DoNotOptimize(painter.size());
  }
  // The painter is cleared at the start of each pass, so after the loop it still holds the last
  // frame: the counter is the size of one frame, not a sum over passes.
  state.counters["shapes"] = static_cast<double>(painter.size());
}
BENCHMARK(BM_PaintAllIcons)->Arg(16)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_RibbonButtons(benchmark::State& state) {
  platform::Painter painter;
  // Memory and input outlive the frames, while the painter is emptied and the area rebuilt for
  // each one.
  platform::Memory memory;
  platform::FrameInput input;
  for (auto _ : state) {
    painter.clear();
    ui::widgets::Area area{painter, memory, input};
    for (int i = 0; i < 10; ++i) ui::widgets::big_button(area, Icon::Paste, "Conditional\nFormatting", "Paste", true);
    for (int i = 0; i < 30; ++i) ui::widgets::small_button(area, Icon::Bold, "Wrap Text", "Wrap Text", false);
    for (int i = 0; i < 10; ++i) ui::widgets::split_button(area, Icon::FillColor, std::nullopt, "Fill Color");
    benchmark::DoNotOptimize(painter.size());
  }
}
BENCHMARK(BM_RibbonButtons)->Unit(benchmark::kMicrosecond);

}  // namespace
