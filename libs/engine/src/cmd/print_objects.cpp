// Objects on paper: chart primitives, charts, sparklines, pictures and shapes.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "calc/recalc.h"
#include "chart/render.h"
#include "chart/resolve.h"
#include "chart/sparkline.h"
#include "cmd/print_parts.h"
#include "core/text.h"
#include "engine/draw.h"
#include "engine/io.h"
#include "engine/picture.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::print {

namespace {
namespace print_objects_detail {

// Only array results are cut to this length; the values past it are dropped from the line's end,
// not thinned out.
constexpr std::size_t kMaxSparkValues = 10'000;
// Wrapped lines past this count are not printed, and the text block is then placed by the lines
// that remain.
constexpr std::size_t kMaxShapeLines = 500;

// Turns chart points into page points: scale first, then shift. With x0 = 100 and s = 0.75, a
// point at x = 40 lands at 130.
std::vector<pdf::Point> mapped(std::span<const chart::Point> pts, Placement at) {
  std::vector<pdf::Point> out;
  out.reserve(pts.size());
  for (const auto& p : pts) out.push_back({at.x0 + at.s * p.x, at.y0 + at.s * p.y});
  return out;
}

// No stroke stays no stroke. Otherwise the width scales with the drawing but stays at 0.1 or more,
// so a small print scale cannot thin a line away to nothing.
std::optional<pdf::Stroke> stroke_of(const std::optional<chart::Stroke>& s, double scale) {
  if (!s) return std::nullopt;
  return pdf::Stroke{over_white(s->color), std::max(scale * s->width, 0.1)};
}

// Standard-face text width for charts: the last fallback is 556 in both faces, or the width
// of the fallback face that prints the character.
double chart_text_width(std::string_view text, bool bold, double size) {
  const pdf::Font face{static_cast<std::uint8_t>(bold ? 1 : 0)};
  // Outside a print run standard() hands the face back without a chain, and the flat 556 below is
  // used instead.
  const pdf::Font chained = PrintFonts::standard(face);
  // Widths add up in thousandths of the text size, so the sum stays whole until the end.
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < text.size();) {
    // next_cp moves i on; the loop has no step of its own.
    const char32_t c = core::text::next_cp(text, i);
    if (c >= 32 && c <= 126) {
      sum += pdf::Font::char_width(face, c);
    } else if (auto f = pdf::metrics::fold(c)) {
      sum += pdf::Font::char_width(face, *f);
    } else {
      sum += chained.chain ? pdf::Font::char_width(chained, c) : 556;
    }
  }
  // Two characters of 556 at size 10 give 10 * 1112 / 1000 = 11.12 points.
  return size * static_cast<double>(sum) / 1000.0;
}

// The page rectangle of a floating object's box, or nothing when it misses the block.
// `thin`: a line, which prints lying flat or upright though its box has no area.
std::optional<std::array<double, 4>> object_box(const model::sheet::Sheet& sheet, const model::features::Anchor& a,
                                                const paper::Block& body, bool thin = false) {
  const double left = sheet.col_left(a.cell.col) + a.dx, top = sheet.row_top(a.cell.row) + a.dy;
  // A negative or NaN extent becomes 0 here, because max keeps its first argument when the
  // comparison fails. The test below then sees it as having no size.
  const double w = std::max(0.0f, a.width), h = std::max(0.0f, a.height);
  // A line is refused only when both extents are 0; other objects are refused when either is.
  if (thin ? !(w > 0) && !(h > 0) : !(w > 0) || !(h > 0)) return std::nullopt;
  // The block's last column and row are inclusive, so its far edge is the near edge of the one
  // after.
  const double bl = sheet.col_left(body.cols.first), br = sheet.col_left(body.cols.second + 1);
  const double bt = sheet.row_top(body.rows.first), bb = sheet.row_top(body.rows.second + 1);
  // Along an axis where it has no extent, a line on the block's edge prints there, as a
  // border does.
  auto meets = [](double from, double size, double lo, double hi) {
    // With an extent, merely touching the block is a miss: from 100, size 50 against a block
    // starting at 150 fails 150 > 150. With no extent both edges count, so a line on the border
    // shared by two blocks meets both.
    return size > 0 ? from < hi && from + size > lo : from >= lo && from <= hi;
  };
  if (!meets(left, w, bl, br) || !meets(top, h, bt, bb)) return std::nullopt;
  const double k = body.points_per_unit;
  // The first edges say where on the page the block's cells begin; a block without edges begins at
  // 0.
  const double x0 = body.col_edges.empty() ? 0 : body.col_edges.front();
  const double y0 = body.row_edges.empty() ? 0 : body.row_edges.front();
  // The box is not cut to the block, so an object reaching over a block's edge keeps its full size
  // and its place relative to the cells. With left = 80, bl = 100, k = 0.75 and x0 = 50, x comes
  // to 35, left of the block.
  return std::array<double, 4>{x0 + k * (left - bl), y0 + k * (top - bt), k * w, k * h};
}

// Evaluates the source of each sparkline whose cell lies in this block, and draws the result
// inside that cell's rectangle.
void draw_sparklines(pdf::Page& page, const model::workbook::Workbook& wb, std::size_t sheet_index,
                     const model::sheet::Sheet& sheet, const paper::Block& body) {
  const double k = body.points_per_unit;
  for (const auto& sp : sheet.sparklines) {
    if (sp.cell.row < body.rows.first || sp.cell.row > body.rows.second || sp.cell.col < body.cols.first ||
        sp.cell.col > body.cols.second)
      continue;
    // Entries that are not numbers stay in the list as empty ones, so the values after them keep
    // their positions.
    std::vector<std::optional<double>> values;
    const core::value::Value v = calc::recalc::evaluate(wb, sheet_index, sp.cell, sp.source);
    if (v.is_array()) {
      for (const auto& e : v.as_array().data()) {
        if (values.size() >= kMaxSparkValues) break;
        values.push_back(e.is_number() ? std::optional<double>(e.as_number()) : std::nullopt);
      }
    } else {
      // A source that yields a single value makes a series of one.
      values.push_back(v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt);
    }
    const pdf::Rgb c = resolve(wb, sp.color).value_or(pdf::Rgb{21, 96, 130});
    const auto r = body.rect(RangeRef{sp.cell, sp.cell});
    // Written as negated comparisons so that NaN is turned away too. k must be above 0 because it
    // divides the sizes below.
    if (!(r[2] > 0) || !(r[3] > 0) || !(k > 0)) continue;
    // The line is laid out in sheet units and scaled back by k when drawn, so strokes and markers
    // shrink with the page. A cell 60 points wide at k = 0.75 is laid out 80 units wide.
    auto prims = chart::sparkline::render_sparkline(sp.kind, values, chart::Color::rgb(c.r, c.g, c.b), sp.markers,
                                                    static_cast<float>(r[2] / k), static_cast<float>(r[3] / k));
    draw_prims(page, prims, {r[0], r[1], k});
  }
}

void draw_picture(pdf::Page& page, PictureCache& cache, const model::features::Image& img,
                  const std::array<double, 4>& box) {
  // The size is checked before any decoding, so a picture over the limit costs no pixel memory.
  auto size = io::image_size(std::string_view(reinterpret_cast<const char*>(img.data.data()), img.data.size()));
  // The product is taken in 64 bits; two large 32-bit sides could wrap round and pass the limit.
  if (!size || size->first == 0 || size->second == 0 ||
      std::uint64_t(size->first) * size->second > picture::kMaxFloatingPixels)
    return;
  // Pixels are reduced to what the box needs on paper. The image is then stretched over the whole
  // box, whatever its own proportions.
  const PictureCache::Entry* e = cache.fitted(img.data, false, target_pixels(box[2]), target_pixels(box[3]));
  if (!e) return;
  // The cache's entry stays put for the run: its address names the pixels.
  page.image_rgba(e->rgba, e->width, e->height, box[0], box[1], box[2], box[3], reinterpret_cast<std::uintptr_t>(e));
}

// An ink stroke prints as its pen drew it on the sheet: its points from the box's corner,
// its width and colour, a highlighter's colour as it shows over white paper.
void draw_ink(pdf::Page& page, const model::workbook::Workbook& wb, const model::features::Shape& sh, double x,
              double y, double k) {
  const auto points = draw::parse_points(sh.text);
  if (points.size() < 2) return;
  const auto pen = draw::pen(sh);
  pdf::Rgb c = resolve(wb, sh.line).value_or(pdf::Rgb{0, 0, 0});
  if (pen.highlighter) {
    auto light = [](std::uint8_t v) {
      // White stays 255, and black becomes 255 - 255 * kHighlight; other values fall in between in
      // proportion.
      return static_cast<std::uint8_t>(std::lround(255 - draw::kHighlight * (255 - static_cast<double>(v))));
    };
    c = {light(c.r), light(c.g), light(c.b)};
  }
  std::vector<pdf::Point> pts;
  pts.reserve(points.size());
  for (const auto& [px, py] : points) pts.push_back({x + k * px, y + k * py});
  page.polyline(pts, c, {}, std::max(k * pen.width, 0.1));
}

// Draws the outline and fill first and the text over them. `k` turns sheet units into page points,
// while `scale` applies to the font size, which is already in points.
void draw_shape(pdf::Page& page, const model::workbook::Workbook& wb, const model::features::Shape& sh,
                const std::array<double, 4>& box, double k, double scale) {
  using model::features::ShapeKind;
  const auto [x, y, w, h] = box;
  // Must leave before the text part: an ink shape's text holds its points and would otherwise be
  // printed as words.
  if (sh.kind == ShapeKind::Ink) {
    draw_ink(page, wb, sh, x, y, k);
    return;
  }
  const std::optional<pdf::Rgb> fill = resolve(wb, sh.fill);
  // The file's outline width is in points; `k` turns pixels (3/4 point) into page points.
  const std::optional<float>& pen = sh.format.line_width;
  // A 1.5 point pen at k = 0.75 gives 1.5 * 0.75 * 4 / 3 = 1.5 points, and half that at half the
  // scale. A missing or non-finite width takes the caller's usual one.
  auto width = [&](double usual) { return pen && std::isfinite(*pen) ? std::max(*pen * k * 4 / 3, 0.1) : usual; };
  std::optional<pdf::Stroke> outline;
  if (!sh.format.no_line)
    if (auto c = resolve(wb, sh.line)) outline = pdf::Stroke{*c, width(std::max(0.75 * k, 0.25))};
  if (sh.kind == ShapeKind::Line || sh.kind == ShapeKind::Arrow) {
    // A line has no inside to show, so without an outline colour it borrows the fill, and failing
    // that prints black.
    const pdf::Rgb c = outline ? outline->color : fill.value_or(pdf::Rgb{0, 0, 0});
    const double line_w = width(std::max(k, 0.3));
    page.stroke_line_dashed(c, {}, x, y, x + w, y + h, line_w);
    if (sh.kind == ShapeKind::Arrow) {
      // The head grows with the line, at least three widths long, so a thick line does not swallow
      // it.
      const double a = std::atan2(h, w), len = std::max(8 * k, 3 * line_w);
      // The tip sits on the line's end and the wings lie 0.4 radians to either side of its
      // direction. For a flat line with len = 6 they are about 5.5 back and 2.3 above and below.
      const pdf::Point tri[3] = {{x + w, y + h},
                                 {x + w - len * std::cos(a + 0.4), y + h - len * std::sin(a + 0.4)},
                                 {x + w - len * std::cos(a - 0.4), y + h - len * std::sin(a - 0.4)}};
      page.polygon(tri, c, std::nullopt);
    }
  } else if (fill || outline) {
    std::vector<pdf::Point> pts;
    if (sh.kind == ShapeKind::Ellipse)
      pts = paper::ellipse_points(x, y, w, h);
    else if (sh.kind == ShapeKind::Triangle)
      pts = {{x + w / 2, y}, {x + w, y + h}, {x, y + h}};
    else
      pts = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    page.polygon(pts, fill, outline);
  }
  // Lines and arrows come through here as well, so their text prints too.
  if (sh.text.empty()) return;
  double size = std::clamp(static_cast<double>(sh.format.font_size.value_or(11.0f)), 1.0, 4000.0);
  // Infinity has been clamped to 4000 by now, but NaN passes through clamp unchanged and has to be
  // caught here.
  if (!std::isfinite(size)) size = 11;
  // Scaling comes after the clamp, so the limits hold for the size on the sheet, not the size on
  // paper.
  size *= scale;
  const pdf::Font face = PrintFonts::cell(sh.format.font.value_or(std::string()), sh.format.bold, sh.format.italic);
  const pdf::Rgb ink =
      sh.format.text_color ? resolve(wb, *sh.format.text_color).value_or(pdf::Rgb{0, 0, 0}) : pdf::Rgb{0, 0, 0};
  const bool box_kind = sh.kind == ShapeKind::TextBox;
  using model::features::ShapeTextAlign;
  using model::features::ShapeTextAnchor;
  // What the file leaves unset depends on the kind: text boxes start at the upper left, other
  // shapes centre their text both ways.
  const ShapeTextAlign align = sh.format.align.value_or(box_kind ? ShapeTextAlign::Left : ShapeTextAlign::Center);
  const ShapeTextAnchor anchor = sh.format.anchor.value_or(box_kind ? ShapeTextAnchor::Top : ShapeTextAnchor::Middle);
  // The 4 * k is the margin of 2 * k on either side that the placement below uses; change them
  // together.
  auto lines = wrap_lines(size, w - 4 * k, sh.text, face);
  if (lines.size() > kMaxShapeLines) lines.resize(kMaxShapeLines);
  const double lh = 1.2 * size, n = static_cast<double>(lines.size());
  // `base` is the first baseline, 0.8 of the size below the line's top. For size 10, h = 60 and
  // two lines in the middle: lh = 12, so y + 18 + 8 = y + 26, and the next line at y + 38.
  double base = anchor == ShapeTextAnchor::Top      ? y + 2 * k + 0.8 * size
                : anchor == ShapeTextAnchor::Middle ? y + (h - lh * n) / 2 + 0.8 * size
                                                    : y + h - 2 * k - lh * n + 0.8 * size;
  for (const auto& line : lines) {
    const double lw = pdf::text_width(face, line, size);
    const double lx = align == ShapeTextAlign::Left     ? x + 2 * k
                      : align == ShapeTextAlign::Center ? x + (w - lw) / 2
                                                        : x + w - 2 * k - lw;
    page.text_rotated(face, ink, line, lx, base, size, 0);
    base += lh;
  }
}

// The chart is laid out at its anchor's size in sheet units, and only the box's corner and k place
// it on the page.
void draw_chart(pdf::Page& page, const model::workbook::Workbook& wb, std::size_t sheet_index,
                const model::features::Chart& c, const std::array<double, 4>& box, double k) {
  const chart::ChartData data = chart::resolve::resolve(wb, sheet_index, c);
  // Layout measures labels with the print faces, so the room it leaves suits the text that is
  // printed.
  const PdfMeasure measure;
  const float w = std::max(0.0f, c.anchor.width), h = std::max(0.0f, c.anchor.height);
  const auto prims = chart::render::render(c, data, measure, w, h);
  draw_prims(page, prims, {box[0], box[1], k});
}

}  // namespace print_objects_detail
}  // namespace

