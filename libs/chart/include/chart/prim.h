#pragma once
// Drawing primitives of charts and sparklines: a flat list in the chart's own box
// (chart units, origin top-left, y downwards) that the screen and PDF painters draw in
// list order without knowing anything about charts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace chart {

// Straight (not premultiplied) RGBA; alpha 255 is opaque.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept { return {r, g, b, 255}; }
  friend bool operator==(const Color&, const Color&) = default;
};

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// An outline: its colour and line width.
struct Stroke {
  Color color;
  float width = 1;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

enum class HAnchor : std::uint8_t { Left, Center, Right };
enum class VAnchor : std::uint8_t { Top, Middle, Bottom };

namespace prim {
// Fill first, then the outline.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  float radius = 0;
  std::optional<Color> fill;
  std::optional<Stroke> stroke;
  friend bool operator==(const Rect&, const Rect&) = default;
};
struct Polyline {
  std::vector<Point> points;
  Color color;
  float width = 1;
  bool dashed = false;
  friend bool operator==(const Polyline&, const Polyline&) = default;
};
// Closed: the last point joins the first.
struct Polygon {
  std::vector<Point> points;
  Color fill;
  std::optional<Stroke> stroke;
  friend bool operator==(const Polygon&, const Polygon&) = default;
};
// A pie sector, or a ring sector when `inner` > 0. Angles in radians, 0 straight up from
// the centre and growing clockwise: angle a lies at (cx + r sin a, cy - r cos a).
struct Wedge {
  float cx = 0, cy = 0, r = 0, inner = 0;
  float start = 0, end = 0;
  Color fill;
  std::optional<Stroke> stroke;
  friend bool operator==(const Wedge&, const Wedge&) = default;
};
struct Circle {
  float cx = 0, cy = 0, r = 0;
  std::optional<Color> fill;
  std::optional<Stroke> stroke;
  friend bool operator==(const Circle&, const Circle&) = default;
};
// One line of text, laid out unrotated with the anchor offset applied and then turned
// by `angle` (radians, clockwise on screen) about the anchor (x, y).
struct Text {
  std::string text;
  float x = 0, y = 0;
  float size = 10;
  Color color;
  float angle = 0;
  bool bold = false;
  HAnchor halign = HAnchor::Left;
  VAnchor valign = VAnchor::Top;
  friend bool operator==(const Text&, const Text&) = default;
};
}  // namespace prim

struct Prim {
  using Rect = prim::Rect;
  using Polyline = prim::Polyline;
  using Polygon = prim::Polygon;
  using Wedge = prim::Wedge;
  using Circle = prim::Circle;
  using Text = prim::Text;
  std::variant<Rect, Polyline, Polygon, Wedge, Circle, Text> v;
  friend bool operator==(const Prim&, const Prim&) = default;
};

// Text measuring for layout: the width of `text` in chart units at font size `size`.
class Measure {
 public:
  virtual ~Measure() = default;
  virtual float text_width(std::string_view text, bool bold, float size) const = 0;
  // How far apart lines of text at font size `size` stand, in chart units.
  virtual float line_step(float size) const { return size * 1.2f; }
};

}  // namespace chart
