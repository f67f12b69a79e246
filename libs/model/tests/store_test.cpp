#include "model/store.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <new>
#include <numeric>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/band_pool.h"

// Counts heap allocations so that a test can show what a clone allocates.
namespace store_test_alloc {
std::atomic<std::uint64_t> g_news{0};
}
void* operator new(std::size_t n) {
  store_test_alloc::g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
// The library's nothrow form (std::stable_sort's buffer) must come from the same heap
// as the replaced delete that frees it.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  store_test_alloc::g_news.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace store_test {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Value;
using model::cell::Cell;
using model::store::CellStore;

Cell num(double x, std::uint32_t style = 0) { return Cell(Value(x), {}, style); }
RangeRef rng(const char* a1) { return *RangeRef::parse(a1); }
CellRef at(const char* a1) { return *CellRef::parse(a1); }

std::vector<CellRef> positions(const CellStore& s) {
  std::vector<CellRef> out;
  for (auto [pos, cell] : s.iter()) out.push_back(pos);
  return out;
}

// Every tile spans columns apart from its neighbours' and holds just the cells of its
// columns, and a tile spanning more than one tile column holds at most kJoinCells cells.
void expect_tiles_hold(const CellStore& s, const std::string& name) {
  using model::store::kBandCols;
  const auto used = s.used_range();
  std::size_t total = 0;
  for (std::uint32_t b = 0; used && b <= used->end.row / 64; ++b) {
    const auto spans = s.tile_spans(b);
    for (std::size_t k = 0; k < spans.size(); ++k) {
      const auto& t = spans[k];
      ASSERT_LE(t.col, t.last) << name << " band " << b;
      if (k > 0) {
        ASSERT_LT(spans[k - 1].last, t.col) << name << " band " << b;
      }
      if (t.last > t.col) {
        ASSERT_LE(t.cells, model::store::kJoinCells) << name << " band " << b << " tile " << t.col;
      }
      std::size_t in = 0;
      for ([[maybe_unused]] auto item : s.iter_range(RangeRef{{b * 64, t.col * kBandCols}, {b * 64 + 63, t.last * kBandCols + kBandCols - 1}})) ++in;
      ASSERT_EQ(in, t.cells) << name << " band " << b << " tile " << t.col;
      total += t.cells;
    }
  }
  ASSERT_EQ(total, s.len()) << name;
}

TEST(CellStore, BlankCellsAreNeverStored) {
  CellStore s;
  s.set(at("B2"), Cell());
  EXPECT_EQ(s.len(), 0u);
  EXPECT_EQ(s.band_count(), 0u);
  s.set(at("B2"), num(1));
  s.set(at("B3"), num(2));
  s.set(at("B70"), num(3));
  EXPECT_EQ(s.len(), 3u);
  EXPECT_EQ(s.band_count(), 2u);
  s.set(at("B70"), Cell());
  EXPECT_EQ(s.len(), 2u);
  EXPECT_EQ(s.band_count(), 1u);
  EXPECT_EQ(s.get(at("B70")), nullptr);
  EXPECT_FALSE(s.remove(at("Z9")).has_value());
  auto r = s.remove(at("B2"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->value, Value(1.0));
  EXPECT_EQ(s.len(), 1u);
  EXPECT_TRUE(s.row(1, 0, 100).empty());  // the emptied row is gone
}

// Many cells in any order: the same store as setting them one by one.
TEST(CellStore, PutAllMatchesOneByOne) {
  std::mt19937 gen(3);
  CellStore bulk, single;
  for (std::uint32_t r = 0; r < 300; r += 3) {
    bulk.set({r, 1}, num(r));
    single.set({r, 1}, num(r));
  }
  std::vector<std::pair<CellRef, Cell>> items;
  for (int i = 0; i < 500; ++i) {
    CellRef at{static_cast<std::uint32_t>(gen() % 400), static_cast<std::uint32_t>(gen() % 5)};
    Cell c = i % 7 == 0 ? Cell() : num(i);
    items.emplace_back(at, c);
    single.set(at, c);
  }
  bulk.put_all(items);
  EXPECT_EQ(bulk.len(), single.len());
  EXPECT_TRUE(bulk == single);
  EXPECT_EQ(positions(bulk), positions(single));
}

TEST(CellStore, StyleOnlyCells) {
  CellStore s;
  s.set(at("C5"), Cell(Value(), {}, 7));
  EXPECT_EQ(s.len(), 1u);
  EXPECT_FALSE(s.has(at("C5")));
  ASSERT_NE(s.get(at("C5")), nullptr);
  EXPECT_EQ(s.get(at("C5"))->style, 7u);
  EXPECT_EQ(s.used_range(), rng("C5:C5"));
  EXPECT_EQ(CellStore().used_range(), std::nullopt);
  s.set(at("A9"), num(1));
  s.set(at("E2"), num(1));
  EXPECT_EQ(s.used_range(), rng("A2:E9"));
}

TEST(CellStore, ReplaceKeepsLenAndOrder) {
  CellStore s;
  for (const char* a : {"D1", "B1", "C1", "A2", "B200", "A1"}) s.set(at(a), num(1));
  s.set(at("C1"), num(5));
  EXPECT_EQ(s.len(), 6u);
  EXPECT_EQ(positions(s), (std::vector<CellRef>{at("A1"), at("B1"), at("C1"), at("D1"), at("A2"), at("B200")}));
  auto row = s.row(0, 1, 2);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0].col, 1u);
  EXPECT_EQ(row[1].cell.value, Value(5.0));
  EXPECT_TRUE(s.row(5, 0, 100).empty());
}

TEST(CellStore, IterRangeVisitsOnlyTheRange) {
  CellStore s;
  for (std::uint32_t r = 0; r < 300; r += 7)
    for (std::uint32_t c = 0; c < 20; c += 3) s.set({r, c}, num(r * 100 + c));
  std::vector<CellRef> got;
  for (auto [pos, cell] : s.iter_range(rng("B64:G130"))) {
    got.push_back(pos);
    EXPECT_EQ(cell.value, Value(double(pos.row * 100 + pos.col)));
  }
  std::vector<CellRef> want;
  for (std::uint32_t r = 0; r < 300; r += 7)
    for (std::uint32_t c = 0; c < 20; c += 3)
      if (r >= 63 && r <= 129 && c >= 1 && c <= 6) want.push_back({r, c});
  EXPECT_EQ(got, want);
  int n = 0;
  for (auto item : s.iter_range(rng("A1000:Z2000"))) (void)item, ++n;
  EXPECT_EQ(n, 0);
}

TEST(CellStore, GetMutCopiesOnlyExistingCellsBand) {
  CellStore a;
  a.set(at("A1"), num(1));
  CellStore b = a;
  auto before = CellStore::band_copies();
  EXPECT_EQ(b.get_mut(at("B1")), nullptr);
  EXPECT_EQ(CellStore::band_copies(), before);
  EXPECT_TRUE(a.shares_band(b, 0));
  Cell* c = b.get_mut(at("A1"));
  ASSERT_NE(c, nullptr);
  c->value = Value(2.0);
  EXPECT_EQ(CellStore::band_copies(), before + 1);
  EXPECT_EQ(a.get(at("A1"))->value, Value(1.0));
  EXPECT_EQ(b.diff(a), std::vector<CellRef>{at("A1")});
}

