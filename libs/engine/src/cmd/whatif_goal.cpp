// Goal seek: a secant search on a trial copy, safeguarded by bisection once the
// target is bracketed; the value found is written in one edit.
#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "cmd/whatif.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"

namespace engine::cmd::whatif {

namespace {
namespace goal_detail {

constexpr std::string_view kId = "data.goalSeek";
constexpr std::string_view kNotNumber = "`to` must be a number";
constexpr std::string_view kNeedsFormula = "Cell must contain a formula.";
constexpr std::string_view kNeedsValue = "Cell must contain a value.";
// Bounds the search however high the workbook's own iteration setting is.
constexpr std::uint32_t kIterationCap = 10'000;
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kTiny = 2.2250738585072014e-308;

std::optional<double> target(const nlohmann::json& params) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find("to");
  if (it == params.end()) return std::nullopt;
  std::optional<double> x;
  if (it->is_number())
    x = f64_param(params, "to");
  else if (it->is_string())
    if (auto n = core::parse::parse_numeric(core::text::trim(it->get_ref<const std::string&>()), false)) x = n->value;
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

struct Point {
  double x = 0;
  double f = 0;
};

// Zero counts as not negative, and so does NaN, so callers check for finite residuals first.
bool negative(double f) { return f < 0; }

}  // namespace goal_detail
}  // namespace

// Looks for an input where `residual` is within the tolerance of zero. Take 2x - 10 from 0: the
// points 0 and 0.01 put the secant at 5, the step limit stops at 2.01, and the next secant reaches
// 5, for 3 iterations. Whatever ends the search, the best point seen is returned.
SeekOutcome seek(const std::function<double(double)>& residual, double start, std::uint32_t limit, double tolerance) {
  using goal_detail::Point;
  using goal_detail::negative;
  const double tol = tolerance > 0 && std::isfinite(tolerance) ? tolerance : 0.001;
  const std::uint32_t cap = std::min(limit, goal_detail::kIterationCap);
  if (!std::isfinite(start)) start = 0;
  Point prev{start, residual(start)};
  if (std::isfinite(prev.f) && std::abs(prev.f) <= tol) return {prev.x, prev.f, 0, true};
  // A secant needs two points; the second lies 1% up from the start, so 200 gives 202, while 0
  // gives 0.01.
  Point cur{start == 0 ? start + 0.01 : start + 0.01 * std::abs(start), 0};
  cur.f = residual(cur.x);
  Point best = std::isfinite(cur.f) && (std::abs(cur.f) < std::abs(prev.f) || !std::isfinite(prev.f)) ? cur : prev;
  auto finish = [&](std::uint32_t iterations) {
    return SeekOutcome{best.x, best.f, iterations, std::isfinite(best.f) && std::abs(best.f) <= tol};
  };
  if (limit < 2) return finish(1);

  std::optional<std::pair<Point, Point>> bracket;  // (P, Q)
  std::uint32_t stall = 0;
  std::uint32_t iterations = 1;
  for (;;) {
    if (std::isfinite(cur.f) && std::abs(cur.f) <= tol) break;
    // A sign change between neighbouring points encloses a root if the residual is continuous, and
    // from then on the search stays inside.
    if (!bracket && std::isfinite(prev.f) && std::isfinite(cur.f) && negative(prev.f) != negative(cur.f))
      bracket.emplace(cur, prev);
    std::optional<double> secant;
    if (std::isfinite(cur.f) && std::isfinite(prev.f) && cur.f != prev.f)
      secant = cur.x - cur.f * (cur.x - prev.x) / (cur.f - prev.f);
    double next;
    const bool bracketed = bracket.has_value();
    if (bracketed) {
      const double p = bracket->first.x, q = bracket->second.x;
      const double mid = (p + q) / 2;
      // Two rounds in a row that failed to halve the bracket force a bisection, and so does a
      // secant point outside it.
      if (stall > 1)
        next = mid;
      else if (secant && *secant > std::min(p, q) && *secant < std::max(p, q))
        next = *secant;
      else
        next = mid;
    } else if (!std::isfinite(cur.f)) {
      // The last step landed where the formula has no number, so go halfway back.
      next = (prev.x + cur.x) / 2;
    } else if (secant && std::isfinite(*secant)) {
      // A nearly flat line would throw the secant far away; the step is held to 100 times the last
      // one plus 1.
      const double limit_step = 100 * std::max(std::abs(cur.x - prev.x), goal_detail::kTiny) + 1;
      next = std::abs(*secant - cur.x) > limit_step ? cur.x + std::copysign(limit_step, *secant - cur.x) : *secant;
    } else {
      // Equal or unusable residuals give no slope, so move on by twice the last step: 0 and 0.01
      // lead to 0.03.
      next = cur.x + 2 * (cur.x - prev.x);
    }
    if (!std::isfinite(next)) break;
    Point step{next, residual(next)};
    if (std::isfinite(step.f) && (std::abs(step.f) < std::abs(best.f) || !std::isfinite(best.f))) best = step;
    if (bracketed) {
      auto& [p, q] = *bracket;
      const double before = std::abs(p.x - q.x);
      if (std::isfinite(step.f)) {
        // The new point replaces the end with its own sign, which keeps the two ends on opposite
        // sides of zero.
        if (negative(step.f) == negative(q.f))
          q = step;
        else
          p = step;
      } else if (std::abs(q.f) < std::abs(p.f)) {
        // Without a residual for the new point, the end with the larger one moves in and keeps its
        // old `f`, so the bracket still shrinks and the signs still differ.
        p.x = step.x;
      } else {
        q.x = step.x;
      }
      const double width = std::abs(p.x - q.x);
      stall = width <= before / 2 ? 0 : stall + 1;
      if (width <= (std::max(std::abs(p.x), std::abs(q.x)) + 1) * goal_detail::kEpsilon) return finish(iterations + 1);
    }
    prev = cur;
    cur = step;
    if (++iterations >= cap) break;
  }
  return finish(iterations);
}

std::expected<nlohmann::json, EngineError> goal_seek(Session& session, const nlohmann::json& params) {
  using namespace goal_detail;
  auto set = cell_arg(session, params, "set", kId);
  if (!set) return std::unexpected(set.error());
  auto changing = cell_arg(session, params, "changing", kId);
  if (!changing) return std::unexpected(changing.error());
  auto to = target(params);
  if (!to) return std::unexpected(bad(std::string(kId), std::string(kNotNumber)));
  auto doc = session.doc_mut();
  if (!doc) return std::unexpected(doc.error());
  const auto& wb = *(*doc)->workbook;
  const auto* set_cell = wb.sheet(set->first)->cells.get(set->second);
  if (!set_cell || !set_cell->formula) return std::unexpected(plain(kNeedsFormula));
  const auto& input_sheet = *wb.sheet(changing->first);
  const auto* input_cell = input_sheet.cells.get(changing->second);
  if (input_cell && input_cell->formula) return std::unexpected(plain(kNeedsValue));
  const Value now = input_sheet.value(changing->second);
  // An empty changing cell is accepted and starts from 0, as does a text.
  const double start = now.is_number() ? now.as_number() : 0.0;

  Trial trial = Trial::create(**doc);
  const Trial::Output out[] = {{set->first, set->second}};
  auto residual = [&](double x) {
    const Trial::Input in[] = {{changing->first, changing->second, Value(x == 0 ? 0.0 : x)}};
    Value r = trial.run(in, out)[0];
    // A text, error or blank has no distance from the target; NaN makes the search back off from
    // that input.
    return r.is_number() ? r.as_number() - *to : std::numeric_limits<double>::quiet_NaN();
  };
  SeekOutcome found = seek(residual, start, wb.calc.max_iterations, wb.calc.max_change);
  const double value = found.value == 0 ? 0.0 : found.value;

  // The best value is written even if the search didn't converge; `converged` tells the caller
  // which it was.
  auto written = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sheet = ctx.sheet_mut(changing->first);
    if (!sheet) return std::unexpected(sheet.error());
    auto style = (*sheet)->style_id(changing->second);
    (*sheet)->set_cell(changing->second, model::cell::Cell(Value(value), {}, style));
    ctx.changed.emplace_back(changing->first, changing->second);
    return {};
  });
  if (!written) return std::unexpected(written.error());
  // The workbook is fetched again after the edit, so `result` is what the set cell holds now and
  // can differ from the target.
  const auto* after = session.doc()->workbook->sheet(set->first);
  return nlohmann::json{{"converged", found.converged},
                        {"iterations", found.iterations},
                        {"result", value_json(after ? after->value(set->second) : Value())},
                        {"value", value}};
}

}  // namespace engine::cmd::whatif
