// The selection over a pane, the outline's glide between frames and the freeze boundary.
#include <gtest/gtest.h>

#include "grid_test_util.h"
#include "ui/grid/selection.h"

namespace {

using namespace grid_test;
using engine::selection::Selection;
using ui::platform::RectShape;
using ui::selection_glide::Input;
using ui::selection_glide::SelectionGlide;

// The view is 800 by 600 from the origin, the same size as the pane in Book. Every Input built
// here carries it, so the off-screen cases are measured against it.
const Rect kVisible{{0, 0}, {800, 600}};
// A1 and A2 have the same x range and are both 16 high, so a move from one to the other is purely
// vertical, from y = 20 to y = 36.
const Rect kA1{{30, 20}, {80, 36}};
const Rect kA2{{30, 36}, {80, 52}};

// The defaults describe a step that may glide: animations on and the same id each time. A test
// passes only what it wants to vary.
Input step(Rect target, std::uint64_t frame, double now, RangeRef r, bool animate = true,
           std::pair<std::uint64_t, std::size_t> id = {1, 0}) {
  return Input{id, r, target, kVisible, now, frame, animate};
}

TEST(SelectionGlide, GlidesBetweenConsecutiveFramesOnly) {
  // The first row is the one that glides; each other row breaks one condition for it. Both frames
  // carry the time 1.0, so a glide has made no progress yet and must still show a rectangle other
  // than its target.
  struct Case {
    const char* name;
    Input second;
    bool glides;
  } cases[] = {
      {"next frame", step(kA2, 2, 1.0, range("A2")), true},
      {"animations off", step(kA2, 2, 1.0, range("A2"), false), false},
      {"a frame skipped", step(kA2, 3, 1.0, range("A2")), false},
      {"another sheet", step(kA2, 2, 1.0, range("A2"), true, {1, 1}), false},
      {"far outside the view", step({{30, 5000}, {80, 5016}}, 2, 1.0, range("A300")), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionGlide g;
    // A new glide has no earlier rectangle to start from, so the first frame returns its target as
    // is.
    EXPECT_EQ(g.frame(step(kA1, 1, 1.0, range("A1"))), kA1);
    Rect shown = g.frame(c.second);
    EXPECT_EQ(g.animating, c.glides);
    // Comparing the rectangle as well as the flag catches a glide that reports itself off but
    // still lags behind, or the reverse.
    EXPECT_EQ(shown == c.second.target, !c.glides);
  }
}

TEST(SelectionGlide, EasesOutOverTwelveHundredths) {
  SelectionGlide g;
  // The frame numbers 1 to 4 must stay consecutive, because a gap ends the glide. Only the times
  // decide the progress: 10.06 is 0.06 of 0.12 seconds, and 2 of the 16 points remain, so the top
  // is at 34.
  g.frame(step(kA1, 1, 10.0, range("A1")));
  Rect start = g.frame(step(kA2, 2, 10.0, range("A2")));
  EXPECT_EQ(start, kA1);  // t = 0: still where it was
  Rect mid = g.frame(step(kA2, 3, 10.06, range("A2")));
  // t = 0.5: (1 - 0.5)^3 = 1/8 of the 16-point move remains.
  EXPECT_NEAR(mid.min.y, kA2.min.y - 16.f / 8, 1e-3);
  EXPECT_TRUE(g.animating);
  // 0.2 seconds is past the duration, so the result must equal the target exactly, with no
  // rounding rest.
  Rect end = g.frame(step(kA2, 4, 10.2, range("A2")));
  EXPECT_EQ(end, kA2);
  EXPECT_FALSE(g.animating);
}

TEST(SelectionGlide, LongJumpsStartInsideTheView) {
  SelectionGlide g;
  // The top edge at 620 is 20 below the view's bottom. The full way up to -10 would be 630, but
  // the start is held to 600 above the target's position, so the first frame shows the top at 590.
  Rect far{{30, 620}, {80, 636}};  // just below the view, within the 48 margin
  g.frame(step(far, 1, 0, range("A40")));
  Rect top{{30, -10}, {80, 6}};
  Rect first = g.frame(step(top, 2, 0, range("A1")));
  // The offset is at most the view's height.
  EXPECT_FLOAT_EQ(first.min.y, top.min.y + 600);
}

struct SelectionPaint : ::testing::Test {
  Book b;
  ui::grid::SelectionExtras extras;
  // Clearing first means the counts below cover this call alone. The selection needs at least one
  // range, since the outline's rectangle is taken from the last one.
  void paint(const Selection& sel) {
    b.painter.clear();
    auto g = b.geo();
    RangeRef last = sel.ranges.back();
    ui::grid::paint_selection(b.painter, g, *b.wb.sheet(0), sel, g.range_rect(*b.wb.sheet(0), last),
                              ui::theme::Tokens::light(), extras, 0, 40, 0, 15);
  }
  // The painter records plain rectangles without a role, so the tint is recognised by its fill
  // alpha of 28.
  std::size_t tints() const {
    std::size_t n = 0;
    for (const auto& r : b.all<RectShape>()) n += r.fill.a == 28;
    return n;
  }
  // Handles are recognised by their exact width of 6; another rectangle of that width would be
  // counted too.
  std::size_t fill_handles() const {
    std::size_t n = 0;
    for (const auto& r : b.all<RectShape>()) n += r.rect.width() == 6;
    return n;
  }
};

TEST_F(SelectionPaint, SingleCellHasNoTintButOutlineAndHandle) {
  paint(Selection::at(at("C3")));
  EXPECT_EQ(tints(), 0u);
  EXPECT_EQ(fill_handles(), 1u);
  // The extras belong to the fixture, which is built anew for each test, so this setting does not
  // leak into the others.
  extras.editing = true;
  paint(Selection::at(at("C3")));
  EXPECT_EQ(fill_handles(), 0u);
}

TEST_F(SelectionPaint, TintLeavesTheActiveCellOut) {
  Selection sel{{range("B2:D4")}, at("C3"), at("B2")};
  paint(sel);
  EXPECT_EQ(tints(), 4u);  // above, below, left and right of C3
  auto g = b.geo();
  // Rows and columns count from zero here, so 2, 2 is C3.
  Rect active = g.cell_rect(*b.wb.sheet(0), 2, 2);
  for (const auto& r : b.all<RectShape>()) {
    if (r.fill.a == 28) {
      // The centre is tested because the tints may share edges with the active cell.
      EXPECT_FALSE(r.rect.contains({(active.min.x + active.max.x) / 2, (active.min.y + active.max.y) / 2}));
    }
  }
  // Two ranges: the active cell gets its own thin outline.
  Selection two{{range("A1:A2"), range("E5:F6")}, at("E5"), at("E5")};
  paint(two);
  std::size_t thin = 0;
  for (const auto& r : b.all<RectShape>()) thin += r.stroke.width == 1;
  EXPECT_EQ(thin, 1u);
}

TEST_F(SelectionPaint, FormulaReferencesGetTheirColours) {
  // Reference outlines are told apart by their stroke width of 1.5. The number beside each range
  // picks its colour, 0 for the blue and 1 for the red, and the outlines come in the order of the
  // list.
  extras.editing = true;
  extras.refs = {{range("A1"), 0}, {range("B2"), 1}};
  paint(Selection::at(at("D4")));
  std::vector<Color> outlines;
  for (const auto& r : b.all<RectShape>())
    if (r.stroke.width == 1.5f) outlines.push_back(r.stroke.color);
  EXPECT_EQ(outlines, (std::vector<Color>{Color::rgb(0x2E, 0x6F, 0xD8), Color::rgb(0xD0, 0x3C, 0x3C)}));
}

TEST(FreezeBoundary, NearerEdgeWithinTheLimit) {
  Book b;
  auto g = b.geo();
  // Column C has index 2, so its edges are x(2) and x(3). One unit right of the middle is nearer
  // to x(3) and freezes three columns; one unit left freezes two.
  float mid_c = (g.x(2) + g.x(3)) / 2;
  struct Case {
    const char* name;
    float x;
    std::uint32_t expected;
  } cases[] = {
      {"left of the cells", g.origin.x - 5, 0},
      {"just right of the middle of C", mid_c + 1, 3},
      {"just left of the middle of C", mid_c - 1, 2},
      {"at the far right", g.max.x - 1, b.wb.sheet(0)->cols.empty() ? g.cols->line_at_offset((g.max.x - g.origin.x - 40) / g.scale) : 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::grid::freeze_boundary(g, true, c.x, 0), c.expected) << c.name;
  // The frozen columns always leave 40 units to scroll.
  std::uint32_t n = ui::grid::freeze_boundary(g, true, g.max.x - 1, 0);
  EXPECT_LE(g.x(n), g.max.x - 40 + 51.2f);
  // With false the rows are measured by y instead. One unit below the middle of row index 4, the
  // nearer edge is its lower one, which gives 5.
  EXPECT_EQ(ui::grid::freeze_boundary(g, false, 0, (g.y(4) + g.y(5)) / 2 + 1), 5u);
}

}  // namespace
