// SUMIF and its kin, called as the engine calls them: ranges arrive as referenced arrays.
#include <gtest/gtest.h>

#include "functions/math.h"
#include "test_support.h"

namespace conditional_test {

using namespace fntest;

// The choice between R and V changes results: an empty third argument of SUMIF passed by V means
// "sum the range itself", but passed by R it is a value range with nothing to add.
Arg R(Value v) { return Arg::ref(std::move(v)); }
Arg V(Value v) { return Arg::val(std::move(v)); }
// A default-constructed Value is the empty cell. It has to stay above kCases, because objects in
// one source file are initialized in order of definition and the table copies it.
const Value E;

// One row of the table: label names the row in a failure message, and args are already marked as
// referenced or direct.
struct Case {
  const char* label;
  const char* name;
  std::vector<Arg> args;
  Value want;
};

class Conditional : public ::testing::TestWithParam<Case> {};
TEST_P(Conditional, Result) {
  const Case& c = GetParam();
  Value got = call(c.name, c.args);
  // same yields a plain bool, so the message has to show both values itself.
  EXPECT_TRUE(same(got, c.want)) << c.label << ": got " << show(got) << ", want " << show(c.want);
}

// Worked by hand.
const Case kCases[] = {
    {"value range shorter than the range", "SUMIF", {R(col({2, 3, 4})), V(">1"), R(col({10, 20}))}, 30},
    {"matches in a column the value range lacks", "SUMIF", {R(arr({{0, 5}, {0, 6}})), V(">1"), R(col({10, 20}))}, 0},
    {"error cell not matching is ignored", "SUMIF", {R(col({1, kNA, 2})), V(">0")}, 3},
    {"error criterion chooses the error row", "SUMIF", {R(col({1, kNA, 2})), V("#N/A"), R(col({7, 5, 9}))}, 5},
    {"error beside a match is the result", "SUMIF", {R(col({"x", "x", "y"})), V("x"), R(col({1, kDiv, 3}))}, kDiv},
    {"error beside a non-match is ignored", "SUMIF", {R(col({"x", "y", "x"})), V("x"), R(col({1, kDiv, 3}))}, 4},
    {"texts beside matches are skipped", "SUMIF", {R(col({"x", "x"})), V("x"), R(col({"5", true}))}, 0},
    {"empty third argument sums the range", "SUMIF", {R(col({1, 2, 3})), V(">1"), V(E)}, 5},
    {"referenced empty third argument is a value range", "SUMIF", {R(col({1, 2, 3})), V(">0"), R(E)}, 0},
    {"wildcard", "SUMIF", {R(col({"apple", "Apricot", "banana"})), V("a*"), R(col({1, 2, 4}))}, 3},
    {"sum of -0 is 0", "SUMIF", {R(col({-0.0})), V("<1")}, 0.0},
    {"sumifs shape mismatch", "SUMIFS", {R(col({1, 2, 3})), R(col({1, 2, 3, 4})), V(">0")}, kVal},
    {"sumifs pair without criteria", "SUMIFS", {R(col({1, 2, 3})), R(col({1, 2, 3})), V(">0"), R(col({1, 2, 3}))}, kVal},
    {"sumifs two pairs", "SUMIFS",
     {R(col({10, 20, 30, 40})), R(col({"a", "b", "a", "a"})), V("a"), R(col({1, 2, 3, 4})), V(">=3")}, 70},
    {"sumifs error in a chosen cell", "SUMIFS", {R(col({1, kNA})), R(col({1, 2})), V(">0")}, kNA},
    {"sumifs error in an unchosen cell", "SUMIFS", {R(col({1, kNA})), R(col({1, 2})), V("<2")}, 1},
    {"countif every type", "COUNTIF", {R(row({1, "1", E, kNA, kNA, true})), V("#N/A")}, 2},
    {"countif not-equal", "COUNTIF", {R(row({1, "a", E, kNA})), V("<>1")}, 3},
    {"countif a tilde before a letter", "COUNTIF", {R(row({"a~b", "ab", "A~B"})), V("a~b")}, 2},
    {"countif escaped star", "COUNTIF", {R(row({"*", "a*", "x"})), V("~*")}, 1},
    {"countif blank criterion", "COUNTIF", {R(row({E, "", 0, " "})), V("")}, 2},
    {"countif single value", "COUNTIF", {V(5), V(5)}, 1},
    {"countifs odd count", "COUNTIFS", {R(col({1, 2, 3})), V(">0"), R(col({1, 2, 3}))}, kVal},
    {"countifs two pairs", "COUNTIFS", {R(col({1, 2, 3, 4})), V(">1"), R(col({"x", "y", "x", "x"})), V("x")}, 2},
    {"countifs shape against the first range", "COUNTIFS", {R(col({1, 2})), V(">0"), R(row({1, 2})), V(">0")}, kVal},
    {"countifs errors never propagate", "COUNTIFS", {R(col({kNA, 2})), V(">0")}, 1},
    {"averageif", "AVERAGEIF", {R(col({1, 2, 3, 4})), V(">1"), R(col({10, 20, 30, 45}))}, 95.0 / 3},
    {"averageif nothing chosen", "AVERAGEIF", {R(col({1, 2})), V(">5")}, kDiv},
    {"averageifs nothing chosen", "AVERAGEIFS", {R(col({1, 2})), R(col({1, 2})), V(">5")}, kDiv},
    {"averageifs", "AVERAGEIFS", {R(col({1, 2, 6})), R(col({"a", "b", "a"})), V("A")}, 3.5},
    {"maxifs", "MAXIFS", {R(col({5, 9, 7})), R(col({"a", "b", "a"})), V("a")}, 7},
    {"minifs", "MINIFS", {R(col({5, 9, 7})), R(col({"a", "b", "a"})), V("a")}, 5},
    {"maxifs nothing chosen", "MAXIFS", {R(col({5, 9})), R(col({1, 2})), V(">5")}, 0},
    {"minifs nothing chosen", "MINIFS", {R(col({5, 9})), R(col({1, 2})), V(">5")}, 0},
    {"minifs texts are not numbers", "MINIFS", {R(col({"1", 9})), R(col({1, 2})), V(">0")}, 9},
};
// Each table row runs as a separate test. As a worked row, "sumifs two pairs" keeps the cells
// where the first range is "a" and the second is at least 3: rows 3 and 4, so 30 + 40 = 70. In
// "averageif", rows 2 to 4 pass ">1", giving (20 + 30 + 45) / 3.
INSTANTIATE_TEST_SUITE_P(Table, Conditional, ::testing::ValuesIn(kCases));

TEST(ConditionalLift, CriteriaArraysGiveArrays) {
  // The result takes the shape of the criteria: ">1" adds 2 + 3 + 4 = 9 and "<3" adds 1 + 2 = 3,
  // side by side in a row.
  EXPECT_VALUE(call("SUMIF", {R(col({1, 2, 3, 4})), V(row({">1", "<3"}))}), row({9, 3}));
  // A column of criteria gives a column of counts, and the bare number 4 matches by equality.
  EXPECT_VALUE(call("COUNTIF", {R(col({1, 2, 3, 4})), V(col({">1", "<3", 4}))}), col({3, 2, 1}));
  // SUMIFS lifts the criteria, not the ranges.
  EXPECT_VALUE(call("SUMIFS", {R(col({10, 20, 30})), R(col({1, 2, 3})), V(row({">1", ">2"}))}), row({50, 30}));
  // Three cells pass ">0" and one passes ">2".
  EXPECT_VALUE(call("COUNTIFS", {R(col({1, 2, 3})), V(row({">0", ">2"}))}), row({3, 1}));
}

TEST(ConditionalHelpers, MaskAndNumbers) {
  // Laid out like a SUMIFS call: the values first, then pairs of range and criterion starting at
  // index 1.
  std::vector<Arg> a = {R(col({5, 6, 7})), R(col({1, 2, 3})), V(">1"), R(col({"a", "b", "b"})), V("b")};
  // The last three arguments are the index of the first pair and the expected rows and columns of
  // every criteria range.
  auto mask = functions::math::criteria_mask(a, a.size(), 1, 3, 1);
  ASSERT_TRUE(mask);
  // One byte per cell, 1 where the cell passes both criteria. Row 1 fails both, since 1 is not
  // above 1 and "a" is not "b".
  EXPECT_EQ(*mask, (std::vector<std::uint8_t>{0, 1, 1}));
  // The same mask applied to the values 5, 6, 7 leaves 6 and 7.
  EXPECT_EQ(*functions::math::ifs_numbers(a, a.size()), (std::vector<double>{6, 7}));
  // Asking for 2 rows makes the 3-row ranges a shape mismatch.
  EXPECT_EQ(functions::math::criteria_mask(a, a.size(), 1, 2, 1).error(), kVal);
  // With a count of 1 there is no pair from index 1 on, which is an error and not a mask that
  // accepts everything.
  EXPECT_EQ(functions::math::criteria_mask(a, 1, 1, 3, 1).error(), kVal);
  // A range without a criterion is refused as well.
  EXPECT_EQ(functions::math::if_numbers(a, 1).error(), kVal);
}

}  // namespace conditional_test
