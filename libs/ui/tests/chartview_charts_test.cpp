// Charts drawn on the sheet and fitted into previews: the primitives between the card
// and the end marker, clipped and scaled by the zoom, laid out again only when the
// document changes; and floating pictures decoded from PNG, JPEG and TIFF.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "grid_test_util.h"
#include "ui/chartview/objects.h"
#include "ui/chartview/pictures.h"
#include "ui/platform/image.h"

namespace chartview_charts_test {
namespace {

using namespace grid_test;
using model::features::ChartKind;
using ui::chartview::ChartCache;
using ui::chartview::ObjectsView;
using ui::chartview::PaintedObject;
namespace pl = ui::platform;

constexpr Color kSeries1 = Color::rgb(0x15, 0x60, 0x82);
constexpr Color kSeries2 = Color::rgb(0xE9, 0x71, 0x32);
constexpr Color kSeries3 = Color::rgb(0x19, 0x6B, 0x24);

struct Charts : ::testing::Test {
  Book b;
  ChartCache cache;
  ObjectsView view;

  void SetUp() override {
    b.set("A1", Value::text("a"));
    b.set("A2", Value::text("b"));
    b.set("A3", Value::text("c"));
    b.set("B1", Value::number(1));
    b.set("B2", Value::number(2));
    b.set("B3", Value::number(4));
    view.charts = &cache;
  }
  model::features::Chart& add(ChartKind kind, float w = 300, float h = 200) {
    model::features::Chart c;
    c.id = static_cast<std::uint32_t>(70 + b.sheet().charts.size());
    c.kind = kind;
    c.anchor.cell = at("D2");
    c.anchor.width = w;
    c.anchor.height = h;
    c.series.push_back(model::features::Series{.categories = "Sheet1!$A$1:$A$3", .values = "Sheet1!$B$1:$B$3"});
    b.sheet().charts.push_back(c);
    return b.sheet().charts.back();
  }
  std::vector<PaintedObject> paint() {
    b.painter.clear();
    return ui::chartview::paint_objects(b.painter, b.geo(), b.wb, 0, *b.wb.sheet(0), view);
  }
  template <class S>
  std::vector<S> between(std::size_t from, std::size_t to) const {
    std::vector<S> out;
    auto take = [&](const pl::Shape& s, auto& self) -> void {
      if (auto* x = std::get_if<S>(&s)) out.push_back(*x);
      if (auto* g = std::get_if<pl::GroupShape>(&s))
        for (const auto& e : g->group->shapes) self(e, self);
    };
    for (std::size_t i = from + 1; i < to; ++i) take(b.painter.shapes()[i], take);
    return out;
  }
  // The column rectangles of the first series, left to right.
  std::vector<pl::RectShape> columns(const PaintedObject& o) const {
    std::vector<pl::RectShape> out;
    for (const auto& r : between<pl::RectShape>(o.start, o.end))
      if (r.fill == kSeries1) out.push_back(r);
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.rect.min.x < y.rect.min.x; });
    return out;
  }
};

TEST_F(Charts, ColumnsPaintInsideTheCardClippedAndFollowTheValues) {
  add(ChartKind::ColumnClustered);
  auto painted = paint();
  ASSERT_EQ(painted.size(), 1u);
  const auto& o = painted[0];
  // Shadow and card first, then a clip to the card, then the chart's own shapes.
  auto rects = between<pl::RectShape>(o.start, o.end);
  ASSERT_GE(rects.size(), 2u);
  EXPECT_EQ(rects[0].fill, (Color{0, 0, 0, 18}));
  EXPECT_EQ(rects[1].fill, Color::rgb(255, 255, 255));
  auto clips = between<pl::ClipShape>(o.start, o.end);
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips.front().rect, o.rect);
  auto cols = columns(o);
  ASSERT_EQ(cols.size(), 3u);
  for (const auto& c : cols) {
    EXPECT_GE(c.rect.min.x, o.rect.min.x);
    EXPECT_LE(c.rect.max.x, o.rect.max.x);
    EXPECT_NEAR(c.rect.max.y, cols[0].rect.max.y, 0.01);  // one baseline
  }
  EXPECT_NEAR(cols[1].rect.height(), 2 * cols[0].rect.height(), 0.5);
  EXPECT_NEAR(cols[2].rect.height(), 4 * cols[0].rect.height(), 0.5);
}

TEST_F(Charts, ZoomScalesTheChartAndKeepsThinLinesVisible) {
  add(ChartKind::Line);
  b.sheet().zoom = 100;
  auto full = paint();
  auto widths = [&](const PaintedObject& o) {
    std::vector<float> out;
    for (const auto& path : between<pl::PathShape>(o.start, o.end))
      if (path.stroke.color == kSeries1) out.push_back(path.stroke.width);
    return out;
  };
  auto at100 = widths(full[0]);
  ASSERT_FALSE(at100.empty());
  b.sheet().zoom = 25;  // scale 0.2: lines stay at half their width
  auto small = paint();
  EXPECT_NEAR(small[0].rect.width(), full[0].rect.width() / 4, 0.01);
  auto at25 = widths(small[0]);
  ASSERT_EQ(at25.size(), at100.size());
  EXPECT_NEAR(at25[0], at100[0] / 0.8f * 0.5f, 1e-4);
}

