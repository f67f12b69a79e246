// Data tables: the three modes, the checks before any trial, and the written body.
#include "test_util.h"

namespace whatif_table_test {

using engine_test::Agent;
using engine_test::json;
using core::value::Value;

// Runs `data.dataTable` on small sheets and reads back the reply, the body cells and their styles.
// The first row and first column of the range are its edges: they hold the trial values and,
// depending on the mode, the formulas. For each body cell the command puts the edge values into
// the input cells, calculates, and writes the result as a plain value. Each test types its cells
// first, then runs the command, since the body does not follow later edits.
struct Cells : Agent {
  void set(std::initializer_list<std::pair<const char*, const char*>> cells) {
    for (auto [cell, input] : cells) ok("cell.set", {{"cell", cell}, {"input", input}});
  }
};

TEST(WhatIfDataTable, ColumnMode) {
  Cells a;
  a.set({{"D1", "0"}, {"B1", "=D1*10"}, {"A2", "1"}, {"A3", "2"}, {"A4", "3"}});
  // The formula stands in the top row and the trial values in A2:A4. Each goes into D1 in turn, so
  // B1 gives 1 * 10, 2 * 10 and 3 * 10.
  auto r = a.ok("data.dataTable", {{"range", "A1:B4"}, {"columnInput", "D1"}});
  EXPECT_EQ(r, json::parse(R"({"cells": 3, "mode": "column", "range": "B2:B4", "static": true})"));
  EXPECT_EQ(a.value("B2"), Value(10.0));
  EXPECT_EQ(a.value("B3"), Value(20.0));
  EXPECT_EQ(a.value("B4"), Value(30.0));
  // The input cell has its own value back after the trials.
  EXPECT_EQ(a.value("D1"), Value(0.0));
  EXPECT_FALSE(a.cell("B2")->formula);
  // Running again on unchanged data writes the same values; the corner is never written.
  a.ok("data.dataTable", {{"range", "A1:B4"}, {"columnInput", "D1"}, {"rowInput", ""}});
  EXPECT_EQ(a.value("B3"), Value(20.0));
  EXPECT_EQ(a.cell("A1"), nullptr);
}

TEST(WhatIfDataTable, RowModeAndBlankEdges) {
  Cells a;
  a.set({{"H1", "1"}, {"A2", "=H1+100"}, {"A3", "=H1*2"}, {"B1", "5"}, {"D1", "7"}});
  // In row mode the formulas stand in the left column and the trial values in the top row. B1 = 5
  // gives 5 + 100 and 5 * 2, and the body is 2 rows by 3 columns, hence 6 cells.
  auto r = a.ok("data.dataTable", {{"range", "A1:D3"}, {"rowInput", "H1"}});
  EXPECT_EQ(r["mode"], "row");
  EXPECT_EQ(r["cells"], 6);
  EXPECT_EQ(r["range"], "B2:D3");
  EXPECT_EQ(a.value("B2"), Value(105.0));
  EXPECT_EQ(a.value("B3"), Value(10.0));
  EXPECT_EQ(a.value("C2"), Value(100.0));  // a blank edge cell feeds an empty value
  EXPECT_EQ(a.value("D3"), Value(14.0));
}

TEST(WhatIfDataTable, TwoVariablesKeepNumberFormats) {
  Cells a;
  a.set({{"H1", "1"}, {"H2", "1"}, {"A1", "=H1*H2"}, {"B1", "2"}, {"C1", "3"}, {"A2", "10"}, {"A3", "20"},
         {"C3", "=1+1"}});
  a.ok("home.numberFormat", {{"range", "C3"}, {"format", "0.00"}});
  // Taken before the run, because C3 starts with a formula and a format: the table must replace
  // the first and keep the second.
  auto style = a.cell("C3")->style;
  // The formula sits in the corner. The top row feeds H1 and the left column H2, so C2 is 3 * 10 =
  // 30 and B3 is 2 * 20 = 40; swapped inputs would exchange neither the edges nor the body cells.
  auto r = a.ok("data.dataTable", {{"range", "A1:C3"}, {"rowInput", "H1"}, {"columnInput", "H2"}});
  EXPECT_EQ(r["mode"], "twoVariable");
  EXPECT_EQ(a.value("B2"), Value(20.0));
  EXPECT_EQ(a.value("C2"), Value(30.0));
  EXPECT_EQ(a.value("B3"), Value(40.0));
  EXPECT_EQ(a.value("C3"), Value(60.0));
  EXPECT_FALSE(a.cell("C3")->formula);
  EXPECT_EQ(a.cell("C3")->style, style);
  // One undo step puts the body back.
  a.ok("edit.undo");
  EXPECT_TRUE(a.cell("C3")->formula);
}

TEST(WhatIfDataTable, NewBodyCellsTakeTheirRowStyle) {
  Cells a;
  a.set({{"D1", "0"}, {"B1", "=D1/4"}, {"A2", "1"}, {"A3", "2"}});
  // B3 does not exist yet, so its new cell must take the format from row 3. B2 has no row format
  // and keeps the default style 0.
  a.ok("home.numberFormat", {{"range", "3:3"}, {"format", "0.00%"}});
  a.ok("data.dataTable", {{"range", "A1:B3"}, {"columnInput", "D1"}});
  ASSERT_NE(a.cell("B3"), nullptr);
  EXPECT_EQ(a.wb().styles.get(a.cell("B3")->style).num_fmt.code(), "0.00%");
  EXPECT_EQ(a.value("B3"), Value(0.5));
  EXPECT_EQ(a.cell("B2")->style, 0u);
}

TEST(WhatIfDataTable, InputOnAFormulaCellDoesNotGoStale) {
  Cells a;
  // The input cell holds a formula; every run must see the other edge's formulas live.
  a.set({{"H1", "1"}, {"H2", "=H1*2"}, {"A1", "=H2+1"}, {"B1", "1"}, {"C1", "2"}, {"A2", "10"}, {"A3", "20"}});
  // H2 depends on the other input, H1, but the trial value replaces its formula. The results are
  // therefore 10 + 1 and 20 + 1, whatever the top row holds.
  a.ok("data.dataTable", {{"range", "A1:C3"}, {"rowInput", "H1"}, {"columnInput", "H2"}});
  EXPECT_EQ(a.value("B2"), Value(11.0));
  EXPECT_EQ(a.value("C3"), Value(21.0));
  Cells b;
  b.set({{"H1", "1"}, {"H2", "=H1*2"}, {"A1", "=H2+H1"}, {"B1", "5"}, {"C1", "6"}, {"A2", "10"}, {"A3", "20"}});
  // Column mode on the formula cell H2, then a row mode on H1 in the same document.
  b.ok("data.dataTable", {{"range", "A1:C3"}, {"rowInput", "H1"}, {"columnInput", "H2"}});
  EXPECT_EQ(b.value("B2"), Value(15.0));
  // This cell tells the two outcomes apart: 20 + 6 = 26 with the trial value in H2, but 12 + 6 =
  // 18 if its formula were used. For B2 both ways give 15.
  EXPECT_EQ(b.value("C3"), Value(26.0));
}

TEST(WhatIfDataTable, ChecksComeFirst) {
  Cells a;
  a.set({{"A1", "=B9"}});
  // An input may not lie anywhere in the table range, edges and corner included, and one bad input
  // is enough when two are given. LF is column 318, so A1:LF318 has a body of 317 * 317 = 100489
  // cells, just over the limit.
  struct Case {
    json params;
    const char* error;
  } cases[] = {
      {{{"range", "A1:B4"}}, "invalid parameters for `data.dataTable`: give `rowInput`, `columnInput` or both"},
      {{{"range", "A1:B4"}, {"rowInput", ""}}, "invalid parameters for `data.dataTable`: give `rowInput`, `columnInput` or both"},
      {{{"range", "A1:A4"}, {"rowInput", "H1"}},
       "invalid parameters for `data.dataTable`: the table needs at least two rows and two columns"},
      {{{"range", "A1:LF318"}, {"rowInput", "ZZ1"}},
       "invalid parameters for `data.dataTable`: the table body is too large (100000 cells max)"},
      {{{"columnInput", "H1"}}, "invalid parameters for `data.dataTable`: missing `range`"},
      {{{"range", "A1:B4"}, {"columnInput", "H1:H2"}},
       "invalid parameters for `data.dataTable`: `columnInput` is not a cell: `H1:H2`"},
      {{{"range", "A1:B4"}, {"columnInput", "A1"}}, "Input cell reference is not valid."},
      {{{"range", "A1:B4"}, {"rowInput", "B4"}}, "Input cell reference is not valid."},
      {{{"range", "A1:B4"}, {"rowInput", "A3"}, {"columnInput", "H1"}}, "Input cell reference is not valid."},
  };
  for (const auto& c : cases) EXPECT_EQ(a.fails("data.dataTable", c.params), c.error) << c.params.dump();
  // 317 x 317 is accepted; the same address on another sheet is a valid input.
  a.ok("home.insertSheet", {{"name", "Other"}});
  // The new sheet is active after the insert, and the unqualified range must mean Sheet1.
  a.ok("sheet.activate", {{"sheet", 0}});
  // The body leaves out one row and one column: 316 * 316 = 99856. B2 lies inside the range by
  // address, but on the other sheet it does not overlap the table.
  auto r = a.ok("data.dataTable", {{"range", "A1:LE317"}, {"columnInput", "Other!B2"}});
  EXPECT_EQ(r["cells"], 99856);
}

}  // namespace whatif_table_test
