// Incremental recalculation against the values a full recalculation gives: the cases
// where an edit once left a stale or wrong value.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "calc/recalc.h"
#include "test_util.h"

namespace calc_stale_test {

using core::value::CellError;
using core::value::Value;
using engine_test::Agent;
using engine_test::json;

using engine_test::fresh_differences;

Value set(Agent& a, const char* cell, const char* input) {
  a.ok("cell.set", {{"cell", cell}, {"input", input}});
  return a.value(cell);
}

TEST(StaleValues, ChainedRangeReadsTheBoundingRectangle) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 10}, {2, 20}, {3, 30}}}});
  EXPECT_EQ(set(a, "D2", "=SUM(A1:B2:B3)"), Value(66.0));
  a.ok("cell.set", {{"cell", "A3"}, {"input", "300"}});
  EXPECT_EQ(a.value("D2"), Value(363.0));
}

TEST(StaleValues, RefusedSpillRecalculatesItsReaders) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"},
                           {"values", {{nullptr, "=SEQUENCE(3)"}, {"=SEQUENCE(1,3)*10"}, json::array(), json::array(),
                                       {nullptr, nullptr, nullptr, "=C2"}}}});
  EXPECT_EQ(a.value("A2"), Value(CellError::Spill));
  EXPECT_EQ(a.value("C2"), Value());
  EXPECT_EQ(a.value("D5"), Value(0.0));
  EXPECT_EQ(fresh_differences(a), "");
}

TEST(StaleValues, CompetingSpillsGoToTheFirstAnchor) {
  // C1 and B2 both want C2; C1 comes first in row-major order whatever the history.
  for (bool c1_first : {false, true}) {
    Agent a;
    set(a, "E5", "=C2+D2");
    const char* order[2][2] = {{"B2", "=SEQUENCE(1,3)"}, {"C1", "=SEQUENCE(3)"}};
    if (c1_first) std::swap(order[0], order[1]);
    for (auto& [cell, input] : order) set(a, cell, input);
    EXPECT_EQ(a.value("C1"), Value(1.0)) << c1_first;
    EXPECT_EQ(a.value("C2"), Value(2.0)) << c1_first;
    EXPECT_EQ(a.value("B2"), Value(CellError::Spill)) << c1_first;
    EXPECT_EQ(a.value("E5"), Value(2.0)) << c1_first;
    EXPECT_EQ(fresh_differences(a), "") << c1_first;
    // C1 gives way: B2 spills.
    set(a, "C1", "5");
    EXPECT_EQ(a.value("D2"), Value(3.0)) << c1_first;
    EXPECT_EQ(a.value("E5"), Value(5.0)) << c1_first;
    EXPECT_EQ(fresh_differences(a), "") << c1_first;
  }
}

TEST(StaleValues, UsedRangeFollowsMovedSpills) {
  Agent a;
  set(a, "A1", "1");
  set(a, "C1", "=SEQUENCE(10)");
  EXPECT_EQ(set(a, "B1", "=MAX(ROW(A:A))"), Value(10.0));
  a.ok("selection.set", {{"range", "F1"}});
  a.ok("edit.cut", {{"range", "F1"}});
  a.ok("selection.set", {{"range", "G1"}});
  a.ok("edit.paste", {{"at", "G1"}});
  EXPECT_EQ(a.value("B1"), Value(10.0));
  EXPECT_EQ(fresh_differences(a), "");
  set(a, "C1", "=SEQUENCE(4)");
  EXPECT_EQ(a.value("B1"), Value(4.0));
}

TEST(StaleValues, WideRangesReadTheUsedPart) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2}, {3, 4}, {5, 6}}}});
  struct Case {
    const char* input;
    Value want;
  };
  for (const Case& c : {Case{"=COUNTA(A:Z)", Value(6.0)}, Case{"=COUNTIF(A:Z,\">0\")", Value(6.0)},
                        Case{"=SUMIF(A:Z,\">0\")", Value(21.0)}, Case{"=SUM(A:Z)", Value(21.0)},
                        Case{"=COUNTIF(A2:XFD1048576,\">2\")", Value(4.0)},
                        Case{"=COUNTIF(A:XFD,\">2\")", Value(CellError::Circ)}, Case{"=COUNTA(A1:Z1048576)", Value(6.0)},
                        Case{"=MAX(A:Z)", Value(6.0)}, Case{"=MIN(B:Z)", Value(2.0)}, Case{"=COUNTA(D:Z)", Value(0.0)},
                        Case{"=MAX(D:Z)", Value(0.0)}, Case{"=AVERAGE(A:Z)", Value(3.5)}, Case{"=COUNTBLANK(A1:C2)", Value(2.0)},
                        Case{"=ROWS(A:Z)*COLUMNS(A:Z)", Value(1048576.0 * 26)}})
    EXPECT_EQ(set(a, "AB1", c.input), c.want) << c.input;
}

TEST(StaleValues, ArrayReadingItsOwnSpillIsCircular) {
  Agent a;
  set(a, "B1", "1");
  for (const char* input : {"=SEQUENCE(3)+SUM(A2:A3)+B1", "=SEQUENCE(3)+SUM(A:A)", "=SEQUENCE(1,3)+C1"}) {
    EXPECT_EQ(set(a, "A1", input), Value(CellError::Circ)) << input;
    set(a, "B1", "2");
    EXPECT_EQ(a.value("A1"), Value(CellError::Circ)) << input;
    EXPECT_EQ(a.value("A2"), Value()) << input;
    EXPECT_EQ(fresh_differences(a), "") << input;
  }
  // Reading beside the area is no cycle.
  EXPECT_EQ(set(a, "A1", "=SEQUENCE(3)+SUM(A4:A5)"), Value(1.0));
  EXPECT_EQ(a.value("A3"), Value(3.0));
}

