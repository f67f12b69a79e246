/*
 * Builds compound files and BIFF8 workbook streams in memory for tests. file() first plans which
 * sector every part occupies, then fills the FAT, and then writes header, directory and data at
 * the planned places. The record helpers return byte strings that callers concatenate, workbook()
 * joins them into a stream with patched sheet positions, and xls() wraps that stream in a file.
 * Integers are little-endian throughout.
 */
#pragma once
// Test fixtures: compound files written from named root streams, and BIFF8 records.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "package_fixtures.h"

namespace cfb_fixtures {

// Callers pass 32-bit values to put16; only the low 16 bits are written.
inline void put16(std::string& s, std::uint32_t v) { xlsx_fixtures::put16(s, static_cast<std::uint16_t>(v)); }
using xlsx_fixtures::put32;
// Overwrites four existing bytes, unlike put32, which appends; at + 4 must not pass the end of s.
inline void set32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline std::uint32_t get32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  // Going through unsigned char stops a byte such as 0x80 from being sign-extended over the higher
  // bytes.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

struct Stream {
  std::string name;
  std::string data;
  std::uint8_t type = 2;  // 1 for an (empty) storage
};

// A version-3 compound file with 512-byte sectors: streams under 4096 bytes in the mini
// stream, the rest in sectors; the root's children chained through right siblings. The
// FAT and DIFAT sectors come last, or first with `fat_first` (then the last big stream
// ends the file).
inline std::string file(const std::vector<Stream>& streams, bool fat_first = false) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFat = 0xFFFFFFFD, kDifat = 0xFFFFFFFC;
  constexpr std::size_t kSec = 512;
  auto sectors_of = [](std::size_t bytes) { return (bytes + kSec - 1) / kSec; };
  std::string mini;
  std::vector<std::uint32_t> mini_fat;
  // Empty streams and storages keep kEnd, meaning no sectors at all.
  std::vector<std::uint32_t> starts(streams.size(), kEnd);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto& s = streams[i];
    if (s.type != 2 || s.data.empty() || s.data.size() >= 4096) continue;
    std::uint32_t first = static_cast<std::uint32_t>(mini.size() / 64);
    // 70 bytes take two 64-byte units: the first entry points to the next unit, the second is
    // kEnd, and the data is padded to 128 bytes.
    std::size_t units = (s.data.size() + 63) / 64;
    for (std::size_t u = 0; u < units; ++u) mini_fat.push_back(u + 1 < units ? first + static_cast<std::uint32_t>(u) + 1 : kEnd);
    starts[i] = first;
    mini += s.data;
    mini.resize(mini.size() + (64 - mini.size() % 64) % 64, '\0');
  }
  // Sector plan: directory, mini FAT, mini stream, big streams; FAT and DIFAT sectors last.
  std::vector<std::pair<std::string, std::uint32_t>> chains;  // content, first sector
  const std::size_t dir_bytes = (streams.size() + 1) * 128;
  std::size_t next = 0;
  // Hands out consecutive sector numbers, so the order of these calls is the file layout. Empty
  // parts take no sector and get kEnd.
  auto plan = [&](std::size_t bytes) {
    std::uint32_t first = bytes ? static_cast<std::uint32_t>(next) : kEnd;
    next += sectors_of(bytes);
    return first;
  };
  const std::uint32_t dir_start = plan(dir_bytes);
  const std::uint32_t mini_fat_start = plan(mini_fat.size() * 4);
  const std::uint32_t mini_start = plan(mini.size());
  for (std::size_t i = 0; i < streams.size(); ++i)
    if (streams[i].type == 2 && streams[i].data.size() >= 4096) starts[i] = plan(streams[i].data.size());
  std::size_t data_sectors = next, fat_n = 0, difat_n = 0;
  // The FAT also describes its own sectors, so adding one can call for another; repeat until the
  // counts settle. With 128 data sectors: one FAT sector makes 129 in total, which needs two, and
  // 130 still needs two.
  for (;;) {
    std::size_t total = data_sectors + fat_n + difat_n;
    std::size_t need_fat = (total + 127) / 128;
    // The header lists 109 FAT sectors; each DIFAT sector lists 127 more and uses its last four
    // bytes as a link.
    std::size_t need_difat = need_fat > 109 ? (need_fat - 109 + 126) / 127 : 0;
    if (need_fat == fat_n && need_difat == difat_n) break;
    fat_n = need_fat;
    difat_n = need_difat;
  }
  const std::size_t total = data_sectors + fat_n + difat_n;
  // Sector numbers of the data, and of the first FAT sector.
  const std::uint32_t shift = fat_first ? static_cast<std::uint32_t>(fat_n + difat_n) : 0;
  const std::size_t fat_at = fat_first ? 0 : data_sectors;
  // kEnd is a marker, not a sector number, so it must not be shifted.
  auto moved = [&](std::uint32_t s) { return s == kEnd ? kEnd : s + shift; };
  const std::uint32_t dir_at = moved(dir_start), mini_fat_at = moved(mini_fat_start), mini_at = moved(mini_start);
  for (std::size_t i = 0; i < streams.size(); ++i)
    if (streams[i].type == 2 && streams[i].data.size() >= 4096) starts[i] = moved(starts[i]);
  std::vector<std::uint32_t> fat(fat_n * 128, kFree);
  auto chain = [&](std::uint32_t first, std::size_t bytes) {
    if (first == kEnd) return;
    std::size_t n = sectors_of(bytes);
    // Sectors of a part are contiguous, so each entry names the next: 5000 bytes from sector 3
    // occupy 3 to 12, and entry 12 holds kEnd.
    for (std::size_t k = 0; k < n; ++k) fat[first + k] = k + 1 < n ? first + static_cast<std::uint32_t>(k) + 1 : kEnd;
  };
  chain(dir_at, dir_bytes);
  chain(mini_fat_at, mini_fat.size() * 4);
  chain(mini_at, mini.size());
  for (std::size_t i = 0; i < streams.size(); ++i)
    if (streams[i].type == 2 && streams[i].data.size() >= 4096) chain(starts[i], streams[i].data.size());
  for (std::size_t k = 0; k < fat_n; ++k) fat[fat_at + k] = kFat;
  for (std::size_t k = 0; k < difat_n; ++k) fat[fat_at + fat_n + k] = kDifat;

  std::string out = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  out.resize(0x18, '\0');
  // The header is built by appending, so the order of the puts and the resizes fixes each field's
  // offset. The shifts 9 and 6 give 512-byte sectors and 64-byte mini sectors.
  put16(out, 0x3E);
  put16(out, 3);
  put16(out, 0xFFFE);
  put16(out, 9);
  put16(out, 6);
  out.resize(0x2C, '\0');
  put32(out, static_cast<std::uint32_t>(fat_n));
  put32(out, dir_at);
  put32(out, 0);
  put32(out, 4096);
  put32(out, mini_fat_at);
  put32(out, static_cast<std::uint32_t>(sectors_of(mini_fat.size() * 4)));
  put32(out, difat_n ? static_cast<std::uint32_t>(fat_at + fat_n) : kEnd);
  put32(out, static_cast<std::uint32_t>(difat_n));
  // Starts at byte 76, and 109 entries of four bytes end exactly at 512.
  for (std::size_t k = 0; k < 109; ++k) put32(out, k < fat_n ? static_cast<std::uint32_t>(fat_at + k) : kFree);
  // Zero-fills all sectors up front, so write() can copy parts without padding them.
  out.resize(kSec + total * kSec, '\0');
  // Sector 0 follows the header, hence the extra kSec.
  auto sector = [&](std::size_t s) { return kSec + s * kSec; };
  auto write = [&](std::uint32_t first, std::string_view bytes) {
    if (first != kEnd) std::memcpy(out.data() + sector(first), bytes.data(), bytes.size());
  };
  std::string dir;
  // Appends one 128-byte directory entry. The name is stored as 16-bit units and its length field
  // counts bytes with the terminator, so "Mini" gives 10. Names may have at most 31 characters, as
  // the name field is 64 bytes.
  auto entry = [&](std::string_view name, std::uint8_t type, std::uint32_t right, std::uint32_t child,
                   std::uint32_t start, std::uint32_t size) {
    std::string e;
    for (char c : name) put16(e, static_cast<unsigned char>(c));
    put16(e, 0);
    e.resize(0x40, '\0');
    put16(e, static_cast<std::uint32_t>(2 * (name.size() + 1)));
    e += static_cast<char>(type);
    e += '\1';
    put32(e, kFree);
    put32(e, right);
    put32(e, child);
    e.resize(116, '\0');
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    dir += e;
  };
  // The root entry's start and size describe the mini stream, and its child is entry 1, the first
  // stream.
  entry("Root Entry", 5, kFree, streams.empty() ? kFree : 1, mini_at, static_cast<std::uint32_t>(mini.size()));
  // Stream i is directory entry i + 1, so its right sibling is i + 2; the last one has none.
  for (std::size_t i = 0; i < streams.size(); ++i)
    entry(streams[i].name, streams[i].type, i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kFree, kFree,
          starts[i], static_cast<std::uint32_t>(streams[i].data.size()));
  write(dir_at, dir);
  std::string mf;
  for (auto v : mini_fat) put32(mf, v);
  write(mini_fat_at, mf);
  write(mini_at, mini);
  for (std::size_t i = 0; i < streams.size(); ++i)
    if (streams[i].type == 2 && streams[i].data.size() >= 4096) write(starts[i], streams[i].data);
  std::string fat_bytes;
  for (auto v : fat) put32(fat_bytes, v);
  write(static_cast<std::uint32_t>(fat_at), fat_bytes);
  for (std::size_t k = 0; k < difat_n; ++k) {
    std::size_t at = sector(fat_at + fat_n + k);
    for (std::size_t j = 0; j < 127; ++j) {
      // Continues after the header's 109: DIFAT sector 0 lists FAT sectors 109 to 235, sector 1
      // starts at 236.
      std::size_t idx = 109 + k * 127 + j;
      set32(out, at + 4 * j, idx < fat_n ? static_cast<std::uint32_t>(fat_at + idx) : kFree);
    }
    set32(out, at + 508, k + 1 < difat_n ? static_cast<std::uint32_t>(fat_at + fat_n + k + 1) : kEnd);
  }
  return out;
}

