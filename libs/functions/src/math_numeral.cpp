// Roman numerals in five styles, and digits in radices 2 to 36.
#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "functions/math.h"
#include "functions/util.h"
#include "math_kernels.h"

namespace functions::math {

namespace {
namespace numeral_detail {

using util::Res;

struct Letter {
  char ch;
  std::uint32_t value;
};
// Must stay in ascending order: roman_tokens pairs each letter with the later ones, and its
// unsigned differences would wrap otherwise.
constexpr Letter kLetters[] = {{'I', 1}, {'V', 5}, {'X', 10}, {'L', 50}, {'C', 100}, {'D', 500}, {'M', 1000}};
// Indexed by form, from the classic 0 to the most concise 4.
constexpr std::uint32_t kRatioLimit[] = {10, 20, 50, 100, 1000};

// Accepts both cases. 0 means "not a Roman letter", which arabic uses to reject its input.
std::uint32_t letter_value(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  for (const auto& l : kLetters)
    if (l.ch == c) return l.value;
  return 0;
}

// Rules out pairs that merely spell an existing letter, such as V before X, where 10 - 5 is V
// again.
bool is_letter_value(std::uint32_t v) {
  return std::any_of(std::begin(kLetters), std::end(kLetters), [v](const Letter& l) { return l.value == v; });
}

// 99 lies above every radix that decimal accepts, so its digit test rejects unknown characters
// without a separate check.
int digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A') + 10;
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a') + 10;
  return 99;
}

}  // namespace numeral_detail
}  // namespace

// Subtractive pairs s-b are allowed when value(b) / value(s) stays within the form's
// ratio limit (I, X, C in every form; V, L, D from form 1) and the difference is not
// itself a letter.
std::vector<RomanToken> roman_tokens(int form) {
  using numeral_detail::kLetters;
  std::vector<RomanToken> toks;
  for (const auto& l : kLetters) toks.push_back({std::string(1, l.ch), l.value});
  const std::uint32_t limit = numeral_detail::kRatioLimit[std::clamp(form, 0, 4)];
  for (std::size_t si = 0; si + 1 < std::size(kLetters); ++si) {
    const auto& s = kLetters[si];
    bool one_like = s.ch == 'I' || s.ch == 'X' || s.ch == 'C';
    for (std::size_t bi = si + 1; bi < std::size(kLetters); ++bi) {
      const auto& b = kLetters[bi];
      std::uint32_t r = b.value / s.value;
      // Form 0 yields the six classic pairs: IV, IX, XL, XC, CD and CM. Form 1 allows a ratio of
      // 20 and adds VL, VC, LD and LM. IL has ratio 50 and appears from form 2.
      bool ok = one_like ? r <= (form == 0 ? 10 : limit) : (form != 0 && r <= limit);
      if (!ok || numeral_detail::is_letter_value(b.value - s.value)) continue;
      toks.push_back({std::string{s.ch, b.ch}, b.value - s.value});
    }
  }
  // roman takes the first token that fits, so the order must run from the largest value down; on
  // equal values the shorter text comes first.
  std::stable_sort(toks.begin(), toks.end(), [](const RomanToken& x, const RomanToken& y) {
    if (x.value != y.value) return x.value > y.value;
    return x.text.size() < y.text.size();
  });
  return toks;
}

