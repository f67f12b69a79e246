/*
 * Finds values in rows, columns and tables, and answers questions about array shape, position and
 * cell addresses. A lookup wrapper views its array arguments as a Grid and calls a worker ending
 * in _in; the worker prepares the needle, takes a Line from the grid, searches it and turns the
 * position into the answer. A Line may end in a tail of empty values that are not stored, and may
 * carry an index or values still to be read, so searches read before they compare. The bisecting
 * searches need a line sorted in the direction they are given.
 */
#include "functions/lookup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/addr.h"
#include "core/text.h"
#include "functions/criteria.h"
#include "functions/util.h"

namespace functions::lookup {

namespace {
namespace lookup_detail {

using core::value::Array;
using core::value::Kind;
using util::Res;

// The equality of exact lookups with the needle prepared once per search.
class ExactTest {
 public:
  ExactTest(const Value& needle, bool wildcards) : needle_(needle) {
    if (wildcards && needle.is_text() && criteria::has_wildcards(needle.as_text())) {
      wild_ = true;
      toks_ = criteria::tokenize(needle.as_text());
    }
  }
  bool operator()(const Value& c) const {
    if (!wild_) return criteria::lookup_equal(needle_, c, false);
    if (!c.is_text()) return false;
    const std::u32string chars = criteria::lower_chars(c.as_text());
    return criteria::match_from(toks_, chars, true).matched;
  }

