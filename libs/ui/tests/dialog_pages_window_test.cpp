// The custom pages in a real toolkit frame (virtual display).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/i18n.h"
#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/dialogs/state.h"
#include "ui/theme.h"
#include "window_driver.h"

namespace ui::dialogs {
namespace pages_window_test {
namespace {

using nlohmann::json;
namespace p = platform;

using window_driver::Driver;

// Gives the events of one Enter press. A step queues them in app.synthetic, and the outcome is
// looked at in the following step, once a frame has handled them.
std::vector<p::Event> enter() { return window_driver::key_events(p::key::kEnter); }

// The result can be empty when no window opens, so each test asserts it before use. The font list
// names the faces and sizes the pages draw with.
std::unique_ptr<p::Window> make_window() {
  return window_driver::open_window("Pages", 900, 640,
                                   {{"ui", 13}, {"ui-bold", 13}, {"mono", 12}, {"cell", 14}});
}

SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  return SheetApp(std::move(s), Services{});
}

void put(SheetApp& app, const char* cell, const char* input) {
  ASSERT_TRUE(app.session.run("cell.set", json{{"cell", cell}, {"input", input}}));
}

// Reads the display text from the first sheet, so a numeric 3 is compared as "3".
std::string shown(SheetApp& app, const char* cell) {
  return app.session.doc()->workbook->sheet(0)->value(*core::addr::CellRef::parse(cell)).display();
}

TEST(DialogPagesWindow, SortGoToAndFind) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  for (auto [a, b] : {std::pair{"A1", "x"}, {"A2", "y"}, {"A3", "z"}}) put(app, a, b);
  put(app, "B1", "1");
  put(app, "B2", "3");
  put(app, "B3", "2");
  Driver d(app);
  // The steps run inside w->run, so what they see is stored in these locals and checked after the
  // window loop has ended. Later steps replace the dialog, which is why each state is noted at
  // once.
  bool sort_closed = false, goto_closed = false, find_open = false;
  std::optional<std::pair<std::string, std::string>> refusal;
  std::string active;
  // Opening, filling in and checking are separate steps because a page needs frames to draw and to
  // handle Enter. Each check shares its step with the opening of the next dialog.
  d.frame_steps = {
      [&] { app.open_dialog("sort", json::object()); },
      [&] {
        (*app.dialog->values)["header"] = false;
        (*app.dialog->values)["levels"] = json::array({{{"column", "b"}, {"order", "desc"}}});
        app.synthetic.push_back(enter());
      },
      [&] {
        sort_closed = !app.dialog;
        app.open_dialog("goTo", json::object());
      },
      [&] {
        (*app.dialog->values)["reference"] = "C7";
        app.synthetic.push_back(enter());
      },
      [&] {
        goto_closed = !app.dialog;
        // The cell is copied before Find opens, so the check concerns what Go To did alone.
        active = app.session.doc()->selection.active.a1();
        app.open_dialog("find", json::object());
      },
      [&] {
        (*app.dialog->values)["what"] = "absent-word";
        app.synthetic.push_back(enter());
      },
      [&] {
        // A search without a match must leave Find open and show a message, unlike Sort and Go To,
        // which close on success.
        find_open = app.dialog.has_value();
        if (app.message) refusal = std::pair{app.message->title, app.message->text};
      },
  };
  ASSERT_TRUE(w->run(d));
  EXPECT_TRUE(sort_closed);
  // Column B held 1, 3, 2. Sorted descending without a header it reads 3, 2, 1, so the first row
  // moved as well; the lower-case "b" was accepted as a column.
  EXPECT_EQ(shown(app, "B1"), "3");
  EXPECT_EQ(shown(app, "B2"), "2");
  EXPECT_EQ(shown(app, "B3"), "1");
  EXPECT_TRUE(goto_closed);
  EXPECT_EQ(active, "C7");
  EXPECT_TRUE(find_open);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->first, "Find and Replace");
  EXPECT_TRUE(refusal->second.starts_with("We couldn't find what you were looking for: ")) << refusal->second;
}

