// FIND, SEARCH, TEXTBEFORE, TEXTAFTER and TEXTSPLIT. Expected values by hand.
#include <gtest/gtest.h>

#include <vector>

#include "functions/text.h"
#include "test_support.h"

namespace text_search_test {

using namespace fntest;

// One table row: the function to call, its arguments in call order, and the whole expected result,
// which may be a scalar, an error or a grid.
struct Case {
  const char* name;
  std::vector<Arg> args;
  Value want;
};

// Passes x as a direct argument, the way a literal in a formula arrives, not as a cell reference.
Arg v(Value x) { return Arg::val(std::move(x)); }
// An empty value that still takes its position, so later arguments keep theirs. What it means
// depends on the function: as FIND's start or TEXTBEFORE's instance it ends in #VALUE!, while
// TEXTSPLIT takes it as no delimiter.
const Arg kOmitted = Arg::val(Value());

// A mismatch does not stop the loop, so one run reports every bad row. The trace holds only the
// function name, which rows of the same function share.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value got = call(c.name, c.args);
    EXPECT_VALUE(got, c.want);
  }
}

// An empty needle matches where the search starts, up to one past the end: in "abc" start 4 gives
// 4 but start 5 fails. A fractional start is cut, 2.7 to 2. Positions count code points for FIND
// and FINDB alike, so the second emoji in "a😀b😀" is at 4. Numbers are searched as text: 1 is the
// fourth character of "2.51".
TEST(TextFind, FindIsExactAndCaseSensitive) {
  run({
      {"FIND", {v(""), v("abc")}, Value(1)},
      {"FIND", {v(""), v("abc"), v(4)}, Value(4)},
      {"FIND", {v(""), v("abc"), v(5)}, Value(CellError::Value)},
      {"FIND", {v("c"), v("abc"), v(4)}, Value(CellError::Value)},
      {"FIND", {v("a"), v("aaa"), v(2.7)}, Value(2)},
      {"FIND", {v("B"), v("abc")}, Value(CellError::Value)},
      {"FIND", {v("a"), v("abc"), kOmitted}, Value(CellError::Value)},
      {"FIND", {v("x"), v("İx")}, Value(2)},
      {"FIND", {v("😀"), v("a😀b😀"), v(3)}, Value(4)},
      {"FINDB", {v("é"), v("aéé"), v(3)}, Value(3)},
      {"FIND", {v("*"), v("a*b")}, Value(2)},
      {"FIND", {v(1), v(2.51)}, Value(4)},
  });
}

// A tilde makes a following * or ? literal; before another character, or at the end, it stands for
// itself. The answer is where the match begins, at or after the start: "b*c" in "abxabc" from 3
// skips the b at 2 and gives 5. "?" needs a real character, so it fails at start 4 of "abc".
TEST(TextFind, SearchIgnoresCaseAndTakesWildcards) {
  run({
      {"SEARCH", {v("B"), v("abc")}, Value(2)},
      {"SEARCH", {v("a?c"), v("xabc")}, Value(2)},
      {"SEARCH", {v("a*c"), v("xabbbc")}, Value(2)},
      {"SEARCH", {v("~*"), v("a*b")}, Value(2)},
      {"SEARCH", {v("~?"), v("ab?")}, Value(3)},
      {"SEARCH", {v("a~b"), v("xab")}, Value(2)},
      {"SEARCH", {v("b~"), v("ab~")}, Value(2)},
      {"SEARCH", {v("*"), v("abc"), v(2)}, Value(2)},
      {"SEARCH", {v("c*"), v("abc")}, Value(3)},
      {"SEARCH", {v("a*z"), v("abcabc")}, Value(CellError::Value)},
      {"SEARCH", {v("b*c"), v("abxabc"), v(3)}, Value(5)},
      {"SEARCH", {v("?"), v("abc"), v(4)}, Value(CellError::Value)},
      {"SEARCH", {v(""), v("abc"), v(3)}, Value(3)},
      {"SEARCHB", {v("É"), v("café")}, Value(4)},
      {"SEARCH", {v("x"), v("abc"), v(0)}, Value(CellError::Value)},
  });
}

