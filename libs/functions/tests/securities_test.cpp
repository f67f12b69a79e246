// Depreciation, securities without coupon schedules, coupon bonds and currency
// conversions. Expected values were computed independently in Python (mpmath, 30
// digits) by walking the depreciation schedules and coupon periods from the
// calendar, and by hand for the short cases.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace securities_test {

using namespace fntest;

struct Case {
  const char* name;
  std::vector<Value> args;
  Value want;
  double rel = 1e-12;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::vector<Arg> args;
    std::string text;
    for (const Value& v : c.args) {
      args.push_back(Arg::val(v));
      text += show(v) + " ";
    }
    EXPECT_NEAR_VALUE(call(c.name, args), c.want, c.rel) << c.name << "(" << text << ")";
  }
}

TEST(Depreciation, StraightLineAndYearsDigits) {
  run({
      {"SLN", {30000, 7500, 10}, 2250.0},
      {"SLN", {1000, 100, -3}, -300.0},
      {"SLN", {1000, 100, 0}, kDiv},
      {"SYD", {30000, 7500, 10, 1}, 4090.909090909091},
      {"SYD", {30000, 7500, 10, 10}, 409.09090909090907},
      {"SYD", {1000, 100, 5, 0.5}, 330.0},
      {"SYD", {1000, 100, 5, 6}, kNum},
      {"SYD", {1000, -1, 5, 1}, kNum},
      {"SYD", {1000, 100, 5, 0}, kNum},
  });
}

TEST(Depreciation, FixedDecliningBalance) {
  // Rate 1 - 0.1^(1/6) = 0.31871... rounded to 0.319; a 7-month first year.
  const double kSchedule[] = {186083.33333333334, 259639.41666666666, 176814.44275000002, 120410.63551274998,
                              81999.64278418274,  55841.75673602846,  15845.098473848071};
  for (int p = 1; p <= 7; ++p)
    EXPECT_NEAR_VALUE(callv("DB", {1000000, 100000, 6, p, 7}), Value(kSchedule[p - 1]), 1e-12) << p;
  run({
      {"DB", {1000, 100, 5, 1}, 369.0},  // rate 0.369 after rounding
      {"DB", {1000, 100, 5, 6, 7}, 19.127749950985116},
      {"DB", {1000, 100, 5, 6}, kNum},
      {"DB", {1000, 100, 5, 1, 13}, kNum},
      {"DB", {1000, 100, 5, 1, 0.5}, kNum},
      {"DB", {0, 0, 5, 1}, 0.0},
      {"DB", {-1, 0, 5, 1}, kNum},
      {"DB", {1000, 100, 5, 0.5}, kNum},
  });
}

TEST(Depreciation, DecliningBalanceForPeriods) {
  run({
      {"DDB", {2400, 300, 3650, 1}, 1.3150684931506476, 1e-9},
      {"DDB", {2400, 300, 120, 1}, 40.0},
      {"DDB", {2400, 300, 10, 1}, 480.0},
      {"DDB", {2400, 300, 10, 1, 1.5}, 360.0},
      {"DDB", {2400, 300, 10, 10}, 22.122547200000156, 1e-9},
      {"DDB", {2400, 300, 10, 2.5}, 343.460041343968, 1e-12},
      {"DDB", {1000, 100, 1, 1}, 900.0},  // factor over life clamped to 1
      {"DDB", {1000, 100, 10, 11}, kNum},
      {"DDB", {1000, 100, 10, 1, 0}, kNum},
      {"VDB", {2400, 300, 3650, 0, 1}, 1.3150684931506849},
      {"VDB", {2400, 300, 120, 0, 1}, 40.0},
      {"VDB", {2400, 300, 10, 0, 1}, 480.0},
      {"VDB", {2400, 300, 120, 6, 18}, 396.3060532647509},
      {"VDB", {2400, 300, 120, 6, 18, 1.5}, 311.8089366582341},
      {"VDB", {2400, 300, 10, 0, 0.875, 1.5}, 315.0},
      {"VDB", {2400, 300, 10, 0, 10}, 2100.0},  // switches to straight line and reaches salvage
      {"VDB", {2400, 300, 10, 0, 10, 2, true}, 2100.0},
      {"VDB", {2400, 300, 10, 3.5, 7.25}, 627.769344},
      {"VDB", {1000, 100, 10, 0, 0.5}, 100.0},  // half of the first period
      {"VDB", {1000, 100, 10, 3, 3}, 0.0},
      {"VDB", {1000, 100, 10, 0, 11}, kNum},
      {"VDB", {1000, 100, 10, 5, 4}, kNum},
      {"VDB", {1000, 100, 10, 0, 1, 2, "yes"}, kVal},
      {"VDB", {1000, 100, 10, 0, 1, 2, "TRUE"}, 200.0},
  });
}

