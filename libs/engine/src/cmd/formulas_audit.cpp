// The function catalogue, Insert Function, formula auditing and one-off evaluation.
#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "calc/recalc.h"
#include "cmd/formulas_parts.h"
#include "core/text.h"
#include "engine/inspect.h"
#include "engine/params.h"
#include "engine/transaction.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "functions/registry.h"

namespace engine::cmd::formulas {

namespace {
namespace audit_detail {

using formula::ast::Expr;

// One catalogue row for a function that the function table may not list. The views point at string
// literals, so rows can be constexpr and stay valid for the whole run.
struct Builtin {
  // Rows below fill these by position and all four have the same type, so two swapped strings
  // would still compile and only show up as wrong catalogue text.
  std::string_view name, category, signature, description;
};

// Functions the evaluator handles itself; the function table may lack them.
constexpr Builtin kBuiltins[] = {
    {"IF", "Logical", "IF(logical_test, [value_if_true], [value_if_false])",
     "Returns one value if a condition is true and another if it's false."},
    {"IFS", "Logical", "IFS(test1, value1, ...)", "Returns the value of the first true condition."},
    {"IFERROR", "Logical", "IFERROR(value, value_if_error)", "Returns a fallback when a value is an error."},
    {"IFNA", "Logical", "IFNA(value, value_if_na)", "Returns a fallback when a value is #N/A."},
    {"CHOOSE", "Lookup", "CHOOSE(index_num, value1, [value2], ...)", "Picks a value from a list by position."},
    {"SWITCH", "Logical", "SWITCH(expression, value1, result1, ..., [default])",
     "Matches a value against a list of cases."},
    {"ROW", "Lookup", "ROW([reference])", "Row number of a reference."},
    {"COLUMN", "Lookup", "COLUMN([reference])", "Column number of a reference."},
    {"ROWS", "Lookup", "ROWS(array)", "Number of rows in a reference or array."},
    {"COLUMNS", "Lookup", "COLUMNS(array)", "Number of columns in a reference or array."},
    {"OFFSET", "Lookup", "OFFSET(reference, rows, cols, [height], [width])", "A reference shifted from a starting point."},
    {"INDIRECT", "Lookup", "INDIRECT(ref_text, [a1])", "The reference named by a text string."},
    {"INDEX", "Lookup", "INDEX(array, row_num, [column_num], [area_num])", "The value or reference at a position."},
    {"SUBTOTAL", "MathTrig", "SUBTOTAL(function_num, ref1, ...)", "A subtotal that can skip hidden rows."},
    {"AGGREGATE", "MathTrig", "AGGREGATE(function_num, options, ref1, ...)",
     "An aggregate that can skip hidden rows and errors."},
    {"TEXT", "Text", "TEXT(value, format_text)", "Formats a number as text."},
    {"LET", "Logical", "LET(name1, value1, ..., calculation)", "Names intermediate results."},
    {"LAMBDA", "Logical", "LAMBDA([parameter1, ...], calculation)", "Creates a reusable custom function."},
    {"MAP", "Logical", "MAP(array1, ..., lambda)", "Applies a LAMBDA to each value."},
    {"REDUCE", "Logical", "REDUCE(initial_value, array, lambda)", "Accumulates an array into one value."},
    {"SCAN", "Logical", "SCAN(initial_value, array, lambda)", "Running accumulation of an array."},
    {"BYROW", "Logical", "BYROW(array, lambda)", "Applies a LAMBDA to each row."},
    {"BYCOL", "Logical", "BYCOL(array, lambda)", "Applies a LAMBDA to each column."},
    {"MAKEARRAY", "Logical", "MAKEARRAY(rows, cols, lambda)", "Builds an array from a LAMBDA."},
    {"CELL", "Information", "CELL(info_type, [reference])", "Information about a cell."},
    {"ISREF", "Information", "ISREF(value)", "TRUE for references."},
    {"ISFORMULA", "Information", "ISFORMULA(reference)", "TRUE when the cell has a formula."},
    {"FORMULATEXT", "Lookup", "FORMULATEXT(reference)", "The formula of a cell as text."},
    {"SHEET", "Information", "SHEET([value])", "Sheet number."},
    {"SHEETS", "Information", "SHEETS([reference])", "Number of sheets."},
    {"AREAS", "Lookup", "AREAS(reference)", "Number of areas in a reference."},
    {"TRIMRANGE", "Lookup", "TRIMRANGE(range, [trim_rows], [trim_cols])",
     "A range or array without its blank outer rows and columns."},
    {"ISOMITTED", "Information", "ISOMITTED(argument)", "TRUE when a LAMBDA argument was left out."},
};

// Most steps evaluate_formula reports. Parts skipped for reading a LET or LAMBDA name don't count
// towards it.
constexpr std::size_t kMaxSteps = 200;
// Most errors error_checking reports, counted over the whole workbook and not per sheet.
constexpr std::size_t kMaxErrors = 10'000;

// Gives null for an index that has no sheet, so the trace commands can still report the cell or
// range.
Json sheet_name_json(const model::workbook::Workbook& wb, std::size_t sheet) {
  const auto* s = wb.sheet(sheet);
  return s ? Json(s->name) : Json(nullptr);
}

// The names a LET or LAMBDA call binds: LET's names before each value, LAMBDA's parameters.
void bound_by(const Expr& e, std::unordered_set<std::string>& out) {
  // Anything that isn't a call, or is a call without arguments, binds nothing. The early return
  // also keeps the loops below from meeting an empty list.
  const auto* f = e.get_if<Expr::Func>();
  if (!f || f->args.empty()) return;
  // Names are kept in lower case because reads_outer_binding compares them that way, so Total and
  // total are one name. An argument that isn't a plain name is passed over.
  auto add = [&](const Expr& a) {
    if (const auto* n = a.get_if<Expr::Name>()) out.insert(core::text::ascii_lower(n->name.view()));
  };
  // The last argument is the calculation and is never a binding. LET(x, 1, y, 2, x+y) has five
  // arguments, so i takes 0 and 2 and adds x and y; LAMBDA(a, b, a+b) has three, so i takes 0 and
  // 1 and adds a and b.
  if (f->name == "LET")
    for (std::size_t i = 0; i + 1 < f->args.size(); i += 2) add(f->args[i]);
  else if (f->name == "LAMBDA")
    for (std::size_t i = 0; i + 1 < f->args.size(); ++i) add(f->args[i]);
}

// Whether the subtree reads a name that only an enclosing LET or LAMBDA binds: such a
// part cannot be evaluated alone.
bool reads_outer_binding(const Expr& e, const std::unordered_set<std::string>& bound_anywhere) {
  // Bindings and reads are gathered in one walk and compared only afterwards, since a read may be
  // met before the call that binds it has been recorded. A name in binding position lands in both
  // lists and so cancels out.
  std::unordered_set<std::string> inner;
  std::vector<std::string> used;
  e.walk([&](const Expr& n) {
    bound_by(n, inner);
    if (const auto* name = n.get_if<Expr::Name>()) used.push_back(core::text::ascii_lower(name->name.view()));
  });
  // In LET(x, 2, x*3) the part x*3 reads x, which is bound in the formula but not inside the part,
  // so the answer is true. The whole LET call binds x itself and gives false. A name bound nowhere
  // in the formula, such as a defined name, also gives false and is evaluated as usual.
  return std::any_of(used.begin(), used.end(),
                     [&](const std::string& u) { return bound_anywhere.contains(u) && !inner.contains(u); });
}

// The cell a command works on: the `cell` parameter if given, else the active cell. A parameter
// that can't be read is an error and doesn't fall back to the active cell.
std::expected<CellRef, EngineError> cell_or_active(Session& s, const Json& p, const DocState& doc) {
  auto c = cell_param_on(s, p, "cell", doc.workbook->active_sheet);
  if (!c) return std::unexpected(c.error());
  return c->value_or(doc.selection.active);
}

}  // namespace audit_detail
}  // namespace

// Builds the whole catalogue anew on each call by merging the function table with kBuiltins and
// sorting by name. The caller owns the entries, which lets list_functions move them out.
std::vector<Json> function_list() {
  const auto& table = functions::registry::table();
  std::vector<Json> out;
  out.reserve(table.rows.size() + std::size(audit_detail::kBuiltins));
  // Holds views of the names and not copies, so the table's rows must stay in place while this
  // function runs.
  std::unordered_set<std::string_view> seen;
  for (const auto& row : table.rows) {
    seen.insert(row.name);
    out.push_back(Json{{"category", functions::category_name(row.category)},
                       {"description", row.description},
                       {"name", row.name},
                       {"signature", row.signature}});
  }
  for (const auto& b : audit_detail::kBuiltins) {
    // The insert fails for a name already seen, so a table row wins over the built-in row of the
    // same name and no built-in name is listed twice.
    if (!seen.insert(b.name).second) continue;
    out.push_back(Json{{"category", b.category}, {"description", b.description}, {"name", b.name},
                       {"signature", b.signature}});
  }
  // Compares bytes, so the order doesn't depend on locale. Each entry must hold a string under
  // "name": get_ref throws for another type, and a const lookup of a missing key is undefined.
  std::stable_sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    return a["name"].get_ref<const std::string&>() < b["name"].get_ref<const std::string&>();
  });
  return out;
}

