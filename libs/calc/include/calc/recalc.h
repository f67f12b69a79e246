#pragma once
// Recalculation: the dependency graph of a workbook's formulas, the pass host that
// computes formula cells on demand, the driver that runs passes after an edit, and
// one-off evaluation of formula text for other parts of the program.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "calc/cell_key.h"
#include "calc/eval.h"

namespace model::cell {
class Formula;
}
namespace model::store {
class CellStore;
}

namespace calc::recalc {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Array;
using core::value::CellError;
using core::value::Value;
using eval::Area;
using formula::ast::Expr;
using model::workbook::Workbook;

// Large arrays of the graph and the pass come from 2 MB-aligned blocks backed by huge
// pages where the system allows them: filling a fresh graph then takes a few page faults
// instead of one per 4 KB. Smaller arrays use the ordinary heap.
void* big_allocate(std::size_t bytes);
void big_free(void* p, std::size_t bytes) noexcept;
inline constexpr std::size_t kBigBytes = std::size_t(256) << 10;

template <class T>
struct BigAlloc {
  using value_type = T;
  BigAlloc() noexcept = default;
  template <class U>
  BigAlloc(const BigAlloc<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n * sizeof(T) >= kBigBytes) return static_cast<T*>(big_allocate(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= kBigBytes) return big_free(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  friend bool operator==(const BigAlloc&, const BigAlloc<U>&) noexcept {
    return true;
  }
};
template <class T>
using BigVec = std::vector<T, BigAlloc<T>>;

// An allocator as `Base` whose resize() (and emplace_back() without arguments) leaves the
// new elements unwritten, for arrays that threads then fill each at its place: resizing on
// one thread would write, and fault in, every page first. Only for plain types whose
// every element is written before it is read.
template <class T, template <class> class Base>
struct UnwrittenAlloc : Base<T> {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UnwrittenAlloc<U, Base>;
  };
  UnwrittenAlloc() noexcept = default;
  template <class U>
  UnwrittenAlloc(const UnwrittenAlloc<U, Base>&) noexcept {}
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    if constexpr (sizeof...(A) != 0) ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  friend bool operator==(const UnwrittenAlloc&, const UnwrittenAlloc<U, Base>&) noexcept {
    return true;
  }
};
// A BigVec whose new elements are left unwritten (see UnwrittenAlloc).
template <class T>
using FillAlloc = UnwrittenAlloc<T, BigAlloc>;
template <class T>
using FillVec = std::vector<T, FillAlloc<T>>;
// The same on the ordinary heap, for lists too small for a block of their own.
template <class T>
using HeapFillVec = std::vector<T, UnwrittenAlloc<T, std::allocator>>;

// Keys packed into one word (sheet, row, column from high to low bits); the order of
// packed keys is the order of CellKeys.
inline std::uint64_t pack(std::size_t sheet, CellRef c) noexcept {
  return (std::uint64_t(sheet) << 34) | (std::uint64_t(c.row) << 14) | c.col;
}
inline std::uint64_t pack(const CellKey& k) noexcept { return pack(k.sheet, k.cell); }
inline CellKey unpack(std::uint64_t p) noexcept {
  return CellKey{std::size_t(p >> 34), CellRef{std::uint32_t((p >> 14) & 0xFFFFF), std::uint32_t(p & 0x3FFF)}};
}

// h = (rotl(h, 5) ^ w) * 0x517CC1B727220A95 over the key's words.
struct FxHasher {
  static std::uint64_t add(std::uint64_t h, std::uint64_t w) noexcept {
    return ((h << 5 | h >> 59) ^ w) * 0x517CC1B727220A95ULL;
  }
  std::size_t operator()(const CellKey& k) const noexcept {
    return add(add(add(0, k.sheet), k.cell.row), k.cell.col);
  }
  std::size_t operator()(std::uint64_t k) const noexcept { return add(0, k); }
};

// One formula cell's entry in the graph.
struct Node {
  std::vector<Area> precedents;
  bool is_volatile = false;
  // The result follows the used range of the formula's sheet (ROW(A:A) and the like).
  bool uses_used_range = false;
};

// Row intervals with values, queried by overlap: sorted entries with a max-end tree,
// removals flagged dead and additions kept pending until the next rebuild.
template <class V>
class Intervals {
 public:
  struct Entry {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    V value{};
    friend bool operator==(const Entry&, const Entry&) = default;
    friend bool operator<(const Entry& a, const Entry& b) {
      if (a.start != b.start) return a.start < b.start;
      if (a.end != b.end) return a.end < b.end;
      return a.value < b.value;
    }
  };

  void add(std::uint32_t start, std::uint32_t end, V value);
  void remove(std::uint32_t start, std::uint32_t end, V value);
  // Rebuilds when too many entries are pending or dead; true when no live entry is left.
  bool settle();
  // Calls visit(value) for every live interval overlapping [lo, hi].
  template <class F>
  void query(std::uint32_t lo, std::uint32_t hi, F&& visit) const {
    query_entries(lo, hi, [&](const Entry& e) { visit(e.value); });
  }
  // The same with the whole entry.
  template <class F>
  void query_entries(std::uint32_t lo, std::uint32_t hi, F&& visit) const;

  std::size_t live() const noexcept { return entries_.size() - dead_count_ + pending_.size(); }
  std::size_t pending() const noexcept { return pending_.size(); }
  std::size_t memory_bytes() const noexcept;

