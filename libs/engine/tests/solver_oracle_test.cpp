// The simplex and the integer search against scipy's linprog and milp on random
// programs; skipped when python3-scipy is not installed.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/solver.h"
#include "test_util.h"

namespace solver_oracle_test {

namespace sv = engine::cmd::solver;
namespace fs = std::filesystem;
using json = nlohmann::json;
using Kind = sv::SolveResult::Kind;
// Stands for a missing bound; JSON has no infinity, so to_json writes it as null.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Minimise c times x within the bounds and rows. c, lower, upper, integer and the coefficients of
// each row run parallel, with one entry per variable.
struct Program {
  std::vector<double> c, lower, upper;
  std::vector<sv::LpRow> rows;
  std::vector<bool> integer;
};

// A program with integer data and a known feasible point.
Program random_program(std::mt19937& rng, bool integer) {
  // Both ends are included. The draws share one generator, so adding, removing or reordering a
  // pick changes the programs that follow.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Program p;
  const int n = integer ? pick(1, 6) : pick(1, 10);
  const int m = pick(1, 10);
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) {
    // Kind 0 is a box from 0, 1 has a negative lower bound, 2 no lower bound and 3 no upper bound.
    // Integer programs take kind 0 only, so they are finite and can't be unbounded.
    const int kind = integer ? 0 : pick(0, 3);
    double lo = 0, hi = pick(5, 20);
    if (kind == 1) lo = -pick(1, 10);
    if (kind == 2) lo = -kInf;
    if (kind == 3) hi = kInf;
    p.lower.push_back(lo);
    p.upper.push_back(hi);
    // Gives a finite window to draw the known point from even if a bound is missing: with no lower
    // bound and hi = 12 it is 2 to 12, with no upper bound and lo = 0 it is 0 to 10.
    const double from = std::isfinite(lo) ? lo : hi - 10, to = std::isfinite(hi) ? hi : from + 10;
    x[i] = integer ? pick(static_cast<int>(from), static_cast<int>(to)) : from + (to - from) * pick(0, 100) / 100.0;
    p.c.push_back(pick(-5, 5));
    p.integer.push_back(integer);
  }
  int equalities = 0;
  for (int k = 0; k < m; ++k) {
    sv::LpRow row;
    double ax = 0;
    for (int i = 0; i < n; ++i) {
      row.a.push_back(pick(-5, 5));
      ax += row.a.back() * x[i];
    }
    int sense = pick(0, 2);
    // At most two equalities are kept per program and none in integer ones; the surplus turns into
    // <= rows.
    if (sense == 2 && (++equalities > 2 || integer)) sense = 0;
    // The cast relies on the order of the enum: 0 at most, 1 at least, 2 equal. The Python script
    // tests the same numbers, so a reordering must change both.
    row.sense = static_cast<sv::Sense>(sense);
    const double slack = pick(0, 5);
    // Keeps the point x feasible. For ax = 3.25 and slack 2, a <= row gets 4 + 2 = 6 and a >= row
    // gets 3 - 2 = 1; an equality takes ax itself.
    row.rhs = sense == 0 ? std::ceil(ax) + slack : sense == 1 ? std::floor(ax) - slack : ax;
    p.rows.push_back(std::move(row));
  }
  return p;
}

json to_json(const Program& p) {
  auto bound = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
  json rows = json::array();
  for (const auto& r : p.rows) rows.push_back({{"a", r.a}, {"sense", static_cast<int>(r.sense)}, {"rhs", r.rhs}});
  json lo = json::array(), hi = json::array();
  for (std::size_t i = 0; i < p.c.size(); ++i) {
    lo.push_back(bound(p.lower[i]));
    hi.push_back(bound(p.upper[i]));
  }
  // The first flag speaks for the whole program, because random_program makes either all variables
  // integer or none, and at least one variable exists.
  return {{"c", p.c}, {"rows", rows}, {"lower", lo}, {"upper", hi}, {"integer", p.integer[0]}};
}

