// Shaping for the window: contextual forms, conjuncts, bidi order and faces found for
// characters the family lacks; the atlas drawing shaped glyphs at the shaper's places and
// measuring texts as it draws them.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "core/text.h"

#include "ui/i18n.h"
#include "ui/platform/fonts.h"
#include "ui/platform/painter.h"
#include "ui/platform/shaping.h"
#include "ui/theme.h"

namespace {

namespace platform = ui::platform;
using platform::ShapedText;

const platform::FontDefinitions& defs() {
  static const auto d = ui::theme::font_definitions_with(ui::i18n::Language::En, {});
  return d;
}

ShapedText shape(std::string_view text) { return platform::shape_text(defs(), "cell", text); }

// The byte offsets of the characters the glyphs stand for, left to right as drawn.
std::vector<std::uint32_t> clusters(const ShapedText& s) {
  std::vector<std::uint32_t> out;
  for (const auto& g : s.glyphs) out.push_back(g.cluster);
  return out;
}

TEST(Shaping, TellsWhichTextsNeedIt) {
  const struct {
    const char* text;
    bool needs;
  } cases[] = {{"Total 1,234.50", false}, {"日本語のテキスト", false}, {"Grüße €", false}, {"", false},
               {"سلام", true},           {"नमस्ते", true},          {"தமிழ்", true}, {"שלום", true},
               {"a 😀 b", true},          {"x\u200Fy", true}};
  for (const auto& c : cases) EXPECT_EQ(platform::needs_shaping(c.text), c.needs) << c.text;
}

TEST(Shaping, ArabicJoinsAndRunsRightToLeft) {
  const ShapedText word = shape("سلام");
  EXPECT_TRUE(word.rtl);
  // The last letter typed stands leftmost; lam and alef make one ligature.
  EXPECT_EQ(clusters(word), (std::vector<std::uint32_t>{6, 2, 0}));
  // Seen alone, each letter takes its isolated form.
  std::vector<std::uint32_t> isolated;
  for (const char* letter : {"س", "ل", "ا", "م"}) {
    const ShapedText one = shape(letter);
    ASSERT_EQ(one.glyphs.size(), 1u);
    EXPECT_NE(one.glyphs[0].glyph, 0u) << letter;
    isolated.push_back(one.glyphs[0].glyph);
  }
  // In the word: seen in its initial form, lam-alef a ligature of neither letter; meem
  // follows a letter that does not join forward and so stands in its isolated form.
  EXPECT_NE(word.glyphs[2].glyph, isolated[0]);
  EXPECT_NE(word.glyphs[1].glyph, isolated[1]);
  EXPECT_NE(word.glyphs[1].glyph, isolated[2]);
  EXPECT_EQ(word.glyphs[0].glyph, isolated[3]);
  // سلم joins all three: final meem.
  const ShapedText joined = shape("سلم");
  ASSERT_EQ(joined.glyphs.size(), 3u);
  EXPECT_NE(joined.glyphs[0].glyph, isolated[3]);
  EXPECT_NE(joined.glyphs[1].glyph, isolated[1]);
  for (std::size_t i = 1; i < word.glyphs.size(); ++i) EXPECT_GT(word.glyphs[i].x, word.glyphs[i - 1].x);
  EXPECT_GT(word.width, 0.5f);
}

TEST(Shaping, IndicClustersFormConjunctsAndPlaceVowelSigns) {
  // नमस्ते: six characters; स्त makes one conjunct and the vowel sign sits on it.
  const ShapedText hindi = shape("नमस्ते");
  EXPECT_LT(hindi.glyphs.size(), 6u);
  EXPECT_FALSE(hindi.rtl);
  // कि: the vowel sign i, typed after its consonant, stands before it.
  const ShapedText ki = shape("कि");
  const ShapedText ka = shape("क");
  ASSERT_EQ(ki.glyphs.size(), 2u);
  ASSERT_EQ(ka.glyphs.size(), 1u);
  EXPECT_NE(ki.glyphs[0].glyph, ka.glyphs[0].glyph);
  EXPECT_EQ(ki.glyphs[1].glyph, ka.glyphs[0].glyph);
  // Bengali and Tamil take their own faces and shape too.
  for (const char* text : {"বাংলা", "தமிழ்"}) {
    const ShapedText s = shape(text);
    ASSERT_FALSE(s.glyphs.empty()) << text;
    for (const auto& g : s.glyphs) EXPECT_NE(g.glyph, 0u) << text;
    EXPECT_NE(s.glyphs[0].face, shape("a").glyphs[0].face) << text;
  }
}

TEST(Shaping, MixedTextKeepsBidiOrder) {
  const struct {
    const char* text;
    bool rtl;
    // Byte offsets left to right as drawn.
    std::vector<std::uint32_t> order;
  } cases[] = {
      // A left-to-right paragraph: Latin, then the Arabic word right to left, then Latin.
      {"ab سلام cd", false, {0, 1, 2, 9, 5, 3, 11, 12, 13}},
      // A right-to-left paragraph: the Latin word stands at the left end, still read left to right.
      {"سلام ab", true, {9, 10, 8, 6, 2, 0}},
      // Digits after Arabic keep their own order, to the left of it.
      {"سلام 12", true, {9, 10, 8, 6, 2, 0}},
      // Digits are no letter: typed first, they stand at the right end of the Arabic.
      {"12 سلام", true, {9, 5, 3, 2, 0, 1}},
  };
  for (const auto& c : cases) {
    const ShapedText s = shape(c.text);
    EXPECT_EQ(s.rtl, c.rtl) << c.text;
    EXPECT_EQ(clusters(s), c.order) << c.text;
  }
}

TEST(Shaping, CharacterTheFamilyLacksTakesAFaceThatHasIt) {
  // Ethiopic is in none of the family's faces; a face of the machine draws it.
  const ShapedText s = shape("ሰላም");
  ASSERT_EQ(s.glyphs.size(), 3u);
  for (const auto& g : s.glyphs) {
    EXPECT_NE(g.glyph, 0u);
    EXPECT_NE(g.face, shape("a").glyphs[0].face);
  }
  // Beyond the first 65,536 characters too.
  const ShapedText emoji = shape("😀");
  ASSERT_FALSE(emoji.glyphs.empty());
  EXPECT_NE(emoji.glyphs[0].glyph, 0u);
}

TEST(Shaping, PlainRunsKeepPerCharacterWidths) {
  // No kerning or ligatures where the per-character path has none: "AV" and "fi" measure
  // as their letters do alone.
  for (const char* pair : {"AV", "fi", "To"}) {
    const ShapedText both = shape(pair);
    const float apart = shape(std::string_view(pair, 1)).width + shape(std::string_view(pair + 1, 1)).width;
    EXPECT_NEAR(both.width, apart, 1e-4f) << pair;
    EXPECT_EQ(both.glyphs.size(), 2u) << pair;
  }
}

// The window's atlas: shaped texts are measured and drawn with the same shapes, their glyphs
// taken from the glyph cache by glyph id.
struct ShapedAtlas : testing::Test {
  platform::HeadlessContext ctx{800, 600};
  platform::FontAtlas atlas;
  void SetUp() override {
    atlas.install(std::make_shared<const platform::FontDefinitions>(defs()));
    atlas.want("ui", 20);
    platform::FontAtlas::set_current(&atlas);
    atlas.build();
  }
  void TearDown() override { platform::FontAtlas::set_current(nullptr); }

