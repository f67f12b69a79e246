// Far tails of the continuous distributions: Student's t at degrees of freedom where
// 1 + x^2/v rounds to 1, quantiles within rounding of 0 and 1, and roots far below the
// scale parameter.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <span>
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
  if (!row) row = functions::lookup_function(name);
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

// Each case within 1e-12 of its reference, relative.
void expect_references(std::span<const RefCase> cases) {
  for (const RefCase& c : cases) {
    const Value got = dcall(c.name, c.args);
    ASSERT_TRUE(got.is_number()) << label(c.name, c.args) << " gave " << show(got);
    const double err = std::fabs(got.as_number() - c.want) / std::fabs(c.want);
    EXPECT_LE(err, 1e-12) << label(c.name, c.args) << ": got " << show(got) << " want " << c.want;
  }
}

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
  expect_references(kFarTails);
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

// References: mpmath at 60 digits from the exact double arguments (sums over the tail
// term by term). At counts near 1e9 the densities written as differences of ln Gamma
// kept about six digits, and the incomplete beta drifted in the cumulative forms.
const RefCase kLargeCounts[] = {
    {"BINOM.DIST", {3699.0, 878712113.0, 2.7633687546974546e-06, false}, 3.486715070613963e-127},
    {"BINOM.DIST", {9722.0, 490203752.0, 1.9654391581538203e-05, false}, 0.002726501618135834},
    {"BINOM.DIST", {37803189.0, 881761252.0, 0.04270703136897151, false}, 9.113689294158779e-133},
    {"BINOM.DIST", {7788.0, 867392069.0, 8.748396040029127e-06, false}, 0.00033398957731571436},
    {"BINOM.DIST", {431349954.0, 532962730.0, 0.809340288377631, false}, 4.318518998185528e-05},
    {"BINOM.DIST", {46992219.0, 695231041.0, 0.06761348674284345, false}, 4.992466934475342e-06},
    {"BINOM.DIST", {3338.0, 3338.0, 0.9999999921432527, false}, 0.9999737745214611},
    {"BINOM.DIST", {9867.0, 869951.0, 0.01079254391580446, false}, 2.2459386198151556e-08},
    {"BINOM.DIST", {181913.0, 181916.0, 0.9999993827854444, false}, 0.00021086302965143895},
    {"BINOM.DIST", {252981265.0, 252986680.0, 0.9999784366783726, true}, 0.7088162179983318},
    {"BINOM.DIST", {34442.0, 669110176.0, 5.30586564260435e-05, true}, 7.970072928843852e-09},
    {"BINOM.DIST", {4453.0, 87174805.0, 5.2456024737217646e-05, true}, 0.0383488796622216},
    {"BINOM.DIST", {13705.0, 40966114.0, 0.00033846905720614, true}, 0.08652817621500315},
    {"BINOM.DIST", {4619.0, 86251676.0, 5.467686721612763e-05, true}, 0.07967966593045844},
    {"BINOM.DIST", {2307.0, 49153843.0, 5.652360207660615e-05, true}, 1.7590299324469905e-20},
    {"BINOM.DIST", {32614.0, 32614.0, 0.9999999984643728, true}, 1.0},
    {"BINOM.DIST", {135047.0, 170296.0, 0.7544562999760929, true}, 1.0},
    {"BINOM.DIST", {3030.0, 3037.0, 0.9971799632689555, true}, 0.7510049403619524},
    {"HYPGEOM.DIST", {635135.0, 5032287.0, 125274222.0, 997108614.0, false}, 2.7179709308873276e-07},
    {"HYPGEOM.DIST", {43521870.0, 547265888.0, 68031607.0, 855529827.0, false}, 7.091399448769135e-05},
    {"HYPGEOM.DIST", {190862006.0, 288778355.0, 655733742.0, 992129093.0, false}, 5.64398590229445e-05},
    {"HYPGEOM.DIST", {195087687.0, 248506577.0, 500811537.0, 637789027.0, false}, 7.883777048557188e-24},
    {"HYPGEOM.DIST", {4681722.0, 168150407.0, 14515183.0, 522431556.0, false}, 3.31425074365703e-11},
    {"HYPGEOM.DIST", {323939182.0, 476997291.0, 571605456.0, 841191074.0, false}, 1.4414926458968628e-178},
    {"HYPGEOM.DIST", {459.0, 45457.0, 459.0, 53653.0, false}, 6.3203087549417855e-34},
    {"HYPGEOM.DIST", {930716.0, 1883595.0, 989111.0, 2002394.0, false}, 0.0005438785247895837},
    {"HYPGEOM.DIST", {1085.0, 1387.0, 1311.0, 2702.0, false}, 3.281292479181012e-237},
    {"HYPGEOM.DIST", {13578591.0, 112444297.0, 50106695.0, 412804399.0, true}, 1.1317012615582671e-124},
    {"HYPGEOM.DIST", {8927556.0, 48970482.0, 10633342.0, 58420235.0, true}, 1.0},
    {"HYPGEOM.DIST", {105664731.0, 213046284.0, 258393961.0, 521129525.0, true}, 0.9999998872255704},
    {"HYPGEOM.DIST", {67445663.0, 103722707.0, 77411735.0, 119027310.0, true}, 4.823473993214186e-13},
    {"HYPGEOM.DIST", {9419329.0, 109556956.0, 37199822.0, 432457060.0, true}, 0.03119163243368371},
    {"HYPGEOM.DIST", {58040962.0, 69536403.0, 74896809.0, 89716350.0, true}, 1.3812416167732516e-10},
    {"HYPGEOM.DIST", {3252321.0, 7204919.0, 6750495.0, 14974703.0, true}, 0.9999975137032179},
    {"HYPGEOM.DIST", {255508749.0, 258909745.0, 332314501.0, 336736715.0, true}, 0.1676217145497662},
    {"HYPGEOM.DIST", {18294041.0, 41095321.0, 19882220.0, 44662574.0, true}, 0.42864480479274053},
    {"NEGBINOM.DIST", {1019571894.0, 656081669.0, 0.3915238438417408, false}, 3.9503391215572105e-06},
    {"NEGBINOM.DIST", {735214172.0, 268647435.0, 0.26764736765682895, false}, 4.408702020529762e-07},
    {"NEGBINOM.DIST", {1099.0, 911333627.0, 0.9999988370281061, false}, 0.005891825091239846},
    {"NEGBINOM.DIST", {100406371.0, 608683079.0, 0.8585726829420147, false}, 1.5644833787235504e-42},
    {"NEGBINOM.DIST", {14867.0, 507464167.0, 0.9999711458884954, false}, 0.0005936078145736769},
    {"NEGBINOM.DIST", {132875.0, 498277118.0, 0.9997333931815098, false}, 0.00109420102578397},
    {"NEGBINOM.DIST", {849.0, 10013.0, 0.9228760160476692, false}, 0.012110248442114628},
    {"NEGBINOM.DIST", {745.0, 11.0, 0.019933782811421885, false}, 0.0009429452742145513},
    {"NEGBINOM.DIST", {0.0, 15.0, 0.9999999985094736, false}, 0.9999999776421047},
    {"NEGBINOM.DIST", {23783.0, 215858565.0, 0.9998871715282138, true}, 0.0001109402034892463},
    {"NEGBINOM.DIST", {247222905.0, 213686535.0, 0.46276091375715117, true}, 2.49440749744004e-299},
    {"NEGBINOM.DIST", {212338.0, 150677584.0, 0.9985893835525909, true}, 0.1346241348936268},
    {"NEGBINOM.DIST", {2270653.0, 514904105.0, 0.995598847959949, true}, 0.00012492665732993685},
    {"NEGBINOM.DIST", {573320.0, 497376918.0, 0.9988429206277157, true}, 8.620696783279963e-05},
    {"NEGBINOM.DIST", {4499.0, 34731995.0, 0.9998665143059029, true}, 0.02146221547578939},
    {"NEGBINOM.DIST", {198.0, 201.0, 0.49561742080050786, true}, 0.39154221547175905},
    {"NEGBINOM.DIST", {0.0, 976.0, 0.999692579424113, true}, 0.7407525788457793},
    {"NEGBINOM.DIST", {0.0, 113531.0, 0.9999999703874684, true}, 0.9966437046133226},
    {"POISSON.DIST", {659760435.0, 659701670.0325953, false}, 1.1338516940684891e-06},
    {"POISSON.DIST", {539931178.0, 540439688.3897542, false}, 2.0148631340219165e-109},
    {"POISSON.DIST", {826583564.0, 826633646.8138552, false}, 3.0433691356559295e-06},
    {"POISSON.DIST", {951123341.0, 951092984.5212891, false}, 7.968920790504176e-06},
    {"POISSON.DIST", {337675070.0, 337674315.4220377, false}, 2.1691741088634164e-05},
    {"POISSON.DIST", {798504310.0, 798493044.185293, false}, 1.3039368393621998e-05},
    {"POISSON.DIST", {17470709.0, 17475094.854192775, false}, 5.504398849216573e-05},
    {"POISSON.DIST", {2.0, 38.20605190499874, false}, 1.8644760516110014e-14},
    {"POISSON.DIST", {83121.0, 76710.82025460192, false}, 8.63716194679479e-117},
    {"POISSON.DIST", {803.0, 778.6152989914484, true}, 0.8140878456214645},
    {"POISSON.DIST", {6325.0, 9462.570597552716, true}, 1.2584241172150742e-258},
    {"POISSON.DIST", {563.0, 575.0604333431635, true}, 0.3167765331415238},
    {"POISSON.DIST", {545.0, 654.9613142458184, true}, 5.444640160764951e-06},
    {"POISSON.DIST", {929.0, 962.1387143336037, true}, 0.14620057949920626},
    {"POISSON.DIST", {869.0, 856.3046209030417, true}, 0.6756106822579324},
    {"POISSON.DIST", {547.0, 543.5940404117135, true}, 0.5692521746870555},
    {"POISSON.DIST", {3511616.0, 3514028.1311898706, true}, 0.09912493044862007},
    {"POISSON.DIST", {10.0, 7.0622384477085305, true}, 0.8970024606617523},
    {"BINOM.DIST", {915434.0, 871895347.0, 0.0010510247112839209, false}, 0.00025489936537865843},
    {"HYPGEOM.DIST", {2698609.0, 75867083.0, 26019265.0, 730722411.0, false}, 4.668767757704773e-05},
    {"BINOM.DIST.RANGE", {871895347.0, 0.0010510247112839209, 915000.0, 916000.0}, 0.27051892294478974},
    {"BINOM.DIST.RANGE", {400000000.0, 0.3, 120010000.0, 120012000.0}, 0.04242229255482676},
    {"BINOM.DIST.RANGE", {1000000000.0, 0.5, 500030000.0, 500032000.0}, 0.0074011007191339285},
    {"BINOMDIST", {915434.0, 871895347.0, 0.0010510247112839209, true}, 0.16061638493743707},
    {"POISSON", {659760435.0, 659701670.0325953, false}, 1.1338516940684891e-06},
    {"HYPGEOMDIST", {2698609.0, 75867083.0, 26019265.0, 730722411.0}, 4.668767757704773e-05},
    {"NEGBINOMDIST", {1019571894.0, 656081669.0, 0.3915238438417408}, 3.9503391215572105e-06},
};