TEST_F(Charts, PieWedgesInTheSeriesColours) {
  add(ChartKind::Pie);
  auto painted = paint();
  std::vector<Color> fills;
  for (const auto& m : between<pl::MeshShape>(painted[0].start, painted[0].end)) fills.push_back(m.fill);
  EXPECT_EQ(fills, (std::vector<Color>{kSeries1, kSeries2, kSeries3}));
}

TEST_F(Charts, LayoutIsKeptUntilTheDocumentChanges) {
  add(ChartKind::ColumnClustered);
  view.doc = 7;
  view.revision = 1;
  auto first = columns(paint()[0]);
  EXPECT_EQ(cache.size(), 1u);
  // Values changed without a new revision or workbook copy: the kept layout shows.
  b.set("B1", Value::number(2));
  EXPECT_EQ(columns(paint()[0]).front().rect, first.front().rect);
  view.revision = 2;
  auto second = columns(paint()[0]);
  EXPECT_NEAR(second[0].rect.height(), 2 * first[0].rect.height(), 0.5);
  // The shapes kept for an unchanged chart move with the sheet: after a scroll the
  // columns stand where a fresh painting puts them, and a new revision repaints them.
  b.painter.clear();
  auto scrolled = ui::chartview::paint_objects(b.painter, b.geo(0, 12), b.wb, 0, *b.wb.sheet(0), view);
  const float moved = b.geo(0, 12).y(1) - b.geo().y(1);
  ASSERT_NE(moved, 0.f);
  EXPECT_NEAR(columns(scrolled[0]).front().rect.min.y, second.front().rect.min.y + moved, 1e-3);
  EXPECT_EQ(columns(paint()[0]).front().rect, second.front().rect);
  b.set("B1", Value::number(1));
  view.revision = 3;
  EXPECT_EQ(columns(paint()[0]).front().rect, first.front().rect);
  view.revision = 2;
  b.set("B1", Value::number(2));
  // Another zoom is another layout of the same entry.
  b.sheet().zoom = 50;
  EXPECT_NEAR(columns(paint()[0])[0].rect.height(), second[0].rect.height() / 2, 0.5);
  EXPECT_EQ(cache.size(), 1u);
  // Without a document nothing is kept.
  view.doc = 0;
  b.set("B1", Value::number(4));
  auto fresh = columns(paint()[0]);
  EXPECT_NEAR(fresh[0].rect.height(), fresh[2].rect.height(), 0.5);
}

// An unchanged chart is painted as the one group of shapes the cache keeps, not a copy;
// what it paints is what the first frame painted.
TEST_F(Charts, UnchangedChartPaintsTheKeptGroup) {
  add(ChartKind::Pie);
  view.doc = 7;
  view.revision = 1;
  auto group_of = [&](const PaintedObject& o) -> std::shared_ptr<const pl::ShapeGroup> {
    for (std::size_t i = o.start + 1; i < o.end; ++i)
      if (auto* g = std::get_if<pl::GroupShape>(&b.painter.shapes()[i])) return g->group;
    return nullptr;
  };
  auto first = paint();
  const auto kept = group_of(first[0]);
  ASSERT_NE(kept, nullptr);
  auto wedges = between<pl::MeshShape>(first[0].start, first[0].end);
  ASSERT_EQ(wedges.size(), 3u);
  const pl::Rect bounds = b.painter.bounds();
  auto again = paint();
  EXPECT_EQ(group_of(again[0]), kept);
  EXPECT_EQ(between<pl::MeshShape>(again[0].start, again[0].end).size(), wedges.size());
  EXPECT_EQ(b.painter.bounds(), bounds);
  view.revision = 2;  // an edit lays it out again
  auto edited = paint();
  EXPECT_NE(group_of(edited[0]), kept);
}

TEST_F(Charts, PaintChartFitsCentredWithEqualMargins) {
  auto& chart = add(ChartKind::ColumnClustered, 300, 200);
  struct Case {
    const char* what;
    Rect rect;
  };
  const Case cases[] = {{"wide", {{10, 20}, {610, 220}}}, {"tall", {{0, 0}, {300, 600}}}};
  for (const auto& c : cases) {
    b.painter.clear();
    ui::chartview::paint_chart(b.painter, c.rect, b.wb, 0, chart);
    Rect drawn = b.painter.bounds();
    EXPECT_NEAR(drawn.min.x - c.rect.min.x, c.rect.max.x - drawn.max.x, 0.6) << c.what;
    EXPECT_NEAR(drawn.min.y - c.rect.min.y, c.rect.max.y - drawn.max.y, 0.6) << c.what;
    EXPECT_NEAR(drawn.width() / drawn.height(), 1.5, 0.02) << c.what;
    // No background: nothing fills the unused margin.
    EXPECT_EQ(std::get<pl::ClipShape>(b.painter.shapes().front()).rect, c.rect) << c.what;
  }
  b.painter.clear();
  ui::chartview::paint_chart(b.painter, {{50, 50}, {50, 80}}, b.wb, 0, chart);
  EXPECT_EQ(b.painter.size(), 0u);
}