// Measures at size 1000 and scales down, so the width is strictly proportional to the size.
float PdfMeasure::text_width(std::string_view text, bool bold, float size) const {
  if (text.empty()) return 0;
  return static_cast<float>(
      size * pdf::text_width(PrintFonts::standard(pdf::Font{static_cast<std::uint8_t>(bold ? 1 : 0)}), text, 1000.0) /
      1000.0);
}

// Mixes the colour with white by its alpha and returns an opaque one. Black at alpha 128 gives 127
// * 255 / 255 = 127. Only the paper is taken into account: a translucent shape hides what was
// drawn beneath it.
pdf::Rgb over_white(chart::Color c) {
  auto ch = [&](std::uint8_t v) {
    return static_cast<std::uint8_t>(((255 - c.a) * 255 + c.a * v) / 255);
  };
  return {ch(c.r), ch(c.g), ch(c.b)};
}

// Prims are drawn in the order given, so later ones cover earlier ones. Positions go through px
// and py; lengths are only multiplied by s.
void draw_prims(pdf::Page& page, std::span<const chart::Prim> prims, Placement at) {
  using namespace print_objects_detail;
  const double s = at.s;
  auto px = [&](double x) { return at.x0 + s * x; };
  auto py = [&](double y) { return at.y0 + s * y; };
  for (const chart::Prim& p : prims) {
    std::visit(
        [&](const auto& q) {
          using T = std::decay_t<decltype(q)>;
          // The branches have no final else: a prim type without one still compiles and prints
          // nothing.
          if constexpr (std::is_same_v<T, chart::prim::Rect>) {
            if (q.fill) page.fill_rect(over_white(*q.fill), px(q.x), py(q.y), s * q.w, s * q.h);
            if (q.stroke)
              page.rect_stroke(over_white(q.stroke->color), px(q.x), py(q.y), s * q.w, s * q.h,
                               std::max(s * q.stroke->width, 0.1));
          } else if constexpr (std::is_same_v<T, chart::prim::Polyline>) {
            // Leaves only the visitor; the loop goes on with the next prim.
            if (q.points.size() < 2) return;
            const auto pts = mapped(q.points, at);
            // Dashes scale with the drawing, so their number along a line is the same at any print
            // scale.
            const double dash[2] = {3 * s, 2 * s};
            page.polyline(pts, over_white(q.color), q.dashed ? std::span<const double>(dash) : std::span<const double>(),
                          std::max(s * q.width, 0.1));
          } else if constexpr (std::is_same_v<T, chart::prim::Polygon>) {
            if (q.points.size() < 2) return;
            page.polygon(mapped(q.points, at), over_white(q.fill), stroke_of(q.stroke, s));
          } else if constexpr (std::is_same_v<T, chart::prim::Wedge>) {
            std::vector<pdf::Point> pts = paper::arc_points(px(q.cx), py(q.cy), s * q.r, q.start, q.end);
            if (q.inner > 0) {
              auto inner = paper::arc_points(px(q.cx), py(q.cy), s * q.inner, q.start, q.end);
              // The inner arc is added backwards so that the outline runs out along one arc and
              // back along the other; in forward order its sides would cross.
              pts.insert(pts.end(), inner.rbegin(), inner.rend());
            } else {
              // Without a hole the centre point closes the slice.
              pts.push_back({px(q.cx), py(q.cy)});
            }
            page.polygon(pts, over_white(q.fill), stroke_of(q.stroke, s));
          } else if constexpr (std::is_same_v<T, chart::prim::Circle>) {
            page.circle(q.fill ? std::optional<pdf::Rgb>(over_white(*q.fill)) : std::nullopt, stroke_of(q.stroke, s),
                        px(q.cx), py(q.cy), s * q.r);
          } else if constexpr (std::is_same_v<T, chart::prim::Text>) {
            const double size = s * q.size;
            const double w = chart_text_width(q.text, q.bold, size);
            // u is the shift along the text and v the shift across it to the baseline, both
            // measured before rotation. Centred text 40 wide gets u = -20, and Middle at size 10
            // puts the baseline 3.5 below the anchor.
            const double u = q.halign == chart::HAnchor::Left ? 0 : q.halign == chart::HAnchor::Center ? -w / 2 : -w;
            const double v = q.valign == chart::VAnchor::Top      ? size * 0.78
                             : q.valign == chart::VAnchor::Middle ? size * 0.35
                                                                  : -size * 0.21;
            const double th = std::isfinite(q.angle) ? q.angle : 0.0;
            page.text_rotated(PrintFonts::standard(pdf::Font{static_cast<std::uint8_t>(q.bold ? 1 : 0)}),
                              over_white(q.color), q.text,
                              px(q.x) + u * std::cos(th) - v * std::sin(th), py(q.y) + u * std::sin(th) + v * std::cos(th),
                              size, th);
          }
        },
        p.v);
  }
}

