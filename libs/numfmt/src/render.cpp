/*
 * Turns a parsed format section and a value into display text, plus the byte position of an
 * optional fill character. Numbers are first scaled for percent signs and scaling commas, then
 * take one of two paths: plain sections write their digits straight into the output in a second
 * walk over the tokens, while fractions fill per-token slots that are joined at the end. Both
 * paths share one set of scratch buffers per thread, so slots must be reset to the token count
 * before the fraction code runs. Dates, text and general values need no slots and append token by
 * token.
 */
#include "numfmt/render.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/date.h"
#include "core/text.h"
#include "numfmt/decimal.h"

namespace numfmt::render {

namespace {
namespace render_detail {

using parse::DatePart;
using parse::Section;
using parse::Tok;
using parse::TokKind;
using i128 = __int128;

// Reused between calls on one thread so the hot path does not allocate.
struct Scratch {
  Slots slots;
  decimal::Fixed fixed;
  std::vector<std::size_t> int_ph, num_ph, den_ph;
  std::string digits;
};
// The same object is handed out for each call on a thread, so its contents last only until the
// next number is rendered there. A caller must not hold views into it across such a call.
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

void append_uint(std::string& out, std::uint64_t v) {
  // A 64-bit unsigned value has at most 20 decimal digits, so the buffer cannot be too short and
  // the error code needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The width is a minimum: 7 at width 2 gives 07, while 123 at width 2 stays 123.
void append_padded(std::string& out, std::uint64_t v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  auto n = static_cast<int>(r.ptr - buf);
  if (width > n) out.append(static_cast<std::size_t>(width - n), '0');
  out.append(buf, r.ptr);
}

void digit_indices_into(const std::vector<Tok>& toks, std::size_t from, std::size_t to,
                        std::vector<std::size_t>& out) {
  out.clear();
  // Clamping lets callers pass an end beyond the last token.
  to = std::min(to, toks.size());
  for (std::size_t i = from; i < to; ++i)
    if (toks[i].kind == TokKind::Digit) out.push_back(i);
}

// x * 10^(sign * k) in steps whose powers of ten are exact.
double scale_pow10(double x, int k, bool up) {
  // 1e22 is the largest power of ten a double holds exactly, which is why a step covers at most 22
  // powers. A shift of 40 is done as 22 and then 18.
  static constexpr double kPow[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Zero and infinity no longer change under scaling, so the loop stops early on them, and on NaN.
  while (k > 0 && x != 0 && std::isfinite(x)) {
    int step = std::min(k, 22);
    // Scaling down divides by an exact power rather than multiplying by a negative power, which a
    // double could not hold exactly.
    x = up ? x * kPow[step] : x / kPow[step];
    k -= step;
  }
  return x;
}

// Writes the token slots of a number section into out.
void assemble(const Section& sec, const Slots& slots, Out& out) {
  const auto& toks = sec.tokens;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    // The prefix is written for each token, including kinds that produce no text of their own.
    out.text += slots.prefix[i];
    const Tok& t = toks[i];
    switch (t.kind) {
      case TokKind::Literal:
        // The flag has to be tested first, because the literal slot may still hold a string from
        // an earlier call; resetting the slots clears the flags but not those strings.
        out.text += slots.replaced[i] ? std::string_view(slots.literal[i]) : std::string_view(t.text);
        break;
      case TokKind::Percent:
        out.text += '%';
        break;
      case TokKind::Digit:
      case TokKind::Point:
      case TokKind::Exponent:
      case TokKind::Slash:
      case TokKind::FixedDenom:
        out.text += slots.text[i];
        break;
      case TokKind::Fill:
        // The first fill in a section wins. Its position is the byte length of the text written so
        // far.
        if (!out.fill) out.fill = Fill{t.fill, out.text.size()};
        break;
      default:
        break;
    }
  }
}

bool any_digit_is(const std::vector<Tok>& toks, std::span<const std::size_t> ph, char c) {
  return std::any_of(ph.begin(), ph.end(), [&](std::size_t i) { return toks[i].digit == c; });
}

// Best rational approximation of f with denominator at most maxd, by continued fractions.
void best_fraction(double f, std::int64_t maxd, double& num, double& den) {
  if (f == 0) {
    num = 0, den = 1;
    return;
  }
  if (f >= 1e15) {
    num = std::round(f), den = 1;
    return;
  }
  // h1/k1 is the latest convergent and h2/k2 the one before it, seeded with 1/0 and 0/1 so that
  // the first step yields floor(f)/1.
  i128 h1 = 1, h2 = 0, k1 = 0, k2 = 1;
  bool any = false;
  double r = f;
  for (int step = 0; step < 63; ++step) {
    double a = std::floor(r);
    if (a > 1e15) break;
    auto ai = static_cast<i128>(a);
    i128 k = ai * k1 + k2;
    // The state is left at the last convergent whose denominator still fits, which the step after
    // the loop relies on.
    if (k > maxd) break;
    i128 h = ai * h1 + h2;
    h2 = h1, h1 = h, k2 = k1, k1 = k;
    any = true;
    double rem = r - a;
    // A remainder this small counts as an exact hit. Stopping here also avoids dividing by zero in
    // the next line.
    if (rem < 1e-12) break;
    r = 1 / rem;
  }
  if (!any) {
    num = std::round(f), den = 1;
    return;
  }
  num = static_cast<double>(h1), den = static_cast<double>(k1);
  // The largest multiple of the last convergent that still fits may lie closer than the convergent
  // itself. For f = 0.14159265 and maxd = 99 the loop stops at 1/7, because the next denominator
  // would be 106. Here j = (99 - 1) / 7 = 14 gives 14/99, which is nearer than 1/7 and is taken.
  i128 j = (maxd - k2) / k1;
  if (j > 0) {
    double hs = static_cast<double>(h2 + j * h1), ks = static_cast<double>(k2 + j * k1);
    if (std::fabs(hs / ks - f) < std::fabs(num / den - f)) num = hs, den = ks;
  }
}

// Expects slots already reset to the token count and a section that contains a Slash token, since
// the slash index is used to write a slot. Works out the whole part, numerator and denominator
// first, then spreads their digits over the placeholders and joins the slots.
void render_fraction(const Section& sec, double x, Scratch& sc, Out& out) {
  const auto& toks = sec.tokens;
  Slots& slots = sc.slots;
  std::size_t slash = 0;
  while (slash < toks.size() && toks[slash].kind != TokKind::Slash) ++slash;
  // Numerator: the run of adjacent placeholders ending nearest before the slash.
  std::size_t num_end = slash;
  while (num_end > 0 && toks[num_end - 1].kind != TokKind::Digit) --num_end;
  // For tokens # space ? ? / ? ? the slash is at 4, so the numerator is tokens 2 to 3 and the
  // placeholder at 0 is left for the whole part.
  std::size_t num_start = num_end;
  while (num_start > 0 && toks[num_start - 1].kind == TokKind::Digit) --num_start;
  digit_indices_into(toks, 0, num_start, sc.int_ph);
  digit_indices_into(toks, num_start, num_end, sc.num_ph);
  sc.den_ph.clear();
  double den = 0;
  bool fixed_den = false;
  std::size_t end = slash;  // last token of the fraction
  if (slash + 1 < toks.size() && toks[slash + 1].kind == TokKind::FixedDenom) {
    fixed_den = true;
    end = slash + 1;
    den = 0;
    for (char c : toks[slash + 1].text) {
      // Accumulation stops once the value passes 1e9, so a long digit run cannot grow without
      // limit; the value is then capped to 1e9.
      den = den * 10 + (c - '0');
      if (den > 1e9) break;
    }
    den = std::min(den, 1e9);
    // The denominator is used as a divisor below, so zero is replaced by one.
    if (den == 0) den = 1;
  } else {
    // Literals between the slash and the denominator are stepped over here but still appear in the
    // output.
    std::size_t j = slash + 1;
    while (j < toks.size() && toks[j].kind == TokKind::Literal) ++j;
    while (j < toks.size() && toks[j].kind == TokKind::Digit) sc.den_ph.push_back(j++);
    if (!sc.den_ph.empty()) end = sc.den_ph.back();
  }
  const bool has_int = !sc.int_ph.empty();
  // Without whole-part placeholders the entire value goes into the fraction, so 2.5 with ?/?
  // becomes 5/2.
  double whole = has_int ? std::floor(x) : 0;
  double frac = has_int ? x - whole : x;
  double num = 0;
  if (fixed_den) {
    // A fixed denominator is not reduced: 0.3 over 8 rounds 2.4 to 2 and prints as 2/8.
    num = std::round(frac * den);
  } else {
    // The number of denominator placeholders sets the largest denominator: two allow up to 99,
    // three up to 999, with seven digits as the ceiling.
    int k = std::clamp(static_cast<int>(sc.den_ph.size()), 1, 7);
    std::int64_t maxd = 1;
    for (int i = 0; i < k; ++i) maxd *= 10;
    best_fraction(frac, maxd - 1, num, den);
  }
  // Rounding can lift the fraction to a full unit. For 1.99 over a fixed 8 the numerator rounds
  // from 7.92 to 8, so the whole part becomes 2 and the numerator 0.
  if (has_int && num >= den) {
    whole += std::floor(num / den);
    num = std::fmod(num, den);
  }
  std::string& wd = sc.digits;
  wd.clear();
  // A whole part of zero leaves the digit string empty, so the placeholders decide whether a zero
  // is shown.
  if (whole >= 1) {
    decimal::fixed(0, whole, sc.fixed);
    wd = sc.fixed.int_digits;
  }
  const std::size_t last_int = has_int ? sc.int_ph.back() : 0;
  // With nothing left over, the fraction disappears unless a 0 placeholder in the numerator
  // demands it. The value 3 with # ?/? prints 3 followed by four spaces, for the gap, numerator,
  // slash and denominator, which keeps columns aligned. With # in place of each ? those four
  // tokens vanish.
  if (num == 0 && has_int && !any_digit_is(toks, sc.num_ph, '0')) {
    fill_int(toks, sc.int_ph, wd, sec.grouping, true, slots);
    bool spaces = any_digit_is(toks, sc.int_ph, '?') || any_digit_is(toks, sc.num_ph, '?') ||
                  any_digit_is(toks, sc.den_ph, '?');
    blank_range(toks, last_int + 1, end + 1, spaces, slots);
    assemble(sec, slots, out);
    return;
  }
  if (has_int) {
    // A zero numerator gets this far only when it has a 0 placeholder. The zero whole part is then
    // forced out as well, unless its last placeholder is #.
    bool show_zero = wd.empty() && num == 0 && toks[last_int].digit != '#';
    fill_int(toks, sc.int_ph, wd, sec.grouping, show_zero, slots);
    bool digit_shown = false;
    for (std::size_t i : sc.int_ph)
      for (char c : slots.text[i]) digit_shown |= c >= '0' && c <= '9';
    // The separator between whole part and numerator makes no sense without a whole number, so it
    // is blanked too: 0.5 with # #/# gives 1/2 with no leading space.
    if (!digit_shown) {
      bool spaces = any_digit_is(toks, sc.int_ph, '?') || any_digit_is(toks, sc.num_ph, '?');
      blank_range(toks, last_int + 1, num_start, spaces, slots);
    }
  }
  std::string nd;
  if (num == 0) {
    nd = "0";
  } else {
    decimal::fixed(0, num, sc.fixed);
    nd = sc.fixed.int_digits;
  }
  // The numerator is not grouped with commas, and a zero is forced so that it cannot come out
  // empty.
  fill_int(toks, sc.num_ph, nd, false, true, slots);
  slots.text[slash] = "/";
  std::string dd;
  append_uint(dd, static_cast<std::uint64_t>(den));
  if (fixed_den) {
    // Taken from the computed value rather than the token text, so leading zeros in the format are
    // dropped.
    slots.text[slash + 1] = dd;
  } else {
    auto zeros = static_cast<std::size_t>(
        std::count_if(sc.den_ph.begin(), sc.den_ph.end(), [&](std::size_t i) { return toks[i].digit == '0'; }));
    if (dd.size() < zeros) dd.insert(0, zeros - dd.size(), '0');
    std::size_t pos = 0;
    for (std::size_t k = 0; k < sc.den_ph.size(); ++k) {
      std::string& s = slots.text[sc.den_ph[k]];
      if (pos < dd.size()) {
        std::size_t take = k + 1 == sc.den_ph.size() ? dd.size() - pos : 1;
        s.append(dd, pos, take);
        pos += take;
        continue;
      }
      char c = toks[sc.den_ph[k]].digit;
      if (c == '0') s += '0';
      else if (c == '?') s += ' ';
    }
  }
  assemble(sec, slots, out);
}

// Integer, decimal and exponent digits in one pass over the tokens: each placeholder's
// share of the digits follows from its position, so no per-token buffers are needed.
void render_plain(const Section& sec, double x, Scratch& sc, Out& out) {
  const auto& toks = sec.tokens;
  constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // The first point ahead of the exponent and the first exponent mark are the ones that count;
  // later ones print nothing.
  std::size_t point = npos, exp = npos;
  std::size_t n_int = 0, n_dec = 0, n_exp = 0, exp_zeros = 0, lit_bytes = 0, n_pct = 0;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    if (t.kind == TokKind::Literal) lit_bytes += t.text.size();
    else if (t.kind == TokKind::Percent) ++n_pct;
    else if (t.kind == TokKind::Point && point == npos && exp == npos) point = i;
    else if (t.kind == TokKind::Exponent && exp == npos) exp = i;
    else if (t.kind == TokKind::Digit) {
      if (exp != npos) {
        ++n_exp;
        exp_zeros += t.digit == '0';
      } else if (point != npos) {
        ++n_dec;
      } else {
        ++n_int;
      }
    }
  }
  // Placeholders beyond this cap have no computed digit and fall back to their own padding in the
  // writing loop.
  const int places = static_cast<int>(std::min<std::size_t>(n_dec, decimal::kMaxFixedPlaces));
  decimal::Fixed& f = sc.fixed;
  std::string& exp_digits = sc.digits;
  exp_digits.clear();
  int shown = 0;
  if (exp == npos) {
    decimal::fixed(places, x, f);
  } else {
    // The count of integer placeholders is also the step of the exponent, so three of them give
    // exponents that are multiples of 3.
    const int m = std::max<int>(1, static_cast<int>(n_int));
    if (x == 0) {
      f.int_digits.clear();
      f.frac_digits.assign(static_cast<std::size_t>(places), '0');
    } else {
      decimal::Digits15 d = decimal::decimal_digits(x);
      // The double modulo keeps r in 0 to m - 1 for negative exponents as well. With m = 3,
      // exponent 4 gives r = 1 and shows 3, while exponent -5 gives r = 1 and shows -6.
      int r = ((d.exponent % m) + m) % m;
      shown = d.exponent - r;
      decimal::fixed_from_digits(d, r, places, f);
      // Rounding can carry into one digit too many, as when 9.99 at one place becomes 10.0 with m
      // = 1. The exponent then moves up a step and the digits are produced again as 1.0.
      if (static_cast<int>(f.int_digits.size()) > m) {
        shown += m;
        decimal::fixed_from_digits(d, r - m, places, f);
      }
      // If rounding left no nonzero digit, the exponent shown is zero too.
      if (f.int_digits.find_first_not_of('0') == std::string::npos &&
          f.frac_digits.find_first_not_of('0') == std::string::npos)
        shown = 0;
    }
    // Holds the magnitude alone; the sign is written at the exponent token. The value is widened
    // before it is negated.
    append_padded(exp_digits, static_cast<std::uint64_t>(shown < 0 ? -static_cast<std::int64_t>(shown) : shown),
                  static_cast<int>(std::min<std::size_t>(exp_zeros, 20)));
  }
  const std::string_view idig = f.int_digits, fdig = f.frac_digits;
  const std::size_t big_d = idig.size();
  const std::size_t last_nz = fdig.find_last_not_of('0');
  const bool grouping = sec.grouping;
  // The lambda below writes through a raw pointer with no bounds checks, so this must stay an
  // upper limit on its output. The factor 4 covers digits and placeholders with their separators,
  // and the final 8 covers the point, exponent letter and sign. Raise it when adding anything that
  // writes more.
  const std::size_t bound =
      lit_bytes + n_pct + 4 * (big_d + n_int + 2) + n_dec + n_exp + 2 * exp_digits.size() + 8;
  std::size_t fill_pos = npos;
  char32_t fill_ch = 0;
  // The returned length becomes the size of the string, so the unused part of the bound is
  // dropped.
  out.text.resize_and_overwrite(bound, [&](char* base, std::size_t) {
    char* p = base;
    auto put_digit = [&](std::size_t j) {
      *p++ = idig[j];
      // Separators depend on how many integer digits follow: in 1234567 the digits with 6 and 3 to
      // their right get a comma.
      std::size_t right = big_d - 1 - j;
      if (grouping && right > 0 && right % 3 == 0) *p++ = ',';
    };
    auto put_grouped = [&] {
      for (std::size_t j = 0; j < big_d; ++j) put_digit(j);
    };
    std::size_t k_int = 0, k_dec = 0, k_exp = 0;
    for (std::size_t i = 0; i < toks.size(); ++i) {
      const Tok& t = toks[i];
      switch (t.kind) {
        case TokKind::Literal:
          std::memcpy(p, t.text.data(), t.text.size());
          p += t.text.size();
          break;
        case TokKind::Percent:
          *p++ = '%';
          break;
        case TokKind::Fill:
          if (fill_pos == npos) fill_pos = static_cast<std::size_t>(p - base), fill_ch = t.fill;
          break;
        case TokKind::Point:
          if (i != point) break;
          // With no integer placeholder the integer digits would have nowhere to go, so they are
          // written ahead of the point: 12.5 with .00 gives 12.50.
          if (n_int == 0) put_grouped();
          *p++ = '.';
          break;
        case TokKind::Exponent:
          if (i != exp) break;
          // Likewise for a format that has neither integer placeholders nor a point.
          if (n_int == 0 && point == npos) put_grouped();
          *p++ = t.upper ? 'E' : 'e';
          if (shown < 0) *p++ = '-';
          else if (t.plus) *p++ = '+';
          // Without exponent placeholders the digits follow the sign at once. Otherwise they wait
          // for the first placeholder, so that literals in between keep their place.
          if (n_exp == 0) {
            std::memcpy(p, exp_digits.data(), exp_digits.size());
            p += exp_digits.size();
          }
          break;
        case TokKind::Digit:
          if (exp != npos && i > exp) {
            // The first exponent placeholder writes the whole exponent and the others write
            // nothing; their zeros already went into the padding width.
            if (k_exp++ == 0) {
              std::memcpy(p, exp_digits.data(), exp_digits.size());
              p += exp_digits.size();
            }
          } else if (point != npos && i > point) {
            const std::size_t k = k_dec++;
            // Zeros before the last nonzero digit are real digits and are kept; after it the
            // placeholder decides. 1.5 with 0.0#? gives 1.5, nothing for #, and a space for ?.
            if (last_nz != std::string_view::npos && k <= last_nz) *p++ = fdig[k];
            else if (t.digit == '0') *p++ = '0';
            else if (t.digit == '?') *p++ = ' ';
          } else {
            // Integer placeholder k of n_int: the leftmost takes every digit left over.
            const std::size_t k = k_int++;
            const std::size_t right_count = n_int - 1 - k;  // placeholders to its right
            bool filled = false;
            if (k == 0) {
              // For 1234 in two placeholders the first has one to its right, so it takes 4 - 1 = 3
              // digits and the second takes the last one.
              const std::size_t take = big_d > right_count ? big_d - right_count : 0;
              for (std::size_t j = 0; j < take; ++j) put_digit(j);
              filled = take > 0;
            } else if (big_d > right_count) {
              put_digit(big_d - 1 - right_count);
              filled = true;
            }
            if (!filled) {
              // Padding is grouped like digits, so 5 in 0,000 gives 0,005. A ? pads the separator
              // with a space as well, to hold the width.
              const bool group = grouping && right_count > 0 && right_count % 3 == 0;
              if (t.digit == '0') {
                *p++ = '0';
                if (group) *p++ = ',';
              } else if (t.digit == '?') {
                *p++ = ' ';
                if (group) *p++ = ' ';
              }
            }
          }
          break;
        default:
          break;
      }
    }
    return static_cast<std::size_t>(p - base);
  });
  // Set after the write because the position was recorded as an offset into the buffer.
  if (fill_pos != npos) out.fill = Fill{fill_ch, fill_pos};
}

}  // namespace render_detail
}  // namespace

void Out::prepend(std::string_view s) {
  text.insert(0, s);
  // The fill position is an offset into the text, so it has to move with the inserted bytes.
  if (fill) fill->pos += s.size();
}

void Slots::reset(std::size_t n) {
  // The vectors grow but do not shrink, so their strings keep their capacity between calls.
  // Entries past n may hold old data, and users must stay within the current token count.
  if (text.size() < n) {
    text.resize(n);
    prefix.resize(n);
    literal.resize(n);
  }
  replaced.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) text[i].clear(), prefix[i].clear();
}

