// Functions that take whole arrays: paired sums, matrix product, determinant,
// inverse, identity and power series.
#include <cmath>
#include <optional>

#include "functions/math.h"
#include "functions/util.h"
#include "math_kernels.h"

namespace functions::math {

namespace {
namespace matrix_detail {

using util::Res;
// Largest side for determinant and inverse, whose elimination work grows with the cube of the
// side.
constexpr std::uint64_t kMaxSquare = 2000;
// Limit on the multiplications in a product: result cells times inner length. Two 1000 by 1000
// operands need 1e9 and stay below it; two 1300 by 1300 operands need about 2.2e9 and do not.
constexpr std::uint64_t kMaxWork = 2'000'000'000;

double x2my2(double x, double y) { return x * x - y * y; }
double x2py2(double x, double y) { return x * x + y * y; }
double xmy2(double x, double y) { return (x - y) * (x - y); }

// Elements are converted before the shape is looked at, so a bad element is reported ahead of a
// non-square shape.
Res<Matrix> square(Args a) {
  if (a.empty()) return std::unexpected(CellError::Value);
  FN_TRY(Matrix m, matrix(a[0].value));
  if (m.rows != m.cols) return std::unexpected(CellError::Value);
  if (m.rows > kMaxSquare) return std::unexpected(CellError::Num);
  return m;
}

// Whether every element is a number or an error, with at least one error.
bool numbers_with_errors(const util::ArrayRef& v) {
  // A single text, blank or boolean gives false even after an error was seen. mmult then takes its
  // ordinary path, where matrix reports the first offending element.
  bool error = false;
  for (const Value& e : v.data()) {
    if (e.is_error()) error = true;
    else if (!e.is_number()) return false;
  }
  return error;
}

// A product whose operands hold errors: each element carries the first error among the
// elements it is made of (k in increasing order), the others are computed as usual, so
// an error in one row or column leaves the rest of the product alone.
Res<Value> product_with_errors(const util::ArrayRef& x, const util::ArrayRef& y) {
  if (x.cols() != y.rows()) return std::unexpected(CellError::Value);
  std::uint64_t cells, work;
  // The order of these tests matters: cells must be known not to have wrapped before it is
  // multiplied by the inner length. Nothing is allocated until both limits hold.
  if (__builtin_mul_overflow(x.rows(), y.cols(), &cells) || cells > util::kMaxArrayCells ||
      __builtin_mul_overflow(cells, x.cols(), &work) || work > kMaxWork)
    return std::unexpected(CellError::Num);
  std::vector<Value> out;
  out.reserve(cells);
  for (std::uint64_t i = 0; i < x.rows(); ++i)
    for (std::uint64_t c = 0; c < y.cols(); ++c) {
      double sum = 0;
      std::optional<CellError> error;
      // The scan stops at the first error, and at equal k the left operand's error wins. Errors
      // are tested before the zero shortcut, so zero times an error is still that error. With x
      // rows (1, #N/A) and (2, 3), the first result row is all #N/A and the second is computed.
      for (std::uint64_t k = 0; k < x.cols() && !error; ++k) {
        const Value& a = x[i * x.cols() + k];
        const Value& b = y[k * y.cols() + c];
        if (a.is_error()) error = a.as_error();
        else if (b.is_error()) error = b.as_error();
        else if (a.as_number() != 0) sum += a.as_number() * b.as_number();
      }
      out.push_back(error ? Value(*error) : util::finish(sum));
    }
  return util::array_val(x.rows(), y.cols(), std::move(out));
}

}  // namespace matrix_detail
}  // namespace

// Strict conversion to a flat array of doubles: an error element is returned as itself and any
// other non-number is #VALUE!. The first offending element in storage order decides which.
util::Res<Matrix> matrix(const Value& v) {
  auto view = util::as_array(v);
  Matrix m{view.rows(), view.cols(), {}};
  m.data.reserve(view.size());
  for (const Value& e : view.data()) {
    if (e.is_number()) m.data.push_back(e.as_number());
    else if (e.is_error()) return std::unexpected(e.as_error());
    else return std::unexpected(CellError::Value);
  }
  return m;
}

// Infinite or undefined elements become #NUM! in place, as a single result would.
util::Res<Value> to_value_array(std::uint64_t rows, std::uint64_t cols, const std::vector<double>& numbers) {
  std::uint64_t n;
  // The product of the dimensions is checked for wrapping as well as size. The caller supplies
  // exactly rows * cols numbers in row order.
  if (__builtin_mul_overflow(rows, cols, &n) || n > util::kMaxArrayCells) return std::unexpected(CellError::Num);
  std::vector<Value> values;
  values.reserve(numbers.size());
  for (double x : numbers) values.push_back(util::finish(x));
  return util::array_val(rows, cols, std::move(values));
}

// Pairs elements by flat position, so just the sizes have to agree and a row can be paired with a
// column. A pair with a non-number on either side is skipped, but an error on either side ends the
// sum. For (1, 2, text) and (3, 4, 5) with x2my2 the sum is -8 - 12 = -20.
util::Res<double> pair_sum(Args a, std::size_t n, PairTerm term) {
  if (n < 2) return std::unexpected(CellError::Value);
  auto xs = util::as_array(a[0].value);
  auto ys = util::as_array(a[1].value);
  if (xs.size() != ys.size()) return std::unexpected(CellError::NA);
  double s = 0;
  bool any = false;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const Value &x = xs[i], &y = ys[i];
    if (x.is_error()) return std::unexpected(x.as_error());
    if (y.is_error()) return std::unexpected(y.as_error());
    if (x.is_number() && y.is_number()) {
      s += term(x.as_number(), y.as_number());
      any = true;
    }
  }
  // Tells a sum of 0 from having no numeric pair at all.
  if (!any) return std::unexpected(CellError::Div0);
  return s;
}

