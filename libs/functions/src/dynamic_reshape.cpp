// TAKE, DROP, CHOOSEROWS, CHOOSECOLS, EXPAND, WRAPROWS, WRAPCOLS, TOROW, TOCOL,
// VSTACK and HSTACK.
#include <algorithm>
#include <cmath>

#include "dynamic_detail.h"

namespace functions::dynamic {

// Drops the values that the bits of `ignore` select: 1 drops empties, 2 drops errors, 3 drops both
// and 0 keeps the list as it is. Survivors keep their relative order.
void ignore_filter(std::vector<Value>& values, std::uint64_t ignore) {
  // One forward pass; the write position never passes the read position.
  std::size_t w = 0;
  for (std::size_t r = 0; r < values.size(); ++r) {
    const Value& v = values[r];
    if ((ignore & 1) && v.is_empty()) continue;
    if ((ignore & 2) && v.is_error()) continue;
    // While nothing has been dropped, both positions are equal, and the test avoids moving an
    // element onto itself.
    if (w != r) values[w] = std::move(values[r]);
    ++w;
  }
  // Cuts off the tail, whose elements were dropped or already moved forward.
  values.resize(w);
}

namespace {
namespace reshape_detail {

// The result converts to a failed `Res` of whatever type the caller returns, so one helper serves
// both the range and the value functions.
std::unexpected<CellError> fail(CellError e = CellError::Value) { return std::unexpected(e); }

struct Range {
  std::uint64_t from = 0, to = 0;  // [from, to)
};

// One dimension of TAKE or DROP: the kept range out of n, or an error.
Res<Range> take_drop_range(Args args, std::size_t i, std::uint64_t n, bool take) {
  FN_TRY(auto t, opt_count(args, i));
  // An omitted count keeps the whole dimension and skips the empty-range check below.
  if (!t) return Range{0, n};
  // Clamping to n lets a count larger than the dimension mean all of it, and keeps `n - m` below
  // from wrapping around.
  std::uint64_t m = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(std::llabs(*t)));
  Range r;
  if (take) {
    if (*t == 0) return fail(CellError::Calc);
    // A negative count takes from the end: with n = 5 and a count of -2 the range is [3, 5).
    r = *t > 0 ? Range{0, m} : Range{n - m, n};
  } else {
    // A negative count drops from the end: with n = 5 and a count of -2 the range is [0, 3).
    // Dropping 0 leaves [0, n).
    r = *t >= 0 ? Range{m, n} : Range{0, n - m};
  }
  // Reached when a drop removes the whole dimension, for example 5 or more out of 5.
  if (r.from >= r.to) return fail(CellError::Calc);
  return r;
}

// Resolves rows and columns separately, then copies the cells where the two ranges cross, row by
// row.
Res<Value> take_drop(Args args, bool take) {
  FN_TRY(util::ArrayRef in, array_arg(args, 0));
  FN_TRY(Range rows, take_drop_range(args, 1, in.rows(), take));
  FN_TRY(Range cols, take_drop_range(args, 2, in.cols(), take));
  std::vector<Value> data;
  data.reserve((rows.to - rows.from) * (cols.to - cols.from));
  for (std::uint64_t r = rows.from; r < rows.to; ++r)
    for (std::uint64_t c = cols.from; c < cols.to; ++c) data.push_back(in.at(r, c));
  return util::array_val(rows.to - rows.from, cols.to - cols.from, std::move(data));
}

// Picks whole rows only. For columns the input is transposed first and the result transposed back,
// so one loop handles both.
Res<Value> choose_lines(Args args, bool rows) {
  FN_TRY(util::ArrayRef in, array_arg(args, 0));
  std::optional<Array> flipped;
  if (!rows) flipped = in.array().transpose();
  // `flipped` is declared at function scope because `work` may refer to it until the last row is
  // copied.
  const Array& work = rows ? in.array() : *flipped;
  const auto n = static_cast<std::int64_t>(work.rows());
  const std::uint64_t width = work.cols();
  std::vector<Value> data;
  std::uint64_t picked = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    FN_TRY(auto list, int_list(args[i].value));
    for (std::int64_t j : list) {
      std::int64_t r;
      // Positions count from 1, or from the end when negative: with n = 4, 1 gives row 0, -1 gives
      // row 3 and -4 gives row 0 again. Zero and anything beyond n fail.
      if (j >= 1 && j <= n)
        r = j - 1;
      else if (j <= -1 && j >= -n)
        r = n + j;
      else
        return fail();
      ++picked;
      // An index may repeat, so the output can outgrow the input. The cap is tested before each
      // row is copied, not after the data has been built.
      if (picked * width > util::kMaxArrayCells) return fail(CellError::Num);
      Row row = row_of(work, static_cast<std::uint64_t>(r));
      data.insert(data.end(), row.begin(), row.end());
    }
  }
  FN_TRY(Value out, util::array_val(picked, width, std::move(data)));
  if (rows) return out;
  return Value(out.as_array().transpose());
}

// Grows the array to r by c with the input in the top left corner. An omitted size keeps the
// input's own, and a size below the input's fails.
Res<Value> expand(Args args) {
  FN_TRY(util::ArrayRef in, array_arg(args, 0));
  const auto R = static_cast<std::int64_t>(in.rows()), C = static_cast<std::int64_t>(in.cols());
  std::int64_t r = R, c = C;
  FN_TRY(auto rows, opt_count(args, 1));
  if (rows) r = *rows;
  FN_TRY(auto cols, opt_count(args, 2));
  if (cols) {
    c = *cols;
    if (c < C) return fail();
  }
  if (r < R) return fail();
  // These two limits come before the product: they hold it to 2^34 at most, so the multiplication
  // cannot overflow. The shrink checks above have already ruled out negative sizes, which makes
  // the unsigned casts exact.
  if (r > 1'048'576) return fail(CellError::Num);
  if (c > 16'384) return fail(CellError::Num);
  if (static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(c) > util::kMaxArrayCells) return fail(CellError::Num);
  // One scalar fills every added cell; without the argument it is the NA error.
  Value pad = omitted(args, 3) ? Value(CellError::NA) : args[3].value.scalar();
  std::vector<Value> data;
  data.reserve(static_cast<std::size_t>(r * c));
  for (std::int64_t i = 0; i < r; ++i)
    for (std::int64_t j = 0; j < c; ++j)
      data.push_back(i < R && j < C ? in.at(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j)) : pad);
  return util::array_val(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c), std::move(data));
}

