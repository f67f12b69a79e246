// Pictures through Session::run: over the cells (size, type label, anchor) and in a cell
// (formats, limits, the test decode, merged cells, protection), the dialog request, and
// the picture layer's own checks.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <jpeglib.h>
#include <png.h>

#include "engine/io.h"
#include "engine/picture.h"
#include "model/sheet.h"
#include "file_test_util.h"
#include "test_util.h"

using namespace engine_test;

namespace insert_pictures_test {

namespace fs = std::filesystem;
using model::features::AnchorMode;

// A real grey PNG of that size.
std::string png(std::uint32_t w, std::uint32_t h, bool interlaced = false) {
  // One byte per pixel, rows packed without padding. Widening before the multiplication keeps the
  // product out of 32-bit arithmetic.
  std::vector<std::uint8_t> pixels(std::size_t(w) * h);
  // Pixel i is i * 7 modulo 256: pixel 4 is 28, pixel 37 is 259 - 256 = 3. DecodeToRgba relies on
  // this pattern.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  if (!interlaced) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call writes into a string
    // of that size. A row stride of 0 stands for packed rows.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::string out(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    // The second call stores the number of bytes really written in `size`, so the string is cut to
    // that.
    out.resize(size);
    return out;
  }
  std::string out;
  // Interlaced output takes libpng's row-by-row interface, since the simplified one above offers
  // no such choice here.
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  // libpng hands over the file in pieces; the callback finds `out` again through the io pointer
  // and appends to it.
  png_set_write_fn(
      p, &out, [](png_structp s, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(s))->append(reinterpret_cast<const char*>(d), n);
      },
      nullptr);
  png_set_IHDR(p, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  // Adam7 makes this 7 passes. libpng picks the pixels that belong to a pass by itself, so the
  // full set of rows has to be handed over in each one.
  const int passes = png_set_interlace_handling(p);
  for (int pass = 0; pass < passes; ++pass)
    for (std::uint32_t y = 0; y < h; ++y) png_write_row(p, pixels.data() + std::size_t(y) * w);
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return out;
}

// Only the signature and the header chunk: enough for the size checks, not for a decode.
std::string png_header(std::uint32_t w, std::uint32_t h) {
  // The explicit length keeps the zero bytes, at which a plain literal would end: 8 bytes of
  // signature, 4 of chunk length (13) and 4 of chunk type.
  std::string out("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // PNG stores integers with the high byte first: 8192 becomes 00 00 20 00.
  for (std::uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
  // Bit depth 8, grey, three zero method bytes, then four zero bytes where the checksum belongs;
  // it is not computed.
  out += std::string("\x08\x00\x00\x00\x00\0\0\0\0", 9);
  return out;
}

std::string jpeg(std::uint32_t w, std::uint32_t h) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Starting from null makes jpeg_mem_dest allocate the buffer itself and enlarge it as needed;
  // the caller then owns it.
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Reads `in_color_space` to choose its defaults, so the colour space must be set before this
  // call.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  // One row of 90s serves for the whole picture, which makes it an even grey. JPEG is lossy, so a
  // decoded value may differ slightly from 90.
  std::vector<std::uint8_t> row(std::size_t(w) * 3, 90);
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  // `mem` and `size` are final only after jpeg_finish_compress, so the copy cannot be made
  // earlier.
  std::string out(reinterpret_cast<const char*>(mem), size);
  jpeg_destroy_compress(&c);
  // The library allocated the buffer with malloc, and destroying the compressor does not release
  // it.
  std::free(mem);
  return out;
}

std::string b64(std::string_view bytes) { return engine::io::base64_encode(bytes); }

// New pictures go to the end of the list, so this is the one inserted last.
const model::features::Image& last_image(Agent& a) { return a.sheet().images.back(); }

TEST(InsertPicture, AsksForAPictureWithoutBytes) {
  struct Case {
    json params;
    const char* placement;
  };
  // Null parameters work like an empty object, and a `base64` that is not a text counts as not
  // given.
  const Case cases[] = {{nullptr, "overCells"},
                        {json::object(), "overCells"},
                        {{{"placement", "cell"}}, "cell"},
                        {{{"alt", "x"}}, "overCells"},
                        {{{"placement", "overCells"}, {"base64", 5}}, "overCells"}};
  for (const Case& c : cases) {
    Agent a;
    EXPECT_EQ(a.ok("insert.picture", c.params), json()) << c.params.dump();
    // A new agent per case starts with no requests, so exactly one must come from this command.
    ASSERT_EQ(a.session.ui_requests.size(), 1u) << c.params.dump();
    const auto* open = std::get_if<engine::UiRequest::OpenDialog>(&a.session.ui_requests[0].v);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->dialog, "insertPicture");
    // Only the placement is passed on to the dialog; an `alt` given with the command is not.
    EXPECT_EQ(*open->params, json({{"placement", c.placement}})) << c.params.dump();
    EXPECT_TRUE(a.sheet().images.empty());
  }
}

