/*
 * Runs the commands for sheet views, windows, split panes, rulers, custom views and the watch list
 * by id, and checks both the JSON they return and the session they leave behind. Tests share no
 * session, but the calls inside a test build on one another, so their order matters. Much of the
 * checking is about which record a command touches: the journal, the undo stack, the document's
 * changed flag, or JSON stashed in the workbook under a key. Custom views and watched cells live
 * in that stash and have to outlast the undo of an earlier cell edit.
 */
#include <gtest/gtest.h>

#include "engine/command.h"
#include "engine/extra.h"
#include "model/sheet.h"
#include "test_util.h"

namespace {

using engine_test::Agent;
using model::sheet::SheetViewMode;
using nlohmann::json;

TEST(ViewKinds, SetTheSheetsViewWithoutUndoOrModifying) {
  struct Case {
    std::string_view id;
    SheetViewMode kind;
    std::string_view name;
  };
  // Normal comes last because a new sheet already has that view: only after page break preview
  // does the command have something to switch back.
  const Case cases[] = {{"view.pageLayout", SheetViewMode::PageLayout, "pageLayout"},
                        {"view.pageBreakPreview", SheetViewMode::PageBreakPreview, "pageBreakPreview"},
                        {"view.normal", SheetViewMode::Normal, "normal"}};
  Agent a;
  for (const auto& c : cases) {
    EXPECT_EQ(a.ok(c.id), (json{{"view", c.name}}));
    EXPECT_EQ(a.sheet().view, c.kind) << c.id;
    EXPECT_FALSE(a.doc().changed()) << c.id;
    EXPECT_EQ(a.session.journal.back().id, c.id);
  }
  EXPECT_EQ(a.session.journal.size(), 3u);
  EXPECT_TRUE(a.doc().undo.empty());
  // With no undo step the command must fail, so it goes through run, whose result can be tested,
  // rather than ok.
  EXPECT_FALSE(a.session.run("edit.undo", json::object()));
}

TEST(ViewKinds, ModifiedDocumentStaysModifiedAndUndoKeepsTheView) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"value", 5}});
  ASSERT_TRUE(a.doc().changed());
  a.ok("view.pageLayout");
  EXPECT_TRUE(a.doc().changed());
  // The one step belongs to the cell edit; the view command added none.
  EXPECT_EQ(a.doc().undo.size(), 1u);
  EXPECT_EQ(a.sheet().view, SheetViewMode::PageLayout);
  // The view is not an edit: undoing the cell edit brings back the workbook before it.
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().view, SheetViewMode::Normal);
}

TEST(ViewKinds, TargetSheetAndErrors) {
  Agent a;
  a.ok("home.insertSheet");
  ASSERT_EQ(a.wb().sheets.size(), 2u);
  const std::size_t active = a.wb().active_sheet;
  // Holds only for exactly two sheets, as asserted above: active 1 gives 0, and active 0 gives 1.
  const std::size_t other = 1 - active;
  a.ok("view.pageBreakPreview", {{"sheet", a.sheet(other).name}});
  EXPECT_EQ(a.sheet(other).view, SheetViewMode::PageBreakPreview);
  EXPECT_EQ(a.sheet(active).view, SheetViewMode::Normal);
  // Naming a sheet changes that sheet's view without activating it.
  EXPECT_EQ(a.wb().active_sheet, active);
  std::string err = a.fails("view.pageLayout", {{"sheet", "Nowhere"}});
  EXPECT_NE(err.find("Nowhere"), std::string::npos) << err;

  engine::Session empty;
  auto r = empty.run("view.normal", json::object());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("no workbook open"), std::string::npos) << r.error();
}

TEST(ViewKinds, RegistryRows) {
  for (std::string_view id : {"view.normal", "view.pageLayout", "view.pageBreakPreview"}) {
    // The lookup gives a pointer, so the assertion has to stop the test before a null one is read.
    const auto* spec = engine::cmd::find_command(id);
    ASSERT_NE(spec, nullptr) << id;
    EXPECT_TRUE(spec->journaled);
    EXPECT_FALSE(spec->undoable);
    EXPECT_EQ(std::vector<std::string_view>(spec->menu.view().begin(), spec->menu.view().end()),
              (std::vector<std::string_view>{"View", "Workbook Views"}));
  }
  EXPECT_EQ(engine::cmd::find_command("view.pageLayout")->label, "Page Layout");
}

}  // namespace

