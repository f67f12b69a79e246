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
  b.clear_index();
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
    if (!empty()) {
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
    if (empty()) return nullptr;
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
        pooled_.store(arrival_.size(), std::memory_order_relaxed);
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
    return sizeof(Band) + b.cells.capacity() * sizeof(Cell) + b.cols.capacity() * sizeof(std::uint16_t) +
           b.row_room() * sizeof(BandCells::RowMeta);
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
    pooled_.store(arrival_.size(), std::memory_order_relaxed);
    auto node = by_lineage_.extract(it);
    if (spare_keys_.size() < spare_keys_.capacity()) spare_keys_.push_back(std::move(node));
  }

  // Whether the pool holds no band, read without the lock: a fresh process, whose
  // readers make a band for every 64 rows on many threads at once, never waits for it.
  bool empty() const noexcept { return pooled_.load(std::memory_order_relaxed) == 0; }

  std::mutex mu_;
  std::atomic<std::size_t> pooled_{0};  // arrival_.size(), written under the lock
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
  dst.copy_index(src);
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
}

// ---------------------------------------------------------------- band cells

BandCells::BandCells(const BandCells& o) : cells(o.cells) { copy_index(o); }

BandCells& BandCells::operator=(const BandCells& o) {
  if (this != &o) {
    cells = o.cells;
    copy_index(o);
  }
  return *this;
}

void BandCells::copy_index(const BandCells& o) {
  cols = o.cols;
  if (o.rows_ == 0) {
    row0_ = rows_ = 0;
    return;
  }
  room(o.rows_ + 1u);
  std::copy_n(o.meta_, o.rows_ + 1u, meta_);
  row0_ = o.row0_;
  rows_ = o.rows_;
}

void BandCells::room(std::uint32_t n) {
  if (n <= cap_) return;
  // Doubling, as a reader adds rows one by one; close() gives back what is left over.
  reindex(std::min<std::uint32_t>(kBandRows + 1, std::max<std::uint32_t>({n, 2u * cap_, 2u})));
}

void BandCells::reindex(std::uint32_t cap) {
  auto* m = new RowMeta[cap];
  if (rows_ > 0) std::copy_n(meta_, rows_ + 1u, m);
  delete[] meta_;
  meta_ = m;
  cap_ = static_cast<std::uint8_t>(cap);
}

void BandCells::add_row(std::uint32_t local, std::uint32_t c) {
  assert(local < kBandRows && (rows_ == 0 || local >= row_hi()));
  const std::uint32_t n = size32();
  if (rows_ == 0) row0_ = static_cast<std::uint8_t>(local);
  const std::uint32_t k = local - row0_;
  room(k + 2);
  for (std::uint32_t j = rows_; j < k; ++j) meta_[j] = RowMeta{n, 0};
  meta_[k] = RowMeta{n, static_cast<std::uint16_t>(c | kDense)};
  meta_[k + 1] = RowMeta{n, 0};
  rows_ = static_cast<std::uint8_t>(k + 1);
}

void BandCells::cover(std::uint32_t local) {
  const std::uint32_t n = size32();
  if (rows_ == 0) {
    room(2);
    row0_ = static_cast<std::uint8_t>(local);
    rows_ = 1;
    meta_[0] = meta_[1] = RowMeta{n, 0};
    return;
  }
  if (local < row0_) {
    const std::uint32_t more = row0_ - local;
    room(rows_ + 1 + more);
    std::copy_backward(meta_, meta_ + rows_ + 1, meta_ + rows_ + 1 + more);
    std::fill_n(meta_, more, RowMeta{0, 0});
    row0_ = static_cast<std::uint8_t>(local);
    rows_ = static_cast<std::uint8_t>(rows_ + more);
  } else if (local >= row_hi()) {
    const std::uint32_t k = local - row0_;
    room(k + 2);
    for (std::uint32_t j = rows_; j <= k + 1; ++j) meta_[j] = RowMeta{n, 0};
    rows_ = static_cast<std::uint8_t>(k + 1);
  }
}

void BandCells::trim_rows() noexcept {
  std::uint32_t lo = 0, hi = rows_;
  while (lo < hi && meta_[lo].start == meta_[lo + 1].start) ++lo;
  while (hi > lo && meta_[hi - 1].start == meta_[hi].start) --hi;
  if (lo == hi) {
    row0_ = rows_ = 0;
    return;
  }
  if (lo > 0) std::copy(meta_ + lo, meta_ + hi + 1, meta_);
  else meta_[hi] = meta_[rows_];
  row0_ = static_cast<std::uint8_t>(row0_ + lo);
  rows_ = static_cast<std::uint8_t>(hi - lo);
}

void BandCells::close() {
  drop_cols_if_dense();
  // A reader reserves what the band before held and grows by doubling past it: a band
  // of a few cells more gives the room back rather than keep it for the file's life.
  if (cells.capacity() - cells.size() > cells.size() / 8 + 2) cells.shrink_to_fit();
  // A row index grown by doubling gives its room back when a few entries are spare.
  if (rows_ > 0 && cap_ >= rows_ + 1u + 4u) reindex(rows_ + 1u);
}

void BandCells::append(BandCells&& more) {
  if (more.empty()) return;
  if (empty()) {
    *this = std::move(more);
    return;
  }
  assert(more.row_lo() >= row_hi());
  const std::uint32_t base = size32();
  if (cols.empty() != more.cols.empty()) {
    if (cols.empty()) spell_cols();
    else more.spell_cols();
  }
  const std::uint32_t k0 = more.row_lo() - row0_;
  room(k0 + more.rows_ + 1);
  for (std::uint32_t j = rows_; j < k0; ++j) meta_[j] = RowMeta{base, 0};
  for (std::uint32_t j = 0; j <= more.rows_; ++j)
    meta_[k0 + j] = RowMeta{base + more.meta_[j].start, more.meta_[j].first};
  rows_ = static_cast<std::uint8_t>(k0 + more.rows_);
  cells.reserve(cells.size() + more.cells.size());
  std::move(more.cells.begin(), more.cells.end(), std::back_inserter(cells));
  cols.insert(cols.end(), more.cols.begin(), more.cols.end());
  more = BandCells();
}

std::uint32_t BandCells::lower(std::uint32_t local, std::uint32_t c) const noexcept {
  const std::uint32_t k = local - row0_;
  if (k >= rows_) return begin_of(local);
  const std::uint32_t lo = meta_[k].start, hi = meta_[k + 1].start;
  if (meta_[k].first & kDense) {
    const std::uint32_t first = meta_[k].first & ~std::uint32_t(kDense);
    return c <= first ? lo : lo + std::min(c - first, hi - lo);
  }
  if (lo == hi) return lo;
  return static_cast<std::uint32_t>(std::lower_bound(cols.begin() + lo, cols.begin() + hi, c) - cols.begin());
}

std::uint32_t BandCells::find_sparse(std::uint32_t k, std::uint32_t c) const noexcept {
  const std::uint32_t lo = meta_[k].start, hi = meta_[k + 1].start;
  if (lo == hi) return UINT32_MAX;
  const std::uint32_t i =
      static_cast<std::uint32_t>(std::lower_bound(cols.begin() + lo, cols.begin() + hi, c) - cols.begin());
  return i < hi && cols[i] == c ? i : UINT32_MAX;
}

void BandCells::spell_cols() {
  cols.resize(cells.size());
  for (std::uint32_t k = 0; k < rows_; ++k) {
    const std::uint32_t lo = meta_[k].start, hi = meta_[k + 1].start;
    const std::uint32_t first = meta_[k].first & ~std::uint32_t(kDense);
    for (std::uint32_t i = lo; i < hi; ++i) cols[i] = static_cast<std::uint16_t>(first + (i - lo));
  }
}

void BandCells::drop_cols_if_dense() noexcept {
  if (cols.empty()) return;
  for (std::uint32_t k = 0; k < rows_; ++k)
    if (meta_[k].start != meta_[k + 1].start && !(meta_[k].first & kDense)) return;
  std::vector<std::uint16_t>().swap(cols);
}

void BandCells::note_row(std::uint32_t k) noexcept {
  const std::uint32_t lo = meta_[k].start, hi = meta_[k + 1].start;
  if (lo == hi) {
    meta_[k].first = 0;
    return;
  }
  const std::uint32_t c0 = cols[lo];
  const bool is_dense = cols[hi - 1] - c0 == hi - lo - 1;
  meta_[k].first = static_cast<std::uint16_t>(c0 | (is_dense ? kDense : 0));
}

void BandCells::insert(std::uint32_t local, std::uint32_t i, std::uint32_t c, Cell&& cell) {
  cover(local);
  const std::uint32_t k = local - row0_;
  const std::uint32_t lo = meta_[k].start, hi = meta_[k + 1].start;
  if (cols.empty()) {
    // The row stays without a gap when it was empty or the cell joins one of its ends.
    const std::uint32_t first = meta_[k].first & ~std::uint32_t(kDense);
    const bool stays = lo == hi || (i == lo && c + 1 == first) || (i == hi && c == first + (hi - lo));
    if (!stays) spell_cols();
  }
  store_detail::reserve_one_more(cells);
  cells.insert(cells.begin() + i, std::move(cell));
  if (!cols.empty()) {
    store_detail::reserve_one_more(cols);
    cols.insert(cols.begin() + i, static_cast<std::uint16_t>(c));
  }
  for (std::uint32_t j = k + 1; j <= rows_; ++j) ++meta_[j].start;
  if (!cols.empty()) {
    note_row(k);
    drop_cols_if_dense();
  } else if (i == lo) {
    meta_[k].first = static_cast<std::uint16_t>(c | kDense);
  }
}