// Lower-casing "İ" gives two characters; positions still count the original text.
TEST(TextFind, SearchReportsPositionsInTheOriginalText) {
  // The start argument counts original characters too: from 3 in "İxİx" the search begins at the
  // second İ and finds x at 4. "?" takes the whole İ, so "?x" matches at 1.
  run({
      {"SEARCH", {v("x"), v("İx")}, Value(2)},
      {"SEARCH", {v("b"), v("İİab"), v(2)}, Value(4)},
      {"SEARCH", {v("i"), v("aİ")}, Value(2)},
      {"SEARCH", {v("?x"), v("İx")}, Value(1)},
      {"SEARCH", {v("x"), v("İxİx"), v(3)}, Value(4)},
  });
}

TEST(TextFind, WildcardSearchStaysLinearWithManyStars) {
  // Would take ages with naive backtracking over every start and every star.
  std::string text(30'000, 'a');
  // With no b in the text the search must fail, the costly case, since a backtracking matcher
  // tries every way to share the letters among the stars.
  EXPECT_VALUE(callv("SEARCH", {"*a*a*a*a*a*a*b", text}), Value(CellError::Value));
  // Stars may match nothing, so seven letters are enough and the first position already matches.
  EXPECT_VALUE(callv("SEARCH", {"a*a*a*a*a*a*a", text}), Value(1));
}

// A negative instance counts from the end. An instance larger than the text length is #VALUE!, a
// smaller one that is not found is #N/A: "a-b-c" has five characters, so 5 gives #N/A and 6 gives
// #VALUE!. Empty text gives #N/A even for the default instance.
TEST(TextBeforeAfter, InstancesModesAndEnds) {
  // With the fifth argument true, the end of the text counts as one more delimiter, or its start
  // when counting backwards, so TEXTAFTER of "a-bc" at instance 2 is "". Where two delimiters
  // match at one place the longer wins: "a--b" leaves "b", not "-b".
  run({
      {"TEXTBEFORE", {v("a-b-c"), v("-")}, Value("a")},
      {"TEXTBEFORE", {v("a-b-c"), v("-"), v(-1)}, Value("a-b")},
      {"TEXTAFTER", {v("a-b-c"), v("-"), v(2)}, Value("c")},
      {"TEXTAFTER", {v("a-b-c"), v("-"), v(3)}, Value(CellError::NA)},
      {"TEXTAFTER", {v("a-b-c"), v("-"), v(3), v(0), v(false), v("none")}, Value("none")},
      {"TEXTAFTER", {v("a-b-c"), v("-"), v(3), v(0), v(false), v(Value())}, Value()},
      {"TEXTBEFORE", {v("a-b-c"), v("-"), v(6)}, Value(CellError::Value)},
      {"TEXTBEFORE", {v("a-b-c"), v("-"), v(5)}, Value(CellError::NA)},
      {"TEXTBEFORE", {v(""), v("-")}, Value(CellError::NA)},
      {"TEXTBEFORE", {v("abc"), v("-"), v(0)}, Value(CellError::Value)},
      {"TEXTBEFORE", {v("abc"), v("-"), v(1), v(2)}, Value(CellError::Value)},
      {"TEXTBEFORE", {v("abc"), v("-"), v(1e300)}, Value(CellError::Num)},
      {"TEXTBEFORE", {v("abc"), v("-"), v(1), v(0), v(true)}, Value("abc")},
      {"TEXTAFTER", {v("abc"), v("-"), v(-1), v(0), v(true)}, Value("abc")},
      {"TEXTAFTER", {v("a-bc"), v("-"), v(2), v(0), v(true)}, Value("")},
      {"TEXTBEFORE", {v("a-b"), v("-"), kOmitted, v(0)}, Value(CellError::Value)},
      {"TEXTBEFORE", {v("a-b"), v("-"), v(1), kOmitted}, Value("a")},
      {"TEXTBEFORE", {v("aXb"), v("x")}, Value(CellError::NA)},
      {"TEXTBEFORE", {v("aXb"), v("x"), v(1), v(1)}, Value("a")},
      {"TEXTBEFORE", {v("abc"), v("")}, Value("")},
      {"TEXTAFTER", {v("abc"), v("")}, Value("abc")},
      {"TEXTBEFORE", {v("abc"), v(""), v(-1)}, Value("abc")},
      {"TEXTAFTER", {v("a--b"), v(row({"-", "--"}))}, Value("b")},
      {"TEXTAFTER", {v("a--b"), v("-")}, Value("-b")},
      {"TEXTAFTER", {v("x1y2z"), v(col({"2", "1"})), v(-1)}, Value("z")},
      {"TEXTBEFORE", {v("päß-ÄÖ"), v("-")}, Value("päß")},
      {"TEXTAFTER", {v("a-b"), v(row({"-", CellError::Div0}))}, Value(CellError::Div0)},
  });
}

// Short rows are filled up to the widest with #N/A or the sixth argument. Pieces stay text even
// when they look like numbers, while the filler keeps its type. Dropping empty pieces can leave
// nothing, which is #CALC!; without dropping, empty text gives a single empty cell.
TEST(TextSplit, GridsPaddingAndModes) {
  const Value na(CellError::NA);
  run({
      {"TEXTSPLIT", {v("a,b;c"), v(","), v(";")}, arr({{"a", "b"}, {"c", na}})},
      {"TEXTSPLIT", {v("a,b;c"), v(","), v(";"), v(false), v(0), v("")}, arr({{"a", "b"}, {"c", ""}})},
      {"TEXTSPLIT", {v("a,,b"), v(",")}, row({"a", "", "b"})},
      {"TEXTSPLIT", {v("a,,b"), v(","), kOmitted, v(true)}, row({"a", "b"})},
      {"TEXTSPLIT", {v("abc"), v("")}, Value(CellError::Value)},
      {"TEXTSPLIT", {v("abc"), kOmitted, kOmitted}, Value(CellError::Value)},
      {"TEXTSPLIT", {v(""), v(",")}, arr({{""}})},
      {"TEXTSPLIT", {v(""), v(","), kOmitted, v(true)}, Value(CellError::Calc)},
      {"TEXTSPLIT", {v("aXbxc"), v("x"), kOmitted, kOmitted, v(1)}, row({"a", "b", "c"})},
      {"TEXTSPLIT", {v("aXbxc"), v("x")}, row({"aXb", "c"})},
      {"TEXTSPLIT", {v("a;b"), kOmitted, v(";")}, col({"a", "b"})},
      {"TEXTSPLIT", {v("a;;b"), kOmitted, v(";"), v(true)}, col({"a", "b"})},
      {"TEXTSPLIT", {v("1 2;3"), v(" "), v(";"), kOmitted, kOmitted, v(0)}, arr({{"1", "2"}, {"3", 0}})},
      {"TEXTSPLIT", {v("a-b+c"), v(row({"-", "+"}))}, row({"a", "b", "c"})},
      {"TEXTSPLIT", {v("a,b"), v(","), kOmitted, kOmitted, v(2)}, Value(CellError::Value)},
      {"TEXTSPLIT", {v("α,β"), v(",")}, row({"α", "β"})},
  });
}

TEST(TextSplit, MatchesAndPieces) {
  using functions::text::Match;
  // The shorter delimiter comes first to show that list order does not decide: "--" still wins at
  // index 1. The empty delimiter adds no match beside the others.
  std::vector<std::u32string> ds{U"-", U"--", U""};
  auto m = functions::text::find_matches(U"a--b-", ds, false);
  // Each pair is a start and an end just past the match, so {1, 3} covers both dashes.
  EXPECT_EQ(m, (std::vector<Match>{{1, 3}, {4, 5}}));
  // On its own, the empty delimiter matches with zero width before each character and at the end.
  auto empty = functions::text::find_matches(U"ab", std::vector<std::u32string>{U""}, false);
  EXPECT_EQ(empty, (std::vector<Match>{{0, 0}, {1, 1}, {2, 2}}));
  auto pieces = functions::text::split_by(U"-a--", std::vector<std::u32string>{U"-"}, false);
  // Three delimiters make four pieces, the empty ones included. ASSERT stops here on a wrong
  // count, before the indexing below could run past the end.
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], U"");
  EXPECT_EQ(pieces[1], U"a");
  EXPECT_EQ(pieces[3], U"");
  // One character folds to one, unlike full lower-casing, so folded text keeps the positions of
  // the original.
  EXPECT_EQ(functions::text::fold(U'İ'), U'i');
  EXPECT_EQ(functions::text::fold(U'Σ'), U'σ');
}

}  // namespace text_search_test
