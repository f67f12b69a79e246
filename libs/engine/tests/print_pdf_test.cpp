// file.exportPdf, file.print, file.printPreview and saving as .pdf, checked through the
// PDF tools of poppler and qpdf (skipped when absent), and the drawing rules of printed
// cells, borders, wrapping, chart primitives, pictures and shapes.
#include <png.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <regex>

#include "cmd/print_parts.h"
#include "engine/command.h"
#include "engine/io.h"
#include "model/json_value.h"
#include "test_util.h"

namespace print_pdf_test {
namespace {

using engine_test::Agent;
using engine_test::at;
using engine_test::has_tool;
using engine_test::json;
using engine_test::rng;
namespace fs = std::filesystem;
namespace pr = engine::cmd::print;

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/tallymor_print_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string at(std::string_view name) const { return (path / name).string(); }
};

std::string shell(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}

bool poppler() { return has_tool("pdftotext -v") && has_tool("pdfinfo -v") && has_tool("pdftoppm -v"); }

std::string read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// r1 … r100 in A1:A100.
void fill_rows(Agent& a, int n = 100) {
  for (int i = 1; i <= n; ++i) a.sheet_mut().set_value({static_cast<std::uint32_t>(i - 1), 0}, "r" + std::to_string(i));
}

std::string page_text(const std::string& pdf, int page) {
  return shell("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' -");
}

bool has_word(const std::string& text, const std::string& word) {
  return std::regex_search(text, std::regex("(^|\\s)" + word + "(\\s|$)"));
}

// A page rendered at 72 dpi: one pixel per point.
struct Pixmap {
  int width = 0, height = 0;
  std::string rgb;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
  }
};

Pixmap raster(const TempDir& dir, const std::string& pdf, int page = 1) {
  const std::string base = dir.at("px");
  shell("pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" + pdf + "' '" +
        base + "'");
  const std::string ppm = read(base + ".ppm");
  Pixmap p;
  std::size_t pos = 0;
  auto token = [&] {
    while (pos < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    std::size_t start = pos;
    while (pos < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    return ppm.substr(start, pos - start);
  };
  if (token() != "P6") return p;
  p.width = std::stoi(token());
  p.height = std::stoi(token());
  token();
  p.rgb = ppm.substr(pos + 1);
  return p;
}

using Rgb3 = std::array<int, 3>;

std::string png_bytes(std::uint32_t w, std::uint32_t h, Rgb3 color) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out, [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(d), n);
      },
      nullptr);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(std::size_t(w) * 3);
  for (std::uint32_t x = 0; x < w; ++x)
    row[x * 3] = static_cast<png_byte>(color[0]), row[x * 3 + 1] = static_cast<png_byte>(color[1]),
            row[x * 3 + 2] = static_cast<png_byte>(color[2]);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

model::style::StyleId style_with(Agent& a, const std::function<void(model::style::Style&)>& f) {
  return a.doc().workbook_mut().styles.derive(0, f);
}

// ---- Commands ---------------------------------------------------------------------

TEST(PrintCommands, RegistryRowsComeBeforePageSetup) {
  std::vector<std::string> ids;
  for (const auto& spec : engine::cmd::registry()) ids.emplace_back(spec.id);
  auto pos = [&](std::string_view id) { return std::ranges::find(ids, id) - ids.begin(); };
  const std::size_t n = ids.size();
  EXPECT_EQ(pos("file.exportPdf"), static_cast<std::ptrdiff_t>(n - 4));
  EXPECT_EQ(pos("file.print"), static_cast<std::ptrdiff_t>(n - 3));
  EXPECT_EQ(pos("file.printPreview"), static_cast<std::ptrdiff_t>(n - 2));
  EXPECT_EQ(pos("pageLayout.pageSetup"), static_cast<std::ptrdiff_t>(n - 1));
  const auto* print = engine::cmd::find_command("file.print");
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->shortcut, std::optional<std::string_view>("Cmd+P"));
  EXPECT_EQ(print->label, "Print…");
  EXPECT_TRUE(print->journaled);
  EXPECT_FALSE(engine::cmd::find_command("file.printPreview")->journaled);
}

