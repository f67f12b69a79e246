#pragma once
// Tiny packages built byte by byte for the content tests: a ZIP of stored entries
// and a compound file with one directory sector.
#include <algorithm>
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

// A workbook of one sheet "S" holding the given `sheetData` rows; `workbook_extra` goes
// into the workbook part after the sheet list (defined names, say).
inline std::string one_sheet_book(std::string_view sheet_data, std::string_view workbook_extra = "") {
  return zip({{"_rels/.rels",
               "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
               "</Relationships>"},
              {"xl/workbook.xml",
               "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets>" + std::string(workbook_extra) + "</workbook>"},
              {"xl/_rels/workbook.xml.rels",
               "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
               "</Relationships>"},
              {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + std::string(sheet_data) + "</sheetData></worksheet>"}});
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
namespace png_detail {
inline void be32(std::string& out, std::uint32_t v) {
  for (int sh : {24, 16, 8, 0}) out += static_cast<char>((v >> sh) & 0xFF);
}
inline void chunk(std::string& out, std::string_view type, std::string_view data) {
  be32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type) + std::string(data);
  out += body;
  be32(out, crc32(body));
}
}  // namespace png_detail

// A complete, decodable grey w × h PNG (readers that decode pictures accept it);
// the pixel data sits in stored deflate blocks, so no compressor is needed.
inline std::string png_of(std::uint32_t w, std::uint32_t h) {
  using namespace png_detail;
  std::string ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr += std::string("\x08\x02\0\0\0", 5);  // 8-bit RGB, no interlace
  std::string raw;
  for (std::uint32_t y = 0; y < h; ++y) raw += '\0' + std::string(static_cast<std::size_t>(w) * 3, '\x80');
  std::string z = "\x78\x01";
  std::size_t pos = 0;
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
    const bool last = pos + n == raw.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  be32(z, (b << 16) | a);
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

}  // namespace xlsx_fixtures
