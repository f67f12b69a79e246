/*
 * Turns pointer positions and drags on the grid into selections, fills, resizes, moves and link
 * jumps. Geometry helpers map a position to a cell, an edge or a target range without touching the
 * app, and others run session commands with those results. Ranges travel to the commands as A1
 * text, joined by commas when there are several. Drags that run a command at each step go through
 * a folding step, which merges the undo and journal entries of one gesture.
 */
#include "ui/grid_input/pointing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/sheet_app.h"

namespace ui::grid {
namespace {

using nlohmann::json;
using core::addr::kLastCol;
using core::addr::kLastRow;
using grid_input::doc_mut;

// Finds the line whose far edge lies within tolerance of pos, and returns its index with the edge
// position. Sizes are unscaled, so they are multiplied by the axis scale: a column at 100 with
// size 50 and scale 2 ends at 200.
std::optional<std::pair<std::uint32_t, float>> edge(const AxisView& axis, float pos, float tolerance,
                                                    const std::function<float(std::uint32_t)>& size) {
  if (!axis.at || !axis.pos) return std::nullopt;
  std::uint32_t c = axis.at(pos);
  // Just past an edge the pointer is already over the next line, so the previous one is tested
  // too. With an edge at 200 and tolerance 4, position 203 still finds the line that ends there.
  std::uint32_t prev = c == 0 ? 0 : c - 1;
  for (std::uint32_t k : {c, prev}) {
    float right = axis.pos(k) + size(k) * axis.scale;
    if (std::abs(pos - right) <= tolerance) return std::pair{k, right};
  }
  return std::nullopt;
}

void run_selection(SheetApp& app, const json& params) { (void)app.session.run("selection.set", params); }

std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : ",") + t;
  return out;
}

RangeRef whole(Axis axis, std::uint32_t first, std::uint32_t last) {
  return axis == Axis::Rows ? RangeRef{{first, 0}, {last, kLastCol}} : RangeRef{{0, first}, {kLastRow, last}};
}

bool is_whole(const RangeRef& r, Axis axis) {
  return axis == Axis::Rows ? r.is_whole_rows() : r.is_whole_cols();
}

}  // namespace

std::optional<std::pair<std::uint32_t, float>> col_edge(const AxisView& cols, const model::sheet::Sheet& sheet, float x) {
  return edge(cols, x, 4, [&](std::uint32_t c) { return sheet.col_width(c); });
}

std::optional<std::pair<std::uint32_t, float>> row_edge(const AxisView& rows, const model::sheet::Sheet& sheet, float y) {
  return edge(rows, y, 3, [&](std::uint32_t r) { return sheet.row_height(r); });
}

void scroll_by(SheetApp& app, float dx, float dy) {
  if (dx == 0 && dy == 0) return;
  if (SheetView* v = app.view_mut()) {
    // Clamping at zero keeps the view from scrolling past the first row or column; there is no
    // upper limit here.
    v->x = std::max(v->x + dx, 0.f);
    v->y = std::max(v->y + dy, 0.f);
  }
}

CellRef pointer_cell(const Rect& cells, const AxisView& rows, const AxisView& cols, float x, float y) {
  // A cells area under 2 units leaves no room inside: its top-left cell is taken.
  float ylo = cells.min.y + 1, yhi = std::max(ylo, cells.max.y - 1);
  // Keeps the pointer one unit inside the area, so a drag beyond it picks a cell at the border:
  // with x from 0 to 100, a pointer at 250 is read as 99. The max keeps the upper bound from
  // falling below the lower one, which std::clamp requires.
  float xlo = cells.min.x + 1, xhi = std::max(xlo, cells.max.x - 1);
  return {rows.at(std::clamp(y, ylo, yhi)), cols.at(std::clamp(x, xlo, xhi))};
}

