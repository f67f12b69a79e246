// Painting a pane: the layer order, gridlines around hidden lines, merges, check boxes,
// icons, comment marks, filter buttons, and the text layer's choices (number fitting,
// running over neighbours, alignment, zeros, shrinking).
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <memory>

#include "engine/cell_fit.h"
#include "grid_test_util.h"
#include "ui/grid/paint.h"

namespace {

using namespace grid_test;
namespace st = model::style;
using ui::platform::CircleShape;
using ui::platform::ClipShape;
using ui::platform::LineShape;
using ui::platform::PathShape;
using ui::platform::RectShape;
using ui::platform::TextShape;

constexpr Color kGrid = Color::rgb(0xE1, 0xE1, 0xE1);

std::vector<std::string> strings(const std::vector<TextShape>& t) {
  std::vector<std::string> out;
  for (const auto& s : t) out.push_back(s.text);
  return out;
}

TEST(GridPaint, LayersComeInOrder) {
  Book b;
  auto fill = b.style([](Style& s) {
    s.fill = {st::PatternType::Solid, st::Color::rgb(0x00FF00), {}};
    s.borders.bottom = {st::BorderStyle::Thin, st::Color::rgb(0xFF0000)};
  });
  b.set("B2", Value::text("x"), fill);
  b.paint();
  auto grid = b.index_of<LineShape>([](const LineShape& l) { return l.stroke.color == kGrid; });
  auto filled = b.index_of<RectShape>([](const RectShape& r) { return r.fill == Color::rgb(0, 255, 0); });
  auto text = b.index_of<TextShape>([](const TextShape& t) { return t.text == "x"; });
  auto border = b.index_of<LineShape>([](const LineShape& l) { return l.stroke.color == Color::rgb(255, 0, 0); });
  ASSERT_NE(border, std::string::npos);
  EXPECT_LT(grid, filled);
  EXPECT_LT(filled, text);
  EXPECT_LT(text, border);
}

TEST(GridPaint, GridlinesSkipHiddenLinesAndCloseTheLastColumn) {
  Book b;
  b.sheet().cols.update(2, 2, [&](model::features::LineInfo& l) { l.hidden = true; });
  auto g = b.paint("A1:E3");
  std::vector<float> xs;
  for (const auto& l : b.all<LineShape>())
    if (l.a.x == l.b.x) xs.push_back(l.a.x);
  // A, B, D, E and the right edge of E; C (hidden) has none of its own.
  ASSERT_EQ(xs.size(), 5u);
  EXPECT_FLOAT_EQ(xs.back(), std::round(g.x(5)) - 0.5f);
  EXPECT_EQ(std::count(xs.begin(), xs.end(), std::round(g.x(3)) - 0.5f), 1);

  b.sheet().show_gridlines = false;
  b.paint("A1:E3");
  EXPECT_TRUE(b.all<LineShape>().empty());
}

TEST(GridPaint, MergesArePaintedOnceWithTheTopLeftLook) {
  Book b;
  b.sheet().show_gridlines = false;
  b.sheet().merges = {range("B2:D4")};
  b.set("B2", Value::text("merged"));
  auto g = b.paint("A1:F6");
  // Without a fill the merge is covered white, inset by 0.5.
  auto whites = b.all<RectShape>();
  ASSERT_EQ(whites.size(), 1u);
  Rect whole = g.range_rect(*b.wb.sheet(0), range("B2:D4"));
  EXPECT_EQ(whites[0].rect, (Rect{{whole.min.x + 0.5f, whole.min.y + 0.5f}, {whole.max.x - 0.5f, whole.max.y - 0.5f}}));
  EXPECT_EQ(strings(b.texts()), std::vector<std::string>{"merged"});
  // A pane starting inside the merge still paints it once, over its whole rectangle.
  auto red = b.style([](Style& s) { s.fill = {st::PatternType::Solid, st::Color::rgb(0xFF0000), {}}; });
  b.sheet().set_style(at("B2"), red);
  b.paint("C3:F6");
  auto fills = b.all<RectShape>();
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].fill, Color::rgb(255, 0, 0));
  EXPECT_EQ(fills[0].rect, whole);
  EXPECT_EQ(b.texts().size(), 1u);
}