// Formulas that each read the whole column or row they stand in form one cycle; the
// fill must finish in time linear in its size (the TALLYMOR_WIDE_CYCLE_CELLS size by hand).
TEST(StaleValues, FilledWholeLineReadersAreOneCycle) {
  const char* env = std::getenv("TALLYMOR_WIDE_CYCLE_CELLS");
  const int n = env ? std::atoi(env) : 3000;
  struct Case {
    std::string range;
    const char* input;
    std::vector<std::string> cells;  // all #CIRC!
  };
  const std::string last = "A" + std::to_string(n);
  for (const Case& c : {Case{"A1:" + last, "=SUM($A:$A)", {"A1", "A2", last}}, Case{"A1:" + last, "=MAX(A:A)+1", {"A1", last}},
                        Case{"1:1", "=1:1", {"A1", "B1", "XFD1"}}}) {
    Agent a;
    a.ok("range.fill", {{"range", c.range}, {"input", c.input}});
    for (const std::string& cell : c.cells) EXPECT_EQ(a.value(cell), Value(CellError::Circ)) << c.input << " " << cell;
    EXPECT_FALSE(a.doc().calc.circular.empty()) << c.input;
    EXPECT_TRUE(a.sheet().spill_ranges.empty()) << c.input;
    // A value typed into the middle of the cycle leaves the rest circular.
    a.ok("cell.set", {{"cell", "A2"}, {"input", "5"}});
    EXPECT_EQ(a.value("A1"), Value(CellError::Circ)) << c.input;
    EXPECT_EQ(fresh_differences(a), "") << c.input;
  }
}

// A loop through a branch not taken is no cycle; taken, every cell on it is circular.
TEST(StaleValues, LoopsThroughConditionsCountWhenTaken) {
  Agent a;
  set(a, "B1", "0");
  set(a, "A1", "=IF(B1>0,A2,5)");
  set(a, "A2", "=A1+1");
  set(a, "C1", "=A2*2");
  struct Step {
    const char* b1;
    Value a1, a2, c1;
  };
  const Value circ(CellError::Circ);
  for (const Step& st : {Step{"0", Value(5.0), Value(6.0), Value(12.0)}, Step{"1", circ, circ, circ},
                         Step{"0", Value(5.0), Value(6.0), Value(12.0)}}) {
    set(a, "B1", st.b1);
    EXPECT_EQ(a.value("A1"), st.a1) << st.b1;
    EXPECT_EQ(a.value("A2"), st.a2) << st.b1;
    EXPECT_EQ(a.value("C1"), st.c1) << st.b1;
    EXPECT_EQ(a.doc().calc.circular.empty(), st.a1 != circ) << st.b1;
    EXPECT_EQ(fresh_differences(a), "") << st.b1;
  }
}

// Found by the random walk: A2 and B2 read each other while B2 also reads C3, an array
// whose spill is blocked. Which of them an edit computed first decided whether they
// showed #SPILL! or #CIRC!; a cycle is circular in whatever order it is met.
TEST(StaleValues, CycleBesideABlockedArrayIsCircularInAnyOrder) {
  Agent a;
  const char* edits[][2] = {{"C3", "=SEQUENCE(3)"}, {"D1", "=SUM(A:A)"}, {"E1", "=SUM(B1:C2:C3)"}, {"B2", "=C3-A2"},
                            {"C4", "=D2"},          {"A2", "=A1+B2"},    {"D1", "=SEQUENCE(1,3)*A1"}};
  for (const auto& [cell, input] : edits) {
    set(a, cell, input);
    EXPECT_EQ(fresh_differences(a), "") << cell << " " << input;
  }
  EXPECT_EQ(a.value("A2"), Value(CellError::Circ));
  EXPECT_EQ(a.value("B2"), Value(CellError::Circ));
  EXPECT_EQ(a.value("C3"), Value(CellError::Spill));
  EXPECT_EQ(a.value("D1"), Value(CellError::Spill));
}

// Found by the random walk: loops met only while computing (through an IF) must not
// depend on where an edit's pass entered them. In the first, A3 and D1 read each other
// and D1's spill is blocked; in the second, D1's array is on the loop and reads its own
// spill through A1, and keeps its shape so that the passes settle.
TEST(StaleValues, LoopsThroughABranchAreOrderFree) {
  using Edits = std::vector<std::pair<const char*, const char*>>;
  for (const Edits& edits :
       {Edits{{"E3", "=TRANSPOSE(A1:A3)"}, {"A3", "=IF(A1>1,D1,E1)"}, {"A1", "x"}, {"B1", "=E3+F1"}, {"F1", "=SEQUENCE(3)"},
              {"D1", "=TRANSPOSE(A1:A3)"}, {"B1", "=MAX(B:B)"}},
        Edits{{"A2", "=B1*2"}, {"A1", "=SUM(B1:C2:C3)"}, {"E1", "1"}, {"B1", "=IF(A1>1,D1,E1)"}, {"D1", "=A1:A2+1"},
              {"C3", "=COUNTIF(A:Z,\">1\")"}, {"A1", "=D2"}, {"A2", "=C3-A2"}}}) {
    Agent a;
    for (const auto& [cell, input] : edits) {
      a.session.run("cell.set", {{"cell", cell}, {"input", input}});
      EXPECT_EQ(fresh_differences(a), "") << cell << " " << input;
    }
  }
}