 private:
  template <class F>
  void walk(std::size_t node, std::size_t lo, std::size_t hi, std::size_t p, std::uint32_t low, F& visit) const;
  void rebuild();
  std::ptrdiff_t find(const Entry& e) const;

  BigVec<Entry> entries_;
  std::vector<bool> dead_;
  BigVec<std::uint32_t> max_end_;
  std::size_t size_ = 1;
  std::size_t dead_count_ = 0;
  BigVec<Entry> pending_;
};

// Referenced single cells of one column: sorted (row, formula) words, dead flags and
// pending additions, like Intervals but with one word per reference.
class Points {
 public:
  void add(std::uint32_t row, std::uint32_t id);
  void remove(std::uint32_t row, std::uint32_t id);
  bool settle();
  template <class F>
  void query(std::uint32_t lo, std::uint32_t hi, F&& visit) const;
  // The same, searching forward from `hint` (where the last query of a walk in row
  // order stopped) before falling back to a full binary search; updates `hint`.
  template <class F>
  void query_from(std::uint32_t lo, std::uint32_t hi, std::size_t& hint, F&& visit) const;
  std::size_t live() const noexcept { return sorted_.size() - dead_count_ + pending_.size(); }
  std::size_t memory_bytes() const noexcept;
  // Room for `n` more additions.
  void reserve(std::size_t n) { pending_.reserve(pending_.size() + n); }
  // `n` more additions written in place by the caller (rows and ids as add takes them,
  // none already held): the first of them.
  std::uint64_t* append(std::size_t n) {
    pending_.resize(pending_.size() + n);
    return pending_.data() + pending_.size() - n;
  }

 private:
  void rebuild();
  // Visits the pending additions of rows lo..hi.
  template <class F>
  void query_pending(std::uint32_t lo, std::uint32_t hi, F& visit) const;
  // Not cleared as they grow: append's room is written by its caller.
  FillVec<std::uint64_t> sorted_;
  std::vector<bool> dead_;
  std::size_t dead_count_ = 0;
  // Additions not merged yet: the first `pending_sorted_` in order (sorted by settle, so
  // that a large index takes many before a merge costs its whole size), the rest as they came.
  FillVec<std::uint64_t> pending_;
  std::size_t pending_sorted_ = 0;
};

// Formula ids, like Points without rows: sorted ids, dead flags and pending additions.
// Kept in ordinary heap blocks: a list of a few hundred thousand ids would take a whole
// huge page, zeroed at its first touch.
class IdSet {
 public:
  void add(std::uint32_t id);
  // False when the id was not there.
  bool remove(std::uint32_t id);
  void settle();
  template <class F>
  void query(F&& visit) const {
    for (std::uint32_t id : pending_) visit(id);
    for (std::size_t i = 0; i < sorted_.size(); ++i)
      if (!dead_[i]) visit(sorted_[i]);
  }
  void reserve(std::size_t n) { pending_.reserve(pending_.size() + n); }
  // As Points::append.
  std::uint32_t* append(std::size_t n) {
    pending_.resize(pending_.size() + n);
    return pending_.data() + pending_.size() - n;
  }
  void reset() { *this = IdSet(); }
  std::size_t memory_bytes() const noexcept {
    return (sorted_.capacity() + pending_.capacity()) * 4 + dead_.capacity() / 8 + sizeof(*this);
  }

 private:
  // Not cleared as they grow: append's room is written by its caller.
  HeapFillVec<std::uint32_t> sorted_;
  std::vector<bool> dead_;
  std::size_t dead_count_ = 0;
  HeapFillVec<std::uint32_t> pending_;
};

struct WideRef {
  std::uint32_t first_col = 0;
  std::uint32_t last_col = 0;
  std::uint32_t id = 0;  // the graph's number of the area
  friend bool operator==(const WideRef&, const WideRef&) = default;
  friend bool operator<(const WideRef& a, const WideRef& b) {
    if (a.first_col != b.first_col) return a.first_col < b.first_col;
    if (a.last_col != b.last_col) return a.last_col < b.last_col;
    return a.id < b.id;
  }
};

// What a span of formulas (see Graph) reads in one column, over the rows of its interval:
// with `all` zero, one row per formula, the formula reading the interval's first row
// being `id0` and each next row read by the next id; else the formulas id0 .. id0 + all - 1
// each read every row of it.
struct SpanRead {
  std::uint32_t id0 = 0;
  std::uint32_t all = 0;
  friend bool operator==(const SpanRead&, const SpanRead&) = default;
  friend auto operator<=>(const SpanRead&, const SpanRead&) = default;
};

// Column segment of a narrow area: sheet, column, first and last row.
struct Segment {
  std::size_t sheet = 0;
  std::uint32_t col = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
  friend auto operator<=>(const Segment&, const Segment&) = default;
};

struct Entries {
  std::vector<CellKey> cells;
  std::vector<Segment> segments;
  std::vector<Area> wide;
};

// The precedents of every formula cell and the reverse indexes that find dependants.
// Formula cells get dense ids; nodes live in flat arrays indexed by id.
class Graph {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  void insert(const CellKey& key, const Node& node);
  // The same without a Node; returns the cell's id.
  std::uint32_t insert(const CellKey& key, std::span<const Area> precedents, bool is_volatile, bool uses_used_range);
  // A list of single cells of the formula's own sheet, each coordinate absolute or counted
  // from the formula's own cell (modulo the sheet size), as step lists read them. Kept
  // once for every formula entered with it, so that a fill's precedents cost no words
  // per cell. add_shape hands out one reference, given back with release_shape; `tag` is
  // the maker's number for it, which shape_tag gives back for every formula entered with it.
  struct RelCell {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    bool row_rel = false;
    bool col_rel = false;
  };
  std::uint32_t add_shape(std::span<const RelCell> cells, std::uint32_t tag = kNone);
  void release_shape(std::uint32_t shape);
  // Enters a formula whose precedents are the shape's cells read from `key`; returns its id.
  std::uint32_t insert_shaped(const CellKey& key, std::uint32_t shape);
  void remove(const CellKey& key);
  // Filling an empty graph: between the two calls every inserted key must be new, and
  // the id table is built once at the end instead of per insert.
  void begin_bulk();
  // Room for `formulas` inserts with `words` precedent words in all, so that a bulk fill
  // does not grow its arrays step by step.
  void reserve(std::size_t formulas, std::size_t words);
  // A formula for insert_walked: its precedents as its piece noted them.
  struct Walked {
    std::uint64_t key = 0;  // packed
    std::span<const std::uint64_t> words;
    bool is_volatile = false;
    bool uses_used_range = false;
  };
  // A run of the formulas of a walked fill with the areas of more than one cell they
  // read, numbered in order of first use: whoever walks the formulas numbers them as it
  // goes, while the areas are at hand.
  class WalkedPiece {
   public:
    std::size_t end = 0;  // the piece's formulas end here (it starts where the last one ended)
    // Notes one formula's precedents in order, a word each to `words`: a cell's packed
    // key, or an area's number in the piece tagged with kAreaTag.
    void note(std::span<const Area> precedents, std::uint64_t* words);
    // The precedents that note() wrote as `words`, appended to `out`.
    void decode(std::span<const std::uint64_t> words, std::vector<Area>& out) const;

