#include "model/store.h"

#include "model/band_pool.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <memory>
#include <cassert>
#include <mutex>
#include <new>
#include <span>
#include <unordered_map>

#include "core/pieces.h"
#include "json_traits.h"

namespace model::store {

namespace {
namespace store_detail {

std::atomic<std::uint64_t> g_band_copies{0};

constexpr std::uint32_t kLastRow = core::addr::kLastRow;
constexpr std::uint32_t kLastCol = core::addr::kLastCol;

// Runs work(lo, hi) over the bands [b0, b1] in runs of 128, on several threads when
// there are many, and returns the sum of what the runs return.
template <class F>
std::uint64_t over_bands(std::uint32_t b0, std::uint32_t b1, F&& work) {
  std::atomic<std::uint64_t> total{0};
  core::pieces::run(b1 - b0 + 1, 128, [&](std::uint64_t lo, std::uint64_t hi) {
    total += work(b0 + static_cast<std::uint32_t>(lo), b0 + static_cast<std::uint32_t>(hi));
  });
  return total;
}

// Whether a value holds nothing counted (no text or array).
inline bool plain(const Value& v) noexcept { return !v.is_counted(); }

constexpr std::uint32_t kNoEntry = UINT32_MAX;

// The index in `band` of the cell at `at` (whose row lies in the band), or kNoEntry.
inline std::uint32_t entry_index(const Band& band, CellRef at) noexcept { return band.find(at.row % kBandRows, at.col); }

// Drops the cells, fetching their formulas ahead: a locked count change waits for its
// line, so releasing scattered formulas one by one would pay a full miss each.
constexpr std::size_t kFetchAhead = 16;

inline void fetch_formula(const Cell* e, std::size_t i, std::size_t n) noexcept {
  if (i + 2 * kFetchAhead < n)
    if (const auto& f = e[i + 2 * kFetchAhead].formula) f->prefetch_slot();
  if (i + kFetchAhead < n)
    if (const auto& f = e[i + kFetchAhead].formula) f->prefetch_count();
}

// Takes the counts of copies of cells [0, n) in one sweep, fetched ahead, before any copy
// is written: a count change waits for the writes before it, and writes into fresh memory
// make it wait long. A cell not copied after all gives its counts back.
void take_counts(const Cell* c, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    fetch_formula(c, i, n);
    c[i].take_counts();
  }
}

void release_cells(std::vector<Cell>& e) noexcept {
  const std::size_t n = e.size();
  for (std::size_t i = 0; i < n; ++i) {
    fetch_formula(e.data(), i, n);
    e[i].formula = {};
  }
  e.clear();
}

void release_band(BandCells& b) noexcept {
  release_cells(b.cells);
  b.cols.clear();
  b.meta = {};
  b.open = kBandRows;  // an empty band, every row ended
}

std::atomic<std::uint64_t> g_next_lineage{1};
// Generations of results written in place over lent ones (see CellStore::lend_results).
std::atomic<std::uint64_t> g_result_gen{0};
std::atomic<std::uint64_t> g_in_place{0};
std::atomic<std::uint64_t> g_fresh_bands{0};

// Bands freed when the last store or snapshot holding them goes, kept for the next copies
// of bands of the same lineage (copied from one another): the write-back of a large
// recalculation copies every band an undo snapshot shares, and the band dropped with the
// oldest snapshot holds the very same formulas, so a copy over it changes no formula's
// count and touches no fresh memory. A pooled band keeps its formulas (not its texts
// or arrays) until it is reused or evicted. When full, the pool evicts the band that
// came in first: bands of a closed document or of a lineage no longer copied age out,
// while the bands a live history hands back each edit stay. Bands are freed and copied
// on different threads, so the pool is one for the process.
class BandPool {
 public:
  static constexpr std::size_t kMaxBytes = std::size_t(32) << 20;
  static constexpr std::size_t kMaxBandBytes = std::size_t(256) << 10;

  static BandPool& get() {
    static BandPool* pool = new BandPool();  // outlives every static store
    return *pool;
  }

  // A pooled band of the lineage (one with `size` cells first), else a new band;
  // lineage 0 takes the oldest pooled band. Its refs are 1, its cells whatever it held.
  Band* take(std::uint64_t lineage, std::size_t size) {
    Band* b = nullptr;
    {
      std::lock_guard lock(mu_);
      if (!arrival_.empty()) {
        if (lineage == 0) {
          b = arrival_.front();
          forget(b);
        } else if (auto [lo, hi] = by_lineage_.equal_range(lineage); lo != hi) {
          // A band of another lineage would first release formulas that are most likely
          // dead (a closed document's): a new band costs less.
          auto it = lo;
          while (it != hi && (*it->second)->cells.size() != size) ++it;
          if (it == hi) it = lo;
          b = *it->second;
          unlink(it);
          bytes_ -= bytes_of(*b);
        }
      }
    }
    if (!b) {
      g_fresh_bands.fetch_add(1, std::memory_order_relaxed);
      return new Band();
    }
    b->refs.store(kKeeps, std::memory_order_relaxed);
    b->overwritten.store(0, std::memory_order_relaxed);
    return b;
  }

  // The oldest pooled band whose storage holds `capacity` cells, taken out of the
  // pool; none when there is no such band.
  Band* take_storage(std::size_t capacity) {
    std::lock_guard lock(mu_);
    for (Band* b : arrival_)
      if (b->cells.capacity() >= capacity) {
        forget(b);
        return b;
      }
    return nullptr;
  }

  void give(Band* b) noexcept {
    for (Cell& e : b->cells)
      if (!plain(e.value)) e.value = Value();
    const std::size_t n = bytes_of(*b);
    std::vector<Band*> evicted;
    bool kept = false;
    if (n <= kMaxBandBytes) {
      std::lock_guard lock(mu_);
      try {
        while (bytes_ + n > kMaxBytes && !arrival_.empty()) {
          Band* old = arrival_.front();
          forget(old);
          evicted.push_back(old);
        }
        if (spare_keys_.capacity() == 0) spare_keys_.reserve(kSpareKeys);
        if (spare_nodes_.empty()) {
          arrival_.push_back(b);
        } else {
          spare_nodes_.front() = b;
          arrival_.splice(arrival_.end(), spare_nodes_, spare_nodes_.begin());
        }
        try {
          if (spare_keys_.empty()) {
            by_lineage_.emplace(b->lineage, std::prev(arrival_.end()));
          } else {
            auto node = std::move(spare_keys_.back());
            spare_keys_.pop_back();
            node.key() = b->lineage;
            node.mapped() = std::prev(arrival_.end());
            by_lineage_.insert(std::move(node));
          }
        } catch (const std::bad_alloc&) {
          arrival_.pop_back();
          throw;
        }
        bytes_ += n;
        kept = true;
      } catch (const std::bad_alloc&) {
      }
    }
    if (!kept) evicted.push_back(b);
    for (Band* e : evicted) {
      release_band(*e);
      delete e;
    }
  }

  std::size_t size() {
    std::lock_guard lock(mu_);
    return arrival_.size();
  }

 private:
  using Arrival = std::list<Band*>;
  static std::size_t bytes_of(const Band& b) noexcept {
    return sizeof(Band) + b.cells.capacity() * sizeof(Cell) + b.cols.capacity() * sizeof(std::uint16_t);
  }

