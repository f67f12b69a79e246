/*
 * Drives number formats from code text to final result: parsing into sections, choosing a section
 * for a value, rendering text with colour, fill and overflow, naming the kind, and the conversions
 * of TEXT. Most tests are tables or short lists of a code, a value and the expected text. The
 * cache tests work on state shared by the whole process, so each clears it first; otherwise its
 * size would depend on what ran before. Whether two formats share one parsed form is judged by
 * comparing the addresses of inner().
 */
#include "numfmt/numfmt.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace numfmt_test {

using core::value::Array;
using core::value::CellError;
using core::value::Value;
using numfmt::Color;
using numfmt::FormatKind;
using numfmt::NumberFormat;

TEST(NumberFormat, ParseKeepsCodeAndFindsTheTextSection) {
  // numeric counts the sections open to numbers and text is the index of the one for text, if any.
  struct Case {
    std::string code;
    std::size_t sections, numeric;
    std::optional<std::size_t> text;
    bool general;
  };
  // General and checkbox codes keep no sections at all. An '@' section takes text only when it
  // comes last: "0;@" has its text section at index 1, while "@;0" counts both sections as
  // numeric. A fourth section is for text even without an '@', as in "0;0;0;0".
  const std::vector<Case> cases = {
      {"  General ", 0, 0, {}, true},
      {"checkbox", 0, 0, {}, true},
      {"0", 1, 1, {}, false},
      {"@", 1, 0, 0, false},
      {"0;@", 2, 1, 1, false},
      {"@;0", 2, 2, {}, false},
      {"0;0;0;0", 4, 3, 3, false},
      {"0;-0;0;@", 4, 3, 3, false},
      {"0;-0;\"z\";\"t\"@", 4, 3, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    NumberFormat f = NumberFormat::parse(c.code);
    // The code comes back exactly as given, including the blanks around "  General " that parsing
    // ignores.
    EXPECT_EQ(f.code(), c.code);
    EXPECT_EQ(f.sections().size(), c.sections);
    EXPECT_EQ(f.inner().numeric_sections, c.numeric);
    EXPECT_EQ(f.inner().text_section, c.text);
    EXPECT_EQ(f.is_general(), c.general);
  }
  NumberFormat a = NumberFormat::parse("0.00");
  NumberFormat b = a;
  // Copying a format shares the parsed form and does not build a second one, so both addresses
  // must match.
  EXPECT_EQ(&a.inner(), &b.inner());
  EXPECT_TRUE(NumberFormat().is_general());
  // Only the exact lower-case word is the checkbox format.
  EXPECT_FALSE(NumberFormat::parse("Checkbox").is_general());
}

// A row that names no colour demands that none is set, because the default is compared as well.
struct ShowCase {
  std::string code;
  double x;
  std::string want;
  std::optional<Color> color = std::nullopt;
  bool overflow = false;
};

TEST(FormatNumber, SectionChoiceSignsAndColours) {
  const Color red = Color::named(Color::Red), green = Color::named(Color::Green);
  // A lone section owes the minus sign, which uses one of General's 11 places: -1/3 gives
  // "-0.33333333". With "General;General" the second section shows the magnitude, so the full 11
  // go to "0.333333333". For the same reason "[Red]yyyy" overflows on -1 while "0;yyyy" shows
  // 1900. The sign also goes before literals, as in "-v 5", and stays when the digits round to
  // zero, as in "-0".
  const std::vector<ShowCase> cases = {
      // Conditions on both leading sections; nothing met and no third section: General.
      {"[>0]\"p\";[<0]\"n\"", 0.0, "0"},
      {"[>0]\"p\";[<0]\"n\"", 5.0, "p"},
      {"[>0]\"p\";[<0]\"n\"", -5.0, "n"},
      // Only the second section has a condition.
      {"0;[=0]\"z\"", 0.0, "z"},
      {"0;[=0]\"z\"", -3.0, "3"},
      // The first has a condition, the second none.
      {"[<10]\"a\";\"b\";\"c\"", 5.0, "a"},
      {"[<10]\"a\";\"b\";\"c\"", 20.0, "b"},
      {"[<10]\"a\";[>100]\"b\";\"c\"", 50.0, "c"},
      {"[<10]\"a\";[>100]\"b\";\"c\"", 500.0, "b"},
      // Zero uses the third section only when there are three numeric ones.
      {"0;\"neg\"", 0.0, "0"},
      {"0;\"neg\";\"zero\";@", 0.0, "zero"},
      // A condition on a single section that is met keeps the minus sign.
      {"[<0]0.0", -2.0, "-2.0"},
      {"[<0]0.0", 2.0, "2"},
      // General sections: width 10 with the minus sign, literals kept.
      {"\"v\" General", -5.0, "-v 5"},
      {"General", -1.0 / 3.0, "-0.33333333"},
      {"General;General", -1.0 / 3.0, "0.333333333"},
      // Text sections used for numbers get the General text of the signed value.
      {"\"<\"@\">\";0", 5.0, "<5>"},
      {"@;@;@;@", -2.0, "-2"},
      // Dates: a due minus sign overflows; a negative section shows the magnitude.
      {"[Red]yyyy", -1.0, "########", red, true},
      {"0;yyyy", -1.0, "1900"},
      {"[Green]0.0", -0.04, "-0.0", green},
      {"0", -0.4, "-0"},
      // Scaling and grouping with the minus sign.
      {"#,##0.0,", -1234567.0, "-1,234.6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " " + std::to_string(c.x));
    auto f = NumberFormat::parse(c.code).format_number(false, c.x);
    EXPECT_EQ(f.text, c.want);
    EXPECT_EQ(f.color, c.color);
    EXPECT_EQ(f.overflow, c.overflow);
    // Holds for every row, including those that overflow or use an '@' section: the flag follows
    // the value, not the section.
    EXPECT_TRUE(f.numeric);
  }
}

TEST(FormatNumber, MinusSignMovesTheFill) {
  auto f = NumberFormat::parse("*-0").format_number(false, -5.0);
  EXPECT_EQ(f.text, "-5");
  // The fill position is an index into the text. It would be 0 for the bare section, and the minus
  // sign put in front moves it to 1.
  EXPECT_EQ(f.fill, (numfmt::render::Fill{U'-', 1}));
}

TEST(FormatNumber, DateSystem) {
  auto f = NumberFormat::parse("yyyy-mm-dd");
  EXPECT_EQ(f.format_number(false, 1.0).text, "1900-01-01");
  // Day 0 of the 1904 system is 1904-01-01, so serial 1 is the day after, while the 1900 system
  // starts with serial 1.
  EXPECT_EQ(f.format_number(true, 1.0).text, "1904-01-02");
}

TEST(FormatValue, EveryKindOfValue) {
  // All four sections are filled, so a value sent to the wrong one shows up. An empty value must
  // give no text and not the zero section's "0".
  const NumberFormat f = NumberFormat::parse("0.00;-0.00;0;[Red]\"t:\"@");
  EXPECT_EQ(numfmt::format_value(Value(), f, false).text, "");
  EXPECT_EQ(numfmt::format_value(Value(std::numeric_limits<double>::infinity()), f, false).text, "#NUM!");
  EXPECT_EQ(numfmt::format_value(Value(std::numeric_limits<double>::quiet_NaN()), f, false).text, "#NUM!");
  auto t = numfmt::format_value(Value::text("ab"), f, false);
  EXPECT_EQ(t.text, "t:ab");
  EXPECT_EQ(t.color, Color::named(Color::Red));
  EXPECT_FALSE(t.numeric);
  auto b = numfmt::format_value(Value(false), f, false);
  // A logical value bypasses the text section here, so neither "t:" nor red appears; text_function
  // does send it through, as the "<TRUE>" row further down shows.
  EXPECT_EQ(b.text, "FALSE");
  EXPECT_FALSE(b.color);
  EXPECT_EQ(numfmt::format_value(Value(CellError::Div0), f, false).text, "#DIV/0!");
  // An array displays as its first element, so 1.5 gives "1.50" and the 2.0 is ignored.
  auto arr = Array::create(1, 2, {Value(1.5), Value(2.0)});
  ASSERT_TRUE(arr);
  EXPECT_EQ(numfmt::format_value(Value(*arr), f, false).text, "1.50");
  // A text value without a text section stays as it is, even under a colour.
  EXPECT_EQ(numfmt::format_value(Value::text("x"), NumberFormat::parse("[Red]0"), false).color, std::nullopt);
}

TEST(FormatValue, ReusedBufferGivesTheSameResults) {
  // One object is passed to every call on purpose, and the order matters: each call must clear
  // what the one before set. The colour and numeric flag of the first must not survive into the
  // plain text, nor the fill of "yyyy*-" into the final number.
  numfmt::Formatted out;
  const NumberFormat money = NumberFormat::parse("[Blue]#,##0.00;[Red](#,##0.00)");
  numfmt::format_value(Value(-1234.5), money, false, out);
  EXPECT_EQ(out.text, "(1,234.50)");
  EXPECT_EQ(out.color, Color::named(Color::Red));
  numfmt::format_value(Value::text("plain"), money, false, out);
  EXPECT_EQ(out.text, "plain");
  EXPECT_FALSE(out.color);
  EXPECT_FALSE(out.numeric);
  numfmt::format_value(Value(0.5), NumberFormat::parse("yyyy*-"), false, out);
  EXPECT_EQ(out.text, "1900");
  EXPECT_TRUE(out.fill);
  numfmt::format_value(Value(0.5), money, false, out);
  EXPECT_EQ(out.text, "0.50");
  EXPECT_FALSE(out.fill);
}

TEST(Kind, MoreCodes) {
  EXPECT_EQ(NumberFormat::parse("[h]:mm").kind(), FormatKind::Time);
  EXPECT_EQ(NumberFormat::parse("yyyy").kind(), FormatKind::Date);
  EXPECT_EQ(NumberFormat::parse("0;@").kind(), FormatKind::Number);
  EXPECT_EQ(NumberFormat::parse("[<=9999999]###-####;(###) ###-####").kind(), FormatKind::Special);
  EXPECT_EQ(NumberFormat::parse("000-00-0000").kind(), FormatKind::Special);
  EXPECT_EQ(NumberFormat::parse("[$\u20AC-407] #,##0.00").kind(), FormatKind::Currency);
  EXPECT_EQ(NumberFormat::parse("General\" kg\"").kind(), FormatKind::General);
  // With two different numeric sections, the first decides the kind.
  EXPECT_EQ(NumberFormat::parse("0%;0.0E+0").kind(), FormatKind::Percentage);
  EXPECT_EQ(NumberFormat::parse("\"x\"*-").kind(), FormatKind::Custom);
}

TEST(TextFunction, Conversions) {
  // Folds a result or an error into one string, so errors can be expected by their literal, such
  // as "#NUM!".
  auto ok = [](Value v, std::string code, bool is1904 = false) {
    auto r = numfmt::text_function(v, code, is1904);
    return r ? *r : std::string(core::value::error_literal(r.error()));
  };
  // An empty value counts as 0. Text that reads as a number is converted, blanks and percent sign
  // included, so " 12 " gives 12.00 and "50%" gives 0.500; other text keeps its blanks and goes to
  // the text section.
  EXPECT_EQ(ok(Value(), "0.0"), "0.0");
  EXPECT_EQ(ok(Value::text(" 12 "), "0.00"), "12.00");
  EXPECT_EQ(ok(Value::text("50%"), "0.000"), "0.500");
  EXPECT_EQ(ok(Value::text(" ab "), "0;0;0;\"<\"@\">\""), "< ab >");
  EXPECT_EQ(ok(Value(true), "0;0;0;\"<\"@\">\""), "<TRUE>");
  EXPECT_EQ(ok(Value(std::numeric_limits<double>::quiet_NaN()), "0"), "#NUM!");
  EXPECT_EQ(ok(Value(0.0), "yyyy-mm-dd", true), "1904-01-01");
  EXPECT_EQ(ok(Value(-5.0), "[<0]\"neg\";0"), "neg");
  auto arr = Array::create(2, 1, {Value(CellError::Ref), Value(1.0)});
  ASSERT_TRUE(arr);
  // Only the first element of the array counts, and since it is an error, that error is the
  // result.
  EXPECT_EQ(ok(Value(*arr), "0"), "#REF!");
}

// Codes where other programs' cached TEXT results differ; these rows are the rules this
// program follows (an m after s and before [hh] is a month; a negative time has no
// section to show it; General keeps to 11 characters, sign included).
TEST(TextFunction, ElapsedTimesAndGeneral) {
  struct Row {
    double value;
    const char* code;
    const char* want;
  };
  const double two_three_four = 7384.0 / 86400.0;  // 2:03:04
  // 3.14159 days are about 271433 seconds, or 75 hours, 23 minutes and 53 seconds; "[mm]" counts
  // all the minutes, 75 * 60 + 23 = 4523. For General, 1.234567891 fills the 11 characters
  // exactly, so its negative has to give up the last digit.
  const Row rows[] = {
      {3.14159, "s:m\" @ hour \"[hh]", "53:1 @ hour 75"},
      {3.14159, "[hh]:m:s", "75:23:53"},
      {3.14159, "[h] \"h\" m \"m\"", "75 h 23 m"},
      {3.14159, "m:s \"past\" [h]", "23:53 past 75"},
      {3.14159, "[mm]:ss", "4523:53"},
      {two_three_four, "[h]:m:s.000", "2:3:4.000"},
      {-two_three_four, "[h]:m:s.000", "#VALUE!"},
      {-two_three_four, "h:mm", "#VALUE!"},
      {1e-9, "General", "1E-09"},
      {-1.234567891, "General", "-1.23456789"},
      {1.234567891, "General", "1.234567891"},
      {0.0001, "General", "0.0001"},
  };
  for (const auto& r : rows) {
    auto t = numfmt::text_function(Value(r.value), r.code, false);
    std::string got = t ? *t : std::string(core::value::error_literal(t.error()));
    EXPECT_EQ(got, r.want) << r.code << " of " << r.value;
  }
}

TEST(FormatCache, SharesParsedFormats) {
  numfmt::clear_format_cache();
  NumberFormat a = NumberFormat::cached("0.00;[Red]-0.00");
  NumberFormat b = NumberFormat::cached("0.00;[Red]-0.00");
  EXPECT_EQ(&a.inner(), &b.inner());
  // The second lookup must find the first entry and not add one of its own.
  EXPECT_EQ(numfmt::format_cache_size(), 1u);
  // Keys are the exact code texts.
  NumberFormat c = NumberFormat::cached(" 0.00;[Red]-0.00");
  EXPECT_NE(&a.inner(), &c.inner());
  EXPECT_EQ(c.code(), " 0.00;[Red]-0.00");
}

TEST(FormatCache, StaysBoundedAndKeepsFormatsInUse) {
  numfmt::clear_format_cache();
  // Held for the whole test, so the parsed form stays alive and its address cannot be reused. An
  // equal address later therefore proves the cache still returns the same object.
  const NumberFormat hot = NumberFormat::cached("#,##0.00");
  const std::size_t n = 5 * numfmt::kFormatCacheGeneration;
  for (std::size_t i = 0; i < n; ++i) {
    // Each i makes a new code, such as 0.00"7", enough to fill five generations. The number is a
    // quoted literal, which is why formatting 1 with 0.00"0" gives "1.000": two decimals followed
    // by the text 0.
    NumberFormat f = NumberFormat::cached("0.00\"" + std::to_string(i) + "\"");
    ASSERT_LE(numfmt::format_cache_size(), 2 * numfmt::kFormatCacheGeneration);
    // Asking for the hot code every 100 rounds keeps it in use, so it must outlive the one-time
    // codes around it.
    if (i % 100 == 0) {
      ASSERT_EQ(&NumberFormat::cached("#,##0.00").inner(), &hot.inner()) << i;
    }
  }
  // A format dropped from the cache still works for whoever holds it.
  EXPECT_EQ(NumberFormat::cached("0.00\"0\"").format_number(false, 1).text, "1.000");
  numfmt::clear_format_cache();
  EXPECT_EQ(numfmt::format_cache_size(), 0u);
}

TEST(FormatCache, ConcurrentUse) {
  numfmt::clear_format_cache();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 3000; ++i) {
        // The threads step through the same 5000 codes at different offsets, so they meet on
        // shared entries as well as adding new ones: thread 1 starts with code 1, which thread 0
        // reaches at i = 2143, since 2143 * 7 = 15001.
        auto f = NumberFormat::cached("0.0\"" + std::to_string((i * 7 + t) % 5000) + "\"");
        auto s = numfmt::format_value(Value(1.25), f, false).text;
        // 1.25 rounds half up to 1.3, and the quoted number that follows differs per code, so only
        // the first three characters are compared.
        if (s.substr(0, 3) != "1.3") ADD_FAILURE() << s;
      }
    });
  }
  // Joining comes before the size check, so no thread is still adding entries; a std::thread
  // destroyed while joinable would also end the program.
  for (auto& th : threads) th.join();
  EXPECT_LE(numfmt::format_cache_size(), 2 * numfmt::kFormatCacheGeneration);
}

}  // namespace numfmt_test