namespace {

using core::value::Value;
using engine::cmd::extra::stash_get;
using engine_test::Agent;
using nlohmann::json;

TEST(Windows, NewWindowCopiesTheWorkbookAndSelectionWithoutPathOrHistory) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "5"}});
  // Set by hand, with no file written: the copy's title is built from this file name.
  a.doc().path = "/tmp/book.xlsx";
  a.ok("selection.set", {{"range", "A1:B2"}});
  // The first window must be modified here, or the unchanged state of the copy below would prove
  // nothing.
  ASSERT_TRUE(a.doc().changed());
  EXPECT_EQ(a.ok("view.newWindow"), (json{{"index", 1}}));
  EXPECT_EQ(a.session.active, 1u);
  EXPECT_EQ(a.doc().display_title(), "book.xlsx:2");
  EXPECT_FALSE(a.doc().path);  // saving the copy cannot overwrite the first window's file
  EXPECT_EQ(a.doc().selection.a1(), "A1:B2");
  EXPECT_TRUE(a.doc().undo.empty());
  EXPECT_FALSE(a.doc().changed());
  EXPECT_EQ(a.value("A1"), Value::number(5));
  EXPECT_NE(a.doc().id, a.session.docs[0].id);
  // Independent from then on.
  a.ok("cell.set", {{"cell", "A1"}, {"input", "6"}});
  // Read through docs[0] because the agent's helpers follow the active document, which is now the
  // copy.
  EXPECT_EQ(a.session.docs[0].workbook->sheets[0]->value(engine_test::at("A1")), Value::number(5));
  a.ok("view.newWindow");
  // The suffix is appended to the title of the window being copied, so copying "book.xlsx:2" gives
  // "book.xlsx:2:2" and not "book.xlsx:3".
  EXPECT_EQ(a.doc().title, "book.xlsx:2:2");
}

TEST(Windows, HideUnhideAndSwitch) {
  Agent a;
  a.session.new_workbook();
  a.session.new_workbook();
  // The agent starts with Book1, so there are three windows. Hiding 1 activates 0, hiding 0
  // activates 2, the last one visible, and hiding 2 leaves none, so the active index falls back to
  // 0.
  a.session.active = 1;
  a.ok("view.hideWindow");
  EXPECT_EQ(a.session.active, 0u);
  a.ok("view.hideWindow");
  EXPECT_EQ(a.session.active, 2u);
  a.ok("view.hideWindow");
  EXPECT_EQ(a.session.active, 0u);  // all hidden: the first
  auto list = a.ok("view.switchWindows");
  ASSERT_EQ(list.size(), 3u);
  for (const auto& w : list) EXPECT_TRUE(w["hidden"].get<bool>());
  EXPECT_EQ(list[0], (json{{"active", true}, {"hidden", true}, {"index", 0}, {"title", "Book1"}}));
  // The most recently hidden comes back first.
  a.ok("view.unhideWindow");
  // The windows were hidden in the order 1, 0, 2, so 2 returns first. An explicit index, as in the
  // next call, goes past that order.
  EXPECT_EQ(a.session.active, 2u);
  a.ok("view.unhideWindow", {{"index", 1}});
  EXPECT_EQ(a.session.active, 1u);
  EXPECT_FALSE(a.ok("view.switchWindows")[1]["hidden"].get<bool>());
  // An index beyond the last window is accepted and leaves the active window as it was.
  a.ok("view.unhideWindow", {{"index", 99}});
  EXPECT_EQ(a.session.active, 1u);
  EXPECT_EQ(a.session.journal.back().id, "view.unhideWindow");
}

TEST(Windows, HiddenWindowsFollowTheirDocumentWhenAnotherCloses) {
  Agent a;
  a.session.new_workbook();  // Book2
  a.session.new_workbook();  // Book3
  a.session.active = 2;
  a.ok("view.hideWindow");  // Book3 hidden
  a.session.active = 0;
  a.ok("file.close", {{"force", true}});  // Book1 goes: Book3 is now at position 1
  auto list = a.ok("view.switchWindows");
  ASSERT_EQ(list.size(), 2u);
  // A hidden mark kept as position 2 would point past the two remaining windows, so it has to move
  // with the document.
  EXPECT_EQ(list[1]["title"], "Book3");
  EXPECT_TRUE(list[1]["hidden"].get<bool>());
  EXPECT_FALSE(list[0]["hidden"].get<bool>());
  a.ok("view.unhideWindow");
  EXPECT_EQ(a.doc().title, "Book3");
}