  // Takes a pooled band out of the pool (the caller has the lock).
  void forget(Band* b) noexcept {
    auto [lo, hi] = by_lineage_.equal_range(b->lineage);
    for (auto it = lo; it != hi; ++it)
      if (*it->second == b) {
        unlink(it);
        break;
      }
    bytes_ -= bytes_of(*b);
  }

  using Lineages = std::unordered_multimap<std::uint64_t, Arrival::iterator>;
  // Spare index entries kept for the next bands given: an edit hands as many bands to
  // the pool as it takes, and their nodes need not be freed and allocated again.
  static constexpr std::size_t kSpareKeys = 4096;

  // Takes a band's entries out of both lists, keeping their nodes (the caller has the lock).
  void unlink(Lineages::iterator it) noexcept {
    spare_nodes_.splice(spare_nodes_.end(), arrival_, it->second);
    auto node = by_lineage_.extract(it);
    if (spare_keys_.size() < spare_keys_.capacity()) spare_keys_.push_back(std::move(node));
  }

  std::mutex mu_;
  Arrival arrival_;  // oldest first: evicted first
  Arrival spare_nodes_;
  Lineages by_lineage_;
  std::vector<Lineages::node_type> spare_keys_;
  std::size_t bytes_ = 0;
};

// `to = v` for values that are mostly plain: a plain value over a plain one is built in
// place, without the out-of-line reference counting of Value's assignment. Results of a
// recalculation are nearly all numbers, and a band copy assigns every entry's value.
inline void put_value(Value& to, const Value& v) noexcept {
  if (!plain(to) || !plain(v)) {
    to = v;
    return;
  }
  // Neither holds a count: the old value needs no release.
  switch (v.kind()) {
    case core::value::Kind::Number: std::construct_at(&to, v.as_number()); return;
    case core::value::Kind::Bool: std::construct_at(&to, v.as_bool()); return;
    case core::value::Kind::Error: std::construct_at(&to, v.as_error()); return;
    default: std::construct_at(&to); return;
  }
}

// A copy of `src` into `dst` (taken from the pool), the cell at changes[k].first taking
// the value changes[k].second; `changes` in ascending cell order.
void copy_band(const Band& src, Band& dst, std::span<const std::pair<std::uint32_t, const Value*>> changes) {
  dst.meta = src.meta;
  dst.cols = src.cols;
  dst.open = src.open;
  dst.lineage = src.lineage;
  const auto n = static_cast<std::uint32_t>(src.cells.size());
  const Cell* from = src.cells.data();
  std::size_t k = 0;
  if (dst.cells.size() == n) {
    // Over cells of the same lineage: a formula still the same needs no count change.
    Cell* to = dst.cells.data();
    for (std::uint32_t i = 0; i < n; ++i) {
      if (k < changes.size() && changes[k].first == i) {
        put_value(to[i].value, *changes[k++].second);
      } else {
        put_value(to[i].value, from[i].value);
      }
      if (!to[i].formula.same(from[i].formula)) to[i].formula = from[i].formula;
      to[i].style = from[i].style;
    }
    return;
  }
  release_cells(dst.cells);
  dst.cells.reserve(n);
  take_counts(from, n);
  const Value::CountTaken taken;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (k < changes.size() && changes[k].first == i) {
      Value give_back(from[i].value, taken);
      dst.cells.emplace_back(*changes[k++].second, model::cell::FormulaRef(from[i].formula, taken), from[i].style);
    } else {
      dst.cells.emplace_back(from[i], taken);
    }
  }
}

// Asks for every cache line of [p, p + bytes).
inline void prefetch_lines(const void* p, std::size_t bytes) noexcept {
  const auto* c = static_cast<const char*>(p);
  for (std::size_t off = 0; off < bytes; off += 64) __builtin_prefetch(c + off);
}

// Grows by a quarter rather than doubling: a band filled row by row wastes little.
template <class T>
inline void reserve_one_more(std::vector<T>& e) {
  if (e.size() == e.capacity()) e.reserve(std::max<std::size_t>(8, e.size() + e.size() / 4));
}

}  // namespace store_detail
}  // namespace

void recycle(Band* b) noexcept { store_detail::BandPool::get().give(b); }

BandCells pooled_cells(std::size_t capacity) {
  Band* b = store_detail::BandPool::get().take_storage(capacity);
  BandCells out;
  if (b) {
    store_detail::release_band(*b);
    out.cells = std::move(b->cells);
    delete b;
  }
  out.reserve(capacity);
  return out;
}

Band* Band::make() {
  Band* b = store_detail::BandPool::get().take(0, 0);
  store_detail::release_band(*b);
  b->lineage = store_detail::g_next_lineage.fetch_add(1, std::memory_order_relaxed);
  return b;
}

Band* Band::copy_of(const Band& src, std::span<const std::pair<std::uint32_t, const Value*>> changes) {
  Band* b = store_detail::BandPool::get().take(src.lineage, src.cells.size());
  try {
    store_detail::copy_band(src, *b, changes);
  } catch (...) {
    recycle(b);
    throw;
  }
  return b;
}

void Band::take(BandCells&& built) {
  built.close();
  store_detail::release_cells(cells);
  static_cast<BandCells&>(*this) = std::move(built);
  open = kBandRows;  // every row ended: rows are edited in place from now on
}

// ---------------------------------------------------------------- band cells

void BandCells::close() noexcept {
  const auto n = static_cast<std::uint32_t>(cells.size());
  for (std::uint32_t l = open; l <= kBandRows; ++l) meta[l] = RowMeta{n, 0};
  drop_cols_if_dense();
}

void BandCells::append(BandCells&& more) {
  more.close();
  const auto base = static_cast<std::uint32_t>(cells.size());
  close();
  std::uint32_t l = 0;
  while (l < kBandRows && more.meta[l].start == more.meta[l + 1].start) ++l;
  if (l == kBandRows) return;
  assert(base == 0 || meta[l].start == base);
  if (cols.empty() != more.cols.empty()) {
    if (cols.empty()) spell_cols();
    else more.spell_cols();
  }
  for (; l < kBandRows; ++l) meta[l] = RowMeta{base + more.meta[l].start, more.meta[l].first};
  meta[kBandRows].start = base + more.meta[kBandRows].start;
  cells.reserve(cells.size() + more.cells.size());
  std::move(more.cells.begin(), more.cells.end(), std::back_inserter(cells));
  cols.insert(cols.end(), more.cols.begin(), more.cols.end());
  open = std::max(open, more.open);
  more = BandCells();
}

std::uint32_t BandCells::lower(std::uint32_t local, std::uint32_t c) const noexcept {
  const std::uint32_t lo = meta[local].start, hi = meta[local + 1].start;
  if (dense(local)) {
    const std::uint32_t first = meta[local].first & ~std::uint32_t(kDense);
    return c <= first ? lo : lo + std::min(c - first, hi - lo);
  }
  if (lo == hi) return lo;
  return static_cast<std::uint32_t>(std::lower_bound(cols.begin() + lo, cols.begin() + hi, c) - cols.begin());
}

