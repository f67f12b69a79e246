/*
 * Paints the shapes, pictures and charts that float over a sheet's cells, and finds which object
 * lies under a point. Each anchor becomes a screen rectangle; those that miss the cells are
 * skipped, and the rest are painted between markers whose positions go back to the caller. Decoded
 * pictures and laid-out charts are kept between frames in two bounded tables, each with its own
 * mutex. Pictures are matched by their content, charts by document revision, size and scale. The
 * hit test goes through the objects against the painting order, so the one on top is found first.
 */
#include "ui/chartview/objects.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include "chart/render.h"
#include "chart/resolve.h"
#include "core/text.h"
#include "formula/parser.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "engine/draw.h"
#include "engine/session.h"
#include "ui/chartview/pictures.h"
#include "ui/chartview/prims.h"
#include "ui/icons.h"
#include "ui/platform/text_layout.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"

namespace ui::chartview {

namespace {

using model::features::ShapeKind;
using model::features::ShapeTextAlign;
using model::features::ShapeTextAnchor;
using platform::Painter;
using platform::Stroke;

constexpr Color kObjTransparent{0, 0, 0, 0};
constexpr Color kObjBlack = Color::rgb(0, 0, 0), kObjWhite = Color::rgb(255, 255, 255);
constexpr Color kObjAutoLine = Color::rgb(0x60, 0x60, 0x60);
constexpr Color kPicturePlaceholder = Color::rgb(0xE6, 0xE6, 0xE6);
constexpr Color kSourceHighlight = Color::rgb(0x2E, 0x6F, 0xD8);

constexpr std::size_t kTextureEntries = 1024;
constexpr std::size_t kChartEntries = 256;
// 256 MiB of pixels at four bytes each; a single picture of 8192 by 8192 would fill it exactly.
constexpr std::size_t kTextureBytes = 268'435'456;

// Rectangles that do not overlap give a result whose min lies past its max on some axis; it is not
// turned into an empty rectangle.
Rect obj_intersect(Rect a, Rect b) noexcept {
  return {{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)}, {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
}
// Edges touching count as meeting.
bool obj_meets(Rect a, Rect b) noexcept { return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y; }
bool obj_inside(Rect r, float x, float y) noexcept { return x >= r.min.x && x <= r.max.x && y >= r.min.y && y <= r.max.y; }
Rect obj_grown(Rect r, float by) noexcept { return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}}; }

// Empty when the colour does not resolve, which leaves the fallback to the caller: no fill, a
// black icon or a grey outline in colors_of.
std::optional<Color> obj_color(const model::style::Color& c, const model::style::Theme& theme) {
  auto rgb = c.resolve(theme);
  if (!rgb) return std::nullopt;
  return Color::rgb(rgb->r, rgb->g, rgb->b);
}

// A cheap content check so that new bytes of the same length under the same id are
// decoded again: the length and up to 64 blocks spread over the data.
std::uint64_t picture_fingerprint(std::span<const std::uint8_t> bytes) noexcept {
  std::uint64_t h = 1469598103934665603ull ^ bytes.size();
  auto mix = [&h](std::uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  // Data of up to 4096 bytes is mixed in whole; only longer data is sampled.
  constexpr std::size_t kBlocks = 64, kBlock = 64;
  if (bytes.size() <= kBlocks * kBlock) {
    for (auto b : bytes) mix(b);
    return h;
  }
  // Rounding down keeps the last block inside the data. For 10,000 bytes the step is 9936 / 63 =
  // 157, so the last block starts at 9891 and ends at 9955.
  std::size_t step = (bytes.size() - kBlock) / (kBlocks - 1);
  for (std::size_t i = 0; i < kBlocks; ++i)
    for (std::size_t j = 0; j < kBlock; ++j) mix(bytes[i * step + j]);
  return h;
}

// ------------------------------------------------------------------ shapes

struct ShapeColors {
  Color fill, line, icon;
};

// The same missing fill means two things: a body is left transparent, while an icon, which would
// otherwise vanish, is drawn black.
ShapeColors colors_of(const model::features::Shape& s, const model::style::Theme& theme) {
  auto fill = obj_color(s.fill, theme);
  ShapeColors c;
  c.fill = fill.value_or(kObjTransparent);
  c.icon = fill.value_or(kObjBlack);
  c.line = s.format.no_line ? kObjTransparent : obj_color(s.line, theme).value_or(kObjAutoLine);
  return c;
}

// The outline's width in pixels: the file's width in points at the zoom, else `usual`.
float outline_width(const model::features::Shape& s, float scale, float usual) {
  const auto& w = s.format.line_width;
  // Points become pixels by 96 / 72, so 1.5 points at a scale of 2 is 4 pixels. `usual` is
  // returned as it is, without the zoom, and also stands in for a width that is not finite.
  return w && std::isfinite(*w) ? std::clamp(*w * 96.f / 72.f * scale, 0.5f, 2000.f) : usual;
}

Stroke outline_of(Color line, float width) { return line.transparent() ? Stroke{} : Stroke{width, line}; }

// An ink shape keeps its points in `text`, measured from its own top left corner without the zoom.
// A stroke of fewer than two points draws nothing.
void paint_ink(Painter& p, const model::features::Shape& s, Rect r, float scale, Color line) {
  auto pts = ink_points(s.text);
  if (pts.size() < 2) return;
  const auto pen = engine::cmd::draw::pen(s);
  // A highlighter lets the cells show through, so its alpha is scaled down from the line's own;
  // the cap keeps the rounded value within a byte.
  if (pen.highlighter)
    line.a = static_cast<std::uint8_t>(std::min(std::lround(line.a * engine::cmd::draw::kHighlight), 255l));
  for (auto& q : pts) q = {r.min.x + scale * q.x, r.min.y + scale * q.y};
  p.path(std::move(pts), false, kObjTransparent, {scale * pen.width, line});
}

// A text box defaults to left, top and black; other shapes default to centre, middle and white.
// The clip is narrowed to the shape while the text is painted and set back to `clip` at the end,
// which the objects painted next rely on.
void paint_shape_text(Painter& p, const model::features::Shape& s, Rect r, Rect clip, float scale,
                      const widgets::TextMeasure& measure, const model::style::Theme& theme) {
  bool box = s.kind == ShapeKind::TextBox;
  const auto& f = s.format;
  ShapeTextAlign h = f.align.value_or(box ? ShapeTextAlign::Left : ShapeTextAlign::Center);
  ShapeTextAnchor v = f.anchor.value_or(box ? ShapeTextAnchor::Top : ShapeTextAnchor::Middle);
  std::optional<Color> set = f.text_color ? obj_color(*f.text_color, theme) : std::nullopt;
  Color color = set.value_or(box ? kObjBlack : kObjWhite);
  // The limits apply before the zoom. A font of 12 points is 16 pixels, or 24 at a scale of 1.5;
  // without a font size it is 14 pixels times the scale.
  float size = std::clamp(f.font_size ? *f.font_size * 96.f / 72.f : 14.f, 1.f, 2000.f) * scale;
  std::string family = theme::cell_family(f.font.value_or(std::string()), f.bold, f.italic);
  auto width = [&](std::string_view t) { return measure(t, family, size); };
  // The 8 taken off the width is the margin of 4 on either side used for `x` below. At least 1 is
  // left, so a very narrow shape still gets a usable width.
  auto lay = platform::layout_text(s.text, std::max(r.width() - 8, 1.f), size, width);
  float x = h == ShapeTextAlign::Left ? r.min.x + 4 : h == ShapeTextAlign::Right ? r.max.x - 4 : (r.min.x + r.max.x) / 2;
  float top = v == ShapeTextAnchor::Top      ? r.min.y + 4
              : v == ShapeTextAnchor::Bottom ? r.max.y - 4 - lay.height()
                                             : (r.min.y + r.max.y) / 2 - lay.height() / 2;
  p.clip(obj_intersect(r, clip));
  // Paints every line once, shifted by (ox, oy). `x` is the left edge, centre or right edge that
  // the lines share, so each line steps back by none, half or all of its own width.
  auto block = [&](float ox, float oy, Color c) {
    float y = top + oy;
    for (const auto& line : lay.lines) {
      float lx = h == ShapeTextAlign::Left ? x : h == ShapeTextAlign::Right ? x - line.width : x - line.width / 2;
      p.text({lx + ox, y}, s.text.substr(line.begin, line.end - line.begin), size, c, line.width, family);
      y += lay.line_height;
    }
  };
  // The outline is the same text painted at eight offsets around its place, so it has to come
  // before the real text, which then covers the middle. The offset is half the outline's width: 1
  // point at a scale of 1.5 gives 1 pixel.
  if (f.text_outline)
    if (auto oc = obj_color(f.text_outline->first, theme)) {
      float d = std::clamp(scale * (f.text_outline->second * 96.f / 72.f) * 0.5f, 0.5f, 20.f);
      for (auto [dx, dy] : std::array<std::pair<float, float>, 8>{
               {{-d, -d}, {0, -d}, {d, -d}, {-d, 0}, {d, 0}, {-d, d}, {0, d}, {d, d}}})
        block(dx, dy, *oc);
    }
  block(0, 0, color);
  p.clip(clip);
}

void paint_shape(Painter& p, const model::features::Shape& s, Rect r, Rect clip, float scale, const ObjectsView& view,
                 const model::style::Theme& theme) {
  ShapeColors c = colors_of(s, theme);
  const float pen = outline_width(s, scale, 1);
  Vec2 tl = r.min, br = r.max;
  switch (s.kind) {
    case ShapeKind::Rectangle:
    case ShapeKind::TextBox:
    case ShapeKind::RoundedRectangle: {
      float rounding = s.kind == ShapeKind::RoundedRectangle ? std::min(std::round(scale * 10), 255.f) : 0.f;
      p.rect_filled(r, c.fill, rounding);
      // The outline is drawn inside the rectangle.
      const float half = std::min({pen / 2, r.width() / 2, r.height() / 2});
      // `half` is capped by half the shape's size, so a thick pen on a small shape cannot turn the
      // rectangle inside out: with a pen of 6 on a height of 2 the inset is 1 and the height
      // becomes 0.
      Rect in{{r.min.x + half, r.min.y + half}, {r.max.x - half, r.max.y - half}};
      p.rect_stroke(in, {pen, c.line}, rounding);
      break;
    }
    case ShapeKind::Ellipse: {
      std::vector<Vec2> pts;
      pts.reserve(64);
      float cx = (r.min.x + r.max.x) / 2, cy = (r.min.y + r.max.y) / 2, rx = r.width() / 2, ry = r.height() / 2;
      // The ellipse is a closed polygon of 64 points, evenly spaced in angle.
      for (int i = 0; i < 64; ++i) {
        double a = 2 * std::numbers::pi * i / 64;
        pts.push_back({cx + rx * static_cast<float>(std::cos(a)), cy + ry * static_cast<float>(std::sin(a))});
      }
      p.path(std::move(pts), true, c.fill, outline_of(c.line, pen));
      break;
    }
    case ShapeKind::Triangle:
      p.path({{(tl.x + br.x) / 2, tl.y}, br, {tl.x, br.y}}, true, c.fill, outline_of(c.line, pen));
      break;
    case ShapeKind::Line:
    case ShapeKind::Arrow: {
      const float width = outline_width(s, scale, 2);
      p.line(tl, br, {width, c.line});
      if (s.kind == ShapeKind::Line) break;
      float dx = br.x - tl.x, dy = br.y - tl.y, len = std::hypot(dx, dy);
      // An arrow of no length keeps a zero direction, which avoids the division and folds its head
      // into a single point.
      if (len > 0) dx /= len, dy /= len;
      // The head grows with a wide line, as a line end does.
      const float head = std::max(10.f, 3 * width), side = head / 2;
      // The middle of the head's base; the other two corners lie `side` away from it across the
      // line. A width of 2 gives a head 10 long with sides of 5, a width of 6 one 18 long with
      // sides of 9.
      Vec2 b{br.x - head * dx, br.y - head * dy};
      p.path({br, {b.x - side * dy, b.y + side * dx}, {b.x + side * dy, b.y - side * dx}}, true, c.line, {});
      break;
    }
    case ShapeKind::Icon:
      if (auto icon = icons::from_gallery_name(s.text)) icons::paint(p, r, *icon, c.icon);
      // Puts the clip back to the cells, whatever the icon's painting left it at.
      p.clip(clip);
      break;
    case ShapeKind::Ink:
      paint_ink(p, s, r, scale, c.line);
      break;
  }
  // Depends on the order in which ShapeKind is declared. Icon and Ink use `text` for a gallery
  // name and for points, so they must come after TextBox or that data would be painted as words.
  // The shape being edited is left without its text.
  if (s.kind <= ShapeKind::TextBox && !s.text.empty() && view.editing != s.id)
    paint_shape_text(p, s, r, clip, scale, view.measure, theme);
}

// ------------------------------------------------------------------ charts

// The ranges of the selected chart's series values that lie on the sheet on view.
void paint_source_ranges(Painter& p, const grid::Geo& geo, const model::sheet::Sheet& sheet,
                         const model::features::Chart& chart, Rect clip) {
  for (const auto& series : chart.series) {
    // Only values that parse to a plain reference can be outlined; a series with anything else is
    // passed over.
    auto parsed = formula::parser::parse_syntax(series.values);
    if (!parsed) continue;
    const auto* ref = parsed->get_if<formula::ast::Expr::Ref>();
    if (!ref) continue;
    const auto* one = ref->ref.sheet.one();
    // When no single sheet name is given, the range is taken to be on this sheet. A given name
    // must match, with ASCII case ignored.
    if (one && !core::text::iequals_ascii(one->name.view(), sheet.name)) continue;
    core::addr::RangeRef range = ref->ref.range();
    Rect box = geo.range_rect(sheet, range);
    // The outline is that of the whole range, painted once for each pane and cut to it, so a range
    // that crosses panes shows its own part in each.
    for (const Rect& pane : geo.range_panes(range)) {
      p.clip(obj_intersect(pane, clip));
      p.rect_stroke({{box.min.x + 0.75f, box.min.y + 0.75f}, {box.max.x - 0.75f, box.max.y - 0.75f}}, {1.5f, kSourceHighlight});
    }
  }
  p.clip(clip);
}

// An empty path paints nothing but takes up a place in the painter's list, which marks where an
// object starts or ends.
void add_marker(Painter& p) { p.add(platform::PathShape{}); }

// Lays the chart out at its size without the zoom; the scale goes only to the text measuring. That
// is still enough to make a layout belong to one scale, which is why the cache key includes it.
std::vector<chart::Prim> lay_out_chart(const model::workbook::Workbook& wb, std::size_t sheet_index,
                                       const model::features::Chart& chart, float w, float h, float scale,
                                       const widgets::TextMeasure& measure) {
  ScreenMeasure m(measure, scale);
  return chart::render::render(chart, chart::resolve::resolve(wb, sheet_index, chart), m, w, h);
}

// The chart's primitives at its anchor's size for the view's scale, from the cache
// when the document has not changed since they were laid out.
ChartCache::Prims chart_prims(const model::workbook::Workbook& wb, std::size_t sheet_index,
                              const model::features::Chart& chart, float scale, const ObjectsView& view) {
  float w = chart.anchor.width, h = chart.anchor.height;
  // A document id of 0 cannot identify an entry, so the chart is laid out afresh and nothing is
  // stored.
  if (view.doc == 0)
    return std::make_shared<const std::vector<chart::Prim>>(lay_out_chart(wb, sheet_index, chart, w, h, scale, view.measure));
  ChartCache& cache = view.charts ? *view.charts : shared_charts();
  ChartCache::Key key{view.doc, view.revision, &wb, sheet_index, chart.id, w, h, scale};
  if (auto hit = cache.find(key, view.frame)) return hit;
  // The cache locks only inside find and store, so the slow layout runs without the lock. Two
  // threads that miss together both do the work, and the later store wins.
  auto prims = std::make_shared<const std::vector<chart::Prim>>(lay_out_chart(wb, sheet_index, chart, w, h, scale, view.measure));
  cache.store(key, prims, view.frame);
  return prims;
}

// The chart's primitives painted at `origin`. An unchanged chart at the same place gives
// the same shapes, so they are kept and painted as one shared group instead of being
// mapped, cut into arcs and meshed again (or copied) every frame.
void paint_chart_at(Painter& p, const model::workbook::Workbook& wb, std::size_t sheet_index,
                    const model::features::Chart& chart, Vec2 origin, float scale, const ObjectsView& view) {
  if (view.doc == 0) {
    paint_prims(p, *chart_prims(wb, sheet_index, chart, scale, view), origin.x, origin.y, scale, view.measure);
    return;
  }
  ChartCache& cache = view.charts ? *view.charts : shared_charts();
  // Must equal the key built in chart_prims, because keep_painted looks for the entry stored under
  // that one and drops the shapes when they differ.
  ChartCache::Key key{view.doc, view.revision, &wb, sheet_index, chart.id, chart.anchor.width, chart.anchor.height, scale};
  if (auto shapes = cache.painted(key, origin, view.frame)) {
    p.group(std::move(shapes));
    return;
  }
  // Has to run before keep_painted: it leaves an entry in the cache for the painted shapes to be
  // attached to.
  auto prims = chart_prims(wb, sheet_index, chart, scale, view);
  // Remembers where the chart's shapes begin, so that take_group below gathers those and not what
  // was painted earlier.
  std::size_t first = p.size();
  paint_prims(p, *prims, origin.x, origin.y, scale, view.measure);
  cache.keep_painted(key, origin, p.take_group(first));
}

}  // namespace

// Offsets and sizes in the anchor are free of the zoom. With the cell at x 100, a dx of 10, a
// width of 50 and a scale of 2, the rectangle runs from 120 to 220. The height is at least 1
// before scaling, so a flat line can still be found and clicked.
Rect object_rect(const grid::Geo& g, const model::features::Anchor& a) noexcept {
  float left = g.x(a.cell.col) + g.scale * a.dx, top = g.y(a.cell.row) + g.scale * a.dy;
  return {{left, top}, {left + g.scale * a.width, top + g.scale * std::max(a.height, 1.f)}};
}

// ------------------------------------------------------------------ picture textures

PictureTextures::~PictureTextures() {
  for (auto& [key, e] : entries_)
    if (e.texture && uploader_.release) uploader_.release(*e.texture);
}

// The caller must hold the mutex. The entry's bytes are subtracted before it is erased, which
// keeps total_bytes_ equal to the sum over the entries; `it` is not valid afterwards.
void PictureTextures::drop(std::map<Key, Entry>::iterator it) {
  if (it->second.texture && uploader_.release) uploader_.release(*it->second.texture);
  total_bytes_ -= it->second.bytes;
  entries_.erase(it);
}

// Gives the texture for an image, decoding and uploading it the first time or when its bytes have
// changed. The lock is held throughout, decoding included, so one picture is handled at a time. An
// empty result means a failed picture or no room, and paint_objects then fills the place with
// grey.
std::optional<platform::Texture> PictureTextures::get(const model::features::Image& image, std::uint64_t frame) {
  std::lock_guard lock(mutex_);
  std::span<const std::uint8_t> bytes(image.data);
  Key key{image.id, bytes.size()};
  std::uint64_t print = picture_fingerprint(bytes);
  if (auto it = entries_.find(key); it != entries_.end()) {
    if (it->second.fingerprint == print) {
      it->second.last_used = frame;
      return it->second.texture;
    }
    // Same id and length but other content: the old texture goes, and the picture is loaded as if
    // new.
    drop(it);
  }
  // The size is worked out from the dimensions before decoding, so that room is made first. A
  // picture of 1000 by 500 counts as 2,000,000 bytes.
  std::size_t expected = 0;
  if (auto d = picture_dimensions(bytes)) expected = std::size_t(d->first) * d->second * 4;
  if (expected > kTextureBytes) expected = 0;  // the decoder refuses it; only the failure is kept
  // Each turn either stores the picture or removes one older entry, so the loop ends once both
  // limits are met or nothing can be removed.
  for (;;) {
    if (entries_.size() < kTextureEntries && total_bytes_ + expected <= kTextureBytes) {
      // A failed decode is kept too: the same bytes would fail again on every frame.
      Entry e{print, std::nullopt, 0, frame};
      if (auto img = decode_picture(bytes); img && uploader_.upload) {
        e.texture = uploader_.upload(*img);
        // Only an uploaded texture counts towards the bytes; a failure takes up one entry and no
        // bytes.
        if (e.texture) e.bytes = std::size_t(img->width) * std::size_t(img->height) * 4;
      }
      total_bytes_ += e.bytes;
      auto tex = e.texture;
      entries_.emplace(key, e);
      return tex;
    }
    auto victim = cell_pictures::eviction_victim(entries_, frame);
    // Nothing is stored in this case, so the picture is tried again the next time it is asked for.
    if (victim == entries_.end()) return std::nullopt;
    drop(victim);
  }
}

std::size_t PictureTextures::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// One table for the whole program, made on first use, for views that bring none of their own.
PictureTextures& shared_textures() {
  static PictureTextures table;
  return table;
}

// ------------------------------------------------------------------ chart layouts

ChartCache::Prims ChartCache::find(const Key& key, std::uint64_t frame) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({key.doc, key.sheet, key.chart});
  if (it == entries_.end() || !(it->second.key == key)) return nullptr;
  it->second.last_used = frame;
  return it->second.prims;
}

