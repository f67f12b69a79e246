#pragma once
// Pictures held in cells: decoded once (PNG and JPEG), kept as textures in a cache
// bounded by entry count and decoded size, drawn fitted into the cell.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include "engine/picture.h"
#include "model/cell.h"
#include "ui/platform/image.h"
#include "ui/platform/painter.h"
#include "ui/platform/texture.h"

namespace ui::cell_pictures {

using platform::Rect;
using platform::Texture;

// The limits of a picture held in a cell, as the insert command checks them.
inline constexpr std::size_t kMaxEncoded = engine::picture::kMaxCellBytes;
inline constexpr std::uint32_t kMaxSide = engine::picture::kMaxSide;
inline constexpr std::uint64_t kMaxPixels = engine::picture::kMaxPixels;
inline constexpr std::size_t kMaxEntries = 4'096;
inline constexpr std::size_t kMaxBytes = 67'108'864;

enum class Format : std::uint8_t { Png, Jpeg, Other };
Format detect(std::span<const std::uint8_t> bytes) noexcept;
// Width and height from the headers, without decoding.
std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions(std::span<const std::uint8_t> bytes) noexcept;
// Decodes to straight 8-bit RGBA within the side and pixel limits.
std::optional<platform::Image> decode(std::span<const std::uint8_t> bytes);

struct Entry {
  std::weak_ptr<const model::cell::CellPicture> picture;
  std::optional<Texture> texture;
  std::size_t bytes = 0;
  std::uint64_t last_used = 0;
};

struct Uploader {
  std::function<std::optional<Texture>(const platform::Image&)> upload = platform::upload_texture;
  std::function<void(const Texture&)> release = platform::free_texture;
};

class Cache {
 public:
  explicit Cache(Uploader uploader = {}) : uploader_(std::move(uploader)) {}
  ~Cache();
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // The texture to draw the picture with in frame `frame` (none: the placeholder).
  std::optional<Texture> get(const std::shared_ptr<const model::cell::CellPicture>& picture, std::uint64_t frame);

  std::size_t size() const;
  std::size_t total_bytes() const;

 private:
  void drop(std::unordered_map<std::uintptr_t, Entry>::iterator it);

  mutable std::mutex mutex_;
  Uploader uploader_;
  std::unordered_map<std::uintptr_t, Entry> entries_;
  std::size_t total_bytes_ = 0;
};

// The least recently drawn entry of a texture table that was not drawn in `frame` or
// the frame before; the table's end when every entry is that fresh.
template <class Map>
auto eviction_victim(Map& entries, std::uint64_t frame) {
  auto victim = entries.end();
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->second.last_used + 1 < frame && (victim == entries.end() || it->second.last_used < victim->second.last_used))
      victim = it;
  return victim;
}

// The window's cache.
Cache& shared_cache();

// Where a w x h image is drawn in a cell: scaled to fit, centred.
Rect fitted(Rect cell, float w, float h) noexcept;

// Draws the picture into the cell rectangle, clipped to `clip` (the pane); `cache`
// defaults to the window's.
void paint(platform::Painter& p, Rect clip, Rect cell, const std::shared_ptr<const model::cell::CellPicture>& picture,
           std::uint64_t frame, Cache* cache = nullptr);

}  // namespace ui::cell_pictures
