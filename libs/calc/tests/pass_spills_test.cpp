// The index of a pass's spilled arrays answers as a walk over every area would: the
// areas meeting a range, whether a sheet holds any, and how far they reach, through
// areas spilled, spilled again at another size and dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "calc_test_support.h"
#include "pass_host.h"

namespace pass_spills_test {
namespace {

using calc::recalc::CellKey;
using calc::recalc::PassSpills;
using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Array;
using core::value::Value;

// The tag fills every element, so a reader can tell from at(0, 0) alone which slot an array was
// stored for.
Array filled(std::uint64_t rows, std::uint64_t cols, double tag) {
  return *Array::create(rows, cols, std::vector<Value>(rows * cols, Value(tag)));
}

struct Area {
  CellKey at;
  std::uint64_t rows, cols;
};

// The range's end is inclusive, while row + rows is one past the area's last row, hence <= on one
// side and > on the other: five rows from row 2 cover 2 to 6, so a range starting at 6 meets them
// (7 > 6) and one starting at 7 does not.
bool meets(const Area& a, std::size_t sheet, RangeRef r) {
  return a.at.sheet == sheet && a.at.cell.row <= r.end.row && a.at.cell.row + a.rows > r.start.row &&
         a.at.cell.col <= r.end.col && a.at.cell.col + a.cols > r.start.col;
}

TEST(PassSpills, FindsWhatAWalkOverEveryAreaFinds) {
  PassSpills index;
  std::map<std::uint32_t, Area> truth;
  calc_test::Xorshift next{88172645463325252ull};
  for (int step = 0; step < 3000; ++step) {
    const auto slot = std::uint32_t(next(60));
    if (next(4) == 0) {
      // The slot may hold nothing at this point; erasing it must then leave the index as it was,
      // which the size check below confirms.
      index.erase(slot);
      truth.erase(slot);
    } else {
      // A slot keeps its anchor; its array may come back taller or shorter (one very tall).
      const CellKey at{slot % 2, CellRef{(slot * 37) % 400, (slot * 11) % 30}};
      // Slot 7 stands at row 259 and so always reaches row 558, far beyond its neighbours.
      const std::uint64_t rows = slot == 7 ? 300 : 1 + next(next(3) == 0 ? 40 : 4), cols = 1 + next(5);
      index.insert_or_assign(slot, at, filled(rows, cols, slot));
      truth[slot] = Area{at, rows, cols};
    }
    ASSERT_EQ(index.size(), truth.size());
    // Slots go to sheets 0 and 1 only, so sheet 2 checks the answers for a sheet that holds
    // nothing.
    for (std::size_t sheet = 0; sheet < 3; ++sheet) {
      const CellRef a{std::uint32_t(next(500)), std::uint32_t(next(40))};
      const RangeRef r{a, CellRef{a.row + std::uint32_t(next(next(2) ? 3 : 60)), a.col + std::uint32_t(next(6))}};
      std::set<std::uint32_t> want, got;
      for (const auto& [s, area] : truth)
        if (meets(area, sheet, r)) want.insert(s);
      // Returning false keeps the search going, so every area met is collected; sets make the
      // order of the calls irrelevant.
      index.meeting(sheet, r, [&](std::uint32_t s, CellRef anchor, const Array& arr) {
        EXPECT_EQ(anchor, truth[s].at.cell);
        EXPECT_EQ(arr.rows(), truth[s].rows);
        EXPECT_EQ(arr.at(0, 0), Value(double(s)));
        got.insert(s);
        return false;
      });
      ASSERT_EQ(got, want) << "step " << step << " sheet " << sheet << " " << r.a1();

      bool any = false;
      std::uint32_t last_row = 0, last_col = 0;
      for (const auto& [s, area] : truth) {
        if (area.at.sheet != sheet) continue;
        any = true;
        // Rows and columns are maximised separately, so the corner expected of reach may lie in no
        // single area.
        last_row = std::max(last_row, std::uint32_t(area.at.cell.row + area.rows - 1));
        last_col = std::max(last_col, std::uint32_t(area.at.cell.col + area.cols - 1));
      }
      ASSERT_EQ(index.any_on(sheet), any);
      if (any) {
        ASSERT_EQ(index.reach(sheet), (CellRef{last_row, last_col})) << "step " << step;
      } else {
        ASSERT_FALSE(index.reach(sheet));
      }
    }
  }
}

TEST(PassSpills, AFoundAreaStopsTheSearch) {
  PassSpills index;
  index.insert_or_assign(1, CellKey{0, CellRef{0, 0}}, filled(5, 1, 1));
  index.insert_or_assign(2, CellKey{0, CellRef{2, 0}}, filled(5, 1, 2));
  int calls = 0;
  // Row 3 lies in both areas (rows 0 to 4 and 2 to 6), so a second call would follow if true did
  // not end the search.
  EXPECT_TRUE(index.meeting(0, RangeRef{CellRef{3, 0}, CellRef{3, 0}}, [&](auto&&...) { return ++calls > 0; }));
  EXPECT_EQ(calls, 1);
  // The rows overlap but both areas fill column 0 only, so the callback never runs and the result
  // is false.
  EXPECT_FALSE(index.meeting(0, RangeRef{CellRef{3, 1}, CellRef{9, 4}}, [&](auto&&...) { return true; }));
}

}  // namespace
}  // namespace pass_spills_test
