#pragma once
// The recording painter: widgets paint shapes into a list that can be inspected,
// edited by index (mirroring, hit tests, tests without a window) and then emitted to
// the toolkit's draw list in one go.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct ImDrawList;

namespace ui::platform {

struct Vec2 {
  float x = 0, y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Rect {
  Vec2 min, max;
  float width() const noexcept { return max.x - min.x; }
  float height() const noexcept { return max.y - min.y; }
  bool contains(Vec2 p) const noexcept { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
  bool is_finite() const noexcept;
  Rect united(const Rect& o) const noexcept;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
  bool transparent() const noexcept { return a == 0; }
  friend bool operator==(const Color&, const Color&) = default;
};

struct Stroke {
  float width = 0;
  Color color{0, 0, 0, 0};
  bool visible() const noexcept { return width > 0 && !color.transparent(); }
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct RectShape {
  Rect rect;
  float rounding = 0;
  Color fill{0, 0, 0, 0};
  Stroke stroke;
};
struct LineShape {
  Vec2 a, b;
  Stroke stroke;
};
struct CircleShape {
  Vec2 center;
  float radius = 0;
  Color fill{0, 0, 0, 0};
  Stroke stroke;
};
struct PathShape {
  std::vector<Vec2> points;
  bool closed = false;
  Color fill{0, 0, 0, 0};  // only for closed convex paths
  Stroke stroke;
};
struct TextShape {
  Vec2 pos;  // top-left
  std::string text;
  float size = 13;
  Color color;
  float width = 0;  // laid-out width, for bounds
  std::string family;  // a named font family; empty for the toolkit's current font
  // Turned by `angle` radians (clockwise on screen) about `pivot` after it is laid out.
  float angle = 0;
  Vec2 pivot{};
  bool rotated() const noexcept { return angle != 0; }
};
// A texture drawn over a rectangle (texture coordinates uv0 to uv1).
struct ImageShape {
  Rect rect;
  std::uintptr_t texture = 0;
  Vec2 uv0{0, 0}, uv1{1, 1};
  Color tint{255, 255, 255, 255};
};
// Filled triangles: every three indices into `points` make one.
struct MeshShape {
  std::vector<Vec2> points;
  std::vector<std::uint32_t> indices;
  Color fill{0, 0, 0, 0};
};
struct ClipShape {
  Rect rect;  // later shapes are clipped to it, up to the next ClipShape or the end
};
struct ShapeGroup;
// Shapes kept and shared by their painter's caller (a chart unchanged since the last
// frame), painted in place without being copied. A clip inside holds for what follows.
struct GroupShape {
  std::shared_ptr<const ShapeGroup> group;
};

using Shape =
    std::variant<RectShape, LineShape, CircleShape, PathShape, TextShape, ClipShape, ImageShape, MeshShape, GroupShape>;

struct ShapeGroup {
  std::vector<Shape> shapes;
};

// The box a shape covers; strokes widen it by half their width. A rotated text covers
// the box around its turned corners.
Rect bounds(const Shape& s);

// `p` turned by `angle` radians (clockwise on screen) about `pivot`.
Vec2 rotate(Vec2 p, Vec2 pivot, float angle) noexcept;

// Draws one text into the draw list as a painter does: shaped when it needs shaping.
void emit_text(ImDrawList* list, const TextShape& t);

class Painter {
 public:
  void rect_filled(Rect r, Color fill, float rounding = 0);
  void rect_stroke(Rect r, Stroke stroke, float rounding = 0);
  void line(Vec2 a, Vec2 b, Stroke stroke);
  void circle_filled(Vec2 c, float radius, Color fill);
  void circle_stroke(Vec2 c, float radius, Stroke stroke);
  void path(std::vector<Vec2> points, bool closed, Color fill, Stroke stroke);
  void text(Vec2 pos, std::string text, float size, Color color, float width = 0, std::string family = {});
  // A text laid out at `pos` and turned by `angle` radians (clockwise) about `pivot`.
  void text_rotated(Vec2 pos, std::string text, float size, Color color, float width, std::string family, float angle,
                    Vec2 pivot);
  void mesh(std::vector<Vec2> points, std::vector<std::uint32_t> indices, Color fill);
  void clip(Rect r);
  void add(Shape s) { shapes_.push_back(std::move(s)); }
  // Paints shared shapes without copying them.
  void group(std::shared_ptr<const ShapeGroup> g) { shapes_.push_back(GroupShape{std::move(g)}); }
  // Moves the shapes from `first` on into a shared group that takes their place.
  std::shared_ptr<const ShapeGroup> take_group(std::size_t first);

  std::size_t size() const noexcept { return shapes_.size(); }
  const std::vector<Shape>& shapes() const noexcept { return shapes_; }
  Shape& at(std::size_t i) { return shapes_.at(i); }
  void clear() { shapes_.clear(); }
  // Union of all shape bounds (clip shapes excluded); an empty rect when nothing is painted.
  Rect bounds() const;

  // Appends every shape to the draw list (needs a current toolkit context).
  void emit(ImDrawList* list) const;

 private:
  std::vector<Shape> shapes_;
};

}  // namespace ui::platform
