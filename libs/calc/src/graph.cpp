// The dependency graph: formula nodes in flat arrays, and reverse indexes by cell,
// column and sheet.
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <numeric>

#include "calc/recalc.h"
#include "laps.h"
#include "pass_host.h"
#include "pool.h"

namespace calc::recalc {

namespace {
namespace graph_detail {

constexpr std::size_t kRebuildPending = 32;

// Formulas from which a bulk fill builds its reverse indexes on several threads.
constexpr std::size_t kMinThreadedIndex = 8192;

std::size_t rebuild_dead_threshold(std::size_t n) { return std::max<std::size_t>(32, n / 2); }

constexpr std::uint64_t kAreaTag = 1ull << 63;
constexpr std::uint32_t kNarrowCols = 64;

std::uint64_t pack_rc(CellRef c) { return (std::uint64_t(c.row) << 14) | c.col; }
CellRef unpack_rc(std::uint64_t w) { return CellRef{std::uint32_t((w >> 14) & 0xFFFFF), std::uint32_t(w & 0x3FFF)}; }


// A shape's word: flags for the relative row and column above the packed coordinates.
constexpr std::uint64_t kRowRel = 1ull << 62;
constexpr std::uint64_t kColRel = 1ull << 61;

std::uint64_t shape_word(const Graph::RelCell& c) {
  return (c.row_rel ? kRowRel : 0) | (c.col_rel ? kColRel : 0) | (std::uint64_t(c.row) << 14) | c.col;
}

// The packed key a shape's word names for the formula standing in `at`.
std::uint64_t resolve(std::uint64_t w, std::size_t sheet, CellRef at) {
  auto r = std::uint32_t((w >> 14) & 0xFFFFF), c = std::uint32_t(w & 0x3FFF);
  if ((w & kRowRel) && (r += at.row) >= core::addr::kMaxRows) r -= core::addr::kMaxRows;
  if ((w & kColRel) && (c += at.col) >= core::addr::kMaxCols) c -= core::addr::kMaxCols;
  return pack(sheet, CellRef{r, c});
}

// The areas a query meets: a few in place, more in a list of the thread's own.
struct MetAreas {
  std::array<std::uint32_t, 8> few;  // the first n are set
  std::size_t n = 0;
  std::vector<std::uint32_t>* many = nullptr;
  void push(std::uint32_t a) {
    if (many) {
      many->push_back(a);
    } else if (n < few.size()) {
      few[n++] = a;
    } else {
      thread_local std::vector<std::uint32_t> list;
      list.assign(few.begin(), few.end());
      list.push_back(a);
      many = &list;
    }
  }
  std::span<const std::uint32_t> span() const {
    return many ? std::span<const std::uint32_t>(*many) : std::span<const std::uint32_t>(few.data(), n);
  }
};

// The number of runs of `list` (sorted by first key) whose first key is at or before `cm`.
template <class R>
std::size_t runs_upto(const BigVec<R>& list, std::uint64_t cm) {
  return std::size_t(std::upper_bound(list.begin(), list.end(), cm, [](std::uint64_t k, const R& r) { return k < r.first; }) -
                     list.begin());
}

// Adds the runs `made` to `list`, keeping it sorted by first key.
template <class R>
void merge_runs(BigVec<R>& list, std::vector<R>& made) {
  auto by_first = [](const R& a, const R& b) { return a.first < b.first; };
  std::sort(made.begin(), made.end(), by_first);
  BigVec<R> next;
  next.reserve(list.size() + made.size());
  std::merge(list.begin(), list.end(), made.begin(), made.end(), std::back_inserter(next), by_first);
  list = std::move(next);
}

// Takes `id` out of the run list[pos] holding it. Pieces of at least `min_len` stay runs
// (`kept` is told of each), except the lower piece once the list is long, so that clearing
// cells of a fill one by one never moves runs much; `loose` takes the others.
template <class R, class Kept, class Loose>
void split_run(BigVec<R>& list, std::size_t pos, std::uint32_t id, std::uint32_t min_len, Kept&& kept, Loose&& loose) {
  const R r = list[pos];
  const std::uint32_t k = id - r.id;
  const R left{r.first, k, r.id}, right{r.first + k + 1, r.len - k - 1, id + 1};
  const bool keep_left = left.len >= min_len;
  const bool keep_right = right.len >= min_len && (!keep_left || list.size() < (std::size_t(1) << 14));
  for (const auto& [piece, keep] : {std::pair{left, keep_left}, std::pair{right, keep_right}}) {
    if (keep) {
      kept(piece);
    } else {
      loose(piece);
    }
  }
  if (keep_left && keep_right) {
    list[pos] = left;
    list.insert(list.begin() + std::ptrdiff_t(pos) + 1, right);
  } else if (keep_left || keep_right) {
    list[pos] = keep_left ? left : right;
  } else {
    list.erase(list.begin() + std::ptrdiff_t(pos));
  }
}

}  // namespace graph_detail
}  // namespace

// ---------------------------------------------------------------- large blocks

namespace {
namespace block_detail {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Freed blocks kept for the next graph or pass, up to this many bytes: their pages are
// in place already, where fresh ones cost a page fault and zeroing each. Any size is
// served from them: a block is split, or several are moved together.
constexpr std::size_t kKeptBytes = std::size_t(64) << 20;

std::size_t span_of(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

struct Kept {
  std::mutex mu;
  std::multimap<std::size_t, void*> blocks;  // by span
  std::size_t bytes = 0;
};
Kept& kept() {
  static auto* k = new Kept;  // never destroyed: blocks may be freed during static destruction
  return *k;
}

// Keeps a piece split off a kept block (within the cap the block already met).
void keep_piece(Kept& k, void* p, std::size_t span) noexcept {
  try {
    k.blocks.emplace(span, p);
    k.bytes += span;
  } catch (...) {
    munmap(p, span);
  }
}

void* map_block(std::size_t size) {
  // Mapped with a huge page of slack, then trimmed to a huge-page boundary.
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto base = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > base) munmap(raw, aligned - base);
  if (std::size_t tail = base + size + kHugePage - (aligned + size); tail > 0)
    munmap(reinterpret_cast<void*>(aligned + size), tail);
  auto* p = reinterpret_cast<void*>(aligned);
  (void)madvise(p, size, MADV_HUGEPAGE);
  return p;
}

// The thread of release_later and what it was handed.
struct Releaser {
  std::mutex mu;
  std::condition_variable work, idle;
  std::deque<std::unique_ptr<Garbage>> queue;
  bool busy = false;
  bool started = false;
  bool failed = false;  // no thread could be started: everything is freed at once

