/*
 * Checks the commands that write totals, change calculation settings or recalculate, and the
 * registry rows that describe the formula commands. A typical test fills cells, sets a selection
 * or passes a range, runs the command and then compares its answer with the cells. Undo and
 * journal sizes are checked beside the values, since a command may belong in one record and not in
 * the other. Selection matters here: AutoSum without a range works from the selected cell or
 * block.
 */
#include <algorithm>
#include <string>

#include "engine/command.h"

#include "test_util.h"

namespace formulas_calc_test {

using engine_test::Agent;
using engine_test::json;

// Puts back the "=" that the stored text leaves out, and gives an empty string both for a missing
// cell and for one without a formula.
std::string formula_of(Agent& a, std::string_view cell) {
  const auto* c = a.cell(cell);
  return c && c->formula ? "=" + c->formula->text() : std::string();
}

TEST(AutoSum, OneCellSearch) {
  struct Case {
    const char* name;
    json values;  // A1 downwards, or rows of A5:C5 style blocks via "range"
    const char* range;
    const char* active;
    const char* expected;
  };
  // The search runs upwards from the cell, then to the left if nothing is found above. It crosses
  // one empty cell between numbers but not two, so 1, empty, empty, 4 gives only A4. Text ends the
  // run, and "'12" is text because of its apostrophe. In the last case D4 wins over the three
  // numbers to the left.
  const Case cases[] = {
      {"one gap bridged", {{1}, {nullptr}, {3}, {4}}, "A1:A4", "A5", "=SUM(A1:A4)"},
      {"two gaps not bridged", {{1}, {nullptr}, {nullptr}, {4}}, "A1:A4", "A5", "=SUM(A4)"},
      {"single number", {{1}}, "A1", "A2", "=SUM(A1)"},
      {"text stops", {{"x"}, {2}, {3}, {4}}, "A1:A4", "A5", "=SUM(A2:A4)"},
      {"text number is not a number", {{"x"}, {"'12"}, {3}}, "A1:A3", "A4", "=SUM(A3)"},
      {"leftwards", {{1, 2, 3}}, "A5:C5", "D5", "=SUM(A5:C5)"},
      {"above wins", {{nullptr, nullptr, nullptr, 9}, {1, 2, 3, nullptr}}, "A4:D5", "D5", "=SUM(D4)"},
  };
  for (const auto& c : cases) {
    // A new document for each case, so numbers from an earlier case can't be found by the search.
    Agent a;
    a.ok("range.setValues", {{"range", c.range}, {"values", c.values}});
    a.ok("selection.set", {{"range", c.active}});
    // The answer and the stored formula are compared separately, because the command can also
    // answer without writing to the cell.
    EXPECT_EQ(a.ok("formulas.autoSum"), (json{{"formula", c.expected}})) << c.name;
    EXPECT_EQ(formula_of(a, c.active), c.expected) << c.name;
  }
}

TEST(AutoSum, OneEntryOneUndoStep) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1:A3"}, {"values", {{1}, {2}, {3}}}});
  a.ok("selection.set", {{"range", "A4"}});
  // Both sizes are taken after the setup, so the differences below belong to AutoSum alone.
  auto journal = a.session.journal.size();
  auto undo = a.doc().undo.size();
  a.ok("formulas.autoSum", {{"function", "average"}});
  EXPECT_EQ(formula_of(a, "A4"), "=AVERAGE(A1:A3)");
  EXPECT_EQ(a.value("A4"), core::value::Value(2.0));
  EXPECT_EQ(a.session.journal.size(), journal + 1);
  EXPECT_EQ(a.session.journal.back().id, "formulas.autoSum");
  EXPECT_EQ(a.doc().undo.size(), undo + 1);
  a.ok("edit.undo");
  // Undo removes the cell itself instead of leaving an empty one behind.
  EXPECT_EQ(a.cell("A4"), nullptr);
}

TEST(AutoSum, EditRequests) {
  Agent a;
  a.ok("range.setValues", {{"range", "B1:B3"}, {"values", {{1}, {2}, {3}}}});
  // B4, right above the selected cell, is empty, so the numbers in B1:B3 are not found. A gap is
  // crossed only once the run of numbers has begun.
  a.ok("selection.set", {{"range", "B5"}});
  EXPECT_EQ(a.ok("formulas.autoSum"), json(nullptr));
  ASSERT_EQ(a.session.ui_requests.size(), 1u);
  // With nothing to sum, the user gets an empty SUM() to complete, and the cell stays untouched.
  EXPECT_EQ(std::get<engine::UiRequest::StartEdit>(a.session.ui_requests[0].v).text, "=SUM()");
  EXPECT_EQ(a.cell("B5"), nullptr);
  a.ok("selection.set", {{"range", "B4"}});
  // With "enter" false the range is found and the formula returned, but it goes to an edit request
  // and is not stored in B4.
  EXPECT_EQ(a.ok("formulas.autoSum", {{"enter", false}, {"function", "max"}}), (json{{"formula", "=MAX(B1:B3)"}}));
  EXPECT_EQ(std::get<engine::UiRequest::StartEdit>(a.session.ui_requests.back().v).text, "=MAX(B1:B3)");
  EXPECT_EQ(a.cell("B4"), nullptr);
}