   private:
    friend class Graph;
    struct AreaHash {
      std::size_t operator()(const Area& a) const noexcept {
        return FxHasher{}(FxHasher::add(pack(a.sheet, a.range.start), pack(0, a.range.end)));
      }
    };
    std::size_t words_ = 0;  // precedent words of its formulas
    std::vector<Area> areas_;  // by number
    std::vector<std::uint32_t> uses_;  // precedent words naming each
    std::unordered_map<Area, std::uint32_t, AreaHash> at_;
    // The last few areas met: a row's formulas read the same few, found without hashing.
    std::array<std::pair<Area, std::uint32_t>, 4> recent_{
        {{Area{}, kNone}, {Area{}, kNone}, {Area{}, kNone}, {Area{}, kNone}}};
    std::size_t next_recent_ = 0;
  };
  // Enters `n` formulas into a bulk fill that holds none yet, as n inserts in order would,
  // on up to `threads` threads: formula i as at(i) gives it (callable from several
  // threads), noted in `pieces` (in order, covering all n). False (nothing done) when the
  // fill does not suit it.
  bool insert_walked(std::size_t n, unsigned threads, std::span<const WalkedPiece> pieces,
                     formula::ast::FnRef<Walked(std::size_t)> at);
  // `threads`: how many may build the reverse indexes (the result is the same).
  void end_bulk(unsigned threads = 1);
  // Adding many formulas to a graph that may hold others: inserts and removals work as
  // usual, but the reverse indexes of the inserted formulas are built once at the end.
  void begin_append();
  void end_append();
  // Room for about `n` more formulas while appending: the arrays and the id table take
  // their final size at once, where doubling step by step would leave each smaller
  // block behind among the kept blocks. Precedent words are reckoned from the formulas
  // appended so far.
  void reserve_more(std::size_t n);
  void settle();
  // Formulas referring to the cell / to any cell of the range (duplicates possible).
  void dependents(std::size_t sheet, std::uint32_t row, std::uint32_t col, std::vector<CellKey>& out) const;
  void dependents_of_range(std::size_t sheet, RangeRef range, std::vector<CellKey>& out) const;
  std::vector<Area> precedents_of(const CellKey& key) const;
  // The precedents of a formula id into `out` (cleared first).
  void precedents_of_id(std::uint32_t id, std::vector<Area>& out) const;
  static Entries entries(std::span<const Area> areas);
  // The same into `out`, reusing its storage.
  static void entries(std::span<const Area> areas, Entries& out);