std::uint32_t BandCells::find_sparse(std::uint32_t local, std::uint32_t c) const noexcept {
  const std::uint32_t lo = meta[local].start, hi = meta[local + 1].start;
  if (lo == hi) return UINT32_MAX;
  const std::uint32_t i = lower(local, c);
  return i < hi && cols[i] == c ? i : UINT32_MAX;
}

void BandCells::spell_cols() {
  cols.resize(cells.size());
  const std::uint32_t rows = std::min(open, kBandRows);
  for (std::uint32_t l = 0; l < rows; ++l) {
    const std::uint32_t lo = meta[l].start, hi = l + 1 < open ? meta[l + 1].start : static_cast<std::uint32_t>(cells.size());
    const std::uint32_t first = meta[l].first & ~std::uint32_t(kDense);
    for (std::uint32_t i = lo; i < hi; ++i) cols[i] = static_cast<std::uint16_t>(first + (i - lo));
  }
}

void BandCells::drop_cols_if_dense() noexcept {
  if (cols.empty()) return;
  for (std::uint32_t l = 0; l < kBandRows; ++l)
    if (meta[l].start != meta[l + 1].start && !dense(l)) return;
  std::vector<std::uint16_t>().swap(cols);
}

void BandCells::note_row(std::uint32_t local) noexcept {
  const std::uint32_t lo = meta[local].start, hi = meta[local + 1].start;
  if (lo == hi) {
    meta[local].first = 0;
    return;
  }
  const std::uint32_t c0 = cols[lo];
  const bool is_dense = cols[hi - 1] - c0 == hi - lo - 1;
  meta[local].first = static_cast<std::uint16_t>(c0 | (is_dense ? kDense : 0));
}

void BandCells::insert(std::uint32_t local, std::uint32_t i, std::uint32_t c, Cell&& cell) {
  const std::uint32_t lo = meta[local].start, hi = meta[local + 1].start;
  if (cols.empty()) {
    // The row stays without a gap when it was empty or the cell joins one of its ends.
    const std::uint32_t first = meta[local].first & ~std::uint32_t(kDense);
    const bool stays = lo == hi || (i == lo && c + 1 == first) || (i == hi && c == first + (hi - lo));
    if (!stays) spell_cols();
  }
  store_detail::reserve_one_more(cells);
  cells.insert(cells.begin() + i, std::move(cell));
  if (!cols.empty()) {
    store_detail::reserve_one_more(cols);
    cols.insert(cols.begin() + i, static_cast<std::uint16_t>(c));
  }
  for (std::uint32_t k = local + 1; k <= kBandRows; ++k) ++meta[k].start;
  if (!cols.empty()) {
    note_row(local);
    drop_cols_if_dense();
  } else if (i == lo) {
    meta[local].first = static_cast<std::uint16_t>(c | kDense);
  }
}

Cell BandCells::erase(std::uint32_t local, std::uint32_t i) {
  const std::uint32_t lo = meta[local].start, hi = meta[local + 1].start;
  // Taking a cell out of the middle of a row leaves a gap.
  if (cols.empty() && i != lo && i + 1 != hi) spell_cols();
  Cell out = std::move(cells[i]);
  cells.erase(cells.begin() + i);
  if (!cols.empty()) cols.erase(cols.begin() + i);
  for (std::uint32_t k = local + 1; k <= kBandRows; ++k) --meta[k].start;
  if (!cols.empty()) {
    note_row(local);
    drop_cols_if_dense();
  } else if (hi - lo == 1) {
    meta[local].first = 0;
  } else if (i == lo) {
    ++meta[local].first;
  }
  return out;
}

// ---------------------------------------------------------------- iteration

CellIter::CellIter(const CellStore& s, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0, std::uint32_t c1) noexcept
    : bands_(s.bands_.data()), nbands_(s.bands_.size()), r1_(r1), c0_(c0), c1_(c1) {
  if (r0 > r1 || c0 > c1) return;
  b_ = r0 / kBandRows;
  if (b_ >= nbands_) return;
  local_ = r0 % kBandRows;
  band_ = bands_[b_].get();
  row_ = b_ * kBandRows + local_;
  if (!band_ || !enter_row()) next_row();
}

// Positions the walk at the first selected cell of the current row, if it has one.
bool CellIter::enter_row() noexcept {
  std::uint32_t lo = band_->meta[local_].start, hi = band_->meta[local_ + 1].start;
  if (lo == hi) return false;
  cols_ = band_->cols.empty() ? nullptr : band_->cols.data();
  base_ = (band_->meta[local_].first & ~std::uint32_t(Band::kDense)) - lo;  // wraps: base_ + i is the column
  if (c0_ > 0) lo = band_->lower(local_, c0_);
  i_ = lo;
  if (lo >= hi || col() > c1_) return false;
  row_end_ = hi;
  return true;
}

void CellIter::next_row() noexcept {
  for (;;) {
    if (band_) {
      ++local_;
      ++row_;
    }
    if (!band_ || local_ >= kBandRows) {
      // next band that exists
      if (band_) ++b_;
      band_ = nullptr;
      while (b_ < nbands_ && !bands_[b_]) ++b_;
      if (b_ >= nbands_ || b_ * kBandRows > r1_) {
        band_ = nullptr;
        return;
      }
      band_ = bands_[b_].get();
      local_ = 0;
      row_ = b_ * kBandRows;
    }
    if (row_ > r1_) {
      band_ = nullptr;
      return;
    }
    if (enter_row()) return;
  }
}

CellRange CellStore::iter() const noexcept { return {CellIter(*this, 0, store_detail::kLastRow, 0, store_detail::kLastCol)}; }

CellRange CellStore::iter_range(RangeRef r) const noexcept {
  std::uint32_t r0 = std::min(r.start.row, r.end.row), r1 = std::max(r.start.row, r.end.row);
  std::uint32_t c0 = std::min(r.start.col, r.end.col), c1 = std::max(r.start.col, r.end.col);
  return {CellIter(*this, r0, r1, c0, c1)};
}

RowCells CellStore::row(std::uint32_t row, std::uint32_t first_col, std::uint32_t last_col) const noexcept {
  std::uint32_t b = row / kBandRows;
  if (b >= bands_.size() || !bands_[b] || first_col > last_col) return {};
  const Band& band = *bands_[b];
  std::uint32_t local = row % kBandRows;
  const std::uint32_t lo = band.lower(local, first_col);
  const std::uint32_t end = last_col >= store_detail::kLastCol ? band.end_of(local) : band.lower(local, last_col + 1);
  if (lo == end) return {};
  const std::uint16_t* cols = band.cols.empty() ? nullptr : band.cols.data() + lo;
  return RowCells(band.cells.data() + lo, cols, cols ? 0 : band.col(local, lo), end - lo);
}

// ---------------------------------------------------------------- single cells

const Cell* CellStore::get(CellRef at) const noexcept {
  std::uint32_t b = at.row / kBandRows;
  if (b >= bands_.size()) return nullptr;
  const Band* band = bands_[b].get();
  if (!band) return nullptr;
  const std::uint32_t i = store_detail::entry_index(*band, at);
  return i == store_detail::kNoEntry ? nullptr : &band->cells[i];
}

bool CellStore::has(CellRef at) const noexcept {
  const Cell* c = get(at);
  return c && (!c->value.is_empty() || c->formula);
}

