#include <gtest/gtest.h>

#include <string>

#include "platform/clipboard_read.h"

namespace {

// Programs put the HTML flavour on the clipboard as UTF-8, with or without a byte-order
// mark, or as UTF-16 with one; the reader hands on UTF-8 without the mark.
TEST(ClipboardRead, HtmlBecomesUtf8) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"UTF-8", "<td>\xC3\xA9</td>", "<td>\xC3\xA9</td>"},
      {"UTF-8 with a mark", "\xEF\xBB\xBF<b>", "<b>"},
      {"UTF-16 little-endian", "\xFF\xFE<\0t\0\xE9\0"s, "<t\xC3\xA9"},
      {"UTF-16 big-endian", "\xFE\xFF\0<\0t"s, "<t"},
      {"a pair of surrogates", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
      {"a lone surrogate", "\xFF\xFE\x3D\xD8\x41\0"s, "\xEF\xBF\xBD" "A"},
      {"an odd last byte", "\xFF\xFE\x41\0\x42"s, "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::platform::html_as_utf8(c.bytes), c.utf8) << c.what;
}

}  // namespace
