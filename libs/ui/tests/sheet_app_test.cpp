#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <filesystem>
#include <span>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "dialogs/page_logic.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/backstage/backstage.h"
#include "ui/desktop_theme.h"
#include "ui/dialogs/state.h"
#include "ui/i18n.h"
#include "ui/ribbon/ribbon.h"
#include "ui/sheet_app.h"
#include "ui/ui_state.h"

namespace ui {
namespace {

using nlohmann::json;

TEST(SheetApp, CleanErrorKeepsTheTextAfterTheCommandPrefix) {
  EXPECT_EQ(clean_error("invalid parameters for `cell.set`: missing `cell`"), "missing `cell`");
  EXPECT_EQ(clean_error("Nothing to paste."), "Nothing to paste.");
  EXPECT_EQ(clean_error("a `b` c"), "a `b` c");
  // The clause naming a parameter is for agents.
  EXPECT_EQ(clean_error("Select a cell inside a table first, or pass `table`."), "Select a cell inside a table first.");
  EXPECT_EQ(clean_error("The reference isn't valid. Select a cell in a range with labeled columns, or pass `source`."),
            "The reference isn't valid. Select a cell in a range with labeled columns.");
  EXPECT_EQ(clean_error("Pick one, or pass `a` and `b`."), "Pick one, or pass `a` and `b`.");
}

TEST(SheetApp, AlertShowsUnavailableCommandsAsAToast) {
  SheetApp app(engine::Session{}, Services{});
  app.alert("command `x` is not available right now: nothing selected");
  ASSERT_TRUE(app.toast.has_value());
  EXPECT_FALSE(app.message.has_value());
  app.alert("unknown command `x`: oops");
  ASSERT_TRUE(app.message.has_value());
  EXPECT_EQ(app.message->title, "Tallymor");
  EXPECT_EQ(app.message->text, "oops");
}

// Whatever inserts a chart, picture, shape, text box or slicer leaves it selected, so its
// tab is offered and Delete or typing acts on it rather than on the cells.
TEST(SheetApp, AnInsertedObjectIsTheOneSelected) {
  // A 1 × 1 PNG.
  const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  struct Case {
    const char* command;
    json params;
    const char* kind;  // the key the answer names the new object under
  };
  const Case cases[] = {
      {"insert.chart", {{"type", "column"}, {"subtype", ""}}, "chart"},
      {"insert.chart", {{"type", "pie"}, {"subtype", ""}}, "chart"},
      {"insert.picture", {{"base64", png}}, "image"},
      {"insert.shape", {{"kind", "ellipse"}}, "shape"},
      {"insert.textBox", json::object(), "shape"},
      {"insert.icons", {{"name", "chart"}}, "shape"},
      {"insert.slicer", json::object(), "slicer"},
  };
  for (const auto& c : cases) {
    SheetApp app(engine::Session{}, Services{});
    app.session.new_workbook();
    const char* rows[][2] = {{"Region", "Sales"}, {"East", "10"}, {"West", "20"}, {"North", "30"}};
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 2; ++col)
        ASSERT_TRUE(app.run("cell.set", {{"cell", std::string(1, static_cast<char>('A' + col)) + std::to_string(r + 1)},
                                         {"input", rows[r][col]}}));
    ASSERT_TRUE(app.run("insert.table", {{"range", "A1:B4"}}));
    ASSERT_TRUE(app.run("selection.set", {{"range", "A1:B4"}}));
    app.selected_object.reset();
    auto r = app.run(c.command, c.params);
    ASSERT_TRUE(r) << c.command << ": " << r.error();
    ASSERT_TRUE(app.selected_object.has_value()) << c.command << " answered " << r->dump();
    EXPECT_EQ(*app.selected_object, (*r)[c.kind].get<std::uint64_t>()) << c.command;
    const auto tabs = ribbon::contextual_tabs(app);
    const bool chart_tab = std::ranges::find(tabs, "Chart Design") != tabs.end();
    EXPECT_EQ(chart_tab, std::string_view(c.kind) == "chart") << c.command;
  }
  // A command that inserts no object keeps the selection it found.
  SheetApp app(engine::Session{}, Services{});
  app.session.new_workbook();
  app.selected_object = 7;
  ASSERT_TRUE(app.run("insert.link", {{"cell", "A1"}, {"target", "https://example.com"}}));
  EXPECT_EQ(app.selected_object, 7u);
}

TEST(SheetApp, FailedOpenIsShownAndLeavesTheRecentList) {
  SheetApp app(engine::Session{}, Services{});
  app.state.recent = {"/a.xlsx"};
  app.open_path("/no/such/file.xlsx");
  EXPECT_TRUE(app.message.has_value());
  EXPECT_EQ(app.state.recent, std::vector<std::string>{"/a.xlsx"});
}

TEST(SheetApp, InterfaceCommands) {
  struct Case {
    const char* id;
    json params;
    json result;  // null with `error` set: a failure
    const char* error;
  };
  const Case cases[] = {
      {"view.darkMode", {{"on", true}}, {{"on", true}}, nullptr},
      {"view.animations", json::object(), {{"on", false}}, nullptr},
      {"view.theme", {{"mode", "light"}}, {{"mode", "light"}}, nullptr},
      {"view.theme", {{"mode", "system"}}, {{"mode", "system"}}, nullptr},
      {"view.theme", {{"mode", "Dark"}}, nullptr, "theme mode must be system, light, or dark"},
      {"view.interfaceScale", {{"percent", 87.5}}, {{"percent", 88}}, nullptr},
      {"view.interfaceScale", {{"percent", -5}}, {{"percent", 75}}, nullptr},
      {"view.interfaceScale", {{"percent", 999}}, {{"percent", 200}}, nullptr},
      {"view.interfaceScale", {{"percent", "AUTO"}}, {{"percent", 100}}, nullptr},
      {"view.interfaceScale", json::object(), nullptr, "missing `percent` (75\u2013200, or \"auto\")"},
      {"view.interfaceScale", {{"percent", "big"}}, nullptr, "missing `percent` (75\u2013200, or \"auto\")"},
      {"ui.backstage", json::object(), {{"page", "home"}}, nullptr},
      {"ui.backstage", {{"page", " PRINT "}}, {{"page", "print"}}, nullptr},
      {"ui.backstage", {{"page", "close"}}, {{"page", nullptr}}, nullptr},
      {"ui.backstage", {{"page", "CLOSE"}}, nullptr,
       "unknown File page \"CLOSE\" (use home, new, open, info, saveAs, print, export, options or close)"},
      {"ui.ribbonTab", {{"tab", 5}}, nullptr, nullptr},
      {"ui.notice", json::object(), nullptr, nullptr},
      {"app.language.japanese", json::object(), {{"language", "ja"}}, nullptr},
      {"app.language.english", json::object(), {{"language", "en"}}, nullptr},
      {"ui.dialog", {{"name", "nothing"}}, {{"dialog", nullptr}}, nullptr},
  };
  for (const auto& c : cases) {
    SheetApp app(engine::Session{}, Services{});
    auto r = app.run(c.id, c.params);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.id << " " << c.params.dump();
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << c.id << " " << r.error();
      EXPECT_EQ(*r, c.result) << c.id << " " << c.params.dump();
    }
  }
}