TEST(Windows, NoDocument) {
  engine::Session s;
  // Listing windows needs no document and gives an empty array, while copying one is refused
  // without a workbook.
  EXPECT_EQ(s.run("view.switchWindows", json::object()), json::array());
  EXPECT_EQ(s.run("view.newWindow", json::object()).error(),
            "command `view.newWindow` is not available right now: no workbook open");
}

TEST(SplitAndRuler, SplitTogglesFrozenPanesAndRulersFlip) {
  Agent a;
  a.ok("selection.set", {{"cell", "C3"}});
  a.ok("view.split");
  ASSERT_TRUE(a.sheet().freeze.has_value());
  // The pair counts the rows above and the columns left of the selected cell: C3 has two of each.
  EXPECT_EQ(*a.sheet().freeze, std::make_pair(2u, 2u));
  EXPECT_EQ(a.session.journal.back().id, "view.split");
  // The journal keeps the command's own id, but the undo step carries the label for freezing
  // panes.
  EXPECT_EQ(a.doc().undo.back().label, "Freeze Panes");
  a.ok("view.split");
  EXPECT_FALSE(a.sheet().freeze.has_value());

  // Rulers start out shown, so the first call without a parameter hides them. The session stores
  // the opposite of the returned "on".
  EXPECT_EQ(a.ok("view.ruler"), (json{{"on", false}}));
  EXPECT_TRUE(a.session.rulers_hidden);
  EXPECT_EQ(a.ok("view.ruler"), (json{{"on", true}}));
  EXPECT_EQ(a.ok("view.ruler", {{"on", true}}), (json{{"on", true}}));
  EXPECT_EQ(a.ok("view.ruler", {{"on", false}}), (json{{"on", false}}));
  // The rulers are off at this point; a string in place of a boolean is accepted and turns them
  // on.
  EXPECT_EQ(a.ok("view.ruler", {{"on", "yes"}}), (json{{"on", true}}));
}

TEST(CustomViews, SaveShowAndDelete) {
  Agent a;
  a.ok("home.insertSheet", {{"name", "Two"}});
  a.ok("sheet.activate", {{"sheet", 0}});
  a.ok("selection.set", {{"range", "B2:C3,E5"}});
  a.ok("view.freezePanes", {{"cell", "B2"}});
  auto saved = a.ok("view.customViews", {{"save", "mine"}});
  // The command returns the whole store keyed by view name. A freeze at B2 is kept as one row and
  // one column, and the selection keeps both of its areas.
  EXPECT_EQ(saved, (json{{"mine", {{"freeze", {1, 1}}, {"selection", "B2:C3,E5"}, {"sheet", 0}, {"zoom", 100}}}}));
  EXPECT_TRUE(a.doc().changed());
  const auto undo = a.doc().undo.size();
  EXPECT_EQ(a.ok("view.customViews"), saved);

  // Moves away from the saved state before showing it again. The zoom of 150 lands on sheet 1,
  // which is active by then.
  a.ok("view.unfreezePanes");
  a.ok("sheet.activate", {{"sheet", 1}});
  a.ok("selection.set", {{"range", "D9"}});
  a.ok("view.zoom", {{"percent", 150}});
  const auto journal = a.session.journal.size();
  EXPECT_EQ(a.ok("view.customViews", {{"show", "mine"}}), saved);
  EXPECT_EQ(a.wb().active_sheet, 0u);
  EXPECT_EQ(a.doc().selection.a1(), "B2:C3,E5");
  EXPECT_EQ(a.sheet(0).zoom, 100);
  EXPECT_FALSE(a.sheet(0).freeze.has_value());  // the freeze is not restored
  // Showing a view adds one journal entry, however many settings it restores.
  EXPECT_EQ(a.session.journal.size(), journal + 1);

  EXPECT_EQ(a.fails("view.customViews", {{"show", "other"}}), "invalid parameters for `view.customViews`: no such view");
  // Deleting an unknown name succeeds and returns the store untouched, unlike showing one.
  EXPECT_EQ(a.ok("view.customViews", {{"delete", "missing"}}), saved);
  EXPECT_EQ(a.ok("view.customViews", {{"delete", "mine"}}), json::object());
  // Only a lower bound, since the commands in between may add undo steps of their own.
  EXPECT_GE(a.doc().undo.size(), undo);
}

TEST(CustomViews, UndoKeepsViewsSavedLater) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  a.ok("view.customViews", {{"save", "v"}});
  EXPECT_EQ(a.doc().undo.size(), 1u);  // saving a view leaves no undo step
  a.ok("edit.undo");
  EXPECT_TRUE(a.value("A1").is_empty());
  // The undo goes back to a workbook from before the view was saved, so the stash has to be
  // carried over to it, and again on redo.
  EXPECT_TRUE(stash_get(a.wb(), "_qv_custom_views").contains("v"));
  a.ok("edit.redo");
  EXPECT_TRUE(stash_get(a.wb(), "_qv_custom_views").contains("v"));
}

