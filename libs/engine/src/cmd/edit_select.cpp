// Selection moves, whole rows and columns, select all, and going to a reference,
// name, table or kind of cell. None of these change the workbook.
#include <algorithm>
#include <fmt/format.h>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "cmd/edit_parts.h"
#include "engine/params.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace engine::cmd::edit {

namespace {
namespace edit_select_detail {

using Json = nlohmann::json;
using core::addr::kLastCol;
using core::addr::kLastRow;

// Caps the single steps selection_move takes past hidden rows or columns, so that a long hidden
// stretch can't turn one move into a walk over the whole sheet.
constexpr std::uint32_t kMaxHiddenSkips = 100'000;
constexpr std::uint64_t kSpecialCells = 4'000'000;
constexpr std::size_t kSpecialRanges = 2'000;

// A JSON integer step; anything else (or beyond the signed 64-bit range) is 0.
std::int64_t step_param(const Json& params, std::string_view key) {
  if (!params.is_object()) return 0;
  auto it = params.find(key);
  if (it == params.end()) return 0;
  // is_number_integer is true for unsigned numbers too, so they are taken first and checked: read
  // as signed, 2^63 would come out negative. A float such as 1.0 matches neither test and gives 0.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

std::int64_t sign(std::int64_t v) { return (v > 0) - (v < 0); }

// base + delta kept on the sheet (0 to last) without overflow; base is at most last.
std::uint32_t clamp_to(std::uint32_t base, std::int64_t delta, std::uint32_t last) {
  // The two early returns bound delta to last in either direction, so the 64-bit sum below can't
  // overflow. With base 5, a delta of -9 sums to -4 and gives 0.
  if (delta > std::int64_t(last)) return last;
  if (delta < -std::int64_t(last)) return 0;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t(base) + delta, 0, last));
}

bool col_hidden(const model::sheet::Sheet& s, std::uint32_t col) {
  const auto* info = s.cols.find(col);
  return info && info->hidden;
}

// May be null; the callers test for that and return an error before they touch the selection.
const model::sheet::Sheet* active_sheet(const DocState& doc) { return doc.workbook->sheet(doc.workbook->active_sheet); }

Json with_selection(const Selection& sel) { return Json{{"selection", sel.a1()}}; }

RangeRef whole_sheet() { return RangeRef{{0, 0}, {kLastRow, kLastCol}}; }

}  // namespace edit_select_detail
}  // namespace

// Finds a start cell, moves it by dr and dc, then selects the target alone or, with extend,
// stretches the last range from the anchor to it. Missing parameters count as 0 and false, so an
// empty request reselects the active cell or its merge.
Result selection_move(Session& session, const nlohmann::json& params) {
  using namespace edit_select_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  const auto* sheet = active_sheet(doc);
  if (!sheet) return std::unexpected(EngineError::msg("no such sheet"));
  const std::int64_t dr = step_param(params, "dr"), dc = step_param(params, "dc");
  const bool extend = bool_param(params, "extend").value_or(false);
  const bool jump = bool_param(params, "jump").value_or(false);
  Selection& sel = doc.selection;

  CellRef start = sel.active;
  if (extend && !sel.ranges.empty()) {
    const RangeRef& last = sel.ranges.back();
    start = last.start == sel.anchor ? last.end : last.start;
  }
  CellRef target;
  if (jump) {
    target = selection::jump(*sheet, start, sign(dr), sign(dc));
  } else {
    target = CellRef{clamp_to(start.row, dr, kLastRow), clamp_to(start.col, dc, kLastCol)};
    // The full step is taken first, hidden cells included; single steps in the same direction then
    // leave a hidden stretch. With rows 3 to 5 hidden, one step down from row 2 lands on 3 and
    // walks on to 6.
    for (std::uint32_t extra = 0; extra < kMaxHiddenSkips && (sheet->is_row_hidden(target.row) || col_hidden(*sheet, target.col));
         ++extra) {
      CellRef next{clamp_to(target.row, sign(dr), kLastRow), clamp_to(target.col, sign(dc), kLastCol)};
      // At the sheet's edge, or when both steps are 0, clamping gives back the same cell; without
      // this test the loop would spin to its cap. The target can still be hidden then.
      if (next == target) break;
      target = next;
    }
    if (!extend)
      if (const RangeRef* m = sheet->merge_at(start)) {
        // Leaving a merge downwards or to the right counts from its far edge. From B2 in a merge
        // B2:D4, one step down would reach B3 and be snapped back to B2 below; counted from row 4
        // it reaches B5.
        if (dr > 0)
          target = CellRef{clamp_to(m->end.row, dr, kLastRow), start.col};
        else if (dc > 0)
          target = CellRef{start.row, clamp_to(m->end.col, dc, kLastCol)};
      }
  }
  if (!extend) {
    RangeRef area = RangeRef::cell(target);
    // A merge is selected as a whole with its first cell active, wherever in it the move lands.
    if (const RangeRef* m = sheet->merge_at(target)) {
      target = m->start;
      area = *m;
    }
    sel = Selection{{area}, target, target};
  } else {
    // The corners are sorted because the target can lie on either side of the anchor: anchor C3
    // and target A5 give A3:C5. Of the selected ranges, just the last is replaced.
    RangeRef span{{std::min(sel.anchor.row, target.row), std::min(sel.anchor.col, target.col)},
                  {std::max(sel.anchor.row, target.row), std::max(sel.anchor.col, target.col)}};
    if (sel.ranges.empty())
      sel.ranges.push_back(span);
    else
      sel.ranges.back() = span;
    sel.expand_merges(*sheet);
  }
  return Json{{"active", sel.active.a1()}, {"selection", sel.a1()}};
}

