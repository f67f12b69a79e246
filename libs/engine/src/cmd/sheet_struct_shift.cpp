// Sheet features that follow inserted, deleted and moved rows, columns and cells:
// ranges map the way a reference in a formula would, cell-keyed entries move with
// their cells, drawing objects keep their far corner, and reference texts kept by
// features are rewritten with the formulas.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <map>

#include "cmd/modules.h"
#include "cmd/sheet_parts.h"
#include "core/text.h"
#include "engine/transaction.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::sheet {

// Returns true only if `text` was replaced. Text that doesn't parse is left untouched, and a
// leading "=" is taken off for the parser and put back afterwards.
bool map_text(std::string& text, const ExprMap& map) {
  std::string_view body = text;
  const bool eq = body.starts_with('=');
  if (eq) body.remove_prefix(1);
  auto tree = formula::parser::parse_syntax(body);
  if (!tree) return false;
  formula::ast::Expr mapped = map(*tree);
  // Getting the same node back means the map changed nothing, so the text keeps its own spelling
  // instead of being printed anew.
  if (mapped.same_node(*tree)) return false;
  std::string out = eq ? "=" : "";
  formula::printer::write_expr(out, mapped);
  // A rebuilt tree can still print to the same text, which doesn't count as a change.
  if (out == text) return false;
  text = std::move(out);
  return true;
}