TEST(SheetApp, InterfaceCommandsChangeTheSettings) {
  SheetApp app(engine::Session{}, Services{});
  // Following a dark desktop, the toggle turns the look light and stops following.
  app.state.system_theme = true;
  app.state.dark = true;
  EXPECT_EQ(app.run("view.darkMode", json::object()).value(), json({{"on", false}}));
  EXPECT_FALSE(app.state.dark);
  EXPECT_FALSE(app.state.system_theme);
  app.run("ui.ribbonTab", {{"tab", 5}}).value();
  EXPECT_EQ(app.state.ribbon_tab, "Home");
  app.run("ui.ribbonTab", {{"tab", "Nowhere"}}).value();
  EXPECT_EQ(app.state.ribbon_tab, "Nowhere");
  app.run("view.collapseRibbon", json::object()).value();
  EXPECT_TRUE(app.state.ribbon_collapsed);
  app.notice() = Notice{"Macros were kept", true, std::pair<std::string, std::string>{"What this means", "macros"}};
  EXPECT_EQ(app.run("ui.notice", json::object()).value(),
            json::parse(R"({"action":["What this means","macros"],"kind":"warning","text":"Macros were kept"})"));
  app.run("ui.notice.dismiss", json::object()).value();
  EXPECT_FALSE(app.notice());
}

TEST(SheetApp, SaveAsAddsTheDefaultExtension) {
  std::vector<std::string> asked;
  Services sv;
  std::string answer;
  sv.pick_save = [&](const std::string& suggested) -> std::optional<std::string> {
    asked.push_back(suggested);
    return answer;
  };
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), sv);
  auto dir = std::filesystem::temp_directory_path() / ("saveas-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  answer = (dir / "Budget").string();
  app.open_dialog("saveAs", json::object());
  EXPECT_TRUE(std::filesystem::exists(dir / "Budget.xlsx"));
  answer = (dir / "Budget.csv").string();
  app.open_dialog("saveAs", json::object());
  EXPECT_TRUE(std::filesystem::exists(dir / "Budget.csv"));
  EXPECT_EQ(asked.front(), "Book1");
  // A renamed file the picker never showed is replaced only once confirmed.
  std::filesystem::resize_file(dir / "Budget.xlsx", 0);
  answer = (dir / "Budget").string();
  app.open_dialog("saveAs", json::object());
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->text, "\"Budget.xlsx\" already exists. Do you want to replace it?");
  EXPECT_EQ(std::filesystem::file_size(dir / "Budget.xlsx"), 0u);
  app.replace_confirmed(*app.message);
  EXPECT_GT(std::filesystem::file_size(dir / "Budget.xlsx"), 0u);
  std::filesystem::remove_all(dir);
}

// A replace confirmed for a Save chosen in Save Changes? goes on closing and quitting
// once the workbook is saved; a copy written in another type leaves it open and asked.
TEST(SheetApp, AConfirmedReplaceGoesOnClosingOnceSaved) {
  struct Case {
    const char* command;
    bool close_after, quit_after;
    bool closed, quits;
  };
  const Case cases[] = {
      {"file.save", true, true, true, true},
      {"file.save", true, false, true, false},
      {"file.save", false, false, false, false},
      {"file.exportCsv", true, true, false, false},
  };
  auto dir = std::filesystem::temp_directory_path() / ("replace-close-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.close_after ? " close" : "") + (c.quit_after ? " quit" : ""));
    engine::Session s;
    s.new_workbook();
    SheetApp app(std::move(s), Services{});
    ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "x"}}));
    const std::string path = (dir / (std::string("Budget.") + (c.command == std::string_view("file.save") ? "xlsx" : "csv"))).string();
    app.replace_confirmed(MessageBox{"Tallymor", "replace?", false, std::nullopt, std::pair{std::string(c.command), path},
                                     c.close_after, c.quit_after});
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(app.message) << app.message->text;
    EXPECT_EQ(app.session.docs.empty(), c.closed);
    EXPECT_EQ(app.quit, c.quits);
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(dir);
}

