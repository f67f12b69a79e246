// Page rendering: every page of a print run's layouts drawn into one PDF document.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "cmd/print_parts.h"
#include "paper_parts.h"
#include "core/text.h"
#include "engine/header_footer.h"
#include "engine/printed_pages.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::print {

namespace {
namespace print_render_detail {

using paper::Band;
using paper::Block;
using paper::SheetLayout;

// Draws the pages of a print run into a PDF document, or a single page as a list of drawing
// operations. render_pdf walks the layouts and their pairs of row and column bands, and draw_page
// turns each pair into blocks: repeated title rows and columns, then the band itself. draw_block
// paints a block in passes over one list of cells, after which draw_page adds objects, the heading
// corner, header and footer. PrintedPages::draw goes through the same draw_page, so both outputs
// share their geometry. A PrintFonts must be alive while anything is measured or drawn, and
// positions are in points with y growing downwards.
constexpr pdf::Rgb kGrid = pdf::Rgb::hex(0xB0B0B0);
constexpr pdf::Rgb kHeadingFill = pdf::Rgb::hex(0xF2F2F2);
constexpr pdf::Rgb kHeadingLine = pdf::Rgb::hex(0xA0A0A0);
constexpr pdf::Rgb kHeadingText = pdf::Rgb::hex(0x404040);
constexpr pdf::Rgb kWhite = pdf::Rgb::hex(0xFFFFFF);
// Lines of a header or footer section past the twentieth are dropped.
constexpr std::size_t kMaxHfLines = 20;

// One cell queued by draw_block. `rect` is x, y, width and height in page points, and spans the
// whole range when the cell heads a merge.
struct Drawn {
  CellRef at;
  Look look;
  std::array<float, 4> rect;
  // Points into the local `merges` of draw_block, so an entry must not be read after that call,
  // although the list itself lives on.
  const RangeRef* merge = nullptr;
  bool text_only = false;  // a cell beside the block whose text runs into it
};

// What the blocks of one sheet share. It only borrows: the objects belong to render_pdf or
// PrintedPages::draw and must outlive it. `cache` is null when the sheet has no conditional
// formats.
struct Run {
  const model::workbook::Workbook& wb;
  const SheetLayout& layout;
  const model::sheet::Sheet& sheet;
  cf::CfCache* cache;
  PictureCache& pictures;
  // Points per sheet unit, 0.75 × the print scale: at scale 0.5 it is 0.375, and a row 20 units
  // high takes 7.5 points.
  float k;
  // 0.35 × the scale, held within 0.1 to 0.5 points: scale 1 gives 0.35, scale 2 stops at 0.5.
  float grid_width;
  // The drawn cells of one block, kept between blocks: a fresh list per page cost more in
  // first-touch page faults than all the drawing.
  std::vector<Drawn>& cells;
  RunningLines& lines;
};

// A line without a style but with a colour of its own counts as set. This only decides whether an
// otherwise empty cell is queued, not whether a line is drawn.
bool border_set(const model::style::BorderLine& l) {
  return l.style != model::style::BorderStyle::None || !l.color.is_auto();
}

// A gradient fill as a shading: along its direction across the whole cell, or outwards
// from its inner box to the cell's farthest corner.
void draw_gradient(pdf::Page& page, const model::workbook::Workbook& wb, const model::style::Gradient& g,
                   const std::array<float, 4>& rect) {
  const auto [x, y, w, h] = rect;
  std::vector<pdf::ColorStop> stops;
  for (const auto& s : g.stops) stops.push_back({s.position, resolve(wb, s.color).value_or(pdf::Rgb{0, 0, 0})});
  // One stop makes no blend, so nothing at all is painted.
  if (stops.size() < 2) return;
  // Under the shading its first colour, for whatever shows the page without shadings.
  page.fill_rect(stops.front().color, x, y, w, h);
  const double cx = x + w / 2.0, cy = y + h / 2.0;
  if (!g.path) {
    // An angle that is not finite counts as 0, left to right. Since y grows downwards, 90 degrees
    // runs from top to bottom.
    const double a = (std::isfinite(g.degree) ? g.degree : 0) * std::numbers::pi / 180;
    const double dx = std::cos(a), dy = std::sin(a);
    // The corners' reach along the direction: the blend runs from the first to the last.
    const double reach = std::abs(dx) * w / 2 + std::abs(dy) * h / 2;
    page.shade_axial(x, y, w, h, {cx - dx * reach, cy - dy * reach}, {cx + dx * reach, cy + dy * reach}, stops);
    return;
  }
  auto frac = [](double v) { return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0); };
  // The inner box is reduced to its centre, from edges given as fractions of the cell: left and
  // right both 0.5 put it in the middle, both 0 on the left edge.
  const double ix = x + w * (frac(g.left) + frac(g.right)) / 2, iy = y + h * (frac(g.top) + frac(g.bottom)) / 2;
  // The longer distance on each axis gives the farthest corner, so the outer circle covers the
  // cell even when the centre lies in a corner.
  const double far = std::hypot(std::max(ix - x, x + w - ix), std::max(iy - y, y + h - iy));
  page.shade_radial(x, y, w, h, {ix, iy}, 0, {ix, iy}, far, stops);
}

// An icon of an icon set at the cell's left, as the grid draws it.
void draw_icon(pdf::Page& page, const cf::Icon& icon, const std::array<float, 4>& rect, double k) {
  using Kind = cf::IconShape::Kind;
  const auto shape = cf::icon_shape(icon);
  auto rgb = [](cf::Rgb c) { return pdf::Rgb{c.r, c.g, c.b}; };
  const double r = cf::kIconBox * k / 2;
  // The icon's box starts two sheet units from the cell's left edge and is centred on its height.
  const double cx = rect[0] + 2 * k + r, cy = rect[1] + rect[3] / 2;
  std::vector<pdf::Point> tri;
  switch (shape.kind) {
    case Kind::ArrowUp: tri = {{cx, cy - r}, {cx + r, cy + 0.1 * r}, {cx - r, cy + 0.1 * r}}; break;
    case Kind::ArrowDown: tri = {{cx, cy + r}, {cx - r, cy - 0.1 * r}, {cx + r, cy - 0.1 * r}}; break;
    case Kind::ArrowSide: tri = {{cx + r, cy}, {cx - 0.1 * r, cy + r}, {cx - 0.1 * r, cy - r}}; break;
    case Kind::Rating: {
      page.circle(std::nullopt, pdf::Stroke{rgb(cf::kRatingRing), 0.75 * k}, cx, cy, r - 0.5 * k);
      // The bar grows up from the ring's bottom. Its full height is the box less two units on each
      // side, so a level of 0.5 fills the lower half and a level of 0 leaves the ring alone.
      const double h = shape.level * (cf::kIconBox - 4) * k, bottom = cy + r - 2 * k;
      if (h > 0) page.fill_rect(rgb(cf::kRatingFill), cx - r + 2 * k, bottom - h, 2 * (r - 2 * k), h);
      return;
    }
    case Kind::Dot: page.circle(rgb(shape.color), std::nullopt, cx, cy, r - 0.5 * k); return;
  }
  // Only the arrows get here; the other kinds have returned from the switch, leaving `tri` empty.
  page.polygon(tri, rgb(shape.color), std::nullopt);
}

// The cells beside the block whose text runs over empty cells into it: in each row the
// nearest value on either side, when its text reaches the block.
void add_runners(const Run& run, const Block& b, std::vector<Drawn>& cells) {
  const model::sheet::Sheet& sheet = run.sheet;
  // No text runs further than this many points at 100 % (the overflow's own limit).
  const double reach = 20'000 / std::max(static_cast<double>(run.layout.scale), 0.01) + 1;
  auto runner = [&](std::uint32_t row, std::uint32_t col) {
    const auto band = run.lines.reach({row, col});
    // The text may run the other way or end early; it counts only if its columns overlap the
    // block's.
    if (!band || band->second < b.cols.first || band->first > b.cols.second) return;
    // Marked text only, so the passes for fills, borders, pictures and icons skip it: the block
    // prints none of the neighbour's own decoration.
    cells.push_back({{row, col}, cell_look(run.wb, run.layout.sheet, sheet, row, col, run.cache),
                     b.rect(RangeRef::cell({row, col})), nullptr, true});
  };
  // The spill map alone does not settle it: a spilled position counts only when the sheet's value
  // there is not empty.
  auto filled = [&](std::uint32_t row, std::uint32_t col) {
    const auto* v = sheet.value_ref({row, col});
    return v && !v->is_empty();
  };
  // The nearest column holding a value on one side of the block, from the stored cells and
  // the spilled values of the row rather than column by column.
  auto nearest = [&](std::uint32_t row, bool right) -> std::optional<std::uint32_t> {
    std::optional<std::uint32_t> best;
    auto better = [&](std::uint32_t c) { return !best || (right ? c < *best : c > *best); };
    // At the sheet's first or last column there is nothing to search. The test also keeps `first -
    // 1` from wrapping round at column 0.
    if (right ? b.cols.second < core::addr::kLastCol : b.cols.first > 0) {
      const std::uint32_t c0 = right ? b.cols.second + 1 : 0, c1 = right ? core::addr::kLastCol : b.cols.first - 1;
      const auto cells = sheet.cells.row(row, c0, c1);
      for (std::size_t k = 0; k < cells.size(); ++k) {
        // Both sides are walked away from the block, so the first value met is the nearest. With
        // block columns 5 to 9, the left search goes from 4 down to 0 and the right one up from
        // 10.
        const std::size_t i = right ? k : cells.size() - 1 - k;
        if (!cells[i].cell.value.is_empty()) {
          best = cells.col(i);
          break;
        }
      }
      const auto& spills = sheet.spill_values;
      if (right) {
        // The map is ordered by row, then column. The walk starts just right of the block and ends
        // with the row, or at the first spilled value nearer than the stored one.
        for (auto it = spills.lower_bound({row, c0}); it != spills.end() && it->first.row == row; ++it)
          if (better(it->first.col) && filled(row, it->first.col)) {
            best = it->first.col;
            break;
          }
      } else {
        // Starts at the block's own first column and steps back before looking, so the first entry
        // examined is the last one left of the block.
        for (auto it = spills.lower_bound({row, c1 + 1}); it != spills.begin();) {
          --it;
          if (it->first.row != row) break;
          if (better(it->first.col) && filled(row, it->first.col)) {
            best = it->first.col;
            break;
          }
        }
      }
    }
    return best;
  };
  // A stop leaves the list incomplete, which does no harm because the run's output is then
  // dropped.
  for (std::uint32_t r = b.rows.first; r <= b.rows.second && !paper::stop_asked(); ++r) {
    if (sheet.row_height(r) <= 0) continue;
    // A value further away than the text's reach, the columns between counted, runs in no more.
    if (const auto c = nearest(r, false); c && 0.75 * (sheet.col_left(b.cols.first) - sheet.col_left(*c + 1)) <= reach)
      runner(r, *c);
    if (const auto c = nearest(r, true); c && 0.75 * (sheet.col_left(*c) - sheet.col_left(b.cols.second + 1)) <= reach)
      runner(r, *c);
  }
}

// Paints one block, in this order: grid, fills and data bars, borders, pictures and icons, texts,
// headings. Each pass finishes for the whole block before the next starts, since a cell's fill
// painted later would cover its neighbour's border or text. The flags tell whether the block lies
// along the page's top or left, where headings belong, or at its right end.
void draw_block(pdf::Page& page, const Run& run, const Block& b, bool first_row_run, bool first_col_run,
                bool last_col_run, std::array<float, 2> origin) {
  const model::sheet::Sheet& sheet = run.sheet;
  const auto& st = run.layout.settings;
  const float left = b.col_edges.front(), right = b.col_edges.back();
  const float top = b.row_edges.front(), bottom = b.row_edges.back();
  // Written as a negated comparison so that a NaN edge is refused too. A block whose rows or
  // columns are all hidden ends here, headings included.
  if (!(right - left > 0) || !(bottom - top > 0)) return;

  // The merged areas of the block's rows: text running over its neighbours stops at them,
  // inside the block or beside it.
  std::vector<RangeRef> merges;
  for (const RangeRef& m : sheet.merges)
    if (m.start.row <= b.rows.second && m.end.row >= b.rows.first) merges.push_back(m);

  std::vector<Drawn>& cells = run.cells;
  cells.clear();
  for (CellRef at : paper::block_cells(sheet, b.rows, b.cols)) {
    Look look = cell_look(run.wb, run.layout.sheet, sheet, at.row, at.col, run.cache);
    const RangeRef* merge = nullptr;
    // Only the top-left cell of a range matches, and it then takes the rectangle of the whole
    // range.
    for (const RangeRef& m : merges)
      if (m.start == at) merge = &m;
    const auto* v = sheet.value_ref(at);
    const auto& bd = look.style.borders;
    // Cells that meet none of these conditions are dropped here, which keeps the passes below
    // short on sparse sheets.
    const bool drawn = look.fill_color || look.cf || merge || (v && !v->is_empty()) || border_set(bd.left) ||
                       border_set(bd.right) || border_set(bd.top) || border_set(bd.bottom) ||
                       border_set(bd.diag_down) || border_set(bd.diag_up);
    if (!drawn) continue;
    const auto rect = b.rect(merge ? *merge : RangeRef{at, at});
    // `look` is moved away here, so `bd`, which refers into it, must not be read after this line.
    cells.push_back({at, std::move(look), rect, merge});
  }
  add_runners(run, b, cells);

  page.save();
  // Cuts a merged range that continues past the block, and the outer half of border lines on its
  // edge.
  page.clip_rect(left, top, right - left, bottom - top);
  if (st.gridlines) {
    for (float x : b.col_edges) page.stroke_line_dashed(kGrid, {}, x, top, x, bottom, run.grid_width);
    for (float y : b.row_edges) page.stroke_line_dashed(kGrid, {}, left, y, right, y, run.grid_width);
  }
  // Cells in hidden rows or columns have no area and are passed over.
  auto sized = [](const std::array<float, 4>& r) { return r[2] > 0 && r[3] > 0; };
  for (const Drawn& d : cells) {
    if (!sized(d.rect) || d.text_only) continue;
    const auto [x, y, w, h] = d.rect;
    // A conditional colour scale outranks the style's gradient; such a cell goes on to the plain
    // fill.
    const bool scaled = d.look.cf && d.look.cf->scale;
    if (const auto& g = d.look.style.fill.gradient; g && !scaled) {
      draw_gradient(page, run.wb, *g, d.rect);
      // The fill has covered the grid lines, so a merged area gets its outline back.
      if (d.merge && st.gridlines) page.rect_stroke(kGrid, x, y, w, h, run.grid_width);
    } else if (d.look.fill_color) {
      page.fill_rect(*d.look.fill_color, x, y, w, h);
      if (d.merge && st.gridlines) page.rect_stroke(kGrid, x, y, w, h, run.grid_width);
    } else if (d.merge && st.gridlines) {
      // The grid was drawn straight across the block. White hides the lines inside an unfilled
      // merged area before its outline is drawn again.
      page.fill_rect(kWhite, x, y, w, h);
      page.rect_stroke(kGrid, x, y, w, h, run.grid_width);
    }
    if (d.look.cf && d.look.cf->bar) {
      const auto& bar = *d.look.cf->bar;
      const double p = 1.5 * run.k;
      // For a cell 60 points wide at k = 0.75 the padding is 1.125 a side, leaving 57.75, and a
      // length of 0.5 gives a bar of 28.875. The outer max keeps very narrow cells from a negative
      // width.
      const double bw = std::max((w - 2 * p) * std::clamp(static_cast<double>(bar.length), 0.0, 1.0), 0.0);
      const double bh = std::max(h - 2 * p, 0.0);
      page.fill_rect({bar.color.r, bar.color.g, bar.color.b}, x + p, y + p, bw, bh);
    }
  }
  for (const Drawn& d : cells) {
    if (!sized(d.rect) || d.text_only) continue;
    const auto [x, y, w, h] = d.rect;
    const auto& bd = d.look.style.borders;
    model::style::BorderLine right_line = bd.right, bottom_line = bd.bottom;
    if (d.merge) {
      const auto& styles = run.wb.styles;
      auto own = [&](CellRef c) -> const model::style::Style& {
        return styles.size() ? styles.get(sheet.style_id(c)) : model::style::default_style();
      };
      // The look belongs to the top-left cell, so the far edges are read from the cells that lie
      // on them: right from the top-right cell, bottom from the bottom-left one. These are the
      // cells' own styles, without conditional looks.
      right_line = own({d.merge->start.row, d.merge->end.col}).borders.right;
      bottom_line = own({d.merge->end.row, d.merge->start.col}).borders.bottom;
    }
    auto line = [&](const model::style::BorderLine& l, double x1, double y1, double x2, double y2) {
      draw_border(page, l.color, l.style, run.wb, x1, y1, x2, y2, run.k);
    };
    line(bd.top, x, y, x + w, y);
    line(bottom_line, x, y + h, x + w, y + h);
    line(bd.left, x, y, x, y + h);
    line(right_line, x + w, y, x + w, y + h);
    line(bd.diag_down, x, y, x + w, y + h);
    line(bd.diag_up, x, y + h, x + w, y);
  }
  for (const Drawn& d : cells) {
    if (!sized(d.rect) || d.text_only) continue;
    if (auto pic = sheet.cell_pictures.find(d.at); pic != sheet.cell_pictures.end() && pic->second)
      draw_cell_picture(page, run.pictures, *pic->second, d.rect, run.k);
    if (d.look.cf && d.look.cf->icon) draw_icon(page, *d.look.cf->icon, d.rect, run.k);
  }
  page.restore();

  // Texts keep to their own clips; past the last column run lies the margin, where a
  // character begun on this page may end.
  const bool texts = std::ranges::any_of(cells, [&](const Drawn& d) {
    const auto* v = sheet.value_ref(d.at);
    return v && !v->is_empty();
  });
  if (texts) {
    // With a block ending at 540 on paper 612 wide, the clip reaches 612. A block wider than the
    // paper keeps its own edge.
    const float text_right = last_col_run ? std::max(right, run.layout.page_width) : right;
    page.save();
    page.clip_rect(left, top, text_right - left, bottom - top);
    const CellPlace place{&run.wb, &sheet, &b, merges, last_col_run, run.layout.page_width, &run.lines};
    for (const Drawn& d : cells) {
      if (paper::stop_asked()) break;  // the page is thrown away with the run
      if (!sized(d.rect)) continue;
      // A picture takes the place of the cell's text. Runners are exempt from this test.
      if (!d.text_only && sheet.cell_pictures.contains(d.at)) continue;
      auto rect = d.rect;
      if (d.look.cf && d.look.cf->icon) {
        // The text starts after the icon, on the icon's page or on a page it runs into.
        const float lead = std::min(cf::kIconLead * run.k, rect[2]);
        rect[0] += lead;
        rect[2] -= lead;
      }
      draw_cell_text(page, place, d.at, d.look, rect, d.merge != nullptr);
    }
    page.restore();
  }

  // Headings lie above and to the left of the block, so they are drawn only after its clips are
  // undone.
  if (!st.headings) return;
  // 9 points at scale 1, and never under 0.9.
  const double size = 9 * std::max(static_cast<double>(run.layout.scale), 0.1);
  auto box = [&](double x, double y, double w, double h, const std::string& label) {
    if (!(w > 0) || !(h > 0)) return;
    page.fill_rect(kHeadingFill, x, y, w, h);
    page.rect_stroke(kHeadingLine, x, y, w, h, run.grid_width);
    const pdf::Font face = PrintFonts::standard(pdf::Font{0});
    const double tw = pdf::text_width(face, label, size);
    // Centred across the box by the measured width. The baseline sits 0.35 of the size below the
    // middle, 3.15 points at size 9, so that the letters look centred.
    page.text(face, kHeadingText, label, x + (w - tw) / 2, y + h / 2 + 0.35 * size, size);
  };
  // Only the first row run writes column letters, or a page with title rows would repeat them
  // above the band. The edges hold one entry more than the columns, so `i + 1` stays in range.
  if (first_row_run)
    for (std::uint32_t c = b.cols.first, i = 0; c <= b.cols.second; ++c, ++i)
      box(b.col_edges[i], origin[1], b.col_edges[i + 1] - b.col_edges[i], run.k * run.layout.col_heading_height,
          core::addr::col_to_letters(c));
  if (first_col_run)
    for (std::uint32_t r = b.rows.first, i = 0; r <= b.rows.second; ++r, ++i)
      box(origin[0], b.row_edges[i], run.k * run.layout.row_heading_width, b.row_edges[i + 1] - b.row_edges[i],
          std::to_string(r + 1));
}

// Expands the text into its three sections, left, centre and right, and places each line by its
// own measured width.
void draw_header_footer(pdf::Page& page, const SheetLayout& layout, std::string_view text, bool header,
                        const paper::HfContext& ctx) {
  if (text.empty()) return;
  const auto sections = paper::expand_header_footer(text, ctx);
  for (std::size_t s = 0; s < 3; ++s) {
    const paper::HfSection& sec = sections[s];
    if (core::text::trim(sec.text).empty()) continue;
    double size = sec.size ? static_cast<double>(*sec.size) : 10.0;
    // Clamping would let a NaN through, so it is replaced first.
    if (!std::isfinite(size)) size = 10;
    size = std::clamp(size, 1.0, 72.0);
    // The face number is made of bits: 1 for bold, 2 for italic, so bold italic is 3.
    const pdf::Font face = PrintFonts::standard(pdf::Font{static_cast<std::uint8_t>((sec.bold ? 1 : 0) + (sec.italic ? 2 : 0))});
    std::vector<std::string_view> lines;
    std::string_view rest = sec.text;
    while (lines.size() < kMaxHfLines) {
      const std::size_t nl = rest.find('\n');
      // Without a newline `nl` is npos and the whole rest becomes the last line. Empty lines are
      // kept, so they still take up height.
      lines.push_back(rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    const double n = static_cast<double>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const double w = pdf::text_width(face, lines[i], size);
      const double x = s == 0 ? layout.margins[0] : s == 1 ? (layout.page_width - w) / 2
                                                           : layout.page_width - layout.margins[1] - w;
      const double di = static_cast<double>(i);
      // A header grows down from its margin, a footer up from its own. At size 10, header
      // baselines lie 8, 20 and 32 points below the top margin; a two-line footer has them 14.2
      // and 2.2 points above the bottom one.
      const double y = header ? layout.hf_margins[0] + 0.8 * size + 1.2 * size * di
                              : layout.page_height - layout.hf_margins[1] - 0.22 * size - 1.2 * size * (n - 1 - di);
      page.text(face, pdf::Rgb{0, 0, 0}, lines[i], x, y, size);
    }
  }
}

// Row (or column) runs of a page: the title lines before the band, then the band.
std::vector<Band> runs_of(const std::optional<Band>& titles, Band band) {
  std::vector<Band> out;
  // Title rows 0 to 1 with the band 40 to 79 give two runs; titles 0 to 5 with the band 3 to 9
  // give 0 to 2 and 3 to 9, so no row prints twice. Titles starting inside or after the band add
  // nothing. The test also keeps `first - 1` from wrapping.
  if (titles && titles->first < band.first)
    out.push_back({titles->first, std::min(titles->second, band.first - 1)});
  out.push_back(band);
  return out;
}

// Adds one page: measures the content for centring, draws a block for each pairing of row run and
// column run, then the objects, the heading corner, header and footer.
void draw_page(pdf::PdfDoc& doc, const Run& run, Band rows, Band cols, bool first_of_sheet,
               const paper::HfContext& ctx) {
  const SheetLayout& l = run.layout;
  const model::sheet::Sheet& sheet = run.sheet;
  const double k = run.k;
  // The floor of 36 points covers margins that eat up the page; the printable size serves only for
  // centring.
  const double printable_w = std::max(l.page_width - l.margins[0] - l.margins[1], 36.0f);
  const double printable_h = std::max(l.page_height - l.margins[2] - l.margins[3], 36.0f);
  const auto row_runs = runs_of(l.title_rows, rows);
  const auto col_runs = runs_of(l.title_cols, cols);
  // Summed in sheet units and scaled by `k` only when compared with the printable size.
  double content_w = l.row_heading_width, content_h = l.col_heading_height;
  for (Band c : col_runs)
    for (std::uint32_t i = c.first; i <= c.second; ++i) content_w += sheet.col_width(i);
  for (Band r : row_runs)
    for (std::uint32_t i = r.first; i <= r.second; ++i) content_h += sheet.row_height(i);
  // With 500 printable points, k = 0.75 and 400 units of content, the content takes 300 and moves
  // right by 100. Content wider than the page starts at the margin.
  const double dx = l.settings.center_h ? std::max((printable_w - k * content_w) / 2, 0.0) : 0.0;
  const double dy = l.settings.center_v ? std::max((printable_h - k * content_h) / 2, 0.0) : 0.0;
  const std::array<float, 2> origin{static_cast<float>(l.margins[0] + dx), static_cast<float>(l.margins[2] + dy)};

  pdf::Page& page = doc.add_page(l.page_width, l.page_height);
  Block body;
  float y = origin[1] + static_cast<float>(k * l.col_heading_height);
  for (std::size_t ri = 0; ri < row_runs.size(); ++ri) {
    Block b;
    b.workbook = &run.wb;
    b.sheet = &sheet;
    b.sheet_index = l.sheet;
    b.rows = row_runs[ri];
    b.points_per_unit = run.k;
    b.scale = l.scale;
    b.row_edges.push_back(y);
    // Each edge is built on the one before, so neighbouring cells share exactly the same value and
    // no gap opens between them.
    for (std::uint32_t r = b.rows.first; r <= b.rows.second; ++r)
      b.row_edges.push_back(b.row_edges.back() + static_cast<float>(k * sheet.row_height(r)));
    float x = origin[0] + static_cast<float>(k * l.row_heading_width);
    for (std::size_t ci = 0; ci < col_runs.size(); ++ci) {
      b.cols = col_runs[ci];
      // `b` is reused along the row run, so the column edges start afresh while the row edges
      // stay.
      b.col_edges.assign(1, x);
      for (std::uint32_t c = b.cols.first; c <= b.cols.second; ++c)
        b.col_edges.push_back(b.col_edges.back() + static_cast<float>(k * sheet.col_width(c)));
      draw_block(page, run, b, ri == 0, ci == 0, ci + 1 == col_runs.size(), origin);
      x = b.col_edges.back();
      // Both run lists end with the band itself, so the last pairing is the page's body. Objects
      // are drawn there alone, not over repeated titles.
      if (ri + 1 == row_runs.size() && ci + 1 == col_runs.size()) body = b;
    }
    y = b.row_edges.back();
  }

  page.save();
  page.clip_rect(body.col_edges.front(), body.row_edges.front(), body.col_edges.back() - body.col_edges.front(),
                 body.row_edges.back() - body.row_edges.front());
  draw_objects(page, run.pictures, run.wb, l.sheet, body);
  page.restore();

  if (l.settings.headings) {
    const double w = k * l.row_heading_width, h = k * l.col_heading_height;
    // The corner where both headings meet belongs to neither row of boxes, so it is filled here.
    if (w > 0 && h > 0) {
      page.fill_rect(kHeadingFill, origin[0], origin[1], w, h);
      page.rect_stroke(kHeadingLine, origin[0], origin[1], w, h, 0.3);
    }
  }

  const auto& st = l.settings;
  std::string_view head = st.header, foot = st.footer;
  // The first-page texts win over the even-page ones. `first_of_sheet` starts anew with each sheet
  // while the page number runs through the whole run, so a sheet that begins on page 4 takes its
  // first header there.
  if (st.different_first && first_of_sheet) {
    head = st.first_header, foot = st.first_footer;
  } else if (st.different_odd_even && ctx.page % 2 == 0) {
    head = st.even_header, foot = st.even_footer;
  }
  draw_header_footer(page, l, head, true, ctx);
  draw_header_footer(page, l, foot, false, ctx);
}

}  // namespace print_render_detail
}  // namespace

