/*
 * Checks the queue that hands quit requests and documents to open over to the application. Pushed
 * events wait in arrival order until take empties the queue or poll applies them to a SheetApp,
 * and a wake callback tells the owner that something has arrived. Signals enter through the same
 * queue as Quit events.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "external_events.h"
#include "ui/sheet_app.h"

namespace tallymor::external_events {
namespace {

using namespace std::chrono_literals;

TEST(Inbox, QueuesInOrderAndWakes) {
  Inbox inbox;
  inbox.push(Quit{1});  // before a wake callback exists: queued silently
  int wakes = 0;
  inbox.set_wake([&] { ++wakes; });
  inbox.push(OpenDocuments{{"a", "b"}});
  EXPECT_EQ(wakes, 1);
  auto got = inbox.take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Quit>(got[0]));
  EXPECT_EQ(std::get<OpenDocuments>(got[1]).paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(inbox.take().empty());
}

TEST(Inbox, PollOpensEachPathThenQuitsWithoutAsking) {
  engine::Session s;
  s.new_workbook();
  ui::SheetApp app(std::move(s), ui::Services{});
  ASSERT_TRUE(app.run("cell.set", {{"cell", "A1"}, {"input", "1"}}).has_value());
  Inbox inbox;
  inbox.push(Quit{SIGTERM});
  // Queued behind the quit, so poll has to go on past a Quit for these paths to be tried.
  inbox.push(OpenDocuments{{"/missing.xlsx", "\xFF.xlsx"}});
  poll(inbox, app);
  EXPECT_TRUE(app.quit);               // a signal cannot ask; unsaved work is dropped with a warning
  EXPECT_TRUE(app.message.has_value());  // the missing file was tried and reported
}

TEST(Signals, ArriveAsQuitEvents) {
  auto inbox = std::make_shared<Inbox>();
  ASSERT_TRUE(watch_signals(inbox).has_value());
  // Atomic because the callback may run on another thread than the loop that waits below.
  std::atomic<int> wakes{0};
  inbox->set_wake([&] { ++wakes; });
  ::raise(SIGHUP);
  // The event arrives asynchronously, so this waits up to 200 * 5 ms = 1 s and stops at the first
  // wake.
  for (int i = 0; i < 200 && wakes == 0; ++i) std::this_thread::sleep_for(5ms);
  auto got = inbox->take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<Quit>(got[0]).signal, SIGHUP);
}

}  // namespace
}  // namespace tallymor::external_events