// Moves the active cell through the last range and wraps at its ends. The ranges and the anchor
// aren't written, so the block stays selected meanwhile. The defaults are forward and down the
// columns.
Result selection_next(Session& session, const nlohmann::json& params) {
  using namespace edit_select_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  Selection& sel = (*docp)->selection;
  const bool forward = bool_param(params, "forward").value_or(true);
  const bool by_row = bool_param(params, "byRow").value_or(false);
  RangeRef r = sel.ranges.empty() ? RangeRef::cell(sel.active) : sel.ranges.back();
  // A single selected cell has nowhere to cycle. An empty range list passes this test, but its
  // one-cell bounds wrap both axes back to the same cell.
  if (sel.ranges.size() == 1 && r.start == r.end) return Json{{"active", sel.active.a1()}};
  const std::int64_t step = forward ? 1 : -1;
  std::int64_t row = sel.active.row, col = sel.active.col;
  // The inner axis advances; wrapping past either end moves the outer axis one step.
  auto advance = [&](std::int64_t& inner, std::int64_t in0, std::int64_t in1, std::int64_t& outer, std::int64_t out0,
                     std::int64_t out1) {
    // Signed values let a step back from row 0 show as -1 instead of wrapping. Down the columns of
    // B2:C3, B3 leads to C2 and C3 back to B2; backwards, B2 leads to C3.
    inner += step;
    if (inner > in1) {
      inner = in0;
      if (++outer > out1) outer = out0;
    } else if (inner < in0) {
      inner = in1;
      if (--outer < out0) outer = out1;
    }
  };
  if (by_row)
    advance(col, r.start.col, r.end.col, row, r.start.row, r.end.row);
  else
    advance(row, r.start.row, r.end.row, col, r.start.col, r.end.col);
  sel.active = CellRef{static_cast<std::uint32_t>(std::clamp<std::int64_t>(row, 0, kLastRow)),
                       static_cast<std::uint32_t>(std::clamp<std::int64_t>(col, 0, kLastCol))};
  return Json{{"active", sel.active.a1()}};
}

namespace {
// Selects the current region around the active cell; select-all widens a lone cell,
// or a region already selected, to the whole sheet.
Result select_current_region(Session& session, bool widen_to_sheet) {
  using namespace edit_select_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  Selection& sel = (*docp)->selection;
  const auto* sheet = active_sheet(**docp);
  if (!sheet) return std::unexpected(EngineError::msg("no such sheet"));
  RangeRef region = selection::current_region(*sheet, sel.active.row, sel.active.col);
  if (widen_to_sheet) {
    RangeRef last = sel.ranges.empty() ? RangeRef::cell(sel.active) : sel.ranges.back();
    // Comparing with the last range makes a repeated select-all step outwards: the first call
    // selects, say, A1:C4, the second finds it already selected and takes the sheet.
    if (region.start == region.end || region == last) region = whole_sheet();
  }
  sel.ranges = {region};
  sel.anchor = region.start;
  return with_selection(sel);
}
}  // namespace

