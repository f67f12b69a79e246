// Text functions: joining, positions, case, trimming, substitution, character codes.
// Expected values are worked out by hand or with python3 (str.lower/upper, the cp1252
// codec plus the WHATWG C1 rule for its five unassigned bytes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/text.h"
#include "test_support.h"

namespace text_test {

using namespace fntest;

// One table row; the result is compared as a whole, so its type counts as well: the text "1" and
// the number 1 are different expectations.
struct Case {
  const char* name;
  std::vector<Arg> args;
  Value want;
};

// Wraps x as a direct argument; ref below is its counterpart for values that come from a cell.
Arg v(Value x) { return Arg::val(std::move(x)); }
// Marks x as read through a reference. SUBSTITUTE shows the difference: a direct empty instance
// replaces all occurrences, a referenced empty one is #VALUE!.
Arg ref(Value x) { return Arg::ref(std::move(x)); }
// A direct empty value that holds its place in the list. LEFT reads it as a count of 0 and returns
// "", whereas leaving the count out altogether means 1.
const Arg kOmitted = Arg::val(Value());

// Goes on after a failed row. The trace names the function but not the row, so rows of one
// function share a label.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value got = call(c.name, c.args);
    EXPECT_VALUE(got, c.want);
  }
}

// Here n counts copies, not bytes. The fill constructor of std::string repeats a single char, so
// it cannot repeat a character that takes several UTF-8 bytes.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Arrays are read row by row and empty cells add nothing, so {{"a", 1}, {empty, "b"}} joins to
// "a1b". An error among the items becomes the result.
TEST(TextJoin, ConcatenateConcatTextjoin) {
  // TEXTJOIN takes its delimiters in turn, one for each join made. Skipping the empty item gives
  // a-b+c; keeping it uses up the "+" as well, so the next join is "-" again: a-+b-c. An error
  // among the delimiters is returned even when a single item needs none.
  run({
      {"CONCATENATE", {v("a"), v(1.5), v(true), v(Value())}, Value("a1.5TRUE")},
      {"CONCATENATE", {v("a"), v(CellError::Div0), v("b")}, Value(CellError::Div0)},
      {"CONCAT", {v(arr({{"a", 1}, {Value(), "b"}})), v("c")}, Value("a1bc")},
      {"CONCAT", {v(col({"a", CellError::NA, "b"}))}, Value(CellError::NA)},
      {"TEXTJOIN", {v(row({"-", "+"})), v(true), v("a"), v(""), v("b"), v("c")}, Value("a-b+c")},
      {"TEXTJOIN", {v(row({"-", "+"})), v(false), v("a"), v(""), v("b"), v("c")}, Value("a-+b-c")},
      {"TEXTJOIN", {v(", "), v(true), v(col({"x", Value(), "y"}))}, Value("x, y")},
      {"TEXTJOIN", {v(", "), v(false), v(col({"x", Value(), "y"}))}, Value("x, , y")},
      {"TEXTJOIN", {v("-"), v(true), v(""), v(Value())}, Value("")},
      {"TEXTJOIN", {v(col({"-", CellError::Ref})), v(true), v("a")}, Value(CellError::Ref)},
      {"TEXTJOIN", {v("-"), v("maybe"), v("a")}, Value(CellError::Value)},
  });
}

