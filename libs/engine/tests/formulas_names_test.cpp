/*
 * Checks defined names through their whole life: which spellings are valid, then defining,
 * replacing, renaming, deleting, listing and creating them from labels in cells. The commands
 * change the workbook's list of names, which the tests read directly, so the order of entries
 * matters: a replaced or renamed name moves to the end. Names match without regard to case, and
 * the same name may exist once for the workbook and again for a sheet. Formulas are read back
 * after a rename because the cells and other names that use it must follow.
 */
#include <string>

#include "cmd/formulas_parts.h"
#include "test_util.h"

namespace formulas_names_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;

// A workbook with a second sheet, recalculated.
void add_sheet(Agent& a, std::string name) {
  // Changes the workbook directly instead of through a command, so no undo step is added and the
  // recalculation has to be asked for here.
  auto& wb = a.doc().workbook_mut();
  wb.add_sheet(model::sheet::Sheet::create(std::move(name)));
  a.doc().calc.recalc_all(wb);
}

// Gives the stored text without "=", or an empty string if the cell or its formula is missing. The
// sheet is given by position, 0 being the first.
std::string formula_of(Agent& a, std::string_view cell, std::size_t sheet = 0) {
  const auto* c = a.cell(cell, sheet);
  return c && c->formula ? c->formula->text() : std::string();
}

TEST(ValidName, Rules) {
  using engine::cmd::formulas::valid_name;
  struct Case {
    std::string text;
    bool ok;
  };
  // A name must not read as a cell. Columns end at XFD, so XFE1 and ABCD1 are free, while
  // xfd1048576 is the last cell and is refused in small letters too. A0 passes because there is no
  // row 0, but A01 still reads as A1. R, C, RC, r12 and R12C are refused as row and column
  // references, though RC1X is not one. A question mark may follow the first character but not be
  // it.
  const Case cases[] = {
      {"Sales.Q1", true}, {"_x", true},      {"\\ab", true},      {"Ventes_\xC3\xA9t\xC3\xA9", true},
      {"ABCD1", true},    {"XFE1", true},    {"A0", true},        {"A1B", true},
      {"Rate", true},     {"R2D2", true},    {"RC1X", true},      {"Cat", true},
      {"", false},        {"A1", false},     {"AB12", false},     {"xfd1048576", false},
      {"A01", false},     {"$A$1", false},   {"R", false},        {"r12", false},
      {"RC", false},      {"R1C1", false},   {"R12C", false},     {"c", false},
      {"C5", false},      {"1abc", false},   {"a b", false},      {"a-b", false},
      {"?a", false},      {"a?", true},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_name(c.text), c.ok) << c.text;
  // 255 is the longest length allowed, and one more is refused.
  EXPECT_TRUE(valid_name(std::string(255, 'a')));
  EXPECT_FALSE(valid_name(std::string(256, 'a')));
  // The limit counts bytes, not characters: 128 letters of two bytes make 256 and fail, while
  // dropping one letter leaves 254 and passes.
  std::string two_byte;
  for (int i = 0; i < 128; ++i) two_byte += "\xC3\xA9";
  EXPECT_FALSE(valid_name(two_byte));
  EXPECT_TRUE(valid_name(two_byte.substr(2)));
}

TEST(DefineName, DialogAndRefusals) {
  Agent a;
  // Without a name there is nothing to define, so the command opens the dialog and changes
  // nothing.
  EXPECT_EQ(a.ok("formulas.defineName"), json(nullptr));
  ASSERT_EQ(a.session.ui_requests.size(), 1u);
  const auto* open = std::get_if<engine::UiRequest::OpenDialog>(&a.session.ui_requests[0].v);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->dialog, "defineName");
  for (const char* bad : {"A1", "R1C1", "C12"})
    EXPECT_EQ(a.fails("formulas.defineName", {{"name", bad}}), "The name that you entered is not valid.");
  EXPECT_EQ(a.fails("formulas.defineName", {{"name", "x"}, {"refersTo", "=SUM("}}),
            "There's a problem with this formula.");
  // The lower-case "workbook" is looked up as a sheet name and not found; the delete test passes
  // "Workbook" with a capital.
  EXPECT_EQ(a.fails("formulas.defineName", {{"name", "x"}, {"scope", "workbook"}}),
            "invalid parameters for `formulas.defineName`: no such sheet");
  EXPECT_EQ(a.fails("formulas.defineName", {{"name", "x"}, {"oldName", "nope"}}),
            "invalid parameters for `formulas.defineName`: no such name to edit");
  // None of the refusals above may leave a name or an undo step behind.
  EXPECT_TRUE(a.wb().names.empty());
  EXPECT_TRUE(a.doc().undo.empty());
}

