// Rotated cell text: where the turned box lands for each alignment, upright text wrapped
// to the cell's height, underlines turning with the text, clipping and running over.
#include <gtest/gtest.h>

#include <numbers>

#include "grid_test_util.h"

namespace {

using namespace grid_test;
namespace st = model::style;
namespace pl = ui::platform;

constexpr float kPi = std::numbers::pi_v<float>;
// 11 points are 14.67 pixels at 96 to the inch, and the factor 0.8 makes that about 11.73. The
// padding below is scaled by the same factor and comes to 2.
constexpr float kSize = 0.8f * 11 * 96 / 72;  // Calibri 11 at 100 %
constexpr float kPad = 2.5f * 0.8f;

void tall_first_row(Book& b, float points) {
  b.sheet().rows.update(0, 0, [&](model::features::LineInfo& l) { l.size = points; });
}

TEST(GridTextRotation, TurnedBoxPlacedByAlignment) {
  using H = st::HAlign;
  using V = st::VAlign;
  // Names the part of the turned box that must line up with the cell; each case gives one for x
  // and one for y.
  enum Edge { Left, Right, HCentre, Top, Bottom, VCentre };
  struct Case {
    std::int16_t rotation;
    H h;
    V v;
    std::uint8_t indent;
    Edge x, y;
  } cases[] = {
      {90, H::General, V::Bottom, 0, Left, Bottom},   // reads upwards from the bottom
      {-90, H::General, V::Bottom, 0, Left, Top},     // downward text hangs from the top
      {-45, H::Left, V::Top, 0, Left, Top},
      {45, H::Center, V::Center, 0, HCentre, VCentre},
      {30, H::Right, V::Top, 0, Right, Top},
      {90, H::Left, V::Bottom, 1, Left, Bottom},
      {60, H::Distributed, V::Distributed, 0, HCentre, VCentre},
  };
  for (const auto& c : cases) {
    // A new book for each case keeps the styles and row sizes apart.
    Book b;
    tall_first_row(b, 80);
    b.set("A1", Value::text("abcd"), b.style([&](Style& s) {
      s.align.rotation = c.rotation;
      s.align.h = c.h;
      s.align.v = c.v;
      s.align.indent = c.indent;
    }));
    auto g = b.paint("A1:A1");
    Rect cell = g.cell_rect(*b.wb.sheet(0), 0, 0);
    auto t = b.texts().at(0);
    // The sign flips between the two: a cell rotation of 90 reads upwards and is painted with an
    // angle of minus half pi.
    EXPECT_FLOAT_EQ(t.angle, -c.rotation * kPi / 180) << c.rotation;
    EXPECT_NEAR(t.pos.x, t.pivot.x, 1e-4) << "turned about its top-left corner";
    EXPECT_NEAR(t.pos.y, t.pivot.y, 1e-4);
    // These are the bounds after turning, which is what alignment works on; the text's own
    // position is only the corner it turns about.
    Rect box = pl::bounds(pl::Shape{t});
    // One indent step is 9 * 0.8 = 7.2. Only the left edge check adds it, as the indented case is
    // aligned left.
    float indent = 9 * 0.8f * c.indent;
    switch (c.x) {
      case Left: EXPECT_NEAR(box.min.x, cell.min.x + kPad + indent, 1e-3) << c.rotation; break;
      case Right: EXPECT_NEAR(box.max.x, cell.max.x - kPad, 1e-3) << c.rotation; break;
      // Equal sums of the two edges mean equal centres, without halving either side.
      default: EXPECT_NEAR(box.min.x + box.max.x, cell.min.x + cell.max.x, 1e-3) << c.rotation;
    }
    switch (c.y) {
      case Top: EXPECT_NEAR(box.min.y, cell.min.y + kPad, 1e-3) << c.rotation; break;
      case Bottom: EXPECT_NEAR(box.max.y, cell.max.y - kPad, 1e-3) << c.rotation; break;
      default: EXPECT_NEAR(box.min.y + box.max.y, cell.min.y + cell.max.y, 1e-3) << c.rotation;
    }
    // At a quarter turn the sides swap: the width is one line height, and the height is the text's
    // length, four characters of half kSize each, about 23.5.
    if (c.rotation == 90 || c.rotation == -90) {
      EXPECT_NEAR(box.width(), kSize, 1e-3);
      EXPECT_NEAR(box.height(), 4 * kSize / 2, 1e-3);
    }
  }
}

TEST(GridTextRotation, RightAlignedStopsBeforeAFilterButton) {
  Book b;
  tall_first_row(b, 80);
  b.sheet().autofilter = model::features::AutoFilter{range("A1:A3"), {}};
  b.set("A1", Value::text("abcd"), b.style([](Style& s) {
    s.align.rotation = 90;
    s.align.h = st::HAlign::Right;
  }));
  auto g = b.paint("A1:A3");
  Rect cell = g.cell_rect(*b.wb.sheet(0), 0, 0);
  Rect box = pl::bounds(pl::Shape{b.texts().at(0)});
  // The button takes 16.67 * 0.8, about 13.3, from the right edge. With the padding of 2 the text
  // ends about 15.3 before it.
  EXPECT_NEAR(box.max.x, cell.max.x - 16.666666f * 0.8f - kPad, 1e-3);
}

TEST(GridTextRotation, UprightWrappedTextWrapsToTheCellHeight) {
  Book b;
  tall_first_row(b, 30);
  b.set("A1", Value::text("one two three four"), b.style([](Style& s) {
    s.align.rotation = 90;
    s.align.wrap = true;
  }));
  auto g = b.paint("A1:A1");
  auto t = b.texts();
  ASSERT_GT(t.size(), 1u);
  // Upright lines run along the cell's height, so that is what limits their length, less the
  // padding at both ends.
  float wrap = g.cell_rect(*b.wb.sheet(0), 0, 0).height() - 2 * kPad;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // The width is measured along the line before it is turned, so it compares directly with the
    // height available.
    EXPECT_LE(t[i].width, wrap + 1e-3);
    EXPECT_EQ(t[i].pivot, t[0].pivot) << "one block turned as a whole";
    EXPECT_FLOAT_EQ(t[i].angle, -kPi / 2);
    // Before turning, the lines are stacked downwards one kSize apart. Turning them about the
    // shared pivot sets them side by side; a pivot for each line would break the block up.
    EXPECT_NEAR(t[i].pos.y, t[0].pos.y + static_cast<float>(i) * kSize, 1e-3);
  }
  // Without wrap only the first line is drawn.
  Book one;
  tall_first_row(one, 30);
  one.set("A1", Value::text("first\nsecond"), one.style([](Style& s) { s.align.rotation = 90; }));
  one.paint("A1:A1");
  ASSERT_EQ(one.texts().size(), 1u);
  EXPECT_EQ(one.texts()[0].text, "first");
}