TEST(CustomViews, AStoreThatIsNoObjectIsReplaced) {
  Agent a;
  // Writes an array straight into the stash. Its element "x" must not pass for a view of that
  // name, and the next save starts a new object holding just "v".
  engine::cmd::extra::stash_set(a.doc().workbook_mut(), "_qv_custom_views", json{"x"});
  EXPECT_EQ(a.fails("view.customViews", {{"show", "x"}}), "invalid parameters for `view.customViews`: no such view");
  auto r = a.ok("view.customViews", {{"save", "v"}});
  EXPECT_EQ(r.size(), 1u);
  EXPECT_TRUE(r.contains("v"));
}

TEST(WatchWindow, ListValuesAndFormulas) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  a.ok("cell.set", {{"cell", "B5"}, {"input", "=1/0"}});
  EXPECT_EQ(a.ok("formulas.watchWindow"), json::array());
  a.ok("formulas.watchWindow", {{"add", "A1"}});
  // Adding the same entry twice keeps one row. The formula is null for a plain constant, and the
  // value is display text, not a number.
  EXPECT_EQ(a.ok("formulas.watchWindow", {{"add", "A1"}}),
            (json{{{"cell", "A1"}, {"formula", nullptr}, {"value", "1"}}}));
  a.ok("home.insertSheet", {{"name", "My Sheet"}});
  // Back to the first sheet, so that entries without a usable sheet name read Sheet1.
  a.ok("sheet.activate", {{"sheet", 0}});
  struct Case {
    std::string entry;
    json value, formula;
  };
  // Each entry must come back exactly as typed, whatever it resolves to. Text that is no cell
  // reference, such as the last one, reads A1 and so shows 1.
  const Case cases[] = {
      {"Sheet1!B5", "#DIV/0!", "=1/0"},
      {"Nowhere!B5", "#DIV/0!", "=1/0"},  // an unknown sheet reads the active one
      {"sheet1!B5x", "1", nullptr},       // text after the cell: A1
      {"'My Sheet'!A1", "", nullptr},
      {"a\"b", "1", nullptr},
  };
  for (const auto& c : cases) {
    auto list = a.ok("formulas.watchWindow", {{"add", c.entry}});
    EXPECT_EQ(list.back(), (json{{"cell", c.entry}, {"formula", c.formula}, {"value", c.value}})) << c.entry;
  }
  EXPECT_EQ(stash_get(a.wb(), "_qv_watch").back(), "a\"b");
  // Added and removed in one call: gone, and still written.
  auto list = a.ok("formulas.watchWindow", {{"add", "C1"}, {"remove", "C1"}});
  // A1 and the five cases make six; C1 came and went in one call.
  EXPECT_EQ(list.size(), 6u);
  list = a.ok("formulas.watchWindow", {{"remove", "Nowhere!B5"}});
  // Removal compares the entry's text, not the cell it reads: "Sheet1!B5" shows the same cell and
  // stays.
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(a.session.journal.back().id, "sheet.activate");  // not journalled
}

TEST(WatchWindow, NoUndoStepAndKeptByUndo) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  const auto undo = a.doc().undo.size();
  a.ok("formulas.watchWindow", {{"add", "A1"}});
  EXPECT_EQ(a.doc().undo.size(), undo);
  a.ok("edit.undo");
  EXPECT_TRUE(a.value("A1").is_empty());
  // The entry survives the undo but its value is read afresh on each listing, so it is empty now
  // and "1" again after the redo.
  EXPECT_EQ(a.ok("formulas.watchWindow"), (json{{{"cell", "A1"}, {"formula", nullptr}, {"value", ""}}}));
  a.ok("edit.redo");
  EXPECT_EQ(a.ok("formulas.watchWindow")[0]["value"], "1");
}

TEST(WatchWindow, WritingToAnUnmodifiedDocumentModifiesIt) {
  Agent a;
  ASSERT_FALSE(a.doc().changed());
  // Listing alone must not mark the document as changed; adding an entry does, although it leaves
  // no undo step.
  a.ok("formulas.watchWindow");
  EXPECT_FALSE(a.doc().changed());
  a.ok("formulas.watchWindow", {{"add", "A1"}});
  EXPECT_TRUE(a.doc().changed());
}

}  // namespace
