/*
 * Records drawing calls as a list of shape values and replays them, in the order recorded, into a
 * Dear ImGui draw list. The Painter's drawing methods only append to shapes_; nothing reaches the
 * toolkit until emit visits the list, descending into groups and handing text to emit_text. Text
 * is drawn from shaped glyphs of the current FontAtlas where that works, else in its composed
 * spelling, else by the toolkit, with turned text laid out flat and rotated afterwards. The bounds
 * functions work from the same recorded values and draw nothing. Emitting needs a live ImGui
 * context, since fonts and the white pixel come from it.
 */
#include "ui/platform/painter.h"

#include "ui/platform/fonts.h"
#include "ui/platform/shaping.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <imgui.h>

namespace ui::platform {
namespace {

// Called with half a stroke's width, as half of a stroke lies outside the outline: 10..20 with a
// stroke of 4 becomes 8..22.
Rect grow(Rect r, float by) { return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}}; }

ImU32 to_im(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec2 to_im(Vec2 v) { return {v.x, v.y}; }

// Joins the lambdas' call operators into one overload set, from which std::visit picks by the
// shape's type. A shape kind that no lambda accepts fails to compile instead of being skipped.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// The glyph quads are laid out unrotated and then turned in place. The toolkit culls
// glyphs against the clip rectangle while laying out, before any turn, so layout gets an
// unbounded rectangle; the draw command's scissor still clips the turned result.
void emit_rotated_text(ImDrawList* list, ImFont* font, const TextShape& t) {
  if (!font) font = ImGui::GetFont();
  if (!font || t.text.empty() || t.color.transparent()) return;
  float size = t.size > 0 ? t.size : ImGui::GetFontSize();
  // Only vertices from here on are turned; those before belong to shapes already in the list.
  int first = list->VtxBuffer.Size;
  constexpr float kFar = std::numeric_limits<float>::max();
  font->RenderText(list, size, to_im(t.pos), to_im(t.color), ImVec4(-kFar, -kFar, kFar, kFar), t.text.data(),
                   t.text.data() + t.text.size(), 0, false);
  for (int i = first; i < list->VtxBuffer.Size; ++i) {
    ImVec2& v = list->VtxBuffer[i].pos;
    Vec2 r = rotate({v.x, v.y}, t.pivot, t.angle);
    v = {r.x, r.y};
  }
}

// A text through shaping: each line shaped with the family's faces and its glyphs drawn
// as quads of the glyph cache's pages at the shaper's places. False when it cannot be (no
// family known for the font): the caller draws it per character.
// A text of another spelling drawn in its place.
void emit_spelled(ImDrawList* list, const TextShape& t, std::string spelling) {
  // The copy keeps position, colour, family and rotation, and goes through emit_text again so the
  // new spelling chooses its own way of drawing. The recursion ends because a composed spelling
  // has no further one.
  TextShape c = t;
  c.text = std::move(spelling);
  emit_text(list, c);
}

// Each false is returned before a vertex is written, so the caller can draw the text another way
// without doubling it. True means handled, even where nothing shows, as for empty text or a
// transparent colour.
bool emit_shaped_text(ImDrawList* list, FontAtlas& atlas, ImFont* font, const TextShape& t) {
  // A family sized by its em has no baked font: its lines stand an em apart, each baseline
  // 0.22 em above the bottom of its line, as paper sets them whatever the face.
  const bool by_em = atlas.sized_by_em(t.family);
  if (!font && !by_em) font = ImGui::GetFont();
  if (!atlas.definitions() || (!by_em && (!font || font->FontSize <= 0))) return false;
  const std::string_view family = t.family.empty() ? atlas.family_of(font) : std::string_view(t.family);
  if (family.empty()) return false;
  const std::string_view text = t.text;
  const std::size_t first_nl = text.find('\n');
  // The first line is shaped ahead of the rest: it decides whether shaping works at all, supplies
  // the em height for every line, and is reused when the loop reaches it.
  const auto first_line = atlas.shaped(family, text.substr(0, first_nl));
  // A decomposed spelling draws as its composed one.
  if (auto composed = composed_spelling(atlas, family, text, *first_line)) {
    emit_spelled(list, t, std::move(*composed));
    return true;
  }
  if (!text.empty() && first_line->glyphs.empty()) return false;
  if (text.empty() || t.color.transparent()) return true;
  const float size = t.size > 0 ? t.size : ImGui::GetFontSize();
  // Glyph positions are in ems, so em is the factor to pixels: a size of 18 with an em height of
  // 1.2 gives 15 pixels.
  const float em = size / first_line->em_height;
  const ImU32 col = to_im(t.color);
  const int first = list->VtxBuffer.Size;
  // Baselines on whole pixels, as the per-character path has them, so strokes stay sharp.
  auto snap = [&](float y) { return t.rotated() ? y : std::round(y); };
  // With an em of 20 the first baseline is round(15.6) = 16 below the top. A baked font rounds its
  // ascent at its own size and scales after: ascent 14.6 baked at 20 and drawn at 40 gives 15 * 2
  // = 30.
  float baseline = t.pos.y + (by_em ? std::round(0.78f * em) : std::round(font->Ascent) * (size / font->FontSize));
  // Glyphs wholly outside the clip are left out (a cell may hold 32,767 characters), as
  // the per-character path does; turned text is clipped only once turned.
  const ImVec2 clip_min = list->GetClipRectMin(), clip_max = list->GetClipRectMax();
  // Glyphs on a page of their own are drawn with that page's texture, then the list's own.
  const ImTextureID own = list->_CmdHeader.TextureId;
  ImTextureID bound = own;
  // At most one texture is pushed at a time: going from the list's own to A, to B and back does
  // push A, pop, push B, pop.
  auto bind = [&](ImTextureID tex) {
    if (tex == bound) return;
    if (bound != own) list->PopTextureID();
    if (tex != own) list->PushTextureID(tex);
    bound = tex;
  };
  // After a trailing newline p equals the text's length, which substr accepts, giving an empty
  // last line.
  for (std::size_t p = 0;;) {
    const std::size_t nl = text.find('\n', p);
    const std::string_view line = text.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
    const auto shaped = p == 0 ? first_line : atlas.shaped(family, line);
    const float base = snap(baseline);
    // Leaves room for ink one size below the baseline and two above it. A hidden line still moves
    // the baseline on for those after it.
    const bool line_shown = t.rotated() || (base + size > clip_min.y && base - 2 * size < clip_max.y);
    for (const ShapedGlyph& g : shaped->glyphs) {
      if (!line_shown) break;
      const float x = t.pos.x + g.x * em, y = base - g.y * em;
      // An em of slack on either side keeps glyphs whose ink reaches beyond their advance.
      if (!t.rotated() && (x + (g.advance + 1) * em < clip_min.x || x - em > clip_max.x)) continue;
      const GlyphPlace* img = atlas.glyph(g.face, g.glyph, em);
      // Skipping leaves no gap or shift, as each x comes from the shaped position and not from a
      // running pen.
      if (!img || img->empty) continue;
      // The picture may be held at another em than the one asked for: one made at 16 and drawn at
      // 20 is stretched by 1.25.
      const float k = em / img->em;
      // Must come before PrimReserve, which counts its indices into the current draw command; a
      // texture change can open a new one.
      bind(reinterpret_cast<ImTextureID>(img->texture));
      list->PrimReserve(6, 4);
      list->PrimRectUV({x + img->x0 * k, y + img->y0 * k}, {x + img->x1 * k, y + img->y1 * k}, {img->u0, img->v0},
                       {img->u1, img->v1}, col);
    }
    if (nl == std::string_view::npos) break;
    p = nl + 1;
    baseline += size;
  }
  // Leaves the texture stack as it was found; later shapes rely on the list's own texture.
  bind(own);
  // Glyphs of all pages share one vertex buffer, so a single range covers them whatever texture
  // they used.
  if (t.rotated())
    for (int i = first; i < list->VtxBuffer.Size; ++i) {
      ImVec2& v = list->VtxBuffer[i].pos;
      Vec2 r = rotate({v.x, v.y}, t.pivot, t.angle);
      v = {r.x, r.y};
    }
  return true;
}

// Unshared vertices in batches, so a large mesh never overflows 16-bit indices.
void emit_mesh(ImDrawList* list, const MeshShape& m) {
  if (m.fill.transparent()) return;
  ImU32 col = to_im(m.fill);
  // Solid colour is drawn by sampling the font texture's white pixel, so that texture has to be
  // bound here.
  ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  // Indices left over after the last full triangle are dropped: 8 indices make 2 triangles.
  std::size_t tris = m.indices.size() / 3;
  // 20,000 triangles are 60,000 vertices, below the 65,536 that a 16-bit index can reach.
  constexpr std::size_t kBatch = 20000;
  for (std::size_t t0 = 0; t0 < tris; t0 += kBatch) {
    std::size_t n = std::min(kBatch, tris - t0);
    list->PrimReserve(static_cast<int>(3 * n), static_cast<int>(3 * n));
    for (std::size_t k = 0; k < 3 * n; ++k) {
      std::uint32_t idx = m.indices[3 * t0 + k];
      // An index past the points gives a default point instead of a read beyond the vector.
      Vec2 p = idx < m.points.size() ? m.points[idx] : Vec2{};
      // The index goes first, because PrimWriteVtx advances _VtxCurrentIdx.
      list->PrimWriteIdx(static_cast<ImDrawIdx>(list->_VtxCurrentIdx));
      list->PrimWriteVtx(to_im(p), uv, col);
    }
  }
}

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
          [](const TextShape& t) {
            // Nothing is measured here: the box comes from the width and size recorded with the
            // text.
            Rect r{t.pos, {t.pos.x + t.width, t.pos.y + t.size}};
            if (!t.rotated()) return r;
            // The result is the upright box around all four turned corners. A box from (0,0) to
            // (10,2) turned a quarter about its origin spans (-2,0) to (0,10).
            Vec2 a = rotate(r.min, t.pivot, t.angle);
            Rect out{a, a};
            for (Vec2 q : {Vec2{r.max.x, r.min.y}, r.max, Vec2{r.min.x, r.max.y}}) {
              Vec2 b = rotate(q, t.pivot, t.angle);
              out = out.united(Rect{b, b});
            }
            return out;
          },
          [](const ClipShape& c) { return c.rect; },
          [](const ImageShape& i) { return i.rect; },
          [](const MeshShape& m) {
            if (m.points.empty()) return Rect{};
            Rect r{m.points[0], m.points[0]};
            for (auto q : m.points) r = r.united(Rect{q, q});
            return r;
          },
          [](const GroupShape& g) {
            // Starts from the first shape's box, since uniting with an empty Rect would add that
            // Rect's own corners.
            bool any = false;
            Rect out{};
            if (g.group)
              for (const auto& x : g.group->shapes) {
                // A clip draws nothing, so it adds no area; it does not shrink the result either,
                // which can exceed what is visible.
                if (std::holds_alternative<ClipShape>(x)) continue;
                Rect b = bounds(x);
                out = any ? out.united(b) : b;
                any = true;
              }
            return out;
          },
      },
      s);
}

