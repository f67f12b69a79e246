#pragma once
// The cells of one sheet in bands of 64 rows, each band cut by column into tiles of
// kBandCols columns; neighbouring tiles that together hold at most kJoinCells cells are
// one tile, so that cells far apart cost little more than cells side by side. Each tile
// is shared between copies of the store until one of them writes into it, so a snapshot
// costs one pointer per tile and an edit copies only the tiles it writes, whatever the
// sheet's width.
//
// A tile keeps its cells in one sorted flat array (row-major) with the start and
// first column of each of the rows it uses. A row without gaps needs no more to give its
// cells' columns; only a tile with a gap in some row keeps every cell's column beside,
// so a stored cell takes 20 bytes (22 in a tile with gaps).
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "model/cell.h"
#include "model/json.h"

namespace model::store {

using cell::Cell;
using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::Value;

inline constexpr std::uint32_t kBandRows = 64;
// Columns of one tile: a band of rows is kept in tiles of this many columns, so that an
// edit copies at most kBandRows x kBandCols shared cells, however wide the sheet.
inline constexpr std::uint32_t kBandCols = 16;

// One band's cells in row-major order, as a band holds them and as a reader builds them
// for CellStore::set_band: cells are added in order with add(), and the band is closed
// (close()) when complete. Rows can be read at any time.
class BandCells {
 public:
  // Per row, side by side so that one read fetches both: where its cells begin (they end
  // where the next row's begin), and its first column with kDense set when the row's
  // columns have no gap, so that a read finds its cell by subtraction.
  // Packed: 6 bytes a row instead of 8 is a quarter of a band's fixed cost, which a
  // column of formulas pays per cell.
  struct [[gnu::packed]] RowMeta {
    std::uint32_t start = 0;
    std::uint16_t first = 0;
  };
  static_assert(sizeof(RowMeta) == 6);
  static constexpr std::uint16_t kDense = 0x8000;

  std::vector<Cell> cells;
  // Every cell's column, or empty while every row is dense.
  std::vector<std::uint16_t> cols;

  BandCells() = default;
  BandCells(const BandCells& o);
  BandCells(BandCells&& o) noexcept
      : cells(std::move(o.cells)), cols(std::move(o.cols)), meta_(std::exchange(o.meta_, nullptr)),
        row0_(std::exchange(o.row0_, 0)), rows_(std::exchange(o.rows_, 0)), cap_(std::exchange(o.cap_, 0)) {}
  BandCells& operator=(const BandCells& o);
  BandCells& operator=(BandCells&& o) noexcept {
    if (this != &o) {
      cells = std::move(o.cells);
      cols = std::move(o.cols);
      delete[] meta_;
      meta_ = std::exchange(o.meta_, nullptr);
      row0_ = std::exchange(o.row0_, 0);
      rows_ = std::exchange(o.rows_, 0);
      cap_ = std::exchange(o.cap_, 0);
    }
    return *this;
  }
  ~BandCells() { delete[] meta_; }

  // Appends the cell of row `local` of the band at column `col`: after every cell added
  // before (a later row, or the same row further right).
  void add(std::uint32_t local, std::uint32_t col, const Cell& cell) {
    begin_add(local, col);
    cells.push_back(cell);
    ++meta_[rows_].start;
  }
  void add(std::uint32_t local, std::uint32_t col, Cell&& cell) {
    begin_add(local, col);
    cells.push_back(std::move(cell));
    ++meta_[rows_].start;
  }
  // Ends adding: columns spelled out for a gap no longer there are dropped, and the row
  // index gives back the room it grew into.
  void close();
  // Adds the cells of `more`, whose rows all come after the rows added here.
  void append(BandCells&& more);
  // Copies the rows and columns of `o` (not its cells).
  void copy_index(const BandCells& o);
  // Forgets the rows and columns (the cells are the caller's to clear).
  void clear_index() noexcept {
    cols.clear();
    row0_ = rows_ = 0;
  }
  std::size_t size() const noexcept { return cells.size(); }
  bool empty() const noexcept { return cells.empty(); }
  void reserve(std::size_t n) { cells.reserve(n); }
  // Room in the row index for `rows` rows.
  void reserve_rows(std::uint32_t rows) { room(std::min(rows, kBandRows) + 1); }

