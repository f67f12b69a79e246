// The ribbon in a real window under a virtual display (ctest ui.ribbon_window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "window_driver.h"

namespace ui::ribbon {
namespace {

namespace fs = std::filesystem;
namespace p = ui::platform;
using json = nlohmann::json;

using window_driver::Driver;

// Finds a tab in what the ribbon last recorded about itself, so it is of use only once a frame has
// been drawn. An unknown label fails the test without stopping it and gives an empty rectangle.
p::Rect tab_rect(const SheetApp& app, std::string_view label) {
  for (const auto& t : app.ribbon_inspect.tabs)
    if (t.label == label) return t.rect;
  ADD_FAILURE() << "no tab " << label;
  return {};
}

std::unique_ptr<p::Window> open_window() { return window_driver::open_window("Ribbon", 1440, 900); }

// One run goes through three states: a click on the selected Home tab collapses the ribbon, a
// click on Insert expands it again, and a key tip sequence returns to Home and sets borders.
TEST(RibbonWindow, TabsCollapseExpandAndKeyTipsBorderTheSelection) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = open_window();
  ASSERT_TRUE(w);
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  Driver d(app);
  auto idle = [](p::FrameInput&) {};
  // Makes a step for one half of a click. The rectangle is looked up when the step runs, not when
  // the list is built, because no tab has been drawn by then. The pointer moves first, so the
  // button event comes with the pointer already there.
  auto click = [&](std::string label, bool press) {
    return [&app, label, press](p::FrameInput& in) {
      p::Rect r = tab_rect(app, label);
      float x = (r.min.x + r.max.x) / 2, y = (r.min.y + r.max.y) / 2;
      in.push(p::PointerMoved{x, y});
      in.push(p::PointerButton{0, press, 0, x, y});
    };
  };
  // Press and release go into the same frame's input, so one step is a whole keystroke.
  auto key = [](int k) {
    return [k](p::FrameInput& in) {
      in.push(p::KeyEvent{k, 0, true, false});
      in.push(p::KeyEvent{k, 0, false, false});
    };
  };
  std::optional<float> ribbon_h, collapsed_h, title_h, ribbon_top;
  std::optional<std::string> tab_after_insert;
  // Returns a step that stores the ribbon's height at that moment. Without a layout the optional
  // stays unset, and the comparison after the run fails.
  auto probe = [&](std::optional<float>& into) {
    return [&app, &into](p::FrameInput&) {
      if (app.layout && app.layout->ribbon) into = app.layout->ribbon->height();
    };
  };
  d.steps = {idle, idle,
             [&](p::FrameInput& in) {
               title_h = app.layout->title.height();
               ribbon_top = app.layout->ribbon->min.y;
               // probe and click return steps, which are called here at once with this frame's
               // input. The height is therefore read before the press on Home can change it.
               probe(ribbon_h)(in);
               click("Home", true)(in);
             },
             // The toolkit sees a button a frame after its event; the layout follows a frame later.
             click("Home", false), idle, idle, probe(collapsed_h), click("Insert", true), click("Insert", false), idle,
             idle, [&](p::FrameInput&) { tab_after_insert = app.state.ribbon_tab; },
             key(299), key('H'), key('B'), key('A'), idle, idle};
  ASSERT_TRUE(w->run(d));
  EXPECT_EQ(title_h, 28);
  EXPECT_EQ(ribbon_top, 28);
  // The ribbon starts at 28, right under the title of height 28. Collapsing takes it from 126 to
  // 34, so 92 units go to the part that folds away.
  EXPECT_EQ(ribbon_h, 126);
  EXPECT_EQ(collapsed_h, 34);
  EXPECT_EQ(tab_after_insert, "Insert");
  EXPECT_FALSE(app.state.ribbon_collapsed);
  EXPECT_EQ(app.state.ribbon_tab, "Home");  // "H" selected Home on the way
  // The sequence ran to its command, which also ended key tip mode.
  EXPECT_FALSE(app.keytips.on());
  const auto* doc = app.session.doc();
  ASSERT_TRUE(doc);
  ASSERT_FALSE(doc->undo.empty());
  EXPECT_EQ(doc->undo.back().label, "Borders");
}

// In the list of controls the label field holds the control's id, so that is what is compared. A
// missing id is handled as in tab_rect.
p::Rect control_rect(const std::vector<InspectRect>& list, std::string_view id) {
  for (const auto& c : list)
    if (c.label == id) return c.rect;
  ADD_FAILURE() << "no control " << id;
  return {};
}

TEST(RibbonWindow, TheUndoListUndoesSeveralSteps) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = open_window();
  ASSERT_TRUE(w);
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  // Each write to A1 adds an undo step, giving 25, more than the 20 rows the list shows.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(app.session.run("cell.set", {{"cell", "A1"}, {"value", i}}));
  Driver d(app);
  auto idle = [](p::FrameInput&) {};
  // Takes a function instead of a rectangle, so press and release each ask for the place in their
  // own frame, when the list may have just appeared.
  auto click = [&app](std::function<p::Rect()> where, bool press) {
    return [&app, where, press](p::FrameInput& in) {
      p::Rect r = where();
      float x = (r.min.x + r.max.x) / 2, y = (r.min.y + r.max.y) / 2;
      in.push(p::PointerMoved{x, y});
      in.push(p::PointerButton{0, press, 0, x, y});
    };
  };
  auto arrow = [&app] { return control_rect(app.ribbon_inspect.controls, "edit.undo/menu"); };
  std::size_t rows_shown = 0;
  // Runs for the press and again for the release, so rows_shown keeps the count seen at the
  // release. With fewer than three rows it gives an empty rectangle instead of reading past the
  // end.
  auto third = [&app, &rows_shown] {
    rows_shown = app.ribbon_inspect.rows.size();
    return rows_shown > 2 ? app.ribbon_inspect.rows[2].rect : p::Rect{};
  };
  d.steps = {idle, idle, click(arrow, true), click(arrow, false), idle, idle, click(third, true), click(third, false),
             idle, idle};
  ASSERT_TRUE(w->run(d));
  EXPECT_EQ(rows_shown, 20u);
  const auto* doc = app.session.doc();
  // The third row stands for three steps: 25 - 3 leaves 22 to undo and puts 3 on the redo side.
  EXPECT_EQ(doc->undo.size(), 22u);
  EXPECT_EQ(doc->redo.size(), 3u);
  ASSERT_FALSE(app.session.journal.empty());
  EXPECT_EQ(app.session.journal.back().id, "edit.undo");
  ASSERT_TRUE(app.session.journal.back().params);
  // The steps are undone by one command with a count, not by three commands in a row.
  EXPECT_EQ(*app.session.journal.back().params, json({{"steps", 3}}));
}

