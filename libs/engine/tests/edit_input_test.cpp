// Cell input beyond typing one cell: filling a range with one input, F2, array entry
// reporting every emptied cell, and the module's command table.
#include "cmd/edit_parts.h"
#include "cmd/modules.h"
#include "engine/command.h"
#include "test_util.h"

namespace edit_input_test {

using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;

// Pins the whole command table by position. Adding, removing or moving a command means changing
// the same row here, because row i of the module is compared with row i of this list.
TEST(EditTable, RowsInOrderWithTheirFlags) {
  struct Row {
    const char* id;
    const char* label;
    const char* shortcut;  // nullptr: none
    bool undoable;
  } want[] = {
      {"cell.set", "Enter Cell", nullptr, true},
      {"range.setValues", "Set Values", nullptr, true},
      {"range.fill", "Fill Range With Input", "Ctrl+Enter", true},
      {"selection.set", "Select", nullptr, false},
      {"selection.move", "Move Selection", nullptr, false},
      {"selection.next", "Next Cell in Selection", nullptr, false},
      {"edit.selectAll", "Select All", "Cmd+A", false},
      {"selection.currentRegion", "Select Current Region", "Ctrl+Shift+8", false},
      {"selection.row", "Select Entire Row", "Shift+Space", false},
      {"selection.column", "Select Entire Column", "Ctrl+Space", false},
      {"edit.goTo", "Go To\u2026", "Ctrl+G", false},
      {"edit.goToSpecial", "Go To Special\u2026", nullptr, false},
      {"edit.undo", "Undo", "Cmd+Z", false},
      {"edit.redo", "Redo", "Cmd+Y", false},
      {"edit.copy", "Copy", "Cmd+C", false},
      {"edit.cut", "Cut", "Cmd+X", false},
      {"edit.paste", "Paste", "Cmd+V", true},
      {"edit.pasteSpecial", "Paste Special\u2026", "Ctrl+Cmd+V", true},
      {"edit.clearClipboard", "Cancel Copy", "Escape", false},
      {"edit.clearAll", "Clear All", nullptr, true},
      {"edit.clearFormats", "Clear Formats", nullptr, true},
      {"edit.clearContents", "Clear Contents", "Delete", true},
      {"edit.clearComments", "Clear Comments and Notes", nullptr, true},
      {"edit.clearHyperlinks", "Clear Hyperlinks", nullptr, true},
      {"edit.fillDown", "Fill Down", "Cmd+D", true},
      {"edit.fillRight", "Fill Right", "Cmd+R", true},
      {"edit.fillUp", "Fill Up", nullptr, true},
      {"edit.fillLeft", "Fill Left", nullptr, true},
      {"edit.autoFill", "AutoFill", nullptr, true},
      {"edit.fillSeries", "Series\u2026", nullptr, true},
      {"edit.flashFill", "Flash Fill", "Ctrl+E", true},
      {"edit.find", "Find\u2026", "Cmd+F", false},
      {"edit.replace", "Replace\u2026", "Ctrl+H", true},
      {"edit.formatPainter", "Format Painter", nullptr, true},
      {"edit.beginEdit", "Edit Cell", "F2", false},
  };
  auto rows = engine::cmd::edit::specs();
  // The lengths must match before the loop runs, since it uses one index for both tables and would
  // otherwise read past the shorter one.
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(rows[i].id, want[i].id);
    EXPECT_EQ(rows[i].label, want[i].label);
    // Whether a shortcut exists is compared first. The text is read only when both sides have one,
    // so a mismatch is reported without dereferencing an empty optional or a null pointer.
    EXPECT_EQ(rows[i].shortcut.has_value(), want[i].shortcut != nullptr);
    if (want[i].shortcut && rows[i].shortcut) {
      EXPECT_EQ(*rows[i].shortcut, want[i].shortcut);
    }
    // The expected rows have no column for this flag because it is the same for the whole table,
    // including commands that cannot be undone.
    EXPECT_TRUE(rows[i].journaled);
    EXPECT_EQ(rows[i].undoable, want[i].undoable);
  }
}

// The formula is taken as typed in the active cell, B2, and shifted by the distance from there. C3
// lies one row down and one column right, so A1 becomes B2 in it.
TEST(RangeFill, RelativeReferencesFollowEachCell) {
  Agent a;
  a.ok("selection.set", {{"range", "B2:C3"}});
  EXPECT_EQ(a.ok("range.fill", {{"input", "=A1*2"}}), json());
  struct {
    const char* cell;
    const char* formula;
  } want[] = {{"B2", "A1*2"}, {"C2", "B1*2"}, {"B3", "A2*2"}, {"C3", "B2*2"}};
  for (const auto& w : want) {
    ASSERT_NE(a.cell(w.cell), nullptr) << w.cell;
    ASSERT_TRUE(a.cell(w.cell)->formula) << w.cell;
    EXPECT_EQ(a.cell(w.cell)->formula->text(), w.formula) << w.cell;
  }
  // With no range given, the fill goes to the selection again and replaces the formulas from
  // before. Absolute references are not shifted, so the four cells end up with the same text.
  a.ok("range.fill", {{"input", "=$A$1*2"}});
  for (const char* c : {"B2", "C2", "B3", "C3"}) EXPECT_EQ(a.cell(c)->formula->text(), "$A$1*2") << c;
  EXPECT_EQ(a.doc().undo.back().label, "Fill Range With Input");
}