TEST(PrintCommands, ExportsThreePagesWithHeaderAndFooter) {
  if (!poppler() || !has_tool("qpdf --version")) GTEST_SKIP() << "poppler-utils or qpdf missing";
  TempDir dir;
  Agent a;
  fill_rows(a);
  a.ok("pageLayout.headerFooter", {{"header", "&L&A"}, {"footer", "&CPage &P of &N"}});
  const std::string path = dir.at("out.pdf");
  const auto before = a.doc().workbook;
  const json r = a.ok("file.exportPdf", {{"path", path}});
  EXPECT_EQ(r, json({{"bytes", fs::file_size(path)}, {"pages", 3}, {"path", path}}));
  EXPECT_EQ(std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()), 0);
  const std::string info = shell("pdfinfo '" + path + "'");
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+3\n"))) << info;
  EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Title:\\s+Book1\n"))) << info;
  const std::string two = page_text(path, 2);
  EXPECT_NE(two.find("Page 2 of 3"), std::string::npos) << two;
  EXPECT_TRUE(has_word(two, "Sheet1"));
  EXPECT_TRUE(has_word(two, "r46"));
  EXPECT_FALSE(has_word(two, "r45"));
  const std::string fonts = shell("pdffonts '" + path + "'");
  EXPECT_TRUE(std::regex_search(fonts, std::regex("Helvetica\\s+Type 1\\s+WinAnsi\\s+no"))) << fonts;
  EXPECT_EQ(a.doc().workbook, before);
}

TEST(PrintCommands, TitleRowsAndHiddenSheetsAndEvenHeaders) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  {
    Agent a;
    fill_rows(a);
    a.ok("pageLayout.pageSetup", {{"titleRows", "1:1"}});
    const std::string path = dir.at("titles.pdf");
    a.ok("file.exportPdf", {{"path", path}});
    EXPECT_TRUE(has_word(page_text(path, 2), "r1"));
  }
  {
    Agent a;
    fill_rows(a, 60);  // two pages
    a.ok("pageLayout.headerFooter", {{"differentOddEven", true}, {"header", "&Lodd &P"}, {"evenHeader", "&Leven &P"}});
    auto& wb = a.doc().workbook_mut();
    auto& second = wb.add_sheet(model::sheet::Sheet::create("Two"));
    for (std::uint32_t r = 0; r < 60; ++r) second.set_value({r, 0}, "t" + std::to_string(r + 1));
    second.print = wb.sheets[0]->print;
    auto& hidden = wb.add_sheet(model::sheet::Sheet::create("Secret"));
    hidden.set_value(at("A1"), "classified");
    hidden.visibility = model::sheet::Visibility::Hidden;
    const std::string path = dir.at("all.pdf");
    EXPECT_EQ(a.ok("file.exportPdf", {{"path", path}, {"sheets", "all"}})["pages"], 4);
    const std::string all = shell("pdftotext '" + path + "' -");
    EXPECT_EQ(all.find("classified"), std::string::npos);
    EXPECT_NE(page_text(path, 2).find("even 2"), std::string::npos);
    EXPECT_NE(page_text(path, 3).find("odd 3"), std::string::npos);
    EXPECT_NE(page_text(path, 4).find("even 4"), std::string::npos);
    EXPECT_TRUE(has_word(page_text(path, 3), "t1"));
  }
}

