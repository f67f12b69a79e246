// Chart primitives on screen: mapping, line widths, rounding, dashes, convex and band
// polygons, wedges, anchored and rotated texts, and the screen text measure.
#include "ui/chartview/prims.h"

#include "chart/render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace {

namespace pl = ui::platform;
using chart::Prim;
using pl::Color;

constexpr chart::Color kBlue = chart::Color::rgb(0, 0, 200);
// Only the alpha of 0 makes this colour clear. The other channels are non-zero, so a check that
// merely looked for black would not pass for transparency.
constexpr chart::Color kClear{10, 20, 30, 0};
constexpr float kPi = std::numbers::pi_v<float>;

// Paints a list of primitives into a fresh painter. A chart point lands at origin plus scale times
// coordinate, so ox and oy are in screen units and are not scaled themselves.
pl::Painter paint(std::vector<Prim> prims, float ox = 0, float oy = 0, float s = 1) {
  pl::Painter p;
  ui::chartview::paint_prims(p, prims, ox, oy, s);
  return p;
}

// Picks out the shapes of one kind, in paint order. They are copied, so the result stays valid
// when the painter passed in is a temporary, as it often is below.
template <class S>
std::vector<S> all(const pl::Painter& p) {
  std::vector<S> out;
  for (const auto& s : p.shapes())
    if (auto* x = std::get_if<S>(&s)) out.push_back(*x);
  return out;
}

TEST(PaintPrims, NothingForEmptyOrDegeneratePrimitives) {
  struct Case {
    const char* what;
    Prim prim;
  } cases[] = {
      {"rect without fill or outline", {Prim::Rect{0, 0, 10, 10}}},
      {"rect with a clear fill", {Prim::Rect{0, 0, 10, 10, 0, kClear}}},
      {"polyline of one point", {Prim::Polyline{{{1, 1}}, kBlue}}},
      {"polygon of two points", {Prim::Polygon{{{1, 1}, {4, 4}}, kBlue}}},
      {"circle with a clear fill", {Prim::Circle{5, 5, 3, kClear}}},
      {"empty text", {Prim::Text{"", 5, 5}}},
  };
  for (const auto& c : cases) EXPECT_EQ(paint({c.prim}).size(), 0u) << c.what;
  EXPECT_EQ(paint({}).size(), 0u);
}

// With origin (100, 50) and scale 2.6 the left edge is 100 + 10 x 2.6 = 126 and the right edge 100
// + 30 x 2.6 = 178. Fill and outline come out as two separate shapes, fill first.
TEST(PaintPrims, RectsMapFillThenOutlineInside) {
  auto p = paint({{Prim::Rect{10, 10, 20, 10, 4, kBlue, chart::Stroke{kBlue, 2}}}}, 100, 50, 2.6f);
  auto rects = all<pl::RectShape>(p);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].rect, (pl::Rect{{126, 76}, {178, 102}}));
  EXPECT_FLOAT_EQ(rects[0].rounding, 10) << "round(4 x 2.6)";
  EXPECT_EQ(rects[0].fill, Color::rgb(0, 0, 200));
  // The outline is 5.2 wide and its rectangle is drawn in by half of that, 2.6, on each side. The
  // stroke's outer edge therefore meets the edge of the fill instead of spilling past it.
  float w = 2 * 2.6f;
  EXPECT_FLOAT_EQ(rects[1].stroke.width, w);
  EXPECT_EQ(rects[1].rect, (pl::Rect{{126 + w / 2, 76 + w / 2}, {178 - w / 2, 102 - w / 2}}));

  auto outline_only = all<pl::RectShape>(paint({{Prim::Rect{0, 0, 10, 10, 0, kClear, chart::Stroke{kBlue, 1}}}}));
  ASSERT_EQ(outline_only.size(), 1u);
  EXPECT_TRUE(outline_only[0].fill.transparent());
  // The scaled radius would be 150 x 2 = 300, but rounding stops at 255.
  EXPECT_FLOAT_EQ(all<pl::RectShape>(paint({{Prim::Rect{0, 0, 300, 300, 150, kBlue}}}, 0, 0, 2))[0].rounding, 255);
}