TEST(AutoSum, Blocks) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1:C4"}, {"values", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}}}});
  // The last row of the block holds numbers, so the totals go into the row below it. C5 is 3+6+9+1
  // = 19.
  EXPECT_EQ(a.ok("formulas.autoSum", {{"range", "A1:C4"}}), json(nullptr));
  EXPECT_EQ(formula_of(a, "A5"), "=SUM(A1:A4)");
  EXPECT_EQ(formula_of(a, "C5"), "=SUM(C1:C4)");
  EXPECT_EQ(a.value("C5"), core::value::Value(19.0));
  // One step for the values and one for the three totals together.
  EXPECT_EQ(a.doc().undo.size(), 2u);

  Agent b;
  b.ok("range.setValues", {{"range", "A1:C4"}, {"values", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}}}});
  b.ok("selection.set", {{"range", "A1:E5"}});  // row 5 empty; D and E past the used range
  b.ok("formulas.autoSum");
  // The empty last row of the selection takes the totals, giving the same formulas as the block
  // without it. Column D has no numbers and so gets no total.
  EXPECT_EQ(formula_of(b, "A5"), "=SUM(A1:A4)");
  EXPECT_EQ(formula_of(b, "C5"), "=SUM(C1:C4)");
  EXPECT_EQ(b.cell("D5"), nullptr);
  // A block without any numbers must not leave new cells behind, so the cell count is compared
  // before and after.
  auto cells = b.sheet().cells.len();
  b.ok("formulas.autoSum", {{"range", "F1:H3"}});
  EXPECT_EQ(b.sheet().cells.len(), cells);

  Agent empty;
  EXPECT_EQ(empty.ok("formulas.autoSum", {{"range", "A1:B3"}}), json(nullptr));
  EXPECT_EQ(empty.sheet().cells.len(), 0u);
}

TEST(AutoSum, OneEmptyRowSumsAboveItself) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1:C3"}, {"values", {{"h", "h", "h"}, {1, 2, "t"}, {3, 4, "t"}}}});
  a.ok("formulas.autoSum", {{"range", "A4:C4"}});
  // The header text in row 1 ends the run, so the sum starts at row 2. Column C has text right
  // above the empty row and is left without a total.
  EXPECT_EQ(formula_of(a, "A4"), "=SUM(A2:A3)");
  EXPECT_EQ(formula_of(a, "B4"), "=SUM(B2:B3)");
  EXPECT_EQ(a.cell("C4"), nullptr);
  EXPECT_EQ(a.value("B4"), core::value::Value(6.0));
}

TEST(AutoSum, NoRoomBelow) {
  Agent a;
  // Row 1048576 is the last row of a sheet, so the totals would need a row that doesn't exist.
  a.ok("range.setValues", {{"range", "A1048575:A1048576"}, {"values", {{1}, {2}}}});
  auto undo = a.doc().undo.size();
  EXPECT_EQ(a.fails("formulas.autoSum", {{"range", "A1048575:A1048576"}}),
            "There's no room below the selection for the totals.");
  // The refusal comes without an undo step, so the count still matches the one taken before.
  EXPECT_EQ(a.doc().undo.size(), undo);
  EXPECT_FALSE(a.fails("formulas.autoSum", {{"range", "bad range"}}).empty());
}

TEST(CalculationOptions, ParametersClampAndIgnore) {
  Agent a;
  // Called without parameters, the command only reports the settings, here the defaults, and adds
  // no undo step.
  EXPECT_EQ(a.ok("formulas.calculationOptions").dump(),
            R"({"iterative":false,"maxChange":0.001,"maxIterations":100,"mode":"Automatic"})");
  EXPECT_TRUE(a.doc().undo.empty());
  struct Case {
    json params;
    std::uint32_t iterations;
    double change;
  };
  // The cases run in order on one document, so each starts from the settings the previous one
  // left. 0 is raised to 1 and 100000 lowered to 32767; -5 and 2.5 are ignored, which shows as
  // 32767 staying. A negative maxChange loses its sign, and text leaves it at 0.01. Moving a row
  // changes what the later rows must expect.
  const Case cases[] = {
      {{{"maxIterations", 0}}, 1, 0.001},        {{{"maxIterations", 100000}}, 32767, 0.001},
      {{{"maxIterations", -5}}, 32767, 0.001},   {{{"maxIterations", 2.5}}, 32767, 0.001},
      {{{"maxIterations", 1e20}}, 32767, 0.001}, {{{"maxIterations", 50}}, 50, 0.001},
      {{{"maxChange", -0.01}}, 50, 0.01},        {{{"maxChange", "x"}}, 50, 0.01},
  };
  for (const auto& c : cases) {
    auto r = a.ok("formulas.calculationOptions", c.params);
    EXPECT_EQ(r["maxIterations"], c.iterations) << c.params.dump();
    EXPECT_EQ(r["maxChange"], c.change) << c.params.dump();
  }
  // The parameter takes the lower-case spelling only, while the answer uses capitals. "Manual" is
  // ignored without an error, so the mode remains Automatic.
  EXPECT_EQ(a.ok("formulas.calculationOptions", {{"mode", "Manual"}})["mode"], "Automatic");
  EXPECT_EQ(a.ok("formulas.calculationOptions", {{"mode", "manual"}, {"iterative", true}})["mode"], "Manual");
  EXPECT_EQ(a.wb().calc.mode, model::workbook::CalcMode::Manual);
  EXPECT_TRUE(a.wb().calc.iterative);
  EXPECT_EQ(a.ok("formulas.calculationOptions", {{"mode", "automaticExceptTables"}})["mode"], "AutomaticExceptTables");
}