  // Ids: dense numbers of formula cells.
  std::uint32_t id_of(std::uint64_t packed) const noexcept;
  std::uint32_t id_of(const CellKey& k) const noexcept { return id_of(pack(k)); }
  // id_of, trying `guess` first: ids follow row-major order after a rebuild, so a walk
  // over sorted keys mostly finds the next id without hashing.
  std::uint32_t id_near(std::uint64_t packed, std::uint32_t guess) const noexcept {
    if (guess < keys_.size() && keys_[guess] == packed && packed != kFreeKey) return guess;
    return id_of(packed);
  }
  std::uint64_t key_of(std::uint32_t id) const noexcept { return keys_[id]; }
  // Starts loading the id table's slot for the key, ahead of a lookup or insert.
  void prefetch(std::uint64_t packed) const noexcept {
    if (!table_.empty()) __builtin_prefetch(&table_[home_slot(packed)]);
  }
  bool contains(const CellKey& k) const noexcept { return id_of(k) != kNone; }
  std::size_t id_capacity() const noexcept { return keys_.size(); }
  std::size_t size() const noexcept { return count_; }
  bool is_volatile(std::uint32_t id) const noexcept { return (lenf_[id] & kVolatileBit) != 0; }
  // The tag of the shape the live id was entered with; kNone when it has none.
  std::uint32_t shape_tag(std::uint32_t id) const noexcept {
    return (lenf_[id] & kShapeBit) ? shapes_[offs_[id]].tag : kNone;
  }
  bool uses_used_range(std::uint32_t id) const noexcept { return (lenf_[id] & kUsedRangeBit) != 0; }
  // Whether the live id stands in a chain filled down a column (each formula reading the
  // one just above it): every formula below it in the chain depends on it.
  bool in_chain(std::uint32_t id) const noexcept { return (lenf_[id] & kChainBit) != 0; }
  // The id one past the last of the chain holding `id` (in_chain): the formulas below
  // it are the ids between.
  std::uint32_t chain_end(std::uint32_t id) const noexcept;
  const std::unordered_set<std::uint32_t>& volatile_ids() const noexcept { return volatile_; }
  // Whether some formula's precedents may take in a cell of the column: a single cell or
  // an area of it (filled-down formulas' reads included), or any area wider than a few
  // columns on the sheet. False means no formula reads a formula standing in the column.
  bool column_read(std::size_t sheet, std::uint32_t col) const;
  const std::unordered_set<std::uint32_t>* used_range_ids(std::size_t sheet) const;
  void dependents_ids(std::size_t sheet, std::uint32_t row, std::uint32_t col, std::vector<std::uint32_t>& out) const;
  // Where a walk over cells asking for their dependants stands: the column last looked
  // up and the position of its last point, so that cells taken in row order skip the
  // column lookup and the binary search.
  struct Cursor {
    std::uint64_t column = ~0ull;
    const void* found = nullptr;
    std::size_t point = 0;
    // The sheet whose wide areas were last looked up, and what was found.
    std::size_t wide_sheet = ~std::size_t(0);
    const void* wide = nullptr;
  };
  void dependents_ids(std::size_t sheet, std::uint32_t row, std::uint32_t col, std::vector<std::uint32_t>& out,
                      Cursor& cursor) const;
  // `chains_taken`: the caller holds every formula below any chain formula of the range
  // (see in_chain), which are then not listed as its dependants.
  void dependents_of_range_ids(std::size_t sheet, RangeRef range, std::vector<std::uint32_t>& out,
                               bool chains_taken = false) const;
  // Every formula id of a sheet (in no particular order).
  void ids_on_sheet(std::size_t sheet, std::vector<std::uint32_t>& out) const;
  void clear();

  // Bytes held by the graph's arrays and indexes.
  std::size_t memory_bytes() const noexcept;

 private:
  static constexpr std::uint32_t kVolatileBit = 1u << 31;
  static constexpr std::uint32_t kUsedRangeBit = 1u << 30;
  // The id's offset names a shape instead of a place in the pool.
  static constexpr std::uint32_t kShapeBit = 1u << 29;
  // The id is found through a run, not through the id table.
  static constexpr std::uint32_t kRunBit = 1u << 28;
  // The id's reads are indexed by its span, not one by one.
  static constexpr std::uint32_t kSpanBit = 1u << 27;
  // Its span is a chain: each formula reads the one just above it.
  static constexpr std::uint32_t kChainBit = 1u << 26;
  static constexpr std::uint32_t kLenMask = (1u << 26) - 1;
  static constexpr std::uint64_t kAreaTag = 1ull << 63;
  static constexpr std::uint64_t kFreeKey = ~0ull;

  struct Column {
    Points points;
    Intervals<std::uint32_t> segs;
    Intervals<SpanRead> spans;
    std::size_t bulk_count = 0;  // points counted ahead of a bulk fill
  };