// The angle is in radians, and with y pointing down a positive one turns clockwise on screen:
// (1,0) about the origin by a quarter turn becomes (0,1).
Vec2 rotate(Vec2 p, Vec2 pivot, float angle) noexcept {
  float c = std::cos(angle), s = std::sin(angle), dx = p.x - pivot.x, dy = p.y - pivot.y;
  return {pivot.x + dx * c - dy * s, pivot.y + dx * s + dy * c};
}

void Painter::rect_filled(Rect r, Color fill, float rounding) { shapes_.push_back(RectShape{r, rounding, fill, {}}); }
void Painter::rect_stroke(Rect r, Stroke stroke, float rounding) {
  // The transparent fill makes emit skip the inside and draw the outline alone.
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
  // Built in its slot: a page of small texts pays for every move of this wide variant.
  auto& t = *std::get_if<TextShape>(&shapes_.emplace_back(std::in_place_type<TextShape>));
  t.pos = pos;
  t.text = std::move(text);
  t.size = size;
  t.color = color;
  t.width = width;
  t.family = std::move(family);
}
void Painter::text_rotated(Vec2 pos, std::string text, float size, Color color, float width, std::string family,
                           float angle, Vec2 pivot) {
  shapes_.push_back(TextShape{pos, std::move(text), size, color, width, std::move(family), angle, pivot});
}
void Painter::mesh(std::vector<Vec2> points, std::vector<std::uint32_t> indices, Color fill) {
  shapes_.push_back(MeshShape{std::move(points), std::move(indices), fill});
}
// Governs the shapes recorded after it, until the next clip replaces it.
void Painter::clip(Rect r) { shapes_.emplace_back(std::in_place_type<ClipShape>, ClipShape{r}); }