namespace impl {

using matrix_detail::Res;

// Sum over positions of the product of the operands' elements; a text in a range
// counts 0, a text given directly is #VALUE!.
Value sumproduct(Args a, Ctx&) {
  if (a.empty()) return Value(CellError::Value);
  std::vector<util::ArrayRef> ops;
  ops.reserve(a.size());
  for (const Arg& arg : a) ops.push_back(util::as_array(arg.value));
  // Both dimensions must match here, whereas pair_sum compares just the sizes.
  for (const auto& op : ops)
    if (op.rows() != ops[0].rows() || op.cols() != ops[0].cols()) return Value(CellError::Value);
  double sum = 0;
  for (std::size_t j = 0; j < ops[0].size(); ++j) {
    double p = 1;
    // The loop goes on after p has become 0, so an error in a later operand is still returned.
    // a[k] is the argument behind ops[k], which shows whether a text was given directly. Booleans
    // and blanks count 0 either way.
    for (std::size_t k = 0; k < ops.size(); ++k) {
      const Value& e = ops[k][j];
      if (e.is_number()) p *= e.as_number();
      else if (e.is_error()) return Value(e.as_error());
      else if (e.is_text() && !a[k].value.is_array()) return Value(CellError::Value);
      else p = 0;
    }
    sum += p;
  }
  return util::finish(sum);
}

Value sumx2my2(Args a, Ctx&) { return util::finish(pair_sum(a, a.size(), matrix_detail::x2my2)); }
Value sumx2py2(Args a, Ctx&) { return util::finish(pair_sum(a, a.size(), matrix_detail::x2py2)); }
Value sumxmy2(Args a, Ctx&) { return util::finish(pair_sum(a, a.size(), matrix_detail::xmy2)); }

// C(i, c) = sum over k of A(i, k) * B(k, c), zero terms of A skipped.
Value mmult(Args a, Ctx&) {
  auto r = [&]() -> Res<Value> {
    if (a.empty()) return std::unexpected(CellError::Value);
    if (a.size() >= 2) {
      auto xs = util::as_array(a[0].value), ys = util::as_array(a[1].value);
      const bool fx = matrix_detail::numbers_with_errors(xs), fy = matrix_detail::numbers_with_errors(ys);
      // The per-element error path needs at least one operand with errors and the other either the
      // same or fully numeric. If x holds an error and y a text, this fails, and the conversion
      // below returns x's first error for the whole product.
      if ((fx || fy) && (fx || matrix(a[0].value)) && (fy || matrix(a[1].value)))
        return matrix_detail::product_with_errors(xs, ys);
    }
    FN_TRY(Matrix x, matrix(a[0].value));
    // Checked after the first operand is converted, so an error inside that operand is reported
    // before the missing second one.
    if (a.size() < 2) return std::unexpected(CellError::Value);
    FN_TRY(Matrix y, matrix(a[1].value));
    if (x.cols != y.rows) return std::unexpected(CellError::Value);
    std::uint64_t cells, work;
    if (__builtin_mul_overflow(x.rows, y.cols, &cells) || cells > util::kMaxArrayCells ||
        __builtin_mul_overflow(cells, x.cols, &work) || work > matrix_detail::kMaxWork)
      return std::unexpected(CellError::Num);
    std::vector<double> out(cells, 0.0);
    for (std::uint64_t i = 0; i < x.rows; ++i) {
      double* dst = &out[i * y.cols];
      // The k loop sits outside the c loop, so both y and the result are read along their rows.
      // For (1, 2; 3, 4) times (5, 6; 7, 8), the first result row is (5, 6) after k = 0 and (19,
      // 22) after k = 1.
      for (std::uint64_t k = 0; k < x.cols; ++k) {
        double v = x.data[i * x.cols + k];
        if (v == 0) continue;
        const double* src = &y.data[k * y.cols];
        for (std::uint64_t c = 0; c < y.cols; ++c) dst[c] += v * src[c];
      }
    }
    return to_value_array(x.rows, y.cols, out);
  }();
  return util::finish(r);
}

// Gaussian elimination with partial pivoting.
Value mdeterm(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(Matrix m, matrix_detail::square(a));
    const std::uint64_t n = m.rows;
    auto at = [&](std::uint64_t i, std::uint64_t j) -> double& { return m.data[i * n + j]; };
    double det = 1;
    // Reduces m to upper triangular form while multiplying the pivots into det. For (0, 2; 3, 4)
    // the rows are swapped, det becomes -1, then -3 after pivot 3 and -6 after pivot 2.
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint64_t piv = i;
      double best = std::fabs(at(i, i));
      // Taking the largest remaining element as pivot keeps each factor f at most 1 in size, which
      // limits the growth of rounding errors.
      for (std::uint64_t k = i + 1; k < n; ++k)
        if (std::fabs(at(k, i)) > best) best = std::fabs(at(k, i)), piv = k;
      // No usable pivot in this column means the matrix is singular. Leaving here also avoids
      // dividing by zero.
      if (best == 0) {
        det = 0;
        break;
      }
      if (piv != i) {
        // Swapping two rows flips the sign of a determinant, hence the negation that follows.
        for (std::uint64_t j = 0; j < n; ++j) std::swap(at(i, j), at(piv, j));
        det = -det;
      }
      double h = at(i, i);
      for (std::uint64_t k = i + 1; k < n; ++k) {
        double f = at(k, i) / h;
        if (f == 0) continue;
        for (std::uint64_t j = i; j < n; ++j) at(k, j) -= f * at(i, j);
      }
      det *= h;
    }
    // Zero, extremely small and non-finite results skip sig15 and go on unchanged.
    if (std::fabs(det) > 1e-300 && std::isfinite(det)) det = util::sig15(det);
    return det;
  }();
  return util::finish(r);
}

