// Files read back by qpdf and poppler; each test skips when its tool is missing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "pdf/pdf.h"

namespace oracle_test {
namespace {

namespace fs = std::filesystem;

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output and exit status.
std::pair<std::string, int> run(const std::string& cmd) {
  std::string out;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return {out, -1};
  char buf[4096];
  while (std::size_t got = std::fread(buf, 1, sizeof buf, f)) out.append(buf, got);
  const int status = ::pclose(f);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

struct TempFile {
  fs::path path;
  explicit TempFile(const std::string& bytes, std::string_view stem = "doc") {
    path = fs::temp_directory_path() / (std::string("pdf_oracle_") + std::string(stem) + "_" +
                                        std::to_string(::getpid()) + ".pdf");
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// The first page at one pixel a point, as pdftoppm renders it.
struct Raster {
  int width = 0, height = 0;
  std::string ppm;
  std::size_t base = 0;
  std::array<int, 3> px(int x, int y) const {
    const std::size_t i = base + (static_cast<std::size_t>(y) * width + x) * 3;
    return {static_cast<unsigned char>(ppm[i]), static_cast<unsigned char>(ppm[i + 1]),
            static_cast<unsigned char>(ppm[i + 2])};
  }
};
Raster raster(const fs::path& pdf) {
  Raster r;
  auto [ppm, status] = run("pdftoppm -r 72 -f 1 -l 1 '" + pdf.string() + "' 2>/dev/null");
  if (status != 0) return r;
  std::istringstream in(ppm);
  std::string magic;
  int maxval = 0;
  in >> magic >> r.width >> r.height >> maxval;
  in.get();
  if (magic != "P6") return {};
  r.base = static_cast<std::size_t>(in.tellg());
  r.ppm = std::move(ppm);
  return r;
}

// A page with every operation, two pictures (the second half transparent) and all twelve faces.
std::string everything() {
  pdf::PdfDoc doc;
  doc.info.title = "Every operation (€)";
  doc.info.author = "Tester";
  pdf::Page& p = doc.add_page(400, 300);
  p.fill_rect({255, 0, 0}, 10, 10, 100, 50);           // red box at the top left
  p.fill_rect({0, 255, 0}, 200, 100, 100, 100);        // green under the picture's clear half
  p.rect_stroke({0, 0, 0}, 10, 10, 100, 50, 1);
  const double dash[] = {3, 2};
  p.stroke_line_dashed({0, 0, 255}, dash, 10, 80, 150, 80, 1);
  const pdf::Point pts[] = {{10, 90}, {60, 120}, {110, 90}};
  p.polyline(pts, {0, 0, 0}, {}, 1);
  p.polygon(pts, pdf::Rgb{255, 255, 0}, pdf::Stroke{{0, 0, 0}, 0.5});
  p.circle(pdf::Rgb{0, 0, 255}, pdf::Stroke{{0, 0, 0}, 1}, 350, 50, 20);
  p.save();
  p.clip_rect(0, 0, 400, 300);
  for (std::uint8_t f = 0; f < 12; ++f)
    p.text(pdf::Font{f}, {0, 0, 0}, "Face " + std::to_string(f) + (f == 0 ? " \xE2\x82\xAC \xC5\x92uvre" : ""), 10,
           140 + 12 * f, 10);
  p.text_rotated({}, {0, 0, 0}, "Turned", 380, 150, 10, std::numbers::pi / 2);
  p.restore();
  const std::uint8_t solid[] = {255, 0, 255, 255, 0, 255, 255, 255};
  p.image_rgba(solid, 2, 1, 150, 10, 40, 20);
  // Left pixel opaque blue, right pixel fully clear: the green fill shows through on the right.
  const std::uint8_t half[] = {0, 0, 255, 255, 0, 0, 255, 0};
  p.image_rgba(half, 2, 1, 200, 100, 100, 100);
  doc.add_page(200, 100).text({}, {0, 0, 0}, "Second", 10, 50, 12);
  return std::move(doc).finish();
}

TEST(PdfOracle, EmptyDocumentChecksClean) {
  if (!have("qpdf") || !have("pdfinfo")) GTEST_SKIP() << "qpdf or poppler-utils missing";
  TempFile f(pdf::PdfDoc().finish(), "empty");
  auto [check, status] = run("qpdf --check '" + f.path.string() + "' 2>&1");
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
  auto [info, st] = run("pdfinfo '" + f.path.string() + "' 2>&1");
  EXPECT_EQ(st, 0);
  EXPECT_NE(info.find("Page size:       612 x 792 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Producer:        Tallymor PDF"), std::string::npos) << info;
  EXPECT_NE(info.find("PDF version:     1.7"), std::string::npos) << info;
}

TEST(PdfOracle, EveryOperationReadsBack) {
  if (!have("qpdf") || !have("pdffonts") || !have("pdftotext")) GTEST_SKIP() << "qpdf or poppler-utils missing";
  TempFile f(everything(), "all");
  const std::string path = "'" + f.path.string() + "'";
  auto [check, status] = run("qpdf --check " + path + " 2>&1");
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;

  auto [fonts, fst] = run("pdffonts " + path + " 2>&1");
  EXPECT_EQ(fst, 0);
  for (std::string_view name : {"Helvetica ", "Helvetica-BoldOblique", "Times-Roman", "Times-BoldItalic", "Courier ",
                                "Courier-BoldOblique"})
    EXPECT_NE(fonts.find(name), std::string::npos) << name << "\n" << fonts;
  std::istringstream lines(fonts);
  int faces = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Type 1") == std::string::npos) continue;
    ++faces;
    EXPECT_NE(line.find("WinAnsi"), std::string::npos) << line;
    EXPECT_NE(line.find(" no  "), std::string::npos) << line;  // not embedded
  }
  EXPECT_EQ(faces, 12);

  auto [text, tst] = run("pdftotext -enc UTF-8 " + path + " - 2>&1");
  EXPECT_EQ(tst, 0);
  EXPECT_NE(text.find("Face 0 \xE2\x82\xAC \xC5\x92uvre"), std::string::npos) << text;
  EXPECT_NE(text.find("Face 11"), std::string::npos) << text;
  EXPECT_NE(text.find("Second"), std::string::npos) << text;
  auto [info, ist] = run("pdfinfo " + path + " 2>&1");
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  // Info strings are read as PDFDocEncoding, where the euro's WinAnsi byte is another sign.
  EXPECT_NE(info.find("Title:           Every operation ("), std::string::npos) << info;
}

TEST(PdfOracle, FillsAndSoftMaskRender) {
  if (!have("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  TempFile f(everything(), "ppm");
  const Raster r = raster(f.path);
  ASSERT_EQ(r.width, 400);
  ASSERT_EQ(r.height, 300);
  auto px = [&](int x, int y) { return r.px(x, y); };
  EXPECT_EQ(px(50, 30), (std::array<int, 3>{255, 0, 0}));    // red fill
  EXPECT_EQ(px(230, 150), (std::array<int, 3>{0, 0, 255}));  // the picture's opaque half
  EXPECT_EQ(px(280, 150), (std::array<int, 3>{0, 255, 0}));  // green through the clear half
  EXPECT_EQ(px(160, 20), (std::array<int, 3>{255, 0, 255})); // the first picture
  EXPECT_EQ(px(395, 295), (std::array<int, 3>{255, 255, 255}));
}

// Shadings: an axial blend of three stops and a radial one of two, each painting only its
// rectangle; a second page lists only its own shading. qpdf finds the file sound.
TEST(PdfOracle, ShadingsBlendTheirStops) {
  if (!have("pdftoppm") || !have("qpdf")) GTEST_SKIP() << "qpdf or poppler-utils missing";
  pdf::PdfDoc doc;
  pdf::Page& p = doc.add_page(300, 100);
  const pdf::ColorStop three[] = {{0, {255, 0, 0}}, {0.5, {0, 255, 0}}, {1, {0, 0, 255}}};
  p.shade_axial(0, 0, 200, 100, {0, 50}, {200, 50}, three);
  const pdf::ColorStop two[] = {{0, {255, 255, 255}}, {1, {0, 0, 0}}};
  p.shade_radial(200, 0, 100, 100, {250, 50}, 0, {250, 50}, 50, two);
  doc.add_page(100, 100).shade_axial(0, 0, 50, 50, {0, 0}, {0, 50}, two);
  TempFile f(std::move(doc).finish(), "shade");
  auto [check, status] = run("qpdf --check '" + f.path.string() + "' 2>&1");
  EXPECT_EQ(status, 0) << check;
  const Raster r = raster(f.path);
  ASSERT_EQ(r.width, 300);
  auto px = [&](int x, int y) { return r.px(x, y); };
  auto near = [](std::array<int, 3> c, std::array<int, 3> want) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(c[i] - want[i]) > 12) return false;
    return true;
  };
  EXPECT_TRUE(near(px(1, 50), {255, 0, 0}));
  EXPECT_TRUE(near(px(100, 50), {0, 255, 0}));
  EXPECT_TRUE(near(px(198, 50), {0, 0, 255}));
  EXPECT_TRUE(near(px(50, 50), {128, 128, 0}));
  EXPECT_TRUE(near(px(250, 50), {255, 255, 255}));
  EXPECT_TRUE(near(px(250, 75), {128, 128, 128}));  // halfway out
  EXPECT_TRUE(near(px(201, 1), {0, 0, 0}));          // past the last circle: its colour holds
  auto [qdf, q] = run("qpdf --qdf --object-streams=disable '" + f.path.string() + "' -");
  ASSERT_EQ(q, 0);
  EXPECT_NE(qdf.find("/ShadingType 2"), std::string::npos);
  EXPECT_NE(qdf.find("/ShadingType 3"), std::string::npos);
  EXPECT_NE(qdf.find("/FunctionType 3"), std::string::npos);  // three stops stitch two blends
}

// One half-clear picture on three pages: one image object and one soft mask, which every
// page lists and draws.
TEST(PdfOracle, SharedPictureOnEveryPage) {
  if (!have("qpdf") || !have("pdfimages") || !have("pdftoppm")) GTEST_SKIP() << "qpdf or poppler-utils missing";
  pdf::PdfDoc doc;
  const std::uint8_t half[] = {0, 0, 255, 255, 0, 0, 255, 0};
  for (int i = 0; i < 3; ++i) {
    pdf::Page& p = doc.add_page(100, 100);
    p.fill_rect({0, 255, 0}, 0, 0, 100, 100);
    p.image_rgba(half, 2, 1, 0, 0, 100, 100);
  }
  TempFile f(std::move(doc).finish(), "shared");
  const std::string path = "'" + f.path.string() + "'";
  auto [check, status] = run("qpdf --check " + path + " 2>&1");
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
  // pdfimages -list: page, num, type, width, height, color, comp, bpc, enc, interp, object, ID, ...
  auto [list, lst] = run("pdfimages -list " + path + " 2>&1");
  EXPECT_EQ(lst, 0);
  std::istringstream rows(list);
  std::vector<std::string> images, masks;
  for (std::string line; std::getline(rows, line);) {
    std::istringstream cols(line);
    std::vector<std::string> c;
    for (std::string word; cols >> word;) c.push_back(word);
    if (c.size() < 12 || (c[2] != "image" && c[2] != "smask")) continue;
    (c[2] == "image" ? images : masks).push_back(c[10]);
  }
  EXPECT_EQ(images, (std::vector<std::string>{"4", "4", "4"})) << list;
  EXPECT_EQ(masks, images) << list;  // a soft mask is listed under its image
  auto [ppm, pst] = run("pdftoppm -r 72 -f 3 -l 3 " + path + " 2>/dev/null");
  ASSERT_EQ(pst, 0);
  std::istringstream in(ppm);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  ASSERT_EQ(w, 100);
  const std::size_t base = static_cast<std::size_t>(in.tellg());
  auto px = [&](int x, int y) {
    const std::size_t i = base + (static_cast<std::size_t>(y) * w + x) * 3;
    return std::array<int, 3>{static_cast<unsigned char>(ppm[i]), static_cast<unsigned char>(ppm[i + 1]),
                              static_cast<unsigned char>(ppm[i + 2])};
  };
  EXPECT_EQ(px(20, 50), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(px(80, 50), (std::array<int, 3>{0, 255, 0}));
}

}  // namespace
}  // namespace oracle_test
