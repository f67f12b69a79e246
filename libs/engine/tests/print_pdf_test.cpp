// file.exportPdf, file.print, file.printPreview and saving as .pdf, checked through the
// PDF tools of poppler and qpdf (skipped when absent), and the drawing rules of printed
// cells, borders, wrapping, chart primitives, pictures and shapes.
#include <png.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <regex>
#include <span>
#include <tuple>
#include <set>
#include <sstream>

#include "chart/render.h"
#include "chart/resolve.h"
#include "cmd/print_parts.h"
#include "core/text.h"
#include "engine/command.h"
#include "engine/fonts.h"
#include "pdf/font_file.h"
#include "engine/io.h"
#include "model/json_value.h"
#include "paper_parts.h"
#include "pdf/grapheme.h"
#include "test_util.h"

#include "../../xlsx/tests/drawing_fixtures.h"

namespace print_pdf_test {
namespace {

using engine_test::Agent;
using engine_test::at;
using engine_test::has_tool;
using engine_test::json;
using engine_test::rng;
using core::addr::CellRef;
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

// Runs a Python script (the oracles' writers) with `arg`; true when it finished cleanly.
bool run_python(const TempDir& dir, const char* script, const std::string& arg) {
  std::ofstream(dir.at("make.py")) << script;
  return shell("/usr/bin/python3 " + dir.at("make.py") + " " + arg + " && echo ok") == "ok\n";
}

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

// What must print once of a text: its code points, blanks, ASCII digits (the marker cells)
// and characters drawn as nothing left out, sorted.
std::u32string letters(std::string_view t);

// A page rendered at 72 dpi (one pixel per point) unless asked otherwise.
struct Pixmap {
  int width = 0, height = 0;
  std::string rgb;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
  }
};

Pixmap raster(const TempDir& dir, const std::string& pdf, int page = 1, int dpi = 72) {
  const std::string base = dir.at("px");
  shell("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" + pdf + "' '" +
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

// Sets a column's width in sheet units.
void column_width(Agent& a, std::uint32_t col, float width) {
  model::features::LineInfo info;
  info.size = width;
  a.sheet_mut().cols.set(col, info);
}

model::style::StyleId style_with(Agent& a, const std::function<void(model::style::Style&)>& f) {
  return a.doc().workbook_mut().styles.derive(0, f);
}

// A word of `pdftotext -bbox`: its text and box in points from the page's top-left corner.
struct Word {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::vector<Word> words(const std::string& pdf, int page = 1) {
  const std::string html = shell("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                 pdf + "' -");
  static const std::regex word_re(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word_re); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    out.push_back({m[5].str(), std::stod(m[1].str()), std::stod(m[2].str()), std::stod(m[3].str()),
                   std::stod(m[4].str())});
  }
  return out;
}

// The words whose text is `text`, in reading order.
std::vector<Word> find_words(const std::vector<Word>& all, std::string_view text) {
  std::vector<Word> out;
  for (const Word& w : all)
    if (w.text == text) out.push_back(w);
  return out;
}

// Whether some pixel of the box (x0..x1, y0..y1) is darker than light grey.
bool inked(const Pixmap& p, int x0, int y0, int x1, int y1) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (p.at(x, y)[0] < 160 && p.at(x, y)[1] < 160 && p.at(x, y)[2] < 160) return true;
  return false;
}

// How many pixels of the box have exactly `c`.
int count_color(const Pixmap& p, Rgb3 c, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += p.at(x, y) == c;
  return n;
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

// Formatting alone prints nothing, so it does not add pages; a value, a fill or a border
// does, and a print area is printed as set.
TEST(PrintCommands, OnlyCellsThatPrintSomethingWidenThePages) {
  struct Case {
    const char* name;
    std::function<void(Agent&)> setup;
    int pages;
    std::string range;
  };
  const Case cases[] = {
      {"bold only", [](Agent& a) { a.ok("home.bold", {{"range", "B1:AZ200"}}); }, 1, "A1"},
      {"text format to the last column",
       [](Agent& a) { a.ok("home.numberFormat", {{"range", "B1:XFD3"}, {"format", "Text"}}); }, 1, "A1"},
      {"bold then a value far off",
       [](Agent& a) {
         a.ok("home.bold", {{"range", "B1:AZ200"}});
         a.sheet_mut().set_value(at("C50"), 2.0);
       },
       2, "A1:C50"},
      {"a fill prints",
       [](Agent& a) {
         a.sheet_mut().set_style(
             at("D60"), style_with(a, [](auto& s) {
               s.fill = {model::style::PatternType::Solid, model::style::Color::rgb(0xFF0000), {}};
             }));
       },
       2, "A1:D60"},
      {"a border prints",
       [](Agent& a) {
         a.sheet_mut().set_style(at("E3"), style_with(a, [](auto& s) {
                                   s.borders.bottom.style = model::style::BorderStyle::Thin;
                                 }));
       },
       1, "A1:E3"},
      {"a print area of formatting alone prints its first page, blank",
       [](Agent& a) {
         a.ok("home.bold", {{"range", "B1:AZ200"}});
         a.ok("pageLayout.pageSetup", {{"printArea", "B1:AZ200"}});
       },
       1, "B1:K45"},
      {"whole columns end at the printed cells",
       [](Agent& a) {
         a.ok("home.bold", {{"range", "A1:C500"}});
         a.ok("pageLayout.pageSetup", {{"printArea", "A:C"}});
       },
       1, "A1"},
  };
  for (const auto& c : cases) {
    Agent a;
    a.sheet_mut().set_value(at("A1"), 1.0);
    c.setup(a);
    const json r = a.ok("file.printPreview");
    const json& list = r["pageList"];
    ASSERT_FALSE(list.empty()) << c.name;
    EXPECT_EQ(r["pages"], c.pages) << c.name;
    // The printed range runs from the first page's first cell to the last page's last.
    const std::string first = list.front()["range"], last = list.back()["range"];
    const std::string printed = first.substr(0, first.find(':')) + ":" + last.substr(last.find(':') + 1);
    EXPECT_EQ(list.size() == 1 ? first : printed, c.range) << c.name;
  }
}

// Values in A1:B3 and in Z200: five page rows by three page columns, two of them printed.
void sparse(Agent& a) {
  for (const char* c : {"A1", "B1", "A2", "B2", "A3", "B3", "Z200"}) a.sheet_mut().set_value(at(c), 1.0);
}

std::vector<std::string> preview_ranges(Agent& a, const json& params = json::object()) {
  std::vector<std::string> out;
  const json r = a.ok("file.printPreview", params);
  for (const json& p : r["pageList"]) out.push_back(p["range"]);
  EXPECT_EQ(r["pages"], out.size());
  return out;
}

model::features::Shape line(model::features::Anchor a) {
  return {.kind = model::features::ShapeKind::Line, .anchor = a};
}

model::features::Anchor box(std::string_view cell, float dx, float width, float height) {
  model::features::Anchor a;
  a.cell = at(cell);
  a.dx = dx;
  a.width = width;
  a.height = height;
  return a;
}

// A page prints only when something on it prints: a cell's text, fill or border, a picture,
// a shape, a chart, a table or a conditional format's fill. Each case adds to the sparse
// sheet around M100 (the page K91:T135) or next to it.
TEST(PrintBlankPages, PagesWhereNothingPrintsAreLeftOut) {
  const std::string first = "A1:J45", last = "U181:Z200", middle = "K91:T135", left = "A91:J135";
  auto fill = [](Agent& a, std::string_view cell) {
    a.sheet_mut().set_style(at(cell), style_with(a, [](auto& s) {
                              s.fill = {model::style::PatternType::Solid, model::style::Color::rgb(0xFF0000), {}};
                            }));
  };
  struct Case {
    const char* name;
    std::function<void(Agent&)> setup;
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {"the sparse sheet", [](Agent&) {}, {first, last}},
      {"gridlines print nothing by themselves",
       [](Agent& a) { a.ok("pageLayout.pageSetup", {{"gridlines", true}}); }, {first, last}},
      {"a value", [](Agent& a) { a.sheet_mut().set_value(at("M100"), "x"); }, {first, middle, last}},
      {"a fill alone", [&](Agent& a) { fill(a, "M100"); }, {first, middle, last}},
      {"a border alone",
       [](Agent& a) {
         a.sheet_mut().set_style(at("M100"), style_with(a, [](auto& s) {
                                   s.borders.left.style = model::style::BorderStyle::Thin;
                                 }));
       },
       {first, middle, last}},
      {"bold alone", [](Agent& a) { a.ok("home.bold", {{"range", "K91:T135"}}); }, {first, last}},
      {"a formula showing nothing", [](Agent& a) { a.ok("cell.set", {{"cell", "M100"}, {"input", "=\"\""}}); },
       {first, last}},
      {"a value in a hidden column",
       [](Agent& a) {
         a.sheet_mut().set_value(at("M100"), "x");
         a.sheet_mut().cols.update(12, 12, [](auto& i) { i.hidden = true; });
       },
       {first, "V181:Z200"}},
      {"a picture in a cell", [](Agent& a) {
         a.sheet_mut().set_picture(at("M100"), std::make_shared<const model::cell::CellPicture>());
       },
       {first, middle, last}},
      {"a shape", [](Agent& a) { a.sheet_mut().shapes.push_back({.anchor = box("M100", 0, 40, 20)}); },
       {first, middle, last}},
      {"a shape ending on column K's left edge stays on its own page",
       [](Agent& a) { a.sheet_mut().shapes.push_back({.anchor = box("I100", 10, 118, 20)}); }, {first, left, last}},
      {"a flat line", [](Agent& a) { a.sheet_mut().shapes.push_back(line(box("M100", 0, 40, 0))); },
       {first, middle, last}},
      {"an upright line", [](Agent& a) { a.sheet_mut().shapes.push_back(line(box("M100", 10, 0, 30))); },
       {first, middle, last}},
      {"an upright line on column K's left edge closes J's page",
       [](Agent& a) { a.sheet_mut().shapes.push_back(line(box("K100", 0, 0, 30))); }, {first, left, last}},
      {"a chart", [](Agent& a) { a.sheet_mut().charts.push_back({.anchor = box("M100", 0, 200, 100)}); },
       {first, middle, last}},
      {"a filled merged area across two pages",
       [&](Agent& a) {
         fill(a, "J100");
         a.sheet_mut().merges.push_back(rng("J100:K101"));
       },
       {first, left, middle, last}},
      {"a filled row", [](Agent& a) { a.ok("home.fillColor", {{"range", "100:100"}, {"color", "#FFFF00"}}); },
       {first, left, middle, "U91:Z135", last}},
      {"a table", [](Agent& a) { a.ok("insert.table", {{"range", "M100:N101"}}); }, {first, middle, last}},
      {"a conditional fill on blank cells",
       [](Agent& a) { a.ok("home.conditionalFormat", {{"range", "M100:M101"}, {"rule", {{"type", "blanks"}}}}); },
       {first, middle, last}},
      {"a conditional format that matches nothing",
       [](Agent& a) {
         a.ok("home.conditionalFormat",
              {{"range", "M100:M101"}, {"rule", {{"type", "cellIs"}, {"operator", "greaterThan"}, {"value", 5}}}});
       },
       {first, last}},
  };
  for (const auto& c : cases) {
    Agent a;
    sparse(a);
    c.setup(a);
    EXPECT_EQ(preview_ranges(a), c.pages) << c.name;
  }
  {  // Headings on: the bands shrink, still only the two pages that hold values print.
    Agent a;
    sparse(a);
    a.ok("pageLayout.pageSetup", {{"headings", true}, {"gridlines", true}});
    EXPECT_EQ(preview_ranges(a).size(), 2u);
  }
}

TEST(PrintBlankPages, PrintAreasAndSheetsWhereNothingPrints) {
  {  // A print area of 50 columns by 200 rows with one value prints that value's page.
    Agent a;
    a.sheet_mut().set_value(at("Q100"), 1.0);
    a.ok("pageLayout.pageSetup", {{"printArea", "B1:AZ200"}});
    EXPECT_EQ(preview_ranges(a), std::vector<std::string>{"L91:U135"});
    EXPECT_EQ(preview_ranges(a, {{"range", "A1:Z300"}}), std::vector<std::string>{"K91:T135"});
  }
  {  // Nothing in the area: the active sheet still prints, one blank page of it; run over
     // all sheets, a sheet whose area holds nothing is left out like an empty sheet.
    Agent a;
    a.ok("pageLayout.pageSetup", {{"printArea", "B1:AZ200"}});
    EXPECT_EQ(preview_ranges(a), std::vector<std::string>{"B1:K45"});
    a.ok("home.insertSheet", {{"name", "Two"}});
    a.sheet_mut(1).set_value(at("C3"), 1.0);
    a.doc().workbook_mut().active_sheet = 0;
    const json all = a.ok("file.printPreview", {{"sheets", "all"}});
    ASSERT_EQ(all["pages"], 1);
    EXPECT_EQ(all["pageList"][0]["sheet"], "Two");
  }
  {  // A shape that ends on a column's left edge does not reach into that column.
    Agent a;
    a.sheet_mut().shapes.push_back({.anchor = box("A1", 0, 640, 100)});
    EXPECT_EQ(preview_ranges(a), std::vector<std::string>{"A1:J5"});
  }
}

// Export, print, save as .pdf and the preview list the same pages, and the page numbers of
// headers and footers count printed pages only.
TEST(PrintBlankPages, EveryOutputCountsPrintedPagesOnly) {
  if (!poppler() || !has_tool("qpdf --version")) GTEST_SKIP() << "poppler-utils or qpdf missing";
  TempDir dir;
  Agent a;
  sparse(a);
  a.sheet_mut().set_value(at("Z200"), "far");
  a.ok("pageLayout.headerFooter", {{"footer", "&CPage &P of &N"}});
  EXPECT_EQ(a.ok("file.printPreview")["pages"], 2);
  auto check = [&](const std::string& path, const char* how) {
    EXPECT_EQ(std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()), 0) << how;
    const std::string info = shell("pdfinfo '" + path + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+2\n"))) << how << info;
    EXPECT_NE(page_text(path, 1).find("Page 1 of 2"), std::string::npos) << how;
    const std::string two = page_text(path, 2);
    EXPECT_NE(two.find("Page 2 of 2"), std::string::npos) << how << two;
    EXPECT_TRUE(has_word(two, "far")) << how << two;
  };
  EXPECT_EQ(a.ok("file.exportPdf", {{"path", dir.at("export.pdf")}})["pages"], 2);
  check(dir.at("export.pdf"), "export");
  const json printed = a.ok("file.print");
  EXPECT_EQ(printed["pages"], 2);
  const auto bytes = engine::io::base64_decode(printed["base64"].get<std::string>());
  ASSERT_TRUE(bytes);
  std::ofstream(dir.at("print.pdf"), std::ios::binary) << *bytes;
  check(dir.at("print.pdf"), "print");
  EXPECT_EQ(a.ok("file.saveAs", {{"path", dir.at("saved.pdf")}})["pages"], 2);
  check(dir.at("saved.pdf"), "save as");
}

// A chart sheet opened as a sheet holding its chart prints the chart on one page.
TEST(PrintBlankPages, ChartSheetPrintsOnOnePage) {
  if (!poppler() || !has_tool("/usr/bin/python3 -c 'import xlsxwriter'")) GTEST_SKIP() << "poppler or xlsxwriter missing";
  TempDir dir;
  const std::string xlsx = dir.at("in.xlsx");
  ASSERT_TRUE(run_python(dir, R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet('Data')
ws.write_column('A1', [3, 5, 4])
sheet = wb.add_chartsheet('Chart1')
c = wb.add_chart({'type': 'column'})
c.add_series({'values': '=Data!$A$1:$A$3', 'fill': {'color': '#4472C4'}})
sheet.set_chart(c)
sheet.activate()
wb.close()
)", xlsx));
  Agent a;
  a.ok("file.open", {{"path", xlsx}});
  ASSERT_EQ(a.wb().active_sheet, 1u);
  ASSERT_EQ(a.sheet(1).charts.size(), 1u);
  const json page = a.ok("file.printPreview", {{"page", 1}});
  EXPECT_EQ(page["pages"], 1);
  EXPECT_LT(page["page"]["scale"].get<double>(), 100);
  const std::string path = dir.at("chart.pdf");
  EXPECT_EQ(a.ok("file.exportPdf", {{"path", path}})["pages"], 1);
  EXPECT_TRUE(std::regex_search(shell("pdfinfo '" + path + "'"), std::regex("Pages:\\s+1\n")));
  const Pixmap p = raster(dir, path);
  ASSERT_GT(p.width, 0);
  // The chart's right part is on this page: columns drawn right of the page's middle.
  EXPECT_GT(count_color(p, Rgb3{0x44, 0x72, 0xC4}, p.width / 2, 0, p.width - 1, p.height - 1), 100);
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
  // About 2,200 pages of 45 rows, something on each.
  for (std::uint32_t r = 0; r < 100'000; r += 40) a.sheet_mut().set_value({r, 0}, 1.0);
  const json r = a.ok("file.printPreview", {{"page", 1}});
  EXPECT_EQ(r["pages"], 2000);
  EXPECT_EQ(r["truncated"], true);
  Agent small;
  small.sheet_mut().set_value(at("A1"), 1.0);
  EXPECT_FALSE(small.ok("file.printPreview").contains("truncated"));
  EXPECT_FALSE(small.ok("file.print").contains("truncated"));
}

// A run the cap stops says where it stopped and names the sheets it left out, in the
// preview's result and the PDF's alike.
TEST(PrintCommands, CutRunsNameWhatTheyLeftOut) {
  struct Case {
    const char* name;
    std::uint32_t rows;  // of the first sheet, something every 40 rows: a page per 45
    const char* sheets;
    std::vector<std::string> left_out;
  };
  const std::vector<std::string> none;
  const Case cases[] = {
      {"cut inside the first sheet", 100'000, "all", {"Second", "Third"}},
      {"cut exactly at the first sheet's end", 90'000, "all", {"Second", "Third"}},
      {"the active sheet alone, cut", 100'000, "active", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Agent a;
    for (std::uint32_t r = 0; r < c.rows; r += 40) a.sheet_mut().set_value({r, 0}, 1.0);
    auto& wb = a.doc().workbook_mut();
    wb.add_sheet(model::sheet::Sheet::create("Second")).set_value(at("A1"), core::value::Value(1.0));
    wb.add_sheet(model::sheet::Sheet::create("Hidden")).set_value(at("A1"), core::value::Value(1.0));
    wb.sheet_mut(2)->visibility = model::sheet::Visibility::Hidden;
    wb.add_sheet(model::sheet::Sheet::create("Third")).set_value(at("B2"), "words");
    std::vector<json> results{a.ok("file.printPreview", {{"page", 1}, {"sheets", c.sheets}})};
    if (&c == &cases[0]) results.push_back(a.ok("file.exportPdf", {{"sheets", c.sheets}}));
    for (const json& r : results) {
      EXPECT_EQ(r["pages"], 2000);
      EXPECT_EQ(r["truncated"], true);
      EXPECT_EQ(r["stoppedAfter"], (json{{"page", 2000}, {"sheet", "Sheet1"}}));
      EXPECT_EQ(r["leftOut"], json(c.left_out));
      std::string message = "Printing stopped at the 2,000-page limit after page 2000 (Sheet1).";
      if (!c.left_out.empty()) message += " Sheets not printed: Second, Third.";
      EXPECT_EQ(r["message"], message);
    }
  }
  Agent whole;
  whole.sheet_mut().set_value(at("A1"), 1.0);
  for (const char* id : {"file.printPreview", "file.exportPdf"}) {
    const json r = whole.ok(id, {{"sheets", "all"}});
    for (const char* key : {"truncated", "stoppedAfter", "leftOut", "message"}) EXPECT_FALSE(r.contains(key)) << id << " " << key;
  }
}

TEST(PrintCommands, UnencodableCharactersAreCounted) {
  Agent a;
  // Private-use characters of plane 16: no installed face has them.
  a.sheet_mut().set_value(at("A1"), "\U0010FFFD\U0010FFFC ok");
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

// ---- Faces ----------------------------------------------------------------------

// Where the cells of a default page lie: margins, column width, row height, inset (points).
constexpr double kLeft = 50.4, kTop = 54, kColW = 48, kRowH = 15, kPad = 1.5;

bool cell_faces_installed() {
  return fs::exists("/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf") &&
         fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") &&
         fs::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
}

// Each text alone in a row of a wide column A (the rows between empty), exported: nothing
// replaced, a sound file whose text layer gives every text back. The PDF's path.
std::string print_rows(Agent& a, const TempDir& dir, std::span<const char* const> texts, float width) {
  column_width(a, 0, width);
  for (std::uint32_t r = 0; r < texts.size(); ++r) a.sheet_mut().set_value({2 * r, 0}, texts[r]);
  const std::string path = dir.at("scripts.pdf");
  const json r = a.ok("file.exportPdf", {{"path", path}});
  EXPECT_FALSE(r.contains("replaced")) << r;
  EXPECT_EQ(std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()), 0);
  const std::string text = shell("pdftotext '" + path + "' -");
  for (const char* t : texts) EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
  return path;
}

TEST(PrintFaces, EveryScriptPrintsInEmbeddedSubsets) {
  if (!poppler() || !has_tool("qpdf --version") || !has_tool("pdffonts -v")) GTEST_SKIP() << "poppler or qpdf missing";
  if (!cell_faces_installed()) GTEST_SKIP() << "Carlito, DejaVu Sans or Noto Sans CJK is not installed";
  TempDir dir;
  Agent a;
  // Each text alone in a wide row, so its box can be checked for ink.
  const char* texts[] = {"Привет", "Καλημέρα", "中文测试", "مرحبا", "Zażółć", "😀☺", "∑≤∞"};
  const std::string path = print_rows(a, dir, texts, 300);
  const std::string fonts = shell("pdffonts '" + path + "'");
  for (const char* face : {"\\+Carlito\\s+CID TrueType\\s+Identity-H\\s+yes\\s+yes\\s+yes",
                           "\\+NotoSansCJK\\S*\\s+CID Type 0C\\s+Identity-H\\s+yes\\s+yes\\s+yes",
                           "\\+DejaVuSans\\s+CID TrueType\\s+Identity-H\\s+yes\\s+yes\\s+yes"})
    EXPECT_TRUE(std::regex_search(fonts, std::regex(face))) << face << "\n" << fonts;
  // Every row's box holds glyphs, and the empty rows between them stay blank.
  const Pixmap px = raster(dir, path);
  ASSERT_GT(px.width, 0);
  for (std::uint32_t row = 0; row < 2 * std::size(texts); ++row) {
    const int top = static_cast<int>(kTop + kRowH * row) + 1;
    EXPECT_EQ(inked(px, static_cast<int>(kLeft) + 1, top, static_cast<int>(kLeft + 0.75 * 300) - 1, top + 12), row % 2 == 0)
        << "row " << row + 1;
  }
}

// Hindi, Bengali, Tamil, Arabic and emoji print in the installed faces for them, shaped,
// with nothing replaced, and the text layer gives back the typed text.
TEST(PrintFaces, IndicArabicAndEmojiPrintShaped) {
  if (!poppler() || !has_tool("qpdf --version") || !has_tool("pdffonts -v")) GTEST_SKIP() << "poppler or qpdf missing";
  const char* noto = "/usr/share/fonts/truetype/noto/";
  for (const char* f : {"NotoSansDevanagari-Regular.ttf", "NotoSansBengali-Regular.ttf", "NotoSansTamil-Regular.ttf",
                        "NotoSansArabic-Regular.ttf"})
    if (!fs::exists(std::string(noto) + f)) GTEST_SKIP() << f << " is not installed";
  if (!fs::exists("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf")) GTEST_SKIP() << "Symbola is not installed";
  TempDir dir;
  Agent a;
  const char* texts[] = {"नमस्ते दुनिया বাংলা தமிழ்", "हिन्दी क्षत्रिय", "বাংলা ভাষা", "தமிழ் மொழி", "مرحبا بالعالم", "سلام لا",
                         "😀🎉👍"};
  const std::string path = print_rows(a, dir, texts, 400);
  const std::string fonts = shell("pdffonts '" + path + "'");
  for (const char* face : {"NotoSansDevanagari", "NotoSansBengali", "NotoSansTamil", "NotoSansArabic", "Symbola"})
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\+" + std::string(face) + "\\S*\\s+CID TrueType\\s+Identity-H\\s+yes\\s+yes\\s+yes")))
        << face << "\n" << fonts;
}

// Arabic under General alignment stands at its cell's right edge; too long for column A,
// it is cut at the sheet's left edge as any line is at its window: its start, at the right,
// prints (cutting it letter by letter in typed order once dropped the first letter), the
// words past the edge do not, and nothing prints twice.
TEST(PrintFaces, RightToLeftTextPastTheLeftEdgeIsCutThere) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  if (!fs::exists("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf")) GTEST_SKIP() << "Noto Sans Arabic missing";
  TempDir dir;
  Agent a;
  a.sheet_mut().set_value({0, 0}, "سلام عليكم يا صديقي");
  const std::string path = dir.at("rtl.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const std::string text = shell("pdftotext '" + path + "' -");
  for (const char* word : {"سلام", "س"}) EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
  EXPECT_EQ(text.find("صديقي"), std::string::npos) << text;
  EXPECT_TRUE(std::ranges::includes(letters("سلام عليكم يا صديقي"), letters(text))) << text;
}

// The words of one printed row (their vertical middle between `top` and `bottom`), and
// where their line ends.
struct RowInk {
  double left = 1e9, right = -1e9;
  std::size_t words = 0;
};
RowInk row_ink(const std::vector<Word>& all, double top, double bottom) {
  RowInk r;
  for (const Word& w : all)
    if ((w.y0 + w.y1) / 2 >= top && (w.y0 + w.y1) / 2 < bottom) {
      r.left = std::min(r.left, w.x0);
      r.right = std::max(r.right, w.x1);
      ++r.words;
    }
  return r;
}

// Right-to-left lines are placed by the width they print at, as the window places them by
// the width it shows: under General and Right the Arabic ends where the Hebrew and the Latin
// end, centred lines sit on the cell's centre, and wrapped Arabic is flush right.
TEST(PrintFaces, RightToLeftLinesEndAtTheirCellsEdge) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  if (!fs::exists("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf")) GTEST_SKIP() << "Noto Sans Arabic missing";
  TempDir dir;
  Agent a;
  model::features::LineInfo wide;
  wide.size = 243;  // 34 characters
  a.sheet_mut().cols.set(1, wide);
  // The printed columns begin at B, the first that holds a value.
  const double left = kLeft, right = left + 0.75 * 243;
  using model::style::HAlign;
  const char* texts[] = {"سلام عليكم", "سلام", "שלום עולם", "abc def"};
  const struct {
    HAlign h;
    std::uint32_t row;  // of the first text
  } blocks[] = {{HAlign::General, 0}, {HAlign::Right, 5}, {HAlign::Center, 10}};
  for (const auto& b : blocks) {
    const auto id = style_with(a, [&](auto& s) { s.align.h = b.h; });
    for (std::uint32_t i = 0; i < std::size(texts); ++i) {
      // Latin under General stands left: it is the Right block's reference only.
      if (b.h == HAlign::General && i == 3) continue;
      a.sheet_mut().set_value({b.row + i, 1}, texts[i]);
      a.sheet_mut().set_style({b.row + i, 1}, id);
    }
  }
  // Wrapped Arabic, flush right on every line.
  model::features::LineInfo tall;
  tall.size = 120;  // 90 points
  a.sheet_mut().rows.set(15, tall);
  a.sheet_mut().set_value({15, 1}, "هذه جملة عربية طويلة تلتف على عدة أسطر داخل الخلية الضيقة نسبيا ثم تكمل سطرا "
                                   "ثالثا ورابعا حتى يظهر أن كل سطر ينتهي عند حافة الخلية اليمنى تماما");
  a.sheet_mut().set_style({15, 1}, style_with(a, [](auto& s) { s.align.wrap = true; }));
  const std::string path = dir.at("rtl_column.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const auto all = words(path);
  for (const auto& b : blocks)
    for (std::uint32_t i = 0; i < std::size(texts); ++i) {
      if (b.h == HAlign::General && i == 3) continue;
      SCOPED_TRACE(std::string(texts[i]) + " in row " + std::to_string(b.row + i + 1));
      const double top = kTop + kRowH * (b.row + i);
      const RowInk ink = row_ink(all, top, top + kRowH);
      ASSERT_GT(ink.words, 0u);
      if (b.h == HAlign::Center)
        EXPECT_NEAR((ink.left + ink.right) / 2, (left + right) / 2, 1.0);
      else
        EXPECT_NEAR(ink.right, right - kPad, 1.0);
    }
  const double top = kTop + kRowH * 15;
  std::map<long, RowInk> lines;  // by baseline, in tenths of a point
  for (const Word& w : all)
    if (w.y0 >= top && w.y1 <= top + 90) {
      RowInk& line = lines[std::lround(w.y1 * 10)];
      line.left = std::min(line.left, w.x0);
      line.right = std::max(line.right, w.x1);
      ++line.words;
    }
  ASSERT_GE(lines.size(), 3u);
  for (const auto& [y, line] : lines) EXPECT_NEAR(line.right, right - kPad, 1.0) << "line at " << y / 10.0;
}

// An Arabic sentence in K5, the first column of page 2, ends at K's right edge there, as
// on screen, and runs back over J onto page 1.
TEST(PrintFaces, RightToLeftSentenceEndsAtItsCellOnTheNextPage) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  if (!fs::exists("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf")) GTEST_SKIP() << "Noto Sans Arabic missing";
  TempDir dir;
  Agent a;
  a.sheet_mut().set_value(at("A1"), "start");
  a.sheet_mut().set_value(at("K5"), "هذه جملة عربية طويلة جدا تمتد عبر أعمدة كثيرة في الصفحة المطبوعة وتنتهي عند حافة خليتها");
  const std::string path = dir.at("k5.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const double top = kTop + 4 * kRowH;
  const RowInk second = row_ink(words(path, 2), top, top + kRowH);
  ASSERT_GT(second.words, 0u);
  EXPECT_NEAR(second.right, kLeft + kColW - kPad, 1.0);
  // Page 1 holds the sentence's start over the columns left of K.
  const RowInk first = row_ink(words(path, 1), top, top + kRowH);
  ASSERT_GT(first.words, 0u);
  EXPECT_LT(first.left, kLeft + 9 * kColW);
}

// A line mixing directions prints in the order of the bidirectional algorithm, in a cell
// and in a header alike: a number after Arabic letters joins their run, and a header whose
// first letter is Arabic reads right to left.
TEST(PrintFaces, MixedDirectionLinesPrintInTheAlgorithmsOrder) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  if (!fs::exists("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf") ||
      !fs::exists("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"))
    GTEST_SKIP() << "Noto Sans Arabic or Devanagari missing";
  const struct {
    const char* text;
    bool header;
    std::vector<std::string> order;  // words left to right
  } cases[] = {
      {"Total: مرحبا 42 नमस्ते", false, {"Total:", "42", "مرحبا", "नमस्ते"}},
      {"مرحبا Total 42 عالم", false, {"عالم", "Total", "42", "مرحبا"}},
      {"Invoice 17 אבג דה 5 end", false, {"Invoice", "17", "5", "דה", "אבג", "end"}},
      {"مرحبا — नमस्ते — Header", true, {"नमस्ते", "Header", "مرحبا"}},
  };
  TempDir dir;
  Agent a;
  column_width(a, 0, 400);
  std::uint32_t row = 0;
  for (const auto& c : cases) {
    if (c.header) {
      a.ok("pageLayout.headerFooter", {{"header", std::string("&C") + c.text}});
    } else {
      a.sheet_mut().set_value({row, 0}, c.text);
      row += 2;
    }
  }
  const std::string path = dir.at("mixed.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const auto all = words(path);
  row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const double top = c.header ? 0 : kTop + kRowH * row, bottom = c.header ? kTop : top + kRowH;
    if (!c.header) row += 2;
    // Readers give a right-to-left word back in either order: words are told by their letters.
    auto letters = [](std::string_view t) {
      std::u32string out;
      for (std::size_t i = 0; i < t.size();) out.push_back(core::text::next_cp(t, i));
      std::ranges::sort(out);
      return out;
    };
    std::vector<std::pair<double, std::string>> found;
    std::string seen;
    for (const Word& w : all) {
      if ((w.y0 + w.y1) / 2 < top || (w.y0 + w.y1) / 2 >= bottom) continue;
      seen += w.text + " ";
      for (const std::string& want : c.order)
        if (letters(want) == letters(w.text)) found.emplace_back(w.x0, want);
    }
    std::ranges::sort(found);
    std::vector<std::string> order;
    for (const auto& f : found) order.push_back(f.second);
    EXPECT_EQ(order, c.order) << seen;
  }
}

// Letters with marks read back from the text layer once each, in typed order: a cluster's
// glyphs (a letter and its points) do not each give the whole cluster, and a letter shown
// before with other marks, or bare, gives only what it shows here. Search and copy of a
// pointed word find it, in cells and in the header.
TEST(PrintFaces, MarkedLettersReadBackOnceInTypedOrder) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  for (const char* face : {"NotoSansHebrew", "NotoSansArabic", "NotoSansThaana", "NotoSansNKo", "NotoSansSyriac"})
    if (!fs::exists(std::string("/usr/share/fonts/truetype/noto/") + face + "-Regular.ttf"))
      GTEST_SKIP() << face << " missing";
  const std::vector<std::string> texts = {
      "שָׁלוֹם עֲלֵיכֶם", "مَرْحَبًا بِكُمْ", "ދިވެހި ބަސް", "ߒߞߏ ߞߊ߲", "ܫܠܵܡܵܐ", "שׁ שׂ בּ",
      "שלום בּ", "Invoice 17 שָׁלוֹם end"};
  TempDir dir;
  Agent a;
  column_width(a, 0, 400);
  for (std::uint32_t i = 0; i < texts.size(); ++i) a.sheet_mut().set_value({2 * i, 0}, texts[i]);
  // The header prints through the same text layer.
  const std::string header = "כּוֹתֶרֶת";
  a.ok("pageLayout.headerFooter", {{"header", "&C" + header}});
  const std::string path = dir.at("marks.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  // Lines as the reader gives them, without the direction marks it puts around them.
  std::vector<std::string> lines;
  std::string line;
  for (const char c : shell("pdftotext -f 1 -l 1 '" + path + "' -") + "\n") {
    if (c == '\n' || c == '\f') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  for (std::string& l : lines)
    for (const std::string_view mark : {"\u202A", "\u202B", "\u202C"})
      for (std::size_t at = l.find(mark); at != std::string::npos; at = l.find(mark)) l.erase(at, mark.size());
  ASSERT_EQ(lines.size(), texts.size() + 1) << shell("pdftotext -f 1 -l 1 '" + path + "' -");
  EXPECT_EQ(lines.front(), header);
  lines.erase(lines.begin());
  for (std::size_t i = 0; i + 1 < texts.size(); ++i) EXPECT_EQ(lines[i], texts[i]);
  // A mixed line comes back in the reader's order of its runs; the pointed word is whole.
  EXPECT_NE(lines.back().find("שָׁלוֹם"), std::string::npos) << lines.back();
  EXPECT_EQ(letters(lines.back()), letters(texts.back())) << lines.back();
}

// Han characters print in the glyph forms of the language the cell's font is made for; a
// font that does not say takes the workbook's own font's.
TEST(PrintFaces, HanCharactersTakeTheFormsOfTheCellsFont) {
  if (!poppler() || !has_tool("pdffonts -v")) GTEST_SKIP() << "poppler-utils missing";
  if (!cell_faces_installed()) GTEST_SKIP() << "Noto Sans CJK is not installed";
  struct Case {
    const char* normal;  // the workbook's own font
    const char* font;    // the cell's
    const char* face;    // the CJK face the PDF must hold
  } cases[] = {
      {"Calibri", "Meiryo", "NotoSansCJKjp"},
      {"Calibri", "Yu Gothic", "NotoSansCJKjp"},
      {"Calibri", "\xef\xbc\xad\xef\xbc\xb3 \xef\xbc\xb0\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf", "NotoSansCJKjp"},
      {"Calibri", "Malgun Gothic", "NotoSansCJKkr"},
      {"Calibri", "PMingLiU", "NotoSansCJKtc"},
      {"Calibri", "SimSun", "NotoSansCJKsc"},
      {"Calibri", "Calibri", "NotoSansCJKsc"},
      {"Meiryo", "Calibri", "NotoSansCJKjp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.normal) + " / " + c.font);
    TempDir dir;
    Agent a;
    auto& wb = a.doc().workbook_mut();
    auto list = wb.styles.styles();
    list[0].font.name = c.normal;
    wb.styles = model::style::StyleTable::from_list(std::move(list));
    const auto font = style_with(a, [&](auto& s) { s.font.name = c.font; });
    a.sheet_mut().set_value(at("A1"), "\xe7\x9b\xb4\xe9\xaa\xa8\xe4\xbb\x8a");  // the three differ by language
    a.sheet_mut().set_style(at("A1"), font);
    const std::string path = dir.at("han.pdf");
    a.ok("file.exportPdf", {{"path", path}});
    const std::string fonts = shell("pdffonts '" + path + "'");
    EXPECT_NE(fonts.find(c.face), std::string::npos) << fonts;
    EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '+'), 1) << fonts;  // no other face draws any of them
  }
}

TEST(PrintFaces, CurrencyThatFitsOnScreenPrintsWithoutMarks) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  if (!cell_faces_installed()) GTEST_SKIP() << "Carlito is not installed";
  TempDir dir;
  Agent a;
  const auto money = style_with(a, [](auto& s) { s.num_fmt = model::style::NumFmt::create("$#,##0.00"); });
  const double values[] = {1234.5, 9999.99, 8888.88, 1000, 0.5, -123.45};
  for (std::uint32_t r = 0; r < std::size(values); ++r) {
    a.sheet_mut().set_value({r, 0}, core::value::Value(values[r]));
    a.sheet_mut().set_style({r, 0}, money);
  }
  // Too wide in Calibri too: marks, as on screen.
  a.sheet_mut().set_value({10, 0}, core::value::Value(123456789.0));
  a.sheet_mut().set_style({10, 0}, money);
  const std::string path = dir.at("money.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const std::string text = shell("pdftotext -layout '" + path + "' -");
  for (const char* v : {"$1,234.50", "$9,999.99", "$8,888.88", "$1,000.00", "$0.50", "-$123.45"})
    EXPECT_NE(text.find(v), std::string::npos) << v << "\n" << text;
  EXPECT_EQ(std::ranges::count(text, '#'), 8) << text;  // the last value only: 45 points of 5.478-point marks
  const std::string fonts = shell("pdffonts '" + path + "'");
  EXPECT_EQ(fonts.find("Helvetica"), std::string::npos) << fonts;
}

// A fixed workbook's file stays small: compressed streams, subset faces.
TEST(PrintFaces, FixedWorkbookStaysUnderItsByteBudget) {
  if (!cell_faces_installed()) GTEST_SKIP() << "Carlito is not installed";
  Agent a;
  const auto money = style_with(a, [](auto& s) { s.num_fmt = model::style::NumFmt::create("#,##0.00"); });
  for (std::uint32_t r = 0; r < 1'000; ++r)
    for (std::uint32_t c = 0; c < 10; ++c) {
      if (c % 2 == 0) {
        a.sheet_mut().set_value({r, c}, core::value::Value(r * 10.5 + c));
        a.sheet_mut().set_style({r, c}, money);
      } else {
        a.sheet_mut().set_value({r, c}, "item " + std::to_string(r));
      }
    }
  auto built = pr::build_pdf(a.session, json::object(), "file.exportPdf");
  ASSERT_TRUE(built);
  EXPECT_EQ(built->pdf.pages, 23u);
  // 10,000 cells on 23 pages with the embedded subset of Carlito.
  EXPECT_LT(built->pdf.bytes.size(), 150'000u) << built->pdf.bytes.size();
}

// A 5,000 x 10 sheet's PDF is at most half as large again as the reference program's
// export of the same workbook.
TEST(PrintFaces, SheetPdfIsNoLargerThanTheReferenceProgramsByHalf) {
  if (!std::getenv("TALLYMOR_SOFFICE")) GTEST_SKIP() << "LibreOffice checks run from scripts/interop.sh";
  TempDir dir;
  Agent a;
  const auto money = style_with(a, [](auto& s) { s.num_fmt = model::style::NumFmt::create("#,##0.00"); });
  for (std::uint32_t r = 0; r < 5'000; ++r)
    for (std::uint32_t c = 0; c < 10; ++c) {
      if (c % 2 == 0) {
        a.sheet_mut().set_value({r, c}, core::value::Value(r * 10.5 + c));
        a.sheet_mut().set_style({r, c}, money);
      } else {
        a.sheet_mut().set_value({r, c}, "item " + std::to_string(r));
      }
    }
  a.ok("file.save", {{"path", dir.at("sheet.xlsx")}});
  a.ok("file.exportPdf", {{"path", dir.at("ours.pdf")}});
  const std::string cmd = "cd " + dir.path.string() + " && HOME=" + dir.path.string() +
                          " timeout 300 soffice --headless --convert-to pdf sheet.xlsx >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto ours = fs::file_size(dir.at("ours.pdf"));
  const auto theirs = fs::file_size(dir.at("sheet.pdf"));
  std::printf("5,000 x 10 sheet PDF: %ju bytes, reference program %ju bytes\n", static_cast<std::uintmax_t>(ours),
              static_cast<std::uintmax_t>(theirs));
  EXPECT_LE(static_cast<double>(ours), 1.5 * static_cast<double>(theirs));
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

// Shapes as another writer saves them: the one styled only through the theme prints in the
// theme's accent, and an arrow 2.25 points wide prints that wide.
TEST(PrintPixels, ThemeStyledShapeAndOutlineWidths) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  Agent a;
  const auto book = drawing_fixtures::themed_shape_book();
  a.ok("file.open", {{"name", "shapes.xlsx"},
                     {"base64", engine::io::base64_encode(std::string_view(reinterpret_cast<const char*>(book.data()), book.size()))}});
  a.sheet_mut().set_value(at("A1"), 1.0);
  a.sheet_mut().set_value(at("F12"), 2.0);
  const std::string path = dir.at("shapes.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const Pixmap p = raster(dir, path, 1, 288);
  ASSERT_EQ(p.width, 4 * 612);
  // The rectangle covers B2:D6: x 98.4..242.4, y 69..144 points; its text sits in the middle.
  const std::uint32_t accent = drawing_fixtures::kAccent1;
  const Rgb3 fill{static_cast<int>(accent >> 16), static_cast<int>((accent >> 8) & 255), static_cast<int>(accent & 255)};
  EXPECT_EQ(p.at(4 * 115, 4 * 80), fill);
  EXPECT_EQ(p.at(4 * 230, 4 * 135), fill);
  EXPECT_EQ(p.at(4 * 95, 4 * 80), (Rgb3{255, 255, 255}));
  // The arrow runs from (98.4, 174) to (242.4, 174.75): across x 150 it is 2.25 points thick.
  int red = 0;
  for (int y = 4 * 168; y < 4 * 182; ++y) {
    const Rgb3 c = p.at(4 * 150, y);
    red += c[0] > 200 && c[1] < 90 && c[2] < 90;
  }
  EXPECT_GE(red, 8);
  EXPECT_LE(red, 10);
}

// A rectangle outlined by the theme's line style 2 prints as wide as the theme says that
// style is (1 point in a theme without styles, 2 in one whose list says 25400 EMU), also
// after Save As and opening the saved file again.
TEST(PrintPixels, ThemeLineStyleWidthPrints) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  struct Case {
    std::vector<int> line_widths;
    int pixels;  // the outline across the rectangle's left edge at 288 dpi
  } cases[] = {{{}, 4}, {{6350, 25400, 38100}, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pixels);
    const auto book = drawing_fixtures::themed_shape_book(c.line_widths);
    Agent a;
    a.ok("file.open", {{"name", "shapes.xlsx"},
                       {"base64", engine::io::base64_encode(std::string_view(reinterpret_cast<const char*>(book.data()), book.size()))}});
    a.sheet_mut().set_value(at("A1"), 1.0);
    a.sheet_mut().set_value(at("F12"), 2.0);
    const std::string saved = dir.at("saved.xlsx");
    a.ok("file.saveAs", {{"path", saved}});
    Agent b;
    b.ok("file.open", {{"path", saved}});
    for (Agent* agent : {&a, &b}) {
      const std::string path = dir.at("outline.pdf");
      agent->ok("file.exportPdf", {{"path", path}});
      const Pixmap p = raster(dir, path, 1, 288);
      ASSERT_EQ(p.width, 4 * 612);
      // Across the left edge (x 98.4 points) at y 100: white, outline, then the accent fill.
      int outline = 0;
      for (int x = 4 * 90; x < 4 * 110; ++x) {
        const Rgb3 px = p.at(x, 4 * 100);
        outline += px[0] < 80 && px[1] < 100 && px[2] < 140;
      }
      EXPECT_NEAR(outline, c.pixels, 1) << (agent == &a ? "opened" : "saved and opened again");
    }
  }
}

// Lines lying flat or standing upright have a box without area and print like any line.
TEST(PrintPixels, FlatAndUprightLinesPrint) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  Agent a;
  model::features::ShapeFormat wide;
  wide.line_width = 1.5f;
  // With a value in A1, C3 starts at (146.4, 84) and B5 at (98.4, 114).
  a.sheet_mut().set_value(at("A1"), 1.0);
  a.sheet_mut().shapes.push_back({.kind = model::features::ShapeKind::Line,
                                  .anchor = box("C3", 0, 80, 0),
                                  .line = model::style::Color::rgb(0xFF0000),
                                  .format = wide});
  a.sheet_mut().shapes.push_back({.kind = model::features::ShapeKind::Arrow,
                                  .anchor = box("B5", 0, 0, 80),
                                  .line = model::style::Color::rgb(0x0000FF),
                                  .format = wide});
  const std::string path = dir.at("lines.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const Pixmap p = raster(dir, path, 1, 288);
  auto count = [&](Rgb3 want, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += p.at(x, y) == want;
    return n;
  };
  // Across the flat line at x 180 and the upright one at y 140: 1.5 points, 6 pixels, thick.
  const int red = count({255, 0, 0}, 4 * 180, 4 * 80, 4 * 180 + 1, 4 * 88);
  EXPECT_GE(red, 5);
  EXPECT_LE(red, 7);
  const int blue = count({0, 0, 255}, 4 * 94, 4 * 140, 4 * 103, 4 * 140 + 1);
  EXPECT_GE(blue, 5);
  EXPECT_LE(blue, 7);
  // Each runs its whole length and no further.
  EXPECT_GT(count({255, 0, 0}, 4 * 146 + 2, 4 * 83, 4 * 146 + 3, 4 * 85), 0);
  EXPECT_GT(count({255, 0, 0}, 4 * 206 - 3, 4 * 83, 4 * 206 - 2, 4 * 85), 0);
  EXPECT_EQ(count({255, 0, 0}, 4 * 208, 4 * 80, 4 * 220, 4 * 88), 0);
  EXPECT_GT(count({0, 0, 255}, 4 * 97, 4 * 114 + 2, 4 * 100, 4 * 114 + 3), 0);
  EXPECT_EQ(count({0, 0, 255}, 4 * 90, 4 * 176, 4 * 107, 4 * 190), 0);
}

// A floating picture cut by two page breaks prints on three pages from one image object.
TEST(PrintPixels, PictureOverSeveralPagesIsStoredOnce) {
  if (!poppler() || !has_tool("qpdf --version") || !has_tool("pdfimages -v")) GTEST_SKIP() << "poppler or qpdf missing";
  TempDir dir;
  Agent a;
  const std::string png = png_bytes(400, 300, {255, 0, 0});
  model::features::Image img;
  img.anchor.cell = at("A1");
  img.anchor.width = 200;
  img.anchor.height = 3 * 10 * 20.0f;  // rows 1 to 30
  img.data.assign(png.begin(), png.end());
  img.mime = "image/png";
  a.sheet_mut().images.push_back(std::move(img));
  a.sheet_mut().print.row_breaks = {10, 20};
  const std::string path = dir.at("pages.pdf");
  EXPECT_EQ(a.ok("file.exportPdf", {{"path", path}})["pages"], 3);
  EXPECT_EQ(std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()), 0);
  const std::string list = shell("pdfimages -list '" + path + "'");
  const std::regex row(R"(^\s*(\d+)\s+\d+\s+image\s+\d+\s+\d+\s+rgb\s+\d+\s+\d+\s+\S+\s+\S+\s+(\d+))");
  std::vector<std::pair<int, int>> shown;  // page, object
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);)
    if (std::smatch m; std::regex_search(line, m, row)) shown.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
  ASSERT_EQ(shown.size(), 3u) << list;
  for (int page = 1; page <= 3; ++page) {
    EXPECT_EQ(shown[page - 1].first, page) << list;
    EXPECT_EQ(shown[page - 1].second, shown[0].second) << list;
    // Each page shows its own part of it: red where the picture's band lies.
    const Pixmap p = raster(dir, path, page);
    EXPECT_EQ(p.at(80, 100), (Rgb3{255, 0, 0})) << page;
  }
}

// ---- Positions of printed text ---------------------------------------------------
// Default margins put column A at x 50.4..98.4 (48 points each) and row n at
// y 54 + 15(n − 1); text sits 1.5 points inside the cell's sides.


TEST(PrintPositions, NumbersAlignRightAndTooWideNumbersBecomeMarks) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  Agent a;
  model::features::LineInfo narrow;
  narrow.size = 30;  // 22.5 points: B is 98.4..120.9
  a.sheet_mut().cols.set(1, narrow);
  const auto money = style_with(a, [](auto& s) { s.num_fmt = model::style::NumFmt::create("#,##0.00"); });
  struct Case {
    const char* cell;
    core::value::Value value;
    bool money;
    std::string word;
    bool right;  // else left-aligned
    double inset = kPad;
  };
  const Case cases[] = {
      {"A1", core::value::Value(1.0), false, "1", true},
      {"A2", core::value::Value(12345.5), false, "12345.5", true},
      {"A3", core::value::Value(-2.25), false, "-2.25", true},
      {"A4", core::value::Value("text"), false, "text", false},
      {"A5", core::value::Value(1234.5), true, "1,234.50", true},
      // General keeps what fits in 45 points of Carlito's 5.577-point digits: 8 characters.
      {"A6", core::value::Value(123456789012.0), false, "1.23E+11", true},
      // A formatted number that cannot fit shows as many marks as fit.
      {"A7", core::value::Value(1234567.891), true, "########", true},
      {"B8", core::value::Value(5.0), false, "5", true},
      // B's room is 21 points, 28 whole pixels: four 7-pixel marks, which fill the room and
      // so keep an even 0.75 points off the cell's sides.
      {"B9", core::value::Value(123456789.0), false, "####", true, 0.75},
  };
  const auto wrapped = style_with(a, [](auto& s) {
    s.num_fmt = model::style::NumFmt::create("#,##0");
    s.align.wrap = true;
  });
  for (const auto& c : cases) {
    a.sheet_mut().set_value(at(c.cell), c.value);
    if (c.money) a.sheet_mut().set_style(at(c.cell), money);
  }
  // Wrapping never cuts a number into lines: too wide, it shows marks in one line.
  model::features::LineInfo narrower;
  narrower.size = 20;  // 15 points: room for a mark or two
  a.sheet_mut().cols.set(3, narrower);
  a.sheet_mut().set_value(at("D1"), 101970529.0);
  a.sheet_mut().set_style(at("D1"), wrapped);
  const std::string path = dir.at("numbers.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const auto all = words(path);
  for (const auto& c : cases) {
    const CellRef cell = at(c.cell);
    const double left = c.cell[0] == 'A' ? kLeft : kLeft + kColW;
    const double right = c.cell[0] == 'A' ? kLeft + kColW : kLeft + kColW + 22.5;
    const double top = kTop + kRowH * cell.row;
    const auto found = find_words(all, c.word);
    ASSERT_EQ(found.size(), 1u) << c.cell << " " << c.word;
    const Word& w = found[0];
    EXPECT_NEAR(c.right ? w.x1 : w.x0, c.right ? right - c.inset : left + c.inset, 0.05) << c.cell;
    EXPECT_GE(w.x0, left) << c.cell;
    const double mid = (w.y0 + w.y1) / 2;
    EXPECT_GT(mid, top) << c.cell;
    EXPECT_LT(mid, top + kRowH) << c.cell;
  }
  const double d_left = kLeft + kColW + 22.5 + kColW;
  std::vector<std::string> in_d;
  for (const auto& w : all)
    if (w.x0 >= d_left && w.x1 <= d_left + 15) in_d.push_back(w.text);
  // Only marks, as many as the face's "#" fits: never the number's last digits.
  ASSERT_EQ(in_d.size(), 1u);
  EXPECT_FALSE(in_d[0].empty());
  EXPECT_EQ(in_d[0].find_first_not_of('#'), std::string::npos) << in_d[0];
}

TEST(PrintPositions, TextOverflowsIntoEmptyNeighboursOnly) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  Agent a;
  const auto right = style_with(a, [](auto& s) { s.align.h = model::style::HAlign::Right; });
  const std::string long_text = "overflowing words here";
  struct Case {
    std::uint32_t row;
    const char* own;                        // the long text's cell
    bool right_aligned;                     // spills left into B instead of right into B
    std::optional<core::value::Value> b;    // what B holds
    bool ink_in_b;
  };
  const Case cases[] = {
      {1, "A", false, std::nullopt, true},
      {2, "A", false, core::value::Value(7.0), false},
      {3, "C", true, std::nullopt, true},
      {4, "C", true, core::value::Value(7.0), false},
      {5, "A", false, core::value::Value(""), false},  // an empty text still holds its cell
  };
  for (const auto& c : cases) {
    const CellRef own{c.row - 1, c.own[0] == 'A' ? 0u : 2u};
    a.sheet_mut().set_value(own, long_text);
    if (c.right_aligned) a.sheet_mut().set_style(own, right);
    if (c.b) a.sheet_mut().set_value({c.row - 1, 1}, *c.b);
  }
  const std::string path = dir.at("spill.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const Pixmap p = raster(dir, path);
  ASSERT_EQ(p.width, 612);
  const auto all = words(path);
  for (const auto& c : cases) {
    const int top = static_cast<int>(kTop + kRowH * (c.row - 1));
    // B is 98.4..146.4; a number 7 in B sits at its right end, past x 135.
    EXPECT_EQ(inked(p, 100, top + 2, 134, top + 13), c.ink_in_b) << "row " << c.row;
    // The row's first word starts where the cell's own alignment puts it; a text held in
    // its cell shows the characters whole in it, from its aligned side.
    const auto first = std::ranges::find_if(all, [&](const Word& w) {
      return w.text != "7" && w.y0 > top && w.y1 < top + kRowH + 3;
    });
    ASSERT_NE(first, all.end()) << "row " << c.row;
    if (!c.right_aligned) {
      EXPECT_TRUE(long_text.starts_with(first->text)) << first->text;
      EXPECT_EQ(first->text == "overflowing", c.ink_in_b) << "row " << c.row;
      EXPECT_NEAR(first->x0, kLeft + kPad, 0.05) << "row " << c.row;
    }
  }
  // Left-aligned text ends in C when B and C are empty: the whole text is on paper.
  EXPECT_TRUE(inked(p, 150, static_cast<int>(kTop) + 2, 158, static_cast<int>(kTop) + 13));
}

TEST(PrintPositions, WrappedLinesFollowTheAlignment) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  Agent a;
  model::features::LineInfo tall;
  tall.size = 100;  // 75 points
  a.sheet_mut().rows.set(0, tall);
  using model::style::HAlign;
  const HAlign aligns[] = {HAlign::Left, HAlign::Center, HAlign::Right};
  // 45 points of room: every word of these is its own line at 11 points.
  const std::vector<std::string> lines = {"alpha", "beta", "gamma", "delta"};
  for (std::uint32_t c = 0; c < 3; ++c) {
    a.sheet_mut().set_value({0, c}, "alpha beta gamma delta");
    a.sheet_mut().set_style({0, c}, style_with(a, [&](auto& s) {
                              s.align.wrap = true;
                              s.align.h = aligns[c];
                            }));
  }
  const std::string path = dir.at("wrap.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const auto all = words(path);
  for (std::uint32_t c = 0; c < 3; ++c) {
    const double left = kLeft + kColW * c, right = left + kColW;
    std::vector<Word> column;
    for (const auto& word : lines)
      for (const Word& w : find_words(all, word))
        if (w.x0 >= left && w.x1 <= right) column.push_back(w);
    ASSERT_EQ(column.size(), lines.size()) << "column " << c;
    for (std::size_t i = 0; i < column.size(); ++i) {
      const Word& w = column[i];
      switch (aligns[c]) {
        case HAlign::Left: EXPECT_NEAR(w.x0, left + kPad, 0.05) << w.text; break;
        case HAlign::Center: EXPECT_NEAR((w.x0 + w.x1) / 2, left + kColW / 2, 0.05) << w.text; break;
        default: EXPECT_NEAR(w.x1, right - kPad, 0.05) << w.text; break;
      }
      // Lines are 1.22 × 11 points apart, as the window stands them, inside the 75-point row.
      if (i) {
        EXPECT_NEAR(w.y0 - column[i - 1].y0, 13.42, 0.05) << w.text;
      }
      EXPECT_GE(w.y0, kTop);
      EXPECT_LE(w.y1, kTop + 75);
    }
  }
}

TEST(PrintPositions, RotatedAndStackedText) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  Agent a;
  model::features::LineInfo tall;
  tall.size = 100;  // 75 points
  a.sheet_mut().rows.set(0, tall);
  struct Case {
    std::int16_t rotation;
    std::string text;
  };
  const Case cases[] = {{90, "Upward"}, {-90, "Downward"}};
  for (std::uint32_t c = 0; c < 2; ++c) {
    a.sheet_mut().set_value({0, c}, cases[c].text);
    a.sheet_mut().set_style({0, c}, style_with(a, [&](auto& s) { s.align.rotation = cases[c].rotation; }));
  }
  a.sheet_mut().set_value(at("C1"), "abc");
  a.sheet_mut().set_style(at("C1"), style_with(a, [](auto& s) { s.align.rotation = 255; }));
  const std::string path = dir.at("turn.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const auto all = words(path);
  for (std::uint32_t c = 0; c < 2; ++c) {
    const auto found = find_words(all, cases[c].text);
    ASSERT_EQ(found.size(), 1u) << cases[c].text;
    const Word& w = found[0];
    // Turned a quarter: taller than wide, inside its cell. Text read downwards has its
    // baseline 1.5 points inside the left side, so its descent (0.25 × 11 in Carlito) reaches past it.
    EXPECT_GT(w.y1 - w.y0, 2 * (w.x1 - w.x0)) << w.text;
    EXPECT_GE(w.x0, kLeft + kColW * c - (cases[c].rotation < 0 ? 1.3 : 0.05)) << w.text;
    EXPECT_LE(w.x1, kLeft + kColW * (c + 1) + 0.05) << w.text;
    EXPECT_GE(w.y0, kTop - 0.05) << w.text;
    EXPECT_LE(w.y1, kTop + 75 + 0.05) << w.text;
  }
  // Stacked: one character a line from the top, each centred in C (146.4..194.4).
  std::vector<Word> stack;
  for (std::string_view ch : {"a", "b", "c"}) {
    const auto found = find_words(all, ch);
    ASSERT_EQ(found.size(), 1u) << ch;
    stack.push_back(found[0]);
  }
  for (std::size_t i = 0; i < stack.size(); ++i) {
    EXPECT_NEAR((stack[i].x0 + stack[i].x1) / 2, kLeft + 2.5 * kColW, 0.05) << stack[i].text;
    if (i) {
      EXPECT_NEAR(stack[i].y0 - stack[i - 1].y0, 13.2, 0.05) << stack[i].text;
    }
  }
  EXPECT_LT(stack[0].y0, kTop + 15);
}

// ---- Bars, sparklines and charts on paper ----------------------------------------

// An icon set prints the grid's icons; gradient fills from a file print as shadings (axial
// for a linear one, radial for a path one) and are saved back as gradients.
TEST(PrintPixels, IconSetsAndGradientFills) {
  if (!poppler() || !has_tool("qpdf --version") || !has_tool("/usr/bin/python3 -c 'import openpyxl'"))
    GTEST_SKIP() << "poppler, qpdf or openpyxl missing";
  TempDir dir;
  const std::string xlsx = dir.at("in.xlsx");
  ASSERT_TRUE(run_python(dir, R"(
import sys, openpyxl
from openpyxl.styles import GradientFill
from openpyxl.formatting.rule import IconSetRule
wb = openpyxl.Workbook()
ws = wb.active
for i, v in enumerate([1, 2, 3], start=1):
    ws.cell(row=i, column=1, value=v)
ws.conditional_formatting.add('A1:A3', IconSetRule('3Arrows', 'percent', [0, 33, 67]))
ws['C1'].fill = GradientFill(stop=('FF0000', '0000FF'))
ws['C3'].fill = GradientFill(type='path', left=0.5, right=0.5, top=0.5, bottom=0.5, stop=('FFFFFF', '00FF00'))
wb.save(sys.argv[1])
)", xlsx));
  Agent a;
  a.ok("file.open", {{"path", xlsx}});
  const auto& fill = a.wb().styles.get(a.sheet().style_id(at("C1"))).fill;
  ASSERT_TRUE(fill.gradient);
  EXPECT_EQ(fill.gradient->stops.size(), 2u);

  const std::string path = dir.at("looks.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  EXPECT_EQ(shell("qpdf --check '" + path + "' >/dev/null 2>&1 && echo ok"), "ok\n");
  const std::string qdf = dir.at("looks.qdf");
  shell("qpdf --qdf --object-streams=disable '" + path + "' '" + qdf + "'");
  const std::string plain = read(qdf);
  EXPECT_NE(plain.find("/ShadingType 2"), std::string::npos);
  EXPECT_NE(plain.find("/ShadingType 3"), std::string::npos);

  const Pixmap p = raster(dir, path, 1, 144);
  ASSERT_GT(p.width, 0);
  // At 144 dpi (2 pixels a point), with the file's margins of 0.75 and 1 inch: column A
  // starts at x 54, row 1 at y 72, rows are 15 points high and columns 48 points wide. A's
  // icons, 12 units (9 points) wide and 2 units in: a red arrow down, a yellow one aside, a
  // green one up.
  constexpr double kLeft = 54, kTop = 72;
  auto px = [&](double x, double y) { return p.at(static_cast<int>(2 * x), static_cast<int>(2 * y)); };
  auto icon = [&](int row) { return px(kLeft + 1.5 + 4.5, kTop + 15 * row + 7.5); };
  auto near = [](Rgb3 c, Rgb3 want) {
    return std::abs(c[0] - want[0]) < 40 && std::abs(c[1] - want[1]) < 40 && std::abs(c[2] - want[2]) < 40;
  };
  const Rgb3 want[] = {{0xD1, 0x3B, 0x2F}, {0xF2, 0xB8, 0x2E}, {0x2E, 0x9E, 0x4F}};
  for (int row = 0; row < 3; ++row)
    EXPECT_TRUE(near(icon(row), want[row])) << row << ": " << icon(row)[0] << "," << icon(row)[1] << "," << icon(row)[2];
  // C1 (x 150 to 198): red at its left, blue at its right, a blend between.
  const double y1 = kTop + 7.5;
  const Rgb3 left = px(151, y1), middle = px(174, y1), right = px(197, y1);
  EXPECT_GT(left[0], 200);
  EXPECT_LT(left[2], 60);
  EXPECT_GT(right[2], 200);
  EXPECT_LT(right[0], 60);
  EXPECT_GT(middle[0], 60);
  EXPECT_GT(middle[2], 60);
  // C3 (y 102 to 117): white in its middle, green towards its corners.
  const Rgb3 centre = px(174, kTop + 37.5), corner = px(151, kTop + 31);
  EXPECT_GT(centre[0], 200);
  EXPECT_LT(corner[0], 100);
  EXPECT_GT(corner[1], 200);

  // Saved, the fills are gradients still.
  const std::string saved = dir.at("saved.xlsx");
  a.ok("file.saveAs", {{"path", saved}});
  EXPECT_EQ(shell("/usr/bin/python3 -c \"import openpyxl; ws = openpyxl.load_workbook('" + saved +
                  "').active; print(ws['C1'].fill.type, ws['C3'].fill.type, ws['C1'].fill.stop[1].color.rgb)\""),
            "linear path FF0000FF\n");
}

TEST(PrintPixels, DataBarsFollowTheirLengths) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  Agent a;
  using model::features::CfRule;
  using model::features::CfValueKind;
  const double values[] = {0, 50, 100, 25};
  for (std::uint32_t r = 0; r < 4; ++r) a.sheet_mut().set_value({r, 0}, values[r]);
  model::features::CondFormat cf;
  cf.ranges.push_back(rng("A1:A4"));
  cf.rule = CfRule{CfRule::DataBar{CfValueKind{CfValueKind::Min{}}, CfValueKind{CfValueKind::Max{}},
                                   model::style::Color::rgb(0x0000FF), false, false}};
  a.sheet_mut().cond_formats.push_back(cf);
  const std::string path = dir.at("bars.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const Pixmap p = raster(dir, path);
  ASSERT_EQ(p.width, 612);
  engine::cf::CfCache cache;
  // The bar is inset 1.125 points (1.5 units): it spans x 51.525 + length × 45.75.
  for (std::uint32_t r = 0; r < 4; ++r) {
    const auto look = cache.look(a.wb(), 0, r, 0);
    ASSERT_TRUE(look && look->bar) << r;
    const double end = kLeft + 1.125 + look->bar->length * (kColW - 2.25);
    const int y = static_cast<int>(kTop + kRowH * r + 7);
    int blue = 0, first = -1;
    for (int x = 45; x < 110; ++x)
      if (p.at(x, y) == Rgb3{0, 0, 255}) {
        ++blue;
        if (first < 0) first = x;
      }
    // Whole pixels from 52 up to the bar's end; the partly covered last one is blended.
    EXPECT_NEAR(blue, std::max(std::floor(end) - 52, 0.0), 1.0) << r;
    if (blue > 0) {
      EXPECT_EQ(first, 52) << r;
    }
  }
  // The bars hide their values: no number is drawn over them.
  EXPECT_EQ(shell("pdftotext '" + path + "' - | tr -d ' \\n\\f'"), "");
}

TEST(PrintPixels, SparklinesInTheirCells) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  struct Case {
    const char* name;
    model::style::Color color;
    Rgb3 want;
  };
  const Case cases[] = {
      {"automatic", model::style::Color{}, {21, 96, 130}},
      {"red", model::style::Color::rgb(0xFF0000), {255, 0, 0}},
  };
  for (const auto& c : cases) {
    Agent a;
    model::features::LineInfo tall;
    tall.size = 40;  // row 1 is 54..84
    a.sheet_mut().rows.set(0, tall);
    for (std::uint32_t col = 0; col < 5; ++col) a.sheet_mut().set_value({0, col}, static_cast<double>(col + 1));
    a.sheet_mut().set_value(at("G3"), "end");  // the print range reaches past F1
    a.sheet_mut().sparklines.push_back(
        {at("F1"), "A1:E1", model::features::SparklineKind::Column, c.color, false});
    const std::string path = dir.at("spark.pdf");
    a.ok("file.exportPdf", {{"path", path}});
    const Pixmap p = raster(dir, path);
    ASSERT_EQ(p.width, 612) << c.name;
    // F is 290.4..338.4: the columns fill part of it and nothing outside it.
    EXPECT_GT(count_color(p, c.want, 291, 55, 338, 83), 100) << c.name;
    EXPECT_EQ(count_color(p, c.want, 0, 0, 289, 120) + count_color(p, c.want, 340, 0, 611, 120), 0) << c.name;
    // Rising values: the last column is taller than the first.
    auto height_at = [&](int x) {
      int n = 0;
      for (int y = 54; y < 85; ++y) n += p.at(x, y) == c.want;
      return n;
    };
    int first_x = -1, last_x = -1;
    for (int x = 291; x <= 338; ++x)
      if (height_at(x) > 0) {
        if (first_x < 0) first_x = x;
        last_x = x;
      }
    ASSERT_GE(first_x, 0) << c.name;
    EXPECT_GT(height_at(last_x - 1), height_at(first_x + 1)) << c.name;
  }
}

// A column chart of A1:B4 (B1 the series' name) at D2, 180 × 150 points from (194.4, 69).
model::features::Chart& chart_at_d2(Agent& a, const char* name, json params = json::object()) {
  a.sheet_mut().set_value(at("A1"), "Q");
  a.sheet_mut().set_value(at("B1"), name);
  for (std::uint32_t r = 1; r <= 3; ++r) {
    a.sheet_mut().set_value({r, 0}, "q" + std::to_string(r));
    a.sheet_mut().set_value({r, 1}, 10.0 * r);
  }
  params["range"] = "A1:B4";
  params["type"] = "column";
  params["at"] = "D2";
  a.ok("insert.chart", params);
  EXPECT_EQ(a.sheet().charts.size(), 1u);
  auto& chart = a.sheet_mut().charts.at(0);
  chart.anchor.width = 240;
  chart.anchor.height = 200;
  return chart;
}

TEST(PrintPixels, ChartInItsBoxClippedToTheBody) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  Agent a;
  auto& chart = chart_at_d2(a, "Revenue");
  chart.title = "Takings";
  chart.series[0].color = model::style::Color::rgb(0xFF0000);
  const std::string path = dir.at("chart.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const Pixmap p = raster(dir, path);
  ASSERT_EQ(p.width, 612);
  const Rgb3 red{255, 0, 0};
  EXPECT_GT(count_color(p, red, 195, 70, 373, 218), 200);
  EXPECT_EQ(count_color(p, red, 0, 0, 193, 791) + count_color(p, red, 376, 0, 611, 791) +
                count_color(p, red, 0, 221, 611, 791),
            0);
  const auto title = find_words(words(path), "Takings");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_GT(title[0].x0, 194.4);
  EXPECT_LT(title[0].x1, 374.4);
  EXPECT_GT(title[0].y0, 69);
  EXPECT_LT(title[0].y1, 120);

  // A manual break under row 5 cuts the chart: page 1 shows its top, page 2 its bottom, and
  // neither draws past its body block (page 1 ends at row 5, y 129).
  a.sheet_mut().print.row_breaks.push_back(5);
  a.ok("file.exportPdf", {{"path", path}});
  const Pixmap top = raster(dir, path, 1);
  EXPECT_EQ(count_color(top, red, 0, 130, 611, 791), 0);
  EXPECT_TRUE(inked(top, 195, 70, 373, 128));
  const Pixmap bottom = raster(dir, path, 2);
  EXPECT_GT(count_color(bottom, red, 195, 54, 373, 140), 100);
}

// A chart title that breaks lines prints as two lines, each centred on the chart, and no
// line feed turns into a mark.
TEST(PrintPixels, ChartTitleLinesPrintCentredEachOnItsOwn) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  Agent a;
  chart_at_d2(a, "Takings", {{"title", "Revenue 2024\nby region"}});
  const std::string path = dir.at("chart.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  EXPECT_EQ(shell("pdftotext '" + path + "' -").find('?'), std::string::npos);
  const auto all = words(path);
  auto line = [&](std::initializer_list<const char*> texts) {
    double x0 = 1e9, x1 = -1e9, y = 0;
    for (const char* t : texts) {
      const auto found = find_words(all, t);
      EXPECT_EQ(found.size(), 1u) << t;
      if (found.empty()) continue;
      x0 = std::min(x0, found[0].x0);
      x1 = std::max(x1, found[0].x1);
      y = found[0].y1;
    }
    return std::tuple{x0, x1, y};
  };
  const auto [a0, a1, ay] = line({"Revenue", "2024"});
  const auto [b0, b1, by] = line({"by", "region"});
  EXPECT_NEAR((a0 + a1) / 2, 194.4 + 90, 1.0);
  EXPECT_NEAR((b0 + b1) / 2, 194.4 + 90, 1.0);
  EXPECT_GT(by - ay, 8.0);   // the second line below the first
  EXPECT_LT(by, 69 + 50.0);  // both at the chart's top
}

// Axis titles of two lines print clear of the axis labels: every line of a title keeps off
// every tick and category label. Seen before as the value title's second line printed over
// the ticks and the category title's first line over the categories.
TEST(PrintPixels, ChartAxisTitleLinesKeepClearOfTheLabels) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  for (const char* type : {"column", "bar", "line"}) {
    SCOPED_TRACE(type);
    TempDir dir;
    Agent a;
    auto& chart = chart_at_d2(a, "Takings", {{"type", type}});
    chart.y_title = "Amount (USD)\nthousands";
    chart.x_title = "Region\nsecond line";
    const std::string path = dir.at("chart.pdf");
    a.ok("file.exportPdf", {{"path", path}});
    const auto all = words(path);
    const std::set<std::string> title_words{"Amount", "(USD)", "thousands", "Region", "second", "line"};
    std::vector<Word> titles, labels;
    for (const Word& w : all) {
      if (w.x0 < 194 || w.y0 < 69) continue;  // the cells' own texts
      if (title_words.contains(w.text))
        titles.push_back(w);
      else if (w.text.starts_with("q") || std::isdigit(static_cast<unsigned char>(w.text[0])))
        labels.push_back(w);
    }
    EXPECT_EQ(titles.size(), title_words.size()) << "every title word prints once";
    EXPECT_GE(labels.size(), 5u);
    for (const Word& t : titles)
      for (const Word& l : labels)
        EXPECT_FALSE(t.x0 < l.x1 && l.x0 < t.x1 && t.y0 < l.y1 && l.y0 < t.y1)
            << t.text << " over " << l.text << ": " << t.x0 << "," << t.y0 << " " << t.x1 << "," << t.y1 << " and " << l.x0
            << "," << l.y0 << " " << l.x1 << "," << l.y1;
  }
}

// The lines of a two-line value title, turned to read upwards, print apart from each other:
// a strip of clear paper between their inks, in Arabic as in Latin.
TEST(PrintPixels, TurnedTitleLinesKeepApartInEveryScript) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  for (const char* title : {"Amount kqvj\nsecond lyg", "صافي الربح\nسطر ثان"}) {
    SCOPED_TRACE(title);
    TempDir dir;
    Agent a;
    auto& chart = chart_at_d2(a, "Takings");
    chart.y_title = title;
    const std::string path = dir.at("chart.pdf");
    a.ok("file.exportPdf", {{"path", path}});
    // The title stands between the chart's left edge and its value labels.
    double labels = 1e9;
    for (const Word& w : words(path))
      if (w.x0 > 194 && w.y0 > 69 && std::isdigit(static_cast<unsigned char>(w.text[0]))) labels = std::min(labels, w.x0);
    ASSERT_LT(labels, 300);
    const Pixmap p = raster(dir, path, 1, 144);
    std::vector<bool> ink;
    for (int x = static_cast<int>(196 * 2); x < static_cast<int>(labels * 2) - 2; ++x) {
      bool any = false;
      for (int y = 75 * 2; y < 215 * 2 && !any; ++y) {
        const auto c = p.at(x, y);
        any = c[0] < 224 || c[1] < 224 || c[2] < 224;
      }
      ink.push_back(any);
    }
    // Two runs of ink, one a line, with a point of clear paper between at least (Latin
    // lines of 10 points keep 1.5 points apart).
    int runs = 0;
    std::size_t first_end = 0, second = 0;
    for (std::size_t i = 0; i < ink.size(); ++i)
      if (ink[i] && (i == 0 || !ink[i - 1])) {
        ++runs;
        if (runs == 2) second = i;
      } else if (!ink[i] && i > 0 && ink[i - 1] && runs == 1) {
        first_end = i;
      }
    EXPECT_EQ(runs, 2);
    EXPECT_GE(second - first_end, 2u) << "the lines touch";
  }
}

// Each axis title prints by its own axis: the category title beside the categories (at the
// left when bars lie across, at the bottom when columns stand), the value title beside the
// values. Seen before as a bar chart's value title standing beside its categories.
TEST(PrintPixels, ChartAxisTitlesStandByTheirOwnAxes) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  using model::features::ChartKind;
  struct Case {
    ChartKind kind;
    bool across;  // bars lie across: categories at the left
  } cases[] = {{ChartKind::BarClustered, true},     {ChartKind::BarStacked, true}, {ChartKind::BarStacked100, true},
               {ChartKind::ColumnClustered, false}, {ChartKind::Line, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    TempDir dir;
    Agent a;
    auto& chart = chart_at_d2(a, "Takings");
    chart.kind = c.kind;
    chart.x_title = "Region fghp";
    chart.y_title = "Amount kqvj";
    const std::string path = dir.at("chart.pdf");
    a.ok("file.exportPdf", {{"path", path}});
    struct Box {
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      void add(const Word& w) {
        x0 = std::min(x0, w.x0), y0 = std::min(y0, w.y0), x1 = std::max(x1, w.x1), y1 = std::max(y1, w.y1);
      }
    } categories, values, category_title, value_title;
    std::size_t title_words = 0;
    for (const Word& w : words(path)) {
      if (w.x0 < 194 || w.y0 < 69) continue;  // the cells' own texts
      if (w.text == "Region" || w.text == "fghp") category_title.add(w), ++title_words;
      else if (w.text == "Amount" || w.text == "kqvj") value_title.add(w), ++title_words;
      else if (w.text.starts_with("q")) categories.add(w);
      else if (std::isdigit(static_cast<unsigned char>(w.text[0]))) values.add(w);
    }
    ASSERT_EQ(title_words, 4u) << "both titles print whole";
    // By an axis at the left: left of its labels, level with them; at the bottom: below
    // its labels, under them.
    auto left_of = [](const Box& t, const Box& l) {
      const double mid = (t.y0 + t.y1) / 2;
      return t.x1 <= l.x0 && mid >= l.y0 && mid <= l.y1;
    };
    auto below = [](const Box& t, const Box& l) {
      const double mid = (t.x0 + t.x1) / 2;
      return t.y0 >= l.y1 && mid >= l.x0 && mid <= l.x1;
    };
    if (c.across) {
      EXPECT_TRUE(left_of(category_title, categories)) << category_title.x1 << " against " << categories.x0;
      EXPECT_TRUE(below(value_title, values)) << value_title.y0 << " against " << values.y1;
    } else {
      EXPECT_TRUE(below(category_title, categories)) << category_title.y0 << " against " << categories.y1;
      EXPECT_TRUE(left_of(value_title, values)) << value_title.x1 << " against " << values.x0;
    }
  }
}

// Legend entries whose series names break into lines each take the room of all their lines:
// no two entries' words overlap, at every legend position, in Latin, Arabic and Han names.
TEST(PrintPixels, LegendEntriesOfSeveralLinesKeepApart) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  using model::features::LegendPos;
  const std::vector<std::string> names = {"Sales qqa\nnet wwb", "Cost eec\nline two ffd\nline three ggh",
                                          "صافي الربح\nسطر ثان", "売上高 合計\n第二行 表示"};
  for (const auto pos : {LegendPos::Right, LegendPos::Left, LegendPos::Top, LegendPos::Bottom}) {
    SCOPED_TRACE(static_cast<int>(pos));
    TempDir dir;
    Agent a;
    for (std::uint32_t r = 0; r < 4; ++r) {
      a.sheet_mut().set_value({r, 0}, "c" + std::to_string(r + 1));
      for (std::uint32_t s = 0; s < names.size(); ++s) a.sheet_mut().set_value({r, s + 1}, 1.0 + r + s);
    }
    a.ok("insert.chart", {{"range", "A1:E4"}, {"type", "column"}, {"at", "A6"}});
    ASSERT_EQ(a.sheet().charts.size(), 1u);
    auto& chart = a.sheet_mut().charts.at(0);
    chart.anchor.width = 420;
    chart.anchor.height = 320;
    chart.legend = pos;
    for (std::size_t s = 0; s < names.size(); ++s) chart.series.at(s).name = names[s];
    const std::string path = dir.at("chart.pdf");
    a.ok("file.exportPdf", {{"path", path}});
    // A word belongs to the entry whose name holds it, in either order of its characters.
    auto u32 = [](std::string_view t) {
      std::u32string out;
      for (std::size_t i = 0; i < t.size();) out += core::text::next_cp(t, i);
      return out;
    };
    auto entry_of = [&](const std::string& w) -> std::optional<std::size_t> {
      const std::u32string u = u32(w), back(u.rbegin(), u.rend());
      for (std::size_t s = 0; s < names.size(); ++s) {
        const std::u32string n = u32(names[s]);
        if (u.size() > 1 && (n.find(u) != std::u32string::npos || n.find(back) != std::u32string::npos)) return s;
      }
      return std::nullopt;
    };
    std::vector<std::vector<Word>> entries(names.size());
    for (const Word& w : words(path))
      if (auto e = entry_of(w.text)) entries[*e].push_back(w);
    for (std::size_t e = 0; e < names.size(); ++e) EXPECT_FALSE(entries[e].empty()) << names[e];
    for (std::size_t e = 0; e < names.size(); ++e)
      for (std::size_t f = e + 1; f < names.size(); ++f)
        for (const Word& u : entries[e])
          for (const Word& v : entries[f])
            EXPECT_FALSE(u.x0 < v.x1 - 0.5 && v.x0 < u.x1 - 0.5 && u.y0 < v.y1 - 0.5 && v.y0 < u.y1 - 0.5)
                << u.text << " over " << v.text << ": " << u.x0 << "," << u.y0 << " " << u.x1 << "," << u.y1 << " and "
                << v.x0 << "," << v.y0 << " " << v.x1 << "," << v.y1;
  }
}

// An ink stroke prints as the line its pen drew, in its colour and width along its path, and
// never as a filled box holding its points.
TEST(PrintPixels, InkPrintsAsItsStrokes) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  TempDir dir;
  Agent a;
  // The printed block from A1 to past the stroke.
  a.sheet_mut().set_value(at("A1"), "start");
  a.sheet_mut().set_value(at("H20"), "end");
  // A zig-zag in sheet points from (40, 40), clear of the texts; column A starts 50.4 points from the page's
  // left edge and row 1 54 points from its top, a sheet point printing as 3/4 of a point.
  const std::vector<std::pair<double, double>> path = {{40, 40}, {100, 140}, {160, 40}, {220, 140}};
  json pts = json::array();
  for (auto [x, y] : path) pts.push_back(json::array({x, y}));
  a.ok("draw.stroke", {{"points", pts}, {"color", "#FF0000"}, {"width", 4}});
  const std::string pdf = dir.at("ink.pdf");
  a.ok("file.exportPdf", {{"path", pdf}});
  const std::string text = page_text(pdf, 1);
  EXPECT_EQ(text.find(';'), std::string::npos) << text;
  EXPECT_EQ(text.find("40.0"), std::string::npos) << text;
  const Pixmap p = raster(dir, pdf, 1, 144);
  auto page_px = [](double x, double y) { return std::pair{(50.4 + 0.75 * x) * 2, (54 + 0.75 * y) * 2}; };
  auto red_near = [&](double x, double y) {
    const auto [px, py] = page_px(x, y);
    int n = 0;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        const auto c = p.at(static_cast<int>(px) + dx, static_cast<int>(py) + dy);
        n += c[0] > 200 && c[1] < 80 && c[2] < 80;
      }
    return n;
  };
  // Red along every segment, at its quarter points.
  for (std::size_t i = 0; i + 1 < path.size(); ++i)
    for (double t : {0.25, 0.5, 0.75}) {
      const double x = path[i].first + t * (path[i + 1].first - path[i].first);
      const double y = path[i].second + t * (path[i + 1].second - path[i].second);
      EXPECT_GT(red_near(x, y), 4) << "segment " << i << " at " << t;
    }
  // Its width: 4 points on paper (3 printed points, 6 pixels at 144 dpi) across a segment.
  {
    const auto [px, py] = page_px(130, 90);  // the middle of the second segment
    int across = 0;
    for (int dx = -15; dx <= 15; ++dx) {
      const auto c = p.at(static_cast<int>(px) + dx, static_cast<int>(py));
      across += c[0] > 200 && c[1] < 80 && c[2] < 80;
    }
    EXPECT_GE(across, 5);
    EXPECT_LE(across, 12);
  }
  // A highlighter's stroke (wider than 8 points) prints its colour as it shows over the
  // sheet: at 45 % of its strength over white.
  a.ok("draw.stroke", {{"points", json::array({json::array({40, 300}), json::array({220, 300})})},
                       {"color", "#0000FF"},
                       {"width", 12}});
  a.ok("file.exportPdf", {{"path", pdf}});
  const Pixmap q = raster(dir, pdf, 1, 144);
  const auto [hx, hy] = page_px(130, 300);
  const auto h = q.at(static_cast<int>(hx), static_cast<int>(hy));
  EXPECT_NEAR(h[0], 140, 6);
  EXPECT_NEAR(h[1], 140, 6);
  EXPECT_GT(h[2], 245);
  // Inside the zig-zag's box, away from the line, the paper stays white: no filled box.
  for (auto [x, y] : std::vector<std::pair<double, double>>{{100, 50}, {160, 130}, {45, 130}}) {
    const auto [px, py] = page_px(x, y);
    const auto c = p.at(static_cast<int>(px), static_cast<int>(py));
    EXPECT_GT(c[0] + c[1] + c[2], 700) << x << "," << y;
  }
}

// A chart as another writer saved it: its series over a workbook name in the file's
// "[0]!" form, gradient-filled bars with a black outline, and a value axis with its own
// format. It prints with its values, in its gradient's first colour, labelled its way.
TEST(PrintPixels, ChartFromAFileAsTheFileDrawsIt) {
  if (!poppler() || !has_tool("/usr/bin/python3 -c 'import xlsxwriter'")) GTEST_SKIP() << "poppler or xlsxwriter missing";
  TempDir dir;
  const std::string xlsx = dir.at("in.xlsx");
  ASSERT_TRUE(run_python(dir, R"(
import sys, zipfile, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1] + '.tmp')
ws = wb.add_worksheet('Data')
ws.write_column('B1', [1, 2, 3])
wb.define_name('Sales', '=Data!$B$1:$B$3')
c = wb.add_chart({'type': 'column'})
c.add_series({'values': '=Sales', 'name': 'Q1', 'gradient': {'colors': ['#4472C4', '#FFFFFF']},
              'border': {'color': 'black'}})
c.set_y_axis({'num_format': '0.0%'})
c.set_legend({'none': True})
ws.insert_chart('D2', c, {'x_scale': 0.5, 'y_scale': 0.6})
wb.close()
src = zipfile.ZipFile(sys.argv[1] + '.tmp')
out = zipfile.ZipFile(sys.argv[1], 'w')
for n in src.namelist():
    data = src.read(n)
    if n == 'xl/charts/chart1.xml':
        data = data.replace(b'<c:f>Sales</c:f>', b'<c:f>[0]!Sales</c:f>')
    out.writestr(n, data)
out.close()
)", xlsx));
  Agent a;
  a.ok("file.open", {{"path", xlsx}});
  ASSERT_EQ(a.sheet().charts.size(), 1u);
  EXPECT_EQ(a.sheet().charts[0].series[0].values, "Sales");
  const std::string path = dir.at("chart.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const std::string text = page_text(path, 1);
  EXPECT_EQ(text.find("#NAME?"), std::string::npos) << text;
  EXPECT_TRUE(has_word(text, "300.0%")) << text;
  const Pixmap p = raster(dir, path);
  ASSERT_EQ(p.width, 612);
  EXPECT_GT(count_color(p, Rgb3{0x44, 0x72, 0xC4}, 0, 0, 611, 791), 100);
}

// Categories two columns deep (regions over months): one slot per month, each region
// centred under its months, on screen and on paper; the file's multi-level reference is
// saved back as it was, also when the chart is rewritten.
TEST(PrintPixels, MultiLevelCategoryAxis) {
  if (!poppler() || !has_tool("/usr/bin/python3 -c 'import xlsxwriter'")) GTEST_SKIP() << "poppler or xlsxwriter missing";
  TempDir dir;
  const std::string xlsx = dir.at("in.xlsx");
  ASSERT_TRUE(run_python(dir, R"(
import re, sys, zipfile, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1] + '.tmp')
ws = wb.add_worksheet('Data')
ws.write('A2', 'North')
ws.write('A6', 'South')
ws.write_column('B2', ['Jan', 'Feb', 'Mar', 'Apr'] * 2)
ws.write_column('C2', [1, 2, 3, 4, 5, 6, 7, 8])
c = wb.add_chart({'type': 'column'})
c.add_series({'categories': '=Data!$A$2:$B$9', 'values': '=Data!$C$2:$C$9', 'fill': {'color': '#4472C4'}})
c.set_legend({'none': True})
ws.insert_chart('E2', c, {'x_scale': 1.2, 'y_scale': 1.0})
wb.close()
# The categories as a multi-level reference with its cache, as spreadsheet programs save it.
months = ''.join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (i, m) for i, m in enumerate(['Jan', 'Feb', 'Mar', 'Apr'] * 2))
multi = ('<c:cat><c:multiLvlStrRef><c:f>Data!$A$2:$B$9</c:f><c:multiLvlStrCache><c:ptCount val="8"/><c:lvl>' + months +
         '</c:lvl><c:lvl><c:pt idx="0"><c:v>North</c:v></c:pt><c:pt idx="4"><c:v>South</c:v></c:pt></c:lvl>'
         '</c:multiLvlStrCache></c:multiLvlStrRef></c:cat>')
src = zipfile.ZipFile(sys.argv[1] + '.tmp')
out = zipfile.ZipFile(sys.argv[1], 'w')
for n in src.namelist():
    data = src.read(n)
    if n == 'xl/charts/chart1.xml':
        data = re.sub(rb'<c:cat>.*?</c:cat>', multi.encode(), data)
    out.writestr(n, data)
out.close()
)", xlsx));
  auto chart_part = [&](const std::string& file) {
    return shell("/usr/bin/python3 -c \"import sys, zipfile; sys.stdout.write(zipfile.ZipFile('" + file +
                 "').read('xl/charts/chart1.xml').decode())\"");
  };
  ASSERT_NE(chart_part(xlsx).find("<c:multiLvlStrRef><c:f>Data!$A$2:$B$9</c:f>"), std::string::npos);
  Agent a;
  a.ok("file.open", {{"path", xlsx}});
  ASSERT_EQ(a.sheet().charts.size(), 1u);
  const auto& c = a.sheet().charts[0];
  EXPECT_EQ(c.series[0].categories, "Data!$A$2:$B$9");

  // Screen: the layout the window paints.
  const pr::PdfMeasure m;
  const auto prims = chart::render::render(c, chart::resolve::resolve(a.wb(), 0, c), m, c.anchor.width, c.anchor.height);
  std::vector<chart::Prim::Rect> bars;
  std::map<std::string, std::vector<float>> text_x;
  for (const auto& prim : prims) {
    if (const auto* r = std::get_if<chart::Prim::Rect>(&prim.v); r && r->fill == chart::Color::rgb(0x44, 0x72, 0xC4))
      bars.push_back(*r);
    if (const auto* t = std::get_if<chart::Prim::Text>(&prim.v)) text_x[t->text].push_back(t->x);
  }
  ASSERT_EQ(bars.size(), 8u);
  const float pitch = bars[1].x - bars[0].x;
  for (std::size_t i = 1; i < bars.size(); ++i) EXPECT_NEAR(bars[i].x - bars[i - 1].x, pitch, 0.01f) << i;
  EXPECT_GT(bars.back().x + bars.back().w, 0.85f * c.anchor.width);  // the whole width, not its left half
  ASSERT_EQ(text_x["Jan"].size(), 2u);
  ASSERT_EQ(text_x["North"].size(), 1u);
  ASSERT_EQ(text_x["South"].size(), 1u);
  auto centre = [&](std::size_t i) { return bars[i].x + bars[i].w / 2; };
  EXPECT_NEAR(text_x["Jan"][1], centre(4), 0.5f);
  EXPECT_NEAR(text_x["North"][0], (centre(1) + centre(2)) / 2, 0.5f);
  EXPECT_NEAR(text_x["South"][0], (centre(5) + centre(6)) / 2, 0.5f);

  // Paper: the same places, the regions in a row under the months.
  const std::string pdf_path = dir.at("chart.pdf");
  a.ok("file.exportPdf", {{"path", pdf_path}});
  // The chart's words: the cells of columns A:C print the same texts left of it.
  std::vector<Word> all;
  for (const Word& w : words(pdf_path))
    if (w.x0 > kLeft + 4 * kColW) all.push_back(w);
  const auto jan = find_words(all, "Jan"), feb = find_words(all, "Feb"), mar = find_words(all, "Mar"),
             north = find_words(all, "North"), south = find_words(all, "South");
  ASSERT_EQ(jan.size(), 2u);
  ASSERT_EQ(feb.size(), 2u);
  ASSERT_EQ(mar.size(), 2u);
  ASSERT_EQ(north.size(), 1u);
  ASSERT_EQ(south.size(), 1u);
  auto mid = [](const Word& w) { return (w.x0 + w.x1) / 2; };
  EXPECT_NEAR(mid(north[0]), (mid(feb[0]) + mid(mar[0])) / 2, 1.5);
  EXPECT_NEAR(mid(south[0]), (mid(feb[1]) + mid(mar[1])) / 2, 1.5);
  EXPECT_GT(north[0].y0, jan[0].y1 - 1);
  EXPECT_NEAR(north[0].y0, south[0].y0, 0.5);
  EXPECT_NEAR(mid(jan[1]) - mid(jan[0]), 4 * (mid(feb[0]) - mid(jan[0])), 1.5);

  // Saved unchanged, then rewritten after an edit: the reference stays multi-level.
  const std::string saved = dir.at("saved.xlsx");
  a.ok("file.saveAs", {{"path", saved}});
  EXPECT_NE(chart_part(saved).find("<c:multiLvlStrRef><c:f>Data!$A$2:$B$9</c:f>"), std::string::npos);
  a.sheet_mut().charts[0].title = "Sales";
  const std::string edited = dir.at("edited.xlsx");
  a.ok("file.saveAs", {{"path", edited}});
  const std::string part = chart_part(edited);
  EXPECT_NE(part.find("<c:cat><c:multiLvlStrRef><c:f>Data!$A$2:$B$9</c:f><c:multiLvlStrCache><c:ptCount val=\"8\"/>"
                      "<c:lvl><c:pt idx=\"0\"><c:v>Jan</c:v></c:pt>"),
            std::string::npos)
      << part;
  EXPECT_NE(part.find("<c:lvl><c:pt idx=\"0\"><c:v>North</c:v></c:pt><c:pt idx=\"4\"><c:v>South</c:v></c:pt></c:lvl>"),
            std::string::npos)
      << part;
  EXPECT_EQ(shell("/usr/bin/python3 -c \"import zipfile; "
                  "zipfile.ZipFile('" + edited + "').extract('xl/charts/chart1.xml', '" + dir.at("x") +
                  "')\" && xmllint --noout '" + dir.at("x") + "/xl/charts/chart1.xml' && echo ok"),
            "ok\n");
  Agent b;
  b.ok("file.open", {{"path", edited}});
  ASSERT_EQ(b.sheet().charts.size(), 1u);
  EXPECT_EQ(b.sheet().charts[0].series[0].categories, "Data!$A$2:$B$9");
  EXPECT_EQ(chart::resolve::resolve(b.wb(), 0, b.sheet().charts[0]).category_levels,
            (std::vector<std::vector<std::string>>{{"North", "", "", "", "South", "", "", ""}}));
}

// ---- Drawing rules ---------------------------------------------------------------

TEST(PrintRules, WrapLines) {
  const pdf::Font helv{0};
  struct Case {
    std::string text;
    double width;
    std::vector<std::string> lines;
  };
  // At size 10 (13.3 pixels to the em) "a" takes 7 whole pixels, 5.25 points, and a blank 4, 3 points.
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

// ---- Text running over a page's edge ------------------------------------------------

std::string squeeze(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out += c;
  return out;
}

// The text of every page, blanks dropped, one string per page.
std::vector<std::string> pages_of(const std::string& pdf) {
  const std::string all = shell("pdftotext -layout '" + pdf + "' -");
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t ff = all.find('\f'); ff != std::string::npos; ff = all.find('\f', start)) {
    out.push_back(all.substr(start, ff - start));
    start = ff + 1;
  }
  return out;
}

// The lines of a page with text, blanks dropped.
std::vector<std::string> lines_of(const std::string& page) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < page.size()) {
    std::size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    if (auto line = squeeze(page.substr(start, end - start)); !line.empty()) out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

// Whether each page of a PDF holds ink: some pixel darker than light grey at 12 dpi.
std::vector<bool> inked_pages(const TempDir& dir, const std::string& pdf) {
  const std::string base = dir.at("ink");
  shell("pdftoppm -r 12 -gray '" + pdf + "' '" + base + "'");
  std::vector<std::pair<std::string, bool>> pages;
  for (const auto& e : fs::directory_iterator(dir.path)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".pgm" || !name.starts_with("ink")) continue;
    const std::string pgm = read(e.path().string());
    fs::remove(e.path());
    // The samples follow the header's four fields.
    std::size_t pos = 0;
    for (int field = 0; field < 4; ++field) {
      while (pos < pgm.size() && std::isspace(static_cast<unsigned char>(pgm[pos]))) ++pos;
      while (pos < pgm.size() && !std::isspace(static_cast<unsigned char>(pgm[pos]))) ++pos;
    }
    const std::string_view samples = std::string_view(pgm).substr(std::min(pos + 1, pgm.size()));
    pages.emplace_back(name, std::ranges::any_of(samples, [](char v) { return static_cast<unsigned char>(v) < 200; }));
  }
  // pdftoppm numbers the files with as many digits as the last page needs.
  std::ranges::sort(pages, [](const auto& a, const auto& b) {
    return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
  });
  std::vector<bool> out;
  for (const auto& p : pages) out.push_back(p.second);
  return out;
}

std::vector<std::string> export_pages(Agent& a, const TempDir& dir) {
  const std::string path = dir.at("out.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  return pages_of(path);
}

// A label of `n` characters whose words are easy to find again.
std::string long_label(std::size_t n = 100) {
  std::string s = "This long label";
  for (int i = 0; s.size() < n; ++i) s += " w" + std::to_string(i);
  s.resize(n);
  if (s.back() == ' ') s.back() = 'z';
  return s;
}

// J is page 1's last column at the default widths and margins.
TEST(PrintOverflow, TextRunsOnAcrossThePageEdge) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  const auto right = [](Agent& a) {
    return a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.align.h = model::style::HAlign::Right; });
  };
  const auto across = [](Agent& a) {
    return a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.align.h = model::style::HAlign::CenterAcross; });
  };
  struct Case {
    const char* name;
    const char* cell;
    int style;  // 0 plain, 1 right-aligned, 2 centred across
    const char* extra;  // another cell with "x", or none
    std::size_t length;
  };
  const Case cases[] = {
      {"left-aligned in J runs into K:N", "J5", 0, nullptr, 100},
      {"with x in T40 the second page holds the rest too", "J5", 0, "T40", 100},
      {"right-aligned in K runs back into J:H", "K5", 1, nullptr, 36},
      {"centred across the edge", "J5", 2, nullptr, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string label = long_label(c.length);
    TempDir dir;
    Agent a;
    a.sheet_mut().set_value(at("A1"), "start");
    a.sheet_mut().set_value(at(c.cell), label);
    if (c.style == 1) a.sheet_mut().set_style(at(c.cell), right(a));
    if (c.style == 2) a.sheet_mut().set_style(at(c.cell), across(a));
    if (c.extra) a.sheet_mut().set_value(at(c.extra), "x");
    const auto pages = export_pages(a, dir);
    ASSERT_GE(pages.size(), 2u);
    // The label's line on each page, the pages' parts joined: the whole label, once.
    std::string joined;
    for (const auto& page : pages)
      for (const auto& line : lines_of(page))
        if (line != "start" && line != "x") joined += line;
    EXPECT_EQ(joined, squeeze(label));
    if (c.extra) {
      EXPECT_NE(pages[1].find('x'), std::string::npos);
    }
  }
}

