// Start-up fonts: finding the faces of the eight families and their fallbacks, and
// building the glyph atlas the first frame needs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/text.h"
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
  for (const auto& row : ui::i18n::rows(lang)) atlas.bake_text(row.text);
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

// A few characters new to the toolkit's font, as a dialog showing them brings between two
// frames: added to the font, not rebuilt with it.
void BM_NewCharactersJoinTheToolkitFont(benchmark::State& state) {
  platform::HeadlessContext ctx;
  auto defs = std::make_shared<const platform::FontDefinitions>(ui::theme::font_definitions_with(Language::En, {}));
  platform::FontAtlas atlas;
  atlas.install(defs);
  for (auto [family, size] : {std::pair{"ui", 13.f}, {"ui-bold", 18.f}, {"mono", 12.f}, {"cell", 14.f}})
    atlas.want(family, size);
  atlas.build();
  atlas.begin_frame();
  char32_t next = 0x4E00;
  for (auto _ : state) {
    std::string text;
    for (int i = 0; i < 4; ++i) core::text::append_utf8(text, next++);
    atlas.need_text(text);
    atlas.begin_frame();
  }
  state.counters["added"] = static_cast<double>(atlas.added_count());
}
BENCHMARK(BM_NewCharactersJoinTheToolkitFont)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