// Pixels for a length on paper at 150 per inch, rounded up: 72 points give 150, 100 points give
// 209. The cap of 4000 is reached at 1920 points.
std::uint32_t target_pixels(double points) {
  const double px = std::ceil(points / 72.0 * 150.0);
  // Tested before the cast, since converting NaN to an integer is undefined.
  if (!std::isfinite(px)) return 1;
  return static_cast<std::uint32_t>(std::clamp(px, 1.0, 4000.0));
}

// Shrinks to fit both limits and keeps the proportions; a picture that already fits is copied as
// it is, never enlarged.
PictureCache::Entry fit_within(const PictureCache::Entry& src, std::uint32_t max_w, std::uint32_t max_h) {
  if (src.width == 0 || src.height == 0 || (src.width <= max_w && src.height <= max_h)) return src;
  // The tighter side decides: 3000 x 2000 into 300 x 300 takes 0.1, not 0.15, and gives 300 x 200.
  const double f = std::min(static_cast<double>(max_w) / src.width, static_cast<double>(max_h) / src.height);
  PictureCache::Entry out;
  // A very thin picture can round to 0 on its short side; the clamp keeps one pixel.
  out.width = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(src.width * f)), 1, max_w);
  out.height = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(src.height * f)), 1, max_h);
  out.rgba.assign(std::size_t(out.width) * out.height * 4, 0);
  // Box filter: each target pixel averages the source pixels it covers (alpha-weighted colour).
  for (std::uint32_t ty = 0; ty < out.height; ++ty) {
    // Neighbouring ranges share their boundary, so no source row is skipped or counted twice when
    // shrinking: 10 rows into 4 gives 0-2, 2-5, 5-7 and 7-10, ends excluded.
    const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t(ty) * src.height / out.height);
    // At least one row is always taken, which keeps n above 0 for the division below.
    const std::uint32_t y1 = std::max(y0 + 1, static_cast<std::uint32_t>(std::uint64_t(ty + 1) * src.height / out.height));
    for (std::uint32_t tx = 0; tx < out.width; ++tx) {
      const std::uint32_t x0 = static_cast<std::uint32_t>(std::uint64_t(tx) * src.width / out.width);
      const std::uint32_t x1 = std::max(x0 + 1, static_cast<std::uint32_t>(std::uint64_t(tx + 1) * src.width / out.width));
      std::uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
      for (std::uint32_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = src.rgba.data() + (std::size_t(sy) * src.width) * 4;
        for (std::uint32_t sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = row + std::size_t(sx) * 4;
          // Weighting by alpha keeps the hidden colour of clear pixels out of the edges: opaque
          // red beside a clear pixel averages to full red at alpha 127.
          r += std::uint64_t(p[0]) * p[3], g += std::uint64_t(p[1]) * p[3], b += std::uint64_t(p[2]) * p[3];
          a += p[3];
          ++n;
        }
      }
      std::uint8_t* d = out.rgba.data() + (std::size_t(ty) * out.width + tx) * 4;
      // Where all covered pixels are clear, there is nothing to divide by, and the colour stays at
      // the 0 it was filled with.
      if (a > 0) d[0] = static_cast<std::uint8_t>(r / a), d[1] = static_cast<std::uint8_t>(g / a), d[2] = static_cast<std::uint8_t>(b / a);
      d[3] = static_cast<std::uint8_t>(a / n);
    }
  }
  return out;
}

