/*
 * Paints one pane of the grid in layers, with paint_quadrant as the entry point. It gathers the
 * visible rows and columns, draws gridlines, then fills cells while collecting a list of painted
 * cells that the content and border passes walk again. Text goes through TextLayer, which decides
 * fit in points with the printing face and then draws in screen pixels. The painter's clip is
 * shared state: it rests at the pane's clip, and code that narrows it for a text has to put it
 * back before the next cell is drawn.
 */
#include "ui/grid/paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/date.h"
#include "engine/cell_fit.h"
#include "engine/display.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/icons.h"
#include "ui/platform/text_layout.h"
#include "ui/theme.h"
#include "common.h"
#include "sparklines.h"

namespace ui::grid {

namespace st = model::style;
using core::value::Value;
using platform::Stroke;

namespace {

using common::inside;
using common::shown_align;
using common::intersect;
using common::kBlack;
using common::kWhite;

// For a merged area, at is the merge's first cell and rect covers the whole merge, even the part
// outside the pane. The merge pointer refers into the sheet's own list, which must not change
// while the pane is painted.
struct Painted {
  CellRef at;
  Rect rect;
  CellLook look;
  const RangeRef* merge = nullptr;
};

}  // namespace

void paint_cf_icon(platform::Painter& p, const engine::cf::Icon& icon, Rect cell, float scale) {
  using Kind = engine::cf::IconShape::Kind;
  const auto shape = engine::cf::icon_shape(icon);
  auto rgb = [](engine::cf::Rgb c) { return Color::rgb(c.r, c.g, c.b); };
  const Color c = rgb(shape.color);
  float box = engine::cf::kIconBox * scale, r = box / 2;
  // The icon stands 2 pixels in from the left edge and is centred on the cell's height.
  Vec2 ctr{cell.min.x + 2 + r, (cell.min.y + cell.max.y) / 2};
  switch (shape.kind) {
    case Kind::ArrowUp: p.path({{ctr.x, ctr.y - r}, {ctr.x + r, ctr.y + 0.1f * r}, {ctr.x - r, ctr.y + 0.1f * r}}, true, c, {}); break;
    case Kind::ArrowDown: p.path({{ctr.x, ctr.y + r}, {ctr.x - r, ctr.y - 0.1f * r}, {ctr.x + r, ctr.y - 0.1f * r}}, true, c, {}); break;
    case Kind::ArrowSide: p.path({{ctr.x + r, ctr.y}, {ctr.x - 0.1f * r, ctr.y + r}, {ctr.x - 0.1f * r, ctr.y - r}}, true, c, {}); break;
    case Kind::Rating: {
      p.circle_stroke(ctr, r - 0.5f, {1, rgb(engine::cf::kRatingRing)});
      // The level fills the ring's inner box from below: with a box of 16 and a level of 0.5, the
      // filled part is 0.5 * 12 = 6 high.
      float h = shape.level * (box - 4);
      float bottom = ctr.y + r - 2;
      p.rect_filled({{ctr.x - r + 2, bottom - h}, {ctr.x + r - 2, bottom}}, rgb(engine::cf::kRatingFill), 1);
      break;
    }
    case Kind::Dot: p.circle_filled(ctr, r - 0.5f, c); break;
  }
}

namespace {

void paint_bar(platform::Painter& p, const engine::cf::Bar& bar, Rect cell) {
  Color c = Color::rgb(bar.color.r, bar.color.g, bar.color.b);
  // The length is a fraction of the cell's width less 2 pixels on either side: 0.5 in a cell 104
  // wide gives a bar of 50.
  Rect r{{cell.min.x + 2, cell.min.y + 2}, {cell.min.x + 2 + bar.length * (cell.width() - 4), cell.max.y - 2}};
  if (!bar.gradient) {
    p.rect_filled(r, c);
    return;
  }
  // Moves a channel three quarters of the way to white, so 0 becomes 191 and 255 stays 255.
  auto light = [](std::uint8_t v) { return static_cast<std::uint8_t>((v + 3 * 255) / 4); };
  Color l = Color::rgb(light(c.r), light(c.g), light(c.b));
  // The painter has no per-vertex colours: the quad is drawn as vertical strips.
  constexpr int kStrips = 8;
  float w = r.width() / kStrips;
  for (int i = 0; i < kStrips; ++i) {
    // Samples the colour at the strip's middle, so the first strip stands at 0.0625 and the last
    // at 0.9375.
    float t = (static_cast<float>(i) + 0.5f) / kStrips;
    auto mix = [t](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(std::lround(a + t * (b - a))); };
    p.rect_filled({{r.min.x + w * static_cast<float>(i), r.min.y}, {r.min.x + w * static_cast<float>(i + 1), r.max.y}},
                  Color::rgb(mix(c.r, l.r), mix(c.g, l.g), mix(c.b, l.b)));
  }
  // The half-pixel inset keeps the one-pixel frame within the bar's own rectangle.
  p.rect_stroke({{r.min.x + 0.5f, r.min.y + 0.5f}, {r.max.x - 0.5f, r.max.y - 0.5f}}, {1, c});
}

// A gradient fill, drawn in strips (the painter has no per-vertex colours): across the
// cell along its direction, or in rings from its inner box out to the cell's edges.
void paint_gradient(platform::Painter& p, const st::Gradient& g, Rect r, const st::Theme& theme) {
  std::vector<std::pair<double, Color>> stops;
  for (const auto& s : g.stops) stops.emplace_back(std::clamp(s.position, 0.0, 1.0), resolve(s.color, theme, kBlack));
  // One colour makes no gradient, so nothing is drawn.
  if (stops.size() < 2) return;
  // Gives the colour at position t, holding the end colours outside the stops. It searches forward
  // and so relies on the stops being in rising order: with stops at 0, 0.5 and 1, t = 0.75 lies
  // halfway between the second and third.
  auto at = [&](double t) {
    if (t <= stops.front().first) return stops.front().second;
    for (std::size_t i = 1; i < stops.size(); ++i)
      if (t <= stops[i].first) {
        const double span = stops[i].first - stops[i - 1].first;
        const double u = span > 0 ? (t - stops[i - 1].first) / span : 1;
        const Color a = stops[i - 1].second, b = stops[i].second;
        auto mix = [u](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>(std::lround(x + u * (y - x))); };
        return Color::rgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
      }
    return stops.back().second;
  };
  constexpr int kSteps = 24;
  const float w = r.width(), h = r.height();
  if (!g.path) {
    const double a = (std::isfinite(g.degree) ? g.degree : 0) * std::numbers::pi / 180;
    const double dx = std::cos(a), dy = std::sin(a);
    // Half the cell's extent along the gradient's direction. The small floor avoids a division by
    // zero when the cell has no size.
    const double reach = std::max(std::abs(dx) * w / 2 + std::abs(dy) * h / 2, 1e-6);
    const bool across = std::abs(dx) >= std::abs(dy);  // strips stand upright
    for (int i = 0; i < kSteps; ++i) {
      const float f0 = static_cast<float>(i) / kSteps, f1 = static_cast<float>(i + 1) / kSteps;
      const double mid = (i + 0.5) / kSteps - 0.5;  // from the centre, a fraction of the side
      // Projects the strip's centre line onto the direction and scales it to 0..1. At 0 degrees in
      // a cell 100 wide, the first strip lies 47.9 left of the centre and reach is 50, so t is 0.5
      // - 47.9 / 100 = 0.021.
      const double t = 0.5 + (across ? mid * w * dx : mid * h * dy) / (2 * reach);
      Rect strip = across ? Rect{{r.min.x + w * f0, r.min.y}, {r.min.x + w * f1, r.max.y}}
                          : Rect{{r.min.x, r.min.y + h * f0}, {r.max.x, r.min.y + h * f1}};
      p.rect_filled(strip, at(t));
    }
    return;
  }
  auto frac = [](double v) { return static_cast<float>(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0)); };
  // The rings shrink towards the middle of the inner box; with left and right both 0.5 that is the
  // middle of the cell's width.
  const Vec2 inner{r.min.x + w * (frac(g.left) + frac(g.right)) / 2, r.min.y + h * (frac(g.top) + frac(g.bottom)) / 2};
  for (int i = 0; i < kSteps; ++i) {
    // Runs from the whole cell inwards, each smaller rectangle covering the middle of the one
    // before. In the reverse order the last, largest one would hide the rest. The outermost ring
    // takes the colour at 1.
    const float f = 1 - static_cast<float>(i) / kSteps;
    p.rect_filled({{inner.x + (r.min.x - inner.x) * f, inner.y + (r.min.y - inner.y) * f},
                   {inner.x + (r.max.x - inner.x) * f, inner.y + (r.max.y - inner.y) * f}},
                  at(f));
  }
}

void paint_checkbox(platform::Painter& p, Rect cell, bool checked, float scale) {
  // The limits keep the box usable at extreme zooms: a scale of 0.5 gives 6.6, raised to 8, and a
  // scale of 2 gives 26.4, cut to 24.
  float side = std::clamp(13.2f * scale, 8.f, 24.f);
  Vec2 c{(cell.min.x + cell.max.x) / 2, (cell.min.y + cell.max.y) / 2};
  Rect box{{c.x - side / 2, c.y - side / 2}, {c.x + side / 2, c.y + side / 2}};
  constexpr Color kGreen = Color::rgb(0x10, 0x7C, 0x41);
  if (checked) {
    p.add(platform::RectShape{box, 2, kGreen, {1, kGreen}});
    icons::paint(p, widgets::shrink(box, 1.5f), icons::Icon::Check, kWhite);
  } else {
    p.add(platform::RectShape{box, 2, kWhite, {1, Color::rgb(0x6E, 0x6E, 0x6E)}});
  }
}

// ------------------------------------------------------------------ cell text

struct TextCell {
  Rect rect;          // the cell's (or merge's) rectangle
  float start = 0;    // where the text may start
  // The look and value are borrowed, so the caller has to keep them alive until paint returns.
  const Look& look;
  const Value& value;
  CellRef at;
  bool merged = false;
};

// What a rotated text needs of its cell.
struct Turned {
  // The cell is what the text is aligned in; the clip is the window it may show through, already
  // cut to the pane.
  Rect cell, clip;
  float right;  // the right limit: before a filter button
  const st::Style& style;
  st::HAlign h;
  float pad, indent, size;
  Color color;
  const std::string& family;
};

// Draws the cell texts of one pane. It holds references to the painter, the pane's input and the
// merge list, so it must not outlive the paint_quadrant call that creates it.
class TextLayer {
 public:
  TextLayer(platform::Painter& p, const PaneInput& in, const std::vector<const RangeRef*>& merges)
      : p_(p), in_(in), merges_(merges), is1904_(in.wb.date_system == core::date::DateSystem::D1904) {}