  // Emits a text twice with a build between, as two frames do; the vertices of the second.
  std::vector<ImDrawVert> draw(const std::string& text, float angle = 0, const char* family = "cell") {
    platform::Painter p;
    p.text_rotated({10, 10}, text, 20, {0, 0, 0, 255}, 0, family, angle, {10, 10});
    ImDrawList list(ImGui::GetDrawListSharedData());
    for (int frame = 0; frame < 2; ++frame) platform::HeadlessContext::frame(atlas, p, list);
    return {list.VtxBuffer.begin(), list.VtxBuffer.end()};
  }
};

TEST_F(ShapedAtlas, DrawsOneQuadPerInkedGlyphAtTheShapersPlaces) {
  const ShapedText s = shape("سلام");
  const auto v = draw("سلام");
  ASSERT_EQ(v.size(), 4 * s.glyphs.size());
  // Quads left to right as shaped, within the measured width.
  const float width = platform::text_width(atlas.font("cell", 20), "cell", 20, "سلام");
  EXPECT_NEAR(width, s.width * 20 / platform::family_em_height(defs(), "cell"), 1e-3f);
  for (std::size_t q = 0; q < s.glyphs.size(); ++q) {
    EXPECT_GE(v[4 * q].pos.x, 10 - 3.f);
    EXPECT_LE(v[4 * q + 2].pos.x, 10 + width + 3.f);
    EXPECT_LT(v[4 * q].uv.x, v[4 * q + 2].uv.x);  // a real patch of the atlas
  }
  EXPECT_GE(atlas.glyphs().stats().glyphs, s.glyphs.size());
}

// An interface family draws plain text per character from the toolkit's font; a cell
// family shapes every text and draws it at an em of its size, as paper prints it.
TEST_F(ShapedAtlas, PlainTextStaysOnTheToolkitPathOutsideCells) {
  ImFont* font = atlas.font("ui", 20);
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(platform::draws_shaped(font, "Total 12"));
  EXPECT_FLOAT_EQ(platform::text_width(font, "ui", 20, "Total 12"), font->CalcTextSizeA(20, 1e30f, 0, "Total 12").x);
  draw("Total 12", 0, "ui");
  EXPECT_EQ(atlas.glyphs().stats().glyphs, 0u);
  EXPECT_TRUE(atlas.sized_by_em("cell"));
  EXPECT_EQ(atlas.font("cell", 20), nullptr) << "nothing baked for a cell family";
  EXPECT_NEAR(platform::text_width(nullptr, "cell", 20, "Total 12"), shape("Total 12").width * 20, 1e-3f);
  const auto v = draw("Total 12");
  EXPECT_EQ(v.size(), 4u * 7) << "a quad a letter, from the glyph cache";
}

TEST_F(ShapedAtlas, CharactersTheFontLacksAreShapedInsteadOfQuestionMarks) {
  ImFont* font = atlas.font("ui", 20);
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(platform::draws_shaped(font, "ሰላም"));
  const auto v = draw("ሰላም", 0, "ui");
  EXPECT_EQ(v.size(), 12u);
  EXPECT_GT(platform::text_width(font, "ui", 20, "ሰላም"), 20.f);
}

TEST_F(ShapedAtlas, RotatedShapedTextTurnsItsQuads) {
  const auto flat = draw("नमस्ते");
  const auto turned = draw("नमस्ते", 1.5707964f);
  ASSERT_EQ(flat.size(), turned.size());
  ASSERT_FALSE(flat.empty());
  // A quarter turn clockwise about (10, 10): x − 10 becomes y − 10.
  for (std::size_t i = 0; i < flat.size(); ++i) EXPECT_NEAR(turned[i].pos.y - 10, flat[i].pos.x - 10, 0.01f);
}

// Where each place of a text stands is the shaped width of the text before it, and the
// whole is its measured width: a caret or a scroll placed by it meets the drawn letters,
// for joined, reordered and marked scripts, fallback faces and decomposed spellings alike.
// (Each character measured alone would put the caret past the drawn end of Thai, Devanagari
// and Arabic.)
TEST_F(ShapedAtlas, PlacesInATextStandWhereItsLettersDraw) {
  // Nothing is baked for a cell family: the window hands the toolkit's font, whose own
  // per-character widths must not be taken for the cell's, Latin text included.
  ImFont* font = atlas.font("ui", 20);
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(atlas.sized_by_em("cell"));
  for (const char* text : {"Total 12 items", "Bread \u00d8rsted \u03bc\u03ad\u03bb\u03b9 \u0445\u043b\u0435\u0431 ",
                           "\u0e02\u0e19\u0e21\u0e1b\u0e31\u0e07 \u0928\u092e\u0938\u094d\u0924\u0947 \u0915\u094d\u0937 ",
                           "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 2026 \u0637\u0644\u0628",
                           "\u9762\u5305 \u30d1\u30f3 \ube75 \u1230\u120b\u121d ", "Cafe\u0301 Cre\u0300me ",
                           "a\U0001F950 b\U0001F1E9\U0001F1EA c"}) {
    SCOPED_TRACE(text);
    const std::string_view t = text;
    const auto at = platform::text_advances(font, "cell", 20, t);
    ASSERT_EQ(at.size(), t.size() + 1);
    EXPECT_NEAR(at.back(), platform::text_width(font, "cell", 20, t), 0.01f);
    float each = 0;  // the old way: character by character
    for (std::size_t i = 0; i < t.size();) {
      const std::size_t from = i;
      core::text::next_cp(t, i);
      each += platform::text_width(font, "cell", 20, t.substr(from, i - from));
      EXPECT_GE(at[i], at[from] - 0.01f);
    }
    // At each blank, the width of the words before it, shaped alone.
    for (std::size_t b = t.find(' '); b != std::string_view::npos; b = t.find(' ', b + 1))
      EXPECT_NEAR(at[b], platform::text_width(font, "cell", 20, t.substr(0, b)), 0.05f) << "before byte " << b;
    if (std::string_view(text).starts_with("\u0e02")) {
      EXPECT_GT(each - at.back(), 10.f) << "marks measured alone";
    }
  }
}

// Each glyph of a text at 20 points as the shaper lays it out: its stretch of x, the byte
// it stands for and its run's direction.
struct GlyphAt {
  std::size_t byte;
  float left, right;
  bool rtl;
};
std::vector<GlyphAt> glyphs_at(std::string_view text) {
  const float k = 20 / platform::family_em_height(defs(), "cell");
  std::vector<GlyphAt> out;
  float pen = 0;
  for (const auto& g : shape(text).glyphs) {
    out.push_back({g.cluster, pen * k, (pen + g.advance) * k, g.rtl});
    pen += g.advance;
  }
  return out;
}

// The caret at each place stands where the next letter typed there appears: the left edge
// of that letter once typed (what stands left of it does not move), found on the shape of
// the longer text. In right-to-left text, between runs of both directions and in numbers
// (a letter of the line's direction; inside a number a digit).
TEST_F(ShapedAtlas, TheCaretStandsWhereTheNextLetterAppears) {
  const std::string he = "\u05d1", digit = "9";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<std::size_t, std::string>> typed;  // at which character, which letter
  };
  std::vector<std::pair<std::size_t, std::string>> every;
  for (std::size_t i = 0; i <= 9; ++i) every.emplace_back(i, he);
  const Case cases[] = {
      {"right to left", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", every},
      {"Latin inside right to left", "\u05e9\u05dc\u05d5\u05dd abc \u05e2\u05d5\u05dc\u05dd",
       {{0, he}, {2, he}, {4, he}, {5, he}, {6, "x"}, {7, "x"}, {8, he}, {9, he}, {13, he}}},
      {"Hebrew inside left to right", "abc \u05e9\u05dc\u05d5\u05dd def",
       {{0, "x"}, {2, "x"}, {4, "x"}, {5, he}, {6, he}, {8, "x"}, {9, "x"}, {12, "x"}}},
      {"a number in right to left", "\u05e9\u05dc\u05d5\u05dd 123 \u05e2\u05d5\u05dc\u05dd",
       {{4, he}, {5, he}, {6, digit}, {7, digit}, {8, he}, {9, he}, {13, he}}},
  };
  ImFont* font = atlas.font("ui", 20);
  for (const Case& c : cases) {
    const auto places = platform::text_places(font, "cell", 20, c.text);
    for (const auto& [at, letter] : c.typed) {
      const std::size_t byte = core::text::byte_offset(c.text, at);
      std::string longer = c.text;
      longer.insert(byte, letter);
      const auto drawn = glyphs_at(longer);
      const auto it = std::ranges::find_if(drawn, [&](const GlyphAt& g) { return g.byte == byte; });
      ASSERT_NE(it, drawn.end());
      EXPECT_NEAR(platform::caret_x(places, byte), it->left, 0.5f)
          << c.what << ": before character " << at << ", " << letter << " typed";
    }
  }
}

// A click on the left half of a letter puts the caret on its left, whichever way it runs,
// so before a letter of a left-to-right run and after one of a right-to-left run, and the
// caret stands at that edge; a click past the ends goes to the nearest letter's edge.
TEST_F(ShapedAtlas, AClickPutsTheCaretWhereItLands) {
  ImFont* font = atlas.font("ui", 20);
  for (const std::string text : {"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
                                 "\u05e9\u05dc\u05d5\u05dd abc 123 \u05e2\u05d5\u05dc\u05dd", "abc \u05e9\u05dc\u05d5\u05dd def"}) {
    SCOPED_TRACE(text);
    const auto places = platform::text_places(font, "cell", 20, text);
    const auto drawn = glyphs_at(text);
    for (const GlyphAt& g : drawn) {
      std::size_t next = g.byte;
      core::text::next_cp(text, next);
      const float quarter = (g.right - g.left) / 4;
      EXPECT_EQ(platform::byte_at_x(places, text, g.left + quarter), g.rtl ? next : g.byte) << "left half of byte " << g.byte;
      EXPECT_EQ(platform::byte_at_x(places, text, g.right - quarter), g.rtl ? g.byte : next) << "right half of byte " << g.byte;
      // The caret stands at the edge clicked, at a boundary of the two directions too, where
      // one place in the text has two on screen.
      for (const auto& [x, edge] : {std::pair{g.left + quarter, g.left}, {g.right - quarter, g.right}}) {
        platform::CaretSide side{};
        const std::size_t at = platform::byte_at_x(places, text, x, &side);
        EXPECT_NEAR(platform::caret_x(places, at, side), edge, 0.5f) << "byte " << g.byte << " clicked at " << x;
      }
    }
    const GlyphAt& leftmost = drawn.front();
    EXPECT_EQ(platform::byte_at_x(places, text, -30), leftmost.rtl ? text.size() : 0u);
  }
  // In one direction every caret place is a click's too.
  const std::string rtl = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd";
  const auto places = platform::text_places(font, "cell", 20, rtl);
  for (std::size_t i = 0; i <= 9; ++i) {
    const std::size_t byte = core::text::byte_offset(rtl, i);
    EXPECT_EQ(platform::byte_at_x(places, rtl, platform::caret_x(places, byte)), byte) << "character " << i;
  }
}

// Typed letter by letter, where the two directions meet: after each letter the caret, going
// with the letter just typed, stands where the next letter of its direction appears (the
// longer text's shape says where). By the line's rule alone it would stand at the line's
// far end in each of these.
TEST_F(ShapedAtlas, AfterALetterTheCaretStandsWhereTheNextOfItsDirectionAppears) {
  const struct {
    const char* what;
    std::string before;  // typed already
    std::vector<std::string> letters;
  } cases[] = {
      {"Latin after Hebrew", "\u05e9\u05dc\u05d5\u05dd ", {"a", "b", "c", "d", "1", "2", "3"}},
      {"digits after Hebrew", "\u05e9\u05dc\u05d5\u05dd ", {"1", "2", "3"}},
      {"Hebrew after Latin", "Hello ", {"\u05e9", "\u05dc", "\u05d5", "\u05dd"}},
      {"Arabic after Latin", "Hello ", {"\u062f", "\u0627", "\u0631", "\u0621"}},
  };
  ImFont* font = atlas.font("ui", 20);
  for (const auto& c : cases) {
    std::string text = c.before;
    for (std::size_t i = 0; i + 1 < c.letters.size(); ++i) {
      text += c.letters[i];
      const std::string longer = text + c.letters[i + 1];
      SCOPED_TRACE(std::string(c.what) + ": " + text + " then " + c.letters[i + 1]);
      const auto places = platform::text_places(font, "cell", 20, text);
      const auto drawn = glyphs_at(longer);
      const auto next = std::ranges::find_if(drawn, [&](const GlyphAt& g) { return g.byte == text.size(); });
      ASSERT_NE(next, drawn.end());
      // What stood right of the caret moved right to make room for the new letter.
      EXPECT_NEAR(platform::caret_x(places, text.size(), platform::CaretSide::Before), next->left, 0.5f);
    }
  }
}

// A selection covers exactly the letters it holds as they stand: across a change of
// direction those are apart on screen.
TEST_F(ShapedAtlas, ASelectionCoversItsLettersWhereTheyStand) {
  const struct {
    std::string text;
    std::size_t from, to;  // characters
    std::size_t stretches;
  } cases[] = {
      {"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", 2, 7, 1},
      {"abc \u05e9\u05dc\u05d5\u05dd", 1, 6, 2},
      {"\u05e9\u05dc\u05d5\u05dd abc", 2, 6, 2},
      {"\u05e9\u05dc\u05d5\u05dd 123 \u05e2\u05d5\u05dc\u05dd", 3, 7, 2},
      {"abc def", 1, 5, 1},
  };
  ImFont* font = atlas.font("ui", 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto places = platform::text_places(font, "cell", 20, c.text);
    const std::size_t a = core::text::byte_offset(c.text, c.from), b = core::text::byte_offset(c.text, c.to);
    const auto spans = platform::drawn_spans(places, a, b);
    EXPECT_EQ(spans.size(), c.stretches);
    for (const GlyphAt& g : glyphs_at(c.text)) {
      const float mid = (g.left + g.right) / 2;
      const bool covered = std::ranges::any_of(spans, [&](const auto& s) { return s.first <= mid && mid <= s.second; });
      EXPECT_EQ(covered, g.byte >= a && g.byte < b) << "byte " << g.byte;
      if (g.byte >= a && g.byte < b) {
        EXPECT_TRUE(std::ranges::any_of(spans, [&](const auto& s) {
          return s.first <= g.left + 0.01f && g.right - 0.01f <= s.second;
        })) << "byte " << g.byte << " only partly covered";
      }
    }
  }
}

// A letter with an accent typed after it and Hangul typed in jamo draw as their composed
// spellings do, quad for quad (the same glyphs of the atlas at the same places), and
// measure alike; an emoji family, a flag and a skin tone draw as one piece: their glyphs in
// one face, side by side, all standing for the sequence's first character.
TEST_F(ShapedAtlas, PiecesDrawAsOneWhateverTheirSpelling) {
  ImFont* font = atlas.font("cell", 20);
  const struct {
    const char* typed;
    const char* composed;
  } alike[] = {{"Cafe\u0301", "Café"},
                {"\u1112\u1161\u11AB\u1100\u1173\u11AF", "한글"},
                {"Cafe\u0301\nCre\u0300me", "Café\nCrème"},
                {"Café\nCre\u0300me", "Café\nCrème"},
                // Marks that compose only in part: the rest stays a mark on the composed letter.
                {"Ade\u0301ba\u0301yo\u0323\u0300", "Ad\u00e9b\u00e1y\u1ecd\u0300"},
                {"Vie\u0323\u0302t Nguye\u0302\u0303n", "Vi\u1ec7t Nguy\u1ec5n"},
                {"a\u0308\u0304 o\u0328\u0304", "\u01df \u01ed"}};
  for (const auto& c : alike) {
    SCOPED_TRACE(c.composed);
    draw(c.typed);  // the atlas is asked for the characters first
    draw(c.composed);
    const auto typed = draw(c.typed), composed = draw(c.composed);
    ASSERT_FALSE(composed.empty());
    ASSERT_EQ(typed.size(), composed.size());
    for (std::size_t i = 0; i < typed.size(); ++i) {
      EXPECT_EQ(typed[i].pos.x, composed[i].pos.x);
      EXPECT_EQ(typed[i].pos.y, composed[i].pos.y);
      EXPECT_EQ(typed[i].uv.x, composed[i].uv.x);
      EXPECT_EQ(typed[i].uv.y, composed[i].uv.y);
    }
    EXPECT_EQ(platform::text_width(font, "cell", 20, c.typed), platform::text_width(font, "cell", 20, c.composed));
  }
  for (const char* piece : {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F1E9\U0001F1EA", "\U0001F44B\U0001F3FD"}) {
    SCOPED_TRACE(piece);
    const ShapedText s = shape(std::string("ab") + piece);
    std::vector<const platform::ShapedGlyph*> parts;
    for (const auto& g : s.glyphs)
      if (g.cluster >= 2) parts.push_back(&g);
    ASSERT_FALSE(parts.empty());
    for (const auto* g : parts) {
      EXPECT_EQ(g->cluster, 2u);
      EXPECT_EQ(g->face, parts.front()->face);
      EXPECT_NE(g->glyph, 0u);
    }
    for (std::size_t i = 1; i < parts.size(); ++i) EXPECT_GE(parts[i]->x, parts[i - 1]->x);
  }
}

// Faces of the machine for characters no face of a family has. The oracle is fontconfig
// asked for each character alone, as the window once did for every character it met.
std::string ranked_first(char32_t c) {
  if (!FcInit()) return {};
  FcPattern* pat = FcPatternCreate();
  FcCharSet* cs = FcCharSetCreate();
  FcCharSetAddChar(cs, c);
  FcPatternAddCharSet(pat, FC_CHARSET, cs);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcFontSet* set = FcFontSort(nullptr, pat, FcTrue, nullptr, &res);
  std::string out;
  for (int i = 0; set && i < set->nfont && out.empty(); ++i) {
    FcPattern* p = set->fonts[i];
    FcCharSet* have = nullptr;
    FcBool b = FcFalse;
    FcChar8* file = nullptr;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &have) != FcResultMatch || !FcCharSetHasChar(have, c)) continue;
    if (FcPatternGetBool(p, FC_SCALABLE, 0, &b) == FcResultMatch && !b) continue;
    if (FcPatternGetBool(p, FC_COLOR, 0, &b) == FcResultMatch && b) continue;
    if (FcPatternGetString(p, FC_FILE, 0, &file) == FcResultMatch) out = reinterpret_cast<const char*>(file);
  }
  if (set) FcFontSetDestroy(set);
  FcCharSetDestroy(cs);
  FcPatternDestroy(pat);
  return out;
}