Cell BandCells::erase(std::uint32_t local, std::uint32_t i) {
  const std::uint32_t k = local - row0_;
  assert(k < rows_);
  const std::uint32_t lo = meta_[k].start, hi = meta_[k + 1].start;
  // Taking a cell out of the middle of a row leaves a gap.
  if (cols.empty() && i != lo && i + 1 != hi) spell_cols();
  Cell out = std::move(cells[i]);
  cells.erase(cells.begin() + i);
  if (!cols.empty()) cols.erase(cols.begin() + i);
  for (std::uint32_t j = k + 1; j <= rows_; ++j) --meta_[j].start;
  if (!cols.empty()) {
    note_row(k);
    drop_cols_if_dense();
  } else if (hi - lo == 1) {
    meta_[k].first = 0;
  } else if (i == lo) {
    ++meta_[k].first;
  }
  if (hi - lo == 1) trim_rows();
  return out;
}

// ---------------------------------------------------------------- tiles

namespace {
namespace store_detail {

constexpr std::uint32_t kMaxTiles = (kLastCol + 1) / kBandCols;
static_assert(kMaxTiles <= UINT16_MAX);

inline std::uint32_t tile_of(std::uint32_t col) noexcept { return col / kBandCols; }

// The tile of built cells: the held tile itself when no other store holds it (taken out
// of its slot), else a new tile, counted as a copy when it replaces a shared one. Null
// when no cell is left.
BandPtr finish_tile(BandPtr* held, BandCells&& built) {
  if (held && held->unique()) {
    BandPtr own = std::move(*held);
    if (built.empty()) return {};
    own->take(std::move(built));
    return own;
  }
  if (built.empty()) return {};
  if (held && *held) g_band_copies.fetch_add(1, std::memory_order_relaxed);
  BandPtr fresh(Band::make());
  fresh->take(std::move(built));
  return fresh;
}

// Cells cut out of a band for one tile spanning tile columns col to last.
struct CutTile {
  std::uint32_t col, last;
  BandCells cells;
};

// Cuts the cells of one band (closed) into tiles, in column order: one per tile column,
// or with `join` neighbouring columns together while they hold at most kJoinCells
// cells. Cells in a single tile keep their storage.
std::vector<CutTile> cut_tiles(BandCells&& cells, bool join) {
  std::vector<CutTile> out;
  std::uint32_t lo = UINT32_MAX, hi = 0;
  for (std::uint32_t l = cells.row_lo(); l < cells.row_hi(); ++l) {
    if (cells.begin_of(l) == cells.end_of(l)) continue;
    lo = std::min(lo, tile_of(cells.col(l, cells.begin_of(l))));
    hi = std::max(hi, tile_of(cells.col(l, cells.end_of(l) - 1)));
  }
  if (lo == UINT32_MAX) return out;
  if (lo == hi || (join && cells.size() <= kJoinCells)) {
    out.push_back(CutTile{lo, hi, std::move(cells)});
    return out;
  }
  // Counted first, so that each tile takes no more room than its cells.
  std::vector<std::uint32_t> slot(hi - lo + 1, 0);
  for (std::uint32_t l = 0; l < kBandRows; ++l)
    for (std::uint32_t i = cells.begin_of(l); i < cells.end_of(l); ++i) ++slot[tile_of(cells.col(l, i)) - lo];
  std::vector<std::uint32_t> sizes;  // cells of each tile
  for (std::uint32_t t = 0; t < slot.size(); ++t) {
    if (slot[t] == 0) continue;
    if (join && !out.empty() && sizes.back() + slot[t] <= kJoinCells) {
      sizes.back() += slot[t];
      out.back().last = lo + t;
    } else {
      out.push_back(CutTile{lo + t, lo + t, BandCells()});
      sizes.push_back(slot[t]);
    }
    slot[t] = static_cast<std::uint32_t>(out.size() - 1);
  }
  for (std::size_t k = 0; k < out.size(); ++k) out[k].cells.reserve(sizes[k]);
  for (std::uint32_t l = 0; l < kBandRows; ++l)
    for (std::uint32_t i = cells.begin_of(l); i < cells.end_of(l); ++i) {
      const std::uint32_t c = cells.col(l, i);
      out[slot[tile_of(c) - lo]].cells.add(l, c, std::move(cells.cells[i]));
    }
  for (CutTile& t : out) t.cells.close();
  return out;
}

// Builds the tiles of one band from cells given in row-major order (any columns).
class TileCutter {
 public:
  template <class C>
  void add(std::uint32_t local, std::uint32_t col, C&& cell) {
    const std::uint32_t tc = tile_of(col);
    if (tc != last_ || !cur_) {
      cur_ = &tile(tc);
      last_ = tc;
    }
    cur_->add(local, col, std::forward<C>(cell));
  }
  // The tiles built, in column order (closed); the cutter starts over.
  std::vector<std::pair<std::uint32_t, BandCells>> take() {
    std::sort(built_.begin(), built_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [tc, t] : built_) {
      slot_[tc] = kNone;
      t.close();
    }
    cur_ = nullptr;
    return std::exchange(built_, {});
  }

 private:
  static constexpr std::uint16_t kNone = UINT16_MAX;
  BandCells& tile(std::uint32_t tc) {
    if (slot_.empty()) slot_.assign(kMaxTiles, kNone);
    if (slot_[tc] == kNone) {
      slot_[tc] = static_cast<std::uint16_t>(built_.size());
      built_.emplace_back(tc, BandCells());
    }
    return built_[slot_[tc]].second;
  }
  std::vector<std::pair<std::uint32_t, BandCells>> built_;  // in the order first met
  std::vector<std::uint16_t> slot_;  // by tile column: its place in built_
  BandCells* cur_ = nullptr;
  std::uint32_t last_ = 0;
};

// Groups [0, n) by tile column (col_of(x) / kBandCols) in one counting pass, keeping the
// order within a tile: order[] receives the indices, runs[] each tile column met (ascending)
// with the end of its indices in order[].
template <class ColOf>
void group_by_tile(std::size_t n, ColOf&& col_of, std::vector<std::uint32_t>& order,
                   std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs) {
  thread_local std::array<std::uint32_t, kMaxTiles> count{};  // all zero between calls
  thread_local std::vector<std::uint16_t> tile_at;
  runs.clear();
  tile_at.resize(n);
  for (std::size_t x = 0; x < n; ++x) {
    const std::uint32_t tc = tile_of(col_of(x));
    tile_at[x] = static_cast<std::uint16_t>(tc);
    if (count[tc]++ == 0) runs.emplace_back(tc, 0);
  }
  std::sort(runs.begin(), runs.end());
  std::uint32_t at = 0;
  for (auto& [tc, end] : runs) {
    const std::uint32_t c = count[tc];
    count[tc] = at;
    end = at += c;
  }
  order.resize(n);
  for (std::size_t x = 0; x < n; ++x) order[count[tile_at[x]]++] = static_cast<std::uint32_t>(x);
  for (const auto& run : runs) count[run.first] = 0;
}

// Sorts a band's part of `out` (from `from` on) into row-major order when it came from
// several tiles, each in row-major order itself.
template <class T, class Key>
void row_major(std::vector<T>& out, std::size_t from, std::size_t pieces, Key&& key) {
  if (pieces > 1)
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
              [&](const T& a, const T& b) { return key(a) < key(b); });
}

}  // namespace store_detail
}  // namespace

CellStore::CellStore(const CellStore&) = default;
CellStore::CellStore(CellStore&&) noexcept = default;
CellStore& CellStore::operator=(const CellStore&) = default;
CellStore& CellStore::operator=(CellStore&&) noexcept = default;
CellStore::~CellStore() = default;

namespace {
namespace store_detail {

// The tile spanning tile column tc among n > 1 tiles, or null.
[[gnu::noinline]] const TileSlot* find_among(const TileSlot* t, std::uint32_t n, std::uint32_t tc) noexcept {
  const std::uint32_t off = tc - t[0].col;  // wraps when left of the first tile
  if (off < n && t[off].col == tc) return &t[off];  // one tile per column up to it
  if (tc < t[0].col) return nullptr;
  const TileSlot* end = t + n;
  const TileSlot* it = std::lower_bound(t, end, tc, [](const TileSlot& s, std::uint32_t c) { return s.last() < c; });
  return it != end && it->col <= tc ? it : nullptr;
}

// The first of `tiles` whose columns reach tile column tc.
template <class Span>
auto first_reaching(Span tiles, std::uint32_t tc) noexcept {
  return std::lower_bound(tiles.begin(), tiles.end(), tc, [](const TileSlot& t, std::uint32_t c) { return t.last() < c; });
}

}  // namespace store_detail
}  // namespace

