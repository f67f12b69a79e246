// Checkbox cells through Session::run: inserting check boxes over ranges and toggling them.
#include "engine/extra.h"
#include "model/sheet.h"
#include "test_util.h"

using namespace engine_test;

namespace {

using core::value::Value;
using engine::cmd::extra::is_checkbox_cell;

bool checkbox(Agent& a, std::string_view cell) {
  auto c = at(cell);
  return is_checkbox_cell(a.wb(), 0, c.row, c.col);
}

TEST(InsertCheckbox, EmptyCellsBecomeFalseOthersKeepTheirValues) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "TRUE"}});
  a.ok("cell.set", {{"cell", "A3"}, {"input", "7"}});
  a.ok("cell.set", {{"cell", "A4"}, {"input", "=1=1"}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "7"}});
  a.ok("home.bold", {{"range", "A2"}});
  EXPECT_EQ(a.ok("insert.checkbox", {{"range", "A1:A5"}}), json());
  EXPECT_EQ(a.value("A1"), Value::boolean(true));
  EXPECT_EQ(a.value("A2"), Value::boolean(false));
  EXPECT_EQ(a.value("A3"), Value::number(7));
  EXPECT_TRUE(a.cell("A4")->formula);
  EXPECT_EQ(a.value("A4"), Value::boolean(true));
  EXPECT_EQ(a.value("A5"), Value::boolean(false));
  for (const char* c : {"A1", "A2", "A3", "A4", "A5"}) EXPECT_TRUE(checkbox(a, c)) << c;
  EXPECT_FALSE(checkbox(a, "B1"));
  // The rest of the look is kept.
  EXPECT_TRUE(a.wb().styles.get(a.cell("A2")->style).font.bold);
  a.ok("edit.undo");
  EXPECT_FALSE(checkbox(a, "A1"));
  EXPECT_EQ(a.cell("A5"), nullptr);
}

TEST(InsertCheckbox, SelectionSheetsAndTheSizeCap) {
  Agent a;
  a.ok("selection.set", {{"range", "C3:D4"}});
  a.ok("insert.checkbox");
  EXPECT_TRUE(checkbox(a, "D4"));
  EXPECT_EQ(a.value("C3"), Value::boolean(false));

  // 100,010 cells refuse the whole command, even after a good range.
  auto before = a.doc().workbook;
  EXPECT_EQ(a.fails("insert.checkbox", {{"range", "F1,A1:J10001"}}),
            "invalid parameters for `insert.checkbox`: range too large");
  EXPECT_EQ(a.doc().workbook, before);
  // The cap counts all ranges together.
  EXPECT_EQ(a.fails("insert.checkbox", {{"range", "A1:J6000,L1:U6000"}}),
            "invalid parameters for `insert.checkbox`: range too large");
  a.ok("insert.checkbox", {{"range", "A1:J10000"}});
  EXPECT_TRUE(checkbox(a, "J10000"));

  a.ok("home.insertSheet", {{"name", "Two"}});
  a.ok("insert.checkbox", {{"range", "Sheet1!Z1"}});
  EXPECT_TRUE(checkbox(a, "Z1"));
  EXPECT_EQ(a.sheet(1).cells.get(at("Z1")), nullptr);
}

TEST(InsertCheckbox, ProtectedSheetRefuses) {
  Agent a;
  a.ok("review.protectSheet");
  EXPECT_EQ(a.fails("insert.checkbox", {{"range", "A1"}}),
            "The cell or chart you're trying to change is on a protected sheet.");
}

TEST(ToggleCheckbox, WhichCellsChange) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "FALSE"}});
  a.ok("cell.set", {{"cell", "A3"}, {"input", "=1=1"}});
  a.ok("cell.set", {{"cell", "A4"}, {"input", "hello"}});
  a.ok("insert.checkbox", {{"range", "A1:A4"}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "TRUE"}});  // not a checkbox cell
  // An empty checkbox cell: a record with the checkbox style and no value.
  a.sheet_mut().cells.set(at("A2"), model::cell::Cell(Value(), {}, a.cell("A2")->style));

  a.ok("cell.toggleCheckbox", {{"cell", "A1"}});
  EXPECT_EQ(a.value("A1"), Value::boolean(true));
  a.ok("cell.toggleCheckbox", {{"cell", "A1"}});
  EXPECT_EQ(a.value("A1"), Value::boolean(false));

  a.ok("selection.set", {{"range", "A2:B4"}});
  a.ok("cell.toggleCheckbox");
  EXPECT_EQ(a.value("A2"), Value::boolean(true));  // empty checkbox cell: checked
  EXPECT_TRUE(a.cell("A3")->formula);              // formula: left alone
  EXPECT_EQ(a.value("A4").as_text(), "hello");
  EXPECT_EQ(a.value("B1"), Value::boolean(true));
  EXPECT_TRUE(checkbox(a, "A2"));
  a.ok("edit.undo");
  EXPECT_TRUE(a.value("A2").is_empty());
}

TEST(ToggleCheckbox, CellsWithoutARecordAreSkipped) {
  Agent a;
  a.ok("insert.checkbox", {{"range", "C1"}});
  // Row 5 takes the checkbox style as a whole: its cells count as checkbox cells but have no record.
  auto style = a.cell("C1")->style;
  model::features::LineInfo row;
  row.style = style;
  a.sheet_mut().rows.set(4, row);
  EXPECT_TRUE(checkbox(a, "D5"));
  auto before = a.doc().workbook;
  a.ok("cell.toggleCheckbox", {{"cell", "D5"}});
  EXPECT_EQ(a.cell("D5"), nullptr);
  EXPECT_FALSE(is_checkbox_cell(a.wb(), 7, 0, 0));  // no such sheet
}

TEST(ToggleCheckbox, VisitsTheFirstHundredThousandCellsOfARange) {
  Agent a;
  a.ok("insert.checkbox", {{"range", "A100000:A100001"}});
  a.ok("cell.toggleCheckbox", {{"cell", "A:A"}});
  EXPECT_EQ(a.value("A100000"), Value::boolean(true));
  EXPECT_EQ(a.value("A100001"), Value::boolean(false));
  // Row-major: in A:B the first 100,000 cells end at B50000.
  a.ok("insert.checkbox", {{"range", "B50000:B50001"}});
  a.ok("cell.toggleCheckbox", {{"cell", "A:B"}});
  EXPECT_EQ(a.value("B50000"), Value::boolean(true));
  EXPECT_EQ(a.value("B50001"), Value::boolean(false));
  // A cell in two ranges is toggled twice.
  a.ok("cell.toggleCheckbox", {{"cell", "B50000,B50000:B50001"}});
  EXPECT_EQ(a.value("B50000"), Value::boolean(true));
  EXPECT_EQ(a.value("B50001"), Value::boolean(true));
}

TEST(ToggleCheckbox, RefusalsAndNoWorkbook) {
  Agent a;
  EXPECT_EQ(a.fails("cell.toggleCheckbox", {{"cell", "Nope!A1"}}), "invalid parameters for `range`: no sheet named `Nope`");
  engine::Session s;
  for (const char* id : {"insert.checkbox", "cell.toggleCheckbox"})
    EXPECT_EQ(s.run(id, json::object()).error(),
              std::string("command `") + id + "` is not available right now: no workbook open");
}

}  // namespace
