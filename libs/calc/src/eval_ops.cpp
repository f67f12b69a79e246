// Value operators: arithmetic, concatenation and comparison, element-wise over arrays.
#include <algorithm>
#include <cmath>
#include <string>

#include "calc/eval.h"

namespace calc::eval {

namespace {
namespace ops_detail {

using formula::ast::BinaryOp;

// Evaluates operators on cell values, turning failures into error values stored in the result
// instead of throwing. A binary operation enters at binary_values, which sends two scalars
// straight to binary_scalar, or stretches arrays to a common shape and calls binary_scalar per
// element. Arithmetic then passes through arith and finish_number, which the unary operators
// share. map_unary, zip2 and zip3 apply a caller's function over arrays in the same way. Nothing
// here keeps state between calls.
constexpr std::size_t kMaxConcatBytes = 131'068;

// Overflow and NaN become a Num error, so no non-finite number reaches a cell. Since -0.0 == 0
// holds, negative zero is replaced by plain 0.0.
Value finish_number(double x) {
  if (!std::isfinite(x)) return Value(CellError::Num);
  return Value(x == 0 ? 0.0 : x);
}

Value arith(BinaryOp op, double a, double b) {
  switch (op) {
    case BinaryOp::Add:
      return finish_number(a + b);
    case BinaryOp::Sub:
      return finish_number(a - b);
    case BinaryOp::Mul:
      return finish_number(a * b);
    case BinaryOp::Div:
      // Tested before dividing, because 1/0 and 0/0 would give infinity and NaN, which
      // finish_number reports as Num.
      if (b == 0) return Value(CellError::Div0);
      return finish_number(a / b);
    case BinaryOp::Pow:
      // std::pow(0, 0) returns 1, so this case must be caught first.
      if (a == 0 && b == 0) return Value(CellError::Num);
      // A negative power of zero is a division by zero; std::pow would give infinity and thus Num.
      if (a == 0 && b < 0) return Value(CellError::Div0);
      return finish_number(std::pow(a, b));
    default:
      return Value(CellError::Value);
  }
}

// Element (i, j) of an operand stretched along a larger shape; #N/A outside it.
const Value& element(const Array& a, std::uint64_t i, std::uint64_t j, const Value& na) {
  // An axis of size 1 repeats its only entry: in a 3x1 array, (2, 5) reads (2, 0). In a 2x2 array,
  // (2, 0) is outside and yields na. The result is a reference, so both the array and na must
  // outlive its use.
  std::uint64_t r = a.rows() == 1 ? 0 : i;
  std::uint64_t c = a.cols() == 1 ? 0 : j;
  if (r >= a.rows() || c >= a.cols()) return na;
  return a.at(r, c);
}

}  // namespace ops_detail
}  // namespace

Value unary_neg(double x) { return ops_detail::finish_number(-x); }
Value unary_plus(double x) { return ops_detail::finish_number(x); }
Value unary_percent(double x) { return ops_detail::finish_number(x / 100.0); }

Value binary_scalar(formula::ast::BinaryOp op, const Value& l, const Value& r) {
  using formula::ast::BinaryOp;
  // When both operands are errors, the left one wins.
  if (l.is_error()) return l;
  if (r.is_error()) return r;
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Pow: {
      if (l.is_number() && r.is_number()) return ops_detail::arith(op, l.as_number(), r.as_number());
      auto a = l.to_number();
      auto b = r.to_number();
      // Both conversions have run by now, but the left error is still reported first.
      if (!a) return Value(a.error());
      if (!b) return Value(b.error());
      return ops_detail::arith(op, *a, *b);
    }
    case BinaryOp::Concat: {
      auto a = l.to_text();
      if (!a) return Value(a.error());
      auto b = r.to_text();
      if (!b) return Value(b.error());
      // Checked before the buffer is reserved, so an oversized result costs no allocation.
      if (a->size() + b->size() > ops_detail::kMaxConcatBytes) return Value(CellError::Value);
      std::string s;
      s.reserve(a->size() + b->size());
      s.append(a->view());
      s.append(b->view());
      return Value(std::string_view(s));
    }
    case BinaryOp::Eq:
    case BinaryOp::Ne:
    case BinaryOp::Lt:
    case BinaryOp::Gt:
    case BinaryOp::Le:
    case BinaryOp::Ge: {
      auto c = core::value::compare(l, r);
      switch (op) {
        case BinaryOp::Eq:
          return Value(c == 0);
        case BinaryOp::Ne:
          return Value(c != 0);
        case BinaryOp::Lt:
          return Value(c < 0);
        case BinaryOp::Gt:
          return Value(c > 0);
        case BinaryOp::Le:
          // Le is the negation of Gt, and Ge below that of Lt, so exactly one of each pair holds.
          return Value(!(c > 0));
        default:
          return Value(!(c < 0));
      }
    }
    default:
      return Value(CellError::Value);
  }
}

