/*
 * Keeps table column names and their header cells in step after an edit, and works out how a
 * table's style paints its cells. The sync first settles a unique name for each affected header,
 * writing it to both the column and the cell, and only then rewrites the formulas, defined names
 * and sheet features that refer to the old names. The styling half is separate and changes nothing
 * in the workbook: a style name is parsed to a family and number, turned into a set of colours,
 * and laid over the cell's own style.
 */
#include "engine/tables.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "cmd/modules.h"
#include "core/text.h"
#include "engine/display.h"
#include "engine/transaction.h"
#include "formula/ast.h"
#include "formula/parser.h"
#include "formula/printer.h"

namespace engine::tables {

namespace {
namespace tables_detail {

using core::addr::CellRef;
using core::addr::RangeRef;

// One column rename. The sheet and range are kept for references that give no table name, which
// belong to the table around the formula.
struct Change {
  std::string table;
  std::size_t sheet;
  RangeRef range;
  std::string old_name;
  std::string new_name;
};

// Lives through one sync, so several headers changed together in a table are also kept unique
// among themselves.
struct TableMaps {
  std::unordered_map<std::string, std::size_t> names;     // lower-case name -> column
  std::unordered_map<std::string, std::uint64_t> counters;  // lower-case base -> next suffix
};

// Empty text counts as blank too.
bool blank_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (!core::text::is_white_space(core::text::next_cp(s, i))) return false;
  return true;
}

// Returns a rewritten copy of the tree, or nothing when no reference matched, so callers can leave
// the formula alone. Both ends of a column span are checked.
std::optional<formula::ast::Expr> rename_columns(const formula::ast::Expr& tree, std::size_t sheet, CellRef at,
                                                 const std::vector<Change>& changes) {
  bool any = false;
  auto out = tree.map([&](formula::ast::Expr e) -> formula::ast::Expr {
    const auto* st = e.get_if<formula::ast::Expr::Struct>();
    if (!st) return e;
    formula::ast::StructRef ref = st->ref;
    bool touched = false;
    for (const auto& ch : changes) {
      // A reference without a table name matches only when the formula itself sits inside the
      // table's range.
      bool hit = ref.table.empty() ? (sheet == ch.sheet && ch.range.contains(at))
                                   : core::text::iequals_ascii(ref.table.view(), ch.table);
      if (!hit) continue;
      for (auto* part : {&ref.first, &ref.last})
        if (*part && core::text::iequals_ascii((*part)->view(), ch.old_name)) {
          *part = core::value::Text(ch.new_name);
          touched = true;
        }
    }
    if (!touched) return e;
    any = true;
    return formula::ast::Expr(formula::ast::Expr::Struct{std::move(ref)});
  });
  if (!any) return std::nullopt;
  return out;
}

}  // namespace tables_detail
}  // namespace

