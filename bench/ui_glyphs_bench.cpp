// The glyph cache: the frames that first show 9,000 new distinct glyphs, adding one glyph,
// and the memory glyphs and shapes keep whatever the text.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <random>
#include <thread>
#include <utility>
#include <vector>
#include <memory>
#include <string>

#include "core/text.h"
#include "mixed_text.h"
#include "ui/i18n.h"
#include "ui/platform/fonts.h"
#include "ui/platform/glyph_cache.h"
#include "ui/platform/painter.h"
#include "ui/platform/shaping.h"
#include "ui/theme.h"

namespace {

namespace platform = ui::platform;
using Clock = std::chrono::steady_clock;

std::shared_ptr<const platform::FontDefinitions> definitions() {
  static const auto d =
      std::make_shared<const platform::FontDefinitions>(ui::theme::font_definitions_with(ui::i18n::Language::En, {}));
  return d;
}

// The CJK ideographs from U+4E00 on, taken in turn so that each use brings new ones.
char32_t ideograph(std::size_t n) { return 0x4E00 + static_cast<char32_t>(n % 20000); }

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// This thread's processor time in milliseconds: on a loaded machine the wall time of a
// frame counts the time others ran too.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct FrameTimes {
  int frames = 0;
  double longest = 0, all = 0, longest_cpu = 0, all_cpu = 0;
};

// 90 lines of 100 distinct ideographs in the cell font, painted and emitted frame after
// frame, as the window does, until every glyph is drawn: the frames, the longest of them
// and all of them together, the worst of the runs. The faces are open already, as in a
// window that has drawn text before.
void BM_FramesShowing9000NewGlyphs(benchmark::State& state) {
  platform::HeadlessContext ctx(2000, 1600);
  std::size_t next = 0;
  auto painted = [&] {
    platform::Painter p;
    for (int line = 0; line < 90; ++line) {
      std::string text;
      for (int i = 0; i < 100; ++i) core::text::append_utf8(text, ideograph(next++));
      p.text({4, 4 + 16.f * static_cast<float>(line)}, std::move(text), 14.666667f, {0, 0, 0, 255}, 0, "cell");
    }
    return p;
  };
  auto show = [&](const platform::Painter& p, FrameTimes& t) {
    platform::FontAtlas atlas;
    atlas.install(definitions());
    atlas.want("ui", 13);
    atlas.want("cell", 14.666667f);
    platform::FontAtlas::set_current(&atlas);
    atlas.build();
    ImDrawList list(ImGui::GetDrawListSharedData());
    do {
      const auto start = Clock::now();
      const double cpu_start = cpu_ms();
      platform::HeadlessContext::frame(atlas, p, list);
      const double ms = ms_since(start), cpu = cpu_ms() - cpu_start;
      t.all += ms;
      t.longest = std::max(t.longest, ms);
      t.all_cpu += cpu;
      t.longest_cpu = std::max(t.longest_cpu, cpu);
      ++t.frames;
    } while (atlas.glyphs().waiting() && t.frames < 100);
    platform::FontAtlas::set_current(nullptr);
  };
  FrameTimes first;
  show(painted(), first);  // opens the faces
  FrameTimes worst;
  for (auto _ : state) {
    state.PauseTiming();
    const platform::Painter p = painted();
    FrameTimes t;
    state.ResumeTiming();
    show(p, t);
    worst.frames = std::max(worst.frames, t.frames);
    worst.longest = std::max(worst.longest, t.longest);
    worst.all = std::max(worst.all, t.all);
    worst.longest_cpu = std::max(worst.longest_cpu, t.longest_cpu);
    worst.all_cpu = std::max(worst.all_cpu, t.all_cpu);
  }
  state.counters["frames"] = worst.frames;
  state.counters["longest_frame_ms"] = worst.longest;
  state.counters["all_frames_ms"] = worst.all;
  state.counters["longest_frame_cpu_ms"] = worst.longest_cpu;
  state.counters["all_frames_cpu_ms"] = worst.all_cpu;
}
BENCHMARK(BM_FramesShowing9000NewGlyphs)->Unit(benchmark::kMillisecond)->Iterations(3);

// One new glyph: rasterised, placed and uploaded (in memory here), pages reused as they fill.
void BM_AddOneGlyph(benchmark::State& state) {
  const auto shaped = platform::shape_text(*definitions(), "cell", [] {
    std::string s;
    for (std::size_t i = 0; i < 20000; ++i) core::text::append_utf8(s, ideograph(i));
    return s;
  }());
  platform::MemoryTextures textures;
  platform::GlyphCache cache(textures, {1024, 16, 1e9});
  std::size_t i = 0;
  float em = 12;
  for (auto _ : state) {
    const auto& g = shaped.glyphs[i % shaped.glyphs.size()];
    benchmark::DoNotOptimize(cache.get(g.face, g.glyph, em));
    if (++i % 100 == 0) cache.begin_frame();
    if (i % shaped.glyphs.size() == 0) em += 0.25f;  // the next round is new glyphs again
  }
  cache.flush();
  state.counters["pages"] = static_cast<double>(cache.stats().pages);
}
BENCHMARK(BM_AddOneGlyph)->Unit(benchmark::kMicrosecond)->Iterations(30000);

