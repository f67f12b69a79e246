// Least-squares fitting: LINEST / LOGEST statistics are checked against an independent
// least-squares solution (numpy lstsq, with standard errors from s^2 (A'A)^-1).
#include "functions/regress.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace regress_test {

using namespace fntest;

const Value kY = col({3.1, 4.9, 7.2, 8.8, 11.5, 12.9, 15.2, 17.1});
// Equal to the x values used when none are given, so both calls must yield the same fit.
const Value kX1 = col({1, 2, 3, 4, 5, 6, 7, 8});
// One observation per row; the first column repeats kX1.
const Value kX12 = arr({{1, 2.5}, {2, 1.0}, {3, 4.0}, {4, 3.5}, {5, 6.0}, {6, 5.0}, {7, 8.5}, {8, 7.0}});
const Value kNa(CellError::NA);
const Value kNumE(CellError::Num);

// The reference values are written with about 15 digits, so the comparison cannot be exact.
constexpr double kRel = 1e-9;

// The fit has 8 observations and 3 coefficients, which leaves the 5 degrees of freedom in the
// fourth line.
TEST(Linest, TwoVariablesWithIntercept) {
  const Value got = callv("LINEST", {kY, kX12, true, true});
  // Coefficients come in reverse order: second variable, first variable, intercept. Below them are
  // the standard errors, then R squared with the standard error of y, F with the degrees of
  // freedom, and the regression and residual sums of squares. kNa fills the places without a
  // statistic.
  const Value want = arr({
      {0.144685104965012, 1.88715428190603, 0.91709430189937},
      {0.0582870714714043, 0.0582653832580129, 0.141671617500128},
      {0.999112485894997, 0.174194963680191, kNa},
      {2814.35664025607, 5, kNa},
      {170.797030573142, 0.151719426857715, kNa},
  });
  EXPECT_NEAR_VALUE(got, want, kRel);
}

// Without an intercept its coefficient is 0 and its error kNa, and one more degree of freedom
// remains. The two sums of squares add up to the sum of y^2, 985.01, not to the spread around the
// mean.
TEST(Linest, TwoVariablesThroughOrigin) {
  const Value got = callv("LINEST", {kY, kX12, false, true});
  const Value want = arr({
      {0.2527959697733, 1.93982367758186, 0},
      {0.156135902386625, 0.161312037132566, kNa},
      {0.998555070992771, 0.487043721755823, kNa},
      {2073.22657237212, 6, kNa},
      {983.586730478589, 1.42326952141058, kNa},
  });
  EXPECT_NEAR_VALUE(got, want, kRel);
}

TEST(Linest, OneVariableAndShapes) {
  EXPECT_NEAR_VALUE(callv("LINEST", {kY, kX1, true, true}), arr({
                                                                   {2.01547619047619, 1.01785714285715},
                                                                   {0.036660739574546, 0.185127660188566},
                                                                   {0.998018760147761, 0.237588746994492},
                                                                   {3022.40667838313, 6},
                                                                   {170.61005952381, 0.338690476190475},
                                                               }),
                    kRel);
  // Without known_xs the x values are 1 ... n, so the same fit.
  EXPECT_NEAR_VALUE(callv("LINEST", {kY}), row({2.01547619047619, 1.01785714285715}), kRel);
  // Horizontal data gives the same layout as vertical data: slope, then intercept.
  EXPECT_VALUE(callv("LINEST", {row({1, 2, 3}), row({1, 2, 3})}), row({1, 0}));
  EXPECT_VALUE(callv("LINEST", {row({2, 4, 6, 8})}), row({2, 0}));
  // An exact fit: s^2 = 0, so F cannot be formed.
  EXPECT_VALUE(callv("LINEST", {row({1, 2, 3}), row({1, 2, 3}), true, true}),
               arr({{1, 0}, {0, 0}, {1, 0}, {kNumE, 1}, {2, 0}}));
  // A row of ys with variables in rows.
  EXPECT_NEAR_VALUE(callv("LINEST", {Value(callv("TRANSPOSE", {kY})), Value(callv("TRANSPOSE", {kX12}))}),
                    row({0.144685104965012, 1.88715428190603, 0.91709430189937}), kRel);
}

