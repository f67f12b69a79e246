// SEQUENCE and RANDARRAY.
#include <cmath>

#include "dynamic_detail.h"

namespace functions::dynamic {

namespace {
namespace generate_detail {

std::unexpected<CellError> fail(CellError e = CellError::Value) { return std::unexpected(e); }

struct Dims {
  std::uint64_t rows = 1, cols = 1;
};

// The size from the first two arguments: negative or non-finite #VALUE!, zero #CALC!,
// beyond the sheet or the element cap #NUM!.
Res<Dims> dims(Args args) {
  // Sizes stay doubles until every test has passed, so the casts at the end cannot overflow.
  double rows = 1, cols = 1;
  if (!omitted(args, 0)) {
    FN_TRY(rows, util::num(args, 0));
    rows = std::trunc(rows);
  }
  if (!omitted(args, 1)) {
    FN_TRY(cols, util::num(args, 1));
    cols = std::trunc(cols);
  }
  if (!std::isfinite(rows) || !std::isfinite(cols) || rows < 0 || cols < 0) return fail();
  // Truncation has already happened, so 0.9 and -0.5 both land here and give #CALC!, not #VALUE!.
  if (rows == 0 || cols == 0) return fail(CellError::Calc);
  // Each side can be within its limit and the product still too large: 1,048,576 by 10 is
  // 10,485,760 cells.
  if (rows > 1'048'576 || cols > 16'384 || rows * cols > static_cast<double>(util::kMaxArrayCells))
    return fail(CellError::Num);
  return Dims{static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(cols)};
}

// An overflow marks only its own element as #NUM!. Adding 0.0 turns minus zero into zero.
Value element(double x) {
  if (!std::isfinite(x)) return Value(CellError::Num);
  return Value(x + 0.0);
}

// Fills row by row: 2 rows and 3 columns from 1 give 1, 2, 3 and then 4, 5, 6.
Res<Value> sequence(Args args) {
  FN_TRY(Dims d, dims(args));
  double start = 1, step = 1;
  if (!omitted(args, 2)) {
    FN_TRY(start, util::num(args, 2));
  }
  if (!omitted(args, 3)) {
    FN_TRY(step, util::num(args, 3));
  }
  const std::uint64_t n = d.rows * d.cols;
  std::vector<Value> data;
  data.reserve(n);
  // Each element computed directly, so no rounding error accumulates.
  for (std::uint64_t i = 0; i < n; ++i) data.push_back(element(start + step * static_cast<double>(i)));
  return util::array_val(d.rows, d.cols, std::move(data));
}

Res<Value> randarray(Args args, Ctx& ctx) {
  FN_TRY(Dims d, dims(args));
  double lo = 0, hi = 1;
  bool whole = false;
  if (args.size() >= 3) {
    if (!omitted(args, 2)) {
      FN_TRY(lo, util::num(args, 2));
    }
    if (!omitted(args, 3)) {
      FN_TRY(hi, util::num(args, 3));
    }
    if (!omitted(args, 4)) {
      FN_TRY(whole, util::opt_bool(args, 4, false));
    }
    // The defaults take part too, so a minimum of 5 with the maximum omitted fails against 1.
    if (hi < lo) return fail();
  }
  if (whole) {
    // Narrows the range to the whole numbers inside it: 1.2 to 3.8 becomes 2 to 3, while 2.1 to
    // 2.9 holds none and fails.
    lo = std::ceil(lo);
    hi = std::floor(hi);
    if (lo > hi) return fail();
  }
  const std::uint64_t n = d.rows * d.cols;
  std::vector<Value> data;
  data.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    double r = ctx.random();
    // The + 1 gives the top number a share of its own: for 1 to 3, r = 0.5 yields 1 + floor(1.5) =
    // 2. min keeps the result from passing hi.
    double x = whole ? std::min(hi, lo + std::floor((hi - lo + 1) * r)) : lo + (hi - lo) * r;
    data.push_back(element(x));
  }
  return util::array_val(d.rows, d.cols, std::move(data));
}

}  // namespace generate_detail
}  // namespace

namespace kernels {
Value sequence(Args args, Ctx&) { return util::finish(generate_detail::sequence(args)); }
Value randarray(Args args, Ctx& ctx) { return util::finish(generate_detail::randarray(args, ctx)); }
}  // namespace kernels

}  // namespace functions::dynamic