void sync_headers(cmd::Ctx& ctx) {
  using namespace tables_detail;
  auto& wb = ctx.workbook;
  bool any_table = std::any_of(wb.sheets.begin(), wb.sheets.end(), [](const auto& s) { return !s->tables.empty(); });
  if (!any_table) return;

  struct HeaderRow {
    std::size_t sheet;
    std::uint32_t row, c0, c1;
  };
  std::vector<HeaderRow> headers;
  for (std::size_t i = 0; i < wb.sheets.size(); ++i)
    for (const auto& t : wb.sheets[i]->tables)
      if (t.header_row) headers.push_back({i, t.range.start.row, t.range.start.col, t.range.end.col});
  if (headers.empty()) return;

  // Collected before any header is written, because the loop below appends to ctx.changed. The set
  // also drops repeated cells and puts the columns of a table in left to right order.
  std::set<std::tuple<std::size_t, std::uint32_t, std::uint32_t>> candidates;
  if (ctx.full_recalc) {
    for (const auto& h : headers)
      for (std::uint32_t c = h.c0;; ++c) {
        candidates.emplace(h.sheet, h.row, c);
        if (c == h.c1) break;
      }
  } else {
    for (const auto& [s, at] : ctx.changed)
      for (const auto& h : headers)
        if (h.sheet == s && h.row == at.row && at.col >= h.c0 && at.col <= h.c1) {
          candidates.emplace(s, at.row, at.col);
          break;
        }
  }

  std::map<std::pair<std::size_t, std::size_t>, TableMaps> maps;
  std::vector<Change> changes;
  for (const auto& [si, row, col] : candidates) {
    const auto& sheet = *wb.sheets[si];
    std::optional<std::size_t> ti;
    for (std::size_t k = 0; k < sheet.tables.size() && !ti; ++k) {
      const auto& t = sheet.tables[k];
      if (t.header_row && t.range.start.row == row && col >= t.range.start.col && col <= t.range.end.col) ti = k;
    }
    if (!ti) continue;
    const auto& table = sheet.tables[*ti];
    std::size_t pos = col - table.range.start.col;
    // The table may list fewer columns than its range is wide; such a header has no name to
    // update.
    if (pos >= table.columns.size()) continue;
    CellRef at{row, col};
    const auto* cell = sheet.cells.get(at);
    std::string header;
    // Only a text constant can stay as it is. A number, a formula or an empty cell is replaced by
    // text further down, even if its shown text already equals the column name.
    bool plain_text = cell && cell->value.is_text() && !cell->formula;
    if (cell && cell->value.is_text())
      header = std::string(cell->value.as_text());
    else if (sheet.show_formulas && cell && cell->formula && !display::formula_hidden(wb, sheet, row, col))
      header = "=" + cell->formula->text();
    else
      header = display::value_text(wb, sheet, row, col);
    const std::string old_name = table.columns[pos].name;
    if (plain_text && header == old_name) continue;

    auto [it, fresh] = maps.try_emplace({si, *ti});
    TableMaps& m = it->second;
    if (fresh)
      for (std::size_t k = 0; k < table.columns.size(); ++k) m.names[core::text::to_lower(table.columns[k].name)] = k;
    // The column's own name must not count as taken, or changing "Qty" to "qty" would give "qty2".
    // Columns still waiting for their turn keep their old names in the map, so a new name cannot
    // collide with them.
    if (auto n = m.names.find(core::text::to_lower(old_name)); n != m.names.end() && n->second == pos) m.names.erase(n);

    // A blank header in the third column becomes "Column3".
    std::string name = blank_text(header) ? fmt::format("Column{}", pos + 1) : header;
    std::string base = core::text::to_lower(name);
    // Suffixes start at 2 and go on from the last one tried. If "Qty" exists and two other headers
    // are both set to "Qty", they become "Qty2" and "Qty3".
    auto [counter, _] = m.counters.try_emplace(base, 2);
    std::string final_name = name;
    while (m.names.contains(core::text::to_lower(final_name))) final_name = fmt::format("{}{}", name, counter->second++);
    m.names[core::text::to_lower(final_name)] = pos;

    auto* s = wb.sheet_mut(si);
    s->tables[*ti].columns[pos].name = final_name;
    // Writes the cell when the name was made unique or filled in, or when the header was not plain
    // text. A header formula is thereby replaced by its text, while the cell keeps its style.
    if (!(plain_text && cell->value.as_text() == final_name)) {
      model::style::StyleId style = s->style_id(at);
      s->set_cell(at, model::cell::Cell(core::value::Value(final_name), {}, style));
      // Dependants of the header cell see its new content.
      ctx.changed.emplace_back(si, at);
    }
    // A change of ASCII case alone needs no rewriting, since references are matched without regard
    // to it.
    if (!core::text::iequals_ascii(final_name, old_name))
      changes.push_back({table.name, si, s->tables[*ti].range, old_name, final_name});
  }
  if (changes.empty()) return;

  for (std::size_t si = 0; si < wb.sheets.size(); ++si) {
    // New formulas are gathered first and stored once the walk over the cells has ended. A sheet
    // with no match is not opened for writing.
    std::vector<std::pair<CellRef, model::cell::FormulaRef>> rewritten;
    for (auto item : wb.sheets[si]->cells.iter()) {
      const auto& f = item.cell.formula;
      if (!f) continue;
      // Uses the formula's ready tree if there is one and parses the text otherwise; text that
      // does not parse stays unchanged.
      std::optional<formula::ast::Expr> tree = f->expr_arc();
      if (!tree)
        if (auto p = formula::parser::parse_syntax(f->text()))
        tree = std::move(*p);
      if (!tree) continue;
      if (auto out = rename_columns(*tree, si, item.pos, changes))
        rewritten.emplace_back(item.pos, model::cell::Formula::from_expr_at(*out, item.pos, f->array(), f->legacy()));
    }
    if (rewritten.empty()) continue;
    auto* s = wb.sheet_mut(si);
    for (auto& [at, f] : rewritten)
      if (auto* c = s->cells.get_mut(at)) c->formula = std::move(f);
  }
  // Defined names and the formulas kept by sheet features name columns too.
  auto rename_text = [&](std::string& text, std::size_t sheet, CellRef at) {
    // The text may come with or without a leading "=", and is put back the same way. The result
    // tells the caller whether it changed.
    std::string_view body = text;
    const bool eq = body.starts_with('=');
    if (eq) body.remove_prefix(1);
    auto tree = formula::parser::parse_syntax(body);
    if (!tree) return false;
    auto out = rename_columns(*tree, sheet, at, changes);
    if (!out) return false;
    text = (eq ? "=" : "") + formula::printer::print(*out);
    return true;
  };
  // Names belong to no sheet. SIZE_MAX equals no sheet index, so only references that spell out
  // the table are renamed here.
  model::workbook::edit_formulas(wb.names, [&](std::string& text) { return rename_text(text, SIZE_MAX, CellRef{}); });
  for (std::size_t si = 0; si < wb.sheets.size(); ++si)
    cmd::sheet::for_each_feature_text(wb, si, [&](std::string& text, CellRef at) { return rename_text(text, si, at); });
  // The rewritten formulas were not added to ctx.changed, so everything is computed again.
  ctx.full_recalc = true;
}