  // The rows the index covers, [row_lo(), row_hi()): every other row is empty.
  std::uint32_t row_lo() const noexcept { return row0_; }
  std::uint32_t row_hi() const noexcept { return std::uint32_t(row0_) + rows_; }
  // Entries the row index has room for.
  std::size_t row_room() const noexcept { return cap_; }
  // Where the row index lies (to fetch it ahead).
  const void* row_index() const noexcept { return meta_; }

  std::uint32_t begin_of(std::uint32_t local) const noexcept {
    const std::uint32_t k = local - row0_;  // wraps above the rows
    return k < rows_ ? meta_[k].start : local < row0_ ? 0 : size32();
  }
  std::uint32_t end_of(std::uint32_t local) const noexcept {
    const std::uint32_t k = local - row0_;
    return k < rows_ ? meta_[k + 1].start : local < row0_ ? 0 : size32();
  }
  bool dense(std::uint32_t local) const noexcept {
    const std::uint32_t k = local - row0_;
    return k < rows_ && (meta_[k].first & kDense) != 0;
  }
  // The column of the first cell of row `local`, which holds a cell.
  std::uint32_t first_col(std::uint32_t local) const noexcept {
    return cols.empty() ? std::uint32_t(meta_[local - row0_].first & ~kDense) : cols[meta_[local - row0_].start];
  }
  // The column of cell i, which lies in row `local`.
  std::uint32_t col(std::uint32_t local, std::uint32_t i) const noexcept {
    if (!cols.empty()) return cols[i];
    const RowMeta& m = meta_[local - row0_];
    return std::uint32_t(m.first & ~kDense) + (i - m.start);
  }
  // The index of the first cell of row `local` whose column is >= c.
  std::uint32_t lower(std::uint32_t local, std::uint32_t c) const noexcept;
  // The index of the cell at (local, c), or UINT32_MAX. Inline for dense rows (a column
  // of formulas): their cell is found without a call.
  std::uint32_t find(std::uint32_t local, std::uint32_t c) const noexcept {
    const std::uint32_t k = local - row0_;
    if (k >= rows_) return UINT32_MAX;
    const std::uint32_t m = meta_[k].first;
    if (!(m & kDense)) return find_sparse(k, c);
    const std::uint32_t lo = meta_[k].start, hi = meta_[k + 1].start;
    const std::uint32_t off = c - (m & ~std::uint32_t(kDense));  // wraps when left of the row
    return off < hi - lo ? lo + off : UINT32_MAX;
  }
  // Puts a cell at index i of row `local` (its place in column order) / takes one out.
  void insert(std::uint32_t local, std::uint32_t i, std::uint32_t c, Cell&& cell);
  Cell erase(std::uint32_t local, std::uint32_t i);

 private:
  std::uint32_t size32() const noexcept { return static_cast<std::uint32_t>(cells.size()); }
  void begin_add(std::uint32_t local, std::uint32_t c) {
    const std::uint32_t k = local - row0_;
    if (rows_ == 0 || k >= rows_) {
      add_row(local, c);
    } else if ((meta_[k].first & kDense) &&
               c != (meta_[k].first & ~std::uint32_t(kDense)) + (size32() - meta_[k].start)) {
      if (cols.empty()) spell_cols();
      meta_[k].first &= static_cast<std::uint16_t>(~kDense);
    }
    if (!cols.empty()) cols.push_back(static_cast<std::uint16_t>(c));
  }
  // Opens row `local`, below every row added, with its first cell at column c.
  void add_row(std::uint32_t local, std::uint32_t c);
  // Makes the index cover row `local` (rows put before or after stay empty).
  void cover(std::uint32_t local);
  // Room for n entries (rows and the end).
  void room(std::uint32_t n);
  // Moves the index into new room for exactly `cap` entries.
  void reindex(std::uint32_t cap);
  // Drops the empty rows at either end of the index.
  void trim_rows() noexcept;
  // find in row index k, whose columns are spelled out.
  std::uint32_t find_sparse(std::uint32_t k, std::uint32_t c) const noexcept;
  // Writes every cell's column into `cols` (all rows dense before).
  void spell_cols();
  // Drops `cols` when every row is dense again.
  void drop_cols_if_dense() noexcept;
  void note_row(std::uint32_t k) noexcept;

