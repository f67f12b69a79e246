#pragma once
// Picture bytes of floating pictures: PNG, JPEG and TIFF, the format taken from the
// bytes. The size is read from the headers first, so a small file that declares a huge
// image is refused before any pixel memory is taken.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "ui/platform/image.h"

namespace ui::chartview {

// Width and height from the headers (PNG, JPEG, or the first TIFF directory).
std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_dimensions(std::span<const std::uint8_t> bytes) noexcept;
// Straight 8-bit RGBA within the picture limits (sides and pixel count); none otherwise.
std::optional<platform::Image> decode_picture(std::span<const std::uint8_t> bytes);

}  // namespace ui::chartview