  void index(std::uint32_t id, std::span<const std::uint64_t> words, bool add);
  // A formula's precedent words as the indexes list it: its distinct cells and areas.
  static void split_words(std::span<const std::uint64_t> words, std::vector<std::uint64_t>& cells,
                          std::vector<std::uint32_t>& areas);
  // The number of the area (sheet, from, to), made with no holder when new; `to` is the
  // packed row and column of its last cell.
  std::uint32_t area_of(std::size_t sheet, CellRef from, CellRef to);
  // One precedent word fewer names the area: the last one frees it.
  void release_area(std::uint32_t area);
  // Adds or takes away one formula reading the area; the area's column entries come with
  // its first reader and go with its last. Taking away a formula not listed does nothing.
  void add_reader(std::uint32_t area, std::uint32_t id);
  void drop_reader(std::uint32_t area, std::uint32_t id);
  void index_area(std::uint32_t area, bool add);
  // The areas that precedent words name, appended to `out`.
  void decode(std::span<const std::uint64_t> words, std::vector<Area>& out) const;
  template <class F>
  void visit_readers(std::uint32_t area, F&& visit) const {
    const AreaRec& a = areas_[area];
    if (a.set != kNone) {
      sets_[a.set].query(visit);
    } else if (a.readers != 0) {
      visit(a.one);
    }
  }
  // Appends the readers of the areas, in ascending order where each area's list is: a
  // rebuilt graph numbers formulas in key order, so that a closure then lists them in
  // the order a pass takes them instead of one area's readers after another's.
  void push_readers(std::span<const std::uint32_t> areas, std::vector<std::uint32_t>& out) const;
  std::size_t area_home(std::uint64_t from, std::uint64_t to) const noexcept {
    return std::size_t((FxHasher::add(from, to) * 0x9E3779B97F4A7C15ULL) >> area_shift_);
  }
  void area_rehash(std::size_t slots);
  // The precedent words of a live id; a shaped id's are resolved into `buf`.
  std::span<const std::uint64_t> words_of(std::uint32_t id, std::vector<std::uint64_t>& buf) const;
  // Indexes the given live ids (ascending) with their columns' room counted first.
  void index_all(std::span<const std::uint32_t> ids);
  // The same for a bulk fill on several threads, filling each list in place at its final
  // size; false when the fill does not suit it (then only its filled spans may be made:
  // index_all makes no span twice).
  // `beside`, when given, runs on the calling thread while the others count (it must
  // not touch the indexes); it may not run at all when the fill does not suit.
  bool index_all_on_threads(std::span<const std::uint32_t> ids, unsigned threads,
                            formula::ast::FnRef<void()>* beside = nullptr);
  // The column's indexes for an addition, created when missing; the column becomes stale.
  Column& column_for(std::uint64_t ck);
  void table_insert(std::uint32_t id);
  // The id of a key held by a run, or kNone.
  std::uint32_t run_id(std::uint64_t packed) const noexcept;
  // Moves runs of at least kMinRun of the given ids (ascending, live, none in a run) out
  // of the id table (`in_table`: they are in it now); returns how many it moved.
  std::size_t make_runs(std::span<const std::uint32_t> ids, bool in_table);
  // Takes the live id out of its run; what is left of the run on either side stays a run
  // when long enough, else goes back to the id table.
  void leave_run(std::uint32_t id);
  // A key in column-major order (sheet, column, row), the order of runs.
  static std::uint64_t column_major(std::uint64_t packed) noexcept {
    return (packed & ~((std::uint64_t(1) << 34) - 1)) | ((packed & 0x3FFF) << 20) | ((packed >> 14) & 0xFFFFF);
  }
  void table_erase(std::uint64_t packed);
  void table_grow();
  void rehash(std::size_t slots);
  // Multiplicative hashing on the high bits: packed keys of one column differ only above
  // their low bits.
  std::size_t home_slot(std::uint64_t packed) const noexcept {
    return std::size_t((packed * 0x9E3779B97F4A7C15ULL) >> table_shift_);
  }
  void compact_pool();
  static std::uint64_t column_key(std::size_t sheet, std::uint32_t col) noexcept {
    return (std::uint64_t(sheet) << 16) | col;
  }

