// The sheet beside an open dialog, worked by a person through the X server (xdotool): a
// click selects a cell and a drag a range while Find, Go To, Goal Seek and Data
// Validation stay open with the keyboard; a pick goes into the reference field that has
// the keyboard. And the Format Chart pane's title fields by real keys: every line kept,
// Shift+Enter and Alt+Enter for another, no key reaching a cell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "person.h"
#include "program.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;

constexpr auto kLong = std::chrono::seconds(20);

class RealDialogMouse : public RealInput {
 protected:
  json values() { return u.dialog()["values"]; }
  std::string active() { return u.doc()["activeCell"].get<std::string>(); }
  json selection() { return u.doc()["selection"]; }
  Point cell(int col, int row) { return *u.cell_centre(col, row); }
  // Presses on `from`, moves in steps to `to` and lets go there.
  void drag(Point from, Point to) {
    u.move(from);
    xdotool({"mousedown", "1"});
    for (int i = 1; i <= 4; ++i)
      u.move({from.x + (to.x - from.x) * static_cast<float>(i) / 4, from.y + (to.y - from.y) * static_cast<float>(i) / 4});
    xdotool({"mouseup", "1"});
  }
  bool open_by_keys(const std::string& keys, const std::string& name) {
    u.keys({keys});
    return until([&] { return u.dialog()["name"] == name; }, kLong);
  }
  bool close_dialog() {
    u.p.call("ui.dialog.cancel");
    return until([&] { return u.dialog().is_null(); }, kLong);
  }
};

