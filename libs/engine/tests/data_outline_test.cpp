/*
 * Drives the row and column grouping commands through an Agent and checks the outline level,
 * hidden flag and collapsed mark they leave on the sheet. Row numbers in commands count from 1,
 * while rows.get and rows.contains count from 0, so rows.get(5) is row 6. A group's collapsed mark
 * sits on the row just after its last row, which is why many checks look one row past the group.
 * Most tests build their groups first and then hide, show or ungroup, each step starting from the
 * state the last one left.
 */
#include <gtest/gtest.h>

#include <map>

#include "test_util.h"

namespace data_outline_test {

using engine_test::Agent;
using engine_test::json;

// One-based row number to (level, hidden, collapsed) for every row with settings.
struct Line {
  int level;
  bool hidden;
  bool collapsed;
  friend bool operator==(const Line&, const Line&) = default;
};
// The map stores runs of equal rows keyed by their first zero-based index, with an inclusive last
// index. Spreading them out row by row keeps the expectations independent of how rows are split
// into runs: a run from 2 to 3 becomes keys 3 and 4.
std::map<int, Line> lines(const model::features::LineMap& map) {
  std::map<int, Line> out;
  for (const auto& [first, run] : map)
    for (std::uint32_t n = first; n <= run.last; ++n) out[int(n) + 1] = {run.info.outline, run.info.hidden, run.info.collapsed};
  return out;
}

// Rows 2 to 5 at level 1 with rows 3 and 4 at level 2.
void nested(Agent& a) {
  a.ok("data.group", {{"rows", "2:5"}});
  a.ok("data.group", {{"rows", "3:4"}});
}

TEST(Outline, GroupRaisesLevelsUpToSeven) {
  Agent a;
  a.ok("data.group", {{"rows", "2:5"}});
  EXPECT_EQ(a.sheet().rows.get(1).outline, 1);
  EXPECT_EQ(a.sheet().rows.get(4).outline, 1);
  EXPECT_FALSE(a.sheet().rows.contains(5));
  // The first call gave level 1, so eight more would reach 9; the level stops at 7 and the extra
  // calls still succeed.
  for (int i = 0; i < 8; ++i) a.ok("data.group", {{"rows", "2:5"}});
  EXPECT_EQ(a.sheet().rows.get(2).outline, 7);
  // Grouping neither hides nor shows.
  EXPECT_FALSE(a.sheet().rows.get(2).hidden);
}

TEST(Outline, AxisFromSelectionAndBy) {
  struct Case {
    std::string selection;
    json params;
    bool columns;
  };
  // Whole columns selected mean columns, a block of cells means rows, and `by` overrides both. In
  // the last case the unreadable `rows` does not fail the command, and `cols` decides.
  const Case cases[] = {
      {"B:C", json::object(), true},
      {"B2:C5", json::object(), false},
      {"B2:C5", {{"by", "columns"}}, true},
      {"B:C", {{"by", "rows"}}, false},
      {"A1", {{"rows", "nonsense"}, {"cols", "D:E"}}, true},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("selection.set", {{"range", c.selection}});
    a.ok("data.group", c.params);
    EXPECT_EQ(a.sheet().cols.empty(), !c.columns) << c.selection << " " << c.params.dump();
    EXPECT_EQ(a.sheet().rows.empty(), c.columns) << c.selection << " " << c.params.dump();
  }
}

TEST(Outline, HideAndShowDetail) {
  Agent a;
  nested(a);
  a.ok("selection.set", {{"range", "A3"}});
  // A3 lies in both groups and the innermost one is taken, so rows 3 and 4 hide and row 5 gets the
  // mark.
  a.ok("data.hideDetail");
  EXPECT_EQ(lines(a.sheet().rows), (std::map<int, Line>{{2, {1, false, false}},
                                                        {3, {2, true, false}},
                                                        {4, {2, true, false}},
                                                        {5, {1, false, true}}}));
  // Level 1 picks the outer group instead, rows 2 to 5, whose mark falls on row 6.
  a.ok("data.hideDetail", {{"level", 1}});
  EXPECT_TRUE(a.sheet().rows.get(1).hidden);
  EXPECT_TRUE(a.sheet().rows.get(5).collapsed);
  // Showing the outer group from its summary row keeps the collapsed inner group hidden.
  a.ok("data.showDetail", {{"rows", "6:6"}});
  EXPECT_EQ(lines(a.sheet().rows), (std::map<int, Line>{{2, {1, false, false}},
                                                        {3, {2, true, false}},
                                                        {4, {2, true, false}},
                                                        {5, {1, false, true}},
                                                        {6, {0, false, false}}}));
  // Rows 2 to 5 selected: the group holding all of them.
  a.ok("data.hideDetail", {{"rows", "2:5"}});
  EXPECT_TRUE(a.sheet().rows.get(1).hidden);
  EXPECT_TRUE(a.sheet().rows.get(5).collapsed);
}

TEST(Outline, DetailWithoutAGroupChangesNothing) {
  Agent a;
  nested(a);
  const auto before = a.sheet().rows;
  // Row 9 is in no group and level 0 names none. Both calls succeed without touching the row map.
  a.ok("data.hideDetail", {{"rows", "9:9"}});
  a.ok("data.hideDetail", {{"rows", "3:3"}, {"level", 0}});
  EXPECT_EQ(a.sheet().rows, before);
}

TEST(Outline, UngroupShowsAndClearsTheSummaryMark) {
  Agent a;
  a.ok("data.group", {{"rows", "2:5"}});
  a.ok("data.hideDetail", {{"rows", "2:2"}});
  ASSERT_TRUE(a.sheet().rows.get(5).collapsed);
  a.ok("data.ungroup", {{"rows", "2:5"}});
  EXPECT_EQ(a.sheet().rows.get(1).outline, 0);
  EXPECT_FALSE(a.sheet().rows.get(1).hidden);
  EXPECT_FALSE(a.sheet().rows.get(5).collapsed);
  // Another group still ending on the last ungrouped row keeps the mark.
  Agent b;
  b.ok("data.group", {{"rows", "2:5"}});
  b.ok("data.group", {{"rows", "4:5"}});
  // Both groups end on row 5 and so share row 6 for their mark.
  b.ok("data.hideDetail", {{"rows", "2:2"}, {"level", 1}});
  ASSERT_TRUE(b.sheet().rows.get(5).collapsed);
  b.ok("data.ungroup", {{"rows", "4:5"}});  // rows 2:5 still form a level-1 group ending on row 5
  EXPECT_EQ(b.sheet().rows.get(4).outline, 1);
  EXPECT_TRUE(b.sheet().rows.get(5).collapsed);
}

TEST(Outline, ShowLevels) {
  Agent a;
  nested(a);
  a.ok("data.showLevels", {{"rows", 0}});  // counts as 1
  for (int r = 1; r <= 4; ++r) EXPECT_TRUE(a.sheet().rows.get(r).hidden) << r;
  EXPECT_TRUE(a.sheet().rows.get(5).collapsed);
  // Level 2 shows the rows of level 1 and keeps those of level 2 hidden, so row 2 returns, row 3
  // stays hidden and row 6 loses its mark.
  a.ok("data.showLevels", {{"rows", 2}});
  EXPECT_FALSE(a.sheet().rows.get(1).hidden);
  EXPECT_TRUE(a.sheet().rows.get(2).hidden);
  EXPECT_FALSE(a.sheet().rows.get(5).collapsed);
  a.ok("data.showLevels", {{"rows", 20}});
  for (int r = 1; r <= 4; ++r) EXPECT_FALSE(a.sheet().rows.get(r).hidden) << r;
  EXPECT_EQ(a.fails("data.showLevels", {{"rows", -1}}),
            "invalid parameters for `data.showLevels`: give `rows` or `cols`: the outline level to show (1 = top-level "
            "summaries only)");
}

TEST(Outline, HidingUpdatesSubtotals) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::parse("[[1],[2],[3]]")}});
  // Function 109 leaves out hidden rows: with rows 2 and 3 hidden only the 1 counts, and undo
  // brings the sum back to 1 + 2 + 3 = 6.
  a.ok("cell.set", {{"cell", "A5"}, {"input", "=SUBTOTAL(109,A1:A3)"}});
  a.ok("data.group", {{"rows", "2:3"}});
  a.ok("data.hideDetail", {{"rows", "2:2"}});
  EXPECT_EQ(a.value("A5").as_number(), 1);
  a.ok("edit.undo");
  EXPECT_EQ(a.value("A5").as_number(), 6);
}

}  // namespace data_outline_test
