/*
 * Checks the bars along the window's bottom edge, where each call cuts its strip off the bottom of
 * the shared `remaining` rectangle and returns the panel it laid out. Call order thus decides the
 * stacking: the status bar goes first to sit lowest, and the sheet tabs take the strip above it.
 */
#include <gtest/gtest.h>

#include "ui/theme.h"
#include "ui/widgets/panels.h"
#include "widgets_test_util.h"

namespace ui::tabs {
namespace {

using platform::Rect;
using widgets::testing::Bench;

TEST(BottomPanels, HeightsStayFixedAndStackFromTheBottom) {
  // Two window heights show that the bars do not scale with the window.
  for (float height : {300.0f, 900.0f}) {
    for (bool status_on : {true, false}) {
      Bench b;
      widgets::Area a = b.area();
      Rect remaining{{0, 0}, {1200, height}};
      std::optional<Panel> status;
      if (status_on) status = status_bar(a, remaining);
      Panel tabs = sheet_tabs(a, remaining);
      if (status) {
        EXPECT_EQ(status->rect, (Rect{{0, height - 26}, {1200, height}}));
        EXPECT_EQ(status->content, (Rect{{12, height - 26}, {1188, height}}));
      }
      // With height 300 and the status bar on, the tabs run from 242 to 274, centred on 258.
      float bottom = status_on ? height - 26 : height;
      EXPECT_EQ(tabs.rect, (Rect{{0, bottom - 32}, {1200, bottom}}));
      EXPECT_EQ(tabs.content, tabs.rect);
      EXPECT_FLOAT_EQ(tabs.row_centre, bottom - 16);
      EXPECT_FLOAT_EQ(remaining.max.y, bottom - 32);
    }
  }
}

TEST(BottomPanels, DarkLookColours) {
  const theme::Tokens& d = theme::Tokens::dark_set();
  EXPECT_EQ(d.status_bar, platform::Color::rgb(0x29, 0x29, 0x29));
  EXPECT_EQ(d.tab_bar, platform::Color::rgb(0x29, 0x29, 0x29));
  EXPECT_EQ(d.border, platform::Color::rgb(0x40, 0x40, 0x40));
  Bench b;
  widgets::Area a = b.area();
  Rect remaining{{0, 0}, {800, 600}};
  sheet_tabs(a, remaining);
  // The painted colours are compared with the active set, not with the dark set checked above.
  const auto& t = theme::Tokens::get();
  EXPECT_EQ(std::get<platform::RectShape>(b.painter.shapes()[0]).fill, t.tab_bar);
  const auto& line = std::get<platform::LineShape>(b.painter.shapes()[1]);
  EXPECT_EQ(line.stroke, (platform::Stroke{1, t.border}));
  EXPECT_FLOAT_EQ(line.a.x, 0);
  EXPECT_FLOAT_EQ(line.b.x, 800);
  // The tabs' top edge is 600 - 32 = 568; the extra half point makes the 1-point stroke cover 568
  // to 569, inside the panel.
  EXPECT_FLOAT_EQ(line.a.y, 568.5f);
}

}  // namespace
}  // namespace ui::tabs
