/*
 * Checks how typed text becomes a cell value: numbers, percentages, currency, fractions, dates,
 * times, booleans and errors, and the number format that goes with them. The first tests go
 * through parse_input, which falls back to text when nothing else fits; later ones call the
 * narrower parsers, which return nothing instead. Expected dates come either as literal serials or
 * from the date module.
 */
#include "core/parse.h"

#include <string>

#include <gtest/gtest.h>

#include "core/date.h"

namespace parse_test {

using core::value::CellError;
using core::value::Value;

// Serial in the 1900 system. The result is dereferenced unchecked, so pass only dates that exist
// there.
double serial(int y, int m, int d) { return *core::date::serial_from_ymd(false, y, m, d); }

// One entry with the value and format code it must produce.
struct Row {
  std::string entry;
  Value value;
  const char* code;  // nullptr: no format
};

TEST(ParseInput, Table1900) {
  // Entries without a year, such as "1/2" and "5-Sept", take the current one, so their expected
  // serials are computed at run time.
  const int cy = core::date::current_year();
  // Near misses stay text exactly as typed, as "12,34" does for its wrong grouping. A leading
  // apostrophe forces text, and a lone one gives empty text, which differs from the empty value of
  // "". Two-digit years split between centuries: 24 is 2024 and 99 is 1999. "Jan-5" is January
  // 2005, not the fifth. "25:00" exceeds a day, so it gives 25/24 with the [h] format.
  const Row rows[] = {
      {"", Value(), nullptr},
      {"'123", Value("123"), nullptr},
      {"'", Value(""), nullptr},
      {"' padded ", Value(" padded "), nullptr},
      {"  TRUE  ", Value(true), nullptr},
      {"fAlSe", Value(false), nullptr},
      {"#n/a", Value(CellError::NA), nullptr},
      {" 42 ", Value(42.0), nullptr},
      {"abc ", Value("abc "), nullptr},
      {"1e400", Value("1e400"), nullptr},
      {"1,234", Value(1234.0), "#,##0"},
      {"1,234.50", Value(1234.5), "#,##0.00"},
      {"12,34", Value("12,34"), nullptr},
      {",123", Value(",123"), nullptr},
      {"1.5E3", Value(1500.0), "0.00E+00"},
      {".5", Value(0.5), nullptr},
      {"5.", Value(5.0), nullptr},
      {"+7", Value(7.0), nullptr},
      {"-7", Value(-7.0), nullptr},
      {"-0", Value(0.0), nullptr},
      {"(7)", Value(-7.0), nullptr},
      {"(7", Value("(7"), nullptr},
      {"()", Value("()"), nullptr},
      {"( $1,000.00 )", Value(-1000.0), "\"$\"#,##0.00"},
      {"5%", Value(0.05), "0%"},
      {"12.5 %", Value(0.125), "0.00%"},
      {"-5%", Value(-0.05), "0%"},
      {"$5", Value(5.0), "\"$\"#,##0"},
      {"$-5", Value(-5.0), "\"$\"#,##0"},
      {"-$5", Value(-5.0), "\"$\"#,##0"},
      {"- $ 5", Value(-5.0), "\"$\"#,##0"},
      {"$5%", Value(0.05), "\"$\"#,##0"},
      {"$", Value("$"), nullptr},
      {"1 1/2", Value(1.5), "# ?/?"},
      {"-1 1/2", Value(-1.5), "# ?/?"},
      {"0 3/4", Value(0.75), "# ?/?"},
      {"1 1/0", Value("1 1/0"), nullptr},
      {"1/2", Value(serial(cy, 1, 2)), "d-mmm"},
      {"10:30", Value(0.4375), "h:mm"},
      {"10:30:15", Value((10 * 3600 + 30 * 60 + 15) / 86400.0), "h:mm:ss"},
      {"10:30 pm", Value(22.5 / 24), "h:mm AM/PM"},
      {"10:30:15 AM", Value((10 * 3600 + 30 * 60 + 15) / 86400.0), "h:mm:ss AM/PM"},
      {"12:00 am", Value(0.0), "h:mm AM/PM"},
      {"5 p", Value(17.0 / 24), "h:mm AM/PM"},
      {"13:00 pm", Value("13:00 pm"), nullptr},
      {"10:60", Value("10:60"), nullptr},
      {"25:00", Value(25.0 / 24), "[h]:mm:ss"},
      {"10", Value(10.0), nullptr},
      {"2024-01-05", Value(45296.0), "yyyy-mm-dd"},
      {"2024/1/5", Value(45296.0), "yyyy-mm-dd"},
      {"1/5/2024", Value(45296.0), "m/d/yyyy"},
      {"1/5/24", Value(45296.0), "m/d/yyyy"},
      {"1/5/99", Value(serial(1999, 1, 5)), "m/d/yyyy"},
      {"5-Jan-2024", Value(45296.0), "d-mmm-yy"},
      {"Jan 5, 2024", Value(45296.0), "d-mmm-yy"},
      {"5 January 2024", Value(45296.0), "d-mmm-yy"},
      {"Jan-2024", Value(45292.0), "mmm-yy"},
      {"Jan-5", Value(serial(2005, 1, 1)), "mmm-yy"},
      {"1/2024", Value(45292.0), "mmm-yy"},
      {"5-Sept", Value(serial(cy, 9, 5)), "d-mmm"},
      {"2/30", Value("2/30"), nullptr},
      {"4/31/2024", Value("4/31/2024"), nullptr},
      {"13/1/2024", Value("13/1/2024"), nullptr},
      {"2/29/1900", Value(60.0), "m/d/yyyy"},
      {"1/1/1899", Value("1/1/1899"), nullptr},
      {"January 2024", Value("January 2024"), nullptr},
      {"1/5/2024 10:30", Value(45296.4375), "m/d/yyyy h:mm"},
      {"Ma-2024", Value("Ma-2024"), nullptr},
  };
  for (const auto& r : rows) {
    auto p = core::parse::parse_input(r.entry, false);
    // Numbers are compared exactly here, without the 15-digit tolerance of compare(). Since 0.0 ==
    // -0.0, the "-0" row passes with either sign of zero.
    EXPECT_EQ(p.value, r.value) << "entry |" << r.entry << "| got " << p.value.display();
    if (r.code) {
      EXPECT_EQ(p.format, std::optional<std::string_view>(r.code)) << r.entry;
    } else {
      // The streamed message is evaluated only when the expectation fails, which is when a format
      // is present, so the dereference has something to read.
      EXPECT_FALSE(p.format) << r.entry << " got " << *p.format;
    }
  }
}

TEST(ParseInput, System1904) {
  // The same date is 45296 in the 1900 system; the 1904 system counts 1462 fewer days, giving
  // 43834.
  EXPECT_EQ(core::parse::parse_input("1/5/2024", true).value, Value(43834.0));
  // A date before the system's first day has no serial, so the entry remains text.
  EXPECT_EQ(core::parse::parse_input("1/5/1903", true).value, Value("1/5/1903"));
}

// Each pair of parentheses negates the number. 200,000 pairs cancel out to 7, and one more pair
// makes -7. A parser that called itself for each pair would risk exhausting the stack at this
// depth.
TEST(ParseNumeric, DeepParenthesesDoNotRecurse) {
  std::string s(200000, '(');
  s += "7";
  s += std::string(200000, ')');
  auto r = core::parse::parse_numeric(s, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, 7.0);  // an even count of negations
  s.insert(0, "(");
  s += ")";
  EXPECT_EQ(core::parse::parse_numeric(s, false)->value, -7.0);
}

// read_decimal takes a bare decimal only: a plus sign, an unfinished exponent, "inf" and
// hexadecimal are refused. parse_number_text also allows surrounding spaces, a plus sign and
// commas, provided the groups are complete.
TEST(ParseNumeric, CheckedDecimals) {
  using core::parse::read_decimal;
  EXPECT_EQ(read_decimal("1e-400"), 0.0);  // underflow reads as zero, not as text
  EXPECT_FALSE(read_decimal("1e400"));
  EXPECT_FALSE(read_decimal("+5"));
  EXPECT_FALSE(read_decimal("1e"));
  EXPECT_FALSE(read_decimal("inf"));
  EXPECT_FALSE(read_decimal("0x10"));
  EXPECT_EQ(read_decimal("2E-4"), 2e-4);
  EXPECT_EQ(core::parse::parse_number_text("  +1,000  "), 1000.0);
  EXPECT_FALSE(core::parse::parse_number_text("1,00"));
}

// Long but valid numbers are read whatever their length.
TEST(ParseNumeric, LongNumbers) {
  std::string grouped = "1";
  for (int i = 0; i < 60; ++i) grouped += ",000";  // 241 characters: 1E+180
  ASSERT_TRUE(core::parse::parse_number_text(grouped));
  EXPECT_DOUBLE_EQ(*core::parse::parse_number_text(grouped), 1e180);
  // The half is far below the precision of a double near 1e180, so the sum must equal 1e180
  // exactly.
  EXPECT_EQ(core::parse::parse_number_text(grouped + ".5" + std::string(200, '0')), 1e180);
  EXPECT_FALSE(core::parse::parse_number_text(grouped + "0"));  // last group of four
  // The digit stands at the 401st decimal place, below the smallest subnormal double, so it reads
  // as zero. With 320 zeros the value is 1e-321, which a subnormal can still hold.
  EXPECT_EQ(core::parse::parse_number_text("0." + std::string(400, '0') + "1"), 0.0);
  EXPECT_EQ(core::parse::parse_number_text("0." + std::string(320, '0') + "1"), 1e-321);  // subnormal
  auto t = core::parse::parse_numeric("12:00:00." + std::string(60, '0'), false);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->value, 0.5);
  EXPECT_EQ(t->format, std::optional<std::string_view>("h:mm:ss"));
  // A long run of spaces between the time and its PM marker must not hide the marker: 1:30 PM is
  // 13.5 hours.
  auto pm = core::parse::parse_numeric("1:30" + std::string(100, ' ') + "PM", false);
  ASSERT_TRUE(pm);
  EXPECT_DOUBLE_EQ(pm->value, 13.5 / 24);
}

