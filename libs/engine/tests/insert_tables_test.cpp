// Tables made, changed, renamed and converted as an agent drives them.
#include "engine/tables.h"
#include "model/style.h"
#include "test_util.h"

namespace insert_tables_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;

// The tests compare these texts with the whole error string, so a change of wording in the engine
// has to be made here too.
constexpr const char* kOverlap = "A table can't overlap another table.";
constexpr const char* kInvalid = "The name that you entered is not valid.";
constexpr const char* kTaken = "The name entered already exists. Enter a unique name.";
constexpr const char* kPushedOff = "To prevent possible loss of data, cells can't be pushed off the end of the worksheet.";
constexpr const char* kShifts = "This operation isn't allowed: it would shift cells in a table on your worksheet.";

// Text cells give their raw string and other kinds go through display(), so a header can be
// compared as a string whatever kind of value its cell holds.
std::string text(Agent& a, std::string_view cell, std::size_t sheet = 0) {
  auto v = a.value(cell, sheet);
  return v.is_text() ? std::string(v.as_text()) : v.display();
}

// The text comes without the leading equals sign. An empty result means either no cell or a cell
// without a formula; tests that need the cell to be gone compare a.cell() with nullptr instead.
std::string formula(Agent& a, std::string_view cell, std::size_t sheet = 0) {
  const auto* c = a.cell(cell, sheet);
  return c && c->formula ? c->formula->text() : std::string();
}

// Region, Units, Sales over A1:C5.
void sales(Agent& a) {
  // Texts over numbers are what lets insert.table take row 1 as the header without being told. The
  // Units add up to 10 and the Sales to 100, and the totals checked further down depend on that.
  a.ok("range.setValues", {{"range", "A1:C5"},
                           {"values", json::array({json::array({"Region", "Units", "Sales"}),
                                                   json::array({"North", 1, 10}), json::array({"South", 2, 20}),
                                                   json::array({"East", 3, 30}), json::array({"West", 4, 40})})}});
}

// Gives a reference into the sheet's table list, so it must not be used after a command that
// removes the table. A missing index throws from at() and fails the test.
const model::features::Table& table(Agent& a, std::size_t i = 0, std::size_t sheet = 0) {
  return a.sheet(sheet).tables.at(i);
}

TEST(InsertTable, HeaderRowMakesTheTableAndUndoTakesItBack) {
  Agent a;
  sales(a);
  // Kept so that the state after undo can be compared as a whole, which also catches leftovers
  // outside the table list.
  auto before = a.doc().workbook;
  EXPECT_EQ(a.ok("insert.table", {{"range", "A1:C5"}}), (json{{"range", "A1:C5"}, {"table", "Table1"}}));
  const auto& t = table(a);
  EXPECT_EQ(t.range, rng("A1:C5"));
  EXPECT_TRUE(t.header_row);
  EXPECT_FALSE(t.totals_row);
  EXPECT_EQ(t.style, "TableStyleMedium2");
  EXPECT_TRUE(t.banded_rows);
  EXPECT_TRUE(t.filter_button);
  EXPECT_FALSE(t.banded_cols || t.first_col || t.last_col);
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(t.columns[2].name, "Sales");
  EXPECT_EQ(t.id, 1u);
  // B2:D8 shares only B2:C5 with the table, and that is enough to be refused. The refused call
  // must leave no undo step, because the single undo that follows has to take back the insert
  // itself.
  EXPECT_EQ(a.fails("insert.table", {{"range", "B2:D8"}}), kOverlap);
  a.ok("edit.undo");
  EXPECT_EQ(a.doc().workbook, before);
}