TEST(DistributionTails, LargeCountsMatchReferences) {
  expect_references(kLargeCounts);
}

// The smallest count whose cumulative probability reaches alpha, at a billion trials: the
// cumulative values on both sides of it, themselves checked against references above.
TEST(DistributionTails, BinomialInverseAtLargeCounts) {
  const double n = 871895347, p = 0.0010510247112839209;
  for (double alpha : {1e-200, 1e-12, 0.3, 0.5, 0.9, 1 - 1e-9}) {
    for (const char* name : {"BINOM.INV", "CRITBINOM"}) {
      const Value got = dcall(name, {n, p, alpha});
      ASSERT_TRUE(got.is_number()) << name << " " << alpha;
      const double k = got.as_number();
      EXPECT_GE(dcall("BINOM.DIST", {k, n, p, true}).as_number(), alpha) << name << " " << alpha;
      EXPECT_LT(dcall("BINOM.DIST", {k - 1, n, p, true}).as_number(), alpha) << name << " " << alpha;
    }
  }
}

// Densities whose factors leave the doubles while the density does not: exp of a logarithm
// near -800 with a scale near 1e-300, the rate times exp(-rate x) past 1e305, a standard
// deviation of 1e-300. References: scripts/dist_tail_refs.py (mpmath at 50 digits).
const RefCase kScaledDensities[] = {
    {"GAMMA.DIST", {1.424504116503948e-237, 1.0368794622869748, 1.7084519549591462e-240, false}, 5.8877192583223271e-123},
    {"GAMMA.DIST", {1e-300, 3.5, 1e-303, false}, 4.8299416969159283e-125},
    {"GAMMA.DIST", {7.5e-298, 2.0, 1e-300, false}, 1.4262637226062997e-23},
    {"GAMMA.DIST", {7e-310, 1.0, 1e-310, false}, 9.1188196555451899e+306},
    {"GAMMA.DIST", {2.5e-300, 400.0, 1e-302, false}, 1.0002044857000975e+284},
    {"EXPON.DIST", {7.5e-303, 1e+305, false}, 1.9016849634751459e-21},
    {"EXPON.DIST", {1e-300, 7.4e+302, false}, 3.0996675112357246e-19},
    {"NORM.DIST", {3.87e-299, 0.0, 1e-300, false}, 2.4080126550547825e-26},
    {"LOGNORM.DIST", {1e-300, 115409.0, 3000.0, false}, 8.0499853736737331e-30},
    {"BETA.DIST", {1.000000000001e-300, 30.0, 40.0, false, 1e-300, 2e-300}, 9.4855748993290463e-28},
    {"WEIBULL.DIST", {1e-300, 0.5, 1e+300, false}, 0.49999999999999998},
};

