/*
 * Works out how a cell looks and where its small controls sit. look starts from the cell's style,
 * lets a table replace it, lays conditional formatting over that and ends with flat colours for
 * painting; paint_border draws the border styles. The remaining functions recognise checkbox cells
 * and filter buttons and place the filter button and the list arrow through Geo. No state is kept
 * here between calls; look passes the caller's conditional format cache along.
 */
#include "ui/grid/look.h"

#include <algorithm>
#include <cmath>

#include "engine/data.h"
#include "engine/session.h"
#include "engine/tables.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "common.h"

namespace ui::grid {

namespace st = model::style;

namespace {

using common::kBlack;
using common::kWhite;

Color of(st::Rgb8 c) { return Color::rgb(c.r, c.g, c.b); }

}  // namespace

Color resolve(const st::Color& c, const st::Theme& theme, Color automatic) {
  auto rgb = c.resolve(theme);
  return rgb ? of(*rgb) : automatic;
}

std::optional<Color> fill_color(const st::Fill& fill, const st::Theme& theme) {
  if (fill.pattern == st::PatternType::None) return std::nullopt;
  if (fill.pattern == st::PatternType::Solid) {
    // An automatic foreground counts as no fill, so the caller gets nothing to paint instead of
    // black.
    if (fill.fg.is_auto()) return std::nullopt;
    return resolve(fill.fg, theme, kBlack);
  }
  // Patterns paint as one flat mix of their two colours.
  Color f = resolve(fill.fg, theme, kBlack), b = resolve(fill.bg, theme, kWhite);
  // A quarter foreground and three quarters background: black on white gives (0 + 3 * 255) / 4 =
  // 191. The sum is done in int, so it can't overflow a byte.
  auto mix = [](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>((x + 3 * y) / 4); };
  return Color::rgb(mix(f.r, b.r), mix(f.g, b.g), mix(f.b, b.b));
}

CellLook look(const model::workbook::Workbook& wb, std::size_t sheet_index, const model::sheet::Sheet& sheet,
              std::uint32_t row, std::uint32_t col, engine::cf::CfCache& cf) {
  CellRef at{row, col};
  CellLook out;
  st::Style& s = out.look.style;
  s = wb.styles.size() == 0 ? st::default_style() : wb.styles.get(sheet.style_id(at));
  // The first table that contains the cell decides, and its style replaces the one read above.
  for (const auto& t : sheet.tables)
    if (t.range.contains(at)) {
      s = engine::tables::table_cell_style(wb, sheet_index, t, row, col);
      break;
    }
  out.cf = cf.look(wb, sheet_index, row, col);
  // The conditional style overrides just what it sets. Bold, italic and strike can be switched on
  // by it but not off, and a border side without a line leaves the cell's own in place.
  if (out.cf && out.cf->combined_style) {
    const st::Style& c = *out.cf->combined_style;
    if (c.fill.pattern != st::PatternType::None) s.fill = c.fill;
    if (!c.font.color.is_auto()) s.font.color = c.font.color;
    s.font.bold = s.font.bold || c.font.bold;
    s.font.italic = s.font.italic || c.font.italic;
    s.font.strike = s.font.strike || c.font.strike;
    if (c.font.underline != st::Underline::None) s.font.underline = c.font.underline;
    auto over = [](st::BorderLine& mine, const st::BorderLine& theirs) {
      if (theirs.style != st::BorderStyle::None) mine = theirs;
    };
    over(s.borders.left, c.borders.left);
    over(s.borders.right, c.borders.right);
    over(s.borders.top, c.borders.top);
    over(s.borders.bottom, c.borders.bottom);
  }
  out.look.fill_color = fill_color(s.fill, wb.theme);
  // Must come after fill_color, as a colour scale wins over both the cell's fill and the
  // conditional one.
  if (out.cf && out.cf->scale) out.look.fill_color = Color::rgb(out.cf->scale->r, out.cf->scale->g, out.cf->scale->b);
  out.look.font_color = resolve(s.font.color, wb.theme, kBlack);
  return out;
}

namespace {

// Marks along a segment: dashes of `on` with gaps of `off`, or dots every `off` when `on` is 0.
void pattern(platform::Painter& p, Vec2 a, Vec2 b, float on, float off, float width, Color c) {
  float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  // Avoids dividing by zero below, and the negated test also catches NaN.
  if (!(len > 0)) return;
  float ux = dx / len, uy = dy / len;
  if (on <= 0) {
    // The step must be above zero or this loop never ends.
    for (float t = 0; t <= len; t += off) p.circle_filled({a.x + ux * t, a.y + uy * t}, 0.5f, c);
    return;
  }
  // With on = 4 and off = 2, a segment of 10 gets dashes at 0 to 4 and 6 to 10; one of 8 has its
  // second dash cut at 8.
  for (float t = 0; t < len; t += on + off) {
    float e = std::min(t + on, len);
    p.line({a.x + ux * t, a.y + uy * t}, {a.x + ux * e, a.y + uy * e}, {width, c});
  }
}

}  // namespace

void paint_border(platform::Painter& p, Vec2 a, Vec2 b, st::BorderStyle style, Color color) {
  using B = st::BorderStyle;
  switch (style) {
    case B::None: p.line(a, b, {0, color}); return;
    case B::Thin: p.line(a, b, {1, color}); return;
    case B::Medium: p.line(a, b, {2, color}); return;
    case B::Thick: p.line(a, b, {3, color}); return;
    case B::Double: {
      // Ends less than half a pixel apart in y count as horizontal. The two lines are then set 1.5
      // px to either side of the true edge, 3 px apart.
      bool horizontal = std::abs(a.y - b.y) < 0.5f;
      Vec2 d = horizontal ? Vec2{0, 1.5f} : Vec2{1.5f, 0};
      p.line({a.x - d.x, a.y - d.y}, {b.x - d.x, b.y - d.y}, {1, color});
      p.line({a.x + d.x, a.y + d.y}, {b.x + d.x, b.y + d.y}, {1, color});
      return;
    }
    case B::Dotted:
    case B::Hair: pattern(p, a, b, 0, 2, 1, color); return;
    // The dash-dot styles share the plain dash pattern; the medium group below differs from this
    // one just in line width.
    case B::Dashed:
    case B::DashDot:
    case B::DashDotDot: pattern(p, a, b, 4, 2, 1, color); return;
    case B::MediumDashed:
    case B::MediumDashDot:
    case B::MediumDashDotDot:
    case B::SlantDashDot: pattern(p, a, b, 4, 2, 2, color); return;
  }
}

bool is_checkbox_cell(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet, CellRef at) {
  const st::Style& s = wb.styles.size() == 0 ? st::default_style() : wb.styles.get(sheet.style_id(at));
  // Looks at the cell's own number format, so a table or conditional style doesn't make a
  // checkbox.
  return s.num_fmt.code() == "checkbox";
}

bool is_checkbox(const engine::Session& session) {
  const auto* doc = session.doc();
  if (!doc || !doc->workbook) return false;
  const auto* sheet = doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet));
  return sheet && is_checkbox_cell(*doc->workbook, *sheet, doc->selection.active);
}

