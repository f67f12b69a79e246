#pragma once
// Argument readers, collectors and the result step shared by every worksheet function.
// They fix the table-wide conventions: how each kind of value converts or is skipped,
// which error a bad argument gives and which results are refused.
#include <cstddef>
#include <cstdint>
#include <span>
#include <expected>
#include <utility>
#include <vector>

#include "functions/functions.h"

// Reads an expected into a declaration or returns its error from the enclosing
// function (which must return std::expected<..., CellError>):
//   FN_TRY(double x, util::num(args, 0));
#define FN_TRY_CAT2(a, b) a##b
#define FN_TRY_CAT(a, b) FN_TRY_CAT2(a, b)
#define FN_TRY(decl, expr)                                                   \
  auto FN_TRY_CAT(fn_try_, __LINE__) = (expr);                               \
  if (!FN_TRY_CAT(fn_try_, __LINE__))                                        \
    return std::unexpected(FN_TRY_CAT(fn_try_, __LINE__).error());          \
  decl = std::move(*FN_TRY_CAT(fn_try_, __LINE__))

// A table kernel whose body is one expression over `args`, returned through finish.
#define FN_EXPR_KERNEL(name, expr) \
  ::core::value::Value name(::functions::Args args, ::functions::Ctx&) { return ::functions::util::finish(expr); }

namespace functions::util {

using core::value::Array;
using core::value::Kind;
using core::value::Text;

template <class T>
using Res = std::expected<T, CellError>;

inline constexpr std::uint64_t kMaxArrayCells = 10'000'000;
inline constexpr std::size_t kMaxTextChars = 32'767;
inline constexpr double kTwo53 = 9007199254740992.0;

// ---- scalar readers ----------------------------------------------------------
// Argument i reduced to its top-left element and converted; a position beyond the
// argument list gives #VALUE!.
Res<double> num(Args args, std::size_t i);
// As num, then NaN, an infinity or a magnitude above 2^53 gives #NUM!; truncated.
// (Named `integer` because `int` is a keyword.)
Res<std::int64_t> integer(Args args, std::size_t i);
Res<Text> text(Args args, std::size_t i);
Res<bool> boolean(Args args, std::size_t i);
// The default when position i is beyond the list; a present empty argument converts.
Res<double> opt_num(Args args, std::size_t i, double def);
Res<std::int64_t> opt_int(Args args, std::size_t i, std::int64_t def);
Res<bool> opt_bool(Args args, std::size_t i, bool def);

// True when position i is beyond the list, or holds an empty value not read through
// a reference (an argument left out as in F(a, , c)).
bool omitted(Args args, std::size_t i) noexcept;

// ---- collectors --------------------------------------------------------------
// Calls f(double) for each number `numbers` collects, in order; the first error
// ends the walk and is returned.
template <class F>
Res<void> for_each_number(Args args, F&& f);
// The same for `numbers_a`.
template <class F>
Res<void> for_each_number_a(Args args, F&& f);

// Numbers of all arguments: direct texts and logicals convert, referenced ones and
// those inside arrays are skipped; the first error is the result.
Res<std::vector<double>> numbers(Args args);
// As numbers, but referenced or array texts count 0 and logicals 1 or 0.
Res<std::vector<double>> numbers_a(Args args);
// The numbers of one value treated as a direct argument.
Res<std::vector<double>> array_numbers(const Value& v);
// Every argument value, arrays expanded row by row.
std::vector<Value> flatten(Args args);

// A value seen as an array: its own array (shared) or a new 1 x 1 array.
class ArrayRef {
 public:
  explicit ArrayRef(const Value& v);
  const Array& array() const noexcept { return holder_.as_array(); }
  const Value& value() const noexcept { return holder_; }
  std::uint64_t rows() const noexcept { return array().rows(); }
  std::uint64_t cols() const noexcept { return array().cols(); }
  std::size_t size() const noexcept { return array().size(); }
  const Value& at(std::uint64_t r, std::uint64_t c) const noexcept { return array().at(r, c); }
  const Value& operator[](std::size_t i) const noexcept { return array().data()[i]; }
  std::span<const Value> data() const noexcept { return array().data(); }

 private:
  Value holder_;
};
ArrayRef as_array(const Value& v);

// An array value of rows x cols: #NUM! above 10,000,000 cells (or on overflow),
// #CALC! when the values do not fill the shape exactly.
Res<Value> array_val(std::uint64_t rows, std::uint64_t cols, std::vector<Value> values);

// ---- result step -------------------------------------------------------------
// Errors become error values; a non-finite number #NUM!; -0 becomes 0; a text of more
// than 32,767 characters #VALUE!; everything else (arrays included) passes.
Value finish(Value v);
Value finish(double x);
Value finish(CellError e);
Value finish(Res<Value> r);
Value finish(Res<double> r);
Value finish(Res<bool> r);

// ---- centred sums -------------------------------------------------------------
// The mean, corrected by a second pass over the deviations, so that equal values have
// exactly their own mean (three times 1E30 has mean 1E30, not one unit beside it).
double mean(std::span<const double> xs);
// Sum of squared deviations from `mean(xs)`.
double sum_sq_dev(std::span<const double> xs);

// ---- decimal rounding --------------------------------------------------------
// Rounds to `places` decimals (clamped to -400..400), halves away from zero, on the
// number's shortest decimal form: 2.675 to 2 places gives 2.68.
double round_half_away(double x, int places);
// Rounds to n significant digits (n = 0 counts as 1, at most 31), exact ties to even.
double to_sig_digits(double x, unsigned n);
// The 15-significant-digit step used before ceilings, floors and truncations.
inline double sig15(double x) { return to_sig_digits(x, 15); }

// ---- template definitions ----------------------------------------------------
namespace detail {
template <bool A, class F>
Res<void> walk_numbers(Args args, F& f) {
  for (const Arg& arg : args) {
    const Value& v = arg.value;
    switch (v.kind()) {
      case Kind::Empty: break;
      case Kind::Number: f(v.as_number()); break;
      case Kind::Text:
        if (arg.from_ref) {
          if constexpr (A) f(0.0);
        } else {
          auto n = v.to_number();
          if (!n) return std::unexpected(n.error());
          f(*n);
        }
        break;
      case Kind::Bool:
        if (!arg.from_ref || A) f(v.as_bool() ? 1.0 : 0.0);
        break;
      case Kind::Error: return std::unexpected(v.as_error());
      case Kind::Array:
        for (const Value& e : v.as_array().data()) {
          switch (e.kind()) {
            case Kind::Number: f(e.as_number()); break;
            case Kind::Error: return std::unexpected(e.as_error());
            case Kind::Text:
              if constexpr (A) f(0.0);
              break;
            case Kind::Bool:
              if constexpr (A) f(e.as_bool() ? 1.0 : 0.0);
              break;
            default: break;
          }
        }
        break;
    }
  }
  return {};
}
}  // namespace detail

template <class F>
Res<void> for_each_number(Args args, F&& f) {
  return detail::walk_numbers<false>(args, f);
}
template <class F>
Res<void> for_each_number_a(Args args, F&& f) {
  return detail::walk_numbers<true>(args, f);
}

}  // namespace functions::util