TEST(Linest, CollinearVariableIsDropped) {
  // The second column is twice the first: it gets coefficient 0 and does not count in df.
  const Value x = arr({{1, 2}, {2, 4}, {3, 6}, {4, 8}});
  // For x = 1 ... 4 the slope is 5.5 / 5 = 1.1 and the intercept 2.75 - 1.1 * 2.5 = 0.
  const Value got = callv("LINEST", {col({1, 3, 2, 5}), x, true, true});
  // as_array() needs an array, so the test stops here if an error came back.
  ASSERT_TRUE(got.is_array());
  const auto& a = got.as_array();
  // Column 0 belongs to the second variable because the order is reversed; this is the dropped
  // one.
  EXPECT_VALUE(a.at(0, 0), Value(0));
  EXPECT_NEAR_VALUE(a.at(0, 1), Value(1.1), 1e-12);
  EXPECT_NEAR(a.at(0, 2).as_number(), 0, 1e-12);
  // A dropped variable has standard error 0, not an error value.
  EXPECT_VALUE(a.at(1, 0), Value(0));
  // 4 observations less one slope and one intercept; counting the dropped variable would give 1.
  EXPECT_VALUE(a.at(3, 1), Value(2));
}

TEST(Linest, RegressorCap) {
  // 20 observations of 16,384 variables would need a 16,384 x 16,384 matrix.
  std::vector<Value> wide(20 * 16384, Value(1.0));
  const Value x(*Array::create(20, 16384, std::move(wide)));
  std::vector<Value> ys;
  for (int i = 0; i < 20; ++i) ys.emplace_back(i);
  const Value y(Array::column(std::move(ys)));
  // All four functions must refuse the size, whether they return coefficients or predictions.
  for (const char* fn : {"LINEST", "LOGEST", "TREND", "GROWTH"})
    EXPECT_VALUE(callv(fn, {y, x}), kNumE) << fn;
  // 64 variables are still fitted.
  std::vector<Value> sixty_four;
  // Gives scattered but repeatable values from 0 to 112, so the fit does not depend on a random
  // source.
  for (int i = 0; i < 20 * 64; ++i) sixty_four.emplace_back((i * 7919) % 113);
  const Value x64(*Array::create(20, 64, std::move(sixty_four)));
  // With 64 variables and 20 observations no unique fit exists, so only the kind of result is
  // checked.
  EXPECT_TRUE(callv("LINEST", {y, x64}).is_array());
}

TEST(Linest, Errors) {
  // 4 values of y match neither the rows nor the columns of the 2 x 3 array.
  EXPECT_VALUE(callv("LINEST", {row({1, 2, 3, 4}), arr({{1, 2, 3}, {4, 5, 6}})}), Value(CellError::Ref));
  // 3 observations for 3 coefficients leave no degrees of freedom, which is still accepted.
  EXPECT_TRUE(callv("LINEST", {col({1, 2, 4}), arr({{1, 0}, {2, 1}, {3, 5}})}).is_array());
  // A blank among the y values is refused, not read as 0.
  EXPECT_VALUE(callv("LINEST", {row({1, Value(), 3})}), Value(kVal));
  EXPECT_VALUE(callv("LINEST", {row({1, "a", 3})}), Value(kVal));
  EXPECT_VALUE(callv("LINEST", {row({1, Value(kDiv), 3})}), Value(kDiv));
  EXPECT_VALUE(callv("LINEST", {row({1, 2, 3}), row({1, "x", 3})}), Value(kVal));
  EXPECT_VALUE(callv("LINEST", {row({1, 2, 3}), row({1, 2, 3}), "maybe"}), Value(kVal));
  // LOGEST fits the logarithm of y, so 0 cannot be used.
  EXPECT_VALUE(callv("LOGEST", {row({1, 0, 3})}), Value(kNumE));
}