// Renders the layouts in order into one document. Layouts whose sheet does not exist are skipped;
// a stop or a full budget ends the run, and both leave `bytes` empty.
Rendered render_pdf(const model::workbook::Workbook& wb, const std::vector<paper::SheetLayout>& layouts,
                    std::string_view title, std::string_view path, std::size_t budget, paper::RunProgress* progress) {
  using namespace print_render_detail;
  // Must come before anything that measures text and last until the drawing is done.
  const PrintFonts fonts(wb);
  pdf::PdfDoc doc(budget);
  // The workbook's own title property wins here, while headers and footers are given the caller's
  // `title`.
  doc.info.title = wb.props.title.empty() ? std::string(title) : wb.props.title;
  doc.info.author = wb.props.author;
  std::uint64_t total = 0;
  for (const auto& l : layouts) total += l.pages.size();
  if (progress) progress->total.store(static_cast<std::size_t>(total), std::memory_order_relaxed);
  // Read once, so that a long run carries the same date and time on each page.
  const auto [date, time] = paper::hf_date_time(wb);
  PictureCache pictures;
  std::vector<Drawn> cells;
  std::int64_t number = 0;
  for (const SheetLayout& l : layouts) {
    const model::sheet::Sheet* sheet = wb.sheet(l.sheet);
    if (!sheet) continue;
    std::optional<cf::CfCache> cache;
    if (!sheet->cond_formats.empty()) cache.emplace();
    const float k = 0.75f * l.scale;
    // Made per sheet and kept across its pages; `run` holds a reference to it, so it has to be
    // declared first.
    RunningLines lines(wb, l.sheet, *sheet, cache ? &*cache : nullptr, k, l.scale);
    const Run run{wb, l, *sheet, cache ? &*cache : nullptr, pictures, k, std::clamp(0.35f * l.scale, 0.1f, 0.5f),
                  cells, lines};
    // The pages still to come of each row band: a band's lines are dropped after its last.
    std::vector<std::size_t> left(l.row_bands.size());
    // With 2 row bands and 3 column bands each row band starts at 3, and its lines go after its
    // third page. Counting down works whatever order the pages come in.
    for (const auto& [rb, cb] : l.pages)
      if (rb < left.size()) ++left[rb];
    bool first = true;
    for (const auto& [rb, cb] : l.pages) {
      if (rb >= l.row_bands.size() || cb >= l.col_bands.size()) continue;
      // The flag carries no other data with it, so relaxed order is enough.
      if (progress && progress->stop.load(std::memory_order_relaxed)) break;
      ++number;
      const paper::HfContext ctx{sheet->name, std::string(title), std::string(path), date, time, number, total};
      draw_page(doc, run, l.row_bands[rb], l.col_bands[cb], first, ctx);
      first = false;
      if (progress) progress->pages.fetch_add(1, std::memory_order_relaxed);
      if (--left[rb] == 0) lines.forget(l.row_bands[rb]);
      // Past the budget nothing more is drawn: stop rather than add empty pages.
      if (doc.over_budget()) break;
    }
    // The breaks above leave only the page loop, so the same conditions are tested again to leave
    // the sheets.
    if (doc.over_budget() || (progress && progress->stop.load(std::memory_order_relaxed))) break;
  }
  Rendered r;
  // A stop that arrives after the last page still discards the document.
  if (progress && progress->stop.load(std::memory_order_relaxed)) {
    r.stopped = true;
    return r;
  }
  // Read before finish(), which consumes the document.
  r.pages = doc.pages().size();
  r.replaced = doc.unencodable();
  r.over_budget = doc.over_budget();
  if (!r.over_budget) r.bytes = std::move(doc).finish();
  return r;
}

