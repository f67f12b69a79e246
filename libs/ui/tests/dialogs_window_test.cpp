// The dialog window in a real toolkit frame (virtual display).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/i18n.h"
#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "window_driver.h"

namespace ui::dialogs {
namespace window_test {
namespace {

using nlohmann::json;
namespace p = platform;

using window_driver::Driver;

std::vector<p::Event> key(int code, int mods = 0, const char* text = nullptr) {
  return window_driver::key_events(code, mods, text);
}

std::unique_ptr<p::Window> make_window() {
  return window_driver::open_window("Dialogs", 900, 600,
                                   {{"ui", 13}, {"ui-bold", 18}, {"cell", 14}, {"cell-bold", 14}, {"cell-italic", 14}});
}

SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  return SheetApp(std::move(s), Services{});
}

TEST(DialogWindow, PasteSpecialLettersAndEscape) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  Driver d(app);
  json seen;
  bool closed_by_escape = false;
  d.frame_steps = {
      [&] { app.open_dialog("pasteSpecial", json::object()); },
      [&] { app.synthetic.push_back(key('V', 0, "v")); },
      [&] { app.synthetic.push_back(key('E', 0, "e")); },
      [&] { app.synthetic.push_back(key('E', 0, "e")); },
      [&] { app.synthetic.push_back(key('F', 0, "f")); },
      [&] {
        if (app.dialog) seen = *app.dialog->values;
        app.synthetic.push_back(key(p::key::kEscape));
      },
      [&] { closed_by_escape = !app.dialog; },
  };
  ASSERT_TRUE(w->run(d));
  EXPECT_EQ(seen["what"], "formulas") << seen.dump();
  EXPECT_EQ(seen["transpose"], false) << seen.dump();
  EXPECT_TRUE(closed_by_escape);
}

TEST(DialogWindow, RenameSheetRefusalStaysOpenAndSuccessCloses) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  Driver d(app);
  std::optional<std::string> first_name, refusal_title, refusal_text;
  bool open_after_refusal = false, dismissed = false;
  d.frame_steps = {
      [&] { app.open_dialog("renameSheet", json::object()); },
      [&] {
        first_name = (*app.dialog->values)["name"].get<std::string>();
        (*app.dialog->values)["name"] = "bad[name]";
        app.synthetic.push_back(key(p::key::kEnter));
      },
      [&] {
        open_after_refusal = app.dialog.has_value();
        if (app.message) refusal_title = app.message->title, refusal_text = app.message->text;
        // Enter dismisses the refusal without running OK again.
        app.synthetic.push_back(key(p::key::kEnter));
      },
      [&] {
        dismissed = !app.message && app.dialog.has_value();
        if (app.dialog) (*app.dialog->values)["name"] = "Totals";
        app.synthetic.push_back(key(p::key::kEnter));
      },
      [&] {},
  };
  ASSERT_TRUE(w->run(d));
  EXPECT_EQ(first_name, "Sheet1");
  EXPECT_TRUE(open_after_refusal);
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(refusal_title, "Rename Sheet");
  ASSERT_TRUE(refusal_text);
  EXPECT_EQ(refusal_text->find("`: "), std::string::npos) << *refusal_text;
  EXPECT_FALSE(app.dialog);
  EXPECT_EQ(app.session.doc()->workbook->sheet(0)->name, "Totals");
}

TEST(DialogWindow, TextToColumnsTakesTheTickedDelimiters) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  ASSERT_TRUE(app.session.run("cell.set", json{{"cell", "A1"}, {"input", "a,b;c"}}));
  Driver d(app);
  d.frame_steps = {
      [&] { app.open_dialog("textToColumns", json::object()); },
      [&] {
        (*app.dialog->values)["tab"] = false;
        (*app.dialog->values)["semicolon"] = true;
        app.synthetic.push_back(key(p::key::kEnter));
      },
      [&] {},
  };
  ASSERT_TRUE(w->run(d));
  EXPECT_FALSE(app.dialog);
  const auto* sheet = app.session.doc()->workbook->sheet(0);
  EXPECT_EQ(sheet->value({0, 0}).display(), "a");
  EXPECT_EQ(sheet->value({0, 1}).display(), "b");
  EXPECT_EQ(sheet->value({0, 2}).display(), "c");
}

TEST(DialogWindow, ReferenceScreenshots) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  std::filesystem::path dir(TALLYMOR_ARTIFACTS_DIR);
  std::filesystem::create_directories(dir);
  for (bool dark : {false, true})
    for (std::string id : {"pasteSpecial", "dataValidation", "protectSheet"}) {
      auto w = make_window();
      ASSERT_TRUE(w);
      SheetApp app = make_app();
      app.state.dark = dark;
      Driver d(app);
      std::optional<p::Image> shot;
      d.frame_steps = {[&] { app.open_dialog(id, json::object()); }, [&] {}, [&] { w->request_screenshot(1); },
                 [&] {
                   for (auto& [n, img] : w->take_screenshots()) shot = std::move(img);
                 }};
      ASSERT_TRUE(w->run(d));
      ASSERT_TRUE(shot) << id;
      auto saved = p::save_png(*shot, (dir / ("dialog_" + id + (dark ? "_dark.png" : "_light.png"))).string());
      EXPECT_TRUE(saved) << saved.error();
    }
}

}  // namespace
}  // namespace window_test
}  // namespace ui::dialogs
