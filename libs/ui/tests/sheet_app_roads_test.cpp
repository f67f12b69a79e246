// The editing, file, clipboard, printing and menu roads of the interface object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/io.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/i18n.h"
#include "ui/control.h"
#include "ui/platform/output.h"
#include "ui/sheet_app.h"

namespace ui {
namespace {

using nlohmann::json;

// Drives the application object directly, with no window. A test builds a session and a Services
// value whose callbacks are lambdas, calls commands or step methods, then reads the public state
// they leave: the open edit, message, notice, dialog, file view or print job. Work a frame would
// serve stays pending until the test calls its step, such as serve_menu, show_print_failures or
// finish_print. This helper gives a session with one new workbook; tests of the case with nothing
// open build SheetApp on an empty session instead.
SheetApp with_book(Services sv = {}) {
  engine::Session s;
  s.new_workbook();
  return SheetApp(std::move(s), std::move(sv));
}

// Lets the print drawing in the background end, as the window's frames would.
void finish_print(SheetApp& app) {
  // No job means there is nothing to wait for, so the call is harmless after a command that was
  // refused. Otherwise the wait comes before the step, so that a single print_step finds the run
  // ended, delivers its result and clears print_job.
  if (!app.print_job) return;
  app.print_job->run->wait();
  app.print_step();
}

// Reads from the active document through the session, not through app.run, so the reading itself
// does not pass through the application's handling of an open entry. An empty cell gives JSON
// null, which the tests compare with nullptr. A failed command makes value() throw, which fails
// the test.
json value_of(SheetApp& app, const char* cell) {
  return app.session.run("cell.get", {{"cell", cell}}).value()["value"];
}

TEST(SheetAppRoads, UsedFontsInStyleThemeShapeOrder) {
  SheetApp none(engine::Session{}, Services{});
  EXPECT_TRUE(none.used_fonts().empty());

  SheetApp app = with_book();
  // The theme and shapes are set straight in the model, as the test is about the collecting of
  // names and needs no command or undo step.
  auto& wb = app.session.docs[app.session.active].workbook_mut();
  wb.theme.major_font = "Cambria";
  wb.theme.minor_font = "Calibri";
  model::features::Shape box;
  box.kind = model::features::ShapeKind::TextBox;
  box.format.font = "Georgia";
  wb.sheet_mut(0)->shapes.push_back(box);
  model::features::Shape plain;  // names no font: left out
  wb.sheet_mut(0)->shapes.push_back(plain);

  auto fonts = app.used_fonts();
  // The count is taken from the workbook, so the test holds whatever number of styles a new book
  // starts with. The 3 extra names are the two theme fonts and the one text box font; the shape
  // without a font adds none.
  const std::size_t styles = wb.styles.size();
  ASSERT_EQ(fonts.size(), styles + 3);
  for (std::size_t i = 0; i < styles; ++i)
    EXPECT_EQ(fonts[i], wb.styles.get(static_cast<model::style::StyleId>(i)).font.name);
  // Duplicates stay: the minor font repeats the default style's font.
  EXPECT_EQ(std::vector<std::string>(fonts.end() - 3, fonts.end()),
            (std::vector<std::string>{"Cambria", "Calibri", "Georgia"}));
}

TEST(SheetAppRoads, CommitAsArrayOrIntoTheSelection) {
  struct Case {
    const char* name;
    const char* input;
    // These go to commit_edit as its last two arguments. The values a1 and a2 are what the two
    // selected cells must hold afterwards, null standing for a cell left empty.
    bool array, fill;
    json a1, a2;
  };
  // The same formula tells the first two cases apart: with A1:A2 selected, a plain commit of =1+1
  // writes 2 to A1 alone, while the array commit makes both cells show 2. The fill case writes the
  // typed 7 to both.
  const Case cases[] = {
      {"plain", "=1+1", false, false, 2, nullptr},
      {"array formula over the selection", "=1+1", true, false, 2, 2},
      {"fill every selected cell", "7", false, true, 7, 7},
  };
  for (const auto& c : cases) {
    // A fresh application for each case, so that a value filled into A2 by one case cannot pass
    // for the result of the next.
    SheetApp app = with_book();
    ASSERT_TRUE(app.run("selection.set", {{"range", "A1:A2"}, {"active", "A1"}}).has_value());
    app.begin_edit(std::string(c.input));
    EXPECT_EQ(app.mode(), "Enter");
    EXPECT_TRUE(app.commit_edit(0, 0, c.array, c.fill)) << c.name;
    EXPECT_FALSE(app.edit) << c.name;
    EXPECT_EQ(app.mode(), "Ready");
    EXPECT_EQ(value_of(app, "A1"), c.a1) << c.name;
    EXPECT_EQ(value_of(app, "A2"), c.a2) << c.name;
    // No step: the active cell stays.
    EXPECT_EQ(app.session.doc()->selection.active, (core::addr::CellRef{0, 0})) << c.name;
  }
}

TEST(SheetAppRoads, EditInTheFormulaBar) {
  SheetApp app = with_book();
  // No text is handed over, so this edits the cell's present content, and the mode is Edit. An
  // entry begun with typed text reports Enter instead, as the commit test above checks.
  app.begin_edit(std::nullopt, true);
  ASSERT_TRUE(app.edit);
  EXPECT_TRUE(app.edit->formula_bar);
  EXPECT_EQ(app.mode(), "Edit");
}

TEST(SheetAppRoads, OpenWarningsBecomeTheNotice) {
  struct Case {
    const char* name;
    json result;
    // Empty when no notice may remain after the call.
    std::optional<std::string> text;
    bool warning;
    bool action;
  };
  const std::string macro_text =
      "This workbook contains VBA macros. Tallymor keeps them intact when you save, but does not run them.";
  // The macro text takes precedence over the summary: with two warnings, a mention in the second
  // alone replaces the "2 items" wording. Entries that are not text are not counted either, so a
  // number followed by one sentence reads as a single warning.
  const Case cases[] = {
      {"no warnings", json::object(), std::nullopt, false, false},
      {"not an object", json(3), std::nullopt, false, false},
      {"one", {{"warnings", {"Charts were simplified"}}}, "Charts were simplified", false, false},
      {"non-texts skipped", {{"warnings", {1, "Only this"}}}, "Only this", false, false},
      {"two",
       {{"warnings", {"Charts were simplified", "Slicers were dropped"}}},
       "2 items in this file were handled differently. First: Charts were simplified",
       false,
       false},
      {"macros by word", {{"warnings", {"Charts were simplified", "Kept the Macro sheet"}}}, macro_text, true, true},
      {"macros by VBA", {{"warnings", {"VBA project kept"}}}, macro_text, true, true},
      {"vba in lower case is not enough", {{"warnings", {"vba kept"}}}, "vba kept", false, false},
  };
  for (const auto& c : cases) {
    SheetApp app(engine::Session{}, Services{});
    // An older notice is planted first, so the cases without warnings prove that it is removed and
    // not merely that none was added.
    app.notice() = Notice{"old", false, std::nullopt};
    app.show_open_warnings(c.result);
    ASSERT_EQ(app.notice().has_value(), c.text.has_value()) << c.name;
    // There is no notice to look into in these cases; going on would dereference an empty
    // optional.
    if (!c.text) continue;
    EXPECT_EQ(app.notice()->text, *c.text) << c.name;
    EXPECT_EQ(app.notice()->warning, c.warning) << c.name;
    EXPECT_EQ(app.notice()->action.has_value(), c.action) << c.name;
    if (c.action) {
      EXPECT_EQ(*app.notice()->action, (std::pair<std::string, std::string>{"What this means", "macros"}));
    }
  }
}

TEST(SheetAppRoads, AfterOpenKeepsTwentyRecentPathsOnceEach) {
  SheetApp app(engine::Session{}, Services{});
  app.open_backstage(backstage::Page::Open);
  // One more than the list holds: /f0 to /f20 are opened, the newest goes to the front, and /f0
  // drops off the end, which leaves /f1 last.
  for (int i = 0; i < 21; ++i) app.after_open("/f" + std::to_string(i), json::object());
  EXPECT_FALSE(app.backstage);
  ASSERT_EQ(app.state.recent.size(), 20u);
  EXPECT_EQ(app.state.recent.front(), "/f20");
  EXPECT_EQ(app.state.recent.back(), "/f1");
  // /f5 is already in the list, so it must move to the front and not appear a second time.
  app.after_open("/f5", json::object());
  EXPECT_EQ(app.state.recent.front(), "/f5");
  EXPECT_EQ(std::count(app.state.recent.begin(), app.state.recent.end(), "/f5"), 1);
  // Without a path (files delivered as bytes) the list stays.
  auto before = app.state.recent;
  app.after_open(std::nullopt, json::object());
  EXPECT_EQ(app.state.recent, before);
}

TEST(SheetAppRoads, DeliveredFilesOpenInOrder) {
  // A real workbook's bytes, from the engine's own writer.
  SheetApp maker = with_book();
  ASSERT_TRUE(maker.run("cell.set", {{"cell", "A1"}, {"input", "from bytes"}}).has_value());
  auto saved = maker.run("file.saveBytes", {{"format", "xlsx"}});
  ASSERT_TRUE(saved) << saved.error();
  // saveBytes answers with base64 text inside JSON, so the bytes are decoded before they can stand
  // in for a delivered file.
  auto bytes = engine::io::base64_decode((*saved)["base64"].get<std::string>());
  ASSERT_TRUE(bytes);

  Services sv;
  // The queue is a mutex and a list behind a shared pointer. The application's copy of the
  // services points to the same queue, which lets the test see below that it was emptied. The
  // entries are added without the lock, as no other thread knows the queue here.
  sv.pending_loads = std::make_shared<std::pair<std::mutex, std::vector<std::pair<std::string, std::vector<std::uint8_t>>>>>();
  sv.pending_loads->second.emplace_back("good.xlsx", std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  // Four bytes that are no workbook. Placed after the good file, they show that a failure leaves
  // the document opened before it in place.
  sv.pending_loads->second.emplace_back("bad.xlsx", std::vector<std::uint8_t>{'n', 'o', 'p', 'e'});
  SheetApp app(engine::Session{}, sv);
  app.open_backstage(backstage::Page::Open);
  app.open_pending_loads();
  EXPECT_TRUE(sv.pending_loads->second.empty());
  ASSERT_EQ(app.session.docs.size(), 1u);
  EXPECT_EQ(app.session.docs[0].display_title(), "good.xlsx");
  EXPECT_EQ(value_of(app, "A1"), "from bytes");
  EXPECT_FALSE(app.backstage);
  // Delivered files come with a name and bytes but no path, so there is nothing to reopen later
  // and the recent list stays empty.
  EXPECT_TRUE(app.state.recent.empty());
  // The second file's failure shows.
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->title, "Tallymor");
  EXPECT_EQ(app.message->text.find('`'), std::string::npos) << app.message->text;

  app.message.reset();
  app.open_pending_loads();  // nothing waiting: nothing happens
  EXPECT_FALSE(app.message);
}

TEST(SheetAppRoads, PasteFromOutsideTakesTheClipboardHtml) {
  int html_reads = 0;
  Services sv;
  // Answers that there is no HTML, which makes the paste fall back to the text. The counter
  // records how often the host was asked.
  sv.get_clipboard_html = [&]() -> std::optional<std::string> {
    ++html_reads;
    return std::nullopt;
  };
  SheetApp app = with_book(sv);
  // No HTML is passed along, so the host is asked once. The text is two rows of two tab-separated
  // cells, 1 2 and 3 4, which puts 4 in B2.
  app.paste_external("1\t2\n3\t4");
  EXPECT_EQ(html_reads, 1);
  EXPECT_EQ(value_of(app, "B2"), 4);
  EXPECT_FALSE(app.message);
  // The HTML the window read with the text is the one pasted; the host is not asked again.
  app.paste_external("1/2\t7 items", std::string("<table><tr><td x:num=\"0.5\">1/2</td><td x:num=\"7\">7 items</td></table>"));
  // The numbers checked next come from the x:num attributes, 0.5 and 7. The plain text of the
  // second cell is "7 items", so a value of 7 in B1 shows that the HTML was used.
  EXPECT_EQ(html_reads, 1);
  EXPECT_EQ(value_of(app, "A1"), 0.5);
  EXPECT_EQ(value_of(app, "B1"), 7);
}

TEST(SheetAppRoads, CopyPutsTextOnTheClipboard) {
  // plain_copied tells whether the text must end up in the frame's output, and handed how many
  // times the host's HTML service must have been called.
  struct Case {
    const char* name;
    bool html_service;
    bool service_refuses;
    bool plain_copied;
    int handed;
  };
  // A refusal differs from a missing service only in the call count: both end with plain text in
  // the output, but the refusing host was asked once. When the host accepts, the output must stay
  // empty, so the clipboard is not set twice.
  const Case cases[] = {
      {"no HTML service: plain text", false, false, true, 0},
      {"HTML taken by the host", true, false, false, 1},
      {"host refuses HTML: plain text", true, true, true, 1},
  };
  for (const auto& c : cases) {
    int handed = 0;
    std::string plain;
    Services sv;
    if (c.html_service)
      sv.set_clipboard_html = [&](const std::string& html, const std::string& text) -> std::expected<void, std::string> {
        ++handed;
        EXPECT_NE(html.find("42"), std::string::npos);
        plain = text;
        if (c.service_refuses) return std::unexpected("no HTML here");
        return {};
      };
    SheetApp app = with_book(sv);
    ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "42"}}).has_value());
    platform::FrameOutput out;
    app.copy_to_clipboard(out, "edit.copy");
    EXPECT_EQ(handed, c.handed) << c.name;
    EXPECT_EQ(out.copied_text.has_value(), c.plain_copied) << c.name;
    if (out.copied_text) {
      // Only the start is compared, which leaves open what the copy puts after the cell's text,
      // such as a line end.
      EXPECT_EQ(out.copied_text->substr(0, 2), "42") << c.name;
    }
    if (c.handed) {
      EXPECT_EQ(plain.substr(0, 2), "42") << c.name;
    }
  }
  // A failing command is shown and nothing is copied.
  SheetApp none(engine::Session{}, Services{});
  platform::FrameOutput out;
  none.copy_to_clipboard(out, "no.such.command");
  EXPECT_FALSE(out.copied_text);
  EXPECT_TRUE(none.message || none.toast);
}

