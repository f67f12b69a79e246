// The pivot command table, the PivotTable lookup and the pivot update; Insert PivotTable,
// the pivot description, refresh, change of source, layout settings and deletion.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cmd/modules.h"
#include "cmd/pivot_parts.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/pivot.h"
#include "engine/pivot_calc.h"
#include "engine/selection.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::pivot {

using model::features::PivotDateGroup;
using model::features::PivotFunc;
using model::features::PivotLayout;
using model::features::PivotShowAs;
using model::features::PivotSort;
using model::features::PivotTable;
using core::text::iequals_ascii;

namespace {
namespace pivot_detail {

constexpr std::string_view kInsert = "insert.pivotTable";
constexpr std::string_view kLayout = "pivot.layout";
constexpr std::string_view kNoSuchSheet = "no such sheet";
constexpr std::string_view kNoSource =
    "The reference isn't valid. Select a cell in a range with labeled columns, or pass `source`.";
constexpr std::string_view kStructure = "The workbook is protected and cannot be changed.";
constexpr std::string_view kNameTaken = "A PivotTable with that name already exists.";
// Compared with the string's size, so it limits bytes, not characters; a name of exactly 64 bytes
// is still accepted.
constexpr std::size_t kMaxStyleBytes = 64;

std::string_view layout_name(PivotLayout l) {
  switch (l) {
    case PivotLayout::Compact: return "compact";
    case PivotLayout::Outline: return "outline";
    case PivotLayout::Tabular: return "tabular";
  }
  // Reached only for a value outside the enumerators; the name functions below end with a fallback
  // for the same reason.
  return "compact";
}

std::string_view sort_name(PivotSort s) {
  switch (s) {
    case PivotSort::Asc: return "asc";
    case PivotSort::Desc: return "desc";
    case PivotSort::None: return "none";
  }
  return "asc";
}

std::string_view group_name(PivotDateGroup g) {
  switch (g) {
    case PivotDateGroup::None: return "none";
    case PivotDateGroup::Years: return "years";
    case PivotDateGroup::Quarters: return "quarters";
    case PivotDateGroup::Months: return "months";
    case PivotDateGroup::Days: return "days";
  }
  return "none";
}

// pivot_json indexes this table by the numeric value of PivotFunc, so the order has to follow the
// enumeration, and a new function needs its name here and its caption in auto_name, or the lookup
// reads past the end.
constexpr std::string_view kFuncNames[] = {"sum",    "count",        "average", "max",     "min", "product",
                                           "countNumbers", "stdDev", "stdDevP", "var", "varP"};
// Indexed by the numeric value of PivotShowAs in the same way; keep the two in the same order.
constexpr std::string_view kShowAsNames[] = {"normal",           "percentOfGrandTotal", "percentOfColumnTotal",
                                             "percentOfRowTotal", "runningTotal",        "rank"};


// One past the largest id of any PivotTable or object; when the top id is taken, the
// smallest id nothing holds, so two PivotTables never share one.
std::uint32_t next_pivot_id(const model::workbook::Workbook& wb) {
  // Collects the ids of PivotTables, charts, images, shapes, tables and slicers alike, since a
  // candidate id is checked against all six kinds.
  std::vector<std::uint32_t> used;
  std::uint32_t top_pivot = 0;
  for (const auto& s : wb.sheets) {
    for (const auto& p : s->pivots) {
      used.push_back(p.id);
      top_pivot = std::max(top_pivot, p.id);
    }
    for (const auto& c : s->charts) used.push_back(c.id);
    for (const auto& c : s->images) used.push_back(c.id);
    for (const auto& c : s->shapes) used.push_back(c.id);
    for (const auto& c : s->tables) used.push_back(c.id);
    for (const auto& c : s->slicers) used.push_back(c.id);
  }
  const std::uint32_t objects = wb.next_object_id();
  // At the largest 32-bit value, adding one would wrap to 0, so that case goes straight to the
  // search for a gap.
  if (top_pivot < std::numeric_limits<std::uint32_t>::max()) {
    const std::uint32_t id = std::max(top_pivot + 1, objects);
    // The candidate may still be in use by an object; it is taken only when no collected id equals
    // it.
    if (std::ranges::find(used, id) == used.end()) return id;
  }
  // Sorting lets one pass find the first gap. With 1, 2, 2, 4 in use, id moves to 2 and then 3,
  // the second 2 is skipped as smaller, and 4 ends the loop with 3 as the answer. An id of 0 is
  // skipped the same way.
  std::ranges::sort(used);
  std::uint32_t id = 1;
  for (std::uint32_t u : used) {
    if (u < id) continue;
    if (u > id) break;
    ++id;
  }
  return id;
}

// The description shared by list and fields; fields adds its own keys to the object this returns.
// `sheet` is the index of the sheet that holds `pt`, and one past the end gives an empty sheet
// name instead of a failed access.
json pivot_json(const model::workbook::Workbook& wb, std::size_t sheet, const PivotTable& pt) {
  json j = json::object();
  j["id"] = pt.id;
  j["name"] = pt.name;
  j["sheet"] = sheet < wb.sheets.size() ? wb.sheets[sheet]->name : std::string();
  j["anchor"] = pt.anchor.a1();
  // Null until the record has a last range, so readers of the result have to expect both forms.
  j["range"] = pt.last_range ? json(pt.last_range->a1()) : json(nullptr);
  j["source"] = pt.source;
  auto axis = [](const std::vector<model::features::PivotField>& list) {
    json a = json::array();
    for (const auto& f : list)
      a.push_back({{"field", f.source_col},
                   {"sort", sort_name(f.sort)},
                   {"group", group_name(f.date_group)},
                   {"collapsed", f.collapsed_items}});
    return a;
  };
  j["rows"] = axis(pt.rows);
  j["columns"] = axis(pt.columns);
  json values = json::array();
  for (const auto& v : pt.values)
    values.push_back({{"field", v.source_col},
                      {"func", kFuncNames[static_cast<std::size_t>(v.func)]},
                      {"name", v.name},
                      {"showAs", kShowAsNames[static_cast<std::size_t>(v.show_as)]},
                      {"numberFormat", v.number_format ? json(*v.number_format) : json(nullptr)}});
  j["values"] = std::move(values);
  // A null "selected" means the record holds no list of chosen items, which differs from an empty
  // list. "report" separates a filter of its own from one set on a field that in_axes finds on the
  // axes.
  json filters = json::array();
  for (const auto& f : pt.filters)
    filters.push_back({{"field", f.source_col},
                       {"selected", f.selected ? json(*f.selected) : json(nullptr)},
                       {"report", !in_axes(pt, f.source_col)}});
  j["filters"] = std::move(filters);
  j["layout"] = layout_name(pt.layout);
  j["grandTotalsRows"] = pt.grand_totals_rows;
  j["grandTotalsCols"] = pt.grand_totals_cols;
  // Folds two flags into one word. With subtotals off the answer is "none" whatever position is
  // stored, so the position cannot be read back from it.
  j["subtotals"] = !pt.subtotals ? "none" : (pt.subtotals_top ? "top" : "bottom");
  j["style"] = pt.style;
  j["showHeaders"] = pt.show_headers;
  j["calculatedFields"] = calculated_fields_json(pt);
  return j;
}

// Walks the sheets in workbook order and reads without a transaction; a workbook without
// PivotTables gives an empty array, not an error.
Result list(Session& session, const json&) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  json out = json::array();
  const auto& wb = *doc->workbook;
  for (std::size_t s = 0; s < wb.sheets.size(); ++s)
    for (const auto& p : wb.sheets[s]->pivots) out.push_back(pivot_json(wb, s, p));
  return out;
}

// Still answers when the source cannot be read, so the layout can be shown: "error" then takes the
// place of "records", and the field list holds just the calculated fields.
Result fields(Session& session, const json& params) {
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  const auto& wb = *session.doc()->workbook;
  const auto* s = wb.sheet(at->first);
  if (!s || at->second >= s->pivots.size())
    return std::unexpected(EngineError::msg(std::string(engine::pivot::kNoSuchPivot)));
  const PivotTable& pt = s->pivots[at->second];
  json j = pivot_json(wb, at->first, pt);
  // The sheet index of the PivotTable goes along with the source text, not the index of the active
  // sheet.
  auto src = engine::pivot::read_source(wb, pt.source, at->first);
  json list = json::array();
  auto has = [](const auto& items, std::string_view name) {
    return std::ranges::any_of(items, [&](const auto& f) { return iequals_ascii(f.source_col, name); });
  };
  if (src) {
    for (std::size_t c = 0; c < src->names.size(); ++c) {
      const std::string& name = src->names[c];
      json areas = json::array();
      if (has(pt.rows, name)) areas.push_back("rows");
      if (has(pt.columns, name)) areas.push_back("columns");
      if (has(pt.values, name)) areas.push_back("values");
      // A filter on a field that also sits on an axis is a setting of that axis field, so it does
      // not add "filters" to its areas.
      if (has(pt.filters, name) && !in_axes(pt, name)) areas.push_back("filters");
      // The size checks let the numeric and date flags be shorter than the list of names; a column
      // without a flag reads as false.
      list.push_back({{"name", name},
                      {"numeric", c < src->numeric.size() && src->numeric[c]},
                      {"date", c < src->dates.size() && src->dates[c]},
                      {"samples", engine::pivot::distinct_labels(wb, *src, c, PivotDateGroup::None, 5)},
                      {"areas", std::move(areas)}});
    }
  }
  // Calculated fields are not columns of the source, so they are added after it and marked
  // "calculated". Values is the one area looked up for them.
  for (const auto& c : pt.calculated_fields) {
    json areas = json::array();
    if (has(pt.values, c.name)) areas.push_back("values");
    list.push_back({{"name", c.name},
                    {"numeric", true},
                    {"date", false},
                    {"samples", json::array()},
                    {"areas", std::move(areas)},
                    {"calculated", true},
                    {"formula", c.formula}});
  }
  j["fields"] = std::move(list);
  if (src)
    j["records"] = src->records.size();
  else
    j["error"] = src.error();
  return j;
}

Result refresh(Session& session, const json& params) {
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  // The body leaves the record as it is, because update rebuilds the report after the body in any
  // case. The result gains "range" there, so the caller gets both records and range.
  return update(session, *at, replace_param(params), [](PivotTable&, const engine::pivot::Source& src) -> Result {
    return json{{"records", src.records.size()}};
  });
}

Result refresh_all(Session& session, const json& params) {
  const bool replace = replace_param(params);
  // One transaction covers the whole workbook. A PivotTable that fails is noted in "errors" by
  // name and the loop goes on, so the command succeeds even when some or all of them could not be
  // refreshed; callers have to look at "errors".
  return edit_transaction(session, [&](Ctx& ctx) -> Result {
    auto& w = ctx.workbook;
    json errors = json::array();
    std::size_t refreshed = 0;
    for (std::size_t s = 0; s < w.sheets.size(); ++s) {
      for (std::size_t p = 0; p < w.sheets[s]->pivots.size(); ++p) {
        auto r = engine::pivot::refresh(w, s, p, replace);
        if (r)
          ++refreshed;
        else
          errors.push_back({{"error", r.error()}, {"pivot", w.sheets[s]->pivots[p].name}});
      }
    }
    // When nothing was refreshed there is no new report for formulas to pick up, so the
    // recalculation is not asked for.
    if (refreshed > 0) ctx.full_recalc = true;
    return json{{"errors", std::move(errors)}, {"refreshed", refreshed}};
  });
}

Result change_source(Session& session, const json& params) {
  // Without this check source_param would fall back to the selection, and a call that forgot its
  // source would repoint the PivotTable at whatever is selected.
  if (!str_param(params, "source") && !str_param(params, "range"))
    return std::unexpected(bad("pivot.changeSource", "missing `source`"));
  auto text = source_param(session, params);
  if (!text) return std::unexpected(text.error());
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  auto src = engine::pivot::read_source(*session.doc()->workbook, *text, at->first);
  if (!src) return std::unexpected(EngineError::msg(src.error()));
  // The new source is read and checked here, so a PivotTable whose old source is gone can
  // still be repointed.
  return update(
      session, *at, replace_param(params),
      [&](PivotTable& pt, const engine::pivot::Source& s) -> Result {
        pt.source = *text;
        json dropped = json::array();
        // Removes the entries whose column the new source does not have and notes their names for
        // the result. The four lists are handled one by one, so a lost field used both in rows and
        // in filters appears twice in "dropped".
        auto keep = [&](auto& list) {
          std::erase_if(list, [&](const auto& e) {
            if (s.col(e.source_col)) return false;
            dropped.push_back(e.source_col);
            return true;
          });
        };
        keep(pt.rows);
        keep(pt.columns);
        keep(pt.values);
        keep(pt.filters);
        return json{{"dropped", std::move(dropped)}, {"source", *text}};
      },
      &*src);
}

// Handles pivot.layout, pivot.reportLayout and pivot.style, and takes the calls passed on by
// grand_totals and subtotals. The arguments are read before the PivotTable is looked up, so an
// unknown word is refused before an edit begins; settings that were not given keep their stored
// value.
Result layout(Session& session, const json& params) {
  std::optional<PivotLayout> new_layout;
  if (auto t = str_param(params, "layout")) {
    const std::string l = core::text::ascii_lower(*t);
    if (l == "compact")
      new_layout = PivotLayout::Compact;
    else if (l == "outline")
      new_layout = PivotLayout::Outline;
    else if (l == "tabular")
      new_layout = PivotLayout::Tabular;
    else
      return std::unexpected(bad(std::string(kLayout), fmt::format("unknown layout `{}` (compact|outline|tabular)", l)));
  }
  // Two separate optionals, because switching subtotals on or off must not disturb their position:
  // true turns them on where they were before, "none" leaves the position alone, and "top" or
  // "bottom" sets both.
  std::optional<bool> subtotals_on;
  std::optional<bool> subtotals_top;
  if (auto b = bool_param(params, "subtotals")) {
    subtotals_on = *b;
  } else if (auto t = str_param(params, "subtotals")) {
    const std::string l = core::text::ascii_lower(*t);
    if (l == "top") {
      subtotals_on = true;
      subtotals_top = true;
    } else if (l == "bottom") {
      subtotals_on = true;
      subtotals_top = false;
    } else if (l == "none" || l == "off") {
      subtotals_on = false;
    } else {
      return std::unexpected(bad(std::string(kLayout), fmt::format("unknown subtotals `{}` (top|bottom|none)", l)));
    }
  }
  std::optional<std::string> style;
  if (auto t = str_param(params, "style")) {
    if (t->size() > kMaxStyleBytes) return std::unexpected(bad(std::string(kLayout), "style name too long"));
    style = std::string(*t);
  }
  const auto rows = bool_param(params, "grandTotalsRows");
  const auto cols = bool_param(params, "grandTotalsCols");
  const auto headers = bool_param(params, "showHeaders");
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  return update(session, *at, replace_param(params), [&](PivotTable& pt, const engine::pivot::Source&) -> Result {
    if (new_layout) {
      pt.layout = *new_layout;
      // Applied before the explicit subtotal settings below, so a call with layout "tabular" and
      // subtotals "top" still ends with subtotals at the top.
      if (*new_layout == PivotLayout::Tabular) pt.subtotals_top = false;
    }
    if (subtotals_on) pt.subtotals = *subtotals_on;
    if (subtotals_top) pt.subtotals_top = *subtotals_top;
    if (style) pt.style = *style;
    if (rows) pt.grand_totals_rows = *rows;
    if (cols) pt.grand_totals_cols = *cols;
    if (headers) pt.show_headers = *headers;
    return json{{"layout", layout_name(pt.layout)}};
  });
}

// Translates its own arguments into those of layout. A mode sets both flags: "rows" gives rows on
// and columns off. Without a mode, each flag is taken separately, and one left out keeps its
// stored value.
Result grand_totals(Session& session, const json& params) {
  std::optional<bool> rows, cols;
  if (auto m = str_param(params, "mode")) {
    const std::string l = core::text::ascii_lower(*m);
    if (l == "on")
      rows = cols = true;
    else if (l == "off")
      rows = cols = false;
    else if (l == "rows")
      rows = true, cols = false;
    else if (l == "cols" || l == "columns")
      rows = false, cols = true;
    else
      return std::unexpected(bad("pivot.grandTotals", fmt::format("unknown mode `{}` (off|on|rows|columns)", l)));
  } else {
    rows = bool_param(params, "rows");
    cols = bool_param(params, "cols");
  }
  // Starting from a copy keeps "pivot" and "replace" in the call, so layout works on the same
  // PivotTable with the same overwrite choice.
  json p = params.is_object() ? params : json::object();
  if (rows) p["grandTotalsRows"] = *rows;
  if (cols) p["grandTotalsCols"] = *cols;
  return layout(session, p);
}

// A missing mode, or one that is not a string, means "top". The mode replaces any "subtotals"
// already in the arguments, and layout checks the word.
Result subtotals(Session& session, const json& params) {
  const std::string mode(str_param(params, "mode").value_or("top"));
  return layout(session, with(params, "subtotals", mode));
}

// Works in a fixed order within one transaction: release the charts bound to the PivotTable, clear
// the report's cells, then erase the record. A failure on the way returns an error from the edit.
Result remove(Session& session, const json& params) {
  auto at = find_pivot(session, params);
  if (!at) return std::unexpected(at.error());
  return edit_transaction(session, [&](Ctx& ctx) -> Result {
    auto& w = ctx.workbook;
    const auto* s = w.sheet(at->first);
    if (!s || at->second >= s->pivots.size())
    return std::unexpected(EngineError::msg(std::string(engine::pivot::kNoSuchPivot)));
    // Both names are copied, since the link test still needs them while the loop below asks for
    // sheets it can change.
    const std::string sheet_name = s->name;
    const std::string pivot_name = s->pivots[at->second].name;
    auto linked = [&](const model::features::Chart& c) {
      return c.pivot && engine::pivot::links_to(*c.pivot, sheet_name, pivot_name);
    };
    for (std::size_t i = 0; i < w.sheets.size(); ++i) {
      // Sheets without a linked chart are passed over, so they are not opened for change
      // needlessly.
      if (std::ranges::none_of(w.sheets[i]->charts, linked)) continue;
      auto m = ctx.sheet_mut(i);
      if (!m) return std::unexpected(EngineError::msg(std::string(kNoSuchSheet)));
      // Only the link is reset; the chart itself stays on its sheet.
      for (auto& c : (*m)->charts)
        if (linked(c)) c.pivot.reset();
    }
    // Has to run before the erase: it finds the record by its index, which afterwards would name
    // the next PivotTable or none.
    engine::pivot::clear_output(w, at->first, at->second);
    auto m = ctx.sheet_mut(at->first);
    if (!m) return std::unexpected(EngineError::msg(std::string(kNoSuchSheet)));
    (*m)->pivots.erase((*m)->pivots.begin() + static_cast<std::ptrdiff_t>(at->second));
    ctx.full_recalc = true;
    return json::object();
  });
}

constexpr CommandSpec kSpecs[] = {
    {std::nullopt, "insert.pivotTable", "PivotTable", menu("Insert", "Tables"),
     "{source?: \"Sheet1!$A$1:$E$200\" | table name (default: the table or current region of the selection), "
     "destination?: \"new\" (default: new sheet before the current one, report at A3) | \"Sheet1!H3\", name?, rows?: "
     "[field | {field, group?: years|quarters|months|days}], columns?: [..], values?: [field | {field, func?, name?}], "
     "filters?: [field], replace?: bool} → {id, name, sheet, anchor, fields}",
     has_doc, insert_pivot, true, true},
    {std::nullopt, "insert.recommendedPivotTables", "Recommended PivotTables", menu("Insert", "Tables"),
     "{source?, apply?: index, destination?} → suggestions [{index, title, rows, columns, values}]; with apply, creates "
     "that one",
     has_doc, recommended, true, true},
    {std::nullopt, "table.summarizePivot", "Summarize with PivotTable", menu("Table Design", "Tools"),
     "{table?, destination?} creates a PivotTable from the table", has_doc, summarize_table, true, true},
    {std::nullopt, "pivot.calculatedField", "Calculated Field", menu("PivotTable Analyze", "Calculations"),
     "{pivot?, name, formula?: \"=Sales*0.1\" (fields bare or 'quoted'; evaluated on each cell's sums), delete?: bool, "
     "values?: bool (add a new field to Values, default true)} adds, changes or deletes a calculated field; without "
     "`name` opens the dialog → {name, formula, calculatedFields}",
     has_doc, calculated_field, true, true},
    {std::nullopt, "insert.pivotChart", "PivotChart", menu("Insert", "Charts"),
     "{pivot?: name | id | a cell of the report (\"Sheet2!B5\"; default: the PivotTable at the active cell), type?: "
     "column|bar|line|pie|area|… (default column), subtype?, title?, at?: \"H2\", width?, height?} adds a chart bound "
     "to the PivotTable's report: categories are the innermost row items, series the column items × value fields; it "
     "follows refreshes and layout changes → {chart, pivot, series}",
     has_doc, insert_pivot_chart, true, true},
    {std::nullopt, "pivot.fields", "PivotTable Fields", menu(),
     "{pivot?} → source fields (name, numeric, date, samples, areas) and the current layout", has_doc, fields, false,
     false},
    {std::nullopt, "pivot.fieldList", "Field List", menu("PivotTable Analyze", "Show"), "{pivot?} (same as pivot.fields)",
     has_doc, fields, false, false},
    {std::nullopt, "pivot.list", "PivotTables", menu(), "{} → every PivotTable in the workbook", has_doc, list, false,
     false},
    {std::nullopt, "pivot.addField", "Add Field", menu(),
     "{pivot?, field, area: rows|columns|values|filters, func?: "
     "sum|count|average|max|min|product|countNumbers|stdDev|stdDevP|var|varP, name?, position?: index, replace?}",
     has_doc, add_field, true, true},
    {std::nullopt, "pivot.removeField", "Remove Field", menu(),
     "{pivot?, field (or value caption), area?: rows|columns|values|filters, replace?}", has_doc, remove_field, true,
     true},
    {std::nullopt, "pivot.moveField", "Move Field", menu(),
     "{pivot?, field, from: rows|columns|values|filters, to: rows|columns|values|filters, position?: index, replace?}",
     has_doc, move_field, true, true},
    {std::nullopt, "pivot.valueSettings", "Value Field Settings", menu("PivotTable Analyze", "Active Field"),
     "{pivot?, field: caption or source field | index: n, func?, name?, showAs?: "
     "normal|percentOfGrandTotal|percentOfColumnTotal|percentOfRowTotal|runningTotal|rank, numberFormat?: \"#,##0\" | "
     "null, replace?}",
     has_doc, value_settings, true, true},
    {std::nullopt, "pivot.filter", "Filter Items", menu(), "{pivot?, field, selected: [\"East\", ..] | null (all), replace?}",
     has_doc, filter, true, true},
    {std::nullopt, "pivot.sort", "Sort Field", menu(), "{pivot?, field, order: asc|desc|none, replace?}", has_doc, sort,
     true, true},
    {std::nullopt, "pivot.group", "Group Field", menu("PivotTable Analyze", "Group"),
     "{pivot?, field, by: years|quarters|months|days|none, replace?}", has_doc, group, true, true},
    {std::nullopt, "pivot.collapse", "Expand/Collapse Field", menu("PivotTable Analyze", "Active Field"),
     "{pivot?, field, items?: [labels] (default: all), collapse?: true, replace?}", has_doc, collapse, true, true},
    {std::nullopt, "pivot.layout", "PivotTable Layout", menu("PivotTable Design", "Layout"),
     "{pivot?, layout?: compact|outline|tabular, grandTotalsRows?: bool, grandTotalsCols?: bool, subtotals?: "
     "bool|top|bottom|none, style?: \"PivotStyleLight16\", showHeaders?: bool, replace?}",
     has_doc, layout, true, true},
    {std::nullopt, "pivot.grandTotals", "Grand Totals", menu("PivotTable Design", "Layout"),
     "{pivot?, mode?: off|on|rows|columns, rows?: bool, cols?: bool}", has_doc, grand_totals, true, true},
    {std::nullopt, "pivot.subtotals", "Subtotals", menu("PivotTable Design", "Layout"), "{pivot?, mode: none|top|bottom}",
     has_doc, subtotals, true, true},
    {std::nullopt, "pivot.reportLayout", "Report Layout", menu("PivotTable Design", "Layout"),
     "{pivot?, layout: compact|outline|tabular}", has_doc, layout, true, true},
    {std::nullopt, "pivot.style", "PivotTable Styles", menu("PivotTable Design", "PivotTable Styles"),
     "{pivot?, style: \"PivotStyleMedium9\"}", has_doc, layout, true, true},
    {"Alt+F5", "pivot.refresh", "Refresh", menu("PivotTable Analyze", "Data"), "{pivot?, replace?}", has_doc, refresh,
     true, true},
    {"Cmd+Alt+F5", "data.refreshAll", "Refresh All", menu("Data", "Queries & Connections"),
     "{replace?} refreshes every PivotTable → {refreshed, errors}", has_doc, refresh_all, true, true},
    {std::nullopt, "pivot.changeSource", "Change Data Source", menu("PivotTable Analyze", "Data"),
     "{pivot?, source: \"Sheet1!$A$1:$E$300\" | table name, replace?} (fields missing from the new source are removed)",
     has_doc, change_source, true, true},
    {std::nullopt, "pivot.delete", "Delete PivotTable", menu("PivotTable Analyze", "Actions"),
     "{pivot?} clears the report and removes the PivotTable", has_doc, remove, true, true},
};

}  // namespace pivot_detail
}  // namespace

