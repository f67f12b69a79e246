/*
 * Checks the special functions against high-precision reference numbers, exact identities, failing
 * input and round trips. The two large tables hold rows of a function tag, an argument list and
 * the expected value; eval turns a row into a library call and the looping tests compare the
 * result under a relative tolerance. The incomplete beta tests call the library directly, because
 * one of them also passes 1 - x as its own argument. The later tests use exact equality where a
 * result must match to the last bit, NaN checks for arguments outside the domain, and small
 * lambdas to drive the root finder. The tests share only constant tables, so they can run in any
 * order.
 */
#include "functions/special.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace special_test {

namespace sp = functions::special;

// The number behind a tag is what MatchReferenceValues prints at the start of its failure label,
// from 0 for kLnGamma to 9 for kNormInv, so reordering the list changes how those labels read.
enum Fn { kLnGamma, kGamma, kLnBeta, kGammaP, kGammaQ, kIncBeta, kErf, kErfc, kNormCdf, kNormInv };

// Indexes the argument list without checking its length, so a row must carry as many values as its
// case reads: one, two or three. A short row would read past the end of the vector, and surplus
// values would be ignored.
double eval(Fn f, const std::vector<double>& a) {
  switch (f) {
    case kLnGamma: return sp::ln_gamma(a[0]);
    case kGamma: return sp::gamma(a[0]);
    case kLnBeta: return sp::ln_beta(a[0], a[1]);
    // The shape comes first and x second, here and for kGammaQ. The two orders give different
    // numbers: {2, 10} is P = 0.9995, while {10, 5} is P = 0.0318.
    case kGammaP: return sp::reg_gamma_p(a[0], a[1]);
    case kGammaQ: return sp::reg_gamma_q(a[0], a[1]);
    // Here x comes first and the two parameters follow, unlike the gamma rows. {0.5, 2, 3} means x
    // = 0.5, a = 2, b = 3, which is 11/16 = 0.6875.
    case kIncBeta: return sp::reg_inc_beta(a[0], a[1], a[2]);
    case kErf: return sp::erf(a[0]);
    case kErfc: return sp::erfc(a[0]);
    case kNormCdf: return sp::norm_cdf(a[0]);
    case kNormInv: return sp::norm_inv(a[0]);
  }
  // Reached only by a tag that has no case above. Against a nonzero expected value the 0 counts as
  // a relative error of exactly 1.
  return 0;
}

// One row of either large table. The list length varies with the function, so a single row type
// serves functions of one, two and three arguments.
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
  // Takes the largest argument by magnitude, so -100.7 loosens the tolerance just as 100.7 would.
  // Starting from 0 leaves m at 0 when every argument is 0.
  double m = 0;
  for (double a : c.args) m = std::max(m, std::fabs(a));
  // The guard keeps the logarithm away from 0 and from negative results for m below 1. For m =
  // 171.6 the product is about 8.8e-13, so the 1e-12 floor still applies; for m = 1000.5 it is
  // about 6.9e-12 and takes over. The change comes near m = 190.
  double scale = m > 1 ? 1e-15 * m * std::log(m) : 0.0;
  return std::max(1e-12, scale);
}

TEST(Special, MatchReferenceValues) {
  for (const RefCase& c : kReference) {
    double got = eval(c.fn, c.args);
    // A relative error would divide by zero for an expected value of 0, so such a row would be
    // measured by absolute error instead.
    double err = c.want == 0 ? std::fabs(got) : std::fabs(got - c.want) / std::fabs(c.want);
    // std::to_string prints six decimals, so arguments such as 1e-10 and 1e-08 both show as
    // 0.000000. The expected value printed at the end of the message is what tells such rows
    // apart.
    std::string label = std::to_string(static_cast<int>(c.fn));
    for (double a : c.args) label += " " + std::to_string(a);
    // A NaN result makes err NaN, and the comparison is then false, so the row fails rather than
    // slipping through.
    EXPECT_LE(err, allowance(c)) << label << ": got " << got << " want " << c.want;
  }
}