void ChartCache::store(const Key& key, Prims prims, std::uint64_t frame) {
  std::lock_guard lock(mutex_);
  std::tuple k{key.doc, key.sheet, key.chart};
  // Room is needed only for a new chart; replacing an entry does not make the table grow. The one
  // used longest ago is removed.
  if (!entries_.contains(k) && entries_.size() >= kChartEntries) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.last_used < b.second.last_used;
    });
    entries_.erase(oldest);
  }
  // The painted shapes are cleared along with the old layout, since they were made from it.
  entries_[k] = Entry{key, std::move(prims), frame, {}, nullptr};
}

// The shapes hold screen positions, so the origin must match exactly too. After scrolling this
// misses while find still hits, and the chart is painted again without a new layout.
ChartCache::Shapes ChartCache::painted(const Key& key, Vec2 origin, std::uint64_t frame) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({key.doc, key.sheet, key.chart});
  if (it == entries_.end() || !(it->second.key == key) || !it->second.shapes || !(it->second.origin == origin))
    return nullptr;
  it->second.last_used = frame;
  return it->second.shapes;
}

void ChartCache::keep_painted(const Key& key, Vec2 origin, Shapes shapes) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({key.doc, key.sheet, key.chart});
  // The entry may have been replaced or evicted since it was stored; the shapes are then dropped,
  // as they would not belong to what is there.
  if (it == entries_.end() || !(it->second.key == key)) return;
  it->second.origin = origin;
  it->second.shapes = std::move(shapes);
}