  void paint(const TextCell& c);

 private:
  bool in_pane_merge(CellRef at) const {
    return std::any_of(merges_.begin(), merges_.end(), [&](const RangeRef* m) { return m->contains(at); });
  }
  // The cells a merge covers may hold no value yet are painted as part of the merge, so emptiness
  // alone does not let a neighbour's text run into them.
  bool free(CellRef at) const { return in_.sheet.value(at).is_empty() && !in_pane_merge(at); }
  // `cut`: the text was cut to its window and is clipped to it whatever its measure.
  void clipped_text(Rect clip, Vec2 pos, std::string text, float size, Color color, float w, const std::string& family,
                    bool cut = false);
  void turned_text(const Turned& t, std::string_view text, float wrap);
  // The printing face and the window's family of a cell font: most cells of a pane share
  // one, so the last are kept rather than asked of the shared (locked) tables for every cell.
  struct CellFont {
    pdf::Font face;
    // Refers to the layer's family_ member, so the next call of font may change the text behind
    // it; use it for the current cell and don't store it.
    const std::string& family;
  };
  CellFont font(const std::string& name, bool bold, bool italic) {
    // The unset face forces a lookup on the first call, when the remembered name and flags mean
    // nothing yet.
    if (!face_ || name != face_name_ || bold != face_bold_ || italic != face_italic_) {
      face_ = engine::cell_fit::face(name, bold, italic);
      family_ = theme::cell_family(name, bold, italic);
      face_name_ = name;
      face_bold_ = bold;
      face_italic_ = italic;
    }
    return {*face_, family_};
  }

