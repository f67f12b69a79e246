// The editing-commands module: its command table, cell input, selection.set and
// undo/redo. Selection moves, clearing and the clipboard live in edit_*.cpp beside it.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/edit_parts.h"
#include "cmd/modules.h"
#include "formula/adjust.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/extra.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "fill/fill.h"
#include "formula/parse_closing.h"
#include "formula/parser.h"
#include "functions/registry.h"
#include "model/workbook.h"
#include "xlsx/import_limits.h"

namespace engine::cmd::edit {

namespace {
namespace edit_detail {

using Json = nlohmann::json;
using model::cell::Cell;
using model::style::StyleId;

// Turns typed text or JSON values into cells, sets the selection, and steps through history. The
// three writing handlers settle their sheet and target first, then convert and write inside an
// edit_transaction, listing each touched position in ctx.changed. input_to_cell is the shared
// converter: it chooses between a blank, literal text, a formula and a parsed value, and raises a
// flag when text was cut, which the handlers turn into a warning. Undo and redo work outside
// edit_transaction and exchange whole workbook snapshots between two stacks. The command table
// ties names, shortcuts and availability tests to the handlers.
constexpr std::size_t kMaxArgs = 255;
// Limits the length of the JSON row list in set_values; the sheet's own edges are tested
// separately for each cell.
constexpr std::uint64_t kMaxRows = 1'048'576;
constexpr std::uint64_t kArrayVisit = 1'000'000;
constexpr std::uint64_t kFillCells = 2'000'000;

StyleId effective_style(const model::workbook::Workbook& wb, std::size_t sheet, CellRef at) {
  const auto* s = wb.sheet(sheet);
  // A sheet that does not exist gives style 0, which input_to_cell treats as having nothing to
  // preserve.
  return s ? s->style_id(at) : 0;
}

std::string_view code_of(const model::workbook::Workbook& wb, StyleId id) { return wb.styles.get(id).num_fmt.code(); }

// Plain comparisons do not depend on the locale and accept the negative char values of UTF-8
// bytes, on which std::isalpha is undefined.
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<EngineError> check_arg_counts(const formula::ast::Expr& tree) {
  std::optional<EngineError> err;
  tree.walk([&](const formula::ast::Expr& e) {
    // The walk cannot be stopped from here, so later nodes return at once and the first error
    // found is the one reported.
    if (err) return;
    const auto* f = e.get_if<formula::ast::Expr::Func>();
    if (!f) return;
    const auto* spec = functions::lookup_function(f->name);
    // A name the registry does not know is let through, as there are no limits to check it
    // against.
    if (!spec) return;
    std::size_t n = f->args.size();
    // The 255 cap applies even where a function's own maximum is higher.
    if (n > kMaxArgs || n < spec->min_args || n > spec->max_args)
      err = EngineError::msg(fmt::format("{} has too {} arguments. Use {}", spec->name,
                                         n < spec->min_args ? "few" : "many", spec->signature));
  });
  return err;
}

// Date and time formats a General cell takes from the formula's first call.
std::optional<std::string_view> formula_format(std::string_view canonical) {
  // The opening bracket is part of each prefix, so "DATEVALUE(" does not match "DATE(". The match
  // is at the start alone: TODAY()+1 gets a date format and 1+TODAY() does not.
  std::string up = core::text::ascii_upper(canonical);
  for (std::string_view p : {"TODAY(", "DATE(", "EDATE(", "EOMONTH(", "WORKDAY("})
    if (up.starts_with(p)) return "m/d/yyyy";
  if (up.starts_with("NOW(")) return "m/d/yyyy h:mm";
  if (up.starts_with("TIME(")) return "h:mm AM/PM";
  return std::nullopt;
}

StyleId with_format(model::workbook::Workbook& wb, StyleId id, std::string_view code) {
  // Other cells may share this style id, so the format goes on a derived style and the caller must
  // use the returned id.
  return wb.styles.derive(id, [&](model::style::Style& s) { s.num_fmt = model::style::NumFmt::create(code); });
}

std::string a1(CellRef c) { return c.a1(); }

Json selection_result(const Selection& sel) { return Json{{"active", a1(sel.active)}, {"selection", sel.a1()}}; }

std::expected<Json, EngineError> step_history(Session& session, const Json& params, bool undo) {
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  // Absent and zero both become one step.
  std::uint32_t steps = std::max<std::uint32_t>(u32_param(params, "steps").value_or(1), 1);
  // Undo and redo are the same move with the stacks exchanged.
  auto& from = undo ? doc.undo : doc.redo;
  auto& to = undo ? doc.redo : doc.undo;
  // Holds the starting workbook through the loop, because the watch list and the recalculation
  // below both need it for comparison.
  WorkbookPtr before = doc.workbook;
  std::string label;
  // Running out of entries ends the loop early: 10 steps with 3 entries take 3. With none, the
  // label in the result is empty.
  for (std::uint32_t i = 0; i < steps && !from.empty(); ++i) {
    HistoryEntry e = std::move(from.back());
    from.pop_back();
    // The current state must be saved before it is overwritten, and under the same label, so that
    // the opposite command returns to it and names the same action. The label is copied here
    // because it is used again below.
    to.push_back(HistoryEntry{e.label, doc.workbook, doc.selection});
    doc.workbook = std::move(e.workbook);
    doc.selection = std::move(e.selection);
    label = std::move(e.label);
  }
  // This and the recalculation come after the loop, so several steps cost one pass.
  extra::keep_watch_list(*before, doc.workbook);
  doc.recalc_restored(before.get());
  // The counter goes up for undo as well, so a restored state does not reuse its old revision
  // number.
  ++doc.revision;
  return Json{{undo ? "undo" : "redo", label}};
}

}  // namespace edit_detail
}  // namespace

// ------------------------------------------------------------------ handlers

std::expected<Json, EngineError> cell_set(Session& session, const Json& params) {
  using namespace edit_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto cell = cell_param_on(session, params, "cell", *sheet);
  if (!cell) return std::unexpected(cell.error());
  // Without a "cell" parameter the active cell is the target.
  CellRef target = cell->value_or(doc.selection.active);

  std::string input;
  // `input` wins when both are given. A JSON null in `value` becomes an empty string and so clears
  // the cell.
  if (auto s = str_param(params, "input")) {
    input = *s;
  } else if (params.is_object() && params.contains("value")) {
    const Json& v = params["value"];
    input = v.is_string() ? v.get<std::string>() : json_to_input(v);
  } else {
    return std::unexpected(bad("cell.set", "missing `input` (or `value`)"));
  }
  // Only a JSON true counts, not 1 or "true". The key is tested first because reading a missing
  // key from a const object is undefined.
  bool array = params.is_object() && params.contains("array") && params["array"] == true;

  const auto& wb = *doc.workbook;
  // This early check covers the target alone. The other cells an array area empties are covered
  // through ctx.changed.
  if (const auto* s = wb.sheet(*sheet); s && s->protection && wb.styles.get(s->style_id(target)).protection.locked)
    if (auto msg = locked_cell_error(*s, target.row, target.col, doc.unlocked_ranges))
      return std::unexpected(EngineError::msg(*msg));

  RangeRef area = RangeRef::cell(target);
  if (array) {
    RangeRef last = doc.selection.ranges.empty() ? RangeRef::cell(doc.selection.active) : doc.selection.ranges.back();
    // The area widens to the last selected range only if the target lies in it on the active
    // sheet. With B2:B5 selected, target B3 gives B2:B5, while target D1 stays a single cell.
    if (*sheet == wb.active_sheet && last.contains(target)) area = last;
  }
  // Refused before any work: a body beyond the visit cap could not be emptied whole.
  if (std::uint64_t(area.rows()) * area.cols() > kArrayVisit) return std::unexpected(bad("cell.set", "range too large"));
  bool cut = false;
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    if (!array) {
      auto c = input_to_cell(input, *sheet, target.row, target.col, ctx.workbook, &cut);
      if (!c) return std::unexpected(c.error());
      auto s = ctx.sheet_mut(*sheet);
      if (!s) return std::unexpected(s.error());
      // An empty result means a blank with the default style, so the cell is removed rather than
      // stored.
      if (*c)
        (*s)->set_cell(target, std::move(**c));
      else
        (*s)->remove_cell(target);
      // Removal is recorded too, since formulas that read the cell must see it go.
      ctx.changed.emplace_back(*sheet, target);
      return {};
    }
    // The size check above keeps this product within a million. A single-cell array formula skips
    // the table test and is allowed inside a table.
    if (area.rows() * area.cols() > 1) {
      if (const auto* s = ctx.workbook.sheet(*sheet))
        for (const auto& t : s->tables)
          if (t.range.start.row <= area.end.row && area.start.row <= t.range.end.row &&
              t.range.start.col <= area.end.col && area.start.col <= t.range.end.col)
            return std::unexpected(EngineError::msg(std::string(kArrayInTable)));
    }
    // The input is converted for the area's first cell, not the target, because the formula is
    // stored there and its relative references are read from there.
    auto c = input_to_cell(input, *sheet, area.start.row, area.start.col, ctx.workbook, &cut);
    if (!c) return std::unexpected(c.error());
    Cell out = c->value_or(Cell());
    // A formula is tied to the whole area; a plain value has nothing to tie and is stored as it
    // is.
    if (out.formula) out.formula = model::cell::Formula::with_array(*out.formula, area);
    auto s = ctx.sheet_mut(*sheet);
    if (!s) return std::unexpected(s.error());
    // Positions are gathered first because writing cells during iteration would alter the
    // container being walked.
    std::vector<CellRef> clear;
    std::uint64_t visited = 0;
    for (auto item : (*s)->cells.iter_range(area)) {
      if (++visited > kArrayVisit) break;
      // Cells that hold just a style are left alone.
      if (!item.cell.value.is_empty() || item.cell.formula) clear.push_back(item.pos);
    }
    // Every emptied cell is a change: the protection check, the dependants'
    // recalculation and the row fitting all go by this list.
    for (CellRef at : clear) {
      // The lookup finds a cell because this position came from the same container just above.
      // Carrying its style over means that emptying the cell keeps its formatting.
      StyleId st = (*s)->cells.get(at)->style;
      (*s)->set_cell(at, Cell(core::value::Value(), {}, st));
      // The first cell is added once, after the loop, so it is not listed twice.
      if (at != area.start) ctx.changed.emplace_back(*sheet, at);
    }
    (*s)->set_cell(area.start, std::move(out));
    ctx.changed.emplace_back(*sheet, area.start);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // The workbook is fetched again, since `wb` was bound before the transaction and may refer to
  // the earlier one.
  const auto* s = session.docs[session.active].workbook->sheet(*sheet);
  // The result shows what the sheet now holds at the target, not an echo of the input.
  std::string shown = s ? s->value(target).scalar().display() : std::string();
  Json result{{"cell", a1(target)}, {"value", shown}};
  note_cut_texts(result, cut);
  return result;
}

std::expected<Json, EngineError> set_values(Session& session, const Json& params) {
  using namespace edit_detail;
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto ranges = target_ranges(session, params);
  if (!ranges) return std::unexpected(ranges.error());
  // Only the first range's top-left cell matters; the range's size does not clip the values.
  CellRef start = ranges->empty() ? session.docs[session.active].selection.active : ranges->front().start;
  if (!params.is_object() || !params.contains("values") || !params["values"].is_array())
    return std::unexpected(bad("range.setValues", "missing `values` (array of rows)"));
  const Json& rows = params["values"];
  if (rows.size() > kMaxRows) return std::unexpected(bad("range.setValues", "too many rows"));
  std::uint64_t count = 0;
  bool cut = false;
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto target = ctx.sheet_mut(*sheet);
    if (!target) return std::unexpected(target.error());
    // The cells go in a band at a time: one by one, each would shift the rest of its band.
    fill::BandWriter writer(**target, false);
    auto put = [&](std::size_t i, std::size_t j, const Json& v) -> std::expected<void, EngineError> {
      // The sums use 64 bits so that a large offset cannot wrap round to a cell near the top.
      std::uint64_t r = std::uint64_t(start.row) + i, c = std::uint64_t(start.col) + j;
      // Values past the sheet's edge are dropped without an error and are not counted: two rows
      // starting on the last row write one.
      if (r >= core::addr::kMaxRows || c >= core::addr::kMaxCols) return {};
      CellRef at{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};
      std::optional<Cell> cell;
      // Booleans and numbers bypass input_to_cell, so they keep their type even in a cell
      // formatted as text, and no format is inferred.
      if (v.is_boolean()) {
        cell = Cell(core::value::Value(v.get<bool>()), {}, effective_style(ctx.workbook, *sheet, at));
      } else if (v.is_number()) {
        double x = v.get<double>();
        if (x == 0) x = 0;  // no negative zero
        cell = Cell(core::value::Value(x), {}, effective_style(ctx.workbook, *sheet, at));
      } else {
        // Strings and nulls arrive here, so "=A1" becomes a formula and null a blank. A nested
        // array or object is entered as its JSON text.
        auto conv = input_to_cell(json_to_input(v), *sheet, at.row, at.col, ctx.workbook, &cut);
        if (!conv) return std::unexpected(conv.error());
        cell = std::move(*conv);
      }
      // A missing cell is written as a default one, which overwrites whatever was there.
      writer.put(at, cell ? std::move(*cell) : Cell());
      ctx.changed.emplace_back(*sheet, at);
      ++count;
      return {};
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Json& row = rows[i];
      // Rows may differ in length, and one that is not an array counts as a single value in the
      // first column: [1, 2] fills two cells downward.
      if (row.is_array()) {
        for (std::size_t j = 0; j < row.size(); ++j)
          if (auto r = put(i, j, row[j]); !r) return r;
      } else if (auto r = put(i, 0, row); !r) {
        return r;
      }
    }
    // The writer holds cells back, so the last band reaches the sheet only with this flush.
    writer.flush();
    return {};
  });
  if (!done) return std::unexpected(done.error());
  Json result{{"cells", count}};
  note_cut_texts(result, cut);
  return result;
}

