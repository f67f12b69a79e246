/*
 * Lays out, paints and hit-tests the outline buttons and brackets in the gutters beside the
 * headers. Axis::create takes the groups and the deepest level from the line map, and layout turns
 * both axes into buttons and brackets through one routine, with AxisView hiding whether it handles
 * rows or columns. paint and hit each build the layout afresh from the Geo and sheet they are
 * given, so they agree when given the same ones. A hit returns an Action, which supplies its own
 * label and the command to run with its JSON arguments.
 */
#include "ui/grid/outline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "model/sheet.h"
#include "ui/grid/geo.h"
#include "ui/theme.h"

namespace ui::outline {

using platform::Color;
using platform::Stroke;

Axis Axis::create(const model::features::LineMap& lines) {
  Axis a;
  a.groups = engine::outline::groups(lines);
  // Levels above 7 count as 7, which bounds the gutter width and the number of level buttons.
  for (const auto& [first, run] : lines) a.max_level = std::max<std::uint8_t>(a.max_level, std::min<std::uint8_t>(run.info.outline, 7));
  return a;
}

std::string Action::label() const {
  if (const auto* l = std::get_if<Level>(&v)) return std::to_string(l->level);
  return std::get<Group>(v).collapsed ? "+" : "\u2212";
}

std::pair<std::string, nlohmann::json> Action::command() const {
  if (const auto* l = std::get_if<Level>(&v)) return {"data.showLevels", {{l->rows ? "rows" : "cols", l->level}}};
  const auto& g = std::get<Group>(v);
  // Lines are stored from zero but written from one: rows 4 to 9 become "5:10". Widening first
  // keeps the + 1 from wrapping at the largest 32-bit value.
  std::string range = g.rows ? std::to_string(std::uint64_t(g.first) + 1) + ":" + std::to_string(std::uint64_t(g.last) + 1)
                             : core::addr::col_to_letters(g.first) + ":" + core::addr::col_to_letters(g.last);
  return {g.collapsed ? "data.showDetail" : "data.hideDetail",
          {{"level", g.level}, {g.rows ? "rows" : "cols", range}}};
}

float unit(float scale) noexcept { return grid::round_half_away(std::max(scale / 0.8f, 0.75f) * 15); }

namespace {

// One axis seen along its length: rows run down (y), columns across (x).
struct AxisView {
  const grid::Geo& g;
  const model::sheet::Sheet& sheet;
  bool rows;

