/*
 * Checks the colour tokens, the choice of a font family for a cell, the loading of font files with
 * their fallbacks, the glyph atlas and the font catalogue. File bytes come through a FileCache
 * into FontDefinitions, and the atlas is then installed from those definitions. The applied look,
 * the set of bound families and the catalogue are state shared by the whole process. A test that
 * binds families by hand therefore clears them again, and the catalogue, which can be set only
 * once, is walked through in a single test. Several tests skip or narrow their checks when the
 * system fonts they name are not installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "ui/fonts.h"
#include "ui/theme.h"

namespace ui::theme {
namespace {

namespace fs = std::filesystem;
using platform::FontDefinitions;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kCarlito = "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf";

TEST(Tokens, TheSheetStaysLightInBothLooks) {
  const Tokens& l = Tokens::light();
  const Tokens& d = Tokens::dark_set();
  EXPECT_FALSE(l.dark);
  EXPECT_TRUE(d.dark);
  for (const Tokens* t : {&l, &d}) {
    EXPECT_EQ(t->sheet, Color::rgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(t->gridline, Color::rgb(0xE1, 0xE1, 0xE1));
    EXPECT_EQ(t->selection_border, Color::rgb(0x10, 0x7C, 0x41));
    EXPECT_EQ(t->black, Color::rgb(0, 0, 0));
    // Three tokens must repeat another token of their own set, so changing an accent or chrome
    // colour means changing these with it.
    EXPECT_EQ(t->header_active_text, t->accent);
    EXPECT_EQ(t->tab_bar, t->chrome);
    EXPECT_EQ(t->status_bar, t->chrome);
    // The selection fill is the light accent made translucent in both looks.
    EXPECT_EQ(t->selection_fill.r, 0x10);
    EXPECT_EQ(t->selection_fill.g, 0x7C);
    EXPECT_EQ(t->selection_fill.b, 0x41);
  }
  // Only the alpha differs between the looks: 28 of 255 is about 11% opaque, 36 of 255 about 14%.
  EXPECT_EQ(l.selection_fill.a, 28);
  EXPECT_EQ(d.selection_fill.a, 36);
  EXPECT_EQ(l.chrome, Color::rgb(0xF3, 0xF3, 0xF3));
  EXPECT_EQ(d.chrome, Color::rgb(0x29, 0x29, 0x29));
  EXPECT_EQ(l.shadow, (Color{0, 0, 0, 40}));
  EXPECT_EQ(d.shadow, (Color{0, 0, 0, 90}));
  // The dark accent is a lighter green than the selection border, which keeps 10 7C 41 in both
  // looks. Code that draws the selection cannot take its colour from the accent.
  EXPECT_EQ(d.accent, Color::rgb(0x5C, 0xC5, 0x87));
  EXPECT_EQ(d.info_border, Color::rgb(0x3B, 0x55, 0x72));
}

// WCAG contrast of white text on a fill.
double contrast_with_white(Color c) {
  // Turns an sRGB byte into linear light, with the straight segment for very dark values and the
  // power curve above it. Luminance must be summed from linear values, not from the raw bytes.
  auto lin = [](std::uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  const double l = 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
  // White has luminance 1, so the numerator is 1 + 0.05. The result runs from 1 for a white fill
  // to 21 for a black one; the green 10 7C 41 comes to about 5.3.
  return 1.05 / (l + 0.05);
}

TEST(Tokens, WhiteCaptionsOnPrimaryButtonsCanBeRead) {
  for (const Tokens* t : {&Tokens::light(), &Tokens::dark_set()}) {
    // The dark accent 5C C5 87 reaches only about 2.1 against white, so primary_fill has to return
    // a deeper colour than the accent in the dark look. The streamed flag tells which look failed.
    EXPECT_GE(contrast_with_white(primary_fill(*t)), 4.5) << t->dark;
  }
  EXPECT_EQ(primary_fill(Tokens::light()), Tokens::light().accent);
}

TEST(Tokens, GetFollowsTheLastApply) {
  platform::HeadlessContext ctx;
  apply(true);
  EXPECT_TRUE(Tokens::get().dark);
  apply(false);
  EXPECT_FALSE(Tokens::get().dark);
  // Comparing addresses shows that get() hands out the shared light set itself, not a copy. Ending
  // on apply(false) also leaves the process in the light look.
  EXPECT_EQ(&Tokens::get(), &Tokens::light());
}

TEST(Tokens, TextStylesNameTheirFamilies) {
  EXPECT_EQ(text_font(TextStyle::Heading).family, "ui-bold");
  EXPECT_EQ(text_font(TextStyle::Heading).size, 18);
  EXPECT_EQ(text_font(TextStyle::Monospace).family, "mono");
  EXPECT_EQ(text_font(TextStyle::Monospace).size, 12);
  EXPECT_EQ(text_font(TextStyle::Small).size, 11);
  EXPECT_EQ(text_font(TextStyle::Body).family, "ui");
}

// Bold and italic add a suffix only to the "cell" family; "mono" and "serif" come back unchanged
// whatever the style. A name containing Sans stays in "cell" even when it also contains Serif, as
// PT Sans Serif does, while Mono wins over Sans in DejaVu Sans Mono.
TEST(CellFamily, KeywordsPickTheFamily) {
  struct Case {
    const char* font;
    bool bold, italic;
    const char* want;
  };
  const Case cases[] = {
      {"Courier New", true, false, "mono"}, {"Gill Sans MT", false, false, "cell"},
      {"Liberation Serif", false, false, "serif"}, {"PT Sans Serif", false, false, "cell"},
      {"Garamond", false, true, "serif"},   {"Consolas", false, false, "mono"},
      {"DejaVu Sans Mono", false, false, "mono"}, {"Times New Roman", true, true, "serif"},
      {"Cambria", false, false, "serif"},   {"Calibri", true, true, "cell-bold-italic"},
      {"Calibri", true, false, "cell-bold"}, {"Arial", false, true, "cell-italic"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_family(c.font, c.bold, c.italic), c.want) << c.font;
}

TEST(CellFamily, BoundFamiliesAreMatchedExactly) {
  // The two letters after the name are the style: b or n for bold, then i or n for italic. Only
  // the two styles that are not bold are bound here, so the bold request below falls back to the
  // keyword rule, as does the name in another letter case.
  fonts::set_bound({"fnt:Georgia:ni", "fnt:Georgia:nn"});
  EXPECT_EQ(cell_family("Georgia", false, true), "fnt:Georgia:ni");
  EXPECT_EQ(cell_family("georgia", false, true), "serif");
  EXPECT_EQ(cell_family("Georgia", true, false), "serif");
  // The bound set outlives the test, so it is emptied here; the same request then gives the
  // keyword family again.
  fonts::set_bound({});
  EXPECT_EQ(cell_family("Georgia", false, true), "serif");
}

TEST(FallbackFaces, ChineseFirstUnlessJapanese) {
  auto zh = fallback_faces(true);
  auto ja = fallback_faces(false);
  std::vector<std::string> names;
  for (const auto& g : zh) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"sys-cjk-han-zh", "sys-cjk-han-ja", "sys-cjk-hangul", "sys-thai", "sys-arabic",
                                             "sys-devanagari", "sys-bengali", "sys-tamil", "sys-gujarati", "sys-gurmukhi",
                                             "sys-telugu", "sys-kannada", "sys-malayalam", "sys-hebrew", "sys-symbols",
                                             "sys-symbols-2", "sys-emoji"}));
  EXPECT_EQ(ja[0].name, "sys-cjk-han-ja");
  EXPECT_EQ(ja[1].name, "sys-cjk-han-zh");
  // The shared collection holds Simplified Chinese at face 2, Japanese at 0, Korean at 1.
  auto index_of = [](const FallbackGroup& g) {
    for (const auto& c : g.candidates)
      if (c.path == kCjk) return static_cast<int>(c.index);
    // No face index is negative, so a group that does not list the collection fails the checks
    // below instead of passing as face 0.
    return -1;
  };
  EXPECT_EQ(index_of(zh[0]), 2);
  EXPECT_EQ(index_of(zh[1]), 0);
  EXPECT_EQ(index_of(zh[2]), 1);
}

TEST(FontFiles, EachPathIsOpenedOnce) {
  platform::FileCache files;
  auto a = files.read(kDejaVu);
  auto b = files.read(kDejaVu);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(files.read("/nonexistent/x.ttf"));
  EXPECT_FALSE(files.read("/nonexistent/x.ttf"));
  // Four reads of two distinct paths count as two. The failed path is counted and remembered too,
  // so a missing file is not tried again.
  EXPECT_EQ(files.opened(), 2u);
  // The font may be absent, in which case both reads came back empty and there is no size to
  // check.
  if (a) {
    EXPECT_GT(a->size(), 1000u);
  }
}

TEST(FontFiles, TryLoadSkipsMissingAndUnreadableFaces) {
  platform::FileCache files;
  fs::path junk = fs::temp_directory_path() / "tallymor-theme-junk.ttf";
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // try_load reads the file.
  std::ofstream(junk) << "not a font";
  EXPECT_FALSE(try_load({{"/nonexistent/a.ttf", 0}, {junk.string(), 0}}, files));
  // Candidates are tried in order, and a missing one is passed over for the next.
  auto face = try_load({{"/nonexistent/a.ttf", 0}, {kDejaVu, 0}}, files);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->path, kDejaVu);
  EXPECT_GT(face->em_height, 0.5f);
  // A face index past the end of a single-face file does not load.
  EXPECT_FALSE(try_load({{kDejaVu, 3}}, files));
  fs::remove(junk);

  FontDefinitions defs = FontDefinitions::defaults();
  // The bytes are a real font but face 7 does not exist in the file, so the entry has data that
  // cannot be parsed.
  defs.font_data["bad"] = platform::FontData{files.read(kDejaVu), 7, kDejaVu};
  defs.families["x"] = {"bad", std::string(FontDefinitions::kBuiltin)};
  drop_unparseable_fonts(defs);
  EXPECT_FALSE(defs.font_data.contains("bad"));
  // The key must leave the family list as well as font_data, or the family would name a font that
  // is no longer there. The builtin entry after it stays.
  EXPECT_EQ(defs.families["x"], std::vector<std::string>{std::string(FontDefinitions::kBuiltin)});
}

TEST(FontDefinitions, FamiliesEndInTheFallbacksAndReadEachFileOnce) {
  if (!fs::exists(kCjk) || !fs::exists(kDejaVu)) GTEST_SKIP() << "the CJK collection and DejaVu fonts are not installed";
  platform::FileCache files;
  // The caller's cache is passed in so that the test can count the files opened while the
  // definitions were built.
  auto defs = font_definitions_with(i18n::Language::En, {}, files);
  ASSERT_TRUE(defs.font_data.contains("sys-cjk-han-zh"));
  EXPECT_EQ(defs.font_data["sys-cjk-han-zh"].path, kCjk);
  EXPECT_EQ(defs.font_data["sys-cjk-han-zh"].index, 2u);
  // The Chinese, Japanese and Korean groups can all draw on this one collection, and only the
  // group that comes first for the language is kept.
  EXPECT_FALSE(defs.font_data.contains("sys-cjk-han-ja"));
  EXPECT_FALSE(defs.font_data.contains("sys-cjk-hangul"));
  // The collection was opened once and is shared, not read again.
  std::size_t opened = files.opened();
  EXPECT_EQ(files.read(kCjk), defs.font_data["sys-cjk-han-zh"].bytes);
  EXPECT_EQ(files.opened(), opened);

  for (std::string family : {"ui", "ui-bold", "serif", "mono"}) {
    const auto& keys = *defs.family(family);
    auto cell = std::find(keys.begin(), keys.end(), "sys-cell");
    auto zh = std::find(keys.begin(), keys.end(), "sys-cjk-han-zh");
    ASSERT_NE(cell, keys.end()) << family;
    // The order of keys in a family matters: the cell face has to come before the Chinese one.
    EXPECT_LT(cell - keys.begin(), zh - keys.begin()) << family;
  }
  EXPECT_EQ(*defs.family(FontDefinitions::kProportional), *defs.family("ui"));
  if (fs::exists(kCarlito)) {
    EXPECT_EQ(defs.font_data["sys-cell"].path, kCarlito);
  }
  // Building the definitions also marks their families as bound, which is_bound then reports.
  for (std::string family : {"ui", "cell", "cell-bold-italic", "mono"}) EXPECT_TRUE(fonts::is_bound(family)) << family;

  auto ja = font_definitions_with(i18n::Language::Ja, {});
  ASSERT_TRUE(ja.font_data.contains("sys-cjk-han-ja"));
  EXPECT_EQ(ja.font_data["sys-cjk-han-ja"].index, 0u);
  EXPECT_FALSE(ja.font_data.contains("sys-cjk-han-zh"));
  EXPECT_FALSE(ja.font_data.contains("sys-cjk-hangul"));
}

// A workbook font made for one language's Han forms that the machine lacks draws its Han
// characters from that language's face before the other fallbacks.
TEST(FontDefinitions, HanFontsTheMachineLacksDrawInTheirLanguagesForms) {
  if (!fs::exists(kCjk)) GTEST_SKIP() << "the CJK collection is not installed";
  struct Case {
    const char* font;
    std::uint32_t index;
  } cases[] = {{"Meiryo", 0}, {"Malgun Gothic", 1}, {"PMingLiU", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    const auto chain = engine::fonts::cell_chain(c.font, false, false, engine::fonts::HanForms::Unknown).faces;
    // The first face from the collection shows which language's forms are preferred, since the
    // same path can appear again later in the chain with other indexes.
    auto own = std::find_if(chain.begin(), chain.end(), [](const auto& f) { return f.path == kCjk; });
    ASSERT_NE(own, chain.end());
    EXPECT_EQ(own->index, c.index) << "the face of its forms comes before the other CJK faces";
  }
}

TEST(FontDefinitions, StylesWithoutAFaceFallBackToTheirSubstitute) {
  // Families are built from fixed candidate lists; the substitutes are what matters here.
  platform::FileCache files;
  auto defs = font_definitions_with(i18n::Language::En, {}, files);
  // A key without font data would leave a family pointing at a missing font, so the lists are
  // checked in full whatever is installed.
  for (const auto& [name, keys] : defs.families)
    for (const auto& k : keys) EXPECT_TRUE(defs.font_data.contains(k)) << name << " lists " << k;
  if (!defs.font_data.contains("sys-ui-bold")) {
    EXPECT_EQ(defs.family("ui-bold")->front(), "sys-ui");
  }
}

TEST(Atlas, BakesTheInterfaceLanguagesNewCharactersOnly) {
  if (!fs::exists(kDejaVu)) GTEST_SKIP();
  platform::HeadlessContext ctx;
  platform::FontAtlas atlas;
  atlas.install(std::make_shared<const FontDefinitions>(font_definitions_with(i18n::Language::En, {})));
  atlas.want("ui", 13);
  atlas.want("cell", 14);
  ASSERT_TRUE(atlas.build());
  EXPECT_FALSE(atlas.build_pending());
  // Taken after the first build, so the later count shows just what the extra text added.
  std::size_t base = atlas.glyph_count();
  atlas.bake_text("plain ASCII and Latin-1: caf\u00E9");
  EXPECT_FALSE(atlas.build_pending());
  // Two Han, two Thai and two Hebrew characters. The spaces are already baked, so the count grows
  // by six, once per character and not once per requested family.
  atlas.bake_text("\u6F22\u5B57 \u0E20\u0E32 \u05E9\u05DC");
  EXPECT_TRUE(atlas.build_pending());
  EXPECT_TRUE(atlas.build());
  EXPECT_EQ(atlas.glyph_count(), base + 6);
  EXPECT_NE(atlas.font("ui", 13), nullptr);
  // Size 12 was never requested, yet it gets the same font as 13. A family that was never
  // requested, such as "serif", gives null.
  EXPECT_EQ(atlas.font("ui", 13), atlas.font("ui", 12));
  EXPECT_EQ(atlas.font("serif", 13), nullptr);
  // With no new characters waiting, build() has no work and returns false.
  EXPECT_FALSE(atlas.build());
}

}  // namespace
}  // namespace ui::theme

namespace ui::fonts {
namespace {

// The index comes last here so that it can default to 0, whereas Face itself takes it before the
// weight.
Face face(const char* family, const char* path, float weight, bool italic, std::uint32_t index = 0) {
  return Face{family, path, index, weight, italic};
}

// The catalogue is set once per process, so its states are walked in one test.
TEST(Catalog, BeforeAndAfterItIsSet) {
  platform::FontDefinitions defs = platform::FontDefinitions::defaults();
  platform::FileCache files;
  // The checks up to set_catalog need an unset catalogue, so the test stops here if something in
  // the process has already set it.
  ASSERT_FALSE(catalog_ready());
  auto fixed = families();
  ASSERT_EQ(fixed.size(), 17u);
  EXPECT_EQ(fixed.front(), "Aptos");
  EXPECT_EQ(fixed.back(), "Verdana");
  EXPECT_TRUE(installed_among({"Georgia"}).empty());
  // Until the catalogue is set, binding gives no families, even for a font the machine may have.
  EXPECT_TRUE(bind_chain(defs, "Georgia", engine::fonts::HanForms::Unknown, files).empty());

  // The entries are out of order on purpose: one family spelt in two cases with bold first, a
  // fixed name in capitals, a name outside the fixed list, and two faces that differ only in path
  // and index.
  ASSERT_TRUE(set_catalog({
      face("Georgia", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 700, false),
      face("georgia", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 400, false),
      face("APTOS", "/x/aptos.ttf", 400, false),
      face("Zeta", "/x/zeta.ttf", 400, false),
      face("Light", "/x/light-b.ttf", 300, false, 1),
      face("Light", "/x/light-a.ttf", 300, false, 0),
  }));
  // A second call is refused, and the checks below still see the first catalogue.
  EXPECT_FALSE(set_catalog({}));
  auto all = families();
  // Names that differ only in case are merged, and the spelling of the fixed list wins over the
  // catalogue's.
  EXPECT_EQ(std::count(all.begin(), all.end(), "Aptos"), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), "APTOS"), 0);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& n) { return n == "Georgia" || n == "georgia"; }), 1);
  EXPECT_EQ(all.back(), "Zeta");
  // Matching ignores case, repeats collapse into one, unknown names drop out, and the result is
  // sorted in the listed spelling, not the caller's.
  EXPECT_EQ(installed_among({"zeta", "GEORGIA", "georgia", "Missing"}), (std::vector<std::string>{"Georgia", "Zeta"}));

  auto g = faces_of("GEORGIA");
  ASSERT_EQ(g.size(), 2u);
  // The regular face comes first although the bold one was added before it.
  EXPECT_EQ(g[0].weight, 400);
  // All faces light and upright: sorted by face index.
  auto light = faces_of("Light");
  ASSERT_EQ(light.size(), 2u);
  EXPECT_EQ(light[0].index, 0u);
  // A font binds to the faces paper prints it in, in each style, whether the machine has
  // it or not; the styles share the faces they have in common.
  const auto han = engine::fonts::HanForms::Unknown;
  auto made = bind_chain(defs, "Georgia", han, files);
  if (engine::fonts::cell_chain("Georgia", false, false, han).faces.empty()) GTEST_SKIP() << "no faces installed";
  EXPECT_EQ(made, (std::vector<std::string>{"fnt:Georgia:nn", "fnt:Georgia:bn", "fnt:Georgia:ni", "fnt:Georgia:bi"}));
  for (const char* letters : {"nn", "bn", "ni", "bi"}) {
    const bool bold = letters[0] == 'b', italic = letters[1] == 'i';
    const auto chain = engine::fonts::cell_chain("Georgia", bold, italic, han).faces;
    const auto& keys = defs.families[std::string("fnt:Georgia:") + letters];
    ASSERT_EQ(keys.size(), chain.size()) << letters;
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(defs.font_data.at(keys[i]).path, chain[i].path) << letters;
  }
  std::set<std::string> keys;
  for (const auto& [name, list] : defs.families) keys.insert(list.begin(), list.end());
  // Equal counts mean that no font entry is left unused by the families and no listed key lacks
  // its data.
  EXPECT_EQ(defs.font_data.size(), keys.size()) << "one entry a face, shared by the styles";

  // A full build binds the workbook's fonts as they are spelt, sized by their em as the
  // cell families are; only they are marked bound.
  auto full = theme::font_definitions_with(i18n::Language::En, {"georgia", "Zeta", "Calibri"});
  ASSERT_TRUE(full.family("fnt:georgia:bi"));
  EXPECT_TRUE(full.em_sized.contains("fnt:Zeta:nn"));
  EXPECT_TRUE(full.em_sized.contains("cell-bold"));
  EXPECT_FALSE(full.em_sized.contains("ui"));
  EXPECT_EQ(std::count(full.family("fnt:Calibri:nn")->begin(), full.family("fnt:Calibri:nn")->end(), "builtin"), 0);
  EXPECT_TRUE(is_bound("fnt:georgia:bi"));
  EXPECT_TRUE(is_bound("fnt:Zeta:nn"));
  // Only the spelling passed to the full build is bound. The families that bind_chain made under
  // "Georgia" above went into defs alone.
  EXPECT_FALSE(is_bound("fnt:Georgia:bi"));
  EXPECT_EQ(theme::cell_family("georgia", true, true), "fnt:georgia:bi");
  // Each full build replaces the bound set, so one without workbook fonts releases the earlier
  // names.
  theme::font_definitions_with(i18n::Language::En, {});
  EXPECT_FALSE(is_bound("fnt:georgia:bi"));
}

}  // namespace
}  // namespace ui::fonts
