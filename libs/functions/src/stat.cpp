/*
 * Computes averages, spreads, extremes, counts and shape measures over spreadsheet arguments, and
 * publishes the table by which such functions are found. Most kernels here run in two stages: the
 * arguments are flattened into a list of doubles, then a formula runs over that list. A cell error
 * met while flattening ends the call before the formula starts. Failures travel as std::unexpected
 * and become a Value at the kernel's return. specs() joins the module's own rows with the
 * distribution rows on its first call and afterwards hands out the same table.
 */
#include "functions/stat.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "functions/util.h"
#include "stat_kernels.h"

namespace functions::dist {
// Rows of the distribution, test and special-function kernels, found by name.
const FnSpec* distribution_row(std::string_view name);
}  // namespace functions::dist

namespace functions::stat {

namespace {
namespace stat_detail {

using core::value::Kind;
using util::Res;

// Room for the numbers the arguments may hold, so collecting never reallocates.
std::size_t capacity_hint(Args args) {
  // An upper bound rather than a count: an array adds its full size even if many of its cells are
  // blank or text. collect_summed writes through a raw pointer with no bounds check, so this must
  // never come out lower than the number of values stored.
  std::size_t n = 0;
  for (const Arg& a : args) n += a.value.is_array() ? a.value.as_array().size() : 1;
  return n;
}

// The number list of the plain aggregates (A = false) or of the *A variants.
template <bool A>
Res<std::vector<double>> collect(Args args) {
  std::vector<double> xs;
  xs.reserve(capacity_hint(args));
  // Both branches are compiled and A picks one. The visitor appends in the order the values are
  // visited, and an error from the walk discards what was gathered so far.
  Res<void> r = A ? util::for_each_number_a(args, [&](double x) { xs.push_back(x); })
                  : util::for_each_number(args, [&](double x) { xs.push_back(x); });
  if (!r) return std::unexpected(r.error());
  return xs;
}

// The same list in an uninitialised buffer, with its plain left-to-right sum taken on
// the way: the hot path of the averages and variances over large ranges.
struct Numbers {
  // Only the first size elements have been written; the rest of the buffer is indeterminate and
  // must not be read.
  std::unique_ptr<double[]> data;
  std::size_t size = 0;
  double sum = 0;
  // The span borrows the buffer, so it must not outlive this object.
  std::span<const double> view() const { return {data.get(), size}; }
};

// Walks the arguments from left to right, storing each number at p[n] and adding it to s in the
// same step, so the sum needs no second pass. Single values go through the util helpers one
// argument at a time, while arrays are read inline. The first error in argument order wins.
template <bool A>
Res<Numbers> collect_summed(Args args) {
  Numbers out;
  // A plain new double[] leaves the elements uninitialised, whereas std::make_unique<double[]>
  // would first write zeros over the whole range. The lower limit of 1 keeps the request non-empty
  // when there is nothing to collect.
  out.data.reset(new double[std::max<std::size_t>(capacity_hint(args), 1)]);
  double* p = out.data.get();
  double s = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Value& v = args[i].value;
    if (!v.is_array()) {
      // A one-element subspan lets the helper apply its rules for direct arguments while the
      // shared n and s carry on across arguments.
      Res<void> r = A ? util::for_each_number_a(args.subspan(i, 1), [&](double x) { s += (p[n++] = x); })
                      : util::for_each_number(args.subspan(i, 1), [&](double x) { s += (p[n++] = x); });
      if (!r) return std::unexpected(r.error());
      continue;
    }
    // Inside an array, text and logicals are skipped unless A is set, and empty cells are skipped
    // in both modes. For {2, "x", TRUE} the plain mode stores 2 alone, giving size 1 and sum 2;
    // the A mode stores 2, 0, 1, giving size 3 and sum 3, hence an average of 1.
    for (const Value& e : v.as_array().data()) {
      if (e.is_number()) {
        const double x = e.as_number();
        p[n++] = x;
        s += x;
      } else if (e.is_error()) {
        // An error cell ends the whole collection, even when valid numbers were stored before it.
        return std::unexpected(e.as_error());
      } else if constexpr (A) {
        if (e.is_text()) s += (p[n++] = 0.0);
        else if (e.is_bool()) s += (p[n++] = e.as_bool() ? 1.0 : 0.0);
      }
    }
  }
  // May be smaller than the allocated capacity, since skipped cells leave no gap in the buffer.
  out.size = n;
  out.sum = s;
  return out;
}

// The S members divide by n - 1 and the P members by n; the Sd members also take the square root.
enum class Disp { VarS, VarP, SdS, SdP };
template <Disp D>
Res<double> dispersion(std::span<const double> xs) {
  const std::size_t n = xs.size();
  constexpr bool sample = D == Disp::VarS || D == Disp::SdS;
  // The sample forms need two values because one would make the divisor n - 1 zero. The population
  // forms accept a single value and fail only on an empty list.
  if (sample ? n < 2 : n == 0) return std::unexpected(CellError::Div0);
  const double dn = static_cast<double>(n);
  const double ss = util::sum_sq_dev(xs);
  // For {1, 3} the squared deviations add up to 2, so the sample variance is 2 / 1 = 2 and the
  // population variance is 2 / 2 = 1.
  const double v = ss / (sample ? dn - 1 : dn);
  if constexpr (D == Disp::SdS || D == Disp::SdP) return std::sqrt(v);
  else return v;
}

// Uses only the collected values; the running sum in Numbers is left unread here, as dispersion
// gets its deviations from util::sum_sq_dev.
template <bool A, Disp D>
Value dispersion_fn(Args args, Ctx&) {
  auto xs = collect_summed<A>(args);
  if (!xs) return Value(xs.error());
  return util::finish(dispersion<D>(xs->view()));
}

// Divides the sum taken during collection by the count, so the values are not read again. An
// argument list that yields no numbers gives Div0, unlike extreme_fn, which gives 0.
template <bool A>
Value average_fn(Args args, Ctx&) {
  auto xs = collect_summed<A>(args);
  if (!xs) return Value(xs.error());
  if (xs->size == 0) return Value(CellError::Div0);
  return util::finish(xs->sum / static_cast<double>(xs->size));
}

// One body serves the four MIN and MAX forms: A selects the collection rules and Largest the
// direction. An empty list is a normal result of 0, not an error.
template <bool A, bool Largest>
Value extreme_fn(Args args, Ctx&) {
  auto xs = collect<A>(args);
  if (!xs) return Value(xs.error());
  if (xs->empty()) return Value(0.0);
  // Starting from the first element rather than 0 matters for lists on one side of zero: the
  // maximum of {-5, -2} must be -2, and a start at 0 would win wrongly.
  double m = (*xs)[0];
  for (double x : *xs) m = Largest ? std::max(m, x) : std::min(m, x);
  return util::finish(m);
}

// Runs f only after collection succeeded. The list may still be empty, so each f has to do its own
// size check before dividing.
template <class F>
Value with_numbers(Args args, F&& f) {
  auto xs = collect<false>(args);
  if (!xs) return Value(xs.error());
  return util::finish(f(*xs));
}

// Standardised deviations (x - mean) / s, raised to a power after the division.
double sum_z_pow(std::span<const double> xs, double mean, double s, int power) {
  // The caller must rule out s == 0 first; the skewness and kurtosis kernels do so by testing the
  // variance before they take its root.
  double t = 0;
  for (double x : xs) {
    const double z = (x - mean) / s;
    // Any power other than 3 is treated as 4. The cube keeps the sign of the deviation and the
    // fourth power drops it: z = -2 adds -8 or 16.
    t += power == 3 ? z * z * z : (z * z) * (z * z);
  }
  return t;
}

constexpr std::uint8_t kLift2[] = {0, 1};
constexpr std::uint8_t kLift13[] = {1, 0, 1};
constexpr std::uint8_t kLift1[] = {1, 0};

namespace k = kernels;
constexpr Category St = Category::Statistical;
constexpr Category Co = Category::Compatibility;

// The statistical module's own rows, in table order (AVERAGE ... FREQUENCY).
constexpr FnSpec kOwn[] = {
    {"AVERAGE", kLiftNone, "AVERAGE(number1, [number2], ...)", "Arithmetic mean of the numbers.", 1, kUnbounded,
     k::average, St, false},
    {"AVERAGEA", kLiftNone, "AVERAGEA(value1, [value2], ...)", "Mean counting text as 0 and logical values as 1 or 0.",
     1, kUnbounded, k::averagea, St, false},
    {"MEDIAN", kLiftNone, "MEDIAN(number1, [number2], ...)", "Middle value of the numbers.", 1, kUnbounded, k::median,
     St, false},
    {"MODE", kLiftNone, "MODE(number1, [number2], ...)", "Most frequently occurring number.", 1, kUnbounded,
     k::mode_sngl, Co, false},
    {"MODE.SNGL", kLiftNone, "MODE.SNGL(number1, [number2], ...)", "Most frequently occurring number.", 1, kUnbounded,
     k::mode_sngl, St, false},
    {"MODE.MULT", kLiftNone, "MODE.MULT(number1, [number2], ...)",
     "Vertical array of all the most frequent numbers.", 1, kUnbounded, k::mode_mult, St, false},
    {"STDEV", kLiftNone, "STDEV(number1, [number2], ...)", "Sample standard deviation.", 1, kUnbounded, k::stdev_s,
     Co, false},
    {"STDEV.S", kLiftNone, "STDEV.S(number1, [number2], ...)", "Sample standard deviation.", 1, kUnbounded,
     k::stdev_s, St, false},
    {"STDEV.P", kLiftNone, "STDEV.P(number1, [number2], ...)", "Population standard deviation.", 1, kUnbounded,
     k::stdev_p, St, false},
    {"STDEVP", kLiftNone, "STDEVP(number1, [number2], ...)", "Population standard deviation.", 1, kUnbounded,
     k::stdev_p, Co, false},
    {"STDEVA", kLiftNone, "STDEVA(value1, [value2], ...)",
     "Sample standard deviation counting text as 0 and logicals as 1/0.", 1, kUnbounded, k::stdeva, St, false},
    {"STDEVPA", kLiftNone, "STDEVPA(value1, [value2], ...)",
     "Population standard deviation counting text as 0 and logicals as 1/0.", 1, kUnbounded, k::stdevpa, St, false},
    {"VAR", kLiftNone, "VAR(number1, [number2], ...)", "Sample variance.", 1, kUnbounded, k::var_s, Co, false},
    {"VAR.S", kLiftNone, "VAR.S(number1, [number2], ...)", "Sample variance.", 1, kUnbounded, k::var_s, St, false},
    {"VAR.P", kLiftNone, "VAR.P(number1, [number2], ...)", "Population variance.", 1, kUnbounded, k::var_p, St,
     false},
    {"VARP", kLiftNone, "VARP(number1, [number2], ...)", "Population variance.", 1, kUnbounded, k::var_p, Co, false},
    {"VARA", kLiftNone, "VARA(value1, [value2], ...)", "Sample variance counting text as 0 and logicals as 1/0.", 1,
     kUnbounded, k::vara, St, false},
    {"VARPA", kLiftNone, "VARPA(value1, [value2], ...)",
     "Population variance counting text as 0 and logicals as 1/0.", 1, kUnbounded, k::varpa, St, false},
    {"MIN", kLiftNone, "MIN(number1, [number2], ...)", "Smallest number (0 when there are none).", 0, kUnbounded,
     k::min, St, false},
    {"MINA", kLiftNone, "MINA(value1, [value2], ...)", "Smallest value counting text as 0 and logicals as 1/0.", 1,
     kUnbounded, k::mina, St, false},
    {"MAX", kLiftNone, "MAX(number1, [number2], ...)", "Largest number (0 when there are none).", 1, kUnbounded,
     k::max, St, false},
    {"MAXA", kLiftNone, "MAXA(value1, [value2], ...)", "Largest value counting text as 0 and logicals as 1/0.", 1,
     kUnbounded, k::maxa, St, false},
    {"LARGE", kLift2, "LARGE(array, k)", "The k-th largest number in a data set.", 2, 2, k::large, St, false},
    {"SMALL", kLift2, "SMALL(array, k)", "The k-th smallest number in a data set.", 2, 2, k::small, St, false},
    {"RANK", kLift13, "RANK(number, ref, [order])", "Rank of a number within a list.", 2, 3, k::rank_eq, Co, false},
    {"RANK.EQ", kLift13, "RANK.EQ(number, ref, [order])", "Rank of a number within a list; ties share the top rank.",
     2, 3, k::rank_eq, St, false},
    {"RANK.AVG", kLift13, "RANK.AVG(number, ref, [order])",
     "Rank of a number within a list; ties get the average rank.", 2, 3, k::rank_avg, St, false},
    {"PERCENTILE", kLift2, "PERCENTILE(array, k)", "k-th percentile, k from 0 to 1 inclusive.", 2, 2,
     k::percentile_inc, Co, false},
    {"PERCENTILE.INC", kLift2, "PERCENTILE.INC(array, k)", "k-th percentile, k from 0 to 1 inclusive.", 2, 2,
     k::percentile_inc, St, false},
    {"PERCENTILE.EXC", kLift2, "PERCENTILE.EXC(array, k)", "k-th percentile, k strictly between 0 and 1.", 2, 2,
     k::percentile_exc, St, false},
    {"QUARTILE", kLift2, "QUARTILE(array, quart)", "Quartile (0–4) of a data set.", 2, 2, k::quartile_inc, Co, false},
    {"QUARTILE.INC", kLift2, "QUARTILE.INC(array, quart)", "Quartile (0–4) of a data set, inclusive method.", 2, 2,
     k::quartile_inc, St, false},
    {"QUARTILE.EXC", kLift2, "QUARTILE.EXC(array, quart)", "Quartile (1–3) of a data set, exclusive method.", 2, 2,
     k::quartile_exc, St, false},
    {"PERCENTRANK", kLift2, "PERCENTRANK(array, x, [significance])",
     "Relative standing of a value as a fraction of the data set.", 2, 3, k::percentrank_inc, Co, false},
    {"PERCENTRANK.INC", kLift2, "PERCENTRANK.INC(array, x, [significance])",
     "Relative standing of a value from 0 to 1 inclusive.", 2, 3, k::percentrank_inc, St, false},
    {"PERCENTRANK.EXC", kLift2, "PERCENTRANK.EXC(array, x, [significance])",
     "Relative standing of a value strictly between 0 and 1.", 2, 3, k::percentrank_exc, St, false},
    {"COUNT", kLiftNone, "COUNT(value1, [value2], ...)", "Counts the numbers.", 1, kUnbounded, k::count, St, false},
    {"COUNTA", kLiftNone, "COUNTA(value1, [value2], ...)", "Counts the non-empty values.", 1, kUnbounded, k::counta,
     St, false},
    {"COUNTBLANK", kLiftNone, "COUNTBLANK(range)", "Counts empty cells and empty text in a range.", 1, 1,
     k::countblank, St, false},
    {"CORREL", kLiftNone, "CORREL(array1, array2)", "Correlation coefficient of two data sets.", 2, 2, k::correl, St,
     false},
    {"PEARSON", kLiftNone, "PEARSON(array1, array2)", "Pearson product-moment correlation coefficient.", 2, 2,
     k::correl, St, false},
    {"RSQ", kLiftNone, "RSQ(known_ys, known_xs)", "Square of the correlation coefficient.", 2, 2, k::rsq, St, false},
    {"SLOPE", kLiftNone, "SLOPE(known_ys, known_xs)", "Slope of the least-squares regression line.", 2, 2, k::slope,
     St, false},
    {"INTERCEPT", kLiftNone, "INTERCEPT(known_ys, known_xs)", "Y-intercept of the least-squares regression line.", 2,
     2, k::intercept, St, false},
    {"STEYX", kLiftNone, "STEYX(known_ys, known_xs)", "Standard error of predicted y values in a regression.", 2, 2,
     k::steyx, St, false},
    {"FORECAST", kLift1, "FORECAST(x, known_ys, known_xs)", "Predicts a value along a linear trend.", 3, 3,
     k::forecast, Co, false},
    {"FORECAST.LINEAR", kLift1, "FORECAST.LINEAR(x, known_ys, known_xs)", "Predicts a value along a linear trend.", 3,
     3, k::forecast, St, false},
    {"TREND", kLiftNone, "TREND(known_ys, [known_xs], [new_xs], [const])", "Values along a least-squares linear fit.",
     1, 4, k::trend, St, false},
    {"GROWTH", kLiftNone, "GROWTH(known_ys, [known_xs], [new_xs], [const])",
     "Values along a fitted exponential growth curve.", 1, 4, k::growth, St, false},
    {"LINEST", kLiftNone, "LINEST(known_ys, [known_xs], [const], [stats])",
     "Least-squares line coefficients and optional regression statistics.", 1, 4, k::linest, St, false},
    {"LOGEST", kLiftNone, "LOGEST(known_ys, [known_xs], [const], [stats])",
     "Exponential curve coefficients and optional regression statistics.", 1, 4, k::logest, St, false},
    {"COVARIANCE.P", kLiftNone, "COVARIANCE.P(array1, array2)", "Population covariance of paired values.", 2, 2,
     k::covariance_p, St, false},
    {"COVARIANCE.S", kLiftNone, "COVARIANCE.S(array1, array2)", "Sample covariance of paired values.", 2, 2,
     k::covariance_s, St, false},
    {"COVAR", kLiftNone, "COVAR(array1, array2)", "Population covariance of paired values.", 2, 2, k::covariance_p,
     Co, false},
    {"DEVSQ", kLiftNone, "DEVSQ(number1, [number2], ...)", "Sum of squared deviations from the mean.", 1, kUnbounded,
     k::devsq, St, false},
    {"AVEDEV", kLiftNone, "AVEDEV(number1, [number2], ...)", "Average absolute deviation from the mean.", 1,
     kUnbounded, k::avedev, St, false},
    {"GEOMEAN", kLiftNone, "GEOMEAN(number1, [number2], ...)", "Geometric mean of positive numbers.", 1, kUnbounded,
     k::geomean, St, false},
    {"HARMEAN", kLiftNone, "HARMEAN(number1, [number2], ...)", "Harmonic mean of positive numbers.", 1, kUnbounded,
     k::harmean, St, false},
    {"TRIMMEAN", kLift2, "TRIMMEAN(array, percent)", "Mean after trimming a fraction of points from both ends.", 2, 2,
     k::trimmean, St, false},
    {"KURT", kLiftNone, "KURT(number1, [number2], ...)", "Excess kurtosis of a sample.", 1, kUnbounded, k::kurt, St,
     false},
    {"SKEW", kLiftNone, "SKEW(number1, [number2], ...)", "Sample skewness.", 1, kUnbounded, k::skew, St, false},
    {"SKEW.P", kLiftNone, "SKEW.P(number1, [number2], ...)", "Population skewness.", 1, kUnbounded, k::skew_p, St,
     false},
    {"STANDARDIZE", kLiftAll, "STANDARDIZE(x, mean, standard_dev)", "Z-score of a value.", 3, 3, k::standardize, St,
     false},
    {"FREQUENCY", kLiftNone, "FREQUENCY(data_array, bins_array)",
     "Counts how many values fall into each bin, as a vertical array.", 2, 2, k::frequency, St, false},
};

// The distribution, test and special-function rows that follow, in table order.
constexpr std::string_view kDistributionNames[] = {
    "PROB",         "NORM.DIST",        "NORMDIST",        "NORM.INV",   "NORMINV",      "NORM.S.DIST",
    "NORMSDIST",    "NORM.S.INV",       "NORMSINV",        "T.DIST",     "T.DIST.2T",    "T.DIST.RT",
    "TDIST",        "T.INV",            "T.INV.2T",        "TINV",       "T.TEST",       "TTEST",
    "CHISQ.DIST",   "CHISQ.DIST.RT",    "CHIDIST",         "CHISQ.INV",  "CHISQ.INV.RT", "CHIINV",
    "CHISQ.TEST",   "CHITEST",          "F.DIST",          "F.DIST.RT",  "FDIST",        "F.INV",
    "F.INV.RT",     "FINV",             "F.TEST",          "FTEST",      "BINOM.DIST",   "BINOMDIST",
    "BINOM.DIST.RANGE", "BINOM.INV",    "CRITBINOM",       "POISSON.DIST", "POISSON",    "EXPON.DIST",
    "EXPONDIST",    "GAMMA",            "GAMMA.DIST",      "GAMMADIST",  "GAMMA.INV",    "GAMMAINV",
    "GAMMALN",      "GAMMALN.PRECISE",  "BETA.DIST",       "BETADIST",   "BETA.INV",     "BETAINV",
    "LOGNORM.DIST", "LOGNORMDIST",      "LOGNORM.INV",     "LOGINV",     "WEIBULL.DIST", "WEIBULL",
    "HYPGEOM.DIST", "HYPGEOMDIST",      "NEGBINOM.DIST",   "NEGBINOMDIST", "CONFIDENCE", "CONFIDENCE.NORM",
    "CONFIDENCE.T", "Z.TEST",           "ZTEST",           "FISHER",     "FISHERINV",    "PHI",
    "GAUSS",
};

// Copies the module's own rows first and then the distribution rows in the order of
// kDistributionNames. A name for which distribution_row returns null is left out without any
// report, so a misspelt name shows up only as an absent function.
std::vector<FnSpec> build_table() {
  std::vector<FnSpec> rows(std::begin(kOwn), std::end(kOwn));
  for (std::string_view name : kDistributionNames)
    if (const FnSpec* r = dist::distribution_row(name)) rows.push_back(*r);
  return rows;
}

}  // namespace stat_detail
}  // namespace

