/*
 * Declares the data that passes between a linear solver, its pivoting steps and an integer search.
 * The budget goes by reference through solve_lp and simplex, so a caller can let several calls
 * draw on one allowance. branch_and_bound works from bounds, integer flags and a Relaxation
 * callback, which keeps it independent of the method that solves the relaxed problem. Outcomes
 * travel as a SolveResult: solved() fills in the point and objective, while of() leaves them
 * empty.
 */
#pragma once
// The solver's linear programs and integer search, apart from the workbook: plain
// vectors in, a SolveResult out. Standard headers only, so benchmarks can reach it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace engine::cmd::solver {

enum class Sense : std::uint8_t { AtMost, AtLeast, Equal };

struct SolveResult {
  enum class Kind : std::uint8_t { Solved, Infeasible, Unbounded, LimitReached };
  Kind kind = Kind::Infeasible;
  std::vector<double> values;
  double objective = 0;  // minimised form
  // With Kind::Solved, false marks a usable point from a search that was cut short.
  bool finished = false;

  static SolveResult solved(std::vector<double> x, double z, bool finished) {
    return {Kind::Solved, std::move(x), z, finished};
  }
  static SolveResult of(Kind k) { return {k, {}, 0, false}; }
};

struct LpRow {
  std::vector<double> a;
  Sense sense = Sense::AtMost;
  double rhs = 0;
};
enum class SimplexStatus : std::uint8_t { Optimal, Unbounded, BudgetExhausted };

SolveResult solve_lp(std::span<const double> c, std::span<const LpRow> rows, std::uint64_t& budget,
                     std::span<const double> lower, std::span<const double> upper);
SimplexStatus simplex(std::vector<std::vector<double>>& rows, std::vector<std::size_t>& basis,
                      std::vector<double>& objective, const std::vector<bool>& allowed, std::uint64_t& budget);
void pivot_on(std::vector<std::vector<double>>& rows, std::vector<double>& objective, std::size_t r, std::size_t j);

using Relaxation = std::function<SolveResult(std::span<const double> lower, std::span<const double> upper)>;
struct Search {
  SolveResult result;
  std::size_t relaxations = 0;
};
Search branch_and_bound(std::span<const double> lower, std::span<const double> upper, const std::vector<bool>& integer,
                        std::size_t node_limit, double gap, const Relaxation& relax);

}  // namespace engine::cmd::solver
