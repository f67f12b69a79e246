// The grid at 100 % and the printed page decide alike whether a cell's text fits: the
// same number, the same "#" marks, the same General digits, the same wrapped lines. The
// page's text is read back with pdftotext; the test is skipped without poppler-utils.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/cell_fit.h"
#include "engine/paper.h"
#include "engine/session.h"
#include "model/workbook.h"
#include "ui/grid/geo.h"
#include "ui/grid/paint.h"
#include "ui/platform/painter.h"
#include "ui/theme.h"

#include "shell_output.h"

namespace {

namespace st = model::style;
using core::addr::CellRef;
using core::value::Value;
using nlohmann::json;
namespace fs = std::filesystem;

using test_shell::shell;

bool has_pdftotext() { return std::system("pdftotext -v >/dev/null 2>&1") == 0; }

std::string squeeze(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
  return out;
}

std::vector<std::string> nonblank_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = squeeze(text.substr(start, end - start));
    if (!line.empty()) out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

struct FitSheet {
  engine::Session session;
  FitSheet() { session.new_workbook(); }
  model::workbook::Workbook& wb() { return (*session.doc_mut())->workbook_mut(); }
  model::sheet::Sheet& sheet() { return *wb().sheet_mut(0); }

  ui::grid::Geo geo() { return ui::grid::Geo::create(*wb().sheet(0), {{0, 0}, {1200, 900}}, 0, 0); }

  // The text shapes the grid draws for one cell at 100 %, in drawing order.
  std::vector<ui::platform::TextShape> grid_shapes(CellRef at) {
    ui::platform::Painter painter;
    engine::cf::CfCache cf;
    const auto& s = *wb().sheet(0);
    auto g = geo();
    ui::grid::PaneInput in{g, wb(), 0, s, at.row, at.row, at.col, at.col, g.cells(), cf, ui::theme::Tokens::light()};
    ui::grid::paint_quadrant(painter, in);
    std::vector<ui::platform::TextShape> out;
    for (const auto& shape : painter.shapes())
      if (auto* t = std::get_if<ui::platform::TextShape>(&shape)) out.push_back(*t);
    return out;
  }

  // The texts the grid draws for one cell at 100 %, blanks dropped.
  std::vector<std::string> grid_texts(CellRef at) {
    std::vector<std::string> out;
    for (const auto& t : grid_shapes(at)) out.push_back(squeeze(t.text));
    return out;
  }

