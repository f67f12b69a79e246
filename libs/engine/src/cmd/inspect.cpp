// The inspection module: read-only commands through which agents and the interface
// learn what a document holds, and the one JSON form of a cell value.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "engine/display.h"
#include "engine/inspect.h"
#include "engine/params.h"
#include "engine/session.h"
#include "model/json_value.h"
#include "model/workbook.h"

namespace engine::cmd::inspect {

namespace {
namespace inspect_detail {

using Json = nlohmann::json;
using core::value::Value;

// Exactly this many cells are still accepted: 1000 rows by 1000 columns passes, 1000 by 1001 is
// refused.
constexpr std::uint64_t kMaxReadCells = 1'000'000;
// The texts one read may hand back, summed (formulas, values or formatted texts).
constexpr std::uint64_t kMaxReadTextBytes = 64 * 1024 * 1024;
// Caps only the undo and redo lists in the workbook summary; history passes the full stack size
// instead and so cuts nothing.
constexpr std::size_t kInspectLabels = 20;

// The model writes its records as ordered JSON; results are plain (sorted-key) JSON.
Json plain(const nlohmann::ordered_json& o) {
  // Containers are rebuilt by recursion, so nested records lose their insertion order at every
  // depth and come out with sorted keys.
  if (o.is_object()) {
    Json out = Json::object();
    for (auto it = o.begin(); it != o.end(); ++it) out[it.key()] = plain(it.value());
    return out;
  }
  if (o.is_array()) {
    Json out = Json::array();
    for (const auto& e : o) out.push_back(plain(e));
    return out;
  }
  if (o.is_string()) return o.get<std::string>();
  if (o.is_boolean()) return o.get<bool>();
  // The unsigned test must come before the integer one, because is_number_integer is also true for
  // unsigned numbers; in the other order a value above the int64 maximum would change on the way
  // through.
  if (o.is_number_unsigned()) return o.get<std::uint64_t>();
  if (o.is_number_integer()) return o.get<std::int64_t>();
  if (o.is_number_float()) return o.get<double>();
  // JSON null ends up here, as does any kind not matched above.
  return nullptr;
}

// Works for a record type that has a to_json overload for ordered JSON; the unqualified call lets
// argument-dependent lookup find it in the record's own namespace.
template <class T>
Json view(const T& record) {
  nlohmann::ordered_json o;
  to_json(o, record);
  return plain(o);
}

// The result points into the session's own docs, so it must not be kept across anything that
// changes that container. has_doc is asked first because active is no usable index without a
// document.
const DocState* active_doc(const Session& s) { return s.has_doc() ? &s.docs[s.active] : nullptr; }

// Walks from the back of the vector, so the top of the stack comes first: entries A, B, C with
// limit 2 give C, B.
Json labels(const std::vector<HistoryEntry>& stack, std::size_t limit) {
  Json out = Json::array();
  for (auto it = stack.rbegin(); it != stack.rend() && out.size() < limit; ++it) out.push_back(it->label);
  return out;
}

std::string_view visibility_name(model::sheet::Visibility v) {
  switch (v) {
    case model::sheet::Visibility::Visible: return "Visible";
    case model::sheet::Visibility::Hidden: return "Hidden";
    case model::sheet::Visibility::VeryHidden: return "VeryHidden";
  }
  // Reached only by a value outside the listed enumerators. The switch has no default, which lets
  // a compiler warn when a new enumerator is left without a name.
  return "Visible";
}

std::string_view calc_mode_name(model::workbook::CalcMode m) {
  switch (m) {
    case model::workbook::CalcMode::Automatic: return "Automatic";
    case model::workbook::CalcMode::AutomaticExceptTables: return "AutomaticExceptTables";
    case model::workbook::CalcMode::Manual: return "Manual";
  }
  return "Automatic";
}

// Null stands for two cases: no colour set, and a colour that does not resolve against the
// workbook's theme. Otherwise red 255, green 128, blue 0 gives #FF8000.
Json tab_color(const model::workbook::Workbook& wb, const std::optional<model::style::Color>& c) {
  if (!c) return nullptr;
  auto rgb = c->resolve(wb.theme);
  if (!rgb) return nullptr;
  return fmt::format("#{:02X}{:02X}{:02X}", rgb->r, rgb->g, rgb->b);
}

// Polynomial(2), MovingAverage(3), else the kind's name.
std::string trendline_text(const model::features::TrendlineKind& k) {
  // Relies on the serialized shape of the kind: a bare string is used as it is, and an object with
  // one key, such as {"Polynomial": 2}, becomes key(value). Any other shape falls through to its
  // raw JSON text.
  Json j = view(k);
  if (j.is_string()) return j.get<std::string>();
  if (j.is_object() && j.size() == 1) {
    auto it = j.begin();
    return fmt::format("{}({})", it.key(), it.value().dump());
  }
  return j.dump();
}

Json chart_json(const model::features::Chart& c) {
  // Trendlines of all series go into one flat list in series order, so the result does not tell
  // which series a trendline belongs to.
  Json trend = Json::array();
  for (const auto& s : c.series)
    for (const auto& t : s.trendlines) trend.push_back(trendline_text(t.kind));
  // The whole chart is serialized just to take the name under "kind", which keeps that name the
  // same as in the model's own JSON. It must be a string there, or get throws.
  nlohmann::ordered_json kind;
  to_json(kind, c);
  return Json{{"at", c.anchor.cell.a1()},
              {"id", c.id},
              {"kind", kind["kind"].get<std::string>()},
              {"series", c.series.size()},
              {"title", c.title ? Json(*c.title) : Json(nullptr)},
              {"trendlines", std::move(trend)}};
}

// Tables, charts and merges are listed in detail, while comments, images, shapes, validations and
// conditional formats appear only as counts; cell contents have to be fetched with sheet.read or
// cell.get.
Json sheet_json(const model::workbook::Workbook& wb, const model::sheet::Sheet& s) {
  Json tables = Json::array();
  for (const auto& t : s.tables) {
    Json cols = Json::array();
    for (const auto& c : t.columns) cols.push_back(c.name);
    tables.push_back(Json{{"columns", std::move(cols)},
                          {"name", t.name},
                          {"range", t.range.a1()},
                          {"style", t.style},
                          {"totals", t.totals_row}});
  }
  Json charts = Json::array();
  for (const auto& c : s.charts) charts.push_back(chart_json(c));
  Json merges = Json::array();
  for (const auto& m : s.merges) merges.push_back(m.a1());
  // Has no value when the sheet has no used range, which is reported as null.
  auto used = s.used_range();
  return Json{{"autofilter", s.autofilter ? Json(s.autofilter->range.a1()) : Json(nullptr)},
              {"cells", s.cells.len()},
              {"charts", std::move(charts)},
              {"comments", s.comments.size()},
              {"conditionalFormats", s.cond_formats.size()},
              {"freeze", s.freeze ? Json::array({s.freeze->first, s.freeze->second}) : Json(nullptr)},
              {"images", s.images.size()},
              {"merges", std::move(merges)},
              {"name", s.name},
              {"protected", s.protection.has_value()},
              {"shapes", s.shapes.size()},
              {"tabColor", tab_color(wb, s.tab_color)},
              {"tables", std::move(tables)},
              {"usedRange", used ? Json(used->a1()) : Json(nullptr)},
              {"validations", s.validations.size()},
              {"visibility", visibility_name(s.visibility)},
              {"zoom", s.zoom}};
}

std::string_view type_name(const Value& v) {
  using core::value::Kind;
  switch (v.kind()) {
    case Kind::Empty: return "empty";
    case Kind::Number: return "number";
    case Kind::Text: return "text";
    case Kind::Bool: return "boolean";
    case Kind::Error: return "error";
    case Kind::Array: return "array";
  }
  return "empty";
}

// A formula the protection hides is shown to nobody: not in the grid, not here.
bool formula_shown(const model::workbook::Workbook& wb, const model::sheet::Sheet& s, CellRef at) {
  return !display::formula_hidden(wb, s, at.row, at.col);
}

// ------------------------------------------------------------------ handlers

std::expected<Json, EngineError> inspect_doc(Session& session, const Json&) {
  const DocState* doc = active_doc(session);
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  Json names = Json::array();
  for (const auto& n : wb.names)
    names.push_back(Json{{"name", n.name},
                         {"refersTo", "=" + n.formula},
                         {"scope", n.scope ? Json(*n.scope) : Json(nullptr)}});
  Json sheets = Json::array();
  for (const auto& s : wb.sheets) sheets.push_back(sheet_json(wb, *s));
  return Json{{"activeCell", doc->selection.active.a1()},
              {"activeSheet", wb.active_sheet},
              {"calcMode", calc_mode_name(wb.calc.mode)},
              {"dirty", doc->changed()},
              {"mode", "Ready"},
              {"names", std::move(names)},
              {"path", doc->path ? Json(*doc->path) : Json(nullptr)},
              {"redo", labels(doc->redo, kInspectLabels)},
              {"selection", doc->selection.a1()},
              {"sheets", std::move(sheets)},
              {"theme", wb.theme.name},
              {"title", doc->display_title()},
              {"undo", labels(doc->undo, kInspectLabels)}};
}

// Settles the range first (the parameter, else the used range), checks its size, then builds one
// JSON array per row. Each failure returns before a partial result can get out.
std::expected<Json, EngineError> read(Session& session, const Json& params) {
  const DocState* doc = active_doc(session);
  if (!doc) return std::unexpected(EngineError::no_workbook());
  auto sheet_index = target_sheet(session, params);
  if (!sheet_index) return std::unexpected(sheet_index.error());
  const auto& wb = *doc->workbook;
  const auto* s = wb.sheet(*sheet_index);
  if (!s) return std::unexpected(EngineError::no_workbook());
  auto used = s->used_range();
  RangeRef range;
  // The parameter is only tested for presence here; target_ranges does the parsing. If it yields
  // several ranges, only the first is read.
  if (str_param(params, "range")) {
    auto ranges = target_ranges(session, params);
    if (!ranges) return std::unexpected(ranges.error());
    range = ranges->empty() ? RangeRef{} : ranges->front();
  } else if (used) {
    range = *used;
  } else {
    // With no range given and nothing in use, the answer is a success with an empty list, and it
    // carries no "sheet" key.
    return Json{{"range", nullptr}, {"values", Json::array()}};
  }
  // Whole columns or rows are cut to the used range before the size check, so that asking for a
  // full column does not run into the cell limit because of its blank tail. Ranges with explicit
  // corners are left as given.
  if ((range.is_whole_cols() || range.is_whole_rows()) && used) {
    // With a used range of A1:D10, B:B becomes B1:B10. F:F lies outside it, so the cut has its
    // start column after its end column and the read shrinks to the single cell F1.
    RangeRef cut{{std::max(range.start.row, used->start.row), std::max(range.start.col, used->start.col)},
                 {std::min(range.end.row, used->end.row), std::min(range.end.col, used->end.col)}};
    if (cut.start.row > cut.end.row || cut.start.col > cut.end.col)
      range = RangeRef::cell(range.start);
    else
      range = cut;
  }
  if (range.rows() * range.cols() > kMaxReadCells)
    return std::unexpected(bad("sheet.read", "range larger than 1,000,000 cells; read it in parts"));
  const bool formulas = bool_param(params, "formulas").value_or(false);
  const bool formatted = bool_param(params, "formatted").value_or(false);
  // Looked up once, so that sheets without spilled values skip the extra lookup for each blank
  // cell.
  const bool spills = !s->spill_values.empty();

  Json rows = Json::array();
  rows.get_ref<Json::array_t&>().reserve(range.rows());
  std::uint64_t text_bytes = 0;
  // The end test sits at the bottom of the loop, here and in the column loop, so the last row is
  // included without computing end + 1. This needs start to be no greater than end.
  for (std::uint32_t r = range.start.row;; ++r) {
    Json line = Json::array();
    auto& out = line.get_ref<Json::array_t&>();
    out.reserve(range.cols());
    // Yields the cells stored in this row, which may have gaps. The index next only moves forward,
    // so the entries must be in ascending column order.
    auto stored = s->cells.row(r, range.start.col, range.end.col);
    std::size_t next = 0;
    for (std::uint32_t c = range.start.col;; ++c) {
      while (next < stored.size() && stored[next].col < c) ++next;
      // Null when nothing is stored at this column: with stored columns 2 and 5, columns 3 and 4
      // get null while next already waits at 5.
      const model::cell::Cell* e = next < stored.size() && stored[next].col == c ? &stored[next].cell : nullptr;
      CellRef at{r, c};
      // The order of these branches sets the precedence: formula text, then formatted text, then
      // the stored value, then a spilled value, then null. A hidden formula fails this test and
      // falls through, so the caller gets its text or value instead.
      if (formulas && e && e->formula && formula_shown(wb, *s, at)) {
        out.emplace_back("=" + e->formula->text());
      } else if (formatted) {
        out.emplace_back(display::cell_text(wb, *s, r, c));
      } else if (e && (!e->value.is_empty() || e->formula)) {
        // A cell with a formula is answered from its own value even when that is empty; only cells
        // without content go on to the spill lookup.
        out.push_back(value_json(e->value));
      } else if (spills) {
        out.push_back(value_json(s->value(at)));
      } else {
        out.emplace_back(nullptr);
      }
      // Only entries that are plain JSON strings add to the total. It is checked after each cell,
      // so an oversized read stops early instead of being built in full first.
      if (const auto* t = out.back().get_ptr<const std::string*>()) text_bytes += t->size();
      if (text_bytes > kMaxReadTextBytes)
        return std::unexpected(bad("sheet.read", "values larger than 64 MB of text; read it in parts"));
      if (c == range.end.col) break;
    }
    rows.get_ref<Json::array_t&>().push_back(std::move(line));
    if (r == range.end.row) break;
  }
  return Json{{"range", range.a1()}, {"sheet", s->name}, {"values", std::move(rows)}};
}

std::expected<Json, EngineError> cell_get(Session& session, const Json& params) {
  const DocState* doc = active_doc(session);
  if (!doc) return std::unexpected(EngineError::no_workbook());
  auto sheet_index = target_sheet(session, params);
  if (!sheet_index) return std::unexpected(sheet_index.error());
  auto cell = cell_param_on(session, params, "cell", *sheet_index);
  if (!cell) return std::unexpected(cell.error());
  const auto& wb = *doc->workbook;
  const auto* s = wb.sheet(*sheet_index);
  if (!s) return std::unexpected(EngineError::no_workbook());
  // Without a cell parameter the selection's active address is used, and it is applied to the
  // target sheet even if the sheet parameter names another one.
  const CellRef at = cell->value_or(doc->selection.active);
  const model::cell::Cell* c = s->cells.get(at);
  auto pic = s->cell_pictures.find(at);
  const bool picture = pic != s->cell_pictures.end();
  const bool shown = formula_shown(wb, *s, at);
  // Asked of the sheet rather than of the stored cell, since c may be null here, as for a position
  // that is filled by a spill.
  Value v = s->value(at);

  Json formula = nullptr;
  if (c && c->formula && shown) formula = "=" + c->formula->text();
  // Stays empty for a picture cell, for a position with no stored cell and for a hidden formula,
  // so the input field does not reveal what the formula field withholds.
  std::string input;
  if (c && !picture) {
    if (!c->formula || shown) input = c->input_text();
  }
  const RangeRef* merge = s->merge_at(at);
  Json spill = nullptr;
  // Spill ranges are keyed by their anchor, so this is filled only when the cell asked for is the
  // anchor itself.
  if (auto it = s->spill_ranges.find(at); it != s->spill_ranges.end()) spill = it->second.a1();
  Json spilled_from = nullptr;
  // Searches for another anchor whose range covers this cell and stops at the first. If A1 spills
  // over A1:A3, asking for A2 gives spilledFrom A1, while asking for A1 gives only spill A1:A3.
  for (const auto& [anchor, r] : s->spill_ranges)
    if (anchor != at && r.contains(at)) {
      spilled_from = anchor.a1();
      break;
    }
  Json picture_json = nullptr;
  if (picture)
    picture_json = Json{{"alt", pic->second->alt}, {"bytes", pic->second->data.size()}, {"mime", pic->second->mime}};
  Json comment = nullptr;
  if (auto it = s->comments.find(at); it != s->comments.end()) comment = model::json_value::comment(it->second);
  Json link = nullptr;
  if (auto it = s->hyperlinks.find(at); it != s->hyperlinks.end()) link = view(it->second);
  // The style falls back to the default when the workbook's style table is empty, so no entry is
  // looked up in an empty table. A picture overrides the type name, but "value" still holds the
  // cell's own value.
  return Json{{"cell", at.a1()},
              {"comment", std::move(comment)},
              {"formula", std::move(formula)},
              {"hyperlink", std::move(link)},
              {"input", std::move(input)},
              {"merge", merge ? Json(merge->a1()) : Json(nullptr)},
              {"picture", std::move(picture_json)},
              {"spill", std::move(spill)},
              {"spilledFrom", std::move(spilled_from)},
              {"style", view(wb.styles.size() ? wb.styles.get(s->style_id(at)) : model::style::default_style())},
              {"text", display::cell_text(wb, *s, at.row, at.col)},
              {"type", picture ? std::string_view("picture") : type_name(v)},
              {"value", value_json(v)}};
}

std::expected<Json, EngineError> sel_stats(Session& session, const Json&) {
  const DocState* doc = active_doc(session);
  if (!doc) return std::unexpected(EngineError::no_workbook());
  // Statistics are taken on the workbook's active sheet over all ranges of the selection; the
  // command takes no sheet or range parameter.
  const auto* s = doc->workbook->sheet(doc->workbook->active_sheet);
  if (!s) return std::unexpected(EngineError::no_workbook());
  return display::stats(*s, doc->selection.ranges).to_json();
}

std::expected<Json, EngineError> history(Session& session, const Json&) {
  const DocState* doc = active_doc(session);
  if (!doc) return std::unexpected(EngineError::no_workbook());
  return Json{{"redo", labels(doc->redo, doc->redo.size())}, {"undo", labels(doc->undo, doc->undo.size())}};
}

std::expected<Json, EngineError> app_commands(Session& session, const Json& params) {
  // The one handler that works without an open document, which is why its entry below uses always
  // instead of has_doc.
  return list_commands(session, str_param(params, "search"));
}

// Ties each command id to its handler and availability test. The table has static storage, so the
// span returned by specs stays valid for the whole run.
constexpr CommandSpec kSpecs[] = {
    {std::nullopt, "document.inspect", "Inspect Workbook", menu(),
     "{} \u2192 sheets, selection, names, tables, charts, dirty, history", has_doc, inspect_doc, false, false},
    {std::nullopt, "sheet.read", "Read Range", menu(),
     "{range?: \"A1:D10\" (default: used range), sheet?, formulas?: bool, formatted?: bool} \u2192 rows of values",
     has_doc, read, false, false},
    {std::nullopt, "cell.get", "Get Cell", menu(),
     "{cell?, sheet?} \u2192 value, formula, display text, style, comment, link", has_doc, cell_get, false, false},
    {std::nullopt, "selection.stats", "Selection Statistics", menu(), "{} \u2192 count, sum, average, min, max",
     has_doc, sel_stats, false, false},
    {std::nullopt, "history.list", "Undo History", menu(), "{} \u2192 undo/redo labels", has_doc, history, false,
     false},
    {std::nullopt, "app.commands", "List Commands", menu(), "{search?} \u2192 ids, labels, params", always,
     app_commands, false, false},
};

}  // namespace inspect_detail
}  // namespace

// Shared by sheet.read and cell.get, so both report a value in the same form; arrays are handled
// by calling itself for each element.
nlohmann::json value_json(const core::value::Value& v) {
  using core::value::Kind;
  switch (v.kind()) {
    case Kind::Empty: return nullptr;
    case Kind::Number: {
      double x = v.as_number();
      // JSON has no NaN or infinity, so such numbers are turned into null.
      return std::isfinite(x) ? nlohmann::json(x) : nlohmann::json(nullptr);
    }
    case Kind::Text: return std::string(v.as_text());
    case Kind::Bool: return v.as_bool();
    // Wrapped in an object so that a caller can tell a real error from a text cell that holds the
    // same characters.
    case Kind::Error: return nlohmann::json{{"error", core::value::error_literal(v.as_error())}};
    case Kind::Array: {
      const auto& a = v.as_array();
      nlohmann::json rows = nlohmann::json::array();
      // Nested row by row: an array of 2 rows and 3 columns becomes two lists of three values.
      for (std::uint64_t r = 0; r < a.rows(); ++r) {
        nlohmann::json row = nlohmann::json::array();
        for (std::uint64_t c = 0; c < a.cols(); ++c) row.push_back(value_json(a.at(r, c)));
        rows.push_back(std::move(row));
      }
      return rows;
    }
  }
  return nullptr;
}

std::span<const CommandSpec> specs() { return inspect_detail::kSpecs; }

}  // namespace engine::cmd::inspect
