#include "numfmt/decimal.h"

#include "general_fit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace numfmt::decimal {

namespace {
namespace decimal_detail {

// The exponent after the 'e' of a scientific text.
int read_exponent(const char* p, const char* end) noexcept {
  ++p;
  bool neg = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  int e = 0;
  for (; p < end; ++p) e = e * 10 + (*p - '0');
  return neg ? -e : e;
}

// Writes the significant digits of x > 0 (n of them) into `digits` as values 0..9;
// returns the decimal exponent.
// Adds one unit in the 15th digit, carrying; 9.99… becomes 1 with the exponent raised.
void round_up_15(std::uint8_t* d, int& e) noexcept {
  int i = 14;
  while (i >= 0 && d[i] == 9) d[i--] = 0;
  if (i >= 0) {
    ++d[i];
  } else {
    d[0] = 1;
    ++e;
  }
}

int sig_digits(int n, double x, std::uint8_t* digits) noexcept {
  // n <= 800: "d.ddd…e-308" fits easily.
  char buf[832];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, n - 1);
  const char* p = buf;
  int k = 0;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[k++] = static_cast<std::uint8_t>(*p - '0');
  return read_exponent(p, r.ptr);
}

// The shortest round-trip digits S of x lie within half a binary unit of x, which is
// under 11.2 units of the 17th significant digit. So when S has at most 15 digits it is
// the 15-digit rounding itself, and when its 16th and 17th digits stay clear of the
// half-way point 50 by more than that reach they decide the rounding as x's would. In between, the half-way point M is compared
// with x: reading M back rounds monotonically, so a result below (above) x shows M below
// (above) x. Only when M reads back as x itself does the caller take the exact path.
bool from_shortest(double x, Digits15& out) noexcept {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::uint8_t d[17] = {};
  int n = 0;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && n < 17) d[n++] = static_cast<std::uint8_t>(*p - '0');
  if (p >= r.ptr) return false;
  int e = read_exponent(p, r.ptr);
  if (n > 15) {
    // Half a binary unit is at most x * 2^-53, which is below (d0 + 1) * 1.1102 units of
    // the 17th digit.
    const int reach = static_cast<int>((d[0] + 1) * 1.1103) + 1;
    const int rest = d[15] * 10 + d[16];
    bool up = rest > 50 + reach;
    if (rest >= 50 - reach && rest <= 50 + reach) {
      char mid[40];
      char* q = mid;
      *q++ = static_cast<char>('0' + d[0]);
      *q++ = '.';
      for (int i = 1; i < 15; ++i) *q++ = static_cast<char>('0' + d[i]);
      *q++ = '5';
      *q++ = 'e';
      q = std::to_chars(q, mid + sizeof mid, e).ptr;
      double m = 0;
      auto rm = std::from_chars(mid, q, m);
      if (rm.ec != std::errc() || m == x) return false;
      up = m < x;
    }
    if (up) round_up_15(d, e);
  }
  std::copy(d, d + 15, out.digits.begin());
  out.exponent = e;
  return true;
}

bool tie_at_16(int n, double x) noexcept {
  std::uint8_t d[800];
  sig_digits(n, x, d);
  if (d[15] != 5) return false;
  return std::all_of(d + 16, d + n, [](std::uint8_t v) { return v == 0; });
}

// "-", integer digits or "0", and "." with the fraction when one remains.
void plain_text(std::string& out, bool negative, const Fixed& f, std::size_t frac_len) {
  if (negative) out += '-';
  if (f.int_digits.empty()) out += '0';
  else out += f.int_digits;
  if (frac_len) {
    out += '.';
    out.append(f.frac_digits, 0, frac_len);
  }
}

void append_exponent(std::string& out, int e) {
  out += 'E';
  out += e < 0 ? '-' : '+';
  int m = e < 0 ? -e : e;
  if (m < 10) out += '0';
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, m);
  out.append(buf, r.ptr);
}

}  // namespace decimal_detail
}  // namespace

bool format_general_shortest(int width, double x, std::string& out) {
  if (!std::isfinite(x) || x == 0) return false;
  const double a = std::fabs(x);
  if (!(a >= 1e-4 && a < 1e15)) return false;
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  char digits[20];
  int n = 0;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') {
      if (n == 15) return false;
      digits[n++] = *p;
    }
  if (p >= r.ptr) return false;
  const int e = decimal_detail::read_exponent(p, r.ptr);
  const bool negative = x < 0;
  const int g = std::max(e, 0) + (negative ? 1 : 0);
  if (e < -4 || g >= width) return false;
  // With at most 15 digits the shortest digits are the 15-digit rounding itself; the text
  // is theirs when every fraction digit fits in the places General keeps.
  const int places = width - g - 1 == 0 ? 0 : width - g - 2;
  if (std::max(0, n - 1 - e) > places) return false;
  if (negative) out += '-';
  if (e < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out.append(digits, static_cast<std::size_t>(n));
  } else if (n <= e + 1) {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(e + 1 - n), '0');
  } else {
    out.append(digits, static_cast<std::size_t>(e + 1));
    out += '.';
    out.append(digits + e + 1, static_cast<std::size_t>(n - e - 1));
  }
  return true;
}

SigDigits significant_digits(int n, double x) {
  SigDigits out;
  n = std::clamp(n, 1, 800);
  out.digits.assign(static_cast<std::size_t>(n), 0);
  if (!std::isfinite(x)) return out;
  out.exponent = decimal_detail::sig_digits(n, std::fabs(x), out.digits.data());
  if (x == 0) out.exponent = 0;
  return out;
}

