// The what-if argument readers, the value view and the trial copy.
#include <cmath>
#include <limits>

#include "cmd/whatif.h"
#include "test_util.h"

namespace whatif_args_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;
namespace wi = engine::cmd::whatif;
using core::value::Value;

std::string error_text(const engine::EngineError& e) { return e.text(); }

// The apostrophes and spaces in the second sheet's name force references to quote it and double
// each apostrophe. Sheet 0 is activated before `F20` is set because that call names no sheet. The
// single filled cell `F20` gives sheet 0 the used range A1:F20, which the clipping cases depend
// on.
struct Book : Agent {
  Book() {
    ok("home.insertSheet", {{"name", "Q1 'Plan' data"}});
    ok("sheet.activate", {{"sheet", 0}});
    ok("cell.set", {{"cell", "F20"}, {"input", "1"}});
  }
};

// Whole columns and rows are cut to the used range, which starts at A1 even when only a far cell
// is filled. `C:D` on sheet 0 therefore gets rows 1 to 20 but keeps both columns, because F lies
// further right. When the used range ends left of the columns asked for, the result is the first
// cell of the first column, not an error.
TEST(WhatIfArgs, ParseRangeSheetsAndClipping) {
  Book b;
  ASSERT_EQ(b.wb().sheets.size(), 2u);
  // Filling only `B10` gives the second sheet the used range A1:B10, so `A:D` loses columns C and
  // D there, and `C:D` has nothing left to cover.
  b.ok("cell.set", {{"cell", "B10"}, {"input", "x"}, {"sheet", "Q1 'Plan' data"}});
  struct Case {
    const char* text;
    std::size_t sheet;
    const char* range;
  } cases[] = {
      {"'Q1 ''Plan'' data'!B2:B4", 1, "B2:B4"},
      {"'q1 ''plan'' DATA'!B2", 1, "B2"},
      {" $b$2:c3 ", 0, "B2:C3"},
      {"C:D", 0, "C1:D20"},          // used range A1:F20 (F20 only)
      {"3:3", 0, "A3:F3"},
      {"G:H", 0, "G1"},              // used range ends left of G
      {"'Q1 ''Plan'' data'!C:D", 1, "C1"},  // used only in B10: ends left of C
      {"'Q1 ''Plan'' data'!A:D", 1, "A1:B10"},
  };
  for (const auto& c : cases) {
    auto r = wi::parse_range(b.wb(), c.text, "data.test");
    ASSERT_TRUE(r) << c.text << ": " << r.error().text();
    EXPECT_EQ(r->first, c.sheet) << c.text;
    EXPECT_EQ(r->second, rng(c.range)) << c.text;
  }
  // An empty sheet: whole columns shrink to their first cell.
  b.ok("home.insertSheet", {{"name", "Empty"}});
  auto e = wi::parse_range(b.wb(), "Empty!C:D", "data.test");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->second, rng("C1"));

  // Blanks around a whole reference are dropped, as ` $b$2:c3 ` shows above, but a blank before
  // the `!` belongs to the sheet name, so `Sheet1 ` is not found. The messages quote the rejected
  // text as it was given, and name the command passed as the last argument.
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"Sheet9!A1", "invalid parameters for `data.test`: no sheet named `Sheet9`"},
      {"Sheet1!", "invalid parameters for `data.test`: not a range: `Sheet1!`"},
      {"", "invalid parameters for `data.test`: not a range: ``"},
      {"A1:", "invalid parameters for `data.test`: not a range: `A1:`"},
      {"Sheet1 !A1", "invalid parameters for `data.test`: no sheet named `Sheet1 `"},
  };
  for (const auto& c : bad) {
    auto r = wi::parse_range(b.wb(), c.text, "data.test");
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(error_text(r.error()), c.error);
  }
}

