// The session with the calculation engine: results, dependants, undo and the
// conditional-format rules that evaluate formulas.
#include "engine/cf.h"
#include "engine/display.h"
#include "test_util.h"

namespace calc_link_test {

using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;

TEST(WithCalc, FormulaResultsAndDependants) {
  Agent a;
  // The reply carries the result as display text, "3", while a.value below compares typed values.
  EXPECT_EQ(a.ok("cell.set", {{"cell", "B2"}, {"input", "=1+2"}}), (json{{"cell", "B2"}, {"value", "3"}}));
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {2}, {3}}}});
  a.ok("cell.set", {{"cell", "C1"}, {"input", "=SUM(A1:A3)"}});
  a.ok("cell.set", {{"cell", "D1"}, {"input", "=C1*2"}});
  EXPECT_EQ(a.value("D1"), Value(12.0));
  // Only A2 is edited, so D1 can change only through C1: 1+10+3 = 14, then 14*2 = 28.
  a.ok("cell.set", {{"cell", "A2"}, {"input", "10"}});
  EXPECT_EQ(a.value("C1"), Value(14.0));
  EXPECT_EQ(a.value("D1"), Value(28.0));
  a.ok("edit.undo");
  EXPECT_EQ(a.value("D1"), Value(12.0));
  // The graph was rebuilt from the restored workbook: later edits still reach D1.
  a.ok("cell.set", {{"cell", "A1"}, {"input", "5"}});
  // 5+2+3 = 10, doubled by D1. The 2 is the A2 value that undo brought back.
  EXPECT_EQ(a.value("D1"), Value(20.0));
}

TEST(WithCalc, ArrayFormulaSpillsAndGuardsItsCells) {
  Agent a;
  // The array entry below names only B2. The 2 x 2 block it fills is selected first, and C3 takes
  // the last element, 4.
  a.ok("selection.set", {{"range", "B2:C3"}});
  a.ok("cell.set", {{"cell", "B2"}, {"input", "={1,2;3,4}"}, {"array", true}});
  EXPECT_EQ(a.value("C3"), Value(4.0));
  EXPECT_EQ(a.fails("cell.set", {{"cell", "C3"}, {"input", "9"}}), "You can't change part of an array.");
  EXPECT_EQ(a.value("C3"), Value(4.0));
}

TEST(WithCalc, StatisticsIncludeSpilledValues) {
  Agent a;
  // Only A1 is typed. A2 and A3 hold spilled values, and the count of 3 and the sum 1+2+3 = 6 need
  // both.
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=SEQUENCE(3)"}});
  auto s = engine::display::stats(a.sheet(), {rng("A1:A3")});
  EXPECT_EQ(s.count, 3u);
  EXPECT_EQ(s.sum, 6.0);
}

TEST(WithCalc, CellIsAndExpressionRules) {
  Agent a;
  a.ok("range.setValues", {{"range", "B2"}, {"values", {{7}, {3}, {"x"}, {"#N/A"}}}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "4"}});
  using model::features::CfRule;
  namespace rule = model::features::cf_rule;
  model::style::Style bold;
  bold.font.bold = true;
  auto& s = a.sheet_mut();
  // The bounds are given high to low, yet Between must still match 7 and reject 3.
  s.cond_formats.push_back({{rng("B2:B5")}, CfRule{rule::CellIs{model::features::CfOperator::Between, "10", "5", bold}}, 1, false});
  engine::cf::CfCache cache;
  // No result and a result without a combined style both count as unstyled.
  auto styled = [&](const char* c) {
    auto l = cache.look(a.wb(), 0, at(c).row, at(c).col);
    return l && l->combined_style;
  };
  EXPECT_TRUE(styled("B2"));
  EXPECT_FALSE(styled("B3"));
  EXPECT_FALSE(styled("B5"));  // errors never match CellIs
  s.cond_formats.clear();
  // A1 relative to the anchor B2: for B3 it reads A2 (empty), for B2 it reads A1.
  s.cond_formats.push_back({{rng("B2:B5")}, CfRule{rule::Expression{"B2>A1", bold}}, 1, false});
  // The rules were changed directly on the sheet, so a new cache is used that holds nothing from
  // the earlier rule.
  engine::cf::CfCache fresh;
  // Row and column are 0-based, so 1, 1 is B2, where 7 > 4 holds.
  auto l2 = fresh.look(a.wb(), 0, 1, 1);
  EXPECT_TRUE(l2 && l2->combined_style);
  s.cond_formats.clear();
  // The absolute $A$1 stays at 4 for each cell: 7 passes and 3 fails. Had it shifted with the
  // cell, B3 would compare 3 with the empty A2 and match.
  s.cond_formats.push_back({{rng("B2:B5")}, CfRule{rule::CellIs{model::features::CfOperator::Greater, "$A$1", std::nullopt, bold}}, 1, false});
  engine::cf::CfCache third;
  auto b2 = third.look(a.wb(), 0, 1, 1), b3 = third.look(a.wb(), 0, 2, 1);
  EXPECT_TRUE(b2 && b2->combined_style);
  EXPECT_FALSE(b3 && b3->combined_style);
}

}  // namespace calc_link_test
