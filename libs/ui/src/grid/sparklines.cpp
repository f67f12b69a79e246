/*
 * Paints the sparklines of a cell block: each source is evaluated, turned into a list of optional
 * numbers, rendered to primitives and drawn inside its cell.
 */
#include "sparklines.h"

#include "calc/recalc.h"
#include "chart/sparkline.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/chartview/prims.h"

namespace ui::grid {

// Anything that is not a number becomes an empty entry instead of being dropped, so later values
// keep their positions.
std::vector<std::optional<double>> sparkline_entries(const core::value::Value& v) {
  auto entry = [](const core::value::Value& x) -> std::optional<double> {
    if (x.is_number()) return x.as_number();
    return std::nullopt;
  };
  if (!v.is_array()) return {entry(v)};
  std::vector<std::optional<double>> out;
  auto data = v.as_array().data();
  out.reserve(data.size());
  for (const auto& x : data) out.push_back(entry(x));
  return out;
}

void paint_sparklines(platform::Painter& p, const PaneInput& in, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0,
                      std::uint32_t c1) {
  for (const auto& sp : in.sheet.sparklines) {
    // Tested before evaluation, so sparklines outside the block cost no calculation.
    if (sp.cell.row < r0 || sp.cell.row > r1 || sp.cell.col < c0 || sp.cell.col > c1) continue;
    Rect r = in.geo.cell_rect(in.sheet, sp.cell.row, sp.cell.col);
    // Leaves 3 units free on each side; the primitives are shifted by the same 3 when painted.
    float w = r.width() - 6, h = r.height() - 6;
    // Too small to show anything: skip evaluating the source.
    if (!(w >= 1) || !(h >= 1)) continue;
    auto entries = sparkline_entries(calc::recalc::evaluate(in.wb, in.sheet_index, sp.cell, sp.source));
    Color c = resolve(sp.color, in.wb.theme, kSparklineAuto);
    auto prims = chart::sparkline::render_sparkline(sp.kind, entries, {c.r, c.g, c.b, 255}, sp.markers, w, h);
    chartview::paint_prims(p, prims, r.min.x + 3, r.min.y + 3, 1, in.measure);
  }
}

}  // namespace ui::grid
