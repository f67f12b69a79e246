/*
 * Draws small pictures of cell borders: a clickable row for a named preset, and a larger sample
 * cell that shows one set of borders in its own styles and colours. Both reduce the picture to six
 * edges and choose for each one between a real line and a row of faint dots. The presets are
 * matched to their edges by position alone, so the order in the table and the order in the button
 * must stay the same. Nothing is kept between calls; the caller's area supplies the position, the
 * painter and the text measuring.
 */
#include "ui/border_preview.h"

#include <cmath>
#include <string>

#include "ui/theme.h"
#include "ui/widgets/accessible.h"

namespace ui::border_preview {
namespace {

using platform::Color;
using platform::Vec2;
using enum BorderStyle;

struct PresetRow {
  std::string_view key;
  PresetLines lines;
};
constexpr std::optional<BorderStyle> kGuide = std::nullopt;
// Entries run top, bottom, left, right, horizontal middle, vertical middle, which is the order of
// `edges` in preset_button. An entry of kGuide is painted as dots instead of a line.
constexpr std::array<PresetRow, 13> kPresets{{
    {"all", {Thin, Thin, Thin, Thin, Thin, Thin}},
    {"outside", {Thin, Thin, Thin, Thin, kGuide, kGuide}},
    {"thickOutside", {Thick, Thick, Thick, Thick, kGuide, kGuide}},
    {"inside", {kGuide, kGuide, kGuide, kGuide, Thin, Thin}},
    {"top", {Thin, kGuide, kGuide, kGuide, kGuide, kGuide}},
    {"bottom", {kGuide, Thin, kGuide, kGuide, kGuide, kGuide}},
    {"left", {kGuide, kGuide, Thin, kGuide, kGuide, kGuide}},
    {"right", {kGuide, kGuide, kGuide, Thin, kGuide, kGuide}},
    {"topBottom", {Thin, Thin, kGuide, kGuide, kGuide, kGuide}},
    {"thickBottom", {kGuide, Thick, kGuide, kGuide, kGuide, kGuide}},
    {"doubleBottom", {kGuide, Double, kGuide, kGuide, kGuide, kGuide}},
    {"topThickBottom", {Thin, Thick, kGuide, kGuide, kGuide, kGuide}},
    {"topDoubleBottom", {Thin, Double, kGuide, kGuide, kGuide, kGuide}},
}};

// Line width for single lines. Thin and the light dashed styles take the default of 1; Double
// never asks, because paint_line draws it before it gets here.
float weight(BorderStyle s) noexcept {
  switch (s) {
    case Medium: case MediumDashed: case MediumDashDot: case MediumDashDotDot: case SlantDashDot: return 2;
    case Thick: return 3;
    case Hair: return 0.5f;
    default: return 1;
  }
}

// On and off lengths of a dash pattern, in points; empty for a solid line.
std::vector<float> pattern(BorderStyle s) {
  switch (s) {
    case Dashed: return {3, 1};
    case Dotted: return {1, 1};
    case MediumDashed: return {6, 2};
    case DashDot: case MediumDashDot: case SlantDashDot: return {6, 2, 2, 2};
    case DashDotDot: case MediumDashDotDot: return {6, 2, 2, 2, 2, 2};
    default: return {};
  }
}

// Walks from a to b along the unit vector, drawing the even entries of `pat` and skipping the odd
// ones. `pat` must not be empty, since the index wraps by its size, and its lengths must be above
// zero or the walk would not advance. With {3, 1} on an edge of length 10 the dashes cover 0 to 3,
// 4 to 7 and 8 to 10, the last one cut short by the min.
void dashed(platform::Painter& p, Vec2 a, Vec2 b, float w, Color c, const std::vector<float>& pat) {
  float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  if (len <= 0) return;
  float ux = dx / len, uy = dy / len, at = 0;
  for (std::size_t i = 0; at < len; i = (i + 1) % pat.size()) {
    float end = std::min(len, at + pat[i]);
    if (i % 2 == 0) p.line({a.x + ux * at, a.y + uy * at}, {a.x + ux * end, a.y + uy * end}, {w, c});
    at = end;
  }
}

}  // namespace

// An unknown key gives six empty entries, so its button shows only guide dots.
PresetLines preset_lines(std::string_view key) noexcept {
  for (const auto& row : kPresets)
    if (row.key == key) return row.lines;
  return {};
}

void paint_line(platform::Painter& p, Vec2 a, Vec2 b, BorderStyle style, Color c) {
  if (style == None) return;
  if (style == Double) {
    // Two thin lines one point either side of the edge.
    float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    if (len <= 0) return;
    // The unit normal of the edge. For a horizontal edge drawn left to right it is (0, 1), which
    // puts the two lines at y - 1 and y + 1.
    float nx = -dy / len, ny = dx / len;
    for (float side : {-1.0f, 1.0f})
      p.line({a.x + nx * side, a.y + ny * side}, {b.x + nx * side, b.y + ny * side}, {1, c});
    return;
  }
  auto pat = pattern(style);
  if (pat.empty())
    p.line(a, b, {weight(style), c});
  else
    dashed(p, a, b, weight(style), c, pat);
}

void paint_guide(platform::Painter& p, Vec2 a, Vec2 b, float radius, float step, Color c) {
  float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  // A step of zero or less would keep the loop below from ever reaching the end.
  if (len <= 0 || step <= 0) return;
  // The small slack keeps the dot at the far end when repeated addition lands just past `len`. An
  // edge of 20 with a step of 3 gets seven dots, at 0 to 18.
  for (float at = 0; at <= len + 1e-3f; at += step) p.circle_filled({a.x + dx / len * at, a.y + dy / len * at}, radius, c);
}

Color line_colour(const model::style::Color& c, const model::style::Theme& theme) {
  auto rgb = c.resolve(theme);
  // Theme colours come back with their tint applied; past the twelfth slot, black.
  if (!rgb) return Color::rgb(0, 0, 0);
  return Color::rgb(rgb->r, rgb->g, rgb->b);
}

Response preset_button(Area& area, std::string_view label, std::string_view key) {
  const auto& t = theme::Tokens::get();
  Response r = area.allocate({254, 26}, widgets::Sense::Click, std::string("border_preset/") + std::string(key));
  if (r.hovered) area.painter.rect_filled(r.rect, r.held ? t.pressed : t.hover, 4);
  const float cy = widgets::centre(r.rect).y;
  // The picture is 20 wide and 16 high, centred in the row's height: a row of 26 leaves 5 above
  // and 5 below. The label starts at 36, ten past the picture's right edge.
  const float l = r.rect.min.x + 6, rr = r.rect.min.x + 26, top = cy - 8, bottom = cy + 8, mx = r.rect.min.x + 16;
  const std::array<std::pair<Vec2, Vec2>, 6> edges{{
      {{l, top}, {rr, top}}, {{l, bottom}, {rr, bottom}}, {{l, top}, {l, bottom}},
      {{rr, top}, {rr, bottom}}, {{l, cy}, {rr, cy}}, {{mx, top}, {mx, bottom}},
  }};
  PresetLines lines = preset_lines(key);
  for (std::size_t i = 0; i < 6; ++i) {
    if (lines[i])
      paint_line(area.painter, edges[i].first, edges[i].second, *lines[i], t.text);
    else
      paint_guide(area.painter, edges[i].first, edges[i].second, 0.45f, 3, t.faint);
  }
  const float size = 12.5f;
  area.painter.text({r.rect.min.x + 36, cy - size / 2}, std::string(label), size, t.text,
                    area.measure(label, "ui", size));
  r.hover_text = std::string(label);
  widgets::report(area.memory, r.id, {widgets::Role::Button, std::string(label), widgets::toolkit_enabled(), std::nullopt}, r.rect);
  return r;
}

void sample(Area& area, const model::style::Borders& b, const model::style::Theme& theme) {
  const auto& t = theme::Tokens::get();
  // The heading is placed by moving the cursor by hand, so the cursor must be below the text
  // before the card is allocated.
  area.cursor.y += 8;
  const float size = theme::text_font(theme::TextStyle::Body).size;
  area.painter.text(area.cursor, "Preview", size, t.text, area.measure("Preview", "ui", size));
  area.cursor.y += size + 4;
  Response card = area.allocate({248, 104}, widgets::Sense::Hover, "border_sample");
  widgets::report(area.memory, card.id, {widgets::Role::Label, "Border preview", true, std::nullopt}, card.rect);
  area.painter.rect_filled(card.rect, t.sheet, 4);
  // Shrinking by half the stroke's width keeps the whole outline within the card.
  area.painter.rect_stroke(widgets::shrink(card.rect, 0.5f), {1, t.input_border}, 4);
  const platform::Rect cell{{card.rect.min.x + 30, card.rect.min.y + 20}, {card.rect.max.x - 30, card.rect.max.y - 20}};
  const Vec2 tl = cell.min, br = cell.max, tr{cell.max.x, cell.min.y}, bl{cell.min.x, cell.max.y};
  const Color guide = Color::rgb(0xBE, 0xBE, 0xBE);
  const std::array<std::pair<const model::style::BorderLine*, std::pair<Vec2, Vec2>>, 6> lines{{
      {&b.top, {tl, tr}}, {&b.bottom, {bl, br}}, {&b.left, {tl, bl}}, {&b.right, {tr, br}},
      {&b.diag_down, {tl, br}}, {&b.diag_up, {bl, tr}},
  }};
  // Guides go first so that real lines cover them where edges meet. Only the four sides, which
  // lead the array, get one; a diagonal without a style leaves no mark.
  for (std::size_t i = 0; i < 4; ++i)
    if (lines[i].first->style == None) paint_guide(area.painter, lines[i].second.first, lines[i].second.second, 0.5f, 4, guide);
  for (const auto& [line, ends] : lines)
    if (line->style != None)
      paint_line(area.painter, ends.first, ends.second, line->style, line_colour(line->color, theme));
}

}  // namespace ui::border_preview
