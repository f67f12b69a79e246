// The glyph cache: glyphs placed once on pages within a budget, the page drawn from least
// recently reused and its glyphs rasterised again when asked for, each glyph's pixels on its
// page as FreeType draws it; the toolkit's fonts gaining characters without a rebuild.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "core/text.h"
#include "ui/i18n.h"
#include "ui/platform/fonts.h"
#include "ui/platform/glyph_cache.h"
#include "ui/platform/painter.h"
#include "ui/platform/shaping.h"
#include "ui/theme.h"

namespace {

namespace platform = ui::platform;
using platform::GlyphCache;
using platform::GlyphPlace;
using platform::MemoryTextures;
using platform::ShapedGlyph;

const platform::FontDefinitions& defs() {
  static const auto d = ui::theme::font_definitions_with(ui::i18n::Language::En, {});
  return d;
}

std::string chars_from(char32_t first, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) core::text::append_utf8(s, first + static_cast<char32_t>(i));
  return s;
}

// Inked glyphs of the cell family, distinct: ideographs from `first` on.
std::vector<ShapedGlyph> ideographs(char32_t first, int count) {
  auto s = platform::shape_text(defs(), "cell", chars_from(first, count));
  std::erase_if(s.glyphs, [](const ShapedGlyph& g) { return g.glyph == 0; });
  return s.glyphs;
}

// The glyph's place on its page holds what FreeType draws for it, inside a clear border.
testing::AssertionResult drawn_right(const MemoryTextures& textures, const GlyphPlace& p, int side, const ShapedGlyph& g) {
  if (p.empty) return testing::AssertionFailure() << "no image";
  const platform::PaddedGlyph want = platform::rasterise_padded(*g.face, g.glyph, p.em);
  const int x0 = static_cast<int>(std::lround(p.u0 * static_cast<float>(side))) - 1;
  const int y0 = static_cast<int>(std::lround(p.v0 * static_cast<float>(side))) - 1;
  if (std::lround((p.u1 - p.u0) * static_cast<float>(side)) != want.width - 2 ||
      std::lround((p.v1 - p.v0) * static_cast<float>(side)) != want.height - 2)
    return testing::AssertionFailure() << "place of another size";
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      if (textures.at(p.texture, x0 + x, y0 + y) != want.pixels[static_cast<std::size_t>(y * want.width + x)])
        return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") of glyph " << g.glyph << " differs";
  return testing::AssertionSuccess();
}

TEST(ShelfPacker, FillsShelvesOfLikeHeightsLeftToRightThenRefuses) {
  platform::ShelfPacker packer(10, 20, 100, 40);
  using At = std::optional<std::pair<int, int>>;
  const struct {
    int w, h;
    At at;
  } cases[] = {
      {30, 10, At{{10, 20}}},   // a first shelf, 12 high
      {30, 9, At{{40, 20}}},    // same height step: beside it
      {30, 13, At{{10, 32}}},   // taller: a shelf of 16 below
      {50, 12, At{{10, 48}}},   // no room left on the first shelf: a new one of 12
      {40, 11, At{{60, 48}}},   // the newest shelf of that height first
      {101, 1, std::nullopt},   // wider than the region
      {10, 4, std::nullopt},    // no room for another shelf
      {70, 16, At{{40, 32}}},   // but the 16 shelf has 70
  };
  for (const auto& c : cases) EXPECT_EQ(packer.place(c.w, c.h), c.at) << c.w << "x" << c.h;
  packer.reset();
  EXPECT_EQ(packer.place(100, 40), At({10, 20}));
}

TEST(PendingUploads, GlyphsSideBySideOnAShelfGoAsOneStrip) {
  struct Counting : platform::AlphaTextures {
    MemoryTextures mem;
    int updates = 0;
    std::uintptr_t create(int w, int h, const std::uint8_t* px) override { return mem.create(w, h, px); }
    void update(std::uintptr_t t, int x, int y, int w, int h, const std::uint8_t* px) override {
      ++updates;
      mem.update(t, x, y, w, h, px);
    }
    void destroy(std::uintptr_t t) override { mem.destroy(t); }
  } textures;
  const std::uintptr_t tex = textures.create(64, 64, nullptr);
  auto glyph = [](int w, int h, std::uint8_t ink) {
    platform::PaddedGlyph g;
    g.width = w;
    g.height = h;
    g.pixels.assign(static_cast<std::size_t>(w * h), ink);
    return g;
  };
  platform::PendingUploads pending;
  pending.add(10, 0, glyph(5, 4, 2));  // placed out of order: still one run
  pending.add(0, 0, glyph(10, 6, 1));
  pending.add(0, 8, glyph(3, 3, 3));   // another shelf
  pending.send(textures, tex);
  EXPECT_EQ(textures.updates, 2);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(textures.mem.at(tex, 9, 5), 1);
  EXPECT_EQ(textures.mem.at(tex, 14, 3), 2);
  EXPECT_EQ(textures.mem.at(tex, 14, 5), 0);  // below the shorter glyph: cleared by the strip
  EXPECT_EQ(textures.mem.at(tex, 2, 10), 3);
}