TEST(SolverOracle, MatchesScipyOnRandomPrograms) {
  // The probe touches milp as well as importing the module, so a scipy without that function also
  // leads to a skip.
  if (!engine_test::has_tool("/usr/bin/python3 -c 'import scipy.optimize; scipy.optimize.milp'"))
    GTEST_SKIP() << "python3-scipy is not installed";
  // A fixed seed, so that a failing index names the same program on the next run.
  std::mt19937 rng(20261214);
  std::vector<Program> programs;
  for (int i = 0; i < 200; ++i) programs.push_back(random_program(rng, false));
  for (int i = 0; i < 100; ++i) programs.push_back(random_program(rng, true));
  json all = json::array();
  for (const auto& p : programs) all.push_back(to_json(p));

  std::string tmpl = (fs::temp_directory_path() / "tallymor-oracle-XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so the path may be read from tmpl only
  // after this call.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // Python opens it.
  std::ofstream(dir / "in.json") << all.dump();
  // milp takes a lower and an upper limit per row, but linprog knows only <= and =, so >= rows are
  // negated on both sides. Each program yields a status and, if solved, the objective.
  std::ofstream(dir / "solve.py") << R"(import json, sys, numpy as np
from scipy.optimize import linprog, milp, LinearConstraint, Bounds
out = []
for p in json.load(open(sys.argv[1])):
    c = np.array(p["c"], dtype=float)
    lo = [(-np.inf if v is None else v) for v in p["lower"]]
    hi = [(np.inf if v is None else v) for v in p["upper"]]
    A = np.array([r["a"] for r in p["rows"]], dtype=float)
    rl = [(-np.inf if r["sense"] == 0 else r["rhs"]) for r in p["rows"]]
    rh = [(np.inf if r["sense"] == 1 else r["rhs"]) for r in p["rows"]]
    if p["integer"]:
        r = milp(c, constraints=LinearConstraint(A, rl, rh), bounds=Bounds(lo, hi), integrality=np.ones(len(c)))
    else:
        ub = [i for i, r in enumerate(p["rows"]) if r["sense"] != 2]
        eq = [i for i, r in enumerate(p["rows"]) if r["sense"] == 2]
        Aub = np.array([A[i] * (1 if p["rows"][i]["sense"] == 0 else -1) for i in ub]) if ub else None
        bub = [p["rows"][i]["rhs"] * (1 if p["rows"][i]["sense"] == 0 else -1) for i in ub] if ub else None
        Aeq = np.array([A[i] for i in eq]) if eq else None
        beq = [p["rows"][i]["rhs"] for i in eq] if eq else None
        r = linprog(c, A_ub=Aub, b_ub=bub, A_eq=Aeq, b_eq=beq, bounds=list(zip(lo, hi)), method="highs")
    out.append({"status": int(r.status), "objective": (float(r.fun) if r.status == 0 else None)})
json.dump(out, open(sys.argv[2], "w"))
)";
  const std::string cmd = "/usr/bin/python3 " + (dir / "solve.py").string() + " " + (dir / "in.json").string() +
                          " " + (dir / "out.json").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir / "out.json");
  std::stringstream ss;
  ss << in.rdbuf();
  const json want = json::parse(ss.str());
  fs::remove_all(dir);
  // Results are matched to programs by position alone, so the counts must agree.
  ASSERT_EQ(want.size(), programs.size());

  int compared = 0;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Program& p = programs[i];
    std::uint64_t budget = 2'000'000'000;
    // Solves the program under the bounds it is handed. Continuous programs use it once with their
    // own bounds; the integer search gets it as a callback so that it can try narrower ones.
    auto relax = [&](std::span<const double> lo, std::span<const double> hi) {
      return sv::solve_lp(p.c, p.rows, budget, lo, hi);
    };
    sv::SolveResult got =
        p.integer[0] ? sv::branch_and_bound(p.lower, p.upper, p.integer, 10000, 0, relax).result
                     : relax(p.lower, p.upper);
    const int status = want[i]["status"];
    if (status == 3) {  // unbounded
      EXPECT_EQ(got.kind, Kind::Unbounded) << i << " " << all[i].dump();
      continue;
    }
    // Infeasible is no valid outcome here, since each program was built around a point that
    // satisfies it.
    ASSERT_EQ(status, 0) << i << " " << all[i].dump();
    ASSERT_EQ(got.kind, Kind::Solved) << i << " " << all[i].dump();
    const double z = want[i]["objective"];
    // Only objectives are compared, because several points can share the optimum. The tolerance is
    // relative above 1 and absolute below: z = 200 allows 2e-7.
    EXPECT_LE(std::abs(got.objective - z), 1e-9 * std::max(1.0, std::abs(z))) << i << " " << all[i].dump();
    ++compared;
  }
  // Unbounded programs skip the comparison. Of the 300 programs at most 49 may do so, or the test
  // would prove too little.
  EXPECT_GT(compared, 250);
}

}  // namespace solver_oracle_test
