// Several workbooks open at once, worked as a person does: a dialog, a page or a pane
// answered by keys and clicks acts on the workbook it was opened for while an agent
// brings another to the front or closes its own; and each open workbook is reached from
// the Window menu, View ▸ Switch Windows and Ctrl+F6.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "engine/session.h"
#include "files.h"
#include "person.h"
#include "program.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;

// A cell of a file, read back by a session of the test's own.
json saved_cell(const fs::path& file, const char* ref) {
  engine::Session s;
  if (!s.run("file.open", json{{"path", file.string()}})) return "unreadable";
  auto c = s.run("cell.get", json{{"cell", ref}});
  return c ? (*c)["value"] : json("unreadable");
}

// Clicks what the window lists under `id` once it shows.
bool click_item(Person& u, const std::string& id) {
  std::optional<Point> at;
  if (!until([&] { return (at = u.item(id)).has_value(); }, 10s)) return false;
  u.click(*at);
  return true;
}

json cell_value(Person& u, const char* ref) { return u.cell(ref)["value"]; }

// What the answer does to the workbook it was opened for.
enum class Effect { Changes, Closes, Writes };

struct DialogCase {
  const char* name;
  // Run in each workbook after its cells are in (may be empty).
  std::function<void(Person&)> prepare;
  // With the first workbook in front: shows the dialog, page or pane.
  std::function<void(Person&)> open;
  // With the other workbook in front: the person's keys and clicks.
  std::function<void(Person&)> answer;
  // What the answer changes, read from the workbook in front.
  std::function<json(Person&)> read;
  Effect effect;
  // Whether the dialog, page or pane is showing.
  std::function<bool(Person&)> showing = [](Person& u) { return u.dialog().is_object(); };
  // Whether the answer closes it.
  bool closes = true;
};

// Sets a dialog's value as an agent does; the person's key answers it.
void set_value(Person& u, const char* field, const json& value) {
  ASSERT_EQ(u.p.call("ui.dialog.set", {{"field", field}, {"value", value}})["ok"], true);
}

// Closes the front workbook, which asks about its changes, until `button` shows.
void close_asking(Person& u, const char* button) {
  ASSERT_EQ(u.p.call("file.close")["result"]["closed"], false);
  ASSERT_TRUE(until([&] { return u.item(button).has_value(); }));
}

