// Copy, cut, paste, paste special and the format painter, with the move of cut
// cells and the workbook-wide formula rewrite that follows it.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <span>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "calc/recalc.h"
#include "cmd/edit_parts.h"
#include "cmd/modules.h"
#include "core/parse.h"
#include "core/text.h"
#include "engine/clipboard_html.h"
#include "engine/display.h"
#include "engine/io_html.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "formula/adjust.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "model/workbook.h"

namespace engine::cmd::edit {

namespace {
namespace edit_clip_detail {

using Json = nlohmann::json;
using core::addr::kLastCol;
using core::addr::kLastRow;
using core::value::Value;
using model::cell::Cell;
using model::cell::CellPicture;
using model::style::StyleId;
using PicturePtr = std::shared_ptr<const CellPicture>;

// Limits the cells one paste special may cover, tiles included. A selection larger than this is
// not tiled either.
constexpr std::uint64_t kTileCells = 4'000'000;
constexpr std::uint64_t kPaintCells = 2'000'000;

// Which part of the copied cells a paste special takes; paste_special branches on it for each
// cell.
enum class What : std::uint8_t {
  All, Formulas, Values, Formats, Comments, Validation, AllExceptBorders, ColumnWidths, FormulasAndNumberFormats,
  ValuesAndNumberFormats
};

// Matching is exact and case-sensitive, and "notes" means the same as "comments". An unknown word
// gives nothing, which paste_special turns into an error.
std::optional<What> what_from(std::string_view s) {
  static constexpr std::pair<std::string_view, What> names[] = {
      {"all", What::All},
      {"formulas", What::Formulas},
      {"values", What::Values},
      {"formats", What::Formats},
      {"comments", What::Comments},
      {"notes", What::Comments},
      {"validation", What::Validation},
      {"allExceptBorders", What::AllExceptBorders},
      {"columnWidths", What::ColumnWidths},
      {"formulasAndNumberFormats", What::FormulasAndNumberFormats},
      {"valuesAndNumberFormats", What::ValuesAndNumberFormats},
  };
  for (const auto& [name, w] : names)
    if (name == s) return w;
  return std::nullopt;
}

// The modes that carry a formula across. In the others the source formula is not rebased, so the
// destination gets a value, a format or neither.
bool takes_formula(What w) {
  return w == What::All || w == What::AllExceptBorders || w == What::Formulas || w == What::FormulasAndNumberFormats;
}

// The sums are signed and 64 bits wide, so a move above row 0 shows up as a negative number
// instead of wrapping. A position off the sheet gives nothing.
std::optional<CellRef> offset_cell(CellRef c, std::int64_t dr, std::int64_t dc) {
  std::int64_t r = std::int64_t(c.row) + dr, k = std::int64_t(c.col) + dc;
  if (r < 0 || k < 0 || r > kLastRow || k > kLastCol) return std::nullopt;
  return CellRef{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(k)};
}

// Both corners must stay on the sheet; a range that would stick out is given up whole, not
// trimmed.
std::optional<RangeRef> offset_range(RangeRef r, std::int64_t dr, std::int64_t dc) {
  auto a = offset_cell(r.start, dr, dc), b = offset_cell(r.end, dr, dc);
  if (!a || !b) return std::nullopt;
  return RangeRef{*a, *b};
}

// Both ends are inclusive, so ranges that share a single cell intersect.
bool intersects(const RangeRef& a, const RangeRef& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

// Builds a block from its size and trims it at the sheet's edge. From B2, 3 rows and 2 columns
// give B2:C4. Both counts must be at least 1, because of the subtraction.
RangeRef clip_block(CellRef top_left, std::uint64_t rows, std::uint64_t cols) {
  return RangeRef{top_left, CellRef{static_cast<std::uint32_t>(std::min<std::uint64_t>(top_left.row + rows - 1, kLastRow)),
                                    static_cast<std::uint32_t>(std::min<std::uint64_t>(top_left.col + cols - 1, kLastCol))}};
}

// References without a sheet name get `sheet`, so they keep pointing where they did.
formula::ast::Expr qualify(const formula::ast::Expr& tree, std::string_view sheet) {
  // Nodes other than references, and references that already name a sheet, are handed back as they
  // are.
  return tree.map([&](formula::ast::Expr e) {
    const auto* r = e.get_if<formula::ast::Expr::Ref>();
    if (!r || !r->ref.sheet.is_own()) return e;
    formula::ast::Reference ref = r->ref;
    ref.sheet = formula::ast::SheetSel::one(sheet);
    return formula::ast::Expr::ref(std::move(ref));
  });
}

// A pasted formula: shifted by the offset for a copy, unchanged (qualified when it
// lands on another sheet) for a move; its array range follows while it stays on the sheet.
// A text that does not parse goes as it is.
model::cell::FormulaRef rebase(const model::cell::Formula& f, std::int64_t dr, std::int64_t dc, bool move,
                               std::optional<std::string_view> qualify_with) {
  // An array range that the offset would push off the sheet is dropped, and the formula goes on
  // without one.
  std::optional<RangeRef> array;
  if (f.array()) array = offset_range(*f.array(), dr, dc);
  if (!f.tree()) return model::cell::Formula::with_array(f, array);
  if (move) {
    if (!qualify_with) {
      if (f.array() == array) return model::cell::FormulaRef(model::cell::Formula::with_array(f, array));
      return model::cell::Formula::with_array(f, array);
    }
    // The formula now sits on another sheet, so its own-sheet references are given the old sheet's
    // name before the tree is used again. Without that they would read cells of the new sheet.
    return model::cell::Formula::from_expr_at(qualify(*f.expr_arc(), *qualify_with), f.anchor(), array, f.legacy());
  }
  // With no offset there is nothing to shift, so the formula is kept and only its array range is
  // set.
  if (dr == 0 && dc == 0) return model::cell::Formula::with_array(f, array);
  return model::cell::Formula::shifted(f, dr, dc, array);
}

// A value read as a number for a paste operation; nothing when it is not one.
std::optional<double> as_number(const Value& v) {
  using core::value::Kind;
  // Empty counts as 0 and true as 1, and text is trimmed and parsed, so " 12 " gives 12. Errors
  // and other kinds give nothing.
  switch (v.kind()) {
    case Kind::Empty: return 0.0;
    case Kind::Number: return v.as_number();
    case Kind::Bool: return v.as_bool() ? 1.0 : 0.0;
    case Kind::Text: {
      auto p = core::parse::parse_numeric(core::text::trim(v.as_text()), false);
      if (!p) return std::nullopt;
      return p->value;
    }
    // An array stands for its first element, read by the same rules; an empty array counts as 0.
    case Kind::Array: {
      const auto& a = v.as_array();
      if (a.size() == 0) return 0.0;
      return as_number(a.data()[0]);
    }
    default: return std::nullopt;
  }
}

Value finite_or_num(double x) {
  // An overflowing or undefined result becomes the Num error instead of an infinity or NaN stored
  // in a cell.
  if (!std::isfinite(x)) return Value(core::value::CellError::Num);
  // Negative zero compares equal to 0, so this also turns -0.0 into plain 0.
  return Value(x == 0 ? 0.0 : x);
}

// The styles of another workbook, each interned into the destination once.
class StyleMap {
 public:
  // The source workbook is held by reference and must outlive the map. `same` says that ids mean
  // the same styles on both sides, in which case map hands them back untouched.
  StyleMap(const model::workbook::Workbook& from, bool same) : from_(from), same_(same) {}
  StyleId map(StyleId id, model::workbook::Workbook& to) {
    if (same_) return id;
    auto it = ids_.find(id);
    if (it != ids_.end()) return it->second;
    // Style ids belong to one workbook, so the style itself is looked up in the source and
    // interned in the destination. The pair is remembered for later cells with the same id.
    StyleId out = to.styles.intern(from_.styles.get(id));
    ids_.emplace(id, out);
    return out;
  }

 private:
  const model::workbook::Workbook& from_;
  bool same_;
  std::unordered_map<StyleId, StyleId> ids_;
};

bool is_whole(const RangeRef& r) { return r.is_whole_cols() || r.is_whole_rows(); }

// The cells a paste made, in the order made, and the pictures among them.
struct Writes {
  // Filled by the loops of paste_special and emptied by store_writes. Keeping the writes apart
  // lets the loops read the destination as it was before the paste.
  std::vector<std::pair<CellRef, Cell>> cells;
  std::vector<std::pair<CellRef, PicturePtr>> pictures;
};

// Stores the cells a paste made. A large paste goes down in one pass per band, so that a
// band is rebuilt once instead of shifting its later rows for every inserted cell.
void store_writes(model::sheet::Sheet& dst, Writes& writes) {
  constexpr std::size_t kBulk = 4096;
  // Pictures at the written positions go first and the pasted ones are put in at the end, so a
  // cell pasted without a picture loses its old one.
  if (!dst.cell_pictures.empty())
    for (const auto& [at, cell] : writes.cells) dst.cell_pictures.erase(at);
  // From 4096 cells on, the whole list is handed over at once; below that the cells are set one by
  // one.
  if (writes.cells.size() >= kBulk) {
    dst.cells.put_all(std::move(writes.cells));
  } else {
    for (auto& [at, cell] : writes.cells) dst.cells.set(at, std::move(cell));
  }
  // The cells have been moved from by now, so the list is reset to a known empty state.
  writes.cells = {};
  for (auto& [at, pic] : writes.pictures) dst.cell_pictures.insert_or_assign(at, std::move(pic));
}

// The array areas of `sheet` lying wholly inside `block` that keep their values (those a
// recalculation would not give back): a paste carries them, values and all.
std::vector<std::pair<CellRef, RangeRef>> held_areas(const model::workbook::Workbook& wb, std::size_t sheet,
                                                     const RangeRef& block) {
  // The result follows the order of spill_ranges, sorted by anchor, which the binary search in
  // paste_special depends on.
  std::vector<std::pair<CellRef, RangeRef>> out;
  if (const auto* s = wb.sheet(sheet))
    for (const auto& [anchor, area] : s->spill_ranges)
      if (block.contains(area.start) && block.contains(area.end) && calc::recalc::keeps_area(wb, sheet, anchor))
        out.emplace_back(anchor, area);
  return out;
}

// Lays the areas read from `from` on `to`, moved by the offset.
void lay_areas(const model::sheet::Sheet& from, std::span<const std::pair<CellRef, RangeRef>> areas,
               model::sheet::Sheet& to, std::int64_t dr, std::int64_t dc) {
  for (const auto& [anchor, area] : areas) {
    // An area that would leave the sheet is skipped together with its values, so no half area is
    // laid.
    auto moved = offset_range(area, dr, dc);
    if (!moved) continue;
    to.spill_ranges.insert_or_assign(moved->start, *moved);
    // Spill values are ordered by row first, so the scan covers the area's rows and the contains
    // test drops values in other columns.
    for (auto v = from.spill_values.lower_bound(area.start); v != from.spill_values.end() && v->first.row <= area.end.row;
         ++v)
      if (area.contains(v->first))
        if (auto at = offset_cell(v->first, dr, dc)) to.spill_values.insert_or_assign(*at, v->second);
  }
}

}  // namespace edit_clip_detail
}  // namespace

// ------------------------------------------------------------ copy and cut

RangeRef clip_to_used(const model::sheet::Sheet& sheet, RangeRef r) {
  // Ordinary ranges pass unchanged. Whole columns or rows keep their start and end where the used
  // range ends: with A1:D20 used, column B becomes B1:B20. On an empty sheet a single cell is
  // left.
  if (!r.is_whole_cols() && !r.is_whole_rows()) return r;
  auto used = sheet.used_range();
  if (!used) return RangeRef::cell(r.start);
  return RangeRef{r.start, CellRef{std::min(r.end.row, std::max(r.start.row, used->end.row)),
                                   std::min(r.end.col, std::max(r.start.col, used->end.col))}};
}

// Joins several ranges into one block inside a copy of the workbook, so the rest of the clipboard
// code sees a single range. A1:A3 with C1:D3 becomes A1:C3, the second part moving one column
// left. Gives nothing when the ranges do not line up, overlap or would not fit on the sheet.
std::optional<std::pair<model::workbook::Workbook, RangeRef>> slide_together(const model::workbook::Workbook& wb,
                                                                             std::size_t sheet,
                                                                             const std::vector<RangeRef>& in) {
  using namespace edit_clip_detail;
  if (in.empty()) return std::nullopt;
  const auto* src = wb.sheet(sheet);
  if (!src) return std::nullopt;
  std::vector<RangeRef> ranges = in;
  const RangeRef& f = ranges.front();
  // Ranges that share their first and last row go side by side; otherwise they must share their
  // columns and are stacked.
  bool side = std::all_of(ranges.begin(), ranges.end(),
                          [&](const RangeRef& r) { return r.start.row == f.start.row && r.end.row == f.end.row; });
  bool stacked = !side && std::all_of(ranges.begin(), ranges.end(), [&](const RangeRef& r) {
    return r.start.col == f.start.col && r.end.col == f.end.col;
  });
  if (!side && !stacked) return std::nullopt;
  // The parts are joined in sheet order, whatever order they were selected in. The overlap test
  // below also needs this order, since it compares neighbours only.
  std::stable_sort(ranges.begin(), ranges.end(), [&](const RangeRef& a, const RangeRef& b) {
    return side ? a.start.col < b.start.col : a.start.row < b.start.row;
  });
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // Ends are inclusive, so a part starting on the line where the one before ends already
    // overlaps it. The same range selected twice is refused here as well.
    if (i > 0 && (side ? ranges[i - 1].end.col >= ranges[i].start.col : ranges[i - 1].end.row >= ranges[i].start.row))
      return std::nullopt;
    total += side ? ranges[i].cols() : ranges[i].rows();
  }
  const CellRef origin = ranges.front().start;
  // For A1:A3 with C1:D3 the total is 1 + 2 = 3 columns, so the last column index is 0 + 3 - 1 =
  // 2, column C.
  std::uint64_t last_row = side ? ranges.front().end.row : origin.row + total - 1;
  std::uint64_t last_col = side ? origin.col + total - 1 : ranges.front().end.col;
  if (last_row > kLastRow || last_col > kLastCol) return std::nullopt;
  RangeRef block{origin, CellRef{static_cast<std::uint32_t>(last_row), static_cast<std::uint32_t>(last_col)}};