TEST(PrintCommands, PrintSaveAndPaths) {
  TempDir dir;
  Agent a;
  fill_rows(a, 3);
  const auto before = a.doc().workbook;
  const std::size_t undo = a.doc().undo.size();
  const json printed = a.ok("file.print");
  const auto bytes = engine::io::base64_decode(printed["base64"].get<std::string>());
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->starts_with("%PDF-1.7"));
  EXPECT_EQ(printed["bytes"], bytes->size());
  EXPECT_EQ(printed["pages"], 1);
  EXPECT_FALSE(printed.contains("path"));

  const json with_path = a.ok("file.print", {{"path", dir.at("p.pdf")}});
  EXPECT_EQ(with_path["path"], dir.at("p.pdf"));
  EXPECT_TRUE(with_path.contains("base64"));
  EXPECT_TRUE(read(dir.at("p.pdf")).starts_with("%PDF-1.7"));

  const json empty_path = a.ok("file.exportPdf", {{"path", ""}});
  EXPECT_TRUE(empty_path.contains("base64"));
  EXPECT_FALSE(empty_path.contains("path"));

  const json saved = a.ok("file.saveAs", {{"path", dir.at("x.PDF")}});
  EXPECT_EQ(saved["pages"], 1);
  EXPECT_TRUE(read(dir.at("x.PDF")).starts_with("%PDF-1.7"));
  EXPECT_FALSE(a.doc().path.has_value());

  for (std::string_view id : {"file.exportPdf", "file.print"}) {
    const std::string err = a.fails(id, {{"path", dir.at("missing/folder/y.pdf")}});
    EXPECT_NE(err.find("missing/folder/y.pdf"), std::string::npos) << err;
  }
  EXPECT_FALSE(fs::exists(dir.at("missing")));
  EXPECT_EQ(a.doc().workbook, before);
  EXPECT_EQ(a.doc().undo.size(), undo);
}

TEST(PrintCommands, Preview) {
  Agent a;
  fill_rows(a);
  const json two = a.ok("file.printPreview", {{"page", 2}});
  EXPECT_EQ(two["pages"], 3);
  EXPECT_EQ(two["page"], json::parse(R"({"columns":"A:A","height":792,"orientation":"portrait","page":2,
      "paper":"Letter","range":"A46:A90","rows":"46:90","scale":100,"sheet":"Sheet1","width":612})"));
  EXPECT_EQ(a.ok("file.printPreview", {{"page", 0}})["page"], a.ok("file.printPreview", {{"page", 1}})["page"]);
  EXPECT_EQ(a.fails("file.printPreview", {{"page", 4}}),
            "invalid parameters for `file.printPreview`: there are only 3 pages");
  EXPECT_EQ(a.ok("file.printPreview", {{"page", "2"}})["pageList"].size(), 3u);
  EXPECT_EQ(a.fails("file.printPreview", {{"sheets", "some"}}),
            "invalid parameters for `file.printPreview`: `sheets` must be active or all, not `some`");

  a.ok("pageLayout.pageSetup", {{"paper", "A4"}, {"orientation", "landscape"}});
  const json p = a.ok("file.printPreview", {{"page", 1}})["page"];
  EXPECT_EQ(p["width"].get<double>(), 841.8900146484375);
  EXPECT_EQ(p["height"].get<double>(), 595.280029296875);
  EXPECT_EQ(p["paper"], "A4");
  EXPECT_EQ(p["orientation"], "landscape");

  Agent one;
  one.sheet_mut().set_value(at("F40"), 1.0);
  one.sheet_mut().set_value(at("A1"), 1.0);
  const json list = one.ok("file.printPreview");
  ASSERT_EQ(list["pageList"].size(), 1u);
  EXPECT_EQ(list["pageList"][0]["range"], "A1:F40");
  EXPECT_EQ(list["pageList"][0]["columns"], "A:F");

  Agent empty;
  EXPECT_EQ(empty.ok("file.printPreview", {{"page", 1}})["page"]["range"], "A1");
}

TEST(PrintCommands, FittedScaleIsWidenedFromSinglePrecision) {
  Agent a;
  fill_rows(a, 100);
  // 100 rows of 15 points on a page of 684 printable points: fitting one page tall gives a
  // scale that the preview reports from single precision.
  const json p = a.ok("file.printPreview", {{"page", 1}, {"fitToPage", true}})["page"];
  const double scale = p["scale"].get<double>();
  EXPECT_EQ(scale, static_cast<double>(static_cast<float>(scale)));
  EXPECT_LT(scale, 100);
  EXPECT_EQ(p["rows"], "1:100");
}

