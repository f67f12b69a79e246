// The solver's methods on plain functions: the linearity probe, the simplex and its
// tie rules, the integer search, and the nonlinear search.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "cmd/solver.h"

namespace solver_methods_test {

namespace sv = engine::cmd::solver;
using Kind = sv::SolveResult::Kind;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

sv::Row row(sv::Sense sense, double constant = 0) {
  sv::Row r;
  r.sense = sense;
  r.constant = constant;
  return r;
}

// ------------------------------------------------------------------ probe

TEST(SolverProbe, LinearNonlinearAndErrors) {
  std::vector<std::vector<double>> seen;
  sv::Evaluator lin(
      [&](std::span<const double> x) {
        seen.emplace_back(x.begin(), x.end());
        return sv::Evaluator::Point{{x[0] + x[1] - 4}, 3 * x[0] + 2 * x[1] + 7};
      },
      {row(sv::Sense::AtMost)}, 100);
  const double x0[] = {1, 2};
  auto lm = sv::linearize(lin, x0);
  ASSERT_TRUE(lm);
  EXPECT_EQ(lin.used(), 4u);
  EXPECT_EQ(lm->c, (std::vector<double>{3, 2}));
  EXPECT_EQ(lm->c0, 7);
  EXPECT_EQ(lm->a[0], (std::vector<double>{1, 1}));
  EXPECT_EQ(lm->k[0], -4);
  EXPECT_EQ(seen[1], (std::vector<double>{2, 2}));
  EXPECT_EQ(seen[3], (std::vector<double>{1 + 1.7, 2 - 0.8}));

  sv::Evaluator square([](std::span<const double> x) { return sv::Evaluator::Point{{x[0] * x[0]}, x[1]}; },
                       {row(sv::Sense::AtMost)}, 100);
  EXPECT_EQ(sv::linearize(square, x0).error(), "nonlinear");
  sv::Evaluator broken([](std::span<const double>) { return sv::Evaluator::Point{{}, kNaN}; }, {}, 100);
  EXPECT_EQ(sv::linearize(broken, x0).error(), "error");
  sv::Evaluator short_budget([](std::span<const double> x) { return sv::Evaluator::Point{{}, x[0]}; }, {}, 3);
  EXPECT_EQ(sv::linearize(short_budget, x0).error(), "budget");
}

TEST(SolverProbe, TestPointOffsetsAndHugeValues) {
  std::vector<double> last;
  sv::Evaluator ev(
      [&](std::span<const double> x) {
        last.assign(x.begin(), x.end());
        double s = 0;
        for (double v : x) s += v;
        return sv::Evaluator::Point{{}, s};
      },
      {}, 100);
  const std::vector<double> x0(8, 0.0);
  ASSERT_TRUE(sv::linearize(ev, x0));
  EXPECT_EQ(ev.used(), 10u);
  const double want[] = {1.7, -0.8, 2.3, -0.6, 2.9, -1.0, 2.0, -0.8};
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(last[i], want[i]) << i;

  // Past 2^53 a step of 1 vanishes; the probe still finds the slope.
  sv::Evaluator big([](std::span<const double> x) { return sv::Evaluator::Point{{}, 3 * x[0]}; }, {}, 100);
  const double far[] = {1e17};
  auto lm = sv::linearize(big, far);
  ASSERT_TRUE(lm) << lm.error();
  EXPECT_NEAR(lm->c[0], 3, 1e-6);
}

// ------------------------------------------------------------------ simplex

std::uint64_t big_budget() { return 2'000'000'000; }

TEST(SolverSimplex, BoundsAndFreeVariables) {
  using S = sv::Sense;
  auto budget = big_budget();
  // min x with x >= -5 as a row and no bounds: the free variable is split.
  const double c1[] = {1};
  const sv::LpRow r1[] = {{{1}, S::AtLeast, -5}};
  const double no_lo[] = {-kInf}, no_hi[] = {kInf};
  auto r = sv::solve_lp(c1, r1, budget, no_lo, no_hi);
  ASSERT_EQ(r.kind, Kind::Solved);
  EXPECT_DOUBLE_EQ(r.values[0], -5);
  EXPECT_DOUBLE_EQ(r.objective, -5);
  // max x (min -x) with only an upper bound 7.
  const double c2[] = {-1};
  const double up[] = {7};
  r = sv::solve_lp(c2, {}, budget, no_lo, up);
  ASSERT_EQ(r.kind, Kind::Solved);
  EXPECT_DOUBLE_EQ(r.values[0], 7);
  // Both bounds: a bound row.
  const double lo3[] = {2}, hi3[] = {3};
  r = sv::solve_lp(c2, {}, budget, lo3, hi3);
  EXPECT_DOUBLE_EQ(r.values[0], 3);
  // A lower bound above the upper: infeasible without touching the budget.
  const auto before = budget;
  r = sv::solve_lp(c2, {}, budget, hi3, lo3);
  EXPECT_EQ(r.kind, Kind::Infeasible);
  EXPECT_EQ(budget, before);
  // Unbounded.
  const double zero[] = {0};
  EXPECT_EQ(sv::solve_lp(c2, {}, budget, zero, no_hi).kind, Kind::Unbounded);
}

TEST(SolverSimplex, PhaseOneToleranceAndRedundantRows) {
  using S = sv::Sense;
  const double c[] = {1};
  const double lo[] = {0}, hi[] = {kInf};
  struct Case {
    double gap;
    Kind kind;
  } cases[] = {{2e-7, Kind::Infeasible}, {5e-8, Kind::Solved}};
  for (const auto& k : cases) {
    auto budget = big_budget();
    const sv::LpRow rows[] = {{{1}, S::AtMost, 1}, {{1}, S::AtLeast, 1 + k.gap}};
    EXPECT_EQ(sv::solve_lp(c, rows, budget, lo, hi).kind, k.kind) << k.gap;
  }
  // A repeated equality keeps its artificial at 0 and the optimum is found.
  auto budget = big_budget();
  const double c2[] = {1, 0};
  const double lo2[] = {0, 0}, hi2[] = {kInf, kInf};
  const sv::LpRow eq[] = {{{1, 1}, S::Equal, 2}, {{2, 2}, S::Equal, 4}};
  auto r = sv::solve_lp(c2, eq, budget, lo2, hi2);
  ASSERT_EQ(r.kind, Kind::Solved);
  EXPECT_DOUBLE_EQ(r.values[0], 0);
  EXPECT_DOUBLE_EQ(r.values[1], 2);
  // A negative right-hand side is turned round: -x <= -3 is x >= 3.
  const sv::LpRow neg[] = {{{-1, 0}, S::AtMost, -3}};
  r = sv::solve_lp(c2, neg, budget, lo2, hi2);
  ASSERT_EQ(r.kind, Kind::Solved);
  EXPECT_DOUBLE_EQ(r.values[0], 3);
  // Budget exhausted: limit reached, and every later program too.
  std::uint64_t tiny = 5;
  EXPECT_EQ(sv::solve_lp(c2, neg, tiny, lo2, hi2).kind, Kind::LimitReached);
}

TEST(SolverSimplex, RatioTieAndPivot) {
  // Two rows with the same ratio: the one whose basic column index is smaller leaves.
  std::vector<std::vector<double>> t = {{1, 0, 0, 1, 0, 2}, {1, 0, 1, 0, 0, 2}};
  std::vector<std::size_t> basis = {3, 2};
  std::vector<double> obj = {-1, 0, 0, 0, 0, 0};
  std::vector<bool> allowed(5, true);
  std::uint64_t budget = 1000;
  EXPECT_EQ(sv::simplex(t, basis, obj, allowed, budget), sv::SimplexStatus::Optimal);
  EXPECT_EQ(basis, (std::vector<std::size_t>{3, 0}));
  EXPECT_EQ(budget, 1000u - 2 * 3 * 6);  // two iterations of (rows + 1) x width
  // The pivot skips an exact zero element.
  std::vector<std::vector<double>> z = {{0, 1, 3}};
  std::vector<double> o = {1, 1, 0};
  sv::pivot_on(z, o, 0, 0);
  EXPECT_EQ(z[0], (std::vector<double>{0, 1, 3}));
  sv::pivot_on(z, o, 0, 1);
  EXPECT_EQ(o, (std::vector<double>{1, 0, -3}));
  // Not enough budget for one iteration.
  budget = 17;
  EXPECT_EQ(sv::simplex(t, basis, obj, allowed, budget), sv::SimplexStatus::BudgetExhausted);
}

TEST(SolverSimplex, DegeneratePivotsSwitchTheEnteringRule) {
  // Every row has right-hand side 0, so every pivot is degenerate. Column j sits in row j
  // only and the last column is the most negative: the most negative rule enters 59, 58,
  // ... for the first 51 pivots; the 52nd takes the lowest eligible column, 0. The budget
  // stops the run after a given number of pivots.
  const std::size_t cols = 60, width = 2 * cols + 1;
  const std::uint64_t cost = (cols + 1) * width;
  auto after = [&](std::uint64_t pivots) {
    std::vector<std::vector<double>> t(cols, std::vector<double>(width, 0.0));
    std::vector<std::size_t> basis(cols);
    std::vector<double> obj(width, 0.0);
    for (std::size_t i = 0; i < cols; ++i) {
      t[i][i] = 1;
      t[i][cols + i] = 1;
      basis[i] = cols + i;
      obj[i] = -1.0 - static_cast<double>(i);
    }
    std::vector<bool> allowed(width - 1, true);
    std::uint64_t budget = pivots * cost;
    const auto status = sv::simplex(t, basis, obj, allowed, budget);
    EXPECT_EQ(status, pivots < cols ? sv::SimplexStatus::BudgetExhausted : sv::SimplexStatus::Optimal);
    return basis;
  };
  auto b = after(51);
  EXPECT_EQ(b[9], 9u);
  EXPECT_EQ(b[8], cols + 8);
  EXPECT_EQ(b[0], cols);
  b = after(52);
  EXPECT_EQ(b[0], 0u);
  EXPECT_EQ(b[8], cols + 8);
  b = after(1000);
  for (std::size_t i = 0; i < cols; ++i) EXPECT_EQ(b[i], i);
}

// ------------------------------------------------------------------ branch and bound

TEST(SolverBranch, ChildOrderByNearerSide) {
  struct Case {
    double v;
    double next_upper, next_lower;
  } cases[] = {{2.4, 2, 0}, {2.5, 10, 3}, {2.6, 10, 3}};
  for (const auto& c : cases) {
    std::vector<std::pair<double, double>> calls;
    auto relax = [&](std::span<const double> lo, std::span<const double> hi) {
      calls.emplace_back(lo[0], hi[0]);
      if (calls.size() == 1) return sv::SolveResult::solved({c.v}, -c.v, true);
      return sv::SolveResult::of(Kind::Infeasible);
    };
    const double lo[] = {0}, hi[] = {10};
    auto s = sv::branch_and_bound(lo, hi, {true}, 100, 0, relax);
    EXPECT_EQ(s.result.kind, Kind::Infeasible);
    EXPECT_EQ(s.relaxations, 3u);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], (std::pair{c.next_lower, c.next_upper})) << c.v;
  }
}