bool has_filter_button(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col) {
  return engine::cmd::data::heads_autofilter(sheet, {row, col}) || engine::cmd::data::filter_table_at(sheet, {row, col});
}

Rect filter_button_rect(const Geo& geo, Rect cell) {
  float g = 2 * geo.scale;
  // Caps the button, mostly at low zoom. At zoom 1 and scale 0.8 the gap is 1.6 and the limit
  // 13.33 - 1.6 = 11.73, so a 16 px high cell, which would allow 12, gets 11.73. Dividing by a
  // zoom below 1 undoes the shrinking: at 0.5 the limit is still 12.53.
  float limit = std::max(geo.scale * 16.666666f / std::min(std::max(geo.zoom, 0.1f), 1.f) - g, 0.f);
  float s = std::min(std::clamp(cell.height() - 4, 10.f, 18.f), limit);
  Vec2 tl{cell.max.x - s - g, cell.max.y - s - g};
  return {tl, {tl.x + s, tl.y + s}};
}

bool is_filter_button(const model::sheet::Sheet& sheet, const Geo& geo, float x, float y) {
  // The cell under the point is found first, so a part of the button that sticks out of a very low
  // cell doesn't react.
  std::uint32_t row = geo.row_at(y), col = geo.col_at(x);
  if (!has_filter_button(sheet, row, col)) return false;
  Rect b = filter_button_rect(geo, geo.cell_rect(sheet, row, col));
  return x >= b.min.x && x <= b.max.x && y >= b.min.y && y <= b.max.y;
}

std::optional<Rect> validation_arrow(const model::sheet::Sheet& sheet, const Geo& geo, std::uint32_t row,
                                     std::uint32_t col) {
  CellRef at{row, col};
  for (const auto& v : sheet.validations) {
    if (!std::any_of(v.ranges.begin(), v.ranges.end(), [&](const RangeRef& r) { return r.contains(at); })) continue;
    // The first validation covering the cell settles the matter; a list further on in the order
    // isn't considered.
    if (v.kind != model::features::ValidationKind::List || !v.in_cell_dropdown) return std::nullopt;
    Rect cell = geo.cell_rect(sheet, row, col);
    // A scrolled cell hidden under the frozen panes shows no arrow.
    if (geo.frozen_cols > 0 && col >= geo.frozen_cols && cell.max.x <= geo.origin.x + geo.frozen_w) return std::nullopt;
    if (geo.frozen_rows > 0 && row >= geo.frozen_rows && cell.max.y <= geo.origin.y + geo.frozen_h) return std::nullopt;
    float h = std::clamp(cell.height(), 14.f, 22.f);
    // A square one pixel to the right of the cell, aligned to its bottom. A 40 px high cell gets a
    // 22 px arrow, while a 10 px one gets 14 px that rises above its top.
    return Rect{{cell.max.x + 1, cell.max.y - h}, {cell.max.x + 1 + h, cell.max.y}};
  }
  return std::nullopt;
}

}  // namespace ui::grid
