// A pivot table through an xlsx save and open, as an agent drives them.
#include "test_util.h"

namespace pivot_file_test {

using engine_test::Agent;
using engine_test::json;
using model::features::PivotDateGroup;
using model::features::PivotFunc;
using model::features::PivotShowAs;
using model::features::PivotSort;
using model::features::PivotTable;

// Equality is checked on the whole PivotTable record, so a field added to that struct and its
// comparison is covered here without a new assertion, as long as the test gives it a value.
TEST(PivotFile, XlsxRoundTripKeepsThePivotTable) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "Date"}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "Region"}});
  a.ok("cell.set", {{"cell", "C1"}, {"input", "Rep"}});
  a.ok("cell.set", {{"cell", "D1"}, {"input", "Sales"}});
  const char* regions[] = {"East", "West", "North"};
  for (int r = 2; r <= 13; ++r) {
    const std::string n = std::to_string(r);
    a.ok("cell.set", {{"cell", "A" + n}, {"input", std::to_string(45292 + r * 31)}});
    // Row 2 gives 2 % 3 = 2, so North comes first, then East at row 3 and West at row 4.
    a.ok("cell.set", {{"cell", "B" + n}, {"input", regions[r % 3]}});
    a.ok("cell.set", {{"cell", "C" + n}, {"input", r % 2 ? "Ann" : "Bob"}});
    a.ok("cell.set", {{"cell", "D" + n}, {"input", std::to_string(r * 5)}});
  }
  PivotTable t;
  t.name = "Sales by region";
  t.source = "Sheet1!$A$1:$D$13";
  t.anchor = *core::addr::CellRef::parse("G3");
  // Date is used twice with different groupings, so a saved level has to be told apart by more
  // than its source column.
  t.rows = {{"Region", PivotSort::Asc, PivotDateGroup::None, {"North"}},
            {"Date", PivotSort::Desc, PivotDateGroup::Months, {}},
            {"Date", PivotSort::Asc, PivotDateGroup::Years, {}}};
  t.filters = {{"Rep", std::vector<std::string>{"Ann"}}};
  t.values = {{"Sales", PivotFunc::Sum, "Total sales", PivotShowAs::Normal, "#,##0.00"},
              {"Sales", PivotFunc::Average, "Rank of sales", PivotShowAs::Rank, std::nullopt}};
  t.calculated_fields = {{"Bonus", "=Sales*0.1"}};
  t.style = "PivotStyleMedium9";
  t.last_range = core::addr::RangeRef::parse("G1:J20");
  // The record goes straight into the sheet with a made-up last_range; no command has built a
  // report for it.
  a.sheet_mut().pivots.push_back(t);

  auto saved = a.ok("file.saveBytes", {{"format", "xlsx"}});
  EXPECT_FALSE(saved.contains("warnings")) << saved.dump();
  auto opened = a.ok("file.open", {{"name", "pivot.xlsx"}, {"base64", saved["base64"]}});
  EXPECT_EQ(opened["warnings"], json::array()) << opened.dump();
  ASSERT_EQ(a.sheet().pivots.size(), 1u);
  PivotTable got = a.sheet().pivots[0];
  EXPECT_TRUE(got.last_range.has_value());
  // The id and the report range may differ after loading, so both are levelled before the
  // comparison; the range was checked for presence above.
  got.id = t.id;
  got.last_range = t.last_range;
  EXPECT_EQ(got, t);
}

TEST(PivotFile, ATableWithoutItsSourceIsANote) {
  Agent a;
  PivotTable t;
  t.name = "Orphan";
  t.source = "Gone!A1:B5";
  // No sheet is called Gone, yet the save still succeeds and reports the loss as a warning.
  a.sheet_mut().pivots.push_back(t);
  auto saved = a.ok("file.saveBytes", {{"format", "xlsx"}});
  EXPECT_EQ(saved["warnings"],
            json({"PivotTable \"Orphan\" on sheet \"Sheet1\" was saved as plain cells: its source could not be found"}));
}

}  // namespace pivot_file_test