TEST(GridPaint, CheckboxCellsShowBoxesForLogicalsOnly) {
  Book b;
  auto box = b.style([](Style& s) { s.num_fmt = st::NumFmt::create("checkbox"); });
  b.set("A1", Value::boolean(true), box);
  b.set("A2", Value::boolean(false), box);
  b.set("A3", Value::number(7), box);
  b.paint("A1:A3");
  auto rects = b.all<RectShape>();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].fill, Color::rgb(0x10, 0x7C, 0x41));
  EXPECT_EQ(rects[1].fill, Color::rgb(255, 255, 255));
  EXPECT_EQ(rects[1].stroke.color, Color::rgb(0x6E, 0x6E, 0x6E));
  EXPECT_EQ(strings(b.texts()), std::vector<std::string>{"7"});
}

TEST(GridPaint, IconShapes) {
  Rect cell{{0, 0}, {60, 20}};
  {
    ui::platform::Painter p;
    ui::grid::paint_cf_icon(p, {"5Quarters", 4}, cell, 1);
    auto* ring = std::get_if<CircleShape>(&p.shapes().at(0));
    auto* bar = std::get_if<RectShape>(&p.shapes().at(1));
    ASSERT_TRUE(ring && bar);
    EXPECT_EQ(ring->stroke.color, Color::rgb(0xA0, 0xA0, 0xA0));
    EXPECT_EQ(bar->fill, Color::rgb(0x2B, 0x7C, 0xD3));
    EXPECT_FLOAT_EQ(bar->rect.height(), 12 - 4);  // full
  }
  {
    ui::platform::Painter p;
    ui::grid::paint_cf_icon(p, {"3Arrows", 1}, cell, 1);
    auto* tri = std::get_if<PathShape>(&p.shapes().at(0));
    ASSERT_TRUE(tri);
    EXPECT_EQ(tri->fill, Color::rgb(0xF2, 0xB8, 0x2E));
    EXPECT_FLOAT_EQ(tri->points[0].x, 2 + 12);  // apex to the right
  }
  {
    ui::platform::Painter p;
    ui::grid::paint_cf_icon(p, {"5Arrows", 2}, cell, 1);  // halfway between red and green
    EXPECT_EQ(std::get<PathShape>(p.shapes().at(0)).fill, Color::rgb(127, 108, 63));
  }
}

// A gradient fill blends across its cell: red at the left of a left-to-right one, blue at
// its right; a path one is white about its centre and green at the cell's edge.
TEST(GridPaint, GradientFillsBlend) {
  Book b;
  auto gradient = [](bool path, st::Color from, st::Color to) {
    auto g = std::make_shared<st::Gradient>();
    g->path = path;
    g->left = g->right = g->top = g->bottom = path ? 0.5 : 0;
    g->stops = {{0, from}, {1, to}};
    return [g, from](Style& s) { s.fill = {st::PatternType::Solid, from, {}, g}; };
  };
  b.set("B2", Value::empty(), b.style(gradient(false, st::Color::rgb(0xFF0000), st::Color::rgb(0x0000FF))));
  b.set("D2", Value::empty(), b.style(gradient(true, st::Color::rgb(0xFFFFFF), st::Color::rgb(0x00FF00))));
  auto g = b.paint("A1:E3");
  auto cell_b = g.cell_rect(b.sheet(), 1, 1), cell_d = g.cell_rect(b.sheet(), 1, 3);
  std::vector<RectShape> in_b, in_d;
  for (const auto& r : b.all<RectShape>()) {
    if (r.rect.min.x >= cell_b.min.x && r.rect.max.x <= cell_b.max.x && r.rect.min.y >= cell_b.min.y) in_b.push_back(r);
    if (r.rect.min.x >= cell_d.min.x - 0.01f && r.rect.max.x <= cell_d.max.x + 0.01f && r.rect.min.y >= cell_d.min.y - 0.01f)
      in_d.push_back(r);
  }
  ASSERT_GT(in_b.size(), 4u);
  EXPECT_GT(in_b.front().fill.r, 200);
  EXPECT_LT(in_b.front().fill.b, 60);
  EXPECT_GT(in_b.back().fill.b, 200);
  EXPECT_LT(in_b.back().fill.r, 60);
  ASSERT_GT(in_d.size(), 4u);
  EXPECT_EQ(in_d.front().rect.min.x, cell_d.min.x);  // the outer ring covers the cell
  EXPECT_LT(in_d.front().fill.r, 30);
  EXPECT_GT(in_d.back().fill.r, 200);  // the inner ring is nearly white
}

