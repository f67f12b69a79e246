#pragma once
// Small decoders shared by the binary readers (compound files, xls, xlsb).
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/value.h"

namespace xlsx::binary {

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