void Slots::replace_literal(std::size_t i, std::string s) {
  literal[i] = std::move(s);
  replaced[i] = 1;
}

std::vector<std::size_t> digit_indices(const std::vector<parse::Tok>& tokens, std::size_t from, std::size_t to) {
  std::vector<std::size_t> out;
  render_detail::digit_indices_into(tokens, from, to, out);
  return out;
}

// Works from right to left so that spare digits end up in the leftmost placeholder. For 1234 in
// two grouped placeholders the right one takes 4, then the left one takes 123 and becomes 1,23,
// which joins to 1,234.
void fill_int(const std::vector<parse::Tok>& tokens, std::span<const std::size_t> ph, std::string_view digits,
              bool grouping, bool show_zero, Slots& slots) {
  const std::size_t n = ph.size();
  if (n == 0) return;
  std::size_t remaining = digits.size();
  std::size_t placed = 0;  // digits and fillers already to the right
  for (std::size_t k = n; k-- > 0;) {
    std::string& s = slots.text[ph[k]];
    s.clear();
    std::size_t take = k == 0 ? remaining : std::min<std::size_t>(remaining, 1);
    if (take > 0) {
      std::string_view d = digits.substr(remaining - take, take);
      remaining -= take;
      for (std::size_t i = 0; i < d.size(); ++i) {
        s += d[i];
        std::size_t right = placed + (d.size() - 1 - i);
        if (grouping && right > 0 && right % 3 == 0) s += ',';
      }
      placed += d.size();
      continue;
    }
    const char c = tokens[ph[k]].digit;
    const bool group = grouping && placed > 0 && placed % 3 == 0;
    // With show_zero, the rightmost placeholder prints 0 even if it is # or ?, provided no digit
    // reached it.
    if (c == '0' || (show_zero && k + 1 == n)) s = group ? "0," : "0";
    else if (c == '?') s = group ? "  " : " ";
    ++placed;
  }
}

