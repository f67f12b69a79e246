// What a person chose lands where it was meant: a file picker's answer goes to the
// workbook it was opened for, the Data Validation dialog reopens on the rule it shows, a
// notice leaves with its workbook, an endless device is refused before it is read, and
// one agent's flood of clicks drains in seconds while other agents are answered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/io.h"
#include "engine/session.h"
#include "files.h"
#include "person.h"
#include "program.h"
#include "xlsx/package.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A file picker that stays open until the test answers: it says it is up in
// $HOME/picker-up and prints the path the test puts in $HOME/answer.
constexpr const char* kHeldPicker =
    "#!/bin/sh\n"
    ": > \"$HOME/picker-up\"\n"
    "while [ ! -e \"$HOME/answer\" ]; do /bin/sleep 0.05; done\n"
    "/bin/cat \"$HOME/answer\"\n"
    "/bin/rm -f \"$HOME/answer\" \"$HOME/picker-up\"\n";

// A 1 × 1 PNG.
constexpr const char* kDot = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// A1 of a file's first sheet, read back by a session of the test's own.
json first_cell(const fs::path& file) {
  engine::Session s;
  if (!s.run("file.open", json{{"path", file.string()}})) return "unreadable";
  auto a1 = s.run("cell.get", json{{"cell", "A1"}});
  return a1 ? (*a1)["value"] : json("unreadable");
}

// The program with the held picker.
class HeldPicker : public RealInput {
 protected:
  HeldPicker() : RealInput(kHeldPicker) {}
  fs::path up() const { return u.p.home() / "picker-up"; }
  bool picker_shows() { return until([&] { return fs::exists(up()); }, 10s); }
  // Answers the open picker with `path` and waits for it to close.
  bool answer(const fs::path& path) {
    const fs::path part = u.p.home() / "answer.part";
    std::ofstream(part) << path.string() << "\n";
    fs::rename(part, u.p.home() / "answer");
    return until([&] { return !fs::exists(up()); }, 10s);
  }
  json message() { return u.inspect()["message"]; }
};

// How a picker's answer shows in the workbook it was opened for.
enum class Lands { Renamed, Copy, Picture, Opened };

struct PickerCase {
  const char* name;
  const char* file;  // picked in the program's home
  Lands lands;
  std::function<void(Person&)> show;
};

// Clicks what the window lists under `id` once it shows.
void click_listed(Person& u, const std::string& id) {
  std::optional<Point> at;
  ASSERT_TRUE(until([&] { return (at = u.item(id)).has_value(); })) << id;
  u.click(*at);
}

const PickerCase kPickers[] = {
    {"SaveAs", "picked.xlsx", Lands::Renamed, [](Person& u) { u.keys({"ctrl+s"}); }},
    {"Export", "picked.csv", Lands::Copy,
     [](Person& u) {
       ASSERT_TRUE(u.click_file_page("Export"));
       click_listed(u, "backstage/export/action:CSV (Comma delimited)");
     }},
    {"SaveACopy", "copy.xlsx", Lands::Copy,
     [](Person& u) {
       ASSERT_TRUE(u.open("saveCopy"));
       u.keys({"Return"});
     }},
    {"InsertPicture", "dot.png", Lands::Picture,
     [](Person& u) {
       ASSERT_TRUE(u.open("insertPicture"));
       click_listed(u, "insertPicture/browse");
     }},
    {"Open", "other.csv", Lands::Opened, [](Person& u) { u.keys({"ctrl+o"}); }},
};

// One picker, and whether its workbook is closed (else only moved from the front) while
// the picker is open.
class RealPickerTarget : public HeldPicker, public ::testing::WithParamInterface<std::tuple<std::size_t, bool>> {};