TEST(MachineFaces, EachCharacterTakesTheFaceRankedFirstForItOrNone) {
  const struct {
    const char* what;
    char32_t c;
  } cases[] = {{"private use", 0xE123},      {"private use, plane 15", 0xF0042}, {"private use, plane 16", 0x10FFFD},
               {"plane 2", 0x20000},         {"plane 3", 0x30000},               {"unassigned", 0x2FFFD},
               {"emoji", 0x1F600},           {"Arabic", 0x0628},                 {"Ethiopic", 0x1230},
               {"Latin letter", U'A'}};
  for (const auto& c : cases) {
    const std::string expected = ranked_first(c.c);
    const platform::MachineFace got = platform::machine_face(c.c);
    if (expected.empty()) {
      EXPECT_EQ(got.coverage, platform::Coverage::None) << c.what;
      EXPECT_EQ(got.face, nullptr) << c.what;
    } else {
      EXPECT_EQ(got.coverage, platform::Coverage::Face) << c.what;
      EXPECT_EQ(got.file, expected) << c.what;
      ASSERT_NE(got.face, nullptr) << c.what;
    }
    // Asked again, the same answer (kept, not searched again).
    const platform::MachineFace again = platform::machine_face(c.c);
    EXPECT_EQ(again.coverage, got.coverage) << c.what;
    EXPECT_EQ(again.face, got.face) << c.what;
  }
  // Private use and planes 2 and 3 on this machine have no face: a whole cell of them shapes
  // to boxes of the family's first face, none waiting.
  std::string cell;
  for (char32_t c = 0xF1000; c < 0xF1000 + 2000; ++c) core::text::append_utf8(cell, c);
  if (ranked_first(0xF1000).empty()) {
    const ShapedText s = shape(cell);
    EXPECT_FALSE(s.unresolved);
    ASSERT_EQ(s.glyphs.size(), 2000u);
    EXPECT_EQ(s.glyphs[0].face, shape("a").glyphs[0].face);
    EXPECT_EQ(s.glyphs[0].glyph, 0u);
  }
}

