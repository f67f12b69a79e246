// Data validation: storing and clearing rules, checking an entry against the rule of
// its cell, the items of a list rule, and the cells that break their rules.
#include <algorithm>
#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "calc/recalc.h"
#include "cmd/data_parts.h"
#include "cmd/modules.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/data.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "formula/adjust.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "model/workbook.h"

namespace engine::cmd::data {

namespace {
namespace validation_detail {

using Json = nlohmann::json;
using core::value::Value;
using model::features::CfOperator;
using model::features::Validation;
using model::features::ValidationKind;

// Counts positions, not filled cells, and applies to each range of a rule separately;
// circle_invalid stops walking a range at this offset.
constexpr std::uint64_t kCircleCells = 100'000;

// Strips every leading "=", so "==A1" and "A1" read alike. The result is a view into the caller's
// text and must not outlive it.
std::string_view skip_equals(std::string_view f) {
  while (!f.empty() && f.front() == '=') f.remove_prefix(1);
  return f;
}

// A rule formula from a parameter: a text or a number (JSON form), stored without "=".
std::optional<std::string> formula_param(const Json& params, std::string_view key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  if (it->is_string()) return std::string(skip_equals(it->get_ref<const std::string&>()));
  if (it->is_number()) return edit::json_to_input(*it);
  // A bool, null, array or object counts as no formula, just like a missing key.
  return std::nullopt;
}

// Parameter names of the kinds and error styles.
constexpr std::pair<std::string_view, ValidationKind> kKindNames[] = {
    {"any", ValidationKind::Any},         {"whole", ValidationKind::Whole},
    {"decimal", ValidationKind::Decimal}, {"list", ValidationKind::List},
    {"date", ValidationKind::Date},       {"time", ValidationKind::Time},
    {"textLength", ValidationKind::TextLength}, {"custom", ValidationKind::Custom}};
constexpr std::pair<std::string_view, model::features::ErrorStyle> kStyleNames[] = {
    {"stop", model::features::ErrorStyle::Stop},
    {"warning", model::features::ErrorStyle::Warning},
    {"information", model::features::ErrorStyle::Information}};

// The match is case sensitive, and an unknown name yields the first entry, so the order of a table
// matters: an unknown type becomes Any and an unknown or missing errorStyle becomes Stop.
template <class T, std::size_t N>
T named(const std::pair<std::string_view, T> (&names)[N], std::string_view t) {
  for (const auto& [name, value] : names)
    if (name == t) return value;
  return names[0].second;
}

// The reverse of named, with the same fallback: a value absent from the table is written as the
// first name.
template <class T, std::size_t N>
std::string_view name_of(const std::pair<std::string_view, T> (&names)[N], T value) {
  for (const auto& [name, v] : names)
    if (v == value) return name;
  return names[0].first;
}

ValidationKind kind_of(std::string_view t) { return named(kKindNames, t); }
CfOperator operator_of(std::string_view t) { return named(kOperatorNames, t); }

// A List with nothing to list would refuse every entry.
constexpr std::string_view kEmptyListSource =
    "A list needs a source: type its items separated by commas, or a range such as $D$1:$D$3.";

// Capitalised names for the reply of validate_cmd, unlike the lower-case parameter names in
// kStyleNames. The return after the switch serves Stop.
std::string_view style_name(model::features::ErrorStyle s) {
  switch (s) {
    case model::features::ErrorStyle::Warning: return "Warning";
    case model::features::ErrorStyle::Information: return "Information";
    case model::features::ErrorStyle::Stop: break;
  }
  return "Stop";
}

// Rules are searched in stored order and the first one holding the cell wins, even if a later rule
// covers it too. Without a match the result is null and *index stays untouched.
const Validation* governing(const model::sheet::Sheet& sheet, CellRef at, std::size_t* index = nullptr) {
  for (std::size_t i = 0; i < sheet.validations.size(); ++i)
    for (const auto& r : sheet.validations[i].ranges)
      if (r.contains(at)) {
        if (index) *index = i;
        return &sheet.validations[i];
      }
  return nullptr;
}

// Both ends of a range are inclusive, so A1:A3 and A3:A5 overlap in A3.
bool overlaps(const RangeRef& a, const RangeRef& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

// Relative references in a rule's formulas are written for this cell. It is the start of the first
// range, not the top-left of all ranges, so reordering the ranges changes what the formulas mean.
CellRef anchor_of(const Validation& rule) { return rule.ranges.empty() ? CellRef{0, 0} : rule.ranges.front().start; }

// A rule formula written for `from` as it reads for `to`: its relative references move by
// the distance, round the sheet's edges as a name's do, so that moving there and back is
// the same formula. Nothing when the text does not read.
std::optional<formula::ast::Expr> moved_tree(std::string_view text, CellRef from, CellRef to) {
  auto tree = formula::parser::parse_syntax(skip_equals(text));
  if (!tree) return std::nullopt;
  // The rows are widened to signed 64 bits before subtracting, because a move upwards is negative:
  // from row 5 to row 2 is -3, which unsigned arithmetic would wrap.
  return formula::adjust::shift_relative_wrapping(*tree, std::int64_t(to.row) - from.row,
                                                  std::int64_t(to.col) - from.col);
}

// A rule formula as if it stood in `at`: relative references move by the distance from the anchor.
Value eval_rule_formula(const model::workbook::Workbook& wb, std::size_t sheet, CellRef at, CellRef anchor,
                        std::string_view text) {
  if (at == anchor) return calc::recalc::evaluate(wb, sheet, at, text);
  // With the anchor at B2 and the formula A2, the cell B5 lies three rows down and so evaluates
  // A5.
  auto moved = moved_tree(text, anchor, at);
  // Text that does not parse is evaluated as written, so the caller still gets a value to judge.
  if (!moved) return calc::recalc::evaluate(wb, sheet, at, text);
  return calc::recalc::evaluate_expr(wb, sheet, at, *moved);
}

// Turns a formula's result into a number for compare_op. No value means there is no usable bound,
// and compare_op then refuses the entry whatever the operator.
std::optional<double> bound_of(const Value& v, bool d1904) {
  switch (v.kind()) {
    // A bound that points at an empty cell counts as 0.
    case core::value::Kind::Empty: return 0.0;
    case core::value::Kind::Number: return v.as_number();
    case core::value::Kind::Bool: return v.as_bool() ? 1.0 : 0.0;
    case core::value::Kind::Text:
      // Text that reads as a number or date still works as a bound, under the same date system as
      // the typed entry.
      if (auto n = core::parse::parse_numeric(core::text::trim(v.as_text()), d1904)) return n->value;
      return std::nullopt;
    case core::value::Kind::Error: return std::nullopt;
    case core::value::Kind::Array: {
      const auto& a = v.as_array();
      // Only the first element of an array is used, and an empty array counts as 0 like an empty
      // cell.
      return a.size() ? bound_of(a.data()[0], d1904) : std::optional<double>(0.0);
    }
  }
  return std::nullopt;
}

// True only when the whole formula is one reference or one name; a reference inside a larger
// expression does not count, nor does text that fails to parse. list_items uses this to tell a
// source to evaluate from typed items.
bool is_single_reference(std::string_view text) {
  auto tree = formula::parser::parse_syntax(skip_equals(text));
  if (!tree) return false;
  const auto k = tree->kind();
  return k == formula::ast::Expr::Kind::Ref || k == formula::ast::Expr::Kind::Name;
}

// Outer quotes are stripped, pieces trimmed and blank pieces dropped: "Yes, No,,Maybe" in quotes
// gives Yes, No and Maybe. There is no escape for a comma, so an item cannot contain one.
std::vector<std::string> literal_items(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  std::vector<std::string> out;
  while (true) {
    const auto comma = text.find(',');
    // When no comma is left, find gives npos and substr takes the whole rest, so the last item is
    // kept before the loop ends.
    std::string_view piece = core::text::trim(text.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// The list items of the rules already evaluated during one walk, by rule position.
using ItemCache = std::vector<std::optional<std::vector<std::string>>>;

// Returns the failure when the entry breaks its rule, and nothing when it passes or no rule
// applies. A cache may be null; one that is passed must serve a single sheet, with rules and
// values unchanged between calls, since its slots are keyed by rule position.
std::optional<ValidationFailure> check(const model::workbook::Workbook& wb, std::size_t sheet_index, CellRef at,
                                       std::string_view input, ItemCache* cache) {
  const auto* sheet = wb.sheet(sheet_index);
  if (!sheet) return std::nullopt;
  std::size_t rule_index = 0;
  const Validation* rule = governing(*sheet, at, &rule_index);
  // A rule with show_error off refuses nothing here, whatever its formulas say.
  if (!rule || rule->kind == ValidationKind::Any || !rule->show_error) return std::nullopt;
  if (input.empty() && rule->allow_blank) return std::nullopt;
  const bool d1904 = wb.date_system == core::date::DateSystem::D1904;
  // A typed date becomes a serial number that depends on the workbook's date system. Bounds given
  // as text are parsed with the same flag; otherwise the two sides could differ by 1,462 days.
  const Value typed = core::parse::parse_input(input, d1904).value;
  const CellRef anchor = anchor_of(*rule);
  // The rule's formulas see the typed value in place of the cell's own; the copy is made
  // only when a formula is about to be evaluated.
  const bool unchanged = typed == sheet->value(at);
  // Declared outside the lambda so that both bounds share one copy and the returned reference
  // stays valid for the rest of the check.
  std::optional<model::workbook::Workbook> scratch;
  auto source = [&]() -> const model::workbook::Workbook& {
    if (unchanged) return wb;
    if (!scratch) {
      scratch.emplace(wb);
      // A custom rule A1>5 on A1 has to test the 7 being typed, not the 3 still stored there. The
      // cell's style is carried over to the replacement.
      auto* s = scratch->sheet_mut(sheet_index);
      s->set_cell(at, model::cell::Cell(typed, {}, sheet->style_id(at)));
    }
    return *scratch;
  };
  auto bounds_pass = [&](double v) {
    const auto a = bound_of(eval_rule_formula(source(), sheet_index, at, anchor, rule->f1), d1904);
    std::optional<double> b;
    // Without a second formula b stays empty, which makes Between and NotBetween fail; the other
    // operators ignore it.
    if (rule->f2) b = bound_of(eval_rule_formula(source(), sheet_index, at, anchor, *rule->f2), d1904);
    return compare_op(rule->op, v, a, b);
  };
  bool ok = false;
  switch (rule->kind) {
    case ValidationKind::Any: ok = true; break;
    case ValidationKind::List: {
      std::vector<std::string> fresh;
      const std::vector<std::string>* items = nullptr;
      // Items are shared only when the typed value equals the stored one. Otherwise the entry
      // might itself lie in the source range, and its items would be wrong for the next cell.
      if (cache && unchanged) {
        // Sizing to the full rule count on first use keeps later rule positions in range as well.
        if (cache->size() <= rule_index) cache->resize(sheet->validations.size());
        auto& slot = (*cache)[rule_index];
        if (!slot) slot = list_items(wb, sheet_index, *rule);
        items = &*slot;
      } else {
        fresh = list_items(source(), sheet_index, *rule);
        items = &fresh;
      }
      // The raw text is compared with each item, not the parsed value: "yes" matches "Yes", but
      // "1.0" does not match "1".
      ok = std::any_of(items->begin(), items->end(),
                       [&](const std::string& item) { return core::text::iequals_ascii(item, input); });
      break;
    }
    // Measures the text as typed, so "007" has length 3 even if it parses as the number 7.
    case ValidationKind::TextLength: ok = bounds_pass(double(core::text::char_count(input))); break;
    case ValidationKind::Custom: {
      // A result that cannot be read as a bool fails the rule, the same as FALSE.
      auto b = eval_rule_formula(source(), sheet_index, at, anchor, rule->f1).to_bool();
      ok = b && *b;
      break;
    }
    case ValidationKind::Whole:
    case ValidationKind::Decimal:
    case ValidationKind::Date:
    case ValidationKind::Time:
      // The number test comes first because as_number is needed by the others. Whole accepts 3.0
      // and refuses 3.5; dates and times are compared as plain numbers, like decimals. The bounds
      // come last, so an entry that fails earlier causes no formula to be evaluated and no
      // workbook copy.
      ok = typed.is_number() &&
           (rule->kind != ValidationKind::Whole || std::trunc(typed.as_number()) == typed.as_number()) &&
           bounds_pass(typed.as_number());
      break;
  }
  if (ok) return std::nullopt;
  // Warning and information rules fail here just as stop rules do; the rule travels along so that
  // the caller can act on its style.
  return ValidationFailure{*rule,
                           rule->error_message.empty() ? std::string(kValidationDefaultMessage) : rule->error_message};
}

}  // namespace validation_detail
}  // namespace

bool compare_op(model::features::CfOperator op, double v, std::optional<double> a, std::optional<double> b) {
  using model::features::CfOperator;
  // A missing first bound fails every operator, NotEqual and NotBetween included.
  if (!a) return false;
  switch (op) {
    case CfOperator::Greater: return v > *a;
    case CfOperator::Less: return v < *a;
    case CfOperator::GreaterOrEqual: return v >= *a;
    case CfOperator::LessOrEqual: return v <= *a;
    case CfOperator::Equal: return v == *a;
    case CfOperator::NotEqual: return v != *a;
    case CfOperator::Between:
      // The bounds may come in either order and both are included: 10 and 1 accept 1, 5 and 10.
      return b && std::min(*a, *b) <= v && v <= std::max(*a, *b);
    case CfOperator::NotBetween:
      // The bounds themselves are refused. This is not the plain negation of Between, since a
      // missing second bound fails both.
      return b && (v < std::min(*a, *b) || v > std::max(*a, *b));
  }
  return false;
}

// Returns the parts of a outside b, as up to four ranges that do not overlap; nothing is left when
// b covers a. Taking C3 out of B2:D4 gives B2:D2, B4:D4, B3 and D3, in that order.
std::vector<RangeRef> subtract_range(const RangeRef& a, const RangeRef& b) {
  // The pieces below assume a shared cell; for ranges that lie apart they would reach outside a.
  if (!validation_detail::overlaps(a, b)) return {a};
  std::vector<RangeRef> out;
  // Each "- 1" is reached only when b starts after a, so the unsigned subtraction cannot go below
  // zero.
  if (a.start.row < b.start.row) out.push_back({a.start, {b.start.row - 1, a.end.col}});
  if (a.end.row > b.end.row) out.push_back({{b.end.row + 1, a.start.col}, a.end});
  // The side pieces are limited to the shared rows, because the pieces above and below already
  // took the full width of the others.
  const std::uint32_t r1 = std::max(a.start.row, b.start.row), r2 = std::min(a.end.row, b.end.row);
  if (a.start.col < b.start.col) out.push_back({{r1, a.start.col}, {r2, b.start.col - 1}});
  if (a.end.col > b.end.col) out.push_back({{r1, b.end.col + 1}, {r2, a.end.col}});
  return out;
}

std::string move_rule_formula(const model::features::Validation& rule, std::string_view text, CellRef from,
                              CellRef to) {
  using namespace validation_detail;
  // A list's source is read at the anchor as it stands, for every cell alike.
  if (from == to || rule.kind == ValidationKind::List) return std::string(text);
  auto tree = formula::parser::parse_syntax(skip_equals(text));
  // Returning the text untouched keeps its spelling; printing from the tree may reformat it.
  if (!tree || !formula::adjust::has_relative_refs(*tree)) return std::string(text);
  // The same text has just parsed, so moved_tree has a value here.
  return formula::printer::print(*moved_tree(text, from, to));
}

// Cuts the given cells out of every rule and drops rules left without cells. It rearranges the
// vector, so pointers and positions obtained earlier from governing no longer hold.
void remove_validation_cells(std::vector<model::features::Validation>& rules, const std::vector<RangeRef>& ranges) {
  for (auto& rule : rules) {
    // Read before the cut, which may remove this very cell. For a rule on A1:A3 with formula B1,
    // cutting A1 leaves A2:A3, and the formula becomes B2.
    const CellRef anchor = validation_detail::anchor_of(rule);
    for (const auto& cut : ranges) {
      std::vector<RangeRef> next;
      for (const auto& r : rule.ranges)
        for (const auto& piece : subtract_range(r, cut)) next.push_back(piece);
      rule.ranges = std::move(next);
    }
    // The cells left keep their rule as it read for them: its formulas follow a new anchor.
    if (rule.ranges.empty()) continue;
    // The new anchor follows the piece order of subtract_range: cutting A1 from A1:B2 leaves A2:B2
    // and then B1, so it is A2.
    const CellRef now = validation_detail::anchor_of(rule);
    rule.f1 = move_rule_formula(rule, rule.f1, anchor, now);
    if (rule.f2) rule.f2 = move_rule_formula(rule, *rule.f2, anchor, now);
  }
  std::erase_if(rules, [](const model::features::Validation& v) { return v.ranges.empty(); });
}

// Counts the rules touching the given ranges and tells whether some of their cells have no rule.
// Each rule range is subtracted from what is still bare, so overlapping rules do no harm; empty
// input gives no rules and nothing uncovered.
RulesIn rules_in(const model::sheet::Sheet& sheet, const std::vector<RangeRef>& ranges) {
  RulesIn out;
  std::vector<RangeRef> bare = ranges;
  for (const auto& rule : sheet.validations) {
    bool counted = false;
    for (const auto& r : rule.ranges) {
      // The flag makes a rule with several overlapping ranges count once.
      if (!counted && std::any_of(ranges.begin(), ranges.end(), [&](const RangeRef& s) { return validation_detail::overlaps(r, s); })) {
        ++out.rules;
        counted = true;
      }
      std::vector<RangeRef> left;
      for (const auto& b : bare)
        for (const auto& piece : subtract_range(b, r)) left.push_back(piece);
      bare = std::move(left);
    }
  }
  out.uncovered = !bare.empty();
  return out;
}

std::vector<std::string> list_items(const model::workbook::Workbook& wb, std::size_t sheet,
                                    const model::features::Validation& rule) {
  using namespace validation_detail;
  const std::string_view f = core::text::trim(rule.f1);
  // A source is evaluated only if it does not start with a quote and either contains "!" or is a
  // single reference or name. So Yes,No is split as typed, while Sheet2!A1:A3 is evaluated.
  const bool literal =
      f.empty() || f.front() == '"' || (f.find('!') == std::string_view::npos && !is_single_reference(f));
  if (literal) return literal_items(f);
  // Evaluated at the anchor rather than the cell being checked, which is what lets check cache the
  // items per rule.
  const Value v = calc::recalc::evaluate(wb, sheet, anchor_of(rule), f);
  std::vector<std::string> out;
  if (v.is_array()) {
    // Items are kept as display text because check compares them with typed text; empty cells of
    // the source add no item.
    for (const Value& e : v.as_array().data())
      if (!e.is_empty()) out.push_back(e.display());
  } else if (!v.is_empty() && !v.is_error()) {
    // A single value makes a list of one. An error or empty result leaves the list empty, and no
    // entry can match it.
    out.push_back(v.display());
  }
  return out;
}

// The pointer refers to the sheet's own storage and goes stale once rules are added or removed.
const model::features::Validation* governing_rule(const model::sheet::Sheet& sheet, CellRef at) {
  return validation_detail::governing(sheet, at);
}

// Gives the formulas as they read for the given cell and records that cell under "at", from which
// validation moves them back to the anchor when the parameters return.
nlohmann::json validation_params(const model::features::Validation& rule, CellRef at) {
  Json p = validation_params(rule);
  const CellRef anchor = validation_detail::anchor_of(rule);
  p["formula1"] = move_rule_formula(rule, rule.f1, anchor, at);
  if (rule.f2) p["formula2"] = move_rule_formula(rule, *rule.f2, anchor, at);
  p["at"] = at.a1();
  return p;
}

// Names come from the same tables that validation reads, so kinds, operators and styles survive a
// round trip. show_input and show_error have no key here; validation sets both to true.
nlohmann::json validation_params(const model::features::Validation& rule) {
  using namespace validation_detail;
  Json p{{"type", name_of(kKindNames, rule.kind)},
         {"operator", name_of(kOperatorNames, rule.op)},
         {"formula1", rule.f1},
         {"ignoreBlank", rule.allow_blank},
         {"dropdown", rule.in_cell_dropdown},
         {"inputTitle", rule.input_title},
         {"inputMessage", rule.input_message},
         {"errorStyle", name_of(kStyleNames, rule.error_style)},
         {"errorTitle", rule.error_title},
         {"errorMessage", rule.error_message}};
  // The key is left out when there is no second formula, which formula_param reads back as none.
  if (rule.f2) p["formula2"] = *rule.f2;
  return p;
}

// Checks a single entry, so it passes no cache and evaluates a list source afresh.
std::optional<ValidationFailure> check_validation(const model::workbook::Workbook& wb, std::size_t sheet,
                                                  std::uint32_t row, std::uint32_t col, std::string_view input) {
  return validation_detail::check(wb, sheet, {row, col}, input, nullptr);
}

// Has three outcomes: clear the rules of the target cells, ask for the dialog when no type is
// given, or store one new rule. Parameters are checked before the edit starts, so a bad one leaves
// the sheet unchanged.
std::expected<nlohmann::json, EngineError> validation(Session& session, const nlohmann::json& params) {
  using namespace validation_detail;
  auto ranges = target_ranges(session, params);
  if (!ranges) return std::unexpected(ranges.error());
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  // With no target ranges the active cell is used, which also guarantees that front() below has a
  // range to return.
  if (ranges->empty()) ranges->push_back(RangeRef::cell(session.docs[session.active].selection.active));
  // Tested before the type, so a request carrying both only clears.
  if (bool_param(params, "clear") == true) {
    auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
      auto s = ctx.sheet_mut(*sheet);
      if (!s) return std::unexpected(s.error());
      remove_validation_cells((*s)->validations, *ranges);
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return Json();
  }
  auto type = str_param(params, "type");
  if (!type) {
    session.ui_requests.push_back(
        UiRequest{UiRequest::OpenDialog{"dataValidation", std::make_shared<const Json>(Json::object())}});
    return Json();
  }
  Validation rule;
  // Copied rather than moved, because the ranges are needed again for the anchor and inside the
  // edit.
  rule.ranges = *ranges;
  rule.kind = kind_of(*type);
  rule.op = operator_of(str_param(params, "operator").value_or(""));
  rule.f1 = formula_param(params, "formula1").value_or("");
  // Catches a missing formula1 as well as one made only of spaces.
  if (rule.kind == ValidationKind::List && core::text::trim(rule.f1).empty())
    return std::unexpected(EngineError::msg(std::string(kEmptyListSource)));
  rule.f2 = formula_param(params, "formula2");
  // Formulas written for another cell than the rule's anchor are stored as they read there.
  auto at = cell_param_on(session, params, "at", *sheet);
  if (!at) return std::unexpected(at.error());
  if (*at) {
    // The first target range starts at the new rule's anchor. With "at" C5 and the target C3:C9,
    // the formula B5 is stored as B3.
    rule.f1 = move_rule_formula(rule, rule.f1, **at, ranges->front().start);
    if (rule.f2) rule.f2 = move_rule_formula(rule, *rule.f2, **at, ranges->front().start);
  }
  rule.allow_blank = bool_param(params, "ignoreBlank").value_or(true);
  rule.in_cell_dropdown = bool_param(params, "dropdown").value_or(true);
  rule.input_title = str_param(params, "inputTitle").value_or("");
  rule.input_message = str_param(params, "inputMessage").value_or("");
  rule.show_input = true;
  rule.error_title = str_param(params, "errorTitle").value_or("");
  rule.error_message = str_param(params, "errorMessage").value_or("");
  rule.error_style = named(kStyleNames, str_param(params, "errorStyle").value_or(""));
  rule.show_error = true;
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto s = ctx.sheet_mut(*sheet);
    if (!s) return std::unexpected(s.error());
    // The old rules must go first: governing takes the earliest match, so an older rule left in
    // place would win over the one appended here.
    remove_validation_cells((*s)->validations, *ranges);
    (*s)->validations.push_back(std::move(rule));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json();
}

// Tests an entry on the active sheet without storing it. A refused entry is a normal reply with ok
// false; errors are kept for a missing workbook or a bad cell parameter.
std::expected<nlohmann::json, EngineError> validate_cmd(Session& session, const nlohmann::json& params) {
  using namespace validation_detail;
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  auto cell = cell_param(session, params, "cell");
  if (!cell) return std::unexpected(cell.error());
  const DocState& doc = session.docs[session.active];
  const CellRef at = cell->value_or(doc.selection.active);
  // A missing input is checked as an empty entry, which passes when the rule allows blanks.
  const std::string input(str_param(params, "input").value_or(""));
  auto failed = check(*doc.workbook, doc.workbook->active_sheet, at, input, nullptr);
  if (!failed) return Json{{"ok", true}};
  return Json{{"ok", false},
              {"message", failed->message},
              {"style", style_name(failed->rule.error_style)},
              {"title", failed->rule.error_title}};
}

// Runs check on the stored input of filled cells under a rule and returns the addresses of those
// that fail. The workbook is only read.
std::expected<nlohmann::json, EngineError> circle_invalid(Session& session, const nlohmann::json&) {
  using namespace validation_detail;
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *session.docs[session.active].workbook;
  const std::size_t si = wb.active_sheet;
  const auto* sheet = wb.sheet(si);
  Json invalid = Json::array();
  if (!sheet) return Json{{"invalid", invalid}};
  const auto used = sheet->used_range();
  // One cache serves the whole walk, so a list source shared by many cells is evaluated once per
  // rule.
  ItemCache cache;
  for (const auto& rule : sheet->validations)
    for (const auto& range : rule.ranges) {
      if (!used) continue;
      // Clipping to the used area keeps a rule on a whole column cheap: A1:A1048576 on a sheet
      // used in A1:C20 becomes A1:A20.
      const RangeRef area{{std::max(range.start.row, used->start.row), std::max(range.start.col, used->start.col)},
                          {std::min(range.end.row, used->end.row), std::min(range.end.col, used->end.col)}};
      // Ranges that do not meet give a start beyond the end. They must be skipped before the width
      // is computed, as its subtraction would wrap.
      if (area.start.row > area.end.row || area.start.col > area.end.col) continue;
      const std::uint64_t width = std::uint64_t(area.end.col) - area.start.col + 1;
      for (auto item : sheet->cells.iter_range(area)) {
        if (!area.contains(item.pos)) continue;
        // Row-by-row offset within the area, in 64 bits so that large areas do not overflow. In
        // B2:D10 the width is 3, and C4 has offset 2 * 3 + 1 = 7.
        const std::uint64_t n = (std::uint64_t(item.pos.row) - area.start.row) * width + (item.pos.col - area.start.col);
        // Ends this range only; the next one starts its own count.
        if (n >= kCircleCells) break;
        if (sheet->cell_pictures.contains(item.pos)) continue;
        const std::string text = item.cell.input_text();
        // A blank cell is not reported, even when its rule disallows blanks.
        if (text.empty()) continue;
        // check looks up the governing rule itself, so where rules overlap a cell is judged by the
        // first of them, not by the rule of this loop.
        if (check(wb, si, item.pos, text, &cache)) invalid.push_back(item.pos.a1());
      }
    }
  return Json{{"invalid", invalid}};
}

}  // namespace engine::cmd::data