Built build_run(const model::workbook::Workbook& wb, const paper::PrintOptions& options, std::string_view title,
                std::string_view path, std::size_t budget, paper::RunProgress* progress) {
  // Set before the layouts are made, so that pagination and the drawing loops, which ask
  // paper::stop_asked(), see the same flag as render_pdf.
  const paper::StopScope stop(progress ? &progress->stop : nullptr);
  const auto layouts = paper::layouts(wb, options);
  Built b;
  // Layouts made under a stop may be incomplete, so neither the cut nor the pages are taken from
  // them.
  if (paper::stop_asked()) {
    b.pdf.stopped = true;
    return b;
  }
  b.cut = run_cut(wb, layouts);
  b.truncated = b.cut.has_value();
  b.pdf = render_pdf(wb, layouts, title, path, budget, progress);
  return b;
}

std::expected<Built, EngineError> build_pdf(const Session& session, const nlohmann::json& params, std::string_view id,
                                            std::size_t budget) {
  const DocState* doc = session.doc();
  // The options are read even without a workbook, so bad parameters are reported ahead of a
  // missing document.
  auto options = paper::PrintOptions::from_params(params, id, doc ? doc->workbook.get() : nullptr);
  if (!options) return std::unexpected(options.error());
  if (!doc) return std::unexpected(EngineError::no_workbook());
  return build_run(*doc->workbook, *options, doc->display_title(), doc->path.value_or(std::string()), budget);
}

}  // namespace engine::cmd::print