  static void* main(void* p) {
    auto& r = *static_cast<Releaser*>(p);
    std::unique_lock lock(r.mu);
    for (;;) {
      r.work.wait(lock, [&] { return !r.queue.empty(); });
      std::unique_ptr<Garbage> g = std::move(r.queue.front());
      r.queue.pop_front();
      r.busy = true;
      lock.unlock();
      g.reset();
      lock.lock();
      r.busy = false;
      if (r.queue.empty()) r.idle.notify_all();
    }
  }
};
Releaser& releaser() {
  static auto* r = new Releaser;  // never destroyed: its thread runs to the end of the process
  return *r;
}

// A block to unmap later.
struct Unmap final : Garbage {
  void* p;
  std::size_t size;
  Unmap(void* at, std::size_t n) noexcept : p(at), size(n) {}
  ~Unmap() override { munmap(p, size); }
};

}  // namespace block_detail
}  // namespace

void release_later(std::unique_ptr<Garbage> g) noexcept {
  using namespace block_detail;
  Releaser& r = releaser();
  std::unique_lock lock(r.mu);
  if (!r.started && !r.failed) {
    pthread_t th;
    pthread_attr_t attr;
    r.failed = pthread_attr_init(&attr) != 0;
    if (!r.failed) {
      r.failed = pthread_create(&th, &attr, &Releaser::main, &r) != 0;
      pthread_attr_destroy(&attr);
    }
    if (!r.failed) pthread_detach(th);
    r.started = !r.failed;
  }
  if (r.failed) {
    lock.unlock();
    g.reset();
    return;
  }
  try {
    r.queue.push_back(std::move(g));
  } catch (...) {
    lock.unlock();
    g.reset();
    return;
  }
  r.work.notify_one();
}

void* big_allocate(std::size_t bytes) {
  using namespace block_detail;
  const std::size_t size = span_of(bytes);
  Kept& k = kept();
  std::unique_lock lock(k.mu);
  // The smallest kept block that holds it, the rest of that block kept.
  if (auto it = k.blocks.lower_bound(size); it != k.blocks.end()) {
    const auto [span, p] = *it;
    k.blocks.erase(it);
    k.bytes -= span;
    if (span > size) keep_piece(k, static_cast<char*>(p) + size, span - size);
    return p;
  }
  if (k.blocks.empty()) {
    lock.unlock();
    return map_block(size);
  }
  // No kept block is large enough: the largest ones are moved, pages and all, into a
  // fresh range (a move of page tables, no copy) and only the rest is new.
  auto* const to = static_cast<char*>(map_block(size));
  std::size_t at = 0;
  while (at < size && !k.blocks.empty()) {
    const auto last = std::prev(k.blocks.end());
    const auto [span, p] = *last;
    const std::size_t take = std::min(span, size - at);
    if (mremap(p, take, take, MREMAP_MAYMOVE | MREMAP_FIXED, to + at) == MAP_FAILED) break;
    k.blocks.erase(last);
    k.bytes -= span;
    if (span > take) keep_piece(k, static_cast<char*>(p) + take, span - take);
    at += take;
  }
  return to;
}

void big_free(void* p, std::size_t bytes) noexcept {
  using namespace block_detail;
  if (!p) return;
  const std::size_t size = span_of(bytes);
  Kept& k = kept();
  std::size_t kept_part = 0;
  {
    std::lock_guard lock(k.mu);
    // As much of it as the cap leaves room for; the rest goes back to the system.
    kept_part = std::min(size, kKeptBytes - std::min(kKeptBytes, k.bytes));
    if (kept_part > 0) keep_piece(k, p, kept_part);
  }
  if (kept_part == size) return;
  void* const rest = static_cast<char*>(p) + kept_part;
  std::unique_ptr<Garbage> unmap;
  try {
    unmap = std::make_unique<Unmap>(rest, size - kept_part);
  } catch (...) {
    munmap(rest, size - kept_part);
    return;
  }
  release_later(std::move(unmap));
}

void big_release_kept() noexcept {
  using namespace block_detail;
  {
    Releaser& r = releaser();
    std::unique_lock lock(r.mu);
    r.idle.wait(lock, [&] { return r.queue.empty() && !r.busy; });
  }
  Kept& k = kept();
  std::multimap<std::size_t, void*> blocks;
  {
    std::lock_guard lock(k.mu);
    blocks.swap(k.blocks);
    k.bytes = 0;
  }
  for (const auto& [size, p] : blocks) munmap(p, size);
}

// ---------------------------------------------------------------- Intervals

template <class V>
std::ptrdiff_t Intervals<V>::find(const Entry& e) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), e);
  if (it != entries_.end() && *it == e) return it - entries_.begin();
  return -1;
}

template <class V>
void Intervals<V>::add(std::uint32_t start, std::uint32_t end, V value) {
  Entry e{start, end, value};
  auto i = find(e);
  if (i >= 0) {
    if (dead_[i]) {
      dead_[i] = false;
      --dead_count_;
    }
    return;
  }
  pending_.push_back(e);
}

template <class V>
void Intervals<V>::remove(std::uint32_t start, std::uint32_t end, V value) {
  Entry e{start, end, value};
  auto i = find(e);
  if (i >= 0) {
    if (!dead_[i]) {
      dead_[i] = true;
      ++dead_count_;
    }
    return;
  }
  auto it = std::find(pending_.begin(), pending_.end(), e);
  if (it != pending_.end()) {
    *it = pending_.back();
    pending_.pop_back();
  }
}

template <class V>
void Intervals<V>::rebuild() {
  BigVec<Entry> next;
  next.reserve(entries_.size() - dead_count_ + pending_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (!dead_[i]) next.push_back(entries_[i]);
  next.insert(next.end(), pending_.begin(), pending_.end());
  std::stable_sort(next.begin(), next.end());
  next.erase(std::unique(next.begin(), next.end()), next.end());
  entries_ = std::move(next);
  dead_.assign(entries_.size(), false);
  dead_count_ = 0;
  pending_.clear();
  pending_.shrink_to_fit();
  size_ = 1;
  while (size_ < entries_.size()) size_ *= 2;
  max_end_.assign(2 * size_, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) max_end_[size_ + i] = entries_[i].end;
  for (std::size_t i = size_ - 1; i >= 1; --i) max_end_[i] = std::max(max_end_[2 * i], max_end_[2 * i + 1]);
}

template <class V>
bool Intervals<V>::settle() {
  if (pending_.size() > graph_detail::kRebuildPending || dead_count_ > graph_detail::rebuild_dead_threshold(entries_.size()))
    rebuild();
  return dead_count_ == entries_.size() && pending_.empty();
}

template <class V>
std::size_t Intervals<V>::memory_bytes() const noexcept {
  return entries_.capacity() * sizeof(Entry) + dead_.capacity() / 8 + max_end_.capacity() * 4 +
         pending_.capacity() * sizeof(Entry) + sizeof(*this);
}

template class Intervals<std::uint32_t>;
template class Intervals<WideRef>;
template class Intervals<SpanRead>;

// ---------------------------------------------------------------- Points

void Points::add(std::uint32_t row, std::uint32_t id) {
  std::uint64_t w = (std::uint64_t(row) << 32) | id;
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), w);
  if (it != sorted_.end() && *it == w) {
    auto i = std::size_t(it - sorted_.begin());
    if (dead_[i]) {
      dead_[i] = false;
      --dead_count_;
    }
    return;
  }
  pending_.push_back(w);
}

void Points::remove(std::uint32_t row, std::uint32_t id) {
  std::uint64_t w = (std::uint64_t(row) << 32) | id;
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), w);
  if (it != sorted_.end() && *it == w) {
    auto i = std::size_t(it - sorted_.begin());
    if (!dead_[i]) {
      dead_[i] = true;
      ++dead_count_;
    }
    return;
  }
  auto run = pending_.begin() + std::ptrdiff_t(pending_sorted_);
  if (auto p = std::lower_bound(pending_.begin(), run, w); p != run && *p == w) {
    pending_.erase(p);
    --pending_sorted_;
    return;
  }
  auto p = std::find(run, pending_.end(), w);
  if (p != pending_.end()) {
    *p = pending_.back();
    pending_.pop_back();
  }
}

void Points::rebuild() {
  // Additions usually come in row order (a rebuild walks the sheet row by row).
  if (!std::is_sorted(pending_.begin(), pending_.end())) std::sort(pending_.begin(), pending_.end());
  if (sorted_.empty() && std::adjacent_find(pending_.begin(), pending_.end()) == pending_.end()) {
    // A fresh column: the pending words are the index as they stand.
    sorted_ = std::move(pending_);
    pending_ = {};
    pending_sorted_ = 0;
    dead_.assign(sorted_.size(), false);
    dead_count_ = 0;
    return;
  }
  FillVec<std::uint64_t> next;
  next.reserve(sorted_.size() - dead_count_ + pending_.size());
  std::size_t i = 0, j = 0;
  while (i < sorted_.size() || j < pending_.size()) {
    if (i < sorted_.size() && dead_[i]) {
      ++i;
      continue;
    }
    if (j >= pending_.size() || (i < sorted_.size() && sorted_[i] <= pending_[j])) {
      if (next.empty() || next.back() != sorted_[i]) next.push_back(sorted_[i]);
      ++i;
    } else {
      if (next.empty() || next.back() != pending_[j]) next.push_back(pending_[j]);
      ++j;
    }
  }
  sorted_ = std::move(next);
  dead_.assign(sorted_.size(), false);
  dead_count_ = 0;
  pending_.clear();
  pending_.shrink_to_fit();
  pending_sorted_ = 0;
}

bool Points::settle() {
  // A merge costs the whole index: it waits until the additions are an eighth of it, so
  // entering column after column of readers of one column costs each the same.
  if (pending_.size() > std::max(graph_detail::kRebuildPending, sorted_.size() / 8) ||
      dead_count_ > graph_detail::rebuild_dead_threshold(sorted_.size())) {
    rebuild();
  } else if (pending_sorted_ < pending_.size()) {
    std::sort(pending_.begin(), pending_.end());
    pending_.erase(std::unique(pending_.begin(), pending_.end()), pending_.end());
    pending_sorted_ = pending_.size();
  }
  return dead_count_ == sorted_.size() && pending_.empty();
}

std::size_t Points::memory_bytes() const noexcept {
  return sorted_.capacity() * 8 + dead_.capacity() / 8 + pending_.capacity() * 8 + sizeof(*this);
}

// ---------------------------------------------------------------- IdSet

void IdSet::add(std::uint32_t id) {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id);
  if (it != sorted_.end() && *it == id) {
    auto i = std::size_t(it - sorted_.begin());
    if (dead_[i]) {
      dead_[i] = false;
      --dead_count_;
    }
    return;
  }
  pending_.push_back(id);
}

bool IdSet::remove(std::uint32_t id) {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id);
  if (it != sorted_.end() && *it == id) {
    auto i = std::size_t(it - sorted_.begin());
    if (dead_[i]) return false;
    dead_[i] = true;
    ++dead_count_;
    return true;
  }
  auto p = std::find(pending_.begin(), pending_.end(), id);
  if (p == pending_.end()) return false;
  *p = pending_.back();
  pending_.pop_back();
  return true;
}