// With each dialog open, a click on a cell makes it the active cell and a drag selects a
// range; the dialog stays, and the keys typed after still go to it.
TEST_F(RealDialogMouse, AClickAndADragSelectBesideAnOpenDialog) {
  struct Case {
    const char* name;
    const char* keys;  // the shortcut that opens it; none: opened as its menu entry does
    const char* typed;
    const char* field;  // where the typed text lands
  };
  const Case cases[] = {
      {"find", "ctrl+f", "\u03a9\u03bc\u00e9", "what"},
      {"goTo", "ctrl+g", nullptr, nullptr},
      {"goalSeek", nullptr, "\u0416\u0443\u043a", "set"},
      {"dataValidation", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u.p.call("selection.set", {{"range", "H2"}});
    ASSERT_TRUE(c.keys ? open_by_keys(c.keys, c.name) : u.open(c.name));
    u.click(cell(1, 2));
    EXPECT_TRUE(until([&] { return active() == "B3"; }, kLong)) << active();
    drag(cell(2, 3), cell(4, 6));
    EXPECT_TRUE(until([&] { return selection() == "C4:E7"; }, kLong)) << selection();
    EXPECT_EQ(u.dialog()["name"], c.name);
    if (c.typed) {
      u.type(c.typed);
      EXPECT_TRUE(until([&] { return values()[c.field].get<std::string>().ends_with(c.typed); }, kLong)) << values();
      EXPECT_TRUE(u.cell("C4")["value"].is_null()) << u.cell("C4");
    }
    ASSERT_TRUE(close_dialog());
  }
}

// With a reference box holding the keyboard, the cells picked on the sheet go into it:
// Goal Seek's cells, Go To's reference, Data Validation's source written absolute, which
// OK then stores on the cells the dialog was opened for.
TEST_F(RealDialogMouse, APickFillsTheReferenceFieldThatHasTheKeyboard) {
  // Goal Seek: "Set cell" has the keyboard as it opens; then "By changing cell", clicked.
  u.p.call("selection.set", {{"range", "H2"}});
  ASSERT_TRUE(u.open("goalSeek"));
  u.click(cell(4, 3));
  EXPECT_TRUE(until([&] { return values()["set"] == "E4"; }, kLong)) << values();
  std::optional<Point> changing;
  // Its three boxes share one name; the last drawn is the one listed.
  ASSERT_TRUE(until([&] { return (changing = u.item("field:v")).has_value(); }, kLong));
  u.click(*changing);
  u.click(cell(2, 4));
  EXPECT_TRUE(until([&] { return values()["changing"] == "C5"; }, kLong)) << values();
  EXPECT_EQ(values()["set"], "E4");
  // A drag writes the range; the other boxes keep theirs.
  drag(cell(1, 1), cell(1, 3));
  EXPECT_TRUE(until([&] { return values()["changing"] == "B2:B4"; }, kLong)) << values();
  EXPECT_EQ(values()["set"], "E4");
  ASSERT_TRUE(close_dialog());

  // Go To: its reference box always has the keyboard.
  ASSERT_TRUE(open_by_keys("ctrl+g", "goTo"));
  u.click(cell(3, 8));
  EXPECT_TRUE(until([&] { return values()["reference"] == "D9"; }, kLong)) << values();
  ASSERT_TRUE(close_dialog());

  // Data Validation opened on F2:F4: a List whose source is dragged over A1:A3.
  for (const auto& [ref, text] : {std::pair{"A1", "Oslo"}, {"A2", "\u6771\u4eac"}, {"A3", "\U0001F3B5 Bergen"}})
    u.p.call("cell.set", {{"cell", ref}, {"value", text}});
  u.p.call("selection.set", {{"range", "F2:F4"}, {"active", "F2"}});
  ASSERT_TRUE(u.open("dataValidation"));
  std::optional<Point> list, source;
  ASSERT_TRUE(until([&] { return (list = u.item("dataValidation/type:list")).has_value(); }, kLong));
  u.click(*list);
  EXPECT_TRUE(until([&] { return values()["type"] == "list"; }, kLong)) << values();
  ASSERT_TRUE(until([&] { return (source = u.item("dataValidation/formula1")).has_value(); }, kLong));
  u.click(*source);
  drag(cell(0, 0), cell(0, 2));
  EXPECT_TRUE(until([&] { return values()["formula1"] == "=$A$1:$A$3"; }, kLong)) << values();
  EXPECT_EQ(selection(), "A1:A3");
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.dialog().is_null(); }, kLong)) << u.inspect()["message"];
  auto check = [&](const char* cell, const std::string& input) {
    return u.p.call("engine.execute", {{"command", "data.validate"}, {"params", {{"cell", cell}, {"input", input}}}})
        ["result"]["ok"];
  };
  EXPECT_EQ(check("F3", "\u6771\u4eac"), true);
  EXPECT_EQ(check("F3", "Paris"), false);
  // The cells picked as the source got no rule.
  EXPECT_EQ(check("A2", "Paris"), true);
}

