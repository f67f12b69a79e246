// Every refusal of the editing and clipboard commands, word for word, and that a
// refused command leaves the document as it was.
#include <functional>

#include "test_util.h"

namespace edit_messages_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;

// One refused command. The setup brings a new document into the state that provokes the refusal,
// then the command runs with the given parameters and its error is compared with the message.
struct Refusal {
  const char* name;
  std::function<void(Agent&)> setup;
  const char* id;
  json params;
  // Null when only the fixed opening of the formula error is checked and the parser's own wording
  // after it is left open.
  const char* message;
};

// Fills A1:B2 with numbers, for the cases that need cells with content to copy, cut or clear.
void values(Agent& a) { a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2}, {3, 4}}}}); }

// To cover a new refusal, add a row here. The loop at the end does the checking, so a row needs
// nothing but its set-up, the command and the expected text.
TEST(EditMessages, EveryRefusalWordForWord) {
  auto none = [](Agent&) {};
  const Refusal cases[] = {
      {"input missing", none, "cell.set", {{"input", 5}}, "invalid parameters for `cell.set`: missing `input` (or `value`)"},
      {"values missing", none, "range.setValues", {{"values", 1}}, "invalid parameters for `range.setValues`: missing `values` (array of rows)"},
      {"too many rows", none, "range.setValues", {{"values", json(std::vector<int>(1'048'577, 0))}}, "invalid parameters for `range.setValues`: too many rows"},
      {"fill too large", none, "range.fill", {{"range", "A:B"}, {"input", "1"}}, "invalid parameters for `range.fill`: range too large"},
      {"formula problem", none, "cell.set", {{"input", "=1+"}}, nullptr},
      {"too few arguments", none, "cell.set", {{"input", "=ABS()"}}, "ABS has too few arguments. Use ABS(number)"},
      {"too many arguments", none, "range.fill", {{"input", "=ABS(1,2)"}}, "ABS has too many arguments. Use ABS(number)"},
      {"array in table",
       [](Agent& a) {
         // The table covers B2:C3 and the selection A1:B2, so they share only B2. One shared cell
         // is enough for the refusal. The selection matters because it sets the size of the array.
         model::features::Table t;
         t.name = "T";
         t.range = rng("B2:C3");
         a.sheet_mut().tables.push_back(t);
         a.ok("selection.set", {{"range", "A1:B2"}});
       },
       "cell.set", {{"cell", "A1"}, {"input", "=1"}, {"array", true}}, "Multi-cell array formulas aren't allowed in tables."},
      {"protected cell", [](Agent& a) { a.sheet_mut().protection = model::features::SheetProtection{}; }, "cell.set",
       {{"cell", "A1"}, {"input", "1"}}, "The cell or chart you're trying to change is on a protected sheet."},
      {"part of an array",
       [](Agent& a) {
         // Makes A1:A3 one array with its formula in A1. The case then types into A2, which
         // belongs to the array but is not its first cell.
         a.ok("selection.set", {{"range", "A1:A3"}});
         a.ok("cell.set", {{"cell", "A1"}, {"input", "=ROW(A1:A3)"}, {"array", true}});
       },
       "cell.set", {{"cell", "A2"}, {"input", "9"}}, "You can't change part of an array."},
      {"goTo reference missing", none, "edit.goTo", json::object(), "invalid parameters for `edit.goTo`: missing `reference`"},
      {"goTo invalid", none, "edit.goTo", {{"reference", "Nowhere"}}, "Reference isn't valid."},
      {"special too large", [](Agent& a) { a.ok("selection.set", {{"range", "A:D"}}); }, "edit.goToSpecial",
       {{"kind", "blanks"}}, "invalid parameters for `edit.goToSpecial`: range too large"},
      {"special unknown kind", none, "edit.goToSpecial", {{"kind", "Blanks"}}, "invalid parameters for `edit.goToSpecial`: unknown kind `Blanks`"},
      {"special nothing found", none, "edit.goToSpecial", {{"kind", "formulas"}}, "No cells were found."},
      {"nothing to undo", none, "edit.undo", json::object(), "command `edit.undo` is not available right now: nothing to undo"},
      {"nothing to redo", none, "edit.redo", json::object(), "command `edit.redo` is not available right now: nothing to redo"},
      {"cut of two ranges", values, "edit.cut", {{"range", "A1:A2,B1:B2"}}, "This action won't work on multiple selections."},
      {"copy not aligned", values, "edit.copy", {{"range", "A1:A2,B2:B3"}}, "This action won't work on multiple selections."},
      {"copy overlapping", values, "edit.copy", {{"range", "A1:B2,B1:C2"}}, "This action won't work on multiple selections."},
      {"nothing to paste", none, "edit.paste", json::object(), "Nothing to paste."},
      {"paste special empty", none, "edit.pasteSpecial", json::object(),
       "command `edit.pasteSpecial` is not available right now: the clipboard is empty"},
      {"unknown what", [](Agent& a) { a.ok("edit.copy", {{"range", "A1"}}); }, "edit.pasteSpecial", {{"what", "Values"}},
       "invalid parameters for `edit.pasteSpecial`: unknown `what`: Values"},
      {"link of joined ranges", [](Agent& a) { a.ok("edit.copy", {{"range", "A1:A2,C1:C2"}}); }, "edit.pasteSpecial",
       {{"link", true}}, "This action won't work on multiple selections."},
      {"copied sheet gone",
       [](Agent& a) {
         a.ok("edit.copy", {{"range", "A1"}});
         // A new workbook has one sheet, so index 5 points at nothing. This puts the clipboard in
         // the state it would have if the copied sheet had been deleted.
         a.session.clipboard->sheet = 5;
       },
       "edit.pasteSpecial", json::object(), "The copied sheet no longer exists."},
      {"link into another workbook",
       [](Agent& a) {
         a.ok("edit.copy", {{"range", "A1"}});
         // The clipboard belongs to the session, not to a document, so the copy outlives the
         // switch to the new workbook. The paste then has a source in one workbook and a target in
         // another.
         a.session.new_workbook();
       },
       "edit.pasteSpecial", {{"link", true}}, "You can't paste a link into another workbook."},
      {"painter without pick-up", none, "edit.formatPainter", {{"apply", "A1"}}, "Pick up a format first."},
      {"clear on protected sheet",
       [](Agent& a) {
         // The values go in first because the protection set next would refuse them.
         values(a);
         a.sheet_mut().protection = model::features::SheetProtection{};
       },
       "edit.clearAll", {{"range", "A1"}}, "The cell or chart you're trying to change is on a protected sheet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case keeps clipboard, selection and protection from leaking into the
    // next one.
    Agent a;
    c.setup(a);
    // The state is recorded after the setup, so the edits, selections and undo steps made there do
    // not count as changes by the refused command.
    auto before = a.doc().workbook;
    auto selection = a.doc().selection;
    std::size_t undo = a.doc().undo.size();
    std::string got = a.fails(c.id, c.params);
    if (c.message)
      EXPECT_EQ(got, c.message);
    else
      EXPECT_TRUE(got.starts_with("There's a problem with this formula: ")) << got;
    // Contents, selection and undo history are compared separately: a command could leave the
    // cells alone and still move the selection or add an empty undo step.
    EXPECT_EQ(a.doc().workbook, before);
    EXPECT_EQ(a.doc().selection, selection);
    EXPECT_EQ(a.doc().undo.size(), undo);
  }
}

// Uses a bare session because an Agent starts with a workbook open. The parameters are empty
// throughout, so this also pins the order of the checks: edit.goTo reports the missing workbook
// rather than its missing reference, and edit.undo does so rather than having nothing to undo.
TEST(EditMessages, NoDocumentOpen) {
  engine::Session s;
  for (const char* id : {"cell.set", "range.fill", "selection.move", "edit.goTo", "edit.copy", "edit.paste",
                         "edit.clearAll", "edit.formatPainter", "edit.beginEdit", "edit.undo", "edit.pasteSpecial"}) {
    auto r = s.run(id, json::object());
    // Stops here if the command succeeded, because the error may only be read from a result that
    // holds one.
    ASSERT_FALSE(r.has_value()) << id;
    EXPECT_EQ(r.error(), std::string("command `") + id + "` is not available right now: no workbook open");
  }
}

}  // namespace edit_messages_test
