#include "functions/special.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace special_test {

namespace sp = functions::special;

enum Fn { kLnGamma, kGamma, kLnBeta, kGammaP, kGammaQ, kIncBeta, kErf, kErfc, kNormCdf, kNormInv };

double eval(Fn f, const std::vector<double>& a) {
  switch (f) {
    case kLnGamma: return sp::ln_gamma(a[0]);
    case kGamma: return sp::gamma(a[0]);
    case kLnBeta: return sp::ln_beta(a[0], a[1]);
    case kGammaP: return sp::reg_gamma_p(a[0], a[1]);
    case kGammaQ: return sp::reg_gamma_q(a[0], a[1]);
    case kIncBeta: return sp::reg_inc_beta(a[0], a[1], a[2]);
    case kErf: return sp::erf(a[0]);
    case kErfc: return sp::erfc(a[0]);
    case kNormCdf: return sp::norm_cdf(a[0]);
    case kNormInv: return sp::norm_inv(a[0]);
  }
  return 0;
}

struct RefCase {
  Fn fn;
  std::vector<double> args;
  double want;
};

// Reference values from mpmath at 60 digits (the normal quantile at 700 digits).
const RefCase kReference[] = {
    {kLnGamma, {0.1}, 2.252712651734206},
    {kLnGamma, {0.5}, 0.5723649429247001},
    {kLnGamma, {1.5}, -0.12078223763524522},
    {kLnGamma, {2.5}, 0.2846828704729192},
    {kLnGamma, {3.7}, 1.428072326665388},
    {kLnGamma, {10.3}, 13.482036786138359},
    {kLnGamma, {14.0}, 22.552163853123425},
    {kLnGamma, {15.0}, 25.19122118273868},
    {kLnGamma, {20.5}, 40.8315009745308},
    {kLnGamma, {100.25}, 360.28455963776423},
    {kLnGamma, {171.5}, 709.1431630309282},
    {kLnGamma, {1000.5}, 5908.674175848678},
    {kLnGamma, {100000.5}, 1051293.4654351394},
    {kLnGamma, {10000000000.0}, 220258509288.81058},
    {kLnGamma, {1e+300}, 6.897755278982137e+302},
    {kLnGamma, {-0.5}, 1.2655121234846454},
    {kLnGamma, {-2.5}, -0.056243716497674054},
    {kLnGamma, {-100.7}, -365.61225576180533},
    {kLnGamma, {1e-08}, 18.42068073818021},
    {kGamma, {0.5}, 1.772453850905516},
    {kGamma, {1.5}, 0.886226925452758},
    {kGamma, {5.5}, 52.34277778455352},
    {kGamma, {10.1}, 454760.7514415856},
    {kGamma, {50.5}, 4.29046291235196e+63},
    {kGamma, {170.5}, 5.56209241456e+305},
    {kGamma, {171.6}, 1.5858969096672565e+308},
    {kGamma, {-0.5}, -3.544907701811032},
    {kGamma, {-1.5}, 2.363271801207355},
    {kGamma, {-10.3}, -5.26236323953561e-07},
    {kGamma, {1e-05}, 99999.42279422555},
    {kGamma, {-170.5}, -3.3127395215386074e-308},
    {kLnBeta, {0.5, 0.5}, 1.1447298858494002},
    {kLnBeta, {2.0, 3.0}, -2.4849066497880004},
    {kLnBeta, {100.5, 0.25}, 0.13641669924183117},
    {kLnBeta, {0.001, 4.0}, 6.905922625817282},
    {kGammaP, {0.5, 0.1}, 0.345279153981423},
    {kGammaQ, {0.5, 0.1}, 0.654720846018577},
    {kGammaP, {0.5, 2.0}, 0.9544997361036416},
    {kGammaQ, {0.5, 2.0}, 0.04550026389635842},
    {kGammaP, {2.0, 1.0}, 0.26424111765711533},
    {kGammaQ, {2.0, 1.0}, 0.7357588823428847},
    {kGammaP, {2.0, 10.0}, 0.9995006007726127},
    {kGammaQ, {2.0, 10.0}, 0.0004993992273873333},
    {kGammaP, {10.0, 5.0}, 0.03182805730620481},
    {kGammaQ, {10.0, 5.0}, 0.9681719426937951},
    {kGammaP, {10.0, 30.0}, 0.9999928782491372},
    {kGammaQ, {10.0, 30.0}, 7.121750862815577e-06},
    {kGammaP, {100.0, 90.0}, 0.15822098918643016},
    {kGammaQ, {100.0, 90.0}, 0.8417790108135699},
    {kGammaP, {100.0, 120.0}, 0.9721362601094793},
    {kGammaQ, {100.0, 120.0}, 0.027863739890520663},
    {kGammaP, {3.0, 0.001}, 1.6654171665278076e-10},
    {kGammaQ, {3.0, 0.001}, 0.9999999998334583},
    {kGammaP, {0.1, 50.0}, 1.0},
    {kGammaQ, {0.1, 50.0}, 5.891960493418554e-25},
    {kGammaP, {0.5, 450.0}, 1.0},
    {kGammaQ, {0.5, 450.0}, 9.813427854296374e-198},
    {kGammaP, {25.0, 0.001}, 6.440754277466484e-101},
    {kGammaQ, {25.0, 0.001}, 1.0},
    {kGammaP, {0.001, 0.001}, 0.9936876467088603},
    {kGammaQ, {0.001, 0.001}, 0.00631235329113971},
    {kIncBeta, {0.5, 2.0, 3.0}, 0.6875},
    {kIncBeta, {0.1, 0.5, 0.5}, 0.20483276469913345},
    {kIncBeta, {0.9, 10.0, 2.0}, 0.6973568802000001},
    {kIncBeta, {0.001, 2.0, 50.0}, 0.0012340903931170825},
    {kIncBeta, {0.999, 50.0, 2.0}, 0.9987659096068829},
    {kIncBeta, {0.3, 100.0, 200.0}, 0.10884306564490975},
    {kIncBeta, {1e-10, 0.5, 5.0}, 2.460937499671875e-05},
    {kIncBeta, {0.7, 3000.0, 1500.0}, 0.999999308402968},
    {kIncBeta, {0.2, 1.0, 1.0}, 0.2},
    {kIncBeta, {0.999999, 0.5, 0.5}, 0.9993633801215199},
    {kErf, {0.1}, 0.1124629160182849},
    {kErfc, {0.1}, 0.887537083981715},
    {kErf, {0.3}, 0.3286267594591274},
    {kErfc, {0.3}, 0.6713732405408726},
    {kErf, {0.49}, 0.511668261188523},
    {kErfc, {0.49}, 0.4883317388114769},
    {kErf, {-0.49}, -0.511668261188523},
    {kErfc, {-0.49}, 1.511668261188523},
    {kErf, {0.5}, 0.5204998778130465},
    {kErfc, {0.5}, 0.4795001221869535},
    {kErf, {1.0}, 0.8427007929497149},
    {kErfc, {1.0}, 0.15729920705028513},
    {kErf, {2.0}, 0.9953222650189527},
    {kErfc, {2.0}, 0.004677734981047266},
    {kErf, {4.0}, 0.9999999845827421},
    {kErfc, {4.0}, 1.541725790028002e-08},
    {kErf, {6.0}, 1.0},
    {kErfc, {6.0}, 2.1519736712498913e-17},
    {kErf, {-0.3}, -0.3286267594591274},
    {kErfc, {-0.3}, 1.3286267594591274},
    {kErf, {-2.0}, -0.9953222650189527},
    {kErfc, {-2.0}, 1.9953222650189528},
    {kErf, {-6.0}, -1.0},
    {kErfc, {-6.0}, 2.0},
    {kErf, {10.0}, 1.0},
    {kErfc, {10.0}, 2.088487583762545e-45},
    {kErf, {26.0}, 1.0},
    {kErfc, {26.0}, 5.663192408856143e-296},
    {kErf, {1e-10}, 1.1283791670955126e-10},
    {kErfc, {1e-10}, 0.999999999887162},
    {kNormCdf, {-38.0}, 2.88542835e-316},
    {kNormCdf, {-30.0}, 4.906713927148187e-198},
    {kNormCdf, {-10.0}, 7.619853024160525e-24},
    {kNormCdf, {-5.0}, 2.866515718791939e-07},
    {kNormCdf, {-1.0}, 0.15865525393145705},
    {kNormCdf, {-0.5}, 0.3085375387259869},
    {kNormCdf, {0.3}, 0.6179114221889527},
    {kNormCdf, {1.0}, 0.8413447460685429},
    {kNormCdf, {3.0}, 0.9986501019683699},
    {kNormCdf, {8.0}, 0.9999999999999993},
    {kNormInv, {1e-300}, -37.0470962993612},
    {kNormInv, {1e-100}, -21.273453560965326},
    {kNormInv, {1e-20}, -9.262340089798407},
    {kNormInv, {1e-05}, -4.264890793922825},
    {kNormInv, {0.01}, -2.326347874040841},
    {kNormInv, {0.02425}, -1.972961051311885},
    {kNormInv, {0.1}, -1.2815515655446004},
    {kNormInv, {0.3}, -0.5244005127080408},
    {kNormInv, {0.7}, 0.5244005127080407},
    {kNormInv, {0.97}, 1.8807936081512506},
    {kNormInv, {0.97575}, 1.972961051311885},
    {kNormInv, {0.98}, 2.0537489106318225},
    {kNormInv, {0.9999}, 3.7190164854557084},
};

