// FIXED, DOLLAR, BAHTTEXT, VALUE, NUMBERVALUE, VALUETOTEXT and ARRAYTOTEXT.
#include <charconv>
#include <cmath>

#include "core/parse.h"
#include "core/text.h"
#include "functions/text.h"

namespace functions::text {

namespace {
namespace convert_detail {

using util::Res;
using core::value::Text;

// Turns numbers into formatted, spelled-out or literal text and reads numbers back out of text. A
// call enters through convert_kernels, where the kernel template runs one function returning Res
// and passes its value or error to util::finish. FIXED and DOLLAR go through rounded and then
// format_fixed; BAHTTEXT rounds to two decimals itself and spells both halves of the printed
// number with thai_number. format_fixed drops the sign, so its callers add their own.
std::unexpected<CellError> fail(CellError e = CellError::Value) { return std::unexpected(e); }

// The Thai words: digits 0..9, places 1 (units, no word) .. 6 (hundred thousands).
constexpr std::string_view kThaiDigit[10] = {"ศูนย์", "หนึ่ง", "สอง", "สาม", "สี่", "ห้า", "หก", "เจ็ด", "แปด", "เก้า"};
// Indexed by the place counted from the right of a six-digit group, starting at 1, so slot 0 is a
// filler.
constexpr std::string_view kThaiPlace[7] = {"", "", "สิบ", "ร้อย", "พัน", "หมื่น", "แสน"};
constexpr std::string_view kThaiMillion = "ล้าน";
constexpr std::string_view kThaiOneAfter = "เอ็ด";
constexpr std::string_view kThaiTwenty = "ยี่สิบ";
constexpr std::string_view kThaiBaht = "บาท";
constexpr std::string_view kThaiSatang = "สตางค์";
constexpr std::string_view kThaiExact = "ถ้วน";
constexpr std::string_view kThaiMinus = "ลบ";

// A format or mode argument: finite, within 2^53, truncated.
Res<double> whole_arg(Args args, std::size_t i) {
  FN_TRY(double x, util::num(args, i));
  if (!std::isfinite(x) || std::fabs(x) > util::kTwo53) return fail(CellError::Num);
  return std::trunc(x);
}

// VALUETOTEXT/ARRAYTOTEXT format: absent or 0 concise, 1 strict.
Res<bool> strict_format(Args args, std::size_t i) {
  if (i >= args.size()) return false;
  FN_TRY(double f, whole_arg(args, i));
  if (f != 0 && f != 1) return fail();
  return f == 1;
}

// FIXED and DOLLAR: the number rounded to its decimals (2 by default, at most 127,
// at least -308); huge or non-finite results give #NUM!.
struct Rounded {
  double value;
  int decimals;
};
// Limits the decimals, rounds, then tests the size of the result. format_fixed depends on these
// limits: below 1e300 a number has at most 300 whole digits, and with a point and 127 decimals
// that is 428 characters, inside its 800-byte buffer.
Res<Rounded> rounded(Args args) {
  FN_TRY(double x, util::num(args, 0));
  FN_TRY(double d, util::opt_num(args, 1, 2));
  d = std::trunc(d);
  // Written as a negated comparison so that NaN fails as well; together with the lower clamp it
  // keeps the casts to int in range.
  if (!(d <= 127)) return fail();
  if (d < -308) d = -308;
  double r = util::round_half_away(x, static_cast<int>(d));
  if (!std::isfinite(r) || std::fabs(r) >= 1e300) return fail(CellError::Num);
  return Rounded{r, static_cast<int>(d)};
}

Res<Value> fixed(Args args) {
  FN_TRY(Rounded r, rounded(args));
  FN_TRY(bool no_commas, util::opt_bool(args, 2, false));
  std::string t = format_fixed(r.decimals, !no_commas, r.value);
  // The sign is taken from the rounded value, so -0.001 at two decimals gives 0.00 and not -0.00.
  return Value(r.value < 0 ? "-" + t : t);
}

Res<Value> dollar(Args args) {
  FN_TRY(Rounded r, rounded(args));
  std::string t = format_fixed(r.decimals, true, r.value);
  return Value(r.value < 0 ? "($" + t + ")" : "$" + t);
}

Res<Value> bahttext(Args args) {
  FN_TRY(double x, util::num(args, 0));
  double r = util::round_half_away(x, 2);
  if (!std::isfinite(r)) return fail(CellError::Num);
  std::string digits = format_fixed(2, false, r);
  std::size_t dot = digits.find('.');
  std::string_view baht = std::string_view(digits).substr(0, dot);
  std::string_view satang = std::string_view(digits).substr(dot + 1);
  bool has_baht = baht.find_first_not_of('0') != std::string_view::npos;
  bool has_satang = satang.find_first_not_of('0') != std::string_view::npos;
  std::string out;
  if (r < 0 && (has_baht || has_satang)) out += kThaiMinus;
  // Zero takes this branch too and reads as zero baht with the closing word for an exact amount;
  // 0.25 goes to the other branch and names satang alone.
  if (has_baht || !has_satang) {
    out += thai_number(baht);
    out += kThaiBaht;
    if (has_satang) {
      out += thai_number(satang);
      out += kThaiSatang;
    } else {
      out += kThaiExact;
    }
  } else {
    out += thai_number(satang);
    out += kThaiSatang;
  }
  return Value(std::move(out));
}

Res<Value> value_fn(Args args) {
  Value v = args[0].value.scalar();
  switch (v.kind()) {
    case core::value::Kind::Empty: return Value(0.0);
    case core::value::Kind::Number: return v;
    case core::value::Kind::Error: return fail(v.as_error());
    case core::value::Kind::Text: {
      // Dates are read in the 1900 system whatever the workbook uses.
      auto n = core::parse::parse_numeric(core::text::trim(v.as_text()), false);
      if (!n) return fail();
      if (!std::isfinite(n->value)) return fail(CellError::Num);
      // Adding 0.0 turns negative zero into plain zero and leaves other values as they are.
      return Value(n->value + 0.0);
    }
    default: return fail();
  }
}

Res<Value> valuetotext(Args args) {
  FN_TRY(bool strict, strict_format(args, 1));
  return check_len(value_text(args[0].value.scalar(), strict));
}

// Walks the array row by row. For the rows 1, 2 and 3, 4 the strict form is {1,2;3,4}, with a
// semicolon before the first cell of a later row, while the concise form is 1, 2, 3, 4 and does
// not show where rows end.
Res<Value> arraytotext(Args args) {
  FN_TRY(bool strict, strict_format(args, 1));
  auto arr = util::as_array(args[0].value);
  std::string out;
  if (strict) out.push_back('{');
  for (std::uint64_t r = 0; r < arr.rows(); ++r) {
    for (std::uint64_t c = 0; c < arr.cols(); ++c) {
      if (r || c) out += strict ? (c ? "," : ";") : ", ";
      out += value_text(arr.at(r, c), strict);
      // Tested after each cell so that a large array stops early instead of building its whole
      // text before check_len sees it.
      if (out.size() > kMaxJoinBytes) return fail();
    }
  }
  if (strict) out.push_back('}');
  if (out.size() > kMaxJoinBytes) return fail();
  return check_len(std::move(out));
}

template <Res<Value> (*F)(Args)>
Value kernel(Args args, Ctx&) {
  return util::finish(F(args));
}

}  // namespace convert_detail
}  // namespace

namespace convert_kernels {
Value value(Args args, Ctx& ctx) { return convert_detail::kernel<convert_detail::value_fn>(args, ctx); }
Value numbervalue(Args args, Ctx& ctx) { return convert_detail::kernel<text::numbervalue>(args, ctx); }
Value fixed(Args args, Ctx& ctx) { return convert_detail::kernel<convert_detail::fixed>(args, ctx); }
Value dollar(Args args, Ctx& ctx) { return convert_detail::kernel<convert_detail::dollar>(args, ctx); }
Value bahttext(Args args, Ctx& ctx) { return convert_detail::kernel<convert_detail::bahttext>(args, ctx); }
Value valuetotext(Args args, Ctx& ctx) { return convert_detail::kernel<convert_detail::valuetotext>(args, ctx); }
Value arraytotext(Args args, Ctx& ctx) { return convert_detail::kernel<convert_detail::arraytotext>(args, ctx); }
}  // namespace convert_kernels

// Negative decimals print no fraction: rounding to tens or hundreds is the caller's job and must
// come before this call.
std::string format_fixed(int decimals, bool commas, double x) {
  char buf[800];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed, std::max(decimals, 0));
  std::string_view s(buf, res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - buf) : 0);
  std::size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string out;
  out.reserve(s.size() + whole.size() / 3);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    std::size_t right = whole.size() - i;
    // right counts the digits still to be written, this one included. In 1234567 it is 6 at the
    // digit 2 and 3 at the digit 5, which gives 1,234,567.
    if (commas && i > 0 && right % 3 == 0) out.push_back(',');
    out.push_back(whole[i]);
  }
  if (dot != std::string_view::npos) out.append(s.substr(dot));
  return out;
}

