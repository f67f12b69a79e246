// The linear method: a probe that reads the model's linear form from n + 2
// evaluations, a dense two-phase tableau simplex on a shared work budget, and the
// depth-first integer search used by both methods.
#include <algorithm>
#include <cmath>
#include <limits>

#include "cmd/solver.h"

namespace engine::cmd::solver {

namespace {
namespace linear_detail {

// linearize measures coefficients by stepping one variable at a time and checks them at a separate
// point. solve_lp turns bounds and rows into a tableau, runs simplex once to find a feasible basis
// and again to minimise the cost, and maps the columns back to variables. branch_and_bound calls a
// relaxation repeatedly with tighter bounds until the integer variables are whole. Work is limited
// by the evaluator's count, by a budget that simplex reduces in place, and by a node limit.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEnterTol = 1e-9;
constexpr double kRatioTie = 1e-12;
constexpr double kDegenerate = 1e-9;
// After more than this many degenerate pivots in a row, simplex changes its rule for picking the
// entering column.
constexpr std::size_t kDegenerateRun = 50;
constexpr double kPhaseOneTol = 1e-7;
constexpr double kDriveOut = 1e-9;
constexpr double kProbeTol = 1e-6;
constexpr double kFractional = 1e-6;
// Beyond this, x + 1 loses the 1 (or part of it) and the differences say nothing.
constexpr double kUnitStepLimit = 4503599627370496.0;  // 2^52

// An overflowing product becomes the maximum, so the budget test refuses the work instead of
// seeing a small wrapped cost.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

double dot(std::span<const double> a, std::span<const double> x) {
  double s = 0;
  for (std::size_t i = 0; i < std::min(a.size(), x.size()); ++i) s += a[i] * x[i];
  return s;
}

// The tolerance grows with the size of the terms, so rounding between large cancelling terms isn't
// taken for curvature. With terms 1000 and -999 and an actual value of 1, scale is 2001 and a gap
// of about 0.002 passes.
bool fits(double actual, std::span<const double> coef, double constant, std::span<const double> xt) {
  if (!std::isfinite(actual)) return false;
  double scale = std::abs(actual) + 1;
  for (std::size_t i = 0; i < std::min(coef.size(), xt.size()); ++i) scale += std::abs(coef[i] * xt[i]);
  return std::abs(actual - (dot(coef, xt) + constant)) <= scale * kProbeTol;
}

}  // namespace linear_detail
}  // namespace

// The error strings are part of the contract: run tells "budget" apart from "error" and
// "nonlinear".
std::expected<LinearModel, std::string> linearize(Evaluator& ev, std::span<const double> x0) {
  using namespace linear_detail;
  const std::size_t n = x0.size();
  auto base = ev.eval(x0);
  if (!base) return std::unexpected("budget");
  if (!std::isfinite(base->objective)) return std::unexpected("error");
  for (double r : base->residuals)
    if (!std::isfinite(r)) return std::unexpected("error");
  const std::size_t m = ev.rows().size();
  LinearModel lm;
  lm.c.assign(n, 0.0);
  lm.a.assign(m, std::vector<double>(n, 0.0));
  std::vector<double> x(x0.begin(), x0.end());
  for (std::size_t i = 0; i < n; ++i) {
    // A step of 1 while it is exact; past 2^52 a representable step, divided out.
    double step = 1.0;
    if (std::abs(x0[i]) >= kUnitStepLimit) {
      const double moved = x0[i] + std::abs(x0[i]) * 1e-9;
      step = moved - x0[i];
    }
    x[i] = x0[i] + step;
    auto p = ev.eval(x);
    // Restored so that the next probe again differs from x0 in a single variable.
    x[i] = x0[i];
    if (!p) return std::unexpected("budget");
    lm.c[i] = (p->objective - base->objective) / step;
    const std::size_t rows = std::min({m, p->residuals.size(), base->residuals.size()});
    for (std::size_t k = 0; k < rows; ++k) lm.a[k][i] = (p->residuals[k] - base->residuals[k]) / step;
  }
  // Removes the linear part at x0 to leave the constant. For 3x + 4 at x0 = 2, the probes give 10
  // and 13, so the coefficient is 3 and c0 = 10 - 6 = 4.
  lm.c0 = base->objective - dot(lm.c, x0);
  lm.k.resize(m);
  for (std::size_t k = 0; k < m; ++k)
    lm.k[k] = (k < base->residuals.size() ? base->residuals[k] : 0.0) - dot(lm.a[k], x0);

  // Moving all variables together, by unequal amounts and in both directions, reveals products
  // that single steps miss. For x*y at (0, 0) each step measures 0, but the point (1.7, -0.8)
  // gives -1.36 where the linear form predicts 0.
  std::vector<double> xt(x0.begin(), x0.end());
  for (std::size_t i = 0; i < n; ++i)
    xt[i] += i % 2 == 0 ? 1.7 + 0.3 * static_cast<double>(i % 5) : -0.6 - 0.2 * static_cast<double>(i % 3);
  auto t = ev.eval(xt);
  if (!t) return std::unexpected("budget");
  if (!fits(t->objective, lm.c, lm.c0, xt)) return std::unexpected("nonlinear");
  for (std::size_t k = 0; k < std::min(t->residuals.size(), m); ++k)
    if (!fits(t->residuals[k], lm.a[k], lm.k[k], xt)) return std::unexpected("nonlinear");
  return lm;
}

// The pivot row is scaled to a 1 in column j before it is subtracted from the others. The
// objective is cleared as one more row, which keeps its reduced costs in step with the basis. A
// zero pivot or an index out of range changes nothing.
void pivot_on(std::vector<std::vector<double>>& rows, std::vector<double>& objective, std::size_t r, std::size_t j) {
  if (r >= rows.size() || j >= rows[r].size()) return;
  auto& pr = rows[r];
  const double p = pr[j];
  if (p == 0) return;
  for (double& v : pr) v /= p;
  auto eliminate = [&](std::vector<double>& row) {
    if (j >= row.size()) return;
    const double f = row[j];
    if (f == 0) return;
    const std::size_t len = std::min(row.size(), pr.size());
    double* out = row.data();
    const double* in = pr.data();
    for (std::size_t k = 0; k < len; ++k) out[k] -= f * in[k];
  };
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (i != r) eliminate(rows[i]);
  eliminate(objective);
}

// Expects a feasible start: non-negative right-hand sides in the last column, and basis columns
// already cleared from the other rows and the objective. rows, basis, objective and budget are
// updated in place, so a caller continues from the final tableau.
SimplexStatus simplex(std::vector<std::vector<double>>& rows, std::vector<std::size_t>& basis,
                      std::vector<double>& objective, const std::vector<bool>& allowed, std::uint64_t& budget) {
  using namespace linear_detail;
  const std::size_t width = objective.size();
  std::uint64_t cost = std::max<std::uint64_t>(1, saturating_mul(rows.size() + 1, width));
  if (budget < cost) return SimplexStatus::BudgetExhausted;
  if (width < 2) {
    budget -= cost;
    return SimplexStatus::Optimal;
  }
  std::size_t degenerate = 0;
  for (;;) {
    // Can't wrap below zero: the test before the loop and the one at its end both ensure that a
    // full pass is affordable.
    budget -= cost;
    std::optional<std::size_t> enter;
    for (std::size_t j = 0; j + 1 < width; ++j) {
      if (j >= allowed.size() || !allowed[j] || !(objective[j] < -kEnterTol)) continue;
      // Normally the most negative reduced cost enters. In a long degenerate run the first
      // eligible column is taken instead, which together with the lowest-basis tie-break below is
      // Bland's rule against cycling.
      if (degenerate > kDegenerateRun) {
        enter = j;
        break;
      }
      if (!enter || objective[j] < objective[*enter]) enter = j;
    }
    if (!enter) return SimplexStatus::Optimal;
    const std::size_t j = *enter;
    std::optional<std::size_t> leave;
    double best = 0;
    // The smallest ratio leaves, so that no right-hand side turns negative. With right-hand sides
    // 8 and 6 and entries 2 and 3, the ratios are 4 and 2; the second row leaves and the first
    // drops to 8 - 2*2 = 4.
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const double entry = j < rows[r].size() ? rows[r][j] : 0.0;
      if (!(entry > kEnterTol)) continue;
      const double rhs = rows[r].size() >= width ? rows[r][width - 1] : 0.0;
      const double ratio = rhs / entry;
      if (!leave || ratio < best - kRatioTie) {
        leave = r;
        best = ratio;
      } else if (std::abs(ratio - best) <= kRatioTie && basis[r] < basis[*leave]) {
        leave = r;
        best = ratio;
      }
    }
    // With no positive entry, no row stops the entering column from growing, and the objective
    // falls forever.
    if (!leave) return SimplexStatus::Unbounded;
    degenerate = best > kDegenerate ? 0 : degenerate + 1;
    pivot_on(rows, objective, *leave, j);
    basis[*leave] = j;
    if (budget < cost) return SimplexStatus::BudgetExhausted;
  }
}

