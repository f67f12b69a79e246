/*
 * Checks the numeric side of trendlines: fitting, the text of equations and numbers, moving
 * averages and default names. Most tests build a trendline with a kind and perhaps a fixed
 * intercept, fit it to a few points and read the coefficients, R² and equation from the optional
 * result. Formatting is tested apart from fitting, partly on fit objects filled in by hand. The
 * last test reads many fits from a text file and compares them within a small tolerance.
 */
#include "chart/trend.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace trend_test {
namespace {

using chart::TrendlineData;
using chart::trend::fit_trendline;
using chart::trend::num_text;
using chart::trend::XY;
using model::features::TrendlineKind;
namespace tk = model::features::trendline;

TrendlineData line_of(TrendlineKind kind, std::optional<double> intercept = std::nullopt) {
  TrendlineData t;
  t.trendline.kind = kind;
  t.trendline.intercept = intercept;
  return t;
}

TEST(Trend, LinearThroughThreePoints) {
  const std::vector<XY> pts{{1, 3}, {2, 5}, {3, 7}};
  auto fit = fit_trendline(line_of({tk::Linear{}}), pts);
  ASSERT_TRUE(fit);
  ASSERT_EQ(fit->coefs.size(), 2u);
  // Coefficients run from the lowest power up and apply to plain x: coefs[0] is the value at x =
  // 0, not at the center of the data.
  EXPECT_NEAR(fit->coefs[0], 1, 1e-12);
  EXPECT_NEAR(fit->coefs[1], 2, 1e-12);
  EXPECT_EQ(fit->equation(), "y = 2x + 1");
  EXPECT_EQ(fit->r_squared(), "R² = 1");
  // For x from 1 to 3 the center is 2 and the scale is 1, the distance from there to either end.
  EXPECT_DOUBLE_EQ(fit->center, 2);
  EXPECT_DOUBLE_EQ(fit->scale, 1);
}

TEST(Trend, FixedInterceptThroughOrigin) {
  const std::vector<XY> pts{{1, 3}, {2, 5}, {3, 7}};
  auto fit = fit_trendline(line_of({tk::Linear{}}, 0.0), pts);
  ASSERT_TRUE(fit);
  // A fixed intercept belongs to x = 0, so x must not be shifted, and the given constant has to
  // come back exactly.
  EXPECT_EQ(fit->center, 0);
  EXPECT_EQ(fit->coefs[0], 0);
  // Slope of the line through the origin: sum(xy) / sum(x^2) = 34 / 14.
  EXPECT_NEAR(fit->coefs[1], 34.0 / 14.0, 1e-12);
  // R² against the sum of squares about 0.
  double sse = 0, sst = 0;
  // About 0 the total is 9 + 25 + 49 = 83, which gives an R² near 0.995. About the mean of 5 it
  // would be only 8, and the same errors would give about 0.946.
  for (auto [x, y] : pts) sse += std::pow(y - 34.0 / 14.0 * x, 2), sst += y * y;
  ASSERT_TRUE(fit->r2);
  EXPECT_NEAR(*fit->r2, 1 - sse / sst, 1e-12);
}

TEST(Trend, DomainsAndDegrees) {
  // Polynomial orders are held within 2 to 6, and a fit of order n needs at least n + 1 points, so
  // order 3 fails on three. The singular case has four points but only two distinct x, too few to
  // settle three coefficients. Points outside a kind's domain are dropped first, and what remains
  // decides whether there is a fit.
  struct Case {
    const char* what;
    TrendlineKind kind;
    std::vector<XY> pts;
    bool fits;
    std::size_t coefs;
  } cases[] = {
      {"exponential ignores zero and negatives", {tk::Exponential{}}, {{1, 0}, {2, -3}, {3, 2}, {4, 4}}, true, 2},
      {"exponential with one positive value", {tk::Exponential{}}, {{1, 0}, {2, -3}, {3, 2}}, false, 0},
      {"logarithmic needs positive x", {tk::Logarithmic{}}, {{-1, 1}, {0, 2}, {1, 3}}, false, 0},
      {"power needs positive x and y", {tk::Power{}}, {{1, 1}, {2, 4}, {3, -9}}, true, 2},
      {"polynomial order 1 fits order 2", {tk::Polynomial{1}}, {{1, 1}, {2, 4}, {3, 9}, {4, 16}}, true, 3},
      {"polynomial order 9 fits order 6", {tk::Polynomial{9}}, {{1, 1}, {2, 3}, {3, 2}, {4, 5}, {5, 4}, {6, 8}, {7, 6}, {8, 9}}, true, 7},
      {"polynomial needs more points than its degree", {tk::Polynomial{3}}, {{1, 1}, {2, 3}, {3, 2}}, false, 0},
      {"non-finite points dropped", {tk::Linear{}}, {{NAN, 1}, {1, INFINITY}, {1, 1}, {2, 2}}, true, 2},
      {"one point", {tk::Linear{}}, {{1, 1}}, false, 0},
      {"all x equal", {tk::Linear{}}, {{2, 1}, {2, 3}, {2, 5}}, false, 0},
      {"moving average has no fit", {tk::MovingAverage{2}}, {{1, 1}, {2, 2}, {3, 3}}, false, 0},
      {"singular polynomial", {tk::Polynomial{2}}, {{1, 1}, {1, 2}, {2, 3}, {2, 4}}, false, 0},
  };
  for (const auto& c : cases) {
    auto fit = fit_trendline(line_of(c.kind), c.pts);
    EXPECT_EQ(fit.has_value(), c.fits) << c.what;
    // The check above does not stop the test when it fails, so this condition keeps an empty
    // result from being dereferenced.
    if (fit && c.fits) {
      EXPECT_EQ(fit->coefs.size(), c.coefs) << c.what;
    }
  }
}

TEST(Trend, ExponentialOverPositivePointsOnly) {
  // y = 2 e^(0.5 x) exactly at the positive points; the rest must not disturb the fit.
  std::vector<XY> pts{{0, -1}, {5, 0}};
  // These four points lie on the curve itself. The two already in the list have y of -1 and 0,
  // which have no logarithm.
  for (double x : {1.0, 2.0, 3.0, 4.0}) pts.emplace_back(x, 2 * std::exp(0.5 * x));
  auto fit = fit_trendline(line_of({tk::Exponential{}}), pts);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->equation(), "y = 2e^(0.5x)");
  EXPECT_EQ(fit->r_squared(), "R² = 1");
  auto fixed = fit_trendline(line_of({tk::Exponential{}}, 2.0), pts);
  ASSERT_TRUE(fixed);
  // Exponential fits work on ln y, so coefs[0] holds the logarithm of the factor: 2 is stored as
  // about 0.693, while the equation prints 2.
  EXPECT_NEAR(fixed->coefs[0], std::log(2.0), 1e-12);
  EXPECT_NEAR(fixed->coefs[1], 0.5, 1e-12);
  // A non-positive intercept is not fixed.
  auto loose = fit_trendline(line_of({tk::Exponential{}}, -1.0), pts);
  ASSERT_TRUE(loose);
  // A fixed intercept would force the center to 0, so any other center shows that the -1 was
  // ignored and the fit left free.
  EXPECT_NE(loose->center, 0);
}

