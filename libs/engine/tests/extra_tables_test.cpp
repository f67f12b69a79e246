// Table resize and the table imports through Session::run: columns kept by name, delimited
// text and JSON into a new sheet as a table, copies of a range, sizes and all-or-nothing.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace extra_tables_test {

using core::value::Value;
using model::features::TotalsFn;

// Tests two ways in which a table gets its shape: resizing an existing one, and importing
// delimited text, JSON or a cell range into a new sheet. The resize tests start from the same
// table in A1:C10 and follow its columns by header name. The imports start from a fresh Agent, so
// the new sheet is index 1, and its table begins at A1 with a header row. Refused calls are
// checked for their full message and for leaving the workbook or its sheet count as it was.
constexpr const char* kHeaderMessage =
    "The headers must remain in the same row, and the resulting table range must overlap the original table range.";

// A table over A1:C10 with the headers Qty, Price, Name; Qty sums in a totals setting.
void table_a1_c10(Agent& a) {
  json rows = json::array({json::array({"Qty", "Price", "Name"})});
  // Nine data rows below the header, such as 2, 4, n for row 2, fill the table down to row 10.
  for (int r = 2; r <= 10; ++r) rows.push_back(json::array({r, r * 2, "n"}));
  a.ok("range.setValues", {{"range", "A1"}, {"values", rows}});
  a.ok("insert.table", {{"range", "A1:C10"}, {"name", "T"}});
  // This setting is put on the first column so that a later check can tell a column that was kept
  // from one that was built anew.
  a.sheet_mut().tables[0].columns[0].totals = TotalsFn::Sum;
  // The selection lies inside the table because table.resize without a "table" parameter works on
  // the table under the selected cell.
  a.ok("selection.set", {{"cell", "B3"}});
}

// The call to at(0) throws if the sheet has no table, so a failed import or insert shows up as a
// test failure.
std::vector<std::string> column_names(Agent& a, std::size_t sheet = 0) {
  std::vector<std::string> out;
  for (const auto& c : a.sheet(sheet).tables.at(0).columns) out.push_back(c.name);
  return out;
}

TEST(TableResize, KeepsColumnsByName) {
  Agent a;
  table_a1_c10(a);
  EXPECT_EQ(a.ok("table.resize", {{"range", "A1:D20"}}), json());
  EXPECT_EQ(a.sheet().tables[0].range, rng("A1:D20"));
  // D1 is empty, so the added column is named after its position, Column4.
  EXPECT_EQ(column_names(a), (std::vector<std::string>{"Qty", "Price", "Name", "Column4"}));
  EXPECT_EQ(a.sheet().tables[0].columns[0].totals, TotalsFn::Sum);
  EXPECT_EQ(a.doc().undo.back().label, "Resize Table");

  a.ok("cell.set", {{"cell", "A1"}, {"input", "QTY"}});
  a.ok("cell.set", {{"cell", "D1"}, {"input", "Extra"}});
  // The range stays the same here; the resize reads the header cells again and picks up Extra from
  // D1. The table name matches regardless of case, "t" for T.
  a.ok("table.resize", {{"range", "A1:D20"}, {"table", "t"}});
  EXPECT_EQ(a.sheet().tables[0].columns[0].totals, TotalsFn::Sum);  // a case change keeps the settings
  EXPECT_EQ(column_names(a)[3], "Extra");

  a.ok("table.resize", {{"range", "A1:B5"}});
  EXPECT_EQ(column_names(a).size(), 2u);
}

TEST(TableResize, Refusals) {
  Agent a;
  table_a1_c10(a);
  struct Case {
    json params;
    std::string message;
  };
  // E1:G10 keeps the header row but shares no cell with the table; A2:C10 overlaps it but starts
  // one row lower. A1:XFD3052 is 16,384 * 3,052 = 50,003,968 cells, just over the limit, while one
  // row fewer would be 49,987,584.
  const Case cases[] = {
      {{{"range", "E1:G10"}}, kHeaderMessage},
      {{{"range", "A2:C10"}}, kHeaderMessage},
      {{{"range", "nope"}}, "invalid parameters for `table.resize`: missing `range`"},
      {json::object(), "invalid parameters for `table.resize`: missing `range`"},
      {{{"range", "A1:C5"}, {"table", "Other"}}, "invalid parameters for `table.resize`: select a cell in a table"},
      // The size limit of insert.table: at most 50,000,000 cells.
      {{{"range", "A1:XFD1048576"}, {"table", "T"}}, "invalid parameters for `table.resize`: range too large"},
      {{{"range", "A1:XFD3052"}}, "invalid parameters for `table.resize`: range too large"},
  };
  // A copy of the whole workbook, compared after all refusals, so even a partial change by one of
  // them would be noticed.
  const auto before = a.doc().workbook;
  for (const auto& c : cases) EXPECT_EQ(a.fails("table.resize", c.params), c.message) << c.params.dump();
  // H8 lies outside the table, so the same call that could find it by selection before now has no
  // table to work on.
  a.ok("selection.set", {{"cell", "H8"}});
  EXPECT_EQ(a.fails("table.resize", {{"range", "A1:C5"}}),
            "invalid parameters for `table.resize`: select a cell in a table");
  EXPECT_EQ(a.doc().workbook, before);
  // The table is whole and converts as before.
  a.ok("table.convertToRange", {{"table", "T"}});
  EXPECT_TRUE(a.sheet().tables.empty());
}

