/*
 * Checks how a selection writes itself as text, grows to cover merged cells, finds the block of
 * data around a cell and jumps along a row or column. The tests build sheets in memory and call
 * these functions directly, with no session or command in between, then compare mostly the A1 text
 * of the result. Rows and columns passed as numbers count from 0, so 5, 5 is F6.
 */
#include "engine/selection.h"
#include "model/sheet.h"
#include "test_util.h"

namespace selection_test {

using core::addr::kLastCol;
using core::addr::kLastRow;
using engine::selection::Selection;
using engine_test::at;
using engine_test::rng;

// The value is the same everywhere because these tests look at which cells are occupied, not at
// what they hold.
model::sheet::Sheet with_values(std::initializer_list<const char*> cells) {
  auto s = model::sheet::Sheet::create("S");
  for (const char* c : cells) s.set_value(at(c), core::value::Value(1.0));
  return s;
}

TEST(Selection, TextForm) {
  EXPECT_EQ(Selection{}.a1(), "A1");
  Selection s;
  s.ranges = {rng("B2:C3"), rng("E5"), rng("A:C"), rng("1:3")};
  EXPECT_EQ(s.a1(), "B2:C3,E5,A:C,1:3");
  s.ranges.clear();
  EXPECT_EQ(s.a1(), "");
  EXPECT_EQ(Selection::at(at("D4")).a1(), "D4");
}

TEST(Selection, ExpandMergesAbsorbsChains) {
  for (bool reversed : {false, true}) {
    auto sheet = model::sheet::Sheet::create("S");
    sheet.merges = {rng("B2:C3"), rng("C3:D4")};
    // B2:C3 and C3:D4 share C3, so the selection reaches the second area after growing over the
    // first. With the list reversed, C3:D4 is met while the selection is still B2, and one pass
    // over the list would miss it.
    if (reversed) std::swap(sheet.merges[0], sheet.merges[1]);
    Selection s = Selection::at(at("B2"));
    s.ranges.push_back(rng("F6"));
    s.expand_merges(sheet);
    EXPECT_EQ(s.a1(), "B2:D4,F6");
    EXPECT_EQ(s.active, at("B2"));
    EXPECT_EQ(s.anchor, at("B2"));
  }
}

TEST(Selection, CurrentRegion) {
  using engine::selection::current_region;
  auto empty = model::sheet::Sheet::create("S");
  EXPECT_EQ(current_region(empty, 5, 5).a1(), "F6");
  auto s = with_values({"A1", "B1", "C1", "A2", "C2", "A3", "B3", "C3"});
  EXPECT_EQ(current_region(s, 1, 1).a1(), "A1:C3");
  s.set_value(at("D4"), core::value::Value(2.0));  // only a corner touches
  EXPECT_EQ(current_region(s, 1, 1).a1(), "A1:D4");
  s.set_value(at("E5"), core::value::Value(2.0));
  EXPECT_EQ(current_region(s, 1, 1).a1(), "A1:E5");
  // A formula with an empty value and a spilled empty value both occupy.
  auto f = model::sheet::Sheet::create("S");
  f.set_cell(at("B3"), model::cell::Cell(core::value::Value(), model::cell::Formula::create("1")));
  f.spill_values[at("B4")] = core::value::Value();
  // The starting cell B2 belongs to the region although it is empty, since growth begins there.
  EXPECT_EQ(current_region(f, 1, 1).a1(), "B2:B4");
  // The sheet's edges stop growth.
  auto edge = with_values({"XFD1048575"});
  EXPECT_EQ(current_region(edge, kLastRow, kLastCol).a1(), "XFD1048575:XFD1048576");
}

TEST(Selection, Jump) {
  using engine::selection::jump;
  auto s = with_values({"B2", "B3", "B4", "B8", "B9"});
  struct Case {
    const char* from;
    int dr, dc;
    const char* to;
  } cases[] = {
      {"B2", 1, 0, "B4"},          // along the block
      {"B4", 1, 0, "B8"},          // to the next block
      {"B9", 1, 0, "B1048576"},    // nothing below: the sheet's edge
      {"B1048576", 1, 0, "B1048576"},
      {"A1", 0, -1, "A1"},
      {"B2", 0, 0, "B2"},
      {"B5", -1, 0, "B4"},
      {"A5", -1, 0, "A1"},
  };
  for (const auto& c : cases) EXPECT_EQ(jump(s, at(c.from), c.dr, c.dc).a1(), c.to) << c.from << " " << c.dr << c.dc;
  auto empty = model::sheet::Sheet::create("S");
  EXPECT_EQ(jump(empty, at("B2"), 0, 1).a1(), "XFD2");
  // A formula with an empty value does not stop the jump; a non-empty spilled value does.
  auto f = model::sheet::Sheet::create("S");
  f.set_cell(at("C1"), model::cell::Cell(core::value::Value(), model::cell::Formula::create("1")));
  f.spill_ranges[at("C1")] = rng("C1:E1");
  f.spill_values[at("E1")] = core::value::Value(3.0);
  f.spill_values[at("D1")] = core::value::Value();
  // C1 and D1 would count as occupied for current_region but are passed over here, where the value
  // has to be non-empty.
  EXPECT_EQ(jump(f, at("A1"), 0, 1).a1(), "E1");
}

}  // namespace selection_test
