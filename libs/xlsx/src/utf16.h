#pragma once
// UTF-16 code units to UTF-8, for the binary formats' strings.
#include <cstdint>
#include <span>
#include <string>

#include "core/text.h"

namespace xlsx::utf16 {

// Appends the units as UTF-8; an unpaired surrogate becomes U+FFFD.
inline void append(std::string& out, std::span<const std::uint16_t> units) {
  for (std::size_t k = 0; k < units.size();) {
    char32_t u = units[k++];
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF && k < units.size() && units[k] >= 0xDC00 && units[k] <= 0xDFFF) {
      char32_t v = units[k++];
      core::text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      core::text::append_utf8(out, 0xFFFD);
    } else {
      core::text::append_utf8(out, u);
    }
  }
}

// Bytes 0x00 to 0xFF taken as the code points of the same value.
inline void append_latin1(std::string& out, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

}  // namespace xlsx::utf16