  // Reading goes on from `wb` while the copy is written, so laying one part cannot overwrite
  // another that is still to be read.
  model::workbook::Workbook out = wb;
  model::sheet::Sheet& dst = *out.sheet_mut(sheet);
  // The block is emptied first. Otherwise cells from the gaps between the parts, column B in A1:A3
  // with C1:D3, would show through in the joined block.
  dst.take_cells(block);
  model::erase_if(dst.spill_values, [&](const auto& kv) { return block.contains(kv.first); });
  model::erase_if(dst.spill_ranges, [&](const auto& kv) { return block.contains(kv.first); });
  std::erase_if(dst.comments, [&](const auto& kv) { return block.contains(kv.first); });
  // A merge that merely touches the block goes too, since it would reach across cells that now
  // hold something else.
  std::erase_if(dst.merges, [&](const RangeRef& m) { return intersects(m, block); });
  if (side)
    dst.cols.erase(block.start.col, block.end.col);
  else
    dst.rows.erase(block.start.row, block.end.row);

  // The next free column or row of the block. Each part's offset is this minus its own start: the
  // part at C, index 2, placed at index 1 moves by -1.
  std::uint32_t running = side ? block.start.col : block.start.row;
  for (const RangeRef& r : ranges) {
    std::int64_t dr = side ? 0 : std::int64_t(running) - r.start.row;
    std::int64_t dc = side ? std::int64_t(running) - r.start.col : 0;
    auto put = [&](CellRef at, StyleId style) {
      auto to = offset_cell(at, dr, dc);
      if (!to) return;
      // The joined block holds values and styles but no formulas, so pasting several ranges pastes
      // results.
      dst.set_cell(*to, Cell(src->value(at), {}, style));
      if (auto pic = src->cell_pictures.find(at); pic != src->cell_pictures.end()) dst.cell_pictures[*to] = pic->second;
    };
    for (auto item : src->cells.iter_range(r)) put(item.pos, item.cell.style);
    // Spilled values have no stored cell of their own where the loop above found none. They are
    // put in here with style 0, or the block would show gaps.
    for (auto it = src->spill_values.lower_bound(r.start); it != src->spill_values.end() && it->first.row <= r.end.row; ++it)
      if (r.contains(it->first) && !src->cells.get(it->first)) put(it->first, 0);
    for (auto it = src->comments.lower_bound(r.start); it != src->comments.end() && it->first.row <= r.end.row; ++it)
      if (r.contains(it->first))
        if (auto to = offset_cell(it->first, dr, dc)) dst.comments.insert_or_assign(*to, it->second);
    for (const RangeRef& m : src->merges)
      if (r.contains(m.start) && r.contains(m.end))
        if (auto moved = offset_range(m, dr, dc)) dst.merges.push_back(*moved);
    // The records of lines a..b, moved on by `d`.
    auto copy_lines = [](const model::features::LineMap& from, model::features::LineMap& into, std::uint32_t a,
                         std::uint32_t b, std::int64_t d) {
      for (auto it = from.lower_bound(a); it != from.end() && it->first <= b; ++it)
        into.assign(static_cast<std::uint32_t>(std::max(it->first, a) + d),
                    static_cast<std::uint32_t>(std::min(it->second.last, b) + d), it->second.info);
    };
    if (side)
      copy_lines(src->cols, dst.cols, r.start.col, r.end.col, dc);
    else
      copy_lines(src->rows, dst.rows, r.start.row, r.end.row, dr);
    running += static_cast<std::uint32_t>(side ? r.cols() : r.rows());
  }
  return std::pair{std::move(out), block};
}

Result copy_impl(Session& session, const nlohmann::json& params, bool cut) {
  using namespace edit_clip_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto ranges = target_ranges(session, params);
  if (!ranges) return std::unexpected(ranges.error());
  // With no range given or selected, the active cell is copied.
  if (ranges->empty()) ranges->push_back(RangeRef::cell(doc.selection.active));
  // A cut later moves one block and rewrites the references to it, which several separate ranges
  // do not allow.
  if (cut && ranges->size() > 1) return std::unexpected(EngineError::msg(std::string(kMultipleSelections)));
  const auto* src = doc.workbook->sheet(*sheet);
  if (!src) return std::unexpected(EngineError::msg("no such sheet"));

  Clipboard clip;
  clip.sheet = *sheet;
  // This is the first range as it was selected, before whole columns or rows are trimmed to the
  // used part.
  clip.origin = ranges->front();
  clip.doc = doc.id;
  clip.cut = cut;
  if (ranges->size() == 1) {
    // For a single range the clipboard shares the document's workbook pointer; a new workbook is
    // built just for joined ranges.
    clip.workbook = doc.workbook;
    clip.range = clip_to_used(*src, ranges->front());
  } else {
    std::vector<RangeRef> parts;
    for (const auto& r : *ranges) parts.push_back(clip_to_used(*src, r));
    auto slid = slide_together(*doc.workbook, *sheet, parts);
    if (!slid) return std::unexpected(EngineError::msg(std::string(kMultipleSelections)));
    clip.workbook = std::make_shared<model::workbook::Workbook>(std::move(slid->first));
    clip.range = slid->second;
    // A filled `ranges` marks a joined block. paste_special refuses to link to one, because its
    // cells do not lie where the original cells do.
    clip.ranges = std::move(parts);
  }
  // paste compares incoming text with this one to tell whether the system clipboard still holds
  // this copy.
  clip.text = display::range_text(*clip.workbook, clip.sheet, clip.range).text;
  Json out = Json::object();
  // The HTML form is made on request, and the key is left out when none could be produced.
  if (bool_param(params, "html").value_or(false))
    if (auto html = io::range_html(*clip.workbook, clip.sheet, clip.range, clip.text.size())) out["html"] = std::move(*html);
  out["range"] = clip.range.a1();
  out["text"] = clip.text;
  clip.workbook->pin_results();
  // The old clipboard is replaced last, so a copy that fails earlier leaves it in place.
  session.clipboard = std::move(clip);
  return out;
}

Result copy(Session& s, const nlohmann::json& p) { return copy_impl(s, p, false); }
Result cut(Session& s, const nlohmann::json& p) { return copy_impl(s, p, true); }

Result clear_clipboard(Session& session, const nlohmann::json&) {
  session.clipboard.reset();
  // A format picked up by the painter is dropped along with the clipboard.
  session.format_painter.reset();
  return nlohmann::json();
}

// ------------------------------------------------------------ formula rewrite

void rewrite_all_formulas(model::workbook::Workbook& wb, std::string_view sheet_name,
                          const formula::adjust::Edit& edit) {
  // Passes the one edit on as a span of length 1, so both forms share the same walk.
  rewrite_all_formulas(wb, sheet_name, std::span<const formula::adjust::Edit>(&edit, 1));
}

void rewrite_all_formulas(model::workbook::Workbook& wb, std::string_view sheet_name,
                          std::span<const formula::adjust::Edit> edits) {
  using namespace edit_clip_detail;
  // Moves are told apart because their array ranges are not adjusted here: rebase has already
  // given a pasted formula its new range. The other edits shift the range in this function.
  auto structural = [](const formula::adjust::Edit& edit) {
    return !std::holds_alternative<formula::adjust::Edit::Move>(edit.v) &&
           !std::holds_alternative<formula::adjust::Edit::MoveToSheet>(edit.v);
  };
  // One walk over the cells; each formula takes the edits in their order.
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    const auto& sheet = *wb.sheets[i];
    // Sheet names are compared without regard to ASCII case.
    const bool on_edited = core::text::iequals_ascii(sheet.name, sheet_name);
    // Changes are gathered during the walk and applied after it, so the cells are not altered
    // while being iterated. A sheet without changes is not opened for writing.
    std::vector<std::pair<CellRef, model::cell::FormulaRef>> updates;
    for (auto item : sheet.cells.iter()) {
      const auto& f = item.cell.formula;
      if (!f) continue;
      auto tree = f->expr_arc();
      std::optional<RangeRef> array = f->array();
      // A text that does not parse keeps its words, but its area still moves with its cells.
      if (!tree && !(array && on_edited)) continue;
      std::optional<formula::ast::Expr> mapped = tree;
      for (const formula::adjust::Edit& edit : edits) {
        // Each edit works on the result of the one before, so their order matters.
        if (mapped) mapped = formula::adjust::adjust(*mapped, sheet.name, sheet_name, edit);
        if (structural(edit) && on_edited && array) {
          // The array range is dressed up as an absolute area reference, so that adjust_ref moves
          // it by the same rules as a reference in a formula. If nothing is left of it, the
          // formula loses its array range.
          formula::ast::Reference ref;
          ref.kind = formula::ast::RefKind::Area{{array->start.row, array->start.col, true, true},
                                                 {array->end.row, array->end.col, true, true}};
          auto moved = formula::adjust::adjust_ref(ref, edit);
          array = moved ? std::optional<RangeRef>(moved->range()) : std::nullopt;
        }
      }
      if (!tree) {
        // Without a tree there is no text to rewrite, so just the new array range is stored.
        if (array != f->array()) updates.emplace_back(item.pos, model::cell::Formula::with_array(*f, array));
        continue;
      }
      // An unchanged root node means that no edit touched the tree, which spares printing the
      // formula.
      if (mapped->same_node(*tree) && array == f->array()) continue;
      auto rewritten = model::cell::Formula::from_expr_at(*mapped, item.pos, array, f->legacy());
      // A rebuilt tree may still print the same text; such a cell is left alone.
      if (rewritten->text() == f->text() && array == f->array()) continue;
      updates.emplace_back(item.pos, std::move(rewritten));
    }
    if (updates.empty()) continue;
    auto* s = wb.sheet_mut(i);
    for (auto& [at, f] : updates)
      if (Cell* c = s->cells.get_mut(at)) c->formula = std::move(f);
  }
  for (const formula::adjust::Edit& edit : edits) {
    for (std::size_t n = 0; n < wb.names.size(); ++n) {
      std::string_view text = wb.names[n].formula;
      // The parser takes the text without its leading equals sign, which is put back afterwards if
      // the name had one. A name whose text does not parse keeps it.
      bool eq = text.starts_with('=');
      if (eq) text.remove_prefix(1);
      auto tree = formula::parser::parse_syntax(text);
      if (!tree) continue;
      auto mapped = formula::adjust::adjust(*tree, "", sheet_name, edit);
      if (mapped.same_node(*tree)) continue;
      wb.names.mut(n).formula = (eq ? "=" : "") + formula::printer::print(mapped);
    }
    // Formula texts kept outside cells and names take the same edits, in the same order.
    sheet::rewrite_feature_texts(wb, sheet_name, edit);
  }
}

