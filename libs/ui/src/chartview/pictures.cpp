#include "ui/chartview/pictures.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/picture.h"
#include "ui/grid/cell_pictures.h"

namespace ui::chartview {

namespace {
namespace tiff_detail {

// The bytes as a read-only file for libtiff.
struct Source {
  std::span<const std::uint8_t> bytes;
  toff_t pos = 0;
};

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<Source*>(h);
  if (n <= 0 || s->pos >= s->bytes.size()) return 0;
  auto count = static_cast<std::size_t>(std::min<toff_t>(static_cast<toff_t>(n), s->bytes.size() - s->pos));
  std::memcpy(buf, s->bytes.data() + s->pos, count);
  s->pos += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->bytes.size() : 0;
  if (off > std::numeric_limits<toff_t>::max() - base) return static_cast<toff_t>(-1);
  s->pos = base + off;
  return s->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<Source*>(h)->bytes.size(); }
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}
// Damaged files are a placeholder on the sheet, not messages on the console.
int tiff_quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool is_tiff(std::span<const std::uint8_t> b) noexcept {
  return engine::picture::sniff(b) == engine::picture::Format::Tiff;
}

struct Tiff {
  Source src;
  TIFF* tif = nullptr;
  explicit Tiff(std::span<const std::uint8_t> bytes) : src{bytes} {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(engine::picture::kMaxDecodeMemory));
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_quiet, nullptr);
    tif = TIFFClientOpenExt("picture", "rm", &src, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                            tiff_unmap, opts);
    TIFFOpenOptionsFree(opts);
  }
  ~Tiff() {
    if (tif) TIFFClose(tif);
  }
  Tiff(const Tiff&) = delete;
  Tiff& operator=(const Tiff&) = delete;

  std::optional<std::pair<std::uint32_t, std::uint32_t>> size() const {
    if (!tif) return std::nullopt;
    std::uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) return std::nullopt;
    return std::pair{w, h};
  }
};

std::optional<platform::Image> decode_tiff(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > engine::picture::kMaxCellBytes) return std::nullopt;
  Tiff t(bytes);
  auto d = t.size();
  // The size check comes before any pixel memory is taken.
  if (!d || !engine::picture::fits_cell(d->first, d->second)) return std::nullopt;
  auto [w, h] = *d;
  std::vector<std::uint32_t> raster(std::size_t(w) * h);
  if (!TIFFReadRGBAImageOriented(t.tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) return std::nullopt;
  platform::Image img{static_cast<int>(w), static_cast<int>(h), std::vector<std::uint8_t>(raster.size() * 4)};
  for (std::size_t i = 0; i < raster.size(); ++i) {
    std::uint32_t px = raster[i];
    std::uint8_t r = TIFFGetR(px), g = TIFFGetG(px), b = TIFFGetB(px), a = TIFFGetA(px);
    // libtiff hands back premultiplied colour; the textures take it straight.
    if (a != 0 && a != 255) {
      r = static_cast<std::uint8_t>(std::min(255, (r * 255 + a / 2) / a));
      g = static_cast<std::uint8_t>(std::min(255, (g * 255 + a / 2) / a));
      b = static_cast<std::uint8_t>(std::min(255, (b * 255 + a / 2) / a));
    }
    std::uint8_t* out = &img.rgba[i * 4];
    out[0] = r, out[1] = g, out[2] = b, out[3] = a;
  }
  return img;
}

}  // namespace tiff_detail
}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_dimensions(std::span<const std::uint8_t> bytes) noexcept {
  if (!tiff_detail::is_tiff(bytes)) return cell_pictures::dimensions(bytes);
  try {
    return tiff_detail::Tiff(bytes).size();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<platform::Image> decode_picture(std::span<const std::uint8_t> bytes) {
  if (!tiff_detail::is_tiff(bytes)) return cell_pictures::decode(bytes);
  try {
    return tiff_detail::decode_tiff(bytes);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace ui::chartview
