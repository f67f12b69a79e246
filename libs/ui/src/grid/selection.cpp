/*
 * Draws a grid's selection and what rides on it: tinted ranges, reference boxes, the fill handle,
 * and the outlines for fill, move, column and copy targets. The glide turns a jump between ranges
 * into a short slide by returning an eased rectangle, which paint_selection takes as the box of
 * the last range. It keeps state between frames, so it has to be called once per painted frame,
 * before the painting. The painting keeps no state and takes inclusive row and column bounds, so
 * it can run once for each pane.
 */
#include "ui/grid/selection.h"

#include <algorithm>
#include <cmath>

#include "model/sheet.h"
#include "ui/theme.h"
#include "ui/widgets/area.h"
#include "common.h"

namespace ui::selection_glide {

namespace {

// Rectangles that only touch count as meeting.
bool meets(Rect a, Rect b) { return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y; }

}  // namespace

// Remembers for each edge how far the last drawn box lay from the new target, then shrinks that
// distance to zero. Because the offsets are relative to the target, a slide still ends exactly on
// a target that moves meanwhile, as when the grid scrolls.
Rect SelectionGlide::frame(const Input& in) {
  // The subtraction is unsigned, so a frame number that goes backwards wraps to a huge gap and
  // fails the gap test below.
  std::uint64_t gap = in.frame - last_frame;
  last_frame = in.frame;
  bool same = has_previous && identity == in.identity && range == in.range;
  if (!same) {
    offset = {0, 0, 0, 0};
    Rect grown{{in.visible.min.x - 48, in.visible.min.y - 48}, {in.visible.max.x + 48, in.visible.max.y + 48}};
    // A slide needs a box drawn in this or the preceding frame, the same identity, and both ends
    // within 48 units of the visible area. Otherwise the box jumps straight to the target.
    if (has_previous && identity == in.identity && gap < 2 && meets(shown, grown) && meets(in.target, grown)) {
      // No edge starts more than one visible width or height away: with a width of 800, an edge
      // 3000 away starts 800 away.
      float w = in.visible.width(), h = in.visible.height();
      offset = {std::clamp(shown.min.x - in.target.min.x, -w, w), std::clamp(shown.min.y - in.target.min.y, -h, h),
                std::clamp(shown.max.x - in.target.max.x, -w, w), std::clamp(shown.max.y - in.target.max.y, -h, h)};
      // std::clamp lets NaN through, and one NaN edge would otherwise end up in the drawn box.
      if (!std::all_of(offset.begin(), offset.end(), [](float v) { return std::isfinite(v); })) offset = {0, 0, 0, 0};
    }
    start = in.now;
    identity = in.identity;
    range = in.range;
    has_previous = true;
  }
  // Clearing the offsets, not just ignoring them, keeps an old slide from resuming when animation
  // is turned on again.
  if (!in.animate) offset = {0, 0, 0, 0};
  bool moving = std::any_of(offset.begin(), offset.end(), [](float v) { return v != 0; });
  Rect out = in.target;
  animating = false;
  if (moving) {
    // The remaining share is (1 - t) cubed: halfway, at t = 0.5, 0.125 of the offset is left.
    // Outside 0 to 1, also when the clock runs backwards, the box sits on the target.
    double t = (in.now - start) / 0.12;
    animating = t >= 0 && t < 1;
    auto f = static_cast<float>(animating ? std::pow(1 - std::min(t, 1.0), 3) : 0.0);
    out = {{in.target.min.x + offset[0] * f, in.target.min.y + offset[1] * f},
           {in.target.max.x + offset[2] * f, in.target.max.y + offset[3] * f}};
  }
  // Keeps the box as drawn, not the target, so a range change in mid-slide continues from where
  // the box is.
  shown = out;
  return out;
}

}  // namespace ui::selection_glide