void IdSet::settle() {
  if (pending_.size() <= graph_detail::kRebuildPending && dead_count_ <= graph_detail::rebuild_dead_threshold(sorted_.size()))
    return;
  // A bulk fill adds its readers in id order.
  if (!std::is_sorted(pending_.begin(), pending_.end())) std::sort(pending_.begin(), pending_.end());
  if (sorted_.empty()) {
    sorted_ = std::move(pending_);
    pending_ = {};
  } else {
    HeapFillVec<std::uint32_t> next;
    next.reserve(sorted_.size() - dead_count_ + pending_.size());
    std::size_t i = 0, j = 0;
    while (i < sorted_.size() || j < pending_.size()) {
      if (i < sorted_.size() && dead_[i]) {
        ++i;
      } else if (j >= pending_.size() || (i < sorted_.size() && sorted_[i] < pending_[j])) {
        next.push_back(sorted_[i++]);
      } else {
        next.push_back(pending_[j++]);
      }
    }
    sorted_ = std::move(next);
    pending_.clear();
    pending_.shrink_to_fit();
  }
  dead_.assign(sorted_.size(), false);
  dead_count_ = 0;
}

// ---------------------------------------------------------------- Graph

Entries Graph::entries(std::span<const Area> areas) {
  Entries out;
  entries(areas, out);
  return out;
}

void Graph::entries(std::span<const Area> areas, Entries& out) {
  out.cells.clear();
  out.segments.clear();
  out.wide.clear();
  for (const Area& a : areas) {
    const RangeRef& r = a.range;
    if (r.start == r.end) {
      out.cells.push_back(CellKey{a.sheet, r.start});
    } else if (r.cols() > graph_detail::kNarrowCols) {
      out.wide.push_back(a);
    } else {
      for (std::uint32_t c = r.start.col; c <= r.end.col; ++c) out.segments.push_back(Segment{a.sheet, c, r.start.row, r.end.row});
    }
  }
  std::sort(out.cells.begin(), out.cells.end());
  out.cells.erase(std::unique(out.cells.begin(), out.cells.end()), out.cells.end());
  std::sort(out.segments.begin(), out.segments.end());
  out.segments.erase(std::unique(out.segments.begin(), out.segments.end()), out.segments.end());
  auto wide_less = [](const Area& x, const Area& y) {
    if (x.sheet != y.sheet) return x.sheet < y.sheet;
    if (x.range.start != y.range.start) return x.range.start < y.range.start;
    return x.range.end < y.range.end;
  };
  std::sort(out.wide.begin(), out.wide.end(), wide_less);
  out.wide.erase(std::unique(out.wide.begin(), out.wide.end()), out.wide.end());
}

std::uint32_t Graph::id_of(std::uint64_t packed) const noexcept {
  if (!table_.empty()) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = home_slot(packed);; i = (i + 1) & mask) {
      const std::uint32_t id = table_[i];
      if (id == kNone) break;
      if (keys_[id] == packed) return id;
    }
  }
  return runs_.empty() ? kNone : run_id(packed);
}

std::uint32_t Graph::run_id(std::uint64_t packed) const noexcept {
  const std::uint64_t cm = column_major(packed);
  const std::size_t n = graph_detail::runs_upto(runs_, cm);
  if (n == 0) return kNone;
  const Run& r = runs_[n - 1];
  const std::uint64_t d = cm - r.first;
  return d < r.len ? r.id + std::uint32_t(d) : kNone;
}

std::size_t Graph::make_runs(std::span<const std::uint32_t> ids, bool in_table) {
  constexpr std::uint64_t kRowStep = std::uint64_t(1) << 14;
  std::vector<Run> made;
  std::size_t moved = 0;
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i + 1;
    // The next id stands in the next row of the same column (the last row has none).
    while (j < ids.size() && ids[j] == ids[j - 1] + 1 && keys_[ids[j]] == keys_[ids[j - 1]] + kRowStep &&
           ((keys_[ids[j - 1]] >> 14) & 0xFFFFF) + 1 < core::addr::kMaxRows)
      ++j;
    if (j - i >= kMinRun) {
      made.push_back(Run{column_major(keys_[ids[i]]), std::uint32_t(j - i), ids[i]});
      moved += j - i;
    }
    i = j;
  }
  if (made.empty()) return 0;
  for (const Run& r : made)
    for (std::uint32_t k = 0; k < r.len; ++k) lenf_[r.id + k] |= kRunBit;
  if (in_table) {
    if (moved * 4 >= loose_) {
      // Most of the table moves out: built again at the size of what stays.
      std::size_t n = 64;
      while (n < (loose_ - moved) * 2) n *= 2;
      rehash(n);
    } else {
      for (const Run& r : made)
        for (std::uint32_t k = 0; k < r.len; ++k) table_erase(keys_[r.id + k]);
    }
  }
  graph_detail::merge_runs(runs_, made);
  return moved;
}

void Graph::leave_run(std::uint32_t id) {
  // Pieces left too short to be runs go to the table. Each id is marked loose only once
  // in the table: a table growing meanwhile rebuilds itself from the loose ids.
  auto to_table = [&](const Run& piece) {
    for (std::uint32_t x = 0; x < piece.len; ++x) {
      table_insert(piece.id + x);
      lenf_[piece.id + x] &= ~kRunBit;
    }
  };
  graph_detail::split_run(runs_, graph_detail::runs_upto(runs_, column_major(keys_[id])) - 1, id, kMinRun,
                          [](const Run&) {}, to_table);
  lenf_[id] &= ~kRunBit;
}

void Graph::table_insert(std::uint32_t id) {
  if ((loose_ + 1) * 2 > table_.size()) table_grow();
  std::size_t mask = table_.size() - 1;
  std::size_t i = home_slot(keys_[id]);
  while (table_[i] != kNone) i = (i + 1) & mask;
  table_[i] = id;
  ++loose_;
}

void Graph::table_grow() { rehash(table_.empty() ? 64 : table_.size() * 2); }

void Graph::rehash(std::size_t n) {
  table_ = BigVec<std::uint32_t>(n, kNone);  // a smaller table gives its block back
  table_shift_ = 64 - std::countr_zero(n);
  std::size_t mask = n - 1;
  loose_ = 0;
  for (std::uint32_t id = 0; id < keys_.size(); ++id) {
    if (keys_[id] == kFreeKey || (lenf_[id] & kRunBit)) continue;
    std::size_t i = home_slot(keys_[id]);
    while (table_[i] != kNone) i = (i + 1) & mask;
    table_[i] = id;
    ++loose_;
  }
}

// Linear probing with backward-shift deletion: no tombstones.
void Graph::table_erase(std::uint64_t packed) {
  std::size_t mask = table_.size() - 1;
  std::size_t i = home_slot(packed);
  while (table_[i] != kNone && keys_[table_[i]] != packed) i = (i + 1) & mask;
  if (table_[i] == kNone) return;
  std::size_t j = i;
  for (;;) {
    j = (j + 1) & mask;
    if (table_[j] == kNone) break;
    std::size_t home = home_slot(keys_[table_[j]]);
    // Move j into the hole at i when its home does not lie cyclically in (i, j].
    bool in_between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!in_between) {
      table_[i] = table_[j];
      i = j;
    }
  }
  table_[i] = kNone;
  --loose_;
}

Graph::Column& Graph::column_for(std::uint64_t ck) {
  if (!bulk_) {
    stale_columns_.insert(ck);
    return columns_[ck];
  }
  // A bulk fill marks every column stale at its end; the last few columns asked for are
  // remembered (the formulas of a row mostly refer to the same few columns).
  for (auto& [k, c] : recent_)
    if (c && k == ck) return *c;
  // Appending leaves other columns as they are: only those written to become stale.
  if (appending_) stale_columns_.insert(ck);
  std::move_backward(recent_.begin(), recent_.end() - 1, recent_.end());
  recent_[0] = {ck, &columns_[ck]};
  return *recent_[0].second;
}

void Graph::split_words(std::span<const std::uint64_t> words, std::vector<std::uint64_t>& cells,
                        std::vector<std::uint32_t>& areas) {
  cells.clear();
  areas.clear();
  for (std::uint64_t w : words) {
    if (w & kAreaTag) {
      areas.push_back(std::uint32_t(w));
    } else {
      cells.push_back(w);
    }
  }
  // A formula is listed once per cell and once per area however often it names them;
  // the common case of one or two needs no sorting.
  auto distinct = [](auto& v) {
    if (v.size() == 2) {
      if (v[0] == v[1]) v.pop_back();
    } else if (v.size() > 2) {
      std::sort(v.begin(), v.end());
      v.erase(std::unique(v.begin(), v.end()), v.end());
    }
  };
  distinct(cells);
  distinct(areas);
}

