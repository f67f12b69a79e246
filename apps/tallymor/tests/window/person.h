#pragma once
// A person at the real program's window: xdotool presses the keys and moves the pointer
// through the X server (its test extension); the control port only reads what happened.
// Shared by the window tests that work the program as a person does.
#include <gtest/gtest.h>

#include "program.h"

#include <X11/Xlib.h>
// Xlib's macros would rename the value and node kinds of any of our headers read after
// this one (test files share a unit).
#undef Bool
#undef None
#undef Status
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace window_program {

// Runs `tool` with `args` (no shell, found on the PATH) and waits for it; its standard
// output.
inline std::string run_tool(const std::string& tool, std::vector<std::string> args) {
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  args.insert(args.begin(), tool);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const bool spawned = posix_spawnp(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; spawned && (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (spawned) ::waitpid(pid, nullptr, 0);
  return text;
}

// xdotool, which works the keyboard and the pointer through the X server.
inline std::string xdotool(std::vector<std::string> args) { return run_tool("xdotool", std::move(args)); }

inline bool have_xdotool() { return !xdotool({"version"}).empty(); }

// Gives é and É a key of their own on the X server. xdotool types a character missing
// from the keymap by binding it to a spare key for a moment and unbinding it at once; a
// busy program reads the key after the unbinding and gets nothing.
inline bool bind_accented_letters() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  KeySym pair[2] = {XStringToKeysym("eacute"), XStringToKeysym("Eacute")};
  bool bound = XKeysymToKeycode(d, pair[0]) != 0;
  int lo = 0, hi = 0, per = 0;
  XDisplayKeycodes(d, &lo, &hi);
  KeySym* map = bound ? nullptr : XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
  for (int code = hi; map && !bound && code >= lo; --code) {
    const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - lo) * per;
    if (std::all_of(syms, syms + per, [](KeySym k) { return k == NoSymbol; })) {
      XChangeKeyboardMapping(d, code, 2, pair, 1);
      bound = true;
    }
  }
  if (map) XFree(map);
  XSync(d, False);
  XCloseDisplay(d);
  return bound;
}

// Takes é and É off the key bind_accented_letters gave them: xdotool then binds é to a
// spare key for each press and unbinds it straight after, as it does on a desktop whose
// keyboard has no é.
inline bool unbind_accented_letters() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym("eacute"));
  KeySym none[2] = {NoSymbol, NoSymbol};
  if (code != 0) XChangeKeyboardMapping(d, code, 2, none, 1);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

// Slows the program down while it lives: the program shares one core with a busy loop,
// at a lower priority. Every thread of it (a thread's priority is its own) and the loop
// are bound to the last core this test may use; the program stays there after.
class Slowed {
 public:
  explicit Slowed(pid_t pid) {
    cpu_set_t mine;
    int core = -1;
    if (::sched_getaffinity(0, sizeof mine, &mine) == 0)
      for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &mine)) core = c;
    if (core < 0) {
      error_ = "no core to share";
      return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      const int tid = std::stoi(task.path().filename().string());
      if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 5) != 0 ||
          ::sched_setaffinity(tid, sizeof one, &one) != 0)
        error_ += "thread " + std::to_string(tid) + " cannot be slowed; ";
    }
    spin_ = std::thread([this, one] {
      ::sched_setaffinity(0, sizeof one, &one);
      while (busy_.load(std::memory_order_relaxed)) {
      }
    });
  }
  ~Slowed() {
    busy_ = false;
    if (spin_.joinable()) spin_.join();
  }
  Slowed(const Slowed&) = delete;
  Slowed& operator=(const Slowed&) = delete;
  // Empty when every thread was slowed.
  const std::string& error() const { return error_; }

 private:
  std::atomic<bool> busy_{true};
  std::thread spin_;
  std::string error_;
};

struct Point {
  float x = 0, y = 0;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
};

// The program, its window and readers of its state.
class Person {
 public:
  // No file picker: where one is needed, the window asks for the path itself; or the
  // script given, run as the picker.
  explicit Person(std::string picker_script = {}) : p({}, 0, false, std::move(picker_script)) {}
  Program p;
  std::string window;  // X window id, decimal

  bool start() {
    if (!p.started() || !p.connect()) return false;
    if (!until([&] { return inspect()["grid"].is_array(); })) return false;
    window = xdotool({"search", "--sync", "--pid", std::to_string(p.pid())});
    if (auto nl = window.find('\n'); nl != std::string::npos) window.resize(nl);
    if (window.empty()) return false;
    xdotool({"windowmove", "--sync", window, "0", "0"});
    xdotool({"windowfocus", "--sync", window});
    return true;
  }

  json inspect() { return p.call("ui.inspect")["result"]; }
  json doc() { return p.call("document.inspect")["result"]; }
  json cell(const std::string& ref) { return p.call("cell.get", {{"cell", ref}})["result"]; }

  // Keys as xdotool names them ("ctrl+b", "Return", "shift+Right"), one after another.
  void keys(std::initializer_list<std::string> names) {
    std::vector<std::string> args = {"key", "--delay", "40"};
    args.insert(args.end(), names.begin(), names.end());
    xdotool(args);
  }
  void type(const std::string& text) { xdotool({"type", "--delay", "40", text}); }
  // Selects `cell`, types `text` and Return with `delay` ms between keys.
  void enter_at(const std::string& cell, const std::string& text, const std::string& delay) {
    p.call("selection.set", {{"range", cell}});
    xdotool({"type", "--delay", delay, text});
    xdotool({"key", "--delay", delay, "Return"});
  }
  // xdotool's --sync waits for the pointer to move, and for many seconds when it is there
  // already.
  void move(Point at) {
    const std::pair<long, long> to{std::lround(at.x), std::lround(at.y)};
    if (to == pointer_) return;
    xdotool({"mousemove", "--sync", std::to_string(to.first), std::to_string(to.second)});
    pointer_ = to;
  }
  // A quick click: press and release with no pause between them.
  void click(Point at) {
    move(at);
    xdotool({"click", "1"});
  }

