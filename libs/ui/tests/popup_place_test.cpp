/*
 * Checks the geometry that puts pop-ups and dialogs inside the window and decides which part of a
 * list row is reported as shown. The functions under test take rectangles and sizes and return a
 * result, so tables of inputs and expected boxes cover them without a window. The pop-up table
 * runs as a parameterized test, one test per row, while the dialog and row tables are loops inside
 * a single test. Coordinates grow right and down, and rectangles are written as minimum and
 * maximum corners.
 */
#include "ui/widgets/popup_place.h"

#include "ui/widgets/area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace ui::widgets {
namespace {

// One placement. The anchor is the pointer position or the control's box, size is what the pop-up
// asks for, and gap is the distance kept from the anchor. scrolls is expected only where the
// height had to be cut.
struct Case {
  const char* what;
  Rect anchor;
  Vec2 size;
  Rect bounds;
  PopupSide side;
  float gap;
  Rect want;
  bool scrolls;
};

constexpr Rect kWindow{{0, 0}, {1440, 900}};
constexpr Rect kShort{{0, 0}, {1440, 600}};
// A pointer position as an anchor of no size, so that points and controls share one table.
constexpr Rect At(float x, float y) { return {{x, y}, {x, y}}; }
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The cell menu is 200 × 404 (its 16 rows and separators); a drop-down hangs 2 below its
// control.
const Case kCases[] = {
    {"context menu with room below and right", At(100, 100), {200, 404}, kWindow, PopupSide::Point, 0,
     {{100, 100}, {300, 504}}, false},
    {"context menu at y 780 opens upward", At(100, 780), {200, 404}, kWindow, PopupSide::Point, 0,
     {{100, 376}, {300, 780}}, false},
    {"context menu near the right edge opens leftward", At(1400, 100), {200, 404}, kWindow, PopupSide::Point, 0,
     {{1200, 100}, {1400, 504}}, false},
    {"context menu in the bottom-right corner opens up and left", At(1430, 890), {200, 404}, kWindow,
     PopupSide::Point, 0, {{1230, 486}, {1430, 890}}, false},
    {"context menu in a 600-px window, last row", At(300, 580), {200, 404}, kShort, PopupSide::Point, 0,
     {{300, 176}, {500, 580}}, false},
    {"room neither above nor below: against the bottom edge", At(300, 300), {200, 404}, kShort, PopupSide::Point,
     0, {{300, 196}, {500, 600}}, false},
    {"taller than the window: cut to it, and it scrolls", At(300, 300), {200, 1000}, kShort, PopupSide::Point, 0,
     {{300, 0}, {500, 600}}, true},
    {"drop-down under its control", {{100, 40}, {160, 60}}, {240, 300}, kWindow, PopupSide::Below, 2,
     {{100, 62}, {340, 362}}, false},
    {"drop-down at the right edge shifts left", {{1300, 40}, {1340, 60}}, {240, 300}, kWindow, PopupSide::Below, 2,
     {{1200, 62}, {1440, 362}}, false},
    {"drop-down wider than the window starts at its left edge", {{50, 40}, {90, 60}}, {2000, 300}, kWindow,
     PopupSide::Below, 2, {{0, 62}, {1440, 362}}, false},
    {"drop-down not measured yet stands at its control", {{1300, 40}, {1340, 60}}, {0, 0}, kWindow,
     PopupSide::Below, 2, {{1300, 62}, {1300, 62}}, false},
    {"drop-down with room on neither side is cut to the larger side below", {{100, 160}, {218, 184}}, {160, 888},
     kShort, PopupSide::Below, 2, {{100, 186}, {260, 600}}, true},
    {"and to the larger side above, never over its control", {{100, 400}, {218, 420}}, {160, 888}, kShort,
     PopupSide::Below, 2, {{100, 0}, {260, 398}}, true},
    {"list with no room below opens above its cell", {{100, 850}, {164, 870}}, {100, 200}, kWindow,
     PopupSide::Below, 0, {{100, 650}, {200, 850}}, false},
    {"submenu right of its menu", {{100, 100}, {300, 120}}, {150, 120}, kWindow, PopupSide::Beside, 0,
     {{300, 100}, {450, 220}}, false},
    {"submenu at the right edge opens left of its menu", {{1200, 100}, {1400, 120}}, {200, 150}, kWindow,
     PopupSide::Beside, 0, {{1000, 100}, {1200, 250}}, false},
    {"submenu near the bottom shifts up", {{100, 850}, {300, 870}}, {200, 150}, kWindow, PopupSide::Beside, 0,
     {{300, 750}, {500, 900}}, false},
    {"bounds inset from the display", At(0, 0), {100, 100}, {{3, 3}, {1437, 897}}, PopupSide::Point, 0,
     {{3, 3}, {103, 103}}, false},
    {"a size that is not a number is none", At(10, 10), {kNan, -5}, kWindow, PopupSide::Point, 0,
     {{10, 10}, {10, 10}}, false},
};

class PopupPlaceCases : public ::testing::TestWithParam<Case> {};

// At y 780 a menu 404 high would end at 1184, past 900, so it opens upward from 376. At y 300 in
// the 600 window neither side has 404, so it is pushed up to end at 600 and starts at 196.
TEST_P(PopupPlaceCases, StandsWhollyInsideTheWindow) {
  const Case& c = GetParam();
  // A drop-down must not cover its control, so it is cut where a context menu would be shifted.
  // With the control at y 160 to 184 and a gap of 2, there are 414 below and 158 above: it hangs
  // below from 186 to 600 and scrolls. With the control at 400 to 420 the upper side wins, 398
  // against 178.
  const PopupPlace got = place_popup(c.anchor, c.size, c.bounds, c.side, c.gap);
  EXPECT_EQ(got.rect, c.want) << c.what << ": got " << got.rect.min.x << "," << got.rect.min.y << " – "
                              << got.rect.max.x << "," << got.rect.max.y;
  EXPECT_EQ(got.scrolls, c.scrolls) << c.what;
  // These four hold for the table as well: an expected box that itself lay outside the bounds
  // would pass the equality above but fail here.
  EXPECT_GE(got.rect.min.x, c.bounds.min.x) << c.what;
  EXPECT_GE(got.rect.min.y, c.bounds.min.y) << c.what;
  EXPECT_LE(got.rect.max.x, c.bounds.max.x) << c.what;
  EXPECT_LE(got.rect.max.y, c.bounds.max.y) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, PopupPlaceCases, ::testing::ValuesIn(kCases));

// A dialog opens centred a little above the middle; from then on it stays where it is
// however its height changes, moved only as far as keeps it inside the window.
TEST(DialogPlace, CentredOnceThenKeptWhereItIs) {
  // kept is the dialog's earlier top-left corner; nullopt means it is just opening and has to be
  // centred.
  struct Row {
    const char* what;
    std::optional<Vec2> kept;
    Vec2 size;
    Vec2 want;
  };
  // Opening at 380 by 200 in 1440 by 900 gives x (1440 - 380) / 2 = 530 and y (900 - 200) / 2 - 40
  // = 310. A kept top of 600 with height 400 would end at 1000, so it moves up to 500. A dialog
  // 1200 high cannot fit, and then the top edge wins at y 0.
  const Row rows[] = {
      {"opening: centred, 40 above the middle", std::nullopt, {380, 200}, {530, 310}},
      {"taller: the top stays", Vec2{530, 310}, {380, 260}, {530, 310}},
      {"shorter: the top stays", Vec2{530, 310}, {380, 120}, {530, 310}},
      {"grown past the bottom: moved up just enough", Vec2{530, 600}, {380, 400}, {530, 500}},
      {"kept past the right edge (the window shrank)", Vec2{1300, 100}, {380, 200}, {1060, 100}},
      {"taller than the window: its title bar shows", std::nullopt, {380, 1200}, {530, 0}},
      {"opening taller than the window", Vec2{530, 310}, {380, 1200}, {530, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(place_dialog(r.kept, r.size, kWindow), r.want);
  }
}

// A row is listed where its middle is shown, as the part of it that is shown: a click in the
// middle of what is listed lands on the row, inside its list and the window.
TEST(ListedPart, OnlyWhereTheMiddleIsShown) {
  constexpr Rect kList{{100, 50}, {332, 290}};  // a list 240 high, its rows 220 wide
  struct Row {
    const char* what;
    Rect row;
    std::optional<Rect> want;
  };
  // The middle decides and the list then trims. A row from 276 to 296 has its middle at 286,
  // inside, and is cut at 290. One from 282 to 302 has it at 292 and is not listed. A middle of
  // exactly 290 counts as outside, since the bottom edge is exclusive.
  const Row rows[] = {
      {"inside", {{104, 60}, {324, 80}}, Rect{{104, 60}, {324, 80}}},
      {"a spacing's overhang is trimmed", {{96, 48}, {336, 72}}, Rect{{100, 50}, {332, 72}}},
      {"cut, its middle inside", {{104, 276}, {324, 296}}, Rect{{104, 276}, {324, 290}}},
      {"cut, its middle outside", {{104, 282}, {324, 302}}, std::nullopt},
      {"its middle on the bottom edge", {{104, 280}, {324, 300}}, std::nullopt},
      {"scrolled above", {{104, 30}, {324, 50}}, std::nullopt},
      {"past the right edge", {{330, 60}, {550, 80}}, std::nullopt},
  };
  for (const Row& r : rows) {
    auto got = listed_part(r.row, kList);
    EXPECT_EQ(got, r.want) << r.what;
    // Rows that are not listed have no middle to click.
    if (!got) continue;
    // Trimming moves the middle, so it is checked anew: the row cut to 276 to 290 is now clicked
    // at 283, which has to lie in both the list and the untrimmed row.
    EXPECT_TRUE(kList.contains(centre(*got)) && r.row.contains(centre(*got))) << r.what;
  }
}

}  // namespace
}  // namespace ui::widgets
