// data.solver through the session: the cost of one evaluation over 50 and 1,000
// formula cells, the nonlinear search spending 20,000 evaluations over 200 formulas,
// a dense 200 x 200 linear program and a 30-item binary knapsack.
#include <benchmark/benchmark.h>

#include <limits>
#include <random>
#include <string>

#include "engine_session_setup.h"
// The linear programs alone, without a workbook (an engine-private header of standard types).
#include "../libs/engine/src/cmd/solver_lp.h"

namespace {

using nlohmann::json;
using core::value::Value;

using bench_engine::formula;
using bench_engine::session_with;

// Both indices count from zero: a1(0, 1) is "B1" and a1(199, 0) is "A200".
std::string a1(std::uint32_t row, std::uint32_t col) { return core::addr::CellRef{row, col}.a1(); }

// Runs data.solver on a new session from `make` in each iteration, so a search never starts from
// values an earlier one left behind. Building the session is untimed and so is absent from the
// cost per evaluation.
template <class Make>
void run(benchmark::State& state, Make&& make, const json& params) {
  // Summed over all iterations. Both counters below need this undivided total, since the library
  // does the dividing.
  std::uint64_t evaluations = 0;
  bench_engine::run_fresh(state, "data.solver", make, params,
                          [&](const json& r) { evaluations += r["evaluations"].get<std::uint64_t>(); });
  // Three iterations of 2,000 evaluations sum to 6,000 and are shown as 2,000.
  state.counters["evaluations"] = benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kAvgIterations);
  // A rate inverted, which is seconds per evaluation: 6,000 evaluations in 0.6 s give 0.0001.
  state.counters["per_evaluation"] =
      benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A chain of `cells` formulas over 10 variables; the objective reads its end.
void BM_SolverEvaluationChain(benchmark::State& state) {
  const auto cells = static_cast<std::uint32_t>(state.range(0));
  auto make = [cells] {
    return session_with([cells](model::sheet::Sheet& s) {
      // With A1 and A2 both at -1.2, the objective starts at 100 × (-1.2 - 1.44)² + 2.2² = 701.8;
      // its minimum is 0, at 1 and 1.
      for (std::uint32_t i = 0; i < 10; ++i) s.set_value({i, 0}, Value(-1.2));
      formula(s, {0, 1}, "A1");
      // Each cell adds half a variable to the cell above: B2 is B1+A2*0.5, and B11 wraps round to
      // B10+A1*0.5. The objective takes the chain's end times zero, so it depends on every link
      // while its value does not change.
      for (std::uint32_t r = 1; r < cells; ++r) formula(s, {r, 1}, a1(r - 1, 1) + "+" + a1(r % 10, 0) + "*0.5");
      // A slow valley, so the search spends its whole evaluation limit.
      formula(s, {0, 2}, "100*(A2-A1^2)^2+(1-A1)^2+0*" + a1(cells - 1, 1));
    });
  };
  // The variables start below zero, hence nonNegative false.
  run(state, make,
      {{"objective", "C1"}, {"goal", "min"}, {"variables", "A1:A10"}, {"nonNegative", false}, {"maxEvaluations", 2000}, {"keep", false},
       {"saveModel", false}});
}
// Both sizes have the same objective values and evaluation limit, so the difference in
// per_evaluation comes from the longer chain.
BENCHMARK(BM_SolverEvaluationChain)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);

// 50 variables, 200 formula cells, the whole 20,000-evaluation budget.
void BM_SolverGrg50x200(benchmark::State& state) {
  auto make = [] {
    return session_with([](model::sheet::Sheet& s) {
      for (std::uint32_t i = 0; i < 50; ++i) s.set_value({i, 0}, Value(-1.0));
      for (std::uint32_t r = 0; r < 200; ++r) {
        // Pairs neighbouring variables: k stays within 0 to 48, so k + 1 never passes the 50th.
        // Row 49 starts over at k = 0, which gives the first four pairs five formulas and the
        // others four.
        const std::uint32_t k = r % 49;
        formula(s, {r, 1}, "100*(" + a1(k + 1, 0) + "-" + a1(k, 0) + "^2)^2+(1-" + a1(k, 0) + ")^2");
      }
      // Every term starts at 100 × (-1 - 1)² + 2² = 404, so the sum starts at 80,800; it reaches 0
      // when all variables are 1.
      formula(s, {0, 2}, "SUM(B1:B200)");
    });
  };
  run(state, make,
      {{"objective", "C1"}, {"goal", "min"}, {"variables", "A1:A50"}, {"nonNegative", false},
       {"maxEvaluations", 20000}, {"keep", false}, {"saveModel", false}});
}
BENCHMARK(BM_SolverGrg50x200)->Unit(benchmark::kMillisecond);

