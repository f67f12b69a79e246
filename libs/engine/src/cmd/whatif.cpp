// The what-if module: the trial copy, the argument readers and the command table.
#include "cmd/whatif.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"

namespace engine::cmd::whatif {

namespace {
namespace args_detail {

// Whole columns and whole rows end where the sheet's used range ends.
RangeRef clip_lines(const model::sheet::Sheet& sheet, RangeRef r) {
  // Ordinary ranges pass through unchanged, even where they reach past the used range. With used
  // cells A1:D20, "B:B" becomes B1:B20.
  if (!r.is_whole_cols() && !r.is_whole_rows()) return r;
  auto used = sheet.used_range();
  // A start beyond the used range would otherwise end before it begins: "F:F" on a sheet used up
  // to column D would get end column 3 and start column 5. The single start cell keeps the range
  // valid, also on an empty sheet.
  if (!used || used->end.row < r.start.row || used->end.col < r.start.col) return RangeRef::cell(r.start);
  r.end.row = std::min(r.end.row, used->end.row);
  r.end.col = std::min(r.end.col, used->end.col);
  return r;
}

}  // namespace args_detail
}  // namespace

// ------------------------------------------------------------------ trial

Trial Trial::create(const DocState& doc) {
  Trial t;
  // Workbook and recalculation state are copied together because they must describe the same
  // formulas. Switching the copy to automatic below leaves the document's own mode as it was.
  t.workbook_ = *doc.workbook;
  t.calc_ = doc.calc;
  // A trial always follows its inputs: under manual calculation a run would otherwise
  // recalculate only the input cells and read stale outputs.
  t.workbook_.calc.mode = model::workbook::CalcMode::Automatic;
  return t;
}

std::vector<Value> Trial::run(std::span<const Input> inputs, std::span<const Output> outputs) {
  // Each run starts from the unchanged `workbook_`, but `calc_` is carried from run to run.
  // Whatever a run alters in its dependency graph must therefore be put back before returning.
  model::workbook::Workbook work = workbook_;
  std::vector<calc::recalc::CellKey> changed;
  std::vector<calc::recalc::CellKey> formulas;  // inputs that replaced a formula of the base
  changed.reserve(inputs.size());
  for (const Input& in : inputs) {
    // An input on a sheet that does not exist is skipped without an error.
    if (in.sheet >= work.sheets.size()) continue;
    auto* sheet = work.sheet_mut(in.sheet);
    // The style is read before the cell is replaced, so the constant keeps the formatting of the
    // cell it stands in for.
    model::style::StyleId style = sheet->style_id(in.cell);
    // Looks in `workbook_`, not `work`: if the same cell is given twice, the first input has
    // already removed the formula from `work`.
    const auto* base = workbook_.sheets[in.sheet]->cells.get(in.cell);
    if (base && base->formula) formulas.push_back({in.sheet, in.cell});
    sheet->set_cell(in.cell, model::cell::Cell(in.value, {}, style));
    changed.push_back({in.sheet, in.cell});
  }
  if (!changed.empty()) calc_.cells_changed(work, changed);
  std::vector<Value> out;
  out.reserve(outputs.size());
  // A missing sheet still yields an empty value, so that result n belongs to output n.
  for (const auto& [sheet, cell] : outputs) {
    const auto* s = work.sheet(sheet);
    out.push_back(s ? s->value(cell) : Value());
  }
  if (!formulas.empty()) {
    // The run dropped those cells' precedents from the graph while the base keeps their
    // formulas; enter them again so later runs recalculate what depends on them.
    model::workbook::Workbook again = workbook_;
    // Sorting comes first because `std::unique` removes only neighbouring duplicates, which arise
    // when one formula cell is given as an input twice.
    std::sort(formulas.begin(), formulas.end());
    formulas.erase(std::unique(formulas.begin(), formulas.end()), formulas.end());
    // The recalculation writes into the scratch copy, which is then discarded; only its effect on
    // `calc_` is wanted. `workbook_` stays as `create` left it.
    calc_.cells_changed(again, formulas);
  }
  return out;
}

// ------------------------------------------------------------------ argument readers

EngineError plain(std::string_view message) { return EngineError::msg(std::string(message)); }

std::expected<std::size_t, EngineError> sheet_named(std::span<const std::shared_ptr<const model::sheet::Sheet>> sheets,
                                                    std::optional<std::string_view> name, std::size_t active,
                                                    std::string_view id) {
  // Without a name the active index is returned as it is, not checked against `sheets`. A caller
  // that goes on to use the sheet has to check that it exists, as `parse_range` does.
  if (!name) return active;
  for (std::size_t i = 0; i < sheets.size(); ++i)
    if (core::text::iequals_ascii(sheets[i]->name, *name)) return i;
  return std::unexpected(bad(std::string(id), fmt::format("no sheet named `{}`", *name)));
}

std::expected<std::pair<std::size_t, RangeRef>, EngineError> parse_range(const model::workbook::Workbook& wb,
                                                                         std::string_view text, std::string_view id) {
  // The sheet is resolved before the range, so a text with both parts wrong reports the unknown
  // sheet. The error messages quote the full text, prefix included.
  auto split = split_sheet(text);
  std::optional<std::string_view> name;
  if (split.sheet) name = *split.sheet;
  auto sheet = sheet_named(wb.sheets, name, static_cast<std::size_t>(wb.active_sheet), id);
  if (!sheet) return std::unexpected(sheet.error());
  auto range = RangeRef::parse(core::text::trim(split.reference));
  if (!range) return std::unexpected(bad(std::string(id), fmt::format("not a range: `{}`", text)));
  const auto* s = wb.sheet(*sheet);
  // `clip_lines` needs a real sheet, and the active index may not lead to one.
  if (!s) return std::unexpected(bad(std::string(id), fmt::format("not a range: `{}`", text)));
  return std::pair{*sheet, args_detail::clip_lines(*s, *range)};
}

std::expected<std::pair<std::size_t, RangeRef>, EngineError> range_arg(const Session& session,
                                                                       const nlohmann::json& params,
                                                                       std::string_view key, std::string_view id) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  auto text = str_param(params, key);
  if (!text) return std::unexpected(bad(std::string(id), fmt::format("missing `{}`", key)));
  return parse_range(*doc->workbook, *text, id);
}