// Minimises c*x over the rows and bounds. Missing or infinite bounds mean the variable is free on
// that side.
SolveResult solve_lp(std::span<const double> c, std::span<const LpRow> program, std::uint64_t& budget,
                     std::span<const double> lower, std::span<const double> upper) {
  using namespace linear_detail;
  using Kind = SolveResult::Kind;
  for (std::size_t i = 0; i < std::min(lower.size(), upper.size()); ++i)
    if (lower[i] > upper[i]) return SolveResult::of(Kind::Infeasible);
  const std::size_t n = c.size();

  // Variables as non-negative columns: x_i = shift_i + sum(sign * column).
  struct Column {
    std::size_t var;
    double sign;
  };
  std::vector<Column> columns;
  std::vector<double> shift(n, 0.0);
  struct BoundRow {
    std::size_t column;
    double rhs;
  };
  std::vector<BoundRow> bound_rows;
  // Simplex columns can't be negative, so each variable is rewritten. Bounds 2 and 5 give x = 2 +
  // column with an extra row column <= 3; only an upper bound gives x = hi - column; a free
  // variable becomes the difference of two columns.
  for (std::size_t i = 0; i < n; ++i) {
    const double lo = i < lower.size() ? lower[i] : -kInf;
    const double hi = i < upper.size() ? upper[i] : kInf;
    const bool has_lo = std::isfinite(lo), has_hi = std::isfinite(hi);
    if (has_lo) {
      shift[i] = lo;
      if (has_hi) bound_rows.push_back({columns.size(), hi - lo});
      columns.push_back({i, 1.0});
    } else if (has_hi) {
      shift[i] = hi;
      columns.push_back({i, -1.0});
    } else {
      columns.push_back({i, 1.0});
      columns.push_back({i, -1.0});
    }
  }
  const std::size_t s_cols = columns.size();

  // Rows over the columns, then normalised to non-negative right-hand sides.
  struct Work {
    std::vector<double> a;
    Sense sense;
    double rhs;
  };
  std::vector<Work> rows;
  rows.reserve(program.size() + bound_rows.size());
  for (const LpRow& row : program) {
    Work w{std::vector<double>(s_cols, 0.0), row.sense, row.rhs};
    for (std::size_t k = 0; k < s_cols; ++k) {
      const std::size_t v = columns[k].var;
      w.a[k] = v < row.a.size() ? row.a[v] * columns[k].sign : 0.0;
    }
    // The shift is a constant inside the row, so it moves to the right: x <= 10 with x = 2 +
    // column becomes column <= 8.
    for (std::size_t i = 0; i < std::min(row.a.size(), n); ++i) w.rhs -= row.a[i] * shift[i];
    rows.push_back(std::move(w));
  }
  for (const BoundRow& b : bound_rows) {
    Work w{std::vector<double>(s_cols, 0.0), Sense::AtMost, b.rhs};
    w.a[b.column] = 1.0;
    rows.push_back(std::move(w));
  }
  double largest_rhs = 0;
  for (Work& w : rows) {
    // The starting basis needs non-negative right-hand sides. Negating a row flips its inequality,
    // so -x <= -3 becomes x >= 3, while an equality keeps its sense.
    if (w.rhs < 0) {
      for (double& v : w.a) v = -v;
      w.rhs = -w.rhs;
      if (w.sense == Sense::AtMost)
        w.sense = Sense::AtLeast;
      else if (w.sense == Sense::AtLeast)
        w.sense = Sense::AtMost;
    }
    if (std::abs(w.rhs) > largest_rhs) largest_rhs = std::abs(w.rhs);
  }

  // Tableau: structural, slack, artificial columns and the right-hand side.
  std::size_t k_cols = 0, a_cols = 0;
  // An AtMost row can start from its slack. AtLeast needs a surplus column and an artificial one,
  // and Equal needs just the artificial.
  for (const Work& w : rows) {
    if (w.sense != Sense::Equal) ++k_cols;
    if (w.sense != Sense::AtMost) ++a_cols;
  }
  const std::size_t width = s_cols + k_cols + a_cols + 1;
  std::vector<std::vector<double>> t(rows.size(), std::vector<double>(width, 0.0));
  std::vector<std::size_t> basis(rows.size(), 0);
  std::vector<bool> is_artificial(width, false);
  {
    std::size_t slack = s_cols, art = s_cols + k_cols;
    // Each row starts with its own basic column holding a 1, which is the form simplex expects.
    // The surplus of an AtLeast row holds -1 and so can't serve as that column.
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::copy(rows[r].a.begin(), rows[r].a.end(), t[r].begin());
      t[r][width - 1] = rows[r].rhs;
      switch (rows[r].sense) {
        case Sense::AtMost:
          t[r][slack] = 1;
          basis[r] = slack++;
          break;
        case Sense::AtLeast:
          t[r][slack++] = -1;
          t[r][art] = 1;
          is_artificial[art] = true;
          basis[r] = art++;
          break;
        case Sense::Equal:
          t[r][art] = 1;
          is_artificial[art] = true;
          basis[r] = art++;
          break;
      }
    }
  }

  if (a_cols > 0) {
    std::vector<double> phase1(width, 0.0);
    for (std::size_t j = s_cols + k_cols; j + 1 < width; ++j) phase1[j] = 1;
    // Subtracting the rows with a basic artificial clears those columns from the phase-one
    // objective and leaves minus the sum of the artificials in the last entry.
    for (std::size_t r = 0; r < t.size(); ++r)
      if (is_artificial[basis[r]])
        for (std::size_t j = 0; j < width; ++j) phase1[j] -= t[r][j];
    std::vector<bool> all(width - 1, true);
    // A sum of non-negative artificials can't fall below zero, so running out of budget is the one
    // status that needs handling here.
    if (simplex(t, basis, phase1, all, budget) == SimplexStatus::BudgetExhausted)
      return SolveResult::of(Kind::LimitReached);
    // A sum left above the tolerance means some row can't be met. The tolerance scales with the
    // right-hand sides: for a largest value of 1000 it is 0.0001.
    if (-phase1[width - 1] > kPhaseOneTol * std::max(1.0, largest_rhs)) return SolveResult::of(Kind::Infeasible);
    // An artificial may remain basic at about zero. It is swapped for a real column where the row
    // has a usable entry; a row without one adds no restriction and keeps its artificial.
    for (std::size_t r = 0; r < t.size(); ++r) {
      if (!is_artificial[basis[r]]) continue;
      for (std::size_t j = 0; j < s_cols + k_cols; ++j)
        if (std::abs(t[r][j]) > kDriveOut) {
          pivot_on(t, phase1, r, j);
          basis[r] = j;
          break;
        }
    }
  }

  std::vector<double> cost(width, 0.0);
  for (std::size_t k = 0; k < s_cols; ++k) cost[k] = c[columns[k].var] * columns[k].sign;
  std::vector<double> objective = cost;
  // Clears the basic columns from the real cost, so that phase two starts with reduced costs that
  // match the basis left by phase one.
  for (std::size_t r = 0; r < t.size(); ++r) {
    const double cb = cost[basis[r]];
    if (cb == 0) continue;
    for (std::size_t j = 0; j < width; ++j) objective[j] -= cb * t[r][j];
  }
  // Artificial columns stay barred from entering, since bringing one back would relax the row it
  // stands for.
  std::vector<bool> allowed(width - 1, false);
  for (std::size_t j = 0; j < s_cols + k_cols; ++j) allowed[j] = true;
  switch (simplex(t, basis, objective, allowed, budget)) {
    case SimplexStatus::BudgetExhausted:
      return SolveResult::of(Kind::LimitReached);
    case SimplexStatus::Unbounded:
      return SolveResult::of(Kind::Unbounded);
    case SimplexStatus::Optimal:
      break;
  }

  // Columns outside the basis are zero. Adding each signed column to the shift reverses the
  // substitution, and it also joins the two halves of a free variable.
  std::vector<double> value(s_cols, 0.0);
  for (std::size_t r = 0; r < t.size(); ++r)
    if (basis[r] < s_cols) value[basis[r]] = t[r][width - 1];
  std::vector<double> x(shift);
  for (std::size_t k = 0; k < s_cols; ++k) x[columns[k].var] += columns[k].sign * value[k];
  const double z = dot(c, x);
  return SolveResult::solved(std::move(x), z, true);
}

