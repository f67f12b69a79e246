// REGEXTEST, REGEXEXTRACT and REGEXREPLACE. Expected values by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/text.h"
#include "test_support.h"

namespace text_regex_test {

using namespace fntest;

struct Case {
  const char* name;
  std::vector<Arg> args;
  Value want;
};

Arg v(Value x) { return Arg::val(std::move(x)); }

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value got = call(c.name, c.args);
    EXPECT_VALUE(got, c.want);
  }
}

TEST(TextRegex, Test) {
  run({
      {"REGEXTEST", {v("abc"), v("B")}, Value(false)},
      {"REGEXTEST", {v("abc"), v("B"), v(1)}, Value(true)},
      {"REGEXTEST", {v("abc"), v("B"), v(2)}, Value(CellError::Value)},
      {"REGEXTEST", {v("abc"), v("B"), v(1e300)}, Value(CellError::Num)},
      {"REGEXTEST", {v("abc"), v("(")}, Value(CellError::Value)},
      {"REGEXTEST", {v("abc"), v("")}, Value(true)},
      {"REGEXTEST", {v("ÉCOLE"), v("école"), v(1)}, Value(true)},
      {"REGEXTEST", {v("Straße"), v("^\\w+$")}, Value(true)},
      {"REGEXTEST", {v("٣"), v("\\d")}, Value(true)},
      {"REGEXTEST", {v("a\u2003b"), v("a\\sb")}, Value(true)},
      {"REGEXTEST", {v("a\nb"), v("a.b")}, Value(false)},
      {"REGEXTEST", {v("x\ny"), v("^y")}, Value(false)},
      {"REGEXTEST", {v("😀"), v("^.$")}, Value(true)},
      {"REGEXTEST", {v(CellError::NA), v("(")}, Value(CellError::NA)},
      {"REGEXTEST", {v(123), v("^\\d+$")}, Value(true)},
  });
}

TEST(TextRegex, Extract) {
  run({
      {"REGEXEXTRACT", {v("a1b22c333"), v("[0-9]+")}, Value("1")},
      {"REGEXEXTRACT", {v("a1b22c333"), v("[0-9]+"), v(1)}, col({"1", "22", "333"})},
      {"REGEXEXTRACT", {v("abc"), v("[0-9]+")}, Value(CellError::NA)},
      {"REGEXEXTRACT", {v("abc"), v("[0-9]+"), v(1)}, Value(CellError::NA)},
      {"REGEXEXTRACT", {v("key=val"), v("(\\w+)=(\\w+)"), v(2)}, row({"key", "val"})},
      {"REGEXEXTRACT", {v("ac"), v("a(b)?c"), v(2)}, arr({{""}})},
      {"REGEXEXTRACT", {v("abc"), v("b"), v(2)}, Value("b")},
      {"REGEXEXTRACT", {v("abc"), v("b"), v(3)}, Value(CellError::Value)},
      {"REGEXEXTRACT", {v("abc"), v("("), v(3)}, Value(CellError::Value)},
      {"REGEXEXTRACT", {v("abc"), v("x*"), v(1)}, col({"", "", "", ""})},
      {"REGEXEXTRACT", {v("aaa"), v("a*"), v(1)}, arr({{"aaa"}})},
      {"REGEXEXTRACT", {v("AbAB"), v("ab"), v(1), v(1)}, col({"Ab", "AB"})},
      {"REGEXEXTRACT", {v("héllo wörld"), v("\\w+"), v(1)}, col({"héllo", "wörld"})},
      {"REGEXEXTRACT", {v("x"), v("y"), v(-1)}, Value(CellError::Value)},
  });
}

