// Tables: making one from a block of cells, its style options and totals row, its name,
// and turning it back into plain cells.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/insert_parts.h"
#include "cmd/modules.h"
#include "cmd/sheet_parts.h"
#include "core/text.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/tables.h"
#include "engine/transaction.h"
#include "formula/ast.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::insert {

namespace {
namespace tables_detail {

using core::addr::CellRef;
using core::addr::kLastCol;
using core::addr::kLastRow;
using core::addr::RangeRef;
using core::value::Value;
using formula::ast::Expr;
using model::features::Table;
using model::features::TotalsFn;
using nlohmann::json;

// Turns blocks of cells into tables, changes their options, totals, style and name, and turns them
// back into plain cells. A command first finds its block or table and checks the request, then
// makes its changes in one edit transaction. The totals row is derived data: columns hold the
// function or label, and write_totals puts them into cells again after a change. Renaming and
// converting also rewrite formulas elsewhere in the workbook, since those refer to a table by
// name. Edits that can alter computed results ask for a full recalculation.
constexpr std::string_view kOverlap = "A table can't overlap another table.";
constexpr std::string_view kArrays = "Multi-cell array formulas aren't allowed in tables.";
constexpr std::string_view kTooLarge = "range too large";
constexpr std::string_view kInvalidName = "The name that you entered is not valid.";
constexpr std::string_view kNameTaken = "The name entered already exists. Enter a unique name.";
constexpr std::string_view kShiftsTable = "This operation isn't allowed: it would shift cells in a table on your worksheet.";
constexpr std::string_view kPushedOff =
    "To prevent possible loss of data, cells can't be pushed off the end of the worksheet.";
constexpr std::string_view kNoSheet = "no such sheet";
constexpr std::string_view kMissingName = "missing `name`";
constexpr std::string_view kMissingColumn = "missing `column`";
constexpr std::string_view kDefaultStyle = "TableStyleMedium2";
constexpr std::uint64_t kMaxCells = 50'000'000;

struct TotalsRow {
  std::string_view word;
  TotalsFn fn;
  int subtotal;  // 0: no formula
};
// Read in both directions: totals_fn goes from word to function, subtotal_number from function to
// number. The numbers are from the SUBTOTAL family that also leaves out rows hidden by hand.
// TotalsFn::Custom has no row, so it yields 0 and write_totals handles it apart.
constexpr TotalsRow kTotals[] = {
    {"none", TotalsFn::None, 0},         {"average", TotalsFn::Average, 101}, {"count", TotalsFn::Count, 103},
    {"countNums", TotalsFn::CountNums, 102}, {"max", TotalsFn::Max, 104},     {"min", TotalsFn::Min, 105},
    {"sum", TotalsFn::Sum, 109},         {"stdDev", TotalsFn::StdDev, 107},   {"var", TotalsFn::Var, 110},
};

int subtotal_number(TotalsFn fn) {
  for (const auto& row : kTotals)
    if (row.fn == fn) return row.subtotal;
  return 0;
}

// Exact words; anything else is Sum.
TotalsFn totals_fn(const json& params) {
  if (auto word = str_param(params, "function"))
    for (const auto& row : kTotals)
      if (row.word == *word) return row.fn;
  return TotalsFn::Sum;
}

// Both ends are inclusive, so sharing a single cell is enough: A1:B2 overlaps B2:C3, but not A3:B4
// just below it.
bool overlaps(const RangeRef& a, const RangeRef& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

// A name that starts with a digit, holds a space or parses as a cell address is refused, because
// in a formula it could not be told from something else: "AB12" would read as a cell.
bool valid_name(std::string_view name) {
  if (name.empty() || name.find(' ') != std::string_view::npos) return false;
  if (name.front() >= '0' && name.front() <= '9') return false;
  return !CellRef::parse(name).has_value();
}

std::expected<void, EngineError> check_name(std::string_view name) {
  if (!valid_name(name)) return std::unexpected(EngineError::msg(std::string(kInvalidName)));
  return {};
}

// A cell that carries nothing but a style counts as free.
bool value_or_formula(const model::cell::Cell& c) { return !c.value.is_empty() || c.formula; }

EngineError occupied(const model::sheet::Sheet& sheet, CellRef at) {
  return EngineError::msg(fmt::format(
      "There's already data in {}!{}. Do you want to replace it? (Run again with replace: true to overwrite.)",
      formula::printer::quote_sheet(sheet.name), at.a1()));
}

// Header texts made unique the way the header sync folds letter case, so it finds
// nothing to rename afterwards.
class UniqueNames {
 public:
  // Numbers repeated texts from 2 up. "Qty", "qty", "Qty" come out as "Qty", "qty2", "Qty3": the
  // three share one lower-case key, and each keeps its own spelling. A number already used by a
  // real header is passed over, so "Qty2" followed by two times "Qty" gives "Qty" and then "Qty3".
  std::string take(const std::string& base) {
    const std::string key = core::text::to_lower(base);
    auto [counter, fresh] = counters_.try_emplace(key, 2);
    std::string name = base;
    while (given_.contains(core::text::to_lower(name))) name = fmt::format("{}{}", base, counter->second++);
    given_.insert(core::text::to_lower(name));
    return name;
  }

 private:
  // The next suffix to try for each lower-case base, so a long run of equal headers does not start
  // again from 2 each time.
  std::unordered_map<std::string, std::uint64_t> counters_;
  // Names handed out so far, in lower case.
  std::unordered_set<std::string> given_;
};

// What insert_table settles before the edit. `block` is the range as asked for; without headers
// the finished table is one row taller.
struct NewTable {
  std::size_t sheet = 0;
  RangeRef block;
  bool header = false;
  std::string name;
  std::string style;
  std::uint32_t id = 0;
};

std::expected<json, EngineError> insert_body(Ctx& ctx, const NewTable& t) {
  auto sp = ctx.sheet_mut(t.sheet);
  if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
  RangeRef range = t.block;
  // Without a header row, one is inserted above the data: the block's columns move down a row, and
  // the cells in its old first row become the headers.
  if (!t.header) {
    const model::sheet::Sheet& s = **sp;
    // The last row of these columns would fall off the sheet, so a value or formula there stops
    // the command before anything moves.
    for (auto item : s.cells.iter_range(RangeRef{{kLastRow, t.block.start.col}, {kLastRow, t.block.end.col}}))
      if (value_or_formula(item.cell)) return std::unexpected(EngineError::msg(std::string(kPushedOff)));
    const RangeRef first_row{t.block.start, {t.block.start.row, t.block.end.col}};
    if (auto r = sheet::shift_cells_in(ctx, t.sheet, first_row, false, true); !r) {
      return std::unexpected(EngineError::msg(std::string(kPushedOff)));
    }
    // Fetched again because the shift worked on the same sheet through `ctx`, and the earlier
    // pointer should not be relied on after it.
    sp = ctx.sheet_mut(t.sheet);
    if (!sp) return std::unexpected(sp.error());
    for (std::uint32_t c = t.block.start.col; c <= t.block.end.col; ++c)
      (*sp)->set_value(CellRef{t.block.start.row, c},
                       Value(fmt::format("Column{}", c - t.block.start.col + 1)));
    // A block of B2:D5 becomes a table on B2:D6; the min keeps the end on the sheet when the block
    // already reached its last row.
    range.end.row = std::min(kLastRow, range.end.row + 1);
  }
  model::sheet::Sheet& s = **sp;
  Table table;
  table.id = t.id;
  table.name = t.name;
  table.range = range;
  table.header_row = true;
  table.style = t.style;
  table.banded_rows = true;
  table.filter_button = true;
  UniqueNames names;
  for (std::uint32_t c = range.start.col;; ++c) {
    const CellRef at{range.start.row, c};
    const Value v = s.value(at);
    std::string base = v.display();
    // A blank header gets its position in the table, so the third column becomes "Column3", and
    // then goes through the same test for duplicates.
    if (base.empty()) base = fmt::format("Column{}", c - range.start.col + 1);
    std::string name = names.take(base);
    const auto* cell = s.cells.get(at);
    // Column name and header cell must agree, since structured references find a column by name. A
    // header that is a number, a formula, a picture or a renamed duplicate is therefore replaced
    // by plain text: a numeric 2024 becomes the text "2024". A cell that already holds the right
    // text is left untouched.
    const bool same = cell && !cell->formula && cell->value.is_text() && cell->value.as_text() == name &&
                      !s.cell_pictures.contains(at);
    if (!same) s.set_value(at, Value(name));
    model::features::TableColumn column;
    column.name = std::move(name);
    table.columns.push_back(std::move(column));
    if (c == range.end.col) break;
  }
  s.tables.push_back(std::move(table));
  // Adding a table name and possibly moving cells can affect formulas anywhere, so listing single
  // changed cells would not be enough.
  ctx.full_recalc = true;
  return json{{"range", range.a1()}, {"table", t.name}};
}

// The rows the cells of a structured reference cover, or nothing for #REF!.
std::optional<RangeRef> struct_range(const Table& tab, const formula::ast::StructRef& s, CellRef at) {
  using formula::ast::StructItem;
  // Signed arithmetic lets an empty body show as d0 greater than d1 without wrapping at row 0. For
  // a table on rows 0 to 5 with header and totals, the data runs from 1 to 4.
  const std::int64_t r0 = tab.range.start.row, r1 = tab.range.end.row;
  const std::int64_t d0 = r0 + (tab.header_row ? 1 : 0), d1 = r1 - (tab.totals_row ? 1 : 0);
  auto has = [&](StructItem it) { return std::find(s.items.begin(), s.items.end(), it) != s.items.end(); };
  std::int64_t lo = 0, hi = -1;
  // True for an empty item list too, which is how a reference with just a column, such as
  // Sales[Price], comes to mean the data rows.
  const bool only_data =
      std::all_of(s.items.begin(), s.items.end(), [](StructItem i) { return i == StructItem::Data; });
  if (only_data) {
    lo = d0;
    hi = d1;
  } else if (has(StructItem::ThisRow)) {
    // The row of the formula's own cell, which is why `at` has to be passed in.
    lo = hi = at.row;
  } else if (has(StructItem::All)) {
    lo = r0;
    hi = r1;
  } else {
    bool any = false;
    // Widens one span to take in a further part: headers at row 0 and data on rows 1 to 4 together
    // give 0 to 4.
    auto cover = [&](std::int64_t a, std::int64_t b) {
      lo = any ? std::min(lo, a) : a;
      hi = any ? std::max(hi, b) : b;
      any = true;
    };
    if (has(StructItem::Headers)) {
      // Asking for a header row the table lacks gives #REF!, and the same holds for a missing
      // totals row below.
      if (!tab.header_row) return std::nullopt;
      cover(r0, r0);
    }
    // An empty body adds nothing to a mixed reference, so headers with data can still come down to
    // the header row.
    if (has(StructItem::Data) && d0 <= d1) cover(d0, d1);
    if (has(StructItem::Totals)) {
      if (!tab.totals_row) return std::nullopt;
      cover(r1, r1);
    }
    if (!any) return std::nullopt;
  }
  // Reached with lo above hi when just the data is asked for and the table has no data rows.
  if (lo > hi) return std::nullopt;
  // Without a column in the reference, the full width of the table is meant.
  std::uint32_t c0 = tab.range.start.col, c1 = tab.range.end.col;
  if (s.first) {
    auto a = tab.column_index(s.first->view());
    if (!a) return std::nullopt;
    std::size_t b = *a;
    if (s.last) {
      auto bb = tab.column_index(s.last->view());
      if (!bb) return std::nullopt;
      b = *bb;
    }
    // Columns may be named in either order; min and max make Sales[[Price]:[Item]] cover the same
    // cells as the reverse.
    c0 = tab.range.start.col + static_cast<std::uint32_t>(std::min(*a, b));
    c1 = tab.range.start.col + static_cast<std::uint32_t>(std::max(*a, b));
  }
  return RangeRef{{static_cast<std::uint32_t>(lo), c0}, {static_cast<std::uint32_t>(hi), c1}};
}

// Rows and columns are both fixed, so the reference keeps pointing at the same cells when it is
// copied. Rows 1 to 4 of column 1, counted from zero, print as $B$2:$B$5, with the sheet name in
// front when the formula is on another sheet. A one-cell range becomes a single reference, not an
// area.
Expr absolute_ref(const RangeRef& r, const std::string& sheet, bool other_sheet) {
  formula::ast::Reference ref;
  if (other_sheet) ref.sheet = formula::ast::SheetSel::one(sheet);
  const formula::ast::Corner a{r.start.row, r.start.col, true, true}, b{r.end.row, r.end.col, true, true};
  if (a.row == b.row && a.col == b.col)
    ref.kind = formula::ast::RefKind(a);
  else
    ref.kind = formula::ast::RefKind(formula::ast::RefKind::Area{a, b});
  return Expr::ref(std::move(ref));
}

// A structured reference to `tab` (or a bare use of its name) as the absolute range it
// covers; `inside` says whether an unnamed reference stands in the table.
Expr unlink_tree(const Expr& tree, const Table& tab, const std::string& sheet_name, bool other_sheet, bool inside,
                 CellRef at, bool& any) {
  return tree.map([&](Expr e) -> Expr {
    formula::ast::StructRef ref;
    if (const auto* st = e.get_if<Expr::Struct>()) {
      // A reference without a table name means the table around the formula, so it counts as a hit
      // only when the formula stands inside.
      const bool hit = st->ref.table.empty() ? inside : core::text::iequals_ascii(st->ref.table.view(), tab.name);
      if (!hit) return e;
      ref = st->ref;
    } else if (const auto* n = e.get_if<Expr::Name>()) {
      // A bare table name leaves `ref` at its default, with no items and no columns, which
      // struct_range reads as the whole data body.
      if (!core::text::iequals_ascii(n->name.view(), tab.name)) return e;
    } else {
      return e;
    }
    // Set on a hit and not reset here, so a caller must pass it in as false.
    any = true;
    auto r = struct_range(tab, ref, at);
    if (!r) return Expr::error(core::value::CellError::Ref);
    return absolute_ref(*r, sheet_name, other_sheet);
  });
}

// Structured references to a table that is about to become plain cells turn into the
// absolute ranges they cover, in cells, defined names and sheet features alike, so
// nothing that used the table fails afterwards.
void unlink_table_refs(model::workbook::Workbook& wb, std::size_t tsheet, const Table& tab) {
  // Copied because the sheets are being edited while the name is still needed.
  const std::string sheet_name = wb.sheets[tsheet]->name;
  for (std::size_t si = 0; si < wb.sheets.size(); ++si) {
    // New formulas are collected while the cells are iterated and put in place afterwards, so the
    // cells don't change under the iterator. Sheets without a hit are skipped before sheet_mut is
    // called.
    std::vector<std::pair<CellRef, model::cell::FormulaRef>> rewritten;
    for (auto item : wb.sheets[si]->cells.iter()) {
      const auto& f = item.cell.formula;
      if (!f || !f->tree()) continue;
      bool mentions = false;
      const bool inside = si == tsheet && tab.range.contains(item.pos);
      // A read-only walk first, with the same tests as unlink_tree, so formulas that don't mention
      // the table are not rebuilt.
      f->tree()->walk([&](const Expr& e) {
        if (const auto* st = e.get_if<Expr::Struct>())
          mentions |= st->ref.table.empty() ? inside : core::text::iequals_ascii(st->ref.table.view(), tab.name);
        else if (const auto* n = e.get_if<Expr::Name>())
          mentions |= core::text::iequals_ascii(n->name.view(), tab.name);
      });
      if (!mentions) continue;
      auto tree = f->expr_arc();
      if (!tree) continue;
      bool any = false;
      Expr out = unlink_tree(*tree, tab, sheet_name, si != tsheet, inside, item.pos, any);
      rewritten.emplace_back(item.pos, model::cell::Formula::from_expr_at(out, item.pos, f->array(), f->legacy()));
    }
    if (rewritten.empty()) continue;
    auto* s = wb.sheet_mut(si);
    for (auto& [at, f] : rewritten)
      if (auto* c = s->cells.get_mut(at)) c->formula = std::move(f);
  }
  // Returns whether the text changed. Text that doesn't parse or doesn't mention the table stays
  // exactly as written, and a leading "=" is taken off for the parser and put back afterwards.
  auto unlink_text = [&](std::string& text, std::size_t si, CellRef at) {
    std::string_view body = text;
    const bool eq = body.starts_with('=');
    if (eq) body.remove_prefix(1);
    auto tree = formula::parser::parse_syntax(body);
    if (!tree) return false;
    bool any = false;
    const bool inside = si == tsheet && tab.range.contains(at);
    Expr out = unlink_tree(*tree, tab, sheet_name, si != tsheet, inside, at, any);
    if (!any) return false;
    text = (eq ? "=" : "") + formula::printer::print(out);
    return true;
  };
  // A defined name belongs to no cell. SIZE_MAX matches no sheet index, so the ranges get their
  // sheet name and a reference without a table name is not taken for this table.
  model::workbook::edit_formulas(wb.names, [&](std::string& text) { return unlink_text(text, SIZE_MAX, CellRef{}); });
  for (std::size_t si = 0; si < wb.sheets.size(); ++si)
    sheet::for_each_feature_text(wb, si, [&](std::string& text, CellRef at) { return unlink_text(text, si, at); });
}

// Bare names and structured references naming the table take its new name; a tree
// shared by many cells is rewritten once.
void rename_in_formulas(model::workbook::Workbook& wb, std::string_view old_name, const std::string& new_name) {
  // Gives nothing when the tree doesn't name the table, so callers can leave the formula as it is.
  auto rename = [&](const Expr& tree) -> std::optional<Expr> {
    bool any = false;
    Expr out = tree.map([&](Expr e) -> Expr {
      if (const auto* st = e.get_if<Expr::Struct>()) {
        // References without a table name don't match and stay as they are; they follow the table
        // they stand in, whatever its name.
        if (!core::text::iequals_ascii(st->ref.table.view(), old_name)) return e;
        formula::ast::StructRef ref = st->ref;
        ref.table = core::value::Text(new_name);
        any = true;
        return Expr::structured(std::move(ref));
      }
      if (const auto* n = e.get_if<Expr::Name>()) {
        if (!core::text::iequals_ascii(n->name.view(), old_name)) return e;
        any = true;
        return Expr::name(new_name);
      }
      return e;
    });
    if (!any) return std::nullopt;
    return out;
  };
  // Results by tree address. An empty result is kept as well, so a shared tree that doesn't name
  // the table is not searched again for each cell.
  std::unordered_map<const Expr*, std::optional<Expr>> done;
  for (std::size_t si = 0; si < wb.sheets.size(); ++si) {
    std::vector<std::pair<CellRef, model::cell::FormulaRef>> rewritten;
    for (auto item : wb.sheets[si]->cells.iter()) {
      const auto& f = item.cell.formula;
      if (!f) continue;
      const Expr* tree = f->tree();
      if (!tree) {
        // A text kept unparsed (as read from a file) is parsed now; one that does not parse stays.
        auto parsed = formula::parser::parse_syntax(f->text());
        if (!parsed) continue;
        if (auto out = rename(*parsed))
          rewritten.emplace_back(item.pos, model::cell::Formula::from_expr_at(*out, item.pos, f->array(), f->legacy()));
        continue;
      }
      auto [it, fresh] = done.try_emplace(tree);
      if (fresh) it->second = rename(*tree);
      if (it->second) rewritten.emplace_back(item.pos, model::cell::Formula::from_tree(*it->second, item.pos, f->array(), f->legacy()));
    }
    if (rewritten.empty()) continue;
    auto* s = wb.sheet_mut(si);
    for (auto& [at, f] : rewritten)
      if (auto* c = s->cells.get_mut(at)) c->formula = std::move(f);
  }
}

}  // namespace tables_detail
}  // namespace

// ------------------------------------------------------------ insert.table

Result insert_table(Session& session, const nlohmann::json& params) {
  using namespace tables_detail;
  // All refusals that can be foreseen are made here on the read-only workbook. insert_body then
  // works from a finished NewTable inside the edit.
  auto blk = block(session, params);
  if (!blk) return std::unexpected(blk.error());
  const RangeRef b = *blk;
  auto index = target_sheet(session, params);
  if (!index) return std::unexpected(index.error());
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  const model::sheet::Sheet* sh = wb.sheet(*index);
  if (sh) {
    for (const auto& t : sh->tables)
      if (overlaps(t.range, b)) return std::unexpected(EngineError::msg(std::string(kOverlap)));
    // An array formula reaching into the block starts above and left of the block's far corner.
    for (auto item : sh->cells.iter_range(RangeRef{{0, 0}, b.end})) {
      // A one-cell array formula is allowed; it is the ones spanning several rows or columns that
      // would be cut by a table.
      const auto& f = item.cell.formula;
      if (f && f->array() && (f->array()->rows() > 1 || f->array()->cols() > 1) && overlaps(*f->array(), b))
        return std::unexpected(EngineError::msg(std::string(kArrays)));
    }
  }
  if (auto size = check_table_size("insert.table", b); !size) return std::unexpected(size.error());
  bool header = false;
  // An explicit "header" wins. Otherwise the first row counts as headers if the block has more
  // than one row and that whole row is text; a single number or blank in it means no header.
  if (auto given = bool_param(params, "header")) {
    header = *given;
  } else if (sh && b.rows() > 1) {
    header = true;
    for (std::uint32_t c = b.start.col;; ++c) {
      if (!sh->value(CellRef{b.start.row, c}).is_text()) {
        header = false;
        break;
      }
      if (c == b.end.col) break;
    }
  }
  std::string name;
  if (auto given = str_param(params, "name")) {
    name = std::string(*given);
  } else {
    // Takes the first free number: with Table1 and Table3 in the workbook, the new table is
    // Table2.
    for (std::uint64_t n = 1;; ++n) {
      name = fmt::format("Table{}", n);
      if (!wb.table(name)) break;
    }
  }
  if (auto r = check_name(name); !r) return std::unexpected(r.error());
  // Tables and defined names share one set of names, because a formula uses both as bare words.
  const bool taken = wb.table(name).has_value() ||
                     std::any_of(wb.names.begin(), wb.names.end(),
                                 [&](const auto& n) { return core::text::iequals_ascii(n.name, name); });
  if (taken) return std::unexpected(EngineError::msg(std::string(kNameTaken)));
  // Inserting the header row pushes down everything below in the block's columns, which would tear
  // a table there. For a block A1:B3, a table on A10:B12 stops the command and one on D10:E12 does
  // not.
  if (!header && sh) {
    for (const auto& t : sh->tables)
      if (t.range.end.row >= b.start.row && t.range.start.col <= b.end.col && b.start.col <= t.range.end.col)
        return std::unexpected(EngineError::msg(std::string(kShiftsTable)));
    // Notes, links, in-cell pictures and sparklines have no row to go to either.
    const formula::adjust::Edit edit(
        formula::adjust::Edit::InsertCells{RangeRef{b.start, {b.start.row, b.end.col}}, false});
    if (sheet::cells_entries_pushed_off(*sh, edit)) return std::unexpected(EngineError::msg(std::string(kPushedOff)));
  }
  // The id is read from the workbook as it stands before the edit and stored in the table by
  // insert_body.
  NewTable t{*index, b, header, name, std::string(str_param(params, "style").value_or(kDefaultStyle)),
             wb.next_object_id()};
  return edit_transaction(session, [&](Ctx& ctx) { return insert_body(ctx, t); });
}

// ------------------------------------------------------------ options and totals

void write_totals(model::sheet::Sheet& sheet, std::size_t index) {
  using namespace tables_detail;
  const Table& table = sheet.tables[index];
  // Callers can run this after any change, since a table without a totals row is left alone.
  if (!table.totals_row || table.columns.empty()) return;
  const std::uint32_t row = table.range.end.row;
  const std::string name = table.name;
  const std::vector<model::features::TableColumn> columns = table.columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Added in 64 bits so a large column count can't wrap; columns past the edge of the sheet are
    // dropped.
    const std::uint64_t col = std::uint64_t(table.range.start.col) + i;
    if (col > kLastCol) break;
    const CellRef at{row, static_cast<std::uint32_t>(col)};
    const auto& column = columns[i];
    // The cases are ranked: a function beats a label, then comes a custom formula, then plain
    // label text, and with none of these the cell is emptied.
    if (int number = subtotal_number(column.totals)) {
      // Sum on the column Price of the table Sales becomes =SUBTOTAL(109,Sales[Price]). The
      // formula holds the table's name, so it must be renamed along with the table.
      const std::string text = fmt::format("=SUBTOTAL({},{}[{}])", number, name, column.name);
      // The style id is read from the cell being replaced, so its formatting survives.
      sheet.set_cell(at, model::cell::Cell(Value(), model::cell::Formula::create_at(text, at), sheet.style_id(at)));
    } else if (column.totals == TotalsFn::Custom && column.totals_label) {
      // A custom total keeps its formula in the label (as files carry it); written as text it would be lost.
      sheet.set_cell(at, model::cell::Cell(Value(), model::cell::Formula::create_at(*column.totals_label, at),
                                           sheet.style_id(at)));
    } else if (column.totals_label) {
      sheet.set_value(at, Value(*column.totals_label));
    } else {
      // Clears what an earlier function or label left behind.
      sheet.remove_cell(at);
    }
  }
}