// The table is a constant with static lifetime, so the span stays valid for the whole run.
std::span<const CommandSpec> specs() { return pivot_detail::kSpecs; }

namespace {
// Takes the lowest free number, so gaps are reused: with PivotTable1 and pivottable3 present the
// answer is PivotTable2. Case is ignored, as in the check insert_pivot makes on a given name. The
// loop ends because the workbook holds a finite number of names.
std::string next_pivot_name(const model::workbook::Workbook& wb) {
  for (std::uint64_t n = 1;; ++n) {
    const std::string candidate = fmt::format("PivotTable{}", n);
    bool taken = false;
    for (const auto& s : wb.sheets)
      for (const auto& p : s->pivots) taken = taken || iequals_ascii(p.name, candidate);
    if (!taken) return candidate;
  }
}
}  // namespace

using namespace pivot_detail;

// Accepts singular and plural words in any case. Nothing is returned both for absent text and for
// an unknown word, while "none" and "ungroup" give the value None, so callers can tell a request
// to ungroup from no usable request.
std::optional<PivotDateGroup> group_param(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string t = core::text::ascii_lower(*text);
  if (t == "years" || t == "year") return PivotDateGroup::Years;
  if (t == "quarters" || t == "quarter") return PivotDateGroup::Quarters;
  if (t == "months" || t == "month") return PivotDateGroup::Months;
  if (t == "days" || t == "day") return PivotDateGroup::Days;
  if (t == "none" || t == "ungroup") return PivotDateGroup::None;
  return std::nullopt;
}