  // Rows row0_ .. row0_ + rows_ - 1, and one entry more whose start is the number of
  // cells: sized to the rows used, so that a tile of a few cells far apart costs a few
  // entries rather than one for each row of the band.
  RowMeta* meta_ = nullptr;
  std::uint8_t row0_ = 0, rows_ = 0, cap_ = 0;
};

struct Band;
// Hands a band no store holds any more to the pool of bands kept for reuse (or frees it).
void recycle(Band* b) noexcept;

// A band's holders in two counts side by side in one word: the low half counts those
// that keep its values (a cell store in use, a snapshot read later), the high half those
// that lent its formula results (undo steps, which compute them again when restored).
inline constexpr std::uint64_t kKeeps = 1;
inline constexpr std::uint64_t kLends = std::uint64_t(1) << 32;

// One tile: a band's rows in kBandCols columns (its cells keep their sheet columns).
struct Band : BandCells {
  std::atomic<std::uint64_t> refs{kKeeps};
  // When results were last written over in place while another store held the band
  // (a value of the process-wide result generation; 0 when never).
  std::atomic<std::uint64_t> overwritten{0};
  // Shared by a band and the copies made from it (see Band::copy_of).
  std::uint64_t lineage = 0;

  Band() = default;
  Band(const Band& o) : BandCells(o), lineage(o.lineage) {}
  // A band with no cells, taken from the pool when it holds one.
  static Band* make();
  // A copy of `src` whose cell changes[k].first holds the value changes[k].second
  // (ascending cell order), made over a pooled band of its lineage when there is one.
  static Band* copy_of(const Band& src, std::span<const std::pair<std::uint32_t, const Value*>> changes);
  // Takes over built cells (closing them).
  void take(BandCells&& built);
  Band& operator=(const Band&) = delete;
};

// Shared ownership of a band (atomic counts). A copy of a pointer keeps the band's
// values; a store lends them with CellStore::lend_results.
class BandPtr {
 public:
  BandPtr() noexcept = default;
  // Takes over the one keeping count a new band starts with.
  explicit BandPtr(Band* b) noexcept : p_(b) {}
  BandPtr(const BandPtr& o) noexcept : p_(o.p_) {
    if (p_) p_->refs.fetch_add(kKeeps, std::memory_order_relaxed);
  }
  BandPtr(BandPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)), lent_(std::exchange(o.lent_, false)) {}
  BandPtr& operator=(BandPtr o) noexcept {
    std::swap(p_, o.p_);
    std::swap(lent_, o.lent_);
    return *this;
  }
  ~BandPtr() { reset(); }
  void reset() noexcept {
    if (p_ && p_->refs.fetch_sub(unit(), std::memory_order_acq_rel) == unit()) recycle(p_);
    p_ = nullptr;
    lent_ = false;
  }
  Band* get() const noexcept { return p_; }
  Band* operator->() const noexcept { return p_; }
  Band& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // No other holder at all.
  bool unique() const noexcept { return p_ && p_->refs.load(std::memory_order_acquire) == unit(); }
  // Every other holder lent its formula results: new results may be written in place.
  bool results_ours() const noexcept {
    return p_ && (p_->refs.load(std::memory_order_acquire) & (kLends - 1)) == (lent_ ? 0 : 1);
  }
  bool lent() const noexcept { return lent_; }
  // Moves this holder between the two counts (the band's cells are not touched).
  void lend() const noexcept {
    if (!p_ || lent_) return;
    p_->refs.fetch_add(kLends - kKeeps, std::memory_order_acq_rel);
    lent_ = true;
  }
  void keep() const noexcept {
    if (!p_ || !lent_) return;
    p_->refs.fetch_sub(kLends - kKeeps, std::memory_order_acq_rel);
    lent_ = false;
  }

 private:
  std::uint64_t unit() const noexcept { return lent_ ? kLends : kKeeps; }
  Band* p_ = nullptr;
  mutable bool lent_ = false;
};

// Cells a shift pushed past the sheet's edge (their positions before the shift).
// The store drops them; a structure command refuses the edit when any is listed.
struct ShiftReport {
  std::vector<CellRef> lost;
  bool lost_any() const noexcept { return !lost.empty(); }
};

// Whether writing `b` over `a` changes nothing: numbers by value (0 and -0 alike), the
// rest by Value's equality.
inline bool same_value(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) return a.as_number() == b.as_number();
  return a == b;
}

// A value for the stored cell at a position (see CellStore::write_values).
struct ValueWrite {
  CellRef at;
  const Value* value;
};