// Works inside the caller's transaction and changes one option. The caller must pass a table
// position that fits the current sheet; a table index out of range is refused.
std::expected<void, EngineError> table_flag(Ctx& ctx, TableAt at, std::string_view key, Setting setting,
                                            bool replace) {
  using namespace tables_detail;
  auto sp = ctx.sheet_mut(at.sheet);
  if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
  model::sheet::Sheet& s = **sp;
  if (at.table >= s.tables.size()) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
  Table& t = s.tables[at.table];
  // Turns the setting into the wanted state: Toggle inverts the current one, On and Off ignore it.
  auto next = [&](bool current) { return setting == Setting::Toggle ? !current : setting == Setting::On; };
  if (key == "totals") {
    const bool on = next(t.totals_row);
    // Leaving early matters here: going on would add a second totals row or cut off a data row.
    if (on == t.totals_row) return {};
    if (on) {
      if (t.range.end.row >= kLastRow) return std::unexpected(EngineError::msg(std::string(kPushedOff)));
      const std::uint32_t below = t.range.end.row + 1;
      // Cells under the table are overwritten by the totals row, so content there is refused
      // unless the caller agreed to replace it.
      if (!replace)
        for (auto item : s.cells.iter_range(RangeRef{{below, t.range.start.col}, {below, t.range.end.col}}))
          if (value_or_formula(item.cell)) return std::unexpected(occupied(s, item.pos));
      t.totals_row = true;
      // The range has to grow before write_totals runs, because that writes into the range's last
      // row.
      t.range.end.row = below;
      if (!t.columns.empty()) {
        // The first column is labelled and the last gets a sum if it has no function yet. A
        // one-column table gets just the label.
        t.columns.front().totals_label = "Total";
        if (t.columns.size() > 1 && t.columns.back().totals == TotalsFn::None) t.columns.back().totals = TotalsFn::Sum;
      }
    } else {
      // Keeps the row to clear, since the range shrinks before the cells are taken out: A1:C6
      // becomes A1:C5 and row 6 is emptied. The columns keep their functions, so these return when
      // the row is turned on again.
      const std::uint32_t old = t.range.end.row;
      t.totals_row = false;
      if (t.range.end.row > 0) --t.range.end.row;
      s.take_cells(RangeRef{{old, t.range.start.col}, {old, t.range.end.col}});
    }
    // After turning totals off this does nothing, as the table no longer has the row.
    write_totals(s, at.table);
    ctx.full_recalc = true;
  } else if (key == "header") {
    // The "header" key works on the filter buttons; header_row itself is not changed. Filters are
    // dropped with the buttons.
    t.filter_button = next(t.filter_button);
    if (!t.filter_button) t.filter.clear();
  } else if (key == "bandedRows") {
    t.banded_rows = next(t.banded_rows);
  } else if (key == "bandedCols") {
    t.banded_cols = next(t.banded_cols);
  } else if (key == "firstCol") {
    t.first_col = next(t.first_col);
  } else if (key == "lastCol") {
    t.last_col = next(t.last_col);
  }
  // A key that matches none of the branches ends here as well, with success and no change.
  return {};
}