  // Per id: packed key, offset and length (with flag bits) of its precedent words.
  // (FillVec: a fill on the threads writes them first.)
  FillVec<std::uint64_t> keys_;
  FillVec<std::uint32_t> offs_;
  FillVec<std::uint32_t> lenf_;
  std::vector<std::uint32_t> free_ids_;
  std::size_t count_ = 0;
  // Precedents: a single cell is one packed word; an area is its number in areas_, tagged.
  FillVec<std::uint64_t> pool_;
  std::size_t pool_garbage_ = 0;
  // Shapes: their relative words side by side, and per shape where they lie and how many
  // holders it has (formulas entered with it, and its maker's reference).
  struct Shape {
    std::uint32_t off = 0;
    std::uint32_t len = 0;
    std::uint32_t uses = 0;
    std::uint32_t tag = kNone;
  };
  std::vector<std::uint64_t> shape_words_;
  std::vector<Shape> shapes_;
  std::vector<std::uint32_t> free_shapes_;
  std::size_t shape_garbage_ = 0;
  // Filled runs: cells one below the other with consecutive ids, kept as one entry each
  // instead of one table slot per cell. Sorted by `first`, the column-major key of the
  // run's top cell.
  struct Run {
    std::uint64_t first = 0;
    std::uint32_t len = 0;
    std::uint32_t id = 0;
  };
  static constexpr std::uint32_t kMinRun = 16;
  BigVec<Run> runs_;
  // Spans: cells one below the other with consecutive ids entered with one shape (a
  // filled-down formula). Their reads are indexed once per cell of the shape, not once
  // per formula, so that a fill's reverse index costs no words per cell and a walk to
  // dependants finds them by arithmetic. Sorted by `first` like runs.
  using Span = Run;
  static constexpr std::uint32_t kMinSpan = 16;
  BigVec<Span> spans_;
  // Makes spans of the given ids (ascending, live, not yet indexed); ids in spans are
  // marked and need no indexing of their own.
  void make_spans(std::span<const std::uint32_t> ids);
  // Adds or takes away the column entries of the span's reads.
  void index_span(const Span& sp, bool add);
  // Whether the shape reads the cell just above its formula.
  bool chain_shape(std::uint32_t shape) const;
  // Whether every read of a span of `len` formulas from `top` stays on the sheet.
  bool span_fits(std::uint32_t shape, CellRef top, std::uint32_t len) const;
  // Takes the live id out of its span: what is left on either side stays a span when
  // long enough, else its formulas are indexed one by one.
  void leave_span(std::uint32_t id);
  // Appends the formulas of a span read entry meeting rows [lo, hi]; with `chains_taken`,
  // not those a chain's formulas read from the formula above them within the chain.
  void push_span(const Intervals<SpanRead>::Entry& e, std::uint32_t lo, std::uint32_t hi, std::uint32_t col,
                 std::vector<std::uint32_t>& out, bool chains_taken = false) const;
  // Open-addressed id table keyed by packed cell key, for the ids outside runs.
  BigVec<std::uint32_t> table_;
  std::size_t loose_ = 0;  // ids in the table
  int table_shift_ = 63;
  bool bulk_ = false;
  bool appending_ = false;
  std::vector<std::uint32_t> appended_;  // ids inserted since begin_append
  std::size_t append_pool0_ = 0;          // pool words when the append began
  std::array<std::pair<std::uint64_t, Column*>, 4> recent_{};
  // Areas of more than one cell, each kept once however many formulas read it: a
  // precedent word names it by number, and the column and sheet indexes hold it once,
  // with the formulas reading it listed here. Whole columns read by every row of a table
  // of formulas cost one index entry, not one per formula.
  struct AreaRec {
    std::uint64_t from = 0;  // packed key of the first cell
    std::uint64_t to = 0;    // packed row and column of the last cell
    std::uint32_t uses = 0;  // precedent words naming it
    std::uint32_t readers = 0;
    std::uint32_t one = kNone;  // the reader while there is one and no set
    std::uint32_t set = kNone;  // the readers in sets_, once a second one came
  };
  BigVec<AreaRec> areas_;
  std::vector<std::uint32_t> free_areas_;
  std::vector<IdSet> sets_;  // readers of shared areas
  std::vector<std::uint32_t> free_sets_;
  // Open-addressed table of live areas by their corners.
  BigVec<std::uint32_t> area_table_;
  std::size_t area_live_ = 0;
  int area_shift_ = 63;
  std::unordered_set<std::uint32_t> stale_sets_;
  std::uint32_t last_area_ = kNone;  // the area last asked for (neighbours read the same)
  std::unordered_map<std::uint64_t, Column, FxHasher> columns_;
  std::unordered_map<std::size_t, Intervals<WideRef>> wide_;
  std::unordered_set<std::uint32_t> volatile_;
  std::unordered_map<std::size_t, std::unordered_set<std::uint32_t>> used_range_;
  std::unordered_set<std::uint64_t> stale_columns_;
  std::unordered_set<std::size_t> stale_sheets_;
};

// Shapes a value to a legacy array formula's range.
Value fit_to_range(const Value& v, RangeRef range);

class PassHost;

// A formula of the common shape "operand op operand op ..." over numbers and cells of
// its own sheet, kept as a flat list so that a pass need not walk its tree.
struct Step {
  union {
    double num;
    struct {
      std::uint32_t row;
      std::uint32_t col;
    } cell;
  };
  formula::ast::BinaryOp op;  // how this operand joins the running value (not for the first)
  bool is_cell;
  // The cell's row / column counts from the formula's own cell (modulo the sheet size),
  // so that the cells of a fill run one program.
  bool row_rel;
  bool col_rel;

  // The operand's cell for the formula standing in `pos`.
  CellRef at(CellRef pos) const noexcept {
    std::uint32_t r = cell.row, c = cell.col;
    if (row_rel && (r += pos.row) >= core::addr::kMaxRows) r -= core::addr::kMaxRows;
    if (col_rel && (c += pos.col) >= core::addr::kMaxCols) c -= core::addr::kMaxCols;
    return CellRef{r, c};
  }
};

// One document's recalculation state.
class Calc {
 public:
  std::optional<double> fixed_now;
  // Cells where the last pass met a circular reference with iteration off, in order met.
  std::vector<CellKey> circular;
  Graph graph;
  std::uint64_t rng_state = 0x9E3779B97F4A7C15ULL;
  // Formula values computed by the last pass.
  std::uint64_t last_evaluated = 0;
  // Formula evaluations started by the last run, over all its passes.
  std::uint64_t evaluations = 0;
  // Cells a run left unsettled after its last pass; they hold #CALC!.
  std::vector<CellKey> unsettled;
  // Threads a pass may compute on: 0 takes TALLYMOR_CALC_THREADS when set, else the cores
  // the process may use, fewer while helpers do not pay on a busy machine; 1 computes on
  // one thread. The results are the same whatever the count.
  unsigned threads = 0;
  // Passes with fewer formulas than this compute on one thread.
  std::size_t parallel_min = 4096;
  // Results go in place into cell bands whose other holders lent theirs (undo steps that
  // compute them again; CellStore::lend_results) rather than into copies of the bands.
  bool results_in_place = false;
  // A new state for a rebuild from scratch that keeps what belongs to the document, not
  // to the workbook: the thread settings, the fixed clock and the random sequence.
  Calc fresh() const {
    Calc c;
    c.threads = threads;
    c.parallel_min = parallel_min;
    c.fixed_now = fixed_now;
    c.rng_state = rng_state;
    return c;
  }
  // Sets results_in_place for its lifetime.
  struct ResultsInPlace {
    Calc& calc;
    explicit ResultsInPlace(Calc& c) noexcept : calc(c) { calc.results_in_place = true; }
    ~ResultsInPlace() { calc.results_in_place = false; }
    ResultsInPlace(const ResultsInPlace&) = delete;
    ResultsInPlace& operator=(const ResultsInPlace&) = delete;
  };

