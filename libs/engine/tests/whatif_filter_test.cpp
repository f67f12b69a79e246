// Advanced filter: criteria reading, the row test, filtering in place and copying.
#include "test_util.h"

namespace whatif_filter_test {

using engine_test::Agent;
using engine_test::hidden_rows;
using engine_test::json;
using core::value::Value;

// Region / Amount: East 50, West 150, east 200, North 90, West 120 in A1:B6.
struct List : Agent {
  List() {
    set({{"A1", "Region"}, {"B1", "Amount"}, {"A2", "East"}, {"B2", "50"}, {"A3", "West"}, {"B3", "150"},
         {"A4", "east"}, {"B4", "200"}, {"A5", "North"}, {"B5", "90"}, {"A6", "West"}, {"B6", "120"}});
  }
  void set(std::initializer_list<std::pair<const char*, const char*>> cells) {
    for (auto [cell, input] : cells) ok("cell.set", {{"cell", cell}, {"input", input}});
  }
  json filter(const json& criteria_cells, json params) {
    for (const auto& [cell, input] : criteria_cells.items()) ok("cell.set", {{"cell", cell}, {"input", input}});
    return ok("data.advancedFilter", params);
  }
};

TEST(WhatIfAdvancedFilter, InPlaceHidesAndShows) {
  List l;
  auto r = l.filter({{"H1", "Amount"}, {"H2", ">100"}}, {{"range", "A1:B6"}, {"criteria", "H1:H2"}});
  EXPECT_EQ(r, json::parse(R"({"hiddenRows": 2, "matched": 3})"));
  EXPECT_EQ(hidden_rows(l.sheet()), (std::vector<int>{2, 5}));
  // A second run with other criteria shows rows the first one hid.
  r = l.filter({{"H2", "<100"}}, {{"range", "A1:B6"}, {"criteria", "H1:H2"}});
  EXPECT_EQ(r["matched"], 2);
  EXPECT_EQ(hidden_rows(l.sheet()), (std::vector<int>{3, 4, 6}));
  // A criteria range of only its label row keeps every row, and the list comes from the current region.
  l.ok("selection.set", {{"range", "B3"}});
  r = l.ok("data.advancedFilter", {{"criteria", "H1"}});
  EXPECT_EQ(r, json::parse(R"({"hiddenRows": 0, "matched": 5})"));
  EXPECT_TRUE(hidden_rows(l.sheet()).empty());
  EXPECT_TRUE(l.sheet().rows.empty());  // records left at the defaults are removed
}

TEST(WhatIfAdvancedFilter, CopiesBeginsWithMatches) {
  List l;
  l.set({{"K9", "old"}});
  auto r = l.filter({{"H1", " region "}, {"H2", "east"}}, {{"range", "A1:B6"}, {"criteria", "H1:H2"}, {"copyTo", "J1"}});
  EXPECT_EQ(r, json::parse(R"({"matched": 2, "range": "J1:K3"})"));
  EXPECT_EQ(l.value("J1"), Value::text("Region"));
  EXPECT_EQ(l.value("J2"), Value::text("East"));
  EXPECT_EQ(l.value("K3"), Value(200.0));
  EXPECT_EQ(l.cell("J4"), nullptr);
  EXPECT_EQ(l.cell("K6"), nullptr);
  EXPECT_EQ(l.value("K9"), Value::text("old"));  // outside the list-sized area
  EXPECT_TRUE(hidden_rows(l.sheet()).empty());
}

TEST(WhatIfAdvancedFilter, ComputedCriteriaShiftPerRow) {
  List l;
  auto r = l.filter({{"H2", "=B2>100"}}, {{"range", "A1:B6"}, {"criteria", "H1:H2"}});
  EXPECT_EQ(r["matched"], 3);
  r = l.filter({{"H2", "=$B$2>10"}}, {{"range", "A1:B6"}, {"criteria", "H1:H2"}});
  EXPECT_EQ(r["matched"], 5);  // anchored: the first row's amount for every row
}

TEST(WhatIfAdvancedFilter, OperatorTable) {
  struct Case {
    const char* criterion;
    const char* cell;  // typed input of the tested cell (empty: blank)
    bool match;
  } cases[] = {
      {">5", "7", true},        {">5", "'7", false},     {"<>5", "'7", true},    {"=", "", true},
      {"=", "x", false},        {"<>", "x", true},       {"<>", "", false},      {">", "", true},
      {"abc", "ABCDE", true},   {"abc", "xabc", false},  {"=abc", "ABC", true},  {"=abc", "abcd", false},
      {"a*c", "a1c2", true},    {"100", "'100 kg", true}, {"=1*", "100", true},  {"0.1", "=0.1+0.2-0.2", true},
      {"=0.1", "=0.1+0.2-0.2", false}, {"<b", "apple", true}, {"<b", "b", false}, {">=b", "b", true},
      {"<=50%", "0.4", true},   {"=TRUE", "TRUE", true}, {"abc", "abc*", true}, {"<>5", "5", false},
      {"<>5", "", true},        {"<5", "", false},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("cell.set", {{"cell", "A1"}, {"input", "F"}});
    if (*c.cell) a.ok("cell.set", {{"cell", "A2"}, {"input", c.cell}});
    a.ok("cell.set", {{"cell", "A3"}, {"input", "end"}});
    a.ok("cell.set", {{"cell", "H1"}, {"input", "F"}});
    a.ok("cell.set", {{"cell", "H2"}, {"input", std::string("'") + c.criterion}});
    auto r = a.ok("data.advancedFilter", {{"range", "A1:A2"}, {"criteria", "H1:H2"}});
    EXPECT_EQ(r["matched"], c.match ? 1 : 0) << c.criterion << " vs " << c.cell;
  }
  // A number criterion (not text) uses the tolerance; a logical one the same logical.
  Agent a;
  a.ok("range.setValues", {{"range", "A1:A3"}, {"values", {{"F"}, {"=0.1+0.2-0.2"}, {true}}}});
  a.ok("range.setValues", {{"range", "H1:I3"}, {"values", {{"F", "F"}, {0.1, nullptr}, {true, nullptr}}}});
  EXPECT_EQ(a.ok("data.advancedFilter", {{"range", "A1:A3"}, {"criteria", "H1:H3"}})["matched"], 2);
}

TEST(WhatIfAdvancedFilter, RowsOrColumnsAnd) {
  List l;
  // Two rows: amount over 100, or a region beginning with east.
  auto r = l.filter({{"H1", "Amount"}, {"I1", "Region"}, {"H2", ">150"}, {"I3", "east"}},
                    {{"range", "A1:B6"}, {"criteria", "H1:I3"}});
  EXPECT_EQ(r["matched"], 2);  // East 50 and east 200
  // One row, two cells under the same label: 10 to 20 inclusive... here 90 to 150.
  List m;
  r = m.filter({{"H1", "Amount"}, {"I1", "amount"}, {"H2", ">=90"}, {"I2", "<=150"}},
               {{"range", "A1:B6"}, {"criteria", "H1:I2"}});
  EXPECT_EQ(r["matched"], 3);
  // A criteria row whose cells are all blank matches every row.
  List n;
  r = n.filter({{"H1", "Amount"}, {"H2", ">1000"}}, {{"range", "A1:B6"}, {"criteria", "H1:H3"}});
  EXPECT_EQ(r["matched"], 5);
}

TEST(WhatIfAdvancedFilter, UniqueRows) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1:B5"},
                           {"values", json::array({json::array({"Fruit", "N"}), json::array({"Apple", 3}), json::array({"APPLE", 3}),
                                         json::array({"Apple ", 3}), json::array({"Pear", 1})})}});
  a.ok("cell.set", {{"cell", "H1"}, {"input", "Fruit"}});
  auto r = a.ok("data.advancedFilter", {{"range", "A1:B5"}, {"criteria", "H1"}, {"copyTo", "D1"}, {"unique", true}});
  EXPECT_EQ(r, json::parse(R"({"matched": 3, "range": "D1:E4"})"));
  EXPECT_EQ(a.value("D3"), Value::text("Apple "));
  // A non-matching row never blocks a later matching one with the same key.
  a.ok("range.setValues", {{"range", "A6:B6"}, {"values", json::array({json::array({"Pear", 1})})}});
  a.ok("range.setValues", {{"range", "H1:I2"}, {"values", json::array({json::array({"Fruit", "N"}), json::array({"Pear", "<2"})})}});
  r = a.ok("data.advancedFilter", {{"range", "A1:B6"}, {"criteria", "H1:I2"}, {"unique", true}});
  EXPECT_EQ(r["matched"], 1);
}

