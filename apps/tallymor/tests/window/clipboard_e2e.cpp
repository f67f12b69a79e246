// Other programs the window depends on: a clipboard owner that answers, stops answering
// or dies while a paste waits for it, a table another program put on the clipboard with
// the numbers it records, and a file picker open while the program is asked to end. Real
// Ctrl+V and Ctrl+O through the X server (xdotool); the control port reads what happened.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

#include "person.h"
#include "program.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A program of its own that owns CLIPBOARD and answers for `text` (and `html`, when
// given) until it is stopped or killed; a long text goes in pieces (an incremental
// transfer), as one reply holds only so much.
class ClipboardOwner {
 public:
  ClipboardOwner(const std::string& text, const std::string& html = {}) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
      ::close(ready[0]);
      serve(text, html, ready[1]);
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    owns_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~ClipboardOwner() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool owns() const { return owns_; }
  void stop() { ::kill(pid_, SIGSTOP); }
  void resume() { ::kill(pid_, SIGCONT); }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  static void serve(const std::string& text, const std::string& html, int ready) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False), targets = XInternAtom(d, "TARGETS", False),
         utf8 = XInternAtom(d, "UTF8_STRING", False), html_atom = XInternAtom(d, "text/html", False);
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    XSync(d, False);
    if (XGetSelectionOwner(d, clipboard) != w) return;
    [[maybe_unused]] auto n = ::write(ready, "1", 1);
    std::vector<Atom> offered = {targets, utf8, XA_STRING};
    if (!html.empty()) offered.push_back(html_atom);
    const Atom incr = XInternAtom(d, "INCR", False);
    constexpr std::size_t kPiece = 256 * 1024;
    // The transfer in pieces under way: to which window and property, and how far.
    struct Sending {
      ::Window to = 0;
      Atom property = 0, type = 0;
      std::size_t done = 0;
    };
    std::optional<Sending> sending;
    while (true) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == PropertyNotify && sending && ev.xproperty.window == sending->to &&
          ev.xproperty.atom == sending->property && ev.xproperty.state == PropertyDelete) {
        // The last piece was taken: the next, or an empty one to end.
        const std::size_t n = std::min(kPiece, text.size() - sending->done);
        XChangeProperty(d, sending->to, sending->property, sending->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data() + sending->done), static_cast<int>(n));
        sending->done += n;
        if (n == 0) {
          XSelectInput(d, sending->to, NoEventMask);
          sending.reset();
        }
        XFlush(d);
        continue;
      }
      if (ev.type != SelectionRequest) continue;
      const XSelectionRequestEvent& rq = ev.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.requestor = rq.requestor;
      reply.selection = rq.selection;
      reply.target = rq.target;
      reply.time = rq.time;
      reply.property = rq.property;
      auto put = [&](const std::string& bytes, Atom type) {
        XChangeProperty(d, rq.requestor, rq.property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
      };
      if (rq.target == targets)
        XChangeProperty(d, rq.requestor, rq.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
      else if ((rq.target == utf8 || rq.target == XA_STRING) && text.size() > kPiece) {
        XSelectInput(d, rq.requestor, PropertyChangeMask);
        const long size = static_cast<long>(text.size());
        XChangeProperty(d, rq.requestor, rq.property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        sending = Sending{rq.requestor, rq.property, rq.target, 0};
      } else if (rq.target == utf8 || rq.target == XA_STRING)
        put(text, rq.target);
      else if (rq.target == html_atom && !html.empty())
        put(html, html_atom);
      else
        reply.property = 0;  // None: refused
      XSendEvent(d, rq.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      XFlush(d);
    }
  }

  pid_t pid_ = -1;
  bool owns_ = false;
};

class RealClipboard : public RealInput {
 protected:
  json inspect() { return u.inspect(); }
  json cell(const std::string& ref) { return u.cell(ref); }
  // Ctrl+V at `at`, typed as a person does with the window in front.
  void paste_at(const std::string& at) {
    ASSERT_EQ(u.p.call("selection.set", {{"range", at}})["ok"], true);
    xdotool({"windowfocus", "--sync", u.window});
    xdotool({"key", "ctrl+v"});
  }
  // Waits until the window has applied every input it holds; false when it did not
  // within `limit`. Each answer of the control port must come within half a second.
  bool settled(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      const auto asked = Clock::now();
      json in = inspect();
      slowest_ = std::max(slowest_, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked));
      if (in["pendingInput"] == 0) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::chrono::milliseconds slowest_{0};
};

// A clipboard owner that stops answering, continues, stops again and dies: the window keeps
// answering while a paste waits, the paste gives up after about a second with nothing
// changed and says so in the status bar, and pastes after the owner answers again (or a
// new one took the clipboard) bring its text.
TEST_F(RealClipboard, AnOwnerThatDoesNotAnswerCostsOnlyThePaste) {
  ASSERT_EQ(u.p.call("cell.set", {{"cell", "A1"}, {"input", "unsaved work"}})["ok"], true);
  ClipboardOwner owner("first owner");
  ASSERT_TRUE(owner.owns());

  paste_at("C3");
  ASSERT_TRUE(settled(5s));
  EXPECT_EQ(cell("C3")["value"], "first owner");

  struct Step {
    const char* what;
    const char* at;
    bool answers;
  };
  for (const Step& s : {Step{"stopped", "D3", false}, Step{"continued", "E3", true}}) {
    if (!s.answers) owner.stop();
    if (s.answers) owner.resume();
    const auto pressed = Clock::now();
    paste_at(s.at);
    ASSERT_TRUE(settled(5s)) << s.what;
    const auto waited = Clock::now() - pressed;
    if (s.answers) {
      EXPECT_EQ(cell(s.at)["value"], "first owner") << s.what;
      continue;
    }
    EXPECT_GE(waited, 800ms) << s.what << ": the paste did not wait for the owner";
    EXPECT_LT(waited, 3s) << s.what << ": the paste did not give up";
    EXPECT_EQ(cell(s.at)["type"], "empty") << s.what;
    EXPECT_EQ(inspect()["statusNote"], "Nothing was pasted: the program holding the clipboard did not answer.");
  }

  // Stopped, then killed while the paste waits.
  owner.stop();
  paste_at("F3");
  std::this_thread::sleep_for(300ms);
  owner.kill();
  ASSERT_TRUE(settled(5s));
  EXPECT_EQ(cell("F3")["type"], "empty");

  ClipboardOwner next("second owner");
  ASSERT_TRUE(next.owns());
  paste_at("G3");
  ASSERT_TRUE(settled(5s));
  EXPECT_EQ(cell("G3")["value"], "second owner");
  EXPECT_EQ(cell("A1")["value"], "unsaved work");
  EXPECT_LT(slowest_, 500ms);
}

// The resident memory of a process, in MB.
double resident_mb(pid_t pid) {
  std::istringstream status(slurp("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// A long line on the clipboard, pasted by Ctrl+V into a dialog's fields, a note, the cell
// editor and the formula bar: each box keeps what it can hold (a reference and a search
// text 255 characters, a note and an entry a cell's 32,767) and the status bar says the
// rest was left out; the window answers all along and its memory stays bounded.
TEST_F(RealClipboard, ALongPasteKeepsWhatEachBoxHolds) {
  // Digits, Hebrew, Latin and Chinese, with blanks: the pieces of many directions the
  // window shapes.
  const std::string piece = "0123456789 \u05e9\u05dc\u05d5\u05dd abc \u4e2d\u6587\u5b57 ";
  const std::size_t piece_chars = core::text::char_count(piece);
  auto leading = [&](std::size_t chars) {
    std::string out;
    for (std::size_t n = 0; n + piece_chars <= chars; n += piece_chars) out += piece;
    const std::size_t have = core::text::char_count(out);
    return out + piece.substr(0, core::text::byte_offset(piece, chars - have));
  };
  const double start_mb = resident_mb(u.p.pid());
  double peak_mb = start_mb;
  auto chars_of = [](const json& v) { return v.is_string() ? core::text::char_count(v.get<std::string>()) : 0; };
  const auto note = [](const std::string& n) {
    return "Only the first " + n + " characters were kept: the box holds no more.";
  };
  struct Road {
    const char* what;
    std::function<void()> open;        // gives the box the keyboard
    std::function<json()> read;        // what the box holds
    std::size_t limit;
    std::function<void()> close;       // commits or cancels; after it `stored` reads the result
    std::function<json()> stored;
  };
  // A dialog's field: opened by `chord` at D4, its text under `key`, closed by Escape.
  auto dialog_road = [&](const char* what, std::string chord, std::string name, std::string key, std::size_t limit) {
    return Road{what,
                [&u = u, chord, name] {
                  ASSERT_EQ(u.p.call("selection.set", {{"range", "D4"}})["ok"], true);
                  u.keys({chord});
                  ASSERT_TRUE(until([&] { return u.dialog()["name"] == name; }));
                },
                [&u = u, key] { return u.dialog()["values"][key]; }, limit,
                [&u = u] {
                  u.keys({"Escape"});
                  ASSERT_TRUE(until([&] { return u.dialog().is_null(); }));
                },
                {}};
  };
  const std::vector<Road> roads = {
      dialog_road("Go To", "ctrl+g", "goTo", "reference", 255),
      dialog_road("Find what", "ctrl+f", "find", "what", 255),
      dialog_road("a note", "shift+F2", "note", "text", 32767),
      {"the cell editor",
       [&] {
         ASSERT_EQ(u.p.call("selection.set", {{"range", "B2"}})["ok"], true);
         u.keys({"F2"});
         ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_object(); }));
       },
       [&] { return u.inspect()["edit"]["text"]; }, 32767,
       [&] { u.keys({"Return"}); ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }, 20s)); },
       [&] { return u.cell("B2")["value"]; }},
      {"the formula bar",
       [&] {
         // The edit begun in the cell moves to the bar on a click in it.
         ASSERT_EQ(u.p.call("selection.set", {{"range", "C3"}})["ok"], true);
         u.keys({"F2"});
         std::optional<Point> bar;
         ASSERT_TRUE(until([&] { return (bar = u.item("tallymor.formula_bar")).has_value(); }));
         u.click(*bar);
         ASSERT_TRUE(until([&] { return u.inspect()["edit"]["formulaBar"] == true; }));
       },
       [&] { return u.inspect()["edit"]["text"]; }, 32767,
       [&] { u.keys({"Return"}); ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }, 20s)); },
       [&] { return u.cell("C3")["value"]; }},
  };
  for (const std::size_t mb : {10, 50}) {
    std::string text;
    text.reserve(mb << 20);
    while (text.size() < (mb << 20)) text += piece;
    ClipboardOwner owner(text);
    ASSERT_TRUE(owner.owns());
    text = std::string();
    // The cells edited start empty, so what they hold after is this paste's.
    for (const char* at : {"B2", "C3"}) ASSERT_EQ(u.p.call("cell.set", {{"cell", at}, {"input", ""}})["ok"], true);
    for (const Road& road : roads) {
      SCOPED_TRACE(std::to_string(mb) + " MB into " + road.what);
      road.open();
      if (HasFatalFailure()) return;
      const double pressed = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
      xdotool({"key", "ctrl+v"});
      // Every inspection is answered promptly while the paste is read and taken in.
      json held;
      std::chrono::milliseconds slowest{0};
      const bool kept = until([&] {
        const auto asked = Clock::now();
        held = road.read();
        slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked));
        peak_mb = std::max(peak_mb, resident_mb(u.p.pid()));
        return chars_of(held) == road.limit;
      }, 60s);
      ASSERT_TRUE(kept) << chars_of(held) << " characters; " << u.p.stderr_text();
      EXPECT_EQ(held.get<std::string>(), leading(road.limit));
      EXPECT_LT(slowest, 3s) << "the window stopped answering";
      std::printf("%zu MB into %s: the slowest answer %lld ms\n", mb, road.what, static_cast<long long>(slowest.count()));
      const json seen = u.inspect();
      EXPECT_EQ(seen["statusNote"], note(road.limit == 255 ? "255" : "32,767"));
      EXPECT_GE(seen["statusNoteAt"].get<double>(), pressed - 1000) << "said before this paste";
      // A key after the paste is answered as quickly.
      const auto asked = Clock::now();
      u.keys({"End"});
      EXPECT_LT(Clock::now() - asked, 3s);
      road.close();
      if (HasFatalFailure()) return;
      if (road.stored) {
        EXPECT_EQ(road.stored(), leading(road.limit));
      }
    }
  }
  EXPECT_LT(peak_mb - start_mb, 300) << "from " << start_mb << " MB";
  std::printf("resident memory: %.0f MB at the start, %.0f MB at the most\n", start_mb, peak_mb);
  EXPECT_TRUE(u.p.alive());
}

