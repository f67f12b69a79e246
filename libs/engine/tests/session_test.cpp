/*
 * Runs commands through engine::Session and checks what each one leaves behind in the journal, the
 * undo and redo lists, the open documents, the sheet views, the clipboard and the pending UI
 * requests. Some tests go through Agent, whose ok yields a command's result and whose fails yields
 * its error text. Others build a bare Session because they need no document, several documents or
 * their own preferences. Steps within a test build on each other, so their order matters, while
 * each test starts from a session of its own. The last test covers how preferences are written to
 * JSON and read back.
 */
#include <stdexcept>

#include "engine/command.h"
#include "test_util.h"

namespace session_test {

using engine_test::Agent;
using engine_test::json;

// Lookup is by exact text: a capital letter or a trailing blank already makes an identifier
// unknown, and the message quotes it as given. The second call also lacks `cell`, yet the unknown
// name is what gets reported.
TEST(Session, UnknownIdentifierIsCaseSensitive) {
  Agent a;
  EXPECT_EQ(a.fails("Cell.set", {{"cell", "A1"}, {"input", "1"}}), "unknown command `Cell.set`");
  EXPECT_EQ(a.fails("cell.set ", {{"input", "1"}}), "unknown command `cell.set `");
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
}

// A new Session has no document until new_workbook is called. Commands that need one are refused
// with the reason, while `app.commands` still runs.
TEST(Session, UnavailableWithoutDocument) {
  engine::Session s;
  auto r = s.run("cell.set", {{"input", "1"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "command `cell.set` is not available right now: no workbook open");
  EXPECT_TRUE(s.run("app.commands", nullptr));
}

// A key is dropped when it contains "password" in upper or lower case, at the start, middle or
// end, and its value goes with it, even when that is an array as under `passwords`. Neighbouring
// keys stay, so `list` keeps an object with only `keep` in it.
TEST(Session, JournalDropsEverySecretAtAnyDepth) {
  Agent a;
  json params = {{"cell", "A1"},
                 {"input", "x"},
                 {"password", "p1"},
                 {"sheetPassword", "p2"},
                 {"passwords", {"p3"}},
                 {"PASSWORDhint", "p4"},
                 {"a", {{"password", "p5"}, {"b", 1}, {"list", {{{"openPassword", "p6"}, {"keep", 2}}}}}}};
  a.ok("cell.set", params);
  ASSERT_EQ(a.session.journal.size(), 1u);
  const json& j = *a.session.journal[0].params;
  EXPECT_EQ(j, (json{{"cell", "A1"}, {"input", "x"}, {"a", {{"b", 1}, {"list", {{{"keep", 2}}}}}}}));
  EXPECT_EQ(j.dump().find("p1"), std::string::npos);
  for (const char* secret : {"p2", "p3", "p4", "p5", "p6"}) EXPECT_EQ(j.dump().find(secret), std::string::npos);
}

// Parameters handed over (moved in) are journalled as the lent ones would be.
TEST(Session, HandedOverParametersAreJournalledAlike) {
  // `journalled` is what the entry must hold afterwards: the same parameters without secrets, and
  // an empty object where null was passed.
  struct Case {
    const char* id;
    json params;
    json journalled;
  };
  const Case cases[] = {
      {"cell.set", {{"cell", "A1"}, {"input", "5"}}, {{"cell", "A1"}, {"input", "5"}}},
      {"cell.set", {{"cell", "A2"}, {"input", "x"}, {"a", {{"password", "p"}, {"b", 1}}}}, {{"cell", "A2"}, {"input", "x"}, {"a", {{"b", 1}}}}},
      {"selection.set", nullptr, json::object()},
  };
  for (const Case& c : cases) {
    engine::Session lent, given;
    lent.new_workbook();
    given.new_workbook();
    ASSERT_TRUE(lent.run(c.id, c.params)) << c.id;
    // The case is const, and moving from a const object would only copy it. A separate mutable
    // copy is needed for the call to receive parameters it may take over.
    json moved = c.params;
    ASSERT_TRUE(given.run(c.id, std::move(moved))) << c.id;
    ASSERT_EQ(given.journal.size(), 1u);
    EXPECT_EQ(*given.journal[0].params, c.journalled) << c.id;
    EXPECT_EQ(*lent.journal[0].params, *given.journal[0].params) << c.id;
    // Taking the parameters over for the journal must not cost the command its input, so the
    // resulting cell values are compared as well.
    EXPECT_EQ(given.docs[0].workbook->sheets[0]->value(engine_test::at("A1")),
              lent.docs[0].workbook->sheets[0]->value(engine_test::at("A1")));
  }
  // A refused command leaves no entry even when its parameters were handed over.
  engine::Session s;
  s.new_workbook();
  EXPECT_FALSE(s.run("cell.set", json{{"cell", "A1"}}));
  EXPECT_TRUE(s.journal.empty());
}

TEST(Session, JournalKeepsOnlySuccessAndTrimsInBlocks) {
  Agent a;
  a.fails("cell.set", {{"cell", "A1"}});  // missing input
  EXPECT_TRUE(a.session.journal.empty());
  // 10,001 successes leave 5,001 entries, so 5,000 went together. Dropping one entry at a time at
  // a limit of 10,000 would leave 10,000 here.
  for (int i = 0; i < 10'001; ++i) a.ok("selection.set", {{"range", "B2"}});
  EXPECT_EQ(a.session.journal.size(), 5'001u);
}

TEST(Session, UndoStepsAreRecordedOnlyWhenTheWorkbookChanged) {
  Agent a;
  a.ok("selection.set", {{"range", "C3"}});  // journalled, not undoable
  EXPECT_TRUE(a.doc().undo.empty());
  EXPECT_EQ(a.doc().revision, 1u);
  a.ok("cell.set", {{"cell", "A1"}, {"input", "5"}});
  ASSERT_EQ(a.doc().undo.size(), 1u);
  EXPECT_EQ(a.doc().undo[0].label, "Enter Cell");
  // The step carries the selection from before the edit, C3, and not the edited cell A1.
  EXPECT_EQ(a.doc().undo[0].selection.a1(), "C3");
  EXPECT_EQ(a.doc().revision, 2u);
  // A failing command must leave both the undo list and the revision as they were.
  a.fails("cell.set", {{"cell", "A1"}, {"input", "=SUM("}, {"sheet", 7}});
  EXPECT_EQ(a.doc().undo.size(), 1u);
  EXPECT_EQ(a.doc().revision, 2u);
}

TEST(Session, UndoListHoldsAHundredAndNewEditsClearRedo) {
  Agent a;
  // The inputs run from 0 to 100, one step each, and a step holds the workbook as it was before
  // its edit. With 101 steps and room for 100, the one holding the blank workbook falls out.
  for (int i = 0; i < 101; ++i) a.ok("cell.set", {{"cell", "A1"}, {"input", std::to_string(i)}});
  ASSERT_EQ(a.doc().undo.size(), 100u);
  // The oldest step (before the first edit) is gone; the oldest kept one shows 0.
  EXPECT_EQ(a.doc().undo.front().workbook->sheets[0]->value(engine_test::at("A1")), core::value::Value(0.0));
  // A1 holds 100 here, so two steps back show 98 and one redo shows 99. The result names the label
  // of the undone edit.
  EXPECT_EQ(a.ok("edit.undo", {{"steps", 2}}), (json{{"undo", "Enter Cell"}}));
  EXPECT_EQ(a.value("A1"), core::value::Value(98.0));
  EXPECT_EQ(a.doc().redo.size(), 2u);
  a.ok("edit.redo");
  EXPECT_EQ(a.value("A1"), core::value::Value(99.0));
  // One redo step is still pending at this point. The new edit discards it, and `edit.redo` then
  // becomes unavailable.
  a.ok("cell.set", {{"cell", "B1"}, {"input", "x"}});
  EXPECT_TRUE(a.doc().redo.empty());
  EXPECT_EQ(a.fails("edit.redo"), "command `edit.redo` is not available right now: nothing to redo");
}

TEST(Session, UndoStepsCountAsOneForOddValues) {
  Agent a;
  for (int i = 1; i <= 4; ++i) a.ok("cell.set", {{"cell", "A1"}, {"input", std::to_string(i)}});
  // Zero, a negative number, a fraction and a string each undo one step. Four calls therefore use
  // up exactly the four edits; a value that undid nothing would leave a step behind.
  for (json steps : {json(0), json(-1), json(2.5), json("3")}) {
    a.ok("edit.undo", {{"steps", steps}});
  }
  EXPECT_TRUE(a.doc().undo.empty());
  // Asking for more steps than there are is no error: nine requested steps replay the four that
  // exist and end at 4.
  EXPECT_EQ(a.ok("edit.redo", {{"steps", 9}}), (json{{"redo", "Enter Cell"}}));
  EXPECT_EQ(a.value("A1"), core::value::Value(4.0));
}

TEST(Session, NewWorkbookTitlesAndSheetCounts) {
  engine::Session s;
  s.new_workbook();
  s.new_workbook();
  s.new_workbook();
  s.close_document(1);  // Book1, Book3 remain
  s.new_workbook();
  EXPECT_EQ(s.docs.back().title, "Book2");
  // With a path the first document is shown by its file name, Book1.xlsx, so the plain title Book1
  // is free for the next new workbook.
  s.docs[0].path = "/tmp/Book1.xlsx";
  s.new_workbook();
  EXPECT_EQ(s.docs.back().title, "Book1");
  EXPECT_EQ(s.docs[0].display_title(), "Book1.xlsx");

  // The preference is held within 1 to 255 sheets: 0 becomes 1 and 300 becomes 255. Creating the
  // extra sheets does not mark the document as changed.
  struct Case {
    std::uint32_t pref;
    std::size_t sheets;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}, {300, 255}};
  for (auto c : cases) {
    engine::Session t;
    t.prefs.sheets_in_new_workbook = c.pref;
    t.new_workbook();
    EXPECT_EQ(t.docs[0].workbook->sheets.size(), c.sheets) << c.pref;
    EXPECT_FALSE(t.docs[0].changed());
  }
}

TEST(Session, ClosingDocuments) {
  engine::Session s;
  for (int i = 0; i < 3; ++i) s.new_workbook();
  EXPECT_EQ(s.active, 2u);
  s.close_document(2);
  EXPECT_EQ(s.active, 1u);
  // An index past the end is ignored, as is closing when no document is left.
  s.close_document(7);
  EXPECT_EQ(s.docs.size(), 2u);
  s.close_document(0);
  EXPECT_EQ(s.active, 0u);
  s.close_document(0);
  EXPECT_EQ(s.active, 0u);
  EXPECT_TRUE(s.docs.empty());
  EXPECT_FALSE(s.has_doc());
  // Closing a document ahead of the active one makes the following document active.
  for (int i = 0; i < 3; ++i) s.new_workbook();
  s.active = 1;
  // The id is noted first because indexes shift: the document at index 2 moves to index 1, where
  // `active` still points.
  auto third = s.docs[2].id;
  s.close_document(0);
  EXPECT_EQ(s.active, 1u);
  EXPECT_EQ(s.docs[s.active].id, third);
  // The list is emptied directly, without close_document. doc_mut must then give nothing instead
  // of reaching for index 0.
  s.docs.clear();
  s.active = 0;
  EXPECT_FALSE(s.doc_mut());
}

TEST(Session, DocumentIdsAreUnique) {
  engine::Session s;
  s.new_workbook();
  s.new_workbook();
  EXPECT_NE(s.docs[0].id, s.docs[1].id);
  EXPECT_GE(s.docs[0].id, 1u);
}

TEST(Session, SwitchingSheetsKeepsEachSelectionAndTheSavedState) {
  engine::Session s;
  s.prefs.sheets_in_new_workbook = 2;
  s.new_workbook();
  auto& d = s.docs[0];
  d.selection = engine::Selection::at(engine_test::at("C4"));
  // Switching puts the current selection away with the sheet being left and loads that of the
  // sheet entered, which is A1 for a sheet not visited before. None of this counts as a change to
  // the document.
  d.wb_switch_sheet(1);
  EXPECT_EQ(d.workbook->active_sheet, 1u);
  EXPECT_EQ(d.selection.a1(), "A1");
  d.selection = engine::Selection::at(engine_test::at("B2"));
  d.wb_switch_sheet(0);
  EXPECT_EQ(d.selection.a1(), "C4");
  d.wb_switch_sheet(1);
  EXPECT_EQ(d.selection.a1(), "B2");
  EXPECT_FALSE(d.changed());
  // There is no sheet 9, so the active sheet stays 1.
  d.wb_switch_sheet(9);
  EXPECT_EQ(d.workbook->active_sheet, 1u);

  // The pair for sheet 5 is skipped because only two sheets exist; the valid pair beside it still
  // takes effect.
  d.store_view({{0, engine_test::at("D10")}, {5, engine_test::at("A1")}});
  EXPECT_EQ(d.workbook->sheets[0]->view_top_left, engine_test::at("D10"));
  EXPECT_EQ(d.workbook->sheets[1]->view_active, engine_test::at("B2"));
  EXPECT_FALSE(d.changed());
  auto before = d.workbook;
  d.store_view({{0, engine_test::at("D10")}});
  EXPECT_EQ(d.workbook, before);  // nothing differed: nothing copied
}

TEST(Session, ViewOfAChangedDocumentStaysChanged) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  EXPECT_TRUE(a.doc().changed());
  // Storing a view keeps the changed state as it is in both directions: a saved document stays
  // saved, as in the test above, and an edited one stays edited.
  a.doc().store_view({{0, engine_test::at("B5")}});
  EXPECT_TRUE(a.doc().changed());
}

// A handler that edits, pushes requests, changes the clipboard and history, then throws.
std::expected<nlohmann::json, engine::EngineError> throwing(engine::Session& s, const nlohmann::json&) {
  // The inner edit has to succeed first; otherwise the throw would leave no changed cell to
  // restore.
  auto r = s.execute("cell.set", {{"cell", "A1"}, {"input", "changed"}});
  if (!r) return std::unexpected(r.error());
  s.ui_requests.push_back(engine::UiRequest{engine::UiRequest::ShowMessage{"hello"}});
  s.clipboard.reset();
  s.docs[s.active].selection = engine::Selection::at(engine_test::at("Z9"));
  // This adds a second document and makes it active, so the restore has to put back the document
  // list and the active index too.
  s.new_workbook();
  throw std::runtime_error("boom");
}

// An int is not a std::exception and has no text to report, so the message ends in "panic".
std::expected<nlohmann::json, engine::EngineError> throwing_silently(engine::Session&, const nlohmann::json&) {
  throw 42;
}

TEST(Session, InternalFailureRestoresEverythingTheHandlerChanged) {
  // The static initialiser runs once per process, so repeating the test in the same run does not
  // register the two commands again.
  static bool once = [] {
    engine::cmd::add_test_command({std::nullopt, "test.throw", "Throw", engine::cmd::menu(), "{}",
                                   engine::cmd::has_doc, throwing, true, true});
    engine::cmd::add_test_command({std::nullopt, "test.throwSilently", "Throw", engine::cmd::menu(), "{}",
                                   engine::cmd::always, throwing_silently, true, true});
    return true;
  }();
  (void)once;
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "before"}});
  a.session.clipboard = engine::Clipboard{a.doc().workbook, "before", {}, 0, {}, {}, a.doc().id, false};
  a.ok("selection.set", {{"range", "B2:C3"}});
  // This is the workbook pointer itself. Comparing it later shows that the same workbook object is
  // back, not merely one with equal contents.
  auto wb = a.doc().workbook;
  auto undo = a.doc().undo.size();
  auto rev = a.doc().revision;
  auto journal = a.session.journal.size();

