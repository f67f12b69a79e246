// Day-count bases, year fractions and coupon schedules. Serials are 1900-system
// day numbers (44227 is 31 January 2021); expected counts were worked out by hand
// from the calendar and checked with Python's datetime.
#include <gtest/gtest.h>

#include "functions/financial.h"
#include "test_support.h"

namespace daycount_test {

using namespace fntest;
namespace fin = functions::financial;

struct Span {
  double start, end, want;
};

TEST(Days360, UsMethod) {
  const Span kCases[] = {
      {44227, 44255, 28},   // 31 Jan -> 28 Feb 2021: D1 30, D2 28
      {44255, 44286, 30},   // 28 Feb -> 31 Mar 2021: start is February's last day
      {44225, 44286, 62},   // 29 Jan -> 31 Mar 2021: D2 stays 31
      {44255, 44620, 360},  // both last days of February
      {45351, 45412, 60},   // 29 Feb 2024 -> 30 Apr 2024
      {44286, 44227, -60},  // an earlier end counts negative
      {0, 31, 30},          // day 0 reads as the first
  };
  for (const Span& s : kCases) {
    auto d = fin::days360(s.start, s.end);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, s.want) << s.start << " " << s.end;
  }
  EXPECT_FALSE(fin::days360(-1, 5).has_value());
  EXPECT_FALSE(fin::days360(5, 2958466).has_value());
}

TEST(DayCount, Bases) {
  struct C {
    int basis;
    double start, end, want;
  };
  const C kCases[] = {
      {4, 44227, 44255, 28}, {1, 44227, 44255, 28}, {2, 44227, 44255, 28}, {0, 44227, 44255, 28},
      {4, 44255, 44286, 32},  // European: 28 Feb -> 31 Mar is 30 + (30 - 28)
      {0, 40497, 40568, 70},  {3, 40497, 40568, 71},
  };
  for (const C& c : kCases) {
    auto d = fin::day_count(c.basis, c.start, c.end);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, c.want) << c.basis << " " << c.start << " " << c.end;
  }
}

TEST(YearFrac, Bases) {
  struct C {
    double start, end;
    int basis;
    double want;
  };
  const C kCases[] = {
      {40568, 40862, 0, 0.8055555555555556}, {40568, 40862, 1, 0.8054794520547945},
      {40568, 40862, 2, 0.8166666666666667}, {40568, 40862, 3, 0.8054794520547945},
      {40568, 40862, 4, 0.8055555555555556},
      {45292, 45658, 1, 1.0},                 // 2024 -> 2025: start in a leap year before March
      {44986, 45352, 1, 1.0},                 // 1 Mar 2023 -> 1 Mar 2024: end after February of a leap year
      {44197, 45292, 1, 2.9979466119096507},  // three years: average year of 2021..2024
      {43845, 44621, 1, 2.124087591240876},
      {45047, 45352, 1, 0.8333333333333334},  // 1 May 2023 -> 1 Mar 2024: 366
      {45047, 45350, 1, 0.8301369863013699},  // -> 28 Feb 2024: 365
      {45351, 45657, 1, 0.8360655737704918},  // within leap 2024
  };
  for (const C& c : kCases) {
    auto y = fin::year_frac(c.start, c.end, c.basis);
    auto back = fin::year_frac(c.end, c.start, c.basis);
    ASSERT_TRUE(y.has_value() && back.has_value());
    EXPECT_NEAR(*y, c.want, 1e-15) << c.start << " " << c.end << " " << c.basis;
    EXPECT_EQ(*y, *back);
  }
  EXPECT_FALSE(fin::year_frac(1, 2, 5).has_value());
}

TEST(ShiftMonths, ClampsAndEndOfMonth) {
  auto s = fin::shift_months({2023, 1, 31}, 1, false);
  EXPECT_EQ(*s, 44985);  // 28 Feb 2023
  s = fin::shift_months({2023, 4, 30}, 3, true);
  EXPECT_EQ(*s, 45138);  // 31 Jul 2023
  s = fin::shift_months({2023, 3, 31}, -13, false);
  EXPECT_EQ(*s, 44620);  // 28 Feb 2022
  EXPECT_FALSE(fin::shift_months({1900, 3, 1}, -3, false).has_value());
  EXPECT_FALSE(fin::shift_months({9999, 11, 30}, 2, false).has_value());
}

struct Coupon {
  double settlement, maturity;
  int frequency;
  double pcd, ncd, n;
};

