// Every command that adds, removes or reorders sheets leaves the formulas of the other
// sheets live: an edit afterwards recalculates them wherever their sheet now stands.
#include <nlohmann/json.hpp>

#include "test_util.h"

namespace sheet_list_recalc_test {

using core::value::Value;
using engine_test::Agent;
using engine_test::json;

// Sheet1: Month/Sales in A1:B13, the input Z1 and a scenario on Z1 with its result Z2;
// Spare; S2: A1 = Sheet1!Z1*2, B1 = 3, C1 = B1*10. Sheet1 is active.
struct Book : Agent {
  Book() {
    json rows = json::array({json::array({"Month", "Sales"})});
    for (int i = 1; i <= 12; ++i) rows.push_back(json::array({i, 100 + 2 * i + (i % 4)}));
    ok("range.setValues", {{"range", "A1"}, {"values", rows}});
    ok("cell.set", {{"cell", "Z1"}, {"input", "1"}});
    ok("cell.set", {{"cell", "Z2"}, {"input", "=Z1*3"}});
    ok("data.scenarioAdd", {{"name", "High"}, {"changing", "Z1"}, {"values", {9}}});
    ok("home.insertSheet", {{"name", "Spare"}});
    ok("home.insertSheet", {{"name", "S2"}});
    ok("range.setValues", {{"sheet", "S2"}, {"range", "A1"}, {"values", {{"=Sheet1!Z1*2", 3, "=B1*10"}}}});
    ok("sheet.activate", {{"sheet", "Sheet1"}});
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& s : wb().sheets) out.push_back(s->name);
    return out;
  }
  std::size_t index(std::string_view name) {
    for (std::size_t i = 0; i < wb().sheets.size(); ++i)
      if (wb().sheets[i]->name == name) return i;
    ADD_FAILURE() << "no sheet " << name;
    return 0;
  }
};

TEST(SheetListRecalc, LaterSheetsFollowEditsAfterEveryChangeOfTheList) {
  struct Case {
    const char* what;
    const char* id;
    json params;
  };
  const Case cases[] = {
      {"insert before all", "home.insertSheet", {{"name", "X"}, {"before", 0}}},
      {"insert after the active sheet", "home.insertSheet", json::object()},
      {"delete a sheet before", "home.deleteSheet", {{"sheet", "Spare"}}},
      {"move the formulas' sheet first", "sheet.move", {{"sheet", "S2"}, {"to", 0}}},
      {"move a sheet past it", "sheet.move", {{"sheet", "Sheet1"}, {"to", 2}}},
      {"copy a sheet before", "sheet.move", {{"sheet", "Spare"}, {"to", 0}, {"copy", true}}},
      {"pivot table on a new sheet", "insert.pivotTable",
       {{"source", "A1:B13"}, {"rows", {"Month"}}, {"values", {"Sales"}}}},
      {"forecast sheet", "data.forecastSheet", {{"range", "A1:B13"}}},
      {"analysis tool to a new sheet", "data.analysisToolPak",
       {{"tool", "descriptive"}, {"range", "B1:B13"}, {"labels", true}, {"outputTo", "newSheet"}}},
      {"scenario summary", "data.scenarioSummary", {{"resultCells", "Z2"}}},
      {"data imported into a new sheet", "data.getData", {{"text", R"([{"a":1},{"a":2}])"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Book b;
    const auto before = b.names();
    b.ok(c.id, c.params);
    ASSERT_NE(b.names(), before);
    b.ok("cell.set", {{"sheet", "Sheet1"}, {"cell", "Z1"}, {"input", "5"}});
    EXPECT_EQ(b.value("A1", b.index("S2")), Value(10.0));
    b.ok("cell.set", {{"sheet", "S2"}, {"cell", "B1"}, {"input", "7"}});
    EXPECT_EQ(b.value("C1", b.index("S2")), Value(70.0));
    EXPECT_EQ(b.value("Z2", b.index("Sheet1")), Value(15.0));
    // Back to the list before the command (some commands take several steps), then an
    // edit on the graph of the old list.
    for (int k = 0; k < 8 && b.names() != before; ++k) b.ok("edit.undo");
    ASSERT_EQ(b.names(), before);
    b.ok("cell.set", {{"sheet", "Sheet1"}, {"cell", "Z1"}, {"input", "4"}});
    EXPECT_EQ(b.value("A1", b.index("S2")), Value(8.0));
    EXPECT_EQ(b.value("Z2", 0), Value(12.0));
  }
}

// The steps of the report that found it: a sheet inserted before the first one.
TEST(SheetListRecalc, InsertBeforeKeepsTheFormulasAfterItLive) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  a.ok("home.insertSheet", {{"name", "S2"}});
  a.ok("range.setValues", {{"sheet", "S2"}, {"range", "A1"}, {"values", {{"=Sheet1!A1*2", 3, "=B1*10"}}}});
  a.ok("home.insertSheet", {{"name", "X"}, {"before", 0}});
  a.ok("cell.set", {{"cell", "Sheet1!A1"}, {"input", "5"}});
  EXPECT_EQ(a.value("A1", 2), Value(10.0));
  a.ok("cell.set", {{"cell", "S2!B1"}, {"input", "7"}});
  EXPECT_EQ(a.value("C1", 2), Value(70.0));
}

}  // namespace sheet_list_recalc_test