 private:
  // Held by reference, so the needle must outlive the test object.
  const Value& needle_;
  bool wild_ = false;
  std::vector<criteria::Tok> toks_;
};

bool same_kind(const Value& a, const Value& b) { return a.kind() == b.kind(); }

// core::value::compare with the common case of two clearly different numbers decided
// inline; searches spend most of their time here.
inline std::weak_ordering order(const Value& x, const Value& y) {
  if (x.is_number() && y.is_number()) {
    const double a = x.as_number(), b = y.as_number();
    // The tolerance scales with the larger number. For 100 and 101 the gap of 1 is far above about
    // 1e-11, so the order is settled here; only near-equal pairs go to compare_numbers.
    const double m = std::max(std::fabs(a), std::fabs(b));
    if (a < b && b - a > 1e-13 * m) return std::weak_ordering::less;
    if (a > b && a - b > 1e-13 * m) return std::weak_ordering::greater;
    return core::value::compare_numbers(a, b);
  }
  return core::value::compare(x, y);
}
bool searchable(const Value& v) { return v.is_number() || v.is_text() || v.is_bool(); }

// The lookup value: top-left of an array, errors returned, empty looked up as 0.
Res<Value> needle_of(Args a) {
  Value v = a[0].value.scalar();
  if (v.is_error()) return std::unexpected(v.as_error());
  if (v.is_empty()) return Value(0.0);
  return v;
}

Value zero_if_empty(const Value& v) { return v.is_empty() ? Value(0.0) : v; }

// ---- table implementations ------------------------------------------------------

Value fn_vlookup(Args a, Ctx&) { return vh_lookup(a, true); }
Value fn_hlookup(Args a, Ctx&) { return vh_lookup(a, false); }

Value fn_lookup(Args a, Ctx&) {
  // An error in the lookup value has priority. When both are errors this test is skipped, and the
  // worker then returns the one from the lookup value. The other lookup wrappers use the same
  // order.
  if (!a[0].value.scalar().is_error() && a[1].value.is_error()) return a[1].value;
  if (a.size() < 3) return lookup_in(a, Grid::of(a[1].value), nullptr);
  const Grid res = Grid::of(a[2].value);
  return lookup_in(a, Grid::of(a[1].value), &res);
}

Value fn_match(Args a, Ctx&) {
  if (!a[0].value.scalar().is_error() && a[1].value.is_error()) return a[1].value;
  return match_in(a, Grid::of(a[1].value));
}

// A mode argument of XLOOKUP / XMATCH: present unless left out.
Res<std::int64_t> mode_arg(Args a, std::size_t i, std::int64_t def) {
  if (util::omitted(a, i)) return def;
  return util::integer(a, i);
}

Value fn_xlookup(Args a, Ctx&) {
  if (!a[0].value.scalar().is_error()) {
    if (a[1].value.is_error()) return a[1].value;
    if (a[2].value.is_error()) return a[2].value;
  }
  return xlookup_in(a, Grid::of(a[1].value), Grid::of(a[2].value));
}

Value fn_xmatch(Args a, Ctx&) {
  if (!a[0].value.scalar().is_error() && a[1].value.is_error()) return a[1].value;
  return xmatch_in(a, Grid::of(a[1].value));
}

Value fn_index(Args a, Ctx&) {
  if (a[0].value.is_error()) return a[0].value;
  const util::ArrayRef arr = util::as_array(a[0].value);
  double rn = 0, cn = 0;
  if (!util::omitted(a, 1)) {
    auto r = util::num(a, 1);
    if (!r) return Value(r.error());
    rn = *r;
  }
  if (!util::omitted(a, 2)) {
    auto c = util::num(a, 2);
    if (!c) return Value(c.error());
    cn = *c;
  }
  if (!util::omitted(a, 3)) {
    auto area = util::num(a, 3);
    if (!area) return Value(area.error());
    if (std::trunc(*area) != 1) return Value(CellError::Ref);
  }
  // The sign is tested before truncation, so -0.5 is an error and does not count as 0.
  if (rn < 0 || cn < 0) return Value(CellError::Value);
  double r = std::trunc(rn), c = std::trunc(cn);
  // With a single number on a one-row array, the number counts columns: INDEX of a 1x5 array with
  // 3 reads row 1, column 3.
  if (a.size() == 2 && arr.rows() == 1 && arr.cols() > 1) {
    c = r;
    r = 1;
  }
  if (r > static_cast<double>(arr.rows()) || c > static_cast<double>(arr.cols())) return Value(CellError::Ref);
  if (r == 0 && c == 0) return arr.value();
  if (r == 0 || c == 0) {
    const Line l = r == 0 ? column(arr.array(), static_cast<std::size_t>(c) - 1)
                          : row(arr.array(), static_cast<std::size_t>(r) - 1);
    if (l.size() == 1) return util::finish(l[0]);
    std::vector<Value> vals;
    vals.reserve(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) vals.push_back(l[i]);
    const std::size_t count = vals.size();  // read before the list is moved away
    if (r == 0) return util::finish(util::array_val(count, 1, std::move(vals)));
    return util::finish(util::array_val(1, count, std::move(vals)));
  }
  return util::finish(arr.at(static_cast<std::uint64_t>(r) - 1, static_cast<std::uint64_t>(c) - 1));
}

Value fn_rows(Args a, Ctx&) {
  const Value& v = a[0].value;
  if (v.is_error()) return v;
  return Value(v.is_array() ? static_cast<double>(v.as_array().rows()) : 1.0);
}
Value fn_columns(Args a, Ctx&) {
  const Value& v = a[0].value;
  if (v.is_error()) return v;
  return Value(v.is_array() ? static_cast<double>(v.as_array().cols()) : 1.0);
}
Value fn_transpose(Args a, Ctx&) {
  const Value& v = a[0].value;
  if (!v.is_array()) return v;
  return Value(v.as_array().transpose());
}

Value fn_address(Args a, Ctx&) {
  auto row_num = util::num(a, 0);
  if (!row_num) return Value(row_num.error());
  auto col_num = util::num(a, 1);
  if (!col_num) return Value(col_num.error());
  std::int64_t abs_num = 1;
  if (!util::omitted(a, 2)) {
    auto v = util::integer(a, 2);
    if (!v) return Value(v.error());
    abs_num = *v;
  }
  auto a1 = util::opt_bool(a, 3, true);
  if (!a1) return Value(a1.error());
  const double r = std::trunc(*row_num), c = std::trunc(*col_num);
  // The range tests are negated so that NaN fails them, and they come before the casts because
  // converting an out-of-range double to an integer is undefined.
  if (!(r >= 1 && r <= core::addr::kMaxRows) || !(c >= 1 && c <= core::addr::kMaxCols) || abs_num < 1 ||
      abs_num > 4)
    return Value(CellError::Value);
  const auto ri = static_cast<std::uint32_t>(r), ci = static_cast<std::uint32_t>(c);
  // For row 5 and column 3, abs_num 1 to 4 give $C$5, C$5, $C5 and C5.
  const bool row_abs = abs_num == 1 || abs_num == 2;
  const bool col_abs = abs_num == 1 || abs_num == 3;
  std::string addr;
  if (*a1) {
    if (col_abs) addr += '$';
    core::addr::append_col_letters(addr, ci - 1);
    if (row_abs) addr += '$';
    addr += std::to_string(ri);
  } else {
    addr += row_abs ? "R" + std::to_string(ri) : "R[" + std::to_string(ri) + "]";
    addr += col_abs ? "C" + std::to_string(ci) : "C[" + std::to_string(ci) + "]";
  }
  if (a.size() > 4 && !util::omitted(a, 4)) {
    auto sheet = util::text(a, 4);
    if (!sheet) return Value(sheet.error());
    std::string out = sheet->empty() ? std::string() : quote_sheet(sheet->view());
    out += '!';
    out += addr;
    return util::finish(Value(out));
  }
  return util::finish(Value(addr));
}

// One entry per argument, 1 where an array is taken apart. The 0 for the table keeps it whole
// while an array of lookup values gives one result each.
constexpr std::uint8_t kLift134[] = {1, 0, 1, 1};
constexpr std::uint8_t kLift1[] = {1, 0};
constexpr std::uint8_t kLift13[] = {1, 0, 1};
constexpr std::uint8_t kLift234[] = {0, 1};

constexpr FnSpec kSpecs[] = {
    {"VLOOKUP", kLift134, "VLOOKUP(lookup_value, table_array, col_index_num, [range_lookup])",
     "Finds a value in the first column of a table and returns the value in the same row of another column.", 3, 4,
     fn_vlookup, Category::Lookup, false},
    {"HLOOKUP", kLift134, "HLOOKUP(lookup_value, table_array, row_index_num, [range_lookup])",
     "Finds a value in the first row of a table and returns the value in the same column of another row.", 3, 4,
     fn_hlookup, Category::Lookup, false},
    {"LOOKUP", kLift1, "LOOKUP(lookup_value, lookup_vector, [result_vector])",
     "Approximate lookup in a sorted vector or the first row/column of an array.", 2, 3, fn_lookup,
     Category::Lookup, false},
    {"MATCH", kLift13, "MATCH(lookup_value, lookup_array, [match_type])",
     "Returns the 1-based position of a value in a row or column.", 2, 3, fn_match, Category::Lookup, false},
    {"XLOOKUP", kLift1,
     "XLOOKUP(lookup_value, lookup_array, return_array, [if_not_found], [match_mode], [search_mode])",
     "Searches a row or column and returns the matching item, row or column from another array.", 3, 6,
     fn_xlookup, Category::Lookup, false},
    {"XMATCH", kLift134, "XMATCH(lookup_value, lookup_array, [match_mode], [search_mode])",
     "Returns the position of a value in a row or column with flexible match and search modes.", 2, 4, fn_xmatch,
     Category::Lookup, false},
    {"INDEX", kLift234, "INDEX(array, row_num, [column_num], [area_num])",
     "Returns the element, row or column of an array at the given position.", 2, 4, fn_index, Category::Lookup,
     false},
    {"ROWS", kLiftNone, "ROWS(array)", "Counts the rows in an array or range.", 1, 1, fn_rows, Category::Lookup,
     false},
    {"COLUMNS", kLiftNone, "COLUMNS(array)", "Counts the columns in an array or range.", 1, 1, fn_columns,
     Category::Lookup, false},
    {"TRANSPOSE", kLiftNone, "TRANSPOSE(array)", "Swaps the rows and columns of an array.", 1, 1, fn_transpose,
     Category::Lookup, false},
    {"ADDRESS", kLiftAll, "ADDRESS(row_num, column_num, [abs_num], [a1], [sheet_text])",
     "Builds a cell address as text from row and column numbers.", 2, 5, fn_address, Category::Lookup, false},
};

bool sheet_char(char32_t cp) {
  return core::text::is_alphabetic(cp) || (cp >= '0' && cp <= '9') || cp == '.' || cp == '_';
}
// Non-empty, only name characters, not starting with a digit.
bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  if (s.front() >= '0' && s.front() <= '9') return false;
  for (std::size_t i = 0; i < s.size();)
    if (!sheet_char(core::text::next_cp(s, i))) return false;
  return true;
}
// Like plain_name, but a leading digit is allowed; used for the bracketed part of a sheet name.
bool name_chars(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size();)
    if (!sheet_char(core::text::next_cp(s, i))) return false;
  return true;
}

}  // namespace lookup_detail
}  // namespace

