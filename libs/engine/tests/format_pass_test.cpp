// The style pass: whole rows and columns in their records, everything else cell by
// cell; overlapping ranges visited once; the precedence cell, row, column kept true
// for every position; the cap counts the whole command.
#include "engine/display.h"
#include "format_util.h"

using namespace engine_test;

namespace {

using model::style::Style;

std::optional<model::style::StyleId> line_style(const model::features::LineMap& m, std::uint32_t i) {
  const auto* info = m.find(i);
  return info ? info->style : std::nullopt;
}

TEST(FormatPass, WholeColumnsAndRowsUseTheirRecords) {
  Agent a;
  a.ok("cell.set", {{"cell", "A7"}, {"input", "1"}});
  a.ok("home.bold", {{"range", "A:A"}, {"on", true}});
  EXPECT_EQ(a.sheet().cells.len(), 1u);  // no cell created
  EXPECT_TRUE(style_at(a, "A7").font.bold);
  EXPECT_TRUE(style_at(a, "A1048576").font.bold);
  ASSERT_TRUE(line_style(a.sheet().cols, 0));
  EXPECT_TRUE(a.sheet().rows.empty());

  a.ok("home.italic", {{"range", "C1:C1048576"}, {"on", true}});  // the same as C:C
  EXPECT_TRUE(line_style(a.sheet().cols, 2));
  EXPECT_EQ(a.sheet().cells.len(), 1u);

  a.ok("home.strikethrough", {{"range", "A1:XFD5"}, {"on", true}});  // whole rows 1 to 5
  EXPECT_EQ(a.sheet().rows.line_count(), 5u);
  EXPECT_TRUE(style_at(a, "XFD5").font.strike);
  EXPECT_FALSE(style_at(a, "XFD6").font.strike);

  Agent b;
  b.ok("home.strikethrough", {{"range", "B2:XFD5"}, {"on", true}});  // cell by cell
  EXPECT_TRUE(b.sheet().rows.empty());
  EXPECT_EQ(b.sheet().cells.len(), 4u * 16383u);
}

TEST(FormatPass, WholeSheetIsWholeColumns) {
  Agent a;
  a.ok("home.italic", {{"range", "3:3"}, {"on", true}});
  a.ok("home.bold", {{"range", "A:XFD"}, {"on", true}});
  EXPECT_EQ(a.sheet().cols.line_count(), 16384u);
  EXPECT_EQ(a.sheet().rows.line_count(), 1u);  // only the styled row is derived, none created
  EXPECT_EQ(a.sheet().cells.len(), 0u);
  const Style& row3 = style_at(a, "Q3");
  EXPECT_TRUE(row3.font.bold);
  EXPECT_TRUE(row3.font.italic);
  EXPECT_TRUE(style_at(a, "Q4").font.bold);
}

// Every position shows the change applied to what it showed before, whichever record
// (cell, row or column) it came from.
TEST(FormatPass, CrossingsOfRowsAndColumnsKeepThePrecedence) {
  Agent a;
  a.ok("home.fillColor", {{"range", "5:5"}, {"color", "#FFFF00"}});
  a.ok("home.bold", {{"range", "A:A"}, {"on", true}});
  EXPECT_TRUE(style_at(a, "A5").font.bold);  // was shown by the row's style
  EXPECT_EQ(style_at(a, "A5").fill.fg, model::style::Color::rgb(0xFFFF00));
  EXPECT_FALSE(style_at(a, "B5").font.bold);
  EXPECT_TRUE(style_at(a, "A6").font.bold);

  Agent b;
  b.ok("home.fillColor", {{"range", "B:B"}, {"color", "#00FF00"}});
  b.ok("home.italic", {{"range", "2:3"}, {"on", true}});
  EXPECT_TRUE(style_at(b, "B2").font.italic);  // was shown by the column's style
  EXPECT_EQ(style_at(b, "B3").fill.fg, model::style::Color::rgb(0x00FF00));
  EXPECT_TRUE(style_at(b, "C2").font.italic);
  EXPECT_FALSE(style_at(b, "B4").font.italic);

  // Number formats through the display text: column, then row, then cell.
  Agent c;
  for (const char* cell : {"B2", "B3", "C3"}) c.ok("cell.set", {{"cell", cell}, {"input", "0.5"}});
  c.ok("home.numberFormat", {{"range", "B:B"}, {"code", "0.00"}});
  c.ok("home.numberFormat", {{"range", "3:3"}, {"code", "0%"}});
  c.ok("home.numberFormat", {{"range", "C3"}, {"code", "0.000"}});
  auto text = [&](const char* cell) {
    auto r = at(cell);
    return engine::display::value_text(c.wb(), c.sheet(), r.row, r.col);
  };
  EXPECT_EQ(text("B2"), "0.50");
  EXPECT_EQ(text("B3"), "50%");
  EXPECT_EQ(text("C3"), "0.500");
  c.ok("cell.set", {{"cell", "B9"}, {"input", "0.25"}});
  EXPECT_EQ(text("B9"), "0.25");  // typed into a formatted column
}

TEST(FormatPass, OverlapsAreDerivedOnce) {
  struct Case {
    const char* range;
    const char* stored;  // a cell holding a value, in the overlap
    const char* empty;   // an empty position in the overlap
  };
  const Case cases[] = {
      {"A1:B2,B2:C3", "B2", "B2"},
      {"B2,B2", "B2", "B2"},
      {"A:A,1:1", "A1", "A1"},
      {"A:A,A1:C3", "A2", "A3"},
      {"2:2,A1:C3", "B2", "C2"},
      {"A:B,B:C", "B9", "B10"},
      {"A1:XFD2,2:3", "C2", "D2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Agent a;
    a.ok("cell.set", {{"cell", c.stored}, {"input", "x"}});
    a.ok("home.increaseIndent", {{"range", c.range}});
    EXPECT_EQ(style_at(a, c.stored).align.indent, 1);
    EXPECT_EQ(style_at(a, c.empty).align.indent, 1);
  }
}

TEST(FormatPass, EmptyPositionsTakeTheirEffectiveStyle) {
  Agent a;
  a.ok("home.italic", {{"range", "2:2"}, {"on", true}});
  a.ok("cell.set", {{"cell", "A2"}, {"input", "1"}});
  a.sheet_mut().set_style(at("A2"), 0);  // a stored cell of style 0 in a styled row
  a.ok("home.bold", {{"range", "A2:B2"}, {"on", true}});
  EXPECT_FALSE(style_at(a, "A2").font.italic);
  EXPECT_TRUE(style_at(a, "B2").font.italic);
  EXPECT_TRUE(style_at(a, "B2").font.bold);
  // Back to style 0: empty cells that carried only a style go.
  Agent b;
  b.ok("home.bold", {{"range", "A1:C1"}, {"on", true}});
  EXPECT_EQ(b.sheet().cells.len(), 3u);
  b.ok("home.bold", {{"range", "A1:C1"}, {"on", false}});
  EXPECT_EQ(b.sheet().cells.len(), 0u);
  // A change that changes nothing stores nothing.
  b.ok("home.bold", {{"range", "A1:C1"}, {"on", false}});
  EXPECT_EQ(b.sheet().cells.len(), 0u);
}

TEST(FormatPass, TheCapCountsTheWholeCommand) {
  struct Case {
    const char* range;
    bool ok;
  };
  const Case cases[] = {
      {"A1:BXX2000", true},        // 2,000 x 2,000
      {"A1:BXX2001", false},       // 2,001 x 2,000
      {"A1:C1000000,E1:E1000000", true},
      {"A1:C1000000,E1:F1000000", false},  // 5,000,000 together
      {"A:A,B:B,C:C", true},       // whole lines are not counted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Agent a;
    a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
    auto wb = a.doc().workbook;
    if (c.ok) {
      a.ok("home.bold", {{"range", c.range}});
    } else {
      EXPECT_EQ(a.fails("home.bold", {{"range", c.range}}),
                "invalid parameters for `format`: selection too large to format cell by cell");
      EXPECT_EQ(a.doc().workbook, wb);
    }
  }
  // Crossings count too: whole rows under five styled columns.
  Agent a;
  a.ok("home.italic", {{"range", "A:E"}, {"on", true}});
  auto wb = a.doc().workbook;
  EXPECT_EQ(a.fails("home.bold", {{"range", "2:900000"}}),
            "invalid parameters for `format`: selection too large to format cell by cell");
  EXPECT_EQ(a.doc().workbook, wb);
  a.ok("home.bold", {{"range", "2:1000"}});
  EXPECT_TRUE(style_at(a, "A999").font.bold);
  EXPECT_TRUE(style_at(a, "A999").font.italic);
}

TEST(FormatPass, RowsFitOnlyForModestRanges) {
  Agent a;
  a.ok("cell.set", {{"cell", "A3"}, {"input", "x"}});
  a.ok("home.fontSize", {{"range", "A1:A5"}, {"size", 36}});
  ASSERT_TRUE(a.sheet().rows.contains(2));
  EXPECT_GT(a.sheet().row_height(2), 40.0f);
  a.ok("cell.set", {{"cell", "B200000"}, {"input", "x"}});
  a.ok("home.fontSize", {{"range", "B1:B200000"}, {"size", 36}});
  EXPECT_FALSE(a.sheet().rows.contains(199999));  // 200,000 rows: nothing queued
}

}  // namespace