TEST(Trend, PredictionsAndShapes) {
  // The first prediction is 0.917 + 1.887 * 9 + 0.145 * 9, about 19.204, with the coefficients of
  // the LINEST test.
  EXPECT_NEAR_VALUE(callv("TREND", {kY, kX12, arr({{9, 9}, {10, 6.5}})}), col({19.2036487837387, 20.7290903032323}),
                    kRel);
  EXPECT_NEAR_VALUE(callv("TREND", {row({2, 4, 6}), row({1, 2, 3}), row({4, 5})}), row({8, 10}), 1e-12);
  // Without x values the predictions are made at the same 1, 2, 3 that the fit used.
  EXPECT_NEAR_VALUE(callv("TREND", {col({2, 4, 6})}), col({2, 4, 6}), 1e-12);
  // The result takes its shape from the new x values, a column here although y is a row.
  EXPECT_NEAR_VALUE(callv("TREND", {row({2, 4, 6}), row({1, 2, 3}), arr({{4}, {5}})}), col({8, 10}), 1e-12);
  // Through the origin: slope sum(xy) / sum(x^2) = 31 / 14; a single new x gives a 1 x 1 array.
  EXPECT_NEAR_VALUE(callv("TREND", {row({2, 4, 7}), row({1, 2, 3}), 4, false}), row({4 * 31.0 / 14}), 1e-12);
  // Row-shaped ys with variables in rows: new observations are columns, the result a row.
  const Value ys_row = callv("TRANSPOSE", {kY});
  const Value xs_rows = callv("TRANSPOSE", {kX12});
  EXPECT_NEAR_VALUE(callv("TREND", {ys_row, xs_rows, arr({{9, 10}, {9, 6.5}})}),
                    row({19.2036487837387, 20.7290903032323}), kRel);
  // With variables in rows, new data needs one row per variable; a single row for two variables is
  // kRef's case, the Ref error.
  EXPECT_VALUE(callv("TREND", {ys_row, xs_rows, arr({{9, 10}})}), Value(CellError::Ref));
  EXPECT_VALUE(callv("TREND", {kY, kX12, row({9, 9, 9})}), Value(CellError::Ref));
  EXPECT_VALUE(callv("TREND", {kY, kX12, arr({{9, "x"}})}), Value(kVal));
  EXPECT_VALUE(callv("TREND", {row({2, 4, 6}), row({1, 2, 3}), row({4, Value(kNA)})}), kNa);
}

TEST(Growth, ExponentialFits) {
  // The data is 2^x, so the value at 3 is 8.
  EXPECT_NEAR_VALUE(callv("GROWTH", {row({1, 2, 4}), row({0, 1, 2}), 3}), row({8}), 1e-12);
  EXPECT_VALUE(callv("GROWTH", {row({1, 0, 4})}), kNumE);
  // LOGEST returns the base first and the factor second: y = 1 * 2^x.
  EXPECT_NEAR_VALUE(callv("LOGEST", {row({1, 2, 4}), row({0, 1, 2})}), row({2, 1}), 1e-12);
  const Value yy = col({1.2, 2.3, 4.9, 9.7, 20.1});
  const Value xx = col({0, 1, 2, 3, 4});
  // Equals 1.1738 * 2.0291^5, from the coefficients that LOGEST gives below.
  EXPECT_NEAR_VALUE(callv("GROWTH", {yy, xx, 5}), row({40.3772416529992}), kRel);
  // Rows 2 to 5 of LOGEST are the statistics of the logarithmic fit.
  EXPECT_NEAR_VALUE(callv("LOGEST", {yy, xx, true, true}), arr({
                                                               {2.02911822732524, 1.17381562586885},
                                                               {0.00840394166674561, 0.0205853689116415},
                                                               {0.999577013705987, 0.0265755969901079},
                                                               {7089.42838943283, 3},
                                                               {5.00699639262314, 0.00211878706614189},
                                                           }),
                    kRel);
}

// The matrix goes in, and the inverse b comes out, as a flat list of rows: element (i, j) of a 2 x
// 2 matrix is at 2 * i + j. The kept flags tell which variables remained.
TEST(Regress, SymmetricInverse) {
  using functions::stat::sym_inverse;
  // [[4, 2], [2, 3]]^-1 = [[3, -2], [-2, 4]] / 8.
  const auto inv = sym_inverse(std::vector<double>{4, 2, 2, 3}, 2);
  EXPECT_TRUE(inv.kept[0] && inv.kept[1]);
  EXPECT_NEAR(inv.b[0], 3.0 / 8, 1e-15);
  EXPECT_NEAR(inv.b[1], -2.0 / 8, 1e-15);
  EXPECT_NEAR(inv.b[3], 4.0 / 8, 1e-15);
  // A singular matrix drops its dependent variable.
  const auto sing = sym_inverse(std::vector<double>{1, 2, 2, 4}, 2);
  // The second row is twice the first, so the earlier variable stays and the later one is dropped,
  // with its entries in the inverse set to 0.
  EXPECT_TRUE(sing.kept[0]);
  EXPECT_FALSE(sing.kept[1]);
  EXPECT_EQ(sing.b[1], 0);
  EXPECT_EQ(sing.b[3], 0);
  // Vectors of length 2 and 1 do not fit together with one variable; the failure is returned as an
  // error value.
  EXPECT_EQ(functions::stat::regress(std::vector<double>{1, 2}, std::vector<double>{1}, 1, true).error(),
            CellError::Value);
}

}  // namespace regress_test