TEST(RangeFill, StylesStayAndEmptyInputClears) {
  Agent a;
  auto bold = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.bold = true; });
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2}}}});
  // B1 gets a style of its own while A1 keeps the default one. That difference decides below which
  // cell survives being cleared.
  a.sheet_mut().set_style(at("B1"), bold);
  a.ok("range.fill", {{"range", "A1:B1"}, {"input", "12%"}});
  EXPECT_EQ(a.value("A1"), Value(0.12));
  // Typing 12% into a cell that does not exist yet would give it a percent format. A1 was already
  // stored by range.setValues, so it stays General and only its value becomes 0.12.
  EXPECT_EQ(a.wb().styles.get(a.cell("A1")->style).num_fmt.code(), "General");  // the stored cell's style wins
  EXPECT_EQ(a.cell("B1")->style, bold);
  a.ok("range.fill", {{"range", "A1:B1"}});  // no input: the empty text
  // A cleared cell in the default style is removed altogether. B1 remains as an empty cell because
  // its bold style would otherwise be lost.
  EXPECT_EQ(a.cell("A1"), nullptr);
  ASSERT_NE(a.cell("B1"), nullptr);
  EXPECT_TRUE(a.cell("B1")->value.is_empty());
  EXPECT_EQ(a.cell("B1")->style, bold);
}

TEST(RangeFill, Limits) {
  Agent a;
  // Two whole columns are 2 x 1,048,576 = 2,097,152 cells and are refused. The single column
  // below, 1,048,576 cells, is still accepted down to its last row.
  EXPECT_EQ(a.fails("range.fill", {{"range", "A:B"}, {"input", "1"}}), "invalid parameters for `range.fill`: range too large");
  a.ok("range.fill", {{"range", "C:C"}, {"input", "1"}});
  EXPECT_EQ(a.value("C1048576"), Value(1.0));
  // A formula pushed off the sheet becomes #REF!.
  a.ok("selection.set", {{"range", "B2"}});
  // The active cell is B2, so =A1 means one row up and one column left. Seen from A1 that would be
  // row 0, which does not exist.
  a.ok("range.fill", {{"range", "A1:B2"}, {"input", "=A1"}});
  EXPECT_EQ(a.cell("A1")->formula->text(), "#REF!");
  EXPECT_EQ(a.fails("range.fill", {{"input", "=ABS()"}}), "ABS has too few arguments. Use ABS(number)");
}

// The command edits nothing itself. It leaves one StartEdit request in the session for the
// interface to pick up, and the undo history stays empty.
TEST(BeginEdit, AsksTheInterfaceToEdit) {
  Agent a;
  EXPECT_EQ(a.ok("edit.beginEdit"), json());
  ASSERT_EQ(a.session.ui_requests.size(), 1u);
  // The request is a variant; get_if gives null when it holds another kind, so the pointer is
  // checked before its text is read.
  const auto* start = std::get_if<engine::UiRequest::StartEdit>(&a.session.ui_requests[0].v);
  ASSERT_NE(start, nullptr);
  EXPECT_FALSE(start->text.has_value());
  EXPECT_TRUE(a.doc().undo.empty());
}

// Entering an array over cells that hold values empties them all: each is a change,
// so a protected locked cell among them refuses the entry.
TEST(CellSetArray, EveryEmptiedCellIsAChange) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2}, {3, 4}}}});
  // Only the target A1 is unlocked. B1, A2 and B2 keep the default locked state, so a check of the
  // target alone would let the entry through.
  auto unlocked = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.protection.locked = false; });
  a.sheet_mut().set_style(at("A1"), unlocked);
  // Protection goes on after the values and the style are in place, since it would refuse the
  // set-up as well.
  a.sheet_mut().protection = model::features::SheetProtection{};
  a.ok("selection.set", {{"range", "A1:B2"}});
  EXPECT_EQ(a.fails("cell.set", {{"cell", "A1"}, {"input", "=5"}, {"array", true}}),
            "The cell or chart you're trying to change is on a protected sheet.");
  // The refusal comes before anything is emptied: B2 still holds its 4.
  EXPECT_EQ(a.value("B2"), Value(4.0));
  a.sheet_mut().protection.reset();
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=5"}, {"array", true}});
  EXPECT_EQ(a.cell("B2"), nullptr);
  // The array covers the selection, not just the cell named in the command, which is only its top
  // left corner.
  EXPECT_EQ(a.cell("A1")->formula->array(), rng("A1:B2"));
}

}  // namespace edit_input_test

namespace edit_input_test {

// The cells an array entry empties reach recalculation: what depends on them follows.
TEST(CellSetArray, DependantsOfEmptiedCellsRecalculate) {
  // D5 starts as B1 + B2 = 2 + 4 = 6. ROW(A1:B2) is one column, 1 and 2, repeated across both
  // columns of the array, so B1 and B2 become 10 and 20 and D5 must follow to 30.
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2}, {3, 4}}}});
  a.ok("cell.set", {{"cell", "D5"}, {"input", "=SUM(B1:B2)"}});
  EXPECT_EQ(a.value("D5"), Value(6.0));
  a.ok("selection.set", {{"range", "A1:B2"}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=ROW(A1:B2)*10"}, {"array", true}});
  EXPECT_EQ(a.value("B2"), Value(20.0));
  EXPECT_EQ(a.value("D5"), Value(30.0));
  // A plain value entered as an array empties the range and spills nothing.
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2}, {3, 4}}}});
  // The selection is still A1:B2, as range.setValues did not move it. The 7 lands in A1 alone, B1
  // and B2 are emptied, and the sum over them falls to 0.
  a.ok("cell.set", {{"cell", "A1"}, {"input", "7"}, {"array", true}});
  EXPECT_EQ(a.cell("B2"), nullptr);
  EXPECT_EQ(a.value("D5"), Value(0.0));
}

}  // namespace edit_input_test