// A save that did not happen is never answered as done; where no picker can be shown,
// the File view asks for the path instead of a message box.
TEST(SheetApp, SaveWithoutAPathSaysWhatBecameOfIt) {
  struct Case {
    const char* what;
    bool has_picker;
    Picked answer;
    const char* error_part;  // none: saved
    bool entry;              // the Save As page's path entry opened
  };
  auto dir = std::filesystem::temp_directory_path() / ("save-answer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string saved = (dir / "Kept.xlsx").string();
  const Case cases[] = {
      {"no picker", false, std::nullopt, "no file picker is installed", true},
      {"picker failed", true, std::unexpected(std::string("cannot open display")), "cannot open display", true},
      {"cancelled", true, std::optional<std::string>(), "cancelled", false},
      {"picked", true, std::optional<std::string>(saved), nullptr, false},
  };
  for (const auto& c : cases) {
    Services sv;
    if (c.has_picker) sv.pick_save = [&](const std::string&) { return c.answer; };
    engine::Session s;
    s.new_workbook();
    SheetApp app(std::move(s), sv);
    ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "x"}}));
    for (const char* id : {"file.save", "file.saveAs"}) {
      app.backstage.reset();
      auto r = app.run(id, json::object());
      if (!c.error_part) {
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        EXPECT_EQ((*r)["path"], saved) << c.what;
        EXPECT_FALSE(app.session.doc()->changed()) << c.what;
      } else {
        ASSERT_FALSE(r) << c.what << " " << id;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.what << ": " << r.error();
        EXPECT_TRUE(app.session.doc()->changed()) << c.what;
      }
      EXPECT_EQ(app.backstage && app.backstage->save_entry.has_value(), c.entry) << c.what;
      if (c.entry) {
        EXPECT_EQ(app.backstage->page, backstage::Page::SaveAs);
        EXPECT_EQ(app.backstage->save_entry->text, "Book1");
        EXPECT_TRUE(app.backstage->save_entry->focus);
      }
    }
    // The window shows no message for any of them: the entry, or nothing, says it all.
    app.backstage.reset();
    app.run_or_alert("file.save", json::object());
    EXPECT_FALSE(app.message) << c.what << ": " << app.message->text;
  }
  std::filesystem::remove_all(dir);
}

TEST(SheetApp, OpenWithoutAPickerAsksForThePathInTheWindow) {
  Services sv;
  int asked = 0;
  sv.pick_open = [&]() -> Picked {
    ++asked;
    return std::unexpected(std::string("the picker found no display"));
  };
  for (bool picker : {false, true}) {
    engine::Session s;
    s.new_workbook();
    SheetApp app(std::move(s), picker ? sv : Services{});
    app.open_dialog("open", json::object());
    ASSERT_TRUE(app.backstage);
    EXPECT_EQ(app.backstage->page, backstage::Page::Open);
    ASSERT_TRUE(app.backstage->open_entry);
    EXPECT_EQ(app.backstage->open_entry->why, picker ? "the picker found no display" : "");
  }
  EXPECT_EQ(asked, 1);
}