// max c.x with 200 dense rows A x <= 1000 over 200 variables (probe included).
void BM_SolverDenseLp200(benchmark::State& state) {
  auto make = [] {
    return session_with([](model::sheet::Sheet& s) {
      std::mt19937 rng(7);
      std::uniform_int_distribution<int> coef(1, 20);
      const std::string vars = "$A$1:$A$200";
      // Rows 0 to 199 hold the constraint coefficients and row 200 those of the objective, from
      // column K on, clear of the variables and formulas in A to D.
      for (std::uint32_t r = 0; r < 201; ++r)
        for (std::uint32_t c = 0; c < 200; ++c) s.set_value({r, 10 + c}, Value(double(coef(rng))));
      for (std::uint32_t r = 0; r < 200; ++r) {
        // All zeros meet every constraint, as each left side is then 0. Coefficients of at least 1
        // also cap any nonnegative variable at 1000, so the maximum is finite.
        s.set_value({r, 0}, Value(0.0));
        // TRANSPOSE of a row against the column of variables.
        formula(s, {r, 2}, "SUMPRODUCT(TRANSPOSE(" + a1(r, 10) + ":" + a1(r, 209) + ")," + vars + ")");
      }
      formula(s, {0, 3}, "SUMPRODUCT(TRANSPOSE(" + a1(200, 10) + ":" + a1(200, 209) + ")," + vars + ")");
    });
  };
  run(state, make,
      {{"objective", "D1"}, {"variables", "A1:A200"}, {"constraints", {"C1:C200 <= 1000"}}, {"method", "simplex"},
       {"keep", false}, {"saveModel", false}});
}
BENCHMARK(BM_SolverDenseLp200)->Unit(benchmark::kMillisecond);

void BM_SolverKnapsack30(benchmark::State& state) {
  auto make = [] {
    return session_with([](model::sheet::Sheet& s) {
      std::mt19937 rng(11);
      std::uniform_int_distribution<int> w(10, 60), v(10, 90);
      for (std::uint32_t r = 0; r < 30; ++r) {
        s.set_value({r, 0}, Value(0.0));
        // Weight is drawn before value for each item, with the same seed and order as in
        // BM_BranchAndBoundKnapsack30, so both solve the same knapsack.
        s.set_value({r, 1}, Value(double(w(rng))));
        s.set_value({r, 2}, Value(double(v(rng))));
      }
      formula(s, {0, 3}, "SUMPRODUCT(A1:A30,C1:C30)");
      // D2 is the weight carried, which the constraint holds to 400; D1 above is the value to
      // maximise.
      formula(s, {1, 3}, "SUMPRODUCT(A1:A30,B1:B30)");
    });
  };
  run(state, make,
      {{"objective", "D1"}, {"variables", "A1:A30"}, {"constraints", {"D2 <= 400", "A1:A30 bin"}},
       {"method", "simplex"}, {"keep", false}, {"saveModel", false}});
}
BENCHMARK(BM_SolverKnapsack30)->Unit(benchmark::kMillisecond);

namespace sv = engine::cmd::solver;

// solve_lp alone: max c.x over 200 dense rows A x <= 1000, x >= 0.
void BM_SolveLpDense200x200(benchmark::State& state) {
  // The same seed and draw order as BM_SolverDenseLp200, constraint rows first and objective last,
  // gives the same program. The gap between the two times is what the workbook and the command
  // add.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coef(1, 20);
  std::vector<sv::LpRow> rows(200);
  for (auto& r : rows) {
    for (int i = 0; i < 200; ++i) r.a.push_back(coef(rng));
    r.rhs = 1000;
  }
  std::vector<double> c(200), lo(200, 0.0), hi(200, std::numeric_limits<double>::infinity());
  // Negated, because the largest c.x lies where -c.x is smallest.
  for (double& v : c) v = -coef(rng);
  for (auto _ : state) {
    // Set anew in each iteration, so no solve starts with what an earlier one left.
    std::uint64_t budget = 2'000'000'000;
    auto r = sv::solve_lp(c, rows, budget, lo, hi);
    if (r.kind != sv::SolveResult::Kind::Solved) state.SkipWithError("not solved");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SolveLpDense200x200)->Unit(benchmark::kMillisecond);

// branch_and_bound over solve_lp: a 30-item 0/1 knapsack.
void BM_BranchAndBoundKnapsack30(benchmark::State& state) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> w(10, 60), v(10, 90);
  sv::LpRow row;
  std::vector<double> c;
  for (int i = 0; i < 30; ++i) {
    row.a.push_back(w(rng));
    // Negated values, as in the linear program above: minimising them maximises the value packed.
    c.push_back(-v(rng));
  }
  row.rhs = 400;
  const std::vector<sv::LpRow> rows{row};
  // Bounds of 0 and 1 together with the integer flags make each item taken or left.
  std::vector<double> lo(30, 0.0), hi(30, 1.0);
  std::vector<bool> integer(30, true);
  std::size_t nodes = 0;
  for (auto _ : state) {
    std::uint64_t budget = 2'000'000'000;
    // Solves one node: the search passes its own bounds, while costs and the weight row stay the
    // same. All nodes of a search share one budget variable through the capture.
    auto relax = [&](std::span<const double> l, std::span<const double> h) {
      return sv::solve_lp(c, rows, budget, l, h);
    };
    auto s = sv::branch_and_bound(lo, hi, integer, 10000, 0, relax);
    // Keeps the last iteration's count; the problem is the same in every iteration.
    nodes = s.relaxations;
    benchmark::DoNotOptimize(s);
  }
  state.counters["relaxations"] = static_cast<double>(nodes);
}
BENCHMARK(BM_BranchAndBoundKnapsack30)->Unit(benchmark::kMillisecond);

}  // namespace
