// TEMPORARY: stand-ins for the distribution, test and special-function rows until
// src/distributions.cpp arrives on this branch. Delete this file at that merge.
// Every kernel returns #N/A.
#include <span>
#include <string_view>

#include "functions/functions.h"

namespace functions::dist {

namespace {
namespace dist_stub_detail {

// Shared kernel for the whole table: kRows stores this one function in each row, so a lookup that
// succeeds still leads to #N/A when the row's kernel is called. Both parameters are unnamed
// because neither the arguments nor the context affects the result; NORM.DIST with four good
// numbers and NORM.DIST with a zero standard_dev give the same value. The failure is returned as a
// Value holding CellError::NA, not thrown, so a caller handles it like other cell results. The
// parameter list has to stay in step with the kernel slot in FnSpec, or the table stops compiling.
Value unavailable(Args, Ctx&) { return Value(CellError::NA); }

// One flag per parameter position, in call order. In the rows that use it, the 0 entries line up
// with range arguments and the 1 entries with single-value arguments: for T.TEST, positions 0 and
// 1 are array1 and array2, while positions 2 and 3 are tails and type. PROB fits the same pattern
// with x_range and prob_range, then lower_limit and upper_limit. The length equals the maximum
// argument count of those rows, which is 4, so a PROB call with three arguments just leaves the
// last flag without a partner.
constexpr std::uint8_t kStubLift0011[] = {0, 0, 1, 1};
// Same scheme for the z-test rows, Z.TEST and ZTEST: the array at position 0 gets 0, while x and
// the optional sigma get 1. Its three entries match their maximum of 3 arguments. Reordering the
// parameters of such a row means reordering these flags too, since nothing but position ties them
// together.
constexpr std::uint8_t kStubLift011[] = {0, 1, 1};

// Each row gives the name, the lift flags, the signature text, a description, the minimum and
// maximum argument counts, the kernel, the category and a final flag that is false throughout. The
// counts must agree with the signature, where brackets mark optional parameters: BETA.DIST lists
// four plain and two bracketed ones, hence 4, 6. An undotted older name is not always an alias of
// its dotted neighbour, so check counts before copying: NORM.S.DIST takes 2 arguments but
// NORMSDIST 1, and LOGNORM.DIST takes 4 but LOGNORMDIST 3. Likewise TINV describes the same
// two-tailed inverse as T.INV.2T, not T.INV. Rows taking only ranges, such as CHISQ.TEST, use
// kLiftNone.
constexpr FnSpec kRows[] = {
    {"NORM.DIST", kLiftAll, "NORM.DIST(x, mean, standard_dev, cumulative)", "Normal distribution density or cumulative probability.", 4, 4, unavailable, Category::Statistical, false},
    {"NORMDIST", kLiftAll, "NORMDIST(x, mean, standard_dev, cumulative)", "Normal distribution density or cumulative probability.", 4, 4, unavailable, Category::Compatibility, false},
    {"NORM.INV", kLiftAll, "NORM.INV(probability, mean, standard_dev)", "Inverse of the normal cumulative distribution.", 3, 3, unavailable, Category::Statistical, false},
    {"NORMINV", kLiftAll, "NORMINV(probability, mean, standard_dev)", "Inverse of the normal cumulative distribution.", 3, 3, unavailable, Category::Compatibility, false},
    {"NORM.S.DIST", kLiftAll, "NORM.S.DIST(z, cumulative)", "Standard normal density or cumulative probability.", 2, 2, unavailable, Category::Statistical, false},
    {"NORMSDIST", kLiftAll, "NORMSDIST(z)", "Standard normal cumulative probability.", 1, 1, unavailable, Category::Compatibility, false},
    {"NORM.S.INV", kLiftAll, "NORM.S.INV(probability)", "Inverse of the standard normal cumulative distribution.", 1, 1, unavailable, Category::Statistical, false},
    {"NORMSINV", kLiftAll, "NORMSINV(probability)", "Inverse of the standard normal cumulative distribution.", 1, 1, unavailable, Category::Compatibility, false},
    {"EXPON.DIST", kLiftAll, "EXPON.DIST(x, lambda, cumulative)", "Exponential distribution density or probability.", 3, 3, unavailable, Category::Statistical, false},
    {"EXPONDIST", kLiftAll, "EXPONDIST(x, lambda, cumulative)", "Exponential distribution density or probability.", 3, 3, unavailable, Category::Compatibility, false},
    {"GAMMA", kLiftAll, "GAMMA(number)", "The gamma function.", 1, 1, unavailable, Category::Statistical, false},
    {"GAMMA.DIST", kLiftAll, "GAMMA.DIST(x, alpha, beta, cumulative)", "Gamma distribution density or probability.", 4, 4, unavailable, Category::Statistical, false},
    {"GAMMADIST", kLiftAll, "GAMMADIST(x, alpha, beta, cumulative)", "Gamma distribution density or probability.", 4, 4, unavailable, Category::Compatibility, false},
    {"GAMMA.INV", kLiftAll, "GAMMA.INV(probability, alpha, beta)", "Inverse of the gamma cumulative distribution.", 3, 3, unavailable, Category::Statistical, false},
    {"GAMMAINV", kLiftAll, "GAMMAINV(probability, alpha, beta)", "Inverse of the gamma cumulative distribution.", 3, 3, unavailable, Category::Compatibility, false},
    {"GAMMALN", kLiftAll, "GAMMALN(x)", "Natural log of the gamma function.", 1, 1, unavailable, Category::Statistical, false},
    {"GAMMALN.PRECISE", kLiftAll, "GAMMALN.PRECISE(x)", "Natural log of the gamma function.", 1, 1, unavailable, Category::Statistical, false},
    {"BETA.DIST", kLiftAll, "BETA.DIST(x, alpha, beta, cumulative, [A], [B])", "Beta distribution density or probability.", 4, 6, unavailable, Category::Statistical, false},
    {"BETADIST", kLiftAll, "BETADIST(x, alpha, beta, [A], [B])", "Cumulative beta probability.", 3, 5, unavailable, Category::Compatibility, false},
    {"BETA.INV", kLiftAll, "BETA.INV(probability, alpha, beta, [A], [B])", "Inverse of the cumulative beta distribution.", 3, 5, unavailable, Category::Statistical, false},
    {"BETAINV", kLiftAll, "BETAINV(probability, alpha, beta, [A], [B])", "Inverse of the cumulative beta distribution.", 3, 5, unavailable, Category::Compatibility, false},
    {"LOGNORM.DIST", kLiftAll, "LOGNORM.DIST(x, mean, standard_dev, cumulative)", "Lognormal density or probability.", 4, 4, unavailable, Category::Statistical, false},
    {"LOGNORMDIST", kLiftAll, "LOGNORMDIST(x, mean, standard_dev)", "Cumulative lognormal probability.", 3, 3, unavailable, Category::Compatibility, false},
    {"LOGNORM.INV", kLiftAll, "LOGNORM.INV(probability, mean, standard_dev)", "Inverse of the cumulative lognormal distribution.", 3, 3, unavailable, Category::Statistical, false},
    {"LOGINV", kLiftAll, "LOGINV(probability, mean, standard_dev)", "Inverse of the cumulative lognormal distribution.", 3, 3, unavailable, Category::Compatibility, false},
    {"WEIBULL.DIST", kLiftAll, "WEIBULL.DIST(x, alpha, beta, cumulative)", "Weibull density or probability.", 4, 4, unavailable, Category::Statistical, false},
    {"WEIBULL", kLiftAll, "WEIBULL(x, alpha, beta, cumulative)", "Weibull density or probability.", 4, 4, unavailable, Category::Compatibility, false},
    {"FISHER", kLiftAll, "FISHER(x)", "Fisher transformation.", 1, 1, unavailable, Category::Statistical, false},
    {"FISHERINV", kLiftAll, "FISHERINV(y)", "Inverse of the Fisher transformation.", 1, 1, unavailable, Category::Statistical, false},
    {"PHI", kLiftAll, "PHI(x)", "Standard normal density.", 1, 1, unavailable, Category::Statistical, false},
    {"GAUSS", kLiftAll, "GAUSS(z)", "Probability that a standard normal value falls between the mean and z.", 1, 1, unavailable, Category::Statistical, false},
    {"PROB", kStubLift0011, "PROB(x_range, prob_range, lower_limit, [upper_limit])", "Probability that values fall between two limits.", 3, 4, unavailable, Category::Statistical, false},
    {"BINOM.DIST", kLiftAll, "BINOM.DIST(number_s, trials, probability_s, cumulative)", "Binomial probability.", 4, 4, unavailable, Category::Statistical, false},
    {"BINOMDIST", kLiftAll, "BINOMDIST(number_s, trials, probability_s, cumulative)", "Binomial probability.", 4, 4, unavailable, Category::Compatibility, false},
    {"BINOM.DIST.RANGE", kLiftAll, "BINOM.DIST.RANGE(trials, probability_s, number_s, [number_s2])", "Probability of a number of successes falling in a range.", 3, 4, unavailable, Category::Statistical, false},
    {"BINOM.INV", kLiftAll, "BINOM.INV(trials, probability_s, alpha)", "Smallest success count whose cumulative binomial probability reaches alpha.", 3, 3, unavailable, Category::Statistical, false},
    {"CRITBINOM", kLiftAll, "CRITBINOM(trials, probability_s, alpha)", "Smallest success count whose cumulative binomial probability reaches alpha.", 3, 3, unavailable, Category::Compatibility, false},
    {"POISSON.DIST", kLiftAll, "POISSON.DIST(x, mean, cumulative)", "Poisson probability.", 3, 3, unavailable, Category::Statistical, false},
    {"POISSON", kLiftAll, "POISSON(x, mean, cumulative)", "Poisson probability.", 3, 3, unavailable, Category::Compatibility, false},
    {"HYPGEOM.DIST", kLiftAll, "HYPGEOM.DIST(sample_s, number_sample, population_s, number_pop, cumulative)", "Hypergeometric probability.", 5, 5, unavailable, Category::Statistical, false},
    {"HYPGEOMDIST", kLiftAll, "HYPGEOMDIST(sample_s, number_sample, population_s, number_pop)", "Hypergeometric probability of an exact count.", 4, 4, unavailable, Category::Compatibility, false},
    {"NEGBINOM.DIST", kLiftAll, "NEGBINOM.DIST(number_f, number_s, probability_s, cumulative)", "Negative binomial probability.", 4, 4, unavailable, Category::Statistical, false},
    {"NEGBINOMDIST", kLiftAll, "NEGBINOMDIST(number_f, number_s, probability_s)", "Negative binomial probability.", 3, 3, unavailable, Category::Compatibility, false},
    {"T.TEST", kStubLift0011, "T.TEST(array1, array2, tails, type)", "Probability from Student's t-test.", 4, 4, unavailable, Category::Statistical, false},
    {"TTEST", kStubLift0011, "TTEST(array1, array2, tails, type)", "Probability from Student's t-test.", 4, 4, unavailable, Category::Compatibility, false},
    {"CHISQ.TEST", kLiftNone, "CHISQ.TEST(actual_range, expected_range)", "Chi-squared test of independence.", 2, 2, unavailable, Category::Statistical, false},
    {"CHITEST", kLiftNone, "CHITEST(actual_range, expected_range)", "Chi-squared test of independence.", 2, 2, unavailable, Category::Compatibility, false},
    {"F.TEST", kLiftNone, "F.TEST(array1, array2)", "Two-tailed probability that two variances do not differ.", 2, 2, unavailable, Category::Statistical, false},
    {"FTEST", kLiftNone, "FTEST(array1, array2)", "Two-tailed probability that two variances do not differ.", 2, 2, unavailable, Category::Compatibility, false},
    {"CONFIDENCE", kLiftAll, "CONFIDENCE(alpha, standard_dev, size)", "Confidence interval half-width using the normal distribution.", 3, 3, unavailable, Category::Compatibility, false},
    {"CONFIDENCE.NORM", kLiftAll, "CONFIDENCE.NORM(alpha, standard_dev, size)", "Confidence interval half-width using the normal distribution.", 3, 3, unavailable, Category::Statistical, false},
    {"CONFIDENCE.T", kLiftAll, "CONFIDENCE.T(alpha, standard_dev, size)", "Confidence interval half-width using Student's t distribution.", 3, 3, unavailable, Category::Statistical, false},
    {"Z.TEST", kStubLift011, "Z.TEST(array, x, [sigma])", "One-tailed probability of a z-test.", 2, 3, unavailable, Category::Statistical, false},
    {"ZTEST", kStubLift011, "ZTEST(array, x, [sigma])", "One-tailed probability of a z-test.", 2, 3, unavailable, Category::Compatibility, false},
    {"T.DIST", kLiftAll, "T.DIST(x, deg_freedom, cumulative)", "Student's t density or left-tailed probability.", 3, 3, unavailable, Category::Statistical, false},
    {"T.DIST.2T", kLiftAll, "T.DIST.2T(x, deg_freedom)", "Two-tailed Student's t probability.", 2, 2, unavailable, Category::Statistical, false},
    {"T.DIST.RT", kLiftAll, "T.DIST.RT(x, deg_freedom)", "Right-tailed Student's t probability.", 2, 2, unavailable, Category::Statistical, false},
    {"TDIST", kLiftAll, "TDIST(x, deg_freedom, tails)", "One- or two-tailed Student's t probability.", 3, 3, unavailable, Category::Compatibility, false},
    {"T.INV", kLiftAll, "T.INV(probability, deg_freedom)", "Left-tailed inverse of Student's t distribution.", 2, 2, unavailable, Category::Statistical, false},
    {"T.INV.2T", kLiftAll, "T.INV.2T(probability, deg_freedom)", "Two-tailed inverse of Student's t distribution.", 2, 2, unavailable, Category::Statistical, false},
    {"TINV", kLiftAll, "TINV(probability, deg_freedom)", "Two-tailed inverse of Student's t distribution.", 2, 2, unavailable, Category::Compatibility, false},
    {"CHISQ.DIST", kLiftAll, "CHISQ.DIST(x, deg_freedom, cumulative)", "Chi-squared density or left-tailed probability.", 3, 3, unavailable, Category::Statistical, false},
    {"CHISQ.DIST.RT", kLiftAll, "CHISQ.DIST.RT(x, deg_freedom)", "Right-tailed chi-squared probability.", 2, 2, unavailable, Category::Statistical, false},
    {"CHIDIST", kLiftAll, "CHIDIST(x, deg_freedom)", "Right-tailed chi-squared probability.", 2, 2, unavailable, Category::Compatibility, false},
    {"CHISQ.INV", kLiftAll, "CHISQ.INV(probability, deg_freedom)", "Inverse of the left-tailed chi-squared distribution.", 2, 2, unavailable, Category::Statistical, false},
    {"CHISQ.INV.RT", kLiftAll, "CHISQ.INV.RT(probability, deg_freedom)", "Inverse of the right-tailed chi-squared distribution.", 2, 2, unavailable, Category::Statistical, false},
    {"CHIINV", kLiftAll, "CHIINV(probability, deg_freedom)", "Inverse of the right-tailed chi-squared distribution.", 2, 2, unavailable, Category::Compatibility, false},
    {"F.DIST", kLiftAll, "F.DIST(x, deg_freedom1, deg_freedom2, cumulative)", "F distribution density or left-tailed probability.", 4, 4, unavailable, Category::Statistical, false},
    {"F.DIST.RT", kLiftAll, "F.DIST.RT(x, deg_freedom1, deg_freedom2)", "Right-tailed F probability.", 3, 3, unavailable, Category::Statistical, false},
    {"FDIST", kLiftAll, "FDIST(x, deg_freedom1, deg_freedom2)", "Right-tailed F probability.", 3, 3, unavailable, Category::Compatibility, false},
    {"F.INV", kLiftAll, "F.INV(probability, deg_freedom1, deg_freedom2)", "Inverse of the left-tailed F distribution.", 3, 3, unavailable, Category::Statistical, false},
    {"F.INV.RT", kLiftAll, "F.INV.RT(probability, deg_freedom1, deg_freedom2)", "Inverse of the right-tailed F distribution.", 3, 3, unavailable, Category::Statistical, false},
    {"FINV", kLiftAll, "FINV(probability, deg_freedom1, deg_freedom2)", "Inverse of the right-tailed F distribution.", 3, 3, unavailable, Category::Compatibility, false},
};

}  // namespace dist_stub_detail
}  // namespace

// Gives other translation units a view of the table, which they cannot name themselves because it
// sits in an unnamed namespace. The span copies no rows; it takes its length from the array, so
// adding or removing a row needs no change here. The table is constexpr with static storage, so
// the view stays valid for the whole run and can be used even while other files' globals are being
// initialised. Another linked source file that defines this same function would cause a
// duplicate-definition error.
std::span<const FnSpec> distribution_rows() { return dist_stub_detail::kRows; }

// Finds a single row by scanning kRows from the top and comparing names exactly. Case, dots and
// spaces all count: "NORM.DIST" matches the first row, while "norm.dist" matches nothing, so
// callers must pass the upper-case spelling used in the table. The returned pointer refers to the
// table entry itself, the same object that distribution_rows exposes; it stays valid for the
// program's lifetime and must not be freed. The cost grows with the number of rows, which matters
// if this is called for each evaluated cell and not once per formula.
const FnSpec* distribution_row(std::string_view name) {
  // The reference in the loop is essential: with a by-value loop variable, &r would be the address
  // of a local copy that is gone once the function returns. The scan stops at the first match, so
  // if two rows ever shared a name, the later one would be unreachable here yet still appear in
  // distribution_rows.
  for (const FnSpec& r : dist_stub_detail::kRows)
    if (r.name == name) return &r;
  // Reached when no row matches, which includes an empty name, since no row has one. Null means
  // the name is not in this table, which differs from a known function whose kernel yields #N/A,
  // so callers must test the pointer before reading the row.
  return nullptr;
}

}  // namespace functions::dist
