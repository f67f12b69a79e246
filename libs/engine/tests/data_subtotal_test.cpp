/*
 * Runs the subtotal command on small sheets and reads back the rows, labels, formulas and row
 * outline it leaves. sales lays down a header and one row for each key, the command runs on that
 * range, and formula and bold then look at single cells. Refused calls are checked for their
 * message and for a sheet left as it was. The last test leaves the command aside and evaluates
 * SUBTOTAL and AGGREGATE over cells that hold subtotals themselves.
 */
#include <gtest/gtest.h>

#include "test_util.h"

namespace data_subtotal_test {

using engine_test::Agent;
using engine_test::json;

// The stored formula text has no equals sign, so one is put back. A missing cell and a plain value
// both give an empty string, which the case loop below uses to fall back to the shown text.
std::string formula(Agent& a, std::string_view cell) {
  const auto* c = a.cell(cell);
  return c && c->formula ? "=" + c->formula->text() : std::string();
}

bool bold(Agent& a, std::string_view cell) {
  return a.wb().styles.get(a.sheet().style_id(engine_test::at(cell))).font.bold;
}

// Header row 1; keys in A2:A7, amounts in C.
void sales(Agent& a, const json& keys) {
  json rows = json::array({{"Region", "Rep", "Amount"}});
  int n = 1;
  // The k-th key gets rep "rk" and amount k * 10, so six keys give 10 to 60, which add up to 210.
  for (const auto& k : keys) rows.push_back({k, "r" + std::to_string(n), n * 10}), ++n;
  a.ok("range.setValues", {{"range", "A1"}, {"values", rows}});
}

TEST(Subtotal, GroupsTotalsBoldAndOutline) {
  Agent a;
  sales(a, {"East", "East", "West", "West", "West", "North"});
  // Must be set before the command: C7 holds the North amount, and the total rows for East and
  // West go in above it, which moves it to C9.
  a.ok("cell.set", {{"cell", "E1"}, {"input", "=C7"}});
  EXPECT_EQ(a.ok("data.subtotal", {{"range", "A1:C7"}, {"groupBy", "A"}, {"columns", {"C"}}}), (json{{"groups", 3}}));
  struct Row {
    std::string label_cell, label, formula_cell, formula;
  };
  // East stays in rows 2 and 3 with its total in row 4. West moves from 4-6 to 5-7 with its total
  // in 8, and North lands in 9 with its total in 10. The grand total spans the group totals too,
  // but function 9 passes over them, so it shows 210 and not 420.
  const Row rows[] = {
      {"A4", "East Total", "C4", "=SUBTOTAL(9,C2:C3)"},
      {"A8", "West Total", "C8", "=SUBTOTAL(9,C5:C7)"},
      {"A10", "North Total", "C10", "=SUBTOTAL(9,C9)"},
      {"A11", "Grand Total", "C11", "=SUBTOTAL(9,C2:C10)"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(a.value(r.label_cell).display(), r.label);
    EXPECT_EQ(formula(a, r.formula_cell), r.formula);
  }
  EXPECT_EQ(a.value("C4").as_number(), 30);
  EXPECT_EQ(a.value("C11").as_number(), 210);
  EXPECT_EQ(a.value("A9").display(), "North");
  for (std::string_view c : {"A4", "B4", "C4", "A8", "C10"}) EXPECT_TRUE(bold(a, c)) << c;
  for (std::string_view c : {"A11", "C11", "A3"}) EXPECT_FALSE(bold(a, c)) << c;
  // Sheet rows count from 0, hence r - 1. Detail rows are one outline level deep, while total rows
  // have no level.
  for (int r : {2, 3, 5, 6, 7, 9}) EXPECT_EQ(a.sheet().rows.get(r - 1).outline, 1) << r;
  for (int r : {4, 8, 10, 11}) EXPECT_FALSE(a.sheet().rows.contains(r - 1) && a.sheet().rows.get(r - 1).outline) << r;
  // A formula elsewhere follows the rows inserted above its cells.
  EXPECT_EQ(formula(a, "E1"), "=C9");
  // One step undoes it all.
  a.ok("edit.undo");
  EXPECT_EQ(a.value("A4").display(), "West");
  EXPECT_EQ(a.cell("A8"), nullptr);
  EXPECT_TRUE(a.sheet().rows.empty());
}

TEST(Subtotal, FunctionsColumnsAndKeys) {
  struct Case {
    json params;
    json keys;
    std::vector<std::pair<std::string, std::string>> cells;  // cell, shown text or formula
  };
  // With no parameters the groups come from column A and the sums go in column C. Numeric columns
  // count from 0, so 2 is C. A group is a run of equal neighbours, so East, West, East gives three
  // totals, and "east" next to "East" gives two.
  const Case cases[] = {
      {{{"function", "count"}}, {"x", "x"}, {{"A4", "x Count"}, {"C4", "=SUBTOTAL(3,C2:C3)"}, {"A5", "Grand Count"}}},
      {{{"function", "Sum"}}, {"x", "x"}, {{"A4", "x Total"}, {"C4", "=SUBTOTAL(9,C2:C3)"}}},
      {{{"function", "average"}, {"columns", {"B", 2}}},
       {"x", "x"},
       {{"B4", "=SUBTOTAL(1,B2:B3)"}, {"C4", "=SUBTOTAL(1,C2:C3)"}}},
      {json::object(), {"East", "West", "East"}, {{"A3", "East Total"}, {"A5", "West Total"}, {"A7", "East Total"}}},
      {json::object(), {"east", "East"}, {{"A3", "east Total"}, {"A5", "East Total"}}},
      {{{"groupBy", "$B"}}, {"x", "x"}, {{"B3", "r1 Total"}, {"B5", "r2 Total"}}},
      {{{"groupBy", 1}}, {"x", "x"}, {{"B3", "r1 Total"}}},
      // The group-by column among the columns: its formula replaces the label.
      {{{"columns", {"A"}}}, {"x", "x"}, {{"A4", "=SUBTOTAL(9,A2:A3)"}}},
      // Labels are text as they stand, never typed input.
      {json::object(), {"'-Misc", "'-Misc"}, {{"A4", "-Misc Total"}}},
      {json::object(), {"'=x", "'=x"}, {{"A4", "=x Total"}}},
  };
  for (const auto& c : cases) {
    Agent a;
    sales(a, c.keys);
    json p = c.params;
    p["range"] = "A1:C" + std::to_string(c.keys.size() + 1);
    a.ok("data.subtotal", p);
    for (const auto& [cell, want] : c.cells) {
      const std::string got = formula(a, cell).empty() ? a.value(cell).display() : formula(a, cell);
      EXPECT_EQ(got, want) << c.params.dump() << " " << cell;
    }
  }
}

TEST(Subtotal, RefusalsChangeNothing) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::parse(R"([["H","V"]])")}});
  EXPECT_EQ(a.fails("data.subtotal", {{"range", "A1:B1"}}), "There are no rows below the header to subtotal.");
  Agent b;
  sales(b, {"x", "y"});
  // The last row of the sheet is filled, so inserting even one row would push that cell off the
  // end.
  b.ok("cell.set", {{"cell", "A1048576"}, {"input", "last"}});
  EXPECT_EQ(b.fails("data.subtotal", {{"range", "A1:C3"}}),
            "To prevent possible loss of data, Tallymor cannot shift nonblank cells off of the worksheet.");
  EXPECT_EQ(b.value("A3").display(), "y");
  EXPECT_TRUE(b.sheet().rows.empty());
  EXPECT_EQ(b.fails("data.subtotal", {{"range", "A1:C"}}), "invalid parameters for `range`: not a range: `A1:C`");
}

