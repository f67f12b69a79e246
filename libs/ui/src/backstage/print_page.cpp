// The Print page's decisions and the preview painter; the toolkit drawing is in
// print_page_view.cpp.
#include "ui/backstage/print_page.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "engine/display.h"
#include "engine/print_run.h"
#include "engine/printed_pages.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/backstage/state.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"

namespace ui::backstage {

using json = nlohmann::json;
using platform::Color;
using platform::Rect;
using platform::Vec2;

namespace print_page_detail {

std::optional<double> finite_number(const json& entry, const char* key) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

std::string text_of(const json& entry, const char* key) {
  if (!entry.is_object()) return {};
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double margin(float inches, double fallback) {
  double m = std::isfinite(inches) ? double(inches) : fallback;
  return std::clamp(m, 0.0, 3.0);
}

Rect intersect(Rect a, Rect b) {
  Rect r{{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)}, {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
  if (r.max.x < r.min.x) r.max.x = r.min.x;
  if (r.max.y < r.min.y) r.max.y = r.min.y;
  return r;
}

Color color_of(pdf::Rgb c) { return Color::rgb(c.r, c.g, c.b); }

// The window's face for a printed standard face: sans in the cell faces, serif and mono
// in theirs.
const char* family_of(std::uint8_t face) {
  static constexpr const char* kSans[] = {"cell", "cell-bold", "cell-italic", "cell-bold-italic"};
  switch (face / 4) {
    case 1: return "serif";
    case 2: return "mono";
    default: return kSans[face % 4];
  }
}

// The colour of rising stops at `t`, the end colours held past the ends.
Color blend_at(const std::vector<pdf::ColorStop>& stops, double t) {
  if (t <= stops.front().position) return color_of(stops.front().color);
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (t > stops[i].position) continue;
    const double span = stops[i].position - stops[i - 1].position;
    const double u = span > 0 ? (t - stops[i - 1].position) / span : 1;
    const pdf::Rgb a = stops[i - 1].color, b = stops[i].color;
    auto mix = [u](std::uint8_t x, std::uint8_t y) { return std::uint8_t(std::lround(x + u * (y - x))); };
    return Color::rgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
  }
  return color_of(stops.back().color);
}

// The part of a convex polygon where n · p >= c.
std::vector<Vec2> cut(const std::vector<Vec2>& poly, Vec2 n, double c) {
  std::vector<Vec2> out;
  auto side = [&](Vec2 q) { return double(n.x) * q.x + double(n.y) * q.y - c; };
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
    const double sa = side(a), sb = side(b);
    if (sa >= 0) out.push_back(a);
    if ((sa >= 0) != (sb >= 0)) {
      const auto f = float(sa / (sa - sb));
      out.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
    }
  }
  return out;
}

// A convex polygon filled without smoothed edges, so that bands laid over each other
// leave no lighter seam.
void fill_convex(platform::Painter& p, std::vector<Vec2> poly, Color c) {
  if (poly.size() < 3) return;
  std::vector<std::uint32_t> fan;
  for (std::uint32_t i = 1; i + 1 < poly.size(); ++i) fan.insert(fan.end(), {0, i, i + 1});
  p.mesh(std::move(poly), std::move(fan), c);
}

// Bands of a shading about this many pixels wide.
constexpr double kShadeBand = 2;

// Paints one page's operations, turning page points into pixels and keeping the page's
// save, clip and restore as a stack of clip rectangles.
class PagePainter {
 public:
  PagePainter(platform::Painter& p, Rect rect, double k, const TextureFor& texture)
      : p_(p), k_(float(k)), origin_(rect.min), texture_(texture) {
    clips_.push_back(rect);
    p_.clip(rect);
  }
  ~PagePainter() { p_.clip({{-1e9f, -1e9f}, {1e9f, 1e9f}}); }

