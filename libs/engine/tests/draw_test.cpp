// Ink through Session::run: the tool switches, strokes kept as Ink shapes, reading a
// stroke's point text back, and recognising a stroke as a regular shape.
#include <cmath>
#include <numbers>

#include "engine/draw.h"
#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace {

using model::features::AnchorMode;
using model::features::Shape;
using model::features::ShapeKind;
using model::style::Color;
using engine::cmd::draw::parse_points;

json pts(std::initializer_list<std::pair<double, double>> list) {
  json out = json::array();
  for (auto [x, y] : list) out.push_back({x, y});
  return out;
}

const Shape& last_shape(Agent& a) { return a.sheet().shapes.back(); }

TEST(DrawTools, PenAndEraserSwitchEachOther) {
  Agent a;
  EXPECT_EQ(a.ok("draw.pen"), (json{{"color", ""}, {"tool", "pen"}, {"width", 0}}));
  EXPECT_EQ(a.ok("draw.pen").dump(), R"({"color":"","tool":"","width":0.0})");
  EXPECT_EQ(a.ok("draw.eraser"), (json{{"tool", "eraser"}}));
  EXPECT_EQ(a.ok("draw.pen", {{"on", true}})["tool"], "pen");
  EXPECT_EQ(a.ok("draw.pen", {{"on", true}})["tool"], "pen");  // on stays on
  EXPECT_EQ(a.ok("draw.eraser", {{"on", false}}), (json{{"tool", ""}}));  // switches the pen off too
  EXPECT_EQ(a.ok("draw.eraser", {{"on", "yes"}})["tool"], "eraser");  // not a boolean: toggles
  EXPECT_EQ(a.ok("draw.lasso"), json());
  EXPECT_EQ(a.session.ink_tool, "");
  // Tool commands are journalled but leave no undo step.
  EXPECT_EQ(a.session.journal.back().id, "draw.lasso");
  EXPECT_TRUE(a.doc().undo.empty());
}

TEST(DrawTools, PenColourAndWidth) {
  struct Case {
    json params;
    std::string color;
    double width;
  };
  const Case cases[] = {
      {{{"width", 100}}, "", 40},
      {{{"width", 0.1}}, "", 0.5},
      {{{"width", 3.25}, {"color", "not checked"}}, "not checked", 3.25},
      {{{"width", "3"}, {"color", 5}}, "", 0},
  };
  for (const auto& c : cases) {
    Agent a;
    auto r = a.ok("draw.pen", c.params);
    EXPECT_EQ(r["color"], c.color) << c.params.dump();
    EXPECT_EQ(r["width"].get<double>(), c.width) << c.params.dump();
    EXPECT_EQ(a.session.pen_width, c.width);
  }
  Agent a;
  a.ok("draw.pen", {{"color", "#FF0000"}, {"width", 5}});
  a.ok("draw.pen", {{"color", ""}});
  EXPECT_EQ(a.session.pen_color, "");
  EXPECT_EQ(a.session.pen_width, 5);
}

TEST(DrawStroke, DefaultsAndPointText) {
  Agent a;
  EXPECT_EQ(a.ok("draw.stroke", {{"points", pts({{10, 20}, {22.5, 23}, {50, 38.2}})}}), (json{{"shape", 1}}));
  const Shape& s = last_shape(a);
  EXPECT_EQ(s.kind, ShapeKind::Ink);
  EXPECT_EQ(s.text, "0.0,0.0;12.5,3.0;40.0,18.2");
  EXPECT_EQ(s.line, Color::rgb(0x1F5FC9));
  EXPECT_EQ(s.fill, Color::rgb(0x020000));
  EXPECT_EQ(s.anchor.cell, at("A2"));  // y 20 starts the second row (20 pixels high)
  EXPECT_EQ(s.anchor.dx, 10);
  EXPECT_EQ(s.anchor.dy, 0);
  EXPECT_FLOAT_EQ(s.anchor.width, 40);
  EXPECT_FLOAT_EQ(s.anchor.height, 18.2f);
  EXPECT_EQ(s.anchor.mode, AnchorMode::Absolute);
  EXPECT_EQ(s.format, model::features::ShapeFormat{});
  a.ok("edit.undo");
  EXPECT_TRUE(a.sheet().shapes.empty());
}