// Entries are found by the address of the bytes, not their content, so the bytes must stay in
// place and unchanged while the cache is in use.
const PictureCache::Entry* PictureCache::get(std::span<const std::uint8_t> bytes, bool in_cell) {
  const auto key = std::pair<const void*, bool>(bytes.data(), in_cell);
  if (auto it = entries_.find(key); it != entries_.end()) return it->second.get();
  std::unique_ptr<Entry> e;
  // The two uses have different limits, so the same bytes may decode for one and fail for the
  // other; that is why in_cell is part of the key.
  const auto limits = in_cell ? picture::Limits{picture::kMaxSide, picture::kMaxPixels}
                              : picture::Limits{picture::kMaxFloatingSide, picture::kMaxFloatingPixels};
  if (auto d = picture::decode_rgba(bytes, limits)) {
    e = std::make_unique<Entry>();
    e->width = d->width;
    e->height = d->height;
    e->rgba = std::move(d->pixels);
  }
  // A failed decode is stored as null, so a broken picture is tried only once.
  return entries_.emplace(key, std::move(e)).first->second.get();
}

// Keeps one reduced copy for each target size, made from the full pixels that get() holds. Returns
// null when the picture does not decode.
const PictureCache::Entry* PictureCache::fitted(std::span<const std::uint8_t> bytes, bool in_cell, std::uint32_t max_w,
                                                std::uint32_t max_h) {
  const auto key = std::tuple<const void*, bool, std::uint32_t, std::uint32_t>(bytes.data(), in_cell, max_w, max_h);
  if (auto it = fitted_.find(key); it != fitted_.end()) return &it->second;
  const Entry* e = get(bytes, in_cell);
  if (!e) return nullptr;
  return &fitted_.emplace(key, fit_within(*e, max_w, max_h)).first->second;
}