  void operator()(const pdf::op::Rect& r) {
    const Rect box{at(r.x, r.y), at(r.x + r.w, r.y + r.h)};
    if (r.fill) p_.rect_filled(box, color_of(*r.fill));
    if (!r.stroke) return;
    // Four sides on whole pixels, the level ones reaching over the upright ones' ends as the
    // corners of a stroked rectangle do.
    const platform::Stroke line = stroke(*r.stroke);
    const float half = line.width / 2;
    straight({box.min.x - half, box.min.y}, {box.max.x + half, box.min.y}, line);
    straight({box.min.x - half, box.max.y}, {box.max.x + half, box.max.y}, line);
    straight(box.min, {box.min.x, box.max.y}, line);
    straight({box.max.x, box.min.y}, box.max, line);
  }
  void operator()(const pdf::op::Path& path) {
    if (path.points.size() < 2) return;
    std::vector<Vec2> pts;
    pts.reserve(path.points.size());
    for (const pdf::Point& q : path.points) pts.push_back(at(q.x, q.y));
    if (path.fill) p_.path(pts, true, color_of(*path.fill), {});
    if (!path.stroke) return;
    const platform::Stroke line = stroke(*path.stroke);
    const std::vector<double> pattern = path.closed ? std::vector<double>{} : pattern_of(path.dash);
    // A level or upright line (a border, a gridline) is laid on whole pixels.
    if (pts.size() == 2 && !path.closed && (pts[0].y == pts[1].y || pts[0].x == pts[1].x)) {
      dashes(pts, pattern, [&](Vec2 a, Vec2 b) { straight(a, b, line); });
      return;
    }
    if (pattern.empty()) {
      p_.path(std::move(pts), path.closed, Color{0, 0, 0, 0}, line);
      return;
    }
    dashes(pts, pattern, [&](Vec2 a, Vec2 b) { p_.line(a, b, line); });
  }
  void operator()(const pdf::op::Circle& c) {
    const Vec2 centre = at(c.cx, c.cy);
    const float r = float(c.r) * k_;
    if (c.fill) p_.circle_filled(centre, r, color_of(*c.fill));
    if (c.stroke) p_.circle_stroke(centre, r, stroke(*c.stroke));
  }
  void operator()(const pdf::op::Clip& c) {
    // Whole pixels, rounded outwards: a border on a clip's edge keeps its pixel row as it
    // keeps half its width on paper.
    const Vec2 a = at(c.x, c.y), b = at(c.x + c.w, c.y + c.h);
    const Rect whole{{std::floor(a.x), std::floor(a.y)}, {std::ceil(b.x), std::ceil(b.y)}};
    clips_.back() = intersect(clips_.back(), whole);
    p_.clip(clips_.back());
  }
  void operator()(const pdf::op::Save&) { clips_.push_back(clips_.back()); }
  void operator()(const pdf::op::Restore&) {
    if (clips_.size() < 2) return;
    clips_.pop_back();
    p_.clip(clips_.back());
  }
  void operator()(const pdf::op::Text& t) {
    const float size = float(t.size) * k_;
    if (!(size > 0.5f)) return;
    const Vec2 base = at(t.x, t.y);
    const float w = float(pdf::text_width(pdf::Font{t.face}, t.text, t.size) * t.stretch) * k_;
    // The page gives the baseline's start; the painter places a text by its top.
    const Vec2 top{base.x, base.y - 0.8f * size};
    if (t.angle == 0)
      p_.text(top, t.text, size, color_of(t.color), w, family_of(t.face));
    else
      p_.text_rotated(top, t.text, size, color_of(t.color), w, family_of(t.face), float(t.angle), base);
  }
  // A shading as bands of its blend. Each band is painted from where it starts to the far
  // end, the next laid over it, so neighbours meet without a gap.
  void operator()(const pdf::op::Shade& s) {
    if (s.stops.size() < 2 || !(s.w > 0) || !(s.h > 0)) return;
    const Vec2 a = at(s.x, s.y), b = at(s.x + s.w, s.y + s.h);
    const std::vector<Vec2> box = {a, {b.x, a.y}, b, {a.x, b.y}};
    const Vec2 from = at(s.from.x, s.from.y), to = at(s.to.x, s.to.y);
    if (!s.radial) {
      const Vec2 d{to.x - from.x, to.y - from.y};
      const double len2 = double(d.x) * d.x + double(d.y) * d.y;
      if (!(len2 > 1e-6)) return;
      const double base = double(d.x) * from.x + double(d.y) * from.y;
      double t0 = 1e300, t1 = -1e300;
      for (const Vec2 q : box) {
        const double t = (double(d.x) * q.x + double(d.y) * q.y - base) / len2;
        t0 = std::min(t0, t);
        t1 = std::max(t1, t);
      }
      const int bands = std::clamp(int(std::ceil((t1 - t0) * std::sqrt(len2) / kShadeBand)), 1, 256);
      for (int i = 0; i < bands; ++i) {
        const double start = t0 + (t1 - t0) * i / bands, mid = t0 + (t1 - t0) * (i + 0.5) / bands;
        fill_convex(p_, i == 0 ? box : cut(box, d, base + start * len2), blend_at(s.stops, mid));
      }
      return;
    }
    // Circles from the last stop's inwards, each disc held to the box; past the last
    // circle the last colour.
    fill_convex(p_, box, color_of(s.stops.back().color));
    const double r0 = std::max(s.r0, 0.0) * k_, r1 = std::max(s.r1, 0.0) * k_;
    const double reach = std::max(r0, r1) + std::hypot(double(to.x - from.x), double(to.y - from.y));
    const int bands = std::clamp(int(std::ceil(reach / kShadeBand)), 1, 256);
    for (int i = bands; i >= 0; --i) {
      const double t = double(i) / bands;
      const double r = r0 + (r1 - r0) * t;
      if (!(r > 0)) continue;
      const Vec2 c{from.x + (to.x - from.x) * float(t), from.y + (to.y - from.y) * float(t)};
      const int sides = std::clamp(int(r), 12, 96);
      std::vector<Vec2> disc;
      for (int j = 0; j < sides; ++j) {
        const double angle = 2 * std::numbers::pi * j / sides;
        disc.push_back({c.x + float(r * std::cos(angle)), c.y + float(r * std::sin(angle))});
      }
      disc = cut(cut(disc, {1, 0}, a.x), {-1, 0}, -b.x);
      disc = cut(cut(disc, {0, 1}, a.y), {0, -1}, -b.y);
      fill_convex(p_, std::move(disc), blend_at(s.stops, std::max(t - 0.5 / bands, 0.0)));
    }
  }
  void operator()(const pdf::op::Image& img) {
    const Rect box{at(img.x, img.y), at(img.x + img.w, img.y + img.h)};
    if (auto tex = texture_ ? texture_(img) : std::nullopt) {
      platform::ImageShape shape;
      shape.rect = box;
      shape.texture = *tex;
      p_.add(shape);
    } else {
      p_.rect_filled(box, Color{0xD9, 0xD9, 0xD9, 255});  // where the picture prints
    }
  }