TEST(InsertTable, BlockComesFromRangeSelectionOrCurrentRegion) {
  Agent a;
  sales(a);
  // A single selected cell grows to the filled block around it, here from B2 to A1:C5.
  a.ok("selection.set", {{"range", "B2"}});
  EXPECT_EQ(a.ok("home.formatAsTable", {{"style", "TableStyleLight1"}})["range"], "A1:C5");
  EXPECT_EQ(table(a).style, "TableStyleLight1");
  a.ok("edit.undo");
  // A selection of several cells is taken as it stands, although the filled block is larger.
  a.ok("selection.set", {{"range", "A1:B3"}});
  EXPECT_EQ(a.ok("insert.table")["range"], "A1:B3");
  a.ok("edit.undo");
  // Of a list of areas only the first becomes the table.
  EXPECT_EQ(a.ok("insert.table", {{"range", "A1:C3,E1:F2"}})["range"], "A1:C3");
}

TEST(InsertTable, WithoutHeaderCellsMoveDownAndReferencesFollow) {
  Agent a;
  sales(a);
  // A number in the first row stops that row from counting as a header. The insert then adds a
  // header row of its own and moves the block's cells down by one, so A1:C5 turns into A1:C6.
  a.ok("cell.set", {{"cell", "B1"}, {"input", "7"}});
  a.ok("cell.set", {{"cell", "E1"}, {"input", "=SUM(B1:B5)"}});
  a.ok("cell.set", {{"cell", "F9"}, {"input", "keep"}});
  a.ok("review.newNote", {{"cell", "A3"}, {"text", "moves"}});
  a.ok("home.conditionalFormat", {{"range", "C2:C5"}, {"rule", {{"type", "blanks"}}}});
  auto before = a.doc().workbook;
  EXPECT_EQ(a.ok("insert.table", {{"range", "A1:C5"}}), (json{{"range", "A1:C6"}, {"table", "Table1"}}));
  EXPECT_EQ(text(a, "A1"), "Column1");
  EXPECT_EQ(text(a, "B1"), "Column2");
  EXPECT_EQ(text(a, "C1"), "Column3");
  EXPECT_EQ(text(a, "A2"), "Region");
  EXPECT_EQ(a.value("B2").as_number(), 7);
  EXPECT_EQ(a.value("C6").as_number(), 40);
  EXPECT_EQ(formula(a, "E1"), "SUM(B2:B6)");  // outside the block's columns: stays, references follow
  // 7 + 1 + 2 + 3 + 4. The reference moves together with its five cells, so the new header text in
  // B1 lies outside it.
  EXPECT_EQ(a.value("E1").as_number(), 17);
  // Only columns A to C shift. F9 lies below the inserted row but in another column, so it stays.
  EXPECT_EQ(text(a, "F9"), "keep");
  // Notes and conditional format ranges move with their cells: the note goes from A3 to A4, the
  // rule from C2:C5 to C3:C6.
  EXPECT_TRUE(a.sheet().comments.contains(at("A4")));
  EXPECT_EQ(a.sheet().cond_formats.at(0).ranges, std::vector{rng("C3:C6")});
  a.ok("edit.undo");
  EXPECT_EQ(a.doc().workbook, before);
}

TEST(InsertTable, HeaderNamesAreMadeUnique) {
  // When given is set, the call passes header: true. Rows holding a number or a blank need it,
  // since they would otherwise be treated as data and get a new header above them.
  struct Case {
    std::vector<json> header;
    bool given;
    std::vector<std::string> names;
  };
  // Names are settled from left to right, ignoring case, and a repeated name gets the first free
  // number from 2 up. In the first row SALES becomes SALES2 without regard to the Sales2 further
  // right, which then clashes in its turn and becomes Sales22. In the second row the last Sales
  // finds sales2 taken and gets 3. A blank is named by its position, so the third column becomes
  // Column3. The Ärger row shows that case is ignored beyond ASCII as well.
  const Case cases[] = {
      {{"Sales", "SALES", "Sales2"}, false, {"Sales", "SALES2", "Sales22"}},
      {{"Sales", "sales", "Sales"}, false, {"Sales", "sales2", "Sales3"}},
      {{"A", "A2", "A"}, false, {"A", "A2", "A3"}},
      {{2024, nullptr, "x"}, true, {"2024", "Column2", "x"}},
      {{"Total", "total", nullptr}, true, {"Total", "total2", "Column3"}},
      {{"Ärger", "ärger", "x"}, false, {"Ärger", "ärger2", "x"}},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("range.setValues", {{"range", "A1:C2"}, {"values", json::array({json(c.header), json::array({1, 2, 3})})}});
    json p = {{"range", "A1:C2"}};
    if (c.given) p["header"] = true;
    a.ok("insert.table", p);
    const auto& t = table(a);
    // An unchanged range proves that the first row was used as the header and that no row was
    // inserted.
    ASSERT_EQ(t.range, rng("A1:C2")) << c.names[0];
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(t.columns[i].name, c.names[i]);
      // The settled name is written back to the header cell, so the cell and the column name must
      // agree. The expression builds A1, B1 and C1.
      EXPECT_EQ(text(a, std::string(1, char('A' + i)) + "1"), c.names[i]);
    }
  }
}