// Gauss-Jordan elimination with partial pivoting; tiny elements become exactly 0.
Value minverse(Args a, Ctx&) {
  auto r = [&]() -> Res<Value> {
    FN_TRY(Matrix m, matrix_detail::square(a));
    const std::uint64_t n = m.rows;
    std::vector<double> inv(n * n, 0.0);
    // inv starts as the identity. Each row operation is applied to m and inv alike, so once m has
    // become the identity, inv holds the inverse.
    for (std::uint64_t i = 0; i < n; ++i) inv[i * n + i] = 1;
    auto M = [&](std::uint64_t i, std::uint64_t j) -> double& { return m.data[i * n + j]; };
    auto I = [&](std::uint64_t i, std::uint64_t j) -> double& { return inv[i * n + j]; };
    double largest = 0;
    for (double v : m.data) largest = std::fmax(largest, std::fabs(v));
    // The singularity threshold scales with the largest element: 1000 gives 1e-12. The inner floor
    // keeps it above zero for an all-zero matrix.
    const double tol = 1e-15 * std::fmax(1e-300, largest);
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint64_t piv = i;
      double best = std::fabs(M(i, i));
      for (std::uint64_t k = i + 1; k < n; ++k)
        if (std::fabs(M(k, i)) > best) best = std::fabs(M(k, i)), piv = k;
      // Written as a negated comparison so that a NaN pivot is refused too.
      if (!(best > tol)) return std::unexpected(CellError::Num);
      if (piv != i)
        for (std::uint64_t j = 0; j < n; ++j) std::swap(M(i, j), M(piv, j)), std::swap(I(i, j), I(piv, j));
      // The pivot is copied because M(i, i) is overwritten in the first loop below; dividing by
      // the element itself would leave the later columns unscaled.
      double s = M(i, i);
      for (std::uint64_t j = 0; j < n; ++j) M(i, j) /= s, I(i, j) /= s;
      // Clears column i above the pivot as well as below it, so no back substitution is needed
      // afterwards. v is copied for the same reason as s: M(j, i) changes during the row update.
      for (std::uint64_t j = 0; j < n; ++j) {
        if (j == i) continue;
        double v = M(j, i);
        if (v == 0) continue;
        for (std::uint64_t k = 0; k < n; ++k) {
          M(j, k) -= v * M(i, k);
          I(j, k) -= I(i, k) * v;
        }
      }
    }
    // This threshold is absolute, unlike tol, which follows the size of the input.
    for (double& v : inv)
      if (std::fabs(v) < 1e-15) v = 0;
    return to_value_array(n, n, inv);
  }();
  return util::finish(r);
}

