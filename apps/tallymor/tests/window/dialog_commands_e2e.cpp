// Dialogs that do what they show, worked by a person's clicks and keys: Spelling changes a
// word only to a suggestion chosen for it, the Solver page opens on the model the sheet
// keeps, and Sort refuses a level that is not a column. Each case starts the program on its
// own X server (TALLYMOR_OWN_DISPLAY).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "person.h"
#include "program.h"

namespace window_program {
namespace {

using namespace std::chrono_literals;

class RealDialogs : public RealInput {
 protected:
  json value(const std::string& cell) { return u.cell(cell)["value"]; }
  std::string active() { return u.doc()["activeCell"].get<std::string>(); }
  // Opens a menu of the menu bar and clicks its row `row`.
  bool menu_row(const std::string& menu, const std::string& row) {
    std::optional<Point> at;
    if (!until([&] { return (at = u.menu_title(menu)).has_value(); })) return false;
    u.click(*at);
    if (!until([&] { return (at = u.ribbon_place("rows", row)).has_value(); })) return false;
    u.click(*at);
    return true;
  }
  // Clicks what the window reports under `id`, once it shows.
  bool click_item(const std::string& id) {
    std::optional<Point> at;
    if (!until([&] { return (at = u.item(id)).has_value(); })) return false;
    u.click(*at);
    return true;
  }
};

// A1 "recieve", B1 "zxqvbnmw" (no suggestions), A2 "teh", from Tools > Spelling: "receive"
// chosen and changed at A1 is not offered at B1, which can only be ignored, nor at A2 until
// one of its own suggestions is clicked.
TEST_F(RealDialogs, SpellingChangesAWordOnlyToASuggestionChosenForIt) {
  const std::map<std::string, std::string> words = {{"A1", "recieve"}, {"B1", "zxqvbnmw"}, {"A2", "teh"}};
  for (const auto& [cell, word] : words) ASSERT_EQ(u.p.call("cell.set", {{"cell", cell}, {"input", word}})["ok"], true);
  auto word_shown = [&] {
    const json seen = u.inspect()["accessible"];
    for (const auto& e : seen)
      if (e["id"] == "spelling/word") return e["label"].get<std::string>();
    return std::string();
  };
  ASSERT_TRUE(menu_row("Tools", "Spelling\u2026"));
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "spelling"; })) << u.inspect()["dialog"];
  auto offered = [&](const char* label) { return u.item(std::string("spelling/") + label).has_value(); };
  int steps = 0;
  bool no_suggestions_seen = false, teh_seen = false;
  std::string changed_a2;
  while (u.dialog()["name"] == "spelling" && !offered("OK") && ++steps <= 5) {
    // The page as drawn for the word of the cell it selected.
    std::string cell;
    ASSERT_TRUE(until([&] {
      cell = active();
      const auto it = words.find(cell);
      return it != words.end() && word_shown() == it->second;
    })) << cell << " " << u.inspect()["accessible"];
    SCOPED_TRACE(cell);
    // Nothing chosen for this word yet: no change is offered.
    EXPECT_FALSE(offered("Change"));
    EXPECT_FALSE(offered("Change All"));
    if (cell == "A1") {
      ASSERT_TRUE(click_item("spelling/suggestion:receive")) << u.inspect()["accessible"];
      ASSERT_TRUE(until([&] { return offered("Change"); }));
      ASSERT_TRUE(click_item("spelling/Change"));
      EXPECT_TRUE(until([&] { return value("A1") == "receive"; })) << value("A1");
    } else if (cell == "B1") {
      no_suggestions_seen = true;
      ASSERT_TRUE(click_item("spelling/Ignore Once"));
    } else {
      ASSERT_EQ(cell, "A2");
      teh_seen = true;
      // Its own first suggestion, chosen now.
      std::string first;
      ASSERT_TRUE(until([&] {
        const json seen = u.inspect()["accessible"];
        for (const auto& e : seen)
          if (const std::string id = e["id"]; first.empty() && id.starts_with("spelling/suggestion:"))
            first = id.substr(20);
        return !first.empty();
      })) << u.inspect()["accessible"];
      EXPECT_NE(first, "receive");
      ASSERT_TRUE(click_item("spelling/suggestion:" + first));
      ASSERT_TRUE(until([&] { return offered("Change"); }));
      ASSERT_TRUE(click_item("spelling/Change"));
      EXPECT_TRUE(until([&] { return value("A2") == first; })) << value("A2");
      changed_a2 = first;
    }
    ASSERT_TRUE(until([&] { return active() != cell || offered("OK"); }));
  }
  EXPECT_TRUE(no_suggestions_seen);
  EXPECT_TRUE(teh_seen);
  ASSERT_TRUE(click_item("spelling/OK"));
  EXPECT_TRUE(until([&] { return u.dialog().is_null(); }));
  EXPECT_EQ(value("A1"), "receive");
  EXPECT_EQ(value("B1"), "zxqvbnmw");
  EXPECT_EQ(value("A2"), changed_a2);
}