TEST(DefineName, ReferencesAndDefaults) {
  Agent a;
  a.ok("selection.set", {{"range", "B2:C4"}});
  // Without refersTo, the name takes the selected range as an absolute reference with its sheet.
  EXPECT_EQ(a.ok("formulas.defineName", {{"name", "Block"}}), (json{{"name", "Block"}, {"refersTo", "=Sheet1!$B$2:$C$4"}}));
  // Extra equals signs at the front are dropped, leaving one in the answer.
  EXPECT_EQ(a.ok("formulas.defineName", {{"name", "Sum_3"}, {"refersTo", "==SUM($A$1:$A$3)"}})["refersTo"],
            "=SUM($A$1:$A$3)");
  EXPECT_EQ(a.ok("formulas.defineName", {{"name", "Fixed"}, {"refersTo", "=$B$1"}})["refersTo"], "=$B$1");
  // From C3, B1 lies two rows up and one column left. Counted from A1 that runs off the sheet and
  // wraps to row 1048575 and column XFD.
  a.ok("selection.set", {{"range", "C3"}});
  // Stored relative to A1 as seen from C3: two rows up and two columns left, wrapped.
  EXPECT_EQ(a.ok("formulas.defineName", {{"name", "Rel"}, {"refersTo", "=B1"}})["refersTo"], "=XFD1048575");
  a.ok("range.setValues", {{"range", "B1"}, {"values", {{7}}}});
  a.ok("cell.set", {{"cell", "C3"}, {"input", "=Rel"}});
  // Used in C3, the same offset leads back to B1, which holds 7.
  EXPECT_EQ(a.value("C3"), core::value::Value(7.0));
  EXPECT_EQ(a.wb().names.size(), 4u);
}

TEST(DefineName, ReplaceEditAndScopes) {
  Agent a;
  add_sheet(a, "Sheet2");
  // The first two share a name but not a scope, so both stay. The last one matches the workbook's
  // TOTAL despite its case and replaces that one only, which leaves three.
  a.ok("formulas.defineName", {{"name", "TOTAL"}, {"refersTo", "=1"}, {"comment", "c"}});
  a.ok("formulas.defineName", {{"name", "TOTAL"}, {"refersTo", "=5"}, {"scope", "sheet2"}});
  a.ok("formulas.defineName", {{"name", "Other"}, {"refersTo", "=3"}});
  a.ok("formulas.defineName", {{"name", "total"}, {"refersTo", "=2"}});
  const auto& names = a.wb().names;
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].name, "TOTAL");
  // Scope 1 is Sheet2, found although it was given as "sheet2". This entry is now first because
  // the workbook's TOTAL was taken out.
  EXPECT_EQ(names[0].scope, std::optional<std::uint64_t>(1));
  EXPECT_EQ(names[2].name, "total");  // replaced, moved to the end, comment gone
  EXPECT_EQ(names[2].comment, "");
  // A rename may not land on another name in the same scope, here the workbook's Other.
  EXPECT_EQ(a.fails("formulas.defineName", {{"name", "Other"}, {"oldName", "total"}}),
            "The name entered already exists. Enter a unique name.");
  // Case only, same scope: allowed.
  a.ok("formulas.defineName", {{"name", "Total"}, {"oldName", "total"}, {"refersTo", "=9"}});
  EXPECT_EQ(a.wb().names.back().name, "Total");
}