TEST_P(RealPickerTarget, TheAnswerGoesToTheWorkbookItWasOpenedFor) {
  const PickerCase& c = kPickers[std::get<0>(GetParam())];
  const bool closed = std::get<1>(GetParam());
  const fs::path home = u.p.home();
  std::ofstream(home / "other.csv") << "OTHERDOC\n";
  {
    const auto png = engine::io::base64_decode(kDot);
    ASSERT_TRUE(png);
    std::ofstream(home / "dot.png", std::ios::binary) << *png;
  }
  ASSERT_EQ(u.p.call("cell.set", {{"cell", "A1"}, {"input", "FIRSTDOC"}})["ok"], true);
  xdotool({"windowfocus", "--sync", u.window});
  c.show(u);
  ASSERT_TRUE(picker_shows()) << u.p.stderr_text();
  // Meanwhile an agent brings a new workbook to the front, and may close the first.
  ASSERT_EQ(u.p.call("file.new")["ok"], true);
  ASSERT_EQ(u.p.call("cell.set", {{"cell", "A1"}, {"input", "SECONDDOC"}})["ok"], true);
  if (closed) {
    ASSERT_EQ(u.p.call("window.activate", {{"index", 0}})["ok"], true);
    ASSERT_EQ(u.p.call("file.close", {{"force", true}})["ok"], true);
  }
  const fs::path picked = home / c.file;
  ASSERT_TRUE(answer(picked));

  json docs;
  if (c.lands == Lands::Opened) {
    // Opening is for no workbook: the file opens beside the others.
    ASSERT_TRUE(until([&] { return (docs = u.inspect()["documents"]).size() == (closed ? 2u : 3u); })) << docs;
    EXPECT_EQ(docs.back()["title"], "other.csv");
    EXPECT_EQ(u.cell("A1")["value"], "OTHERDOC");
    EXPECT_EQ(docs[closed ? 0 : 1]["title"], "Book2");
    EXPECT_TRUE(message().is_null()) << message();
    return;
  }
  if (closed) {
    const std::string said =
        "\"Book1\" was closed while the file picker was open, so \"" + std::string(c.file) + "\" was not used.";
    ASSERT_TRUE(until([&] { return message()["text"] == said; })) << message();
    EXPECT_EQ(u.inspect()["documents"], json::parse(R"([{"dirty": true, "title": "Book2"}])"));
    if (c.lands != Lands::Picture) {
      EXPECT_FALSE(fs::exists(picked));
    }
    // A dialog that waited on the picker closed with its workbook.
    EXPECT_TRUE(u.dialog().is_null()) << u.dialog();
    return;
  }
  if (c.lands == Lands::Picture) {
    // The picture is chosen in its dialog, which inserts it on the sheet it was opened on.
    ASSERT_TRUE(until([&] { return u.dialog()["values"]["path"] == picked.string(); })) << u.dialog();
    ASSERT_EQ(u.p.call("window.activate", {{"index", 0}})["ok"], true);
    ASSERT_EQ(u.p.call("ui.dialog.confirm")["ok"], true);
    EXPECT_EQ(u.doc()["sheets"][0]["images"], 1) << u.doc();
    ASSERT_EQ(u.p.call("window.activate", {{"index", 1}})["ok"], true);
    EXPECT_EQ(u.doc()["sheets"][0]["images"], 0) << u.doc();
    return;
  }
  ASSERT_TRUE(until([&] { return fs::exists(picked); }, 10s));
  EXPECT_EQ(first_cell(picked), "FIRSTDOC");
  const json want = c.lands == Lands::Renamed
                        ? json::array({{{"dirty", false}, {"title", c.file}}, {{"dirty", true}, {"title", "Book2"}}})
                        : json::array({{{"dirty", true}, {"title", "Book1"}}, {{"dirty", true}, {"title", "Book2"}}});
  EXPECT_TRUE(until([&] { return (docs = u.inspect()["documents"]) == want; })) << docs;
  EXPECT_EQ(u.inspect()["activeDocument"], 1);
  EXPECT_EQ(u.cell("A1")["value"], "SECONDDOC");
  EXPECT_TRUE(message().is_null()) << message();
}