const DialogCase kDialogs[] = {
    {"SaveChangesDontSave", {}, [](Person& u) { close_asking(u, "saveChanges/Don't Save"); },
     [](Person& u) { ASSERT_TRUE(click_item(u, "saveChanges/Don't Save")); },
     [](Person& u) { return cell_value(u, "C1"); }, Effect::Closes},
    {"SaveChangesSave", {},
     [](Person& u) {
       ASSERT_EQ(u.p.call("app.save", {{"path", (u.p.home() / "first.xlsx").string()}})["ok"], true);
       ASSERT_EQ(u.p.call("cell.set", {{"cell", "C1"}, {"input", "DOC-A saved"}})["ok"], true);
       close_asking(u, "saveChanges/Save");
     },
     [](Person& u) { ASSERT_TRUE(click_item(u, "saveChanges/Save")); },
     [](Person& u) { return cell_value(u, "C1"); }, Effect::Closes},
    {"SaveACopyTyped", {},
     [](Person& u) {
       ASSERT_TRUE(u.open("saveCopy"));
       set_value(u, "format", "csv");
       // The path box has the keyboard as the dialog opens.
       u.type((u.p.home() / "copy.csv").string());
       ASSERT_TRUE(until([&] { return u.dialog()["values"]["path"] == (u.p.home() / "copy.csv").string(); }));
     },
     [](Person& u) { u.keys({"Return"}); },
     [](Person& u) { return cell_value(u, "C1"); }, Effect::Writes},
    {"GoalSeek", [](Person& u) { u.p.call("selection.set", {{"range", "B2"}}); },
     [](Person& u) {
       ASSERT_TRUE(u.open("goalSeek"));
       set_value(u, "to", "12");
       set_value(u, "changing", "A2");
     },
     [](Person& u) { u.keys({"Return"}); }, [](Person& u) { return cell_value(u, "A2"); }, Effect::Changes},
    {"Sort", [](Person& u) { u.p.call("selection.set", {{"range", "A1:A4"}}); },
     [](Person& u) { ASSERT_TRUE(u.open("sort")); },
     [](Person& u) { u.keys({"Return"}); }, [](Person& u) { return cell_value(u, "A2"); }, Effect::Changes},
    {"FindAndReplace", {},
     [](Person& u) {
       u.p.call("ui.dialog", {{"name", "find"}, {"replace", true}});
       ASSERT_TRUE(until([&] { return u.dialog()["name"] == "find"; }));
       set_value(u, "what", "DOC");
       set_value(u, "with", "Z");
     },
     [](Person& u) { ASSERT_TRUE(click_item(u, "find/Replace All")); },
     [](Person& u) { return cell_value(u, "C1"); }, Effect::Changes,
     [](Person& u) { return u.dialog().is_object(); }, false},
    {"FormatCells", [](Person& u) { u.p.call("selection.set", {{"range", "A2"}}); },
     [](Person& u) {
       u.keys({"ctrl+1"});
       ASSERT_TRUE(until([&] { return u.dialog()["name"] == "formatCells"; }));
       std::this_thread::sleep_for(300ms);
       // The number format box has the keyboard, its text selected.
       u.type("0.000");
       ASSERT_TRUE(until([&] { return u.dialog()["values"]["style"]["num_fmt"] == "0.000"; })) << u.dialog();
     },
     [](Person& u) { u.keys({"Return"}); }, [](Person& u) { return u.cell("A2")["text"]; }, Effect::Changes},
    {"PageSetup", {},
     [](Person& u) {
       ASSERT_TRUE(u.open("pageSetup"));
       set_value(u, "titleRows", "1:1");
     },
     [](Person& u) { u.keys({"Return"}); },
     [](Person& u) {
       // As the dialog shows it when opened again.
       if (!u.open("pageSetup")) return json("no dialog");
       json rows = u.dialog()["values"]["titleRows"];
       u.p.call("ui.dialog.cancel");
       return rows;
     },
     Effect::Changes},
    {"DataValidation", [](Person& u) { u.p.call("selection.set", {{"range", "A2:A4"}}); },
     [](Person& u) {
       ASSERT_TRUE(u.open("dataValidation"));
       set_value(u, "type", "whole");
       set_value(u, "operator", "between");
       set_value(u, "formula1", "1");
       set_value(u, "formula2", "5");
     },
     [](Person& u) { u.keys({"Return"}); },
     [](Person& u) { return u.p.call("data.validate", {{"cell", "A3"}, {"input", "9"}})["result"]["ok"]; },
     Effect::Changes},
    {"FormatChartPane",
     [](Person& u) {
       u.p.call("selection.set", {{"range", "A1:B4"}});
       ASSERT_EQ(u.p.call("insert.chart", {{"type", "column"}})["ok"], true);
     },
     [](Person& u) {
       ASSERT_EQ(u.p.call("ui.dialog", {{"name", "formatChart"}})["ok"], true);
       ASSERT_TRUE(click_item(u, "format_chart/Chart Title"));
       ASSERT_TRUE(click_item(u, "format_chart/title"));
       u.keys({"ctrl+a"});
       u.type("Season");
     },
     [](Person& u) { u.keys({"Return"}); },
     [](Person& u) { return u.doc()["sheets"][0]["charts"][0]["title"]; }, Effect::Changes,
     [](Person& u) { return u.inspect()["taskPane"] == "formatChart"; }, false},
};

// One dialog, and whether its workbook is closed (else only moved from the front) while
// it is open.
class RealWorkbooksDialog : public RealInput, public ::testing::WithParamInterface<std::tuple<std::size_t, bool>> {};

