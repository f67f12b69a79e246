// The custom dialog pages in a real toolkit frame (virtual display).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "engine/insert_charts.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/control.h"
#include "ui/i18n.h"
#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "window_driver.h"

namespace ui::dialogs {
namespace pages2_window_test {
namespace {

using nlohmann::json;
namespace p = platform;

using window_driver::Driver;

std::vector<p::Event> key(int code) { return window_driver::key_events(code); }

// The listed faces and sizes are the ones these tests ask for. Callers assert on the returned
// pointer before they use it.
std::unique_ptr<p::Window> make_window() {
  return window_driver::open_window("Dialog pages", 1000, 700,
                                   {{"ui", 13}, {"ui-bold", 13}, {"cell", 14}, {"cell-bold", 14}, {"cell-italic", 14}});
}

SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  return SheetApp(std::move(s), Services{});
}

// Returns void because a fatal assertion needs that. Such a failure leaves only this helper, so
// the calling test goes on after it.
void run(SheetApp& app, std::string_view id, json params) {
  auto r = app.session.run(id, params);
  ASSERT_TRUE(r) << id << ": " << r.error();
}

// The reference points into the app's own workbook, so it must not outlive the app; the tests call
// this again after the window has run. The active sheet has to exist, as the lookup is
// dereferenced unchecked.
const model::sheet::Sheet& sheet(SheetApp& app) {
  const auto& wb = *app.session.doc()->workbook;
  return *wb.sheet(wb.active_sheet);
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test would still try to open a window.
#define NEED_DISPLAY() \
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display"

TEST(DialogPages2Window, CommandSearchRunsTheFirstMatchAndCloses) {
  NEED_DISPLAY();
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  // The driver and its steps refer to the app and the locals of the test, so these must live until
  // w->run() returns.
  Driver d(app);
  std::string typed;
  // The query is in place before the box first takes focus.
  d.frame_steps = {[&] {
               app.open_dialog("commandSearch", json::object());
               app.dialog->search = "bold";
             },
             [&] {
               typed = app.dialog ? app.dialog->search : "(closed)";
               // The key is only queued here, so the empty step after this one gives the page a
               // frame in which to handle it.
               app.synthetic.push_back(key(p::key::kEnter));
             },
             [&] {}};
  ASSERT_TRUE(w->run(d));
  EXPECT_EQ(typed, "bold");
  EXPECT_FALSE(app.dialog);
  ASSERT_FALSE(app.session.journal.empty());
  EXPECT_EQ(app.session.journal.back().id, "home.bold");
  // The command runs with empty parameters, as it would without the search page.
  EXPECT_EQ(app.session.journal.back().params->dump(), "{}");
}

// One control request, answered at once, as the control channel's thread hands it over.
json control_request(SheetApp& app, const std::string& method, const json& params) {
  // Each call makes a fresh channel and puts its receiving end into the app in place of the one
  // before. The request's deadline is the latest possible time, so it cannot expire.
  auto [tx, rx] = control::request_channel();
  app.control = std::move(rx);
  auto [req, reply] = control::ControlRequest::make(method, params, control::Clock::time_point::max());
  EXPECT_TRUE(tx.send(std::move(req)));
  // Polling on this same thread handles the request before the reply is read, which is why a wait
  // of zero is enough below. Without the poll, the reply would not be there yet.
  control::poll(app, nullptr);
  json out;
  if (!reply.wait_for(control::Clock::duration::zero(), out)) return json("no answer");
  return out;
}

// An agent's search set while the box already has the keyboard filters the page as typing
// would: Enter runs or inserts the first match, and the snapshot shows the search.
TEST(DialogPages2Window, AgentSearchSetOnAnOpenPageFiltersIt) {
  NEED_DISPLAY();
  struct Case {
    const char* dialog;
    const char* search;
    const char* command;  // run by Enter, or none
    const char* edit;     // the cell edit Enter starts, or none
  };
  // Enter ends in one of two ways: the command page leaves an entry in the journal, while the
  // function page leaves a cell edit that is still open. The null member marks the outcome not
  // checked.
  const Case cases[] = {{"commandSearch", "bold", "home.bold", nullptr},
                        {"insertFunction", "vlookup", nullptr, "=VLOOKUP("}};
  for (const auto& c : cases) {
    auto w = make_window();
    ASSERT_TRUE(w);
    SheetApp app = make_app();
    Driver d(app);
    json shown;
    // The idle steps matter: the text box must own the keyboard before the search is set, and the
    // page needs another frame to filter its rows before Enter is queued.
    d.frame_steps = {[&] { control_request(app, "ui.dialog", {{"name", c.dialog}}); },
                     [&] {},
                     [&] {},
                     [&] {
                       // The box has had the keyboard for two frames.
                       control_request(app, "ui.dialog.set", {{"field", "search"}, {"value", c.search}});
                     },
                     [&] {},
                     [&] {
                       // The snapshot has to be taken before Enter is queued, since Enter closes
                       // the dialog and its search goes with it.
                       shown = control_request(app, "ui.inspect", json::object());
                       app.synthetic.push_back(key(p::key::kEnter));
                     },
                     [&] {}};
    ASSERT_TRUE(w->run(d));
    EXPECT_EQ(shown["result"]["dialog"]["search"], c.search) << c.dialog;
    EXPECT_FALSE(app.dialog) << c.dialog;
    if (c.command) {
      ASSERT_FALSE(app.session.journal.empty()) << c.dialog;
      EXPECT_EQ(app.session.journal.back().id, c.command);
    }
    if (c.edit) {
      ASSERT_TRUE(app.edit) << c.dialog;
      EXPECT_EQ(app.edit->text, c.edit);
    }
  }
}

TEST(DialogPages2Window, InsertFunctionAppendsToTheFormulaBeingEdited) {
  NEED_DISPLAY();
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  Driver d(app);
  bool editing = false;
  // The edit starts a frame before the dialog opens, so there is an unfinished formula for the
  // function to be appended to.
  d.frame_steps = {[&] { app.begin_edit(std::string("=1+")); },
             [&] {
               // Noted before the dialog opens, so a failure can be told apart: either the edit
               // was lost early or the dialog damaged it.
               editing = app.edit && app.edit->text == "=1+";
               app.open_dialog("insertFunction", json::object());
               app.dialog->search = "vlookup";
             },
             [&] { app.synthetic.push_back(key(p::key::kEnter)); },
             [&] {}};
  ASSERT_TRUE(w->run(d));
  EXPECT_TRUE(editing);
  EXPECT_FALSE(app.message) << (app.message ? app.message->text : "");
  EXPECT_FALSE(app.dialog);
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->text, "=1+VLOOKUP(");
}

TEST(DialogPages2Window, RegressionOpensOnItsForm) {
  NEED_DISPLAY();
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  // Selected before the dialog opens, because the form takes its Y input from the selection at
  // that moment.
  run(app, "selection.set", json{{"range", "A1:A5"}});
  Driver d(app);
  std::string title;
  json values;
  d.frame_steps = {[&] { app.open_dialog("analysisToolPak", json{{"tool", "regression"}}); },
             [&] {
               // The comma joins both assignments into one statement, so both depend on the dialog
               // being open.
               if (app.dialog) title = app.dialog->title, values = *app.dialog->values;
             }};
  ASSERT_TRUE(w->run(d));
  EXPECT_EQ(title, "Regression");
  EXPECT_EQ(values["inputY"], "A1:A5") << values.dump();
  EXPECT_EQ(values["confidence"], "95");
}

TEST(DialogPages2Window, AllChartsEnterInsertsAClusteredColumnAndSelectsIt) {
  NEED_DISPLAY();
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  run(app, "cell.set", json{{"cell", "A1"}, {"value", "Q"}});
  run(app, "cell.set", json{{"cell", "B1"}, {"value", "Sales"}});
  // Rows 2 to 4 get a name and a number, for example "Q2" and 20 in row 2, up to "Q4" and 40,
  // under the headers in row 1.
  for (int r = 2; r <= 4; ++r) {
    run(app, "cell.set", json{{"cell", "A" + std::to_string(r)}, {"value", "Q" + std::to_string(r)}});
    run(app, "cell.set", json{{"cell", "B" + std::to_string(r)}, {"value", r * 10}});
  }
  run(app, "selection.set", json{{"range", "A1:B4"}});
  Driver d(app);
  // Nothing is clicked before Enter, so what gets inserted is the choice the tab opens with.
  d.frame_steps = {[&] { app.open_dialog("recommendedCharts", json{{"tab", "All Charts"}}); },
             [&] { app.synthetic.push_back(key(p::key::kEnter)); },
             [&] {}};
  ASSERT_TRUE(w->run(d));
  EXPECT_FALSE(app.dialog);
  // Asserted and not merely expected, because the next lines read the first chart.
  ASSERT_EQ(sheet(app).charts.size(), 1u);
  EXPECT_EQ(app.selected_object, sheet(app).charts[0].id);
  // The wanted kind comes from the engine's own mapping of "column" with a blank subtype, so the
  // test does not repeat how that kind is built.
  EXPECT_EQ(sheet(app).charts[0].kind, engine::cmd::insert::chart_kind("column", ""));
}

TEST(DialogPages2Window, FormatCellsSendsOnlyWhatChanged) {
  NEED_DISPLAY();
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  run(app, "cell.set", json{{"cell", "G1"}, {"value", 0.25}});
  run(app, "cell.set", json{{"cell", "G2"}, {"value", 45000}});
  run(app, "home.formatCells", json{{"range", "G2"}, {"style", {{"num_fmt", "m/d/yyyy"}}}});
  // G1 is the active cell and has no date format, while G2 has one. If the dialog sent a whole
  // style taken from G1, G2 would lose its format.
  run(app, "selection.set", json{{"range", "G1:G2"}, {"active", "G1"}});
  Driver d(app);
  // The dialog is drawn before the style is changed, so the change is made to values the page has
  // already set up, much as a click would do it.
  d.frame_steps = {[&] { app.open_dialog("formatCells", json{{"tab", "Font"}}); },
             [&] {},
             [&] { (*app.dialog->values)["style"]["font"]["bold"] = true; },
             [&] { app.synthetic.push_back(key(p::key::kEnter)); },
             [&] {}};
  ASSERT_TRUE(w->run(d));
  EXPECT_FALSE(app.dialog);
  auto g1 = app.session.run("cell.get", json{{"cell", "G1"}});
  auto g2 = app.session.run("cell.get", json{{"cell", "G2"}});
  ASSERT_TRUE(g1 && g2);
  EXPECT_EQ((*g1)["style"]["font"]["bold"], true) << g1->dump();
  EXPECT_EQ((*g2)["style"]["font"]["bold"], true) << g2->dump();
  // The check that matters: bold reached G2 and its date format is still there.
  EXPECT_EQ((*g2)["style"]["num_fmt"], "m/d/yyyy") << g2->dump();
}

TEST(DialogPages2Window, SpellingSelectsEachIssueOnce) {
  NEED_DISPLAY();
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  run(app, "cell.set", json{{"cell", "B3"}, {"value", "teh cat"}});
  run(app, "cell.set", json{{"cell", "C5"}, {"value", "qwzzx"}});
  // Starts on A1, which holds no misspelling, so reaching B3 shows that the page moved the
  // selection.
  run(app, "selection.set", json{{"cell", "A1"}});
  Driver d(app);
  std::uint64_t start = 0, after_first = 0, after_second = 0;
  std::string first_cell, second_cell;
  // Two idle frames follow each change of issue. A page that selected the cell again on every
  // frame would push the journal count past the limits checked below.
  d.frame_steps = {[&] {
               start = app.session.journal_appended();
               app.open_dialog("spelling", json::object());
             },
             [&] {}, [&] {},
             [&] {
               after_first = app.session.journal_appended();
               first_cell = app.session.doc()->selection.active.a1();
               // Moves to the second issue directly, without a click or a key, so the page has to
               // notice the new row by itself.
               ++app.dialog->selected_row;
             },
             [&] {}, [&] {},
             [&] {
               after_second = app.session.journal_appended();
               second_cell = app.session.doc()->selection.active.a1();
             }};
  ASSERT_TRUE(w->run(d));
  EXPECT_EQ(first_cell, "B3");
  EXPECT_EQ(second_cell, "C5");
  EXPECT_LE(after_first - start, 2u);  // the check itself and one selection
  // The check has already run, so going to the next issue may add one selection at most.
  EXPECT_LE(after_second - after_first, 1u);
}

TEST(DialogPages2Window, ReferenceScreenshots) {
  NEED_DISPLAY();
  // The directory comes from a macro that must be defined when this is compiled. Creating it again
  // when it already exists is not an error.
  std::filesystem::path dir(TALLYMOR_ARTIFACTS_DIR);
  std::filesystem::create_directories(dir);
  struct Shot {
    std::string id;
    json args;
  } shots[] = {{"formatCells", json{{"tab", "Border"}}},
               {"recommendedCharts", json{{"tab", "All Charts"}}},
               {"about", json{{"tab", "Contributors"}}}};
  for (const auto& s : shots) {
    // Each picture gets its own window and app, so no dialog or selection carries over from the
    // one before.
    auto w = make_window();
    ASSERT_TRUE(w);
    SheetApp app = make_app();
    run(app, "cell.set", json{{"cell", "A1"}, {"value", 3}});
    run(app, "cell.set", json{{"cell", "A2"}, {"value", 5}});
    run(app, "cell.set", json{{"cell", "A3"}, {"value", 4}});
    run(app, "selection.set", json{{"range", "A1:A3"}});
    Driver d(app);
    std::optional<p::Image> shot;
    // The dialog has had two frames before the picture is asked for, and the picture is collected
    // one step later; if several arrive, the last one is kept.
    d.frame_steps = {[&] { app.open_dialog(s.id, s.args); }, [&] {}, [&] { w->request_screenshot(1); },
               [&] {
                 for (auto& [n, img] : w->take_screenshots()) shot = std::move(img);
               }};
    ASSERT_TRUE(w->run(d));
    ASSERT_TRUE(shot) << s.id;
    // The pictures are saved for people to look at and are not compared with anything, so this
    // test fails only if one cannot be taken or written. The dialog's identifier keeps the names
    // apart, as in dialog_page_about.png.
    auto saved = p::save_png(*shot, (dir / ("dialog_page_" + s.id + ".png")).string());
    EXPECT_TRUE(saved) << saved.error();
  }
}

#undef NEED_DISPLAY

}  // namespace
}  // namespace pages2_window_test
}  // namespace ui::dialogs