// Cuts a single row or column into lines of w cells. The lines are always built as rows, and the
// column form transposes them at the end.
Res<Value> wrap(Args args, bool rows) {
  FN_TRY(util::ArrayRef in, array_arg(args, 0));
  if (in.rows() != 1 && in.cols() != 1) return fail();
  FN_TRY(double count, util::num(args, 1));
  count = std::trunc(count);
  // NaN, infinities and anything that truncates below 1 stop here, so the cast and the division
  // further down get a usable number.
  if (!std::isfinite(count) || count < 1) return fail(CellError::Num);
  Value pad = omitted(args, 2) ? Value(CellError::NA) : args[2].value.scalar();
  const std::uint64_t n = in.size();
  // A count above n is lowered to n, so 3 values wrapped at 10 give one line of 3 without padding.
  // The comparison is made in double because a huge count would not fit the integer type. The
  // inner maximum of 1 keeps w from being zero.
  const auto w = static_cast<std::uint64_t>(std::min(static_cast<double>(std::max<std::uint64_t>(n, 1)), count));
  // Rounds up: 5 values at w = 3 give (5 + 2) / 3 = 2 lines, so 6 cells are written and the last
  // one is padding.
  const std::uint64_t lines = (n + w - 1) / w;
  std::vector<Value> data;
  data.reserve(lines * w);
  for (std::uint64_t i = 0; i < lines * w; ++i) data.push_back(i < n ? in[i] : pad);
  FN_TRY(Value out, util::array_val(lines, w, std::move(data)));
  if (rows) return out;
  return Value(out.as_array().transpose());
}

// Shared by `torow` and `tocol`, which differ only in the shape they give the list.
Res<std::vector<Value>> flat_filtered(Args args) {
  FN_TRY(util::ArrayRef in, array_arg(args, 0));
  std::uint64_t ignore = 0;
  if (!omitted(args, 1)) {
    FN_TRY(double x, util::num(args, 1));
    x = std::trunc(x);
    // Written as a negated range so that NaN fails too. After truncation 3.9 counts as 3.
    if (!(x >= 0 && x <= 3)) return fail();
    ignore = static_cast<std::uint64_t>(x);
  }
  FN_TRY(bool by_column, util::opt_bool(args, 2, false));
  std::vector<Value> values;
  if (by_column) {
    // Data is stored row by row, so the transposed array's data is the original read down its
    // columns: rows (1, 2) and (3, 4) give 1, 3, 2, 4.
    values = in.array().transpose().take_data();
  } else {
    auto d = in.data();
    values.assign(d.begin(), d.end());
  }
  ignore_filter(values, ignore);
  // Filtering may remove everything, and that is reported as an error instead of an array without
  // cells.
  if (values.empty()) return fail(CellError::Calc);
  return values;
}

