// Financial category: the table of rows, and the time-value-of-money and
// cash-flow kernels. Depreciation, day counts, securities, bonds and currency
// conversions live in their own sources.
#include "functions/financial.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/parse.h"
#include "core/text.h"
#include "financial_kernels.h"

namespace functions::financial {

namespace {
namespace tvm_detail {

using util::Res;

// The payment-timing flag: any non-zero type means payments at period start.
Res<int> timing(Args a, std::size_t i) {
  FN_TRY(double t, util::opt_num(a, i, 0));
  return t != 0 ? 1 : 0;
}

// Payment of an annuity; rate 0 pays the principal off evenly.
double payment(double r, double n, double pv, double fv, int t) {
  // With rate 0, q is 1 and the general formula below would be 0/0, so this case is split off.
  if (r == 0) return -(pv + fv) / n;
  const double q = std::pow(1 + r, n);
  // The result has the opposite sign to the money received. With r = 0.1, n = 2, pv = 100, fv = 0
  // and t = 0, q is 1.21 and the payment is -(121 * 0.1) / 0.21, about -57.62. With t = 1 the
  // divisor grows by 1 + r, because each payment is made one period earlier.
  return -(pv * q + fv) * r / ((q - 1) * (1 + r * t));
}

// PMT checks only for a zero period count, which would divide by zero in both branches of
// payment().
Res<double> pmt(Args a) {
  FN_TRY(double r, util::num(a, 0));
  FN_TRY(double n, util::num(a, 1));
  FN_TRY(double pv, util::num(a, 2));
  FN_TRY(double fv, util::opt_num(a, 3, 0));
  FN_TRY(int t, timing(a, 4));
  if (n == 0) return std::unexpected(CellError::Num);
  return payment(r, n, pv, fv, t);
}

// Arguments shared by IPMT and PPMT. per_args() fills this by position, so the field order must
// match its return statement.
struct PerArgs {
  double r, per, n, pv, fv;
  int t;
};
// Reads and checks the common argument list once, so that IPMT and PPMT accept and reject the same
// input. The period is 1-based and may equal n but not exceed it; as per must be at least 1, a
// negative n is rejected as well.
Res<PerArgs> per_args(Args a) {
  FN_TRY(double r, util::num(a, 0));
  FN_TRY(double per, util::num(a, 1));
  FN_TRY(double n, util::num(a, 2));
  FN_TRY(double pv, util::num(a, 3));
  FN_TRY(double fv, util::opt_num(a, 4, 0));
  FN_TRY(int t, timing(a, 5));
  if (n == 0 || per < 1 || per > n) return std::unexpected(CellError::Num);
  return PerArgs{r, per, n, pv, fv, t};
}

// The formula sits in the shared ipmt_calc(), which does no range checks of its own, so per_args()
// has to run first.
Res<double> ipmt(Args a) {
  FN_TRY(PerArgs p, per_args(a));
  return ipmt_calc(p.r, p.per, p.n, p.pv, p.fv, p.t);
}

// Principal is what remains of the constant payment once interest is taken out, so IPMT + PPMT
// equals PMT for the same arguments. For r = 0.1, n = 2, pv = 100, period 2 gives -57.62 - (-5.24)
// = -52.38.
Res<double> ppmt(Args a) {
  FN_TRY(PerArgs p, per_args(a));
  return payment(p.r, p.n, p.pv, p.fv, p.t) - ipmt_calc(p.r, p.per, p.n, p.pv, p.fv, p.t);
}

// PV = -(fv + pmt(1 + rt)(q - 1)/r)/q
Res<double> pv(Args a) {
  FN_TRY(double r, util::num(a, 0));
  FN_TRY(double n, util::num(a, 1));
  FN_TRY(double p, util::num(a, 2));
  FN_TRY(double fv, util::opt_num(a, 3, 0));
  FN_TRY(int t, timing(a, 4));
  // As r goes to 0, (q - 1)/r tends to n and q to 1, which leaves this sum and avoids dividing by
  // zero.
  if (r == 0) return -(n * p + fv);
  const double q = std::pow(1 + r, n);
  return -(fv + p * (1 + r * t) * (q - 1) / r) / q;
}

// FV = -(pv q + pmt(1 + rt)(q - 1)/r)
Res<double> fv(Args a) {
  FN_TRY(double r, util::num(a, 0));
  FN_TRY(double n, util::num(a, 1));
  FN_TRY(double p, util::num(a, 2));
  FN_TRY(double pv, util::opt_num(a, 3, 0));
  FN_TRY(int t, timing(a, 4));
  // Same zero-rate limit as in pv(): n payments simply add up.
  if (r == 0) return -(pv + n * p);
  const double q = std::pow(1 + r, n);
  return -(pv * q + p * (1 + r * t) * (q - 1) / r);
}

// NPER = ln((a - r fv)/(r pv + a)) / ln(1 + r) with a = pmt(1 + rt)
Res<double> nper(Args a) {
  FN_TRY(double r, util::num(a, 0));
  FN_TRY(double p, util::num(a, 1));
  FN_TRY(double pv, util::num(a, 2));
  FN_TRY(double fv, util::opt_num(a, 3, 0));
  FN_TRY(int t, timing(a, 4));
  // Without interest the count is a plain division, which needs a non-zero payment.
  if (r == 0) {
    if (p == 0) return std::unexpected(CellError::Num);
    return -(pv + fv) / p;
  }
  const double am = p * (1 + r * t);
  // d is zero when the payment exactly covers the interest: r = 0.1, pv = 100 and p = -10 give 10
  // - 10 = 0, the balance never moves and no period count exists. A rate of -1 or below would
  // leave log(1 + r) undefined.
  const double d = r * pv + am;
  if (d == 0 || r <= -1) return std::unexpected(CellError::Num);
  // x is the growth factor (1 + r)^nper that the answer must produce, so it has to be positive
  // before its logarithm is taken. With r = 0.1, pv = 100, fv = 0 and p = -5 it is -5 / 5 = -1,
  // meaning the payment is below the interest and the debt is never cleared.
  const double x = (am - r * fv) / d;
  if (x <= 0) return std::unexpected(CellError::Num);
  return std::log(x) / std::log(1 + r);
}

// The annuity balance whose root RATE finds.
Res<double> rate(Args a) {
  FN_TRY(double n, util::num(a, 0));
  FN_TRY(double p, util::num(a, 1));
  FN_TRY(double pv, util::num(a, 2));
  FN_TRY(double fv, util::opt_num(a, 3, 0));
  FN_TRY(int t, timing(a, 4));
  FN_TRY(double guess, util::opt_num(a, 5, 0.1));
  if (n <= 0) return std::unexpected(CellError::Num);
  // The balance as a function of the rate: loan, payments and final value all carried to the end
  // of the term. It is zero exactly where the four amounts fit together.
  auto f = [=](double x) {
    // (q - 1) / x is 0/0 at x = 0 and loses its digits close to it, so the limit n is used there.
    // The solver does evaluate at 0, which is one of its grid points.
    if (std::fabs(x) < 1e-12) return pv + p * n + fv;
    const double q = std::pow(1 + x, n);
    return pv * q + p * (1 + x * t) * (q - 1) / x + fv;
  };
  return solve_rate(f, guess);
}

// Interest over periods s..e of a loan (or the principal when `principal`).
Res<double> cumulative(Args a, bool principal) {
  // Sums period by period instead of using a closed form. All six arguments are required, and
  // unlike timing() the type must be exactly 0 or 1.
  FN_TRY(double r, util::num(a, 0));
  FN_TRY(double nper, util::num(a, 1));
  FN_TRY(double pv, util::num(a, 2));
  FN_TRY(double start, util::num(a, 3));
  FN_TRY(double end, util::num(a, 4));
  FN_TRY(double type, util::num(a, 5));
  // Fractional periods are cut towards zero before the range checks, so a start of 0.9 becomes 0
  // and is rejected.
  const double s = std::trunc(start), e = std::trunc(end), n = std::trunc(nper);
  // The last two limits protect the loop below: period numbers up to 1e15 are exact in a double,
  // so ++p always advances, and the span limit bounds the number of passes.
  if (e > n || r <= 0 || n <= 0 || pv <= 0 || s < 1 || e < s || (type != 0 && type != 1) || n > 1e15 ||
      e - s > 10'000'000)
    return std::unexpected(CellError::Num);
  const int t = type != 0 ? 1 : 0;
  const double q = std::pow(1 + r, n);
  // The same value as payment() with fv = 0. It is negative for a positive pv, which is why the
  // balance below adds it.
  const double pay = -r * (pv * q) / ((q - 1) * (1 + r * t));
  double sum = 0;
  for (double p = s; p <= e; ++p) {
    double interest = 0;
    // A payment made at the very start of the loan carries no interest, so with t = 1 all of
    // period 1 counts as principal.
    if (!(p == 1 && t == 1)) {
      const double qp = std::pow(1 + r, p - 1);
      // The bracket is the balance left after p - 1 periods, and interest is charged on it with a
      // negative sign. For r = 0.1, n = 2, pv = 100 and t = 0 the two periods give -10 and -5.24.
      interest = -r * (pv * qp + (1 + r * t) * pay * (qp - 1) / r);
      // With payments at period start, the interest is settled one period earlier and is
      // discounted by that period.
      if (t == 1) interest /= 1 + r;
    }
    sum += principal ? pay - interest : interest;
  }
  return sum;
}

// NPV = sum v_i / (1 + r)^i, i from 1
Res<double> npv(Args a) {
  FN_TRY(double r, util::num(a, 0));
  // A rate of -1 would make every discount factor zero.
  if (r == -1) return std::unexpected(CellError::Div0);
  double sum = 0, div = 1;
  auto walked = util::for_each_number(a.subspan(1), [&](double v) {
    // The divisor is advanced before it is used, so even the first value is discounted by one
    // period. At r = 0.1 the values 110 and 121 give 100 + 100 = 200. The factor moves on only for
    // values the walker passes in.
    div *= 1 + r;
    sum += v / div;
  });
  if (!walked) return std::unexpected(walked.error());
  return sum;
}

Res<double> xnpv(Args a) {
  FN_TRY(double r, util::num(a, 0));
  // The exponents below can be fractional, and a base of zero or less has no usable fractional
  // power.
  if (r <= -1) return std::unexpected(CellError::Num);
  FN_TRY(DatedFlows d, dated_flows(a[1].value, a[2].value));
  double sum = 0;
  // Time is counted in years of 365 days from the first date, so a flow 365 days later is divided
  // by 1 + r once. dated_flows() rejects dates before the first, which keeps the exponents at zero
  // or more. With no flows the loop does not run and the result is 0.
  for (std::size_t i = 0; i < d.values.size(); ++i)
    sum += d.values[i] / std::pow(1 + r, (d.dates[i] - d.dates[0]) / 365);
  return sum;
}

// Discount factors are positive for any rate above -1, so flows of a single sign can never sum to
// zero. Both signs are necessary but do not guarantee a root; the solver may still fail. An empty
// list returns false.
bool has_both_signs(const std::vector<double>& v) {
  return std::any_of(v.begin(), v.end(), [](double x) { return x > 0; }) &&
         std::any_of(v.begin(), v.end(), [](double x) { return x < 0; });
}

// IRR: the rate where sum v_i / (1 + x)^i (i from 0) is zero.
Res<double> irr(Args a) {
  FN_TRY(std::vector<double> v, util::array_numbers(a[0].value));
  FN_TRY(double guess, util::opt_num(a, 1, 0.1));
  if (!has_both_signs(v)) return std::unexpected(CellError::Num);
  // The lambda holds v by reference, which is fine because solve_rate() runs before irr() returns.
  auto f = [&v](double x) {
    double sum = 0, div = 1;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // The first flow is not discounted, in contrast to npv(), where the first value already is.
      if (i > 0) div *= 1 + x;
      sum += v[i] / div;
    }
    return sum;
  };
  return solve_rate(f, guess);
}

Res<double> xirr(Args a) {
  FN_TRY(DatedFlows d, dated_flows(a[0].value, a[1].value));
  FN_TRY(double guess, util::opt_num(a, 2, 0.1));
  // This also stops an empty list before the solver is started.
  if (!has_both_signs(d.values)) return std::unexpected(CellError::Num);
  auto f = [&d](double x) {
    double sum = 0;
    for (std::size_t i = 0; i < d.values.size(); ++i)
      sum += d.values[i] / std::pow(1 + x, (d.dates[i] - d.dates[0]) / 365);
    return sum;
  };
  return solve_rate(f, guess);
}

// MIRR = (-S+ (1 + reinvest)^(n-1) / S-)^(1/(n-1)) - 1
Res<double> mirr(Args a) {
  FN_TRY(std::vector<double> v, util::array_numbers(a[0].value));
  FN_TRY(double fin, util::num(a, 1));
  FN_TRY(double reinv, util::num(a, 2));
  const std::size_t n = v.size();
  // n - 1 is used as a divisor below, so a single flow cannot be handled.
  if (n < 2) return std::unexpected(CellError::Div0);
  double pos = 0, neg = 0;
  // Inflows are discounted at the reinvestment rate and outflows at the finance rate, both by
  // their position in the list; zeros add nothing but still take up a period. For -100, 60, 60
  // with a reinvestment rate of 0.1, pos is about 104.13, which grows to 126 over two periods, and
  // the result is sqrt(1.26) - 1, about 0.1225.
  for (std::size_t i = 0; i < n; ++i) {
    if (v[i] > 0) pos += v[i] / std::pow(1 + reinv, static_cast<double>(i));
    if (v[i] < 0) neg += v[i] / std::pow(1 + fin, static_cast<double>(i));
  }
  // Without an outflow the ratio has no divisor, and without an inflow there is no return to
  // measure.
  if (pos == 0 || neg == 0) return std::unexpected(CellError::Div0);
  const double m = static_cast<double>(n - 1);
  return std::pow(-pos * std::pow(1 + reinv, m) / neg, 1 / m) - 1;
}

Res<double> fvschedule(Args a) {
  FN_TRY(double amount, util::num(a, 0));
  // Multiplies the amount by one factor per rate, in order. Empty cells are skipped, which equals
  // a rate of 0, while text and other non-numbers fail the whole call. 100 with 0.1, an empty cell
  // and 0.2 becomes 132.
  for (const Value& v : util::flatten(a.subspan(1, 1))) {
    if (v.is_empty()) continue;
    if (v.is_error()) return std::unexpected(v.as_error());
    if (!v.is_number()) return std::unexpected(CellError::Value);
    amount *= 1 + v.as_number();
  }
  return amount;
}

// EFFECT = (1 + nominal/m)^m - 1
Res<double> effect(Args a) {
  FN_TRY(double nom, util::num(a, 0));
  FN_TRY(double np, util::num(a, 1));
  // The compounding count is cut to a whole number before it is checked, so 12.9 counts as 12 and
  // 0.9 is rejected. A nominal rate of 0.12 with 12 periods gives 1.01^12 - 1, about 0.1268.
  const double m = std::trunc(np);
  if (nom <= 0 || m < 1) return std::unexpected(CellError::Num);
  return std::pow(1 + nom / m, m) - 1;
}

// NOMINAL = m((1 + effect)^(1/m) - 1)
Res<double> nominal(Args a) {
  FN_TRY(double eff, util::num(a, 0));
  FN_TRY(double np, util::num(a, 1));
  // Truncated as in effect(), so the two functions invert each other for the same period count.
  const double m = std::trunc(np);
  if (eff <= 0 || m < 1) return std::unexpected(CellError::Num);
  return m * (std::pow(1 + eff, 1 / m) - 1);
}

// ISPMT = pv rate (per/nper - 1)
Res<double> ispmt(Args a) {
  FN_TRY(double r, util::num(a, 0));
  FN_TRY(double per, util::num(a, 1));
  FN_TRY(double n, util::num(a, 2));
  FN_TRY(double pv, util::num(a, 3));
  if (n == 0) return std::unexpected(CellError::Div0);
  // The balance falls in equal steps, with per counted from 0: at per = 0 interest is due on the
  // full pv, at per = n on nothing. With r = 0.1, pv = 100, n = 4 and per = 1 the result is -7.5.
  return pv * r * (per / n - 1);
}

// PDURATION = (ln fv - ln pv) / ln(1 + rate)
Res<double> pduration(Args a) {
  FN_TRY(double r, util::num(a, 0));
  FN_TRY(double pv, util::num(a, 1));
  FN_TRY(double fv, util::num(a, 2));
  // Every logarithm needs a positive argument, and a rate of 0 would make the divisor log(1) = 0.
  // Growing 100 to 121 at 0.1 takes 2 periods.
  if (r <= 0 || pv <= 0 || fv <= 0) return std::unexpected(CellError::Num);
  return (std::log(fv) - std::log(pv)) / std::log(1 + r);
}

// RRI = (fv/pv)^(1/nper) - 1
Res<double> rri(Args a) {
  FN_TRY(double n, util::num(a, 0));
  FN_TRY(double pv, util::num(a, 1));
  FN_TRY(double fv, util::num(a, 2));
  // nper and pv are both divisors here. 100 growing to 121 over 2 periods gives sqrt(1.21) - 1 =
  // 0.1.
  if (n <= 0 || pv == 0) return std::unexpected(CellError::Num);
  return std::pow(fv / pv, 1 / n) - 1;
}

}  // namespace tvm_detail
}  // namespace

