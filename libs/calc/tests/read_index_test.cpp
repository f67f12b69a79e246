// The indexes a recalculation finds readers and spills through answer as a walk over
// everything they hold would: the arrays a pass spilled (areas meeting a range, whether a
// sheet holds any, how far they reach) and the graph's single-cell reads of a column.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "pass_host.h"

namespace read_index_test {
namespace {

using calc::recalc::CellKey;
using calc::recalc::PassSpills;
using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Array;
using core::value::Value;

Array filled(std::uint64_t rows, std::uint64_t cols, double tag) {
  return *Array::create(rows, cols, std::vector<Value>(rows * cols, Value(tag)));
}

struct Area {
  CellKey at;
  std::uint64_t rows, cols;
};

bool meets(const Area& a, std::size_t sheet, RangeRef r) {
  return a.at.sheet == sheet && a.at.cell.row <= r.end.row && a.at.cell.row + a.rows > r.start.row &&
         a.at.cell.col <= r.end.col && a.at.cell.col + a.cols > r.start.col;
}

TEST(PassSpills, FindsWhatAWalkOverEveryAreaFinds) {
  PassSpills index;
  std::map<std::uint32_t, Area> truth;
  std::uint64_t x = 88172645463325252ull;
  auto next = [&](std::uint64_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x % n;
  };
  for (int step = 0; step < 3000; ++step) {
    const auto slot = std::uint32_t(next(60));
    if (next(4) == 0) {
      index.erase(slot);
      truth.erase(slot);
    } else {
      // A slot keeps its anchor; its array may come back taller or shorter (one very tall).
      const CellKey at{slot % 2, CellRef{(slot * 37) % 400, (slot * 11) % 30}};
      const std::uint64_t rows = slot == 7 ? 300 : 1 + next(next(3) == 0 ? 40 : 4), cols = 1 + next(5);
      index.insert_or_assign(slot, at, filled(rows, cols, slot));
      truth[slot] = Area{at, rows, cols};
    }
    ASSERT_EQ(index.size(), truth.size());
    for (std::size_t sheet = 0; sheet < 3; ++sheet) {
      const CellRef a{std::uint32_t(next(500)), std::uint32_t(next(40))};
      const RangeRef r{a, CellRef{a.row + std::uint32_t(next(next(2) ? 3 : 60)), a.col + std::uint32_t(next(6))}};
      std::set<std::uint32_t> want, got;
      for (const auto& [s, area] : truth)
        if (meets(area, sheet, r)) want.insert(s);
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
  EXPECT_TRUE(index.meeting(0, RangeRef{CellRef{3, 0}, CellRef{3, 0}}, [&](auto&&...) { return ++calls > 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(index.meeting(0, RangeRef{CellRef{3, 1}, CellRef{9, 4}}, [&](auto&&...) { return true; }));
}

}  // namespace
}  // namespace read_index_test

namespace graph_points_test {
namespace {

using calc::recalc::Points;

// The graph's index of single-cell reads in one column answers as a list of every read
// would, through additions in bulk and one by one, removals and settling in between (a
// large index takes many additions before it merges them).
TEST(GraphPoints, AnswersAsAListOfEveryReadWould) {
  Points index;
  std::set<std::pair<std::uint32_t, std::uint32_t>> truth;  // (row, id)
  std::uint64_t x = 2463534242ull;
  auto next = [&](std::uint64_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x % n;
  };
  std::uint32_t id = 0;
  for (int step = 0; step < 4000; ++step) {
    const auto roll = next(10);
    if (roll == 0) {
      // A column of readers entered at once, as a fill writes them.
      const auto n = 1 + next(200), from = next(1500);
      std::uint64_t* at = index.append(n);
      for (std::uint64_t k = 0; k < n; ++k, ++id) {
        at[k] = (std::uint64_t(from + k * 3) << 32) | id;
        truth.insert({std::uint32_t(from + k * 3), id});
      }
    } else if (roll < 6) {
      const auto row = std::uint32_t(next(1500));
      index.add(row, id);
      truth.insert({row, id++});
    } else if (roll < 9 && !truth.empty()) {
      auto it = truth.lower_bound({std::uint32_t(next(1500)), 0});
      if (it == truth.end()) it = truth.begin();
      index.remove(it->first, it->second);
      truth.erase(it);
    } else {
      index.settle();
    }
    const auto lo = std::uint32_t(next(2000)), hi = lo + std::uint32_t(next(next(2) ? 4 : 100));
    std::vector<std::uint32_t> got, want;
    index.query(lo, hi, [&](std::uint32_t v) { got.push_back(v); });
    std::size_t hint = 0;
    std::vector<std::uint32_t> walked;
    index.query_from(lo, hi, hint, [&](std::uint32_t v) { walked.push_back(v); });
    for (auto it = truth.lower_bound({lo, 0}); it != truth.end() && it->first <= hi; ++it) want.push_back(it->second);
    std::sort(got.begin(), got.end());
    std::sort(walked.begin(), walked.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(got, want) << "step " << step << " rows " << lo << ".." << hi;
    ASSERT_EQ(walked, want) << "step " << step;
    ASSERT_EQ(index.live(), truth.size()) << "step " << step;
  }
}

}  // namespace
}  // namespace graph_points_test