namespace {
namespace shift_detail {

using core::addr::kLastCol;
using core::addr::kLastRow;
using core::addr::kMaxCols;
using core::addr::kMaxRows;
using formula::adjust::Edit;
using model::features::Anchor;
using model::features::AnchorMode;
using model::sheet::Sheet;

// A count of lines, not the last index; callers that need the last line subtract one.
std::uint32_t limit_of(bool columns) { return columns ? kMaxCols : kMaxRows; }

// A whole span of the axis an edit works on is left whole.
bool spans_edited_axis(const RangeRef& r, const Edit& edit) {
  // The test is crosswise: a range of whole rows covers every column, so it is the one that a
  // column edit leaves alone.
  auto whole = [&](bool columns) { return columns ? r.is_whole_rows() : r.is_whole_cols(); };
  if (const auto* e = std::get_if<Edit::Insert>(&edit.v)) return whole(e->columns);
  if (const auto* e = std::get_if<Edit::Delete>(&edit.v)) return whole(e->columns);
  if (const auto* e = std::get_if<Edit::InsertCells>(&edit.v)) return whole(e->columns);
  if (const auto* e = std::get_if<Edit::DeleteCells>(&edit.v)) return whole(e->columns);
  return false;
}

// Ranges that the edit removes are dropped, so the list can end up empty; `map_range_features`
// then erases the record that owned it.
void map_ranges(std::vector<RangeRef>& ranges, const Edit& edit) {
  std::vector<RangeRef> out;
  out.reserve(ranges.size());
  for (const auto& r : ranges)
    if (auto m = map_range(r, edit)) out.push_back(*m);
  ranges = std::move(out);
}

template <class T>
void remap_keys(std::map<CellRef, T>& map, const auto& move) {
  // Filled as a new map, since moving keys in place could overwrite entries not yet visited. An
  // entry with no new cell is dropped, and if two land on one cell the later in key order wins.
  std::map<CellRef, T> out;
  for (auto& [at, v] : map)
    if (auto to = move(at)) out.insert_or_assign(*to, std::move(v));
  map = std::move(out);
}

// The features both kinds of shift treat through the range rule alone.
void map_range_features(Sheet& s, const Edit& edit) {
  std::vector<RangeRef> merges;
  // A merge reduced to a single cell is no longer a merge: A1:B1 becomes A1 when column B is
  // deleted, and is dropped.
  for (const auto& m : s.merges)
    if (auto r = map_range(m, edit); r && r->start != r->end) merges.push_back(*r);
  s.merges = std::move(merges);
  for (auto& cf : s.cond_formats) map_ranges(cf.ranges, edit);
  for (auto& er : s.edit_ranges) map_ranges(er.ranges, edit);
  std::erase_if(s.edit_ranges, [](const auto& e) { return e.ranges.empty(); });
  for (auto& v : s.validations) map_ranges(v.ranges, edit);
  std::erase_if(s.validations, [](const auto& v) { return v.ranges.empty(); });
  std::erase_if(s.cond_formats, [](const auto& c) { return c.ranges.empty(); });
}

// Filter criteria are keyed by the column's offset in the filtered range; they follow
// columns inserted into or deleted from it.
void shift_criteria(std::vector<std::pair<std::uint32_t, model::features::FilterCriterion>>& criteria,
                    std::uint32_t first, std::uint32_t at, std::uint32_t count, bool inserted) {
  std::vector<std::pair<std::uint32_t, model::features::FilterCriterion>> out;
  for (auto& [off, c] : criteria) {
    // Summed in 64 bits and checked before narrowing, so an offset reaching past the last column
    // drops its criterion instead of wrapping.
    std::uint64_t col = std::uint64_t(first) + off;
    if (col > kLastCol) continue;
    // A criterion whose own column is deleted gets no new position and goes with it.
    auto moved = shift_line(static_cast<std::uint32_t>(col), inserted, at, count, kMaxCols);
    if (!moved || *moved < first) continue;
    out.emplace_back(*moved - first, std::move(c));
  }
  criteria = std::move(out);
}

// `cols_edit` is set only when columns or cells move sideways. `takes_columns` then tells whether
// a range gains or loses columns as a whole, rather than being touched in some of its rows.
void map_tables_and_filter(Sheet& s, const Edit& edit, std::optional<std::tuple<std::uint32_t, std::uint32_t, bool>> cols_edit,
                           const auto& takes_columns) {
  for (auto& t : s.tables) {
    const std::uint32_t first = t.range.start.col;
    // Column records and criteria are worked out against the old range, so this has to come before
    // `t.range` is replaced below.
    if (cols_edit && takes_columns(t.range)) {
      auto [at, count, inserted] = *cols_edit;
      shift_table_columns(t, at, count, inserted);
      shift_criteria(t.filter, first, at, count, inserted);
    }
    if (auto r = map_range(t.range, edit)) t.range = *r;
    else t.columns.clear();
  }
  std::erase_if(s.tables, [](const auto& t) { return t.columns.empty(); });
  if (s.autofilter) {
    auto r = map_range(s.autofilter->range, edit);
    if (!r) {
      s.autofilter.reset();
    } else {
      // Same order as for tables: the criteria need the old start column, so the new range is
      // stored last.
      if (cols_edit && takes_columns(s.autofilter->range)) {
        auto [at, count, inserted] = *cols_edit;
        shift_criteria(s.autofilter->criteria, s.autofilter->range.start.col, at, count, inserted);
      }
      s.autofilter->range = *r;
    }
  }
}

// A reference text as it reads after the edit; false when nothing in it moved.
bool rewrite_text(std::string& text, std::string_view host, std::string_view edited, const Edit& edit) {
  // `host` is the sheet that holds the text and `edited` the one the edit was made on; they differ
  // when a feature refers to another sheet.
  return map_text(text, [&](const formula::ast::Expr& e) { return formula::adjust::adjust(e, host, edited, edit); });
}

// Hands every formula text of a record to `f`, with the cell relative references count from.
struct TextVisitor {
  // Held by reference, so a visitor must not outlive the callback it was made with.
  const FeatureTextFn& f;
  CellRef anchor;
  bool changed = false;
  // `|=` doesn't short-circuit, so `f` still sees every text after the first change.
  void operator()(std::string& t) { changed |= f(t, anchor); }
  void operator()(std::optional<std::string>& t) {
    if (t) (*this)(*t);
  }
  void operator()(model::features::CfValueKind& k) {
    // Only the formula kind carries a text to rewrite; other kinds of threshold are passed over.
    if (auto* v = std::get_if<model::features::CfValueKind::Formula>(&k.v)) (*this)(v->value);
  }
  void operator()(model::features::CfRule& rule) {
    using R = model::features::CfRule;
    // Rules of a kind not listed here are left as they are.
    if (auto* c = std::get_if<R::CellIs>(&rule.v)) {
      (*this)(c->a);
      (*this)(c->b);
    } else if (auto* e = std::get_if<R::Expression>(&rule.v)) {
      (*this)(e->formula);
    } else if (auto* cs = std::get_if<R::ColorScale>(&rule.v)) {
      for (auto& [k, _] : cs->stops) (*this)(k);
    } else if (auto* db = std::get_if<R::DataBar>(&rule.v)) {
      (*this)(db->min);
      (*this)(db->max);
    } else if (auto* is = std::get_if<R::IconSet>(&rule.v)) {
      for (auto& k : is->thresholds) (*this)(k);
    }
  }
};

// Runs the visitor over copies of a record list; stores the copies only when something changed.
template <class T, class Visit>
bool visit_list(const std::vector<T>& list, std::optional<std::vector<T>>& out, const FeatureTextFn& f, Visit&& visit) {
  if (list.empty()) return false;
  // The callback edits texts in place, so it works on a copy and the list passed in stays
  // unchanged.
  std::vector<T> copy = list;
  bool changed = false;
  for (auto& item : copy) {
    TextVisitor v{f, {}};
    visit(v, item);
    changed |= v.changed;
  }
  // `out` stays empty when nothing changed, which `for_each_feature_text` takes as the sign not to
  // store this list.
  if (changed) out = std::move(copy);
  return changed;
}

}  // namespace shift_detail
}  // namespace

