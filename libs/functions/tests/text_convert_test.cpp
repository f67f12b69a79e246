// FIXED, DOLLAR, BAHTTEXT, VALUE, NUMBERVALUE, VALUETOTEXT and ARRAYTOTEXT. Expected
// texts written out by hand from the rules (Thai words composed digit by digit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/text.h"
#include "test_support.h"

namespace text_convert_test {

using namespace fntest;

// Holds Arg rather than Value so that a case can mark an argument as referenced; name is both the
// function to call and the label of a failure.
struct Case {
  const char* name;
  std::vector<Arg> args;
  Value want;
};

Arg v(Value x) { return Arg::val(std::move(x)); }
// An empty direct value in an argument's place. It is not the same as leaving the argument out:
// FIXED then rounds to 0 decimals ("1,235") instead of the default 2.
const Arg kOmitted = Arg::val(Value());

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Adds the function name to failures inside this iteration, since the line reported is the
    // same for all cases.
    SCOPED_TRACE(c.name);
    Value got = call(c.name, c.args);
    EXPECT_VALUE(got, c.want);
  }
}

TEST(TextConvert, FixedAndDollar) {
  // Halves round away from zero on the decimal value as written: 2.675 becomes 2.68 although its
  // double lies slightly below. Negative decimals round left of the point, so 1234.5 with -2 gives
  // 1,200. A result that rounds to zero loses its minus sign, and DOLLAR puts negatives in
  // parentheses. The third FIXED argument turns the grouping commas off.
  run({
      {"FIXED", {v(1234.567)}, Value("1,234.57")},
      {"FIXED", {v(1234.567), v(1), v(true)}, Value("1234.6")},
      {"FIXED", {v(-1234.567), v(0)}, Value("-1,235")},
      {"FIXED", {v(1234.5), v(-2)}, Value("1,200")},
      {"FIXED", {v(0.5), v(0)}, Value("1")},
      {"FIXED", {v(-0.4), v(0)}, Value("0")},
      {"FIXED", {v(1), v(128)}, Value(CellError::Value)},
      {"FIXED", {v(1e300)}, Value(CellError::Num)},
      {"FIXED", {v(2.675), v(2)}, Value("2.68")},
      {"FIXED", {v(1234567.891), v(2)}, Value("1,234,567.89")},
      {"FIXED", {v(123456), v(-400)}, Value("0")},
      {"FIXED", {v(999.5), v(0)}, Value("1,000")},
      {"FIXED", {v(1234.567), kOmitted}, Value("1,235")},
      {"FIXED", {v("x")}, Value(CellError::Value)},
      {"DOLLAR", {v(1234.567)}, Value("$1,234.57")},
      {"DOLLAR", {v(-1234.567)}, Value("($1,234.57)")},
      {"DOLLAR", {v(99.5), v(0)}, Value("$100")},
      {"DOLLAR", {v(0.125), v(2)}, Value("$0.13")},
      {"DOLLAR", {v(5), v(200)}, Value(CellError::Value)},
  });
  // 127 decimals is the largest count accepted; 128 is expected to fail in the table above.
  std::string one = "1." + std::string(127, '0');
  EXPECT_VALUE(callv("FIXED", {1, 127}), Value(one));
}

TEST(TextConvert, Bahttext) {
  // A final one is read "เอ็ด" after tens or hundreds (11, 21, 101) but "หนึ่ง" when it stands
  // alone in its group of six digits, as in 1000001. Amounts below one baht name only the satang.
  // -0.001 rounds to zero and loses its minus word.
  run({
      {"BAHTTEXT", {v(0)}, Value("ศูนย์บาทถ้วน")},
      {"BAHTTEXT", {v(1)}, Value("หนึ่งบาทถ้วน")},
      {"BAHTTEXT", {v(11)}, Value("สิบเอ็ดบาทถ้วน")},
      {"BAHTTEXT", {v(21)}, Value("ยี่สิบเอ็ดบาทถ้วน")},
      {"BAHTTEXT", {v(101)}, Value("หนึ่งร้อยเอ็ดบาทถ้วน")},
      {"BAHTTEXT", {v(1000001)}, Value("หนึ่งล้านหนึ่งบาทถ้วน")},
      {"BAHTTEXT", {v(1.25)}, Value("หนึ่งบาทยี่สิบห้าสตางค์")},
      {"BAHTTEXT", {v(0.5)}, Value("ห้าสิบสตางค์")},
      {"BAHTTEXT", {v(-0.5)}, Value("ลบห้าสิบสตางค์")},
      {"BAHTTEXT", {v(-0.001)}, Value("ศูนย์บาทถ้วน")},
      {"BAHTTEXT", {v(21.21)}, Value("ยี่สิบเอ็ดบาทยี่สิบเอ็ดสตางค์")},
      {"BAHTTEXT", {v(1e12)}, Value("หนึ่งล้านล้านบาทถ้วน")},
      {"BAHTTEXT", {v(-345)}, Value("ลบสามร้อยสี่สิบห้าบาทถ้วน")},
      {"BAHTTEXT", {v(CellError::NA)}, Value(CellError::NA)},
  });
  // Leading zeros are skipped, so the digits read as 12.
  EXPECT_EQ(functions::text::thai_number("0012"), "สิบสอง");
  EXPECT_EQ(functions::text::thai_number(""), "ศูนย์");
}