// A date and a time split at any space: the first space of a run stands for the run,
// and spaces before the last two runs cannot start a time.
TEST(ParseNumeric, DateAndTimeSplits) {
  const double d = serial(2024, 1, 5);
  // A want of -1 means the text must be refused, which is unambiguous because valid serials are
  // not negative. The date part may hold spaces itself, so "Jan 5 2024 1 pm" has to split after
  // the year, while "June 5, 2024" has no time at all.
  const std::pair<std::string, double> rows[] = {
      {"1/5/2024 10:30", d + 10.5 / 24},
      {"1/5/2024     10:30   pm", d + 22.5 / 24},
      {"Jan 5 2024 10:30 pm", d + 22.5 / 24},
      {"5 jan 2024 \t 1:00", d + 1.0 / 24},
      {"Jan 5 2024\u00a0 1:00", d + 1.0 / 24},
      {"Jan 5 2024 1:00 pm x", -1},
      {"Jan 5 2024 1 pm", d + 13.0 / 24},
      {"product item 00000123", -1},
      {"May June July", -1},
      {"June 5, 2024", serial(2024, 6, 5)},
  };
  for (const auto& [text, want] : rows) {
    auto r = core::parse::parse_numeric(text, false);
    if (want < 0) {
      EXPECT_FALSE(r) << text;
    } else {
      ASSERT_TRUE(r) << text;
      EXPECT_DOUBLE_EQ(r->value, want) << text;
    }
  }
}

