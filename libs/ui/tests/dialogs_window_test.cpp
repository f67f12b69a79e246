// The dialog window in a real toolkit frame (virtual display).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/i18n.h"
#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "window_driver.h"

namespace ui::dialogs {
namespace window_test {
namespace {

using nlohmann::json;
namespace p = platform;

using window_driver::Driver;

// The events of one key come back as one vector, and the tests push that vector as a single entry
// of app.synthetic, so it counts as one batch. `text` is what the key types; keys such as Enter
// and Escape leave it null.
std::vector<p::Event> key(int code, int mods = 0, const char* text = nullptr) {
  return window_driver::key_events(code, mods, text);
}

// The list gives the fonts by name and size. The result can be null when no window opens, so each
// test asserts on it before calling run.
std::unique_ptr<p::Window> make_window() {
  return window_driver::open_window("Dialogs", 900, 600,
                                   {{"ui", 13}, {"ui-bold", 18}, {"cell", 14}, {"cell-bold", 14}, {"cell-italic", 14}});
}

// The workbook has to be made before the session is moved into the app, because `s` is given up
// there. The tests rely on what it brings: a first sheet named Sheet1 that a dialog can act on.
SheetApp make_app() {
  engine::Session s;
  s.new_workbook();
  return SheetApp(std::move(s), Services{});
}

// V picks one choice and F then replaces it, so "what" ends as formulas. E is pressed twice, which
// ticks transpose and unticks it again, so it must read false. Escape then has to close the
// dialog.
TEST(DialogWindow, PasteSpecialLettersAndEscape) {
  // Opening the window needs a display. The skip returns from the test at once, so nothing below
  // it runs on a machine without one.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  Driver d(app);
  json seen;
  bool closed_by_escape = false;
  // The steps run in order inside w->run(d), one after another, so a key pushed in one step has
  // its effect looked at in a later one. They capture the locals by reference, which holds because
  // the run ends before the test function does.
  d.frame_steps = {
      [&] { app.open_dialog("pasteSpecial", json::object()); },
      [&] { app.synthetic.push_back(key('V', 0, "v")); },
      [&] { app.synthetic.push_back(key('E', 0, "e")); },
      [&] { app.synthetic.push_back(key('E', 0, "e")); },
      [&] { app.synthetic.push_back(key('F', 0, "f")); },
      [&] {
        // The values are copied while the dialog is still there, since the Escape pushed next
        // takes it away. With no dialog `seen` stays null and the two checks on it fail, instead
        // of an empty optional being read.
        if (app.dialog) seen = *app.dialog->values;
        app.synthetic.push_back(key(p::key::kEscape));
      },
      [&] { closed_by_escape = !app.dialog; },
  };
  ASSERT_TRUE(w->run(d));
  EXPECT_EQ(seen["what"], "formulas") << seen.dump();
  EXPECT_EQ(seen["transpose"], false) << seen.dump();
  EXPECT_TRUE(closed_by_escape);
}

// A name with brackets is refused: the message appears and the dialog stays. The first Enter after
// that only dismisses the message; with the name changed to Totals, the next Enter renames the
// sheet and closes the dialog.
TEST(DialogWindow, RenameSheetRefusalStaysOpenAndSuccessCloses) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  Driver d(app);
  // These are optionals so that a step that found nothing leaves them empty, and an empty one does
  // not compare equal to the expected text.
  std::optional<std::string> first_name, refusal_title, refusal_text;
  bool open_after_refusal = false, dismissed = false;
  d.frame_steps = {
      [&] { app.open_dialog("renameSheet", json::object()); },
      [&] {
        // Taken out as a string of its own before the next line overwrites the same value with the
        // bad name.
        first_name = (*app.dialog->values)["name"].get<std::string>();
        (*app.dialog->values)["name"] = "bad[name]";
        app.synthetic.push_back(key(p::key::kEnter));
      },
      [&] {
        open_after_refusal = app.dialog.has_value();
        if (app.message) refusal_title = app.message->title, refusal_text = app.message->text;
        // Enter dismisses the refusal without running OK again.
        app.synthetic.push_back(key(p::key::kEnter));
      },
      [&] {
        // Both halves matter. The bad name is still in the dialog here, so had Enter reached OK as
        // well, the refusal would have come up again and app.message would be set.
        dismissed = !app.message && app.dialog.has_value();
        if (app.dialog) (*app.dialog->values)["name"] = "Totals";
        // The empty step that follows gives this Enter a frame to be handled in before the run
        // ends.
        app.synthetic.push_back(key(p::key::kEnter));
      },
      [&] {},
  };
  ASSERT_TRUE(w->run(d));
  EXPECT_EQ(first_name, "Sheet1");
  EXPECT_TRUE(open_after_refusal);
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(refusal_title, "Rename Sheet");
  ASSERT_TRUE(refusal_text);
  // The message is meant for the user, so it must not hold a backquote followed by a colon and a
  // space.
  EXPECT_EQ(refusal_text->find("`: "), std::string::npos) << *refusal_text;
  EXPECT_FALSE(app.dialog);
  EXPECT_EQ(app.session.doc()->workbook->sheet(0)->name, "Totals");
}

// What is typed right after Tab reaches the field Tab moves to, in every kind of dialog
// field, also when the Tab and the typing come in one batch: the toolkit moves the keyboard
// a frame after it reads the Tab.
TEST(DialogWindow, TypingRightAfterTabReachesTheNextField) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  struct Case {
    const char* dialog;
    json args;
    const char* first;  // the field that has the keyboard as the dialog opens
    const char* next;   // the one Tab moves to
    const char* typed;
    // JSON rather than text, because the kind of value depends on the field: "125" typed into
    // goalSeek's "to" stays a string, while "1.25" typed into pageSetup's "right" becomes the
    // number 1.25.
    json next_after;
  };
  // The find case passes replace as true so that the "with" field is there for Tab to reach. Two
  // cases hold letters outside ASCII, so that characters of more than one byte go through the
  // batch too.
  const Case cases[] = {
      {"goalSeek", json::object(), "set", "to", "125", "125"},
      {"find", {{"replace", true}}, "what", "with", "\u00dcn\u00efc\u00f8d\u00e9", "\u00dcn\u00efc\u00f8d\u00e9"},
      {"insertLink", json::object(), "text", "target", "Sheet2!B7", "Sheet2!B7"},
      {"defineName", json::object(), "name", "scope", "Stra\u00dfe", "Stra\u00dfe"},
      {"pageSetup", json::object(), "left", "right", "1.25", 1.25},
  };
  // Each case gets its own window and app, so no focus, dialog or typed text carries over from the
  // case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    auto w = make_window();
    ASSERT_TRUE(w);
    SheetApp app = make_app();
    Driver d(app);
    json before, values;
    // One batch: the Tab, then a character a key; the frame splits it as the window does.
    std::vector<p::Event> batch = key(p::key::kTab);
    // Splits the text into whole UTF-8 characters. A continuation byte has 10 as its top two bits,
    // so it is added to the character before it: for U+00DC, bytes C3 9C, 9C & C0 is 80 and n
    // becomes 2, while a plain letter keeps n at 1. The loop header has no step of its own; i
    // moves on by n at the end.
    for (std::size_t i = 0; i < std::string_view(c.typed).size();) {
      std::size_t n = 1;
      while (i + n < std::string_view(c.typed).size() && (c.typed[i + n] & 0xC0) == 0x80) ++n;
      batch.push_back(p::TextEvent{std::string(c.typed + i, n)});
      i += n;
    }
    // The two empty steps let the dialog be drawn and take the keyboard before anything is typed.
    // `before` is read only then, so it holds the first field as the dialog settled.
    d.frame_steps = {[&] { app.open_dialog(c.dialog, c.args); }, [] {}, [] {}, [&] {
                       if (app.dialog) before = *app.dialog->values;
                       app.synthetic.push_back(batch);
                     }};
    // The toolkit is shown a character a frame.
    d.frame_steps.resize(d.frame_steps.size() + batch.size(), [] {});
    // Runs after as many empty steps as the batch has events, so the last character has had its
    // frame by the time the values are copied.
    d.frame_steps.push_back([&] {
      if (app.dialog) values = *app.dialog->values;
    });
    ASSERT_TRUE(w->run(d));
    EXPECT_EQ(values.value(c.next, json()), c.next_after) << values.dump();
    // Text that arrived too early would land in the field that had the keyboard first, so that
    // field must still hold what it held before the Tab. A key that is absent reads as null on
    // both sides.
    EXPECT_EQ(values.value(c.first, json()), before.value(c.first, json())) << values.dump();
  }
}

