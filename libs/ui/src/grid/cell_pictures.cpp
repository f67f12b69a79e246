#include "ui/grid/cell_pictures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "ui/icons.h"
#include "ui/widgets/area.h"
#include "common.h"

namespace ui::cell_pictures {

Format detect(std::span<const std::uint8_t> b) noexcept {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 8 && std::equal(std::begin(kPng), std::end(kPng), b.begin())) return Format::Png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::Jpeg;
  return Format::Other;
}

namespace {

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(std::span<const std::uint8_t> b) {
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    std::uint8_t m = b[i + 1];
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    std::uint32_t len = be16(&b[i + 2]);
    if (len < 2) return std::nullopt;
    bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      if (i + 9 > b.size()) return std::nullopt;
      return std::pair{be16(&b[i + 7]), be16(&b[i + 5])};
    }
    if (m == 0xD9 || m == 0xDA) return std::nullopt;  // no frame header before the data
    i += 2 + len;
  }
  return std::nullopt;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
void jpeg_quiet(j_common_ptr, int) {}

std::optional<platform::Image> decode_jpeg(std::span<const std::uint8_t> bytes) {
  platform::Image out;
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  std::vector<std::uint8_t> row;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxSide || info.image_height > kMaxSide ||
      std::uint64_t(info.image_width) * info.image_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_start_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.rgba.resize(std::size_t(info.output_width) * info.output_height * 4);
  row.resize(std::size_t(info.output_width) * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    std::size_t y = info.output_scanline;
    jpeg_read_scanlines(&info, rows, 1);
    std::uint8_t* dst = out.rgba.data() + y * info.output_width * 4;
    for (std::size_t x = 0; x < info.output_width; ++x) {
      dst[x * 4] = row[x * 3];
      dst[x * 4 + 1] = row[x * 3 + 1];
      dst[x * 4 + 2] = row[x * 3 + 2];
      dst[x * 4 + 3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions(std::span<const std::uint8_t> b) noexcept {
  switch (detect(b)) {
    case Format::Png:
      // The IHDR chunk comes first: length, type, width, height.
      if (b.size() < 24 || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') return std::nullopt;
      return std::pair{be32(&b[16]), be32(&b[20])};
    case Format::Jpeg: return jpeg_size(b);
    case Format::Other: break;
  }
  return std::nullopt;
}

namespace {

bool admissible(std::span<const std::uint8_t> b) {
  if (b.size() > kMaxEncoded || detect(b) == Format::Other) return false;
  auto d = dimensions(b);
  return d && d->first > 0 && d->second > 0 && d->first <= kMaxSide && d->second <= kMaxSide &&
         std::uint64_t(d->first) * d->second <= kMaxPixels;
}

}  // namespace

std::optional<platform::Image> decode(std::span<const std::uint8_t> bytes) {
  if (!admissible(bytes)) return std::nullopt;
  if (detect(bytes) == Format::Jpeg) return decode_jpeg(bytes);
  auto img = platform::decode_png(bytes);
  if (!img) return std::nullopt;
  return std::move(*img);
}

Cache::~Cache() {
  for (auto& [k, e] : entries_)
    if (e.texture && uploader_.release) uploader_.release(*e.texture);
}

void Cache::drop(std::unordered_map<std::uintptr_t, Entry>::iterator it) {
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
      return it->second.texture;
    }
    drop(it);
  }
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (it->second.picture.expired()) drop(it);
    it = next;
  }
  std::span<const std::uint8_t> bytes(picture->data);
  bool refused = !admissible(bytes);
  std::size_t expected = 0;
  if (!refused) {
    auto d = *dimensions(bytes);
    expected = std::size_t(d.first) * d.second * 4;
  }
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
  p.clip(clip);
}

}  // namespace ui::cell_pictures