TEST(PrintOverflow, RunOverColumnsBelongToThePrintRange) {
  Agent a;
  a.sheet_mut().set_value(at("A1"), "start");
  a.sheet_mut().set_value(at("J5"), long_label());
  const auto r = engine::paper::print_range(a.wb(), a.sheet());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, at("A1"));
  EXPECT_GT(r->end.col, at("K1").col);
  EXPECT_EQ(r->end.row, 4u);
  // A neighbour holding a value stops it: the range ends at that neighbour.
  a.sheet_mut().set_value(at("K5"), 1.0);
  EXPECT_EQ(engine::paper::print_range(a.wb(), a.sheet())->end, at("K5"));
  // A right-aligned label runs left of the cells that hold values.
  Agent b;
  b.sheet_mut().set_value(at("H1"), long_label());
  b.sheet_mut().set_style(at("H1"), b.doc().workbook_mut().styles.derive(0, [](auto& s) {
    s.align.h = model::style::HAlign::Right;
  }));
  EXPECT_EQ(engine::paper::print_range(b.wb(), b.sheet())->start, at("A1"));
}

// Column J of a long sheet holds texts wider than J: each prints whole, the part past J on
// the page of the next column band.
TEST(PrintOverflow, EveryTextOfALongColumnPrintsWhole) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  constexpr std::uint32_t kRows = 5000;
  TempDir dir;
  Agent a;
  auto& sheet = a.sheet_mut();
  auto text = [](std::uint32_t r) { return "text " + std::to_string(r + 1) + "- and its tail"; };
  for (std::uint32_t r = 0; r < kRows; ++r) {
    for (std::uint32_t c = 0; c < 9; ++c) sheet.set_value({r, c}, static_cast<double>(c));
    sheet.set_value({r, 9}, text(r));
  }
  const auto pages = export_pages(a, dir);
  // Every row band prints twice: A:J, then K holding the ends of J's texts.
  ASSERT_EQ(pages.size() % 2, 0u);
  const std::size_t bands = pages.size() / 2;
  std::uint32_t row = 0;
  for (std::size_t b = 0; b < bands; ++b) {
    const auto left = lines_of(pages[b]), right = lines_of(pages[bands + b]);
    ASSERT_EQ(left.size(), right.size()) << "band " << b;
    for (std::size_t i = 0; i < left.size(); ++i, ++row) {
      // A row reads 012345678 then the start of J's text.
      ASSERT_EQ(left[i].substr(0, 9), "012345678") << "row " << row + 1;
      EXPECT_EQ(left[i].substr(9) + right[i], squeeze(text(row))) << "row " << row + 1;
    }
  }
  EXPECT_EQ(row, kRows);
}