  // Everything again. With `keep_cached`, a formula this program cannot compute (see
  // `uncomputable`) keeps the value stored in its cell when it holds one (a file's cached
  // result, or what a later edit computed) and the cells reading it compute from that
  // value; without it (a full recalculation the user asks for) every formula is computed.
  void recalc_all(Workbook& wb, bool keep_cached = true);
  void cells_changed(Workbook& wb, std::span<const CellKey> changed);
  void rebuild(const Workbook& wb);
  std::vector<CellKey> dirty_closure(std::span<const CellKey> seeds);
  void run(Workbook& wb, std::vector<CellKey> list);
  // Bytes held between runs: the graph, the step lists and the arrays kept by id.
  std::size_t memory_bytes() const noexcept;

 private:
  // A key of a pass list with its graph id (Graph::kNone when it has none).
  struct Item {
    std::uint64_t key;
    std::uint32_t id;
  };
  // What a pass list entry's cell holds (defined with the passes).
  struct Found;
  // Finds the cells of `items` (read only: several threads may call it at once).
  void find_formulas(const Workbook& wb, std::span<const Item> items, Found* out) const;
  // `volatiles`: every volatile formula joins too (a run takes them once, in its first closure).
  std::vector<std::uint32_t> closure_ids(std::span<const CellKey> seeds, bool volatiles = true);
  FillVec<Item> items_of(const std::vector<std::uint32_t>& ids) const;
  // `found`: what the cells of `items` hold, found already (by a fresh rebuild), or null.
  void run_items(Workbook& wb, FillVec<Item> items, FillVec<Found>* found = nullptr);
  void run_passes(Workbook& wb, FillVec<Item> items, FillVec<Found>* found);
  bool chained(std::span<const Item> list) const;
  void write_results(const PassHost& host, std::uint32_t a, std::uint32_t e, model::store::CellStore& cells,
                     unsigned count) const;
  // A formula cell met by a rebuild (defined with the rebuild).
  struct Listed;
  // The formula cells of the workbook, by sheet and in row-major order; with
  // `keep_cached`, the formulas to keep go to kept_. On `thread_count` threads, the
  // sheets cut into blocks of rows.
  void list_formulas(const Workbook& wb, bool keep_cached, unsigned thread_count, FillVec<Listed>& list);
  void rebuild_on_threads(const Workbook& wb, FillVec<Listed>& list, unsigned thread_count, FillVec<Found>* found);
  // The rebuild; with `keep_cached`, it also notes in kept_ the formulas a recalculation
  // leaves with their stored values. With `found`, a rebuild that numbers the formulas
  // in list order on the threads leaves there what each formula id's cell holds (else
  // nothing).
  void rebuild(const Workbook& wb, bool keep_cached, FillVec<Found>* found = nullptr);
  void note_used_ranges(const Workbook& wb, std::vector<CellKey>* changed_out);
  // The volatile formula cells (packed keys) whose values do not change by themselves,
  // unlike RAND's or NOW's: computed again, they settle.
  std::vector<std::uint64_t> steady_volatiles(const Workbook& wb) const;
  void blocked_anchors(const Workbook& wb, std::span<const std::pair<std::size_t, RangeRef>> released,
                       std::vector<std::uint64_t>& out) const;
  // `shared`: the tree is the formula's own (stable for the batch), not a temporary.
  void enter(const CellKey& key, const Expr& tree, const Workbook& wb, const model::cell::Formula& f,
             bool shared = true);
  static constexpr std::uint32_t kNoProgram = 0xFFFFFFFFu;
  // Step programs, one per distinct tree and offset of the cell from the tree's anchor:
  // the cells of a fill share one. A cell's graph shape names its program.
  struct Program {
    std::uint32_t off = 0;
    std::uint16_t len = 0;
    std::uint32_t uses = 0;
    // Its cells as a graph shape (Graph::kNone until a formula is entered with it).
    std::uint32_t shape = 0xFFFFFFFFu;
  };
  // The programs made in this batch of entries, by tree and offset (a small direct-mapped
  // table); emptied when the batch ends, since trees may be freed after it.
  struct ProgramMemo {
    const Expr* tree = nullptr;
    std::uint64_t delta = 0;
    std::uint32_t program = kNoProgram;
  };
  static constexpr std::size_t kMemoSize = 64;
  std::uint32_t program_for(const Expr& tree, CellRef anchor, CellRef pos, bool shared);
  void drop_program(std::uint32_t p);
  // Ends a batch of entries: forgets the memo, reuses retired programs, compacts the steps.
  void end_programs();
  // A formula's program is the tag of its graph shape: formulas with a program, and only
  // those, are entered with its shape, so no array by id is needed.
  std::uint32_t program_of(std::uint32_t id) const noexcept {
    return id < graph.id_capacity() ? graph.shape_tag(id) : kNoProgram;
  }
  const Step* steps_of(std::uint32_t id, std::uint16_t& len) const noexcept {
    const std::uint32_t prog = program_of(id);
    if (prog == kNoProgram) return nullptr;
    const Program& p = programs_[prog];
    len = p.len;
    return &prog_[p.off];
  }
  // Programs by their steps (an open-addressed table of program numbers): formulas whose
  // trees differ but whose steps are equal, as a column of =A{n}+1 typed cell by cell,
  // share one program and so one graph shape.
  BigVec<std::uint32_t> by_steps_;
  std::size_t by_steps_live_ = 0;
  std::size_t steps_home(const Step* p, std::size_t len) const noexcept;
  std::uint32_t same_program(const Step* p, std::size_t len) const noexcept;
  void note_program(std::uint32_t prog);
  void forget_program(std::uint32_t prog);
  BigVec<Program> programs_;
  std::vector<std::uint32_t> free_programs_;
  std::vector<std::uint32_t> retired_programs_;
  std::array<ProgramMemo, kMemoSize> memo_{};
  BigVec<Step> prog_;
  std::size_t prog_garbage_ = 0;
  BigVec<std::uint32_t> slot_of_;
  BigVec<std::uint64_t> mark_;  // closure_ids' marks, one bit per id
  const char* stack_base_ = nullptr;
  std::size_t stack_budget_ = 0;
  // Formula cells the running recalculation leaves with their stored values (packed keys).
  std::unordered_set<std::uint64_t, FxHasher> kept_;
  // Last seen used range of each sheet that holds formulas depending on it.
  std::unordered_map<std::size_t, std::optional<RangeRef>> used_seen_;
};

// Whether a formula standing in `sheet` calls a function this program does not have (a
// macro or add-in function, a linked-data field) or reads another workbook.
bool uncomputable(const Expr& tree, const Workbook& wb, std::size_t sheet);
// Whether the array formula anchored at `anchor` keeps the values its area holds instead of
// being computed: its text does not parse, or (with `keep_cached`) it holds a value and
// cannot be computed.
bool keeps_area(const Workbook& wb, std::size_t sheet, CellRef anchor, bool keep_cached = true);

// Evaluates formula text as if it stood in (sheet, cell), against the workbook as stored.
Value evaluate(const Workbook& wb, std::size_t sheet, CellRef cell, std::string_view text);
Value evaluate_expr(const Workbook& wb, std::size_t sheet, CellRef cell, const Expr& tree);

// ---------------------------------------------------------------- templates

template <class V>
template <class F>
void Intervals<V>::query_entries(std::uint32_t lo, std::uint32_t hi, F&& visit) const {
  for (const Entry& e : pending_)
    if (e.start <= hi && e.end >= lo) visit(e);
  if (entries_.empty()) return;
  // p = number of entries starting at or before hi
  std::size_t a = 0, b = entries_.size();
  while (a < b) {
    std::size_t m = (a + b) / 2;
    if (entries_[m].start <= hi) a = m + 1; else b = m;
  }
  if (a == 0) return;
  walk(1, 0, size_, a, lo, visit);
}

template <class V>
template <class F>
void Intervals<V>::walk(std::size_t node, std::size_t lo, std::size_t hi, std::size_t p, std::uint32_t low,
                        F& visit) const {
  if (max_end_[node] < low) return;
  if (hi - lo == 1) {
    if (lo < p && !dead_[lo] && entries_[lo].end >= low) visit(entries_[lo]);
    return;
  }
  std::size_t mid = (lo + hi) / 2;
  walk(2 * node, lo, mid, p, low, visit);
  if (mid < p) walk(2 * node + 1, mid, hi, p, low, visit);
}

template <class F>
void Points::query_pending(std::uint32_t lo, std::uint32_t hi, F& visit) const {
  const std::uint64_t* first = pending_.data();
  const std::uint64_t* run = first + pending_sorted_;
  for (const std::uint64_t* p = std::lower_bound(first, run, std::uint64_t(lo) << 32);
       p != run && std::uint32_t(*p >> 32) <= hi; ++p)
    visit(std::uint32_t(*p));
  for (const std::uint64_t* p = run; p != first + pending_.size(); ++p) {
    auto r = std::uint32_t(*p >> 32);
    if (r >= lo && r <= hi) visit(std::uint32_t(*p));
  }
}

template <class F>
void Points::query_from(std::uint32_t lo, std::uint32_t hi, std::size_t& hint, F&& visit) const {
  query_pending(lo, hi, visit);
  const std::uint64_t from = std::uint64_t(lo) << 32;
  const std::size_t n = sorted_.size();
  std::size_t a = 0, b = n;
  if (hint <= n && (hint == 0 || sorted_[hint - 1] < from)) {
    // A walk down a chain moves on by an entry or two: those are stepped over first.
    a = hint;
    for (int k = 0; k < 4 && a < n && sorted_[a] < from; ++k) ++a;
    if (a == n || sorted_[a] >= from) {
      b = a;
    } else {
      // Gallop forward: the answer lies in [a, b).
      std::size_t step = 1;
      while (a + step <= n && sorted_[a + step - 1] < from) {
        a += step;
        step *= 2;
      }
      b = std::min(n, a + step - 1);
    }
  }
  while (a < b) {
    std::size_t m = (a + b) / 2;
    if (sorted_[m] < from) a = m + 1; else b = m;
  }
  hint = a;
  for (std::size_t i = a; i < n && std::uint32_t(sorted_[i] >> 32) <= hi; ++i)
    if (!dead_[i]) visit(std::uint32_t(sorted_[i]));
}

template <class F>
void Points::query(std::uint32_t lo, std::uint32_t hi, F&& visit) const {
  query_pending(lo, hi, visit);
  std::uint64_t from = std::uint64_t(lo) << 32;
  std::size_t a = 0, b = sorted_.size();
  while (a < b) {
    std::size_t m = (a + b) / 2;
    if (sorted_[m] < from) a = m + 1; else b = m;
  }
  for (std::size_t i = a; i < sorted_.size() && std::uint32_t(sorted_[i] >> 32) <= hi; ++i)
    if (!dead_[i]) visit(std::uint32_t(sorted_[i]));
}

}  // namespace calc::recalc
