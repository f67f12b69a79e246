// Freehand ink: the pen, eraser and lasso tools the canvas works with, strokes kept as
// shapes of kind Ink, and a stroke turned into the regular shape it resembles.
#include "engine/draw.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::draw {

namespace {
namespace draw_detail {

using nlohmann::json;
using Result = std::expected<json, EngineError>;
using model::features::AnchorMode;
using model::features::Shape;
using model::features::ShapeKind;
using model::style::Color;

// Keeps the current ink tool and pen settings in the session, stores a stroke as a shape on the
// active sheet, and later turns that shape into a line, rectangle, ellipse or triangle. stroke
// writes the points, relative to the shape's corner, as "x,y;x,y" in the shape's text, and
// parse_points reads the same text back for ink_to_shape. The pen width travels in the fill and
// the ink colour in the line, so whatever reads an ink shape must follow that layout. Conversion
// looks at the points before wiping them, inside an edit transaction.
constexpr std::string_view kTooFewPoints = "a stroke needs at least two points";
constexpr std::string_view kNoStroke = "no ink stroke to convert";
constexpr std::string_view kDefaultColor = "#1F5FC9";
constexpr std::uint32_t kDefaultRgb = 0x1F5FC9;
constexpr std::size_t kMaxPoints = 20'000;
constexpr float kMinWidth = 0.5f;
constexpr float kMaxWidth = 40.0f;
constexpr float kDefaultWidth = 2.0f;

// The clamp on the double comes first because converting a double outside float's range to float
// is undefined. 1e300 becomes 1e6 and then 40, and -3 becomes 0.5.
float clamp_width(double w) { return std::clamp(static_cast<float>(std::clamp(w, -1e6, 1e6)), kMinWidth, kMaxWidth); }

// "on" true or false sets the tool; absent toggles it. Switching one tool on switches the other off.
void switch_tool(Session& s, const json& params, std::string_view tool) {
  auto on = bool_param(params, "on");
  // Without "on", naming the current tool gives false and so switches it off. The empty string
  // stands for no tool.
  bool want = on ? *on : s.ink_tool != tool;
  s.ink_tool = want ? std::string(tool) : std::string();
}

Result pen(Session& s, const json& params) {
  switch_tool(s, params, "pen");
  // An absent colour or width leaves the earlier setting in place. The colour text is not checked
  // here; stroke falls back to the default if it does not parse.
  if (auto color = str_param(params, "color")) s.pen_color = std::string(*color);
  if (auto width = f64_param(params, "width")) s.pen_width = clamp_width(*width);
  return json{{"color", s.pen_color}, {"tool", s.ink_tool}, {"width", s.pen_width}};
}

Result eraser(Session& s, const json& params) {
  switch_tool(s, params, "eraser");
  return json{{"tool", s.ink_tool}};
}

Result lasso(Session& s, const json&) {
  // Lasso is simply the state with no ink tool, so it ignores "on" and repeated calls do not
  // toggle.
  s.ink_tool.clear();
  return json();
}

// Elements that are arrays starting with two finite numbers within the sheet's extent
// (`width` by `height`, either sign), at most the first 20,000. A point far beyond the
// sheet would make a box no anchor can hold.
std::vector<std::pair<double, double>> stroke_points(const json& params, double width, double height) {
  std::vector<std::pair<double, double>> out;
  if (!params.is_object()) return out;
  auto it = params.find("points");
  if (it == params.end() || !it->is_array()) return out;
  for (const auto& p : *it) {
    // The cap counts accepted points, so skipped elements do not use it up.
    if (out.size() == kMaxPoints) break;
    // The size test must precede p[0] and p[1], since indexing a const JSON array past its end is
    // undefined. Elements after the second are ignored.
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) continue;
    double x = p[0].get<double>(), y = p[1].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > width || std::abs(y) > height) continue;
    out.emplace_back(x, y);
  }
  return out;
}