// ---- shared operations ----

double ipmt_calc(double r, double per, double nper, double pv, double fv, int t) {
  // Callers must pass a period that is already in range. Returning early for rate 0 also keeps the
  // divisions by q - 1 and r below from being 0/0.
  if ((per == 1 && t == 1) || r == 0) return 0;
  const double q = std::pow(1 + r, nper);
  // p is the payment with its sign turned round, positive for a positive pv, so the balance below
  // subtracts it.
  const double p = r * (pv * q + fv) / ((q - 1) * (1 + r * t));
  const double qp = std::pow(1 + r, per - 1);
  // The bracket is the balance after per - 1 payments. For r = 0.1, nper = 2, pv = 100 and per = 2
  // it is 110 - 57.62 = 52.38, and the interest is -5.24.
  double interest = -r * (pv * qp - (1 + r * t) * p * (qp - 1) / r);
  if (t == 1) interest /= 1 + r;
  return interest;
}

namespace {
namespace rate_solver_detail {
// A settled Newton point is a root only when F changes sign right around it (or is
// exactly zero there); a small |F| alone is no proof when F's terms are huge or F
// flattens out near -1. The sign change is then bisected down to full precision.
std::optional<double> polish_root(const std::function<double(double)>& f, double x) {
  const double fx = f(x);
  if (!std::isfinite(fx)) return std::nullopt;
  if (fx == 0) return x;
  // The window around x starts very narrow and widens tenfold per try, so the tightest sign change
  // is taken. The floor of 1e-3 gives it a width even when x is 0.
  for (double rel = 1e-12; rel <= 1e-6; rel *= 10) {
    const double d = rel * std::max(std::fabs(x), 1e-3);
    // The left end is held above -1, where 1 + x would reach zero or turn negative.
    double a = std::max(x - d, -1 + 1e-15), b = x + d;
    double fa = f(a), fb = f(b);
    if (!std::isfinite(fa) || !std::isfinite(fb)) continue;
    // Take the half of [a, b] around x that holds the sign change.
    if ((fa < 0) != (fx < 0)) {
      b = x;
    } else if ((fb < 0) != (fx < 0)) {
      a = x;
      // a_neg below is taken from fa, so it must follow a. fb is not read again and can stay as it
      // is.
      fa = fx;
    } else {
      continue;
    }
    const bool a_neg = fa < 0;
    // Throughout the loop f(a) keeps the sign recorded in a_neg and f(b) does not, so the root
    // stays enclosed.
    for (int k = 0; k < 100; ++k) {
      const double m = a + (b - a) / 2;
      // Once a and b are neighbouring doubles, the midpoint rounds to one of them and no further
      // halving is possible.
      if (m <= a || m >= b) break;
      const double fm = f(m);
      if (fm == 0) return m;
      if ((fm < 0) == a_neg)
        a = m;
      else
        b = m;
    }
    return a + (b - a) / 2;
  }
  return std::nullopt;
}
}  // namespace rate_solver_detail
}  // namespace