// Inline for the one tile of a band (a column, a table narrower than a tile): a lookup
// costs a compare more than a store without tiles.
[[gnu::always_inline]] inline const TileSlot* CellStore::find_tile(std::uint32_t b, std::uint32_t tc) const noexcept {
  if (b >= rows_.size()) return nullptr;
  const RowBand rb = rows_[b];
  const TileSlot* t = tiles_.data() + rb.start;
  if (rb.n == 1) return tc - t->col <= t->extra ? t : nullptr;  // wraps when left of it
  return rb.n == 0 ? nullptr : store_detail::find_among(t, rb.n, tc);
}

void CellStore::reserve_tiles(std::uint32_t b, std::size_t n) {
  if (b >= rows_.size()) rows_.resize(b + 1);
  if (n <= rows_[b].cap) return;
  if (tiles_.size() - held_ > held_ + 64) compact_tiles();
  RowBand& rb = rows_[b];
  if (n <= rb.cap) return;
  const std::size_t cap = std::max<std::size_t>(n, std::min<std::size_t>(2 * rb.cap, store_detail::kMaxTiles));
  if (rb.cap > 0 && rb.start + rb.cap == tiles_.size()) {
    tiles_.resize(rb.start + cap);  // the last room grows where it lies
  } else {
    // Moved to the end: the room left behind is spare until the index is compacted.
    const std::size_t at = tiles_.size();
    tiles_.resize(at + cap);
    std::move(tiles_.begin() + rb.start, tiles_.begin() + rb.start + rb.n, tiles_.begin() + static_cast<std::ptrdiff_t>(at));
    rb.start = static_cast<std::uint32_t>(at);
  }
  held_ = held_ - rb.cap + cap;
  rb.cap = static_cast<std::uint16_t>(cap);
}

void CellStore::compact_tiles() {
  std::vector<TileSlot> packed;
  std::size_t n = 0;
  for (const RowBand& rb : rows_) n += rb.n;
  packed.reserve(n);
  for (RowBand& rb : rows_) {
    const auto start = static_cast<std::uint32_t>(packed.size());
    for (std::uint32_t k = 0; k < rb.n; ++k) packed.push_back(std::move(tiles_[rb.start + k]));
    rb.start = start;
    rb.cap = rb.n;
  }
  tiles_ = std::move(packed);
  held_ = tiles_.size();
}

void CellStore::trim_bands() noexcept {
  while (!rows_.empty() && rows_.back().n == 0) {
    const RowBand rb = rows_.back();
    held_ -= rb.cap;
    if (rb.cap > 0 && rb.start + rb.cap == tiles_.size()) tiles_.erase(tiles_.begin() + rb.start, tiles_.end());
    rows_.pop_back();
  }
  if (rows_.empty()) {
    tiles_.clear();
    held_ = 0;
  }
}

void CellStore::prune_band(std::uint32_t b) {
  if (b >= rows_.size()) return;
  RowBand& rb = rows_[b];
  TileSlot* t = tiles_.data() + rb.start;
  std::uint16_t k = 0;
  for (std::uint32_t i = 0; i < rb.n; ++i) {
    if (!t[i].band || t[i].band->cells.empty()) {
      t[i].band.reset();
      continue;
    }
    if (k != i) t[k] = std::move(t[i]);
    ++k;
  }
  rb.n = k;
  trim_bands();
}

void CellStore::commit_band(std::uint32_t b, std::vector<TileSlot>& changed) {
  if (changed.empty()) return;
  thread_local std::vector<TileSlot> merged;
  merged.clear();
  const std::span<TileSlot> old = tiles_of(b);
  std::size_t i = 0, j = 0;
  while (i < old.size() || j < changed.size()) {
    if (j == changed.size() || (i < old.size() && old[i].col < changed[j].col)) {
      merged.push_back(std::move(old[i++]));
      continue;
    }
    if (i < old.size() && old[i].col == changed[j].col) old[i++].band.reset();  // replaced
    if (changed[j].band) merged.push_back(std::move(changed[j]));
    ++j;
  }
  changed.clear();
  put_band_tiles(b, merged);
  trim_bands();
}

void CellStore::put_band_tiles(std::uint32_t b, std::vector<TileSlot>& tiles) {
  reserve_tiles(b, tiles.size());
  RowBand& rb = rows_[b];
  for (std::size_t k = 0; k < tiles.size(); ++k) tiles_[rb.start + k] = std::move(tiles[k]);
  for (std::size_t k = tiles.size(); k < rb.n; ++k) tiles_[rb.start + k].band.reset();
  rb.n = static_cast<std::uint16_t>(tiles.size());
  tiles.clear();
}

void CellStore::split_wide(std::uint32_t b, std::uint32_t tc0, std::uint32_t tc1) {
  const std::span<TileSlot> tiles = tiles_of(b);
  auto wide = [&](const TileSlot& t) { return t.extra > 0 && t.last() >= tc0 && t.col <= tc1; };
  if (std::none_of(tiles.begin(), tiles.end(), wide)) return;
  std::vector<TileSlot> out;
  for (TileSlot& t : tiles) {
    if (!wide(t)) {
      out.push_back(std::move(t));
      continue;
    }
    // A shared tile is copied, counted once; a tile of this store alone gives up its cells.
    BandCells cells;
    if (t.band.unique()) {
      cells = std::move(static_cast<BandCells&>(*t.band));
    } else {
      cells = static_cast<const BandCells&>(*t.band);
      store_detail::g_band_copies.fetch_add(1, std::memory_order_relaxed);
    }
    t.band.reset();
    for (auto& [tc, last, part] : store_detail::cut_tiles(std::move(cells), false)) {
      BandPtr tile(Band::make());
      tile->take(std::move(part));
      out.push_back(TileSlot{std::move(tile), tc});
    }
  }
  put_band_tiles(b, out);
}

void CellStore::join_small(std::uint32_t b) {
  const std::span<TileSlot> tiles = tiles_of(b);
  auto small = [](const TileSlot& t) { return t.band.unique() && t.band->cells.size() < kJoinCells; };
  bool any = false;
  for (std::size_t i = 0; i + 1 < tiles.size() && !any; ++i)
    any = small(tiles[i]) && small(tiles[i + 1]) && tiles[i].band->cells.size() + tiles[i + 1].band->cells.size() <= kJoinCells;
  if (!any) return;
  std::vector<TileSlot> out;
  for (std::size_t i = 0; i < tiles.size();) {
    std::size_t j = i + 1, held = tiles[i].band->cells.size();
    if (small(tiles[i]))
      while (j < tiles.size() && small(tiles[j]) && held + tiles[j].band->cells.size() <= kJoinCells)
        held += tiles[j++].band->cells.size();
    if (j == i + 1) {
      out.push_back(std::move(tiles[i++]));
      continue;
    }
    // Row by row, each tile's share of the row in column order.
    BandCells cells;
    cells.reserve(held);
    for (std::uint32_t l = 0; l < kBandRows; ++l)
      for (std::size_t k = i; k < j; ++k) {
        Band& src = *tiles[k].band;
        for (std::uint32_t x = src.begin_of(l); x < src.end_of(l); ++x) cells.add(l, src.col(l, x), std::move(src.cells[x]));
      }
    BandPtr tile(Band::make());
    tile->take(std::move(cells));
    out.push_back(TileSlot{std::move(tile), tiles[i].col, tiles[j - 1].last() - tiles[i].col});
    for (std::size_t k = i; k < j; ++k) tiles[k].band.reset();
    i = j;
  }
  put_band_tiles(b, out);
}

inline TileSlot& CellStore::tile_for(std::uint32_t b, std::uint32_t tc) {
  if (TileSlot* t = find_tile(b, tc)) return *t;
  // A small neighbour takes the cell's columns in rather than a tile made for it.
  const std::span<TileSlot> tiles = tiles_of(b);
  const auto right = std::lower_bound(tiles.begin(), tiles.end(), tc, [](const TileSlot& t, std::uint32_t c) { return t.col < c; });
  if (right != tiles.begin() && std::prev(right)->band->cells.size() < kJoinCells) {
    TileSlot& left = *std::prev(right);
    left.extra = tc - left.col;
    return left;
  }
  if (right != tiles.end() && right->band->cells.size() < kJoinCells) {
    right->extra += right->col - tc;
    right->col = tc;
    return *right;
  }
  return add_tile(b, tc);
}

TileSlot& CellStore::add_tile(std::uint32_t b, std::uint32_t tc) {
  BandPtr fresh(Band::make());
  const std::uint32_t n = b < rows_.size() ? rows_[b].n : 0;
  reserve_tiles(b, n + 1);
  RowBand& rb = rows_[b];
  TileSlot* t = tiles_.data() + rb.start;
  const auto at = static_cast<std::uint32_t>(
      std::lower_bound(t, t + n, tc, [](const TileSlot& s, std::uint32_t c) { return s.col < c; }) - t);
  std::move_backward(t + at, t + n, t + n + 1);
  t[at] = TileSlot{std::move(fresh), tc};
  ++rb.n;
  return t[at];
}

// ---------------------------------------------------------------- iteration

