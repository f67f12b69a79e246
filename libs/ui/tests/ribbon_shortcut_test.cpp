/*
 * Checks the ribbon's keyboard chords, from the plain lookup up to a running app. chord_action()
 * maps a key and Shift to an action, while local_serial() and date_text() turn a clock time into
 * the text typed for today. The last test sends one chord through the grid's keyboard handler and
 * then through shortcut(), which must agree. The time zone test changes the process-wide TZ
 * variable and has to put it back.
 */
#include "ui/ribbon/shortcut.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace ui::ribbon {
namespace {

using K = ChordAction::Kind;

TEST(RibbonShortcut, ChordTable) {
  struct Case {
    int key;
    bool shift;
    ChordAction want;
  };
  // Shift is part of the lookup: 9 hides rows and Shift+9 unhides them, while Y means redo either
  // way. An empty ChordAction is the expected result for a key with no action.
  const Case cases[] = {
      {'Z', false, {K::Command, "edit.undo", ""}},
      {'Z', true, {K::Command, "edit.redo", ""}},
      {'Y', false, {K::Command, "edit.redo", ""}},
      {'Y', true, {K::Command, "edit.redo", ""}},
      {61, false, {}},                                  // = does nothing here
      {61, true, {K::Dialog, "insertCells", ""}},
      {334, true, {K::Dialog, "insertCells", ""}},
      {45, false, {K::Dialog, "deleteCells", ""}},
      {96, true, {K::Command, "formulas.showFormulas", ""}},
      {59, false, {K::TypeDate, "", ""}},
      {59, true, {K::TypeDate, "", ""}},
      {'0', false, {K::Command, "home.hideColumns", ""}},
      {'0', true, {K::Command, "home.unhideColumns", ""}},
      {'9', false, {K::Command, "home.hideRows", ""}},
      {'9', true, {K::Command, "home.unhideRows", ""}},
      {'1', true, {K::Dialog, "formatCells", ""}},
      {'F', false, {K::Dialog, "find", ""}},
      {'F', true, {K::Command, "data.filter", ""}},
      {'H', false, {K::Dialog, "find", R"({"replace":true})"}},
      {'P', false, {K::Print, "", ""}},
      {'S', true, {K::Command, "file.saveAs", ""}},
      {'T', false, {K::Command, "insert.table", ""}},
      {'T', true, {K::Command, "formulas.autoSum", ""}},
      {'W', false, {K::Command, "file.close", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(chord_action(c.key, c.shift), c.want) << c.key << " " << c.shift;
  // Copy, paste and cut belong to the clipboard; these keys mean nothing here.
  for (int key : {int('C'), int('V'), int('X'), int('J'), int('L'), int('M'), int('Q'), int('2'), int('8'), 46, 39, 256})
    for (bool shift : {false, true}) EXPECT_EQ(chord_action(key, shift).kind, K::None) << key;
}

TEST(RibbonShortcut, TodaysDateIsLocalIn1900Terms) {
  EXPECT_EQ(date_text(46302), "10/7/2026");
  // The time of day is cut off, not rounded up to the 8th.
  EXPECT_EQ(date_text(46302.99), "10/7/2026");
  // A negative time gives this fixed serial instead of a date before 1970.
  EXPECT_EQ(local_serial(-1), 46302);
  const char* old = std::getenv("TZ");
  // Copied because setenv() may invalidate the pointer from getenv(); afterwards old only tells
  // whether TZ was set.
  std::string kept = old ? old : "";
  // 7 October 2026 23:30 UTC is already the 8th in Tokyo and still the 7th in New York.
  const double ms = (46302 - 25569 + 23.5 / 24) * 86'400'000.0;
  setenv("TZ", "UTC", 1);
  // tzset() makes the C library read TZ again, so it follows each change.
  tzset();
  EXPECT_EQ(date_text(local_serial(ms)), "10/7/2026");
  // POSIX zone strings count hours west of UTC, so JST-9 is nine hours ahead: 23:30 becomes 08:30
  // the next day, serial 46303 + 8.5/24. EST5 is five hours behind, 18:30 on the 7th.
  setenv("TZ", "JST-9", 1);
  tzset();
  EXPECT_EQ(date_text(local_serial(ms)), "10/8/2026");
  EXPECT_NEAR(local_serial(ms), 46303 + 8.5 / 24, 1e-6);
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(date_text(local_serial(ms)), "10/7/2026");
  // An empty TZ does not mean the same as an unset one, so the two cases are restored differently.
  if (old)
    setenv("TZ", kept.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace ui::ribbon

#include "model/workbook.h"
#include "ui/grid_input/keyboard.h"
#include "ui/sheet_app.h"

namespace ui::ribbon {
namespace {

// Ctrl+; in the grid types today's local date, in a 1904 workbook as in any other.
TEST(RibbonShortcut, TodayInTheGridWhateverTheDateSystem) {
  for (bool d1904 : {false, true}) {
    engine::Session s;
    s.new_workbook();
    if (d1904) {
      // The date system is changed on a copy, which then replaces the session's shared workbook
      // pointer.
      auto wb = std::make_shared<model::workbook::Workbook>(*s.docs[s.active].workbook);
      wb->date_system = core::date::DateSystem::D1904;
      s.docs[s.active].workbook = wb;
    }
    SheetApp app(std::move(s), Services{});
    platform::FrameInput in;
    in.push(platform::KeyEvent{59, platform::kModCtrl, true, false});
    grid::keyboard(app, in, grid::KeyFrame{});
    ASSERT_TRUE(app.edit) << d1904;
    EXPECT_EQ(app.edit->text, today_text()) << d1904;
    // Ends the first edit so that the text checked next can only come from shortcut().
    app.cancel_edit();
    // The ribbon's own chord gives the same text; a bold chord reveals the active cell.
    shortcut(app, 59, platform::kModCtrl);
    ASSERT_TRUE(app.edit);
    EXPECT_EQ(app.edit->text, today_text());
    app.cancel_edit();
    // Cleared before each chord, so a true value can only come from that chord. Q has no action
    // and must leave it false.
    app.grid_input.reveal = false;
    shortcut(app, 'B', platform::kModCtrl);
    EXPECT_TRUE(app.grid_input.reveal);
    app.grid_input.reveal = false;
    shortcut(app, 'Q', platform::kModCtrl);
    EXPECT_FALSE(app.grid_input.reveal);
  }
}

}  // namespace
}  // namespace ui::ribbon