  // The centre of a cell on screen: the grid's cells start where the window reports, in
  // columns of the standard width and rows of the standard height at 100 %.
  std::optional<Point> cell_centre(int col, int row) {
    json grid = inspect()["grid"];
    if (!grid.is_array()) return std::nullopt;
    return Point{grid[0].get<float>() + (static_cast<float>(col) + 0.5f) * kColumn,
                 grid[1].get<float>() + (static_cast<float>(row) + 0.5f) * kRow};
  }
  static constexpr float kColumn = 51.2f, kRow = 16.f;

 private:
  std::optional<std::pair<long, long>> pointer_;  // where xdotool last put the pointer

 public:

  // The centre of what the window reports to accessibility under `id` ("dv_list/No").
  std::optional<Point> item(const std::string& id) {
    const json all = inspect()["accessible"];
    for (const auto& e : all)
      if (e["id"] == id) {
        const json& r = e["rect"];
        return Point{r[0].get<float>() + r[2].get<float>() / 2, r[1].get<float>() + r[3].get<float>() / 2};
      }
    return std::nullopt;
  }
  // The centre of the ribbon's tab labelled `label` ("Insert").
  std::optional<Point> ribbon_tab(const std::string& label) {
    const json tabs = inspect()["ribbon"]["tabs"];
    for (const auto& t : tabs)
      if (t["label"] == label) {
        const json& r = t["rect"];
        return Point{r[0].get<float>() + r[2].get<float>() / 2, r[1].get<float>() + r[3].get<float>() / 2};
      }
    return std::nullopt;
  }
  json dialog() { return inspect()["dialog"]; }
  // Clicks File, left of the ribbon's Home tab, then the File view's page `page` ("Print").
  bool click_file_page(const std::string& page) {
    const json tabs = inspect()["ribbon"]["tabs"];
    if (!tabs.is_array() || tabs.empty()) return false;
    const json& home = tabs[0]["rect"];
    click({home[0].get<float>() / 2, home[1].get<float>() + home[3].get<float>() / 2});
    if (!until([&] { return inspect()["backstage"].is_string(); })) return false;
    std::optional<Point> at;
    if (!until([&] { return (at = item("backstage_nav/nav:" + page)).has_value(); })) return false;
    click(*at);
    return true;
  }
  // Opens a dialog as its menu entry would and waits for it to show.
  bool open(const std::string& name) {
    p.call("ui.dialog", {{"name", name}});
    return until([&] { return dialog()["name"] == name; });
  }

  // The centre of the last ribbon control with this id (Notes shares its id with Next
  // Comment, which comes first).
  std::optional<Point> last_control(const std::string& id) {
    std::optional<Point> found;
    const json ribbon = inspect()["ribbon"];
    if (ribbon.is_object())
      for (const auto& c : ribbon["controls"])
        if (c["id"] == id) {
          const json& r = c["rect"];
          found = Point{r[0].get<float>() + r[2].get<float>() / 2, r[1].get<float>() + r[3].get<float>() / 2};
        }
    return found;
  }

  // Shows the ribbon's tab `tab` and clicks the last control with this id on it.
  bool click_control(const std::string& tab, const std::string& id) {
    p.call("ui.ribbon", {{"tab", tab}});
    std::optional<Point> at;
    if (!until([&] { return (at = last_control(id)).has_value(); })) return false;
    click(*at);
    return true;
  }

  // The centre of a menu's title in the window's menu bar.
  std::optional<Point> menu_title(const std::string& title) {
    const json m = inspect()["menus"][title];
    if (!m.is_array()) return std::nullopt;
    return Point{m[0].get<float>() + m[2].get<float>() / 2, m[1].get<float>() + m[3].get<float>() / 2};
  }

  // The centre of a ribbon control or an open menu's row, by its inspected id or label.
  std::optional<Point> ribbon_place(std::string_view list, const std::string& id) {
    json ribbon = inspect()["ribbon"];
    if (!ribbon.is_object()) return std::nullopt;
    for (const auto& c : ribbon[std::string(list)]) {
      const json& name = list == "rows" ? c["label"] : c["id"];
      if (name == id) {
        const json& r = c["rect"];
        return Point{r[0].get<float>() + r[2].get<float>() / 2, r[1].get<float>() + r[3].get<float>() / 2};
      }
    }
    return std::nullopt;
  }
};

// Each case starts the program, and ends finding it alive, with no assertion on its
// standard error, and quitting when told.
class RealInput : public ::testing::Test {
 protected:
  // `picker_script`, when given, is run as the file picker.
  explicit RealInput(std::string picker_script = {}) : u(std::move(picker_script)) {}
  Person u;
  void SetUp() override {
    if (!std::getenv("TALLYMOR_EXE")) GTEST_SKIP() << "TALLYMOR_EXE must name the program";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(bind_accented_letters());
    ASSERT_TRUE(u.start()) << u.p.stderr_text();
  }
  void TearDown() override {
    if (!u.p.started() || u.window.empty()) return;
    const std::string err = u.p.stderr_text();
    EXPECT_EQ(err.find("Assertion"), std::string::npos) << err;
    if (quit_by_test) return;
    EXPECT_TRUE(u.p.alive());
    EXPECT_EQ(u.p.call("app.quit", {{"force", true}})["ok"], true);
    EXPECT_EQ(u.p.wait_exit(std::chrono::seconds(20)), 0);
  }
  // The case itself quit the program, and checked how it ended.
  bool quit_by_test = false;
};

}  // namespace window_program