// Relative error allowed: 1e-12, except where the input itself fixes fewer digits.
// Gamma near 170 is exp of ln_gamma near 700, whose last-bit rounding (about 1e-16 of
// 700) becomes a 1e-13 relative error; large-parameter incomplete functions
// exponentiate terms of the same size.
double allowance(const RefCase& c) {
  double m = 0;
  for (double a : c.args) m = std::max(m, std::fabs(a));
  double scale = m > 1 ? 1e-15 * m * std::log(m) : 0.0;
  return std::max(1e-12, scale);
}

TEST(Special, MatchReferenceValues) {
  for (const RefCase& c : kReference) {
    double got = eval(c.fn, c.args);
    double err = c.want == 0 ? std::fabs(got) : std::fabs(got - c.want) / std::fabs(c.want);
    std::string label = std::to_string(static_cast<int>(c.fn));
    for (double a : c.args) label += " " + std::to_string(a);
    EXPECT_LE(err, allowance(c)) << label << ": got " << got << " want " << c.want;
  }
}

TEST(Special, ExactValuesAndDomain) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(sp::ln_gamma(1), 0.0);
  EXPECT_EQ(sp::ln_gamma(2), 0.0);
  EXPECT_EQ(sp::ln_gamma(3), std::log(2.0));
  EXPECT_EQ(sp::ln_gamma(14), std::log(6227020800.0));  // 13!
  EXPECT_NEAR(sp::ln_gamma(-0.5), std::log(2 * std::sqrt(M_PI)), 1e-15);
  for (double x : {0.0, -3.0, nan, inf, -inf}) EXPECT_TRUE(std::isnan(sp::ln_gamma(x))) << x;

  EXPECT_EQ(sp::gamma(5), 24.0);
  EXPECT_EQ(sp::gamma(1), 1.0);
  double fact = 1;
  for (int k = 2; k <= 170; ++k) fact *= k;
  EXPECT_EQ(sp::gamma(171), fact);  // the exact double product, not exp(ln_gamma)
  EXPECT_EQ(sp::gamma(172), inf);
  EXPECT_EQ(sp::gamma(0.5), std::exp(sp::ln_gamma(0.5)));
  EXPECT_EQ(sp::gamma(-0.5), M_PI / (std::sin(-0.5 * M_PI) * sp::gamma(1.5)));
  for (double x : {0.0, -1.0, -2.0, nan, inf}) EXPECT_TRUE(std::isnan(sp::gamma(x))) << x;

  for (double a : {0.5, 3.0, 100.0}) {
    EXPECT_EQ(sp::reg_gamma_p(a, 0), 0.0);
    EXPECT_EQ(sp::reg_gamma_q(a, 0), 1.0);
    EXPECT_EQ(sp::reg_gamma_p(a, inf), 1.0);
    EXPECT_EQ(sp::reg_gamma_q(a, inf), 0.0);
  }
  for (auto [a, x] : {std::pair{0.0, 1.0}, {-1.0, 1.0}, {inf, 1.0}, {nan, 1.0}, {1.0, -1.0}, {1.0, nan}}) {
    EXPECT_TRUE(std::isnan(sp::reg_gamma_p(a, x))) << a << " " << x;
    EXPECT_TRUE(std::isnan(sp::reg_gamma_q(a, x))) << a << " " << x;
  }

  EXPECT_EQ(sp::reg_inc_beta(0, 2, 3), 0.0);
  EXPECT_EQ(sp::reg_inc_beta(1, 2, 3), 1.0);
  EXPECT_NEAR(sp::reg_inc_beta(0.5, 1, 1), 0.5, 1e-16);
  for (auto [x, a, b] : {std::tuple{-0.1, 1.0, 1.0}, {1.1, 1.0, 1.0}, {0.5, 0.0, 1.0}, {0.5, 1.0, -1.0}, {nan, 1.0, 1.0}})
    EXPECT_TRUE(std::isnan(sp::reg_inc_beta(x, a, b))) << x << " " << a << " " << b;

  EXPECT_EQ(sp::erf(0), 0.0);
  EXPECT_EQ(sp::erfc(0), 1.0);
  EXPECT_TRUE(std::isnan(sp::erf(nan)));
  EXPECT_TRUE(std::isnan(sp::erfc(nan)));
  EXPECT_EQ(sp::erf(-1.3), -sp::erf(1.3));
  EXPECT_EQ(sp::norm_cdf(0), 0.5);
  EXPECT_TRUE(std::isnan(sp::norm_cdf(nan)));
  EXPECT_EQ(sp::norm_inv(0.5), 0.0);
  for (double p : {0.0, 1.0, -0.5, 2.0, nan}) EXPECT_TRUE(std::isnan(sp::norm_inv(p))) << p;
}