  // The page's lines of text, blanks dropped: one per row of a one-column sheet.
  std::vector<std::string> paper_lines() {
    const fs::path dir = fs::temp_directory_path() / ("tallymor_fit_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "fit.pdf").string();
    EXPECT_TRUE(session.run("file.exportPdf", json{{"path", path}})) << path;
    auto lines = nonblank_lines(shell("pdftotext -layout '" + path + "' -"));
    fs::remove_all(dir);
    return lines;
  }

  // Where each printed row stands: its page (from 0) and its top and bottom, in points.
  struct Place {
    std::size_t page = 0;
    double top = 0, bottom = 0;
  };
  std::map<std::uint32_t, Place> row_places() {
    const auto layouts = engine::paper::layouts(wb(), {});
    EXPECT_EQ(layouts.size(), 1u);
    std::map<std::uint32_t, Place> out;
    if (layouts.empty()) return out;
    const auto& lay = layouts[0];
    for (std::size_t p = 0; p < lay.pages.size(); ++p) {
      const auto band = lay.row_bands[lay.pages[p].first];
      double y = lay.margins[2];
      for (std::uint32_t r = band.first; r <= band.second; ++r) {
        const double h = 0.75 * lay.scale * sheet().row_height(r);
        out[r] = {p, y, y + h};
        y += h;
      }
    }
    return out;
  }

  // The pages' words and their boxes, in points from a page's top-left corner.
  struct Word {
    std::string text;
    double x0, x1, y0 = 0, y1 = 0;
    std::size_t page = 0;  // from 0
  };
  std::vector<Word> paper_words() {
    const fs::path dir = fs::temp_directory_path() / ("tallymor_fit_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "fit.pdf").string();
    EXPECT_TRUE(session.run("file.exportPdf", json{{"path", path}})) << path;
    const std::string boxes = shell("pdftotext -bbox '" + path + "' -");
    fs::remove_all(dir);
    std::vector<Word> out;
    std::size_t page = 0, next_page = boxes.find("<page ", boxes.find("<page ") + 1);
    for (std::size_t at = boxes.find("<word "); at != std::string::npos; at = boxes.find("<word ", at + 1)) {
      for (; next_page < at; next_page = boxes.find("<page ", next_page + 1)) ++page;
      auto attr = [&](const char* name) {
        const std::size_t p = boxes.find(std::string(name) + "=\"", at);
        return std::strtod(boxes.c_str() + p + std::strlen(name) + 2, nullptr);
      };
      const std::size_t open = boxes.find('>', at) + 1, close = boxes.find("</word>", open);
      out.push_back({boxes.substr(open, close - open), attr("xMin"), attr("xMax"), attr("yMin"), attr("yMax"), page});
    }
    return out;
  }
  // The words printed in a row's band, joined, each checked to lie between `left` and
  // `right` points.
  static std::string printed_in(const std::vector<Word>& words, const Place& row, double left, double right) {
    std::string printed;
    for (const auto& w : words) {
      const double mid = (w.y0 + w.y1) / 2;
      if (w.page != row.page || mid < row.top || mid > row.bottom) continue;
      printed += w.text;
      EXPECT_GE(w.x0, left - 0.05) << w.text;
      EXPECT_LE(w.x1, right + 0.05) << w.text;
    }
    return printed;
  }

};

struct Face {
  const char* name;
  float size;
};
constexpr Face kFaces[] = {{"Calibri", 11}, {"Arial", 10}, {"Times New Roman", 12}};

// Column widths in sheet units (pixels at 100 %): a narrow column, the widths a 6.43 and an
// 8.43 column take in a file (as written, and as shown with the cell margins added), the
// default width, and a wide one.
constexpr float kWidths[] = {30, 45, 50, 59, 64, 100};

struct Number {
  const char* format;
  double value;
};
const Number kNumbers[] = {
    {"General", 12345678},
    {"General", 123456789},
    {"General", 1234.5678},
    {"General", -0.000123456},
    {"\"$\"#,##0.00", 6959.8},
    {"$#,##0.00", 1234.5},
    {"#,##0", 1234567},
    {"_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)", 6960},
    {"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)", 1234.5},
    {"0.00%", 0.123456},
    {"0.00E+00", 123456789},
};

st::StyleId style_of(model::workbook::Workbook& wb, const Face& f, const char* format, bool wrap = false) {
  st::Style s = wb.styles.get(0);
  s.font.name = f.name;
  s.font.size = f.size;
  s.num_fmt = st::NumFmt::create(format);
  s.align.wrap = wrap;
  return wb.styles.intern(s);
}

TEST(GridPaperFit, NumbersShowTheSameTextOnScreenAndOnPaper) {
  if (!has_pdftotext()) GTEST_SKIP() << "poppler-utils missing";
  for (const Face& face : kFaces)
    for (float width : kWidths) {
      SCOPED_TRACE(std::string(face.name) + " in a column " + std::to_string(width) + " wide");
      FitSheet book;
      book.sheet().cols.update(0, 0, [&](model::features::LineInfo& l) { l.size = width; });
      std::vector<std::string> shown;
      for (std::uint32_t r = 0; r < std::size(kNumbers); ++r) {
        book.sheet().set_value({r, 0}, Value::number(kNumbers[r].value));
        book.sheet().set_style({r, 0}, style_of(book.wb(), face, kNumbers[r].format));
      }
      for (std::uint32_t r = 0; r < std::size(kNumbers); ++r) {
        auto texts = book.grid_texts({r, 0});
        ASSERT_EQ(texts.size(), 1u) << kNumbers[r].format;
        shown.push_back(texts[0]);
      }
      EXPECT_EQ(book.paper_lines(), shown);
    }
}

// The cells of the report that started this: what both must show.
TEST(GridPaperFit, NumbersThatFitTheirColumnShowOnBoth) {
  if (!has_pdftotext()) GTEST_SKIP() << "poppler-utils missing";
  struct Case {
    Face face;
    float width;
    Number number;
    const char* shown;
  } cases[] = {
      {{"Arial", 10}, 45, {"_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)", 6960}, "6,960"},
      {{"Arial", 10}, 59, {"\"$\"#,##0.00", 6959.8}, "$6,959.80"},
      {{"Arial", 10}, 50, {"_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)", 6960}, "6,960"},
      {{"Arial", 10}, 64, {"\"$\"#,##0.00", 6959.8}, "$6,959.80"},
      {{"Calibri", 11}, 64, {"$#,##0.00", 1234.5}, "$1,234.50"},
      {{"Calibri", 11}, 64, {"#,##0", 1234567}, "1,234,567"},
      {{"Calibri", 11}, 64, {"General", 12345678}, "12345678"},
      {{"Calibri", 11}, 64, {"#,##0.00", 1234567.891}, "########"},
  };
  FitSheet book;
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    book.sheet().cols.update(i, i, [&](model::features::LineInfo& l) { l.size = c.width; });
    book.sheet().set_value({i, i}, Value::number(c.number.value));
    book.sheet().set_style({i, i}, style_of(book.wb(), c.face, c.number.format));
  }
  std::vector<std::string> expected;
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(book.grid_texts({i, i}), std::vector<std::string>{cases[i].shown}) << cases[i].shown;
    expected.push_back(cases[i].shown);
  }
  EXPECT_EQ(book.paper_lines(), expected);
}

TEST(GridPaperFit, WrappedLabelsBreakIntoTheSameLines) {
  if (!has_pdftotext()) GTEST_SKIP() << "poppler-utils missing";
  const char* labels[] = {"Name in Chinese (if applicable):", "Business Telephone:",
                          "a label of several words that wraps over a few lines", "Unbreakablewordlongerthanitscell"};
  for (const Face& face : kFaces)
    for (float width : {64.f, 100.f, 140.f}) {
      SCOPED_TRACE(std::string(face.name) + " in a column " + std::to_string(width) + " wide");
      for (const char* label : labels) {
        SCOPED_TRACE(label);
        FitSheet book;
        book.sheet().cols.update(0, 0, [&](model::features::LineInfo& l) { l.size = width; });
        book.sheet().rows.update(0, 0, [&](model::features::LineInfo& l) { l.size = 200; });
        book.sheet().set_value({0, 0}, Value::text(label));
        book.sheet().set_style({0, 0}, style_of(book.wb(), face, "General", true));
        EXPECT_EQ(book.paper_lines(), book.grid_texts({0, 0}));
      }
    }
}

// A label held in its cell by a neighbour's value: in a column just wide enough for it by the
// fit's widths it shows whole on screen and on paper; a pixel narrower, it is cut on both.
TEST(GridPaperFit, LabelsWholeOnScreenAreWholeOnPaper) {
  if (!has_pdftotext()) GTEST_SKIP() << "poppler-utils missing";
  // Column A starts at the default left margin of 0.7 inches; a sheet unit is 0.75 points.
  constexpr double kLeft = 50.4;
  const char* labels[] = {"Business Telephone:", "Name in Chinese (if applicable):", "Total"};
  for (const Face& face : kFaces)
    for (const char* label : labels)
      for (const bool whole : {true, false}) {
        SCOPED_TRACE(std::string(face.name) + ": " + label + (whole ? ", whole" : ", a pixel short"));
        FitSheet book;
        const pdf::Font f = engine::cell_fit::face(face.name, false, false);
        const double px = std::round(engine::cell_fit::width(f, label, face.size) * 4 / 3);
        // The room is the column less a pixel on each side.
        const auto units = static_cast<float>(px + 2 - (whole ? 0 : 1));
        book.sheet().cols.update(0, 0, [&](model::features::LineInfo& l) { l.size = units; });
        book.sheet().set_value({0, 0}, Value::text(label));
        book.sheet().set_style({0, 0}, style_of(book.wb(), face, "General"));
        book.sheet().set_value({0, 1}, Value::number(7));  // at B's far side

        const auto cell = book.geo().cell_rect(book.sheet(), 0, 0);
        const auto shapes = book.grid_shapes({0, 0});
        ASSERT_EQ(shapes.size(), 1u);
        const bool screen_whole =
            shapes[0].pos.x >= cell.min.x - 0.01f && shapes[0].pos.x + shapes[0].width <= cell.max.x + 0.01f;
        // The label's words, without the neighbour's 7: all of them, inside the column.
        double from = 1e9, to = -1e9;
        std::string words;
        for (const auto& w : book.paper_words())
          if (w.text != "7") {
            words += w.text;
            from = std::min(from, w.x0);
            to = std::max(to, w.x1);
          }
        EXPECT_EQ(words, squeeze(label));
        const double right = kLeft + 0.75 * units;
        const bool paper_whole = from >= kLeft - 0.01 && to <= right + 0.01;
        EXPECT_EQ(screen_whole, whole) << shapes[0].pos.x << "+" << shapes[0].width << " in " << cell.min.x << ".."
                                       << cell.max.x;
        EXPECT_EQ(paper_whole, whole) << from << ".." << to << " in " << kLeft << ".." << right;
      }
}

// A label cut by a neighbour's value shows the same characters on screen and on paper, none
// of them partly: those the fit finds whole in the cell.
TEST(GridPaperFit, CutLabelsShowTheSameCharacters) {
  if (!has_pdftotext()) GTEST_SKIP() << "poppler-utils missing";
  const char* labels[] = {"Business Telephone:", "Name in Chinese (if applicable):", "Total amount due this month"};
  for (const Face& face : kFaces)
    for (const char* label : labels)
      for (const float width : {40.f, 64.f, 90.f})
        for (const bool right : {false, true}) {
          SCOPED_TRACE(std::string(face.name) + ": " + label + " in " + std::to_string(width) +
                       (right ? ", right-aligned" : ""));
          FitSheet book;
          // The label in B, a number in A and C on both its sides.
          book.sheet().cols.update(1, 1, [&](model::features::LineInfo& l) { l.size = width; });
          book.sheet().set_value({0, 0}, Value::number(1));
          book.sheet().set_value({0, 1}, Value::text(label));
          book.sheet().set_value({0, 2}, Value::number(3));
          st::Style s = book.wb().styles.get(style_of(book.wb(), face, "General"));
          if (right) s.align.h = st::HAlign::Right;
          book.sheet().set_style({0, 1}, book.wb().styles.intern(s));
          const auto shown = book.grid_texts({0, 1});
          ASSERT_EQ(shown.size(), 1u);
          const std::string whole = squeeze(label);
          // Cut: fewer characters than the label, and a run of it from the aligned side.
          EXPECT_LT(shown[0].size(), whole.size());
          EXPECT_TRUE(right ? whole.ends_with(shown[0]) : whole.starts_with(shown[0])) << shown[0];
          EXPECT_EQ(book.paper_lines(), std::vector<std::string>{"1" + shown[0] + "3"});
        }
}

// Rows fitted to wrapped texts show every line whole, on screen and on paper alike: the
// fit, the grid and the page stand lines the same height apart. Seen before as the last
// line of a four-line cell printing as a sliver under the next row.
TEST(GridPaperFit, AutoFittedRowsShowEveryLineOnScreenAndOnPaper) {
  if (!has_pdftotext()) GTEST_SKIP() << "poppler-utils missing";
  const char* kWords[] = {"yarrow", "heath", "basil", "amber", "grove", "kelp",  "quick", "marsh", "tide", "willow",
                          "cedar",  "moss",  "flint", "brook", "ember", "fern",  "lark",  "dune",  "reed", "thistle"};
  constexpr float kSizes[] = {10, 11, 12, 14, 16, 18, 20, 24};
  // Up to the most words a 24-point row holds under the height limit in this column.
  constexpr int kCounts[] = {6, 9, 12, 15, 18};
  constexpr const char* kFacesNamed[] = {"Calibri", "Arial"};
  constexpr std::uint32_t kRows = 80;
  for (const auto v : {st::VAlign::Top, st::VAlign::Bottom}) {
    SCOPED_TRACE(v == st::VAlign::Top ? "top" : "bottom");
    FitSheet book;
    ASSERT_TRUE(book.session.run("home.columnWidth", json{{"cols", "B:B"}, {"chars", 24}}));
    std::vector<std::string> texts;
    for (std::uint32_t i = 0; i < kRows; ++i) {
      const int n = kCounts[i % 5];
      std::string text = "R" + std::to_string(i + 1) + "q";
      for (int w = 1; w < n - 1; ++w) text += std::string(" ") + kWords[(i * 7 + static_cast<std::uint32_t>(w)) % 20];
      text += " r" + std::to_string(i + 1);
      st::Style s = book.wb().styles.get(0);
      s.font.name = kFacesNamed[i / 40];
      s.font.size = kSizes[(i / 5) % 8];
      s.align.wrap = true;
      s.align.v = v;
      book.sheet().set_value({i, 1}, Value::text(text));
      book.sheet().set_style({i, 1}, book.wb().styles.intern(s));
      texts.push_back(std::move(text));
    }
    ASSERT_TRUE(book.session.run("home.autofitRowHeight", json{{"rows", "1:80"}}));

    auto places = book.row_places();
    const auto words = book.paper_words();
    std::size_t fitted = 0;
    for (std::uint32_t r = 0; r < kRows; ++r) {
      SCOPED_TRACE("B" + std::to_string(r + 1) + ": " + texts[r]);
      ASSERT_TRUE(places.contains(r));
      const FitSheet::Place& at = places[r];
      fitted += book.sheet().row_height(r) > book.sheet().default_row_height;
      ASSERT_LT(book.sheet().row_height(r), 546.f) << "a row at the height limit cannot hold its text";
      // The row's words on paper: those standing mostly in it, each wholly inside it.
      std::string printed;
      std::vector<double> baselines;
      for (const auto& w : words) {
        const double mid = (w.y0 + w.y1) / 2;
        if (w.page != at.page || mid < at.top || mid > at.bottom) continue;
        printed += w.text;
        EXPECT_GE(w.y0, at.top - 0.05) << w.text;
        EXPECT_LE(w.y1, at.bottom + 0.05) << w.text;
        if (baselines.empty() || std::abs(baselines.back() - w.y1) > 0.5) baselines.push_back(w.y1);
      }
      EXPECT_EQ(printed, squeeze(texts[r]));

      // The window at 100 %, scrolled to the row: the same lines, each whole in the row.
      float scroll = 0;
      for (std::uint32_t q = 0; q < r; ++q) scroll += book.sheet().row_height(q);
      const auto g = ui::grid::Geo::create(book.sheet(), {{0, 0}, {1200, 900}}, 0, scroll);
      const auto cell = g.cell_rect(book.sheet(), r, 1);
      ui::platform::Painter painter;
      engine::cf::CfCache cf;
      ui::grid::PaneInput in{g, book.wb(), 0, book.sheet(), r, r, 1, 1, g.cells(), cf, ui::theme::Tokens::light()};
      ui::grid::paint_quadrant(painter, in);
      std::string shown;
      std::size_t whole = 0;
      for (const auto& shape : painter.shapes())
        if (auto* t = std::get_if<ui::platform::TextShape>(&shape)) {
          shown += squeeze(t->text);
          whole += t->pos.y >= cell.min.y - 0.01f && t->pos.y + t->size <= cell.max.y + 0.01f;
        }
      EXPECT_EQ(shown, squeeze(texts[r]));
      EXPECT_EQ(whole, baselines.size()) << "lines whole in the window against lines printed";
    }
    EXPECT_GT(fitted, kRows / 2) << "the sweep's rows grow to their texts";
  }
}

// A text shrunk to fit shows every character inside its cell, on screen and on paper, at a
// print area's right edge where nothing lies beyond it: General and indented, left and
// right aligned. Seen before as "…five 19" showing as "…five 1" on both.
TEST(GridPaperFit, ShrunkTextsShowEveryCharacterInTheirCell) {
  if (!has_pdftotext()) GTEST_SKIP() << "poppler-utils missing";
  const char* kTexts[] = {"Total for quarter five 19", "Line item five 19", "Net of returns, week 27", "Σύνολο five 19"};
  struct Look {
    st::HAlign h;
    std::uint8_t indent;
  };
  constexpr Look kLooks[] = {{st::HAlign::General, 0}, {st::HAlign::Left, 1},  {st::HAlign::Left, 2},
                             {st::HAlign::Right, 0},   {st::HAlign::Right, 1}, {st::HAlign::Center, 0}};
  // Column A starts at the default left margin of 0.7 inches; a unit is 0.75 points.
  constexpr double kLeft = 50.4;
  for (const Face& face : kFaces)
    for (float width = 40; width <= 96; width += 7) {
      SCOPED_TRACE(std::string(face.name) + " in a column " + std::to_string(width) + " wide");
      FitSheet book;
      book.sheet().cols.update(0, 0, [&](model::features::LineInfo& l) { l.size = width; });
      std::vector<std::string> texts;
      for (const char* text : kTexts)
        for (const Look& look : kLooks) {
          const auto r = static_cast<std::uint32_t>(texts.size());
          st::Style s = book.wb().styles.get(style_of(book.wb(), face, "General"));
          s.align.shrink = true;
          s.align.h = look.h;
          s.align.indent = look.indent;
          book.sheet().set_value({r, 0}, Value::text(text));
          book.sheet().set_style({r, 0}, book.wb().styles.intern(s));
          texts.emplace_back(text);
        }
      const auto rows = static_cast<std::uint32_t>(texts.size());
      book.sheet().print.print_area = core::addr::RangeRef{{0, 0}, {rows - 1, 0}};
      auto places = book.row_places();
      const auto words = book.paper_words();
      for (std::uint32_t r = 0; r < rows; ++r) {
        SCOPED_TRACE("A" + std::to_string(r + 1) + ": " + texts[r]);
        const auto cell = book.geo().cell_rect(book.sheet(), r, 0);
        const auto shapes = book.grid_shapes({r, 0});
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(squeeze(shapes[0].text), squeeze(texts[r]));
        EXPECT_GE(shapes[0].pos.x, cell.min.x - 0.01f);
        EXPECT_LE(shapes[0].pos.x + shapes[0].width, cell.max.x + 0.01f);

        EXPECT_EQ(FitSheet::printed_in(words, places[r], kLeft, kLeft + 0.75 * width), squeeze(texts[r]));
      }
    }
}

// A General number shrunk to fit shows the digits it shows in a column wide enough for it,
// made smaller, inside its cell on screen and on paper; "#" marks only where not even the
// smallest size holds them. Seen before as "#####", "1E+05" and "1E-04" at full size.
TEST(GridPaperFit, ShrunkGeneralNumbersKeepTheirDigits) {
  if (!has_pdftotext()) GTEST_SKIP() << "poppler-utils missing";
  constexpr double kNumbers[] = {-940981903.488, 123456.789, 0.000123456789, -0.5555555555, 98765432109876.5,
                                 3.14159265358979, -773616343.657};
  constexpr float kSizes[] = {8, 11, 28};
  constexpr double kLeft = 50.4;  // column A's left edge on paper
  for (const Face& face : kFaces)
    for (const float size : kSizes)
      for (const float width : {20.f, 45.f, 103.f}) {
        SCOPED_TRACE(std::string(face.name) + " " + std::to_string(size) + " pt in a column " + std::to_string(width) +
                     " wide");
        FitSheet book;
        // Column A shrinks; column C, wide and plain, shows each number's whole General text.
        book.sheet().cols.update(0, 0, [&](model::features::LineInfo& l) { l.size = width; });
        book.sheet().cols.update(2, 2, [&](model::features::LineInfo& l) { l.size = 600; });
        const Face sized{face.name, size};
        st::Style s = book.wb().styles.get(style_of(book.wb(), sized, "General"));
        s.align.shrink = true;
        const auto shrinking = book.wb().styles.intern(s);
        const auto plain = style_of(book.wb(), sized, "General");
        const auto rows = static_cast<std::uint32_t>(std::size(kNumbers));
        for (std::uint32_t r = 0; r < rows; ++r) {
          book.sheet().set_value({r, 0}, Value::number(kNumbers[r]));
          book.sheet().set_style({r, 0}, shrinking);
          book.sheet().set_value({r, 2}, Value::number(kNumbers[r]));
          book.sheet().set_style({r, 2}, plain);
          book.sheet().rows.update(r, r, [&](model::features::LineInfo& l) { l.size = 2 * size; });
        }
        book.sheet().print.print_area = core::addr::RangeRef{{0, 0}, {rows - 1, 0}};
        auto places = book.row_places();
        const auto words = book.paper_words();
        for (std::uint32_t r = 0; r < rows; ++r) {
          SCOPED_TRACE(kNumbers[r]);
          const auto wide = book.grid_texts({r, 2});
          ASSERT_EQ(wide.size(), 1u);
          const auto cell = book.geo().cell_rect(book.sheet(), r, 0);
          const auto shapes = book.grid_shapes({r, 0});
          ASSERT_EQ(shapes.size(), 1u);
          const std::string shown = squeeze(shapes[0].text);
          // The whole text, or marks where even one point is too large for it.
          const bool marks = shown.find_first_not_of('#') == std::string::npos;
          if (!marks) {
            EXPECT_EQ(shown, wide[0]);
            EXPECT_GE(shapes[0].pos.x, cell.min.x - 0.01f);
            EXPECT_LE(shapes[0].pos.x + shapes[0].width, cell.max.x + 0.01f);
          } else {
            const pdf::Font f = engine::cell_fit::face(face.name, false, false);
            EXPECT_TRUE(engine::cell_fit::wider(engine::cell_fit::width(f, wide[0], 1), (width - 2) * 0.75)) << shown;
          }
          EXPECT_EQ(FitSheet::printed_in(words, places[r], kLeft, kLeft + 0.75 * width), shown);
        }
      }
}

// Rows fitted to turned and stacked texts show every letter inside the row, on screen and on
// paper, and stand within a third of the height the text needs: its length up the row by
// the angle's sine and its line across by the cosine.
TEST(GridPaperFit, AutoFittedRowsHoldTurnedTexts) {
  if (!has_pdftotext()) GTEST_SKIP() << "poppler-utils missing";
  const char* kTexts[] = {"Ko WmuUN fwzn", "Qy", "Total for the quarter ending June 19"};
  constexpr float kSizes[] = {8, 11, 16};
  constexpr std::int16_t kTurns[] = {15, 45, 90, -90, 255};
  struct Row {
    std::string text;
    float size;
    std::int16_t rotation;
  };
  std::vector<Row> cases;
  for (const char* text : kTexts)
    for (const float size : kSizes)
      for (const std::int16_t rot : kTurns) cases.push_back({text, size, rot});
  FitSheet book;
  ASSERT_TRUE(book.session.run("home.columnWidth", json{{"cols", "B:B"}, {"chars", 30}}));
  // A case every other row: an empty row between keeps what a row at the height limit cuts
  // off from the next case.
  auto row_of = [](std::size_t i) { return static_cast<std::uint32_t>(2 * i); };
  auto face_of = [&](std::size_t i) { return kFaces[(i / std::size(kTurns) + 2) % std::size(kFaces)].name; };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    st::Style s = book.wb().styles.get(0);
    s.font.name = face_of(i);
    s.font.size = cases[i].size;
    s.align.rotation = cases[i].rotation;
    book.sheet().set_value({row_of(i), 1}, Value::text(cases[i].text));
    book.sheet().set_style({row_of(i), 1}, book.wb().styles.intern(s));
  }
  ASSERT_TRUE(book.session.run("home.autofitRowHeight", json{{"rows", "1:" + std::to_string(row_of(cases.size()))}}));
  // Another program fits the first text in Calibri at 11 points turned upright to 74.6 points.
  const std::size_t upright = 1 * std::size(kTurns) + 2;
  ASSERT_EQ(cases[upright].rotation, 90);
  ASSERT_EQ(std::string(face_of(upright)), "Calibri");
  EXPECT_NEAR(0.75 * book.sheet().row_height(row_of(upright)), 74.6, 74.6 * 0.3);