TEST(InsertTable, HeaderDetection) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1:B1"}, {"values", json::array({json::array({"x", "y"})})}});
  // One row of texts: no header, so one is inserted above it.
  EXPECT_EQ(a.ok("insert.table", {{"range", "A1:B1"}})["range"], "A1:B2");
  // The old texts become the first data row, below the generated names.
  EXPECT_EQ(text(a, "A2"), "x");
  EXPECT_EQ(table(a).columns[0].name, "Column1");
}

TEST(InsertTable, NamesAreCheckedBeforeAnythingChanges) {
  Agent a;
  sales(a);
  a.ok("range.setValues", {{"range", "E1:F2"}, {"values", json::array({json::array({"a", "b"}), json::array({1, 2})})}});
  // Tables and defined names share one set of names, compared without case: this one later blocks
  // a table called Prices.
  a.ok("formulas.defineName", {{"name", "prices"}, {"refersTo", "=$A$1"}});
  ASSERT_FALSE(a.wb().names.empty());
  // Refused are cell addresses in either case and with dollar signs, the empty name, a leading or
  // inner space, and a leading digit.
  for (const char* bad : {"A1", "", " x", "1abc", "has space", "$C$7", "xfd9"})
    EXPECT_EQ(a.fails("insert.table", {{"range", "A1:C5"}, {"name", bad}}), kInvalid) << bad;
  EXPECT_EQ(a.fails("insert.table", {{"range", "A1:C5"}, {"name", "Prices"}}), kTaken);
  EXPECT_TRUE(a.sheet().tables.empty());
  // Sales2024 has the letters-then-digits form of an address, but columns end at XFD, so it can't
  // be mistaken for a cell.
  a.ok("insert.table", {{"range", "A1:C5"}, {"name", "Sales2024"}});
  EXPECT_EQ(a.fails("insert.table", {{"range", "E1:F2"}, {"name", "SALES2024"}}), kTaken);
  a.ok("insert.table", {{"range", "E1:F2"}, {"name", "R1C1"}});
}

TEST(InsertTable, GeneratedNameTakesTheFirstFreeNumber) {
  Agent a;
  for (const char* r : {"A1:A2", "C1:C2", "E1:E2"})
    a.ok("range.setValues", {{"range", r}, {"values", json::array({json::array({"h"}), json::array({1})})}});
  // This one takes Table1 and the next call takes Table3 by hand, so the generated name fills the
  // gap with Table2.
  a.ok("insert.table", {{"range", "A1:A2"}});
  a.ok("insert.table", {{"range", "C1:C2"}, {"name", "Table3"}});
  EXPECT_EQ(a.ok("insert.table", {{"range", "E1:E2"}})["table"], "Table2");
  // The id does not follow the number in the name: the table called Table2 is the third one made
  // and has id 3.
  EXPECT_EQ(table(a, 2).id, 3u);
}