// A label whose last character begins in its column and ends a little past it prints whole
// on its own page: the column it only reaches into holds nothing of it, so it is neither
// in the printed range nor a page. Page 1's last column is J; C's width is 11 as a file
// gives it; J is 68 units wide, so that the label's last character begins in J in
// the printing face's widths.
TEST(PrintOverflow, AColumnTheTextOnlyReachesIntoIsNotPrinted) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  struct Case {
    const char* name;
    const char* cell;
    const char* text;
    float width;         // the cell's column, sheet units
    const char* reach;   // the last column the text may pull in
  };
  const Case cases[] = {
      {"the last character of a label in J", "J1", "text 5000-9", 64, "J1"},
      {"a word in C at width 9", "C1", "KYC Status", 68, "C1"},
      {"a word in C at width 10", "C1", "KYC Status", 75, "C1"},
      {"a word in C at width 11", "C1", "KYC Status", 82, "C1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Agent a;
    a.sheet_mut().set_value(at("A1"), "start");
    a.sheet_mut().set_value(at(c.cell), c.text);
    model::features::LineInfo width;
    width.size = c.width;
    a.sheet_mut().cols.set(at(c.cell).col, width);
    const auto range = engine::paper::print_range(a.wb(), a.sheet());
    ASSERT_TRUE(range);
    EXPECT_EQ(range->end.col, at(c.reach).col);
    const std::string path = dir.at("out.pdf");
    EXPECT_EQ(a.ok("file.exportPdf", {{"path", path}})["pages"], 1);
    EXPECT_EQ(a.ok("file.printPreview")["pages"], 1);
    const auto pages = pages_of(path);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(squeeze(pages[0]).find(squeeze(c.text)), std::string::npos) << pages[0];
  }
}