// Filters the catalogue. Both filters ignore ASCII case and both must pass when both are given;
// with neither, the full list comes back.
Result list_functions(Session&, const Json& p) {
  auto category = str_param(p, "category");
  auto search = str_param(p, "search");
  std::optional<std::string> cat = category ? std::optional(core::text::ascii_lower(*category)) : std::nullopt;
  std::optional<std::string> needle = search ? std::optional(core::text::ascii_lower(*search)) : std::nullopt;
  Json out = Json::array();
  for (auto& e : function_list()) {
    // The category has to match as a whole, unlike the search text, which may sit anywhere in the
    // name or description.
    if (cat && core::text::ascii_lower(e["category"].get_ref<const std::string&>()) != *cat) continue;
    // An entry is dropped only if name and description both lack the text. Searching "lambda"
    // keeps the built-in MAP row through its description, "Applies a LAMBDA to each value."
    if (needle && core::text::ascii_lower(e["name"].get_ref<const std::string&>()).find(*needle) == std::string::npos &&
        core::text::ascii_lower(e["description"].get_ref<const std::string&>()).find(*needle) == std::string::npos)
      continue;
    out.push_back(std::move(e));
  }
  return out;
}

// Only queues work for the user interface and returns null; no cell is changed here. The name
// isn't looked up in the catalogue.
Result insert_function(Session& s, const Json& p) {
  // The bracket is left open for the arguments to be typed: "sum" queues the edit text "=SUM(".
  if (auto name = str_param(p, "name"))
    queue_edit(s, fmt::format("={}(", core::text::ascii_upper(*name)));
  else
    queue_dialog(s, "insertFunction");
  return nullptr;
}

