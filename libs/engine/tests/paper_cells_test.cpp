#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/paper.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "test_util.h"

namespace paper_cells_test {
namespace {

using core::addr::CellRef;
using engine::paper::Band;
using engine_test::at;
using engine_test::rng;
using model::workbook::Workbook;

std::vector<std::string> a1s(const std::vector<CellRef>& cells) {
  std::vector<std::string> out;
  for (CellRef c : cells) out.push_back(c.a1());
  return out;
}

using Names = std::vector<std::string>;

// A1:B2 merged with its top-left empty; B3 a value; C1 an empty cell with a fill style;
// C2 an empty cell of the default style; A4 under a row style; B4 a spilled value; D1 in a table.
model::sheet::Sheet fixture() {
  model::sheet::Sheet s = model::sheet::Sheet::create("S");
  s.merges.push_back(rng("A1:B2"));
  s.set_value(at("B3"), core::value::Value(3.0));
  s.cells.set(at("C1"), model::cell::Cell(core::value::Value(), {}, 7));
  s.cells.set(at("B2"), model::cell::Cell(core::value::Value(9.0)));  // hidden under the merge
  s.rows.update(3, 3, [](auto& i) { i.style = 2; });
  s.spill_values[at("B5")] = core::value::Value(4.0);
  s.spill_values[at("C5")] = core::value::Value();
  model::features::Table t;
  t.range = rng("D1:D2");
  s.tables.push_back(t);
  return s;
}

TEST(PaperCells, KeptCellsOfABlock) {
  const auto s = fixture();
  struct Case {
    Band rows, cols;
    Names want;
  };
  const Case cases[] = {
      // Row-major scan; the merge's cells go, its top-left comes last; C2 and C5 are not drawn.
      {{0, 4}, {0, 3}, {"C1", "D1", "D2", "B3", "A4", "B4", "C4", "D4", "B5", "A1"}},
      // A block that meets the merge only at B2 still draws its top-left.
      {{1, 2}, {1, 2}, {"B3", "A1"}},
      {{2, 2}, {1, 1}, {"B3"}},
      {{5, 1}, {0, 0}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(a1s(engine::paper::block_cells(s, c.rows, c.cols)), c.want);
}

TEST(PaperCells, ConditionalFormatsKeepEveryCandidate) {
  auto s = fixture();
  s.cond_formats.emplace_back();
  EXPECT_EQ(a1s(engine::paper::block_cells(s, {1, 2}, {1, 2})), (Names{"C2", "B3", "C3", "A1"}));
}

TEST(PaperCells, LargeBlocksVisitStoredAndSpilledCellsOnly) {
  auto s = fixture();
  s.set_value(at("Z5000"), core::value::Value(1.0));
  s.cells.set(at("Y70"), model::cell::Cell(core::value::Value(), {}, 3));
  s.spill_values[at("B3")] = core::value::Value(1.0);  // also stored: listed once
  // 10,000 rows × 26 columns: more than 60,000 cells. Cells that are not stored (the row
  // style of row 4, the table's D1) are not visited.
  const Names want = {"C1", "B3", "B5", "Y70", "Z5000", "A1"};
  EXPECT_EQ(a1s(engine::paper::block_cells(s, {0, 9'999}, {0, 25})), want);
  EXPECT_EQ(a1s(engine::paper::block_cells(s, {0, 1}, {3, 3})), (Names{"D1", "D2"}));
}

TEST(PaperCells, ArcPoints) {
  struct Case {
    double a0, a1;
    std::size_t points;
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {{0, 2 * pi, 73}, {0, pi, 37},          {0, 4 * pi / 180, 3}, {1, 1, 3},
                        {pi, 0, 37},     {0, 100 * pi, 73},    {0, 2 * pi * 401 / 72, 73}};
  for (const auto& c : cases) EXPECT_EQ(engine::paper::arc_points(0, 0, 1, c.a0, c.a1).size(), c.points) << c.a1;
  // Angle 0 points up; a quarter turn points right (clockwise on a page whose y grows downwards).
  auto quarter = engine::paper::arc_points(100, 100, 10, 0, pi / 2);
  ASSERT_EQ(quarter.size(), 19u);
  EXPECT_NEAR(quarter.front().x, 100, 1e-9);
  EXPECT_NEAR(quarter.front().y, 90, 1e-9);
  EXPECT_NEAR(quarter.back().x, 110, 1e-9);
  EXPECT_NEAR(quarter.back().y, 100, 1e-9);
  EXPECT_EQ(engine::paper::arc_points(0, 0, 1, 0, std::nan("")).size(), 3u);
}

TEST(PaperCells, EllipsePoints) {
  auto pts = engine::paper::ellipse_points(10, 20, 100, 50);
  ASSERT_EQ(pts.size(), 72u);
  EXPECT_NEAR(pts[0].x, 110, 1e-9);
  EXPECT_NEAR(pts[0].y, 45, 1e-9);
  EXPECT_NEAR(pts[18].x, 60, 1e-9);  // a quarter turn on: the bottom
  EXPECT_NEAR(pts[18].y, 70, 1e-9);
  EXPECT_NEAR(pts[36].x, 10, 1e-9);
}

}  // namespace
}  // namespace paper_cells_test