 private:
  Vec2 at(double x, double y) const { return {origin_.x + float(x) * k_, origin_.y + float(y) * k_}; }
  platform::Stroke stroke(const pdf::Stroke& s) const {
    return {std::max(float(s.width) * k_, 1.f), color_of(s.color)};
  }
  // A level or upright piece of line as a rectangle of whole pixels, as paper's renderer
  // sets such lines: each edge on the pixel edge nearest to it, at least a pixel across
  // and along. Smoothed edges would grey a thin border and the short pieces of a dashed one.
  void straight(Vec2 a, Vec2 b, const platform::Stroke& line) {
    if (a.x == b.x && a.y == b.y) return;
    const bool level = a.y == b.y;
    auto span = [](float lo, float hi) {
      if (hi < lo) std::swap(lo, hi);
      lo = std::round(lo);
      return std::pair{lo, std::max(std::round(hi), lo + 1)};
    };
    const float mid = level ? a.y : a.x;
    const auto [near, far] = span(mid - line.width / 2, mid + line.width / 2);
    const auto [from, to] = span(level ? a.x : a.y, level ? b.x : b.y);
    p_.rect_filled(level ? Rect{{from, near}, {to, far}} : Rect{{near, from}, {far, to}}, line.color);
  }
  // A dash pattern's on and off lengths in pixels along the whole line (an odd list
  // repeats, as on paper); none for a solid line or a pattern too fine to see.
  std::vector<double> pattern_of(const std::vector<double>& dash) const {
    std::vector<double> pattern;
    for (int twice = 0; twice < (dash.size() % 2 ? 2 : 1); ++twice)
      for (double d : dash) pattern.push_back(std::max(d, 0.0) * k_);
    double period = 0;
    for (double d : pattern) period += d;
    if (!(period >= 2)) pattern.clear();
    return pattern;
  }
  // The pieces of a line a pattern draws, each handed to `draw`; every segment whole
  // without a pattern.
  template <class Draw>
  void dashes(const std::vector<Vec2>& pts, const std::vector<double>& pattern, Draw draw) {
    if (pattern.empty()) {
      for (std::size_t i = 1; i < pts.size(); ++i) draw(pts[i - 1], pts[i]);
      return;
    }
    std::size_t part = 0;
    double left = pattern[0];
    for (std::size_t i = 1; i < pts.size(); ++i) {
      const Vec2 a = pts[i - 1], b = pts[i];
      const double len = std::hypot(double(b.x - a.x), double(b.y - a.y));
      auto point = [&](double d) {
        const auto f = float(len > 0 ? d / len : 0);
        return Vec2{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
      };
      for (double done = 0; done < len;) {
        const double step = std::min(left, len - done);
        if (part % 2 == 0 && step > 0) draw(point(done), point(done + step));
        done += step;
        left -= step;
        if (left <= 0) {
          part = (part + 1) % pattern.size();
          left = pattern[part];
        }
      }
    }
  }

  platform::Painter& p_;
  float k_;
  Vec2 origin_;
  const TextureFor& texture_;
  std::vector<Rect> clips_;
};

// One column of the page as laid out: its sheet column and its span on screen.
struct Column {
  std::uint32_t col;
  float left, right;
};

}  // namespace print_page_detail

json print_params(const Backstage& state) {
  json p{{"sheets", state.print_all ? "all" : "active"}};
  if (state.fit_to_page) p["fitToPage"] = true;
  return p;
}

std::optional<PreviewKey> current_preview_key(const engine::Session& session, const Backstage& state) {
  const engine::DocState* doc = session.doc();
  if (!doc) return std::nullopt;
  return PreviewKey{doc->id, doc->revision, state.print_all, state.fit_to_page};
}

bool refresh_preview(SheetApp& app, Backstage& state) {
  auto key = current_preview_key(app.session, state);
  if (!key) return false;
  if (state.preview_key == key && (state.preview || state.preview_stopped)) return false;
  if (app.print_job) {
    // The page's own run for other choices or an older revision gives way; any other run
    // is waited for.
    if (app.print_job->page_preview && state.preview_asked != key) app.stop_print();
    return false;
  }
  auto refused = app.run_in_background("file.printPreview", print_params(state));
  if (refused || !app.print_job) {
    state.preview = std::make_shared<const json>(refused && *refused ? std::move(**refused) : json(nullptr));
    state.preview_key = key;
    state.preview_stopped = false;
    state.printed.reset();
    state.preview_book.reset();
    state.drawn.reset();
    return true;
  }
  app.print_job->page_preview = true;
  state.preview_asked = key;
  return true;
}

void preview_ended(SheetApp& app, const engine::paper::PrintRun& run, const std::expected<json, std::string>& result) {
  if (!app.backstage || !app.backstage->preview_asked) return;
  Backstage& state = *app.backstage;
  state.preview_key = state.preview_asked;
  state.preview_asked.reset();
  state.preview_stopped = !result && result.error() == engine::paper::kRunStopped;
  state.preview = std::make_shared<const json>(result ? *result : json(nullptr));
  state.printed = run.printed();
  state.preview_book = state.printed ? run.workbook() : nullptr;
  state.drawn = run.first_page();
  state.drawn_index = 0;
}

std::span<const json> page_list(const Backstage& state) {
  if (!state.preview || !state.preview->is_object()) return {};
  auto it = state.preview->find("pageList");
  if (it == state.preview->end() || !it->is_array()) return {};
  const auto& list = it->get_ref<const json::array_t&>();
  return {list.data(), list.size()};
}

void choose_print_all(Backstage& state, bool all) {
  state.print_all = all;
  state.preview_page = 0;
}

void choose_fit_to_page(Backstage& state, bool fit) {
  state.fit_to_page = fit;
  state.preview_page = 0;
}

std::size_t clamp_page(Backstage& state, std::size_t pages) {
  state.preview_page = pages == 0 ? 0 : std::min(state.preview_page, pages - 1);
  return state.preview_page;
}

void step_page(Backstage& state, int delta, std::size_t pages) {
  if (pages == 0) {
    state.preview_page = 0;
    return;
  }
  std::size_t at = std::min(state.preview_page, pages - 1);
  if (delta < 0)
    at = at > 0 ? at - 1 : 0;
  else if (delta > 0 && at + 1 < pages)
    ++at;
  state.preview_page = at;
}

std::string page_caption(i18n::Language language, std::size_t index, std::size_t pages) {
  std::string s(i18n::tr(language, "Page {page} of {pages}"));
  auto put = [&s](std::string_view field, std::size_t n) {
    if (auto at = s.find(field); at != std::string::npos) s.replace(at, field.size(), std::to_string(n));
  };
  put("{pages}", pages);
  put("{page}", index + 1);
  return s;
}

std::string page_title(const json& entry) {
  using namespace print_page_detail;
  return text_of(entry, "sheet") + " \u00B7 " + text_of(entry, "range");
}

PageSize page_size(const json& entry) {
  using namespace print_page_detail;
  PageSize s;
  if (auto w = finite_number(entry, "width"); w && *w > 1) s.width = *w;
  if (auto h = finite_number(entry, "height"); h && *h > 1) s.height = *h;
  return s;
}

Rect page_rect(Vec2 at, PageSize size) {
  const double scale = std::min(kPreviewHeight / size.height, kPreviewWidth / size.width);
  return {at, {at.x + float(size.width * scale), at.y + float(size.height * scale)}};
}

void paint_paper(platform::Painter& painter, Rect page, const theme::Tokens& look) {
  const Rect shadow{{page.min.x + 2, page.min.y + 3}, {page.max.x + 2, page.max.y + 3}};
  painter.rect_filled(shadow, Color{0, 0, 0, std::uint8_t(look.dark ? 90 : 40)}, 2);
  painter.rect_filled(page, Color::rgb(255, 255, 255), 2);
  painter.rect_stroke(page, {1, look.border}, 2);
}

void paint_page(platform::Painter& painter, Rect rect, const json& entry, const model::workbook::Workbook& workbook,
                [[maybe_unused]] const theme::Tokens& look, double page_width, const widgets::TextMeasure& measure) {
  using namespace print_page_detail;
  const std::string sheet_name = text_of(entry, "sheet");
  const std::string range_text = text_of(entry, "range");
  if (sheet_name.empty() || range_text.empty()) return;
  auto range = core::addr::RangeRef::parse(range_text);
  auto index = workbook.sheet_index(sheet_name);
  if (!range || !index) return;
  const model::sheet::Sheet& sheet = *workbook.sheet(*index);

  const double k = double(rect.width()) / page_width;
  if (!std::isfinite(k) || k <= 0) return;
  double p = finite_number(entry, "scale").value_or(100) / 100;
  p = std::clamp(p, 0.1, 4.0);

  const auto& m = sheet.print.margins;  // left, right, top, bottom, header, footer (inches)
  const float to_px = float(72 * k);
  const Rect content{{rect.min.x + float(margin(m[0], 0.7)) * to_px, rect.min.y + float(margin(m[2], 0.75)) * to_px},
                     {rect.max.x - float(margin(m[1], 0.7)) * to_px, rect.max.y - float(margin(m[3], 0.75)) * to_px}};
  if (!(content.width() > 0) || !(content.height() > 0)) return;

  const double u = k * 0.75 * p;
  const float size = float(std::clamp(k * 11 * p, 3.0, 14.0));
  const Color ink = Color::rgb(0, 0, 0);

  const std::uint32_t first_row = range->start.row, first_col = range->start.col;
  const std::uint32_t last_row = std::min<std::uint64_t>(range->end.row, std::uint64_t(first_row) + kPreviewExtraRows);
  const std::uint32_t last_col = std::min<std::uint64_t>(range->end.col, std::uint64_t(first_col) + kPreviewExtraCols);

  // The page's columns with their spans, up to the content's right edge.
  std::vector<Column> cols;
  cols.reserve(kPreviewExtraCols + 1);
  double x = content.min.x;
  for (std::uint32_t c = first_col; c <= last_col && x < content.max.x; ++c) {
    const double w = double(sheet.col_width(c)) * u;
    if (w <= 0) continue;
    cols.push_back({c, float(x), float(x + w)});
    x += w;
  }
  if (cols.empty()) return;

  std::vector<std::string> texts(cols.size());
  std::vector<bool> numeric(cols.size());
  engine::display::ValueTexts value_texts(workbook, sheet);
  bool clipped = false;
  double y = content.min.y;
  for (std::uint32_t r = first_row; r <= last_row && y < content.max.y; ++r) {
    const double h = double(sheet.row_height(r)) * u;
    if (h <= 0) continue;
    bool any = false;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const core::addr::CellRef at{r, cols[i].col};
      const model::sheet::Value* v = sheet.value_ref(at);
      // Empty positions have no text: skip formatting them (a shown formula has one).
      const bool shown = v && (!v->is_empty() || sheet.show_formulas);
      if (!shown)
        texts[i].clear();
      else if (sheet.show_formulas)
        texts[i] = engine::display::cell_text(workbook, sheet, r, cols[i].col);
      else
        texts[i] = value_texts(r, cols[i].col, v);  // cell_text's value text, each style's format parsed once
      numeric[i] = !texts[i].empty() && v->is_number() && !(sheet.show_formulas && texts[i].starts_with('='));
      any = any || !texts[i].empty();
    }
    if (any) {
      const float top = float(y), bottom = float(y + h);
      const float text_y = top + (float(h) - size) / 2;
      for (std::size_t i = 0; i < cols.size(); ++i) {
        if (texts[i].empty()) continue;
        const float w = measure(texts[i], "ui", size);
        Rect span{{cols[i].left, top}, {cols[i].right, bottom}};
        float left = cols[i].left + 1;
        if (numeric[i]) {
          left = cols[i].right - 1 - w;
        } else {
          // A text runs on over the following cells while they are empty.
          for (std::size_t j = i + 1; j < cols.size() && texts[j].empty(); ++j) span.max.x = cols[j].right;
        }
        const Rect clip = intersect(span, content);
        if (clip.width() <= 0 || clip.height() <= 0) continue;
        painter.clip(clip);
        clipped = true;
        painter.text({left, text_y}, std::move(texts[i]), size, ink, w, "ui");
      }
    }
    y += h;
  }
  // Later shapes are no longer held to the last cell.
  if (clipped) painter.clip({{-1e9f, -1e9f}, {1e9f, 1e9f}});
}

std::shared_ptr<const engine::paper::DrawnPage> drawn_page(Backstage& state, std::size_t index) {
  if (!state.printed || !state.preview_book || index >= state.printed->size()) return nullptr;
  if (state.drawn && state.drawn_index == index) return state.drawn;
  state.drawn = std::make_shared<const engine::paper::DrawnPage>(state.printed->draw(*state.preview_book, index));
  state.drawn_index = index;
  return state.drawn;
}

void paint_printed_page(platform::Painter& painter, Rect rect, const engine::paper::DrawnPage& page,
                        const TextureFor& texture) {
  using namespace print_page_detail;
  const double k = double(rect.width()) / page.width;
  if (!std::isfinite(k) || !(k > 0)) return;
  PagePainter paint(painter, rect, k, texture);
  for (const pdf::Op& op : page.ops) std::visit(paint, op);
}

}  // namespace ui::backstage