TEST(SolverBranch, IncumbentGapLimitsAndUnbounded) {
  const double lo[] = {0, 0}, hi[] = {10, 10};
  // The largest fractional distance branches; ties go to the higher index.
  std::vector<std::vector<double>> seen;
  auto relax = [&](std::span<const double> l, std::span<const double> h) {
    seen.push_back({l[0], h[0], l[1], h[1]});
    if (seen.size() == 1) return sv::SolveResult::solved({1.5, 2.5}, -10, true);
    return sv::SolveResult::solved({std::max(l[0], std::min(h[0], 1.5)) == 1.5 ? 1.0 : l[0], l[1]}, -9, true);
  };
  auto s = sv::branch_and_bound(lo, hi, {true, true}, 100, 0, relax);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[1][2], 3);  // x1 = 2.5: up child (>= 3) first
  EXPECT_EQ(s.result.kind, Kind::Solved);
  EXPECT_TRUE(s.result.finished);

  // "value" goal: objective 0 everywhere; the first integer point ends the search.
  int calls = 0;
  auto zero = [&](std::span<const double> l, std::span<const double>) {
    ++calls;
    if (calls == 1) return sv::SolveResult::solved({0.5, 0}, 0, true);
    return sv::SolveResult::solved({l[0], 0}, 0, true);
  };
  s = sv::branch_and_bound(lo, hi, {true, false}, 100, 0, zero);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(s.result.values[0], 1);  // up child first at .5

  // Gap 5 %: a node not better by more than 5 % of the incumbent is dropped.
  calls = 0;
  auto gapped = [&](std::span<const double>, std::span<const double>) {
    ++calls;
    if (calls == 1) return sv::SolveResult::solved({0.3, 0}, -100, true);
    if (calls == 2) return sv::SolveResult::solved({0, 0}, -96, true);
    return sv::SolveResult::solved({1.5, 0}, -100, true);  // within 5 %: dropped, no branching
  };
  s = sv::branch_and_bound(lo, hi, {true, false}, 100, 0.05, gapped);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(s.result.objective, -96);

  // Node limit: the incumbent, not finished.
  calls = 0;
  auto endless = [&](std::span<const double> l, std::span<const double>) {
    ++calls;
    if (calls == 2) return sv::SolveResult::solved({0, 0}, 5, true);
    return sv::SolveResult::solved({l[0] + 0.5, 0}, -static_cast<double>(calls), true);
  };
  s = sv::branch_and_bound(lo, hi, {true, false}, 4, 0, endless);
  EXPECT_EQ(s.relaxations, 4u);
  EXPECT_EQ(s.result.kind, Kind::Solved);
  EXPECT_FALSE(s.result.finished);

  // Limit reached without an incumbent; unbounded at the root.
  auto limit = [](std::span<const double>, std::span<const double>) { return sv::SolveResult::of(Kind::LimitReached); };
  EXPECT_EQ(sv::branch_and_bound(lo, hi, {true, true}, 100, 0, limit).result.kind, Kind::LimitReached);
  auto unbounded = [](std::span<const double>, std::span<const double>) {
    return sv::SolveResult::of(Kind::Unbounded);
  };
  EXPECT_EQ(sv::branch_and_bound(lo, hi, {true, true}, 100, 0, unbounded).result.kind, Kind::Unbounded);
}