// The Format Chart pane's title fields by real keys: Shift+Enter and Alt+Enter add a
// line, Enter and Ctrl+Enter hand the title over and keep the keyboard, Enter with no
// change changes nothing, a two-line title survives focus + Enter and a save, and no key
// reaches a cell.
TEST_F(RealDialogMouse, TheFormatChartPaneTitleFieldsKeepEveryLineAndEveryKey) {
  const char* rows[][3] = {{"Month", "North", "South"}, {"Spring", "14", "37"}, {"Summer", "21", "31"},
                           {"Winter", "355", "28"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      u.p.call("cell.set", {{"cell", std::string(1, "ABC"[c]) + std::to_string(r + 1)}, {"input", rows[r][c]}});
  u.p.call("selection.set", {{"range", "A1:C4"}});
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "insert.chart"}, {"params", {{"type", "column"}}}})["ok"], true);
  const json chart = u.doc()["sheets"][0]["charts"][0];
  const std::string two_lines = "Concert\nSeason 2026 \u5b63\u7bc0";
  ASSERT_EQ(u.p.call("engine.execute",
                     {{"command", "chart.set"}, {"params", {{"chart", chart["id"]}, {"title", two_lines}}}})["ok"],
            true);
  u.p.call("selection.set", {{"range", "B3"}});
  auto cells = [&] {
    json out = json::array();
    for (int r = 1; r <= 6; ++r)
      for (const char* c : {"A", "B", "C", "D"}) out.push_back(u.cell(c + std::to_string(r))["value"]);
    return out;
  };
  const json cells_before = cells();
  auto title = [&] { return u.doc()["sheets"][0]["charts"][0]["title"]; };
  auto journal = [&] { return u.p.call("engine.journal")["result"]; };
  auto sets_since = [&](std::size_t from) {
    const json all = journal();
    json sets = json::array();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i]["command"] == "chart.set") sets.push_back(all[i]["params"]);
    return sets;
  };

  // A double click on the chart (it stands over G8) opens the pane.
  u.move(cell(6, 7));
  xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
  ASSERT_TRUE(until([&] { return u.inspect()["taskPane"] == "formatChart"; }, kLong)) << u.inspect()["taskPane"];
  std::optional<Point> at;
  ASSERT_TRUE(until([&] { return (at = u.item("format_chart/Elements")).has_value(); }, kLong));
  u.click(*at);
  ASSERT_TRUE(until([&] { return (at = u.item("format_chart/yTitle")).has_value(); }, kLong));
  u.click(*at);
  std::this_thread::sleep_for(300ms);
  std::size_t from = journal().size();
  u.type("Tickets sold");
  u.keys({"shift+Return"});
  u.type("Zwei \u00fc\u0416");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return sets_since(from).size() == 1; }, kLong)) << sets_since(from);
  EXPECT_EQ(sets_since(from), json::array({{{"chart", chart["id"]}, {"yTitle", "Tickets sold\nZwei \u00fc\u0416"}}}));
  // The field still has the keys: Alt+Enter adds a third line, Ctrl+Enter hands it over.
  from = journal().size();
  u.keys({"End"});
  u.keys({"alt+Return"});
  u.type("\u05e9\u05dc\u05d5\u05dd");
  u.keys({"ctrl+Return"});
  EXPECT_TRUE(until([&] { return sets_since(from).size() == 1; }, kLong)) << sets_since(from);
  EXPECT_EQ(sets_since(from),
            json::array({{{"chart", chart["id"]}, {"yTitle", "Tickets sold\nZwei \u00fc\u0416\n\u05e9\u05dc\u05d5\u05dd"}}}));
  EXPECT_EQ(cells(), cells_before);

  // The chart's two-line title: focus and Enter change nothing; End and a letter keep
  // both lines.
  ASSERT_TRUE(until([&] { return (at = u.item("format_chart/Chart Title")).has_value(); }, kLong));
  u.click(*at);
  ASSERT_TRUE(until([&] { return (at = u.item("format_chart/title")).has_value(); }, kLong));
  u.click(*at);
  std::this_thread::sleep_for(300ms);
  from = journal().size();
  u.keys({"Return"});
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(sets_since(from), json::array());
  EXPECT_EQ(title(), two_lines);
  u.keys({"ctrl+End"});
  u.type("s");
  u.keys({"Return"});
  EXPECT_TRUE(until([&] { return title() == two_lines + "s"; }, kLong)) << title();
  EXPECT_EQ(cells(), cells_before);

  // Saved and opened again, the title keeps its lines.
  const auto dir = std::filesystem::temp_directory_path() / ("dialog_mouse_" + std::to_string(u.p.pid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Concert.xlsx").string();
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "file.saveAs"}, {"params", {{"path", path}}}})["ok"], true);
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "file.close"}, {"params", {{"force", true}}}})["ok"], true);
  ASSERT_EQ(u.p.call("engine.execute", {{"command", "file.open"}, {"params", {{"path", path}}}})["ok"], true);
  EXPECT_TRUE(until([&] { return title() == two_lines + "s"; }, kLong)) << title();
  std::filesystem::remove_all(dir);
}

}  // namespace
