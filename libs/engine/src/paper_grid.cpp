// The page grid of the page-layout view: the printed pages side by side, and every
// row and column of the sheet placed on them.
#include <algorithm>
#include <cmath>

#include "engine/paper.h"
#include "paper_parts.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::paper {

namespace addr = core::addr;

namespace {
namespace grid_detail {

// Lays pages out at a fixed pitch of gap plus page size on each axis and converts between sheet
// lines, positions and page numbers. build works out the bands, margins and line sizes once, and
// the const queries only read them. Rows and columns go through the same helpers, each with its
// own bands, line index, page size and leading margin.
constexpr std::size_t kGridBands = addr::kMaxRows;

// Index of the first band whose last line is not before `line`, limited to the last band.
std::size_t band_of(const std::vector<Band>& bands, std::uint32_t line) noexcept {
  auto it = std::lower_bound(bands.begin(), bands.end(), line, [](const Band& b, std::uint32_t l) { return b.second < l; });
  auto i = static_cast<std::size_t>(it - bands.begin());
  return std::min(i, bands.empty() ? 0 : bands.size() - 1);
}

// Band index under a position along an axis; the half gap before a page belongs to it.
std::size_t page_at(double pos, double gap, double page, std::size_t count) noexcept {
  if (count == 0) return 0;
  // With gap 14 and page 800 the pitch is 814: position 820 is still on page 0, while 821 reaches
  // page 1.
  double j = std::floor((pos - gap / 2) / (gap + page));
  // Written as a negation so that NaN also ends here, before the cast to an unsigned index.
  if (!(j > 0)) return 0;
  return static_cast<std::size_t>(std::min(j, double(count - 1)));
}

PageGrid::Edge edge(const std::vector<Band>& bands, const model::features::LineIndex& ix, std::uint32_t line,
                    double gap, double page, double margin) noexcept {
  std::size_t j = band_of(bands, line);
  std::uint32_t first = bands.empty() ? 0 : bands[j].first;
  double page_off = (gap + page) * double(j);
  double cells = gap + page_off + margin;
  return {cells + (ix.offset_of(line) - ix.offset_of(first)), cells, margin, page_off};
}

std::uint32_t line_at(const std::vector<Band>& bands, const model::features::LineIndex& ix, double pos, double gap,
                      double page, double margin) noexcept {
  if (bands.empty()) return 0;
  std::size_t j = page_at(pos, gap, page, bands.size());
  const Band& b = bands[j];
  // Distance into the page's cells, the reverse of edge; it is zero or less in the gap or margin
  // before them, which gives the band's first line.
  double d = pos - (gap + (gap + page) * double(j)) - margin;
  if (d <= 0) return b.first;
  std::uint32_t l = ix.line_at_offset(ix.offset_of(b.first) + d);
  // Past a short band or in the far margin the index would find a line of a later page, so the
  // result is held to this band.
  return std::clamp(l, b.first, b.second);
}

// The printed range's first and last band.
Band printed(const std::vector<Band>& bands, std::uint32_t first, std::uint32_t last) noexcept {
  // The result holds band indices, not lines. For bands 0-9, 10-24 and 25-40, a range of 12 to 30
  // gives {1, 2}.
  auto first_it = std::lower_bound(bands.begin(), bands.end(), first, [](const Band& x, std::uint32_t l) { return x.second < l; });
  std::size_t a = first_it == bands.end() ? 0 : static_cast<std::size_t>(first_it - bands.begin());
  std::size_t b = a;
  auto it = std::upper_bound(bands.begin(), bands.end(), last, [](std::uint32_t l, const Band& x) { return l < x.first; });
  if (it != bands.begin()) b = std::max(a, static_cast<std::size_t>(it - bands.begin()) - 1);
  return {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

}  // namespace grid_detail
}  // namespace

std::optional<PageGrid> PageGrid::build(const model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row,
                                        std::uint32_t col) {
  // The print layout gives the range, scale, margins, headings and titles; its own bands
  // are not needed unless fitting found the scale by cutting.
  auto layout = layout_of(wb, sheet, PrintOptions{}, PrintOptions{}, false);
  if (!layout) return std::nullopt;
  const model::sheet::Sheet& s = *wb.sheet(sheet);
  // Only this copy is widened, to start at the first cell and reach the requested row and column;
  // layout keeps the printed range, which the calls below still need.
  SheetLayout l = *layout;
  l.range.start = {0, 0};
  l.range.end.row = std::min(std::max(layout->range.end.row, row), addr::kLastRow);
  l.range.end.col = std::min(std::max(layout->range.end.col, col), addr::kLastCol);
  PageGrid g;
  std::tie(g.row_bands, g.col_bands) = split_bands(l, s, grid_detail::kGridBands);
  g.print_rows = grid_detail::printed(g.row_bands, layout->range.start.row, layout->range.end.row);
  g.print_cols = grid_detail::printed(g.col_bands, layout->range.start.col, layout->range.end.col);
  g.printed = printed_pages(wb, sheet, layout->range, g.row_bands, g.col_bands, kMaxPages);
  // When no page has ink, the first page of the printed range is entered, so page_number still has
  // a page 1.
  if (g.printed.empty() && !g.row_bands.empty() && !g.col_bands.empty())
    g.printed.emplace_back(g.print_rows.first, g.print_cols.first);
  // False means that the bands stop short of the sheet's last row, so a build with a larger row
  // can add more.
  g.rows_complete = !g.row_bands.empty() && g.row_bands.back().second == addr::kLastRow;
  g.cols_complete = !g.col_bands.empty() && g.col_bands.back().second == addr::kLastCol;
  g.rows = model::features::LineIndex::create(s.rows, addr::kMaxRows, s.default_row_height);
  g.cols = model::features::LineIndex::create(s.cols, addr::kMaxCols, s.default_col_width);
  g.scale = l.scale;
  // Turns points into unscaled sheet units: a page 600 points wide is 800 units at scale 1 and
  // 1600 at scale 0.5. The clamp also keeps a zero scale from dividing by zero.
  const double unit = 0.75 * std::clamp(double(l.scale), 0.1, 4.0);
  g.page_size = {l.page_width / unit, l.page_height / unit};
  g.margins_lr = {l.margins[0] / unit, l.margins[1] / unit};
  g.margins_tb = {l.margins[2] / unit, l.margins[3] / unit};
  g.hf_margins = {l.hf_margins[0] / unit, l.hf_margins[1] / unit};
  // Divided by the scale so that the gap keeps its size once the view is scaled: 28 units at scale
  // 0.5 come back to 14.
  g.gap = 14 / std::clamp(double(l.scale), 0.1, 4.0);
  g.page_points = {l.page_width, l.page_height};
  return g;
}

PageGrid::Edge PageGrid::col_x(std::uint32_t col) const noexcept {
  return grid_detail::edge(col_bands, cols, col, gap, page_size[0], margins_lr[0]);
}

PageGrid::Edge PageGrid::row_y(std::uint32_t row) const noexcept {
  return grid_detail::edge(row_bands, rows, row, gap, page_size[1], margins_tb[0]);
}

// A position in a gap or margin still yields a column; on_cells tells whether the point is really
// over cells.
std::uint32_t PageGrid::col_at(double x) const noexcept {
  return grid_detail::line_at(col_bands, cols, x, gap, page_size[0], margins_lr[0]);
}

std::uint32_t PageGrid::row_at(double y) const noexcept {
  return grid_detail::line_at(row_bands, rows, y, gap, page_size[1], margins_tb[0]);
}

std::size_t PageGrid::page_col_at(double x) const noexcept {
  return grid_detail::page_at(x, gap, page_size[0], col_bands.size());
}

std::size_t PageGrid::page_row_at(double y) const noexcept {
  return grid_detail::page_at(y, gap, page_size[1], row_bands.size());
}

bool PageGrid::on_cells(double x, double y) const noexcept {
  if (row_bands.empty() || col_bands.empty()) return false;
  std::size_t i = page_row_at(y), j = page_col_at(x);
  const double left = gap + (gap + page_size[0]) * double(j), top = gap + (gap + page_size[1]) * double(i);
  // page_row_at and page_col_at give gaps to a neighbouring page, so points off the paper are
  // turned away here.
  if (x < left || x >= left + page_size[0] || y < top || y >= top + page_size[1]) return false;
  const Band& cb = col_bands[j];
  const Band& rb = row_bands[i];
  double cw = cols.offset_of(cb.second + 1) - cols.offset_of(cb.first);
  double rh = rows.offset_of(rb.second + 1) - rows.offset_of(rb.first);
  double x0 = left + margins_lr[0], y0 = top + margins_tb[0];
  // Cells end at the band's width or at the far margin, whichever comes first: with page 800 and
  // margins of 50, a band 900 wide stops after 700.
  double x1 = std::min(x0 + cw, x0 + std::max(page_size[0] - margins_lr[0] - margins_lr[1], 1.0));
  double y1 = std::min(y0 + rh, y0 + std::max(page_size[1] - margins_tb[0] - margins_tb[1], 1.0));
  return x >= x0 && x < x1 && y >= y0 && y < y1;
}

std::optional<std::size_t> PageGrid::page_number(std::size_t row_band, std::size_t col_band) const noexcept {
  // Pages are stored as (row, column) but ordered by column band first, so both sides are swapped
  // to compare. With {0,0}, {2,0}, {0,1} printed, row band 0 of column band 1 is page 3, and row
  // band 1 of column band 0 has no number.
  const std::pair<std::size_t, std::size_t> want{col_band, row_band};
  auto it = std::lower_bound(printed.begin(), printed.end(), want, [](const auto& p, const auto& w) {
    return std::pair<std::size_t, std::size_t>{p.second, p.first} < w;
  });
  if (it == printed.end() || it->first != row_band || it->second != col_band) return std::nullopt;
  return static_cast<std::size_t>(it - printed.begin()) + 1;
}

// There is a gap before the first page and after each one: two pages of 800 with gap 14 make 1642.
double PageGrid::width() const noexcept { return gap + double(col_bands.size()) * (page_size[0] + gap); }
double PageGrid::height() const noexcept { return gap + double(row_bands.size()) * (page_size[1] + gap); }

}  // namespace engine::paper