void Graph::index(std::uint32_t id, std::span<const std::uint64_t> words, bool add) {
  thread_local std::vector<std::uint64_t> cells;
  thread_local std::vector<std::uint32_t> areas;
  split_words(words, cells, areas);
  for (std::uint64_t w : cells) {
    const CellKey k = unpack(w);
    const std::uint64_t ck = column_key(k.sheet, k.cell.col);
    if (add) {
      column_for(ck).points.add(k.cell.row, id);
    } else if (auto it = columns_.find(ck); it != columns_.end()) {
      it->second.points.remove(k.cell.row, id);
      stale_columns_.insert(ck);
    }
  }
  for (std::uint32_t a : areas) {
    if (add) {
      add_reader(a, id);
    } else {
      drop_reader(a, id);
    }
  }
}

std::uint32_t Graph::area_of(std::size_t sheet, CellRef from, CellRef to) {
  const std::uint64_t f = pack(sheet, from), t = graph_detail::pack_rc(to);
  if (last_area_ != kNone && areas_[last_area_].from == f && areas_[last_area_].to == t) return last_area_;
  if ((area_live_ + 1) * 2 > area_table_.size()) area_rehash(area_table_.empty() ? 16 : area_table_.size() * 2);
  const std::size_t mask = area_table_.size() - 1;
  std::size_t i = area_home(f, t);
  for (;; i = (i + 1) & mask) {
    const std::uint32_t a = area_table_[i];
    if (a == kNone) break;
    if (areas_[a].from == f && areas_[a].to == t) return last_area_ = a;
  }
  std::uint32_t a;
  if (!free_areas_.empty()) {
    a = free_areas_.back();
    free_areas_.pop_back();
  } else {
    a = std::uint32_t(areas_.size());
    areas_.emplace_back();
  }
  areas_[a] = AreaRec{f, t};
  area_table_[i] = a;
  ++area_live_;
  return last_area_ = a;
}

void Graph::area_rehash(std::size_t slots) {
  area_table_ = BigVec<std::uint32_t>(slots, kNone);
  area_shift_ = 64 - std::countr_zero(slots);
  const std::size_t mask = slots - 1;
  for (std::uint32_t a = 0; a < areas_.size(); ++a) {
    if (areas_[a].uses == 0 && areas_[a].readers == 0) continue;
    std::size_t i = area_home(areas_[a].from, areas_[a].to);
    while (area_table_[i] != kNone) i = (i + 1) & mask;
    area_table_[i] = a;
  }
}

void Graph::release_area(std::uint32_t area) {
  AreaRec& a = areas_[area];
  if (--a.uses != 0) return;
  // Its last formula left the indexes before giving up its words.
  const std::size_t mask = area_table_.size() - 1;
  std::size_t i = area_home(a.from, a.to);
  while (area_table_[i] != area) i = (i + 1) & mask;
  // Backward-shift deletion, as in the id table.
  for (std::size_t j = i;;) {
    j = (j + 1) & mask;
    if (area_table_[j] == kNone) break;
    const std::size_t home = area_home(areas_[area_table_[j]].from, areas_[area_table_[j]].to);
    const bool in_between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!in_between) {
      area_table_[i] = area_table_[j];
      i = j;
    }
  }
  area_table_[i] = kNone;
  --area_live_;
  if (a.set != kNone) {
    sets_[a.set].reset();
    free_sets_.push_back(a.set);
    stale_sets_.erase(area);
  }
  a = AreaRec{};
  free_areas_.push_back(area);
  if (last_area_ == area) last_area_ = kNone;
}

void Graph::add_reader(std::uint32_t area, std::uint32_t id) {
  AreaRec& a = areas_[area];
  if (a.readers == 0 && a.set == kNone) {
    a.one = id;
    a.readers = 1;
    index_area(area, true);
    return;
  }
  if (a.set == kNone) {
    if (!free_sets_.empty()) {
      a.set = free_sets_.back();
      free_sets_.pop_back();
    } else {
      a.set = std::uint32_t(sets_.size());
      sets_.emplace_back();
    }
    sets_[a.set].add(a.one);
    a.one = kNone;
  }
  sets_[a.set].add(id);
  if (a.readers++ == 0) index_area(area, true);
  if (!bulk_ || appending_) stale_sets_.insert(area);
}

void Graph::drop_reader(std::uint32_t area, std::uint32_t id) {
  AreaRec& a = areas_[area];
  if (a.set == kNone) {
    if (a.readers == 0 || a.one != id) return;
    a.one = kNone;
  } else {
    if (!sets_[a.set].remove(id)) return;
    stale_sets_.insert(area);
  }
  if (--a.readers == 0) index_area(area, false);
}

void Graph::index_area(std::uint32_t area, bool add) {
  const AreaRec& a = areas_[area];
  const CellKey from = unpack(a.from);
  const CellRef to = graph_detail::unpack_rc(a.to);
  const std::size_t sheet = from.sheet;
  if (to.col - from.cell.col + 1 > graph_detail::kNarrowCols) {
    const WideRef v{from.cell.col, to.col, area};
    if (add) {
      wide_[sheet].add(from.cell.row, to.row, v);
    } else if (auto it = wide_.find(sheet); it != wide_.end()) {
      it->second.remove(from.cell.row, to.row, v);
    }
    stale_sheets_.insert(sheet);
    return;
  }
  for (std::uint32_t c = from.cell.col; c <= to.col; ++c) {
    const std::uint64_t ck = column_key(sheet, c);
    if (add) {
      column_for(ck).segs.add(from.cell.row, to.row, area);
    } else if (auto it = columns_.find(ck); it != columns_.end()) {
      it->second.segs.remove(from.cell.row, to.row, area);
      stale_columns_.insert(ck);
    }
  }
}

void Graph::decode(std::span<const std::uint64_t> words, std::vector<Area>& out) const {
  for (std::uint64_t w : words) {
    if (w & kAreaTag) {
      const AreaRec& a = areas_[std::uint32_t(w)];
      const CellKey from = unpack(a.from);
      out.push_back(Area{from.sheet, RangeRef{from.cell, graph_detail::unpack_rc(a.to)}});
    } else {
      const CellKey k = unpack(w);
      out.push_back(Area{k.sheet, RangeRef{k.cell, k.cell}});
    }
  }
}

void Graph::insert(const CellKey& key, const Node& node) {
  insert(key, node.precedents, node.is_volatile, node.uses_used_range);
}

void Graph::begin_bulk() {
  clear();
  bulk_ = true;
}

void Graph::reserve(std::size_t formulas, std::size_t words) {
  keys_.reserve(formulas);
  offs_.reserve(formulas);
  lenf_.reserve(formulas);
  pool_.reserve(words);
}

void Graph::WalkedPiece::note(std::span<const Area> precedents, std::uint64_t* words) {
  words_ += precedents.size();
  for (const Area& x : precedents) {
    if (x.range.start == x.range.end) {
      *words++ = pack(x.sheet, x.range.start);
      continue;
    }
    std::uint32_t k = kNone;
    for (const auto& [a, j] : recent_)
      if (j != kNone && a == x) k = j;
    if (k == kNone) {
      auto [it, fresh] = at_.try_emplace(x, std::uint32_t(areas_.size()));
      if (fresh) {
        areas_.push_back(x);
        uses_.push_back(0);
      }
      k = it->second;
      recent_[next_recent_++ % recent_.size()] = {x, k};
    }
    ++uses_[k];
    *words++ = kAreaTag | k;
  }
}

void Graph::WalkedPiece::decode(std::span<const std::uint64_t> words, std::vector<Area>& out) const {
  for (std::uint64_t w : words) {
    if (w & kAreaTag) {
      out.push_back(areas_[std::uint32_t(w)]);
    } else {
      const CellKey k = unpack(w);
      out.push_back(Area{k.sheet, RangeRef{k.cell, k.cell}});
    }
  }
}