// Solved and kept, the model is on the sheet: the Data tab's Solver opens on it, not on the
// active cell with no variables, no constraints and the default method.
TEST_F(RealDialogs, SolverReopensOnTheModelItSolved) {
  for (const auto& [cell, input] : {std::pair{"B1", "1"}, {"B2", "1"}, {"B4", "=3*B1+2*B2"}})
    ASSERT_EQ(u.p.call("cell.set", {{"cell", cell}, {"input", input}})["ok"], true);
  ASSERT_TRUE(u.click_control("Data", "solver"));
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "solver"; })) << u.inspect()["dialog"];
  const json model = {{"objective", "B4"},
                      {"goal", "max"},
                      {"variables", "B1:B2"},
                      {"constraints", {"B1 <= 4", "B2 <= 3", "B1 >= 1"}},
                      {"method", "simplex"}};
  for (const auto& [field, v] : model.items())
    ASSERT_EQ(u.p.call("ui.dialog.set", {{"field", field}, {"value", v}})["ok"], true) << field;
  ASSERT_EQ(u.p.call("ui.dialog.confirm")["ok"], true);
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "solverResults"; })) << u.inspect()["dialog"];
  // Keep Solver Solution is chosen; Enter is OK.
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.dialog().is_null(); })) << u.inspect()["dialog"];
  EXPECT_EQ(value("B4"), 18.0);
  ASSERT_EQ(u.p.call("selection.set", {{"range", "D7"}})["ok"], true);

  ASSERT_TRUE(u.click_control("Data", "solver"));
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "solver"; })) << u.inspect()["dialog"];
  const json shown = u.dialog()["values"];
  EXPECT_EQ(shown["objective"], "B4") << shown;
  EXPECT_EQ(shown["goal"], "max");
  EXPECT_EQ(shown["variables"], "B1:B2");
  EXPECT_EQ(shown["constraints"], model["constraints"]);
  EXPECT_EQ(shown["method"], "simplex");
  u.p.call("ui.dialog.cancel");
}

// "3" typed as the column is refused by name and nothing moves; the dialog stays to be
// mended.
TEST_F(RealDialogs, SortRefusesAColumnThatIsNotOne) {
  ASSERT_EQ(u.p.call("range.setValues", {{"range", "A1:B3"}, {"values", json::array({json::array({"b", 2}), json::array({"c", 3}), json::array({"a", 1})})}})["ok"], true);
  ASSERT_EQ(u.p.call("selection.set", {{"range", "A1"}})["ok"], true);
  ASSERT_TRUE(menu_row("Data", "Sort\u2026"));
  ASSERT_TRUE(until([&] { return u.dialog()["name"] == "sort"; })) << u.inspect()["dialog"];
  // The column box has the keyboard as the dialog opens.
  u.keys({"ctrl+a"});
  u.type("3");
  ASSERT_TRUE(until([&] { return u.dialog()["values"]["levels"][0]["column"] == "3"; })) << u.dialog()["values"];
  u.keys({"Return"});
  ASSERT_TRUE(until([&] { return u.inspect()["message"].is_object(); })) << u.inspect()["dialog"];
  EXPECT_EQ(u.inspect()["message"]["text"], "not a column: `3`");
  EXPECT_EQ(u.inspect()["message"]["title"], "Sort");
  for (const auto& [cell, was] : {std::pair{"A1", json("b")}, {"A2", json("c")}, {"A3", json("a")}, {"B3", json(1)}})
    EXPECT_EQ(value(cell), was) << cell;
  u.p.call("ui.message.dismiss");
  u.p.call("ui.dialog.cancel");
}

}  // namespace
}  // namespace window_program
