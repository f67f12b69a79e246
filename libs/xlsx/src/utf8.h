#pragma once
// Strict UTF-8 checks for the readers, over core::text.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace xlsx::utf8 {

inline int step(std::string_view s, std::size_t i) noexcept { return core::text::utf8_step(s, i); }

// Byte offset of the first malformed sequence, or none.
inline std::optional<std::size_t> first_invalid(std::string_view s) noexcept {
  std::size_t at = core::text::first_invalid_utf8(s);
  if (at == s.size()) return std::nullopt;
  return at;
}

// The text with each malformed sequence replaced by U+FFFD.
inline std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto bad = first_invalid(s);
    if (!bad) {
      out += s;
      break;
    }
    out.append(s.data(), *bad);
    out += "\xEF\xBF\xBD";
    // Skip the lead byte and any continuation bytes that belonged to it.
    std::size_t k = *bad + 1;
    while (k < s.size() && k < *bad + 4 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) ++k;
    s.remove_prefix(k);
  }
  return out;
}

}  // namespace xlsx::utf8
