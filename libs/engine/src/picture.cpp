/*
 * Recognises image data by its leading bytes, reads pixel sizes from headers, and decodes PNG,
 * JPEG and TIFF through libpng, libjpeg and libtiff. The public functions go through sniff, which
 * picks the decoder; a null output means the picture is decoded in full but its pixels are
 * dropped, which is how test_decode works. Each decoder compares the declared size with the Limits
 * before it takes pixel memory. PNG and JPEG failures come back by long jump to png_decode or
 * jpeg_decode, so whatever owns memory must live in those frames or above them. TIFF is decoded
 * only through the decode_rgba overload that takes limits.
 */
#include "engine/picture.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <limits>

namespace engine::picture {

namespace {
namespace picture_detail {

using Bytes = std::span<const std::uint8_t>;

std::span<const std::uint8_t> as_bytes(std::string_view s) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool starts(Bytes b, std::initializer_list<std::uint8_t> sig, std::size_t at = 0) noexcept {
  if (b.size() < at + sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Widening to 32 bits before the shift keeps be32 unsigned: its high half is shifted by 16 without
// touching a sign bit.
std::uint32_t be16(const std::uint8_t* p) noexcept { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) noexcept { return (be16(p) << 16) | be16(p + 2); }

// Walks the marker segments from just after the two-byte start marker, so the caller must have
// checked the signature. A segment is FF, the marker, then a two-byte length that counts itself,
// which is why the step is 2 + len: a length of 16 moves on 18 bytes.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(Bytes b) noexcept {
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    const std::uint8_t m = b[i + 1];
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // These markers stand alone with no length field; reading one would take the bytes of the next
    // marker for a length.
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    const std::uint32_t len = be16(&b[i + 2]);
    // The length includes its own two bytes, so anything below 2 is damage.
    if (len < 2) return std::nullopt;
    // The frame headers hold the size. C4, C8 and CC lie in the same range but are not frame
    // headers, so they are stepped over like other segments.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (i + 9 > b.size()) return std::nullopt;
      // From the FF at i: marker at i+1, length at i+2, precision at i+4, height at i+5, width at
      // i+7. Height comes first in the data, so the pair swaps them to width, height.
      return std::pair{be16(&b[i + 7]), be16(&b[i + 5])};
    }
    if (m == 0xD9 || m == 0xDA) return std::nullopt;  // no frame header before the data
    i += 2 + len;
  }
  return std::nullopt;
}

// ---- PNG ------------------------------------------------------------------------

bool within(std::uint32_t w, std::uint32_t h, Limits lim) noexcept {
  // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass any pixel
  // limit.
  return w >= 1 && h >= 1 && w <= lim.max_side && h <= lim.max_side && std::uint64_t(w) * h <= lim.max_pixels;
}

// The read position png_read keeps for libpng. It stays at or below the size of the bytes, which
// the subtraction in png_read relies on.
struct PngSource {
  Bytes bytes;
  std::size_t pos = 0;
};

// libpng requires that an error handler does not return; this one jumps to the setjmp in
// png_decode.
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

void png_read(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > src->bytes.size() - src->pos) png_error(png, "truncated");
  std::memcpy(out, src->bytes.data() + src->pos, n);
  src->pos += n;
}

// Everything that may jump back; the objects it fills belong to the caller.
void png_body(png_structp png, png_infop info, std::vector<std::uint8_t>& row, Rgba* out, Limits lim) {
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // png_error does not return, so nothing below runs for a picture outside the limits.
  if (!within(w, h, lim)) png_error(png, "too large");
  if (out) {
    // Together these turn every PNG layout into 8-bit RGBA: palettes, low bit depths and
    // transparency entries are expanded, 16-bit samples cut to 8, grey spread to three channels,
    // and opaque alpha added where the picture has none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Gives 7 passes for an interlaced picture and 1 otherwise. It must come before
  // png_read_update_info, which fixes the row layout that png_get_rowbytes then reports.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  if (out) {
    // png_read_row writes a full stride per row, so a stride other than four bytes a pixel would
    // run outside the buffer sized below.
    if (stride != std::size_t(w) * 4) png_error(png, "unexpected layout");
    out->width = w;
    out->height = h;
    out->pixels.assign(std::size_t(w) * h * 4, 0);
    // Each pass of an interlaced picture fills in more pixels of the same rows, so the buffer has
    // to keep its contents from pass to pass.
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, out->pixels.data() + std::size_t(y) * stride, nullptr);
  } else {
    // One row buffer for every row and pass: the pixels are thrown away.
    row.assign(stride, 0);
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, row.data(), nullptr);
  }
}

