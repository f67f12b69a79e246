// The tabs beyond Home in a real window under a virtual display (ctest ui.ribbon_window):
// controls and rows found by the ribbon's inspection, commands read from the journal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "window_driver.h"

namespace ui::ribbon {
namespace ribbon_tabs_window_test {
namespace {

namespace fs = std::filesystem;
namespace p = ui::platform;
using json = nlohmann::json;
using window_driver::idle;
using window_driver::Step;

using window_driver::Driver;

std::unique_ptr<p::Window> open_window() { return window_driver::open_window("Ribbon tabs", 1440, 900); }

using window_driver::find;

Step key(int k) { return window_driver::press_key(k); }

// A press and, two frames later, the release on a control or row found by inspection.
std::vector<Step> click(SheetApp& app, std::string id, bool row = false) { return window_driver::click(app, std::move(id), row, 1); }

std::vector<json> journal_of(const SheetApp& app, std::string_view id) { return window_driver::journal_params(app, id); }

// Gathers an app and the steps to play on it, so a test can set up the session first and open the
// window last. Steps hold references to the app and to the test's locals, so both must outlive
// go().
struct Script {
  // The session is built in place by a lambda and already has a workbook, so tests can run
  // commands on it before a window exists.
  SheetApp app{[] {
    engine::Session s;
    s.new_workbook();
    return s;
  }(), Services{}};
  // Two idle frames come first, so the ribbon has been drawn and inspected before the first click
  // looks up its control.
  std::vector<Step> steps{idle, idle};
  void add(std::vector<Step> more) { steps.insert(steps.end(), more.begin(), more.end()); }
  void add(Step s) { steps.push_back(std::move(s)); }
  // Returns false when the window can't open or its run fails. The driver gets a copy of the
  // steps, and the shots move into keep only after a successful run.
  bool go(std::size_t shots = 0, Driver* keep = nullptr) {
    auto w = open_window();
    if (!w) return false;
    Driver d(app);
    d.steps = steps;
    d.shots_wanted = shots;
    if (!w->run(d)) return false;
    if (keep) keep->shots = std::move(d.shots);
    return true;
  }
};

TEST(RibbonWindow, TabsViewKeyTipsZoomAndFormulaBar) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  Script r;
  // Run directly on the session, this leaves the first view.zoom entry in the journal, and 150
  // makes the later change to 100 visible.
  ASSERT_TRUE(r.app.session.run("view.zoom", {{"percent", 150}}));
  std::optional<bool> bar_after_hide;
  r.add({key(299), key('W'), key('J'), idle, idle, idle});
  r.add({key(299), key('W'), key('V'), key('F'), idle, idle});
  // Read between the two identical key sequences, because after the second the bar is back where
  // it began. An unset optional would show that this step never ran.
  r.add([&](p::FrameInput&) { bar_after_hide = r.app.session.prefs.formula_bar; });
  r.add({key(299), key('W'), key('V'), key('F'), idle, idle});
  ASSERT_TRUE(r.go());
  const auto zooms = journal_of(r.app, "view.zoom");
  ASSERT_EQ(zooms.size(), 2u);  // the 150 % set up, then exactly one from the key tip
  EXPECT_EQ(zooms[1], json({{"percent", 100}}));
  EXPECT_EQ(bar_after_hide, false);
  EXPECT_TRUE(r.app.session.prefs.formula_bar);
}

TEST(RibbonWindow, TabsPageLayoutPaperAndRightToLeft) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  Script r;
  // Set before the window opens, so the leading idle frames already draw this tab and its controls
  // can be found.
  r.app.state.ribbon_tab = "Page Layout";
  std::vector<std::string> papers;
  r.add(click(r.app, "pageLayout.size"));
  // Runs while the size list is still open, since the next click picks a row from it.
  r.add([&](p::FrameInput&) {
    for (const auto& row : r.app.ribbon_inspect.rows) papers.push_back(row.label);
  });
  r.add(click(r.app, "A4", true));
  // The same control is clicked twice: the first click records on as true, the second as false.
  r.add(click(r.app, "view.rightToLeft"));
  r.add(click(r.app, "view.rightToLeft"));
  ASSERT_TRUE(r.go());
  EXPECT_EQ(papers, (std::vector<std::string>{"Letter", "Legal", "Tabloid", "Executive", "A3", "A4", "A5"}));
  const auto sizes = journal_of(r.app, "pageLayout.size");
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0], json({{"paper", "A4"}}));
  const auto rtl = journal_of(r.app, "view.rightToLeft");
  ASSERT_EQ(rtl.size(), 2u);
  EXPECT_EQ(rtl[0], json({{"on", true}}));
  EXPECT_EQ(rtl[1], json({{"on", false}}));
}