void draw_cell_picture(pdf::Page& page, PictureCache& cache, const model::cell::CellPicture& pic,
                       const std::array<float, 4>& rect, double k) {
  // Leaves a margin of 2 * k on all four sides of the cell.
  const double bx = rect[0] + 2 * k, by = rect[1] + 2 * k, bw = rect[2] - 4 * k, bh = rect[3] - 4 * k;
  if (!(bw > 0) || !(bh > 0)) return;
  if (pic.data.size() > picture::kMaxCellBytes) return;
  auto size = io::image_size(std::string_view(reinterpret_cast<const char*>(pic.data.data()), pic.data.size()));
  if (!size || !picture::fits_cell(size->first, size->second)) return;
  const PictureCache::Entry* small = cache.fitted(pic.data, true, target_pixels(bw), target_pixels(bh));
  if (!small) return;
  // Uses the picture's own size, not the reduced copy's, whose sides are rounded. A 300 x 100
  // picture in 90 x 60 takes 0.3 and prints 90 x 30, with 15 above and below. Small pictures are
  // enlarged to fit.
  const double f = std::min(bw / size->first, bh / size->second);
  const double dw = f * size->first, dh = f * size->second;
  page.image_rgba(small->rgba, small->width, small->height, bx + (bw - dw) / 2, by + (bh - dh) / 2, dw, dh,
                  reinterpret_cast<std::uintptr_t>(small));
}

