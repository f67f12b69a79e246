// Selection moves, select all, rows and columns, go to and go to special.
#include "test_util.h"

namespace edit_select_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;

// Both indices count from 0 and both ends are included: 1 to 2 hides rows 2 and 3.
void hide_rows(Agent& a, std::uint32_t first, std::uint32_t last) {
  a.sheet_mut().rows.assign(first, last, {.hidden = true});
}

TEST(SelectionMove, StepsSkipHiddenLinesWithinBounds) {
  Agent a;
  hide_rows(a, 1, 1);
  // The start is A1. Row 2 is hidden, so one step down passes over it and lands on row 3.
  EXPECT_EQ(a.ok("selection.move", {{"dr", 1}}), (json{{"active", "A3"}, {"selection", "A3"}}));
  a.ok("selection.set", {{"range", "A1"}});
  // Hides rows 2 to 200,000. The search for a visible row is bounded: the step reaches row 2, goes
  // on for 100,000 rows and stops at row 100,002 although that one is hidden too.
  hide_rows(a, 1, 199'999);
  EXPECT_EQ(a.ok("selection.move", {{"dr", 1}})["active"], "A100002");
  // Steps are clamped to the sheet; odd step values count as 0.
  a.ok("selection.set", {{"range", "B2"}});
  EXPECT_EQ(a.ok("selection.move", {{"dc", -5}})["active"], "A2");
  // A huge step must stop at the last column without overflowing when it is added to the current
  // one.
  EXPECT_EQ(a.ok("selection.move", {{"dc", std::int64_t(9'000'000'000'000'000'000)}})["active"], "XFD2");
  // The first number is too large for a signed 64-bit integer and 1.0 is not an integer, so both
  // count as 0 and the cell stays where it is. The text "3" below is treated the same way.
  EXPECT_EQ(a.ok("selection.move", {{"dc", 18'446'744'073'709'551'615ull}, {"dr", 1.0}})["active"], "XFD2");
  EXPECT_EQ(a.ok("selection.move", {{"dc", "3"}})["active"], "XFD2");
  EXPECT_TRUE(a.doc().undo.empty());
}

TEST(SelectionMove, MergedAreas) {
  Agent a;
  a.sheet_mut().merges.push_back(rng("A1:B3"));
  // A step from a merged cell starts at the edge of the merge, not at its first cell. Down from A1
  // gives A4, and right from it gives C1.
  EXPECT_EQ(a.ok("selection.move", {{"dr", 1}})["active"], "A4");
  a.ok("selection.set", {{"range", "A1"}});
  EXPECT_EQ(a.ok("selection.move", {{"dc", 1}})["active"], "C1");
  // Up from inside the merge: the plain target, snapped to the area it lands in.
  a.ok("selection.set", {{"range", "A5"}});
  // Two rows up from A5 is A3, inside the merge. The active cell becomes its first cell and the
  // selection covers the whole area.
  EXPECT_EQ(a.ok("selection.move", {{"dr", -2}}), (json{{"active", "A1"}, {"selection", "A1:B3"}}));
}

TEST(SelectionMove, ExtendAndJump) {
  Agent a;
  a.ok("selection.set", {{"range", "B2"}});
  a.ok("selection.move", {{"dr", 1}, {"extend", true}});
  // The second extension continues from the far edge, B3, and not from the active cell, which
  // stays at B2. Otherwise the selection would stop growing after one step.
  EXPECT_EQ(a.ok("selection.move", {{"dr", 1}, {"extend", true}}), (json{{"active", "B2"}, {"selection", "B2:B4"}}));
  EXPECT_EQ(a.doc().selection.anchor, at("B2"));
  a.ok("range.setValues", {{"range", "D1"}, {"values", {{1}, {2}, {3}}}});
  a.ok("selection.set", {{"range", "D1"}});
  // With jump only the direction of the step counts. The move ends at D3, the last filled cell of
  // the run, where five plain steps would have reached D6.
  EXPECT_EQ(a.ok("selection.move", {{"dr", 5}, {"jump", true}})["active"], "D3");
}

TEST(SelectionNext, WrapsInsideTheRange) {
  Agent a;
  a.ok("selection.set", {{"range", "A1:B2"}, {"active", "B2"}});
  EXPECT_EQ(a.ok("selection.next"), (json{{"active", "A1"}}));
  a.ok("selection.set", {{"range", "A1:B2"}, {"active", "B1"}});
  // By row, the order is A1, B1, A2, B2, so the cell after B1 is the start of the next row. Going
  // backward from A2 returns to B1.
  EXPECT_EQ(a.ok("selection.next", {{"byRow", true}}), (json{{"active", "A2"}}));
  EXPECT_EQ(a.ok("selection.next", {{"byRow", true}, {"forward", false}}), (json{{"active", "B1"}}));
  a.ok("selection.set", {{"range", "A1:B2"}, {"active", "A1"}});
  EXPECT_EQ(a.ok("selection.next", {{"forward", false}}), (json{{"active", "B2"}}));
  a.ok("selection.set", {{"range", "C3"}});
  // A range of one cell wraps onto itself. The command does not move out of the selection.
  EXPECT_EQ(a.ok("selection.next"), (json{{"active", "C3"}}));
  EXPECT_EQ(a.doc().selection.a1(), "C3");
}

TEST(SelectAll, RegionFirstThenSheet) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "x"}});
  a.ok("selection.set", {{"range", "A1"}});
  // The region around a lone cell is that cell, already selected, so the command goes straight to
  // the whole sheet.
  EXPECT_EQ(a.ok("edit.selectAll"), (json{{"selection", "A1:XFD1048576"}}));
  Agent b;
  b.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}}});
  b.ok("selection.set", {{"range", "B2"}});
  // The first call stops at the block of data around B2, and the second, with that block selected,
  // takes the sheet. The active cell stays at B2 while the anchor moves to the corner of the
  // block.
  EXPECT_EQ(b.ok("edit.selectAll"), (json{{"selection", "A1:C5"}}));
  EXPECT_EQ(b.doc().selection.active, at("B2"));
  EXPECT_EQ(b.doc().selection.anchor, at("A1"));
  EXPECT_EQ(b.ok("edit.selectAll"), (json{{"selection", "A1:XFD1048576"}}));
  b.ok("selection.set", {{"range", "B2"}});
  EXPECT_EQ(b.ok("selection.currentRegion"), (json{{"selection", "A1:C5"}}));
}