TEST(PrintCommands, CutRunsSayTruncated) {
  Agent a;
  a.sheet_mut().set_value(at("A1"), 1.0);
  a.sheet_mut().set_value(at("A100000"), 1.0);  // about 2,200 pages of 45 rows
  const json r = a.ok("file.printPreview", {{"page", 1}});
  EXPECT_EQ(r["pages"], 2000);
  EXPECT_EQ(r["truncated"], true);
  Agent small;
  small.sheet_mut().set_value(at("A1"), 1.0);
  EXPECT_FALSE(small.ok("file.printPreview").contains("truncated"));
  EXPECT_FALSE(small.ok("file.print").contains("truncated"));
}

TEST(PrintCommands, UnencodableCharactersAreCounted) {
  Agent a;
  a.sheet_mut().set_value(at("A1"), "日本 ok");
  EXPECT_EQ(a.ok("file.print")["replaced"], 2);
  Agent plain;
  plain.sheet_mut().set_value(at("A1"), "café");
  EXPECT_FALSE(plain.ok("file.print").contains("replaced"));
}

TEST(PrintCommands, OverBudgetWritesNothing) {
  Agent a;
  fill_rows(a);
  auto built = pr::build_pdf(a.session, json::object(), "file.exportPdf", 2'000);
  ASSERT_TRUE(built);
  EXPECT_TRUE(built->pdf.over_budget);
  EXPECT_TRUE(built->pdf.bytes.empty());
  EXPECT_LT(built->pdf.pages, 3u);
}

// ---- Pixels ---------------------------------------------------------------------

TEST(PrintPixels, FillsBordersGridlinesMergesBarsPicturesShapes) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  Agent a;
  using model::style::PatternType;
  auto red = model::style::Color::rgb(0xFF0000);
  a.sheet_mut().set_style(at("B1"), style_with(a, [&](auto& s) { s.fill = {PatternType::Solid, red, {}}; }));
  a.sheet_mut().set_style(at("D1"), style_with(a, [&](auto& s) { s.fill = {PatternType::Gray125, red, {}}; }));
  a.sheet_mut().set_style(at("B6"), style_with(a, [&](auto& s) {
    s.borders.bottom = {model::style::BorderStyle::Double, model::style::Color::rgb(0x0000FF)};
  }));
  a.sheet_mut().set_value(at("A20"), 1.0);
  const std::string path = dir.at("px.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  Pixmap p = raster(dir, path);
  ASSERT_EQ(p.width, 612);
  // B spans x 98.4..146.4, row 1 y 54..69 (default margins, 64 × 20 units at 0.75 points).
  EXPECT_EQ(p.at(122, 61), (Rgb3{255, 0, 0}));
  EXPECT_EQ(p.at(122, 76), (Rgb3{255, 255, 255}));
  EXPECT_EQ(p.at(218, 61), (Rgb3{255, 191, 191}));
  // Row 6 ends at y 144: two blue lines 0.75 above and below, white between far from them.
  int blue_rows = 0;
  for (int y = 140; y <= 148; ++y) blue_rows += p.at(122, y)[2] > 200 && p.at(122, y)[0] < 150;
  EXPECT_GE(blue_rows, 1);
  EXPECT_EQ(p.at(122, 135), (Rgb3{255, 255, 255}));
  // No gridlines unless set: the edge between A and B (x 98.4) stays white in row 10.
  EXPECT_EQ(p.at(98, 190), (Rgb3{255, 255, 255}));

  a.ok("pageLayout.pageSetup", {{"gridlines", true}});
  a.sheet_mut().merges.push_back(rng("A10:C12"));
  a.ok("file.exportPdf", {{"path", path}});
  p = raster(dir, path);
  // A gridline at the column edge x 98.4 in row 15 (y 264..279); none inside the merged A10:C12 (y 189..234).
  EXPECT_NE(p.at(98, 270), (Rgb3{255, 255, 255}));
  auto grey = [](Rgb3 c) { return c[0] > 150 && c[0] < 250 && c[0] == c[1] && c[1] == c[2]; };
  EXPECT_TRUE(grey(p.at(98, 270)));
  EXPECT_EQ(p.at(98, 210), (Rgb3{255, 255, 255}));
  EXPECT_EQ(p.at(122, 204), (Rgb3{255, 255, 255}));
}

TEST(PrintPixels, PicturesShapesAndDataBars) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  Agent a;
  auto& s = a.sheet_mut();
  // A cell 196 × 100 units: 147 × 75 points, a picture box of 144 × 72 inside the 1.5-point inset.
  model::features::LineInfo wide, tall;
  wide.size = 196;
  tall.size = 100;
  s.cols.set(0, wide);
  s.rows.set(0, tall);
  const std::string png = png_bytes(4000, 3000, {0, 0, 255});
  auto pic = std::make_shared<model::cell::CellPicture>();
  pic->data.assign(png.begin(), png.end());
  pic->mime = "image/png";
  s.set_picture(at("A1"), pic);
  model::features::Shape ellipse;
  ellipse.kind = model::features::ShapeKind::Ellipse;
  ellipse.anchor.cell = at("A5");
  ellipse.anchor.width = 160;
  ellipse.anchor.height = 80;
  ellipse.fill = model::style::Color::rgb(0x00FF00);
  s.shapes.push_back(ellipse);
  const std::string path = dir.at("pic.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const Pixmap p = raster(dir, path);
  ASSERT_EQ(p.width, 612);
  // The box starts at (51.9, 55.5): the picture 96 × 72 is centred, so x 75.9..171.9, y 55.5..127.5.
  EXPECT_EQ(p.at(120, 90), (Rgb3{0, 0, 255}));
  EXPECT_EQ(p.at(72, 90), (Rgb3{255, 255, 255}));
  EXPECT_EQ(p.at(175, 90), (Rgb3{255, 255, 255}));
  EXPECT_EQ(p.at(73, 90), (Rgb3{255, 255, 255}));
  EXPECT_EQ(p.at(78, 90), (Rgb3{0, 0, 255}));
  // The ellipse: A5 starts at y 54 + 75 + 3 × 15 = 174; box 120 × 60 points from x 50.4.
  EXPECT_EQ(p.at(110, 204), (Rgb3{0, 255, 0}));
  EXPECT_EQ(p.at(53, 177), (Rgb3{255, 255, 255}));
}

// ---- Drawing rules ---------------------------------------------------------------

TEST(PrintRules, WrapLines) {
  const pdf::Font helv{0};
  struct Case {
    std::string text;
    double width;
    std::vector<std::string> lines;
  };
  // At size 10 "a" is 5.56 points and a blank 2.78.
  const Case cases[] = {
      {"ab  cd", 100, {"ab  cd"}},
      {"   x", 100, {"x"}},
      {"ab cd", 12, {"ab", "cd"}},
      {"abcdefgh", 12, {"ab", "cd", "ef", "gh"}},
      {"a\n\nb", 100, {"a", "", "b"}},
      {"", 100, {""}},
      {"abc", 1, {"a", "b", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pr::wrap_lines(10, c.width, c.text, helv), c.lines) << c.text;
  const auto many = pr::wrap_lines(10, 1, std::string(5000, 'a'), helv);
  EXPECT_EQ(many.size(), 2001u);
}

TEST(PrintRules, Looks) {
  Agent a;
  using model::style::PatternType;
  auto& wb = a.doc().workbook_mut();
  auto id = [&](PatternType p, model::style::Color fg, model::style::Color bg) {
    return wb.styles.derive(0, [&](auto& s) { s.fill = {p, fg, bg}; });
  };
  const auto red = model::style::Color::rgb(0xFF0000);
  a.sheet_mut().set_style(at("A1"), id(PatternType::Gray125, red, {}));
  a.sheet_mut().set_style(at("A2"), id(PatternType::Solid, {}, red));
  a.sheet_mut().set_style(at("A3"), id(PatternType::Solid, red, {}));
  a.sheet_mut().set_style(at("A4"), id(PatternType::DarkGrid, {}, {}));
  const auto& sheet = a.sheet();
  auto look = [&](std::string_view cell) {
    const auto c = at(cell);
    return pr::cell_look(a.wb(), 0, sheet, c.row, c.col, nullptr).fill_color;
  };
  EXPECT_EQ(look("A1"), (pdf::Rgb{255, 191, 191}));
  EXPECT_EQ(look("A2"), std::nullopt);
  EXPECT_EQ(look("A3"), (pdf::Rgb{255, 0, 0}));
  EXPECT_EQ(look("A4"), (pdf::Rgb{191, 191, 191}));
  EXPECT_EQ(look("B1"), std::nullopt);
}

TEST(PrintRules, PrimitivesAndMeasure) {
  EXPECT_EQ(pr::over_white({255, 0, 0, 128}), (pdf::Rgb{255, 127, 127}));
  EXPECT_EQ(pr::over_white({10, 20, 30, 255}), (pdf::Rgb{10, 20, 30}));
  const pr::PdfMeasure m;
  EXPECT_NEAR(m.text_width("0", false, 11), 6.116, 1e-4);
  EXPECT_GT(m.text_width("Axis", true, 10), m.text_width("Axis", false, 10));
  EXPECT_EQ(m.text_width("", false, 10), 0);

  pdf::PdfDoc doc;
  pdf::Page& page = doc.add_page(612, 792);
  chart::Prim quarter{chart::prim::Wedge{100, 100, 50, 0, 0, static_cast<float>(std::numbers::pi / 2),
                                         chart::Color::rgb(1, 2, 3), std::nullopt}};
  chart::Prim ring{chart::prim::Wedge{100, 100, 50, 20, 0, static_cast<float>(2 * std::numbers::pi),
                                      chart::Color::rgb(1, 2, 3), std::nullopt}};
  auto points = [&](const chart::Prim& p) {
    page.content.clear();
    pr::draw_prims(page, std::span(&p, 1), {0, 0, 1});
    // One "l" per point after the first.
    return std::ranges::count(page.content, 'l') + 1;
  };
  EXPECT_EQ(points(quarter), 20);
  EXPECT_EQ(points(ring), 146);
}

TEST(PrintRules, DoubleBorderAndPictureTarget) {
  pdf::PdfDoc doc;
  pdf::Page& page = doc.add_page(612, 792);
  model::workbook::Workbook wb;
  pr::draw_border(page, {}, model::style::BorderStyle::Double, wb, 0, 10, 50, 10, 0.75);
  // Two lines 0.5625 wide (written to three places), at 9.25 and 10.75 from the top (782.75 and 781.25 from the bottom).
  EXPECT_NE(page.content.find("0.563 w"), std::string::npos) << page.content;
  EXPECT_NE(page.content.find("782.75"), std::string::npos) << page.content;
  EXPECT_NE(page.content.find("781.25"), std::string::npos) << page.content;
  page.content.clear();
  pr::draw_border(page, {}, model::style::BorderStyle::None, wb, 0, 10, 50, 10, 0.75);
  EXPECT_TRUE(page.content.empty());

  EXPECT_EQ(pr::target_pixels(144), 300u);
  EXPECT_EQ(pr::target_pixels(72), 150u);
  EXPECT_EQ(pr::target_pixels(1e9), 4000u);
  EXPECT_EQ(pr::target_pixels(0), 1u);
  pr::PictureCache::Entry big{4000, 3000, std::vector<std::uint8_t>(std::size_t(4000) * 3000 * 4, 255)};
  const auto small = pr::fit_within(big, 300, 150);
  EXPECT_EQ(small.width, 200u);
  EXPECT_EQ(small.height, 150u);
}

}  // namespace
}  // namespace print_pdf_test
