/*
 * Checks how chart::resolve::resolve turns a chart definition, whose series hold formula text,
 * into data ready for drawing: numbers, names, categories, colours, kinds and number formats. A
 * test fills cells through Book, builds a Chart with values() and chart_of(), resolves it against
 * a sheet index and compares the result. Tests share no state, but within one test later checks
 * see the cells, styles and date system that earlier steps left behind.
 */
#include "chart/resolve.h"

#include <cmath>

#include <gtest/gtest.h>

#include "model/sheet.h"
#include "model/style.h"
#include "model/workbook.h"
#include "../src/render_shared.h"

namespace resolve_test {
namespace {

using chart::resolve::resolve;
using core::addr::CellRef;
using core::value::CellError;
using core::value::Value;
using model::features::Chart;
using model::features::ChartKind;
using model::features::Series;
using Vals = std::vector<std::optional<double>>;

CellRef at(std::string_view a1) { return *CellRef::parse(a1); }

// The tests count on create() supplying one sheet at index 0 that answers to Sheet1. A sheet added
// later gets index 1, which the last argument s then selects.
struct Book {
  model::workbook::Workbook wb = model::workbook::Workbook::create();
  model::sheet::Sheet& sheet(std::size_t i = 0) { return *wb.sheet_mut(i); }
  void set(std::string_view a1, Value v, std::size_t s = 0) { sheet(s).set_value(at(a1), std::move(v)); }
  void format(std::string_view a1, std::string_view code, std::size_t s = 0) {
    // Starts from the style the cell already has and changes just the number format. The value is
    // not touched, so an empty cell can be formatted too.
    auto id = wb.styles.derive(sheet(s).style_id(at(a1)),
                               [&](model::style::Style& st) { st.num_fmt = model::style::NumFmt::create(code); });
    sheet(s).set_style(at(a1), id);
  }
};

Series values(std::string text) {
  Series s;
  s.values = std::move(text);
  return s;
}

// Callers pass a braced list, which copies, so a test can alter its Series afterwards and build
// another chart from it, as happens to with_blank below.
Chart chart_of(ChartKind kind, std::vector<Series> series) {
  Chart c;
  c.kind = kind;
  c.series = std::move(series);
  return c;
}

TEST(Resolve, NoSeries) {
  Book b;
  auto d = resolve(b.wb, 0, Chart{});
  EXPECT_TRUE(d.series.empty());
  EXPECT_TRUE(d.categories.empty());
  EXPECT_EQ(d.date_system, core::date::DateSystem::D1900);
}

TEST(Resolve, Names) {
  Book b;
  b.set("B1", "North");
  b.set("A1", "Q");
  b.set("C1", 3.0);
  b.wb.add_sheet(model::sheet::Sheet::create("It's"));
  b.set("A1", "Quoted sheet", 1);
  struct Case {
    std::optional<std::string> name;
    const char* want;
  } cases[] = {
      {std::nullopt, "Series1"},
      {"Q1", "Q1"},  // also a cell reference, but written without a sheet
      {"  Sales  ", "Sales"},
      {"=Sheet1!B1", "North"},
      {"Sheet1!B1", "North"},  // a sheet-qualified reference is evaluated without "="
      {"='It''s'!A1", "Quoted sheet"},
      {"=Sheet1!A1:C1", "Q North 3"},
      {"\"Say \"\"hi\"\"\"", "Say \"hi\""},
      {"\"\"", "Series1"},
      {"=Sheet1!Z1:Z3", "Series1"},  // only empty values
      {"=1/0", "#DIV/0!"},
      {"Nowhere!A1", "Nowhere!A1"},  // no such sheet: the name as written
  };
  // Each case is alone in its chart, so a name that comes to nothing falls back to Series1, the
  // number being the position counted from one.
  for (const auto& c : cases) {
    Series s = values("(1,2)");
    s.name = c.name;
    EXPECT_EQ(resolve(b.wb, 0, chart_of(ChartKind::Line, {s})).series[0].name, c.want) << c.name.value_or("none");
  }
  // Eight pieces at most.
  for (int col = 0; col < 10; ++col) b.set(std::string(1, char('A' + col)) + "5", double(col));
  Series s = values("1");
  // A5 to J5 hold 0 to 9, so the last two cells must be missing from the name.
  s.name = "=Sheet1!A5:J5";
  EXPECT_EQ(resolve(b.wb, 0, chart_of(ChartKind::Line, {s})).series[0].name, "0 1 2 3 4 5 6 7");
  // The number counts every series, named or not.
  Series named = values("1");
  named.name = "First";
  auto d = resolve(b.wb, 0, chart_of(ChartKind::Line, {named, values("2")}));
  EXPECT_EQ(d.series[1].name, "Series2");
}

TEST(Resolve, ValueLists) {
  Book b;
  // A3 is left unset, so A1:A6 covers a number, a text, an empty cell, a boolean, an error and a
  // number. The four in between must become missing entries that keep their places.
  b.set("A1", 1.0);
  b.set("A2", "text");
  b.set("A4", true);
  b.set("A5", Value(CellError::NA));
  b.set("A6", 6.0);
  struct Case {
    const char* text;
    Vals want;
  } cases[] = {
      {"(1,2,3)", {1, 2, 3}},
      {"((1,2),(3,4))", {1, 2, 3, 4}},
      {"(1,(2,(3,4)),5)", {1, 2, 3, 4, 5}},
      {"(1+2)", {3}},
      {"  (1, 2)  ", {1, 2}},
      {"(1,'a,b'!A1)", {1, std::nullopt}},  // the quoted comma does not split
      {"(1),2)", {std::nullopt}},            // unbalanced: one formula, which fails
      {"Sheet1!A1:A6", {1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 6}},
      {"=A1:A6", {1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 6}},
      {"A1:B2", {1, std::nullopt, std::nullopt, std::nullopt}},
      {"{1,2;3,4}", {1, 2, 3, 4}},
      {"=SUM(A1,A6)", {7}},
      {"=SUM(A1:A6)", {std::nullopt}},  // the #N/A in A5
      {"", {}},
      {"not a formula (", {std::nullopt}},
      {"(((((1,2)))))", {std::nullopt}},  // past four levels the rest is one formula
  };
  for (const auto& c : cases) {
    auto d = resolve(b.wb, 0, chart_of(ChartKind::Line, {values(c.text)}));
    EXPECT_EQ(d.series[0].values, c.want) << c.text;
  }
}

TEST(Resolve, ValueTexts) {
  using chart::resolve::value_text;
  EXPECT_EQ(value_text(Value()), "");
  EXPECT_EQ(value_text(Value(2.5)), "2.5");
  EXPECT_EQ(value_text(Value("x")), "x");
  EXPECT_EQ(value_text(Value(true)), "TRUE");
  EXPECT_EQ(value_text(Value(false)), "FALSE");
  EXPECT_EQ(value_text(Value(CellError::GettingData)), "#GETTING_DATA");
  EXPECT_EQ(value_text(Value(core::value::Array::row({Value("first"), Value(2.0)}))), "first");
}

TEST(Resolve, ParseRef) {
  Book b;
  b.wb.add_sheet(model::sheet::Sheet::create("It's"));
  using chart::resolve::parse_ref;
  struct Case {
    const char* text;
    std::optional<std::size_t> sheet;
    const char* range;
  } cases[] = {
      {"B2:C9", 0, "B2:C9"},
      {"== $B$2 ", 0, "B2"},
      {"sheet1!A:A", 0, "A:A"},
      {"'It''s'!2:5", 1, "2:5"},
      {" 'IT''S' !A1", 1, "A1"},  // sheet names ignore ASCII case
      {"Nowhere!A1", std::nullopt, ""},
      {"!A1", std::nullopt, ""},
      {"SUM(A1)", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // The 0 is the sheet taken when the text names none, as in B2:C9. A sheet name in the text
    // overrides it.
    auto r = parse_ref(b.wb.sheets, 0, c.text);
    ASSERT_EQ(r.has_value(), c.sheet.has_value()) << c.text;
    if (!r) continue;
    EXPECT_EQ(r->first, *c.sheet) << c.text;
    EXPECT_EQ(r->second.a1(), c.range) << c.text;
  }
}

TEST(Resolve, CategoriesAndXValues) {
  Book b;
  b.set("A1", 1.0);
  b.set("A2", "two");
  b.set("A3", 3.0);
  b.set("B1", 10.0);
  b.set("B3", 30.0);
  b.set("C1", 45000.0);
  b.set("C2", 45001.0);
  b.format("C1", "yyyy-mm-dd");
  b.format("C2", "yyyy-mm-dd");
  b.set("D1", 45000.0);

  // Three series of 4, 7 and 2 values, no categories anywhere.
  auto d = resolve(b.wb, 0, chart_of(ChartKind::Line, {values("(1,2,3,4)"), values("(1,2,3,4,5,6,7)"), values("(1,2)")}));
  EXPECT_EQ(d.categories, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));

  // The first series has no categories, the second does.
  Series second = values("(1,2)");
  second.categories = "D1:D2";
  d = resolve(b.wb, 0, chart_of(ChartKind::Line, {values("(5,6)"), second}));
  EXPECT_EQ(d.categories, (std::vector<std::string>{"45000", ""}));

  // Dates in a date-formatted column; an empty list leaves the categories for later.
  Series dated = values("(1,2)");
  dated.categories = "C1:C2";
  Series empty = values("(1,2)");
  empty.categories = "";
  d = resolve(b.wb, 0, chart_of(ChartKind::Line, {empty, dated}));
  EXPECT_EQ(d.categories, (std::vector<std::string>{"2023-03-15", "2023-03-16"}));
  // The two date systems lie 1462 days apart, so the unchanged serial 45000 moves from 2023-03-15
  // to 2027-03-16. This shows that the workbook's setting is read when the chart is resolved.
  b.wb.date_system = core::date::DateSystem::D1904;
  d = resolve(b.wb, 0, chart_of(ChartKind::Line, {dated}));
  EXPECT_EQ(d.categories, (std::vector<std::string>{"2027-03-16", "2027-03-17"}));
  EXPECT_EQ(d.date_system, core::date::DateSystem::D1904);
  b.wb.date_system = core::date::DateSystem::D1900;

  // Scatter x values: a text drops them all, a blank only its own entry.
  Series with_text = values("(1,2,3)");
  with_text.categories = "A1:A3";
  Series with_blank = values("(1,2,3)");
  with_blank.categories = "B1:B3";
  // A2 is a text, so the first series gets no x values at all, while the unset B2 costs the second
  // just its middle entry. Neither series affects the other.
  d = resolve(b.wb, 0, chart_of(ChartKind::Scatter, {with_text, with_blank}));
  EXPECT_FALSE(d.series[0].x_values);
  ASSERT_TRUE(d.series[1].x_values);
  EXPECT_EQ(*d.series[1].x_values, (Vals{10, std::nullopt, 30}));
  EXPECT_EQ(d.categories, (std::vector<std::string>{"1", "two", "3"}));
  // A line chart keeps no x values; a scatter-kind series in a combo does.
  EXPECT_FALSE(resolve(b.wb, 0, chart_of(ChartKind::Line, {with_blank})).series[0].x_values);
  with_blank.kind = ChartKind::Scatter;
  EXPECT_TRUE(resolve(b.wb, 0, chart_of(ChartKind::Combo, {with_blank})).series[0].x_values);

  Series bubbles = values("(1,2)");
  // Sizes are read like a value list, so the text entry becomes a missing size in its place. The
  // second series names none and must have no list.
  bubbles.bubble_sizes = "(4,\"x\")";
  d = resolve(b.wb, 0, chart_of(ChartKind::Bubble, {bubbles, values("(1)")}));
  EXPECT_EQ(d.series[0].bubble_sizes, (Vals{4, std::nullopt}));
  EXPECT_FALSE(d.series[1].bubble_sizes);
}

// A category range several columns (or rows) deep: the last line names the slots and the
// earlier ones group them, numbers through their cells' formats.
TEST(Resolve, MultiLevelCategories) {
  Book b;
  // Just rows 1 and 4 get a region. The cells below them stay unset and must come back as blanks,
  // not as repeated names.
  const char* regions[] = {"North", "", "", "South", "", ""};
  for (int r = 0; r < 6; ++r) {
    const std::string row = std::to_string(r + 1);
    if (*regions[r]) b.set("A" + row, regions[r]);
    b.set("B" + row, "Q" + std::to_string(r % 3 + 1));
    b.set("C" + row, double(45000 + r));
    b.format("C" + row, "yyyy-mm-dd");
    b.set("D" + row, double(r));
  }
  // Rows as levels: E1:J2 over values E3:J3.
  for (int c = 0; c < 6; ++c) {
    const std::string col(1, char('E' + c));
    // The top row is written in every other column only, so the expected level covers cells that
    // were set as well as cells that never were.
    if (c % 2 == 0) b.set(col + "1", c == 0 ? "H1" : "");
    b.set(col + "2", "m" + std::to_string(c + 1));
    b.set(col + "3", double(c));
  }
  struct Case {
    std::string categories, values;
    // The leaves are the innermost texts and the levels the outer ones, outermost first: for A1:C6
    // the regions, then the quarters, with the dates as leaves.
    std::vector<std::string> leaves;
    std::vector<std::vector<std::string>> levels;
  } cases[] = {
      {"A1:B6", "D1:D6", {"Q1", "Q2", "Q3", "Q1", "Q2", "Q3"}, {{"North", "", "", "South", "", ""}}},
      {"$A$1:$C$6",
       "D1:D6",
       {"2023-03-15", "2023-03-16", "2023-03-17", "2023-03-18", "2023-03-19", "2023-03-20"},
       {{"North", "", "", "South", "", ""}, {"Q1", "Q2", "Q3", "Q1", "Q2", "Q3"}}},
      {"E1:J2", "E3:J3", {"m1", "m2", "m3", "m4", "m5", "m6"}, {{"H1", "", "", "", "", ""}}},
      // One column: no levels.
      {"B1:B6", "D1:D6", {"Q1", "Q2", "Q3", "Q1", "Q2", "Q3"}, {}},
  };
  for (const auto& c : cases) {
    Series s = values(c.values);
    s.categories = c.categories;
    const auto d = resolve(b.wb, 0, chart_of(ChartKind::ColumnClustered, {s}));
    EXPECT_EQ(d.categories, c.leaves) << c.categories;
    EXPECT_EQ(d.category_levels, c.levels) << c.categories;
    // The slots follow the leaves: counting the cells of A1:B6 or A1:C6 would give 12 or 18
    // instead of 6.
    EXPECT_EQ(chart::render::shared::slot_count(d, 1000), 6u) << c.categories;
  }
}

TEST(Resolve, LimitsKindsColoursAndFormats) {
  Book b;
  // Both lists exceed their limits: 300 series are cut to 255, and the 20 trendlines of the first
  // to 16.
  std::vector<Series> many(300, values("(1)"));
  many[0].trendlines.resize(20);
  auto d = resolve(b.wb, 0, chart_of(ChartKind::ColumnClustered, many));
  EXPECT_EQ(d.series.size(), 255u);
  EXPECT_EQ(d.series[0].trendlines.size(), 16u);

  // Automatic colours: accents 1 to 6, then lighter by 0.4, ...
  const model::style::Theme theme;
  // Works out the expected colour separately. Accents start at theme slot 4 and the argument
  // counts from 0, so 0 means accent 1. The packed 0xRRGGBB value is split into bytes for the
  // tint.
  auto tinted = [&](int accent, double tint) {
    std::uint32_t c = theme.colors[4 + accent];
    auto t = model::style::apply_tint({std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)}, tint);
    return chart::Color::rgb(t.r, t.g, t.b);
  };
  EXPECT_EQ(d.series[0].color, chart::Color::rgb(0x15, 0x60, 0x82));
  EXPECT_EQ(d.series[5].color, chart::Color::rgb(0x4E, 0xA7, 0x2E));
  // The accent is index % 6 and the round is index / 6. Series 13 = 2 * 6 + 1 is accent 2 in the
  // third round, which darkens. Series 36 opens the seventh round, where the untinted colours
  // return.
  EXPECT_EQ(d.series[6].color, tinted(0, 0.4));
  EXPECT_EQ(d.series[13].color, tinted(1, -0.25));
  EXPECT_EQ(d.series[36].color, d.series[0].color);