// Whether every chunk up to IEND lies within the bytes: libpng allocates a chunk's
// declared length before it finds the bytes missing. A header cut short is left to
// libpng, which fails on reading it.
bool png_chunks_fit(Bytes b) noexcept {
  // The caller has matched the eight signature bytes, so the subtraction below starts at zero or
  // more. It stays so because a step never exceeds the bytes left.
  std::size_t at = 8;  // after the signature
  while (b.size() - at >= 8) {
    if (std::memcmp(&b[at + 4], "IEND", 4) == 0) return true;
    const std::uint64_t length = be32(&b[at]);
    // A chunk takes its data plus 12 bytes: length, type and checksum of four each. An IHDR of
    // length 13 at offset 8 therefore leads to the next chunk at 33.
    if (length > 0x7FFFFFFFu || length + 12 > b.size() - at) return false;
    at += static_cast<std::size_t>(length) + 12;
  }
  return true;
}

bool png_decode(Bytes bytes, Rgba* out, Limits lim) {
  if (!png_chunks_fit(bytes)) return false;
  PngSource src{bytes, 0};
  // Declared here and not in png_body, because a long jump out of png_body would skip its
  // destructor.
  std::vector<std::uint8_t> row;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Control returns here a second time when png_fail jumps. It must be set before any call below
  // that can raise an error.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_user_limits(png, lim.max_side, lim.max_side);
  png_set_chunk_malloc_max(png, kMaxDecodeMemory);
  // Ancillary chunks (text, profiles and the rest) are skipped unread, all but the
  // transparency the pixels need.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_read_fn(png, &src, png_read);
  png_body(png, info, row, out, lim);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- JPEG -----------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: the handlers get only a pointer to mgr and cast it back to the
  // whole JpegError to find the jump buffer.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
// Warnings mean damaged data (a cut-off file is padded with grey); they fail the decode.
void jpeg_message(j_common_ptr c, int level) {
  // libjpeg passes -1 for a warning and 0 or more for trace messages, so traces are let through in
  // silence.
  if (level < 0) std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}
void jpeg_quiet(j_common_ptr) {}

void jpeg_body(jpeg_decompress_struct& info, Bytes bytes, std::vector<std::uint8_t>& row, Rgba* out, Limits lim) {
  // libjpeg reads from the caller's memory without copying it, so the bytes must outlive the
  // decode.
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (!within(info.image_width, info.image_height, lim)) info.err->error_exit(reinterpret_cast<j_common_ptr>(&info));
  // Has to be set between reading the header and starting to decompress. The copy loop below
  // counts on the three bytes a pixel that it brings.
  if (out) info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const std::size_t w = info.output_width, comps = static_cast<std::size_t>(info.output_components);
  row.assign(w * comps, 0);
  if (out) {
    out->width = info.output_width;
    out->height = info.output_height;
    out->pixels.assign(w * info.output_height * 4, 0);
  }
  while (info.output_scanline < info.output_height) {
    // Taken before the read, since jpeg_read_scanlines moves output_scanline on.
    const std::size_t y = info.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    // Without an output the rows are still decoded, so damage further down the picture is still
    // found.
    if (!out) continue;
    std::uint8_t* dst = out->pixels.data() + y * w * 4;
    for (std::size_t x = 0; x < w; ++x) {
      dst[x * 4] = row[x * 3];
      dst[x * 4 + 1] = row[x * 3 + 1];
      dst[x * 4 + 2] = row[x * 3 + 2];
      dst[x * 4 + 3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
}

bool jpeg_decode(Bytes bytes, Rgba* out, Limits lim) {
  jpeg_decompress_struct info{};
  JpegError err{};
  std::vector<std::uint8_t> row;
  // The handlers go in before jpeg_create_decompress, because that call can already fail;
  // libjpeg's standard error_exit would end the process.
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_message;
  err.mgr.output_message = jpeg_quiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // Only possible after the create call, which sets up info.mem.
  info.mem->max_memory_to_use = kMaxDecodeMemory;
  jpeg_body(info, bytes, row, out, lim);
  jpeg_destroy_decompress(&info);
  return true;
}

// ---- TIFF -----------------------------------------------------------------------

struct TiffSource {
  Bytes bytes;
  std::uint64_t pos = 0;
};

// Gives what is left when less than n remains, and 0 at or past the end; libtiff takes a short
// count as a failed read.
tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
  auto* src = static_cast<TiffSource*>(h);
  if (n <= 0 || src->pos >= src->bytes.size()) return 0;
  const std::uint64_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), src->bytes.size() - src->pos);
  std::memcpy(buf, src->bytes.data() + src->pos, take);
  src->pos += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
// A position past the end is accepted: with 100 bytes, SEEK_END and an offset of 5 give 105, and
// the next tiff_read returns 0. Only a sum that would overflow is refused.
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* src = static_cast<TiffSource*>(h);
  std::uint64_t base = whence == SEEK_CUR ? src->pos : whence == SEEK_END ? src->bytes.size() : 0;
  if (off > std::numeric_limits<toff_t>::max() - base) return static_cast<toff_t>(-1);
  src->pos = base + off;
  return src->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource*>(h)->bytes.size(); }
// Returning 0 says that no mapping is available, so libtiff goes through tiff_read.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}
// A return of 1 marks the message as handled, which keeps libtiff from passing it on to its global
// handlers.
int tiff_quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// An open TIFF over `bytes`, quiet about damage, its allocations bounded.
struct Tiff {
  TiffSource src;
  TIFF* tif = nullptr;
  explicit Tiff(Bytes bytes) : src{bytes, 0} {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(kMaxDecodeMemory));
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_quiet, nullptr);
    // libtiff holds on to the address of src, so this object must stay in place while the file is
    // open; that is why copying is deleted below. On failure tif stays null, which size() and the
    // destructor check for.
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
    std::uint32_t w = 0, h = 0;
    if (!tif || TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) != 1)
      return std::nullopt;
    return std::pair{w, h};
  }
};