Band& CellStore::writable(std::uint32_t b) {
  BandPtr& slot = bands_[b];
  if (!slot.unique()) {
    slot = BandPtr(Band::copy_of(*slot, {}));
    store_detail::g_band_copies.fetch_add(1, std::memory_order_relaxed);
  }
  return *slot.get();
}

void CellStore::drop_band_if_empty(std::uint32_t b) {
  if (!bands_[b] || !bands_[b]->cells.empty()) return;
  bands_[b].reset();
  while (!bands_.empty() && !bands_.back()) bands_.pop_back();
}

Cell* CellStore::get_mut(CellRef at) {
  if (!get(at)) return nullptr;  // absent: nothing is copied
  std::uint32_t b = at.row / kBandRows;
  Band& band = writable(b);
  std::uint32_t local = at.row % kBandRows;
  return &band.cells[band.find(local, at.col)];
}

std::size_t CellStore::write_values(std::span<const ValueWrite> writes, bool over_lent) {
  assert(std::is_sorted(writes.begin(), writes.end(), [](const ValueWrite& a, const ValueWrite& b) { return a.at < b.at; }));
  // Per band: the entry index and new value of each write that changes its cell.
  thread_local std::vector<std::pair<std::uint32_t, const Value*>> changes;
  std::size_t changed = 0;
  std::uint64_t gen = 0;
  // The bands ahead are fetched while this one is written: each lies apart, behind two
  // pointers, where a long run of results (a recalculated column) would wait on them in turn.
  auto band_at = [&](std::size_t w) -> const Band* {
    if (w >= writes.size()) return nullptr;
    const std::uint32_t b = writes[w].at.row / kBandRows;
    return b < bands_.size() ? bands_[b].get() : nullptr;
  };
  // The write past the last of the band that writes[from] falls in: by steps that double,
  // then by halves, where a band holds tens of writes.
  auto band_end = [&](std::size_t from) {
    const std::uint32_t b = writes[from].at.row / kBandRows;
    auto in_band = [&](std::size_t w) { return writes[w].at.row / kBandRows == b; };
    std::size_t lo = from, step = 1;  // writes[lo] is in the band
    while (lo + step < writes.size() && in_band(lo + step)) {
      lo += step;
      step *= 2;
    }
    std::size_t hi = std::min(lo + step, writes.size());  // past the band, or the end
    while (hi - lo > 1) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (in_band(mid)) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    return hi;
  };
  // Each band's end is found once, a band ahead of its writing.
  std::size_t next_end = writes.empty() ? 0 : band_end(0);
  constexpr std::size_t kFetchBytes = std::size_t(2) * kBandRows * sizeof(Cell);
  for (std::size_t a = 0; a < writes.size();) {
    const std::uint32_t b = writes[a].at.row / kBandRows;
    const std::size_t e = next_end;
    if (e < writes.size()) {
      // The next band's cells (its header came with the band before; at most the first
      // kFetchBytes, as much as a band of two columns holds), and the header of the band
      // after it.
      if (const Band* next = band_at(e))
        store_detail::prefetch_lines(next->cells.data(), std::min(next->cells.size() * sizeof(Cell), kFetchBytes));
      next_end = band_end(e);
      if (const Band* later = band_at(next_end)) store_detail::prefetch_lines(later, sizeof(Band));
    }
    if (b >= bands_.size() || !bands_[b]) {
      a = e;
      continue;
    }
    // Calls `change` with the entry index and new value of each write in [a, e) that
    // changes its cell of `band`.
    auto each_change = [&](const Band& band, auto&& change) {
      for (; a < e; ++a) {
        const std::uint32_t i = store_detail::entry_index(band, writes[a].at);
        if (i == store_detail::kNoEntry) continue;
        const Value& now = *writes[a].value;
        if (!same_value(band.cells[i].value, now)) change(i, now);
      }
    };
    const bool alone = bands_[b].unique();
    if (alone || (over_lent && bands_[b].results_ours())) {
      // Written as read: no list of changes, no copy.
      Band& band = *bands_[b];
      std::size_t here = 0;
      for (; a < e; ++a) {
        const std::uint32_t i = store_detail::entry_index(band, writes[a].at);
        if (i == store_detail::kNoEntry) continue;
        Value& to = band.cells[i].value;
        const Value& now = *writes[a].value;
        // A number over a number (nearly every result): compared and built in place.
        if (to.is_number() && now.is_number()) {
          if (to.as_number() != now.as_number()) {
            std::construct_at(&to, now.as_number());
            ++here;
          }
          continue;
        }
        if (!same_value(to, now)) {
          store_detail::put_value(to, now);
          ++here;
        }
      }
      changed += here;
      if (!alone && here > 0) {
        // The stores that lent these results see them changed: they compute theirs again.
        if (gen == 0) gen = store_detail::g_result_gen.fetch_add(1, std::memory_order_relaxed) + 1;
        band.overwritten.store(gen, std::memory_order_relaxed);
        store_detail::g_in_place.fetch_add(1, std::memory_order_relaxed);
      }
      continue;
    }
    const Band& src = *bands_[b];
    changes.clear();
    each_change(src, [&](std::uint32_t i, const Value& now) { changes.emplace_back(i, &now); });
    if (changes.empty()) continue;
    changed += changes.size();
    // A shared band: one pass builds the copy with the new values in place.
    bands_[b] = BandPtr(Band::copy_of(src, changes));
    store_detail::g_band_copies.fetch_add(1, std::memory_order_relaxed);
  }
  return changed;
}

void CellStore::lend_results() const noexcept {
  if (loan_.pinned) return;
  if (!loan_.lent) {
    loan_.since = store_detail::g_result_gen.load(std::memory_order_relaxed);
    loan_.lent = true;
  }
  for (const BandPtr& p : bands_) p.lend();
}

void CellStore::keep_results() const noexcept {
  for (const BandPtr& p : bands_) p.keep();
  loan_.lent = false;
}

void CellStore::pin_results() const noexcept {
  keep_results();
  loan_.pinned = true;
}

bool CellStore::results_overwritten() const noexcept {
  if (!loan_.lent) return false;
  for (const BandPtr& p : bands_)
    if (p && p->overwritten.load(std::memory_order_relaxed) > loan_.since) return true;
  return false;
}

std::vector<CellRef> CellStore::overwritten_formulas() const {
  std::vector<CellRef> out;
  if (!loan_.lent) return out;
  for (std::uint32_t b = 0; b < bands_.size(); ++b) {
    const Band* band = bands_[b].get();
    if (!band || band->overwritten.load(std::memory_order_relaxed) <= loan_.since) continue;
    for (std::uint32_t local = 0; local < kBandRows; ++local)
      for (std::uint32_t i = band->begin_of(local); i < band->end_of(local); ++i)
        if (band->cells[i].formula) out.push_back(CellRef{b * kBandRows + local, band->col(local, i)});
  }
  return out;
}

std::uint64_t CellStore::results_written_in_place() noexcept {
  return store_detail::g_in_place.load(std::memory_order_relaxed);
}

