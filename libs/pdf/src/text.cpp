// Number text, WinAnsiEncoding, literal strings and run-length encoding.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "pdf/pdf.h"
#include "utf8.h"
#include "write.h"

namespace pdf {

namespace detail {
void append_n(std::string& out, double value) {
  float v = static_cast<float>(value);
  if (!std::isfinite(v)) {
    out += '0';
    return;
  }
  v = std::clamp(v, -10'000'000.f, 10'000'000.f);
  v = std::round(v * 1000.f) / 1000.f;
  char buf[64];
  if (v == std::trunc(v)) {
    out.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v)).ptr);
    return;
  }
  char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
  if (std::find(buf, end, '.') != end) {
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
  }
  out.append(buf, end);
}
}  // namespace detail

std::string n(double value) {
  std::string out;
  detail::append_n(out, value);
  return out;
}

std::uint8_t win_ansi(char32_t c) noexcept {
  if ((c >= 32 && c <= 126) || (c >= 160 && c <= 255)) return static_cast<std::uint8_t>(c);
  if (c == 9) return 32;
  switch (c) {
    case 0x20AC: return 128;
    case 0x201A: return 130;
    case 0x0192: return 131;
    case 0x201E: return 132;
    case 0x2026: return 133;
    case 0x2020: return 134;
    case 0x2021: return 135;
    case 0x02C6: return 136;
    case 0x2030: return 137;
    case 0x0160: return 138;
    case 0x2039: return 139;
    case 0x0152: return 140;
    case 0x017D: return 142;
    case 0x2018: return 145;
    case 0x2019: return 146;
    case 0x201C: return 147;
    case 0x201D: return 148;
    case 0x2022: return 149;
    case 0x2013: return 150;
    case 0x2014: return 151;
    case 0x02DC: return 152;
    case 0x2122: return 153;
    case 0x0161: return 154;
    case 0x203A: return 155;
    case 0x0153: return 156;
    case 0x017E: return 158;
    case 0x0178: return 159;
    default: return '?';
  }
}

namespace detail {
std::size_t append_string(std::string& out, std::string_view text) {
  std::size_t lost = 0;
  out += '(';
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_char(text, i);
    const std::uint8_t b = win_ansi(c);
    if (b == '?' && c != U'?') ++lost;
    if (b == '(' || b == ')' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b > 126) {
      const char oct[] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                          static_cast<char>('0' + (b & 7))};
      out.append(oct, 4);
    } else {
      out += static_cast<char>(b);
    }
  }
  out += ')';
  return lost;
}
}  // namespace detail

std::string pdf_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  detail::append_string(out, text);
  return out;
}

std::string run_length(std::string_view in) {
  const auto* d = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t size = in.size();
  std::string out;
  out.reserve(size + size / 128 + 2);
  std::size_t i = 0;
  while (i < size) {
    std::size_t run = 1;
    while (run < 128 && i + run < size && d[i + run] == d[i]) ++run;
    if (run >= 2) {
      out += static_cast<char>(257 - run);
      out += static_cast<char>(d[i]);
      i += run;
      continue;
    }
    // A literal ends where three equal bytes begin, at the end, or at 128 bytes.
    std::size_t j = i + 1;
    while (j < size && j - i < 128 && !(j + 2 < size && d[j] == d[j + 1] && d[j] == d[j + 2])) ++j;
    out += static_cast<char>(j - i - 1);
    out.append(in.data() + i, j - i);
    i = j;
  }
  out += static_cast<char>(128);
  return out;
}

}  // namespace pdf
