// The dynamic module's shared helpers (row identity, order of rows, readers, result
// assembly, the ignore test) and the generated arrays SEQUENCE and RANDARRAY.
#include <gtest/gtest.h>

#include <vector>

#include "dynamic_detail.h"
#include "functions/registry.h"
#include "test_support.h"

namespace dynamic_test {

using namespace fntest;
namespace dyn = functions::dynamic;

// Tests the helpers beneath the dynamic functions directly, then the two generators through call,
// and last the table of specs. Identity of rows, hashing and KeyIndex belong together, since
// finding duplicates by hash needs equal rows to hash alike. Ordering is a separate rule: 1.0 and
// 1.0000000000000002 tie there, while identity tells 0.1 + 0.2 from 0.3. The readers turn
// arguments into counts or lists and report failures as error values, which the tests read through
// value and error.
Arg v(Value x) { return Arg::val(std::move(x)); }
const Arg kOmitted = Arg::val(Value());

// Taking vectors by value lets brace lists be passed and keeps the cells alive until same_row
// returns.
bool same_rows(std::vector<Value> a, std::vector<Value> b) { return dyn::same_row(a, b); }

// Type and exact number count, apart from 0.0 and -0.0, which are the same. Text is compared by
// lower-casing, which does not turn SS into ß, so straße and STRASSE differ. An array inside a
// cell counts as its first element, so the column 7, 8 equals 7.
TEST(DynamicKeys, SameRowRules) {
  struct Case {
    std::vector<Value> a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {{1, "a"}, {1, "A"}, true},
      {{1}, {true}, false},
      {{0}, {Value()}, false},
      {{""}, {Value()}, false},
      {{false}, {Value()}, false},
      {{0.1 + 0.2}, {0.3}, false},
      {{0.0}, {-0.0}, true},
      {{"straße"}, {"STRASSE"}, false},
      {{"ÉCOLE"}, {"école"}, true},
      {{"\u212A"}, {"k"}, true},  // the Kelvin sign lower-cases to k
      {{CellError::NA}, {CellError::NA}, true},
      {{CellError::NA}, {CellError::Div0}, false},
      {{1, 2}, {1}, false},
      {{col({7, 8})}, {7}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_rows(c.a, c.b), c.same) << show(c.a[0]) << " / " << show(c.b[0]);
    // Only equal rows are required to share a hash. Different rows may collide, so their hashes
    // are not compared.
    if (c.same) {
      EXPECT_EQ(dyn::row_hash(c.a), dyn::row_hash(c.b)) << show(c.a[0]);
    }
  }
}

// Joining the pieces of a row with U+0001 would make these two rows one.
TEST(DynamicKeys, ControlCharactersInTextsDoNotMergeRows) {
  // With a t put before each text and U+0001 between them, both rows would read ta, tb, tc. The t
  // after \x01 also ends the escape: a hex escape takes as many hex digits as follow, so a b
  // directly behind it would be swallowed.
  EXPECT_FALSE(same_rows({"a\x01tb", "c"}, {"a", "b\x01tc"}));
  Value data = arr({{"a\x01tb", "c"}, {"a", "b\x01tc"}});
  EXPECT_VALUE(callv("UNIQUE", {data}), data);
}

// Ids are handed out from 0 in order of first appearance. The 5000 values repeat after 1234, so
// ids[1234] belongs to k0 again and is 0. K7 differs from k7 only in case, so it gets id 7, and
// the key keeps its first spelling.
TEST(DynamicKeys, KeyIndexKeepsFirstOccurrences) {
  std::vector<Value> vals;
  for (int i = 0; i < 5000; ++i) vals.push_back(Value("k" + std::to_string(i % 1234)));
  vals.push_back(Value("K7"));
  dyn::KeyIndex index;
  std::vector<std::uint32_t> ids;
  // The row points into vals, which is filled before this loop and not resized afterwards, so the
  // pointers stay valid while the index is in use.
  for (const auto& x : vals) ids.push_back(index.add(dyn::Row(&x, 1)));
  EXPECT_EQ(index.size(), 1234u);
  EXPECT_EQ(ids[1234], 0u);
  EXPECT_EQ(ids.back(), 7u);
  EXPECT_VALUE(index.key(7)[0], Value("k7"));
}

// The sign places x against y after the direction is applied. Direction -1 flips it except against
// an empty, which comes last either way. A number sorts before text whatever the digits, so 10
// precedes "9", and two different errors tie.
TEST(DynamicOrder, CellRule) {
  const Value e;
  // (x, y, direction, expected sign)
  struct Case {
    Value x, y;
    int dir, want;
  };
  const std::vector<Case> cases = {
      {e, 1, 1, 1},        {e, 1, -1, 1},       {1, e, -1, -1},     {e, e, 1, 0},
      {CellError::NA, CellError::Div0, 1, 0}, {1, "x", 1, -1},    {1, "x", -1, 1},
      {10, "9", 1, -1},    {"b", "B", 1, 0},    {"a", "B", 1, -1},  {true, false, 1, 1},
      {CellError::NA, true, 1, 1},              {1.0, 1.0000000000000002, 1, 0},
      {"x", CellError::NA, 1, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dyn::cell_order(c.x, c.y, c.dir), c.want) << show(c.x) << " vs " << show(c.y) << " dir " << c.dir;
}

// Three outcomes are kept apart: no value for an omitted argument or an index past the end (9 of
// six here), 0 for an empty cell by reference, and an error for unusable input. Fractions are cut
// towards zero, so -2.9 gives -2.
TEST(DynamicReaders, OptCountAndIntList) {
  std::vector<Arg> args{v(2.9), v(-2.9), v(1e16), v("x"), kOmitted, Arg::ref(Value())};
  EXPECT_EQ(dyn::opt_count(args, 0).value(), std::optional<std::int64_t>(2));
  EXPECT_EQ(dyn::opt_count(args, 1).value(), std::optional<std::int64_t>(-2));
  EXPECT_EQ(dyn::opt_count(args, 2).error(), CellError::Num);
  EXPECT_EQ(dyn::opt_count(args, 3).error(), CellError::Value);
  EXPECT_EQ(dyn::opt_count(args, 4).value(), std::nullopt);
  EXPECT_EQ(dyn::opt_count(args, 5).value(), std::optional<std::int64_t>(0));
  EXPECT_EQ(dyn::opt_count(args, 9).value(), std::nullopt);
  // int_list reports Value for 1e16 where opt_count reports Num. Within a list an empty reads as 0
  // and true as 1, and an error element is returned as the error.
  EXPECT_EQ(dyn::int_list(Value(1e16)).error(), CellError::Value);
  EXPECT_EQ(dyn::int_list(row({1.5, Value(), true})).value(), (std::vector<std::int64_t>{1, 0, 1}));
  EXPECT_EQ(dyn::int_list(row({1, CellError::NA})).error(), CellError::NA);
}

// Short rows are filled with the given pad up to the widest row. No rows, or rows without cells,
// give Calc.
TEST(DynamicResults, FromRows) {
  const Value na(CellError::NA);
  EXPECT_VALUE(dyn::from_rows({{1, 2}, {3, 4, 5}}, na).value(), arr({{1, 2, na}, {3, 4, 5}}));
  EXPECT_EQ(dyn::from_rows({}, na).error(), CellError::Calc);
  EXPECT_EQ(dyn::from_rows({{}, {}}, na).error(), CellError::Calc);
  // 4000 by 3000 makes 12,000,000 cells, so the total is what gets refused. The test holds that
  // many values in memory.
  std::vector<std::vector<Value>> big(4000, std::vector<Value>(3000));
  EXPECT_EQ(dyn::from_rows(big, na).error(), CellError::Num);
}

// The ignore number works as two flags: 1 removes empties, 2 removes errors, 3 removes both. Zero
// and false are values and stay.
TEST(DynamicIgnore, DropsEmptiesAndErrorsInPlace) {
  const std::vector<Value> list{1, Value(), "", false, 0, CellError::NA};
  struct Case {
    std::uint64_t ignore;
    std::vector<Value> want;
  };
  const std::vector<Case> cases = {
      {0, list},
      {1, {1, "", false, 0, CellError::NA}},
      {2, {1, Value(), "", false, 0}},
      {3, {1, "", false, 0}},
  };
  for (const auto& c : cases) {
    auto got = list;
    // Taken before the call so that the comparison below can show the survivors were moved up
    // within the same buffer, not copied to a new one.
    const Value* storage = got.data();
    dyn::ignore_filter(got, c.ignore);
    EXPECT_EQ(got.data(), storage);
    // Must stop the test on a mismatch, because the loop below indexes want by the size of got.
    ASSERT_EQ(got.size(), c.want.size()) << c.ignore;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_VALUE(got[i], c.want[i]);
  }
  std::vector<Value> errs{CellError::Div0, CellError::Spill, CellError::Calc, Value()};
  dyn::ignore_filter(errs, 2);
  EXPECT_EQ(errs.size(), 1u);
}

// The arguments are rows, columns, start and step, and the cells are filled row by row: start 10
// and step -5 give 10, 5, 0, -5. A count of -0.5 is cut to 0 and gives Calc, while -1 gives Value.
// A sum that overflows spoils only its own cell, as in the 1e308 case. Omitted rows mean 1, but an
// empty cell by reference means 0.
TEST(DynamicGenerate, Sequence) {
  const Value num(CellError::Num);
  struct Case {
    std::vector<Arg> args;
    Value want;
  };
  const std::vector<Case> cases = {
      {{v(3)}, col({1, 2, 3})},
      {{v(2), v(3)}, arr({{1, 2, 3}, {4, 5, 6}})},
      {{v(2), v(2), v(10), v(-5)}, arr({{10, 5}, {0, -5}})},
      {{v(1), v(3), v(0.1), v(0.1)}, row({0.1, 0.2, 0.30000000000000004})},
      {{v(2.9)}, col({1, 2})},
      {{v(0)}, Value(CellError::Calc)},
      {{v(-0.5)}, Value(CellError::Calc)},
      {{v(-1)}, Value(CellError::Value)},
      {{v(1048577)}, num},
      {{v(1), v(16385)}, num},
      {{v(4000), v(3000)}, num},
      {{v(1), v(2), v(1e308), v(1e308)}, row({1e308, num})},
      {{kOmitted, v(3)}, row({1, 2, 3})},
      {{Arg::ref(Value())}, Value(CellError::Calc)},
      {{v(1), v(2), v(-1), v(1)}, row({-1, 0})},
      {{v("x")}, Value(CellError::Value)},
  };
  for (const auto& c : cases) EXPECT_VALUE(call("SEQUENCE", c.args), c.want);
}

// The last argument of call fixes the random draw. A decimal result is min + draw * (max - min),
// so -2 to 2 at 0.75 gives 1. With the whole-number flag, 1 to 6 has six values: 0.5 gives 1 +
// floor(3) = 4, and 0.999999 gives 1 + floor(5.999994) = 6, so the top value is reachable but not
// passed.
TEST(DynamicGenerate, RandArrayDrawsFromTheContext) {
  EXPECT_VALUE(call("RANDARRAY", {}, 0.25), arr({{0.25}}));
  EXPECT_VALUE(call("RANDARRAY", {v(2), v(2), v(5), v(5)}, 0.7), arr({{5, 5}, {5, 5}}));
  EXPECT_VALUE(call("RANDARRAY", {v(1), v(1), v(5), v(4)}), Value(CellError::Value));
  EXPECT_VALUE(call("RANDARRAY", {v(3), v(1), v(1), v(6), v(true)}, 0.5), col({4, 4, 4}));
  EXPECT_VALUE(call("RANDARRAY", {v(1), v(1), v(1.2), v(1.8), v(true)}), Value(CellError::Value));
  EXPECT_VALUE(call("RANDARRAY", {v(1), v(1), v(1), v(6), v(true)}, 0.999999), arr({{6}}));
  EXPECT_VALUE(call("RANDARRAY", {v(1), v(1), v(1), v(6), v(true)}, 0.0), arr({{1}}));
  EXPECT_VALUE(call("RANDARRAY", {v(1), v(2), v(-2), v(2)}, 0.75), row({1, 1}));
  EXPECT_VALUE(call("RANDARRAY", {v(0)}), Value(CellError::Calc));
  const auto* spec = functions::lookup_function("RANDARRAY");
  // The lines below dereference spec, so a failed lookup has to end the test here.
  ASSERT_NE(spec, nullptr);
  EXPECT_TRUE(spec->is_volatile);
  EXPECT_EQ(spec->category, functions::Category::MathTrig);
}

// Every dynamic row takes its arrays whole, and a first argument that is an error
// value is the result whatever the rest holds.
TEST(DynamicTable, NothingIsLiftedAndErrorsPassFirst) {
  for (const auto& r : dyn::specs()) {
    for (std::size_t i = 0; i < 12; ++i) EXPECT_FALSE(r.lifted(i)) << r.name;
    // These two begin with a row count, not a source array, so the rule about a leading error
    // array is not applied to them.
    if (r.name == "SEQUENCE" || r.name == "RANDARRAY") continue;
    // The remaining required arguments are filled with text that many functions would reject, so
    // getting Ref back shows that the first argument was considered before them.
    std::vector<Arg> args{v(CellError::Ref)};
    while (args.size() < r.min_args) args.push_back(v("junk"));
    EXPECT_VALUE(call(r.name, args), Value(CellError::Ref)) << r.name;
  }
}

}  // namespace dynamic_test