bool Graph::insert_walked(std::size_t n, unsigned threads, std::span<const WalkedPiece> pieces,
                          formula::ast::FnRef<Walked(std::size_t)> at) {
  if (threads < 2 || n < graph_detail::kMinThreadedIndex || !bulk_ || appending_ || count_ != 0 || !keys_.empty() ||
      !pool_.empty() || !areas_.empty() || pieces.empty() || pieces.back().end != n)
    return false;
  Laps laps("inserts");
  std::size_t words = 0;
  for (const WalkedPiece& pc : pieces) words += pc.words_;
  if (words >= std::size_t(0xFFFFFFFFu)) return false;
  // Numbered piece by piece, the areas take the numbers that inserts in order give them.
  std::vector<std::vector<std::uint32_t>> global(pieces.size());  // numbers in the graph
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const WalkedPiece& pc = pieces[p];
    global[p].resize(pc.areas_.size());
    for (std::size_t j = 0; j < pc.areas_.size(); ++j) {
      const Area& x = pc.areas_[j];
      const std::uint32_t g = area_of(x.sheet, x.range.start, x.range.end);
      areas_[g].uses += pc.uses_[j];
      global[p][j] = g;
    }
  }
  laps("number");
  keys_.resize(n);
  offs_.resize(n);
  lenf_.resize(n);
  pool_.resize(words);
  std::vector<std::size_t> first_word(pieces.size() + 1, 0);
  for (std::size_t p = 0; p < pieces.size(); ++p) first_word[p + 1] = first_word[p] + pieces[p].words_;
  // Formulas volatile or reading the used range, by piece.
  std::vector<std::vector<std::uint32_t>> flagged(pieces.size());
  // Each piece writes its formulas' entries at their places.
  std::atomic<std::size_t> next{0};
  run_on_threads(threads, [&](unsigned) {
    for (std::size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces.size();) {
      const std::uint32_t* const to_graph = global[p].data();
      std::size_t off = first_word[p];
      for (std::size_t i = p == 0 ? 0 : pieces[p - 1].end; i < pieces[p].end; ++i) {
        const Walked w = at(i);
        keys_[i] = w.key;
        offs_[i] = std::uint32_t(off);
        lenf_[i] = std::uint32_t(w.words.size()) | (w.is_volatile ? kVolatileBit : 0) |
                   (w.uses_used_range ? kUsedRangeBit : 0);
        if (w.is_volatile || w.uses_used_range) flagged[p].push_back(std::uint32_t(i));
        for (std::uint64_t x : w.words) pool_[off++] = x & kAreaTag ? kAreaTag | to_graph[std::uint32_t(x)] : x;
      }
    }
  });
  laps("write");
  count_ = n;
  for (const auto& ids : flagged)
    for (std::uint32_t id : ids) {
      if (lenf_[id] & kVolatileBit) volatile_.insert(id);
      if (lenf_[id] & kUsedRangeBit) used_range_[unpack(keys_[id]).sheet].insert(id);
    }
  return true;
}

std::span<const std::uint64_t> Graph::words_of(std::uint32_t id, std::vector<std::uint64_t>& buf) const {
  const std::uint32_t lf = lenf_[id], len = lf & kLenMask;
  if (!(lf & kShapeBit)) return std::span(pool_).subspan(offs_[id], len);
  const Shape& sh = shapes_[offs_[id]];
  const CellKey k = unpack(keys_[id]);
  buf.clear();
  for (std::uint32_t i = sh.off; i < sh.off + len; ++i) buf.push_back(graph_detail::resolve(shape_words_[i], k.sheet, k.cell));
  return buf;
}

std::uint32_t Graph::add_shape(std::span<const RelCell> cells, std::uint32_t tag) {
  std::uint32_t s;
  if (!free_shapes_.empty()) {
    s = free_shapes_.back();
    free_shapes_.pop_back();
  } else {
    s = std::uint32_t(shapes_.size());
    shapes_.emplace_back();
  }
  shapes_[s] = Shape{std::uint32_t(shape_words_.size()), std::uint32_t(cells.size()), 1, tag};
  for (const RelCell& c : cells) shape_words_.push_back(graph_detail::shape_word(c));
  return s;
}

void Graph::release_shape(std::uint32_t shape) {
  Shape& sh = shapes_[shape];
  if (--sh.uses != 0) return;
  shape_garbage_ += sh.len;
  sh.len = 0;
  free_shapes_.push_back(shape);
  if (shape_garbage_ <= 4096 || shape_garbage_ * 2 <= shape_words_.size()) return;
  std::vector<std::uint64_t> next;
  next.reserve(shape_words_.size() - shape_garbage_);
  for (Shape& x : shapes_) {
    if (x.uses == 0) continue;
    auto o = std::uint32_t(next.size());
    next.insert(next.end(), shape_words_.begin() + x.off, shape_words_.begin() + x.off + x.len);
    x.off = o;
  }
  shape_words_ = std::move(next);
  shape_garbage_ = 0;
}

void Graph::index_all(std::span<const std::uint32_t> ids) {
  thread_local std::vector<std::uint64_t> buf;
  make_spans(ids);
  // Each column's points and each shared area's readers are counted first, so that
  // their lists fill at their final size.
  std::vector<std::uint32_t> area_count(areas_.size(), 0);
  for (std::uint32_t id : ids) {
    if (lenf_[id] & kSpanBit) continue;
    for (std::uint64_t w : words_of(id, buf)) {
      if (w & kAreaTag) {
        ++area_count[std::uint32_t(w)];
        continue;
      }
      CellKey k = unpack(w);
      ++column_for(column_key(k.sheet, k.cell.col)).bulk_count;
    }
  }
  for (auto& [ck, c] : columns_) {
    if (c.bulk_count == 0) continue;
    c.points.reserve(c.bulk_count);
    c.bulk_count = 0;
  }
  for (std::uint32_t a = 0; a < area_count.size(); ++a) {
    if (area_count[a] < 2) continue;
    AreaRec& r = areas_[a];
    if (r.set == kNone) {
      if (!free_sets_.empty()) {
        r.set = free_sets_.back();
        free_sets_.pop_back();
      } else {
        r.set = std::uint32_t(sets_.size());
        sets_.emplace_back();
      }
      if (r.readers != 0) sets_[r.set].add(r.one);
      r.one = kNone;
    }
    sets_[r.set].reserve(area_count[a]);
    stale_sets_.insert(a);
  }
  for (std::uint32_t id : ids)
    if (!(lenf_[id] & kSpanBit)) index(id, words_of(id, buf), true);
}

std::uint32_t Graph::chain_end(std::uint32_t id) const noexcept {
  const Span& sp = spans_[graph_detail::runs_upto(spans_, column_major(keys_[id])) - 1];
  return sp.id + sp.len;
}

bool Graph::span_fits(std::uint32_t shape, CellRef top, std::uint32_t len) const {
  const Shape& sh = shapes_[shape];
  for (std::uint32_t i = sh.off; i < sh.off + sh.len; ++i) {
    const std::uint64_t w = shape_words_[i];
    if (!(w & graph_detail::kRowRel)) continue;
    const std::uint64_t first = (top.row + ((w >> 14) & 0xFFFFF)) % core::addr::kMaxRows;
    if (first + len > core::addr::kMaxRows) return false;
  }
  return true;
}

bool Graph::chain_shape(std::uint32_t shape) const {
  const Shape& sh = shapes_[shape];
  const std::uint64_t above = graph_detail::kRowRel | graph_detail::kColRel | (std::uint64_t(core::addr::kMaxRows - 1) << 14);
  for (std::uint32_t i = sh.off; i < sh.off + sh.len; ++i)
    if (shape_words_[i] == above) return true;
  return false;
}

void Graph::make_spans(std::span<const std::uint32_t> ids) {
  constexpr std::uint64_t kRowStep = std::uint64_t(1) << 14;
  std::vector<Span> made;
  auto shaped = [&](std::uint32_t id) { return (lenf_[id] & (kShapeBit | kSpanBit)) == kShapeBit && shapes_[offs_[id]].len > 0; };
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i + 1;
    if (shaped(ids[i]))
      // The next id stands in the next row of the same column with the same shape.
      while (j < ids.size() && ids[j] == ids[j - 1] + 1 && keys_[ids[j]] == keys_[ids[j - 1]] + kRowStep &&
             ((keys_[ids[j - 1]] >> 14) & 0xFFFFF) + 1 < core::addr::kMaxRows && shaped(ids[j]) &&
             offs_[ids[j]] == offs_[ids[i]])
        ++j;
    const auto len = std::uint32_t(j - i);
    if (len >= kMinSpan && span_fits(offs_[ids[i]], unpack(keys_[ids[i]]).cell, len))
      made.push_back(Span{column_major(keys_[ids[i]]), len, ids[i]});
    i = j;
  }
  if (made.empty()) return;
  for (const Span& sp : made) {
    const std::uint32_t bits = kSpanBit | (chain_shape(offs_[sp.id]) ? kChainBit : 0);
    for (std::uint32_t k = 0; k < sp.len; ++k) lenf_[sp.id + k] |= bits;
    index_span(sp, true);
  }
  graph_detail::merge_runs(spans_, made);
}

void Graph::index_span(const Span& sp, bool add) {
  const Shape& sh = shapes_[offs_[sp.id]];
  const CellKey top = unpack(keys_[sp.id]);
  // A cell named twice by the shape is one read.
  thread_local std::vector<std::uint64_t> words;
  words.assign(shape_words_.begin() + sh.off, shape_words_.begin() + sh.off + sh.len);
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  for (std::uint64_t w : words) {
    const bool rel = (w & graph_detail::kRowRel) != 0;
    const std::uint64_t at = graph_detail::resolve(w, top.sheet, top.cell);
    const CellKey k = unpack(at);
    const std::uint32_t start = k.cell.row, end = rel ? start + sp.len - 1 : start;
    const SpanRead v{sp.id, rel ? 0 : sp.len};
    const std::uint64_t ck = column_key(k.sheet, k.cell.col);
    if (add) {
      column_for(ck).spans.add(start, end, v);
    } else if (auto it = columns_.find(ck); it != columns_.end()) {
      it->second.spans.remove(start, end, v);
      stale_columns_.insert(ck);
    }
  }
}