TEST(Depreciation, FrenchMethods) {
  // Bought 19 Aug 2008 (39679), first period ends 31 Dec 2008 (39813): 134 of 366 days.
  run({
      {"AMORLINC", {2400, 39679, 39813, 300, 1, 0.15, 1}, 360.0},
      {"AMORLINC", {2400, 39679, 39813, 300, 0, 0.15, 1}, 2400 * 0.15 * 134 / 366.0},
      {"AMORLINC", {2400, 39679, 39813, 300, 0, 5, 1}, 2100.0},  // capped at cost - salvage
      {"AMORLINC", {2400, 39679, 39813, 300, 6, 0.15, 1}, 2100 - 2400 * 0.15 * 134 / 366.0 - 5 * 360},
      {"AMORLINC", {2400, 39679, 39813, 300, 50, 0.15, 1}, 0.0},
      {"AMORLINC", {2400, 39813, 39679, 300, 1, 0.15, 1}, kNum},
      {"AMORLINC", {2400, -1, 39679, 300, 1, 0.15, 1}, kNum},
      {"AMORLINC", {2400, 39679, 39813, 300, 1, 0.15, 5}, kNum},
      // Coefficient 2.5 (life 6.67 years): first = round(2400 x 0.375 x 134/366) = 330.
      {"AMORDEGRC", {2400, 39679, 39813, 300, 0, 0.15, 1}, 330.0},
      {"AMORDEGRC", {2400, 39679, 39813, 300, 1, 0.15, 1}, 776.0},
      {"AMORDEGRC", {2400, 39679, 39813, 300, 2, 0.15, 1}, 485.0},
      {"AMORDEGRC", {2400, 39679, 39813, 300, 3, 0.15, 1}, 303.0},
      {"AMORDEGRC", {2400, 39679, 39813, 300, 4, 0.15, 1}, 190.0},
      // Period 5 would take 119 of the 16 left above salvage: half the book value of 316.
      {"AMORDEGRC", {2400, 39679, 39813, 300, 5, 0.15, 1}, 158.0},
      {"AMORDEGRC", {2400, 39679, 39813, 300, 6, 0.15, 1}, 158.0},
      {"AMORDEGRC", {2400, 39679, 39813, 300, 7, 0.15, 1}, 0.0},
      // Coefficient 1.5 (life 4): first = round(1000 x 0.375 x 134/366) = 137.
      {"AMORDEGRC", {1000, 39679, 39813, 0, 0, 0.25, 1}, 137.0},
      // Coefficient 2.0 (life 6): R = 1/3, first = round(1000/3 x 134/366) = 122.
      {"AMORDEGRC", {1000, 39679, 39813, 0, 0, 1 / 6.0, 1}, 122.0},
      {"AMORDEGRC", {2400, 39679, 39813, 300, 1000001, 0.15, 1}, kNum},
  });
}