// Replaces the last selected range with the rectangle between the anchor and the given cell, and
// leaves earlier ranges and the active cell alone. With the anchor at B2 and the pointer at D1,
// the last range becomes B1:D2.
void extend_selection_to(SheetApp& app, CellRef to) {
  engine::DocState* doc = doc_mut(app);
  if (!doc) return;
  const auto sel = doc->selection;
  std::vector<std::string> texts;
  for (const auto& r : sel.ranges) texts.push_back(r.a1());
  RangeRef last{{std::min(sel.anchor.row, to.row), std::min(sel.anchor.col, to.col)},
                {std::max(sel.anchor.row, to.row), std::max(sel.anchor.col, to.col)}};
  if (texts.empty())
    texts.push_back(last.a1());
  else
    texts.back() = last.a1();
  run_selection(app, json{{"active", sel.active.a1()}, {"range", join(texts)}});
  // The document is fetched again after the command, and the anchor is put back so that the next
  // drag step still measures from the same corner.
  if ((doc = doc_mut(app))) doc->selection.anchor = sel.anchor;
}

// With toggle, a range that is already selected is removed if others remain in the list, and a new
// one is appended; without it, the range replaces the selection. Ranges are compared by their A1
// text.
void select_ranges(SheetApp& app, const RangeRef& range, bool toggle, std::uint32_t active_row, std::uint32_t active_col) {
  std::string t = range.a1();
  std::vector<std::string> list;
  if (toggle) {
    if (const auto* doc = app.session.doc())
      for (const auto& r : doc->selection.ranges) list.push_back(r.a1());
    bool present = std::find(list.begin(), list.end(), t) != list.end();
    if (list.size() > 1 && present)
      std::erase(list, t);
    else if (!present)
      list.push_back(t);
  } else {
    list = {t};
  }
  // The active cell is sent only while the clicked range is still in the list, since after its
  // removal that cell may lie outside the selection.
  if (std::find(list.begin(), list.end(), t) != list.end())
    run_selection(app, json{{"active", CellRef{active_row, active_col}.a1()}, {"range", join(list)}});
  else
    run_selection(app, json{{"range", join(list)}});
}

// Extends the source in one direction, along the axis where the pointer is farther outside; a tie
// goes to rows. For B2:C3 with the pointer at D6, the distances are 3 rows and 1 column, so the
// result is B2:C6. A pointer inside the source returns it unchanged.
RangeRef fill_target(const RangeRef& s, std::uint32_t row, std::uint32_t col) {
  // Signed 64-bit values let the distances go negative, where unsigned subtraction would wrap.
  auto r = std::int64_t(row), c = std::int64_t(col);
  std::int64_t dr = std::max(r - s.end.row, std::int64_t(s.start.row) - r);
  std::int64_t dc = std::max(c - s.end.col, std::int64_t(s.start.col) - c);
  if (dr <= 0 && dc <= 0) return s;
  if (dr < dc) return col > s.end.col ? RangeRef{s.start, {s.end.row, col}} : RangeRef{{s.start.row, col}, s.end};
  return row > s.end.row ? RangeRef{s.start, {row, s.end.col}} : RangeRef{{row, s.start.col}, s.end};
}

void follow_link(SheetApp& app, std::string_view target) {
  if (target.find("://") != std::string_view::npos || target.starts_with("mailto:")) {
    // A leading "-" would reach the desktop's opener as an option.
    if (!app.services.open_external || target.starts_with("-")) return;
    // Targets that don't pass this test are put in a message box together with the link, so
    // nothing opens at this point.
    if (link_opens_without_asking(target)) {
      app.services.open_external(std::string(target));
    } else {
      app.message = MessageBox{"Tallymor",
                               "Open \"" + std::string(target) +
                                   "\"? It is not a web or e-mail address; open it only if you trust the workbook.",
                               false, std::string(target)};
    }
    return;
  }
  while (target.starts_with("#")) target.remove_prefix(1);
  (void)app.session.run("edit.goTo", json{{"reference", target}});
  app.grid_input.reveal = true;
}