// Maps one zero-based line through an insert or delete. Inserting 2 at 5 keeps 4 and turns 5 into
// 7; deleting 2 at 5 removes 5 and 6 and turns 7 into 5. No value means the line was deleted or
// pushed to `limit` or beyond.
std::optional<std::uint32_t> shift_line(std::uint32_t n, bool inserted, std::uint32_t at, std::uint32_t count,
                                        std::uint32_t limit) {
  if (n < at) return n;
  if (inserted) {
    // The 64-bit sum keeps a large `count` from wrapping to a small line that would pass the limit
    // check.
    std::uint64_t moved = std::uint64_t(n) + count;
    if (moved >= limit) return std::nullopt;
    return static_cast<std::uint32_t>(moved);
  }
  const std::uint64_t end = std::uint64_t(at) + count;
  if (n < end) return std::nullopt;
  return static_cast<std::uint32_t>(n - count);
}

// Gives a range the same treatment as an area reference in a formula; no value means nothing of it
// is left.
std::optional<RangeRef> map_range(const RangeRef& range, const formula::adjust::Edit& edit) {
  using namespace shift_detail;
  if (spans_edited_axis(range, edit)) {
    // A whole column (row) is still whole after rows (columns) come or go; only a
    // block move can carry it, and only when it lies inside the block.
    return range;
  }
  formula::ast::Reference ref;
  ref.kind = formula::ast::RefKind::Area{{range.start.row, range.start.col, true, true},
                                         {range.end.row, range.end.col, true, true}};
  auto out = formula::adjust::adjust_ref(ref, edit);
  if (!out) return std::nullopt;
  RangeRef r = out->range();
  // The corners are put in order, so callers can rely on start not lying after end.
  return RangeRef{{std::min(r.start.row, r.end.row), std::min(r.start.col, r.end.col)},
                  {std::max(r.start.row, r.end.row), std::max(r.start.col, r.end.col)}};
}