// Found by the random walk: a loop closed at a dynamic array's own cell is a plain one,
// though the array's old spill area was read on the way (by the loop's reader, or by a
// cell off the loop computed first). Every cell on it is circular, the array spills
// nothing, and a reader off the loop reads the error and the emptied cells. Each case:
// the edits, then the values a full recalculation must also give (blank: no value).
TEST(StaleValues, LoopThroughASpillAnchorIsPlain) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> edits;
    std::vector<std::pair<const char*, Value>> want;
  };
  const Value circ(CellError::Circ), blank;
  const Case cases[] = {
      // A1 counts F2's cell, F2 multiplies by A1.
      {{{"A1", "5"}, {"F2", "=SEQUENCE(1,3)*A1"}, {"A1", "=COUNTA(A:F)"}},
       {{"A1", circ}, {"F2", circ}, {"G2", blank}, {"H2", blank}}},
      // The same after F2 spilled errors read from a cell circular on its own.
      {{{"B2", "1"}, {"A1", "=A1+B2"}, {"F2", "=SEQUENCE(1,3)*A1"}, {"A1", "=COUNTA(A:F)"}},
       {{"A1", circ}, {"F2", circ}, {"G2", blank}, {"H2", blank}}},
      // A3's lookup reaches C6, whose array reads A3. E2 (circular on its own) brings B1
      // into the pass, and B1, first in order, reads C6's old area in column E.
      {{{"E2", "=COUNTA(A:F)"}, {"C6", "=TRANSPOSE(A1:A3)"}, {"B1", "=SUMIFS(D:D,E:E,2)"}, {"A3", "=MATCH(2,C:C,0)"}},
       {{"A3", circ}, {"C6", circ}, {"D6", blank}, {"E6", blank}, {"E2", circ}}},
      // The same read off the loop by a sum that also reads the loop's error.
      {{{"C6", "=TRANSPOSE(A1:A3)"}, {"B1", "=SUM(E:E)+A3"}, {"A3", "=MATCH(2,C:C,0)"}},
       {{"A3", circ}, {"C6", circ}, {"D6", blank}, {"E6", blank}, {"B1", circ}}},
  };
  for (const Case& c : cases) {
    Agent a;
    std::string what;
    for (const auto& [cell, input] : c.edits) {
      set(a, cell, input);
      what += std::string(cell) + " " + input + "; ";
    }
    for (const auto& [cell, v] : c.want) EXPECT_EQ(a.value(cell), v) << what << cell << ": " << a.value(cell).display();
    EXPECT_EQ(fresh_differences(a), "") << what;
  }
}

// B3's array is as tall as B1 says, B1 reads B3's spill and B5 blocks all but the first
// row: blocked, the array fits; fitting, it is blocked. The run stops with #CALC! in the
// cells still moving; an edit that ends the loop computes every one of them again, also
// those it does not reach (D1, when B3 spills nothing before or after).
TEST(StaleValues, CellsLeftUnsettledAreComputedAgain) {
  struct Case {
    const char* cell;
    const char* input;
    Value b1, b3, c3, d1;
  };
  const Value calc(CellError::Calc);
  for (const Case& c : {Case{"B1", "0", Value(0.0), calc, Value(), Value(0.0)},
                        Case{"B5", "", Value(3.0), Value(1.0), Value(2.0), Value(20.0)}}) {
    Agent a;
    for (const auto& [cell, input] : {std::pair{"D1", "=C3*10"}, {"B5", "1"}, {"B1", "=C3+1"}, {"B3", "=SEQUENCE(B1,2)"}})
      set(a, cell, input);
    ASSERT_EQ(a.value("D1"), calc);
    ASSERT_FALSE(a.doc().calc.unsettled.empty());
    set(a, c.cell, c.input);
    EXPECT_EQ(a.value("B1"), c.b1) << c.cell;
    EXPECT_EQ(a.value("B3"), c.b3) << c.cell;
    EXPECT_EQ(a.value("C3"), c.c3) << c.cell;
    EXPECT_EQ(a.value("D1"), c.d1) << c.cell << ": " << a.value("D1").display();
    EXPECT_EQ(fresh_differences(a), "") << c.cell;
  }
}

// A formula entered over an array reads cells of the array's old spill area: they are
// empty once the old spill is gone (found by the random walk).
TEST(StaleValues, NewFormulaReadsItsOldSpillAreaEmpty) {
  struct Case {
    const char* first;
    const char* second;
    Value e2, e3;
  };
  for (const Case& c : {Case{"=A1:A2+1", "=E3+F1", Value(0.0), Value()},
                        Case{"=SEQUENCE(3)", "=SEQUENCE(2)+E4", Value(1.0), Value(2.0)},
                        Case{"=SEQUENCE(3)", "=SEQUENCE(3)", Value(1.0), Value(2.0)}}) {
    Agent a;
    set(a, "E2", c.first);
    set(a, "E2", c.second);
    EXPECT_EQ(a.value("E2"), c.e2) << c.second;
    EXPECT_EQ(a.value("E3"), c.e3) << c.second;
    EXPECT_EQ(fresh_differences(a), "") << c.second;
  }
}

