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

// A title's field of several lines: every line shown; Shift+Enter and Alt+Enter type a
// line break, Enter and Ctrl+Enter hand the text over with the field keeping the keys
// (those after the Enter too), Escape hands nothing over.
TEST(CommittedLines, LineBreaksByModifierAndEnterHandsOverKeepingTheKeys) {
  const std::string title = "Concert\nSeason 2026 \u5b63\u7bc0";
  const std::string id = "tallymor.chart_y_title#3";
  const int shift = platform::kModShift, alt = platform::kModAlt, ctrl = platform::kModCtrl;
  struct Case {
    const char* name;
    std::vector<platform::Event> events;
    std::optional<std::string> handed;  // what the frame hands over
    bool focused;                       // the field keeps the keyboard after it
  };
  const Case cases[] = {
      {"Enter unchanged keeps every line", {press(key::kEnter)}, title, true},
      {"Shift+Enter adds a line",
       {press(key::kEnd), chord(key::kEnter, shift), TextEvent{"Zwei \u00fc\U0001F3B5"}, press(key::kEnter)},
       title + "\nZwei \u00fc\U0001F3B5", true},
      {"Alt+Enter adds a line", {press(key::kEnd), chord(key::kEnter, alt), TextEvent{"\u0394"}, press(key::kEnter)},
       title + "\n\u0394", true},
      {"Ctrl+Enter hands over", {press(key::kEnd), TextEvent{"s"}, chord(key::kEnter, ctrl)}, title + "s", true},
      // Read in one frame, the text handed over is the field's as the frame ends.
      {"keys after Enter stay the field's", {press(key::kEnd), press(key::kEnter), TextEvent{"!"}}, title + "!", true},
      {"a line break alone hands nothing over", {press(key::kEnd), chord(key::kEnter, shift)}, std::nullopt, true},
      {"Escape hands nothing over", {press(key::kEnd), TextEvent{"x"}, press(key::kEscape)}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    auto frame = [&](std::initializer_list<platform::Event> events, std::optional<Vec2> click = {}) {
      b.painter.clear();
      b.input.clear();
      for (const auto& e : events) b.input.push(e);
      Area a = click ? b.pointing(*click, false, true) : b.area();
      return committed_lines(a, id, title, 200.f);
    };
    // Both lines drawn before it has the keyboard.
    EXPECT_FALSE(frame({}));
    std::vector<std::string> lines;
    for (const auto& shape : b.painter.shapes())
      if (auto* t = std::get_if<platform::TextShape>(&shape)) lines.push_back(t->text);
    EXPECT_EQ(lines, (std::vector<std::string>{"Concert", "Season 2026 \u5b63\u7bc0"}));
    EXPECT_FALSE(frame({}, Vec2{10, 10}));
    b.painter.clear();
    b.input.clear();
    for (const auto& e : c.events) b.input.push(e);
    Area a = b.area();
    EXPECT_EQ(committed_lines(a, id, title, 200.f), c.handed);
    EXPECT_EQ(field_has_focus(b.memory, id), c.focused);
    // No key of the field is left for the sheet.
    for (const auto& e : b.input.events) {
      EXPECT_FALSE(std::holds_alternative<TextEvent>(e));
      if (const auto* k = std::get_if<KeyEvent>(&e)) {
        EXPECT_FALSE(k->pressed && k->key == key::kEnter);
      }
    }
  }
}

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

// Texts of six scripts and characters beyond U+FFFF: emoji, a letter of the mathematical
// alphabets, an ideograph of plane 2 and a flag (two regional indicators).
const char* const kTyped[] = {
    "Ω\u03bc\u03ad\u03b3\u03b1",                  // Greek
    "\u0416\u0443\u043a",                          // Cyrillic
    "\u05e9\u05dc\u05d5\u05dd",                    // Hebrew
    "\u0645\u0631\u062d\u0628\u0627",              // Arabic
    "\u6771\u4eac \ud55c\uad6d",                   // Han and Hangul
    "\u0928\u092e\u0938\u094d\u0924\u0947",        // Devanagari
    "\U0001F600 \U0001F950 loaf",                  // 😀 🥐
    "\U0001D49C\U00020000",                        // 𝒜 𠀀
    "\U0001F1EB\U0001F1F7 Paris",                  // 🇫🇷
    "a\U0001F680b\U0001F4A9c",
};

// The code points of `text`, one event each.
std::vector<platform::Event> one_per_character(std::string_view text) {
  std::vector<platform::Event> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(TextEvent{std::string(text.substr(i, n))});
    i += n;
  }
  return out;
}

