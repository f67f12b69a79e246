// The nonlinear method: an augmented-Lagrangian search around projected gradient
// steps with finite-difference gradients, Barzilai-Borwein step lengths and
// backtracking. Every evaluation counts against the run's limit.
#include <algorithm>
#include <cmath>
#include <limits>

#include "cmd/solver.h"

namespace engine::cmd::solver {

namespace {
namespace nlp_detail {

constexpr std::size_t kOuterPasses = 40;
constexpr std::size_t kInnerSteps = 500;
constexpr std::size_t kLineTrials = 40;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The multipliers in lambda follow the order of senses, one per row, and mu is the penalty weight
// shared by all rows. The bounds are views, so the caller's arrays must outlive the search.
struct State {
  Evaluator& ev;
  std::span<const double> lower, upper;
  Goal goal;
  double target;
  std::vector<Sense> senses;
  std::vector<double> lambda;
  double mu = 10;

  double lo(std::size_t i) const { return i < lower.size() ? lower[i] : -kInf; }
  double hi(std::size_t i) const { return i < upper.size() ? upper[i] : kInf; }

  void clamp(std::vector<double>& x) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i] < lo(i)) x[i] = lo(i);
      if (x[i] > hi(i)) x[i] = hi(i);
    }
  }

  // Brings all goals to a minimisation: Max changes the sign, and ValueOf squares the miss, so 7
  // against a target of 10 gives 9.
  double minimised(double f) const {
    switch (goal) {
      case Goal::Max:
        return -f;
      case Goal::Min:
        return f;
      case Goal::ValueOf:
        return (f - target) * (f - target);
    }
    return f;
  }

  // After the flip a positive value means violated for both inequality senses.
  double signed_residual(std::size_t i, double r) const { return senses[i] == Sense::AtLeast ? -r : r; }

  // The objective plus a multiplier and penalty term per row. For an inequality with lambda 0 and
  // mu 10, a violation of 0.2 gives t = 2 and adds 4 / 20 = 0.2, while a slack row adds nothing.
  double merit(const Evaluator::Point& p) const {
    double l = minimised(p.objective);
    for (std::size_t i = 0; i < senses.size(); ++i) {
      const double g = signed_residual(i, i < p.residuals.size() ? p.residuals[i] : std::nan(""));
      if (senses[i] == Sense::Equal) {
        l += lambda[i] * g + mu / 2 * g * g;
      } else {
        // The order of arguments matters: std::max(NaN, 0.0) returns NaN, so an unusable residual
        // spoils the merit and the line search rejects the point.
        const double t = std::max(lambda[i] + mu * g, 0.0);
        l += (t * t - lambda[i] * lambda[i]) / (2 * mu);
      }
    }
    return l;
  }

  // A residual that is not a number satisfies no sense: it counts as violated.
  double violation(const Evaluator::Point& p) const {
    double v = 0;
    for (std::size_t i = 0; i < senses.size(); ++i) {
      const double r = i < p.residuals.size() ? p.residuals[i] : std::nan("");
      // Has to return at once, because std::max(v, NaN) gives v and would lose the bad residual.
      if (std::isnan(r)) return kInf;
      const double g = signed_residual(i, r);
      v = std::max(v, senses[i] == Sense::Equal ? std::abs(g) : std::max(g, 0.0));
    }
    return v;
  }

  // One partial derivative of the merit per variable; false when the limit was hit.
  bool gradient(std::vector<double>& x, std::vector<double>& g) {
    g.assign(x.size(), 0.0);
    for (std::size_t k = 0; k < x.size(); ++k) {
      const double xk = x[k];
      // The step grows with the variable: 0.002 at 2000, and never under 1e-6. At a bound the
      // outer point falls back to xk, giving a one-sided difference, hence the division by b - a.
      const double h = 1e-6 * std::max(std::abs(xk), 1.0);
      const double a = xk - h < lo(k) ? xk : xk - h;
      const double b = xk + h > hi(k) ? xk : xk + h;
      // A variable whose bounds coincide has no room to move; it keeps a zero derivative and costs
      // no evaluations.
      if (b <= a) continue;
      x[k] = a;
      auto pa = ev.eval(x);
      if (!pa) {
        // x is the caller's current point, so it is restored on failure as well.
        x[k] = xk;
        return false;
      }
      x[k] = b;
      auto pb = ev.eval(x);
      x[k] = xk;
      if (!pb) return false;
      const double d = (merit(*pb) - merit(*pa)) / (b - a);
      g[k] = std::isfinite(d) ? d : 0.0;
    }
    return true;
  }
};

