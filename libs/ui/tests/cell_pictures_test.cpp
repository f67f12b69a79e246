// Pictures in cells: formats and limits, fitting, the cache's identity check, budget and
// eviction; textures are counted by a fake uploader.
#include <gtest/gtest.h>

#include "ui/grid/cell_pictures.h"

namespace {

namespace cp = ui::cell_pictures;
using model::cell::CellPicture;
using ui::platform::Image;
using ui::platform::Rect;

std::shared_ptr<const CellPicture> png(int w, int h) {
  Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4, 200)};
  auto bytes = ui::platform::encode_png(img);
  return std::make_shared<const CellPicture>(CellPicture{*bytes, "image/png", ""});
}

// A PNG signature and header claiming a size, without image data.
std::shared_ptr<const CellPicture> png_header(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  b.insert(b.end(), {8, 6, 0, 0, 0});
  return std::make_shared<const CellPicture>(CellPicture{b, "image/png", ""});
}

std::shared_ptr<const CellPicture> jpeg_header(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8};
  for (std::uint32_t v : {h, w}) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
  }
  b.insert(b.end(), {1, 1, 0x11, 0});
  return std::make_shared<const CellPicture>(CellPicture{b, "image/jpeg", ""});
}

struct Counting {
  int uploads = 0, releases = 0;
  std::uintptr_t next = 1;
  cp::Uploader uploader() {
    return {[this](const Image& i) {
              ++uploads;
              return std::optional<cp::Texture>(cp::Texture{next++, i.width, i.height});
            },
            [this](const cp::Texture&) { ++releases; }};
  }
};

TEST(CellPictures, FormatsAndLimits) {
  std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  std::vector<std::uint8_t> bmp = {'B', 'M', 0, 0, 0, 0};
  EXPECT_EQ(cp::detect(gif), cp::Format::Other);
  EXPECT_EQ(cp::detect(bmp), cp::Format::Other);
  EXPECT_EQ(cp::dimensions(png_header(9000, 10)->data), (std::pair<std::uint32_t, std::uint32_t>{9000, 10}));
  EXPECT_EQ(cp::dimensions(jpeg_header(5000, 4000)->data), (std::pair<std::uint32_t, std::uint32_t>{5000, 4000}));
  struct Case {
    const char* name;
    std::shared_ptr<const CellPicture> picture;
  } refused[] = {
      {"gif", std::make_shared<const CellPicture>(CellPicture{gif, "image/gif", ""})},
      {"side over 8192", png_header(9000, 10)},
      {"20 million pixels", jpeg_header(5000, 4000)},
      {"zero side", png_header(0, 10)},
      {"over 16 MiB", std::make_shared<const CellPicture>(CellPicture{
                          [] {
                            auto d = png_header(10, 10)->data;
                            d.resize(17 * 1024 * 1024);
                            return d;
                          }(),
                          "image/png", ""})},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    Counting n;
    cp::Cache cache(n.uploader());
    EXPECT_FALSE(cache.get(c.picture, 1));
    EXPECT_FALSE(cache.get(c.picture, 2));  // remembered, not retried
    EXPECT_EQ(n.uploads, 0);
    EXPECT_EQ(cache.size(), 1u);
  }
}

TEST(CellPictures, DecodesOnceAndFits) {
  Counting n;
  cp::Cache cache(n.uploader());
  auto pic = png(100, 50);
  auto t = cache.get(pic, 1);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 100);
  EXPECT_EQ(cache.get(pic, 2), t);
  EXPECT_EQ(n.uploads, 1);
  EXPECT_EQ(cache.total_bytes(), 100u * 50 * 4);
  // A 100 x 50 picture in a 200 x 200 cell: 200 x 100, centred vertically.
  EXPECT_EQ(cp::fitted(Rect{{0, 0}, {200, 200}}, 100, 50), (Rect{{0, 50}, {200, 150}}));
  // A hidden row's zero-height cell draws nothing and leaves the cache alone.
  ui::platform::Painter p;
  cp::paint(p, Rect{{0, 0}, {500, 500}}, Rect{{0, 10}, {50, 10}}, png(4, 4), 3, &cache);
  EXPECT_EQ(p.size(), 0u);
  EXPECT_EQ(cache.size(), 1u);
  // Drawn: one image shape clipped to the cell.
  cp::paint(p, Rect{{0, 0}, {500, 500}}, Rect{{0, 0}, {200, 200}}, pic, 3, &cache);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(std::get<ui::platform::ImageShape>(p.shapes()[1]).rect, (Rect{{0, 50}, {200, 150}}));
}

TEST(CellPictures, AReusedAddressIsANewPicture) {
  Counting n;
  cp::Cache cache(n.uploader());
  // Records made apart from their counts: a record's memory goes back to the allocator
  // while the cache still holds its weak reference.
  std::shared_ptr<const CellPicture> first(new CellPicture{png(8, 8)->data, "image/png", ""});
  const void* address = first.get();
  auto old_texture = cache.get(first, 1);
  CellPicture next{png(16, 16)->data, "image/png", ""};
  first.reset();
  // The allocator commonly hands the same block to the next record of that size.
  std::shared_ptr<const CellPicture> second(new CellPicture(std::move(next)));
  if (second.get() != address) GTEST_SKIP() << "the allocator did not reuse the address";
  auto t = cache.get(second, 2);
  ASSERT_TRUE(t);
  EXPECT_NE(t, old_texture);
  EXPECT_EQ(t->width, 16);
  EXPECT_EQ(n.releases, 1);
}

TEST(CellPictures, BudgetAndEviction) {
  Counting n;
  cp::Cache cache(n.uploader());
  auto big1 = png(3000, 3000), big2 = png(3000, 3000);  // 36 MB each decoded
  EXPECT_TRUE(cache.get(big1, 10));
  // Both in one frame: the second does not fit and shows the placeholder.
  EXPECT_FALSE(cache.get(big2, 10));
  EXPECT_FALSE(cache.get(big2, 11));  // the first was drawn in the previous frame
  // Two frames later the first may go.
  EXPECT_TRUE(cache.get(big2, 13));
  EXPECT_EQ(n.releases, 1);
  EXPECT_EQ(cache.total_bytes(), 3000u * 3000 * 4);
  // Freed pictures leave on the next miss.
  big1.reset();
  big2.reset();
  EXPECT_TRUE(cache.get(png(2, 2), 14));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.total_bytes(), 16u);
}

}  // namespace
