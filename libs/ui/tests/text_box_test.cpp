#include <gtest/gtest.h>

#include "ui/text_box.h"

namespace ui::text_box {
namespace {

using platform::FrameInput;
using platform::KeyEvent;
using platform::Rect;
using platform::Vec2;
namespace key = platform::key;

model::features::Anchor anchor(float dx, float dy, float w, float h) {
  model::features::Anchor a;
  a.dx = dx;
  a.dy = dy;
  a.width = w;
  a.height = h;
  return a;
}

TEST(TextBoxEditor, RectangleInsetClippedAndMirrored) {
  GridPlace g{100, 50, 1, {{40, 30}, {1000, 700}}, false, 40, 1000};
  struct Case {
    model::features::Anchor a;
    float zoom;
    bool rtl;
    std::optional<Rect> want;
  };
  const Case cases[] = {
      {anchor(10, 5, 200, 80), 1, false, Rect{{114, 59}, {306, 131}}},
      // Zoom scales the box but not the inset.
      {anchor(10, 5, 200, 80), 2, false, Rect{{124, 64}, {516, 216}}},
      // A zero height counts as one point: the inset leaves nothing.
      {anchor(0, 0, 200, 0), 1, false, std::nullopt},
      // Scrolled out of the visible cells.
      {anchor(2000, 0, 100, 100), 1, false, std::nullopt},
      // Mirrored across the grid: x becomes 40 + 1000 - x.
      {anchor(10, 5, 200, 80), 1, true, Rect{{734, 59}, {926, 131}}},
  };
  for (const auto& c : cases) {
    GridPlace place = g;
    place.zoom = c.zoom;
    place.right_to_left = c.rtl;
    EXPECT_EQ(editor_rect(c.a, place), c.want);
  }
  // Partly visible: clipped to the cell area.
  auto clipped = editor_rect(anchor(-100, 0, 200, 50), g);
  ASSERT_TRUE(clipped);
  EXPECT_FLOAT_EQ(clipped->min.x, 40);
  EXPECT_FLOAT_EQ(font_size(2), 28);
}

TEST(TextBoxEditor, EscapeCancelsAndClickOutsideCommits) {
  EditState s;
  s.rect = Rect{{10, 10}, {110, 60}};
  struct Case {
    std::vector<platform::Event> events;
    std::optional<Vec2> press;
    FrameAction want;
    std::size_t left;  // events left in the input
  };
  const Case cases[] = {
      {{KeyEvent{key::kEscape, 0, true, false}}, std::nullopt, FrameAction::Cancel, 0},
      {{KeyEvent{key::kEscape, platform::kModCtrl, true, false}}, std::nullopt, FrameAction::Keep, 1},
      {{}, Vec2{50, 30}, FrameAction::Keep, 0},
      {{}, Vec2{110, 60}, FrameAction::Keep, 0},  // edges are inside
      {{}, Vec2{200, 30}, FrameAction::Commit, 0},
      {{KeyEvent{key::kEscape, 0, true, false}}, Vec2{200, 30}, FrameAction::Cancel, 0},
  };
  for (const auto& c : cases) {
    FrameInput in;
    for (const auto& e : c.events) in.push(e);
    EXPECT_EQ(before_ui(s, in, c.press), c.want);
    EXPECT_EQ(in.events.size(), c.left);
  }
  // Before the editor was ever drawn, any press commits.
  EditState fresh;
  FrameInput in;
  EXPECT_EQ(before_ui(fresh, in, Vec2{50, 30}), FrameAction::Commit);
}

TEST(TextBoxEditor, SaveKeysPreferSaveAs) {
  FrameInput in;
  in.push(KeyEvent{'S', platform::kModCtrl, true, false});
  in.push(KeyEvent{'S', platform::kModCtrl | platform::kModShift, true, false});
  EXPECT_EQ(take_save_command(in), "file.saveAs");
  EXPECT_EQ(take_save_command(in), "file.save");
  EXPECT_FALSE(take_save_command(in));
}

}  // namespace
}  // namespace ui::text_box