  auto places = book.row_places();
  const auto words = book.paper_words();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Row& c = cases[i];
    const std::uint32_t r = row_of(i);
    SCOPED_TRACE("B" + std::to_string(r + 1) + ": " + c.text + " at " + std::to_string(c.size) + " pt turned " +
                 std::to_string(c.rotation));
    // The height the text needs by the face it prints in, its box turned, a line a slot.
    const pdf::Font f = engine::cell_fit::face(face_of(i), false, false);
    double need = 0;
    if (c.rotation == 255) {
      need = static_cast<double>(c.text.size()) * 1.2 * c.size;  // a character a line
    } else {
      const double a = c.rotation * std::numbers::pi / 180;
      need = pdf::text_width(f, c.text, c.size) * std::abs(std::sin(a)) + 1.2 * c.size * std::abs(std::cos(a));
    }
    const double height = 0.75 * book.sheet().row_height(r);
    if (need > 409) {
      EXPECT_EQ(height, 409.5) << "a text taller than a row can be takes the tallest row";
      continue;
    }
    EXPECT_GE(height, need) << "lower than its text";
    // Within a third of it, the gaps above and below counted; never below the default row.
    EXPECT_LE(height, std::max(1.3 * (need + 3), 15.01)) << "far taller than its text";

    // On paper: the row's letters, each inside the row. Turned words are told by their
    // middles, the row's band and the column's.
    std::string printed;
    for (const auto& w : words) {
      const double mid = (w.y0 + w.y1) / 2;
      if (w.page != places[r].page || mid < places[r].top || mid > places[r].bottom) continue;
      printed += w.text;
      EXPECT_GE(w.y0, places[r].top - 0.6) << w.text;
      EXPECT_LE(w.y1, places[r].bottom + 0.6) << w.text;
    }
    std::string want = squeeze(c.text);
    std::string got = printed;
    std::ranges::sort(want);
    std::ranges::sort(got);
    EXPECT_EQ(got, want) << printed;

