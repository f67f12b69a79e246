// Where a person's keys go: to the message box over a refused entry while it shows, and
// to the dialog field Tab moves to, through the X server (xdotool), as they come and read
// by the program in one go (it was stopped while they came).
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

#include "program.h"
#include "person.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;

// The program's window at the screen's corner with the keyboard; each case ends finding
// it alive, with no assertion on its standard error, and quitting when told.
class RealFocus : public ::testing::Test {
 protected:
  Program p{{}, 0, false};

  void SetUp() override {
    if (!std::getenv("TALLYMOR_EXE")) GTEST_SKIP() << "TALLYMOR_EXE must name the program";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(p.started() && p.connect()) << p.stderr_text();
    ASSERT_TRUE(until([&] { return inspect()["grid"].is_array(); }));
    window_ = xdotool({"search", "--sync", "--pid", std::to_string(p.pid())});
    window_ = window_.substr(0, window_.find('\n'));
    ASSERT_FALSE(window_.empty());
    xdotool({"windowmove", "--sync", window_, "0", "0"});
    xdotool({"windowfocus", "--sync", window_});
  }
  void TearDown() override {
    if (window_.empty()) return;
    const std::string err = p.stderr_text();
    EXPECT_EQ(err.find("Assertion"), std::string::npos) << err;
    EXPECT_TRUE(p.alive());
    EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
    EXPECT_EQ(p.wait_exit(20s), 0);
  }

  json inspect() { return p.call("ui.inspect")["result"]; }
  json value(const std::string& cell) { return p.call("cell.get", {{"cell", cell}})["result"]["value"]; }
  void type(const std::string& text) { xdotool({"type", "--delay", "40", text}); }
  void key(const std::string& name) { xdotool({"key", "--delay", "40", name}); }
  // What `send` types reaches the program together: it is stopped while the keys come.
  void in_one_go(bool one_go, const std::function<void()>& send) {
    if (one_go) ::kill(p.pid(), SIGSTOP);
    send();
    if (one_go) ::kill(p.pid(), SIGCONT);
  }

 private:
  std::string window_;
};

// While the message over a refused entry shows, the keys are its own: Escape, Return and
// keypad Enter close it and leave the entry open with its text, for correction; what is
// typed meanwhile reaches nothing. For a formula that does not read and for a value a Stop
// rule refuses, as the keys come and read in one go.
TEST_F(RealFocus, AMessageOverARefusedEntryTakesTheKeys) {
  ASSERT_EQ(p.call("engine.execute", {{"command", "data.validation"},
                                      {"params", {{"range", "F6"},
                                                  {"type", "whole"},
                                                  {"operator", "between"},
                                                  {"formula1", "1"},
                                                  {"formula2", "10"},
                                                  {"errorStyle", "stop"},
                                                  {"errorTitle", "Quantity"},
                                                  {"errorMessage", "From 1 to 10."}}}})["ok"],
            true);
  struct Case {
    const char* cell;
    const char* entry;
    const char* title;
    const char* close;  // the key that closes the message
    bool one_go;
  };
  const Case cases[] = {
      {"D4", "=A1*2+", "Tallymor", "Escape", false},   {"D4", "=A1*2+", "Tallymor", "Return", false},
      {"D4", "=A1*2+", "Tallymor", "KP_Enter", false}, {"D4", "=A1*2+", "Tallymor", "Return", true},
      {"F6", "99", "Quantity", "Escape", false},       {"F6", "99", "Quantity", "Return", false},
      {"F6", "99", "Quantity", "KP_Enter", false},     {"F6", "99", "Quantity", "KP_Enter", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cell) + " " + c.close + (c.one_go ? ", read in one go" : ""));
    p.call("selection.set", {{"range", c.cell}});
    // Typed while the message shows: a digit and letters of other scripts.
    const std::string meanwhile = "3\u00fc\u00df";
    in_one_go(c.one_go, [&] {
      type(c.entry);
      key("Return");
      if (!c.one_go) until([&] { return inspect()["message"].is_object(); });
      type(meanwhile);
      key(c.close);
    });
    // Waits for the entry itself: keys read in one go may still be unread by the X
    // client when the first answer comes, with nothing pending and no message yet.
    json seen;
    EXPECT_TRUE(until([&] {
      seen = inspect();
      return seen["message"].is_null() && seen["pendingInput"] == 0 && seen["edit"]["text"] == c.entry;
    })) << seen["message"] << " " << seen["edit"];
    EXPECT_EQ(seen["edit"]["text"], c.entry) << seen["edit"];
    EXPECT_EQ(seen["edit"]["cell"], c.cell) << seen["edit"];
    EXPECT_EQ(seen["mode"], "Edit");
    EXPECT_TRUE(value(c.cell).is_null()) << value(c.cell);
    // The message named the entry's fault under its title.
    key("Return");
    EXPECT_TRUE(until([&] { return inspect()["message"]["title"] == c.title; })) << inspect()["message"];
    key("Escape");
    EXPECT_TRUE(until([&] { return inspect()["message"].is_null(); }));
    key("Escape");
    EXPECT_TRUE(until([&] { return inspect()["edit"].is_null(); })) << inspect()["edit"];
  }

  // Corrected after the message, the entry goes in.
  for (const auto& [cell, entry, fix, want] : {std::tuple{"D4", "=A1*2+", "5", json(5)}, std::tuple{"F6", "99", "\b\b7", json(7)}}) {
    p.call("selection.set", {{"range", cell}});
    type(entry);
    key("Return");
    ASSERT_TRUE(until([&] { return inspect()["message"].is_object(); }));
    key("Escape");
    ASSERT_TRUE(until([&] { return inspect()["message"].is_null(); }));
    for (char ch : std::string_view(fix)) ch == '\b' ? key("BackSpace") : type(std::string(1, ch));
    key("Return");
    EXPECT_TRUE(until([&] { return value(cell) == want; })) << cell << ": " << value(cell) << " " << inspect()["message"];
  }
}

