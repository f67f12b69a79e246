// Sparklines in cell painting: data from the evaluated source, colours, where they sit,
// which panes paint them and their place among the layers.
#include <gtest/gtest.h>

#include "grid/sparklines.h"
#include "grid_test_util.h"

namespace {

using namespace grid_test;
namespace st = model::style;
namespace pl = ui::platform;
using model::features::Sparkline;
using model::features::SparklineKind;

// This is the colour expected when a sparkline is added with a default-constructed colour, as add
// does unless told otherwise.
constexpr Color kAuto = Color::rgb(0x2B, 0x7C, 0xD3);
constexpr Color kAccent1 = Color::rgb(0x15, 0x60, 0x82);
constexpr Color kNegative = Color::rgb(214, 79, 69);

// A tall first row with 1, -2, 3, "x", 5 in A1:E1.
Book fixture() {
  // The text in D1 matters: it breaks the line into a run of three numbers and a lone 5. The
  // height of 40 leaves room for the drawing inside its insets.
  Book b;
  b.sheet().rows.update(0, 0, [](model::features::LineInfo& l) { l.size = 40; });
  b.set("A1", Value::number(1));
  b.set("B1", Value::number(-2));
  b.set("C1", Value::number(3));
  b.set("D1", Value::text("x"));
  b.set("E1", Value::number(5));
  return b;
}

// The source is kept as formula text and not checked here, so tests can store one that fails to
// parse.
void add(Book& b, std::string_view cell, std::string source, SparklineKind kind, bool markers = false,
         st::Color color = {}) {
  b.sheet().sparklines.push_back(Sparkline{at(cell), std::move(source), kind, color, markers});
}

TEST(GridSparkline, EntriesFromTheEvaluatedSource) {
  using core::value::Array;
  // Inside an array the boolean is a gap just like the text. Gaps keep their place, so the later 4
  // stays fourth.
  auto arr = *Array::create(1, 4, {Value::number(1), Value::text("a"), Value::boolean(true), Value::number(4)});
  struct Case {
    const char* what;
    Value v;
    std::vector<std::optional<double>> want;
  } cases[] = {
      {"number", Value::number(2), {2}},
      {"text", Value::text("a"), {std::nullopt}},
      {"error", Value::error(core::value::CellError::Div0), {std::nullopt}},
      {"array", Value(arr), {1, std::nullopt, std::nullopt, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::grid::sparkline_entries(c.v), c.want) << c.what;
}

TEST(GridSparkline, LineWithMarkersInsideTheCell) {
  Book b = fixture();
  add(b, "F1", "A1:E1", SparklineKind::Line, true);
  auto g = b.paint("A1:F1");
  Rect cell = g.cell_rect(*b.wb.sheet(0), 0, 5);
  auto lines = b.all<pl::PathShape>();
  ASSERT_EQ(lines.size(), 1u) << "1, -2, 3 make a run; 5 stands alone after the text";
  EXPECT_EQ(lines[0].points.size(), 3u);
  EXPECT_EQ(lines[0].stroke.color, kAuto);
  EXPECT_FLOAT_EQ(lines[0].stroke.width, 1.25f);
  // Drawn at the cell's top-left + (3, 3) at scale 1: margin 2, inner height h - 6 - 4.
  float inner_h = cell.height() - 10;
  EXPECT_NEAR(lines[0].points[0].x, cell.min.x + 5, 1e-3);
  // The values span -2 to 5, which is 7. The first value, 1, lies 3 above the lowest, so it sits
  // 3/7 of the inner height up from the bottom; y grows downwards, hence the subtraction.
  EXPECT_NEAR(lines[0].points[0].y, cell.min.y + 5 + inner_h - inner_h * 3 / 7, 1e-3);
  // One marker for each of 1, -2, 3 and 5; the text gets none.
  EXPECT_EQ(b.all<pl::CircleShape>().size(), 4u);
  for (const auto& c : b.all<pl::CircleShape>()) {
    EXPECT_EQ(c.fill, kAuto);
    // The radius is included, so a marker at either end must fit whole within the inset of 3.
    EXPECT_GE(c.center.x - c.radius, cell.min.x + 3 - 1e-3);
    EXPECT_LE(c.center.x + c.radius, cell.max.x - 3 + 1e-3);
  }
}

TEST(GridSparkline, ColumnColoursAndNegativeBars) {
  Book b = fixture();
  add(b, "F1", "A1:E1", SparklineKind::Column, false, st::Color::theme(4, 0));
  b.paint("A1:F1");
  std::vector<Color> fills;
  // Every rectangle of the pane is collected, so a stray one would fail the comparison as well.
  // The text in D1 gives no bar, and the second bar, for -2, takes the negative colour in place of
  // the theme colour.
  for (const auto& r : b.all<pl::RectShape>()) fills.push_back(r.fill);
  EXPECT_EQ(fills, (std::vector<Color>{kAccent1, kNegative, kAccent1, kAccent1}));
}

TEST(GridSparkline, SourcesWithoutSeveralNumbers) {
  struct Case {
    const char* source;
    std::size_t circles;
  } cases[] = {{"1/0", 0}, {"SUM(", 0}, {"\"text\"", 0}, {"7", 1}};
  for (auto c : cases) {
    // A new book for each case, because add appends and earlier sparklines would be painted again.
    Book b = fixture();
    add(b, "F1", c.source, SparklineKind::Line);
    auto g = b.paint("F1:F1");
    EXPECT_TRUE(b.all<pl::PathShape>().empty()) << c.source;
    auto circles = b.all<pl::CircleShape>();
    ASSERT_EQ(circles.size(), c.circles) << c.source;
    if (c.circles) {
      Rect cell = g.cell_rect(*b.wb.sheet(0), 0, 5);
      EXPECT_NEAR(circles[0].center.x, (cell.min.x + cell.max.x) / 2, 1e-3);
      EXPECT_NEAR(circles[0].center.y, (cell.min.y + cell.max.y) / 2, 1e-3);
    }
  }
}

TEST(GridSparkline, OnlyPanesHoldingTheCellPaintIt) {
  Book b = fixture();
  add(b, "F1", "A1:E1", SparklineKind::Line, true);
  // The pane holds all the source cells but not F1, which shows that the sparkline's own cell
  // decides and not its data.
  b.paint("A1:E1");
  EXPECT_TRUE(b.all<pl::CircleShape>().empty());
  // The row keeps its size of 40, so only the hidden flag can take the room away. F1 is inside the
  // pane this time.
  b.sheet().rows.update(0, 0, [](model::features::LineInfo& l) { l.hidden = true; });
  b.paint("A1:F2");
  EXPECT_TRUE(b.all<pl::CircleShape>().empty()) << "a hidden row leaves no room";
}

TEST(GridSparkline, PaintedAfterBordersBeforeFilterButtons) {
  Book b = fixture();
  // The pure red is there to make the border easy to find among the recorded shapes.
  b.set("F1", Value::empty(), b.style([](Style& s) { s.borders.bottom = {st::BorderStyle::Thin, st::Color::rgb(0xFF0000)}; }));
  b.sheet().autofilter = model::features::AutoFilter{range("F1:F3"), {}};
  add(b, "F1", "A1:E1", SparklineKind::Line, true);
  b.paint("A1:F3");
  // Positions in the recorded list are the paint order, so comparing indices compares layers.
  auto border = b.index_of<pl::LineShape>([](const pl::LineShape& l) { return l.stroke.color == Color::rgb(255, 0, 0); });
  auto spark = b.index_of<pl::PathShape>([](const pl::PathShape& p) { return p.stroke.color == kAuto; });
  auto button = b.index_of<pl::RectShape>([](const pl::RectShape& r) { return r.fill == Color::rgb(0xFA, 0xFA, 0xFA); });
  ASSERT_NE(border, std::string::npos);
  ASSERT_NE(button, std::string::npos);
  EXPECT_LT(border, spark);
  // A missing sparkline would give npos, the largest size, and fail here, so it needs no check of
  // its own.
  EXPECT_LT(spark, button);
}

}  // namespace
