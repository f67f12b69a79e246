/*
 * Checks the spreadsheet statistical functions (distributions, their inverses, and the probability
 * and hypothesis-test functions) by calling them by name, as a formula would. Test arguments are
 * wrapped as Arg objects and passed to one helper, which finds the function's row and runs it
 * through the common call path, so argument counting, conversion and lifting over arrays are
 * tested together with the mathematics. Tables of high-precision reference values are compared by
 * relative error, while hand-worked boundary cases are compared as whole Values, because the right
 * answer there is often an error. Separate tests cover large and extreme parameters, small tails,
 * symmetries, omitted arguments, array input and the catalogue of rows itself. The tests share
 * only constant tables and small helpers, so they can run in any order.
 */
#include "functions/distributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "functions/registry.h"
#include "test_support.h"

namespace distributions_test {

using namespace fntest;

// Calls a distribution row through functions::call (count check and lifting included).
Value dcall(std::string_view name, std::vector<Arg> args) {
  const functions::FnSpec* row = functions::dist::distribution_row(name);
  // A non-fatal check is needed here because the gtest ASSERT macros return without a value and so
  // can't be used in a function that returns a Value. The failure is recorded with the name that
  // was looked up, and the next line handles the null pointer.
  EXPECT_NE(row, nullptr) << name;
  // Returning an error Value keeps the null row from being dereferenced below. A caller that
  // asserts is_number() then stops with its own message, on top of the failure already recorded
  // here.
  if (!row) return Value(CellError::Name);
  // A new context is built for each call, so nothing held in it can carry over from one case to
  // the next.
  functions::FixedCtx ctx;
  return functions::call(*row, args, ctx);
}
// Shorthand for calls whose arguments are all plain values. Each one is wrapped with Arg::val, so
// this helper can't express a reference to a cell; a test that needs Arg::ref has to build its
// argument list and use dcall directly. Because the list holds Values, numbers, booleans, text,
// errors and whole arrays can be mixed freely in one call.
Value dv(std::string_view name, std::initializer_list<Value> vals) {
  std::vector<Arg> args;
  for (const auto& v : vals) args.push_back(Arg::val(v));
  return dcall(name, std::move(args));
}

// Relative, not absolute: a reference of 5.7e-300 must match to about twelve digits just as one
// near 1 must. An absolute bound of this size would accept 0 for every far-tail probability.
constexpr double kTol = 1e-12;
// Serves both as a tolerance of zero and as a marker. allowance() tests for it by equality, so a
// case that carries it keeps a zero bound however large its arguments are. It is used for whole
// counts and for results that must be exactly 0.
constexpr double kExact = 0;

// One numeric reference case. The arguments stand in the order a formula would give them, with a
// boolean choosing the cumulative form or the density where the function has both. Since want is a
// double, a case that expects an error can't be written here and belongs in EdgeCase.
struct RefCase {
  const char* name;
  std::vector<Value> args;
  double want;
  // Largest accepted error as a fraction of want. MatchReferenceValues may widen it through
  // allowance(), while the other tests that use this type apply it as written.
  double rel;
};

// Reference values from mpmath at 50 digits (inverses by bisection of the exact
// distribution function).
const RefCase kReference[] = {
    {"NORM.DIST", {1.5, 0.0, 1.0, true}, 0.9331927987311419, kTol},
    {"NORM.DIST", {1.5, 0.0, 1.0, false}, 0.12951759566589172, kTol},
    {"NORM.DIST", {-3.0, 1.0, 2.0, true}, 0.02275013194817921, kTol},
    {"NORM.DIST", {-3.0, 1.0, 2.0, false}, 0.026995483256594024, kTol},
    {"NORM.DIST", {42.0, 40.0, 1.5, true}, 0.9087887802741321, kTol},
    {"NORM.DIST", {42.0, 40.0, 1.5, false}, 0.10934004978399575, kTol},
    {"NORM.DIST", {-12.0, 0.0, 1.0, true}, 1.776482112077679e-33, kTol},
    {"NORM.DIST", {-12.0, 0.0, 1.0, false}, 2.1463837356630605e-32, kTol},
    {"NORM.DIST", {-37.0, 0.0, 1.0, true}, 5.725571222524577e-300, kTol},
    {"NORM.DIST", {-37.0, 0.0, 1.0, false}, 2.1200065515246056e-298, kTol},
    {"NORM.DIST", {8.0, 0.0, 1.0, true}, 0.9999999999999993, kTol},
    {"NORM.DIST", {8.0, 0.0, 1.0, false}, 5.052271083536892e-15, kTol},
    {"NORM.INV", {0.975, 0.0, 1.0}, 1.9599639845400538, kTol},
    {"NORM.INV", {0.3, 10.0, 2.0}, 8.951198974583919, kTol},
    {"NORM.INV", {1e-10, 0.0, 1.0}, -6.361340902404057, kTol},
    {"NORM.INV", {1e-300, 0.0, 1.0}, -37.0470962993612, kTol},
    {"NORM.INV", {0.9999, 5.0, 0.5}, 6.859508242727854, kTol},
    {"NORM.S.DIST", {0.25, true}, 0.5987063256829237, kTol},
    {"NORM.S.DIST", {0.25, false}, 0.3866681168028492, kTol},
    {"NORMSDIST", {0.25}, 0.5987063256829237, kTol},
    {"NORM.S.DIST", {-1.75, true}, 0.04005915686381709, kTol},
    {"NORM.S.DIST", {-1.75, false}, 0.08627731882651152, kTol},
    {"NORMSDIST", {-1.75}, 0.04005915686381709, kTol},
    {"NORM.S.DIST", {3.5, true}, 0.9997673709209645, kTol},
    {"NORM.S.DIST", {3.5, false}, 0.00087268269504576, kTol},
    {"NORMSDIST", {3.5}, 0.9997673709209645, kTol},
    {"NORM.S.DIST", {-8.5, true}, 9.479534822203318e-18, kTol},
    {"NORM.S.DIST", {-8.5, false}, 8.16623563166955e-17, kTol},
    {"NORMSDIST", {-8.5}, 9.479534822203318e-18, kTol},
    {"NORM.S.DIST", {-20.0, true}, 2.7536241186062337e-89, kTol},
    {"NORM.S.DIST", {-20.0, false}, 5.520948362159764e-88, kTol},
    {"NORMSDIST", {-20.0}, 2.7536241186062337e-89, kTol},
    {"NORM.S.INV", {0.001}, -3.0902323061678136, kTol},
    {"NORM.S.INV", {0.25}, -0.6744897501960817, kTol},
    {"NORM.S.INV", {0.8}, 0.8416212335729144, kTol},
    {"NORM.S.INV", {1e-15}, -7.941345326170997, kTol},
    {"NORM.S.INV", {1e-100}, -21.273453560965326, kTol},
    {"EXPON.DIST", {0.5, 2.0, true}, 0.6321205588285577, kTol},
    {"EXPON.DIST", {0.5, 2.0, false}, 0.7357588823428847, kTol},
    {"EXPON.DIST", {3.0, 0.1, true}, 0.2591817793182821, kTol},
    {"EXPON.DIST", {3.0, 0.1, false}, 0.0740818220681718, kTol},
    {"EXPON.DIST", {1e-12, 1.0, true}, 9.999999999995e-13, kTol},
    {"EXPON.DIST", {1e-12, 1.0, false}, 0.999999999999, kTol},
    {"EXPON.DIST", {40.0, 1.0, true}, 1.0, kTol},
    {"EXPON.DIST", {40.0, 1.0, false}, 4.248354255291589e-18, kTol},
    {"GAMMA", {0.5}, 1.772453850905516, kTol},
    {"GAMMA", {4.5}, 11.631728396567448, kTol},
    {"GAMMA", {-1.5}, 2.363271801207355, kTol},
    {"GAMMA", {0.001}, 999.4237724845955, kTol},
    {"GAMMA", {100.5}, 9.320963104082716e+156, kTol},
    {"GAMMA", {171.5}, 9.4833675668248e+307, kTol},
    {"GAMMALN", {0.25}, 1.2880225246980774, kTol},
    {"GAMMALN.PRECISE", {0.25}, 1.2880225246980774, kTol},
    {"GAMMALN", {3.5}, 1.2009736023470743, kTol},
    {"GAMMALN.PRECISE", {3.5}, 1.2009736023470743, kTol},
    {"GAMMALN", {50.0}, 144.5657439463449, kTol},
    {"GAMMALN.PRECISE", {50.0}, 144.5657439463449, kTol},
    {"GAMMALN", {1000000.0}, 12815504.569147611, kTol},
    {"GAMMALN.PRECISE", {1000000.0}, 12815504.569147611, kTol},
    {"GAMMALN", {1e-10}, 23.025850929882736, kTol},
    {"GAMMALN.PRECISE", {1e-10}, 23.025850929882736, kTol},
    {"GAMMA.DIST", {2.0, 3.0, 1.5, true}, 0.15063144384932486, kTol},
    {"GAMMA.DIST", {2.0, 3.0, 1.5, false}, 0.15620571147598625, kTol},
    {"GAMMA.DIST", {0.1, 0.5, 2.0, true}, 0.24817036595415073, kTol},
    {"GAMMA.DIST", {0.1, 0.5, 2.0, false}, 1.200038948430136, kTol},
    {"GAMMA.DIST", {30.0, 5.0, 2.0, true}, 0.9991433587892247, kTol},
    {"GAMMA.DIST", {30.0, 5.0, 2.0, false}, 0.00032263135365426937, kTol},
    {"GAMMA.DIST", {100.0, 80.0, 1.0, true}, 0.9825486774837245, kTol},
    {"GAMMA.DIST", {100.0, 80.0, 1.0, false}, 0.004158283300784145, kTol},
    {"GAMMA.DIST", {1e-05, 2.0, 1.0, true}, 4.999966666791667e-11, kTol},
    {"GAMMA.DIST", {1e-05, 2.0, 1.0, false}, 9.999900000499999e-06, kTol},
    {"GAMMA.INV", {0.5, 3.0, 2.0}, 5.348120627447121, kTol},
    {"GAMMA.INV", {0.01, 0.5, 1.0}, 7.854392895485099e-05, kTol},
    {"GAMMA.INV", {0.999, 10.0, 3.0}, 67.97211992718879, kTol},
    {"GAMMA.INV", {1e-08, 2.0, 1.0}, 0.00014142802333612885, kTol},
    {"BETA.DIST", {0.3, 2.0, 5.0, true}, 0.5798249999999999, kTol},
    {"BETA.DIST", {0.3, 2.0, 5.0, false}, 2.1609000000000003, kTol},
    {"BETADIST", {0.3, 2.0, 5.0}, 0.5798249999999999, kTol},
    {"BETA.DIST", {0.9, 0.5, 0.5, true}, 0.7951672353008665, kTol},
    {"BETA.DIST", {0.9, 0.5, 0.5, false}, 1.061032953945969, kTol},
    {"BETADIST", {0.9, 0.5, 0.5}, 0.7951672353008665, kTol},
    {"BETA.DIST", {0.001, 3.0, 4.0, true}, 1.9955035990000002e-08, kTol},
    {"BETA.DIST", {0.001, 3.0, 4.0, false}, 5.982017994e-05, kTol},
    {"BETADIST", {0.001, 3.0, 4.0}, 1.9955035990000002e-08, kTol},
    {"BETA.DIST", {0.999, 50.0, 2.0, true}, 0.9987659096068829, kTol},
    {"BETA.DIST", {0.999, 50.0, 2.0, false}, 2.4280023542566886, kTol},
    {"BETADIST", {0.999, 50.0, 2.0}, 0.9987659096068829, kTol},
    {"BETA.DIST", {2.5, 2.0, 3.0, true, 1.0, 4.0}, 0.6875, kTol},
    {"BETA.DIST", {2.5, 2.0, 3.0, false, 1.0, 4.0}, 0.5, kTol},
    {"BETADIST", {2.5, 2.0, 3.0, 1.0, 4.0}, 0.6875, kTol},
    {"BETA.INV", {0.5, 2.0, 5.0}, 0.26444998329565994, kTol},
    {"BETA.INV", {0.05, 0.5, 0.5}, 0.006155829702431137, kTol},
    {"BETA.INV", {0.99, 3.0, 4.0}, 0.8269300494091991, kTol},
    {"BETA.INV", {0.4, 2.0, 3.0, 5.0, 7.0}, 5.658333006756815, kTol},
    {"LOGNORM.DIST", {2.0, 0.5, 1.0, true}, 0.5765781482392448, kTol},
    {"LOGNORM.DIST", {2.0, 0.5, 1.0, false}, 0.1957849080126043, kTol},
    {"LOGNORMDIST", {2.0, 0.5, 1.0}, 0.5765781482392448, kTol},
    {"LOGNORM.DIST", {0.01, 0.0, 0.25, true}, 4.4834343916575033e-76, kTol},
    {"LOGNORM.DIST", {0.01, 0.0, 0.25, false}, 3.313195641236105e-72, kTol},
    {"LOGNORMDIST", {0.01, 0.0, 0.25}, 4.4834343916575033e-76, kTol},
    {"LOGNORM.DIST", {10000.0, 3.0, 2.0, true}, 0.999049152141402, kTol},
    {"LOGNORM.DIST", {10000.0, 3.0, 2.0, false}, 1.607417129263178e-07, kTol},
    {"LOGNORMDIST", {10000.0, 3.0, 2.0}, 0.999049152141402, kTol},
    {"LOGNORM.INV", {0.2, 1.0, 0.5}, 1.784591224660871, kTol},
    {"LOGNORM.INV", {0.999, 0.0, 2.0}, 483.2164125122281, kTol},
    {"WEIBULL.DIST", {1.5, 2.0, 1.0, true}, 0.8946007754381357, kTol},
    {"WEIBULL.DIST", {1.5, 2.0, 1.0, false}, 0.316197673685593, kTol},
    {"WEIBULL.DIST", {10.0, 0.5, 3.0, true}, 0.8389019121733734, kTol},
    {"WEIBULL.DIST", {10.0, 0.5, 3.0, false}, 0.014706176112265299, kTol},
    {"WEIBULL.DIST", {0.01, 3.0, 2.0, true}, 1.2499999218750034e-07, kTol},
    {"WEIBULL.DIST", {0.01, 3.0, 2.0, false}, 3.749999531250029e-05, kTol},
    {"FISHER", {0.3}, 0.3095196042031117, kTol},
    {"FISHER", {-0.75}, -0.9729550745276566, kTol},
    {"FISHER", {0.999}, 3.8002011672501994, kTol},
    {"FISHERINV", {0.3}, 0.2913126124515909, kTol},
    {"FISHERINV", {-2.0}, -0.9640275800758169, kTol},
    {"FISHERINV", {5.0}, 0.9999092042625951, kTol},
    {"PHI", {0.5}, 0.35206532676429947, kTol},
    {"PHI", {-2.5}, 0.017528300493568537, kTol},
    {"PHI", {10.0}, 7.694598626706419e-23, kTol},
    {"GAUSS", {0.2}, 0.07925970943910303, kTol},
    {"GAUSS", {-1.5}, -0.4331927987311419, kTol},
    {"GAUSS", {4.0}, 0.4999683287581669, kTol},
    {"GAUSS", {0.7}, 0.25803634777692697, kTol},
    {"T.DIST", {1.5, 5.0, true}, 0.9030481598787633, kTol},
    {"T.DIST", {1.5, 5.0, false}, 0.12451734464635514, kTol},
    {"T.DIST.RT", {1.5, 5.0}, 0.09695184012123671, kTol},
    {"T.DIST", {-2.0, 3.0, true}, 0.0696629842794216, kTol},
    {"T.DIST", {-2.0, 3.0, false}, 0.0675096606638929, kTol},
    {"T.DIST.RT", {-2.0, 3.0}, 0.9303370157205784, kTol},
    {"T.DIST", {0.2, 1.0, true}, 0.5628329581890011, kTol},
    {"T.DIST", {0.2, 1.0, false}, 0.30606719825364487, kTol},
    {"T.DIST.RT", {0.2, 1.0}, 0.4371670418109988, kTol},
    {"T.DIST", {10.0, 2.0, true}, 0.9950737714883372, kTol},
    {"T.DIST", {10.0, 2.0, false}, 0.0009707328852712493, kTol},
    {"T.DIST.RT", {10.0, 2.0}, 0.004926228511662845, kTol},
    {"T.DIST", {-40.0, 10.0, true}, 1.1404288715428774e-12, kTol},
    {"T.DIST", {-40.0, 10.0, false}, 2.8348381606424437e-13, kTol},
    {"T.DIST.RT", {-40.0, 10.0}, 0.9999999999988596, kTol},
    {"T.DIST", {3.0, 1000000.0, true}, 0.9986500687292891, kTol},
    {"T.DIST", {3.0, 1000000.0, false}, 0.004431917105672042, kTol},
    {"T.DIST.RT", {3.0, 1000000.0}, 0.0013499312707108985, kTol},
    {"T.DIST", {0.001, 30.0, true}, 0.5003956321167574, kTol},
    {"T.DIST", {0.001, 30.0, false}, 0.3956319804841918, kTol},
    {"T.DIST.RT", {0.001, 30.0}, 0.49960436788324253, kTol},
    {"T.DIST.2T", {1.5, 5.0}, 0.19390368024247343, kTol},
    {"TDIST", {1.5, 5.0, 1.0}, 0.09695184012123671, kTol},
    {"TDIST", {1.5, 5.0, 2.0}, 0.19390368024247343, kTol},
    {"T.DIST.2T", {30.0, 4.0}, 7.3528560976613225e-06, kTol},
    {"TDIST", {30.0, 4.0, 1.0}, 3.6764280488306612e-06, kTol},
    {"TDIST", {30.0, 4.0, 2.0}, 7.3528560976613225e-06, kTol},
    {"T.DIST.2T", {0.01, 100.0}, 0.9920412102344285, kTol},
    {"TDIST", {0.01, 100.0, 1.0}, 0.49602060511721424, kTol},
    {"TDIST", {0.01, 100.0, 2.0}, 0.9920412102344285, kTol},
    {"T.INV", {0.975, 10.0}, 2.2281388519862744, kTol},
    {"T.INV", {0.05, 3.0}, -2.3533634348018238, kTol},
    {"T.INV", {0.999999, 2.0}, 707.1057205157671, kTol},
    {"T.INV", {1e-12, 5.0}, -393.95695957760375, kTol},
    {"T.INV", {0.6, 100000.0}, 0.2533477771571799, kTol},
    {"T.INV.2T", {0.05, 10.0}, 2.228138851986275, kTol},
    {"TINV", {0.05, 10.0}, 2.228138851986275, kTol},
    {"T.INV.2T", {0.5, 1.0}, 1.0, kTol},
    {"TINV", {0.5, 1.0}, 1.0, kTol},
    {"T.INV.2T", {1e-10, 4.0}, 494.9198328501158, kTol},
    {"TINV", {1e-10, 4.0}, 494.9198328501158, kTol},
    {"T.INV.2T", {0.9, 200.0}, 0.12582100977945176, kTol},
    {"TINV", {0.9, 200.0}, 0.12582100977945176, kTol},
    {"CHISQ.DIST", {3.0, 4.0, true}, 0.4421745996289254, kTol},
    {"CHISQ.DIST", {3.0, 4.0, false}, 0.16734762011132237, kTol},
    {"CHISQ.DIST.RT", {3.0, 4.0}, 0.5578254003710745, kTol},
    {"CHIDIST", {3.0, 4.0}, 0.5578254003710745, kTol},
    {"CHISQ.DIST", {0.01, 1.0, true}, 0.07965567455405796, kTol},
    {"CHISQ.DIST", {0.01, 1.0, false}, 3.9695254747701174, kTol},
    {"CHISQ.DIST.RT", {0.01, 1.0}, 0.920344325445942, kTol},
    {"CHIDIST", {0.01, 1.0}, 0.920344325445942, kTol},
    {"CHISQ.DIST", {100.0, 50.0, true}, 0.9999654506861702, kTol},
    {"CHISQ.DIST", {100.0, 50.0, false}, 9.264464960126199e-06, kTol},
    {"CHISQ.DIST.RT", {100.0, 50.0}, 3.454931382984864e-05, kTol},
    {"CHIDIST", {100.0, 50.0}, 3.454931382984864e-05, kTol},
    {"CHISQ.DIST", {400.0, 10.0, true}, 1.0, kTol},
    {"CHISQ.DIST", {400.0, 10.0, false}, 4.612988422455792e-80, kTol},
    {"CHISQ.DIST.RT", {400.0, 10.0}, 9.413291991183476e-80, kTol},
    {"CHIDIST", {400.0, 10.0}, 9.413291991183476e-80, kTol},
    {"CHISQ.DIST", {0.001, 3.0, true}, 8.40791905804616e-06, kTol},
    {"CHISQ.DIST", {0.001, 3.0, false}, 0.012609356355490783, kTol},
    {"CHISQ.DIST.RT", {0.001, 3.0}, 0.9999915920809419, kTol},
    {"CHIDIST", {0.001, 3.0}, 0.9999915920809419, kTol},
    {"CHISQ.DIST", {10300.0, 10000.0, true}, 0.9823618825526546, kTol},
    {"CHISQ.DIST", {10300.0, 10000.0, false}, 0.0003016489690883297, kTol},
    {"CHISQ.DIST.RT", {10300.0, 10000.0}, 0.0176381174473454, kTol},
    {"CHIDIST", {10300.0, 10000.0}, 0.0176381174473454, kTol},
    {"CHISQ.INV", {0.95, 3.0}, 7.814727903251178, kTol},
    {"CHISQ.INV", {0.01, 1.0}, 0.00015708785790970197, kTol},
    {"CHISQ.INV", {0.5, 100.0}, 99.33412923598846, kTol},
    {"CHISQ.INV", {1e-10, 2.0}, 2.0000000001e-10, kTol},
    {"CHISQ.INV.RT", {0.05, 3.0}, 7.81472790325118, kTol},
    {"CHIINV", {0.05, 3.0}, 7.81472790325118, kTol},
    {"CHISQ.INV.RT", {0.99, 10.0}, 2.5582121601872068, kTol},
    {"CHIINV", {0.99, 10.0}, 2.5582121601872068, kTol},
    {"CHISQ.INV.RT", {1e-20, 4.0}, 99.9663959741815, kTol},
    {"CHIINV", {1e-20, 4.0}, 99.9663959741815, kTol},
    {"CHISQ.INV.RT", {0.5, 1000.0}, 999.333412403381, kTol},
    {"CHIINV", {0.5, 1000.0}, 999.333412403381, kTol},
    {"F.DIST", {2.0, 3.0, 10.0, true}, 0.8219925926248246, kTol},
    {"F.DIST", {2.0, 3.0, 10.0, false}, 0.14821094155911785, kTol},
    {"F.DIST.RT", {2.0, 3.0, 10.0}, 0.17800740737517542, kTol},
    {"FDIST", {2.0, 3.0, 10.0}, 0.17800740737517542, kTol},
    {"F.DIST", {0.5, 1.0, 1.0, true}, 0.3918265520306073, kTol},
    {"F.DIST", {0.5, 1.0, 1.0, false}, 0.30010543871903533, kTol},
    {"F.DIST.RT", {0.5, 1.0, 1.0}, 0.6081734479693928, kTol},
    {"FDIST", {0.5, 1.0, 1.0}, 0.6081734479693928, kTol},
    {"F.DIST", {15.0, 5.0, 2.0, true}, 0.9363244098875106, kTol},
    {"F.DIST", {15.0, 5.0, 2.0, false}, 0.0040533524237554575, kTol},
    {"F.DIST.RT", {15.0, 5.0, 2.0}, 0.06367559011248931, kTol},
    {"FDIST", {15.0, 5.0, 2.0}, 0.06367559011248931, kTol},
    {"F.DIST", {1.1, 200.0, 300.0, true}, 0.7728736711229193, kTol},
    {"F.DIST", {1.1, 200.0, 300.0, false}, 2.1333802808026467, kTol},
    {"F.DIST.RT", {1.1, 200.0, 300.0}, 0.2271263288770807, kTol},
    {"FDIST", {1.1, 200.0, 300.0}, 0.2271263288770807, kTol},
    {"F.DIST", {0.0001, 4.0, 6.0, true}, 2.666074162951903e-08, kTol},
    {"F.DIST", {0.0001, 4.0, 6.0, false}, 0.000533155591105581, kTol},
    {"F.DIST.RT", {0.0001, 4.0, 6.0}, 0.9999999733392584, kTol},
    {"FDIST", {0.0001, 4.0, 6.0}, 0.9999999733392584, kTol},
    {"F.DIST", {50.0, 2.0, 30.0, true}, 0.9999999997196707, kTol},
    {"F.DIST", {50.0, 2.0, 30.0, false}, 6.469138342194558e-11, kTol},
    {"F.DIST.RT", {50.0, 2.0, 30.0}, 2.803293281617642e-10, kTol},
    {"FDIST", {50.0, 2.0, 30.0}, 2.803293281617642e-10, kTol},
    {"F.INV", {0.95, 3.0, 10.0}, 3.708264819046843, kTol},
    {"F.INV", {0.1, 1.0, 1.0}, 0.0250856309369166, kTol},
    {"F.INV", {0.5, 20.0, 30.0}, 0.9887690341635675, kTol},
    {"F.INV", {1e-06, 5.0, 5.0}, 0.0020288868781070503, kTol},
    {"F.INV.RT", {0.05, 3.0, 10.0}, 3.7082648190468444, kTol},
    {"FINV", {0.05, 3.0, 10.0}, 3.7082648190468444, kTol},
    {"F.INV.RT", {0.9, 1.0, 1.0}, 0.025085630936916587, kTol},
    {"FINV", {0.9, 1.0, 1.0}, 0.025085630936916587, kTol},
    {"F.INV.RT", {1e-09, 4.0, 12.0}, 127.7776482583373, kTol},
    {"FINV", {1e-09, 4.0, 12.0}, 127.7776482583373, kTol},
    {"BINOM.DIST", {3.0, 10.0, 0.4, false}, 0.21499084799999998, kTol},
    {"BINOM.DIST", {3.0, 10.0, 0.4, true}, 0.38228060159999994, kTol},
    {"BINOM.DIST", {0.0, 20.0, 0.1, false}, 0.12157665459056927, kTol},
    {"BINOM.DIST", {0.0, 20.0, 0.1, true}, 0.12157665459056927, kTol},
    {"BINOM.DIST", {45.0, 100.0, 0.5, false}, 0.048474296626430755, kTol},
    {"BINOM.DIST", {45.0, 100.0, 0.5, true}, 0.18410080866334813, kTol},
    {"BINOM.DIST", {500.0, 1000.0, 0.3, false}, 3.4791609391626546e-40, kTol},
    {"BINOM.DIST", {500.0, 1000.0, 0.3, true}, 1.0, kTol},
    {"BINOM.DIST", {15.0, 50000.0, 0.0004, false}, 0.05164368530527837, kTol},
    {"BINOM.DIST", {15.0, 50000.0, 0.0004, true}, 0.1564614776933178, kTol},
    {"BINOM.DIST", {4980.0, 10000.0, 0.5, false}, 0.007365276020557429, kTol},
    {"BINOM.DIST", {4980.0, 10000.0, 0.5, true}, 0.3482692924883944, kTol},
    {"BINOM.DIST", {49000.0, 100000.0, 0.5, true}, 1.294358019173449e-10, kTol},
    {"BINOM.DIST", {2.9, 5.0, 0.5, false}, 0.3125, kTol},
    {"BINOM.DIST.RANGE", {10.0, 0.5, 3.0, 6.0}, 0.7734375, kTol},
    {"BINOM.DIST.RANGE", {60.0, 0.75, 45.0}, 0.11822800461154298, kTol},
    {"BINOM.DIST.RANGE", {30000.0, 0.5, 14000.0, 16000.0}, 1.0, kTol},
    {"BINOM.INV", {6.0, 0.5, 0.75}, 4.0, kExact},
    {"BINOM.INV", {100.0, 0.3, 0.05}, 23.0, kExact},
    {"BINOM.INV", {50000.0, 0.5, 0.5}, 25000.0, kExact},
    // alpha near or at 1: counts found exactly with rational arithmetic.
    {"BINOM.INV", {125.0, 0.4, 1.0}, 125.0, kExact},
    {"BINOM.INV", {125.0, 0.4, 1 - 1e-15}, 94.0, kExact},
    {"BINOM.INV", {125.0, 0.4, 0.9999999999999999}, 95.0, kExact},
    {"BINOM.INV", {125.0, 0.4, 1 - 1e-12}, 89.0, kExact},
    {"BINOM.INV", {100.0, 0.3, 0.95}, 38.0, kExact},
    {"POISSON.DIST", {3.0, 2.5, false}, 0.21376301724973645, kTol},
    {"POISSON.DIST", {3.0, 2.5, true}, 0.7575761331330659, kTol},
    {"POISSON.DIST", {0.0, 0.5, false}, 0.6065306597126334, kTol},
    {"POISSON.DIST", {0.0, 0.5, true}, 0.6065306597126334, kTol},
    {"POISSON.DIST", {20.0, 10.0, false}, 0.0018660813139987596, kTol},
    {"POISSON.DIST", {20.0, 10.0, true}, 0.998411739338142, kTol},
    {"POISSON.DIST", {1500.0, 1450.0, false}, 0.004392170320443464, kTol},
    {"POISSON.DIST", {1500.0, 1450.0, true}, 0.9070754512903492, kTol},
    {"POISSON.DIST", {900.0, 1000.0, false}, 7.516954352125952e-05, kTol},
    {"POISSON.DIST", {900.0, 1000.0, true}, 0.0006977673277963068, kTol},
    {"HYPGEOM.DIST", {1.0, 4.0, 8.0, 20.0, false}, 0.3632610939112487, kTol},
    {"HYPGEOM.DIST", {1.0, 4.0, 8.0, 20.0, true}, 0.46542827657378744, kTol},
    {"HYPGEOMDIST", {1.0, 4.0, 8.0, 20.0}, 0.3632610939112487, kTol},
    {"HYPGEOM.DIST", {3.0, 10.0, 20.0, 60.0, false}, 0.2819010880058706, kTol},
    {"HYPGEOM.DIST", {3.0, 10.0, 20.0, 60.0, true}, 0.5594871111120022, kTol},
    {"HYPGEOMDIST", {3.0, 10.0, 20.0, 60.0}, 0.2819010880058706, kTol},
    {"HYPGEOM.DIST", {40.0, 100.0, 500.0, 1000.0, false}, 0.009154617492947366, kTol},
    {"HYPGEOM.DIST", {40.0, 100.0, 500.0, 1000.0, true}, 0.022380751372507883, kTol},
    {"HYPGEOMDIST", {40.0, 100.0, 500.0, 1000.0}, 0.009154617492947366, kTol},
    {"NEGBINOM.DIST", {2.0, 3.0, 0.4, false}, 0.13824, kTol},
    {"NEGBINOM.DIST", {2.0, 3.0, 0.4, true}, 0.31744000000000006, kTol},
    {"NEGBINOMDIST", {2.0, 3.0, 0.4}, 0.13824, kTol},
    {"NEGBINOM.DIST", {10.0, 1.0, 0.1, false}, 0.03486784401, kTol},
    {"NEGBINOM.DIST", {10.0, 1.0, 0.1, true}, 0.68618940391, kTol},
    {"NEGBINOMDIST", {10.0, 1.0, 0.1}, 0.03486784401, kTol},
    {"NEGBINOM.DIST", {0.0, 5.0, 0.9, false}, 0.5904900000000001, kTol},
    {"NEGBINOM.DIST", {0.0, 5.0, 0.9, true}, 0.5904900000000001, kTol},
    {"NEGBINOMDIST", {0.0, 5.0, 0.9}, 0.5904900000000001, kTol},
    {"NEGBINOM.DIST", {300.0, 20.0, 0.05, false}, 0.003515368883468486, kTol},
    {"NEGBINOM.DIST", {300.0, 20.0, 0.05, true}, 0.1823213616373853, kTol},
    {"NEGBINOMDIST", {300.0, 20.0, 0.05}, 0.003515368883468486, kTol},
    {"CONFIDENCE.NORM", {0.05, 2.5, 50.0}, 0.692951912174839, kTol},
    {"CONFIDENCE", {0.05, 2.5, 50.0}, 0.692951912174839, kTol},
    {"CONFIDENCE.T", {0.05, 2.5, 50.0}, 0.7104921387393248, kTol},
    {"CONFIDENCE.NORM", {0.01, 1.0, 1000.0}, 0.08145487463019764, kTol},
    {"CONFIDENCE", {0.01, 1.0, 1000.0}, 0.08145487463019764, kTol},
    {"CONFIDENCE.T", {0.01, 1.0, 1000.0}, 0.08161078547195698, kTol},
    {"CONFIDENCE.NORM", {0.5, 3.0, 7.0}, 0.7647994889489621, kTol},
    {"CONFIDENCE", {0.5, 3.0, 7.0}, 0.7647994889489621, kTol},
    {"CONFIDENCE.T", {0.5, 3.0, 7.0}, 0.8136345167709849, kTol},
};

// The formulas exponentiate differences of ln_gamma values. With parameters near M those
// values are near M ln M, and their rounding (about 1e-16 of that) becomes relative
// error of the result: allow max(tolerance, 1e-15 M ln M).
double allowance(const RefCase& c) {
  // Takes the largest magnitude among the numeric arguments as M and turns it into a relative
  // bound. For GAMMALN(1000000), M ln M is about 1.38e7, so the bound becomes 1.38e-8. For M = 100
  // the scale is only 4.6e-13 and the row's own 1e-12 stands. With kTol the scaled term takes over
  // from an M of about 191.
  double m = 0;
  for (const Value& v : c.args)
    if (v.is_number()) m = std::max(m, std::fabs(v.as_number()));
  // The logarithm is negative below 1 and infinite at 0, where its product with m would not be a
  // number. Small arguments therefore add nothing, and the row's own tolerance applies.
  double scale = m > 1 ? 1e-15 * m * std::log(m) : 0.0;
  // The exact marker is tested first because std::max would otherwise replace it. BINOM.INV(50000,
  // 0.5, 0.5) has to give 25000 itself, although its scale is about 5.4e-10.
  return c.rel == kExact ? kExact : std::max(c.rel, scale);
}

// Runs the whole reference table and reports each numeric mismatch separately. Only a result that
// isn't a number ends the test early, because as_number() has nothing meaningful to read after
// that.
TEST(Distributions, MatchReferenceValues) {
  for (const RefCase& c : kReference) {
    std::vector<Arg> args;
    for (const Value& v : c.args) args.push_back(Arg::val(v));
    Value got = dcall(c.name, args);
    // The label spells out the call with its arguments, since many rows share a function name and
    // the name alone would not tell which one failed.
    std::string label = c.name;
    for (const Value& v : c.args) label += " " + show(v);
    ASSERT_TRUE(got.is_number()) << label << " gave " << show(got);
    double g = got.as_number();
    // Relative error is undefined for a reference of 0, so such a row would be judged by the size
    // of the result itself. Dividing by the magnitude of want keeps the error positive for
    // negative references such as GAUSS(-1.5).
    double err = c.want == 0 ? std::fabs(g) : std::fabs(g - c.want) / std::fabs(c.want);
    // A result that is NaN makes err NaN as well, and since no comparison with NaN holds, the
    // check fails as it should.
    EXPECT_LE(err, allowance(c)) << label << ": got " << show(got) << " want " << c.want << " rel " << err;
  }
}

// Large parameters, where the plain series and fractions would need far more terms and
// differences of huge gamma logarithms would cancel: full accuracy, no loosened bound
// (references: mpmath at 40 digits, series and continued fractions run to convergence).
TEST(Distributions, LargeParametersKeepTheirDigits) {
  // Each row carries its own bound because allowance() would be far too generous here. With
  // arguments of 2e8 it would permit a relative error of about 3.8e-6, whereas the first row has
  // to agree to 1e-12. The binomial and F rows are given 1e-11.
  const RefCase rows[] = {
      {"CHISQ.DIST", {2e8, 2e8, true}, 0.5000132980760141, 1e-12},
      {"CHISQ.DIST", {2.0001e8, 2e8, true}, 0.691471262888845, 1e-12},
      {"POISSON.DIST", {1e9, 1e9, true}, 0.5000084104417389, 1e-12},
      {"T.DIST", {1.0, 1e10, true}, 0.8413447460564444, 1e-12},
      {"T.DIST", {1.0, 1e10, false}, 0.24197072450704482, 1e-12},
      {"T.DIST", {2.0, 1e6, true}, 0.9772497330743404, 1e-12},
      {"GAMMA.DIST", {1e7, 1e7, 1.0, true}, 0.5000420522087237, 1e-12},
      {"BINOM.DIST", {5e8, 1e9, 0.5, true}, 0.5000126156626069, 1e-11},
      {"F.DIST", {1.001, 1e6, 1e6, true}, 0.6913744504289219, 1e-11},
  };
  for (const RefCase& c : rows) {
    std::vector<Arg> args;
    for (const Value& v : c.args) args.push_back(Arg::val(v));
    Value got = dcall(c.name, args);
    ASSERT_TRUE(got.is_number()) << c.name << " gave " << show(got);
    // EXPECT_NEAR takes an absolute distance, so the relative bound is multiplied by the
    // reference: for 0.5000132980760141 at 1e-12 that is about 5e-13. This works without an
    // absolute value only while every want in the table above is positive.
    EXPECT_NEAR(got.as_number(), c.want, c.rel * c.want) << c.name << " " << show(c.args[0]) << " " << show(c.args[1]);
  }
}

// Student's t at any degrees of freedom and any finite x, and quantiles far out in the
// tails or within rounding of the centre; beta, gamma, chi-squared and F quantiles
// below 2^-300.
// References: mpmath at 40 digits from the exact double arguments (quantiles by bisection
// of the exact distribution function).
TEST(Distributions, ExtremeArgumentsKeepTheirDigits) {
  // Several rows can be checked against closed forms. With one degree of freedom the upper tail at
  // large x is about 1 / (pi x), so x = 1e160 gives 3.18e-161 even though x squared exceeds the
  // largest double. Chi-squared with two degrees has the quantile -2 ln(1 - p), about 2p for tiny
  // p, so p = 1e-100 gives 2e-100. With one degree the quantile is about pi p^2 / 2; for p =
  // 1e-170 that is 1.6e-340, too small for any double, so exactly 0 is expected.
  const RefCase rows[] = {
      // degrees of freedom far past where the t distribution meets the normal
      {"T.DIST.2T", {3.96, 1e15}, 7.4949763382152078e-5, kTol},
      {"T.DIST.2T", {3.96, 1e12}, 7.4949763387330081e-5, kTol},
      {"T.DIST.2T", {3.96, 1e9}, 7.4949768565332923e-5, kTol},
      {"T.DIST.2T", {5.5, 1e7}, 3.7980050467467321e-8, kTol},
      {"T.DIST.2T", {30.0, 1e9}, 9.8154196879674616e-198, kTol},
      {"T.DIST.2T", {0.01, 1e13}, 0.99202128737073699, kTol},
      {"T.DIST", {-2.5, 1e11, true}, 0.0062096653265703863, kTol},
      {"T.DIST", {0.7, 1e14, true}, 0.75803634777692616, kTol},
      {"T.DIST", {-9.0, 1e12, true}, 1.1285884078504589e-19, kTol},
      {"T.DIST", {-2.5, 1e11, false}, 0.017528300494688705, kTol},
      {"T.DIST", {0.7, 1e14, false}, 0.31225393336675991, kTol},
      {"T.DIST.RT", {9.0, 1e12}, 1.1285884078504589e-19, kTol},
      {"T.DIST.RT", {-0.7, 1e14}, 0.75803634777692616, kTol},
      {"T.INV.2T", {7.494156200519261e-05, 1e12}, 3.9600261327811656, kTol},
      {"T.INV.2T", {7.494156200519261e-05, 1e15}, 3.960026132764667, kTol},
      {"T.INV.2T", {0.3, 1e13}, 1.0364333894938433, kTol},
      {"T.INV", {0.01, 1e12}, -2.3263478740445702, kTol},
      {"T.INV", {0.99999999, 1e10}, 5.6120012478644925, kTol},
      // the incomplete beta with one huge shape under the F and beta distributions
      {"F.DIST.RT", {2.5, 6.0, 5e9}, 0.020256715184997263, kTol},
      {"F.DIST.RT", {9.0, 3.0, 1e9}, 5.8873565811022014e-6, kTol},
      {"F.DIST", {0.3, 3.0, 9e9, true}, 0.17457219095954586, kTol},
      {"BETA.DIST", {0.99999, 1e6, 0.5, true}, 7.7438316926187045e-6, kTol},
      {"BETA.DIST", {2e-6, 0.5, 1e6, true}, 0.95449981709014028, kTol},
      // x whose square overflows
      {"T.DIST", {1e160, 10.0, true}, 1.0, kTol},
      {"T.DIST.RT", {1e160, 5.0}, 0.0, kExact},
      {"T.DIST.RT", {1e160, 1.0}, 3.1830988618379067e-161, kTol},
      {"T.DIST.RT", {-1e300, 1.0}, 1.0, kTol},
      {"T.DIST.2T", {1e300, 3.0}, 0.0, kExact},
      {"TDIST", {1e200, 1.0, 2.0}, 6.3661977236758136e-201, kTol},
      {"T.DIST", {-1e200, 1.0, false}, 0.0, kExact},
      // quantiles past 1e60, and within rounding of the centre
      {"T.INV", {2.106784268368795e-250, 4.0}, -3.4544212532762496e+62, kTol},
      {"T.INV", {1e-300, 1.0}, -3.1830988618379066e+299, kTol},
      {"T.INV", {1e-300, 2.0}, -7.0710678118654752e+149, kTol},
      {"T.INV", {0.5000000000001, 7.0}, 2.5982679434174773e-13, kTol},
      {"T.INV", {0.3, 2.0}, -0.61721339984836768, kTol},
      {"T.INV.2T", {0.9999999999999862, 4144192.0}, 1.7254082873824208e-14, kTol},
      {"T.INV.2T", {0.999999, 3.0}, 1.3603495232153406e-6, kTol},
      // quantiles below the floor of a bisection on [0, 1]
      {"BETA.INV", {0.7346714361230141, 0.0010772324524208202, 4711.7034521496325}, 5.8912983958976201e-129, kTol},
      {"BETA.INV", {0.5, 0.002, 3.0}, 6.8250001103805788e-152, kTol},
      {"BETA.INV", {0.5, 0.0001, 3.0}, 0.0, kExact},  // the root underflows
      {"GAMMA.INV", {0.5, 0.001, 1.0}, 5.2442064082779784e-302, kTol},
      {"CHISQ.INV", {1e-50, 1.0}, 1.5707963267948966e-100, kTol},
      {"CHISQ.INV", {1e-100, 2.0}, 2.0e-100, kTol},
      {"CHISQ.INV", {1e-200, 3.0}, 1.1223305780454734e-133, kTol},
      {"CHISQ.INV", {1e-170, 1.0}, 0.0, kExact},  // the root underflows
      {"F.INV", {1e-50, 1.0, 5.0}, 1.7348913986289888e-100, kTol},
      {"F.INV", {1e-200, 4.0, 2.0}, 5.0e-101, kTol},
  };
  for (const RefCase& c : rows) {
    std::vector<Arg> args;
    for (const Value& v : c.args) args.push_back(Arg::val(v));
    const Value got = dcall(c.name, std::move(args));
    std::string label = c.name;
    for (const Value& v : c.args) label += " " + show(v);
    ASSERT_TRUE(got.is_number()) << label << " gave " << show(got);
    // The absolute value is needed because many quantiles here are negative, and a negative bound
    // could never be met. Rows marked kExact get a bound of 0, which only a result equal to want
    // passes.
    EXPECT_NEAR(got.as_number(), c.want, c.rel * std::fabs(c.want)) << label;
  }
  // A quantile beyond the largest double is an error, not a bound.
  EXPECT_NEAR_VALUE(dv("T.INV", {1e-320, 1.0}), Value(CellError::Num), 0);
  // The two-tailed form splits p between both tails, which doubles the quantile to about 6.4e319,
  // out of range as well.
  EXPECT_NEAR_VALUE(dv("T.INV.2T", {1e-320, 1.0}), Value(CellError::Num), 0);
}

// Boundaries, argument checks and error order, worked out by hand.
struct EdgeCase {
  const char* name;
  // Arguments are deliberately not always whole, numeric or complete. Degrees of freedom and tails
  // are cut down to whole numbers: T.DIST(1, 1.9, TRUE) is computed with 1 degree and gives 0.75,
  // while 0.9 becomes 0 and is refused. TDIST(1, 1, 2.9) counts as two tails and gives 0.5. Lists
  // that are too short or too long reach the argument count check in the call.
  std::vector<Value> args;
  // Held as a Value, so that one table can expect either an error or a number and the comparison
  // covers both.
  Value want;
};
// The beta density with a = 1 and b = 3 is 3(1 - x)^2, because B(1, 3) = 1! * ... = 2 / 6, so it
// stays finite at x = 0 and equals 3 there. With a below 1 the density has a pole at 0, and the
// table expects kNum instead.
const double kBeta13 = 3;  // 1 / B(1, 3)
// The table also fixes which error wins. In NORM.DIST an error value among the arguments beats a
// bad standard deviation, even when it comes later: (1, 0, -1, #N/A) gives kNA, not kNum. TDIST
// differs, because its degrees of freedom are checked before the tails are converted: (1, 0,
// "abc") gives kNum, and (1, 5, "abc") gives kVal. Changing the order of checks in a function can
// therefore break rows here although each single check is still right.
const EdgeCase kEdges[] = {
    // normal family
    {"NORM.DIST", {1.0, 0.0, 0.0, true}, kNum},
    {"NORM.S.DIST", {0.0, true}, 0.5},
    {"NORM.INV", {0.0, 0.0, 1.0}, kNum},
    {"NORM.INV", {1.0, 0.0, 1.0}, kNum},
    {"NORM.INV", {0.5, 0.0, -1.0}, kNum},
    {"NORM.S.INV", {0.5}, 0.0},
    {"NORM.DIST", {"abc", 0.0, 1.0, true}, kVal},
    {"NORM.DIST", {1.0, 0.0, 1.0, "maybe"}, kVal},
    {"NORM.DIST", {Value(CellError::Ref), 0.0, -1.0, true}, Value(CellError::Ref)},
    {"NORM.DIST", {1.0, 0.0, -1.0, Value(CellError::NA)}, kNA},
    // exponential, gamma
    {"EXPON.DIST", {0.0, 1.0, true}, 0.0},
    {"EXPON.DIST", {0.0, 1.0, false}, 1.0},
    {"EXPON.DIST", {-1.0, 1.0, true}, kNum},
    {"EXPON.DIST", {1.0, 0.0, true}, kNum},
    {"GAMMA", {0.0}, kNum},
    {"GAMMA", {-2.0}, kNum},
    {"GAMMA", {5.0}, 24.0},
    {"GAMMA", {172.0}, kNum},
    {"GAMMALN", {0.0}, kNum},
    {"GAMMALN", {1.0}, 0.0},
    {"GAMMA.DIST", {0.0, 0.5, 1.0, false}, kNum},
    {"GAMMA.DIST", {0.0, 1.0, 2.0, false}, 0.5},
    {"GAMMA.DIST", {0.0, 2.0, 1.0, false}, 0.0},
    {"GAMMA.DIST", {-1.0, 0.0, 0.0, true}, kNum},
    {"GAMMA.INV", {0.0, 2.0, 3.0}, 0.0},
    {"GAMMA.INV", {1.0, 2.0, 3.0}, kNum},
    // beta
    {"BETA.DIST", {0.5, 2.0, 3.0, true, 1.0, 1.0}, kNum},
    {"BETA.DIST", {2.0, 2.0, 3.0, true, 1.0, 3.0}, 0.6875},
    {"BETA.DIST", {0.0, 1.0, 3.0, false}, kBeta13},
    {"BETA.DIST", {0.0, 0.5, 3.0, false}, kNum},
    {"BETA.DIST", {1.0, 3.0, 1.0, false}, 3.0},
    {"BETA.DIST", {1.0, 3.0, 0.5, false}, kNum},
    {"BETA.DIST", {1.0, 3.0, 2.0, false}, 0.0},
    {"BETA.DIST", {1.5, 2.0, 3.0, true}, kNum},
    {"BETA.DIST", {-0.5, 2.0, 3.0, true}, kNum},
    {"BETA.DIST", {0.5, 0.0, 3.0, true}, kNum},
    {"BETADIST", {2.0, 2.0, 3.0, 1.0, 3.0}, 0.6875},
    {"BETADIST", {0.5, 2.0, 3.0, 2.0}, kNum},
    {"BETA.INV", {1.0, 2.0, 3.0, 5.0, 7.0}, 7.0},
    {"BETA.INV", {0.0, 2.0, 3.0, 5.0, 7.0}, 5.0},
    {"BETA.INV", {1.5, 2.0, 3.0}, kNum},
    {"BETA.INV", {0.5, 2.0, 3.0, 7.0, 5.0}, kNum},
    // lognormal, Weibull, Fisher, Gauss
    {"LOGNORM.DIST", {0.0, 0.0, 1.0, true}, kNum},
    {"LOGNORM.DIST", {1.0, 0.0, 1.0, true}, 0.5},
    {"LOGNORM.INV", {0.5, 2.0, 1.0}, std::exp(2.0)},
    {"LOGNORM.INV", {1.0, 2.0, 1.0}, kNum},
    {"WEIBULL.DIST", {0.0, 1.0, 2.0, false}, 0.5},
    {"WEIBULL.DIST", {1.0, 0.0, 2.0, true}, kNum},
    {"FISHER", {1.0}, kNum},
    {"FISHER", {-1.0}, kNum},
    {"FISHER", {0.0}, 0.0},
    {"GAUSS", {0.0}, 0.0},
    {"PHI", {0.0}, 1 / 2.5066282746310002},
    // t
    {"T.DIST", {1.0, 0.9, true}, kNum},
    {"T.DIST", {0.0, 7.0, true}, 0.5},
    {"T.DIST", {1.0, 1.0, true}, 0.75},
    {"T.DIST", {1.0, 1.9, true}, 0.75},
    {"T.DIST.2T", {-1.0, 5.0}, kNum},
    {"T.DIST.2T", {0.0, 5.0}, 1.0},
    {"TDIST", {1.0, 0.0, "abc"}, kNum},
    {"TDIST", {1.0, 5.0, "abc"}, kVal},
    {"TDIST", {1.0, 5.0, 3.0}, kNum},
    {"TDIST", {-1.0, 5.0, 1.0}, kNum},
    {"TDIST", {1.0, 1.0, 2.9}, 0.5},
    {"T.INV", {0.5, 4.0}, 0.0},
    {"T.INV", {0.0, 4.0}, kNum},
    {"T.INV", {1.0, 4.0}, kNum},
    {"T.INV", {0.75, 1.0}, 1.0},
    {"T.INV.2T", {1.0, 4.0}, 0.0},
    {"T.INV.2T", {0.0, 4.0}, kNum},
    {"T.INV.2T", {0.5, 1.0}, 1.0},
    {"T.INV.2T", {0.5, 0.0}, kNum},
    // chi-squared
    {"CHISQ.DIST", {0.0, 2.0, false}, 0.5},
    {"CHISQ.DIST", {0.0, 1.0, false}, kNum},
    {"CHISQ.DIST", {0.0, 3.0, false}, 0.0},
    {"CHISQ.DIST", {-1.0, 3.0, true}, kNum},
    {"CHISQ.DIST", {1.0, 0.5, true}, kNum},
    {"CHISQ.DIST", {1.0, 1e10 + 1, true}, kNum},
    {"CHISQ.DIST", {2.0, 2.0, true}, 1 - std::exp(-1.0)},
    {"CHISQ.DIST.RT", {2.0, 2.0}, std::exp(-1.0)},
    {"CHISQ.INV", {0.0, 4.0}, 0.0},
    {"CHISQ.INV", {1.0, 4.0}, kNum},
    {"CHISQ.INV.RT", {1.0, 4.0}, 0.0},
    {"CHISQ.INV.RT", {0.0, 4.0}, kNum},
    {"CHISQ.INV.RT", {0.5, 1e10 + 1}, kNum},
    // F
    {"F.DIST", {1.0, 1e10, 5.0, true}, kNum},
    {"F.DIST", {1.0, 5.0, 0.5, true}, kNum},
    {"F.DIST", {0.0, 1.0, 5.0, false}, kNum},
    {"F.DIST", {0.0, 2.0, 5.0, false}, 1.0},
    {"F.DIST", {0.0, 3.0, 5.0, false}, 0.0},
    {"F.DIST", {0.0, 3.0, 5.0, true}, 0.0},
    {"F.DIST", {-1.0, 3.0, 5.0, true}, kNum},
    {"F.DIST.RT", {0.0, 3.0, 5.0}, 1.0},
    {"F.DIST.RT", {1.0, 2.0, 2.0}, 0.5},
    {"F.INV", {0.0, 3.0, 5.0}, 0.0},
    {"F.INV", {1.0, 3.0, 5.0}, kNum},
    {"F.INV", {0.5, 2.0, 2.0}, 1.0},
    {"F.INV.RT", {1.0, 3.0, 5.0}, 0.0},
    {"F.INV.RT", {0.0, 3.0, 5.0}, kNum},
    // binomial family
    {"BINOM.DIST", {3.0, 2.0, 0.5, false}, kNum},
    {"BINOM.DIST", {2.9, 5.0, 0.5, false}, 0.3125},
    {"BINOM.DIST", {5.0, 5.0, 0.3, true}, 1.0},
    {"BINOM.DIST", {0.0, 5.0, 0.0, false}, 1.0},
    {"BINOM.DIST", {5.0, 5.0, 1.0, false}, 1.0},
    {"BINOM.DIST", {4.0, 5.0, 1.0, true}, 0.0},
    {"BINOM.DIST", {1.0, 5.0, 1.5, true}, kNum},
    {"BINOM.DIST", {-1.0, 5.0, 0.5, true}, kNum},
    {"BINOM.DIST.RANGE", {10.0, 0.5, 3.0}, 120.0 / 1024},
    {"BINOM.DIST.RANGE", {10.0, 0.5, 5.0, 3.0}, kNum},
    {"BINOM.DIST.RANGE", {10.0, 0.5, 11.0}, kNum},
    {"BINOM.DIST.RANGE", {1e16, 0.5, 1.0}, kNum},
    {"BINOM.INV", {10.0, 0.5, 0.0}, 0.0},
    {"BINOM.INV", {1.0, 0.5, 0.9}, 1.0},
    {"BINOM.INV", {0.0, 0.5, 0.9}, 0.0},
    {"BINOM.INV", {-1.0, 0.5, 0.9}, kNum},
    {"BINOM.INV", {10.0, 0.5, 1.5}, kNum},
    {"BINOM.INV", {10.0, 1.0, 0.5}, 10.0},
    {"CRITBINOM", {6.0, 0.5, 0.75}, 4.0},
    // Poisson
    {"POISSON.DIST", {0.0, 0.0, false}, 1.0},
    {"POISSON.DIST", {1.0, 0.0, false}, 0.0},
    {"POISSON.DIST", {2.0, 0.0, true}, 1.0},
    {"POISSON.DIST", {-1.0, 2.0, true}, kNum},
    {"POISSON.DIST", {1.0, -2.0, true}, kNum},
    {"POISSON.DIST", {0.0, 2.0, false}, std::exp(-2.0)},
    // hypergeometric
    {"HYPGEOM.DIST", {1.0, 4.0, 8.0, 20.0, false}, 8.0 * 220.0 / 4845.0},
    {"HYPGEOM.DIST", {5.0, 4.0, 8.0, 20.0, false}, kNum},
    {"HYPGEOM.DIST", {0.0, 15.0, 8.0, 20.0, false}, kNum},
    {"HYPGEOM.DIST", {1.0, 4.0, 21.0, 20.0, false}, kNum},
    {"HYPGEOM.DIST", {1.0, 0.0, 8.0, 20.0, false}, kNum},
    {"HYPGEOM.DIST", {4.0, 4.0, 8.0, 20.0, true}, 1.0},
    {"HYPGEOMDIST", {1.0, 4.0, 8.0, 20.0}, 8.0 * 220.0 / 4845.0},
    {"HYPGEOM.DIST", {2.5e6, 3e6, 4e6, 6e6, true}, 1.0},  // 866 sd above the mean: its upper tail summed
    // a tail wider than a million terms, symmetric about its mean: (1 + P(X = mean)) / 2
    {"HYPGEOM.DIST", {1e15, 2e15, 2e15, 4e15, true}, 0.5000000126156626},
    // negative binomial
    {"NEGBINOM.DIST", {0.0, 1.0, 1.0, false}, 1.0},
    {"NEGBINOM.DIST", {2.0, 1.0, 1.0, false}, 0.0},
    {"NEGBINOM.DIST", {2.0, 0.0, 0.5, false}, kNum},
    {"NEGBINOM.DIST", {-1.0, 2.0, 0.5, false}, kNum},
    {"NEGBINOM.DIST", {2.0, 2.0, 1.5, false}, kNum},
    {"NEGBINOM.DIST", {2.0, 2.0, 0.0, true}, 0.0},
    {"NEGBINOM.DIST", {1.0, 1.0, 0.5, true}, 0.75},
    {"NEGBINOMDIST", {1.0, 1.0, 0.5}, 0.25},
    // confidence intervals
    {"CONFIDENCE.T", {0.05, 1.0, 1.0}, kDiv},
    {"CONFIDENCE.NORM", {0.05, 1.0, 0.5}, kNum},
    {"CONFIDENCE.NORM", {0.0, 1.0, 10.0}, kNum},
    {"CONFIDENCE.NORM", {1.0, 1.0, 10.0}, kNum},
    {"CONFIDENCE.NORM", {0.05, 0.0, 10.0}, kNum},
    {"CONFIDENCE", {0.05, 1.0, 1.0}, 1.959963984540054},
    {"CONFIDENCE.T", {0.5, 1.0, 2.0}, 1 / std::sqrt(2.0)},
    // argument counts are checked by the call
    {"NORM.DIST", {1.0, 0.0, 1.0}, kVal},
    {"BETA.DIST", {0.5, 2.0, 3.0, true, 0.0, 1.0, 0.0}, kVal},
};

// Two-tailed t probabilities over degrees of freedom 16 to 60 and t from 3.5 to 6,
// against mpmath: none loses digits to a complement.
TEST(Distributions, TwoTailedTOverAGrid) {
  // One point of the grid. The degrees of freedom are kept as an int because they are whole here,
  // and are converted to double when the call is made.
  struct Row {
    double t;
    int df;
    double want;
  };
  // The rows run through t in steps of 0.25 for one df, then move on to the next df, 4 higher.
  // Probabilities fall from about 3e-3 to 1.2e-7 across the grid, the range in which a subtraction
  // from 1 would still look plausible but would already have lost digits.
  const Row grid[] = {
      {3.5, 16, 0.0029635480116439694}, {3.75, 16, 0.001747760815915843}, {4.0, 16, 0.0010320248469087871},
      {4.25, 16, 0.00061119172951183599}, {4.5, 16, 0.0003635402541561572}, {4.75, 16, 0.00021742387113442004},
      {5.0, 16, 0.00013086769808078333}, {5.25, 16, 7.9329087135139212e-5}, {5.5, 16, 4.8454935191754664e-5},
      {5.75, 16, 2.9834466862066892e-5}, {6.0, 16, 1.8522132870905805e-5}, {3.5, 20, 0.0022551231530571678},
      {3.75, 20, 0.0012613647813526154}, {4.0, 20, 0.00070352329312831829}, {4.25, 20, 0.00039210222891131134},
      {4.5, 20, 0.00021877121173718258}, {4.75, 20, 0.00012238253388593031}, {5.0, 20, 6.8730285795421973e-5},
      {5.25, 20, 3.8791946937319918e-5}, {5.5, 20, 2.2023208612953642e-5}, {5.75, 20, 1.2585555794313568e-5},
      {6.0, 20, 7.2436999304165708e-6}, {3.5, 24, 0.0018423643546640208}, {3.75, 24, 0.00098853978226585392},
      {4.0, 24, 0.00052690807278170399}, {4.25, 24, 0.00027965761405097674}, {4.5, 24, 0.00014810879629832939},
      {4.75, 24, 7.8414436809851562e-5}, {5.0, 24, 4.1568563598105635e-5}, {5.25, 24, 2.2094450935418714e-5},
      {5.5, 24, 1.1788468885607073e-5}, {5.75, 24, 6.3199657151704494e-6}, {6.0, 24, 3.4073080716465456e-6},
      {3.5, 28, 0.001576472141235464}, {3.75, 28, 0.00081801204990571541}, {4.0, 28, 0.0004202068571065578},
      {4.25, 28, 0.00021423749410655597}, {4.5, 28, 0.00010865549644267738}, {4.75, 28, 5.4931775288877403e-5},
      {5.0, 28, 2.7733414997812647e-5}, {5.25, 28, 1.4005166965003954e-5}, {5.5, 28, 7.0841471345038348e-6},
      {5.75, 28, 3.5935933378738764e-6}, {6.0, 28, 1.8300624544331087e-6}, {3.5, 32, 0.0013927145576679909},
      {3.75, 32, 0.0007030167913054543}, {4.0, 32, 0.00035023414847327618}, {4.25, 32, 0.00017265490971033725},
      {4.5, 32, 8.4425932240937022e-5}, {4.75, 32, 4.1039880268909803e-5}, {5.0, 32, 1.9871686086657884e-5},
      {5.25, 32, 9.601468591741232e-6}, {5.5, 32, 4.6366633806238559e-6}, {5.75, 32, 2.2410357182552606e-6},
      {6.0, 32, 1.0854328656955182e-6}, {3.5, 36, 0.0012589738275908684}, {3.75, 36, 0.00062100849311806075},
      {4.0, 36, 0.00030148483560150938}, {4.25, 36, 0.0001444366830561436}, {4.5, 36, 6.8456508083468474e-5},
      {4.75, 36, 3.2171963192356665e-5}, {5.0, 36, 1.5023932743790879e-5}, {5.25, 36, 6.9850273477731414e-6},
      {5.5, 36, 3.2388110110984907e-6}, {5.75, 36, 1.5000763140953946e-6}, {6.0, 36, 6.9495275971113784e-7},
      {3.5, 40, 0.0011577066147574723}, {3.75, 40, 0.00055996946955274511}, {4.0, 40, 0.0002659123956666977},
      {4.25, 40, 0.00012430317655955318}, {4.5, 40, 5.7344665775158128e-5}, {4.75, 40, 2.6169709211197684e-5},
      {5.0, 40, 1.1840065669659496e-5}, {5.25, 40, 5.3215447899685103e-6}, {5.5, 40, 2.3804211359131422e-6},
      {5.75, 40, 1.0615319145729122e-6}, {6.0, 40, 4.7264551327881875e-7}, {3.5, 44, 0.0010786010566365024},
      {3.75, 44, 0.00051298303340670844}, {4.0, 44, 0.00023899192762745062}, {4.25, 44, 0.00010935949381032069},
      {4.5, 44, 4.9274914028664737e-5}, {4.75, 44, 2.1914663928675183e-5}, {5.0, 44, 9.6418834688437152e-6},
      {5.25, 44, 4.2055013662442595e-6}, {5.5, 44, 1.821982521159917e-6}, {5.75, 44, 7.8544202525515154e-7},
      {6.0, 44, 3.374685235186673e-7}, {3.5, 48, 0.0010152350979649896}, {3.75, 48, 0.00047582008391177004},
      {4.0, 48, 0.00021801247136157763}, {4.25, 48, 9.7909384285043739e-5}, {4.5, 48, 4.320878127512354e-5},
      {4.75, 48, 1.878340727441583e-5}, {5.0, 48, 8.0616651814710411e-6}, {5.25, 48, 3.4233857755021982e-6},
      {5.5, 48, 1.4412433738956582e-6}, {5.75, 48, 6.0266379114856444e-7}, {6.0, 48, 2.5073309631449225e-7},
      {3.5, 52, 0.0009634178409379119}, {3.75, 52, 0.00044576520489226783}, {4.0, 52, 0.0002012644541978669},
      {4.25, 52, 8.8904092209352258e-5}, {4.5, 52, 3.8517832140580375e-5}, {4.75, 52, 1.6407297788788131e-5},
      {5.0, 52, 6.8872881414874127e-6}, {5.25, 52, 2.8552384629060838e-6}, {5.5, 52, 1.171411171202718e-6},
      {5.75, 52, 4.765190638789298e-7}, {6.0, 52, 1.9254264292889679e-7}, {3.5, 56, 0.0009203069404466713},
      {3.75, 56, 0.00042100313462162431}, {4.0, 56, 0.00018762325782686992}, {4.25, 56, 8.1665807812057239e-5},
      {4.5, 56, 3.4803660543705854e-5}, {4.75, 56, 1.4557444590255041e-5}, {5.0, 56, 5.9899551481400918e-6},
      {5.25, 56, 2.4299391078395025e-6}, {5.5, 56, 9.7387767862259041e-7}, {5.75, 56, 3.8636747495623125e-7},
      {6.0, 56, 1.5201225819045836e-7}, {3.5, 60, 0.00088391136533292466}, {3.75, 60, 0.00040027863996419333},
      {4.0, 60, 0.00017632238706397413}, {4.25, 60, 7.5739874979899802e-5}, {4.5, 60, 3.180364128155177e-5},
      {4.75, 60, 1.3085784390923574e-5}, {5.0, 60, 5.2880242106742773e-6}, {5.25, 60, 2.1033738923587909e-6},
      {5.5, 60, 8.2524233432722827e-7}, {5.75, 60, 3.2000148052526046e-7}, {6.0, 60, 1.2286846107565105e-7},
  };
  for (const Row& r : grid) {
    const Value got = dv("T.DIST.2T", {r.t, double(r.df)});
    ASSERT_TRUE(got.is_number()) << r.t << " " << r.df;
    // The bound is relative and tight enough to expose a complement. At t = 6 and df = 60 the
    // probability is 1.2e-7; taken as 1 minus its complement it would carry a rounding error near
    // 1e-16, about 1e-9 of the result and far above 1e-12.
    EXPECT_NEAR(got.as_number(), r.want, 1e-12 * r.want) << r.t << " " << r.df;
  }
  // An odd number of degrees of freedom, which the grid doesn't contain since all its df values
  // are multiples of 4.
  EXPECT_NEAR_VALUE(dv("T.DIST.2T", {5.5, 31.0}), Value(5.1201959011403762e-6), 1e-13);
  // The two-tailed t probability with v degrees equals the incomplete beta function at x = v / (v
  // + t^2) with shapes v / 2 and 1 / 2. Shapes 15 and 0.5 therefore correspond to v = 30, and x =
  // 0.53 to t of about 5.16, so this call tests the same region through BETA.DIST without the t
  // function in between.
  EXPECT_NEAR_VALUE(dv("BETA.DIST", {0.53, 15.0, 0.5, true}), Value(1.4915572141899782e-5), 1e-13);
}

// Small upper tails are computed as such, never as 1 minus a probability near 1.
// Against mpmath.
TEST(Distributions, SmallRightTailsKeepTheirDigits) {
  // Doubles just below 1 are about 1.1e-16 apart. T.DIST.RT(8, 64) is 1.6e-11, so 1 minus the left
  // tail would keep only about five digits, and for T.DIST.RT(12, 100), at 2.2e-21, nothing would
  // be left. The row with -8 checks the opposite side, where the answer really is close to 1. The
  // binomial range starts 15 standard deviations above its mean of 20000 and has a wider bound of
  // 1e-10.
  const RefCase cases[] = {
      {"T.DIST.RT", {8.0, 64.0}, 1.6118465698478758e-11, kTol},
      {"T.DIST.RT", {12.0, 100.0}, 2.1975438578021891e-21, kTol},
      {"T.DIST.RT", {30.0, 5.0}, 3.859324310248026e-7, kTol},
      {"T.DIST.RT", {-8.0, 64.0}, 0.99999999998388153, kTol},
      {"TDIST", {12.0, 100.0, 1.0}, 2.1975438578021891e-21, kTol},
      {"T.DIST.2T", {12.0, 100.0}, 4.3950877156043781e-21, kTol},
      {"CHISQ.DIST.RT", {200.0, 10.0}, 1.6139305336977305e-37, kTol},
      {"F.DIST.RT", {60.0, 5.0, 40.0}, 1.5905268447631009e-17, kTol},
      {"F.DIST.RT", {1000.0, 3.0, 200.0}, 4.2482384851151017e-120, kTol},
      {"BINOM.DIST.RANGE", {40000.0, 0.5, 21500.0, 40000.0}, 3.5616122070204833e-51, 1e-10},
  };
  for (const RefCase& c : cases) {
    std::vector<Arg> args;
    for (const Value& v : c.args) args.push_back(Arg::val(v));
    const Value got = dcall(c.name, std::move(args));
    ASSERT_TRUE(got.is_number()) << c.name;
    // The bound is scaled by want without an absolute value, which is enough because these are all
    // positive probabilities.
    EXPECT_NEAR(got.as_number(), c.want, c.rel * c.want) << c.name << " " << c.args[0].as_number();
  }
  // F.TEST of a spread sample against a tight one, and a z-test far in the upper tail.
  std::vector<Value> wide, tight;
  // Builds two samples of ten with the same shape and very different spread: 1, 2, ... 10 against
  // 1, 1.001, ... 1.009. Deviations in the second are a thousandth of those in the first, so the
  // variance ratio is about 1e6 with 9 degrees of freedom on each side.
  for (int i = 0; i < 10; ++i) {
    wide.push_back(Value(double(i + 1)));
    tight.push_back(Value(1 + i / 1000.0));
  }
  // F.TEST is two-sided, so exchanging the samples must give the same probability. Testing both
  // orders covers a variance ratio near 1e6 and one near 1e-6, and neither may lose the tiny tail.
  EXPECT_NEAR_VALUE(dv("F.TEST", {Value(Array::row(wide)), Value(Array::row(tight))}), Value(1.3244827359088368e-25), 1e-12);
  EXPECT_NEAR_VALUE(dv("F.TEST", {Value(Array::row(tight)), Value(Array::row(wide))}), Value(1.3244827359088368e-25), 1e-12);
  // The mean is 11.5 and the standard error is 1 / sqrt(4) = 0.5, so z = (11.5 - 0) / 0.5 = 23.
  // The upper normal tail there is about 2.3e-117, which can't be reached by subtracting from 1.
  EXPECT_NEAR_VALUE(dv("Z.TEST", {row({10.0, 11.0, 12.0, 13.0}), 0.0, 1.0}), Value(2.3306370062206488e-117), 1e-12);
}

// Unlike the reference tests, this one has no is_number() assertion: an error is a valid outcome,
// and the comparison is made between Values. One failing row doesn't stop the others.
TEST(Distributions, EdgeCasesAndErrors) {
  for (const EdgeCase& c : kEdges) {
    std::vector<Arg> args;
    for (const Value& v : c.args) args.push_back(Arg::val(v));
    Value got = dcall(c.name, args);
    std::string label = c.name;
    for (const Value& v : c.args) label += " " + show(v);
    EXPECT_NEAR_VALUE(got, c.want, 1e-13) << label;
  }
}

// Symmetries that hold whatever the parameters.
TEST(Distributions, Symmetries) {
  for (double x : {0.3, 1.7, 4.2}) {
    for (double v : {1.0, 3.0, 25.0}) {
      double rt = dv("T.DIST.RT", {x, v}).as_number();
      double rt_neg = dv("T.DIST.RT", {-x, v}).as_number();
      // An absolute bound is suitable, since at least one of the two tails is 0.5 or more and the
      // sum is checked against 1. It ties the negative-x branch to the positive one, whichever
      // formula each of them uses.
      EXPECT_NEAR(rt_neg, 1 - rt, 1e-15);
      double lo = dv("T.INV", {0.1, v}).as_number();
      double hi = dv("T.INV", {0.9, v}).as_number();
      // Quantiles at p and 1 - p are mirror images around 0. The bound scales with the quantile
      // because its size depends strongly on the degrees of freedom: at p = 0.9 it is about 3.08
      // for one degree and about 1.32 for 25.
      EXPECT_NEAR(lo, -hi, 1e-12 * std::fabs(hi));
    }
    // Equality is exact here. GAUSS has to be odd down to the last bit, so computing negative
    // arguments by a route that rounds differently would fail even if both results were accurate.
    EXPECT_EQ(dv("GAUSS", {-x}).as_number(), -dv("GAUSS", {x}).as_number());
    // The older name has no cumulative argument and must agree with the newer function called with
    // TRUE. No tolerance is given, so the two have to end in the same computation.
    EXPECT_VALUE(dv("NORMSDIST", {x}), dv("NORM.S.DIST", {x, true}));
    EXPECT_VALUE(dv("LOGNORMDIST", {x, 0.2, 1.3}), dv("LOGNORM.DIST", {x, 0.2, 1.3, true}));
  }
  // FISHER is the inverse hyperbolic tangent and FISHERINV the hyperbolic tangent, so applying one
  // after the other has to return the starting value up to rounding.
  EXPECT_NEAR(dv("FISHERINV", {dv("FISHER", {0.3})}).as_number(), 0.3, 1e-15);
  // With the upper limit left out, the range is the single count k, so the result must equal the
  // point probability. The values 0 and 10 are included because they are the two ends of the
  // possible counts for ten trials.
  for (double k : {0.0, 3.0, 7.0, 10.0})
    EXPECT_NEAR_VALUE(dv("BINOM.DIST.RANGE", {10.0, 0.3, k}), dv("BINOM.DIST", {k, 10.0, 0.3, false}), 1e-15);
}

// Optional arguments left empty (F(a, , c)) take their defaults; an empty cell given by
// reference counts as present and reads as 0.
TEST(Distributions, OptionalArgumentPresence) {
  // The sixth argument is an empty value passed as Arg::val, which stands for a position left
  // blank in the formula. It takes its default of 1 rather than 0, and the interval from 1 to 1
  // has no width.
  Value omitted = dcall("BETA.DIST", {Arg::val(2.0), Arg::val(2.0), Arg::val(3.0), Arg::val(true), Arg::val(1.0),
                                      Arg::val(Value())});
  EXPECT_VALUE(omitted, Value(kNum));  // A = 1 meets the default B = 1
  // With both bounds blank the interval is the default 0 to 1. The distribution function at 0.5
  // with shapes 2 and 3 equals the chance of at least 2 successes in 4 fair trials, 11 / 16 =
  // 0.6875.
  Value half = dcall("BETA.DIST", {Arg::val(0.5), Arg::val(2.0), Arg::val(3.0), Arg::val(true), Arg::val(Value()),
                                   Arg::val(Value())});
  EXPECT_NEAR_VALUE(half, Value(0.6875), 1e-15);
  // The lower bound is -1 so that the two readings of the empty cell can be told apart. Read as 0,
  // the upper bound lies below x = 0.5 and the call fails. Read as the default 1, x would sit
  // three quarters of the way along the interval and the call would return a number.
  Value ref_zero = dcall("BETA.DIST", {Arg::val(0.5), Arg::val(2.0), Arg::val(3.0), Arg::val(true),
                                       Arg::val(-1.0), Arg::ref(Value())});
  EXPECT_VALUE(ref_zero, Value(kNum));  // B = 0 from the referenced empty cell: x > B
  // A blank upper limit means the same as no upper limit, so only the count 3 is included: 120 /
  // 1024, about 0.117. Reading the blank as 0 would put the upper limit below the lower one, which
  // is an error.
  Value range = dcall("BINOM.DIST.RANGE", {Arg::val(10.0), Arg::val(0.5), Arg::val(3.0), Arg::val(Value())});
  EXPECT_NEAR_VALUE(range, dv("BINOM.DIST", {3.0, 10.0, 0.5, false}), 1e-15);
  // The sample mean is 2.5, the value being tested, so z is 0 and the probability 0.5 for any
  // positive deviation. What the case shows is that the blank is replaced by the sample's own
  // deviation: a sigma of 0 would give kNum.
  Value z = dcall("Z.TEST", {Arg::val(row({1.0, 2.0, 3.0, 4.0})), Arg::val(2.5), Arg::val(Value())});
  EXPECT_NEAR_VALUE(z, Value(0.5), 1e-15);
  // An explicit FALSE is a present argument and selects the density, exp(-1/2) / sqrt(2 pi), about
  // 0.242 at x = 1. The cumulative value would be about 0.841, so the two can't be confused.
  Value ns = dv("NORM.S.DIST", {1.0, false});
  EXPECT_NEAR_VALUE(ns, Value(std::exp(-0.5) / 2.5066282746310002), 1e-15);
}

// Distribution arguments are lifted: an array of x gives an array of results.
TEST(Distributions, LiftedOverArrays) {
  // The single TRUE is applied to all three elements. The elements cover an ordinary number, a
  // text that can't be converted, and a number so large that its square overflows.
  Value got = dv("NORM.S.DIST", {row({0.0, Value("x"), -1e300}), true});
  // Must be fatal, because the lines below read the result as an array.
  ASSERT_TRUE(got.is_array());
  const auto& a = got.as_array();
  ASSERT_EQ(a.cols(), 3u);
  EXPECT_VALUE(a.at(0, 0), Value(0.5));
  // The error stays in the cell of the text element. The neighbours on both sides keep their
  // numbers, so one bad input doesn't spoil the whole result.
  EXPECT_VALUE(a.at(0, 1), Value(kVal));
  // The probability is far below the smallest double, so exactly 0 is expected, not NaN from the
  // overflowing square.
  EXPECT_VALUE(a.at(0, 2), Value(0.0));
}

// Trial counts beyond 2^53 leave no whole count between neighbouring doubles; the
// bisection still ends (it once looped forever) and gives a count near n p.
TEST(Distributions, BinomInvHugeTrialsEnds) {
  // Near 5e19 neighbouring doubles are 8192 apart, so adding 1 to a bound of the search leaves it
  // unchanged. A loop that relies on such a step to make progress would not end, which is why
  // finishing at all is part of this test.
  Value got = dv("BINOM.INV", {1e20, 0.5, 0.5});
  ASSERT_TRUE(got.is_number()) << show(got);
  // The bound of 5e13 is wide compared with the distribution, whose standard deviation is
  // sqrt(1e20 * 0.25) = 5e9. The median count can't be given to the last unit at this size, so
  // only its neighbourhood is checked.
  EXPECT_NEAR(got.as_number(), 5e19, 5e19 * 1e-6);
  // The literal is 2^53 + 1, which no double can hold; it rounds to 2^53, and the product is 2^55.
  // This is only just beyond the range of exact whole numbers, and only a numeric result is asked
  // for, not a particular count.
  Value big = dv("CRITBINOM", {9007199254740993.0 * 4, 0.25, 0.9});
  EXPECT_TRUE(big.is_number()) << show(big);
}

// PROB
TEST(Distributions, Prob) {
  // Three points used in most of the cases below. With the probabilities 0.2, 0.3 and 0.5 a single
  // limit picks one point, and two limits add up every point between them, both ends included: 0.3
  // + 0.5 = 0.8 for the range 2 to 3.
  Value xs = row({1.0, 2.0, 3.0});
  EXPECT_NEAR_VALUE(dv("PROB", {xs, row({0.2, 0.3, 0.5}), 2.0}), Value(0.3), 1e-15);
  EXPECT_NEAR_VALUE(dv("PROB", {xs, row({0.2, 0.3, 0.5}), 2.0, 3.0}), Value(0.8), 1e-15);
  // An upper limit below the lower one selects no points, so the sum is 0. This isn't an error, in
  // contrast to BINOM.DIST.RANGE, which rejects reversed limits.
  EXPECT_VALUE(dv("PROB", {xs, row({0.2, 0.3, 0.5}), 3.0, 2.0}), Value(0.0));
  // These probabilities add up to 1.1. The whole set must add up to 1, including points that lie
  // outside the requested limits.
  EXPECT_VALUE(dv("PROB", {xs, row({0.2, 0.3, 0.6}), 2.0}), Value(kNum));
  EXPECT_VALUE(dv("PROB", {row({1.0, 2.0}), row({0.5, 0.3, 0.2}), 1.0}), Value(kNA));
  // The two probabilities do add up to 1, so only a check of each one against its own range can
  // catch this case.
  EXPECT_VALUE(dv("PROB", {row({1.0, 2.0}), row({1.5, -0.5}), 1.0}), Value(kNum));
  // Every pair contains text and is left out. With no pairs remaining there is nothing to add up
  // to 1, and the result is an error, not 0.
  EXPECT_VALUE(dv("PROB", {row({"a", "b"}), row({0.5, 0.5}), 1.0}), Value(kNum));
  // Errors are looked for pair by pair. The first pair holds kNA in the probabilities and the
  // second holds kDiv in the values, so kNA is found first. Scanning the whole first range before
  // the second would return kDiv.
  EXPECT_VALUE(dv("PROB", {row({1.0, Value(kDiv)}), row({Value(kNA), 0.5}), 1.0}), Value(kNA));
  // a pair with text takes no part
  EXPECT_NEAR_VALUE(dv("PROB", {row({1.0, "t", 3.0}), row({0.4, 0.3, 0.6}), 1.0, 3.0}), Value(1.0), 1e-15);
  // limits are lifted, the ranges are not
  Value lifted = dv("PROB", {xs, row({0.2, 0.3, 0.5}), col({1.0, 3.0})});
  // Two lower limits in a column give two results in a column. The second limit, 3, matches the
  // last point, so row 1 holds 0.5. The ranges themselves must reach the function whole and not be
  // split into elements.
  ASSERT_TRUE(lifted.is_array());
  EXPECT_NEAR_VALUE(lifted.as_array().at(1, 0), Value(0.5), 1e-15);
}

// Data for the tests; expected probabilities from mpmath at 50 digits.
Value sample_x() { return col({3.1, 4.5, 2.2, 5.9, 4.4, 3.3, 6.1, 5.0}); }
// Has as many values as sample_x, as the paired test needs; the value at each position is matched
// with the one at the same position there.
Value sample_y() { return col({2.8, 4.9, 3.1, 4.2, 3.0, 2.9, 5.5, 4.1}); }
// Deliberately shorter than the other two samples, with five values against eight. The unpaired
// tests have to accept this, and the paired test has to reject it.
Value sample_z() { return col({7.5, 6.2, 8.8, 9.1, 5.5}); }

TEST(Distributions, TTest) {
  struct Case {
    Value a;
    Value b;
    // Tails and type are doubles so that a fractional value can be passed. The last case uses 2.5
    // tails, which has to count as 2.
    double tails;
    double type;
    double want;
  };
  // Covers type 1 (paired), type 2 (equal variances) and type 3 (unequal variances), each with one
  // and two tails. In each pair of cases the two-tailed probability is twice the one-tailed one,
  // for instance 0.0731 and 0.1462 for the paired test.
  const Case cases[] = {
      {sample_x(), sample_y(), 1, 1, 0.07307967087121603},  {sample_x(), sample_y(), 2, 1, 0.14615934174243206},
      {sample_x(), sample_z(), 1, 2, 0.0015725369978009092}, {sample_x(), sample_z(), 2, 2, 0.0031450739956018184},
      {sample_x(), sample_z(), 1, 3, 0.0035338131936984087}, {sample_x(), sample_z(), 2.5, 3, 0.007067626387396817},
  };
  for (const Case& c : cases)
    EXPECT_NEAR_VALUE(dv("T.TEST", {c.a, c.b, c.tails, c.type}), Value(c.want), 1e-12) << c.tails << " " << c.type;
  EXPECT_VALUE(dv("TTEST", {sample_x(), sample_y(), 3.0, 1.0}), Value(kNum));
  EXPECT_VALUE(dv("T.TEST", {sample_x(), sample_y(), 1.0, 4.0}), Value(kNum));
  // Eight values can't be paired with five. The same two samples are valid input for types 2 and 3
  // above.
  EXPECT_VALUE(dv("T.TEST", {sample_x(), sample_z(), 1.0, 1.0}), Value(kNA));
  // Every difference is -1, so the differences have no spread and the t statistic would divide by
  // zero.
  EXPECT_VALUE(dv("T.TEST", {row({1.0, 2.0, 3.0}), row({2.0, 3.0, 4.0}), 2.0, 1.0}), Value(kDiv));
  // One sample has a single value, so its variance is undefined, even though the two samples
  // together have enough values for 2 degrees of freedom.
  EXPECT_VALUE(dv("T.TEST", {row({1.0}), row({2.0, 3.0, 4.0}), 2.0, 2.0}), Value(kDiv));
  // Both samples are constant and have equal means, which would lead to 0 / 0. The result has to
  // be the division error, not a probability of 1.
  EXPECT_VALUE(dv("T.TEST", {row({1.0, 1.0}), row({1.0, 1.0, 1.0}), 2.0, 2.0}), Value(kDiv));
  EXPECT_VALUE(dv("T.TEST", {row({1.0, Value(kNA)}), row({2.0, 3.0}), 2.0, 2.0}), Value(kNA));
  // a text element drops its pair in the paired test: same as the arrays without it
  Value with_text = dv("T.TEST", {row({1.0, 2.0, "x", 4.0}), row({1.5, 2.1, 3.0, 4.9}), 2.0, 1.0});
  Value without = dv("T.TEST", {row({1.0, 2.0, 4.0}), row({1.5, 2.1, 4.9}), 2.0, 1.0});
  // Dropping the text alone would shift the later values of its array against the other one. The
  // partner 3.0 has to go too, leaving the pairs (1, 1.5), (2, 2.1) and (4, 4.9). No tolerance is
  // given, because both calls should then compute with the same numbers.
  EXPECT_VALUE(with_text, without);
}

TEST(Distributions, ChisqTest) {
  // A table of 2 rows and 3 columns has (2 - 1)(3 - 1) = 2 degrees of freedom. The squared
  // differences divided by the expected counts add up to about 17.70, and with two degrees the
  // upper tail is exp(-17.70 / 2), about 1.43e-4, the value expected below.
  Value actual = arr({{58.0, 35.0, 20.0}, {11.0, 25.0, 40.0}});
  Value expected = arr({{45.5, 33.0, 30.5}, {23.5, 27.0, 29.5}});
  EXPECT_NEAR_VALUE(dv("CHISQ.TEST", {actual, expected}), Value(0.00014306631358993103), 1e-12);
  // In a single row the product rule would give 0 degrees of freedom, so the number of cells minus
  // one is used instead, 3 here. The statistic is 4/12 + 4/18 + 9/33 + 9/37, about 1.07.
  EXPECT_NEAR_VALUE(dv("CHITEST", {row({10.0, 20.0, 30.0, 40.0}), row({12.0, 18.0, 33.0, 37.0})}),
                    Value(0.7839518644742227), 1e-12);
  // Both arrays hold two numbers, but one is a row and the other a column. The shapes have to
  // match, not just the number of cells.
  EXPECT_VALUE(dv("CHISQ.TEST", {row({1.0, 2.0}), col({1.0, 2.0})}), Value(kNA));
  // A single cell on each side leaves no degrees of freedom, and this is reported as kNA rather
  // than as a probability.
  EXPECT_VALUE(dv("CHISQ.TEST", {5.0, 4.0}), Value(kNA));
  // An expected count of 0 would be a divisor in the statistic, so the division error is returned
  // although the observed value there is not zero.
  EXPECT_VALUE(dv("CHISQ.TEST", {row({1.0, 2.0}), row({1.0, 0.0})}), Value(kDiv));
  // As in PROB, the arrays are read side by side: kNA in the first position of the expected values
  // is met before the reference error in the second position of the observed ones.
  EXPECT_VALUE(dv("CHISQ.TEST", {row({1.0, Value(CellError::Ref)}), row({Value(kNA), 2.0})}), Value(kNA));
}

TEST(Distributions, FTestAndZTest) {
  EXPECT_NEAR_VALUE(dv("F.TEST", {sample_x(), sample_z()}), Value(0.7038852518005604), 1e-12);
  // Uses the older name with the samples exchanged, so this single line checks both the alias and
  // the two-sided symmetry.
  EXPECT_NEAR_VALUE(dv("FTEST", {sample_z(), sample_x()}), Value(0.7038852518005604), 1e-12);
  // A constant sample has zero variance, which makes the ratio of variances meaningless. The next
  // case gets the same error for another reason: one value has no sample variance.
  EXPECT_VALUE(dv("F.TEST", {row({2.0, 2.0, 2.0}), sample_x()}), Value(kDiv));
  EXPECT_VALUE(dv("F.TEST", {row({2.0}), sample_x()}), Value(kDiv));
  // The ten values add up to 51, so the mean is 5.1, and the sample deviation is about 2.60. For
  // the tested value 4 this gives z = 1.1 / (2.60 / sqrt(10)), about 1.34, with an upper tail near
  // 0.0906.
  Value w = row({3.0, 6.0, 7.0, 8.0, 6.0, 5.0, 4.0, 2.0, 1.0, 9.0});
  EXPECT_NEAR_VALUE(dv("Z.TEST", {w, 4.0}), Value(0.09057419685136377), 1e-12);
  // The tested value lies above the mean, so z is negative, about -1.09, and the result exceeds
  // 0.5. This shows that the function returns the upper tail and not the smaller of the two.
  EXPECT_NEAR_VALUE(dv("ZTEST", {w, 6.0}), Value(0.8630433891295299), 1e-12);
  // A given sigma replaces the sample deviation. With 1.5 the standard error drops to about 0.474
  // and z rises to about 2.32, which lowers the probability from 0.09 to 0.01.
  EXPECT_NEAR_VALUE(dv("Z.TEST", {w, 4.0, 1.5}), Value(0.01019742009168795), 1e-12);
  EXPECT_NEAR_VALUE(dv("Z.TEST", {row({1.0, 2.0, 3.0, 4.0}), 2.5}), Value(0.5), 1e-15);
  // A sigma of 0 supplied by the caller is a bad argument and gives kNum. A deviation of 0
  // computed from a constant sample, as in the last case of this test, gives the division error.
  EXPECT_VALUE(dv("Z.TEST", {w, 4.0, 0.0}), Value(kNum));
  EXPECT_VALUE(dv("Z.TEST", {5.0, 4.0}), Value(kDiv));
  // Text in the array is skipped, and with no numbers left the result is kNA. A single number, as
  // in the case before, is enough to form a mean but not a deviation, hence the different error.
  EXPECT_VALUE(dv("Z.TEST", {row({"a"}), 4.0}), Value(kNA));
  EXPECT_VALUE(dv("Z.TEST", {row({2.0, 2.0}), 4.0}), Value(kDiv));
}

// The rows themselves: every name once, signatures of the right shape, categories.
TEST(Distributions, RowCatalogue) {
  auto rows = functions::dist::distribution_rows();
  // The total is fixed so that a row lost or added by accident is noticed. Adding a function means
  // raising this number, and also the Compatibility count below if the row belongs to that
  // category.
  EXPECT_EQ(rows.size(), 73u);
  std::set<std::string_view> names;
  int compat = 0;
  for (const auto& r : rows) {
    // insert() reports in its second member whether the name was new, so a duplicate row fails
    // here under its own name. A duplicate would matter because rows are looked up by name.
    EXPECT_TRUE(names.insert(r.name).second) << r.name;
    // The opening bracket is part of the comparison. Without it, a signature for T.DIST.RT would
    // pass as one for T.DIST.
    EXPECT_TRUE(r.signature.starts_with(std::string(r.name) + "(")) << r.signature;
    EXPECT_TRUE(r.signature.ends_with(")")) << r.signature;
    EXPECT_TRUE(r.description.ends_with(".")) << r.name;
    EXPECT_LE(r.min_args, r.max_args) << r.name;
    // Every function here takes a limited number of arguments, so a call with too many can be
    // refused by the count check before the implementation runs.
    EXPECT_NE(r.max_args, functions::kUnbounded) << r.name;
    EXPECT_FALSE(r.is_volatile) << r.name;
    EXPECT_NE(r.implementation, nullptr) << r.name;
    // Only two categories are allowed. A row that isn't counted as Compatibility has to be
    // Statistical, which with the totals tested here means 28 rows of the first kind and 45 of the
    // second.
    if (r.category == functions::Category::Compatibility) ++compat;
    else EXPECT_EQ(r.category, functions::Category::Statistical) << r.name;
  }
  EXPECT_EQ(compat, 28);
  EXPECT_EQ(functions::dist::distribution_row("NOPE"), nullptr);
  // The index counts arguments from 0. Sample arrays must reach the function whole, so they aren't
  // lifted, while scalar settings such as the type of T.TEST (3) or the sigma of Z.TEST (2) are.
  // If a sample were lifted, the function would be run once for each element and would never see
  // the full data.
  EXPECT_FALSE(functions::dist::distribution_row("T.TEST")->lifted(0));
  EXPECT_TRUE(functions::dist::distribution_row("T.TEST")->lifted(3));
  EXPECT_FALSE(functions::dist::distribution_row("CHISQ.TEST")->lifted(1));
  EXPECT_TRUE(functions::dist::distribution_row("Z.TEST")->lifted(2));
}

}  // namespace distributions_test