// Column J of a long sheet holds labels a character or two wider than J, every other
// column a label held by its neighbour: no page is blank, the preview counts the pages the
// PDF holds, and every label of J prints whole on J's page.
TEST(PrintOverflow, ALongSheetWhoseTextsReachPastItsLastColumnPrintsNoBlankPage) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  constexpr std::uint32_t kRows = 5000;
  TempDir dir;
  Agent a;
  auto& sheet = a.sheet_mut();
  auto text = [](std::uint32_t r, std::uint32_t c) { return "text " + std::to_string(r + 1) + "-" + std::to_string(c); };
  for (std::uint32_t r = 0; r < kRows; ++r)
    for (std::uint32_t c = 0; c < 10; ++c) sheet.set_value({r, c}, text(r, c));
  // J a little wider than the others: the four-digit labels' last character begins in J
  // and ends past it.
  model::features::LineInfo j;
  j.size = 70;
  sheet.cols.set(9, j);
  const std::string path = dir.at("long.pdf");
  const json r = a.ok("file.exportPdf", {{"path", path}});
  const std::size_t pages = r["pages"].get<std::size_t>();
  EXPECT_EQ(pages, 112u);  // 45 rows a page, A:J on each
  EXPECT_EQ(a.ok("file.printPreview")["pages"], pages);
  const auto inked = inked_pages(dir, path);
  EXPECT_EQ(inked.size(), pages);
  for (std::size_t i = 0; i < inked.size(); ++i) EXPECT_TRUE(inked[i]) << "page " << i + 1 << " is blank";
  const std::string all = squeeze(shell("pdftotext '" + path + "' -"));
  for (std::uint32_t row = 0; row < kRows; ++row)
    ASSERT_NE(all.find(squeeze(text(row, 9))), std::string::npos) << "row " << row + 1;
}

