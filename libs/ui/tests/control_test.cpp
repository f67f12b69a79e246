#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "ui/control.h"
#include "ui/sheet_app.h"

namespace ui::control {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  return SheetApp(std::move(s), Services{});
}

// Sends one request through the channel and runs the main thread's poll once.
json round_trip(SheetApp& app, const std::string& method, const json& params,
                Clock::time_point deadline = Clock::time_point::max()) {
  auto [tx, rx] = request_channel();
  app.control = std::move(rx);
  auto [req, reply] = ControlRequest::make(method, params, deadline);
  EXPECT_TRUE(tx.send(std::move(req)));
  poll(app, nullptr);
  json out;
  if (!reply.wait_for(0ms, out)) return json("no answer");
  return out;
}

TEST(ControlChannel, ReplyComesOnceAndAClosedChannelIsSeenAtOnce) {
  auto [req, reply] = ControlRequest::make("m", json::object());
  req.reply.send(ok(1));
  req.reply.send(ok(2));
  json out;
  ASSERT_TRUE(reply.wait_for(0ms, out));
  EXPECT_EQ(out, ok(1));

  auto [req2, reply2] = ControlRequest::make("m", json::object());
  auto t0 = Clock::now();
  std::thread([r = std::move(req2)]() mutable { std::this_thread::sleep_for(20ms); }).join();
  EXPECT_FALSE(reply2.wait_for(10s, out));  // the request was dropped unanswered
  EXPECT_LT(Clock::now() - t0, 5s);
}

TEST(ControlChannel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = request_channel();
  {
    auto gone = std::move(rx);
  }
  auto [req, reply] = ControlRequest::make("m", json::object());
  EXPECT_FALSE(tx.send(std::move(req)));
}

TEST(ControlHandle, AnswersShapes) {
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
  EXPECT_TRUE(app.session.doc()->changed());
  json bad = round_trip(app, "engine.execute", {{"command", "no.such"}});
  EXPECT_EQ(bad["ok"], false);
  EXPECT_NE(bad["error"].get<std::string>().find("no.such"), std::string::npos);
}

TEST(ControlPoll, DropsRequestsWhoseCallerGaveUp) {
  SheetApp app = make_app();
  json r = round_trip(app, "engine.execute", {{"command", "cell.set"}, {"params", {{"cell", "A1"}, {"input", "1"}}}},
                      Clock::now() - 1ms);
  EXPECT_EQ(r, json("no answer"));
  EXPECT_FALSE(app.session.doc()->changed());  // it never ran, so a retry cannot apply it twice
}

TEST(ControlPoll, QuitAsksFirstWhenSomethingIsUnsaved) {
  SheetApp app = make_app();
  EXPECT_EQ(round_trip(app, "app.quit", json::object()), ok(json{{"quit", true}}));
  EXPECT_TRUE(app.quit);

  SheetApp edited = make_app();
  ASSERT_TRUE(edited.run("cell.set", {{"cell", "A1"}, {"input", "x"}}).has_value());
  json r = round_trip(edited, "app.quit", json::object());
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["error"], "Unsaved changes in 'Book1' will be lost. Run again with force: true to quit without saving.");
  EXPECT_FALSE(edited.quit);
  ASSERT_TRUE(edited.message.has_value());
  EXPECT_TRUE(edited.message->confirm_quit);
  EXPECT_EQ(round_trip(edited, "app.quit", {{"force", true}}), ok(json{{"quit", true}}));
  EXPECT_TRUE(edited.quit);
}

TEST(ControlHandle, ScreenshotNeedsAWindow) {
  SheetApp app = make_app();
  EXPECT_EQ(round_trip(app, "ui.screenshot", json::object()), err("no window to capture"));
}

TEST(ControlHandle, SyntheticInputIsQueuedOneBatchPerFrame) {
  SheetApp app = make_app();
  EXPECT_EQ(round_trip(app, "ui.key", {{"key", "escape"}, {"mods", {"ctrl", "Shift"}}}), ok(json::object()));
  EXPECT_EQ(round_trip(app, "ui.text", {{"text", "h\u00e9"}}), ok(json::object()));
  EXPECT_EQ(round_trip(app, "ui.key", {{"key", "Nope"}}), err("unknown key `Nope`"));
  EXPECT_EQ(round_trip(app, "ui.key", {{"key", "A"}, {"mods", {"hyper"}}}), err("unknown modifier `hyper`"));
  EXPECT_EQ(round_trip(app, "ui.text", json::object()), err("missing `text`"));
  ASSERT_EQ(app.synthetic.size(), 2u);

  platform::FrameInput frame;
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

TEST(ControlHandle, InspectShowsWhatTheWindowShows) {
  SheetApp app = make_app();
  json r = round_trip(app, "ui.inspect", json::object());
  ASSERT_EQ(r["ok"], true);
  EXPECT_EQ(r["result"]["title"], "Book1");
  EXPECT_EQ(r["result"]["message"], nullptr);
  ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "x"}}).has_value());
  (void)app.request_quit(false);
  r = round_trip(app, "ui.inspect", json::object());
  EXPECT_EQ(r["result"]["title"], "Book1 \u2014 Edited");
  EXPECT_EQ(r["result"]["documents"], json::parse(R"([{"edited":true,"title":"Book1"}])"));
  EXPECT_EQ(r["result"]["message"]["confirmQuit"], true);
}

TEST(Base64, Padding) {
  EXPECT_EQ(base64({}), "");
  EXPECT_EQ(base64({'f'}), "Zg==");
  EXPECT_EQ(base64({'f', 'o'}), "Zm8=");
  EXPECT_EQ(base64({'f', 'o', 'o'}), "Zm9v");
  EXPECT_EQ(base64({0xFF, 0xFE, 0xFD, 0x00}), "//79AA==");
}

}  // namespace
}  // namespace ui::control