void blank_range(const std::vector<parse::Tok>& tokens, std::size_t from, std::size_t to, bool with_spaces,
                 Slots& slots) {
  to = std::min(to, tokens.size());
  for (std::size_t i = from; i < to; ++i) {
    const parse::Tok& t = tokens[i];
    switch (t.kind) {
      case parse::TokKind::Literal:
        // Width is counted in characters rather than bytes, so a multi-byte literal is not
        // replaced by too many spaces.
        slots.replace_literal(i, with_spaces ? std::string(core::text::char_count(t.text), ' ') : std::string());
        break;
      case parse::TokKind::FixedDenom:
        slots.text[i] = with_spaces ? std::string(t.text.size(), ' ') : std::string();
        break;
      case parse::TokKind::Digit:
      case parse::TokKind::Slash:
        slots.text[i] = with_spaces ? " " : "";
        break;
      default:
        break;
    }
  }
}

// Clears out first, then scales, and only then checks for a finite value, because the percent
// scaling itself can overflow.
void render_number(const parse::Section& sec, double x, Out& out) {
  using namespace render_detail;
  out.clear();
  Scratch& sc = scratch();
  // Each percent sign multiplies by 100. The cap limits the shift to 40 powers of ten.
  if (sec.percents) x = scale_pow10(x, 2 * static_cast<int>(std::min<std::uint32_t>(sec.percents, 20)), true);
  // Each scaling comma divides by 1000, so one comma turns 1234567 into 1234.567.
  if (sec.scale_commas) x = scale_pow10(x, 3 * static_cast<int>(std::min<std::uint32_t>(sec.scale_commas, 110)), false);
  // NaN and both infinities become the largest positive double, since the digit code needs a
  // finite value.
  if (!std::isfinite(x)) x = std::numeric_limits<double>::max();
  if (sec.fraction) {
    sc.slots.reset(sec.tokens.size());
    render_fraction(sec, x, sc, out);
    return;
  }
  render_plain(sec, x, sc, out);
}

