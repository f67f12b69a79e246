/*
 * Fixes what the JSON reader accepts and the exact wording and position of its errors. parse gives
 * either a value or an error, whose what is the bare reason and whose text() adds line and column.
 * The cases also settle how numbers are typed, how deep nesting may go, when a repeated key is an
 * error and which byte sequences count as UTF-8.
 */
#include <gtest/gtest.h>

#include "json_reader.h"

namespace tallymor::json_reader {
namespace {

TEST(JsonReader, Values) {
  struct Case {
    const char* text;
    nlohmann::json want;
  } cases[] = {
      {" {\"a\": [1, -2, 3.5, true, null, \"x\"]} ", {{"a", {1, -2, 3.5, true, nullptr, "x"}}}},
      {"\"\\u00e9\\ud83d\\ude00\\n\\/\"", "\xC3\xA9\xF0\x9F\x98\x80\n/"},
      {"18446744073709551615", 18446744073709551615ull},
      {"-9223372036854775808", INT64_MIN},
      {"[]", nlohmann::json::array()},
      {"{}", nlohmann::json::object()},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    // The streamed message is evaluated only when the check fails, so error() is not touched while
    // there is a value.
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().text();
    EXPECT_EQ(*r, c.want) << c.text;
  }
}

TEST(JsonReader, IntegersStayApartFromOtherNumbers) {
  // The spelling decides the type, not the value: 2 is an unsigned integer, while 2.0 and 2e0 stay
  // floats although they are whole.
  EXPECT_TRUE(parse("2")->is_number_unsigned());
  EXPECT_TRUE(parse("-2")->is_number_integer());
  EXPECT_TRUE(parse("2.0")->is_number_float());
  EXPECT_TRUE(parse("2e0")->is_number_float());
  EXPECT_TRUE(parse("18446744073709551616")->is_number_float());  // past 64 bits
}

TEST(JsonReader, Failures) {
  // Lines count from 1, and the column tells how far into the line the reader got, so empty input
  // gives column 0 and "[1" gives column 2. A byte that is not UTF-8 is reported at the closing
  // quote, column 3, not where it stands in column 2.
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"[\n1,\n x]", "expected value at line 3 column 2"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().text(), c.want) << c.text;
  }
}

TEST(JsonReader, NestingLimit) {
  // 128 open brackets are still accepted and 129 are one too many. Both texts are closed properly,
  // so depth is the only thing that can fail.
  std::string ok(128, '['), deep(129, '[');
  ok += std::string(128, ']');
  deep += std::string(129, ']');
  EXPECT_TRUE(parse(ok).has_value());
  auto r = parse(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().what, "recursion limit exceeded");
}

TEST(JsonReader, DuplicateTopLevelKeysOnlyWhenAsked) {
  // Without the option the last value wins. With it, the check covers the outermost object alone,
  // so the repeated key inside x passes.
  EXPECT_EQ(*parse(R"({"a":1,"a":2})"), (nlohmann::json{{"a", 2}}));
  auto r = parse(R"({"a":1,"a":2})", {.unique_top_level_keys = true});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().what, "duplicate field `a`");
  EXPECT_TRUE(parse(R"({"x":{"a":1,"a":2}})", {.unique_top_level_keys = true}).has_value());
}

TEST(JsonReader, Utf8) {
  EXPECT_TRUE(valid_utf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  // In order: a sequence cut short, an overlong form, a surrogate, a code point above U+10FFFF, a
  // lone continuation byte and a three-byte sequence without its last byte.
  for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xE2\x82"})
    EXPECT_FALSE(valid_utf8(bad)) << ::testing::PrintToString(std::string(bad));
}

}  // namespace
}  // namespace tallymor::json_reader
