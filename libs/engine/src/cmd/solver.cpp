// data.solver: reads the model, solves it on a what-if trial and writes the solution
// and the saved model in one edit.
#include "cmd/solver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"

namespace engine::cmd::solver {

namespace {
namespace run_detail {

using Json = nlohmann::json;
using Kind = SolveResult::Kind;

// The command turns parameters into a Model and a Problem, solves them through an Evaluator over a
// what-if trial, and builds a JSON reply from the outcome. GRG calls nlp directly, while Simplex
// needs linearize to succeed before solve_lp can run; with integer variables, either one becomes
// the relaxation that branch_and_bound calls per node. The outcome travels in result and
// not_linear, and the reply's status, message and values come from those two. Cell changes and the
// saved model wait for the edit_transaction at the end, so an error before it returns without an
// edit.
constexpr std::string_view kNoSavedModel = "This sheet has no saved Solver model.";
constexpr std::string_view kOptimal = "Solver found an optimal solution. All constraints are satisfied.";
constexpr std::string_view kConverged =
    "Solver converged to a locally optimal solution. All constraints are satisfied.";
constexpr std::string_view kLimitFeasible =
    "Solver stopped at its evaluation limit; the best solution found satisfies the constraints.";
constexpr std::string_view kInfeasible = "Solver could not find a solution that satisfies all constraints.";
constexpr std::string_view kUnbounded = "The objective can grow without limit: the problem is unbounded.";
constexpr std::string_view kLimitNone = "Solver stopped at its evaluation limit without finding a feasible solution.";
constexpr std::string_view kNotLinear =
    "The model isn't linear in the variable cells, so Simplex LP can't solve it. Try GRG Nonlinear.";
constexpr std::size_t kLinearNodes = 10000;
constexpr std::size_t kNonlinearNodes = 200;
constexpr std::uint64_t kBudgetFloor = 2'000'000'000;

// Blank text counts as no objective, which sends run to the dialog reply instead of into
// parse_model.
bool has_objective(const Json& params) {
  for (auto key : {"objective", "setObjective", "set"})
    if (auto s = str_param(params, key); s && !core::text::trim(*s).empty()) return true;
  return false;
}

// An absent value differs from optional(false), so it counts as true; only a false read by
// bool_param switches the option off.
bool flag(const Json& params, std::string_view key) { return bool_param(params, key) != std::optional<bool>(false); }

// Empty cells, text and errors start at 0, and so does a number that isn't finite, so the methods
// get a finite starting point.
double start_value(const core::value::Value& v) {
  double x = 0;
  if (v.is_number())
    x = v.as_number();
  else if (v.is_bool())
    x = v.as_bool() ? 1 : 0;
  return std::isfinite(x) ? x : 0.0;
}

// JSON has no infinity or NaN, so those become null. The test x == 0 also matches negative zero,
// which is rewritten as plain 0.0.
Json number_or_null(double x) { return std::isfinite(x) ? Json(x == 0 ? 0.0 : x) : Json(nullptr); }

// A coordinate past the end of a bound span keeps its value on that side. With bounds 0 and 3, a
// start of 5 becomes 3 and -1 becomes 0.
std::vector<double> clamped(std::span<const double> x, std::span<const double> lo, std::span<const double> hi) {
  std::vector<double> out(x.begin(), x.end());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < lo.size() && out[i] < lo[i]) out[i] = lo[i];
    if (i < hi.size() && out[i] > hi[i]) out[i] = hi[i];
  }
  return out;
}

// The first factor covers the widest tableau solve_lp can build and the second its row count plus
// one, so the product pays for at least one simplex pass. For m = 10 and n = 5 it is 41 * 21 =
// 861, so the floor applies.
std::uint64_t budget_for(std::size_t m, std::size_t n) {
  const std::uint64_t a = 2 * std::uint64_t(m) + 4 * std::uint64_t(n) + 1;
  const std::uint64_t b = std::uint64_t(m) + 2 * std::uint64_t(n) + 1;
  return std::max(a * b, kBudgetFloor);
}

}  // namespace run_detail
}  // namespace