  EXPECT_EQ(a.fails("test.throw"), "internal error in `test.throw` (the workbook was kept as it was): boom");
  EXPECT_EQ(a.session.docs.size(), 1u);
  EXPECT_EQ(a.session.active, 0u);
  EXPECT_EQ(a.doc().workbook, wb);
  EXPECT_EQ(a.value("A1"), core::value::Value("before"));
  EXPECT_EQ(a.doc().selection.a1(), "B2:C3");
  EXPECT_EQ(a.doc().undo.size(), undo);
  EXPECT_EQ(a.doc().revision, rev);
  EXPECT_TRUE(a.session.ui_requests.empty());
  ASSERT_TRUE(a.session.clipboard);
  EXPECT_EQ(a.session.clipboard->text, "before");
  EXPECT_EQ(a.session.journal.size(), journal);

  EXPECT_EQ(a.fails("test.throwSilently"), "internal error in `test.throwSilently` (the workbook was kept as it was): panic");
}

TEST(Session, NullParametersBecomeAnEmptyObject) {
  Agent a;
  auto r = a.session.run("app.commands", nullptr);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_array());
  // Null reaches the command as an empty object, so the complaint is about the missing input and
  // not about the type of the parameters.
  EXPECT_EQ(a.fails("cell.set", nullptr), "invalid parameters for `cell.set`: missing `input` (or `value`)");
}