TEST(InsertTable, Refusals) {
  Agent a;
  // Numbers only, so there is no header to find, and a table over these cells has to push them
  // down. The refusals about shifting depend on that.
  a.ok("range.setValues", {{"range", "A1:B3"}, {"values", json::array({json::array({1, 2}), json::array({3, 4}),
                                                                          json::array({5, 6})})}});
  a.ok("selection.set", {{"range", "Z5000:Z5001"}});
  // With two cells selected this becomes an array formula over Z5000:Z5001. The one entered at
  // Z6000 covers a single cell, and the two are treated differently below.
  a.ok("cell.set", {{"cell", "Z5000"}, {"input", "=1"}, {"array", true}});
  a.ok("selection.set", {{"range", "Z6000"}});
  a.ok("cell.set", {{"cell", "Z6000"}, {"input", "=1"}, {"array", true}});
  // 16,384 columns by 3,052 rows make 50,003,968 cells, more than one table may cover.
  EXPECT_EQ(a.fails("insert.table", {{"range", "A1:XFD3052"}}), "invalid parameters for `insert.table`: range too large");
  // The message names insert.table because home.formatAsTable goes through the same insertion.
  EXPECT_EQ(a.fails("home.formatAsTable", {{"range", "A1:XFD3052"}}),
            "invalid parameters for `insert.table`: range too large");
  // A table lower down in the same columns cannot be pushed.
  a.ok("range.setValues", {{"range", "A20:A21"}, {"values", json::array({json::array({"h"}), json::array({1})})}});
  a.ok("insert.table", {{"range", "A20:A21"}});
  // The new header row would push columns A and B down, and column A has a table at row 20.
  EXPECT_EQ(a.fails("insert.table", {{"range", "A1:B3"}}), kShifts);
  // In other columns it does not matter.
  EXPECT_EQ(a.ok("insert.table", {{"range", "B1:B3"}})["range"], "B1:B4");
  a.ok("edit.undo");
  // The block contains only Z5001, the lower half of the array. Cutting into a multi-cell array is
  // refused just like enclosing it.
  EXPECT_EQ(a.fails("insert.table", {{"range", "Y5001:Z5010"}}), "Multi-cell array formulas aren't allowed in tables.");
  // This block starts right below the two-cell array and ends on the single-cell one, which is
  // allowed. With header: true no row is inserted, so nothing has to shift.
  EXPECT_EQ(a.ok("insert.table", {{"range", "Y5002:Z6000"}, {"header", true}})["range"], "Y5002:Z6000");
  a.ok("edit.undo");
}

TEST(InsertTable, NothingIsPushedOffTheSheet) {
  Agent a;
  // Row 1048576 is the last row, so a filled cell there in column A or B leaves no room to move
  // down. The one in column E is outside the block and must not count.
  a.ok("cell.set", {{"cell", "B1048576"}, {"input", "last"}});
  a.ok("cell.set", {{"cell", "E1048576"}, {"input", "elsewhere"}});
  a.ok("range.setValues", {{"range", "A1:B2"}, {"values", json::array({json::array({1, 2}), json::array({3, 4})})}});
  EXPECT_EQ(a.fails("insert.table", {{"range", "A1:B2"}}), kPushedOff);
  // Empty input clears the cell. The note added next shows that a note alone in the last row
  // blocks the shift as well.
  a.ok("cell.set", {{"cell", "B1048576"}, {"input", ""}});
  a.ok("review.newNote", {{"cell", "A1048576"}, {"text", "bottom"}});
  EXPECT_EQ(a.fails("insert.table", {{"range", "A1:B2"}}), kPushedOff);
  a.ok("review.deleteComment", {{"range", "A1048576"}});
  // E1048576 is still filled at this point, which proves that only the block's own columns are
  // looked at.
  EXPECT_EQ(a.ok("insert.table", {{"range", "A1:B2"}})["range"], "A1:B3");
}

// ------------------------------------------------------------ options and totals

