#include <gtest/gtest.h>

#include "ui/formula_bar/editor.h"
#include "ui/theme.h"
#include "ui/widgets/text_field.h"
#include "widgets_test_util.h"

namespace ui::widgets {
namespace {

using platform::KeyEvent;
using platform::TextEvent;
using testing::Bench;
using testing::press;
namespace key = platform::key;

// One field drawn frame after frame against a value the caller owns.
struct Field {
  Bench b;
  std::string value = "Table1";

  std::optional<std::string> frame(std::initializer_list<platform::Event> events, std::optional<Vec2> click = {}) {
    b.painter.clear();
    b.input.clear();
    for (const auto& e : events) b.input.push(e);
    Area a = click ? b.pointing(*click, false, true) : b.area();
    return committed_text(a, "tallymor.table_name#Table1", value);
  }
  std::string shown() const {
    for (const auto& s : b.painter.shapes())
      if (auto* t = std::get_if<platform::TextShape>(&s)) return t->text;
    return {};
  }
};


TEST(CommittedText, EnterCommitsOnceThenShowsTheCallersValue) {
  Field f;
  EXPECT_FALSE(f.frame({}, Vec2{10, 10}));  // click in: focus
  EXPECT_FALSE(f.frame({press(key::kEnd), press(key::kBackspace), TextEvent{"Sales"}}));
  EXPECT_EQ(f.shown(), "TableSales");
  EXPECT_EQ(f.frame({press(key::kEnter)}), "TableSales");
  EXPECT_TRUE(f.b.input.empty());  // the Enter was the field's
  f.value = "TableSales2";          // what the command made of it
  EXPECT_FALSE(f.frame({}));
  EXPECT_EQ(f.shown(), "TableSales2");
  EXPECT_FALSE(f.b.memory.contains(draft_key("tallymor.table_name#Table1")));
}

KeyEvent chord(int k, int mods) { return {k, mods, true, false}; }

// The text a field holds after it takes focus by a click and then gets `events`.
struct EditCase {
  const char* name;
  std::vector<platform::Event> events;
  std::string text;
};

TEST(CommittedText, TakesTheEditingKeysOfEveryTextBox) {
  const int ctrl = platform::kModCtrl, shift = platform::kModShift;
  const EditCase cases[] = {
      // Taking focus selects the whole text, so typing replaces it.
      {"typing replaces", {TextEvent{"D20"}}, "D20"},
      {"Backspace clears", {press(key::kBackspace)}, ""},
      {"Delete clears", {press(key::kDelete)}, ""},
      {"Home, then typing", {press(key::kHome), TextEvent{"My"}}, "MyTable1"},
      {"End, then typing", {press(key::kEnd), TextEvent{"x"}}, "Table1x"},
      {"Left ends the selection at its start", {press(key::kLeft), TextEvent{"x"}}, "xTable1"},
      {"arrows move the caret", {press(key::kEnd), press(key::kLeft), press(key::kLeft), TextEvent{"_"}}, "Tabl_e1"},
      {"Delete after Home", {press(key::kHome), press(key::kDelete)}, "able1"},
      {"Shift+Left selects", {press(key::kEnd), chord(key::kLeft, shift), TextEvent{"2"}}, "Table2"},
      {"Ctrl+A selects all", {press(key::kEnd), chord(key::kA, ctrl), TextEvent{"Q"}}, "Q"},
      {"paste replaces the selection", {platform::PasteEvent{"Sales"}}, "Sales"},
      {"a pasted line break stays one line", {platform::PasteEvent{"a\nb"}}, "a b"},
      {"cut, then paste twice", {platform::CutEvent{}, platform::PasteEvent{"x"}, platform::PasteEvent{"y"}}, "xy"},
      {"Ctrl+Z undoes", {TextEvent{"abc"}, chord(key::kZ, ctrl)}, "Table1"},
  };
  for (const auto& c : cases) {
    Field f;
    f.frame({}, Vec2{10, 10});
    f.b.painter.clear();
    f.b.input.clear();
    for (const auto& e : c.events) f.b.input.push(e);
    Area a = f.b.area();
    EXPECT_FALSE(committed_text(a, "tallymor.table_name#Table1", f.value)) << c.name;
    EXPECT_EQ(f.frame({press(key::kEnter)}), c.text) << c.name;
  }
}

TEST(CommittedText, CopyGoesToTheClipboardAndKeysAfterTheEndAreLeft) {
  Field f;
  f.frame({}, Vec2{10, 10});
  // Ctrl+C copies the selection; the text typed after Enter is not the field's.
  EXPECT_EQ(f.frame({platform::CopyEvent{}, press(key::kEnter), TextEvent{"7"}}), "Table1");
  auto* copied = f.b.memory.get<std::string>(formula_bar::kClipboardKey);
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, "Table1");
  ASSERT_EQ(f.b.input.events.size(), 1u);
  EXPECT_EQ(f.b.input.events[0], platform::Event(TextEvent{"7"}));
}

TEST(CommittedText, EachFocusStartsWithTheWholeTextSelected) {
  Field f;
  f.frame({}, Vec2{10, 10});
  f.frame({press(key::kEnd), TextEvent{"A"}});
  EXPECT_EQ(f.frame({press(key::kEscape)}), std::nullopt);
  f.frame({}, Vec2{10, 10});
  f.frame({TextEvent{"B"}});
  EXPECT_EQ(f.frame({press(key::kEnter)}), "B");
  // A caller that puts the focus and a draft in place (a tab's rename) gets them selected.
  f.b.memory.insert(kFocusKey, std::string("tallymor.table_name#Table1"));
  f.b.memory.insert(draft_key("tallymor.table_name#Table1"), std::string("Sheet1"));
  f.frame({TextEvent{"Q1"}});
  EXPECT_EQ(f.frame({press(key::kEnter)}), "Q1");
}

// A dialog or message box, or a menu shortcut waiting for the keyboard, ends the edit.
TEST(CommittedText, ADialogOrAShortcutTakingTheKeyboardEndsTheEdit) {
  for (const std::string_view flag : {kModalKey, kLetGoKey}) {
    SCOPED_TRACE(flag);
    Field f;
    f.frame({}, Vec2{10, 10});
    f.frame({TextEvent{"Sheet9"}});
    f.b.memory.insert(flag, true);
    // The edit is committed as by a click elsewhere; the keys are left for what took them.
    EXPECT_EQ(f.frame({TextEvent{"C7"}}), "Sheet9");
    EXPECT_EQ(f.b.input.events.size(), 1u);
    EXPECT_FALSE(f.b.memory.contains(kFocusKey));
    // While the flag holds a click does not take the focus back from a dialog.
    if (flag == kModalKey) {
      EXPECT_FALSE(f.frame({}, Vec2{10, 10}));
      EXPECT_FALSE(f.b.memory.contains(kFocusKey));
    }
  }
}

TEST(CommittedText, AClickInTheFocusedFieldPlacesTheCaret) {
  Field f;
  f.frame({}, Vec2{10, 10});
  // approx_width: every character half the size wide; the text starts 4 points in.
  const float size = theme::text_font(theme::TextStyle::Body).size;
  const float after_two = 4 + size;  // between "Ta" and "ble1"
  f.b.painter.clear();
  f.b.input.clear();
  Area a = f.b.pointing({after_two, 10}, true);
  committed_text(a, "tallymor.table_name#Table1", f.value);
  f.frame({TextEvent{"_"}});
  EXPECT_EQ(f.frame({press(key::kEnter)}), "Ta_ble1");
}

TEST(CommittedText, EscapeCancels) {
  Field f;
  f.frame({}, Vec2{10, 10});
  f.frame({TextEvent{"X"}});
  EXPECT_FALSE(f.frame({press(key::kEscape)}));
  EXPECT_FALSE(f.frame({}));
  EXPECT_EQ(f.shown(), "Table1");
}

TEST(CommittedText, ClickingOutWithoutTypingReturnsTheUnchangedValue) {
  Field f;
  f.frame({}, Vec2{10, 10});
  EXPECT_EQ(f.frame({}, Vec2{500, 500}), "Table1");
  // Tab also ends the edit.
  f.frame({}, Vec2{10, 10});
  EXPECT_EQ(f.frame({press(key::kTab)}), "Table1");
}

TEST(CommittedText, WindowLosingFocusDropsTheDraft) {
  Field f;
  f.frame({}, Vec2{10, 10});
  f.frame({TextEvent{"Z"}});
  EXPECT_FALSE(f.frame({platform::FocusEvent{false}}));
  EXPECT_FALSE(f.b.memory.contains(draft_key("tallymor.table_name#Table1")));
  f.value = "Renamed";
  EXPECT_FALSE(f.frame({platform::FocusEvent{true}}));
  EXPECT_EQ(f.shown(), "Renamed");
}

TEST(CommittedText, UnfocusedFieldIgnoresKeysAndFollowsTheValue) {
  Field f;
  EXPECT_FALSE(f.frame({TextEvent{"q"}, press(key::kEnter)}));
  EXPECT_EQ(f.b.input.events.size(), 2u);  // left for the widgets after it
  f.value = "Other";
  f.frame({});
  EXPECT_EQ(f.shown(), "Other");
}

}  // namespace
}  // namespace ui::widgets