  Series rgb = values("1");
  rgb.color = model::style::Color::rgb(0x123456);
  rgb.trendlines.resize(2);
  // Theme slot 5 is accent 2, as accents start at slot 4. The first trendline has no colour set
  // and must take the resolved one of its series.
  rgb.trendlines[1].color = model::style::Color::theme(5, 0);
  Series bad_theme = values("1");
  bad_theme.color = model::style::Color::theme(20, 0);
  Series autoc = values("1");
  autoc.color = model::style::Color::automatic();
  // An automatic colour goes by position: autoc is third in the chart, so it takes accent 3, even
  // though the two series before it have colours of their own.
  b.wb.theme.colors[6] = 0xABCDEF;  // accent 3 of the workbook's own theme
  d = resolve(b.wb, 0, chart_of(ChartKind::Line, {rgb, bad_theme, autoc}));
  EXPECT_EQ(d.series[0].color, chart::Color::rgb(0x12, 0x34, 0x56));
  EXPECT_EQ(d.series[0].trendlines[0].color, d.series[0].color);
  EXPECT_EQ(d.series[0].trendlines[1].color, chart::Color::rgb(0xE9, 0x71, 0x32));
  EXPECT_EQ(d.series[1].color, chart::Color::rgb(0, 0, 0));
  EXPECT_EQ(d.series[2].color, chart::Color::rgb(0xAB, 0xCD, 0xEF));