// ------------------------------------------------------------ paste special

Result paste_special(Session& session, const nlohmann::json& params) {
  using namespace edit_clip_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  if (!session.clipboard) return std::unexpected(EngineError::msg(std::string(kNothingToPaste)));
  const Clipboard clip = *session.clipboard;  // shared snapshot; the record may go after a move
  std::string what_text(str_param(params, "what").value_or("all"));
  auto what = what_from(what_text);
  if (!what) return std::unexpected(bad("edit.pasteSpecial", fmt::format("unknown `what`: {}", what_text)));
  std::string op(str_param(params, "operation").value_or("none"));
  const bool skip_blanks = bool_param(params, "skipBlanks").value_or(false);
  const bool transpose = bool_param(params, "transpose").value_or(false);
  const bool link = bool_param(params, "link").value_or(false);
  // A joined block lives in a workbook built for the clipboard, so there is no real range for a
  // link to name.
  if (link && !clip.ranges.empty()) return std::unexpected(EngineError::msg(std::string(kMultipleSelections)));

  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto at = cell_param_on(session, params, "at", *sheet);
  if (!at) return std::unexpected(at.error());
  const Selection& sel = doc.selection;
  const RangeRef last = sel.ranges.empty() ? RangeRef::cell(sel.active) : sel.ranges.back();
  // An explicit `at` wins; otherwise the paste starts at the top left of the last selected range,
  // or at the active cell.
  const CellRef top = at->value_or(last.start);
  // Height and width of one pasted tile, which trade places when transposing.
  const std::uint64_t bh = transpose ? clip.range.cols() : clip.range.rows();
  const std::uint64_t bw = transpose ? clip.range.rows() : clip.range.cols();
  std::uint64_t row_copies = 1, col_copies = 1;
  // The selection is filled with tiles if it is an exact multiple of the block and no `at` was
  // given. A 2 by 1 block on a 6 by 3 selection makes 3 by 3 tiles; on 5 rows it is pasted once.
  if (!*at && last.start != last.end && last.rows() % bh == 0 && last.cols() % bw == 0 && !is_whole(last) &&
      last.rows() * last.cols() <= kTileCells) {
    row_copies = last.rows() / bh;
    col_copies = last.cols() / bw;
  }
  // The whole paste (every tile, cut at the sheet's edge) is held to the tiling cap
  // before anything is read or allocated.
  const std::uint64_t rows_in = std::min<std::uint64_t>(bh * row_copies, std::uint64_t(kLastRow) + 1 - top.row);
  const std::uint64_t cols_in = std::min<std::uint64_t>(bw * col_copies, std::uint64_t(kLastCol) + 1 - top.col);
  if (rows_in * cols_in > kTileCells) return std::unexpected(bad("edit.pasteSpecial", "range too large"));
  const bool same_doc = doc.id == clip.doc;
  // A cut becomes a move just when everything is pasted in the same document. Pasted as values,
  // for example, it works like a copy and leaves the source cells in place.
  const bool move = same_doc && *what == What::All && clip.cut;
  // A link names a sheet, not a workbook: from another document it would point at
  // a sheet of this one.
  if (link && !same_doc) return std::unexpected(EngineError::msg(std::string(kLinkAcrossWorkbooks)));
  // The source sheet is looked up in the clipboard's workbook, which may differ from the one being
  // pasted into.
  const auto* snap = clip.workbook->sheet(clip.sheet);
  if (!snap) return std::unexpected(EngineError::msg(std::string(kSheetGone)));
  const std::string src_name = snap->name;
  const bool arithmetic = op == "add" || op == "subtract" || op == "multiply" || op == "divide";

  // Areas that keep their values are pasted whole with them (a recalculation would not
  // give them back); only a plain paste of everything carries them.
  const bool carries = (*what == What::All || *what == What::AllExceptBorders) && !transpose && op == "none" && !link;
  // A move lifts its cells from the document as it is now, so the areas are looked up there; a
  // copy uses the clipboard's workbook.
  const auto held = carries ? held_areas(move ? *doc.workbook : *clip.workbook, clip.sheet, clip.range)
                            : std::vector<std::pair<CellRef, RangeRef>>{};
  // Keeps hold of the workbook from before the paste, which check_arrays needs at the end to
  // compare with the result.
  const WorkbookPtr current = doc.workbook;
  auto held_anchor = [&](CellRef at) {  // `held` comes in anchor order
    auto it = std::lower_bound(held.begin(), held.end(), at, [](const auto& h, CellRef c) { return h.first < c; });
    return it != held.end() && it->first == at;
  };

  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto& wb = ctx.workbook;
    std::map<CellRef, Cell> taken;
    std::map<CellRef, PicturePtr> taken_pictures;
    std::map<CellRef, model::features::Comment> taken_comments;
    if (move) {
      auto srcp = ctx.sheet_mut(clip.sheet);
      if (!srcp) return std::unexpected(srcp.error());
      auto& s = **srcp;
      // This check comes before the cells are taken out, so a refused move has not touched them
      // yet.
      if (auto whole = check_array_move(wb, clip.sheet, clip.range); !whole) return whole;
      for (const auto& [pos, pic] : s.cell_pictures)
        if (clip.range.contains(pos)) taken_pictures.emplace(pos, pic);
      // The source is emptied before the destination is written. When A1:A3 moves to A2:A4, the
      // cells are read from `taken`, so the overlap neither loses nor doubles a value.
      for (auto& [pos, cell] : s.take_cells(clip.range)) {
        ctx.changed.emplace_back(clip.sheet, pos);
        taken.emplace(pos, std::move(cell));
      }
      // Comments travel with their cells on a move instead of staying behind.
      for (auto it = s.comments.begin(); it != s.comments.end();) {
        if (clip.range.contains(it->first)) {
          taken_comments.emplace(it->first, std::move(it->second));
          it = s.comments.erase(it);
        } else {
          ++it;
        }
      }
    }
    auto dstp = ctx.sheet_mut(*sheet);
    if (!dstp) return std::unexpected(dstp.error());
    model::sheet::Sheet& dst = **dstp;
    const bool other_sheet = *sheet != clip.sheet;
    // Within one document style ids are used as they are; from another document each style is
    // interned on first use.
    StyleMap styles(*clip.workbook, same_doc);
    const Cell empty_cell;
    // What the source shows is read only where it is pasted or tested.
    const bool reads_shown = skip_blanks || *what == What::Values || *what == What::ValuesAndNumberFormats;
    Writes writes;
    bool unparsed = false;
    // The cap checked above bounds this reservation.
    writes.cells.reserve(rows_in * cols_in);
    ctx.changed.reserve(ctx.changed.size() + rows_in * cols_in);

    for (std::uint64_t rc = 0; rc < row_copies; ++rc)
      for (std::uint64_t cc = 0; cc < col_copies; ++cc)
        for (std::uint32_t r = 0; r < clip.range.rows(); ++r)
          for (std::uint32_t c = 0; c < clip.range.cols(); ++c) {
            // Transposing swaps the offsets inside the block: the cell in its first row and third
            // column, pasted at B2, lands on B4. Each further tile adds bh rows or bw columns.
            std::uint64_t drow = top.row + (transpose ? c : r) + rc * bh;
            std::uint64_t dcol = top.col + (transpose ? r : c) + cc * bw;
            // Cells past the sheet's edge are left out without an error.
            if (drow > kLastRow || dcol > kLastCol) continue;
            const CellRef to{static_cast<std::uint32_t>(drow), static_cast<std::uint32_t>(dcol)};
            const CellRef from{clip.range.start.row + r, clip.range.start.col + c};
            const Cell* src = nullptr;
            PicturePtr src_pic;
            // A move reads the cells just lifted from the document, while a copy reads the
            // clipboard's workbook.
            if (move) {
              if (auto it = taken.find(from); it != taken.end()) src = &it->second;
              if (auto it = taken_pictures.find(from); it != taken_pictures.end()) src_pic = it->second;
            } else {
              src = snap->cells.get(from);
              if (auto it = snap->cell_pictures.find(from); it != snap->cell_pictures.end()) src_pic = it->second;
            }
            // A position without a stored cell acts as an empty one, so pasting it clears the
            // destination unless blanks are skipped.
            if (!src) src = &empty_cell;
            const Value* shown = reads_shown ? snap->value_ref(from) : nullptr;
            // A cell with a formula or a picture does not count as blank, even when it shows
            // nothing.
            if (skip_blanks && !src_pic && (!shown || shown->is_empty()) && !src->formula) continue;

            const Cell* cur = dst.cells.get(to);
            // The new cell starts as a copy of the destination, so whatever the chosen mode does
            // not set stays as it was. `dest` keeps the old state for the operation and the border
            // handling.
            Cell out = cur ? *cur : Cell();
            const Cell dest = out;
            PicturePtr pic;
            if (auto it = dst.cell_pictures.find(to); it != dst.cell_pictures.end()) pic = it->second;
            const PicturePtr dest_pic = pic;

            if (link) {
              // A link is a plain reference such as =A1, with the quoted sheet name in front when
              // it points to another sheet.
              std::string ref = other_sheet ? formula::printer::quote_sheet(src_name) + "!" : std::string();
              from.append_a1(ref);
              out.formula = model::cell::Formula::create(ref);
              out.value = Value();
              pic = nullptr;
            } else {
              // The offset is worked out per cell, so relative references also come out right in
              // later tiles and in a transposed block.
              const std::int64_t dr = std::int64_t(to.row) - from.row, dc = std::int64_t(to.col) - from.col;
              model::cell::FormulaRef pasted;
              if (src->formula && takes_formula(*what))
                pasted = rebase(*src->formula, dr, dc, move, other_sheet ? std::optional<std::string_view>(src_name) : std::nullopt);
              switch (*what) {
                case What::All:
                case What::AllExceptBorders:
                case What::Formulas:
                case What::FormulasAndNumberFormats:
                  // The formula is replaced even when the source has none, so pasting a constant
                  // over a formula removes it. A formula that parses starts without a value,
                  // except at the anchor of a held area, whose values are carried along.
                  out.formula = pasted;
                  // A text that does not parse is never computed: its value goes with it.
                  out.value = pasted && pasted->tree() && !held_anchor(from) ? Value() : src->value;
                  // One such formula is enough to ask for a full recalculation after the loops.
                  unparsed = unparsed || (pasted && !pasted->tree());
                  pic = src_pic;
                  if (*what == What::All) out.style = styles.map(src->style, wb);
                  if (*what == What::AllExceptBorders) {
                    // The destination's borders are put onto the source's style, so the rest of
                    // the look comes from the source.
                    auto borders = wb.styles.get(dest.style).borders;
                    out.style = wb.styles.derive(styles.map(src->style, wb),
                                                 [&](model::style::Style& st) { st.borders = borders; });
                  }
                  if (*what == What::FormulasAndNumberFormats) {
                    // Only the number format is taken from the source style; the remaining style
                    // stays the destination's.
                    auto fmt = clip.workbook->styles.get(src->style).num_fmt;
                    out.style = wb.styles.derive(dest.style, [&](model::style::Style& st) { st.num_fmt = fmt; });
                  }
                  break;
                case What::Values:
                case What::ValuesAndNumberFormats:
                  // The formula goes and the shown value takes its place, which for a spilled
                  // position is the value it displays.
                  out.formula = {};
                  out.value = shown ? *shown : Value();
                  pic = src_pic;
                  if (*what == What::ValuesAndNumberFormats) {
                    auto fmt = clip.workbook->styles.get(src->style).num_fmt;
                    out.style = wb.styles.derive(dest.style, [&](model::style::Style& st) { st.num_fmt = fmt; });
                  }
                  break;
                case What::Formats: out.style = styles.map(src->style, wb); break;
                default: break;
              }
              bool operates = *what == What::All || *what == What::Formulas || *what == What::Values ||
                              *what == What::ValuesAndNumberFormats;
              // An operation applies to pasted constants. Where the paste brings in a formula,
              // that formula simply replaces the destination.
              if (operates && !out.formula && op != "none") {
                // The destination is the left operand: 10 in the destination and 4 pasted with
                // subtract give 6.
                const Value& d = dest.value;
                Value p = out.value;
                // A picture on either side cannot be calculated with, so the cell becomes a Value
                // error and holds no picture.
                if (dest_pic || pic) {
                  p = Value(core::value::CellError::Value);
                  pic = nullptr;
                }
                // The pasted side must be a real number or empty. Text "5" added to 10 is not
                // converted; it replaces the 10.
                const bool p_num_kind = p.is_empty() || p.is_number();
                auto dn = as_number(d), pn = as_number(p);
                Value result;
                // The destination may also be text that reads as a number, so "12" plus 3 gives
                // 15. A boolean destination is not calculated with and takes the pasted value.
                if (dn && pn && (d.is_empty() || d.is_number() || d.is_text()) && p_num_kind) {
                  // An empty pasted cell counts as 0, so dividing by it gives Div0.
                  double a = *dn, b = *pn;
                  if (op == "add") result = finite_or_num(a + b);
                  else if (op == "subtract") result = finite_or_num(a - b);
                  else if (op == "multiply") result = finite_or_num(a * b);
                  else if (op == "divide") result = b == 0 ? Value(core::value::CellError::Div0) : finite_or_num(a / b);
                  else result = p;
                } else if ((d.is_text() || d.is_error()) && p_num_kind) {
                  // Text that is not a number, or an error, stays in the destination when a number
                  // or a blank is applied to it.
                  result = d;
                } else {
                  result = p;
                }
                out.value = result;
                // A destination formula is kept and extended: =A1+B1 multiplied by 5 becomes
                // =(A1+B1)*5. Without the parentheses just B1 would be multiplied.
                if (dest.formula && p_num_kind && arithmetic) {
                  std::string_view sym = op == "add" ? "+" : op == "subtract" ? "-" : op == "multiply" ? "*" : "/";
                  out.formula = model::cell::Formula::create(
                      fmt::format("=({}){}{}", dest.formula->text(), sym, core::value::number_to_text(pn.value_or(0))));
                  // The value computed above belongs to the old result, so it is cleared and the
                  // new formula gets its own.
                  out.value = Value();
                }
              }
            }

            // These two modes write to the sheet directly and add no cell to `writes`, so values,
            // formulas and styles stay untouched. A source without a comment or column record
            // leaves the destination's own.
            if (*what == What::Comments || *what == What::ColumnWidths) {
              if (*what == What::Comments) {
                if (auto it = snap->comments.find(from); it != snap->comments.end()) dst.comments.insert_or_assign(to, it->second);
              } else if (const auto* info = snap->cols.find(from.col)) {
                dst.cols.set(to.col, *info);
              }
              ctx.changed.emplace_back(*sheet, to);
              continue;
            }
            if (*what == What::All) {
              if (move) {
                // On a move the comments come from those lifted earlier, since they are no longer
                // on the source sheet.
                if (auto it = taken_comments.find(from); it != taken_comments.end()) dst.comments.insert_or_assign(to, it->second);
              } else if (auto it = snap->comments.find(from); it != snap->comments.end()) {
                dst.comments.insert_or_assign(to, it->second);
              }
            }
            // Storing waits until the loops are done, so every tile sees the destination as it was
            // before the paste.
            writes.cells.emplace_back(to, std::move(out));
            if (pic) writes.pictures.emplace_back(to, std::move(pic));
            ctx.changed.emplace_back(*sheet, to);
          }
    store_writes(dst, writes);

    if ((*what == What::All || *what == What::Formats) && !transpose) {
      const std::int64_t dr = std::int64_t(top.row) - clip.range.start.row, dc = std::int64_t(top.col) - clip.range.start.col;
      for (const RangeRef& m : snap->merges) {
        if (!clip.range.contains(m.start) || !clip.range.contains(m.end)) continue;
        auto moved = offset_range(m, dr, dc);
        if (!moved) continue;
        // Merges already in the way are removed first, so that the pasted one overlaps no other.
        std::erase_if(dst.merges, [&](const RangeRef& x) { return intersects(x, *moved); });
        dst.merges.push_back(*moved);
      }
    }
    if (move) {
      // Describes the move to the formula rewrite: within one sheet the block changes place,
      // otherwise it also changes sheet.
      formula::adjust::Edit edit = other_sheet
          ? formula::adjust::Edit(formula::adjust::Edit::MoveToSheet{dst.name, clip.range, top})
          : formula::adjust::Edit(formula::adjust::Edit::Move{clip.range, top});
      // The areas are laid on the new sheet before move_spills runs, because they are read from
      // the source sheet that it changes.
      if (other_sheet) lay_areas(*wb.sheet(clip.sheet), held, dst, std::int64_t(top.row) - clip.range.start.row,
                                 std::int64_t(top.col) - clip.range.start.col);
      // A transposed block cannot keep an area's shape: what moved is computed again.
      move_spills(*wb.sheet_mut(clip.sheet), transpose ? formula::adjust::Edit(formula::adjust::Edit::MoveToSheet{
                                                             dst.name, clip.range, top})
                                                       : edit);
      // This runs after store_writes, so references inside the moved formulas are updated together
      // with those elsewhere that point at the block.
      rewrite_all_formulas(wb, src_name, edit);
      ctx.full_recalc = true;
    } else if (!held.empty() || unparsed) {
      // Each tile gets its own copy of the areas; with a block 3 rows high, the second tile's
      // offset is 3 rows more than the first's.
      const auto* from = clip.workbook->sheet(clip.sheet);
      for (std::uint64_t rc = 0; rc < row_copies; ++rc)
        for (std::uint64_t cc = 0; cc < col_copies; ++cc)
          lay_areas(*from, held, dst, std::int64_t(top.row + rc * bh) - clip.range.start.row,
                    std::int64_t(top.col + cc * bw) - clip.range.start.col);
      // Only a whole recalculation leaves the pasted formulas their values.
      ctx.full_recalc = true;
    }
    // This check needs the finished sheet, so it comes after the cells and areas are in place. A
    // failure is returned from the transaction.
    if (ctx.full_recalc)
      if (auto r = check_arrays(*current, wb); !r) return r;
    // The new selection covers all tiles, trimmed at the sheet's edge.
    RangeRef area = clip_block(top, row_copies * bh, col_copies * bw);
    ctx.selection = Selection{{area}, top, top};
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // A cut can be pasted as a move once. The clipboard goes only after success, so a failed move
  // can be tried again.
  if (move) session.clipboard.reset();
  return Json{{"pasted", session.docs[session.active].selection.a1()}};
}