  float lead(std::uint32_t i) const { return rows ? g.y(i) : g.x(i); }
  float size(std::uint32_t i) const { return rows ? sheet.row_height(i) : sheet.col_width(i); }
  std::uint32_t count() const { return rows ? model::features::kRowCount : model::features::kColCount; }
  // Where the pane holding this line begins; span uses it to cut off what has scrolled under the
  // frozen part.
  float pane_start(std::uint32_t i) const {
    if (rows) return i < g.frozen_rows ? g.origin.y : g.origin.y + g.frozen_h;
    return i < g.frozen_cols ? g.origin.x : g.origin.x + g.frozen_w;
  }
  float end() const { return rows ? g.max.y : g.max.x; }
  // The visible span of a line; nothing when it is hidden or out of view.
  std::optional<std::pair<float, float>> span(std::uint32_t i) const {
    float sz = size(i);
    if (!(sz > 0)) return std::nullopt;
    // A line starting at 90 and 40 px long, in a pane that begins at 100, shows as 100 to 130.
    float l = lead(i), s = std::max(l, pane_start(i)), e = std::min(l + sz * g.scale, end());
    if (!(s < e)) return std::nullopt;
    return std::pair{s, e};
  }
  // A point at `across` over the gutter and `along` the axis.
  Vec2 at(float across, float along) const { return rows ? Vec2{across, along} : Vec2{along, across}; }
};

Rect button_square(Vec2 c, float side) { return {{c.x - side / 2, c.y - side / 2}, {c.x + side / 2, c.y + side / 2}}; }

void lay_axis(Layout& out, const AxisView& ax, const Axis& axis) {
  if (axis.max_level == 0) return;
  const grid::Geo& g = ax.g;
  float u = unit(g.scale), b = std::max(u - 4, 7.f);
  float start = ax.rows ? g.rect.min.x : g.rect.min.y;
  // The middle of a level's slot: with u = 15, level 1 sits 9.5 px and level 2 24.5 px from the
  // start.
  auto pos = [&](float k) { return start + 2 + (k - 0.5f) * u; };
  // Level buttons are centred in the header band. With headings off they use the other axis's
  // gutter, which Geo::create widens for this purpose.
  float band_mid = ax.rows ? g.origin.y - (g.col_header_h > 0 ? g.col_header_h : g.col_gutter_h) / 2
                           : g.origin.x - (g.row_header_w > 0 ? g.row_header_w : g.row_gutter_w) / 2;
  for (int k = 1; k <= axis.max_level + 1; ++k)
    out.buttons.push_back({Action{Level{static_cast<std::uint8_t>(k), ax.rows}}, button_square(ax.at(pos(float(k)), band_mid), b)});
  for (const auto& grp : axis.groups) {
    float a = pos(grp.level);
    std::optional<float> button_lead;
    if (grp.last != std::numeric_limits<std::uint32_t>::max() && grp.last + 1 < ax.count()) {
      if (auto sp = ax.span(grp.last + 1)) {
        float mid = (sp->first + sp->second) / 2;
        out.buttons.push_back({Action{Group{ax.rows, grp.first, grp.last, grp.level, grp.hidden}}, button_square(ax.at(a, mid), b)});
        button_lead = mid - b / 2;
      }
    }
    // A collapsed group keeps its button but has no bracket, as its lines aren't shown.
    if (grp.hidden) continue;
    std::optional<std::uint32_t> first_visible;
    std::optional<std::pair<float, float>> fs;
    // The 64-bit counter can't wrap when the group ends at the largest 32-bit line. The search
    // covers at most 4096 lines, which bounds the work per group in a frame.
    for (std::uint64_t i = grp.first; i <= grp.last && i < std::uint64_t(grp.first) + 4096; ++i)
      if ((fs = ax.span(static_cast<std::uint32_t>(i)))) {
        first_visible = static_cast<std::uint32_t>(i);
        break;
      }
    if (!first_visible) continue;
    float s = fs->first;
    // The bracket stops at its button's edge, or at the group's or the view's end when the button
    // is out of view.
    float e = button_lead ? *button_lead : std::min(ax.lead(grp.last + 1), ax.end());
    if (s >= e) continue;
    Bracket br{{ax.at(a, s + 0.5f), ax.at(a, e)}, std::nullopt};
    // The tick marks the group's true start, so a bracket whose beginning has scrolled away goes
    // without it.
    if (*first_visible == grp.first && std::abs(s - ax.lead(grp.first)) < 0.5f)
      br.tick = std::pair{ax.at(a, s + 0.5f), ax.at(a + b / 2, s + 0.5f)};
    out.brackets.push_back(br);
  }
}

}  // namespace

Layout layout(const grid::Geo& geo, const model::sheet::Sheet& sheet) {
  Layout out;
  if (geo.rows_outline) lay_axis(out, AxisView{geo, sheet, true}, *geo.rows_outline);
  if (geo.cols_outline) lay_axis(out, AxisView{geo, sheet, false}, *geo.cols_outline);
  return out;
}

namespace {

Rect row_gutter(const grid::Geo& g) { return {g.rect.min, {g.rect.min.x + g.row_gutter_w, g.rect.max.y}}; }
Rect col_gutter(const grid::Geo& g) { return {g.rect.min, {g.rect.max.x, g.rect.min.y + g.col_gutter_h}}; }

bool within_edges(Rect r, float x, float y) { return x >= r.min.x && x <= r.max.x && y >= r.min.y && y <= r.max.y; }

}  // namespace

void paint(platform::Painter& p, const grid::Geo& geo, const model::sheet::Sheet& sheet, const theme::Tokens& tk,
           const widgets::TextMeasure& measure) {
  if (geo.row_gutter_w <= 0 && geo.col_gutter_h <= 0) return;
  Stroke edge{1, tk.header_line}, ink{1, tk.header_text};
  if (geo.row_gutter_w > 0) {
    Rect r = row_gutter(geo);
    p.rect_filled(r, tk.chrome);
    p.line({r.max.x - 0.5f, r.min.y}, {r.max.x - 0.5f, r.max.y}, edge);
  }
  if (geo.col_gutter_h > 0) {
    Rect r = col_gutter(geo);
    p.rect_filled(r, tk.chrome);
    p.line({r.min.x, r.max.y - 0.5f}, {r.max.x, r.max.y - 0.5f}, edge);
  }
  Layout lay = layout(geo, sheet);
  // These clips leave out the header band, so brackets and group buttons can't run into the level
  // buttons, which are clipped to the whole rectangle.
  Rect rows_clip{{geo.rect.min.x, geo.origin.y}, {geo.rect.min.x + geo.row_gutter_w, geo.rect.max.y}};
  Rect cols_clip{{geo.origin.x, geo.rect.min.y}, {geo.rect.max.x, geo.rect.min.y + geo.col_gutter_h}};
  for (const auto& br : lay.brackets) {
    // Brackets don't record their axis; equal x at both ends means a row group.
    bool vertical = std::abs(br.line.first.x - br.line.second.x) < 0.01f;
    p.clip(vertical ? rows_clip : cols_clip);
    p.line(br.line.first, br.line.second, ink);
    if (br.tick) p.line(br.tick->first, br.tick->second, ink);
  }
  // 10 px at zoom 1; zoom 2 would give 20 and is held at 14.
  float size = std::min(std::max(geo.scale / 0.8f, 0.75f) * 10, 14.f);
  for (const auto& b : lay.buttons) {
    if (const auto* g = std::get_if<Group>(&b.action.v))
      p.clip(g->rows ? rows_clip : cols_clip);
    else
      p.clip(geo.rect);
    p.add(platform::RectShape{b.rect, 1, tk.header, ink});
    std::string label = b.action.label();
    float w = measure(label, "ui", size);
    p.text({(b.rect.min.x + b.rect.max.x - w) / 2, (b.rect.min.y + b.rect.max.y - size) / 2}, label, size, tk.header_text,
           w, "ui");
  }
  // Leaves the clip at the full grid rectangle, as the loops above changed it per item.
  p.clip(geo.rect);
}

std::optional<Action> hit(const grid::Geo& geo, const model::sheet::Sheet& sheet, float x, float y) {
  // Testing the gutters first spares building a layout for points over the cells.
  bool in_rows = geo.row_gutter_w > 0 && within_edges(row_gutter(geo), x, y);
  bool in_cols = geo.col_gutter_h > 0 && within_edges(col_gutter(geo), x, y);
  if (!in_rows && !in_cols) return std::nullopt;
  // Buttons accept points 1.5 px beyond their edges, so an 11 px button reacts over 14 px; where
  // two overlap, the earlier one in the layout wins.
  for (const auto& b : layout(geo, sheet).buttons)
    if (within_edges({{b.rect.min.x - 1.5f, b.rect.min.y - 1.5f}, {b.rect.max.x + 1.5f, b.rect.max.y + 1.5f}}, x, y))
      return b.action;
  return std::nullopt;
}

}  // namespace ui::outline