TEST(SheetAppRoads, PrintHandsThePdfOnAndFailuresAreShown) {
  int printed = 0;
  Services sv;
  // The second parameter is the callback for reporting a failure; this host never fails, so it
  // goes unnamed. Only the first bytes of the document are checked, the mark that a PDF begins
  // with.
  sv.print_pdf = [&](std::span<const std::uint8_t> pdf, PrintFailed) {
    ++printed;
    EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(pdf.data()), pdf.size()).starts_with("%PDF-"));
  };
  SheetApp app = with_book(sv);
  app.run_or_alert("file.print", json::object());
  // run_or_alert returns while the drawing may still be going on, so the count can be checked only
  // after the job has been waited for and stepped.
  finish_print(app);
  EXPECT_EQ(printed, 1);
  // Without a workbook there is nothing to print: the failure is shown.
  SheetApp none(engine::Session{}, sv);
  none.run_or_alert("file.print", json::object());
  // The count is shared with the application above, so still 1 means that the host was not called
  // for the empty session.
  EXPECT_EQ(printed, 1);
  EXPECT_TRUE(none.message || none.toast);
}

// A print file the system could not open is not lost in silence: the window says why and
// where it was written, and offers to save it elsewhere.
TEST(SheetAppRoads, APrintThatCannotBeOpenedSaysWhereItIs) {
  // The process id in the directory name keeps test processes running at the same time out of each
  // other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("tallymor-print-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string written = (dir / "Tallymor print 1-1.pdf").string();
  {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes are on disk before anything copies the file.
    std::ofstream(written) << "%PDF-1.7 printed";
  }
  struct Case {
    const char* what;
    PrintFailure failure;
    const char* says;    // a piece of the message
    bool offers_a_copy;  // "Save a Copy…"
  };
  // A failure with the flag set gets a fixed sentence and its own reason is not shown. Without the
  // flag the reason is put into the message. An empty path means that no file exists, so the
  // message names none and offers no copy.
  const Case cases[] = {
      {"no opener", {written, "xdg-open is not installed", true}, "No program to open the PDF is installed.", true},
      {"the opener failed", {written, "no program to open it was found", false},
       "The PDF could not be opened: no program to open it was found.", true},
      {"not written", {"", "No space left on device", false}, "The PDF to print could not be written: No space left on device",
       false},
  };
  for (const auto& c : cases) {
    Services sv;
    sv.print_pdf = [&](std::span<const std::uint8_t>, PrintFailed failed) {
      // The opener's end is heard on another thread.
      std::thread([failed, f = c.failure] { failed(f); }).join();
    };
    SheetApp app = with_book(sv);
    app.run_or_alert("file.print", json::object());
    finish_print(app);
    // A report from another thread only waits to be shown; the message must not appear until
    // show_print_failures runs on the window's side.
    EXPECT_FALSE(app.message) << c.what << ": shown before the frame that serves it";
    app.show_print_failures();
    ASSERT_TRUE(app.message) << c.what;
    EXPECT_EQ(app.message->title, "Print");
    EXPECT_NE(app.message->text.find(c.says), std::string::npos) << c.what << ": " << app.message->text;
    // The path must be in the text exactly when a copy is offered, since both need a file that was
    // written.
    EXPECT_EQ(app.message->text.find(written) != std::string::npos, c.offers_a_copy) << app.message->text;
    EXPECT_EQ(app.message->save_copy_of.has_value(), c.offers_a_copy) << c.what;
  }

  // Save a Copy… with a picker copies the written file where the person picks.
  const std::string copy = (dir / "Budget copy.pdf").string();
  std::vector<std::string> suggested;
  Services sv;
  // Stands for a person choosing the target. The name offered by the application is kept, to check
  // that it ends in .pdf.
  sv.pick_save = [&](const std::string& name) -> Picked {
    suggested.push_back(name);
    return std::optional<std::string>(copy);
  };
  SheetApp app = with_book(sv);
  app.save_print_copy(written);
  ASSERT_EQ(suggested.size(), 1u);
  EXPECT_TRUE(suggested[0].ends_with(".pdf")) << suggested[0];
  // Reading the whole copy back and comparing it with the text written at the start shows that the
  // bytes were copied, and not just that a file was made.
  std::ifstream in(copy);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "%PDF-1.7 printed");
  EXPECT_FALSE(app.message);
  // A picker that could not be shown: the Save As page asks for the path, as PDF.
  sv.pick_save = [](const std::string&) -> Picked { return std::unexpected(std::string("the picker found no display")); };
  SheetApp blind = with_book(sv);
  blind.save_print_copy(written);
  ASSERT_TRUE(blind.backstage);
  EXPECT_EQ(blind.backstage->save_type, "pdf");
  // The page keeps the picker's own error with the entry, so the person can read why a path must
  // be typed.
  ASSERT_TRUE(blind.backstage->save_entry);
  EXPECT_EQ(blind.backstage->save_entry->why, "the picker found no display");
  std::filesystem::remove_all(dir);
}