TEST(TableOptions, OnSetsAndAnythingElseToggles) {
  Agent a;
  sales(a);
  a.ok("insert.table", {{"range", "A1:C5"}});
  // Table commands called without a table name act on the table under the active cell, so the
  // selection must lie inside it.
  a.ok("selection.set", {{"range", "B2"}});
  a.ok("table.bandedRows", {{"on", true}});
  EXPECT_TRUE(table(a).banded_rows);
  // The null entry stands for leaving the parameter out. Only a real boolean sets the option; 1
  // and "yes" flip it just as a missing value does.
  for (json on : {json(), json(1), json("yes")}) {
    // Copied before the command runs, because the flag in the table changes with it.
    const bool before = table(a).banded_rows;
    json p = json::object();
    if (!on.is_null()) p["on"] = on;
    a.ok("table.bandedRows", p);
    EXPECT_EQ(table(a).banded_rows, !before) << on.dump();
  }
  a.ok("table.bandedColumns", {{"on", true}});
  a.ok("table.firstColumn");
  a.ok("table.lastColumn", {{"on", true}});
  EXPECT_TRUE(table(a).banded_cols && table(a).first_col && table(a).last_col);
  // With on: false this command clears filter_button and leaves header_row set.
  a.ok("table.headerRow", {{"on", false}});
  EXPECT_FALSE(table(a).filter_button);
  EXPECT_TRUE(table(a).header_row);
}

TEST(TableOptions, FindTable) {
  Agent a;
  sales(a);
  a.ok("insert.table", {{"range", "A1:C5"}, {"name", "Sales"}});
  a.ok("home.insertSheet", {{"before", 1}});
  a.ok("sheet.activate", {{"sheet", 1}});
  // B2 is inside the table's range, but on the other sheet. The search by active cell looks at the
  // active sheet only, so it finds nothing.
  a.ok("selection.set", {{"range", "B2"}});
  EXPECT_EQ(a.fails("table.style", {{"style", "TableStyleDark1"}}),
            "command `table` is not available right now: select a cell in a table");
  // A table parameter that is not a string counts as missing, hence the same message as without
  // one.
  EXPECT_EQ(a.fails("table.style", {{"table", 5}}), "command `table` is not available right now: select a cell in a table");
  EXPECT_EQ(a.fails("table.style", {{"table", "nope"}}), "invalid parameters for `table`: no table named `nope`");
  // A name reaches tables on any sheet and is matched without case.
  a.ok("table.style", {{"table", "sales"}, {"style", "TableStyleDark1"}});
  EXPECT_EQ(table(a).style, "TableStyleDark1");
  // Without a style the table goes back to the default, TableStyleMedium2.
  a.ok("table.style", {{"table", "SALES"}});
  EXPECT_EQ(table(a).style, "TableStyleMedium2");
}

TEST(TableTotals, TurningTheRowOnAndOff) {
  Agent a;
  sales(a);
  a.ok("insert.table", {{"range", "A1:C5"}});
  a.ok("selection.set", {{"range", "A2"}});
  auto before = a.doc().workbook;
  // The table grows by one row. The first column gets the label, the last one a sum, and the
  // columns between stay without a cell.
  a.ok("table.totalRow", {{"on", true}});
  EXPECT_EQ(table(a).range, rng("A1:C6"));
  EXPECT_TRUE(table(a).totals_row);
  EXPECT_EQ(text(a, "A6"), "Total");
  EXPECT_EQ(a.cell("B6"), nullptr);
  // 109 is the SUBTOTAL code for a sum that leaves out hidden rows.
  EXPECT_EQ(formula(a, "C6"), "SUBTOTAL(109,Table1[Sales])");
  EXPECT_EQ(a.value("C6").as_number(), 100);
  // A copy, not a reference, so that it still shows the earlier state after the next command.
  const auto on = table(a);
  a.ok("table.totalRow", {{"on", true}});
  EXPECT_EQ(table(a), on);
  EXPECT_EQ(formula(a, "C6"), "SUBTOTAL(109,Table1[Sales])");
  // Two undos are needed: the second call changed nothing in the table but still recorded a step.
  // The workbook kept in before already contains the table, so one step more or less would not
  // match.
  a.ok("edit.undo");
  a.ok("edit.undo");
  EXPECT_EQ(a.doc().workbook, before);
  a.ok("table.totalRow");
  // Turning the row off shrinks the range and removes its cells, while the columns keep their
  // label and function. That is why turning it on again brings back the same formula.
  a.ok("table.totalRow", {{"on", false}});
  EXPECT_EQ(table(a).range, rng("A1:C5"));
  EXPECT_EQ(a.cell("A6"), nullptr);
  EXPECT_EQ(a.cell("C6"), nullptr);
  EXPECT_EQ(table(a).columns[0].totals_label, "Total");
  a.ok("table.totalRow", {{"on", true}});
  EXPECT_EQ(formula(a, "C6"), "SUBTOTAL(109,Table1[Sales])");
}