std::size_t ChartCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

ChartCache& shared_charts() {
  static ChartCache cache;
  return cache;
}

// Fits a whole chart into `rect`, centred and with its proportions kept, without using the cache.
// A chart of 400 by 200 in a square of 200 gets a scale of 0.5 and sits 50 below the top.
void paint_chart(Painter& p, Rect rect, const model::workbook::Workbook& wb, std::size_t sheet_index,
                 const model::features::Chart& chart, const widgets::TextMeasure& measure, std::optional<Rect> clip) {
  Rect outer = clip.value_or(rect);
  float w = std::max(chart.anchor.width, 1.f), h = std::max(chart.anchor.height, 1.f);
  float s = std::min(rect.width() / w, rect.height() / h);
  // A rectangle with no width or height gives a scale of zero, and there is nothing to draw.
  if (!(std::isfinite(s) && s > 0)) return;
  auto prims = lay_out_chart(wb, sheet_index, chart, w, h, s, measure);
  float cx = (rect.min.x + rect.max.x) / 2, cy = (rect.min.y + rect.max.y) / 2;
  p.clip(obj_intersect(rect, outer));
  paint_prims(p, prims, cx - s * w / 2, cy - s * h / 2, s, measure);
  p.clip(outer);
}

// ------------------------------------------------------------------ painting

