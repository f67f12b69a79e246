/*
 * Checks how a sheet's shapes, pictures, charts and slicers are placed, painted and hit. Most
 * tests add objects to a workbook, call paint_objects on a recording painter and then read back
 * the shapes recorded between an object's start and end markers. Those indexes refer to the
 * current recording only, so each new paint() makes the earlier ones useless. Other tests call
 * object_rect, hit, ink_points or selection_frame directly, and the last two paint whole grid
 * frames to check layering and right-to-left mirroring.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/chartview/objects.h"
#include "ui/icons.h"
#include "ui/grid/view.h"
#include "ui/platform/image.h"
#include "ui/theme.h"
#include "xlsx/read.h"

#include "../../xlsx/tests/drawing_fixtures.h"

namespace ui::chartview {
namespace {

using model::features::Anchor;
using model::features::ShapeKind;
using platform::CircleShape;
using platform::ImageShape;
using platform::LineShape;
using platform::PathShape;
using platform::RectShape;
using platform::TextShape;
namespace style = model::style;

// The cell text has to parse, since the result is dereferenced unchecked. The offsets and sizes
// are in sheet units and get scaled only when a rectangle is computed.
Anchor anchor(std::string_view cell, float dx, float dy, float w, float h) {
  Anchor a;
  a.cell = *core::addr::CellRef::parse(cell);
  a.dx = dx;
  a.dy = dy;
  a.width = w;
  a.height = h;
  return a;
}

// The shade fills all four channels, so it sets the alpha as well. Two pictures of equal size
// differ only in this byte, which lets a test make different files of the same length.
std::vector<std::uint8_t> png_bytes(int w, int h, std::uint8_t shade) {
  platform::Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4, shade)};
  return *platform::encode_png(img);
}

// Stands in for the graphics side and counts the textures made and given back. Ids start at 100
// and go up by one, so a test can tell from the id which upload a picture shows.
struct Counting {
  int uploads = 0, releases = 0;
  std::uintptr_t next = 100;
  // The returned callbacks hold a pointer to this object, so it must outlive them and must not be
  // moved or copied to another place while they are in use.
  cell_pictures::Uploader uploader() {
    return {[this](const platform::Image& i) {
              ++uploads;
              return std::optional<platform::Texture>(platform::Texture{next++, i.width, i.height});
            },
            [this](const platform::Texture&) { ++releases; }};
  }
};

// A sheet with its objects painted into a recording painter over an 800 x 600 grid.
class Objects : public ::testing::Test {
 protected:
  model::workbook::Workbook wb = model::workbook::Workbook::create();
  platform::Painter p;
  Counting counting;
  // Has to stay below counting: members are built in order and destroyed in reverse, so the
  // counter exists before the callbacks are made and is still there when the textures go.
  PictureTextures textures{counting.uploader()};
  ObjectsView view;
  Rect area{{0, 0}, {800, 600}};

  void SetUp() override {
    view.textures = &textures;
    sheet().shapes.reserve(64);  // references returned by shape() stay valid
  }
  model::sheet::Sheet& sheet() { return *wb.sheet_mut(0); }
  grid::Geo geo() { return grid::Geo::create(*wb.sheet(0), area, 0, 0); }
  // Ids are 10 plus the number of shapes, so the first is 10 and the second 11. The returned
  // reference points into the sheet's list, which is why SetUp reserves room; more than 64 shapes
  // could leave it dangling.
  model::features::Shape& shape(ShapeKind kind, Anchor a, std::string text = {}) {
    model::features::Shape s;
    s.id = static_cast<std::uint32_t>(10 + sheet().shapes.size());
    s.kind = kind;
    s.anchor = a;
    s.text = std::move(text);
    sheet().shapes.push_back(s);
    return sheet().shapes.mut().back();
  }
  // Starts from an empty recording, so marker indexes begin anew and results of an earlier paint()
  // must not be used with the new shapes.
  std::vector<PaintedObject> paint() {
    p.clear();
    return paint_objects(p, geo(), wb, 0, *wb.sheet(0), view);
  }
  template <class S>
  std::vector<S> all(std::size_t from = 0, std::size_t to = SIZE_MAX) const {
    std::vector<S> out;
    // The range is half open and capped at the recording's size, so the default end means
    // everything up to the last shape.
    for (std::size_t i = from; i < std::min(to, p.size()); ++i)
      if (auto* x = std::get_if<S>(&p.shapes()[i])) out.push_back(*x);
    return out;
  }
  // The shapes strictly between an object's markers.
  template <class S>
  std::vector<S> inside(const PaintedObject& o) const {
    return all<S>(o.start + 1, o.end);
  }
};

TEST_F(Objects, RectangleFromAnchorWithHeightRaisedToOnePoint) {
  auto g = geo();
  // The zero height is raised to one point, which is one scale unit on screen. Width gets no such
  // minimum, as the last check shows: an anchor 0 wide gives a rectangle 0 wide.
  Rect r = object_rect(g, anchor("B3", 10, 5, 100, 0));
  EXPECT_FLOAT_EQ(r.min.x, g.x(1) + 10 * g.scale);
  EXPECT_FLOAT_EQ(r.min.y, g.y(2) + 5 * g.scale);
  EXPECT_FLOAT_EQ(r.width(), 100 * g.scale);
  EXPECT_NEAR(r.height(), g.scale, 1e-4);
  EXPECT_FLOAT_EQ(object_rect(g, anchor("B3", 0, 0, 0, 20)).width(), 0);
}

TEST_F(Objects, KindsPaintInOrderBetweenMarkersAndOffscreenOnesAreSkipped) {
  shape(ShapeKind::Rectangle, anchor("B2", 0, 0, 50, 30));
  shape(ShapeKind::Rectangle, anchor("A5000", 0, 0, 50, 30));  // far below the visible rows
  model::features::Image img;
  img.id = 40;
  img.anchor = anchor("A1", 0, 0, 40, 40);
  // Three bytes that aren't a picture, so decoding fails and the placeholder card is painted.
  img.data = {1, 2, 3};
  sheet().images.push_back(img);
  model::features::Chart chart;
  chart.id = 50;
  chart.anchor = anchor("D2", 0, 0, 200, 100);
  sheet().charts.push_back(chart);

  auto painted = paint();
  // Four objects were added, and the one at row 5000 leaves no entry at all. The rest come as
  // shape, picture, chart, whatever their ids are.
  ASSERT_EQ(painted.size(), 3u);
  for (const auto& o : painted) {
    ASSERT_LT(o.start, o.end);
    // A marker is a path without points: it draws nothing but takes up an index in the recording.
    EXPECT_TRUE(std::get<PathShape>(p.shapes()[o.start]).points.empty());
    EXPECT_TRUE(std::get<PathShape>(p.shapes()[o.end]).points.empty());
  }
  EXPECT_LT(painted[0].end, painted[1].start);
  EXPECT_LT(painted[1].end, painted[2].start);
  auto g = geo();
  EXPECT_EQ(painted[0].rect, object_rect(g, sheet().shapes[0].anchor));
  // The undecodable picture shows a light grey card; the chart its shadow and white card first.
  auto grey = inside<RectShape>(painted[1]);
  ASSERT_EQ(grey.size(), 1u);
  EXPECT_EQ(grey[0].fill, Color::rgb(0xE6, 0xE6, 0xE6));
  // The chart's own drawing follows its card.
  auto card = inside<RectShape>(painted[2]);
  // At least two and not exactly two, because the chart's own drawing may add more rectangles
  // after the shadow and the card.
  ASSERT_GE(card.size(), 2u);
  EXPECT_EQ(card[0].fill, (Color{0, 0, 0, 18}));
  EXPECT_FLOAT_EQ(card[0].rect.min.y, painted[2].rect.min.y + 1.5f);
  EXPECT_EQ(card[1].fill, Color::rgb(255, 255, 255));
  // The painter is left clipped to the cells area.
  EXPECT_EQ(std::get<platform::ClipShape>(p.shapes().back()).rect, g.cells());
}

TEST_F(Objects, ShapeKinds) {
  auto& rect = shape(ShapeKind::Rectangle, anchor("B2", 0, 0, 100, 50));
  rect.fill = style::Color::rgb(0x112233);
  auto& round = shape(ShapeKind::RoundedRectangle, anchor("B2", 0, 0, 100, 50));
  round.format.no_line = true;
  shape(ShapeKind::Ellipse, anchor("B2", 0, 0, 100, 50));
  auto& tri = shape(ShapeKind::Triangle, anchor("B2", 0, 0, 100, 50));
  tri.line = style::Color::theme(12, 0);  // past the theme's colours: black
  shape(ShapeKind::Line, anchor("B2", 0, 0, 100, 50));
  shape(ShapeKind::Arrow, anchor("B2", 0, 0, 100, 50));
  auto painted = paint();
  ASSERT_EQ(painted.size(), 6u);
  const Color grey = Color::rgb(0x60, 0x60, 0x60);
  float scale = geo().scale;

  auto r = inside<RectShape>(painted[0]);
  // Fill and outline are separate rectangles, in that order. Both are recorded even when one is
  // transparent, as the rounded rectangle below shows with no fill set and its line turned off.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].fill, Color::rgb(0x11, 0x22, 0x33));
  EXPECT_EQ(r[1].stroke, (platform::Stroke{1, grey}));
  // The outline lies inside the rectangle.
  EXPECT_FLOAT_EQ(r[1].rect.min.x, painted[0].rect.min.x + 0.5f);
  EXPECT_FLOAT_EQ(r[1].rect.max.y, painted[0].rect.max.y - 0.5f);

  auto rr = inside<RectShape>(painted[1]);
  ASSERT_EQ(rr.size(), 2u);
  EXPECT_FLOAT_EQ(rr[0].rounding, std::round(scale * 10));
  EXPECT_TRUE(rr[0].fill.transparent());
  EXPECT_TRUE(rr[1].stroke.color.transparent());

  auto el = inside<PathShape>(painted[2]);
  ASSERT_EQ(el.size(), 1u);
  // The ellipse is a closed polygon of 64 points that starts at its rightmost point.
  EXPECT_EQ(el[0].points.size(), 64u);
  EXPECT_TRUE(el[0].closed);
  EXPECT_FLOAT_EQ(el[0].points[0].x, painted[2].rect.max.x);

  auto t = inside<PathShape>(painted[3]);
  ASSERT_EQ(t.size(), 1u);
  Rect b = painted[3].rect;
  // The points run from the middle of the top edge to the bottom right and then to the bottom
  // left.
  EXPECT_EQ(t[0].points, (std::vector<Vec2>{{(b.min.x + b.max.x) / 2, b.min.y}, b.max, {b.min.x, b.max.y}}));
  EXPECT_EQ(t[0].stroke, (platform::Stroke{1, Color::rgb(0, 0, 0)}));

  auto l = inside<LineShape>(painted[4]);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].a, painted[4].rect.min);
  EXPECT_EQ(l[0].b, painted[4].rect.max);
  // A line without a width of its own is 2 pixels wide, while the outline of a closed shape is 1.
  EXPECT_EQ(l[0].stroke, (platform::Stroke{2, grey}));

  // The arrow: the segment, then a filled head at the bottom-right.
  EXPECT_EQ(inside<LineShape>(painted[5]).size(), 1u);
  auto head = inside<PathShape>(painted[5]);
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(head[0].points[0], painted[5].rect.max);
  EXPECT_TRUE(head[0].closed);
  EXPECT_EQ(head[0].fill, grey);
}

// Shapes as another writer saves them: one styled only through the theme draws in the
// theme's accent with light text and its outline as wide as the theme's line style (1 point
// by default, 2 in a theme that says so); an arrow 2.25 points wide draws 3 pixels wide at 100 %.
TEST_F(Objects, ThemeStyledShapeAndFileOutlineWidths) {
  // Drawing files measure line widths at 12700 units to the point, so 25400 is 2 points. It is the
  // second entry of the list, so the shape has to pick that one and not the first or the last. The
  // empty list leaves the default of 1 point.
  for (const auto& [widths, points] : {std::pair{std::vector<int>{}, 1.f}, std::pair{std::vector<int>{6350, 25400, 38100}, 2.f}}) {
    SCOPED_TRACE(points);
    auto read = xlsx::read::read_xlsx(drawing_fixtures::themed_shape_book(widths));
    ASSERT_TRUE(read.has_value()) << read.error().display();
    // This replaces the whole workbook, including the sheet whose list SetUp had reserved, so
    // references taken from shape() before this would no longer be valid.
    wb = std::move(read->first);
    auto painted = paint();
    ASSERT_EQ(painted.size(), 2u);
    const float scale = geo().scale;
    const std::uint32_t accent = drawing_fixtures::kAccent1;
    auto box = inside<RectShape>(painted[0]);
    ASSERT_EQ(box.size(), 2u);
    // The accent is packed as red, green, blue from the high byte down; each cast keeps the lowest
    // 8 bits after the shift.
    EXPECT_EQ(box[0].fill, Color::rgb(static_cast<std::uint8_t>(accent >> 16), static_cast<std::uint8_t>(accent >> 8),
                                      static_cast<std::uint8_t>(accent)));
    // Points become pixels at 96 / 72, so 1 point is about 1.33 pixels and 2 points about 2.67,
    // before the scale is applied.
    EXPECT_FLOAT_EQ(box[1].stroke.width, points * 96.f / 72.f * scale);
    auto text = inside<TextShape>(painted[0]);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, "Styled");
    EXPECT_EQ(text[0].color, Color::rgb(255, 255, 255));
    auto line = inside<LineShape>(painted[1]);
    ASSERT_EQ(line.size(), 1u);
    // 2.25 points times 96 / 72 is exactly 3 pixels.
    EXPECT_FLOAT_EQ(line[0].stroke.width, 3 * scale);
    EXPECT_EQ(line[0].stroke.color, Color::rgb(255, 0, 0));
  }
}

TEST_F(Objects, ArrowHeadPointsAlongTheSegment) {
  shape(ShapeKind::Arrow, anchor("B2", 0, 0, 100, 0));
  auto painted = paint();
  auto head = inside<PathShape>(painted[0]);
  ASSERT_EQ(head.size(), 1u);
  auto segment = inside<LineShape>(painted[0]);
  ASSERT_EQ(segment.size(), 1u);
  Vec2 a = segment[0].a, tip = segment[0].b;
  EXPECT_EQ(head[0].points[0], tip);
  float len = std::hypot(tip.x - a.x, tip.y - a.y);
  // The unit vector along the segment; turning it a quarter gives (-d.y, d.x). The head reaches 10
  // back from the tip and 5 to either side. For a flat segment d is (1, 0), so its back corners
  // lie at (tip.x - 10, tip.y + 5) and (tip.x - 10, tip.y - 5).
  Vec2 d{(tip.x - a.x) / len, (tip.y - a.y) / len};
  Vec2 base{tip.x - 10 * d.x, tip.y - 10 * d.y};
  EXPECT_NEAR(head[0].points[1].x, base.x - 5 * d.y, 1e-4);
  EXPECT_NEAR(head[0].points[1].y, base.y + 5 * d.x, 1e-4);
  EXPECT_NEAR(head[0].points[2].x, base.x + 5 * d.y, 1e-4);
  EXPECT_NEAR(head[0].points[2].y, base.y - 5 * d.x, 1e-4);
}

// A line without height lies flat and one without width stands upright, each drawn at its
// own width; the box kept for finding them is a pixel tall.
TEST_F(Objects, FlatAndUprightLines) {
  auto& flat = shape(ShapeKind::Line, anchor("B2", 0, 0, 100, 0));
  // 1.5 points times 96 / 72 gives the 2 pixels expected below.
  flat.format.line_width = 1.5f;
  shape(ShapeKind::Arrow, anchor("D2", 0, 0, 0, 80));
  auto painted = paint();
  ASSERT_EQ(painted.size(), 2u);
  const float scale = geo().scale;
  auto l = inside<LineShape>(painted[0]);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].a, painted[0].rect.min);
  // The end point takes the top edge's y, because the rectangle is a point tall even for a flat
  // line. Drawing to its bottom corner would tilt the line.
  EXPECT_EQ(l[0].b, (Vec2{painted[0].rect.max.x, painted[0].rect.min.y}));
  EXPECT_FLOAT_EQ(l[0].stroke.width, 2 * scale);
  EXPECT_NEAR(painted[0].rect.height(), scale, 1e-4);
  auto up = inside<LineShape>(painted[1]);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].a.x, up[0].b.x);
  // The arrow has no width, so both ends share one x and its length is the anchor's height.
  EXPECT_FLOAT_EQ(up[0].b.y - up[0].a.y, 80 * scale);
  auto head = inside<PathShape>(painted[1]);
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(head[0].points[0], up[0].b);
}

TEST_F(Objects, ShapeTextDefaultsAndEditing) {
  // Only the id is kept, for the editing check further down.
  std::uint32_t box = shape(ShapeKind::TextBox, anchor("B2", 0, 0, 200, 100), "Notes").id;
  shape(ShapeKind::Rectangle, anchor("B10", 0, 0, 200, 100), "Mid");
  auto painted = paint();
  float scale = geo().scale;
  auto text = inside<TextShape>(painted[0]);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].color, Color::rgb(0, 0, 0));
  EXPECT_FLOAT_EQ(text[0].pos.x, painted[0].rect.min.x + 4);
  EXPECT_FLOAT_EQ(text[0].pos.y, painted[0].rect.min.y + 4);
  EXPECT_FLOAT_EQ(text[0].size, 14 * scale);
  EXPECT_EQ(text[0].family, "cell");
  auto mid = inside<TextShape>(painted[1]);
  ASSERT_EQ(mid.size(), 1u);
  EXPECT_EQ(mid[0].color, Color::rgb(255, 255, 255));
  Rect r = painted[1].rect;
  // Text in a rectangle is centred both ways, so its start plus half its width or size has to meet
  // the middle of the box. A text box instead starts 4 pixels in from its top-left corner, and
  // that inset isn't scaled.
  EXPECT_FLOAT_EQ(mid[0].pos.x + mid[0].width / 2, (r.min.x + r.max.x) / 2);
  EXPECT_FLOAT_EQ(mid[0].pos.y + mid[0].size / 2, (r.min.y + r.max.y) / 2);
  // Text is clipped to the object.
  auto clips = inside<platform::ClipShape>(painted[0]);
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips[0].rect, painted[0].rect);

  // While a shape is being edited its own text is left out, so it doesn't show through the editor.
  // Text in other shapes is still painted.
  view.editing = box;
  painted = paint();
  EXPECT_TRUE(inside<TextShape>(painted[0]).empty());
  EXPECT_EQ(inside<TextShape>(painted[1]).size(), 1u);
}

TEST_F(Objects, ShapeTextFormat) {
  auto& s = shape(ShapeKind::TextBox, anchor("B2", 0, 0, 200, 100), "Hi");
  s.format.align = model::features::ShapeTextAlign::Right;
  s.format.anchor = model::features::ShapeTextAnchor::Bottom;
  s.format.font_size = 30;
  s.format.bold = true;
  s.format.text_color = style::Color::rgb(0xFF0000);
  s.format.text_outline = std::pair{style::Color::rgb(0x0000FF), 2.f};
  auto painted = paint();
  float scale = geo().scale;
  auto text = inside<TextShape>(painted[0]);
  ASSERT_EQ(text.size(), 9u);  // eight outline copies, then the text
  // 30 points times 96 / 72 is 40 pixels, then times the scale.
  float size = 30 * 96.f / 72.f * scale;
  const TextShape& main = text.back();
  EXPECT_FLOAT_EQ(main.size, size);
  EXPECT_EQ(main.family, "cell-bold");
  EXPECT_EQ(main.color, Color::rgb(255, 0, 0));
  Rect r = painted[0].rect;
  EXPECT_FLOAT_EQ(main.pos.x + main.width, r.max.x - 4);
  EXPECT_FLOAT_EQ(main.pos.y + size, r.max.y - 4);
  // Half the outline's width in pixels: 2 points are about 2.67 pixels, so d is about 1.33 at
  // scale 1. The clamp keeps it between 0.5 and 20.
  float d = std::clamp(scale * (2 * 96.f / 72.f) * 0.5f, 0.5f, 20.f);
  EXPECT_EQ(text[0].color, Color::rgb(0, 0, 255));
  // The eight copies surround the text: the first is shifted up and left by d and the eighth down
  // and right by d. The text itself comes last and so covers their middle.
  EXPECT_FLOAT_EQ(text[0].pos.x, main.pos.x - d);
  EXPECT_FLOAT_EQ(text[0].pos.y, main.pos.y - d);
  EXPECT_FLOAT_EQ(text[7].pos.x, main.pos.x + d);
  EXPECT_FLOAT_EQ(text[7].pos.y, main.pos.y + d);
}

TEST_F(Objects, IconsByNameIgnoringCase) {
  struct Case {
    std::string name;
    bool drawn;
  };
  // Only the case of letters is ignored. A hyphen in place of the space makes a different name,
  // and an unknown name draws nothing.
  const Case cases[] = {{"Pie Chart", true}, {"pie chart", true}, {"pie-chart", false}, {"nothing", false}};
  for (const auto& c : cases) {
    sheet().shapes.clear();
    auto& s = shape(ShapeKind::Icon, anchor("B2", 0, 0, 32, 32), c.name);
    s.fill = style::Color::rgb(0x00FF00);
    auto painted = paint();
    ASSERT_EQ(painted.size(), 1u);
    // The icon is painted alone into a second painter to learn how many shapes it takes, so the
    // test needn't change when the icon's drawing does.
    platform::Painter direct;
    icons::paint(direct, painted[0].rect, icons::Icon::PieChart, Color::rgb(0, 255, 0));
    std::size_t drawn = 0;
    for (std::size_t i = painted[0].start + 1; i < painted[0].end; ++i)
      if (!std::holds_alternative<platform::ClipShape>(p.shapes()[i])) ++drawn;
    std::size_t expected = 0;
    for (const auto& d : direct.shapes())
      if (!std::holds_alternative<platform::ClipShape>(d)) ++expected;
    EXPECT_EQ(drawn, c.drawn ? expected : 0u) << c.name;
    // The icon's text is its name, never drawn as text.
    EXPECT_TRUE(inside<TextShape>(painted[0]).empty() || c.drawn) << c.name;
  }
}

TEST_F(Objects, InkStrokes) {
  // A piece counts only if it is exactly two numbers around one comma. So "bad", "5, 6" with its
  // space, "7,8,9" and the empty piece are dropped without affecting their neighbours, and three
  // of the seven pieces remain.
  EXPECT_EQ(ink_points("1,2;3.5,4;bad;5, 6;7,8,9;;-1,-2"), (std::vector<Vec2>{{1, 2}, {3.5f, 4}, {-1, -2}}));
  EXPECT_TRUE(ink_points("").empty());

  struct Case {
    int zoom;
    std::optional<std::uint32_t> fill;
    float width;
    std::uint8_t alpha;
  };
  // Pen width from the fill's red byte; a pen wider than 8 points is a highlighter's,
  // translucent at every zoom as on paper.
  const Case cases[] = {
      {100, 0x0C0000, 12 * 0.8f, 115},
      {80, 0x0C0000, 12 * 0.64f, 115},
      {100, 0x080000, 8 * 0.8f, 255},
      {100, std::nullopt, 2 * 0.8f, 255},
      {100, 0x000000, 1 * 0.8f, 255},
  };
  // A red byte of 12 gives 12 * 0.8 = 9.6 pixels at 100 % and 12 * 0.64 = 7.68 at 80 %. The second
  // is under 8 pixels but still translucent, because the limit applies to the pen's 12 points and
  // not to pixels. A pen of exactly 8 stays opaque, a missing fill means 2, and a red byte of 0 is
  // raised to 1.
  for (const auto& c : cases) {
    sheet().shapes.clear();
    sheet().zoom = static_cast<std::uint16_t>(c.zoom);
    auto& s = shape(ShapeKind::Ink, anchor("B2", 0, 0, 100, 100), "0,0;10,5;20,20");
    if (c.fill) s.fill = style::Color::rgb(*c.fill);
    s.line = style::Color::rgb(0x3366CC);
    auto painted = paint();
    auto stroke = inside<PathShape>(painted[0]);
    ASSERT_EQ(stroke.size(), 1u);
    EXPECT_FALSE(stroke[0].closed);
    EXPECT_NEAR(stroke[0].stroke.width, c.width, 1e-4) << c.zoom;
    EXPECT_EQ(stroke[0].stroke.color, (Color{0x33, 0x66, 0xCC, c.alpha})) << c.zoom;
    float scale = geo().scale;
    // Stroke points are measured from the object's top-left corner in sheet units, so they are
    // scaled and then added to it.
    EXPECT_FLOAT_EQ(stroke[0].points[1].x, painted[0].rect.min.x + 10 * scale);
    EXPECT_FLOAT_EQ(stroke[0].points[1].y, painted[0].rect.min.y + 5 * scale);
  }
  sheet().shapes.clear();
  // Only one piece parses, and a single point makes no stroke, so no path is recorded.
  shape(ShapeKind::Ink, anchor("B2", 0, 0, 100, 100), "1,1;x,y");
  auto painted = paint();
  EXPECT_TRUE(inside<PathShape>(painted[0]).empty());
}

TEST_F(Objects, SelectionFrame) {
  Rect r{{100, 100}, {200, 150}};
  selection_frame(p, r);
  auto outline = all<RectShape>();
  ASSERT_EQ(outline.size(), 1u);
  // The outline sits half a pixel outside the object, so its 1 pixel stroke touches the object's
  // edge without covering it.
  EXPECT_EQ(outline[0].rect, (Rect{{99.5f, 99.5f}, {200.5f, 150.5f}}));
  EXPECT_EQ(outline[0].stroke, (platform::Stroke{1, Color::rgb(0x78, 0x78, 0x78)}));
  auto handles = all<CircleShape>();
  ASSERT_EQ(handles.size(), 8u);
  // Four corners and four edge middles, row by row from the top. The middle row has only two
  // because the object's centre gets no handle.
  const Vec2 centres[] = {{100, 100}, {150, 100}, {200, 100}, {100, 125}, {200, 125}, {100, 150}, {150, 150}, {200, 150}};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(handles[i].center, centres[i]);
    EXPECT_EQ(handles[i].radius, 4);
    EXPECT_EQ(handles[i].fill, Color::rgb(255, 255, 255));
    EXPECT_EQ(handles[i].stroke, (platform::Stroke{1, Color::rgb(0x64, 0x64, 0x64)}));
  }
}

TEST_F(Objects, OnlyTextBoxesPicturesAndChartsShowTheFrameHere) {
  auto& rect = shape(ShapeKind::Rectangle, anchor("B2", 0, 0, 50, 50));
  auto& box = shape(ShapeKind::TextBox, anchor("B8", 0, 0, 50, 50));
  model::features::Image img;
  img.id = 40;
  img.anchor = anchor("F2", 0, 0, 40, 40);
  img.data = png_bytes(2, 2, 90);
  sheet().images.push_back(img);
  model::features::Chart chart;
  chart.id = 50;
  chart.anchor = anchor("F10", 0, 0, 100, 60);
  sheet().charts.push_back(chart);
  for (std::uint64_t id : {std::uint64_t(rect.id), std::uint64_t(box.id), std::uint64_t(40), std::uint64_t(50)}) {
    view.selected = id;
    auto painted = paint();
    ASSERT_EQ(painted.size(), 4u);
    std::size_t framed = 0;
    // Eight circles inside an object's markers identify a selection frame. Counting over all the
    // objects also shows that no second object is framed along with the selected one.
    for (const auto& o : painted) framed += inside<CircleShape>(o).size() == 8 ? 1 : 0;
    EXPECT_EQ(framed, id == rect.id ? 0u : 1u) << id;
  }
}

TEST_F(Objects, PicturesDecodeOnceAndRedecodeNewBytes) {
  model::features::Image img;
  img.id = 7;
  img.anchor = anchor("B2", 0, 0, 60, 40);
  img.data = png_bytes(4, 4, 10);
  sheet().images.push_back(img);
  for (int frame = 1; frame <= 3; ++frame) {
    // The frame number goes up on each pass as it would on screen, yet the texture made in the
    // first frame is used again.
    view.frame = static_cast<std::uint64_t>(frame);
    auto painted = paint();
    auto images = inside<ImageShape>(painted[0]);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].rect, painted[0].rect);  // stretched over the object
    EXPECT_EQ(images[0].texture, 100u);
  }
  EXPECT_EQ(counting.uploads, 1);
  // New bytes of the same length under the same id show the new picture.
  auto next = png_bytes(4, 4, 240);
  // The lengths must match or the next step would prove less: a cache that compared only id and
  // length would then miss the change.
  ASSERT_EQ(next.size(), img.data.size());
  sheet().images.mut(0).data = next;
  auto painted = paint();
  EXPECT_EQ(inside<ImageShape>(painted[0])[0].texture, 101u);
  EXPECT_EQ(counting.uploads, 2);
  // The old texture is given back when the new one replaces it, so the cache still holds a single
  // entry.
  EXPECT_EQ(counting.releases, 1);
  EXPECT_EQ(textures.size(), 1u);
  // Undecodable bytes are not retried every frame.
  sheet().images.mut(0).data = {1, 2, 3, 4};
  paint();
  paint();
  EXPECT_EQ(counting.uploads, 2);
  EXPECT_EQ(inside<RectShape>(paint()[0]).size(), 1u);
}

TEST_F(Objects, SelectedChartHighlightsItsSourceOnThisSheet) {
  wb.add_sheet(model::sheet::Sheet::create("Other"));
  model::features::Chart chart;
  chart.id = 50;
  chart.anchor = anchor("F2", 0, 0, 200, 100);
  // Seven sources, of which four are outlined: the sheet name is matched without regard to case, a
  // reference without a sheet means the chart's own, and the span from Sheet1 to Other includes
  // this sheet. The one on Other is skipped, and the last two aren't references.
  for (const char* values : {"Sheet1!$B$2:$B$5", "sheet1!C2:C3", "A1", "Other!D1:D4", "'Sheet1:Other'!E1", "1+2", "(("})
    chart.series.push_back(model::features::Series{.values = values});
  sheet().charts.push_back(chart);
  view.selected = 50;
  auto painted = paint();
  const Color blue = Color::rgb(0x2E, 0x6F, 0xD8);
  // After the chart's closing marker, so that mirroring moves it with the cells.
  ASSERT_EQ(painted.size(), 1u);
  for (const auto& r : inside<RectShape>(painted[0])) EXPECT_NE(r.stroke.color, blue);
  std::vector<Rect> outlined;
  // The search starts at the chart's end marker, as the outlines are painted after it and not
  // within it.
  for (const auto& r : all<RectShape>(painted[0].end))
    if (r.stroke.color == blue) outlined.push_back(r.rect);
  auto g = geo();
  auto box = [&](std::string_view a1) {
    Rect b = g.range_rect(*wb.sheet(0), *core::addr::RangeRef::parse(a1));
    // The outline is drawn 0.75 pixels inside the cells' edges.
    return Rect{{b.min.x + 0.75f, b.min.y + 0.75f}, {b.max.x - 0.75f, b.max.y - 0.75f}};
  };
  EXPECT_EQ(outlined, (std::vector<Rect>{box("B2:B5"), box("C2:C3"), box("A1"), box("E1")}));
  view.selected.reset();
  painted = paint();
  for (const auto& r : all<RectShape>()) EXPECT_NE(r.stroke.color, blue);
}

TEST_F(Objects, HitTolerancesAndOrder) {
  auto g = geo();
  // Shapes: 2 outside hits, 4 outside misses; a zero-height shape is one point high.
  std::uint32_t sid = shape(ShapeKind::Ellipse, anchor("C5", 0, 0, 100, 50)).id;
  Rect sr = object_rect(g, sheet().shapes[0].anchor);
  model::features::Chart chart;
  chart.id = 50;
  chart.anchor = anchor("J5", 0, 0, 100, 50);
  sheet().charts.push_back(chart);
  Rect cr = object_rect(g, chart.anchor);
  model::features::Image img;
  img.id = 60;
  img.anchor = anchor("C15", 0, 0, 100, 50);
  sheet().images.push_back(img);
  Rect ir = object_rect(g, img.anchor);
  // Added after the ellipse, so it is the second shape in the list and its rectangle is read from
  // index 1 below.
  std::uint32_t flat = shape(ShapeKind::Line, anchor("J15", 0, 0, 100, 0)).id;
  Rect fr = object_rect(g, sheet().shapes[1].anchor);

  struct Case {
    const char* what;
    Vec2 at;
    std::optional<std::uint32_t> id;
  };
  // Hits are tested against the bounding box, so the ellipse's corner counts although its curve
  // doesn't reach there. Pictures have no margin: their edge is a hit and 1 pixel beyond is not.
  // The flat line's box ends one scale unit below its top, and the 3 pixels are counted from
  // there.
  const Case cases[] = {
      {"shape corner", sr.min, sid},
      {"shape 2 left", {sr.min.x - 2, sr.min.y + 10}, sid},
      {"shape 4 left", {sr.min.x - 4, sr.min.y + 10}, std::nullopt},
      {"chart 3 below", {cr.min.x + 10, cr.max.y + 3}, 50},
      {"chart 5 below", {cr.min.x + 10, cr.max.y + 5}, std::nullopt},
      {"picture edge", {ir.max.x, ir.max.y}, 60},
      {"picture 1 outside", {ir.max.x + 1, ir.min.y + 5}, std::nullopt},
      {"flat line 3 below", {fr.min.x + 5, fr.min.y + g.scale + 3}, flat},
  };
  for (const auto& c : cases) {
    auto h = hit(g, *wb.sheet(0), c.at.x, c.at.y);
    EXPECT_EQ(h ? std::optional(h->id) : std::nullopt, c.id) << c.what;
  }
  auto h = hit(g, *wb.sheet(0), cr.max.x + 2, cr.min.y);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->kind, "chart");
  EXPECT_EQ(h->rect, cr);  // without the tolerance
}

TEST_F(Objects, HitTopmostFirst) {
  auto g = geo();
  Anchor a = anchor("A1", 30, 30, 120, 80);
  shape(ShapeKind::Rectangle, a);
  shape(ShapeKind::Rectangle, a);
  model::features::Image img;
  img.id = 60;
  img.anchor = a;
  sheet().images.push_back(img);
  model::features::Chart chart;
  chart.id = 50;
  chart.anchor = a;
  sheet().charts.push_back(chart);
  model::features::Slicer slicer;
  slicer.id = 70;
  slicer.anchor = a;
  sheet().slicers.push_back(slicer);
  Rect r = object_rect(g, a);
  Vec2 c{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2};
  std::vector<std::pair<std::string, std::uint32_t>> seen;
  // Peels the stack: whatever is hit gets removed, and the next pass finds what lay beneath, until
  // nothing is left. The last branch takes any other kind for a shape, so a new kind of object
  // needs a branch of its own here.
  for (;;) {
    auto h = hit(g, *wb.sheet(0), c.x, c.y);
    if (!h) break;
    seen.emplace_back(std::string(h->kind), h->id);
    auto& s = sheet();
    if (h->kind == "slicer") s.slicers.clear();
    else if (h->kind == "chart") s.charts.clear();
    else if (h->kind == "image") s.images.clear();
    else s.shapes.erase(std::prev(s.shapes.end()));
  }
  // Shapes come off in reverse order of being added, so 11 is found before 10.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint32_t>>{
                      {"slicer", 70}, {"chart", 50}, {"image", 60}, {"shape", 11}, {"shape", 10}}));
}

TEST_F(Objects, NoHitOutsideTheCellsArea) {
  auto g = geo();
  // The shape reaches left over the row headers; a point there is no hit.
  shape(ShapeKind::Rectangle, anchor("A1", -40, 0, 200, 60));
  Rect r = object_rect(g, sheet().shapes[0].anchor);
  // Makes sure that the shape really reaches past the cells' left edge; otherwise the miss below
  // would prove nothing.
  ASSERT_LT(r.min.x, g.origin.x);
  EXPECT_FALSE(hit(g, *wb.sheet(0), g.origin.x - 2, r.min.y + 10));
  EXPECT_TRUE(hit(g, *wb.sheet(0), g.origin.x + 2, r.min.y + 10));
}

}  // namespace
}  // namespace ui::chartview

namespace ui::chartview {
namespace {

// The grid view paints objects over the cells and, on right-to-left sheets, moves each
// object as a whole to its mirrored place.
TEST(ObjectsInGridView, PaintedAfterCellsAndMovedWholeWhenMirrored) {
  auto wb = model::workbook::Workbook::create();
  model::features::Shape s;
  s.id = 5;
  s.kind = ShapeKind::TextBox;
  s.anchor = anchor("C3", 0, 0, 150, 60);
  s.text = "Label";
  wb.sheet_mut(0)->shapes.push_back(s);
  model::features::Image img;
  img.id = 6;
  img.anchor = anchor("F12", 10, 0, 90, 40);
  img.data = png_bytes(3, 2, 90);
  wb.sheet_mut(0)->images.push_back(img);
  Counting counting;
  PictureTextures textures{counting.uploader()};
  const auto& tk = theme::Tokens::light();
  engine::selection::Selection sel{{}, {}, {}};
  Rect grid_rect{{0, 0}, {800, 600}};
  // One workbook and one texture cache serve both passes, and only the sheet's direction changes
  // between them.
  for (bool rtl : {false, true}) {
    wb.sheet_mut(0)->right_to_left = rtl;
    platform::Painter p;
    grid::GridState st;
    grid::Frame f{wb, 0, *wb.sheet(0), sel, 1, grid_rect, 0, 0, tk, tk.dark};
    f.objects.textures = &textures;
    grid::Geo g = grid::paint_frame(p, st, f);
    // Mirroring maps x to sum - x. In a grid from 0 to 800, a box from 100 to 250 lands at 550 to
    // 700. Left and right trade places, so the old right edge gives the new left one.
    float sum = grid_rect.min.x + grid_rect.max.x;
    auto placed = [&](const Anchor& a) {
      Rect r = object_rect(g, a);
      return rtl ? Rect{{sum - r.max.x, r.min.y}, {sum - r.min.x, r.max.y}} : r;
    };
    Rect want = placed(s.anchor);
    std::optional<std::size_t> fill_at, text_at;
    std::vector<Rect> pictures;
    for (std::size_t i = 0; i < p.size(); ++i) {
      // Keeps the first rectangle that matches exactly, as a later one in the same place must not
      // replace the fill's index.
      if (const auto* rs = std::get_if<RectShape>(&p.shapes()[i]); rs && rs->rect == want && !fill_at) fill_at = i;
      if (const auto* t = std::get_if<TextShape>(&p.shapes()[i]); t && t->text == "Label") text_at = i;
      if (const auto* im = std::get_if<ImageShape>(&p.shapes()[i])) pictures.push_back(im->rect);
    }
    ASSERT_TRUE(fill_at) << rtl;
    ASSERT_TRUE(text_at) << rtl;
    // The text keeps reading left to right at the box's left inset.
    EXPECT_FLOAT_EQ(std::get<TextShape>(p.shapes()[*text_at]).pos.x, want.min.x + 4) << rtl;
    // The picture goes with the sheet to its mirrored place.
    EXPECT_EQ(pictures, std::vector<Rect>{placed(img.anchor)}) << rtl;
    // Between the cells (their gridlines) and the headers (column letter "A").
    bool lines_before = false, header_after = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      // Lines recorded before the fill show that the cells came first. The fill's index is used
      // because it is the first thing found of the object.
      if (i < *fill_at && std::holds_alternative<LineShape>(p.shapes()[i])) lines_before = true;
      if (const auto* t = std::get_if<TextShape>(&p.shapes()[i]); t && t->text == "A") header_after = i > *fill_at;
    }
    EXPECT_TRUE(lines_before) << rtl;
    EXPECT_TRUE(header_after) << rtl;
  }
}

// A selected chart's source outline sits on its cells wherever the chart is: on a
// right-to-left sheet it mirrors with the cells, not with the chart.
TEST(ObjectsInGridView, SourceOutlineMirrorsWithTheCells) {
  auto wb = model::workbook::Workbook::create();
  model::features::Chart chart;
  chart.id = 50;
  chart.anchor = anchor("E3", 0, 0, 240, 120);  // the chart and the cells apart, both wide of the middle
  chart.series.push_back(model::features::Series{.values = "Sheet1!$B$2:$C$6"});
  wb.sheet_mut(0)->charts.push_back(chart);
  const auto& tk = theme::Tokens::light();
  engine::selection::Selection sel{{}, {}, {}};
  const Rect grid_rect{{0, 0}, {800, 600}};
  const Color blue = Color::rgb(0x2E, 0x6F, 0xD8);
  for (bool rtl : {false, true}) {
    wb.sheet_mut(0)->right_to_left = rtl;
    platform::Painter p;
    grid::GridState st;
    grid::Frame f{wb, 0, *wb.sheet(0), sel, 1, grid_rect, 0, 0, tk, tk.dark};
    f.objects.selected = 50;
    grid::Geo g = grid::paint_frame(p, st, f);
    const float sum = grid_rect.min.x + grid_rect.max.x;
    Rect cells = g.range_rect(*wb.sheet(0), *core::addr::RangeRef::parse("B2:C6"));
    cells = {{cells.min.x + 0.75f, cells.min.y + 0.75f}, {cells.max.x - 0.75f, cells.max.y - 0.75f}};
    // The cells themselves are reflected here. Moving the outline along with the chart would shift
    // it by the chart's own distance instead, which gives another place since the two lie apart.
    const Rect want = rtl ? Rect{{sum - cells.max.x, cells.min.y}, {sum - cells.min.x, cells.max.y}} : cells;
    std::vector<Rect> outlined;
    for (const auto& s : p.shapes())
      if (const auto* r = std::get_if<RectShape>(&s); r && r->stroke.color == blue) outlined.push_back(r->rect);
    // Comparing with a list of one also fails if a second outline is left at the unmirrored place.
    EXPECT_EQ(outlined, std::vector<Rect>{want}) << (rtl ? "right to left" : "left to right");
  }
}

}  // namespace
}  // namespace ui::chartview