// A cell argument follows the same rules for `$`, letter case, outer blanks and quoted sheet names
// as a range, and comes back as a sheet index with one cell.
TEST(WhatIfArgs, CellArg) {
  Book b;
  struct Case {
    json params;
    std::size_t sheet;
    const char* cell;
  } cases[] = {
      {{{"k", "$B$5"}}, 0, "B5"},
      {{{"k", "  b5 "}}, 0, "B5"},
      {{{"k", "'q1 ''plan'' data'!C7"}}, 1, "C7"},
  };
  for (const auto& c : cases) {
    auto r = wi::cell_arg(b.session, c.params, "k", "data.goalSeek");
    ASSERT_TRUE(r) << c.params.dump() << ": " << r.error().text();
    EXPECT_EQ(r->first, c.sheet);
    EXPECT_EQ(r->second, at(c.cell));
  }
  // A two-cell range is refused rather than reduced to its first cell. A value that is not a
  // string, such as the number 5, is reported as missing, exactly like an absent key. An unknown
  // sheet keeps its own message instead of the general `not a cell` one.
  struct Bad {
    json params;
    const char* error;
  } bad[] = {
      {{{"k", "B5:B6"}}, "invalid parameters for `data.goalSeek`: `k` is not a cell: `B5:B6`"},
      {{{"k", "B5x"}}, "invalid parameters for `data.goalSeek`: `k` is not a cell: `B5x`"},
      {{{"k", "Sheet1!"}}, "invalid parameters for `data.goalSeek`: `k` is not a cell: `Sheet1!`"},
      {{{"k", 5}}, "invalid parameters for `data.goalSeek`: missing `k`"},
      {json::object(), "invalid parameters for `data.goalSeek`: missing `k`"},
      {{{"k", "Nope!A1"}}, "invalid parameters for `data.goalSeek`: no sheet named `Nope`"},
  };
  for (const auto& c : bad) {
    auto r = wi::cell_arg(b.session, c.params, "k", "data.goalSeek");
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_EQ(error_text(r.error()), c.error);
  }
  // `A1` is a valid reference, so the absent workbook is the only thing that can fail in these two
  // calls.
  engine::Session none;
  EXPECT_EQ(wi::cell_arg(none, {{"k", "A1"}}, "k", "x.y").error(), engine::EngineError::no_workbook());
  EXPECT_EQ(wi::range_arg(none, {{"k", "A1"}}, "k", "x.y").error(), engine::EngineError::no_workbook());
  // An explicit null counts as a missing argument, not as a malformed range.
  auto missing = wi::range_arg(b.session, {{"k", nullptr}}, "k", "x.y");
  EXPECT_EQ(error_text(missing.error()), "invalid parameters for `x.y`: missing `k`");
}

TEST(WhatIfArgs, CellList) {
  Book b;
  using Cells = std::vector<core::addr::CellRef>;
  // The default limit of 32 matches the number in the expected messages below; the lambda also
  // fixes the command name they contain.
  auto list = [&](std::string_view text, std::size_t limit = 32) { return wi::cell_list(b.wb(), text, "data.scenarioAdd", limit); };
  // `B2` is named twice but kept once, at the place where it first appeared, so the result is B2
  // then B3.
  auto r = list("B2, B2:B3");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->second, (Cells{at("B2"), at("B3")}));
  // Empty pieces between commas or after the last one are skipped without an error.
  r = list("B2,,B3,");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->second, (Cells{at("B2"), at("B3")}));
  r = list("A1:B2");
  EXPECT_EQ(r->second, (Cells{at("A1"), at("B1"), at("A2"), at("B2")}));  // row by row
  // Empty text is a valid empty list here, on the active sheet 0, whereas `parse_range` refuses
  // the same text.
  r = list("");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, 0u);
  EXPECT_TRUE(r->second.empty());
  // A sheet prefix covers only its own piece. `C2` has none, so it resolves to sheet 0 while `C1`
  // is on sheet 1.
  r = list("'Q1 ''Plan'' data'!C1,C2");
  ASSERT_FALSE(r);  // the second piece is on the active sheet
  EXPECT_EQ(error_text(r.error()), "invalid parameters for `data.scenarioAdd`: all cells must be on one sheet");
  EXPECT_EQ(error_text(list("A1:A40").error()), "invalid parameters for `data.scenarioAdd`: too many cells (at most 32)");
  // Each piece holds 20 cells and would pass alone. The limit applies to the combined list, which
  // reaches 40 distinct cells.
  EXPECT_EQ(error_text(list("A1:A20,B1:B20").error()),
            "invalid parameters for `data.scenarioAdd`: too many cells (at most 32)");
  EXPECT_TRUE(list("A1:A20,A1:A20"));  // repeats count once
  EXPECT_EQ(error_text(list("A1,zz").error()), "invalid parameters for `data.scenarioAdd`: not a range: `zz`");
}