CellIter::CellIter(const CellStore& s, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0, std::uint32_t c1) noexcept
    : s_(&s), r1_(r1), c0_(c0), c1_(c1) {
  if (r0 > r1 || c0 > c1) return;
  b_ = r0 / kBandRows;
  if (b_ >= s.rows_.size()) return;
  local_ = r0 % kBandRows;
  row_ = r0;
  if (enter_band()) {
    t_ = t0_;
    if (enter_row() || next_rows()) return;
  }
  next_band();
}

// The band's tiles that meet the columns; whether there is one.
bool CellIter::enter_band() noexcept {
  const auto tiles = s_->tiles_of(b_);
  tiles_ = tiles.data();
  if (tiles.size() == 1) {
    // A band of one tile (a column, a narrow table) needs no search.
    t0_ = 0;
    t1_ = tiles[0].last() >= c0_ / kBandCols && tiles[0].col <= c1_ / kBandCols;
  } else {
    auto before = [](const TileSlot& t, std::uint32_t c) { return t.col < c; };
    t0_ = static_cast<std::uint32_t>(store_detail::first_reaching(tiles, c0_ / kBandCols) - tiles.begin());
    t1_ = static_cast<std::uint32_t>(std::lower_bound(tiles.begin(), tiles.end(), c1_ / kBandCols + 1, before) - tiles.begin());
  }
  one_ = t1_ - t0_ == 1 ? tiles_[t0_].band.get() : nullptr;
  one_from_c0_ = one_ && c0_ > tiles_[t0_].col * kBandCols;
  return t0_ < t1_;
}

// Positions the walk at the first selected cell of the current row in `tile`, if it has one.
inline bool CellIter::enter_tile(const Band* tile, bool from_c0) noexcept {
  std::uint32_t lo = tile->begin_of(local_);
  const std::uint32_t hi = tile->end_of(local_);
  if (lo == hi) return false;
  cols_ = tile->cols.empty() ? nullptr : tile->cols.data();
  base_ = tile->first_col(local_) - lo;  // wraps: base_ + i is the column
  if (from_c0) lo = tile->lower(local_, c0_);
  i_ = lo;
  if (lo >= hi || col() > c1_) return false;
  row_end_ = hi;
  band_ = tile;
  return true;
}

// The same in tile t_ or a later one of the band (in the one tile, when only one meets the columns).
inline bool CellIter::enter_row() noexcept {
  if (one_) return enter_tile(one_, one_from_c0_);
  for (; t_ < t1_; ++t_)
    if (enter_tile(tiles_[t_].band.get(), c0_ > tiles_[t_].col * kBandCols)) return true;
  return false;
}

// The rows of the band after the current one.
inline bool CellIter::next_rows() noexcept {
  // Only the rows its one tile holds, when one tile meets the columns.
  const std::uint32_t lo = one_ ? one_->row_lo() : 0, hi = one_ ? one_->row_hi() : kBandRows;
  while (++local_ < hi) {
    if (local_ < lo) local_ = lo;
    row_ = b_ * kBandRows + local_;
    if (row_ > r1_) return false;
    t_ = t0_;
    if (enter_row()) return true;
  }
  return false;
}

void CellIter::next_piece() noexcept {
  if (one_ && !one_from_c0_) {
    // One tile meets the columns from its first one on (a column, a narrow range): its
    // next row with a cell, read here without a call, as most walks go.
    const Band* tile = one_;
    const std::uint32_t last = tile->row_hi();
    while (++local_ < last) {
      row_ = b_ * kBandRows + local_;
      if (row_ > r1_) {
        band_ = nullptr;
        return;
      }
      const std::uint32_t lo = tile->begin_of(local_), hi = tile->end_of(local_);
      if (lo == hi) continue;
      cols_ = tile->cols.empty() ? nullptr : tile->cols.data();
      base_ = tile->first_col(local_) - lo;
      i_ = lo;
      if (col() > c1_) continue;
      row_end_ = hi;
      band_ = tile;
      return;
    }
    return next_band();
  }
  next_wide();
}

void CellIter::next_wide() noexcept {
  if (!one_) {
    ++t_;
    if (t_ < t1_ && enter_row()) return;
  }
  if (!next_rows()) next_band();
}

// The bands after the current one that meet the rectangle.
void CellIter::next_band() noexcept {
  const auto nbands = static_cast<std::uint32_t>(s_->rows_.size());
  for (;;) {
    while (++b_ < nbands && b_ * kBandRows <= r1_ && !enter_band()) {
    }
    if (b_ >= nbands || b_ * kBandRows > r1_) break;
    local_ = 0;
    row_ = b_ * kBandRows;
    t_ = t0_;
    if (enter_row() || next_rows()) return;
  }
  band_ = nullptr;
}

CellRange CellStore::iter() const noexcept { return {CellIter(*this, 0, store_detail::kLastRow, 0, store_detail::kLastCol)}; }

CellRange CellStore::iter_range(RangeRef r) const noexcept {
  std::uint32_t r0 = std::min(r.start.row, r.end.row), r1 = std::max(r.start.row, r.end.row);
  std::uint32_t c0 = std::min(r.start.col, r.end.col), c1 = std::max(r.start.col, r.end.col);
  return {CellIter(*this, r0, r1, c0, c1)};
}

std::size_t RowCells::lower(std::uint32_t c) const noexcept {
  const Piece* ps = pieces();
  // The first piece whose last column is >= c.
  std::size_t lo = 0, hi = count_;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (col_in(ps[mid], ps[mid].end - start_of(mid) - 1) < c) lo = mid + 1;
    else hi = mid;
  }
  if (lo == count_) return n_;
  const Piece& p = ps[lo];
  const std::size_t s = start_of(lo), n = p.end - s;
  if (!p.cols) return s + (c <= p.first ? 0 : c - p.first);
  return s + static_cast<std::size_t>(std::lower_bound(p.cols, p.cols + n, c) - p.cols);
}

RowCells CellStore::row(std::uint32_t row, std::uint32_t first_col, std::uint32_t last_col) const {
  RowCells out;
  if (first_col > last_col) return out;
  const auto tiles = tiles_of(row / kBandRows);
  const std::uint32_t local = row % kBandRows;
  auto it = store_detail::first_reaching(tiles, first_col / kBandCols);
  for (; it != tiles.end() && it->col <= last_col / kBandCols; ++it) {
    const Band& band = *it->band;
    const std::uint32_t lo = band.lower(local, first_col);
    const std::uint32_t end = last_col >= store_detail::kLastCol ? band.end_of(local) : band.lower(local, last_col + 1);
    if (lo == end) continue;
    const std::uint16_t* cols = band.cols.empty() ? nullptr : band.cols.data() + lo;
    out.add(band.cells.data() + lo, cols, cols ? 0 : band.col(local, lo), end - lo);
  }
  return out;
}

// ---------------------------------------------------------------- single cells

const Cell* CellStore::get(CellRef at) const noexcept {
  const TileSlot* t = find_tile(at.row / kBandRows, at.col / kBandCols);
  if (!t) return nullptr;
  const Band& band = *t->band;
  const std::uint32_t i = store_detail::entry_index(band, at);
  return i == store_detail::kNoEntry ? nullptr : &band.cells[i];
}

bool CellStore::has(CellRef at) const noexcept {
  const Cell* c = get(at);
  return c && (!c->value.is_empty() || c->formula);
}

Band& CellStore::writable(BandPtr& slot) {
  if (!slot.unique()) {
    slot = BandPtr(Band::copy_of(*slot, {}));
    store_detail::g_band_copies.fetch_add(1, std::memory_order_relaxed);
  }
  return *slot.get();
}

Cell* CellStore::get_mut(CellRef at) {
  if (!get(at)) return nullptr;  // absent: nothing is copied
  Band& band = writable(find_tile(at.row / kBandRows, at.col / kBandCols)->band);
  return &band.cells[band.find(at.row % kBandRows, at.col)];
}

namespace {
namespace store_detail {

// Writes the values of the writes at(0) .. at(n - 1), all in the tile `slot` and in
// row-major order (see CellStore::write_values); returns the number of cells changed.
template <class At>
std::size_t write_tile(BandPtr& slot, std::size_t n, At&& at, bool over_lent, std::uint64_t& gen,
                       std::vector<std::pair<std::uint32_t, const Value*>>& changes) {
  const bool alone = slot.unique();
  if (alone || (over_lent && slot.results_ours())) {
    // Written as read: no list of changes, no copy.
    Band& band = *slot;
    std::size_t here = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const ValueWrite& w = at(k);
      const std::uint32_t i = entry_index(band, w.at);
      if (i == kNoEntry) continue;
      Value& to = band.cells[i].value;
      const Value& now = *w.value;
      // A number over a number (nearly every result): compared and built in place.
      if (to.is_number() && now.is_number()) {
        if (to.as_number() != now.as_number()) {
          std::construct_at(&to, now.as_number());
          ++here;
        }
        continue;
      }
      if (!same_value(to, now)) {
        put_value(to, now);
        ++here;
      }
    }
    if (!alone && here > 0) {
      // The stores that lent these results see them changed: they compute theirs again.
      if (gen == 0) gen = g_result_gen.fetch_add(1, std::memory_order_relaxed) + 1;
      band.overwritten.store(gen, std::memory_order_relaxed);
      g_in_place.fetch_add(1, std::memory_order_relaxed);
    }
    return here;
  }
  const Band& src = *slot;
  changes.clear();
  for (std::size_t k = 0; k < n; ++k) {
    const ValueWrite& w = at(k);
    const std::uint32_t i = entry_index(src, w.at);
    if (i == kNoEntry) continue;
    if (!same_value(src.cells[i].value, *w.value)) changes.emplace_back(i, w.value);
  }
  if (changes.empty()) return 0;
  // A shared tile: one pass builds the copy with the new values in place.
  slot = BandPtr(Band::copy_of(src, changes));
  g_band_copies.fetch_add(1, std::memory_order_relaxed);
  return changes.size();
}

}  // namespace store_detail
}  // namespace