// A line of width 1 at scale 0.25 would be 0.25 wide, so it is raised to 0.5; at scale 2 it keeps
// its true width of 2.
TEST(PaintPrims, LineWidthsNeverThinBelowHalf) {
  struct Case {
    float s, want;
  } cases[] = {{0.25f, 0.5f}, {0.5f, 0.5f}, {2, 2}};
  for (auto c : cases) {
    auto p = paint({{Prim::Polyline{{{0, 0}, {10, 10}}, kBlue, 1}}, {Prim::Circle{5, 5, 2, {}, chart::Stroke{kBlue, 1}}}},
                   0, 0, c.s);
    // at(0) throws when no such shape was painted, so a missing primitive fails the test rather
    // than reading past the end.
    EXPECT_FLOAT_EQ(all<pl::PathShape>(p).at(0).stroke.width, c.want) << c.s;
    EXPECT_FLOAT_EQ(all<pl::CircleShape>(p).at(0).stroke.width, c.want) << c.s;
    // The minimum applies to the stroke alone: at scale 0.25 the radius still shrinks to 0.5.
    EXPECT_FLOAT_EQ(all<pl::CircleShape>(p).at(0).radius, 2 * c.s) << c.s;
  }
}

TEST(PaintPrims, DashesFourOnThreeOff) {
  auto starts = [](const pl::Painter& p) {
    std::vector<std::pair<float, float>> out;
    for (const auto& d : all<pl::PathShape>(p)) out.emplace_back(d.points.front().x, d.points.back().x);
    return out;
  };
  Prim line{Prim::Polyline{{{0, 0}, {20, 0}}, kBlue, 1, true}};
  EXPECT_EQ(starts(paint({line})), (std::vector<std::pair<float, float>>{{0, 4}, {7, 11}, {14, 18}}));
  EXPECT_EQ(starts(paint({line}, 0, 0, 2)), (std::vector<std::pair<float, float>>{{0, 8}, {14, 22}, {28, 36}}));
  // A dash runs round a corner.
  auto corner = all<pl::PathShape>(paint({{Prim::Polyline{{{0, 0}, {3, 0}, {3, 3}}, kBlue, 1, true}}}));
  // The path is 6 long. The first dash uses 3 units up to the corner and 1 beyond it, ending at
  // (3, 1), and the gap from 4 to 7 swallows the rest, which leaves a single dash.
  ASSERT_EQ(corner.size(), 1u);
  EXPECT_EQ(corner[0].points, (std::vector<pl::Vec2>{{0, 0}, {3, 0}, {3, 1}}));
  EXPECT_FALSE(corner[0].closed);
}

TEST(PaintPrims, ConvexPolygonsFillAsPathsAndBandsAsMeshes) {
  auto tri = all<pl::PathShape>(paint({{Prim::Polygon{{{0, 0}, {10, 0}, {5, 8}}, kBlue, chart::Stroke{kBlue, 1}}}}));
  ASSERT_EQ(tri.size(), 1u);
  EXPECT_TRUE(tri[0].closed);
  EXPECT_EQ(tri[0].fill, Color::rgb(0, 0, 200));
  EXPECT_FLOAT_EQ(tri[0].stroke.width, 1);

  // A stacked-area band of 10 points: 5 along the top, 5 back along the bottom.
  std::vector<chart::Point> band;
  // The uneven heights make the band concave, so it can't go down the convex path the triangle
  // above takes.
  float tops[] = {10, 2, 8, 1, 9};
  for (int i = 0; i < 5; ++i) band.push_back({i * 10.f, tops[i]});
  for (int i = 4; i >= 0; --i) band.push_back({i * 10.f, 20 + tops[i]});
  auto p = paint({{Prim::Polygon{band, kBlue}}});
  auto meshes = all<pl::MeshShape>(p);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_TRUE(all<pl::PathShape>(p).empty()) << "no outline without a stroke";
  std::vector<std::uint32_t> want;
  // Point i on the top and point 9 - i on the bottom share an x. Each step between neighbours is a
  // quad split into two triangles: for i = 0 that is 0, 1, 8 and 0, 8, 9. This relies on the
  // bottom edge being listed right to left.
  for (std::uint32_t i = 0; i < 4; ++i) want.insert(want.end(), {i, i + 1, 8 - i, i, 8 - i, 9 - i});
  EXPECT_EQ(meshes[0].indices, want);
}