// How far the search may carry the variables from their start before the run asks
// whether it is walking down a ray, and how much further along it it looks.
constexpr double kFarGrowth = 1e6;
constexpr double kRayStretch = 10;

double dot(std::span<const double> a, std::span<const double> b) {
  double s = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) s += a[i] * b[i];
  return s;
}

}  // namespace nlp_detail
}  // namespace

// Outer passes adjust the multipliers and the penalty; inner steps minimise the merit for fixed
// ones. x and px always describe the same accepted point, so the checks after the loops can judge
// it without evaluating again.
SolveResult nlp(Evaluator& ev, std::span<const double> x0, std::span<const double> lower,
                std::span<const double> upper, double target, Goal goal) {
  using namespace nlp_detail;
  using Kind = SolveResult::Kind;
  State st{ev, lower, upper, goal, target, {}, {}, 10};
  double scale = 1;
  for (const Row& row : ev.rows()) {
    st.senses.push_back(row.sense);
    if (!row.rhs_is_cell) scale = std::max(scale, std::abs(row.constant));
  }
  const std::size_t m = st.senses.size();
  st.lambda.assign(m, 0.0);
  // Tolerance relative to the largest constant right side: with 5000 it is 0.005, and with none
  // above 1 it is 1e-6.
  const double tau = 1e-6 * scale;
  const std::size_t n = x0.size();

  std::vector<double> x(x0.begin(), x0.end());
  st.clamp(x);
  auto first = ev.eval(x);
  if (!first) return SolveResult::of(Kind::LimitReached);
  Evaluator::Point px = std::move(*first);
  if (!std::isfinite(st.minimised(px.objective))) return SolveResult::of(Kind::Infeasible);
  const double diverged = (std::abs(st.minimised(px.objective)) + 1) * 1e15;
  double previous_violation = st.violation(px);

  bool at_limit = false;
  bool converged = false;
  double next_step = 0;
  std::vector<double> g, g2, x2(n), s(n), y(n);
  for (std::size_t pass = 0; pass < kOuterPasses && !at_limit; ++pass) {
    double l = st.merit(px);
    if (!st.gradient(x, g)) {
      at_limit = true;
      break;
    }
    double t;
    // The first step moves the steepest variable by one unit; later passes reuse the length the
    // previous one ended with.
    if (pass == 0) {
      double big = 0;
      for (double v : g) big = std::max(big, std::abs(v));
      t = big > 0 ? 1 / big : 1.0;
    } else {
      t = next_step;
    }
    bool inner_converged = false;
    std::size_t small = 0;
    for (std::size_t step = 0; step < kInnerSteps; ++step) {
      std::optional<Evaluator::Point> accepted;
      double l2 = 0;
      for (std::size_t trial = 0; trial < kLineTrials; ++trial) {
        for (std::size_t k = 0; k < n; ++k) x2[k] = x[k] - t * g[k];
        st.clamp(x2);
        auto p = ev.eval(x2);
        if (!p) {
          at_limit = true;
          break;
        }
        l2 = st.merit(*p);
        double decrease = 0;
        // Measured along the move after clamping, so variables held at a bound promise no
        // decrease. Failing trials quarter t.
        for (std::size_t k = 0; k < n; ++k) decrease += g[k] * (x[k] - x2[k]);
        if (std::isfinite(l2) && l2 <= l - 1e-4 * decrease) {
          accepted = std::move(*p);
          break;
        }
        t *= 0.25;
      }
      if (at_limit) break;
      // No tried length improved the merit enough, so the point counts as stationary for these
      // multipliers.
      if (!accepted) {
        inner_converged = true;
        if (ev.used() >= ev.limit()) at_limit = true;
        break;
      }
      if (std::abs(st.minimised(accepted->objective)) > diverged) return SolveResult::of(Kind::Unbounded);
      for (std::size_t k = 0; k < n; ++k)
        if (std::abs(x2[k]) > (std::abs(x0[k]) + 1) * 1e15) return SolveResult::of(Kind::Unbounded);
      double move = 0, size = 1;
      for (std::size_t k = 0; k < n; ++k) {
        move = std::max(move, std::abs(x2[k] - x[k]));
        size = std::max(size, std::abs(x2[k]));
      }
      const bool is_small = move <= 1e-10 * size || std::abs(l - l2) <= 1e-13 * (std::abs(l) + 1);
      // Three small steps in a row are needed to stop, as one short step can be chance.
      small = is_small ? small + 1 : 0;
      for (std::size_t k = 0; k < n; ++k) s[k] = x2[k] - x[k];
      x.swap(x2);
      px = std::move(*accepted);
      l = l2;
      if (small >= 3) {
        inner_converged = true;
        break;
      }
      if (!st.gradient(x, g2)) {
        at_limit = true;
        break;
      }
      for (std::size_t k = 0; k < n; ++k) y[k] = g2[k] - g[k];
      const double sy = dot(s, y);
      // For x squared, y is 2s and the step becomes 0.5, which lands on the minimum. Without
      // positive curvature the quotient is meaningless, so the step is quadrupled instead.
      t = sy > 0 ? std::clamp(dot(s, s) / sy, 1e-12, 1e12) : std::min(4 * t, 1e12);
      g.swap(g2);
      bool zero = true;
      for (double v : g) zero = zero && v == 0;
      if (zero) {
        inner_converged = true;
        break;
      }
      if (ev.used() >= ev.limit()) {
        at_limit = true;
        break;
      }
    }
    if (at_limit) break;
    next_step = t;  // the next pass starts with the step this one had ready
    const double v = st.violation(px);
    const bool pass_converged = v <= tau && inner_converged;
    for (std::size_t i = 0; i < m; ++i) {
      const double gi = st.signed_residual(i, i < px.residuals.size() ? px.residuals[i] : std::nan(""));
      if (std::isnan(gi)) continue;
      // Inequality multipliers stay at or above zero, while those of equalities may take either
      // sign.
      st.lambda[i] = st.senses[i] == Sense::Equal ? st.lambda[i] + st.mu * gi : std::max(st.lambda[i] + st.mu * gi, 0.0);
    }
    // The penalty grows tenfold unless this pass cut the violation to a quarter or less; the cap
    // keeps the merit from being swamped by it.
    if (v > 0.25 * previous_violation) st.mu = std::min(10 * st.mu, 1e10);
    // Demands a violation a hundred times below tau; without rows one settled inner loop is
    // enough.
    if ((v <= 1e-8 * scale && pass_converged) || (m == 0 && inner_converged)) {
      converged = true;
      break;
    }
    previous_violation = v;
  }

  const double v = st.violation(px);
  const double z = st.minimised(px.objective);
  if (v > 10 * tau) return SolveResult::of(at_limit ? Kind::LimitReached : Kind::Infeasible);
  // A search that stopped far out only because its steps ran short of the divergence
  // bound: when the point stretched further along the same ray from the start is still
  // feasible and better, the objective grows without limit.
  if (!at_limit) {
    double reach = 0, start = 0;
    for (std::size_t k = 0; k < n; ++k) {
      reach = std::max(reach, std::abs(x[k] - x0[k]));
      start = std::max(start, std::abs(x0[k]));
    }
    if (reach > kFarGrowth * (start + 1)) {
      std::vector<double> ray(n);
      for (std::size_t k = 0; k < n; ++k) ray[k] = x0[k] + kRayStretch * (x[k] - x0[k]);
      st.clamp(ray);
      auto far = ev.eval(ray);
      if (!far) {
        at_limit = true;
      } else if (st.violation(*far) <= tau && st.minimised(far->objective) < z - 1e-9 * (std::abs(z) + 1)) {
        return SolveResult::of(Kind::Unbounded);
      }
    }
  }
  // A target out of reach is no solution, however small the square got.
  if (goal == Goal::ValueOf && !at_limit && !(std::abs(px.objective - target) <= tau * std::max(1.0, std::abs(target))))
    return SolveResult::of(Kind::Infeasible);
  if (at_limit) return SolveResult::solved(std::move(x), z, false);
  if (converged) return SolveResult::solved(std::move(x), z, true);
  // The passes ran out without convergence, so the point counts as finished only if its violation
  // is within tau.
  return SolveResult::solved(std::move(x), z, v <= tau);
}

}  // namespace engine::cmd::solver