    // On screen at 100 %, scrolled to the row: the turned box inside the row.
    float scroll = 0;
    for (std::uint32_t q = 0; q < r; ++q) scroll += book.sheet().row_height(q);
    const auto g = ui::grid::Geo::create(book.sheet(), {{0, 0}, {1200, 900}}, 0, scroll);
    const auto cell = g.cell_rect(book.sheet(), r, 1);
    ui::platform::Painter painter;
    engine::cf::CfCache cf;
    ui::grid::PaneInput in{g, book.wb(), 0, book.sheet(), r, r, 1, 1, g.cells(), cf, ui::theme::Tokens::light()};
    // The window measures in the face the cell prints in.
    in.measure = [f](std::string_view t, std::string_view, float px) {
      return static_cast<float>(pdf::text_width(f, t, px));
    };
    ui::grid::paint_quadrant(painter, in);
    std::size_t texts = 0;
    for (const auto& shape : painter.shapes())
      if (auto* t = std::get_if<ui::platform::TextShape>(&shape)) {
        ++texts;
        const auto box = ui::platform::bounds(ui::platform::Shape{*t});
        EXPECT_GE(box.min.y, cell.min.y - 0.5f) << t->text;
        EXPECT_LE(box.max.y, cell.max.y + 0.5f) << t->text;
      }
    EXPECT_GE(texts, 1u);
  }
}

}  // namespace