TEST(DialogPagesWindow, SaveChangesSaveCopyAndGoalSeek) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = make_window();
  ASSERT_TRUE(w);
  // The process id in the name keeps test runs going on at the same time out of each other's
  // files.
  auto dir = std::filesystem::temp_directory_path() / ("tallymor_pages_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  SheetApp app = make_app();
  // Saving first gives the workbook a path. The edits that follow make it differ from the file, so
  // file.close has something to ask about.
  ASSERT_TRUE(app.session.run("file.save", json{{"path", (dir / "book.xlsx").string()}}));
  put(app, "A1", "2");
  put(app, "B1", "=A1*10");
  Driver d(app);
  std::optional<std::string> close_asks;
  std::string title_before;
  bool copy_closed = false;
  d.frame_steps = {
      [&] {
        // Taken after the edits and before the copy, so the later comparison shows that saving a
        // copy left the title alone.
        title_before = app.title();
        app.run_or_alert("file.close", json::object());
        // Called right after the close command and before the look at app.dialog, where the
        // saveChanges question is expected.
        app.after_engine();
        if (app.dialog) close_asks = app.dialog->id;
      },
      [&] { app.synthetic.push_back({p::KeyEvent{p::key::kEscape, 0, true, false}}); },
      [&] { app.open_dialog("saveCopy", json::object()); },
      [&] {
        (*app.dialog->values)["path"] = (dir / "copy.xlsx").string();
        app.synthetic.push_back(enter());
      },
      [&] {
        copy_closed = !app.dialog;
        app.open_dialog("goalSeek", json::object());
      },
      [&] {
        *app.dialog->values = json{{"set", "B1"}, {"to", "50"}, {"changing", "A1"}};
        app.synthetic.push_back(enter());
      },
      [&] {},
  };
  ASSERT_TRUE(w->run(d));
  EXPECT_EQ(close_asks, "saveChanges");
  EXPECT_TRUE(copy_closed);
  EXPECT_TRUE(std::filesystem::exists(dir / "copy.xlsx"));
  ASSERT_TRUE(app.session.doc());
  // The document still belongs to book.xlsx, and the copy exists beside it.
  EXPECT_EQ(app.session.doc()->path, (dir / "book.xlsx").string());
  EXPECT_EQ(app.title(), title_before);
  // B1 is A1*10, so reaching 50 needs A1 = 5. The search is numeric, hence a tolerance instead of
  // equality.
  EXPECT_NEAR(app.session.doc()->workbook->sheet(0)->value({0, 0}).as_number(), 5.0, 1e-9);
  ASSERT_TRUE(app.toast);
  EXPECT_TRUE(app.toast->first.starts_with("Goal Seeking found a solution: ")) << app.toast->first;
  std::filesystem::remove_all(dir);
}