Result stroke(Session& s, const json& params) {
  if (!s.has_doc()) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *s.doc()->workbook;
  const auto* sheet = wb.sheet(static_cast<std::size_t>(wb.active_sheet));
  if (!sheet) return std::unexpected(EngineError::msg("no such sheet"));
  auto points = stroke_points(params, sheet->col_left(model::features::kColCount),
                              sheet->row_top(model::features::kRowCount));
  if (points.size() < 2) return std::unexpected(bad("draw.stroke", std::string(kTooFewPoints)));
  // The box grows from the first point, which exists because of the size check above.
  double left = points[0].first, top = points[0].second, right = left, bottom = top;
  for (auto [x, y] : points) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  // Negative points are accepted, but the corner is held at zero because the anchor cell must lie
  // on the sheet. A point at x = -5 then keeps the offset -5.0 from a left edge of 0.
  left = std::max(left, 0.0);
  top = std::max(top, 0.0);

  std::string color(str_param(params, "color").value_or(s.pen_color.empty() ? kDefaultColor : s.pen_color));
  float width = kDefaultWidth;
  if (auto w = f64_param(params, "width"))
    width = static_cast<float>(*w);
  else if (s.pen_width > 0)
    width = static_cast<float>(s.pen_width);
  width = clamp_width(width);

  auto row = model::features::line_at(sheet->rows, model::features::kRowCount, top, sheet->default_row_height);
  auto col = model::features::line_at(sheet->cols, model::features::kColCount, left, sheet->default_col_width);

  // One decimal, correctly rounded from the binary value with exact ties to even.
  std::string text;
  text.reserve(points.size() * 12);
  // The longest double in this format takes 309 digits, a sign, a point and one decimal, so 400
  // bytes hold any value.
  char buf[400];
  auto write = [&](double v) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    text.append(buf, ec == std::errc() ? end : buf);
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i) text.push_back(';');
    // Offsets are taken from the clamped corner. Points (10, 20) and (13.25, 24) are written as
    // "0.0,0.0;3.2,4.0".
    write(points[i].first - left);
    text.push_back(',');
    write(points[i].second - top);
  }

  Shape shape;
  shape.kind = ShapeKind::Ink;
  shape.text = std::move(text);
  // The width rides in the fill's red component, in whole points.
  auto red = static_cast<std::uint32_t>(std::clamp<long>(std::lround(width), 0, 255));
  shape.fill = Color::from_hex(fmt::format("#{:02X}0000", red)).value_or(Color::rgb(red << 16));
  shape.line = Color::from_hex(color).value_or(Color::rgb(kDefaultRgb));
  shape.anchor.cell = {row, col};
  // The anchor is a cell plus an offset inside it: a left edge of 130 in a column starting at 128
  // gives dx 2.
  shape.anchor.dx = static_cast<float>(left - sheet->col_left(col));
  shape.anchor.dy = static_cast<float>(top - sheet->row_top(row));
  // The floor of 1 covers a vertical stroke, and one lying wholly at negative x, where right is
  // less than the clamped left.
  shape.anchor.width = std::max(static_cast<float>(right - left), 1.0f);
  shape.anchor.height = std::max(static_cast<float>(bottom - top), 1.0f);
  shape.anchor.mode = AnchorMode::Absolute;
  return insert::add_shape(s, std::move(shape));
}

float distance(std::pair<float, float> a, std::pair<float, float> b) {
  return std::hypot(a.first - b.first, a.second - b.second);
}

// The regular shape a stroke of `w` by `h` points with these points resembles.
ShapeKind recognise(const std::vector<std::pair<float, float>>& points, float w, float h) {
  if (points.empty()) return ShapeKind::Line;
  // A stroke whose ends lie a quarter of the longer side or more apart is open and counts as a
  // line. In a 100 by 40 box the gap must be under 25. The negated test also sends a NaN distance
  // here.
  if (!(distance(points.front(), points.back()) < std::max(w, h) * 0.25f)) return ShapeKind::Line;
  // The tolerance is 15% of the shorter side, taken as at least 8: a 100 by 40 box gives 6, and a
  // 100 by 4 box gives 1.2.
  const float r = std::max(std::min(w, h), 8.0f) * 0.15f;
  auto hit = [&](float x, float y) {
    return std::any_of(points.begin(), points.end(), [&](auto p) { return distance(p, {x, y}) < r; });
  };
  const bool bottom_left = hit(0, h), bottom_right = hit(w, h);
  const int corners = int(hit(0, 0)) + int(hit(w, 0)) + int(bottom_left) + int(bottom_right);
  if (hit(w / 2, 0)) {
    // Three corners are enough, so one rounded or missed corner still gives a rectangle. Testing
    // this first leaves a triangle to mean top middle plus both bottom corners.
    if (corners >= 3) return ShapeKind::Rectangle;
    return bottom_left && bottom_right ? ShapeKind::Triangle : ShapeKind::Ellipse;
  }
  return corners >= 3 ? ShapeKind::Rectangle : ShapeKind::Ellipse;
}

