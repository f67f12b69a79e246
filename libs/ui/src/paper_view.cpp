/*
 * Shows a sheet as printed pages on a desk, with rulers along the top and left. A cached page grid
 * is reused while its key matches and rebuilt further out when the view reaches past its last
 * bands. geometry() picks or builds that grid and puts it into a Geo, from which painting, hit
 * tests, scroll limits and rulers then work. A Geo without a page grid means the plain view: the
 * painters do nothing, and scrolling and hit tests act as on the normal grid. One page walk,
 * visits(), feeds both painting and visible_blocks, so the two agree on what is on screen.
 */
#include "ui/paper_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/cf.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/grid/view.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"

namespace ui::paper_view {

namespace addr = core::addr;
using engine::paper::PageGrid;
using platform::Color;
using platform::Stroke;

namespace {
namespace paper_detail {

// Pixel thickness of the ruler strips. page_rect moves the pages in by this much, and the edge
// lines at 17.5 fill the strip's last pixel, so the 17.5 literals must follow any change here.
constexpr float kRulerBand = 18;
constexpr std::size_t kMaxVisits = 2000;
// Blocks past this count still get their white page and are still returned by paint_pages, but
// their cells and selection are not painted.
constexpr std::size_t kMaxPaintedPages = 96;
constexpr std::size_t kMaxRulerSegments = 201;
constexpr double kRulerTickLimit = 4000;

struct Look {
  Color desk, shadow, band, margin, between, number, edge;
};

Look look(bool dark) {
  if (dark)
    return {Color::rgb(0x3A, 0x3A, 0x3A), Color{0, 0, 0, 90},           Color::rgb(0x29, 0x29, 0x29),
            Color::rgb(0x45, 0x45, 0x45), Color::rgb(0x30, 0x30, 0x30), Color::rgb(0xCC, 0xCC, 0xCC),
            Color::rgb(0x45, 0x45, 0x45)};
  return {Color::rgb(0xDE, 0xDE, 0xDE), Color{0, 0, 0, 40},           Color::rgb(0xF3, 0xF3, 0xF3),
          Color::rgb(0xE1, 0xE1, 0xE1), Color::rgb(0xF8, 0xF8, 0xF8), Color::rgb(0x42, 0x42, 0x42),
          Color::rgb(0xD6, 0xD6, 0xD6)};
}

// A colour at `f` of its opacity (the premultiplied channels scaled alike).
Color faded(Color c, float f) { return {c.r, c.g, c.b, static_cast<std::uint8_t>(std::lround(c.a * f))}; }

// Rectangles that don't overlap give an inverted result, with max below min, so test it with
// empty() before using it as an area.
Rect intersect(Rect a, Rect b) {
  return {{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)}, {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
}
// Written as a negated test so that NaN coordinates count as empty too.
bool empty(Rect r) { return !(r.max.x > r.min.x && r.max.y > r.min.y); }
// Edges touching count as meeting.
bool meets(Rect a, Rect b) { return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y; }

// Stops at the largest value instead of wrapping; a wrapped row or column would ask for a tiny
// grid.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// Goes up to the next multiple of `step`, which must not be zero: 513 with step 512 gives 1024,
// and 512 stays 512. The 64-bit sum keeps large inputs from wrapping before the cap.
std::uint32_t round_up(std::uint32_t v, std::uint32_t step) {
  std::uint64_t r = (std::uint64_t(v) + step - 1) / step * step;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(r, std::numeric_limits<std::uint32_t>::max()));
}

// An axis marked complete covers any index, even one past its last band, since a rebuild could add
// nothing. Otherwise the last band must reach the index.
bool covers(const PageGrid& g, std::uint32_t row, std::uint32_t col) {
  bool rows = g.rows_complete || (!g.row_bands.empty() && g.row_bands.back().second >= row);
  bool cols = g.cols_complete || (!g.col_bands.empty() && g.col_bands.back().second >= col);
  return rows && cols;
}

GridPtr build(const model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row, std::uint32_t col) {
  auto g = PageGrid::build(wb, sheet, row, col);
  if (!g) return nullptr;
  return std::make_shared<const PageGrid>(std::move(*g));
}

// The visible range of page bands along one axis.
std::pair<std::size_t, std::size_t> visible_bands(double scroll, double extent, double gap, double page,
                                                  std::size_t count) {
  // Page j starts at gap + j * (gap + page), and the switch to the next page lies in the middle of
  // the gap. With gap 20 and page 800, page 0 spans 20 to 820 and position 830 gives (830 - 10) /
  // 820 = 1. The negated test sends negatives and NaN to band 0 before the cast. `count` must be
  // at least 1, or count - 1 wraps.
  auto band = [&](double pos) {
    double j = std::floor((pos - gap / 2) / (gap + page));
    if (!(j > 0)) return std::size_t{0};
    return static_cast<std::size_t>(std::min(j, double(count - 1)));
  };
  return {band(scroll), band(scroll + extent)};
}

// `block` stays empty when just the margins of the page are in view.
struct Visit {
  Rect page;
  std::optional<PageBlock> block;
};

// Walks the pages in view column by column, top to bottom, and works out which cells of each page
// show. The walk stops at kMaxVisits, so at tiny scales the pages furthest right are the ones left
// out.
std::vector<Visit> visits(const grid::Geo& geo) {
  std::vector<Visit> out;
  if (!geo.page_grid) return out;
  const PageGrid& g = *geo.page_grid;
  if (g.row_bands.empty() || g.col_bands.empty()) return out;
  const double s = geo.scale;
  const double W = g.page_size[0], H = g.page_size[1];
  const Rect area = geo.cells();
  // Scroll offsets are in unscaled page units, so the pixel size of the area is divided by the
  // scale before the two are added.
  auto [r0, r1] = visible_bands(geo.scroll[1], area.height() / s, g.gap, H, g.row_bands.size());
  auto [c0, c1] = visible_bands(geo.scroll[0], area.width() / s, g.gap, W, g.col_bands.size());
  for (std::size_t c = c0; c <= c1; ++c) {
    for (std::size_t r = r0; r <= r1; ++r) {
      if (out.size() >= kMaxVisits) return out;
      auto left = static_cast<float>(geo.origin.x + (g.gap + double(c) * (g.gap + W) - geo.scroll[0]) * s);
      auto top = static_cast<float>(geo.origin.y + (g.gap + double(r) * (g.gap + H) - geo.scroll[1]) * s);
      Rect page{{left, top}, {left + static_cast<float>(W * s), top + static_cast<float>(H * s)}};
      // visible_bands may name a page of which just the neighbouring gap is in view; such pages
      // are dropped here.
      if (!meets(page, area)) continue;
      Visit v{page, std::nullopt};
      auto cl = static_cast<float>(left + g.margins_lr[0] * s), ct = static_cast<float>(top + g.margins_tb[0] * s);
      // The cell area is the page less its margins, held to at least one unit so that oversized
      // margins can't turn it inside out.
      Rect cells{{cl, ct},
                 {cl + static_cast<float>(std::max(W - g.margins_lr[0] - g.margins_lr[1], 1.0) * s),
                  ct + static_cast<float>(std::max(H - g.margins_tb[0] - g.margins_tb[1], 1.0) * s)}};
      Rect shown = intersect(cells, area);
      if (!empty(shown)) {
        const auto& rb = g.row_bands[r];
        const auto& cb = g.col_bands[c];
        // Reads the rows and columns at the visible edges and limits them to this page's bands.
        // Sampling half a pixel inside the far edge keeps a row that starts exactly there from
        // being counted.
        std::uint32_t br0 = std::max(geo.row_at(shown.min.y), rb.first), br1 = std::min(geo.row_at(shown.max.y - 0.5f), rb.second);
        std::uint32_t bc0 = std::max(geo.col_at(shown.min.x), cb.first), bc1 = std::min(geo.col_at(shown.max.x - 0.5f), cb.second);
        if (br0 <= br1 && bc0 <= bc1) {
          bool printed = g.page_number(r, c).has_value();
          v.block = PageBlock{br0, br1, bc0, bc1, shown, printed};
        }
      }
      out.push_back(v);
    }
  }
  return out;
}

// One ruler segment: a page from `start` to `end` with its margin lines, across `band`.
struct Segment {
  float start, end, m1, m2;
};

struct RulerUnits {
  float per_unit;  // pixels per inch or centimetre
  int sub;         // subdivisions per unit
  int step;        // label every `step` units
  bool inches;
};

// Draws the whole page length in the margin colour, then the part between the margins over it,
// then ticks and numbers. Zero sits at the leading margin, m1, not at the page edge.
void ruler_segment(platform::Painter& p, Rect band, bool horizontal, const Segment& seg, const RulerUnits& u,
                   const Look& lk, const widgets::TextMeasure& measure) {
  auto span = [&](float a, float b) {
    return horizontal ? Rect{{a, band.min.y + 2}, {b, band.max.y - 2}} : Rect{{band.min.x + 2, a}, {band.max.x - 2, b}};
  };
  p.rect_filled(span(seg.start, seg.end), lk.margin);
  p.rect_filled(span(seg.m1, seg.m2), lk.between);
  if (u.per_unit < 2) return;
  const Color tick_color = faded(lk.number, 0.6f);
  // Number of subdivisions between the margins: 480 pixels at 96 per unit with 4 subdivisions give
  // 20, so i runs from 0 to 20. The cap bounds the loop at extreme zoom.
  const double count = std::min(std::ceil(double(seg.m2 - seg.m1) / u.per_unit * u.sub), kRulerTickLimit);
  const float fine = u.per_unit / float(u.sub);
  for (int i = 0; i <= static_cast<int>(count); ++i) {
    // Computed from i afresh rather than by adding steps, so rounding errors don't build up along
    // the ruler.
    float pos = seg.m1 + u.per_unit * float(i) / float(u.sub);
    if (pos > seg.m2 + 0.5f) break;
    int q = i / u.sub, rem = i % u.sub;
    float len = 0;
    if (rem == 0) {
      // Zero is never labelled. With step 2 and 4 subdivisions, i = 8 is unit 2 and gets a number,
      // while i = 4 is unit 1 and falls through to a 6-pixel tick.
      if (i >= u.sub && q % u.step == 0) {
        std::string label = std::to_string(q);
        float w = measure(label, "ui", 9.5f);
        if (horizontal)
          p.text({pos - w / 2, (band.min.y + band.max.y - 9.5f) / 2}, label, 9.5f, lk.number, w, "ui");
        else
          p.text({(band.min.x + band.max.x - w) / 2, pos - 9.5f / 2}, label, 9.5f, lk.number, w, "ui");
        continue;
      }
      len = 6;
    } else {
      // Subdivisions closer than 3.5 pixels would blur together, so they are skipped while whole
      // units stay.
      if (fine < 3.5f) continue;
      // With four subdivisions to the inch, an even i here is a half inch and gets a longer tick
      // than the quarters.
      len = (u.inches && i % 2 == 0) ? 4.f : 2.5f;
    }
    if (horizontal)
      p.line({pos, band.max.y - 2 - len}, {pos, band.max.y - 2}, {1, tick_color});
    else
      p.line({band.max.x - 2 - len, pos}, {band.max.x - 2, pos}, {1, tick_color});
  }
}

}  // namespace paper_detail
}  // namespace

using namespace paper_detail;

// Compares the sheet object itself as well as the numbers. An expired `data` matches nothing, not
// even another expired one, so a grid is not reused once its sheet is gone.
bool Key::same(const Key& o) const noexcept {
  if (doc != o.doc || revision != o.revision || sheet != o.sheet) return false;
  auto a = data.lock(), b = o.data.lock();
  return a && a == b;
}

std::optional<Key> key_of(std::uint64_t doc, std::uint64_t revision, const model::workbook::Workbook& wb,
                          std::size_t sheet) {
  if (sheet >= wb.sheets.size()) return std::nullopt;
  return Key{doc, revision, sheet, wb.sheets[sheet]};
}

std::optional<Key> key_of(const SheetApp& app, std::size_t sheet) {
  const auto* doc = app.session.doc();
  if (!doc || !doc->workbook) return std::nullopt;
  return key_of(doc->id, doc->revision, *doc->workbook, sheet);
}

// Fixes how many pixels a page unit takes: print scale 1 at zoom 1 gives 0.8. The lower bound of
// 0.001 keeps the divisions by this scale finite.
float view_scale(const model::sheet::Sheet& sheet, float print_scale) noexcept {
  return std::max(std::clamp(print_scale, 0.1f, 4.f) * grid::zoom_of(sheet) * 0.8f, 0.001f);
}

// Returns a grid reaching one row and column past the view, or null without a key or when a build
// fails. With no matching cache entry it first builds a minimal grid, because the print scale is
// needed to tell how far the view reaches.
GridPtr grid_for(Cache& cache, const std::optional<Key>& key, const model::workbook::Workbook& wb,
                 std::size_t sheet_index, const model::sheet::Sheet& sheet, float width, float height, float x,
                 float y) {
  if (!key) return nullptr;
  GridPtr g;
  if (cache.key && cache.key->same(*key) && cache.grid)
    g = cache.grid;
  else if (!(g = build(wb, sheet_index, 0, 0)))
    return nullptr;
  const float s = view_scale(sheet, g->scale);
  std::uint32_t last_row = model::features::line_at(sheet.rows, addr::kMaxRows, std::max(double(y) + height / s, 0.0),
                                                    sheet.default_row_height);
  std::uint32_t last_col = model::features::line_at(sheet.cols, addr::kMaxCols, std::max(double(x) + width / s, 0.0),
                                                    sheet.default_col_width);
  std::uint32_t need_rows = std::min(last_row + 1, addr::kLastRow), need_cols = std::min(last_col + 1, addr::kLastCol);
  // Rounding up to blocks of 512 rows and 32 columns spares a rebuild at each small scroll: a need
  // of 600 rows builds to 1024.
  if (!covers(*g, need_rows, need_cols) && !(g = build(wb, sheet_index, round_up(need_rows, 512), round_up(need_cols, 32))))
    return nullptr;
  // Reached just when a grid exists, so a failed build leaves the earlier cache entry in place.
  cache.key = *key;
  cache.grid = g;
  return g;
}

GridPtr grid_for(SheetApp& app, const model::workbook::Workbook& wb, std::size_t sheet_index,
                 const model::sheet::Sheet& sheet, float width, float height, float x, float y) {
  return grid_for(app.grid.page_grid, key_of(app, sheet_index), wb, sheet_index, sheet, width, height, x, y);
}

// Extends the cached grid to hold a given cell. With a matching key the reach does not shrink: the
// old last row and column are kept as a minimum on both axes. A grid ending at row 1023 asked for
// row 1500 is rebuilt to 1500 + 64 = 1564. If the build fails the cache is unchanged.
void ensure_covers(Cache& cache, const std::optional<Key>& key, const model::workbook::Workbook& wb,
                   std::size_t sheet_index, std::uint32_t row, std::uint32_t col) {
  if (!key) return;
  if (cache.key && cache.key->same(*key) && cache.grid) {
    const PageGrid& g = *cache.grid;
    if (covers(g, row, col)) return;
    if (!g.row_bands.empty()) row = std::max(row, g.row_bands.back().second);
    if (!g.col_bands.empty()) col = std::max(col, g.col_bands.back().second);
  }
  GridPtr g = build(wb, sheet_index, saturating_add(row, 64), saturating_add(col, 8));
  if (!g) return;
  cache.key = *key;
  cache.grid = std::move(g);
}

void ensure_covers(SheetApp& app, const model::workbook::Workbook& wb, std::size_t sheet_index, std::uint32_t row,
                   std::uint32_t col) {
  ensure_covers(app.grid.page_grid, key_of(app, sheet_index), wb, sheet_index, row, col);
}

// The minimum with grid.max turns a view smaller than the strip into a zero-sized rectangle
// instead of an inverted one.
Rect page_rect(Rect grid) noexcept {
  return {{std::min(grid.min.x + kRulerBand, grid.max.x), std::min(grid.min.y + kRulerBand, grid.max.y)}, grid.max};
}

grid::Geo geometry(Cache& cache, const std::optional<Key>& key, const model::workbook::Workbook& wb,
                   std::size_t sheet_index, const model::sheet::Sheet& sheet, Rect grid, float x, float y) {
  if (sheet.view != model::sheet::SheetViewMode::PageLayout) return grid::Geo::create(sheet, grid, x, y);
  Rect pages = page_rect(grid);
  // Made just to measure the pixel area left for cells, which grid_for needs before a paged Geo
  // can exist.
  grid::Geo plain = grid::Geo::create(sheet, pages, x, y);
  auto pg = grid_for(cache, key, wb, sheet_index, sheet, plain.max.x - plain.origin.x, plain.max.y - plain.origin.y, x, y);
  // The fallback uses the full rectangle, without room for rulers, and its missing page grid makes
  // paint_rulers return early.
  if (!pg) return grid::Geo::create(sheet, grid, x, y);
  return grid::Geo::paged(sheet, pages, std::move(pg), x, y);
}

// Until an axis is complete its real extent is unknown, so the limit is set far away and the grid
// can grow. Once complete, an extent of 2000 units with 800 pixels shown at scale 0.8 gives 2000 -
// 1000 = 1000.
std::pair<float, float> scroll_limits(const grid::Geo& geo) {
  constexpr float kFar = 1e9f;
  if (!geo.page_grid) return {kFar, kFar};
  const PageGrid& g = *geo.page_grid;
  auto limit = [&](bool complete, double extent, float shown) {
    if (!complete) return kFar;
    return static_cast<float>(std::max(extent - double(shown) / geo.scale, 0.0));
  };
  return {limit(g.cols_complete, g.width(), geo.max.x - geo.origin.x),
          limit(g.rows_complete, g.height(), geo.max.y - geo.origin.y)};
}

std::pair<float, float> wheel(const grid::Geo& geo, const model::sheet::Sheet& sheet, float x, float y, float dx,
                              float dy, bool shift) {
  if (!geo.page_grid) return grid::wheel(sheet, x, y, dx, dy, shift);
  std::tie(x, y) = grid::wheel_step(x, y, dx, dy, shift, sheet.right_to_left, geo.scale);
  auto [mx, my] = scroll_limits(geo);
  return {std::clamp(x, 0.f, mx), std::clamp(y, 0.f, my)};
}

// Turns the pixel into page units by undoing the scale and adding the scroll, then asks the page
// grid; gaps and margins are not cells.
bool on_cells(const grid::Geo& geo, Vec2 point) noexcept {
  if (!geo.page_grid) return true;
  return geo.page_grid->on_cells(double(geo.scroll[0]) + double((point.x - geo.origin.x) / geo.scale),
                                 double(geo.scroll[1]) + double((point.y - geo.origin.y) / geo.scale));
}

std::vector<PageBlock> visible_blocks(const grid::Geo& geo) {
  std::vector<PageBlock> out;
  for (const Visit& v : visits(geo))
    if (v.block) out.push_back(*v.block);
  return out;
}

// Returns the visible blocks in painting order, including those past the painting cap, and leaves
// the clip set to the cell area.
std::vector<PageBlock> paint_pages(platform::Painter& p, const grid::Geo& geo, const PagesInput& in) {
  std::vector<PageBlock> blocks;
  if (!geo.page_grid) return blocks;
  const Look lk = look(in.dark);
  const Rect area = geo.cells();
  p.clip(area);
  p.rect_filled(area, lk.desk);
  engine::cf::CfCache cf;
  const float veil_size = std::clamp(geo.scale * 14 / 0.8f, 8.f, 22.f);
  const std::string veil_text(i18n::tr(in.language, "Click to add data"));
  for (const Visit& v : visits(geo)) {
    // The previous page may have narrowed the clip to its own block, so it is widened again before
    // the next page and shadow.
    p.clip(area);
    p.rect_filled({{v.page.min.x + 1.5f, v.page.min.y + 2}, {v.page.max.x + 1.5f, v.page.max.y + 2}}, lk.shadow);
    p.rect_filled(v.page, Color::rgb(255, 255, 255));
    if (!v.block) continue;
    const PageBlock& b = *v.block;
    blocks.push_back(b);
    if (blocks.size() > kMaxPaintedPages) continue;
    grid::PaneInput pane{geo, in.wb, in.sheet_index, in.sheet, b.r0, b.r1, b.c0, b.c1, b.rect, cf, in.tokens,
                         in.measure, in.picture};
    grid::paint_quadrant(p, pane);
    // A page without a page number is veiled: white at 191 of 255 lets about a quarter of the
    // cells show through, with the hint centred on the visible part.
    if (!b.printed) {
      p.clip(b.rect);
      p.rect_filled(b.rect, Color{255, 255, 255, 191});
      float w = in.measure(veil_text, "ui", veil_size);
      p.text({(b.rect.min.x + b.rect.max.x - w) / 2, (b.rect.min.y + b.rect.max.y - veil_size) / 2}, veil_text,
             veil_size, Color::rgb(150, 150, 150), w, "ui");
    }
    // Three extra pixels let the selection border reach past the cells, while the page and area
    // limits keep it off the desk and neighbouring pages.
    Rect grown{{b.rect.min.x - 3, b.rect.min.y - 3}, {b.rect.max.x + 3, b.rect.max.y + 3}};
    p.clip(intersect(intersect(grown, v.page), area));
    grid::paint_selection(p, geo, in.sheet, in.selection, in.glided, in.tokens, in.extras, b.r0, b.r1, b.c0, b.c1);
  }
  p.clip(area);
  return blocks;
}

void paint_rulers(platform::Painter& p, Rect view, const grid::Geo& geo, bool dark, i18n::Language language,
                  const widgets::TextMeasure& measure) {
  // Needs a Geo whose rectangle starts below the strip, as page_rect arranges; the half pixel
  // under 18 allows for float rounding.
  if (!geo.page_grid || geo.rect.min.y < view.min.y + 17.5f) return;
  const PageGrid& g = *geo.page_grid;
  const Look lk = look(dark);
  const bool inches = language == i18n::Language::En;
  // Dividing by the print scale gives pixels per inch of paper: a view scale of 0.4 at print scale
  // 0.5 gives 0.4 * 96 / 0.5 = 76.8.
  RulerUnits u{geo.scale * 96.f / std::clamp(g.scale, 0.1f, 4.f), inches ? 4 : 2, 1, inches};
  if (!inches) u.per_unit /= 2.54f;
  // Keeps numbers at least 22 pixels apart: 10 pixels per unit gives ceil(2.2) = 3. The minimum of
  // 1 also keeps the modulo in ruler_segment valid.
  u.step = std::max(static_cast<int>(std::ceil(22.0 / u.per_unit)), 1);
  Rect top{view.min, {view.max.x, view.min.y + kRulerBand}};
  Rect left{view.min, {view.min.x + kRulerBand, view.max.y}};
  p.clip(view);
  p.rect_filled(top, lk.band);
  p.rect_filled(left, lk.band);
  const double s = geo.scale;
  auto axis = [&](bool horizontal) {
    const double page = horizontal ? g.page_size[0] : g.page_size[1];
    const double lead = horizontal ? g.margins_lr[0] : g.margins_tb[0];
    const double trail = horizontal ? g.margins_lr[1] : g.margins_tb[1];
    const std::size_t count = horizontal ? g.col_bands.size() : g.row_bands.size();
    // visible_bands subtracts one from the count, so an empty axis must stop here.
    if (count == 0) return;
    const float origin = horizontal ? geo.origin.x : geo.origin.y;
    const float scroll = horizontal ? geo.scroll[0] : geo.scroll[1];
    const float shown = horizontal ? geo.max.x - geo.origin.x : geo.max.y - geo.origin.y;
    auto [first, last] = visible_bands(scroll, shown / s, g.gap, page, count);
    last = std::min(last, first + kMaxRulerSegments - 1);
    Rect band = horizontal ? top : left;
    p.clip(horizontal ? Rect{{geo.origin.x, top.min.y}, {geo.max.x, top.max.y}}
                      : Rect{{left.min.x, geo.origin.y}, {left.max.x, geo.max.y}});
    for (std::size_t k = first; k <= last; ++k) {
      // Same position formula as in visits(), which keeps the ruler aligned with the painted
      // pages; change them together.
      auto start = static_cast<float>(origin + (g.gap + double(k) * (g.gap + page) - scroll) * s);
      auto end = start + static_cast<float>(page * s);
      Segment seg{start, end, start + static_cast<float>(lead * s), end - static_cast<float>(trail * s)};
      ruler_segment(p, band, horizontal, seg, u, lk, measure);
    }
  };
  axis(true);
  axis(false);
  p.clip(view);
  p.line({view.min.x, view.min.y + 17.5f}, {view.max.x, view.min.y + 17.5f}, {1, lk.edge});
  p.line({view.min.x + 17.5f, view.min.y}, {view.min.x + 17.5f, view.max.y}, {1, lk.edge});
}

}  // namespace ui::paper_view