  // Kinds.
  Series own = values("1");
  own.kind = ChartKind::Area;
  Series combo_kind = values("1");
  combo_kind.kind = ChartKind::Combo;
  // In a combo, a series without a kind is a column when it comes first and a line after that. A
  // series kind of Combo counts as not set: combo_kind becomes a line here and a pie in the pie
  // chart below.
  d = resolve(b.wb, 0, chart_of(ChartKind::Combo, {values("1"), values("1"), own, combo_kind}));
  EXPECT_EQ(d.series[0].kind, ChartKind::ColumnClustered);
  EXPECT_EQ(d.series[1].kind, ChartKind::Line);
  EXPECT_EQ(d.series[2].kind, ChartKind::Area);
  EXPECT_EQ(d.series[3].kind, ChartKind::Line);
  d = resolve(b.wb, 0, chart_of(ChartKind::Pie, {values("1"), own, combo_kind}));
  EXPECT_EQ(d.series[0].kind, ChartKind::Pie);
  EXPECT_EQ(d.series[1].kind, ChartKind::Area);
  EXPECT_EQ(d.series[2].kind, ChartKind::Pie);

  // Number formats from the top-left cell's effective style.
  b.format("B2", "0.0%");
  auto row_style = b.wb.styles.derive(0, [](model::style::Style& s) { s.num_fmt = model::style::NumFmt::create("#,##0"); });
  model::features::LineInfo row;
  row.style = row_style;
  // Row index 6 is row 7. C7 has no style of its own, so it must take the format from its row; B2
  // has a format of its own but no value.
  b.sheet().rows.set(6, row);
  d = resolve(b.wb, 0, chart_of(ChartKind::Line, {values("B2:B5"), values("Sheet1!C7"), values("(1,2)"), values("A1")}));
  EXPECT_EQ(d.series[0].number_format, "0.0%");
  EXPECT_EQ(d.series[1].number_format, "#,##0");
  EXPECT_EQ(d.series[2].number_format, "General");
  EXPECT_EQ(d.series[3].number_format, "General");
}

// What a chart read from a file carries: series over workbook names, colours by the
// file's series number, titles linked to cells and the axes' own formats.
TEST(Resolve, FileChartsAsTheFileShowsThem) {
  Book b;
  b.set("B1", 4.0);
  b.set("B2", 5.0);
  b.set("B3", 6.0);
  b.set("A1", "Sales by month");
  b.set("A2", 45000.0);
  // The series text below is just Sales, with neither a sheet nor an equals sign, so it must be
  // found as a workbook name.
  b.wb.names.push_back({"Sales", std::nullopt, "Sheet1!$B$1:$B$3", "", false});
  Series named = values("Sales");
  named.name = "\"D1\"";  // a literal that looks like a reference
  Series numbered = values("(1,2)");
  // This series stands second but carries number 3, and the number wins over the position when the
  // automatic colour is chosen.
  numbered.index = 3;
  Chart c = chart_of(ChartKind::ColumnClustered, {named, numbered});
  c.title = "=Sheet1!$A$1";
  c.x_title = "Months";
  c.y_format = "0.0%";
  c.x_format = "mmm-yy";
  // A2 has no number format of its own, so 45000 is written with the chart's x_format as Mar-23.
  // One category cell gives one category, not padded to the three values.
  c.series[0].categories = "Sheet1!$A$2";
  const auto d = resolve(b.wb, 0, c);
  ASSERT_EQ(d.series.size(), 2u);
  EXPECT_EQ(d.series[0].values, (Vals{4, 5, 6}));
  EXPECT_EQ(d.series[0].name, "D1");
  EXPECT_EQ(d.series[1].color, chart::render::shared::accent_color(b.wb.theme, 3));
  EXPECT_EQ(d.title, "Sales by month");
  EXPECT_EQ(d.x_title, std::nullopt);  // own text: drawn as the chart holds it
  EXPECT_EQ(d.y_format, "0.0%");
  ASSERT_EQ(d.categories.size(), 1u);
  EXPECT_EQ(d.categories[0], "Mar-23");
}

TEST(Resolve, BadSheetIndexDoesNotFail) {
  Book b;
  // The workbook has one sheet, so index 7 points nowhere. The unqualified range fails as a whole,
  // giving one missing value rather than three, and its series stays in the result.
  auto d = resolve(b.wb, 7, chart_of(ChartKind::Line, {values("A1:A3"), values("(1,2)")}));
  ASSERT_EQ(d.series.size(), 2u);
  EXPECT_EQ(d.series[0].values, (Vals{std::nullopt}));  // #REF!
  EXPECT_EQ(d.series[0].number_format, "General");
}

}  // namespace

}  // namespace resolve_test