// Every dialog of the catalogue: a number typed into the field that has the keyboard, then
// Tab and Shift+Tab twice each, a key a frame and all in one batch (the window test does
// the same through the X server). Nothing ends the
// program (with one field, the next and previous field is the field itself) and the
// number typed stays.
TEST(DialogTabsWindow, TabAndShiftTabWalkEveryDialog) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  Driver d(app);
  const int shift = p::kModShift;
  // Names the dialog values that hold the typed number. A field may keep it as text or as a
  // number, so both forms are compared. The names come out in the object's own key order, so two
  // lists from the same dialog can be compared directly.
  auto typed_keys = [](const json& v) {
    std::vector<std::string> keys;
    for (const auto& [k, x] : v.items())
      if (x == "4242" || x == 4242) keys.push_back(k);
    return keys;
  };
  // One round: a dialog with one way of sending the tabs. `typed` is read before the tabs and
  // `kept` after them, and the test is that the two agree.
  struct Seen {
    std::string id;
    bool one_go = false;
    std::vector<std::string> typed, kept;
  };
  std::vector<Seen> seen;
  for (const std::string_view id : dialog_ids())
    for (const bool one_go : {false, true}) {
      // `id` and `one_go` are captured by value because the steps run long after these loops have
      // moved on. The window and app are shared by all rounds, so a dialog, message or cell edit
      // left from the round before is cleared first; it could take this round's keys.
      d.frame_steps.push_back([&, id, one_go] {
        app.dialog.reset();
        app.message.reset();
        app.cancel_edit();
        // Each round adds one entry here, and its later steps write to seen.back(). That is the
        // right entry only because the steps run in the order they were added.
        seen.push_back({std::string(id), one_go, {}, {}});
        app.open_dialog(id, json::object());
      });
      d.frame_steps.push_back([] {});
      d.frame_steps.push_back([&] {
        for (const char* c : {"4", "2", "4", "2"}) app.synthetic.push_back(key(c[0], 0, c));
      });
      d.frame_steps.resize(d.frame_steps.size() + 2, [] {});
      d.frame_steps.push_back([&] {
        if (app.dialog) seen.back().typed = typed_keys(*app.dialog->values);
      });
      // Two steps forward and two back, so the walk ends where it began. The array lives only for
      // this round of the loop, which is why the steps below copy what they need from it.
      const std::pair<int, int> tabs[] = {{p::key::kTab, 0}, {p::key::kTab, 0}, {p::key::kTab, shift}, {p::key::kTab, shift}};
      if (one_go) {
        d.frame_steps.push_back([&, tabs] {
          std::vector<p::Event> batch;
          for (auto [k, mods] : tabs)
            for (auto& e : key(k, mods)) batch.push_back(std::move(e));
          app.synthetic.push_back(batch);
        });
      } else {
        for (auto [k, mods] : tabs) d.frame_steps.push_back([&, k, mods] { app.synthetic.push_back(key(k, mods)); });
      }
      d.frame_steps.resize(d.frame_steps.size() + 4, [] {});
      d.frame_steps.push_back([&] {
        if (app.dialog) seen.back().kept = typed_keys(*app.dialog->values);
      });
    }
  d.frame_steps.push_back([&] { app.dialog.reset(); });
  ASSERT_TRUE(w->run(d));
  // Two rounds for each dialog. A run that ended early would leave fewer entries, and the loop
  // below would pass without having looked at the rest.
  ASSERT_EQ(seen.size(), 2 * dialog_ids().size());
  // A dialog with no field for the number has two empty lists, which also compare equal. Counting
  // the rounds where the number did land keeps the test from passing when no typing arrives at
  // all.
  std::size_t with_a_field = 0;
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.id + (s.one_go ? ", the tabs in one batch" : ", a tab a frame"));
    EXPECT_EQ(s.kept, s.typed);
    with_a_field += !s.typed.empty();
  }
  // Most dialogs open with a field that takes the number.
  EXPECT_GT(with_a_field, seen.size() / 3);
}