TEST(SelectRowAndColumn, CoverTheLastRange) {
  Agent a;
  a.ok("selection.set", {{"range", "B3:C5"}, {"active", "C4"}});
  EXPECT_EQ(a.ok("selection.row"), (json{{"selection", "3:5"}}));
  EXPECT_EQ(a.doc().selection.anchor, at("A3"));
  EXPECT_EQ(a.doc().selection.active, at("C4"));
  // The selection is set again because selection.row widened it to 3:5. Selecting columns from
  // there would not give B:C.
  a.ok("selection.set", {{"range", "B3:C5"}, {"active", "C4"}});
  EXPECT_EQ(a.ok("selection.column"), (json{{"selection", "B:C"}}));
  EXPECT_EQ(a.doc().selection.anchor, at("B1"));
}

TEST(GoTo, ReferencesNamesAndTables) {
  Agent a;
  a.doc().workbook_mut().add_sheet(model::sheet::Sheet::create("Sheet2"));
  // A reference to another sheet also makes that sheet the active one.
  EXPECT_EQ(a.ok("edit.goTo", {{"reference", "Sheet2!$A$1:$B$2"}}), (json{{"active", "A1"}, {"selection", "A1:B2"}}));
  EXPECT_EQ(a.wb().active_sheet, 1u);
  a.doc().workbook_mut().names.push_back({"Target", std::nullopt, "Sheet1!$C$3:$D$4"});
  // The reference may be given as `range` too, and names are found without regard to case:
  // "target" finds "Target".
  EXPECT_EQ(a.ok("edit.goTo", {{"range", "target"}})["selection"], "C3:D4");
  EXPECT_EQ(a.wb().active_sheet, 0u);
  model::features::Table t;
  t.name = "Sales";
  t.range = rng("B2:C10");
  t.header_row = true;
  t.totals_row = true;
  a.doc().workbook_mut().sheet_mut(1)->tables.push_back(t);
  // A table name stands for its data rows only. B2:C10 without its header row 2 and its totals row
  // 10 is B3:C9.
  EXPECT_EQ(a.ok("edit.goTo", {{"reference", "Sales"}})["selection"], "B3:C9");
  EXPECT_EQ(a.wb().active_sheet, 1u);
  EXPECT_EQ(a.fails("edit.goTo", {{"reference", "nowhere"}}), "Reference isn't valid.");
  EXPECT_EQ(a.fails("edit.goTo"), "invalid parameters for `edit.goTo`: missing `reference`");
}