struct Cache : testing::Test {
  MemoryTextures textures;
  static constexpr int kSide = 128;
  static constexpr float kEm = 15;
  void SetUp() override {
    if (ideographs(0x4E00, 4).size() < 4) GTEST_SKIP() << "no face with ideographs";
  }
};

TEST_F(Cache, EveryPageHoldsItsGlyphsAsRasterised) {
  GlyphCache cache(textures, {kSide, 8, 1e9});
  const auto gs = ideographs(0x4E00, 150);
  std::vector<const GlyphPlace*> places;
  for (const auto& g : gs) places.push_back(cache.get(g.face, g.glyph, kEm));
  cache.flush();
  std::set<std::uintptr_t> pages;
  for (std::size_t i = 0; i < gs.size(); ++i) {
    ASSERT_NE(places[i], nullptr) << i;
    EXPECT_TRUE(drawn_right(textures, *places[i], kSide, gs[i])) << i;
    pages.insert(places[i]->texture);
  }
  EXPECT_GE(pages.size(), 3u);
  EXPECT_EQ(cache.stats().pages, pages.size());
  EXPECT_EQ(cache.stats().glyphs, gs.size());
  // Asked again: the same places, nothing rasterised anew.
  const auto made = cache.stats().rasterised;
  cache.begin_frame();
  for (std::size_t i = 0; i < gs.size(); ++i) EXPECT_EQ(cache.get(gs[i].face, gs[i].glyph, kEm), places[i]);
  EXPECT_EQ(cache.stats().rasterised, made);
}

// How many of these glyphs one page holds.
std::size_t page_holds(const std::vector<ShapedGlyph>& gs, int side, float em) {
  MemoryTextures textures;
  GlyphCache one(textures, {side, 1, 1e9});
  std::size_t n = 0;
  while (n < gs.size() && one.get(gs[n].face, gs[n].glyph, em) && one.stats().pages == 1) ++n;
  return n;
}

TEST_F(Cache, TheLeastRecentlyDrawnPageIsReusedAndItsGlyphsComeBackRight) {
  GlyphCache cache(textures, {kSide, 2, 1e9});
  // Sets of two thirds of a page and a little: the third needs a page the first one fills.
  const std::size_t n = page_holds(ideographs(0x4E00, 300), kSide, kEm) * 2 / 3 + 2;
  ASSERT_GT(n, 10u);
  const auto a = ideographs(0x4E00, static_cast<int>(n)), b = ideographs(0x5000, static_cast<int>(n)),
             c = ideographs(0x5200, static_cast<int>(n));
  auto frame = [&](const std::vector<ShapedGlyph>& gs) {
    cache.begin_frame();
    std::vector<const GlyphPlace*> out;
    for (const auto& g : gs) out.push_back(cache.get(g.face, g.glyph, kEm));
    cache.flush();
    return out;
  };
  frame(a);
  frame(b);
  ASSERT_EQ(cache.stats().evictions, 0u);
  const auto c_places = frame(c);  // the pages are full: a's is drawn from least recently
  EXPECT_GE(cache.stats().evictions, 1u);
  for (std::size_t i = 0; i < c.size(); ++i) {
    ASSERT_NE(c_places[i], nullptr);
    EXPECT_TRUE(drawn_right(textures, *c_places[i], kSide, c[i])) << i;
  }
  const auto made = cache.stats().rasterised;
  const auto a_again = frame(a);
  EXPECT_GT(cache.stats().rasterised, made) << "a's glyphs were evicted and are drawn again";
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_NE(a_again[i], nullptr);
    EXPECT_TRUE(drawn_right(textures, *a_again[i], kSide, a[i])) << i;
  }
  EXPECT_LE(cache.stats().pages, 2u);
  EXPECT_LE(textures.count(), 2u);
}

