// What a person types into the program's fields stays as typed, whatever the characters'
// plane; the File view's name takes the keyboard, all selected, as it opens; a dialog
// reopened right after Escape takes the typing. Through the X server (xdotool), as the
// keys come and read in one go (the program stopped while they came).
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "person.h"
#include "program.h"
#include "ui/dialogs/state.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;

// Six scripts, emoji, a mathematical letter, an ideograph of plane 2 and a flag.
const std::string kSample =
    "\u03a9\u03bc\u03ad\u03b3\u03b1 \u0416\u0443\u043a \u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 "
    "\u6771\u4eac \u0928\u092e\u0938\u094d\u0924\u0947 \U0001F600\U0001F950\U0001D49C\U00020000\U0001F1EB\U0001F1F7";

class RealFields : public RealInput {
 protected:
  // What `send` types reaches the program together: it is stopped while the keys come.
  void in_one_go(bool one_go, const std::function<void()>& send) {
    if (one_go) ::kill(u.p.pid(), SIGSTOP);
    send();
    if (one_go) ::kill(u.p.pid(), SIGCONT);
  }
  json values() { return u.dialog()["values"]; }
  // The number format code the Format Cells dialog holds.
  json format_code() { return u.dialog()["values"]["style"]["num_fmt"]; }
  bool no_dialog() {
    u.p.call("ui.dialog.cancel");
    return until([&] { return u.dialog().is_null(); });
  }
};

// Every field of the dialogs and the File view stores the sample exactly, typed a key at a
// time and read in one go.
TEST_F(RealFields, EveryFieldKeepsWhatIsTyped) {
  struct Case {
    const char* field;
    std::function<bool()> open;       // shows the field with the keyboard in it
    std::vector<std::string> before;  // keys that move the keyboard to the field
    std::function<json()> read;
  };
  auto dialog = [&](const char* name, json args = json::object()) {
    return [this, name, args] {
      json open = args;
      open["name"] = name;
      u.p.call("ui.dialog", open);
      return until([&] { return u.dialog()["name"] == name; });
    };
  };
  auto value = [&](const char* key) { return [this, key] { return values()[key]; }; };
  const Case cases[] = {
      {"Find what", dialog("find"), {}, value("what")},
      {"Replace with", dialog("find", {{"replace", true}}), {"Tab"}, value("with")},
      {"new note",
       [&] {
         u.p.call("selection.set", {{"range", "C3"}});
         u.keys({"shift+F2"});
         return until([&] { return u.dialog()["name"] == "note"; });
       },
       {},
       value("text")},
      {"comment", dialog("comment"), {}, value("text")},
      {"Rename Sheet", dialog("renameSheet"), {}, value("name")},
      {"Go To", dialog("goTo"), {}, value("reference")},
      {"Insert Link", dialog("insertLink"), {}, value("text")},
      {"Save As name and path",
       [&] {
         u.keys({"F12"});
         return until([&] { return u.inspect()["pathEntry"].is_object(); });
       },
       {},
       [&] { return u.inspect()["pathEntry"]["text"]; }},
  };
  for (const Case& c : cases)
    for (const bool one_go : {false, true}) {
      SCOPED_TRACE(std::string(c.field) + (one_go ? ", read in one go" : ", as the keys come"));
      ASSERT_TRUE(c.open()) << u.inspect()["dialog"];
      in_one_go(one_go, [&] {
        for (const auto& k : c.before) u.keys({k});
        u.type(kSample);
      });
      json seen;
      EXPECT_TRUE(until([&] { return (seen = c.read()) == kSample; }, 10s)) << seen;
      if (u.inspect()["backstage"].is_string()) {
        // The first Escape leaves the name, the second closes the view.
        u.keys({"Escape", "Escape"});
        EXPECT_TRUE(until([&] { return u.inspect()["backstage"].is_null(); }));
      }
      EXPECT_TRUE(no_dialog());
    }
}