TEST(TableTotals, OccupiedRowBelowIsKeptUnlessReplaced) {
  Agent a;
  sales(a);
  // B6 lies in the row the totals need, so it blocks them until replace is given. D6 is in the
  // same row but outside the table's columns and is neither checked nor cleared.
  a.ok("cell.set", {{"cell", "B6"}, {"input", "busy"}});
  a.ok("cell.set", {{"cell", "D6"}, {"input", "beside"}});
  a.ok("insert.table", {{"range", "A1:C5"}, {"name", "T"}});
  EXPECT_EQ(a.fails("table.totalRow", {{"table", "T"}, {"on", true}}),
            "There's already data in Sheet1!B6. Do you want to replace it? (Run again with replace: true to overwrite.)");
  EXPECT_FALSE(table(a).totals_row);
  a.ok("table.totalRow", {{"table", "T"}, {"on", true}, {"replace", true}});
  // Units has no total by default, so the replaced cell ends up empty rather than overwritten.
  EXPECT_EQ(a.cell("B6"), nullptr);
  EXPECT_EQ(text(a, "D6"), "beside");
}

TEST(TableTotals, LastRowOfTheSheetIsRefused) {
  Agent a;
  // The table already ends on the last row of the sheet, so there is no row left to grow into.
  a.ok("range.setValues", {{"range", "A1048575:A1048576"}, {"values", json::array({json::array({"h"}), json::array({1})})}});
  a.ok("insert.table", {{"range", "A1048575:A1048576"}, {"name", "Low"}});
  EXPECT_EQ(a.fails("table.totalRow", {{"table", "Low"}}), kPushedOff);
}

TEST(TableTotals, OneColumnGetsOnlyTheLabel) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1:A3"}, {"values", json::array({json::array({"h"}), json::array({1}), json::array({2})})}});
  a.ok("insert.table", {{"range", "A1:A3"}});
  a.ok("table.totalRow", {{"table", "Table1"}});
  EXPECT_EQ(text(a, "A4"), "Total");
  // The only column is both first and last. The label wins, and no function is stored.
  EXPECT_EQ(table(a).columns[0].totals, model::features::TotalsFn::None);
}

TEST(TableTotals, TotalFunctionWords) {
  struct Case {
    json function;
    const char* formula;
  };
  // The words are case-sensitive: Average, an unknown word and a missing one all end up as the
  // sum, code 109. The word none clears the formula.
  const Case cases[] = {
      {"average", "SUBTOTAL(101,Table1[Units])"}, {"count", "SUBTOTAL(103,Table1[Units])"},
      {"countNums", "SUBTOTAL(102,Table1[Units])"}, {"max", "SUBTOTAL(104,Table1[Units])"},
      {"min", "SUBTOTAL(105,Table1[Units])"},     {"stdDev", "SUBTOTAL(107,Table1[Units])"},
      {"var", "SUBTOTAL(110,Table1[Units])"},     {"sum", "SUBTOTAL(109,Table1[Units])"},
      {"Average", "SUBTOTAL(109,Table1[Units])"}, {"median", "SUBTOTAL(109,Table1[Units])"},
      {nullptr, "SUBTOTAL(109,Table1[Units])"},   {"none", ""},
  };
  for (const auto& c : cases) {
    // A fresh workbook for each case, so that no function stored by an earlier case can make a
    // later one pass.
    Agent a;
    sales(a);
    a.ok("insert.table", {{"range", "A1:C5"}});
    a.ok("table.totalRow", {{"table", "Table1"}});
    // The column is matched without case, but the formula is written with the table's own
    // spelling, Units.
    json p = {{"table", "Table1"}, {"column", "UNITS"}};
    if (!c.function.is_null()) p["function"] = c.function;
    a.ok("table.totalFunction", p);
    EXPECT_EQ(formula(a, "B6"), c.formula) << c.function.dump();
  }
  Agent a;
  sales(a);
  a.ok("insert.table", {{"range", "A1:C5"}});
  EXPECT_EQ(a.fails("table.totalFunction", {{"table", "Table1"}}),
            "invalid parameters for `table.totalFunction`: missing `column`");
  // The function is kept in the column and goes into a cell once the row is turned on.
  a.ok("table.totalFunction", {{"table", "Table1"}, {"column", "Units"}, {"function", "max"}});
  EXPECT_EQ(a.cell("B6"), nullptr);  // stored only while the totals row is off
  // An unknown column is no error and leaves the stored function of Units alone.
  a.ok("table.totalFunction", {{"table", "Table1"}, {"column", "nope"}});
  a.ok("table.totalRow", {{"table", "Table1"}});
  EXPECT_EQ(formula(a, "B6"), "SUBTOTAL(104,Table1[Units])");
  // The largest of the units 1 to 4.
  EXPECT_EQ(a.value("B6").as_number(), 4);
}

