// Text on screen as paper prints it: every installed family draws a line of many scripts
// in the faces, at the size and in the weight the PDF shows; and the memory kept for the
// glyphs of ever new texts stays within its budget and is given back when the text goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <numeric>
#include <random>
#include <set>
#include <sstream>

#include "core/text.h"
#include "mixed_text.h"
#include "person.h"
#include "program.h"
#include "ui/platform/image.h"

namespace {

using namespace window_program;
using namespace std::chrono_literals;

void start_shown(Program& p) {
  ASSERT_TRUE(p.started()) << "TALLYMOR_EXE must name the program";
  ASSERT_TRUE(p.connect()) << p.stderr_text();
  ASSERT_TRUE(until([&] { return p.call("ui.inspect")["result"]["grid"].is_array(); }));
}

json execute(Program& p, const char* command, json params) {
  json r = p.call("engine.execute", {{"command", command}, {"params", std::move(params)}});
  EXPECT_EQ(r["ok"], true) << command << " " << r.dump().substr(0, 300);
  return r;
}

void quit_shown(Program& p) {
  EXPECT_TRUE(p.alive()) << p.stderr_text();
  EXPECT_EQ(p.stderr_text().find("Assertion"), std::string::npos) << p.stderr_text();
  EXPECT_EQ(p.call("app.quit", {{"force", true}})["ok"], true);
  EXPECT_EQ(p.wait_exit(20s), 0);
}

// Rounds of 40 cells of 125 characters none of the round's other cells has, of many
// scripts, at sizes from 7 to 14 points: either each character set always at one size
// (56 sets, the size stepping with the round), or 8 sets met at every size in turn, so
// that each character comes back at sizes it was not drawn at before, also wrapped into
// tall rows so that every character of a cell is on screen. Resident memory
// stays within 64 MB of the start throughout and comes back to within 10 % of it once the
// text is cleared.
TEST(WindowTextMemory, GlyphRoundsStayWithinTheBudgetAndClearingGivesItBack) {
  if (!kMemoryBounds) GTEST_SKIP() << "memory bounds hold in optimised builds on the system's allocator";
  // The characters the glyph benchmark draws.
  const std::vector<char32_t> pool = bench_text::glyph_pool();
  constexpr int kPer = 5000, kCells = 40;
  struct Case {
    const char* name;
    int rounds, sets;
    int (*size)(int round);
    bool wrap = false;
  };
  const Case cases[] = {
      {"each set at one size", 150, 56, [](int round) { return 7 + round % 8; }},
      {"every set at every size", 60, 8, [](int round) { return 7 + (round + round / 8) % 8; }},
      // Wrapped into tall rows, every character of a cell is drawn, not the line's first.
      {"every set at every size, wrapped", 60, 8, [](int round) { return 7 + (round + round / 8) % 8; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    start_shown(p);
    execute(p, "home.columnWidth", {{"cols", "A:A"}, {"width", 250}});
    if (c.wrap) execute(p, "home.wrapText", {{"range", "A1:A40"}, {"on", true}});
    for (int i = 0; i < 3; ++i) p.call("ui.inspect");
    const double before = p.resident_mb();
    double most = before;
    for (int round = 0; round < c.rounds; ++round) {
      const std::size_t from = static_cast<std::size_t>(round % c.sets) * kPer;
      json values = json::array();
      for (int cell = 0; cell < kCells; ++cell) {
        std::string text;
        for (int i = 0; i < kPer / kCells; ++i)
          core::text::append_utf8(text, pool[(from + static_cast<std::size_t>(cell * (kPer / kCells) + i)) % pool.size()]);
        values.push_back(json::array({text}));
      }
      execute(p, "range.setValues", {{"range", "A1"}, {"values", values}});
      execute(p, "home.fontSize", {{"range", "A1:A40"}, {"size", c.size(round)}});
      // Frames until every glyph asked for is drawn.
      json seen;
      for (int i = 0; i < 3; ++i) seen = p.call("ui.inspect")["result"]["textMemory"];
      const double now = p.resident_mb();
      most = std::max(most, now);
      if (std::getenv("TALLYMOR_TEXT_MEMORY_ROUNDS"))
        std::printf("  round %d: %.0f MB %s\n", round, now, seen.dump().c_str());
      EXPECT_LE(now - before, 64) << "round " << round << ": " << before << " MB at the start, " << now << " MB now";
      if (now - before > 64) break;
    }
    execute(p, "edit.clearAll", {{"range", "A1:A40"}});
    // What no frame draws any more is given back a few seconds later.
    const bool back = until(
        [&] {
          p.call("ui.inspect");
          return p.resident_mb() <= before * 1.1;
        },
        20s);
    EXPECT_TRUE(back) << before << " MB at the start, " << p.resident_mb() << " MB after clearing";
    std::printf("  %s: resident memory %.0f MB at the start, %.0f MB at most, %.0f MB after clearing\n", c.name, before,
                most, p.resident_mb());
    quit_shown(p);
  }
}

// Ink of a picture's box: the rows and columns with dark pixels, and how much dark.
struct RowInk {
  int top = -1, bottom = -1, left = -1, right = -1;
  double mass = 0;
  int height() const { return top < 0 ? 0 : bottom - top + 1; }
  int width() const { return left < 0 ? 0 : right - left + 1; }
};

RowInk ink_of(const ui::platform::Image& img, int x0, int y0, int x1, int y1) {
  RowInk out;
  for (int y = std::max(y0, 0); y < std::min(y1, img.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, img.width); ++x) {
      const std::uint8_t* q = &img.rgba[static_cast<std::size_t>((y * img.width + x) * 4)];
      const int lum = (q[0] * 3 + q[1] * 6 + q[2]) / 10;
      if (lum >= 160) continue;
      out.mass += (255.0 - lum) / 255.0;
      if (out.top < 0) out.top = y;
      out.bottom = y;
      out.left = out.left < 0 ? x : std::min(out.left, x);
      out.right = std::max(out.right, x);
    }
  return out;
}

std::optional<ui::platform::Image> load_png(const fs::path& file) {
  const std::string bytes = slurp(file);
  auto img = ui::platform::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!img) return std::nullopt;
  return std::move(*img);
}

// The window once every glyph asked for is drawn (two screenshots in a row agree).
std::optional<ui::platform::Image> settled_screen(Program& p) {
  std::optional<ui::platform::Image> last;
  for (int attempt = 0; attempt < 30; ++attempt) {
    const fs::path file = p.home() / "shot.png";
    if (p.call("ui.screenshot", {{"path", file.string()}})["ok"] != true) return std::nullopt;
    auto img = load_png(file);
    if (!img) return std::nullopt;
    if (last && last->rgba == img->rgba) return img;
    last = std::move(img);
  }
  return last;
}

// Each installed family, regular and bold, in a row of its own: on screen the sample
// shows no "?" where paper prints letters (its ink as wide as the PDF's), as tall as the
// PDF prints it at the same scale, and bold heavier than regular by as much as on paper.
TEST(WindowFaces, EachInstalledFamilyDrawsTheSampleAsThePdfPrintsIt) {
  if (std::system("pdftoppm -v >/dev/null 2>&1") != 0 || std::system("pdftotext -v >/dev/null 2>&1") != 0 ||
      std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0)
    GTEST_SKIP() << "pdftoppm, pdftotext or openpyxl is not installed";
  std::set<std::string> names;
  std::istringstream listed(run_tool("fc-list", {":", "family"}));
  for (std::string line; std::getline(listed, line);) {
    const std::string name = line.substr(0, line.find(','));
    if (!name.empty() && core::text::valid_utf8(name)) names.insert(name);
  }
  ASSERT_FALSE(names.empty());
  const std::vector<std::string> families(names.begin(), names.end());
  constexpr double kRow = 30;           // points
  constexpr double kColWidth = 420;     // the column's width, in pixels of 96 dpi
  constexpr double kCol = kColWidth * 72 / 96;  // points
  constexpr double kTop = 72, kLeft = 54;  // the file's margins
  const std::string sample = "Abc \u03A9\u03BC\u03AD\u03B3\u03B1 \u0416\u0443\u043A \u6771\u4EAC \uD55C\uAD6D "
                             "\u0645\u0631\u062D\u0628\u0627 \u05E9\u05DC\u05D5\u05DD \u0E44\u0E17\u0E22 42";

  Program p;
  const fs::path dir = p.home(), xlsx = dir / "faces.xlsx", pdf = dir / "faces.pdf";
  {
    std::ofstream list(dir / "families.txt");
    for (const auto& f : families) list << f << "\n";
  }
  std::ofstream(dir / "make.py") << R"(
import sys, openpyxl
from openpyxl.styles import Font
names = open(sys.argv[2], encoding='utf-8').read().splitlines()
wb = openpyxl.Workbook()
ws = wb.active
for i, name in enumerate(names):
    for bold in (0, 1):
        row = 2 * i + 1 + bold
        ws.cell(row=row, column=1, value=sys.argv[3]).font = Font(name=name, size=11, bold=bool(bold))
        ws.row_dimensions[row].height = float(sys.argv[4])
wb.save(sys.argv[1])
)";
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + (dir / "make.py").string() + "' '" + xlsx.string() + "' '" +
                         (dir / "families.txt").string() + "' '" + sample + "' " + std::to_string(kRow))
                            .c_str()),
            0);
  start_shown(p);
  execute(p, "file.open", {{"path", xlsx.string()}});
  execute(p, "home.columnWidth", {{"cols", "A:A"}, {"width", kColWidth}});
  execute(p, "selection.set", {{"range", "D1"}});
  execute(p, "file.exportPdf", {{"path", pdf.string()}});
  const int rows = static_cast<int>(2 * families.size());

  // Paper: the rows each page holds (one "Abc" a row), each page at the screen's scale.
  std::vector<int> per_page;
  const std::string boxes = run_tool("pdftotext", {"-bbox", pdf.string(), "-"});
  for (std::size_t at = boxes.find("<page"); at != std::string::npos; at = boxes.find("<page", at + 1)) {
    const std::size_t end = std::min(boxes.find("</page>", at), boxes.size());
    int n = 0;
    for (std::size_t w = boxes.find(">Abc</word>", at); w < end; w = boxes.find(">Abc</word>", w + 1)) ++n;
    per_page.push_back(n);
  }
  ASSERT_EQ(std::accumulate(per_page.begin(), per_page.end(), 0), rows) << "one row a family and style";
  // The grid at 100 % shows a point as 0.8 × 96/72 px (a row of 15 points is 16 px high):
  // paper is read at that scale, so both show the sample at one size.
  constexpr double k = 0.8 * 96.0 / 72;
  run_tool("pdftoppm", {"-png", "-r", std::to_string(72 * k), pdf.string(), (dir / "page").string()});
  std::vector<RowInk> paper;
  for (std::size_t page = 0; page < per_page.size(); ++page) {
    const int digits = per_page.size() >= 100 ? 3 : per_page.size() >= 10 ? 2 : 1;
    std::string number = std::to_string(page + 1);
    number.insert(0, static_cast<std::size_t>(std::max(0, digits - static_cast<int>(number.size()))), '0');
    const auto img = load_png(dir / ("page-" + number + ".png"));
    ASSERT_TRUE(img) << "page " << page + 1;
    for (int r = 0; r < per_page[page]; ++r)
      paper.push_back(ink_of(*img, static_cast<int>(kLeft * k) + 2, static_cast<int>((kTop + r * kRow) * k) + 1,
                             static_cast<int>((kLeft + kCol) * k) - 2, static_cast<int>((kTop + (r + 1) * kRow) * k) - 1));
  }

  // Screen: the rows from the top of the grid, the rows above hidden to bring the next in.
  const json grid = p.call("ui.inspect")["result"]["grid"];
  const int gx = static_cast<int>(grid[0].get<double>()), gy = static_cast<int>(grid[1].get<double>());
  const int gh = static_cast<int>(grid[3].get<double>());  // x, y, width, height
  const int shown = std::max(1, static_cast<int>(gh / (kRow * k)) - 1);
  std::vector<RowInk> screen;
  for (int first = 0; first < rows; first += shown) {
    if (first > 0) execute(p, "home.hideRows", {{"rows", "1:" + std::to_string(first)}});
    const auto img = settled_screen(p);
    ASSERT_TRUE(img);
    for (int r = 0; r < shown && first + r < rows; ++r)
      screen.push_back(ink_of(*img, gx + 2, gy + static_cast<int>(r * kRow * k) + 1, gx + static_cast<int>(kCol * k) - 2,
                              gy + static_cast<int>((r + 1) * kRow * k) - 1));
  }

  std::string wrong;
  for (int row = 0; row < rows; ++row) {
    const RowInk& s = screen[static_cast<std::size_t>(row)];
    const RowInk& d = paper[static_cast<std::size_t>(row)];
    const std::string who = families[static_cast<std::size_t>(row / 2)] + (row % 2 ? " bold" : "");
    auto say = [&](const std::string& what) { wrong += "\n  " + who + ": " + what; };
    if (d.height() == 0) continue;  // paper prints nothing to compare with
    if (s.height() == 0) {
      say("nothing drawn");
      continue;
    }
    if (std::abs(s.width() - d.width()) > std::max(6.0, 0.06 * d.width()))
      say("ink " + std::to_string(s.width()) + " px wide, on paper " + std::to_string(d.width()));
    if (std::abs(s.height() - d.height()) > std::max(2.0, 0.12 * d.height()))
      say("ink " + std::to_string(s.height()) + " px high, on paper " + std::to_string(d.height()));
    if (row % 2 == 1) {
      const RowInk& sr = screen[static_cast<std::size_t>(row - 1)];
      const RowInk& dr = paper[static_cast<std::size_t>(row - 1)];
      const double on_paper = dr.mass > 0 ? d.mass / dr.mass : 1, on_screen = sr.mass > 0 ? s.mass / sr.mass : 1;
      if (on_paper > 1.08 && on_screen < 1 + (on_paper - 1) / 2)
        say("bold " + std::to_string(on_screen) + " times the ink of regular, on paper " + std::to_string(on_paper));
    }
  }
  EXPECT_TRUE(wrong.empty()) << "of " << families.size() << " families:" << wrong;
  quit_shown(p);
}

}  // namespace
