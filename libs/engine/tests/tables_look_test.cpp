// Table style names, their looks and the style a cell shows inside a table.
#include "engine/tables.h"
#include "test_util.h"

namespace tables_look_test {

using engine::tables::look;
using engine::tables::parse_style_name;
using model::style::Color;
using engine_test::Agent;
using engine_test::rng;

// The prefix is optional, but the family must match in case: "medium7" is not recognised, so its
// number is dropped too and the default Medium 2 applies. A number that is absent, malformed or
// too big for 32 bits becomes 2, while 0 is raised to 1.
TEST(TableLooks, StyleNames) {
  struct Case {
    std::string_view name;
    std::string_view family;
    std::uint32_t number;
  };
  const Case cases[] = {
      {"TableStyleMedium2", "Medium", 2}, {"Medium2", "Medium", 2},  {"medium7", "Medium", 2},
      {"TableStyleLight15", "Light", 15}, {"Dark", "Dark", 2},       {"Light0", "Light", 1},
      {"Light+3", "Light", 3},            {"Dark99999999999", "Dark", 2}, {"TableStyle", "Medium", 2},
      {"Light3x", "Light", 2},
  };
  for (const auto& c : cases) {
    auto [family, number] = parse_style_name(c.name);
    EXPECT_EQ(family, c.family) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
}

// The theme colour follows the style number in steps of seven: 2 and 9 both use theme 4, 3 uses 5,
// and 15 uses 1. An unset optional means that the style leaves that part alone, as with the rule
// of Medium 2, which Medium 9 does have.
TEST(TableLooks, Colours) {
  auto light15 = look("TableStyleLight15");  // e = 0: theme index 1
  EXPECT_EQ(light15.rule, Color::theme(1, 0));
  EXPECT_EQ(light15.band_fill, Color::theme(0, -33));
  EXPECT_FALSE(light15.header_font);  // automatic above 7
  EXPECT_FALSE(light15.header_fill);
  auto light2 = look("TableStyleLight2");
  EXPECT_EQ(light2.header_font, Color::theme(4, -250));
  auto medium2 = look("TableStyleMedium2");
  EXPECT_EQ(medium2.header_fill, Color::theme(4, 0));
  EXPECT_EQ(medium2.band_fill, Color::theme(4, 800));
  EXPECT_FALSE(medium2.rule);
  EXPECT_EQ(look("TableStyleMedium9").rule, Color::theme(4, 400));
  auto dark3 = look("TableStyleDark3");
  EXPECT_EQ(dark3.header_fill, Color::theme(1, 0));
  EXPECT_EQ(dark3.band_fill, Color::theme(5, -250));
  EXPECT_EQ(dark3.body_fill, Color::theme(5, 0));
  EXPECT_EQ(dark3.total_rule, Color::theme(0, 0));
  EXPECT_TRUE(dark3.header_bold);
}

TEST(TableLooks, CellStyles) {
  // The table is passed straight to the function and never added to the workbook. In B2:C6 row 2
  // is the header, rows 3 to 5 are the body and row 6 holds the totals.
  Agent a;
  model::features::Table t;
  t.range = rng("B2:C6");
  t.header_row = true;
  t.totals_row = true;
  t.banded_rows = true;
  t.style = "TableStyleMedium2";
  auto& wb = a.doc().workbook_mut();
  // Derives a red style from style 0 and gives it to C2, so that a header cell has a fill of its
  // own to compete with the table's.
  const auto red = wb.styles.derive(0, [](model::style::Style& s) {
    s.fill.pattern = model::style::PatternType::Solid;
    s.fill.fg = Color::rgb(0xFF0000);
  });
  wb.sheet_mut(0)->set_style(*core::addr::CellRef::parse("C2"), red);
  // The table is captured by reference, so changing its style name further down affects later
  // calls.
  auto style = [&](const char* cell) {
    auto at = *core::addr::CellRef::parse(cell);
    return engine::tables::table_cell_style(a.wb(), 0, t, at.row, at.col);
  };
  auto header = style("B2");
  EXPECT_EQ(header.fill.fg, Color::theme(4, 0));
  EXPECT_EQ(header.font.color, Color::theme(0, 0));
  EXPECT_TRUE(header.font.bold);
  auto own = style("C2");  // keeps its own fill, still bold
  EXPECT_EQ(own.fill.fg, Color::rgb(0xFF0000));
  EXPECT_TRUE(own.font.bold);
  EXPECT_EQ(style("B3").fill.fg, Color::theme(4, 800));  // first body row: band
  // The second body row falls between bands, and Medium 2 gives such rows no fill.
  EXPECT_EQ(style("B4").fill.pattern, model::style::PatternType::None);
  auto total = style("B6");
  EXPECT_TRUE(total.font.bold);
  EXPECT_EQ(total.borders.top.style, model::style::BorderStyle::Double);
  t.style = "TableStyleDark1";
  EXPECT_EQ(style("B4").font.color, Color::theme(0, 0));
  // Sheet 7 does not exist. The lookup falls back to a default style instead of failing.
  auto missing = engine::tables::table_cell_style(a.wb(), 7, t, 3, 1);
  EXPECT_EQ(missing.font.name, "Calibri");
}

}  // namespace tables_look_test
