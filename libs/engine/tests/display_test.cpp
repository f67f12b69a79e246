/*
 * Checks how cells become text and figures: the value as formatted, the text an editor opens with,
 * the text a cell shows, the clipboard text of a range, and the totals of a selection. Book writes
 * values, styles, formulas and spills straight into the model, and nothing is recalculated, so a
 * test must supply a formula's result and its spilled values itself. The tests then call the
 * display functions on that state, changing hidden rows, protection or formula view between calls.
 */
#include "engine/display.h"

#include <algorithm>

#include "test_util.h"

namespace display_test {

using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;
namespace display = engine::display;

struct Book {
  model::workbook::Workbook wb = model::workbook::Workbook::create();
  model::sheet::Sheet& sheet() { return *wb.sheet_mut(0); }
  // Derives from style 0 and changes the number format alone. The id belongs to this workbook's
  // style table, so it is good for cells of the same Book.
  model::style::StyleId fmt(std::string_view code) {
    return wb.styles.derive(0, [&](auto& s) { s.num_fmt = model::style::NumFmt::create(code); });
  }
  // Stores a plain value with no formula; tests that need one call set_cell themselves.
  void put(std::string_view cell, Value v, model::style::StyleId style = 0) {
    sheet().set_cell(at(cell), model::cell::Cell(std::move(v), {}, style));
  }
  // Cell names become zero-based rows and columns here, so A1 is 0, 0 and B2 is 1, 1.
  std::string value_text(std::string_view cell) {
    auto c = at(cell);
    return display::value_text(wb, *wb.sheets[0], c.row, c.col);
  }
  std::string edit_text(std::string_view cell) {
    auto c = at(cell);
    return display::edit_text(wb, *wb.sheets[0], c.row, c.col);
  }
  std::string cell_text(std::string_view cell) {
    auto c = at(cell);
    return display::cell_text(wb, *wb.sheets[0], c.row, c.col);
  }
};

TEST(Display, ValueText) {
  Book b;
  b.put("A1", Value(1234.5));
  b.put("A2", Value(3.14159), b.fmt("0.00"));
  b.put("A3", Value(5.0), b.fmt("*x0"));
  b.put("A4", Value("text"));
  b.put("A5", Value(true));
  b.put("A6", Value(core::value::CellError::Div0));
  b.put("A7", Value(2.5), b.fmt("checkbox"));
  EXPECT_EQ(b.value_text("A1"), "1234.5");
  EXPECT_EQ(b.value_text("A2"), "3.14");
  EXPECT_EQ(b.value_text("A3"), " 5");  // one blank where the fill belongs
  EXPECT_EQ(b.value_text("A4"), "text");
  EXPECT_EQ(b.value_text("A5"), "TRUE");
  EXPECT_EQ(b.value_text("A6"), "#DIV/0!");
  EXPECT_EQ(b.value_text("A7"), "2.5");
  // A position with no cell and no spilled value gives empty text.
  EXPECT_EQ(b.value_text("Z99"), "");
  // A spilled value under an empty cell is shown.
  b.sheet().spill_values[at("B1")] = Value(7.0);
  EXPECT_EQ(b.value_text("B1"), "7");
}

TEST(Display, HiddenFormulasOnlyOnProtectedSheets) {
  Book b;
  auto hidden = b.wb.styles.derive(0, [](auto& s) { s.protection.hidden = true; });
  b.sheet().set_cell(at("A1"), model::cell::Cell(Value(2.0), model::cell::Formula::create("1+1"), hidden));
  b.sheet().set_cell(at("A2"), model::cell::Cell(Value(2.0), model::cell::Formula::create("1+1")));
  // B1 is flagged hidden and spills into B2, which has no cell or style of its own.
  b.sheet().set_cell(at("B1"), model::cell::Cell(Value(1.0), model::cell::Formula::create("SEQUENCE(2)"), hidden));
  b.sheet().spill_ranges[at("B1")] = rng("B1:B2");
  b.sheet().spill_values[at("B2")] = Value(2.0);
  b.sheet().show_formulas = true;
  EXPECT_EQ(b.cell_text("A1"), "=1+1");
  // The hidden flag has no effect until the sheet is protected.
  EXPECT_FALSE(display::formula_hidden(b.wb, *b.wb.sheets[0], 1, 1));
  // Having a protection object, even one with default settings, is what makes the sheet protected.
  b.sheet().protection = model::features::SheetProtection{};
  // A1's formula is now hidden, so its value shows even in formula view; A2 has no flag and still
  // shows its formula.
  EXPECT_EQ(b.cell_text("A1"), "2");
  EXPECT_EQ(b.cell_text("A2"), "=1+1");
  EXPECT_TRUE(display::formula_hidden(b.wb, *b.wb.sheets[0], 1, 1));  // B2 takes B1's flag
  EXPECT_FALSE(display::formula_hidden(b.wb, *b.wb.sheets[0], 5, 5));
}

TEST(Display, EditText) {
  Book b;
  b.put("A1", Value(45356.0), b.fmt("m/d/yyyy"));   // 2024-03-05
  b.put("A2", Value(45356.0), b.fmt("mmm d"));      // no year: does not read back
  b.put("A3", Value(45356.75), b.fmt("mmm d"));
  b.put("A4", Value(0.25), b.fmt("d"));
  b.put("A5", Value(12.5), b.fmt("0.00"));
  b.put("A6", Value("x"));
  b.sheet().set_cell(at("A7"), model::cell::Cell(Value(45356.0), model::cell::Formula::create("TODAY()"), b.fmt("m/d/yyyy")));
  EXPECT_EQ(b.edit_text("A1"), "3/5/2024");
  // Text such as "Mar 5" would lose the year, so the editor gets the full date in ISO form
  // instead.
  EXPECT_EQ(b.edit_text("A2"), "2024-03-05");
  // The fraction .75 of a day is 18:00, and it is added so that editing does not lose the time.
  EXPECT_EQ(b.edit_text("A3"), "2024-03-05 18:00:00");
  // 0.25 has no whole day, so the time stands alone: a quarter of 24 hours is 06:00:00.
  EXPECT_EQ(b.edit_text("A4"), "06:00:00");
  // A plain number is edited by its value, not as the 12.50 its format shows.
  EXPECT_EQ(b.edit_text("A5"), "12.5");
  EXPECT_EQ(b.edit_text("A6"), "x");
  // A formula takes precedence over the date format and the stored value.
  EXPECT_EQ(b.edit_text("A7"), "=TODAY()");
  EXPECT_EQ(b.edit_text("A8"), "");
}

TEST(Display, RangeText) {
  Book b;
  b.put("A1", Value("x"));
  b.put("B1", Value("a\tb"));
  // B1 holds a tab, which would read as a column break, so the field is quoted. The empty second
  // row still gives its tab and line end.
  EXPECT_EQ(display::range_text(b.wb, 0, rng("A1:B2")).text, "x\t\"a\tb\"\n\t\n");
  b.put("A1", Value("a\"b"));
  b.put("B1", Value("c\rd"));
  // A double quote is doubled and its field quoted, while a lone carriage return is left unquoted.
  EXPECT_EQ(display::range_text(b.wb, 0, rng("A1:B1")).text, "\"a\"\"b\"\tc\rd\n");
  b.put("A2", Value(2.0));
  b.put("A3", Value(3.0));
  b.sheet().rows.set(1, {.hidden = true});
  b.sheet().cols.set(1, {.hidden = true});
  // Row 2 is hidden and left out, but column B is hidden too and its fields are still written.
  EXPECT_EQ(display::range_text(b.wb, 0, rng("A1:B3")).text, "\"a\"\"b\"\tc\rd\n3\t\n");
  // A sheet index that does not exist gives empty text.
  EXPECT_EQ(display::range_text(b.wb, 3, rng("A1")).text, "");
  b.sheet().show_formulas = true;
  b.sheet().set_cell(at("C1"), model::cell::Cell(Value(1.0), model::cell::Formula::create("0+1")));
  EXPECT_EQ(display::range_text(b.wb, 0, rng("C1")).text, "=0+1\n");
}

TEST(Display, RangeTextNeverLeavesTheRange) {
  Book b;
  b.put("A1", Value("in"));
  b.put("D1", Value("outside"));
  auto t = display::range_text(b.wb, 0, rng("A:C"));  // 3,145,728 cells
  EXPECT_TRUE(t.truncated);
  EXPECT_EQ(t.text.find("outside"), std::string::npos);
  // The cut falls between rows: 666,666 rows of three cells are 1,999,998 cells, and one more row
  // would pass two million.
  EXPECT_EQ(std::count(t.text.begin(), t.text.end(), '\n'), 666'666);
  EXPECT_TRUE(t.text.starts_with("in\t\t\n\t\t\n"));
  // A single full column is 1,048,576 cells and comes out complete.
  EXPECT_FALSE(display::range_text(b.wb, 0, rng("A:A")).truncated);
}

// Long ranges are written in runs of rows on several threads and joined in order:
// hidden rows, quoted fields and empty cells come out as one thread writes them, and the
// cut at the clipboard's bound falls on the same row.
TEST(Display, LongRangeTextMatchesRowByRow) {
  Book b;
  std::string want;
  for (std::uint32_t r = 0; r < 20'000; ++r) {
    if (r % 7 == 3) {
      b.sheet().rows.set(r, {.hidden = true});
      // Hidden rows hold text as well, so a row written by mistake would show up in the
      // comparison.
      b.sheet().set_cell({r, 0}, model::cell::Cell(Value("hidden"), {}, 0));
      continue;
    }
    if (r % 5 == 0) b.sheet().set_cell({r, 0}, model::cell::Cell(Value("a\t" + std::to_string(r)), {}, 0));
    b.sheet().set_cell({r, 1}, model::cell::Cell(Value(double(r) / 4), {}, 0));
    // Builds the expected line by hand. For r = 5 it is the quoted "a, tab, 5", a tab and 1.25;
    // where r is not a multiple of 5, column A is empty and the line begins with the tab.
    want += (r % 5 == 0 ? "\"a\t" + std::to_string(r) + "\"" : std::string()) + "\t" + Value(double(r) / 4).display() + "\n";
  }
  auto t = display::range_text(b.wb, 0, rng("A1:B20000"));
  EXPECT_FALSE(t.truncated);
  EXPECT_EQ(t.text, want);

  // Rows of 32,767 characters: 8,192 visible rows fill the bound exactly.
  Book big;
  // With its line end each row takes 32,768 bytes, so 8,192 rows make 268,435,456 bytes.
  const Value long_text(std::string(32'767, 'q'));
  for (std::uint32_t r = 0; r < 12'000; ++r) big.sheet().set_cell({r, 0}, model::cell::Cell(long_text, {}, 0));
  // One hidden row near the top moves the last row that fits from index 8,191 to 8,192, the one
  // filled with z. Ending in "zz" therefore shows that the hidden row was not counted towards the
  // bound.
  big.sheet().rows.set(100, {.hidden = true});
  big.sheet().set_cell({8'192, 0}, model::cell::Cell(Value(std::string(32'767, 'z')), {}, 0));
  auto cut = display::range_text(big.wb, 0, rng("A1:A12000"));
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.text.size(), display::kClipboardTextBytes);
  EXPECT_EQ(std::count(cut.text.begin(), cut.text.end(), '\n'), 8'192);
  EXPECT_EQ(cut.text.substr(cut.text.size() - 3), "zz\n");
}

TEST(Display, Stats) {
  Book b;
  b.put("A1", Value(1.0));
  b.put("A2", Value("x"));
  b.put("A3", Value(3.0));
  auto s = display::stats(*b.wb.sheets[0], {rng("A1:A3")});
  // count takes in the text cell but numeric does not, so the average is 4 / 2 = 2.
  EXPECT_EQ(s.to_json().dump(), R"({"average":2.0,"count":3,"max":3.0,"min":1.0,"numeric":2,"sum":4.0})");
  // With no numbers the average is null, since there is nothing to divide by, while min, max and
  // sum stay 0.
  EXPECT_EQ(display::stats(*b.wb.sheets[0], {rng("F1:F9")}).to_json().dump(),
            R"({"average":null,"count":0,"max":0.0,"min":0.0,"numeric":0,"sum":0.0})");
  b.put("A2", Value(2.0));
  // A2 lies in both ranges and is added once: 1 + 2 + 3 = 6.
  s = display::stats(*b.wb.sheets[0], {rng("A1:A2"), rng("A2:A3")});
  EXPECT_EQ(s.count, 3u);
  EXPECT_EQ(s.sum, 6.0);
  b.sheet().rows.set(1, {.hidden = true});
  // Hiding row 2 takes its 2 out of the sum, leaving 1 + 3.
  EXPECT_EQ(display::stats(*b.wb.sheets[0], {rng("A:A")}).sum, 4.0);
}

// Overlapping, nested and repeated ranges count each position once.
TEST(Display, StatsTakeEachPositionOfTheUnionOnce) {
  Book b;
  // Fills A1:E5 with 1 to 25 row by row, which add up to 325.
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) b.put(std::string(1, char('A' + c)) + std::to_string(r + 1), Value(5.0 * r + c + 1));
  b.sheet().set_cell(at("G1"), model::cell::Cell(Value(1.0), model::cell::Formula::create("SEQUENCE(3)")));
  b.sheet().spill_ranges[at("G1")] = rng("G1:G3");
  b.sheet().spill_values[at("G2")] = Value(2.0);
  b.sheet().spill_values[at("G3")] = Value(3.0);
  struct Case {
    std::vector<const char*> ranges;
    std::uint64_t count;
    double sum;
  };
  // For A1:B2 with B2:C3 the two sums are 16 and 40; B2 holds 7 and is in both, so the union gives
  // 49 over 7 cells. Column A with row 1 gives 55 + 16 - 1 = 70, where the 16 includes the 1 in
  // G1.
  const Case cases[] = {
      {{"A1:E5", "A1:E5"}, 25, 325},
      {{"A1:B2", "B2:C3"}, 7, 49},
      {{"A:A", "1:1"}, 10, 70},  // row 1 reaches G1 within the used range
      {{"C3:C3", "A1:E5", "XFD1048576:XFD1048576"}, 25, 325},
      {{"B2:D4", "A1:A1", "C3:C3"}, 10, 118},
      {{"A1:C1", "B2:D2", "A1:A5"}, 10, 84},
      {{"G1:G3", "G2:G9", "F1:H2"}, 3, 6},
      {{"F1:F9", "H:H"}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<core::addr::RangeRef> ranges;
    for (const char* r : c.ranges) ranges.push_back(rng(r));
    auto s = display::stats(*b.wb.sheets[0], ranges);
    EXPECT_EQ(s.count, c.count) << c.ranges[0];
    EXPECT_EQ(s.sum, c.sum) << c.ranges[0];
  }
}

TEST(Display, StatsFollowWhatTheCellsShow) {
  Book b;
  auto bold = b.wb.styles.derive(0, [](auto& s) { s.font.bold = true; });
  b.sheet().set_cell(at("C1"), model::cell::Cell(Value(1.0), model::cell::Formula::create("SEQUENCE(3)")));
  b.sheet().spill_ranges[at("C1")] = rng("C1:C3");
  b.sheet().spill_values[at("C2")] = Value(2.0);
  b.sheet().spill_values[at("C3")] = Value(3.0);
  b.sheet().set_style(at("C2"), bold);  // a formatted empty cell under the spill still shows 2
  auto s = display::stats(*b.wb.sheets[0], {rng("C1:C3")});
  // C1's own value counts along with the two spilled ones: 1 + 2 + 3 = 6.
  EXPECT_EQ(s.count, 3u);
  EXPECT_EQ(s.sum, 6.0);
}

TEST(Display, ParsedCacheIsBounded) {
  auto first = display::parsed("0.00");
  EXPECT_EQ(first.code(), "0.00");
  // The number inside the quotes makes each code different, so 4,200 new codes are asked for, more
  // than the cache may hold.
  for (int i = 0; i < 4200; ++i) display::parsed("0.00\"" + std::to_string(i) + "\"");
  EXPECT_LE(display::parsed_cache_size(), 4097u);
  Book b;
  // Formatting with 0.00 must still work after the flood, whether or not its parsed form was kept.
  b.put("A1", Value(3.14159), b.fmt("0.00"));
  EXPECT_EQ(b.value_text("A1"), "3.14");
}

}  // namespace display_test