TEST(WhatIfArgs, ValueJson) {
  // A 1 by 2 array is shown through its first element, so the expected JSON is 7.0 and the 1.0 is
  // dropped.
  auto arr = core::value::Array::create(1, 2, {Value(7.0), Value(1.0)});
  EXPECT_EQ(wi::value_json(Value(*arr)), json(7.0));
  // JSON has no form for NaN or infinity, so both become null, the same result as an empty value.
  EXPECT_EQ(wi::value_json(Value(std::numeric_limits<double>::quiet_NaN())), json(nullptr));
  EXPECT_EQ(wi::value_json(Value(std::numeric_limits<double>::infinity())), json(nullptr));
  EXPECT_EQ(wi::value_json(Value(core::value::CellError::NA)), json("#N/A"));
  EXPECT_EQ(wi::value_json(Value()), json(nullptr));
  EXPECT_EQ(wi::value_json(Value::text("x")), json("x"));
  EXPECT_EQ(wi::value_json(Value(true)), json(true));
  // JSON equality treats 10 and 10.0 as equal, so comparing the dumped text is what proves the
  // number stays a floating-point one.
  EXPECT_EQ(wi::value_json(Value(10.0)).dump(), "10.0");
}

// ------------------------------------------------------------------ trial

using Input = wi::Trial::Input;
using Output = wi::Trial::Output;

// Each run starts again from the document's own values, 1 and 2. The first sets B2 to 5 and gets 5
// + 2 = 7; the second sets B3 to 7 and gets 1 + 7 = 8, not 5 + 7 = 12. One trial can therefore
// serve many runs in any order without a reset by the caller.
TEST(WhatIfTrial, RunsAreIndependentAndLeaveTheDocumentAlone) {
  Agent a;
  for (auto [cell, input] : {std::pair{"B2", "1"}, {"B3", "2"}, {"B4", "=B2+B3"}})
    a.ok("cell.set", {{"cell", cell}, {"input", input}});
  auto before = a.doc().workbook;
  auto t = wi::Trial::create(a.doc());
  std::vector<Output> outs{{0, at("B4")}, {0, at("B2")}};
  auto r1 = t.run(std::vector<Input>{{0, at("B2"), Value(5.0)}}, outs);
  EXPECT_EQ(r1, (std::vector<Value>{Value(7.0), Value(5.0)}));  // an output that is an input reads the input
  auto r2 = t.run(std::vector<Input>{{0, at("B3"), Value(7.0)}}, outs);
  EXPECT_EQ(r2, (std::vector<Value>{Value(8.0), Value(1.0)}));  // B2 is back to 1
  // Missing sheets: the input is skipped, the output reads empty.
  auto r3 = t.run(std::vector<Input>{{5, at("B2"), Value(9.0)}}, std::vector<Output>{{5, at("B4")}, {0, at("B4")}});
  // The 3.0 comes from 1 + 2, so the skipped input changed nothing and the 7 that the second run
  // put in B3 is gone as well.
  EXPECT_EQ(r3, (std::vector<Value>{Value(), Value(3.0)}));
  EXPECT_EQ(a.doc().workbook, before);
  EXPECT_EQ(a.value("B4"), Value(3.0));
}

TEST(WhatIfTrial, InputsKeepTheShownStyleAndReplaceFormulas) {
  Agent a;
  a.ok("cell.set", {{"cell", "B1"}, {"input", "2"}});
  a.ok("cell.set", {{"cell", "B2"}, {"input", "=B1*2"}});
  a.ok("cell.set", {{"cell", "B3"}, {"input", "=B2+1"}});
  auto t = wi::Trial::create(a.doc());
  // The input takes the place of the formula `=B1*2` for this run, so B3 is 10 + 1 = 11 instead of
  // the document's 2 * 2 + 1 = 5.
  auto r = t.run(std::vector<Input>{{0, at("B2"), Value(10.0)}}, std::vector<Output>{{0, at("B3")}});
  EXPECT_EQ(r, std::vector<Value>{Value(11.0)});
  EXPECT_TRUE(a.cell("B2")->formula);
  // A later run on the formula's precedent still reaches its dependants.
  r = t.run(std::vector<Input>{{0, at("B1"), Value(7.0)}}, std::vector<Output>{{0, at("B3")}, {0, at("B2")}});
  // B2 computes again, 7 * 2 = 14, and B3 follows with 15. This fails if the previous run leaves
  // its constant 10 in B2 or loses the link from B1 to B2.
  EXPECT_EQ(r, (std::vector<Value>{Value(15.0), Value(14.0)}));
}

