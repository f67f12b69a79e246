/*
 * Exercises the formula bar without a window, checking what it shows for a cell and what typing
 * and clicks on it do. Each fixture test starts with one new workbook, changes it through session
 * commands or straight through the model, then either asks the text functions directly or draws
 * frames and looks at the painted shapes. Focus and the open names list live in the bench's memory
 * and carry over from one frame to the next, so the order of frames within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/cell.h"
#include "model/features.h"
#include "model/sheet.h"
#include "model/style.h"
#include "model/workbook.h"
#include "ui/formula_bar/editor.h"
#include "ui/formula_bar/formula_bar.h"
#include "ui/input_filter.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/text_field.h"
#include "widgets_test_util.h"

namespace ui::formula_bar {
namespace {

using nlohmann::json;
using platform::KeyEvent;
using platform::TextShape;
using widgets::testing::Bench;
namespace key = platform::key;

struct BarTest : ::testing::Test {
  SheetApp app{engine::Session{}, Services{}};
  Bench bench;

  void SetUp() override { app.session.new_workbook(); }

  model::workbook::Workbook& wb() { return app.session.docs[0].workbook_mut(); }
  model::sheet::Sheet& sheet() { return *wb().sheet_mut(0); }
  // ASSERT_TRUE returns from this helper alone: after a failed command the test itself goes on,
  // and the streamed id and parameters tell which command it was.
  void run(const char* id, json p) { ASSERT_TRUE(app.session.run(id, p)) << id << " " << p.dump(); }
  void select(const char* range) { run("selection.set", json{{"range", range}}); }
  std::string active() const { return app.session.doc()->selection.active.a1(); }

  // One frame of the bar, 900 wide at the top left, the pointer released at `click`.
  void frame(std::vector<platform::Event> events = {}, std::optional<platform::Vec2> click = std::nullopt) {
    // The painter is cleared so that painted() sees the last frame only, and the input so that
    // events an earlier frame left over are not delivered again. The memory is kept.
    bench.painter.clear();
    bench.input.clear();
    for (auto& e : events) bench.input.push(std::move(e));
    auto a = click ? bench.pointing(*click, false, true) : bench.area();
    show(app, a, 900);
  }
  bool painted(std::string_view text) const {
    // The whole piece has to match, so a text drawn in several coloured pieces is not found by its
    // full wording.
    for (const auto& t : bench.all<TextShape>())
      if (t.text == text) return true;
    return false;
  }
};

KeyEvent key_down(int k) { return {k, 0, true, false}; }
KeyEvent key_up(int k) { return {k, 0, false, false}; }

TEST_F(BarTest, DisplayTextOfTheActiveCell) {
  run("cell.set", json{{"cell", "A1"}, {"input", "=SUM(1,2.5)"}});
  run("cell.set", json{{"cell", "B1"}, {"input", "3.5"}});
  run("cell.set", json{{"cell", "C1"}, {"input", "=1+1"}, {"array", true}});
  run("cell.set", json{{"cell", "D1"}, {"input", "=SEQUENCE(3)"}});
  // A legacy array formula entered over a block of three cells.
  run("selection.set", json{{"range", "F1:F3"}, {"active", "F1"}});
  // The command names F1 alone; the selection made just before gives the block, so the two must
  // stay in this order.
  run("cell.set", json{{"cell", "F1"}, {"input", "=ROW(A1:A3)"}, {"array", true}});
  struct Case {
    const char* cell;
    const char* want;
  };
  // Braces mark formulas entered as arrays, on the other cells of the block too (F3). D3 lies in
  // the spill of D1 and shows D1's formula without braces.
  const Case cases[] = {{"A1", "=SUM(1,2.5)"}, {"B1", "3.5"},           {"C1", "{=1+1}"},
                        {"D3", "=SEQUENCE(3)"}, {"F1", "{=ROW(A1:A3)}"}, {"F3", "{=ROW(A1:A3)}"},
                        {"E9", ""}};
  for (const auto& c : cases) {
    select(c.cell);
    EXPECT_EQ(display_text(app), c.want) << c.cell;
  }
  // Only the language changes, not the stored formula: the name, the argument separator and the
  // decimal sign are all translated on display.
  app.state.language = i18n::Language::Es;
  select("A1");
  EXPECT_EQ(display_text(app), "=SUMA(1;2,5)");
}

TEST_F(BarTest, DisplayTextOfMergesPicturesAndHiddenFormulas) {
  run("cell.set", json{{"cell", "A1"}, {"input", "=1+2"}});
  // B2 is covered by the merge, so the bar has to show the content of its top left cell, A1.
  sheet().merges.push_back(*core::addr::RangeRef::parse("A1:B2"));
  select("B2");
  EXPECT_EQ(display_text(app), "=1+2");

  auto pic = std::make_shared<model::cell::CellPicture>();
  // Keys are row then column, counted from zero: {4, 0} is A5.
  sheet().cell_pictures[{4, 0}] = pic;
  select("A5");
  EXPECT_EQ(display_text(app), "Picture in cell");
  // The sheet shares this picture object, so the new text shows without storing it again.
  pic->alt = "Logo";
  EXPECT_EQ(display_text(app), "Picture: Logo");

  model::style::Style hidden;
  hidden.protection.hidden = true;
  auto id = wb().styles.intern(hidden);
  sheet().set_style({0, 0}, id);
  select("A1");
  EXPECT_EQ(display_text(app), "=1+2");  // hidden only on a protected sheet
  sheet().protection = model::features::SheetProtection{};
  EXPECT_EQ(display_text(app), "");

  // This application never gets a workbook: with no document both texts are empty.
  SheetApp empty{engine::Session{}, Services{}};
  EXPECT_EQ(display_text(empty), "");
  EXPECT_EQ(name_box_text(empty), "");
}

TEST_F(BarTest, NameBoxText) {
  select("B2");
  run("formulas.defineName", json{{"name", "Total"}});
  // This name also points at $B$2 but on another sheet, so matching by the cell address alone
  // would be wrong.
  wb().names.push_back({"Elsewhere", std::nullopt, "'Other Sheet'!$B$2", "", false});
  EXPECT_EQ(name_box_text(app), "Total");
  select("B2:C4");
  EXPECT_EQ(name_box_text(app), "B2");
  // With the flag set a range reads as its size: B2:C4 is three rows by two columns. A single cell
  // keeps its address.
  EXPECT_EQ(name_box_text(app, true), "3R x 2C");
  select("D7");
  EXPECT_EQ(name_box_text(app, true), "D7");
}

TEST_F(BarTest, WhatTheNameBoxTakesForAPlace) {
  select("B2");
  run("formulas.defineName", json{{"name", "Total"}});
  model::features::Table t;
  t.name = "Sales";
  t.range = *core::addr::RangeRef::parse("A10:B12");
  sheet().tables.push_back(t);
  // Names and tables match whatever their case, and whole columns and rows count as places. ZZZZ1
  // has the look of an address but is refused.
  const std::pair<const char*, bool> cases[] = {
      {"C3", true},   {"Sheet2!B3", true}, {"'My sheet'!A1:B2", true}, {"total", true}, {"SALES", true},
      {"Budget", false}, {"A:C", true},    {"3:5", true},                {"ZZZZ1", false},
  };
  for (auto [t, want] : cases) EXPECT_EQ(is_place(&wb(), 0, t), want) << t;
  // Without a workbook no name can be looked up, while a plain address is still recognised.
  EXPECT_FALSE(is_place(nullptr, 0, "Total"));
  EXPECT_TRUE(is_place(nullptr, 0, "C3"));
}

TEST_F(BarTest, EnteringIntoTheNameBox) {
  name_box_enter(app, "  C3 ");
  EXPECT_EQ(active(), "C3");
  // An unknown but valid name is defined for the selection, here C3, which is why the box then
  // shows it.
  name_box_enter(app, "Budget");
  EXPECT_NE(app.session.doc()->workbook->name("Budget", 0), nullptr);
  EXPECT_EQ(name_box_text(app), "Budget");
  // The journal's length stands for the commands run: if it does not grow, nothing was executed.
  auto journal = app.session.journal.size();
  name_box_enter(app, "Budget");  // what is shown already: nothing runs
  name_box_enter(app, "   ");
  EXPECT_EQ(app.session.journal.size(), journal);
  EXPECT_FALSE(app.message);
  name_box_enter(app, "1 bad name");
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->title, "Tallymor");
  EXPECT_EQ(app.message->text, "The name that you entered is not valid.");
}

TEST_F(BarTest, TypingIntoTheNameBoxAndPressingEnterGoesThereOnly) {
  // Storing the box's id under the focus key gives it the keyboard without a click.
  bench.memory.insert(widgets::kFocusKey, std::string(kNameBoxId));
  // Typing starts from the shown address.
  frame({key_down(key::kBackspace), key_down(key::kBackspace), platform::TextEvent{" D4 "}, key_down(key::kEnter),
         key_up(key::kEnter)});
  EXPECT_EQ(active(), "D4");
  EXPECT_TRUE(bench.input.empty());  // the grid sees no Enter
  EXPECT_FALSE(bench.memory.contains(widgets::kFocusKey));

  // Escape runs nothing and shows the address again.
  bench.memory.insert(widgets::kFocusKey, std::string(kNameBoxId));
  frame({platform::TextEvent{"Z9"}});
  // No Backspace came first, yet the text is not "D4Z9": typing replaces the shown address.
  EXPECT_TRUE(painted("Z9"));
  frame({key_down(key::kEscape)});
  EXPECT_EQ(active(), "D4");
  frame();
  EXPECT_TRUE(painted("D4"));
}

TEST_F(BarTest, NamesListInStoredOrderWithoutHiddenNames) {
  frame({}, platform::Vec2{8 + 108, 3 + 12});  // the drop-down arrow
  EXPECT_TRUE(painted("No names defined"));
  frame({}, platform::Vec2{700, 200});  // a click elsewhere closes it
  // The list is looked for in a fresh frame, drawn after the click that closes it.
  frame();
  EXPECT_FALSE(painted("No names defined"));

  wb().names.push_back({"_qv_state", std::nullopt, "Sheet1!$A$1", "", true});
  frame({}, platform::Vec2{116, 15});
  EXPECT_TRUE(painted("No names defined"));  // only hidden ones
  wb().names.push_back({"Zeta", std::nullopt, "Sheet1!$C$5", "", false});
  wb().names.push_back({"Alpha", std::nullopt, "Sheet1!$A$2", "", false});
  EXPECT_EQ(name_list(app), (std::vector<std::string>{"Zeta", "Alpha"}));
  // No click is needed, as the list is still open from the one above and picks up names added
  // meanwhile.
  frame();
  EXPECT_TRUE(painted("Zeta"));
  // The list opens below the box (3 + 24 + 2): Zeta's row at y 31..53.
  frame({}, platform::Vec2{30, 40});
  EXPECT_EQ(active(), "C5");
  EXPECT_FALSE(*bench.memory.get<bool>(kNamesListKey));
}

TEST_F(BarTest, ButtonsAndTheFormulaBox) {
  run("cell.set", json{{"cell", "A1"}, {"input", "=1+2"}});
  frame({}, platform::Vec2{145, 14});  // Cancel while nothing is edited
  frame({}, platform::Vec2{171, 14});  // Enter
  EXPECT_FALSE(app.edit);
  EXPECT_TRUE(painted("=1+2"));

  frame({}, platform::Vec2{400, 14});  // the formula box
  ASSERT_TRUE(app.edit);
  EXPECT_TRUE(app.edit->formula_bar);
  EXPECT_EQ(app.edit->text, "=1+2");
  EXPECT_EQ(app.mode(), "Edit");
  // The click at 400 landed beyond the short text, so the caret is at its end and the digit is
  // appended: 1+20 gives the 21 read below.
  frame({platform::TextEvent{"0"}});
  EXPECT_EQ(app.edit->text, "=1+20");
  frame({}, platform::Vec2{171, 14});  // Enter commits and stays
  EXPECT_FALSE(app.edit);
  EXPECT_EQ(active(), "A1");
  EXPECT_EQ((*app.session.run("cell.get", json{{"cell", "A1"}}))["text"], "21");

  // This edit belongs to the cell, not the bar, and the bar's Cancel button ends it all the same.
  app.begin_edit(std::string("9"));
  frame({}, platform::Vec2{145, 14});  // Cancel
  EXPECT_FALSE(app.edit);
}

// The editor asks for four lines when the bar is expanded, one otherwise, and never
// reaches past the formula box (the grid's headers are right below it).
TEST_F(BarTest, ExpandButtonSwitchesTheHeightAndTheEditorLines) {
  EXPECT_EQ(bar_height(app.state), kCollapsedHeight);
  frame({}, platform::Vec2{900 - 8 - 10, 14});
  EXPECT_TRUE(app.state.formula_bar_expanded);
  EXPECT_EQ(bar_height(app.state), kExpandedHeight);
  // 13 * 1.3 is 16.9, rounded to 17, so the expanded cases need at least 3 * 17 + 4 = 55 and the
  // collapsed ones 17.
  const float line = std::round(13 * 1.3f);
  const struct {
    bool expanded;
    const char* text;
    float at_least;  // the editor's height
  } cases[] = {{true, "", 3 * line + 4}, {true, "one\ntwo\nthree\nfour\nfive", 3 * line + 4},
               {false, "", line}, {false, "one\ntwo\nthree", line}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expanded ? "expanded: " : "collapsed: ") + c.text);
    // The flag is set directly, so no case depends on the state the click or the case before left.
    app.state.formula_bar_expanded = c.expanded;
    app.begin_edit(std::string(c.text), true);
    frame();
    // The formula box spans the bar less 3 above and below; its editor starts 3 inside.
    const float box_bottom = bar_height(app.state) - 3;
    // The editor has no handle here and is recognised by its clip: top at 3 + 3 = 6, and wider
    // than 300 to rule out narrow boxes. The last match counts.
    std::optional<platform::Rect> editor;
    for (const auto& s : bench.painter.shapes())
      if (auto* clip = std::get_if<platform::ClipShape>(&s); clip && clip->rect.min.y == 6 && clip->rect.width() > 300)
        editor = clip->rect;
    ASSERT_TRUE(editor);
    EXPECT_GE(editor->height(), c.at_least);
    EXPECT_LE(editor->max.y, box_bottom);
    app.cancel_edit();
  }
}

}  // namespace
}  // namespace ui::formula_bar
