#include "core/line_break.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/text.h"

namespace line_break_test {

using core::line_break::Line;
using core::line_break::Options;
using core::line_break::wrap;

// Every character 10 wide, whatever it is: a cluster of two characters is 20.
double tens(std::string_view s) { return 10.0 * static_cast<double>(core::text::char_count(s)); }

std::vector<std::string> texts(std::string_view text, const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.emplace_back(text.substr(l.begin, l.end - l.begin));
  return out;
}

TEST(LineBreak, BreaksWhereUnicodeAllowsAndNeverInsideACluster) {
  struct Case {
    const char* why;
    std::string text;
    double width;
    std::vector<std::string> lines;
    bool drop = false;
  } cases[] = {
      {"empty text", "", 100, {""}},
      {"no width: line feeds only", "ab cd\nef", 0, {"ab cd", "ef"}},
      {"line feeds, CR LF, empty paragraph", "ab\ncd\r\n\nx", 100, {"ab", "cd", "", "x"}},
      {"a final line feed gives an empty line", "ab\n", 100, {"ab", ""}},
      {"blanks", "one two three", 70, {"one two", "three"}},
      {"blanks at a wrap hang", "ab   cd", 40, {"ab", "cd"}},
      {"inner blanks stay", "ab  cd", 100, {"ab  cd"}},
      {"closing blanks stay when they fit", "ab ", 100, {"ab "}},
      {"leading blanks kept", "  ab cd", 100, {"  ab cd"}},
      {"leading blanks dropped", "  ab cd\n x", 100, {"ab cd", "x"}, true},
      {"leading blanks give way to a long word", "  abcdef", 50, {"abcde", "f"}},
      {"after a hyphen", "well-known fact", 60, {"well-", "known", "fact"}},
      {"a hyphenated word that fits", "well-known fact", 100, {"well-known", "fact"}},
      {"between ideographs", "中文字符", 20, {"中文", "字符"}},
      {"ideographs and Latin", "ab中文", 30, {"ab中", "文"}},
      {"too long a word", "abcdefghij", 40, {"abcd", "efgh", "ij"}},
      {"a long word's rest takes the next word", "abcdef gh", 40, {"abcd", "ef", "gh"}},
      {"a long word after a short one", "ab cdefgh", 40, {"ab", "cdef", "gh"}},
      {"at least one cluster a line", "abc", 1, {"a", "b", "c"}},
      {"e and a combining acute", "e\u0301e\u0301e", 30, {"e\u0301", "e\u0301e"}},
      {"a combining mark stays with its letter", "ae\u0301", 20, {"a", "e\u0301"}},
      {"an emoji ZWJ sequence is one cluster", "\U0001F469\u200D\U0001F4BBx", 10,
       {"\U0001F469\u200D\U0001F4BB", "x"}},
      {"a flag is one cluster", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 10,
       {"\U0001F1EB\U0001F1F7", "\U0001F1E9\U0001F1EA"}},
      {"Hebrew breaks at blanks in reading order", "שלום עולם", 50, {"שלום", "עולם"}},
      {"Arabic breaks at blanks in reading order", "سلام عليكم", 50, {"سلام", "عليكم"}},
      {"a Devanagari conjunct is one cluster", "नमस्ते", 20, {"नम", "स्ते"}},
  };
  for (const auto& c : cases) {
    const auto lines = wrap(c.text, Options{c.width, SIZE_MAX, c.drop}, tens);
    EXPECT_EQ(texts(c.text, lines), c.lines) << c.why;
  }
}

TEST(LineBreak, WidthsAndLimits) {
  const auto lines = wrap("one two three", Options{70}, tens);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].width, 70);
  EXPECT_EQ(lines[1].width, 50);
  // Blanks hanging at a wrap take no room; closing blanks that fit do.
  EXPECT_EQ(wrap("ab   cd", Options{40}, tens)[0].width, 20);
  EXPECT_EQ(wrap("ab ", Options{100}, tens)[0].width, 30);
  // No more lines than asked for.
  EXPECT_EQ(texts("a b c d", wrap("a b c d", Options{10, 2}, tens)), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(wrap("a b", Options{10, 0}, tens).empty());
  // A measure that gives nothing sensible counts as no width.
  auto odd = [](std::string_view) { return std::nan(""); };
  EXPECT_EQ(wrap("ab cd", Options{10}, odd).size(), 1u);
}

// Letters, digits and blanks alone take a shortcut past ICU: it breaks them where ICU does.
// A full stop at the end (no width here, and no break before it) sends the same text
// through ICU.
TEST(LineBreak, PlainTextBreaksAsIcuBreaksIt) {
  auto no_stop = [](std::string_view s) { return tens(s) - 10.0 * static_cast<double>(std::count(s.begin(), s.end(), '.')); };
  for (std::string text : {"ab cd  ef", "  lead 12 34 x", "a1 b2 c3 d4 e5 f6", "Word12 word13   word14"}) {
    for (double width : {10.0, 25.0, 40.0, 55.0, 80.0}) {
      for (bool drop : {false, true}) {
        const Options o{width, SIZE_MAX, drop};
        const std::string stopped = text + ".";
        auto via_icu = texts(stopped, wrap(stopped, o, no_stop));
        via_icu.back().pop_back();
        EXPECT_EQ(texts(text, wrap(text, o, no_stop)), via_icu) << '"' << text << "\" at " << width;
      }
    }
  }
}

// Each piece of the text is measured once (a word cut into clusters twice): laying out a
// long text costs its length, not its length squared.
TEST(LineBreak, MeasuresEachPieceOnce) {
  std::string text;
  for (int i = 0; text.size() < 32'000; ++i)
    text += i % 7 == 0 ? "Unbreakablewordlongerthanitsline " : i % 3 == 0 ? "中文字符 " : "wrap ";
  std::size_t measured = 0;
  const auto lines = wrap(text, Options{120}, [&](std::string_view s) {
    measured += s.size();
    return tens(s);
  });
  EXPECT_GT(lines.size(), 1000u);
  EXPECT_LE(measured, 2 * text.size());
  for (const auto& l : lines) EXPECT_LE(l.width, 120) << text.substr(l.begin, l.end - l.begin);
}

}  // namespace line_break_test