// Cells a spill area gives up are read again by every reader: plainly, through a defined
// name, INDIRECT, OFFSET or a LET, whether the area is released or shrinks; undo and redo
// give back what a full recalculation gives.
TEST(StaleValues, GivenUpSpillCellsWakeEveryReader) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> cells;
    const char* cell;
    const char* input;
    std::vector<const char*> readers;
    Value before, after;
  };
  const Value zero(0.0);
  for (const Case& c :
       {Case{{{"B1", "=SEQUENCE(3)"}, {"C1", "=B1#*10"}, {"X1", "=INDIRECT(\"C3\")"}, {"X2", "=cc"}, {"X3", "=C3"},
              {"X4", "=OFFSET(C1,2,0)"}, {"X5", "=LET(v,C3,v)"}, {"X6", "=INDIRECT(\"R\"&3&\"C3\",FALSE)"}},
             "B1", "=7", {"X1", "X2", "X3", "X4", "X5", "X6"}, Value(30.0), zero},
        Case{{{"A1", "3"}, {"B1", "=SEQUENCE(A1)"}, {"C1", "=B1#*10"}, {"X1", "=INDIRECT(\"C2\")"}, {"X2", "=OFFSET(C1,1,0)"}},
             "A1", "1", {"X1", "X2"}, Value(20.0), zero},
        Case{{{"B1", "=SEQUENCE(3)"}, {"C1", "=B1#*10"}, {"X1", "=INDIRECT(\"C3\")"}, {"X2", "=cc"}},
             "C2", "5", {"X1", "X2"}, Value(30.0), zero}}) {
    Agent a;
    a.ok("formulas.defineName", {{"name", "cc"}, {"refersTo", "=Sheet1!$C$3"}});
    for (const auto& [cell, input] : c.cells) set(a, cell, input);
    for (const char* r : c.readers) ASSERT_EQ(a.value(r), c.before) << r;
    set(a, c.cell, c.input);
    for (const char* r : c.readers) EXPECT_EQ(a.value(r), c.after) << c.cell << " " << c.input << ": " << r;
    EXPECT_EQ(fresh_differences(a), "") << c.input;
    a.ok("edit.undo");
    for (const char* r : c.readers) EXPECT_EQ(a.value(r), c.before) << "undo: " << r;
    EXPECT_EQ(fresh_differences(a), "") << "undo";
    a.ok("edit.redo");
    for (const char* r : c.readers) EXPECT_EQ(a.value(r), c.after) << "redo: " << r;
    EXPECT_EQ(fresh_differences(a), "") << "redo";
  }
}

// A column of entries empties the cell that blocks a spill to its left: the spill comes
// back wherever the cleared cell lies in the column, far below the column's first row
// included. Each case: the blocked row, the columns written, their first and last rows
// and the blocker's column.
TEST(StaleValues, ColumnEntriesUnblockSpillsBesideThem) {
  struct Case {
    std::uint32_t row;  // 0-based: the anchor A{row+1} spills across the row
    std::uint32_t first_col, cols, first_row, rows, blocker_col;
  };
  for (const Case& c : {Case{150, 2, 1, 150, 10, 2}, Case{150, 2, 1, 50, 200, 2}, Case{150, 2, 1, 10, 141, 2},
                        Case{150, 2, 2, 20, 200, 3}, Case{150, 1, 3, 149, 3, 3}, Case{70, 4, 1, 0, 71, 4}}) {
    Agent a;
    const std::string anchor = "A" + std::to_string(c.row + 1);
    const std::string blocker = core::addr::col_to_letters(c.blocker_col) + std::to_string(c.row + 1);
    set(a, blocker.c_str(), "x");
    // Bold, so that clearing it keeps the cell: the entry changes a cell and removes none.
    a.ok("home.bold", {{"range", blocker}});
    EXPECT_EQ(set(a, anchor.c_str(), "=SEQUENCE(1,5)"), Value(CellError::Spill)) << anchor;
    json values = json::array();
    for (std::uint32_t r = 0; r < c.rows; ++r) values.push_back(json(std::vector<json>(c.cols, nullptr)));
    const std::string at = core::addr::col_to_letters(c.first_col) + std::to_string(c.first_row + 1);
    a.ok("range.setValues", {{"range", at}, {"values", values}});
    EXPECT_EQ(a.value(anchor.c_str()), Value(1.0)) << at << " clears " << blocker;
    EXPECT_EQ(a.value(("E" + std::to_string(c.row + 1)).c_str()), Value(5.0)) << at;
    EXPECT_EQ(fresh_differences(a), "") << at;
  }
}