// One field editing a caller's text in place.
struct Live {
  Bench b;
  std::string text = "Book1";
  FieldLook look;
  FieldFrame last;

  FieldFrame frame(std::vector<platform::Event> events, std::optional<Vec2> click = {}, const char* id = "dialog_field/1") {
    b.painter.clear();
    b.input.clear();
    for (auto& e : events) b.input.push(std::move(e));
    Area a = click ? b.pointing(*click, false, true) : b.area();
    return last = edit_text(a, id, text, look);
  }
  std::string drawn() const {
    std::string out;
    for (const auto& t : b.all<platform::TextShape>()) out += t.text;
    return out;
  }
};

TEST(EditText, KeepsEveryCharacterTypedWhateverItsPlane) {
  for (const bool modal : {false, true})
    for (const bool multiline : {false, true})
      for (const bool one_go : {false, true})
        for (const char* typed : kTyped) {
          SCOPED_TRACE(std::string(typed) + (modal ? " modal" : "") + (multiline ? " multiline" : "") +
                       (one_go ? " in one go" : " a key a frame"));
          Live f;
          f.look.modal = modal;
          f.look.multiline = multiline;
          f.look.height = multiline ? 80 : 0;
          focus_field(f.b.memory, "dialog_field/1");
          const auto keys = one_per_character(typed);
          if (one_go) {
            EXPECT_TRUE(f.frame(keys).changed);
          } else {
            for (const auto& k : keys) f.frame({k});
          }
          // Stored and drawn exactly: the whole text was selected as the field took the keyboard.
          EXPECT_EQ(f.text, typed);
          EXPECT_EQ(f.drawn(), typed);
          EXPECT_TRUE(f.b.input.empty());
          // Backspace takes the last character whole, beyond U+FFFF too.
          f.frame({press(key::kEnd), press(key::kBackspace)});
          const std::string all(typed);
          std::size_t last = all.size() - 1;
          while ((static_cast<unsigned char>(all[last]) & 0xC0) == 0x80) --last;
          EXPECT_EQ(f.text, all.substr(0, last));
        }
}

TEST(CommittedText, KeepsEveryCharacterTypedWhateverItsPlane) {
  for (const char* typed : kTyped) {
    SCOPED_TRACE(typed);
    Field f;
    f.frame({}, Vec2{10, 10});
    f.b.painter.clear();
    f.b.input.clear();
    for (auto& e : one_per_character(typed)) f.b.input.push(std::move(e));
    Area a = f.b.area();
    EXPECT_FALSE(committed_text(a, "tallymor.table_name#Table1", f.value));
    EXPECT_EQ(f.shown(), typed);
    EXPECT_EQ(f.frame({press(key::kEnter)}), typed);
  }
}