TEST(DrawStroke, AnchorFollowsTheSheetsOwnLineSizes) {
  Agent a;
  model::features::LineInfo wide;
  wide.size = 100;
  a.sheet_mut().cols.set(0, wide);  // column A 100 wide: C starts at 100 + 64
  const double c_left = 164, d_top = 60;
  a.ok("draw.stroke", {{"points", pts({{c_left + 5, d_top + 3}, {c_left + 20, d_top + 10}})}});
  EXPECT_EQ(last_shape(a).anchor.cell, at("C4"));
  EXPECT_FLOAT_EQ(last_shape(a).anchor.dx, 5);
  EXPECT_FLOAT_EQ(last_shape(a).anchor.dy, 3);
}

TEST(DrawStroke, ColourAndWidthSources) {
  struct Case {
    json pen;
    json params;
    Color line, fill;
  };
  const Case cases[] = {
      {json::object(), {{"width", 2.5}}, Color::rgb(0x1F5FC9), Color::rgb(0x030000)},  // half away from zero
      {json::object(), {{"width", 0.1}}, Color::rgb(0x1F5FC9), Color::rgb(0x010000)},  // 0.5 rounds to 1
      {json::object(), {{"width", 99}}, Color::rgb(0x1F5FC9), Color::rgb(0x280000)},   // 40
      {json::object(), {{"color", " 80ff0000 "}}, Color::rgb(0xFF0000), Color::rgb(0x020000)},
      {json::object(), {{"color", "blue"}}, Color::rgb(0x1F5FC9), Color::rgb(0x020000)},
      {{{"color", "#00FF00"}, {"width", 7}}, json::object(), Color::rgb(0x00FF00), Color::rgb(0x070000)},
      {{{"color", "#00FF00"}, {"width", 7}}, {{"color", "#0000FF"}, {"width", 1}}, Color::rgb(0x0000FF),
       Color::rgb(0x010000)},
  };
  for (const auto& c : cases) {
    Agent a;
    if (!c.pen.empty()) a.ok("draw.pen", c.pen);
    json p = c.params;
    p["points"] = pts({{0, 0}, {5, 5}});
    a.ok("draw.stroke", p);
    EXPECT_EQ(last_shape(a).line, c.line) << c.pen.dump() << p.dump();
    EXPECT_EQ(last_shape(a).fill, c.fill) << c.pen.dump() << p.dump();
  }
}