void CellStore::set(CellRef at, Cell cell) {
  if (cell.is_blank()) {
    remove(at);
    return;
  }
  std::uint32_t b = at.row / kBandRows;
  if (b >= bands_.size()) bands_.resize(b + 1);
  if (!bands_[b]) bands_[b] = BandPtr(Band::make());
  Band& band = writable(b);
  std::uint32_t local = at.row % kBandRows;
  if (const std::uint32_t i = band.find(local, at.col); i != store_detail::kNoEntry) {
    band.cells[i] = std::move(cell);
    return;
  }
  band.insert(local, band.lower(local, at.col), at.col, std::move(cell));
  ++len_;
}

std::optional<Cell> CellStore::remove(CellRef at) {
  if (!get(at)) return std::nullopt;
  std::uint32_t b = at.row / kBandRows;
  Band& band = writable(b);
  std::uint32_t local = at.row % kBandRows;
  Cell out = band.erase(local, band.find(local, at.col));
  --len_;
  drop_band_if_empty(b);
  return out;
}

// ---------------------------------------------------------------- bulk moves

std::vector<std::pair<CellRef, Cell>> CellStore::extract(std::uint32_t r0, std::uint32_t r1, std::uint32_t c0,
                                                         std::uint32_t c1, bool collect) {
  std::vector<std::pair<CellRef, Cell>> out;
  std::size_t dropped = 0;
  if (r0 > r1 || c0 > c1 || bands_.empty()) return out;
  std::uint32_t last_band = std::min<std::uint32_t>(r1 / kBandRows, static_cast<std::uint32_t>(bands_.size() - 1));
  for (std::uint32_t b = r0 / kBandRows; b <= last_band; ++b) {
    if (!bands_[b]) continue;
    Band& src = *bands_[b];
    // The selected cells of row `local`: [lo, hi), empty when none.
    auto span_of = [&](std::uint32_t local) -> std::pair<std::uint32_t, std::uint32_t> {
      const std::uint32_t row = b * kBandRows + local;
      if (row < r0 || row > r1) return {0, 0};
      const std::uint32_t lo = src.lower(local, c0);
      return {lo, c1 >= store_detail::kLastCol ? src.end_of(local) : src.lower(local, c1 + 1)};
    };
    bool any = false;
    for (std::uint32_t local = 0; local < kBandRows && !any; ++local) {
      auto [lo, hi] = span_of(local);
      any = lo < hi;
    }
    if (!any) continue;
    // A shared band is copied from; a private one is moved out of.
    const bool shared = !bands_[b].unique();
    BandCells kept;
    kept.reserve(src.cells.size());
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      const std::uint32_t row = b * kBandRows + local;
      auto [slo, shi] = span_of(local);
      for (std::uint32_t i = src.begin_of(local); i < src.end_of(local); ++i) {
        Cell& e = src.cells[i];
        const std::uint32_t col = src.col(local, i);
        if (i >= slo && i < shi) {
          if (!collect) ++dropped;
          else if (shared) out.emplace_back(CellRef{row, col}, e);
          else out.emplace_back(CellRef{row, col}, std::move(e));
        } else if (shared) {
          kept.add(local, col, e);
        } else {
          kept.add(local, col, std::move(e));
        }
      }
    }
    Band* dst = shared ? Band::make() : &src;
    dst->take(std::move(kept));
    if (shared) {
      bands_[b] = BandPtr(dst);
      store_detail::g_band_copies.fetch_add(1, std::memory_order_relaxed);
    }
  }
  len_ -= out.size() + dropped;
  for (std::uint32_t b = r0 / kBandRows; b <= last_band && b < bands_.size(); ++b) {
    if (bands_[b] && bands_[b]->cells.empty()) bands_[b].reset();
  }
  while (!bands_.empty() && !bands_.back()) bands_.pop_back();
  return out;
}

// Puts cells (row-major order, positions distinct) down, replacing cells already there.
void CellStore::set_sorted(std::vector<std::pair<CellRef, Cell>> items) {
  assert(std::is_sorted(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; }));
  merge_in(std::move(items));
}

void CellStore::set_band(std::uint32_t band, BandCells cells) {
  if (cells.empty()) return;
  if (band < bands_.size() && bands_[band]) {
    merge_band(band, std::move(cells));
    return;
  }
  if (band >= bands_.size()) bands_.resize(band + 1);
  len_ += cells.size();
  Band* dst = Band::make();
  dst->take(std::move(cells));
  bands_[band] = BandPtr(dst);
}

void CellStore::merge_band(std::uint32_t band, BandCells cells) {
  if (cells.empty()) return;
  cells.close();
  static const Band kEmpty;
  const bool had = band < bands_.size() && bands_[band];
  Band& old = had ? *bands_[band] : const_cast<Band&>(kEmpty);
  const bool own = had && bands_[band].unique();
  BandCells merged;
  merged.reserve(old.cells.size() + cells.size());
  for (std::uint32_t l = 0; l < kBandRows; ++l) {
    std::uint32_t i = old.begin_of(l), j = cells.begin_of(l);
    const std::uint32_t hi = old.end_of(l), end = cells.end_of(l);
    while (i < hi || j < end) {
      const std::uint32_t ci = i < hi ? old.col(l, i) : UINT32_MAX, cj = j < end ? cells.col(l, j) : UINT32_MAX;
      if (cj <= ci) {
        if (ci == cj) ++i;  // replaced
        if (!cells.cells[j].is_blank()) merged.add(l, cj, std::move(cells.cells[j]));
        ++j;
      } else if (own) {
        merged.add(l, ci, std::move(old.cells[i++]));
      } else {
        merged.add(l, ci, old.cells[i++]);
      }
    }
  }
  len_ = len_ - old.cells.size() + merged.size();
  if (merged.empty()) {
    if (had) {
      bands_[band].reset();
      while (!bands_.empty() && !bands_.back()) bands_.pop_back();
    }
    return;
  }
  if (band >= bands_.size()) bands_.resize(band + 1);
  if (had && !own) store_detail::g_band_copies.fetch_add(1, std::memory_order_relaxed);
  Band* dst = own ? &old : Band::make();
  dst->take(std::move(merged));
  if (bands_[band].get() != dst) bands_[band] = BandPtr(dst);
}

void CellStore::merge_in(std::vector<std::pair<CellRef, Cell>> items) {
  std::size_t n = items.size();
  std::size_t k = 0;
  while (k < n) {
    std::uint32_t b = items[k].first.row / kBandRows;
    std::size_t e = k;
    while (e < n && items[e].first.row / kBandRows == b) ++e;
    if (b >= bands_.size()) bands_.resize(b + 1);
    bool had = static_cast<bool>(bands_[b]);
    bool shared = had && !bands_[b].unique();
    Band* src = had ? bands_[b].get() : nullptr;
    // A shared band's cells are copied: their counts first, then the copies written.
    const Value::CountTaken taken;
    if (shared) store_detail::take_counts(src->cells.data(), src->cells.size());
    BandCells merged;
    merged.reserve((src ? src->cells.size() : 0) + (e - k));
    if (src && !src->cols.empty()) merged.cols.reserve(src->cells.size() + (e - k));  // rows with gaps stay so
    std::size_t in = k;
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      std::uint32_t row = b * kBandRows + local;
      std::uint32_t i = src ? src->begin_of(local) : 0, hi = src ? src->end_of(local) : 0;
      while (i < hi || (in < e && items[in].first.row == row)) {
        const std::uint32_t ci = i < hi ? src->col(local, i) : UINT32_MAX;
        bool take_new = in < e && items[in].first.row == row && items[in].first.col <= ci;
        if (take_new) {
          if (ci == items[in].first.col) {
            if (shared) Cell give_back(src->cells[i], taken);
            ++i;  // replaced
          } else {
            ++len_;
          }
          merged.add(local, items[in].first.col, std::move(items[in].second));
          ++in;
        } else {
          if (shared) merged.add(local, ci, Cell(src->cells[i], taken));
          else merged.add(local, ci, std::move(src->cells[i]));
          ++i;
        }
      }
    }
    Band* dst = (had && !shared) ? src : Band::make();
    dst->take(std::move(merged));
    if (!had || shared) bands_[b] = BandPtr(dst);
    if (shared) store_detail::g_band_copies.fetch_add(1, std::memory_order_relaxed);
    k = e;
  }
}