// Two limits apply: bytes while joining and characters in the finished text. 131,068 is 4 x
// 32,767, and a UTF-8 character takes at most 4 bytes, so a text beyond it is certain to have too
// many characters.
TEST(TextJoin, StopsAtTheJoinLimitBeforeReadingFurther) {
  std::string big(50'000, 'x');
  // Three 50,000-byte texts pass 131,068 bytes, so the error after them is never read.
  EXPECT_VALUE(callv("CONCATENATE", {big, big, big, CellError::NA}), Value(CellError::Value));
  // #VALUE! rather than #N/A shows that joining stopped before the fourth argument.
  EXPECT_VALUE(callv("CONCAT", {big, big, big, CellError::NA}), Value(CellError::Value));
  // Two of them join fine but the text has more than 32,767 characters.
  EXPECT_VALUE(callv("CONCATENATE", {big, big}), Value(CellError::Value));
  // Exactly at the character limit, so it passes; one more character is refused.
  std::string ok(32'767, 'y');
  EXPECT_VALUE(callv("CONCAT", {ok}), Value(ok));
  EXPECT_VALUE(callv("CONCAT", {ok, "z"}), Value(CellError::Value));
}

// Counts and positions are in characters, also for LEFTB, MIDB and REPLACEB. Fractions are cut, so
// MID from 2.9 for 2.9 takes two characters from the second. A count of -0.5 is still refused,
// though cutting it toward zero would give 0. An error in the text comes before a bad count.
TEST(TextPositions, LeftRightMidReplace) {
  // Counts past the end are clamped, even 1e300, and a MID start past the end gives "". REPLACE
  // from past the end appends: position 10 in "abc" gives "abcX". A start below 1 is #VALUE!.
  run({
      {"LEFT", {v("abc")}, Value("a")},
      {"LEFT", {v("abc"), v(0)}, Value("")},
      {"LEFT", {v("abc"), v(10)}, Value("abc")},
      {"LEFT", {v("abc"), v(-1)}, Value(CellError::Value)},
      {"LEFT", {v("abc"), v(-0.5)}, Value(CellError::Value)},
      {"LEFT", {v("abc"), kOmitted}, Value("")},
      {"LEFT", {v("héllo"), v(2)}, Value("hé")},
      {"LEFTB", {v("😀ab"), v(2)}, Value("😀a")},
      {"LEFT", {v(12345), v(2.9)}, Value("12")},
      {"LEFT", {v(CellError::NA), v(-1)}, Value(CellError::NA)},
      {"RIGHT", {v("abc")}, Value("c")},
      {"RIGHT", {v("abc"), v(2)}, Value("bc")},
      {"RIGHT", {v("abc"), v(1e300)}, Value("abc")},
      {"RIGHT", {v("añb"), v(2)}, Value("ñb")},
      {"RIGHT", {v("abc"), v(-1)}, Value(CellError::Value)},
      {"MID", {v("abc"), v(0), v(1)}, Value(CellError::Value)},
      {"MID", {v("abc"), v(4), v(1)}, Value("")},
      {"MID", {v("abcdef"), v(2.9), v(2.9)}, Value("bc")},
      {"MID", {v("abc"), v(1), v(-1)}, Value(CellError::Value)},
      {"MID", {v("abc"), v(2e9), v(1)}, Value("")},
      {"MIDB", {v("αβγδ"), v(2), v(2)}, Value("βγ")},
      {"REPLACE", {v("abc"), v(10), v(1), v("X")}, Value("abcX")},
      {"REPLACE", {v("abcdef"), v(2), v(100), v("")}, Value("a")},
      {"REPLACE", {v("abcdef"), v(2), v(3), v("XY")}, Value("aXYef")},
      {"REPLACE", {v("äöü"), v(2), v(1), v("o")}, Value("äoü")},
      {"REPLACE", {v("abc"), v(0), v(1), v("X")}, Value(CellError::Value)},
      {"REPLACEB", {v("abc"), v(1), v(-1), v("X")}, Value(CellError::Value)},
  });
}

TEST(TextPositions, LengthsCountCharacters) {
  run({
      {"LEN", {v("😀")}, Value(1)},
      {"LENB", {v("é")}, Value(1)},
      {"LEN", {v(Value())}, Value(0)},
      {"LEN", {v(123.5)}, Value(5)},
      {"LEN", {v(true)}, Value(4)},
      {"LEN", {v(CellError::Name)}, Value(CellError::Name)},
  });
}

// One character may become several: ß turns into SS, and İ into i plus a combining dot. A capital
// sigma that ends a word becomes ς, not σ.
TEST(TextCase, FullMappingAndFinalSigma) {
  // PROPER starts a new word after any character that is not a letter, hence "2Nd" and "O'Neil". A
  // leading ß becomes a full "SS", not "Ss".
  run({
      {"UPPER", {v("straße")}, Value("STRASSE")},
      {"UPPER", {v("ǆ ﬁ")}, Value("Ǆ FI")},
      {"LOWER", {v("ΟΔΟΣ ΟΔΟΣ")}, Value("οδος οδος")},
      {"LOWER", {v("AbC")}, Value("abc")},
      {"LOWER", {v("İx")}, Value("i̇x")},
      {"PROPER", {v("hello WORLD-wide 2nd")}, Value("Hello World-Wide 2Nd")},
      {"PROPER", {v("o'neil")}, Value("O'Neil")},
      {"PROPER", {v("ßa élan")}, Value("SSa Élan")},
      {"UPPER", {v(CellError::Num)}, Value(CellError::Num)},
  });
}

// TRIM touches only the plain space, leaving tabs and no-break spaces, and cuts inner runs to one.
// CLEAN drops control characters below 32 but keeps 0x7F, U+0085 and U+00A0.
TEST(TextClean, TrimAndClean) {
  // The literal is split before "c" because c is a hex digit and would otherwise become part of
  // the \x1F escape.
  run({
      {"TRIM", {v("  a   b  ")}, Value("a b")},
      {"TRIM", {v("a\tb")}, Value("a\tb")},
      {"TRIM", {v(" \xC2\xA0x ")}, Value("\xC2\xA0x")},
      {"TRIM", {v("   ")}, Value("")},
      {"CLEAN", {v("a\nb\x01\x1F" "c")}, Value("abc")},
      {"CLEAN", {v("a\x7F\xC2\x85\xC2\xA0z")}, Value("a\x7F\xC2\x85\xC2\xA0z")},
      {"CLEAN", {v("\t\r\n")}, Value("")},
      {"CLEAN", {v("日本😀")}, Value("日本😀")},
  });
}

// Matches are taken from the left without overlap: "aaa" holds "aa" once, so replacing gives "ba"
// and asking for the second leaves the text alone. An empty search text changes nothing.
TEST(TextSubstitute, OccurrencesAndInstances) {
  // The instance is cut to a whole number before it is checked: 2.7 picks the second match, 0.5
  // becomes 0 and is #VALUE!.
  run({
      {"SUBSTITUTE", {v("aaa"), v("aa"), v("b")}, Value("ba")},
      {"SUBSTITUTE", {v("aaa"), v("aa"), v("b"), v(2)}, Value("aaa")},
      {"SUBSTITUTE", {v("abc"), v(""), v("x")}, Value("abc")},
      {"SUBSTITUTE", {v("abc"), v("b"), v("x"), v(0)}, Value(CellError::Value)},
      {"SUBSTITUTE", {v("abc"), v("b"), v("x"), v(0.5)}, Value(CellError::Value)},
      {"SUBSTITUTE", {v("Abc"), v("a"), v("x")}, Value("Abc")},
      {"SUBSTITUTE", {v("a-b-c-d"), v("-"), v("+"), v(2.7)}, Value("a-b+c-d")},
      {"SUBSTITUTE", {v("a-b-c-d"), v("-"), v("")}, Value("abcd")},
      {"SUBSTITUTE", {v("a-b"), v("-"), v("+"), kOmitted}, Value("a+b")},
      {"SUBSTITUTE", {v("a-b"), v("-"), v("+"), ref(Value())}, Value(CellError::Value)},
      {"SUBSTITUTE", {v("çaça"), v("ç"), v("ss")}, Value("ssassa")},
      {"SUBSTITUTE", {v(CellError::NA), v("a"), v("b")}, Value(CellError::NA)},
  });
}

TEST(TextSubstitute, RefusesHugeResultsBeforeBuildingThem) {
  // Already longer than the 32,767 characters a result may have, yet accepted as input.
  std::string text(40'000, 'a');
  // 40,000 + 40,000 x 3 bytes passes 131,068: refused up front.
  EXPECT_VALUE(callv("SUBSTITUTE", {text, "a", "bbbb"}), Value(CellError::Value));
  // 40,000 characters after replacing one by one: over 32,767 characters.
  EXPECT_VALUE(callv("SUBSTITUTE", {text, "a", "b"}), Value(CellError::Value));
  // Only the result is held to the limit: every character is removed, so the long input is fine.
  EXPECT_VALUE(callv("SUBSTITUTE", {text, "a", ""}), Value(""));
}

// The limit applies to the repeated text, not to the count: an empty text may be repeated 1e100
// times.
TEST(TextRept, Bounds) {
  // 2 x 16,383 is 32,766, the longest even length that fits; one more repeat makes 32,768 and
  // fails below. LEN would pass an error on, so the number also proves that REPT succeeded.
  EXPECT_VALUE(callv("LEN", {callv("REPT", {"ab", 16383})}), Value(32766));
  run({
      {"REPT", {v("ab"), v(16384)}, Value(CellError::Value)},
      {"REPT", {v(""), v(1e100)}, Value("")},
      {"REPT", {v("ab"), v(2.9)}, Value("abab")},
      {"REPT", {v("ab"), v(0)}, Value("")},
      {"REPT", {v("ab"), v(-1)}, Value(CellError::Value)},
      {"REPT", {v("é"), v(3)}, Value("ééé")},
  });
}

// CHAR accepts 1 to 255 after cutting the fraction, so 255.9 is ÿ. CODE goes the other way and
// answers 63, the question mark, for a character with no byte in the code page. U+0080 is one of
// these, because byte 128 belongs to the euro sign.
TEST(TextCodes, Windows1252AndUnicode) {
  // For UNICHAR the surrogates, 55296 to 57343, are #N/A, while numbers outside the Unicode range
  // are #VALUE!. 1114111 is the last code point, and 0.9 is cut to 0, which is refused.
  run({
      {"CHAR", {v(65)}, Value("A")},
      {"CHAR", {v(128)}, Value("€")},
      {"CHAR", {v(129)}, Value("\xC2\x81")},
      {"CHAR", {v(141)}, Value("\xC2\x8D")},
      {"CHAR", {v(150)}, Value("\xE2\x80\x93")},
      {"CHAR", {v(159)}, Value("Ÿ")},
      {"CHAR", {v(160)}, Value("\xC2\xA0")},
      {"CHAR", {v(255.9)}, Value("ÿ")},
      {"CHAR", {v(0)}, Value(CellError::Value)},
      {"CHAR", {v(256)}, Value(CellError::Value)},
      {"CODE", {v("€")}, Value(128)},
      {"CODE", {v("Ÿ")}, Value(159)},
      {"CODE", {v("\xC2\x90")}, Value(144)},
      {"CODE", {v("\xC2\x80")}, Value(63)},
      {"CODE", {v("Ā")}, Value(63)},
      {"CODE", {v("é")}, Value(233)},
      {"CODE", {v("Abc")}, Value(65)},
      {"CODE", {v("")}, Value(CellError::Value)},
      {"UNICHAR", {v(55296)}, Value(CellError::NA)},
      {"UNICHAR", {v(57343)}, Value(CellError::NA)},
      {"UNICHAR", {v(1114112)}, Value(CellError::Value)},
      {"UNICHAR", {v(0.9)}, Value(CellError::Value)},
      {"UNICHAR", {v(128512)}, Value("😀")},
      {"UNICHAR", {v(1114111)}, Value("\xF4\x8F\xBF\xBF")},
      {"UNICODE", {v("😀x")}, Value(128512)},
      {"UNICODE", {v("")}, Value(CellError::Value)},
  });
}

// EXACT compares both sides as text, so the number 1 equals "1", and case counts. T keeps text and
// errors and turns other values into "". ASC, DBCS and JIS return the text form without changing
// character widths.
TEST(TextMisc, ExactTAndPassThrough) {
  run({
      {"EXACT", {v("a"), v("A")}, Value(false)},
      {"EXACT", {v(1), v("1")}, Value(true)},
      {"EXACT", {v("é"), v("é")}, Value(true)},
      {"T", {v(5)}, Value("")},
      {"T", {v("x")}, Value("x")},
      {"T", {v(CellError::Ref)}, Value(CellError::Ref)},
      {"T", {v(true)}, Value("")},
      {"ASC", {v("ａｂ")}, Value("ａｂ")},
      {"DBCS", {v(1.5)}, Value("1.5")},
      {"JIS", {v(false)}, Value("FALSE")},
      {"PHONETIC", {v(CellError::NA)}, Value(CellError::NA)},
  });
}

TEST(TextLifting, ElementWiseOverArrays) {
  // A column of two texts meets a row of two counts, and each pair fills one cell: texts run down,
  // counts run across.
  EXPECT_VALUE(callv("LEFT", {col({"abc", "de"}), row({1, 2})}), arr({{"a", "ab"}, {"d", "de"}}));
  EXPECT_VALUE(callv("LEN", {row({"a", "bb", Value()})}), row({1, 2, 0}));
  // TEXTJOIN's delimiter and items are whole arrays; only ignore_empty is lifted.
  EXPECT_VALUE(callv("TEXTJOIN", {"-", col({true, false}), row({"a", "", "b"})}), col({"a-b", "a--b"}));
}

TEST(TextLimits, CheckLenCountsCharactersOnlyWhenLong) {
  // A text of at most 32,767 bytes cannot hold more characters than that, so the byte length alone
  // can settle this case.
  EXPECT_TRUE(functions::text::check_len(std::string(32'767, 'a')).has_value());
  EXPECT_FALSE(functions::text::check_len(std::string(32'768, 'a')).has_value());
  // 32,767 two-byte characters are 65,534 bytes but within the limit.
  EXPECT_TRUE(functions::text::check_len(repeat("é", 32'767)).has_value());
  // One character over the limit, this time in two-byte characters.
  EXPECT_FALSE(functions::text::check_len(repeat("é", 32'768)).has_value());
}

}  // namespace text_test