// Cells a tile may hold when it spans more than kBandCols columns: a band whose cells stand
// far apart is kept in a few such tiles rather than in one tile per cell, and an edit
// still copies few cells.
inline constexpr std::uint32_t kJoinCells = 64;

// One tile of a band in a store's index: the tile columns (column / kBandCols) it spans,
// col to col + extra, and its cells. Tiles of a band span disjoint columns in order.
struct TileSlot {
  BandPtr band;
  std::uint32_t col = 0;
  std::uint32_t extra = 0;
  std::uint32_t last() const noexcept { return col + extra; }
};

// One stored cell and its position.
struct Item {
  CellRef pos;
  const Cell& cell;
};

// One stored cell of a row and its column.
struct RowItem {
  std::uint32_t col;
  const Cell& cell;
};

// The stored cells of part of one row, in column order: one piece per tile the row
// crosses. A row within a few tiles is held inline (no allocation).
class RowCells {
 public:
  // One tile's share of the row: cells [end of the piece before, end) of the row.
  struct Piece {
    const Cell* cells;
    const std::uint16_t* cols;  // null when the piece has no gap: columns count from first
    std::uint32_t first;
    std::uint32_t end;
  };
  static constexpr std::size_t kInline = 4;

  RowCells() = default;
  RowCells(const Cell* cells, const std::uint16_t* cols, std::uint32_t first, std::uint32_t n) { add(cells, cols, first, n); }
  // Appends n cells right of those added before.
  void add(const Cell* cells, const std::uint16_t* cols, std::uint32_t first, std::uint32_t n) {
    if (n == 0) return;
    const Piece p{cells, cols, first, n_ + n};
    if (count_ < kInline) {
      inline_[count_] = p;
    } else {
      if (more_.empty()) more_.assign(inline_, inline_ + kInline);
      more_.push_back(p);
    }
    ++count_;
    n_ += n;
  }
  std::size_t size() const noexcept { return n_; }
  bool empty() const noexcept { return n_ == 0; }
  std::uint32_t col(std::size_t k) const noexcept {
    const std::size_t p = piece_of(k);
    return col_in(pieces()[p], k - start_of(p));
  }
  RowItem operator[](std::size_t k) const noexcept {
    const std::size_t p = piece_of(k);
    const std::size_t i = k - start_of(p);
    return {col_in(pieces()[p], i), pieces()[p].cells[i]};
  }
  // The index of the first cell whose column is >= c.
  std::size_t lower(std::uint32_t c) const noexcept;

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = RowItem;
    using difference_type = std::ptrdiff_t;
    using reference = RowItem;
    using pointer = void;
    iterator() = default;
    iterator(const RowCells* r, std::size_t k) noexcept : r_(r), k_(k) {
      if (k_ < r_->n_) p_ = r_->piece_of(k_), i_ = k_ - r_->start_of(p_);
    }
    RowItem operator*() const noexcept {
      const Piece& p = r_->pieces()[p_];
      return {col_in(p, i_), p.cells[i_]};
    }
    iterator& operator++() noexcept {
      ++k_;
      if (++i_ + r_->start_of(p_) == r_->pieces()[p_].end) ++p_, i_ = 0;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator t = *this;
      ++*this;
      return t;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.k_ == b.k_; }

   private:
    const RowCells* r_ = nullptr;
    std::size_t k_ = 0, p_ = 0, i_ = 0;
  };
  iterator begin() const noexcept { return {this, 0}; }
  iterator end() const noexcept { return {this, n_}; }

 private:
  static std::uint32_t col_in(const Piece& p, std::size_t i) noexcept {
    return p.cols ? p.cols[i] : p.first + static_cast<std::uint32_t>(i);
  }
  const Piece* pieces() const noexcept { return count_ <= kInline ? inline_ : more_.data(); }
  std::size_t start_of(std::size_t p) const noexcept { return p == 0 ? 0 : pieces()[p - 1].end; }
  std::size_t piece_of(std::size_t k) const noexcept {
    if (count_ == 1) return 0;
    const Piece* ps = pieces();
    return static_cast<std::size_t>(
        std::upper_bound(ps, ps + count_, k, [](std::size_t v, const Piece& p) { return v < p.end; }) - ps);
  }

  Piece inline_[kInline]{};
  std::vector<Piece> more_;  // every piece, once there are more than kInline
  std::uint32_t count_ = 0;
  std::uint32_t n_ = 0;
};