TEST(Trend, Texts) {
  // Ordinary numbers show at most four decimals with trailing zeros removed, so 0.33333 becomes
  // 0.3333. Very small or large ones switch to an exponent, as 0.00005 does instead of rounding to
  // 0.0001 or 0. NaN and infinities become an error text.
  struct Case {
    double v;
    const char* want;
  } nums[] = {{1234567, "1234567"}, {0.00012, "0.0001"}, {0.00001234, "1.234E-05"}, {2.5, "2.5"},
              {0.33333, "0.3333"}, {0.00005, "5E-05"}, {2e11, "2E+11"}, {0, "0"}, {-0.00001, "-1E-05"},
              {-0.00004, "-4E-05"}, {1e-300, "1E-300"}, {NAN, "#NUM!"}, {-INFINITY, "#NUM!"}, {-2, "-2"}};
  for (const auto& c : nums) EXPECT_EQ(num_text(c.v), c.want) << c.v;
  EXPECT_EQ(chart::trend::trim_zeros("2.5000"), "2.5");
  EXPECT_EQ(chart::trend::trim_zeros("3.000"), "3");
  // Zeros are trimmed only after a decimal point; otherwise 300 would turn into 3.
  EXPECT_EQ(chart::trend::trim_zeros("300"), "300");

  using P = std::pair<double, std::string_view>;
  // Zero terms vanish, a factor of 1 is hidden before a symbol, and a later term's sign becomes
  // the operator. If every term is zero, a single 0 remains. The 0.00001 case shows that a tiny
  // factor is not taken for zero.
  struct TermCase {
    std::vector<P> pairs;
    const char* want;
  } terms[] = {
      {{{2, "x"}, {-1, ""}}, "y = 2x - 1"},
      {{{-0.5, "x²"}, {0, "x"}, {1, ""}}, "y = -0.5x² + 1"},
      {{{1, "x"}, {0, ""}}, "y = x"},
      {{{-1, "x"}, {1, ""}}, "y = -x + 1"},
      {{{0, "x"}, {0, ""}}, "y = 0"},
      {{{0.00001, "x"}, {3, ""}}, "y = 1E-05x + 3"},
      {{{1, ""}}, "y = 1"},
  };
  for (const auto& c : terms) EXPECT_EQ(chart::trend::terms(c.pairs), c.want);

  chart::trend::TrendFit log;
  log.kind = {tk::Logarithmic{}};
  log.coefs = {-1, 3};
  EXPECT_EQ(log.equation(), "y = 3ln(x) - 1");
  chart::trend::TrendFit pow;
  pow.kind = {tk::Power{}};
  // The first coefficient is again a logarithm: e^0 = 1 is the factor, and here the 1 is printed.
  // As r2 was never set, the R² text falls back to #N/A.
  pow.coefs = {0, 2};
  EXPECT_EQ(pow.equation(), "y = 1x^2");
  EXPECT_EQ(pow.r_squared(), "R² = #N/A");
}