// Runs frames' picker step until the open picker's answer is taken.
void take_answer(SheetApp& app) {
  for (int i = 0; i < 400 && app.picker_open(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app.take_picker_answer();
  }
  ASSERT_FALSE(app.picker_open());
}

// A picker that runs beside the frames: the command returns while it is open, what is
// pressed in the window meanwhile is dropped (releases of keys held before stay), a second
// picker does not start, and the answer opens the file in a later frame; quitting closes
// an open picker and drops what asked for it.
TEST(SheetApp, APickerBesideTheFramesAnswersLater) {
  namespace p = platform;
  const auto dir = std::filesystem::temp_directory_path() / ("picker-beside-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string chosen = (dir / "Chosen.csv").string();
  std::ofstream(chosen) << "from the picker\n";

  std::mutex mu;
  std::condition_variable cv;
  bool may_answer = false;
  int shown = 0, closed = 0;
  Services sv;
  sv.pickers_beside = true;
  sv.close_pickers = [&] {
    ++closed;
    std::lock_guard lock(mu);
    may_answer = true;
    cv.notify_all();
  };
  sv.pick_open = [&]() -> Picked {
    std::unique_lock lock(mu);
    ++shown;
    cv.wait(lock, [&] { return may_answer; });
    return std::optional<std::string>(chosen);
  };
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), sv);

  app.open_dialog("open", json::object());
  ASSERT_TRUE(app.picker_open());
  app.open_dialog("open", json::object());  // the open one answers first

  p::FrameInput in;
  for (const p::Event& e : std::vector<p::Event>{p::KeyEvent{p::key::kA, 0, true}, p::TextEvent{"a"},
                                                 p::KeyEvent{p::key::kEnter, 0, false}, p::PointerMoved{3, 4},
                                                 p::PasteEvent{"x"}})
    in.push(e);
  app.raw_input_hook(in);
  const std::vector<p::Event> kept = {p::KeyEvent{p::key::kEnter, 0, false}, p::PointerMoved{3, 4}};
  EXPECT_EQ(in.events, kept);
  EXPECT_EQ(in.arrived, kept);

  {
    std::lock_guard lock(mu);
    may_answer = true;
  }
  cv.notify_all();
  take_answer(app);
  EXPECT_NE(app.session.doc()->display_title().find("Chosen"), std::string::npos) << app.session.doc()->display_title();
  EXPECT_EQ(shown, 1);
  // The release of the key pressed while the picker was open goes too; a new press stays.
  p::FrameInput after;
  after.push(p::KeyEvent{p::key::kA, 0, false});
  after.push(p::KeyEvent{'B', 0, true});
  app.raw_input_hook(after);
  const std::vector<p::Event> pressed = {p::KeyEvent{'B', 0, true}};
  EXPECT_EQ(after.events, pressed);

  // Quitting while a picker is open closes it; its answer opens nothing.
  {
    std::lock_guard lock(mu);
    may_answer = false;
  }
  const std::size_t docs = app.session.docs.size();
  app.open_dialog("open", json::object());
  ASSERT_TRUE(app.picker_open());
  ASSERT_TRUE(app.request_quit(true));
  EXPECT_FALSE(app.picker_open());
  EXPECT_EQ(closed, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  app.take_picker_answer();
  EXPECT_EQ(app.session.docs.size(), docs);
  std::filesystem::remove_all(dir);
}

// Export, Save a Copy and Insert Picture ask their pickers beside the frames too: nothing
// happens while one is open; its answer writes the export and closes the File view,
// writes the copy and closes its dialog (also from under one an agent opened meanwhile),
// or chooses the picture with its dialog left open; a picker that could not be shown
// leaves Save a Copy open saying so. Where pickers block, the dialog being drawn gets the
// answer at once.
TEST(SheetApp, ExportCopyAndPicturePickersAnswerBesideTheFrames) {
  namespace fs = std::filesystem;
  using dialogs::Dialog;
  const auto dir = fs::temp_directory_path() / ("pickers-beside-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::mutex mu;
  std::condition_variable cv;
  bool may_answer = false;
  Picked answer;
  // A picker asked on the window's own thread would wait for good: it gives up instead.
  auto wait_turn = [&]() -> Picked {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return may_answer; }))
      return std::unexpected(std::string("asked on the window's thread"));
    may_answer = false;
    return answer;
  };
  Services sv;
  sv.pickers_beside = true;
  sv.pick_save = [&](const std::string&) { return wait_turn(); };
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), sv);
  ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "beside"}}));
  auto answer_with = [&](Picked a) {
    {
      std::lock_guard lock(mu);
      answer = std::move(a);
      may_answer = true;
    }
    cv.notify_all();
    take_answer(app);
  };
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto pick = [&] { return wait_turn(); };

  app.open_backstage(backstage::Page::Export);
  EXPECT_FALSE(backstage::export_as(app, "csv"));
  EXPECT_TRUE(app.picker_open());
  EXPECT_TRUE(app.backstage);
  answer_with(std::optional<std::string>((dir / "export").string()));
  EXPECT_NE(read(dir / "export.csv").find("beside"), std::string::npos);
  EXPECT_FALSE(app.backstage);

  // Save a Copy, with a dialog an agent opened on top of it meanwhile.
  app.dialog = Dialog::custom("saveCopy", "Save a Copy", json{{"format", "csv"}});
  EXPECT_EQ(dialogs::pages::pick_for_dialog(app, *app.dialog, pick, dialogs::pages::save_copy_picked), std::nullopt);
  Dialog top = Dialog::custom("goTo", "Go To", json::object());
  top.return_to = std::make_unique<Dialog>(std::move(*app.dialog));
  app.dialog = std::move(top);
  answer_with(std::optional<std::string>((dir / "copy.csv").string()));
  EXPECT_NE(read(dir / "copy.csv").find("beside"), std::string::npos);
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ(app.dialog->id, "goTo");
  EXPECT_FALSE(app.dialog->return_to);

  app.dialog = Dialog::custom("saveCopy", "Save a Copy", json{{"format", "csv"}});
  dialogs::pages::pick_for_dialog(app, *app.dialog, pick, dialogs::pages::save_copy_picked);
  answer_with(std::unexpected(std::string("no display")));
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ(app.dialog->id, "saveCopy");
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->text, "No file picker could be shown (no display). Type the copy's path in the box.");
  app.message.reset();

  app.dialog = Dialog::custom("insertPicture", "Insert Picture", json::object());
  dialogs::pages::pick_for_dialog(app, *app.dialog, pick, dialogs::pages::picture_picked);
  answer_with(std::optional<std::string>("/pictures/cat.png"));
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ(*app.dialog->values, json({{"alt", "cat.png"}, {"path", "/pictures/cat.png"}}));

  // Pickers that block: the dialog drawn (taken out of its slot) gets the answer at once.
  engine::Session s2;
  s2.new_workbook();
  Services blocking;
  blocking.pick_save = [&](const std::string&) -> Picked {
    return std::optional<std::string>((dir / "now.csv").string());
  };
  SheetApp now(std::move(s2), blocking);
  Dialog drawn = Dialog::custom("saveCopy", "Save a Copy", json{{"format", "csv"}});
  EXPECT_EQ(dialogs::pages::pick_for_dialog(now, drawn, [&] { return now.services.pick_save(""); },
                                            dialogs::pages::save_copy_picked),
            true);
  EXPECT_TRUE(fs::exists(dir / "now.csv"));
  fs::remove_all(dir);
}