TEST(CellStore, MillionCellCloneSharesEveryBand) {
  CellStore s;
  for (std::uint32_t r = 0; r < 100'000; ++r)
    for (std::uint32_t c = 0; c < 10; ++c) s.set({r, c}, num(r + c));
  ASSERT_EQ(s.len(), 1'000'000u);
  auto copies = CellStore::band_copies();
  auto news = store_test_alloc::g_news.load();
  CellStore clone = s;
  EXPECT_LE(store_test_alloc::g_news.load() - news, 2u);  // the two index tables only, no tile, no cell
  EXPECT_EQ(CellStore::band_copies(), copies);
  for (std::uint32_t b = 0; b < s.band_count(); ++b) ASSERT_TRUE(clone.shares_band(s, b));
  EXPECT_TRUE(clone.diff(s).empty());

  clone.set({50'000, 3}, num(-1));
  EXPECT_EQ(CellStore::band_copies(), copies + 1);
  EXPECT_EQ(clone.diff(s), (std::vector<CellRef>{CellRef{50'000, 3}}));
  EXPECT_EQ(s.get({50'000, 3})->value, Value(50'003.0));
  EXPECT_FALSE(clone.shares_band(s, 50'000 / 64));
  EXPECT_TRUE(clone.shares_band(s, 50'000 / 64 + 1));
}

TEST(CellStore, DiffOrderAndEquality) {
  CellStore a, b;
  a.set(at("B1"), num(1));
  a.set(at("C1"), num(2));
  b.set(at("A1"), num(9));  // only in the other: listed after this store's cells
  b.set(at("C1"), num(2, 4));  // same value, other style
  EXPECT_EQ(a.diff(b), (std::vector<CellRef>{at("B1"), at("C1"), at("A1")}));
  a.set(at("C1"), num(2, 4));
  b.set(at("B1"), num(1));
  b.remove(at("A1"));
  EXPECT_TRUE(a.diff(b).empty());
  EXPECT_EQ(a, b);
  // Texts compare byte for byte.
  a.set(at("D1"), Cell(Value("abc")));
  b.set(at("D1"), Cell(Value("ABC")));
  EXPECT_EQ(a.diff(b), std::vector<CellRef>{at("D1")});
}

TEST(CellStore, ShiftRowsReportsCellsPushedOffTheSheet) {
  CellStore s;
  s.set({core::addr::kLastRow, 2}, num(1));
  s.set({10, 0}, num(2));
  s.set({9, 0}, num(3));
  auto rep = s.shift_rows(10, 1);
  EXPECT_EQ(rep.lost, (std::vector<CellRef>{CellRef{core::addr::kLastRow, 2}}));
  EXPECT_EQ(s.len(), 2u);
  EXPECT_EQ(s.get({11, 0})->value, Value(2.0));
  EXPECT_EQ(s.get({9, 0})->value, Value(3.0));
  EXPECT_EQ(s.get({core::addr::kLastRow, 2}), nullptr);
  auto up = s.shift_rows(5, -10);
  EXPECT_EQ(up.lost, (std::vector<CellRef>{CellRef{9, 0}}));
  EXPECT_EQ(s.get({1, 0})->value, Value(2.0));
  EXPECT_EQ(s.len(), 1u);
}

TEST(CellStore, ShiftsLeaveSnapshotsAlone) {
  CellStore a;
  for (std::uint32_t r = 0; r < 300; ++r) a.set({r, r % 7}, num(r));
  const CellStore snap = a;
  a.shift_rows(70, 65);
  a.shift_cols(3, 2);
  ASSERT_NE(snap.get({299, 5}), nullptr);
  EXPECT_EQ(snap.get({299, 5})->value, Value(299.0));
  ASSERT_NE(a.get({299 + 65, 7}), nullptr);
  EXPECT_EQ(a.get({299 + 65, 7})->value, Value(299.0));
  EXPECT_EQ(a.get({69, 6}), nullptr);  // above the row shift; column 6 moved to 8
  ASSERT_NE(a.get({69, 8}), nullptr);
  EXPECT_EQ(a.get({69, 8})->value, Value(69.0));
  EXPECT_EQ(a.len(), snap.len());
}

TEST(CellStore, PutSortedReplacesAndSkipsBlanks) {
  CellStore s;
  s.set(at("B2"), num(1));
  s.set(at("C3"), num(2));
  std::vector<std::pair<CellRef, Cell>> items;
  items.emplace_back(at("A2"), num(5));
  items.emplace_back(at("B2"), num(6));
  items.emplace_back(at("B3"), Cell());
  s.put_sorted(std::move(items));
  EXPECT_EQ(s.get(at("A2"))->value, Value(5.0));
  EXPECT_EQ(s.get(at("B2"))->value, Value(6.0));
  EXPECT_EQ(s.get(at("B3")), nullptr);
  EXPECT_EQ(s.len(), 3u);
}

TEST(CellStore, ShiftColsOverwritesUnmovedCells) {
  CellStore s;
  s.set(at("F1"), num(5));  // column 5
  s.set(at("C1"), num(2));  // column 2, not moved: overwritten
  s.set(at("B1"), num(1));  // column 1, untouched
  auto rep = s.shift_cols(5, -3);
  EXPECT_FALSE(rep.lost_any());
  EXPECT_EQ(s.get(at("C1"))->value, Value(5.0));
  EXPECT_EQ(s.get(at("B1"))->value, Value(1.0));
  EXPECT_EQ(s.get(at("F1")), nullptr);
  EXPECT_EQ(s.len(), 2u);
  auto off = s.shift_cols(0, -2);
  EXPECT_EQ(off.lost, std::vector<CellRef>{at("B1")});
  EXPECT_EQ(s.get(at("A1"))->value, Value(5.0));
}

TEST(CellStore, ShiftInBlocksTakesEitherOrder) {
  auto make = [] {
    CellStore s;
    for (const char* a : {"A5", "B5", "C5", "D5", "B2", "C9"}) s.set(at(a), num(1));
    return s;
  };
  CellStore x = make(), y = make();
  x.shift_rows_in_cols(3, 1, 4, 2);
  y.shift_rows_in_cols(1, 3, 4, 2);
  EXPECT_EQ(positions(x), positions(y));
  EXPECT_EQ(positions(x), (std::vector<CellRef>{at("B2"), at("A5"), at("B7"), at("C7"), at("D7"), at("C11")}));
  CellStore p = make(), q = make();
  p.shift_cols_in_rows(8, 4, 2, 1);
  q.shift_cols_in_rows(4, 8, 2, 1);
  EXPECT_EQ(positions(p), positions(q));
  EXPECT_EQ(positions(p), (std::vector<CellRef>{at("B2"), at("A5"), at("B5"), at("D5"), at("E5"), at("D9")}));
  auto rep = p.shift_cols_in_rows(4, 4, 0, 16383);
  EXPECT_EQ(rep.lost.size(), 3u);  // B5, D5, E5; A5 lands on XFD5
  EXPECT_EQ(p.get({4, 16383})->value, Value(1.0));
}

TEST(CellStore, TakeRange) {
  CellStore s;
  for (const char* a : {"A1", "B2", "C3", "B70", "Z2"}) s.set(at(a), num(1));
  auto taken = s.take_range(rng("B1:C70"));
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].first, at("B2"));
  EXPECT_EQ(taken[1].first, at("C3"));
  EXPECT_EQ(taken[2].first, at("B70"));
  EXPECT_EQ(s.len(), 2u);
  EXPECT_EQ(s.band_count(), 1u);
}

TEST(CellStore, EraseRangeLeavesSharedCopiesAlone) {
  CellStore s;
  for (const char* a : {"A1", "B2", "C3", "B70", "Z2"}) s.set(at(a), num(1));
  CellStore before = s;
  s.erase_range(rng("B1:C70"));
  EXPECT_EQ(positions(s), (std::vector<CellRef>{at("A1"), at("Z2")}));
  EXPECT_EQ(s.len(), 2u);
  EXPECT_EQ(s.band_count(), 1u);
  EXPECT_EQ(before.len(), 5u);
  EXPECT_EQ(before.get(at("B70"))->value, Value(1.0));
}

TEST(CellStore, SetSortedMergesIntoSharedBands) {
  CellStore s;
  for (const char* a : {"A1", "C1", "B2", "A70"}) s.set(at(a), num(1));
  CellStore before = s;
  std::vector<std::pair<CellRef, Cell>> items;
  for (const char* a : {"B1", "C1", "A2", "A65", "D200"}) items.emplace_back(at(a), num(2));
  s.set_sorted(std::move(items));
  EXPECT_EQ(positions(s), (std::vector<CellRef>{at("A1"), at("B1"), at("C1"), at("A2"), at("B2"), at("A65"), at("A70"),
                                                at("D200")}));
  EXPECT_EQ(s.len(), 8u);
  EXPECT_EQ(s.get(at("C1"))->value, Value(2.0));
  EXPECT_EQ(s.get(at("A1"))->value, Value(1.0));
  EXPECT_EQ(before.len(), 4u);  // the copy kept its bands
  EXPECT_EQ(before.get(at("C1"))->value, Value(1.0));
  EXPECT_EQ(before.get(at("B1")), nullptr);
}

// A band built by a reader: rows with gaps between them, into an empty slot (taken as
// is, lookups by the dense-row shortcut included) and into a band a snapshot shares.
TEST(CellStore, SetBandInstallsOrMerges) {
  using model::store::BandCells;
  auto band_of = [](std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> cells, double v) {
    BandCells out;
    for (auto [local, col] : cells) out.add(local, col, num(v));
    return out;
  };
  CellStore s;
  s.set_band(1, band_of({{0, 0}, {0, 1}, {0, 2}, {3, 5}, {63, 1}}, 1));
  EXPECT_EQ(positions(s), (std::vector<CellRef>{at("A65"), at("B65"), at("C65"), at("F68"), at("B128")}));
  EXPECT_EQ(s.len(), 5u);
  EXPECT_EQ(s.get(at("C65"))->value, Value(1.0));
  EXPECT_EQ(s.get(at("D65")), nullptr);
  EXPECT_EQ(s.get(at("F68"))->value, Value(1.0));
  EXPECT_EQ(s.used_range(), rng("A65:F128"));

  CellStore before = s;
  s.set_band(1, band_of({{0, 1}, {2, 0}}, 2));
  EXPECT_EQ(positions(s),
            (std::vector<CellRef>{at("A65"), at("B65"), at("C65"), at("A67"), at("F68"), at("B128")}));
  EXPECT_EQ(s.len(), 6u);
  EXPECT_EQ(s.get(at("B65"))->value, Value(2.0));
  EXPECT_EQ(before.len(), 5u);
  EXPECT_EQ(before.get(at("B65"))->value, Value(1.0));

  s.set_band(40, band_of({}, 3));
  EXPECT_EQ(s.band_count(), 1u);
  EXPECT_EQ(s.used_range(), rng("A65:F128"));
}

// Writing a band over stored cells, against a plain map: rows with and without new
// cells, new cells replacing, between and beside stored ones, blank cells removing, and
// the band either private (merged in place) or shared with a snapshot that must not change.
TEST(CellStore, MergeBandMatchesReference) {
  using model::store::kBandRows;
  std::mt19937 gen(2024);
  for (int round = 0; round < 300; ++round) {
    const bool shared = round % 2, blanks = round % 3 == 0, sparse_old = round % 5 == 0;
    const std::uint32_t band = 1 + gen() % 3, cols = 2 + gen() % 12;
    // Later rounds spread the columns over several tiles (a reader's band of a wide sheet).
    const std::uint32_t step = round < 200 ? 1 : 7;
    CellStore s;
    std::map<CellRef, double> ref;
    for (std::uint32_t r = 0; r < 4 * kBandRows; ++r)
      for (std::uint32_t c = 0; c < cols; ++c)
        if (gen() % (sparse_old ? 9 : 3) == 0) {
          s.set({r, c * step}, num(double(r * 100 + c)));
          ref[{r, c * step}] = double(r * 100 + c);
        }
    model::store::BandCells cells;
    for (std::uint32_t l = 0; l < kBandRows; ++l) {
      if (gen() % 4 == 0) continue;  // a row left alone
      for (std::uint32_t c = 0; c < cols; ++c) {
        if (gen() % 2) continue;
        const CellRef p{band * kBandRows + l, c * step};
        if (blanks && gen() % 3 == 0) {
          cells.add(l, c * step, Cell());
          ref.erase(p);
        } else {
          cells.add(l, c * step, num(-double(l * 100 + c)));
          ref[p] = -double(l * 100 + c);
        }
      }
    }
    std::map<CellRef, double> old_ref;
    for (auto [p, c] : s.iter()) old_ref[p] = c.value.as_number();
    CellStore snapshot;
    if (shared) snapshot = s;
    const auto copies = CellStore::band_copies();
    s.merge_band(band, std::move(cells));
    if (!shared) {
      EXPECT_EQ(CellStore::band_copies(), copies) << round;
    }
    std::vector<CellRef> want;
    for (auto& [p, v] : ref) want.push_back(p);
    ASSERT_EQ(positions(s), want) << round;
    ASSERT_EQ(s.len(), ref.size()) << round;
    for (std::uint32_t r = band * kBandRows; r < (band + 1) * kBandRows; ++r)
      for (std::uint32_t c = 0; c <= cols * step; ++c) {
        auto it = ref.find({r, c});
        const Cell* got = s.get({r, c});
        ASSERT_EQ(got != nullptr, it != ref.end()) << round << " " << CellRef{r, c}.a1();
        if (got) {
          ASSERT_EQ(got->value, Value(it->second)) << round << " " << CellRef{r, c}.a1();
        }
      }
    if (shared) {
      std::map<CellRef, double> kept;
      for (auto [p, c] : snapshot.iter()) kept[p] = c.value.as_number();
      ASSERT_EQ(kept, old_ref) << round;
    }
  }
}

// Blank cells alone remove what they land on; a band left empty is dropped.
TEST(CellStore, MergeBandOfBlanksEmptiesTheBand) {
  CellStore s;
  s.set(at("A1"), num(1));
  s.set(at("B65"), num(2));
  model::store::BandCells cells;
  cells.add(0, 1, Cell());
  cells.add(0, 2, Cell());
  s.merge_band(1, std::move(cells));
  EXPECT_EQ(positions(s), (std::vector<CellRef>{at("A1")}));
  EXPECT_EQ(s.len(), 1u);
  EXPECT_EQ(s.band_count(), 1u);
  EXPECT_EQ(s.used_range(), rng("A1:A1"));
}

// A reference model written straight from the rules (an ordered map, cell by cell).
struct Reference {
  std::map<CellRef, double> cells;
  std::vector<CellRef> shift(bool rows, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0, std::uint32_t c1,
                             std::int64_t delta) {
    std::vector<std::pair<CellRef, double>> lifted;
    for (auto it = cells.begin(); it != cells.end();) {
      if (it->first.row >= r0 && it->first.row <= r1 && it->first.col >= c0 && it->first.col <= c1) {
        lifted.push_back(*it);
        it = cells.erase(it);
      } else {
        ++it;
      }
    }
    std::vector<CellRef> lost;
    for (auto [p, v] : lifted) {
      std::int64_t n = std::int64_t(rows ? p.row : p.col) + delta;
      if (n < 0 || n > (rows ? 1048575 : 16383)) {
        lost.push_back(p);
        continue;
      }
      CellRef q = p;
      (rows ? q.row : q.col) = std::uint32_t(n);
      cells[q] = v;
    }
    return lost;
  }
};

TEST(CellStore, MatchesReferenceModelUnderRandomEdits) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    CellStore s;
    Reference ref;
    std::vector<CellStore> snapshots;
    std::vector<std::map<CellRef, double>> ref_snaps;
    const std::uint32_t rows = round % 2 ? 300 : 1048576, cols = round % 3 ? 40 : 16384;
    auto pick_row = [&]() -> std::uint32_t { return rng() % 4 == 0 ? rows - 1 - rng() % 3 : rng() % std::min(rows, 300u); };
    auto pick_col = [&]() -> std::uint32_t { return rng() % 4 == 0 ? cols - 1 - rng() % 3 : rng() % std::min(cols, 40u); };
    for (int step = 0; step < 300; ++step) {
      int op = rng() % 22;
      if (op < 10) {
        CellRef p{pick_row(), pick_col()};
        double v = double(rng() % 1000);
        s.set(p, num(v));
        ref.cells[p] = v;
      } else if (op < 13) {
        CellRef p{pick_row(), pick_col()};
        bool had = ref.cells.erase(p) > 0;
        EXPECT_EQ(s.remove(p).has_value(), had);
      } else if (op < 17) {
        std::int64_t delta = std::int64_t(rng() % 9) - 4;
        if (rng() % 5 == 0) delta *= 300000;
        std::uint32_t first_r = pick_row(), first_c = pick_col(), a = pick_col(), b = pick_col(), ra = pick_row(),
                      rb = pick_row();
        std::vector<CellRef> want, got;
        switch (rng() % 4) {
          case 0:
            want = ref.shift(true, first_r, 1048575, 0, 16383, delta);
            got = s.shift_rows(first_r, delta).lost;
            break;
          case 1:
            want = ref.shift(false, 0, 1048575, first_c, 16383, delta);
            got = s.shift_cols(first_c, delta).lost;
            break;
          case 2:
            want = ref.shift(true, first_r, 1048575, std::min(a, b), std::max(a, b), delta);
            got = s.shift_rows_in_cols(a, b, first_r, delta).lost;
            break;
          default:
            want = ref.shift(false, std::min(ra, rb), std::max(ra, rb), first_c, 16383, delta);
            got = s.shift_cols_in_rows(ra, rb, first_c, delta).lost;
            break;
        }
        if (delta == 0) want.clear();
        ASSERT_EQ(got, want) << round << ":" << step;
      } else if (op < 18) {
        RangeRef r{{pick_row(), pick_col()}, {pick_row(), pick_col()}};
        auto taken = s.take_range(r);
        RangeRef n{{std::min(r.start.row, r.end.row), std::min(r.start.col, r.end.col)},
                   {std::max(r.start.row, r.end.row), std::max(r.start.col, r.end.col)}};
        std::vector<CellRef> want;
        for (auto it = ref.cells.begin(); it != ref.cells.end();)
          if (n.contains(it->first)) want.push_back(it->first), it = ref.cells.erase(it);
          else ++it;
        std::vector<CellRef> got;
        for (auto& [p, c] : taken) got.push_back(p);
        ASSERT_EQ(got, want);
      } else if (op >= 20) {
        std::uint32_t r0 = pick_row(), c0 = pick_col(), c1 = pick_col();
        if (c0 > c1) std::swap(c0, c1);
        const std::uint32_t r1 = std::min<std::uint32_t>(1048575, r0 + rng() % 200);
        std::vector<std::uint32_t> order(r1 - r0 + 1);
        std::iota(order.begin(), order.end(), 0u);
        std::shuffle(order.begin(), order.end(), rng);
        ASSERT_TRUE(s.permute_rows(r0, r1, c0, c1, order));
        std::map<CellRef, double> next;
        for (auto& [p, v] : ref.cells)
          if (p.row < r0 || p.row > r1 || p.col < c0 || p.col > c1) next[p] = v;
        for (std::uint32_t k = 0; k < order.size(); ++k)
          for (auto it = ref.cells.lower_bound(CellRef{r0 + order[k], c0});
               it != ref.cells.end() && it->first.row == r0 + order[k] && it->first.col <= c1; ++it)
            next[CellRef{r0 + k, it->first.col}] = it->second;
        ref.cells = std::move(next);
      } else {
        snapshots.push_back(s);
        ref_snaps.push_back(ref.cells);
      }
      ASSERT_EQ(s.len(), ref.cells.size()) << round << ":" << step;
      if (step % 25 == 0) expect_tiles_hold(s, std::to_string(round) + ":" + std::to_string(step));
    }
    expect_tiles_hold(s, std::to_string(round));
    std::vector<CellRef> want;
    for (auto& [p, v] : ref.cells) want.push_back(p);
    ASSERT_EQ(positions(s), want);
    for (auto& [p, v] : ref.cells) ASSERT_EQ(s.get(p)->value, Value(v));
    for (int k = 0; k < 20; ++k) {
      RangeRef r{{pick_row(), pick_col()}, {pick_row(), pick_col()}};
      RangeRef n{{std::min(r.start.row, r.end.row), std::min(r.start.col, r.end.col)},
                 {std::max(r.start.row, r.end.row), std::max(r.start.col, r.end.col)}};
      std::vector<CellRef> in_range, got;
      for (auto& [p, v] : ref.cells)
        if (n.contains(p)) in_range.push_back(p);
      for (auto [p, c] : s.iter_range(r)) got.push_back(p);
      ASSERT_EQ(got, in_range);
      std::uint32_t row = pick_row(), c0 = pick_col(), c1 = pick_col();
      std::vector<std::uint32_t> row_cols, want_cols;
      for (const auto e : s.row(row, c0, c1)) row_cols.push_back(e.col);
      for (auto& [p, v] : ref.cells)
        if (p.row == row && p.col >= c0 && p.col <= c1) want_cols.push_back(p.col);
      ASSERT_EQ(row_cols, want_cols);
    }
    // Snapshots kept their contents, and diff against them matches a plain comparison.
    for (std::size_t k = 0; k < snapshots.size(); ++k) {
      std::vector<CellRef> snap_pos;
      for (auto& [p, v] : ref_snaps[k]) snap_pos.push_back(p);
      ASSERT_EQ(positions(snapshots[k]), snap_pos);
      auto d = s.diff(snapshots[k]);
      std::set<CellRef> got(d.begin(), d.end());
      ASSERT_EQ(got.size(), d.size());
      std::set<CellRef> expect;
      for (auto& [p, v] : ref.cells) {
        auto it = ref_snaps[k].find(p);
        if (it == ref_snaps[k].end() || it->second != v) expect.insert(p);
      }
      for (auto& [p, v] : ref_snaps[k])
        if (!ref.cells.count(p)) expect.insert(p);
      ASSERT_EQ(got, expect);
    }
    if (!ref.cells.empty()) {
      std::uint32_t r0 = UINT32_MAX, r1 = 0, c0 = UINT32_MAX, c1 = 0;
      for (auto& [p, v] : ref.cells)
        r0 = std::min(r0, p.row), r1 = std::max(r1, p.row), c0 = std::min(c0, p.col), c1 = std::max(c1, p.col);
      EXPECT_EQ(s.used_range(), (RangeRef{CellRef{r0, c0}, CellRef{r1, c1}}));
    }
  }
}

// Closing up kept rows gives what moving them up and clearing the rest gives, leaves
// cells beside the columns and a snapshot alone, and refuses a list out of order.
// Every way the store shows a cell agrees with the reference: positions, lookups around
// and between the cells (the last column included), row spans and rectangles that start
// and end inside rows, and the used range.
void expect_same(const CellStore& s, const std::map<CellRef, double>& ref, const std::string& name) {
  std::vector<CellRef> want;
  for (auto& [p, v] : ref) want.push_back(p);
  ASSERT_EQ(positions(s), want) << name;
  ASSERT_EQ(s.len(), ref.size()) << name;
  std::set<std::uint32_t> rows, cols{0, 16382, 16383};
  for (auto& [p, v] : ref) {
    rows.insert(p.row), rows.insert(p.row + 1);
    if (p.row > 0) rows.insert(p.row - 1);
    for (std::uint32_t c = p.col > 1 ? p.col - 2 : 0; c <= std::min(p.col + 2, 16383u); ++c) cols.insert(c);
  }
  for (std::uint32_t r : rows)
    for (std::uint32_t c : cols) {
      auto it = ref.find({r, c});
      const Cell* got = s.get({r, c});
      ASSERT_EQ(got != nullptr, it != ref.end()) << name << " " << CellRef{r, c}.a1();
      if (got) {
        ASSERT_EQ(got->value, Value(it->second)) << name << " " << CellRef{r, c}.a1();
      }
    }
  const std::vector<std::uint32_t> edges(cols.begin(), cols.end());
  for (std::uint32_t r : rows)
    for (std::size_t a = 0; a < edges.size(); a += 3)
      for (std::size_t b = a; b < edges.size(); b += 4) {
        std::vector<std::pair<std::uint32_t, double>> got, expect;
        for (const auto e : s.row(r, edges[a], edges[b])) got.emplace_back(e.col, e.cell.value.as_number());
        for (auto it = ref.lower_bound({r, edges[a]}); it != ref.end() && it->first.row == r && it->first.col <= edges[b]; ++it)
          expect.emplace_back(it->first.col, it->second);
        ASSERT_EQ(got, expect) << name << " row " << r << " " << edges[a] << ".." << edges[b];
      }
  if (!ref.empty()) {
    const std::uint32_t r0 = ref.begin()->first.row, r1 = ref.rbegin()->first.row;
    for (std::uint32_t c0 : {1u, 2u, 3u})
      for (std::uint32_t c1 : {c0, c0 + 2, 16383u}) {
        std::vector<CellRef> got, expect;
        for (auto [p, c] : s.iter_range(RangeRef{{r0, c0}, {r1, c1}})) got.push_back(p);
        for (auto& [p, v] : ref)
          if (p.col >= c0 && p.col <= c1) expect.push_back(p);
        ASSERT_EQ(got, expect) << name << " columns " << c0 << ".." << c1;
      }
    std::uint32_t left = 16383, right = 0;
    for (auto& [p, v] : ref) left = std::min(left, p.col), right = std::max(right, p.col);
    ASSERT_EQ(s.used_range(), (RangeRef{{r0, left}, {r1, right}})) << name;
  } else {
    ASSERT_EQ(s.used_range(), std::nullopt) << name;
  }
}

// A band built cell by cell keeps its cells' columns only once a row has a gap; either
// way each cell is found at its column, and a band joined from two pieces (a reader's
// pieces of text cut between rows) reads as one.
TEST(BandCells, KeepsColumnsOnlyForRowsWithGaps) {
  using model::store::BandCells;
  using Cells = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // (row in the band, column)
  struct Case {
    const char* name;
    Cells first, second;  // the second piece, when not empty, is appended to the first
    bool columns_kept;
  };
  const Case cases[] = {
      {"rows without gaps", {{0, 0}, {0, 1}, {0, 2}, {1, 5}, {1, 6}, {63, 16383}}, {}, false},
      {"one cell per row, each at another column", {{0, 7}, {2, 0}, {3, 16383}}, {}, false},
      {"a gap in a later row", {{0, 0}, {0, 1}, {4, 3}, {4, 5}, {4, 6}}, {}, true},
      {"a gap before the last column", {{9, 16381}, {9, 16383}}, {}, true},
      {"two pieces without gaps", {{0, 0}, {0, 1}, {1, 0}}, {{2, 4}, {2, 5}, {63, 1}}, false},
      {"a piece with a gap after one without", {{0, 0}, {0, 1}}, {{5, 1}, {5, 3}}, true},
      {"a piece without gaps after one with", {{0, 0}, {0, 9}}, {{5, 1}, {5, 2}, {6, 8}}, true},
  };
  for (const Case& c : cases) {
    auto build = [](const Cells& cells) {
      BandCells b;
      for (auto [local, col] : cells) b.add(local, col, num(local * 100000.0 + col));
      return b;
    };
    BandCells b = build(c.first);
    if (!c.second.empty()) b.append(build(c.second));
    b.close();
    Cells all = c.first;
    all.insert(all.end(), c.second.begin(), c.second.end());
    ASSERT_EQ(b.size(), all.size()) << c.name;
    EXPECT_EQ(!b.cols.empty(), c.columns_kept) << c.name;
    for (std::uint32_t i = 0; i < all.size(); ++i) {
      auto [local, col] = all[i];
      EXPECT_EQ(b.find(local, col), i) << c.name << " " << local << ":" << col;
      EXPECT_EQ(b.col(local, i), col) << c.name;
      EXPECT_EQ(b.cells[i].value, Value(local * 100000.0 + col)) << c.name;
      EXPECT_EQ(b.lower(local, col), i) << c.name;
      if (col > 0 && (i == 0 || all[i - 1] != std::pair{local, col - 1})) {
        EXPECT_EQ(b.find(local, col - 1), UINT32_MAX) << c.name << " left of " << local << ":" << col;
      }
      if (col < 16383 && (i + 1 == all.size() || all[i + 1] != std::pair{local, col + 1})) {
        EXPECT_EQ(b.find(local, col + 1), UINT32_MAX) << c.name << " right of " << local << ":" << col;
      }
    }
    for (std::uint32_t local = 0; local < model::store::kBandRows; ++local) {
      std::uint32_t n = 0;
      for (auto [l, col] : all) n += l == local;
      EXPECT_EQ(b.end_of(local) - b.begin_of(local), n) << c.name << " row " << local;
    }
  }
}

// The row index covers just the rows from the first holding a cell to the last: cells put
// above or below it, taken from its ends or from the middle, and pieces appended after a
// gap of empty rows, leave every row reading as a plain map of its cells, and copies
// keep their own rows.
TEST(BandCells, RowIndexSpansTheRowsInUse) {
  using model::store::BandCells;
  using Ref = std::map<std::pair<std::uint32_t, std::uint32_t>, double>;
  auto expect_same = [](const BandCells& b, const Ref& ref, const std::string& name) {
    ASSERT_EQ(b.size(), ref.size()) << name;
    if (ref.empty()) {
      EXPECT_EQ(b.row_hi(), b.row_lo()) << name;
    } else {
      EXPECT_EQ(b.row_lo(), ref.begin()->first.first) << name;
      EXPECT_EQ(b.row_hi(), ref.rbegin()->first.first + 1) << name;
    }
    std::uint32_t i = 0;
    for (std::uint32_t local = 0; local < model::store::kBandRows; ++local) {
      ASSERT_EQ(b.begin_of(local), i) << name << " row " << local;
      for (auto it = ref.lower_bound({local, 0}); it != ref.end() && it->first.first == local; ++it, ++i) {
        const std::uint32_t col = it->first.second;
        ASSERT_EQ(b.find(local, col), i) << name << " " << local << ":" << col;
        ASSERT_EQ(b.col(local, i), col) << name;
        ASSERT_EQ(b.lower(local, col), i) << name;
        ASSERT_EQ(b.cells[i].value, Value(it->second)) << name;
      }
      ASSERT_EQ(b.end_of(local), i) << name << " row " << local;
      ASSERT_EQ(b.lower(local, 16383), ref.count({local, 16383}) ? i - 1 : i) << name << " row " << local;
      if (!ref.count({local, 5})) {
        ASSERT_EQ(b.find(local, 5), UINT32_MAX) << name << " row " << local;
      }
    }
  };
  std::mt19937 gen(11);
  for (int round = 0; round < 40; ++round) {
    BandCells b;
    Ref ref;
    const std::string name = "round " + std::to_string(round);
    // Rows near the middle first, so that later cells land above and below the index.
    for (int step = 0; step < 300; ++step) {
      const std::uint32_t local = step < 20 ? 28 + gen() % 8 : gen() % 64;
      const std::uint32_t col = gen() % 3 == 0 ? 16383 - gen() % 4 : gen() % 12;
      const auto it = ref.find({local, col});
      if (it == ref.end()) {
        const double v = step + 0.5;
        std::uint32_t i = 0;
        for (auto& [k, x] : ref) i += k < std::pair{local, col};
        b.insert(local, i, col, num(v));
        ref[{local, col}] = v;
      } else if (gen() % 2) {
        b.erase(local, b.find(local, col));
        ref.erase(it);
      }
      if (step % 50 == 49 || gen() % 97 == 0) expect_same(b, ref, name + " step " + std::to_string(step));
      if (step == 150) {
        BandCells copy = b;
        Ref copy_ref = ref;
        // Empty the copy from both ends; the original keeps its rows.
        while (!copy_ref.empty()) {
          auto at = gen() % 2 ? copy_ref.begin() : std::prev(copy_ref.end());
          copy.erase(at->first.first, copy.find(at->first.first, at->first.second));
          copy_ref.erase(at);
        }
        expect_same(copy, copy_ref, name + " emptied copy");
        expect_same(b, ref, name + " after the copy");
      }
    }
    expect_same(b, ref, name);
    // A piece after empty rows, appended; then closed (giving back spare room).
    if (ref.empty() || ref.rbegin()->first.first < 60) {
      BandCells more;
      Ref more_ref;
      const std::uint32_t from = ref.empty() ? 3 : ref.rbegin()->first.first + 2;
      for (std::uint32_t local = from; local < 64; local += 3) {
        more.add(local, 7, num(local + 0.25));
        more_ref[{local, 7}] = local + 0.25;
      }
      b.append(std::move(more));
      ref.insert(more_ref.begin(), more_ref.end());
      b.close();
      expect_same(b, ref, name + " appended");
    }
  }
}

// Rows whose columns run without a gap give their cells' columns by counting; edits and
// shifts that open or close gaps, at either end of a row, in the middle, across band
// edges and at the sheet's last column, leave every cell where it belongs and every
// snapshot as it was.
TEST(CellStore, RowsWithAndWithoutGapsUnderEdits) {
  enum Kind { Set, Remove, ShiftRows, ShiftCols, RowsInCols, ColsInRows };
  struct Op {
    Kind kind;
    std::uint32_t a = 0, b = 0, first = 0;  // a position (a row, b column) or a shift's span
    std::int64_t delta = 0;
  };
  auto set = [](const char* a1) { return Op{Set, at(a1).row, at(a1).col}; };
  auto del = [](const char* a1) { return Op{Remove, at(a1).row, at(a1).col}; };
  auto block = [](const char* a1) {
    std::vector<CellRef> out;
    const RangeRef r = rng(a1);
    for (std::uint32_t row = r.start.row; row <= r.end.row; ++row)
      for (std::uint32_t col = r.start.col; col <= r.end.col; ++col) out.push_back({row, col});
    return out;
  };
  struct Case {
    const char* name;
    std::vector<CellRef> cells;
    std::vector<Op> ops;
  };
  const Case cases[] = {
      {"a cell taken out of the middle of a row opens a gap", block("A1:E3"), {del("C2")}},
      {"filling the gap closes it", block("A1:E1"), {del("C1"), del("D1"), set("D1"), set("C1")}},
      {"cells put or taken at either end keep a row without gaps", block("B1:D2"),
       {set("A1"), set("E1"), del("A2"), del("D2"), set("A2")}},
      {"a row with a gap beside rows without", block("A1:D4"), {del("B3"), set("F4"), del("A1"), del("C1")}},
      {"a row emptied and filled again", block("A1:C1"), {del("A1"), del("B1"), del("C1"), set("K1"), set("J1")}},
      {"rows at the sheet's last column", {at("XFB1"), at("XFC1"), at("XFD1"), at("XFD2"), at("A2")},
       {del("XFC1"), set("XFC1"), Op{ShiftCols, 0, 0, 16382, 1}}},
      {"columns inserted and deleted through rows without gaps", block("A1:E70"),
       {Op{ShiftCols, 0, 0, 2, 2}, Op{ShiftCols, 0, 0, 4, -2}, Op{ShiftCols, 0, 0, 0, 3}}},
      {"rows inserted and deleted across a band edge", block("A50:C140"),
       {Op{ShiftRows, 0, 0, 60, 10}, del("B100"), Op{ShiftRows, 0, 0, 80, -15}}},
      {"a block of columns moved down opens gaps in its rows", block("A1:E10"),
       {Op{RowsInCols, 1, 2, 3, 2}, Op{RowsInCols, 2, 1, 0, 1}}},
      {"part of rows moved sideways", block("A1:F6"), {Op{ColsInRows, 1, 3, 2, 3}, Op{ColsInRows, 3, 1, 5, -4}}},
  };
  for (const Case& c : cases) {
    CellStore s;
    Reference ref;
    double v = 1;
    for (CellRef p : c.cells) {
      s.set(p, num(v));
      ref.cells[p] = v++;
    }
    const CellStore before = s;
    const std::map<CellRef, double> ref_before = ref.cells;
    for (const Op& op : c.ops) {
      switch (op.kind) {
        case Set:
          s.set({op.a, op.b}, num(v));
          ref.cells[{op.a, op.b}] = v++;
          break;
        case Remove:
          EXPECT_EQ(s.remove({op.a, op.b}).has_value(), ref.cells.erase({op.a, op.b}) == 1) << c.name;
          break;
        case ShiftRows:
          EXPECT_EQ(s.shift_rows(op.first, op.delta).lost, ref.shift(true, op.first, 1048575, 0, 16383, op.delta)) << c.name;
          break;
        case ShiftCols:
          EXPECT_EQ(s.shift_cols(op.first, op.delta).lost, ref.shift(false, 0, 1048575, op.first, 16383, op.delta)) << c.name;
          break;
        case RowsInCols:
          EXPECT_EQ(s.shift_rows_in_cols(op.a, op.b, op.first, op.delta).lost,
                    ref.shift(true, op.first, 1048575, std::min(op.a, op.b), std::max(op.a, op.b), op.delta))
              << c.name;
          break;
        case ColsInRows:
          EXPECT_EQ(s.shift_cols_in_rows(op.a, op.b, op.first, op.delta).lost,
                    ref.shift(false, std::min(op.a, op.b), std::max(op.a, op.b), op.first, 16383, op.delta))
              << c.name;
          break;
      }
      expect_same(s, ref.cells, c.name);
    }
    expect_same(before, ref_before, std::string(c.name) + " (snapshot)");
  }
}

// New values written into bands a snapshot shares (a copy of the band made as it is
// written, then again over the pooled band of the copy before), on rows with and
// without gaps: each store keeps its own values at the right columns.
TEST(CellStore, WriteValuesIntoSharedBandsWithAndWithoutGaps) {
  struct Case {
    const char* name;
    std::vector<CellRef> cells;
    std::vector<CellRef> writes;  // row-major
  };
  std::vector<CellRef> dense, sparse, mixed;
  for (std::uint32_t r = 0; r < 130; ++r)
    for (std::uint32_t c = 0; c < 6; ++c) {
      dense.push_back({r, c});
      if ((r + c) % 3) sparse.push_back({r, 2 * c + 16372});
      if (r % 2 || c < 3) mixed.push_back({r, r % 2 ? c : 2 * c});
    }
  const Case cases[] = {
      {"rows without gaps", dense, {{0, 0}, {5, 3}, {63, 5}, {64, 0}, {129, 5}}},
      {"rows with gaps up to the last column", sparse, {{0, 16374}, {2, 16382}, {70, 16376}, {129, 16380}}},
      {"bands of both kinds of row", mixed, {{0, 4}, {1, 2}, {64, 2}, {65, 0}, {127, 5}}},
  };
  for (const Case& c : cases) {
    CellStore s;
    std::map<CellRef, double> ref;
    for (CellRef p : c.cells) {
      s.set(p, num(p.row * 100.0 + p.col));
      ref[p] = p.row * 100.0 + p.col;
    }
    std::deque<CellStore> history;
    std::deque<std::map<CellRef, double>> ref_history;
    for (int step = 1; step <= 4; ++step) {
      history.push_back(s);
      ref_history.push_back(ref);
      std::vector<Value> values;
      values.reserve(c.writes.size());
      std::vector<model::store::ValueWrite> writes;
      for (CellRef p : c.writes) {
        values.emplace_back(-step * 1000.0 - p.row);
        writes.push_back({p, &values.back()});
        if (ref.contains(p)) ref[p] = values.back().as_number();
      }
      s.write_values(writes);
      if (history.size() > 1) history.pop_front(), ref_history.pop_front();
      expect_same(s, ref, std::string(c.name) + " step " + std::to_string(step));
      expect_same(history.back(), ref_history.back(), std::string(c.name) + " snapshot " + std::to_string(step));
    }
  }
}

TEST(CellStore, KeepRowsClosesUpLikePermuteAndErase) {
  std::mt19937 gen(77);
  for (int round = 0; round < 120; ++round) {
    CellStore s;
    // Later rounds spread the columns over several tiles, the window's edges inside them.
    const std::uint32_t step = round < 60 ? 1 : 7;
    const std::uint32_t r0 = gen() % 100, r1 = r0 + gen() % 300, c0 = step * (gen() % 4), c1 = c0 + step * (gen() % 4) + step / 2;
    for (int k = 0; k < 600; ++k) s.set({std::uint32_t(gen() % 450), step * std::uint32_t(gen() % 10)}, num(double(k)));
    std::vector<std::uint32_t> kept, rest;
    for (std::uint32_t k = 0; k <= r1 - r0; ++k) (gen() % 3 ? kept : rest).push_back(k);
    CellStore want = s;
    std::vector<std::uint32_t> order = kept;
    order.insert(order.end(), rest.begin(), rest.end());
    ASSERT_TRUE(want.permute_rows(r0, r1, c0, c1, order));
    if (!rest.empty()) want.erase_range(RangeRef{{r0 + std::uint32_t(kept.size()), c0}, {r1, c1}});
    const CellStore snapshot = s;
    const std::vector<CellRef> snapshot_pos = positions(s);
    ASSERT_TRUE(s.keep_rows(r0, r1, c0, c1, kept));
    ASSERT_EQ(positions(s), positions(want)) << round;
    ASSERT_TRUE(s == want) << round;
    ASSERT_EQ(s.len(), want.len());
    ASSERT_EQ(positions(snapshot), snapshot_pos);
  }
  CellStore s;
  s.set(at("A1"), num(1));
  s.set(at("A2"), num(2));
  const std::vector<std::vector<std::uint32_t>> bad{{1, 0}, {0, 0}, {2}};
  for (const auto& kept : bad) {
    EXPECT_FALSE(s.keep_rows(0, 1, 0, 0, kept));
    EXPECT_EQ(s.get(at("A1"))->value, Value(1.0));
    EXPECT_EQ(s.get(at("A2"))->value, Value(2.0));
  }
  EXPECT_TRUE(s.keep_rows(0, 1, 0, 0, std::vector<std::uint32_t>{1}));
  EXPECT_EQ(positions(s), (std::vector<CellRef>{at("A1")}));
  EXPECT_EQ(s.get(at("A1"))->value, Value(2.0));
}

// Reorders over many bands build the bands on several threads (or on one, when copies
// from a snapshot would retain shared formulas), and bulk writes cover many bands: the
// result matches a plain map whether the bands are shared with a snapshot or not, texts
// and formulas keep their counts right, and the snapshot keeps what it had.
TEST(CellStore, LargeReordersAndBulkWritesMatchAMap) {
  std::mt19937 gen(21);
  constexpr std::uint32_t kRows = 20'000;
  // One formula shared by many cells, as a filled-down one is.
  const model::cell::FormulaRef formula = model::cell::Formula::create("=1+1");
  bool formulas = false;
  auto cell_of = [&](std::uint32_t k) {
    if (formulas && k % 7 == 0) return Cell(Value(double(k)), formula, 0);
    return k % 3 ? num(double(k)) : Cell(Value::text("t" + std::to_string(k)), {}, 0);
  };
  auto fill = [&](CellStore& s, std::map<CellRef, Value>& ref) {
    for (std::uint32_t r = 0; r < kRows; ++r)
      for (std::uint32_t c = 0; c < 4; ++c) {
        if (gen() % 5 == 0) continue;
        const Cell cell = cell_of(r * 4 + c);
        s.set({r, c}, cell);
        ref[{r, c}] = cell.value;
      }
  };
  auto check = [](const CellStore& s, const std::map<CellRef, Value>& ref) {
    ASSERT_EQ(s.len(), ref.size());
    std::size_t seen = 0;
    for (auto [pos, cell] : s.iter()) {
      auto it = ref.find(pos);
      ASSERT_NE(it, ref.end()) << pos.a1();
      ASSERT_EQ(cell.value, it->second) << pos.a1();
      ++seen;
    }
    ASSERT_EQ(seen, ref.size());
  };
  for (int mode : {0, 1, 2}) {
    const bool shared = mode > 0;
    formulas = mode == 2;
    SCOPED_TRACE(mode);
    // Rows 37..19990, columns B:C, in a random order; kept rows close up likewise.
    for (bool keep : {false, true}) {
      CellStore s;
      std::map<CellRef, Value> ref;
      fill(s, ref);
      const std::map<CellRef, Value> before = ref;
      std::optional<CellStore> snapshot;
      if (shared) snapshot = s;
      const std::uint32_t r0 = 37, r1 = kRows - 10, c0 = 1, c1 = 2;
      std::vector<std::uint32_t> order;
      for (std::uint32_t k = 0; k <= r1 - r0; ++k)
        if (!keep || gen() % 3) order.push_back(k);
      if (!keep) std::shuffle(order.begin(), order.end(), gen);
      ASSERT_TRUE(keep ? s.keep_rows(r0, r1, c0, c1, order) : s.permute_rows(r0, r1, c0, c1, order));
      std::map<CellRef, Value> next;
      for (auto& [p, v] : ref)
        if (p.row < r0 || p.row > r1 || p.col < c0 || p.col > c1) next[p] = v;
      for (std::uint32_t k = 0; k < order.size(); ++k)
        for (std::uint32_t c = c0; c <= c1; ++c)
          if (auto it = ref.find(CellRef{r0 + order[k], c}); it != ref.end()) next[CellRef{r0 + k, c}] = it->second;
      check(s, next);
      if (snapshot) check(*snapshot, before);
    }
    // Many cells written at once over the same rows: some replace, some are new.
    CellStore s;
    std::map<CellRef, Value> ref;
    fill(s, ref);
    const std::map<CellRef, Value> before = ref;
    std::optional<CellStore> snapshot;
    if (shared) snapshot = s;
    std::vector<std::pair<CellRef, Cell>> items;
    for (std::uint32_t r = 3; r < kRows; ++r)
      for (std::uint32_t c : {2u, 5u, 6u, 7u, 8u}) {
        if (gen() % 4 == 0) continue;
        const Cell cell = cell_of(r * 11 + c);
        items.emplace_back(CellRef{r, c}, cell);
        ref[{r, c}] = cell.value;
      }
    ASSERT_GT(items.size(), 65'536u);
    s.put_all(std::move(items));
    check(s, ref);
    if (snapshot) check(*snapshot, before);
  }
}

TEST(CellStore, PermuteRowsRefusesWhatIsNotAPermutation) {
  CellStore s;
  s.set(at("A1"), num(1));
  s.set(at("A2"), num(2));
  const std::vector<std::vector<std::uint32_t>> bad{{0}, {0, 0}, {1, 2}, {0, 1, 2}};
  for (const auto& order : bad) {
    EXPECT_FALSE(s.permute_rows(0, 1, 0, 0, order));
    EXPECT_EQ(s.get(at("A1"))->value, Value(1.0));
    EXPECT_EQ(s.get(at("A2"))->value, Value(2.0));
  }
  EXPECT_FALSE(s.permute_rows(1, 0, 0, 0, std::vector<std::uint32_t>{0, 1}));
  // A snapshot keeps its cells; the moved ones are copies.
  CellStore snap = s;
  ASSERT_TRUE(s.permute_rows(0, 1, 0, 0, std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(s.get(at("A1"))->value, Value(2.0));
  EXPECT_EQ(snap.get(at("A1"))->value, Value(1.0));
  EXPECT_EQ(s.diff(snap), (std::vector<CellRef>{at("A1"), at("A2")}));
}


// A column of formula cells A1:A{rows}, each holding `value(row)`.
CellStore formula_column(std::uint32_t rows, double (*value)(std::uint32_t)) {
  CellStore s;
  for (std::uint32_t r = 0; r < rows; ++r)
    s.set({r, 0}, Cell(Value(value(r)), model::cell::Formula::create("=1+" + std::to_string(r))));
  return s;
}

TEST(CellStore, WriteValuesCopiesOnlyBandsWhoseValuesChange) {
  struct Case {
    const char* name;
    std::vector<std::pair<CellRef, Value>> writes;
    std::size_t changed;
    std::set<std::uint32_t> copied;  // bands no longer shared with the snapshot
  };
  const Case cases[] = {
      {"equal values", {{{0, 0}, Value(0.0)}, {{130, 0}, Value(130.0)}}, 0, {}},
      {"negative zero equals zero", {{{0, 0}, Value(-0.0)}}, 0, {}},
      {"cells not stored are skipped", {{{5, 1}, Value(1.0)}, {{300, 0}, Value(1.0)}}, 0, {}},
      {"one changed cell", {{{70, 0}, Value(-1.0)}, {{71, 0}, Value(71.0)}}, 1, {1}},
      {"a text for a number", {{{3, 0}, Value::text("x")}}, 1, {0}},
      {"two bands", {{{1, 0}, Value(9.0)}, {{2, 0}, Value(9.0)}, {{199, 0}, Value(true)}}, 3, {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellStore s = formula_column(200, [](std::uint32_t r) { return double(r); });
    const CellStore snap = s;
    std::vector<model::store::ValueWrite> writes;
    for (const auto& [pos, v] : c.writes) writes.push_back({pos, &v});
    auto copies = CellStore::band_copies();
    EXPECT_EQ(s.write_values(writes), c.changed);
    EXPECT_EQ(CellStore::band_copies() - copies, c.copied.size());
    for (std::uint32_t b = 0; b < 4; ++b) EXPECT_EQ(s.shares_band(snap, b), !c.copied.count(b)) << b;
    for (std::uint32_t r = 0; r < 200; ++r) {
      ASSERT_EQ(snap.get({r, 0})->value, Value(double(r)));
      EXPECT_TRUE(s.get({r, 0})->formula.same(snap.get({r, 0})->formula));
    }
    for (const auto& [pos, v] : c.writes)
      if (const Cell* cell = s.get(pos)) {
        if (c.changed) {
          EXPECT_EQ(cell->value, v);
        }
      } else {
        EXPECT_EQ(snap.get(pos), nullptr);
      }
    EXPECT_EQ(s.len(), snap.len());
    // A band no snapshot shares any more is written in place.
    const Value other(1e9);
    std::vector<model::store::ValueWrite> again;
    for (const auto& w : writes)
      if (c.copied.count(w.at.row / model::store::kBandRows)) again.push_back({w.at, &other});
    copies = CellStore::band_copies();
    EXPECT_EQ(s.write_values(again), again.size() - std::count_if(again.begin(), again.end(), [&](const auto& w) {
                                       return !s.get(w.at);
                                     }));
    EXPECT_EQ(CellStore::band_copies(), copies);
  }
}

// Writes over three columns whose bands take very different numbers of them (all the
// band's cells, one, a few): every write lands on its own cell, numbers, texts and equal
// values alike, whether the bands are written in place or copied from a held snapshot.
TEST(CellStore, WriteValuesFindsEveryBandsWrites) {
  constexpr std::uint32_t kRows = 6 * model::store::kBandRows, kCols = 3;
  auto old_value = [](std::uint32_t r, std::uint32_t c) { return Value(double(r * 10 + c)); };
  struct Pattern {
    const char* name;
    bool (*writes)(std::uint32_t r, std::uint32_t c);
  };
  const Pattern patterns[] = {
      {"every cell", [](std::uint32_t, std::uint32_t) { return true; }},
      {"one cell a band", [](std::uint32_t r, std::uint32_t c) { return r % model::store::kBandRows == 5 && c == 1; }},
      {"bands of different sizes",
       [](std::uint32_t r, std::uint32_t c) {
         const std::uint32_t b = r / model::store::kBandRows, local = r % model::store::kBandRows;
         return local < (b * 37) % model::store::kBandRows + 1 && (c + r) % (b % 3 + 1) == 0;
       }},
  };
  // The three columns side by side in one tile, or apart in three tiles with writes to a
  // tile column between them that holds no cell (skipped).
  using model::store::kBandCols;
  const std::array<std::uint32_t, kCols> layouts[] = {{0, 1, 2}, {0, kBandCols + 1, 5 * kBandCols + 2}};
  constexpr std::uint32_t kNoCell = 3 * kBandCols;
  for (const auto& at_col : layouts)
  for (const Pattern& p : patterns)
    for (bool snapshot : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (snapshot ? ", snapshot held" : ", in place") + (at_col[2] > 2 ? ", tiles apart" : ""));
      CellStore s;
      for (std::uint32_t r = 0; r < kRows; ++r)
        for (std::uint32_t c = 0; c < kCols; ++c)
          s.set({r, at_col[c]}, Cell(old_value(r, c), model::cell::Formula::create("=" + std::to_string(r + c))));
      std::optional<CellStore> snap;
      if (snapshot) snap = s;
      // Each third write a text, each seventh the value already there.
      std::deque<Value> values;
      std::vector<model::store::ValueWrite> writes;
      std::map<std::pair<std::uint32_t, std::uint32_t>, Value> want;
      std::size_t changed = 0;
      for (std::uint32_t r = 0; r < kRows; ++r)
        for (std::uint32_t c = 0; c < kCols; ++c) {
          want[{r, c}] = old_value(r, c);
          if (!p.writes(r, c)) continue;
          const std::size_t n = writes.size();
          values.push_back(n % 7 == 0 ? old_value(r, c) : n % 3 == 0 ? Value::text("t" + std::to_string(n)) : Value(-double(n)));
          writes.push_back({CellRef{r, at_col[c]}, &values.back()});
          if (c == 1 && at_col[2] > kNoCell) writes.push_back({CellRef{r, kNoCell}, &values.back()});
          changed += n % 7 != 0;
          want[{r, c}] = values.back();
        }
      ASSERT_EQ(s.write_values(writes), changed);
      for (const auto& [rc, v] : want) {
        const CellRef pos{rc.first, at_col[rc.second]};
        ASSERT_EQ(s.get(pos)->value, v) << rc.first << "," << rc.second;
        ASSERT_EQ(s.get({rc.first, kNoCell}), nullptr);
        if (snap) {
          ASSERT_EQ(snap->get(pos)->value, old_value(rc.first, rc.second));
        }
      }
    }
}

// An undo history of snapshots over a store whose every value changes at each step:
// bands freed by dropped snapshots are reused for the next copies, and no snapshot still
// held ever sees a change.
TEST(CellStore, RecycledBandsNeverChangeAHeldSnapshot) {
  constexpr std::uint32_t kRows = 1000;
  CellStore s = formula_column(kRows, [](std::uint32_t) { return 0.0; });
  std::vector<model::cell::FormulaRef> formulas;
  for (std::uint32_t r = 0; r < kRows; ++r) formulas.push_back(s.get({r, 0})->formula);
  std::deque<std::pair<int, CellStore>> history;
  std::vector<Value> values(kRows);
  std::vector<model::store::ValueWrite> writes(kRows);
  for (int step = 1; step <= 12; ++step) {
    history.emplace_back(step - 1, s);
    for (std::uint32_t r = 0; r < kRows; ++r) {
      values[r] = r % 7 == 0 ? Value::text("t" + std::to_string(step)) : Value(double(step * 10'000 + r));
      writes[r] = {{r, 0}, &values[r]};
    }
    if (step % 3 == 0) {
      // Single-cell writes copy through the same pool.
      for (std::uint32_t r = 0; r < kRows; ++r) s.get_mut({r, 0})->value = values[r];
    } else {
      ASSERT_EQ(s.write_values(writes), kRows);
    }
    if (history.size() > 3) history.pop_front();
    if (step > 4) {
      EXPECT_GT(CellStore::pooled_bands(), 0u);
    }
    for (const auto& [at_step, snap] : history)
      for (std::uint32_t r = 0; r < kRows; ++r) {
        const Cell* c = snap.get({r, 0});
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->formula.same(formulas[r]));
        Value want = at_step == 0 ? Value(0.0)
                     : r % 7 == 0 ? Value::text("t" + std::to_string(at_step))
                                  : Value(double(at_step * 10'000 + r));
        ASSERT_EQ(c->value, want) << "snapshot of step " << at_step << ", row " << r;
      }
    for (std::uint32_t r = 0; r < kRows; ++r) ASSERT_EQ(s.get({r, 0})->value, values[r]);
  }
  // A new store made after the pool filled holds only what is put into it.
  CellStore fresh;
  fresh.set({5, 2}, num(1));
  fresh.set({70, 0}, num(2));
  EXPECT_EQ(fresh.len(), 2u);
  EXPECT_EQ(positions(fresh), (std::vector<CellRef>{{5, 2}, {70, 0}}));
}

// Values of every kind written over values of every other kind, in bands copied over
// pooled bands of their lineage and in bands written in place: each store and snapshot
// keeps exactly its own (the sign of a zero included).
TEST(CellStore, EveryKindOfValueOverEveryOtherInCopiedBands) {
  constexpr std::uint32_t kRows = 4 * model::store::kBandRows;
  const Value kinds[] = {Value(1.5),  Value(-0.0), Value(true), Value(core::value::CellError::NA),
                         Value(),     Value::text("text"), Value(false), Value(0.0)};
  constexpr int kKinds = int(std::size(kinds));
  auto want = [&](int step, std::uint32_t r) -> const Value& { return kinds[(r + std::uint32_t(step)) % kKinds]; };
  auto same = [](const Value& a, const Value& b) {
    return a == b && a.kind() == b.kind() && (!a.is_number() || std::signbit(a.as_number()) == std::signbit(b.as_number()));
  };
  CellStore s = formula_column(kRows, [](std::uint32_t) { return 7.0; });
  std::deque<std::pair<int, CellStore>> history;
  std::vector<model::store::ValueWrite> writes(kRows);
  for (int step = 0; step < 3 * kKinds; ++step) {
    if (step % 4 != 3) history.emplace_back(step - 1, s);  // every fourth step writes in place
    for (std::uint32_t r = 0; r < kRows; ++r) writes[r] = {{r, 0}, &want(step, r)};
    s.write_values(writes);
    if (history.size() > 2) history.pop_front();
    for (std::uint32_t r = 0; r < kRows; ++r) ASSERT_TRUE(same(s.get({r, 0})->value, want(step, r))) << step << " " << r;
    for (const auto& [at_step, snap] : history)
      for (std::uint32_t r = 0; r < kRows; ++r) {
        const Value& v = snap.get({r, 0})->value;
        ASSERT_TRUE(at_step < 0 ? v == Value(7.0) : same(v, want(at_step, r))) << "snapshot " << at_step << " " << r;
      }
  }
}

// A pool filled with the bands of a dropped store (a closed document) still serves the
// copies of a live undo history: the bands that came in first are the ones evicted, so
// every band a dropped snapshot hands back waits for the next copy of its lineage.
TEST(CellStore, PoolFullOfDeadBandsStillServesALiveHistory) {
  constexpr std::uint32_t kRows = 50 * model::store::kBandRows;
  CellStore s = formula_column(kRows, [](std::uint32_t r) { return double(r); });
  {
    // More full bands than the pool keeps, all freed at once.
    CellStore dead;
    for (std::uint32_t b = 0; b < 20'000; ++b) {
      model::store::BandCells cells;
      cells.reserve(model::store::kBandRows);
      for (std::uint32_t l = 0; l < model::store::kBandRows; ++l) cells.add(l, 0, num(double(l)));
      dead.set_band(b, std::move(cells));
    }
  }
  std::deque<CellStore> history;
  std::vector<Value> values(kRows);
  std::vector<model::store::ValueWrite> writes(kRows);
  std::uint64_t fresh_late = 0;
  for (int step = 1; step <= 8; ++step) {
    history.push_back(s);
    for (std::uint32_t r = 0; r < kRows; ++r) {
      values[r] = Value(double(step * 100'000 + r));
      writes[r] = {{r, 0}, &values[r]};
    }
    const auto fresh = model::store::fresh_bands();
    ASSERT_EQ(s.write_values(writes), kRows);
    if (step > 3) fresh_late += model::store::fresh_bands() - fresh;
    if (history.size() > 2) history.pop_front();
    for (std::uint32_t r = 0; r < kRows; ++r) {
      ASSERT_EQ(s.get({r, 0})->value, values[r]);
      ASSERT_EQ(history.back().get({r, 0})->value, Value(step == 1 ? double(r) : double((step - 1) * 100'000 + r)));
    }
  }
  EXPECT_EQ(fresh_late, 0u);
}

// A reader building bands away from the store takes the storage of pooled bands: empty,
// large enough, and without the formulas the pooled band still held.
TEST(CellStore, PooledCellsAreEmptyStorageWithoutTheirFormulas) {
  auto f = model::cell::Formula::create("=1+2");
  {
    CellStore s;
    for (std::uint32_t r = 0; r < 4 * model::store::kBandRows; ++r) s.set({r, 0}, Cell(Value(1.0), f));
  }
  ASSERT_GT(CellStore::pooled_bands(), 0u);
  for (std::size_t capacity : {std::size_t{0}, std::size_t{40}, std::size_t{100'000}}) {
    auto e = model::store::pooled_cells(capacity);
    EXPECT_TRUE(e.empty());
    EXPECT_TRUE(e.cols.empty());
    EXPECT_GE(e.cells.capacity(), capacity);
  }
  while (CellStore::pooled_bands() > 0) (void)model::store::pooled_cells(0);
  EXPECT_EQ(f.use_count(), 1);  // no pooled band holds the formula any more
  auto made = model::store::pooled_cells(8);  // from an empty pool: new storage
  EXPECT_GE(made.cells.capacity(), 8u);
}

// New results over a band another store shares go in place only when every other holder
// lent its results, and that holder then learns its results were written over.
TEST(CellStore, WriteValuesOverLentResults) {
  enum class Other { Lends, Keeps, Pinned };
  struct Case {
    Other other;
    bool over_lent;
    bool in_place;
  };
  const Case cases[] = {{Other::Lends, true, true},
                        {Other::Lends, false, false},
                        {Other::Keeps, true, false},
                        {Other::Pinned, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.other) * 2 + int(c.over_lent));
    CellStore live;
    for (std::uint32_t r = 0; r < 200; ++r) live.set({r, 0}, num(r));
    CellStore step = live;
    if (c.other == Other::Pinned) step.pin_results();
    if (c.other != Other::Keeps) step.lend_results();  // a pinned store does not lend
    EXPECT_EQ(step.results_lent(), c.other == Other::Lends);
    const Value v(-5.0), same(71.0);
    const model::store::ValueWrite w[] = {{{70, 0}, &v}, {{71, 0}, &same}};
    const auto copies = CellStore::band_copies();
    const auto in_place = CellStore::results_written_in_place();
    EXPECT_EQ(live.write_values(w, c.over_lent), 1u);
    EXPECT_EQ(live.get({70, 0})->value, v);
    EXPECT_EQ(live.shares_band(step, 1), c.in_place);
    EXPECT_EQ(CellStore::band_copies() - copies, c.in_place ? 0u : 1u);
    EXPECT_EQ(CellStore::results_written_in_place() - in_place, c.in_place ? 1u : 0u);
    EXPECT_EQ(step.get({70, 0})->value, c.in_place ? v : Value(70.0));
    EXPECT_EQ(step.results_overwritten(), c.in_place);
    EXPECT_TRUE(live.shares_band(step, 0));
    EXPECT_FALSE(live.results_lent());
    // Inputs stay copy on write whoever lent what.
    live.set({5, 0}, num(-1));
    EXPECT_EQ(step.get({5, 0})->value, Value(5.0));
  }
}

// Lending again does not forget results written over since the first loan; keeping them
// (after computing them again) does. A copy of a lending store keeps its own values.
TEST(CellStore, LoanLifecycle) {
  CellStore live;
  for (std::uint32_t r = 0; r < 64; ++r) live.set({r, 1}, num(r));
  auto step = std::make_unique<CellStore>(live);
  step->lend_results();
  const Value v(9.0);
  const model::store::ValueWrite w[] = {{{3, 1}, &v}};
  live.write_values(w, true);
  step->lend_results();
  EXPECT_TRUE(step->results_overwritten());
  CellStore copy = *step;
  EXPECT_FALSE(copy.results_lent());
  const Value u(10.0);
  const model::store::ValueWrite w2[] = {{{4, 1}, &u}};
  const auto copies = CellStore::band_copies();
  live.write_values(w2, true);  // the copy keeps the band's values: copied
  EXPECT_EQ(CellStore::band_copies(), copies + 1);
  EXPECT_EQ(copy.get({4, 1})->value, Value(4.0));
  step->keep_results();
  EXPECT_FALSE(step->results_overwritten());
  // The counts balance: with the others gone the band is the live store's alone again.
  step.reset();
  copy = CellStore();
  const auto before = CellStore::band_copies();
  const Value z(11.0);
  const model::store::ValueWrite w3[] = {{{3, 1}, &z}};
  EXPECT_EQ(live.write_values(w3, false), 1u);
  live.set({6, 1}, num(-6));
  EXPECT_EQ(CellStore::band_copies(), before);
}

// A band of a wide sheet is cut into tiles by column: an edit of a store that a snapshot
// shares copies only the tiles it writes, so the cells of the band's other tiles stay the
// very same objects in both stores, whichever way the edit is made.
TEST(CellStore, EditsCopyOnlyTheTilesTheyWrite) {
  using model::store::kBandCols;
  using model::store::kBandRows;
  constexpr std::uint32_t kCols = 6 * kBandCols, kRows = 2 * kBandRows, kEdited = 2 * kBandCols + 3;
  struct Case {
    const char* name;
    void (*edit)(CellStore&);  // writes column kEdited of the rows
  };
  static const Case cases[] = {
      {"set", [](CellStore& s) { for (std::uint32_t r = 0; r < kRows; ++r) s.set({r, kEdited}, num(-1)); }},
      {"get_mut", [](CellStore& s) { for (std::uint32_t r = 0; r < kRows; ++r) s.get_mut({r, kEdited})->value = Value(-1.0); }},
      {"remove", [](CellStore& s) { for (std::uint32_t r = 0; r < kRows; ++r) s.remove({r, kEdited}); }},
      {"write_values",
       [](CellStore& s) {
         const Value v(-1.0);
         std::vector<model::store::ValueWrite> w;
         for (std::uint32_t r = 0; r < kRows; ++r) w.push_back({{r, kEdited}, &v});
         s.write_values(w);
       }},
      {"put_all",
       [](CellStore& s) {
         std::vector<std::pair<CellRef, Cell>> items;
         for (std::uint32_t r = 0; r < kRows; ++r) items.emplace_back(CellRef{r, kEdited}, num(-1));
         s.put_all(std::move(items));
       }},
      {"merge_band",
       [](CellStore& s) {
         for (std::uint32_t b = 0; b < kRows / kBandRows; ++b) {
           model::store::BandCells cells;
           for (std::uint32_t l = 0; l < kBandRows; ++l) cells.add(l, kEdited, num(-1));
           s.merge_band(b, std::move(cells));
         }
       }},
      {"erase_range", [](CellStore& s) { s.erase_range(RangeRef{{0, kEdited}, {kRows - 1, kEdited}}); }},
      {"shift_rows_in_cols", [](CellStore& s) { s.shift_rows_in_cols(kEdited, kEdited, 1, -1); }},
      {"permute_rows",
       [](CellStore& s) {
         std::vector<std::uint32_t> order(kRows);
         for (std::uint32_t k = 0; k < kRows; ++k) order[k] = kRows - 1 - k;
         ASSERT_TRUE(s.permute_rows(0, kRows - 1, kEdited - 1, kEdited + 1, order));
       }},
      {"keep_rows",
       [](CellStore& s) {
         std::vector<std::uint32_t> kept;
         for (std::uint32_t k = 0; k < kRows; k += 2) kept.push_back(k);
         ASSERT_TRUE(s.keep_rows(0, kRows - 1, kEdited, kEdited, kept));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellStore live;
    for (std::uint32_t r = 0; r < kRows; ++r)
      for (std::uint32_t col = 0; col < kCols; ++col) live.set({r, col}, num(r * 1000.0 + col));
    const CellStore snapshot = live;
    const auto copies = CellStore::band_copies();
    c.edit(live);
    EXPECT_EQ(CellStore::band_copies() - copies, kRows / kBandRows);
    EXPECT_EQ(live.tile_count(), 6u * kRows / kBandRows);
    for (std::uint32_t r = 0; r < kRows; ++r)
      for (std::uint32_t col = 0; col < kCols; ++col) {
        ASSERT_EQ(snapshot.get({r, col})->value, Value(r * 1000.0 + col));
        if (col / kBandCols != kEdited / kBandCols) {
          ASSERT_EQ(live.get({r, col}), snapshot.get({r, col})) << r << "," << col;
        }
      }
    EXPECT_FALSE(live.shares_band(snapshot, 0));
  }
}

// A row that crosses many tiles reads as one: its size, each cell by index, the first
// index at or after any column, iteration, and a copy of it, for windows that start and
// end on both sides of tile edges; rows of a few tiles and of many (past the inline ones).
// The row comes in through a reader's band, which the store cuts into tiles: one per
// tile column where the rows below fill each column's tile past kJoinCells cells, one
// for the whole band where the band holds no more than the row.
void rows_across_tiles(bool apart);
TEST(CellStore, RowsAcrossTilesReadAsOne) {
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "one tile" : "a tile per column");
    rows_across_tiles(apart);
  }
}

void rows_across_tiles(bool apart) {
  using model::store::kBandCols;
  const std::vector<std::uint32_t> cols = {0,  1,  2,  kBandCols - 1, kBandCols, kBandCols + 1, 2 * kBandCols - 1, 2 * kBandCols + 5,
                                           3 * kBandCols, 5 * kBandCols + 2, 5 * kBandCols + 3, 9 * kBandCols, 16382, 16383};
  std::set<std::uint32_t> tiles;
  for (std::uint32_t c : cols) tiles.insert(c / kBandCols);
  tiles.insert(40 / kBandCols);
  model::store::BandCells band;
  for (std::uint32_t c : {3u, 40u}) band.add(5, c, num(-1));  // the row above, other columns
  for (std::uint32_t c : cols) band.add(6, c, num(c));
  band.add(7, 16383, num(-1));
  std::size_t filler = 0;
  if (!apart)
    for (std::uint32_t local = 10; local < 64; ++local)
      for (std::uint32_t tc : tiles)
        for (std::uint32_t c : {tc * kBandCols, tc * kBandCols + 1}) band.add(local, c, num(-2)), ++filler;
  CellStore s;
  s.set_band(1, std::move(band));
  EXPECT_EQ(s.tile_count(), apart ? 1u : tiles.size());
  EXPECT_EQ(s.len(), cols.size() + 3 + filler);
  expect_tiles_hold(s, "");
  const std::uint32_t row = 70;
  const std::vector<std::uint32_t> edges = {0, 1, kBandCols - 1, kBandCols, kBandCols + 1, 2 * kBandCols, 3 * kBandCols,
                                            5 * kBandCols + 3, 9 * kBandCols + 1, 16383};
  for (std::uint32_t c0 : edges)
    for (std::uint32_t c1 : edges) {
      if (c1 < c0) continue;
      SCOPED_TRACE(std::to_string(c0) + ".." + std::to_string(c1));
      std::vector<std::uint32_t> want;
      for (std::uint32_t c : cols)
        if (c >= c0 && c <= c1) want.push_back(c);
      const auto cells = s.row(row, c0, c1);
      const auto copy = cells;
      for (const auto* r : {&cells, &copy}) {
        ASSERT_EQ(r->size(), want.size());
        ASSERT_EQ(r->empty(), want.empty());
        std::vector<std::uint32_t> walked;
        for (const auto e : *r) {
          walked.push_back(e.col);
          EXPECT_EQ(e.cell.value, Value(double(e.col)));
        }
        EXPECT_EQ(walked, want);
        for (std::size_t k = 0; k < want.size(); ++k) {
          EXPECT_EQ(r->col(k), want[k]);
          EXPECT_EQ((*r)[k].col, want[k]);
          EXPECT_EQ((*r)[k].cell.value, Value(double(want[k])));
        }
        for (std::uint32_t e : edges)
          for (std::uint32_t c : {e, e + 1, e > 0 ? e - 1 : 0}) {
            const auto below = std::lower_bound(want.begin(), want.end(), c) - want.begin();
            EXPECT_EQ(r->lower(c), std::size_t(below)) << c;
          }
      }
    }
}

// Results lent by a snapshot are written in place tile by tile: writes into two tiles of
// a band mark those two only, the formulas to compute again come in row-major order, and
// a snapshot that keeps its values gets copies of the two tiles and no more.
TEST(CellStore, LentResultsAcrossTiles) {
  using model::store::kBandCols;
  const model::cell::FormulaRef formula = model::cell::Formula::create("=1+1");
  const std::uint32_t a = 1, b = kBandCols + 1, untouched = 2 * kBandCols + 1;
  CellStore live;
  for (std::uint32_t r = 0; r < 64; ++r)
    for (std::uint32_t c : {a, b, untouched}) live.set({r, c}, Cell(Value(double(r)), formula));
  CellStore step = live;
  step.lend_results();
  const CellStore keeps = live;
  std::vector<Value> values;
  for (std::uint32_t r = 0; r < 64; ++r) values.emplace_back(-1.0 - r);
  std::vector<model::store::ValueWrite> w;
  for (std::uint32_t r = 0; r < 64; ++r)
    for (std::uint32_t c : {a, b}) w.push_back({{r, c}, &values[r]});
  const auto copies = CellStore::band_copies();
  EXPECT_EQ(live.write_values(w, true), 128u);
  // The snapshot that keeps its values holds every tile: the two written are copied.
  EXPECT_EQ(CellStore::band_copies() - copies, 2u);
  EXPECT_EQ(keeps.get({9, a})->value, Value(9.0));
  EXPECT_EQ(live.get({9, untouched}), keeps.get({9, untouched}));
  step = CellStore(live);
  step.lend_results();
  std::vector<Value> again;
  for (std::uint32_t r = 0; r < 64; ++r) again.emplace_back(100.0 + r);
  for (std::size_t k = 0; k < w.size(); ++k) w[k].value = &again[w[k].at.row];
  const auto in_place = CellStore::results_written_in_place();
  const auto copies2 = CellStore::band_copies();
  EXPECT_EQ(live.write_values(w, true), 128u);
  EXPECT_EQ(CellStore::results_written_in_place() - in_place, 2u);
  EXPECT_EQ(CellStore::band_copies(), copies2);
  EXPECT_TRUE(step.results_overwritten());
  std::vector<CellRef> want;
  for (std::uint32_t r = 0; r < 64; ++r)
    for (std::uint32_t c : {a, b}) want.push_back({r, c});
  EXPECT_EQ(step.overwritten_formulas(), want);
  EXPECT_EQ(step.get({9, untouched}), live.get({9, untouched}));
}

// Tiles made and dropped one by one in any order (each new one left of the others, bands
// far apart, bands emptied and filled again) keep the index right, and snapshots taken
// meanwhile keep what they held.
TEST(CellStore, TileIndexGrowsAndShrinksInAnyOrder) {
  using model::store::kBandCols;
  CellStore s;
  std::map<CellRef, double> ref;
  std::vector<std::pair<CellStore, std::map<CellRef, double>>> snaps;
  auto put = [&](CellRef p, double v) {
    s.set(p, num(v));
    ref[p] = v;
  };
  double k = 0;
  for (int tc = 60; tc >= 0; tc -= 3) {
    for (std::uint32_t b : {0u, 7u, 3u, 20u})
      for (std::uint32_t r : {b * 64, b * 64 + 63}) put({r, std::uint32_t(tc) * kBandCols + std::uint32_t(tc) % 5}, ++k);
    if (tc % 9 == 0) snaps.emplace_back(s, ref);
  }
  auto tiles_of = [](const std::map<CellRef, double>& m) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> t;
    for (auto& [p, v] : m) t.insert({p.row / 64, p.col / kBandCols});
    return t.size();
  };
  // Two cells per tile column join into tiles of many columns.
  expect_tiles_hold(s, "made");
  EXPECT_LT(s.tile_count(), tiles_of(ref));
  EXPECT_GE(s.tile_count(), s.len() / model::store::kJoinCells);
  // Band 3 loses every other tile column, band 20 (the last) all of them; then both fill again.
  for (auto it = ref.begin(); it != ref.end();) {
    const std::uint32_t b = it->first.row / 64;
    if (b == 20 || (b == 3 && it->first.col / kBandCols % 2 == 0)) {
      ASSERT_TRUE(s.remove(it->first).has_value());
      it = ref.erase(it);
    } else {
      ++it;
    }
  }
  expect_same(s, ref, "emptied");
  EXPECT_EQ(s.band_count(), 3u);
  expect_tiles_hold(s, "emptied");
  for (std::uint32_t c = 0; c < 70 * kBandCols; c += 5) put({20 * 64 + 1, c}, ++k);
  for (std::uint32_t c = 0; c < 70 * kBandCols; c += 11) put({3 * 64 + 2, 16383 - c}, ++k);
  put({1'048'575, 16383}, ++k);
  expect_same(s, ref, "filled");
  expect_tiles_hold(s, "filled");
  EXPECT_LE(s.tile_count(), tiles_of(ref));
  for (auto& [snap, snap_ref] : snaps) expect_same(snap, snap_ref, "snapshot");
}

// Cells one per block of 64 rows and kBandCols columns, spread over 40 bands: a band's
// few cells share one tile whichever way they came in (typed one by one, a reader's
// bands, a paste), and stay so through an edit beside a snapshot (one tile copied, the
// snapshot unchanged), shifts of rows and columns, a reorder and a cut. A band filled
// past kJoinCells cells is cut into tiles again.
// expect_same for many cells: positions, each cell's value and its empty neighbours, and
// the rows and rectangles of every tenth cell.
void expect_cells(const CellStore& s, const std::map<CellRef, double>& ref, const std::string& name) {
  std::vector<CellRef> want;
  for (auto& [p, v] : ref) want.push_back(p);
  ASSERT_EQ(positions(s), want) << name;
  std::size_t k = 0;
  for (auto& [p, v] : ref) {
    const Cell* got = s.get(p);
    ASSERT_TRUE(got && got->value == Value(v)) << name << " " << p.a1();
    for (CellRef q : {CellRef{p.row, p.col + 1}, CellRef{p.row + 1, p.col}})
      if (q.col < 16384) {
        ASSERT_EQ(s.get(q) != nullptr, ref.contains(q)) << name << " " << q.a1();
      }
    if (k++ % 10 != 0) continue;
    const std::uint32_t c0 = p.col > 40 ? p.col - 40 : 0, c1 = std::min(p.col + 3000, 16383u);
    std::vector<CellRef> got_cells, want_cells;
    for (auto [q, c] : s.iter_range(RangeRef{{p.row, c0}, {p.row + 70, c1}})) got_cells.push_back(q);
    for (auto it = ref.lower_bound({p.row, 0}); it != ref.end() && it->first.row <= p.row + 70; ++it)
      if (it->first.col >= c0 && it->first.col <= c1) want_cells.push_back(it->first);
    ASSERT_EQ(got_cells, want_cells) << name << " from " << p.a1();
    std::vector<std::uint32_t> row_cols, want_cols;
    for (const auto e : s.row(p.row, c0, c1)) row_cols.push_back(e.col);
    for (auto it = ref.lower_bound({p.row, c0}); it != ref.end() && it->first.row == p.row && it->first.col <= c1; ++it)
      want_cols.push_back(it->first.col);
    ASSERT_EQ(row_cols, want_cols) << name << " row of " << p.a1();
  }
}

TEST(CellStore, CellsFarApartShareTiles) {
  using model::store::kBandCols;
  constexpr std::uint32_t kBands = 40, kCells = 600;
  std::map<CellRef, double> apart;
  for (std::uint32_t i = 0; i < kCells; ++i)
    apart[CellRef{64 * (i % kBands) + i / kBands, (kBandCols * i * 7) % 16384}] = i;
  enum Road { Typed, Reader, Paste };
  for (const Road road : {Typed, Reader, Paste}) {
    const std::string name = road == Typed ? "typed" : road == Reader ? "reader" : "paste";
    CellStore s;
    if (road == Typed) {
      for (auto& [p, v] : apart) s.set(p, num(v));
    } else if (road == Reader) {
      for (std::uint32_t b = 0; b < kBands; ++b) {
        model::store::BandCells band;
        for (auto it = apart.lower_bound({b * 64, 0}); it != apart.end() && it->first.row < b * 64 + 64; ++it)
          band.add(it->first.row % 64, it->first.col, num(it->second));
        s.set_band(b, std::move(band));
      }
    } else {
      std::vector<std::pair<CellRef, Cell>> items;
      for (auto it = apart.rbegin(); it != apart.rend(); ++it) items.emplace_back(it->first, num(it->second));
      s.put_all(std::move(items));
    }
    Reference ref{apart};
    expect_cells(s, ref.cells, name);
    expect_tiles_hold(s, name);
    EXPECT_EQ(s.tile_count(), kBands) << name;

    const CellStore snapshot = s;
    const std::uint64_t copies = CellStore::band_copies();
    s.set({64 * 3 + 5, 3000}, num(-1));
    ref.cells[{64 * 3 + 5, 3000}] = -1;
    EXPECT_EQ(CellStore::band_copies() - copies, 1u) << name;
    expect_cells(snapshot, apart, name + " snapshot");
    EXPECT_EQ(s.tile_count(), kBands) << name;

    EXPECT_EQ(s.shift_rows(100, 3).lost, ref.shift(true, 100, 1048575, 0, 16383, 3));
    expect_cells(s, ref.cells, name + " rows inserted");
    EXPECT_EQ(s.shift_cols(40, -7).lost, ref.shift(false, 0, 1048575, 40, 16383, -7));
    expect_cells(s, ref.cells, name + " columns deleted");
    expect_tiles_hold(s, name + " shifted");
    EXPECT_EQ(s.tile_count(), s.band_count()) << name;

    std::vector<std::uint32_t> order(200);
    std::iota(order.rbegin(), order.rend(), 0u);
    ASSERT_TRUE(s.permute_rows(60, 259, 0, 16383, order));
    std::map<CellRef, double> turned;
    for (auto& [p, v] : ref.cells) turned[p.row >= 60 && p.row <= 259 ? CellRef{60 + 259 - p.row, p.col} : p] = v;
    ref.cells = std::move(turned);
    expect_cells(s, ref.cells, name + " reordered");
    s.take_range(RangeRef{{0, 100}, {1000, 5000}});
    std::erase_if(ref.cells, [](const auto& kv) { return kv.first.row <= 1000 && kv.first.col >= 100 && kv.first.col <= 5000; });
    expect_cells(s, ref.cells, name + " cut");
    expect_tiles_hold(s, name + " reordered and cut");
    EXPECT_EQ(s.tile_count(), s.band_count()) << name;

    // One band filled far past kJoinCells cells across many tile columns.
    const std::uint32_t row = 64 * 7 + 9;
    for (std::uint32_t c = 0; c < 16384; c += 97) {
      s.set({row, c}, num(c));
      ref.cells[{row, c}] = c;
    }
    expect_cells(s, ref.cells, name + " filled");
    expect_tiles_hold(s, name + " filled");
    EXPECT_GT(s.tile_spans(7).size(), 1u) << name;
    expect_cells(snapshot, apart, name + " snapshot at the end");
  }
}

}  // namespace store_test