Line row(const core::value::Array& a, std::size_t r) {
  return Line{a.data().data() + r * a.cols(), static_cast<std::size_t>(a.cols()), 1};
}
Line column(const core::value::Array& a, std::size_t c) {
  // Storage is row by row, so a column steps by the row width: column 1 of a 3x4 array reads
  // elements 1, 5 and 9. The line only points into the array, which must outlive it.
  return Line{a.data().data() + c, static_cast<std::size_t>(a.rows()), static_cast<std::size_t>(a.cols())};
}
Line all(std::span<const Value> values) { return Line{values.data(), values.size(), 1}; }

// One shared empty value stands for the unstored positions, so a reference can be returned without
// storing anything for them.
const Value& Line::blank() noexcept {
  static const Value empty;
  return empty;
}

Grid Grid::of(const Value& v) {
  Grid g;
  if (v.is_array()) {
    const core::value::Array& a = v.as_array();
    g.data = a.data().data();
    g.rows = g.stored_rows = static_cast<std::size_t>(a.rows());
    g.cols = g.stored_cols = static_cast<std::size_t>(a.cols());
  } else {
    // A single value is viewed in place as a grid over itself. As with an array, nothing is
    // copied, so the value must outlive the grid.
    g.data = &v;
  }
  return g;
}

