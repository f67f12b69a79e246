// REGEXTEST, REGEXEXTRACT and REGEXREPLACE. Expected values by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/text.h"
#include "test_support.h"

namespace text_regex_test {

using namespace fntest;

using Case = ArgCase;

TEST(TextRegex, Test) {
  // The pattern may match anywhere in the text, and the third argument 1 ignores case. Characters
  // are code points, so an emoji is one dot, and \w, \d and \s accept letters, digits and spaces
  // beyond ASCII. By default the dot does not match a newline and ^ matches only at the start of
  // the text. An error in the text argument is returned before the faulty pattern "(" is reported.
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

// Constructs that need backtracking do not compile; look-alikes inside classes,
// escapes and inline flags still do.
TEST(TextRegex, BacktrackingConstructsAreSyntaxErrors) {
  // Each row pairs a pattern with whether it should compile. The accepted ones show that the check
  // cannot be a plain search for "(?=": the same characters are harmless in a class, after an
  // escaped parenthesis, between \Q and \E, or in a comment.
  const std::pair<const char*, bool> rows[] = {
      {"(a)\\1", false},      {"(?<n>a)\\k<n>", false}, {"(a)\\g1", false},  {"a(?=b)", false},
      {"a(?!b)", false},       {"(?<=a)b", false},        {"(?<!a)b", false},     {"(?P<n>a)(?P=n)", false},
      {"(a|(?R))", false},     {"(a)(?1)", false},        {"(a)(?-1)", false},    {"(*pla:a)", false},
      {"(?(1)a|b)", false},    {"[(?=]x", true},          {"\\(?=x", true},      {"(?i)ABC", true},
      {"(?-i)abc", true},      {"(?<name>a)b", true},     {"\\Q(?=\\E", true},  {"[\\]1]", true},
      {"(?#(?=)abc", true},    {"\\0", true},
  };
  for (auto [pattern, compiles] : rows) {
    // The text need not match: a pattern that compiles gives TRUE or FALSE, and a rejected one
    // gives an error.
    Value got = call("REGEXTEST", {v("abc"), v(pattern)});
    EXPECT_EQ(!got.is_error(), compiles) << pattern;
  }
}

TEST(TextRegex, Extract) {
  // The third argument selects the result: by default the first match, with 1 all matches as a
  // column, with 2 the groups of the first match as a row. Without groups, 2 falls back to the
  // whole match, "b". No match is #N/A in either of the first two modes. A single result in mode 1
  // is still an array of one cell, and a* over "aaa" yields one match, with no extra empty one at
  // the end.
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
  // The fourth argument picks one match, and a negative one counts from the end: of the two digits
  // in "a1b2", -2 is the first, giving "a#b2". A number past the last match leaves the text
  // unchanged, and 0 replaces all. In the replacement, $1a is group 1 followed by "a", while ${1}1
  // needs its braces to keep the next digit apart. Unknown or unset groups insert nothing, $$ is
  // one dollar sign, and a lone $ stays as it is.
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

// Each limit is expected to come back as #VALUE!. In the replacement case, 20,000 matches with 8
// characters each would build a text of 160,000 characters.
TEST(TextRegex, LimitsGiveValueErrors) {
  // One byte over the accepted pattern length; the three functions must agree on the limit.
  std::string long_pattern(32'768, 'a');
  EXPECT_VALUE(callv("REGEXTEST", {"a", long_pattern}), Value(CellError::Value));
  EXPECT_VALUE(callv("REGEXEXTRACT", {"a", long_pattern}), Value(CellError::Value));
  EXPECT_VALUE(callv("REGEXREPLACE", {"a", long_pattern, "b"}), Value(CellError::Value));
  // A comment compiles to nothing: at 32,767 bytes it is accepted, one byte more is not.
  std::string max_pattern = "(?#" + std::string(32'763, 'x') + ")";
  // Three opening bytes, 32,763 filler bytes and the closing parenthesis make exactly 32,767. The
  // pattern matches the empty position at the start, hence TRUE.
  EXPECT_VALUE(callv("REGEXTEST", {"a", max_pattern}), Value(true));
  EXPECT_VALUE(callv("REGEXTEST", {"a", max_pattern + "a"}), Value(CellError::Value));
  // Groups nested 101 deep pass the nesting limit of 100.
  std::string deep = std::string(101, '(') + "a" + std::string(101, ')');
  // 99 levels stay under the nesting limit, so a rejection of deep comes from its depth and not
  // from groups as such.
  std::string ok = std::string(99, '(') + "a" + std::string(99, ')');
  EXPECT_VALUE(callv("REGEXTEST", {"a", deep}), Value(CellError::Value));
  EXPECT_VALUE(callv("REGEXTEST", {"a", ok}), Value(true));
  // A replacement that would grow past any cell text stops early.
  EXPECT_VALUE(callv("REGEXREPLACE", {std::string(20'000, 'a'), "a", "bbbbbbbb"}), Value(CellError::Value));
}

// Patterns that make a backtracking engine explode are answered in linear time.
TEST(TextRegex, HostilePatternsAreAnsweredInLinearTime) {
  // The closing "b" makes patterns ending in a+ and $ fail, but only after the whole run of a's
  // has been read.
  std::string text(30'000, 'a');
  text += "b";
  EXPECT_VALUE(callv("REGEXTEST", {text, "(a+)+$"}), Value(false));
  // With ^ there is a single possible start, while the pattern above can begin at each position,
  // so both ways of searching are covered.
  EXPECT_VALUE(callv("REGEXTEST", {text, "^(a+)+$"}), Value(false));
  std::string shout(30'000, 'a');
  shout += "!";
  // "!" is not a word character, so nothing matches up to the end and the text comes back
  // unchanged.
  EXPECT_VALUE(callv("REGEXREPLACE", {shout, "(\\w+\\s?)+$", "x"}), Value(shout));
  EXPECT_VALUE(callv("REGEXTEST", {"john.smith.jones.brown.example.example.example.com!", "^(\\w+\\.?)+\\.com$"}),
               Value(false));
  // Both branches match the same character, so trying them one after another would mean 2^22
  // paths, about 4 million, for 22 letters.
  EXPECT_VALUE(callv("REGEXTEST", {std::string(22, 'a') + "!", "^(a|a)*$"}), Value(false));
  // 30 letters can be cut into non-empty runs in 2^29 ways, over 500 million, which a backtracking
  // search would go through before giving up.
  EXPECT_VALUE(callv("REGEXTEST", {std::string(30, 'a') + "b", "^(a+)+$"}), Value(false));
  EXPECT_VALUE(callv("REGEXTEST", {std::string(30, 'a') + "b", "(a+)+c"}), Value(false));
  // The inner a* can match nothing, so the outer repetition must not loop forever on empty rounds.
  EXPECT_VALUE(callv("REGEXTEST", {std::string(5000, 'a'), "(a*)*(a*)*b"}), Value(false));
  // Ordinary patterns over a full-length text still work.
  std::string words;
  // 3000 words of six characters each, 18,000 in all. Each word ends in a space, including the
  // last, which lets (\w+\s)+$ match through to the end.
  for (int i = 0; i < 3000; ++i) words += "word" + std::to_string(i % 10) + " ";
  EXPECT_VALUE(callv("REGEXTEST", {words, "(\\w+\\s)+$"}), Value(true));
  // Plain EXPECT_TRUE around same keeps a failure from printing the result, which could be tens of
  // thousands of characters long.
  EXPECT_TRUE(same(callv("REGEXREPLACE", {text, "a", ""}), Value("b")));
  // A repetition that would build a program beyond the size limit does not compile.
  EXPECT_VALUE(callv("REGEXTEST", {"a", "(?:a{1000}){1000}"}), Value(CellError::Value));
}

// The pattern language: Unicode classes and word boundaries, captures, flags, lazy
// repetition, anchors and escapes (expected values by hand).
TEST(TextRegex, PatternLanguage) {
  // \b treats é as a letter, so there is no boundary inside "éa". A repeated group keeps its last
  // round, so (\w)+ over "abc" captures "c". Alternatives are tried left to right, not by length:
  // ab|abcd takes "ab". A brace without a lower bound, a{,2}, is literal text. An inline flag
  // overrides the case argument, so (?-i) makes "ABC" fail against abc even with 1. $ also matches
  // before a final newline, where \z does not. Possessive and atomic forms, reversed ranges and
  // duplicate group names are syntax errors.
  run({
      // \b and \w see letters of any script.
      {"REGEXEXTRACT", {v("über café"), v("\\b\\w+\\b"), v(1)}, col({"über", "café"})},
      {"REGEXTEST", {v("éa"), v("\\ba")}, Value(false)},
      {"REGEXTEST", {v("é a"), v("\\ba")}, Value(true)},
      {"REGEXTEST", {v("Ωmega"), v("\\Bmega")}, Value(true)},
      {"REGEXEXTRACT", {v("日本語 text"), v("\\p{Han}+")}, Value("日本語")},
      {"REGEXEXTRACT", {v("abcDEF"), v("\\p{Lu}+")}, Value("DEF")},
      {"REGEXEXTRACT", {v("a1٣b"), v("\\P{L}+")}, Value("1٣")},
      {"REGEXEXTRACT", {v("x_y-z"), v("[[:alpha:]_]+")}, Value("x_y")},
      {"REGEXTEST", {v("a\tb"), v("a\\hb")}, Value(true)},
      // Lazy and greedy repetition; leftmost-first alternatives.
      {"REGEXEXTRACT", {v("<a><b>"), v("<.+?>")}, Value("<a>")},
      {"REGEXEXTRACT", {v("<a><b>"), v("<.+>")}, Value("<a><b>")},
      {"REGEXEXTRACT", {v("aaaa"), v("a{2,3}?")}, Value("aa")},
      {"REGEXEXTRACT", {v("aaaa"), v("a{2,3}")}, Value("aaa")},
      {"REGEXEXTRACT", {v("abcd"), v("ab|abcd")}, Value("ab")},
      {"REGEXEXTRACT", {v("xaaay"), v("a{2}")}, Value("aa")},
      {"REGEXEXTRACT", {v("a{,2}"), v("a{,2}")}, Value("a{,2}")},
      // Captures: the last iteration of a repeated group; an unused alternative stays unset.
      {"REGEXEXTRACT", {v("abc"), v("(\\w)+"), v(2)}, row({"c"})},
      {"REGEXEXTRACT", {v("b"), v("(a)|(b)"), v(2)}, row({"", "b"})},
      {"REGEXREPLACE", {v("2024-05-17"), v("(?<y>\\d+)-(?P<m>\\d+)-(?'d'\\d+)"), v("${d}.$m.$y")}, Value("17.05.2024")},
      // Inline flags, whole and scoped.
      {"REGEXTEST", {v("ABC"), v("(?i)abc")}, Value(true)},
      {"REGEXTEST", {v("ABC"), v("(?i:a)bc")}, Value(false)},
      {"REGEXTEST", {v("aBC"), v("a(?i)bc")}, Value(true)},
      {"REGEXTEST", {v("ABC"), v("abc"), v(1)}, Value(true)},
      {"REGEXTEST", {v("ABC"), v("(?-i)abc"), v(1)}, Value(false)},
      {"REGEXTEST", {v("x\ny"), v("(?m)^y$")}, Value(true)},
      {"REGEXTEST", {v("a\nb"), v("(?s)a.b")}, Value(true)},
      {"REGEXTEST", {v("ab"), v("(?x) a  b # comment")}, Value(true)},
      {"REGEXTEST", {v("Σ"), v("[σ]"), v(1)}, Value(true)},
      {"REGEXTEST", {v("k"), v("[A-Z]"), v(1)}, Value(true)},
      // Anchors: $ also before a final newline, \z only at the very end.
      {"REGEXTEST", {v("ab\n"), v("b$")}, Value(true)},
      {"REGEXTEST", {v("ab\n"), v("b\\z")}, Value(false)},
      {"REGEXTEST", {v("ab"), v("\\Aab\\z")}, Value(true)},
      // Escapes and literals.
      {"REGEXTEST", {v("a.b"), v("a\\.b")}, Value(true)},
      {"REGEXTEST", {v("axb"), v("a\\.b")}, Value(false)},
      {"REGEXTEST", {v("é"), v("\\x{e9}")}, Value(true)},
      {"REGEXTEST", {v("A"), v("\\x41")}, Value(true)},
      {"REGEXTEST", {v("a+b"), v("\\Qa+b\\E")}, Value(true)},
      {"REGEXTEST", {v("a\nb"), v("a\\Nb")}, Value(false)},
      // Syntax errors.
      {"REGEXTEST", {v("a"), v("a**")}, Value(CellError::Value)},
      {"REGEXTEST", {v("a"), v("a++")}, Value(CellError::Value)},
      {"REGEXTEST", {v("a"), v("(?>a)")}, Value(CellError::Value)},
      {"REGEXTEST", {v("a"), v("[z-a]")}, Value(CellError::Value)},
      {"REGEXTEST", {v("a"), v("\\p{Nope}")}, Value(CellError::Value)},
      {"REGEXTEST", {v("a"), v("(?<n>a)(?<n>b)")}, Value(CellError::Value)},
      {"REGEXTEST", {v("a"), v("\\y")}, Value(CellError::Value)},
      {"REGEXTEST", {v("a"), v("a{3,2}")}, Value(CellError::Value)},
      {"REGEXTEST", {v("a"), v("[a")}, Value(CellError::Value)},
      {"REGEXTEST", {v("a"), v("a)")}, Value(CellError::Value)},
  });
}

}  // namespace text_regex_test
