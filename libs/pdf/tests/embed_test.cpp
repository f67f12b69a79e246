// Faces embedded as subsets: the file passes qpdf, its text comes back from pdftotext, its
// fonts are listed as embedded subsets, and widths are the face's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/font_file.h"
#include "pdf/pdf.h"
#include "shape.h"

namespace embed_test {
namespace {

constexpr const char* kCarlito = "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::shared_ptr<const pdf::FontFile> load(const char* path, std::uint32_t index = 0) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream all;
  all << in.rdbuf();
  auto bytes = std::make_shared<std::string>(std::move(all).str());
  std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  return pdf::FontFile::open(bytes, view, index);
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string temp_pdf(const std::string& bytes, const char* name) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

TEST(PdfFontFile, ReadsMapsAndAdvances) {
  auto carlito = load(kCarlito);
  if (!carlito) GTEST_SKIP() << "Carlito is not installed";
  EXPECT_EQ(carlito->postscript_name(), "Carlito");
  EXPECT_FALSE(carlito->cff());
  const std::uint16_t zero = carlito->glyph(U'0');
  ASSERT_NE(zero, 0);
  EXPECT_EQ(carlito->advance(zero), 507u);  // 1038 of 2048 units: Calibri's figure width
  EXPECT_EQ(carlito->glyph(U'\u4E2D'), 0);  // no Han characters
  EXPECT_EQ(pdf::FontFile::open(nullptr, {}, 0), nullptr);
  const std::string junk(100, 'x');
  EXPECT_EQ(pdf::FontFile::open(nullptr, {reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()}, 0), nullptr);

  auto cjk = load(kNotoCjk, 2);
  if (!cjk) GTEST_SKIP() << "Noto Sans CJK is not installed";
  EXPECT_TRUE(cjk->cff());
  EXPECT_NE(cjk->glyph(U'\u4E2D'), 0);
  EXPECT_EQ(cjk->advance(cjk->glyph(U'\u4E2D')), 1000u);
  EXPECT_EQ(load(kNotoCjk, 99), nullptr);  // past the collection's faces
}

// Cut or damaged files give no face or a face whose reads stay inside the bytes.
TEST(PdfFontFile, DamagedBytesAreSafe) {
  std::ifstream in(kCarlito, std::ios::binary);
  if (!in) GTEST_SKIP() << "Carlito is not installed";
  std::ostringstream all;
  all << in.rdbuf();
  const std::string full = std::move(all).str();
  for (std::size_t len : {std::size_t{0}, std::size_t{12}, std::size_t{300}, std::size_t{5000}, full.size() / 2}) {
    auto bytes = std::make_shared<std::string>(full.substr(0, len));
    auto f = pdf::FontFile::open(bytes, {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, 0);
    if (!f) continue;
    std::vector<bool> used(f->glyph_count(), true);
    EXPECT_FALSE(f->subset(used).empty()) << len;
  }
  // Scrambled tables past the directory.
  auto bytes = std::make_shared<std::string>(full);
  for (std::size_t i = 400; i < bytes->size(); i += 97) (*bytes)[i] = static_cast<char>((*bytes)[i] ^ 0x5A);
  if (auto f = pdf::FontFile::open(bytes, {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, 0)) {
    std::vector<bool> used(f->glyph_count(), true);
    (void)f->subset(used);
    (void)f->glyph(U'A');
  }
}

TEST(PdfEmbed, ChainMeasuresWithTheFaceThatPrints) {
  auto carlito = load(kCarlito);
  auto dejavu = load(kDejaVu);
  if (!carlito || !dejavu) GTEST_SKIP() << "Carlito or DejaVu Sans is not installed";
  pdf::FaceChain chain{{carlito, dejavu}, false};
  const pdf::Font f{0, &chain};
  EXPECT_EQ(pdf::Font::char_width(f, U'0'), 507u);
  EXPECT_EQ(pdf::Font::char_width(f, U'\u0416'), carlito->advance(carlito->glyph(U'\u0416')));  // Carlito has Cyrillic
  ASSERT_EQ(carlito->glyph(U'\u263A'), 0);
  EXPECT_EQ(pdf::Font::char_width(f, U'\u263A'), dejavu->advance(dejavu->glyph(U'\u263A')));  // ☺ from DejaVu
  EXPECT_EQ(pdf::Font::char_width(f, U'\U0010FFFD'), carlito->advance(0));  // no face: the first face's box
  std::uint32_t sum = 0;
  for (char32_t c : U"$1,234.50") sum += c ? carlito->advance(carlito->glyph(c)) : 0;
  EXPECT_DOUBLE_EQ(pdf::text_width(f, "$1,234.50", 11), 11 * sum / 1000.0);
  // Standard-first chains keep WinAnsi text in the standard face and its widths.
  pdf::FaceChain std_first{{dejavu}, true};
  EXPECT_EQ(pdf::Font::char_width(pdf::Font{0, &std_first}, U'W'), 944u);
}

// The glyphs a page shows, in the order it shows them: every hex string but the ActualText
// ones, four digits a glyph.
std::vector<std::uint16_t> shown_glyphs(const std::string& content) {
  std::vector<std::uint16_t> out;
  for (std::size_t at = content.find('<'); at != std::string::npos; at = content.find('<', at + 1)) {
    if (content.compare(at + 1, 1, "<") == 0 || (at >= 12 && content.compare(at - 12, 12, "/ActualText ") == 0)) {
      at = content.find('>', at);
      continue;
    }
    const std::size_t end = content.find('>', at);
    for (std::size_t k = at + 1; k + 4 <= end; k += 4)
      out.push_back(static_cast<std::uint16_t>(std::stoul(content.substr(k, 4), nullptr, 16)));
    at = end;
  }
  return out;
}

// Arabic letters print in their joined forms right to left, Devanagari vowel signs stand
// before their consonant and conjuncts merge; the text layer keeps the typed characters
// (pdftotext gives them back: the tests of every script below), and measuring gives the
// shaped width.
TEST(PdfShaping, ContextualFormsReorderingAndConjuncts) {
  auto arabic = load("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf");
  auto devanagari = load("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf");
  if (!arabic || !devanagari) GTEST_SKIP() << "Noto Sans Arabic or Devanagari is not installed";
  struct Case {
    std::shared_ptr<const pdf::FontFile> face;
    const char* text;
    std::u32string letters;
    std::size_t glyphs;  // how many the page shows
    std::function<void(const std::vector<std::uint16_t>&, const pdf::FontFile&)> check;
  };
  const Case cases[] = {
      // س ل ا م: seen joins lam (its initial form), lam and alef make one ligature; meem after
      // alef stands alone.
      {arabic, "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", U"\u0633\u0644\u0627\u0645", 3,
       [](const std::vector<std::uint16_t>& g, const pdf::FontFile& f) {
         for (char32_t c : {U'\u0633', U'\u0644', U'\u0627'})
           EXPECT_EQ(std::count(g.begin(), g.end(), f.glyph(c)), 0) << std::hex << static_cast<std::uint32_t>(c);
         EXPECT_EQ(g.front(), f.glyph(U'\u0645'));  // the last letter prints leftmost
       }},
      // क ि: the vowel sign stands before the consonant.
      {devanagari, "\xe0\xa4\x95\xe0\xa4\xbf", U"\u0915\u093F", 2,
       [](const std::vector<std::uint16_t>& g, const pdf::FontFile& f) {
         EXPECT_EQ(g.back(), f.glyph(U'\u0915'));
         EXPECT_NE(g.front(), f.glyph(U'\u0915'));
       }},
      // क ् ष: one conjunct glyph.
      {devanagari, "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7", U"\u0915\u094D\u0937", 1,
       [](const std::vector<std::uint16_t>& g, const pdf::FontFile& f) {
         EXPECT_NE(g.front(), f.glyph(U'\u0915'));
         EXPECT_NE(g.front(), f.glyph(U'\u0937'));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    pdf::FaceChain chain{{c.face}, false};
    const pdf::Font font{0, &chain};
    pdf::PdfDoc doc;
    pdf::Page& p = doc.add_page(300, 300);
    p.text(font, {}, c.text, 10, 30, 12);
    const auto glyphs = shown_glyphs(p.content);
    ASSERT_EQ(glyphs.size(), c.glyphs) << p.content;
    c.check(glyphs, *c.face);
    // Left-to-right runs carry their typed characters in a span for search and copy;
    // right-to-left ones map their glyphs (the ligature to both letters) in layout order.
    std::string actual = "/ActualText <FEFF";
    for (char32_t ch : c.letters) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(ch));
      actual += hex;
    }
    EXPECT_EQ(p.content.find(actual + ">") != std::string::npos, c.face != arabic) << p.content;
    std::uint32_t plain = 0;
    for (char32_t ch : c.letters) plain += c.face->advance(c.face->glyph(ch));
    if (c.face == arabic) {
      EXPECT_NE(pdf::text_width(font, c.text, 1000), plain);  // joined forms are narrower or wider
    }
    EXPECT_EQ(doc.unencodable(), 0u);
  }
}

// A text whose first letter is Arabic is a right-to-left paragraph: its Latin words and
// digits stand to the left of the Arabic, as the window shows them; one whose first letter
// is Latin keeps the Arabic to the right.
TEST(PdfShaping, ParagraphDirectionFollowsTheFirstLetter) {
  auto carlito = load(kCarlito);
  auto arabic = load("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf");
  if (!carlito || !arabic) GTEST_SKIP() << "Carlito or Noto Sans Arabic is not installed";
  const pdf::FaceChain chain{{carlito, arabic}, false};
  const struct {
    const char* text;
    std::vector<std::u32string> runs;  // left to right; Arabic runs in typed order
  } cases[] = {
      {"سلام ab", {U"ab", U" ", U"سلام"}},
      {"سلام 12", {U"12", U" ", U"سلام"}},
      {"ab سلام", {U"ab ", U"سلام"}},
      {"سلام ab cd عليكم", {U"عليكم", U" ", U"ab cd", U" ", U"سلام"}},
      // Digits are no letter: Arabic still comes first, so they stand at the right end.
      {"12 سلام", {U"سلام", U" ", U"12"}},
  };
  for (const auto& c : cases) {
    // Each run's characters in typed order, the runs left to right.
    pdf::LaidLine line;
    pdf::lay_out(pdf::Font{0, &chain}, c.text, line);
    std::vector<std::u32string> runs;
    std::vector<std::uint32_t> seen;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> span;
    for (const auto& p : line.pieces) {
      const auto at = std::ranges::find(seen, p.run);
      if (at == seen.end()) {
        seen.push_back(p.run);
        span.emplace_back(p.char_from, p.char_to);
      } else {
        auto& sp = span[static_cast<std::size_t>(at - seen.begin())];
        sp = {std::min(sp.first, p.char_from), std::max(sp.second, p.char_to)};
      }
    }
    for (const auto& [a, b] : span) runs.push_back(line.chars.substr(a, b - a));
    EXPECT_EQ(runs, c.runs) << c.text;
  }
}

TEST(PdfEmbed, EveryScriptComesBackAndThePdfIsSound) {
  auto carlito = load(kCarlito);
  auto dejavu = load(kDejaVu);
  auto cjk = load(kNotoCjk, 2);
  if (!carlito || !dejavu || !cjk) GTEST_SKIP() << "the cell faces are not installed";
  if (std::system("command -v qpdf >/dev/null && command -v pdftotext >/dev/null && command -v pdffonts >/dev/null"))
    GTEST_SKIP() << "qpdf or poppler-utils missing";
  pdf::FaceChain chain{{carlito, cjk, dejavu}, false};
  const char* lines[] = {"Привет мир", "Καλημέρα", "中文测试 日本語", "Zażółć gęślą jaźń", "∑ ≤ ∞ (x) \\ 1",
                         "plain € text", "مرحبا بالعالم", "שלום עולם", "emoji 😀 shown", "kept \U0010FFFD too"};
  pdf::PdfDoc doc;
  for (int page = 0; page < 2; ++page) {
    pdf::Page& p = doc.add_page(300, 300);
    double y = 30;
    for (const char* l : lines) {
      p.text(pdf::Font{0, &chain}, {}, l, 10, y, 12);
      y += 20;
    }
  }
  EXPECT_EQ(doc.unencodable(), 2u);  // the private-use character on each page has no face
  const std::string bytes = std::move(doc).finish();
  const std::string path = temp_pdf(bytes, "tallymor_embed_test.pdf");
  EXPECT_NE(run("qpdf --check " + path + " 2>&1").find("No syntax or stream encoding errors"), std::string::npos);
  const std::string text = run("pdftotext -f 1 -l 1 " + path + " - 2>/dev/null");
  for (const char* l : lines) EXPECT_NE(text.find(l), std::string::npos) << l << "\n" << text;
  const std::string fonts = run("pdffonts " + path + " 2>/dev/null");
  EXPECT_NE(fonts.find("+Carlito"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("CID Type 0C"), std::string::npos) << fonts;
  // Subsets: a CJK face of tens of megabytes adds a few kilobytes.
  EXPECT_LT(bytes.size(), 120'000u);
  if (!std::getenv("KEEP_PDF")) std::filesystem::remove(path);
}

}  // namespace
}  // namespace embed_test