void CellStore::put_sorted(std::vector<std::pair<CellRef, Cell>> items) {
  std::erase_if(items, [](const auto& it) { return it.second.is_blank(); });
  merge_in(std::move(items));
}

void CellStore::put_all(std::vector<std::pair<CellRef, Cell>> items) {
  auto before = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(items.begin(), items.end(), before)) std::stable_sort(items.begin(), items.end(), before);
  bool clean = true;
  for (std::size_t i = 0; i < items.size() && clean; ++i)
    clean = !items[i].second.is_blank() && (i + 1 == items.size() || items[i + 1].first != items[i].first);
  if (clean) {
    merge_in(std::move(items));
    return;
  }
  std::vector<std::pair<CellRef, Cell>> kept;
  kept.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i + 1 < items.size() && items[i + 1].first == items[i].first) continue;
    if (items[i].second.is_blank())
      remove(items[i].first);
    else
      kept.push_back(std::move(items[i]));
  }
  merge_in(std::move(kept));
}

void CellStore::erase_range(RangeRef r) {
  extract(std::min(r.start.row, r.end.row), std::max(r.start.row, r.end.row), std::min(r.start.col, r.end.col),
          std::max(r.start.col, r.end.col), false);
}

std::vector<std::pair<CellRef, Cell>> CellStore::take_range(RangeRef r) {
  return extract(std::min(r.start.row, r.end.row), std::max(r.start.row, r.end.row), std::min(r.start.col, r.end.col),
                 std::max(r.start.col, r.end.col));
}

namespace {
namespace store_detail {

// Moves lifted cells by delta along rows or columns; those past the edge are reported.
std::vector<std::pair<CellRef, Cell>> displace(std::vector<std::pair<CellRef, Cell>> lifted, bool rows,
                                               std::int64_t delta, ShiftReport& report) {
  std::vector<std::pair<CellRef, Cell>> moved;
  moved.reserve(lifted.size());
  const std::int64_t last = rows ? kLastRow : kLastCol;
  for (auto& [pos, cell] : lifted) {
    std::int64_t v = std::int64_t(rows ? pos.row : pos.col) + delta;
    if (v < 0 || v > last) {
      report.lost.push_back(pos);
      continue;
    }
    CellRef to = pos;
    (rows ? to.row : to.col) = static_cast<std::uint32_t>(v);
    moved.emplace_back(to, std::move(cell));
  }
  // A uniform shift keeps row-major order; sorting only guards the invariant.
  if (!std::is_sorted(moved.begin(), moved.end(), [](const auto& a, const auto& b) { return a.first < b.first; }))
    std::sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return moved;
}

}  // namespace store_detail
}  // namespace

// Whole-row and whole-column shifts build each new band in one pass straight from the
// old ones, moving cells out of bands no snapshot shares.
ShiftReport CellStore::shift_rows(std::uint32_t first_row, std::int64_t delta) {
  ShiftReport report;
  if (delta == 0 || bands_.empty()) return report;
  const std::int64_t end_row = std::int64_t(bands_.size()) * kBandRows;  // no cell at or after it
  if (first_row >= end_row) return report;
  const std::int64_t lo = std::max<std::int64_t>(0, delta < 0 ? std::int64_t(first_row) + delta : first_row);
  const std::int64_t last_dest = std::min<std::int64_t>(store_detail::kLastRow, end_row - 1 + std::max<std::int64_t>(delta, 0));
  std::vector<BandPtr> old = std::move(bands_);
  const auto b0 = static_cast<std::uint32_t>(lo / kBandRows);
  bands_.assign(old.begin(), old.begin() + std::min<std::size_t>(b0, old.size()));
  // The cells [lo, hi) of one old row.
  struct Src {
    Band* band = nullptr;
    std::uint32_t local = 0, lo = 0, hi = 0;
    std::uint32_t size() const noexcept { return hi - lo; }
    std::uint32_t col(std::uint32_t k) const noexcept { return band->col(local, lo + k); }
  };
  auto row_of = [&](std::int64_t r) -> Src {
    if (r < 0 || r >= end_row) return {};
    Band* band = old[static_cast<std::size_t>(r / kBandRows)].get();
    if (!band) return {};
    const auto local = static_cast<std::uint32_t>(r % kBandRows);
    return {band, local, band->begin_of(local), band->end_of(local)};
  };
  auto unique = [&](const Band* band) { return band && band->refs.load(std::memory_order_acquire) == 1; };
  auto put = [](BandCells& out, std::uint32_t local, const Src& s, std::uint32_t k, bool own) {
    Cell& e = s.band->cells[s.lo + k];
    if (own) out.add(local, s.col(k), std::move(e));
    else out.add(local, s.col(k), e);
  };
  // Cells pushed off the top go first, in row-major order; those pushed off the bottom last.
  auto report_lost = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t r = std::max<std::int64_t>(from, first_row); r < std::min(to, end_row); ++r) {
      const Src row = row_of(r);
      for (std::uint32_t k = 0; k < row.size(); ++k) report.lost.push_back(CellRef{static_cast<std::uint32_t>(r), row.col(k)});
    }
  };
  if (delta < 0) report_lost(first_row, -delta);
  for (auto b = b0; std::int64_t(b) * kBandRows <= last_dest; ++b) {
    BandCells cells;
    std::size_t expect = 0;
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      const std::int64_t r = std::int64_t(b) * kBandRows + local;
      if (r < first_row) expect += row_of(r).size();
      if (r - delta >= first_row) expect += row_of(r - delta).size();
    }
    cells.reserve(expect);
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      const std::int64_t r = std::int64_t(b) * kBandRows + local;
      const Src stay = r < first_row ? row_of(r) : Src{};
      const Src moved = r - delta >= first_row ? row_of(r - delta) : Src{};
      const bool own_stay = unique(stay.band), own_moved = unique(moved.band);
      std::uint32_t i = 0, j = 0;
      while (i < stay.size() || j < moved.size()) {
        if (j < moved.size() && (i >= stay.size() || moved.col(j) <= stay.col(i))) {
          if (i < stay.size() && stay.col(i) == moved.col(j)) ++i;  // a moved cell replaces an unmoved one
          put(cells, local, moved, j++, own_moved);
        } else {
          put(cells, local, stay, i++, own_stay);
        }
      }
    }
    if (cells.empty()) {
      bands_.emplace_back();
    } else {
      Band* dst = Band::make();
      dst->take(std::move(cells));
      bands_.emplace_back(dst);
    }
  }
  if (delta > 0) report_lost(store_detail::kLastRow + 1 - delta, end_row);
  old.clear();
  while (!bands_.empty() && !bands_.back()) bands_.pop_back();
  len_ = 0;
  for (const auto& b : bands_)
    if (b) len_ += b->cells.size();
  return report;
}

