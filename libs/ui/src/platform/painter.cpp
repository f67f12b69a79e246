#include "ui/platform/painter.h"

#include "ui/platform/fonts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <imgui.h>

namespace ui::platform {
namespace {

Rect grow(Rect r, float by) { return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}}; }

ImU32 to_im(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec2 to_im(Vec2 v) { return {v.x, v.y}; }

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

bool Rect::is_finite() const noexcept {
  return std::isfinite(min.x) && std::isfinite(min.y) && std::isfinite(max.x) && std::isfinite(max.y);
}

Rect Rect::united(const Rect& o) const noexcept {
  return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)}, {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
}

Rect bounds(const Shape& s) {
  return std::visit(
      Overload{
          [](const RectShape& r) { return grow(r.rect, r.stroke.width / 2); },
          [](const LineShape& l) {
            Rect r{{std::min(l.a.x, l.b.x), std::min(l.a.y, l.b.y)}, {std::max(l.a.x, l.b.x), std::max(l.a.y, l.b.y)}};
            return grow(r, l.stroke.width / 2);
          },
          [](const CircleShape& c) {
            return grow(Rect{{c.center.x - c.radius, c.center.y - c.radius}, {c.center.x + c.radius, c.center.y + c.radius}},
                        c.stroke.width / 2);
          },
          [](const PathShape& p) {
            if (p.points.empty()) return Rect{};
            Rect r{p.points[0], p.points[0]};
            for (auto q : p.points) r = r.united(Rect{q, q});
            return grow(r, p.stroke.width / 2);
          },
          [](const TextShape& t) { return Rect{t.pos, {t.pos.x + t.width, t.pos.y + t.size}}; },
          [](const ClipShape& c) { return c.rect; },
          [](const ImageShape& i) { return i.rect; },
      },
      s);
}

void Painter::rect_filled(Rect r, Color fill, float rounding) { shapes_.push_back(RectShape{r, rounding, fill, {}}); }
void Painter::rect_stroke(Rect r, Stroke stroke, float rounding) {
  shapes_.push_back(RectShape{r, rounding, Color{0, 0, 0, 0}, stroke});
}
void Painter::line(Vec2 a, Vec2 b, Stroke stroke) { shapes_.push_back(LineShape{a, b, stroke}); }
void Painter::circle_filled(Vec2 c, float radius, Color fill) { shapes_.push_back(CircleShape{c, radius, fill, {}}); }
void Painter::circle_stroke(Vec2 c, float radius, Stroke stroke) {
  shapes_.push_back(CircleShape{c, radius, Color{0, 0, 0, 0}, stroke});
}
void Painter::path(std::vector<Vec2> points, bool closed, Color fill, Stroke stroke) {
  shapes_.push_back(PathShape{std::move(points), closed, fill, stroke});
}
void Painter::text(Vec2 pos, std::string text, float size, Color color, float width, std::string family) {
  shapes_.push_back(TextShape{pos, std::move(text), size, color, width, std::move(family)});
}
void Painter::clip(Rect r) { shapes_.push_back(ClipShape{r}); }

Rect Painter::bounds() const {
  bool any = false;
  Rect out{};
  for (const auto& s : shapes_) {
    if (std::holds_alternative<ClipShape>(s)) continue;
    Rect b = platform::bounds(s);
    out = any ? out.united(b) : b;
    any = true;
  }
  return out;
}

void Painter::emit(ImDrawList* list) const {
  bool clipped = false;
  for (const auto& s : shapes_) {
    std::visit(Overload{
                   [&](const RectShape& r) {
                     if (!r.fill.transparent()) list->AddRectFilled(to_im(r.rect.min), to_im(r.rect.max), to_im(r.fill), r.rounding);
                     if (r.stroke.visible())
                       list->AddRect(to_im(r.rect.min), to_im(r.rect.max), to_im(r.stroke.color), r.rounding, 0, r.stroke.width);
                   },
                   [&](const LineShape& l) {
                     if (l.stroke.visible()) list->AddLine(to_im(l.a), to_im(l.b), to_im(l.stroke.color), l.stroke.width);
                   },
                   [&](const CircleShape& c) {
                     if (!c.fill.transparent()) list->AddCircleFilled(to_im(c.center), c.radius, to_im(c.fill));
                     if (c.stroke.visible()) list->AddCircle(to_im(c.center), c.radius, to_im(c.stroke.color), 0, c.stroke.width);
                   },
                   [&](const PathShape& p) {
                     if (p.points.size() < 2) return;
                     std::vector<ImVec2> pts;
                     pts.reserve(p.points.size());
                     for (auto q : p.points) pts.push_back(to_im(q));
                     if (p.closed && !p.fill.transparent())
                       list->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), to_im(p.fill));
                     if (p.stroke.visible())
                       list->AddPolyline(pts.data(), static_cast<int>(pts.size()), to_im(p.stroke.color),
                                         p.closed ? ImDrawFlags_Closed : 0, p.stroke.width);
                   },
                   [&](const TextShape& t) {
                     ImFont* font = nullptr;
                     if (auto* atlas = FontAtlas::current()) {
                       atlas->need_text(t.text);
                       if (!t.family.empty()) {
                         atlas->want(t.family, t.size);
                         font = atlas->font(t.family, t.size);
                       }
                     }
                     list->AddText(font, t.size, to_im(t.pos), to_im(t.color), t.text.data(), t.text.data() + t.text.size());
                   },
                   [&](const ImageShape& i) {
                     list->AddImage(reinterpret_cast<ImTextureID>(i.texture), to_im(i.rect.min), to_im(i.rect.max),
                                    to_im(i.uv0), to_im(i.uv1), to_im(i.tint));
                   },
                   [&](const ClipShape& c) {
                     if (clipped) list->PopClipRect();
                     list->PushClipRect(to_im(c.rect.min), to_im(c.rect.max), true);
                     clipped = true;
                   },
               },
               s);
  }
  if (clipped) list->PopClipRect();
}

}  // namespace ui::platform