// A dialog drawing its own page whose OK changes the workbook is an unsaved change only
// once something in it differs from how it opened: drawn as it opened it is none, with
// one choice changed it is, and OK as a save applies it (Solver Results is not left open).
TEST(DialogPagesWindow, APageCountsAsAChangeOnceChangedAndSaveAppliesIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  struct Case {
    const char* id;
    json args;
    std::function<void(Dialog&)> change;
  };
  // Each change is written into the dialog's values as the person's choice would be. It has to be
  // complete enough for OK to succeed, which is why the goal seek and solver cases fill in several
  // boxes.
  const Case cases[] = {
      {"sort", json::object(),
       [](Dialog& d) {
         (*d.values)["header"] = false;
         (*d.values)["levels"][0]["order"] = "desc";
       }},
      {"formatCells", json::object(), [](Dialog& d) { (*d.values)["style"]["font"]["bold"] = true; }},
      {"goalSeek", json::object(),
       [](Dialog& d) { *d.values = json{{"set", "B1"}, {"to", "50"}, {"changing", "A1"}}; }},
      {"selectData", json{{"chart", 1}}, [](Dialog& d) { (*d.values)["categories"] = "=Sheet1!$A$2:$A$3"; }},
      {"recommendedCharts", json{{"tab", "All Charts"}}, [](Dialog& d) { select_chart(d, 1); }},
      {"solver", json::object(),
       [](Dialog& d) {
         json& v = *d.values;
         v["objective"] = "B1";
         v["goal"] = "value";
         v["value"] = "50";
         v["variables"] = "A1";
       }},
      {"analysisToolPak", json{{"tool", "descriptive"}}, [](Dialog& d) { (*d.values)["kthLargest"] = "1"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto w = make_window();
    ASSERT_TRUE(w);
    SheetApp app = make_app();
    // One set of cells serves all cases. B1 starts at 20 and can reach the target 50 through A1,
    // A1:B3 gives Sort and the analysis tool their input, and the chart added below is the one
    // selectData names.
    put(app, "A1", "2");
    put(app, "B1", "=A1*10");
    put(app, "A2", "3");
    put(app, "B2", "1");
    put(app, "A3", "1");
    put(app, "B3", "2");
    ASSERT_TRUE(app.session.run("insert.chart", json{{"range", "A1:B3"}, {"type", "column"}}));
    ASSERT_TRUE(app.session.run("selection.set", json{{"range", "A1:B3"}}));
    // Counted after the setup commands, so any growth comes from the dialog's OK.
    const std::size_t steps_before = app.session.doc()->undo.size();
    // As if just saved: only the dialog can make it a change.
    app.session.docs[app.session.active].saved = app.session.docs[app.session.active].workbook;
    std::vector<std::string> unchanged, changed;
    std::optional<AcceptOutcome> applied;
    Driver d(app);
    // The empty step lets the page draw before its state is read. If drawing wrote defaults into
    // the values and that counted as a change, the unchanged list would not be empty.
    d.frame_steps = {
        [&] { app.open_dialog(c.id, c.args); },
        [] {},
        [&] {
          // An ASSERT in a lambda leaves that step alone. If the dialog is gone, applied stays
          // empty and the ASSERT after the run reports it.
          ASSERT_TRUE(app.dialog);
          unchanged = app.modified_documents();
          c.change(*app.dialog);
        },
        [&] { changed = app.modified_documents(); },
        [&] {
          ASSERT_TRUE(app.dialog);
          Dialog taken = std::move(*app.dialog);
          app.dialog.reset();
          applied = apply_held(app, taken);
        },
        [] {},
    };
    ASSERT_TRUE(w->run(d));
    EXPECT_EQ(unchanged, std::vector<std::string>{});
    EXPECT_EQ(changed, std::vector<std::string>{"Book1"});
    ASSERT_TRUE(applied);
    EXPECT_FALSE(applied->keep_open) << applied->error.value_or("") << (app.message ? app.message->text : "");
    // A closed dialog alone would not prove that something ran; a new undo step shows that the
    // workbook was changed.
    EXPECT_GT(app.session.doc()->undo.size(), steps_before);
    EXPECT_FALSE(app.dialog) << app.dialog->id;
  }
}

TEST(DialogPagesWindow, ReferenceScreenshots) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  std::filesystem::path dir(TALLYMOR_ARTIFACTS_DIR);
  std::filesystem::create_directories(dir);
  for (std::string id : {"sort", "find", "solver", "nameManager"}) {
    auto w = make_window();
    ASSERT_TRUE(w);
    SheetApp app = make_app();
    // Gives the Name Manager a row to draw instead of an empty list.
    ASSERT_TRUE(app.session.run("formulas.defineName", json{{"name", "Rate"}, {"refersTo", "=Sheet1!$A$1"}}));
    Driver d(app);
    std::optional<p::Image> shot;
    // The request and the pickup sit in separate steps because the picture is taken from a drawn
    // frame. The same arguments go to every dialog here; replace makes Find show its Replace page.
    d.frame_steps = {[&] { app.open_dialog(id, json{{"replace", true}}); }, [&] {}, [&] { w->request_screenshot(1); },
               [&] {
                 for (auto& [n, img] : w->take_screenshots()) shot = std::move(img);
               }};
    ASSERT_TRUE(w->run(d));
    ASSERT_TRUE(shot) << id;
    auto saved = p::save_png(*shot, (dir / ("dialog_page_" + id + ".png")).string());
    EXPECT_TRUE(saved) << saved.error();
  }
}

}  // namespace
}  // namespace pages_window_test
}  // namespace ui::dialogs