// A2 and B2 hold subtotals of the cells above them. Function numbers 1 to 11 pass over
// such cells in every reference they are given; 101 to 111 count them, as AGGREGATE's
// options 4 to 7 do.
TEST(Subtotal, NestedSubtotalsAlikeInEveryReference) {
  Agent a;
  for (auto [cell, input] : {std::pair{"A1", "1"}, {"A2", "=SUBTOTAL(9,A1)"}, {"B1", "2"}, {"B2", "=subtotal(9,B1)"}})
    a.ok("cell.set", {{"cell", cell}, {"input", input}});
  struct Case {
    const char* formula;
    double want;
  };
  // A1 and A2 are both 1, B1 and B2 both 2. Function 9 over both ranges adds 1 + 2 = 3, and 109
  // adds all four cells for 6.
  const Case cases[] = {
      {"=SUBTOTAL(9,A1:A2)", 1},          {"=SUBTOTAL(9,A1:A2,B1:B2)", 3},  {"=SUBTOTAL(9,B1:B2,A1:A2)", 3},
      {"=SUBTOTAL(2,A1:A2,B1:B2)", 2},    {"=SUBTOTAL(109,A1:A2)", 2},      {"=SUBTOTAL(109,A1:A2,B1:B2)", 6},
      {"=AGGREGATE(9,0,A1:A2,B1:B2)", 3}, {"=AGGREGATE(9,4,A1:A2,B1:B2)", 6},
  };
  for (const Case& c : cases) {
    a.ok("cell.set", {{"cell", "D1"}, {"input", c.formula}});
    EXPECT_EQ(a.value("D1"), core::value::Value(c.want)) << c.formula;
  }
}

}  // namespace data_subtotal_test