TEST(DistributionTails, DensitiesAtExtremeScales) {
  expect_references(kScaledDensities);
}

// Cumulative counts at standard deviations from 9e4 to 2e7 (n p q up to 1e14), where a tail
// is too wide to sum term by term: at distances from the mean of -30 to 20 standard
// deviations, ranges narrow and wide on both sides of it and across it. References:
// scripts/dist_tail_refs.py (mpmath at 50 digits, Euler-Maclaurin on the density through
// ln Gamma, checked there against a term-by-term sum).
const RefCase kWideCounts[] = {
    {"BINOM.DIST.RANGE", {724972225687.0, 0.07209252997998351, 52264742297.0, 52264765890.0}, 0.014122782804635707},
    {"BINOM.DIST.RANGE", {400000000000000.0, 0.5, 199999999900000.0, 200000000200000.0}, 0.011967709920775253},
    {"BINOM.DIST.RANGE", {400000000000000.0, 0.5, 200000030000000.0, 200000035000000.0}, 0.0011172692178211226},
    {"BINOM.DIST.RANGE", {724972225687.0, 0.07209252997998351, 52254070879.0, 52274991846.0}, 1.0},
    {"BINOM.DIST.RANGE", {724972225687.0, 0.07209252997998351, 52263099928.0, 52263540370.0}, 1.2795473677262787e-12},
    {"BINOM.DIST", {52258475293.0, 724972225687.0, 0.07209252997998351, true}, 4.8214658805518852e-198},
    {"BINOM.DIST", {52264421252.0, 724972225687.0, 0.07209252997998351, true}, 0.0013498675518216373},
    {"BINOM.DIST", {52265015848.0, 724972225687.0, 0.07209252997998351, true}, 0.38208831209709703},
    {"BINOM.DIST", {52265236069.0, 724972225687.0, 0.07209252997998351, true}, 0.75803646433334827},
    {"BINOM.DIST", {52266183018.0, 724972225687.0, 0.07209252997998351, true}, 0.99999971332510085},
    {"BINOM.DIST", {52269486329.0, 724972225687.0, 0.07209252997998351, true}, 1.0},
    {"BINOM.DIST", {199999990000000.0, 400000000000000.0, 0.5, true}, 0.15865526602999358},
    {"BINOM.DIST", {199800028270.0, 200000000000.0, 0.999, true}, 0.97725320422634098},
    {"NEGBINOM.DIST", {899976000000.0, 100000000000.0, 0.1, true}, 6.2176100742384803e-16},
    {"NEGBINOM.DIST", {899998500000.0, 100000000000.0, 0.1, true}, 0.30853787612854586},
    {"NEGBINOM.DIST", {900004500000.0, 100000000000.0, 0.1, true}, 0.93319264942913371},
    {"NEGBINOM.DIST", {900036000000.0, 100000000000.0, 0.1, true}, 1.0},
    {"NEGBINOM.DIST", {10000001095445.0, 30000000000000.0, 0.75, true}, 0.61791148880207153},
    {"HYPGEOM.DIST", {242087479725.0, 509444844366.0, 473088505836.0, 995558498222.0, true}, 0.15429366731098122},
    {"HYPGEOM.DIST", {249992345344.0, 500000000000.0, 1000000000000.0, 2000000000000.0, true}, 3.056683140961106e-138},
    {"HYPGEOM.DIST", {249999693813.0, 500000000000.0, 1000000000000.0, 2000000000000.0, true}, 0.15865503095434937},
    {"HYPGEOM.DIST", {250000061237.0, 500000000000.0, 1000000000000.0, 2000000000000.0, true}, 0.5792600369366388},
    {"HYPGEOM.DIST", {250001224744.0, 500000000000.0, 1000000000000.0, 2000000000000.0, true}, 0.99996832859583658},
    {"HYPGEOM.DIST", {59999988406898.0, 200000000000000.0, 300000000000000.0, 1000000000000000.0, true}, 0.022750129870632997},
    {"HYPGEOM.DIST", {60000034779304.0, 200000000000000.0, 300000000000000.0, 1000000000000000.0, true}, 0.99999999901341121},
    {"HYPGEOM.DIST", {9999820000.0, 100000000000.0, 100000000000.0, 1000000000000.0, true}, 0.022750239929974141},
    {"HYPGEOM.DIST", {10000270000.0, 100000000000.0, 100000000000.0, 1000000000000.0, true}, 0.99865008456952023},
    // symmetric about its mean: (1 + P(X = mean)) / 2
    {"HYPGEOM.DIST", {1e15, 2e15, 2e15, 4e15, true}, 0.5000000126156626},
};