// Merges the entries added by one drag step into those of the same gesture. Undo keeps the oldest
// entry, to return to the state before the drag, while the journal keeps the newest, which has the
// latest parameters. Either list is touched only if it grew by exactly one.
void fold_drag_step(SheetApp& app, DragTrail& trail, std::size_t undo_before, std::size_t journal_before) {
  engine::DocState* doc = doc_mut(app);
  if (!doc) return;
  auto& undo = doc->undo;
  if (undo.size() == undo_before + 1) {
    // The gesture's own entry sits right below the new one: keep it, it holds the state before the drag.
    if (trail.undo_snapshot && undo.size() >= 2 && undo[undo.size() - 2].workbook == trail.undo_snapshot)
      undo.pop_back();
    else
      trail.undo_snapshot = undo.back().workbook;
  }
  auto& journal = app.session.journal;
  if (journal.size() == journal_before + 1) {
    // The older entry goes only if its parameters match those remembered from the previous step,
    // so an unrelated entry in between stays.
    if (trail.journal_params && journal.size() >= 2 && journal[journal.size() - 2].params == trail.journal_params)
      journal.erase(journal.end() - 2);
    trail.journal_params = journal.back().params;
  }
}

void run_drag_step(SheetApp& app, DragTrail& trail, std::string_view id, const json& params) {
  const auto* doc = app.session.doc();
  // Both sizes must be taken before the command runs, because folding detects new entries by
  // comparing against them.
  std::size_t undo_before = doc ? doc->undo.size() : 0, journal_before = app.session.journal.size();
  (void)app.session.run(id, params);
  fold_drag_step(app, trail, undo_before, journal_before);
}

// Looks the selected id up among charts, then images, then shapes, and returns true once a delete
// has been issued. An id that is not on this sheet returns false and stays selected.
bool delete_selected_object(SheetApp& app, const model::sheet::Sheet& sheet) {
  if (!app.selected_object) return false;
  std::uint64_t id = *app.selected_object;
  auto has = [&](const auto& list) {
    return std::any_of(list.begin(), list.end(), [&](const auto& o) { return o.id == id; });
  };
  const char* kind = has(sheet.charts) ? "chart" : has(sheet.images) ? "image" : has(sheet.shapes) ? "shape" : nullptr;
  if (!kind) return false;
  app.run_or_alert("object.delete", json{{"id", id}, {"kind", kind}});
  app.selected_object.reset();
  return true;
}

void selection_move(SheetApp& app, bool extend, bool jump, std::int64_t dr, std::int64_t dc) {
  (void)app.session.run("selection.move", json{{"dc", dc}, {"dr", dr}, {"extend", extend}, {"jump", jump}});
  app.grid_input.reveal = true;
}

bool fill_handle_hit(const Rect& h, std::span<const Rect> panes, Vec2 p) {
  bool in = p.x >= h.min.x && p.x <= h.max.x && p.y >= h.min.y && p.y <= h.max.y;
  // The pane test rejects the part of a handle that falls outside the visible panes.
  return in && std::any_of(panes.begin(), panes.end(), [&](const Rect& r) { return r.contains(p); });
}

// Hits a band reaching 3 units to either side of the border. In a rectangle 6 units or less
// across, no point counts as inner, so its whole area hits.
bool selection_border_hit(const Rect& r, std::span<const Rect> panes, Vec2 p) {
  bool outer = p.x >= r.min.x - 3 && p.x <= r.max.x + 3 && p.y >= r.min.y - 3 && p.y <= r.max.y + 3;
  bool inner = p.x > r.min.x + 3 && p.x < r.max.x - 3 && p.y > r.min.y + 3 && p.y < r.max.y - 3;
  return outer && !inner && std::any_of(panes.begin(), panes.end(), [&](const Rect& q) { return q.contains(p); });
}

bool whole_line_contains(std::span<const RangeRef> ranges, Axis axis, std::uint32_t index) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const RangeRef& r) {
    if (!is_whole(r, axis)) return false;
    return axis == Axis::Rows ? index >= r.start.row && index <= r.end.row : index >= r.start.col && index <= r.end.col;
  });
}