// The order of the steps is the stacking order on paper: sparklines, pictures, shapes, then charts
// on top. An object that meets several blocks is drawn again for each of them.
void draw_objects(pdf::Page& page, PictureCache& cache, const model::workbook::Workbook& wb, std::size_t sheet_index,
                  const paper::Block& body) {
  using namespace print_objects_detail;
  const model::sheet::Sheet* sheet = wb.sheet(sheet_index);
  if (!sheet) return;
  const double k = body.points_per_unit;
  draw_sparklines(page, wb, sheet_index, *sheet, body);
  for (const auto& img : sheet->images)
    if (auto box = object_box(*sheet, img.anchor, body)) draw_picture(page, cache, img, *box);
  for (const auto& sh : sheet->shapes) {
    // Tells object_box to accept a box with no width or no height, which a flat or upright line
    // has.
    const bool line = sh.kind == model::features::ShapeKind::Line || sh.kind == model::features::ShapeKind::Arrow;
    if (auto box = object_box(*sheet, sh.anchor, body, line)) draw_shape(page, wb, sh, *box, k, body.scale);
  }
  for (const auto& c : sheet->charts)
    if (auto box = object_box(*sheet, c.anchor, body)) draw_chart(page, wb, sheet_index, c, *box, k);
}

}  // namespace engine::cmd::print