Result table_option(Session& session, const nlohmann::json& params, std::string_view key) {
  auto at = find_table(session, params);
  if (!at) return std::unexpected(at.error());
  const auto on = bool_param(params, "on");
  // A missing "on" means toggle, so the same command serves a button press and an explicit
  // setting.
  const Setting setting = !on ? Setting::Toggle : *on ? Setting::On : Setting::Off;
  const bool replace = bool_param(params, "replace").value_or(false);
  auto done = edit_transaction(session, [&](Ctx& ctx) { return table_flag(ctx, *at, key, setting, replace); });
  if (!done) return std::unexpected(done.error());
  return nlohmann::json();
}

Result table_style(Session& session, const nlohmann::json& params) {
  using namespace tables_detail;
  auto at = find_table(session, params);
  if (!at) return std::unexpected(at.error());
  // Leaving out "style" puts the table back to the style new tables get.
  const std::string style(str_param(params, "style").value_or(kDefaultStyle));
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(at->sheet);
    if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    (*sp)->tables[at->table].style = style;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return nlohmann::json();
}

Result table_total_fn(Session& session, const nlohmann::json& params) {
  using namespace tables_detail;
  auto at = find_table(session, params);
  if (!at) return std::unexpected(at.error());
  auto column = str_param(params, "column");
  if (!column) return std::unexpected(bad("table.totalFunction", std::string(kMissingColumn)));
  const TotalsFn fn = totals_fn(params);
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(at->sheet);
    if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    Table& t = (*sp)->tables[at->table];
    // The function is stored even when the totals row is off; write_totals then writes nothing,
    // and the choice appears once the row is turned on.
    if (auto i = t.column_index(*column)) t.columns[*i].totals = fn;
    write_totals(**sp, at->table);
    ctx.full_recalc = true;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return nlohmann::json();
}