namespace ui::grid {

using platform::Stroke;

Color ref_color(std::uint8_t index) noexcept {
  static constexpr Color kColors[] = {Color::rgb(0x2E, 0x6F, 0xD8), Color::rgb(0xD0, 0x3C, 0x3C), Color::rgb(0x7A, 0x4F, 0xC9),
                                      Color::rgb(0x2B, 0x9A, 0x4A), Color::rgb(0xC2, 0x5E, 0x1E), Color::rgb(0x1D, 0x92, 0xA6),
                                      Color::rgb(0xB8, 0x3B, 0x8E), Color::rgb(0x8A, 0x7A, 0x1F)};
  return kColors[index % 8];
}

// The pattern runs on around corners instead of restarting. With 4 on and 3 off, a side of length
// 10 draws 0 to 4 and 7 to 10, and the next side begins with the 1 unit left of that dash.
void dashed(platform::Painter& p, const std::vector<Vec2>& points, bool closed, float on, float off, float phase,
            Stroke stroke) {
  if (points.size() < 2 || on <= 0) return;
  float period = on + off;
  float pos = std::fmod(std::max(phase, 0.f), period);  // distance into the pattern
  std::size_t n = closed ? points.size() : points.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    Vec2 a = points[i], b = points[(i + 1) % points.size()];
    float len = std::hypot(b.x - a.x, b.y - a.y);
    // Skips repeated points, which would divide by zero, and NaN lengths too.
    if (!(len > 0)) continue;
    float ux = (b.x - a.x) / len, uy = (b.y - a.y) / len, t = 0;
    while (t < len) {
      float left = pos < on ? on - pos : period - pos;  // rest of the current dash or gap
      float e = std::min(len, t + left);
      if (pos < on) p.line({a.x + ux * t, a.y + uy * t}, {a.x + ux * e, a.y + uy * e}, stroke);
      pos = std::fmod(pos + (e - t), period);
      t = e;
    }
  }
}

namespace {

bool visible(RangeRef r, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0, std::uint32_t c1) {
  return r.start.row <= r1 && r0 <= r.end.row && r.start.col <= c1 && c0 <= r.end.col;
}

// The corners go around the rectangle, so consecutive points share an edge and a closed dashed
// path traces the outline.
std::vector<Vec2> corners(Rect r) { return {r.min, {r.max.x, r.min.y}, r.max, {r.min.x, r.max.y}}; }

}  // namespace

