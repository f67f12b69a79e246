#include "ui/frame.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/widgets/panels.h"

namespace ui::frame {
namespace {

using nlohmann::json;

std::optional<Rect> at(float x, float y, float w, float h) { return Rect{{x, y}, {x + w, y + h}}; }

LayoutInput in_window(Rect r) {
  LayoutInput in;
  in.window = r;
  return in;
}

TEST(FrameLayout, PanelsTakeTheirSpaceInOrder) {
  const Rect window{{0, 0}, {1000, 700}};
  struct Case {
    const char* name;
    LayoutInput in;
    std::optional<Rect> ribbon, notice, formula_bar, status_bar, sheet_tabs, grid;
  };
  LayoutInput plain = in_window(window);
  LayoutInput everything = plain;
  everything.ribbon = true;
  everything.notice = 22;
  everything.formula_bar = true;
  everything.status_bar = true;
  everything.sheet_tabs = true;
  LayoutInput collapsed = everything;
  collapsed.ribbon_collapsed = true;
  collapsed.notice.reset();
  LayoutInput tall_bar = plain;
  tall_bar.formula_bar = true;
  tall_bar.formula_bar_height = 72;
  const Case cases[] = {
      // Nothing to draw beside the grid: it gets everything under the title bar.
      {"plain", plain, {}, {}, {}, {}, {}, at(0, 28, 1000, 672)},
      {"everything",
       everything,
       at(0, 28, 1000, 126),
       at(0, 154, 1000, 22),
       at(0, 176, 1000, 30),
       at(0, 674, 1000, 26),
       at(0, 642, 1000, 32),
       at(0, 206, 1000, 436)},
      {"collapsed ribbon, no notice",
       collapsed,
       at(0, 28, 1000, 34),
       {},
       at(0, 62, 1000, 30),
       at(0, 674, 1000, 26),
       at(0, 642, 1000, 32),
       at(0, 92, 1000, 550)},
      {"expanded formula bar", tall_bar, {}, {}, at(0, 28, 1000, 72), {}, {}, at(0, 100, 1000, 600)},
  };
  for (const auto& c : cases) {
    FrameLayout l = compute_layout(c.in);
    EXPECT_EQ(l.title, *at(0, 0, 1000, kTitleBarHeight)) << c.name;
    EXPECT_EQ(l.ribbon, c.ribbon) << c.name;
    EXPECT_EQ(l.notice, c.notice) << c.name;
    EXPECT_EQ(l.formula_bar, c.formula_bar) << c.name;
    EXPECT_EQ(l.status_bar, c.status_bar) << c.name;
    EXPECT_EQ(l.sheet_tabs, c.sheet_tabs) << c.name;
    EXPECT_EQ(l.grid, c.grid) << c.name;
    EXPECT_FALSE(l.backstage) << c.name;
  }
}

TEST(FrameLayout, FileViewReplacesEverythingBelowTheTitle) {
  LayoutInput in = in_window({{10, 20}, {810, 620}});
  in.ribbon = in.formula_bar = in.status_bar = in.sheet_tabs = true;
  in.notice = 20;
  in.backstage = true;
  FrameLayout l = compute_layout(in);
  EXPECT_EQ(l.title, *at(10, 20, 800, 28));
  EXPECT_EQ(l.backstage, at(10, 48, 800, 572));
  EXPECT_FALSE(l.grid || l.ribbon || l.notice || l.formula_bar || l.status_bar || l.sheet_tabs);
}

TEST(FrameLayout, SidePanelsSitBetweenTheStripsAtTheRightEdge) {
  LayoutInput in = in_window({{0, 0}, {1000, 700}});
  in.formula_bar = in.sheet_tabs = true;
  in.pivot_pane = 280;
  in.task_pane = 300;
  FrameLayout l = compute_layout(in);
  // The field list is declared first, so it takes the outer edge; the task pane goes next to it.
  EXPECT_EQ(l.pivot_pane, at(720, 58, 280, 610));
  EXPECT_EQ(l.task_pane, at(420, 58, 300, 610));
  EXPECT_EQ(l.grid, at(0, 58, 420, 610));
  json j = regions_json(l);
  EXPECT_EQ(j["taskPane"], json::parse("[420.0, 58.0, 300.0, 610.0]"));
  // Wider than the window: the grid shrinks to nothing, never below.
  in.task_pane = 5000;
  l = compute_layout(in);
  EXPECT_EQ(l.grid->width(), 0);
  EXPECT_EQ(l.task_pane->min.x, 0);
}

TEST(FrameLayout, ATinyWindowNeverGivesNegativeSizes) {
  LayoutInput in = in_window({{0, 0}, {300, 100}});
  in.ribbon = in.formula_bar = in.status_bar = in.sheet_tabs = true;
  FrameLayout l = compute_layout(in);
  for (const auto& r : {l.ribbon, l.formula_bar, l.status_bar, l.sheet_tabs, l.grid}) {
    ASSERT_TRUE(r);
    EXPECT_GE(r->height(), 0);
    EXPECT_GE(r->min.y, 0);
    EXPECT_LE(r->max.y, 100);
  }
  EXPECT_EQ(l.grid->height(), 0);
}

TEST(FrameLayout, RegionsForInspection) {
  LayoutInput in = in_window({{0, 0}, {800, 600}});
  in.status_bar = true;
  json j = regions_json(compute_layout(in));
  EXPECT_EQ(j["title"], json::parse("[0.0, 0.0, 800.0, 28.0]"));
  EXPECT_EQ(j["statusBar"], json::parse("[0.0, 574.0, 800.0, 26.0]"));
  EXPECT_EQ(j["grid"], json::parse("[0.0, 28.0, 800.0, 546.0]"));
  for (const char* absent : {"ribbon", "notice", "formulaBar", "sheetTabs", "backstage", "taskPane", "pivotPane"})
    EXPECT_TRUE(j[absent].is_null()) << absent;
}

TEST(AutoSave, SavesOnlyAModifiedXlsxNowAndThen) {
  const std::optional<std::string_view> xlsx = std::string_view("/tmp/a.xlsx");
  struct Case {
    const char* name;
    bool on, editing;
    double now, last;
    bool modified;
    std::optional<std::string_view> path;
    bool due;
  };
  const Case cases[] = {
      {"due", true, false, 10'000, 0, true, xlsx, true},
      {"switched off", false, false, 10'000, 0, true, xlsx, false},
      {"editing", true, true, 10'000, 0, true, xlsx, false},
      {"unchanged", true, false, 10'000, 0, false, xlsx, false},
      {"never saved", true, false, 10'000, 0, true, std::nullopt, false},
      {"upper-case extension", true, false, 10'000, 0, true, std::string_view("/tmp/BOOK.XLSX"), true},
      {"mixed-case extension", true, false, 10'000, 0, true, std::string_view("b.XlSx"), true},
      {"nothing but the extension", true, false, 10'000, 0, true, std::string_view("xlsx"), false},
      {"other format", true, false, 10'000, 0, true, std::string_view("/tmp/a.csv"), false},
      {"exactly two seconds", true, false, 12'000, 10'000, true, xlsx, false},
      {"just past two seconds", true, false, 12'001, 10'000, true, xlsx, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(auto_save_due(c.on, c.editing, c.now, c.last, c.modified, c.path), c.due) << c.name;
}

TEST(PointerGate, CoversOwnThePressesOverThemAndTheirReleases) {
  namespace p = platform;
  PointerGate gate;
  Covers menu;
  menu.rects = {Rect{{100, 100}, {300, 300}}};
  widgets::Pointer seen;
  seen.pos = Vec2{150, 150};
  seen.down = true;
  seen.press_pos = Vec2{150, 150};
  // A press on the menu: the panels under it see neither the pointer nor the press.
  gate.update(menu, {p::PointerButton{0, true, 0, 150, 150}});
  widgets::Pointer under = gate.apply(seen);
  EXPECT_FALSE(under.pos);
  EXPECT_FALSE(under.down);
  EXPECT_FALSE(under.press_pos);
  // Its release comes frames later, after the menu closed: still not a click below.
  gate.update(Covers{}, {p::PointerMoved{400, 400}});
  seen = {Vec2{400, 400}, true, Vec2{150, 150}, false};
  EXPECT_FALSE(gate.apply(seen).down);
  gate.update(Covers{}, {p::PointerButton{0, false, 0, 400, 400}});
  seen = {Vec2{400, 400}, false, Vec2{150, 150}, true};
  under = gate.apply(seen);
  EXPECT_FALSE(under.released);
  EXPECT_EQ(under.pos, (Vec2{400, 400}));
  // The next press outside any cover is the panels' again.
  gate.update(Covers{}, {p::PointerButton{0, true, 0, 400, 400}, p::PointerButton{0, false, 0, 400, 400}});
  seen = {Vec2{400, 400}, false, Vec2{400, 400}, true};
  EXPECT_TRUE(gate.apply(seen).released);
  // While a menu is open a press anywhere is the menu's: it closes it and does nothing else.
  Covers open = menu;
  open.popup = true;
  EXPECT_TRUE(open.owns_press({500, 500}));
  EXPECT_FALSE(menu.owns_press({500, 500}));
  EXPECT_TRUE(menu.owns_press({100, 100}));
  EXPECT_FALSE(menu.over({300, 300}));  // the far edges are outside
  gate.update(open, {p::PointerButton{0, true, 0, 500, 500}, p::PointerButton{0, false, 0, 500, 500}});
  seen = {Vec2{500, 500}, false, Vec2{500, 500}, true};
  under = gate.apply(seen);
  EXPECT_FALSE(under.released);
  EXPECT_EQ(under.pos, (Vec2{500, 500}));  // hovering is still shown
}

// A pop-up the program paints itself, drawn in one frame, covers from the next frame as
// the toolkit's pop-ups do, and only while it is drawn.
TEST(PointerGate, OverlaysDrawnLastFrameAreOpenPopups) {
  namespace p = platform;
  PointerGate gate;
  gate.add_overlay(Rect{{10, 200}, {170, 260}});
  gate.update(Covers{}, {p::PointerButton{0, true, 0, 600, 600}});
  EXPECT_TRUE(gate.overlaid);
  EXPECT_TRUE(gate.covers.over({50, 230}));
  EXPECT_TRUE(gate.press_owned);  // a press elsewhere closes it and does nothing else
  widgets::Pointer seen{Vec2{50, 230}, false, std::nullopt, false};
  EXPECT_FALSE(gate.apply(seen).pos);
  // Not drawn again: the next frame has no cover, but the release still is the pop-up's.
  gate.update(Covers{}, {p::PointerButton{0, false, 0, 600, 600}});
  EXPECT_FALSE(gate.overlaid);
  EXPECT_FALSE(gate.covers.popup);
  EXPECT_TRUE(gate.release_owned);
  EXPECT_TRUE(gate.covers.rects.empty());
}

}  // namespace

}  // namespace ui::frame