// A picker's answer goes to the workbook in front when it opened: another workbook coming
// to the front meanwhile neither gets the file nor loses its place in front; when the
// workbook was closed meanwhile, nothing is written and a message says why.
TEST(SheetApp, APickersAnswerGoesToTheWorkbookItWasOpenedFor) {
  namespace fs = std::filesystem;
  using dialogs::Dialog;
  const auto dir = fs::temp_directory_path() / ("picker-target-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Picked answer;
  bool may_answer = false;
  std::mutex mu;
  std::condition_variable cv;
  Services sv;
  sv.pickers_beside = true;
  sv.pick_save = [&](const std::string&) -> Picked {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return may_answer; }))
      return std::unexpected(std::string("asked on the window's thread"));
    may_answer = false;
    return answer;
  };
  // A1 of the file's first sheet, read back by a session of its own.
  auto first_cell = [](const fs::path& file) -> json {
    engine::Session s;
    if (!s.run("file.open", json{{"path", file.string()}})) return "unreadable";
    auto a1 = s.run("cell.get", json{{"cell", "A1"}});
    return a1 ? (*a1)["value"] : json("unreadable");
  };
  struct Case {
    const char* name;
    const char* file;
    std::function<void(SheetApp&)> ask;
    bool renames;  // the workbook takes the file's name
  };
  const Case cases[] = {
      {"Save As", "picked.xlsx", [](SheetApp& app) { app.open_dialog("saveAs", json::object()); }, true},
      // An agent's save without a path is told it is to come, not that it failed.
      {"file.saveAs", "agent.xlsx",
       [](SheetApp& app) {
         auto r = app.run("file.saveAs", json::object());
         ASSERT_TRUE(r) << r.error();
         EXPECT_EQ((*r)["pending"], true) << r->dump();
       },
       true},
      {"Export", "picked.csv",
       [](SheetApp& app) {
         app.open_backstage(backstage::Page::Export);
         backstage::export_as(app, "csv");
       },
       false},
      {"Save a Copy", "copy.xlsx",
       [&sv](SheetApp& app) {
         app.dialog = Dialog::custom("saveCopy", "Save a Copy", json{{"format", "xlsx"}});
         dialogs::pages::pick_for_dialog(app, *app.dialog, [&sv] { return sv.pick_save(""); },
                                         dialogs::pages::save_copy_picked);
       },
       false},
  };
  for (const Case& c : cases)
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (closed ? ", workbook closed" : ", another in front"));
      engine::Session s;
      s.new_workbook();
      SheetApp app(std::move(s), sv);
      ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "FIRSTDOC"}}));
      c.ask(app);
      ASSERT_TRUE(app.picker_open());
      ASSERT_TRUE(app.run("file.new", json::object()));
      ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "SECONDDOC"}}));
      if (closed) {
        ASSERT_TRUE(app.run("window.activate", {{"index", 0}}));
        ASSERT_TRUE(app.run("file.close", {{"force", true}}));
      }
      const fs::path file = dir / c.file;
      fs::remove(file);
      {
        std::lock_guard lock(mu);
        answer = std::optional<std::string>(file.string());
        may_answer = true;
      }
      cv.notify_all();
      take_answer(app);
      ASSERT_TRUE(app.session.doc());
      EXPECT_EQ(app.session.doc()->display_title(), "Book2");
      EXPECT_TRUE(app.session.doc()->changed());
      if (closed) {
        EXPECT_FALSE(fs::exists(file));
        ASSERT_TRUE(app.message);
        EXPECT_EQ(app.message->text,
                  "\"Book1\" was closed while the file picker was open, so \"" + std::string(c.file) + "\" was not used.");
        continue;
      }
      EXPECT_EQ(first_cell(file), "FIRSTDOC");
      ASSERT_EQ(app.session.docs.size(), 2u);
      EXPECT_EQ(app.session.docs[0].display_title(), c.renames ? std::string(c.file) : "Book1");
      EXPECT_EQ(app.session.docs[0].changed(), !c.renames);
      EXPECT_FALSE(app.message) << app.message->text;
    }
  fs::remove_all(dir);
}

// A dialog acts on the workbook it was opened for: one an agent brings to the front
// meanwhile gets none of its change and keeps the front; closed, the workbook takes the
// dialog along and nothing is run in another. Each dialog's outcome is read back from the
// cells, names and page settings of both workbooks.
TEST(SheetApp, ADialogActsOnTheWorkbookItWasOpenedFor) {
  using dialogs::Dialog;
  struct Case {
    const char* id;
    json values;
    std::function<json(SheetApp&)> read;  // of the workbook in front
  };
  auto cell = [](const char* ref) {
    return [ref](SheetApp& app) { return app.session.run("cell.get", {{"cell", ref}}).value()["value"]; };
  };
  const Case cases[] = {
      {"goalSeek", {{"set", "B1"}, {"to", "12"}, {"changing", "A1"}}, cell("A1")},
      {"sort", {{"header", false}, {"levels", json::array({{{"column", "A"}, {"order", "desc"}}})}}, cell("A1")},
      {"dataValidation",
       {{"type", "whole"}, {"operator", "between"}, {"formula1", "1"}, {"formula2", "5"}},
       [](SheetApp& app) { return app.session.run("data.validate", {{"cell", "A1"}, {"input", "9"}}).value()["ok"]; }},
      {"defineName", {{"name", "Rate"}, {"refersTo", "=Sheet1!$A$1"}},
       [](SheetApp& app) { return json(app.session.doc()->workbook->names.size()); }},
      {"pageSetup", {{"left", 2.5}},
       [](SheetApp& app) {
         // As the dialog shows it when opened again.
         app.open_dialog("pageSetup", json::object());
         json left = app.dialog ? (*app.dialog->values)["left"] : json();
         app.dialog.reset();
         return left;
       }},
  };
  for (const Case& c : cases)
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(std::string(c.id) + (closed ? ", workbook closed" : ", another in front"));
      engine::Session s;
      s.new_workbook();
      SheetApp app(std::move(s), Services{});
      auto fill = [&app] {
        for (auto [ref, input] : {std::pair{"A1", "2"}, {"A2", "7"}, {"B1", "=A1*3"}})
          ASSERT_TRUE(app.run("cell.set", {{"cell", ref}, {"input", input}}));
        ASSERT_TRUE(app.run("selection.set", {{"range", "A1:A2"}}));
      };
      fill();
      ASSERT_TRUE(app.run("file.new", json::object()));
      fill();
      const json untouched = c.read(app);
      ASSERT_TRUE(app.run("window.activate", {{"index", 0}}));
      app.open_dialog(c.id, json::object());
      ASSERT_TRUE(app.dialog);
      for (const auto& [key, value] : c.values.items()) dialogs::field_changed(*app.dialog, key, value);
      // Meanwhile an agent brings the other workbook to the front, or closes this one.
      if (closed) ASSERT_TRUE(app.run("file.close", {{"force", true}}));
      else ASSERT_TRUE(app.run("window.activate", {{"index", 1}}));
      if (closed) {
        EXPECT_FALSE(app.dialog) << app.dialog->id;
        ASSERT_EQ(app.session.docs.size(), 1u);
        EXPECT_EQ(c.read(app), untouched);
        continue;
      }
      // OK as an agent gives it; the window's OK takes the same road.
      Dialog taken = std::move(*app.dialog);
      app.dialog.reset();
      const auto out = dialogs::accept(app, taken);
      EXPECT_FALSE(out.keep_open) << out.error.value_or("");
      EXPECT_EQ(app.session.active, 1u);
      EXPECT_EQ(c.read(app), untouched);
      ASSERT_TRUE(app.run("window.activate", {{"index", 0}}));
      EXPECT_NE(c.read(app), untouched);
    }
}