// Splitting "a,b;c" into three cells takes both the comma and the semicolon. Only tab and
// semicolon are set here, so the test also relies on the comma being ticked as the dialog opens.
TEST(DialogWindow, TextToColumnsTakesTheTickedDelimiters) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  ASSERT_TRUE(app.session.run("cell.set", json{{"cell", "A1"}, {"input", "a,b;c"}}));
  Driver d(app);
  d.frame_steps = {
      [&] { app.open_dialog("textToColumns", json::object()); },
      [&] {
        (*app.dialog->values)["tab"] = false;
        (*app.dialog->values)["semicolon"] = true;
        app.synthetic.push_back(key(p::key::kEnter));
      },
      [&] {},
  };
  ASSERT_TRUE(w->run(d));
  EXPECT_FALSE(app.dialog);
  // The positions are row then column, so {0, 1} is B1. A1 itself is overwritten with the first
  // piece.
  const auto* sheet = app.session.doc()->workbook->sheet(0);
  EXPECT_EQ(sheet->value({0, 0}).display(), "a");
  EXPECT_EQ(sheet->value({0, 1}).display(), "b");
  EXPECT_EQ(sheet->value({0, 2}).display(), "c");
}

// Find and Replace stays where it opened as its Replace row comes and goes: its first
// field stands where it stood, so a click aimed at it lands on it.
TEST(DialogWindow, FindAndReplaceKeepsItsPlaceAsItsRowsChange) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto w = make_window();
  ASSERT_TRUE(w);
  SheetApp app = make_app();
  Driver d(app);
  // Looks the field up by id among the app's accessible elements. Nothing is returned when it is
  // not there, which is also how the test tells whether the "with" row is shown.
  auto field = [&](std::string_view id) -> std::optional<p::Rect> {
    for (const auto& e : app.accessible)
      if (e.id == id) return e.rect;
    return std::nullopt;
  };
  std::optional<p::Rect> opened, replace, back;
  bool with_shown = false;
  d.frame_steps = {[&] { app.open_dialog("find", json::object()); }, [] {}, [] {}, [] {},
                   [&] {
                     opened = field("field:what");
                     // The page is switched by setting it directly, so no pointer is involved and
                     // the places compared come from the layout alone. Two empty steps follow so
                     // that the new rows are laid out before they are measured.
                     app.dialog->page = "Replace";
                   },
                   [] {}, [] {},
                   [&] {
                     replace = field("field:what");
                     with_shown = field("field:with").has_value();
                     app.dialog->page = "Find";
                   },
                   [] {}, [] {}, [&] { back = field("field:what"); }};
  ASSERT_TRUE(w->run(d));
  // Without this, a field that was never found would give three empty values, and the comparisons
  // below would hold.
  ASSERT_TRUE(opened);
  // Shows that the Replace row really came up; otherwise the equal places would say nothing about
  // a change of rows.
  EXPECT_TRUE(with_shown);
  EXPECT_EQ(replace, opened);
  EXPECT_EQ(back, opened);
}