TEST(PaintPrims, ConvexityIgnoresStraightTurns) {
  // The point (5, 0) lies on a straight edge, so its turn has a cross product of zero. It must
  // count neither for nor against convexity.
  std::vector<pl::Vec2> square_with_midpoint{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}};
  // The notch at (4, 5) turns the opposite way from the other three corners, which is what makes
  // the shape concave.
  std::vector<pl::Vec2> arrow{{0, 0}, {10, 5}, {0, 10}, {4, 5}};
  EXPECT_TRUE(ui::chartview::is_convex(square_with_midpoint));
  EXPECT_FALSE(ui::chartview::is_convex(arrow));
}

TEST(PaintPrims, WedgesAreMeshesClockwiseFromTwelve) {
  struct Case {
    float start, end;
    std::uint32_t segments;
  } cases[] = {{0, 2 * kPi, 125}, {0, 0.01f, 2}, {1, 1, 2}, {0, 100, 400}};
  for (auto c : cases) {
    EXPECT_EQ(ui::chartview::prim_wedge_segments(c.start, c.end), c.segments);
    auto mesh = all<pl::MeshShape>(paint({{Prim::Wedge{50, 50, 10, 0, c.start, c.end, kBlue}}})).at(0);
    // The mesh holds an outer and an inner point for each segment boundary, one boundary more than
    // there are segments, and two triangles per segment.
    EXPECT_EQ(mesh.points.size(), 2 * (c.segments + 1u));
    EXPECT_EQ(mesh.indices.size(), 6u * c.segments);
  }
  // A quarter pie at origin (100, 0), scale 2: starts at twelve o'clock, ends at three.
  auto p = paint({{Prim::Wedge{50, 50, 10, 0, 0, kPi / 2, kBlue, chart::Stroke{kBlue, 1}}}}, 100, 0, 2);
  auto mesh = all<pl::MeshShape>(p).at(0);
  EXPECT_NEAR(mesh.points[0].x, 200, 1e-3);
  EXPECT_NEAR(mesh.points[0].y, 80, 1e-3);
  EXPECT_EQ(mesh.points[1], (pl::Vec2{200, 100})) << "pie: the inner point is the centre";
  // Points alternate outer, inner, so the last outer point is the second from the end.
  auto last = mesh.points[mesh.points.size() - 2];
  EXPECT_NEAR(last.x, 220, 1e-3);
  EXPECT_NEAR(last.y, 100, 1e-3);
  auto outline = all<pl::PathShape>(p).at(0);
  EXPECT_TRUE(outline.closed);
  EXPECT_EQ(outline.points.size(), 31u + 1 + 1) << "31 segments of outer arc, then the centre";
  EXPECT_EQ(outline.points.back(), (pl::Vec2{200, 100}));
  EXPECT_FLOAT_EQ(outline.stroke.width, 2);
}

TEST(PaintPrims, DoughnutWedgeLeavesTheMiddleEmpty) {
  auto p = paint({{Prim::Wedge{0, 0, 10, 5, 0, kPi, kBlue, chart::Stroke{kBlue, 1}}}});
  auto mesh = all<pl::MeshShape>(p).at(0);
  // Odd indices are the inner points. All of them must lie at the inner radius of 5, not at the
  // centre as in a pie.
  for (std::size_t i = 1; i < mesh.points.size(); i += 2)
    EXPECT_NEAR(std::hypot(mesh.points[i].x, mesh.points[i].y), 5, 1e-3);
  auto outline = all<pl::PathShape>(p).at(0).points;
  std::uint32_t m = ui::chartview::prim_wedge_segments(0, kPi);
  // Both arcs contribute m + 1 points, the outer one first. Index m is thus the last outer point,
  // and the final point is back at twelve o'clock on the inner arc, at y = -5.
  ASSERT_EQ(outline.size(), 2 * (m + 1u));
  EXPECT_NEAR(outline[m].x, 0, 1e-3);  // outer arc ends at six o'clock
  EXPECT_NEAR(outline[m].y, 10, 1e-3);
  EXPECT_NEAR(outline[m + 1].y, 5, 1e-3);  // and comes back along the inner arc
  EXPECT_NEAR(outline.back().y, -5, 1e-3);
}

