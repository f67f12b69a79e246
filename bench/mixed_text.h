#pragma once
// A long entry of words in many scripts, as the text benchmarks lay out, draw and edit.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <random>
#include <utility>
#include <vector>

#include "core/text.h"

namespace bench_text {

// `count` characters of words in many scripts, blanks and a hyphen between them.
inline std::string long_mixed_text(std::size_t count = 32'767) {
  static const char* const words[] = {"Wayfarer", "zebra",  "90125",    "quickly", "jinxed", "Quartz7", "lynx",
                                      "BÖGEN",    "ñandú",  "∑",        "42",      "–",      "jumps",   "über",
                                      "Ελληνικά", "русский", "中文字符", "日本語",   "한국어", "سلام",    "عليكم",
                                      "नमस्ते",   "שלום",   "well-known"};
  std::string text;
  std::size_t chars = 0;
  for (std::size_t i = 0; chars < count; ++i) {
    const std::string_view w = words[i % std::size(words)];
    for (std::size_t k = 0; k < w.size() && chars < count;) {
      const std::size_t from = k;
      core::text::next_cp(w, k);
      text.append(w.substr(from, k - from));
      ++chars;
    }
    if (chars < count) {
      text += ' ';
      ++chars;
    }
  }
  return text;
}

// Every character of eleven scripts whose glyphs are many and large (CJK, Hangul, Yi,
// kana, Cyrillic, Greek, Arabic, Devanagari, Thai, Ethiopic), shuffled: texts cut from it
// bring new glyphs screen after screen.
inline std::vector<char32_t> glyph_pool() {
  const std::pair<char32_t, int> scripts[] = {{0x4E00, 20900}, {0xAC00, 11170}, {0xA000, 1165}, {0x3041, 86},
                                              {0x30A1, 90},    {0x0410, 64},    {0x0391, 25},   {0x0621, 26},
                                              {0x0905, 50},    {0x0E01, 46},    {0x1200, 300}};
  std::vector<char32_t> pool;
  for (const auto& [first, count] : scripts)
    for (int i = 0; i < count; ++i) pool.push_back(first + static_cast<char32_t>(i));
  std::shuffle(pool.begin(), pool.end(), std::mt19937(7));
  return pool;
}

}  // namespace bench_text