// Outcomes such as infeasible or unbounded are ordinary replies with a status; the error side is
// for a missing document, bad parameters or a failed edit.
std::expected<nlohmann::json, EngineError> run(Session& session, const nlohmann::json& given) {
  using namespace run_detail;
  auto doc = session.doc_mut();
  if (!doc) return std::unexpected(doc.error());
  const std::size_t active = static_cast<std::size_t>((*doc)->workbook->active_sheet);

  Json params = given;
  if (params.is_object() && bool_param(params, "saved") == std::optional<bool>(true)) {
    auto saved = saved_model(*(*doc)->workbook, active);
    if (!saved) return std::unexpected(whatif::plain(kNoSavedModel));
    // Given keys overwrite saved ones, so {saved: true, goal: "min"} keeps the saved objective and
    // constraints but minimises.
    for (const auto& [key, value] : given.items()) (*saved)[key] = value;
    params = std::move(*saved);
  }
  if (!params.is_object() || !has_objective(params)) {
    auto saved = saved_model(*(*doc)->workbook, active);
    // Nothing is solved on this path: the dialog request is queued and the reply carries the saved
    // model, or null if the sheet has none.
    session.ui_requests.push_back(UiRequest{UiRequest::OpenDialog{"solver", std::make_shared<const Json>(Json::object())}});
    return Json{{"model", saved ? std::move(*saved) : Json(nullptr)}};
  }

  auto parsed = parse_model(session, params);
  if (!parsed) return std::unexpected(parsed.error());
  // model and problem are references into parsed, which must stay alive and unmoved for the rest
  // of the run.
  const Model& model = parsed->model;
  const Problem& problem = parsed->problem;
  const bool keep = flag(params, "keep");
  const bool save = flag(params, "saveModel");

  const auto& wb = *(*doc)->workbook;
  const auto* sheet = wb.sheet(model.sheet);
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  const std::size_t n = model.variables.size();
  std::vector<double> x0(n);
  for (std::size_t i = 0; i < n; ++i) x0[i] = start_value(sheet->value(model.variables[i]));

  // One evaluator serves the whole run, so max_evaluations limits the total over all
  // branch_and_bound nodes, not each node.
  Evaluator ev(whatif::Trial::create(**doc), model, problem, parsed->max_evaluations);
  std::optional<SolveResult> result;
  bool not_linear = false;
  // Crossed bounds, such as lower 5 and upper 3, settle the result here; both solving branches are
  // then skipped and no evaluation is spent.
  for (std::size_t i = 0; i < n; ++i)
    if (problem.lower[i] > problem.upper[i]) result = SolveResult::of(Kind::Infeasible);
  const bool has_integer = std::find(problem.integer.begin(), problem.integer.end(), true) != problem.integer.end();
  if (!result && model.method == Method::Grg) {
    // Each node restarts from the sheet's own values, moved into that node's box, and not from its
    // parent's solution.
    auto relax = [&](std::span<const double> lo, std::span<const double> hi) {
      return nlp(ev, clamped(x0, lo, hi), lo, hi, model.target, model.goal);
    };
    if (!has_integer)
      result = relax(problem.lower, problem.upper);
    else
      result = branch_and_bound(problem.lower, problem.upper, problem.integer, kNonlinearNodes,
                                parsed->integer_optimality, relax)
                   .result;
  } else if (!result) {
    auto lm = linearize(ev, x0);
    if (!lm) {
      // Non-finite cell results and a failed linearity check both end as notLinear. The remaining
      // error, "budget", means the evaluations ran out.
      if (lm.error() == "error" || lm.error() == "nonlinear")
        not_linear = true;
      else
        result = SolveResult::of(Kind::LimitReached);
    } else {
      std::vector<LpRow> rows;
      // A residual has the form a*x + k and is compared with 0, so k crosses over with its sign
      // changed. If B5 = 2x + 3 and the constraint is B5 <= 10, the residual is 2x - 7 and the row
      // becomes 2x <= 7.
      for (std::size_t k = 0; k < std::min(problem.rows.size(), lm->a.size()); ++k)
        rows.push_back({lm->a[k], problem.rows[k].sense, -lm->k[k]});
      std::vector<double> c(n, 0.0);
      // solve_lp minimises, so Max negates the coefficients. ValueOf leaves the cost at zero and
      // adds an equality row, with c0 moved to the right, so any feasible point hits the target.
      if (model.goal == Goal::ValueOf)
        rows.push_back({lm->c, Sense::Equal, model.target - lm->c0});
      else if (model.goal == Goal::Min)
        c = lm->c;
      else
        for (std::size_t i = 0; i < n; ++i) c[i] = -lm->c[i];
      // The relaxation captures this by reference, so all nodes draw on the same remaining work.
      std::uint64_t budget = budget_for(rows.size(), n);
      auto relax = [&](std::span<const double> lo, std::span<const double> hi) {
        return solve_lp(c, rows, budget, lo, hi);
      };
      if (!has_integer)
        result = relax(problem.lower, problem.upper);
      else
        result = branch_and_bound(problem.lower, problem.upper, problem.integer, kLinearNodes,
                                  parsed->integer_optimality, relax)
                     .result;
    }
  }

  Json out = Json::object();
  if (not_linear) {
    out["status"] = "notLinear";
    out["message"] = kNotLinear;
  } else {
    switch (result->kind) {
      case Kind::Solved:
        // An unfinished result still holds a feasible point, so it gets the limit status with the
        // message that a solution was found.
        out["status"] = !result->finished ? "iterationLimit" : model.method == Method::Simplex ? "optimal" : "converged";
        out["message"] = !result->finished                   ? kLimitFeasible
                         : model.method == Method::Simplex ? kOptimal
                                                             : kConverged;
        break;
      case Kind::Infeasible:
        out["status"] = "infeasible";
        out["message"] = kInfeasible;
        break;
      case Kind::Unbounded:
        out["status"] = "unbounded";
        out["message"] = kUnbounded;
        break;
      case Kind::LimitReached:
        out["status"] = "iterationLimit";
        out["message"] = kLimitNone;
        break;
    }
  }
  // Read before the closing evaluation below, so that one isn't counted in the reply.
  out["evaluations"] = ev.used();
  const bool solved = !not_linear && result->kind == Kind::Solved;
  std::vector<double> solution;
  // Both keys are preset so that they exist in the reply for every status.
  out["objective"] = nullptr;
  out["values"] = Json::object();
  if (solved) {
    solution = result->values;
    // The search may have used its last evaluation; one more is allowed so the objective can be
    // read at the final point. The solver's own figure won't do: for a Simplex maximum it is
    // negated and lacks c0.
    ev.raise_limit();
    auto final_point = ev.eval(solution);
    if (final_point) out["objective"] = number_or_null(final_point->objective);
    for (std::size_t i = 0; i < std::min(solution.size(), n); ++i)
      out["values"][model.variables[i].a1()] = number_or_null(solution[i]);
  }
  const bool changed = keep && solved;
  out["changed"] = changed;

  // Saving doesn't depend on success: a model that proved infeasible is still stored, and with
  // keep off only the model is written.
  if (changed || save) {
    auto written = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
      if (changed) {
        if (model.sheet >= ctx.workbook.sheets.size()) return std::unexpected(EngineError::msg("no such sheet"));
        auto target = ctx.sheet_mut(model.sheet);
        if (!target) return std::unexpected(target.error());
        // The cell's current style id is passed to the new cell, so its formatting stays. A
        // non-finite value is written as a Num error.
        for (std::size_t i = 0; i < std::min(solution.size(), n); ++i) {
          const CellRef cell = model.variables[i];
          const double v = solution[i];
          core::value::Value value = std::isfinite(v) ? core::value::Value(v == 0 ? 0.0 : v)
                                                      : core::value::Value(core::value::CellError::Num);
          (*target)->set_cell(cell, model::cell::Cell(std::move(value), {}, (*target)->style_id(cell)));
        }
        for (const CellRef& cell : model.variables) ctx.changed.emplace_back(model.sheet, cell);
      }
      if (save) save_model(ctx.workbook, model);
      return {};
    });
    if (!written) return std::unexpected(written.error());
  }
  return out;
}