// ------------------------------------------------------------------ nonlinear

TEST(SolverNlp, StartGradientAndConvergence) {
  std::vector<std::vector<double>> seen;
  sv::Evaluator ev(
      [&](std::span<const double> x) {
        seen.emplace_back(x.begin(), x.end());
        return sv::Evaluator::Point{{}, (x[0] - 3) * (x[0] - 3) + x[1]};
      },
      {}, 20000);
  const double x0[] = {-4, 5}, lo[] = {0, 2}, hi[] = {kInf, 2};
  auto r = sv::nlp(ev, x0, lo, hi, 0, sv::Goal::Min);
  ASSERT_EQ(r.kind, Kind::Solved);
  EXPECT_TRUE(r.finished);
  EXPECT_NEAR(r.values[0], 3, 1e-5);
  EXPECT_EQ(r.values[1], 2);
  // The start was clamped; the first derivative is one-sided at the lower bound, and
  // the fixed variable costs no evaluation.
  EXPECT_EQ(seen[0], (std::vector<double>{0, 2}));
  EXPECT_EQ(seen[1], (std::vector<double>{0, 2}));
  EXPECT_EQ(seen[2], (std::vector<double>{1e-6, 2}));
}

TEST(SolverNlp, ConstraintsValueGoalAndLimits) {
  // min x + y with x + y >= 2 (as a row): converges on the line.
  sv::Evaluator ev([](std::span<const double> x) { return sv::Evaluator::Point{{x[0] + x[1] - 2}, x[0] + x[1]}; },
                   {row(sv::Sense::AtLeast, 2)}, 20000);
  const double x0[] = {0, 0}, lo[] = {0, 0}, hi[] = {kInf, kInf};
  auto r = sv::nlp(ev, x0, lo, hi, 0, sv::Goal::Min);
  ASSERT_EQ(r.kind, Kind::Solved);
  EXPECT_NEAR(r.values[0] + r.values[1], 2, 1e-5);

  // "value": the square of the distance.
  sv::Evaluator sq([](std::span<const double> x) { return sv::Evaluator::Point{{}, x[0] * x[0]}; }, {}, 20000);
  const double one[] = {1}, lo1[] = {0}, hi1[] = {kInf};
  r = sv::nlp(sq, one, lo1, hi1, 4, sv::Goal::ValueOf);
  ASSERT_EQ(r.kind, Kind::Solved);
  EXPECT_NEAR(r.values[0], 2, 1e-5);
  EXPECT_LT(r.objective, 1e-9);
  // Out of reach: infeasible, not converged.
  sv::Evaluator sq2([](std::span<const double> x) { return sv::Evaluator::Point{{}, x[0] * x[0]}; }, {}, 20000);
  const double free_lo[] = {-kInf};
  EXPECT_EQ(sv::nlp(sq2, one, free_lo, hi1, -1, sv::Goal::ValueOf).kind, Kind::Infeasible);

  // Unbounded growth.
  sv::Evaluator up([](std::span<const double> x) { return sv::Evaluator::Point{{}, x[0]}; }, {}, 200000);
  EXPECT_EQ(sv::nlp(up, one, lo1, hi1, 0, sv::Goal::Max).kind, Kind::Unbounded);

  // The limit after a feasible point: solved, not finished; before one: limit reached.
  sv::Evaluator few([](std::span<const double> x) { return sv::Evaluator::Point{{}, (x[0] - 3) * (x[0] - 3)}; }, {},
                    5);
  r = sv::nlp(few, one, lo1, hi1, 0, sv::Goal::Min);
  EXPECT_EQ(r.kind, Kind::Solved);
  EXPECT_FALSE(r.finished);
  EXPECT_EQ(few.used(), 5u);
  sv::Evaluator far([](std::span<const double> x) { return sv::Evaluator::Point{{x[0] - 10}, x[0]}; },
                    {row(sv::Sense::AtLeast, 10)}, 3);
  EXPECT_EQ(sv::nlp(far, one, lo1, hi1, 0, sv::Goal::Min).kind, Kind::LimitReached);

  // A residual that is not a number is violated: infeasible.
  sv::Evaluator nan([](std::span<const double> x) { return sv::Evaluator::Point{{kNaN}, x[0]}; },
                    {row(sv::Sense::AtMost, 1)}, 20000);
  EXPECT_EQ(sv::nlp(nan, one, lo1, hi1, 0, sv::Goal::Min).kind, Kind::Infeasible);
  // A start objective that is not a number.
  sv::Evaluator bad([](std::span<const double>) { return sv::Evaluator::Point{{}, kNaN}; }, {}, 20000);
  EXPECT_EQ(sv::nlp(bad, one, lo1, hi1, 0, sv::Goal::Min).kind, Kind::Infeasible);
}

TEST(SolverEvaluator, LimitCounts) {
  int runs = 0;
  sv::Evaluator ev([&](std::span<const double>) { ++runs; return sv::Evaluator::Point{{}, 1}; }, {}, 1);
  const double x[] = {0};
  EXPECT_TRUE(ev.eval(x));
  EXPECT_FALSE(ev.eval(x));
  EXPECT_EQ(runs, 1);
  ev.raise_limit();
  EXPECT_TRUE(ev.eval(x));
  EXPECT_EQ(ev.used(), 2u);
}

}  // namespace solver_methods_test