Res<double> solve_rate(const std::function<double(double)>& f, double guess) {
  // Starting points for Newton's method, tried in order until one yields a confirmed root. The
  // first entry is only a placeholder for the caller's guess, so its 0 is not used. When several
  // roots exist, the order decides which one is returned.
  static constexpr double kStarts[] = {0, 0.1, 0.01, 0.5, -0.5, 1.0, 0.001, 5.0, -0.9, 10.0};
  for (std::size_t s = 0; s < std::size(kStarts); ++s) {
    double x = s == 0 ? guess : kStarts[s];
    for (int step = 0; step < 200; ++step) {
      const double fx = f(x);
      if (!std::isfinite(fx)) break;
      // Step for a central difference, scaled to x; the floor of 0.001 keeps it at 1e-9 or more so
      // that it does not vanish at x = 0.
      const double h = std::max(std::fabs(x), 0.001) * 1e-6;
      const double d = (f(x + h) - f(x - h)) / (2 * h);
      // A flat or undefined slope gives no usable step, so this start is abandoned and the next
      // one tried.
      if (d == 0 || !std::isfinite(d)) break;
      double next = x - fx / d;
      if (next <= -1) {
        // A step to -1 or below is replaced by the midpoint between x and -1: from x = -0.5 it
        // goes to -0.75. If x itself was already at or below -1, as a guess can be, the midpoint
        // is too, and the search restarts just above -1.
        next = (x - 1) / 2;
        if (next <= -1) next = -0.999999999;
      }
      // The tolerance is relative for large rates and absolute (1e-12) for rates below 1 in size.
      if (std::fabs(next - x) < 1e-12 * std::max(std::fabs(next), 1.0)) {
        if (next <= -1) break;
        // A settled step is not accepted by itself; if polish_root() finds no sign change, the
        // search moves on to the next start.
        if (auto root = rate_solver_detail::polish_root(f, next)) return *root;
        break;
      }
      x = next;
    }
  }
  // Newton found nothing: bisect the first bracketing pair of a fixed grid.
  static constexpr double kGrid[] = {-0.999999, -0.99, -0.9, -0.5, -0.2, 0,   0.05, 0.1,
                                     0.2,       0.5,   1,    2,    5,    10,  100,  1000};
  for (std::size_t i = 0; i + 1 < std::size(kGrid); ++i) {
    double a = kGrid[i], b = kGrid[i + 1];
    const double fa = f(a), fb = f(b);
    // Pairs with an undefined end or the same sign at both ends hold no visible root and are
    // skipped. Roots outside -0.999999 to 1000 are not found by this fallback.
    if (!std::isfinite(fa) || !std::isfinite(fb) || fa * fb > 0) continue;
    const bool a_nonneg = fa >= 0;
    // A fixed count replaces a tolerance: even the widest interval, 900, is far below double
    // resolution after 200 halvings.
    for (int k = 0; k < 200; ++k) {
      const double m = (a + b) / 2;
      if ((f(m) >= 0) == a_nonneg)
        a = m;
      else
        b = m;
    }
    const double root = (a + b) / 2;
    if (!std::isfinite(root)) return std::unexpected(CellError::Num);
    return root;
  }
  return std::unexpected(CellError::Num);
}