TEST(Securities, DiscountedAndBills) {
  run({
      {"DISC", {45292, 45474, 97.5, 100, 1}, 0.050274725274725277},  // 2024: B = 366
      {"DISC", {45292, 45474, 0, 100}, kNum},
      {"DISC", {45292, 45474, 97.5, -1}, kNum},
      {"DISC", {45292, 45292, 97.5, 100}, kNum},
      {"PRICEDISC", {39494, 39508, 0.0525, 100, 2}, 99.79583333333333},
      {"YIELDDISC", {39494, 39508, 99.795, 100, 2}, 0.052822571986858774},
      {"INTRATE", {39493, 39583, 1000000, 1014420, 2}, 0.05768},
      {"RECEIVED", {39493, 39583, 1000000, 0.0575, 2}, 1014584.6544071021},
      {"RECEIVED", {39493, 39583, 1000000, 4, 2}, kNum},  // discount x DSM/B >= 1
      {"TBILLPRICE", {39538, 39600, 0.09}, 98.45},
      {"TBILLYIELD", {39538, 39600, 98.45}, 0.0914169629253428},
      {"TBILLEQ", {39538, 39600, 0.0914}, 0.09415149356594302},
      {"TBILLEQ", {45292, 45474, 0.05}, 0.05200911940723853},   // 182 days: simple
      {"TBILLEQ", {45292, 45475, 0.05}, 0.052012835468259744},  // 183 days: quadratic
      {"TBILLEQ", {45292, 45657, 0.05}, 0.05270709977197659},
      {"TBILLPRICE", {45351, 45716, 0.05}, 100 * (1 - 0.05 * 365 / 360)},  // 29 Feb 2024 -> 28 Feb 2025
      {"TBILLPRICE", {45351, 45717, 0.05}, kNum},                          // one day beyond a year
      {"TBILLPRICE", {45352, 45717, 0.05}, 100 * (1 - 0.05 * 365 / 360)},
      {"TBILLPRICE", {45292, 45474, 2}, kNum},
  });
}

TEST(Securities, InterestAtMaturity) {
  run({
      {"PRICEMAT", {39493, 39551, 39397, 0.061, 0.061, 0}, 99.98449887555695},
      {"YIELDMAT", {39522, 39755, 39394, 0.0625, 100.0123, 0}, 0.06095433369153852},
      {"PRICEMAT", {39493, 39551, 39493, 0.061, 0.061}, kNum},
      {"YIELDMAT", {39522, 39755, 39394, 0.0625, 0}, kNum},
      {"ACCRINTM", {39539, 39614, 0.1, 1000, 3}, 20.54794520547945},
      {"ACCRINTM", {39614, 39539, 0.1, 1000, 3}, kNum},
  });
  // par left out uses 1000; par pointing at an empty cell reads 0 and fails.
  EXPECT_NEAR_VALUE(call("ACCRINTM", {Arg::val(39539), Arg::val(39614), Arg::val(0.1), Arg::val(Value()), Arg::val(3)}),
                    Value(20.54794520547945), 1e-12);
  EXPECT_NEAR_VALUE(call("ACCRINTM", {Arg::val(39539), Arg::val(39614), Arg::val(0.1)}), Value(0.1 * 1000 * 74 / 360.0),
                    1e-12);
  EXPECT_VALUE(call("ACCRINTM", {Arg::val(39539), Arg::val(39614), Arg::val(0.1), Arg::ref(Value())}), Value(kNum));
}

TEST(Securities, AccruedPeriodicInterest) {
  // Issue 1 Mar 2008, first interest 31 Aug 2008 (month end), semi-annual, 30/360.
  run({
      {"ACCRINT", {39508, 39691, 39569, 0.1, 1000, 2, 0}, 16.666666666666668},
      {"ACCRINT", {39508, 39691, 39569, 0.1, 1000, 2, 0, false}, 16.666666666666668},
      {"ACCRINT", {39508, 39691, 39844, 0.1, 1000, 2, 0}, 91.66666666666667},
      {"ACCRINT", {39508, 39691, 39844, 0.1, 1000, 2, 0, false}, 41.666666666666664},
      {"ACCRINT", {39508, 39691, 39844, 0.1, 1000, 3, 0}, kNum},
      {"ACCRINT", {39508, 39691, 39844, 0.1, 1000, 2, 0, "maybe"}, kVal},
      {"ACCRINT", {39844, 39691, 39508, 0.1, 1000, 2, 0}, kNum},
      {"ACCRINT", {39508, 39691, 39844, 0, 1000, 2, 0}, kNum},
      // Issue on 1 Jan 1900 with quarterly coupons: a quasi-coupon date before 1900.
      {"ACCRINT", {1, 39691, 39844, 0.1, 1000, 4, 0}, kNum},
  });
}