// A custom number format keeps its text in quotes; the filter's search box finds a value
// by its emoji.
TEST_F(RealFields, TheFormatCodeAndTheFilterSearchKeepWhatIsTyped) {
  const std::string code = "0.00 \"\U0001F950\U0001D49C\U0001F1EB\U0001F1F7\"";
  for (const bool one_go : {false, true}) {
    SCOPED_TRACE(one_go ? "read in one go" : "as the keys come");
    u.p.call("selection.set", {{"range", "B2"}});
    u.keys({"ctrl+1"});
    ASSERT_TRUE(until([&] { return u.dialog()["name"] == "formatCells"; }));
    in_one_go(one_go, [&] { u.type(code); });
    json seen;
    EXPECT_TRUE(until([&] { return (seen = format_code()) == code; }, 10s)) << u.dialog()["values"]["style"];
    ASSERT_TRUE(no_dialog());
  }

  for (const auto& [cell, text] : {std::pair{"D1", "Cake"}, {"D2", "\U0001F600 party"}, {"D3", "plain"},
                                   {"D4", "\U0001F600\U0001F950"}})
    ASSERT_EQ(u.p.call("cell.set", {{"cell", cell}, {"input", text}})["ok"], true);
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "data.filter"}, {"params", {{"range", "D1:D4"}}}})["ok"], true);
  u.p.call("selection.set", {{"range", "D1"}});
  u.keys({"alt+Down"});
  ASSERT_TRUE(until([&] { return u.item("filter_menu/all").has_value(); }));
  u.type("\U0001F600");
  // Only the values holding the emoji are listed.
  EXPECT_TRUE(until([&] {
    return u.item("filter_menu/value:\U0001F600 party") && u.item("filter_menu/value:\U0001F600\U0001F950") &&
           !u.item("filter_menu/value:plain");
  })) << u.inspect()["accessible"];
  u.keys({"Escape"});
}

// Replace All writes an emoji replacement exactly, and Find finds an emoji, typed into the
// dialog as a person types.
TEST_F(RealFields, ReplaceAllAndFindWithEmoji) {
  for (const auto& [cell, text] : {std::pair{"A1", "Fresh Bread today"}, {"A2", "Rye Bread"}, {"A3", "bread roll"}})
    ASSERT_EQ(u.p.call("cell.set", {{"cell", cell}, {"input", text}})["ok"], true);
  u.p.call("selection.set", {{"range", "A1"}});
  u.keys({"ctrl+h"});
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "find"; }));
  u.type("Bread");
  u.keys({"Tab"});
  u.type("\U0001F950 loaf");
  ASSERT_TRUE(until([&] { return values()["with"] == "\U0001F950 loaf"; })) << values();
  ASSERT_TRUE(until([&] { return u.item("find/Replace All").has_value(); })) << u.inspect()["accessible"];
  u.click(*u.item("find/Replace All"));
  EXPECT_TRUE(until([&] { return u.cell("A2")["value"] == "Rye \U0001F950 loaf"; })) << u.cell("A2");
  EXPECT_EQ(u.cell("A1")["value"], "Fresh \U0001F950 loaf today");
  EXPECT_EQ(u.cell("A3")["value"], "\U0001F950 loaf roll");
  ASSERT_TRUE(no_dialog());

  // Find: the emoji typed finds the cell holding it.
  ASSERT_EQ(u.p.call("cell.set", {{"cell", "C9"}, {"input", "\U0001F600 here"}})["ok"], true);
  u.p.call("selection.set", {{"range", "A1"}});
  u.keys({"ctrl+f"});
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "find"; }));
  u.type("\U0001F600");
  ASSERT_TRUE(until([&] { return values()["what"] == "\U0001F600"; })) << values();
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return u.doc()["activeCell"] == "C9"; })) << u.doc()["activeCell"] << u.inspect()["message"];
  EXPECT_TRUE(u.inspect()["message"].is_null()) << u.inspect()["message"];
  ASSERT_TRUE(no_dialog());
}