// A dialog's field leaves Enter and Escape for the dialog, which reads them itself; it
// keeps the keyboard after Enter. A field of several lines types a line break on Enter,
// and leaves Ctrl+Enter for the dialog's OK. A view's field takes Enter and Escape and
// leaves: a second Escape is the view's.
TEST(EditText, EnterAndEscapeAreLeftForTheDialog) {
  const int ctrl = platform::kModCtrl;
  struct Case {
    const char* name;
    bool multiline, view;
    std::vector<platform::Event> events;
    std::string text;
    bool enter;
    std::size_t left;  // events left in the frame's input
    bool focused;
  };
  const Case cases[] = {
      {"Enter", false, false, {TextEvent{"a"}, press(key::kEnter), TextEvent{"b"}}, "a", true, 2, true},
      {"keypad Enter", false, false, {TextEvent{"a"}, press(key::kKeypadEnter)}, "a", true, 1, true},
      {"Escape", false, false, {TextEvent{"a"}, press(key::kEscape), TextEvent{"b"}}, "a", false, 2, false},
      {"Enter in several lines", true, false, {TextEvent{"a"}, press(key::kEnter), TextEvent{"b"}}, "a\nb", false, 0, true},
      {"Ctrl+Enter in several lines", true, false, {TextEvent{"a"}, chord(key::kEnter, ctrl), TextEvent{"b"}}, "a", true, 2,
       true},
      {"Enter in a view", false, true, {TextEvent{"a"}, press(key::kEnter), TextEvent{"b"}}, "a", true, 1, false},
      {"two Escapes in a view", false, true, {TextEvent{"a"}, press(key::kEscape), press(key::kEscape)}, "a", false, 1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Live f;
    f.look.modal = true;
    f.look.multiline = c.multiline;
    f.look.view = c.view;
    focus_field(f.b.memory, "dialog_field/1");
    const FieldFrame r = f.frame(c.events);
    EXPECT_EQ(f.text, c.text);
    EXPECT_EQ(r.enter, c.enter);
    EXPECT_EQ(f.b.input.events.size(), c.left);
    EXPECT_EQ(r.focused, c.focused);
    EXPECT_EQ(field_has_focus(f.b.memory, "dialog_field/1"), c.focused);
  }
}

// The click that opened a dialog ends outside its first field: its release leaves the field
// the keyboard, at once or a frame later. A later click outside takes it away, also at
// the same place.
TEST(EditText, TheClickThatOpenedTheDialogLeavesItsFieldTheKeyboard) {
  const Vec2 button{400, 300};
  for (const bool same_frame : {true, false}) {
    SCOPED_TRACE(same_frame ? "released as the dialog opens" : "released a frame later");
    Live f;
    f.look.modal = true;
    focus_field(f.b.memory, "dialog_field/1");
    auto frame = [&](bool down, bool released, std::vector<platform::Event> events) {
      f.b.input.clear();
      for (auto& e : events) f.b.input.push(std::move(e));
      Area a = f.b.pointing(button, down, released);
      return f.last = edit_text(a, "dialog_field/1", f.text, f.look);
    };
    if (!same_frame) {
      EXPECT_TRUE(frame(true, false, {}).focused);
    }
    EXPECT_TRUE(frame(false, true, {TextEvent{"Q1"}}).focused);
    EXPECT_TRUE(frame(false, false, {TextEvent{"\U0001F950"}}).focused);
    EXPECT_EQ(f.text, "Q1\U0001F950");
    // A later click on the button hits no field: the field keeps the keys.
    frame(true, false, {});
    EXPECT_TRUE(frame(false, true, {}).focused);
    frame(false, false, {TextEvent{"z"}});
    EXPECT_EQ(f.text, "Q1\U0001F950z");
    EXPECT_TRUE(field_has_focus(f.b.memory, "dialog_field/1"));
  }
}

// Tab moves the keyboard to the next field of the dialog, which takes what follows in the
// same frame, its whole text selected; Shift+Tab goes back; from the last, Tab goes round.
TEST(EditText, TabMovesAlongTheDialogsFields) {
  Bench b;
  std::string what = "bread", with = "roll", other = "x";
  FieldLook look;
  look.modal = true;
  auto frame = [&](std::vector<platform::Event> events) {
    b.input.clear();
    for (auto& e : events) b.input.push(std::move(e));
    begin_field_chain(b.memory, kDialogFields);
    for (auto [id, text] : {std::pair{"dialog_field/what", &what}, {"dialog_field/with", &with}}) {
      Area a = b.area();
      edit_text(a, id, *text, look);
    }
    // A field of another chain is never Tab's next.
    Area a = b.area();
    edit_text(a, "pane_field/reply", other, look);
  };
  focus_field(b.memory, "dialog_field/what");
  frame({TextEvent{"Bread"}, press(key::kTab), TextEvent{"\U0001F950"}, TextEvent{" loaf"}});
  EXPECT_EQ(what, "Bread");
  EXPECT_EQ(with, "\U0001F950 loaf");
  EXPECT_TRUE(field_has_focus(b.memory, "dialog_field/with"));
  frame({chord(key::kTab, platform::kModShift)});
  EXPECT_TRUE(field_has_focus(b.memory, "dialog_field/what"));
  frame({TextEvent{"Rye"}});
  EXPECT_EQ(what, "Rye");
  frame({press(key::kTab)});
  frame({press(key::kTab)});
  frame({});
  EXPECT_TRUE(field_has_focus(b.memory, "dialog_field/what"));
  EXPECT_EQ(other, "x");
}

// With one field, the next and the previous field are the field itself: Tab and
// Shift+Tab leave it the keyboard, what was typed before them kept and its text selected
// anew, whether the keys come a frame each or together.
TEST(EditText, TabInADialogOfOneFieldKeepsItsKeyboard) {
  const int shift = platform::kModShift;
  for (const bool one_go : {false, true})
    for (const int mods : {0, shift}) {
      SCOPED_TRACE(std::string(one_go ? "in one go " : "a frame each ") + (mods ? "Shift+Tab" : "Tab"));
      Bench b;
      std::string text;
      FieldLook look;
      look.modal = true;
      auto frame = [&](std::vector<platform::Event> events) {
        b.input.clear();
        for (auto& e : events) b.input.push(std::move(e));
        begin_field_chain(b.memory, kDialogFields);
        Area a = b.area();
        return edit_text(a, "dialog_field/goto", text, look);
      };
      focus_field(b.memory, "dialog_field/goto");
      if (one_go) {
        frame({TextEvent{"B7"}, chord(key::kTab, mods)});
      } else {
        frame({TextEvent{"B7"}});
        frame({chord(key::kTab, mods)});
      }
      frame({});
      EXPECT_EQ(text, "B7");
      EXPECT_TRUE(field_has_focus(b.memory, "dialog_field/goto"));
      // The whole text is selected again: typing replaces it.
      EXPECT_TRUE(frame({TextEvent{"\U0001F950"}}).focused);
      EXPECT_EQ(text, "\U0001F950");
    }
}

// A dialog's field keeps the keyboard while its dialog holds it, and lets go of it when
// the dialog goes; a field of another kind does not give it up to that.
TEST(EditText, TheKeyboardGoesWithTheDialog) {
  Live f;
  f.look.modal = true;
  f.b.memory.insert(kModalKey, true);
  f.b.memory.insert(kLetGoKey, true);
  focus_field(f.b.memory, "dialog_field/1");
  f.frame({TextEvent{"Q1"}});
  EXPECT_EQ(f.text, "Q1");
  EXPECT_TRUE(f.last.focused);
  drop_focus_under(f.b.memory, kViewFields);
  EXPECT_TRUE(field_has_focus(f.b.memory, "dialog_field/1"));
  drop_focus_under(f.b.memory, kDialogFields);
  EXPECT_FALSE(f.b.memory.contains(kFocusKey));
  f.frame({TextEvent{"z"}});
  EXPECT_EQ(f.text, "Q1");
  EXPECT_TRUE(f.last.lost);
  EXPECT_EQ(f.b.input.events.size(), 1u);
}

// A dialog or view opened by a click on a button gives its first field the keyboard while
// that click is still held or ending: its release is not a press elsewhere. A press that
// starts later outside the field and hits no other field leaves a dialog's field the keys
// (they go where the caret shows); a view's field lets go of them.
TEST(EditText, TheClickThatOpenedTheDialogKeepsItsFieldFocused) {
  for (const bool view : {false, true})
    for (const bool down : {true, false}) {  // the release in a frame of its own, or in the first
      SCOPED_TRACE(std::string(view ? "view" : "dialog") +
                   (down ? ", held as the field takes the keyboard" : ", released in the field's first frame"));
      Live f;
      f.look.modal = true;
      f.look.view = view;
      const std::string id = view ? "view_field/1" : "dialog_field/1";
      focus_field(f.b.memory, id);
      const Vec2 button{400, 100};
      auto at = [&](Vec2 p, bool held, bool released) {
        f.b.painter.clear();
        f.b.input.clear();
        Area a = f.b.pointing(p, held, released);
        return f.last = edit_text(a, id, f.text, f.look);
      };
      if (down) {
        EXPECT_TRUE(at(button, true, false).focused);
      }
      EXPECT_TRUE(at(button, false, true).focused);
      f.frame({TextEvent{"1:1"}}, {}, id.c_str());
      EXPECT_EQ(f.text, "1:1");
      // Another click on the same place, now that the first has ended, is a press elsewhere.
      f.frame({}, {}, id.c_str());
      EXPECT_TRUE(at(button, true, false).focused);
      EXPECT_EQ(at(button, false, true).focused, !view);
      f.frame({TextEvent{"z"}}, {}, id.c_str());
      EXPECT_EQ(f.text, view ? "1:1" : "1:1z");
    }
}

TEST(EditText, PasswordsAndCapitals) {
  Live f;
  f.text.clear();
  f.look.password = true;
  focus_field(f.b.memory, "dialog_field/1");
  f.frame({TextEvent{"p\U0001F600w"}, platform::CopyEvent{}});
  EXPECT_EQ(f.text, "p\U0001F600w");
  EXPECT_EQ(f.drawn(), "\u2022\u2022\u2022");
  EXPECT_FALSE(f.b.memory.contains(formula_bar::kClipboardKey));  // a password is never copied
  Live c;
  c.text.clear();
  c.look.capitals = true;
  focus_field(c.b.memory, "dialog_field/1");
  c.frame({TextEvent{"ab\u00e9"}});
  EXPECT_EQ(c.text, "AB\u00e9");
}

TEST(EditText, AHintShowsWhileTheTextIsEmpty) {
  Live f;
  f.text.clear();
  f.look.hint = "Search";
  f.frame({});
  EXPECT_EQ(f.drawn(), "Search");
  f.text = "r\u00f8d";
  f.frame({});
  EXPECT_EQ(f.drawn(), "r\u00f8d");
}

}  // namespace
}  // namespace ui::widgets