// A table from another spreadsheet program with the numbers it records beside the shown
// text: real Ctrl+V brings the numbers, with the formats the same paste through the
// command gives (the command reads the same HTML).
TEST_F(RealClipboard, APastedTableKeepsTheNumbersItRecords) {
  const std::vector<std::pair<std::string, double>> cells = {
      {"1/2", 0.5},       {"3/4", 0.75}, {"1-2", -1},     {"1 234,50", 1234.5},
      {"15/03/2023", 45000}, {"7 items", 7}, {"12.5%", 0.125}};
  std::string text, html = "<html><body><table><tr>";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    text += (i ? "\t" : "") + cells[i].first;
    // The second cell as one other program writes it.
    const char* attr = i == 1 ? "sdval" : "x:num";
    html += "<td " + std::string(attr) + "=\"" + json(cells[i].second).dump() + "\">" + cells[i].first + "</td>";
  }
  text += "\n";
  html += "</tr></table></body></html>";
  ClipboardOwner owner(text, html);
  ASSERT_TRUE(owner.owns());

  paste_at("A1");
  ASSERT_TRUE(settled(5s));
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "edit.paste"}, {"params", {{"at", "A3"}, {"text", text}, {"html", html}}}})["ok"],
            true);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string col(1, static_cast<char>('A' + i));
    const json window = cell(col + "1"), command = cell(col + "3");
    EXPECT_EQ(window["value"], cells[i].second) << cells[i].first;
    EXPECT_EQ(window["style"].value("number_format", json()).dump(), command["style"].value("number_format", json()).dump())
        << cells[i].first;
    EXPECT_EQ(window["text"], command["text"]) << cells[i].first;
  }
}