// The source of insert.pivotTable and pivot.changeSource.
std::expected<std::string, EngineError> require_field(std::string_view cmd, const json& params) {
  // Refuses a missing or non-string field only. An empty string passes; whether the source has
  // such a field is a question for canonical.
  auto f = str_param(params, "field");
  if (!f) return std::unexpected(bad(std::string(cmd), "missing `field`"));
  return std::string(*f);
}

// Uses the given text when there is some, else derives a source from the selection. Blank text
// counts as not given. The result is text, a reference with its sheet or a table name, and has not
// been read yet; callers hand it to read_source to learn whether it is usable.
std::expected<std::string, EngineError> source_param(const Session& session, const json& params) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  const auto* sheet = wb.sheet(static_cast<std::size_t>(wb.active_sheet));
  if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSource)));
  std::optional<std::string_view> given = str_param(params, "source");
  if (!given) given = str_param(params, "range");
  if (given && !core::text::trim(*given).empty()) {
    std::string_view text = core::text::trim(*given);
    while (!text.empty() && text.front() == '=') text.remove_prefix(1);
    // Text with a "!" already names its sheet and is kept as it stands. A bare range gets the
    // active sheet's name, so that the stored source does not depend on which sheet is active
    // later. What is neither is passed on as a possible table name.
    if (text.find('!') != std::string_view::npos) return std::string(text);
    if (auto r = core::addr::RangeRef::parse(text)) return engine::pivot::range_text(sheet->name, *r);
    return std::string(text);
  }
  const CellRef active = doc->selection.active;
  // A table around the active cell wins over the selected range, and its name is returned, not its
  // current rectangle.
  for (const auto& t : sheet->tables)
    if (t.range.contains(active)) return t.name;
  std::optional<RangeRef> r;
  // Of several selected ranges the last one counts.
  if (!doc->selection.ranges.empty()) r = doc->selection.ranges.back();
  // A single cell stands for the block of data around it; a larger selection is taken as the
  // user's choice and merely trimmed.
  if (!r || (r->start == r->end)) {
    r = selection::current_region(*sheet, active.row, active.col);
  } else if (auto used = sheet->used_range()) {
    // Trims the selection to the used cells: columns A to E selected in full, with data in
    // A1:E200, become A1:E200. When the two do not overlap, the selection stays as it was.
    RangeRef cut{{std::max(r->start.row, used->start.row), std::max(r->start.col, used->start.col)},
                 {std::min(r->end.row, used->end.row), std::min(r->end.col, used->end.col)}};
    if (cut.start.row <= cut.end.row && cut.start.col <= cut.end.col) r = cut;
  }
  // Still a single empty cell after the steps above means there is no data to summarise, so the
  // command asks for a source.
  if (r->start == r->end && sheet->value(r->start).is_empty())
    return std::unexpected(EngineError::msg(std::string(kNoSource)));
  return engine::pivot::range_text(sheet->name, *r);
}

