#include "ui/platform/glyph_cache.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "ui/log.h"
#include "ui/platform/shaping.h"

namespace ui::platform {
namespace {
constexpr const char* kTarget = "tallymor::ui::platform";
}  // namespace

std::uintptr_t MemoryTextures::create(int width, int height, const std::uint8_t* pixels) {
  if (width <= 0 || height <= 0) return 0;
  Texture t{width, height, {}};
  const auto n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixels)
    t.pixels.assign(pixels, pixels + n);
  else
    t.pixels.assign(n, 0);
  const std::uintptr_t id = next_++;
  textures_.emplace(id, std::move(t));
  return id;
}

void MemoryTextures::update(std::uintptr_t texture, int x, int y, int width, int height, const std::uint8_t* pixels) {
  auto it = textures_.find(texture);
  if (it == textures_.end() || x < 0 || y < 0 || width <= 0 || height <= 0) return;
  Texture& t = it->second;
  if (x + width > t.width || y + height > t.height) return;
  for (int row = 0; row < height; ++row)
    std::copy_n(pixels + static_cast<std::ptrdiff_t>(row) * width, width,
                t.pixels.begin() + static_cast<std::ptrdiff_t>(y + row) * t.width + x);
}

void MemoryTextures::destroy(std::uintptr_t texture) { textures_.erase(texture); }

std::uint8_t MemoryTextures::at(std::uintptr_t texture, int x, int y) const {
  auto it = textures_.find(texture);
  if (it == textures_.end() || x < 0 || y < 0 || x >= it->second.width || y >= it->second.height) return 0;
  return it->second.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(it->second.width) +
                           static_cast<std::size_t>(x)];
}

std::optional<std::pair<int, int>> ShelfPacker::place(int width, int height) {
  if (width <= 0 || height <= 0 || width > width_ || height > height_) return std::nullopt;
  // Heights in steps of 4 share shelves: a glyph wastes at most three rows.
  const int shelf_h = std::min((height + 3) / 4 * 4, height_);
  for (auto it = shelves_.rbegin(); it != shelves_.rend(); ++it)
    if (it->height == shelf_h && it->x + width <= width_) {
      const int x = it->x;
      it->x += width;
      return std::pair{x_ + x, y_ + it->y};
    }
  if (top_ + shelf_h > height_) return std::nullopt;
  shelves_.push_back({top_, shelf_h, width});
  top_ += shelf_h;
  return std::pair{x_, y_ + shelves_.back().y};
}

PaddedGlyph rasterise_padded(const ShapeFace& face, std::uint32_t glyph, float em_px) {
  GlyphBitmap bm = rasterise(face, glyph, em_px, 1);
  if (bm.pixels.empty()) return {};
  return {bm.width, bm.height, bm.left, bm.top, std::move(bm.pixels)};
}

void PendingUploads::add(int x, int y, const PaddedGlyph& g) {
  items_.push_back({x, y, g.width, g.height, g.pixels});
}

void PendingUploads::send(AlphaTextures& textures, std::uintptr_t texture) {
  if (items_.empty()) return;
  // Glyphs of one shelf were placed left to right: each run of them is one rectangle, as
  // tall as its tallest glyph, the rest of it clear.
  std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return std::pair{a.y, a.x} < std::pair{b.y, b.x}; });
  std::vector<std::uint8_t> strip;
  for (std::size_t i = 0; i < items_.size();) {
    std::size_t j = i + 1;
    int right = items_[i].x + items_[i].width, height = items_[i].height;
    while (j < items_.size() && items_[j].y == items_[i].y && items_[j].x == right) {
      right += items_[j].width;
      height = std::max(height, items_[j].height);
      ++j;
    }
    const int width = right - items_[i].x;
    strip.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (std::size_t k = i; k < j; ++k)
      for (int row = 0; row < items_[k].height; ++row)
        std::copy_n(items_[k].pixels.begin() + static_cast<std::ptrdiff_t>(row) * items_[k].width, items_[k].width,
                    strip.begin() + static_cast<std::ptrdiff_t>(row) * width + (items_[k].x - items_[i].x));
    textures.update(texture, items_[i].x, items_[i].y, width, height, strip.data());
    i = j;
  }
  items_.clear();
}

std::size_t GlyphCache::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = std::hash<const void*>()(k.face);
  h ^= (std::size_t{k.glyph} * 0x9E3779B97F4A7C15ull) + (h << 6) + (h >> 2);
  h ^= (std::size_t{k.quarter} * 0xC2B2AE3D27D4EB4Full) + (h << 6) + (h >> 2);
  return h;
}