TEST(Prefs, DefaultsAndJsonForm) {
  engine::Prefs p;
  EXPECT_EQ(p.to_json_text(),
            "{\n  \"enterDirection\": \"down\",\n  \"autocomplete\": true,\n  \"userName\": \"Tallymor User\",\n"
            "  \"defaultFont\": \"Calibri\",\n  \"defaultFontSize\": 11.0,\n  \"sheetsInNewWorkbook\": 1,\n"
            "  \"r1c1\": false,\n  \"userDictionary\": [],\n  \"formulaBar\": true\n}");
  // Unknown keys are ignored and absent ones keep their defaults, as the user name shows. Text
  // that is not JSON at all yields the defaults throughout.
  auto q = engine::Prefs::from_json_text(R"({"r1c1": true, "unknown": 3, "userDictionary": ["qvx"], "defaultFontSize": 14})");
  EXPECT_TRUE(q.r1c1);
  EXPECT_EQ(q.user_dictionary, std::vector<std::string>{"qvx"});
  EXPECT_EQ(q.default_font_size, 14.0f);
  EXPECT_EQ(q.user_name, "Tallymor User");
  EXPECT_EQ(engine::Prefs::from_json_text("not json"), engine::Prefs());
  // JSON has no way to write NaN, so the number comes out as null and the text remains valid JSON.
  p.default_font_size = NAN;
  EXPECT_NE(p.to_json_text().find("\"defaultFontSize\": null"), std::string::npos);
}

}  // namespace session_test