// F12, Ctrl+A and a name: the file gets that name, at once and after a pause, at each of
// three openings of the File view's Save As page.
TEST_F(RealFields, SaveAsTakesTheNameTyped) {
  for (int opening = 1; opening <= 3; ++opening)
    for (const bool pause : {false, true}) {
      const std::string name = "Budget" + std::to_string(opening) + (pause ? "p" : "n");
      SCOPED_TRACE(name);
      if (pause) {
        u.keys({"F12"});
        ASSERT_TRUE(until([&] { return u.inspect()["pathEntry"].is_object(); }));
        std::this_thread::sleep_for(800ms);
        u.keys({"ctrl+a"});
        u.type(name);
      } else {
        xdotool({"key", "--delay", "40", "F12", "ctrl+a", "type", "--delay", "40", name});
      }
      ASSERT_TRUE(until([&] { return u.inspect()["pathEntry"]["text"] == name; })) << u.inspect()["pathEntry"];
      // A bare name goes to the program's working folder, shared with other runs: a file
      // left there would be asked about instead of written.
      const fs::path file = fs::path(u.inspect()["pathEntry"]["folder"].get<std::string>()) / (name + ".xlsx");
      fs::remove(file);
      u.keys({"Return"});
      EXPECT_TRUE(until([&] { return u.inspect()["backstage"].is_null() && fs::exists(file); }))
          << file << u.inspect()["message"];
      EXPECT_EQ(u.inspect()["title"].get<std::string>().rfind(name, 0), 0u) << u.inspect()["title"];
      fs::remove(file);
    }
}

// A dialog reopened by the key that follows Escape takes what is typed next, at once and
// after a pause.
TEST_F(RealFields, ADialogReopenedRightAfterEscapeTakesTheTyping) {
  struct Case {
    const char* key;
    const char* dialog;
    std::function<json()> read;
  };
  const Case cases[] = {
      {"ctrl+h", "find", [&] { return values()["what"]; }},
      {"ctrl+f", "find", [&] { return values()["what"]; }},
      {"shift+F2", "note", [&] { return values()["text"]; }},
      {"ctrl+1", "formatCells", [&] { return format_code(); }},
  };
  for (const Case& c : cases)
    for (const bool at_once : {true, false}) {
      SCOPED_TRACE(std::string(c.key) + (at_once ? ", at once" : ", after a pause"));
      u.p.call("selection.set", {{"range", "E5"}});
      u.keys({c.key});
      ASSERT_TRUE(until([&] { return u.dialog()["name"] == c.dialog; })) << u.dialog();
      const std::string word = std::string("w\u00f6rd") + (at_once ? "1" : "2");
      if (at_once) {
        xdotool({"key", "--delay", "40", "Escape", c.key, "type", "--delay", "40", word});
      } else {
        xdotool({"key", "--delay", "40", "Escape", c.key});
        std::this_thread::sleep_for(1s);
        u.type(word);
      }
      json seen;
      EXPECT_TRUE(until([&] { return (seen = c.read()) == word; })) << seen << " " << u.dialog()["name"];
      ASSERT_TRUE(no_dialog());
    }
}

// Every dialog of the catalogue, opened as an agent opens it: a number typed into the field
// that has the keyboard, then Tab and Shift+Tab twice each by real keys, as they come and
// read in one go. The program lives (a dialog of one field used to free the field's edit
// on Shift+Tab while reading it) and the number stays.
class RealDialogTabs : public RealFields {};

TEST_F(RealDialogTabs, TabAndShiftTabInEveryDialogKeepTheProgramAndTheText) {
  auto typed_keys = [](const json& v) {
    std::vector<std::string> keys;
    if (v.is_object())
      for (const auto& [k, x] : v.items())
        if (x == "4242" || x == 4242) keys.push_back(k);
    return keys;
  };
  std::size_t with_a_field = 0, opened = 0;
  const auto ids = ui::dialogs::dialog_ids();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string id(ids[i]);
    const bool one_go = i % 2 == 1;  // every other dialog takes the keys read in one go
    SCOPED_TRACE(id + (one_go ? ", read in one go" : ", as the keys come"));
    u.p.call("ui.message.dismiss");
    u.p.call("ui.edit.cancel");
    if (u.p.call("ui.dialog", {{"name", id}})["result"]["dialog"] != id) continue;  // a pane, or refused
    ++opened;
    u.type("4242");
    // A dialog without a field shows nothing typed: a second of the clock, not of probes.
    std::vector<std::string> typed;
    for (const auto end = std::chrono::steady_clock::now() + 1s;
         (typed = typed_keys(values())).empty() && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(20ms);
    with_a_field += !typed.empty();
    in_one_go(one_go, [&] { xdotool({"key", "--delay", one_go ? "12" : "40", "Tab", "Tab", "shift+Tab", "shift+Tab"}); });
    ASSERT_TRUE(u.p.alive()) << u.p.stderr_text();
    std::vector<std::string> kept;
    EXPECT_TRUE(until([&] { return (kept = typed_keys(values())) == typed; })) << values();
    EXPECT_TRUE(no_dialog());
  }
  EXPECT_GT(opened, ids.size() / 2);
  EXPECT_GT(with_a_field, opened / 3);
}

