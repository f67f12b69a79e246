/*
 * Turns RGBA pixels into PNG bytes and back with libpng, and saves them to disk. Encoding checks
 * the size of the pixel buffer, then writes row by row while callbacks append the output to a
 * vector and report errors by longjmp. Decoding goes through libpng's simplified png_image
 * interface instead. Saving encodes in memory first, so an image that cannot be encoded touches no
 * file.
 */
#include "ui/platform/image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace ui::platform {
namespace {

struct Sink {
  std::vector<std::uint8_t>* out;
  std::string* error;
};

void append(png_structp png, png_bytep data, png_size_t n) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  sink->out->insert(sink->out->end(), data, data + n);
}

void on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  *sink->error = message ? message : "unknown error";
  // libpng requires that an error handler does not return; the jump lands at the setjmp in
  // write_png, with the message already stored.
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Kept free of objects with destructors: a libpng error leaves it by longjmp.
bool write_png(const Image& image, std::vector<std::uint8_t>& out, std::string& error) {
  Sink sink{&out, &error};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (!png) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    // on_error stores its message before jumping, so this text serves when the info struct could
    // not be allocated and no handler ran.
    if (error.empty()) error = "out of memory";
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &sink, append, nullptr);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  // Four bytes a pixel without padding: at width 100 a row is 400 bytes, and row 3 starts at byte
  // 1200.
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.rgba.data() + stride * static_cast<std::size_t>(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}


}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image) {
  // write_png finds its rows by pointer arithmetic alone, so the size must match first: a 2 by 3
  // image needs exactly 24 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    return std::unexpected(std::string("the image has no pixels or the wrong size"));
  // One pass with fast compression: screenshots are answered while the window waits.
  std::vector<std::uint8_t> out;
  out.reserve(image.rgba.size() / 8);
  std::string error;
  if (!write_png(image, out, error)) return std::unexpected("PNG encoder: " + error);
  return out;
}

std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
    return std::unexpected(std::string("PNG decoder: ") + img.message);
  // Makes libpng convert whatever layout the file has; set before PNG_IMAGE_SIZE, which works out
  // the buffer from format, width and height.
  img.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string msg = img.message;
    png_image_free(&img);
    return std::unexpected("PNG decoder: " + msg);
  }
  return out;
}

std::expected<void, std::string> save_png(const Image& image, const std::string& path) {
  auto bytes = encode_png(image);
  if (!bytes) return std::unexpected(bytes.error());
  // Written beside the target so that the rename stays within one directory and an existing file
  // is replaced only by a fully written one.
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return std::unexpected(path + ": " + std::strerror(errno));
    f.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    // Flushing here brings out write errors, such as a full disk, while the target is still
    // untouched.
    if (!f.flush()) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return std::unexpected(path + ": the file could not be written");
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return std::unexpected(path + ": " + ec.message());
  }
  return {};
}

}  // namespace ui::platform