// ------------------------------------------------------------ paste

std::vector<std::vector<std::string>> split_grid(std::string_view text) {
  // Splits tab-separated text into rows of cells: "a\tb\nc" gives a row with a and b and a row
  // with c. Rows may differ in length, and nothing pads them.
  std::vector<std::vector<std::string>> grid;
  std::vector<std::string> row;
  std::string cell;
  // `fresh` is true at the start of a cell, the one place where a quote opens a quoted cell. In 5"
  // the quote is an ordinary character.
  bool quoted = false, fresh = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    // Inside quotes, tabs and line breaks, carriage returns included, belong to the cell. A quote
    // that is not closed takes in the rest of the text.
    if (quoted) {
      if (ch == '"') {
        // Two quotes in a row stand for one, so "a""b" in quotes reads as a"b. The extra step of i
        // skips the second.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cell += ch;
      }
      continue;
    }
    if (ch == '\t') {
      row.push_back(std::move(cell));
      cell.clear();
      fresh = true;
    } else if (ch == '\n') {
      row.push_back(std::move(cell));
      cell.clear();
      grid.push_back(std::move(row));
      row.clear();
      fresh = true;
    } else if (ch == '\r') {
      // dropped
    } else if (ch == '"' && fresh) {
      quoted = true;
      fresh = false;
    } else {
      cell += ch;
      fresh = false;
    }
  }
  // Adds a last row that has no line break after it. Text that ends in a line break gets no extra
  // empty row, while one ending in a tab gets a last empty cell.
  if (!cell.empty() || !row.empty()) {
    row.push_back(std::move(cell));
    grid.push_back(std::move(row));
  }
  return grid;
}