Value munit(Args a, Ctx&) {
  auto r = [&]() -> Res<Value> {
    FN_TRY(double d, util::num(a, 0));
    d = std::trunc(d);
    // A non-finite size must be refused before the cast to an integer. The largest size accepted
    // is 3162, which makes 9,998,244 cells.
    if (!std::isfinite(d) || d < 1) return std::unexpected(CellError::Value);
    if (d >= 3163) return std::unexpected(CellError::Num);
    auto n = static_cast<std::uint64_t>(d);
    std::vector<Value> out(n * n, Value(0.0));
    for (std::uint64_t i = 0; i < n; ++i) out[i * n + i] = Value(1.0);
    return util::array_val(n, n, std::move(out));
  }();
  return util::finish(r);
}

// sum of coefficient_i * x^(n + m*i); a blank coefficient is 0
Value seriessum(Args a, Ctx&) {
  // With x = 2, n = 1, m = 2 and coefficients 3 and 4 the sum is 3 * 2^1 + 4 * 2^3 = 38.
  auto r = [&]() -> Res<double> {
    FN_TRY(double x, util::num(a, 0));
    FN_TRY(double n, util::num(a, 1));
    FN_TRY(double m, util::num(a, 2));
    if (a.size() < 4) return std::unexpected(CellError::Value);
    auto coef = util::as_array(a[3].value);
    double sum = 0;
    for (std::size_t i = 0; i < coef.size(); ++i) {
      const Value& c = coef[i];
      if (c.is_error()) return std::unexpected(c.as_error());
      // A blank cell among the coefficients is a zero coefficient.
      if (!c.is_number() && !c.is_empty()) return std::unexpected(CellError::Value);
      const double coefficient = c.is_empty() ? 0.0 : c.as_number();
      double p = n + m * static_cast<double>(i);
      double term;
      // Zero to a power is decided by hand: 0^0 is #NUM!, a negative power is a division by zero
      // and a positive one adds nothing. The checks apply even where the coefficient is 0 or
      // blank.
      if (x == 0) {
        if (p == 0) return std::unexpected(CellError::Num);
        if (p < 0) return std::unexpected(CellError::Div0);
        term = coefficient * 0;
      } else {
        // A negative base with a fractional exponent has no real result.
        if (x < 0 && p != std::trunc(p)) return std::unexpected(CellError::Num);
        double pw = std::pow(x, p);
        if (!std::isfinite(pw)) return std::unexpected(CellError::Num);
        term = pw * coefficient;
      }
      sum += term;
    }
    return sum;
  }();
  return util::finish(r);
}

}  // namespace impl
}  // namespace functions::math