TEST(TableImport, DelimitedText) {
  Agent a;
  // The row count includes the header: two lines of text give rows 2. The new sheet also becomes
  // the active one.
  EXPECT_EQ(a.ok("data.fromTextCsv", {{"text", "a,b\n1,2"}}), (json{{"cols", 2}, {"rows", 2}, {"sheet", "Sheet2"}}));
  ASSERT_EQ(a.wb().sheets.size(), 2u);
  EXPECT_EQ(a.wb().active_sheet, 1u);
  ASSERT_EQ(a.sheet(1).tables.size(), 1u);
  EXPECT_EQ(a.sheet(1).tables[0].range, rng("A1:B2"));
  EXPECT_EQ(a.value("B2", 1), Value(2.0));
  // One outer command: one undo step takes the whole import back.
  EXPECT_EQ(a.doc().undo.size(), 1u);
  EXPECT_EQ(a.session.journal.back().id, "data.fromTextCsv");
  a.ok("edit.undo");
  EXPECT_EQ(a.wb().sheets.size(), 1u);

  struct Case {
    json params;
    std::string b1;  // the second header cell
    json cols;
  };
  // With a tab in the first line, the tab separates and the comma stays in the text, so B1 is
  // "b,c". A given delimiter overrides detection, and the short row "1,2" does not reduce the two
  // columns. A final line break adds nothing to the width, and a doubled quote inside a quoted
  // field becomes one quote.
  const Case cases[] = {
      {{{"text", "a\tb,c\nx\ty"}}, "b,c", 2},
      {{{"text", "a,b;c\n1,2"}, {"delimiter", ";"}}, "c", 2},
      {{{"text", "x,y,z\r\n1,,3\r\n"}}, "y", 3},
      {{{"text", "h,\"q,\"\"r\"\n1,2"}}, "q,\"r", 2},
  };
  for (const auto& c : cases) {
    Agent b;
    auto r = b.ok("data.getData", c.params);
    EXPECT_EQ(r["cols"], c.cols) << c.params.dump();
    EXPECT_EQ(b.value("B1", 1), Value::text(c.b1)) << c.params.dump();
  }
}

// Texts from JSON are stored as they are and not as if typed: "00123" keeps its zeros and "=1+1"
// does not become a formula. A nested array is stored as its JSON text.
TEST(TableImport, TextsStayTexts) {
  Agent a;
  a.ok("data.getData", {{"text", R"([{"code":"00123","f":"=1+1","n":5,"t":true,"x":[1,2]}])"}});
  EXPECT_EQ(a.value("A2", 1), Value::text("00123"));
  EXPECT_EQ(a.value("B2", 1), Value::text("=1+1"));
  EXPECT_FALSE(a.cell("B2", 1)->formula);
  EXPECT_EQ(a.value("C2", 1), Value(5.0));
  EXPECT_EQ(a.value("D2", 1), Value::boolean(true));
  EXPECT_EQ(a.value("E2", 1), Value::text("[1,2]"));
}

// The columns are the union of the keys in sorted order, so a comes before b although the first
// object starts with b. Two objects and the header make three rows, and a key missing from an
// object leaves its cell empty. Spaces before the bracket do not stop the text from being read as
// JSON.
TEST(TableImport, JsonArrayOfObjects) {
  Agent a;
  EXPECT_EQ(a.ok("data.getData", {{"text", R"(  [{"b":1,"a":2},{"a":3,"c":4}])"}}),
            (json{{"cols", 3}, {"rows", 3}, {"sheet", "Sheet2"}}));
  const char* header[] = {"a", "b", "c"};
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(a.sheet(1).value(core::addr::CellRef{0, static_cast<std::uint32_t>(c)}), Value::text(header[c]));
  EXPECT_EQ(a.value("A2", 1), Value(2.0));
  EXPECT_EQ(a.value("B2", 1), Value(1.0));
  EXPECT_TRUE(a.value("C2", 1).is_empty());
  EXPECT_TRUE(a.value("B3", 1).is_empty());
  EXPECT_EQ(a.value("C3", 1), Value(4.0));

  std::string msg = a.fails("data.getData", {{"text", "[{\"a\":1},\n {\"a\":"}});
  EXPECT_TRUE(msg.starts_with("invalid parameters for `data.getData`: ")) << msg;
  // The second line has six characters, a space and {"a": so the input ends at column 7, just past
  // the last one.
  EXPECT_TRUE(msg.ends_with(" at line 2 column 7")) << msg;
  EXPECT_EQ(a.wb().sheets.size(), 2u);  // nothing added
}

