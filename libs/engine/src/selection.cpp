/*
 * Works out what a selection covers and where it moves: it grows ranges over merged cells, finds
 * the block of data around a cell and jumps to the next edge of data. The sheet is only read. Two
 * tests of content are in use: the region search counts a formula with an empty result as content,
 * while the jump looks at shown values alone. Rows and columns count from 0, and range ends are
 * inclusive.
 */
#include "engine/selection.h"

#include <algorithm>

#include "model/sheet.h"

namespace engine::selection {

namespace {
namespace selection_detail {

using core::addr::kLastCol;
using core::addr::kLastRow;

// Ranges that share a single cell intersect; ranges that merely lie side by side do not.
bool intersects(const RangeRef& a, const RangeRef& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

// A stored cell with a value or a formula, or any spilled entry.
bool occupied(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col) {
  CellRef at{row, col};
  if (const auto* c = sheet.cells.get(at); c && (!c->value.is_empty() || c->formula)) return true;
  return sheet.spill_values.contains(at);
}

// The value shown at the position is not empty.
bool filled(const model::sheet::Sheet& sheet, CellRef at) {
  if (const auto* c = sheet.cells.get(at); c && !c->value.is_empty()) return true;
  // A formula with an empty result hides a spilled value recorded at the same position.
  if (const auto* c = sheet.cells.get(at); c && c->formula) return false;
  auto it = sheet.spill_values.find(at);
  return it != sheet.spill_values.end() && !it->second.is_empty();
}

// The end test follows the cell test, so c1 itself is checked; c0 must not exceed c1.
bool row_span_occupied(const model::sheet::Sheet& s, std::uint32_t row, std::uint32_t c0, std::uint32_t c1) {
  for (std::uint32_t c = c0;; ++c) {
    if (occupied(s, row, c)) return true;
    if (c == c1) return false;
  }
}

bool col_span_occupied(const model::sheet::Sheet& s, std::uint32_t col, std::uint32_t r0, std::uint32_t r1) {
  for (std::uint32_t r = r0;; ++r) {
    if (occupied(s, r, col)) return true;
    if (r == r1) return false;
  }
}

// Signed 64-bit sums let a move above row 0 show as negative instead of wrapping around.
std::optional<CellRef> step(CellRef p, std::int64_t dr, std::int64_t dc) {
  std::int64_t r = static_cast<std::int64_t>(p.row) + dr, c = static_cast<std::int64_t>(p.col) + dc;
  if (r < 0 || c < 0 || r > kLastRow || c > kLastCol) return std::nullopt;
  return CellRef{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};
}

}  // namespace selection_detail
}  // namespace

std::string Selection::a1() const {
  std::string out;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i) out += ',';
    out += ranges[i].a1();
  }
  return out;
}

// Growing over one merge can reach another already passed, so passes repeat until nothing changes.
// With merges C2:D2 and A1:C1, A1:A2 becomes A1:C2 in the first pass and A1:D2 in the second.
void Selection::expand_merges(const model::sheet::Sheet& sheet) {
  for (RangeRef& r : ranges) {
    for (bool changed = true; changed;) {
      changed = false;
      for (const RangeRef& m : sheet.merges) {
        if (!selection_detail::intersects(m, r)) continue;
        RangeRef grown{{std::min(r.start.row, m.start.row), std::min(r.start.col, m.start.col)},
                       {std::max(r.end.row, m.end.row), std::max(r.end.col, m.end.col)}};
        if (grown != r) {
          r = grown;
          changed = true;
        }
      }
    }
  }
}

// Pushes each side outwards while the next row or column holds content, until a full round moves
// nothing. The spans tested reach one cell past the corners, so diagonal neighbours join: from A1,
// content in B2 gives A1:B2. A cell with nothing around it returns itself.
RangeRef current_region(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col) {
  using namespace selection_detail;
  std::uint32_t top = row, bottom = row, left = col, right = col;
  for (bool moved = true; moved;) {
    moved = false;
    std::uint32_t c0 = left > 0 ? left - 1 : 0, c1 = std::min(right + 1, kLastCol);
    while (top > 0 && row_span_occupied(sheet, top - 1, c0, c1)) --top, moved = true;
    while (bottom < kLastRow && row_span_occupied(sheet, bottom + 1, c0, c1)) ++bottom, moved = true;
    // Taken after the vertical growth, so the column tests cover the new rows.
    std::uint32_t r0 = top > 0 ? top - 1 : 0, r1 = std::min(bottom + 1, kLastRow);
    while (left > 0 && col_span_occupied(sheet, left - 1, r0, r1)) --left, moved = true;
    while (right < kLastCol && col_span_occupied(sheet, right + 1, r0, r1)) ++right, moved = true;
  }
  return RangeRef{{top, left}, {bottom, right}};
}

CellRef jump(const model::sheet::Sheet& sheet, CellRef from, std::int64_t dr, std::int64_t dc) {
  using namespace selection_detail;
  if (dr == 0 && dc == 0) return from;
  auto next = step(from, dr, dc);
  if (!next) return from;
  // The sheet's last cell in the direction of travel; an axis that does not move keeps its
  // position.
  auto edge = [&](CellRef p) {
    return CellRef{dr < 0 ? 0u : dr > 0 ? kLastRow : p.row, dc < 0 ? 0u : dc > 0 ? kLastCol : p.col};
  };
  // Inside a run of filled cells the jump stops at the run's last one. With values in A1, A2 and
  // A5, going down from A1 gives A2, and from A2 gives A5.
  if (filled(sheet, from) && filled(sheet, *next)) {
    CellRef last = *next;
    for (auto f = step(last, dr, dc); f && filled(sheet, *f); f = step(last, dr, dc)) last = *f;
    return last;
  }
  auto used = sheet.used_range();
  if (!used) return filled(sheet, *next) ? *next : edge(*next);
  CellRef p = *next;
  while (true) {
    if (filled(sheet, p)) return p;
    // Beyond the used range in the direction of travel, the rest of the sheet need not be walked
    // cell by cell.
    bool past = (dr < 0 && p.row < used->start.row) || (dr > 0 && p.row > used->end.row) ||
                (dc < 0 && p.col < used->start.col) || (dc > 0 && p.col > used->end.col);
    if (past) return edge(p);
    auto f = step(p, dr, dc);
    if (!f) return p;
    p = *f;
  }
}

}  // namespace engine::selection
