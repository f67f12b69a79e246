// Complex numbers carried as text ("3+4i", "-2.5j"): parsing, formatting and the
// IM functions.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engineering_kernels.h"

namespace functions::engineering {

// Checks the syntax by hand because strtod alone would also take leading spaces, "inf", "nan" and
// hexadecimal. The walk must end exactly at the end of the text, so "1." and ".5" pass while ".",
// "1e" and "1x" give nullopt.
std::optional<double> parse_real(std::string_view text) {
  // Plain decimal syntax: [sign] digits [. digits] [e [sign] digits], a digit somewhere in the mantissa.
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise, hence the copy.
  const std::string copy(text);
  const double x = std::strtod(copy.c_str(), nullptr);
  // Correct syntax can still overflow: "1e999" becomes infinity and is refused here.
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

namespace {
namespace complex_detail {

using util::Res;

// Turns the nullopt of parse_real into the Num error, so parse_text can pass failures on with
// FN_TRY.
Res<double> real_or_num(std::string_view text) {
  auto x = parse_real(text);
  if (!x) return std::unexpected(CellError::Num);
  return *x;
}

// Strips the suffix letter, then cuts the rest into real part and coefficient. For "3+4i" the body
// is "3+4", the split is at 1, and the parts are "3" and "+4". A text without suffix is a plain
// real and carries '\0', which SuffixCheck later treats as compatible with either letter.
Res<CxArg> parse_text(std::string_view text) {
  if (text.empty()) return CxArg{};
  const char last = text.back();
  if (last != 'i' && last != 'j') {
    FN_TRY(double re, real_or_num(text));
    return CxArg{{re, 0}, '\0'};
  }
  const std::string_view body = text.substr(0, text.size() - 1);
  if (body.empty()) return CxArg{{0, 1}, last};
  // A lone sign stands for a coefficient of 1 or -1. It needs its own case because parse_real
  // rejects a text without digits.
  if (body.size() == 1) {
    if (body[0] == '+') return CxArg{{0, 1}, last};
    if (body[0] == '-') return CxArg{{0, -1}, last};
    FN_TRY(double im, real_or_num(body));
    return CxArg{{0, im}, last};
  }
  // Split at the last sign that neither starts the body nor follows an exponent letter.
  std::size_t split = 0;
  // Scanning from the right skips exponent signs. In "1e-5+2e-3" the '-' at 7 follows an 'e', so
  // the '+' at 4 is taken and the parts are "1e-5" and "+2e-3".
  for (std::size_t p = body.size() - 1; p > 0; --p) {
    if ((body[p] == '+' || body[p] == '-') && body[p - 1] != 'e' && body[p - 1] != 'E') {
      split = p;
      break;
    }
  }
  // Position 0 is not visited by the loop, so a leading sign stays with the number: "-2.5j" ends
  // up here as a purely imaginary -2.5.
  if (split == 0) {
    FN_TRY(double im, real_or_num(body));
    return CxArg{{0, im}, last};
  }
  FN_TRY(double re, real_or_num(body.substr(0, split)));
  const std::string_view coef = body.substr(split);
  double im;
  // The coefficient keeps its sign, so "3-i" leaves just "-" here and means -1.
  if (coef == "+") {
    im = 1;
  } else if (coef == "-") {
    im = -1;
  } else {
    FN_TRY(im, real_or_num(coef));
  }
  return CxArg{{re, im}, last};
}

// Rounds to 15 significant digits through exponent text.
double round15(double x) {
  // One digit before the point and 14 after it make 15. The longest finite result, with sign and
  // three-digit exponent, takes 22 characters. The sum 0.1 + 0.2 prints as 3.00000000000000e-01
  // and reads back as 0.3.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", x);
  char* end = nullptr;
  const double r = std::strtod(buf, &end);
  return end && *end == '\0' ? r : x;
}

}  // namespace complex_detail
}  // namespace

// Converts by kind: a number becomes a real without suffix, text is parsed, an error value is
// passed on unchanged, and a boolean is refused with Value instead of counting as 0 or 1.
Res<CxArg> cx_of(const Value& raw) {
  const Value v = raw.scalar();
  switch (v.kind()) {
    case core::value::Kind::Empty: return CxArg{};
    case core::value::Kind::Number: return CxArg{{v.as_number(), 0}, '\0'};
    case core::value::Kind::Bool: return std::unexpected(CellError::Value);
    case core::value::Kind::Error: return std::unexpected(v.as_error());
    case core::value::Kind::Text: return complex_detail::parse_text(v.as_text());
    default: return std::unexpected(CellError::Value);
  }
}

Res<CxArg> cx_arg(Args args, std::size_t i) {
  if (i >= args.size()) return std::unexpected(CellError::Value);
  return cx_of(args[i].value.scalar());
}

// Rounding comes before the comparisons with 0, 1 and -1, so an imaginary part of
// 0.9999999999999999 is written as a bare suffix. Examples: (3, -1, 'j') gives "3-j", (0, 1, 'i')
// gives "i", and (3, 0, 'j') gives "3" with no suffix at all.
Res<std::string> fmt_complex(double re, double im, char suffix) {
  if (!std::isfinite(re) || !std::isfinite(im)) return std::unexpected(CellError::Num);
  re = complex_detail::round15(re) + 0.0;  // + 0.0 turns -0 into 0
  im = complex_detail::round15(im) + 0.0;
  if (im == 0) return core::value::number_to_text(re);
  std::string out;
  if (re != 0) {
    out = core::value::number_to_text(re);
    // A negative imaginary part brings its own minus sign, so only a positive one needs a
    // separator after the real part.
    if (im > 0) out += '+';
  }
  if (im == -1)
    out += '-';
  else if (im != 1)
    out += core::value::number_to_text(im);
  out += suffix;
  return out;
}

namespace {
namespace complex_detail {

// An argument without suffix, such as a plain number, yields a result written with "i".
char own_suffix(const CxArg& a) { return a.suffix ? a.suffix : 'i'; }

// Suffixes that are present must agree; none at all means "i".
struct SuffixCheck {
  char seen = '\0';
  // Returns false on the first disagreement and leaves seen as it was; the callers turn that into
  // a Value error. A '\0' is accepted without being recorded, so "2j" after a plain 5 still sets
  // 'j'.
  bool add(char s) {
    if (!s) return true;
    if (seen && seen != s) return false;
    seen = s;
    return true;
  }
  char result() const { return seen ? seen : 'i'; }
};

// The finite check in fmt_complex makes this the common place where overflow in a computed result
// becomes Num, so the functions below do not test for it themselves.
Res<Value> text_of(Cx z, char suffix) {
  FN_TRY(std::string s, fmt_complex(z.re, z.im, suffix));
  return Value(s);
}

// (p + qi) / (r + si) = ((pr + qs) + (qr - ps)i) / (r^2 + s^2)
Res<Cx> divide(Cx num, Cx den) {
  // Example: 1 / i has num (1, 0) and den (0, 1), so d is 1 and the result is (0, -1), written
  // "-i".
  const double d = den.re * den.re + den.im * den.im;
  if (d == 0) return std::unexpected(CellError::Num);
  return Cx{(num.re * den.re + num.im * den.im) / d, (num.im * den.re - num.re * den.im) / d};
}

// These four follow from the addition theorems with cos(ib) = cosh b and sin(ib) = i sinh b. The
// minus in cos_of comes from i squared; cosh_of has none.
Cx sin_of(Cx z) { return {std::sin(z.re) * std::cosh(z.im), std::cos(z.re) * std::sinh(z.im)}; }
Cx cos_of(Cx z) { return {std::cos(z.re) * std::cosh(z.im), -std::sin(z.re) * std::sinh(z.im)}; }
Cx sinh_of(Cx z) { return {std::sinh(z.re) * std::cos(z.im), std::cosh(z.re) * std::sin(z.im)}; }
Cx cosh_of(Cx z) { return {std::cosh(z.re) * std::cos(z.im), std::sinh(z.re) * std::sin(z.im)}; }

bool is_zero(Cx z) { return z.re == 0 && z.im == 0; }

// The result is ln|z| plus i times the angle of z, the principal value. For -1 that is 0 and pi.
// Zero is refused first because its logarithm is not finite.
Res<Cx> ln_of(Cx z) {
  if (is_zero(z)) return std::unexpected(CellError::Num);
  return Cx{std::log(std::hypot(z.re, z.im)), std::atan2(z.im, z.re)};
}

// A one-argument function whose result is complex text with the argument's suffix.
template <class F>
Res<Value> unary(Args a, F f) {
  // f has to return a Res<Cx>, since FN_TRY unwraps it. Functions that cannot fail wrap their
  // value with ok.
  FN_TRY(CxArg x, cx_arg(a, 0));
  FN_TRY(Cx r, f(x.z));
  return text_of(r, own_suffix(x));
}

// A one-argument function whose result is a number.
template <class F>
Res<double> unary_num(Args a, F f) {
  FN_TRY(CxArg x, cx_arg(a, 0));
  // f may return a plain double or a Res<double>; both convert to the return type, which lets
  // imargument report its own error.
  return f(x.z);
}

Res<Value> complex(Args a) {
  FN_TRY(double re, util::num(a, 0));
  FN_TRY(double im, util::num(a, 1));
  char suffix = 'i';
  // An omitted or empty third argument keeps "i". The comparison is case-sensitive, so "J" gives
  // Value.
  if (!util::omitted(a, 2)) {
    FN_TRY(util::Text t, util::text(a, 2));
    if (t.view() == "j")
      suffix = 'j';
    else if (!t.empty() && t.view() != "i")
      return std::unexpected(CellError::Value);
  }
  return text_of({re, im}, suffix);
}

template <class F>
Res<Value> binary(Args a, F f) {
  FN_TRY(CxArg x, cx_arg(a, 0));
  FN_TRY(CxArg y, cx_arg(a, 1));
  SuffixCheck s;
  // Checked before f runs, so mixed letters give Value even where the division itself would fail
  // with Num.
  if (!s.add(x.suffix) || !s.add(y.suffix)) return std::unexpected(CellError::Value);
  FN_TRY(Cx r, f(x.z, y.z));
  return text_of(r, s.result());
}

// IMSUM and IMPRODUCT: ranges contribute their non-empty elements, a direct empty counts 0.
template <class Op>
Res<Value> im_fold(Args a, Cx acc, Op op) {
  SuffixCheck s;
  // Shared by both branches below; it updates acc and the suffix check by reference. The fold
  // stops at the first error it returns.
  auto take = [&](const Value& v) -> Res<void> {
    FN_TRY(CxArg x, cx_of(v));
    if (!s.add(x.suffix)) return std::unexpected(CellError::Value);
    acc = op(acc, x.z);
    return {};
  };
  for (const Arg& arg : a) {
    if (arg.value.is_array()) {
      for (const Value& v : arg.value.as_array().data()) {
        // Skipping matters for products: an empty cell taken as 0 would make the whole product 0.
        if (v.is_empty()) continue;
        auto r = take(v);
        if (!r) return std::unexpected(r.error());
      }
    } else {
      auto r = take(arg.value);
      if (!r) return std::unexpected(r.error());
    }
  }
  return text_of(acc, s.result());
}

// Repeated multiplication for small whole powers, polar form otherwise.
Res<Value> impower(Args a) {
  FN_TRY(CxArg x, cx_arg(a, 0));
  FN_TRY(double n, util::num(a, 1));
  const Cx z = x.z;
  Cx r;
  // Multiplication avoids the rounding of sines and cosines: (1+i)^2 comes out as exactly 2i. The
  // limit of 64 bounds the loop and keeps the cast to int in range. With n = 0 the loop does not
  // run and the result is 1.
  if (n == std::trunc(n) && std::fabs(n) <= 64 && !is_zero(z)) {
    Cx w{1, 0};
    for (int k = 0; k < static_cast<int>(std::fabs(n)); ++k) w = w.mul(z);
    // A negative power is the reciprocal of the positive one, so division by a vanishing w reports
    // Num.
    if (n < 0) {
      FN_TRY(w, divide({1, 0}, w));
    }
    r = w;
  } else if (is_zero(z)) {
    // A zero base has a value for positive exponents only; 0^0 and 0^-1 both give Num.
    if (!(n > 0)) return std::unexpected(CellError::Num);
    r = {0, 0};
  } else {
    // Raises the modulus to n and multiplies the angle by n, which also covers fractional
    // exponents.
    const double m = std::pow(std::hypot(z.re, z.im), n);
    const double t = n * std::atan2(z.im, z.re);
    r = {m * std::cos(t), m * std::sin(t)};
  }
  return text_of(r, own_suffix(x));
}

// Gives lambdas that cannot fail the same return type as divide and ln_of, as unary and binary
// expect.
auto ok(Cx z) { return Res<Cx>(z); }

}  // namespace complex_detail
}  // namespace

namespace kernels {
namespace cd = complex_detail;
// The expressions below are Res<Value> where the result is complex text and Res<double> where it
// is a number, so the macro has to take both.
FN_EXPR_KERNEL(complex, cd::complex(args))
FN_EXPR_KERNEL(imabs, cd::unary_num(args, [](Cx z) { return std::hypot(z.re, z.im); }))
FN_EXPR_KERNEL(imaginary, cd::unary_num(args, [](Cx z) { return z.im; }))
FN_EXPR_KERNEL(imreal, cd::unary_num(args, [](Cx z) { return z.re; }))
FN_EXPR_KERNEL(imargument, cd::unary_num(args, [](Cx z) -> util::Res<double> {
          // The angle of zero is undefined, yet atan2(0, 0) would quietly return a number.
          if (cd::is_zero(z)) return std::unexpected(CellError::Div0);
          return std::atan2(z.im, z.re);
        }))
FN_EXPR_KERNEL(imconjugate, cd::unary(args, [](Cx z) { return cd::ok({z.re, -z.im}); }))
FN_EXPR_KERNEL(imcos, cd::unary(args, [](Cx z) { return cd::ok(cd::cos_of(z)); }))
FN_EXPR_KERNEL(imcosh, cd::unary(args, [](Cx z) { return cd::ok(cd::cosh_of(z)); }))
FN_EXPR_KERNEL(imsin, cd::unary(args, [](Cx z) { return cd::ok(cd::sin_of(z)); }))
FN_EXPR_KERNEL(imsinh, cd::unary(args, [](Cx z) { return cd::ok(cd::sinh_of(z)); }))
FN_EXPR_KERNEL(imtan, cd::unary(args, [](Cx z) { return cd::divide(cd::sin_of(z), cd::cos_of(z)); }))
FN_EXPR_KERNEL(imcot, cd::unary(args, [](Cx z) { return cd::divide(cd::cos_of(z), cd::sin_of(z)); }))
FN_EXPR_KERNEL(imsec, cd::unary(args, [](Cx z) { return cd::divide({1, 0}, cd::cos_of(z)); }))
FN_EXPR_KERNEL(imcsc, cd::unary(args, [](Cx z) { return cd::divide({1, 0}, cd::sin_of(z)); }))
FN_EXPR_KERNEL(imsech, cd::unary(args, [](Cx z) { return cd::divide({1, 0}, cd::cosh_of(z)); }))
FN_EXPR_KERNEL(imcsch, cd::unary(args, [](Cx z) { return cd::divide({1, 0}, cd::sinh_of(z)); }))
FN_EXPR_KERNEL(imexp, cd::unary(args, [](Cx z) {
          // Uses e^(a+bi) = e^a (cos b + i sin b). A large real part makes m infinite, which
          // text_of reports as Num.
          const double m = std::exp(z.re);
          return cd::ok({m * std::cos(z.im), m * std::sin(z.im)});
        }))
FN_EXPR_KERNEL(imln, cd::unary(args, cd::ln_of))
FN_EXPR_KERNEL(imlog10, cd::unary(args, [](Cx z) -> util::Res<Cx> {
          // A change of base divides both parts by ln 10, since the angle is scaled along with the
          // modulus. For 100 the real part is 4.60517 / 2.302585 = 2.
          FN_TRY(Cx l, cd::ln_of(z));
          return Cx{l.re / 2.302585092994046, l.im / 2.302585092994046};
        }))
FN_EXPR_KERNEL(imlog2, cd::unary(args, [](Cx z) -> util::Res<Cx> {
          FN_TRY(Cx l, cd::ln_of(z));
          return Cx{l.re / 0.6931471805599453, l.im / 0.6931471805599453};
        }))
FN_EXPR_KERNEL(imsqrt, cd::unary(args, [](Cx z) {
          if (cd::is_zero(z)) return cd::ok({0, 0});
          // Halving the angle picks the principal root. For 3+4i the modulus is 5, r is 2.236 and
          // t is 0.4636, which gives 2+i.
          const double r = std::pow(std::hypot(z.re, z.im), 0.5);
          const double t = std::atan2(z.im, z.re) / 2;
          return cd::ok({r * std::cos(t), r * std::sin(t)});
        }))
FN_EXPR_KERNEL(impower, cd::impower(args))
FN_EXPR_KERNEL(imdiv, cd::binary(args, [](Cx x, Cx y) { return cd::divide(x, y); }))
FN_EXPR_KERNEL(imsub, cd::binary(args, [](Cx x, Cx y) { return cd::ok({x.re - y.re, x.im - y.im}); }))
FN_EXPR_KERNEL(imsum, cd::im_fold(args, Cx{0, 0}, [](Cx x, Cx y) { return x.add(y); }))
FN_EXPR_KERNEL(improduct, cd::im_fold(args, Cx{1, 0}, [](Cx x, Cx y) { return x.mul(y); }))
}  // namespace kernels

}  // namespace functions::engineering
