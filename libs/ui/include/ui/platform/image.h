#pragma once
// RGBA images: screenshots read back from the window and the PNG codec for them.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace ui::platform {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image);
std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes);
// Writes through a temporary file beside `path` and renames it into place.
std::expected<void, std::string> save_png(const Image& image, const std::string& path);

}  // namespace ui::platform