  platform::Painter& p_;
  const PaneInput& in_;
  const std::vector<const RangeRef*>& merges_;
  bool is1904_;
  std::optional<pdf::Font> face_;
  std::string family_;
  std::string face_name_;
  bool face_bold_ = false, face_italic_ = false;
};

void TextLayer::clipped_text(Rect clip, Vec2 pos, std::string text, float size, Color color, float w,
                             const std::string& family, bool cut) {
  if (clip.width() <= 0 || clip.height() <= 0) return;
  // The text's height is taken to be its font size. The underline hangs lower, so paint tests for
  // it separately.
  Rect bounds{pos, {pos.x + w, pos.y + size}};
  // A clip change costs a draw call: only texts that reach past their clip get one.
  bool needs = cut || !inside(bounds, clip);
  if (needs) p_.clip(clip);
  p_.text(pos, std::move(text), size, color, w, family);
  if (needs) p_.clip(in_.clip);
}

// Lays the text out (wrapped when `wrap` > 0), turns the block about its top-left corner
// and places the box around the turned block in the cell by the alignment.
void TextLayer::turned_text(const Turned& t, std::string_view text, float wrap) {
  using H = st::HAlign;
  using V = st::VAlign;
  auto measure = [&](std::string_view x) { return in_.measure(x, t.family, t.size); };
  platform::TextLayout lay;
  if (wrap > 0) {
    lay = platform::layout_text(text, wrap, t.size, measure);
  } else {
    // Without wrapping the whole text becomes a single line, so the code below handles both cases
    // alike.
    lay.lines.push_back({0, text.size(), measure(text)});
    lay.line_height = t.size;
    lay.width = lay.lines[0].width;
  }
  auto rotation = t.style.align.rotation;
  // Degrees to radians with the sign reversed: a rotation of 45 becomes -0.785.
  float theta = -static_cast<float>(rotation) * std::numbers::pi_v<float> / 180;
  float bw = lay.width, bh = lay.height();
  // The box around the block turned about its top-left corner, relative to that corner.
  Rect box{};
  // Turns the three corners that move; the fourth is the pivot and stays at (0, 0). A block 40 by
  // 10 turned by 90 degrees gets a box 10 wide and 40 high.
  for (Vec2 q : {Vec2{bw, 0}, Vec2{0, bh}, Vec2{bw, bh}}) {
    Vec2 r = platform::rotate(q, {0, 0}, theta);
    box = box.united({r, r});
  }
  const Rect& cell = t.cell;
  float L = cell.min.x, R = t.right, top = cell.min.y, bottom = cell.max.y;
  float left = t.h == H::Center || t.h == H::CenterAcross || t.h == H::Distributed ? (L + R - box.width()) / 2
               : t.h == H::Right                                                   ? R - t.pad - t.indent - box.width()
                                                                                   : L + t.pad + t.indent;
  V v = t.style.align.v;
  // For the remaining alignments, bottom among them, the direction of the turn decides: text with
  // a positive rotation stands on the lower edge, other text hangs from the upper one.
  float upper = v == V::Top                                          ? top + t.pad
                : v == V::Center || v == V::Justify || v == V::Distributed ? (top + bottom - box.height()) / 2
                : rotation > 0                                             ? bottom - t.pad - box.height()
                                                                           : top + t.pad;
  // The pivot is not the turned box's corner, so the box's offset is taken back out. If the box
  // reaches 40 above the pivot and should start at 5, the pivot goes to 45.
  Vec2 origin{left - box.min.x, upper - box.min.y};
  Rect placed{{left, upper}, {left + box.width(), upper + box.height()}};
  if (t.clip.width() <= 0 || t.clip.height() <= 0) return;
  bool needs = !inside(placed, t.clip);
  if (needs) p_.clip(t.clip);
  const auto& font = t.style.font;
  Stroke ink{1, t.color};
  // Takes its points as if the text were level and turns them about the same pivot as the letters,
  // so the rules stay attached to their line.
  auto turned_line = [&](Vec2 a, Vec2 b) {
    p_.line(platform::rotate(a, origin, theta), platform::rotate(b, origin, theta), ink);
  };
  float y = origin.y;
  for (const auto& line : lay.lines) {
    float x = origin.x + (t.h == H::Center || t.h == H::CenterAcross ? (bw - line.width) / 2
                          : t.h == H::Right                          ? bw - line.width
                                                                     : 0);
    p_.text_rotated({x, y}, std::string(text.substr(line.begin, line.end - line.begin)), t.size, t.color, line.width,
                    t.family, theta, origin);
    // Underline and strike turn with the text.
    float y0 = y + 0.82f * lay.line_height, x1 = x + line.width;
    switch (font.underline) {
      case st::Underline::Single:
      case st::Underline::SingleAccounting: turned_line({x, y0 + 1}, {x1, y0 + 1}); break;
      case st::Underline::Double:
      case st::Underline::DoubleAccounting:
        turned_line({x, y0 + 1}, {x1, y0 + 1});
        turned_line({x, y0 + 3}, {x1, y0 + 3});
        break;
      case st::Underline::None: break;
    }
    if (font.strike) turned_line({x, y + 0.55f * lay.line_height}, {x1, y + 0.55f * lay.line_height});
    y += lay.line_height;
  }
  if (needs) p_.clip(in_.clip);
}

// Settles the text and colour first, then takes one of two ways. Wrapped, unrotated text is broken
// into lines, drawn and done. Other text becomes a single line that may be shortened, shrunk or
// run over empty neighbours, is cut to what shows, and is then drawn level or turned. Capital L
// and R bound the cell, S is where text may start, and F and E bound the window it shows in.
void TextLayer::paint(const TextCell& c) {
  using H = st::HAlign;
  using V = st::VAlign;
  const Geo& g = in_.geo;
  const st::Style& s = c.look.style;
  const auto& sheet = in_.sheet;
  float scale = g.scale, pad = 2.5f * scale, indent = scale * 9 * static_cast<float>(s.align.indent);
  float L = c.rect.min.x, R = c.rect.max.x;
  bool button = has_filter_button(sheet, c.at.row, c.at.col);
  // Gives the button's space up at the right. At scale and zoom 1 that is 16.7 pixels; at 0.5 for
  // both it is still 16.7, because the division cancels the smaller scale. A column narrower than
  // the button ends up with no room rather than a negative one.
  if (button) R = std::max(L, R - 16.666666f * scale / std::min(std::max(g.zoom, 0.1f), 1.f));
  float S = c.start, A = R - S;
  const CellFont cell_font = font(s.font.name, s.font.bold, s.font.italic);
  const std::string& family = cell_font.family;
  // Points to screen pixels: 11 points at scale 1 become 14.67.
  float size = scale * s.font.size * 96.f / 72.f;
  auto width = [&](std::string_view t, float sz) { return in_.measure(t, family, sz); };
  // Fit is decided as paper decides it: in points at 100 % with the face the font prints in.
  const double to_pt = 0.75 / std::max(static_cast<double>(scale), 1e-6);
  const double font_pt = std::clamp(static_cast<double>(s.font.size), 1.0, 409.0);
  const pdf::Font face = cell_font.face;
  const double indent_pt = 0.75 * 9 * s.align.indent;
  const double room = engine::cell_fit::room(A * to_pt, indent_pt);

  // The text and what the format says about it.
  std::string text;
  std::optional<Color> fmt_color;
  std::optional<numfmt::render::Fill> fill;
  bool numeric = false, formula_text = false;
  const Value& v = c.value;
  const auto* stored = sheet.cells.get(c.at);
  std::string_view code = s.num_fmt.code();
  // This test comes first, so with formulas shown a cell's formula appears even where its zero
  // result would be hidden.
  if (sheet.show_formulas && stored && stored->formula) {
    text = stored->input_text();
    formula_text = true;
  } else if (v.is_number() && v.as_number() == 0 && !sheet.show_zeros) {
    return;
  } else if (code == "General" && v.is_number()) {
    // The general format depends on the room, since the number of digits is chosen to fit; it
    // therefore needs the face and size, unlike the other formats.
    text = engine::cell_fit::general(v.as_number(), room, face, font_pt, engine::cell_fit::shrinks(s.align));
    numeric = true;
  } else if (code == "checkbox" && (v.is_empty() || v.is_bool())) {
    // paint_quadrant draws the box for these values itself, so there is no text to add.
    return;
  } else {
    auto f = numfmt::format_value(v.scalar(), engine::display::parsed(code), is1904_);
    text = std::move(f.text);
    if (f.color) fmt_color = format_color(*f.color);
    fill = f.fill;
    numeric = f.numeric;
  }
  if (text.empty()) return;
  // A colour named by the number format wins over the cell's font colour.
  Color color = fmt_color.value_or(c.look.font_color);

  H h = shown_align(s.align.h, v.is_bool() || v.is_error(), v.is_number() || numeric, text);
  // 255 is not taken as an angle; such text is drawn level.
  bool rotated = s.align.rotation != 0 && s.align.rotation != 255;
  Rect pane = in_.clip;
  float top = c.rect.min.y, bottom = c.rect.max.y;

  // A number is never cut into lines: one that does not fit shows "#" marks, wrapped or not.
  const bool number = !formula_text && (v.is_number() || numeric);
  if (!rotated && engine::cell_fit::wraps(s.align, number)) {
    // At least 4 screen pixels are assumed, so that a column narrower than its paddings and indent
    // still gives the line breaking a positive width.
    const double across = std::max(engine::cell_fit::room((R - L) * to_pt, indent_pt), 4 * to_pt);
    const auto lines = engine::cell_fit::cell_lines(font_pt, across, text, face);
    // The screen's face is a little wider than the whole-pixel widths the lines were broken
    // by: they all draw a little smaller rather than be cut at the cell's edge.
    const float target = static_cast<float>(std::max(across, font_pt) / to_pt);
    // Lines below what the cell can hold never show (even squeezed to half): only those
    // that can are measured, not the thousands of a long text.
    const auto can_show = std::min(lines.size(), static_cast<std::size_t>((bottom - top) / std::max(size / 2, 1.f)) + 1);
    float widest = 0;
    for (std::size_t i = 0; i < can_show; ++i) widest = std::max(widest, width(lines[i], size));
    // One factor serves the whole block so its lines keep a common size: 110 pixels into a target
    // of 100 turns size 16 into 14.5.
    if (widest > target && widest > 0) size = std::max(size * target / widest, 1.f);
    // The lines stand where paper prints them and the row fit made room for them; a line
    // drawn smaller keeps its baseline.
    const auto block = engine::cell_fit::wrapped_block(s.align.v, (bottom - top) * to_pt, font_pt, lines.size());
    const float step = static_cast<float>(block.step / to_pt), above = static_cast<float>(engine::cell_fit::kAscent) * size;
    // Starts one step above the first baseline because the loop advances before it draws. Lines
    // skipped above the window thus still take up their step.
    float base = top + static_cast<float>(block.first / to_pt) - step;
    Rect clip = intersect({{L, top}, {R, bottom}}, pane);
    for (const auto& line : lines) {
      base += step;
      const float y = base - above;
      // Only the lines in sight are drawn: a long text has thousands below its cell.
      if (y > clip.max.y) break;
      if (y + size < clip.min.y) continue;
      float lw = width(line, size);
      // The gap gives way as a line fills the cell: with 100 pixels of room, no indent and a line
      // of 97, it is 1.5 instead of the full 2.5.
      float side = std::clamp((R - S - indent - lw) / 2, 0.f, pad);
      float x = (h == H::Center || h == H::CenterAcross) ? (L + R) / 2 - lw / 2
                : h == H::Right                          ? R - side - indent - lw
                                                         : S + side + indent;
      clipped_text(clip, {x, y}, line, size, color, lw, family);
    }
    return;
  }

  bool upright = s.align.rotation == 90 || s.align.rotation == -90;
  std::string full;
  // Keeps a copy before the cut below: upright text that wraps still shows what follows its first
  // line break.
  if (upright && s.align.wrap) full = text;
  if (auto nl = text.find('\n'); nl != std::string::npos) {
    // An unwrapped cell shows its first line alone, without a carriage return left before the
    // break: "a\r\nb" becomes "a".
    text.resize(nl);
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  std::optional<engine::cell_fit::Fill> repeat_fill;
  // The repeat position was found in the full text; if the cut above removed it, the repeat is
  // dropped.
  if (fill && fill->pos <= text.size()) repeat_fill = engine::cell_fit::Fill{fill->ch, fill->pos};
  auto line = engine::cell_fit::single_line(std::move(text), !formula_text && (v.is_number() || numeric) && h != H::Fill,
                                            engine::cell_fit::shrinks(s.align), repeat_fill, room, face, font_pt);
  text = std::move(line.text);
  // When marks replace a number that does not fit, the saved full text must go too, or the turned
  // drawing would show it instead of the marks.
  if (line.marks) full.clear();
  if (line.shrunk) size = std::max(scale * static_cast<float>(line.size) * 96.f / 72.f, 1.f);
  float w = width(text, size);
  // Judged by the fitting width, not by the screen's w, so that running over and cutting agree
  // with paper.
  const bool over = engine::cell_fit::wider(line.width, room);
  // A text that fits by the whole-pixel widths but is wider in the screen's face draws a
  // little smaller rather than be cut, as paper squeezes it.
  if (!over && !rotated) {
    const float target = static_cast<float>(std::max(line.width, room) / to_pt);
    if (w > target && w > 0) {
      size = std::max(size * target / w, 1.f);
      // Measured again because the width need not shrink exactly in step with the size.
      w = width(text, size);
    }
  }
  // Running over empty neighbours, as paper runs it.
  using Side = engine::cell_fit::Side;
  const Side side = h == H::Right ? Side::Right
                    : h == H::Center || h == H::CenterAcross || h == H::Distributed ? Side::Center
                                                                                    : Side::Left;
  float F = L, E = R;
  // Numbers keep to their cell, as do upright and filling texts, merged cells and those with a
  // filter button. What is left runs over when it is wider than its room.
  if (!numeric && !v.is_number() && !button && !upright && h != H::Fill && over &&
      !(c.merged && in_pane_merge(c.at))) {
    const std::uint64_t c0 = std::min(in_.col0, in_.col1), c1 = std::max(in_.col0, in_.col1);
    // Gives the width in points of the column i places to the right or left, or nothing where the
    // run has to stop: the sheet's edge, a cell in use, or too far out of sight.
    auto next = [&](bool right, std::uint32_t i) -> std::optional<double> {
      // Signed 64-bit arithmetic lets a step left of column 0 turn negative, where the unsigned
      // column would wrap to a huge number.
      const std::int64_t col = right ? std::int64_t(c.at.col) + i : std::int64_t(c.at.col) - i;
      if (col < 0 || col > std::int64_t(core::addr::kLastCol)) return std::nullopt;
      // Past twenty columns beyond the pane nothing more can be seen.
      if (right ? std::uint64_t(col) > c1 + 20 : std::uint64_t(col) + 20 < c0) return std::nullopt;
      const auto at = CellRef{c.at.row, static_cast<std::uint32_t>(col)};
      if (!free(at)) return std::nullopt;
      return 0.75 * sheet.col_width(at.col);
    };
    // The screen's face may be a little wider than the fitting widths: the text runs as far
    // as it reaches in either.
    const double reach = std::max(line.width, static_cast<double>(w) * to_pt);
    const auto run = engine::cell_fit::overflow(reach, side, (R - S) * to_pt, indent_pt, next);
    if (run.cols_left > 0) F = g.x(c.at.col - run.cols_left);
    // The window ends where the column after the last one reached begins: a text in column 2 that
    // runs over two columns ends at the left edge of column 5.
    if (run.cols_right > 0) E = g.x(c.at.col + run.cols_right + 1);
    if (!c.look.fill_color) {
      // White covers the gridlines under the text. The one-pixel shifts match where gridlines are
      // drawn, so the line at the cell's own edge vanishes and the one at the far end of the run
      // stays.
      if (F < L) p_.rect_filled({{F + 1, top + 0.5f}, {L + 1, bottom - 1}}, kWhite);
      if (E > R) p_.rect_filled({{R - 1, top + 0.5f}, {E - 1, bottom - 1}}, kWhite);
    }
  }
  float x;
  // Text that fits its room but not between the paddings keeps off the cell's edges evenly.
  float side_gap = over ? pad : std::clamp((R - S - indent - w) / 2, 0.f, pad);
  if (h == H::Center || h == H::CenterAcross || h == H::Distributed) {
    // A centred text that ran over spreads about its own cell.
    x = (L + R) / 2 - w / 2;
  } else if (h == H::Right) {
    x = R - side_gap - indent - w;
  } else {
    x = S + side_gap + indent;
  }
  // A line cut at its window shows the pieces the fit finds whole in it, as paper does: a
  // stretch in typed order drawn alone, else the line clipped to the pieces shown.
  bool cut = false;
  std::optional<std::pair<float, float>> shown_x;
  if (over && !rotated && !number) {
    // Where the line starts, in points from the window's left edge. If the text ran one column of
    // 64 pixels to the left at scale 1, the cell itself begins 48 points into the window.
    const double start = (S - F) * to_pt + engine::cell_fit::line_start(side, (R - S) * to_pt, indent_pt, line.width);
    const auto shown = engine::cell_fit::shown(text, start, (E - F) * to_pt, face, line.size);
    // Not even one piece fits whole in the window, so nothing is drawn.
    if (shown.first == shown.last) return;
    if (!shown.in_order) {
      // Converts the fit's points into pixels of the line as drawn: a line of 90 points that
      // measures 120 pixels gives 1.333.
      const float k = line.width > 0 ? w / static_cast<float>(line.width) : 0.f;
      shown_x = std::pair{x + static_cast<float>(shown.x0) * k, x + static_cast<float>(shown.x1) * k};
      cut = true;
    } else if (shown.begin > 0 || shown.end < text.size()) {
      // Moves right by the width of the dropped beginning so the rest stays in place. This has to
      // happen before text is replaced, as it measures the old one.
      x += width(std::string_view(text).substr(0, shown.begin), size);
      text = text.substr(shown.begin, shown.end - shown.begin);
      w = width(text, size);
      cut = true;
    }
  }
  // At the bottom, the baseline stands paper's 2 points above the cell's edge plus the
  // descent the painter leaves (0.22 em): a long tail stays in the cell on both.
  float T = top - scale, B = std::max(bottom - size - 2.f * 96.f / 72.f * scale, T);
  // The lower position is never above the upper one, so a text taller than its cell keeps its top
  // and loses its bottom. Alignments other than top and bottom take the middle of the two. At
  // scale 1, 14.67-pixel text in a cell from 0 to 20 stands at 2.67 for bottom and 0.83 for
  // centre.
  float y = s.align.v == V::Top ? T : s.align.v == V::Bottom ? B : (T + B) / 2;
  Rect clip{{std::max(F, pane.min.x), std::max(top, pane.min.y)}, {std::min(E, pane.max.x), std::min(bottom, pane.max.y)}};
  if (shown_x) {
    // Rounds outwards to whole pixels so the edges of the shown pieces are not shaved off.
    clip.min.x = std::max(clip.min.x, std::floor(shown_x->first));
    clip.max.x = std::min(clip.max.x, std::ceil(shown_x->second));
  }
  if (rotated) {
    // Lines turned upright run along the cell's height, so that is what they wrap to.
    float wrap = std::max(bottom - top - 2 * pad, 4.f);
    turned_text(Turned{c.rect, clip, R, s, h, pad, indent, size, color, family}, full.empty() ? text : full,
                full.empty() ? 0 : wrap);
    return;
  }
  clipped_text(clip, {x, y}, text, size, color, w, family, cut);
  bool lines = s.font.underline != st::Underline::None || s.font.strike;
  if (!lines) return;
  // The extra 4 pixels cover the second stroke of a double underline, which can reach past the
  // clip although the text does not. clipped_text has already restored the pane's clip, so it is
  // narrowed again here.
  bool needs = !inside({{x, y}, {x + w, y + size + 4}}, clip);
  if (needs) p_.clip(clip);
  Stroke ink{1, color};
  float y0 = y + 0.82f * size;
  switch (s.font.underline) {
    case st::Underline::Single:
    case st::Underline::SingleAccounting: p_.line({x, y0 + 1}, {x + w, y0 + 1}, ink); break;
    case st::Underline::Double:
    case st::Underline::DoubleAccounting:
      p_.line({x, y0 + 1}, {x + w, y0 + 1}, ink);
      p_.line({x, y0 + 3}, {x + w, y0 + 3}, ink);
      break;
    case st::Underline::None: break;
  }
  if (s.font.strike) p_.line({x, y + 0.55f * size}, {x + w, y + 0.55f * size}, ink);
  if (needs) p_.clip(in_.clip);
}

// Borders of one painted cell, merged areas taking their outer edges from the edge cells.
void paint_borders(platform::Painter& p, const PaneInput& in, const Painted& pc, std::uint32_t c0, std::uint32_t c1,
                   std::uint32_t r0, std::uint32_t r1) {
  const auto& theme = in.wb.theme;
  auto line = [&](const st::BorderLine& b, Vec2 a, Vec2 z) {
    if (b.style != st::BorderStyle::None) paint_border(p, a, z, b.style, resolve(b.color, theme, kBlack));
  };
  const Rect& r = pc.rect;
  const st::Borders& own = pc.look.look.style.borders;
  if (!pc.merge) {
    line(own.top, r.min, {r.max.x, r.min.y});
    line(own.bottom, {r.min.x, r.max.y}, r.max);
    line(own.left, r.min, {r.min.x, r.max.y});
    line(own.right, {r.max.x, r.min.y}, r.max);
  } else {
    const RangeRef& m = *pc.merge;
    // Looks up the cell on the merge's rim itself, since the cells along an edge can carry
    // different borders.
    auto edge_look = [&](std::uint32_t row, std::uint32_t col) {
      return look(in.wb, in.sheet_index, in.sheet, row, col, in.cf).look.style.borders;
    };
    const Geo& g = in.geo;
    // Walks just the part of the merge inside this pane, so a merge far larger than the view costs
    // no more than the rows and columns in the pane.
    for (std::uint32_t col = std::max(m.start.col, c0); col <= std::min(m.end.col, c1); ++col) {
      float w = in.sheet.col_width(col) * g.scale;
      // A hidden column has no width, and its border would land on its neighbour's edge.
      if (w <= 0) continue;
      float x = g.x(col);
      line(edge_look(m.start.row, col).top, {x, r.min.y}, {x + w, r.min.y});
      line(edge_look(m.end.row, col).bottom, {x, r.max.y}, {x + w, r.max.y});
    }
    for (std::uint32_t row = std::max(m.start.row, r0); row <= std::min(m.end.row, r1); ++row) {
      float h = in.sheet.row_height(row) * g.scale;
      if (h <= 0) continue;
      float y = g.y(row);
      line(edge_look(row, m.start.col).left, {r.min.x, y}, {r.min.x, y + h});
      line(edge_look(row, m.end.col).right, {r.max.x, y}, {r.max.x, y + h});
    }
  }
  // Diagonals come from the merge's first cell and cross the whole merged rectangle.
  line(own.diag_down, r.min, r.max);
  line(own.diag_up, {r.min.x, r.max.y}, {r.max.x, r.min.y});
  if (auto it = in.sheet.comments.find(pc.at); it != in.sheet.comments.end()) {
    // The corner mark stops shrinking at a scale of 0.7, where it is 4.2 pixels.
    float s = 6 * std::max(in.geo.scale, 0.7f);
    Color c = it->second.threaded ? Color::rgb(0x88, 0x55, 0xC8) : Color::rgb(0xD0, 0x2E, 0x2E);
    p.path({{r.max.x, r.min.y}, {r.max.x, r.min.y + s}, {r.max.x - s, r.min.y}}, true, c, {});
  }
}

void paint_filter_buttons(platform::Painter& p, const PaneInput& in, std::uint32_t r0, std::uint32_t r1,
                          std::uint32_t c0, std::uint32_t c1) {
  auto one = [&](std::uint32_t row, std::uint32_t col, bool active) {
    // Headers outside this pane are skipped here, which lets the loops below walk whole ranges.
    if (row < r0 || row > r1 || col < c0 || col > c1) return;
    Rect b = filter_button_rect(in.geo, in.geo.cell_rect(in.sheet, row, col));
    p.add(platform::RectShape{b, 2, Color::rgb(0xFA, 0xFA, 0xFA), {1, Color::rgb(0xAA, 0xAA, 0xAA)}});
    icons::paint(p, widgets::shrink(b, 1.5f), active ? icons::Icon::Filter : icons::Icon::ChevronDown,
                 Color::rgb(0x46, 0x46, 0x46));
  };
  if (const auto& af = in.sheet.autofilter)
    for (std::uint32_t col = af->range.start.col; col <= af->range.end.col; ++col) {
      // Criteria are keyed by the column's distance from the range's start: in a range that begins
      // at column 3, column 5 is looked up as 2.
      std::uint32_t off = col - af->range.start.col;
      bool active = std::any_of(af->criteria.begin(), af->criteria.end(), [&](const auto& c) { return c.first == off; });
      one(af->range.start.row, col, active);
    }
  for (const auto& t : in.sheet.tables)
    if (t.header_row && t.filter_button)
      for (std::uint32_t col = t.range.start.col; col <= t.range.end.col; ++col) one(t.range.start.row, col, false);
}

}  // namespace

Color format_color(const numfmt::Color& c) noexcept {
  using N = numfmt::Color::Name;
  switch (c.name) {
    case N::Blue: return Color::rgb(0, 0, 255);
    case N::Cyan: return Color::rgb(0, 255, 255);
    case N::Green: return Color::rgb(0, 128, 0);
    case N::Magenta: return Color::rgb(255, 0, 255);
    case N::Red: return Color::rgb(255, 0, 0);
    case N::White: return Color::rgb(255, 255, 255);
    case N::Yellow: return Color::rgb(255, 255, 0);
    case N::Black:
    case N::Numbered: break;
  }
  // Black and the numbered colours both end here.
  return Color::rgb(0, 0, 0);
}

// Row and column bounds are inclusive and may come in either order. The passes must stay in this
// sequence: fills cover the gridlines, text lies on the fills, and borders and buttons go on top.
void paint_quadrant(platform::Painter& p, const PaneInput& in) {
  const Geo& g = in.geo;
  const auto& sheet = in.sheet;
  std::uint32_t r0 = std::min(in.row0, in.row1), r1 = std::max(in.row0, in.row1);
  std::uint32_t c0 = std::min(in.col0, in.col1), c1 = std::max(in.col0, in.col1);
  p.clip(in.clip);
  // Hidden rows and columns are left out. Both lists are in rising order, which the binary search
  // for merges below depends on.
  std::vector<std::uint32_t> rows, cols;
  for (std::uint32_t r = r0; r <= r1; ++r)
    if (sheet.row_height(r) * g.scale > 0) rows.push_back(r);
  for (std::uint32_t c = c0; c <= c1; ++c)
    if (sheet.col_width(c) * g.scale > 0) cols.push_back(c);

  // 1. Gridlines.
  if (sheet.show_gridlines) {
    Stroke grid{1, in.tokens.gridline};
    float top = g.y(r0), bottom = g.y(r1) + sheet.row_height(r1) * g.scale;
    float left = g.x(c0), right = g.x(c1) + sheet.col_width(c1) * g.scale;
    // Puts the centre of the one-pixel stroke on a half pixel so it fills one pixel sharply: 64.3
    // becomes 63.5.
    auto at = [](float v) { return std::round(v) - 0.5f; };
    for (std::uint32_t c : cols) p.line({at(g.x(c)), top}, {at(g.x(c)), bottom}, grid);
    // The loop draws the line at the start of each column, so the far edge of the last one needs
    // its own; the rows are closed the same way.
    p.line({at(right), top}, {at(right), bottom}, grid);
    for (std::uint32_t r : rows) p.line({left, at(g.y(r))}, {right, at(g.y(r))}, grid);
    p.line({left, at(bottom)}, {right, at(bottom)}, grid);
  }

  // 2. Fills; collects the painted cells.
  RangeRef pane{{r0, c0}, {r1, c1}};
  std::vector<const RangeRef*> merges;
  for (const auto& m : sheet.merges)
    if (m.start.row <= pane.end.row && pane.start.row <= m.end.row && m.start.col <= pane.end.col && pane.start.col <= m.end.col)
      merges.push_back(&m);
  std::vector<Painted> painted;
  painted.reserve(rows.size() * cols.size());
  for (std::uint32_t r : rows)
    for (std::uint32_t c : cols) {
      CellRef at{r, c};
      const RangeRef* merge = nullptr;
      for (const RangeRef* m : merges)
        if (m->contains(at)) {
          merge = m;
          break;
        }
      Painted pc;
      if (merge) {
        // The merge is painted once, by its first visible cell in the pane.
        CellRef stand{std::max(r0, merge->start.row), std::max(c0, merge->start.col)};
        // Finds the first visible line at or after the given one. For a merge starting at row 2
        // with that row hidden, row 3 stands for it; without this a merge with a hidden first row
        // would not be painted.
        auto first_visible = [&](std::uint32_t from, const std::vector<std::uint32_t>& lines) {
          auto it = std::lower_bound(lines.begin(), lines.end(), from);
          return it == lines.end() ? from : *it;
        };
        stand = {first_visible(stand.row, rows), first_visible(stand.col, cols)};
        if (at != stand) continue;
        // The look and content come from the merge's first cell, even if that cell is hidden or
        // scrolled out of the pane.
        pc.at = merge->start;
        pc.rect = g.range_rect(sheet, *merge);
        pc.merge = merge;
      } else {
        pc.at = at;
        pc.rect = g.cell_rect(sheet, r, c);
      }
      pc.look = look(in.wb, in.sheet_index, sheet, pc.at.row, pc.at.col, in.cf);
      // A colour scale from conditional formatting beats the cell's gradient. A merge with no fill
      // is painted white, half a pixel inside its edges, to hide the gridlines crossing it.
      const auto& gradient = pc.look.look.style.fill.gradient;
      if (gradient && !(pc.look.cf && pc.look.cf->scale))
        paint_gradient(p, *gradient, pc.rect, in.wb.theme);
      else if (pc.look.look.fill_color)
        p.rect_filled(pc.rect, *pc.look.look.fill_color);
      else if (merge)
        p.rect_filled(widgets::shrink(pc.rect, 0.5f), kWhite);
      painted.push_back(std::move(pc));
    }

  // 3. Content.
  TextLayer text(p, in, merges);
  // A separate pass, because text may run over its neighbours: drawn together with the fills, the
  // next cell's fill would cover it.
  for (const Painted& pc : painted) {
    if (auto it = sheet.cell_pictures.find(pc.at); it != sheet.cell_pictures.end()) {
      // The picture replaces the cell's other content, bars and icons included; without a callback
      // to draw it, an icon stands in.
      if (in.picture)
        in.picture(p, in.clip, pc.rect, it->second);
      else
        icons::paint(p, widgets::shrink(pc.rect, 2), icons::Icon::Picture, Color::rgb(130, 130, 130));
      continue;
    }
    const Value* vp = sheet.value_ref(pc.at);
    Value v = vp ? *vp : sheet.value(pc.at);
    float start = pc.rect.min.x;
    const auto& cf = pc.look.cf;
    // The bar is drawn before the text so the value stays readable on it.
    if (cf && cf->bar) paint_bar(p, *cf->bar, pc.rect);
    if (cf && cf->icon) {
      paint_cf_icon(p, *cf->icon, pc.rect, g.scale);
      // Text starts after the icon; the filter button takes its space from the other side.
      start += engine::cf::kIconLead * g.scale;
    }
    // Has to come before the test for empty cells below, as an empty cell with this format shows
    // an unchecked box.
    if (pc.look.look.style.num_fmt.code() == "checkbox" && (v.is_empty() || v.is_bool())) {
      paint_checkbox(p, pc.rect, v.is_bool() && v.as_bool(), g.scale);
      continue;
    }
    // Hiding the value drops the text alone; the bar and icon are already drawn.
    if ((cf && cf->hide_value) || v.is_empty()) continue;
    text.paint(TextCell{pc.rect, start, pc.look.look, v, pc.at, pc.merge != nullptr});
  }

  // 4. Borders and marks.
  for (const Painted& pc : painted) paint_borders(p, in, pc, c0, c1, r0, r1);

  // 5. Sparklines.
  paint_sparklines(p, in, r0, r1, c0, c1);

  // 6. Filter buttons.
  paint_filter_buttons(p, in, r0, r1, c0, c1);
  p.clip(in.clip);
}

}  // namespace ui::grid
