// The Clear menu and undo/redo.
#include "test_util.h"

namespace edit_clear_test {

using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;

// Deriving from style 0, the default, changes one attribute only, so clearing formats from such a
// cell leads back to the default style.
model::style::StyleId bold(Agent& a) {
  return a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.bold = true; });
}

model::style::StyleId checkbox(Agent& a) {
  return a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.num_fmt = model::style::NumFmt::create("checkbox"); });
}

TEST(Clear, KindsOnABoldFormulaCell) {
  // The flags say what must survive each command on one bold formula cell. Comments and links are
  // stored apart from cells, so the last two commands leave all three flags true. Clearing
  // everything leaves a default-styled empty cell, which is not stored at all.
  struct Case {
    const char* id;
    bool cell_left, formula_left, bold_left;
  } cases[] = {
      {"edit.clearContents", true, false, true},
      {"edit.clearFormats", true, true, false},
      {"edit.clearAll", false, false, false},
      {"edit.clearComments", true, true, true},
      {"edit.clearHyperlinks", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Agent a;
    a.ok("cell.set", {{"cell", "B2"}, {"input", "=1+1"}});
    auto b = bold(a);
    a.sheet_mut().set_style(at("B2"), b);
    EXPECT_EQ(a.ok(c.id, {{"range", "B2"}}), json());
    const auto* cell = a.cell("B2");
    ASSERT_EQ(cell != nullptr, c.cell_left);
    // After clearAll the pointer is null as expected, so the formula and style checks below must
    // be skipped.
    if (!cell) continue;
    EXPECT_EQ(bool(cell->formula), c.formula_left);
    EXPECT_EQ(cell->style == b, c.bold_left);
  }
}

TEST(Clear, FormatsOnAFillOnlyCellAndMerges) {
  Agent a;
  auto fill = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.fill.pattern = model::style::PatternType::Solid; });
  // C3 gets a style but no value, so the style is the only reason it is stored. Clearing formats
  // must therefore drop the cell, not leave an empty one behind.
  a.sheet_mut().set_style(at("C3"), fill);
  a.sheet_mut().set_value(at("A1"), Value(1.0));
  a.sheet_mut().merges = {rng("A1:B2"), rng("B3:D3")};
  a.ok("edit.clearFormats", {{"range", "A1:C3"}});
  EXPECT_EQ(a.cell("C3"), nullptr);
  EXPECT_EQ(a.sheet().merges, std::vector{rng("B3:D3")});  // only partly inside: stays merged
  // A1:D3 now takes in column D, so B3:D3 lies wholly inside and is unmerged, as A1:B2 was by the
  // smaller range before.
  a.ok("edit.clearAll", {{"range", "A1:D3"}});
  EXPECT_TRUE(a.sheet().merges.empty());
  EXPECT_EQ(a.doc().undo.back().label, "Clear All");
}

// Clearing checkboxes takes two passes. The first turns the ticked box to FALSE and keeps both
// boxes, even the one already unticked; the second finds no ticked box and removes them.
TEST(Clear, CheckboxesUntickThenGo) {
  Agent a;
  auto box = checkbox(a);
  a.sheet_mut().set_cell(at("A1"), model::cell::Cell(Value(true), {}, box));
  a.sheet_mut().set_cell(at("A2"), model::cell::Cell(Value(false), {}, box));
  a.ok("edit.clearContents", {{"range", "A1:A2"}});
  for (const char* c : {"A1", "A2"}) {
    EXPECT_EQ(a.value(c), Value(false)) << c;
    EXPECT_EQ(a.cell(c)->style, box) << c;
  }
  a.ok("edit.clearContents", {{"range", "A1:A2"}});
  // The box style with "General" is the default style, so nothing is left stored.
  for (const char* c : {"A1", "A2"}) EXPECT_EQ(a.cell(c), nullptr) << c;
}