// ------------------------------------------------------------------ pictures

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A TIFF written by an independent encoder, from the same pixels as `png`.
std::optional<std::vector<std::uint8_t>> tiff_twin(const std::vector<std::uint8_t>& png, const char* compression) {
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) return std::nullopt;
  auto dir = std::filesystem::temp_directory_path() / ("tallymor_tiff_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "in.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; Image.open('" + (dir / "in.png").string() + "').save('" +
                    (dir / "out.tif").string() + "', compression='" + compression + "')\"";
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  auto out = read_file(dir / "out.tif");
  std::filesystem::remove_all(dir);
  return out;
}

TEST(FloatingPictures, TiffDecodesLikeItsPngTwin) {
  pl::Image img{5, 3, {}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) img.rgba.insert(img.rgba.end(), {std::uint8_t(x * 50), std::uint8_t(y * 100), 77, 255});
  auto png = *pl::encode_png(img);
  for (const char* compression : {"raw", "tiff_lzw", "tiff_deflate"}) {
    auto tif = tiff_twin(png, compression);
    if (!tif) GTEST_SKIP() << "python3-pil is not installed";
    auto dims = ui::chartview::picture_dimensions(*tif);
    ASSERT_TRUE(dims) << compression;
    EXPECT_EQ(*dims, (std::pair<std::uint32_t, std::uint32_t>{5, 3}));
    auto from_tiff = ui::chartview::decode_picture(*tif);
    auto from_png = ui::chartview::decode_picture(png);
    ASSERT_TRUE(from_tiff && from_png) << compression;
    EXPECT_EQ(from_tiff->width, 5);
    EXPECT_EQ(from_tiff->height, 3);
    EXPECT_EQ(from_tiff->rgba, from_png->rgba) << compression;
  }
}

// A little-endian TIFF with one directory: width, height and one strip of nothing.
std::vector<std::uint8_t> declared_tiff(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b{'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](std::uint16_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  };
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    u16(tag);
    u16(type);
    u32(1);
    u32(value);
  };
  u16(8);
  entry(256, 4, w);        // width
  entry(257, 4, h);        // length
  entry(258, 3, 8);        // bits per sample
  entry(259, 3, 1);        // no compression
  entry(262, 3, 1);        // black is zero
  entry(273, 4, 200);      // strip offset
  entry(278, 4, h);        // rows per strip
  entry(279, 4, 16);       // strip byte count
  u32(0);
  b.resize(216, 0);
  return b;
}

TEST(FloatingPictures, HugeDeclaredTiffShowsThePlaceholder) {
  auto huge = declared_tiff(100'000, 100'000);
  auto dims = ui::chartview::picture_dimensions(huge);
  ASSERT_TRUE(dims);
  EXPECT_EQ(dims->first, 100'000u);
  EXPECT_FALSE(ui::chartview::decode_picture(huge));
  // Damaged bytes after the signature neither decode nor report a size.
  std::vector<std::uint8_t> junk{'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0, 1, 2, 3};
  EXPECT_FALSE(ui::chartview::picture_dimensions(junk));
  EXPECT_FALSE(ui::chartview::decode_picture(junk));

  // On the sheet: the grey card, and no texture is made.
  Book b;
  int uploads = 0;
  ui::chartview::PictureTextures textures{{[&](const pl::Image&) {
                                             ++uploads;
                                             return std::optional<pl::Texture>(pl::Texture{1, 1, 1});
                                           },
                                           [](const pl::Texture&) {}}};
  model::features::Image img;
  img.id = 9;
  img.anchor.cell = at("B2");
  img.anchor.width = 50;
  img.anchor.height = 50;
  img.data = huge;
  b.sheet().images.push_back(img);
  ObjectsView view;
  view.textures = &textures;
  auto painted = ui::chartview::paint_objects(b.painter, b.geo(), b.wb, 0, *b.wb.sheet(0), view);
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(std::get<pl::RectShape>(b.painter.shapes()[painted[0].start + 1]).fill, Color::rgb(0xE6, 0xE6, 0xE6));
  EXPECT_EQ(uploads, 0);
  EXPECT_EQ(textures.size(), 1u);  // the failure is kept, not decoded again every frame
}

}  // namespace
}  // namespace chartview_charts_test