TEST(GridTextRotation, UnderlineAndStrikeTurnWithTheText) {
  Book b;
  tall_first_row(b, 80);
  // Gridlines would be recorded as lines too. Without them the three that remain are the two of
  // the double underline and the strike.
  b.sheet().show_gridlines = false;
  b.set("A1", Value::text("abcd"), b.style([](Style& s) {
    s.align.rotation = 90;
    s.font.underline = st::Underline::Double;
    s.font.strike = true;
  }));
  b.paint("A1:A1");
  auto lines = b.all<pl::LineShape>();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& l : lines) {
    EXPECT_NEAR(l.a.x, l.b.x, 1e-3) << "upright";
    // Since y grows downwards, a positive difference means the line starts at the bottom and runs
    // up. Its length equals that of the four characters.
    EXPECT_NEAR(l.a.y - l.b.y, 4 * kSize / 2, 1e-3) << "along the text, upwards";
  }
}

TEST(GridTextRotation, ClipAndRunningOver) {
  // A 45-degree text runs over its empty neighbour; an upright one never does.
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  for (std::int16_t rotation : {45, 90}) {
    Book b;
    b.set("A1", Value::text(text), b.style([&](Style& s) { s.align.rotation = rotation; }));
    auto g = b.paint("A1:C1");
    auto clips = b.all<pl::ClipShape>();
    ASSERT_GE(clips.size(), 3u) << rotation;  // pane, the text's own, pane again
    // The second clip is the text's own. Its right edge is compared with x(1), the border between
    // A1 and B1.
    float right = clips[1].rect.max.x;
    if (rotation == 45)
      EXPECT_GT(right, g.x(1)) << "runs over B1";
    else
      EXPECT_FLOAT_EQ(right, g.x(1)) << "clipped to A1";
  }
}

}  // namespace