class CellStore;

// Walks the stored cells of a rectangle in row-major order, each row across its tiles.
class CellIter {
 public:
  using value_type = Item;
  using difference_type = std::ptrdiff_t;

  CellIter() = default;
  Item operator*() const noexcept { return Item{CellRef{row_, col()}, band_->cells[i_]}; }
  CellIter& operator++() noexcept {
    ++i_;
    if (i_ < row_end_ && col() <= c1_) return *this;
    next_piece();
    return *this;
  }
  void operator++(int) noexcept { ++*this; }
  friend bool operator==(const CellIter& a, std::default_sentinel_t) noexcept { return a.band_ == nullptr; }

 private:
  friend class CellStore;
  CellIter(const CellStore& s, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0, std::uint32_t c1) noexcept;
  void next_piece() noexcept;
  void next_wide() noexcept;
  void next_band() noexcept;
  bool next_rows() noexcept;
  bool enter_band() noexcept;
  bool enter_tile(const Band* tile, bool from_c0) noexcept;
  bool enter_row() noexcept;
  std::uint32_t col() const noexcept { return cols_ ? cols_[i_] : base_ + i_; }

  const CellStore* s_ = nullptr;
  const TileSlot* tiles_ = nullptr;  // the band's tiles
  const Band* one_ = nullptr;  // the band's one tile that meets the columns, if only one does
  bool one_from_c0_ = false;
  const Band* band_ = nullptr;  // the current tile; null at the end
  const std::uint16_t* cols_ = nullptr;  // the tile's columns; null when they count from base_
  std::uint32_t b_ = 0, local_ = 0, row_ = 0;
  std::uint32_t t_ = 0, t0_ = 0, t1_ = 0;  // the tile walked, and the band's tiles [t0_, t1_) that meet the columns
  std::uint32_t i_ = 0, row_end_ = 0, base_ = 0;
  std::uint32_t r1_ = 0, c0_ = 0, c1_ = 0;
};

struct CellRange {
  CellIter first;
  CellIter begin() const noexcept { return first; }
  std::default_sentinel_t end() const noexcept { return {}; }
};

class CellStore {
 public:
  CellStore() = default;
  // Out of line, so that a snapshot costs the same from any caller's build.
  CellStore(const CellStore&);
  CellStore(CellStore&&) noexcept;
  CellStore& operator=(const CellStore&);
  CellStore& operator=(CellStore&&) noexcept;
  ~CellStore();

  // Read access; the pointer is valid until the store changes.
  const Cell* get(CellRef at) const noexcept;
  // Write access; copies the cell's tile first when it is shared, and only when the cell exists.
  Cell* get_mut(CellRef at);
  // Stores the cell; a blank cell removes the stored one instead.
  void set(CellRef at, Cell cell);
  std::optional<Cell> remove(CellRef at);
  // Stores many cells at once, each band rebuilt once: the cells must be non-blank, at
  // distinct positions and in row-major order.
  void set_sorted(std::vector<std::pair<CellRef, Cell>> items);
  // Stores one band's cells built in order by a reader (non-blank cells, any columns):
  // they are cut into tiles. An empty band takes them as they are; cells already there
  // are merged.
  void set_band(std::uint32_t band, BandCells cells);
  // Writes one band's cells over what the band holds, row by row: a cell replaces the one
  // stored at its column and a blank cell removes it; stored cells in other columns stay.
  // Cells are moved out of a band no snapshot shares, copied out of a shared one.
  void merge_band(std::uint32_t band, BandCells cells);
  // Puts values into cells already stored (positions without a cell are skipped);
  // `writes` in row-major order with distinct positions. A value equal to the stored one
  // is left alone, so a tile is copied or touched only when one of its values changes,
  // and a shared tile is copied in the same pass that writes its new values. With
  // `over_lent`, a shared tile whose other holders all lent their results (see
  // lend_results) takes the values in place instead. Returns the number of cells changed.
  std::size_t write_values(std::span<const ValueWrite> writes, bool over_lent = false);