ShiftReport CellStore::shift_cols(std::uint32_t first_col, std::int64_t delta) {
  ShiftReport report;
  if (delta == 0) return report;
  for (std::size_t b = 0; b < bands_.size(); ++b) {
    if (!bands_[b]) continue;
    Band& src = *bands_[b];
    bool touched = false;
    for (std::uint32_t local = 0; local < kBandRows && !touched; ++local)
      touched = src.end_of(local) > src.begin_of(local) && src.col(local, src.end_of(local) - 1) >= first_col;
    if (!touched) continue;
    const bool own = bands_[b].unique();
    BandCells cells;
    cells.reserve(src.cells.size());
    auto put = [&](std::uint32_t local, std::uint32_t col, Cell& e) {
      if (own) cells.add(local, col, std::move(e));
      else cells.add(local, col, e);
    };
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      const std::uint32_t lo = src.begin_of(local), hi = src.end_of(local);
      const std::uint32_t k = src.lower(local, first_col);
      const auto row = static_cast<std::uint32_t>(b * kBandRows + local);
      auto col = [&](std::uint32_t i) { return src.col(local, i); };
      std::uint32_t i = lo, j = k;
      // Moved cells pushed off the left edge.
      while (j < hi && std::int64_t(col(j)) + delta < 0) report.lost.push_back(CellRef{row, col(j++)});
      while (i < k || j < hi) {
        const std::int64_t moved_col = j < hi ? std::int64_t(col(j)) + delta : 0;
        if (j < hi && moved_col > store_detail::kLastCol) {
          for (; j < hi; ++j) report.lost.push_back(CellRef{row, col(j)});
          continue;
        }
        if (j < hi && (i >= k || moved_col <= col(i))) {
          if (i < k && col(i) == moved_col) ++i;  // a moved cell replaces an unmoved one
          put(local, static_cast<std::uint32_t>(moved_col), src.cells[j++]);
        } else {
          put(local, col(i), src.cells[i]);
          ++i;
        }
      }
    }
    Band* dst = own ? &src : Band::make();
    dst->take(std::move(cells));
    if (!own) {
      bands_[b] = BandPtr(dst);
      store_detail::g_band_copies.fetch_add(1, std::memory_order_relaxed);
    }
    if (dst->cells.empty()) bands_[b].reset();
  }
  while (!bands_.empty() && !bands_.back()) bands_.pop_back();
  len_ = 0;
  for (const auto& b : bands_)
    if (b) len_ += b->cells.size();
  return report;
}

ShiftReport CellStore::shift_rows_in_cols(std::uint32_t col_a, std::uint32_t col_b, std::uint32_t first_row,
                                          std::int64_t delta) {
  ShiftReport report;
  if (delta == 0) return report;
  std::uint32_t r0 = std::min(first_row, store_detail::kLastRow), r1 = std::max(first_row, store_detail::kLastRow);
  auto lifted = extract(r0, r1, std::min(col_a, col_b), std::max(col_a, col_b));
  merge_in(store_detail::displace(std::move(lifted), true, delta, report));
  return report;
}

ShiftReport CellStore::shift_cols_in_rows(std::uint32_t row_a, std::uint32_t row_b, std::uint32_t first_col,
                                          std::int64_t delta) {
  ShiftReport report;
  if (delta == 0) return report;
  std::uint32_t c0 = std::min(first_col, store_detail::kLastCol), c1 = std::max(first_col, store_detail::kLastCol);
  auto lifted = extract(std::min(row_a, row_b), std::max(row_a, row_b), c0, c1);
  merge_in(store_detail::displace(std::move(lifted), false, delta, report));
  return report;
}

bool CellStore::permute_rows(std::uint32_t first_row, std::uint32_t last_row, std::uint32_t first_col,
                             std::uint32_t last_col, std::span<const std::uint32_t> order) {
  if (first_row > last_row || first_col > last_col || last_row > store_detail::kLastRow) return false;
  const std::size_t n = std::size_t(last_row - first_row) + 1;
  if (order.size() != n) return false;
  std::vector<bool> seen(n);
  for (std::uint32_t o : order) {
    if (o >= n || seen[o]) return false;
    seen[o] = true;
  }
  reorder_rows(first_row, last_row, first_col, last_col, order);
  return true;
}

bool CellStore::keep_rows(std::uint32_t first_row, std::uint32_t last_row, std::uint32_t first_col,
                          std::uint32_t last_col, std::span<const std::uint32_t> kept) {
  if (first_row > last_row || first_col > last_col || last_row > store_detail::kLastRow) return false;
  const std::size_t n = std::size_t(last_row - first_row) + 1;
  for (std::size_t k = 0; k < kept.size(); ++k)
    if (kept[k] >= n || (k > 0 && kept[k] <= kept[k - 1])) return false;
  std::vector<std::uint32_t> order(kept.begin(), kept.end());
  order.resize(n, kNoRow);
  reorder_rows(first_row, last_row, first_col, last_col, order);
  return true;
}