// P and Q over a sweep of shape a from 20 to 1e9 and x from 0.4 a to 1.6 a, through
// every method (series, continued fraction, Temme's expansion for large a), against
// mpmath at 40 digits; values below 1e-290 are left out.
const RefCase kGammaSweep[] = {
    {kGammaP, {20.0, 8.0}, 0.00025293940209195683},
    {kGammaQ, {20.0, 8.0}, 0.9997470605979081},
    {kGammaP, {20.0, 12.02}, 0.021604390887277742},
    {kGammaQ, {20.0, 12.02}, 0.9783956091127223},
    {kGammaP, {20.0, 16.0}, 0.18775147166316217},
    {kGammaQ, {20.0, 16.0}, 0.8122485283368378},
    {kGammaP, {20.0, 19.8}, 0.5118922330021032},
    {kGammaQ, {20.0, 19.8}, 0.48810776699789676},
    {kGammaP, {20.0, 19.998}, 0.5295650536477751},
    {kGammaQ, {20.0, 19.998}, 0.470434946352225},
    {kGammaP, {20.0, 20.0}, 0.52974273316076},
    {kGammaQ, {20.0, 20.0}, 0.47025726683923996},
    {kGammaP, {20.0, 20.002}, 0.529920394906683},
    {kGammaQ, {20.0, 20.002}, 0.4700796050933171},
    {kGammaP, {20.0, 20.2}, 0.5474157018054895},
    {kGammaQ, {20.0, 20.2}, 0.4525842981945105},
    {kGammaP, {20.0, 24.0}, 0.819739485829808},
    {kGammaQ, {20.0, 24.0}, 0.18026051417019195},
    {kGammaP, {20.0, 27.98}, 0.9518355452047074},
    {kGammaQ, {20.0, 27.98}, 0.04816445479529259},
    {kGammaP, {20.0, 32.0}, 0.9906581202010238},
    {kGammaQ, {20.0, 32.0}, 0.009341879798976136},
    {kGammaP, {51.0, 20.400000000000002}, 8.994837765798881e-09},
    {kGammaQ, {51.0, 20.400000000000002}, 0.9999999910051622},
    {kGammaP, {51.0, 30.651}, 0.00047728461498309344},
    {kGammaQ, {51.0, 30.651}, 0.9995227153850169},
    {kGammaP, {51.0, 40.8}, 0.06825538934149736},
    {kGammaQ, {51.0, 40.8}, 0.9317446106585027},
    {kGammaP, {51.0, 50.49}, 0.4900605969756278},
    {kGammaQ, {51.0, 50.49}, 0.5099394030243722},
    {kGammaP, {51.0, 50.9949}, 0.5183385195531545},
    {kGammaQ, {51.0, 50.9949}, 0.4816614804468456},
    {kGammaP, {51.0, 51.0}, 0.5186229703863199},
    {kGammaQ, {51.0, 51.0}, 0.4813770296136801},
    {kGammaP, {51.0, 51.0051}, 0.5189073927758279},
    {kGammaQ, {51.0, 51.0051}, 0.4810926072241722},
    {kGammaP, {51.0, 51.51}, 0.546901496710774},
    {kGammaQ, {51.0, 51.51}, 0.45309850328922596},
    {kGammaP, {51.0, 61.2}, 0.9175530715965385},
    {kGammaQ, {51.0, 61.2}, 0.08244692840346142},
    {kGammaP, {51.0, 71.349}, 0.9951329997831875},
    {kGammaQ, {51.0, 71.349}, 0.00486700021681255},
    {kGammaP, {51.0, 81.6}, 0.9998861372818849},
    {kGammaQ, {51.0, 81.6}, 0.00011386271811504702},
    {kGammaP, {60.0, 24.0}, 4.828012681571997e-10},
    {kGammaQ, {60.0, 24.0}, 0.9999999995171988},
    {kGammaP, {60.0, 36.06}, 0.00016462267396452203},
    {kGammaQ, {60.0, 36.06}, 0.9998353773260354},
    {kGammaP, {60.0, 48.0}, 0.05232826189655526},
    {kGammaQ, {60.0, 48.0}, 0.9476717381034447},
    {kGammaP, {60.0, 59.4}, 0.4861861145246515},
    {kGammaQ, {60.0, 59.4}, 0.5138138854753486},
    {kGammaP, {60.0, 59.994}, 0.5168606667597558},
    {kGammaQ, {60.0, 59.994}, 0.48313933324024416},
    {kGammaP, {60.0, 60.0}, 0.5171692726293873},
    {kGammaQ, {60.0, 60.0}, 0.4828307273706128},
    {kGammaP, {60.0, 60.006}, 0.5174778476399792},
    {kGammaQ, {60.0, 60.006}, 0.48252215236002083},
    {kGammaP, {60.0, 60.6}, 0.547844595309808},
    {kGammaQ, {60.0, 60.6}, 0.45215540469019194},
    {kGammaP, {60.0, 72.0}, 0.9330479234781753},
    {kGammaQ, {60.0, 72.0}, 0.06695207652182471},
    {kGammaP, {60.0, 83.94}, 0.9974178317274204},
    {kGammaQ, {60.0, 83.94}, 0.002582168272579635},
    {kGammaP, {60.0, 96.0}, 0.999967081305346},
    {kGammaQ, {60.0, 96.0}, 3.2918694654070274e-05},
    {kGammaP, {300.0, 120.0}, 2.3631779501606114e-43},
    {kGammaQ, {300.0, 120.0}, 1.0},
    {kGammaP, {300.0, 180.29999999999998}, 2.5315404228437833e-16},
    {kGammaQ, {300.0, 180.29999999999998}, 0.9999999999999998},
    {kGammaP, {300.0, 240.0}, 0.00010493868382420005},
    {kGammaQ, {300.0, 240.0}, 0.9998950613161758},
    {kGammaP, {300.0, 297.0}, 0.43859861394546545},
    {kGammaQ, {300.0, 297.0}, 0.5614013860545345},
    {kGammaP, {300.0, 299.97}, 0.5069869583051076},
    {kGammaQ, {300.0, 299.97}, 0.49301304169489235},
    {kGammaP, {300.0, 300.0}, 0.5076777888862635},
    {kGammaQ, {300.0, 300.0}, 0.4923222111137365},
    {kGammaP, {300.0, 300.03}, 0.5083685503878669},
    {kGammaQ, {300.0, 300.03}, 0.4916314496121331},
    {kGammaP, {300.0, 303.0}, 0.5760747085774367},
    {kGammaQ, {300.0, 303.0}, 0.42392529142256336},
    {kGammaP, {300.0, 360.0}, 0.9994731717862343},
    {kGammaQ, {300.0, 360.0}, 0.0005268282137657289},
    {kGammaP, {300.0, 419.7}, 0.9999999996767536},
    {kGammaQ, {300.0, 419.7}, 3.2324637482904594e-10},
    {kGammaP, {300.0, 480.0}, 1.0},
    {kGammaQ, {300.0, 480.0}, 4.373431981286817e-19},
    {kGammaP, {1000.0, 400.0}, 9.097512748435139e-140},
    {kGammaQ, {1000.0, 400.0}, 1.0},
    {kGammaP, {1000.0, 601.0}, 4.531593163711852e-50},
    {kGammaQ, {1000.0, 601.0}, 1.0},
    {kGammaP, {1000.0, 800.0}, 5.5014197761792284e-12},
    {kGammaQ, {1000.0, 800.0}, 0.9999999999944986},
    {kGammaP, {1000.0, 990.0}, 0.3795213785379639},
    {kGammaQ, {1000.0, 990.0}, 0.620478621462036},
    {kGammaP, {1000.0, 999.9}, 0.5029437220707761},
    {kGammaQ, {1000.0, 999.9}, 0.49705627792922397},
    {kGammaP, {1000.0, 1000.0}, 0.5042052441802155},
    {kGammaQ, {1000.0, 1000.0}, 0.4957947558197845},
    {kGammaP, {1000.0, 1000.1}, 0.5054666401440665},
    {kGammaQ, {1000.0, 1000.1}, 0.49453335985593355},
    {kGammaP, {1000.0, 1010.0}, 0.6276789447369947},
    {kGammaQ, {1000.0, 1010.0}, 0.3723210552630053},
    {kGammaP, {1000.0, 1200.0}, 0.9999999987118394},
    {kGammaQ, {1000.0, 1200.0}, 1.2881606086281433e-09},
    {kGammaP, {1000.0, 1399.0}, 1.0},
    {kGammaQ, {1000.0, 1399.0}, 1.0724382625413042e-29},
    {kGammaP, {1000.0, 1600.0}, 1.0},
    {kGammaQ, {1000.0, 1600.0}, 7.313139074297604e-59},
    {kGammaQ, {100000.0, 40000.0}, 1.0},
    {kGammaQ, {100000.0, 60100.0}, 1.0},
    {kGammaQ, {100000.0, 80000.0}, 1.0},
    {kGammaP, {100000.0, 99000.0}, 0.0007574199211747679},
    {kGammaQ, {100000.0, 99000.0}, 0.9992425800788253},
    {kGammaP, {100000.0, 99990.0}, 0.48780634174477316},
    {kGammaQ, {100000.0, 99990.0}, 0.5121936582552268},
    {kGammaP, {100000.0, 100000.0}, 0.5004205221103651},
    {kGammaQ, {100000.0, 100000.0}, 0.4995794778896348},
    {kGammaP, {100000.0, 100010.0}, 0.5130334414362707},
    {kGammaQ, {100000.0, 100010.0}, 0.4869665585637293},
    {kGammaP, {100000.0, 101000.0}, 0.9991915784870744},
    {kGammaQ, {100000.0, 101000.0}, 0.0008084215129255907},
    {kGammaP, {100000.0, 120000.0}, 1.0},
    {kGammaP, {100000.0, 139900.0}, 1.0},
    {kGammaP, {100000.0, 160000.0}, 1.0},
    {kGammaQ, {100000000.0, 40000000.0}, 1.0},
    {kGammaQ, {100000000.0, 60100000.0}, 1.0},
    {kGammaQ, {100000000.0, 80000000.0}, 1.0},
    {kGammaQ, {100000000.0, 99000000.0}, 1.0},
    {kGammaP, {100000000.0, 99990000.0}, 0.15865525352814383},
    {kGammaQ, {100000000.0, 99990000.0}, 0.8413447464718562},
    {kGammaP, {100000000.0, 100000000.0}, 0.5000132980760141},
    {kGammaQ, {100000000.0, 100000000.0}, 0.49998670192398587},
    {kGammaP, {100000000.0, 100010000.0}, 0.8413447464717988},
    {kGammaQ, {100000000.0, 100010000.0}, 0.15865525352820117},
    {kGammaP, {100000000.0, 101000000.0}, 1.0},
    {kGammaP, {100000000.0, 120000000.0}, 1.0},
    {kGammaP, {100000000.0, 139900000.0}, 1.0},
    {kGammaP, {100000000.0, 160000000.0}, 1.0},
    {kGammaQ, {1000000000.0, 400000000.0}, 1.0},
    {kGammaQ, {1000000000.0, 601000000.0}, 1.0},
    {kGammaQ, {1000000000.0, 800000000.0}, 1.0},
    {kGammaQ, {1000000000.0, 990000000.0}, 1.0},
    {kGammaP, {1000000000.0, 999900000.0}, 0.0007824461399627836},
    {kGammaQ, {1000000000.0, 999900000.0}, 0.9992175538600372},
    {kGammaP, {1000000000.0, 1000000000.0}, 0.5000042052208701},
    {kGammaQ, {1000000000.0, 1000000000.0}, 0.4999957947791299},
    {kGammaP, {1000000000.0, 1000100000.0}, 0.9992170438380417},
    {kGammaQ, {1000000000.0, 1000100000.0}, 0.0007829561619583269},
    {kGammaP, {1000000000.0, 1010000000.0}, 1.0},
    {kGammaP, {1000000000.0, 1200000000.0}, 1.0},
    {kGammaP, {1000000000.0, 1399000000.0}, 1.0},
    {kGammaP, {1000000000.0, 1600000000.0}, 1.0},

};