TEST(TableImport, EmptyAndTooLarge) {
  Agent a;
  EXPECT_EQ(a.fails("data.fromTextCsv", {{"text", ""}}), "The file is empty.");
  // Text made of delimiters and line breaks alone has no content and counts as empty.
  EXPECT_EQ(a.fails("data.fromTextCsv", {{"text", ",,\n\n"}}), "The file is empty.");
  const std::string fit = "The data doesn't fit on a sheet (1,048,576 rows by 16,384 columns).";
  // 16,384 commas separate 16,385 fields, one more than a sheet has columns.
  EXPECT_EQ(a.fails("data.fromTextCsv", {{"text", std::string(16'384, ',') + "x"}}), fit);
  std::string tall;
  tall.reserve(1'048'577 * 2);
  // One line more than a sheet has rows; the reserve above allows two bytes for each.
  for (int i = 0; i < 1'048'577; ++i) tall += "1\n";
  EXPECT_EQ(a.fails("data.fromTextCsv", {{"text", tall}}), fit);
  json wide = json::array({json::object()});
  // The column limit holds for JSON too, where 16,385 different keys need one column too many.
  for (int i = 0; i < 16'385; ++i) wide[0]["k" + std::to_string(i)] = i;
  EXPECT_EQ(a.fails("data.getData", {{"text", wide.dump()}}), fit);
  EXPECT_EQ(a.wb().sheets.size(), 1u);
  EXPECT_TRUE(a.doc().undo.empty());
}

TEST(TableImport, SheetNamesFromPathAndClashes) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("tallymor_import_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "sales.2024.csv";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the import reads it.
  std::ofstream(path) << "r,v\nx,1\n";
  Agent a;
  // Just the last extension is removed from the file name, so the inner dot stays in the sheet
  // name.
  EXPECT_EQ(a.ok("data.fromTextCsv", {{"path", path.string()}})["sheet"], "sales.2024");
  EXPECT_NE(a.ok("data.fromTextCsv", {{"path", path.string()}})["sheet"], "sales.2024");  // the name is taken
  EXPECT_EQ(a.ok("data.fromTextCsv", {{"text", "a\n1"}, {"sheet", "Mine"}})["sheet"], "Mine");
  std::filesystem::remove_all(dir);

  // Neither text nor path: the open dialog is asked for and nothing changes.
  const std::size_t sheets = a.wb().sheets.size();
  EXPECT_EQ(a.ok("data.getData", {}), json());
  EXPECT_EQ(a.wb().sheets.size(), sheets);
  ASSERT_FALSE(a.session.ui_requests.empty());
}

TEST(TableImport, FromTableRangeCopiesValues) {
  Agent a;
  a.ok("range.setValues",
       {{"range", "B2"}, {"values", json::array({json::array({"name", "pi", "note"}),
                                                 json::array({"a", 3.14159, "x\ty"}),
                                                 json::array({"b", 2, "00123"})})}});
  // The format shows two decimals, while the copy has to carry the full 3.14159.
  a.ok("home.numberFormat", {{"range", "C3"}, {"code", "0.00"}});
  // The leading apostrophe stores the digits as text, and the copy must keep them as text.
  a.ok("cell.set", {{"cell", "D4"}, {"input", "'00123"}});
  // One selected cell is enough: the command takes the whole filled block around it, B2:D4.
  a.ok("selection.set", {{"cell", "C3"}});
  EXPECT_EQ(a.ok("data.fromTableRange", {}), (json{{"cols", 3}, {"rows", 3}, {"sheet", "Sheet1 (2)"}}));
  EXPECT_EQ(a.value("B2", 1), Value(3.14159));
  // The tab inside the text must not split it into two columns. The block moves to A1, so D3 is
  // now found in C2.
  EXPECT_EQ(a.value("C2", 1), Value::text("x\ty"));
  EXPECT_EQ(a.value("C3", 1), Value::text("00123"));
  EXPECT_EQ(a.sheet(1).tables.at(0).range, rng("A1:C3"));
}

}  // namespace extra_tables_test