Line Grid::row(std::size_t r) const {
  const ExactIndex* ix = indexer ? indexer->line_index(true, r) : nullptr;
  // A row past the stored part still has its full length: no stored values and a blank tail of
  // cols.
  if (r >= stored_rows || stored_cols == 0) return Line{nullptr, 0, 1, cols, ix};
  const Unread* u = unread && unread->line_unread(true, r) ? unread : nullptr;
  return Line{data + r * stored_cols, stored_cols, 1, cols - stored_cols, ix, u};
}

Line Grid::column(std::size_t c) const {
  const ExactIndex* ix = indexer ? indexer->line_index(false, c) : nullptr;
  if (c >= stored_cols || stored_rows == 0) return Line{nullptr, 0, 1, rows, ix};
  const Unread* u = unread && unread->line_unread(false, c) ? unread : nullptr;
  // The step is stored_cols, not cols, because only the stored part is laid out in memory. A
  // column of 1000 rows with 200 stored gets 200 values and a tail of 800.
  return Line{data + c, stored_rows, stored_cols, rows - stored_rows, ix, u};
}

std::span<const FnSpec> specs() { return lookup_detail::kSpecs; }

// Returns the first position equal to the needle, trying the index, then the stored values, then
// the blank tail. Text with wildcards and empty needles skip the index, and an array needle never
// matches.
std::optional<std::size_t> find_exact(const Value& needle, Line values) {
  if (needle.is_array()) return std::nullopt;
  const bool wild = needle.is_text() && criteria::has_wildcards(needle.as_text());
  // An index over a line with values still to read reads them in order as it needs them.
  if (values.index && !wild && !needle.is_empty())
    if (auto hit = values.index->find(needle, false)) return *hit;
  const lookup_detail::ExactTest eq(needle, true);
  // A value still to read is read when the scan comes to it: none past the match.
  if (values.unread) {
    for (std::size_t i = 0; i < values.count; ++i) {
      values.read(i);
      if (eq(values[i])) return i;
    }
  } else {
    for (std::size_t i = 0; i < values.count; ++i)
      if (eq(values[i])) return i;
  }
  // The unstored tail is empty: it matches only an empty needle.
  if (values.blank_tail > 0 && eq(Line::blank())) return values.count;
  return std::nullopt;
}