// Evaluates a formula together with its parts, each on its own, without changing the workbook. The
// formula is the `formula` parameter or, without one, the text stored in the chosen cell.
Result evaluate_formula(Session& s, const Json& p) {
  using namespace audit_detail;
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  const auto& wb = *(*doc)->workbook;
  auto at = cell_or_active(s, p, **doc);
  if (!at) return std::unexpected(at.error());
  std::string text;
  // Every leading equals sign is stripped, so "=A1" and "==A1" both become "A1". The text is kept
  // without the sign and the reply puts one back.
  if (auto given = str_param(p, "formula")) {
    while (!given->empty() && given->front() == '=') given->remove_prefix(1);
    text = std::string(*given);
  } else {
    const auto* sheet = wb.sheet(wb.active_sheet);
    const auto* cell = sheet ? sheet->cells.get(*at) : nullptr;
    // Reached only when no `formula` was given. An empty cell and a cell holding a plain constant
    // both end here.
    if (!cell || !cell->formula) return std::unexpected(EngineError::msg("The cell has no formula."));
    text = cell->formula->text();
  }
  auto tree = formula::parser::parse_syntax(text);
  if (!tree) return std::unexpected(EngineError::msg(tree.error().message));

  // Parts are copied out first and evaluated later, because `bound` must hold the names of the
  // whole formula before any part can be judged.
  std::vector<Expr> parts;
  std::unordered_set<std::string> bound;
  tree->walk([&](const Expr& e) {
    bound_by(e, bound);
    auto k = e.kind();
    // References, binary operations and calls become steps. Other nodes, bare names among them,
    // get none of their own.
    if (k == Expr::Kind::Ref || k == Expr::Kind::Binary || k == Expr::Kind::Func) parts.push_back(e);
  });
  Json steps = Json::array();
  // Goes through the parts in the reverse of the order the walk met them. When a formula has more
  // than the limit, the parts met first are the ones left out.
  for (auto it = parts.rbegin(); it != parts.rend() && steps.size() < kMaxSteps; ++it) {
    // Parts that read a LET or LAMBDA name of an enclosing call have no value alone.
    if (!bound.empty() && reads_outer_binding(*it, bound)) continue;
    std::string printed;
    formula::printer::write_expr(printed, *it);
    // Each part is computed afresh as if it stood in the chosen cell on the active sheet, so a
    // step's value doesn't come from the whole result or from another step.
    auto v = calc::recalc::evaluate_expr(wb, wb.active_sheet, *at, *it);
    steps.push_back(Json{{"expression", std::move(printed)}, {"value", inspect::value_json(v)}});
  }
  // The whole tree is evaluated separately, so the result is complete even if steps were skipped
  // or cut off.
  auto result = calc::recalc::evaluate_expr(wb, wb.active_sheet, *at, *tree);
  return Json{{"formula", "=" + text}, {"result", inspect::value_json(result)}, {"steps", std::move(steps)}};
}