// Save As to a PDF while another export still draws saves nothing, and says so rather
// than answering with the path.
TEST(SheetAppRoads, SaveAsPdfDuringAnExportIsRefused) {
  const auto dir = std::filesystem::temp_directory_path() / ("tallymor-saveas-busy-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string first = (dir / "first.pdf").string(), second = (dir / "second.pdf").string();
  Services sv;
  sv.pick_save = [&](const std::string&) { return std::optional<std::string>(second); };
  SheetApp app = with_book(sv);
  // An empty return value means that the run has begun and not yet ended. A result here would mean
  // that it finished or failed at once.
  EXPECT_FALSE(app.run_in_background("file.exportPdf", {{"path", first}}));
  ASSERT_TRUE(app.print_job);
  // No path is given, so the command asks the picker and gets second.pdf, which makes it a PDF
  // export and brings it up against the running job.
  auto r = app.run("file.saveAs", json::object());
  // The streamed text is evaluated only when the assertion fails, that is when r holds a value, so
  // reading through r is valid here. The checks that stream r.error() rely on the same rule the
  // other way round.
  ASSERT_FALSE(r) << r->dump();
  EXPECT_EQ(r.error(), kPrintBusy);
  // The refusal must not harm the running export: once it ends, its file exists and the refused
  // one does not.
  finish_print(app);
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));
  std::filesystem::remove_all(dir);
}