TEST(GridPaint, CommentMarksAndFilterButtons) {
  Book b;
  b.sheet().comments[at("B2")] = {"Ann", "note"};
  model::features::Comment threaded{"Bo", "thread"};
  threaded.threaded = true;
  b.sheet().comments[at("C3")] = threaded;
  b.sheet().autofilter = model::features::AutoFilter{range("A5:C9"), {{1, {}}}};
  model::features::Table hidden;
  hidden.range = range("E5:F9");
  hidden.header_row = true;
  hidden.filter_button = false;
  b.sheet().tables = {hidden};
  b.paint("A1:H10");
  std::vector<Color> marks;
  for (const auto& p : b.all<PathShape>())
    if (p.points.size() == 3 && p.closed) marks.push_back(p.fill);
  EXPECT_EQ(marks, (std::vector<Color>{Color::rgb(0xD0, 0x2E, 0x2E), Color::rgb(0x88, 0x55, 0xC8)}));
  std::size_t buttons = 0;
  for (const auto& r : b.all<RectShape>()) buttons += r.fill == Color::rgb(0xFA, 0xFA, 0xFA);
  EXPECT_EQ(buttons, 3u);  // the AutoFilter's three columns; the table hides its buttons
}

// ---------------------------------------------------------------- cell text
// At 100 % a column is 51.2 wide and approx_width gives each character 5.87. Fit is decided
// in points with the printing face: Calibri 11 prints in Carlito, whose digits and "#" take
// 7 whole pixels (5.25 points); a default column leaves 46.5 points of room.

TEST(GridText, NumbersThatDoNotFit) {
  struct Case {
    const char* name;
    double value;
    const char* format;
    float width;  // column width in points
    std::string expected;
  } cases[] = {
      {"fits", 1234.5, "General", 64, "1234.5"},
      {"general shortened", 1234567890123, "General", 64, "1.23E+12"},  // eight characters fit
      {"general hashes", 1234567890123, "General", 4, "#"},
      {"fixed format too wide", 123456.78, "0.00", 40, "#####"},  // 28.5 points of room
      {"at least one hash", 123456.78, "0.00", 2, "#"},
  };
  for (const auto& c : cases) {
    for (bool wrap : {false, true}) {  // a number is never cut into lines
      SCOPED_TRACE(std::string(c.name) + (wrap ? ", wrapped" : ""));
      Book b;
      b.sheet().cols.update(0, 0, [&](model::features::LineInfo& l) { l.size = c.width; });
      auto fmt = b.style([&](Style& s) {
        s.num_fmt = st::NumFmt::create(c.format);
        s.align.wrap = wrap;
      });
      b.set("A1", Value::number(c.value), fmt);
      b.paint("A1:C1");
      EXPECT_EQ(strings(b.texts()), std::vector<std::string>{c.expected});
    }
  }
  {  // 101970529 in a narrow wrapped "#,##0" cell shows marks, not its last digits
    Book b;
    b.sheet().cols.update(0, 0, [&](model::features::LineInfo& l) { l.size = 40; });
    b.set("A1", Value::number(101970529), b.style([](Style& s) {
      s.num_fmt = st::NumFmt::create("#,##0");
      s.align.wrap = true;
    }));
    b.paint("A1:C1");
    const auto shown = strings(b.texts());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].find_first_not_of('#'), std::string::npos) << shown[0];
  }
}