// Treats a smaller objective as better, so relax must return objectives in that form. Nodes differ
// only in their bounds.
Search branch_and_bound(std::span<const double> lower, std::span<const double> upper, const std::vector<bool>& integer,
                        std::size_t node_limit, double gap, const Relaxation& relax) {
  using Kind = SolveResult::Kind;
  struct Node {
    std::vector<double> lower, upper;
  };
  std::vector<Node> stack;
  Node node{{lower.begin(), lower.end()}, {upper.begin(), upper.end()}};
  std::optional<SolveResult> incumbent;
  bool inexact = false;
  Search out;
  // An early end returns the best integer point found so far, marked unfinished, or LimitReached
  // if there is none.
  auto stop = [&]() -> Search {
    if (incumbent) {
      incumbent->finished = false;
      return {std::move(*incumbent), out.relaxations};
    }
    return {SolveResult::of(Kind::LimitReached), out.relaxations};
  };
  bool root = true;
  for (;;) {
    SolveResult r = relax(node.lower, node.upper);
    ++out.relaxations;
    switch (r.kind) {
      case Kind::Solved: {
        // An unfinished relaxation proves nothing about its node, so the final result can't be
        // reported as finished.
        if (!r.finished) inexact = true;
        if (incumbent) {
          const double inc = incumbent->objective;
          // Drops a node that can't beat the incumbent by more than the gap. With an incumbent of
          // 100 and a gap of 0.05 the threshold is just under 95, so 96 is dropped and 94 is
          // explored.
          if (r.objective >= inc - gap * std::max(std::abs(inc), 1e-12) - 1e-9 * (std::abs(inc) + 1)) break;
        }
        std::optional<std::size_t> branch;
        double far = 0;
        for (std::size_t j = 0; j < std::min(integer.size(), r.values.size()); ++j) {
          if (!integer[j]) continue;
          const double d = std::abs(r.values[j] - std::round(r.values[j]));
          // Picks the variable farthest from a whole number; on a tie the later index wins.
          if (d > linear_detail::kFractional && (!branch || d >= far)) {
            branch = j;
            far = d;
          }
        }
        if (!branch) {
          // Removes the small remainder that the tolerance let through, so the stored values are
          // exactly whole.
          for (std::size_t j = 0; j < std::min(integer.size(), r.values.size()); ++j)
            if (integer[j]) r.values[j] = std::round(r.values[j]);
          incumbent = std::move(r);
          break;
        }
        const std::size_t j = *branch;
        const double v = r.values[j];
        Node down = node, up = node;
        // For v = 2.3 one child gets an upper bound of 2 and the other a lower bound of 3. The
        // values between are cut off and no whole number is lost.
        if (j < down.upper.size()) down.upper[j] = std::min(down.upper[j], std::floor(v));
        if (j < up.lower.size()) up.lower[j] = std::max(up.lower[j], std::ceil(v));
        // The last node pushed is explored first, so the search goes to the nearer side: for 2.3
        // that is the child with the upper bound of 2.
        if (v - std::floor(v) < 0.5) {
          stack.push_back(std::move(up));
          stack.push_back(std::move(down));
        } else {
          stack.push_back(std::move(down));
          stack.push_back(std::move(up));
        }
        break;
      }
      case Kind::Infeasible:
        break;
      case Kind::Unbounded:
        // Only the root can end the search as unbounded; at a deeper node the branch is left and
        // the search goes on.
        if (root) return {SolveResult::of(Kind::Unbounded), out.relaxations};
        break;
      case Kind::LimitReached:
        return stop();
    }
    root = false;
    if (stack.empty()) {
      if (incumbent) {
        incumbent->finished = !inexact;
        return {std::move(*incumbent), out.relaxations};
      }
      // Without an incumbent, infeasible is reported only if every solved relaxation was finished;
      // otherwise the answer is that the limit was reached.
      return {SolveResult::of(inexact ? Kind::LimitReached : Kind::Infeasible), out.relaxations};
    }
    node = std::move(stack.back());
    stack.pop_back();
    // Tested after the empty-stack case, so a search that completes on its last permitted node
    // still ends normally.
    if (out.relaxations >= node_limit) return stop();
  }
}

}  // namespace engine::cmd::solver