  // Formula results lent to the stores sharing the bands. A store that only undo steps
  // hold lends its results: the next recalculation writes new results into the shared
  // bands in place instead of into copies, and results_overwritten() then tells the
  // holder to compute them again before they are read. Inputs and formulas stay copy on
  // write. A pinned store (the clipboard's) never lends again; a copy of a store keeps
  // its values and is not pinned. These change no cell, so they work on a shared store.
  void lend_results() const noexcept;
  void keep_results() const noexcept;
  void pin_results() const noexcept;
  bool results_lent() const noexcept { return loan_.lent; }
  // Lent results written over since the store lent them.
  bool results_overwritten() const noexcept;
  // The formula cells of the tiles whose lent results were written over, row-major.
  std::vector<CellRef> overwritten_formulas() const;
  // Process-wide number of tile writes made in place over lent results.
  static std::uint64_t results_written_in_place() noexcept;
  // A cell with a value or a formula (a style alone does not count).
  bool has(CellRef at) const noexcept;

  // The stored cells of one row with first_col <= column <= last_col, in column order.
  RowCells row(std::uint32_t row, std::uint32_t first_col, std::uint32_t last_col) const;
  CellRange iter() const noexcept;
  // Only the tiles the range covers are visited.
  CellRange iter_range(RangeRef range) const noexcept;
  // Removes and returns the cells inside the range in row-major order.
  std::vector<std::pair<CellRef, Cell>> take_range(RangeRef range);
  // Removes the cells inside the range without handing them back.
  void erase_range(RangeRef range);
  // Puts cells down in one pass per band, replacing cells already there; `items` must be
  // in row-major order with distinct positions (as take_range gives them).
  void put_sorted(std::vector<std::pair<CellRef, Cell>> items);
  // Stores many cells at once (any order; a later duplicate wins); blank cells remove
  // the stored one. One pass per band instead of one insertion per cell.
  void put_all(std::vector<std::pair<CellRef, Cell>> items);
  // Reorders whole row segments in one pass per band: row first_row + k receives the
  // cells of row first_row + order[k] within [first_col, last_col]; cells outside those
  // columns stay. Cells are moved out of bands no snapshot shares, copied otherwise.
  // Refuses (false, nothing changed) unless `order` is a permutation of the rows.
  bool permute_rows(std::uint32_t first_row, std::uint32_t last_row, std::uint32_t first_col, std::uint32_t last_col,
                    std::span<const std::uint32_t> order);
  // Closes up kept row segments: row first_row + k receives the cells of row
  // first_row + kept[k] within [first_col, last_col], and the rows after the last kept
  // one lose theirs; cells outside those columns stay. Refuses (false, nothing changed)
  // unless `kept` is strictly increasing and inside the rows.
  bool keep_rows(std::uint32_t first_row, std::uint32_t last_row, std::uint32_t first_col, std::uint32_t last_col,
                 std::span<const std::uint32_t> kept);
  // The smallest rectangle holding every stored cell, style-only cells included.
  std::optional<RangeRef> used_range() const noexcept;

  // Moves every cell at or after `first` by `delta`; all selected cells are lifted
  // before any is put down, so a moved cell overwrites only unmoved ones.
  ShiftReport shift_rows(std::uint32_t first_row, std::int64_t delta);
  ShiftReport shift_cols(std::uint32_t first_col, std::int64_t delta);
  ShiftReport shift_rows_in_cols(std::uint32_t col_a, std::uint32_t col_b, std::uint32_t first_row, std::int64_t delta);
  ShiftReport shift_cols_in_rows(std::uint32_t row_a, std::uint32_t row_b, std::uint32_t first_col, std::int64_t delta);

  // Positions whose cells differ; bands still shared with `other` are skipped unread.
  std::vector<CellRef> diff(const CellStore& other) const;

  std::uint64_t len() const noexcept { return len_; }
  bool empty() const noexcept { return len_ == 0; }
  // Bands of rows holding cells, and the tiles they are cut into.
  std::size_t band_count() const noexcept;
  std::size_t tile_count() const noexcept;
  // Band b's tiles: the tile columns each spans and its number of cells.
  struct TileSpan {
    std::uint32_t col, last;
    std::size_t cells;
  };
  std::vector<TileSpan> tile_spans(std::uint32_t b) const;
  // Whether every tile of band `b` is the very same shared object in both stores.
  bool shares_band(const CellStore& other, std::uint32_t b) const noexcept;
  // Process-wide number of tiles copied because a shared tile was written.
  static std::uint64_t band_copies() noexcept;
  // Freed tiles kept (process-wide) for reuse by the next copies.
  static std::size_t pooled_bands() noexcept;

  friend bool operator==(const CellStore& a, const CellStore& b) { return a.len_ == b.len_ && a.diff(b).empty(); }