TEST(DefineName, RenameRewritesFormulas) {
  Agent a;
  add_sheet(a, "Sheet2");
  add_sheet(a, "Sheet3");
  // The name exists for the workbook and for Sheet2, and another name, Twice, uses it. The cells
  // cover a plain use, a call of the function RATE, a use on Sheet2 and a use in other letters on
  // Sheet3.
  a.ok("formulas.defineName", {{"name", "Rate"}, {"refersTo", "=2"}});
  a.ok("formulas.defineName", {{"name", "rate"}, {"refersTo", "=10"}, {"scope", "Sheet2"}});
  a.ok("formulas.defineName", {{"name", "Twice"}, {"refersTo", "=Rate*2"}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=Rate*2"}});
  a.ok("cell.set", {{"cell", "A2"}, {"input", "=Rate(1,2,3)"}});
  a.ok("cell.set", {{"cell", "Sheet2!A1"}, {"input", "=rate*2"}});
  a.ok("cell.set", {{"cell", "Sheet3!A1"}, {"input", "=Twice+RATE"}});
  EXPECT_EQ(a.value("A1"), core::value::Value(4.0));

  // Renames and changes the value in one call, so both the texts and the results below must move.
  a.ok("formulas.defineName", {{"name", "Tax"}, {"oldName", "Rate"}, {"refersTo", "=3"}});
  EXPECT_EQ(formula_of(a, "A1"), "Tax*2");
  // A call with brackets means the function, not the name, so it is not renamed.
  EXPECT_EQ(formula_of(a, "A2"), "RATE(1,2,3)");
  // On Sheet2 the sheet's own name comes before the workbook's, so this formula never meant the
  // renamed one.
  EXPECT_EQ(formula_of(a, "A1", 1), "rate*2");
  EXPECT_EQ(formula_of(a, "A1", 2), "Twice+Tax");
  // Twice is at position 1 because the renamed entry moved to the end of the list.
  EXPECT_EQ(a.wb().names[1].formula, "Tax*2");
  EXPECT_EQ(a.value("A1"), core::value::Value(6.0));
  // Twice is now 3*2 = 6, and Tax adds 3.
  EXPECT_EQ(a.value("A1", 2), core::value::Value(9.0));
  // Three names, four cells and one rename: the rewritten formulas belong to the rename's own
  // step.
  EXPECT_EQ(a.doc().undo.size(), 8u);

  // Case only: nothing is rewritten.
  a.ok("formulas.defineName", {{"name", "TAX"}, {"oldName", "tax"}, {"refersTo", "=3"}});
  EXPECT_EQ(formula_of(a, "A1"), "Tax*2");
  // The first undo takes back the change of case, the second the rename together with its
  // rewritten formulas.
  a.ok("edit.undo");
  a.ok("edit.undo");
  EXPECT_EQ(formula_of(a, "A1"), "Rate*2");
}

TEST(DeleteName, ScopesAndErrors) {
  Agent a;
  add_sheet(a, "Sheet2");
  // The workbook and Sheet2 each get the same name in different case, so the deletions below show
  // which scopes they reach.
  a.ok("formulas.defineName", {{"name", "x"}, {"refersTo", "=1"}});
  a.ok("formulas.defineName", {{"name", "X"}, {"refersTo", "=2"}, {"scope", "Sheet2"}});
  a.ok("formulas.defineName", {{"name", "y"}, {"refersTo", "=3"}});
  EXPECT_EQ(a.fails("formulas.deleteName"), "invalid parameters for `formulas.deleteName`: missing `name`");
  EXPECT_EQ(a.fails("formulas.deleteName", {{"name", "x"}, {"scope", "workbook"}}),
            "invalid parameters for `formulas.deleteName`: no such sheet");
  EXPECT_EQ(a.fails("formulas.deleteName", {{"name", "zz"}}),
            "invalid parameters for `formulas.deleteName`: no such name");
  // With the scope given, only the workbook's entry goes; the one on Sheet2 and y remain.
  a.ok("formulas.deleteName", {{"name", "X"}, {"scope", "Workbook"}});
  ASSERT_EQ(a.wb().names.size(), 2u);
  a.ok("formulas.defineName", {{"name", "x"}, {"refersTo", "=1"}});
  // Without a scope, the name is deleted wherever it is defined, on Sheet2 too, so only y is left.
  EXPECT_EQ(a.ok("formulas.deleteName", {{"name", "X"}}), json(nullptr));
  ASSERT_EQ(a.wb().names.size(), 1u);
  EXPECT_EQ(a.wb().names[0].name, "y");
}

TEST(NameManager, ListsVisibleNamesWithValues) {
  Agent a;
  add_sheet(a, "Sheet2");
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{5}}}});
  a.ok("formulas.defineName", {{"name", "Five"}, {"refersTo", "=Sheet1!$A$1"}, {"comment", "note"}});
  a.ok("formulas.defineName", {{"name", "Empty"}, {"refersTo", "=Sheet1!$B$9"}, {"scope", "Sheet2"}});
  // These two entries are put into the list directly: the first is marked hidden, and the second
  // has scope 7, which belongs to no sheet here.
  auto& wb = a.doc().workbook_mut();
  wb.names.push_back({"_hidden", std::nullopt, "1", "", true});
  wb.names.push_back({"Orphan", 7, "1/0", "", false});
  auto list = a.ok("formulas.nameManager");
  // The hidden name is left out, and the scope without a sheet is shown as Workbook. A name for an
  // empty cell has the value null, and one that fails to compute has an error object.
  EXPECT_EQ(list.dump(),
            R"([{"comment":"note","name":"Five","refersTo":"=Sheet1!$A$1","scope":"Workbook","value":5.0},)"
            R"({"comment":"","name":"Empty","refersTo":"=Sheet1!$B$9","scope":"Sheet2","value":null},)"
            R"({"comment":"","name":"Orphan","refersTo":"=1/0","scope":"Workbook","value":{"error":"#DIV/0!"}}])");
}