TEST(GoToSpecial, KindsAndRuns) {
  Agent a;
  // A1 holds 1, A2 text, A4 a formula, and A3 and A5 stay empty. A successful search replaces the
  // selection with what it found, so the range is selected again before the next one.
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {"x"}, {nullptr}, {"=B1"}, {nullptr}}}});
  a.ok("selection.set", {{"range", "A1:A5"}});
  EXPECT_EQ(a.ok("edit.goToSpecial", {{"kind", "constants"}}), (json{{"count", 2}, {"selection", "A1:A2"}}));
  a.ok("selection.set", {{"range", "A1:A5"}});
  EXPECT_EQ(a.ok("edit.goToSpecial", {{"kind", "formulas"}}), (json{{"count", 1}, {"selection", "A4"}}));
  a.ok("selection.set", {{"range", "A1:A5"}});
  // =B1 shows 0, a number.
  EXPECT_EQ(a.ok("edit.goToSpecial", {{"kind", "numbers"}}), (json{{"count", 2}, {"selection", "A1,A4"}}));
  // Matches are ordered by column; the active cell is the first match row by row.
  a.ok("range.setValues", {{"range", "B1"}, {"values", {{1, 2}}}});
  a.ok("selection.set", {{"range", "A1:C2"}});
  // Touching matches are joined down a column but not across columns, so three neighbours in row 1
  // remain three ranges.
  EXPECT_EQ(a.ok("edit.goToSpecial", {{"kind", "numbers"}}), (json{{"count", 3}, {"selection", "A1,B1,C1"}}));
  a.ok("selection.set", {{"range", "A1:C2"}});
  EXPECT_EQ(a.ok("edit.goToSpecial"), (json{{"count", 2}, {"selection", "B2,C2"}}));  // blanks by default
  EXPECT_EQ(a.doc().selection.active, at("B2"));
  // One cell selected: the used range is searched.
  a.ok("selection.set", {{"range", "Z99"}});
  EXPECT_EQ(a.ok("edit.goToSpecial", {{"kind", "text"}})["selection"], "A2");
  EXPECT_EQ(a.fails("edit.goToSpecial", {{"kind", "Blanks"}}), "invalid parameters for `edit.goToSpecial`: unknown kind `Blanks`");
  a.ok("selection.set", {{"range", "A1:A2"}});
  EXPECT_EQ(a.fails("edit.goToSpecial", {{"kind", "errors"}}), "No cells were found.");
  a.ok("selection.set", {{"range", "A:D"}});
  // The size is checked before the search. Four whole columns are 4 x 1,048,576 = 4,194,304 cells,
  // and the answer is the size error, not that nothing was found.
  EXPECT_EQ(a.fails("edit.goToSpecial", {{"kind", "errors"}}), "invalid parameters for `edit.goToSpecial`: range too large");
}

TEST(GoToSpecial, LastCellAndCommentsAndVisible) {
  Agent a;
  // A sheet without content has A1 as its last cell.
  EXPECT_EQ(a.ok("edit.goToSpecial", {{"kind", "lastCell"}})["selection"], "A1");
  a.ok("range.setValues", {{"range", "B2"}, {"values", {{1, 2}, {3, 4}}}});
  EXPECT_EQ(a.ok("edit.goToSpecial", {{"kind", "lastCell"}}), (json{{"active", "C3"}, {"selection", "C3"}}));
  a.sheet_mut().comments[at("C2")] = model::features::Comment{"me", "hi"};
  a.ok("selection.set", {{"range", "A1:D4"}});
  EXPECT_EQ(a.ok("edit.goToSpecial", {{"kind", "notes"}})["selection"], "C2");
  hide_rows(a, 1, 2);
  a.ok("selection.set", {{"range", "A1:A4"}});
  EXPECT_EQ(a.ok("edit.goToSpecial", {{"kind", "visible"}}), (json{{"count", 2}, {"selection", "A1,A4"}}));
  // Kept ranges stop at 2,000; the count is every match.
  Agent b;
  // Fills rows 2, 4, 6 and so on to 5000. The 2,500 blanks between them never touch, so none can
  // be joined and each needs a range of its own, which takes the result past the limit.
  for (std::uint32_t r = 1; r < 5000; r += 2) b.sheet_mut().set_value(core::addr::CellRef{r, 0}, core::value::Value(1.0));
  b.ok("selection.set", {{"range", "A1:A5000"}});
  auto r = b.ok("edit.goToSpecial", {{"kind", "blanks"}});
  EXPECT_EQ(r["count"], 2500);
  EXPECT_EQ(b.doc().selection.ranges.size(), 2000u);
}

}  // namespace edit_select_test