// Moves the shapes from `first` on into a shared group that is both given back to this painter and
// returned for reuse. With five shapes and `first` at 3, shapes 3 and 4 move and three stay. A
// `first` at or past the end yields an empty group.
std::shared_ptr<const ShapeGroup> Painter::take_group(std::size_t first) {
  auto g = std::make_shared<ShapeGroup>();
  if (first < shapes_.size()) {
    g->shapes.assign(std::make_move_iterator(shapes_.begin() + static_cast<std::ptrdiff_t>(first)),
                     std::make_move_iterator(shapes_.end()));
    // Removes the moved-from shapes, which would otherwise be drawn as husks.
    shapes_.resize(first);
  }
  group(g);
  return g;
}

Rect Painter::bounds() const {
  bool any = false;
  Rect out{};
  for (const auto& s : shapes_) {
    if (std::holds_alternative<ClipShape>(s)) continue;
    // Qualified because the member of the same name hides the free function.
    Rect b = platform::bounds(s);
    out = any ? out.united(b) : b;
    any = true;
  }
  return out;
}

void emit_text(ImDrawList* list, const TextShape& t) {
  ImFont* font = nullptr;
  if (auto* atlas = FontAtlas::current()) {
    if (!t.family.empty()) {
      atlas->want(t.family, t.size);
      font = atlas->font(t.family, t.size);
    }
    // When shaping declines, the text falls through to the ways below.
    if (by_shape(*atlas, font, t.family, t.text) && emit_shaped_text(list, *atlas, font, t)) return;
  }
  if (auto composed = composed_if_marked(t.text)) return emit_spelled(list, t, std::move(*composed));
  if (!t.rotated()) {
    // ImGui puts its current font in place of a null one, and its current size in place of 0.
    list->AddText(font, t.size, to_im(t.pos), to_im(t.color), t.text.data(), t.text.data() + t.text.size());
    return;
  }
  emit_rotated_text(list, font, t);
}