// Cuts the digits into groups of six from the right and joins them with the word for million.
// Seven digits make first = 1, so 1234567 is read as 1 and 234567. Leading zeros and characters
// that are not digits are dropped.
std::string thai_number(std::string_view text) {
  using namespace convert_detail;
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits.push_back(c);
  if (digits.empty()) return std::string(kThaiDigit[0]);
  std::string out;
  std::size_t first = digits.size() % 6;
  if (first == 0) first = 6;
  for (std::size_t g = 0; g < digits.size(); g = g == 0 ? first : g + 6) {
    std::string_view group = std::string_view(digits).substr(g, g == 0 ? first : 6);
    // True when a digit left of the units in this group is non-zero, which selects the special
    // word for a final one: 11 and 101 qualify, 1 does not.
    bool higher = group.substr(0, group.size() - 1).find_first_not_of('0') != std::string_view::npos;
    for (std::size_t i = 0; i < group.size(); ++i) {
      int d = group[i] - '0';
      std::size_t place = group.size() - i;
      if (d == 0) continue;
      if (d == 1 && place == 1) out += higher ? kThaiOneAfter : kThaiDigit[1];
      else if (d == 1 && place == 2) out += kThaiPlace[2];
      else if (d == 2 && place == 2) out += kThaiTwenty;
      else {
        out += kThaiDigit[d];
        out += kThaiPlace[place];
      }
    }
    // Added after each group but the last, even one of all zeros, because the word stands for the
    // six places that follow.
    if (g + group.size() < digits.size()) out += kThaiMillion;
  }
  return out;
}

