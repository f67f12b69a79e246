#include "functions/lift.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace lift_test {

using namespace fntest;
using functions::Args;
using functions::Ctx;
using functions::FnSpec;

int g_calls = 0;

// Sum of the arguments' top-left numbers; #N/A elements show as -1000.
Value add_impl(Args a, Ctx&) {
  ++g_calls;
  double s = 0;
  for (const auto& arg : a) {
    Value v = arg.value.scalar();
    if (v.is_error()) s += v.as_error() == kNA ? -1000 : -2000;
    else if (v.is_number()) s += v.as_number();
  }
  return Value(s);
}

// Returns a 2 x 1 array per call: only its top-left element survives lifting.
Value pair_impl(Args a, Ctx&) {
  ++g_calls;
  return col({a[0].value, 99});
}

// 1 when the argument was read through a reference.
Value ref_impl(Args a, Ctx&) { return Value(a[0].from_ref ? 1 : 0); }

constexpr std::uint8_t kNoYes[] = {0, 1};
const FnSpec kAdd{"ADD", functions::kLiftAll, "ADD(a, ...)", "Adds.", 0, functions::kUnbounded, add_impl};
const FnSpec kAddSecond{"ADD2", kNoYes, "ADD2(a, ...)", "Adds.", 0, functions::kUnbounded, add_impl};
const FnSpec kAddNone{"ADD0", {}, "ADD0(a, ...)", "Adds.", 0, functions::kUnbounded, add_impl};
const FnSpec kPair{"PAIR", functions::kLiftAll, "PAIR(a)", "Pairs.", 1, 1, pair_impl};
const FnSpec kRef{"REF", functions::kLiftAll, "REF(a)", "Flag.", 1, 1, ref_impl};

Value lifted(const FnSpec& spec, std::vector<Arg> args) {
  functions::FixedCtx ctx;
  return functions::lift::call_lifted(spec, args, ctx);
}

TEST(Lift, Broadcasting) {
  // 1 x 3 with 2 x 1 pairs every row element with every column element.
  EXPECT_VALUE(lifted(kAdd, {Arg::val(row({1, 2, 3})), Arg::val(col({10, 20}))}),
               arr({{11, 12, 13}, {21, 22, 23}}));
  // 1 x 3 with 1 x 2: the third element sees #N/A.
  EXPECT_VALUE(lifted(kAdd, {Arg::val(row({1, 2, 3})), Arg::val(row({10, 20}))}), row({11, 22, -997}));
  // 2 x 2 with 3 x 3: the third row and column see #N/A.
  EXPECT_VALUE(lifted(kAdd, {Arg::val(arr({{1, 2}, {3, 4}})), Arg::val(arr({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}))}),
               arr({{2, 3, -999}, {4, 5, -999}, {-999, -999, -999}}));
  // A scalar argument passes unchanged to every element call.
  EXPECT_VALUE(lifted(kAdd, {Arg::val(row({1, 2})), Arg::val(100)}), row({101, 102}));
  // Errors inside an array only affect their own elements.
  EXPECT_VALUE(lifted(kAdd, {Arg::val(row({1, CellError::Ref}))}), row({1, -2000}));
}

TEST(Lift, SingleValuesAndWholeArrays) {
  // A 1 x 1 array gives a single value.
  EXPECT_VALUE(lifted(kAdd, {Arg::val(arr({{5}}))}), Value(5));
  // Unlifted positions receive the array whole: one call.
  g_calls = 0;
  EXPECT_VALUE(lifted(kAddSecond, {Arg::val(row({1, 2})), Arg::val(3)}), Value(4));
  EXPECT_EQ(g_calls, 1);
  // The last flag repeats: positions 1, 2, 3 ... are lifted.
  EXPECT_VALUE(lifted(kAddSecond, {Arg::val(row({1, 2})), Arg::val(3), Arg::val(row({10, 20}))}), row({14, 24}));
  // An empty mask and a call without arguments each call once.
  g_calls = 0;
  EXPECT_VALUE(lifted(kAddNone, {Arg::val(row({1, 2}))}), Value(1));
  EXPECT_VALUE(lifted(kAdd, {}), Value(0));
  EXPECT_EQ(g_calls, 2);
  // With no array at a lifted position the implementation's own array comes back.
  EXPECT_VALUE(lifted(kPair, {Arg::val(7)}), col({7, 99}));
}

TEST(Lift, ElementResultsKeepTopLeftAndFlags) {
  EXPECT_VALUE(lifted(kPair, {Arg::val(row({1, 2}))}), row({1, 2}));
  EXPECT_VALUE(lifted(kRef, {Arg::ref(row({1, 2}))}), row({1, 1}));
  EXPECT_VALUE(lifted(kRef, {Arg::val(row({1, 2}))}), row({0, 0}));
}

TEST(Lift, ShapeLimit) {
  // 4,000 x 3,000 cells: #NUM! without a call. Only the shape matters, so the
  // arrays are a 1 x 3000 row and a 4000 x 1 column.
  std::vector<Value> r(3000, Value(1)), c(4000, Value(1));
  g_calls = 0;
  EXPECT_VALUE(lifted(kAdd, {Arg::val(Value(Array::row(r))), Arg::val(Value(Array::column(c)))}), Value(kNum));
  EXPECT_EQ(g_calls, 0);
  // 10,000,001 cells refuse; exactly 10,000,000 are computed.
  std::vector<Value> r2(10000001, Value(0));
  EXPECT_VALUE(lifted(kAdd, {Arg::val(Value(Array::row(r2)))}), Value(kNum));
  r2.pop_back();
  Value out = lifted(kAdd, {Arg::val(Value(Array::row(std::move(r2))))});
  ASSERT_TRUE(out.is_array());
  EXPECT_EQ(out.as_array().size(), 10000000u);
}

}  // namespace lift_test