// A key typed right after Tab goes to the field Tab moves to: Goal Seek's "To value" and
// Find and Replace's "Replace with", read in one go (as a password manager or a fast
// typist sends them) and as they come.
TEST_F(RealFocus, TheFieldTabMovesToTakesTheKeysTypedRightAfter) {
  struct Case {
    const char* dialog;
    json args;
    const char* first;  // the field with the keyboard as the dialog opens
    const char* first_typed;
    const char* next;   // the field Tab moves to
    const char* typed;
    bool one_go;
  };
  const Case cases[] = {
      {"goalSeek", json::object(), "set", "", "to", "125", true},
      {"goalSeek", json::object(), "set", "B7", "to", "3.75", true},
      {"goalSeek", json::object(), "set", "", "to", "7e3", false},
      {"find", {{"replace", true}}, "what", "Cr\u00e8me", "with", "br\u00fbl\u00e9e", true},
      {"find", {{"replace", true}}, "what", "Stra\u00dfe", "with", "Gasse", true},
      {"find", {{"replace", true}}, "what", "\u00c9t\u00e9", "with", "hiver", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dialog) + " " + c.typed + (c.one_go ? ", read in one go" : ""));
    p.call("selection.set", {{"range", "C3"}});
    json open = c.args;
    open["name"] = c.dialog;
    p.call("ui.dialog", open);
    auto values = [&] { return inspect()["dialog"]["values"]; };
    ASSERT_TRUE(until([&] { return inspect()["dialog"]["name"] == c.dialog; }));
    const std::string first_was = values().value(c.first, "");
    in_one_go(c.one_go, [&] {
      if (*c.first_typed) type(c.first_typed);
      xdotool({"key", "Tab", "type", "--delay", "40", c.typed});
    });
    const std::string first_want = *c.first_typed ? c.first_typed : first_was;
    EXPECT_TRUE(until([&] { return values()[c.next] == c.typed; })) << values();
    EXPECT_EQ(values()[c.first], first_want) << values();
    p.call("ui.dialog.cancel");
    ASSERT_TRUE(until([&] { return inspect()["dialog"].is_null(); }));
  }
}

// Find and Replace keeps its place while rows come and go (Replace's row, a refusal's
// message), so a click aimed at a field lands on it; and keys typed after a click that
// hit no field still reach the field that had the keyboard.
TEST_F(RealFocus, FindAndReplaceStaysWhereItIsAndAMissedClickKeepsTheKeys) {
  auto centre = [&](const std::string& id) -> std::optional<std::pair<int, int>> {
    const json all = inspect()["accessible"];
    for (const auto& e : all)
      if (e["id"] == id) {
        const json& r = e["rect"];
        return std::pair{static_cast<int>(r[0].get<double>() + r[2].get<double>() / 2),
                         static_cast<int>(r[1].get<double>() + r[3].get<double>() / 2)};
      }
    return std::nullopt;
  };
  auto click = [&](std::pair<int, int> at) {
    xdotool({"mousemove", "--sync", std::to_string(at.first), std::to_string(at.second)});
    xdotool({"click", "1"});
  };
  auto values = [&] { return inspect()["dialog"]["values"]; };
  key("ctrl+f");
  ASSERT_TRUE(until([&] { return inspect()["dialog"]["name"] == "find" && centre("field:what"); })) << inspect()["accessible"];
  // Shown for a few frames: its place is taken once it has its size.
  std::this_thread::sleep_for(300ms);
  const auto what = *centre("field:what");
  const auto replace = centre("find/mode:Replace");
  ASSERT_TRUE(replace);
  click(*replace);
  ASSERT_TRUE(until([&] { return centre("field:with").has_value(); })) << inspect()["accessible"];
  EXPECT_EQ(centre("field:what"), what) << "the field moved as the Replace row came";
  // Aimed where the field stood when the dialog opened.
  click(what);
  type("bread");
  EXPECT_TRUE(until([&] { return values()["what"] == "bread"; })) << values();
  // A click beside the mode buttons hits no field: the keys still reach "Find what".
  click({replace->first + 60, replace->second});
  type("s");
  EXPECT_TRUE(until([&] { return values()["what"] == "breads"; })) << values();
  // A refusal's message comes and goes; the dialog stays put.
  key("Return");
  ASSERT_TRUE(until([&] { return inspect()["message"].is_object(); }));
  key("Escape");
  ASSERT_TRUE(until([&] { return inspect()["message"].is_null(); }));
  EXPECT_EQ(centre("field:what"), what);
  const auto with = centre("field:with");
  ASSERT_TRUE(with);
  click(*with);
  type("roll");
  EXPECT_TRUE(until([&] { return values()["with"] == "roll"; })) << values();
  EXPECT_EQ(values()["what"], "breads");
  key("Escape");
  EXPECT_TRUE(until([&] { return inspect()["dialog"].is_null(); }));
}

}  // namespace