TEST(TextRegex, Replace) {
  run({
      {"REGEXREPLACE", {v("a1b2"), v("[0-9]"), v("#")}, Value("a#b#")},
      {"REGEXREPLACE", {v("a1b2"), v("[0-9]"), v("#"), v(2)}, Value("a1b#")},
      {"REGEXREPLACE", {v("a1b2"), v("[0-9]"), v("#"), v(-2)}, Value("a#b2")},
      {"REGEXREPLACE", {v("a1b2"), v("[0-9]"), v("#"), v(3)}, Value("a1b2")},
      {"REGEXREPLACE", {v("2024-05"), v("(\\d+)-(\\d+)"), v("$2/$1")}, Value("05/2024")},
      {"REGEXREPLACE", {v("xy"), v("(x)"), v("$1a")}, Value("xay")},
      {"REGEXREPLACE", {v("x"), v("x"), v("$$")}, Value("$")},
      {"REGEXREPLACE", {v("x"), v("x"), v("$ and $")}, Value("$ and $")},
      {"REGEXREPLACE", {v("x"), v("(x)"), v("$9")}, Value("")},
      {"REGEXREPLACE", {v("x"), v("(x)"), v("${1}1")}, Value("x1")},
      {"REGEXREPLACE", {v("john smith"), v("(?<first>\\w+) (?<last>\\w+)"), v("$last, ${first}")}, Value("smith, john")},
      {"REGEXREPLACE", {v("x"), v("x"), v("$nope!")}, Value("!")},
      {"REGEXREPLACE", {v("ac"), v("a(b)?c"), v("[$1]")}, Value("[]")},
      {"REGEXREPLACE", {v("abc"), v("x*"), v("-")}, Value("-a-b-c-")},
      {"REGEXREPLACE", {v("aaa"), v("a*"), v("-")}, Value("-")},
      {"REGEXREPLACE", {v("ÀB"), v("àb"), v("ok"), v(0), v(1)}, Value("ok")},
      {"REGEXREPLACE", {v("a"), v("a"), v("b"), v(0), v(3)}, Value(CellError::Value)},
      {"REGEXREPLACE", {v("😀😀"), v(""), v("|")}, Value("|😀|😀|")},
  });
}

TEST(TextRegex, LimitsGiveValueErrors) {
  std::string long_pattern(32'768, 'a');
  EXPECT_VALUE(callv("REGEXTEST", {"a", long_pattern}), Value(CellError::Value));
  EXPECT_VALUE(callv("REGEXEXTRACT", {"a", long_pattern}), Value(CellError::Value));
  EXPECT_VALUE(callv("REGEXREPLACE", {"a", long_pattern, "b"}), Value(CellError::Value));
  // A comment compiles to nothing: at 32,767 bytes it is accepted, one byte more is not.
  std::string max_pattern = "(?#" + std::string(32'763, 'x') + ")";
  EXPECT_VALUE(callv("REGEXTEST", {"a", max_pattern}), Value(true));
  EXPECT_VALUE(callv("REGEXTEST", {"a", max_pattern + "a"}), Value(CellError::Value));
  // Groups nested 101 deep pass the nesting limit of 100.
  std::string deep = std::string(101, '(') + "a" + std::string(101, ')');
  std::string ok = std::string(99, '(') + "a" + std::string(99, ')');
  EXPECT_VALUE(callv("REGEXTEST", {"a", deep}), Value(CellError::Value));
  EXPECT_VALUE(callv("REGEXTEST", {"a", ok}), Value(true));
  // A replacement that would grow past any cell text stops early.
  EXPECT_VALUE(callv("REGEXREPLACE", {std::string(20'000, 'a'), "a", "bbbbbbbb"}), Value(CellError::Value));
}

// Catastrophic backtracking ends at the match limit instead of running for ages.
TEST(TextRegex, HostilePatternComesBackBounded) {
  std::string text(30'000, 'a');
  text += "b";
  EXPECT_VALUE(callv("REGEXTEST", {text, "(a+)+$"}), Value(CellError::Value));
  std::string shout(30'000, 'a');
  shout += "!";
  EXPECT_VALUE(callv("REGEXREPLACE", {shout, "(\\w+\\s?)+$", "x"}), Value(CellError::Value));
  std::string short_text(25, 'a');
  short_text += "b";
  EXPECT_VALUE(callv("REGEXTEST", {short_text, "(a+)+$"}), Value(CellError::Value));
  // Ordinary patterns over a full-length text still work.
  std::string words;
  for (int i = 0; i < 3000; ++i) words += "word" + std::to_string(i % 10) + " ";
  EXPECT_VALUE(callv("REGEXTEST", {words, "(\\w+\\s)+$"}), Value(true));
  EXPECT_TRUE(same(callv("REGEXREPLACE", {text, "a", ""}), Value("b")));
}

}  // namespace text_regex_test
