#pragma once
// A small writer of binary workbook records and packages for the import tests: no
// packaged tool writes the format, so the tests make their own files.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package_fixtures.h"

namespace xlsb_writer {

using xlsx_fixtures::put16;
using xlsx_fixtures::put32;

// A record: its type (one or two bytes) and its size (seven bits a byte), then the payload.
inline std::string rec(std::uint16_t type, std::string_view payload = {}) {
  std::string out;
  if (type < 128) {
    out += static_cast<char>(type);
  } else {
    out += static_cast<char>((type & 0x7F) | 0x80);
    out += static_cast<char>(type >> 7);
  }
  std::size_t n = payload.size();
  do {
    auto b = static_cast<std::uint8_t>(n & 0x7F);
    n >>= 7;
    if (n) b |= 0x80;
    out += static_cast<char>(b);
  } while (n);
  out += payload;
  return out;
}

inline std::string u32(std::uint32_t v) {
  std::string s;
  put32(s, v);
  return s;
}

inline std::string f64(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  std::string s;
  put32(s, static_cast<std::uint32_t>(bits));
  put32(s, static_cast<std::uint32_t>(bits >> 32));
  return s;
}

// A wide string of UTF-16 units.
inline std::string units(const std::vector<std::uint16_t>& u) {
  std::string s = u32(static_cast<std::uint32_t>(u.size()));
  for (auto c : u) put16(s, c);
  return s;
}

// A wide string of ASCII text.
inline std::string wstr(std::string_view text) {
  std::string s = u32(static_cast<std::uint32_t>(text.size()));
  for (char c : text) put16(s, static_cast<std::uint8_t>(c));
  return s;
}

inline constexpr std::string_view kNullString = "\xFF\xFF\xFF\xFF";

// Record payloads of a worksheet.
inline std::string row(std::uint32_t rw, std::uint32_t spans = 0) {
  return rec(0, u32(rw) + std::string(9, '\0') + u32(spans) + std::string(spans * 8, '\0'));
}
inline std::string cell(std::uint16_t type, std::uint32_t col, std::string_view value) {
  return rec(type, u32(col) + std::string(4, '\0') + std::string(value));
}
// The formula fields after a formula cell's value: flags, cce bytes of tokens, no extra data.
inline std::string fmla(std::uint32_t cce = 3) { return std::string(2, '\0') + u32(cce) + std::string(cce, 'x') + u32(0); }
// The same with real tokens: the integer constant n.
inline std::string fmla_int(std::uint16_t n) {
  std::string t("\x1E", 1);
  put16(t, n);
  return std::string(2, '\0') + u32(3) + t + u32(0);
}
inline std::string merge(std::uint32_t r0, std::uint32_t r1, std::uint32_t c0, std::uint32_t c1) {
  return rec(176, u32(r0) + u32(r1) + u32(c0) + u32(c1));
}

// A worksheet part: `data` between the sheet-data records, `after` behind them.
inline std::string sheet(std::string_view data, std::string_view after = {}) {
  return rec(129) + rec(145) + std::string(data) + rec(146) + std::string(after) + rec(130);
}

struct SheetEntry {
  std::string name;
  std::string rel_id;        // empty: null
  std::uint32_t state = 0;   // visibility
  std::string part;          // worksheet bytes; empty for no part
  std::string type = "worksheet";
};

inline std::string bundle(const SheetEntry& s, std::uint32_t tab) {
  return rec(156, u32(s.state) + u32(tab) + (s.rel_id.empty() ? std::string(kNullString) : wstr(s.rel_id)) +
                      wstr(s.name));
}

inline std::string workbook_part(const std::vector<SheetEntry>& sheets, bool date1904 = false) {
  std::string b = rec(131) + rec(153, u32(date1904 ? 1 : 0) + u32(0) + wstr("")) + rec(143);
  std::uint32_t tab = 1;
  for (const auto& s : sheets) b += bundle(s, tab++);
  return b + rec(144) + rec(132);
}

inline std::string sst_part(const std::vector<std::string>& strings) {
  std::string b = rec(159, u32(static_cast<std::uint32_t>(strings.size())) + u32(static_cast<std::uint32_t>(strings.size())));
  for (const auto& s : strings) b += rec(19, std::string(1, '\0') + wstr(s));
  return b + rec(160);
}

inline constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

inline std::string rels_xml(const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& rels) {
  std::string x = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& [id, tt] : rels)
    x += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(kRelNs) + tt.first + "\" Target=\"" + tt.second + "\"/>";
  return x + "</Relationships>";
}

// A whole package: the workbook, its sheets (related as rId1, rId2, ... unless they name
// their own id) and the shared strings when given (as `sst_bytes` when not empty).
inline std::string package(std::vector<SheetEntry> sheets, const std::vector<std::string>* strings = nullptr,
                           bool date1904 = false,
                           std::string_view main_type = "application/vnd.ms-excel.sheet.binary.macroEnabled.main",
                           std::string_view sst_bytes = {}) {
  std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Override PartName=\"/xl/workbook.bin\" ContentType=\"" + std::string(main_type) + "\"/>";
  std::vector<std::pair<std::string, std::string>> parts;
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> wb_rels;
  std::size_t k = 0;
  for (auto& s : sheets) {
    ++k;
    if (s.part.empty()) continue;
    std::string name = "worksheets/sheet" + std::to_string(k) + ".bin";
    if (s.rel_id.empty()) s.rel_id = "rId" + std::to_string(k);
    wb_rels.push_back({s.rel_id, {s.type, name}});
    types += "<Override PartName=\"/xl/" + name + "\" ContentType=\"application/vnd.ms-excel.worksheet\"/>";
    parts.push_back({"xl/" + name, s.part});
  }
  if (strings) {
    wb_rels.push_back({"rIdS", {"sharedStrings", "sharedStrings.bin"}});
    types += "<Override PartName=\"/xl/sharedStrings.bin\" ContentType=\"application/vnd.ms-excel.sharedStrings\"/>";
    parts.push_back({"xl/sharedStrings.bin", sst_bytes.empty() ? sst_part(*strings) : std::string(sst_bytes)});
  }
  types += "</Types>";
  std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml", types},
      {"_rels/.rels", rels_xml({{"rId1", {"officeDocument", "xl/workbook.bin"}}})},
      {"xl/workbook.bin", workbook_part(sheets, date1904)},
      {"xl/_rels/workbook.bin.rels", rels_xml(wb_rels)},
  };
  for (auto& p : parts) entries.push_back(std::move(p));
  return xlsx_fixtures::zip(entries);
}

}  // namespace xlsb_writer