// A lone number is no time unless am or pm follows. Hours may run to four digits, so the fraction
// can exceed one day: 9999:00 is 9999/24. In "1:30.5" the decimals belong to the minutes, giving
// 90.5/1440 with no seconds reported.
TEST(ParseTime, Shapes) {
  struct TRow { const char* text; bool ok; double frac; bool secs; bool ampm; };
  const TRow rows[] = {
      {"5 pm", true, 17.0 / 24, false, true}, {"5", false}, {"12 am", true, 0, false, true},
      {"1:2:3", true, 3723.0 / 86400, true, false}, {"1::3", false}, {"1:2:3:4", false},
      {"9999:00", true, 9999.0 / 24, false, false}, {"10000:00", false}, {"1:30.5", true, (60 + 30.5) / 1440, false, false},
      {"-1:00", false}, {"1:59:59.9", true, (3600 + 59 * 60 + 59.9) / 86400, true, false},
  };
  for (const auto& r : rows) {
    auto t = core::parse::parse_time(r.text);
    EXPECT_EQ(t.has_value(), r.ok) << r.text;
    if (t && r.ok) {
      EXPECT_DOUBLE_EQ(t->fraction, r.frac) << r.text;
      EXPECT_EQ(t->has_seconds, r.secs) << r.text;
      EXPECT_EQ(t->has_ampm, r.ampm) << r.text;
    }
  }
}

// A prefix needs to single out one month: "ma" fits March and May, and "ju" fits June and July, so
// both give nothing, written here as 0. Text longer than the name, like "decembers", fails too.
TEST(MonthName, Prefixes) {
  const std::pair<const char*, int> rows[] = {{"jan", 1}, {"janu", 1}, {"JANUARY", 1}, {"sept", 9}, {"ma", 0},
                                              {"mar", 3}, {"may", 5}, {"ju", 0}, {"jun", 6}, {"decembers", 0}};
  for (auto [t, m] : rows) EXPECT_EQ(core::parse::month_from_name(t).value_or(0), m) << t;
}

}  // namespace parse_test