// Keeps the column records in step with the table's width. It reads `table.range` as it was before
// the edit, so it must run before the range is mapped.
void shift_table_columns(model::features::Table& table, std::uint32_t at, std::uint32_t count, bool inserted) {
  const std::uint32_t first = table.range.start.col, last = table.range.end.col;
  auto& cols = table.columns;
  if (inserted) {
    // Only an insert strictly inside adds columns. For a table on columns 2 to 4, inserting at 3
    // or 4 widens it, while at 2 the whole table moves and at 5 it isn't touched.
    if (!(first < at && at <= last)) return;
    // Numbering starts after the current count and skips names already taken, ignoring ASCII case.
    // A table with three columns tries "Column4" first, and `k` carries on so that the next new
    // column tries a higher number.
    std::uint64_t k = cols.size();
    for (std::uint32_t i = 0; i < count; ++i) {
      std::string name;
      do {
        name = fmt::format("Column{}", ++k);
      } while (std::any_of(cols.begin(), cols.end(),
                           [&](const auto& c) { return core::text::iequals_ascii(c.name, name); }));
      model::features::TableColumn col;
      col.name = std::move(name);
      // Each new column goes right after the previous one, starting at the insert position; the
      // clamp covers a record list shorter than the range.
      std::size_t pos = std::min<std::size_t>(cols.size(), std::size_t(at - first) + i);
      cols.insert(cols.begin() + static_cast<std::ptrdiff_t>(pos), std::move(col));
    }
    return;
  }
  // `a` and `b` bound the deleted columns that lie in the table, `b` excluded. For a table on
  // columns 2 to 5, deleting 4 columns at 4 gives a = 4 and b = 6, so the records at offsets 2 and
  // 3 go.
  const std::uint64_t a = std::max(at, first);
  const std::uint64_t b = std::min<std::uint64_t>(std::uint64_t(last) + 1, std::uint64_t(at) + count);
  // `a < b` must be tested first: it guarantees that `b` is beyond `first`, so the unsigned
  // subtraction can't wrap. The size test keeps the erase within the list.
  if (a < b && cols.size() >= b - first)
    cols.erase(cols.begin() + static_cast<std::ptrdiff_t>(a - first), cols.begin() + static_cast<std::ptrdiff_t>(b - first));
}

// Expresses the object's far corner as a line plus an offset into it, so that the corner can later
// be moved like a cell.
Corner anchor_corner(const model::sheet::Sheet& sheet, const model::features::Anchor& anchor) {
  // A size that is negative or not finite counts as zero, which puts the far corner on the near
  // one.
  auto size = [](float v) { return std::isfinite(v) ? std::max<double>(v, 0) : 0.0; };
  const double x = sheet.col_left(anchor.cell.col) + anchor.dx + size(anchor.width);
  const double y = sheet.row_top(anchor.cell.row) + anchor.dy + size(anchor.height);
  Corner c;
  c.col = model::features::line_at(sheet.cols, core::addr::kMaxCols, x, sheet.default_col_width);
  c.row = model::features::line_at(sheet.rows, core::addr::kMaxRows, y, sheet.default_row_height);
  c.x = static_cast<float>(x - sheet.col_left(c.col));
  c.y = static_cast<float>(y - sheet.row_top(c.row));
  return c;
}

// Expects `sheet` to have its new line sizes already, while `corner` was measured with the old
// ones. `fallback` is where the near corner goes when its own line is deleted.
model::features::Anchor shift_anchor(const model::sheet::Sheet& sheet, const model::features::Anchor& anchor,
                                     const Corner& corner, bool columns, std::uint32_t fallback, bool inserted,
                                     std::uint32_t at, std::uint32_t count) {
  using namespace shift_detail;
  if (anchor.mode == AnchorMode::Absolute) return anchor;
  // Lines pushed past the end stay on the last line.
  auto move = [&](std::uint32_t n, std::uint32_t gone) {
    if (inserted && n >= at) return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(n) + count, limit_of(columns) - 1));
    return shift_line(n, inserted, at, count, limit_of(columns)).value_or(gone);
  };
  Anchor out = anchor;
  std::uint32_t& line = columns ? out.cell.col : out.cell.row;
  line = move(line, fallback);
  // Such an object follows its cell but keeps its size, so the far corner doesn't matter.
  if (anchor.mode == AnchorMode::MoveOnly) return out;
  Corner c = corner;
  std::uint32_t& far = columns ? c.col : c.row;
  far = move(far, line);
  // The size is measured again between the moved corners, so lines inserted between them stretch
  // the object. `max` keeps it from going negative.
  out.width = static_cast<float>(std::max(0.0, sheet.col_left(c.col) + c.x - (sheet.col_left(out.cell.col) + out.dx)));
  out.height = static_cast<float>(std::max(0.0, sheet.row_top(c.row) + c.y - (sheet.row_top(out.cell.row) + out.dy)));
  return out;
}