namespace impl {

using numeral_detail::Res;

Value roman(Args a, Ctx&) {
  auto r = [&]() -> Res<Value> {
    FN_TRY(double x, util::num(a, 0));
    double form = 0;
    if (a.size() >= 2) {
      Value f = a[1].value.scalar();
      // A boolean is mapped directly: TRUE selects the classic form 0 and FALSE form 4.
      if (f.is_bool()) {
        form = f.as_bool() ? 0 : 4;
      } else {
        FN_TRY(double v, util::num(a, 1));
        form = std::trunc(v);
      }
    }
    double n = std::trunc(x);
    // The negated ranges reject NaN as well and make the integer casts below valid. 0 is accepted
    // and gives an empty text.
    if (!(n >= 0 && n <= 3999) || !(form >= 0 && form <= 4)) return std::unexpected(CellError::Value);
    auto toks = roman_tokens(static_cast<int>(form));
    std::string out;
    auto rest = static_cast<std::uint32_t>(n);
    // Greedy: after each token the search restarts from the largest. The token for 1 guarantees
    // progress. 499 becomes CDXCIX in form 0 and LDVLIV in form 1, but a single ID in form 4.
    while (rest > 0) {
      for (const auto& t : toks) {
        if (t.value <= rest) {
          out += t.text;
          rest -= t.value;
          break;
        }
      }
    }
    return Value(out);
  }();
  return util::finish(r);
}

// Letter values summed left to right, subtracted when the next letter is larger.
Value arabic(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(auto t, util::text(a, 0));
    std::string_view s = core::text::trim(t.view());
    if (core::text::char_count(s) >= 256) return std::unexpected(CellError::Value);
    bool neg = false;
    // One leading minus is accepted and counts towards the length limit; a second one fails the
    // letter check.
    if (!s.empty() && s[0] == '-') {
      neg = true;
      s.remove_prefix(1);
    }
    for (char c : s)
      if (numeral_detail::letter_value(c) == 0) return std::unexpected(CellError::Value);
    double sum = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      double v = numeral_detail::letter_value(s[i]);
      // Just the next letter is compared, so irregular spellings are accepted: IIX gives 1 - 1 +
      // 10 = 10. MCMXCIV gives 1000 - 100 + 1000 - 10 + 100 - 1 + 5 = 1994. Empty text gives 0.
      if (i + 1 < s.size() && numeral_detail::letter_value(s[i + 1]) > v) sum -= v;
      else sum += v;
    }
    return neg ? -sum : sum;
  }();
  return util::finish(r);
}

Value base(Args a, Ctx&) {
  auto r = [&]() -> Res<Value> {
    FN_TRY(double x, util::num(a, 0));
    FN_TRY(double radix, util::num(a, 1));
    FN_TRY(double len, util::opt_num(a, 2, 0));
    x = std::trunc(x), radix = std::trunc(radix), len = std::trunc(len);
    if (!(x >= 0 && x < util::kTwo53) || !(radix >= 2 && radix <= 36) || !(len >= 0 && len <= 255))
      return std::unexpected(CellError::Num);
    auto n = static_cast<std::uint64_t>(x);
    auto b = static_cast<std::uint64_t>(radix);
    std::string digits;
    // The body runs at least once, so 0 produces the digit "0" instead of an empty text.
    do {
      digits += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % b];
      n /= b;
    } while (n > 0);
    while (digits.size() < static_cast<std::size_t>(len)) digits += '0';
    // Digits were produced lowest first, so zeros appended at the end become leading ones here.
    // For 7 in radix 2 with length 5, "111" grows to "11100" and turns into "00111". A longer
    // number is not cut to the length.
    std::reverse(digits.begin(), digits.end());
    return Value(digits);
  }();
  return util::finish(r);
}

// value = value * radix + digit, left to right
Value decimal(Args a, Ctx&) {
  auto r = [&]() -> Res<double> {
    FN_TRY(auto t, util::text(a, 0));
    FN_TRY(double radix, util::num(a, 1));
    radix = std::trunc(radix);
    if (!(radix >= 2 && radix <= 36)) return std::unexpected(CellError::Num);
    // The length is measured before trimming, so surrounding spaces count here, whereas arabic
    // trims first.
    if (core::text::char_count(t.view()) > 255) return std::unexpected(CellError::Num);
    std::string_view s = core::text::trim(t.view());
    double v = 0;
    // next_cp moves i forward, which is why the loop header has no increment. "FF" in radix 16
    // gives 15, then 15 * 16 + 15 = 255; empty text gives 0.
    for (std::size_t i = 0; i < s.size();) {
      char32_t c = core::text::next_cp(s, i);
      int d = numeral_detail::digit_value(c);
      if (d >= radix) return std::unexpected(CellError::Num);
      v = v * radix + d;
    }
    // One test after the loop is enough: v does not decrease from digit to digit, and a very long
    // input that overflows to infinity fails it too.
    if (v >= util::kTwo53) return std::unexpected(CellError::Num);
    return v;
  }();
  return util::finish(r);
}

}  // namespace impl
}  // namespace functions::math
