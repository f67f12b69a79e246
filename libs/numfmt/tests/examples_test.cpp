// Every documented example of the number-format language, one row each: a code and a
// value with the exact display text (colour, fill and overflow where they matter), the
// kind of a code, or the result of TEXT. Expected texts are worked out by hand.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "numfmt/numfmt.h"

namespace examples_test {

using core::value::CellError;
using core::value::Value;
using numfmt::Color;
using numfmt::FormatKind;

// Picks the entry point a row goes through: format_value, the kind of the parsed code, or
// text_function.
enum class Via { Display, Kind, Text };

// One row type serves all three routes, and each route reads only its own fields. For Display,
// colour and overflow are compared even when left at their defaults, so such a row demands no
// colour and no overflow; fill is compared only when set.
struct Row {
  Via via = Via::Display;
  std::string code;
  Value value;
  std::string text;
  std::optional<Color> color;
  std::optional<numfmt::render::Fill> fill;
  bool overflow = false;
  FormatKind kind = FormatKind::General;
  std::optional<CellError> error;
};

Row show(std::string code, Value v, std::string text) {
  Row r;
  r.code = std::move(code), r.value = std::move(v), r.text = std::move(text);
  return r;
}
Row coloured(std::string code, Value v, std::string text, Color c) {
  Row r = show(std::move(code), std::move(v), std::move(text));
  r.color = c;
  return r;
}
// An overflowing value is expected as exactly eight '#' characters with the flag set, whatever the
// code, so the text is fixed here.
Row overflow(std::string code, Value v) {
  Row r = show(std::move(code), std::move(v), "########");
  r.overflow = true;
  return r;
}
Row kind(std::string code, FormatKind k) {
  Row r;
  r.via = Via::Kind, r.code = std::move(code), r.kind = k;
  return r;
}
// Takes the value before the code, in the order of TEXT's arguments, whereas show takes the code
// first.
Row text_fn(Value v, std::string code, std::string text) {
  Row r;
  r.via = Via::Text, r.code = std::move(code), r.value = std::move(v), r.text = std::move(text);
  return r;
}
// The empty text is a filler: once error is set, Hold compares the error and does not look at the
// text.
Row text_err(Value v, std::string code, CellError e) {
  Row r = text_fn(std::move(v), std::move(code), "");
  r.error = e;
  return r;
}

const Color kRed = Color::named(Color::Red);
const Color kBlue = Color::named(Color::Blue);

// Date rows use day serials whose fraction is the time of day: 45292 is 2024-01-01, 0.5 is noon
// and 125/86400 is 02:05. Serial 60 shows as 2/29/1900, a day the 1900 system counts although it
// never existed, and 2958466 is one day past the end of 9999, so it overflows. 0.999999 of a day
// rounds up to 24:00:00 and wraps to 00:00:00.
std::vector<Row> rows() {
  std::vector<Row> r = {
      // Codes: sections, grouping, scaling, literals, fractions, dates, colours, conditions, tags.
      show("0.00;;", 1.5, "1.50"),
      show("0.00;;", -1.0, ""),
      show("0.00;;", 0.0, ""),
      show("a;b;c;d;e", 1.0, "a"),
      show("a;b;c;d;e", -1.0, "b"),
      show("a;b;c;d;e", 0.0, "c"),
      show("0\";\"", -5.0, "-5;"),
      show("\\;0", 5.0, ";5"),
      show("#,##0", 1234567.0, "1,234,567"),
      show("#,##0,", 1234567.0, "1,235"),
      show("0,,", 123456789.0, "123"),
      show(",0", 5.0, ",5"),
      show("0.0.0", 1.25, "1.2.5"),
      show("# ?/?", 1.5, "1 1/2"),
      show("0.0/2", 1.25, "1.3/2"),
      show("0E+0/4", 12345.0, "1E+4/4"),
      show("h:mm", 0.5, "12:00"),
      show("mm:ss", 125.0 / 86400.0, "02:05"),
      show("mm/dd", 45292.5, "01/01"),
      show("[h]:mm", 1.5, "36:00"),
      show("mmm", 45292.0, "Jan"),
      show("ss.000", 0.5000123, "01.063"),
      coloured("[Red]0", 5.0, "5", kRed),
      coloured("[COLOR12]0", 5.0, "5", Color::numbered(12)),
      show("[Color57]0", 5.0, "5"),
      show("[>=100]0", 100.0, "100"),
      show("[>=100]0", 99.5, "99.5"),
      show("[<abc]0", 5.5, "6"),
      show("[$\u20AC-407]0", 5.0, "\u20AC5"),
      show("[$-F800]dddd", 45292.0, "Monday"),
      show("GENERAL", 1234.5, "1234.5"),
      coloured("[Blue]GENERAL", 5.0, "5", kBlue),
      show("Gen", 5.0, "Gen"),
      show("_)", 5.0, " "),
      show("\\d", 5.0, "d"),
      // Number rendering.
      show("0.00", 1.005, "1.01"),
      show("0.00", 0.125, "0.13"),
      show("#,##0", 1234567.0, "1,234,567"),
      show("0,000", 5.0, "0,005"),
      show("#,##0,", 1234567.0, "1,235"),
      show("#,##0.00,,", 123456789.0, "123.46"),
      show(".00", 12.5, "12.50"),
      show("#.##", 0.5, ".5"),
      show("0.0#", 2.0, "2.0"),
      show("0.??", 1.5, "1.5 "),
      show("0.", 5.0, "5."),
      show("#", 0.0, ""),
      show("0%", 0.125, "13%"),
      show("0.00E+00", 12345.0, "1.23E+04"),
      show("0.00e-00", 0.00012, "1.20e-04"),
      show("0.0E+0", 0.0, "0.0E+0"),
      show("##0.0E+0", 12345.0, "12.3E+3"),
      show("# ?/?", 0.5, " 1/2"),
      show("# ?/?", 3.0, "3    "),
      show("?/?", 1.5, "3/2"),
      show("# ?\?/?\?", 0.3333333, "  1/3 "),
      show("# ?/4", 1.6, "1 2/4"),
      show("# ?/8", 0.99, "1    "),
      show("0 ?/10", 2.25, "2 3/10"),
      // Formats and display text.
      show("General", 1234.5, "1234.5"),
      show("general", 1234.5, "1234.5"),
      show("gEnErAl", 1234.5, "1234.5"),
      show("", 1234.5, "1234.5"),
      show("checkbox", 1234.5, "1234.5"),
      show("0.00", -1.5, "-1.50"),
      show("0.00;(0.00)", -1.5, "(1.50)"),
      show("0;-0;\"zero\"", 0.0, "zero"),
      show("0;-0;", 0.0, ""),
      show("0;;", -3.0, ""),
      coloured("[Red]0;[Blue]-0", -3.0, "-3", kBlue),
      show("[>100]\\b;[<0]\\n;0", 50.0, "50"),
      show("[>100]\\b;[<0]\\n;0", -5.0, "n"),
      show("[>100]\\b", 5.0, "5"),
      show("0;-0;0;@", Value::text("a"), "a"),
      show("\\(@\\)", Value::text("a"), "(a)"),
      overflow("yyyy", -1.0),
      overflow("yyyy", 2958466.0),
      show("@", 12.5, "12.5"),
      show("0.00", Value::text("abc"), "abc"),
      show("0.00", true, "TRUE"),
      kind("0.00", FormatKind::Number),
      kind("#,##0", FormatKind::Number),
      kind("$#,##0.00", FormatKind::Currency),
      kind("_($* #,##0.00_)", FormatKind::Accounting),
      kind("m/d/yyyy", FormatKind::Date),
      kind("h:mm", FormatKind::Time),
      kind("mm:ss", FormatKind::Time),
      kind("0%", FormatKind::Percentage),
      kind("# ?/?", FormatKind::Fraction),
      kind("0.00E+00", FormatKind::Scientific),
      kind("@", FormatKind::Text),
      kind("00000", FormatKind::Special),
      kind("General", FormatKind::General),
      kind("\"abc\"", FormatKind::Custom),
      text_fn(1234.5, "#,##0.00", "1,234.50"),
      text_fn(Value::text("1,000"), "0", "1000"),
      text_fn(Value::text("abc"), "0", "abc"),
      text_err(-1.0, "yyyy", CellError::Value),
      text_err(CellError::NA, "0", CellError::NA),
      text_fn(CellError::NA, "", ""),
      text_fn(true, "0", "TRUE"),
      // Dates, times, General widths (1900 system).
      show("yyyy-mm-dd", 45292.0, "2024-01-01"),
      show("d-mmm-yy", 45292.0, "1-Jan-24"),
      show("dddd, mmmm d", 45292.0, "Monday, January 1"),
      show("mmmmm", 45292.0, "J"),
      show("h:mm AM/PM", 0.75, "6:00 PM"),
      show("h:mm a/p", 0.25, "6:00 a"),
      show("hh:mm:ss", 0.999999, "00:00:00"),
      show("h:mm:ss.00", 0.5000001, "12:00:00.01"),
      show("[h]:mm", 1.5, "36:00"),
      show("[mm]:ss", 0.5, "720:00"),
      overflow("yyyy", 2958466.0),
      show("m/d/yyyy", 60.0, "2/29/1900"),
      show("General", 0.0, "0"),
      show("General", 123.456, "123.456"),
      show("General", 1.0 / 3.0, "0.333333333"),
      show("General", -1.0 / 3.0, "-0.33333333"),
      show("General", 12345678901.0, "12345678901"),
      show("General", 123456789012.0, "1.23457E+11"),
      show("General", 0.0001, "0.0001"),
      show("General", 0.00001, "1E-05"),
      show("General", 1e100, "1E+100"),
      show("General", 2.0 / 3.0, "0.666666667"),
      show("General", 0.1 + 0.2, "0.3"),
  };
  // No helper sets a fill, so this row is finished by hand. The code has no digit placeholder, so
  // 5 leaves no text, and the fill character stands at position 0.
  Row fill = show("*-", 5.0, "");
  fill.fill = numfmt::render::Fill{U'-', 0};
  r.push_back(fill);
  return r;
}

// Empty because the fixture only carries the Row parameter; there is no shared set-up.
class Examples : public ::testing::TestWithParam<Row> {};

TEST_P(Examples, Hold) {
  const Row& row = GetParam();
  switch (row.via) {
    case Via::Display: {
      // The false argument selects the 1900 date system, which the expected date texts rely on.
      auto f = numfmt::format_value(row.value, numfmt::NumberFormat::parse(row.code), false);
      EXPECT_EQ(f.text, row.text);
      EXPECT_EQ(f.color, row.color);
      EXPECT_EQ(f.overflow, row.overflow);
      // A code that produces a fill the row does not mention still passes, so a new row with '*'
      // in its code should set fill itself.
      if (row.fill) {
        EXPECT_EQ(f.fill, row.fill);
      }
      break;
    }
    case Via::Kind:
      // Compares the names and not the enum values, so a failure prints readable words.
      EXPECT_EQ(numfmt::format_kind_name(numfmt::NumberFormat::parse(row.code).kind()),
                numfmt::format_kind_name(row.kind));
      break;
    case Via::Text: {
      auto t = numfmt::text_function(row.value, row.code, false);
      if (row.error) {
        // The ASSERT has to come first: error() may be read only when there is no value, and the
        // value only when there is one. The message in the other branch calls error() too, but it
        // is evaluated only when that assertion fails.
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error(), *row.error);
      } else {
        ASSERT_TRUE(t.has_value()) << core::value::error_literal(t.error());
        EXPECT_EQ(*t, row.text);
      }
      break;
    }
  }
}

// Test names must be unique and made of letters, digits or underscores, which codes such as
// "#,##0" are not, and some codes repeat. The index avoids both problems, but inserting a row
// renumbers those after it.
std::string row_name(const ::testing::TestParamInfo<Row>& info) { return std::to_string(info.index); }

// Each row becomes its own test, such as AllParts/Examples.Hold/0, so one failing row does not
// stop the others and can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(AllParts, Examples, ::testing::ValuesIn(rows()), row_name);

}  // namespace examples_test
