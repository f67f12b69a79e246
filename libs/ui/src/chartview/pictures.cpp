/*
 * Sizes and decodes chart pictures, branching on what the bytes are: TIFF goes to the engine's own
 * decoder, anything else to the cell picture code. Both functions ask is_tiff first, so they agree
 * on the branch.
 */
#include "ui/chartview/pictures.h"

#include <utility>

#include "engine/picture.h"
#include "ui/grid/cell_pictures.h"

namespace ui::chartview {

namespace {
namespace pictures_detail {
bool is_tiff(std::span<const std::uint8_t> b) noexcept {
  return engine::picture::sniff(b) == engine::picture::Format::Tiff;
}
}  // namespace pictures_detail
}  // namespace

using pictures_detail::is_tiff;

std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_dimensions(std::span<const std::uint8_t> bytes) noexcept {
  if (!is_tiff(bytes)) return cell_pictures::dimensions(bytes);
  return engine::picture::tiff_dimensions(bytes);
}

// TIFF under the same limits as cell pictures; the size is checked before any pixels.
std::optional<platform::Image> decode_picture(std::span<const std::uint8_t> bytes) {
  if (!is_tiff(bytes)) return cell_pictures::decode(bytes);
  // A file of exactly kMaxCellBytes still passes. Either refusal gives nullopt, never a partial
  // image.
  if (bytes.size() > engine::picture::kMaxCellBytes) return std::nullopt;
  auto rgba = engine::picture::decode_rgba(bytes, engine::picture::Limits{});
  if (!rgba) return std::nullopt;
  return platform::Image{static_cast<int>(rgba->width), static_cast<int>(rgba->height), std::move(rgba->pixels)};
}

}  // namespace ui::chartview