Result select_all(Session& session, const nlohmann::json&) { return select_current_region(session, true); }

Result select_region(Session& session, const nlohmann::json&) { return select_current_region(session, false); }

// Widens the last range to full rows: C3:D5 becomes rows 3 to 5 up to kLastCol. The anchor goes to
// the first column of the range's start row; the active cell keeps its place.
Result select_row(Session& session, const nlohmann::json&) {
  using namespace edit_select_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  Selection& sel = (*docp)->selection;
  RangeRef last = sel.ranges.empty() ? RangeRef::cell(sel.active) : sel.ranges.back();
  sel.ranges = {RangeRef{{std::min(last.start.row, last.end.row), 0}, {std::max(last.start.row, last.end.row), kLastCol}}};
  sel.anchor = CellRef{last.start.row, 0};
  return with_selection(sel);
}

// The steps of select_row with the axes swapped: C3:D5 becomes columns C and D down to kLastRow,
// anchored at C1.
Result select_col(Session& session, const nlohmann::json&) {
  using namespace edit_select_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  Selection& sel = (*docp)->selection;
  RangeRef last = sel.ranges.empty() ? RangeRef::cell(sel.active) : sel.ranges.back();
  sel.ranges = {RangeRef{{0, std::min(last.start.col, last.end.col)}, {kLastRow, std::max(last.start.col, last.end.col)}}};
  sel.anchor = CellRef{0, last.start.col};
  return with_selection(sel);
}

// Turns a reference, defined name or table name into range text and lets selection_set parse and
// select it. The reference test comes first, so a name that also reads as a cell reference is
// never looked up.
Result go_to(Session& session, const nlohmann::json& params) {
  using namespace edit_select_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  auto given = str_param(params, "reference");
  if (!given) given = str_param(params, "range");
  if (!given) return std::unexpected(bad("edit.goTo", "missing `reference`"));
  const auto& wb = *(*docp)->workbook;
  std::string text(*given);
  if (!RangeRef::parse(split_sheet(text).reference)) {
    if (const auto* name = wb.name(text, static_cast<std::size_t>(wb.active_sheet))) {
      std::string_view f = name->formula;
      if (f.starts_with('=')) f.remove_prefix(1);
      text = std::string(f);
    } else if (auto t = wb.table(text)) {
      const auto& sheet = *wb.sheets[t->first];
      const auto& table = sheet.tables[t->second];
      RangeRef data = table.range;
      if (table.header_row) ++data.start.row;
      // Header and totals rows are left out: A1:C10 with both gives A2:C9. The test on end.row
      // keeps the unsigned row from wrapping below 0.
      if (table.totals_row && data.end.row > 0) --data.end.row;
      // A table without data rows, such as a header alone, would give an inverted range, so the
      // whole table is taken.
      if (data.start.row > data.end.row || data.end.row < table.range.start.row) data = table.range;
      std::string quoted;
      // Inside a quoted sheet name an apostrophe is written twice: Q1's becomes 'Q1''s'.
      for (char c : sheet.name) {
        quoted += c;
        if (c == '\'') quoted += '\'';
      }
      text = fmt::format("'{}'!{}", quoted, data.a1());
    } else {
      return std::unexpected(EngineError::msg(std::string(kBadReference)));
    }
  }
  std::erase(text, '$');
  return selection_set(session, Json{{"range", text}});
}