namespace {
namespace edit_clip_detail {

// A cell whose shown text another program recorded as a number holds that number: the
// text only guides the format. Read as typed, "1/2" recorded as 0.5 would be a date.
// `before` is the destination's style before the text was converted.
void numeric_from_html(model::workbook::Workbook& wb, Cell& cell, const clip_html::HtmlCell& html,
                       std::string_view pasted, model::style::StyleId before) {
  // Only a plain text or number can be corrected, and only if the HTML recorded a number for the
  // cell.
  if (!html.num || cell.formula || !(cell.value.is_text() || cell.value.is_number())) return;
  // A cell formatted as text keeps what was typed.
  if (wb.styles.get(cell.style).num_fmt.code() == "@") return;
  // The HTML table and the pasted text are matched by position, so the number is used only if both
  // show the same text there.
  if (clip_html::normalized(html.text) != clip_html::normalized(pasted)) return;
  const Value recorded = finite_or_num(*html.num);
  // Read as the source holds it: the format the reading gave shows it as it was shown.
  if (cell.value == recorded) return;
  // Read as another number: the format that reading brought shows another value.
  if (cell.value.is_number()) {
    // For "1/2" recorded as 0.5, the date format that came with the reading is swapped for the
    // destination's earlier one, since it would show 0.5 as a date.
    const model::style::NumFmt was = wb.styles.get(before).num_fmt;
    cell.style = wb.styles.derive(cell.style, [&](model::style::Style& st) { st.num_fmt = was; });
  }
  cell.value = recorded;
  // A cell still in General has no format of its own yet, so one is looked for that fits the
  // pasted text and its number.
  if (wb.styles.get(cell.style).num_fmt.code() == "General")
    if (auto code = clip_html::format_for(pasted, *html.num))
      cell.style = wb.styles.derive(cell.style, [&](model::style::Style& st) { st.num_fmt = model::style::NumFmt::create(*code); });
}

// Programs differ in whether copied text ends in a line break, so paste compares texts without
// those endings.
std::string_view trim_line_ends(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

Result paste_text(Session& session, const nlohmann::json& params, std::string_view text) {
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto at = cell_param_on(session, params, "at", *sheet);
  if (!at) return std::unexpected(at.error());
  const Selection& sel = (*docp)->selection;
  // As in paste_special, `at` comes first, then the start of the last selected range, then the
  // active cell.
  const CellRef top = at->value_or(sel.ranges.empty() ? sel.active : sel.ranges.back().start);
  std::optional<clip_html::HtmlTable> html;
  if (auto h = str_param(params, "html")) html = clip_html::table_cells(*h);
  const auto grid = split_grid(text);
  // The widest row sets the width of the new selection and the `cols` reported back.
  std::size_t cols = 0;
  for (const auto& row : grid) cols = std::max(cols, row.size());

  bool cut = false;
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(*sheet);
    if (!sp) return std::unexpected(sp.error());
    for (std::size_t i = 0; i < grid.size(); ++i)
      for (std::size_t j = 0; j < grid[i].size(); ++j) {
        std::uint64_t r = top.row + i, c = top.col + j;
        // Cells past the edge are dropped, but the reported size still counts the whole grid.
        if (r > kLastRow || c > kLastCol) continue;
        CellRef to{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};
        const std::string& typed = grid[i][j];
        // Read before the conversion, which is handed the whole workbook; numeric_from_html needs
        // the earlier style to go back to its number format.
        const model::style::StyleId before = (*ctx.sheet_mut(*sheet))->style_id(to);
        // There are three outcomes: a cell to store, success without a cell, which removes the
        // destination cell, and a refusal, which stores the text itself.
        auto conv = input_to_cell(typed, *sheet, to.row, to.col, ctx.workbook, &cut);
        // Text the input conversion refuses arrives as the text itself.
        std::optional<Cell> cell =
            conv ? std::move(*conv) : std::optional<Cell>(Cell(Value(cell_text(typed, cut)), {}, 0));
        if (cell && conv && html)
          if (auto h = html->cell(i, static_cast<std::uint32_t>(std::min<std::size_t>(j, UINT32_MAX))))
            numeric_from_html(ctx.workbook, *cell, *h, typed, before);
        // The sheet is fetched anew here instead of being kept from before the conversion, which
        // works on the workbook in between.
        auto* s = *ctx.sheet_mut(*sheet);
        if (cell)
          s->set_cell(to, std::move(*cell));
        else
          s->remove_cell(to);
        ctx.changed.emplace_back(*sheet, to);
      }
    // The selection belongs to the active sheet, so pasting into another one leaves it as it is.
    if (!grid.empty() && cols > 0 && *sheet == ctx.workbook.active_sheet)
      ctx.selection = Selection{{clip_block(top, grid.size(), cols)}, top, top};
    return {};
  });
  if (!done) return std::unexpected(done.error());
  Json result{{"cols", cols}, {"rows", grid.size()}};
  note_cut_texts(result, cut);
  return result;
}

}  // namespace edit_clip_detail
}  // namespace