std::string_view kind_name(ShapeKind k) {
  switch (k) {
    case ShapeKind::Rectangle: return "Rectangle";
    case ShapeKind::Ellipse: return "Ellipse";
    case ShapeKind::Triangle: return "Triangle";
    default: return "Line";
  }
}

Result ink_to_shape(Session& s, const json& params) {
  auto id = u32_param(params, "id");
  return edit_transaction(s, [&](Ctx& ctx) -> Result {
    auto sheet = ctx.sheet_mut(static_cast<std::size_t>(ctx.workbook.active_sheet));
    if (!sheet) return std::unexpected(sheet.error());
    auto& shapes = (*sheet)->shapes;
    auto is_ink = [&](const Shape& x) { return x.kind == ShapeKind::Ink && (!id || x.id == *id); };
    Shape* ink = nullptr;
    if (id) {
      auto it = std::find_if(shapes.begin(), shapes.end(), is_ink);
      if (it != shapes.end()) ink = &shapes.mut(it);
    } else {
      auto it = std::find_if(shapes.rbegin(), shapes.rend(), is_ink);
      // A reverse iterator's base() is one past the element it refers to, hence the step back.
      if (it != shapes.rend()) ink = &shapes.mut(std::prev(it.base()));
    }
    if (!ink) return std::unexpected(bad("draw.inkToShape", std::string(kNoStroke)));
    // The points live in the text, so this must run before the text is cleared.
    ShapeKind kind = recognise(parse_points(ink->text), std::max(ink->anchor.width, 1.0f),
                               std::max(ink->anchor.height, 1.0f));
    ink->kind = kind;
    ink->text.clear();
    // The ink fill held a pen width, not a colour, so it must be replaced or the new shape would
    // show it as dark red.
    ink->fill = kind == ShapeKind::Line ? ink->line : Color::automatic();
    return json{{"kind", kind_name(kind)}};
  });
}

// The last flag is true for the two commands that change the workbook and false for the three that
// set session fields.
const CommandSpec kRows[] = {
    {std::nullopt, "draw.pen", "Pen", menu("Draw", "Tools"), "{on?: bool, color?: hex, width?: 2}", has_doc, pen, true,
     false},
    {std::nullopt, "draw.eraser", "Eraser", menu("Draw", "Tools"), "{on?: bool}", has_doc, eraser, true, false},
    {std::nullopt, "draw.lasso", "Lasso Select", menu("Draw", "Tools"),
     "{} (selects ink by dragging; same as Select Objects)", has_doc, lasso, true, false},
    {std::nullopt, "draw.stroke", "Ink Stroke", menu(), "{points: [[x,y],\u2026] in sheet points, color?: hex, width?: 2}",
     has_doc, stroke, true, true},
    {std::nullopt, "draw.inkToShape", "Ink to Shape", menu("Draw", "Convert"),
     "{id?} converts an ink stroke (default: the last) into a rectangle, ellipse, triangle or line", has_doc,
     ink_to_shape, true, true},
};

}  // namespace draw_detail
}  // namespace

std::span<const CommandSpec> specs() { return draw_detail::kRows; }

std::vector<std::pair<float, float>> parse_points(std::string_view text) {
  std::vector<std::pair<float, float>> out;
  auto number = [](std::string_view s, float& v) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole piece must be a number, so "3.2x" fails; from_chars also reads "inf" and "nan",
    // which isfinite rejects. A bad pair is skipped and the rest still load.
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
  };
  while (true) {
    auto semi = text.find(';');
    std::string_view piece = text.substr(0, semi);
    if (auto comma = piece.find(','); comma != std::string_view::npos) {
      float x = 0, y = 0;
      if (number(piece.substr(0, comma), x) && number(piece.substr(comma + 1), y)) out.emplace_back(x, y);
    }
    // The break comes after the piece is handled, so the last point needs no trailing semicolon
    // and empty text ends after one pass.
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return out;
}

Pen pen(const model::features::Shape& stroke) {
  Pen out;
  // Undoes the packing done by stroke. A fill of another kind leaves the default width.
  if (stroke.fill.kind() == model::style::Color::Kind::Rgb)
    out.width = std::max(static_cast<float>((stroke.fill.rgb_value() >> 16) & 255), 1.0f);
  // The stored width is whole, so 8 is still a pen and 9 a highlighter.
  out.highlighter = out.width > 8;
  return out;
}

}  // namespace engine::cmd::draw
