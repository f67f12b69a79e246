/*
 * Checks the 8-byte `Value` cell type and what is built around it: error codes, arrays, number
 * text, ordering and the JSON form. The first tests pin how a value is stored: shared text and
 * arrays, borrowed handles, and tags that must not collide with a double. The later ones pin two
 * notions of sameness that must stay apart: `==` is exact, while `compare` rounds numbers, ignores
 * case and lets an empty value match 0, "" or false. Most tests run a table of rows through one
 * loop, so a new case is usually a new row.
 */
#include "core/value.h"

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.h"

namespace value_test {

using core::value::Array;
using core::value::CellError;
using core::value::Kind;
using core::value::Value;

TEST(Value, SizeAndCheapCopies) {
  static_assert(sizeof(Value) == 8);
  Value t("shared text");
  Value u = t;
  // The addresses are compared because equal contents would also pass if the copy had duplicated
  // the text.
  EXPECT_EQ(t.as_text().data(), u.as_text().data());  // one allocation, shared
  Value a(*Array::create(1, 2, {Value(1.0), Value("x")}));
  Value b = a;
  EXPECT_EQ(&a.as_array(), &b.as_array());
}

// A borrowed handle reads the value without a count of its own: copies of it count, and
// letting it go leaves the original's count as it was.
TEST(Value, BorrowedHandlesTakeNoCount) {
  const std::string text(40, 'q');
  // Each kind made twice apart: the expected value shares nothing with the original.
  auto make = [&](int kind) {
    return kind == 0 ? Value(text) : kind == 1 ? Value(*Array::create(1, 2, {Value(1.0), Value(text)})) : Value(2.5);
  };
  // Text and an array that itself holds text are counted kinds; the plain number covers a value
  // with nothing to count.
  for (int kind = 0; kind < 3; ++kind) {
    Value original = make(kind);
    const Value expect = make(kind);
    Value borrowed = Value::borrow(original);
    EXPECT_EQ(borrowed, expect);
    Value copy = borrowed;
    // The handle is let go before `original` is reset, so it never outlives the count it leans on;
    // from then on `copy` alone must hold the text or array.
    borrowed.forget();
    EXPECT_TRUE(borrowed.is_empty());
    original = Value();  // the copy's count keeps the text or array alive
    EXPECT_EQ(copy, expect);
  }
}

// Numbers share the word with the other kinds' tags: every double, NaNs of any sign and
// payload included, must stay a number, and no kind may read as another.
TEST(Value, EveryDoubleStaysANumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both zeros, the smallest subnormals (5e-324), the infinities and NaNs with chosen bits cover
  // the edges of the double range, where a tag test is likeliest to go wrong.
  const double doubles[] = {0.0, -0.0, 1.0, -1.0, 1e308, -1e308, 5e-324, -5e-324,
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            nan, -nan, std::numeric_limits<double>::signaling_NaN(),
                            std::bit_cast<double>(0xFFFB000000001234ull),  // a negative NaN over a kind's tag
                            std::bit_cast<double>(0xFFFFFFFFFFFFFFFFull), std::bit_cast<double>(0xFFF8000000000000ull)};
  for (double d : doubles) {
    // The trace shows the bit pattern, since several of these doubles are NaNs that would print
    // alike.
    SCOPED_TRACE(std::bit_cast<std::uint64_t>(d));
    Value v(d);
    ASSERT_EQ(v.kind(), Kind::Number);
    EXPECT_TRUE(v.is_number());
    EXPECT_FALSE(v.is_empty() || v.is_text() || v.is_bool() || v.is_error() || v.is_array() || v.is_counted());
    // A NaN has to come back as some NaN, its exact bits not being required. Other doubles are
    // compared bit by bit, because `==` could not tell -0.0 from 0.0.
    if (std::isnan(d)) {
      EXPECT_TRUE(std::isnan(v.as_number()));
      EXPECT_FALSE(v == Value(d));  // IEEE equality, as before
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(v.as_number()), std::bit_cast<std::uint64_t>(d));
      EXPECT_EQ(Value(v), v);
    }
  }
  EXPECT_TRUE(std::signbit(Value(-0.0).as_number()));
  // The two zeros differ in their sign bit yet are equal, so equality of numbers cannot be a
  // comparison of the stored words.
  EXPECT_EQ(Value(0.0), Value(-0.0));
}