TEST(WhatIfAdvancedFilter, Refusals) {
  List l;
  l.set({{"H1", "price"}, {"H2", "5"}, {"J1", "Amount"}, {"J2", ">1"}});
  struct Case {
    json params;
    const char* error;
  } cases[] = {
      {{{"range", "A1:B6"}, {"criteria", "H1:H2"}}, "The criteria label `price` doesn't match a column of the list."},
      {{{"range", "A1:B6"}, {"criteria", "J1:J2"}, {"copyTo", "B6"}}, "The extract range can't overlap the list range."},
      {{{"range", "A1:B6"}}, "invalid parameters for `data.advancedFilter`: missing `criteria`"},
      {{{"range", "A1:B6"}, {"criteria", "J1:J10001"}},
       "invalid parameters for `data.advancedFilter`: the criteria range is too large"},
      {{{"range", "A1:AAA100000"}, {"criteria", "J1:J2"}},
       "invalid parameters for `data.advancedFilter`: the list range is too large"},
      {{{"range", "A1:B6"}, {"criteria", "J1:J2"}, {"copyTo", ""}},
       "invalid parameters for `data.advancedFilter`: not a range: ``"},
  };
  for (const auto& c : cases) EXPECT_EQ(l.fails("data.advancedFilter", c.params), c.error) << c.params.dump();
  // Copying beside the list on its own sheet but clear of it, and to another sheet, are fine.
  EXPECT_EQ(l.ok("data.advancedFilter", {{"range", "A1:B6"}, {"criteria", "J1:J2"}, {"copyTo", "D1"}})["matched"], 5);
  // Rows times conditions are bounded: a big list tested by many conditions is refused.
  l.ok("range.setValues", {{"range", "L1:L2"}, {"values", {{"Amount"}, {">1"}}}});
  std::vector<json> many(2000, json::array({">1"}));
  l.ok("range.setValues", {{"range", "L2:L2001"}, {"values", many}});
  EXPECT_EQ(l.fails("data.advancedFilter", {{"range", "A1:B1000000"}, {"criteria", "L1:L2001"}}),
            "invalid parameters for `data.advancedFilter`: the criteria range is too large");
}

