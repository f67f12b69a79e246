// Number text, WinAnsiEncoding, literal strings and run-length encoding.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <libdeflate.h>

#include "pdf/pdf.h"
#include "utf8.h"
#include "write.h"

namespace pdf {

namespace detail {
// Appends a number with at most three decimals and no exponent: 12.3456 becomes 12.346. NaN and
// the infinities become 0, and larger magnitudes are held to ten million.
void append_n(std::string& out, double value) {
  float v = static_cast<float>(value);
  if (!std::isfinite(v)) {
    out += '0';
    return;
  }
  v = std::clamp(v, -10'000'000.f, 10'000'000.f);
  v = std::round(v * 1000.f) / 1000.f;
  char buf[64];
  // Whole values go through an integer, which also drops the sign of a negative zero: -0.0004
  // rounds to -0 and is written as 0.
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

// Maps a character to its WinAnsi byte, with a tab as a space and '?' for what the encoding lacks.
// The switch must agree with kBlock in win_ansi_char, its reverse.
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

// Since '?' is also the fallback byte, a typed question mark has to be told apart before the
// result is compared.
bool win_ansi_has(char32_t c) noexcept { return c == U'?' || win_ansi(c) != '?'; }

namespace detail {
void append_byte(std::string& out, std::uint8_t b) {
  if (b == '(' || b == ')' || b == '\\') {
    out += '\\';
    out += static_cast<char>(b);
  } else if (b > 126) {
    // Always three octal digits, so a digit that follows in the text can't be read as part of the
    // escape: 233 becomes \351. This keeps the output ASCII.
    const char oct[] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                        static_cast<char>('0' + (b & 7))};
    out.append(oct, 4);
  } else {
    out += static_cast<char>(b);
  }
}

void append_string_body(std::string& out, char32_t c) { append_byte(out, win_ansi(c)); }

char32_t win_ansi_char(std::uint8_t b) noexcept {
  // Bytes 128 to 159, the range where WinAnsi departs from Latin-1; bytes without a character
  // there give '?'.
  static constexpr char32_t kBlock[32] = {0x20AC, '?',    0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, '?',    0x017D, '?',
                                          '?',    0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, '?',    0x017E, 0x0178};
  if (b >= 128 && b < 160) return kBlock[b - 128];
  return (b >= 32 && b < 127) || b >= 160 ? b : U'?';
}

void append_hex4(std::string& out, std::uint32_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Takes the low 16 bits from the highest nibble down, so leading zeros stay: 0x41 gives 0041.
  for (int k = 12; k >= 0; k -= 4) out += kHex[(v >> k) & 0xF];
}

void append_utf16_hex(std::string& out, char32_t c) {
  if (c >= 0x10000) {
    // Above U+FFFF the character becomes a surrogate pair, ten bits in each half: U+1F600 leaves
    // 0xF600, written as D83DDE00.
    c -= 0x10000;
    append_hex4(out, 0xD800 + (c >> 10));
    append_hex4(out, 0xDC00 + (c & 0x3FF));
  } else {
    append_hex4(out, c);
  }
}

// Writes a parenthesised literal from UTF-8 and returns how many characters came out as a
// substitute '?'. next_char moves i forward, and each malformed byte counts as one lost character.
std::size_t append_string(std::string& out, std::string_view text) {
  std::size_t lost = 0;
  out += '(';
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_char(text, i);
    if (!win_ansi_has(c)) ++lost;
    append_string_body(out, c);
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

// Packs bytes as runs and literals: "abbccc" becomes 2, a, b, b, 254, c, 128. The pair of b stays
// inside the literal, because ending it for two equal bytes would save nothing.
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
      // A run of 2 to 128 gives a length byte of 255 down to 129, and a literal gives 0 to 127,
      // which leaves 128 free as the end mark.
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

std::string flate(std::string_view in, int level) {
  struct Free {
    void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
  };
  std::unique_ptr<libdeflate_compressor, Free> c(libdeflate_alloc_compressor(std::clamp(level, 1, 12)));
  if (!c) std::abort();  // out of memory
  // The buffer has the library's upper bound for this input, so the compressed data fits; the
  // resize then cuts it to the size really written.
  std::string out(libdeflate_zlib_compress_bound(c.get(), in.size()), '\0');
  out.resize(libdeflate_zlib_compress(c.get(), in.data(), in.size(), out.data(), out.size()));
  return out;
}

// Puts a PNG filter byte before each row and filters the row to make it compress better. Samples
// are one byte per channel; too few of them for the given size return an empty string.
std::string png_predict(std::string_view samples, std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
  const std::size_t row = std::size_t{width} * channels;
  std::string out;
  if (samples.size() < row * height) return out;
  out.resize((row + 1) * height);
  const auto* in = reinterpret_cast<const std::uint8_t*>(samples.data());
  auto* o = reinterpret_cast<std::uint8_t*>(out.data());
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* cur = in + y * row;
    const std::uint8_t* up = y ? cur - row : nullptr;
    std::uint64_t cost_none = 0, cost_sub = 0, cost_up = 0;
    // Weighs a difference as a signed byte, so a small step down is as cheap as a step up: 5 - 10
    // wraps to 251 and costs 5.
    auto mag = [](std::uint8_t v) { return static_cast<std::uint64_t>(v < 128 ? v : 256 - v); };
    for (std::size_t i = 0; i < row; ++i) {
      cost_none += mag(cur[i]);
      cost_sub += mag(static_cast<std::uint8_t>(cur[i] - (i >= channels ? cur[i - channels] : 0)));
      cost_up += mag(static_cast<std::uint8_t>(cur[i] - (up ? up[i] : 0)));
    }
    std::uint8_t* dst = o + y * (row + 1);
    // The cheapest filter wins, and a tie goes to the lower number. On the first row the up cost
    // equals the unfiltered cost, so filter 2 is never picked there.
    const std::uint8_t filter = cost_up < cost_sub && cost_up < cost_none ? 2 : cost_sub < cost_none ? 1 : 0;
    dst[0] = filter;
    ++dst;
    for (std::size_t i = 0; i < row; ++i)
      dst[i] = filter == 0   ? cur[i]
               : filter == 1 ? static_cast<std::uint8_t>(cur[i] - (i >= channels ? cur[i - channels] : 0))
                             : static_cast<std::uint8_t>(cur[i] - (up ? up[i] : 0));
  }
  return out;
}

}  // namespace pdf