std::size_t CellStore::write_values(std::span<const ValueWrite> writes, bool over_lent) {
  assert(std::is_sorted(writes.begin(), writes.end(), [](const ValueWrite& a, const ValueWrite& b) { return a.at < b.at; }));
  thread_local std::vector<std::pair<std::uint32_t, const Value*>> changes;
  thread_local std::vector<std::uint32_t> by_tile;
  thread_local std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  std::size_t changed = 0;
  std::uint64_t gen = 0;
  // The tiles ahead are fetched while this one is written: each lies apart, behind two
  // pointers, where a long run of results (a recalculated column) would wait on them in turn.
  auto tile_at = [&](std::size_t w) -> const Band* {
    if (w >= writes.size()) return nullptr;
    const TileSlot* t = find_tile(writes[w].at.row / kBandRows, writes[w].at.col / kBandCols);
    return t ? t->band.get() : nullptr;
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
      // kFetchBytes, as much as a tile of two columns holds), and the header of the band
      // after it.
      if (const Band* next = tile_at(e))
        store_detail::prefetch_lines(next->cells.data(), std::min(next->cells.size() * sizeof(Cell), kFetchBytes));
      next_end = band_end(e);
      if (const Band* later = tile_at(next_end)) store_detail::prefetch_lines(later, sizeof(Band));
    }
    const std::span<TileSlot> tiles = tiles_of(b);
    if (tiles.size() == 1) {
      // One tile: writes outside its columns find no cell.
      changed += store_detail::write_tile(
          tiles[0].band, e - a, [&](std::size_t k) -> const ValueWrite& { return writes[a + k]; }, over_lent, gen,
          changes);
    } else if (!tiles.empty()) {
      // The band's writes tile by tile, each tile's in row-major order.
      store_detail::group_by_tile(e - a, [&](std::size_t x) { return writes[a + x].at.col; }, by_tile, runs);
      std::size_t t = 0, g = 0;
      for (const auto& [tc, h] : runs) {
        // A tile spanning several columns takes the runs of each in turn.
        while (t < tiles.size() && tiles[t].last() < tc) ++t;
        if (t < tiles.size() && tiles[t].col <= tc)
          changed += store_detail::write_tile(
              tiles[t].band, h - g, [&](std::size_t x) -> const ValueWrite& { return writes[a + by_tile[g + x]]; },
              over_lent, gen, changes);
        g = h;
      }
    }
    a = e;
  }
  return changed;
}

void CellStore::lend_results() const noexcept {
  if (loan_.pinned) return;
  if (!loan_.lent) {
    loan_.since = store_detail::g_result_gen.load(std::memory_order_relaxed);
    loan_.lent = true;
  }
  for (const TileSlot& t : tiles_) t.band.lend();
}

void CellStore::keep_results() const noexcept {
  for (const TileSlot& t : tiles_) t.band.keep();
  loan_.lent = false;
}

void CellStore::pin_results() const noexcept {
  keep_results();
  loan_.pinned = true;
}

bool CellStore::results_overwritten() const noexcept {
  if (!loan_.lent) return false;
  for (const TileSlot& t : tiles_)
    if (t.band && t.band->overwritten.load(std::memory_order_relaxed) > loan_.since) return true;
  return false;
}

std::vector<CellRef> CellStore::overwritten_formulas() const {
  std::vector<CellRef> out;
  if (!loan_.lent) return out;
  for (std::uint32_t b = 0; b < rows_.size(); ++b) {
    const std::size_t from = out.size();
    std::size_t pieces = 0;
    for (const TileSlot& t : tiles_of(b)) {
      const Band& band = *t.band;
      if (band.overwritten.load(std::memory_order_relaxed) <= loan_.since) continue;
      const std::size_t before = out.size();
      for (std::uint32_t local = 0; local < kBandRows; ++local)
        for (std::uint32_t i = band.begin_of(local); i < band.end_of(local); ++i)
          if (band.cells[i].formula) out.push_back(CellRef{b * kBandRows + local, band.col(local, i)});
      pieces += out.size() > before;
    }
    store_detail::row_major(out, from, pieces, [](const CellRef& r) { return r; });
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
  const std::uint32_t b = at.row / kBandRows;
  TileSlot& slot = tile_for(b, at.col / kBandCols);
  Band& band = writable(slot.band);
  std::uint32_t local = at.row % kBandRows;
  if (const std::uint32_t i = band.find(local, at.col); i != store_detail::kNoEntry) {
    band.cells[i] = std::move(cell);
    return;
  }
  band.insert(local, band.lower(local, at.col), at.col, std::move(cell));
  ++len_;
  if (slot.extra > 0 && band.cells.size() > kJoinCells) {
    const std::uint32_t tc0 = slot.col, tc1 = slot.last();
    split_wide(b, tc0, tc1);
    join_small(b);
  }
}

std::optional<Cell> CellStore::remove(CellRef at) {
  if (!get(at)) return std::nullopt;
  const std::uint32_t b = at.row / kBandRows;
  Band& band = writable(find_tile(b, at.col / kBandCols)->band);
  std::uint32_t local = at.row % kBandRows;
  Cell out = band.erase(local, band.find(local, at.col));
  --len_;
  if (band.cells.empty()) prune_band(b);
  return out;
}

// ---------------------------------------------------------------- bulk moves

std::vector<std::pair<CellRef, Cell>> CellStore::extract(std::uint32_t r0, std::uint32_t r1, std::uint32_t c0,
                                                         std::uint32_t c1, bool collect) {
  std::vector<std::pair<CellRef, Cell>> out;
  std::size_t dropped = 0;
  if (r0 > r1 || c0 > c1 || rows_.empty()) return out;
  std::uint32_t last_band = std::min<std::uint32_t>(r1 / kBandRows, static_cast<std::uint32_t>(rows_.size() - 1));
  for (std::uint32_t b = r0 / kBandRows; b <= last_band; ++b) {
    const std::size_t band_from = out.size();
    std::size_t pieces = 0;
    bool emptied = false;
    for (TileSlot& tile : tiles_of(b)) {
      if (tile.last() < c0 / kBandCols) continue;
      if (tile.col > c1 / kBandCols) break;
      Band& src = *tile.band;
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
      // A shared tile is copied from; a private one is moved out of.
      const bool shared = !tile.band.unique();
      const std::size_t before = out.size() + dropped;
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
      pieces += out.size() + dropped > before;
      Band* dst = shared ? Band::make() : &src;
      if (shared) {
        tile.band = BandPtr(dst);
        store_detail::g_band_copies.fetch_add(1, std::memory_order_relaxed);
      }
      dst->take(std::move(kept));
      emptied |= dst->cells.empty();
    }
    store_detail::row_major(out, band_from, pieces, [](const std::pair<CellRef, Cell>& p) { return p.first; });
    if (emptied) prune_band(b);
  }
  len_ -= out.size() + dropped;
  return out;
}

// Puts cells (row-major order, positions distinct) down, replacing cells already there.
void CellStore::set_sorted(std::vector<std::pair<CellRef, Cell>> items) {
  assert(std::is_sorted(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; }));
  merge_in(std::move(items));
}

void CellStore::set_band(std::uint32_t band, BandCells cells) {
  if (cells.empty()) return;
  if (band < rows_.size() && rows_[band].n > 0) {
    merge_band(band, std::move(cells));
    return;
  }
  len_ += cells.size();
  cells.close();
  std::vector<TileSlot> made;
  for (auto& [tc, last, part] : store_detail::cut_tiles(std::move(cells), true)) {
    BandPtr tile(Band::make());
    tile->take(std::move(part));
    made.push_back(TileSlot{std::move(tile), tc, last - tc});
  }
  commit_band(band, made);
}