// Texts of 60,000 distinct glyphs at three sizes shown screen by screen: the memory the
// glyph cache and the shapes keep stays within their budgets.
void BM_GlyphMemoryForAnyText(benchmark::State& state) {
  platform::HeadlessContext ctx(2000, 1600);
  double most = 0;
  for (auto _ : state) {
    platform::FontAtlas atlas;
    atlas.use_textures(nullptr, {.raster_ms_per_frame = 1e9});  // the default budget of pages, every glyph drawn at once
    atlas.install(definitions());
    std::size_t next = 0;
    for (int screen = 0; screen < 60; ++screen) {
      atlas.begin_frame();
      for (int line = 0; line < 10; ++line) {
        std::string text;
        for (int i = 0; i < 100; ++i) core::text::append_utf8(text, ideograph(next++));
        const auto shaped = atlas.shaped("cell", text);
        for (float em : {12.f, 18.f, 30.f})
          for (const auto& g : shaped->glyphs) atlas.glyph(g.face, g.glyph, em);
      }
      atlas.flush();
      most = std::max(most, static_cast<double>(atlas.glyphs().stats().bytes + atlas.shape_bytes()));
    }
  }
  state.counters["most_MB"] = most / (1 << 20);
}
BENCHMARK(BM_GlyphMemoryForAnyText)->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident memory of this process in MB.
double resident_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// 60 screens of 40 lines of 125 distinct characters of eleven scripts, the character sets
// coming back after 8 screens and the size stepping through 7 to 14 points so that each
// set meets every size; then nothing drawn for longer than the idle time, as after Clear
// All. The memory the glyph cache and the shapes keep, and the process's resident memory
// at the start, at most and after the idle time.
void BM_GlyphMemoryForTextInManySizes(benchmark::State& state) {
  platform::HeadlessContext ctx(2000, 1600);
  const std::vector<char32_t> pool = bench_text::glyph_pool();
  constexpr int kPer = 5000, kLines = 40, kScreens = 60, kSets = 8;
  double start = 0, most = 0, kept = 0, after = 0;
  for (auto _ : state) {
    platform::FontAtlas atlas;
    atlas.use_textures(nullptr, {.raster_ms_per_frame = 1e9});
    atlas.install(definitions());
    platform::FontAtlas::set_current(&atlas);
    atlas.build();
    ImDrawList list(ImGui::GetDrawListSharedData());
    start = resident_mb();
    for (int screen = 0; screen < kScreens; ++screen) {
      const std::size_t from = static_cast<std::size_t>(screen % kSets) * kPer;
      // Points at 100 % as the grid shows them: 0.8 × 96/72 pixels a point.
      const float px = static_cast<float>(7 + (screen + screen / kSets) % 8) * 0.8f * 96 / 72;
      platform::Painter p;
      for (int line = 0; line < kLines; ++line) {
        std::string text;
        for (int i = 0; i < kPer / kLines; ++i)
          core::text::append_utf8(text, pool[(from + static_cast<std::size_t>(line * (kPer / kLines) + i)) % pool.size()]);
        p.text({4, 4 + 2 * px * static_cast<float>(line)}, std::move(text), px, {0, 0, 0, 255}, 0, "cell");
      }
      platform::HeadlessContext::frame(atlas, p, list);
      atlas.give_back_idle();
      most = std::max(most, resident_mb());
      kept = std::max(kept, static_cast<double>(atlas.glyphs().stats().bytes + atlas.shape_bytes()) / (1 << 20));
    }
    // Nothing drawn for longer than the idle time: what no frame drew goes.
    const platform::Painter empty;
    const auto idle_from = Clock::now();
    while (Clock::now() - idle_from < platform::FontAtlas::kIdle + std::chrono::milliseconds(200)) {
      platform::HeadlessContext::frame(atlas, empty, list);
      atlas.give_back_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    after = resident_mb();
    platform::FontAtlas::set_current(nullptr);
  }
  state.counters["start_MB"] = start;
  state.counters["most_MB"] = most;
  state.counters["kept_MB"] = kept;
  state.counters["after_idle_MB"] = after;
}
BENCHMARK(BM_GlyphMemoryForTextInManySizes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
