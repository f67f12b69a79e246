#pragma once
// Helpers shared by the dynamic-array files: argument readers, result assembly, the
// identity of a row (for de-duplication and grouping) and the order of rows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "functions/dynamic.h"
#include "functions/util.h"

namespace functions::dynamic {

using util::Res;
using core::value::Array;
using Row = std::span<const Value>;

// ---- readers -------------------------------------------------------------------

// Position i omitted: beyond the list, or an empty value not read through a reference.
bool omitted(Args args, std::size_t i) noexcept;
// An array argument: its error value is the result, anything else is seen as an array.
Res<util::ArrayRef> array_arg(Args args, std::size_t i);
// Nothing when omitted; otherwise util::num, #NUM! when not finite or beyond 1e15 in
// magnitude, truncated toward zero.
Res<std::optional<std::int64_t>> opt_count(Args args, std::size_t i);
// Nothing when omitted; otherwise the argument as an array (its error value fails).
Res<std::optional<util::ArrayRef>> opt_arr(Args args, std::size_t i);
// Whole numbers of every element, row by row; #VALUE! beyond 1e15 in magnitude.
Res<std::vector<std::int64_t>> int_list(const Value& v);

// ---- results ------------------------------------------------------------------

// Rows padded at their end to the longest; #CALC! with nothing in them, #NUM! beyond
// 10,000,000 elements.
Res<Value> from_rows(const std::vector<std::vector<Value>>& rows, const Value& pad);

// The rows of an array, top to bottom.
inline Row row_of(const Array& a, std::uint64_t r) { return a.data().subspan(r * a.cols(), a.cols()); }

// ---- identity of rows ------------------------------------------------------------
// Two rows are the same row when they have as many values and, position by position,
// the same kind with: numbers bit-equal (minus zero as zero), texts equal ignoring case,
// equal logicals, equal errors; an array counts as its first element. Empty is a kind
// of its own. Rows are compared value by value, never joined into one text, so no
// character inside a text can make two different rows look alike.

std::uint64_t row_hash(Row r);
bool same_row(Row a, Row b);

// Distinct rows in first-occurrence order, found through a hash table of their ids.
class KeyIndex {
 public:
  explicit KeyIndex(std::size_t expected = 16);
  // The id of the row (0, 1, ... in order of first occurrence). The row's values must
  // outlive the index.
  std::uint32_t add(Row r);
  std::size_t size() const noexcept { return keys_.size(); }
  Row key(std::uint32_t id) const noexcept { return keys_[id]; }

 private:
  void grow();
  std::vector<std::uint32_t> slots_;  // id + 1, 0 when free
  std::vector<std::uint64_t> hashes_;
  std::vector<Row> keys_;
};

// ---- order of rows ----------------------------------------------------------------

// Two numbers by the 15-significant-digit rule of core::value::compare: far apart
// numbers order directly, only near ones need the rounding. -1, 0 or 1.
int number_order_near(double a, double b);
inline int number_order(double a, double b) {
  if (a == b) return 0;
  double m = std::fmax(std::fabs(a), std::fabs(b));
  if (std::fabs(a - b) > 1e-13 * m) return a < b ? -1 : 1;
  return number_order_near(a, b);
}

// The cell rule: empties last in either direction, errors equal to each other,
// otherwise core::value::compare, reversed for a negative direction. -1, 0 or 1.
int cell_order_general(const Value& x, const Value& y, int direction);
inline int cell_order(const Value& x, const Value& y, int direction) {
  if (x.is_number() && y.is_number()) {
    int c = number_order(x.as_number(), y.as_number());
    return direction < 0 ? -c : c;
  }
  return cell_order_general(x, y, direction);
}
// Keys compared position by position with one direction per position.
int key_order(Row a, Row b, std::span<const int> directions);

// The stable order of n rows whose k-th key value is key(i, k), one direction per key
// position. The first key is copied next to each row index so that most comparisons
// touch only the sorted items; later keys are read through `key`.
template <class KeyFn>
std::vector<std::uint32_t> stable_order(std::size_t n, std::span<const int> directions, KeyFn&& key) {
  const int d0 = directions.empty() ? 1 : directions[0];
  bool numbers = true;
  for (std::size_t i = 0; i < n && numbers; ++i) numbers = key(i, 0).is_number();
  if (numbers) {
    // The common case of a numeric first key sorts plain doubles.
    struct NumItem {
      double first;
      std::uint32_t row;
    };
    std::vector<NumItem> items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) items.push_back(NumItem{key(i, 0).as_number(), static_cast<std::uint32_t>(i)});
    std::stable_sort(items.begin(), items.end(), [&](const NumItem& a, const NumItem& b) {
      if (int c = number_order(a.first, b.first)) return d0 < 0 ? c > 0 : c < 0;
      for (std::size_t k = 1; k < directions.size(); ++k)
        if (int c = cell_order(key(a.row, k), key(b.row, k), directions[k])) return c < 0;
      return false;
    });
    std::vector<std::uint32_t> order;
    order.reserve(n);
    for (const NumItem& it : items) order.push_back(it.row);
    return order;
  }
  struct Item {
    Value first;
    std::uint32_t row;
  };
  std::vector<Item> items;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) items.push_back(Item{key(i, 0), static_cast<std::uint32_t>(i)});
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (int c = cell_order(a.first, b.first, d0)) return c < 0;
    for (std::size_t k = 1; k < directions.size(); ++k)
      if (int c = cell_order(key(a.row, k), key(b.row, k), directions[k])) return c < 0;
    return false;
  });
  std::vector<std::uint32_t> order;
  order.reserve(n);
  for (const Item& it : items) order.push_back(it.row);
  return order;
}

// ---- grouping ------------------------------------------------------------------------

enum class Agg : std::uint8_t { Sum, Average, Count, CountA, Max, Min, Product, Median, StdevS, StdevP, VarS, VarP };

Res<Agg> parse_agg(const Value& v);
// The aggregation of a list of values (a number or an error value).
Value aggregate(Agg agg, std::span<const Value> values);

struct Prepared {
  std::vector<Value> field_labels;
  std::vector<Value> value_labels;
  std::vector<std::uint32_t> included_rows;
  bool show_headers = false;
};

Res<Prepared> prepare(std::span<const Array* const> fields, const Array& values, std::optional<std::int64_t> header_mode,
                      const std::optional<util::ArrayRef>& filter);

// The distinct rows among `rows` (ids into `index`), sorted by the sort order.
std::vector<std::uint32_t> distinct_order(const KeyIndex& index, std::int64_t sort_order);

// ---- reshaping ------------------------------------------------------------------------

// TOROW/TOCOL's ignore test: drops empty values (bit 0) and error values (bit 1) in
// place, keeping the order of the rest.
void ignore_filter(std::vector<Value>& values, std::uint64_t ignore);

}  // namespace functions::dynamic