// The tolerance stays at 5e-13 relative for every shape up to 1e9 and does not grow with the
// arguments as allowance does. Both P and Q are listed where both are large enough to keep, so
// each tail is checked in its own right.
TEST(Special, IncompleteGammaOverTheParameterRange) {
  for (const RefCase& c : kGammaSweep) {
    const double got = eval(c.fn, c.args);
    // Scaling by the expected value makes tiny tails count. Q(300, 480) is about 4.4e-19, which
    // allows an error near 2.2e-31; a value formed as 1 - P could only move in steps of about
    // 1.1e-16 and would fail.
    EXPECT_NEAR(got, c.want, 5e-13 * c.want) << (c.fn == kGammaP ? "P " : "Q ") << c.args[0] << " " << c.args[1];
  }
}

// I_x(a, b) with y = 1 - x given exactly: one large parameter or both, against mpmath.
TEST(Special, IncompleteBetaWithLargeParameters) {
  // The columns run a, b, x, y, but the call below takes x, y, a, b. Keeping y as its own column
  // preserves digits that 1 - x would lose: with x = 0.9999999999 the subtraction leaves only
  // about six good digits of y.
  struct Row {
    double a, b, x, y, want;
  };
  // Some rows are mirror images, with a and b swapped and x and y swapped, so their results add up
  // to 1. The first two give 0.68269 and 0.31731, which tests both tails of the same distribution.
  const Row rows[] = {
      {0.5, 5000000000.0, 9.999999999e-11, 0.9999999999, 0.6826894921128889},
      {5000000000.0, 0.5, 0.9999999999, 9.999999999e-11, 0.3173105078871112},
      {0.5, 50.0, 0.009900990099009901, 0.9900990099009901, 0.6802758442158766},
      {0.5, 500000.0, 9.99999000001e-07, 0.999999000001, 0.6826892501664219},
      {0.5, 50000000.0, 3.9999998400000067e-08, 0.9999999600000016, 0.9544997334040932},
      {0.5, 50000000.0, 1e-07, 0.9999999, 0.998434598124514},
      {50000000.0, 0.5, 0.9999999, 1e-07, 0.0015654018754860735},
      {1000.0, 1000.0, 0.5, 0.5, 0.5},
      {100000.0, 200000.0, 0.3333333333333333, 0.6666666666666667, 0.5001716775105407},
      {100000.0, 200000.0, 0.34, 0.6599999999999999, 0.9999999999999942},
      {30.0, 40.0, 0.4, 0.6, 0.31814380259056296},
      {1000000.0, 1000000.0, 0.5005, 0.4995, 0.9213504224190984},
      {10000000.0, 30000000.0, 0.2501, 0.7499, 0.927927016374229},
      {0.5, 1000000000000.0, 1e-12, 0.999999999999, 0.8427007929497667},
      {20.0, 100000000.0, 2e-07, 0.9999998, 0.5297430796184988},
      {2.5, 10000.0, 0.0003, 0.9997, 0.6939124419969311},
      {500000000.0, 500000000.0, 0.5, 0.5, 0.5},
      {500000000.0, 500000000.0, 0.5000009999999999, 0.499999, 0.5252145144175037},
  };
  for (const Row& r : rows) {
    // Both parameters near 5e8: the fraction runs ~1e5 steps, each rounding once. A
    // small result that is the complement of one near 1 is good to 2e-14 absolute.
    const double tol = std::min(r.a, r.b) > 1e8 ? 5e-12 : 1e-12;
    // Takes the looser of the relative and the absolute limit. At 1e-12 relative, the absolute
    // 2e-14 governs for results below 0.02, such as 0.00157; for 0.68 the limit is 6.8e-13. Only
    // the two rows with both parameters at 5e8 get the 5e-12 factor, since the smaller parameter
    // decides.
    EXPECT_NEAR(sp::reg_inc_beta(r.x, r.y, r.a, r.b), r.want, std::max(tol * r.want, 2e-14))
        << r.a << " " << r.b << " " << r.x;
  }
  // Where the continued fraction could not converge in reach, the density integrated
  // from x: at the mean of a symmetric beta it is a half.
  EXPECT_NEAR(sp::reg_inc_beta(0.5, 0.5, 1e20, 1e20), 0.5, 1e-14);
  // With equal parameters and x = y the distribution is symmetric about x, so one half is the true
  // value at any size and no reference number is needed.
  EXPECT_NEAR(sp::reg_inc_beta(0.5, 0.5, 1e29, 1e29), 0.5, 1e-14);
  // Past 1e30 both ways the beta is the normal to double precision; a factor that
  // underflows gives the smaller side 0 instead of a fraction whose terms overflow.
  EXPECT_EQ(sp::reg_inc_beta(0.5, 0.5, 1e300, 1e300), 0.5);
  // The first argument is the next double above 0.5, about 1.11e-16 away. With both parameters at
  // 1e32 the standard deviation is about 3.54e-17, so this single step is 3.14 deviations, and the
  // normal distribution gives 0.99916 there. The second argument is written out so that the pair
  // adds up to exactly 1.
  EXPECT_NEAR(sp::reg_inc_beta(0.50000000000000011, 0.49999999999999989, 1e32, 1e32), 0.99915579388734580, 1e-15);
  // The first parameter is larger by some 210 orders of magnitude, so the mean lies at 1 to double
  // precision. x = 0.883 is then so far down the lower tail that the result underflows, and
  // exactly 0 is required, not NaN.
  EXPECT_EQ(sp::reg_inc_beta(0.8833149634100762, 1 - 0.8833149634100762, 7.411330380781247e+275, 7.180750858812791e+65),
            0.0);
}

