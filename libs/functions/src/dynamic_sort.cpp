// SORT, SORTBY, FILTER and UNIQUE.
#include <algorithm>

#include "dynamic_detail.h"

namespace functions::dynamic {

namespace {
namespace sort_detail {

std::unexpected<CellError> fail(CellError e = CellError::Value) { return std::unexpected(e); }

// The rows of `a` in the given order, as an array of a's width.
Res<Value> reorder(const Array& a, std::span<const std::uint32_t> order) {
  std::vector<Value> data;
  data.reserve(a.size());
  for (std::uint32_t r : order) {
    Row row = row_of(a, r);
    data.insert(data.end(), row.begin(), row.end());
  }
  // The row count comes from `order`, the width from `a`.
  return util::array_val(order.size(), a.cols(), std::move(data));
}

// Turns a column-mode result back to the input's orientation. Errors and non-array values pass
// through unchanged, so callers need not check first.
Res<Value> transposed(Res<Value> v) {
  if (!v || !v->is_array()) return v;
  return Value(v->as_array().transpose());
}

// The error test must come first, as the code is read only from a value known to be an error.
bool is_circ(const Value& v) { return v.is_error() && v.as_error() == CellError::Circ; }

// A circular sort key leaves every row's place unknown: the whole result is circular,
// shaped as the sorted array.
Res<Value> all_circular(std::uint64_t rows, std::uint64_t cols) {
  return util::array_val(rows, cols, std::vector<Value>(rows * cols, Value(CellError::Circ)));
}

// Sorts rows by one or more key columns. Sorting by column transposes the input, sorts its rows
// and transposes back, so `index` then names rows of the original.
Res<Value> sort(Args args) {
  FN_TRY(util::ArrayRef in, array_arg(args, 0));
  FN_TRY(bool by_col, util::opt_bool(args, 3, false));
  std::optional<Array> flipped;
  if (by_col) flipped = in.array().transpose();
  const Array& work = by_col ? *flipped : in.array();

  // Defaults: first column, ascending.
  std::vector<std::int64_t> index{1}, order{1};
  if (!omitted(args, 1)) {
    FN_TRY(index, int_list(args[1].value));
  }
  if (!omitted(args, 2)) {
    FN_TRY(order, int_list(args[2].value));
  }
  for (std::int64_t i : index)
    if (i < 1 || static_cast<std::uint64_t>(i) > work.cols()) return fail();
  // Only 1 and -1 are accepted as directions.
  for (std::int64_t o : order)
    if (o != 1 && o != -1) return fail();
  // One direction serves all keys; otherwise each key needs its own. Three keys with two
  // directions fail.
  if (order.size() != 1 && order.size() != index.size()) return fail();

  std::vector<int> dirs(index.size());
  // Spreads a single direction over all keys, so that `dirs` lines up with `index`.
  for (std::size_t k = 0; k < index.size(); ++k) dirs[k] = static_cast<int>(order.size() == 1 ? order[0] : order[k]);
  auto data = work.data();
  const std::uint64_t cols = work.cols();
  // Only key columns are searched; a circular error elsewhere in a row is sorted along with it.
  // The early return uses the input's shape, not that of `work`, because it skips the
  // transposition at the end.
  for (std::uint64_t r = 0; r < work.rows(); ++r)
    for (std::int64_t i : index)
      if (is_circ(data[r * cols + static_cast<std::uint64_t>(i - 1)])) return all_circular(in.array().rows(), in.array().cols());
  // The callback finds key k of row r in the flat data. With 4 columns and index 3, row 2 reads
  // element 2 * 4 + 2 = 10. The index checks above keep this within the row.
  auto perm = stable_order(work.rows(), dirs, [&](std::size_t r, std::size_t k) -> const Value& {
    return data[r * cols + static_cast<std::uint64_t>(index[k] - 1)];
  });
  auto out = reorder(work, perm);
  return by_col ? transposed(std::move(out)) : out;
}

// Sorts by separate key arrays instead of columns of the input itself.
Res<Value> sortby(Args args) {
  FN_TRY(util::ArrayRef in, array_arg(args, 0));
  std::vector<util::ArrayRef> by;
  std::vector<int> dirs;
  // Arguments after the first come in pairs of key array and direction: 1 and 2, then 3 and 4.
  // Each round adds one entry to both `by` and `dirs`, which keeps them parallel.
  for (std::size_t i = 1; i < args.size(); i += 2) {
    FN_TRY(util::ArrayRef b, array_arg(args, i));
    by.push_back(std::move(b));
    // A key without a direction sorts ascending.
    int dir = 1;
    if (!omitted(args, i + 1)) {
      FN_TRY(double o, util::num(args, i + 1));
      o = std::trunc(o);
      if (o != 1 && o != -1) return fail();
      dir = static_cast<int>(o);
    }
    dirs.push_back(dir);
  }
  const Array& a = in.array();
  bool rows_mode;
  // The first key settles the orientation: a column as tall as the input sorts rows, a row as wide
  // as the input sorts columns. The loop below holds every other key to the same shape.
  if (by[0].cols() == 1 && by[0].rows() == a.rows())
    rows_mode = true;
  else if (by[0].rows() == 1 && by[0].cols() == a.cols())
    rows_mode = false;
  else
    return fail();
  for (const auto& b : by) {
    bool fits = rows_mode ? (b.cols() == 1 && b.rows() == a.rows()) : (b.rows() == 1 && b.cols() == a.cols());
    if (!fits) return fail();
  }
  std::optional<Array> flipped;
  if (!rows_mode) flipped = a.transpose();
  const Array& work = rows_mode ? a : *flipped;
  // Runs after the shape checks, so a key that does not fit reports its own error even if it holds
  // a circular one.
  for (const auto& b : by)
    if (std::any_of(b.data().begin(), b.data().end(), is_circ)) return all_circular(a.rows(), a.cols());
  // Each key is a single row or column, so its flat position r belongs to row r of `work` in both
  // modes.
  auto perm = stable_order(work.rows(), dirs, [&](std::size_t r, std::size_t k) -> const Value& { return by[k][r]; });
  auto out = reorder(work, perm);
  return rows_mode ? out : transposed(std::move(out));
}

// FILTER's flag of one include element.
Res<bool> truthy(const Value& v) {
  // Empty counts as false and text fails the whole call; other values are left to `to_bool`.
  if (v.is_empty()) return false;
  if (v.is_text()) return fail();
  return v.to_bool();
}

Res<Value> filter(Args args) {
  FN_TRY(util::ArrayRef in, array_arg(args, 0));
  FN_TRY(util::ArrayRef include, array_arg(args, 1));
  const Array& a = in.array();
  bool rows_mode;
  // A one-column include selects rows, a one-row include selects columns. For a 1x1 input both
  // would fit, and the row test wins.
  if (include.cols() == 1 && include.rows() == a.rows())
    rows_mode = true;
  else if (include.rows() == 1 && include.cols() == a.cols())
    rows_mode = false;
  else
    return fail();
  std::vector<bool> keep;
  keep.reserve(include.size());
  // All flags are converted before any cell is copied, so one bad flag fails the call whatever the
  // others select.
  for (const Value& v : include.data()) {
    FN_TRY(bool k, truthy(v));
    keep.push_back(k);
  }
  std::vector<Value> data;
  std::uint64_t rows = 0, cols = 0;
  if (rows_mode) {
    cols = a.cols();
    for (std::uint64_t r = 0; r < a.rows(); ++r) {
      if (!keep[r]) continue;
      Row row = row_of(a, r);
      data.insert(data.end(), row.begin(), row.end());
      ++rows;
    }
  } else {
    // The width is the number of kept columns; cells are then copied row by row, skipping the
    // others.
    cols = static_cast<std::uint64_t>(std::count(keep.begin(), keep.end(), true));
    if (cols) {
      rows = a.rows();
      for (std::uint64_t r = 0; r < a.rows(); ++r)
        for (std::uint64_t c = 0; c < a.cols(); ++c)
          if (keep[c]) data.push_back(a.at(r, c));
    }
  }
  // Nothing was kept: the third argument is returned as given, or a Calc error if it is omitted.
  if (data.empty()) {
    if (omitted(args, 2)) return fail(CellError::Calc);
    return args[2].value;
  }
  return util::array_val(rows, cols, std::move(data));
}

// Gives rows with equal keys the same id, then makes a second pass to pick rows in input order.
// Columns are handled by transposing before and after.
Res<Value> unique(Args args) {
  FN_TRY(util::ArrayRef in, array_arg(args, 0));
  FN_TRY(bool by_col, util::opt_bool(args, 1, false));
  FN_TRY(bool exactly_once, util::opt_bool(args, 2, false));
  std::optional<Array> flipped;
  if (by_col) flipped = in.array().transpose();
  const Array& work = by_col ? *flipped : in.array();

  KeyIndex index(std::min<std::uint64_t>(work.rows(), 1 << 20));
  std::vector<std::uint32_t> ids(work.rows());
  for (std::uint64_t r = 0; r < work.rows(); ++r) ids[r] = index.add(row_of(work, r));
  // Sized only after all rows are added, when the number of distinct ids is final.
  std::vector<std::uint32_t> counts(index.size(), 0);
  for (std::uint32_t id : ids) ++counts[id];

  std::vector<Value> data;
  std::uint64_t rows = 0;
  std::vector<bool> kept(index.size(), false);
  for (std::uint64_t r = 0; r < work.rows(); ++r) {
    std::uint32_t id = ids[r];
    // The second pass is needed because a row's count is known only once all rows are read. For
    // rows A, B, A the counts are 2 and 1: the default keeps A and B, `exactly_once` keeps only B.
    bool take = exactly_once ? counts[id] == 1 : !kept[id];
    if (!take) continue;
    kept[id] = true;
    Row row = row_of(work, r);
    data.insert(data.end(), row.begin(), row.end());
    ++rows;
  }
  // Happens with `exactly_once` when every row has a duplicate.
  if (rows == 0) return fail(CellError::Calc);
  auto out = util::array_val(rows, work.cols(), std::move(data));
  return by_col ? transposed(std::move(out)) : out;
}

}  // namespace sort_detail
}  // namespace

namespace kernels {
// As with the reshaping kernels, the context is unused and `util::finish` turns the `Res` into the
// returned `Value`.
Value sort(Args args, Ctx&) { return util::finish(sort_detail::sort(args)); }
Value sortby(Args args, Ctx&) { return util::finish(sort_detail::sortby(args)); }
Value filter(Args args, Ctx&) { return util::finish(sort_detail::filter(args)); }
Value unique(Args args, Ctx&) { return util::finish(sort_detail::unique(args)); }
}  // namespace kernels

}  // namespace functions::dynamic
