// The outline gutter: groups, brackets and buttons, hit tests and their commands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "grid_test_util.h"
#include "ui/grid/outline.h"

namespace {

using namespace grid_test;
using nlohmann::json;
using ui::outline::Action;
using ui::outline::Group;
using ui::outline::Level;

// Fixture for the outline gutter tests. Each test sets outline levels on the lines of a fresh
// book, then checks the layout's buttons and brackets, what a point hits, or the command an action
// yields. Line indices here are zero-based, while labels and command ranges count from 1.
struct Outline : ::testing::Test {
  Book b;
  // Puts rows first to last, both included, in one level 1 group. A collapsed group also hides
  // those rows and flags the row after them, so a collapsed group must end before the sheet's last
  // row.
  void group_rows(std::uint32_t first, std::uint32_t last, bool collapsed = false) {
    for (std::uint32_t r = first; r <= last; ++r) {
      b.sheet().rows.update(r, r, [&](model::features::LineInfo& l) { l.outline = 1; });
      b.sheet().rows.update(r, r, [&](model::features::LineInfo& l) { l.hidden = collapsed; });
    }
    if (collapsed) b.sheet().rows.update(last + 1, last + 1, [&](model::features::LineInfo& l) { l.collapsed = true; });
  }
  // Lays out the first sheet with the view scrolled down by y, so groups far down the sheet can be
  // brought into view.
  ui::outline::Layout layout(float y = 0) { return ui::outline::layout(b.geo(0, y), *b.wb.sheet(0)); }
};

TEST_F(Outline, NoLevelsNoGutter) {
  auto g = b.geo();
  EXPECT_EQ(g.row_gutter_w, 0);
  EXPECT_TRUE(layout().buttons.empty());
  b.paint();
  ui::platform::Painter p;
  ui::outline::paint(p, g, *b.wb.sheet(0), ui::theme::Tokens::light());
  EXPECT_EQ(p.size(), 0u);
  EXPECT_FALSE(ui::outline::hit(g, *b.wb.sheet(0), 5, 5));
}

TEST_F(Outline, ExpandedGroupHasBracketTickAndMinus) {
  group_rows(1, 4);  // rows 2 to 5
  auto g = b.geo();
  auto lay = layout();
  // One level of grouping gives two level buttons, "1" and "2", ahead of the group's own. The
  // assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(lay.buttons.size(), 3u);
  EXPECT_EQ(lay.buttons[0].action.label(), "1");
  EXPECT_EQ(lay.buttons[1].action.label(), "2");
  EXPECT_EQ(lay.buttons[2].action.label(), "\u2212");
  ASSERT_EQ(lay.brackets.size(), 1u);
  const auto& br = lay.brackets[0];
  EXPECT_FLOAT_EQ(br.line.first.y, g.y(1) + 0.5f);
  // The line stops at the top edge of the button, so the two don't overlap.
  EXPECT_FLOAT_EQ(br.line.second.y, lay.buttons[2].rect.min.y);
  ASSERT_TRUE(br.tick);
  // The "-" sits on row 6; clicking it hides rows 2:5.
  Rect minus = lay.buttons[2].rect;
  EXPECT_NEAR((minus.min.y + minus.max.y) / 2, (g.y(5) + g.y(6)) / 2, 1e-3);
  auto a = ui::outline::hit(g, *b.wb.sheet(0), minus.max.x + 1.4f, minus.min.y - 1.4f);  // 1.5 outside still hits
  ASSERT_TRUE(a);
  auto [id, params] = a->command();
  EXPECT_EQ(id, "data.hideDetail");
  // Indices 1 to 4 become "2:5" in the command.
  EXPECT_EQ(params, (json{{"rows", "2:5"}, {"level", 1}}));
  EXPECT_FALSE(ui::outline::hit(g, *b.wb.sheet(0), minus.max.x + 1.6f, minus.min.y - 1.6f));
}

TEST_F(Outline, CollapsedGroupHasPlusAndNoBracket) {
  group_rows(1, 4, true);
  auto lay = layout();
  EXPECT_TRUE(lay.brackets.empty());
  ASSERT_EQ(lay.buttons.size(), 3u);
  EXPECT_EQ(lay.buttons[2].action.label(), "+");
  auto [id, params] = lay.buttons[2].action.command();
  EXPECT_EQ(id, "data.showDetail");
  EXPECT_EQ(params, (json{{"rows", "2:5"}, {"level", 1}}));
}

TEST_F(Outline, ColumnLevelsAndRanges) {
  // Indices 2 to 5 are columns C to F.
  for (std::uint32_t c = 2; c <= 5; ++c) b.sheet().cols.update(c, c, [&](model::features::LineInfo& l) { l.outline = 1; });
  auto lay = layout();
  auto [id, params] = lay.buttons[0].action.command();
  EXPECT_EQ(id, "data.showLevels");
  EXPECT_EQ(params, (json{{"cols", 1}}));
  EXPECT_EQ(lay.buttons[2].action.command().second, (json{{"cols", "C:F"}, {"level", 1}}));
}

TEST_F(Outline, GroupEndingOnTheLastRowHasNoButton) {
  // The group's button belongs on the row after it, and here there is none.
  group_rows(core::addr::kLastRow - 3, core::addr::kLastRow);
  auto y = static_cast<float>(b.wb.sheet(0)->row_top(core::addr::kLastRow - 10));
  // Scrolled to ten rows above the last, so the whole group is below the view's top.
  auto lay = layout(y);
  EXPECT_EQ(lay.buttons.size(), 2u);  // the level buttons only
  ASSERT_EQ(lay.brackets.size(), 1u);
  // Down to the bottom of the cells: the end of the last row.
  EXPECT_FLOAT_EQ(lay.brackets[0].line.second.y, b.geo(0, y).y(core::addr::kMaxRows));
}

TEST_F(Outline, GroupScrolledPartlyOutHasNoTick) {
  group_rows(1, 20);
  auto g = b.geo(0, 50);  // rows 1 to 3 and a half are above the view
  auto lay = ui::outline::layout(g, *b.wb.sheet(0));
  ASSERT_EQ(lay.brackets.size(), 1u);
  EXPECT_FALSE(lay.brackets[0].tick);
  // With its first row above the view, the bracket starts at the top of the cells instead.
  EXPECT_FLOAT_EQ(lay.brackets[0].line.first.y, g.origin.y + 0.5f);
}

}  // namespace