TEST(DistributionTails, WideCountsMatchReferences) {
  expect_references(kWideCounts);
}

// Few successes at small p, where the mode is near no failures and no smooth density can
// stand in for the counts (p just below and at 5e-6 too, where the value rose with p); F
// and beta with both parameters large, where the continued fraction drifts by a + b ulps;
// ERF between two limits in one tail. References: scripts/dist_tail_refs.py (mpmath at 50
// digits: exact binomial sums, the hypergeometric series or quadrature of the density,
// differences of erfc).
const RefCase kFewSuccessesAndLargeShapes[] = {
    {"NEGBINOM.DIST", {0.0, 1.0, 1e-06, true}, 9.9999999999999995e-7},
    {"NEGBINOM.DIST", {1000.0, 1.0, 1e-06, true}, 0.001000499666624925},
    {"NEGBINOM.DIST", {99999.0, 1.0, 1e-06, true}, 0.095162627205940355},
    {"NEGBINOM.DIST", {999999.0, 1.0, 1e-06, true}, 0.63212074276835489},
    {"NEGBINOM.DIST", {1999998.0, 2.0, 1e-06, true}, 0.5939942856255128},
    {"NEGBINOM.DIST", {100000.0, 1.0, 4.99e-06, true}, 0.39286629176479165},
    {"NEGBINOM.DIST", {100000.0, 1.0, 5e-06, true}, 0.39347313110225234},
    {"NEGBINOM.DIST", {3.0, 2.0, 1e-09, true}, 9.9999999800000013e-18},
    {"NEGBINOM.DIST", {1500000000000.0, 1500.0, 1e-09, true}, 0.50343357661560937},
    {"NEGBINOM.DIST", {50000000000.0, 7.0, 1e-10, true}, 0.23781653712210615},
    {"F.DIST", {0.9971986140899539, 7482527963.0, 186076.0, true}, 0.19567722908399212},
    {"F.DIST", {1.0003478126246172, 39989.0, 606359959.0, true}, 0.52054883760175982},
    {"F.DIST", {1.02, 5000.0, 8000.0, true}, 0.78208068031596055},
    {"F.DIST", {0.99988, 2000000000.0, 3000000000.0, true}, 0.0016434483564102666},
    {"BETA.DIST", {5.6554761248853745e-56, 0.10654046596672713, 235246.0703222926, true}, 5.1172478466815375e-6},
    {"BETA.DIST", {0.004265, 3000000.0, 700000000.0, true}, 0.16194776655641088},
    {"BETA.DIST", {0.31, 300.0, 700.0, true}, 0.75641868273154358},
    {"BETA.DIST", {0.50001, 400000000.0, 400000000.0, true}, 0.71419617748159352},
    {"ERF", {4.3526329414987375, 4.461675002157835}, 4.6869571935973762e-10},
    {"ERF", {-6.2, -6.1999}, 2.2826770050989134e-21},
    {"ERF", {1.5, 1.5000001}, 1.1893027145352685e-8},
    {"ERF", {20.0, 21.0}, 5.3958656116079009e-176},
    {"ERF", {0.1, 0.1000001}, 1.1171515954945057e-7},
    {"ERF", {-0.3, 0.2}, 0.55132934866960588},
    {"ERF", {2.0, 2.5}, 0.0042707829636023069},
};