// ------------------------------------------------------------- BIFF8 records

inline std::string rec(std::uint16_t type, std::string_view body) {
  std::string out;
  put16(out, type);
  // The length field has 16 bits and a long body is not split, so keep bodies below 65536 bytes.
  put16(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  return out;
}
inline std::string u16s(std::initializer_list<std::uint32_t> vs) {
  std::string out;
  for (auto v : vs) put16(out, v);
  return out;
}
inline std::string f64(double d) {
  std::string out(8, '\0');
  // Copies the host's byte order, so this needs a little-endian machine.
  std::memcpy(out.data(), &d, 8);
  return out;
}
// An 8-bit XLUnicodeString.
inline std::string ustr(std::string_view s) {
  std::string out;
  put16(out, static_cast<std::uint32_t>(s.size()));
  // A zero flags byte marks the characters as one byte each.
  out += '\0';
  out += s;
  return out;
}
inline std::string bof(std::uint16_t type, std::uint16_t version = 0x0600) {
  return rec(0x0809, u16s({version, type}) + std::string(12, '\0'));
}
inline std::string eof() { return rec(0x000A, ""); }

// A workbook stream of worksheets given by name and body records (without BOF/EOF),
// with the globals' extra records placed before the sheet directory.
inline std::string workbook(const std::vector<std::pair<std::string, std::string>>& sheets,
                            std::string_view globals = "", std::vector<std::uint8_t> dts = {}) {
  std::string head = bof(0x0005) + std::string(globals);
  std::vector<std::size_t> pos_at;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // Placeholder for the sheet's stream position, known once all globals are written.
    std::string body(4, '\0');
    body += '\0';
    // Sheets beyond the end of dts get type 0.
    body += static_cast<char>(i < dts.size() ? dts[i] : 0);
    body += static_cast<char>(sheets[i].first.size());
    body += '\0';
    body += sheets[i].first;
    // Taken before the record is appended; the 4 skips its type and length, so this points at the
    // placeholder.
    pos_at.push_back(head.size() + 4);
    head += rec(0x0085, body);
  }
  head += eof();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // Each sheet's directory record must hold the offset of that sheet's BOF from the start of the
    // stream, which is the current size.
    set32(head, pos_at[i], static_cast<std::uint32_t>(head.size()));
    head += bof(0x0010) + sheets[i].second + eof();
  }
  return head;
}

inline std::string xls(const std::vector<std::pair<std::string, std::string>>& sheets, std::string_view globals = "",
                       std::vector<std::uint8_t> dts = {}) {
  // A workbook stream under 4096 bytes lands in the mini stream, so a test that needs ordinary
  // sectors must supply more data.
  return file({{"Workbook", workbook(sheets, globals, std::move(dts))}});
}

}  // namespace cfb_fixtures