bool tiff_decode(Bytes bytes, Rgba* out, Limits lim) {
  Tiff t(bytes);
  const auto size = t.size();
  // The size check comes before any pixel memory is taken.
  if (!size || !within(size->first, size->second, lim)) return false;
  const auto [w, h] = *size;
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
  // Each pixel comes as one 32-bit word with red in its low byte: R, G, B, A in memory here.
  if (TIFFReadRGBAImageOriented(t.tif, w, h, reinterpret_cast<std::uint32_t*>(pixels.data()), ORIENTATION_TOPLEFT,
                                0) != 1)
    return false;
  // libtiff hands back premultiplied colour; RGBA here is straight.
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    // Fully clear pixels are left alone, which also avoids dividing by zero; opaque ones are the
    // same in both forms. Otherwise the colour is divided by alpha with rounding: 64 at alpha 128
    // gives (16320 + 64) / 128 = 128. The cap at 255 covers a colour larger than its alpha.
    const unsigned a = pixels[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c)
      pixels[i + c] = static_cast<std::uint8_t>(std::min(255u, (pixels[i + c] * 255u + a / 2) / a));
  }
  if (out) {
    out->width = w;
    out->height = h;
    out->pixels = std::move(pixels);
  }
  return true;
}

// TIFF only for printing, which reads it with its own limits; cells keep to PNG and JPEG.
bool decode(Bytes bytes, Rgba* out, Limits lim = {}, bool tiff = false) {
  // The formats that sniff knows but no decoder here handles, such as GIF or BMP, come back as
  // false, just like damaged data.
  switch (sniff(bytes)) {
    case Format::Png: return png_decode(bytes, out, lim);
    case Format::Jpeg: return jpeg_decode(bytes, out, lim);
    case Format::Tiff: return tiff && tiff_decode(bytes, out, lim);
    default: return false;
  }
}

}  // namespace picture_detail
}  // namespace