TEST(DistributionTails, FewSuccessesAndLargeShapesMatchReferences) {
  expect_references(kFewSuccessesAndLargeShapes);
}

// Along rising x each cumulative function rises and ERF up to a fixed width above x falls
// in the upper tail: a value off by 1e-9 broke this for F at large degrees of freedom.
TEST(DistributionTails, CumulativeFunctionsAreMonotoneAtLargeParameters) {
  struct Run {
    const char* name;
    std::function<std::vector<Value>(double)> args;
    double from, step;
    double sign;
  };
  const Run runs[] = {
      {"F.DIST", [](double x) { return std::vector<Value>{x, 39989.0, 606359959.0, true}; }, 0.99, 1e-4, 1},
      {"F.DIST", [](double x) { return std::vector<Value>{x, 7482527963.0, 186076.0, true}; }, 0.985, 1e-4, 1},
      {"BETA.DIST", [](double x) { return std::vector<Value>{x, 3e6, 7e8, true}; }, 0.004262, 1e-8, 1},
      {"NEGBINOM.DIST", [](double f) { return std::vector<Value>{f, 1.0, 1e-6, true}; }, 0, 25000, 1},
      {"NEGBINOM.DIST", [](double f) { return std::vector<Value>{f, 1.0, 5e-6, true}; }, 99000, 10, 1},
      {"ERF", [](double x) { return std::vector<Value>{x, x + 0.1}; }, 3.5, 0.01, -1},
  };
  for (const Run& r : runs) {
    double last = -1;
    for (int i = 0; i <= 300; ++i) {
      const double x = r.from + r.step * i;
      const Value v = dcall(r.name, r.args(x));
      ASSERT_TRUE(v.is_number()) << label(r.name, r.args(x));
      const double now = r.sign * v.as_number();
      if (i > 0) {
        EXPECT_GE(now, last) << label(r.name, r.args(x));
      }
      last = now;
    }
  }
}