// Returns the last position whose value does not pass the needle, for approximate lookups. In 10,
// 20, 20, 30 the needle 25 gives position 2, and so does 20, because a hit moves on to the end of
// its run of equals. Positions count from 0, and the line must be sorted in the given direction.
std::optional<std::size_t> bsearch_last(const Value& needle, Line v, bool descending) {
  using lookup_detail::same_kind;
  if (v.empty() || !lookup_detail::searchable(needle)) return std::nullopt;
  v.read_all();
  // Signed indices: hi may fall below lo.
  std::int64_t lo = 0, hi = static_cast<std::int64_t>(v.size()) - 1;
  std::optional<std::size_t> best;
  while (lo <= hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    // The nearest value of the needle's kind at or left of mid; other kinds are never compared.
    std::int64_t probe = -1;
    // Positions in the unstored tail are empty, never of the needle's kind.
    const std::int64_t from = std::min<std::int64_t>(mid, static_cast<std::int64_t>(v.count) - 1);
    for (std::int64_t i = from; i > lo; --i)
      if (same_kind(v[i], needle)) {
        probe = i;
        break;
      }
    if (probe < 0 && same_kind(v[lo], needle)) probe = lo;
    // Nothing of the needle's kind lies between lo and mid, so only the right half can hold an
    // answer.
    if (probe < 0) {
      if (mid >= hi) break;
      lo = mid + 1;
      continue;
    }
    const auto c = lookup_detail::order(v[probe], needle);
    if (c == 0) {
      std::size_t last = static_cast<std::size_t>(probe);
      while (last + 1 < v.size() && same_kind(v[last + 1], needle) && lookup_detail::order(v[last + 1], needle) == 0)
        ++last;
      return last;
    }
    // The probe lies before the needle, so it is the best answer so far and the search goes on to
    // the right. Starting after mid is enough, since everything between probe and mid is of
    // another kind.
    if (descending ? c > 0 : c < 0) {
      best = static_cast<std::size_t>(probe);
      lo = mid + 1;
    } else {
      if (probe == 0) break;
      hi = probe - 1;
    }
  }
  return best;
}