TEST(PaintPrims, TextsSitOnTheirAnchors) {
  using chart::HAnchor;
  using chart::VAnchor;
  // 10 points are 40/3 units on screen; approx_width: "abcd" is then 80/3 wide and the
  // block 40/3 high.
  constexpr float k = ui::chartview::kPointUnits;
  struct Case {
    HAnchor h;
    VAnchor v;
    // The painted position is the top left corner of the text, so the anchor shifts it back by
    // none, half or all of the block. Right and Bottom, for example, give 50 - 80/3 = 23.33 and 50
    // - 40/3 = 36.67.
    pl::Vec2 pos;
  } cases[] = {{HAnchor::Left, VAnchor::Top, {50, 50}},
               {HAnchor::Center, VAnchor::Middle, {50 - 10 * k, 50 - 5 * k}},
               {HAnchor::Right, VAnchor::Bottom, {50 - 20 * k, 50 - 10 * k}}};
  for (auto c : cases) {
    auto t = all<pl::TextShape>(paint({{Prim::Text{"abcd", 50, 50, 10, kBlue, 0, false, c.h, c.v}}})).at(0);
    EXPECT_NEAR(t.pos.x, c.pos.x, 1e-3);
    EXPECT_NEAR(t.pos.y, c.pos.y, 1e-3);
    EXPECT_FLOAT_EQ(t.size, 10 * k);
    EXPECT_FALSE(t.rotated());
    EXPECT_EQ(t.family, "ui");
  }
  auto bold = all<pl::TextShape>(paint({{Prim::Text{"a", 5, 5, 10, kBlue, 0, true}}}, 0, 0, 2)).at(0);
  EXPECT_EQ(bold.family, "ui-bold");
  EXPECT_FLOAT_EQ(bold.size, 20 * k);
}

TEST(PaintPrims, RotatedTextTurnsAboutItsAnchor) {
  // An axis title reading upwards with centre anchors stays centred on its anchor.
  auto p = paint({{Prim::Text{"Revenue", 20, 60, 10, kBlue, -kPi / 2, false, chart::HAnchor::Center,
                              chart::VAnchor::Middle}}},
                 10, 10, 1);
  auto t = all<pl::TextShape>(p).at(0);
  // The pivot is the mapped anchor, (10 + 20, 10 + 60), and not the text's top left corner.
  EXPECT_EQ(t.pivot, (pl::Vec2{30, 70}));
  EXPECT_FLOAT_EQ(t.angle, -kPi / 2);
  pl::Rect box = pl::bounds(p.shapes()[0]);
  EXPECT_NEAR((box.min.x + box.max.x) / 2, 30, 1e-3);
  EXPECT_NEAR((box.min.y + box.max.y) / 2, 70, 1e-3);
  constexpr float k = ui::chartview::kPointUnits;
  // Seven letters at half the text size each make 35 x k along the line. After the quarter turn
  // that length becomes the height of the bounds, and the line height becomes the width.
  EXPECT_NEAR(box.height(), 35 * k, 1e-3) << "the text stands upright";
  EXPECT_NEAR(box.width(), 10 * k, 1e-3);
}

// A chart title that breaks lines paints as one text a line, each centred on the chart,
// the second below the first.
TEST(PaintPrims, ChartTitleLinesPaintCentredEachOnItsOwn) {
  model::features::Chart c;
  c.kind = model::features::ChartKind::Pie;
  c.title = "Revenue 2024\nby region";
  // The same measure serves layout and painting, so the widths used to place the lines match those
  // of the painted shapes.
  auto measure = [](std::string_view text, std::string_view, float size) {
    return static_cast<float>(text.size()) * size * 0.5f;
  };
  const ui::chartview::ScreenMeasure screen(measure, 1);
  const auto prims = chart::render::render(c, chart::ChartData{}, screen, 400, 300);
  pl::Painter p;
  ui::chartview::paint_prims(p, prims, 10, 20, 1, measure);
  const auto texts = all<pl::TextShape>(p);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "Revenue 2024");
  EXPECT_EQ(texts[1].text, "by region");
  // The chart is 400 wide and painted from x = 10, so its middle is at 210. Checking each line's
  // own middle tells centring apart from two lines that merely share a left edge.
  for (const auto& t : texts) EXPECT_NEAR(t.pos.x + t.width / 2, 10 + 200, 1e-3) << t.text;
  EXPECT_GT(texts[1].pos.y, texts[0].pos.y + texts[0].size);
}