// ------------------------------------------------------------ rename and convert

TEST(TableRename, FormulasOnEverySheetFollow) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1:B3"}, {"values", json::array({json::array({"Region", "Amount"}),
                                                                          json::array({"N", 5}), json::array({"S", 7})})}});
  a.ok("insert.table", {{"range", "A1:B3"}, {"name", "Sales"}});
  a.ok("cell.set", {{"cell", "D1"}, {"input", "=SUM(Sales[Amount])"}});
  a.ok("home.insertSheet", {{"before", 1}});
  a.ok("sheet.activate", {{"sheet", 1}});
  // Another sheet and another spelling: the rename must find both.
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=ROWS(sales)"}});
  // Other is not the renamed table, so this formula must come through unchanged.
  a.ok("cell.set", {{"cell", "A2"}, {"input", "=SUM(Other[x])"}});
  a.ok("sheet.activate", {{"sheet", 0}});
  a.ok("selection.set", {{"range", "A2"}});
  auto before = a.doc().workbook;
  a.ok("table.rename", {{"name", "Revenue"}});
  EXPECT_EQ(table(a).name, "Revenue");
  EXPECT_EQ(formula(a, "D1"), "SUM(Revenue[Amount])");
  // 5 + 7: the rewritten formula still gives its value.
  EXPECT_EQ(a.value("D1").as_number(), 12);
  EXPECT_EQ(formula(a, "A1", 1), "ROWS(Revenue)");
  EXPECT_EQ(formula(a, "A2", 1), "SUM(Other[x])");
  a.ok("edit.undo");
  EXPECT_EQ(a.doc().workbook, before);
}

TEST(TableRename, NameChecks) {
  Agent a;
  sales(a);
  a.ok("range.setValues", {{"range", "E1:E2"}, {"values", json::array({json::array({"h"}), json::array({1})})}});
  a.ok("insert.table", {{"range", "A1:C5"}, {"name", "Sales"}});
  a.ok("insert.table", {{"range", "E1:E2"}, {"name", "Other"}});
  a.ok("formulas.defineName", {{"name", "Revenue"}, {"refersTo", "=$A$1"}});
  EXPECT_EQ(a.fails("table.rename", {{"table", "Sales"}}), "invalid parameters for `table.rename`: missing `name`");
  EXPECT_EQ(a.fails("table.rename", {{"table", "Sales"}, {"name", "B2"}}), kInvalid);
  // Names are compared without case, so OTHER clashes with the second table.
  EXPECT_EQ(a.fails("table.rename", {{"table", "Sales"}, {"name", "OTHER"}}), kTaken);
  // A defined name of that spelling would hand its uses to the table.
  EXPECT_EQ(a.fails("table.rename", {{"table", "Sales"}, {"name", "revenue"}}), kTaken);
  // A table's own name does not count as taken, so changing only its case is allowed.
  a.ok("table.rename", {{"table", "Sales"}, {"name", "sales"}});
  EXPECT_EQ(table(a).name, "sales");
}