GlyphCache::GlyphCache(AlphaTextures& textures, Limits limits) : textures_(textures), limits_(limits) {
  limits_.page_side = std::clamp(limits_.page_side, 64, 8192);
  limits_.max_pages = std::clamp(limits_.max_pages, 1, 4096);
}

GlyphCache::~GlyphCache() {
  for (const Page& p : pages_)
    if (p.texture) textures_.destroy(p.texture);
}

void GlyphCache::begin_frame() {
  flush();
  ++frame_;
  give_back_extra_pages();
  spent_ms_ = 0;
  made_ = 0;
  waiting_ = false;
  crowded_ = false;
}

void GlyphCache::flush() {
  for (Page& p : pages_)
    if (!p.pending.empty()) p.pending.send(textures_, p.texture);
}

void GlyphCache::empty_page(std::uint32_t index) {
  Page& p = pages_[index];
  for (const Key& k : p.keys) entries_.erase(k);
  p.keys.clear();
  p.keys.shrink_to_fit();
  p.packer.reset();
  p.pending.clear();
  ++evictions_;
  // Rare while the budget holds a few screens of glyphs; often, the budget is too small.
  ui::log::info(kTarget, "glyph page " + std::to_string(index + 1) + " of " + std::to_string(pages_.size()) +
                             " reused (" + std::to_string(evictions_) + " so far)");
}

GlyphCache::Page* GlyphCache::page_with_room(int width, int height, int& x, int& y) {
  auto fits = [&](Page& p) {
    auto at = p.packer.place(width, height);
    if (!at) return false;
    std::tie(x, y) = *at;
    return true;
  };
  auto fresh = [&]() -> Page* {
    const int side = limits_.page_side;
    const std::uintptr_t tex = textures_.create(side, side, nullptr);
    if (tex == 0) return nullptr;
    pages_.push_back({tex, ShelfPacker(0, 0, side, side), 0, {}, {}});
    current_ = static_cast<std::uint32_t>(pages_.size() - 1);
    return fits(pages_.back()) ? &pages_.back() : nullptr;
  };
  if (current_ < pages_.size() && fits(pages_[current_])) return &pages_[current_];
  if (pages_.size() < static_cast<std::size_t>(limits_.max_pages)) return fresh();
  // The budget is spent: the page drawn from least recently is reused, never one this
  // frame draws from (its glyphs are in this frame's draw lists).
  std::uint32_t oldest = std::numeric_limits<std::uint32_t>::max();
  for (std::uint32_t i = 0; i < pages_.size(); ++i)
    if (pages_[i].used < frame_ && (oldest == std::numeric_limits<std::uint32_t>::max() || pages_[i].used < pages_[oldest].used))
      oldest = i;
  if (oldest != std::numeric_limits<std::uint32_t>::max()) {
    empty_page(oldest);
    current_ = oldest;
    return fits(pages_[oldest]) ? &pages_[oldest] : nullptr;
  }
  // Every page is drawn from by this frame (a few glyphs of it on each page will do): a
  // page beyond the budget, up to the hard limit, given back once no frame draws from it.
  if (pages_.size() < static_cast<std::size_t>(hard_pages())) return fresh();
  return nullptr;
}

int GlyphCache::hard_pages() const noexcept {
  const auto side = static_cast<std::size_t>(limits_.page_side);
  const auto by_memory = static_cast<int>(std::max<std::size_t>(kHardBytes / (side * side), 1));
  return std::max(limits_.max_pages, std::min(4 * limits_.max_pages, by_memory));
}

// Pages beyond the budget that the last frame did not draw from are given back.
void GlyphCache::give_back_extra_pages() {
  while (pages_.size() > static_cast<std::size_t>(limits_.max_pages)) {
    std::uint32_t idle = std::numeric_limits<std::uint32_t>::max();
    for (std::uint32_t i = 0; i < pages_.size(); ++i)
      if (pages_[i].used + 1 < frame_ && (idle == std::numeric_limits<std::uint32_t>::max() || pages_[i].used < pages_[idle].used))
        idle = i;
    if (idle == std::numeric_limits<std::uint32_t>::max()) return;
    drop_page(idle);
  }
}

void GlyphCache::drop_page(std::uint32_t index) {
  for (const Key& k : pages_[index].keys) entries_.erase(k);
  textures_.destroy(pages_[index].texture);
  // The last page takes its place; its glyphs follow it.
  const auto last = static_cast<std::uint32_t>(pages_.size() - 1);
  if (index != last) {
    pages_[index] = std::move(pages_[last]);
    for (const Key& k : pages_[index].keys)
      if (auto it = entries_.find(k); it != entries_.end()) it->second.page = index;
  }
  pages_.pop_back();
  if (current_ == last) current_ = index;
  if (current_ >= pages_.size()) current_ = 0;
}

