#pragma once
// Textures made from RGBA images for the painter's image shapes (needs the window's
// graphics context on the calling thread).
#include <cstdint>
#include <optional>

#include "ui/platform/glyph_cache.h"
#include "ui/platform/image.h"

namespace ui::platform {

struct Texture {
  std::uintptr_t id = 0;
  int width = 0, height = 0;
  friend bool operator==(const Texture&, const Texture&) = default;
};

// Uploads with linear filtering; nothing without a context or for an empty image.
std::optional<Texture> upload_texture(const Image& image);
void free_texture(const Texture& texture);

// Coverage textures in the window's graphics context (current on the calling thread): one
// byte a pixel, read by the toolkit's shader as white at that opacity.
class GlAlphaTextures final : public AlphaTextures {
 public:
  std::uintptr_t create(int width, int height, const std::uint8_t* pixels) override;
  void update(std::uintptr_t texture, int x, int y, int width, int height, const std::uint8_t* pixels) override;
  void destroy(std::uintptr_t texture) override;
};

}  // namespace ui::platform