Out render_number(const parse::Section& section, double x) {
  Out out;
  render_number(section, x, out);
  return out;
}

// Returns false with out empty when x is not finite, is outside the accepted range or has no
// calendar date. Text is appended only after these checks pass.
bool render_date(const parse::Section& sec, bool is1904, double x, Out& out) {
  using parse::DatePart;
  using parse::TokKind;
  static constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
  static constexpr std::string_view kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
  out.clear();
  if (!std::isfinite(x) || x < 0 || x >= 2'958'466) return false;
  int h = 0;
  bool calendar = false, twelve = false;
  // A first pass is needed because later tokens affect earlier ones: an AM/PM mark at the end
  // changes the hour before it, and the finest sub-second token sets the rounding for the whole
  // section.
  for (const auto& t : sec.tokens) {
    if (t.kind != TokKind::DatePart) continue;
    if (t.part == DatePart::SubSecond) h = std::max<int>(h, t.count);
    if (t.part == DatePart::Year || t.part == parse::kMonth || t.part == DatePart::Day) calendar = true;
    if (t.part == DatePart::AmPm || t.part == DatePart::AP) twelve = true;
  }
  const std::int64_t unit = h >= 3 ? 1 : h == 2 ? 10 : h == 1 ? 100 : 1000;
  double day = std::floor(x);
  // The time is rounded once, to the smallest unit shown, so that hours, minutes and seconds agree
  // with each other. Without sub-seconds that unit is a full second.
  auto ms = unit * static_cast<std::int64_t>(std::round((x - day) * 86'400'000.0 / static_cast<double>(unit)));
  // Rounding may reach midnight: 1.999999 rounds to 86,400,000 ms, so the time becomes 0 and the
  // day moves on to 2. This has to happen before the calendar lookup.
  if (ms > 86'399'999) {
    ms -= 86'400'000;
    day += 1;
  }
  const auto d = static_cast<std::int64_t>(day);
  // Elapsed parts count from serial zero, whole days included, and use the rounded time.
  const std::int64_t total = d * 86'400'000 + ms;
  core::date::DateTimeParts cal{};
  // The date is looked up only when a token needs it, so a section with time parts alone cannot
  // fail on the conversion.
  if (calendar) {
    auto p = core::date::datetime_from_serial(is1904, day);
    if (!p) return false;
    cal = *p;
  } else {
    cal = core::date::datetime_from_serial(false, 0).value_or(core::date::DateTimeParts{});
  }
  const std::int64_t hour = ms / 3'600'000, minute = (ms / 60'000) % 60, second = (ms / 1000) % 60,
                     millis = ms % 1000;
  const bool pm = ms >= 43'200'000;
  std::string& s = out.text;
  for (const auto& t : sec.tokens) {
    if (t.kind == TokKind::Literal) {
      s += t.text;
      continue;
    }
    if (t.kind == TokKind::Fill) {
      if (!out.fill) out.fill = Fill{t.fill, s.size()};
      continue;
    }
    if (t.kind != TokKind::DatePart) continue;
    const int n = t.count;
    const int pad = std::min(n, 20);
    switch (t.part) {
      case DatePart::Year:
        // Up to two letters give the last two digits, so 2005 prints as 05; any longer run gives
        // at least four digits.
        if (n <= 2) render_detail::append_padded(s, static_cast<std::uint64_t>(cal.year % 100), 2);
        else render_detail::append_padded(s, static_cast<std::uint64_t>(cal.year), 4);
        break;
      case DatePart::MonthOrMinute: {
        // The clamp protects the array index; the numeric forms below print the month as it came.
        const std::string_view name = kMonths[std::clamp(cal.month, 1, 12) - 1];
        if (n == 1) render_detail::append_uint(s, static_cast<std::uint64_t>(cal.month));
        else if (n == 2) render_detail::append_padded(s, static_cast<std::uint64_t>(cal.month), 2);
        else if (n == 3) s += name.substr(0, 3);
        else if (n == 5) s += name.substr(0, 1);
        else s += name;
        break;
      }
      case DatePart::Day: {
        const std::string_view name = kDays[std::clamp(cal.weekday, 0, 6)];
        if (n == 1) render_detail::append_uint(s, static_cast<std::uint64_t>(cal.day));
        else if (n == 2) render_detail::append_padded(s, static_cast<std::uint64_t>(cal.day), 2);
        else if (n == 3) s += name.substr(0, 3);
        else s += name;
        break;
      }
      case DatePart::Hour: {
        std::int64_t v = hour;
        // On a 12-hour clock both 0 and 12 show as 12, and 13 shows as 1.
        if (twelve) v = hour % 12 == 0 ? 12 : hour % 12;
        render_detail::append_padded(s, static_cast<std::uint64_t>(v), n == 1 ? 1 : pad);
        break;
      }
      case DatePart::Minute:
        render_detail::append_padded(s, static_cast<std::uint64_t>(minute), n == 1 ? 1 : pad);
        break;
      case DatePart::Second:
        render_detail::append_padded(s, static_cast<std::uint64_t>(second), n == 1 ? 1 : pad);
        break;
      case DatePart::SubSecond: {
        char three[4];
        three[0] = static_cast<char>('0' + millis / 100);
        three[1] = static_cast<char>('0' + (millis / 10) % 10);
        three[2] = static_cast<char>('0' + millis % 10);
        s += '.';
        // Cutting digits off loses nothing, because the time was already rounded to this
        // precision: 250 ms at two digits gives 25. Places beyond the third are filled with zeros.
        s.append(three, static_cast<std::size_t>(std::min(n, 3)));
        if (n > 3) s.append(static_cast<std::size_t>(n - 3), '0');
        break;
      }
      case DatePart::ElapsedHours:
      case DatePart::ElapsedMinutes:
      case DatePart::ElapsedSeconds: {
        // Elapsed values do not wrap at a day or an hour: 1.5 gives 36 hours or 2160 minutes.
        std::int64_t div = t.part == DatePart::ElapsedHours ? 3'600'000 : t.part == DatePart::ElapsedMinutes ? 60'000 : 1000;
        render_detail::append_padded(s, static_cast<std::uint64_t>(total / div), n == 1 ? 1 : pad);
        break;
      }
      case DatePart::AmPm:
        s += pm ? "PM" : "AM";
        break;
      case DatePart::AP:
        s += pm ? t.ap[1] : t.ap[0];
        break;
    }
  }
  return true;
}

std::optional<Out> render_date(const parse::Section& section, bool is1904, double x) {
  Out out;
  if (!render_date(section, is1904, x, out)) return std::nullopt;
  return out;
}

void render_text(const parse::Section& sec, std::string_view text, Out& out) {
  out.clear();
  for (const auto& t : sec.tokens) {
    switch (t.kind) {
      // The text is inserted at each placeholder, so a section with two of them repeats it.
      case parse::TokKind::TextPlaceholder: out.text += text; break;
      case parse::TokKind::Literal: out.text += t.text; break;
      case parse::TokKind::Fill:
        if (!out.fill) out.fill = Fill{t.fill, out.text.size()};
        break;
      default: break;
    }
  }
}

Out render_text(const parse::Section& section, std::string_view text) {
  Out out;
  render_text(section, text, out);
  return out;
}

void render_general(const parse::Section& sec, int width, double x, Out& out) {
  out.clear();
  for (const auto& t : sec.tokens) {
    switch (t.kind) {
      case parse::TokKind::General:
        // The width applies to the number alone; literals in the section come on top of it. If the
        // number does not fit, hash marks replace it: 5 for width 5, 11 for any width above 10,
        // and one for zero or less.
        if (!decimal::format_general_fit(width, x, out.text))
          out.text.append(width <= 0 ? 1 : static_cast<std::size_t>(width <= 10 ? width : 11), '#');
        break;
      case parse::TokKind::Literal: out.text += t.text; break;
      case parse::TokKind::Fill:
        if (!out.fill) out.fill = Fill{t.fill, out.text.size()};
        break;
      default: break;
    }
  }
}

Out render_general(const parse::Section& section, int width, double x) {
  Out out;
  render_general(section, width, x, out);
  return out;
}

}  // namespace numfmt::render
