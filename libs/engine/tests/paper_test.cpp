#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "engine/paper.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "test_util.h"

namespace paper_test {
namespace {

using engine::paper::Band;
using engine::paper::PageGrid;
using engine::paper::PrintOptions;
using engine::paper::SheetLayout;
using engine_test::at;
using engine_test::rng;
using nlohmann::json;
using model::workbook::Workbook;

using Bands = std::vector<Band>;

// A value in every cell of `range`, so that every page of it prints something.
void fill(model::sheet::Sheet& s, core::addr::RangeRef r) {
  for (std::uint32_t row = r.start.row; row <= r.end.row; ++row)
    for (std::uint32_t col = r.start.col; col <= r.end.col; ++col) s.set_value({row, col}, core::value::Value(1.0));
}

// A workbook whose first sheet holds a value in every cell of `used`.
Workbook book(std::string_view used = "A1") {
  Workbook wb = Workbook::create();
  fill(*wb.sheet_mut(0), rng(used));
  return wb;
}

model::sheet::Sheet& first(Workbook& wb) { return *wb.sheet_mut(0); }

SheetLayout layout(const Workbook& wb, std::size_t sheet = 0, PrintOptions run = {}) {
  auto l = engine::paper::layout_sheet(wb, sheet, run, run);
  EXPECT_TRUE(l.has_value());
  return l ? *l : SheetLayout{};
}

TEST(Paper, KnownPaperNormalisesNames) {
  struct Case {
    std::string_view name;
    std::optional<std::pair<float, float>> size;
  };
  const Case cases[] = {
      {"Letter", std::pair{612.f, 792.f}},       {"  a4  ", std::pair{595.28f, 841.89f}},
      {"US-Letter", std::pair{612.f, 792.f}},    {"US_LETTER", std::pair{612.f, 792.f}},
      {"us letter", std::pair{612.f, 792.f}},    {"A-4", std::pair{595.28f, 841.89f}},
      {"a_4", std::pair{595.28f, 841.89f}},      {"11 x 17", std::pair{792.f, 1224.f}},
      {"Ledger", std::pair{1224.f, 792.f}},      {"uslegal", std::pair{612.f, 1008.f}},
      {"B5", std::pair{498.9f, 708.66f}},        {"executive", std::pair{522.f, 756.f}},
      {"A4 Extra", std::nullopt},                {"", std::nullopt},
      {"letterx", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::paper::known_paper(c.name), c.size) << c.name;
}

TEST(Paper, PrintOptionsFromParams) {
  struct Case {
    json params;
    bool all = false;
    std::optional<std::string> range;
    std::optional<bool> fit;
    std::string error;
  };
  const Case cases[] = {
      {json::object()},
      {json::array()},
      {json{{"sheets", "active"}}},
      {json{{"sheets", 3}}},
      {json{{"sheets", "all"}}, true},
      {json{{"sheets", "workbook"}}, true},
      {json{{"sheets", "Active"}}, false, {}, {}, "`sheets` must be active or all, not `Active`"},
      {json{{"range", " Sheet1!B2:C3 "}}, false, "B2:C3"},
      {json{{"range", "'sheet1'!D4"}}, false, "D4"},
      // A prefix naming another sheet would print the active sheet's cells under its name.
      {json{{"range", " Other!B2:C3 "}}, false, {}, {},
       "`Other!B2:C3` for `range` names a sheet other than the one this command works on"},
      {json{{"range", "Two!A1"}}, false, {}, {}, "`Two!A1` for `range` names a sheet other than the one this command works on"},
      {json{{"range", "   "}}},
      {json{{"range", " zz9q "}}, false, {}, {}, "not a range: `zz9q`"},
      {json{{"fitToPage", false}}, false, {}, false},
      {json{{"fitToPage", true}}, false, {}, true},
      {json{{"fitToPage", "yes"}}},
  };
  Workbook wb = Workbook::create();
  wb.add_sheet(model::sheet::Sheet::create("Two"));
  for (const auto& c : cases) {
    auto o = PrintOptions::from_params(c.params, "file.print", &wb);
    if (!c.error.empty()) {
      ASSERT_FALSE(o) << c.params.dump();
      EXPECT_EQ(o.error().kind, engine::EngineError::Kind::InvalidParams);
      EXPECT_EQ(o.error().subject, "file.print");
      EXPECT_EQ(o.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(o) << c.params.dump() << ": " << o.error().text();
    EXPECT_EQ(o->all_sheets, c.all) << c.params.dump();
    EXPECT_EQ(o->fit_to_page, c.fit) << c.params.dump();
    EXPECT_EQ(o->range ? std::optional<std::string>(o->range->a1()) : std::nullopt, c.range) << c.params.dump();
  }
}

// Letter portrait, default margins, 100 %: (792 - 108) / 0.75 = 912 units of height,
// 45 rows of 20; (612 - 100.8) / 0.75 = 681.6 units of width, 10 columns of 64.
TEST(Paper, RowAndColumnBandsFollowThePaper) {
  struct Case {
    std::string name;
    std::function<void(model::sheet::Sheet&)> setup;
    std::string used;
    Bands rows, cols;
  };
  auto rows_of = [](model::sheet::Sheet& s, std::uint32_t a, std::uint32_t b, auto f) {
    s.rows.update(a, b, f);
  };
  const Case cases[] = {
      {"plain", [](auto&) {}, "A1:A100", {{0, 44}, {45, 89}, {90, 99}}, {{0, 0}}},
      {"row break", [](auto& s) { s.print.row_breaks = {29}; }, "A1:A100", {{0, 28}, {29, 73}, {74, 99}}, {{0, 0}}},
      {"breaks unsorted",
       [](auto& s) { s.print.row_breaks = {60, 10}; },
       "A1:A80",
       {{0, 9}, {10, 54}, {55, 59}, {60, 79}},
       {{0, 0}}},
      {"tall row alone",
       [&](auto& s) { rows_of(s, 4, 4, [](auto& i) { i.size = 1000.f; }); },
       "A1:A50",
       {{0, 3}, {4, 4}, {5, 49}},
       {{0, 0}}},
      {"hidden rows measure nothing",
       [&](auto& s) { rows_of(s, 9, 18, [](auto& i) { i.hidden = true; }); },
       "A1:A100",
       {{0, 54}, {55, 99}},
       {{0, 0}}},
      {"columns", [](auto&) {}, "A1:Y1", {{0, 0}}, {{0, 9}, {10, 19}, {20, 24}}},
      {"column break", [](auto& s) { s.print.col_breaks = {3}; }, "A1:Y1", {{0, 0}}, {{0, 2}, {3, 12}, {13, 22}, {23, 24}}},
      {"title rows repeat below them",
       [](auto& s) { s.print.title_rows = std::pair{0u, 1u}; },
       "A1:A100",
       {{0, 44}, {45, 87}, {88, 99}},
       {{0, 0}}},
      {"landscape", [](auto& s) { s.print.orientation = model::features::Orientation::Landscape; }, "A1:A40",
       {{0, 32}, {33, 39}}, {{0, 0}}},
      {"half scale", [](auto& s) { s.print.scale = 50; }, "A1:A100", {{0, 90}, {91, 99}}, {{0, 0}}},
      {"unknown paper prints on letter", [](auto& s) { s.print.paper = "Foolscap"; }, "A1:A100",
       {{0, 44}, {45, 89}, {90, 99}}, {{0, 0}}},
  };
  for (const auto& c : cases) {
    Workbook wb = book(c.used);
    c.setup(first(wb));
    SheetLayout l = layout(wb);
    EXPECT_EQ(l.row_bands, c.rows) << c.name;
    EXPECT_EQ(l.col_bands, c.cols) << c.name;
    EXPECT_EQ(l.pages.size(), l.row_bands.size() * l.col_bands.size()) << c.name;
    EXPECT_TRUE(l.honour_breaks) << c.name;
  }
}

TEST(Paper, PagesRunDownThenOver) {
  Workbook wb = book("A1:Y100");
  SheetLayout l = layout(wb);
  ASSERT_EQ(l.pages.size(), 9u);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> first4{{0, 0}, {1, 0}, {2, 0}, {0, 1}};
  EXPECT_EQ(std::vector(l.pages.begin(), l.pages.begin() + 4), first4);
  EXPECT_EQ(l.pages.back(), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
}

TEST(Paper, FittingShrinksAndIgnoresBreaks) {
  {  // A fit of one page tall ignores the break before row 30.
    Workbook wb = book("A1:A40");
    first(wb).print.row_breaks = {29};
    first(wb).print.fit_to = std::pair<std::uint16_t, std::uint16_t>{1, 1};
    SheetLayout l = layout(wb);
    EXPECT_FALSE(l.honour_breaks);
    EXPECT_EQ(l.row_bands, (Bands{{0, 39}}));
    EXPECT_FLOAT_EQ(l.scale, 1.0f);  // already fits: never enlarged
  }
  {  // 200 rows onto one page.
    Workbook wb = book("A1:A200");
    first(wb).print.fit_to = std::pair<std::uint16_t, std::uint16_t>{1, 1};
    SheetLayout l = layout(wb);
    EXPECT_EQ(l.row_bands, (Bands{{0, 199}}));
    EXPECT_LT(l.scale, 0.23f);
    EXPECT_GT(l.scale, 0.2f);
  }
  {  // Two pages wide, no height limit: any number of row bands.
    Workbook wb = book("A1:Z300");
    first(wb).print.fit_to = std::pair<std::uint16_t, std::uint16_t>{2, 0};
    SheetLayout l = layout(wb);
    EXPECT_LE(l.col_bands.size(), 2u);
    EXPECT_GT(l.row_bands.size(), 2u);
    EXPECT_NEAR(l.scale, 511.2 * 2 / (26 * 64 * 0.75), 0.01);
  }
  {  // Never below 10 %: a huge range stops there.
    Workbook wb = book("A1:A60000");
    first(wb).print.fit_to = std::pair<std::uint16_t, std::uint16_t>{1, 1};
    SheetLayout l = layout(wb);
    EXPECT_FLOAT_EQ(l.scale, 0.1f);
    EXPECT_GT(l.row_bands.size(), 1u);
  }
  {  // Zero by zero is no fit; the run's option overrides the sheet in both directions.
    Workbook wb = book("A1:A100");
    first(wb).print.fit_to = std::pair<std::uint16_t, std::uint16_t>{0, 0};
    EXPECT_TRUE(layout(wb).honour_breaks);
    EXPECT_EQ(layout(wb, 0, PrintOptions{{}, false, true}).row_bands.size(), 1u);
    first(wb).print.fit_to = std::pair<std::uint16_t, std::uint16_t>{1, 1};
    EXPECT_EQ(layout(wb, 0, PrintOptions{{}, false, false}).row_bands.size(), 3u);
  }
}

TEST(Paper, MarginsAreSanitised) {
  struct Case {
    std::array<float, 6> inches;
    std::array<float, 4> points;
    std::array<float, 2> hf;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {{0.7f, 0.7f, 0.75f, 0.75f, 0.3f, 0.3f}, {50.4f, 50.4f, 54, 54}, {21.6f, 21.6f}},
      // 9 inches across 8.5: both shrink to leave 72 points printable.
      {{5, 4, 1, 1, 0.5f, 0.5f}, {300, 240, 72, 72}, {36, 36}},
      {{nan, -1, 30, 0, nan, 25}, {36, 0, 720, 0}, {36, 1440}},
  };
  for (const auto& c : cases) {
    Workbook wb = book();
    first(wb).print.margins = c.inches;
    SheetLayout l = layout(wb);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(l.margins[i], c.points[i], 0.01) << i;
    EXPECT_NEAR(l.hf_margins[0], c.hf[0], 0.01);
    EXPECT_NEAR(l.hf_margins[1], c.hf[1], 0.01);
  }
}

TEST(Paper, PrintRangeAndHeadings) {
  {  // Whole columns end with the used range; an empty sheet prints A1 alone.
    Workbook wb = book("A1:F40");
    first(wb).print.print_area = rng("A:C");
    EXPECT_EQ(layout(wb).range, rng("A1:C40"));
    Workbook empty = Workbook::create();
    empty.sheet_mut(0)->print.print_area = rng("A:C");
    EXPECT_EQ(layout(empty).range, rng("A1"));
    EXPECT_EQ(engine::paper::print_range(empty, *empty.sheet(0)), rng("A1"));
    EXPECT_EQ(engine::paper::print_range(Workbook::create(), *Workbook::create().sheet(0)), std::nullopt);
  }
  {  // Whole rows likewise; a used range above the area shrinks it to its first cell.
    Workbook wb = book("B2:D9");
    first(wb).print.print_area = rng("5:20");
    EXPECT_EQ(layout(wb).range, rng("A5:D9"));
    first(wb).print.print_area = rng("12:20");
    EXPECT_EQ(layout(wb).range, rng("A12"));
    first(wb).print.print_area = rng("C3:E4");
    EXPECT_EQ(layout(wb).range, rng("C3:E4"));
  }
  {  // Objects widen the used range: a chart at D5 reaching 200 × 100 further.
    Workbook wb = book("A1:B2");
    model::features::Chart chart;
    chart.anchor.cell = at("D5");
    chart.anchor.width = 200;
    chart.anchor.height = 100;
    first(wb).charts.push_back(chart);
    model::features::Shape shape;
    shape.anchor.cell = at("A3");
    shape.anchor.width = -50;  // a negative size counts as nothing
    first(wb).shapes.push_back(shape);
    // Its bottom edge lies on row 10's top edge: it ends in row 9.
    EXPECT_EQ(engine::paper::print_range(wb, *wb.sheet(0)), rng("A1:G9"));
  }
  {  // The run's range pulls in like a print area; headings size from its last row.
    Workbook wb = book("A1:A1000");
    first(wb).print.headings = true;
    SheetLayout l = layout(wb);
    EXPECT_FLOAT_EQ(l.row_heading_width, 38);
    EXPECT_FLOAT_EQ(l.col_heading_height, 20);
    // 912 - 20 units of height for rows under the letters.
    EXPECT_EQ(l.row_bands.front(), (Band{0, 43}));
    l = layout(wb, 0, PrintOptions{rng("A:B")});
    EXPECT_EQ(l.range, rng("A1:A1000"));
  }
  {  // Titles: sorted, capped at 500 lines and to the sheet.
    Workbook wb = book();
    first(wb).print.title_rows = std::pair{900u, 100u};
    first(wb).print.title_cols = std::pair{16380u, 16500u};
    SheetLayout l = layout(wb);
    EXPECT_EQ(l.title_rows, (Band{100, 599}));
    EXPECT_EQ(l.title_cols, (Band{16380, 16383}));
    first(wb).print.title_rows = std::pair{2'000'000u, 2'000'001u};
    EXPECT_EQ(layout(wb).title_rows, std::nullopt);
  }
}

TEST(Paper, RunsChooseSheetsAndCapPages) {
  {  // Hidden sheets and sheets with nothing to print are left out.
    Workbook wb = book("A1:A10");
    wb.add_sheet(model::sheet::Sheet::create("Empty"));
    auto& hidden = wb.add_sheet(model::sheet::Sheet::create("Hidden"));
    hidden.set_value(at("A1"), core::value::Value(1.0));
    hidden.visibility = model::sheet::Visibility::Hidden;
    auto& third = wb.add_sheet(model::sheet::Sheet::create("Third"));
    third.set_value(at("A1"), core::value::Value(1.0));
    auto ls = engine::paper::layouts(wb, PrintOptions{{}, true, {}});
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_EQ(ls[0].sheet, 0u);
    EXPECT_EQ(ls[1].sheet, 3u);
  }
  {  // Nothing anywhere: the active sheet prints one page, also for the active-only run.
    Workbook wb = Workbook::create();
    for (bool all : {true, false}) {
      auto ls = engine::paper::layouts(wb, PrintOptions{{}, all, {}});
      ASSERT_EQ(ls.size(), 1u);
      EXPECT_EQ(ls[0].range, rng("A1"));
      EXPECT_EQ(ls[0].pages.size(), 1u);
    }
  }
  {  // The run's range applies to the active sheet only.
    Workbook wb = book("A1:A10");
    wb.add_sheet(model::sheet::Sheet::create("Two")).set_value(at("C3"), core::value::Value(1.0));
    wb.active_sheet = 1;
    auto ls = engine::paper::layouts(wb, PrintOptions{rng("B2:B4"), true, {}});
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_EQ(ls[0].range, rng("A1:A10"));
    EXPECT_EQ(ls[1].range, rng("B2:B4"));
  }
  {  // 1,500 + 1,000 + 1 pages: the second sheet is cut to 500, the third left out.
    Workbook wb = book("A1:A67500");
    auto& two = wb.add_sheet(model::sheet::Sheet::create("Two"));
    fill(two, rng("A1:A45000"));
    wb.add_sheet(model::sheet::Sheet::create("Three")).set_value(at("A1"), core::value::Value(1.0));
    auto ls = engine::paper::layouts(wb, PrintOptions{{}, true, {}});
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_EQ(ls[0].pages.size(), 1500u);
    EXPECT_FALSE(ls[0].cut);
    EXPECT_EQ(ls[1].pages.size(), 500u);
    EXPECT_TRUE(ls[1].cut);  // the run says it left pages out
    EXPECT_EQ(ls[1].left_out, std::vector<std::size_t>{2});  // and names the sheet it left out
    EXPECT_TRUE(ls[0].left_out.empty());
  }
  {  // Exactly 2,000 pages, then a sheet left out: the last layout is marked though whole.
    Workbook wb = book("A1:A90000");
    wb.add_sheet(model::sheet::Sheet::create("Two")).set_value(at("A1"), core::value::Value(1.0));
    auto ls = engine::paper::layouts(wb, PrintOptions{{}, true, {}});
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_EQ(ls[0].pages.size(), 2000u);
    EXPECT_TRUE(ls[0].cut);
    EXPECT_EQ(ls[0].left_out, std::vector<std::size_t>{1});
    EXPECT_FALSE(engine::paper::layouts(wb, PrintOptions{}).front().cut);  // the active sheet alone fits
  }
  {  // 2,500 pages on one sheet: 2,000 bands cut it, and the layout says so.
    Workbook wb = book("A1:A112500");
    auto ls = engine::paper::layouts(wb, PrintOptions{});
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_EQ(ls[0].pages.size(), 2000u);
    EXPECT_EQ(ls[0].row_bands.size(), 2000u);
    EXPECT_TRUE(ls[0].cut);
  }
  EXPECT_EQ(engine::paper::layout_sheet(Workbook::create(), 1, {}, {}), std::nullopt);
}

TEST(Paper, BandsStopAtTheMaximum) {
  Workbook wb = book("A1:A1000");
  SheetLayout l = layout(wb);
  auto [rows, cols] = engine::paper::split_bands(l, *wb.sheet(0), 3);
  EXPECT_EQ(rows, (Bands{{0, 44}, {45, 89}, {90, 134}}));
  EXPECT_EQ(cols, (Bands{{0, 0}}));
}

TEST(Paper, BlockRectPlacesCellsInsideAndBeyondItsEdges) {
  Workbook wb = book();
  engine::paper::Block b;
  b.col_edges = {10, 58, 106};
  b.row_edges = {20, 35};
  b.sheet = wb.sheet(0);
  b.cols = {2, 3};
  b.rows = {4, 4};
  struct Case {
    std::string_view range;
    std::array<float, 4> rect;
  };
  const Case cases[] = {
      {"C5", {10, 20, 48, 15}},
      {"C5:D5", {10, 20, 96, 15}},
      {"D5", {58, 20, 48, 15}},
      // Column F lies beyond the block: measured from its first edge at 0.75 points per unit.
      {"E5:F5", {106, 20, 96, 15}},
      {"A3", {-86, -10, 48, 15}},
  };
  for (const auto& c : cases) {
    auto r = b.rect(rng(c.range));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(r[i], c.rect[i], 0.001) << c.range << " " << i;
  }
}

// ------------------------------------------------------------------- the page grid

PageGrid grid(const Workbook& wb, std::uint32_t row = 0, std::uint32_t col = 0) {
  auto g = PageGrid::build(wb, 0, row, col);
  EXPECT_TRUE(g.has_value());
  return g ? *g : PageGrid{};
}

TEST(PageGrid, LetterPagesAtFullAndHalfScale) {
  Workbook wb = book("A1:Y100");
  PageGrid g = grid(wb);
  EXPECT_DOUBLE_EQ(g.page_size[0], 816);
  EXPECT_DOUBLE_EQ(g.page_size[1], 1056);
  EXPECT_DOUBLE_EQ(g.gap, 14);
  EXPECT_NEAR(g.col_x(0).at, 81.2, 1e-4);
  EXPECT_NEAR(g.margins_lr[0], 67.2, 1e-4);
  EXPECT_NEAR(g.margins_tb[0], 72, 1e-4);
  EXPECT_NEAR(g.hf_margins[0], 28.8, 1e-4);
  auto e = g.col_x(10);  // first column of the second page
  EXPECT_NEAR(e.page, 830, 1e-4);
  EXPECT_NEAR(e.cells, 844 + 67.2, 1e-4);
  EXPECT_NEAR(e.at, e.cells, 1e-4);
  EXPECT_NEAR(g.col_x(12).at, 844 + 67.2 + 128, 1e-4);
  EXPECT_NEAR(g.row_y(45).at, 14 + 1056 + 14 + 72, 1e-4);
  EXPECT_DOUBLE_EQ(g.width(), 14 + 3 * (816 + 14));
  EXPECT_FLOAT_EQ(g.page_points[0], 612);

  first(wb).print.scale = 50;
  PageGrid half = grid(wb);
  EXPECT_DOUBLE_EQ(half.gap, 28);
  EXPECT_DOUBLE_EQ(half.page_size[0], 1632);
  EXPECT_FLOAT_EQ(half.scale, 0.5f);
}

TEST(PageGrid, PositionsBackToLines) {
  Workbook wb = book("A1:Y100");
  PageGrid g = grid(wb);
  struct Case {
    double x;
    std::uint32_t col;
  };
  const Case cases[] = {
      {0, 0},                    // before the first page
      {81.2, 0},                 // the first column's edge
      {81.2 + 64, 1},
      {81.2 + 64 * 9 + 1, 9},    // last column of page 0
      {14 + 816 - 5, 9},         // page 0's right margin
      {14 + 816 + 8, 10},        // gap right of the half-gap line: page 1
      {14 + 816 + 6, 9},         // left of it: still page 0
      {844 + 67.2 + 64.5, 11},
      {1e9, 24},                 // far right: the last band's last column
  };
  for (const auto& c : cases) EXPECT_EQ(g.col_at(c.x), c.col) << c.x;
  EXPECT_EQ(g.row_at(14 + 72 + 20 * 44 + 1), 44u);
  EXPECT_EQ(g.row_at(1084 + 72 + 1), 45u);
  // A column past the grid continues the last page.
  auto beyond = g.col_x(30);
  EXPECT_NEAR(beyond.at, g.col_x(20).cells + 64 * 10, 1e-4);
  EXPECT_NEAR(beyond.page, 2 * 830, 1e-4);
}

TEST(PageGrid, OnCellsOnlyOnPrintedCells) {
  Workbook wb = book("A1:Y50");
  PageGrid g = grid(wb);
  // The grid reaches row 50: its second row band holds rows 46 to 50.
  ASSERT_EQ(g.row_bands.back(), (Band{45, 49}));
  struct Case {
    double x, y;
    bool on;
  };
  const double top1 = 14 + 1056 + 14;
  const Case cases[] = {
      {81.2, 86, true},                // first cell's top-left corner
      {81.2 - 0.1, 100, false},        // left margin
      {100, 14 + 72 - 0.1, false},     // top margin
      {5, 100, false},                 // gap before the page
      {14 + 816 + 3, 100, false},      // gap between pages
      {81.2 + 640, 100, false},        // right of the last column, in the blank part
      {100, top1 + 72 + 5 * 20 - 0.1, true},
      {100, top1 + 72 + 5 * 20 + 1, false},  // below the short band's last row
  };
  for (const auto& c : cases) EXPECT_EQ(g.on_cells(c.x, c.y), c.on) << c.x << "," << c.y;
  EXPECT_FALSE(PageGrid{}.on_cells(0, 0));
}

TEST(PageGrid, CoversWhatIsAskedAndMarksThePrintedBands) {
  {
    Workbook wb = book("A1:A40");
    PageGrid g = grid(wb, 299, 0);
    EXPECT_EQ(g.row_bands.back().second, 299u);
    EXPECT_FALSE(g.rows_complete);
    EXPECT_EQ(g.print_rows, (Band{0, 0}));
  }
  {
    Workbook wb = book("A1");
    first(wb).print.print_area = rng("C50:L120");
    PageGrid g = grid(wb);
    EXPECT_EQ(g.row_bands.front(), (Band{0, 44}));  // cut from A1
    EXPECT_EQ(g.print_rows, (Band{1, 2}));
    EXPECT_EQ(g.print_cols, (Band{0, 1}));
  }
  {
    Workbook wb = book();
    PageGrid g = grid(wb, core::addr::kLastRow, core::addr::kLastCol);
    EXPECT_TRUE(g.rows_complete);
    EXPECT_TRUE(g.cols_complete);
  }
  EXPECT_EQ(PageGrid::build(Workbook::create(), 3, 0, 0), std::nullopt);
}

// The view numbers the pages as paper does: pages where nothing prints get no number.
TEST(PageGrid, NumbersOnlyThePagesThatPrint) {
  using Pages = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  {
    Workbook wb = Workbook::create();
    first(wb).set_value(at("A1"), core::value::Value(1.0));
    first(wb).set_value(at("Z200"), core::value::Value(1.0));
    PageGrid g = grid(wb);
    ASSERT_EQ(g.row_bands.size(), 5u);
    ASSERT_EQ(g.col_bands.size(), 3u);
    EXPECT_EQ(g.printed, (Pages{{0, 0}, {4, 2}}));
    EXPECT_EQ(g.page_count(), 2u);
    EXPECT_EQ(g.page_number(0, 0), 1u);
    EXPECT_EQ(g.page_number(4, 2), 2u);
    EXPECT_EQ(g.page_number(2, 1), std::nullopt);
    EXPECT_EQ(g.page_number(0, 2), std::nullopt);
    // The same pages as printing lists.
    EXPECT_EQ(engine::paper::layouts(wb, PrintOptions{}).front().pages, g.printed);
  }
  {  // Bands cut from A1 around a print area: the value's page alone.
    Workbook wb = Workbook::create();
    first(wb).set_value(at("D100"), core::value::Value(1.0));
    first(wb).print.print_area = rng("C50:L120");
    PageGrid g = grid(wb);
    EXPECT_EQ(g.print_rows, (Band{1, 2}));
    EXPECT_EQ(g.printed, (Pages{{2, 0}}));
  }
  {  // Nothing prints: the first page of the printed range still counts as the one page.
    Workbook wb = Workbook::create();
    PageGrid g = grid(wb);
    EXPECT_EQ(g.printed, (Pages{{0, 0}}));
    EXPECT_EQ(g.page_number(0, 0), 1u);
  }
}

}  // namespace
}  // namespace paper_test