// A Hindi label running past page 1's last column: each cluster prints whole on the page
// where it starts, so the text layer holds each character once, and page 2 shows no sliver
// of a glyph begun on page 1.
TEST(PrintOverflow, ShapedClustersPrintWholeOnThePageWhereTheyStart) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  if (!fs::exists("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"))
    GTEST_SKIP() << "Noto Sans Devanagari is not installed";
  const std::string label = "हिन्दी में लिखा हुआ यह लंबा वाक्य अगले पन्ने तक जाता है और वहीं ख़त्म होता है";
  TempDir dir;
  Agent a;
  a.sheet_mut().set_value(at("A1"), "start");
  a.sheet_mut().set_value(at("J5"), label);
  const std::string path = dir.at("hindi.pdf");
  a.ok("file.exportPdf", {{"path", path}});
  const auto pages = pages_of(path);
  ASSERT_EQ(pages.size(), 2u);
  std::string joined;
  for (const auto& page : pages)
    for (const auto& line : lines_of(page))
      if (line != "start") joined += line;
  EXPECT_EQ(joined, squeeze(label));
  // Page 2 starts at K, at the left margin (50.4 points): its words start there or right of
  // it, and no ink lies left of its first word.
  const auto second = words(path, 2);
  ASSERT_FALSE(second.empty());
  double first = 1e9;
  for (const Word& w : second) {
    EXPECT_GE(w.x0, 50.4 - 0.05) << w.text;
    first = std::min(first, w.x0);
  }
  const Pixmap p = raster(dir, path, 2, 144);
  ASSERT_GT(p.width, 0);
  const int top = static_cast<int>(2 * (54 + 15 * 4)), bottom = top + 30;
  EXPECT_TRUE(inked(p, static_cast<int>(2 * first), top, static_cast<int>(2 * first) + 40, bottom));
  EXPECT_FALSE(inked(p, 0, top, static_cast<int>(2 * first) - 2, bottom));
}