INSTANTIATE_TEST_SUITE_P(RealPicker, RealPickerTarget,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kPickers)), ::testing::Values(false, true)),
                         [](const auto& info) {
                           return std::string(kPickers[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_Closed" : "_MovedBack");
                         });

// A device that never ends and a file past the limit are refused at once, from File ▸
// Open's picker and from an agent, the window answering all along; a CSV through a pipe
// still opens.
class RealPickerDevices : public HeldPicker {};

TEST_F(RealPickerDevices, EndlessFilesAreRefusedBeforeTheyAreRead) {
  const fs::path sparse = u.p.home() / "sparse.csv";
  {
    std::ofstream(sparse).put('a');
    fs::resize_file(sparse, 3ull << 30);  // 3 GB of nothing
  }
  struct Case {
    fs::path path;
    std::string said;
  };
  const Case cases[] = {{"/dev/zero", "We can't open '/dev/zero': it is a device, not a file."},
                        {"/dev/urandom", "We can't open '/dev/urandom': it is a device, not a file."},
                        {sparse, "files larger than 2 GB aren't supported"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // The agent's road.
    auto asked = Clock::now();
    const json r = u.p.call("app.open", {{"path", c.path.string()}});
    const auto took = Clock::now() - asked;
    EXPECT_EQ(r["error"], c.said) << r;
    if (kTimedBuild) {
      EXPECT_LT(took, 5s);
    }
    // The window's: File ▸ Open picks the file.
    xdotool({"windowfocus", "--sync", u.window});
    u.keys({"ctrl+o"});
    ASSERT_TRUE(picker_shows());
    ASSERT_TRUE(answer(c.path));
    asked = Clock::now();
    ASSERT_TRUE(until([&] { return message()["text"] == c.said; }, 20s)) << message();
    const auto shown = Clock::now() - asked;
    std::printf("%s refused in %.0f ms by an agent, %.0f ms from the picker\n", c.path.c_str(),
                std::chrono::duration<double, std::milli>(took).count(),
                std::chrono::duration<double, std::milli>(shown).count());
    if (kTimedBuild) {
      EXPECT_LT(shown, 5s);
    }
    EXPECT_LT(u.p.resident_mb(), 1000) << "nothing of the file was read";
    ASSERT_EQ(u.p.call("ui.message.dismiss")["ok"], true);
    EXPECT_EQ(u.inspect()["documents"].size(), 1u);
  }
  // A pipe has no size to ask first: it is read as it comes, as from `tallymor <(make_csv)`.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::signal(SIGPIPE, SIG_IGN);  // a reader gone early fails the write, not the test
  std::thread writer([w = ends[1]] {
    for (std::string_view piece : {"Fjord,Count\n", "N\u00e6r\u00f8y,", "3\n"}) {
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(::write(w, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    ::close(w);
  });
  const json r = u.p.call("app.open", {{"path", "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(ends[0])}});
  writer.join();
  ::close(ends[0]);
  ASSERT_EQ(r["ok"], true) << r;
  // Named as what it came through, not by the descriptor's number alone.
  EXPECT_EQ(r["result"]["title"], "Pipe (fd " + std::to_string(ends[0]) + ")") << r;
  EXPECT_EQ(u.cell("A2")["value"], "N\u00e6r\u00f8y");
  EXPECT_EQ(u.cell("B2")["value"], 3);
}

// A named pipe picked from File ▸ Open is read beside the frames: the window answers
// while a slow writer writes, and the workbook opens when the writer is done; an endless
// one leaves the window answering and the program endable.
class RealPickerPipes : public HeldPicker {
 protected:
  fs::path fifo() const { return u.p.home() / "incoming.csv"; }
  // Held open for writing before the program reads, so the reader never finds the pipe
  // writerless (an end of file) before the writer comes.
  int hold_fifo() {
    if (::mkfifo(fifo().c_str(), 0600) != 0) return -1;
    return ::open(fifo().c_str(), O_RDWR | O_CLOEXEC);
  }
  void pick_fifo() {
    xdotool({"windowfocus", "--sync", u.window});
    u.keys({"ctrl+o"});
    ASSERT_TRUE(picker_shows());
    ASSERT_TRUE(answer(fifo()));
  }
  // The slowest of the `ui.inspect` answers while `going` holds.
  Clock::duration slowest_answer_while(const std::function<bool()>& going) {
    Clock::duration slowest{};
    while (going()) {
      const auto asked = Clock::now();
      const json seen = u.inspect();
      EXPECT_TRUE(seen.is_object() && seen.contains("grid")) << seen;
      slowest = std::max(slowest, Clock::now() - asked);
      std::this_thread::sleep_for(100ms);
    }
    return slowest;
  }
};

TEST_F(RealPickerPipes, ASlowPipeOpensWithTheWindowAnswering) {
  const int fd = hold_fifo();
  ASSERT_GE(fd, 0) << std::strerror(errno);
  pick_fifo();
  std::atomic<bool> written = false;
  std::jthread writer([fd, &written] {
    EXPECT_EQ(::write(fd, "City,Count\n", 11), 11);
    for (int i = 1; i <= 10; ++i) {
      std::this_thread::sleep_for(300ms);
      const std::string line = "T\u00f8nsberg " + std::to_string(i) + "," + std::to_string(i * 7) + "\n";
      EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    written = true;
  });
  const auto slowest = slowest_answer_while([&] { return !written; });
  EXPECT_EQ(u.inspect()["documents"].size(), 1u) << "nothing opens before the writer is done";
  writer.join();
  ::close(fd);
  std::printf("slowest answer while the pipe was read: %.0f ms\n",
              std::chrono::duration<double, std::milli>(slowest).count());
  // Bound far above a frame and far below the 3 s a read on the window's thread holds it.
  EXPECT_LT(slowest, 1500ms);
  ASSERT_TRUE(until([&] { return u.cell("A11")["value"] == "T\u00f8nsberg 10"; }, 20s)) << u.cell("A11");
  EXPECT_EQ(u.cell("B2")["value"], 7);
  EXPECT_EQ(u.cell("B11")["value"], 70);
  EXPECT_TRUE(message().is_null()) << message();
}

TEST_F(RealPickerPipes, AnEndlessPipeLeavesTheWindowAnsweringAndEndable) {
  const int fd = hold_fifo();
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const pid_t cat = ::fork();
  ASSERT_GE(cat, 0);
  if (cat == 0) {
    const int out = ::open(fifo().c_str(), O_WRONLY);
    const int zero = ::open("/dev/zero", O_RDONLY);
    if (out < 0 || zero < 0 || ::dup2(zero, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(127);
    ::execl("/bin/cat", "cat", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pick_fifo();
  const auto until_at = Clock::now() + 3s;
  const auto slowest = slowest_answer_while([&] { return Clock::now() < until_at; });
  std::printf("slowest answer while the endless pipe was read: %.0f ms\n",
              std::chrono::duration<double, std::milli>(slowest).count());
  EXPECT_LT(slowest, 1500ms);
  quit_by_test = true;
  ::kill(u.p.pid(), SIGTERM);
  EXPECT_EQ(u.p.wait_exit(10s), 0) << u.p.stderr_text();
  ::close(fd);
  ::kill(cat, SIGKILL);
  ::waitpid(cat, nullptr, 0);
}

// Every road reads a named pipe as it comes, beside the frames, waiting for its writer: one
// that comes late, one that holds the pipe open a while before writing slowly, and one that
// closes it with nothing sent, which is said.
TEST_F(RealPickerPipes, EveryRoadWaitsForItsWriter) {
  ::signal(SIGPIPE, SIG_IGN);
  // A workbook with work in it stays open beside each one the pipes open.
  ASSERT_EQ(u.p.call("cell.set", {{"cell", "A1"}, {"input", "kept"}})["ok"], true);
  enum class Road { Execute, AppOpen, Picker };
  const Road roads[] = {Road::Execute, Road::AppOpen, Road::Picker};
  int round = 0;
  for (Road road : roads) {
    for (bool empty : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "road " << static_cast<int>(road) << (empty ? " empty" : ""));
      const fs::path pipe = u.p.home() / ("late-" + std::to_string(++round) + ".csv");
      ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
      const std::size_t docs_before = u.inspect()["documents"].size();
      // The open is asked for before any writer has the pipe.
      Connection agent;
      if (road == Road::Picker) {
        xdotool({"windowfocus", "--sync", u.window});
        u.keys({"ctrl+o"});
        ASSERT_TRUE(picker_shows());
        ASSERT_TRUE(answer(pipe));
      } else {
        ASSERT_TRUE(agent.open(u.p.port()));
        const json request = road == Road::Execute
                                 ? json{{"id", 1}, {"method", "engine.execute"},
                                        {"params", {{"command", "file.open"}, {"params", {{"path", pipe.string()}}}}}}
                                 : json{{"id", 1}, {"method", "app.open"}, {"params", {{"path", pipe.string()}}}};
        ASSERT_TRUE(agent.send({request}));
      }
      // No writer yet, then one that holds the pipe a second before it writes.
      const auto quiet_until = Clock::now() + 1500ms;
      auto slowest = slowest_answer_while([&] { return Clock::now() < quiet_until; });
      EXPECT_EQ(u.inspect()["documents"].size(), docs_before) << "nothing opens before a writer";
      std::atomic<bool> written = false;
      std::jthread writer([&pipe, &written, empty] {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        std::this_thread::sleep_for(1s);
        if (!empty) {
          EXPECT_EQ(::write(fd, "Stad,Antal\n", 11), 11);
          for (int i = 1; i <= 8; ++i) {
            std::this_thread::sleep_for(150ms);
            const std::string line = "Malm\u00f6 " + std::to_string(i) + "," + std::to_string(i * 11) + "\n";
            EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
          }
        }
        ::close(fd);
        written = true;
      });
      slowest = std::max(slowest, slowest_answer_while([&] { return !written; }));
      writer.join();
      std::printf("slowest answer while waiting for and reading the pipe: %.0f ms\n",
                  std::chrono::duration<double, std::milli>(slowest).count());
      EXPECT_LT(slowest, 1500ms);
      const std::string no_data = "We can't open '" + pipe.string() + "': no data came through the pipe.";
      if (road != Road::Picker) {
        const json r = agent.read_reply();
        if (empty) {
          EXPECT_EQ(r["error"], no_data) << r;
        } else {
          EXPECT_EQ(r["ok"], true) << r;
        }
        EXPECT_TRUE(message().is_null()) << "an agent is answered, not shown a message: " << message();
      } else if (empty) {
        ASSERT_TRUE(until([&] { return message()["text"] == no_data; }, 20s)) << message();
        ASSERT_EQ(u.p.call("ui.message.dismiss")["ok"], true);
      }
      if (empty) {
        EXPECT_EQ(u.inspect()["documents"].size(), docs_before);
      } else {
        ASSERT_TRUE(until([&] { return u.cell("A9")["value"] == "Malm\u00f6 8"; }, 20s)) << u.cell("A9");
        EXPECT_EQ(u.cell("B2")["value"], 11);
        EXPECT_EQ(u.cell("B9")["value"], 88);
        EXPECT_EQ(u.inspect()["documents"].size(), docs_before + 1);
      }
      fs::remove(pipe);
    }
  }
}

// Named on the command line, a pipe whose writer has not come yet is waited for with the
// window up and answering; its rows arrive whole.
TEST(RealPickerPipeArgument, APipeNamedOnTheCommandLineWaitsForItsWriter) {
  if (!std::getenv("TALLYMOR_EXE")) GTEST_SKIP() << "TALLYMOR_EXE must name the program";
  ::signal(SIGPIPE, SIG_IGN);
  char tmpl[] = "/tmp/tallymor-pipe-arg-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const fs::path pipe = dir / "rows.csv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
  Program p({pipe.string()});
  ASSERT_TRUE(p.connect()) << p.stderr_text();
  auto inspect = [&] { return p.call("ui.inspect")["result"]; };
  ASSERT_TRUE(until([&] { return inspect()["grid"].is_array(); }, 60s)) << p.stderr_text();
  Clock::duration slowest{};
  for (int i = 0; i < 10; ++i) {
    const auto asked = Clock::now();
    EXPECT_TRUE(inspect().contains("grid"));
    slowest = std::max(slowest, Clock::now() - asked);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_LT(slowest, 1500ms);
  {
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    for (std::string_view piece : {"Kyiv,\u0421\u0443\u043c\u0430\n", "\u041b\u044c\u0432\u0456\u0432,", "42\n"}) {
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    ::close(fd);
  }
  auto cell = [&](const char* ref) { return p.call("cell.get", {{"cell", ref}})["result"]["value"]; };
  ASSERT_TRUE(until([&] { return cell("A2") == "\u041b\u044c\u0432\u0456\u0432"; }, 20s)) << cell("A2");
  EXPECT_EQ(cell("B2"), 42);
  EXPECT_EQ(p.stderr_text().find("Assertion"), std::string::npos) << p.stderr_text();
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
  fs::remove_all(dir);
}

// The Data Validation dialog opens on the rule of the cells it is opened on: a list set by
// the dialog (chosen over Any value, where the cells start) is shown again, OK unchanged keeps it working, and an empty source is refused.
class RealDialogsValidation : public RealInput {};

TEST_F(RealDialogsValidation, TheDialogReopensOnItsRule) {
  const std::string source = "Oslo,\u00c9vora,Bergen";
  const std::string no_source =
      "A list needs a source: type its items separated by commas, or a range such as $D$1:$D$3.";
  auto values = [&] { return u.dialog()["values"]; };
  auto accepts = [&](const std::string& cell, const std::string& input) {
    return u.p.call("data.validate", {{"cell", cell}, {"input", input}})["result"]["ok"] == true;
  };
  ASSERT_EQ(u.p.call("selection.set", {{"range", "B1:B5"}})["ok"], true);
  ASSERT_TRUE(u.open("dataValidation"));
  // Cells without a rule open on Any value: List is chosen.
  EXPECT_EQ(values()["type"], "any");
  std::optional<Point> list;
  ASSERT_TRUE(until([&] { return (list = u.item("dataValidation/type:list")).has_value(); }));
  u.click(*list);
  ASSERT_TRUE(until([&] { return values()["type"] == "list"; })) << values();
  u.type(source);
  ASSERT_TRUE(until([&] { return values()["formula1"] == source; })) << values();
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.dialog().is_null(); })) << u.dialog();
  EXPECT_TRUE(accepts("B2", "\u00c9vora"));

  // Opened again on the same cells it shows the rule; OK leaves it as it was.
  ASSERT_TRUE(u.open("dataValidation"));
  EXPECT_EQ(values()["type"], "list");
  EXPECT_EQ(values()["formula1"], source);
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.dialog().is_null(); })) << u.dialog();
  EXPECT_TRUE(u.inspect()["message"].is_null()) << u.inspect()["message"];
  for (const char* item : {"Oslo", "\u00c9vora", "Bergen"}) EXPECT_TRUE(accepts("B3", item)) << item;
  EXPECT_FALSE(accepts("B3", "Paris"));
  // Typed into a cell as a person does.
  ASSERT_EQ(u.p.call("selection.set", {{"range", "B3"}})["ok"], true);
  u.type("Oslo");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return u.cell("B3")["value"] == "Oslo"; })) << u.cell("B3");
  EXPECT_TRUE(u.inspect()["message"].is_null()) << u.inspect()["message"];

  // A list with its source wiped is refused, and the rule stays.
  ASSERT_EQ(u.p.call("selection.set", {{"range", "B1:B5"}})["ok"], true);
  ASSERT_TRUE(u.open("dataValidation"));
  u.keys({"ctrl+a", "BackSpace"});
  ASSERT_TRUE(until([&] { return values()["formula1"] == ""; })) << values();
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.inspect()["message"]["text"] == no_source; })) << u.inspect()["message"];
  EXPECT_EQ(u.dialog()["name"], "dataValidation");
  ASSERT_EQ(u.p.call("ui.message.dismiss")["ok"], true);
  ASSERT_EQ(u.p.call("ui.dialog.cancel")["ok"], true);
  EXPECT_TRUE(accepts("B4", "Bergen"));
}

// An OpenDocument spreadsheet's notice belongs to it: closed, it takes its notice along,
// and each workbook brought to the front shows its own.
class RealInputNotice : public RealInput {};

TEST_F(RealInputNotice, ANoticeLeavesWithItsWorkbook) {
  const fs::path book = u.p.home() / "\u00e9cole-\u5b66\u671f1.xlsx";
  ASSERT_EQ(u.p.call("cell.set", {{"cell", "A1"}, {"input", "=1+1"}})["ok"], true);
  ASSERT_EQ(u.p.call("app.save", {{"path", book.string()}})["ok"], true);
  const json grid = u.inspect()["grid"];
  ASSERT_TRUE(u.inspect()["notice"].is_null());

  const fs::path ods = u.p.home() / "term.ods";
  ASSERT_TRUE(write_ods(ods, "<table:table-cell table:formula=\"of:=2*3\" office:value-type=\"float\" office:value=\"6\"/>"));
  ASSERT_EQ(u.p.call("app.open", {{"path", ods.string()}})["ok"], true);
  json notice;
  ASSERT_TRUE(until([&] { return (notice = u.inspect()["notice"]).is_string(); }));
  EXPECT_NE(notice.get<std::string>().find("ODS data-only import"), std::string::npos) << notice;

  // Each workbook in front shows its own.
  ASSERT_EQ(u.p.call("window.activate", {{"index", 0}})["ok"], true);
  EXPECT_TRUE(until([&] { return u.inspect()["notice"].is_null(); })) << u.inspect()["notice"];
  ASSERT_EQ(u.p.call("window.activate", {{"index", 1}})["ok"], true);
  EXPECT_TRUE(until([&] { return u.inspect()["notice"] == notice; })) << u.inspect()["notice"];

  // Closed by Ctrl+W, it takes the notice along; the grid is back where it was.
  xdotool({"windowfocus", "--sync", u.window});
  u.keys({"ctrl+w"});
  ASSERT_TRUE(until([&] { return u.inspect()["documents"].size() == 1; })) << u.inspect()["documents"];
  EXPECT_EQ(u.inspect()["documents"][0]["title"], book.filename().string());
  EXPECT_TRUE(until([&] { return u.inspect()["notice"].is_null() && u.inspect()["grid"] == grid; }))
      << u.inspect()["notice"] << u.inspect()["grid"] << " was " << grid;
}

// A click repeated past all reason and a drag of a billion steps queue what drains in
// seconds, and an agent on another connection is answered all along.
TEST(WindowInputFlood, OneRequestsInputDrainsInSeconds) {
  Program p;
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << slurp(p.home() / "stderr.txt");
  auto inspect = [&] { return p.call("ui.inspect")["result"]; };
  ASSERT_TRUE(until([&] { return inspect()["grid"].is_array(); }));
  const json grid = inspect()["grid"];
  const float x = grid[0].get<float>() + 80, y = grid[1].get<float>() + 40;
  ASSERT_EQ(p.call("ui.click", {{"x", x}, {"y", y}, {"count", 18446744073709551615ull}})["ok"], true);
  ASSERT_EQ(p.call("ui.drag", {{"x", x}, {"y", y}, {"toX", x + 200}, {"toY", y + 100}, {"steps", 1000000000}})["ok"],
            true);
  const auto queued = Clock::now();
  Connection other;
  ASSERT_TRUE(other.open(p.port()));
  std::chrono::nanoseconds slowest{0};
  for (int i = 0; i < 200; ++i) {
    const auto asked = Clock::now();
    ASSERT_TRUE(other.send({{{"id", i}, {"method", "ui.inspect"}, {"params", json::object()}}}));
    ASSERT_EQ(other.read_reply()["ok"], true);
    slowest = std::max<std::chrono::nanoseconds>(slowest, Clock::now() - asked);
  }
  ASSERT_TRUE(until([&] { return inspect()["pendingInput"] == 0; }, 60s)) << inspect()["pendingInput"];
  const auto drained = Clock::now() - queued;
  std::printf("flood drained in %.1f s; slowest answer on the other connection %.0f ms\n",
              std::chrono::duration<double>(drained).count(),
              std::chrono::duration<double, std::milli>(slowest).count());
  if (kTimedBuild) {
    EXPECT_LT(drained, 30s);
    EXPECT_LT(slowest, 2s);
  }
  EXPECT_TRUE(p.alive());
  EXPECT_EQ(p.stderr_text().find("Assertion"), std::string::npos) << p.stderr_text();
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

}  // namespace
