/*
 * Checks, decodes and paints the pictures held in cells, keeping their uploaded textures in a
 * bounded cache. paint asks Cache::get for a texture and falls back to an icon when there is none.
 * Entries are keyed by the picture's address, with a weak reference to tell whether that address
 * still means the same picture. The mutex is taken in get, size and total_bytes, while drop relies
 * on its caller holding it.
 */
#include "ui/grid/cell_pictures.h"

#include <algorithm>

#include "engine/picture.h"
#include "ui/icons.h"
#include "ui/widgets/area.h"
#include "common.h"

namespace ui::cell_pictures {

Format detect(std::span<const std::uint8_t> b) noexcept {
  switch (engine::picture::sniff(b)) {
    case engine::picture::Format::Png: return Format::Png;
    case engine::picture::Format::Jpeg: return Format::Jpeg;
    default: return Format::Other;
  }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions(std::span<const std::uint8_t> b) noexcept {
  return engine::picture::dimensions(b);
}

namespace {

// Tests the encoded size, format and dimensions before any pixels are decoded, so an oversized
// picture costs no large allocation.
bool admissible(std::span<const std::uint8_t> b) {
  if (b.size() > kMaxEncoded || detect(b) == Format::Other) return false;
  auto d = dimensions(b);
  return d && engine::picture::fits_cell(d->first, d->second);
}

}  // namespace

std::optional<platform::Image> decode(std::span<const std::uint8_t> bytes) {
  // decode_rgba makes the same size and format checks as admissible().
  auto rgba = engine::picture::decode_rgba(bytes);
  if (!rgba) return std::nullopt;
  return platform::Image{static_cast<int>(rgba->width), static_cast<int>(rgba->height), std::move(rgba->pixels)};
}

Cache::~Cache() {
  // Releases directly instead of through drop, which would erase from the map during the walk.
  for (auto& [k, e] : entries_)
    if (e.texture && uploader_.release) uploader_.release(*e.texture);
}

void Cache::drop(std::unordered_map<std::uintptr_t, Entry>::iterator it) {
  // The min keeps the unsigned total from wrapping below zero.
  total_bytes_ -= std::min(total_bytes_, it->second.bytes);
  if (it->second.texture && uploader_.release) uploader_.release(*it->second.texture);
  entries_.erase(it);
}

std::optional<Texture> Cache::get(const std::shared_ptr<const model::cell::CellPicture>& picture, std::uint64_t frame) {
  if (!picture) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto key = reinterpret_cast<std::uintptr_t>(picture.get());
  if (auto it = entries_.find(key); it != entries_.end()) {
    // An address can come back for a new picture once the old one is freed.
    if (it->second.picture.lock() == picture) {
      it->second.last_used = frame;
      // May be empty on a hit: a picture that was refused or failed to decode keeps its entry, so
      // it isn't tried again on each paint.
      return it->second.texture;
    }
    drop(it);
  }
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Taken before drop, since erasing invalidates the iterator to the erased entry alone.
    auto next = std::next(it);
    if (it->second.picture.expired()) drop(it);
    it = next;
  }
  std::span<const std::uint8_t> bytes(picture->data);
  bool refused = !admissible(bytes);
  std::size_t expected = 0;
  if (!refused) {
    auto d = *dimensions(bytes);
    // Four bytes per pixel, so 800 by 600 needs 1,920,000. The cast widens the product before it
    // can overflow 32 bits.
    expected = std::size_t(d.first) * d.second * 4;
  }
  // Evicts one entry per pass until both the entry count and the byte budget leave room. A refused
  // picture needs no bytes but still takes a slot.
  for (;;) {
    if (entries_.size() < kMaxEntries && total_bytes_ + expected <= kMaxBytes) {
      Entry e{picture, std::nullopt, 0, frame};
      if (!refused)
        if (auto img = decode(bytes); img && uploader_.upload) {
          e.texture = uploader_.upload(*img);
          if (e.texture) e.bytes = std::size_t(img->width) * std::size_t(img->height) * 4;
        }
      total_bytes_ += e.bytes;
      auto tex = e.texture;
      entries_.emplace(key, std::move(e));
      return tex;
    }
    auto victim = eviction_victim(entries_, frame);
    // Nothing can be evicted, so the picture isn't recorded and a later call tries again.
    if (victim == entries_.end()) return std::nullopt;
    drop(victim);
  }
}

std::size_t Cache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}
std::size_t Cache::total_bytes() const {
  std::lock_guard lock(mutex_);
  return total_bytes_;
}

Cache& shared_cache() {
  static Cache cache;
  return cache;
}

// The smaller ratio wins, so the whole picture shows undistorted. A 200 by 100 picture in a 100 by
// 40 cell has ratios 0.5 and 0.4 and comes out 80 by 40, centred. Both w and h must be above zero,
// which paint checks first.
Rect fitted(Rect cell, float w, float h) noexcept {
  float s = std::min(cell.width() / w, cell.height() / h);
  float cx = (cell.min.x + cell.max.x) / 2, cy = (cell.min.y + cell.max.y) / 2;
  return {{cx - w * s / 2, cy - h * s / 2}, {cx + w * s / 2, cy + h * s / 2}};
}

void paint(platform::Painter& p, Rect clip, Rect cell, const std::shared_ptr<const model::cell::CellPicture>& picture,
           std::uint64_t frame, Cache* cache) {
  if (!(cell.width() > 0) || !(cell.height() > 0) || !grid::common::overlaps(cell, clip)) return;
  auto tex = (cache ? *cache : shared_cache()).get(picture, frame);
  p.clip(grid::common::intersect(cell, clip));
  if (tex && tex->width > 0 && tex->height > 0)
    p.add(platform::ImageShape{fitted(cell, static_cast<float>(tex->width), static_cast<float>(tex->height)), tex->id});
  else
    icons::paint(p, widgets::shrink(cell, 2), icons::Icon::Picture, platform::Color::rgb(130, 130, 130));
  // Puts back the caller's clip, which was narrowed to the cell above.
  p.clip(clip);
}

}  // namespace ui::cell_pictures
