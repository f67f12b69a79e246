// Previews, prints and exports laid out in the background, worked as a person and an agent
// work them: the window answers while the pages are laid out, Escape stops the layout, and
// a second run is refused.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "person.h"
#include "program.h"

namespace window_program {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The cases start the program on their own X server (TALLYMOR_OWN_DISPLAY).
class PrintInBackground : public RealInput {
 protected:
  // `rows` rows of 2,000 characters of words in eight scripts in column A, each running
  // over the empty columns to its right: every one is measured to lay the pages out.
  void long_lines(int rows) {
    const std::string words[] = {"ledger", "שלום", "مرحبا", "μέλι", "хлеб", "面包", "ขนมปัง", "नमस्ते", "harbour", "빵"};
    json values = json::array();
    for (int r = 0; r < rows; ++r) {
      std::string t;
      for (int w = 0; t.size() < 2000; ++w) t += words[(r + w * 3) % 10] + std::to_string(w % 13) + " ";
      values.push_back(json::array({t}));
    }
    ASSERT_EQ(u.p.call("range.setValues", {{"range", "A1:A" + std::to_string(rows)}, {"values", values}})["ok"], true);
  }
  // Asks the window until `done` holds for its inspection (at most `limit`), noting the
  // slowest answer; the last inspection.
  template <class Done>
  json inspect_until(Done done, std::chrono::seconds limit, double& slowest) {
    const auto give_up = Clock::now() + limit;
    json now;
    while (Clock::now() < give_up) {
      const auto t0 = Clock::now();
      now = u.inspect();
      slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - t0).count());
      if (done(now)) return now;
      std::this_thread::sleep_for(20ms);
    }
    return now;
  }
  // Escape typed while the program is stopped, so that it is read in the frame after the
  // program goes on; the seconds until the run has ended.
  double escape_stops_the_run(double& slowest) {
    ::kill(u.p.pid(), SIGSTOP);
    u.keys({"Escape"});
    const auto t0 = Clock::now();
    ::kill(u.p.pid(), SIGCONT);
    const json ended = inspect_until([](const json& j) { return j["printRun"].is_null(); }, 60s, slowest);
    EXPECT_TRUE(ended["printRun"].is_null()) << ended["printRun"];
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
};

// File ▸ Print by real clicks on a sheet whose layout takes seconds: the window answers
// at once while the preview is laid out in the background, whose status it shows, and
// Escape stops the layout, the page then saying so. An agent's Save As to a PDF is laid
// out in the background too, a second run meanwhile is refused, and Escape stops it with
// nothing written.
TEST_F(PrintInBackground, ThePrintPageAndAnAgentsSaveAsLayOutWhileTheWindowAnswers) {
  long_lines(4000);
  double slowest = 0;

  ASSERT_TRUE(u.click_file_page("Print"));
  const std::string laying_out = "Laying out the pages to print. Press Esc to stop.";
  json now = inspect_until([](const json& j) { return j["printRun"].is_object(); }, 10s, slowest);
  ASSERT_TRUE(now["printRun"].is_object()) << "no preview run began: " << now["backstage"];
  EXPECT_EQ(now["backstage"], "print");
  EXPECT_EQ(now["printRun"]["command"], "file.printPreview");
  EXPECT_EQ(now["printRun"]["status"], laying_out);
  // Still laying out a moment later, answering meanwhile: the layout takes seconds.
  now = inspect_until([](const json&) { return false; }, 1s, slowest);
  ASSERT_TRUE(now["printRun"].is_object()) << "the layout took under a second: the sheet is too short";
  EXPECT_EQ(now["printRun"]["pages"], 0);
  const double preview_stop = escape_stops_the_run(slowest);
  now = u.inspect();
  EXPECT_EQ(now["backstage"], "print") << "Escape stopped the preview, not the File view";
  EXPECT_TRUE(until([&] {
    return u.item("backstage_print/page").has_value() &&
           u.inspect()["accessible"].dump().find("The print was stopped") != std::string::npos;
  })) << u.inspect()["accessible"];
  // Nothing is laid out again until something changes.
  now = inspect_until([](const json&) { return false; }, 1s, slowest);
  EXPECT_TRUE(now["printRun"].is_null()) << now["printRun"];
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return u.inspect()["backstage"].is_null(); }));

  // An agent saves as a PDF from a connection of its own; the window answers meanwhile.
  const fs::path dir = u.p.home() / "saved";
  fs::create_directories(dir);
  Connection agent;
  ASSERT_TRUE(agent.open(u.p.port()));
  ASSERT_TRUE(agent.send({{{"id", 1},
                           {"method", "engine.execute"},
                           {"params", {{"command", "file.saveAs"}, {"params", {{"path", (dir / "Book.pdf").string()}}}}}}}));
  now = inspect_until([](const json& j) { return j["printRun"].is_object(); }, 10s, slowest);
  ASSERT_TRUE(now["printRun"].is_object()) << "the save ran on the window's thread";
  EXPECT_EQ(now["printRun"]["command"], "file.saveAs");
  EXPECT_EQ(now["printRun"]["status"], laying_out);
  // A second run is refused while it lays out, whichever road asks.
  const json second = u.p.call("engine.execute", {{"command", "file.exportPdf"}, {"params", {{"path", (dir / "second.pdf").string()}}}});
  EXPECT_EQ(second["error"], "A print is already under way: wait for it to finish, or press Esc to stop it.") << second;
  now = u.inspect();
  ASSERT_TRUE(now["printRun"].is_object()) << "the layout ended before Escape: the sheet is too short";
  EXPECT_EQ(now["printRun"]["pages"], 0);
  const double save_stop = escape_stops_the_run(slowest);
  const json told = agent.read_reply();
  EXPECT_EQ(told["error"], "The print was stopped; nothing was written.") << told;
  EXPECT_TRUE(fs::is_empty(dir)) << "something was written in " << dir;
  const json journal = u.p.call("engine.journal");
  for (const auto& entry : journal["result"]) {
    EXPECT_NE(entry["command"], "file.saveAs");
    EXPECT_NE(entry["command"], "file.exportPdf");
  }

  std::printf("[ print in background ] slowest reply %.3f s; Escape ended the preview in %.3f s, the save in %.3f s\n",
              slowest, preview_stop, save_stop);
  if (kTimedBuild) {
    EXPECT_LT(slowest, 0.5) << "a request waited " << slowest << " s";
    EXPECT_LT(preview_stop, 0.5);
    EXPECT_LT(save_stop, 0.5);
  }
}

}  // namespace
}  // namespace window_program