void Graph::leave_span(std::uint32_t id) {
  const std::size_t pos = graph_detail::runs_upto(spans_, column_major(keys_[id])) - 1;
  index_span(spans_[pos], false);
  // Pieces left too short to be spans have their formulas indexed one by one.
  thread_local std::vector<std::uint64_t> buf;
  auto one_by_one = [&](const Span& piece) {
    for (std::uint32_t x = 0; x < piece.len; ++x) {
      lenf_[piece.id + x] &= ~(kSpanBit | kChainBit);
      index(piece.id + x, words_of(piece.id + x, buf), true);
    }
  };
  graph_detail::split_run(spans_, pos, id, kMinSpan, [&](const Span& piece) { index_span(piece, true); }, one_by_one);
  lenf_[id] &= ~(kSpanBit | kChainBit);
}

void Graph::push_span(const Intervals<SpanRead>::Entry& e, std::uint32_t lo, std::uint32_t hi, std::uint32_t col,
                      std::vector<std::uint32_t>& out, bool chains_taken) const {
  if (e.value.all != 0) {
    for (std::uint32_t k = 0; k < e.value.all; ++k) out.push_back(e.value.id0 + k);
    return;
  }
  std::uint32_t a = std::max(lo, e.start), b = std::min(hi, e.end);
  if (chains_taken && in_chain(e.value.id0)) {
    // The chain's read of the formula above: below its top, those are chain formulas.
    const CellKey top = unpack(keys_[e.value.id0]);
    if (top.cell.col == col && top.cell.row == e.start + 1) b = std::min(b, e.start);
  }
  for (std::uint32_t r = a; r <= b; ++r) out.push_back(e.value.id0 + (r - e.start));
}

bool Graph::index_all_on_threads(std::span<const std::uint32_t> ids, unsigned threads,
                                 formula::ast::FnRef<void()>* beside) {
  using graph_detail::kMinThreadedIndex;
  // Only a fresh fill: every list starts empty, so that each can be laid out at once.
  if (threads < 2 || ids.size() < kMinThreadedIndex || !bulk_ || appending_ || !columns_.empty() || !sets_.empty() ||
      areas_.size() > ids.size() / 16)
    return false;
  // Ids are cut into pieces in ascending order. Each piece counts what it adds to every
  // list (a column's points or an area's readers); the counts give each piece its place
  // in each list, and the pieces then write there on the threads. Every list ends as the
  // one-thread fill leaves it: its additions in id order.
  // Filled-down spans are indexed by shape first; their formulas add nothing below.
  Laps laps("index on threads");
  make_spans(ids);
  laps("spans");
  const std::size_t pieces = std::min<std::size_t>(std::size_t(threads) * 4, ids.size() / 1024);
  struct Piece {
    std::unordered_map<std::uint64_t, std::uint32_t, FxHasher> at;  // list key -> number here
    std::vector<std::uint64_t> keys;    // list keys by number, in order of first addition
    std::vector<std::uint32_t> counts;  // additions, then the next place in the list
    std::vector<std::uint32_t> first;   // the first id added
    // Where the piece writes next in each list (a column's points or an area's set).
    std::vector<std::uint64_t*> points;
    std::vector<std::uint32_t*> readers;
  };
  std::vector<Piece> piece(pieces);
  // The numbers in a piece of the last few list keys met: a row's formulas add to the
  // same few lists.
  struct Recent {
    std::array<std::pair<std::uint64_t, std::uint32_t>, 8> e;
    std::size_t next = 0;
    Recent() { e.fill({~std::uint64_t(0), 0}); }
    std::uint32_t number(Piece& pc, std::uint64_t key, std::uint32_t id) {
      for (const auto& [k, n] : e)
        if (k == key) return n;
      auto [it, fresh] = pc.at.try_emplace(key, std::uint32_t(pc.keys.size()));
      if (fresh) {
        pc.keys.push_back(key);
        pc.counts.push_back(0);
        pc.first.push_back(id);
      }
      e[next++ % e.size()] = {key, it->second};
      return it->second;
    }
  };
  // A list key: a column's key, or an area's number tagged.
  constexpr std::uint64_t kColumnTag = std::uint64_t(1) << 62;
  // Calls f(list key, word to add) for the id's additions, as `index` makes them.
  auto additions = [&](std::uint32_t id, std::vector<std::uint64_t>& buf, std::vector<std::uint64_t>& cells,
                       std::vector<std::uint32_t>& areas, auto&& f) {
    split_words(words_of(id, buf), cells, areas);
    for (std::uint64_t w : cells) {
      const CellKey k = unpack(w);
      f(kColumnTag | column_key(k.sheet, k.cell.col), (std::uint64_t(k.cell.row) << 32) | id);
    }
    for (std::uint32_t a : areas) f(kAreaTag | a, id);
  };
  auto bounds = [&](std::size_t p) {
    return std::pair{ids.size() * p / pieces, ids.size() * (p + 1) / pieces};
  };
  // Counting, on the threads.
  std::atomic<std::size_t> next{0};
  run_on_threads(threads, [&](unsigned t) {
    if (t == 0 && beside) (*beside)();
    std::vector<std::uint64_t> buf, cells;
    std::vector<std::uint32_t> areas;
    for (std::size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      Piece& pc = piece[p];
      const auto [a, b] = bounds(p);
      Recent recent;
      for (std::size_t i = a; i < b; ++i)
        if (!(lenf_[ids[i]] & kSpanBit))
          additions(ids[i], buf, cells, areas,
                    [&](std::uint64_t key, std::uint64_t) { ++pc.counts[recent.number(pc, key, ids[i])]; });
    }
  });
  laps("count");
  std::size_t lists = 0;
  for (const Piece& pc : piece) lists += pc.keys.size();
  // Many small lists (each formula reading cells of its own) gain nothing from the split.
  if (lists > ids.size() / 4) return false;
  // Each list's length and each piece's place in it, in piece order.
  struct List {
    std::uint32_t total = 0;
    std::uint32_t first = kNone;  // first reader (areas)
  };
  std::unordered_map<std::uint64_t, List, FxHasher> all;
  std::vector<std::uint64_t> order;  // list keys in order of first addition
  for (Piece& pc : piece)
    for (std::size_t j = 0; j < pc.keys.size(); ++j) {
      auto [it, fresh] = all.try_emplace(pc.keys[j]);
      if (fresh) {
        order.push_back(pc.keys[j]);
        it->second.first = pc.first[j];
      }
      const std::uint32_t n = pc.counts[j];
      pc.counts[j] = it->second.total;  // from here: the piece's place in the list
      it->second.total += n;
    }
  // The lists at their final size. Columns are made in order of first addition; shared
  // areas take their reader sets in area order, as the one-thread fill does.
  std::unordered_map<std::uint64_t, std::uint64_t*, FxHasher> column_words;
  std::vector<std::uint32_t> shared;
  for (std::uint64_t key : order) {
    const List& l = all[key];
    if (key & kAreaTag) {
      if (l.total >= 2) shared.push_back(std::uint32_t(key));
      continue;
    }
    column_words[key] = columns_[key & ~kColumnTag].points.append(l.total);
  }
  std::sort(shared.begin(), shared.end());
  std::unordered_map<std::uint32_t, std::uint32_t*> area_ids;
  for (std::uint32_t a : shared) {
    AreaRec& r = areas_[a];
    r.set = std::uint32_t(sets_.size());
    sets_.emplace_back();
    area_ids[a] = sets_.back().append(all[kAreaTag | a].total);
    stale_sets_.insert(a);
  }
  for (Piece& pc : piece) {
    pc.points.assign(pc.keys.size(), nullptr);
    pc.readers.assign(pc.keys.size(), nullptr);
    for (std::size_t j = 0; j < pc.keys.size(); ++j) {
      const std::uint64_t key = pc.keys[j];
      if (key & kColumnTag) {
        pc.points[j] = column_words[key] + pc.counts[j];
      } else if (auto it = area_ids.find(std::uint32_t(key)); it != area_ids.end()) {
        pc.readers[j] = it->second + pc.counts[j];
      }
    }
  }
  laps("places");
  // Writing, on the threads: each piece at its places.
  next = 0;
  run_on_threads(threads, [&](unsigned) {
    std::vector<std::uint64_t> buf, cells;
    std::vector<std::uint32_t> areas;
    std::vector<std::uint64_t*> points;
    std::vector<std::uint32_t*> readers;
    for (std::size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      Piece& pc = piece[p];
      const auto [a, b] = bounds(p);
      Recent recent;
      // The places go on in this thread's own memory: the pieces' lists lie side by side,
      // and moving them there would have the threads contend for their cache lines.
      points.assign(pc.points.begin(), pc.points.end());
      readers.assign(pc.readers.begin(), pc.readers.end());
      for (std::size_t i = a; i < b; ++i) {
        if (lenf_[ids[i]] & kSpanBit) continue;
        additions(ids[i], buf, cells, areas, [&](std::uint64_t key, std::uint64_t word) {
          const std::uint32_t j = recent.number(pc, key, ids[i]);
          if (points[j]) {
            *points[j]++ = word;
          } else if (readers[j]) {
            *readers[j]++ = std::uint32_t(word);
          } else {
            areas_[std::uint32_t(key)].one = std::uint32_t(word);
          }
        });
      }
    }
  });
  laps("write");
  // Areas enter the column indexes with their first reader, in the order the one-thread
  // fill meets them: by first reader, then by number.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> read;
  for (std::uint64_t key : order) {
    if (!(key & kAreaTag)) continue;
    const List& l = all[key];
    areas_[std::uint32_t(key)].readers = l.total;
    read.emplace_back(l.first, std::uint32_t(key));
  }
  std::sort(read.begin(), read.end());
  for (const auto& [first, a] : read) index_area(a, true);
  laps("areas");
  return true;
}

