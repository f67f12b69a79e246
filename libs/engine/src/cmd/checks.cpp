// Protection and array checks: the edited copy compared with the document's
// current workbook, cell contents only, first offending cell only.
#include <fmt/format.h>

#include "calc/recalc.h"
#include "core/text.h"
#include "engine/transaction.h"

namespace engine::cmd {

using core::addr::RangeRef;

namespace {
namespace checks_detail {

constexpr std::string_view kProtected = "The cell or chart you're trying to change is on a protected sheet.";
constexpr std::string_view kArray = "You can't change part of an array.";

// Finds the sheet by name, ignoring ASCII case. A sheet that was renamed or removed in the copy
// gives null, and the checks below then skip it. The pointer is borrowed from `copy`.
const model::sheet::Sheet* match(const model::workbook::Workbook& copy, std::string_view name) {
  for (const auto& s : copy.sheets)
    if (core::text::iequals_ascii(s->name, name)) return s.get();
  return nullptr;
}

}  // namespace checks_detail
}  // namespace

// A missing cell equals one with neither formula nor value, so a cell that exists just for its
// style is no change. Formula cells are compared by text and array range, not by result, so a
// recalculated value doesn't count as an edit.
bool same_content(const model::cell::Cell* a, const model::cell::Cell* b) {
  auto blank = [](const model::cell::Cell* c) { return !c->formula && c->value.is_empty(); };
  if (!a && !b) return true;
  if (!a) return blank(b);
  if (!b) return blank(a);
  if (a->formula) {
    if (!b->formula) return false;
    return a->formula->text() == b->formula->text() && a->formula->array() == b->formula->array();
  }
  if (b->formula) return false;
  return a->value == b->value;
}

// Ties an unlock to the password as well as the title: the stored hash data is part of the key, so
// after a password change an earlier unlock no longer matches. NUL bytes separate the parts, which
// keeps a title from running into the algorithm name.
std::string unlock_key(const model::features::EditRange& range) {
  std::string key = range.title;
  if (!range.password) return key;
  key += '\0';
  if (const auto* it = range.password->iterated())
    key += it->algorithm + '\0' + it->salt + '\0' + it->hash + '\0' + std::to_string(it->spin_count);
  else if (const auto* legacy = range.password->legacy())
    key += std::to_string(legacy->verifier);
  return key;
}

// Returns nothing when the cell may be edited, otherwise the message to show. The caller has
// already found the sheet protected and the cell locked; here only the sheet's edit ranges can
// grant an exception.
std::optional<std::string> locked_cell_error(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col,
                                             const std::vector<std::pair<std::string, std::string>>& unlocked) {
  if (sheet.edit_ranges.empty()) return std::string(checks_detail::kProtected);
  CellRef at{row, col};
  std::optional<std::string> needs;
  for (const auto& er : sheet.edit_ranges) {
    bool inside = false;
    for (const auto& r : er.ranges) inside = inside || r.contains(at);
    if (!inside) continue;
    // Ranges may overlap, and one that lets the cell through is enough. The loop therefore goes on
    // after a range that is still closed, and a later one without a password, or already unlocked,
    // permits the edit.
    if (!er.password) return std::nullopt;
    const std::string key = unlock_key(er);
    for (const auto& [s, t] : unlocked)
      if (s == sheet.name && t == key) return std::nullopt;
    // Keeps the title of the first closed range for the message, since a later range may still
    // allow the edit.
    if (!needs) needs = er.title;
  }
  if (needs)
    return fmt::format("The range \"{}\" needs its password before it can be changed (Review \u203a Allow Edit Ranges).",
                       *needs);
  return std::string(checks_detail::kProtected);
}

// Works from the state before the edit: protection, locked flags and edit ranges are all read from
// `current`, and `copy` supplies just the new contents and whether the sheet is still protected.
std::expected<void, EngineError> check_protection(const model::workbook::Workbook& current,
                                                  const model::workbook::Workbook& copy,
                                                  const std::vector<std::pair<std::string, std::string>>& unlocked) {
  for (const auto& sp : current.sheets) {
    const auto& sheet = *sp;
    if (!sheet.protection) continue;
    const auto* other = checks_detail::match(copy, sheet.name);
    // The same pointer on both sides means the copy still shares the sheet, so nothing in it
    // changed. A sheet whose protection is gone in the copy isn't checked.
    if (!other || other == &sheet || !other->protection) continue;
    for (CellRef at : sheet.cells.diff(other->cells)) {
      // Cells can differ in ways other than content, such as style, and those differences are
      // passed over here.
      if (same_content(sheet.cells.get(at), other->cells.get(at))) continue;
      // The style comes from the current workbook, so clearing the locked flag in the same edit
      // doesn't open the cell to a content change.
      if (!current.styles.get(sheet.style_id(at)).protection.locked) continue;
      if (auto msg = locked_cell_error(sheet, at.row, at.col, unlocked)) return std::unexpected(EngineError::msg(*msg));
    }
  }
  return {};
}

// Refuses new content in a cell that an array fills from its anchor, provided that array is still
// in place in the copy. If the same edit also removes the array formula, the write goes through.
std::expected<void, EngineError> check_arrays(const model::workbook::Workbook& current,
                                              const model::workbook::Workbook& copy) {
  if (current.sheets.empty() || copy.sheets.empty()) return {};
  for (const auto& sp : current.sheets) {
    const auto& sheet = *sp;
    if (sheet.spill_values.empty()) continue;
    const auto* other = checks_detail::match(copy, sheet.name);
    if (!other || other == &sheet) continue;
    for (CellRef at : sheet.cells.diff(other->cells)) {
      const auto* now = other->cells.get(at);
      // Clearing a cell is not treated as writing into the array.
      if (!now || (!now->formula && now->value.is_empty())) continue;
      if (!sheet.spill_values.contains(at)) continue;
      if (same_content(sheet.cells.get(at), now)) continue;
      for (const auto& [anchor, range] : sheet.spill_ranges) {
        (void)range;
        // The anchor holds the formula itself, so replacing it changes the whole array and not a
        // part of it.
        if (anchor == at) continue;
        const auto* a = other->cells.get(anchor);
        if (!a || !a->formula) continue;
        const auto& arr = a->formula->array();
        // The array range is read from the copy, so it reflects the state after the edit. With a
        // formula in A1 over A1:A3, typing in A2 is refused while A1 keeps that formula. A spill
        // whose formula carries no array range doesn't match and isn't refused.
        if (arr && arr->start == anchor && anchor.row <= at.row && at.row <= arr->end.row && anchor.col <= at.col &&
            at.col <= arr->end.col)
          return std::unexpected(EngineError::msg(std::string(checks_detail::kArray)));
      }
    }
  }
  return {};
}

// Tells what a structural edit does to a rectangle: Moved with an offset (zero if untouched),
// Split if just part of it is affected, or Gone if it is deleted or pushed off the sheet. The edit
// itself isn't carried out, so callers can ask before changing anything.
AreaFate area_fate(const RangeRef& area, const formula::adjust::Edit& edit) {
  using Edit = formula::adjust::Edit;
  using Kind = AreaFate::Kind;
  // Lines inserted or deleted at `at` on one axis, over the area's lines lo..hi there.
  auto lines = [](bool columns, std::uint32_t lo, std::uint32_t hi, std::uint32_t at, std::uint32_t count,
                  bool inserted) {
    AreaFate out;
    std::int64_t& offset = columns ? out.cols : out.rows;
    // The sum is taken in 64 bits so that `at` plus a large count can't wrap round.
    const std::uint64_t end = std::uint64_t(at) + count;
    const std::uint64_t limit = columns ? core::addr::kMaxCols : core::addr::kMaxRows;
    if (hi < at) return out;
    if (inserted) {
      if (lo < at) out.kind = Kind::Split;
      else if (hi + std::uint64_t(count) >= limit) out.kind = Kind::Gone;
      else offset = count;
    } else if (lo >= end) {
      offset = -std::int64_t(count);
    } else {
      // Gone needs the whole area within the deleted lines; a partial overlap on either side is a
      // split.
      out.kind = lo >= at && hi < end ? Kind::Gone : Kind::Split;
    }
    return out;
  };
  auto span = [&](bool columns, std::uint32_t at, std::uint32_t count, bool inserted) {
    return columns ? lines(true, area.start.col, area.end.col, at, count, inserted)
                   : lines(false, area.start.row, area.end.row, at, count, inserted);
  };
  // Cells beside `block` move along one axis: those across from the block at or past its start.
  auto cells = [&](const RangeRef& block, bool columns, bool inserted) {
    // With `columns` set, cells shift sideways, so the lines that decide whether the block meets
    // the area are rows; otherwise they are columns.
    const std::uint32_t lo = columns ? area.start.row : area.start.col, hi = columns ? area.end.row : area.end.col;
    const std::uint32_t b0 = columns ? block.start.row : block.start.col, b1 = columns ? block.end.row : block.end.col;
    if (hi < b0 || lo > b1) return AreaFate{};
    const std::uint32_t at = columns ? block.start.col : block.start.row;
    const std::uint32_t count = columns ? block.cols() : block.rows();
    AreaFate out = span(columns, at, count, inserted);
    // Lines of the area beside the block stay where they are while the others move.
    if ((lo < b0 || hi > b1) && !(out.kind == Kind::Moved && out.rows == 0 && out.cols == 0)) out.kind = Kind::Split;
    return out;
  };
  auto block_move = [&](const RangeRef& from, std::optional<core::addr::CellRef> to) {
    AreaFate out;
    const bool meets = area.start.row <= from.end.row && from.start.row <= area.end.row &&
                       area.start.col <= from.end.col && from.start.col <= area.end.col;
    if (!meets) return out;
    // The block is a rectangle, so holding both corners means holding the whole area.
    if (!from.contains(area.start) || !from.contains(area.end)) {
      out.kind = Kind::Split;
    } else if (!to) {
      // No target means the block leaves for another sheet, so the area no longer exists on this
      // one.
      out.kind = Kind::Gone;
    } else {
      // Widened to signed 64 bits because a move up or left gives a negative offset. Moving B2:C4
      // to E2 gives rows 0 and cols 3.
      out.rows = std::int64_t(to->row) - from.start.row;
      out.cols = std::int64_t(to->col) - from.start.col;
      if (area.end.row + out.rows > core::addr::kLastRow || area.end.col + out.cols > core::addr::kLastCol)
        out.kind = Kind::Gone;
    }
    return out;
  };
  if (const auto* e = std::get_if<Edit::Insert>(&edit.v)) return span(e->columns, e->at, e->count, true);
  if (const auto* e = std::get_if<Edit::Delete>(&edit.v)) return span(e->columns, e->at, e->count, false);
  if (const auto* e = std::get_if<Edit::InsertCells>(&edit.v)) return cells(e->range, e->columns, true);
  if (const auto* e = std::get_if<Edit::DeleteCells>(&edit.v)) return cells(e->range, e->columns, false);
  if (const auto* e = std::get_if<Edit::Move>(&edit.v)) return block_move(e->from, e->to);
  // The last alternative is taken with std::get, which throws if the variant holds a kind that
  // isn't handled above. A new kind of edit needs its own branch here.
  const auto& e = std::get<Edit::MoveToSheet>(edit.v);
  return block_move(e.from, std::nullopt);
}

namespace {
namespace checks_detail {

// Calls `f(anchor, area, legacy)` for each array area of the sheet of more than one cell.
template <class F>
void for_each_area(const model::workbook::Workbook& wb, std::size_t index, F&& f) {
  const auto* sheet = wb.sheet(index);
  if (!sheet) return;
  for (const auto& [anchor, spill] : sheet->spill_ranges) {
    const auto* c = sheet->cells.get(anchor);
    const bool legacy = c && c->formula && c->formula->array() && c->formula->array()->start == anchor;
    // A formula that carries its own array range is the authority on its area; the recorded spill
    // range stands in where there is none.
    const RangeRef area = legacy ? *c->formula->array() : spill;
    if (area.start != area.end) f(anchor, area, legacy);
  }
}

// True just for the cell that holds the array formula, and not for the other cells it fills.
bool legacy_area(const model::cell::Cell& c) {
  return c.formula && c.formula->array() && c.formula->array()->start != c.formula->array()->end;
}

std::expected<void, EngineError> refused() { return std::unexpected(EngineError::msg(std::string(kArray))); }

}  // namespace checks_detail
}  // namespace

std::expected<void, EngineError> check_array_edit(const model::workbook::Workbook& wb, std::size_t sheet,
                                                  const formula::adjust::Edit& edit) {
  bool split = false;
  checks_detail::for_each_area(wb, sheet, [&](CellRef anchor, const RangeRef& area, bool legacy) {
    // A split of a legacy array is always refused. For other spills keeps_area decides, so those
    // it doesn't hold to their area may be cut by the edit.
    split = split || (area_fate(area, edit).kind == AreaFate::Kind::Split &&
                      (legacy || calc::recalc::keeps_area(wb, sheet, anchor)));
  });
  if (split) return checks_detail::refused();
  return {};
}

std::expected<void, EngineError> check_array_move(const model::workbook::Workbook& wb, std::size_t sheet,
                                                  const RangeRef& moved) {
  // The target is the block's own start, so the offset is zero and the verdict depends only on
  // whether the block cuts through an area. Where the cells will really go plays no part.
  const formula::adjust::Edit edit = formula::adjust::Edit::Move{moved, moved.start};
  if (auto r = check_array_edit(wb, sheet, edit); !r) return r;
  // Anchors inside the block may reach out of it before any recalculation noted their areas.
  if (const auto* s = wb.sheet(sheet))
    for (auto item : s->cells.iter_range(moved))
      if (checks_detail::legacy_area(item.cell) && area_fate(*item.cell.formula->array(), edit).kind == AreaFate::Kind::Split)
        return checks_detail::refused();
  return {};
}

// Stricter than a move: any overlap is refused, even with an array wholly inside the range,
// because reordering can separate the lines of the array from each other.
std::expected<void, EngineError> check_array_reorder(const model::workbook::Workbook& wb, std::size_t sheet,
                                                     const RangeRef& range) {
  auto meets = [&](const RangeRef& a) {
    return a.start.row <= range.end.row && range.start.row <= a.end.row && a.start.col <= range.end.col &&
           range.start.col <= a.end.col;
  };
  bool any = false;
  checks_detail::for_each_area(wb, sheet, [&](CellRef, const RangeRef& area, bool) { any = any || meets(area); });
  if (any) return checks_detail::refused();
  // Looks at the formula cells too, since their areas may not yet be recorded in spill_ranges.
  if (const auto* s = wb.sheet(sheet))
    for (auto item : s->cells.iter_range(range))
      if (checks_detail::legacy_area(item.cell)) return checks_detail::refused();
  return {};
}

// Carries the recorded spills along with an edit. Areas that would be split or gone are dropped
// together with their values, and so are values that belong to no recorded area.
void move_spills(model::sheet::Sheet& sheet, const formula::adjust::Edit& edit) {
  if (sheet.spill_ranges.empty()) return;
  // Built apart from the old maps, so a shifted entry can't overwrite one that hasn't been read
  // yet.
  std::map<CellRef, RangeRef> ranges;
  std::map<CellRef, core::value::Value> values;
  for (const auto& [anchor, area] : sheet.spill_ranges) {
    const AreaFate f = area_fate(area, edit);
    if (f.kind != AreaFate::Kind::Moved) continue;
    auto to = [&](CellRef c) {
      return CellRef{static_cast<std::uint32_t>(c.row + f.rows), static_cast<std::uint32_t>(c.col + f.cols)};
    };
    ranges.emplace(to(anchor), RangeRef{to(area.start), to(area.end)});
    // Relies on cells being ordered by row first: the scan starts at the area's first cell and
    // stops after its last row. Cells in those rows but outside its columns come up as well, hence
    // the contains test.
    for (auto v = sheet.spill_values.lower_bound(area.start); v != sheet.spill_values.end() && v->first.row <= area.end.row;
         ++v)
      if (area.contains(v->first)) values.insert_or_assign(to(v->first), v->second);
  }
  sheet.spill_ranges = std::move(ranges);
  sheet.spill_values = std::move(values);
}

}  // namespace engine::cmd
