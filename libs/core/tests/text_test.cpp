#include "core/text.h"

#include <gtest/gtest.h>

namespace text_test {

TEST(Text, StrictUtf8) {
  struct Case {
    std::string text;
    std::size_t first_invalid;  // text.size() when valid
    int step_at_bad;            // utf8_step at first_invalid (unused when valid)
  };
  const Case cases[] = {
      {"plain ascii text, longer than eight bytes", 41, 0},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", 10, 0},
      {"ab\xC0\x80", 2, -1},                 // overlong
      {"ab\xED\xA0\x80", 2, -1},            // surrogate
      {"\xF4\x90\x80\x80", 0, -1},          // past U+10FFFF
      {"12345678\xE2\x82", 8, -2},           // cut short after ASCII run
      {"x\x80", 1, -1},                       // lone continuation byte
      {"\xF0\x9F\x98x", 0, -3},              // broken in the fourth byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::text::first_invalid_utf8(c.text), c.first_invalid) << c.text;
    EXPECT_EQ(core::text::valid_utf8(c.text), c.first_invalid == c.text.size()) << c.text;
    if (c.first_invalid < c.text.size()) {
      EXPECT_EQ(core::text::utf8_step(c.text, c.first_invalid), c.step_at_bad) << c.text;
    }
  }
}

TEST(Text, CaseMappingIsFullAndContextFree) {
  EXPECT_EQ(core::text::to_upper("stra\u00dfe"), "STRASSE");
  EXPECT_EQ(core::text::to_lower("\u0130"), "i\u0307");      // İ lower-cases to two characters
  EXPECT_EQ(core::text::to_lower("\u039f\u03a3"), "\u03bf\u03c3");  // no final-sigma rule
  EXPECT_EQ(core::text::to_lower("ABC xyz"), "abc xyz");
}

TEST(Text, CaseFoldingIsFull) {
  struct Case {
    std::string_view text, folded;
  };
  const Case cases[] = {
      {"ABC xyz", "abc xyz"},
      {"\u00c9CLAIR", "\u00e9clair"},
      {"stra\u00dfe", "strasse"},                 // sharp s folds to two letters
      {"STRASSE", "strasse"},
      {"\u1e9e", "ss"},                           // capital sharp s
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3"},
      {"\u03bf\u03b4\u03bf\u03c2", "\u03bf\u03b4\u03bf\u03c3"},  // final sigma folds to sigma
      {"\ufb01le", "file"},                       // ligature fi
      {"\u041f\u0420\u0418\u0412\u0415\u0422", "\u043f\u0440\u0438\u0432\u0435\u0442"},
      {"\u212a", "k"},                            // Kelvin sign
      {"\u00e9", "\u00e9"},                      // an accent is not a case
      {"a\xff" "b", "a\ufffdb"},                 // a broken byte reads as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(core::text::fold_case(c.text), c.folded) << c.text;
}

TEST(Text, WhiteSpaceAndCounting) {
  EXPECT_EQ(core::text::trim("\u3000\u00a0 a b \t\n"), "a b");
  EXPECT_EQ(core::text::trim(""), "");
  EXPECT_EQ(core::text::char_count("h\u00e9\U0001F600"), 3u);
  EXPECT_EQ(core::text::byte_offset("h\u00e9x", 2), 3u);
  EXPECT_TRUE(core::text::is_alphabetic(U'\u00e9'));
  EXPECT_FALSE(core::text::is_alphabetic(U'1'));
  // Malformed bytes walk one at a time.
  EXPECT_EQ(core::text::char_count("\xff\xfe"), 2u);
  EXPECT_EQ(core::text::trim("\xe2\x80"), "\xe2\x80");
}

TEST(Text, CharacterClasses) {
  struct Case {
    char32_t cp;
    bool numeric, lower, upper;
  } cases[] = {
      {U'7', true, false, false},       {U'a', false, true, false},      {U'Q', false, false, true},
      {U'\u0663', true, false, false},  {U'\u00bd', true, false, false},  {U'\u2166', true, false, true},
      {U'\u00df', false, true, false},  {U'\u00c9', false, false, true},  {U'\u00aa', false, true, false},
      {U'-', false, false, false},      {U'\u4e00', false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::text::is_numeric(c.cp), c.numeric) << std::hex << std::uint32_t(c.cp);
    EXPECT_EQ(core::text::is_lowercase(c.cp), c.lower) << std::hex << std::uint32_t(c.cp);
    EXPECT_EQ(core::text::is_uppercase(c.cp), c.upper) << std::hex << std::uint32_t(c.cp);
  }
}

}  // namespace text_test
