// The PivotTable field list in a real window under a virtual display (ctest ui.pivot_pane_window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "ui/frame.h"
#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "window_driver.h"

namespace pivot_pane_window_test {
namespace {

namespace fs = std::filesystem;
namespace p = ui::platform;
using json = nlohmann::json;

using window_driver::Driver;

std::unique_ptr<p::Window> open_window() {
  // Both tests share this title, size and font list. The result can be null, so they check it
  // before use.
  return window_driver::open_window("PivotTable Fields", 1280, 800,
                                   {{"ui", 13}, {"ui-bold", 15}, {"ui", 12}, {"cell", 14}});
}

// Region/Product/Sales/Date in A1:D5 and a pivot of Sales by Region at F3, Product as a column.
void add_pivot(ui::SheetApp& app) {
  // Being void, this helper may use ASSERT, but a failure returns to the test, which goes on.
  json rows = {{"Region", "Product", "Sales", "Units"},
               {"East", "A", 10, 1},
               {"West", "B", 20, 2},
               {"East", "B", 30, 3},
               {"North", "A", 40, 4}};
  ASSERT_TRUE(app.session.run("range.setValues", {{"range", "A1"}, {"values", rows}}));
  ASSERT_TRUE(app.session.run("insert.pivotTable", {{"source", "A1:D5"},
                                                    {"destination", "Sheet1!F3"},
                                                    {"rows", {"Region"}},
                                                    {"columns", {"Product"}},
                                                    {"values", {"Sales"}}}));
  // F3 is the pivot's anchor, so the field list has a pivot to show from the start.
  ASSERT_TRUE(app.session.run("selection.set", {{"cell", "F3"}}));
}

std::array<std::uint8_t, 3> pixel(const p::Image& img, float x, float y) {
  const auto xi = static_cast<std::size_t>(x), yi = static_cast<std::size_t>(y);
  // Rows lie one after another with four bytes to a pixel: at width 1280, the point (10, 2) starts
  // at byte (2 * 1280 + 10) * 4 = 10280. The fourth byte is left out. Fractions are cut off, and
  // the point must lie inside the image.
  const std::size_t i = (yi * static_cast<std::size_t>(img.width) + xi) * 4;
  return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2]};
}

TEST(PivotPaneWindow, TheAnchorCellShowsTheFieldListInBothLooks) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  fs::path dir = fs::path(TALLYMOR_ARTIFACTS_DIR);
  fs::create_directories(dir);
  // Each look gets its own window, session and app, so nothing drawn in one run reaches the other.
  for (bool dark : {false, true}) {
    auto w = open_window();
    ASSERT_TRUE(w);
    engine::Session s;
    s.new_workbook();
    ui::SheetApp app(std::move(s), ui::Services{});
    app.state.dark = dark;
    app.state.system_theme = false;
    add_pivot(app);
    Driver d(app);
    d.want_shot = true;
    auto idle = [](p::FrameInput&) {};
    // A plain pointer for the step below; w keeps ownership and outlives the run.
    p::Window* win = w.get();
    json regions;
    // The idle steps at the start let a layout come about before it is read, and those at the end
    // leave room for the requested screenshot to arrive.
    d.steps = {idle, idle, idle, idle,
               [&](p::FrameInput&) {
                 if (app.layout) regions = ui::frame::regions_json(*app.layout);
                 win->request_screenshot(1);
               },
               idle, idle, idle};
    ASSERT_TRUE(w->run(d));
    ASSERT_TRUE(app.layout && app.layout->pivot_pane);
    EXPECT_EQ(app.layout->pivot_pane->width(), 280);
    ASSERT_TRUE(regions["pivotPane"].is_array());
    // The third number of the region is its width, which must agree with the layout.
    EXPECT_EQ(regions["pivotPane"][2], 280);
    // The pane sits at the right edge, beside the grid.
    EXPECT_EQ(app.layout->pivot_pane->max.x, app.layout->grid->max.x + 280);
    ASSERT_TRUE(d.shot);
    auto saved = p::save_png(*d.shot, (dir / (dark ? "pivot_pane_dark.png" : "pivot_pane_light.png")).string());
    EXPECT_TRUE(saved) << saved.error();
    // The panel's background below its last control, in the look's panel colour.
    const p::Rect r = *app.layout->pivot_pane;
    // Converts layout units to screenshot pixels: a shot 2560 wide of a window 1280 wide gives 2.
    // The same factor serves for y.
    const float sx = static_cast<float>(d.shot->width) / app.window_size[0];
    const auto px = pixel(*d.shot, (r.max.x - 20) * sx, (r.max.y - 12) * sx);
    const auto want = (dark ? ui::theme::Tokens::dark_set() : ui::theme::Tokens::light()).pane;
    EXPECT_EQ(px, (std::array<std::uint8_t, 3>{want.r, want.g, want.b})) << (dark ? "dark" : "light");
  }
}

TEST(PivotPaneWindow, DraggingTheEdgeWidensItAndLeavingThePivotHidesIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = open_window();
  ASSERT_TRUE(w);
  engine::Session s;
  s.new_workbook();
  ui::SheetApp app(std::move(s), ui::Services{});
  add_pivot(app);
  Driver d(app);
  auto idle = [](p::FrameInput&) {};
  // Set by the first working step and captured by reference, so the press, the moves and the
  // release share one start point.
  float x = 0, y = 0;
  std::optional<float> widened;
  // Starts as true so that the test fails if the last step does not run.
  bool shown_outside = true;
  d.steps = {idle, idle, idle,
             [&](p::FrameInput& in) {
               if (!app.layout || !app.layout->pivot_pane) {
                 ADD_FAILURE() << "no field list yet";
                 return;
               }
               // 2 units inside the left edge is within the strip that starts a drag, and 200
               // below the top is clear of the corner.
               x = app.layout->pivot_pane->min.x + 2;
               y = app.layout->pivot_pane->min.y + 200;
               in.push(p::PointerMoved{x, y});
             },
             [&](p::FrameInput& in) { in.push(p::PointerButton{0, true, 0, x, y}); },
             [&](p::FrameInput& in) { in.push(p::PointerMoved{x - 30, y}); },
             [&](p::FrameInput& in) { in.push(p::PointerMoved{x - 60, y}); },
             [&](p::FrameInput& in) { in.push(p::PointerButton{0, false, 0, x - 60, y}); },
             idle, idle,
             [&](p::FrameInput&) {
               // Read before the selection leaves the pivot, as the pane has no width to read
               // afterwards.
               if (app.layout && app.layout->pivot_pane) widened = app.layout->pivot_pane->width();
               (void)app.session.run("selection.set", {{"cell", "A1"}});
             },
             idle, idle, [&](p::FrameInput&) { shown_outside = app.layout && app.layout->pivot_pane; }};
  ASSERT_TRUE(w->run(d));
  ASSERT_TRUE(widened);
  // The two moves end 60 left of the press, so 280 + 60 = 340; adding up both offsets would give
  // 370.
  EXPECT_EQ(*widened, 340);
  EXPECT_FALSE(shown_outside);
}

}  // namespace
}  // namespace pivot_pane_window_test