// Checks destination, source and name first, then does the rest in one transaction: add a sheet if
// wanted, build the record from the four field lists, store it and refresh it. The per-sheet
// selections are brought into line afterwards, and only when the edit succeeded.
Result insert_pivot(Session& session, const json& params) {
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  const auto& wb = *doc.workbook;
  std::optional<std::string_view> dest_text = str_param(params, "destination");
  if (!dest_text) dest_text = str_param(params, "location");
  const std::string_view dest = core::text::trim(dest_text.value_or("new"));
  // Absent, blank and "new" in any case all ask for a new sheet.
  const bool new_sheet = dest.empty() || iequals_ascii(dest, "new");
  // Structure protection matters here only when a sheet would be added; a destination on an
  // existing sheet passes this check.
  if (wb.protected_structure && new_sheet) return std::unexpected(EngineError::msg(std::string(kStructure)));

  auto source = source_param(session, params);
  if (!source) return std::unexpected(source.error());
  const std::size_t active = static_cast<std::size_t>(wb.active_sheet);
  // Read once before the edit, so a bad source is refused early; the same data then serves the
  // field checks and the refresh.
  auto src = engine::pivot::read_source(wb, *source, active);
  if (!src) return std::unexpected(EngineError::msg(src.error()));

  std::string name;
  if (auto given = str_param(params, "name"); given && !core::text::trim(*given).empty()) {
    name = std::string(core::text::trim(*given));
    // Names are compared across the whole workbook and without regard to case, because find_pivot
    // looks them up that way.
    for (const auto& s : wb.sheets)
      for (const auto& p : s->pivots)
        if (iequals_ascii(p.name, name)) return std::unexpected(EngineError::msg(std::string(kNameTaken)));
  } else {
    name = next_pivot_name(wb);
  }

  std::optional<std::size_t> dest_sheet;
  // Rows and columns count from zero, so this is A3, the place of the report on a new sheet.
  CellRef anchor{2, 0};
  if (!new_sheet) {
    auto split = split_sheet(dest);
    if (split.sheet) {
      dest_sheet = wb.sheet_index(*split.sheet);
      if (!dest_sheet) return std::unexpected(bad(std::string(kInsert), fmt::format("no sheet named `{}`", *split.sheet)));
    } else {
      dest_sheet = active;
    }
    auto r = core::addr::RangeRef::parse(core::text::trim(split.reference));
    if (!r) return std::unexpected(bad(std::string(kInsert), fmt::format("not a cell: `{}`", dest)));
    // A range is accepted as the destination, but just its first cell counts: H3:J9 puts the
    // report at H3.
    anchor = r->start;
  }

  const bool replace = replace_param(params);
  auto list_of = [&](std::string_view key) {
    return field_list(params.is_object() && params.contains(key) ? &params[std::string(key)] : nullptr);
  };
  // The order has to match kAreas below, since the loop pairs the two by index and takes indices 0
  // and 1 for the axes when it handles grouping.
  const std::vector<json> areas[] = {list_of("rows"), list_of("columns"), list_of("values"), list_of("filters")};
  constexpr std::string_view kAreas[] = {"rows", "columns", "values", "filters"};

  std::optional<std::size_t> added_at;
  // Copied before the edit, which puts the selection on the new report; the old one is stored for
  // the sheet left behind.
  const selection::Selection before = doc.selection;
  auto result = edit_transaction(session, [&](Ctx& ctx) -> Result {
    auto& w = ctx.workbook;
    PivotTable pt;
    pt.id = next_pivot_id(w);
    std::size_t target = dest_sheet.value_or(0);
    if (new_sheet) {
      // Inserting at the active index puts the new sheet in front of the current one, which moves
      // up by one. With sheet 1 active the new sheet becomes 1 and the old one 2.
      const std::size_t pos = std::min<std::size_t>(active, w.sheets.size());
      w.sheets.insert(w.sheets.begin() + static_cast<std::ptrdiff_t>(pos),
                      std::make_shared<const model::sheet::Sheet>(model::sheet::Sheet::create(w.next_sheet_name())));
      // The insert shifts the index of the sheets from `pos` on, so the scopes of the defined
      // names are adjusted right after it.
      model::workbook::scopes_after_insert(w.names, pos);
      ctx.skip_protection = true;
      target = pos;
      added_at = pos;
    }
    pt.name = name;
    pt.source = *source;
    pt.anchor = anchor;
    // Fields are added in the order given, area by area. The first one refused ends the edit, so a
    // PivotTable with just part of its fields is not left behind.
    for (std::size_t a = 0; a < 4; ++a) {
      for (const json& item : areas[a]) {
        if (item.is_string()) {
          if (auto r = add_to_area(kInsert, pt, *src, item.get<std::string>(), kAreas[a], std::nullopt, std::nullopt,
                                   std::nullopt);
              !r)
            return std::unexpected(r.error());
          continue;
        }
        if (!item.is_object()) return std::unexpected(bad(std::string(kInsert), "fields are names or {field, func?, name?}"));
        auto field = str_param(item, "field");
        if (!field) return std::unexpected(bad(std::string(kInsert), "a field object needs `field`"));
        auto func = func_param(str_param(item, "func"));
        auto caption = str_param(item, "name");
        if (auto r = add_to_area(kInsert, pt, *src, *field, kAreas[a], func, caption, std::nullopt); !r)
          return std::unexpected(r.error());
        auto group_text = str_param(item, "group");
        // Grouping applies to rows and columns only; a "group" on a value or filter field is
        // ignored.
        if (!group_text || a > 1) continue;
        auto group = group_param(group_text);
        if (!group || *group == PivotDateGroup::None) continue;
        auto col = src->col(*field);
        // A column the source does not mark as numeric is left ungrouped without an error, as is
        // one with an unknown group word above. The field itself stays in its area.
        if (!col || !src->numeric[*col]) continue;
        if (auto f = axis_field(kInsert, pt, *field)) (*f)->date_group = *group;
      }
    }
    auto sheet = ctx.sheet_mut(target);
    if (!sheet) return std::unexpected(EngineError::msg(std::string(kNoSuchSheet)));
    (*sheet)->pivots.push_back(pt);
    const std::size_t index = (*sheet)->pivots.size() - 1;
    // The record has to be on its sheet by now, because refresh finds it by sheet and index. If
    // the report cannot be written, the error refuses the whole edit.
    auto range = engine::pivot::refresh(w, target, index, replace, &*src);
    if (!range) return std::unexpected(EngineError::msg(range.error()));
    w.active_sheet = target;
    ctx.selection = selection::Selection::at(anchor);
    ctx.full_recalc = true;
    return json{{"anchor", anchor.a1()},   {"fields", src->names}, {"id", pt.id},
                {"name", pt.name},         {"range", range->a1()}, {"sheet", w.sheets[target]->name},
                {"source", pt.source}};
  });
  if (!result) return result;
  // The list of selections runs parallel to the sheets, so a new sheet needs an entry at the same
  // position, or the later sheets would get their neighbour's selection. The list may be shorter
  // than the workbook, hence the min.
  auto& sels = doc.sheet_selections;
  if (added_at)
    sels.insert(sels.begin() + static_cast<std::ptrdiff_t>(std::min(*added_at, sels.size())),
                selection::Selection::at(CellRef{0, 0}));
  // The sheet left behind keeps its selection, as a switch of sheets would.
  const std::size_t left = added_at ? active + 1 : active;
  if (left != static_cast<std::size_t>(doc.workbook->active_sheet) && left < doc.workbook->sheets.size()) {
    if (sels.size() <= left) sels.resize(left + 1);
    sels[left] = before;
  }
  return result;
}