// Never returns number 0, which look() relies on when it subtracts 1. "TableStyleLight9" gives
// Light 9, "Dark0" gives Dark 1, "Medium" gives Medium 2, and an unknown family gives the default.
// The returned family points to a literal, so it outlives the name passed in.
std::pair<std::string_view, std::uint32_t> parse_style_name(std::string_view name) {
  constexpr std::pair<std::string_view, std::uint32_t> kDefault{"Medium", 2};
  if (name.starts_with("TableStyle")) name.remove_prefix(10);
  std::string_view family;
  for (std::string_view f : {std::string_view("Light"), std::string_view("Medium"), std::string_view("Dark")})
    if (name.starts_with(f)) {
      family = f;
      break;
    }
  if (family.empty()) return kDefault;
  std::string_view digits = name.substr(family.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return {family, 2};
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return {family, 2};
    n = n * 10 + std::uint64_t(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the number is.
    if (n > UINT32_MAX) return {family, 2};
  }
  return {family, n == 0 ? 1u : static_cast<std::uint32_t>(n)};
}

TableLook look(std::string_view style_name) {
  using model::style::Color;
  const auto [family, number] = parse_style_name(style_name);
  // Colours repeat every seven numbers: 2, 9 and 16 all give e = 1 and theme colour 4, while 1, 8
  // and 15 give e = 0 and theme colour 1.
  const std::uint32_t e = (number - 1) % 7;
  const auto a = static_cast<std::uint8_t>(e == 0 ? 1 : e + 3);
  const Color band = e == 0 ? Color::theme(0, -33) : Color::theme(static_cast<std::uint8_t>(e + 3), 800);
  // Parts a family does not set here keep their defaults; table_cell_style skips a colour that is
  // absent.
  TableLook t;
  if (family == "Light") {
    if (number <= 7) t.header_font = Color::theme(a, -250);
    t.band_fill = band;
    t.rule = Color::theme(a, 0);
    t.total_rule = Color::theme(a, 0);
  } else if (family == "Dark") {
    t.header_font = Color::theme(0, 0);
    t.header_fill = Color::theme(1, 0);
    t.band_fill = Color::theme(a, -250);
    t.body_fill = Color::theme(a, 0);
    t.total_rule = Color::theme(0, 0);
  } else {
    t.header_font = Color::theme(0, 0);
    t.header_fill = Color::theme(a, 0);
    t.band_fill = band;
    if (number >= 8) t.rule = Color::theme(a, 400);
    t.total_rule = Color::theme(a, 0);
  }
  return t;
}

// Starts from the cell's own style and lays the table's look over it. The cell's own fill and font
// colour win, while the table's bold and borders replace the cell's.
model::style::Style table_cell_style(const model::workbook::Workbook& wb, std::size_t sheet,
                                     const model::features::Table& table, std::uint32_t row, std::uint32_t col) {
  using model::style::BorderStyle;
  using model::style::PatternType;
  model::style::Style s;
  if (const auto* sh = wb.sheet(sheet)) {
    const auto id = sh->style_id(core::addr::CellRef{row, col});
    // A style id outside the workbook's list falls back to style 0.
    s = wb.styles.get(id < wb.styles.size() ? id : 0);
  }
  const TableLook lk = look(table.style);
  const std::uint32_t t1 = table.range.start.row, t2 = table.range.end.row;
  const std::uint32_t u1 = table.range.start.col, u2 = table.range.end.col;
  const bool header = table.header_row && row == t1;
  const std::uint32_t head = table.header_row ? 1 : 0;
  // Position within the body, counted from 0 below the header. With a header in row 4, row 5 gives
  // 0 and is banded, and row 6 gives 1.
  const std::uint32_t k = row >= t1 + head ? row - t1 - head : 0;
  // Read before fill() runs, since that sets the pattern too.
  const bool own_fill = s.fill.pattern != PatternType::None;
  auto fill = [&](const std::optional<model::style::Color>& c) {
    if (!c) return;
    s.fill.pattern = PatternType::Solid;
    s.fill.fg = *c;
    s.fill.bg = model::style::Color::automatic();
  };
  // The header is tested first, so a row that is both header and totals is drawn as a header.
  if (header) {
    if (!own_fill) fill(lk.header_fill);
    if (s.font.color.is_auto() && lk.header_font) s.font.color = *lk.header_font;
    if (lk.header_bold) s.font.bold = true;
    if (lk.rule) s.borders.bottom = {BorderStyle::Thin, *lk.rule};
  } else if (table.totals_row && row == t2) {
    s.font.bold = true;
    if (lk.total_rule) s.borders.top = {BorderStyle::Double, *lk.total_rule};
  } else {
    if (!own_fill) {
      // With both kinds of banding on, even body rows take the row band and the odd ones fall
      // through to the column bands.
      if (table.banded_rows && k % 2 == 0)
        fill(lk.band_fill);
      else if (table.banded_cols)
        fill((col - u1) % 2 == 0 ? lk.band_fill : lk.body_fill);
      else
        fill(lk.body_fill);
    }
    // Closes the table at its last row; with a totals row, that row took the branch above instead.
    if (lk.rule && table.style.find("Light") != std::string::npos && row == t2)
      s.borders.bottom = {BorderStyle::Thin, *lk.rule};
  }
  // Applies to header and totals cells as well as the body.
  if ((table.first_col && col == u1) || (table.last_col && col == u2)) s.font.bold = true;
  // Comes last and fills in only an automatic colour; header cells were given theirs above.
  if (table.style.starts_with("TableStyleDark") && !header && s.font.color.is_auto())
    s.font.color = model::style::Color::theme(0, 0);
  return s;
}

}  // namespace engine::tables