// Formulas reading defined names follow the cells the names read and the names' own
// changes. Each step is a command, then a cell's value (when given) and a comparison with
// a full recalculation.
TEST(StaleValues, NameReadersFollowTheirNamesAndCells) {
  struct Step {
    const char* command;
    json params;
    const char* cell = nullptr;  // "Sheet2!B1" or "B1"
    std::optional<Value> want = std::nullopt;
  };
  auto name = [](const char* n, const char* refers) {
    return Step{"formulas.defineName", {{"name", n}, {"refersTo", refers}}};
  };
  auto put = [](const char* cell, const char* input, std::optional<Value> want = std::nullopt) {
    std::string c(cell);
    json p{{"input", input}};
    if (auto bang = c.find('!'); bang != std::string::npos) {
      p["sheet"] = c.substr(0, bang);
      p["cell"] = c.substr(bang + 1);
    } else {
      p["cell"] = c;
    }
    return Step{"cell.set", p, cell, want};
  };
  auto check = [](const char* cell, Value want) { return Step{nullptr, {}, cell, want}; };
  const Value name_error(CellError::Name);
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a workbook name read from two sheets",
       {name("rate", "=Sheet1!$A$1"), put("B1", "=rate*10", Value(10.0)), put("Sheet2!B1", "=rate+1", Value(2.0)),
        put("A1", "5"), check("B1", Value(50.0)), check("Sheet2!B1", Value(6.0))}},
      {"a sheet-level name hides the workbook one",
       {name("rate", "=Sheet1!$A$1"),
        Step{"formulas.defineName", {{"name", "rate"}, {"refersTo", "=Sheet1!$A$2"}, {"scope", "Sheet2"}}},
        put("Sheet2!B1", "=rate", Value(2.0)), put("B1", "=rate", Value(1.0)), put("C1", "=Sheet2!rate", Value(2.0)),
        put("A2", "7"), check("Sheet2!B1", Value(7.0)), check("B1", Value(1.0)), check("C1", Value(7.0)), put("A1", "4"),
        check("B1", Value(4.0)), check("Sheet2!B1", Value(7.0))}},
      {"a name defined after the formula",
       {put("B1", "=later*2", name_error), name("later", "=Sheet1!$A$3"), check("B1", Value(6.0)), put("A3", "10"),
        check("B1", Value(20.0))}},
      {"a renamed name",
       {name("old", "=Sheet1!$A$1"), put("B1", "=old+1", Value(2.0)),
        Step{"formulas.defineName", {{"name", "new"}, {"oldName", "old"}, {"refersTo", "=Sheet1!$A$1"}}},
        check("B1", Value(2.0)), put("A1", "9"), check("B1", Value(10.0))}},
      {"a deleted name",
       {name("gone", "=Sheet1!$A$1"), put("B1", "=gone", Value(1.0)), Step{"formulas.deleteName", {{"name", "gone"}}},
        check("B1", name_error), put("A1", "8"), check("B1", name_error)}},
      {"a redefined name",
       {name("rr", "=Sheet1!$A$1"), put("B1", "=rr", Value(1.0)), name("rr", "=Sheet1!$A$2"), check("B1", Value(2.0)),
        put("A1", "100"), check("B1", Value(2.0)), put("A2", "50"), check("B1", Value(50.0))}},
      {"a name of a name",
       {name("base", "=Sheet1!$A$1"), name("twice", "=base*2"), put("B1", "=twice+1", Value(3.0)), put("A1", "4"),
        check("B1", Value(9.0)), name("base", "=Sheet1!$A$3"), check("B1", Value(7.0))}},
      {"names reaching each other", {name("ping", "=pong+1"), name("pong", "=ping"), put("B1", "=ping"), put("A1", "2")}},
      {"a LET name hides a defined one",
       {name("x", "=Sheet1!$A$2"), put("B1", "=LET(x,A1,x*10)+x", Value(12.0)), put("A1", "3"), check("B1", Value(32.0)),
        put("A2", "5"), check("B1", Value(35.0))}},
      {"a LAMBDA name",
       {name("addc", "=LAMBDA(v,v+Sheet1!$A$3)"), put("B1", "=addc(A1)", Value(4.0)), put("A1", "2"),
        check("B1", Value(5.0)), put("A3", "10"), check("B1", Value(12.0))}},
      {"a volatile name",
       {name("ind", "=INDIRECT(\"Sheet1!A\"&Sheet1!$A$3)"), put("B1", "=ind*2", Value(6.0)), put("A3", "1"),
        check("B1", Value(2.0)), put("A1", "7"), check("B1", Value(14.0))}},
      {"a name relative to the cell reading it",
       {Step{"selection.set", {{"range", "B1"}}}, name("left", "=Sheet1!A1"), put("C2", "=left*3", Value(0.0)),
        put("B2", "5"), check("C2", Value(15.0))}},
  };
  for (const Case& c : cases) {
    Agent a;
    a.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {2}, {3}}}});
    a.ok("home.insertSheet", {{"name", "Sheet2"}});
    a.ok("sheet.activate", {{"sheet", 0}});
    for (const Step& st : c.steps) {
      const std::string at = st.command ? std::string(st.command) + " " + st.params.dump() : "check";
      if (st.command) a.ok(st.command, st.params);
      if (st.want) {
        std::string cell(st.cell);
        std::size_t sheet = 0;
        if (auto bang = cell.find('!'); bang != std::string::npos) {
          sheet = 1;
          cell = cell.substr(bang + 1);
        }
        EXPECT_EQ(a.value(cell, sheet), *st.want) << c.what << ": " << at << ", " << st.cell;
      }
      EXPECT_EQ(fresh_differences(a), "") << c.what << ": " << at;
    }
  }
}

// An edit recalculates the formulas whose names read the edited cell, and no other
// formula that reads a name.
TEST(StaleValues, EditsRecalculateOnlyTheNameReadersThatReadThem) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {2}, {3}}}});
  for (const auto& [n, refers] : {std::pair{"one", "=Sheet1!$A$1"}, {"two", "=Sheet1!$A$2"}, {"blk", "=Sheet1!$A$1:$A$3"}})
    a.ok("formulas.defineName", {{"name", n}, {"refersTo", refers}});
  a.ok("range.fill", {{"range", "B1:B10"}, {"input", "=one*ROW()"}});
  a.ok("range.fill", {{"range", "C1:C10"}, {"input", "=two+ROW()"}});
  set(a, "D1", "=SUM(blk)");
  set(a, "E1", "=LET(x,two,x*2)");
  struct Edit {
    const char* cell;
    std::uint64_t evaluations;  // B1:B10 read A1, C1:C10 and E1 read A2, D1 all three
  };
  for (const Edit& e : {Edit{"Z50", 0}, Edit{"A1", 11}, Edit{"A2", 12}, Edit{"A3", 1}, Edit{"F1", 0}}) {
    set(a, e.cell, "7");
    EXPECT_EQ(a.doc().calc.evaluations, e.evaluations) << e.cell;
  }
  EXPECT_EQ(a.value("B10"), Value(70.0));
  EXPECT_EQ(a.value("D1"), Value(21.0));
  EXPECT_EQ(fresh_differences(a), "");
}