Res<Value> torow(Args args) {
  FN_TRY(auto values, flat_filtered(args));
  // The size is read before the call, since the order in which arguments are evaluated would not
  // guarantee it is read before the move.
  std::size_t n = values.size();
  return util::array_val(1, n, std::move(values));
}

Res<Value> tocol(Args args) {
  FN_TRY(auto values, flat_filtered(args));
  std::size_t n = values.size();
  return util::array_val(n, 1, std::move(values));
}

// The arrays of VSTACK and HSTACK, read in order within the element cap.
Res<std::vector<util::ArrayRef>> stack_inputs(Args args) {
  std::vector<util::ArrayRef> arrays;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    FN_TRY(util::ArrayRef a, array_arg(args, i));
    total += a.size();
    // Checked after each array, so an oversized call stops before the remaining arguments are
    // read.
    if (total > util::kMaxArrayCells) return fail(CellError::Num);
    arrays.push_back(std::move(a));
  }
  return arrays;
}

Res<Value> vstack(Args args) {
  FN_TRY(auto arrays, stack_inputs(args));
  std::uint64_t rows = 0, width = 0;
  for (const auto& a : arrays) {
    rows += a.rows();
    width = std::max(width, a.cols());
  }
  // Padding can push the result over the cap even when the inputs passed it: a 1x1000 and a 1000x1
  // array hold 2000 cells together but stack to 1001x1000.
  if (rows * width > util::kMaxArrayCells) return fail(CellError::Num);
  const Value na(CellError::NA);
  std::vector<Value> data;
  data.reserve(rows * width);
  for (const auto& a : arrays)
    for (std::uint64_t r = 0; r < a.rows(); ++r) {
      Row row = row_of(a.array(), r);
      data.insert(data.end(), row.begin(), row.end());
      // Fills a narrower array's row up to the common width, so that every row has the same
      // length.
      for (std::uint64_t c = a.cols(); c < width; ++c) data.push_back(na);
    }
  return util::array_val(rows, width, std::move(data));
}

Res<Value> hstack(Args args) {
  FN_TRY(auto arrays, stack_inputs(args));
  std::uint64_t height = 0, width = 0;
  for (const auto& a : arrays) {
    height = std::max(height, a.rows());
    width += a.cols();
  }
  if (height * width > util::kMaxArrayCells) return fail(CellError::Num);
  const Value na(CellError::NA);
  std::vector<Value> data;
  data.reserve(height * width);
  // Output is stored row by row, so each output row visits all arrays before the next one starts.
  for (std::uint64_t r = 0; r < height; ++r)
    for (const auto& a : arrays) {
      if (r < a.rows()) {
        Row row = row_of(a.array(), r);
        data.insert(data.end(), row.begin(), row.end());
      } else {
        // An array that has run out of rows still contributes its width. With a 2x1 beside a 3x2
        // array, the third row is one NA followed by two cells.
        data.insert(data.end(), a.cols(), na);
      }
    }
  return util::array_val(height, width, std::move(data));
}

}  // namespace reshape_detail
}  // namespace

namespace kernels {
// The kernels leave the context unused. Each passes its `Res` through `util::finish`, which yields
// the plain `Value` returned to the caller.
Value take(Args args, Ctx&) { return util::finish(reshape_detail::take_drop(args, true)); }
Value drop(Args args, Ctx&) { return util::finish(reshape_detail::take_drop(args, false)); }
Value chooserows(Args args, Ctx&) { return util::finish(reshape_detail::choose_lines(args, true)); }
Value choosecols(Args args, Ctx&) { return util::finish(reshape_detail::choose_lines(args, false)); }
Value expand(Args args, Ctx&) { return util::finish(reshape_detail::expand(args)); }
Value wraprows(Args args, Ctx&) { return util::finish(reshape_detail::wrap(args, true)); }
Value wrapcols(Args args, Ctx&) { return util::finish(reshape_detail::wrap(args, false)); }
Value torow(Args args, Ctx&) { return util::finish(reshape_detail::torow(args)); }
Value tocol(Args args, Ctx&) { return util::finish(reshape_detail::tocol(args)); }
Value vstack(Args args, Ctx&) { return util::finish(reshape_detail::vstack(args)); }
Value hstack(Args args, Ctx&) { return util::finish(reshape_detail::hstack(args)); }
}  // namespace kernels

}  // namespace functions::dynamic
