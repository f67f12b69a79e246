// Lookup and reference functions and their search routines.
#include "functions/lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "functions/criteria.h"
#include "test_support.h"

namespace lookup_test {

using namespace fntest;
using functions::lookup::Line;

using Case = ValueCase;

void run(const std::vector<Case>& cases) { run_values(cases); }

// The keys are unsorted on purpose. The expected results fit a bisection that probes the lower
// middle of an inclusive range: for 3.5 it tries 5, then 1, and ends on "one".
const Value kTable = arr({{1, "one"}, {5, "five"}, {3, "three"}, {4, "four"}});
// One more row moves the probes: 3.5 now meets 3 first, then 4, and ends on "three". Adding or
// removing rows here changes the expected approximate results.
const Value kTable5 = arr({{1, "one"}, {5, "five"}, {3, "three"}, {4, "four"}, {2, "two"}});

TEST(Lookup, VerticalAndHorizontal) {
  // The text keys cover case and wildcards: "APPLE" finds "Apple", "b?n*" finds "banana", and
  // "b~*" finds only the literal "b*" because the tilde escapes the star.
  const Value fruit = arr({{"Apple", 1, Value()}, {"banana", 2, "x"}, {"b*", 3, "y"}});
  // The column number loses its fraction before it is checked: 2.9 reads column 2, while 0.5
  // becomes 0 and gives #VALUE!. A number past the last column gives #REF! instead.
  run({
      // The probe order of the bisection decides on unsorted keys.
      {"VLOOKUP", {3.5, kTable, 2}, "one"},
      {"VLOOKUP", {3.5, kTable5, 2}, "three"},
      {"VLOOKUP", {3, kTable, 2, false}, "three"},
      {"VLOOKUP", {3, kTable, 2, Value()}, "three"},  // an empty range_lookup reads FALSE
      {"VLOOKUP", {0, kTable, 2}, kNA},
      {"VLOOKUP", {7, kTable, 2.9}, "four"},
      {"VLOOKUP", {7, kTable, 0.5}, kVal},
      {"VLOOKUP", {99, kTable, 3}, Value(CellError::Ref)},
      {"VLOOKUP", {"APPLE", fruit, 3, false}, 0},  // an empty cell comes back as 0
      {"VLOOKUP", {"b?n*", fruit, 2, false}, 2},
      {"VLOOKUP", {"b~*", fruit, 2, false}, 3},
      {"VLOOKUP", {Value(CellError::Div0), fruit, 2, false}, kDiv},
      {"VLOOKUP", {1, Value(CellError::Ref), 2}, Value(CellError::Ref)},
      {"VLOOKUP", {"2", kTable, 2, false}, kNA},  // kinds never mix
      {"HLOOKUP", {4, arr({{1, 3, 5}, {"a", "b", "c"}}), 2}, "b"},
      {"HLOOKUP", {4, arr({{1, 3, 5}, {"a", "b", "c"}}), 3}, Value(CellError::Ref)},
      {"HLOOKUP", {5, arr({{1, 3, 5}, {"a", "b", "c"}}), 2, false}, "c"},
  });
}

// With equal keys the match type decides which one is reported: for 2 in {1, 2, 2, 2, 3}, type 1
// gives the last, position 4, and type 0 the first, position 2. Type -1 expects descending keys,
// so 6 in {9, 7, 5, 3} stops at 7, the smallest value not below it.
TEST(Lookup, MatchAndLookup) {
  // With a single array LOOKUP searches the first row or column and answers from the last one. The
  // square array shows that a tie goes by columns: 3 is found in the first column and the empty
  // cell beside it comes back as 0.
  run({
      {"MATCH", {6, row({9, 7, 5, 3}), -1}, 2},
      {"MATCH", {2, row({1, 2, 2, 2, 3}), 1}, 4},
      {"MATCH", {2, row({1, 2, 2, 2, 3}), 0}, 2},
      {"MATCH", {2, row({1, "a", 3})}, 1},
      {"MATCH", {"b*", col({"Apple", "banana"}), 0}, 2},
      {"MATCH", {"b~*", col({"Apple", "b*", "banana"}), 0}, 2},
      {"MATCH", {1, arr({{1, 2}, {3, 4}}), 0}, kNA},
      {"MATCH", {3, row({1, 2, 3, 4}), 0.5}, 3},
      {"MATCH", {3, row({5, 4, 3, 2}), Value()}, 3},
      {"MATCH", {Value(), row({1, 0, 2}), 0}, 2},  // an empty lookup value is 0
      {"MATCH", {0, row({1, 2}), 1}, kNA},
      {"MATCH", {"B", row({"a", "b", "c"})}, 2},
      {"LOOKUP", {4.5, row({1, 3, 5}), row({"a", "b", "c"})}, "b"},
      {"LOOKUP", {5, row({1, 3, 5}), row({"a", "b"})}, kNA},
      {"LOOKUP", {0, row({1, 3, 5}), row({"a", "b", "c"})}, kNA},
      {"LOOKUP", {3, arr({{1, 3, 5}, {"a", "b", "c"}})}, "b"},  // wider than tall: first row
      {"LOOKUP", {3, arr({{1, "a"}, {3, "b"}, {5, "c"}})}, "b"},
      {"LOOKUP", {3, arr({{1, "a"}, {3, Value()}})}, 0},
      {"LOOKUP", {3, row({1, 3}), arr({{"a", "x"}, {"b", "y"}})}, "b"},
      {"LOOKUP", {3, row({1, 3, 5}), arr({{"a", "x"}, {"b", "y"}})}, kNA},  // fewer rows than keys
      {"LOOKUP", {5, row({1, 3, 5}), arr({{"a", "x"}, {"b", "y"}})}, kNA},
      {"LOOKUP", {3, Value(CellError::Num), row({1})}, kNum},
  });
}

// The last two arguments are the match mode and the search mode. Match mode 0 is exact, -1 and 1
// fall back to the next smaller or larger key, and 2 allows wildcards. Search modes 1 and -1 scan
// from the front or the back, 2 and -2 bisect ascending or descending keys. For 5 among {1, 3, 7,
// 9}, mode -1 lands on 3 and mode 1 on 7.
TEST(Lookup, XlookupAndXmatch) {
  const Value keys = row({1, 3, 7, 9});
  const Value items = row({"a", "b", "c", "d"});
  // The keys must form a single line, and the results must match its length: column keys over a 2
  // x 2 result return a row, row keys return a column, and three results for two keys give
  // #VALUE!. The scan direction also settles ties between fallback keys: for 2.5 in {1, 3, 2, 3},
  // the next larger 3 is "b" from the front and "d" from the back.
  run({
      {"XLOOKUP", {5, keys, items, Value(), -1}, "b"},
      {"XLOOKUP", {5, keys, items, Value(), 1}, "c"},
      {"XLOOKUP", {5, keys, items, Value(), 0, 0}, kVal},
      {"XLOOKUP", {5, keys, items}, kNA},
      {"XLOOKUP", {5, keys, items, "none"}, "none"},
      {"XLOOKUP", {7, keys, items, Value(), 0, 2}, "c"},
      {"XLOOKUP", {7, keys, items, Value(), 0, -1}, "c"},
      {"XLOOKUP", {8, keys, items, Value(), -1, 2}, "c"},
      {"XLOOKUP", {8, keys, items, Value(), 1, 2}, "d"},
      {"XLOOKUP", {10, keys, items, Value(), 1, 2}, kNA},
      {"XLOOKUP", {"b*", col({"Apple", "banana"}), col({1, 2}), Value(), 2}, 2},
      {"XLOOKUP", {"b*", col({"Apple", "banana"}), col({1, 2}), Value(), 0}, kNA},
      {"XLOOKUP", {"b*", col({"Apple", "b*"}), col({1, 2}), Value(), 2, 2}, 2},  // bisection compares plainly
      {"XLOOKUP", {1, Value(1), row({"x", "y", "z"})}, row({"x", "y", "z"})},
      {"XLOOKUP", {3, col({1, 3}), arr({{"a", "b"}, {"c", "d"}})}, row({"c", "d"})},
      {"XLOOKUP", {3, row({1, 3}), arr({{"a", "b"}, {"c", "d"}})}, col({"b", "d"})},
      {"XLOOKUP", {3, col({1, 3}), col({1, 2, 3})}, kVal},
      {"XLOOKUP", {3, arr({{1, 3}, {1, 3}}), arr({{1, 3}, {1, 3}})}, kVal},
      {"XLOOKUP", {3, col({1, 3}), col({"x", Value()})}, 0},
      {"XLOOKUP", {2, col({1, 3, 2, 2}), col({"a", "b", "c", "d"}), Value(), 0, -1}, "d"},
      {"XLOOKUP", {2.5, col({1, 3, 2, 3}), col({"a", "b", "c", "d"}), Value(), 1, 1}, "b"},
      {"XLOOKUP", {2.5, col({1, 3, 2, 3}), col({"a", "b", "c", "d"}), Value(), 1, -1}, "d"},
      {"XMATCH", {7, keys}, 3},
      {"XMATCH", {8, keys, -1}, 3},
      {"XMATCH", {8, keys, 1}, 4},
      {"XMATCH", {8, keys, 3}, kVal},
      {"XMATCH", {8, keys, 0, 3}, kVal},
      {"XMATCH", {1, arr({{1, 2}, {3, 4}})}, kVal},
      {"XMATCH", {9, row({9, 7, 3, 1}), 0, -2}, 1},
      {"XMATCH", {5, row({9, 7, 3, 1}), -1, -2}, 3},
      {"XMATCH", {5, row({9, 7, 3, 1}), 1, -2}, 2},
      {"XMATCH", {1e300, keys, 0, 1e300}, kNum},
  });
  // if_not_found given as an empty cell returns it; a mode given as an empty cell reads 0.
  EXPECT_VALUE(call("XLOOKUP", {Arg::val(5), Arg::val(keys), Arg::val(items), Arg::ref(Value())}), Value());
  // The search mode read from an empty cell becomes 0, which is no valid search mode, hence
  // #VALUE!.
  EXPECT_VALUE(call("XLOOKUP", {Arg::val(3), Arg::val(keys), Arg::val(items), Arg::val(Value()), Arg::val(Value()),
                                Arg::ref(Value())}),
               Value(kVal));
  // The same empty Value passed directly counts as left out, so the default search mode applies
  // and 3 is found.
  EXPECT_VALUE(call("XLOOKUP", {Arg::val(3), Arg::val(keys), Arg::val(items), Arg::val(Value()), Arg::val(Value()),
                                Arg::val(Value())}),
               Value("b"));
}

// An index of 0 selects the whole row or column, and a single index into a one-line array runs
// along that line whichever way it lies. Negative indexes give #VALUE!, those past the end #REF!.
TEST(Lookup, IndexRowsColumnsTranspose) {
  // The hole in the middle shows that INDEX hands an empty cell back as empty, where the lookup
  // functions above turn it into 0.
  const Value m = arr({{1, 2, 3}, {4, Value(), 6}, {7, 8, 9}});
  run({
      {"INDEX", {row({1, 2, 3}), 2}, 2},
      {"INDEX", {row({1, 2, 3}), 0}, row({1, 2, 3})},
      {"INDEX", {m, 0, 2}, col({2, Value(), 8})},
      {"INDEX", {m, 2, 0}, row({4, Value(), 6})},
      {"INDEX", {m, 0, 0}, m},
      {"INDEX", {m, 2, 2}, Value()},  // empty stays empty
      {"INDEX", {m, 3, 1}, 7},
      {"INDEX", {m, 4, 1}, Value(CellError::Ref)},
      {"INDEX", {m, 1, 4}, Value(CellError::Ref)},
      {"INDEX", {m, -1, 1}, kVal},
      {"INDEX", {m, 1, 1, 2}, Value(CellError::Ref)},
      {"INDEX", {m, 1, 1, 1.5}, 1},
      {"INDEX", {col({1, 2, 3}), 2}, 2},
      {"INDEX", {5, 1, 1}, 5},
      {"INDEX", {5, 2}, Value(CellError::Ref)},
      {"INDEX", {m, "2", "x"}, kVal},
      {"INDEX", {Value(CellError::Name), 1}, Value(CellError::Name)},
      {"ROWS", {5}, 1},
      {"ROWS", {m}, 3},
      {"COLUMNS", {row({1, 2})}, 2},
      {"ROWS", {Value(CellError::Ref)}, Value(CellError::Ref)},
      {"TRANSPOSE", {arr({{1, 2, 3}, {4, 5, 6}})}, arr({{1, 4}, {2, 5}, {3, 6}})},
      {"TRANSPOSE", {"x"}, "x"},
  });
  // Lifted positions: an array of row numbers gives an array of results.
  EXPECT_VALUE(callv("INDEX", {m, row({1, 3}), 1}), row({1, 7}));
}

// The third argument fixes both parts (1), the row (2), the column (3) or neither (4). FALSE as
// the fourth switches to R1C1 style, where the parts that are not fixed stand in brackets. Column
// 28 is 26 + 2, hence AB. Row 1048576 and column 16384 are the last ones accepted in these rows,
// and fractions are dropped before use.
TEST(Lookup, Address) {
  run({
      {"ADDRESS", {1, 28}, "$AB$1"},
      {"ADDRESS", {5, 3, 2}, "C$5"},
      {"ADDRESS", {5, 3, 3}, "$C5"},
      {"ADDRESS", {5, 3, 4}, "C5"},
      {"ADDRESS", {5, 3, 4, false}, "R[5]C[3]"},
      {"ADDRESS", {5, 3, 1, false}, "R5C3"},
      {"ADDRESS", {5, 3, 2, false}, "R5C[3]"},
      {"ADDRESS", {1, 1, 1, true, "My Sheet"}, "'My Sheet'!$A$1"},
      {"ADDRESS", {1, 1, 1, true, ""}, "!$A$1"},
      {"ADDRESS", {1, 1, 1, true, "Data_2024"}, "Data_2024!$A$1"},
      {"ADDRESS", {0, 1}, kVal},
      {"ADDRESS", {1, 16385}, kVal},
      {"ADDRESS", {1048576, 16384}, "$XFD$1048576"},
      {"ADDRESS", {1, 1, 5}, kVal},
      {"ADDRESS", {1, 1, 1e300}, kNum},
      {"ADDRESS", {1.9, 2.9}, "$B$1"},
  });
}

// Names go out bare when they can be read back without quotes; a space, an apostrophe or a leading
// digit forces them.
TEST(Lookup, QuoteSheet) {
  using functions::lookup::quote_sheet;
  EXPECT_EQ(quote_sheet("Sheet1"), "Sheet1");
  EXPECT_EQ(quote_sheet("Data_2024"), "Data_2024");
  EXPECT_EQ(quote_sheet("[Book1]Sheet1"), "[Book1]Sheet1");
  EXPECT_EQ(quote_sheet("Über.x"), "Über.x");
  EXPECT_EQ(quote_sheet("2024"), "'2024'");
  EXPECT_EQ(quote_sheet("My Sheet"), "'My Sheet'");
  // The inner apostrophe is doubled so that it does not end the quoted name.
  EXPECT_EQ(quote_sheet("Bob's"), "'Bob''s'");
  EXPECT_EQ(quote_sheet(""), "''");
  // A bracketed prefix stays bare only with a name inside it, as in "[Book1]Sheet1" above.
  EXPECT_EQ(quote_sheet("[]Sheet1"), "'[]Sheet1'");
}

// bsearch_first gives the first position not before the needle, and bsearch_upto the position just
// past the last one not after it. For 3 in {1, 3, 3, 5} these are 1 and 3, so their difference is
// the length of the run. The last argument marks descending data.
TEST(Lookup, PartitionPoints) {
  using namespace functions::lookup;
  const std::vector<Value> v = {1, 3, 3, 5, Value()};
  EXPECT_EQ(bsearch_first(Value(3), all(v), false), 1u);
  EXPECT_EQ(bsearch_upto(Value(3), all(v), false), 3u);
  EXPECT_EQ(bsearch_first(Value(0), all(v), false), 0u);
  EXPECT_EQ(bsearch_upto(Value(9), all(v), false), 4u);  // the empty value fails both tests
  // An empty line has nothing to probe and gives 0.
  EXPECT_EQ(bsearch_first(Value(3), all({}), false), 0u);
  const std::vector<Value> d = {9, 7, 7, 1};
  EXPECT_EQ(bsearch_first(Value(7), all(d), true), 1u);
  EXPECT_EQ(bsearch_upto(Value(7), all(d), true), 3u);
}

// Exact lookups in a column and in the same column sorted must find equal values, and
// the binary modes over the sorted column must agree with a linear scan.
TEST(Lookup, ExactMatchAgreesOnSortedAndUnsorted) {
  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937_64 rng(20240515);
  std::uniform_int_distribution<int> pick(0, 400);
  std::uniform_int_distribution<int> kind(0, 9);
  for (int round = 0; round < 40; ++round) {
    std::vector<Value> column;
    const int n = 1 + pick(rng) % 300;
    for (int i = 0; i < n; ++i) {
      // Six in ten values are numbers, three are text and one is logical. Numbers are multiples of
      // 0.25, which doubles hold exactly, so equality needs no tolerance. The small value ranges
      // produce repeated values.
      const int k = kind(rng);
      const int x = pick(rng);
      if (k < 6) column.emplace_back(x / 4.0);
      else if (k < 9) column.emplace_back("k" + std::to_string(x % 50) + (x % 2 ? "A" : "a"));
      else column.emplace_back(x % 2 == 0);
    }
    std::vector<Value> sorted = column;
    // The sort uses the library's own compare, because the binary modes rely on that order across
    // mixed kinds; another order would make bisection miss values that are present.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Value& a, const Value& b) { return core::value::compare(a, b) < 0; });
    const Value unsorted_col(Array::column(column));
    const Value sorted_col(Array::column(sorted));
    const Value none(CellError::Null);  // not-found marker no cell holds
    auto found = [&](const Value& v) { return !(v.is_error() && v.as_error() == CellError::Null); };
    for (int probe = 0; probe < 60; ++probe) {
      Value needle;
      const int x = pick(rng);
      switch (kind(rng) % 3) {
        case 0: needle = Value(x / 4.0); break;
        // Needles start with a capital K and end in a small a, while stored text starts with k and
        // ends in A for odd numbers. "K3a" must therefore find "k3A", which tests that case is
        // ignored.
        case 1: needle = Value("K" + std::to_string(x % 50) + "a"); break;
        default: needle = Value(x % 2 == 0); break;
      }
      const Value a = callv("XLOOKUP", {needle, unsorted_col, unsorted_col, none});
      const Value b = callv("XLOOKUP", {needle, sorted_col, sorted_col, none, 0, 2});
      const Value c = callv("VLOOKUP", {needle, unsorted_col, 1, false});
      const Value m = callv("MATCH", {needle, sorted_col, 0});
      // Stops the test on a disagreement, since the branch below judges both results by found(a)
      // alone.
      ASSERT_EQ(found(a), found(b)) << show(needle);
      if (found(a)) {
        // Compares instead of checking for identical values, because a text hit may differ from
        // the needle in case.
        EXPECT_TRUE(core::value::compare(a, needle) == 0) << show(needle);
        EXPECT_TRUE(core::value::compare(b, needle) == 0) << show(needle);
        EXPECT_TRUE(core::value::compare(c, needle) == 0) << show(needle);
        // Bisection and the scan both land on the first of a run of equal values.
        EXPECT_VALUE(callv("XMATCH", {needle, sorted_col, 0, 2}), m);
      } else {
        // VLOOKUP and MATCH take no replacement for a miss, so they report #N/A where XLOOKUP
        // returns the marker.
        EXPECT_VALUE(c, Value(kNA));
        EXPECT_VALUE(m, Value(kNA));
      }
      // Next smaller / larger: bisection over sorted data agrees with the scan, which
      // only looks at values of the needle's kind.
      for (int mode : {-1, 1}) {
        const Value lin = callv("XLOOKUP", {needle, sorted_col, sorted_col, none, mode, 1});
        const Value bin = callv("XLOOKUP", {needle, sorted_col, sorted_col, none, mode, 2});
        // In mixed sorted data the nearest neighbour can be of another kind, for instance when the
        // needle lies beyond every value of its own kind. Bisection returns that neighbour, so the
        // scan is then expected to find nothing.
        if (found(bin) && bin.kind() == needle.kind())
          EXPECT_TRUE(found(lin) && core::value::compare(lin, bin) == 0)
              << "mode " << mode << " " << show(needle) << " scan " << show(lin) << " bisection " << show(bin);
        else
          EXPECT_FALSE(found(lin)) << "mode " << mode << " " << show(needle) << " scan " << show(lin);
      }
    }
  }
}

// A line or grid whose unstored end is empty must give what the same values written out
// in full give, for every search; an attached index is consulted for exact searches.
TEST(Lookup, BlankTailAgreesWithFullValues) {
  using namespace functions::lookup;
  std::mt19937 gen(20240611);
  const Value pool[] = {Value(1), Value(2), Value(3), Value(7), Value("a"), Value("B"), Value(true), Value()};
  // 0, 5 and 9 are absent from the pool and lie below, between and above its numbers. The empty
  // needle can match inside the stored part or in the tail.
  const Value needles[] = {Value(0), Value(2), Value(5), Value(9), Value("a"), Value("b"), Value("*"), Value(true), Value()};
  for (int round = 0; round < 300; ++round) {
    // The length runs from 0 to 11, so some lines consist of nothing but the tail.
    std::vector<Value> stored(gen() % 12);
    for (auto& v : stored) v = pool[gen() % std::size(pool)];
    if (round % 3 == 0) std::sort(stored.begin(), stored.end(), [](const Value& a, const Value& b) {
      return a.is_number() && b.is_number() && a.as_number() < b.as_number();
    });
    const std::size_t tail = gen() % 40;
    std::vector<Value> full = stored;
    // The added elements are default Values, that is, empty ones, which gives full the same length
    // as the stored part plus its tail.
    full.resize(stored.size() + tail);
    // Points into stored, so that vector must not be resized while t is in use.
    const Line t{stored.data(), stored.size(), 1, tail};
    const Line f = all(full);
    for (const Value& n : needles) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " needle " << fntest::show(n));
      EXPECT_EQ(find_exact(n, t), find_exact(n, f));
      // Many rounds leave the values unsorted, where a bisection has no meaningful answer. The
      // check is only that both lines give the same one, so a shortcut over the empty tail must
      // not change where the search ends.
      EXPECT_EQ(bsearch_last(n, t, false), bsearch_last(n, f, false));
      EXPECT_EQ(bsearch_last(n, t, true), bsearch_last(n, f, true));
      EXPECT_EQ(bsearch_first(n, t, false), bsearch_first(n, f, false));
      EXPECT_EQ(bsearch_upto(n, t, true), bsearch_upto(n, f, true));
      for (int mm : {-1, 0, 1, 2})
        for (int sm : {-2, -1, 1, 2}) EXPECT_EQ(xsearch(n, t, mm, sm), xsearch(n, f, mm, sm)) << mm << " " << sm;
    }
  }
}