// Anything but a real boolean reads as false, so a report replaces existing content only on an
// explicit true.
bool replace_param(const json& params) { return bool_param(params, "replace").value_or(false); }

// With "pivot" given, finds it by name or id, on the active sheet first and then on the others in
// order. Without it, only the active sheet counts: the report under the active cell, else the last
// PivotTable of that sheet. The address is a pair of indices and holds only until sheets or
// PivotTables are added or removed.
std::expected<Address, EngineError> find_pivot(const Session& session, const json& params) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  const std::size_t active = static_cast<std::size_t>(wb.active_sheet);
  if (params.is_object() && params.contains("pivot") && !params["pivot"].is_null()) {
    const json& p = params["pivot"];
    // Stays empty for a negative number, a fraction or another type; nothing matches then, and the
    // call ends in the "no PivotTable" error.
    std::optional<std::uint64_t> id;
    if (p.is_number_unsigned()) {
      id = p.get<std::uint64_t>();
    } else if (p.is_number_integer()) {
      if (p.get<std::int64_t>() >= 0) id = static_cast<std::uint64_t>(p.get<std::int64_t>());
    } else if (p.is_number_float()) {
      const double d = p.get<double>();
      // Whole floats are accepted, since some JSON writers send 7 as 7.0; 7.5 is not. The upper
      // bound is the largest 32-bit value and also keeps the cast in range.
      if (d >= 0 && std::floor(d) == d && d <= 4294967295.0) id = static_cast<std::uint64_t>(d);
    }
    auto matches = [&](const PivotTable& t) {
      // A string is compared as a name only, so "12" does not find the PivotTable with id 12.
      if (p.is_string()) return iequals_ascii(t.name, p.get_ref<const std::string&>());
      return id && t.id == *id;
    };
    // With the active sheet in front, a name that occurs twice gives the one the user is looking
    // at.
    std::vector<std::size_t> order;
    if (active < wb.sheets.size()) order.push_back(active);
    for (std::size_t s = 0; s < wb.sheets.size(); ++s)
      if (s != active) order.push_back(s);
    for (std::size_t s : order)
      for (std::size_t i = 0; i < wb.sheets[s]->pivots.size(); ++i)
        if (matches(wb.sheets[s]->pivots[i])) return Address{s, i};
    const std::string shown = p.is_string() ? p.get<std::string>() : p.dump();
    return std::unexpected(bad("pivot", fmt::format("no PivotTable `{}`", shown)));
  }
  const auto* sheet = wb.sheet(active);
  if (!sheet || sheet->pivots.empty())
    return std::unexpected(EngineError::unavailable("pivot", "select a cell in a PivotTable (or pass `pivot`)"));
  // A record without a last range has no cells to contain the active one, so it can be reached
  // only by the fallback below or by naming it.
  for (std::size_t i = 0; i < sheet->pivots.size(); ++i)
    if (sheet->pivots[i].last_range && sheet->pivots[i].last_range->contains(doc->selection.active))
      return Address{active, i};
  return Address{active, sheet->pivots.size() - 1};
}