void CellStore::merge_band(std::uint32_t band, BandCells cells) {
  if (cells.empty()) return;
  cells.close();
  static const Band kEmpty;
  std::vector<TileSlot> changed;
  split_wide(band);
  for (auto& [tc, last, part] : store_detail::cut_tiles(std::move(cells), false)) {
    TileSlot* held = find_tile(band, tc);
    Band& old = held ? *held->band : const_cast<Band&>(kEmpty);
    const bool own = held && held->band.unique();
    BandCells merged;
    merged.reserve(old.cells.size() + part.size());
    for (std::uint32_t l = 0; l < kBandRows; ++l) {
      std::uint32_t i = old.begin_of(l), j = part.begin_of(l);
      const std::uint32_t hi = old.end_of(l), end = part.end_of(l);
      while (i < hi || j < end) {
        const std::uint32_t ci = i < hi ? old.col(l, i) : UINT32_MAX, cj = j < end ? part.col(l, j) : UINT32_MAX;
        if (cj <= ci) {
          if (ci == cj) ++i;  // replaced
          if (!part.cells[j].is_blank()) merged.add(l, cj, std::move(part.cells[j]));
          ++j;
        } else if (own) {
          merged.add(l, ci, std::move(old.cells[i++]));
        } else {
          merged.add(l, ci, old.cells[i++]);
        }
      }
    }
    len_ = len_ - old.cells.size() + merged.size();
    if (!held && merged.empty()) continue;
    changed.push_back(TileSlot{store_detail::finish_tile(held ? &held->band : nullptr, std::move(merged)), tc});
  }
  commit_band(band, changed);
  join_small(band);
}

void CellStore::merge_in(std::vector<std::pair<CellRef, Cell>> items) {
  const std::size_t n = items.size();
  std::vector<std::uint32_t> by_tile;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  std::vector<TileSlot> changed;
  std::size_t k = 0;
  while (k < n) {
    const std::uint32_t b = items[k].first.row / kBandRows;
    std::size_t e = k;
    bool one_tile = true;
    while (e < n && items[e].first.row / kBandRows == b) {
      one_tile = one_tile && items[e].first.col / kBandCols == items[k].first.col / kBandCols;
      ++e;
    }
    // The band's items tile by tile, each tile's in row-major order.
    split_wide(b);
    runs.clear();
    if (one_tile) {
      runs.emplace_back(items[k].first.col / kBandCols, static_cast<std::uint32_t>(e - k));
    } else {
      store_detail::group_by_tile(e - k, [&](std::size_t x) { return items[k + x].first.col; }, by_tile, runs);
    }
    auto item = [&](std::size_t x) -> std::pair<CellRef, Cell>& { return items[k + (one_tile ? x : by_tile[x])]; };
    std::size_t g = 0;
    for (const auto& [tc, h] : runs) {
      TileSlot* held = find_tile(b, tc);
      Band* src = held ? held->band.get() : nullptr;
      const bool shared = held && !held->band.unique();
      // A shared tile's cells are copied: their counts first, then the copies written.
      const Value::CountTaken taken;
      if (shared) store_detail::take_counts(src->cells.data(), src->cells.size());
      BandCells merged;
      merged.reserve((src ? src->cells.size() : 0) + (h - g));
      if (src && !src->cols.empty()) merged.cols.reserve(src->cells.size() + (h - g));  // rows with gaps stay so
      std::size_t in = g;
      for (std::uint32_t local = 0; local < kBandRows; ++local) {
        const std::uint32_t row = b * kBandRows + local;
        std::uint32_t i = src ? src->begin_of(local) : 0, hi = src ? src->end_of(local) : 0;
        while (i < hi || (in < h && item(in).first.row == row)) {
          const std::uint32_t ci = i < hi ? src->col(local, i) : UINT32_MAX;
          const bool take_new = in < h && item(in).first.row == row && item(in).first.col <= ci;
          if (take_new) {
            if (ci == item(in).first.col) {
              if (shared) Cell give_back(src->cells[i], taken);
              ++i;  // replaced
            } else {
              ++len_;
            }
            merged.add(local, item(in).first.col, std::move(item(in).second));
            ++in;
          } else {
            if (shared) merged.add(local, ci, Cell(src->cells[i], taken));
            else merged.add(local, ci, std::move(src->cells[i]));
            ++i;
          }
        }
      }
      changed.push_back(TileSlot{store_detail::finish_tile(held ? &held->band : nullptr, std::move(merged)), tc});
      g = h;
    }
    commit_band(b, changed);
    join_small(b);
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


// Whole-row and whole-column shifts build each new tile in one pass straight from the
// old ones, moving cells out of tiles no snapshot shares.
ShiftReport CellStore::shift_rows(std::uint32_t first_row, std::int64_t delta) {
  ShiftReport report;
  if (delta == 0 || rows_.empty()) return report;
  const std::int64_t end_row = std::int64_t(rows_.size()) * kBandRows;  // no cell at or after it
  if (first_row >= end_row) return report;
  const std::int64_t lo = std::max<std::int64_t>(0, delta < 0 ? std::int64_t(first_row) + delta : first_row);
  const std::int64_t last_dest = std::min<std::int64_t>(store_detail::kLastRow, end_row - 1 + std::max<std::int64_t>(delta, 0));
  // The bands rebuilt are read tile column by tile column.
  for (auto b = static_cast<std::uint32_t>(lo / kBandRows); b < rows_.size(); ++b) split_wide(b);
  // The old index stays readable while the new one is built band by band.
  std::vector<RowBand> old_rows = std::move(rows_);
  std::vector<TileSlot> old_tiles = std::move(tiles_);
  rows_.clear();
  tiles_.clear();
  held_ = 0;
  auto old_band = [&](std::int64_t ob) -> std::span<TileSlot> {
    if (ob < 0 || ob >= std::int64_t(old_rows.size())) return {};
    const RowBand& rb = old_rows[static_cast<std::size_t>(ob)];
    return {old_tiles.data() + rb.start, rb.n};
  };
  // Appends band rows_.size() with the given tiles.
  auto append = [&](auto&& slots) {
    const auto start = static_cast<std::uint32_t>(tiles_.size());
    for (TileSlot& t : slots) tiles_.push_back(std::move(t));
    const auto n = static_cast<std::uint16_t>(tiles_.size() - start);
    rows_.push_back(RowBand{start, n, n});
    held_ += n;
  };
  const auto b0 = static_cast<std::uint32_t>(lo / kBandRows);
  for (std::uint32_t b = 0; b < b0 && b < old_rows.size(); ++b) append(old_band(b));
  // The cells [lo, hi) of one old row in one tile column.
  struct Src {
    Band* band = nullptr;
    std::uint32_t local = 0, lo = 0, hi = 0;
    bool own = false;
    std::uint32_t size() const noexcept { return hi - lo; }
    std::uint32_t col(std::uint32_t k) const noexcept { return band->col(local, lo + k); }
  };
  auto row_of = [&](std::int64_t r, std::uint32_t tc) -> Src {
    if (r < 0 || r >= end_row) return {};
    const auto tiles = old_band(r / kBandRows);
    auto it = std::lower_bound(tiles.begin(), tiles.end(), tc, [](const TileSlot& t, std::uint32_t c) { return t.col < c; });
    if (it == tiles.end() || it->col != tc) return {};
    const auto local = static_cast<std::uint32_t>(r % kBandRows);
    return {it->band.get(), local, it->band->begin_of(local), it->band->end_of(local), it->band.unique()};
  };
  auto put = [](BandCells& out, std::uint32_t local, const Src& s, std::uint32_t k) {
    Cell& e = s.band->cells[s.lo + k];
    if (s.own) out.add(local, s.col(k), std::move(e));
    else out.add(local, s.col(k), e);
  };
  // Cells pushed off the top go first, in row-major order; those pushed off the bottom last.
  auto report_lost = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t r = std::max<std::int64_t>(from, first_row); r < std::min(to, end_row); ++r)
      for (const TileSlot& t : old_band(r / kBandRows)) {
        const auto local = static_cast<std::uint32_t>(r % kBandRows);
        for (std::uint32_t i = t.band->begin_of(local); i < t.band->end_of(local); ++i)
          report.lost.push_back(CellRef{static_cast<std::uint32_t>(r), t.band->col(local, i)});
      }
  };
  if (delta < 0) report_lost(first_row, -delta);
  std::vector<std::uint32_t> cols;
  std::vector<TileSlot> made;
  for (auto b = b0; std::int64_t(b) * kBandRows <= last_dest; ++b) {
    // The tile columns of the old bands this band's rows come from.
    const std::int64_t top = std::int64_t(b) * kBandRows;
    cols.clear();
    auto note = [&](std::int64_t ob) {
      for (const TileSlot& t : old_band(ob)) cols.push_back(t.col);
    };
    if (top < first_row) note(b);
    const std::int64_t from0 = std::max<std::int64_t>(top - delta, first_row), from1 = top + kBandRows - 1 - delta;
    if (from0 <= from1)
      for (std::int64_t ob = from0 / kBandRows; ob <= from1 / kBandRows && ob < std::int64_t(old_rows.size()); ++ob)
        if (ob != b || top >= first_row) note(ob);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    made.clear();
    for (const std::uint32_t tc : cols) {
      BandCells cells;
      std::size_t expect = 0;
      for (std::uint32_t local = 0; local < kBandRows; ++local) {
        const std::int64_t r = top + local;
        if (r < first_row) expect += row_of(r, tc).size();
        if (r - delta >= first_row) expect += row_of(r - delta, tc).size();
      }
      if (expect == 0) continue;
      cells.reserve(expect);
      for (std::uint32_t local = 0; local < kBandRows; ++local) {
        const std::int64_t r = top + local;
        const Src stay = r < first_row ? row_of(r, tc) : Src{};
        const Src moved = r - delta >= first_row ? row_of(r - delta, tc) : Src{};
        std::uint32_t i = 0, j = 0;
        while (i < stay.size() || j < moved.size()) {
          if (j < moved.size() && (i >= stay.size() || moved.col(j) <= stay.col(i))) {
            if (i < stay.size() && stay.col(i) == moved.col(j)) ++i;  // a moved cell replaces an unmoved one
            put(cells, local, moved, j++);
          } else {
            put(cells, local, stay, i++);
          }
        }
      }
      if (cells.empty()) continue;
      BandPtr tile(Band::make());
      tile->take(std::move(cells));
      made.push_back(TileSlot{std::move(tile), tc});
    }
    append(made);
  }
  if (delta > 0) report_lost(store_detail::kLastRow + 1 - delta, end_row);
  old_tiles.clear();
  for (std::uint32_t b = b0; b < rows_.size(); ++b) join_small(b);
  trim_bands();
  len_ = 0;
  for (const TileSlot& t : tiles_)
    if (t.band) len_ += t.band->cells.size();
  return report;
}