std::size_t GlyphCache::give_back_unused(std::uint64_t frames) {
  const std::size_t before = stats().bytes;
  for (std::uint32_t i = 0; i < pages_.size();)
    if (pages_[i].used + frames <= frame_)
      drop_page(i);
    else
      ++i;
  if (pages_.empty()) {
    entries_ = {};
    blanks_ = {};
  } else if (before > stats().bytes) {
    // The table keeps the buckets of the glyphs it held at most: room for those left.
    entries_.rehash(0);
    blanks_.shrink_to_fit();
  }
  return before - std::min(before, stats().bytes);
}

bool GlyphCache::any_unused() const noexcept {
  return std::any_of(pages_.begin(), pages_.end(), [&](const Page& p) { return p.used < frame_; });
}

const GlyphPlace* GlyphCache::get(const ShapeFace* face, std::uint32_t glyph, float em_px) {
  if (!face || !(em_px > 0)) return nullptr;
  // A glyph larger than a third of a page is drawn scaled up from one that fits.
  const float em = std::min({em_px, kMaxEm, static_cast<float>(limits_.page_side) / 3});
  const Key key{face, glyph, static_cast<std::uint32_t>(std::lround(em * 4.f))};
  if (auto it = entries_.find(key); it != entries_.end()) {
    if (it->second.page != kNoPage) pages_[it->second.page].used = frame_;
    return &it->second.place;
  }
  // At least one glyph a frame, however small the share.
  if (made_ > 0 && spent_ms_ >= limits_.raster_ms_per_frame) {
    waiting_ = true;
    return nullptr;
  }
  ++made_;
  const auto start = std::chrono::steady_clock::now();
  auto spend = [&] {
    spent_ms_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  const float raster_em = static_cast<float>(key.quarter) / 4.f;
  const PaddedGlyph g = rasterise_padded(*face, glyph, raster_em);
  ++rasterised_;
  Entry e;
  e.place.em = raster_em;
  if (g.empty() || g.width > limits_.page_side || g.height > limits_.page_side) {
    // Blanks take no room. They are few (spaces and marks of no ink per face and size),
    // but are forgotten now and then all the same.
    if (blanks_.size() >= kMaxBlanks) {
      for (const Key& k : blanks_) entries_.erase(k);
      blanks_.clear();
    }
    blanks_.push_back(key);
    spend();
    return &entries_.emplace(key, e).first->second.place;
  }
  int x = 0, y = 0;
  Page* p = page_with_room(g.width, g.height, x, y);
  spend();
  if (!p) {
    // Every page is drawn from by this frame: the glyph is left out until a frame needs
    // fewer glyphs than the budget holds.
    crowded_ = true;
    return nullptr;
  }
  const float side = static_cast<float>(limits_.page_side);
  // The inked part, inside the border.
  e.place.x0 = static_cast<float>(g.left);
  e.place.y0 = static_cast<float>(-g.top);
  e.place.x1 = static_cast<float>(g.left + g.width - 2);
  e.place.y1 = static_cast<float>(g.height - 2 - g.top);
  e.place.u0 = static_cast<float>(x + 1) / side;
  e.place.v0 = static_cast<float>(y + 1) / side;
  e.place.u1 = static_cast<float>(x + g.width - 1) / side;
  e.place.v1 = static_cast<float>(y + g.height - 1) / side;
  e.place.texture = p->texture;
  e.place.empty = false;
  e.page = static_cast<std::uint32_t>(p - pages_.data());
  p->pending.add(x, y, g);
  p->used = frame_;
  p->keys.push_back(key);
  return &entries_.emplace(key, e).first->second.place;
}

GlyphCache::Stats GlyphCache::stats() const noexcept {
  Stats s;
  s.glyphs = entries_.size() - blanks_.size();
  s.pages = pages_.size();
  const auto side = static_cast<std::size_t>(limits_.page_side);
  s.bytes = pages_.size() * side * side + entries_.size() * (sizeof(Key) + sizeof(Entry) + 2 * sizeof(void*));
  for (const Page& p : pages_) s.bytes += p.keys.capacity() * sizeof(Key);
  s.bytes += blanks_.capacity() * sizeof(Key);
  s.rasterised = rasterised_;
  s.evictions = evictions_;
  return s;
}

}  // namespace ui::platform