void CellStore::reorder_rows(std::uint32_t first_row, std::uint32_t last_row, std::uint32_t first_col,
                             std::uint32_t last_col, std::span<const std::uint32_t> order) {
  const std::uint32_t b0 = first_row / kBandRows;
  if (b0 >= bands_.size()) return;  // no cell in or below the rows
  const std::uint32_t b1 = last_row / kBandRows;
  if (b1 >= bands_.size()) bands_.resize(b1 + 1);
  // The old bands stay readable (and keep their sharing) until every new one is built.
  std::vector<BandPtr> old(b1 - b0 + 1);
  for (std::uint32_t b = b0; b <= b1; ++b) old[b - b0] = std::move(bands_[b]);
  struct Src {
    Band* band;
    std::uint32_t local;
    std::uint32_t lo, mid, hi, end;  // [lo, mid) left of the columns, [mid, hi) inside, [hi, end) right
    bool own;
  };
  auto row_of = [&](std::uint32_t r) -> Src {
    Band* band = old[r / kBandRows - b0].get();
    if (!band) return {nullptr, 0, 0, 0, 0, 0, false};
    const std::uint32_t local = r % kBandRows;
    const std::uint32_t lo = band->begin_of(local), end = band->end_of(local);
    const std::uint32_t mid = band->lower(local, first_col);
    const std::uint32_t hi = last_col >= store_detail::kLastCol ? end : band->lower(local, last_col + 1);
    return {band, local, lo, mid, hi, end, old[r / kBandRows - b0].unique()};
  };
  auto put = [](BandCells& out, std::uint32_t local, const Src& s, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i) {
      if (s.own) out.add(local, s.band->col(s.local, i), std::move(s.band->cells[i]));
      else out.add(local, s.band->col(s.local, i), s.band->cells[i]);
    }
  };
  std::uint64_t before = 0;
  for (const BandPtr& p : old)
    if (p) before += p->cells.size();
  // Builds the new band b; returns its number of cells. Each source row feeds one
  // destination row only, so bands can be built on several threads at once.
  auto build = [&](std::uint32_t b, std::array<std::pair<Src, Src>, kBandRows>& rows) -> std::uint64_t {
    // The source rows lie anywhere: ask for their row starts before reading any.
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      const std::uint32_t r = b * kBandRows + local;
      if (r < first_row || r > last_row || order[r - first_row] == kNoRow) continue;
      const std::uint32_t from = first_row + order[r - first_row];
      if (const Band* band = old[from / kBandRows - b0].get()) __builtin_prefetch(&band->meta[from % kBandRows]);
    }
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      const std::uint32_t r = b * kBandRows + local;
      if (r < first_row || r > last_row || order[r - first_row] == kNoRow) continue;
      const std::uint32_t from = first_row + order[r - first_row];
      const Band* band = old[from / kBandRows - b0].get();
      if (!band) continue;
      const std::uint32_t l = from % kBandRows;
      const char* p = reinterpret_cast<const char*>(band->cells.data() + band->begin_of(l));
      const char* end = reinterpret_cast<const char*>(band->cells.data() + band->end_of(l));
      for (; p < end; p += 64) __builtin_prefetch(p);
    }
    std::size_t expect = 0;
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      const std::uint32_t r = b * kBandRows + local;
      Src self = row_of(r);
      Src moved = self;
      if (r >= first_row && r <= last_row) {
        const std::uint32_t o = order[r - first_row];
        moved = o == kNoRow ? Src{nullptr, 0, 0, 0, 0, 0, false} : row_of(first_row + o);
      }
      rows[local] = {self, moved};
      // Copying a text touches its shared count: fetch those lines while the band is planned.
      if (!moved.own)
        for (std::uint32_t i = moved.mid; i < moved.hi; ++i)
          if (moved.band->cells[i].value.is_text()) __builtin_prefetch(moved.band->cells[i].value.as_text().data(), 1);
      expect += (self.mid - self.lo) + (moved.hi - moved.mid) + (self.end - self.hi);
    }
    if (expect == 0) return 0;
    BandCells cells;
    cells.reserve(expect);
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      const auto& [self, moved] = rows[local];
      put(cells, local, self, self.lo, self.mid);
      put(cells, local, moved, moved.mid, moved.hi);
      put(cells, local, self, self.hi, self.end);
    }
    Band* dst = Band::make();
    BandPtr held(dst);
    dst->take(std::move(cells));
    bands_[b] = std::move(held);
    return dst->cells.size();
  };
  auto build_run = [&](std::uint32_t lo, std::uint32_t hi) {
    std::array<std::pair<Src, Src>, kBandRows> rows{};
    std::uint64_t cells = 0;
    for (std::uint32_t b = lo; b < hi; ++b) cells += build(b, rows);
    return cells;
  };
  // A copied formula retains its shared part, and formulas filled down share one: copies
  // made on several threads would queue on its count, so those stay on one thread.
  const bool copies_formulas = store_detail::over_bands(b0, b1, [&](std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t b = lo; b < hi; ++b)
      if (const BandPtr& p = old[b - b0]; p && !p.unique())
        for (const Cell& e : p->cells)
          if (e.formula) return std::uint64_t(1);
    return std::uint64_t(0);
  }) != 0;
  const std::uint64_t after = copies_formulas ? build_run(b0, b1 + 1) : store_detail::over_bands(b0, b1, build_run);
  for (std::uint32_t b = b0; b <= b1; ++b)
    if (old[b - b0] && !old[b - b0].unique()) store_detail::g_band_copies.fetch_add(1, std::memory_order_relaxed);
  old.clear();
  while (!bands_.empty() && !bands_.back()) bands_.pop_back();
  len_ = len_ - before + after;
}

// ---------------------------------------------------------------- whole-store queries

std::optional<RangeRef> CellStore::used_range() const noexcept {
  if (bands_.empty()) return std::nullopt;
  std::uint32_t top = 0, bottom = 0, left = UINT32_MAX, right = 0;
  bool first = true;
  for (std::uint32_t b = 0; b < bands_.size(); ++b) {
    const Band* band = bands_[b].get();
    if (!band) continue;
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      std::uint32_t lo = band->begin_of(local), hi = band->end_of(local);
      if (lo == hi) continue;
      std::uint32_t row = b * kBandRows + local;
      if (first) top = row, first = false;
      bottom = row;
      left = std::min(left, band->col(local, lo));
      right = std::max(right, band->col(local, hi - 1));
    }
  }
  if (first) return std::nullopt;
  return RangeRef{{top, left}, {bottom, right}};
}

std::vector<CellRef> CellStore::diff(const CellStore& other) const {
  std::vector<CellRef> out;
  std::size_t n = std::max(bands_.size(), other.bands_.size());
  static const Band kEmpty;
  for (std::uint32_t b = 0; b < n; ++b) {
    const Band* a = b < bands_.size() ? bands_[b].get() : nullptr;
    const Band* o = b < other.bands_.size() ? other.bands_[b].get() : nullptr;
    if (a == o) continue;  // shared (or both absent): cannot differ
    const Band& A = a ? *a : kEmpty;
    const Band& B = o ? *o : kEmpty;
    // Cells of this store missing or unequal in the other, then cells only in the other.
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      std::uint32_t j = B.begin_of(local), jh = B.end_of(local);
      for (std::uint32_t i = A.begin_of(local); i < A.end_of(local); ++i) {
        const std::uint32_t c = A.col(local, i);
        while (j < jh && B.col(local, j) < c) ++j;
        if (j >= jh || B.col(local, j) != c || !(A.cells[i] == B.cells[j])) out.push_back({b * kBandRows + local, c});
      }
    }
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      std::uint32_t i = A.begin_of(local), ih = A.end_of(local);
      for (std::uint32_t j = B.begin_of(local); j < B.end_of(local); ++j) {
        const std::uint32_t c = B.col(local, j);
        while (i < ih && A.col(local, i) < c) ++i;
        if (i >= ih || A.col(local, i) != c) out.push_back({b * kBandRows + local, c});
      }
    }
  }
  return out;
}

std::size_t CellStore::band_count() const noexcept {
  return static_cast<std::size_t>(std::count_if(bands_.begin(), bands_.end(), [](const BandPtr& p) { return bool(p); }));
}

bool CellStore::shares_band(const CellStore& other, std::uint32_t b) const noexcept {
  return b < bands_.size() && b < other.bands_.size() && bands_[b] && bands_[b].get() == other.bands_[b].get();
}

std::uint64_t CellStore::band_copies() noexcept { return store_detail::g_band_copies.load(std::memory_order_relaxed); }

std::size_t CellStore::pooled_bands() noexcept { return store_detail::BandPool::get().size(); }

std::uint64_t fresh_bands() noexcept { return store_detail::g_fresh_bands.load(std::memory_order_relaxed); }

}  // namespace model::store

namespace model::store {
void to_json(nlohmann::ordered_json& j, const CellStore& s) { jsonio::put(j, s); }
}  // namespace model::store

template <>
std::expected<model::store::CellStore, std::string> model::from_json<model::store::CellStore>(
    const nlohmann::ordered_json& j) {
  return model::jsonio::read<model::store::CellStore>(j);
}