TEST(TextConvert, ValueAndNumbervalue) {
  // VALUE converts text and a blank reference but rejects a logical. In NUMBERVALUE each percent
  // sign divides by 100, so 12%% is 0.0012. Group separators may stand anywhere before the decimal
  // separator but not after it, and only the first character of a separator argument counts. The
  // byte strings are split into pieces because a hex escape would otherwise take the digit after
  // it as part of itself.
  run({
      {"VALUE", {v(" 1,234.5 ")}, Value(1234.5)},
      {"VALUE", {v("12%")}, Value(0.12)},
      {"VALUE", {v(true)}, Value(CellError::Value)},
      {"VALUE", {v("abc")}, Value(CellError::Value)},
      {"VALUE", {Arg::ref(Value())}, Value(0)},
      {"VALUE", {v("1/1/1900")}, Value(1)},
      {"VALUE", {v(7)}, Value(7)},
      {"VALUE", {v(CellError::Div0)}, Value(CellError::Div0)},
      {"VALUE", {v("-0")}, Value(0)},
      {"NUMBERVALUE", {v("1.234,5"), v(","), v(".")}, Value(1234.5)},
      {"NUMBERVALUE", {v("1 234")}, Value(1234)},
      {"NUMBERVALUE", {v("12%%")}, Value(0.0012)},
      {"NUMBERVALUE", {v("")}, Value(0)},
      {"NUMBERVALUE", {v("%")}, Value(CellError::Value)},
      {"NUMBERVALUE", {v("1,2.3"), v("."), v(",")}, Value(12.3)},
      {"NUMBERVALUE", {v("1.2,3")}, Value(CellError::Value)},
      {"NUMBERVALUE", {v("1.2.3")}, Value(CellError::Value)},
      {"NUMBERVALUE", {v("1"), v(","), v(",")}, Value(CellError::Value)},
      {"NUMBERVALUE", {v("1"), v("")}, Value(CellError::Value)},
      {"NUMBERVALUE", {v("1"), kOmitted}, Value(CellError::Value)},
      // No-break, narrow no-break and ideographic spaces go; a zero-width space stays.
      {"NUMBERVALUE", {v("1\xC2\xA0" "2\xE2\x80\xAF" "3\xE3\x80\x80")}, Value(123)},
      {"NUMBERVALUE", {v("1\xE2\x80\x8B" "2")}, Value(CellError::Value)},
      {"NUMBERVALUE", {v(" \t ")}, Value(0)},
      {"NUMBERVALUE", {v("2,5"), v(",,"), v(".x")}, Value(2.5)},
  });
}

TEST(TextConvert, ValueToTextAndArrayToText) {
  // Format 1 writes text in quotes with inner quotes doubled, and ARRAYTOTEXT adds braces, with
  // commas between columns and semicolons between rows. Format 0 joins the elements row by row
  // with a comma and a space. Formats outside 0 and 1 give #VALUE!, and 1e300 gives #NUM!.
  run({
      {"VALUETOTEXT", {v("a\"b"), v(1)}, Value("\"a\"\"b\"")},
      {"VALUETOTEXT", {v("a\"b"), v(0)}, Value("a\"b")},
      {"VALUETOTEXT", {v(CellError::NA)}, Value("#N/A")},
      {"VALUETOTEXT", {v(1), v(2)}, Value(CellError::Value)},
      {"VALUETOTEXT", {v(1), v(1e300)}, Value(CellError::Num)},
      {"VALUETOTEXT", {v(0.1), v(1)}, Value("0.1")},
      {"VALUETOTEXT", {v(true), v(1)}, Value("TRUE")},
      {"VALUETOTEXT", {v(Value()), v(1)}, Value("")},
      {"ARRAYTOTEXT", {v(arr({{1, "a"}, {true, CellError::NA}}))}, Value("1, a, TRUE, #N/A")},
      {"ARRAYTOTEXT", {v(arr({{1, "a"}, {true, CellError::NA}})), v(1)}, Value("{1,\"a\";TRUE,#N/A}")},
      {"ARRAYTOTEXT", {v("x"), v(1)}, Value("{\"x\"}")},
      {"ARRAYTOTEXT", {v(row({1, 2})), v(3)}, Value(CellError::Value)},
  });
  // format is lifted: one text per format.
  EXPECT_VALUE(callv("ARRAYTOTEXT", {row({1, "b"}), col({0, 1})}), col({"1, b", "{1,\"b\"}"}));
}

TEST(TextConvert, FormatFixedWritesExactDecimals) {
  // The sign is left out of the result, so a caller has to add it. true switches grouping on here,
  // the reverse of the third argument of FIXED.
  EXPECT_EQ(functions::text::format_fixed(2, true, -1234567.126), "1,234,567.13");
  // A negative count prints no fraction; the number passed is already a multiple of 1000.
  EXPECT_EQ(functions::text::format_fixed(-3, true, 1234000), "1,234,000");
  EXPECT_EQ(functions::text::format_fixed(0, true, 123), "123");
  EXPECT_EQ(functions::text::format_fixed(3, false, 0.1), "0.100");
  // Twenty decimals reach past what 0.1 can hold, so the digits of the stored double appear
  // instead of padding zeros.
  EXPECT_EQ(functions::text::format_fixed(20, false, 0.1), "0.10000000000000000555");
}

}  // namespace text_convert_test