Digits15 decimal_digits(double x) noexcept {
  Digits15 out;
  if (!(x > 0) || !std::isfinite(x)) return out;
  // Subnormals lack the precision the shortcut relies on.
  if (x >= std::numeric_limits<double>::min() && decimal_detail::from_shortest(x, out)) return out;
  std::uint8_t d[16];
  int e = decimal_detail::sig_digits(16, x, d);
  if (d[15] == 5) {
    const bool tie = decimal_detail::tie_at_16(30, x) && decimal_detail::tie_at_16(800, x);
    if (!tie) e = decimal_detail::sig_digits(15, x, d), d[15] = 0;
  } else if (d[15] > 5) {
    decimal_detail::round_up_15(d, e);
  }
  std::copy(d, d + 15, out.digits.begin());
  out.exponent = e;
  return out;
}

void fixed_from_digits(const Digits15& d, int e, int places, Fixed& out) {
  if (places < 0) places = 0;
  const int extra = places > 400 ? places - 400 : 0;
  const int p = places - extra;
  const long k = static_cast<long>(e) + p;
  // The kept digits, the last with place value 10^-p; k stays below 400 + 310.
  char buf[768];
  std::size_t n = 0;
  if (k < -1) {
    // zero
  } else if (k == -1) {
    if (d.digits[0] >= 5) buf[n++] = '1';
  } else if (k <= 13) {
    buf[n++] = '0';  // room for a carry out of the first digit
    for (long i = 0; i <= k; ++i) buf[n++] = static_cast<char>('0' + d.digits[static_cast<std::size_t>(i)]);
    if (d.digits[static_cast<std::size_t>(k + 1)] >= 5) {
      std::size_t i = n - 1;
      while (buf[i] == '9') buf[i--] = '0';
      ++buf[i];
    }
  } else {
    for (auto v : d.digits) buf[n++] = static_cast<char>('0' + v);
    std::memset(buf + n, '0', static_cast<std::size_t>(k - 14));
    n += static_cast<std::size_t>(k - 14);
  }
  std::size_t lead = 0;
  while (lead < n && buf[lead] == '0') ++lead;
  const char* digits = buf + lead;
  const std::size_t len = n - lead;
  const auto up = static_cast<std::size_t>(p);
  if (len <= up) {
    out.int_digits.clear();
    out.frac_digits.assign(up - len, '0');
    out.frac_digits.append(digits, len);
  } else {
    out.int_digits.assign(digits, len - up);
    out.frac_digits.assign(digits + (len - up), up);
  }
  if (extra) out.frac_digits.append(static_cast<std::size_t>(extra), '0');
}

Fixed fixed_from_digits(const Digits15& d, int e, int places) {
  Fixed out;
  fixed_from_digits(d, e, places, out);
  return out;
}

void fixed(int places, double x, Fixed& out) {
  places = std::clamp(places, 0, kMaxFixedPlaces);
  if (!(x > 0) || !std::isfinite(x)) {
    out.int_digits.clear();
    out.frac_digits.assign(static_cast<std::size_t>(places), '0');
    return;
  }
  Digits15 d = decimal_digits(x);
  fixed_from_digits(d, d.exponent, places, out);
}

Fixed fixed(int places, double x) {
  Fixed out;
  fixed(places, x, out);
  return out;
}

bool format_general_fit(int width, double x, std::string& out) {
  if (format_general_shortest(width, x, out)) return true;
  return format_general_digits(width, x, out);
}

bool format_general_digits(int width, double x, std::string& out) {
  if (!std::isfinite(x)) return false;
  if (x == 0) {
    if (width < 1) return false;
    out += '0';
    return true;
  }
  const bool negative = x < 0;
  const Digits15 d = decimal_digits(std::fabs(x));
  const int e = d.exponent;
  const int g = std::max(e, 0) + (negative ? 1 : 0);
  thread_local Fixed f;
  thread_local std::string text;
  if (e >= -4 && g < width) {
    int places = width - g - 1 == 0 ? 0 : width - g - 2;
    for (; places >= 0; --places) {
      fixed_from_digits(d, e, places, f);
      std::size_t frac = f.frac_digits.size();
      while (frac > 0 && f.frac_digits[frac - 1] == '0') --frac;
      if (frac == 0 && f.int_digits.find_first_not_of('0') == std::string::npos) break;
      text.clear();
      decimal_detail::plain_text(text, negative, f, frac);
      if (static_cast<int>(text.size()) <= width) {
        out += text;
        return true;
      }
    }
  }
  for (int places = std::min(width, 14); places >= 0; --places) {
    fixed_from_digits(d, 0, places, f);
    int shown = e;
    if (f.int_digits.size() > 1) {
      // Rounding carried into a second integer digit: 9.99… became 10.
      f.frac_digits.insert(0, 1, f.int_digits.back());
      f.int_digits.pop_back();
      f.frac_digits.pop_back();
      ++shown;
    }
    std::size_t frac = f.frac_digits.size();
    while (frac > 0 && f.frac_digits[frac - 1] == '0') --frac;
    text.clear();
    decimal_detail::plain_text(text, negative, f, frac);
    decimal_detail::append_exponent(text, shown);
    if (static_cast<int>(text.size()) <= width) {
      out += text;
      return true;
    }
  }
  return false;
}

std::optional<std::string> format_general_fit(int width, double x) {
  std::string out;
  if (!format_general_fit(width, x, out)) return std::nullopt;
  return out;
}

}  // namespace numfmt::decimal