// ---- Lines of every direction at their window and at a page's edge -----------------

std::u32string letters(std::string_view t) {
  std::u32string out;
  for (std::size_t i = 0; i < t.size();) {
    const char32_t c = core::text::next_cp(t, i);
    if (c == U' ' || c == U'\n' || c == U'\f' || (c >= U'0' && c <= U'9') || pdf::grapheme::ignorable(c)) continue;
    out.push_back(c);
  }
  std::ranges::sort(out);
  return out;
}

// The letters each row of a page shows (rows at the default height from the top margin).
std::map<std::uint32_t, std::string> row_texts(const std::string& pdf, int page) {
  std::map<std::uint32_t, std::string> out;
  for (const Word& w : words(pdf, page)) {
    const double mid = (w.y0 + w.y1) / 2;
    if (mid < kTop) continue;
    out[static_cast<std::uint32_t>((mid - kTop) / kRowH)] += w.text;
  }
  return out;
}

// Whether `part`'s letters are among `whole`'s, each at most as often.
bool within(const std::u32string& part, const std::u32string& whole) {
  return std::ranges::includes(whole, part);
}

using model::style::HAlign;

struct Direction {
  const char* name;
  const char* text;
  bool rtl;  // the paragraph reads right to left
};
const Direction kDirections[] = {
    {"left to right with a Hebrew word", "Order ready שלום done today", false},
    {"left to right with Arabic, Arabic-Indic digits, an isolate and a mark",
     "Total: مرحبا ٤٢ \u2067עולם\u2069 end\u200F", false},
    {"right to left with Latin", "שלום Report עולם נפלא", true},
    {"Arabic", "مرحبا بالعالم الجميل جدا", true},
    {"Hebrew", "שלום עולם יפה מאוד מאוד", true},
};
// Distributed text is one centred line, as the window shows it.
const HAlign kAligns[] = {HAlign::General, HAlign::Left, HAlign::Right, HAlign::Center, HAlign::Distributed};