// Pairs up flows and dates by position. Each position checks its value before its date, so the
// first faulty cell in that order decides the error returned. Text is accepted for a date if it
// parses as a number, but never for a value.
Res<DatedFlows> dated_flows(const Value& values, const Value& dates) {
  util::ArrayRef vs(values), ds(dates);
  if (vs.size() != ds.size()) return std::unexpected(CellError::Num);
  DatedFlows out;
  out.values.reserve(vs.size());
  out.dates.reserve(vs.size());
  for (std::size_t i = 0; i < vs.size(); ++i) {
    const Value& v = vs[i];
    if (v.is_error()) return std::unexpected(v.as_error());
    if (!v.is_number()) return std::unexpected(CellError::Value);
    out.values.push_back(v.as_number());
    const Value& d = ds[i];
    double day = 0;
    if (d.is_number()) {
      day = d.as_number();
    } else if (d.is_text()) {
      auto n = core::parse::parse_numeric(core::text::trim(d.as_text()), false);
      if (!n) return std::unexpected(CellError::Value);
      day = n->value;
    } else if (d.is_error()) {
      return std::unexpected(d.as_error());
    } else {
      return std::unexpected(CellError::Value);
    }
    // Any time of day is dropped, so 45000.75 counts as day 45000 and exponents rest on whole
    // days.
    out.dates.push_back(std::trunc(day));
  }
  // Runs after all cells are read, so a cell error takes precedence over a bad date. Later dates
  // may be in any order as long as none is before the first one, which is the base for xnpv() and
  // xirr().
  for (double d : out.dates)
    if (d < 0 || d < out.dates[0]) return std::unexpected(CellError::Num);
  return out;
}

