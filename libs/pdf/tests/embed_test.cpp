// Faces embedded as subsets: the file passes qpdf, its text comes back from pdftotext, its
// fonts are listed as embedded subsets, and widths are the face's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "pdf/font_file.h"
#include "pdf/pdf.h"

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
  EXPECT_EQ(pdf::Font::char_width(f, U'\U0010FFFD'), 556u);  // no face: the standard "?"
  std::uint32_t sum = 0;
  for (char32_t c : U"$1,234.50") sum += c ? carlito->advance(carlito->glyph(c)) : 0;
  EXPECT_DOUBLE_EQ(pdf::text_width(f, "$1,234.50", 11), 11 * sum / 1000.0);
  // Standard-first chains keep WinAnsi text in the standard face and its widths.
  pdf::FaceChain std_first{{dejavu}, true};
  EXPECT_EQ(pdf::Font::char_width(pdf::Font{0, &std_first}, U'W'), 944u);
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