ShiftReport CellStore::shift_cols(std::uint32_t first_col, std::int64_t delta) {
  ShiftReport report;
  if (delta == 0) return report;
  // Tiles wholly left of both the moved cells and where they land keep theirs.
  const auto keep = static_cast<std::uint32_t>(delta > 0 ? first_col : std::max<std::int64_t>(0, std::int64_t(first_col) + delta));
  const std::uint32_t kept_tiles = keep / kBandCols;
  struct Entry {
    std::uint32_t col;
    Cell* cell;
    bool own;
  };
  std::vector<Entry> row;
  std::vector<TileSlot> changed;
  store_detail::TileCutter cutter;
  for (std::uint32_t b = 0; b < rows_.size(); ++b) {
    if (tiles_of(b).empty()) continue;
    bool touched = false;
    {
      const std::span<TileSlot> tiles = tiles_of(b);
      for (std::size_t t = tiles.size(); t-- > 0 && !touched && (tiles[t].last() + 1) * kBandCols > first_col;) {
        const Band& src = *tiles[t].band;
        for (std::uint32_t local = 0; local < kBandRows && !touched; ++local)
          touched = src.end_of(local) > src.begin_of(local) && src.col(local, src.end_of(local) - 1) >= first_col;
      }
    }
    if (!touched) continue;
    split_wide(b, kept_tiles);
    const std::span<TileSlot> tiles = tiles_of(b);
    const auto f = static_cast<std::size_t>(
        std::lower_bound(tiles.begin(), tiles.end(), kept_tiles, [](const TileSlot& t, std::uint32_t c) { return t.col < c; }) -
        tiles.begin());
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      row.clear();
      for (std::size_t t = f; t < tiles.size(); ++t) {
        Band& src = *tiles[t].band;
        const bool own = tiles[t].band.unique();
        for (std::uint32_t i = src.begin_of(local); i < src.end_of(local); ++i)
          row.push_back(Entry{src.col(local, i), &src.cells[i], own});
      }
      const auto r = static_cast<std::uint32_t>(b * kBandRows + local);
      auto put = [&](std::uint32_t col, const Entry& e) {
        if (e.own) cutter.add(local, col, std::move(*e.cell));
        else cutter.add(local, col, *e.cell);
      };
      const auto hi = static_cast<std::uint32_t>(row.size());
      const auto k = static_cast<std::uint32_t>(
          std::lower_bound(row.begin(), row.end(), first_col, [](const Entry& e, std::uint32_t c) { return e.col < c; }) -
          row.begin());
      std::uint32_t i = 0, j = k;
      // Moved cells pushed off the left edge.
      while (j < hi && std::int64_t(row[j].col) + delta < 0) report.lost.push_back(CellRef{r, row[j++].col});
      while (i < k || j < hi) {
        const std::int64_t moved_col = j < hi ? std::int64_t(row[j].col) + delta : 0;
        if (j < hi && moved_col > store_detail::kLastCol) {
          for (; j < hi; ++j) report.lost.push_back(CellRef{r, row[j].col});
          continue;
        }
        if (j < hi && (i >= k || moved_col <= row[i].col)) {
          if (i < k && row[i].col == moved_col) ++i;  // a moved cell replaces an unmoved one
          put(static_cast<std::uint32_t>(moved_col), row[j++]);
        } else {
          put(row[i].col, row[i]);
          ++i;
        }
      }
    }
    // Every tile from f on is replaced by what was built (or dropped).
    auto built = cutter.take();
    std::size_t x = f, y = 0;
    changed.clear();
    while (x < tiles.size() || y < built.size()) {
      const std::uint32_t tc = y < built.size() && (x >= tiles.size() || built[y].first <= tiles[x].col) ? built[y].first
                                                                                                       : tiles[x].col;
      if (x < tiles.size() && tiles[x].col == tc) {
        if (!tiles[x].band.unique()) store_detail::g_band_copies.fetch_add(1, std::memory_order_relaxed);
        ++x;
      }
      BandPtr tile;
      if (y < built.size() && built[y].first == tc) {
        tile = BandPtr(Band::make());
        tile->take(std::move(built[y++].second));
      }
      changed.push_back(TileSlot{std::move(tile), tc});
    }
    commit_band(b, changed);
    join_small(b);
  }
  trim_bands();
  len_ = 0;
  for (const TileSlot& t : tiles_)
    if (t.band) len_ += t.band->cells.size();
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
  if (b0 >= rows_.size()) return;  // no cell in or below the rows
  const std::uint32_t b1 = last_row / kBandRows;
  const std::uint32_t tc0 = first_col / kBandCols, tc1 = last_col / kBandCols;
  for (std::uint32_t b = b0; b <= b1 && b < rows_.size(); ++b) split_wide(b, tc0, tc1);
  // The old tiles of the bands within the columns: each is rebuilt (or dropped), tiles of
  // other columns stay as they are. They stay readable (and keep their sharing) until
  // every new one is built.
  auto window = [&](std::uint32_t b) {
    const std::span<const TileSlot> tiles = std::as_const(*this).tiles_of(b);
    auto before = [](const TileSlot& t, std::uint32_t c) { return t.col < c; };
    const auto lo = std::lower_bound(tiles.begin(), tiles.end(), tc0, before);
    return std::span<const TileSlot>(lo, std::lower_bound(lo, tiles.end(), tc1 + 1, before));
  };
  struct Src {
    Band* band;
    std::uint32_t local;
    std::uint32_t lo, mid, hi, end;  // [lo, mid) left of the columns, [mid, hi) inside, [hi, end) right
    bool own;
  };
  auto row_of = [&](std::uint32_t r, std::uint32_t tc) -> Src {
    const TileSlot* t = find_tile(r / kBandRows, tc);
    if (!t) return {nullptr, 0, 0, 0, 0, 0, false};
    Band* band = t->band.get();
    const std::uint32_t local = r % kBandRows;
    const std::uint32_t lo = band->begin_of(local), end = band->end_of(local);
    const std::uint32_t mid = band->lower(local, first_col);
    const std::uint32_t hi = last_col >= store_detail::kLastCol ? end : band->lower(local, last_col + 1);
    return {band, local, lo, mid, hi, end, t->band.unique()};
  };
  auto put = [](BandCells& out, std::uint32_t local, const Src& s, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i) {
      if (s.own) out.add(local, s.band->col(s.local, i), std::move(s.band->cells[i]));
      else out.add(local, s.band->col(s.local, i), s.band->cells[i]);
    }
  };
  std::uint64_t before = 0;
  bool shared_formulas = false;
  for (std::uint32_t b = b0; b <= b1 && b < rows_.size(); ++b)
    for (const TileSlot& t : window(b)) {
      before += t.band->cells.size();
      if (!shared_formulas && !t.band.unique())
        shared_formulas = std::any_of(t.band->cells.begin(), t.band->cells.end(), [](const Cell& e) { return bool(e.formula); });
    }
  // The new tiles of each band, by column.
  std::vector<std::vector<TileSlot>> built(std::size_t(b1 - b0) + 1);
  // Builds the new tile (b, tc); returns its number of cells. Each source row feeds one
  // destination row only, so bands can be built on several threads at once.
  auto build = [&](std::uint32_t b, std::uint32_t tc, std::array<std::pair<Src, Src>, kBandRows>& rows) -> std::uint64_t {
    std::size_t expect = 0;
    for (std::uint32_t local = 0; local < kBandRows; ++local) {
      const std::uint32_t r = b * kBandRows + local;
      Src self = row_of(r, tc);
      Src moved = self;
      if (r >= first_row && r <= last_row) {
        const std::uint32_t o = order[r - first_row];
        moved = o == kNoRow ? Src{nullptr, 0, 0, 0, 0, 0, false} : row_of(first_row + o, tc);
      }
      rows[local] = {self, moved};
      if (moved.band) {
        const char* p = reinterpret_cast<const char*>(moved.band->cells.data() + moved.mid);
        const char* end = reinterpret_cast<const char*>(moved.band->cells.data() + moved.hi);
        for (; p < end; p += 64) __builtin_prefetch(p);
      }
      // Copying a text touches its shared count: fetch those lines while the tile is planned.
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
    BandPtr tile(Band::make());
    tile->take(std::move(cells));
    const std::uint64_t n = tile->cells.size();
    built[b - b0].push_back(TileSlot{std::move(tile), tc});
    return n;
  };
  auto build_run = [&](std::uint32_t lo, std::uint32_t hi) {
    std::array<std::pair<Src, Src>, kBandRows> rows{};
    std::vector<std::uint32_t> cols;
    std::uint64_t cells = 0;
    for (std::uint32_t b = lo; b < hi; ++b) {
      // The tile columns of the band itself and of the bands its rows come from.
      cols.clear();
      std::uint32_t last_src = UINT32_MAX;
      auto note = [&](std::uint32_t src) {
        if (src == last_src) return;
        last_src = src;
        for (const TileSlot& t : window(src)) cols.push_back(t.col);
      };
      note(b);
      for (std::uint32_t local = 0; local < kBandRows; ++local) {
        const std::uint32_t r = b * kBandRows + local;
        if (r < first_row || r > last_row || order[r - first_row] == kNoRow) continue;
        const std::uint32_t from = first_row + order[r - first_row];
        // The source rows lie anywhere: ask for their row starts before reading any.
        if (const TileSlot* t = find_tile(from / kBandRows, tc0)) __builtin_prefetch(t->band->row_index());
        note(from / kBandRows);
      }
      std::sort(cols.begin(), cols.end());
      cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
      for (std::uint32_t tc : cols) cells += build(b, tc, rows);
    }
    return cells;
  };
  // A copied formula retains its shared part, and formulas filled down share one: copies
  // made on several threads would queue on its count, so those stay on one thread.
  const std::uint64_t after = shared_formulas ? build_run(b0, b1 + 1) : store_detail::over_bands(b0, b1, build_run);
  std::vector<TileSlot> changed;
  for (std::uint32_t b = b0; b <= b1; ++b) {
    // Every old tile within the columns is replaced by the new one of its column, or dropped.
    std::vector<TileSlot>& made = built[b - b0];
    std::size_t j = 0;
    for (const TileSlot& t : window(b)) {
      if (!t.band.unique()) store_detail::g_band_copies.fetch_add(1, std::memory_order_relaxed);
      for (; j < made.size() && made[j].col < t.col; ++j) changed.push_back(std::move(made[j]));
      if (j == made.size() || made[j].col != t.col) changed.push_back(TileSlot{BandPtr(), t.col});
    }
    for (; j < made.size(); ++j) changed.push_back(std::move(made[j]));
    commit_band(b, changed);
    join_small(b);
  }
  len_ = len_ - before + after;
}

