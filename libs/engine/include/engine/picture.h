#pragma once
// Picture bytes from outside: the format by signature, the pixel size from the headers,
// and PNG, JPEG and TIFF decoding under fixed limits (so a small file that claims a huge image
// cannot exhaust memory). The insert commands check cell pictures with it; the interface
// decodes them with it.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::picture {

enum class Format : std::uint8_t { Png, Jpeg, Gif, Bmp, Tiff, Webp, Emf, Wmf, Unknown };

// Limits of a picture held in a cell.
inline constexpr std::size_t kMaxCellBytes = 16'777'216;
inline constexpr std::uint32_t kMaxSide = 8'192;
inline constexpr std::uint64_t kMaxPixels = 16'000'000;
// Memory a decoder may take for its own state (not counting the pixels handed back).
inline constexpr std::size_t kMaxDecodeMemory = 67'108'864;

Format sniff(std::span<const std::uint8_t> bytes) noexcept;
Format sniff(std::string_view bytes) noexcept;
// "image/png", ...; "application/octet-stream" for Unknown.
std::string_view mime(Format format) noexcept;

// Width and height of PNG (its IHDR) or JPEG (its first frame header) bytes.
std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions(std::span<const std::uint8_t> bytes) noexcept;
std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions(std::string_view bytes) noexcept;

// Width and height of TIFF bytes, read by opening the file's first directory.
std::optional<std::pair<std::uint32_t, std::uint32_t>> tiff_dimensions(std::span<const std::uint8_t> bytes) noexcept;

// Whether a size fits a cell picture: 1..kMaxSide a side and at most kMaxPixels.
bool fits_cell(std::uint32_t width, std::uint32_t height) noexcept;

// Decodes the whole PNG or JPEG picture once, a row at a time, and discards the pixels:
// true when it decodes within the limits above.
bool test_decode(std::span<const std::uint8_t> bytes) noexcept;
bool test_decode(std::string_view bytes) noexcept;

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // straight 8-bit RGBA, row-major
};
// The picture as RGBA when it fits a cell (size, sides, pixels) and decodes within the limits.
std::optional<Rgba> decode_rgba(std::span<const std::uint8_t> bytes);

// Size limits of one decode; the decoder's own memory stays within kMaxDecodeMemory.
struct Limits {
  std::uint32_t max_side = kMaxSide;
  std::uint64_t max_pixels = kMaxPixels;
};
// Sides and pixels a floating picture may have.
inline constexpr std::uint32_t kMaxFloatingSide = 60'000;
inline constexpr std::uint64_t kMaxFloatingPixels = 60'000'000;
// Decodes a PNG or JPEG picture once, a row at a time, discarding the pixels: true when it
// decodes within `limits`.
bool test_decode(std::span<const std::uint8_t> bytes, Limits limits) noexcept;
// Whether a size is within `limits`: at least 1 a side.
bool fits(std::uint32_t width, std::uint32_t height, Limits limits) noexcept;
// A PNG, JPEG or TIFF picture as RGBA when it decodes within `limits` (no byte limit).
std::optional<Rgba> decode_rgba(std::span<const std::uint8_t> bytes, Limits limits);

}  // namespace engine::picture