// A print or export from the window draws in the background: it begins with the entry
// being typed written, refuses a second run meanwhile, answers the window and any agent
// waiting with the command's result, and a stop writes nothing and is no failure to
// explain.
TEST(SheetAppRoads, PrintsDrawInTheBackground) {
  const auto dir = std::filesystem::temp_directory_path() / ("tallymor-background-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string first = (dir / "first.pdf").string(), stopped = (dir / "stopped.pdf").string();
  SheetApp app = with_book();
  app.begin_edit(std::string("Typed before the export"));

  // Two layers: the optional stays empty until the callback is called, and the expected inside it
  // carries the command's result or its error.
  std::optional<std::expected<json, std::string>> told;
  auto begun = app.run_in_background("file.exportPdf", {{"path", first}},
                                     [&](SheetApp&, const std::expected<json, std::string>& r) { told = r; });
  EXPECT_FALSE(begun) << "ended at once";
  EXPECT_FALSE(app.edit);
  EXPECT_EQ(value_of(app, "A1"), "Typed before the export");
  ASSERT_TRUE(app.print_job);
  // Makes a request as an agent would send it, together with the side that waits for the answer.
  auto [request, agent] = control::ControlRequest::make("file.exportPdf", json::object());
  // Adding the reply to the job's waiting list is what ties the agent to the run; it is answered
  // along with the window when the job ends.
  app.print_job->waiting.push_back(std::move(request.reply));
  auto second = app.run_in_background("file.print", json::object());
  // The outer optional holds a value because the call ended at once, and the inner result is an
  // error because the first job still draws.
  ASSERT_TRUE(second && !*second);
  EXPECT_EQ(second->error(), kPrintBusy);
  finish_print(app);
  EXPECT_FALSE(app.print_job);
  ASSERT_TRUE(told && *told) << (told ? told->error() : "not told");
  EXPECT_EQ((**told)["path"], first);
  EXPECT_TRUE(std::filesystem::exists(first));
  json answer;
  // The wait is bounded, so a reply that never comes fails the test after a second and does not
  // hang it.
  ASSERT_TRUE(agent.wait_for(std::chrono::seconds(1), answer));
  EXPECT_EQ(answer, control::ok(**told));
  ASSERT_TRUE(app.notice());  // the file is a copy, not the workbook saved
  EXPECT_NE(app.notice()->text.find("first.pdf"), std::string::npos) << app.notice()->text;

  app.run_in_background_or_alert("file.exportPdf", {{"path", stopped}});
  ASSERT_TRUE(app.print_job);
  auto [request2, agent2] = control::ControlRequest::make("file.exportPdf", json::object());
  app.print_job->waiting.push_back(std::move(request2.reply));
  // Stopping only asks the run to end. The job still has to be waited for and stepped before its
  // outcome reaches the window and the agent.
  app.stop_print();
  finish_print(app);
  EXPECT_FALSE(std::filesystem::exists(stopped));
  EXPECT_FALSE(app.message);
  // The person asked for the stop, so it is told in a passing toast and not in a message to
  // dismiss.
  ASSERT_TRUE(app.toast);
  EXPECT_EQ(app.toast->first, engine::paper::kRunStopped);
  ASSERT_TRUE(agent2.wait_for(std::chrono::seconds(1), answer));
  EXPECT_EQ(answer, control::err(engine::paper::kRunStopped));

  // The window closing meanwhile stops the run and tells the agent so.
  {
    SheetApp closing = with_book();
    ASSERT_FALSE(closing.run_in_background("file.exportPdf", {{"path", stopped}}));
    auto [request3, agent3] = control::ControlRequest::make("file.exportPdf", json::object());
    closing.print_job->waiting.push_back(std::move(request3.reply));
    // Destroys the job while the agent still waits, as closing the window would. Without an answer
    // from here the agent would wait until its time ran out.
    closing.print_job.reset();
    ASSERT_TRUE(agent3.wait_for(std::chrono::seconds(1), answer));
    EXPECT_EQ(answer, control::err(engine::paper::kRunStopped));
    EXPECT_FALSE(std::filesystem::exists(stopped));
  }

  // Nothing to print: refused at once, and said.
  SheetApp none(engine::Session{}, Services{});
  auto refused = none.run_in_background("file.exportPdf", json::object());
  // The same two layers as for the busy refusal: ended at once, with an error. No job may be left
  // behind, or later prints would be refused as busy.
  ASSERT_TRUE(refused && !*refused);
  EXPECT_NE(refused->error().find("no workbook open"), std::string::npos) << refused->error();
  EXPECT_FALSE(none.print_job);
  std::filesystem::remove_all(dir);
}

TEST(SheetAppRoads, MenuItemsReachTheirRoads) {
  std::vector<std::string> opened;
  Services sv;
  // Records the addresses handed to the host, so no browser is opened by the test.
  sv.open_external = [&](const std::string& a) { opened.push_back(a); };
  SheetApp app = with_book(sv);
  ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "5"}}).has_value());
  platform::FrameOutput out;

  // choose only queues the item. The three wait together and a single serve_menu takes them; the
  // "theme:" and "url:" prefixes lead to the settings and the host, while a bare id goes to the
  // commands.
  app.menu.choose("edit.copy");
  app.menu.choose("theme:dark");
  app.menu.choose("url:https://tallymor.org");
  app.serve_menu(out);
  EXPECT_FALSE(app.menu.pending());
  ASSERT_TRUE(out.copied_text);
  EXPECT_EQ(out.copied_text->substr(0, 1), "5");
  EXPECT_TRUE(app.state.dark);
  // Picking a theme by hand also ends following the system's, or the choice would have no lasting
  // effect.
  EXPECT_FALSE(app.state.system_theme);
  EXPECT_EQ(opened, std::vector<std::string>{"https://tallymor.org"});

  // The order matters: the undo must act on the first book before the new one becomes active.
  // Switching back to document 0 then shows A1 empty again, its 5 undone.
  app.menu.choose("edit.undo");
  app.menu.choose("file.new");
  app.serve_menu(out);
  EXPECT_EQ(app.session.docs.size(), 2u);
  EXPECT_EQ(app.session.active, 1u);
  app.session.active = 0;
  EXPECT_EQ(value_of(app, "A1"), nullptr);

  // The Display Theme checks follow the settings.
  EXPECT_TRUE(app.menu.sync_checks(app.state.system_theme, app.state.dark));
  EXPECT_TRUE(app.menu.checked("dark"));
  EXPECT_FALSE(app.menu.checked("light"));

  // During a cell entry the clipboard and undo rows go to its editor, as their keys
  // would; any other row writes the entry first.
  app.synthetic.clear();
  app.begin_edit(std::string("typed"));
  for (const char* id : {"edit.cut", "edit.copy", "edit.paste", "edit.undo"}) app.menu.choose(id);
  app.serve_menu(out);
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->text, "typed");
  // One batch of events for each of the four rows, in the order chosen. They stay queued here,
  // which is why the entry's text is still unchanged.
  ASSERT_EQ(app.synthetic.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<platform::CutEvent>(app.synthetic[0].at(0)));
  EXPECT_TRUE(std::holds_alternative<platform::CopyEvent>(app.synthetic[1].at(0)));
  EXPECT_TRUE(std::holds_alternative<platform::PasteEvent>(app.synthetic[2].at(0)));
  EXPECT_EQ(std::get<platform::KeyEvent>(app.synthetic[3].at(0)).key, platform::key::kZ);
  // The entry is written to A1 first and the row is inserted above it afterwards, which moves the
  // text to A2. In the other order it would be found in A1.
  app.menu.choose("home.insertRows");
  app.serve_menu(out);
  EXPECT_FALSE(app.edit);
  EXPECT_EQ(value_of(app, "A2"), "typed");
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// The shape is put straight on the first sheet of the active workbook under an id the test
// chooses, so that begin_text_box_edit can be called with it. Another kind gives a shape with text
// that is not a text box.
SheetApp with_text_box(std::uint32_t id, model::features::ShapeKind kind = model::features::ShapeKind::TextBox) {
  SheetApp app = with_book();
  model::features::Shape box;
  box.id = id;
  box.kind = kind;
  box.text = "Note";
  app.session.docs[app.session.active].workbook_mut().sheet_mut(0)->shapes.push_back(box);
  return app;
}