// Axis titles of two lines paint clear of the axis labels: no painted title line meets a
// tick or category label.
TEST(PaintPrims, AxisTitleLinesPaintClearOfTheLabels) {
  auto measure = [](std::string_view text, std::string_view, float size) {
    return static_cast<float>(text.size()) * size * 0.5f;
  };
  const ui::chartview::ScreenMeasure screen(measure, 1);
  chart::ChartData d;
  chart::SeriesData s;
  s.name = "Takings";
  s.values = {120, 340, 90};
  d.series.push_back(s);
  d.categories = {"North", "South", "West"};
  const std::vector<std::string> title_lines{"Amount (USD)", "thousands", "Region", "second line"};
  for (const auto kind : {model::features::ChartKind::ColumnClustered, model::features::ChartKind::BarClustered,
                          model::features::ChartKind::Line}) {
    SCOPED_TRACE(static_cast<int>(kind));
    model::features::Chart c;
    c.kind = kind;
    c.y_title = "Amount (USD)\nthousands";
    c.x_title = "Region\nsecond line";
    pl::Painter p;
    ui::chartview::paint_prims(p, chart::render::render(c, d, screen, 400, 300), 0, 0, 1, measure);
    std::vector<std::pair<std::string, pl::Rect>> titles, labels;
    for (const auto& shape : p.shapes())
      if (const auto* t = std::get_if<pl::TextShape>(&shape)) {
        const bool title = std::ranges::find(title_lines, t->text) != title_lines.end();
        // The series name is neither an axis title nor an axis label, so it is left out of both
        // lists.
        if (t->text != "Takings") (title ? titles : labels).emplace_back(t->text, pl::bounds(shape));
      }
    // Two axes with two title lines each give four, and three categories plus at least two ticks
    // give five labels. Without these counts the overlap loop could pass with nothing to compare.
    ASSERT_EQ(titles.size(), 4u);
    ASSERT_GE(labels.size(), 5u);
    for (const auto& [tt, tb] : titles)
      for (const auto& [lt, lb] : labels)
        EXPECT_FALSE(tb.min.x < lb.max.x && lb.min.x < tb.max.x && tb.min.y < lb.max.y && lb.min.y < tb.max.y)
            << tt << " over " << lt;
  }
}

TEST(PaintPrims, LaterPrimitivesPaintOver) {
  // Three different kinds are used so that the order of the shapes can be read from their types;
  // list order is paint order.
  auto p = paint({{Prim::Circle{5, 5, 2, kBlue}}, {Prim::Rect{0, 0, 4, 4, 0, kBlue}}, {Prim::Text{"x", 1, 1}}});
  ASSERT_EQ(p.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<pl::CircleShape>(p.shapes()[0]));
  EXPECT_TRUE(std::holds_alternative<pl::RectShape>(p.shapes()[1]));
  EXPECT_TRUE(std::holds_alternative<pl::TextShape>(p.shapes()[2]));
}

TEST(ScreenMeasure, MeasuresAtThePaintedSizeInChartUnits) {
  std::vector<std::string> families;
  auto hinted = [&](std::string_view text, std::string_view family, float size) {
    families.emplace_back(family);
    return std::round(static_cast<float>(text.size()) * size * 0.55f);  // whole pixels, like hinting
  };
  ui::chartview::ScreenMeasure small(hinted, 0.5f), large(hinted, 2);
  float a = small.text_width("Quarterly total", false, 10), b = large.text_width("Quarterly total", true, 10);
  // Rounding to a whole pixel shifts a width by up to half a pixel, which is 1 chart unit at scale
  // 0.5 and 0.25 at scale 2. The tolerance of 2 covers both together.
  EXPECT_NEAR(a, b, 2) << "nearly the same at both scales";
  EXPECT_NEAR(b, 15 * 5.5f * ui::chartview::kPointUnits, 0.5f);
  // This also shows that bold text is measured in the bold family. It is compared before the later
  // measurements, because the callback adds to the same list on each call.
  EXPECT_EQ(families, (std::vector<std::string>{"ui", "ui-bold"}));
  EXPECT_FLOAT_EQ(small.text_width("", false, 10), 0);
  ui::chartview::ScreenMeasure zero(hinted, 0);
  EXPECT_TRUE(std::isfinite(zero.text_width("abc", false, 10))) << "scale taken as at least 0.01";
}

}  // namespace
