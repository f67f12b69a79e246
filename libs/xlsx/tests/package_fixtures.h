#pragma once
// Tiny packages built byte by byte for the content tests: a ZIP of stored entries
// and a compound file with one directory sector.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xlsx_fixtures {

inline void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}

inline std::uint32_t crc32(std::string_view data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// (name, data) entries, stored without compression.
inline std::string zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out, central;
  for (const auto& [name, data] : entries) {
    auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(data);
    put32(out, 0x04034B50);
    put16(out, 20);
    put16(out, 0);
    put16(out, 0);  // stored
    put32(out, 0);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, static_cast<std::uint32_t>(data.size()));
    put16(out, static_cast<std::uint16_t>(name.size()));
    put16(out, 0);
    out += name;
    out += data;
    put32(central, 0x02014B50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(data.size()));
    put32(central, static_cast<std::uint32_t>(data.size()));
    put16(central, static_cast<std::uint16_t>(name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += name;
  }
  auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

// A compound file whose directory holds the root and these streams (no data).
inline std::string cfb(const std::vector<std::string>& streams) {
  std::string out = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  out.resize(0x18, '\0');
  put16(out, 0x3E);
  put16(out, 3);
  put16(out, 0xFFFE);
  put16(out, 9);
  put16(out, 6);
  out.resize(0x2C, '\0');
  put32(out, 1);           // FAT sectors
  put32(out, 1);           // first directory sector
  put32(out, 0);
  put32(out, 4096);
  put32(out, 0xFFFFFFFE);  // no mini FAT
  put32(out, 0);
  put32(out, 0xFFFFFFFE);  // no DIFAT sectors
  put32(out, 0);
  put32(out, 0);           // the FAT is sector 0
  while (out.size() < 512) put32(out, 0xFFFFFFFF);
  // Sector 0: the FAT.
  put32(out, 0xFFFFFFFD);
  put32(out, 0xFFFFFFFE);
  while (out.size() < 1024) put32(out, 0xFFFFFFFF);
  // Sector 1: the directory.
  // The root's children chained through right siblings; every stream empty.
  auto entry = [&](std::string_view name, std::uint8_t type, std::uint32_t right, std::uint32_t child) {
    std::string e;
    for (char c : name) put16(e, static_cast<std::uint8_t>(c));
    put16(e, 0);
    e.resize(0x40, '\0');
    put16(e, static_cast<std::uint16_t>(2 * (name.size() + 1)));
    e += static_cast<char>(type);
    e += '\1';
    put32(e, 0xFFFFFFFF);
    put32(e, right);
    put32(e, child);
    e.resize(116, '\0');
    put32(e, 0xFFFFFFFE);
    e.resize(128, '\0');
    out += e;
  };
  entry("Root Entry", 5, 0xFFFFFFFF, streams.empty() ? 0xFFFFFFFF : 1);
  for (std::size_t i = 0; i < streams.size(); ++i)
    entry(streams[i], 2, i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : 0xFFFFFFFF, 0xFFFFFFFF);
  while (out.size() < 1536) out += '\0';
  return out;
}

// A PNG header for a picture of w × h pixels (the size reader looks no further).
inline std::string png_of(std::uint32_t w, std::uint32_t h) {
  std::string b = "\x89PNG\r\n\x1a\n";
  b += std::string("\0\0\0\x0dIHDR", 8);
  for (std::uint32_t v : {w, h})
    for (int sh : {24, 16, 8, 0}) b += static_cast<char>((v >> sh) & 0xFF);
  return b + std::string(16, '\0');
}

}  // namespace xlsx_fixtures