TEST(RibbonWindow, TabsUseInFormulaAndHighlighter) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  Script r;
  // The name must exist before its list is opened, or there would be no "Rate" row to click.
  ASSERT_TRUE(r.app.session.run("formulas.defineName", {{"name", "Rate"}, {"refersTo", "=Sheet1!$A$1"}}));
  r.app.state.ribbon_tab = "Formulas";
  std::optional<std::string> edit_text;
  r.add(click(r.app, "formulas.pasteName"));
  r.add(click(r.app, "Rate", true));
  // Picking a name starts a cell edit holding "=Rate". Its text is copied first, then the edit is
  // cancelled before the script moves on to the Draw tab.
  r.add([&](p::FrameInput&) {
    if (r.app.edit) edit_text = r.app.edit->text;
    r.app.cancel_edit();
    r.app.state.ribbon_tab = "Draw";
  });
  // The new tab needs frames to be drawn before the pen's control can be found by inspection.
  r.add({idle, idle});
  r.add(click(r.app, "draw.pen/#F2E33A"));
  ASSERT_TRUE(r.go());
  EXPECT_EQ(edit_text, "=Rate");
  const auto pens = journal_of(r.app, "draw.pen");
  ASSERT_EQ(pens.size(), 1u);
  EXPECT_EQ(pens[0], json({{"on", true}, {"color", "#F2E33A"}, {"width", 12}}));
}

TEST(RibbonWindow, TabsScreenshotsInBothLooks) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  // The order matters: a tab's index is also its screenshot number and picks its file name. The
  // last two tabs depend on the table and chart set up below.
  static constexpr const char* kTabs[] = {"Insert", "Draw",     "Page Layout",  "Formulas",     "Data",
                                          "Review", "View",     "Automate",     "Table Design", "Chart Design"};
  fs::path dir = fs::path(TALLYMOR_ARTIFACTS_DIR);
  fs::create_directories(dir);
  for (bool dark : {false, true}) {
    Script r;
    r.app.state.dark = dark;
    r.app.state.system_theme = false;
    ASSERT_TRUE(r.app.session.run("cell.set", {{"cell", "A1"}, {"value", "Q"}}));
    ASSERT_TRUE(r.app.session.run("cell.set", {{"cell", "B1"}, {"value", "N"}}));
    // Fills the rows under the headers: A2 to A4 get q2, q3 and q4, and B2 to B4 get 6, 9 and 12,
    // so A1:B4 is complete for the table and the chart.
    for (int i = 2; i <= 4; ++i) {
      ASSERT_TRUE(r.app.session.run("cell.set", {{"cell", "A" + std::to_string(i)}, {"value", "q" + std::to_string(i)}}));
      ASSERT_TRUE(r.app.session.run("cell.set", {{"cell", "B" + std::to_string(i)}, {"value", i * 3}}));
    }
    ASSERT_TRUE(r.app.session.run("insert.table", {{"range", "A1:B4"}}));
    auto chart = r.app.session.run("insert.chart", {{"type", "column"}, {"subtype", ""}, {"range", "A1:B4"}});
    ASSERT_TRUE(chart) << chart.error();
    // B2 lies inside the table A1:B4, and a chart is selected below, so one run can show both
    // design tabs.
    ASSERT_TRUE(r.app.session.run("selection.set", {{"cell", "B2"}}));
    const auto& charts = r.app.session.doc()->workbook->sheets[0]->charts;
    ASSERT_FALSE(charts.empty());
    r.app.selected_object = charts.back().id;
    // Still null while the steps are built. They capture it by reference and it is set once the
    // window is open, before the run starts.
    p::Window* win = nullptr;
    int n = 0;
    for (const char* tab : kTabs) {
      r.add([&r, tab](p::FrameInput&) { r.app.state.ribbon_tab = tab; });
      r.add({idle, idle});
      // The number is captured by value, so each request keeps its own although n goes on
      // counting.
      r.add([&win, n](p::FrameInput&) { win->request_screenshot(static_cast<std::uint64_t>(n)); });
      r.add(idle);
      ++n;
    }
    auto w = open_window();
    ASSERT_TRUE(w);
    win = w.get();
    Driver d(r.app);
    d.steps = r.steps;
    d.shots_wanted = std::size(kTabs);
    ASSERT_TRUE(w->run(d));
    // Checked before the loop below, which pairs shot i with tab i.
    ASSERT_EQ(d.shots.size(), std::size(kTabs));
    for (int i = 0; i < n; ++i) {
      // Blanks become underscores, so "Page Layout" in the dark look is saved as
      // ribbon_tab_Page_Layout_dark.png.
      std::string name = kTabs[i];
      for (char& c : name)
        if (c == ' ') c = '_';
      auto saved = p::save_png(d.shots.at(i), (dir / ("ribbon_tab_" + name + (dark ? "_dark.png" : "_light.png"))).string());
      EXPECT_TRUE(saved) << saved.error();
    }
  }
}

}  // namespace
}  // namespace ribbon_tabs_window_test
}  // namespace ui::ribbon