TEST_F(Cache, AFrameBeyondTheBudgetTakesPagesUpToTheLimitAndGivesThemBack) {
  GlyphCache cache(textures, {kSide, 2, 1e9});
  // More glyphs in one frame than four times the budget of two pages holds.
  const auto gs = ideographs(0x4E00, 500);
  std::vector<std::pair<const GlyphPlace*, std::size_t>> placed;
  for (std::size_t i = 0; i < gs.size(); ++i)
    if (const GlyphPlace* p = cache.get(gs[i].face, gs[i].glyph, kEm)) placed.emplace_back(p, i);
  cache.flush();
  EXPECT_LT(placed.size(), gs.size());
  EXPECT_EQ(cache.stats().pages, 8u);
  EXPECT_EQ(cache.stats().evictions, 0u) << "no page the frame draws from is reused";
  EXPECT_TRUE(cache.crowded());
  EXPECT_FALSE(cache.waiting()) << "a frame that cannot hold them all asks for no more frames";
  for (const auto& [p, i] : placed) EXPECT_TRUE(drawn_right(textures, *p, kSide, gs[i])) << i;
  // The next frames draw twenty of those left out: they find room, and the pages beyond
  // the budget no frame draws from any more are given back.
  const std::vector<ShapedGlyph> few(gs.end() - 20, gs.end());
  std::vector<const GlyphPlace*> places;
  for (int frame = 0; frame < 2; ++frame) {
    cache.begin_frame();
    places.clear();
    for (const auto& g : few) places.push_back(cache.get(g.face, g.glyph, kEm));
  }
  cache.flush();
  EXPECT_FALSE(cache.crowded());
  EXPECT_EQ(cache.stats().pages, 2u);
  EXPECT_EQ(textures.count(), 2u);
  for (std::size_t i = 0; i < few.size(); ++i) {
    ASSERT_NE(places[i], nullptr) << i;
    EXPECT_TRUE(drawn_right(textures, *places[i], kSide, few[i])) << i;
  }
}

TEST_F(Cache, RasterisingTakesAShareOfEachFrameAndTheRestFollows) {
  GlyphCache cache(textures, {kSide, 8, 1e-6});  // a share that one glyph spends
  const auto gs = ideographs(0x4E00, 5);
  int frames = 0;
  for (std::size_t drawn = 0; drawn < gs.size() && frames < 20; ++frames) {
    cache.begin_frame();
    drawn = 0;
    for (const auto& g : gs) drawn += cache.get(g.face, g.glyph, kEm) != nullptr;
    EXPECT_EQ(cache.waiting(), drawn < gs.size());
  }
  EXPECT_EQ(frames, 5);
}

TEST_F(Cache, BlanksTakeNoRoomAndHugeSizesAreDrawnScaled) {
  GlyphCache cache(textures, {kSide, 8, 1e9});
  const auto space = platform::shape_text(defs(), "cell", " ");
  ASSERT_EQ(space.glyphs.size(), 1u);
  const GlyphPlace* blank = cache.get(space.glyphs[0].face, space.glyphs[0].glyph, kEm);
  ASSERT_NE(blank, nullptr);
  EXPECT_TRUE(blank->empty);
  EXPECT_EQ(cache.stats().pages, 0u);
  const auto g = ideographs(0x4E00, 1)[0];
  const GlyphPlace* huge = cache.get(g.face, g.glyph, 4000);
  ASSERT_NE(huge, nullptr);
  EXPECT_LE(huge->em, kSide / 3.f + 0.25f);
  cache.flush();
  EXPECT_TRUE(drawn_right(textures, *huge, kSide, g));
  EXPECT_EQ(cache.get(g.face, g.glyph, 0), nullptr);
}

// Whatever the mix of characters and sizes (each set at one size, or sets coming back at
// every size in turn), the pages stay within the budget, the table of glyphs within what
// they hold, and everything goes once no frame draws from it.
TEST_F(Cache, MemoryStaysWithinThePagesWhateverTheTextAndSizes) {
  struct Mix {
    const char* what;
    int batches, sets;
    float (*em)(int batch);
  };
  const Mix mixes[] = {
      {"one size", 8, 8, [](int) { return kEm; }},
      {"each set at every size", 32, 4, [](int b) { return 9.f + static_cast<float>((b + b / 4) % 8); }},
  };
  for (const Mix& m : mixes) {
    SCOPED_TRACE(m.what);
    GlyphCache cache(textures, {256, 4, 1e9});
    for (int b = 0; b < m.batches; ++b) {
      cache.begin_frame();
      for (const auto& g : ideographs(0x4E00 + 500 * static_cast<char32_t>(b % m.sets), 500))
        cache.get(g.face, g.glyph, m.em(b));
    }
    const auto s = cache.stats();
    EXPECT_EQ(s.pages, 4u);
    EXPECT_GE(s.evictions, 1u);
    EXPECT_LT(s.bytes, 4u * 256 * 256 + 2000u * 128);
    for (int idle = 0; idle < 3; ++idle) cache.begin_frame();
    cache.give_back_unused(1);
    EXPECT_EQ(cache.stats().pages, 0u);
    EXPECT_EQ(cache.stats().glyphs, 0u);
  }
}