Result paste(Session& session, const nlohmann::json& params) {
  using namespace edit_clip_detail;
  if (!session.has_doc()) return std::unexpected(EngineError::no_workbook());
  auto text = str_param(params, "text");
  // Text equal to the clipboard's own, apart from line ends, means the copy was made here, so the
  // richer paste with formulas and styles is used. Different text came from elsewhere and is
  // pasted as text.
  if (text && !(session.clipboard && trim_line_ends(session.clipboard->text) == trim_line_ends(*text)))
    return paste_text(session, params, *text);
  if (!session.clipboard) return std::unexpected(EngineError::msg(std::string(kNothingToPaste)));
  Json special{{"what", "all"}};
  // Only the position and the sheet are passed on, so a plain paste cannot be given an operation
  // or a transpose.
  special["at"] = params.is_object() && params.contains("at") ? params["at"] : Json();
  // The sheet asked for is the sheet pasted into, as for text.
  if (params.is_object() && params.contains("sheet")) special["sheet"] = params["sheet"];
  return paste_special(session, special);
}

// ------------------------------------------------------------ format painter

Result format_painter(Session& session, const nlohmann::json& params) {
  using namespace edit_clip_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  // One command does both halves: without a range to apply to it picks up a format, with one it
  // paints.
  std::optional<RangeRef> apply;
  if (auto text = str_param(params, "apply")) apply = RangeRef::parse(split_sheet(*text).reference);
  if (!apply) {
    const Selection& sel = doc.selection;
    // The workbook is kept along with the range, so the format can later be painted into another
    // document.
    session.format_painter = FormatPainter{doc.workbook, static_cast<std::size_t>(doc.workbook->active_sheet),
                                           sel.ranges.empty() ? RangeRef::cell(sel.active) : sel.ranges.back(),
                                           bool_param(params, "sticky").value_or(false)};
    return Json();
  }
  if (!session.format_painter) return std::unexpected(EngineError::msg(std::string(kPickUpFirst)));
  // Works on a copy, because the session's record may be reset at the end.
  const FormatPainter pick = *session.format_painter;
  RangeRef dest = *apply;
  // A single target cell grows to the size of the picked range: a 2 by 3 pick applied to B2 paints
  // B2:D3.
  if (dest.start == dest.end) dest = clip_block(dest.start, pick.range.rows(), pick.range.cols());
  const std::size_t sheet = static_cast<std::size_t>(doc.workbook->active_sheet);
  // Style ids can be used directly if it is the same workbook or the style tables are equal;
  // otherwise StyleMap translates them.
  const bool same_ids = pick.workbook == doc.workbook || pick.workbook->styles == doc.workbook->styles;

  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    ctx.selection = Selection{{dest}, dest.start, dest.start};
    const auto* from = pick.workbook->sheet(pick.sheet);
    // If the picked sheet is not found, nothing is painted, but the command still succeeds and the
    // selection still moves.
    if (!from) return {};
    auto sp = ctx.sheet_mut(sheet);
    if (!sp) return std::unexpected(sp.error());
    StyleMap styles(*pick.workbook, same_ids);
    std::uint64_t painted = 0;
    const std::uint64_t h = pick.range.rows(), w = pick.range.cols();
    for (std::uint32_t r = dest.start.row; painted < kPaintCells; ++r) {
      for (std::uint32_t c = dest.start.col; painted < kPaintCells; ++c, ++painted) {
        // The remainder repeats the picked pattern over a larger target: with a pick 2 rows high,
        // the fourth target row has offset 3 and takes row 3 % 2 = 1, the second picked one.
        CellRef src{static_cast<std::uint32_t>(pick.range.start.row + (r - dest.start.row) % h),
                    static_cast<std::uint32_t>(pick.range.start.col + (c - dest.start.col) % w)};
        (*sp)->set_style(CellRef{r, c}, styles.map(from->style_id(src), ctx.workbook));
        ctx.changed.emplace_back(sheet, CellRef{r, c});
        if (c == dest.end.col) break;
      }
      if (r == dest.end.row) break;
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // A painter that is not sticky works once. An apply that fails returns earlier and leaves it
  // ready.
  if (!pick.sticky) session.format_painter.reset();
  return Json();
}

}  // namespace engine::cmd::edit