TEST(InsertPicture, OverCellsSizeAndLabel) {
  struct Case {
    const char* name;
    std::string bytes;
    json extra;
    float width, height;
    std::string mime;
  };
  // Without a size, a large picture is scaled to fit 640 by 480: 1280 by 960 is halved, 200 by 100
  // stays. A given side replaces only itself, so width 50 leaves the height at 480 and the ratio
  // is lost. The GIF gets 320 by 240. Given sizes are bounded: 0 becomes 1 and 1e7 becomes 10,000.
  const Case cases[] = {
      {"large png scaled", png(1280, 960), json::object(), 640, 480, "image/png"},
      {"small png kept", png(200, 100), json::object(), 200, 100, "image/png"},
      {"width alone", png(1280, 960), {{"width", 50}}, 50, 480, "image/png"},
      {"jpeg", jpeg(64, 32), json::object(), 64, 32, "image/jpeg"},
      {"gif by its signature", "GIF89a\x01\x00\x01\x00junk", json::object(), 320, 240, "image/gif"},
      {"given mime kept", png(20, 10), {{"mime", "image/x-mine"}}, 20, 10, "image/x-mine"},
      {"bounded sizes", png(20, 10), {{"width", 0}, {"height", 1e7}}, 1, 10'000, "image/png"},
  };
  for (const Case& c : cases) {
    Agent a;
    json params = c.extra;
    params["base64"] = b64(c.bytes);
    // The id is 1 because the picture is the first object in a new workbook.
    EXPECT_EQ(a.ok("insert.picture", params), json({{"image", 1}})) << c.name;
    const auto& img = last_image(a);
    EXPECT_EQ(img.anchor.width, c.width) << c.name;
    EXPECT_EQ(img.anchor.height, c.height) << c.name;
    EXPECT_EQ(img.mime, c.mime) << c.name;
    // The file's bytes are kept as they came; scaling affects only the anchor.
    EXPECT_EQ(img.data, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end())) << c.name;
    // Pictures move without resizing by default, unlike shapes, which start as MoveAndSize.
    EXPECT_EQ(img.anchor.mode, AnchorMode::MoveOnly) << c.name;
    EXPECT_EQ(img.anchor.cell, at("A1")) << c.name;
    EXPECT_EQ(img.anchor.dx, 0);
  }
}

TEST(InsertPicture, OverCellsAnchorModeAndAlt) {
  Agent a;
  a.ok("insert.picture", {{"base64", b64(png(10, 10))}, {"at", "Sheet1!C4"}, {"mode", "move and size"}, {"alt", "logo"}});
  EXPECT_EQ(last_image(a).anchor.cell, at("C4"));
  EXPECT_EQ(last_image(a).anchor.mode, AnchorMode::MoveAndSize);
  EXPECT_EQ(last_image(a).alt, "logo");
  a.ok("edit.undo");
  EXPECT_TRUE(a.sheet().images.empty());
  // The bytes are no picture either, yet the cell is what gets reported: the reference is checked
  // before the content.
  EXPECT_EQ(a.fails("insert.picture", {{"base64", b64("x")}, {"at", "Other!C4"}}),
            "invalid parameters for `cell`: `Other!C4` for `at` names a sheet other than the one this command works on");
}

