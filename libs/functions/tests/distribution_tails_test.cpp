// Far tails of the continuous distributions: Student's t at degrees of freedom where
// 1 + x^2/v rounds to 1, quantiles within rounding of 0 and 1, and roots far below the
// scale parameter.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "functions/distributions.h"
#include "functions/special.h"
#include "test_support.h"

namespace distribution_tails_test {

using namespace fntest;
namespace sp = functions::special;

Value dcall(std::string_view name, const std::vector<Value>& vals) {
  const functions::FnSpec* row = functions::dist::distribution_row(name);
  EXPECT_NE(row, nullptr) << name;
  if (!row) return Value(CellError::Name);
  std::vector<Arg> args;
  for (const Value& v : vals) args.push_back(Arg::val(v));
  functions::FixedCtx ctx;
  return functions::call(*row, args, ctx);
}

std::string label(std::string_view name, const std::vector<Value>& args) {
  std::string s(name);
  for (const Value& v : args) s += " " + show(v);
  return s;
}

struct RefCase {
  const char* name;
  std::vector<Value> args;
  double want;
};

// References: mpmath at 60 digits from the exact double arguments; quantiles by bisection
// of the exact distribution function (its upper tail above 1/2), the t tail at huge
// degrees of freedom by quadrature of its density.
const RefCase kFarTails[] = {
    // Student's t where 1 + x^2/v rounds to 1
    {"T.DIST.2T", {10.0, 1e19}, 1.5239706048321056e-23},
    {"T.DIST.RT", {7.0, 1e300}, 1.279812543885835e-12},
    {"T.DIST", {20.0, 1e19, true}, 1.0},
    {"T.DIST", {-20.0, 1e19, true}, 2.7536241186062337e-89},
    {"T.DIST", {1.0, 1e308, false}, 0.24197072451914337},
    {"T.DIST", {3.0, 1e19, false}, 0.0044318484119380075},
    {"T.DIST.RT", {7.0, 1e18}, 1.2798125438858358e-12},
    {"T.INV", {1e-20, 1e19}, -9.2623400897984076},
    {"T.INV", {0.9999999999978112, 1e18}, 6.9244214232117249},
    {"T.INV", {1e-300, 1e300}, -37.047096299361199},
    {"T.INV", {1e-300, 1e17}, -37.047096299361326},
    {"T.INV", {1e-100, 1e25}, -21.273453560965324},
    {"T.INV", {0.99999999999999, 1e40}, 7.650730905155643},
    {"T.DIST.RT", {4.5, 1e16}, 3.3976731247300986e-6},
    {"T.DIST.RT", {17.0, 1e16}, 4.1059962021075389e-65},
    {"T.DIST.RT", {37.0, 1e16}, 5.7255712227932347e-300},
    {"T.DIST.RT", {4.5, 1e48}, 3.3976731247300604e-6},
    {"T.DIST.RT", {17.0, 1e48}, 4.1059962020989063e-65},
    {"T.DIST.RT", {37.0, 1e48}, 5.7255712225245768e-300},
    {"T.DIST.RT", {4.5, 1e142}, 3.3976731247300604e-6},
    {"T.DIST.RT", {17.0, 1e142}, 4.1059962020989063e-65},
    {"T.DIST.RT", {37.0, 1e142}, 5.7255712225245768e-300},
    {"T.DIST.RT", {4.5, 1e300}, 3.3976731247300604e-6},
    {"T.DIST.RT", {17.0, 1e300}, 4.1059962020989063e-65},
    {"T.DIST.RT", {37.0, 1e300}, 5.7255712225245768e-300},
    // quantiles within rounding of 1
    {"CHISQ.INV", {0.9999999999999999, 1.0}, 68.763252211668412},
    {"GAMMA.INV", {0.9999999999999999, 0.5, 2.0}, 68.763252211668412},
    {"BETA.INV", {0.9999999999999999, 1.0, 400.0}, 0.087750727755004172},
    {"F.INV", {0.9999999999999999, 12.0, 45276.0}, 8.6396040200194822},
    {"NORM.S.INV", {0.999999999999993}, 7.6964595094231637},
    {"NORM.INV", {0.999999999999993, 10.0, 3.0}, 33.089378528269491},
    {"LOGNORM.INV", {0.999999999999993, 1.0, 2.0}, 1.3162981538099644e+7},
    {"NORM.S.INV", {0.9999999999}, 6.3613408896974219},
    {"LOGNORM.INV", {0.9999999999, -0.5, 0.75}, 71.593598766903806},
    {"GAMMA.INV", {0.999999999999, 300.0, 0.01}, 4.3845114388901257},
    {"BETA.INV", {0.99999999, 2.0, 5.0}, 0.98239429036982991},
    {"T.INV", {0.99999999, 3.0}, 479.52506877656389},
    // the normal quantile of a subnormal probability, whose distribution function is subnormal too
    {"NORM.S.INV", {4.9406564584124654e-324}, -38.467405617144346},
    {"NORM.S.INV", {9.9999999999999694e-311}, -37.663060331949524},
    // right-tailed inverses at both ends
    {"CHISQ.INV.RT", {0.9999999999999999, 1.0}, 1.9361559566769725e-32},
    {"CHISQ.INV.RT", {1e-300, 3.0}, 1.3883367738546858e+3},
    {"F.INV.RT", {0.9999999999, 5.0, 10.0}, 5.6613265696614104e-5},
    // roots far below alpha * beta
    {"GAMMA.INV", {1e-200, 1.0, 1e4}, 9.9999999999999998e-197},
    {"GAMMA.INV", {1e-100, 0.5, 1e4}, 7.8539816339744834e-197},
    {"GAMMA.INV", {1e-200, 2.0, 1e4}, 1.414213562373095e-96},
    {"GAMMA.INV", {1e-160, 0.5, 1e300}, 7.8539816339744833e-21},  // x / beta is subnormal
    // lower tails with extreme shapes
    {"BETA.INV", {5.7042090435631665e-25, 0.27076114888833, 0.021125148503142642}, 4.5699751143605641e-86},
    {"F.INV", {5.705106171624613e-216, 5.0, 8732649.0}, 5.1664935614415568e-87},
    // the F distribution where its beta variable is subnormal, or x d1 overflows
    {"F.DIST", {4.5e-303, 2.0, 9e9, true}, 4.5000000000000001e-303},
    {"F.INV", {4.5e-303, 2.0, 9e9}, 4.5000000000000001e-303},
    {"F.DIST", {1e-305, 1.0, 9e9, true}, 2.523132521950073e-153},
    {"F.DIST.RT", {1e308, 1e5, 1.0}, 7.9788256609395676e-155},
    // densities at large shapes, whose direct logarithms cancel to a few digits
    {"GAMMA.DIST", {4.726198661462395e+23, 2.3334787918516714e+26, 0.0020253874506909416, false}, 3.5170012678375385e-137},
    {"GAMMA.DIST", {1.034341718788552e+17, 296085626318950.2, 349.3381926598822, false}, 5.345020797560576e-154},
    {"CHISQ.DIST", {5977659213.928737, 5978863069.0, false}, 1.7400612628546415e-32},
    {"F.DIST", {6.280385965954793, 7893685187.0, 4.0, false}, 0.011743543029191606},
    {"F.DIST", {9.568782719329947e+28, 1620343199.0, 2.0, false}, 1.092160873321094e-58},
    {"BETA.DIST", {0.59996, 3e8, 2e8, false}, 3439.2751297343534},
    {"BETA.DIST", {0.5000000001, 1e15, 1e15, false}, 35681055.05207192},
    // x / beta rounds to alpha while x lies far above alpha * beta on the scale of sqrt(alpha)
    {"GAMMA.DIST", {6.452758744749786e+228, 6.332180166951417e+229, 0.10190421899913218, true}, 1.0},
    // the F distribution with one degree of freedom in the billions and the other modest
    {"F.DIST", {0.9164151934090818, 9719202398.0, 12101.0, true}, 2.712389894788104e-12},
    {"F.DIST", {0.8225308891821078, 8489855126.0, 9428.0, true}, 4.819792570146155e-44},
    {"F.DIST.RT", {2.844560872568417, 873.0, 5880713150.0}, 3.305607698451497e-154},
    {"F.DIST", {0.40566040459015773, 274632498.0, 244.0, true}, 3.665650011584273e-32},
    {"F.INV", {0.8646457172413162, 14693.0, 3195348106.0}, 1.0128598474971466},
    {"F.INV", {0.9999999968031638, 17623.0, 7255465262.0}, 1.0630957269118158},
    // beta quantiles at shapes past 1e30, where the fraction's terms overflow
    {"BETA.INV", {0.3491186468357038, 3.8839081565208455e+236, 2.142938453027568e+285}, 1.812421701161606e-49},
    {"BETA.INV", {1e-100, 1e30, 1e30}, 0.49999999999999248},
    {"BETA.DIST", {0.9999993208963636, 8.177489712194826e+115, 1.8073982088620305e+158, true}, 1.0},
    // one shape past 1e20, the other past its square: the gamma limit, its Q near the mode
    {"BETA.INV", {0.4497287981860496, 1.9340488169913588e+20, 9.36948943650024e+111}, 2.064198727242717e-92},
    {"BETA.INV", {1.134526421088722e-161, 4.9280456018863215e+25, 4.930511797200412e+152}, 9.994998094651163e-128},
    {"BETA.DIST", {2.0641987275399613e-92, 1.9340488169913588e+20, 9.36948943650024e+111, true}, 0.96969025079655669},
    {"BETA.DIST", {3.004988668151773e-151, 4.758831754236744e+48, 1.5836438269045713e+199, true}, 1.0},
    // the F density at a subnormal x, whose beta variable is subnormal too
    {"F.DIST", {4.9406564584124654e-324, 1.0, 302795.0, false}, 1.794805446658752e+161},
    // the central t probability where x^2 / (v + x^2) is subnormal
    {"T.INV.2T", {0.9999999999999999, 1.992652749479334e+291}, 1.3914582123358836e-16},
    {"T.INV.2T", {0.9999999999705983, 1.4405376529159896e+298}, 3.68495703998275e-11},
    // distribution functions where x / scale is subnormal
    {"CHISQ.DIST", {4.9406564584124654e-324, 1.0, true}, 1.7735048886036274e-162},
    {"GAMMA.DIST", {1e-310, 0.5, 1e10, true}, 1.1283791670955108e-160},
};

TEST(DistributionTails, MatchReferences) {
  for (const RefCase& c : kFarTails) {
    const Value got = dcall(c.name, c.args);
    ASSERT_TRUE(got.is_number()) << label(c.name, c.args) << " gave " << show(got);
    const double err = std::fabs(got.as_number() - c.want) / std::fabs(c.want);
    EXPECT_LE(err, 1e-12) << label(c.name, c.args) << ": got " << show(got) << " want " << c.want;
  }
}

// Every distribution function gives a probability in [0, 1] (or #NUM! where the degrees
// of freedom are out of range) for any degrees of freedom and any finite x; the t's two
// tails add up to 1 and its density stays below the normal's peak.
TEST(DistributionTails, ProbabilitiesStayInRange) {
  const double dfs[] = {1,    2,    3,    7,    30,   1e3,  1e6,   1e10,  1e12, 1e15,
                        1e16, 1e17, 1e19, 1e30, 1e50, 1e100, 1e200, 1e300, 1e308};
  const double mags[] = {0,    1e-300, 1e-160, 1e-10, 0.5,  1,     2,     4,      7,      10,     20,    37,
                         40,   100,    1e3,    1e10,  1e20, 1e75,  1e100, 1e150,  1e155,  1e160,  1e200, 1e300, 1e308};
  auto in_range = [](const Value& v, const std::string& what, bool may_refuse) {
    if (may_refuse && v.is_error()) {
      EXPECT_EQ(v.as_error(), CellError::Num) << what;
      return;
    }
    ASSERT_TRUE(v.is_number()) << what << " gave " << show(v);
    EXPECT_GE(v.as_number(), 0.0) << what;
    EXPECT_LE(v.as_number(), 1.0) << what;
  };
  for (double v : dfs) {
    for (double m : mags) {
      for (double x : {m, -m}) {
        const std::vector<Value> xv = {x, v};
        in_range(dcall("T.DIST", {x, v, true}), label("T.DIST", xv), false);
        in_range(dcall("T.DIST.RT", xv), label("T.DIST.RT", xv), false);
        const Value density = dcall("T.DIST", {x, v, false});
        ASSERT_TRUE(density.is_number()) << label("T.DIST density", xv);
        EXPECT_GE(density.as_number(), 0.0) << label("T.DIST density", xv);
        EXPECT_LE(density.as_number(), 0.3989422804014327 * (1 + 1e-13)) << label("T.DIST density", xv);
        const double sum = dcall("T.DIST", {x, v, true}).as_number() + dcall("T.DIST.RT", xv).as_number();
        EXPECT_NEAR(sum, 1.0, 4e-16) << label("T.DIST + T.DIST.RT", xv);
        if (x >= 0) {
          in_range(dcall("T.DIST.2T", xv), label("T.DIST.2T", xv), false);
          in_range(dcall("TDIST", {x, v, 1.0}), label("TDIST", xv), false);
        }
        if (x >= 0) {
          in_range(dcall("CHISQ.DIST", {x, v, true}), label("CHISQ.DIST", xv), v > 1e10);
          in_range(dcall("CHISQ.DIST.RT", xv), label("CHISQ.DIST.RT", xv), v > 1e10);
          for (double d1 : {1.0, 5.0, 1e3, 9e9}) {
            const std::vector<Value> fv = {x, d1, v};
            in_range(dcall("F.DIST", {x, d1, v, true}), label("F.DIST", fv), v >= 1e10);
            in_range(dcall("F.DIST.RT", fv), label("F.DIST.RT", fv), v >= 1e10);
            in_range(dcall("F.DIST.RT", {x, v, d1}), label("F.DIST.RT", {x, v, d1}), v >= 1e10);
          }
        }
      }
    }
  }
}

// One inverse with its shape parameters: the quantile at p, and the distribution function
// and its upper tail at a point.
struct Inverse {
  std::string name;
  std::vector<double> shape;
  std::function<double(double)> lower;
  std::function<double(double)> upper;
};

double num(const Value& v) { return v.is_number() ? v.as_number() : std::nan(""); }

std::vector<Inverse> inverses() {
  std::vector<Inverse> list;
  for (double k : {1.0, 4.0, 30.0, 1000.0}) {
    list.push_back({"CHISQ.INV", {k}, [k](double x) { return num(dcall("CHISQ.DIST", {x, k, true})); },
                    [k](double x) { return num(dcall("CHISQ.DIST.RT", {x, k})); }});
  }
  for (auto [a, b] : {std::pair{0.5, 2.0}, {1.0, 1e4}, {3.0, 0.25}, {200.0, 1.0}, {1e-3, 5.0}, {0.02, 1e-3}}) {
    list.push_back({"GAMMA.INV", {a, b}, [a, b](double x) { return num(dcall("GAMMA.DIST", {x, a, b, true})); },
                    [a, b](double x) { return sp::reg_gamma_q(a, x / b); }});
  }
  for (auto [a, b] : {std::pair{1.0, 400.0}, {2.0, 50.0}, {50.0, 60.0}, {1e-3, 5.0}, {0.3, 1e6}}) {
    list.push_back({"BETA.INV", {a, b}, [a, b](double x) { return num(dcall("BETA.DIST", {x, a, b, true})); },
                    [a, b](double x) { return sp::reg_inc_beta(1 - x, x, b, a); }});
  }
  for (auto [d1, d2] : {std::pair{1.0, 1.0}, {5.0, 30.0}, {12.0, 45276.0}, {5.0, 8732649.0}}) {
    list.push_back({"F.INV", {d1, d2}, [d1, d2](double x) { return num(dcall("F.DIST", {x, d1, d2, true})); },
                    [d1, d2](double x) { return num(dcall("F.DIST.RT", {x, d1, d2})); }});
  }
  for (double v : {1.0, 3.0, 30.0, 1e6, 1e19, 1e300}) {
    list.push_back({"T.INV", {v}, [v](double x) { return num(dcall("T.DIST", {x, v, true})); },
                    [v](double x) { return num(dcall("T.DIST.RT", {x, v})); }});
  }
  list.push_back({"NORM.S.INV", {}, [](double x) { return num(dcall("NORM.S.DIST", {x, true})); },
                  [](double x) { return num(dcall("NORM.S.DIST", {-x, true})); }});
  for (auto [m, s] : {std::pair{0.0, 1.0}, {3.0, 0.5}, {-2.0, 2.0}}) {
    list.push_back({"LOGNORM.INV", {m, s}, [m, s](double x) { return num(dcall("LOGNORM.DIST", {x, m, s, true})); },
                    [m, s](double x) { return sp::norm_cdf(-(std::log(x) - m) / s); }});
  }
  return list;
}

// The distribution function of a quantile gives back its probability: p = 10^-k through
// the distribution function, p = 1 - 10^-k through the upper tail against 1 - p (exact),
// wherever the quantile is a normal double.
TEST(DistributionTails, QuantilesRoundTrip) {
  for (const Inverse& inv : inverses()) {
    auto check = [&](double p, bool upper) {
      std::vector<Value> args = {p};
      for (double s : inv.shape) args.push_back(s);
      const Value got = dcall(inv.name, args);
      ASSERT_TRUE(got.is_number()) << label(inv.name, args) << " gave " << show(got);
      const double x = got.as_number();
      if (std::fabs(x) < DBL_MIN) return;  // the root is not a normal double
      const double want = upper ? 1 - p : p;
      const double back = upper ? inv.upper(x) : inv.lower(x);
      EXPECT_LE(std::fabs(back - want), 1e-12 * want)
          << label(inv.name, args) << " = " << x << " gives back " << back << " for " << want;
    };
    for (int k = 1; k <= 300; ++k) check(std::pow(10.0, -k), false);
    for (int k = 1; k <= 16; ++k) check(1 - std::pow(10.0, -k), true);
  }
}

}  // namespace distribution_tails_test