 private:
  friend class CellIter;
  // A band's tiles lie in tiles_[start, start + n), sorted by column, with room up to
  // start + cap: a flat index, so that a snapshot copies two arrays and a band costs
  // only the tiles it holds.
  struct RowBand {
    std::uint32_t start = 0;
    std::uint16_t n = 0;
    std::uint16_t cap = 0;
  };
  std::span<TileSlot> tiles_of(std::uint32_t b) noexcept {
    return b < rows_.size() ? std::span<TileSlot>(tiles_.data() + rows_[b].start, rows_[b].n) : std::span<TileSlot>();
  }
  std::span<const TileSlot> tiles_of(std::uint32_t b) const noexcept {
    return b < rows_.size() ? std::span<const TileSlot>(tiles_.data() + rows_[b].start, rows_[b].n)
                            : std::span<const TileSlot>();
  }
  const TileSlot* find_tile(std::uint32_t b, std::uint32_t tc) const noexcept;
  TileSlot* find_tile(std::uint32_t b, std::uint32_t tc) noexcept {
    return const_cast<TileSlot*>(std::as_const(*this).find_tile(b, tc));
  }
  // Room for n tiles in band b (its tiles may move); spans taken before are void.
  void reserve_tiles(std::uint32_t b, std::size_t n);
  void compact_tiles();
  // Writes `changed` (ascending columns) over band b's tiles in one pass: a tile replaces the
  // one of its column, a null tile drops it.
  void commit_band(std::uint32_t b, std::vector<TileSlot>& changed);
  // Drops band b's empty tiles, and the empty bands at the end.
  void prune_band(std::uint32_t b);
  // Cuts band b's tiles that span several tile columns and meet tile columns [tc0, tc1]
  // into one tile per tile column, so that a rebuild works column by column.
  void split_wide(std::uint32_t b, std::uint32_t tc0 = 0, std::uint32_t tc1 = UINT32_MAX);
  // Joins runs of band b's unshared tiles that together hold at most kJoinCells cells.
  void join_small(std::uint32_t b);
  // Replaces band b's tiles with `tiles` (in column order).
  void put_band_tiles(std::uint32_t b, std::vector<TileSlot>& tiles);
  void trim_bands() noexcept;
  // The tile at (b, tc), made when missing; void after any other change of band b.
  TileSlot& tile_for(std::uint32_t b, std::uint32_t tc);
  TileSlot& add_tile(std::uint32_t b, std::uint32_t tc);
  Band& writable(BandPtr& slot);
  // Removes the cells of the rows and columns; returns them when `collect`.
  std::vector<std::pair<CellRef, Cell>> extract(std::uint32_t r0, std::uint32_t r1, std::uint32_t c0, std::uint32_t c1,
                                                bool collect = true);
  void merge_in(std::vector<std::pair<CellRef, Cell>> items);
  // permute_rows without the checks; kNoRow in `order` leaves that row empty in the columns.
  static constexpr std::uint32_t kNoRow = UINT32_MAX;
  void reorder_rows(std::uint32_t first_row, std::uint32_t last_row, std::uint32_t first_col, std::uint32_t last_col,
                    std::span<const std::uint32_t> order);

  std::vector<RowBand> rows_;  // by band number; the last band holds a tile
  std::vector<TileSlot> tiles_;
  std::size_t held_ = 0;  // slots of tiles_ within some band's room (the others are spare)
  std::uint64_t len_ = 0;
  // Whether the results are lent, since which result generation, and the clipboard's pin.
  // A copy of a store starts with its own values kept.
  struct Loan {
    bool lent = false;
    bool pinned = false;
    std::uint64_t since = 0;
    Loan() = default;
    Loan(const Loan&) noexcept {}
    Loan& operator=(const Loan&) noexcept {
      lent = pinned = false;
      since = 0;
      return *this;
    }
    Loan(Loan&&) noexcept = default;
    Loan& operator=(Loan&&) noexcept = default;
  };
  mutable Loan loan_;
};

// {"bands": {band: {"rows": {row: {col: cell}}}}, "len": n}
void to_json(nlohmann::ordered_json& j, const CellStore& s);

}  // namespace model::store

namespace model {
template <>
std::expected<store::CellStore, std::string> from_json<store::CellStore>(const nlohmann::ordered_json&);
}  // namespace model