// Next and Previous Window step round the open workbooks; each keeps its cells.
TEST(SheetApp, NextAndPreviousWindowStepRoundTheWorkbooks) {
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  for (const char* text : {"second", "third"}) {
    ASSERT_TRUE(app.run("file.new", json::object()));
    ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", text}}));
  }
  auto a1 = [&app] { return app.session.run("cell.get", {{"cell", "A1"}}).value()["value"]; };
  const std::pair<const char*, json> steps[] = {
      {"window.next", nullptr}, {"window.next", "second"}, {"window.previous", nullptr}, {"window.previous", "third"}};
  for (const auto& [id, want] : steps) {
    ASSERT_TRUE(app.run(id, json::object())) << id;
    EXPECT_EQ(a1(), want) << id;
  }
  EXPECT_EQ(app.open_windows(), (std::vector<std::pair<std::string, bool>>{{"Book1", false}, {"Book2", false}, {"Book3", true}}));
}

// The selected object is its workbook's: another brought to the front shows none of it
// (its object of the same id stays unselected), and it is selected again on the way back.
TEST(SheetApp, TheSelectedObjectStaysWithItsWorkbook) {
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  app.selected_object = 1;
  ASSERT_TRUE(app.run("file.new", json::object()));
  EXPECT_FALSE(app.selected_object);
  ASSERT_TRUE(app.run("window.activate", {{"index", 0}}));
  EXPECT_EQ(app.selected_object, 1u);
  bool ran = false;
  EXPECT_TRUE(app.with_front(app.session.docs[1].id, [&] {
    ran = true;
    EXPECT_FALSE(app.selected_object);
  }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(app.session.active, 0u);
  EXPECT_EQ(app.selected_object, 1u);
}

// A notice belongs to the workbook in front when it was raised: each workbook brought to
// the front shows its own, and a closed one takes its notice along.
TEST(SheetApp, ANoticeLeavesWithItsWorkbook) {
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  ASSERT_TRUE(app.run("file.new", json::object()));
  app.notice() = Notice{"second's notice", false, std::nullopt};
  ASSERT_TRUE(app.run("window.activate", {{"index", 0}}));
  EXPECT_FALSE(app.notice());
  ASSERT_TRUE(app.run("window.activate", {{"index", 1}}));
  ASSERT_TRUE(app.notice());
  EXPECT_EQ(app.notice()->text, "second's notice");
  ASSERT_TRUE(app.run("file.close", {{"force", true}}));
  EXPECT_FALSE(app.notice());
  EXPECT_FALSE(std::as_const(app).notice());
}

// Quitting or closing with an entry being typed: the entry is committed, then the
// question is asked as for any change.
TEST(SheetApp, QuitCommitsTheOpenEntryAndAsks) {
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  app.begin_edit(std::string("Budget 2027"));
  ASSERT_TRUE(app.edit);
  auto r = app.request_quit(false);
  EXPECT_FALSE(r);
  EXPECT_FALSE(app.quit);
  EXPECT_FALSE(app.edit);
  EXPECT_EQ(app.session.run("cell.get", {{"cell", "A1"}}).value()["value"], "Budget 2027");
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ(app.dialog->id, "saveChanges");
  // The menu's Quit asks the same, with no message box over the question.
  app.dialog.reset();
  app.run_or_alert("app.quit", json::object());
  EXPECT_FALSE(app.message);
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ(app.dialog->id, "saveChanges");
  EXPECT_TRUE(app.request_quit(true));
  EXPECT_TRUE(app.quit);
}

TEST(SheetApp, EngineRequestsToEditStartAnEdit) {
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  app.session.ui_requests.push_back({engine::UiRequest::StartEdit{std::string("=SUM(")}});
  app.after_engine();
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->text, "=SUM(");
  EXPECT_FALSE(app.edit->formula_bar);
  // In Spanish the function shows under its Spanish name.
  app.cancel_edit();
  app.state.language = i18n::Language::Es;
  app.session.ui_requests.push_back({engine::UiRequest::StartEdit{std::string("=SUM(")}});
  app.after_engine();
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->text, "=SUMA(");
  EXPECT_TRUE(app.edit->spanish);
}

TEST(SheetApp, WorkbookLinksOpenAtOnceOnlyForWebAndMail) {
  struct Case {
    const char* target;
    bool at_once;
  };
  const Case cases[] = {{"https://example.com/a?b", true}, {"HTTP://example.com", true}, {"mailto:a@b.c", true},
                        {"file:///etc/passwd", false},     {"javascript:alert(1)", false}, {"/usr/bin/xterm", false},
                        {"-e", false},                     {"smb://host/share", false},   {"", false},
                        {"https", false}};
  for (const auto& c : cases) EXPECT_EQ(link_opens_without_asking(c.target), c.at_once) << c.target;

  std::vector<std::string> opened;
  Services sv;
  sv.open_external = [&](const std::string& t) { opened.push_back(t); };
  SheetApp app(engine::Session{}, std::move(sv));
  app.session.ui_requests.push_back(engine::UiRequest{engine::UiRequest::OpenExternal{"https://example.com"}});
  app.after_engine();
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com"});
  EXPECT_FALSE(app.message);
  app.session.ui_requests.push_back(engine::UiRequest{engine::UiRequest::OpenExternal{"file:///bin/sh"}});
  app.after_engine();
  EXPECT_EQ(opened.size(), 1u);
  ASSERT_TRUE(app.message && app.message->confirm_open);
  EXPECT_EQ(*app.message->confirm_open, "file:///bin/sh");
}

