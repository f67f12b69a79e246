// The solver model: reading the command's parameters, the references and the
// constraints, and turning them into bounds, integer flags and rows.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/solver.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"

namespace engine::cmd::solver {

namespace {
namespace model_detail {

constexpr std::string_view kObjectiveCell = "The objective must be a single cell.";
constexpr std::string_view kObjectiveFormula = "The objective cell must contain a formula.";
constexpr std::string_view kValueNeeded = "goal `value` needs a number in `value`";
// Messages with a {} are format strings and stay constexpr, because fmt checks them against their
// arguments at compile time.
constexpr std::string_view kTooManyVariables = "Too many variable cells (at most {}).";
constexpr std::string_view kVariablesRef = "The variable cells must be a reference like B2:B4.";
constexpr std::string_view kVariablesSheet = "The variable cells must be on the objective cell's sheet.";
constexpr std::string_view kVariablesConstant = "Variable cells must hold constants, not formulas.";
constexpr std::string_view kNotArray = "`constraints` must be an array";
constexpr std::string_view kTooManyConstraints = "Too many constraints (at most {}).";
constexpr std::string_view kTooManyCells = "Too many constraints (at most {} cells).";
constexpr std::string_view kIntOnVariables = "Integer and binary constraints must be on variable cells.";
constexpr std::string_view kEvolutionary =
    "The Evolutionary method isn't available; use GRG Nonlinear or Simplex LP.";
constexpr std::string_view kConstraintSheet = "Constraint cells must be on the objective cell's sheet.";
constexpr std::string_view kSameSize =
    "The constraint's two sides must be the same size (or the right side one cell).";
constexpr std::string_view kConstraintShape = "a constraint is a string like \"B5 <= 10\" or {lhs, op, rhs}";

EngineError bad_param(std::string message) { return bad(std::string(kId), std::move(message)); }
using whatif::plain;

std::string_view trim(std::string_view s) { return core::text::trim(s); }

// The first of `keys` whose value is a JSON string.
std::optional<std::string_view> first_text(const nlohmann::json& params, std::initializer_list<std::string_view> keys) {
  // The order of the keys is their priority: if both `objective` and `set` hold text, `objective`
  // wins. A key holding a number is passed over as if it were absent.
  for (auto key : keys)
    if (auto s = str_param(params, key)) return s;
  return std::nullopt;
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Trims again after removing the signs, since blanks may follow them: " == B2" becomes "B2". One
// unbroken run of signs is removed, so "= =B2" still starts with a sign.
std::string_view strip_equals(std::string_view s) {
  s = trim(s);
  while (!s.empty() && s.front() == '=') s.remove_prefix(1);
  return trim(s);
}

}  // namespace model_detail
}  // namespace

// Fixed notation without a precision gives the fewest digits that read back as the same double,
// and no exponent. Both zeros and non-finite values become "0", so "-0" and "inf" cannot reach a
// stored name.
std::string shortest(double x) {
  if (x == 0 || !std::isfinite(x)) return "0";
  // Large enough for any finite double in fixed form: the largest have 309 digits before the
  // point, and the tiniest need under 350 characters with sign and leading zeros. That is why the
  // conversion's error code isn't checked.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Lowering touches ASCII letters alone, so the UTF-8 bytes of the two single-character signs still
// compare equal. Unknown and empty text both give nullopt, which is how an object constraint
// without a relation gets rejected.
std::optional<Rel> parse_rel(std::string_view text) {
  std::string t = core::text::ascii_lower(model_detail::trim(text));
  if (t == "<=" || t == "=<" || t == "le" || t == "\u2264") return Rel::AtMost;
  if (t == "=" || t == "==" || t == "eq") return Rel::Equal;
  if (t == ">=" || t == "=>" || t == "ge" || t == "\u2265") return Rel::AtLeast;
  if (t == "int" || t == "integer") return Rel::Integer;
  if (t == "bin" || t == "binary") return Rel::Binary;
  return std::nullopt;
}

// A nullopt here is also how a constraint's right side is told from a number: from_text tries this
// first and reads the text as a reference when it fails.
std::optional<double> num_text(std::string_view text) {
  auto n = core::parse::parse_numeric(model_detail::trim(text), false);
  if (!n || !std::isfinite(n->value)) return std::nullopt;
  return n->value;
}

// Expands a comma-separated reference list into single cells, in written order and row by row
// within a range: "A1:B2,D4" gives A1, B1, A2, B2, D4. Duplicates are kept, and the limit applies
// to the whole list. The returned index names the one sheet that holds all the cells.
std::expected<std::pair<std::size_t, std::vector<CellRef>>, EngineError> cells_of(
    std::span<const std::shared_ptr<const model::sheet::Sheet>> sheets, std::string_view text,
    std::size_t default_sheet, std::size_t limit) {
  using model_detail::bad_param;
  std::optional<std::size_t> sheet;
  std::vector<CellRef> cells;
  std::size_t from = 0;
  // The test is <= so that empty text still makes one pass. After the last piece `from` is one
  // past the size, which ends the loop.
  while (from <= text.size()) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view piece = model_detail::trim(text.substr(from, comma - from));
    from = comma + 1;
    // Stray commas are harmless, as in "A1,,B2"; a list of nothing but blanks and commas ends in
    // the empty-list error below.
    if (piece.empty()) continue;
    // A sheet prefix belongs to its own piece and doesn't carry over to the next one, which falls
    // back on the default sheet.
    auto split = split_sheet(piece);
    std::optional<std::string_view> name;
    if (split.sheet) name = *split.sheet;
    auto found = whatif::sheet_named(sheets, name, default_sheet, kId);
    if (!found) return std::unexpected(found.error());
    const std::size_t at = *found;
    if (!sheet)
      sheet = at;
    else if (*sheet != at)
      return std::unexpected(bad_param("all cells of a reference must be on one sheet"));
    auto range = RangeRef::parse(model_detail::trim(split.reference));
    if (!range) return std::unexpected(bad_param(fmt::format("not a reference: `{}`", piece)));
    // The size comes from the corners before any cell is added, so a huge range fails without
    // filling memory. Testing r alone first keeps the sum that follows small.
    const std::uint64_t r = range->rows() * range->cols();
    if (r > limit || cells.size() + r > limit)
      return std::unexpected(bad_param(fmt::format("too many cells (at most {})", limit)));
    for (std::uint32_t row = range->start.row; row <= range->end.row; ++row)
      for (std::uint32_t col = range->start.col; col <= range->end.col; ++col) cells.push_back(CellRef{row, col});
  }
  if (cells.empty()) return std::unexpected(bad_param(fmt::format("not a reference: `{}`", text)));
  return std::pair{*sheet, std::move(cells)};
}

// Accepts a string or an object and brings both to the same Constraint. The texts of the two sides
// are kept beside the parsed cells because save_model writes references back from them.
std::expected<Constraint, EngineError> parse_constraint(
    std::span<const std::shared_ptr<const model::sheet::Sheet>> sheets, std::size_t sheet,
    const nlohmann::json& value) {
  using namespace model_detail;
  Constraint c;
  const nlohmann::json* rhs = nullptr;
  std::optional<std::string> rhs_from_text;
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    // These must be tried before a bare "=", or "B5 <= 10" would split into "B5 <" and "10".
    // parse_rel has to know each spelling listed, since its result is dereferenced unchecked.
    static constexpr std::string_view kOps[] = {"<=", ">=", "=<", "=>", "\u2264", "\u2265", "=="};
    bool split = false;
    for (auto op : kOps) {
      auto at = text.find(op);
      if (at == std::string_view::npos) continue;
      c.rel = *parse_rel(op);
      c.lhs_text = std::string(trim(text.substr(0, at)));
      rhs_from_text = std::string(trim(text.substr(at + op.size())));
      split = true;
      break;
    }
    if (!split) {
      // A lone "<" or ">" isn't accepted: "B5 < 10" matches no operator, no "=" and no ending
      // below, so it is reported as not being a constraint.
      if (auto at = text.find('='); at != std::string_view::npos) {
        c.rel = Rel::Equal;
        c.lhs_text = std::string(trim(text.substr(0, at)));
        rhs_from_text = std::string(trim(text.substr(at + 1)));
      } else {
        std::string_view t = trim(text);
        std::string lower = core::text::ascii_lower(t);
        static constexpr std::pair<std::string_view, Rel> kEnds[] = {
            {"integer", Rel::Integer}, {"binary", Rel::Binary}, {"int", Rel::Integer}, {"bin", Rel::Binary}};
        bool found = false;
        for (const auto& [end, rel] : kEnds)
          if (ends_with(lower, end)) {
            c.rel = rel;
            // Cuts the original text by the length of the ending, which works because ASCII
            // lowering keeps the byte count. "B2:B4 int" leaves "B2:B4"; no blank is required
            // before the word.
            c.lhs_text = std::string(trim(t.substr(0, t.size() - end.size())));
            found = true;
            break;
          }
        if (!found) return std::unexpected(bad_param(fmt::format("not a constraint: `{}`", text)));
      }
    }
  } else if (value.is_object()) {
    // A left side that is absent becomes empty text, which cells_of then refuses.
    c.lhs_text = std::string(first_text(value, {"lhs", "cell", "range"}).value_or(""));
    std::string_view op = first_text(value, {"op", "relation"}).value_or("");
    auto rel = parse_rel(op);
    if (!rel) return std::unexpected(bad_param(fmt::format("unknown constraint relation `{}`", op)));
    c.rel = *rel;
    // `rhs` takes precedence whenever the key exists, even if it holds null; `value` is not
    // consulted then, and the constraint fails at the end for want of a right side.
    if (auto it = value.find("rhs"); it != value.end())
      rhs = &*it;
    else if (auto v = value.find("value"); v != value.end())
      rhs = &*v;
  } else {
    return std::unexpected(bad_param(std::string(kConstraintShape)));
  }