// Left, Home, Backspace, Delete and typing act on whole characters (a flag, a family joined
// by ZWJ, a skin tone) by real keys in Find what and in the cell editor: at 20 and 40 ms a
// key, and read in one go.
TEST_F(RealFields, KeysStepOverWholeCharacters) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  struct Row {
    std::string typed;
    std::vector<std::string> keys;
    std::string then;  // typed after the keys
    std::string held;
  };
  const Row rows[] = {
      {"a\U0001F1EB\U0001F1F7b", {"Left", "BackSpace"}, "", "ab"},
      {"c\U0001F468\u200D\U0001F469d", {"Left", "BackSpace"}, "", "cd"},
      {"x\U0001F44D\U0001F3FDy", {"Home", "Right", "Delete"}, "", "xy"},
      {"ab" + family + "cd", {"Left", "Left", "Left"}, "X", "abX" + family + "cd"},
  };
  auto send = [&](const Row& r, const std::string& delay) {
    xdotool({"type", "--delay", delay, r.typed});
    std::vector<std::string> keys = {"key", "--delay", delay};
    keys.insert(keys.end(), r.keys.begin(), r.keys.end());
    xdotool(keys);
    if (!r.then.empty()) xdotool({"type", "--delay", delay, r.then});
  };
  int row = 2;
  for (const Row& r : rows)
    for (const std::string timing : {"20", "40", "one go"}) {
      SCOPED_TRACE(r.held + ", " + timing);
      const bool one_go = timing == "one go";
      const std::string delay = one_go ? "20" : timing;

      u.keys({"ctrl+f"});
      ASSERT_TRUE(until([&] { return u.dialog()["name"] == "find"; }));
      in_one_go(one_go, [&] { send(r, delay); });
      json seen;
      EXPECT_TRUE(until([&] { return (seen = values()["what"]) == r.held; }, 10s)) << "Find what: " << seen;
      ASSERT_TRUE(no_dialog());

      const std::string cell = "B" + std::to_string(row++);
      u.p.call("selection.set", {{"range", cell}});
      in_one_go(one_go, [&] {
        xdotool({"key", "--delay", delay, "F2"});
        send(r, delay);
        xdotool({"key", "--delay", delay, "Return"});
      });
      EXPECT_TRUE(until([&] { return (seen = u.cell(cell)["value"]) == r.held; }, 10s)) << cell << ": " << seen;
    }
}

// A double click on a word in the cell editor selects it: the letter typed next replaces it.
TEST_F(RealFields, DoubleClickSelectsAWordInTheCellEditor) {
  ASSERT_EQ(u.p.call("cell.set", {{"cell", "B3"}, {"input", "ab cd gammadeltaepsilon"}})["ok"], true);
  u.p.call("selection.set", {{"range", "B3"}});
  u.keys({"F2"});
  ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_object(); }));
  const auto centre = u.cell_centre(1, 2);
  ASSERT_TRUE(centre);
  // The editor's text starts at the cell's left; the long word runs from about 40 to 150
  // points past it.
  u.move({centre->x - Person::kColumn / 2 + 90, centre->y});
  xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
  u.type("G");
  json seen;
  EXPECT_TRUE(until([&] { return (seen = u.inspect()["edit"]["text"]) == "ab cd G"; })) << seen;
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return u.cell("B3")["value"] == "ab cd G"; })) << u.cell("B3");
}