std::span<const FnSpec> specs() {
  // A function-local static is initialised once, even with concurrent first calls. The vector is
  // const and lives until program shutdown, so the returned span and pointers to its rows stay
  // valid until then.
  static const std::vector<FnSpec> rows = stat_detail::build_table();
  return rows;
}

// Takes the list by value because sorting reorders it; callers that are done with theirs can move
// it in. An empty list gives Num.
std::expected<double, CellError> median(std::vector<double> xs) {
  const std::size_t n = xs.size();
  if (n == 0) return std::unexpected(CellError::Num);
  xs = sorted(std::move(xs));
  if (n % 2 == 1) return xs[n / 2];
  // With an even count the two middle values are averaged: {4, 1, 3, 2} sorts to 1, 2, 3, 4, so
  // indexes 2 and 1 give (3 + 2) * 0.5 = 2.5.
  return (xs[n / 2] + xs[n / 2 - 1]) * 0.5;
}

// Gives C++ callers that already hold plain numbers the same rule as the VAR.S kernel, including
// Div0 for fewer than two values.
std::expected<double, CellError> var_s(std::span<const double> xs) {
  return stat_detail::dispersion<stat_detail::Disp::VarS>(xs);
}

namespace kernels {

using stat_detail::collect;
using stat_detail::Disp;
using util::Res;

// These thin wrappers give each template instance a plain name that the table rows can point to.
// The first flag selects the A rules for text and logicals.
Value average(Args a, Ctx& c) { return stat_detail::average_fn<false>(a, c); }
Value averagea(Args a, Ctx& c) { return stat_detail::average_fn<true>(a, c); }
Value median(Args a, Ctx&) {
  auto xs = collect<false>(a);
  if (!xs) return Value(xs.error());
  // The stat:: qualifier is needed: inside this namespace a bare median would name this kernel and
  // hide the numeric function.
  return util::finish(stat::median(std::move(*xs)));
}
Value stdev_s(Args a, Ctx& c) { return stat_detail::dispersion_fn<false, Disp::SdS>(a, c); }
Value stdev_p(Args a, Ctx& c) { return stat_detail::dispersion_fn<false, Disp::SdP>(a, c); }
Value stdeva(Args a, Ctx& c) { return stat_detail::dispersion_fn<true, Disp::SdS>(a, c); }
Value stdevpa(Args a, Ctx& c) { return stat_detail::dispersion_fn<true, Disp::SdP>(a, c); }
Value var_s(Args a, Ctx& c) { return stat_detail::dispersion_fn<false, Disp::VarS>(a, c); }
Value var_p(Args a, Ctx& c) { return stat_detail::dispersion_fn<false, Disp::VarP>(a, c); }
Value vara(Args a, Ctx& c) { return stat_detail::dispersion_fn<true, Disp::VarS>(a, c); }
Value varpa(Args a, Ctx& c) { return stat_detail::dispersion_fn<true, Disp::VarP>(a, c); }
// The second flag is Largest, so false gives the minimum and true the maximum.
Value min(Args a, Ctx& c) { return stat_detail::extreme_fn<false, false>(a, c); }
Value mina(Args a, Ctx& c) { return stat_detail::extreme_fn<true, false>(a, c); }
Value max(Args a, Ctx& c) { return stat_detail::extreme_fn<false, true>(a, c); }
Value maxa(Args a, Ctx& c) { return stat_detail::extreme_fn<true, true>(a, c); }

// COUNT: numbers, direct logicals and direct numeric texts; never an error.
Value count(Args args, Ctx&) {
  double n = 0;
  for (const Arg& a : args) {
    const Value& v = a.value;
    switch (v.kind()) {
      case core::value::Kind::Number: n += 1; break;
      // The same value counts differently by origin: a logical or numeric text typed as an
      // argument counts, while one read through a reference does not. The conversion of text
      // serves only as a test; its result is not used.
      case core::value::Kind::Bool: n += a.from_ref ? 0 : 1; break;
      case core::value::Kind::Text: n += (!a.from_ref && v.to_number()) ? 1 : 0; break;
      case core::value::Kind::Array:
        // Array elements count only if they are already numbers, so COUNT(5, TRUE, "7", {1, "2",
        // TRUE}) with direct arguments gives 1 + 1 + 1 + 1 = 4.
        for (const Value& e : v.as_array().data()) n += e.is_number() ? 1 : 0;
        break;
      // Errors and empty values land here and add nothing, which is why COUNT does not pass errors
      // on.
      default: break;
    }
  }
  return Value(n);
}

// COUNTA: every value but empty cells read through a reference (an omitted argument counts).
Value counta(Args args, Ctx&) {
  double n = 0;
  for (const Arg& a : args) {
    const Value& v = a.value;
    if (v.is_array()) {
      // Error cells and empty text are counted, since only truly empty elements are skipped.
      // Inside an array the origin of the argument plays no part.
      for (const Value& e : v.as_array().data()) n += e.is_empty() ? 0 : 1;
    } else if (!(v.is_empty() && a.from_ref)) {
      n += 1;
    }
  }
  return Value(n);
}

Value countblank(Args args, Ctx&) {
  // Empty text counts as blank here although COUNTA counts it as a value, so for one range the two
  // results can add up to more than its number of cells.
  auto blank = [](const Value& v) { return v.is_empty() || (v.is_text() && v.as_text().empty()); };
  // Reading args[0] without a size check relies on the table row, which sets both argument limits
  // to 1.
  const Value& v = args[0].value;
  if (!v.is_array()) return Value(blank(v) ? 1.0 : 0.0);
  double n = 0;
  for (const Value& e : v.as_array().data()) n += blank(e) ? 1 : 0;
  return Value(n);
}

Value devsq(Args a, Ctx&) {
  return stat_detail::with_numbers(a, [](const std::vector<double>& xs) -> Res<double> {
    // No numbers gives Num here, while the averages and variances answer Div0 in that case.
    if (xs.empty()) return std::unexpected(CellError::Num);
    return util::sum_sq_dev(xs);
  });
}

Value avedev(Args a, Ctx&) {
  return stat_detail::with_numbers(a, [](const std::vector<double>& xs) -> Res<double> {
    if (xs.empty()) return std::unexpected(CellError::Num);
    const double n = static_cast<double>(xs.size());
    // The mean has to be complete before the deviations can be summed, hence two passes. For {1,
    // 2, 6} the mean is 3, the distances are 2, 1 and 3, and the result is 6 / 3 = 2.
    const double mean = util::mean(xs);
    double s = 0;
    for (double x : xs) s += std::fabs(x - mean);
    return s / n;
  });
}

// GEOMEAN: exp of the mean logarithm; every value must be positive.
Value geomean(Args a, Ctx&) {
  return stat_detail::with_numbers(a, [](const std::vector<double>& xs) -> Res<double> {
    if (xs.empty()) return std::unexpected(CellError::Num);
    // The whole list is checked before any logarithm is taken, as log(0) is minus infinity and the
    // log of a negative number is NaN.
    for (double x : xs)
      if (x <= 0) return std::unexpected(CellError::Num);
    // Adding logarithms avoids the overflow or underflow that a running product could hit on long
    // lists. For {2, 8} the mean logarithm is ln 4, so the result is 4 up to rounding.
    double s = 0;
    for (double x : xs) s += std::log(x);
    return std::exp(s / static_cast<double>(xs.size()));
  });
}

// HARMEAN: n / sum(1 / x); every value must be positive.
Value harmean(Args a, Ctx&) {
  return stat_detail::with_numbers(a, [](const std::vector<double>& xs) -> Res<double> {
    if (xs.empty()) return std::unexpected(CellError::Num);
    // Rejecting zero and negative values keeps 1 / x finite for ordinary inputs and stops
    // reciprocals of opposite sign from cancelling to a zero divisor.
    for (double x : xs)
      if (x <= 0) return std::unexpected(CellError::Num);
    // For {2, 6} the reciprocals add up to 2/3, and 2 / (2/3) = 3.
    double s = 0;
    for (double x : xs) s += 1 / x;
    return static_cast<double>(xs.size()) / s;
  });
}

// TRIMMEAN: drop floor(percent * n / 2) values from each end of the sorted list.
Value trimmean(Args a, Ctx&) {
  // An error in the array is reported ahead of one in the percentage.
  auto xs = util::array_numbers(a[0].value);
  if (!xs) return Value(xs.error());
  auto pct = util::num(a, 1);
  if (!pct) return Value(pct.error());
  // The range test is written in negated form so that a NaN percentage is rejected too. Keeping
  // the percentage below 1 ensures that at least one value survives the trimming.
  if (!(*pct >= 0 && *pct < 1) || xs->empty()) return Value(CellError::Num);
  *xs = sorted(std::move(*xs));
  const std::size_t n = xs->size();
  // Rounding down makes the cut symmetric: with 10 values and 0.25, 10 * 0.25 * 0.5 = 1.25 gives t
  // = 1, so one value goes from each end and the remaining 8 are averaged.
  const auto t = static_cast<std::size_t>(std::floor(*pct * static_cast<double>(n) * 0.5));
  double s = 0;
  for (std::size_t i = t; i < n - t; ++i) s += (*xs)[i];
  return util::finish(s / static_cast<double>(n - 2 * t));
}

// KURT: n(n+1)/((n-3)(n-1)(n-2)) sum z^4 - 3(n-1)^2/((n-2)(n-3)).
Value kurt(Args a, Ctx&) {
  return stat_detail::with_numbers(a, [](const std::vector<double>& xs) -> Res<double> {
    const double n = static_cast<double>(xs.size());
    // With three values or fewer, one of the factors n - 1, n - 2 and n - 3 or n itself would be
    // zero.
    if (xs.size() < 4) return std::unexpected(CellError::Div0);
    const double mean = util::mean(xs);
    const double s2 = util::sum_sq_dev(xs) / (n - 1);
    // Equal values have no spread, so z would be 0 / 0.
    if (s2 == 0) return std::unexpected(CellError::Div0);
    const double z4 = stat_detail::sum_z_pow(xs, mean, std::sqrt(s2), 4);
    // For {1, 2, 3, 4} the variance is 5/3 and the z^4 sum is 3.69; the factor 20/6 turns that
    // into 12.3, and subtracting 27/2 = 13.5 leaves -1.2.
    return n * (n + 1) / ((n - 3) * (n - 1) * (n - 2)) * z4 - 3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3));
  });
}