TEST(Trend, MovingAverageAndNames) {
  std::vector<XY> pts;
  for (int i = 1; i <= 600; ++i) pts.emplace_back(i, i % 2 ? 1.0 : 3.0);
  // The period is held within 2 to 255. Each full window gives one average placed at the x of its
  // last point, so 600 points and a period of 500 give 600 - 255 + 1 = 346 averages, the first at
  // x = 255.
  struct Case {
    std::uint32_t period;
    std::size_t window;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {500, 255}};
  for (const auto& c : cases) {
    auto avg = chart::trend::moving_average(pts, c.period);
    ASSERT_EQ(avg.size(), pts.size() - c.window + 1) << c.period;
    EXPECT_EQ(avg.front().first, static_cast<double>(c.window));
  }
  // The NaN point is dropped before windows are formed, so 1 and 3 become neighbours and average
  // to 2 at x = 3.
  auto two = chart::trend::moving_average(std::vector<XY>{{1, 1}, {2, NAN}, {3, 3}, {4, 5}}, 2);
  EXPECT_EQ(two, (std::vector<XY>{{3, 2}, {4, 4}}));
  EXPECT_TRUE(chart::trend::moving_average(std::vector<XY>{{1, 1}}, 2).empty());

  using chart::trend::auto_name;
  EXPECT_EQ(auto_name({tk::MovingAverage{2}}, "Sales"), "2 per. Mov. Avg. (Sales)");
  // Names show the period after the same limits, so they agree with the line that is drawn.
  EXPECT_EQ(auto_name({tk::MovingAverage{0}}, "S"), "2 per. Mov. Avg. (S)");
  EXPECT_EQ(auto_name({tk::MovingAverage{900}}, "S"), "255 per. Mov. Avg. (S)");
  EXPECT_EQ(auto_name({tk::Linear{}}, "S"), "Linear (S)");
  EXPECT_EQ(auto_name({tk::Exponential{}}, "S"), "Expon. (S)");
  EXPECT_EQ(auto_name({tk::Logarithmic{}}, "S"), "Log. (S)");
  EXPECT_EQ(auto_name({tk::Polynomial{3}}, "S"), "Poly. (S)");
  EXPECT_EQ(auto_name({tk::Power{}}, "S"), "Power (S)");
}

// Coefficients and R² against numpy.polyfit (fixtures written by trend_fixtures.py).
TEST(Trend, AgreesWithNumpy) {
  std::ifstream in(std::string(CHART_TEST_DATA) + "/trend_fixtures.txt");
  ASSERT_TRUE(in) << "missing trend_fixtures.txt";
  std::string line;
  int checked = 0;
  // The tolerance is relative for values above 1 in size and absolute below that, so coefficients
  // near zero do not demand impossible precision.
  auto close = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); };
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string kind;
    int order;
    std::size_t n;
    // A line holds the kind, the order, the point count n, then n pairs of x and y, order + 1
    // coefficients and finally R². Kinds other than poly need order 1 here, because their fits
    // return two coefficients.
    ls >> kind >> order >> n;
    std::vector<XY> pts(n);
    for (auto& [x, y] : pts) ls >> x >> y;
    std::vector<double> want(static_cast<std::size_t>(order) + 1);
    for (auto& c : want) ls >> c;
    double r2;
    ls >> r2;
    // Any name other than the four tested below is read as a power fit.
    TrendlineKind k;
    if (kind == "linear") k = {tk::Linear{}};
    else if (kind == "poly") k = {tk::Polynomial{static_cast<std::uint8_t>(order)}};
    else if (kind == "exp") k = {tk::Exponential{}};
    else if (kind == "log") k = {tk::Logarithmic{}};
    else k = {tk::Power{}};
    auto fit = fit_trendline(line_of(k), pts);
    ASSERT_TRUE(fit) << line;
    ASSERT_EQ(fit->coefs.size(), want.size()) << line;
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_TRUE(close(fit->coefs[i], want[i])) << kind << " " << order << " c" << i << " " << fit->coefs[i] << " vs " << want[i];
    ASSERT_TRUE(fit->r2);
    EXPECT_TRUE(close(*fit->r2, r2)) << kind << " " << order << " r2 " << *fit->r2 << " vs " << r2;
    ++checked;
  }
  // Without this minimum, a file holding only comments would pass with nothing compared.
  EXPECT_GE(checked, 9);
}

}  // namespace

}  // namespace trend_test
