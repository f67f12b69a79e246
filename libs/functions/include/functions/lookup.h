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

// One row or column of an array, or a whole one-row / one-column array.
struct Line {
  const Value* base = nullptr;
  std::size_t count = 0;
  std::size_t stride = 1;

  std::size_t size() const noexcept { return count; }
  bool empty() const noexcept { return count == 0; }
  const Value& operator[](std::size_t i) const noexcept { return base[i * stride]; }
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

// A sheet name as it must stand before "!" in an ADDRESS result.
std::string quote_sheet(std::string_view name);

}  // namespace functions::lookup