ObjectsView objects_view(const SheetApp& app, std::uint64_t frame) {
  ObjectsView v;
  v.selected = app.selected_object;
  v.frame = frame;
  const auto* doc = app.session.doc();
  if (doc) {
    v.doc = doc->id;
    v.revision = doc->revision;
  }
  // The document and the sheet are both checked, because a shape with the same id elsewhere would
  // otherwise lose its text while this one is edited.
  if (app.text_box_edit && doc && doc->id == app.text_box_edit->document &&
      static_cast<std::size_t>(doc->workbook->active_sheet) == app.text_box_edit->sheet)
    v.editing = app.text_box_edit->shape;
  return v;
}

// Paints shapes, then pictures, then charts, so charts end up on top; hit depends on this order.
// Each result holds the places of the object's two markers in the painter's list and its
// rectangle. The clip is back at the cells on return.
std::vector<PaintedObject> paint_objects(Painter& p, const grid::Geo& g, const model::workbook::Workbook& wb,
                                         std::size_t sheet_index, const model::sheet::Sheet& sheet,
                                         const ObjectsView& view) {
  std::vector<PaintedObject> out;
  Rect clip = g.cells();
  p.clip(clip);
  auto selected = [&](std::uint32_t id) { return view.selected && *view.selected == id; };
  auto begin = [&](Rect r) {
    out.push_back({p.size(), 0, r});
    add_marker(p);
  };
  // Closes the object that begin opened last, so the two must be called in pairs and never nested.
  auto finish = [&] {
    out.back().end = p.size();
    add_marker(p);
  };
  for (const auto& s : sheet.shapes) {
    Rect r = object_rect(g, s.anchor);
    if (!obj_meets(r, clip)) continue;
    begin(r);
    // A line runs corner to corner of its own box, flat when that has no height; the box
    // kept for finding it is a pixel tall.
    Rect drawn = r;
    if (s.kind == ShapeKind::Line || s.kind == ShapeKind::Arrow)
      drawn.max.y = drawn.min.y + g.scale * std::max(std::isfinite(s.anchor.height) ? s.anchor.height : 0.f, 0.f);
    paint_shape(p, s, drawn, clip, g.scale, view, wb.theme);
    // The frame follows `r`, the rectangle that hit uses. In this loop only a selected text box
    // gets one.
    if (s.kind == ShapeKind::TextBox && selected(s.id)) selection_frame(p, r);
    finish();
  }
  PictureTextures& textures = view.textures ? *view.textures : shared_textures();
  for (const auto& img : sheet.images) {
    Rect r = object_rect(g, img.anchor);
    if (!obj_meets(r, clip)) continue;
    begin(r);
    if (auto tex = textures.get(img, view.frame))
      p.add(platform::ImageShape{r, tex->id});
    else
      p.rect_filled(r, kPicturePlaceholder);
    if (selected(img.id)) selection_frame(p, r);
    finish();
  }
  for (const auto& chart : sheet.charts) {
    Rect r = object_rect(g, chart.anchor);
    if (!obj_meets(r, clip)) continue;
    begin(r);
    // A faint shadow, shifted down so that it shows below the white card painted over it.
    p.rect_filled({{r.min.x, r.min.y + 1.5f}, {r.max.x, r.max.y + 1.5f}}, Color{0, 0, 0, 18}, 2);
    p.rect_filled(r, kObjWhite);
    // The chart is cut to its own rectangle, and the clip is widened again before the frame, whose
    // handles reach past the edge.
    p.clip(obj_intersect(r, clip));
    paint_chart_at(p, wb, sheet_index, chart, r.min, g.scale, view);
    p.clip(clip);
    if (selected(chart.id)) selection_frame(p, r);
    finish();
    // Outside the chart's markers: the outline belongs to the cells and mirrors with them.
    if (selected(chart.id)) paint_source_ranges(p, g, sheet, chart, clip);
  }
  p.clip(clip);
  return out;
}