// Comments and links are not cells: those inside the selection go even on empty
// cells beyond the stored ones; those outside stay.
TEST(Clear, CommentsAndLinksOnEmptyCellsInsideTheSelection) {
  // The only stored cell is A1, so a clear that walked stored cells alone would miss E5 and E6.
  // The link in E6 also shows that clearing comments leaves links in the same range.
  Agent a;
  a.sheet_mut().set_value(at("A1"), Value(1.0));
  a.sheet_mut().comments[at("E5")] = model::features::Comment{"me", "inside"};
  a.sheet_mut().comments[at("H9")] = model::features::Comment{"me", "outside"};
  a.sheet_mut().hyperlinks[at("E6")] = model::features::Hyperlink{};
  a.ok("edit.clearComments", {{"range", "D4:F6"}});
  EXPECT_FALSE(a.sheet().comments.contains(at("E5")));
  EXPECT_TRUE(a.sheet().comments.contains(at("H9")));
  EXPECT_TRUE(a.sheet().hyperlinks.contains(at("E6")));
  a.ok("edit.clearHyperlinks", {{"range", "D:F"}});
  EXPECT_TRUE(a.sheet().hyperlinks.empty());
  // On a sheet with no cells at all.
  Agent b;
  b.sheet_mut().comments[at("B2")] = model::features::Comment{"me", "x"};
  b.sheet_mut().merges.push_back(rng("B2:C3"));
  b.ok("edit.clearAll", {{"range", "A1:D4"}});
  EXPECT_TRUE(b.sheet().comments.empty());
  EXPECT_TRUE(b.sheet().merges.empty());
  // Comments and merges both went, yet the command counts as a single undo step.
  ASSERT_EQ(b.doc().undo.size(), 1u);
  b.ok("edit.undo");
  EXPECT_TRUE(b.sheet().comments.contains(at("B2")));
}

TEST(Clear, ProtectionRefusesAndChangesNothing) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "5"}});
  a.sheet_mut().protection = model::features::SheetProtection{};
  // The handle taken before the refused command must still equal the document's workbook
  // afterwards.
  auto before = a.doc().workbook;
  EXPECT_EQ(a.fails("edit.clearContents", {{"range", "A1"}}),
            "The cell or chart you're trying to change is on a protected sheet.");
  EXPECT_EQ(a.doc().workbook, before);
}

TEST(UndoRedo, StepsLabelsAndSelections) {
  Agent a;
  a.ok("selection.set", {{"range", "C3"}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  a.ok("selection.set", {{"range", "D4"}});
  a.ok("range.setValues", {{"range", "A2"}, {"values", {{2}}}});
  // Three steps are asked for but only two edits exist, so undo stops at the empty list without
  // failing. The reply names the last edit undone, which is the first one made.
  EXPECT_EQ(a.ok("edit.undo", {{"steps", 3}}), (json{{"undo", "Enter Cell"}}));
  EXPECT_EQ(a.cell("A1"), nullptr);
  EXPECT_EQ(a.cell("A2"), nullptr);
  // Each edit remembers the selection it was made with: C3 for the first and D4 for the second.
  // Selection changes are not undo steps themselves.
  EXPECT_EQ(a.doc().selection.a1(), "C3");
  EXPECT_EQ(a.fails("edit.undo"), "command `edit.undo` is not available right now: nothing to undo");
  EXPECT_EQ(a.ok("edit.redo"), (json{{"redo", "Enter Cell"}}));
  EXPECT_EQ(a.value("A1"), Value(1.0));
  EXPECT_EQ(a.cell("A2"), nullptr);
  EXPECT_EQ(a.ok("edit.redo"), (json{{"redo", "Set Values"}}));
  EXPECT_EQ(a.value("A2"), Value(2.0));
  EXPECT_EQ(a.doc().selection.a1(), "D4");
  EXPECT_EQ(a.fails("edit.redo"), "command `edit.redo` is not available right now: nothing to redo");
  // A step count that is zero, negative, fractional or a string is taken as one step. The redo at
  // the end of each round restores the list for the next value.
  for (json steps : {json(0), json(-1), json(2.5), json("2")}) {
    std::size_t n = a.doc().undo.size();
    a.ok("edit.undo", {{"steps", steps}});
    EXPECT_EQ(a.doc().undo.size(), n - 1) << steps.dump();
    a.ok("edit.redo");
  }
  // A new edit empties the redo list.
  a.ok("edit.undo");
  a.ok("cell.set", {{"cell", "B1"}, {"input", "x"}});
  EXPECT_TRUE(a.doc().redo.empty());
}

}  // namespace edit_clear_test