namespace kernels {
// Each line ties a kernel name used in kRows to its implementation. CUMIPMT and CUMPRINC share
// cumulative() and differ only in the flag.
FN_EXPR_KERNEL(pmt, tvm_detail::pmt(args))
FN_EXPR_KERNEL(ipmt, tvm_detail::ipmt(args))
FN_EXPR_KERNEL(ppmt, tvm_detail::ppmt(args))
FN_EXPR_KERNEL(pv, tvm_detail::pv(args))
FN_EXPR_KERNEL(fv, tvm_detail::fv(args))
FN_EXPR_KERNEL(nper, tvm_detail::nper(args))
FN_EXPR_KERNEL(rate, tvm_detail::rate(args))
FN_EXPR_KERNEL(cumipmt, tvm_detail::cumulative(args, false))
FN_EXPR_KERNEL(cumprinc, tvm_detail::cumulative(args, true))
FN_EXPR_KERNEL(npv, tvm_detail::npv(args))
FN_EXPR_KERNEL(xnpv, tvm_detail::xnpv(args))
FN_EXPR_KERNEL(irr, tvm_detail::irr(args))
FN_EXPR_KERNEL(xirr, tvm_detail::xirr(args))
FN_EXPR_KERNEL(mirr, tvm_detail::mirr(args))
FN_EXPR_KERNEL(fvschedule, tvm_detail::fvschedule(args))
FN_EXPR_KERNEL(effect, tvm_detail::effect(args))
FN_EXPR_KERNEL(nominal, tvm_detail::nominal(args))
FN_EXPR_KERNEL(ispmt, tvm_detail::ispmt(args))
FN_EXPR_KERNEL(pduration, tvm_detail::pduration(args))
FN_EXPR_KERNEL(rri, tvm_detail::rri(args))
}  // namespace kernels