void Graph::end_bulk(unsigned threads) {
  Laps laps("indexes");
  // Each column's points are counted first, so that its index fills at its final size.
  FillVec<std::uint32_t> ids;
  if (count_ == keys_.size()) {
    // Every id is live (a fresh fill): nothing to look at.
    ids.resize(count_);
    std::iota(ids.begin(), ids.end(), 0u);
  } else {
    ids.reserve(count_);
    for (std::uint32_t id = 0; id < keys_.size(); ++id)
      if (keys_[id] != kFreeKey) ids.push_back(id);
  }
  // Runs first: the id table, which holds the ids outside them, is then built while the
  // other threads count the indexes' additions (the indexes do not read it).
  laps("ids");
  const std::size_t loose = count_ - make_runs(ids, false);
  laps("runs");
  // The size the table would have reached by growing one insert at a time.
  std::size_t n = 64;
  while (n < loose * 2) n *= 2;
  bool hashed = false;
  auto hash = [&] {
    if (loose > 0) rehash(n);
    hashed = true;
  };
  formula::ast::FnRef<void()> beside(hash);
  if (!index_all_on_threads(ids, threads, &beside)) index_all(ids);
  laps("index");
  if (!hashed) hash();
  bulk_ = false;
  recent_ = {};
  for (const auto& [ck, c] : columns_) stale_columns_.insert(ck);
  // Room reserved for precedent words that step lists did not need is given back.
  if (pool_.capacity() > 2 * pool_.size() + 4096) pool_ = FillVec<std::uint64_t>(pool_.begin(), pool_.end());
  laps("rest");
}

void Graph::begin_append() {
  bulk_ = true;
  appending_ = true;
  appended_.clear();
  append_pool0_ = pool_.size();
}

void Graph::reserve_more(std::size_t n) {
  // Never less than half as much again, so that estimates creeping upwards still grow
  // the arrays geometrically.
  auto grow = [](auto& v, std::size_t want) {
    if (want > v.capacity()) v.reserve(std::max(want, v.capacity() + v.capacity() / 2));
  };
  const std::size_t ids = keys_.size() + (n > free_ids_.size() ? n - free_ids_.size() : 0);
  grow(keys_, ids);
  grow(offs_, ids);
  grow(lenf_, ids);
  if (appending_ && !appended_.empty() && pool_.size() > append_pool0_) {
    const std::size_t words = (pool_.size() - append_pool0_ + appended_.size() - 1) / appended_.size();
    grow(pool_, pool_.size() + n * words);
  }
  // The id table is filled as the formulas come in, except in a bulk fill.
  if (bulk_ && !appending_) return;
  std::size_t slots = table_.empty() ? 64 : table_.size();
  while (slots < (loose_ + n) * 2) slots *= 2;
  if (slots != table_.size()) rehash(slots);
}

void Graph::end_append() {
  // An id may have been removed, or removed and taken again, since it was appended.
  std::sort(appended_.begin(), appended_.end());
  appended_.erase(std::unique(appended_.begin(), appended_.end()), appended_.end());
  std::erase_if(appended_, [&](std::uint32_t id) { return keys_[id] == kFreeKey; });
  recent_ = {};
  index_all(appended_);
  make_runs(appended_, true);
  bulk_ = false;
  appending_ = false;
  recent_ = {};
  appended_ = {};
}

std::uint32_t Graph::insert(const CellKey& key, std::span<const Area> precedents, bool is_volatile,
                            bool uses_used_range) {
  if (!bulk_ || appending_) remove(key);
  std::uint64_t packed = pack(key);
  std::uint32_t id;
  if (!free_ids_.empty()) {
    id = free_ids_.back();
    free_ids_.pop_back();
  } else {
    id = std::uint32_t(keys_.size());
    keys_.push_back(kFreeKey);
    offs_.push_back(0);
    lenf_.push_back(0);
  }
  auto off = std::uint32_t(pool_.size());
  for (const Area& a : precedents) {
    if (a.range.start == a.range.end) {
      pool_.push_back(pack(a.sheet, a.range.start));
    } else {
      const std::uint32_t area = area_of(a.sheet, a.range.start, a.range.end);
      ++areas_[area].uses;
      pool_.push_back(kAreaTag | area);
    }
  }
  auto len = std::uint32_t(pool_.size() - off);
  keys_[id] = packed;
  offs_[id] = off;
  lenf_[id] = len | (is_volatile ? kVolatileBit : 0) | (uses_used_range ? kUsedRangeBit : 0);
  if (!bulk_ || appending_) table_insert(id);
  ++count_;
  if (!bulk_) index(id, std::span(pool_).subspan(off, len), true);
  if (appending_) appended_.push_back(id);
  if (is_volatile) volatile_.insert(id);
  if (uses_used_range) used_range_[key.sheet].insert(id);
  return id;
}

std::uint32_t Graph::insert_shaped(const CellKey& key, std::uint32_t shape) {
  if (!bulk_ || appending_) remove(key);
  std::uint32_t id;
  if (!free_ids_.empty()) {
    id = free_ids_.back();
    free_ids_.pop_back();
  } else {
    id = std::uint32_t(keys_.size());
    keys_.push_back(kFreeKey);
    offs_.push_back(0);
    lenf_.push_back(0);
  }
  Shape& sh = shapes_[shape];
  ++sh.uses;
  keys_[id] = pack(key);
  offs_[id] = shape;
  lenf_[id] = sh.len | kShapeBit;
  if (!bulk_ || appending_) table_insert(id);
  ++count_;
  if (!bulk_) {
    thread_local std::vector<std::uint64_t> buf;
    index(id, words_of(id, buf), true);
  }
  if (appending_) appended_.push_back(id);
  return id;
}

void Graph::remove(const CellKey& key) {
  std::uint64_t packed = pack(key);
  std::uint32_t id = id_of(packed);
  if (id == kNone) return;
  std::uint32_t len = lenf_[id] & kLenMask;
  if (lenf_[id] & kSpanBit) {
    leave_span(id);
  } else {
    thread_local std::vector<std::uint64_t> buf;
    index(id, words_of(id, buf), false);
  }
  if (lenf_[id] & kRunBit) {
    leave_run(id);
  } else {
    table_erase(packed);
  }
  if (lenf_[id] & kVolatileBit) volatile_.erase(id);
  if (lenf_[id] & kUsedRangeBit) {
    if (auto it = used_range_.find(key.sheet); it != used_range_.end()) {
      it->second.erase(id);
      if (it->second.empty()) used_range_.erase(it);
    }
  }
  const bool shaped = (lenf_[id] & kShapeBit) != 0;
  keys_[id] = kFreeKey;
  lenf_[id] = 0;
  if (shaped) {
    release_shape(offs_[id]);
    len = 0;
  } else {
    for (std::uint32_t i = offs_[id]; i < offs_[id] + len; ++i)
      if (pool_[i] & kAreaTag) release_area(std::uint32_t(pool_[i]));
  }
  pool_garbage_ += len;
  free_ids_.push_back(id);
  --count_;
  if (pool_garbage_ > 4096 && pool_garbage_ * 2 > pool_.size()) compact_pool();
}

void Graph::compact_pool() {
  FillVec<std::uint64_t> next;
  next.reserve(pool_.size() - pool_garbage_);
  for (std::uint32_t id = 0; id < keys_.size(); ++id) {
    if (keys_[id] == kFreeKey || (lenf_[id] & kShapeBit)) continue;
    std::uint32_t len = lenf_[id] & kLenMask;
    auto off = std::uint32_t(next.size());
    next.insert(next.end(), pool_.begin() + offs_[id], pool_.begin() + offs_[id] + len);
    offs_[id] = off;
  }
  pool_ = std::move(next);
  pool_garbage_ = 0;
}