// ------------------------------------------------------------ rename and convert

Result table_rename(Session& session, const nlohmann::json& params) {
  using namespace tables_detail;
  auto at = find_table(session, params);
  if (!at) return std::unexpected(at.error());
  auto given = str_param(params, "name");
  if (!given) return std::unexpected(bad("table.rename", std::string(kMissingName)));
  const std::string name(*given);
  if (auto r = check_name(name); !r) return std::unexpected(r.error());
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  // A match with the table itself is let through, so giving it the name it already has is not an
  // error.
  if (auto other = wb.table(name); other && (other->first != at->sheet || other->second != at->table))
    return std::unexpected(EngineError::msg(std::string(kNameTaken)));
  // A defined name of that spelling would have its uses taken over by the table.
  if (std::any_of(wb.names.begin(), wb.names.end(), [&](const auto& n) { return core::text::iequals_ascii(n.name, name); }))
    return std::unexpected(EngineError::msg(std::string(kNameTaken)));
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(at->sheet);
    if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    Table& t = (*sp)->tables[at->table];
    // Copied before the name is overwritten, because the formulas still use the old one and are
    // searched for it.
    const std::string old = t.name;
    t.name = name;
    // Runs in the same edit as the new name, so formulas and table can't end up with different
    // names. This includes the formulas in the totals row.
    rename_in_formulas(ctx.workbook, old, name);
    ctx.full_recalc = true;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return nlohmann::json();
}