std::expected<Json, EngineError> selection_set(Session& session, const Json& params) {
  using namespace edit_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  bool has_sheet = params.is_object() && params.contains("sheet");
  std::optional<std::string_view> ref = str_param(params, "range");
  if (!ref) ref = str_param(params, "cell");
  std::size_t sheet = static_cast<std::size_t>(doc.workbook->active_sheet);
  // The sheet comes from the parameter or from a prefix such as "Sheet2!A1"; otherwise the active
  // sheet is used.
  if (has_sheet || (ref && split_sheet(*ref).sheet)) {
    auto t = target_sheet(session, params);
    if (!t) return std::unexpected(t.error());
    sheet = *t;
  }
  // Everything is checked before the sheet switches, so a refusal changes nothing.
  std::optional<std::vector<RangeRef>> given;
  if (ref) {
    auto r = target_ranges(session, params);
    if (!r) return std::unexpected(r.error());
    given = std::move(*r);
  }
  auto active = cell_param_on(session, params, "active", sheet);
  if (!active) return std::unexpected(active.error());
  doc.wb_switch_sheet(sheet);
  Selection sel;
  // Without a given range, the ranges are read after the switch, so they are the ones
  // doc.selection holds at that point.
  sel.ranges = given ? std::move(*given) : doc.selection.ranges;
  // The last range decides the corner: "A1:B2,D4" gives D4. The anchor stays on this corner even
  // when "active" names another cell.
  CellRef corner = sel.ranges.empty() ? doc.selection.active : sel.ranges.back().start;
  sel.anchor = corner;
  sel.active = active->value_or(corner);
  // Merges are those of the sheet just switched to, so this has to follow the switch.
  if (const auto* s = doc.workbook->sheet(doc.workbook->active_sheet)) sel.expand_merges(*s);
  doc.selection = sel;
  return selection_result(doc.selection);
}

