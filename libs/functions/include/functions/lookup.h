#pragma once
// Lookup and reference rows of the function table (VLOOKUP ... ADDRESS) and the
// search routines they share. Not to be confused with `functions::lookup_function`,
// which finds a table row by name.
//
// The search routines work on a `Line`, a strided view of one row or column of an
// array, so that nothing is copied per call; a caller that keeps an index over an
// unchanged range (a sorted permutation or a hash of keys) can answer the same
// questions without a scan and fall back to these routines when the range changes.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "functions/functions.h"

namespace core::value {
class Array;
}

namespace functions::lookup {

// The 11 rows: VLOOKUP, HLOOKUP, LOOKUP, MATCH, XLOOKUP, XMATCH, INDEX, ROWS, COLUMNS,
// TRANSPOSE, ADDRESS.
std::span<const FnSpec> specs();

// Answers exact searches of one line without a scan: a caller that keeps an index over
// an unchanged range attaches one to the lines it hands out.
class ExactIndex {
 public:
  virtual ~ExactIndex() = default;
  // The first (with `last`, the last) stored position whose value equals the needle as
  // exact lookups compare without wildcards (`lookup_equal(needle, v, false)`); nothing
  // when none does. The outer nothing: this index cannot answer, so scan. On a line with
  // values still to read (Unread) only the first is asked for, and the index reads no
  // value past it.
  virtual std::optional<std::optional<std::size_t>> find(const Value& needle, bool last) const = 0;
};

// Stored values not read yet (formula cells still to compute when their range was
// read), which a lookup reads only when it comes to them: a search that may look
// anywhere reads its whole line first, an exact scan reads as it goes and stops at its
// match, and a lookup reads only the cells it returns. So a lookup depends on no more
// cells than it uses.
class Unread {
 public:
  virtual ~Unread() = default;
  // Puts the value of the stored cell at `at` in place when it is still to read.
  virtual void read(const Value* at) const = 0;
  // Whether stored row (column) i holds a value still to read.
  virtual bool line_unread(bool is_row, std::size_t i) const = 0;
};

// One row or column of an array, or a whole one-row / one-column array, followed by
// `blank_tail` empty values that are not stored (the unused end of a whole column).
struct Line {
  const Value* base = nullptr;
  std::size_t count = 0;  // stored values
  std::size_t stride = 1;
  std::size_t blank_tail = 0;
  const ExactIndex* index = nullptr;
  const Unread* unread = nullptr;  // set only while the line holds values still to read

  std::size_t size() const noexcept { return count + blank_tail; }
  bool empty() const noexcept { return size() == 0; }
  const Value& operator[](std::size_t i) const noexcept { return i < count ? base[i * stride] : blank(); }
  // Value i (every value) put in place before it is looked at.
  void read(std::size_t i) const {
    if (unread && i < count) unread->read(base + i * stride);
  }
  void read_all() const {
    if (unread)
      for (std::size_t i = 0; i < count; ++i) unread->read(base + i * stride);
  }
  static const Value& blank() noexcept;
};

// A rectangle of which only the top-left stored_rows x stored_cols part is held, row by
// row; every other cell reads as empty. A large reference keeps its true shape this way
// while only its used part is read.
class LineIndexer;
struct Grid {
  const Value* data = nullptr;
  std::size_t rows = 1, cols = 1;
  std::size_t stored_rows = 1, stored_cols = 1;
  const LineIndexer* indexer = nullptr;
  const Unread* unread = nullptr;

  // A value's own elements, or the value itself as 1 x 1. Valid while the value lives.
  static Grid of(const Value& v);
  std::size_t size() const noexcept { return rows * cols; }
  const Value& at(std::size_t r, std::size_t c) const noexcept {
    return r < stored_rows && c < stored_cols ? data[r * stored_cols + c] : Line::blank();
  }
  // at(r, c), read first when it is still to read: the cell a lookup returns.
  const Value& use(std::size_t r, std::size_t c) const {
    if (unread && r < stored_rows && c < stored_cols) unread->read(data + r * stored_cols + c);
    return at(r, c);
  }
  Line row(std::size_t r) const;
  Line column(std::size_t c) const;
  bool is_line() const noexcept { return rows == 1 || cols == 1; }
  // The grid of one row or one column as a line (its only row when it has one row).
  Line line() const { return cols == 1 && rows > 1 ? column(0) : row(0); }
};

// Hands out the exact index of a grid's row or column (or nothing).
class LineIndexer {
 public:
  virtual ~LineIndexer() = default;
  virtual const ExactIndex* line_index(bool is_row, std::size_t i) const = 0;
};

Line row(const core::value::Array& a, std::size_t r);
Line column(const core::value::Array& a, std::size_t c);
Line all(std::span<const Value> values);

// First position equal to the needle (wildcards when the needle is a text holding them).
std::optional<std::size_t> find_exact(const Value& needle, Line values);
// The approximate search of VLOOKUP, HLOOKUP, LOOKUP and MATCH over data that may be
// unsorted, mixed or blank.
std::optional<std::size_t> bsearch_last(const Value& needle, Line values, bool descending);
// Partition points: the count of leading values below (above, descending) the needle,
// and of those not above (not below) it. Empty values fail both tests.
std::size_t bsearch_first(const Value& needle, Line values, bool descending);
std::size_t bsearch_upto(const Value& needle, Line values, bool descending);
// XLOOKUP / XMATCH search: a position, nothing, or #VALUE! for an invalid mode.
std::expected<std::optional<std::size_t>, CellError> xsearch(const Value& needle, Line values, std::int64_t match_mode,
                                                             std::int64_t search_mode);

// VLOOKUP (vertical) and HLOOKUP over the argument list.
Value vh_lookup(Args args, bool vertical);

// The table functions with their range arguments given as grids (the argument values at
// those positions are not read): VLOOKUP / HLOOKUP's table, LOOKUP's vectors, MATCH's and
// XMATCH's lookup array, XLOOKUP's lookup and return arrays.
Value vh_lookup_in(Args args, const Grid& table, bool vertical);
// LOOKUP over its lookup vector (or array) and, in the vector form, its result vector.
Value lookup_in(Args args, const Grid& look, const Grid* result);
Value match_in(Args args, const Grid& look);
Value xmatch_in(Args args, const Grid& look);
Value xlookup_in(Args args, const Grid& look, const Grid& ret);

// A sheet name as it must stand before "!" in an ADDRESS result.
std::string quote_sheet(std::string_view name);

}  // namespace functions::lookup