// Returns just the value of the given text, with no steps. Unlike evaluate_formula it requires
// `formula`; `cell` only sets the position the text is evaluated at.
Result evaluate(Session& s, const Json& p) {
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  auto text = str_param(p, "formula");
  if (!text) return std::unexpected(EngineError::invalid_params("formulas.evaluate", "missing `formula`"));
  auto at = audit_detail::cell_or_active(s, p, **doc);
  if (!at) return std::unexpected(at.error());
  const auto& wb = *(*doc)->workbook;
  return inspect::value_json(calc::recalc::evaluate(wb, wb.active_sheet, *at, *text));
}

// Reports the error values and circular cells already held by the document. It recalculates
// nothing, so the reply is as current as the last calculation.
Result error_checking(Session& s, const Json&) {
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  const auto& wb = *(*doc)->workbook;
  Json errors = Json::array();
  for (const auto& sheet : wb.sheets) {
    for (auto item : sheet->cells.iter()) {
      // Checked before adding, so the list stops at exactly the limit. This break leaves only the
      // current sheet; the same test after the inner loop ends the walk over the sheets.
      if (errors.size() >= audit_detail::kMaxErrors) break;
      if (!item.cell.value.is_error()) continue;
      // An error value can stand in a cell without a formula, and then the formula is reported as
      // null.
      const auto& f = item.cell.formula;
      errors.push_back(Json{{"cell", item.pos.a1()},
                            {"error", item.cell.value.display()},
                            {"formula", f ? Json("=" + f->text()) : Json(nullptr)},
                            {"sheet", sheet->name}});
    }
    if (errors.size() >= audit_detail::kMaxErrors) break;
  }
  // This list comes from the calculation state and isn't held to the error limit.
  Json circular = Json::array();
  for (const auto& k : (*doc)->calc.circular) {
    const auto* sh = wb.sheet(k.sheet);
    // If the key's sheet index has no sheet, the name part is empty and the entry reads like
    // "!A1".
    circular.push_back(fmt::format("{}!{}", sh ? std::string_view(sh->name) : std::string_view(), k.cell.a1()));
  }
  return Json{{"circular", std::move(circular)}, {"errors", std::move(errors)}};
}