std::expected<Json, EngineError> fill_range(Session& session, const Json& params) {
  using namespace edit_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto ranges = target_ranges(session, params);
  if (!ranges) return std::unexpected(ranges.error());
  // The cap holds for the whole command: many ranges each under it add up.
  std::uint64_t total = 0;
  // Widening before the multiplication keeps a whole-sheet range from overflowing 32 bits and
  // slipping under the cap.
  for (const RangeRef& r : *ranges) total += std::uint64_t(r.rows()) * r.cols();
  if (total > kFillCells) return std::unexpected(bad("range.fill", "range too large"));
  // A missing input counts as empty, so the ranges are blanked.
  std::string input(str_param(params, "input").value_or(""));
  // Taken by value before the transaction, as every shift below is measured from this one cell.
  const CellRef active = (*docp)->selection.active;
  bool cut = false;
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    // The input is parsed once, as if typed in the active cell; the other cells get copies of that
    // result.
    auto conv = input_to_cell(input, *sheet, active.row, active.col, ctx.workbook, &cut);
    if (!conv) return std::unexpected(conv.error());
    const Cell base = conv->value_or(Cell());
    std::optional<formula::ast::Expr> tree;
    if (base.formula) tree = base.formula->expr_arc();
    auto s = ctx.sheet_mut(*sheet);
    if (!s) return std::unexpected(s.error());
    fill::BandWriter out(**s, false);
    for (const RangeRef& r : *ranges) {
      ctx.changed.reserve(ctx.changed.size() + r.rows() * r.cols());
      // The loops test for the end after each step, so the last row and column are included and
      // the counter never passes the end. Each range must therefore have its start at or before
      // its end.
      for (std::uint32_t row = r.start.row;; ++row) {
        for (std::uint32_t col = r.start.col;; ++col) {
          CellRef at{row, col};
          Cell c(base.value, base.formula, base.style);
          // Relative parts follow the cell; a formula without a tree is copied as it is.
          std::int64_t dr = std::int64_t(row) - active.row, dc = std::int64_t(col) - active.col;
          // With B2 active and =A1 entered, B4 has dr 2 and dc 0 and gets =A3. The active cell
          // itself has no offset and keeps the formula unshifted.
          if (tree && (dr || dc)) c.formula = model::cell::Formula::shifted(*base.formula, dr, dc, std::nullopt);
          // An existing cell keeps its own style; the active cell's style, with any format the
          // input brought, goes to positions that had no cell.
          if (const Cell* old = (*s)->cells.get(at)) c.style = old->style;
          out.put(at, std::move(c));
          ctx.changed.emplace_back(*sheet, at);
          if (col == r.end.col) break;
        }
        if (row == r.end.row) break;
      }
      out.flush();  // a later range reads what this one wrote
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  Json result;
  note_cut_texts(result, cut);
  return result;
}

std::expected<Json, EngineError> begin_edit(Session& session, const Json&) {
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  // Editing is only requested here: the entry waits in ui_requests and the document is not
  // touched.
  session.ui_requests.push_back(UiRequest{UiRequest::StartEdit{std::nullopt}});
  return Json();
}

std::expected<Json, EngineError> undo(Session& s, const Json& p) { return edit_detail::step_history(s, p, true); }
std::expected<Json, EngineError> redo(Session& s, const Json& p) { return edit_detail::step_history(s, p, false); }

namespace {
namespace edit_detail {

constexpr std::string_view kClear = "{range?}";
constexpr std::string_view kCopy =
    "{range?, html?: bool} \u2192 {range, text, html?} (html: a styled HTML table, only when requested and small enough)";

constexpr std::string_view kFillDir = "{range?}";

// The module's rows in menu order.
constexpr CommandSpec kSpecs[] = {
    {std::nullopt, "cell.set", "Enter Cell", menu(),
     "{cell?: \"B2\", input: \"text, number or =formula\", sheet?, array?: bool}", has_doc, cell_set, true, true},
    {std::nullopt, "range.setValues", "Set Values", menu(),
     "{range?: \"A1\", values: [[...]] (rows of numbers/strings/bools/null; strings starting with = are formulas)}",
     has_doc, set_values, true, true},
    {"Ctrl+Enter", "range.fill", "Fill Range With Input", menu(),
     "{range?, input}: enters the same input in every selected cell (relative formulas adjust)", has_doc, fill_range,
     true, true},
    {std::nullopt, "selection.set", "Select", menu(), "{range: \"A1:B2,D4\" | cell, active?: \"A1\", sheet?}", has_doc,
     selection_set, true, false},
    {std::nullopt, "selection.move", "Move Selection", menu(),
     "{dr, dc, extend?: bool, jump?: bool (Ctrl+arrow), page?: bool}", has_doc, selection_move, true, false},
    {std::nullopt, "selection.next", "Next Cell in Selection", menu(),
     "{forward?: true, byRow?: false} (Enter/Tab inside a selection)", has_doc, selection_next, true, false},
    {"Cmd+A", "edit.selectAll", "Select All", menu("Edit"), "{} (current region first, then the whole sheet)", has_doc,
     select_all, true, false},
    {"Ctrl+Shift+8", "selection.currentRegion", "Select Current Region", menu(), "{}", has_doc, select_region, true,
     false},
    {"Shift+Space", "selection.row", "Select Entire Row", menu(), "{}", has_doc, select_row, true, false},
    {"Ctrl+Space", "selection.column", "Select Entire Column", menu(), "{}", has_doc, select_col, true, false},
    {"Ctrl+G", "edit.goTo", "Go To\u2026", menu("Home", "Editing", "Find & Select"),
     "{reference: \"B5\" | \"Sheet2!A1:C3\" | name}", has_doc, go_to, true, false},
    {std::nullopt, "edit.goToSpecial", "Go To Special\u2026", menu("Home", "Editing", "Find & Select"),
     "{kind: blanks|constants|formulas|comments|lastCell|currentRegion|visible|conditionalFormats|dataValidation|errors|"
     "numbers|text}",
     has_doc, go_to_special, true, false},
    {"Cmd+Z", "edit.undo", "Undo", menu("Edit"), "{steps?: 1}", can_undo, undo, true, false},
    {"Cmd+Y", "edit.redo", "Redo", menu("Edit"), "{steps?: 1}", can_redo, redo, true, false},
    {"Cmd+C", "edit.copy", "Copy", menu("Home", "Clipboard"), kCopy, has_doc, copy, true, false},
    {"Cmd+X", "edit.cut", "Cut", menu("Home", "Clipboard"), kCopy, has_doc, cut, true, false},
    {"Cmd+V", "edit.paste", "Paste", menu("Home", "Clipboard"),
     "{at?: \"C3\", text?: \"tab-separated text from the system clipboard\", html?: \"the clipboard's HTML flavour; "
     "cells the source recorded as numbers (x:num, sdval) stay numbers\"}",
     has_doc, paste, true, true},
    {"Ctrl+Cmd+V", "edit.pasteSpecial", "Paste Special\u2026", menu("Home", "Clipboard"),
     "{what: all|formulas|values|formats|comments|validation|allExceptBorders|columnWidths|formulasAndNumberFormats|"
     "valuesAndNumberFormats, operation?: none|add|subtract|multiply|divide, skipBlanks?, transpose?, link?}",
     has_clipboard, paste_special, true, true},
    {"Escape", "edit.clearClipboard", "Cancel Copy", menu(), "{}", has_doc, clear_clipboard, true, false},
    {std::nullopt, "edit.clearAll", "Clear All", menu("Home", "Editing", "Clear"), kClear, has_doc, clear_all, true,
     true},
    {std::nullopt, "edit.clearFormats", "Clear Formats", menu("Home", "Editing", "Clear"), kClear, has_doc,
     clear_formats, true, true},
    {"Delete", "edit.clearContents", "Clear Contents", menu("Home", "Editing", "Clear"), kClear, has_doc,
     clear_contents, true, true},
    {std::nullopt, "edit.clearComments", "Clear Comments and Notes", menu("Home", "Editing", "Clear"), kClear, has_doc,
     clear_comments, true, true},
    {std::nullopt, "edit.clearHyperlinks", "Clear Hyperlinks", menu("Home", "Editing", "Clear"), kClear, has_doc,
     clear_hyperlinks, true, true},
    {"Cmd+D", "edit.fillDown", "Fill Down", menu("Home", "Editing", "Fill"), kFillDir, has_doc, fill_down, true, true},
    {"Cmd+R", "edit.fillRight", "Fill Right", menu("Home", "Editing", "Fill"), kFillDir, has_doc, fill_right, true,
     true},
    {std::nullopt, "edit.fillUp", "Fill Up", menu("Home", "Editing", "Fill"), kFillDir, has_doc, fill_up, true, true},
    {std::nullopt, "edit.fillLeft", "Fill Left", menu("Home", "Editing", "Fill"), kFillDir, has_doc, fill_left, true,
     true},
    {std::nullopt, "edit.autoFill", "AutoFill", menu(),
     "{source: \"A1:A2\", target: \"A1:A10\", mode?: series|alternate|copy|formats|values}: the fill-handle drag "
     "(alternate = Ctrl+drag: a lone number counts up, any other series copies)",
     has_doc, auto_fill, true, true},
    {std::nullopt, "edit.fillSeries", "Series\u2026", menu("Home", "Editing", "Fill"),
     "{range?, direction?: columns|rows, type?: linear|growth|date|autofill, step?: 1, stop?, dateUnit?: "
     "day|weekday|month|year}",
     has_doc, fill_series, true, true},
    {"Ctrl+E", "edit.flashFill", "Flash Fill", menu("Home", "Editing", "Fill"), kFillDir, has_doc, flash_fill, true,
     true},
    {"Cmd+F", "edit.find", "Find\u2026", menu("Home", "Editing", "Find & Select"),
     "{what, matchCase?, wholeCell?, lookIn?: formulas|values, byColumns?, all?: bool, within?: sheet|workbook}",
     has_doc, find, true, false},
    {"Ctrl+H", "edit.replace", "Replace\u2026", menu("Home", "Editing", "Find & Select"),
     "{what, with, matchCase?, wholeCell?, all?: true, within?: sheet|workbook}", has_doc, replace, true, true},
    {std::nullopt, "edit.formatPainter", "Format Painter", menu("Home", "Clipboard"),
     "{sticky?: bool} \u2014 first call picks up the selection's formats; with {apply: \"C3:D4\"} pastes them", has_doc,
     format_painter, true, true},
    {"F2", "edit.beginEdit", "Edit Cell", menu(), "{}", has_doc, begin_edit, true, false},
};

}  // namespace edit_detail
}  // namespace

std::span<const CommandSpec> specs() { return edit_detail::kSpecs; }

std::string_view cell_text(std::string_view text, bool& cut) {
  // The flag is raised but never lowered, so one flag can gather the outcome of many cells. The
  // returned view points into the caller's text and must not outlive it.
  const std::size_t keep = xlsx::import::cell_text_length(text);
  if (keep < text.size()) cut = true;
  return text.substr(0, keep);
}

void note_cut_texts(nlohmann::json& result, bool cut) {
  // Without a cut no key is added, so fill_range still returns null. With one, assigning a key
  // turns that null into an object.
  if (cut) result["warnings"] = nlohmann::json::array({std::string(xlsx::import::kCutTextWarning)});
}

std::string json_to_input(const nlohmann::json& value) {
  if (value.is_null()) return std::string();
  if (value.is_boolean()) return value.get<bool>() ? "TRUE" : "FALSE";
  // Strings are returned bare, because dump() would put quotes around them.
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// The order of the branches decides the meaning: empty input, then a text-formatted cell, then a
// formula, then a parsed value. An empty optional means that no cell should exist, which differs
// from a blank cell that carries a style.
std::expected<std::optional<model::cell::Cell>, EngineError> input_to_cell(std::string_view input, std::size_t sheet,
                                                                           std::uint32_t row, std::uint32_t col,
                                                                           model::workbook::Workbook& wb, bool* cut) {
  using namespace edit_detail;
  bool unasked = false;
  // Callers may pass null for `cut`; the local flag then takes the writes, and the code below
  // needs no null test.
  bool& cut_here = cut ? *cut : unasked;
  CellRef at{row, col};
  // Conversion starts from the style already at the position, so typing over a cell keeps its
  // formatting.
  StyleId style = effective_style(wb, sheet, at);
  if (input.empty()) {
    // A blank is worth storing only when it has a style to preserve.
    if (style == 0) return std::optional<Cell>();
    return std::optional<Cell>(Cell(core::value::Value(), {}, style));
  }
  // "@" is the text format, so the input is kept as typed, including "=1+2" and "007". This must
  // come before the formula test.
  if (code_of(wb, style) == "@") return std::optional<Cell>(Cell(core::value::Value(cell_text(input, cut_here)), {}, style));
  const bool d1904 = wb.date_system == core::date::DateSystem::D1904;

  std::optional<std::string_view> formula_text;
  if (input.front() == '=') {
    formula_text = input.substr(1);
  } else if (input.size() > 1 && (input.front() == '+' || input.front() == '-') &&
             (ascii_letter(input[1]) || input[1] == '(') &&
             !core::parse::parse_numeric(core::text::trim(input), d1904)) {
    // The sign stays in the text because it is part of the expression: "-A1" must remain negative.
    // "-5" does not come here, since a letter or bracket has to follow the sign.
    formula_text = input;
  }
  if (formula_text) {
    auto parsed =
        formula::parser::parse_closing(*formula_text, [](std::string_view t) { return formula::parser::parse_syntax(t); });
    if (!parsed)
      return std::unexpected(EngineError::msg(fmt::format("There's a problem with this formula: {}", parsed.error().display())));
    formula::ast::Expr tree = wb.name_call_case(std::move(*parsed));
    // Checked before the formula is built, so a wrong argument count is refused with a message and
    // yields no cell.
    if (auto err = check_arg_counts(tree)) return std::unexpected(std::move(*err));
    auto f = model::cell::Formula::from_expr_at(tree, at);
    // Only a General cell takes the date or time format; a format chosen earlier stays.
    if (code_of(wb, style) == "General")
      if (auto code = formula_format(f->text())) style = with_format(wb, style, *code);
    // The value is left empty, since the formula is not calculated here.
    return std::optional<Cell>(Cell(core::value::Value(), std::move(f), style));
  }
  auto parsed = core::parse::parse_input(input, d1904);
  // size() counts bytes, so this is a quick first test; cell_text then decides how much is kept
  // and whether anything was cut.
  if (parsed.value.is_text() && parsed.value.as_text().size() > xlsx::import::kMaxCellChars) {
    // The shorter value is built first because cell_text returns a view into parsed.value, which
    // the assignment replaces.
    core::value::Value shorter(cell_text(parsed.value.as_text(), cut_here));
    parsed.value = std::move(shorter);
  }
  if (parsed.format && code_of(wb, style) == "General") style = with_format(wb, style, *parsed.format);
  // A line break turns wrapping on so that the lines show. It builds on the style from the step
  // above, so an inferred format is kept, and a style that already wraps is not derived again.
  if (input.find('\n') != std::string_view::npos && !wb.styles.get(style).align.wrap)
    style = wb.styles.derive(style, [](model::style::Style& s) { s.align.wrap = true; });
  return std::optional<Cell>(Cell(std::move(parsed.value), {}, style));
}

}  // namespace engine::cmd::edit