// Strict form quotes text and doubles the quotes inside it, so a"b becomes "a""b". An array gives
// the text of its scalar, and an empty value gives empty text in both forms.
std::string value_text(const Value& v, bool strict) {
  switch (v.kind()) {
    case core::value::Kind::Number: return core::value::number_to_text(v.as_number());
    case core::value::Kind::Error: return std::string(core::value::error_literal(v.as_error()));
    case core::value::Kind::Bool: return v.as_bool() ? "TRUE" : "FALSE";
    case core::value::Kind::Text: {
      if (!strict) return std::string(v.as_text());
      std::string out = "\"";
      for (char c : v.as_text()) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
      }
      out.push_back('"');
      return out;
    }
    case core::value::Kind::Array: return value_text(v.scalar(), strict);
    case core::value::Kind::Empty: break;
  }
  return {};
}

// Rewrites the input with a point as decimal mark and no group marks, then lets parse_numeric read
// it. With a comma as decimal mark and a point as group mark, 1.234,5% becomes 1234.5 and then
// 12.345.
util::Res<Value> numbervalue(Args args) {
  using namespace convert_detail;
  FN_TRY(Text text, util::text(args, 0));
  char32_t dec = '.', group = ',';
  if (args.size() >= 2) {
    FN_TRY(Text d, util::text(args, 1));
    if (d.empty()) return fail();
    std::size_t i = 0;
    dec = core::text::next_cp(d.view(), i);
  }
  if (args.size() >= 3) {
    FN_TRY(Text g, util::text(args, 2));
    if (g.empty()) return fail();
    std::size_t i = 0;
    group = core::text::next_cp(g.view(), i);
  }
  if (dec == group) return fail();

  // White space goes wherever it stands before anything else is looked at.
  std::u32string chars;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = core::text::next_cp(text.view(), i);
    if (!core::text::is_white_space(c)) chars.push_back(c);
  }
  // Blank text counts as 0, but a lone % does not: it leaves plain empty and fails below.
  if (chars.empty()) return Value(0.0);
  int percents = 0;
  while (!chars.empty() && chars.back() == '%') {
    chars.pop_back();
    ++percents;
  }
  std::string plain;
  bool seen_dec = false;
  for (char32_t c : chars) {
    if (c == dec) {
      if (seen_dec) return fail();
      seen_dec = true;
      plain.push_back('.');
    } else if (c == group) {
      if (seen_dec) return fail();
    } else {
      core::text::append_utf8(plain, c);
    }
  }
  auto n = core::parse::parse_numeric(plain, false);
  if (!n || plain.empty()) return fail();
  double x = n->value;
  for (int k = 0; k < percents; ++k) x /= 100;
  if (!std::isfinite(x)) return fail(CellError::Num);
  return Value(x + 0.0);
}

}  // namespace functions::text