// Works out the area to search, picks a test by kind, scans the area and replaces the selection
// with the matching runs. currentRegion and lastCell need no scan and go to other commands.
Result go_to_special(Session& session, const nlohmann::json& params) {
  using namespace edit_select_detail;
  auto docp = session.doc_mut();
  if (!docp) return std::unexpected(docp.error());
  DocState& doc = **docp;
  const auto* sheet = active_sheet(doc);
  if (!sheet) return std::unexpected(EngineError::msg("no such sheet"));
  std::string kind(str_param(params, "kind").value_or("blanks"));
  if (kind == "currentRegion") return select_region(session, Json::object());
  auto used = sheet->used_range();
  if (kind == "lastCell") {
    CellRef last = used ? used->end : CellRef{};
    return selection_set(session, Json{{"cell", last.a1()}});
  }
  const Selection& sel = doc.selection;
  RangeRef area;
  if (sel.ranges.empty()) {
    area = RangeRef::cell(sel.active);
  } else if (sel.ranges.size() == 1 && sel.ranges[0].start == sel.ranges[0].end) {
    // A lone cell stands for the whole used range; if there is none, the cell itself is searched.
    area = used.value_or(RangeRef::cell(sel.active));
  } else {
    area = sel.ranges[0];
    for (const auto& r : sel.ranges) {
      area.start = CellRef{std::min(area.start.row, r.start.row), std::min(area.start.col, r.start.col)};
      area.end = CellRef{std::max(area.end.row, r.end.row), std::max(area.end.col, r.end.col)};
    }
  }
  // The test runs once for each cell, hence the cap: 2,000 rows by 2,000 columns just passes, one
  // more row is refused.
  if (area.rows() * area.cols() > kSpecialCells) return std::unexpected(bad("edit.goToSpecial", "range too large"));

  auto in_any = [](const std::vector<RangeRef>& ranges, CellRef at) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const RangeRef& r) { return r.contains(at); });
  };
  std::function<bool(CellRef)> match;
  using core::value::Kind;
  auto shown = [sheet](CellRef at) { return sheet->value(at).kind(); };
  if (kind == "blanks") match = [&](CellRef at) { return shown(at) == Kind::Empty; };
  else if (kind == "constants") match = [&](CellRef at) { const auto* c = sheet->cells.get(at); return c && !c->formula && !c->value.is_empty(); };
  else if (kind == "formulas") match = [&](CellRef at) { const auto* c = sheet->cells.get(at); return c && c->formula; };
  else if (kind == "comments" || kind == "notes") match = [&](CellRef at) { return sheet->comments.contains(at); };
  else if (kind == "visible") match = [&](CellRef at) { return !sheet->is_row_hidden(at.row) && !col_hidden(*sheet, at.col); };
  else if (kind == "conditionalFormats")
    match = [&](CellRef at) {
      return std::any_of(sheet->cond_formats.begin(), sheet->cond_formats.end(), [&](const auto& cf) { return in_any(cf.ranges, at); });
    };
  else if (kind == "dataValidation")
    match = [&](CellRef at) {
      return std::any_of(sheet->validations.begin(), sheet->validations.end(), [&](const auto& v) { return in_any(v.ranges, at); });
    };
  else if (kind == "errors") match = [&](CellRef at) { return shown(at) == Kind::Error; };
  else if (kind == "numbers") match = [&](CellRef at) { return shown(at) == Kind::Number; };
  else if (kind == "text") match = [&](CellRef at) { return shown(at) == Kind::Text; };
  else return std::unexpected(bad("edit.goToSpecial", fmt::format("unknown kind `{}`", kind)));

  // Column by column builds the runs in their final order directly; the active cell is
  // still the first match in row order.
  std::vector<RangeRef> runs;
  std::uint64_t count = 0;
  std::optional<CellRef> first;
  for (std::uint32_t c = area.start.col;; ++c) {
    std::optional<RangeRef> run;
    for (std::uint32_t r = area.start.row;; ++r) {
      CellRef at{r, c};
      if (match(at)) {
        ++count;
        // Cells arrive by column, so the first match in row order has to be tracked: after A5, a
        // hit in B2 replaces it.
        if (!first || r < first->row || (r == first->row && c < first->col)) first = at;
        // Matches in rows 2, 3 and 5 of a column give the runs 2 to 3 and 5. Runs never cross
        // columns, so a matching block A1:B2 gives two.
        if (run && run->end.row + 1 == r)
          run->end.row = r;
        else {
          if (run && runs.size() < kSpecialRanges) runs.push_back(*run);
          run = RangeRef::cell(at);
        }
      }
      if (r == area.end.row) break;
    }
    // The column's last run is still open here and would be lost without this push.
    if (run && runs.size() < kSpecialRanges) runs.push_back(*run);
    if (c == area.end.col) break;
  }
  // Returns before the assignment, so a search without a match keeps the old selection.
  if (count == 0) return std::unexpected(EngineError::msg(std::string(kNoCellsFound)));
  doc.selection = Selection{std::move(runs), *first, *first};
  return Json{{"count", count}, {"selection", doc.selection.a1()}};
}

}  // namespace engine::cmd::edit
