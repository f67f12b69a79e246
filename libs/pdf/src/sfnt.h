/*
 * Reads the fields of an sfnt font at byte offsets and builds a new font file in a string. The
 * readers work on a borrowed span and copy nothing until as_string is called. The put functions
 * append and the set functions overwrite bytes that are already there, while write_sfnt puts
 * header, directory and table data together from the put functions.
 */
#pragma once
// Big-endian reads that give 0 past the end, and the writing of an sfnt table directory.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pdf::sfnt {

using Bytes = std::span<const std::uint8_t>;

// The array of five admits just a four-letter literal with its terminator: "head" gives
// 0x68656164.
constexpr std::uint32_t tag(const char (&t)[5]) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

inline std::uint8_t u8(Bytes b, std::size_t at) noexcept { return at < b.size() ? b[at] : 0; }
inline std::uint16_t u16(Bytes b, std::size_t at) noexcept {
  // A field cut by the end reads as 0 whole: with 3 bytes, offset 2 gives 0, not half a value.
  return at + 2 <= b.size() ? static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]) : 0;
}
inline std::int16_t i16(Bytes b, std::size_t at) noexcept { return static_cast<std::int16_t>(u16(b, at)); }
inline std::uint32_t u32(Bytes b, std::size_t at) noexcept {
  return at + 4 <= b.size() ? (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
                                  (std::uint32_t(b[at + 2]) << 8) | b[at + 3]
                            : 0;
}
// The part of `b` from `at`, at most `len` bytes; empty past the end.
inline Bytes sub(Bytes b, std::size_t at, std::size_t len) noexcept {
  if (at >= b.size()) return {};
  return b.subspan(at, std::min(len, b.size() - at));
}
inline std::string as_string(Bytes b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

inline void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}
inline void set16(std::string& s, std::size_t at, std::uint32_t v) {
  if (at + 2 > s.size()) return;
  s[at] = static_cast<char>((v >> 8) & 0xFF);
  s[at + 1] = static_cast<char>(v & 0xFF);
}
inline void set32(std::string& s, std::size_t at, std::uint32_t v) {
  set16(s, at, v >> 16);
  set16(s, at + 2, v & 0xFFFF);
}

// A font file of the tables given (tag, bytes), written in tag order with checksums.
inline std::string write_sfnt(std::uint32_t version, std::vector<std::pair<std::uint32_t, std::string>> tables) {
  std::ranges::sort(tables, {}, &std::pair<std::uint32_t, std::string>::first);
  const auto n = static_cast<std::uint32_t>(tables.size());
  // Ends with the largest power of two not above n and its exponent: 10 tables give 8 and 3, so
  // the fields written are 128, 3 and 32.
  std::uint32_t pow = 1, log = 0;
  while (pow * 2 <= n) pow *= 2, ++log;
  std::string out;
  put32(out, version);
  put16(out, n);
  put16(out, pow * 16);
  put16(out, log);
  put16(out, n * 16 - pow * 16);
  std::size_t offset = 12 + 16 * std::size_t{n};
  for (auto& [t, data] : tables) {
    std::uint32_t sum = 0;
    // The checksum adds big-endian words modulo 2^32, the last one filled with zero bytes.
    for (std::size_t i = 0; i < data.size(); i += 4) {
      std::uint32_t w = 0;
      for (std::size_t k = 0; k < 4; ++k)
        w = (w << 8) | (i + k < data.size() ? static_cast<std::uint8_t>(data[i + k]) : 0u);
      sum += w;
    }
    put32(out, t);
    put32(out, sum);
    put32(out, static_cast<std::uint32_t>(offset));
    put32(out, static_cast<std::uint32_t>(data.size()));
    // The directory holds the true length, but the next table starts on a multiple of four: 5
    // bytes take up 8.
    offset += (data.size() + 3) & ~std::size_t{3};
  }
  for (auto& [t, data] : tables) {
    out += data;
    while (out.size() % 4) out += '\0';
  }
  return out;
}

}  // namespace pdf::sfnt
