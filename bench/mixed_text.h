#pragma once
// A long entry of words in many scripts, as the text benchmarks lay out, draw and edit.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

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

}  // namespace bench_text
