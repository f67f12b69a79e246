// Lines that mix directions stand in one order on screen and on paper: the order of the
// Unicode bidirectional algorithm as ICU computes it.
#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/text.h"
#include "engine/cell_fit.h"
#include "pdf/pdf.h"
#include "ui/i18n.h"
#include "ui/platform/fonts.h"
#include "ui/platform/shaping.h"
#include "ui/theme.h"

#include "shell_output.h"

namespace {

namespace platform = ui::platform;

const platform::FontDefinitions& defs() {
  static const auto d = ui::theme::font_definitions_with(ui::i18n::Language::En, {});
  return d;
}

// The words of a text (blank-separated byte ranges) that hold a letter or a digit.
struct Word {
  std::size_t begin, end;
  std::u32string alnum;  // its letters and digits, typed order
};

std::vector<Word> words_of(std::string_view text) {
  std::vector<Word> out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    Word w{i, i, {}};
    while (i < text.size() && text[i] != ' ') {
      const char32_t c = core::text::next_cp(text, i);
      if (u_isalnum(static_cast<UChar32>(c)) || u_getCombiningClass(static_cast<UChar32>(c)) != 0 ||
          u_charType(static_cast<UChar32>(c)) == U_COMBINING_SPACING_MARK || u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK)
        w.alnum.push_back(c);
    }
    w.end = i;
    if (!w.alnum.empty()) out.push_back(std::move(w));
  }
  return out;
}

int word_at(const std::vector<Word>& words, std::size_t byte) {
  for (std::size_t k = 0; k < words.size(); ++k)
    if (byte >= words[k].begin && byte < words[k].end) return static_cast<int>(k);
  return -1;
}

// Word indexes in the order a left-to-right list of byte offsets first reaches them.
std::vector<int> first_reached(const std::vector<Word>& words, const std::vector<std::size_t>& bytes) {
  std::vector<int> out;
  for (std::size_t b : bytes)
    if (const int k = word_at(words, b); k >= 0 && std::ranges::find(out, k) == out.end()) out.push_back(k);
  return out;
}

// ICU's visual order of the text's words, the paragraph taking its first strong letter's direction.
std::vector<int> icu_order(std::string_view text, const std::vector<Word>& words) {
  std::u16string u16;
  std::vector<std::size_t> byte_of;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = core::text::next_cp(text, i);
    if (c >= 0x10000) {
      u16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      u16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      byte_of.insert(byte_of.end(), {at, at});
    } else {
      u16.push_back(static_cast<char16_t>(c));
      byte_of.push_back(at);
    }
  }
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, void (*)(UBiDi*)> b(ubidi_open(), ubidi_close);
  ubidi_setPara(b.get(), reinterpret_cast<const UChar*>(u16.data()), static_cast<int32_t>(u16.size()),
                UBIDI_DEFAULT_LTR, nullptr, &err);
  std::vector<int32_t> map(u16.size());
  ubidi_getVisualMap(b.get(), map.data(), &err);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  std::vector<std::size_t> bytes;
  for (int32_t logical : map) bytes.push_back(byte_of[static_cast<std::size_t>(logical)]);
  return first_reached(words, bytes);
}

std::vector<int> window_order(std::string_view text, const std::vector<Word>& words) {
  std::vector<std::size_t> bytes;
  for (const auto& g : platform::shape_text(defs(), "cell", text).glyphs) bytes.push_back(g.cluster);
  return first_reached(words, bytes);
}

using test_shell::shell;

// The words each page of a PDF shows, left to right by `pdftotext -bbox`, each named by the
// typed word whose letters it holds.
std::vector<std::vector<int>> paper_orders(const std::string& path, const std::vector<std::vector<Word>>& per_page) {
  std::vector<std::vector<int>> out;
  static const std::regex word_re(R"re(<word xMin="([-0-9.]+)" yMin="[-0-9.]+" xMax="[-0-9.]+" yMax="[-0-9.]+">([^<]*)</word>)re");
  for (std::size_t page = 0; page < per_page.size(); ++page) {
    const std::string html = shell("pdftotext -bbox -f " + std::to_string(page + 1) + " -l " + std::to_string(page + 1) +
                                   " '" + path + "' -");
    std::vector<std::pair<double, std::string>> found;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word_re); it != std::sregex_iterator(); ++it)
      found.emplace_back(std::stod((*it)[1].str()), (*it)[2].str());
    std::ranges::sort(found);
    const auto& words = per_page[page];
    std::vector<int> order;
    for (const auto& [x, text] : found) {
      const auto letters = words_of(text);
      if (letters.empty()) continue;
      // The typed word holding every letter and digit of the printed one.
      int match = -1;
      for (std::size_t k = 0; k < words.size() && match < 0; ++k) {
        std::u32string left = words[k].alnum;
        bool all = true;
        for (char32_t c : letters[0].alnum) {
          const auto at = left.find(c);
          if (at == std::u32string::npos) {
            all = false;
            break;
          }
          left.erase(at, 1);
        }
        if (all) match = static_cast<int>(k);
      }
      EXPECT_GE(match, 0) << text;
      if (match >= 0 && std::ranges::find(order, match) == order.end()) order.push_back(match);
    }
    out.push_back(std::move(order));
  }
  return out;
}

TEST(BidiOrder, WindowAndPaperStandMixedLinesInTheAlgorithmsOrder) {
  const struct {
    const char* text;
    std::vector<int> order;  // the words, left to right, as the algorithm stands them
  } cases[] = {
      // Latin first: a left-to-right line; the number after Arabic letters joins their run.
      {"Total: مرحبا 42 नमस्ते", {0, 2, 1, 3}},
      // Arabic first: a right-to-left line; Latin with its number reads left to right inside it.
      {"مرحبا Total 42 عالم", {3, 1, 2, 0}},
      // Hebrew with punctuation and a bracketed number.
      {"שלום, עולם! (2024)", {2, 1, 0}},
      // A header of three scripts, the first of them Arabic.
      {"مرحبا — नमस्ते — Header", {1, 2, 0}},
      // Hebrew amid Latin and digits in a left-to-right line.
      {"Invoice 17 אבג דה 5 end", {0, 1, 4, 3, 2, 5}},
  };
  const bool poppler = std::system("command -v pdftotext >/dev/null 2>&1") == 0;
  const pdf::Font face = engine::cell_fit::face("Calibri", false, false);
  pdf::PdfDoc doc;
  std::vector<std::vector<Word>> per_page;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto words = words_of(c.text);
    EXPECT_EQ(icu_order(c.text, words), c.order);
    EXPECT_EQ(window_order(c.text, words), c.order);
    doc.add_page(600, 100).text(face, {}, c.text, 20, 50, 12);
    per_page.push_back(words);
  }
  if (!poppler) GTEST_SKIP() << "pdftotext missing";
  const std::string path = (std::filesystem::temp_directory_path() / "tallymor_bidi_order.pdf").string();
  {
    const std::string bytes = std::move(doc).finish();
    std::ofstream(path, std::ios::binary) << bytes;
  }
  const auto paper = paper_orders(path, per_page);
  ASSERT_EQ(paper.size(), std::size(cases));
  for (std::size_t k = 0; k < paper.size(); ++k) EXPECT_EQ(paper[k], cases[k].order) << cases[k].text;
  std::filesystem::remove(path);
}

}  // namespace