// A window's search: the worker reads and ranks the faces and wakes the window; opening
// the faces takes a share of each frame, and texts wait as boxes until their faces come.
struct WindowFaceSearch : testing::Test {
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  void TearDown() override { platform::search_faces_aside(nullptr, 0); }
};

TEST_F(WindowFaceSearch, TextsWaitForTheWorkerAndTheFramesShareThenTakeTheirFaces) {
  // Three letters of a script no other test uses, from the first such script some face has.
  const char32_t firsts[] = {0x13A0, 0x16A0, 0x2D30, 0xA500, 0x1400, 0x1680};
  char32_t first = 0;
  for (char32_t c : firsts)
    if (!ranked_first(c).empty() && !ranked_first(c + 1).empty() && !ranked_first(c + 2).empty()) {
      first = c;
      break;
    }
  if (!first) GTEST_SKIP() << "no face of the machine has any of the scripts tried";
  // A share so small that each frame opens at most one face.
  platform::search_faces_aside([w = wakes] { ++*w; }, 1e-6);
  std::string text;
  for (char32_t c = first; c < first + 3; ++c) core::text::append_utf8(text, c);
  platform::HeadlessContext ctx(800, 600);
  platform::FontAtlas atlas;
  atlas.install(std::make_shared<const platform::FontDefinitions>(defs()));
  EXPECT_TRUE(atlas.shaped("cell", text)->unresolved);
  // The worker ranks the block and wakes the window.
  for (int i = 0; i < 500 && wakes->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(wakes->load(), 0);
  for (int i = 0; i < 500 && platform::machine_face(first).coverage == platform::Coverage::Later; ++i) {
    platform::face_search_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Frame by frame the letters take their faces; the kept shape is shaped again each time.
  int frames = 0;
  std::shared_ptr<const ShapedText> s;
  for (; frames < 20; ++frames) {
    atlas.begin_frame();
    s = atlas.shaped("cell", text);
    if (!s->unresolved) break;
    EXPECT_TRUE(platform::face_search_ran_out());
  }
  ASSERT_FALSE(s->unresolved);
  EXPECT_FALSE(platform::face_search_ran_out());
  ASSERT_EQ(s->glyphs.size(), 3u);
  for (const auto& g : s->glyphs) {
    EXPECT_NE(g.glyph, 0u);
    EXPECT_NE(g.face, shape("a").glyphs[0].face);
  }
  // Back to searching at once: nothing waits.
  platform::search_faces_aside(nullptr, 0);
  std::string more;
  for (char32_t c = first + 3; c < first + 6; ++c) core::text::append_utf8(more, c);
  EXPECT_FALSE(shape(more).unresolved);
}

}  // namespace