// A binomial range over nearly all the mass, summed term by term, rounded past 1 (the first
// gave 1.0000000000000007); the rest of the cumulative functions at their edges stay in
// [0, 1] too.
TEST(DistributionTails, CumulativeProbabilitiesStayInRange) {
  const std::vector<Value> cases[] = {
      {76.999, 0.3865064236489336, 0.0, 68.0},
      {1637.9872977736984, 0.4397139296834979, 165.0, 1467.4470385792852},
      {19782.0740870469, 0.233470042975638, 1594.0, 7393.550687566329},
      {15099.030570646606, 0.5288578889790468, 6472.0, 13009.734402802549},
      {991.9250701477171, 0.07886676902849221, 5.0, 224.05366135151888},
      {724972225687.0, 0.07209252997998351, 0.0, 724972225687.0},
      {724972225687.0, 0.07209252997998351, 52254070879.0, 52274991846.0},
  };
  auto in_range = [](const std::string& what, const Value& v) {
    ASSERT_TRUE(v.is_number()) << what << " gave " << show(v);
    EXPECT_GE(v.as_number(), 0.0) << what;
    EXPECT_LE(v.as_number(), 1.0) << what;
  };
  for (const std::vector<Value>& c : cases) in_range(label("BINOM.DIST.RANGE", c), dcall("BINOM.DIST.RANGE", c));
  const double n = 724972225687.0, p = 0.07209252997998351, sd = std::sqrt(n * p * (1 - p));
  for (double z : {-40.0, -8.0, 0.0, 8.0, 40.0}) {
    const double k = std::floor(n * p + z * sd);
    in_range(label("BINOM.DIST", {k, n, p}), dcall("BINOM.DIST", {k, n, p, true}));
    in_range(label("NEGBINOM.DIST", {k, 6e10, 0.5}), dcall("NEGBINOM.DIST", {k, 6e10, 0.5, true}));
    in_range(label("HYPGEOM.DIST", {k, n, 1e13, 1e14}),
             dcall("HYPGEOM.DIST", {std::floor(n * 0.1 + z * 2.5e5), n, 1e13, 1e14, true}));
  }
}