TEST(Value, KindsKeepTheirPayload) {
  struct Row { Value v; Kind kind; };
  const Row rows[] = {{Value(), Kind::Empty},          {Value(true), Kind::Bool},
                      {Value(false), Kind::Bool},      {Value(CellError::Circ), Kind::Error},
                      {Value(CellError::Null), Kind::Error}, {Value(""), Kind::Text},
                      {Value("abc"), Kind::Text},      {Value(Array::scalar(Value(2.0))), Kind::Array}};
  for (const auto& r : rows) {
    EXPECT_EQ(r.v.kind(), r.kind);
    EXPECT_FALSE(r.v.is_number());
    // Empty text still reports itself as counted, like any other text; being counted follows from
    // the kind and not from the length.
    EXPECT_EQ(r.v.is_counted(), r.kind == Kind::Text || r.kind == Kind::Array);
  }
  EXPECT_TRUE(Value(true).as_bool());
  EXPECT_FALSE(Value(false).as_bool());
  EXPECT_EQ(Value(CellError::Circ).as_error(), CellError::Circ);
  EXPECT_EQ(Value(CellError::Null).as_error(), CellError::Null);
  // Empty, false and the error numbered 0 are easily confused if only payloads are compared, so
  // the kind must take part in equality.
  EXPECT_NE(Value(false), Value());
  EXPECT_NE(Value(CellError::Null), Value(false));
  EXPECT_EQ(Value(""), Value(core::value::Text()));
  Value moved("x");
  Value to(std::move(moved));
  EXPECT_TRUE(moved.is_empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(to.as_text(), "x");
}

TEST(CellError, LiteralsNamesAndParse) {
  struct Row { CellError e; const char* literal; const char* name; };
  // Rows stand in the order of the enum's numeric values, which the loop checks against `i`. The
  // loop's bound is `kCellErrorCount` and not the table's length, so a new error code needs its
  // row here, in its own place.
  const Row rows[] = {
      {CellError::Null, "#NULL!", "Null"},          {CellError::Div0, "#DIV/0!", "Div0"},
      {CellError::Value, "#VALUE!", "Value"},       {CellError::Ref, "#REF!", "Ref"},
      {CellError::Name, "#NAME?", "Name"},          {CellError::Num, "#NUM!", "Num"},
      {CellError::NA, "#N/A", "NA"},                {CellError::GettingData, "#GETTING_DATA", "GettingData"},
      {CellError::Spill, "#SPILL!", "Spill"},       {CellError::Calc, "#CALC!", "Calc"},
      {CellError::Circ, "#CIRC!", "Circ"},
  };
  for (int i = 0; i < core::value::kCellErrorCount; ++i) {
    EXPECT_EQ(static_cast<int>(rows[i].e), i);
    EXPECT_EQ(core::value::error_literal(rows[i].e), rows[i].literal);
    EXPECT_EQ(core::value::error_name(rows[i].e), rows[i].name);
    EXPECT_EQ(core::value::parse_error(rows[i].literal), rows[i].e);
  }
  // Parsing ignores case but wants the whole literal: surrounding spaces are not trimmed and a
  // prefix does not match.
  EXPECT_EQ(core::value::parse_error("#n/a"), CellError::NA);
  EXPECT_EQ(core::value::parse_error("#getting_data"), CellError::GettingData);
  EXPECT_EQ(core::value::parse_error(" #N/A"), std::nullopt);
  EXPECT_EQ(core::value::parse_error("#N/A "), std::nullopt);
  EXPECT_EQ(core::value::parse_error("#N/"), std::nullopt);
  EXPECT_EQ(core::value::parse_error(""), std::nullopt);
}

// An array has at least one row and one column, and exactly rows times columns values: 5 values
// are refused for 2 by 3, which needs 6.
TEST(Array, ConstructionKeepsInvariant) {
  EXPECT_FALSE(Array::create(2, 3, std::vector<Value>(5)));
  EXPECT_FALSE(Array::create(0, 3, {}));
  EXPECT_FALSE(Array::create(1ull << 40, 1ull << 40, std::vector<Value>(1)));  // product overflow
  // With no values to hold, `row` and `column` give a 1 by 1 array containing the Calc error, so
  // an array is never empty.
  auto r = Array::row({});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.at(0, 0), Value(CellError::Calc));
  EXPECT_EQ(Array::column({}).at(0, 0), Value(CellError::Calc));
  // Values are given row by row: 1 2 3, then 4 5 6. Transposing swaps the indices, so (2, 1) reads
  // the old (1, 2), which is 6, and (0, 1) reads the old (1, 0), which is 4.
  auto a = *Array::create(2, 3, {Value(1.0), Value(2.0), Value(3.0), Value(4.0), Value(5.0), Value(6.0)});
  auto t = a.transpose();
  EXPECT_EQ(t.rows(), 3u);
  EXPECT_EQ(t.cols(), 2u);
  EXPECT_EQ(t.at(2, 1), Value(6.0));
  EXPECT_EQ(t.at(0, 1), Value(4.0));
  EXPECT_EQ(Array::row({Value(1.0), Value(2.0)}).cols(), 2u);
  EXPECT_EQ(Array::column({Value(1.0), Value(2.0)}).rows(), 2u);
}

