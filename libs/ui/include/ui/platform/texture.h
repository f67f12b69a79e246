#pragma once
// Textures made from RGBA images for the painter's image shapes (needs the window's
// graphics context on the calling thread).
#include <cstdint>
#include <optional>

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

}  // namespace ui::platform