TEST(SheetAppRoads, ACommandRunsOnTheEntryWrittenFirst) {
  struct Case {
    const char* name;
    const char* selection;
    const char* typed;
    const char* command;
    std::vector<std::pair<const char*, json>> cells;
  };
  // Each result tells the order. Typing zebra over pear and then sorting gives apple, fig, zebra,
  // with pear's amount 3 carried along to B4; sorting first would leave zebra in A2. Deleting row
  // 2 after the write removes zebra with it, and the fill copies the typed 77 and not the old 3.
  const Case cases[] = {
      {"sort", "A2", "zebra", "data.sortAscending", {{"A2", "apple"}, {"A3", "fig"}, {"A4", "zebra"}, {"B4", 3}}},
      {"delete rows", "A2", "zebra", "home.deleteRows", {{"A2", "apple"}, {"A3", "fig"}, {"A4", nullptr}}},
      {"fill down", "B2:B5", "77", "edit.fillDown", {{"B2", 77}, {"B3", 77}, {"B5", 77}, {"A2", "pear"}}},
  };
  // A header and three rows, written to A1:B4 by the loops below: column 0 becomes letter A and
  // row 0 becomes number 1.
  const char* rows[][2] = {{"Item", "Amt"}, {"pear", "3"}, {"apple", "1"}, {"fig", "2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SheetApp app = with_book();
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 2; ++col)
        ASSERT_TRUE(app.run("cell.set", {{"cell", std::string(1, char('A' + col)) + std::to_string(r + 1)}, {"input", rows[r][col]}}));
    ASSERT_TRUE(app.run("selection.set", {{"range", c.selection}}));
    app.begin_edit(std::string(c.typed));
    auto r = app.run(c.command, json::object());
    EXPECT_TRUE(r) << r.error();
    EXPECT_FALSE(app.edit);
    EXPECT_FALSE(app.message);
    for (const auto& [ref, value] : c.cells) EXPECT_EQ(value_of(app, ref), value) << ref;
  }

  // Reads and the zoom leave the entry open; a refused entry runs nothing and stays.
  SheetApp app = with_book();
  app.begin_edit(std::string("zebra"));
  EXPECT_TRUE(app.run("cell.get", {{"cell", "A1"}}));
  EXPECT_TRUE(app.run("view.zoom", {{"percent", 120}}));
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->text, "zebra");
  // An incomplete formula, which cannot be written to the cell.
  app.begin_edit(std::string("=1+"));
  // Counted once the entry is open, so a difference afterwards can only come from the refused
  // command.
  const std::size_t steps = app.session.doc()->undo.size();
  auto refused = app.run("home.insertRows", json::object());
  ASSERT_FALSE(refused);
  // Position 0 means that the error begins with these words, not merely that it contains them.
  EXPECT_EQ(refused.error().find("Nothing was run"), 0u) << refused.error();
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->text, "=1+");
  EXPECT_TRUE(app.message);
  EXPECT_EQ(app.session.doc()->undo.size(), steps);
  // The failure is already on screen: running it for a person shows nothing more.
  app.message.reset();
  app.run_or_alert("home.insertRows", json::object());
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->text.find("Nothing was run"), std::string::npos) << app.message->text;
}

