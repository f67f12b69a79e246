#pragma once
// The window's glyph cache: each glyph rasterised once with FreeType, placed in pages of
// one coverage byte a pixel and uploaded as a strip of new glyphs at a time. Pages have a
// budget: once it is spent, the page drawn from least recently (never one the current
// frame draws from) is emptied and filled again, and a glyph that was on it is rasterised
// again when it is next asked for. Rasterising takes a share of each frame; glyphs past it
// are drawn by the following frames.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ui::platform {

struct ShapeFace;

// Textures of one coverage byte a pixel, drawn as white at that opacity.
class AlphaTextures {
 public:
  virtual ~AlphaTextures() = default;
  // A texture with these rows (top to bottom, `width` bytes each), all clear when null; 0
  // when none could be made.
  virtual std::uintptr_t create(int width, int height, const std::uint8_t* pixels) = 0;
  virtual void update(std::uintptr_t texture, int x, int y, int width, int height, const std::uint8_t* pixels) = 0;
  virtual void destroy(std::uintptr_t texture) = 0;
};

// Textures kept in memory, where there is no graphics context (tests, tools); their
// pixels can be read back.
class MemoryTextures final : public AlphaTextures {
 public:
  std::uintptr_t create(int width, int height, const std::uint8_t* pixels) override;
  void update(std::uintptr_t texture, int x, int y, int width, int height, const std::uint8_t* pixels) override;
  void destroy(std::uintptr_t texture) override;
  // The pixel at (x, y); 0 outside the texture or for one that does not exist.
  std::uint8_t at(std::uintptr_t texture, int x, int y) const;
  std::size_t count() const noexcept { return textures_.size(); }

 private:
  struct Texture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
  };
  std::unordered_map<std::uintptr_t, Texture> textures_;
  std::uintptr_t next_ = 1;
};

// Rectangles placed left to right in shelves of like heights, shelves top to bottom.
class ShelfPacker {
 public:
  ShelfPacker() = default;
  ShelfPacker(int x, int y, int width, int height) : x_(x), y_(y), width_(width), height_(height) {}
  // The top-left corner of a free rectangle of this size, or nothing when none is left.
  std::optional<std::pair<int, int>> place(int width, int height);
  void reset() {
    shelves_.clear();
    top_ = 0;
  }

 private:
  struct Shelf {
    int y = 0, height = 0, x = 0;
  };
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  int top_ = 0;
  std::vector<Shelf> shelves_;
};

// A glyph's image with a clear border of one pixel, so that filtering at its edges reads
// no neighbour.
struct PaddedGlyph {
  int width = 0, height = 0;  // with the border
  int left = 0, top = 0;      // of the inked part, from the pen on the baseline (top up)
  std::vector<std::uint8_t> pixels;
  bool empty() const noexcept { return width <= 2 || height <= 2; }
};
PaddedGlyph rasterise_padded(const ShapeFace& face, std::uint32_t glyph, float em_px);

// Glyph images placed on a texture and not sent yet: glyphs side by side on a shelf go in
// one rectangle.
class PendingUploads {
 public:
  void add(int x, int y, const PaddedGlyph& g);
  void send(AlphaTextures& textures, std::uintptr_t texture);
  bool empty() const noexcept { return items_.empty(); }
  void clear() { items_.clear(); }

 private:
  struct Item {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
  };
  std::vector<Item> items_;
};

// Where a glyph stands on its page, at the em it was rasterised at.
struct GlyphPlace {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels from the pen on the baseline (y down)
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  float em = 0;  // rasterised at; a larger em asked for is drawn scaled up
  std::uintptr_t texture = 0;
  bool empty = true;  // nothing to draw (a blank)
};

class GlyphCache {
 public:
  struct Limits {
    int page_side = 1024;
    int max_pages = 16;  // kept; more only for a frame that needs them
    double raster_ms_per_frame = 20;
  };
  // Glyphs larger than this em are rasterised at it and drawn scaled.
  static constexpr float kMaxEm = 320;
  // A frame whose glyphs the budget cannot hold takes pages beyond it, up to four times
  // the budget and this much memory; they are given back when no frame draws from them.
  static constexpr std::size_t kHardBytes = 64u << 20;

  explicit GlyphCache(AlphaTextures& textures) : GlyphCache(textures, Limits{}) {}
  GlyphCache(AlphaTextures& textures, Limits limits);
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  // The face's glyph at an em of `em_px` pixels, placed on a page; null while it waits for
  // a later frame (this frame's share of rasterising is spent, or every page is drawn from).
  const GlyphPlace* get(const ShapeFace* face, std::uint32_t glyph, float em_px);
  // A new frame: its share of rasterising starts, and the pages drawn from so far may be
  // reused. Uploads anything not flushed yet.
  void begin_frame();
  // Sends the glyphs placed since the last call to their textures.
  void flush();
  // Gives back the pages none of the last `frames` frames drew from (the current one
  // included); the bytes given back.
  std::size_t give_back_unused(std::uint64_t frames);
  // Some page was not drawn from by the current frame.
  bool any_unused() const noexcept;
  // Some glyph was left for a later frame.
  bool waiting() const noexcept { return waiting_; }
  // Some glyph was left out: even the pages beyond the budget are all drawn from.
  bool crowded() const noexcept { return crowded_; }

  struct Stats {
    std::size_t glyphs = 0;       // placed and kept
    std::size_t pages = 0;
    std::size_t bytes = 0;        // page pixels and the table of glyphs
    std::uint64_t rasterised = 0; // over the cache's life, again after an eviction too
    std::uint64_t evictions = 0;  // pages emptied for reuse
  };
  Stats stats() const noexcept;

 private:
  struct Key {
    const ShapeFace* face = nullptr;
    std::uint32_t glyph = 0;
    std::uint32_t quarter = 0;  // the em in quarter pixels
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  static constexpr std::uint32_t kNoPage = 0xFFFFFFFF;
  static constexpr std::size_t kMaxBlanks = 4096;
  struct Entry {
    GlyphPlace place;
    std::uint32_t page = kNoPage;
  };
  struct Page {
    std::uintptr_t texture = 0;
    ShelfPacker packer;
    std::uint64_t used = 0;  // the last frame drawn from
    std::vector<Key> keys;   // the glyphs on it
    PendingUploads pending;
  };
  Page* page_with_room(int width, int height, int& x, int& y);
  void empty_page(std::uint32_t index);
  int hard_pages() const noexcept;
  void give_back_extra_pages();
  void drop_page(std::uint32_t index);

  AlphaTextures& textures_;
  Limits limits_;
  std::unordered_map<Key, Entry, KeyHash> entries_;
  std::vector<Page> pages_;
  std::vector<Key> blanks_;
  std::uint32_t current_ = 0;  // the page being filled
  std::uint64_t frame_ = 1;
  double spent_ms_ = 0;
  std::uint32_t made_ = 0;  // glyphs rasterised this frame
  bool waiting_ = false;
  bool crowded_ = false;
  std::uint64_t rasterised_ = 0, evictions_ = 0;
};

}  // namespace ui::platform