// A whole-column aggregate beside its data is no cycle and sees every value.
TEST(StaleValues, WholeColumnAggregatesBesideTheirData) {
  Agent a;
  a.ok("range.fill", {{"range", "A1:A3000"}, {"input", "=ROW()"}});
  a.ok("range.fill", {{"range", "B1:B3000"}, {"input", "=MAX($A:$A)-ROW()"}});
  EXPECT_EQ(a.value("B1"), Value(2999.0));
  EXPECT_EQ(a.value("B3000"), Value(0.0));
  a.ok("cell.set", {{"cell", "A3001"}, {"input", "4000"}});
  EXPECT_EQ(a.value("B1"), Value(3999.0));
  EXPECT_EQ(fresh_differences(a), "");
}

// A filled-down chain whose every value changes at each edit, edited past the undo
// limit: each undo and redo shows exactly the values of its step, though the bands of
// dropped steps are reused for the copies of later ones.
TEST(StaleValues, UndoAfterRecalculatingEditsRestoresEveryValue) {
  constexpr int kRows = 300, kEdits = 105;
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  // The input is written as in the active cell of the selection.
  a.ok("selection.set", {{"range", "A2:A300"}});
  a.ok("range.fill", {{"range", "A2:A300"}, {"input", "=A1+1"}});
  a.ok("selection.set", {{"range", "B1:B300"}});
  a.ok("range.fill", {{"range", "B1:B300"}, {"input", "=IF(MOD(A1,3)=0,\"t\"&A1,A1*2)"}});
  auto expect_step = [&](int first, const std::string& when) {
    for (int r = 1; r <= kRows; ++r) {
      const int v = first + r - 1;
      ASSERT_EQ(a.value("A" + std::to_string(r)), Value(double(v))) << when << ", row " << r;
      const Value b = v % 3 == 0 ? Value::text("t" + std::to_string(v)) : Value(double(2 * v));
      ASSERT_EQ(a.value("B" + std::to_string(r)), b) << when << ", row " << r;
    }
  };
  expect_step(1, "before the edits");
  for (int k = 2; k <= kEdits + 1; ++k) {
    a.ok("cell.set", {{"cell", "A1"}, {"input", std::to_string(k)}});
    expect_step(k, "edit " + std::to_string(k));
  }
  // The history holds the last 100 steps: undo walks back to A1 = kEdits + 1 - 100.
  for (int k = kEdits; k > kEdits - 100; --k) {
    a.ok("edit.undo");
    expect_step(k, "undo to " + std::to_string(k));
  }
  EXPECT_TRUE(a.doc().undo.empty());
  for (int k = kEdits - 98; k <= kEdits - 95; ++k) {
    a.ok("edit.redo");
    expect_step(k, "redo to " + std::to_string(k));
  }
  EXPECT_EQ(fresh_differences(a), "");
}

// Pastes of thousands of formulas reach the graph in one append: over empty cells, over
// formula cells (replaced) and over the block itself, then edits of what they read.
TEST(StaleValues, LargePastesMatchAFullRecalculation) {
  Agent a;
  a.ok("range.fill", {{"range", "A1:A5000"}, {"input", "=ROW()"}});
  a.ok("selection.set", {{"range", "B1"}});
  a.ok("range.fill", {{"range", "B1:B5000"}, {"input", "=A1*2+$A$3"}});
  ASSERT_EQ(a.value("B5000"), Value(10003.0));
  a.ok("cell.set", {{"cell", "H1"}, {"input", "=SUM(F:F)"}});
  for (const char* to : {"E3", "F1", "B2", "A1"}) {
    a.ok("edit.copy", {{"range", "A1:B5000"}});
    a.ok("edit.paste", {{"at", to}});
    EXPECT_EQ(fresh_differences(a), "") << to;
  }
  a.ok("cell.set", {{"cell", "A3"}, {"input", "100"}});
  EXPECT_EQ(fresh_differences(a), "");
  a.ok("edit.undo", json::object());
  EXPECT_EQ(fresh_differences(a), "");
  EXPECT_EQ(a.value("C4"), Value(11.0));  // pasted at B2 from B3: B4*2+$A$3 = 4*2+3
}

}  // namespace calc_stale_test

