/*
 * Reads the width and height of a PNG or JPEG from its header bytes, without decoding the picture;
 * other data gives nothing.
 */
#include "core/image.h"

namespace core::image {

std::optional<std::pair<std::uint32_t, std::uint32_t>> size(std::string_view b) {
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(b[i]); };
  auto be16 = [&](std::size_t i) { return static_cast<std::uint32_t>((at(i) << 8) | at(i + 1)); };
  auto be32 = [&](std::size_t i) { return (be16(i) << 16) | be16(i + 2); };
  if (b.size() >= 24 && at(0) == 0x89 && b.substr(1, 3) == "PNG") return std::pair{be32(16), be32(20)};
  if (b.size() >= 12 && at(0) == 0xFF && at(1) == 0xD8) {
    std::size_t pos = 2;
    while (pos + 9 < b.size()) {
      if (at(pos) != 0xFF) {
        ++pos;
        continue;
      }
      std::uint8_t marker = at(pos + 1);
      // These markers open a frame header; the three left out share the range but carry no size.
      // JPEG stores height before width, hence the swapped offsets.
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        return std::pair{be16(pos + 7), be16(pos + 5)};
      pos = pos + 2 + be16(pos + 2);
    }
  }
  return std::nullopt;
}

}  // namespace core::image