TEST(SheetAppRoads, AFormWithTypedChangesIsAnUnsavedChange) {
  SheetApp app = with_book();
  ASSERT_TRUE(app.modified_documents().empty());
  // Opened, nothing typed: closing has nothing to ask.
  app.open_dialog("comment", {{"threaded", false}});
  ASSERT_TRUE(app.dialog);
  ASSERT_EQ(app.dialog->id, "note");
  EXPECT_TRUE(app.modified_documents().empty());
  (*app.dialog->values)["text"] = "Note typed";
  // The note is not in the workbook yet, but its typed text alone makes the book count as
  // modified.
  EXPECT_EQ(app.modified_documents(), std::vector<std::string>{"Book1"});

  // Quitting asks, with the note kept under the question; asking again keeps it too.
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    EXPECT_FALSE(app.request_quit(false));
    EXPECT_FALSE(app.quit);
    ASSERT_TRUE(app.dialog);
    EXPECT_EQ(app.dialog->id, "saveChanges");
    ASSERT_TRUE(app.dialog->return_to);
    // On the second pass the question is already open. What it returns to must still be the note
    // and not the question itself, or the typed text would be lost after asking twice.
    EXPECT_EQ(app.dialog->return_to->id, "note");
    EXPECT_EQ((*app.dialog->return_to->values)["text"], "Note typed");
  }

  // Closing the document asks the same, unchanged or changed, and keeps it open.
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    SheetApp closing = with_book();
    if (changed) {
      ASSERT_TRUE(closing.run("cell.set", {{"cell", "A1"}, {"input", "1"}}));
    }
    closing.open_dialog("comment", {{"threaded", false}});
    ASSERT_TRUE(closing.dialog);
    (*closing.dialog->values)["text"] = "Note typed";
    auto r = closing.run("file.close", json::object());
    ASSERT_TRUE(r) << r.error();
    // The command succeeds although nothing was closed: the answer says so, and the document stays
    // until the question has been decided.
    EXPECT_EQ((*r)["closed"], false);
    EXPECT_EQ(closing.session.docs.size(), 1u);
    ASSERT_TRUE(closing.dialog);
    EXPECT_EQ(closing.dialog->id, "saveChanges");
    ASSERT_TRUE(closing.dialog->return_to);
    EXPECT_EQ(closing.dialog->return_to->id, "note");
  }

  // A form whose OK changes nothing of the workbook is no change.
  SheetApp other = with_book();
  other.open_dialog("goToSpecial", json::object());
  ASSERT_TRUE(other.dialog);
  (*other.dialog->values)["kind"] = "blanks";
  EXPECT_TRUE(other.modified_documents().empty());
  // True means that quitting may go ahead, as no document has anything to ask about.
  EXPECT_TRUE(other.request_quit(false));
}

TEST(SheetAppRoads, TheFileViewClosesWhenAnotherDocumentBecomesActive) {
  SheetApp app = with_book();
  app.open_backstage(backstage::Page::SaveAs);
  ASSERT_TRUE(app.backstage);
  // The active document is still the one the view was opened for, so the view must stay.
  app.follow_document();
  EXPECT_TRUE(app.backstage);
  ASSERT_TRUE(app.run("file.new", json::object()));
  app.follow_document();
  EXPECT_FALSE(app.backstage);
  // Opened for the new book, it stays with it; going back to the first closes it.
  app.open_backstage(backstage::Page::Info);
  app.follow_document();
  EXPECT_TRUE(app.backstage);
  app.session.active = 0;
  app.open_backstage(backstage::Page::SaveAs);
  ASSERT_TRUE(app.backstage);
  // Opening the view again ties it to the document active at that moment. The Info page before it
  // belonged to the second book, so an id left over from there would make the next follow_document
  // close the new page.
  EXPECT_EQ(app.backstage->document, app.session.docs[0].id);
}