  auto lhs = cells_of(sheets, c.lhs_text, sheet, kMaxConstraintCells);
  if (!lhs) return std::unexpected(lhs.error());
  if (lhs->first != sheet) return std::unexpected(plain(kConstraintSheet));
  c.lhs = std::move(lhs->second);
  // These two relations need no right side, so anything given for one is ignored.
  if (c.rel == Rel::Integer || c.rel == Rel::Binary) return c;

  // Reads "=10" as the number 10 and "=C1:C3" as three cells. rhs_text is set before either
  // attempt and keeps the text without its leading signs.
  auto from_text = [&](std::string_view raw) -> std::expected<void, EngineError> {
    std::string_view cleaned = strip_equals(raw);
    c.rhs_text = std::string(cleaned);
    if (auto n = num_text(cleaned)) {
      c.rhs = *n;
      return {};
    }
    auto cells = cells_of(sheets, cleaned, sheet, kMaxConstraintCells);
    if (!cells) return std::unexpected(cells.error());
    if (cells->first != sheet) return std::unexpected(plain(kConstraintSheet));
    // Compares counts, not shapes: B2:B4 may face C1:E1, and the cells pair up in expansion order.
    // A single right cell serves all the left ones.
    if (cells->second.size() > 1 && cells->second.size() != c.lhs.size()) return std::unexpected(plain(kSameSize));
    c.rhs = std::move(cells->second);
    return {};
  };
  // A split with nothing behind the operator, such as "B5 <=", also arrives here with empty text
  // and fails as a bad reference.
  if (rhs_from_text) {
    if (auto r = from_text(*rhs_from_text); !r) return std::unexpected(r.error());
    return c;
  }
  if (rhs && rhs->is_number()) {
    const double x = rhs->get<double>();
    if (!std::isfinite(x)) return std::unexpected(bad_param("the constraint's right side must be a number"));
    c.rhs = x;
    c.rhs_text = shortest(x);
    return c;
  }
  if (rhs && rhs->is_string()) {
    if (auto r = from_text(rhs->get_ref<const std::string&>()); !r) return std::unexpected(r.error());
    return c;
  }
  return std::unexpected(bad_param("missing the constraint's right side"));
}

// Reads the parameters in an order that matters. The objective fixes the sheet, the variables are
// resolved on it, and constraints need both before they can become bounds or rows. The first error
// ends the parse, so a Parsed is returned complete or not at all.
std::expected<Parsed, EngineError> parse_model(const Session& session, const nlohmann::json& params) {
  using namespace model_detail;
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  std::span<const std::shared_ptr<const model::sheet::Sheet>> sheets = wb.sheets;
  Parsed out;
  Model& m = out.model;

  // Objective.
  std::string_view objective_text = first_text(params, {"objective", "setObjective", "set"}).value_or("");
  // A limit of 1 makes a range fail inside cells_of, and all failures here share the single-cell
  // message. Without a sheet prefix the active sheet is used.
  auto objective = cells_of(sheets, objective_text, static_cast<std::size_t>(wb.active_sheet), 1);
  if (!objective || objective->second.size() != 1) return std::unexpected(plain(kObjectiveCell));
  m.sheet = objective->first;
  m.objective = objective->second[0];
  const auto* sheet = wb.sheet(m.sheet);
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  const auto* objective_cell = sheet->cells.get(m.objective);
  if (!objective_cell || !objective_cell->formula) return std::unexpected(plain(kObjectiveFormula));

  // Goal.
  std::string goal = core::text::ascii_lower(first_text(params, {"goal", "to"}).value_or("max"));
  if (goal == "max" || goal == "maximum" || goal == "maximize")
    m.goal = Goal::Max;
  else if (goal == "min" || goal == "minimum" || goal == "minimize")
    m.goal = Goal::Min;
  else if (goal == "value" || goal == "valueof" || goal == "value of")
    m.goal = Goal::ValueOf;
  else
    return std::unexpected(bad_param(fmt::format("unknown goal `{}` (max, min or value)", goal)));
  if (m.goal == Goal::ValueOf) {
    std::optional<double> target;
    // The target may be a JSON number or numeric text such as "12.5"; other types leave it unset
    // and raise the error below.
    if (auto it = params.find("value"); it != params.end()) {
      if (it->is_number())
        target = it->get<double>();
      else if (it->is_string())
        target = num_text(it->get_ref<const std::string&>());
    }
    if (!target || !std::isfinite(*target)) return std::unexpected(bad_param(std::string(kValueNeeded)));
    m.target = *target;
  }

  // Variables.
  m.variables_text = std::string(first_text(params, {"variables", "changing", "byChanging"}).value_or(""));
  auto vars = cells_of(sheets, m.variables_text, m.sheet, kMaxVariables);
  if (!vars) {
    // Recognises the limit error by its opening words, so this test and the message in cells_of
    // have to change together.
    if (vars.error().message.starts_with("too many"))
      return std::unexpected(EngineError::msg(fmt::format(kTooManyVariables, kMaxVariables)));
    return std::unexpected(plain(kVariablesRef));
  }
  if (vars->first != m.sheet) return std::unexpected(plain(kVariablesSheet));
  // Drops repeats while keeping the first position, so "B2:B4,B3" gives three variables. Two
  // entries for one cell would let the search assign it two values at once.
  for (const CellRef& cell : vars->second)
    if (std::find(m.variables.begin(), m.variables.end(), cell) == m.variables.end()) m.variables.push_back(cell);
  for (const CellRef& cell : m.variables) {
    // An empty cell has nothing stored and is accepted as a variable.
    const auto* stored = sheet->cells.get(cell);
    if (stored && stored->formula) return std::unexpected(plain(kVariablesConstant));
  }
  // The position found here is also the index into the problem's lower, upper and integer arrays.
  auto variable_index = [&](CellRef cell) -> std::optional<std::size_t> {
    auto it = std::find(m.variables.begin(), m.variables.end(), cell);
    if (it == m.variables.end()) return std::nullopt;
    return static_cast<std::size_t>(it - m.variables.begin());
  };

  // Constraints.
  if (auto it = params.find("constraints"); it != params.end()) {
    if (!it->is_array()) return std::unexpected(bad_param(std::string(kNotArray)));
    if (it->size() > kMaxConstraints)
      return std::unexpected(EngineError::msg(fmt::format(kTooManyConstraints, kMaxConstraints)));
    std::size_t cells = 0;
    for (const auto& entry : *it) {
      auto c = parse_constraint(sheets, m.sheet, entry);
      if (!c) return std::unexpected(c.error());
      // Adds up the left cells of all constraints, where cells_of limits one constraint at a time.
      // The sum saturates at SIZE_MAX instead of wrapping round below the limit.
      cells = cells > SIZE_MAX - c->lhs.size() ? SIZE_MAX : cells + c->lhs.size();
      if (cells > kMaxConstraintCells)
        return std::unexpected(EngineError::msg(fmt::format(kTooManyCells, kMaxConstraintCells)));
      if (c->rel == Rel::Integer || c->rel == Rel::Binary)
        for (const CellRef& cell : c->lhs)
          if (!variable_index(cell)) return std::unexpected(plain(kIntOnVariables));
      m.constraints.push_back(std::move(*c));
    }
  }

  // Non-negative and method.
  m.non_negative = !(params.contains("nonNegative") && params["nonNegative"].is_boolean() &&
                     !params["nonNegative"].get<bool>());
  // Blanks, underscores and hyphens are removed before matching, so "GRG Nonlinear" and
  // "grg_nonlinear" both become "grgnonlinear".
  std::string method;
  for (char ch : core::text::ascii_lower(str_param(params, "method").value_or("grg")))
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\f' && ch != '\v' && ch != '_' && ch != '-')
      method.push_back(ch);
  if (method == "lp" || method == "linear" || method == "simplex" || method == "simplexlp")
    m.method = Method::Simplex;
  else if (method == "grg" || method == "nonlinear" || method == "grgnonlinear")
    m.method = Method::Grg;
  else if (method == "evolutionary")
    return std::unexpected(plain(kEvolutionary));
  else
    return std::unexpected(bad_param(fmt::format("unknown method `{}` (grg or simplex)", method)));

  // Evaluation limit and integer optimality.
  if (auto e = f64_param(params, "maxEvaluations"); e && std::isfinite(*e) && *e >= 1)
    out.max_evaluations = static_cast<std::uint32_t>(std::min(std::floor(*e), 200000.0));
  // Given in percent and stored as a fraction: 5 becomes 0.05, and 150 is clamped to 1. Without a
  // finite number the default in Parsed stays.
  if (auto g = f64_param(params, "integerOptimality"); g && std::isfinite(*g))
    out.integer_optimality = std::clamp(*g, 0.0, 100.0) / 100;

  // Bounds, integer flags and rows.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::size_t n = m.variables.size();
  Problem& p = out.problem;
  p.lower.assign(n, -kInf);
  p.upper.assign(n, kInf);
  p.integer.assign(n, false);
  // Records which variables got a lower limit from a constraint. Those are exempt from the
  // non-negative rule at the end.
  std::vector<bool> marked(n, false);
  // Turns a constant limit on a variable into a bound and everything else into a row. Bounds cost
  // the solver less than rows, and repeated limits combine to the tightest: "B2 <= 10" with "B2 <=
  // 8" leaves an upper bound of 8.
  for (const Constraint& c : m.constraints) {
    for (std::size_t k = 0; k < c.lhs.size(); ++k) {
      const CellRef cell = c.lhs[k];
      auto i = variable_index(cell);
      const double* number = std::get_if<double>(&c.rhs);
      if (i) {
        if (c.rel == Rel::Integer) {
          p.integer[*i] = true;
          continue;
        }
        if (c.rel == Rel::Binary) {
          // Binary is an integer held between 0 and 1; max and min keep any tighter bound set by
          // another constraint.
          p.integer[*i] = true;
          p.lower[*i] = std::max(p.lower[*i], 0.0);
          p.upper[*i] = std::min(p.upper[*i], 1.0);
          marked[*i] = true;
          continue;
        }
        // "B2 = 4" sets both bounds to 4. An upper limit alone doesn't mark the variable, so "B2
        // <= 10" still gets 0 as its lower bound under the non-negative rule.
        if (number) {
          if (c.rel == Rel::AtMost || c.rel == Rel::Equal) p.upper[*i] = std::min(p.upper[*i], *number);
          if (c.rel == Rel::Equal || c.rel == Rel::AtLeast) {
            p.lower[*i] = std::max(p.lower[*i], *number);
            marked[*i] = true;
          }
          continue;
        }
      }
      Row row;
      row.lhs = cell;
      // Integer and Binary can't reach this line: they were refused on other cells during parsing,
      // and on variables the loop has already continued. The last case is therefore AtLeast.
      row.sense = c.rel == Rel::AtMost ? Sense::AtMost : c.rel == Rel::Equal ? Sense::Equal : Sense::AtLeast;
      if (number) {
        row.constant = *number;
      } else if (const auto* cells = std::get_if<std::vector<CellRef>>(&c.rhs); cells && !cells->empty()) {
        row.rhs_is_cell = true;
        // Indexing with k stays in range because parse_constraint accepted just one right cell or
        // as many as on the left.
        row.rhs_cell = cells->size() == 1 ? (*cells)[0] : (*cells)[k];
      }
      p.rows.push_back(row);
    }
  }
  // Comes after all constraints so their order doesn't matter: "B2 >= -5" keeps -5, while an
  // unmarked variable goes from minus infinity to 0.
  if (m.non_negative)
    for (std::size_t i = 0; i < n; ++i)
      if (!marked[i]) p.lower[i] = std::max(p.lower[i], 0.0);
  return out;
}

}  // namespace engine::cmd::solver