void Graph::settle() {
  for (std::uint64_t ck : stale_columns_) {
    auto it = columns_.find(ck);
    if (it == columns_.end()) continue;
    bool p = it->second.points.settle();
    bool s = it->second.segs.settle();
    bool sp = it->second.spans.settle();
    if (p && s && sp) columns_.erase(it);
  }
  stale_columns_.clear();
  for (std::size_t s : stale_sheets_) {
    auto it = wide_.find(s);
    if (it == wide_.end()) continue;
    if (it->second.settle()) wide_.erase(it);
  }
  stale_sheets_.clear();
  for (std::uint32_t a : stale_sets_)
    if (areas_[a].set != kNone) sets_[areas_[a].set].settle();
  stale_sets_.clear();
}

void Graph::clear() { *this = Graph(); }

bool Graph::column_read(std::size_t sheet, std::uint32_t col) const {
  if (auto it = wide_.find(sheet); it != wide_.end() && it->second.live() != 0) return true;
  auto it = columns_.find(column_key(sheet, col));
  return it != columns_.end() &&
         (it->second.points.live() != 0 || it->second.segs.live() != 0 || it->second.spans.live() != 0);
}

void Graph::push_readers(std::span<const std::uint32_t> areas, std::vector<std::uint32_t>& out) const {
  const std::size_t from = out.size();
  bool ascending = true;
  for (std::uint32_t a : areas) {
    const std::size_t mid = out.size();
    visit_readers(a, [&](std::uint32_t id) { out.push_back(id); });
    if (!ascending || mid == out.size()) continue;
    if (!std::is_sorted(out.begin() + std::ptrdiff_t(mid), out.end())) {
      ascending = false;
    } else if (mid > from) {
      std::inplace_merge(out.begin() + std::ptrdiff_t(from), out.begin() + std::ptrdiff_t(mid), out.end());
    }
  }
}

void Graph::dependents_ids(std::size_t sheet, std::uint32_t row, std::uint32_t col, std::vector<std::uint32_t>& out) const {
  graph_detail::MetAreas met;
  if (auto it = columns_.find(column_key(sheet, col)); it != columns_.end()) {
    it->second.points.query(row, row, [&](std::uint32_t id) { out.push_back(id); });
    it->second.spans.query_entries(row, row, [&](const auto& e) { push_span(e, row, row, col, out); });
    it->second.segs.query(row, row, [&](std::uint32_t a) { met.push(a); });
  }
  if (auto it = wide_.find(sheet); it != wide_.end()) {
    it->second.query(row, row, [&](const WideRef& w) {
      if (w.first_col <= col && col <= w.last_col) met.push(w.id);
    });
  }
  if (met.n != 0) push_readers(met.span(), out);
}

void Graph::dependents_ids(std::size_t sheet, std::uint32_t row, std::uint32_t col, std::vector<std::uint32_t>& out,
                           Cursor& cursor) const {
  graph_detail::MetAreas met;
  std::uint64_t ck = column_key(sheet, col);
  if (ck != cursor.column) {
    auto it = columns_.find(ck);
    cursor.column = ck;
    cursor.found = it == columns_.end() ? nullptr : &it->second;
    cursor.point = 0;
  }
  if (const auto* c = static_cast<const Column*>(cursor.found)) {
    c->points.query_from(row, row, cursor.point, [&](std::uint32_t id) { out.push_back(id); });
    c->spans.query_entries(row, row, [&](const auto& e) { push_span(e, row, row, col, out); });
    c->segs.query(row, row, [&](std::uint32_t a) { met.push(a); });
  }
  if (sheet != cursor.wide_sheet) {
    auto it = wide_.find(sheet);
    cursor.wide_sheet = sheet;
    cursor.wide = it == wide_.end() ? nullptr : &it->second;
  }
  if (const auto* wide = static_cast<const Intervals<WideRef>*>(cursor.wide)) {
    wide->query(row, row, [&](const WideRef& w) {
      if (w.first_col <= col && col <= w.last_col) met.push(w.id);
    });
  }
  if (met.n != 0) push_readers(met.span(), out);
}

void Graph::dependents_of_range_ids(std::size_t sheet, RangeRef range, std::vector<std::uint32_t>& out,
                                    bool chains_taken) const {
  std::uint64_t ncols = range.cols();
  // An area spanning several of the range's columns is met in each: its readers are
  // listed once.
  thread_local std::vector<std::uint32_t> met;
  met.clear();
  auto visit_column = [&](const Column& c, std::uint32_t col) {
    c.points.query(range.start.row, range.end.row, [&](std::uint32_t id) { out.push_back(id); });
    c.spans.query_entries(range.start.row, range.end.row,
                          [&](const auto& e) { push_span(e, range.start.row, range.end.row, col, out, chains_taken); });
    c.segs.query(range.start.row, range.end.row, [&](std::uint32_t a) { met.push_back(a); });
  };
  if (columns_.size() < ncols) {
    for (const auto& [ck, c] : columns_) {
      if ((ck >> 16) != sheet) continue;
      auto col = std::uint32_t(ck & 0xFFFF);
      if (col >= range.start.col && col <= range.end.col) visit_column(c, col);
    }
  } else {
    for (std::uint64_t c = range.start.col; c <= range.end.col; ++c)
      if (auto it = columns_.find(column_key(sheet, std::uint32_t(c))); it != columns_.end())
        visit_column(it->second, std::uint32_t(c));
  }
  if (auto it = wide_.find(sheet); it != wide_.end()) {
    it->second.query(range.start.row, range.end.row, [&](const WideRef& w) {
      if (w.first_col <= range.end.col && w.last_col >= range.start.col) met.push_back(w.id);
    });
  }
  if (met.size() > 1) {
    std::sort(met.begin(), met.end());
    met.erase(std::unique(met.begin(), met.end()), met.end());
  }
  push_readers(met, out);
}

void Graph::dependents(std::size_t sheet, std::uint32_t row, std::uint32_t col, std::vector<CellKey>& out) const {
  std::vector<std::uint32_t> ids;
  dependents_ids(sheet, row, col, ids);
  for (auto id : ids) out.push_back(unpack(keys_[id]));
}

void Graph::dependents_of_range(std::size_t sheet, RangeRef range, std::vector<CellKey>& out) const {
  std::vector<std::uint32_t> ids;
  dependents_of_range_ids(sheet, range, ids);
  for (auto id : ids) out.push_back(unpack(keys_[id]));
}

std::vector<Area> Graph::precedents_of(const CellKey& key) const {
  std::vector<Area> out;
  std::uint32_t id = id_of(key);
  if (id == kNone) return out;
  std::vector<std::uint64_t> buf;
  decode(words_of(id, buf), out);
  return out;
}

void Graph::precedents_of_id(std::uint32_t id, std::vector<Area>& out) const {
  out.clear();
  if (id >= keys_.size() || keys_[id] == kFreeKey) return;
  // Called from pool threads: each resolves shapes into its own buffer.
  thread_local std::vector<std::uint64_t> buf;
  decode(words_of(id, buf), out);
}

const std::unordered_set<std::uint32_t>* Graph::used_range_ids(std::size_t sheet) const {
  auto it = used_range_.find(sheet);
  return it == used_range_.end() ? nullptr : &it->second;
}

void Graph::ids_on_sheet(std::size_t sheet, std::vector<std::uint32_t>& out) const {
  for (std::uint32_t id = 0; id < keys_.size(); ++id)
    if (keys_[id] != kFreeKey && (keys_[id] >> 34) == sheet) out.push_back(id);
}

std::size_t Graph::memory_bytes() const noexcept {
  std::size_t n = keys_.capacity() * 8 + offs_.capacity() * 4 + lenf_.capacity() * 4 + free_ids_.capacity() * 4 +
                  pool_.capacity() * 8 + table_.capacity() * 4 + runs_.capacity() * sizeof(Run) +
                  spans_.capacity() * sizeof(Span) +
                  shape_words_.capacity() * 8 +
                  shapes_.capacity() * sizeof(Shape) + free_shapes_.capacity() * 4 +
                  areas_.capacity() * sizeof(AreaRec) + free_areas_.capacity() * 4 + area_table_.capacity() * 4 +
                  sets_.capacity() * sizeof(IdSet) + free_sets_.capacity() * 4;
  for (const IdSet& p : sets_) n += p.memory_bytes() - sizeof(IdSet);
  for (const auto& [k, c] : columns_)
    n += 48 + c.points.memory_bytes() + c.segs.memory_bytes() + c.spans.memory_bytes();
  for (const auto& [k, w] : wide_) n += 48 + w.memory_bytes();
  n += volatile_.size() * 32 + volatile_.bucket_count() * 8;
  for (const auto& [k, s] : used_range_) n += 64 + s.size() * 32 + s.bucket_count() * 8;
  return n;
}

}  // namespace calc::recalc