std::expected<std::pair<std::size_t, CellRef>, EngineError> cell_arg(const Session& session,
                                                                     const nlohmann::json& params,
                                                                     std::string_view key, std::string_view id) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  auto text = str_param(params, key);
  if (!text) return std::unexpected(bad(std::string(id), fmt::format("missing `{}`", key)));
  const auto& wb = *doc->workbook;
  auto split = split_sheet(*text);
  std::optional<std::string_view> name;
  if (split.sheet) name = *split.sheet;
  auto sheet = sheet_named(wb.sheets, name, static_cast<std::size_t>(wb.active_sheet), id);
  if (!sheet) return std::unexpected(sheet.error());
  auto a1 = core::addr::parse_a1_prefix(core::text::trim(split.reference));
  // The parser stops after the first cell and returns what is left. Requiring nothing left refuses
  // "B2:C3", where ":C3" remains, so a range cannot pass as its first cell.
  if (!a1 || !a1->rest.empty())
    return std::unexpected(bad(std::string(id), fmt::format("`{}` is not a cell: `{}`", key, *text)));
  return std::pair{*sheet, CellRef{a1->row, a1->col}};
}

std::expected<std::pair<std::size_t, std::vector<CellRef>>, EngineError> cell_list(
    const model::workbook::Workbook& wb, std::string_view text, std::string_view id, std::size_t limit) {
  std::optional<std::size_t> sheet;
  std::vector<CellRef> cells;
  auto too_many = [&] { return bad(std::string(id), fmt::format("too many cells (at most {})", limit)); };
  std::size_t from = 0;
  // `from` may equal the size after a trailing comma; that last piece is empty and skipped. After
  // the final piece `from` is one past the size, which ends the loop. "B2,,D4," therefore gives
  // two cells.
  while (from <= text.size()) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view piece = core::text::trim(text.substr(from, comma - from));
    from = comma + 1;
    if (piece.empty()) continue;
    auto r = parse_range(wb, piece, id);
    if (!r) return std::unexpected(r.error());
    // The first piece fixes the sheet. A piece without a prefix means the active sheet, so
    // "Sheet2!A1,B2" is refused unless Sheet2 is active.
    if (!sheet)
      sheet = r->first;
    else if (*sheet != r->first)
      return std::unexpected(bad(std::string(id), "all cells must be on one sheet"));
    const RangeRef& range = r->second;
    // Checked before the range is expanded, so a huge range is refused without building its cells.
    // It looks at this range alone; the check after the loops covers the total.
    if (range.rows() * range.cols() > limit) return std::unexpected(too_many());
    for (std::uint32_t row = range.start.row; row <= range.end.row; ++row)
      for (std::uint32_t col = range.start.col; col <= range.end.col; ++col) {
        CellRef c{row, col};
        // Keeps the first occurrence and its position. Overlaps do not count twice: with a limit
        // of 32, "A1:A20,A11:A30" holds 30 distinct cells and passes. The linear search stays
        // affordable because the limit bounds the list.
        if (std::find(cells.begin(), cells.end(), c) == cells.end()) cells.push_back(c);
      }
    if (cells.size() > limit) return std::unexpected(too_many());
  }
  // A text with no pieces, such as "" or ",", is not an error: it gives the active sheet and an
  // empty list.
  return std::pair{sheet.value_or(static_cast<std::size_t>(wb.active_sheet)), std::move(cells)};
}