// Carries the sheet's features through an insert or delete of whole lines. The order matters:
// corners are measured first, then the line sizes change, and only then are the objects anchored
// again.
void shift_sheet_features(model::sheet::Sheet& s, bool columns, std::uint32_t at, std::uint32_t count, bool inserted) {
  using namespace shift_detail;
  const Edit edit = inserted ? Edit(Edit::Insert{at, count, columns}) : Edit(Edit::Delete{at, count, columns});
  move_spills(s, edit);
  const std::uint32_t limit = limit_of(columns);
  auto line_of = [&](std::uint32_t n) { return shift_line(n, inserted, at, count, limit); };
  // Moves a cell along the edited axis only; no value means that its line was deleted or pushed
  // off the sheet.
  auto cell_of = [&](CellRef c) -> std::optional<CellRef> {
    auto n = line_of(columns ? c.col : c.row);
    if (!n) return std::nullopt;
    (columns ? c.col : c.row) = *n;
    return c;
  };

  // Far corners are measured while the line sizes are still the old ones.
  std::vector<Corner> corners;
  // `reanchor` takes these corners by a running index, so the order charts, images, shapes,
  // slicers has to match its calls below.
  for (const auto& c : s.charts) corners.push_back(anchor_corner(s, c.anchor));
  for (const auto& i : s.images) corners.push_back(anchor_corner(s, i.anchor));
  for (const auto& sh : s.shapes) corners.push_back(anchor_corner(s, sh.anchor));
  for (const auto& sl : s.slicers) corners.push_back(anchor_corner(s, sl.anchor));

  model::features::LineMap& lines = columns ? s.cols : s.rows;
  if (inserted)
    lines.insert_lines(at, count, limit);
  else
    lines.remove_lines(at, count);

  map_range_features(s, edit);
  // A whole-column edit crosses every row, so every table takes part. For a row edit there is no
  // column change and only the ranges are mapped.
  map_tables_and_filter(s, edit, columns ? std::optional(std::tuple{at, count, inserted}) : std::nullopt,
                        [](const RangeRef&) { return true; });

  remap_keys(s.cell_pictures, cell_of);
  remap_keys(s.comments, cell_of);
  remap_keys(s.hyperlinks, cell_of);

  // Runs on across all four lists and must not be reset between the `reanchor` calls.
  std::size_t k = 0;
  // An object whose anchor stays is not written (a shared one is not copied).
  auto reanchor = [&](auto& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Anchor& a = std::as_const(list)[i].anchor;
      // Passing `at` as the fallback puts an object whose first line was deleted on the line that
      // closes the gap.
      Anchor next = shift_anchor(s, a, corners[k++], columns, at, inserted, at, count);
      if (!(next == a)) model::mut_at(list, i).anchor = next;
    }
  };
  reanchor(s.charts);
  reanchor(s.images);
  reanchor(s.shapes);
  reanchor(s.slicers);

  // A sparkline whose cell went away goes with it, so it never draws over moved data.
  std::vector<model::features::Sparkline> sparks;
  for (auto& sp : s.sparklines)
    if (auto to = cell_of(sp.cell)) {
      sp.cell = *to;
      sparks.push_back(std::move(sp));
    }
  s.sparklines = std::move(sparks);

  if (s.print.print_area) s.print.print_area = map_range(*s.print.print_area, edit);
  // Only the titles on the edited axis can move. They are widened to whole lines so that they can
  // be mapped as a reference, and are cleared when all of them are deleted.
  auto& titles = columns ? s.print.title_cols : s.print.title_rows;
  if (titles) {
    RangeRef r = columns ? RangeRef{{0, titles->first}, {kLastRow, titles->second}}
                         : RangeRef{{titles->first, 0}, {titles->second, kLastCol}};
    formula::ast::Reference ref;
    ref.kind = formula::ast::RefKind::Area{{r.start.row, r.start.col, true, true}, {r.end.row, r.end.col, true, true}};
    if (auto m = formula::adjust::adjust_ref(ref, edit)) {
      RangeRef mr = m->range();
      titles = columns ? std::pair{mr.start.col, mr.end.col} : std::pair{mr.start.row, mr.end.row};
    } else {
      titles.reset();
    }
  }
  auto& breaks = columns ? s.print.col_breaks : s.print.row_breaks;
  // A break on a deleted line goes away and the later ones move up: deleting 2 lines at 5 turns 3,
  // 6, 9 into 3, 7. Neighbours that come out equal are kept once.
  std::vector<std::uint32_t> kept;
  for (std::uint32_t b : breaks)
    if (auto to = line_of(b); to && (kept.empty() || kept.back() != *to)) kept.push_back(*to);
  breaks = std::move(kept);

  if (s.freeze) {
    std::uint32_t& frozen = columns ? s.freeze->second : s.freeze->first;
    // An insert right at the edge of the frozen part doesn't extend it; one before the edge does.
    if (at < frozen) {
      if (inserted) {
        frozen = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(frozen) + count, limit - 1));
      } else {
        // Only the deleted lines inside the frozen part are taken off. With 3 frozen, deleting 5
        // at 1 gives end = 3 and leaves 1 frozen.
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(at) + count, frozen);
        frozen -= static_cast<std::uint32_t>(end - at);
      }
    }
  }
  for (auto& p : s.pivots) {
    std::uint32_t& line = columns ? p.anchor.col : p.anchor.row;
    // A pivot table isn't dropped with its anchor line: after an insert that pushes it off, the
    // anchor stays on the last line, and after a delete it goes to the line at the edit.
    // `last_range` may still be cleared.
    line = line_of(line).value_or(inserted ? limit - 1 : std::min(at, limit - 1));
    if (p.last_range) p.last_range = map_range(*p.last_range, edit);
  }
  // A view cell with no new position keeps its old address, so the view still has a cell to point
  // to.
  for (CellRef* view : {&s.view_active, &s.view_top_left})
    if (auto to = cell_of(*view)) *view = *to;
}

