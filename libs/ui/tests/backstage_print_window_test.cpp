// The Print page and the title bar's Dark Mode switch in a real window under a virtual
// display (ctest ui.panes_window).
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "ui/control.h"
#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "window_driver.h"

namespace backstage_print_window_test {
namespace {

namespace fs = std::filesystem;
namespace p = ui::platform;
using json = nlohmann::json;

using window_driver::Driver;

// The preview test compares pixel counts taken in this window, so changing 1280 by 800 can change
// what it measures.
std::unique_ptr<p::Window> open_window() { return window_driver::open_window("Print", 1280, 800); }

// The rows holding a run of pure white at least `min_run` long, and the longest run.
std::pair<int, int> white_block(const p::Image& img, int min_run) {
  // Rows are counted wherever they lie, adjacent or not. The scan starts at row 40, so white in
  // the top strip of the window adds to neither result.
  int rows = 0, longest = 0;
  for (int y = 40; y < img.height; ++y) {
    int run = 0, best = 0;
    for (int x = 0; x < img.width; ++x) {
      // Each pixel takes four bytes. In an image 1280 wide, pixel x 2 of row 1 starts at byte
      // (1280 + 2) * 4 = 5128. The fourth byte is not looked at.
      const std::uint8_t* px = &img.rgba[(std::size_t(y) * img.width + x) * 4];
      // One pixel that is not exactly 255 in all three channels sets the run back to 0, so even a
      // 254 splits a row in two.
      run = px[0] == 255 && px[1] == 255 && px[2] == 255 ? run + 1 : 0;
      best = std::max(best, run);
    }
    if (best >= min_run) ++rows;
    longest = std::max(longest, best);
  }
  return {rows, longest};
}

json accessible_entry(const ui::SheetApp& app, std::string_view id) {
  json all = ui::control::inspect(app).at("accessible");
  for (const auto& e : all)
    if (e.at("id") == id) return e;
  // A missing id gives a null value, so callers check is_object() before they read a member with
  // at(), which throws on null.
  return nullptr;
}

TEST(PrintWindow, DarkModeSwitchReportsACheckBoxThatFollowsTheLook) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = open_window();
  ASSERT_TRUE(w);
  engine::Session s;
  s.new_workbook();
  ui::SheetApp app(std::move(s), ui::Services{});
  // The test needs a known start: dark is off, so the first reading must be unselected and the
  // command has to turn it on.
  app.state.dark = false;
  app.state.system_theme = false;
  Driver d(app);
  json before, after;
  p::Window* win = w.get();
  auto idle = [](p::FrameInput&) {};
  // The steps fill before and after by reference, so both are read only once run() has returned.
  // The first reading has to come ahead of the command, and the second waits two idle steps for
  // the new look. A failing ASSERT_TRUE inside a step ends just that lambda, not the test.
  d.steps = {idle, idle, [&](p::FrameInput&) { before = accessible_entry(app, "title_bar/dark_mode"); },
             [&](p::FrameInput&) { ASSERT_TRUE(app.run("view.darkMode", json::object())); }, idle, idle,
             [&](p::FrameInput&) {
               after = accessible_entry(app, "title_bar/dark_mode");
               win->request_screenshot(1);
             },
             idle};
  ASSERT_TRUE(w->run(d));
  ASSERT_TRUE(before.is_object());
  EXPECT_EQ(before.at("role"), "checkbox");
  EXPECT_EQ(before.at("label"), "Dark Mode");
  EXPECT_EQ(before.at("enabled"), true);
  EXPECT_EQ(before.at("selected"), false);
  EXPECT_GT(before.at("rect")[2].get<double>(), 0);
  ASSERT_TRUE(after.is_object());
  EXPECT_EQ(after.at("selected"), true);
}

TEST(PrintWindow, FormatCellsBorderTabDescribesItsChoices) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = open_window();
  ASSERT_TRUE(w);
  engine::Session s;
  s.new_workbook();
  ui::SheetApp app(std::move(s), ui::Services{});
  Driver d(app);
  json shown = json::array();
  p::Window* win = w.get();
  auto idle = [](p::FrameInput&) {};
  // The dialog opens in the second step, and two idle steps pass before the entries are copied out
  // for the checks below.
  d.steps = {idle, [&](p::FrameInput&) { app.open_dialog("formatCells", json{{"tab", "Border"}}); }, idle, idle,
             [&](p::FrameInput&) {
               shown = ui::control::inspect(app).at("accessible");
               win->request_screenshot(1);
             },
             idle};
  ASSERT_TRUE(w->run(d));
  // The lookup goes by visible label, not by id, and returns the first match or null.
  auto find = [&](std::string_view label) -> json {
    for (const auto& e : shown)
      if (e.at("label") == label) return e;
    return nullptr;
  };
  struct Case {
    const char* label;
    const char* role;
  };
  const Case cases[] = {{"Top thin", "selectable"},
                        {"Diagonal \u2197 double", "selectable"},
                        {"None", "button"},
                        {"Outline", "button"},
                        {"Border preview", "label"}};
  for (const auto& c : cases) {
    json e = find(c.label);
    ASSERT_TRUE(e.is_object()) << c.label;
    EXPECT_EQ(e.at("role"), c.role) << c.label;
    EXPECT_EQ(e.at("enabled"), true) << c.label;
    // These entries must report null and not false, unlike the Dark Mode checkbox, whose selected
    // is a real boolean.
    EXPECT_TRUE(e.at("selected").is_null()) << c.label;
    EXPECT_GT(e.at("rect")[2].get<double>(), 0) << c.label;
  }
}