TEST(Value, Conversions) {
  // Text converts to a logical by its word, in any case, without trimming and without reading
  // digits: "1" fails although the number 2.0 gives true. `to_number` below is more lenient and
  // accepts outer spaces, a percent sign, a currency sign and thousands separators.
  EXPECT_EQ(Value("FaLsE").to_bool(), false);
  EXPECT_EQ(Value("yes").to_bool().error(), CellError::Value);
  EXPECT_EQ(Value(" true").to_bool().error(), CellError::Value);
  EXPECT_EQ(Value("1").to_bool().error(), CellError::Value);
  EXPECT_EQ(Value(2.0).to_bool(), true);
  EXPECT_EQ(Value(0.0).to_bool(), false);
  EXPECT_EQ(Value().to_bool(), false);
  EXPECT_EQ(Value("abc").to_number().error(), CellError::Value);
  EXPECT_EQ(Value(true).to_number(), 1.0);
  EXPECT_EQ(Value().to_number(), 0.0);
  EXPECT_EQ(Value("  12.5  ").to_number(), 12.5);
  EXPECT_EQ(Value("\u00a012%").to_number(), 0.12);  // Unicode white space trimmed
  EXPECT_EQ(Value("$1,000").to_number(), 1000.0);
  EXPECT_EQ(Value(CellError::Ref).to_number().error(), CellError::Ref);
  // An array converts through its top-left value, so the error there is the result and the 1.0
  // beside it plays no part.
  auto arr = Value(*Array::create(1, 2, {Value(CellError::NA), Value(1.0)}));
  EXPECT_EQ(arr.to_text().error(), CellError::NA);
  EXPECT_EQ(arr.scalar(), Value(CellError::NA));
  EXPECT_EQ(Value(1.5).to_text()->view(), "1.5");
  EXPECT_EQ(Value(true).to_text()->view(), "TRUE");
  EXPECT_EQ(Value().to_text()->view(), "");
  EXPECT_EQ(Value(CellError::Div0).display(), "#DIV/0!");
  EXPECT_EQ(Value(false).display(), "FALSE");
}

TEST(Value, ExactEquality) {
  EXPECT_NE(Value(0.1 + 0.2), Value(0.3));  // equality is exact; only compare rounds
  EXPECT_EQ(Value(1.0), Value(1.0));
  // Case counts here, and so does empty against "" below, though `compare` reports both pairs as
  // equal.
  EXPECT_NE(Value("abc"), Value("ABC"));
  EXPECT_NE(Value(1.0), Value(true));
  EXPECT_EQ(Value(), Value());
  EXPECT_NE(Value(), Value(""));
  // The two arrays are built separately, so they are equal by their contents and not by a shared
  // allocation.
  EXPECT_EQ(Value(*Array::create(1, 1, {Value("x")})), Value(*Array::create(1, 1, {Value("x")})));
}

