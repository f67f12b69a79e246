/*
 * Checks the shared helpers that take a function from its argument list to its result. Readers
 * pick one argument by index, collectors gather numbers or values from the whole list, and the
 * finishing step turns a raw result or an error into a value a cell may hold. Fallible helpers
 * return either a value or an error code, so the tests dereference on success and call error() on
 * failure. Whether an argument is direct or comes from a reference changes what the number
 * collectors accept. Rounding is tested on its own, with exact comparison of doubles.
 */
#include "functions/util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.h"

namespace util_test {

using namespace fntest;
namespace util = functions::util;

// Gives a braced list the vector type the readers expect, so a test can build its arguments inside
// the call.
std::vector<Arg> args(std::initializer_list<Arg> a) { return a; }

TEST(UtilReaders, ScalarReadersConvertAndReportErrors) {
  // Indexes 0 to 5 exist; the tests below use 6, 7 and 9 to read past the end.
  auto a = args({Arg::val(arr({{7, 8}})), Arg::val("  12 "), Arg::val("x"), Arg::val(true), Arg::val(Value()),
                 Arg::val(CellError::Ref)});
  // A scalar reader given an array takes its first element, here 7 of {7, 8}.
  EXPECT_EQ(*util::num(a, 0), 7);
  EXPECT_EQ(*util::num(a, 1), 12);
  EXPECT_EQ(util::num(a, 2).error(), kVal);
  EXPECT_EQ(*util::num(a, 3), 1);
  EXPECT_EQ(*util::num(a, 4), 0);
  EXPECT_EQ(util::num(a, 5).error(), CellError::Ref);
  EXPECT_EQ(util::num(a, 6).error(), kVal);  // beyond the list
  EXPECT_EQ(*util::opt_num(a, 6, 42), 42);   // default only when absent
  EXPECT_EQ(*util::opt_num(a, 4, 42), 0);    // present but empty reads as 0
  EXPECT_EQ(*util::opt_bool(a, 4, true), false);
  EXPECT_EQ(*util::opt_bool(a, 9, true), true);
  EXPECT_EQ(util::boolean(a, 2).error(), kVal);
  EXPECT_EQ(util::text(a, 3)->view(), "TRUE");
  EXPECT_EQ(util::text(a, 7).error(), kVal);
}

// Fractions are cut toward zero, so -3.7 is -3. Doubles above 2^53 lie 2 apart, which makes 2^53 +
// 2 the next value and the first one refused. NaN and infinity have no integer and give the same
// error.
TEST(UtilReaders, IntegerLimits) {
  struct Case {
    double in;
    std::int64_t want;
    bool num_error;
  };
  const Case cases[] = {
      {9007199254740992.0, 9007199254740992LL, false},  // 2^53 accepted
      {9007199254740994.0, 0, true},                    // 2^53 + 2
      {-3.7, -3, false},
      {2.9, 2, false},
      {std::numeric_limits<double>::quiet_NaN(), 0, true},
      {HUGE_VAL, 0, true},
  };
  for (const auto& c : cases) {
    auto a = args({Arg::val(c.in)});
    auto r = util::integer(a, 0);
    if (c.num_error) {
      EXPECT_EQ(r.error(), kNum) << c.in;
    } else {
      EXPECT_EQ(*r, c.want) << c.in;
    }
  }
  auto none = args({});
  EXPECT_EQ(*util::opt_int(none, 0, -5), -5);
}

TEST(UtilCollectors, DirectAndReferencedValues) {
  // A direct TRUE, a referenced TRUE, and a range holding 1, the text 2 and TRUE.
  auto a = args({Arg::val(true), Arg::ref(true), Arg::ref(row({1, "2", true}))});
  // A direct TRUE counts as 1, but a referenced TRUE and the text and TRUE in the range are
  // skipped; the second 1 is the number in the range.
  EXPECT_EQ(*util::numbers(a), (std::vector<double>{1, 1}));
  // This collector keeps referenced values that are not numbers: TRUE as 1 and text as 0, even the
  // text "2".
  EXPECT_EQ(*util::numbers_a(a), (std::vector<double>{1, 1, 1, 0, 1}));

  // The same text counts as 5 when direct, but when referenced it is skipped or read as 0. A
  // referenced empty cell adds nothing in either collector.
  auto direct_text = args({Arg::val("5"), Arg::ref("5"), Arg::ref(Value())});
  EXPECT_EQ(*util::numbers(direct_text), (std::vector<double>{5}));
  EXPECT_EQ(*util::numbers_a(direct_text), (std::vector<double>{5, 0}));
  EXPECT_EQ(util::numbers(args({Arg::val("x")})).error(), kVal);
  EXPECT_EQ(util::numbers(args({Arg::val(1), Arg::val(kDiv), Arg::val(2)})).error(), kDiv);
  // The first error met is the one reported, so #N/A hides the #REF! behind it.
  EXPECT_EQ(util::numbers(args({Arg::val(row({1, kNA, CellError::Ref}))})).error(), kNA);

  EXPECT_TRUE(util::array_numbers(Value())->empty());
  // A lone text is converted to a number, but the same text inside an array is skipped, as is
  // TRUE.
  EXPECT_EQ(*util::array_numbers(Value("3")), (std::vector<double>{3}));
  EXPECT_EQ(*util::array_numbers(row({1, "3", true, 2})), (std::vector<double>{1, 2}));
  EXPECT_EQ(util::array_numbers(Value(kNum)).error(), kNum);
}

TEST(UtilCollectors, FlattenAndArrays) {
  auto a = args({Arg::val(arr({{1, 2}, {3, 4}})), Arg::val(Value()), Arg::val(kNA)});
  auto f = util::flatten(a);
  // Four cells, one empty and one error. Unlike the number collectors, flatten keeps empties and
  // errors as entries; arrays are read row by row.
  ASSERT_EQ(f.size(), 6u);
  EXPECT_VALUE(f[2], Value(3));
  EXPECT_TRUE(f[4].is_empty());
  EXPECT_VALUE(f[5], Value(kNA));

  Value m = arr({{1, 2}});
  auto view = util::as_array(m);
  EXPECT_EQ(&view.array(), &m.as_array());  // shared, not copied
  auto one = util::as_array(Value("x"));
  EXPECT_EQ(one.rows(), 1u);
  EXPECT_VALUE(one.at(0, 0), Value("x"));

  // The size is refused before the values are counted, so the empty list does not turn this into
  // the #CALC! of the next case.
  EXPECT_EQ(util::array_val(5000, 2001, {}).error(), kNum);  // 10,005,000 cells
  EXPECT_EQ(util::array_val(2, 2, {1, 2, 3}).error(), kCalc);
  // 2^40 x 2^40 is 2^80, which wraps to 0 in 64 bits, so a plain product would pass the size
  // check.
  EXPECT_EQ(util::array_val(std::uint64_t(1) << 40, std::uint64_t(1) << 40, {}).error(), kNum);
  EXPECT_VALUE(*util::array_val(1, 2, {1, 2}), row({1, 2}));
}

TEST(UtilFinish, RefusedResults) {
  EXPECT_FALSE(std::signbit(util::finish(-0.0).as_number()));
  // The product is beyond the range of a double and becomes infinity.
  EXPECT_VALUE(util::finish(1e308 * 10), Value(kNum));
  EXPECT_VALUE(util::finish(std::nan("")), Value(kNum));
  EXPECT_VALUE(util::finish(util::Res<double>(std::unexpected(kNA))), Value(kNA));
  EXPECT_TRUE(util::finish(Value(std::string(32767, 'a'))).is_text());
  EXPECT_VALUE(util::finish(Value(std::string(32768, 'a'))), Value(kVal));
  // 32,767 two-byte characters pass; 32,768 do not.
  std::string e2;
  for (int i = 0; i < 32767; ++i) e2 += "\xC3\xA9";
  EXPECT_TRUE(util::finish(Value(e2)).is_text());
  e2 += "\xC3\xA9";
  EXPECT_VALUE(util::finish(Value(e2)), Value(kVal));
  // A NaN inside an array does not turn the whole result into an error, as a lone NaN does.
  Value with_nan = row({std::nan(""), 1});
  EXPECT_TRUE(util::finish(with_nan).is_array());
}

TEST(UtilRounding, RoundHalfAway) {
  struct Case {
    double x;
    int places;
    double want;
  };
  // Worked by hand on the shortest decimal digits of x.
  const Case cases[] = {
      {2.675, 2, 2.68},   {1.005, 2, 1.01},  {-2.5, 0, -3},    {0.5, 0, 1},       {1234.5, -2, 1200},
      {9.96, 1, 10},      {5, -1, 10},       {4, -1, 0},       {0.004, 2, 0},     {1e-300, 2, 0},
      {123, 5, 123},      {0.285, 2, 0.29},  {-0.285, 2, -0.29}, {99.95, 1, 100}, {0.1 + 0.2, 15, 0.3},
      {1.5e300, 1000, 1.5e300}, {123456, -1000, 0}, {9.5, 0, 10}, {0.05, 1, 0.1}, {0.0449, 2, 0.04},
      // More than 15 digits: rounded on the 15 the value shows.
      {0.049999999999999975, 1, 0.1}, {-0.049999999999999975, 1, -0.1}, {2.4999999999999996, 0, 3},
      {0.049999999999999975, 2, 0.05}, {0.04999999999999, 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(util::round_half_away(c.x, c.places), c.want) << c.x << " " << c.places;
  // Rounding up to 2e308 leaves the range of a double, so the result is infinite.
  EXPECT_TRUE(std::isinf(util::round_half_away(1.7976931348623157e308, -308)));
}

// Ties here go to the even digit: 2.5 gives 2 and 3.5 gives 4. Asking for 0 digits works like
// asking for 1, and 40 digits leaves the value as it is.
TEST(UtilRounding, SignificantDigits) {
  struct Case {
    double x;
    unsigned n;
    double want;
  };
  const Case cases[] = {
      {123456, 2, 120000}, {0.1 + 0.2, 15, 0.3}, {2.5, 1, 2}, {3.5, 1, 4},
      {123456, 0, 100000}, {-0.07 * 100, 15, -7}, {1.0 / 3, 40, 1.0 / 3},
  };
  for (const auto& c : cases) EXPECT_EQ(util::to_sig_digits(c.x, c.n), c.want) << c.x << " " << c.n;
  // Zero has no leading digit to count from, and infinity no digits at all; both come back
  // unchanged.
  EXPECT_EQ(util::to_sig_digits(0.0, 5), 0.0);
  EXPECT_TRUE(std::isinf(util::to_sig_digits(HUGE_VAL, 5)));
}

}  // namespace util_test