Format sniff(std::span<const std::uint8_t> b) noexcept {
  using picture_detail::starts;
  if (starts(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return Format::Png;
  if (starts(b, {0xFF, 0xD8, 0xFF})) return Format::Jpeg;
  if (starts(b, {'G', 'I', 'F', '8', '7', 'a'}) || starts(b, {'G', 'I', 'F', '8', '9', 'a'})) return Format::Gif;
  // Two letters are a weak signature, so the 14 bytes of a bitmap file header are asked for as
  // well.
  if (b.size() >= 14 && starts(b, {'B', 'M'})) return Format::Bmp;
  if (starts(b, {'I', 'I', 0x2A, 0x00}) || starts(b, {'M', 'M', 0x00, 0x2A})) return Format::Tiff;
  // RIFF is a container for sound and video too; the form type at offset 8 decides.
  if (starts(b, {'R', 'I', 'F', 'F'}) && starts(b, {'W', 'E', 'B', 'P'}, 8)) return Format::Webp;
  if (starts(b, {0x01, 0x00, 0x00, 0x00}) && starts(b, {0x20, 0x45, 0x4D, 0x46}, 40)) return Format::Emf;
  // A placeable metafile, or a bare one in memory or on disk (header of nine words).
  if (starts(b, {0xD7, 0xCD, 0xC6, 0x9A}) || starts(b, {0x01, 0x00, 0x09, 0x00}) ||
      starts(b, {0x02, 0x00, 0x09, 0x00}))
    return Format::Wmf;
  return Format::Unknown;
}

Format sniff(std::string_view bytes) noexcept { return sniff(picture_detail::as_bytes(bytes)); }

std::string_view mime(Format format) noexcept {
  switch (format) {
    case Format::Png: return "image/png";
    case Format::Jpeg: return "image/jpeg";
    case Format::Gif: return "image/gif";
    case Format::Bmp: return "image/bmp";
    case Format::Tiff: return "image/tiff";
    case Format::Webp: return "image/webp";
    case Format::Emf: return "image/emf";
    case Format::Wmf: return "image/wmf";
    case Format::Unknown: break;
  }
  return "application/octet-stream";
}

// Reads the header only and applies no limit, so a size of zero or a huge one is handed back as
// declared. Callers pass it to fits or fits_cell before trusting it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions(std::span<const std::uint8_t> b) noexcept {
  using namespace picture_detail;
  switch (sniff(b)) {
    case Format::Png:
      // The IHDR chunk comes first: length, type, width, height.
      if (b.size() < 24 || !starts(b, {'I', 'H', 'D', 'R'}, 12)) return std::nullopt;
      return std::pair{be32(&b[16]), be32(&b[20])};
    case Format::Jpeg: return jpeg_size(b);
    default: return std::nullopt;
  }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions(std::string_view bytes) noexcept {
  return dimensions(picture_detail::as_bytes(bytes));
}

// The same test as picture_detail::within, which the decoders use; a change to one has to be made
// in the other.
bool fits(std::uint32_t width, std::uint32_t height, Limits limits) noexcept {
  return width >= 1 && height >= 1 && width <= limits.max_side && height <= limits.max_side &&
         std::uint64_t(width) * height <= limits.max_pixels;
}

bool fits_cell(std::uint32_t width, std::uint32_t height) noexcept { return fits(width, height, Limits{}); }

bool test_decode(std::span<const std::uint8_t> bytes) noexcept { return test_decode(bytes, Limits{}); }

bool test_decode(std::string_view bytes) noexcept { return test_decode(picture_detail::as_bytes(bytes)); }

// TIFF is left at its default of off here, so TIFF bytes give false. Exceptions must be caught
// because the function is noexcept and would otherwise end the program.
bool test_decode(std::span<const std::uint8_t> bytes, Limits limits) noexcept {
  try {
    return picture_detail::decode(bytes, nullptr, limits);
  } catch (...) {  // a row buffer that cannot be had
    return false;
  }
}

std::optional<Rgba> decode_rgba(std::span<const std::uint8_t> bytes) {
  // The cheap checks go first: byte count, then the size in the header, and only then the decode
  // under the default limits.
  if (bytes.size() > kMaxCellBytes) return std::nullopt;
  auto size = dimensions(bytes);
  if (!size || !fits_cell(size->first, size->second)) return std::nullopt;
  Rgba out;
  if (!picture_detail::decode(bytes, &out)) return std::nullopt;
  return out;
}

// Opens the file through libtiff to read the two size tags, without decoding pixels or checking
// limits.
std::optional<std::pair<std::uint32_t, std::uint32_t>> tiff_dimensions(std::span<const std::uint8_t> bytes) noexcept {
  if (sniff(bytes) != Format::Tiff) return std::nullopt;
  try {
    return picture_detail::Tiff(bytes).size();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Rgba> decode_rgba(std::span<const std::uint8_t> bytes, Limits limits) {
  Rgba out;
  try {
    // The final argument turns TIFF on. Running out of memory is reported like a picture that
    // cannot be read.
    if (!picture_detail::decode(bytes, &out, limits, true)) return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return out;
}

}  // namespace engine::picture