TEST(Bonds, PriceYieldDuration) {
  // Settlement 15 Feb 2008, maturity 15 Nov 2017, coupon 5.75 %.
  run({
      {"PRICE", {39493, 43054, 0.0575, 0.065, 100, 2, 0}, 94.6343616213221},
      {"PRICE", {39493, 43054, 0.0575, 0.065, 100, 2, 1}, 94.63544920787717},
      {"PRICE", {39493, 43054, 0.0575, 0.065, 100, 4, 3}, 94.635988544313},
      {"PRICE", {42887, 43054, 0.0575, 0.065, 100, 2, 0}, 99.66080984669988},  // last period: N = 1
      {"PRICE", {39493, 43054, 0.0575, -0.01, 100, 2}, kNum},
      {"PRICE", {39493, 43054, 0.0575, 0.065, 100, 12}, kNum},
      {"PRICE", {39493, 43054, 0.0575, 0.065, 0, 2}, kNum},
      {"YIELD", {39493, 42689, 0.0575, 95.04287, 100, 2, 0}, 0.06500000688075461, 1e-9},
      {"YIELD", {42887, 43054, 0.0575, 98, 100, 2, 0}, 0.10320275372831757},
      {"YIELD", {39493, 42689, 0.0575, 0, 100, 2, 0}, kNum},
      // A price above the price at the lowest yield (about 1e107 here) cannot be met.
      {"YIELD", {39493, 42689, 0.0575, 1e300, 100, 2, 0}, kNum},
      {"YIELD", {39493, 42689, 0.0575, 95, 0, 2, 0}, kNum},
      {"DURATION", {39448, 42370, 0.08, 0.09, 2, 1}, 5.993774955545184},
      {"MDURATION", {39448, 42370, 0.08, 0.09, 2, 1}, 5.735669813918836},
      {"DURATION", {39448, 42370, 0, 0.09, 2, 1}, 8.0},  // zero coupon: (DSC/E + N - 1)/f
      {"DURATION", {39448, 42370, -0.01, 0.09, 2, 1}, kNum},
      {"DURATION", {42370, 39448, 0.08, 0.09, 2, 1}, kNum},
  });
}

TEST(Bonds, YieldInvertsPrice) {
  for (int basis = 0; basis <= 4; ++basis) {
    const Value p = callv("PRICE", {39493, 43054, 0.0575, 0.05, 100, 2, basis});
    ASSERT_TRUE(p.is_number());
    const Value y = callv("YIELD", {39493, 43054, 0.0575, p, 100, 2, basis});
    ASSERT_TRUE(y.is_number());
    EXPECT_NEAR(y.as_number(), 0.05, 1e-12) << basis;
  }
}