namespace engine::paper {

std::expected<PrintedPages, EngineError> PrintedPages::make(const Session& session, const nlohmann::json& params,
                                                            std::string_view id) {
  const DocState* doc = session.doc();
  auto options = PrintOptions::from_params(params, id, doc ? doc->workbook.get() : nullptr);
  if (!options) return std::unexpected(options.error());
  if (!doc) return std::unexpected(EngineError::no_workbook());
  return of(*doc->workbook, layouts(*doc->workbook, *options), doc->display_title(), doc->path.value_or(std::string()));
}

// Flattens the layouts into one list of pages, so that a page's index is its printed number less
// one. It drops missing sheets and bands out of range just as render_pdf does, and draw() relies
// on that when it indexes the bands unchecked.
PrintedPages PrintedPages::of(const model::workbook::Workbook& wb, std::vector<SheetLayout> layouts, std::string title,
                              std::string path) {
  PrintedPages out;
  out.layouts_ = std::move(layouts);
  out.title_ = std::move(title);
  out.path_ = std::move(path);
  for (std::size_t k = 0; k < out.layouts_.size(); ++k) {
    const SheetLayout& l = out.layouts_[k];
    if (!wb.sheet(l.sheet)) continue;
    bool first = true;
    for (const auto& [rb, cb] : l.pages) {
      if (rb >= l.row_bands.size() || cb >= l.col_bands.size()) continue;
      // The layout is kept as an index, not a pointer, so it stays good when the object is moved.
      out.pages_.push_back({k, rb, cb, first});
      first = false;
    }
  }
  return out;
}

// Draws one page on its own, with fonts, caches and running lines made for this call. An index
// past the end or a sheet that `wb` lacks gives an empty page.
DrawnPage PrintedPages::draw(const model::workbook::Workbook& wb, std::size_t index) const {
  using namespace cmd::print;
  using namespace cmd::print::print_render_detail;
  DrawnPage out;
  if (index >= pages_.size()) return out;
  const At& at = pages_[index];
  const SheetLayout& l = layouts_[at.layout];
  const model::sheet::Sheet* sheet = wb.sheet(l.sheet);
  if (!sheet) return out;
  const PrintFonts fonts(wb);
  pdf::PdfDoc doc;
  doc.record_only();
  std::optional<cf::CfCache> cache;
  if (!sheet->cond_formats.empty()) cache.emplace();
  PictureCache pictures;
  std::vector<Drawn> cells;
  const float k = 0.75f * l.scale;
  RunningLines lines(wb, l.sheet, *sheet, cache ? &*cache : nullptr, k, l.scale);
  const Run run{wb, l, *sheet, cache ? &*cache : nullptr, pictures, k, std::clamp(0.35f * l.scale, 0.1f, 0.5f), cells,
                lines};
  const auto [date, time] = hf_date_time(wb);
  // Number and total come from the flattened list, so a page drawn alone still shows its place in
  // the run.
  const HfContext ctx{sheet->name, title_, path_, date, time, static_cast<std::int64_t>(index + 1),
                      static_cast<std::uint64_t>(pages_.size())};
  draw_page(doc, run, l.row_bands[at.row_band], l.col_bands[at.col_band], at.first_of_sheet, ctx);
  // draw_page added exactly one page, so the front one is it. Its operations are copied because
  // the document ends with this call.
  const pdf::Page& page = doc.pages().front();
  out.width = page.width;
  out.height = page.height;
  out.ops = page.ops;
  return out;
}

}  // namespace engine::paper
