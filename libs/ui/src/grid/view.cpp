/*
 * Lays out and paints one frame of the grid, and holds the scrolling arithmetic that goes with it.
 * Scroll positions are in unscaled sheet units, so screen distances are divided by the scale
 * before they change one. The frame painter gets the geometry, advances the selection glide, then
 * paints the cells pane by pane, followed by objects, overlays and headers. The pane split also
 * drives the headers, which keeps both on the same lines. Right-to-left sheets are painted left to
 * right and mirrored near the end, so the order of the painting steps matters.
 */
#include "ui/grid/view.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/grid/overlays.h"
#include "ui/chartview/slicer.h"
#include "ui/theme.h"
#include "ui/toolkit_memory.h"
#include "common.h"

namespace ui::grid {

using platform::Stroke;
namespace addr = core::addr;

// The furthest scroll still leaves the last 20 columns and 40 rows of the sheet to show.
std::pair<float, float> scroll_limits(const model::sheet::Sheet& sheet) {
  return {static_cast<float>(sheet.col_left(addr::kMaxCols - 20)), static_cast<float>(sheet.row_top(addr::kMaxRows - 40))};
}

// Positive deltas move towards the start of the sheet: with a divisor of 0.8, a dy of -40 adds 50
// to y. The result is not limited here; wheel does that.
std::pair<float, float> wheel_step(float x, float y, float dx, float dy, bool shift, bool rtl, float divisor) {
  if (rtl) dx = -dx;
  // Shift turns a vertical wheel into horizontal scrolling, unless the device already reports a
  // horizontal delta.
  if (shift && dx == 0) {
    x -= dy / divisor;
  } else {
    x -= dx / divisor;
    y -= dy / divisor;
  }
  return {x, y};
}

std::pair<float, float> wheel(const model::sheet::Sheet& sheet, float x, float y, float dx, float dy, bool shift) {
  std::tie(x, y) = wheel_step(x, y, dx, dy, shift, sheet.right_to_left, zoom_of(sheet) * 0.8f);
  auto [mx, my] = scroll_limits(sheet);
  return {std::clamp(x, 0.f, mx), std::clamp(y, 0.f, my)};
}

// Limits the zoom to 10 to 400 percent and rounds to the nearest: 100 times 1.256 gives 126.
int pinch_percent(int zoom, float factor) {
  double p = std::clamp(static_cast<double>(zoom) * factor, 10.0, 400.0);
  return static_cast<int>(std::lround(p));
}

// Scrolls by the least amount that brings the cell into view, and not at all if it is already
// there. Frozen rows and columns are left out because scrolling does not move them. Only the lower
// bound of 0 is applied to the result.
std::pair<float, float> reveal(const Geo& geo, const model::sheet::Sheet& sheet, CellRef target, float x, float y) {
  Rect r = geo.cell_rect(sheet, target.row, target.col);
  if (target.row >= geo.frozen_rows) {
    float top = geo.origin.y + geo.frozen_h;
    if (r.min.y < top)
      y -= (top - r.min.y) / geo.scale;
    else if (r.max.y > geo.max.y - 2)
      y += (r.max.y - geo.max.y + 2) / geo.scale;
  }
  if (target.col >= geo.frozen_cols) {
    float left = geo.origin.x + geo.frozen_w;
    if (r.min.x < left) {
      x -= (left - r.min.x) / geo.scale;
    } else if (r.max.x > geo.max.x - 2) {
      // A cell wider than the pane keeps its left edge in view.
      x += std::min(r.max.x - geo.max.x + 2, r.min.x - left) / geo.scale;
    }
  }
  return {std::max(x, 0.f), std::max(y, 0.f)};
}

// Splits the view into as many as four panes: the scrolling body, the frozen rows, the frozen
// columns and their shared corner. Row and column bounds are inclusive. A page grid does not split
// and gives one pane.
std::vector<Quadrant> quadrants(const Geo& g) {
  if (g.page_grid)
    return {{g.row_at(g.origin.y), g.row_at(g.max.y), g.col_at(g.origin.x), g.col_at(g.max.x), g.cells()}};
  // The scroll offset counts from the end of the frozen lines. The lower limit keeps a frozen line
  // from showing a second time in the scrolling pane.
  std::uint32_t vr0 = std::max(g.rows->line_at_offset(g.frozen_row_offset() + g.scroll[1]), g.frozen_rows);
  std::uint32_t vc0 = std::max(g.cols->line_at_offset(g.frozen_col_offset() + g.scroll[0]), g.frozen_cols);
  std::uint32_t vr1 = std::min(g.row_at(g.max.y), addr::kLastRow), vc1 = std::min(g.col_at(g.max.x), addr::kLastCol);
  float fx = g.origin.x + g.frozen_w, fy = g.origin.y + g.frozen_h;
  std::vector<Quadrant> out;
  // Guards against an empty range, for example when the frozen part fills the whole view and no
  // scrolling line is left.
  bool rows_ok = vr0 <= vr1 && vr0 < addr::kMaxRows, cols_ok = vc0 <= vc1 && vc0 < addr::kMaxCols;
  if (rows_ok && cols_ok) out.push_back({vr0, vr1, vc0, vc1, {{fx, fy}, g.max}});
  if (g.frozen_rows > 0 && cols_ok) out.push_back({0, g.frozen_rows - 1, vc0, vc1, {{fx, g.origin.y}, {g.max.x, fy}}});
  if (g.frozen_cols > 0 && rows_ok) out.push_back({vr0, vr1, 0, g.frozen_cols - 1, {{g.origin.x, fy}, {fx, g.max.y}}});
  if (g.frozen_rows > 0 && g.frozen_cols > 0)
    out.push_back({0, g.frozen_rows - 1, 0, g.frozen_cols - 1, {g.origin, {fx, fy}}});
  return out;
}

namespace {

float header_font(const Geo& g) { return std::min(std::max(g.scale / 0.8f, 0.75f) * 11.5f, 16.f); }

// One axis of the headers: the lines of each distinct pane with its clip span.
struct Span {
  std::uint32_t first, last;
  float lo, hi;
};

// Panes above one another share their columns, and panes side by side share their rows. Keeping
// each line range once avoids painting its headers twice.
std::vector<Span> spans(const Geo& g, bool cols) {
  std::vector<Span> out;
  auto qs = quadrants(g);
  for (const auto& q : qs) {
    Span s = cols ? Span{q.c0, q.c1, q.rect.min.x, q.rect.max.x} : Span{q.r0, q.r1, q.rect.min.y, q.rect.max.y};
    if (std::none_of(out.begin(), out.end(), [&](const Span& o) { return o.first == s.first && o.last == s.last; }))
      out.push_back(s);
  }
  return out;
}

}  // namespace

void paint_headers(platform::Painter& p, const Geo& g, const model::sheet::Sheet& sheet,
                   const engine::selection::Selection& sel, const theme::Tokens& tk,
                   const widgets::TextMeasure& measure, std::optional<std::pair<bool, std::uint32_t>> freeze_drag) {
  // Returns only when both bands are missing; with just one of them the other still has to be
  // painted.
  if (g.col_header_h <= 0 && g.row_header_w <= 0) return;
  float size = header_font(g);
  Rect col_band{{g.origin.x, g.origin.y - g.col_header_h}, {g.rect.max.x, g.origin.y}};
  Rect row_band{{g.origin.x - g.row_header_w, g.origin.y}, {g.origin.x, g.rect.max.y}};
  p.clip(g.rect);
  p.rect_filled(col_band, tk.header);
  p.rect_filled(row_band, tk.header);
  Stroke sep{1, tk.header_line};
  auto label = [&](Rect cell, const std::string& text, Color c) {
    float w = measure(text, "ui", size);
    p.text({(cell.min.x + cell.max.x - w) / 2, (cell.min.y + cell.max.y - size) / 2}, text, size, c, w, "ui");
  };
  for (bool cols : {true, false}) {
    for (const Span& s : spans(g, cols)) {
      // Clipping to the span stops a partly scrolled header from running into the frozen ones.
      p.clip(cols ? Rect{{s.lo, col_band.min.y}, {s.hi, col_band.max.y}} : Rect{{row_band.min.x, s.lo}, {row_band.max.x, s.hi}});
      for (std::uint32_t i = s.first; i <= s.last; ++i) {
        float lead = cols ? g.x(i) : g.y(i), len = (cols ? sheet.col_width(i) : sheet.row_height(i)) * g.scale;
        // Lines of zero size, such as hidden ones, get no header.
        if (len <= 0) continue;
        Rect cell = cols ? Rect{{lead, col_band.min.y}, {lead + len, col_band.max.y}}
                         : Rect{{row_band.min.x, lead}, {row_band.max.x, lead + len}};
        // A line is active if some range crosses it, and counts as whole if a single range covers
        // it from end to end. Several ranges that cover it only together don't count.
        bool in = false, whole = false;
        for (const auto& r : sel.ranges) {
          bool spans_line = cols ? (r.start.col <= i && i <= r.end.col) : (r.start.row <= i && i <= r.end.row);
          if (!spans_line) continue;
          in = true;
          whole = whole || (cols ? (r.start.row == 0 && r.end.row == addr::kLastRow)
                                 : (r.start.col == 0 && r.end.col == addr::kLastCol));
        }
        if (in) {
          p.rect_filled(cell, whole ? tk.header_selected : tk.header_active);
          if (cols)
            p.line({cell.min.x, cell.max.y - 1}, {cell.max.x, cell.max.y - 1}, {2, tk.header_active_text});
          else
            p.line({cell.max.x - 1, cell.min.y}, {cell.max.x - 1, cell.max.y}, {2, tk.header_active_text});
        }
        if (cols)
          p.line({cell.max.x - 0.5f, cell.min.y + 3}, {cell.max.x - 0.5f, cell.max.y}, sep);
        else
          p.line({cell.min.x + 3, cell.max.y - 0.5f}, {cell.max.x, cell.max.y - 0.5f}, sep);
        // Row indexes start at 0 and labels at 1; widening first keeps the addition from wrapping.
        label(cell, cols ? addr::col_to_letters(i) : std::to_string(std::uint64_t(i) + 1),
              in ? tk.header_active_text : tk.header_text);
      }
    }
  }
  // The last span left its own clip behind, which would cut off the corner, the separators and the
  // grips.
  p.clip(g.rect);
  p.rect_filled({{g.origin.x - g.row_header_w, g.origin.y - g.col_header_h}, g.origin}, tk.header);
  float band_top = g.origin.y - g.col_header_h;
  p.path({{g.origin.x - 3, band_top + 5}, {g.origin.x - 3, g.origin.y - 3}, {g.origin.x - g.row_header_w + 7, g.origin.y - 3}},
         true, Color::rgb(190, 190, 190), {});
  p.line({row_band.min.x, g.origin.y - 0.5f}, {g.rect.max.x, g.origin.y - 0.5f}, sep);
  p.line({g.origin.x - 0.5f, band_top}, {g.origin.x - 0.5f, g.rect.max.y}, sep);
  Color grip = Color::rgb(150, 150, 150);
  // The grips sit at the end of the frozen part, so with nothing frozen they lie at the origin,
  // ready to be dragged out.
  float fx = g.origin.x + g.frozen_w, fy = g.origin.y + g.frozen_h;
  p.rect_filled({{fx - 1.5f, band_top}, {fx + 1.5f, band_top + 0.4f * g.col_header_h}}, grip, 1);
  p.rect_filled({{row_band.min.x, fy - 1.5f}, {row_band.min.x + 0.4f * g.row_header_w, fy + 1.5f}}, grip, 1);
  if (freeze_drag) {
    Stroke mark{2, tk.header_active_text};
    // The flag is true for a column boundary, and the number is the line the boundary precedes.
    // The offset leaves out scrolling, since frozen lines start at the origin.
    if (freeze_drag->first) {
      float x = g.origin.x + static_cast<float>(g.cols->offset_of(freeze_drag->second)) * g.scale;
      p.line({x, band_top}, {x, g.max.y}, mark);
    } else {
      float y = g.origin.y + static_cast<float>(g.rows->offset_of(freeze_drag->second)) * g.scale;
      p.line({row_band.min.x, y}, {g.max.x, y}, mark);
    }
  }
}

// The thumb's share of the track is the visible height over the whole height. With a scale of 1, a
// track of 400 and an extent of 1200 the thumb is 100 high, and y = 300 puts it 75 below the top
// of the track. Returns nothing if there is no room for a track.
std::optional<ScrollBar> vertical_scrollbar(const Geo& g, const model::sheet::Sheet& sheet, Rect strip, float y,
                                            std::optional<float> drag_extent) {
  Rect track{{strip.min.x, g.origin.y + g.frozen_h}, {strip.max.x, g.max.y}};
  if (strip.width() <= 0 || track.height() <= 0) return std::nullopt;
  auto used = sheet.used_range();
  // Offers ten rows past the used range and at least row index 100, so that a small or empty sheet
  // can still be scrolled.
  std::uint32_t rows = used ? std::min(std::max(used->end.row + 10, 100u), addr::kLastRow) : 100;
  double content = g.page_grid ? g.page_grid->height() : g.rows->offset_of(rows) - g.frozen_row_offset();
  float visible = track.height() / g.scale;
  // Including y keeps the bar consistent when the view is already scrolled beyond the content.
  float extent = std::max({static_cast<float>(content) - visible, y, 0.f});
  if (!g.page_grid) extent = std::min(extent, scroll_limits(sheet).second);
  // During a drag the caller can hold the extent fixed, so the thumb does not change its scale
  // under the pointer as y changes.
  if (drag_extent) extent = *drag_extent;
  float th = track.height();
  // The thumb is at least 24 high so it can be grabbed, but not higher than a shorter track.
  float thumb_h = std::min(std::max(std::min(th, 24.f), visible * th / (extent + visible)), th);
  float top = track.min.y + (extent > 0 ? (th - thumb_h) * std::clamp(y / extent, 0.f, 1.f) : 0.f);
  return ScrollBar{track, {{track.min.x + 3, top}, {track.min.x + 3 + std::max(track.width() - 6, 0.f), top + thumb_h}}, extent};
}

// Inverse of the thumb placement above: with an extent of 1200 and 300 units of room, a thumb 75
// below the track's top gives 300.
float scrollbar_offset(const ScrollBar& bar, float thumb_top) {
  float room = bar.track.height() - bar.thumb.height();
  // A thumb that fills the track has no room to move, and dividing by that room would fail.
  if (room <= 0) return 0;
  return std::clamp(bar.extent * (thumb_top - bar.track.min.y) / room, 0.f, bar.extent);
}

// Paints the whole frame and returns the geometry it used. Also updates the state's grid and cell
// rectangles, its glide and, in page break preview, its page list.
Geo paint_frame(platform::Painter& p, GridState& st, const Frame& f) {
  const auto& sheet = f.sheet;
  Geo g = paper_view::geometry(st.page_grid, paper_view::key_of(f.doc_id, f.revision, f.wb, f.sheet_index), f.wb,
                               f.sheet_index, sheet, f.grid, f.x, f.y);
  st.grid_rect = f.grid;
  st.cells_rect = g.on_screen(g.cells());
  RangeRef last = f.selection.ranges.empty() ? RangeRef::cell(f.selection.active) : f.selection.ranges.back();
  Rect target = g.range_rect(sheet, last);
  // The identity holds document and sheet, so changing either makes the selection jump instead of
  // slide.
  Rect glided = st.glide.frame({{f.doc_id, f.sheet_index}, last, target, g.cells(), f.now, f.frame, f.animate});

  p.clip(f.grid);
  p.rect_filled(f.grid, common::kWhite);
  // Marks where mirroring starts; the white background before it fills the whole grid and needs
  // none.
  std::size_t marker = p.size();
  p.clip(f.grid);
  // One cache serves all panes of this frame and is dropped with it, so no result outlives a
  // change to the workbook.
  engine::cf::CfCache cf;
  SelectionExtras extras{f.editing, f.refs, st.fill_target, st.move_target, st.column_target, f.copied, st.marquee_phase,
                         f.dark};
  if (g.page_grid) {
    paper_view::paint_pages(p, g, {f.wb, f.sheet_index, sheet, f.selection, glided, f.tokens, extras, f.dark, f.language,
                                   f.measure, f.picture});
  } else {
    // Each pane's selection is painted right after its cells, so it lies above them.
    for (const Quadrant& q : quadrants(g)) {
      PaneInput in{g, f.wb, f.sheet_index, sheet, q.r0, q.r1, q.c0, q.c1, q.rect, cf, f.tokens, f.measure, f.picture};
      paint_quadrant(p, in);
      paint_selection(p, g, sheet, f.selection, glided, f.tokens, extras, q.r0, q.r1, q.c0, q.c1);
    }
  }
  p.clip(f.grid);
  Stroke freeze{1, Color::rgb(150, 150, 150)};
  if (g.frozen_rows > 0) p.line({g.origin.x, g.origin.y + g.frozen_h}, {g.max.x, g.origin.y + g.frozen_h}, freeze);
  if (g.frozen_cols > 0) p.line({g.origin.x + g.frozen_w, g.origin.y}, {g.origin.x + g.frozen_w, g.max.y}, freeze);
  auto objects = chartview::paint_objects(p, g, f.wb, f.sheet_index, sheet, f.objects);
  chartview::paint_slicers(p, g, f.wb, f.sheet_index, f.tokens, f.measure, f.grid, f.objects);
  p.clip(f.grid);
  const nlohmann::json* trace = st.trace ? st.trace.get() : nullptr;
  paint_overlays(p, {g, sheet, f.selection.active, st.hover, f.editing, st.dragging, f.show_all_notes, trace, f.measure});
  if (sheet.view == model::sheet::SheetViewMode::PageBreakPreview)
    paint_pages(st.page_list, p, g, f.wb, {f.doc_id, f.revision, f.sheet_index}, f.measure, f.language);
  if (sheet.show_headings) paint_headers(p, g, sheet, f.selection, f.tokens, f.measure, st.freeze_drag);
  outline::paint(p, g, sheet, f.tokens, f.measure);
  // Painting the headers leaves a narrower clip set.
  p.clip(f.grid);
  if (g.rtl) {
    // Objects keep their drawing and only move to the mirrored place.
    std::vector<memory::TextSpan> spans;
    for (const auto& o : objects) spans.push_back({o.start + 1, o.end, o.rect.min.x, o.rect.max.x});
    memory::mirror_painted(p, marker, p.size(), g.rect.min.x, g.rect.max.x, spans);
  }
  // Page headers, footers and rulers come after the mirroring, which therefore does not touch
  // them.
  if (g.page_grid) {
    paper_view::HfLook look = f.headers;
    look.language = f.language;
    look.measure = f.measure;
    paper_view::paint_headers_footers(p, g, f.wb, sheet, look);
    p.clip(f.grid);
  }
  if (g.page_grid) paper_view::paint_rulers(p, f.grid, g, f.dark, f.language, f.measure);
  return g;
}

}  // namespace ui::grid