// SKEW: n/((n-1)(n-2)) sum z^3 with the sample deviation.
Value skew(Args a, Ctx&) {
  return stat_detail::with_numbers(a, [](const std::vector<double>& xs) -> Res<double> {
    const double n = static_cast<double>(xs.size());
    // Two values would make the factor n - 2 zero.
    if (xs.size() < 3) return std::unexpected(CellError::Div0);
    const double mean = util::mean(xs);
    const double s2 = util::sum_sq_dev(xs) / (n - 1);
    if (s2 == 0) return std::unexpected(CellError::Div0);
    // For {1, 2, 6} the variance is 7 and the cubed z values add up to about 0.972; times 3 / (2 *
    // 1) this gives about 1.458.
    return n / ((n - 1) * (n - 2)) * stat_detail::sum_z_pow(xs, mean, std::sqrt(s2), 3);
  });
}

// SKEW.P: mean of z^3 with the population deviation.
Value skew_p(Args a, Ctx&) {
  return stat_detail::with_numbers(a, [](const std::vector<double>& xs) -> Res<double> {
    const double n = static_cast<double>(xs.size());
    // Only the empty list is stopped here. A single value passes, but its variance is 0 and the
    // later test returns Div0.
    if (xs.empty()) return std::unexpected(CellError::Div0);
    const double mean = util::mean(xs);
    const double v = util::sum_sq_dev(xs) / n;
    if (v == 0) return std::unexpected(CellError::Div0);
    // For {1, 2, 6} the variance is 14/3, the cubes add up to about 1.786, and a third of that is
    // about 0.595, smaller than the sample skewness of the same data.
    return stat_detail::sum_z_pow(xs, mean, std::sqrt(v), 3) / n;
  });
}

// STANDARDIZE: (x - mean) / standard_dev.
Value standardize(Args a, Ctx&) {
  // Arguments are converted in order, so the leftmost failure is the one reported.
  auto x = util::num(a, 0);
  if (!x) return Value(x.error());
  auto mean = util::num(a, 1);
  if (!mean) return Value(mean.error());
  auto sd = util::num(a, 2);
  if (!sd) return Value(sd.error());
  // A zero deviation would divide by zero and a negative one would flip the sign of the score, so
  // both give Num. With 7, 5 and 4 the result is (7 - 5) / 4 = 0.5.
  if (*sd <= 0) return Value(CellError::Num);
  return util::finish((*x - *mean) / *sd);
}

}  // namespace kernels

}  // namespace functions::stat