TEST(WhatIfAdvancedFilter, HeaderOnlyListsAndCopiedFormulas) {
  List l;
  l.set({{"H1", "Amount"}, {"H2", ">100"}});
  EXPECT_EQ(l.ok("data.advancedFilter", {{"range", "A1:B1"}, {"criteria", "H1:H2"}}),
            json::parse(R"({"hiddenRows": 0, "matched": 0})"));
  auto r = l.ok("data.advancedFilter", {{"range", "A1:B1"}, {"criteria", "H1:H2"}, {"copyTo", "D1"}});
  EXPECT_EQ(r, json::parse(R"({"matched": 0, "range": "D1:E1"})"));
  EXPECT_EQ(l.value("E1"), Value::text("Amount"));
  // A formula in the list arrives as its value with its formatting; another sheet never overlaps.
  l.set({{"B3", "=100+50"}});
  l.ok("home.numberFormat", {{"range", "B3"}, {"format", "0.0"}});
  const auto style = l.cell("B3")->style;
  l.ok("home.insertSheet", {{"name", "Out"}});
  l.ok("sheet.activate", {{"sheet", 0}});
  r = l.ok("data.advancedFilter", {{"range", "A1:B6"}, {"criteria", "H1:H2"}, {"copyTo", "Out!A1"}});
  EXPECT_EQ(r, json::parse(R"({"matched": 3, "range": "A1:B4"})"));
  const auto* copied = l.cell("B2", 1);
  ASSERT_NE(copied, nullptr);
  EXPECT_FALSE(copied->formula);
  EXPECT_EQ(copied->value, Value(150.0));
  EXPECT_EQ(copied->style, style);
}

TEST(WhatIfAdvancedFilter, CopyNearTheLastRow) {
  List l;
  l.set({{"H1", "Amount"}});
  auto r = l.ok("data.advancedFilter", {{"range", "A1:B6"}, {"criteria", "H1"}, {"copyTo", "D1048574"}});
  EXPECT_EQ(r["range"], "D1048574:E1048576");
  EXPECT_EQ(l.value("D1048576"), Value::text("West"));
}

}  // namespace whatif_filter_test
