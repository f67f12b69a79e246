/*
 * Reads spreadsheet function arguments as C++ values and turns results back into cell values, with
 * shared numeric helpers in between. The readers convert one argument by position and return
 * failures as a CellError inside Res, so a caller can pass them on unchanged; the collectors
 * gather numbers or cells from a whole argument list. On the way out, the finish overloads replace
 * non-finite numbers with an error. Rounding tries plain arithmetic first and falls back to
 * decimal digits near a tie.
 */
#include "functions/util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/text.h"

namespace functions::util {

namespace {
namespace util_detail {

const Arg* at(Args args, std::size_t i) { return i < args.size() ? &args[i] : nullptr; }

Res<std::int64_t> to_integer(double x) {
  // The range test must come before the cast, since casting a NaN, an infinity or a value outside
  // int64 is undefined. Truncation goes toward zero: -2.7 becomes -2.
  if (!std::isfinite(x) || std::fabs(x) > kTwo53) return std::unexpected(CellError::Num);
  return static_cast<std::int64_t>(std::trunc(x));
}

}  // namespace util_detail
}  // namespace

Res<double> num(Args args, std::size_t i) {
  const Arg* a = util_detail::at(args, i);
  if (!a) return std::unexpected(CellError::Value);
  if (a->value.is_number()) return a->value.as_number();
  return a->value.scalar().to_number();
}

Res<std::int64_t> integer(Args args, std::size_t i) {
  FN_TRY(double x, num(args, i));
  return util_detail::to_integer(x);
}

Res<Text> text(Args args, std::size_t i) {
  const Arg* a = util_detail::at(args, i);
  if (!a) return std::unexpected(CellError::Value);
  return a->value.scalar().to_text();
}

Res<bool> boolean(Args args, std::size_t i) {
  const Arg* a = util_detail::at(args, i);
  if (!a) return std::unexpected(CellError::Value);
  return a->value.scalar().to_bool();
}

// The default covers only a position past the end of the list. An empty argument that is present
// still goes through num and its conversion; omitted tells that case apart.
Res<double> opt_num(Args args, std::size_t i, double def) {
  if (i >= args.size()) return def;
  return num(args, i);
}

Res<std::int64_t> opt_int(Args args, std::size_t i, std::int64_t def) {
  if (i >= args.size()) return def;
  return integer(args, i);
}

Res<bool> opt_bool(Args args, std::size_t i, bool def) {
  if (i >= args.size()) return def;
  return boolean(args, i);
}

bool omitted(Args args, std::size_t i) noexcept {
  // A direct empty argument counts as left out, a reference to an empty cell does not. The size
  // test comes first so args[i] stays in range.
  return i >= args.size() || (args[i].value.is_empty() && !args[i].from_ref);
}

Res<std::vector<double>> numbers(Args args) {
  std::vector<double> out;
  auto r = for_each_number(args, [&](double x) { out.push_back(x); });
  // An error discards the numbers collected so far.
  if (!r) return std::unexpected(r.error());
  return out;
}

Res<std::vector<double>> numbers_a(Args args) {
  std::vector<double> out;
  auto r = for_each_number_a(args, [&](double x) { out.push_back(x); });
  if (!r) return std::unexpected(r.error());
  return out;
}

Res<std::vector<double>> array_numbers(const Value& v) {
  Arg a{v, false};
  return numbers(Args(&a, 1));
}

std::vector<Value> flatten(Args args) {
  std::vector<Value> out;
  for (const Arg& a : args) {
    if (a.value.is_array()) {
      auto d = a.value.as_array().data();
      out.insert(out.end(), d.begin(), d.end());
    } else {
      out.push_back(a.value);
    }
  }
  return out;
}

ArrayRef::ArrayRef(const Value& v) : holder_(v.is_array() ? v : Value(Array::scalar(v))) {}

ArrayRef as_array(const Value& v) { return ArrayRef(v); }

Res<Value> array_val(std::uint64_t rows, std::uint64_t cols, std::vector<Value> values) {
  std::uint64_t n;
  // Without the overflow check, 2^32 rows by 2^32 columns would wrap to 0 and pass the size limit.
  if (__builtin_mul_overflow(rows, cols, &n) || n > kMaxArrayCells) return std::unexpected(CellError::Num);
  auto a = Array::create(rows, cols, std::move(values));
  if (!a) return std::unexpected(CellError::Calc);
  return Value(std::move(*a));
}

Value finish(Value v) {
  switch (v.kind()) {
    case Kind::Number: return finish(v.as_number());
    case Kind::Text: {
      auto t = v.as_text();
      // Bytes are compared first because a text has no more characters than bytes, so short texts
      // skip the count.
      if (t.size() > kMaxTextChars && core::text::char_count(t) > kMaxTextChars) return Value(CellError::Value);
      return v;
    }
    // Arrays also end up here, so their cells are not checked one by one.
    default: return v;
  }
}

Value finish(double x) {
  if (!std::isfinite(x)) return Value(CellError::Num);
  // Negative zero compares equal to 0, so this turns it into plain 0.
  if (x == 0) return Value(0.0);
  return Value(x);
}

Value finish(CellError e) { return Value(e); }

Value finish(Res<Value> r) { return r ? finish(std::move(*r)) : Value(r.error()); }
Value finish(Res<double> r) { return r ? finish(*r) : Value(r.error()); }
Value finish(Res<bool> r) { return r ? Value(*r) : Value(r.error()); }

namespace {
namespace util_detail {

// 1e22 is the largest power of ten a double holds exactly, hence the limit of 22 places in
// round_fast.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Rounding of |x| scaled by an exact power of ten, when the scaled value is far enough
// from a half that the shortest decimal digits of x must round the same way (they
// differ from x by at most half an ulp). Returns a negative number when undecided.
double round_fast(double ax, int places) {
  if (places > 22 || places < -22) return -1;
  double p = kPow10[places < 0 ? -places : places];
  double s = places >= 0 ? ax * p : ax / p;
  if (!(s < 4.5e15)) return -1;
  double whole = std::floor(s);
  double frac = s - whole;
  // The margin grows with s to cover its rounding error. 2.675 at 2 places scales to about 267.5
  // and stays undecided; 1.234 scales to 123.4 and gives 123 / 100 = 1.23.
  if (std::fabs(frac - 0.5) <= s * 1e-14 + 1e-300) return -1;
  double n = frac > 0.5 ? whole + 1 : whole;
  // n and p are exact, so one correctly rounded operation gives the decimal result.
  return places >= 0 ? n / p : n * p;
}

}  // namespace util_detail
}  // namespace

double mean(std::span<const double> xs) {
  if (xs.empty()) return 0;
  const double n = static_cast<double>(xs.size());
  double s = 0;
  for (double x : xs) s += x;
  const double m = s / n;
  // The second pass sums the deviations from m, which would cancel to 0 in exact arithmetic; what
  // remains corrects the rounding of the first pass.
  double c = 0;
  for (double x : xs) c += x - m;
  return m + c / n;
}

double sum_sq_dev(std::span<const double> xs) {
  const double m = mean(xs);
  double s = 0;
  for (double x : xs) s += (x - m) * (x - m);
  return s;
}

double round_half_away(double x, int places) {
  if (x == 0 || !std::isfinite(x)) return x;
  places = std::clamp(places, -400, 400);
  double fast = util_detail::round_fast(std::fabs(x), places);
  if (fast >= 0) return x < 0 ? -fast : fast;
  // Shortest round-trip digits, e.g. 2.675 -> "2.675e+00". A value that needs more than
  // 15 digits is rounded on the 15 it shows: 0.049999999999999975 shows (and rounds as) 0.05.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  char digits[32];
  int m = 0;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[m++] = *p;
  bool shown15 = false;
  if (m > 15) {
    r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 14);
    m = 0;
    for (p = buf; p < r.ptr && *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9') digits[m++] = *p;
    while (m > 1 && digits[m - 1] == '0') --m;
    shown15 = true;
  }
  int e = 0;
  const char* ep = p + 1;
  if (ep < r.ptr && *ep == '+') ++ep;
  std::from_chars(ep, r.ptr, e);
  // k counts the leading digits to keep, and digits[k] decides the rounding. For 2.675 at 2
  // places, e is 0 and k is 3, so 267 is kept and the 5 rounds it up to 268.
  long k = static_cast<long>(e) + places + 1;
  if (k >= m) return shown15 ? to_sig_digits(x, 15) : x;
  if (k < 0) return 0.0;
  int f = digits[k] - '0';
  int exp = e + 1;
  char kept[40];
  int nk = 0;
  // The carry runs left through the nines. 9.995 at 2 places has k = 3: 999 turns into 000, a 1
  // goes in front and exp rises to 2, giving 0.1000e2 = 10.
  if (f >= 5) {
    long i = k - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
      kept[nk++] = '1';
      ++exp;
    } else {
      ++digits[i];
    }
  } else if (k == 0) {
    return 0.0;
  }
  for (long i = 0; i < k; ++i) kept[nk++] = digits[i];
  char text[80];
  char* q = text;
  *q++ = '0';
  *q++ = '.';
  std::memcpy(q, kept, static_cast<std::size_t>(nk));
  q += nk;
  *q++ = 'e';
  q = std::to_chars(q, text + sizeof text, exp).ptr;
  double y = 0;
  // from_chars leaves y unchanged when the result is out of range, so overflow and underflow are
  // told apart by the exponent.
  if (std::from_chars(text, q, y).ec == std::errc::result_out_of_range)
    y = exp > 0 ? HUGE_VAL : 0.0;
  return x < 0 ? -y : y;
}

double to_sig_digits(double x, unsigned n) {
  if (x == 0 || !std::isfinite(x)) return x;
  // Zero digits is treated as one, and the cap of 30 decimals keeps the text within buf.
  int p = n == 0 ? 0 : static_cast<int>(std::min(n - 1, 30u));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, p);
  double y = x;
  if (std::from_chars(buf, r.ptr, y).ec == std::errc::result_out_of_range)
    y = std::fabs(x) > 1 ? std::copysign(HUGE_VAL, x) : std::copysign(0.0, x);
  return y;
}

}  // namespace functions::util