// Every number box of the dialogs by real keys: a number typed, Tab and Shift+Tab (or the
// other way) back to the box, and a second number typed replaces the first, also in the
// digits of other scripts the layout types (each bound to a spare key for a moment); OK
// runs the command with the last number. A number out of the box's range is refused with
// the command's own message, and nothing runs. As the keys come and read in one go.
TEST_F(RealFields, EveryNumberBoxTakesTheNumberTypedLast) {
  struct Case {
    const char* dialog;
    json args;
    std::vector<std::string> before;  // keys that bring the keyboard to the box
    const char* key;                  // the box's value and the command's parameter
    const char* command;
    const char* first;
    bool tab_first;  // Tab then Shift+Tab, else Shift+Tab then Tab
    const char* last;
    double want;
    const char* beyond;  // a number out of range, and what refuses it
    const char* refusal;
  };
  const char* kColumnWidth = "Column width must be between 0 and 255 characters.";
  const Case cases[] = {
      {"columnWidth", json::object(), {}, "chars", "home.columnWidth", "12", true, "3", 3, "300", kColumnWidth},
      {"columnWidth", json::object(), {}, "chars", "home.columnWidth", "15", false, "\u0664", 4, "256", kColumnWidth},
      {"rowHeight", json::object(), {}, "height", "home.rowHeight", "17", true, "\u0968\u096B", 25, "547",
       "Row height must be between 0 and 409 points."},
      {"defaultWidth", json::object(), {}, "width", "home.defaultWidth", "885776", false, "\uFF17\uFF10", 70, "1801",
       kColumnWidth},
      {"series", json::object(), {}, "step", "edit.fillSeries", "58", true, "\u06F2.\u06F5", 2.5, "x", "Enter a number."},
      {"zoom", json::object(), {}, "percent", "view.zoom", "150", false, "\u09EE\u09E6", 80, "401",
       "The number must be between 10 and 400."},
      {"moveSheet", json::object(), {}, "to", "sheet.move", "3", true, "1", 1, "2", "The number must be between 0 and 1."},
      {"pageSetup", json::object(), {}, "left", "pageLayout.margins", "4", true, "1.5", 1.5, "21",
       "The number must be between 0 and 20."},
      {"pageSetup", json::object(), {"Tab", "Tab", "Tab"}, "bottom", "pageLayout.margins", "489", false,
       "\u0e52", 2, "20.5", "The number must be between 0 and 20."},
      {"pageSetup", {{"tab", "Page"}}, {}, "scale", "pageLayout.scaleToFit", "90", true, "\u0ae7\u0ae8\u0ae6", 120,
       "9", "The number must be between 10 and 400."},
  };
  auto ran = [&] { return u.p.call("engine.journal")["result"]; };
  auto open = [&](const Case& c) {
    json args = c.args;
    args["name"] = c.dialog;
    u.p.call("ui.dialog", args);
    return until([&] { return u.dialog()["name"] == c.dialog; });
  };
  bool one_go = false;
  for (const Case& c : cases) {
    one_go = !one_go;
    SCOPED_TRACE(std::string(c.dialog) + " " + c.key + " " + c.last + (one_go ? ", read in one go" : ""));
    ASSERT_TRUE(u.p.call("cell.set", {{"cell", "A1"}, {"input", "1"}})["ok"] == true);
    u.p.call("selection.set", {{"range", "A1:A4"}});
    ASSERT_TRUE(open(c));
    in_one_go(one_go, [&] {
      for (const auto& k : c.before) u.keys({k});
      u.type(c.first);
      u.keys({c.tab_first ? "Tab" : "shift+Tab", c.tab_first ? "shift+Tab" : "Tab"});
      u.type(c.last);
    });
    EXPECT_TRUE(until([&] { return values()[c.key] == c.want; })) << values();
    const std::size_t before = ran().size();
    u.keys({"Return"});
    ASSERT_TRUE(until([&] { return u.dialog().is_null(); })) << u.inspect()["message"];
    json journal;
    ASSERT_TRUE(until([&] { return (journal = ran()).size() == before + 1; })) << journal;
    EXPECT_EQ(journal.back()["command"], c.command);
    EXPECT_EQ(journal.back()["params"][c.key], c.want) << journal.back();

    // Beyond the range: OK says why and the dialog stays with the number as typed.
    ASSERT_TRUE(open(c));
    in_one_go(one_go, [&] {
      for (const auto& k : c.before) u.keys({k});
      u.type(c.beyond);
      u.keys({"Return"});
    });
    json message;
    EXPECT_TRUE(until([&] { return (message = u.inspect()["message"]).is_object(); })) << values();
    EXPECT_EQ(message["text"], c.refusal);
    EXPECT_EQ(u.dialog()["name"], c.dialog);
    EXPECT_EQ(ran().size(), before + 1);
    u.p.call("ui.message.dismiss");
    EXPECT_TRUE(no_dialog());
  }
}

