#pragma once
// The solver: the model read from the command's parameters, the model saved in a sheet's
// hidden names, the evaluator that tries points on a what-if trial, and the linear and
// nonlinear methods. Private to the engine.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cmd/solver_lp.h"
#include "cmd/whatif.h"
#include "core/addr.h"
#include "engine/command.h"
#include "engine/error.h"
#include "engine/solver.h"
#include "model/workbook.h"

namespace engine {
class Session;
}

namespace engine::cmd::solver {

using core::addr::CellRef;
using core::addr::RangeRef;

enum class Goal : std::uint8_t { Max, Min, ValueOf };
// Stored code in the saved model is the code plus one.
enum class Rel : std::uint8_t { AtMost, Equal, AtLeast, Integer, Binary };
enum class Method : std::uint8_t { Simplex = 0, Grg = 1 };

std::optional<Rel> parse_rel(std::string_view text);

struct Constraint {
  std::vector<CellRef> lhs;
  std::string lhs_text;
  std::string rhs_text;
  // None for int and bin, a number, or cells (one, or as many as the left side).
  std::variant<std::monostate, double, std::vector<CellRef>> rhs;
  Rel rel = Rel::AtMost;
};

struct Model {
  Goal goal = Goal::Max;
  double target = 0;
  std::vector<CellRef> variables;
  std::string variables_text;
  std::vector<Constraint> constraints;
  std::size_t sheet = 0;
  CellRef objective;
  bool non_negative = true;
  Method method = Method::Grg;
};

struct Row {
  CellRef lhs;
  double constant = 0;
  bool rhs_is_cell = false;
  CellRef rhs_cell;
  Sense sense = Sense::AtMost;
};

struct Problem {
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<bool> integer;
  std::vector<Row> rows;
};

// What parse_model gives: the model, its problem and the run's two settings.
struct Parsed {
  Model model;
  Problem problem;
  std::uint32_t max_evaluations = 20000;
  double integer_optimality = 0;  // a fraction 0..1
};

inline constexpr std::string_view kId = "data.solver";
inline constexpr std::size_t kMaxVariables = 200;
inline constexpr std::size_t kMaxConstraints = 1000;
inline constexpr std::size_t kMaxConstraintCells = 1000;

std::expected<std::pair<std::size_t, std::vector<CellRef>>, EngineError> cells_of(
    std::span<const std::shared_ptr<const model::sheet::Sheet>> sheets, std::string_view text,
    std::size_t default_sheet, std::size_t limit);
std::optional<double> num_text(std::string_view text);
std::expected<Constraint, EngineError> parse_constraint(
    std::span<const std::shared_ptr<const model::sheet::Sheet>> sheets, std::size_t sheet,
    const nlohmann::json& value);
std::expected<Parsed, EngineError> parse_model(const Session& session, const nlohmann::json& params);

// Shortest decimal text that reads back to the same number, never with an exponent.
std::string shortest(double x);

// Saved models.
std::string ref_text(std::string_view sheet_name, std::string_view text);
void save_model(model::workbook::Workbook& wb, const Model& model);

// The black box every method evaluates: a point in, (residuals, objective) out.
class Evaluator {
 public:
  struct Point {
    std::vector<double> residuals;
    double objective = 0;
  };
  // For tests and benchmarks: a function standing in for the trial.
  using Fn = std::function<Point(std::span<const double>)>;

  Evaluator(whatif::Trial trial, const Model& model, const Problem& problem, std::uint32_t limit);
  Evaluator(Fn fn, std::vector<Row> rows, std::uint32_t limit);

  std::optional<Point> eval(std::span<const double> x);
  std::uint32_t used() const { return used_; }
  std::uint32_t limit() const { return limit_; }
  void raise_limit() { limit_ = limit_ == UINT32_MAX ? limit_ : limit_ + 1; }
  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::optional<whatif::Trial> trial_;
  Fn fn_;
  std::vector<CellRef> variables_;
  std::vector<Row> rows_;
  std::size_t sheet_ = 0;
  std::vector<whatif::Trial::Input> inputs_;
  std::vector<whatif::Trial::Output> outputs_;
  std::uint32_t used_ = 0;
  std::uint32_t limit_ = 20000;
};

// Linear path.
struct LinearModel {
  std::vector<double> c;
  double c0 = 0;
  std::vector<std::vector<double>> a;  // one per row
  std::vector<double> k;               // one per row
};
std::expected<LinearModel, std::string> linearize(Evaluator& ev, std::span<const double> x0);

// Nonlinear path.
SolveResult nlp(Evaluator& ev, std::span<const double> x0, std::span<const double> lower,
                std::span<const double> upper, double target, Goal goal);

std::expected<nlohmann::json, EngineError> run(Session& session, const nlohmann::json& params);
std::span<const CommandSpec> specs();

}  // namespace engine::cmd::solver