void Painter::emit(ImDrawList* list) const {
  // Shared by the whole recursion, so a clip inside a group stays in force after the group ends.
  bool clipped = false;
  // A lambda cannot name itself, so it is passed in as `self` to reach the shapes of nested
  // groups.
  auto one = [&](const Shape& s, auto& self) -> void {
    std::visit(Overload{
                   [&](const RectShape& r) {
                     // Fill before stroke, so the outline lies on top.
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
                     // An open path is never filled, and the fill is right only for a convex
                     // outline, as AddConvexPolyFilled requires.
                     if (p.closed && !p.fill.transparent())
                       list->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), to_im(p.fill));
                     if (p.stroke.visible())
                       list->AddPolyline(pts.data(), static_cast<int>(pts.size()), to_im(p.stroke.color),
                                         p.closed ? ImDrawFlags_Closed : 0, p.stroke.width);
                   },
                   [&](const TextShape& t) { emit_text(list, t); },
                   [&](const ImageShape& i) {
                     list->AddImage(reinterpret_cast<ImTextureID>(i.texture), to_im(i.rect.min), to_im(i.rect.max),
                                    to_im(i.uv0), to_im(i.uv1), to_im(i.tint));
                   },
                   [&](const MeshShape& m) { emit_mesh(list, m); },
                   [&](const ClipShape& c) {
                     // Popping first makes clips replace one another instead of nesting; the new
                     // one is still intersected with whatever clip the list had before emit.
                     if (clipped) list->PopClipRect();
                     list->PushClipRect(to_im(c.rect.min), to_im(c.rect.max), true);
                     clipped = true;
                   },
                   [&](const GroupShape& g) {
                     if (g.group)
                       for (const auto& x : g.group->shapes) self(x, self);
                   },
               },
               s);
  };
  for (const auto& s : shapes_) one(s, one);
  // No more than one clip is ever pushed at a time, so one pop restores the list.
  if (clipped) list->PopClipRect();
}

}  // namespace ui::platform
