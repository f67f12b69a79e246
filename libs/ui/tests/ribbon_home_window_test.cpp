// The Home tab in a real window under a virtual display: clicks, key tips and typing
// reach the engine as the commands the journal records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "engine/display.h"
#include "model/workbook.h"
#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "window_driver.h"

namespace ui::ribbon::ribbon_home_window_test {
namespace {

namespace fs = std::filesystem;
namespace p = ui::platform;
using json = nlohmann::json;
using window_driver::click;
using window_driver::find;
using window_driver::idle;
using window_driver::join;
using window_driver::journal_of;
using window_driver::letter;
using window_driver::Step;

using HomeDriver = window_driver::Driver;

std::unique_ptr<p::Window> open_window() { return window_driver::open_window("Home", 1440, 900); }

Step key(int k) { return window_driver::press_key(k); }

// Members are destroyed in reverse order, so the app goes before the window.
struct Run {
  std::unique_ptr<p::Window> window;
  std::unique_ptr<SheetApp> app;
};
// Returns nothing when DISPLAY is unset or the window cannot be opened, and most callers turn that
// into a skip. The app is held by pointer, so a SheetApp& taken from it stays valid when the Run
// is moved.
std::optional<Run> start() {
  if (!std::getenv("DISPLAY")) return std::nullopt;
  Run r;
  r.window = open_window();
  if (!r.window) return std::nullopt;
  engine::Session s;
  s.new_workbook();
  r.app = std::make_unique<SheetApp>(std::move(s), Services{});
  return r;
}

TEST(RibbonHomeWindow, SplitButtonsSendTheirLastPick) {
  auto run = start();
  if (!run) GTEST_SKIP() << "no display";
  SheetApp& app = *run->app;
  HomeDriver d(app);
  // Targets are command ids, with "/menu" for the arrow half of a split button. The row inside the
  // open menu is named by its label instead, and that call passes true.
  d.steps = join({{idle, idle},
                  click(app, "home.borders"),
                  click(app, "home.fillColor"),
                  click(app, "home.fontColor"),
                  click(app, "home.borders/menu"),
                  {idle},
                  click(app, "Thick Outside Borders", true),
                  {idle},
                  click(app, "home.borders"),
                  {idle}});
  ASSERT_TRUE(run->window->run(d));
  auto borders = journal_of(app, "home.borders");
  // First click, menu pick, second click. Opening the menu in between must not send a command of
  // its own.
  ASSERT_EQ(borders.size(), 3u);
  EXPECT_EQ(borders[0].second, json({{"preset", "bottom"}}));
  EXPECT_EQ(borders[1].second, json({{"preset", "thickOutside"}}));
  EXPECT_EQ(borders[2].second, json({{"preset", "thickOutside"}}));
  auto fills = journal_of(app, "home.fillColor");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].second, json({{"color", "#FFFF00"}}));
  auto fonts = journal_of(app, "home.fontColor");
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].second, json({{"color", "#C00000"}}));
}

TEST(RibbonHomeWindow, KeyTipsPickAFillAndTypeASize) {
  auto run = start();
  if (!run) GTEST_SKIP() << "no display";
  SheetApp& app = *run->app;
  HomeDriver d(app);
  std::vector<Step> downs(7, key(p::key::kDown));
  // The first key sequence opens the fill colours, where seven Downs and Enter reach #C00000; the
  // click then repeats it from the main button. The second sequence goes to the size box and types
  // 13, which Enter sends as text, not as a listed row.
  d.steps = join({{idle, idle, key(299), letter('H'), letter('H'), idle, idle},
                  downs,
                  {key(p::key::kEnter), idle, idle},
                  click(app, "home.fillColor"),
                  {key(299), letter('H'), letter('F'), letter('S'), idle, idle, idle, letter('1'), letter('3'),
                   idle, key(p::key::kEnter), idle, idle}});
  ASSERT_TRUE(run->window->run(d));
  auto fills = journal_of(app, "home.fillColor");
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].second, json({{"color", "#C00000"}}));
  EXPECT_EQ(fills[1].second, json({{"color", "#C00000"}}));
  auto sizes = journal_of(app, "home.fontSize");
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].second, json({{"size", 13.0}}));
}

TEST(RibbonHomeWindow, NumberBoxFiltersToPercentage) {
  auto run = start();
  if (!run) GTEST_SKIP() << "no display";
  SheetApp& app = *run->app;
  ASSERT_TRUE(app.session.run("cell.set", {{"cell", "A1"}, {"value", 0.5}}));
  HomeDriver d(app);
  // Typing PERC narrows the number list to Percentage, so Enter takes it without arrow keys.
  d.steps = {idle,       idle,      key(299),    letter('H'), letter('N'), idle, idle, idle,
             letter('P'),  letter('E'), letter('R'), letter('C'), idle,      key(p::key::kEnter), idle, idle};
  ASSERT_TRUE(run->window->run(d));
  const auto* doc = app.session.doc();
  ASSERT_TRUE(doc);
  const auto& wb = *doc->workbook;
  // Reads the text the cell displays instead of the journal, so this covers the format's effect
  // too: 0.5 in A1 must show as 50.00%.
  EXPECT_EQ(engine::display::cell_text(wb, *wb.sheets[wb.active_sheet], 0, 0), "50.00%");
}

TEST(RibbonHomeWindow, GalleriesPickAndAreShownInBothLooks) {
  // Checked here once, so that a start() that fails later counts as a failure and not as a skip.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  fs::path dir = fs::path(TALLYMOR_ARTIFACTS_DIR);
  fs::create_directories(dir);
  for (bool dark : {false, true}) {
    for (std::string gallery : {"home.cellStyle", "home.formatAsTable"}) {
      // A new window and app for each of the four combinations, so the journal check below sees a
      // single pick.
      auto run = start();
      ASSERT_TRUE(run);
      SheetApp& app = *run->app;
      app.state.dark = dark;
      app.state.system_theme = false;
      HomeDriver d(app);
      d.want_shot = true;
      // The step captures this raw pointer, which stays valid because run outlives the call that
      // plays the steps.
      p::Window* win = run->window.get();
      d.steps = join({{idle, idle},
                      click(app, gallery),
                      {idle, [win](p::FrameInput&) { win->request_screenshot(1); }, idle}});
      // Added after the screenshot step, so the picture shows the gallery still open. Only cell
      // styles are picked from; the table gallery is just shown.
      if (gallery == "home.cellStyle") d.steps = join({d.steps, click(app, "Good", true), {idle}});
      ASSERT_TRUE(run->window->run(d));
      ASSERT_TRUE(d.shot);
      std::string name = std::string(gallery == "home.cellStyle" ? "ribbon_cell_styles" : "ribbon_table_styles") +
                         (dark ? "_dark.png" : "_light.png");
      auto saved = p::save_png(*d.shot, (dir / name).string());
      // The streamed part is evaluated only if the expectation fails, so error() is not called on
      // a successful result.
      EXPECT_TRUE(saved) << saved.error();
      if (gallery == "home.cellStyle") {
        auto styles = journal_of(app, "home.cellStyle");
        ASSERT_EQ(styles.size(), 1u);
        EXPECT_EQ(styles[0].second, json({{"name", "Good"}}));
      }
    }
  }
}

}  // namespace
}  // namespace ui::ribbon::ribbon_home_window_test
