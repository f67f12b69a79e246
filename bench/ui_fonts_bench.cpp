// Start-up fonts: finding the faces of the eight families and their fallbacks, and
// building the glyph atlas the first frame needs.
#include <benchmark/benchmark.h>

#include <memory>

#include "ui/i18n.h"
#include "ui/platform/fonts.h"
#include "ui/theme.h"

namespace {

using ui::i18n::Language;
namespace platform = ui::platform;

void atlas_for(const std::shared_ptr<const platform::FontDefinitions>& defs, Language lang) {
  platform::FontAtlas atlas;
  atlas.install(defs);
  for (auto [family, size] : {std::pair{"ui", 13.f}, {"ui-bold", 18.f}, {"mono", 12.f}, {"cell", 14.f}})
    atlas.want(family, size);
  for (const auto& row : ui::i18n::rows(lang)) atlas.need_text(row.text);
  atlas.build();
}

void BM_FontDefinitions(benchmark::State& state) {
  for (auto _ : state) {
    auto defs = ui::theme::font_definitions_with(Language::En, {});
    benchmark::DoNotOptimize(defs.font_data.size());
  }
}
BENCHMARK(BM_FontDefinitions)->Unit(benchmark::kMillisecond);

// Discovery plus the atlas of the interface families, as the window starts.
void BM_FontStart(benchmark::State& state) {
  auto lang = static_cast<Language>(state.range(0));
  platform::HeadlessContext ctx;
  for (auto _ : state) {
    auto defs = std::make_shared<const platform::FontDefinitions>(ui::theme::font_definitions_with(lang, {}));
    atlas_for(defs, lang);
  }
  state.SetLabel(std::string(ui::i18n::tag(lang)));
}
BENCHMARK(BM_FontStart)->Arg(static_cast<int>(Language::En))->Arg(static_cast<int>(Language::Zh))->Unit(benchmark::kMillisecond);

// A rebuild for a few new characters, as between two frames.
void BM_AtlasRebuildForNewText(benchmark::State& state) {
  platform::HeadlessContext ctx;
  auto defs = std::make_shared<const platform::FontDefinitions>(ui::theme::font_definitions_with(Language::En, {}));
  platform::FontAtlas atlas;
  atlas.install(defs);
  for (auto [family, size] : {std::pair{"ui", 13.f}, {"ui-bold", 18.f}, {"mono", 12.f}, {"cell", 14.f}})
    atlas.want(family, size);
  atlas.build();
  char32_t next = 0x4E00;
  for (auto _ : state) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
      char32_t c = next++;
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
    atlas.need_text(text);
    atlas.build();
  }
}
BENCHMARK(BM_AtlasRebuildForNewText)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