// If the line belongs to a selected whole-line range, the parameters stay empty and name no lines;
// otherwise they name just that line.
CommandCall autofit_command(std::span<const RangeRef> ranges, Axis axis, std::uint32_t index) {
  const char* id = axis == Axis::Rows ? "home.autofitRowHeight" : "home.autofitColumnWidth";
  if (whole_line_contains(ranges, axis, index)) return {id, "{}"};
  return {id, json{{axis == Axis::Rows ? "rows" : "cols", whole(axis, index, index).a1()}}.dump()};
}

// Lists the selected whole-line ranges when the given line is among them, or just that line if
// not. Row indexes are zero-based, so rows 2 to 4 and row 7 become "3:5,8:8".
std::string resize_lines(std::span<const RangeRef> ranges, Axis axis, std::uint32_t index) {
  if (!whole_line_contains(ranges, axis, index)) return whole(axis, index, index).a1();
  std::vector<std::string> texts;
  for (const auto& r : ranges)
    if (is_whole(r, axis))
      texts.push_back(axis == Axis::Rows ? std::to_string(r.start.row + 1) + ":" + std::to_string(r.end.row + 1)
                                         : whole(axis, r.start.col, r.end.col).a1());
  return join(texts);
}

std::string width_tip(double w) {
  // Above 12 pixels, 5 are taken off and the rest is divided by 7: 64 gives 8.43. Up to 12, the
  // width is a fraction of 12, so 6 gives 0.50. Both formulas give 1 at 12, so the value doesn't
  // jump.
  double chars = w > 12 ? std::trunc(((w - 5) / 7) * 100 + 0.5) / 100 : std::round(w / 12 * 100) / 100;
  char buf[96];
  std::snprintf(buf, sizeof buf, "Width: %.2f (%.0f pixels)", chars, std::round(w));
  return buf;
}

std::string height_tip(double h) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Height: %.2f (%.0f pixels)", h * 0.75, std::round(h));
  return buf;
}

// Picks the boundary nearest the pointer: the left half of a column means before it, the right
// half after it. The flag is false where the block would stay put. For columns 2 to 4, targets 2
// to 5 change nothing and 6 is a move.
ColumnDrop column_drop(std::uint32_t first, std::uint32_t last, std::uint32_t col, float x, float col_x, float col_width,
                       float scale) {
  std::uint32_t target = x >= col_x + col_width * scale * 0.5f ? col + 1 : col;
  target = std::min(target, kLastCol);
  return {target, target < first || target > last + 1};
}

// Keeps the grabbed cell under the pointer. With a source starting at row 5, a grab at row 6 and
// the pointer at row 0, the sum is -1 and is clamped to 0.
CellRef moved_top_left(const RangeRef& source, CellRef grabbed, CellRef pointer) {
  auto at = [](std::int64_t v, std::uint32_t hi) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, hi)); };
  return {at(std::int64_t(pointer.row) + source.start.row - grabbed.row, kLastRow),
          at(std::int64_t(pointer.col) + source.start.col - grabbed.col, kLastCol)};
}

// Measures how far to fill by walking down the neighbouring column until its first empty cell: the
// column to the left, or the one to the right if the source starts in column 0. For a source of B2
// with A3 to A10 filled, the result is B2:B10. Returns nothing if the first neighbour is empty or
// there is no such column.
std::optional<RangeRef> fill_down_target(const model::sheet::Sheet& sheet, const RangeRef& source) {
  std::uint32_t probe = source.start.col == 0 ? source.end.col + 1 : source.start.col - 1;
  if (probe > kLastCol) return std::nullopt;
  std::uint32_t last = source.end.row;
  std::uint32_t counted = 0;
  for (std::uint32_t r = source.end.row + 1; r < kLastRow && counted < 1'000'000; ++r) {
    if (sheet.value({r, probe}).is_empty()) break;
    last = r;
    ++counted;
  }
  if (counted == 0) return std::nullopt;
  return RangeRef{source.start, {last, source.end.col}};
}

}  // namespace ui::grid