// The side a line spills to under an alignment: its effective alignment.
HAlign effective(HAlign h, bool rtl) { return h == HAlign::General ? (rtl ? HAlign::Right : HAlign::Left) : h; }

bool bidi_faces_installed() {
  return fs::exists("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf") &&
         fs::exists("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf");
}

// Every direction × alignment, one row each, in three situations: running into empty cells,
// cut by filled neighbours, crossing the edge between page 1 (A:J) and page 2. Every letter
// prints once (cut lines: only letters of the text, none twice, some), no page is blank,
// and a line crossing the edge prints on both pages.
TEST(PrintDirections, LinesPrintEachLetterOnceInEverySituation) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  if (!bidi_faces_installed()) GTEST_SKIP() << "Noto Sans Arabic or Hebrew missing";
  enum class Where { Free, Cut, Edge };
  for (const Where where : {Where::Free, Where::Cut, Where::Edge}) {
    SCOPED_TRACE(where == Where::Free ? "into empty cells" : where == Where::Cut ? "cut by neighbours" : "across the page edge");
    TempDir dir;
    Agent a;
    auto& sheet = a.sheet_mut();
    sheet.set_value(at("A45"), 1.0);  // the printed range starts at A
    std::vector<std::string> names;
    std::uint32_t row = 0;
    for (const Direction& d : kDirections)
      for (const HAlign h : kAligns) {
        const HAlign e = effective(h, d.rtl);
        // Page 1 ends after J: a line spilling right starts in J, one spilling left in K.
        const std::uint32_t col = where != Where::Edge ? 4 : e == HAlign::Right ? 10 : 9;
        sheet.set_value({row, col}, std::string(d.text));
        sheet.set_style({row, col}, style_with(a, [&](auto& st) { st.align.h = h; }));
        if (where == Where::Cut) {
          sheet.set_value({row, col - 2}, 7.0);
          sheet.set_value({row, col + 2}, 8.0);
        }
        names.push_back(std::string(d.name) + ", alignment " + std::to_string(static_cast<int>(h)));
        ++row;
      }
    const std::string path = dir.at("lines.pdf");
    const json r = a.ok("file.exportPdf", {{"path", path}});
    EXPECT_FALSE(r.contains("replaced")) << r;
    const int pages = r["pages"].get<int>();
    EXPECT_EQ(pages, where == Where::Edge ? 2 : 1);
    const auto inked = inked_pages(dir, path);
    for (std::size_t i = 0; i < inked.size(); ++i) EXPECT_TRUE(inked[i]) << "page " << i + 1 << " is blank";
    std::map<std::uint32_t, std::string> rows;
    std::map<std::uint32_t, int> pages_with;
    for (int page = 1; page <= pages; ++page)
      for (const auto& [at_row, text] : row_texts(path, page)) {
        rows[at_row] += text;
        ++pages_with[at_row];
      }
    row = 0;
    for (const Direction& d : kDirections)
      for (std::size_t k = 0; k < std::size(kAligns); ++k) {
        SCOPED_TRACE(names[row]);
        const auto want = letters(d.text), got = letters(rows[row]);
        EXPECT_FALSE(got.empty());
        if (where == Where::Cut) {
          EXPECT_TRUE(within(got, want)) << rows[row];
        } else {
          EXPECT_EQ(got, want) << rows[row];
        }
        if (where == Where::Edge) {
          EXPECT_EQ(pages_with[row], 2) << rows[row];
        }
        ++row;
      }
  }
}