TEST(Coupons, Schedules) {
  const Coupon kCases[] = {
      {44211, 45838, 2, 44196, 44377, 9},  // maturity 30 Jun (month end): 31 Dec and 30 Jun
      {40568, 40862, 2, 40497, 40678, 2},
      {45153, 45382, 4, 45107, 45199, 3},  // maturity 31 Mar 2024 quarterly: 30 Jun, 30 Sep, 31 Dec
      {45231, 45382, 4, 45199, 45291, 2},
      {45153, 45412, 4, 45138, 45230, 3},  // maturity 30 Apr: 31 Jul, 31 Oct, 31 Jan
      {44713, 45351, 1, 44620, 44985, 2},  // maturity 29 Feb 2024: 28 Feb in other years
      {43905, 44985, 1, 43890, 44255, 3},  // maturity 28 Feb 2023 (month end): 29 Feb 2020
      {43905, 45350, 1, 43889, 44255, 4},  // maturity 28 Feb 2024 (not month end): the 28th
      {45107, 45382, 4, 45107, 45199, 3},  // settlement on a coupon date: that date is the previous one
  };
  for (const Coupon& c : kCases) {
    auto t = fin::coupons(c.settlement, c.maturity, c.frequency);
    ASSERT_TRUE(t.has_value()) << c.settlement;
    EXPECT_EQ(t->pcd, c.pcd) << c.settlement << " " << c.maturity;
    EXPECT_EQ(t->ncd, c.ncd) << c.settlement << " " << c.maturity;
    EXPECT_EQ(t->n, c.n) << c.settlement << " " << c.maturity;
  }
}

TEST(Coupons, LongScheduleFarFromTheEstimate) {
  // 1 Jan 1901 to 31 Dec 9999 semi-annually: the walk stays within its bounds.
  auto t = fin::coupons(367, 2958465, 2);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->n, 2 * (9999 - 1901) + 2);
}

TEST(CouponFunctions, Values) {
  struct C {
    const char* name;
    std::vector<Value> args;
    Value want;
  };
  const C kCases[] = {
      {"COUPDAYBS", {40568, 40862, 2, 1}, 71.0},  {"COUPDAYS", {40568, 40862, 2, 1}, 181.0},
      {"COUPDAYSNC", {40568, 40862, 2, 1}, 110.0}, {"COUPNCD", {40568, 40862, 2, 1}, 40678.0},
      {"COUPPCD", {40568, 40862, 2, 1}, 40497.0},  {"COUPNUM", {40568, 40862, 2, 1}, 2.0},
      {"COUPDAYBS", {40568, 40862, 2}, 70.0},      {"COUPDAYS", {40568, 40862, 2}, 180.0},
      {"COUPDAYSNC", {40568, 40862, 2}, 110.0},    {"COUPDAYS", {40568, 40862, 2, 2}, 180.0},
      {"COUPDAYS", {40568, 40862, 4, 3}, 91.25},   {"COUPDAYSNC", {40568, 40862, 2, 3}, 110.0},
      {"COUPNUM", {44211, 45838, 2.9}, 9.0},       {"COUPNCD", {44211.8, 45838.2, 2}, 44377.0},
      // European count from the previous coupon date: 31 Dec 2020 -> 15 Jan 2021 is 15.
      {"COUPDAYSNC", {44211, 45838, 2, 4}, 165.0}, {"COUPDAYBS", {44211, 45838, 2, 0}, 15.0},
      {"COUPNUM", {44211, 44211, 2}, kNum},        {"COUPNUM", {44212, 44211, 2}, kNum},
      {"COUPNUM", {44211, 45838, 3}, kNum},        {"COUPNUM", {44211, 45838, 2, 5}, kNum},
      {"COUPNUM", {44211, 45838, 2, -1}, kNum},    {"COUPNUM", {-1, "x", 2}, kNum},
      {"COUPNUM", {44211, "x", 2}, kVal},          {"COUPNUM", {44211, 2958466, 2}, kNum},
      {"COUPNUM", {kNA, 45838, 2}, kNA},
  };
  for (const C& c : kCases) {
    std::vector<Arg> args;
    for (const Value& v : c.args) args.push_back(Arg::val(v));
    EXPECT_VALUE(call(c.name, args), c.want) << c.name << " " << show(c.args[0]) << " " << show(c.args[1]);
  }
}

}  // namespace daycount_test
