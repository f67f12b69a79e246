#pragma once
// Strict UTF-8 checking for the XML reader: ASCII runs are skipped eight bytes at a time.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace xlsx::utf8 {

// Length of the well-formed sequence at `i`, or the negated length of the longest
// prefix of one when it is cut short or broken: the unit that becomes one U+FFFD.
inline int step(std::string_view s, std::size_t i) noexcept {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  if (c < 0x80) return 1;
  int len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    if (i + k >= s.size()) return -k;
    unsigned char b = at(i + k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return -k;
  }
  return len;
}

// Byte offset of the first malformed sequence (overlong forms, surrogates and code
// points past U+10FFFF included), or none.
inline std::optional<std::size_t> first_invalid(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len = step(s, i);
    if (len < 0) return i;
    i += static_cast<std::size_t>(len);
  }
  return std::nullopt;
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