// The counterpart for shifted cells. Lines themselves stay in place here, so line sizes, object
// anchors, print titles, page breaks and frozen lines aren't touched.
void shift_cell_features(model::sheet::Sheet& s, const formula::adjust::Edit& edit) {
  using namespace shift_detail;
  move_spills(s, edit);
  map_range_features(s, edit);

  // Filled only for a sideways shift. With a vertical one it stays empty, and `block` is then not
  // consulted.
  std::optional<std::tuple<std::uint32_t, std::uint32_t, bool>> cols_edit;
  RangeRef block;
  if (const auto* e = std::get_if<Edit::InsertCells>(&edit.v); e && e->columns) {
    block = e->range;
    cols_edit = std::tuple{e->range.start.col, static_cast<std::uint32_t>(e->range.cols()), true};
  } else if (const auto* d = std::get_if<Edit::DeleteCells>(&edit.v); d && d->columns) {
    block = d->range;
    cols_edit = std::tuple{d->range.start.col, static_cast<std::uint32_t>(d->range.cols()), false};
  }
  map_tables_and_filter(s, edit, cols_edit, [&](const RangeRef& r) {
    // A table gains or loses columns only if all its rows lie in the shifted band. With a band of
    // rows 2 to 6, a table on rows 3 to 5 does and one on rows 3 to 8 doesn't.
    return r.start.row >= block.start.row && r.end.row <= block.end.row;
  });

  // A single cell is mapped as a one-cell range, so comments, links and sparklines follow the same
  // rule as references.
  auto cell_of = [&](CellRef c) -> std::optional<CellRef> {
    auto r = map_range(RangeRef::cell(c), edit);
    if (!r) return std::nullopt;
    return r->start;
  };
  remap_keys(s.cell_pictures, cell_of);
  remap_keys(s.comments, cell_of);
  remap_keys(s.hyperlinks, cell_of);
  std::vector<model::features::Sparkline> sparks;
  for (auto& sp : s.sparklines)
    if (auto to = cell_of(sp.cell)) {
      sp.cell = *to;
      sparks.push_back(std::move(sp));
    }
  s.sparklines = std::move(sparks);
  if (s.print.print_area) s.print.print_area = map_range(*s.print.print_area, edit);
  for (auto& p : s.pivots) {
    // If the anchor cell itself is deleted, the anchor keeps its address and the pivot table
    // stays.
    if (auto to = cell_of(p.anchor)) p.anchor = *to;
    if (p.last_range) p.last_range = map_range(*p.last_range, edit);
  }
}

}  // namespace engine::cmd::sheet

