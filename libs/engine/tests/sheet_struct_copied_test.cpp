// Insert Copied Cells (and Insert Cut Cells): one command, one journal entry, one undo step.
#include "test_util.h"

namespace sheet_struct_copied_test {

using core::value::Value;
using engine_test::Agent;
using engine_test::json;
using engine_test::rng;

// Copying rows 3:4 brings the block B3:D4 along, so inserting at row 10 puts the 1 from B3 into
// B10 and the 6 from D4 into D11. Only the row of `at` decides the place; its column plays no part
// for whole rows.
TEST(InsertCopied, WholeRowsInsertRowsAndPaste) {
  Agent a;
  a.ok("range.setValues", {{"range", "B3"}, {"values", {{1, 2, 3}, {4, 5, 6}}}});
  a.ok("edit.copy", {{"range", "3:4"}});
  // Both sizes are read after the copy, so the differences below count the insert command alone.
  const std::size_t journal = a.session.journal.size(), undo = a.doc().undo.size();
  a.ok("home.insertCopiedCells", {{"at", "A10"}});
  EXPECT_EQ(a.value("B10"), Value(1.0));
  EXPECT_EQ(a.value("D11"), Value(6.0));
  EXPECT_EQ(a.doc().selection.ranges, (std::vector{rng("10:11")}));
  EXPECT_FALSE(a.session.clipboard);  // copy mode ended
  ASSERT_EQ(a.session.journal.size(), journal + 1);
  EXPECT_EQ(a.session.journal.back().id, "home.insertCopiedCells");
  EXPECT_EQ(a.doc().undo.size(), undo + 1);
  EXPECT_EQ(a.doc().undo.back().label, "Insert Copied Cells");
  a.ok("edit.undo");
  EXPECT_EQ(a.value("B10"), Value());
}

TEST(InsertCopied, BlocksShiftDownOrRight) {
  Agent a;
  a.ok("range.setValues", {{"range", "C2"}, {"values", {{1, 2}, {3, 4}}}});
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"x"}}}});
  a.ok("edit.copy", {{"range", "C2:D3"}});
  // With no `shift` the cells go down: the 2x2 block pushes x from A1 to A3. Columns C:D are
  // outside that band, so the source stays at C2:D3 and can be copied again.
  a.ok("home.insertCopiedCells", {{"at", "A1"}});
  EXPECT_EQ(a.value("A1"), Value(1.0));
  EXPECT_EQ(a.value("A3"), Value("x"));
  // Each successful insert ends copy mode, so the block has to be copied anew. The right shift
  // then moves the 1 in A1 two columns over to C1.
  a.ok("edit.copy", {{"range", "C2:D3"}});
  a.ok("home.insertCopiedCells", {{"at", "A1"}, {"shift", "right"}});
  EXPECT_EQ(a.value("C1"), Value(1.0));
  a.ok("edit.copy", {{"range", "C2:D3"}});
  EXPECT_EQ(a.fails("home.insertCopiedCells", {{"at", "A1"}, {"shift", "up"}}),
            "invalid parameters for `home.insertCopiedCells`: unknown `shift`: up (down or right)");
  a.ok("edit.copy", {{"range", "A1:A3"}});
  // Three copied rows starting at row 1048575 would end at 1048577, one past the last row.
  EXPECT_EQ(a.fails("home.insertCopiedCells", {{"at", "B1048575"}}),
            "The copied cells don't fit on the sheet at this position.");
}

TEST(InsertCopied, CutRowsMove) {
  struct Case {
    const char* cut;
    const char* at;
    const char* selected;
    const char* moved_to;
  };
  // `at` names a row of the sheet before the move. Rows 2:3 put before row 6 end at 4:5, because
  // r4 and r5 close the gap first; rows 5:6 moved up to row 2 land exactly there.
  const Case cases[] = {{"2:3", "A6", "4:5", "A4"}, {"5:6", "A2", "2:3", "A2"}};
  for (const auto& c : cases) {
    Agent a;
    a.ok("range.setValues", {{"range", "A1"}, {"values", {{"r1"}, {"r2"}, {"r3"}, {"r4"}, {"r5"}, {"r6"}, {"r7"}}}});
    a.ok("edit.cut", {{"range", c.cut}});
    const std::size_t undo = a.doc().undo.size();
    a.ok("home.insertCopiedCells", {{"at", c.at}});
    EXPECT_EQ(a.doc().selection.ranges, (std::vector{rng(c.selected)})) << c.cut;
    // The first digit of the cut range names the first moved row, "2:3" giving r2. This holds for
    // one-digit rows only.
    const std::string first = std::string("r") + c.cut[0];
    EXPECT_EQ(a.value(c.moved_to), Value(first)) << c.cut;
    EXPECT_EQ(a.doc().undo.size(), undo + 1);
    // Seven nonblank cells before and after show that the move neither lost nor doubled a row.
    std::size_t count = 0;
    for (auto item : a.sheet().cells.iter()) count += !item.cell.is_blank();
    EXPECT_EQ(count, 7u) << c.cut;
  }
}

TEST(InsertCopied, Refusals) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {2}, {3}, {4}}}});
  a.ok("edit.cut", {{"range", "2:4"}});
  EXPECT_EQ(a.fails("home.insertCopiedCells", {{"at", "A3"}}), "The cut rows or columns can't be inserted inside themselves.");
  a.ok("edit.cut", {{"range", "B2:C3"}});
  EXPECT_EQ(a.fails("home.insertCopiedCells", {{"at", "A9"}}),
            "Insert Cut Cells works on whole rows or columns; cut whole rows or columns, or use Paste.");
  // A:XFD spans every column, so no position could take the copy.
  a.ok("edit.copy", {{"range", "A:XFD"}});
  EXPECT_EQ(a.fails("home.insertCopiedCells", {{"at", "A9"}}), "The copy area is the whole sheet; there is no room to insert it.");
  a.ok("edit.clearClipboard");
  EXPECT_EQ(a.fails("home.insertCopiedCells"),
            "command `home.insertCopiedCells` is not available right now: the clipboard is empty");
}

TEST(InsertCopied, AFailingStepPutsEverythingBack) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {2}}}});
  a.ok("cell.set", {{"cell", "A5"}, {"input", "keep"}});
  a.ok("edit.copy", {{"range", "1:2"}});
  // A protected sheet that allows inserting rows but locks its cells: the paste is refused.
  model::features::SheetProtection p;
  p.insert_rows = true;
  a.sheet_mut().protection = p;
  // The snapshot and the counts come after the protection is set, so that direct change to the
  // sheet is not mistaken for a leftover of the failed command.
  const auto before = a.doc().workbook;
  const std::size_t undo = a.doc().undo.size(), journal = a.session.journal.size();
  EXPECT_NE(a.fails("home.insertCopiedCells", {{"at", "A4"}}).find("protected"), std::string::npos);
  EXPECT_EQ(a.doc().workbook, before);
  // Had the two inserted rows stayed, "keep" would now be in A7.
  EXPECT_EQ(a.value("A5"), Value("keep"));
  EXPECT_EQ(a.doc().undo.size(), undo);
  EXPECT_EQ(a.session.journal.size(), journal);
  // A failed insert keeps copy mode, unlike a successful one, so the user can try again elsewhere.
  ASSERT_TRUE(a.session.clipboard);
  EXPECT_EQ(a.session.clipboard->origin, rng("1:2"));
}

}  // namespace sheet_struct_copied_test
