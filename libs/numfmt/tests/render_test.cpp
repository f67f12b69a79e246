/*
 * Checks the text that an analyzed section produces for a value, with one group of tests per kind:
 * numbers, dates, text and General. Each renderer returns an Out, the text plus an optional fill
 * character and its byte position, while dates may return nothing. Two lower-level steps, filling
 * integer placeholders and blanking a range, are tested directly on Slots, which hold one entry
 * per token and must be reset to the token count first.
 */
#include "numfmt/render.h"

#include <gtest/gtest.h>

#include <limits>

namespace render_test {

using namespace numfmt::render;
using numfmt::parse::Section;

Section sec(std::string_view code) { return numfmt::parse::analyze(numfmt::parse::tokenize(code)); }

struct NumCase {
  std::string code;
  double x;
  std::string want;
};

TEST(RenderNumber, Cases) {
  const std::vector<NumCase> cases = {
      {"0.00", 1e20, "100000000000000000000.00"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", 0.0, "0.00"},
      {"#,###", 0.0, ""},
      {"0.000%", 0.0001234, "0.012%"},
      {"0.00E+00", 9.999, "1.00E+01"},
      {"0.00E+00", 1e-300, "1.00E-300"},
      {"0E+0", 0.5, "5E-1"},
      {"##0E+0", 0.001234, "1E-3"},
      {"##0E+0", 0.01234, "12E-3"},
      {"00.00E+00", 12345.0, "01.23E+04"},
      {"0.0E+#", 12345.0, "1.2E+4"},
      {"0.0,", 1234567.0, "1234.6"},
      {"\"x\"", 5.0, "x"},
      {"0 \"pcs\"", 3.0, "3 pcs"},
      // Fractions.
      {"0 ?/?", 0.0, "0    "},
      {"0/0", 0.5, "1/2"},
      {"?/?", 0.0, "0/1"},
      {"# ?/?", 1e20, "100000000000000000000    "},
      {"?/??", 3.14159265, "311/99"},
      {"# ?\?/?\?", 0.0, "0      "},
      {"0 00/00", 0.5, "0 01/02"},
      {"# ?/4", 0.1, "0    "},
      {"# ?/?", 0.05, "0    "},
      {"# ?/?", 0.08, " 1/9"},
      {"#,### ?/?", 1234.5, "1,234 1/2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " " + std::to_string(c.x));
    EXPECT_EQ(render_number(sec(c.code), c.x).text, c.want);
  }
}

TEST(RenderNumber, NonFiniteAfterScalingIsTheLargestNumber) {
  // The largest double has 309 digits, of which 15 are kept: 15 + 98 * 3 = 309.
  std::string want = "179,769,313,486,232";
  for (int i = 0; i < 98; ++i) want += ",000";
  EXPECT_EQ(render_number(sec("#,##0"), std::numeric_limits<double>::infinity()).text, want);
  // Each percent multiplies by 100, so 1e300 overflows to infinity and is clamped the same way,
  // leaving 309 digits and 24 signs.
  EXPECT_EQ(render_number(sec("0%%%%%%%%%%%%%%%%%%%%%%%%"), 1e300).text.size(), 309u + 24u);
}

TEST(RenderNumber, FillPosition) {
  Out o = render_number(sec("$* #,##0"), 1234.0);
  EXPECT_EQ(o.text, "$1,234");
  ASSERT_TRUE(o.fill);
  EXPECT_EQ(o.fill->ch, U' ');
  EXPECT_EQ(o.fill->pos, 1u);
  // Of two fills the first is kept.
  Out two = render_number(sec("0*-*="), 5.0);
  EXPECT_EQ(two.fill, (Fill{U'-', 1}));
  EXPECT_FALSE(render_number(sec("0"), 5.0).fill);
}

TEST(Out, PrependMovesTheFill) {
  Out o{"5", Fill{U'-', 0}};
  o.prepend("-");
  EXPECT_EQ(o.text, "-5");
  EXPECT_EQ(o.fill, (Fill{U'-', 1}));
  o.prepend("\u20AC");
  // Positions count UTF-8 bytes: the euro sign takes three, moving the fill from 1 to 4.
  EXPECT_EQ(o.fill->pos, 4u);
  Out plain{"x", std::nullopt};
  plain.prepend("ab");
  EXPECT_EQ(plain.text, "abx");
  EXPECT_FALSE(plain.fill);
}

// Digits go in from the right and the leftmost placeholder takes all that remain, so 1234567 in
// "####" gives "1,234," then 5, 6, 7. A separator belongs to the slot on its left, and becomes a
// space when that slot is only "?" padding. Empty digits stand for zero, shown only on request.
TEST(FillInt, FromTheRightWithGroupsAndFillers) {
  struct Case {
    std::string code;
    std::string digits;
    bool grouping, show_zero;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"####", "1234567", true, false, {"1,234,", "5", "6", "7"}},
      {"0000", "5", true, false, {"0,", "0", "0", "5"}},
      {"???0", "5", true, false, {"  ", " ", " ", "5"}},
      {"##", "", false, true, {"", "0"}},
      {"##", "", false, false, {"", ""}},
      {"0", "123456", false, false, {"123456"}},
      {"0", "123456", true, false, {"123,456"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " " + c.digits);
    Section s = sec(c.code);
    Slots slots;
    slots.reset(s.tokens.size());
    auto ph = digit_indices(s.tokens, 0, s.tokens.size());
    fill_int(s.tokens, ph, c.digits, c.grouping, c.show_zero, slots);
    std::vector<std::string> got;
    for (auto i : ph) got.push_back(slots.text[i]);
    EXPECT_EQ(got, c.want);
  }
}

TEST(BlankRange, NothingOrSpaces) {
  Section s = sec("# ?/8");
  ASSERT_EQ(s.tokens.size(), 5u);
  // The fixed denominator 8 is not a digit placeholder, so only tokens 0 and 2 are listed; ranges
  // exclude their end.
  EXPECT_EQ(digit_indices(s.tokens, 0, 5), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(digit_indices(s.tokens, 1, 2), (std::vector<std::size_t>{}));
  Slots slots;
  slots.reset(s.tokens.size());
  // Literals are blanked through a separate field with a replaced flag, other tokens through their
  // text.
  blank_range(s.tokens, 1, 5, true, slots);
  EXPECT_EQ(slots.literal[1], " ");
  EXPECT_TRUE(slots.replaced[1]);
  EXPECT_EQ(slots.text[2], " ");
  EXPECT_EQ(slots.text[3], " ");
  EXPECT_EQ(slots.text[4], " ");
  blank_range(s.tokens, 1, 5, false, slots);
  EXPECT_EQ(slots.literal[1], "");
  EXPECT_EQ(slots.text[2], "");
  EXPECT_EQ(slots.text[4], "");
  EXPECT_EQ(slots.text[0], "");  // outside the range: untouched
}

struct DateCase {
  std::string code;
  bool is1904;
  double x;
  std::optional<std::string> want;
};

TEST(RenderDate, Cases) {
  // Serial 61 is 1 March because the 1900 system counts a 29 February that year. Rounding carries,
  // so 0.96 s at one decimal is 01.0. Just before midnight on the last day of 9999 the carry
  // passes the calendar's end: a code showing the date gives nothing, while a pure time shows
  // 00:00:00. Very long hour runs are padded only up to a cap.
  const std::vector<DateCase> cases = {
      {"yyyy-mm-dd", true, 0.0, "1904-01-01"},
      {"yyyy-mm-dd", false, 0.0, "1900-01-00"},
      {"yyyy-mm-dd", false, 61.0, "1900-03-01"},
      {"h AM/PM", false, 0.0, "12 AM"},
      {"h AM/PM", false, 0.5, "12 PM"},
      {"hh AM/PM", false, 0.49999, "11 AM"},
      {"h a/P", false, 0.75, "6 P"},
      {"[ss]", false, 1.5, "129600"},
      {"[h]", false, 2.75, "66"},
      {"[hhh]:mm", false, 0.25, "006:00"},
      {"ss.0000", false, 0.1 / 86400.0, "00.1000"},
      {"ss.0", false, 0.96 / 86400.0, "01.0"},
      {std::string(25, 'h'), false, 0.5, "00000000000000000012"},
      {"ddd mmmmmm yyy y", false, 45292.0, "Mon January 2024 24"},
      {"yyyy-mm-dd hh:mm:ss", false, 2958465.9999999, std::nullopt},
      {"hh:mm:ss", false, 2958465.9999999, "00:00:00"},
      {"yyyy", false, std::numeric_limits<double>::infinity(), std::nullopt},
      {"\"at\" h\"h\"", false, 0.5, "at 12h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " " + std::to_string(c.x));
    auto o = render_date(sec(c.code), c.is1904, c.x);
    if (c.want) {
      // Must stop here, since reading an empty optional is undefined; the remaining cases are then
      // not run.
      ASSERT_TRUE(o);
      EXPECT_EQ(o->text, *c.want);
    } else {
      EXPECT_FALSE(o);
    }
  }
  auto f = render_date(sec("yyyy*x"), false, 45292.0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->fill, (Fill{U'x', 4}));
}

TEST(RenderText, PlaceholdersLiteralsAndFill) {
  // Every "@" inserts the whole text, so two give "abab" and the fill lands after six bytes.
  Out o = render_text(sec("\"<\"@@\">\"*."), "ab");
  EXPECT_EQ(o.text, "<abab>");
  EXPECT_EQ(o.fill, (Fill{U'.', 6}));
}

TEST(RenderGeneral, WidthAndOverflow) {
  EXPECT_EQ(render_general(sec("General"), 11, 1234.5).text, "1234.5");
  EXPECT_EQ(render_general(sec("\"x\"General\" y\""), 11, 5.0).text, "x5 y");
  // A number too wide for the given width turns into that many "#", and at least one even at width
  // 0.
  EXPECT_EQ(render_general(sec("General"), 2, 12345.0).text, "##");
  EXPECT_EQ(render_general(sec("General"), 0, 12345.0).text, "#");
  // The width counts the leading "0." too, leaving eight decimals out of ten characters.
  EXPECT_EQ(render_general(sec("General"), 10, 1.0 / 3.0).text, "0.33333333");
  EXPECT_EQ(render_general(sec("*-General"), 11, 1.0).fill, (Fill{U'-', 0}));
}

}  // namespace render_test