TEST(CalculateNow, RecalculatesWithoutUndo) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{2}}}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "=A1*2"}});
  a.ok("cell.set", {{"cell", "B2"}, {"input", "=B1+1"}});
  // A stale value, as a manual-mode edit would leave it.
  a.sheet_mut().set_cell(engine_test::at("B2"), model::cell::Cell(core::value::Value(0.0), a.cell("B2")->formula));
  // Taken after the stale value is put in, so that only the two recalculations can change it.
  auto undo = a.doc().undo.size();
  for (const char* id : {"formulas.calculateNow", "formulas.calculateSheet"}) {
    // Both formulas are counted, although B1 was already right, and the second command reports 2
    // again with nothing stale. B2 is 2*2+1 = 5.
    EXPECT_EQ(a.ok(id), (json{{"cells", 2}})) << id;
    EXPECT_EQ(a.value("B2"), core::value::Value(5.0));
    EXPECT_EQ(a.session.journal.back().id, id);
  }
  // Both recalculations are journaled, but neither can be undone.
  EXPECT_EQ(a.doc().undo.size(), undo);
}

TEST(FormulasCommands, NoJournalForReaders) {
  Agent a;
  // A1 needs a formula because evaluateFormula refuses a cell without one.
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=1"}});
  auto n = a.session.journal.size();
  for (const char* id : {"formulas.nameManager", "formulas.tracePrecedents", "formulas.traceDependents",
                         "formulas.errorChecking", "formulas.functions"})
    a.ok(id);
  a.ok("formulas.evaluateFormula", {{"cell", "A1"}});
  a.ok("formulas.evaluate", {{"formula", "1"}});
  EXPECT_EQ(a.session.journal.size(), n);
}

}  // namespace formulas_calc_test

namespace formulas_calc_test {

TEST(FormulasCommands, RegistryRows) {
  struct Row {
    const char* id;
    const char* shortcut;  // "" for none
    bool journaled, undoable;
  };
  // The rows stand in registry order and are compared by position, so a command added between them
  // or moved must be added or moved here too. Each undoable row is journaled as well, but not the
  // other way round: removeArrows and the two recalculations are journaled only.
  const Row rows[] = {
      {"formulas.autoSum", "Cmd+Shift+T", true, true},
      {"formulas.insertFunction", "Shift+F3", true, true},
      {"formulas.functions", "", false, false},
      {"formulas.defineName", "", true, true},
      {"formulas.deleteName", "", true, true},
      {"formulas.nameManager", "Cmd+F3", false, false},
      {"formulas.createFromSelection", "Cmd+Shift+F3", true, true},
      {"formulas.tracePrecedents", "", false, false},
      {"formulas.traceDependents", "", false, false},
      {"formulas.removeArrows", "", true, false},
      {"formulas.showFormulas", "Ctrl+`", true, true},
      {"formulas.errorChecking", "", false, false},
      {"formulas.evaluateFormula", "", false, false},
      {"formulas.evaluate", "", false, false},
      {"formulas.calculateNow", "F9", true, false},
      {"formulas.calculateSheet", "Shift+F9", true, false},
      {"formulas.calculationOptions", "", true, true},
  };
  auto all = engine::cmd::registry();
  auto first = std::find_if(all.begin(), all.end(), [](const auto& s) { return s.id == "formulas.autoSum"; });
  ASSERT_NE(first, all.end());
  // Makes sure enough entries follow autoSum before the loop indexes into them.
  ASSERT_GE(std::size_t(all.end() - first), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& spec = first[i];
    EXPECT_EQ(spec.id, rows[i].id);
    EXPECT_EQ(spec.shortcut.value_or(""), rows[i].shortcut) << rows[i].id;
    EXPECT_EQ(spec.journaled, rows[i].journaled) << rows[i].id;
    EXPECT_EQ(spec.undoable, rows[i].undoable) << rows[i].id;
  }
  // The label ends in the single ellipsis character, not in three dots.
  EXPECT_EQ(first[1].label, "Insert Function\u2026");
  // Index 16 is calculationOptions, the last of the rows above. Only the first 19 characters of
  // its parameter text are fixed.
  EXPECT_EQ(first[16].params.substr(0, 19), "{mode?: automatic|a");
}

}  // namespace formulas_calc_test