TEST(DrawStroke, PointsKeptAndSkipped) {
  Agent a;
  a.ok("draw.stroke", {{"points", json::array({{5, 5}, {50, 5}, "x", {7}, {1, "2"}, {8, 9, 10}})}});
  EXPECT_EQ(last_shape(a).text, "0.0,0.0;45.0,0.0;3.0,4.0");

  // One point twice: a box of at least 1 by 1.
  a.ok("draw.stroke", {{"points", pts({{10, 20}, {10, 20}})}});
  EXPECT_EQ(last_shape(a).text, "0.0,0.0;0.0,0.0");
  EXPECT_EQ(last_shape(a).anchor.width, 1);
  EXPECT_EQ(last_shape(a).anchor.height, 1);

  // Negative coordinates: the box starts at 0 and the offsets stay negative.
  a.ok("draw.stroke", {{"points", pts({{-10, 5}, {-4, 15}})}});
  EXPECT_EQ(last_shape(a).text, "-10.0,0.0;-4.0,10.0");
  EXPECT_EQ(last_shape(a).anchor.cell, at("A1"));
  EXPECT_EQ(last_shape(a).anchor.width, 1);

  json many = json::array();
  for (int i = 0; i < 25'000; ++i) many.push_back({i % 100, i % 7});
  a.ok("draw.stroke", {{"points", many}});
  EXPECT_EQ(parse_points(last_shape(a).text).size(), 20'000u);

  const std::string too_few = "invalid parameters for `draw.stroke`: a stroke needs at least two points";
  for (const json& p : {json::object(), json{{"points", "1,2;3,4"}}, json{{"points", pts({{1, 2}})}},
                        json{{"points", json::array({{1, 2}, {3}})}}})
    EXPECT_EQ(a.fails("draw.stroke", p), too_few) << p.dump();
  EXPECT_EQ(a.sheet().shapes.size(), 4u);

  // Points beyond the sheet's extent are skipped like other unusable points, so the box
  // stays finite; with them gone too few may be left.
  a.ok("draw.stroke", {{"points", pts({{1e300, 0}, {5, 5}, {-1e300, 3}, {9, 1e40}, {7, 8}})}});
  EXPECT_EQ(last_shape(a).text, "0.0,0.0;2.0,3.0");
  EXPECT_EQ(last_shape(a).anchor.width, 2);
  EXPECT_EQ(a.fails("draw.stroke", {{"points", pts({{1e300, 0}, {5, 5}})}}), too_few);

  // One decimal, correctly rounded from the binary value, exact ties to even.
  a.ok("draw.stroke", {{"points", pts({{0, 0}, {0.25, 0.75}, {0.35, 12.25}})}});
  EXPECT_EQ(last_shape(a).text, "0.0,0.0;0.2,0.8;0.3,12.2");
}

TEST(DrawParsePoints, ReadsWhatStrokesWrite) {
  struct Case {
    std::string_view text;
    std::vector<std::pair<float, float>> points;
  };
  const Case cases[] = {
      {"", {}},
      {"1,2;x,3;4,5", {{1, 2}, {4, 5}}},
      {"1,2;", {{1, 2}}},
      {" 1,2;3,4", {{3, 4}}},  // no blanks allowed
      {"1,2,3;4", {}},         // split at the first comma: "2,3" is no number
      {"-1.5,0.25;1e2,7", {{-1.5f, 0.25f}, {100, 7}}},
      {"inf,1;nan,2;1e99,3", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_points(c.text), c.points) << c.text;
}

// Draws an outline through `corners` (closed when the last equals the first), a point every few units.
json outline(std::vector<std::pair<double, double>> corners) {
  json out = json::array();
  for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
    auto [x0, y0] = corners[i];
    auto [x1, y1] = corners[i + 1];
    for (int k = 0; k < 10; ++k) out.push_back({x0 + (x1 - x0) * k / 10, y0 + (y1 - y0) * k / 10});
  }
  out.push_back({corners.back().first, corners.back().second});
  return out;
}

TEST(DrawInkToShape, RecognisesTheOutline) {
  json circle = json::array();
  for (int k = 0; k <= 36; ++k) {
    double t = k * std::numbers::pi / 18;
    circle.push_back({100 + 50 * std::cos(t), 100 + 50 * std::sin(t)});
  }
  struct Case {
    const char* what;
    json points;
    std::string kind;
  };
  const Case cases[] = {
      {"square", outline({{100, 100}, {200, 100}, {200, 200}, {100, 200}, {100, 100}}), "Rectangle"},
      {"circle", circle, "Ellipse"},
      {"triangle", outline({{150, 100}, {200, 200}, {100, 200}, {150, 100}}), "Triangle"},
      {"open stroke", outline({{100, 100}, {200, 150}}), "Line"},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("draw.stroke", {{"points", c.points}, {"color", "#112233"}});
    EXPECT_EQ(a.ok("draw.inkToShape"), (json{{"kind", c.kind}})) << c.what;
    const Shape& s = last_shape(a);
    EXPECT_EQ(s.text, "") << c.what;
    EXPECT_EQ(s.line, Color::rgb(0x112233));
    EXPECT_EQ(s.fill, c.kind == "Line" ? Color::rgb(0x112233) : Color()) << c.what;
    EXPECT_EQ(s.anchor.mode, AnchorMode::Absolute);
  }
}

TEST(DrawInkToShape, PicksTheStrokeAndUndoes) {
  Agent a;
  a.ok("draw.stroke", {{"points", pts({{0, 0}, {100, 0}})}});   // id 1
  a.ok("insert.shape");                                         // id 2
  a.ok("draw.stroke", {{"points", pts({{0, 0}, {0, 100}})}});   // id 3
  a.ok("insert.shape");                                         // id 4
  const std::string none = "invalid parameters for `draw.inkToShape`: no ink stroke to convert";
  EXPECT_EQ(a.fails("draw.inkToShape", {{"id", 2}}), none);
  EXPECT_EQ(a.fails("draw.inkToShape", {{"id", 99}}), none);

  // Without an id the front-most stroke; a negative or fractional id counts as absent.
  a.ok("draw.inkToShape", {{"id", -1}});
  EXPECT_EQ(a.sheet().shapes[2].kind, ShapeKind::Line);
  EXPECT_EQ(a.sheet().shapes[0].kind, ShapeKind::Ink);
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().shapes[2].kind, ShapeKind::Ink);
  EXPECT_EQ(a.sheet().shapes[2].text, "0.0,0.0;0.0,100.0");
  a.ok("draw.inkToShape", {{"id", 1}});
  EXPECT_EQ(a.sheet().shapes[0].kind, ShapeKind::Line);
  EXPECT_EQ(a.sheet().shapes[0].id, 1u);
  a.ok("draw.inkToShape");
  a.fails("draw.inkToShape");

  // A stroke whose text holds no readable point becomes a line.
  a.sheet_mut().shapes.mut(1).kind = ShapeKind::Ink;
  a.sheet_mut().shapes.mut(1).text = "garbage";
  EXPECT_EQ(a.ok("draw.inkToShape", {{"id", 2}}), (json{{"kind", "Line"}}));
}

// Strokes are shared with the undo snapshots, not copied; an edit of one shape gives the
// edited workbook its own copy of that shape alone, and undo and redo bring back each side.
TEST(DrawStrokes, SharedWithUndoAndSeparatedOnWrite) {
  Agent a;
  a.ok("draw.stroke", {{"points", pts({{0, 0}, {100, 0}, {100, 50}})}});  // id 1
  a.ok("draw.stroke", {{"points", pts({{5, 5}, {60, 70}})}});             // id 2
  const auto before = a.doc().workbook;
  const std::string* first_text = &before->sheets[0]->shapes[0].text;
  const Shape second = before->sheets[0]->shapes[1];
  // The second stroke's snapshot holds the first stroke itself.
  const auto& snapshot = *a.doc().undo.back().workbook;
  EXPECT_EQ(&snapshot.sheets[0]->shapes[0].text, first_text);

  a.ok("chart.shapeFill", {{"kind", "shape"}, {"id", 2}, {"color", "#00FF00"}});
  const auto& after = a.sheet();
  EXPECT_EQ(after.shapes[1].fill, Color::from_hex("#00FF00"));
  EXPECT_EQ(before->sheets[0]->shapes[1], second);           // the snapshot's side is unchanged
  EXPECT_EQ(&after.shapes[0].text, first_text);               // the other stroke still shared
  EXPECT_NE(&after.shapes[1], &before->sheets[0]->shapes[1]);  // the edited one is its own

  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().shapes[1], second);
  a.ok("edit.redo");
  EXPECT_EQ(a.sheet().shapes[1].fill, Color::from_hex("#00FF00"));
  a.ok("edit.undo");
  a.ok("edit.undo");
  ASSERT_EQ(a.sheet().shapes.size(), 1u);
  EXPECT_EQ(&a.sheet().shapes[0].text, first_text);

  // A copy of the sheet written directly separates the same way.
  model::sheet::Sheet copy = a.sheet();
  copy.shapes.mut(0).text = "1,1;2,2";
  EXPECT_EQ(a.sheet().shapes[0].text, "0.0,0.0;100.0,0.0;100.0,50.0");
  copy.shapes.mut().front().kind = ShapeKind::Line;
  EXPECT_EQ(a.sheet().shapes[0].kind, ShapeKind::Ink);
}

TEST(DrawCommands, NeedAWorkbook) {
  engine::Session s;
  for (const char* id : {"draw.pen", "draw.eraser", "draw.lasso", "draw.stroke", "draw.inkToShape"})
    EXPECT_EQ(s.run(id, json::object()).error(),
              std::string("command `") + id + "` is not available right now: no workbook open");
}

}  // namespace