// A second parameter below 1 with a moderate first one: a small result comes straight
// from the fraction in x, not as 1 minus the fraction in 1 - x. Against mpmath.
TEST(Special, IncompleteBetaSmallResultsWithSecondParameterBelowOne) {
  // The columns here follow the order of the three-argument call, x, a, b, unlike the row type of
  // the previous test.
  struct Row {
    double x, a, b, want;
  };
  const Row rows[] = {
      {0.53, 15.0, 0.5, 1.4915572141899782e-5},   {0.6, 10.0, 0.3, 0.00069740147046815426},
      {0.9, 40.0, 0.9, 0.011808433561774775},     {0.8, 12.0, 0.25, 0.0081823546284821205},
      {0.95, 100.0, 0.5, 0.0013793859373606854},  {0.7, 8.0, 0.75, 0.035432461181750082},
      {0.55, 14.0, 0.5, 4.9738430072034314e-5},
  };
  // There is no absolute floor here, so the smallest results set the demand. For 1.49e-5 the limit
  // is about 1.5e-18, far finer than the 1.1e-16 spacing of doubles just below 1, so a value
  // obtained by subtracting from 1 would normally miss it.
  for (const Row& r : rows)
    EXPECT_NEAR(sp::reg_inc_beta(r.x, r.a, r.b), r.want, 1e-13 * r.want) << r.x << " " << r.a << " " << r.b;
}