TEST(CreateFromSelection, TopLabelsSkipAndReplace) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1:C4"}, {"values", {{"Jan", "Feb", "Mar"}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}});
  // The top row is used for labels by default, and each name covers the cells below its label, not
  // the label itself.
  EXPECT_EQ(a.ok("formulas.createFromSelection", {{"range", "A1:C4"}}), (json{{"created", 3}, {"skipped", json::array()}}));
  ASSERT_EQ(a.wb().names.size(), 3u);
  EXPECT_EQ(a.wb().names[0].name, "Jan");
  EXPECT_EQ(a.wb().names[0].formula, "Sheet1!$A$2:$A$4");
  EXPECT_EQ(a.wb().names[2].formula, "Sheet1!$C$2:$C$4");
  // Names that exist are reported as skipped and kept. With nothing created there is no undo step
  // either.
  EXPECT_EQ(a.ok("formulas.createFromSelection", {{"range", "A1:C4"}}),
            (json{{"created", 0}, {"skipped", {"Jan", "Feb", "Mar"}}}));
  EXPECT_EQ(a.doc().undo.size(), 2u);  // the setValues and the first creation
  // With "replace" the names take the shorter range. All three are replaced in order, so Jan is
  // first again.
  EXPECT_EQ(a.ok("formulas.createFromSelection", {{"range", "A1:C3"}, {"replace", true}})["created"], 3);
  EXPECT_EQ(a.wb().names[0].formula, "Sheet1!$A$2:$A$3");
  // A single row has labels but no cells below them to name, so nothing is created and nothing
  // counts as skipped.
  EXPECT_EQ(a.ok("formulas.createFromSelection", {{"range", "A1:C1"}}), (json{{"created", 0}, {"skipped", json::array()}}));
}

TEST(CreateFromSelection, LabelsEdgesAndRepeats) {
  Agent a;
  a.ok("range.setValues",
       {{"range", "A1:B6"},
        {"values", {{"Unit price", 1}, {2024, 2}, {"A1", 3}, {"Total %", 4}, {" ", 5}, {"Unit price", 6}}}});
  // Five are created but four names remain, because "Unit price" occurs twice and the later row
  // replaces the earlier one. The blank label is passed over without being listed as skipped.
  auto r = a.ok("formulas.createFromSelection", {{"range", "A1:B6"}, {"top", false}, {"left", true}});
  EXPECT_EQ(r, (json{{"created", 5}, {"skipped", json::array()}}));
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& n : a.wb().names) got.emplace_back(n.name, n.formula);
  // Labels are turned into valid names: a leading digit or something that reads as a cell gets an
  // underscore in front, and the space and "%" in "Total %" each become one. Unit_price comes last
  // because its second use moved it to the end.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"_2024", "Sheet1!$B$2:$B$2"},
                                                                   {"_A1", "Sheet1!$B$3:$B$3"},
                                                                   {"Total__", "Sheet1!$B$4:$B$4"},
                                                                   {"Unit_price", "Sheet1!$B$6:$B$6"}}));
  // Bottom and right labels.
  Agent b;
  b.ok("range.setValues", {{"range", "A1:C3"}, {"values", {{1, 2, "R1"}, {3, 4, "R2"}, {"B1x", "B2x", ""}}}});
  // Two bottom labels and two right labels make four; the corner C3 is in both edges and names
  // nothing.
  EXPECT_EQ(b.ok("formulas.createFromSelection",
                 {{"range", "A1:C3"}, {"top", false}, {"bottom", true}, {"right", true}})["created"],
            4);
  // Bottom labels are handled before right ones, so B1x is first with the cells above it and R1 is
  // third with the cells to its left. Each range leaves out the label edges.
  EXPECT_EQ(b.wb().names[0].formula, "Sheet1!$A$1:$A$2");
  // R1 reads as a row reference, so it needs the underscore.
  EXPECT_EQ(b.wb().names[2].name, "_R1");
  EXPECT_EQ(b.wb().names[2].formula, "Sheet1!$A$1:$B$1");
}

}  // namespace formulas_names_test