// The picker's processes among the program's children.
std::vector<pid_t> pickers_of(pid_t parent) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  while (dirent* e = proc ? ::readdir(proc) : nullptr) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(zenity)") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z") found.push_back(pid);
  }
  if (proc) ::closedir(proc);
  return found;
}

bool running(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// The program with the desktop's file picker.
class RealPicker : public RealInput {
 protected:
  RealPicker() : RealInput(zenity().empty() ? std::string() : "#!/bin/sh\nexec " + zenity() + " \"$@\"\n") {}
  void SetUp() override {
    if (zenity().empty()) GTEST_SKIP() << "zenity is not installed";
    RealInput::SetUp();
  }
  static std::string zenity() {
    std::string path = run_tool("sh", {"-c", "command -v zenity"});
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
  }
  // With the picker `chord` opens showing, the window answers, and a termination closes
  // the picker, drops the unsaved change with a warning as every termination does, and
  // ends the program at once.
  void ended_while_open(const std::string& chord) {
    ended_while_shown([&] { xdotool({"key", chord}); });
  }
  // The same for the picker `show` opens.
  template <class Show>
  void ended_while_shown(Show show) {
    ASSERT_EQ(u.p.call("cell.set", {{"cell", "A1"}, {"input", "unsaved work"}})["ok"], true);
    xdotool({"windowfocus", "--sync", u.window});
    show();
    std::vector<pid_t> pickers;
    ASSERT_TRUE(until([&] { return !(pickers = pickers_of(u.p.pid())).empty(); }, 10s)) << u.p.stderr_text();
    for (int i = 0; i < 5; ++i) {
      const auto asked = Clock::now();
      EXPECT_TRUE(u.inspect()["grid"].is_array());
      EXPECT_LT(Clock::now() - asked, 500ms);
      std::this_thread::sleep_for(100ms);
    }
    quit_by_test = true;
    ::kill(u.p.pid(), SIGTERM);
    EXPECT_EQ(u.p.wait_exit(2s), 0);
    EXPECT_NE(u.p.stderr_text().find("quitting on SIGTERM: unsaved changes to 'Book1' are dropped"), std::string::npos)
        << u.p.stderr_text();
    for (pid_t picker : pickers) EXPECT_TRUE(until([&] { return !running(picker); }, 2s)) << "the picker outlived the program";
  }
};

TEST_F(RealPicker, AnOpenPickerLeavesTheWindowAnsweringAndEndable) { ended_while_open("ctrl+o"); }
TEST_F(RealPicker, ASavePickerLeavesTheWindowAnsweringAndEndable) { ended_while_open("ctrl+s"); }

// The pickers the File view's Export, Save a Copy's OK with no path typed and Insert
// Picture's Browse… open.
TEST_F(RealPicker, AnExportPickerLeavesTheWindowAnsweringAndEndable) {
  ended_while_shown([&] {
    ASSERT_TRUE(u.click_file_page("Export"));
    std::optional<Point> at;
    ASSERT_TRUE(until([&] { return (at = u.item("backstage/export/action:CSV (Comma delimited)")).has_value(); }))
        << u.inspect()["accessible"];
    u.click(*at);
  });
}
TEST_F(RealPicker, ASaveACopyPickerLeavesTheWindowAnsweringAndEndable) {
  ended_while_shown([&] {
    ASSERT_TRUE(u.open("saveCopy"));
    u.keys({"Return"});
  });
}
TEST_F(RealPicker, APicturePickerLeavesTheWindowAnsweringAndEndable) {
  ended_while_shown([&] {
    ASSERT_TRUE(u.open("insertPicture"));
    std::optional<Point> at;
    ASSERT_TRUE(until([&] { return (at = u.item("insertPicture/browse")).has_value(); })) << u.inspect()["accessible"];
    u.click(*at);
  });
}

}  // namespace
