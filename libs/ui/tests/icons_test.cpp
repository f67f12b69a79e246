/*
 * Checks icon drawings by reading back the shapes that a Painter has recorded. Most tests go
 * through painted(), which draws one icon into a rectangle, and then look at the bounds, the
 * number of shapes or single shapes by index. The order in which an icon draws its shapes is
 * therefore pinned, not only its look. The last part covers colour muting and the lookup between
 * icons and gallery names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ui/icons.h"

namespace ui::icons {
namespace {

using platform::Painter;
using platform::PathShape;
using platform::RectShape;
using platform::CircleShape;
using platform::TextShape;

constexpr Color kInk = Color::rgb(0x20, 0x20, 0x20);

// Callers keep the Painter in a variable, because the shapes they refer to live inside it.
Painter painted(Icon icon, Rect r = {{0, 0}, {16, 16}}, Color c = kInk) {
  Painter p;
  paint(p, r, icon, c);
  return p;
}

// The square lies away from the origin, so an icon that ignores the rectangle's position falls
// outside the limits. The cast needs the icons numbered from 0 without gaps.
TEST(Icons, EveryIconPaintsInsideItsSquare) {
  for (std::size_t i = 0; i < kIconCount; ++i) {
    Painter p = painted(static_cast<Icon>(i), {{100, 50}, {132, 82}});
    ASSERT_GT(p.size(), 0u) << "icon " << i;
    Rect b = p.bounds();
    // Strokes may poke half their width (at most 2 x 2.2 / 2) past the square.
    EXPECT_GE(b.min.x, 100 - 2.5f) << i;
    EXPECT_GE(b.min.y, 50 - 2.5f) << i;
    EXPECT_LE(b.max.x, 132 + 2.5f) << i;
    EXPECT_LE(b.max.y, 82 + 2.5f) << i;
  }
}

// Count and bounds complement each other: a shape lost from the middle of a drawing leaves the
// bounds as they were but changes the count.
TEST(Icons, DrawingsGivenExactlyPaintTheirPrimitives) {
  struct Case {
    Icon icon;
    Rect bounds;  // of the whole drawing in a 16-point square
    std::size_t shapes;
  };
  // In a 16-point square the unit is one point, so grid and points coincide.
  const Case cases[] = {
      {Icon::Paste, {{3, 1.5f}, {14, 15}}, 7},
      // Bounds grow by half a stroke: the 1.6 bottom line reaches x 1.2 and 14.8.
      {Icon::BorderBottom, {{1.2f, 1.925f}, {14.8f, 14.3f}}, 4},
      {Icon::BorderNone, {{2.1f, 2.1f}, {13.9f, 13.9f}}, 24},
      {Icon::Filter, {{2, 3}, {14, 13.5f}}, 1},
      {Icon::Undo, {{2.5f, 4.5f}, {13.404f, 13.1f}}, 2},
  };
  for (const auto& c : cases) {
    Painter p = painted(c.icon);
    EXPECT_EQ(p.size(), c.shapes) << static_cast<int>(c.icon);
    Rect b = p.bounds();
    EXPECT_NEAR(b.min.x, c.bounds.min.x, 0.01f) << static_cast<int>(c.icon);
    EXPECT_NEAR(b.min.y, c.bounds.min.y, 0.01f) << static_cast<int>(c.icon);
    EXPECT_NEAR(b.max.x, c.bounds.max.x, 0.01f) << static_cast<int>(c.icon);
    EXPECT_NEAR(b.max.y, c.bounds.max.y, 0.01f) << static_cast<int>(c.icon);
  }
}

// The indexes follow the drawing order: three accent fills, then the outline in the ink colour,
// then a rule in the muted ink. std::get throws if a shape at an index has another type, which
// fails the test as well.
TEST(Icons, PasteUsesItsAccentsAndMutedRules) {
  Painter p = painted(Icon::Paste);
  const auto& s = p.shapes();
  EXPECT_EQ(std::get<RectShape>(s[0]).fill, accent::kTan);
  EXPECT_EQ(std::get<RectShape>(s[1]).fill, accent::kGrey);
  EXPECT_EQ(std::get<RectShape>(s[2]).fill, accent::kWhite);
  EXPECT_EQ(std::get<RectShape>(s[3]).stroke.color, kInk);
  EXPECT_EQ(std::get<PathShape>(s[4]).stroke.color, muted(kInk));
}

TEST(Icons, NonSquareRectangleUsesTheLargestCentredSquare) {
  Painter p = painted(Icon::Filter, {{0, 0}, {64, 32}});
  // Square from x 16 to 48, unit 2: the funnel's (2, 3) lands at (20, 6).
  const auto& path = std::get<PathShape>(p.shapes()[0]);
  EXPECT_EQ(path.points[0], (Vec2{20, 6}));
  // Grid point (14, 3): 16 + 14 x 2 = 44 across and 3 x 2 = 6 down.
  EXPECT_EQ(path.points[1], (Vec2{44, 6}));
}

TEST(Icons, StrokeWidthsClampWhilePositionsScale) {
  struct Case {
    float side, width;  // the chevron's factor 1.2 times clamp(unit, 1, 2)
  };
  // The unit is side / 16. Side 24 gives 1.5 and a width of 1.8; side 12 gives 0.75, which is
  // raised to 1, and side 64 gives 4, which is cut to 2.
  for (auto c : {Case{12, 1.2f}, Case{16, 1.2f}, Case{24, 1.8f}, Case{32, 2.4f}, Case{64, 2.4f}}) {
    Painter p = painted(Icon::ChevronDown, {{0, 0}, {c.side, c.side}});
    const auto& path = std::get<PathShape>(p.shapes()[0]);
    EXPECT_FLOAT_EQ(path.stroke.width, c.width) << c.side;
    // Positions use the unit without the clamp: grid height 10 lands at 7.5 for side 12 and at 40
    // for side 64.
    EXPECT_FLOAT_EQ(path.points[1].y, 10 * c.side / 16) << c.side;
  }
  // Rectangle outlines, rings and curves keep their point widths at any size.
  for (float side : {12.0f, 64.0f}) {
    Painter p = painted(Icon::Paste, {{0, 0}, {side, side}});
    EXPECT_FLOAT_EQ(std::get<RectShape>(p.shapes()[3]).stroke.width, 1);
    EXPECT_FLOAT_EQ(std::get<RectShape>(p.shapes()[3]).rounding, 1);
    Painter u = painted(Icon::Undo, {{0, 0}, {side, side}});
    EXPECT_FLOAT_EQ(std::get<PathShape>(u.shapes()[0]).stroke.width, 1.2f);
    Painter f = painted(Icon::Find, {{0, 0}, {side, side}});
    EXPECT_FLOAT_EQ(std::get<CircleShape>(f.shapes()[0]).stroke.width, 1);
  }
  // The clock face is the one ring that scales.
  Painter clock = painted(Icon::Clock, {{0, 0}, {32, 32}});
  EXPECT_FLOAT_EQ(std::get<CircleShape>(clock.shapes()[0]).stroke.width, 2.3f);
}

// In a 32-point square the unit is 2, so the size of 24 is 12 grid units.
TEST(Icons, GlyphTextsScaleWithTheUnit) {
  Painter p = painted(Icon::Bold, {{0, 0}, {32, 32}});
  const auto& t = std::get<TextShape>(p.shapes()[0]);
  EXPECT_EQ(t.text, "B");
  EXPECT_FLOAT_EQ(t.size, 24);
  // Centred on (8, 8.5) grid units.
  EXPECT_FLOAT_EQ(t.pos.x + t.width / 2, 16);
  // The position is the text's top-left corner, so half the size is added to reach the centre: 8.5
  // x 2 = 17.
  EXPECT_FLOAT_EQ(t.pos.y + t.size / 2, 17);
}

// Accent fills keep their own colours and do not take their alpha from the ink. Only rectangles
// are examined, so an icon whose accents are other shapes would not suit this list.
TEST(Icons, TransparentColourLeavesOnlyAccents) {
  const Color clear{0, 0, 0, 0};
  for (Icon icon : {Icon::Paste, Icon::Copy, Icon::Chart}) {
    Painter p = painted(icon, {{0, 0}, {16, 16}}, clear);
    bool any_visible = false;
    for (const auto& s : p.shapes())
      if (auto* r = std::get_if<RectShape>(&s); r && !r->fill.transparent()) any_visible = true;
    EXPECT_TRUE(any_visible) << static_cast<int>(icon);
  }
}

// Equality here means the same number of shapes and the same bounds; colours and single points are
// not compared. The ASSERT leaves only the lambda, so later pairs still run.
TEST(Icons, SharedDrawingsAreIdentical) {
  auto same = [](Icon a, Icon b) {
    Painter pa = painted(a), pb = painted(b);
    ASSERT_EQ(pa.size(), pb.size());
    EXPECT_EQ(pa.bounds(), pb.bounds());
  };
  same(Icon::Find, Icon::Zoom);
  same(Icon::Find, Icon::Search);
  same(Icon::ViewNormal, Icon::Grid);
  same(Icon::ViewNormal, Icon::PrintTitles);
  same(Icon::ViewPageLayout, Icon::PaperSize);
  same(Icon::Chart, Icon::ColumnChart);
  same(Icon::LineChart, Icon::Sparkline);
}

// Alpha is scaled like the colours, and results are rounded to the nearest whole: 255 x 0.45 =
// 114.75 gives 115, and 3 x 0.45 = 1.35 gives 1.
TEST(Icons, MutedColourIsFortyFivePercentOfEveryChannel) {
  EXPECT_EQ(muted(Color{200, 200, 200, 255}), (Color{90, 90, 90, 115}));
  EXPECT_EQ(muted(Color{0, 1, 3, 0}), (Color{0, 0, 1, 0}));
}

// The half disc is an arc of 13 points, that is 12 steps, running from the top at y 2.5 to the
// bottom at 13.5. Point 6 is the middle one and so the rightmost.
TEST(Icons, DarkModeFillsTheRightHalf) {
  Painter p = painted(Icon::DarkMode);
  const auto& half = std::get<PathShape>(p.shapes()[1]);
  ASSERT_EQ(half.points.size(), 13u);
  EXPECT_NEAR(half.points.front().y, 2.5f, 1e-4f);
  EXPECT_NEAR(half.points.back().y, 13.5f, 1e-4f);
  EXPECT_NEAR(half.points[6].x, 13.5f, 1e-4f);
}

// The list's length and both its ends are pinned, and each name must lead to an icon that leads
// back to the same name. Lookup ignores case but not a trailing blank, and some icons, such as
// Paste, have no gallery name.
TEST(Icons, GalleryNames) {
  auto names = gallery_names();
  ASSERT_EQ(names.size(), 30u);
  EXPECT_EQ(names.front(), "check");
  EXPECT_EQ(names.back(), "validation");
  std::set<std::string_view> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), 30u);
  for (auto n : names) {
    auto icon = from_gallery_name(n);
    ASSERT_TRUE(icon) << n;
    EXPECT_EQ(gallery_name(*icon), n);
  }
  EXPECT_EQ(from_gallery_name("Pie Chart"), Icon::PieChart);
  EXPECT_EQ(from_gallery_name("LINE CHART"), Icon::LineChart);
  EXPECT_FALSE(from_gallery_name("pie chart "));
  EXPECT_FALSE(from_gallery_name("column chart"));
  EXPECT_FALSE(gallery_name(Icon::Paste));
}

}  // namespace
}  // namespace ui::icons
