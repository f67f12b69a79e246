// The solver's evaluator: a point into the variable cells of a what-if trial, the
// objective and the constraint residuals out, every evaluation counted.
#include <cmath>
#include <limits>

#include "cmd/solver.h"

namespace engine::cmd::solver {

namespace {
namespace eval_detail {

// An Evaluator turns a point into an objective and one residual per row, through a what-if trial
// or a supplied function. The trial constructor fixes the order of outputs_, and eval reads
// results back by position, so the two must change together. used_ grows across all callers until
// it meets limit_, after which eval gives no point.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Text and error values become NaN, which passes into the objective or residual; linearize then
// rejects it as "error".
double number_of(const core::value::Value& v) {
  if (v.is_number()) return v.as_number();
  if (v.is_bool()) return v.as_bool() ? 1.0 : 0.0;
  if (v.is_empty()) return 0.0;
  return kNaN;
}

}  // namespace eval_detail
}  // namespace

Evaluator::Evaluator(whatif::Trial trial, const Model& model, const Problem& problem, std::uint32_t limit)
    : trial_(std::move(trial)),
      variables_(model.variables),
      rows_(problem.rows),
      sheet_(model.sheet),
      limit_(limit) {
  inputs_.reserve(variables_.size());
  for (const CellRef& cell : variables_) inputs_.push_back({sheet_, cell, core::value::Value(0.0)});
  outputs_.emplace_back(sheet_, model.objective);
  for (const Row& row : rows_) {
    outputs_.emplace_back(sheet_, row.lhs);
    if (row.rhs_is_cell) outputs_.emplace_back(sheet_, row.rhs_cell);
  }
}

Evaluator::Evaluator(Fn fn, std::vector<Row> rows, std::uint32_t limit)
    : fn_(std::move(fn)), rows_(std::move(rows)), limit_(limit) {}

std::optional<Evaluator::Point> Evaluator::eval(std::span<const double> x) {
  using eval_detail::number_of;
  // Tested before counting, so a refused call leaves used_ unchanged.
  if (used_ >= limit_) return std::nullopt;
  ++used_;
  if (!trial_) return fn_(x);
  const std::size_t n = std::min(x.size(), inputs_.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double v = x[i];
    inputs_[i].value = std::isfinite(v) ? core::value::Value(v == 0 ? 0.0 : v)
                                        : core::value::Value(core::value::CellError::Num);
  }
  auto values = trial_->run(std::span(inputs_).first(n), outputs_);
  // A result list shorter than outputs_ reads as NaN instead of running past its end.
  auto at = [&](std::size_t k) { return k < values.size() ? number_of(values[k]) : eval_detail::kNaN; };
  Point p;
  p.objective = at(0);
  p.residuals.reserve(rows_.size());
  std::size_t k = 1;
  // k advances by two for a row with a cell on the right and by one otherwise. If the first row
  // has such a cell, it reads outputs 1 and 2, and the second row starts at 3.
  for (const Row& row : rows_) {
    const double lhs = at(k++);
    const double rhs = row.rhs_is_cell ? at(k++) : row.constant;
    p.residuals.push_back(lhs - rhs);
  }
  return p;
}

}  // namespace engine::cmd::solver