TEST(WhatIfTrial, ManualCalculationStillFollowsInputs) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  a.ok("cell.set", {{"cell", "A2"}, {"input", "=A1*10"}});
  // The mode is switched after both cells are set. The run must still recalculate A2 to 4 * 10 =
  // 40 rather than return the stored 10.
  a.doc().workbook_mut().calc.mode = model::workbook::CalcMode::Manual;
  auto t = wi::Trial::create(a.doc());
  auto r = t.run(std::vector<Input>{{0, at("A1"), Value(4.0)}}, std::vector<Output>{{0, at("A2")}});
  EXPECT_EQ(r, std::vector<Value>{Value(40.0)});
}

}  // namespace whatif_args_test

namespace whatif_args_test {

// The nine rows follow the slicer rows, in their fixed order, with their labels, places and flags.
TEST(WhatIfRegistry, NineRowsAfterTheSlicerRows) {
  // An empty `menu` marks a command with no menu place. `journaled` also serves as the expected
  // `undoable` flag, so a command that differs in the two needs another field here.
  struct Row {
    std::string_view id, label, menu;
    bool journaled;
  } rows[] = {
      {"data.goalSeek", "Goal Seek\u2026", "Data>Forecast>What-If Analysis", true},
      {"data.scenarioManager", "Scenario Manager\u2026", "Data>Forecast>What-If Analysis", false},
      {"data.scenarioAdd", "Add Scenario", "", true},
      {"data.scenarioShow", "Show Scenario", "", true},
      {"data.scenarioDelete", "Delete Scenario", "", true},
      {"data.scenarioSummary", "Scenario Summary", "", true},
      {"data.dataTable", "Data Table\u2026", "Data>Forecast>What-If Analysis", true},
      {"data.advancedFilter", "Advanced\u2026", "Data>Sort & Filter", true},
      {"data.consolidate", "Consolidate\u2026", "Data>Data Tools", true},
  };
  auto all = engine::cmd::registry();
  const auto* first = engine::cmd::find_command("data.goalSeek");
  ASSERT_NE(first, nullptr);
  // The subtraction gives an index only because `find_command` returns a pointer into the same
  // array that `registry` exposes.
  const auto at = static_cast<std::size_t>(first - all.data());
  // This guards the `at - 1` access below, and the later size check does the same for the loop
  // over nine rows.
  ASSERT_GT(at, 0u);
  EXPECT_EQ(all[at - 1].id, "slicer.delete");
  ASSERT_LE(at + 9, all.size());
  for (std::size_t i = 0; i < 9; ++i) {
    const auto& spec = all[at + i];
    EXPECT_EQ(spec.id, rows[i].id);
    EXPECT_EQ(spec.label, rows[i].label) << spec.id;
    std::string menu;
    for (auto part : spec.menu.view()) menu += (menu.empty() ? "" : ">") + std::string(part);
    EXPECT_EQ(menu, rows[i].menu) << spec.id;
    EXPECT_EQ(spec.journaled, rows[i].journaled) << spec.id;
    EXPECT_EQ(spec.undoable, rows[i].journaled) << spec.id;
    EXPECT_FALSE(spec.shortcut) << spec.id;
    EXPECT_EQ(spec.enabled, &engine::cmd::has_doc) << spec.id;
  }
  // The parameter descriptions are compared character by character, so any rewording in the
  // registry has to be repeated here.
  EXPECT_EQ(first->params,
            "{set: \"B5\" (formula cell), to: number, changing: \"B2\" (constant cell)} \u2192 {value, result, "
            "iterations, converged}. Secant search with bisection once the answer is bracketed; stops within Maximum "
            "Change (0.001) or after Maximum Iterations (100) from File \u203a Options \u203a Formulas. Writes the "
            "found value into `changing`.");
  EXPECT_EQ(all[at + 2].params,
            "{name, changing: \"B2:B4\" or \"B2,B4\" (\u226432 cells, active sheet), values?: [..] (default: the "
            "cells' current values), comment?, replace?: bool}");
  // The listing is neither journalled nor an undo step.
  Agent a;
  auto journal = a.session.journal.size();
  a.ok("data.scenarioManager");
  EXPECT_EQ(a.session.journal.size(), journal);
}

}  // namespace whatif_args_test