TEST(PrintWindow, PreviewShowsAWhiteLetterPageOnTheDarkPageArea) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  // The folder is not removed afterwards, so the screenshots can be looked at once the test has
  // ended.
  const fs::path dir = fs::temp_directory_path() / "tallymor_print_window";
  fs::create_directories(dir);
  struct Case {
    bool value, dark;
    const char* shot;
  };
  // An empty sheet prints as one blank page, so it previews one too.
  const Case cases[] = {{false, true, "print_empty_dark.png"},
                        {true, true, "print_page_dark.png"},
                        {true, false, "print_page_light.png"}};
  // Each case gets its own window, session and app, so no setting or cell carries over to the
  // next.
  for (const auto& c : cases) {
    auto w = open_window();
    ASSERT_TRUE(w);
    engine::Session s;
    s.new_workbook();
    if (c.value) {
      ASSERT_TRUE(s.run("cell.set", json{{"cell", "B2"}, {"value", "Quarterly total"}}));
    }
    ui::SheetApp app(std::move(s), ui::Services{});
    app.state.dark = c.dark;
    app.state.system_theme = false;
    Driver d(app);
    p::Window* win = w.get();
    auto idle = [](p::FrameInput&) {};
    // The page opens in the second step and three idle steps follow it, so the screenshot shows
    // the settled Print page.
    d.steps = {idle, [&](p::FrameInput&) { ASSERT_TRUE(app.run("ui.backstage", json{{"page", "print"}})); },
               idle, idle, idle, [win](p::FrameInput&) { win->request_screenshot(1); }, idle};
    ASSERT_TRUE(w->run(d));
    ASSERT_TRUE(d.shot);
    EXPECT_TRUE(p::save_png(*d.shot, (dir / c.shot).string()));
    // The limit of 250 is well below the width of a full page row, so a row broken by the cell's
    // text still counts while 250 white pixels stay in one piece.
    auto [rows, longest] = white_block(*d.shot, 250);
    // The light case checks just that a screenshot was taken and saved; its white counts are not
    // compared.
    if (c.dark) {
      // The letter page scaled to the 520-point box: about 402 × 520 of white paper.
      EXPECT_NEAR(rows, 520, 3) << c.shot;
      // A letter page is 8.5 by 11 inches, so a height of 520 gives 520 * 8.5 / 11 = 401.8 across.
      // Three pixels of slack allow for rounding at the edges.
      EXPECT_NEAR(longest, 402, 3) << c.shot;
    }
  }
}

}  // namespace
}  // namespace backstage_print_window_test