TEST(InsertPicture, Refusals) {
  struct Case {
    json params;
    std::string message;
  };
  const std::string prefix = "invalid parameters for `insert.picture`: ";
  // Cell pictures pass checks in turn: signature, format, header, size, then a test decode. 8192
  // by 1954 keeps both sides legal but has 16,007,168 pixels; 8193 by 1 fails on the side alone. A
  // bare header with good sizes, or a file cut short, gets as far as the decode and fails there.
  // `at` takes no sheet prefix for a cell picture, though it does for one over the cells.
  const Case cases[] = {
      {{{"placement", "Cell"}, {"base64", b64("x")}}, "placement must be cell or overCells"},
      {{{"base64", "!!"}}, "invalid base64"},
      {{{"base64", "!!"}, {"path", "/nonexistent"}}, "invalid base64"},  // base64 wins over path
      {{{"placement", "cell"}, {"base64", b64("hello")}}, "choose a valid PNG or JPEG picture"},
      {{{"placement", "cell"}, {"base64", b64("GIF89a\x01\x00\x01\x00")}}, "cell pictures support PNG and JPEG"},
      {{{"placement", "cell"}, {"base64", b64("BM" + std::string(30, '\0'))}}, "cell pictures support PNG and JPEG"},
      {{{"placement", "cell"}, {"base64", b64(std::string("\x89PNG\r\n\x1a\n", 8))}}, "invalid image dimensions"},
      {{{"placement", "cell"}, {"base64", b64(png_header(8192, 1954))}},
       "cell pictures are limited to 8192 pixels per side and 16 million pixels"},
      {{{"placement", "cell"}, {"base64", b64(png_header(8193, 1))}},
       "cell pictures are limited to 8192 pixels per side and 16 million pixels"},
      {{{"placement", "cell"}, {"base64", b64(png_header(0, 10))}},
       "cell pictures are limited to 8192 pixels per side and 16 million pixels"},
      {{{"placement", "cell"}, {"base64", b64(png_header(10, 10))}}, "picture cannot be decoded within the 64 MiB limit"},
      {{{"placement", "cell"}, {"base64", b64(png(300, 300).substr(0, 200))}},
       "picture cannot be decoded within the 64 MiB limit"},
      {{{"placement", "cell"}, {"base64", b64(jpeg(300, 300).substr(0, 400))}},
       "picture cannot be decoded within the 64 MiB limit"},
      {{{"placement", "cell"}, {"base64", b64(png(4, 4))}, {"at", "Sheet1!B2"}}, "invalid cell address"},
      // A floating picture that would never show is refused as a cell picture would be.
      {{{"base64", b64("hello")}}, "choose a valid PNG or JPEG picture"},
      {{{"base64", b64("hello")}, {"mime", "image/png"}}, "choose a valid PNG or JPEG picture"},
      {{{"base64", b64(std::string("\x89PNG\r\n\x1a\n", 8))}}, "invalid image dimensions"},
      {{{"base64", b64(png_header(10, 10))}}, "picture cannot be decoded within the 64 MiB limit"},
      {{{"base64", b64(png(300, 300).substr(0, 200))}}, "picture cannot be decoded within the 64 MiB limit"},
      {{{"base64", b64(jpeg(300, 300).substr(0, 400))}}, "picture cannot be decoded within the 64 MiB limit"},
      {{{"base64", b64(png_header(60'001, 1))}}, "picture cannot be decoded within the 64 MiB limit"},
      {{{"placement", "cell"}, {"base64", b64(png(4, 4))}, {"at", "B"}}, "invalid cell address"},
  };
  for (const Case& c : cases) {
    Agent a;
    // The parameters carry base64, so the failure text is cut to 120 characters.
    EXPECT_EQ(a.fails("insert.picture", c.params), prefix + c.message) << c.params.dump().substr(0, 120);
    EXPECT_TRUE(a.sheet().images.empty());
    EXPECT_TRUE(a.sheet().cell_pictures.empty());
    // Bad input is answered with an error and does not fall back to opening the dialog.
    EXPECT_TRUE(a.session.ui_requests.empty());
  }
}

TEST(InsertPicture, InCell) {
  Agent a;
  a.ok("home.mergeCells", {{"range", "B2:D4"}});
  const std::string bytes = png(40, 30);
  // C3 lies inside the merged B2:D4, so the picture goes to its top left cell, B2. The type comes
  // from the bytes: the given `image/gif` is ignored, whereas a picture over the cells keeps a
  // given label.
  EXPECT_EQ(a.ok("insert.picture", {{"placement", "cell"}, {"base64", b64(bytes)}, {"at", "C3"}, {"alt", "chart"},
                                    {"mime", "image/gif"}}),
            json({{"cell", "B2"}, {"placement", "cell"}}));
  // `bytes` is the size of the picture file, not its content.
  EXPECT_EQ(a.ok("cell.get", {{"cell", "B2"}})["picture"],
            json({{"alt", "chart"}, {"bytes", bytes.size()}, {"mime", "image/png"}}));
  EXPECT_TRUE(a.value("B2").is_error());
  EXPECT_TRUE(a.sheet().images.empty());

  // The active cell by default; a formula reading the cell sees #VALUE!.
  a.ok("cell.set", {{"cell", "F1"}, {"input", "=ISERROR(F2)"}});
  a.ok("selection.set", {{"range", "F2"}});
  // `at` is a number here, not a text, so the active cell F2 is used.
  EXPECT_EQ(a.ok("insert.picture", {{"placement", "cell"}, {"base64", b64(jpeg(20, 10))}, {"at", 7}}),
            json({{"cell", "F2"}, {"placement", "cell"}}));
  EXPECT_EQ(a.sheet().cell_pictures.at(at("F2"))->mime, "image/jpeg");
  EXPECT_EQ(a.value("F1"), core::value::Value(true));
  a.ok("edit.undo");
  EXPECT_FALSE(a.sheet().cell_pictures.contains(at("F2")));
}

TEST(InsertPicture, InCellLimitsAtTheEdge) {
  Agent a;
  // 15,998,976 pixels: inside the limit, and decoded a row at a time.
  a.ok("insert.picture", {{"placement", "cell"}, {"base64", b64(png(8192, 1953))}, {"at", "A1"}});
  // Interlaced files deliver their pixels over several passes instead of row after row; a small
  // one must be accepted as well.
  a.ok("insert.picture", {{"placement", "cell"}, {"base64", b64(png(33, 17, true))}, {"at", "A2"}});
  EXPECT_EQ(a.sheet().cell_pictures.size(), 2u);
}

TEST(InsertPicture, InCellProtection) {
  Agent a;
  // Cells start out locked, so B1 is released before protection is switched on, and A1 stays
  // locked.
  a.ok("home.lockCell", {{"range", "B1"}, {"on", false}});
  a.ok("review.protectSheet");
  EXPECT_EQ(a.fails("insert.picture", {{"placement", "cell"}, {"base64", b64(png(4, 4))}, {"at", "A1"}}),
            "The cell you're trying to change is on a protected sheet.");
  a.ok("insert.picture", {{"placement", "cell"}, {"base64", b64(png(4, 4))}, {"at", "B1"}});
  EXPECT_TRUE(a.sheet().cell_pictures.contains(at("B1")));
}

// Gives the tests that need real files a directory, `dir`, to put them in.
class PictureFiles : public engine_test::TempDirTest {
 protected:
  PictureFiles() : TempDirTest("tallymor-pictures") {}
};

TEST_F(PictureFiles, PathsAndTheirSizeLimits) {
  Agent a;
  const fs::path small = dir / "p.png";
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // command reads it.
  std::ofstream(small, std::ios::binary) << png(20, 10);
  a.ok("insert.picture", {{"path", small.string()}, {"base64", 12}});  // base64 not a text: the path
  EXPECT_EQ(last_image(a).anchor.width, 20);

  // Too large for the placement: refused before a byte is read (the files are sparse).
  const fs::path big = dir / "big.bin";
  { std::ofstream(big, std::ios::binary).put('x'); }
  // 64 * 1,048,576 + 1, one byte over the limit for a picture over the cells.
  fs::resize_file(big, 67'108'865);
  EXPECT_EQ(a.fails("insert.picture", {{"path", big.string()}}),
            "invalid parameters for `insert.picture`: image larger than 64 MB");
  // The same file cut to 16 * 1,048,576 + 1 bytes: small enough for over the cells, one byte too
  // many for a cell. Its content is no picture, yet the size is what gets reported.
  fs::resize_file(big, 16'777'217);
  EXPECT_EQ(a.fails("insert.picture", {{"path", big.string()}, {"placement", "cell"}}),
            "invalid parameters for `insert.picture`: cell pictures must be at most 16 MiB");
  const std::string missing = (dir / "none.png").string();
  // A file that cannot be opened is reported as the path and the system's own text, without the
  // usual prefix naming the command.
  EXPECT_EQ(a.fails("insert.picture", {{"path", missing}}), missing + ": No such file or directory");
  EXPECT_EQ(a.sheet().images.size(), 1u);
}

TEST(InsertPicture, LargestFloatingPicture) {
  Agent a;
  std::string bytes = png(4, 4);
  // Exactly 64 MiB, the largest size still accepted; the byte added below crosses the limit.
  bytes.resize(67'108'864, 'x');  // what follows the picture's end is never read
  a.ok("insert.picture", {{"base64", b64(bytes)}});
  EXPECT_EQ(last_image(a).data.size(), 67'108'864u);
  bytes.push_back('x');
  EXPECT_EQ(a.fails("insert.picture", {{"base64", b64(bytes)}}),
            "invalid parameters for `insert.picture`: image larger than 64 MB");
  // One byte over 16 MiB, which only the cell placement refuses for its size.
  bytes.resize(16'777'217);
  EXPECT_EQ(a.fails("insert.picture", {{"base64", b64(bytes)}, {"placement", "cell"}}),
            "invalid parameters for `insert.picture`: cell pictures must be at most 16 MiB");
}

TEST(Picture, SignaturesAndLabels) {
  using engine::picture::Format;
  struct Case {
    std::string bytes;
    Format format;
    std::string_view mime;
  };
  // An EMF is known by two marks, so both are set: the record type 1 at the start and " EMF" at
  // offset 40, which needs at least 44 bytes.
  std::string emf(44, '\0');
  emf[0] = 1;
  emf.replace(40, 4, " EMF");
  // Explicit lengths keep the zero bytes inside the signatures. Near misses must stay Unknown:
  // "BM" with nothing after it, a RIFF file whose form is WAVE and not WEBP, and the first four
  // bytes of a PNG signature.
  const Case cases[] = {
      {png(1, 1), Format::Png, "image/png"},
      {std::string("\xFF\xD8\xFF\xE0", 4), Format::Jpeg, "image/jpeg"},
      {"GIF87a....", Format::Gif, "image/gif"},
      {"BM" + std::string(12, '\0'), Format::Bmp, "image/bmp"},
      {"BM", Format::Unknown, "application/octet-stream"},
      {std::string("II*\0", 4), Format::Tiff, "image/tiff"},
      {std::string("MM\0*", 4), Format::Tiff, "image/tiff"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), Format::Webp, "image/webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), Format::Unknown, "application/octet-stream"},
      {emf, Format::Emf, "image/emf"},
      {std::string("\xD7\xCD\xC6\x9A", 4), Format::Wmf, "image/wmf"},
      {std::string("\x01\0\x09\0", 4), Format::Wmf, "image/wmf"},
      {std::string("\x89PNG", 4), Format::Unknown, "application/octet-stream"},
      {"", Format::Unknown, "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::picture::sniff(c.bytes), c.format) << c.mime;
    EXPECT_EQ(engine::picture::mime(engine::picture::sniff(c.bytes)), c.mime);
  }
}

// One PNG chunk: length, type, data and its CRC.
std::string png_chunk(std::string_view type, std::string_view data, std::uint32_t length) {
  // `length` is separate from `data` so that a chunk can declare more than it carries. The
  // checksum covers type and data but not the length, so it stays right even then.
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
  out += type;
  out += data;
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : std::string(type) + std::string(data)) {
    // The cast stops a byte such as 0x89 from being sign-extended and flipping the upper bits of
    // the checksum.
    crc ^= static_cast<std::uint8_t>(ch);
    // `0u - (crc & 1)` is all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((crc >> shift) & 0xFF));
  return out;
}

// A chunk that declares more bytes than the file holds is damage, refused before the
// decoder allocates for it; ancillary chunks are skipped and the pixels still decode.
TEST(Picture, ChunkLengthsAreCheckedFirst) {
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  const std::string ihdr = png_chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13), 13);
  // The signature, a 1x1 header and a text chunk header claiming 2^31 - 1 bytes: 41 bytes.
  const std::string huge_text = signature + ihdr + std::string("\x7F\xFF\xFF\xFFtEXt", 8);
  // 8 for the signature, 25 for the header chunk and 8 for the length and type of the text chunk.
  ASSERT_EQ(huge_text.size(), 41u);
  const std::string good = png(4, 4);
  // The header chunk is 4 + 4 + 13 + 4 = 25 bytes long, so the next chunk starts at 33. Extra
  // chunks may go there, since IHDR must come first.
  const std::size_t after_ihdr = 8 + 25;
  // The lower-case first letter of `zzZz` marks it as ancillary, so a decoder that does not know
  // it may skip it.
  const std::string with_text = good.substr(0, after_ihdr) + png_chunk("tEXt", std::string("Comment\0hello", 13), 13) +
                                png_chunk("zzZz", "private", 7) + good.substr(after_ihdr);
  // The first data chunk claims one byte more than the file holds.
  std::string long_idat = good;
  // The search finds the chunk's type; its length field starts 4 bytes earlier.
  const std::size_t idat = good.find("IDAT") - 4;
  // A chunk has 12 bytes besides its data. In a file of 80 bytes with the chunk at 33, at most 80
  // - 33 - 12 = 35 data bytes would fit, so 36 is claimed.
  const auto claimed = static_cast<std::uint32_t>(good.size() - idat - 12 + 1);
  for (int k = 0; k < 4; ++k) long_idat[idat + k] = static_cast<char>((claimed >> (24 - 8 * k)) & 0xFF);
  struct Case {
    std::string name;
    std::string bytes;
    bool decodes;
  };
  // The last case loses only the four bytes after the end chunk's type; the pixels are complete by
  // then, so it still decodes.
  const Case cases[] = {
      {"huge text chunk", huge_text, false},
      {"text chunk longer than the file", signature + ihdr + png_chunk("tEXt", "abc", 100), false},
      {"data chunk longer than the file", long_idat, false},
      {"ancillary chunks", with_text, true},
      {"end chunk without its checksum", good.substr(0, good.size() - 4), true},
  };
  for (const auto& c : cases) {
    const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    // Both functions are held to the same verdict, so the yes or no of one can stand for the
    // other.
    EXPECT_EQ(engine::picture::test_decode(b), c.decodes) << c.name;
    EXPECT_EQ(engine::picture::decode_rgba(b).has_value(), c.decodes) << c.name;
  }
  Agent a;
  EXPECT_EQ(a.fails("insert.picture", {{"placement", "cell"}, {"base64", b64(huge_text)}}),
            "invalid parameters for `insert.picture`: picture cannot be decoded within the 64 MiB limit");
  EXPECT_EQ(a.ok("insert.picture", {{"placement", "cell"}, {"base64", b64(with_text)}, {"at", "A1"}}),
            json({{"cell", "A1"}, {"placement", "cell"}}));
}

TEST(Picture, DecodeToRgba) {
  // The span is empty, so nothing is read through the pointer; the temporary string lives until
  // the call returns.
  auto img = engine::picture::decode_rgba(std::span(reinterpret_cast<const std::uint8_t*>(png(3, 2).data()), 0));
  EXPECT_FALSE(img);
  const std::string p = png(3, 2, true);
  img = engine::picture::decode_rgba({reinterpret_cast<const std::uint8_t*>(p.data()), p.size()});
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 3u);
  EXPECT_EQ(img->height, 2u);
  // 3 * 2 pixels of 4 bytes each.
  ASSERT_EQ(img->pixels.size(), 24u);
  // Grey i*7 expanded to RGB with full alpha; pixel 4 is 28.
  EXPECT_EQ(img->pixels[16], 28);
  // Pixel 4 starts at byte 16, so 18 is its blue and 19 its alpha. It is the middle of the second
  // row, which also shows that the interlaced rows were put back in order.
  EXPECT_EQ(img->pixels[18], 28);
  EXPECT_EQ(img->pixels[19], 255);
  const std::string j = jpeg(5, 4);
  img = engine::picture::decode_rgba({reinterpret_cast<const std::uint8_t*>(j.data()), j.size()});
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixels.size(), 80u);
  // The tolerance allows for JPEG's rounding; `jpeg` wrote 90.
  EXPECT_NEAR(img->pixels[0], 90, 3);
}

}  // namespace insert_pictures_test