// Rows count from 0 internally, hence the added 1: row 1, column 1 is "$B$2".
std::string absolute_a1(CellRef c) { return fmt::format("${}${}", core::addr::col_to_letters(c.col), c.row + 1); }

nlohmann::json value_json(const Value& v) {
  // The first element goes through the same conversion, so an error or a non-finite number inside
  // an array is treated like one on its own. An empty array gives null.
  if (v.is_array()) {
    const auto& a = v.as_array();
    return a.size() ? value_json(a.at(0, 0)) : nlohmann::json(nullptr);
  }
  // JSON has no form for NaN or infinity, so they become null, as an empty value does at the end.
  if (v.is_number()) return std::isfinite(v.as_number()) ? nlohmann::json(v.as_number()) : nlohmann::json(nullptr);
  if (v.is_text()) return std::string(v.as_text());
  if (v.is_bool()) return v.as_bool();
  if (v.is_error()) return std::string(core::value::error_literal(v.as_error()));
  return nullptr;
}

// ------------------------------------------------------------------ command table

namespace {
namespace table_rows {

constexpr auto kWhatIf = menu("Data", "Forecast", "What-If Analysis");

// The help texts state limits and defaults, such as 32 changing cells or 100,000 table cells, that
// nothing in this table enforces. A change to a handler's limits or parameters must be repeated
// here. Rows with an empty `menu()` carry no menu path.
const CommandSpec kRows[] = {
    {std::nullopt, "data.goalSeek", "Goal Seek\u2026", kWhatIf,
     "{set: \"B5\" (formula cell), to: number, changing: \"B2\" (constant cell)} \u2192 {value, result, iterations, "
     "converged}. Secant search with bisection once the answer is bracketed; stops within Maximum Change (0.001) or "
     "after Maximum Iterations (100) from File \u203a Options \u203a Formulas. Writes the found value into "
     "`changing`.",
     has_doc, goal_seek, true, true},
    {std::nullopt, "data.scenarioManager", "Scenario Manager\u2026", kWhatIf,
     "{sheet?} \u2192 {scenarios: [{name, sheet, changing, values, comment}]} (scenarios of the active sheet; "
     "`sheet: \"*\"` lists all)",
     has_doc, scenario_list, false, false},
    {std::nullopt, "data.scenarioAdd", "Add Scenario", menu(),
     "{name, changing: \"B2:B4\" or \"B2,B4\" (\u226432 cells, active sheet), values?: [..] (default: the cells' "
     "current values), comment?, replace?: bool}",
     has_doc, scenario_add, true, true},
    {std::nullopt, "data.scenarioShow", "Show Scenario", menu(),
     "{name} writes the scenario's values into its changing cells", has_doc, scenario_show, true, true},
    {std::nullopt, "data.scenarioDelete", "Delete Scenario", menu(), "{name}", has_doc, scenario_delete, true, true},
    {std::nullopt, "data.scenarioSummary", "Scenario Summary", menu(),
     "{resultCells?: \"B10\" or \"B10:B12,D4\"} inserts a \"Scenario Summary\" sheet: changing cells and result "
     "cells for the current values and each scenario",
     has_doc, scenario_summary, true, true},
    {std::nullopt, "data.dataTable", "Data Table\u2026", kWhatIf,
     "{range: \"D2:E10\", rowInput?: \"B1\", columnInput?: \"B2\"} one-variable (values down the first column with "
     "columnInput, or across the top row with rowInput; formulas in the other edge) or two-variable (formula in the "
     "top-left corner). Computes every result by substitution and writes static values (a snapshot, not a live "
     "{=TABLE()}); \u2264100,000 cells.",
     has_doc, data_table, true, true},
    {std::nullopt, "data.advancedFilter", "Advanced\u2026", menu("Data", "Sort & Filter"),
     "{range? (list with headers; default current region), criteria: \"H1:I3\" (header row of field names; rows "
     "OR'ed, columns AND'ed; \">100\", \"=abc\", \"a*\", \"<>\"; blank-headed formula cells are computed criteria "
     "for the first data row), copyTo?: \"K1\" (else filter in place by hiding rows), unique?: bool}",
     has_doc, advanced_filter, true, true},
    {std::nullopt, "data.consolidate", "Consolidate\u2026", menu("Data", "Data Tools"),
     "{sources: [\"Sheet2!A1:C10\", ..], destination?: \"A1\" (default active cell), function?: "
     "sum|count|countNums|average|max|min|product, topRow?: bool, leftColumn?: bool (consolidate by labels; else "
     "by position)}",
     has_doc, consolidate, true, true},
};

}  // namespace table_rows
}  // namespace

// The span refers to a static array, so callers may keep it without copying the rows.
std::span<const CommandSpec> specs() { return table_rows::kRows; }

}  // namespace engine::cmd::whatif