std::expected<void, EngineError> check_table_size(std::string_view command, const RangeRef& range) {
  // The limit itself is allowed: 1,048,576 rows by 47 columns is 49,283,072 cells and passes,
  // while 48 columns make 50,331,648 and are refused.
  if (range.rows() * range.cols() > tables_detail::kMaxCells)
    return std::unexpected(bad(std::string(command), std::string(tables_detail::kTooLarge)));
  return {};
}

Result table_convert(Session& session, const nlohmann::json& params) {
  using namespace tables_detail;
  auto at = find_table(session, params);
  if (!at) return std::unexpected(at.error());
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(at->sheet);
    if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    // A copy, since the formulas in the workbook are rewritten and the entry itself is erased
    // while its range and columns are still needed.
    const Table table = (*sp)->tables[at->table];
    const RangeRef r = table.range;
    // A table read from a file may be larger than any this program makes.
    if (auto size = check_table_size("table.convertToRange", r); !size) return std::unexpected(size.error());
    // The looks are interned first: a style id per cell, not a whole style.
    std::vector<model::style::StyleId> looks;
    // One entry per cell of the table, which is why the size check has to come first.
    looks.reserve(static_cast<std::size_t>(r.rows() * r.cols()));
    for (std::uint32_t row = r.start.row;; ++row) {
      for (std::uint32_t col = r.start.col;; ++col) {
        // The look of each cell must be worked out while the table still exists, as banding and
        // the like come from it and not from the cell.
        looks.push_back(ctx.workbook.styles.intern(tables::table_cell_style(ctx.workbook, at->sheet, table, row, col)));
        if (col == r.end.col) break;
      }
      if (row == r.end.row) break;
    }
    // Done before the table is removed; afterwards its name would stand for nothing and these
    // formulas would fail.
    unlink_table_refs(ctx.workbook, at->sheet, table);
    // Fetched again because rewriting the references went through the workbook's own sheet access.
    sp = ctx.sheet_mut(at->sheet);
    if (!sp) return std::unexpected(sp.error());
    model::sheet::Sheet& s = **sp;
    std::size_t k = 0;
    for (std::uint32_t row = r.start.row;; ++row) {
      for (std::uint32_t col = r.start.col;; ++col) {
        // Walks rows and columns in the same order as the loop that filled `looks`, so the running
        // index meets the matching cell.
        s.set_style(CellRef{row, col}, looks[k++]);
        if (col == r.end.col) break;
      }
      if (row == r.end.row) break;
    }
    // Comes last among the changes to the sheet. Later tables move up one place, so `at` must not
    // be used to find a table after this.
    s.tables.erase(s.tables.begin() + static_cast<std::ptrdiff_t>(at->table));
    ctx.full_recalc = true;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return nlohmann::json();
}

}  // namespace engine::cmd::insert