namespace engine::cmd::sheet {

// Lets `f` edit the reference texts held by the sheet's features. It reads through a const sheet
// and collects changed copies, asking for a writable sheet only once something has changed. An
// index without a sheet does nothing.
void for_each_feature_text(model::workbook::Workbook& wb, std::size_t index, const FeatureTextFn& f) {
  using namespace shift_detail;
  const Sheet* s = wb.sheet(index);
  if (!s) return;
  // Relative references in a rule or validation count from the start of its first range; without
  // ranges the default cell stands in.
  auto first_cell = [](const std::vector<RangeRef>& ranges) { return ranges.empty() ? CellRef{} : ranges.front().start; };
  std::optional<std::vector<model::features::CondFormat>> cfs;
  std::optional<std::vector<model::features::Validation>> vals;
  std::optional<std::vector<model::features::Chart>> charts;
  std::optional<std::vector<model::features::Sparkline>> sparks;
  std::optional<std::vector<model::features::PivotTable>> pivots;
  std::optional<std::vector<model::features::Table>> tables;
  // `any` collects the results with `|=`, so every list is visited even after an earlier one has
  // changed.
  bool any = visit_list(s->cond_formats, cfs, f, [&](TextVisitor& v, auto& cf) {
    v.anchor = first_cell(cf.ranges);
    v(cf.rule);
  });
  any |= visit_list(s->validations, vals, f, [&](TextVisitor& v, auto& val) {
    v.anchor = first_cell(val.ranges);
    v(val.f1);
    v(val.f2);
  });
  // No anchor is set for charts, so their texts are passed with the default cell.
  any |= visit_list(s->charts, charts, f, [](TextVisitor& v, auto& c) {
    for (auto& se : c.series) {
      v(se.values);
      v(se.categories);
      v(se.name);
      v(se.bubble_sizes);
    }
    v(c.source);
  });
  any |= visit_list(s->sparklines, sparks, f, [](TextVisitor& v, auto& sp) {
    v.anchor = sp.cell;
    v(sp.source);
  });
  any |= visit_list(s->pivots, pivots, f, [](TextVisitor& v, auto& p) { v(p.source); });
  any |= visit_list(s->tables, tables, f, [](TextVisitor& v, auto& t) {
    // Column formulas count from the first row below the header: a table starting at row 4 with a
    // header gives row 5.
    v.anchor = {t.range.start.row + (t.header_row ? 1u : 0u), t.range.start.col};
    for (auto& c : t.columns) {
      v(c.formula);
      // The label holds a formula only for custom totals; otherwise it is plain text and must not
      // be parsed as a reference.
      if (c.totals == model::features::TotalsFn::Custom) v(c.totals_label);
    }
  });
  if (!any) return;
  auto* m = wb.sheet_mut(index);
  // Only the lists that changed are stored; the others stay as they are on the sheet.
  if (cfs) m->cond_formats = std::move(*cfs);
  if (vals) m->validations = std::move(*vals);
  if (charts) m->charts = std::move(*charts);
  if (sparks) m->sparklines = std::move(*sparks);
  if (pivots) m->pivots = std::move(*pivots);
  if (tables) m->tables = std::move(*tables);
}

void rewrite_feature_texts(model::workbook::Workbook& wb, std::string_view sheet_name,
                           const formula::adjust::Edit& edit) {
  using namespace shift_detail;
  // Goes through all sheets, because a chart or rule on one sheet can refer to the edited one.
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    // A copy of the name, since storing changed lists may replace the sheet object while the
    // callback still needs it.
    const std::string host = wb.sheets[i]->name;
    for_each_feature_text(wb, i, [&](std::string& text, CellRef) { return rewrite_text(text, host, sheet_name, edit); });
  }
}

void rewrite(model::workbook::Workbook& wb, std::string_view sheet_name, const formula::adjust::Edit& edit) {
  edit::rewrite_all_formulas(wb, sheet_name, edit);
}

// Passes the edits on as one list in a single call, instead of calling the one-edit form for each.
void rewrite(model::workbook::Workbook& wb, std::string_view sheet_name, std::span<const formula::adjust::Edit> edits) {
  edit::rewrite_all_formulas(wb, sheet_name, edits);
}

}  // namespace engine::cmd::sheet