// Clicks in every editor: a double click selects the word under the pointer and a triple
// click the whole entry, so what is typed next replaces them; in the cell editor, in the
// formula bar (from Ready too, where the first click opens the edit) and in Find what.
TEST_F(RealFields, ClicksSelectTheWordOrTheWholeEntryInEveryEditor) {
  const std::string kText = "Gon\u00e7alves ab";
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "home.columnWidth"}, {"params", {{"cols", "B:B"}, {"width", 300}}}})["ok"],
            true);
  ASSERT_EQ(u.p.call("cell.set", {{"cell", "B3"}, {"input", kText}})["ok"], true);
  auto rect_of = [&](const std::string& id) -> std::optional<Point> {
    const json all = u.inspect()["accessible"];
    for (const auto& e : all)
      if (e["id"] == id) return Point{e["rect"][0].get<float>(), e["rect"][1].get<float>() + e["rect"][3].get<float>() / 2};
    return std::nullopt;
  };
  // Where the formula bar's box starts, from an edit opened in it.
  u.p.call("selection.set", {{"range", "B3"}});
  const json region = u.inspect()["regions"]["formulaBar"];
  u.click({region[0].get<float>() + region[2].get<float>() * 0.6f, region[1].get<float>() + 15});
  std::optional<Point> bar;
  ASSERT_TRUE(until([&] { return (bar = rect_of("tallymor.formula_bar")).has_value(); })) << u.inspect()["edit"];
  u.keys({"Escape"});
  ASSERT_TRUE(until([&] { return u.inspect()["edit"].is_null(); }));
  const Point cell_left = *u.cell_centre(1, 2) + Point{-Person::kColumn / 2, 0};

  auto edit_text = [&] { return u.inspect()["edit"]["text"]; };
  auto find_what = [&] { return u.dialog()["values"]["what"]; };
  auto open_find = [&] {
    u.keys({"ctrl+f"});
    ASSERT_TRUE(until([&] { return u.dialog()["name"] == "find"; }));
    u.type(kText);
  };
  auto find_start = [&] { return rect_of("find/what").value_or(Point{}); };
  struct Case {
    const char* editor;
    std::function<void()> open;
    std::function<Point()> start;  // where its text starts
    const char* clicks;
    std::function<json()> read;
  };
  const Case cases[] = {
      {"cell editor", [&] { u.keys({"F2"}); }, [&] { return cell_left; }, "2", edit_text},
      {"cell editor", [&] { u.keys({"F2"}); }, [&] { return cell_left; }, "3", edit_text},
      {"formula bar from Ready", [] {}, [&] { return *bar; }, "2", edit_text},
      {"formula bar from Ready", [] {}, [&] { return *bar; }, "3", edit_text},
      {"formula bar", [&] { u.click(*bar + Point{200, 0}); }, [&] { return *bar; }, "3", edit_text},
      {"Find what", open_find, find_start, "2", find_what},
      {"Find what", open_find, find_start, "3", find_what},
  };
  for (const Case& c : cases) {
    const bool whole = std::string(c.clicks) == "3";
    SCOPED_TRACE(std::string(c.editor) + (whole ? ", triple click" : ", double click"));
    u.p.call("selection.set", {{"range", "B3"}});
    c.open();
    if (std::string(c.editor) != "formula bar from Ready") {
      ASSERT_TRUE(until([&] { return c.read() == kText; })) << c.read();
    }
    // Within the first word, "Gonçalves", about 20 points past the text's start.
    u.move(c.start() + Point{22, 0});
    xdotool({"click", "--repeat", c.clicks, "--delay", "80", "1"});
    u.type(whole ? "Z" : "Gonzaga");
    const std::string want = whole ? "Z" : "Gonzaga ab";
    json seen;
    EXPECT_TRUE(until([&] { return (seen = c.read()) == want; })) << seen;
    u.keys({"Escape"});
    EXPECT_TRUE(until([&] { return u.inspect()["edit"].is_null() && u.dialog().is_null(); }));
  }
}

}  // namespace