struct WeibullCase {
  double x, alpha, beta, density;
};

// The Weibull density where beta^alpha or x^(alpha - 1) alone leaves the doubles: first
// the reported cases, then shapes and scales from 1e-30 to 1e30 at x with (x / beta)^alpha
// = 1.386 and 0.357 and at x = beta * 1e-20 and beta * 1e20, wherever the density is a
// normal double. References: mpmath at 60 digits.
const WeibullCase kWeibull[] = {
    {1e-30, 20.0, 2e-30, 1.9073468138239637e+25},
    {1e+20, 20.0, 2e+20, 1.907346813823964e-25},
    {4.2096595514315175e+21, 12.684327668842691, 4.135171648681491e+25, 6.919215961799863e-72},
    {1e-50, 1e-30, 1e-30, 3.6787944117144236e+19},
    {1e-10, 1e-30, 1e-30, 3.678794411714424e-21},
    {9.999999999999999e-31, 1e-30, 1e-10, 0.3678794411714424},
    {10000000000.0, 1e-30, 1e-10, 3.6787944117144234e-41},
    {1e-20, 1e-30, 1.0, 3.678794411714424e-11},
    {1e+20, 1e-30, 1.0, 3.6787944117144236e-51},
    {9.999999999999999e-11, 1e-30, 10000000000.0, 3.678794411714424e-21},
    {1e+30, 1e-30, 10000000000.0, 3.678794411714423e-61},
    {10000000000.0, 1e-30, 1e+30, 3.6787944117144234e-41},
    {1e+50, 1e-30, 1e+30, 3.678794411714423e-81},
    {1e-50, 1e-05, 1e-30, 3.678794021682456e+44},
    {1e-10, 1e-05, 1e-30, 36787.94021562693},
    {9.999999999999999e-31, 1e-05, 1e-10, 3.678794021682456e+24},
    {10000000000.0, 1e-05, 1e-10, 3.6787940215626933e-16},
    {1e-20, 1e-05, 1.0, 367879402168245.6},
    {1e+20, 1e-05, 1.0, 3.678794021562693e-26},
    {9.999999999999999e-11, 1e-05, 10000000000.0, 36787.94021682456},
    {1e+30, 1e-05, 10000000000.0, 3.678794021562693e-36},
    {10000000000.0, 1e-05, 1e+30, 3.6787940216824557e-16},
    {1e+50, 1e-05, 1e+30, 3.6787940215626928e-56},
    {6.25e-32, 0.5, 1e-30, 1.5576015661428096e+30},
    {4.899999999999999e-31, 0.5, 1e-30, 3.547037884224354e+29},
    {1e-50, 0.5, 1e-30, 4.9999999995e+39},
    {6.25e-12, 0.5, 1e-10, 15576015661.428097},
    {4.899999999999999e-11, 0.5, 1e-10, 3547037884.2243543},
    {9.999999999999999e-31, 0.5, 1e-10, 4.9999999995000005e+19},
    {0.0625, 0.5, 1.0, 1.5576015661428098},
    {0.48999999999999994, 0.5, 1.0, 0.3547037884224354},
    {1e-20, 0.5, 1.0, 4999999999.5},
    {625000000.0, 0.5, 10000000000.0, 1.5576015661428097e-10},
    {4899999999.999999, 0.5, 10000000000.0, 3.5470378842243545e-11},
    {9.999999999999999e-11, 0.5, 10000000000.0, 0.49999999995},
    {6.25e+28, 0.5, 1e+30, 1.5576015661428097e-30},
    {4.8999999999999994e+29, 0.5, 1e+30, 3.547037884224354e-31},
    {10000000000.0, 0.5, 1e+30, 4.9999999995e-21},
    {6.299605249474367e-31, 3.0, 1e-30, 9.272018867409042e+29},
    {8.879040017426007e-31, 3.0, 1e-30, 1.1744841062944902e+30},
    {1e-50, 3.0, 1e-30, 2.9999999999999995e-10},
    {6.299605249474366e-11, 3.0, 1e-10, 9272018867.409042},
    {8.879040017426007e-11, 3.0, 1e-10, 11744841062.944902},
    {9.999999999999999e-31, 3.0, 1e-10, 2.9999999999999992e-30},
    {0.6299605249474366, 3.0, 1.0, 0.9272018867409042},
    {0.8879040017426006, 3.0, 1.0, 1.1744841062944904},
    {1e-20, 3.0, 1.0, 2.9999999999999998e-40},
    {6299605249.474366, 3.0, 10000000000.0, 9.272018867409043e-11},
    {8879040017.426006, 3.0, 10000000000.0, 1.1744841062944902e-10},
    {9.999999999999999e-11, 3.0, 10000000000.0, 2.9999999999999994e-50},
    {6.299605249474366e+29, 3.0, 1e+30, 9.272018867409042e-31},
    {8.879040017426008e+29, 3.0, 1e+30, 1.1744841062944902e-30},
    {10000000000.0, 3.0, 1e+30, 2.9999999999999995e-70},
    {9.330329915368076e-31, 20.0, 1e-30, 4.1734900594920853e+30},
    {9.82324332957205e-31, 20.0, 1e-30, 7.077290076028898e+30},
    {9.330329915368075e-11, 20.0, 1e-10, 41734900594.92084},
    {9.82324332957205e-11, 20.0, 1e-10, 70772900760.289},
    {0.9330329915368074, 20.0, 1.0, 4.17349005949208},
    {0.9823243329572049, 20.0, 1.0, 7.077290076028897},
    {9330329915.368074, 20.0, 10000000000.0, 4.1734900594920823e-10},
    {9823243329.57205, 20.0, 10000000000.0, 7.077290076028901e-10},
    {9.330329915368075e+29, 20.0, 1e+30, 4.173490059492084e-30},
    {9.823243329572049e+29, 20.0, 1e+30, 7.077290076028895e-30},
    {9.99986137152479e-31, 100000.0, 1e-30, 1.9470289490428362e+34},
    {9.999964332569216e-31, 100000.0, 1e-30, 3.4761095249350823e+34},
};

TEST(DistributionTails, WeibullDensityAtExtremeScales) {
  for (const WeibullCase& c : kWeibull) {
    const std::vector<Value> args = {c.x, c.alpha, c.beta, false};
    const Value got = dcall("WEIBULL.DIST", args);
    ASSERT_TRUE(got.is_number()) << label("WEIBULL.DIST", args) << " gave " << show(got);
    const double err = std::fabs(got.as_number() - c.density) / c.density;
    EXPECT_LE(err, 1e-12) << label("WEIBULL.DIST", args) << ": got " << show(got) << " want " << c.density;
    // The cumulative form stays a probability, and the compatibility name agrees.
    const Value cdf = dcall("WEIBULL.DIST", {c.x, c.alpha, c.beta, true});
    ASSERT_TRUE(cdf.is_number()) << label("WEIBULL.DIST cumulative", args);
    EXPECT_GE(cdf.as_number(), 0.0);
    EXPECT_LE(cdf.as_number(), 1.0);
    EXPECT_EQ(show(dcall("WEIBULL", args)), show(got));
  }
}

}  // namespace distribution_tails_test