// Justified text in every direction, with empty neighbours, cut by filled ones, and in the
// last column of a page: it wraps inside its cell as the window wraps it, so every letter
// prints once, on several lines, each word inside the cell, and nothing reaches the next page.
TEST(PrintDirections, JustifiedTextWrapsInsideItsCell) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  if (!bidi_faces_installed()) GTEST_SKIP() << "Noto Sans Arabic or Hebrew missing";
  std::vector<Direction> directions(std::begin(kDirections), std::end(kDirections));
  directions.push_back({"Latin", "Pack my box with five dozen liquor jugs", false});
  constexpr double kTall = 90;  // points: room for six lines
  enum class Where { Free, Cut, Edge };
  for (const Where where : {Where::Free, Where::Cut, Where::Edge}) {
    SCOPED_TRACE(where == Where::Free ? "empty neighbours" : where == Where::Cut ? "filled neighbours" : "the page's last column");
    TempDir dir;
    Agent a;
    auto& sheet = a.sheet_mut();
    const std::uint32_t col = where == Where::Edge ? 9 : 4;  // page 1 ends after J
    sheet.set_value({0, 0}, 1.0);  // the printed range starts at A
    model::features::LineInfo tall;
    tall.size = static_cast<float>(kTall / 0.75);
    for (std::uint32_t row = 0; row < directions.size(); ++row) {
      sheet.rows.set(row, tall);
      sheet.set_value({row, col}, std::string(directions[row].text));
      sheet.set_style({row, col}, style_with(a, [](auto& st) { st.align.h = HAlign::Justify; }));
      if (where == Where::Cut) {
        sheet.set_value({row, col - 1}, 7.0);
        sheet.set_value({row, col + 1}, "y");
      }
    }
    const std::string path = dir.at("justified.pdf");
    const json r = a.ok("file.exportPdf", {{"path", path}});
    EXPECT_FALSE(r.contains("replaced")) << r;
    EXPECT_EQ(r["pages"], 1);
    const double left = kLeft + kColW * col, right = left + kColW;
    std::map<std::uint32_t, std::string> rows;
    std::map<std::uint32_t, std::set<long>> baselines;
    for (const Word& w : words(path)) {
      const double mid = (w.y0 + w.y1) / 2;
      if (mid < kTop || w.text == "7" || w.text == "y" || w.text == "1") continue;
      const auto row = static_cast<std::uint32_t>((mid - kTop) / kTall);
      SCOPED_TRACE(w.text);
      EXPECT_GE(w.x0, left - 0.05);
      EXPECT_LE(w.x1, right + 0.05);
      // Boxes reach the faces' full ascent and descent, past the glyphs: their middles
      // stand inside the cell.
      EXPECT_GE(w.y0, kTop + kTall * row - 3);
      EXPECT_LE((w.y0 + w.y1) / 2, kTop + kTall * (row + 1));
      rows[row] += w.text;
      baselines[row].insert(std::lround(w.y1));
    }
    for (std::uint32_t row = 0; row < directions.size(); ++row) {
      SCOPED_TRACE(directions[row].name);
      EXPECT_EQ(letters(rows[row]), letters(directions[row].text)) << rows[row];
      EXPECT_GE(baselines[row].size(), 3u) << rows[row];
    }
  }
}

// A line whose last piece starts just inside its column and ends in the next one: that
// column holds nothing of it, so it is no page of its own and no page is blank. The column
// width is found where the line's pieces stop starting in the next column.
TEST(PrintDirections, ALineThatOnlyTouchesTheNextPageAddsNoPage) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  if (!bidi_faces_installed()) GTEST_SKIP() << "Noto Sans Arabic or Hebrew missing";
  const Direction touching[] = {
      kDirections[0], kDirections[2], kDirections[3], {"a Hebrew word of 8 letters", "שלוםעולם", true}};
  for (const Direction& d : touching)
    for (const HAlign h : kAligns) {
      SCOPED_TRACE(std::string(d.name) + ", alignment " + std::to_string(static_cast<int>(h)));
      const HAlign e = effective(h, d.rtl);
      // Page 1 holds A:B (a manual break before C): left and centred lines touch C from B,
      // right-aligned ones touch B from C.
      const CellRef cell = e == HAlign::Right ? at("C1") : at("B1");
      TempDir dir;
      Agent a;
      a.sheet_mut().print.col_breaks = {2};
      a.sheet_mut().set_value(at("A2"), 1.0);
      a.sheet_mut().set_value(cell, std::string(d.text));
      a.sheet_mut().set_style(cell, style_with(a, [&](auto& st) { st.align.h = h; }));
      const std::uint32_t other = e == HAlign::Right ? cell.col - 1 : cell.col + 1;
      // The narrowest width at which no piece starts in the other column, narrower ones
      // having some there: the line still reaches into it.
      float found = 0;
      {
        const engine::cmd::print::PrintFonts fonts(a.wb());
        bool reached = false;
        for (float width = 8; width < 600 && !found; width += 0.25f) {
          column_width(a, cell.col, width);
          const auto band = engine::paper::text_reach(a.wb(), 0, a.sheet(), cell, nullptr);
          if (band && band->first <= other && band->second >= other)
            reached = true;
          else if (reached)
            found = width;
        }
      }
      ASSERT_GT(found, 0.f);
      column_width(a, cell.col, found);
      const std::string path = dir.at("touch.pdf");
      const json r = a.ok("file.exportPdf", {{"path", path}});
      const int pages = r["pages"].get<int>();
      EXPECT_EQ(pages, cell == at("C1") ? 2 : 1) << "width " << found;
      EXPECT_EQ(a.ok("file.printPreview")["pages"], pages);
      const auto inked = inked_pages(dir, path);
      for (std::size_t i = 0; i < inked.size(); ++i) EXPECT_TRUE(inked[i]) << "page " << i + 1 << " is blank";
      std::string all;
      for (int page = 1; page <= pages; ++page) all += row_texts(path, page)[0];
      EXPECT_EQ(letters(all), letters(d.text)) << all;
    }
}

// ---- Pieces that are never cut ----------------------------------------------------

// A decomposed letter, Hangul in jamo, an emoji family (its parts joined by ZWJ), a flag and
// a skin tone: each one piece on paper. Spelled composed or decomposed it prints alike, and
// at a page's edge it prints whole on the page where it starts.
TEST(PrintClusters, SequencesPrintAsOnePieceAlikeAndWholeAtAPageEdge) {
  if (!poppler()) GTEST_SKIP() << "poppler-utils missing";
  if (!cell_faces_installed() || !fs::exists("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"))
    GTEST_SKIP() << "Carlito, Noto Sans CJK or Symbola is not installed";
  struct Case {
    const char* name;
    std::string typed;
    std::string composed;  // the same text composed, when it has such a spelling
    std::size_t pieces;    // of the typed text
  };
  const Case cases[] = {
      {"an accent typed after its letter", "Cafe\u0301", "Café", 4},
      {"Hangul in jamo", "\u1112\u1161\u11AB\u1100\u1173\u11AF", "한글", 2},
      {"an emoji family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "", 1},
      {"a flag", "\U0001F1E9\U0001F1EA", "", 1},
      {"a skin tone", "\U0001F44B\U0001F3FD", "", 1},
  };
  // Letters as read back, composed.
  auto nfc = [](std::string_view t) {
    std::u32string chars;
    for (std::size_t i = 0; i < t.size();) chars.push_back(core::text::next_cp(t, i));
    std::string out;
    for (char32_t ch : pdf::grapheme::composed(chars)) core::text::append_utf8(out, ch);
    return letters(out);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One piece a letter with its marks, a syllable, a sequence.
    {
      Agent a;
      const engine::cmd::print::PrintFonts fonts(a.wb());
      const pdf::Font face = engine::cmd::print::PrintFonts::cell(a.wb().styles.get(0).font.name, false, false);
      const auto parts = pdf::clusters(face, "ab " + c.typed, 11);
      EXPECT_EQ(parts.size(), 3 + c.pieces);
    }
    // Alike: both spellings rendered in rows 1 and 3 of a wide column, pixel for pixel.
    if (!c.composed.empty()) {
      TempDir dir;
      Agent a;
      column_width(a, 0, 300);
      a.sheet_mut().set_value(at("A1"), c.typed);
      a.sheet_mut().set_value(at("A3"), c.composed);
      const std::string path = dir.at("alike.pdf");
      a.ok("file.exportPdf", {{"path", path}});
      const Pixmap px = raster(dir, path, 1, 144);
      ASSERT_GT(px.width, 0);
      const int x0 = static_cast<int>(2 * kLeft), x1 = static_cast<int>(2 * (kLeft + 0.75 * 300));
      const int y0 = static_cast<int>(2 * kTop), rows = static_cast<int>(2 * kRowH), shift = static_cast<int>(4 * kRowH);
      int differ = 0, ink = 0;
      for (int y = y0; y < y0 + rows; ++y)
        for (int x = x0; x < x1; ++x) {
          differ += px.at(x, y) != px.at(x, y + shift);
          ink += px.at(x, y)[0] < 128;
        }
      EXPECT_GT(ink, 0);
      EXPECT_EQ(differ, 0);
      EXPECT_EQ(nfc(pages_of(path)[0]), nfc(c.composed + c.composed));
    }
    // Whole at a page's edge: B's right edge (page 1's last) falls in the middle of the
    // last piece, and the tail after it starts on page 2.
    {
      TempDir dir;
      Agent a;
      const std::string text = "ab " + c.typed + " tail";
      a.sheet_mut().print.col_breaks = {2};  // page 1 holds A:B
      a.sheet_mut().set_value(at("A2"), 1.0);
      a.sheet_mut().set_value(at("B1"), text);
      double mid = 0;
      {
        const engine::cmd::print::PrintFonts fonts(a.wb());
        const pdf::Font face = engine::cmd::print::PrintFonts::cell(a.wb().styles.get(0).font.name, false, false);
        for (const auto& part : pdf::clusters(face, text, 11))
          if (part.end == 3 + c.typed.size()) mid = part.x + part.width / 2;
      }
      ASSERT_GT(mid, 0);
      column_width(a, 1, static_cast<float>((1.5 + mid) / 0.75));
      const std::string path = dir.at("edge.pdf");
      EXPECT_EQ(a.ok("file.exportPdf", {{"path", path}})["pages"], 2);
      const auto pages = pages_of(path);
      ASSERT_EQ(pages.size(), 2u);
      EXPECT_EQ(nfc(pages[0]), nfc("ab" + c.typed)) << pages[0];
      EXPECT_EQ(nfc(pages[1]), nfc("tail")) << pages[1];
    }
  }
}

// ---- Faces for every script the window draws ---------------------------------------

// Each script the window draws from an installed face prints in it, nothing replaced; a
// character no face has prints as the box the window shows, and the result counts it.
TEST(PrintScripts, EveryScriptTheWindowDrawsPrintsAndTheRestAreBoxesCounted) {
  if (!poppler() || !has_tool("pdffonts -v")) GTEST_SKIP() << "poppler-utils missing";
  const char* texts[] = {"Ethiopic ሰላም",     "Sinhala සිංහල",  "Khmer ភាសាខ្មែរ", "Myanmar မြန်မာ",
                         "Tibetan བོད་ཡིག", "Ol Chiki ᱚᱛᱟᱝ", "Cuneiform 𒀀𒀁",  "Linear B 𐀀𐀁"};
  TempDir dir;
  Agent a;
  column_width(a, 0, 50);
  // What the window draws: a character a face of the cell's chain or of the machine has.
  std::size_t boxes = 0;
  {
    const engine::cmd::print::PrintFonts fonts(a.wb());
    const pdf::Font cell = engine::cmd::print::PrintFonts::cell("Calibri", false, false);
    auto drawn = [&](char32_t ch) {
      for (const auto& face : cell.chain->faces)
        if (face->glyph(ch)) return true;
      return engine::fonts::machine_face(ch, true).coverage == engine::fonts::Coverage::Face;
    };
    std::uint32_t row = 0;
    for (const char* t : texts) {
      for (std::size_t i = 0; i < std::strlen(t);) {
        const char32_t ch = core::text::next_cp(t, i);
        if (ch > U' ' && !pdf::grapheme::ignorable(ch) && !drawn(ch)) ++boxes;
      }
      a.sheet_mut().set_value({row, 0}, std::string(t));
      row += 2;
    }
  }
  EXPECT_EQ(boxes, 0u) << "a script the window would draw as boxes";
  const std::uint32_t row = 2 * static_cast<std::uint32_t>(std::size(texts));
  // Private use: no installed face has it.
  ASSERT_EQ(engine::fonts::machine_face(0x10FFFD, true).coverage, engine::fonts::Coverage::None);
  a.sheet_mut().set_value({row, 0}, "box \U0010FFFD\U0010FFFC");
  const std::string path = dir.at("scripts.pdf");
  const json r = a.ok("file.exportPdf", {{"path", path}});
  EXPECT_EQ(r.value("replaced", 0), boxes + 2) << r;
  EXPECT_EQ(std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()), 0);
  const std::string all = shell("pdftotext '" + path + "' -");
  for (const char* t : texts) EXPECT_NE(all.find(t), std::string::npos) << t << "\n" << all;
  // The boxed characters keep their text for search and copy, and their cell holds ink.
  EXPECT_NE(all.find("\U0010FFFD\U0010FFFC"), std::string::npos) << all;
  const Pixmap px = raster(dir, path);
  ASSERT_GT(px.width, 0);
  const int top = static_cast<int>(kTop + kRowH * row);
  const double box_x = kLeft + kPad + pdf::text_width(pdf::Font{0}, "box ", 11) * 0.9;
  EXPECT_TRUE(inked(px, static_cast<int>(box_x), top + 2, static_cast<int>(kLeft + 0.75 * 50) - 1, top + 13));
  // The faces the window found print the scripts: faces made for them embedded.
  const std::string fonts = shell("pdffonts '" + path + "'");
  for (const char* face :
       {"Ethiopic", "Sinhala", "Khmer", "Myanmar", "Tibetan", "OlChiki", "Cuneiform", "LinearB"}) {
    EXPECT_NE(fonts.find(face), std::string::npos) << face << "\n" << fonts;
  }
}

}  // namespace
}  // namespace print_pdf_test