TEST(SheetApp, LanguageSetTakesATag) {
  SheetApp app(engine::Session{}, Services{});
  auto r = app.run("app.language.set", json{{"language", "de-AT"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (json{{"language", "de"}}));
  EXPECT_EQ(app.state.language, i18n::Language::De);
  r = app.run("app.language.set", json{{"code", "ja_JP.UTF-8"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(app.state.language, i18n::Language::Ja);
  for (json bad : {json{{"language", "klingon"}}, json{{"language", 3}}, json::object()}) {
    r = app.run("app.language.set", bad);
    ASSERT_FALSE(r) << bad.dump();
    EXPECT_TRUE(r.error().starts_with("unknown language \"")) << r.error();
    EXPECT_EQ(app.state.language, i18n::Language::Ja);
  }
  EXPECT_TRUE(app.run("app.language.set", json{{"language", "klingon"}}).error().starts_with("unknown language \"klingon\" ("));
}

// A command run in a language, and the warning it leaves.
struct NoticeCase {
  const char* language;
  const char* id;
  json params;
  std::string notice;
};
void expect_notices(SheetApp& app, std::span<const NoticeCase> cases) {
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.id);
    ASSERT_TRUE(app.run("app.language.set", json{{"language", c.language}}));
    app.notice().reset();
    auto r = app.run(c.id, c.params);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(app.notice());
    EXPECT_EQ(app.notice()->text, c.notice);
    EXPECT_TRUE(app.notice()->warning);
  }
}

// A print run the 2,000-page cap stops says so in the window's language, naming the page
// where it stopped and the sheets it left out; an exported copy's notice keeps its first part.
TEST(SheetApp, ARunStoppedAtThePageCapNamesWhatWasLeftOut) {
  SheetApp app(engine::Session{}, Services{});
  app.session.new_workbook();
  auto& wb = app.session.docs[app.session.active].workbook_mut();
  for (std::uint32_t r = 0; r < 100'000; r += 40) wb.sheet_mut(0)->set_value({r, 0}, core::value::Value(1.0));
  wb.add_sheet(model::sheet::Sheet::create("Zweites")).set_value({0, 0}, core::value::Value(2.0));
  wb.add_sheet(model::sheet::Sheet::create("Третий")).set_value({1, 1}, core::value::Value(3.0));
  const auto path = (std::filesystem::temp_directory_path() / ("tallymor_cut_" + std::to_string(getpid()) + ".pdf")).string();
  const NoticeCase cases[] = {
      {"en", "file.print", json{{"sheets", "all"}},
       "Printing stopped at the 2,000-page limit after page 2000 (Sheet1). Sheets not printed: Zweites, Третий."},
      {"de", "file.exportPdf", json{{"sheets", "all"}, {"path", path}},
       "Eine Kopie wurde in \"" + std::filesystem::path(path).filename().string() +
           "\" geschrieben. Die Arbeitsmappe selbst ist nicht gespeichert. Der Druck wurde an der Grenze von 2.000 "
           "Seiten nach Seite 2000 (Sheet1) angehalten. Nicht gedruckte Blätter: Zweites, Третий."},
      {"ja", "file.print", json{{"sheets", "active"}},
       "2,000 ページの上限により、2000 ページ目（Sheet1）の後で印刷が停止しました。"},
  };
  expect_notices(app, cases);
  std::filesystem::remove(path);
  // A whole run says nothing of the kind.
  app.session.new_workbook();
  app.session.docs[app.session.active].workbook_mut().sheet_mut(0)->set_value({0, 0}, core::value::Value(1.0));
  app.notice().reset();
  ASSERT_TRUE(app.run("file.print", json{{"sheets", "all"}}));
  EXPECT_FALSE(app.notice());
}

// Characters no installed face has print as boxes, and the notice of a print, an export or
// a save to PDF counts them in the window's language; a run without any says nothing.
TEST(SheetApp, APrintRunCountsTheCharactersThatPrintAsBoxes) {
  SheetApp app(engine::Session{}, Services{});
  app.session.new_workbook();
  app.session.docs[app.session.active].workbook_mut().sheet_mut(0)->set_value({0, 0}, "x \U0010FFFD\U0010FFFC");
  const auto path = (std::filesystem::temp_directory_path() / ("tallymor_boxes_" + std::to_string(getpid()) + ".pdf")).string();
  const std::string file = "\"" + std::filesystem::path(path).filename().string() + "\"";
  const NoticeCase cases[] = {
      {"en", "file.print", json::object(), "Characters no installed font has print as boxes: 2."},
      {"fr", "file.exportPdf", json{{"path", path}},
       "Une copie a été écrite dans " + file +
           ". Le classeur lui-même n'est pas enregistré. Caractères absents de toutes les polices installées, imprimés "
           "sous forme de cases : 2."},
      {"ja", "file.saveAs", json{{"path", path}, {"copy", true}},
       file + " にコピーが書き込まれました。ブック自体は保存されていません。 インストール済みのフォントにない文字は四角で印刷されます: 2。"},
  };
  expect_notices(app, cases);
  std::filesystem::remove(path);
  app.session.docs[app.session.active].workbook_mut().sheet_mut(0)->set_value({0, 0}, "plain");
  app.notice().reset();
  ASSERT_TRUE(app.run("file.print", json::object()));
  EXPECT_FALSE(app.notice());
}

TEST(UiState, LenientScale) {
  struct Case {
    double in;
    int want;
  } cases[] = {{74.5, 75}, {150.5, 151}, {500, 200}, {-3, 75}, {120, 120}, {99.4, 99}};
  for (auto c : cases) EXPECT_EQ(lenient_interface_scale_number(c.in), c.want) << c.in;
  EXPECT_EQ(lenient_interface_scale_number(std::numeric_limits<double>::quiet_NaN()), 100);
}

TEST(UiState, ValueForTheControlChannel) {
  UiState s;
  s.language = i18n::Language::Cs;
  s.recent = {"/tmp/a.tallymor"};
  s.interface_scale = 125;
  json v = ui_state_value(s);
  EXPECT_EQ(v.dump(),
            R"({"animations":true,"dark":false,"formulaBarExpanded":false,"interfaceScale":125,"language":"cs",)"
            R"("recent":["/tmp/a.tallymor"],"ribbonCollapsed":false,"ribbonTab":"Home","statusBar":true,)"
            R"("systemTheme":false})");
  EXPECT_TRUE(v["interfaceScale"].is_number_unsigned());
}

TEST(I18n, Tags) {
  using L = i18n::Language;
  struct Case {
    const char* text;
    std::optional<L> want;
  } cases[] = {{"de", L::De}, {"pt-BR", L::Pt}, {"ja_JP.UTF-8", L::Ja}, {"FR", L::Fr}, {"cs", L::Cs},
               {"xx", std::nullopt}, {"C", std::nullopt}, {"", std::nullopt}, {"eng", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(i18n::from_tag(c.text), c.want) << c.text;
  EXPECT_EQ(i18n::tag(L::Zh), "zh");
}

TEST(DesktopTheme, ReportsOnlyThatTheLookCannotBeTold) {
  auto watcher = desktop_theme::DesktopTheme::start();
  ASSERT_TRUE(watcher.has_receiver());
  // Whatever has arrived (the one "cannot tell" report, or nothing yet) changes nothing.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(watcher.take_change(), std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(desktop_theme::DesktopTheme{}.take_change(), std::nullopt);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(SheetApp, ScrollPositionsAndTheStoredTopLeftCell) {
  SheetApp none(engine::Session{}, Services{});
  EXPECT_EQ(none.view_mut(), nullptr);
  EXPECT_EQ(none.view(), SheetView{});

  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  auto& doc = app.session.docs[app.session.active];
  {
    auto* sheet = doc.workbook_mut().sheet_mut(0);
    sheet->freeze = std::pair<std::uint32_t, std::uint32_t>{2, 1};
    sheet->view_top_left = core::addr::CellRef{5, 0};  // column inside the frozen part counts as its edge
  }
  doc.saved = doc.workbook;
  const auto* sheet = doc.workbook->sheet(0);
  SheetView stored = app.view();
  EXPECT_FLOAT_EQ(stored.y, static_cast<float>(sheet->row_top(5) - sheet->row_top(2)));
  EXPECT_FLOAT_EQ(stored.x, 0);

  // Exactly on a row boundary: the row below it is stored.
  SheetView* v = app.view_mut();
  ASSERT_NE(v, nullptr);
  v->y = static_cast<float>(sheet->row_top(12) - sheet->row_top(2));
  v->x = -40;  // treated as 0
  app.store_view_state();
  EXPECT_EQ(app.session.doc()->workbook->sheet(0)->view_top_left, (core::addr::CellRef{12, 1}));
  EXPECT_FALSE(app.session.doc()->changed());

  app.session.docs[app.session.active].workbook_mut().sheet_mut(0)->view = model::sheet::SheetViewMode::PageLayout;
  app.views.clear();
  EXPECT_EQ(app.view(), SheetView{});
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(SheetApp, CommitKeepsARefusedEntryOpen) {
  engine::Session s;
  s.new_workbook();
  SheetApp app(std::move(s), Services{});
  ASSERT_TRUE(app.run("data.validation", {{"range", "B2"}, {"type", "whole"}, {"operator", "between"},
                                          {"formula1", "1"}, {"formula2", "10"}, {"errorTitle", "Oops"}})
                  .has_value());
  ASSERT_TRUE(app.run("selection.set", {{"cell", "B2"}}).has_value());
  app.begin_edit(std::string("11"));
  EXPECT_FALSE(app.commit_edit(1, 0));
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->text, "11");
  EXPECT_EQ(app.mode(), "Edit");
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->title, "Oops");
  EXPECT_EQ(app.session.run("cell.get", {{"cell", "B2"}}).value()["value"], nullptr);

  app.message.reset();
  app.edit->text = "7";
  EXPECT_TRUE(app.commit_edit(0, 1));
  EXPECT_EQ(app.session.doc()->selection.active, (core::addr::CellRef{1, 2}));
  EXPECT_EQ(app.session.run("cell.get", {{"cell", "B2"}}).value()["value"], 7);

  // Enter walks through a selected block instead of leaving it.
  ASSERT_TRUE(app.run("selection.set", {{"range", "D4:E5"}, {"active", "E4"}}).has_value());
  app.begin_edit(std::string("x"));
  EXPECT_TRUE(app.commit_edit(1, 0));
  EXPECT_TRUE(app.session.doc()->selection.ranges[0] == *core::addr::RangeRef::parse("D4:E5"));
  EXPECT_NE(app.session.doc()->selection.active, (core::addr::CellRef{3, 4}));
}

}  // namespace
}  // namespace ui
