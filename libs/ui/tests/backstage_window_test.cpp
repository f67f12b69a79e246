// The File view in a real window under a virtual display (ctest ui.backstage_window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ui/backstage/backstage.h"
#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/accessible.h"
#include "window_driver.h"

namespace backstage_window_test {
namespace {

namespace p = ui::platform;
using ui::SheetApp;
using ui::backstage::Page;

using window_driver::idle;
using window_driver::Step;

using window_driver::Driver;

std::unique_ptr<p::Window> open_window() { return window_driver::open_window("File view", 1280, 820); }

// The session is moved into the app, which owns it from then on. The recent list gets ten paths,
// "Quarter 0.xlsx" to "Quarter 9.xlsx".
SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), ui::Services{});
  for (int i = 0; i < 10; ++i) app.state.recent.push_back("/home/user/Books/Quarter " + std::to_string(i) + ".xlsx");
  return app;
}

TEST(BackstageWindow, NavigationReportsClicksAndEscapeCloses) {
  // Without a display there is nowhere to open the window, so the test is skipped instead of
  // failed.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = open_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  Driver d(app);
  p::Window* win = w.get();
  std::optional<ui::widgets::Accessible> info, home;
  std::optional<Page> after_click;
  bool open_before_escape = false;
  // The Print item's centre: 303 points below the column's top, half an item lower.
  auto print_at = [&app] {
    // Reads the rectangle from the app's current layout, so it is called from inside the steps,
    // once the view is open, and not while the list of steps is built.
    const p::Rect r = app.layout->backstage.value_or(p::Rect{});
    return p::Vec2{r.min.x + 100, r.min.y + 303 + 19};
  };
  d.steps = {[&](p::FrameInput&) { ASSERT_TRUE(app.run("ui.backstage", {{"page", "info"}})); },
             idle,
             idle,
             [&](p::FrameInput& in) {
               // Both descriptions are read before the click is pushed, while Info is still the
               // open page; that is why Info is expected selected and Home not.
               info = ui::widgets::reported(win->memory(), "backstage_nav/nav:Info");
               home = ui::widgets::reported(win->memory(), "backstage_nav/nav:Home");
               p::Vec2 at = print_at();
               in.push(p::PointerMoved{at.x, at.y});
               in.push(p::PointerButton{0, true, 0, at.x, at.y});
             },
             [&](p::FrameInput& in) {
               p::Vec2 at = print_at();
               in.push(p::PointerButton{0, false, 0, at.x, at.y});
             },
             idle,
             [&](p::FrameInput& in) {
               // The page is copied before Escape is pushed, because closing empties
               // app.backstage. The flag beside it shows that the click left the view open, so the
               // final check can put the closing down to Escape.
               if (app.backstage) after_click = app.backstage->page;
               open_before_escape = app.backstage.has_value();
               in.push(p::KeyEvent{p::key::kEscape, 0, true, false});
               in.push(p::KeyEvent{p::key::kEscape, 0, false, false});
             },
             idle,
             idle};
  // The steps fill the locals they captured by reference while this runs, so the checks on them
  // have to come after it.
  ASSERT_TRUE(w->run(d));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->role, ui::widgets::Role::Button);
  EXPECT_EQ(info->selected, std::optional<bool>(true));
  ASSERT_TRUE(home);
  EXPECT_EQ(home->selected, std::optional<bool>(false));
  EXPECT_EQ(after_click, std::optional<Page>(Page::Print));
  EXPECT_TRUE(open_before_escape);
  EXPECT_FALSE(app.backstage);
}

TEST(BackstageWindow, ScreenshotsOfEveryPageInBothLooks) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  std::filesystem::path dir(TALLYMOR_ARTIFACTS_DIR);
  dir /= "backstage";
  std::filesystem::create_directories(dir);
  // Each look has its own window, app and driver, so no steps or screenshots carry over from the
  // light run to the dark one.
  for (bool dark : {false, true}) {
    auto w = open_window();
    ASSERT_TRUE(w);
    SheetApp app = make_app();
    ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "Budget"}}));
    ASSERT_TRUE(app.run("view.darkMode", {{"on", dark}}));
    Driver d(app);
    p::Window* win = w.get();
    for (int page = 0; page < 8; ++page) {
      // The page number is captured by value: the steps run after this loop has ended.
      d.steps.push_back([&app, page](p::FrameInput&) { app.open_backstage(Page(static_cast<Page::Value>(page))); });
      d.steps.insert(d.steps.end(), {idle, idle});
      // Screenshot ids start at 1, so page 0 is shot 1 and page 7 is shot 8.
      d.steps.push_back([win, page](p::FrameInput&) { win->request_screenshot(static_cast<std::uint64_t>(page) + 1); });
      d.steps.insert(d.steps.end(), {idle, idle, idle, idle});
    }
    d.shots_wanted = 8;
    ASSERT_TRUE(w->run(d));
    ASSERT_EQ(d.shots.size(), 8u);
    for (const auto& [n, img] : d.shots) {
      // Takes the id back to its page: shot 3 of the dark run is page 2, saved under that page's
      // name with "_dark.png".
      std::string name = std::string(Page(static_cast<Page::Value>(n - 1)).name()) + (dark ? "_dark.png" : "_light.png");
      auto saved = p::save_png(img, (dir / name).string());
      EXPECT_TRUE(saved) << saved.error();
    }
  }
}

}  // namespace
}  // namespace backstage_window_test