namespace calc_stale_test {

// A walk run further by default, to just past the step where it once met a fault.
struct LongWalk {
  std::uint32_t seed;
  int steps;
};

// Random edits over a small block, each followed by a comparison with a fresh full
// recalculation. TALLYMOR_DIFF_STEPS runs longer walks by hand, TALLYMOR_DIFF_SEEDS
// (comma-separated) other walks. `fills`: inputs also filled over blocks of up to 3 x 3
// cells, and such blocks copied and pasted (none: cells are only set). `setup` prepares
// each walk's workbook; `longer` adds walks of their own length. `settles`: a state whose
// fresh recalculation leaves cells unsettled is a difference, not passed over.
void random_walk(std::span<const char* const> inputs, std::span<const char* const> fills,
                 void (*setup)(Agent&) = nullptr, std::span<const LongWalk> longer = {}, bool settles = false) {
  const char* env = std::getenv("TALLYMOR_DIFF_STEPS");
  // 5, 6, 11 and 13 once met loops closed at a spill's anchor within their first 250 steps.
  std::vector<LongWalk> walks;
  for (std::uint32_t seed : {1, 5, 6, 7, 11, 13, 42}) walks.push_back({seed, 600});
  walks.insert(walks.end(), longer.begin(), longer.end());
  if (const char* list = std::getenv("TALLYMOR_DIFF_SEEDS")) {
    walks.clear();
    for (const char* p = list; *p;) {
      char* end = nullptr;
      walks.push_back({std::uint32_t(std::strtoul(p, &end, 10)), 600});
      p = end == p ? p + 1 : end;
      while (*p == ',') ++p;
    }
  }
  for (auto [seed, steps] : walks) {
    if (env) steps = std::atoi(env);
    Agent a;
    if (setup) setup(a);
    int skipped = 0;
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
    auto next = [&](std::uint64_t n) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      return x % n;
    };
    for (int step = 0; step < steps; ++step) {
      auto col = next(6), row = next(6);
      std::string cell = std::string(1, char('A' + col)) + std::to_string(1 + row);
      auto roll = next(20);
      std::string edit = roll == 0 ? "undo" : roll == 1 ? "redo" : "";
      auto block = [&] {
        return cell + ":" + std::string(1, char('A' + col + next(3))) + std::to_string(1 + row + next(3));
      };
      if (roll == 0) {
        a.session.run("edit.undo", json::object());
      } else if (roll == 1) {
        a.session.run("edit.redo", json::object());
      } else if (roll == 2 && !fills.empty()) {
        const char* input = fills[next(fills.size())];
        std::string range = block();
        edit = "fill " + range + " " + input;
        a.session.run("range.fill", {{"range", range}, {"input", input}});
      } else if (roll == 3 && !fills.empty()) {
        std::string range = block();
        std::string to = std::string(1, char('A' + next(8))) + std::to_string(1 + next(8));
        edit = "copy " + range + " to " + to;
        a.session.run("edit.copy", {{"range", range}});
        a.session.run("edit.paste", {{"at", to}});
      } else {
        // Refused edits (part of an array) are part of the walk too.
        const char* input = inputs[next(inputs.size())];
        edit = cell + " " + input;
        a.session.run("cell.set", {{"cell", cell}, {"input", input}});
      }
      auto dump = [&] {
        std::string out;
        for (auto item : a.sheet().cells.iter())
          out += item.pos.a1() + " " + (item.cell.formula ? item.cell.formula->text() : item.cell.value.display()) + " -> " + item.cell.value.display() + "\n";
        for (const auto& [at, r] : a.sheet().spill_ranges) out += "spill " + r.a1() + "\n";
        return out;
      };
      // "2" also prints each state.
      if (const char* trace = std::getenv("TALLYMOR_DIFF_TRACE"))
        std::printf("%d: %s\n%s", step, edit.c_str(), std::string(trace) == "2" ? dump().c_str() : "");
      bool skip = false;
      std::string diff = fresh_differences(a, &skip);
      skipped += skip;
      if (skip && settles) diff = "left unsettled\n";
      if (!diff.empty()) FAIL() << "seed " << seed << " step " << step << " (" << edit << ")\n" << diff << dump();
    }
    EXPECT_LT(skipped, steps / 2) << "seed " << seed;
  }
}

TEST(StaleValues, RandomEditsMatchAFullRecalculation) {
  static constexpr const char* kInputs[] = {
      "1", "2", "-3", "", "", "x", "=A1+B2", "=B1*2", "=C3-A2", "=SUM(A1:C3)", "=SUM(A:A)", "=MAX(B:B)",
      "=COUNTA(A:F)", "=SEQUENCE(3)", "=SEQUENCE(2,2)", "=SEQUENCE(1,3)*A1", "=TRANSPOSE(A1:A3)", "=A1:A2+1",
      "=COUNTIF(A:Z,\">1\")", "=MAX(ROW(A:A))", "=SUM(B1:C2:C3)", "=IF(A1>1,D1,E1)", "=D2", "=E3+F1", "=A1*2+B1",
      "=C1-1", "=VLOOKUP(B1,B:D,2,FALSE)", "=MATCH(2,C:C,0)", "=SUMIFS(D:D,E:E,2)", "=COUNTIFS(E:E,\"x\",F:F,1)"};
  // 18: an array computed in rounds that a stop unwound kept their values (step 2881).
  static constexpr LongWalk kLonger[] = {{18, 2900}};
  random_walk(kInputs, {}, nullptr, kLonger);
}

// Filled blocks share one tree (and one step program) between their cells; copies and
// pastes move such blocks, with or without references pushed off the sheet.
TEST(StaleValues, RandomFillsAndPastesMatchAFullRecalculation) {
  static constexpr const char* kInputs[] = {"1", "2", "-3", "", "x", "=A1+B2", "=B1*2", "=C3-A2", "=SUM(A1:C3)"};
  static constexpr const char* kFills[] = {
      "=A1+1", "=B2*2+$A$1", "=$A1-B$2", "=C1+D2+E3", "=A1&B1", "=-A1*3", "=VLOOKUP(A1,$A$1:$C$6,2,FALSE)",
      "=MATCH(A1,$A$1:$A$6,0)", "=SUM($A1:A$3)"};
  random_walk(kInputs, kFills);
}