TEST(RibbonWindow, BadgeScreenshotsInBothLooks) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  fs::path dir = fs::path(TALLYMOR_ARTIFACTS_DIR);
  fs::create_directories(dir);
  for (bool dark : {false, true}) {
    auto w = open_window();
    ASSERT_TRUE(w);
    engine::Session s;
    s.new_workbook();
    SheetApp app(std::move(s), Services{});
    app.state.dark = dark;
    app.state.system_theme = false;
    Driver d(app);
    d.want_shot = true;
    auto idle = [](p::FrameInput&) {};
    p::Window* win = w.get();
    // The key tips are turned on, one idle frame lets the badges appear, and only then is the
    // screenshot requested. The last idle frame gives it time to arrive.
    d.steps = {idle, idle,
               [](p::FrameInput& in) {
                 in.push(p::KeyEvent{299, 0, true, false});
                 in.push(p::KeyEvent{299, 0, false, false});
               },
               idle, [win](p::FrameInput&) { win->request_screenshot(1); }, idle};
    ASSERT_TRUE(w->run(d));
    ASSERT_TRUE(d.shot);
    EXPECT_TRUE(app.keytips.on());
    auto saved = p::save_png(*d.shot, (dir / (dark ? "ribbon_keytips_dark.png" : "ribbon_keytips_light.png")).string());
    EXPECT_TRUE(saved) << saved.error();
  }
}

TEST(RibbonWindow, TableDesignShowsOnlyInsideAnOpenpyxlTable) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  // A failed import gives a nonzero status, so the test is skipped where the Python module is
  // missing.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-openpyxl is not installed";
  // The process id in the name keeps test runs at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("ribbon_table_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "make.py", book = dir / "table.xlsx";
  // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
  // and closed before Python reads it.
  std::ofstream(script) << R"(import sys, openpyxl
from openpyxl.worksheet.table import Table
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Name", "Amount"])
for i in range(3):
    ws.append([f"n{i}", i])
ws.add_table(Table(displayName="Sales", ref="A1:B4"))
wb.save(sys.argv[1])
)";
  const std::string cmd = "/usr/bin/python3 " + script.string() + " " + book.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto w = open_window();
  ASSERT_TRUE(w);
  SheetApp app(engine::Session{}, Services{});
  app.open_path(book.string());
  ASSERT_TRUE(app.session.doc());
  Driver d(app);
  std::vector<std::string> inside, outside;
  // Clears the list first, so it holds only the tabs of the frame in which the step runs.
  auto labels = [&app](std::vector<std::string>& into) {
    return [&app, &into](p::FrameInput&) {
      into.clear();
      for (const auto& t : app.ribbon_inspect.tabs) into.push_back(t.label);
    };
  };
  // Moves the active cell directly in the document, without a command. Row 2, column 1 is inside
  // A1:B4 and row 8, column 5 outside it, whether counted from 0 or from 1.
  auto select = [&app](std::uint32_t row, std::uint32_t col) {
    return [&app, row, col](p::FrameInput&) { (*app.session.doc_mut())->selection.active = {row, col}; };
  };
  auto idle = [](p::FrameInput&) {};
  d.steps = {idle, select(2, 1), idle, idle, labels(inside), select(8, 5), idle, idle, labels(outside)};
  ASSERT_TRUE(w->run(d));
  // Guards the indexes 8 and 9 read below.
  ASSERT_GE(inside.size(), 10u);
  EXPECT_EQ(inside[8], "Automate");
  EXPECT_EQ(inside[9], "Table Design");
  EXPECT_EQ(std::ranges::count(outside, "Table Design"), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ui::ribbon