// The common path for changing a PivotTable: check the address, get the source, let `body` alter
// the record, rebuild the report. `given` hands over a source that was already read and must
// outlive the call; null makes update read the one the record names.
Result update(Session& session, Address at, bool replace, const Body& body, const engine::pivot::Source* given) {
  return edit_transaction(session, [&](Ctx& ctx) -> Result {
    auto& w = ctx.workbook;
    const auto* s = w.sheet(at.first);
    // The address was found before the transaction, so it is checked again against the workbook
    // being edited.
    if (!s || at.second >= s->pivots.size())
      return std::unexpected(EngineError::msg(std::string(engine::pivot::kNoSuchPivot)));
    std::optional<engine::pivot::Source> read;
    if (!given) {
      // Read before the body runs, because the body receives the source too; a source that cannot
      // be read ends the edit before the record is touched.
      auto src = engine::pivot::read_source(w, s->pivots[at.second].source, at.first);
      if (!src) return std::unexpected(EngineError::msg(src.error()));
      read = std::move(*src);
    }
    // The body changes the edit's own copy of the record: a refusal drops the whole edit.
    auto m = ctx.sheet_mut(at.first);
    if (!m) return std::unexpected(EngineError::msg(std::string(pivot_detail::kNoSuchSheet)));
    auto out = body((*m)->pivots[at.second], given ? *given : *read);
    // An error from the body is returned as it is, before the report is rebuilt.
    if (!out) return out;
    // The report reads the source again only when the body pointed the record elsewhere.
    auto range = engine::pivot::refresh(w, at.first, at.second, replace, given ? given : &*read);
    if (!range) return std::unexpected(EngineError::msg(range.error()));
    ctx.full_recalc = true;
    json result = std::move(*out);
    // A body with nothing to report may return null and still yields an object with "range". A
    // result that is neither null nor an object goes back without it.
    if (result.is_null()) result = json::object();
    if (result.is_object()) result["range"] = range->a1();
    return result;
  });
}