// The normal quantile of values near 1 carries only the digits of 1 - p; compare the
// round trip through the distribution function instead of a fixed quantile.
TEST(Special, NormInvRoundTripsNearOne) {
  for (double p : {0.999999, 1 - 1e-12, 0.99}) {
    double x = sp::norm_inv(p);
    EXPECT_NEAR(sp::norm_cdf(x), p, 4e-16) << p;
  }
  EXPECT_EQ(sp::norm_inv(0.3), -sp::norm_inv(0.7));
}

TEST(Special, Invert) {
  auto cube = [](double x) { return x * x * x; };
  EXPECT_NEAR(sp::invert(cube, 27, 0, 1, 1e60), 3, 3e-15);
  // decreasing functions work too
  auto down = [](double x) { return std::exp(-x); };
  EXPECT_NEAR(sp::invert(down, 0.25, 0, 1, 1e60), std::log(4.0), 1e-15);
  // f(lo) = p exactly: lo, without bisection
  int calls = 0;
  auto counted = [&](double x) { ++calls; return x + 1; };
  EXPECT_EQ(sp::invert(counted, 1, 0, 1, 1e60), 0.0);
  EXPECT_LE(calls, 3);
  // never reaching p inside [lo, limit]: NaN
  auto bounded = [](double x) { return x / (1 + x); };
  EXPECT_TRUE(std::isnan(sp::invert(bounded, 2, 0, 1, 1e60)));
  EXPECT_TRUE(std::isnan(sp::invert(bounded, 0.9, 0, 1, 4)));
  // a NaN at the bracket's end: NaN
  auto broken = [](double) { return std::nan(""); };
  EXPECT_TRUE(std::isnan(sp::invert(broken, 0.5, 0, 1, 1)));
  // f(hi) = p exactly: hi
  EXPECT_EQ(sp::invert([](double x) { return 2 * x; }, 4, 0, 2, 1e60), 2.0);
}

}  // namespace special_test
