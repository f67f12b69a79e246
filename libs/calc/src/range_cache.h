#pragma once
// The used part of an area as one pass reads it, and the per-pass store of such reads
// with the indexes that answer repeated exact lookups and equality criteria without a
// scan. A whole column keeps its true shape: only the part up to the sheet's last used
// row and column is read, every cell past it reads as empty.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calc/eval.h"
#include "functions/criteria.h"
#include "functions/lookup.h"

namespace calc::eval {

class LineIndex;
class CriteriaIndex;
class RangeCache;

// One area's values: the logical shape and the stored top-left part, row by row.
// Formula cells the pass has not computed yet when the area is read are read when a
// function uses them (functions::lookup::Unread), so that a lookup or a conditional
// aggregate depends on the cells it uses, not on its whole table. Only a host that
// computes on one thread lists such cells: they are read into place, and the indexes
// wait until their line (the whole area, for criteria) is read.
class AreaRead final : public functions::lookup::LineIndexer, public functions::lookup::Unread {
 public:
  AreaRead();
  ~AreaRead() override;

  Area area;
  std::size_t rows = 0, cols = 0;             // the area's true shape
  std::size_t stored_rows = 0, stored_cols = 0;
  std::vector<Value> values;                  // stored_rows x stored_cols
  bool indexed = false;                       // kept in a pass cache: indexes pay off
  RangeCache* cache = nullptr;                // the cache that keeps it, while it does

  const Value& at(std::size_t r, std::size_t c) const noexcept {
    return r < stored_rows && c < stored_cols ? values[r * stored_cols + c] : functions::lookup::Line::blank();
  }
  // at(r, c), read first when it is still to read.
  const Value& use(std::size_t r, std::size_t c) const {
    if (left_ && r < stored_rows && c < stored_cols) read(&values[r * stored_cols + c]);
    return at(r, c);
  }
  functions::lookup::Grid grid() const;
  const functions::lookup::ExactIndex* line_index(bool is_row, std::size_t i) const override;

  // The cells at `later` (positions in `values`, ascending) are read through `host` when used.
  void defer(Host& host, std::span<const std::uint32_t> later);
  void read(const Value* at) const override;
  bool still_unread(const Value* at) const;
  bool line_unread(bool is_row, std::size_t i) const override;
  // Reads every cell still to read, row by row: a criteria range is read whole.
  void read_all() const;
  // Cells still to read.
  std::size_t unread() const noexcept { return left_; }
  // A cell read while a computation was cut short (a circular reference, a deferral) got a
  // stand-in for its value, which stays in place until read again: no result is kept for
  // a call that read this area.
  bool stale() const noexcept { return stale_; }

  // An equality criterion on a number, logical, error or literal text, answered by the
  // index: the positions (r * cols + c, ascending) of the stored cells it matches, and
  // the key for `holds`. Nothing for other criteria or when no index is kept (scan).
  struct CriteriaHit {
    const std::vector<std::uint64_t>* positions = nullptr;
    std::uint32_t id = 0;
  };
  std::optional<CriteriaHit> criteria_index(const functions::criteria::Criterion& c) const;
  // Whether the criterion of `hit` matches the cell at (r, c); only after criteria_index.
  bool holds(std::size_t r, std::size_t c, const CriteriaHit& hit) const;

 private:
  // Indexes are made on first need, possibly by several threads reading one kept read at
  // once: made under the lock, published whole through the atomics.
  mutable std::mutex build_mu_;
  mutable std::unordered_map<std::uint64_t, std::unique_ptr<LineIndex>> lines_;
  mutable std::atomic<const LineIndex*> last_index_{nullptr};
  mutable std::atomic<CriteriaIndex*> criteria_{nullptr};
  mutable std::atomic<std::uint32_t> criteria_uses_{0};
  // Cells still to read: a flag per stored cell and counts per row, column and in all.
  Host* host_ = nullptr;
  RangeCache* epochs_ = nullptr;  // the host's pass cache, whose epoch tells a cut-short computation
  mutable std::vector<std::uint8_t> unread_;
  mutable std::vector<std::uint32_t> row_left_, col_left_;
  mutable std::size_t left_ = 0;
  mutable bool stale_ = false;
};

using AreaReadPtr = std::shared_ptr<const AreaRead>;

// Reads kept for one recalculation pass, keyed by sheet and rectangle. The pass host
// drops a sheet's reads when a result spills on it, and `bump` marks reads that were in
// progress while a computation was cut short (circular reference, deferred nesting), so
// that they are used once and not kept.
class RangeCache {
 public:
  // `shared`: used by several threads at once (each call then takes a lock).
  explicit RangeCache(bool shared = false);
  // Results kept by the threads stay where they are when the cache is no longer shared.
  void set_shared(bool shared);