// The atlas of a headless toolkit context, its textures kept in memory.
struct ToolkitAtlas : testing::Test {
  platform::HeadlessContext ctx{4000, 600};
  MemoryTextures textures;  // before the atlas, which gives its textures back when it goes
  platform::FontAtlas atlas;
  void SetUp() override {
    atlas.use_textures(&textures, {128, 8, 1e9});
    atlas.install(std::make_shared<const platform::FontDefinitions>(defs()));
    atlas.want("ui", 13);
    platform::FontAtlas::set_current(&atlas);
    ASSERT_TRUE(atlas.build());
    atlas.begin_frame();
  }
  void TearDown() override { platform::FontAtlas::set_current(nullptr); }
  // A toolkit frame in which `body` runs.
  template <class F>
  void frame(F body) {
    if (atlas.build_pending()) atlas.build();
    atlas.begin_frame();
    ImGui::NewFrame();
    body();
    ImGui::EndFrame();
    atlas.flush();
  }
};

TEST_F(ToolkitAtlas, ToolkitFontsGainTheCharactersTheyShowWithoutARebuild) {
  if (ideographs(0x6F22, 1).empty()) GTEST_SKIP();
  ImFont* font = atlas.font("ui", 13);
  ASSERT_NE(font, nullptr);
  const std::string text = "\u6F22\u5B57\u304B\u306A";  // 漢字かな
  EXPECT_FALSE(font->FindGlyphNoFallback(0x6F22));
  const double built = atlas.last_build_ms();
  frame([&] { atlas.need_text(text); });
  EXPECT_FALSE(atlas.build_pending());
  EXPECT_TRUE(atlas.frame_pending());
  for (int i = 0; i < 4 && atlas.frame_pending(); ++i) frame([] {});
  EXPECT_FALSE(atlas.build());
  EXPECT_EQ(atlas.last_build_ms(), built);
  EXPECT_EQ(atlas.added_count(), 4u);
  EXPECT_FALSE(atlas.frame_pending());
  // Measured by the toolkit as the shaper measures it, drawn from the toolkit's texture.
  const float em = 13 / platform::family_em_height(defs(), "ui");
  const auto shaped = platform::shape_text(defs(), "ui", text);
  EXPECT_NEAR(font->CalcTextSizeA(13, 1e30f, 0, text.data(), text.data() + text.size()).x, shaped.width * em, 0.01f);
  const ImFontGlyph* g = font->FindGlyphNoFallback(0x6F22);
  ASSERT_NE(g, nullptr);
  const auto tex = reinterpret_cast<std::uintptr_t>(ImGui::GetIO().Fonts->TexID);
  const int w = ImGui::GetIO().Fonts->TexWidth, h = ImGui::GetIO().Fonts->TexHeight;
  const platform::PaddedGlyph want = platform::rasterise_padded(*shaped.glyphs[0].face, shaped.glyphs[0].glyph, em);
  const int x0 = static_cast<int>(std::lround(g->U0 * static_cast<float>(w))) - 1;
  const int y0 = static_cast<int>(std::lround(g->V0 * static_cast<float>(h))) - 1;
  int differ = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      differ += textures.at(tex, x0 + x, y0 + y) != want.pixels[static_cast<std::size_t>(y * want.width + x)];
  EXPECT_EQ(differ, 0);
  // A text whose characters the font now has stays on the toolkit's path.
  EXPECT_FALSE(platform::draws_shaped(font, text));
  // The interface language's texts are baked by a rebuild instead.
  atlas.bake_text("\u0E20\u0E32\u0E29\u0E32");
  EXPECT_TRUE(atlas.build_pending());
  const std::size_t baked = atlas.glyph_count();
  EXPECT_TRUE(atlas.build());
  EXPECT_EQ(atlas.glyph_count(), baked + 3);
  EXPECT_EQ(atlas.added_count(), 0u) << "a rebuild starts the added characters again";
}