namespace {
namespace lookup_detail {
// The exact bisection both partition points share: the count of leading values that pass.
// Both possible next probes are prefetched, and the step is a conditional move, so a
// search over a large column waits on memory rather than on mispredicted branches.
template <class At, class Test>
std::size_t partition_over(std::size_t size, At at, Test test) {
  std::size_t base = 0;
  if (size == 0) return 0;
  // The count sought stays between base and base + size. For 1, 3, 5, 7, 9 and the test x < 6,
  // base moves to 2 while size goes 5, 3, 2, 1; the value 5 passes the last test, so the result is
  // 3.
  while (size > 1) {
    const std::size_t half = size / 2, mid = base + half;
    __builtin_prefetch(&at(base + half / 2));
    __builtin_prefetch(&at(mid + half / 2));
    base = test(at(mid)) ? mid : base;
    size -= half;
  }
  return test(at(base)) ? base + 1 : base;
}

// The test must hold for a leading run of values and fail for the rest; otherwise the boundary
// returned means nothing definite.
template <class Test>
std::size_t partition_point(Line v, Test test) {
  // A line without an unstored end is read straight from memory, with no bounds test.
  if (v.blank_tail == 0) {
    const Value* b = v.base;
    const std::size_t stride = v.stride;
    return partition_over(v.count, [b, stride](std::size_t i) -> const Value& { return b[i * stride]; }, test);
  }
  return partition_over(v.size(), [&v](std::size_t i) -> const Value& { return v[i]; }, test);
}

// x against a number needle n: -1, 0 or 1 as core::value::compare, decided inline
// unless the two agree to within the 15-digit tolerance.
inline int number_order(double a, double n) {
  // Uses the same band as order, so the bisection and the equality check in xsearch agree on which
  // numbers are equal.
  const double m = std::max(std::fabs(a), std::fabs(n));
  if (a < n && n - a > 1e-13 * m) return -1;
  if (a > n && a - n > 1e-13 * m) return 1;
  const auto c = core::value::compare_numbers(a, n);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Partition tests against a number needle: numbers sort before every other kind, and
// empty values always fail.
struct BelowNumber {  // ascending first: x < n
  double n;
  // Text, logicals and errors fail the test, which puts them after the needle as ascending order
  // requires.
  bool operator()(const Value& x) const { return x.is_number() && number_order(x.as_number(), n) < 0; }
};
struct UpToNumber {  // ascending upto: x <= n
  double n;
  bool operator()(const Value& x) const { return x.is_number() && number_order(x.as_number(), n) <= 0; }
};
struct AboveNumber {  // descending first: x > n
  double n;
  // Descending order turns this round: other kinds come before the numbers and pass, while empty
  // values still fail because they belong at the end.
  bool operator()(const Value& x) const {
    return !x.is_empty() && (!x.is_number() || number_order(x.as_number(), n) > 0);
  }
};
// With 9, 7, 7, 3 and n = 7 this passes three values, where AboveNumber passes one.
struct FromNumber {  // descending upto: x >= n
  double n;
  bool operator()(const Value& x) const {
    return !x.is_empty() && (!x.is_number() || number_order(x.as_number(), n) >= 0);
  }
};

}  // namespace lookup_detail
}  // namespace

// Returns how many leading values come before the needle, which is the position of its first equal
// if there is one: 1 for the needle 20 in 10, 20, 20, 30. The result is the size of the line when
// every value comes before it.
std::size_t bsearch_first(const Value& needle, Line v, bool descending) {
  v.read_all();
  if (needle.is_number()) {
    const double n = needle.as_number();
    return descending ? lookup_detail::partition_point(v, lookup_detail::AboveNumber{n})
                      : lookup_detail::partition_point(v, lookup_detail::BelowNumber{n});
  }
  return lookup_detail::partition_point(v, [&](const Value& x) {
    if (x.is_empty()) return false;
    const auto c = lookup_detail::order(x, needle);
    return descending ? c > 0 : c < 0;
  });
}

// Also counts the values equal to the needle, so 20 in 10, 20, 20, 30 gives 3, and the position
// before the result is the last equal.
std::size_t bsearch_upto(const Value& needle, Line v, bool descending) {
  v.read_all();
  if (needle.is_number()) {
    const double n = needle.as_number();
    return descending ? lookup_detail::partition_point(v, lookup_detail::FromNumber{n})
                      : lookup_detail::partition_point(v, lookup_detail::UpToNumber{n});
  }
  return lookup_detail::partition_point(v, [&](const Value& x) {
    if (x.is_empty()) return false;
    const auto c = lookup_detail::order(x, needle);
    return descending ? c >= 0 : c <= 0;
  });
}

// mm picks the match: 0 exact, -1 exact or next smaller, 1 exact or next larger, 2 wildcards. sm
// picks the walk: 1 from the front, -1 from the back, 2 bisecting ascending values, -2 descending
// ones. Invalid modes are an error, while finding nothing is a successful empty result.
std::expected<std::optional<std::size_t>, CellError> xsearch(const Value& needle, Line v, std::int64_t mm,
                                                             std::int64_t sm) {
  if (mm < -1 || mm > 2 || !(sm == -2 || sm == -1 || sm == 1 || sm == 2)) return std::unexpected(CellError::Value);
  const std::size_t n = v.size();
  using Pos = std::optional<std::size_t>;
  if (sm == 2 || sm == -2) {
    const bool desc = sm == -2;
    // In a bisection, mode 2 gets no pattern matching; the needle is compared as written.
    if (mm == 0 || mm == 2) {
      const std::size_t p = bsearch_first(needle, v, desc);
      // The partition only tells where the needle would stand, so the value there must still be
      // compared.
      if (p < n && !v[p].is_empty() && lookup_detail::order(v[p], needle) == 0) return Pos(p);
      return Pos();
    }
    // Exact or next smaller (-1) / next larger (1): which partition depends on the order.
    const bool use_upto = (mm == -1) != desc;
    if (use_upto) {
      const std::size_t p = bsearch_upto(needle, v, desc);
      return p > 0 ? Pos(p - 1) : Pos();
    }
    const std::size_t p = bsearch_first(needle, v, desc);
    return p < n ? Pos(p) : Pos();
  }

  const bool backward = sm == -1;
  const lookup_detail::ExactTest eq(needle, mm == 2);
  // Only the stored values are walked: the unstored tail is empty, which equals only an
  // empty needle and is never of a searchable needle's kind.
  const bool tail_equal = v.blank_tail > 0 && eq(Line::blank());
  if (tail_equal && backward) return Pos(n - 1);
  const std::size_t m = v.count;
  auto at = [&](std::size_t i) -> std::size_t { return backward ? m - 1 - i : i; };
  const bool wild = mm == 2 && needle.is_text() && criteria::has_wildcards(needle.as_text());
  std::optional<Pos> indexed;
  // A line with values still to read uses its index only for a forward search, matching the order
  // in which the index reads them.
  if (v.index && (!v.unread || !backward) && !wild && !needle.is_empty() && !needle.is_array())
    indexed = v.index->find(needle, backward);
  // The outer optional says whether the index could answer at all. An answer of no match skips the
  // scan below but still goes on to the tail and the nearest value.
  if (indexed && *indexed) return *indexed;
  if (!indexed) {
    // Values still to read are read as the scan comes to them, none past the match.
    for (std::size_t i = 0; i < m; ++i) {
      v.read(at(i));
      if (eq(v[at(i)])) return Pos(at(i));
    }
  }
  if (tail_equal) return Pos(m);
  if (mm == 0 || mm == 2 || !lookup_detail::searchable(needle)) return Pos();
  v.read_all();

  Pos best;
  for (std::size_t i = 0; i < m; ++i) {
    const Value& x = v[at(i)];
    if (!lookup_detail::same_kind(x, needle)) continue;
    const auto c = lookup_detail::order(x, needle);
    if (mm == -1 ? c >= 0 : c <= 0) continue;
    if (!best) {
      best = at(i);
      continue;
    }
    const auto b = lookup_detail::order(x, v[*best]);
    // The strict test keeps the first candidate met among equals: in 30, 10, 20, 20 with needle 25
    // and mode -1, the forward walk gives position 2 and the backward walk 3.
    if (mm == -1 ? b > 0 : b < 0) best = at(i);
  }
  return best;
}

Value vh_lookup(Args a, bool vertical) {
  if (!a[0].value.scalar().is_error() && a[1].value.is_error()) return a[1].value;
  return vh_lookup_in(a, Grid::of(a[1].value), vertical);
}

Value vh_lookup_in(Args a, const Grid& table, bool vertical) {
  auto needle = lookup_detail::needle_of(a);
  if (!needle) return Value(needle.error());
  auto index = util::num(a, 2);
  if (!index) return Value(index.error());
  if (*index < 1) return Value(CellError::Value);
  auto approx = util::opt_bool(a, 3, true);
  if (!approx) return Value(approx.error());
  // A column number of 3.9 becomes the zero-based 2. The range test comes before the search, so a
  // number that is too large is #REF! even when the needle is absent.
  const double k = std::trunc(*index) - 1;
  if (k >= static_cast<double>(vertical ? table.cols : table.rows)) return Value(CellError::Ref);
  const Line keys = vertical ? table.column(0) : table.row(0);
  const auto p = *approx ? bsearch_last(*needle, keys, false) : find_exact(*needle, keys);
  if (!p) return Value(CellError::NA);
  const auto ki = static_cast<std::size_t>(k);
  const Value& hit = vertical ? table.use(*p, ki) : table.use(ki, *p);
  return util::finish(lookup_detail::zero_if_empty(hit));
}

Value lookup_in(Args a, const Grid& vec, const Grid* res) {
  auto needle = lookup_detail::needle_of(a);
  if (!needle) return Value(needle.error());
  if (!res) {
    // Array form: search the longer side's first line, return from its last line.
    const bool by_row = vec.cols > vec.rows;
    const Line keys = by_row ? vec.row(0) : vec.column(0);
    auto p = bsearch_last(*needle, keys, false);
    if (!p) return Value(CellError::NA);
    const Value& hit = by_row ? vec.use(vec.rows - 1, *p) : vec.use(*p, vec.cols - 1);
    return util::finish(lookup_detail::zero_if_empty(hit));
  }
  const Line keys = vec.is_line() ? vec.line() : vec.column(0);
  auto p = bsearch_last(*needle, keys, false);
  if (!p) return Value(CellError::NA);
  // An error in place of the result vector shows only after a match; a failed search stays #N/A.
  if (a[2].value.is_error()) return a[2].value;
  if (res->is_line()) {
    if (*p >= res->size()) return Value(CellError::NA);
    const bool by_row = !(res->cols == 1 && res->rows > 1);
    return util::finish(lookup_detail::zero_if_empty(by_row ? res->use(0, *p) : res->use(*p, 0)));
  }
  if (res->rows < keys.size()) return Value(CellError::NA);
  return util::finish(lookup_detail::zero_if_empty(res->use(*p, 0)));
}

Value match_in(Args a, const Grid& look) {
  auto needle = lookup_detail::needle_of(a);
  if (!needle) return Value(needle.error());
  // A block of several rows and columns is #N/A here, where xmatch_in gives #VALUE!.
  if (!look.is_line()) return Value(CellError::NA);
  auto type = util::opt_num(a, 2, 1);
  if (!type) return Value(type.error());
  std::optional<std::size_t> p;
  // Apart from 0 only the sign matters, so 0.5 acts like 1 and asks for ascending values.
  if (*type == 0) p = find_exact(*needle, look.line());
  else p = bsearch_last(*needle, look.line(), *type < 0);
  if (!p) return Value(CellError::NA);
  return Value(static_cast<double>(*p + 1));
}

Value xmatch_in(Args a, const Grid& look) {
  auto needle = lookup_detail::needle_of(a);
  if (!needle) return Value(needle.error());
  if (!look.is_line()) return Value(CellError::Value);
  auto mm = lookup_detail::mode_arg(a, 2, 0);
  if (!mm) return Value(mm.error());
  auto sm = lookup_detail::mode_arg(a, 3, 1);
  if (!sm) return Value(sm.error());
  auto found = xsearch(*needle, look.line(), *mm, *sm);
  if (!found) return Value(found.error());
  if (!*found) return Value(CellError::NA);
  return Value(static_cast<double>(**found + 1));
}

Value xlookup_in(Args a, const Grid& look, const Grid& ret) {
  auto needle = lookup_detail::needle_of(a);
  if (!needle) return Value(needle.error());
  if (!look.is_line()) return Value(CellError::Value);
  // Rows of the return array (vertical) or its columns (horizontal).
  bool yields_rows;
  // A vertical lookup line of 3 rows needs a return array of 3 rows, and a match yields one of
  // them. A single lookup value has no direction, so the return array must itself be one row or
  // one column, which is then returned whole.
  if (look.cols == 1 && look.rows > 1) {
    if (ret.rows != look.rows) return Value(CellError::Value);
    yields_rows = true;
  } else if (look.rows == 1 && look.cols > 1) {
    if (ret.cols != look.cols) return Value(CellError::Value);
    yields_rows = false;
  } else if (ret.rows == 1) {
    yields_rows = true;
  } else if (ret.cols == 1) {
    yields_rows = false;
  } else {
    return Value(CellError::Value);
  }
  auto mm = lookup_detail::mode_arg(a, 4, 0);
  if (!mm) return Value(mm.error());
  auto sm = lookup_detail::mode_arg(a, 5, 1);
  if (!sm) return Value(sm.error());
  auto found = xsearch(*needle, look.line(), *mm, *sm);
  if (!found) return Value(found.error());
  if (!*found) {
    // Returned as it is, so the fallback may be an array, and an error in it shows only when
    // nothing was found.
    if (!util::omitted(a, 3)) return a[3].value;
    return Value(CellError::NA);
  }
  const std::size_t p = **found;
  const Line out = yields_rows ? ret.row(p) : ret.column(p);
  out.read_all();
  if (out.size() == 1) return util::finish(lookup_detail::zero_if_empty(out[0]));
  std::vector<Value> vals;
  vals.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) vals.push_back(out[i]);
  const std::size_t count = vals.size();  // read before the list is moved away
  if (yields_rows) return util::finish(util::array_val(1, count, std::move(vals)));
  return util::finish(util::array_val(count, 1, std::move(vals)));
}

// Puts quotes around a sheet name that needs them, doubling inner quotes: Data stays Data, My Data
// becomes 'My Data' and It's becomes 'It''s'.
std::string quote_sheet(std::string_view name) {
  std::string_view rest = name;
  bool plain = false;
  // A bracketed prefix may start with a digit but the rest may not, so [1]Sheet1 stays plain and
  // [1]2024 is quoted. An unclosed or empty bracket also leads to quotes.
  if (!name.empty() && name.front() == '[') {
    const auto close = name.find(']');
    if (close != std::string_view::npos && lookup_detail::name_chars(name.substr(1, close - 1)))
      plain = lookup_detail::plain_name(name.substr(close + 1));
  } else {
    plain = lookup_detail::plain_name(rest);
  }
  if (plain) return std::string(name);
  std::string out = "'";
  for (char ch : name) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

}  // namespace functions::lookup