// Nothing is compared with a stored picture; the test holds only that each dialog can be drawn,
// captured and saved. It writes six files, such as dialog_pasteSpecial_dark.png.
TEST(DialogWindow, ReferenceScreenshots) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  std::filesystem::path dir(TALLYMOR_ARTIFACTS_DIR);
  std::filesystem::create_directories(dir);
  for (bool dark : {false, true})
    for (std::string id : {"pasteSpecial", "dataValidation", "protectSheet"}) {
      auto w = make_window();
      ASSERT_TRUE(w);
      SheetApp app = make_app();
      app.state.dark = dark;
      Driver d(app);
      std::optional<p::Image> shot;
      // The screenshot is asked for in one step and collected in the next, because the frame has
      // to be drawn in between.
      d.frame_steps = {[&] { app.open_dialog(id, json::object()); }, [&] {}, [&] { w->request_screenshot(1); },
                 [&] {
                   for (auto& [n, img] : w->take_screenshots()) shot = std::move(img);
                 }};
      ASSERT_TRUE(w->run(d));
      ASSERT_TRUE(shot) << id;
      auto saved = p::save_png(*shot, (dir / ("dialog_" + id + (dark ? "_dark.png" : "_light.png"))).string());
      EXPECT_TRUE(saved) << saved.error();
    }
}

}  // namespace
}  // namespace window_test
}  // namespace ui::dialogs