namespace {
// An index that answers by scanning, counting its questions.
class ScanIndex final : public functions::lookup::ExactIndex {
 public:
  explicit ScanIndex(std::vector<Value> v) : v_(std::move(v)) {}
  std::optional<std::optional<std::size_t>> find(const Value& needle, bool last) const override {
    ++asked;
    std::optional<std::size_t> hit;
    // With last set, each later match replaces the earlier one; otherwise the first is kept.
    for (std::size_t i = 0; i < v_.size(); ++i)
      if (functions::criteria::lookup_equal(needle, v_[i], false) && (last || !hit)) hit = i;
    // The result is wrapped in an outer optional that always holds something, so a miss is a
    // definite "not present" and not a lack of an answer.
    return hit;
  }
  // Mutable because find is const but still has to count.
  mutable int asked = 0;

 private:
  std::vector<Value> v_;
};
}  // namespace

TEST(Lookup, GridsOfAStoredPartAndAnIndex) {
  using namespace functions::lookup;
  const std::vector<Value> keys = {Value("x"), Value("a*"), Value(2), Value("x")};
  ScanIndex ix(keys);
  // Four stored keys are followed by 100 empty positions. The line refers to keys and ix without
  // owning them, so both must outlive it.
  Line l{keys.data(), keys.size(), 1, 100, &ix};
  EXPECT_EQ(find_exact(Value("X"), l), 0u);
  EXPECT_EQ(find_exact(Value("a~*"), l), 1u);  // wildcards are scanned, not asked
  EXPECT_EQ(ix.asked, 1);
  EXPECT_EQ(xsearch(Value("x"), l, 0, -1).value(), 3u);
  // Match mode 0 takes the star as plain text, so this search does go to the index, unlike the
  // pattern given to find_exact above.
  EXPECT_EQ(xsearch(Value("a*"), l, 0, 1).value(), 1u);
  EXPECT_EQ(ix.asked, 3);
  // The last empty position is 4 + 100 - 1 = 103, which the index cannot know because it was built
  // from the stored keys alone.
  EXPECT_EQ(xsearch(Value(), l, 0, -1).value(), 103u);  // an empty needle meets the tail

  // A 2 x 2 stored part of a 5 x 3 table; the rest reads as empty.
  const std::vector<Value> cells = {Value("k1"), Value(10), Value("k2"), Value(20)};
  // The cells lie row by row, so "k2" is the key of the second row and 20 the value beside it.
  Grid g{cells.data(), 5, 3, 2, 2};
  using functions::Arg;
  auto vl = [&](double col) {
    // The table's own position is not read.
    std::vector<Arg> v = {Arg::val(Value("k2")), Arg::ref(Value()), Arg::val(Value(col)), Arg::val(Value(false))};
    return vh_lookup_in(v, g, true);
  };
  EXPECT_VALUE(vl(2), Value(20));
  // Column 3 belongs to the table but not to its stored part, so it reads as empty and comes back
  // as 0.
  EXPECT_VALUE(vl(3), Value(0));
  // The limit is the table's width of 3, not the stored width of 2.
  EXPECT_VALUE(vl(4), Value(CellError::Ref));
  // Lines cut from the grid report the full extent of the table, including the part that is not
  // stored.
  EXPECT_EQ(g.column(2).size(), 5u);
  EXPECT_EQ(g.row(4).size(), 3u);
}

}  // namespace lookup_test