// EXPECT_EQ on doubles allows no rounding difference, so these lines also fix which formula the
// library evaluates. NaN compares unequal to itself, which is why the domain checks go through
// std::isnan.
TEST(Special, ExactValuesAndDomain) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Gamma is 1 at both 1 and 2, so the logarithm must be a true zero. A leftover of 1e-17 would be
  // harmless in size but would fail here.
  EXPECT_EQ(sp::ln_gamma(1), 0.0);
  EXPECT_EQ(sp::ln_gamma(2), 0.0);
  EXPECT_EQ(sp::ln_gamma(3), std::log(2.0));
  EXPECT_EQ(sp::ln_gamma(14), std::log(6227020800.0));  // 13!
  // Gamma(-0.5) is -2 sqrt(pi), a negative number, so ln_gamma returns the logarithm of the
  // absolute value. A caller that needs the sign must get it elsewhere.
  EXPECT_NEAR(sp::ln_gamma(-0.5), std::log(2 * std::sqrt(M_PI)), 1e-15);
  // Zero and the negative integers are poles. They and the infinities give NaN, not an infinite
  // result.
  for (double x : {0.0, -3.0, nan, inf, -inf}) EXPECT_TRUE(std::isnan(sp::ln_gamma(x))) << x;

  EXPECT_EQ(sp::gamma(5), 24.0);
  EXPECT_EQ(sp::gamma(1), 1.0);
  double fact = 1;
  // The running product rounds once it outgrows 53 bits, so the equality below depends on the
  // order of the factors. A library that multiplied in another order could differ in the last bit.
  for (int k = 2; k <= 170; ++k) fact *= k;
  EXPECT_EQ(sp::gamma(171), fact);  // the exact double product, not exp(ln_gamma)
  // 171! is about 1.24e309, above the largest double of about 1.8e308. Overflow of a valid
  // argument gives infinity, whereas the infinite argument checked below gives NaN.
  EXPECT_EQ(sp::gamma(172), inf);
  EXPECT_EQ(sp::gamma(0.5), std::exp(sp::ln_gamma(0.5)));
  // The reflection formula with x = -0.5 and 1 - x = 1.5: the sine is -1 and gamma(1.5) is 0.8862,
  // giving -3.5449. Grouping the factors differently could change the last bit and break the
  // equality.
  EXPECT_EQ(sp::gamma(-0.5), M_PI / (std::sin(-0.5 * M_PI) * sp::gamma(1.5)));
  for (double x : {0.0, -1.0, -2.0, nan, inf}) EXPECT_TRUE(std::isnan(sp::gamma(x))) << x;

  // At both ends of the x range the results must be exactly 0 and 1, whatever the shape. An
  // infinite x is thus a valid limit.
  for (double a : {0.5, 3.0, 100.0}) {
    EXPECT_EQ(sp::reg_gamma_p(a, 0), 0.0);
    EXPECT_EQ(sp::reg_gamma_q(a, 0), 1.0);
    EXPECT_EQ(sp::reg_gamma_p(a, inf), 1.0);
    EXPECT_EQ(sp::reg_gamma_q(a, inf), 0.0);
  }
  // The pairs are shape, then x. Only the first names its type and the remaining braces take it
  // from there, so that one must stay first. An infinite shape is rejected although an infinite x
  // is accepted above.
  for (auto [a, x] : {std::pair{0.0, 1.0}, {-1.0, 1.0}, {inf, 1.0}, {nan, 1.0}, {1.0, -1.0}, {1.0, nan}}) {
    EXPECT_TRUE(std::isnan(sp::reg_gamma_p(a, x))) << a << " " << x;
    EXPECT_TRUE(std::isnan(sp::reg_gamma_q(a, x))) << a << " " << x;
  }

  EXPECT_EQ(sp::reg_inc_beta(0, 2, 3), 0.0);
  EXPECT_EQ(sp::reg_inc_beta(1, 2, 3), 1.0);
  // With both parameters at 1 the result is x itself. The limit of 1e-16 leaves room for one step
  // below 0.5, where doubles are 5.6e-17 apart, but none above, where they are 1.1e-16 apart.
  EXPECT_NEAR(sp::reg_inc_beta(0.5, 1, 1), 0.5, 1e-16);
  // Covers x on either side of [0, 1], a zero and a negative parameter, and a NaN. The ends 0 and
  // 1 themselves are valid, as the lines above require.
  for (auto [x, a, b] : {std::tuple{-0.1, 1.0, 1.0}, {1.1, 1.0, 1.0}, {0.5, 0.0, 1.0}, {0.5, 1.0, -1.0}, {nan, 1.0, 1.0}})
    EXPECT_TRUE(std::isnan(sp::reg_inc_beta(x, a, b))) << x << " " << a << " " << b;

  EXPECT_EQ(sp::erf(0), 0.0);
  EXPECT_EQ(sp::erfc(0), 1.0);
  EXPECT_TRUE(std::isnan(sp::erf(nan)));
  EXPECT_TRUE(std::isnan(sp::erfc(nan)));
  // The function is odd, and the exact comparison demands that a negative argument give the same
  // digits as the positive one with only the sign changed.
  EXPECT_EQ(sp::erf(-1.3), -sp::erf(1.3));
  EXPECT_EQ(sp::norm_cdf(0), 0.5);
  EXPECT_TRUE(std::isnan(sp::norm_cdf(nan)));
  EXPECT_EQ(sp::norm_inv(0.5), 0.0);
  // The quantile is defined on the open interval only: p = 0 and p = 1 give NaN, not minus or plus
  // infinity.
  for (double p : {0.0, 1.0, -0.5, 2.0, nan}) EXPECT_TRUE(std::isnan(sp::norm_inv(p))) << p;
}

