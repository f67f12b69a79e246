/*
 * Checks how axis bounds and steps are chosen, which ticks a scale yields, and how tick values
 * become text. The tests move from nice_scale to Scale::ticks to Fmt, and one case runs all three
 * in a row, as an axis does. Much of the input is extreme, such as NaN, infinity, equal bounds and
 * a zero step.
 */
#include "chart/axis.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace axis_test {
namespace {

using chart::axis::Fmt;
using chart::axis::nice_scale;
using chart::axis::Scale;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NiceScale, Table) {
  // zero, a and b are the arguments of nice_scale. With zero set the range must reach 0, so 90 to
  // 100 gives 0 to 120 instead of 90 to 102.
  struct Case {
    bool zero;
    double a, b;
    Scale want;
    std::size_t ticks;
  } cases[] = {
      {false, 3, 97, {0, 120, 20}, 7},
      {false, 97, 3, {0, 120, 20}, 7},  // bounds in either order
      {false, 90, 100, {90, 102, 2}, 7},
      {true, 90, 100, {0, 120, 20}, 7},
      {false, -100, -90, {-102, -90, 2}, 7},
      {false, -97, -3, {-120, 0, 20}, 7},
      {false, -3.2, 7.9, {-4, 10, 2}, 8},
      {false, 5, 5, {0, 6, 1}, 7},
      {false, -5, -5, {-6, 0, 1}, 7},
      {false, 0, 0, {0, 1, 0.2}, 6},
      {false, kNan, 4, {0, 5, 1}, 6},
      {false, kInf, 4, {0, 5, 1}, 6},
      {false, 0.0012, 0.0047, {0, 0.005, 0.001}, 6},
  };
  // The inputs are streamed into each message, because the loop would otherwise hide which row
  // failed.
  for (const auto& c : cases) {
    const Scale s = nice_scale(c.zero, c.a, c.b);
    EXPECT_DOUBLE_EQ(s.min, c.want.min) << c.a << " " << c.b << " zero " << c.zero;
    EXPECT_DOUBLE_EQ(s.max, c.want.max) << c.a << " " << c.b << " zero " << c.zero;
    EXPECT_DOUBLE_EQ(s.step, c.want.step) << c.a << " " << c.b << " zero " << c.zero;
    EXPECT_EQ(s.ticks().size(), c.ticks) << c.a << " " << c.b;
  }
}

TEST(NiceScale, HugeBoundsStayFinite) {
  // The width of the first pair overflows a double, and 1e300 is so large that adding a small step
  // leaves it unchanged.
  for (auto [a, b] : {std::pair{-1e308, 1e308}, {1e300, 1e300}, {-kInf, kInf}, {1e-300, 2e-300}}) {
    const Scale s = nice_scale(false, a, b);
    EXPECT_TRUE(std::isfinite(s.min) && std::isfinite(s.max) && std::isfinite(s.step)) << a << " " << b;
    // A strict comparison also fails for NaN bounds.
    EXPECT_LT(s.min, s.max) << a << " " << b;
    const auto t = s.ticks();
    EXPECT_GE(t.size(), 1u);
    EXPECT_LE(t.size(), 51u);
  }
}

TEST(Ticks, ExactMultiplesAndBounds) {
  // 0.6000000000000001 is what 3 * 0.2 gives in doubles, so ticks are expected as multiples of the
  // step, not as rounded decimals.
  EXPECT_EQ(Scale({0, 1, 0.2}).ticks(), (std::vector<double>{0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}));
  EXPECT_EQ(Scale({-0.3, 0.3, 0.1}).ticks()[3], 0.0);  // exactly zero, no residue
  EXPECT_EQ(Scale({0, 1000, 1}).ticks().size(), 51u);  // capped at 50 intervals
  EXPECT_EQ(Scale({0, 0.1, 1}).ticks().size(), 2u);    // at least one interval
  // Equal bounds, a zero step or a NaN bound must leave a single tick at min.
  EXPECT_EQ(Scale({3, 3, 1}).ticks(), std::vector<double>{3});
  EXPECT_EQ(Scale({0, 1, 0}).ticks(), std::vector<double>{0});
  EXPECT_EQ(Scale({0, kNan, 1}).ticks(), std::vector<double>{0});
}

TEST(Fmt, GeneralLabels) {
  const Fmt g("General");
  // step is the axis step and may be absent. A value tiny beside it, such as -0.00001 against 0.1,
  // must print as "0" without a minus sign.
  struct Case {
    double v;
    std::optional<double> step;
    const char* want;
  } cases[] = {
      {0.6000000000000001, 0.2, "0.6"},
      {0.001, 0.001, "0.001"},
      {0.002, 0.001, "0.002"},
      {0, 0.001, "0"},
      {-0.00000000001, 1, "0"},
      {-0.00001, 0.1, "0"},
      {20, 20, "20"},
      {2.5, 0.25, "2.5"},
      {-4, 2, "-4"},
      {1234567.5, std::nullopt, "1234567.5"},
      {1e12, 1e11, "1000000000000"},  // past 1e11 the general text
      {kNan, std::nullopt, "0"},
      {kInf, 1, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(g.format(c.v, c.step), c.want) << c.v;
  // Every label of the 0.0012 .. 0.0047 axis.
  const Scale s = nice_scale(false, 0.0012, 0.0047);
  // The step from nice_scale goes into format, so this covers the two working together.
  std::vector<std::string> texts;
  for (double t : s.ticks()) texts.push_back(g.format(t, s.step));
  EXPECT_EQ(texts, (std::vector<std::string>{"0", "0.001", "0.002", "0.003", "0.004", "0.005"}));
}

TEST(Fmt, CodesAndDates) {
  EXPECT_TRUE(Fmt("").general);
  EXPECT_TRUE(Fmt("  general ").general);
  EXPECT_FALSE(Fmt("0%").general);
  EXPECT_EQ(Fmt("0%").format(0.25, 0.2), "25%");
  EXPECT_EQ(Fmt("0.00").format(1e-12, 1), "0.00");  // residue near zero snaps to 0
  // 1e30 has 31 digits before the point alone, so with its decimals the full text would pass 40
  // characters; the test pins the cut at exactly 40.
  const std::string longest = Fmt("0.00000000000000000000000000000").format(1e30);
  EXPECT_EQ(longest.size(), 40u);
  // A date axis in a 1904 workbook shows the workbook's dates, not 1900 ones.
  EXPECT_EQ(Fmt("yyyy-mm-dd").format(0), "1900-01-00");
  EXPECT_EQ(Fmt("yyyy-mm-dd", core::date::DateSystem::D1904).format(0), "1904-01-01");
  // The two date systems start 1462 days apart, so serial 45000 in one is 46462 in the other.
  EXPECT_EQ(Fmt("yyyy-mm-dd", core::date::DateSystem::D1904).format(45000),
            Fmt("yyyy-mm-dd").format(45000 + 1462));
}

}  // namespace

}  // namespace axis_test
