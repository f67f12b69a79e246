// The task pane in a real window under a virtual display (ctest ui.panes_window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "ui/control.h"
#include "ui/i18n.h"
#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "window_driver.h"

namespace panes_window_test {
namespace {

using nlohmann::json;
namespace p = ui::platform;

using window_driver::Driver;

// The last argument lists the fonts by name with their pixel sizes. The test asserts on the
// returned pointer before it uses it.
std::unique_ptr<p::Window> make_window() {
  return window_driver::open_window("Panes", 1200, 760,
                                   {{"ui", 13}, {"ui-bold", 15}, {"mono", 12}, {"cell", 14}});
}

// The order of commands matters: B2 gets its value before C4 doubles it, the reply needs the
// comment already on B2, and resolving needs the one on C4. With B2 at 42, C4 shows 84.
ui::SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  ui::SheetApp app(std::move(s), ui::Services{});
  // ASSERT_TRUE in a lambda leaves only the lambda, so a command that fails is reported with its
  // id and the next ones still run.
  auto run = [&](const char* id, json params) { ASSERT_TRUE(app.run(id, params)) << id; };
  run("cell.set", json{{"cell", "B2"}, {"value", 42}});
  run("cell.set", json{{"cell", "C4"}, {"input", "=B2*2"}});
  run("review.newComment", json{{"cell", "B2"}, {"text", "Is this the final figure?"}, {"author", "Ann"}});
  run("review.replyComment", json{{"cell", "B2"}, {"text", "Yes, from the audit."}, {"author", "Bo"}});
  run("review.newComment", json{{"cell", "C4"}, {"text", "Doubled on purpose."}, {"author", "Cy"}});
  run("review.resolveComment", json{{"cell", "C4"}, {"resolved", true}});
  run("insert.shape", json{{"kind", "rectangle"}, {"at", "E2"}});
  run("insert.shape", json{{"kind", "ellipse"}, {"at", "E8"}});
  EXPECT_TRUE(app.session.run("formulas.watchWindow", json{{"add", "Sheet1!C4"}}));
  return app;
}

TEST(PanesWindow, OpeningReplacingClosingAndScreenshots) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = make_window();
  ASSERT_TRUE(w);
  ui::SheetApp app = make_app();
  std::filesystem::path dir(TALLYMOR_ARTIFACTS_DIR);
  std::filesystem::create_directories(dir);
  Driver d(app);
  std::vector<std::pair<std::string, p::Image>> shots;
  std::vector<std::pair<std::string, json>> seen;  // pane name -> "taskPane" and its region
  // Shared by two steps: look sets it and the following take reads it, so the two have to be
  // queued as a pair.
  std::string label;
  // The name is captured by value because the argument is gone by the time the step runs.
  auto look = [&](std::string name) {
    return [&, name] {
      label = name;
      w->request_screenshot(shots.size() + 1);
    };
  };
  // Files every picture it collects under the current label, then records what inspect reports for
  // the same moment.
  auto take = [&] {
    for (auto& [n, img] : w->take_screenshots()) shots.emplace_back(label, std::move(img));
    json in = ui::control::inspect(app);
    seen.emplace_back(label, json{{"taskPane", in["taskPane"]}, {"region", in["regions"]["taskPane"]}});
  };
  auto open = [&](const char* id) { return [&app, id] { app.open_dialog(id, json::object()); }; };
  auto idle = [] {};
  // The place is worked out when the step runs, since the layout does not exist while the steps
  // are being queued. It lies 21 pixels in from the pane's right and top edges: a pane ending at x
  // 1200 and starting at y 100 is pressed at 1179, 121.
  auto click_close = [&](bool press) {
    return [&app, press] {
      ASSERT_TRUE(app.layout && app.layout->task_pane);
      const auto& r = *app.layout->task_pane;
      float x = r.max.x - 10 - 11, y = r.min.y + 10 + 11;
      app.synthetic.push_back({p::PointerMoved{x, y}, p::PointerButton{0, press, 0, x, y}});
    };
  };
  for (bool dark : {false, true}) {
    std::string suffix = dark ? "_dark" : "_light";
    // The command takes no target state, so it is run only when the current mode differs from the
    // wanted one.
    d.frame_steps.push_back([&app, dark] {
      if (app.state.dark != dark) (void)app.run("view.darkMode", json::object());
    });
    // No pane is closed between rounds, so opening the next one must replace the one before.
    for (const char* pane : {"comments", "watch", "selection"})
      for (auto step : std::vector<std::function<void()>>{open(pane), idle, look(pane + suffix), take})
        d.frame_steps.push_back(step);
  }
  // "comments", then "watch", then the close button: no pane is left.
  for (auto step : std::vector<std::function<void()>>{open("comments"), idle, open("watch"), idle, click_close(true),
                                                      click_close(false), idle, idle, look("closed"), take})
    d.frame_steps.push_back(step);
  // The queued steps refer to locals of this test, which must therefore outlive this call.
  ASSERT_TRUE(w->run(d));

  // Three panes in two themes, and the closed state.
  ASSERT_EQ(seen.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& [name, s] = seen[i];
    SCOPED_TRACE(name);
    // The part before the underscore is the pane's name: "comments_light" gives "comments".
    EXPECT_EQ(s["taskPane"], name.substr(0, name.find('_')));
    ASSERT_TRUE(s["region"].is_array());
    EXPECT_FLOAT_EQ(s["region"][2].get<float>(), 300);
  }
  EXPECT_EQ(seen[6].second["taskPane"], nullptr);
  EXPECT_EQ(seen[6].second["region"], nullptr);
  // Comments were open before the watch pane replaced them, so closing must not bring them back.
  EXPECT_FALSE(app.session.show_comments);
  EXPECT_EQ(app.task_pane, std::nullopt);
  // Written last: an assertion that fails above ends the test before any picture is saved.
  for (const auto& [name, img] : shots) {
    auto saved = p::save_png(img, (dir / ("task_pane_" + name + ".png")).string());
    EXPECT_TRUE(saved) << saved.error();
  }
}

}  // namespace
}  // namespace panes_window_test