// The handles are circles of radius 4 centred on the edge, so half of each lies outside `r`; the
// clip in force must leave room for them.
void selection_frame(Painter& p, Rect r) {
  p.rect_stroke({{r.min.x - 0.5f, r.min.y - 0.5f}, {r.max.x + 0.5f, r.max.y + 0.5f}}, {1, Color::rgb(0x78, 0x78, 0x78)});
  float mx = (r.min.x + r.max.x) / 2, my = (r.min.y + r.max.y) / 2;
  const std::array<Vec2, 8> handles{{{r.min.x, r.min.y}, {mx, r.min.y}, {r.max.x, r.min.y}, {r.min.x, my},
                                     {r.max.x, my}, {r.min.x, r.max.y}, {mx, r.max.y}, {r.max.x, r.max.y}}};
  for (Vec2 c : handles) {
    p.add(platform::CircleShape{c, 4, kObjWhite, {1, Color::rgb(0x64, 0x64, 0x64)}});
  }
}

// ------------------------------------------------------------------ hit test

std::optional<Hit> hit(const grid::Geo& g, const model::sheet::Sheet& sheet, float x, float y) {
  if (!obj_inside(g.cells(), x, y)) return std::nullopt;
  auto search = [&](const auto& list, std::string_view kind, float tolerance) -> std::optional<Hit> {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      Rect r = object_rect(g, it->anchor);
      if (obj_inside(obj_grown(r, tolerance), x, y)) return Hit{kind, it->id, r};
    }
    return std::nullopt;
  };
  // The kinds run from top to bottom, the reverse of the painting order in paint_objects. The
  // names are the ones that anchor_of and the commands in objects_input.cpp go by.
  if (auto h = search(sheet.slicers, "slicer", 0)) return h;
  if (auto h = search(sheet.charts, "chart", 4)) return h;
  if (auto h = search(sheet.images, "image", 0)) return h;
  return search(sheet.shapes, "shape", 3);
}

// ------------------------------------------------------------------ ink

std::vector<Vec2> ink_points(std::string_view text) {
  std::vector<Vec2> out;
  for (auto [x, y] : engine::cmd::draw::parse_points(text)) out.push_back({x, y});
  return out;
}

}  // namespace ui::chartview