// ---- the table ----

namespace {
namespace fin_table {
using namespace kernels;
constexpr Category F = Category::Financial;
// The masks leave unlifted the positions that kernels read as whole ranges, such as the values of
// IRR. A mask may be shorter than the argument list: kLift1 has two entries but also serves the
// three arguments of XNPV and the open-ended list of NPV.
constexpr std::span<const std::uint8_t> all = kLiftAll;
constexpr std::uint8_t kLift1[] = {1, 0};        // first position only
constexpr std::uint8_t kLift2[] = {0, 1};        // second position only
constexpr std::uint8_t kLift3[] = {0, 0, 1};     // third position only
constexpr std::uint8_t kLift23[] = {0, 1, 1};    // second and third

// Each row gives name, lift mask, signature, description, minimum and maximum argument count,
// kernel and category. The counts must agree with what the kernel reads: xnpv() uses a[2] without
// a size check, so its minimum has to stay at 3, and optional arguments read through opt_num lie
// between the two counts. EUROCONVERT is the one row filed under AddIn.
constexpr FnSpec kRows[] = {
    {"PMT", all, "PMT(rate, nper, pv, [fv], [type])",
     "Periodic payment for a loan or annuity with constant payments and rate.", 3, 5, pmt, F},
    {"IPMT", all, "IPMT(rate, per, nper, pv, [fv], [type])", "Interest part of a given period's payment.", 4, 6,
       ipmt, F},
    {"PPMT", all, "PPMT(rate, per, nper, pv, [fv], [type])", "Principal part of a given period's payment.", 4,
       6, ppmt, F},
    {"PV", all, "PV(rate, nper, pmt, [fv], [type])", "Present value of a series of equal future payments.", 3,
       5, pv, F},
    {"FV", all, "FV(rate, nper, pmt, [pv], [type])",
     "Future value of an investment with constant payments and rate.", 3, 5, fv, F},
    {"NPER", all, "NPER(rate, pmt, pv, [fv], [type])",
     "Number of periods needed to pay off or accumulate an amount.", 3, 5, nper, F},
    {"RATE", all, "RATE(nper, pmt, pv, [fv], [type], [guess])",
     "Interest rate per period of an annuity, found iteratively.", 3, 6, rate, F},
    {"CUMIPMT", all, "CUMIPMT(rate, nper, pv, start_period, end_period, type)",
     "Total interest paid between two periods.", 6, 6, cumipmt, F},
    {"CUMPRINC", all, "CUMPRINC(rate, nper, pv, start_period, end_period, type)",
     "Total principal repaid between two periods.", 6, 6, cumprinc, F},
    {"NPV", kLift1, "NPV(rate, value1, [value2], ...)",
     "Net present value of periodic cash flows at a discount rate.", 2, kUnbounded, npv, F},
    {"XNPV", kLift1, "XNPV(rate, values, dates)", "Net present value of cash flows on specific dates.", 3, 3,
       xnpv, F},
    {"IRR", kLift2, "IRR(values, [guess])", "Internal rate of return of periodic cash flows.", 1, 2, irr, F},
    {"XIRR", kLift3, "XIRR(values, dates, [guess])", "Internal rate of return of cash flows on specific dates.",
       2, 3, xirr, F},
    {"MIRR", kLift23, "MIRR(values, finance_rate, reinvest_rate)",
     "Modified internal rate of return using separate borrow and reinvest rates.", 3, 3, mirr, F},
    {"FVSCHEDULE", kLift1, "FVSCHEDULE(principal, schedule)",
     "Future value of a principal after a series of compound rates.", 2, 2, fvschedule, F},
    {"EFFECT", all, "EFFECT(nominal_rate, npery)",
     "Effective annual rate from a nominal rate and compounding periods.", 2, 2, effect, F},
    {"NOMINAL", all, "NOMINAL(effect_rate, npery)",
     "Nominal annual rate from an effective rate and compounding periods.", 2, 2, nominal, F},
    {"ISPMT", all, "ISPMT(rate, per, nper, pv)",
     "Interest paid in a period of a loan with even principal payments.", 4, 4, ispmt, F},
    {"PDURATION", all, "PDURATION(rate, pv, fv)", "Periods needed for an investment to grow to a target value.",
       3, 3, pduration, F},
    {"RRI", all, "RRI(nper, pv, fv)", "Equivalent interest rate for the growth of an investment.", 3, 3, rri, F},
    {"DOLLARDE", all, "DOLLARDE(fractional_dollar, fraction)",
     "Converts a fractional price notation to a decimal number.", 2, 2, dollarde, F},
    {"DOLLARFR", all, "DOLLARFR(decimal_dollar, fraction)", "Converts a decimal price to fractional notation.",
       2, 2, dollarfr, F},
    {"SLN", all, "SLN(cost, salvage, life)", "Straight-line depreciation for one period.", 3, 3, sln, F},
    {"SYD", all, "SYD(cost, salvage, life, per)", "Sum-of-years'-digits depreciation for a period.", 4, 4, syd,
       F},
    {"DB", all, "DB(cost, salvage, life, period, [month])",
     "Fixed-declining-balance depreciation for a period.", 4, 5, db, F},
    {"DDB", all, "DDB(cost, salvage, life, period, [factor])",
     "Double-declining-balance (or other factor) depreciation for a period.", 4, 5, ddb, F},
    {"VDB", all, "VDB(cost, salvage, life, start_period, end_period, [factor], [no_switch])",
     "Declining-balance depreciation over any span of periods, switching to straight line.", 5, 7, vdb, F},
    {"AMORLINC", all, "AMORLINC(cost, date_purchased, first_period, salvage, period, rate, [basis])",
     "French linear depreciation prorated for the first period.", 6, 7, amorlinc, F},
    {"AMORDEGRC", all, "AMORDEGRC(cost, date_purchased, first_period, salvage, period, rate, [basis])",
     "French degressive depreciation with a life-based coefficient.", 6, 7, amordegrc, F},
    {"ACCRINT", all, "ACCRINT(issue, first_interest, settlement, rate, par, frequency, [basis], [calc_method])",
     "Accrued interest of a security paying periodic interest.", 6, 8, accrint, F},
    {"ACCRINTM", all, "ACCRINTM(issue, settlement, rate, [par], [basis])",
     "Accrued interest of a security paying interest at maturity.", 3, 5, accrintm, F},
    {"COUPDAYBS", all, "COUPDAYBS(settlement, maturity, frequency, [basis])",
     "Days from the start of the coupon period to settlement.", 3, 4, coupdaybs, F},
    {"COUPDAYS", all, "COUPDAYS(settlement, maturity, frequency, [basis])",
     "Days in the coupon period that contains settlement.", 3, 4, coupdays, F},
    {"COUPDAYSNC", all, "COUPDAYSNC(settlement, maturity, frequency, [basis])",
     "Days from settlement to the next coupon date.", 3, 4, coupdaysnc, F},
    {"COUPNCD", all, "COUPNCD(settlement, maturity, frequency, [basis])", "Next coupon date after settlement.",
       3, 4, coupncd, F},
    {"COUPPCD", all, "COUPPCD(settlement, maturity, frequency, [basis])",
     "Previous coupon date on or before settlement.", 3, 4, couppcd, F},
    {"COUPNUM", all, "COUPNUM(settlement, maturity, frequency, [basis])",
     "Number of coupons payable between settlement and maturity.", 3, 4, coupnum, F},
    {"DISC", all, "DISC(settlement, maturity, pr, redemption, [basis])", "Discount rate of a security.", 4, 5,
       disc, F},
    {"PRICEDISC", all, "PRICEDISC(settlement, maturity, discount, redemption, [basis])",
     "Price per 100 face value of a discounted security.", 4, 5, pricedisc, F},
    {"YIELDDISC", all, "YIELDDISC(settlement, maturity, pr, redemption, [basis])",
     "Annual yield of a discounted security.", 4, 5, yielddisc, F},
    {"INTRATE", all, "INTRATE(settlement, maturity, investment, redemption, [basis])",
     "Interest rate of a fully invested security.", 4, 5, intrate, F},
    {"RECEIVED", all, "RECEIVED(settlement, maturity, investment, discount, [basis])",
     "Amount received at maturity for a fully invested security.", 4, 5, received, F},
    {"TBILLPRICE", all, "TBILLPRICE(settlement, maturity, discount)",
     "Price per 100 face value of a Treasury bill.", 3, 3, tbillprice, F},
    {"TBILLYIELD", all, "TBILLYIELD(settlement, maturity, pr)", "Yield of a Treasury bill.", 3, 3, tbillyield,
       F},
    {"TBILLEQ", all, "TBILLEQ(settlement, maturity, discount)", "Bond-equivalent yield of a Treasury bill.", 3,
       3, tbilleq, F},
    {"PRICEMAT", all, "PRICEMAT(settlement, maturity, issue, rate, yld, [basis])",
     "Price per 100 face value of a security paying interest at maturity.", 5, 6, pricemat, F},
    {"YIELDMAT", all, "YIELDMAT(settlement, maturity, issue, rate, pr, [basis])",
     "Annual yield of a security paying interest at maturity.", 5, 6, yieldmat, F},
    {"PRICE", all, "PRICE(settlement, maturity, rate, yld, redemption, frequency, [basis])",
     "Price per 100 face value of a security paying periodic interest.", 6, 7, price, F},
    {"YIELD", all, "YIELD(settlement, maturity, rate, pr, redemption, frequency, [basis])",
     "Yield of a security paying periodic interest.", 6, 7, yield, F},
    {"DURATION", all, "DURATION(settlement, maturity, coupon, yld, frequency, [basis])",
     "Macaulay duration of a security with periodic interest.", 5, 6, duration, F},
    {"MDURATION", all, "MDURATION(settlement, maturity, coupon, yld, frequency, [basis])",
     "Modified duration of a security with periodic interest.", 5, 6, mduration, F},
    {"ODDFPRICE", all,
     "ODDFPRICE(settlement, maturity, issue, first_coupon, rate, yld, redemption, frequency, [basis])",
     "Price per 100 face value of a security with an odd first period.", 8, 9, oddfprice, F},
    {"ODDFYIELD", all,
     "ODDFYIELD(settlement, maturity, issue, first_coupon, rate, pr, redemption, frequency, [basis])",
     "Yield of a security with an odd first period.", 8, 9, oddfyield, F},
    {"ODDLPRICE", all,
     "ODDLPRICE(settlement, maturity, last_interest, rate, yld, redemption, frequency, [basis])",
     "Price per 100 face value of a security with an odd last period.", 7, 8, oddlprice, F},
    {"ODDLYIELD", all,
     "ODDLYIELD(settlement, maturity, last_interest, rate, pr, redemption, frequency, [basis])",
     "Yield of a security with an odd last period.", 7, 8, oddlyield, F},
    {"EUROCONVERT", all,
     "EUROCONVERT(number, source, target, [full_precision], [triangulation_precision])",
     "Converts between the euro and the former euro member currencies at the fixed rates.", 3, 5, euroconvert,
       Category::AddIn},
};
}  // namespace fin_table
}  // namespace

// The span points into a constexpr array with static storage, so it stays valid for the whole run
// and callers need not copy it.
std::span<const FnSpec> specs() { return fin_table::kRows; }

}  // namespace functions::financial