TEST(NumberText, GeneralText) {
  struct Row { double x; const char* text; };
  // Text carries at most 15 significant digits, so 0.1 + 0.2 shows as 0.3. The rows sit on both
  // sides of each switch to scientific form: 999999999999999 stays plain and 1e15 does not; 1e-9
  // stays plain and 9.99e-10 does not. NaN and infinity read as "0", and negative zero loses its
  // sign.
  const Row rows[] = {
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {123456789.123456789, "123456789.123457"},
      {100, "100"},
      {1e15, "1E+15"},
      {999999999999999, "999999999999999"},
      {1e-9, "0.000000001"},
      {9.99e-10, "9.99E-10"},
      {-0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {100000000000000.5, "100000000000000"},
      {-2.5, "-2.5"},
      {1234.5678, "1234.5678"},
      {-7e15, "-7E+15"},
      {1.23456789012346e18, "1.23456789012346E+18"},
      {0.000123, "0.000123"},
  };
  for (const auto& r : rows) EXPECT_EQ(core::value::number_to_text(r.x), r.text) << r.x;
  EXPECT_EQ(core::value::sci_text(15, 1e100), "1E+100");
  EXPECT_EQ(core::value::sci_text(15, -1.23e-10), "-1.23E-10");
  EXPECT_EQ(core::value::sci_text(15, 2.5e100), "2.5E+100");
  EXPECT_EQ(core::value::sci_text(15, 1e-10), "1E-10");
  // Trailing zeros go only after a decimal point, along with a point left bare, so "1200" keeps
  // its zeros. A result of zero also drops its minus sign.
  EXPECT_EQ(core::value::trim_decimal("12.500"), "12.5");
  EXPECT_EQ(core::value::trim_decimal("3.000"), "3");
  EXPECT_EQ(core::value::trim_decimal("-0.000"), "0");
  EXPECT_EQ(core::value::trim_decimal("1200"), "1200");
}

TEST(Compare, Numbers) {
  using core::value::compare_numbers;
  EXPECT_TRUE(compare_numbers(0.1 + 0.2, 0.3) == 0);
  // Numbers compare as if rounded to 15 significant digits: 1.000000000000001 needs 16 and falls
  // back to 1, while 1.00000000000001 on the next line needs just 15 and stays larger.
  EXPECT_TRUE(compare_numbers(1, 1.000000000000001) == 0);
  EXPECT_TRUE(compare_numbers(1, 1.00000000000001) < 0);
  EXPECT_TRUE(compare_numbers(2, 1) > 0);
  EXPECT_TRUE(compare_numbers(-1e300, 1e300) < 0);
}

TEST(Compare, TotalOrder) {
  using core::value::compare;
  Value arr1(*Array::create(1, 1, {Value(1.0)})), arr2(*Array::create(1, 1, {Value("z")}));
  struct Row { Value a, b; int expected; };
  // Against a number, text or logical, an empty value acts as 0, "" or false, hence above -1 and
  // below 1. Between those kinds the kind decides before the value: a number sorts below text and
  // text below a logical, so true is above "zzz". Empty sorts above an error and below an array,
  // and two arrays tie whatever they hold.
  const Row rows[] = {
      {Value(), Value(0.0), 0},
      {Value(), Value(""), 0},
      {Value(), Value(false), 0},
      {Value(), Value(-1.0), 1},
      {Value(), Value(1.0), -1},
      {Value(), Value("a"), -1},
      {Value(), Value(true), -1},
      {Value("abc"), Value("ABC"), 0},
      {Value(1.0), Value("1"), -1},
      {Value(true), Value("zzz"), 1},
      {Value(CellError::NA), Value(CellError::Div0), 1},
      {Value(), Value(CellError::Ref), 1},
      {arr1, arr2, 0},
      {Value(), arr1, -1},
      {Value(false), Value(true), -1},
      {Value("a"), Value("ab"), -1},
      {Value("\u00c9cole"), Value("\u00e9COLE"), 0},
      {Value("Stra\u00dfe"), Value("STRASSE"), 1},  // ß lower-cases to itself, > s
  };
  for (const auto& r : rows) {
    auto c = compare(r.a, r.b);
    int got = c < 0 ? -1 : c > 0 ? 1 : 0;
    EXPECT_EQ(got, r.expected) << r.a.display() << " vs " << r.b.display();
    // Swapping the operands must flip the sign, so each row checks both directions and a pair need
    // not be listed twice.
    auto rev = compare(r.b, r.a);
    EXPECT_EQ(rev < 0 ? -1 : rev > 0 ? 1 : 0, -r.expected);
  }
}

TEST(ValueJson, RoundTripAndForms) {
  Value arr(*Array::create(1, 2, {Value(2.5), Value(CellError::Div0)}));
  const Value values[] = {Value(), Value(2.5), Value("hi"), Value(true), Value(CellError::NA), arr};
  for (const auto& v : values) {
    nlohmann::ordered_json j = v;
    auto back = core::value::value_from_json(j);
    // A failed read stops the test here, before `*back` is dereferenced, and prints the reader's
    // own message.
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, v);
  }
  // `ordered_json` keeps keys in insertion order, so these strings also pin that "t" is written
  // before "v". An empty value writes no "v".
  EXPECT_EQ(nlohmann::ordered_json(Value()).dump(), R"({"t":"Empty"})");
  EXPECT_EQ(nlohmann::ordered_json(Value(2.5)).dump(), R"({"t":"Number","v":2.5})");
  EXPECT_EQ(nlohmann::ordered_json(Value(CellError::Div0)).dump(), R"({"t":"Error","v":"Div0"})");
  EXPECT_EQ(nlohmann::ordered_json(arr).dump(),
            R"({"t":"Array","v":{"rows":1,"cols":2,"data":[{"t":"Number","v":2.5},{"t":"Error","v":"Div0"}]}})");
  // Readers accept either key order and the two-element array form.
  EXPECT_EQ(*core::value::value_from_json(nlohmann::ordered_json::parse(R"({"v":"x","t":"Text"})")), Value("x"));
  EXPECT_EQ(*core::value::value_from_json(nlohmann::ordered_json::parse(R"(["Bool",true])")), Value(true));
  // Bad input comes back as a failed result: an unknown kind, an array whose 2 by 2 shape needs 4
  // values but has none, and a payload of the wrong type.
  EXPECT_FALSE(core::value::value_from_json(nlohmann::ordered_json::parse(R"({"t":"Nope"})")));
  EXPECT_FALSE(core::value::value_from_json(
      nlohmann::ordered_json::parse(R"({"t":"Array","v":{"rows":2,"cols":2,"data":[]}})")));
  EXPECT_FALSE(core::value::value_from_json(nlohmann::ordered_json::parse(R"({"t":"Number","v":"x"})")));
}

}  // namespace value_test
