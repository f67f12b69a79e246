/*
 * Checks the interface state that is kept between frames in a Memory, and the mirroring of shapes
 * already painted. The state tests call the helpers as successive frames would: a frame reads its
 * state, changes a local copy and writes it back, and a closing or ending step discards it. The
 * mirroring tests record shapes in a Painter, mirror a range of them in place and compare
 * positions by shape index. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include "ui/toolkit_memory.h"

namespace ui::memory {
namespace {

namespace pl = ui::platform;
using Strings = std::vector<std::string>;

TEST(Entries, WrongTypeReadsAsAbsentAndTakeRemoves) {
  Memory m;
  m.insert(std::string("x"), 3);
  // The entry holds an int, so reading it as text gives an empty string and leaves the entry in
  // place for the typed reads below.
  EXPECT_EQ(read_text(m, "x"), "");
  EXPECT_EQ(read_or<int>(m, "x", 0), 3);
  EXPECT_EQ(take<int>(m, "x"), 3);
  EXPECT_FALSE(take<int>(m, "x"));
  // Replies under different threads never share text.
  store_text(m, keyed(kReply, "t1"), "hello");
  EXPECT_EQ(read_text(m, keyed(kReply, "t1")), "hello");
  EXPECT_EQ(read_text(m, keyed(kReply, "t2")), "");
}

TEST(Combo, OpeningClearsFilterAndHighlightsCurrent) {
  Memory m;
  Strings items{"Arial", "Calibri", "Cambria"};
  auto f = begin_combo(m, "font", true, items, "Cambria");
  EXPECT_TRUE(f.repaint);
  // With no filter the rows match the items, so Cambria is highlighted at 2.
  EXPECT_EQ(f.state.highlighted, 2);
  f.state.text = "ca";
  // The frame is a copy; the typed filter reaches the next frame only because end_combo stores it.
  end_combo(m, "font", f);

  f = begin_combo(m, "font", true, items, "Cambria");  // still open: the filter stays
  EXPECT_FALSE(f.repaint);
  // The filter ignores case: "ca" keeps Calibri (1) and Cambria (2) and drops Arial. Rows hold
  // item indexes, while highlighted is a position within rows.
  EXPECT_EQ(f.rows, (std::vector<std::size_t>{1, 2}));
  f.state.highlighted = 0;
  // The highlight wraps at both ends: with two rows, up from 0 gives 1 and down from 1 gives 0.
  // Row 0 is item 1, hence Calibri.
  move_highlight(f, -1);
  EXPECT_EQ(f.state.highlighted, 1);
  move_highlight(f, 1);
  EXPECT_EQ(f.state.highlighted, 0);
  EXPECT_EQ(combo_choice(f, items), "Calibri");
  end_combo(m, "font", f);

  // A frame with the combo closed has to be stored, or the next open frame would count as still
  // open and keep the old filter.
  f = begin_combo(m, "font", false, items, "Cambria");
  end_combo(m, "font", f);
  f = begin_combo(m, "font", true, items, "Unknown");  // reopened: typed text gone
  EXPECT_EQ(f.state.text, "");
  EXPECT_EQ(f.state.highlighted, 0);
}

TEST(Combo, EnterWithoutMatchesChoosesTrimmedText) {
  Strings items{"8", "9"};
  ComboFrame f{{"  11 ", 0, true}, false, {}};
  EXPECT_EQ(combo_choice(f, items), "11");
  // Text that is blank after trimming is no choice at all, rather than an empty one.
  f.state.text = "   ";
  EXPECT_FALSE(combo_choice(f, items));
  move_highlight(f, 1);  // no rows: nothing to move
  EXPECT_EQ(f.state.highlighted, 0);
}

TEST(PasteAnchor, KeyTipSetsSecondaryClickClearsOtherwiseKept) {
  Memory m;
  EXPECT_FALSE(paste_anchor(m, "paste", "", false));
  EXPECT_TRUE(paste_anchor(m, "paste", "HV", false));
  EXPECT_TRUE(paste_anchor(m, "paste", "H", false));
  EXPECT_FALSE(paste_anchor(m, "paste", "", true));
  // When a key tip and a secondary click arrive together, the key tip wins.
  EXPECT_TRUE(paste_anchor(m, "paste", "E", true));
}

TEST(ChartSize, DraftWhileEditingApplyOnEndUnlessEscape) {
  Memory m;
  std::pair<float, float> own{100, 50};
  ChartSizeInput in{.chart = 2, .chart_size = own, .shown = {300, 50}, .focused_or_dragged = true};
  // While the edit goes on the size is only a draft: the step returns no size to apply, but the
  // chart is shown with it.
  EXPECT_FALSE(chart_size_step(m, in));
  EXPECT_EQ(chart_size_shown(m, 2, own), (std::pair<float, float>{300, 50}));
  EXPECT_EQ(chart_size_shown(m, 3, own), own);  // other charts keep their own size

  in.edit_ended = true;
  // Escape drops the draft even though the edit has ended, so the chart's own size shows again.
  in.escape = true;
  EXPECT_FALSE(chart_size_step(m, in));
  EXPECT_EQ(chart_size_shown(m, 2, own), own);

  in.escape = false;
  in.shown = own;  // unchanged values are still applied
  EXPECT_EQ(chart_size_step(m, in), own);

  in = {.chart = 2, .chart_size = own, .shown = {5, 5}};
  chart_size_step(m, in);  // neither focused nor dragged: no draft
  EXPECT_EQ(chart_size_shown(m, 2, own), own);
}

TEST(FilterMenu, WorkingCopyPerColumnDroppedOnClose) {
  Memory m;
  FilterValues current{{"a", true}, {"b", true}};
  // With no stored copy the column starts from the current values; changes to c count only once
  // filter_menu_store is called.
  auto c = filter_menu_read(m, 1, current);
  c.values[0].second = false;
  c.search = "b";
  filter_menu_store(m, 1, c);
  EXPECT_EQ(filter_menu_read(m, 1, current).values[0].second, false);
  EXPECT_EQ(filter_menu_read(m, 1, current).search, "b");
  EXPECT_EQ(filter_menu_read(m, 2, current).values[0].second, true);
  filter_menu_close(m, 1);
  EXPECT_EQ(filter_menu_read(m, 1, current).values[0].second, true);
  EXPECT_EQ(filter_menu_read(m, 1, current).search, "");
}

TEST(ScrollExtent, FixedForTheWholeDrag) {
  Memory m;
  EXPECT_EQ(drag_extent(m, "vscroll", 100, true, true), 100);
  // The content grows to 180 during the drag, but the extent taken at its start still holds. After
  // release the live value returns, and a new drag records its own.
  EXPECT_EQ(drag_extent(m, "vscroll", 180, false, true), 100);
  EXPECT_EQ(drag_extent(m, "vscroll", 180, false, false), 180);
  EXPECT_EQ(drag_extent(m, "vscroll", 200, true, true), 200);
}

TEST(Mirror, TextMovedOtherShapesFlippedClipsMirrored) {
  pl::Painter p;
  p.rect_filled({{0, 0}, {10, 10}}, {});               // before the recorded range
  p.clip({{10, 0}, {40, 20}});                          // 1
  p.rect_filled({{10, 0}, {20, 10}}, {});               // 2
  p.text({10, 0}, "abc", 13, {}, 15);                   // 3, a span 10..25
  p.line({10, 5}, {30, 5}, {1, {}});                    // 4
  // Shape 3 alone, as the end index is exclusive, covering x from 10 to 25.
  std::vector<TextSpan> spans{{3, 4, 10, 25}};
  // Mirroring within 0..100 sends x to 100 - x, so the clip 10..40 becomes 60..90. The end index
  // 99 lies past the last shape and simply means up to the end.
  mirror_painted(p, 1, 99, 0, 100, spans);
  auto rect = [&](std::size_t i) { return std::get<pl::RectShape>(p.shapes()[i]).rect; };
  EXPECT_EQ(rect(0), (pl::Rect{{0, 0}, {10, 10}}));
  EXPECT_EQ(std::get<pl::ClipShape>(p.shapes()[1]).rect, (pl::Rect{{60, 0}, {90, 20}}));
  EXPECT_EQ(rect(2), (pl::Rect{{80, 0}, {90, 10}}));
  EXPECT_EQ(std::get<pl::TextShape>(p.shapes()[3]).pos.x, 75);  // 10..25 lands at 75..90
  auto line = std::get<pl::LineShape>(p.shapes()[4]);
  // The end points are mirrored one by one and not reordered, so a now lies to the right of b.
  EXPECT_EQ(line.a.x, 90);
  EXPECT_EQ(line.b.x, 70);
}

// Everything an object draws (fills, outlines, pictures, text, a kept chart group) moves
// as a whole to the object's mirrored place; its clips mirror with the grid's area.
TEST(Mirror, EveryKindInsideAnObjectMovesWhole) {
  // The object spans 10..40 of a grid 0..100: it lands on 60..90, a move of 50. Each shape
  // sits off the object's middle, so a flip or a shape left behind shows.
  auto group_of = [](pl::Shape inner) {
    auto g = std::make_shared<pl::ShapeGroup>();
    g->shapes.push_back(std::move(inner));
    return pl::Shape{pl::GroupShape{std::move(g)}};
  };
  const pl::ImageShape picture{{{12, 5}, {20, 15}}, 7};
  struct Case {
    const char* name;
    pl::Shape shape;
  };
  const Case cases[] = {
      {"rect", pl::RectShape{{{12, 0}, {20, 10}}}},
      {"picture", picture},
      {"line", pl::LineShape{{12, 5}, {18, 5}}},
      {"circle", pl::CircleShape{{15, 5}, 3}},
      {"path", pl::PathShape{{{12, 0}, {20, 0}, {12, 8}}}},
      {"mesh", pl::MeshShape{{{12, 0}, {20, 0}, {12, 8}}, {0, 1, 2}}},
      {"text", pl::TextShape{{12, 0}, "abc", 13, {}, 6}},
      {"picture in a kept group", group_of(picture)},
  };
  for (const auto& c : cases) {
    pl::Painter p;
    p.add(pl::PathShape{});                 // 0, the object's opening marker
    p.clip({{10, 0}, {30, 20}});            // 1, the object cut by the grid's area
    p.add(c.shape);                         // 2
    p.add(pl::PathShape{});                 // 3, the closing marker
    // The span takes in shapes 1 and 2 and leaves out both markers.
    std::vector<TextSpan> spans{{1, 3, 10, 40}};
    const pl::Rect before = pl::bounds(p.shapes()[2]);
    mirror_painted(p, 0, 4, 0, 100, spans);
    const pl::Rect after = pl::bounds(p.shapes()[2]);
    // A move takes the rectangle 12..20 to 62..70, where a flip would give 80..88.
    EXPECT_FLOAT_EQ(after.min.x, before.min.x + 50) << c.name;
    EXPECT_FLOAT_EQ(after.max.x, before.max.x + 50) << c.name;
    EXPECT_EQ(after.min.y, before.min.y) << c.name;
    EXPECT_EQ(after.max.y, before.max.y) << c.name;
    // The clip is flipped although it lies inside the span: 10..30 becomes 70..90, not the 60..80
    // a move would give.
    EXPECT_EQ(std::get<pl::ClipShape>(p.shapes()[1]).rect, (pl::Rect{{70, 0}, {90, 20}})) << c.name;
  }
}

TEST(Mirror, RotatedTextTurnsTheOtherWayAndMeshesFlip) {
  pl::Painter p;
  p.text_rotated({10, 40}, "abc", 10, {}, 30, "ui", -0.5f, {10, 40});
  p.mesh({{10, 0}, {20, 0}, {10, 5}}, {0, 1, 2}, {});
  pl::Rect before = pl::bounds(p.shapes()[0]);
  // No spans are passed, so the text is mirrored by its own pivot and angle instead of moving with
  // an object.
  mirror_painted(p, 0, 99, 0, 100, {});
  auto t = std::get<pl::TextShape>(p.shapes()[0]);
  EXPECT_EQ(t.pivot, (pl::Vec2{90, 40}));
  EXPECT_FLOAT_EQ(t.angle, 0.5f);
  pl::Rect after = pl::bounds(p.shapes()[0]);
  // Mirroring swaps the sides, so the new left edge comes from the old right edge.
  EXPECT_NEAR(after.min.x, 100 - before.max.x, 1e-3) << "the turned box is mirrored";
  EXPECT_NEAR(after.max.x, 100 - before.min.x, 1e-3);
  EXPECT_NEAR(after.min.y, before.min.y, 1e-3);
  // Mesh points keep their order, so the triangle's indexes still apply; point 1 goes from 20 to
  // 80.
  EXPECT_EQ(std::get<pl::MeshShape>(p.shapes()[1]).points[1], (pl::Vec2{80, 0}));
}

}  // namespace
}  // namespace ui::memory