TEST(Bonds, OddPeriods) {
  // Odd first: issue 15 Oct 2008, settlement 11 Nov 2008, first coupon 1 Mar 2009, maturity 1 Mar 2021.
  run({
      {"ODDFPRICE", {39763, 44256, 39736, 39873, 0.0785, 0.0625, 100, 2, 1}, 113.59771747407883},
      {"ODDFPRICE", {39763, 44256, 39736, 39873, 0.0785, 0.0625, 100, 2, 0}, 113.59920582823824},
      {"ODDFYIELD", {39763, 44256, 39736, 39873, 0.0575, 84.5, 100, 2, 0}, 0.0772455415978174, 1e-9},
      // A long first period over several quasi-periods (issue 15 Jan 2007, quarterly).
      {"ODDFPRICE", {39619, 40969, 39097, 39873, 0.05, 0.06, 100, 4, 0}, 96.37019122902647},
      {"ODDFPRICE", {39619, 40969, 39097, 39873, 0.05, 0.06, 100, 4, 1}, 96.3694203304985},
      {"ODDFPRICE", {39763, 44256, 39736, 39700, 0.0785, 0.0625, 100, 2, 1}, kNum},  // first coupon before settlement
      {"ODDFPRICE", {39763, 44256, 39763, 39873, 0.0785, 0.0625, 100, 2, 1}, kNum},  // issue on settlement
      {"ODDFPRICE", {39763, 44256, 39736, 39873, 0.0785, -0.01, 100, 2, 1}, kNum},
      {"ODDFYIELD", {39763, 44256, 39736, 39873, 0.0575, 0, 100, 2, 0}, kNum},
      // Odd last: last interest 15 Oct 2007, settlement 7 Feb 2008, maturity 15 Jun 2008.
      {"ODDLPRICE", {39485, 39614, 39370, 0.0375, 0.0405, 100, 2, 0}, 99.87828601472134},
      {"ODDLPRICE", {39485, 39614, 39370, 0.0375, 0.0405, 100, 2, 1}, 99.87916768152911},
      {"ODDLYIELD", {39558, 39614, 39440, 0.0375, 99.875, 100, 2, 0}, 0.04519223562916885},
      // Settlement two quasi-periods before maturity: the days to run are not counted twice.
      {"ODDLPRICE", {39243, 39493, 39113, 0.06, 0.05, 100, 4, 1}, 100.58654780018777},
      {"ODDLYIELD", {39243, 39493, 39113, 0.06, 101, 100, 4, 1}, 0.04390837327083529},
      {"ODDLPRICE", {39370, 39614, 39370, 0.0375, 0.0405, 100, 2, 0}, kNum},  // last interest on settlement
      {"ODDLYIELD", {39558, 39614, 39440, 0.0375, 0, 100, 2, 0}, kNum},
  });
}

TEST(Currency, FractionalPrices) {
  run({
      {"DOLLARDE", {1.02, 16}, 1.125},
      {"DOLLARFR", {1.125, 16}, 1.02},
      {"DOLLARDE", {1.1, 32}, 1.3125, 1e-14},  // P = 100 for F = 32
      {"DOLLARDE", {-1.02, 16}, -1.125},
      {"DOLLARFR", {-1.125, 16}, -1.02},
      {"DOLLARDE", {1.5, 0.5}, kDiv},
      {"DOLLARDE", {1.5, -2}, kNum},
      {"DOLLARDE", {1.5, 1}, 1.5},
      {"DOLLARFR", {1.25, 100}, 1.25},
  });
}

TEST(Currency, EuroConversion) {
  run({
      {"EUROCONVERT", {1, "DEM", "DEM", false}, 1.0},
      {"EUROCONVERT", {1.23456, "DEM", "DEM"}, 1.23456},  // same currency: unrounded
      {"EUROCONVERT", {1, " dem ", "EUR"}, 0.51},
      {"EUROCONVERT", {1, "DEM", "EUR", true}, 0.5112918811962185},
      {"EUROCONVERT", {100, "FRF", "DEM", true}, 29.816436138344436},
      {"EUROCONVERT", {100, "FRF", "DEM", false}, 29.82},
      {"EUROCONVERT", {100, "FRF", "DEM", false, 3}, 29.73},  // euro amount 15.2 first
      {"EUROCONVERT", {100, "FRF", "DEM", true, 3}, 29.728616},
      {"EUROCONVERT", {100, "EUR", "DEM", false, 3}, 195.58},
      {"EUROCONVERT", {100, "FRF", "DEM", false, 20}, 29.82},
      {"EUROCONVERT", {1000, "BEF", "ITL"}, 47999.0},  // whole lire
      {"EUROCONVERT", {100, "FRF", "DEM", false, 2}, kVal},
      {"EUROCONVERT", {100, "USD", "DEM"}, kVal},
      {"EUROCONVERT", {100, 5, "DEM"}, kVal},
      {"EUROCONVERT", {100, "FRF", "DEM", "maybe"}, kVal},
      {"EUROCONVERT", {100, "FRF", "DEM", "true"}, 29.816436138344436},
  });
  // An omitted fifth argument is no triangulation precision.
  EXPECT_VALUE(call("EUROCONVERT", {Arg::val(100), Arg::val("FRF"), Arg::val("DEM"), Arg::val(false), Arg::val(Value())}),
               Value(29.82));
}

}  // namespace securities_test