TEST(GridText, ZerosHiddenWhenTheSheetSaysSo) {
  Book b;
  auto whole = b.style([](Style& s) { s.num_fmt = st::NumFmt::create("0"); });
  b.set("A1", Value::number(0));
  b.set("A2", Value::number(0.0001), whole);
  b.sheet().show_zeros = false;
  b.paint("A1:A2");
  EXPECT_EQ(strings(b.texts()), std::vector<std::string>{"0"});
}

// The clip of the text shape (the last clip before it), or the pane when none was set.
// The clip of the text shape drawing `text`, or the part of it a cut shows.
Rect clip_of(const Book& b, const std::string& text) {
  Rect clip{};
  for (const auto& s : b.painter.shapes()) {
    if (auto* c = std::get_if<ClipShape>(&s)) clip = c->rect;
    if (auto* t = std::get_if<TextShape>(&s); t && !t->text.empty() && text.find(t->text) != std::string::npos)
      return clip;
  }
  return {};
}

TEST(GridText, LongTextRunsOverEmptyNeighbours) {
  const std::string text = "a long text of many words here";  // 30 characters: about 176 wide
  struct Case {
    const char* name;
    std::function<void(Book&)> setup;
    int right_col;  // the column whose right edge ends the clip; -1: the whole text shows
  } cases[] = {
      {"free neighbours", [](Book&) {}, -1},
      {"stops before a value", [](Book& b) { b.set("C1", Value::number(1)); }, 1},
      {"a fill does not stop it",
       [](Book& b) {
         b.set("B1", Value::empty(),
               b.style([](Style& s) { s.fill = {st::PatternType::Solid, st::Color::rgb(0xFFFF00), {}}; }));
       },
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Book b;
    b.set("A1", Value::text(text));
    c.setup(b);
    auto g = b.paint("A1:H1");
    auto t = b.texts().at(0);
    Rect clip = clip_of(b, text);
    if (c.right_col < 0)
      EXPECT_GE(clip.max.x, t.pos.x + t.width);
    else
      EXPECT_FLOAT_EQ(clip.max.x, g.x(c.right_col + 1));
  }
  // Running over a filled neighbour paints it white under the text.
  Book b;
  b.set("A1", Value::text(text));
  b.set("B1", Value::empty(), b.style([](Style& s) { s.fill = {st::PatternType::Solid, st::Color::rgb(0xFFFF00), {}}; }));
  auto g = b.paint("A1:H1");
  auto yellow = b.index_of<RectShape>([](const RectShape& r) { return r.fill == Color::rgb(255, 255, 0); });
  auto cover = b.index_of<RectShape>([&](const RectShape& r) {
    return r.fill == Color::rgb(255, 255, 255) && r.rect.min.x == g.x(1) - 1;
  });
  ASSERT_NE(cover, std::string::npos);
  EXPECT_LT(yellow, cover);
}

TEST(GridText, AlignmentDecidesTheDirectionOfRunningOver) {
  const std::string text = "a long text of many words here";
  auto right = [](Style& s) { s.align.h = st::HAlign::Right; };
  auto centre = [](Style& s) { s.align.h = st::HAlign::Center; };
  {
    Book b;
    b.set("A1", Value::text(text), b.style(right));
    auto g = b.paint("A1:H1");
    Rect clip = clip_of(b, text);
    EXPECT_FLOAT_EQ(clip.min.x, g.x(0));  // cannot run left of column A
    EXPECT_FLOAT_EQ(clip.max.x, g.x(1));
  }
  {
    Book b;
    b.set("E1", Value::text(text), b.style(centre));
    auto g = b.paint("A1:J1");
    Rect clip = clip_of(b, text);
    auto t = b.texts().at(0);
    EXPECT_LT(clip.min.x, g.x(4));
    EXPECT_GT(clip.max.x, g.x(5));
    // Spread evenly about its own cell.
    EXPECT_NEAR(t.pos.x + t.width / 2, (g.x(4) + g.x(5)) / 2, 0.01);
  }
  {
    // A number never runs over: it turns into hashes.
    Book b;
    b.set("A1", Value::number(123456789012.5));
    auto fmt = b.style([](Style& s) { s.num_fmt = st::NumFmt::create("#,##0.00"); });
    b.sheet().set_style(at("A1"), fmt);
    b.paint("A1:H1");
    EXPECT_EQ(b.texts().at(0).text.find_first_not_of('#'), std::string::npos);
  }
}

TEST(GridText, FilterHeaderTextStopsBeforeTheButton) {
  Book b;
  b.sheet().autofilter = model::features::AutoFilter{range("A1:B5"), {}};
  const std::string text = "a long heading text";
  b.set("A1", Value::text(text));
  auto g = b.paint("A1:H5");
  EXPECT_FLOAT_EQ(clip_of(b, text).max.x, g.x(1) - 16.666666f * g.scale);
}

TEST(GridText, ShrinkVerticalPlaceAndWrap) {
  {
    Book b;
    // 20 characters, about 117 wide, in a cell of 51.2: shrunk to under half the size.
    const std::string text = "abcdefghijklmnopqrst";
    b.set("A1", Value::text(text), b.style([](Style& s) { s.align.shrink = true; }));
    b.paint("A1:A1");
    float full = 0.8f * 11 * 96 / 72;
    // Shrunk until the printed text fills the room and no more.
    const pdf::Font face = engine::cell_fit::face("Calibri", false, false);
    const double printed = std::max(pdf::text_width(face, text, 11), engine::cell_fit::width(face, text, 11));
    // Whole, never cut at its last character, and no larger than the fit made it.
    const auto t = b.texts().at(0);
    EXPECT_EQ(t.text, text);
    EXPECT_LE(t.size / full, 46.5 / printed + 1e-3);
    EXPECT_LE(t.width, 62 + 1e-3);
  }
  {
    Book b;
    b.set("A1", Value::text("top"), b.style([](Style& s) { s.align.v = st::VAlign::Top; }));
    auto g = b.paint("A1:A1");
    EXPECT_FLOAT_EQ(b.texts().at(0).pos.y, g.y(0) - g.scale);
  }
  {
    Book b;
    b.sheet().rows.update(0, 0, [&](model::features::LineInfo& l) { l.size = 60; });
    b.set("A1", Value::text("one two three four"), b.style([](Style& s) {
      s.align.wrap = true;
      s.align.v = st::VAlign::Top;
    }));
    auto g = b.paint("A1:A1");
    auto t = b.texts();
    ASSERT_GT(t.size(), 1u);
    // The first baseline stands 2.5 pixels, the slot's margin (0.11 em) and the ascent
    // (0.78 em) below the top, as paper prints it.
    EXPECT_NEAR(t[0].pos.y + 0.78f * t[0].size, g.y(0) + (2.5f + 0.89f * 11 * 4 / 3) * g.scale, 1e-3);
    EXPECT_NEAR(t[1].pos.y - t[0].pos.y, 1.22f * 11 * 4 / 3 * g.scale, 1e-3);
    const pdf::Font face = engine::cell_fit::face("Calibri", false, false);
    for (const auto& line : t) EXPECT_LE(engine::cell_fit::width(face, line.text, 11), 46.5) << line.text;
  }
  {
    // Stacked text (255) draws as unrotated text; a format colour wins over the font colour.
    Book b;
    b.set("A1", Value::number(-5), b.style([](Style& s) {
      s.align.rotation = 255;
      s.num_fmt = st::NumFmt::create("0;[Red]-0");
    }));
    b.paint("A1:A1");
    EXPECT_EQ(b.texts().at(0).color, Color::rgb(255, 0, 0));
    EXPECT_EQ(b.texts().at(0).text, "-5");
  }
}

}  // namespace