TEST(TableConvert, LookIsBakedAndReferencesBecomeRanges) {
  Agent a;
  sales(a);
  a.ok("insert.table", {{"range", "A1:C5"}});
  a.ok("table.totalRow", {{"table", "Table1"}});
  a.ok("cell.set", {{"cell", "E1"}, {"input", "=SUM(Table1[Sales])"}});
  a.ok("cell.set", {{"cell", "E2"}, {"input", "=ROWS(Table1)"}});
  // A single header cell, which later has to become the plain reference $B$1.
  a.ok("cell.set", {{"cell", "E3"}, {"input", "=Table1[[#Headers],[Units]]"}});
  a.ok("formulas.defineName", {{"name", "sales_col"}, {"refersTo", "=Table1[Sales]"}});
  a.ok("home.conditionalFormat", {{"range", "A2:A5"}, {"rule", {{"type", "expression"}, {"formula", "=COUNT(Table1[Units])>1"}}}});
  a.ok("home.insertSheet", {{"before", 1}});
  a.ok("sheet.activate", {{"sheet", 1}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=SUM(Table1[[Units]:[Sales]])"}});
  a.ok("sheet.activate", {{"sheet", 0}});
  const auto& t = table(a);
  // The looks are copied out while the table still exists. Afterwards the reference t is dead and
  // the table style can no longer be worked out.
  std::vector<model::style::Style> looks;
  // One header cell, two body cells from neighbouring rows and one cell of the totals row, so that
  // the different parts of the table style are covered.
  for (const char* cell : {"A1", "B3", "C4", "A6"}) {
    auto c = at(cell);
    looks.push_back(engine::tables::table_cell_style(a.wb(), 0, t, c.row, c.col));
  }
  a.ok("table.convertToRange", {{"table", "Table1"}});
  EXPECT_TRUE(a.sheet().tables.empty());
  std::size_t k = 0;
  for (const char* cell : {"A1", "B3", "C4", "A6"}) {
    ASSERT_NE(a.cell(cell), nullptr) << cell;
    // After the conversion the cell's own style must carry what the table supplied before. The
    // loop runs in the order in which looks was filled, so k pairs them up.
    EXPECT_EQ(a.wb().styles.get(a.cell(cell)->style), looks[k++]) << cell;
  }
  // A column reference covers data rows only, without header and totals: rows 2 to 5, 10 + 20 + 30
  // + 40 = 100. The bare table name in E2 covers the same rows.
  EXPECT_EQ(formula(a, "E1"), "SUM($C$2:$C$5)");
  EXPECT_EQ(a.value("E1").as_number(), 100);
  EXPECT_EQ(formula(a, "E2"), "ROWS($A$2:$C$5)");
  EXPECT_EQ(formula(a, "E3"), "$B$1");
  // From another sheet the range needs the sheet name, while formulas on the table's own sheet go
  // without. Units and Sales together give 10 + 100 = 110.
  EXPECT_EQ(formula(a, "A1", 1), "SUM(Sheet1!$B$2:$C$5)");
  EXPECT_EQ(a.value("A1", 1).as_number(), 110);
  // The formula in the totals row itself is rewritten as well, or it would refer to a table that
  // is gone.
  EXPECT_EQ(formula(a, "C6"), "SUBTOTAL(109,$C$2:$C$5)");
  // Defined names and rule formulas keep working too.
  ASSERT_EQ(a.wb().names.size(), 1u);
  // A defined name belongs to no single sheet here, so its range must carry the sheet name.
  EXPECT_NE(a.wb().names[0].formula.find("Sheet1!$C$2:$C$5"), std::string::npos) << a.wb().names[0].formula;
  // get_if returns null when the rule holds another kind, so the pointer is checked before use.
  const auto* rule = std::get_if<model::features::CfRule::Expression>(&a.sheet().cond_formats.at(0).rule.v);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->formula, "COUNT($B$2:$B$5)>1");
}

}  // namespace insert_tables_test