// Returns the name in the spelling of the source, so "sales" is stored as "Sales" when the header
// reads that way. Of headers that differ only in case the first one wins.
std::expected<std::string, EngineError> canonical(std::string_view cmd, const std::vector<std::string>& headers,
                                                  std::string_view name) {
  for (const auto& h : headers)
    if (iequals_ascii(h, name)) return h;
  return std::unexpected(bad(std::string(cmd), fmt::format("no field `{}` in the source data", name)));
}

// Like canonical, but also finds calculated fields. A source column wins over a calculated field
// of the same name. Blanks around the name are ignored for calculated fields only: " Margin "
// finds the field Margin, while a header has to match with its blanks.
std::expected<std::string, EngineError> canonical_any(std::string_view cmd, const PivotTable& pt,
                                                      const std::vector<std::string>& headers, std::string_view name) {
  const std::string_view trimmed = core::text::trim(name);
  const bool header = std::ranges::any_of(headers, [&](const std::string& h) { return iequals_ascii(h, name); });
  if (!header)
    for (const auto& c : pt.calculated_fields)
      if (iequals_ascii(c.name, trimmed)) return c.name;
  return canonical(cmd, headers, name);
}

std::string auto_name(PivotFunc func, std::string_view field) {
  // Display captions, which differ from the command words in kFuncNames but need the same order,
  // that of PivotFunc. Sum over Sales gives "Sum of Sales".
  static constexpr std::string_view kCaptions[] = {"Sum",     "Count",         "Average", "Max",     "Min", "Product",
                                                   "Count Numbers", "StdDev", "StdDevp", "Var", "Varp"};
  return fmt::format("{} of {}", kCaptions[static_cast<std::size_t>(func)], field);
}

json calculated_fields_json(const PivotTable& pt) {
  json out = json::array();
  for (const auto& c : pt.calculated_fields) out.push_back({{"name", c.name}, {"formula", c.formula}});
  return out;
}

// Leaves the caller's object untouched and replaces `key` if it is already there. Arguments that
// are not an object count as empty, so the result can be passed on to another command's handler.
json with(const json& params, std::string_view key, const json& value) {
  json out = params.is_object() ? params : json::object();
  out[std::string(key)] = value;
  return out;
}

}  // namespace engine::cmd::pivot