TEST_F(ToolkitAtlas, AFullRegionStartsAgainWithTheCharactersAskedLast) {
  if (ideographs(0x4E00, 1).empty()) GTEST_SKIP();
  ImFont* font = atlas.font("ui", 13);
  ASSERT_NE(font, nullptr);
  const int own = font->Glyphs.Size;
  // More ideographs than the region holds, a few hundred a frame as dialogs would show them.
  constexpr int kCount = 6000;
  for (int first = 0; first < kCount; first += 300)
    frame([&] { atlas.need_text(chars_from(0x4E00 + static_cast<char32_t>(first), 300)); });
  // However slow the build, each frame adds some: the frames end with none pending.
  int frames = 0;
  for (; atlas.frame_pending() && frames < kCount; ++frames) frame([] {});
  ASSERT_FALSE(atlas.frame_pending()) << "still pending after " << frames << " frames";
  EXPECT_LT(atlas.added_count(), static_cast<std::size_t>(kCount));
  EXPECT_TRUE(font->FindGlyphNoFallback(0x4E00 + kCount - 1)) << "the last asked is there";
  EXPECT_FALSE(font->FindGlyphNoFallback(0x4E00)) << "the first asked made room";
  // The toolkit's own glyphs stay, and the tab glyph is not added again and again.
  EXPECT_EQ(font->Glyphs.Size, own + static_cast<int>(atlas.added_count()));
  EXPECT_TRUE(font->FindGlyphNoFallback('A'));
}

TEST_F(ToolkitAtlas, ShapesOfTextsStayWithinTheirBudget) {
  if (ideographs(0x4E00, 1).empty()) GTEST_SKIP();
  std::size_t most = 0;
  for (int round = 0; round < 30; ++round) {
    atlas.begin_frame();
    for (int i = 0; i < 100; ++i)
      atlas.shaped("cell", chars_from(0x4E00 + static_cast<char32_t>((round * 100 + i) % 20000), 300));
    most = std::max(most, atlas.shape_bytes());
  }
  // 3,000 texts of 300 glyphs (some 30 MB of shapes): the budget of 8 MB, and the frame's own.
  EXPECT_LT(most, (8u << 20) + 100u * 12000u);
  // The shapes of this frame are kept.
  const auto again = atlas.shaped("cell", chars_from(0x4E00 + 2999 % 20000, 300));
  EXPECT_EQ(again, atlas.shaped("cell", chars_from(0x4E00 + 2999 % 20000, 300)));
}

TEST(FileBytes, APathInUseIsMappedOnce) {
  auto it = std::find_if(defs().font_data.begin(), defs().font_data.end(), [](const auto& kv) { return !kv.second.path.empty(); });
  if (it == defs().font_data.end()) GTEST_SKIP();
  const std::string path = it->second.path;
  auto a = platform::FileBytes::map(path), b = platform::FileBytes::map(path);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(platform::FileBytes::map("/nonexistent/font.ttf"), nullptr);
}

// A painted text whose glyphs lie on several pages is drawn with each page's texture.
TEST_F(ToolkitAtlas, PaintedTextDrawsEachGlyphFromItsPage) {
  const auto gs = ideographs(0x4E00, 120);
  if (gs.size() < 120) GTEST_SKIP();
  const std::string text = chars_from(0x4E00, 120);
  platform::Painter p;
  p.text({0, 10}, text, 20, {0, 0, 0, 255}, 0, "cell");
  ImDrawList list(ImGui::GetDrawListSharedData());
  for (int f = 0; f < 2; ++f) platform::HeadlessContext::frame(atlas, p, list);
  const float em = 20 / platform::family_em_height(defs(), "cell");
  const auto shaped = atlas.shaped("cell", text);
  std::vector<const ShapedGlyph*> inked;
  for (const auto& g : shaped->glyphs)
    if (const GlyphPlace* place = atlas.glyph(g.face, g.glyph, em); place && !place->empty) inked.push_back(&g);
  ASSERT_EQ(inked.size(), 120u);
  std::set<std::uintptr_t> pages;
  std::size_t quad = 0;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    for (unsigned i = 0; i < cmd.ElemCount; i += 6, ++quad) {
      ASSERT_LT(quad, inked.size());
      const ImDrawVert& v = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])];
      const GlyphPlace* place = atlas.glyph(inked[quad]->face, inked[quad]->glyph, em);
      const auto tex = reinterpret_cast<std::uintptr_t>(cmd.TextureId);
      EXPECT_EQ(tex, place->texture) << quad;
      EXPECT_FLOAT_EQ(v.uv.x, place->u0);
      EXPECT_FLOAT_EQ(v.uv.y, place->v0);
      EXPECT_TRUE(drawn_right(textures, *place, 128, *inked[quad])) << quad;
      pages.insert(tex);
    }
  }
  EXPECT_EQ(quad, inked.size());
  EXPECT_GE(pages.size(), 3u);
  EXPECT_EQ(list._TextureIdStack.Size, 1) << "the list's own texture is bound again after the text";
}

}  // namespace
