/*
 * Converts between sheet rows and columns and positions on screen. Geo::create measures headers,
 * outline gutters and frozen panes for a sheet, a rectangle and a scroll position; paged starts
 * from that result and swaps in a page grid. x and y turn a line into a pixel, col_at and row_at
 * go back, and these four follow the page grid when there is one and the line indexes with frozen
 * panes otherwise. Scroll is held in unscaled sheet units, while origin, frozen_w and frozen_h are
 * in pixels.
 */
#include "ui/grid/geo.h"

#include <algorithm>
#include <cmath>

#include "engine/paper.h"
#include "model/sheet.h"

namespace ui::grid {

using model::features::LineIndex;

float zoom_of(const model::sheet::Sheet& sheet) noexcept {
  // The sheet stores a percentage: 250 gives 2.5, and 5 is raised to 0.1.
  return std::clamp(static_cast<float>(sheet.zoom) / 100.f, 0.1f, 4.0f);
}

// Headers and marks stop shrinking at 0.75. At zoom 0.5 the column header is 0.75 * 21 = 15.75,
// rounded to 16 px.
float mark_zoom(float zoom) noexcept { return std::max(zoom, 0.75f); }

float round_half_away(float v) noexcept { return std::round(v); }  // std::round rounds halves away from zero

namespace {

std::uint32_t decimal_digits(std::uint64_t n) noexcept {
  std::uint32_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

float gutter(const outline::Axis& axis, float u) noexcept {
  // One slot per level and one extra for the last level button: two levels with u = 15 take 3 * 15
  // + 3 = 48 px.
  return axis.max_level > 0 ? static_cast<float>(axis.max_level + 1) * u + 3 : 0;
}

}  // namespace

Geo Geo::create(const model::sheet::Sheet& sheet, Rect rect, float scroll_x, float scroll_y) {
  Geo g;
  g.zoom = zoom_of(sheet);
  g.scale = g.zoom * 0.8f;
  float z = mark_zoom(g.zoom);
  bool headings = sheet.show_headings;
  g.col_header_h = headings ? round_half_away(z * 21) : 0;
  g.rows = std::make_shared<const LineIndex>(
      LineIndex::create(sheet.rows, model::features::kRowCount, sheet.default_row_height));
  g.cols = std::make_shared<const LineIndex>(
      LineIndex::create(sheet.cols, model::features::kColCount, sheet.default_col_width));
  // The row header is as wide as the numbers of the rows that can show.
  double bottom = static_cast<double>(rect.height()) / g.scale + scroll_y + 200;
  std::uint32_t last = bottom <= 0 ? 0 : g.rows->line_at_offset(bottom);
  // Row numbers start at 1, hence the + 1. If last is 998 the number 999 has 3 digits, and at zoom
  // 1 the header is 7 * 3 + 14 = 35 px. Two digits are the least, so short sheets keep one width.
  float d = static_cast<float>(std::max<std::uint32_t>(decimal_digits(std::uint64_t(last) + 1), 2));
  g.row_header_w = headings ? round_half_away(z * (7 * d + 14)) : 0;
  if (sheet.freeze) {
    g.frozen_rows = std::min(sheet.freeze->first, model::features::kRowCount);
    g.frozen_cols = std::min(sheet.freeze->second, model::features::kColCount);
  }
  g.frozen_w = g.scale * static_cast<float>(g.cols->offset_of(g.frozen_cols));
  g.frozen_h = g.scale * static_cast<float>(g.rows->offset_of(g.frozen_rows));
  g.rows_outline = std::make_shared<const outline::Axis>(outline::Axis::create(sheet.rows));
  g.cols_outline = std::make_shared<const outline::Axis>(outline::Axis::create(sheet.cols));
  // Keep this in step with outline::unit, which works out the same size from a scale of zoom *
  // 0.8.
  float u = round_half_away(z * 15);
  g.row_gutter_w = gutter(*g.rows_outline, u);
  g.col_gutter_h = gutter(*g.cols_outline, u);
  // Without headers the level buttons still need a band across the other axis.
  if (g.rows_outline->max_level > 0 && g.col_header_h == 0) g.col_gutter_h = std::max(g.col_gutter_h, u + 3);
  if (g.cols_outline->max_level > 0 && g.row_header_w == 0) g.row_gutter_w = std::max(g.row_gutter_w, u + 3);
  g.rect = rect;
  g.origin = {rect.min.x + g.row_gutter_w + g.row_header_w, rect.min.y + g.col_gutter_h + g.col_header_h};
  g.max = rect.max;
  g.scroll = {scroll_x, scroll_y};
  g.rtl = sheet.right_to_left;
  return g;
}

Geo Geo::paged(const model::sheet::Sheet& sheet, Rect rect, std::shared_ptr<const engine::paper::PageGrid> grid,
               float scroll_x, float scroll_y) {
  // Without a grid the plain geometry is returned. With one, headers, gutters and origin stay as
  // create measured them, and the freeze is cleared so that range_panes yields a single pane.
  Geo g = create(sheet, rect, scroll_x, scroll_y);
  if (!grid) return g;
  g.scale = std::clamp(grid->scale, 0.1f, 4.0f) * (g.zoom * 0.8f);
  g.frozen_rows = g.frozen_cols = 0;
  g.frozen_w = g.frozen_h = 0;
  g.page_grid = std::move(grid);
  return g;
}

double Geo::frozen_col_offset() const noexcept { return cols->offset_of(frozen_cols); }
double Geo::frozen_row_offset() const noexcept { return rows->offset_of(frozen_rows); }

namespace {

float edge(const LineIndex& ix, std::uint32_t line, std::uint32_t frozen, float origin, float frozen_size, float scroll,
           float scale) noexcept {
  auto off = static_cast<float>(ix.offset_of(line));
  if (line < frozen) return origin + off * scale;
  // Lines past the freeze start after the frozen band and move with the scroll. With origin 50,
  // scale 0.8, a frozen band of 100 units (80 px) and scroll 40, a line at 200 lands on 130 + (200
  // - 100 - 40) * 0.8 = 178.
  return (origin + frozen_size) + (off - static_cast<float>(ix.offset_of(frozen)) - scroll) * scale;
}

std::uint32_t line_under(const LineIndex& ix, float pos, std::uint32_t frozen, float origin, float frozen_size,
                         float scroll, float scale) noexcept {
  float p = (pos - origin) / scale, f = frozen_size / scale;
  // The reverse of edge. Pixel 178 from the example there gives p = 160 and f = 100, so q = 100 +
  // 40 + 60 = 200. A point before the origin clamps to 0 and so gives the first line, even in a
  // scrolled sheet.
  double q = p < f ? std::max(p, 0.f) : ix.offset_of(frozen) + scroll + (p - f);
  return q <= 0 ? 0 : ix.line_at_offset(q);
}

}  // namespace

float Geo::x(std::uint32_t col) const noexcept {
  if (page_grid) return origin.x + static_cast<float>(page_grid->col_x(col).at - double(scroll[0])) * scale;
  return edge(*cols, col, frozen_cols, origin.x, frozen_w, scroll[0], scale);
}
float Geo::y(std::uint32_t row) const noexcept {
  if (page_grid) return origin.y + static_cast<float>(page_grid->row_y(row).at - double(scroll[1])) * scale;
  return edge(*rows, row, frozen_rows, origin.y, frozen_h, scroll[1], scale);
}

std::uint32_t Geo::col_at(float sx) const noexcept {
  if (page_grid) return page_grid->col_at(double(scroll[0]) + double((sx - origin.x) / scale));
  return line_under(*cols, sx, frozen_cols, origin.x, frozen_w, scroll[0], scale);
}
std::uint32_t Geo::row_at(float sy) const noexcept {
  if (page_grid) return page_grid->row_at(double(scroll[1]) + double((sy - origin.y) / scale));
  return line_under(*rows, sy, frozen_rows, origin.y, frozen_h, scroll[1], scale);
}

CellRef Geo::cell_at(float sx, float sy) const noexcept { return CellRef{row_at(sy), col_at(sx)}; }

Rect Geo::cell_rect(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col) const noexcept {
  // Takes sizes from the sheet but positions from the stored indexes, so it must be passed the
  // sheet this Geo was created from.
  float left = x(col), top = y(row);
  return {{left, top}, {left + sheet.col_width(col) * scale, top + sheet.row_height(row) * scale}};
}

Rect Geo::range_rect(const model::sheet::Sheet& sheet, RangeRef range) const noexcept {
  Rect a = cell_rect(sheet, range.start.row, range.start.col), b = cell_rect(sheet, range.end.row, range.end.col);
  return {a.min, b.max};
}

// Gives the whole panes a range touches, not the range's own rectangle. With two frozen columns
// and no frozen rows, columns 1 to 5 touch both sides of the freeze and give two rectangles; a
// freeze both ways can give four.
std::vector<Rect> Geo::range_panes(RangeRef range) const {
  std::vector<std::pair<float, float>> hs, vs;
  if (range.start.col < frozen_cols) hs.emplace_back(origin.x, origin.x + frozen_w);
  if (range.end.col >= frozen_cols) hs.emplace_back(origin.x + frozen_w, max.x);
  if (range.start.row < frozen_rows) vs.emplace_back(origin.y, origin.y + frozen_h);
  if (range.end.row >= frozen_rows) vs.emplace_back(origin.y + frozen_h, max.y);
  std::vector<Rect> out;
  for (auto [t, b] : vs)
    for (auto [l, r] : hs) out.push_back({{l, t}, {r, b}});
  return out;
}

}  // namespace ui::grid