// ---------------------------------------------------------------- whole-store queries

std::optional<RangeRef> CellStore::used_range() const noexcept {
  std::uint32_t top = 0, bottom = 0, left = UINT32_MAX, right = 0;
  bool first = true;
  for (std::uint32_t b = 0; b < rows_.size(); ++b) {
    for (const TileSlot& t : tiles_of(b)) {
      const Band& band = *t.band;
      for (std::uint32_t local = 0; local < kBandRows; ++local) {
        std::uint32_t lo = band.begin_of(local), hi = band.end_of(local);
        if (lo == hi) continue;
        std::uint32_t row = b * kBandRows + local;
        if (first || row < top) top = row;
        first = false;
        bottom = std::max(bottom, row);
        left = std::min(left, band.col(local, lo));
        right = std::max(right, band.col(local, hi - 1));
      }
    }
  }
  if (first) return std::nullopt;
  return RangeRef{{top, left}, {bottom, right}};
}

namespace {
namespace store_detail {

// Cells of tile A missing or unequal in tile B go to `mine`, cells only in B to `theirs`.
void diff_tiles(const Band& A, const Band& B, std::uint32_t b, std::vector<CellRef>& mine, std::vector<CellRef>& theirs) {
  for (std::uint32_t local = 0; local < kBandRows; ++local) {
    std::uint32_t j = B.begin_of(local), jh = B.end_of(local);
    for (std::uint32_t i = A.begin_of(local); i < A.end_of(local); ++i) {
      const std::uint32_t c = A.col(local, i);
      while (j < jh && B.col(local, j) < c) ++j;
      if (j >= jh || B.col(local, j) != c || !(A.cells[i] == B.cells[j])) mine.push_back({b * kBandRows + local, c});
    }
    std::uint32_t i = A.begin_of(local), ih = A.end_of(local);
    for (std::uint32_t k = B.begin_of(local); k < B.end_of(local); ++k) {
      const std::uint32_t c = B.col(local, k);
      while (i < ih && A.col(local, i) < c) ++i;
      if (i >= ih || A.col(local, i) != c) theirs.push_back({b * kBandRows + local, c});
    }
  }
}

using Placed = std::vector<std::pair<CellRef, const Cell*>>;

// The cells of some tiles of band b, row-major.
void place(std::span<const TileSlot> tiles, std::uint32_t b, Placed& out) {
  out.clear();
  for (const TileSlot& t : tiles)
    for (std::uint32_t local = 0; local < kBandRows; ++local)
      for (std::uint32_t i = t.band->begin_of(local); i < t.band->end_of(local); ++i)
        out.emplace_back(CellRef{b * kBandRows + local, t.band->col(local, i)}, &t.band->cells[i]);
  if (tiles.size() > 1) std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
}

// diff_tiles over tiles whose columns differ between the two stores.
void diff_placed(const Placed& A, const Placed& B, std::vector<CellRef>& mine, std::vector<CellRef>& theirs) {
  std::size_t j = 0;
  for (const auto& [at, cell] : A) {
    while (j < B.size() && B[j].first < at) ++j;
    if (j >= B.size() || B[j].first != at || !(*cell == *B[j].second)) mine.push_back(at);
  }
  std::size_t i = 0;
  for (const auto& [at, cell] : B) {
    while (i < A.size() && A[i].first < at) ++i;
    if (i >= A.size() || A[i].first != at) theirs.push_back(at);
  }
}

}  // namespace store_detail
}  // namespace

std::vector<CellRef> CellStore::diff(const CellStore& other) const {
  std::vector<CellRef> out, theirs;
  store_detail::Placed mine_cells, their_cells;
  const std::size_t n = std::max(rows_.size(), other.rows_.size());
  static const Band kEmpty;
  // Per band: this store's cells missing or unequal in the other, then cells only in the other.
  for (std::uint32_t b = 0; b < n; ++b) {
    const auto A = tiles_of(b), B = other.tiles_of(b);
    const std::size_t from = out.size();
    std::size_t pieces = 0, i = 0, j = 0;
    theirs.clear();
    while (i < A.size() || j < B.size()) {
      // The tiles of either store whose columns overlap, from the leftmost on.
      const std::uint32_t tc = std::min(i < A.size() ? A[i].col : UINT32_MAX, j < B.size() ? B[j].col : UINT32_MAX);
      std::uint32_t last = tc;
      const std::size_t i0 = i, j0 = j;
      for (bool more = true; more;) {
        more = false;
        if (i < A.size() && A[i].col <= last) last = std::max(last, A[i++].last()), more = true;
        if (j < B.size() && B[j].col <= last) last = std::max(last, B[j++].last()), more = true;
      }
      if (i - i0 <= 1 && j - j0 <= 1) {
        const Band* a = i > i0 ? A[i0].band.get() : nullptr;
        const Band* o = j > j0 ? B[j0].band.get() : nullptr;
        if (a == o) continue;  // shared: cannot differ
        ++pieces;
        store_detail::diff_tiles(a ? *a : kEmpty, o ? *o : kEmpty, b, out, theirs);
        continue;
      }
      pieces += 2;
      store_detail::place(A.subspan(i0, i - i0), b, mine_cells);
      store_detail::place(B.subspan(j0, j - j0), b, their_cells);
      store_detail::diff_placed(mine_cells, their_cells, out, theirs);
    }
    auto self = [](const CellRef& r) { return r; };
    store_detail::row_major(out, from, pieces, self);
    store_detail::row_major(theirs, 0, pieces, self);
    out.insert(out.end(), theirs.begin(), theirs.end());
  }
  return out;
}

std::size_t CellStore::band_count() const noexcept {
  return static_cast<std::size_t>(std::count_if(rows_.begin(), rows_.end(), [](const RowBand& r) { return r.n > 0; }));
}

std::size_t CellStore::tile_count() const noexcept {
  std::size_t n = 0;
  for (const RowBand& r : rows_) n += r.n;
  return n;
}

std::vector<CellStore::TileSpan> CellStore::tile_spans(std::uint32_t b) const {
  std::vector<TileSpan> out;
  for (const TileSlot& t : tiles_of(b)) out.push_back(TileSpan{t.col, t.last(), t.band->cells.size()});
  return out;
}

bool CellStore::shares_band(const CellStore& other, std::uint32_t b) const noexcept {
  const auto A = tiles_of(b), B = other.tiles_of(b);
  if (A.empty() || A.size() != B.size()) return false;
  for (std::size_t k = 0; k < A.size(); ++k)
    if (A[k].band.get() != B[k].band.get()) return false;
  return true;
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