// The normal quantile of values near 1 carries only the digits of 1 - p; compare the
// round trip through the distribution function instead of a fixed quantile.
TEST(Special, NormInvRoundTripsNearOne) {
  for (double p : {0.999999, 1 - 1e-12, 0.99}) {
    double x = sp::norm_inv(p);
    // The limit is absolute. Doubles just below 1 are about 1.1e-16 apart, so the round trip may
    // be off by three steps but not by four.
    EXPECT_NEAR(sp::norm_cdf(x), p, 4e-16) << p;
  }
  EXPECT_EQ(sp::norm_inv(0.3), -sp::norm_inv(0.7));
}

// The arguments are the function, the target value, the two ends of the starting bracket and the
// furthest point the search may reach. A missing solution is reported as NaN, so callers have to
// test for it.
TEST(Special, Invert) {
  auto cube = [](double x) { return x * x * x; };
  // The root 3 lies outside the starting bracket from 0 to 1, since the cube of 1 is only 1. The
  // search therefore has to extend the upper end before it can close in on 27.
  EXPECT_NEAR(sp::invert(cube, 27, 0, 1, 1e60), 3, 3e-15);
  // decreasing functions work too
  auto down = [](double x) { return std::exp(-x); };
  // The target 0.25 is below the value 1 at the lower end, so the search must tell the direction
  // from the function. The root ln 4 = 1.386 is again beyond the starting upper end.
  EXPECT_NEAR(sp::invert(down, 0.25, 0, 1, 1e60), std::log(4.0), 1e-15);
  // f(lo) = p exactly: lo, without bisection
  int calls = 0;
  // Captures the counter by reference so that evaluations made inside invert are visible here. At
  // 0 the function already equals the target 1.
  auto counted = [&](double x) { ++calls; return x + 1; };
  EXPECT_EQ(sp::invert(counted, 1, 0, 1, 1e60), 0.0);
  // Bisecting to double precision would take dozens of evaluations, so a limit of three shows that
  // the match at the lower end ended the search early.
  EXPECT_LE(calls, 3);
  // never reaching p inside [lo, limit]: NaN
  auto bounded = [](double x) { return x / (1 + x); };
  // The function never exceeds 1, so the target 2 stays out of reach even when the bracket grows
  // to 1e60.
  EXPECT_TRUE(std::isnan(sp::invert(bounded, 2, 0, 1, 1e60)));
  // Here a solution exists, at x = 9, but the limit is 4, where the function is only 0.8. The
  // search must give up at the limit and not return the nearest point.
  EXPECT_TRUE(std::isnan(sp::invert(bounded, 0.9, 0, 1, 4)));
  // a NaN at the bracket's end: NaN
  auto broken = [](double) { return std::nan(""); };
  // The upper end already equals the limit, so there is no room to extend the bracket past the
  // NaN.
  EXPECT_TRUE(std::isnan(sp::invert(broken, 0.5, 0, 1, 1)));
  // f(hi) = p exactly: hi
  EXPECT_EQ(sp::invert([](double x) { return 2 * x; }, 4, 0, 2, 1e60), 2.0);
}

}  // namespace special_test