// Lists the areas the calculation graph records as read by the cell. An area is reported as one
// range, not split into its cells.
Result trace_precedents(Session& s, const Json& p) {
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  auto at = audit_detail::cell_or_active(s, p, **doc);
  if (!at) return std::unexpected(at.error());
  const auto& wb = *(*doc)->workbook;
  Json out = Json::array();
  for (const auto& area : (*doc)->calc.graph.precedents_of({wb.active_sheet, *at}))
    out.push_back(Json{{"range", area.range.a1()}, {"sheet", audit_detail::sheet_name_json(wb, area.sheet)}});
  return out;
}

// Lists the cells the calculation graph gives as depending on the chosen cell, each once and in
// CellKey order.
Result trace_dependents(Session& s, const Json& p) {
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  auto at = audit_detail::cell_or_active(s, p, **doc);
  if (!at) return std::unexpected(at.error());
  const auto& wb = *(*doc)->workbook;
  std::vector<calc::recalc::CellKey> deps;
  (*doc)->calc.graph.dependents(wb.active_sheet, at->row, at->col, deps);
  // std::unique only removes neighbours that are equal, so the sort has to come first.
  std::sort(deps.begin(), deps.end());
  deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
  // Built member by member: the initializer-list form costs several times more per
  // entry, and a cell can feed hundreds of thousands of formulas.
  Json out = Json::array();
  // Works on the array inside `out` directly. The reference holds as long as `out` isn't assigned
  // another value.
  auto& list = out.get_ref<Json::array_t&>();
  list.reserve(deps.size());
  // Starting from the first entry's sheet spares the loop a second lookup for it. With no
  // dependents the index 0 is just a placeholder and the name goes unused.
  std::size_t named_sheet = deps.empty() ? 0 : deps.front().sheet;
  Json sheet_name = audit_detail::sheet_name_json(wb, named_sheet);
  for (const auto& k : deps) {
    // The name is looked up again only when the sheet changes. For keys on sheets 0, 0, 1 that
    // makes two lookups: the one before the loop and one at the third key. The assignment inside
    // the call keeps index and name in step.
    if (k.sheet != named_sheet) sheet_name = audit_detail::sheet_name_json(wb, named_sheet = k.sheet);
    auto& entry = list.emplace_back(Json::value_t::object).get_ref<Json::object_t&>();
    entry.emplace("cell", k.cell.a1());
    entry.emplace("sheet", sheet_name);
  }
  return out;
}

// Sets or flips the active sheet's formula display through an edit transaction and replies with
// the new state.
Result show_formulas(Session& s, const Json& p) {
  auto doc = active_doc(s);
  if (!doc) return std::unexpected(doc.error());
  const auto& wb = *(*doc)->workbook;
  const auto* sheet = wb.sheet(wb.active_sheet);
  if (!sheet) return std::unexpected(EngineError::no_workbook());
  // Without `on` the current setting is inverted. It is settled before the edit starts, so the
  // stored value and the reply agree.
  bool on = bool_param(p, "on").value_or(!sheet->show_formulas);
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sh = ctx.sheet_mut(ctx.workbook.active_sheet);
    if (!sh) return std::unexpected(sh.error());
    (*sh)->show_formulas = on;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return Json{{"on", on}};
}

}  // namespace engine::cmd::formulas