TEST(SheetAppRoads, ACopyInAnotherFormatSaysTheWorkbookIsNotSaved) {
  // The braces stand for the file name and are replaced below before the texts are compared.
  const std::string values_only = "Only the active sheet's values were written to \"{}\". The workbook itself is not saved.";
  const std::string copy = "A copy was written to \"{}\". The workbook itself is not saved.";
  struct Case {
    const char* command;
    const char* file;
    std::optional<std::string> notice;  // with {} for the file name
  };
  // The file's extension decides, not only the command: file.save to a .tsv writes a copy and
  // gives a notice, while the same command to an .xlsx saves the workbook and gives none.
  const Case cases[] = {
      {"file.exportCsv", "data.csv", values_only},
      {"file.save", "rows.tsv", values_only},
      {"file.saveAs", "page.html", copy},
      {"file.exportHtml", "table.html", copy},
      {"file.save", "book.xlsx", std::nullopt},
  };
  const auto dir = std::filesystem::temp_directory_path() / ("tallymor-copies-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    SheetApp app = with_book();
    ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "Total"}}));
    auto r = app.run(c.command, {{"path", (dir / c.file).string()}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(std::filesystem::exists(dir / c.file));
    ASSERT_EQ(app.notice().has_value(), c.notice.has_value());
    // Ties the notice to the document's state: after a copy the workbook still counts as changed,
    // so closing it will still ask, and after a real save it does not.
    EXPECT_EQ(app.session.doc()->changed(), c.notice.has_value());
    if (!c.notice) continue;
    std::string want = *c.notice;
    // Puts the bare file name in place of the two characters of the braces; the notice does not
    // show the directory.
    want.replace(want.find("{}"), 2, c.file);
    EXPECT_EQ(app.notice()->text, want);
    EXPECT_FALSE(app.notice()->warning);
  }
  // In the interface's language.
  SheetApp app = with_book();
  app.state.language = i18n::Language::De;
  ASSERT_TRUE(app.run("file.exportCsv", {{"path", (dir / "data.csv").string()}}));
  ASSERT_TRUE(app.notice());
  EXPECT_EQ(app.notice()->text,
            "Nur die Werte des aktiven Blatts wurden in \"data.csv\" geschrieben. Die Arbeitsmappe selbst ist nicht gespeichert.");
  std::filesystem::remove_all(dir);
}

// Undo and Redo, by whatever road they come while an entry or a text box is being
// edited, step through the editor's text: nothing is written to the workbook or undone
// there. Once the entry is written they undo the workbook's steps again.
TEST(SheetAppRoads, UndoAndRedoDuringAnEditActOnItsText) {
  // Both roads send the Z key and differ only in Shift, so the modifiers are what tells Undo from
  // Redo.
  const std::pair<const char*, int> roads[] = {{"edit.undo", platform::kModCtrl},
                                               {"edit.redo", platform::kModCtrl | platform::kModShift}};
  for (const bool text_box : {false, true}) {
    SCOPED_TRACE(text_box ? "text box" : "cell entry");
    SheetApp app = with_text_box(3);
    ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "kept"}}));
    ASSERT_TRUE(app.run("selection.set", {{"range", "A2"}}));
    if (text_box)
      ASSERT_TRUE(app.begin_text_box_edit(3));
    else
      app.begin_edit(std::string("zebra"));
    // Taken after the editor has opened, so the count covers the two commands alone and not the
    // setup before them.
    const std::size_t steps = app.session.doc()->undo.size();
    for (const auto& [id, mods] : roads) {
      SCOPED_TRACE(id);
      app.synthetic.clear();
      auto r = app.run(id, json::object());
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(app.edit.has_value(), !text_box);
      EXPECT_EQ(app.text_box_edit.has_value(), text_box);
      EXPECT_EQ(app.session.doc()->undo.size(), steps);
      EXPECT_EQ(value_of(app, "A1"), "kept");
      EXPECT_EQ(value_of(app, "A2"), nullptr);
      // The editor gets the key its own Undo or Redo answers to.
      ASSERT_EQ(app.synthetic.size(), 1u);
      // A press followed by its release, so that the key does not appear to stay held down.
      ASSERT_EQ(app.synthetic[0].size(), 2u);
      const auto& press = std::get<platform::KeyEvent>(app.synthetic[0][0]);
      EXPECT_EQ(press.key, platform::key::kZ);
      EXPECT_EQ(press.mods, mods);
      EXPECT_TRUE(press.pressed);
      EXPECT_FALSE(std::get<platform::KeyEvent>(app.synthetic[0][1]).pressed);
    }
    // What follows writes a cell entry and undoes it, which has no meaning for the text box case.
    if (text_box) continue;
    ASSERT_TRUE(app.commit_edit(0, 0));
    EXPECT_EQ(value_of(app, "A2"), "zebra");
    app.synthetic.clear();
    // With no editor open the same command reaches the workbook: it takes back the entry in A2,
    // sends no key, and leaves the older step in A1 alone.
    ASSERT_TRUE(app.run("edit.undo", json::object()));
    EXPECT_TRUE(app.synthetic.empty());
    EXPECT_EQ(value_of(app, "A2"), nullptr);
    EXPECT_EQ(value_of(app, "A1"), "kept");
  }
}

TEST(TextBoxEdit, BeginsOnlyOnAnUnprotectedTextBox) {
  SheetApp none(engine::Session{}, Services{});
  EXPECT_FALSE(none.begin_text_box_edit(1));

  SheetApp rect = with_text_box(3, model::features::ShapeKind::Rectangle);
  // The id exists, but the shape is a rectangle: its kind decides, even though it holds text.
  EXPECT_FALSE(rect.begin_text_box_edit(3));
  EXPECT_FALSE(rect.text_box_edit);

  SheetApp app = with_text_box(3);
  // No shape has this id, so the call must fail and leave nothing open.
  EXPECT_FALSE(app.begin_text_box_edit(4));
  app.begin_edit(std::string("12"));
  ASSERT_TRUE(app.begin_text_box_edit(3));
  // The cell edit was written first.
  EXPECT_FALSE(app.edit);
  EXPECT_EQ(value_of(app, "A1"), 12);
  ASSERT_TRUE(app.text_box_edit);
  // The draft starts as the shape's own text. It is kept apart from the shape until it is
  // committed, which is what lets an edit be cancelled.
  EXPECT_EQ(app.text_box_edit->draft, "Note");
  EXPECT_EQ(app.text_box_edit->shape, 3u);
  EXPECT_EQ(app.selected_object, 3u);
  EXPECT_EQ(app.mode(), "Edit");

  SheetApp guarded = with_text_box(3);
  // Protection is an optional on the sheet; having one with default settings is enough to block
  // the edit.
  guarded.session.docs[guarded.session.active].workbook_mut().sheet_mut(0)->protection.emplace();
  EXPECT_FALSE(guarded.begin_text_box_edit(3));
  ASSERT_TRUE(guarded.message);
  EXPECT_EQ(guarded.message->title, "Text Box");
  EXPECT_EQ(guarded.message->text, "The cell or chart you're trying to change is on a protected sheet.");
}