// The names the spill walk's inputs use, and readers of its cells beside them.
void spill_walk_setup(Agent& a) {
  const std::pair<const char*, const char*> names[] = {{"cell3", "=Sheet1!$C$3"},
                                                       {"pair", "=Sheet1!$A$2"},
                                                       {"twice", "=cell3*2"},
                                                       {"blk", "=Sheet1!$B$2:$D$4"},
                                                       {"moving", "=OFFSET(Sheet1!$A$1,0,0,Sheet1!$A$1,3)"}};
  for (const auto& [name, refers] : names) a.ok("formulas.defineName", {{"name", name}, {"refersTo", refers}});
  a.ok("formulas.defineName", {{"name", "local"}, {"refersTo", "=Sheet1!$D$2"}, {"scope", "Sheet1"}});
  // Readers beside the walk's cells, which the walk's spills fill and give up.
  static constexpr const char* kReaders[] = {
      "=INDIRECT(\"C3\")", "=cell3", "=C3", "=OFFSET(C1,2,0)", "=LET(v,B2,v*2)", "=SUM(blk)",
      "=INDIRECT(\"R\"&MAX(1,A1)&\"C2\",FALSE)", "=twice", "=IFERROR(INDEX(B1#,2),-1)", "=local",
      "=OFFSET(A1,0,0,3,3)", "=COUNT(INDIRECT(\"A1:F6\"))"};
  json readers = json::array();
  for (const char* r : kReaders) readers.push_back(json::array({r}));
  a.ok("range.setValues", {{"range", "H1"}, {"values", readers}});
}

// Spills that grow, shrink, are blocked and go, read through defined names (of cells, of
// other names, of a block, sheet-level, volatile), INDIRECT, OFFSET, LET and plain
// references.
TEST(StaleValues, RandomSpillsReadIndirectlyMatchAFullRecalculation) {
  static constexpr const char* kInputs[] = {
      "1", "3", "", "", "x", "=SEQUENCE(A1)", "=SEQUENCE(B1,2)", "=SEQUENCE(3)*pair", "=A1#*10", "=B1#+1",
      "=C1:C3*2", "=INDIRECT(\"C3\")", "=INDIRECT(\"R\"&A1&\"C2\",FALSE)", "=OFFSET(C1,2,0)",
      "=OFFSET(A1,1,1,2,1)", "=cell3", "=twice+1", "=SUM(blk)", "=COUNT(moving)", "=local*3",
      "=LET(v,C2,w,D3,v+w)", "=LET(s,A1#,SUM(s))", "=LET(cell3,B2,cell3+C3)", "=IFERROR(INDEX(B1#,2),-1)",
      "=SUM(A2:F2)", "=C4", "=E1+D2"};
  // 28: a loop entered through a cell of another loop (step 941); 6: a read of a cell in
  // progress other than where the rounds are driven from (step 2409); 1: cells of rounds
  // that a stop unwound (step 2163); 43: a loop through an array's other cells, met through
  // a cell already found on it (step 890), and an anchor met through its area before its
  // own cell on one loop (step 2114); 23: an anchor a loop made give up its spill, spilled
  // again in the next pass (step 69).
  static constexpr LongWalk kLonger[] = {{28, 960}, {6, 2420}, {1, 2180}, {43, 2120}, {23, 80}};
  random_walk(kInputs, {}, spill_walk_setup, kLonger);
}

// Readers of a spill in every form fed back into its source, sorts and OFFSETs among
// them: loops through spills made, changed and broken by random edits around the loop
// A1 = 2, A2 = 3, A3 = D3, B1 = A1:A3+1, D1 = B1#*2. Such loops settle: a fresh
// recalculation that leaves cells unsettled counts as a difference.
TEST(StaleValues, RandomLoopsThroughSpillReadersMatchAFullRecalculation) {
  static constexpr const char* kInputs[] = {
      "1", "2", "-3", "", "", "=A1:A3+1", "=B1#*2", "=B1#", "=SORT(B1#)", "=TAKE(B1#,3)", "=MAP(B1#,LAMBDA(x,x*2))",
      "=LET(v,B1#,v*2)", "=IF(TRUE,B1#*2)", "=B1#+0*ROW(B1#)", "=spilled*2", "=B1:B3*2", "=SORT(A1:A4)",
      "=SORTBY(A1:A3,A1:A3,-1)", "=OFFSET(A1,0,0,MIN(3,MAX(1,A2)),1)+1", "=OFFSET(D1,0,0,3,1)", "=TRANSPOSE(A1:C1)",
      "=D3", "=D2", "=E3", "=C2", "=F3+1", "=SUM(D1#)", "=D1+1"};
  auto setup = [](Agent& a) {
    a.ok("formulas.defineName", {{"name", "spilled"}, {"refersTo", "=Sheet1!$B$1#"}});
    for (auto [cell, input] : {std::pair{"A1", "2"}, {"A2", "3"}, {"A3", "=D3"}, {"B1", "=A1:A3+1"}, {"D1", "=B1#*2"}})
      a.ok("cell.set", {{"cell", cell}, {"input", input}});
  };
  static constexpr LongWalk kMore[] = {{2, 600},  {3, 600},  {4, 600},  {8, 600},   {9, 600},   {10, 600},
                                       {12, 600}, {14, 600}, {15, 600}, {16, 3000}, {17, 3000}};
  random_walk(kInputs, {}, setup, kMore, true);
}

}  // namespace calc_stale_test
