#pragma once
// Small decoders shared by the binary readers (compound files, xls, xlsb).
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/value.h"

namespace xlsx::binary {

// Little-endian loads; the caller has checked that the bytes are there.
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}
inline double le_f64(const std::uint8_t* p) { return std::bit_cast<double>(le64(p)); }
inline std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) { return le16(b.data() + at); }
inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) { return le32(b.data() + at); }
inline std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t at) { return le64(b.data() + at); }

// The error byte of the binary formats (BErr): #NULL! 0x00 … #GETTING_DATA 0x2B.
inline std::optional<core::value::CellError> error_code(std::uint8_t code) {
  using core::value::CellError;
  switch (code) {
    case 0x00: return CellError::Null;
    case 0x07: return CellError::Div0;
    case 0x0F: return CellError::Value;
    case 0x17: return CellError::Ref;
    case 0x1D: return CellError::Name;
    case 0x24: return CellError::Num;
    case 0x2A: return CellError::NA;
    case 0x2B: return CellError::GettingData;
    default: return std::nullopt;
  }
}

// Stream and record names compare without regard to ASCII case.
inline bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace xlsx::binary