TEST(TextBoxEdit, CommitWritesOnlyAChangeOnItsOwnSheet) {
  SheetApp app = with_text_box(3);
  ASSERT_TRUE(app.begin_text_box_edit(3));
  // Unchanged: nothing to write, the edit ends.
  EXPECT_EQ(app.commit_text_box_edit(), std::nullopt);
  EXPECT_FALSE(app.text_box_edit);
  EXPECT_EQ(app.commit_text_box_edit(), std::nullopt);

  ASSERT_TRUE(app.begin_text_box_edit(3));
  ASSERT_TRUE(app.run("home.insertSheet", json::object()).has_value());
  // The edit was written (unchanged) before the sheet was added; a new edit then finds
  // its sheet no longer active.
  EXPECT_FALSE(app.text_box_edit);
  // The active sheet is changed in the model directly. A command could write the open edit on its
  // way and so never reach the state tested here, an edit whose sheet is no longer active.
  app.session.docs[app.session.active].workbook_mut().active_sheet = 0;
  ASSERT_TRUE(app.begin_text_box_edit(3));
  app.session.docs[app.session.active].workbook_mut().active_sheet = 1;
  EXPECT_EQ(app.commit_text_box_edit(), "The text box's worksheet is no longer active.");
  // The failed commit leaves the edit open, so the draft is not lost.
  EXPECT_TRUE(app.text_box_edit);
  // Commands that need it written fail with the same text and do not run.
  auto r = app.run("file.save", {{"path", "/tmp/never-written.xlsx"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The text box's worksheet is no longer active.");
  EXPECT_FALSE(std::filesystem::exists("/tmp/never-written.xlsx"));
  // Starting a cell entry must write the text box first. As that fails, no entry opens and the
  // reason is shown.
  app.begin_edit(std::nullopt);
  EXPECT_FALSE(app.edit);
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->title, "Text Box");
}

TEST(TextBoxEdit, EscapeCancelsAndAPressOutsideCommits) {
  SheetApp app = with_text_box(3);
  ASSERT_TRUE(app.begin_text_box_edit(3));
  app.text_box_edit->draft = "Changed";
  // No frame is drawn here, so the editor's place on screen is set by hand; text_box_step compares
  // the press with it.
  app.text_box_edit->rect = platform::Rect{{0, 0}, {100, 50}};
  platform::FrameInput in;
  in.push(platform::PointerButton{0, true, 0, 10, 10});  // inside: kept
  app.text_box_step(in);
  EXPECT_TRUE(app.text_box_edit);
  // Removes the pointer press, so the next step sees the Escape key alone.
  in.clear();
  in.push(platform::KeyEvent{platform::key::kEscape, 0, true, false});
  app.text_box_step(in);
  EXPECT_FALSE(app.text_box_edit);
  // The key has been taken out of the input, so nothing later in the frame can act on the same
  // Escape.
  EXPECT_TRUE(in.empty());
  // The draft said "Changed"; the shape still has its old text, which shows that Escape dropped
  // the draft and did not write it.
  EXPECT_EQ(app.session.doc()->workbook->sheet(0)->shapes[0].text, "Note");
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(SheetAppKeyTips, CompletedTipsRunTheirActions) {
  using K = lists::KeytipEntry::Kind;
  SheetApp app = with_book();
  // "W" is a tip of its own and also the start of the three others, so it must switch the tab and
  // leave the tips waiting for a second letter.
  app.keytip_table = {{"W", K::Tab, "Review"},
                      {"WN", K::Command, "file.new"},
                      {"WZ", K::Placeholder, "no.such.command"},
                      {"WF", K::Open, "font_family"}};
  app.state.ribbon_collapsed = true;
  // Feeds the keys in one frame and returns how many events are left over: 0 means that the tips
  // took them, and the full number means that they were left for others.
  auto type = [&](std::initializer_list<int> keys, bool field_focused = false) {
    platform::FrameInput in;
    for (int k : keys) in.push(platform::KeyEvent{k, 0, true, false});
    app.keytip_step(in, field_focused, false);
    return in.events.size();
  };
  EXPECT_EQ(type({keytips::kF10, 'W', 'Z'}), 0u);
  EXPECT_EQ(app.state.ribbon_tab, "Review");
  // A tab reached by its tip must open a collapsed ribbon, or the tips for its controls would have
  // nothing to point at.
  EXPECT_FALSE(app.state.ribbon_collapsed);
  EXPECT_FALSE(app.message);  // an unregistered placeholder does nothing
  EXPECT_EQ(app.session.docs.size(), 1u);
  type({keytips::kF10, 'W', 'N'});
  EXPECT_EQ(app.session.docs.size(), 2u);
  type({keytips::kF10, 'W', 'F'});
  // A tip of the Open kind runs no command; it leaves the control's name here for the ribbon to
  // pick up.
  EXPECT_EQ(app.keytip_control, "font_family");

  // Not while a cell is edited or a text field has the keyboard: nothing is taken.
  app.begin_edit(std::string("1"));
  EXPECT_EQ(type({keytips::kF10, 'W'}), 2u);
  EXPECT_FALSE(app.keytips.on());
  // Ends the cell entry, so the last check depends on the focused text field alone.
  app.cancel_edit();
  EXPECT_EQ(type({keytips::kF10, 'W'}, true), 2u);
}

}  // namespace
}  // namespace ui
