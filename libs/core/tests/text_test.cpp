#include "core/text.h"

#include <gtest/gtest.h>

namespace text_test {

TEST(Text, CaseMappingIsFullAndContextFree) {
  EXPECT_EQ(core::text::to_upper("stra\u00dfe"), "STRASSE");
  EXPECT_EQ(core::text::to_lower("\u0130"), "i\u0307");      // İ lower-cases to two characters
  EXPECT_EQ(core::text::to_lower("\u039f\u03a3"), "\u03bf\u03c3");  // no final-sigma rule
  EXPECT_EQ(core::text::to_lower("ABC xyz"), "abc xyz");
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
