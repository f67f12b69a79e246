#pragma once
// Kernels of the statistical table's distribution, test and special-function rows:
// normal, lognormal, exponential, gamma, beta, Weibull, Student's t, chi-squared, F,
// binomial, negative binomial, Poisson and hypergeometric distributions, PROB, the
// hypothesis tests and the confidence half-widths.
//
// `distribution_rows()` holds the finished table rows (name, lift mask, signature,
// description, arity, kernel, category); the statistical table splices them into its
// own ordered list by name. Every kernel has the FnSpec implementation signature and
// passes its result through util::finish.
#include <span>
#include <string_view>

#include "functions/functions.h"

namespace functions::dist {

// Complete rows, in the statistical table's relative order, for splicing by name.
std::span<const FnSpec> distribution_rows();
// The row of that name among distribution_rows(), or nullptr.
const FnSpec* distribution_row(std::string_view name);

// ---- numeric helpers (plain doubles; NaN outside the domain) ------------------
// Probability that a t variable with v degrees of freedom exceeds |x|.
double t_tail(double x, double v);
// ln(1 + x^2 / v), also where x^2 overflows.
double t_log1p_sq(double x, double v);
// Upper-tail t quantile: 0 for q >= 0.5, else x > 0 with t_tail(x, v) = q.
double t_inv_upper(double q, double v);
// F distribution function and its upper tail, each computed directly (neither as 1 minus
// the other), also where x d1 overflows; NaN for a negative x.
double f_cdf(double x, double d1, double d2);
double f_sf(double x, double d1, double d2);
// Binomial probability of exactly k, of at most k and of more than k successes in n
// trials; the last is computed directly, not as 1 minus the second.
double binom_pmf(double k, double n, double p);
double binom_cdf(double k, double n, double p);
double binom_sf(double k, double n, double p);

// Quantiles behind the inverse distribution functions (special::invert_positive).
namespace quantile {
double chi(double p, double k);                   // P(k/2, x/2) = p
double chi_rt(double q, double k);                // Q(k/2, x/2) = q
double f(double p, double d1, double d2);         // left-tailed F
double f_rt(double q, double d1, double d2);      // right-tailed F
double gamma(double p, double alpha, double beta);  // P(alpha, x/beta) = p
double beta(double p, double alpha, double beta);   // I_x(alpha, beta) = p
}  // namespace quantile

// ---- row kernels: continuous distributions ------------------------------------
Value norm_dist(Args args, Ctx& ctx);     // NORM.DIST, NORMDIST
Value norm_inv_fn(Args args, Ctx& ctx);   // NORM.INV, NORMINV
Value norm_s_dist(Args args, Ctx& ctx);   // NORM.S.DIST, NORMSDIST
Value norm_s_inv(Args args, Ctx& ctx);    // NORM.S.INV, NORMSINV
Value expon_dist(Args args, Ctx& ctx);    // EXPON.DIST, EXPONDIST
Value gamma_fn(Args args, Ctx& ctx);      // GAMMA
Value gamma_dist(Args args, Ctx& ctx);    // GAMMA.DIST, GAMMADIST
Value gamma_inv(Args args, Ctx& ctx);     // GAMMA.INV, GAMMAINV
Value gammaln(Args args, Ctx& ctx);       // GAMMALN, GAMMALN.PRECISE
Value beta_dist(Args args, Ctx& ctx);     // BETA.DIST
Value betadist(Args args, Ctx& ctx);      // BETADIST
Value beta_inv(Args args, Ctx& ctx);      // BETA.INV, BETAINV
Value lognorm_dist(Args args, Ctx& ctx);  // LOGNORM.DIST, LOGNORMDIST
Value lognorm_inv(Args args, Ctx& ctx);   // LOGNORM.INV, LOGINV
Value weibull_dist(Args args, Ctx& ctx);  // WEIBULL.DIST, WEIBULL
Value fisher(Args args, Ctx& ctx);        // FISHER
Value fisherinv(Args args, Ctx& ctx);     // FISHERINV
Value phi(Args args, Ctx& ctx);           // PHI
Value gauss(Args args, Ctx& ctx);         // GAUSS

// ---- row kernels: Student's t, chi-squared and F -------------------------------
Value t_dist(Args args, Ctx& ctx);         // T.DIST
Value t_dist_2t(Args args, Ctx& ctx);      // T.DIST.2T
Value t_dist_rt(Args args, Ctx& ctx);      // T.DIST.RT
Value tdist(Args args, Ctx& ctx);          // TDIST
Value t_inv(Args args, Ctx& ctx);          // T.INV
Value t_inv_2t(Args args, Ctx& ctx);       // T.INV.2T, TINV
Value chisq_dist(Args args, Ctx& ctx);     // CHISQ.DIST
Value chisq_dist_rt(Args args, Ctx& ctx);  // CHISQ.DIST.RT, CHIDIST
Value chisq_inv(Args args, Ctx& ctx);      // CHISQ.INV
Value chisq_inv_rt(Args args, Ctx& ctx);   // CHISQ.INV.RT, CHIINV
Value f_dist(Args args, Ctx& ctx);         // F.DIST
Value f_dist_rt(Args args, Ctx& ctx);      // F.DIST.RT, FDIST
Value f_inv(Args args, Ctx& ctx);          // F.INV
Value f_inv_rt(Args args, Ctx& ctx);       // F.INV.RT, FINV

// ---- row kernels: discrete distributions ----------------------------------------
Value prob(Args args, Ctx& ctx);              // PROB
Value binom_dist(Args args, Ctx& ctx);        // BINOM.DIST, BINOMDIST
Value binom_dist_range(Args args, Ctx& ctx);  // BINOM.DIST.RANGE
Value binom_inv(Args args, Ctx& ctx);         // BINOM.INV, CRITBINOM
Value poisson_dist(Args args, Ctx& ctx);      // POISSON.DIST, POISSON
Value hypgeom_dist(Args args, Ctx& ctx);      // HYPGEOM.DIST, HYPGEOMDIST
Value negbinom_dist(Args args, Ctx& ctx);     // NEGBINOM.DIST, NEGBINOMDIST

// ---- row kernels: hypothesis tests and confidence intervals ----------------------
Value t_test(Args args, Ctx& ctx);           // T.TEST, TTEST
Value chisq_test(Args args, Ctx& ctx);       // CHISQ.TEST, CHITEST
Value f_test(Args args, Ctx& ctx);           // F.TEST, FTEST
Value confidence_norm(Args args, Ctx& ctx);  // CONFIDENCE, CONFIDENCE.NORM
Value confidence_t(Args args, Ctx& ctx);     // CONFIDENCE.T
Value z_test(Args args, Ctx& ctx);           // Z.TEST, ZTEST

}  // namespace functions::dist
