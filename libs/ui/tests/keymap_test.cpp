/*
 * Checks how key chords become actions on two levels. The first tests call lookup and the date and
 * width helpers with plain values, so that both systems can be tried through the mac argument. The
 * KeymapDispatch tests then send key events through dispatch to a real SheetApp and read the
 * outcome from the selection, the open edit, grid_input or the sheet. Their fixture opens a new
 * workbook before each test, because the helpers reach the state through the session's current
 * document. Cell positions are zero-based row and column pairs, so B2 is {1, 1}.
 */
#include "ui/grid_input/keymap.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/sheet_app.h"

namespace ui::keymap {
namespace {

using nlohmann::json;
namespace pk = platform::key;
// One-letter names keep the table rows short; they are bit flags and are joined with |, as in C |
// S.
constexpr int S = platform::kModShift, C = platform::kModCtrl, A = platform::kModAlt, M = platform::kModSuper;

// Flattens an action to text so that a failed comparison prints both sides readably. Kind, id,
// params and step all take part, so two zoom actions that differ just in the sign of the step
// compare as different. A missing action becomes "none", which no real action can produce because
// its text starts with the kind's number.
std::string describe(const std::optional<Action>& a) {
  if (!a) return "none";
  return std::to_string(static_cast<int>(a->kind)) + " " + a->id + " " + a->params + " " + std::to_string(a->step);
}

TEST(Keymap, LookupTable) {
  struct Case {
    int key;
    int mods;
    bool mac;
    // With nullopt the chord must give no action at all, which matters as much as a match: such a
    // key is left for other code to handle.
    std::optional<Action> want;
  };
  const Action none_border = borders("none");
  const Case cases[] = {
      // Digit chords differ between the systems.
      {'1', M, true, std::nullopt},
      {'1', C | S, true, number_format("#,##0.00")},
      {'1', C | S, false, number_format("#,##0.00")},
      {'2', C, false, Action{Kind::Command, "home.bold"}},
      {'2', C, true, std::nullopt},
      {'5', C, false, Action{Kind::Command, "home.strikethrough"}},
      {'4', C | S, false, number_format("$#,##0.00_);($#,##0.00)")},
      // Minus: borders off on the Mac with Cmd+Option, zoom out elsewhere with Ctrl+Alt.
      {key::kMinus, M | A, true, none_border},
      {key::kMinus, C | A, false, Action{Kind::Zoom, "", "{}", -10}},
      {key::kMinus, C | S, false, none_border},
      {key::kMinus, C | A | S, false, Action{Kind::Zoom, "", "{}", -10}},
      {key::kEquals, A, false, Action{Kind::Command, "formulas.autoSum"}},
      {key::kEquals, C | A, false, Action{Kind::Zoom, "", "{}", 10}},
      {key::kPlus, M | C | A | S, true, Action{Kind::Zoom, "", "{}", 10}},
      // Semicolon: the date only on the Mac; elsewhere Ctrl+; is left to the grid.
      {key::kSemicolon, C, true, Action{Kind::InsertDate}},
      {key::kSemicolon, C, false, std::nullopt},
      {key::kSemicolon, C | S, false, Action{Kind::InsertTime}},
      {key::kQuote, C, false, Action{Kind::FormulaFromAbove}},
      {key::kQuote, C | S, false, Action{Kind::ValueFromAbove}},
      {key::kBacktick, C | S, false, Action{Kind::Command, "home.numberFormat", R"({"format":"General"})"}},
      // Arrows and navigation.
      {pk::kDown, A, false, Action{Kind::ListPicker}},
      {pk::kDown, A | S, false, std::nullopt},
      {pk::kDown, M | C | A | S, true, borders("bottom")},
      {pk::kLeft, A, true, Action{Kind::Command, "sheet.previous"}},
      {pk::kLeft, A, false, std::nullopt},
      {pk::kRight, A | S, false, Action{Kind::Command, "data.group"}},
      {pk::kSpace, S, false, Action{Kind::Command, "selection.row"}},
      {pk::kSpace, C, false, Action{Kind::Command, "selection.column"}},
      {pk::kSpace, C | S, false, Action{Kind::Command, "edit.selectAll"}},
      {pk::kHome, S, false, Action{Kind::SelectToRowStart}},
      {pk::kHome, C | S, false, Action{Kind::SelectToStart}},
      {pk::kHome, 0, false, std::nullopt},
      {pk::kEnd, C | S, false, Action{Kind::SelectToLastCell}},
      {pk::kPageDown, A | S, false, Action{Kind::ScreenRight}},
      {pk::kPageUp, A, true, Action{Kind::ScreenLeft}},
      // Letters.
      {'L', C, false, Action{Kind::Command, "insert.table"}},
      {'L', C, true, Action{Kind::Dialog, "defineName"}},
      {'L', C | S, true, Action{Kind::Command, "data.filter"}},
      {'L', C | S, false, Action{Kind::Command, "data.filter"}},
      {'F', C | S, false, Action{Kind::Dialog, "formatCells", R"({"tab":"Font"})"}},
      {'V', C | A, false, Action{Kind::Dialog, "pasteSpecial"}},
      {'V', C, false, std::nullopt},
      {'U', C, false, std::nullopt},
      {'U', C, true, Action{Kind::EditCell}},
      {'P', C, false, Action{Kind::Command, "file.print"}},
      {'Z', C, false, std::nullopt},
      // Function keys.
      {pk::kF1 + 1, S, false, Action{Kind::Dialog, "comment", R"({"threaded":false})"}},
      {pk::kF1 + 1, C | S, false, Action{Kind::Dialog, "comment", R"({"threaded":true})"}},
      {pk::kF1 + 2, C, false, Action{Kind::Dialog, "nameManager"}},
      {pk::kF1 + 2, C, true, std::nullopt},
      {pk::kF1 + 4, 0, false, Action{Kind::Dialog, "goTo"}},
      {pk::kF1 + 4, C, false, std::nullopt},
      {pk::kF1 + 8, C | A, false, Action{Kind::Command, "formulas.calculateNow"}},
      {pk::kF1 + 9, S, false, Action{Kind::CellMenu}},
      {pk::kF1 + 11, 0, false, Action{Kind::Command, "file.saveAs"}},
      {pk::kF1 + 11, S, false, std::nullopt},
      // Off the Mac Super adds nothing: an agent's Cmd+2 (Ctrl+Super) is Ctrl+2.
      {'2', C | M, false, Action{Kind::Command, "home.bold"}},
      {'2', M, false, std::nullopt},
  };
  // The physical key is passed as nullopt here, so c.key alone picks the row. The two keys
  // disagreeing is the subject of the next test.
  for (const auto& c : cases)
    EXPECT_EQ(describe(lookup(c.key, std::nullopt, c.mods, c.mac)), describe(c.want))
        << "key " << c.key << " mods " << c.mods << " mac " << c.mac;
}

// The first argument is the logical key and the second the physical one. For Q typed on the L
// position the letter chord follows the position, while Home typed on the End position remains
// Home, so a remapped navigation key does what its user expects.
TEST(Keymap, PhysicalKeyDecidesExceptForNavigation) {
  // A layout that types another letter on the L position still inserts a table.
  EXPECT_EQ(lookup('Q', 'L', C, false)->id, "insert.table");
  // Navigation keys follow the logical key.
  EXPECT_EQ(lookup(pk::kHome, pk::kEnd, S, false)->kind, Kind::SelectToRowStart);
}

TEST(Keymap, DateSerialAndScreenColumns) {
  // The argument counts milliseconds from the start of 1970, and 25569 is that day's serial number
  // in a spreadsheet. One and a half days, 129,600,000 ms, therefore add 1.5.
  EXPECT_DOUBLE_EQ(now_serial(0), 25569.0);
  EXPECT_DOUBLE_EQ(now_serial(86'400'000.0 * 1.5), 25570.5);
  // A time of -1 is not converted as a moment before 1970, which would give a value just under
  // 25569. It must give the constant 46302.5 instead.
  EXPECT_DOUBLE_EQ(now_serial(-1), 46302.5);
  // 10.5 default columns of 64 points at scale 0.8 → 10; less than one → 1.
  View v{{{0, 0}, {10.5f * 64 * 0.8f, 100}}, 0, 0.8f, {}};
  EXPECT_EQ(screen_columns(v, 64), 10u);
  // 30 points hold about 0.59 of a 51.2-point column. Rounding down would give 0 and a screen move
  // that goes nowhere, hence the minimum of 1.
  View narrow{{{0, 0}, {30, 100}}, 0, 0.8f, {}};
  EXPECT_EQ(screen_columns(narrow, 64), 1u);
  // Frozen columns are not part of the scrolled pane.
  View frozen{{{0, 0}, {10.5f * 64 * 0.8f, 100}}, 5 * 64 * 0.8f, 0.8f, {}};
  // The pane is 537.6 wide and the frozen part takes 256 of it. The 281.6 left hold 5.5 columns of
  // 51.2, rounded down to 5.
  EXPECT_EQ(screen_columns(frozen, 64), 5u);
  // A width that is not a number counts as one point, so the result is 537.6 / 0.8 = 672 columns
  // rather than an undefined conversion from NaN.
  EXPECT_EQ(screen_columns(v, std::numeric_limits<float>::quiet_NaN()), 672u);
}

class KeymapDispatch : public ::testing::Test {
 protected:
  SheetApp app{engine::Session{}, Services{}};
  // The pane runs from x 100 to 1124 at scale 0.8, so exactly 20 default columns of 51.2 fit; the
  // screen moves below rely on that number. The function at the end maps a row and column to a
  // rectangle in the same coordinates, with rows 16 high.
  View view{{{100, 50}, {100 + 20 * 64 * 0.8f, 650}}, 0, 0.8f,
            [](std::uint32_t r, std::uint32_t c) {
              float x = 100 + float(c) * 51.2f, y = 50 + float(r) * 16;
              return platform::Rect{{x, y}, {x + 51.2f, y + 16}};
            }};
  // Without a workbook doc() would have nothing for sel() and sheet() to dereference, so this has
  // to come before any helper.
  void SetUp() override { app.session.new_workbook(); }
  // Returns whether dispatch used the key. has_text says that the same key press also typed a
  // character, and the final false selects the keys used off the Mac.
  bool press(int key, int mods, bool has_text = false) {
    return dispatch(app, platform::KeyEvent{key, mods}, has_text, view, false);
  }
  // A failed ASSERT in a helper returns from the helper alone; the test that called it goes on, so
  // later failures may just follow from this one.
  void set(std::string_view cell, std::string_view input) {
    ASSERT_TRUE(app.session.run("cell.set", json{{"cell", cell}, {"input", input}}));
  }
  void select(std::string_view cell) { ASSERT_TRUE(app.session.run("selection.set", json{{"cell", cell}})); }
  const engine::Selection& sel() { return app.session.doc()->selection; }
  const model::sheet::Sheet& sheet() { return *app.session.doc()->workbook->sheets[0]; }
};

TEST_F(KeymapDispatch, ZoomSaturatesAtTheLimits) {
  struct Case {
    int start, key, mods, want;
  };
  // Each press moves the zoom by 10 and the result is held within 10 to 400: 395 + 10 = 405
  // becomes 400, 15 - 10 = 5 becomes 10, and 100 becomes 110 untouched.
  for (Case c : {Case{395, '=', C | A, 400}, Case{15, key::kMinus, C | A, 10}, Case{100, '=', C | A, 110}}) {
    ASSERT_TRUE(app.session.run("view.zoom", json{{"percent", c.start}}));
    EXPECT_TRUE(press(c.key, c.mods));
    EXPECT_EQ(sheet().zoom, c.want) << c.start;
  }
}

TEST_F(KeymapDispatch, ShiftHomeKeepsTheAnchor) {
  select("D5");
  EXPECT_TRUE(press(pk::kHome, S));
  EXPECT_EQ(sel().a1(), "A5:D5");
  // Anchor {4, 3} is D5. The range grows to the left of it, so the anchor has to stay at the right
  // end for the next extension to start from the same cell.
  EXPECT_EQ(sel().anchor, (core::addr::CellRef{4, 3}));
  // The second press extends from D5 again and not from A5, so the range is unchanged. The key
  // still counts as used.
  EXPECT_TRUE(press(pk::kHome, S));
  EXPECT_EQ(sel().a1(), "A5:D5");
  EXPECT_TRUE(app.grid_input.reveal);
  // Ctrl+Shift+End reaches the used range's last cell from the same anchor.
  set("F9", "1");
  select("D5");
  EXPECT_TRUE(press(pk::kEnd, C | S));
  // F9 is the one filled cell, so the used range ends at row 9 and column F.
  EXPECT_EQ(sel().a1(), "D5:F9");
}

TEST_F(KeymapDispatch, EditsFromTheCellAbove) {
  set("B1", "=1+2");
  select("B2");
  EXPECT_TRUE(press(key::kQuote, C));
  ASSERT_TRUE(app.edit);
  // The formula is copied as text, not as its result, and the caret goes behind its four
  // characters.
  EXPECT_EQ(app.edit->text, "=1+2");
  EXPECT_EQ(app.edit->caret, 4u);
  // Closes the first edit, so that the edit found after the next chord can come from that chord
  // alone.
  app.cancel_edit();
  EXPECT_TRUE(press(key::kQuote, C | S));
  ASSERT_TRUE(app.edit);
  // With Shift the chord takes the computed value of B1, so the edit starts with 3 and no formula.
  EXPECT_EQ(app.edit->text, "3");
  app.cancel_edit();
  // In row 1 the key is used and nothing happens.
  select("B1");
  EXPECT_TRUE(press(key::kQuote, C));
  EXPECT_FALSE(app.edit);
}

TEST_F(KeymapDispatch, TimeStartsAnEditWithClockText) {
  EXPECT_TRUE(press(key::kSemicolon, C | S));
  ASSERT_TRUE(app.edit);
  // The time comes from the running clock, so the test can pin down just its 12-hour ending.
  EXPECT_TRUE(app.edit->text.ends_with("AM") || app.edit->text.ends_with("PM")) << app.edit->text;
  // The caret is counted in characters, not bytes, hence char_count rather than the length of the
  // string.
  EXPECT_EQ(app.edit->caret, core::text::char_count(app.edit->text));
}

TEST_F(KeymapDispatch, ListPickerOnlyOnADropDownValidation) {
  select("B2");
  // B2 has no validation yet. The chord is used all the same, but no picker opens.
  EXPECT_TRUE(press(pk::kDown, A));
  EXPECT_FALSE(app.grid_input.list_picker);
  ASSERT_TRUE(app.session.run("data.validation", json{{"range", "B1:B3"}, {"type", "list"}, {"formula1", "a,b"}}))
      << "list rule";
  EXPECT_TRUE(press(pk::kDown, A));
  // The rule covers B1:B3, and the picker remembers the cell it belongs to, here B2.
  EXPECT_EQ(app.grid_input.list_picker, (core::addr::CellRef{1, 1}));
}

TEST_F(KeymapDispatch, ScreenMovesAndCellMenu) {
  select("B2");
  EXPECT_TRUE(press(pk::kPageDown, A));
  // One screen is the 20 columns of the view: column 1 plus 20 is column 21, which is V.
  EXPECT_EQ(sel().active, (core::addr::CellRef{1, 21}));
  EXPECT_TRUE(press(pk::kPageUp, A | S));
  // With Shift the move back by 20 columns extends the selection from V2 to B2 instead of moving
  // it.
  EXPECT_EQ(sel().a1(), "B2:V2");
  EXPECT_TRUE(press(pk::kF1 + 9, S));
  ASSERT_TRUE(app.grid_input.cell_menu);
  // The menu opens at the middle of V2, where the extension began, and not at B2. Column 21 starts
  // at 100 + 21 * 51.2 = 1175.2, and half a cell more gives 1200.8. That lies beyond the pane's
  // right edge at 1124, so the point is not clamped to the pane.
  EXPECT_FLOAT_EQ(app.grid_input.cell_menu->x, 100 + 21 * 51.2f + 25.6f);
  EXPECT_FLOAT_EQ(app.grid_input.cell_menu->y, 50 + 16 + 8);
}

TEST_F(KeymapDispatch, CommandsRunAndUnknownKeysPassOn) {
  EXPECT_TRUE(press('2', C));
  // A labelled entry on the undo stack shows that the command really ran, which the return value
  // of press alone would not.
  EXPECT_EQ(app.session.doc()->undo.back().label.empty(), false);
  EXPECT_FALSE(press('Z', C));
  // A Ctrl+Alt chord that typed a character (AltGr) is no shortcut.
  EXPECT_FALSE(press('V', C | A, true));
}

}  // namespace
}  // namespace ui::keymap