TEST_P(RealWorkbooksDialog, TheAnswerActsOnTheWorkbookItWasOpenedFor) {
  const DialogCase& c = kDialogs[std::get<0>(GetParam())];
  const bool closed = std::get<1>(GetParam());
  const fs::path copy = u.p.home() / "copy.csv", first = u.p.home() / "first.xlsx";
  auto fill = [&](const char* n1, const char* n2, const char* n3, const char* text) {
    for (auto [ref, input] : {std::pair{"A1", "N"}, {"A2", n1}, {"A3", n2}, {"A4", n3}, {"B2", "=A2*3"}, {"C1", text}})
      ASSERT_EQ(u.p.call("cell.set", {{"cell", ref}, {"input", input}})["ok"], true);
    if (c.prepare) c.prepare(u);
  };
  fill("3", "1", "2", "DOC-A");
  const json mine = c.read(u);
  ASSERT_EQ(u.p.call("file.new")["ok"], true);
  fill("30", "10", "20", "DOC-C precious");
  const json others = c.read(u);
  ASSERT_EQ(u.p.call("window.activate", {{"index", 0}})["ok"], true);
  xdotool({"windowfocus", "--sync", u.window});
  c.open(u);
  ASSERT_TRUE(c.showing(u));

  // Meanwhile an agent brings the other workbook to the front, or closes this one.
  if (closed) {
    ASSERT_EQ(u.p.call("file.close", {{"force", true}})["ok"], true);
    EXPECT_TRUE(until([&] { return !c.showing(u); })) << u.dialog() << u.inspect()["taskPane"];
    EXPECT_EQ(u.inspect()["documents"], json::parse(R"([{"dirty": true, "title": "Book2"}])"));
    EXPECT_EQ(c.read(u), others);
    EXPECT_FALSE(fs::exists(copy));
    if (c.effect == Effect::Closes && fs::exists(first)) {
      EXPECT_EQ(saved_cell(first, "C1"), "DOC-A");
    }
    EXPECT_TRUE(u.inspect()["message"].is_null()) << u.inspect()["message"];
    return;
  }
  ASSERT_EQ(u.p.call("window.activate", {{"index", 1}})["ok"], true);
  xdotool({"windowfocus", "--sync", u.window});
  ASSERT_TRUE(c.showing(u));
  c.answer(u);
  if (c.effect == Effect::Closes) {
    ASSERT_TRUE(until([&] { return u.inspect()["documents"].size() == 1u; }, 10s)) << u.inspect()["documents"];
    EXPECT_EQ(u.inspect()["documents"][0]["title"], "Book2");
    EXPECT_EQ(c.read(u), others);
    if (fs::exists(first)) {
      EXPECT_EQ(saved_cell(first, "C1"), "DOC-A saved");
    }
    return;
  }
  if (c.effect == Effect::Writes) {
    ASSERT_TRUE(until([&] { return fs::exists(copy) && !window_program::slurp(copy).empty(); }, 10s));
    const std::string text = window_program::slurp(copy);
    EXPECT_NE(text.find("DOC-A"), std::string::npos) << text;
    EXPECT_EQ(text.find("DOC-C"), std::string::npos) << text;
  } else {
    if (c.closes) {
      ASSERT_TRUE(until([&] { return !c.showing(u); }, 10s)) << u.dialog();
    }
    EXPECT_EQ(u.inspect()["activeDocument"], 1);
    EXPECT_EQ(c.read(u), others);
    // Its own workbook shows the answer once it ran.
    ASSERT_EQ(u.p.call("window.activate", {{"index", 0}})["ok"], true);
    json now;
    EXPECT_TRUE(until([&] { return (now = c.read(u)) != mine; }, 10s)) << now << " was " << mine;
    ASSERT_EQ(u.p.call("window.activate", {{"index", 1}})["ok"], true);
  }
  EXPECT_EQ(u.inspect()["activeDocument"], 1);
  EXPECT_EQ(c.read(u), others);
  EXPECT_EQ(u.inspect()["documents"].size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(RealWorkbooks, RealWorkbooksDialog,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kDialogs)),
                                            ::testing::Values(false, true)),
                         [](const auto& info) {
                           return std::string(kDialogs[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_Closed" : "_MovedBack");
                         });


// Three workbooks of three kinds open: each is brought to the front by the Window menu's
// row of its title, by View ▸ Switch Windows (clicked, and by its key tips Alt, W, W),
// and by Ctrl+F6 and Ctrl+Shift+F6 round the list; the cells shown are the ones it held.
class RealWorkbooksSwitch : public RealInput {};

TEST_F(RealWorkbooksSwitch, EachOpenWorkbookIsReachedByMenuAndKeys) {
  const fs::path home = u.p.home();
  {
    engine::Session s;
    s.new_workbook();
    ASSERT_TRUE(s.run("cell.set", json{{"cell", "A1"}, {"input", "from xlsx"}}));
    ASSERT_TRUE(s.run("file.save", json{{"path", (home / "budget.xlsx").string()}}));
  }
  ASSERT_TRUE(write_ods(home / "choir.ods", "<table:table-cell office:value-type=\"float\" office:value=\"26\"/>"));
  std::ofstream(home / "tickets.csv") << "from csv,3\n";
  // The OpenDocument file opens as an import under a name of its own.
  const std::string ods = "choir (imported).xlsx";
  for (const char* f : {"budget.xlsx", "choir.ods", "tickets.csv"})
    ASSERT_EQ(u.p.call("app.open", {{"path", (home / f).string()}})["ok"], true) << f;
  u.p.call("ui.notice.dismiss");
  // Where each stands in the list, and what its A1 holds.
  const std::map<std::string, json> held = {{"budget.xlsx", "from xlsx"}, {ods, 26}, {"tickets.csv", "from csv"}};
  std::vector<std::string> titles;
  const json docs = u.inspect()["documents"];
  for (const auto& d : docs) titles.push_back(d["title"]);
  for (const auto& [title, a1] : held) ASSERT_TRUE(std::ranges::find(titles, title) != titles.end()) << title << docs;
  auto index_of = [&](const std::string& title) { return std::ranges::find(titles, title) - titles.begin(); };
  // The workbook in front is `title`, showing the cells it held.
  auto in_front = [&](const std::string& title) {
    if (!until([&] { return u.inspect()["activeDocument"] == index_of(title); }, 10s)) return false;
    const auto it = held.find(title);
    return it == held.end() || u.cell("A1")["value"] == it->second;
  };
  xdotool({"windowfocus", "--sync", u.window});

  // The Window menu lists each by title; its row brings it to the front.
  for (const std::string& title : {ods, std::string("budget.xlsx"), std::string("tickets.csv"), ods}) {
    SCOPED_TRACE("Window menu: " + title);
    std::optional<Point> menu;
    ASSERT_TRUE(until([&] { return (menu = u.menu_title("Window")).has_value(); }));
    u.click(*menu);
    std::optional<Point> row;
    ASSERT_TRUE(until([&] { return (row = u.ribbon_place("rows", title)).has_value(); })) << u.inspect()["ribbon"];
    for (const auto& [other, a1] : held) EXPECT_TRUE(u.ribbon_place("rows", other).has_value()) << other;
    u.click(*row);
    EXPECT_TRUE(in_front(title)) << u.inspect()["activeDocument"];
  }

  // View ▸ Switch Windows, clicked, shows the same list.
  for (const char* title : {"tickets.csv", "budget.xlsx"}) {
    SCOPED_TRACE(std::string("Switch Windows: ") + title);
    ASSERT_TRUE(u.click_control("View", "view.switchWindows"));
    std::optional<Point> row;
    ASSERT_TRUE(until([&] { return (row = u.ribbon_place("rows", title)).has_value(); })) << u.inspect()["ribbon"];
    u.click(*row);
    EXPECT_TRUE(in_front(title));
  }
  // By its key tips: Alt, W, W opens it; Down and Return choose.
  u.keys({"alt"});
  ASSERT_TRUE(until([&] { return !u.inspect()["ribbon"]["keytips"].is_null(); }));
  u.keys({"w", "w"});
  std::optional<Point> row;
  ASSERT_TRUE(until([&] { return (row = u.ribbon_place("rows", ods)).has_value(); })) << u.inspect()["ribbon"];
  u.click(*row);
  EXPECT_TRUE(in_front(ods));

  // Ctrl+F6 steps forward round the list, Ctrl+Shift+F6 back.
  const auto n = static_cast<std::ptrdiff_t>(titles.size());
  std::ptrdiff_t at = index_of(ods);
  for (int step = 0; step < 4; ++step) {
    u.keys({"ctrl+F6"});
    at = (at + 1) % n;
    EXPECT_TRUE(in_front(titles[static_cast<std::size_t>(at)])) << "forward " << step;
  }
  for (int step = 0; step < 4; ++step) {
    u.keys({"ctrl+shift+F6"});
    at = (at + n - 1) % n;
    EXPECT_TRUE(in_front(titles[static_cast<std::size_t>(at)])) << "back " << step;
  }
}

}  // namespace