namespace {
namespace table_rows {

// The defaults promised here for keep and saveModel come from flag, so the text and that function
// must change together.
const CommandSpec kRows[] = {
    {std::nullopt, "data.solver", "Solver\u2026", menu("Data", "Analysis"),
     "{objective: \"B10\" (formula cell), goal?: max|min|value (default max), value?: number (for goal value), "
     "variables: \"B2:B4,D1\" (\u2264200 constant cells, same sheet), constraints?: [\"B5 <= 10\", \"B2:B4 >= "
     "C2:C4\", \"B2 int\", \"B3 bin\", {lhs: \"B6\", op: \"=\", rhs: 3 | \"C6\"}], nonNegative?: bool (default "
     "true: variables without a lower bound get 0), method?: grg|simplex (default grg), keep?: bool (default true; "
     "false restores the original values), saveModel?: bool (default true: hidden solver_* names), "
     "maxEvaluations?: 20000, integerOptimality?: percent (default 0), saved?: bool (solve the sheet's saved "
     "model; other params override)} \u2192 {status: "
     "optimal|converged|iterationLimit|infeasible|unbounded|notLinear, message, objective, values: {cell: value}, "
     "evaluations, changed}. No `objective` \u2192 {model: the saved model} (the menu opens the dialog).",
     has_doc, run, true, true},
};

}  // namespace table_rows
}  // namespace

std::span<const CommandSpec> specs() { return table_rows::kRows; }

}  // namespace engine::cmd::solver
