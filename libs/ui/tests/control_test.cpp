/*
 * Drives a SheetApp through its request channel with no window. A request made of a method name
 * and JSON parameters goes into the sender, poll takes it from app.control and runs it, and the
 * answer is read from the reply half made along with the request. The receiver has to be in
 * app.control before poll runs, and an answer is there right after it unless the work goes on in
 * the background. Input methods only queue batches in app.synthetic, which a later frame takes up.
 * The last tests check the base64 and screenshot helpers directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ui/control.h"
#include "ui/platform/image.h"
#include "ui/sheet_app.h"

namespace ui::control {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Gives a test its own app with one unedited workbook, titled Book1 and with A1 active. Tests rely
// on all three: a quit goes through unasked until something is edited.
SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  return SheetApp(std::move(s), Services{});
}

// Sends one request through the channel and runs the main thread's poll once.
json round_trip(SheetApp& app, const std::string& method, const json& params,
                Clock::time_point deadline = Clock::time_point::max()) {
  // Each call replaces the channel in app.control, so nothing queued earlier is carried over,
  // while the app's document, dialog and edit state are.
  auto [tx, rx] = request_channel();
  app.control = std::move(rx);
  auto [req, reply] = ControlRequest::make(method, params, deadline);
  EXPECT_TRUE(tx.send(std::move(req)));
  poll(app, nullptr);
  json out;
  // The zero wait demands that one poll was enough. An answer is an object made by ok or err, so
  // this bare string cannot be mistaken for one.
  if (!reply.wait_for(0ms, out)) return json("no answer");
  return out;
}

TEST(ControlChannel, ReplyComesOnceAndAClosedChannelIsSeenAtOnce) {
  auto [req, reply] = ControlRequest::make("m", json::object());
  req.reply.send(ok(1));
  // A request is answered once: this second send is ignored and the receiver still reads 1.
  req.reply.send(ok(2));
  json out;
  ASSERT_TRUE(reply.wait_for(0ms, out));
  EXPECT_EQ(out, ok(1));

  auto [req2, reply2] = ControlRequest::make("m", json::object());
  auto t0 = Clock::now();
  // The thread owns the request and destroys it on ending. After join there is nobody left to
  // answer, so the wait below has to return at once rather than run its 10 s.
  std::thread([r = std::move(req2)]() mutable { std::this_thread::sleep_for(20ms); }).join();
  EXPECT_FALSE(reply2.wait_for(10s, out));  // the request was dropped unanswered
  // Half the wait's limit: a pass means the drop ended the wait and not the timeout, with ample
  // room for a slow machine.
  EXPECT_LT(Clock::now() - t0, 5s);
}

// An answer is out until its receiver (the connection writing it) ends, which a program
// about to end waits for; a request not answered, or answered when its caller is gone,
// holds nothing up.
TEST(ControlChannel, AnAnswerIsOutUntilItsReceiverEnds) {
  // answers_delivered takes no channel or request, so an answer still out from an earlier test
  // would show here and spoil the checks below.
  ASSERT_TRUE(answers_delivered(0ms));
  auto unanswered = ControlRequest::make("m", json::object());
  auto gone = ControlRequest::make("m", json::object());
  { auto receiver = std::move(gone.second); }
  gone.first.reply.send(ok(1));
  EXPECT_TRUE(answers_delivered(0ms));

  // The optional lets the writer thread end the receiver at a chosen moment with reset, while the
  // pair is declared out here.
  auto answered = std::make_optional(ControlRequest::make("app.quit", json::object()));
  answered->first.reply.send(ok(2));
  // The ignored second send must not count as another answer out. If it did, the single reset
  // below would leave one outstanding and the 20 s wait would fail.
  answered->first.reply.send(ok(3));
  // The receiver is still alive, so the wait runs its full 20 ms and reports failure.
  EXPECT_FALSE(answers_delivered(20ms));
  std::thread writer([&] {
    json out;
    EXPECT_TRUE(answered->second.wait_for(0ms, out));
    EXPECT_EQ(out, ok(2));
    std::this_thread::sleep_for(50ms);  // the write of the line
    answered.reset();
  });
  // Returns once the writer resets the pair, after some 50 ms; the 20 s are only a ceiling.
  EXPECT_TRUE(answers_delivered(20s));
  writer.join();
}

// A sender still working keeps the waiting side waiting past its own limit, and no longer.
TEST(ControlChannel, ASenderAtWorkIsWaitedFor) {
  auto [req, reply] = ControlRequest::make("m", json::object());
  // The receiver asks for just 20 ms and the answer takes 150 ms. It arrives only because the
  // sender stretched the wait to as much as 2 s.
  req.reply.keep_waiting(2s);
  std::thread late([r = std::move(req)]() mutable {
    std::this_thread::sleep_for(150ms);
    r.reply.send(ok(3));
  });
  json out;
  EXPECT_TRUE(reply.wait_for(20ms, out));
  EXPECT_EQ(out, ok(3));
  late.join();

  auto [req2, reply2] = ControlRequest::make("m", json::object());
  // Nobody answers here although the request stays alive, so the wait ends when the sender's 100
  // ms are over and not at the receiver's 20 ms.
  req2.reply.keep_waiting(100ms);
  const auto t0 = Clock::now();
  EXPECT_FALSE(reply2.wait_for(20ms, out));
  // The clock is read after keep_waiting has started the 100 ms, so slightly less than 100 may be
  // measured; 90 allows for that.
  EXPECT_GE(Clock::now() - t0, 90ms);
  EXPECT_LT(Clock::now() - t0, 5s);
}

// An agent's export, or save to a PDF, draws in the background and is answered when the
// run ends; meanwhile the channel answers others and refuses a second run.
TEST(ControlHandle, AnAgentsExportIsAnsweredWhenItEnds) {
  for (const char* id : {"file.exportPdf", "file.saveAs", "file.save"}) {
    SCOPED_TRACE(id);
    SheetApp app = make_app();
    // The process identifier keeps test programs running at the same time out of each other's
    // directory, which is removed at the end of each pass.
    const auto dir = std::filesystem::temp_directory_path() / ("tallymor-agent-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The capital ending shows that a save chooses PDF by the extension whatever its case; an
    // ordinary save would start no print job.
    const auto path = (dir / (std::string(id) + ".PDF")).string(), second = (dir / "second.pdf").string();
    auto [tx, rx] = request_channel();
    app.control = std::move(rx);
    // All three requests are queued before the one poll, which takes them in order: the first
    // starts the run, the second sees it in progress and the third is turned away because of it.
    auto [req, reply] = ControlRequest::make("engine.execute", {{"command", id}, {"params", {{"path", path}}}});
    ASSERT_TRUE(tx.send(std::move(req)));
    auto [other, other_reply] = ControlRequest::make("ui.inspect", json::object());
    ASSERT_TRUE(tx.send(std::move(other)));
    auto [again, again_reply] = ControlRequest::make("engine.execute",
                                                     {{"command", "file.saveAs"}, {"params", {{"path", second}}}});
    ASSERT_TRUE(tx.send(std::move(again)));
    poll(app, nullptr);
    json out;
    ASSERT_TRUE(other_reply.wait_for(0ms, out));
    EXPECT_EQ(out["result"]["printRun"]["command"], id) << out["result"]["printRun"];
    ASSERT_TRUE(again_reply.wait_for(0ms, out));
    EXPECT_EQ(out, err(std::string(kPrintBusy)));
    ASSERT_TRUE(app.print_job);
    // wait blocks until the background drawing is over, and print_step then lets the app take up
    // the finished run. After both, the reply can be read without waiting.
    app.print_job->run->wait();
    app.print_step();
    ASSERT_TRUE(reply.wait_for(0ms, out));
    EXPECT_EQ(out["ok"], true) << out;
    EXPECT_EQ(out["result"]["path"], path);
    EXPECT_TRUE(std::filesystem::exists(path));
    // The refused save must not have left a file behind.
    EXPECT_FALSE(std::filesystem::exists(second));
    // A finished run has to be cleared from the app, or later exports would go on being refused as
    // busy.
    EXPECT_EQ(round_trip(app, "ui.inspect", json::object())["result"]["printRun"], nullptr);
    std::filesystem::remove_all(dir);
  }
}

TEST(ControlChannel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = request_channel();
  {
    // Moving the receiver into a local of this block ends it at the closing brace while the sender
    // lives on.
    auto gone = std::move(rx);
  }
  auto [req, reply] = ControlRequest::make("m", json::object());
  EXPECT_FALSE(tx.send(std::move(req)));
}

TEST(ControlHandle, AnswersShapes) {
  // The JSON library keeps object keys sorted, so the text is the same every time: ok comes before
  // result, and error before ok.
  EXPECT_EQ(ok(json{{"a", 1}}).dump(), R"({"ok":true,"result":{"a":1}})");
  EXPECT_EQ(err("no").dump(), R"({"error":"no","ok":false})");
  SheetApp app = make_app();
  EXPECT_EQ(round_trip(app, "", json::object()), err("unknown method ``"));
  EXPECT_EQ(round_trip(app, "ui.nothing", json::object()), err("unknown method `ui.nothing`"));
  EXPECT_EQ(round_trip(app, "engine.execute", json::object()), err("missing `command`"));
}

TEST(ControlHandle, EngineExecuteRunsTheCommand) {
  SheetApp app = make_app();
  json r = round_trip(app, "engine.execute", {{"command", "cell.set"}, {"params", {{"cell", "B2"}, {"input", "7"}}}});
  EXPECT_EQ(r["ok"], true) << r.dump();
  // The answer alone could be right with the wrong document edited, so the change is looked for in
  // the session too.
  EXPECT_TRUE(app.session.doc()->changed());
  json bad = round_trip(app, "engine.execute", {{"command", "no.such"}});
  EXPECT_EQ(bad["ok"], false);
  // The error has to name the command asked for, so that the caller can tell which of its requests
  // failed.
  EXPECT_NE(bad["error"].get<std::string>().find("no.such"), std::string::npos);
}

TEST(ControlPoll, DropsRequestsWhoseCallerGaveUp) {
  SheetApp app = make_app();
  json r = round_trip(app, "engine.execute", {{"command", "cell.set"}, {"params", {{"cell", "A1"}, {"input", "1"}}}},
                      Clock::now() - 1ms);
  // The deadline was over before poll saw the request. It is dropped with no reply at all, not
  // even an error, and round_trip falls back to its own string.
  EXPECT_EQ(r, json("no answer"));
  EXPECT_FALSE(app.session.doc()->changed());  // it never ran, so a retry cannot apply it twice
}

TEST(ControlPoll, QuitAsksFirstWhenSomethingIsUnsaved) {
  SheetApp app = make_app();
  // A new workbook without edits counts as having nothing to lose, so no force is needed.
  EXPECT_EQ(round_trip(app, "app.quit", json::object()), ok(json{{"quit", true}}));
  EXPECT_TRUE(app.quit);

  SheetApp edited = make_app();
  // One edit through the app is enough to mark the workbook unsaved and turn the same request into
  // a refusal.
  ASSERT_TRUE(edited.run("cell.set", {{"cell", "A1"}, {"input", "x"}}).has_value());
  json r = round_trip(edited, "app.quit", json::object());
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["error"], "Unsaved changes in 'Book1' will be lost. Run again with force: true to quit without saving.");
  EXPECT_FALSE(edited.quit);
  // The question File > Close asks, marked as asked while quitting.
  ASSERT_TRUE(edited.dialog.has_value());
  EXPECT_EQ(edited.dialog->id, "saveChanges");
  EXPECT_EQ((*edited.dialog->values)["title"], "Book1");
  EXPECT_EQ((*edited.dialog->values)["quit"], true);
  // force goes through even though the question from the refused attempt is still open.
  EXPECT_EQ(round_trip(edited, "app.quit", {{"force", true}}), ok(json{{"quit", true}}));
  EXPECT_TRUE(edited.quit);
}

TEST(ControlHandle, ScreenshotNeedsAWindow) {
  SheetApp app = make_app();
  // round_trip hands poll a null pointer as its second argument, so there is nothing to take a
  // picture of.
  EXPECT_EQ(round_trip(app, "ui.screenshot", json::object()), err("no window to capture"));
}

TEST(ControlHandle, SyntheticInputIsQueuedOneBatchPerFrame) {
  SheetApp app = make_app();
  EXPECT_EQ(round_trip(app, "ui.key", {{"key", "escape"}, {"ctrl", true}, {"shift", true}}), ok(nullptr));
  EXPECT_EQ(round_trip(app, "ui.text", {{"text", "h\u00e9"}}), ok(nullptr));
  EXPECT_EQ(round_trip(app, "ui.key", {{"key", "Nope"}}), err("unknown or missing `key`"));
  // The refused key queues nothing; only the two accepted requests left a batch.
  ASSERT_EQ(app.synthetic.size(), 2u);

  platform::FrameInput frame;
  // Each call moves one batch into the frame, oldest first. The key made two events, the first of
  // them the press. The frame is cleared in between so that each check sees one batch, and the
  // third call finds the queue empty.
  app.raw_input_hook(frame);
  ASSERT_EQ(frame.events.size(), 2u);
  EXPECT_TRUE(platform::is_press(frame.events[0], platform::key::kEscape, platform::kModCtrl | platform::kModShift));
  frame.clear();
  app.raw_input_hook(frame);
  EXPECT_EQ(frame.text(), "h\xC3\xA9");
  frame.clear();
  app.raw_input_hook(frame);
  EXPECT_TRUE(frame.empty());
}

TEST(ControlHandle, KeyNames) {
  struct Case {
    const char* name;
    std::optional<int> key;
  };
  // Function keys count up from kF1: F25 is kF1 + 24, while F0 and F26 fall outside the range.
  // Names such as Escape and PageDown are taken in any case shown here, and a single small letter
  // gives its capital's code, but Key has to be followed by a capital: KeyQ is known and Keya is
  // not.
  const Case cases[] = {{"ESC", platform::key::kEscape}, {"Escape", platform::key::kEscape},
                        {"F1", platform::key::kF1},      {"f1", std::nullopt},
                        {"f2", platform::key::kF1 + 1},  {"F25", platform::key::kF1 + 24},
                        {"F26", std::nullopt},           {"a", 'A'},
                        {"KeyQ", 'Q'},                   {"Digit7", '7'},
                        {"Numpad3", 323},                {"ArrowUp", platform::key::kUp},
                        {"PAGEDOWN", platform::key::kPageDown}, {"Return", platform::key::kEnter},
                        {"\u23f4", platform::key::kLeft}, {"", std::nullopt},
                        {"Keya", std::nullopt},          {"F0", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(key_from(c.name), c.key) << c.name;
}

TEST(ControlHandle, ModifierFlags) {
  // cmd sets Super and Ctrl together, whereas ctrl sets Ctrl alone.
  EXPECT_EQ(modifiers({{"cmd", true}}), platform::kModSuper | platform::kModCtrl);
  EXPECT_EQ(modifiers({{"ctrl", true}}), platform::kModCtrl);
  EXPECT_EQ(modifiers({{"alt", true}, {"shift", 1}}), platform::kModAlt);  // only JSON true counts
  // Parameters that are no object give no modifiers instead of throwing.
  EXPECT_EQ(modifiers(json::array({"ctrl"})), 0);
}

// Takes out all queued batches, oldest first, so an index in the result is a frame number. The
// queue is left empty, and the next request's batches count from 0 again.
std::vector<std::vector<platform::Event>> drain(SheetApp& app) {
  std::vector<std::vector<platform::Event>> out(app.synthetic.begin(), app.synthetic.end());
  app.synthetic.clear();
  return out;
}

// However many clicks or drag steps one request asks for, what it queues takes a few
// hundred frames at most, so it drains in seconds.
TEST(ControlHandle, OneRequestQueuesAFewHundredFramesAtMost) {
  SheetApp app = make_app();
  // The count is the largest unsigned 64-bit number, which fits no signed type. It is held to 100
  // clicks: batch 0 moves the pointer, and batch 1 has a press and a release for each click, 200
  // events.
  round_trip(app, "ui.click", {{"x", 5}, {"y", 5}, {"count", 18446744073709551615ull}});
  auto batches = drain(app);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1].size(), 200u);
  round_trip(app, "ui.drag", {{"x", 0}, {"y", 0}, {"toX", 90}, {"toY", 9}, {"steps", 1000000000}});
  batches = drain(app);
  ASSERT_EQ(batches.size(), 103u);  // move, press, 100 steps, release
  // Batches 2 to 101 are the moves, so 101 is the last one. It has to land exactly on toX, however
  // the step count was cut.
  EXPECT_EQ(std::get<platform::PointerMoved>(batches[101][0]).x, 90.f);
}

TEST(ControlHandle, ClicksAndDragsSpreadOverFrames) {
  SheetApp app = make_app();
  // A count of 0 still clicks once, which is one press and one release in the second batch.
  ASSERT_EQ(round_trip(app, "ui.click", {{"x", 10}, {"y", 10}, {"count", 0}}), ok(nullptr));
  auto batches = drain(app);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<platform::PointerMoved>(batches[0][0]));
  EXPECT_EQ(batches[1].size(), 2u);

  round_trip(app, "ui.click", {{"x", 1}, {"y", 2}, {"count", 3}, {"button", "Right"}});
  batches = drain(app);
  // Three clicks share one frame as 3 × 2 events; only the move before them has a frame of its
  // own.
  ASSERT_EQ(batches[1].size(), 6u);
  EXPECT_EQ(std::get<platform::PointerButton>(batches[1][0]).button, 0);  // only "right" is secondary

  // A negative count also becomes one click, and a click without x and y is accepted.
  round_trip(app, "ui.click", {{"button", "right"}, {"count", -2}});
  batches = drain(app);
  ASSERT_EQ(batches[1].size(), 2u);
  EXPECT_EQ(std::get<platform::PointerButton>(batches[1][0]).button, 1);

  // With one step the drag still takes four frames (move, press, one move, release), and that one
  // move goes straight to the end point, fraction included.
  round_trip(app, "ui.drag", {{"x", 0}, {"y", 0}, {"toX", 30.5}, {"toY", 9}, {"steps", 1}});
  batches = drain(app);
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_TRUE(std::get<platform::PointerButton>(batches[1][0]).pressed);
  auto end = std::get<platform::PointerMoved>(batches[2][0]);
  EXPECT_EQ(end.x, 30.5f);
  EXPECT_EQ(end.y, 9.f);
  EXPECT_FALSE(std::get<platform::PointerButton>(batches[3][0]).pressed);

  // 1 move + 1 press + 8 steps + 1 release = 11 frames. The modifier has to travel with the button
  // event itself, since no key press is queued for it.
  round_trip(app, "ui.drag", {{"toX", 3}, {"toY", 3}, {"shift", true}});
  batches = drain(app);
  EXPECT_EQ(batches.size(), 11u);  // eight steps by default
  EXPECT_EQ(std::get<platform::PointerButton>(batches[1][0]).mods, platform::kModShift);
}

TEST(ControlHandle, CellClicksNeedAGrid) {
  SheetApp app = make_app();
  EXPECT_EQ(round_trip(app, "ui.cell.click", {{"cell", "A1"}}), err("no grid yet"));
  // No frame is drawn here to lay the grid out, so its rectangle is set by hand.
  app.grid.grid_rect = platform::Rect{{20, 56}, {820, 656}};
  // B3 is the second column and third row, so its middle lies 1.5 columns and 2.5 rows in: x = 20
  // + 28 + 1.5 × 64 × 0.8 = 124.8 and y = 56 + 21 + 2.5 × 20 × 0.8 = 117.
  json r = round_trip(app, "ui.cell.click", {{"cell", "B3"}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  // Past the row and column headers (28 and 21 wide at 100 %), at the cell's middle.
  EXPECT_FLOAT_EQ(r["result"]["x"].get<float>(), 20 + 28 + 1.5f * 64 * 0.8f);
  EXPECT_FLOAT_EQ(r["result"]["y"].get<float>(), 56 + 21 + 2.5f * 20 * 0.8f);
  EXPECT_EQ(round_trip(app, "ui.cell.drag", {{"from", "A1"}, {"to", "C4"}}), ok(nullptr));
}

// Every refusal leaves the app as it was.
TEST(ControlHandle, RefusalTexts) {
  struct Case {
    const char* method;
    json params;
    const char* error;
  };
  // A value of the wrong type is treated like a missing one: a number as key, path or command, a
  // cell name that cannot be read, or an array as the whole parameters. Parameters are checked
  // before the app's state, so a drag lacking its end reports that even though there is no grid
  // either.
  const Case cases[] = {
      {"ui.nothing", json::object(), "unknown method `ui.nothing`"},
      {"view.theme", {{"mode", "dark"}}, "unknown method `view.theme`"},
      {"ui.key", json::object(), "unknown or missing `key`"},
      {"ui.key", {{"key", 5}}, "unknown or missing `key`"},
      {"ui.cell.click", json::object(), "missing `cell`"},
      {"ui.cell.click", {{"cell", "not a cell"}}, "missing `cell`"},
      {"ui.cell.drag", {{"from", "A1"}}, "missing `from`/`to`"},
      {"ui.cell.drag", {{"from", "A1"}, {"to", "B2"}}, "no grid yet"},
      {"ui.edit.text", {{"text", "x"}}, "not editing"},
      {"ui.dialog.set", {{"field", "a"}}, "no dialog is open"},
      {"ui.dialog.confirm", json::object(), "no dialog is open"},
      {"app.open", json::object(), "missing `path`"},
      {"app.open", {{"path", 3}}, "missing `path`"},
      {"engine.execute", json::object(), "missing `command`"},
      {"engine.execute", json::array(), "missing `command`"},
      {"command", {{"command", 1}}, "missing `command`"},
      {"ui.menu.invoke", {{"params", json::object()}}, "missing `command`"},
      {"ui.screenshot", json::object(), "no window to capture"},
      {"engine.execute", {{"command", "view.theme"}, {"params", {{"mode", "sepia"}}}},
       "theme mode must be system, light, or dark"},
      {"engine.execute", {{"command", "view.interfaceScale"}}, "missing `percent` (75\u2013200, or \"auto\")"},
  };
  for (const auto& c : cases) {
    // A new app for each case keeps one request from preparing the ground for the next, and the
    // copy of its state shows that nothing changed on the way to the refusal.
    SheetApp app = make_app();
    UiState before = app.state;
    EXPECT_EQ(round_trip(app, c.method, c.params), err(c.error)) << c.method << " " << c.params.dump();
    EXPECT_EQ(app.state, before) << c.method;
    EXPECT_TRUE(app.synthetic.empty()) << c.method;
  }
  SheetApp app = make_app();
  // A custom dialog carries no command for OK, so confirming it is refused and it stays open.
  app.dialog = dialogs::Dialog::custom("protect", "Protect", json::object());
  EXPECT_EQ(round_trip(app, "ui.dialog.set", json::object()), err("missing `field`"));
  EXPECT_EQ(round_trip(app, "ui.dialog.confirm", json::object()),
            err("this dialog has no OK command; drive it with its own commands"));
  EXPECT_TRUE(app.dialog.has_value());
  // A page drawing its own OK confirms through it: Sort sorts and closes.
  SheetApp sorting = make_app();
  for (auto [cell, input] : {std::pair{"A1", "3"}, {"A2", "1"}, {"A3", "2"}})
    ASSERT_TRUE(sorting.session.run("cell.set", json{{"cell", cell}, {"input", input}}));
  sorting.open_dialog("sort", json::object());
  ASSERT_TRUE(sorting.dialog);
  (*sorting.dialog->values)["header"] = false;
  // With header off, 3, 1, 2 sorts to 1, 2, 3 and A1 ends as 1. Were the first row taken as a
  // header, its 3 would stay in place.
  EXPECT_EQ(round_trip(sorting, "ui.dialog.confirm", json::object())["ok"], true);
  EXPECT_FALSE(sorting.dialog);
  EXPECT_EQ(sorting.session.run("cell.get", json{{"cell", "A1"}}).value()["value"], 1);
}

TEST(ControlHandle, EngineMethodsAndRegisteredCommands) {
  SheetApp app = make_app();
  // engine.execute accepts the command under id as well as under command.
  EXPECT_EQ(round_trip(app, "engine.execute", {{"id", "cell.set"}, {"params", {{"cell", "A2"}, {"input", "4"}}}})["ok"], true);
  // A registered command also works as the method itself, with the request's parameters passed
  // straight to it.
  EXPECT_EQ(round_trip(app, "cell.set", {{"cell", "A3"}, {"input", "=A2*2"}})["ok"], true);
  json got = round_trip(app, "cell.get", {{"cell", "A3"}});
  EXPECT_EQ(got["result"]["value"], 8) << got.dump();
  // A null "params" runs with an empty object.
  EXPECT_EQ(round_trip(app, "command", {{"command", "edit.undo"}, {"params", nullptr}})["ok"], true);
  // The undo took back the latest edit, the formula in A3, so the cell is empty and its value
  // null.
  EXPECT_EQ(round_trip(app, "cell.get", {{"cell", "A3"}})["result"]["value"], nullptr);
  json journal = round_trip(app, "engine.journal", json::object());
  ASSERT_TRUE(journal["result"].is_array());
  ASSERT_FALSE(journal["result"].empty());
  EXPECT_EQ(journal["result"][0]["command"], "cell.set");

  json found = round_trip(app, "engine.commands", {{"search", "DARK"}});
  bool ui_entry = false;
  // The ui flag marks an entry as a command of the interface; entries without it count as false
  // here. The search in capitals still finds the identifier in mixed case.
  for (const auto& c : found["result"]) ui_entry = ui_entry || (c["id"] == "view.darkMode" && c.value("ui", false));
  EXPECT_TRUE(ui_entry) << found.dump();
  // A match in the menu path is enough: fon is found in Font. The bare number in the list is
  // skipped rather than failing the search.
  EXPECT_EQ(filter_commands(json::array({json{{"id", "x"}, {"label", "y"}, {"menu", {"Home", "Font"}}}, json(3)}), "fon").size(), 1u);
  // An empty search keeps an entry even if it has no label or menu.
  EXPECT_EQ(filter_commands(json::array({json{{"id", "a"}}}), "").size(), 1u);
}

TEST(ControlHandle, InterfaceSettings) {
  SheetApp app = make_app();
  // Switched on first, to show that choosing dark outright stops the app from following the system
  // theme.
  app.state.system_theme = true;
  json r = round_trip(app, "ui.set", {{"dark", true}, {"animations", "yes"}, {"ribbonCollapsed", true}});
  EXPECT_EQ(r["result"]["dark"], true);
  EXPECT_EQ(r["result"]["systemTheme"], false);
  EXPECT_EQ(r["result"]["animations"], true);
  EXPECT_EQ(r["result"]["ribbonCollapsed"], true);
  EXPECT_TRUE(r["result"].contains("formulaBar"));
  EXPECT_EQ(round_trip(app, "ui.ribbon", {{"tab", "Data"}}), ok(nullptr));
  EXPECT_EQ(app.state.ribbon_tab, "Data");
  // The request before collapsed the ribbon; picking a tab opens it again.
  EXPECT_FALSE(app.state.ribbon_collapsed);
}

TEST(ControlHandle, EditingThroughTheChannel) {
  SheetApp app = make_app();
  ASSERT_EQ(round_trip(app, "ui.edit.commit", json::object()), ok(nullptr));  // nothing to commit
  // Beginning with text starts the cell over in Enter mode. Beginning without it, as further down,
  // keeps the cell's content and gives Edit mode.
  ASSERT_EQ(round_trip(app, "ui.edit.begin", {{"text", "1"}}), ok(nullptr));
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.mode(), "Enter");
  EXPECT_EQ(round_trip(app, "ui.edit.text", {{"text", "\u00e9x"}}), ok(nullptr));
  EXPECT_EQ(app.edit->caret, 2u);  // characters, not bytes
  // The text replaces what was typed so far instead of being added to it, which is why the cell
  // ends up as 42.
  EXPECT_EQ(round_trip(app, "ui.edit.text", {{"text", "42"}}), ok(nullptr));
  EXPECT_EQ(round_trip(app, "ui.inspect", json::object())["result"]["edit"]["cell"], "A1");
  EXPECT_EQ(round_trip(app, "ui.edit.commit", {{"move", "Up"}}), ok(nullptr));  // anything unknown moves down
  EXPECT_FALSE(app.edit);
  // Row and column count from 0, row first, so {1, 0} is A2, one below A1. The later move to the
  // right goes from A2 to B2, {1, 1}.
  EXPECT_EQ(app.session.doc()->selection.active, (core::addr::CellRef{1, 0}));
  EXPECT_EQ(app.session.run("cell.get", {{"cell", "A1"}}).value()["value"], 42);

  ASSERT_EQ(round_trip(app, "ui.edit.begin", json::object()), ok(nullptr));
  EXPECT_EQ(app.mode(), "Edit");
  EXPECT_EQ(app.edit->text, "");
  app.edit->text = "5";
  EXPECT_EQ(round_trip(app, "ui.edit.commit", {{"move", "right"}}), ok(nullptr));
  EXPECT_EQ(app.session.doc()->selection.active, (core::addr::CellRef{1, 1}));
  // Back to A1, which holds the 42 entered above, since B2 has no content to show in the editor.
  app.session.run("selection.set", {{"cell", "A1"}}).value();
  round_trip(app, "ui.edit.begin", json::object());
  EXPECT_EQ(app.edit->text, "42");  // the cell's own content
  EXPECT_EQ(round_trip(app, "ui.edit.cancel", json::object()), ok(nullptr));
  EXPECT_EQ(app.mode(), "Ready");
}

TEST(ControlHandle, DialogFieldsAndPasswordsInInspection) {
  SheetApp app = make_app();
  // Dialog names are matched by exact case. An unknown one is not an error; the answer just shows
  // that no dialog is open.
  EXPECT_EQ(round_trip(app, "ui.dialog", {{"name", "Sort"}}), ok(json{{"dialog", nullptr}}));
  EXPECT_EQ(round_trip(app, "ui.dialog", {{"name", "sort"}}), ok(json{{"dialog", "sort"}}));
  app.dialog = dialogs::Dialog::form("protectSheet", "Protect Sheet", "sheet.protect", {}, json::object());
  // The field is spelled with a capital on purpose: masking must find a password field whatever
  // its case, both in the answer to the set and in a later inspection.
  json r = round_trip(app, "ui.dialog.set", {{"field", "Password"}, {"value", "hunter2"}});
  ASSERT_EQ(r["ok"], true);
  EXPECT_NE(r.dump().find("\u2022"), std::string::npos);
  // The whole answer is searched as text, so the password would be found at any depth.
  EXPECT_EQ(r.dump().find("hunter2"), std::string::npos);
  round_trip(app, "ui.dialog.set", {{"field", "confirmPassword"}, {"value", "hunter2"}});
  round_trip(app, "ui.dialog.set", {{"field", "allowSort"}, {"value", true}});
  round_trip(app, "ui.dialog.set", {{"field", "tab"}, {"value", 3}});
  json shown = round_trip(app, "ui.inspect", json::object())["result"]["dialog"];
  EXPECT_EQ(shown["name"], "protectSheet");
  EXPECT_EQ(shown["values"]["allowSort"], true);
  // The tab was set to a number; the inspection shows an empty string for it instead of failing.
  EXPECT_EQ(shown["tab"], "");
  EXPECT_EQ(shown.dump().find("hunter2"), std::string::npos) << shown.dump();
  // An empty password stays empty, so an inspection still tells a blank field from a filled one.
  EXPECT_EQ(masked_values({{"password", ""}})["password"], "");
  // The command still gets the real value.
  EXPECT_EQ((*app.dialog->values)["Password"], "hunter2");
  EXPECT_EQ(round_trip(app, "ui.dialog.cancel", json::object()), ok(nullptr));
  EXPECT_EQ(round_trip(app, "ui.inspect", json::object())["result"]["dialog"], nullptr);
}

TEST(ControlHandle, ConfirmRunsTheOkCommandAndKeepsAFailedDialog) {
  SheetApp app = make_app();
  // The form lists no fields of its own; confirming passes the values given here to cell.set, and
  // success closes the dialog.
  app.dialog = dialogs::Dialog::form("enter", "Enter", "cell.set", {}, json{{"cell", "C1"}, {"input", "9"}});
  EXPECT_EQ(round_trip(app, "ui.dialog.confirm", json::object())["ok"], true);
  EXPECT_FALSE(app.dialog);
  // Without a cell the command fails. The dialog has to stay open then, so that the input can be
  // corrected and confirmed again.
  app.dialog = dialogs::Dialog::form("enter", "Enter", "cell.set", {}, json::object());
  EXPECT_EQ(round_trip(app, "ui.dialog.confirm", json::object())["ok"], false);
  ASSERT_TRUE(app.dialog);
  EXPECT_EQ(app.dialog->id, "enter");
  // The refusal is shown under the dialog's title, without the command prefix.
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->title, "Enter");
  EXPECT_EQ(app.message->text.find("`: "), std::string::npos);
}

TEST(ControlHandle, ConfirmBuildsTheParametersLikeTheOkButton) {
  // Text to Columns with Semicolon ticked splits at semicolons too, not at tabs only.
  SheetApp app = make_app();
  app.session.run("cell.set", {{"cell", "A1"}, {"input", "a,b;c"}}).value();
  EXPECT_EQ(round_trip(app, "ui.dialog", {{"name", "textToColumns"}})["ok"], true);
  round_trip(app, "ui.dialog.set", {{"field", "tab"}, {"value", false}});
  round_trip(app, "ui.dialog.set", {{"field", "semicolon"}, {"value", true}});
  EXPECT_EQ(round_trip(app, "ui.dialog.confirm", json::object())["ok"], true);
  EXPECT_FALSE(app.dialog);
  // Comma is ticked from the start, so a,b;c falls into a, b and c, and c lands in C1. Splitting
  // at the semicolon alone would leave a,b in A1 and put c in B1.
  auto c = app.session.run("cell.get", {{"cell", "C1"}});
  ASSERT_TRUE(c) << c.error();
  EXPECT_NE(c->dump().find("\"c\""), std::string::npos) << c->dump();
}

TEST(ControlHandle, OpenAndSaveThroughTheChannel) {
  SheetApp app = make_app();
  auto dir = std::filesystem::temp_directory_path() / ("ctl-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "book.xlsx").string();
  app.session.run("cell.set", {{"cell", "A1"}, {"input", "hello"}}).value();
  json saved = round_trip(app, "app.save", {{"path", path}});
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  json opened = round_trip(app, "app.open", {{"path", path}});
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  EXPECT_EQ(opened["result"]["title"], "book.xlsx");
  EXPECT_EQ(opened["result"]["warnings"], json::array());  // file.open's result, warnings and all
  EXPECT_EQ(app.state.recent.front(), path);
  json missing = round_trip(app, "app.open", {{"path", (dir / "none.xlsx").string()}});
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["error"].get<std::string>().find("file.open"), std::string::npos);  // the prefix is cleaned
  // The failure went to the caller in the reply, so no message box is left in the window.
  EXPECT_FALSE(app.message);
  std::filesystem::remove_all(dir);
}

TEST(ControlHandle, InspectShowsWhatTheWindowShows) {
  SheetApp app = make_app();
  json r = round_trip(app, "ui.inspect", json::object());
  ASSERT_EQ(r["ok"], true);
  EXPECT_EQ(r["result"]["title"], "Book1");
  EXPECT_EQ(r["result"]["message"], nullptr);
  // The grid has no rectangle until a frame has been laid out, so it shows as null.
  EXPECT_EQ(r["result"]["grid"], nullptr);
  EXPECT_EQ(r["result"]["mode"], "Ready");
  EXPECT_EQ(r["result"]["backstage"], nullptr);
  ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "x"}}).has_value());
  app.message = MessageBox{"Tallymor", "Quit anyway?", true, std::nullopt};
  // The page name is trimmed and put in small letters, so the inspection below shows print.
  ASSERT_TRUE(app.run("ui.backstage", {{"page", " Print "}}).has_value());
  r = round_trip(app, "ui.inspect", json::object());
  EXPECT_EQ(r["result"]["title"], "Book1 \u2014 Edited");
  // Compared as parsed JSON and not as text, so the order of keys does not matter.
  EXPECT_EQ(r["result"]["documents"], json::parse(R"([{"dirty":true,"title":"Book1"}])"));
  EXPECT_EQ(r["result"]["activeDocument"], 0);
  EXPECT_EQ(r["result"]["message"]["confirmQuit"], true);
  EXPECT_EQ(r["result"]["backstage"], "print");
  EXPECT_EQ(r["result"]["ui"]["ribbonTab"], "Home");
}

TEST(Base64, Padding) {
  EXPECT_EQ(base64({}), "");
  EXPECT_EQ(base64({'f'}), "Zg==");
  EXPECT_EQ(base64({'f', 'o'}), "Zm8=");
  EXPECT_EQ(base64({'f', 'o', 'o'}), "Zm9v");
  // Three bytes fill four characters, FF FE FD giving //79. The lone fourth byte needs two
  // characters and two padding signs. The slashes show the standard alphabet and not the one for
  // web addresses.
  EXPECT_EQ(base64({0xFF, 0xFE, 0xFD, 0x00}), "//79AA==");
}

}  // namespace
}  // namespace ui::control

namespace ui::control {
namespace {

TEST(Screenshots, SaveImageAnswers) {
  platform::Image img;
  img.width = 3;
  img.height = 2;
  // Four bytes for each of the 3 × 2 pixels, 24 in all; save_image checks the buffer against the
  // width and height.
  img.rgba.assign(3 * 2 * 4, 200);
  // Without a path the picture comes back inside the answer; with one, as below, it goes to the
  // file and the answer carries the path and no base64.
  json inline_png = save_image(img, std::nullopt);
  ASSERT_EQ(inline_png["ok"], true) << inline_png.dump();
  EXPECT_EQ(inline_png["result"]["width"], 3);
  EXPECT_EQ(inline_png["result"]["height"], 2);
  EXPECT_TRUE(inline_png["result"]["base64"].get<std::string>().starts_with("iVBORw0KGgo"));  // the PNG signature

  auto dir = std::filesystem::temp_directory_path() / ("shot-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "a.png").string();
  json written = save_image(img, path);
  ASSERT_EQ(written["ok"], true) << written.dump();
  EXPECT_EQ(written["result"]["path"], path);
  EXPECT_FALSE(written["result"].contains("base64"));
  EXPECT_GT(std::filesystem::file_size(path), 8u);
  // Missing directories are not created; the system's own error text is passed on.
  EXPECT_EQ(save_image(img, (dir / "no" / "such" / "a.png").string()), err(std::strerror(ENOENT)));
  std::filesystem::remove_all(dir);

  // 23 bytes no longer match 3 × 2 × 4, so the image is refused before anything is encoded from
  // it.
  img.rgba.pop_back();
  EXPECT_EQ(save_image(img, std::nullopt), err("bad image"));
  img.width = -1;
  EXPECT_EQ(save_image(img, std::nullopt), err("bad image"));
}

}  // namespace
}  // namespace ui::control