  AreaReadPtr find(const Area& a) const;
  // Keeps the read unless the epoch moved since `epoch` was taken; gives what is kept.
  AreaReadPtr keep(std::shared_ptr<AreaRead> read, std::uint64_t epoch);
  std::uint64_t epoch() const noexcept { return epoch_.load(std::memory_order_acquire); }
  void bump() noexcept { epoch_.fetch_add(1, std::memory_order_acq_rel); }
  void drop_sheet(std::size_t sheet);
  std::size_t size() const noexcept { return reads_.size(); }
  // While shared: the lock under which an area missing from the cache is read, so that
  // it is read once; no lock otherwise.
  // Locks are striped by area: threads reading different areas do not wait for each other.
  std::unique_lock<std::mutex> first_read(const Area& a) const {
    return shared_ ? std::unique_lock<std::mutex>(read_mu_[KeyHash{}(a) >> 60])
                   : std::unique_lock<std::mutex>();
  }

  // Results of conditional calls over kept reads, by a key of the call (the statistic,
  // the reads' addresses, the criteria values): a criteria column repeats a few
  // combinations over many rows. Dropped with any sheet's reads.
  const Value* result(std::string_view key) const;
  void keep_result(std::string_view key, const Value& v);
  static constexpr std::size_t kMaxResults = 1u << 20;

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  using Results = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

 private:
  struct KeyHash {
    std::size_t operator()(const Area& a) const noexcept;
  };
  std::unordered_map<Area, std::shared_ptr<AreaRead>, KeyHash> reads_;
  // The last few found: a run of rows reads the same few areas.
  mutable std::array<AreaReadPtr, 4> recent_;
  mutable std::size_t next_recent_ = 0;
  // Results split by the key's hash, each part under its own lock while shared: threads
  // that meet new combinations at once (the start of a job) then seldom wait for each
  // other, where one lock had them sleep and wake in turn.
  static constexpr std::size_t kResultParts = 32;
  struct alignas(64) ResultPart {
    std::mutex mu;
    Results results;
  };
  // Chosen by a quick hash of the key's words while shared (the part's table hashes the
  // key again); the first part holds every result otherwise.
  ResultPart& result_part(std::string_view key) const noexcept;
  mutable std::array<ResultPart, kResultParts> result_parts_;
  std::atomic<std::uint64_t> epoch_{0};
  bool shared_ = false;
  // While shared: the lock of reads_, and this cache's number, which names it in each
  // thread's own front (recent reads and kept results, see range_cache.cpp).
  mutable std::mutex mu_;
  mutable std::array<std::mutex, 16> read_mu_;  // by the area hash's top 4 bits
  std::uint64_t id_ = 0;
};

// Per-call lists of n elements, kept inline for the usual few (arguments, criteria):
// calls on the cached road otherwise spend a good part of their time allocating them.
// Only the n elements in use are made and destroyed.
template <class T, std::size_t N = 8>
class CallList {
 public:
  explicit CallList(std::size_t n) : n_(n) {
    if (n > N) {
      heap_.resize(n);
    } else {
      std::uninitialized_value_construct_n(inline_data(), n);
    }
  }
  ~CallList() {
    if (n_ <= N) std::destroy_n(inline_data(), n_);
  }
  CallList(const CallList&) = delete;
  CallList& operator=(const CallList&) = delete;
  T* data() noexcept { return n_ > N ? heap_.data() : inline_data(); }
  T& operator[](std::size_t i) noexcept { return data()[i]; }
  std::size_t size() const noexcept { return n_; }
  std::span<T> span() noexcept { return {data(), n_}; }

 private:
  T* inline_data() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
  std::size_t n_;
  alignas(T) unsigned char inline_[N * sizeof(T)];
  std::vector<T> heap_;
};

// Empties the calling thread's front on a shared cache (see RangeCache(true)).
void release_thread_front();

// Reads the area's used part through the evaluator's host, from the pass cache when the
// host keeps one. Areas above kMaxAreaCells are not read (nothing).
AreaReadPtr read_area(Evaluator& ev, const Area& a);

// Keys of exact-lookup equality: values are equal as lookup_equal(x, y, false) says
// exactly when their keys are equal. Empty values and arrays have no key.
bool lookup_key(const Value& v, std::string& out);

}  // namespace calc::eval

namespace calc::eval {

// Lookup and criteria functions whose range arguments the evaluator hands over as the
// used part of the area with its true shape, from the pass cache.
enum class Road : std::uint8_t {
  None, VLookup, HLookup, Lookup, Match, XMatch, XLookup,
  SumIfs, AverageIfs, MaxIfs, MinIfs, CountIfs, SumIf, AverageIf, CountIf,
};
Road road_of(std::string_view name);
// Whether argument i of the call is a range argument of the road (one left out is not).
bool road_reads(Road r, std::size_t i, Args args);
// Whether range argument i of the road is a criteria range, read whole before the
// function runs; the other range arguments (a lookup's table, a conditional aggregate's
// values) are read only where the function comes to them.
bool road_criteria(Road r, std::size_t i);
// Whether a call of `name` with these arguments may leave cells that its references
// cover unread, so that it depends on fewer cells than it refers to.
bool call_reads_part(std::string_view name, Args args);
// The function over the arguments, reading the road's range positions from `reads`
// (the values at those positions of `av` are not read), lifted as the row says.
Value run_road(Road r, const functions::FnSpec& f, std::span<const functions::Arg> av,
               std::span<const AreaReadPtr> reads, functions::Ctx& ctx);

}  // namespace calc::eval
