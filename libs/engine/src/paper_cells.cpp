// What printing draws of a page's block of cells, and the point lists of arcs and ellipses.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/paper.h"
#include "model/sheet.h"

namespace engine::paper {

using core::addr::CellRef;

// Chooses the cells that one page's block has to draw, and turns arcs and ellipses into point
// lists. block_cells gathers candidates, drops those inside a merge, keeps the rest by value,
// style or table, and lets each merge stand as its start cell. The two point functions share no
// state with it.
std::vector<CellRef> block_cells(const model::sheet::Sheet& sheet, Band rows, Band cols) {
  std::vector<CellRef> out;
  if (rows.first > rows.second || cols.first > cols.second) return out;
  const RangeRef block{{rows.first, cols.first}, {rows.second, cols.second}};
  std::vector<RangeRef> merged;
  for (const RangeRef& m : sheet.merges)
    if (m.start.row <= block.end.row && m.end.row >= block.start.row && m.start.col <= block.end.col &&
        m.end.col >= block.start.col)
      merged.push_back(m);
  auto in_merge = [&](CellRef c) {
    return std::ranges::any_of(merged, [&](const RangeRef& m) { return m.contains(c); });
  };

  std::vector<CellRef> candidates;
  const std::uint64_t count = block.rows() * block.cols();
  // Up to this size every position is tried; a larger block takes only stored and spilled cells,
  // so its cost follows the content.
  if (count <= kBlockScanCells) {
    candidates.reserve(count);
    for (std::uint32_t r = rows.first; r <= rows.second; ++r)
      for (std::uint32_t c = cols.first; c <= cols.second; ++c) candidates.push_back({r, c});
  } else {
    for (auto item : sheet.cells.iter_range(block)) candidates.push_back(item.pos);
    for (auto it = sheet.spill_values.lower_bound(block.start); it != sheet.spill_values.end(); ++it) {
      if (it->first.row > block.end.row) break;
      if (block.contains(it->first)) candidates.push_back(it->first);
    }
    std::ranges::sort(candidates);
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  }

  // One conditional format on the sheet keeps every unmerged candidate, whatever ranges it covers.
  const bool every = !sheet.cond_formats.empty();
  for (CellRef at : candidates) {
    if (!merged.empty() && in_merge(at)) continue;
    bool keep = every;
    if (!keep) {
      const model::cell::Cell* cell = sheet.cells.get(at);
      if (cell && !cell->value.is_empty()) {
        keep = true;
      } else if (!cell || !cell->formula) {
        auto spill = sheet.spill_values.find(at);
        keep = spill != sheet.spill_values.end() && !spill->second.is_empty();
      }
    }
    keep = keep || sheet.style_id(at) != 0 ||
           std::ranges::any_of(sheet.tables, [&](const auto& t) { return t.range.contains(at); });
    if (keep) out.push_back(at);
  }
  // A merge's start may lie above or left of the block, and it follows the other cells, so the
  // list as a whole is not sorted.
  for (const RangeRef& m : merged) out.push_back(m.start);
  return out;
}

std::vector<pdf::Point> arc_points(double cx, double cy, double r, double a0, double a1) {
  constexpr double kStep = 0.08726647;  // 5°
  const double span = std::min(std::abs(a1 - a0), 2 * std::numbers::pi);
  // A quarter turn, about 1.5708, gives 18 steps and so 19 points; a NaN span falls back to 2
  // steps.
  const double steps = std::isfinite(span) ? std::ceil(span / kStep) : 2;
  const int n = static_cast<int>(std::clamp(steps, 2.0, 400.0));
  std::vector<pdf::Point> out;
  out.reserve(n + 1);
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + (a1 - a0) * i / n;
    // Angle 0 is straight above the centre where y grows downwards, and a quarter turn gives (cx +
    // r, cy).
    out.push_back({cx + r * std::sin(a), cy - r * std::cos(a)});
  }
  return out;
}

std::vector<pdf::Point> ellipse_points(double left, double top, double width, double height) {
  std::vector<pdf::Point> out;
  out.reserve(72);
  const double rx = width / 2, ry = height / 2;
  // The first point is not repeated at the end, so closing the outline is left to the caller.
  for (int i = 0; i < 72; ++i) {
    const double t = i / 72.0 * 2 * std::numbers::pi;
    out.push_back({left + rx + rx * std::cos(t), top + ry + ry * std::sin(t)});
  }
  return out;
}

}  // namespace engine::paper