Value binary_values(formula::ast::BinaryOp op, const Value& l, const Value& r) {
  using formula::ast::BinaryOp;
  // Rejected before any stretching, so array operands give one error, not an array of them.
  if (op == BinaryOp::Range || op == BinaryOp::Union || op == BinaryOp::Intersect) return Value(CellError::Value);
  bool la = l.is_array(), ra = r.is_array();
  if (!la && !ra) return binary_scalar(op, l, r);
  std::uint64_t rows, cols;
  if (la && ra) {
    const Array &a = l.as_array(), &b = r.as_array();
    // Size 1 gives way to the other operand: 1x3 with 2x1 makes 2x3. Otherwise the larger size
    // wins: 3x1 with 2x1 makes 3x1, whose last row is #N/A.
    rows = a.rows() == 1 ? b.rows() : b.rows() == 1 ? a.rows() : std::max(a.rows(), b.rows());
    cols = a.cols() == 1 ? b.cols() : b.cols() == 1 ? a.cols() : std::max(a.cols(), b.cols());
  } else {
    const Array& a = la ? l.as_array() : r.as_array();
    rows = a.rows();
    cols = a.cols();
  }
  // The limit is applied before reserving memory for the result.
  if (rows * cols > kMaxArrayCells) return Value(CellError::Num);
  const Value na(CellError::NA);
  std::vector<Value> out;
  out.reserve(rows * cols);
  for (std::uint64_t i = 0; i < rows; ++i) {
    for (std::uint64_t j = 0; j < cols; ++j) {
      const Value& x = la ? ops_detail::element(l.as_array(), i, j, na) : l;
      const Value& y = ra ? ops_detail::element(r.as_array(), i, j, na) : r;
      // An error stays in its own element; the others are still computed.
      out.push_back(binary_scalar(op, x, y));
    }
  }
  return Value(*Array::create(rows, cols, std::move(out)));
}

// Arrays keep their shape, each element going through this same function, so f only receives
// numbers.
Value map_unary(const Value& v, UnaryFn f, bool keep_text) {
  if (v.is_array()) {
    const Array& a = v.as_array();
    std::vector<Value> out;
    out.reserve(a.size());
    for (const Value& x : a.data()) out.push_back(map_unary(x, f, keep_text));
    return Value(*Array::create(a.rows(), a.cols(), std::move(out)));
  }
  if (v.is_number()) return f(v.as_number());
  // Must precede to_number, which would otherwise try to convert the text.
  if (keep_text && v.is_text()) return v;
  if (v.is_error()) return v;
  auto x = v.to_number();
  if (!x) return Value(x.error());
  return f(*x);
}

// Unlike binary_scalar, this filters no errors: f receives them as they are, including the #N/A
// that fills positions outside an operand.
Value zip2(const Value& a, const Value& b, Elem2 f) {
  if (!a.is_array() && !b.is_array()) return f(a, b);
  auto dims = [](const Value& v) {
    return v.is_array() ? std::pair{v.as_array().rows(), v.as_array().cols()} : std::pair<std::uint64_t, std::uint64_t>{1, 1};
  };
  auto [ar, ac] = dims(a);
  auto [br, bc] = dims(b);
  std::uint64_t rows = std::max(ar, br), cols = std::max(ac, bc);
  if (rows * cols > kMaxArrayCells) return Value(CellError::Num);
  const Value na(CellError::NA);
  std::vector<Value> out;
  out.reserve(rows * cols);
  for (std::uint64_t i = 0; i < rows; ++i)
    for (std::uint64_t j = 0; j < cols; ++j)
      out.push_back(f(a.is_array() ? ops_detail::element(a.as_array(), i, j, na) : a,
                      b.is_array() ? ops_detail::element(b.as_array(), i, j, na) : b));
  return Value(*Array::create(rows, cols, std::move(out)));
}

// The result is an array even when a and b are scalars, since cond sets at least its own shape.
// With cond 3x1, a scalar and b 1x2, the result is 3x2, and element (2, 1) combines cond (2, 0), a
// and b (0, 1).
Value zip3(const Array& cond, const Value& a, const Value& b, Elem3 f) {
  auto dims = [](const Value& v) {
    return v.is_array() ? std::pair{v.as_array().rows(), v.as_array().cols()} : std::pair<std::uint64_t, std::uint64_t>{1, 1};
  };
  auto [ar, ac] = dims(a);
  auto [br, bc] = dims(b);
  std::uint64_t rows = std::max({cond.rows(), ar, br}), cols = std::max({cond.cols(), ac, bc});
  if (rows * cols > kMaxArrayCells) return Value(CellError::Num);
  const Value na(CellError::NA);
  std::vector<Value> out;
  out.reserve(rows * cols);
  for (std::uint64_t i = 0; i < rows; ++i)
    for (std::uint64_t j = 0; j < cols; ++j)
      out.push_back(f(ops_detail::element(cond, i, j, na),
                      a.is_array() ? ops_detail::element(a.as_array(), i, j, na) : a,
                      b.is_array() ? ops_detail::element(b.as_array(), i, j, na) : b));
  // The loops fill out row by row, giving exactly the rows * cols values this shape needs.
  return Value(*Array::create(rows, cols, std::move(out)));
}

}  // namespace calc::eval