void paint_selection(platform::Painter& p, const Geo& geo, const model::sheet::Sheet& sheet,
                     const engine::selection::Selection& sel, Rect glided, const theme::Tokens& tk,
                     const SelectionExtras& extras, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0,
                     std::uint32_t c1) {
  if (r0 > r1) std::swap(r0, r1);
  if (c0 > c1) std::swap(c0, c1);
  Color accent = tk.selection_border;
  RangeRef active_range = RangeRef::cell(sel.active);
  if (const RangeRef* m = sheet.merge_at(sel.active)) active_range = *m;
  Rect active = geo.range_rect(sheet, active_range);
  // A lone cell gets no tint, just its border.
  bool single = sel.ranges.size() == 1 && sel.ranges[0].start == sel.ranges[0].end;
  if (!single && !sel.ranges.empty()) {
    Color tint = extras.dark ? Color{0x10, 0x7C, 0x41, 36} : Color{0x10, 0x7C, 0x41, 28};
    for (std::size_t i = 0; i < sel.ranges.size(); ++i) {
      const RangeRef& r = sel.ranges[i];
      if (!visible(r, r0, r1, c0, c1)) continue;
      // The glided box stands for the last range, so its tint moves together with the border.
      Rect box = i + 1 == sel.ranges.size() ? glided : geo.range_rect(sheet, r);
      Rect o = common::intersect(box, active);
      if (common::empty(o)) {
        p.rect_filled(box, tint);
        continue;
      }
      // The active cell stays untinted: full-width strips above and below it, then the pieces to
      // its left and right. They don't overlap, so the translucent tint is not laid down twice.
      Rect strips[] = {{box.min, {box.max.x, o.min.y}},
                       {{box.min.x, o.max.y}, box.max},
                       {{box.min.x, o.min.y}, {o.min.x, o.max.y}},
                       {{o.max.x, o.min.y}, {box.max.x, o.max.y}}};
      for (const Rect& s : strips)
        if (!common::empty(s)) p.rect_filled(s, tint);
    }
  }
  for (const RefBox& ref : extras.refs) {
    if (!visible(ref.range, r0, r1, c0, c1)) continue;
    Rect box = geo.range_rect(sheet, ref.range);
    Color c = ref_color(ref.color);
    // Scales all four channels, alpha included, to 12 percent: 200 becomes 24.
    auto part = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.12)); };
    p.rect_filled(box, Color{part(c.r), part(c.g), part(c.b), part(c.a)});
    p.rect_stroke(widgets::shrink(box, 0.75f), {1.5f, c});
    for (Vec2 q : corners(box)) p.rect_filled(widgets::square_at(q, 4), c);
  }
  // This fallback must match the one in paint_frame, since the glided box is computed for that
  // range.
  RangeRef last = sel.ranges.empty() ? RangeRef::cell(sel.active) : sel.ranges.back();
  if (visible(last, r0, r1, c0, c1)) p.rect_stroke(widgets::shrink(glided, -0.5f), {2, accent});
  if (sel.ranges.size() > 1 && visible(active_range, r0, r1, c0, c1))
    p.rect_stroke(widgets::shrink(active, 0.5f), {1, accent});
  if (!extras.editing && visible(RangeRef::cell(last.end), r0, r1, c0, c1)) {
    p.rect_filled(widgets::square_at(glided.max, 8), common::kWhite);
    p.rect_filled(widgets::square_at(glided.max, 6), accent);
  }
  if (extras.fill_target && visible(*extras.fill_target, r0, r1, c0, c1))
    dashed(p, corners(geo.range_rect(sheet, *extras.fill_target)), true, 4, 3, 0, {1.5f, Color::rgb(0x5A, 0x5A, 0x5A)});
  if (extras.move_target) {
    // The moved outline keeps the size of the last range, cut off at the sheet's last row and
    // column.
    std::uint32_t rows = last.end.row - last.start.row, cols = last.end.col - last.start.col;
    CellRef t = *extras.move_target;
    RangeRef moved{t, {std::min(core::addr::kLastRow, t.row + rows), std::min(core::addr::kLastCol, t.col + cols)}};
    if (visible(moved, r0, r1, c0, c1)) p.rect_stroke(geo.range_rect(sheet, moved), {2, Color::rgb(0x6E, 0x6E, 0x6E)});
  }
  if (extras.column_target) {
    float x = geo.x(*extras.column_target);
    p.line({x, geo.rect.min.y}, {x, geo.rect.max.y}, {3, tk.accent});
  }
  for (const RangeRef& r : extras.copied)
    if (visible(r, r0, r1, c0, c1))
      dashed(p, corners(widgets::shrink(geo.range_rect(sheet, r), -0.5f)), true, 4, 4, extras.marquee_phase, {2, accent});
}

// Returns the line boundary nearest to the pointer, which is also the number of lines before it; 0
// means nothing is frozen.
std::uint32_t freeze_boundary(const Geo& geo, bool columns, float x, float y) {
  float pos = columns ? x : y, origin = columns ? geo.origin.x : geo.origin.y, end = columns ? geo.max.x : geo.max.y;
  std::uint32_t last = columns ? core::addr::kLastCol : core::addr::kLastRow;
  if (pos <= origin) return 0;
  std::uint32_t c = columns ? geo.col_at(pos) : geo.row_at(pos);
  auto edge = [&](std::uint32_t i) { return columns ? geo.x(i) : geo.y(i); };
  float lo = edge(c), hi = edge(std::min(c + 1, last));
  // Past the middle of a line the far edge wins: for a column from 100 to 160, 131 picks the next
  // boundary, while 130 stays.
  std::uint32_t chosen = pos - lo > hi - pos ? c + 1 : c;
  // Caps the frozen part so that about 40 screen units stay free for scrolling; the division turns
  // screen length into sheet offset.
  double g = std::max((end - origin - 40) / geo.scale, 0.f);
  const auto& ix = columns ? *geo.cols : *geo.rows;
  std::uint32_t limit = g <= 0 ? 0 : ix.line_at_offset(g);
  return std::min({limit, chosen, last});
}

}  // namespace ui::grid
