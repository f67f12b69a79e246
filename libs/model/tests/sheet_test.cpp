/*
 * Exercises a Sheet through its own methods and checks how its parts answer together: stored
 * cells, spilled values, row and column records, pictures, merges, tables and filters. Several
 * lookups fall back in a fixed order, such as a cell before a spill, or a cell's style before its
 * row's and then its column's. Writes through the sheet also keep side data in step, for example
 * by dropping a picture when its cell gets a value. The last test turns a sheet into JSON and
 * back. Rows and columns are zero-based, so B2 is row 1, column 1.
 */
#include "model/sheet.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sheet_test {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::CellError;
using core::value::Value;
using model::cell::Cell;
using model::cell::CellPicture;
using model::cell::Formula;
using model::features::LineInfo;
using model::sheet::Sheet;
using J = nlohmann::ordered_json;

// The parse result is dereferenced unchecked, here and in rng, so pass only text that is a valid
// reference.
CellRef at(const char* a1) { return *CellRef::parse(a1); }
RangeRef rng(const char* a1) { return *RangeRef::parse(a1); }
// Each call makes a new object, so two pictures from here are equal by content, not by pointer.
std::shared_ptr<const CellPicture> pic() { return std::make_shared<const CellPicture>(CellPicture{{1, 2}, "image/png", "x"}); }

TEST(Sheet, NewSheetDefaults) {
  Sheet s = Sheet::create("Data");
  EXPECT_EQ(s.name, "Data");
  EXPECT_TRUE(s.show_gridlines && s.show_headings && s.show_zeros);
  EXPECT_FALSE(s.show_formulas);
  EXPECT_EQ(s.zoom, 100);
  EXPECT_EQ(s.col_width(3), 64.0f);
  EXPECT_EQ(s.row_height(3), 20.0f);
  EXPECT_EQ(s.print.paper, "Letter");
  EXPECT_EQ(s.visibility, model::sheet::Visibility::Visible);
  EXPECT_EQ(s.view_active, CellRef{});
}

TEST(Sheet, ValueFallsBackToSpills) {
  Sheet s = Sheet::create("S");
  s.spill_values[at("B2")] = Value(5.0);
  s.spill_values[at("B3")] = Value(6.0);
  s.spill_values[at("B4")] = Value(7.0);
  EXPECT_EQ(s.value(at("B2")), Value(5.0));
  // A stored formula hides the spill beneath it even when its result is empty: value_ref then
  // points to an empty value, where a position with neither cell nor spill gives null.
  s.set_cell(at("B3"), Cell(Value(), Formula::create("=A1"), 0));  // formula whose result is empty
  EXPECT_EQ(s.value(at("B3")), Value());
  EXPECT_NE(s.value_ref(at("B3")), nullptr);
  s.set_style(at("B4"), 3);  // a style alone falls through
  EXPECT_EQ(s.value(at("B4")), Value(7.0));
  EXPECT_EQ(s.value_ref(at("Z9")), nullptr);
}

TEST(Sheet, CopiesShareSpillsUntilOneWrites) {
  Sheet s = Sheet::create("S");
  // The area is stored under its top left cell, B2, and the values under their own positions.
  s.hold_file_spill(rng("B2:B4"), {{at("B3"), Value(6.0)}, {at("B4"), Value(7.0)}});
  Sheet copy = s;
  EXPECT_TRUE(copy.spill_values.shares_with(s.spill_values));
  EXPECT_TRUE(copy.spill_ranges.shares_with(s.spill_ranges));
  // Reading through the sheet and its used range separates nothing.
  EXPECT_EQ(copy.value(at("B4")), Value(7.0));
  EXPECT_EQ(copy.used_range(), rng("B2:B4"));
  // Writing an ordinary cell leaves the spill containers shared, as only a write to those
  // separates them.
  copy.set_value(at("Z1"), Value(1.0));
  EXPECT_TRUE(copy.spill_values.shares_with(s.spill_values));
  // The copy's own spill: the original keeps its values and area.
  copy.hold_file_spill(rng("B2:B3"), {{at("B3"), Value(9.0)}});
  EXPECT_FALSE(copy.spill_values.shares_with(s.spill_values));
  EXPECT_FALSE(copy.spill_ranges.shares_with(s.spill_ranges));
  EXPECT_EQ(copy.value(at("B3")), Value(9.0));
  EXPECT_EQ(s.value(at("B3")), Value(6.0));
  EXPECT_EQ(s.spill_ranges.at(at("B2")), rng("B2:B4"));
}

TEST(Sheet, StyleFallback) {
  Sheet s = Sheet::create("S");
  LineInfo row_styled;
  row_styled.style = 4;
  LineInfo row_plain;
  row_plain.size = 30;
  LineInfo col_styled;
  col_styled.style = 9;
  s.rows.set(1, row_styled);
  s.rows.set(2, row_plain);
  s.cols.set(1, col_styled);
  // Row 1 has style 4 and column 1 has style 9, and the row wins. Row 2 has a record too, but one
  // that sets only a size, so B3 goes on to the column's 9.
  EXPECT_EQ(s.style_id(at("B2")), 4u);
  EXPECT_EQ(s.style_id(at("B3")), 9u);
  EXPECT_EQ(s.style_id(at("C3")), 0u);
  s.set_cell(at("B2"), Cell(Value(1.0), {}, 0));
  EXPECT_EQ(s.style_id(at("B2")), 0u);  // a stored cell's own style, also 0
  s.set_value(at("B5"), Value(2.0));
  // A cell made by set_value takes the style its position showed before, here the column's 9, so
  // the look doesn't change when a value is typed.
  EXPECT_EQ(s.cells.get(at("B5"))->style, 9u);
  // An empty value with no style to inherit would make a blank cell, so nothing is stored.
  s.set_value(at("C7"), Value());
  EXPECT_EQ(s.cells.get(at("C7")), nullptr);
}

TEST(Sheet, SetValueReplacesFormulaKeepsStyle) {
  Sheet s = Sheet::create("S");
  s.set_cell(at("A1"), Cell(Value(3.0), Formula::create("=1+2"), 6));
  s.set_value(at("A1"), Value("x"));
  const Cell* c = s.cells.get(at("A1"));
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->formula);
  EXPECT_EQ(c->style, 6u);
  EXPECT_EQ(c->value, Value("x"));
}

TEST(Sheet, PicturesInCells) {
  Sheet s = Sheet::create("S");
  s.set_cell(at("A1"), Cell(Value(3.0), Formula::create("=1+2"), 6));
  s.set_picture(at("A1"), pic());
  const Cell* c = s.cells.get(at("A1"));
  // The cell under a picture holds an error value and loses its formula but keeps its style; the
  // picture itself lives in cell_pictures under the same position.
  EXPECT_EQ(c->value, Value(CellError::Value));
  EXPECT_FALSE(c->formula);
  EXPECT_EQ(c->style, 6u);
  EXPECT_EQ(s.cell_pictures.count(at("A1")), 1u);
  // A style change leaves the picture in place, whereas set_value, set_cell, take_cells and
  // remove_cell each drop it, as the steps below show in turn.
  s.set_style(at("A1"), 2);
  EXPECT_EQ(s.cell_pictures.count(at("A1")), 1u);
  s.set_value(at("A1"), Value(1.0));
  EXPECT_EQ(s.cell_pictures.count(at("A1")), 0u);

  s.set_picture(at("B2"), pic());
  s.set_cell(at("B2"), Cell(Value(1.0)));
  EXPECT_TRUE(s.cell_pictures.empty());

  s.set_picture(at("C3"), pic());
  auto taken = s.take_cells(rng("C1:C5"));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].second.value, Value(CellError::Value));
  EXPECT_TRUE(s.cell_pictures.empty());
  s.set_picture(at("D4"), pic());
  EXPECT_TRUE(s.remove_cell(at("D4")).has_value());
  EXPECT_TRUE(s.cell_pictures.empty());
}

TEST(Sheet, UsedRangeMergesTables) {
  Sheet s = Sheet::create("S");
  EXPECT_EQ(s.used_range(), std::nullopt);
  // A spill area alone counts as used. Adding F2 then widens C3:D8 to C2:F8, taking the outer edge
  // on each side.
  s.spill_ranges[at("C3")] = rng("C3:D8");
  EXPECT_EQ(s.used_range(), rng("C3:D8"));
  s.set_value(at("F2"), Value(1.0));
  EXPECT_EQ(s.used_range(), rng("C2:F8"));

  // B2 lies in both merges and the first in the list is returned; D4 lies only in the second. The
  // tables below follow the same rule at B15.
  s.merges = {rng("A1:C3"), rng("B2:D4")};
  ASSERT_NE(s.merge_at(at("B2")), nullptr);
  EXPECT_EQ(*s.merge_at(at("B2")), rng("A1:C3"));
  EXPECT_EQ(*s.merge_at(at("D4")), rng("B2:D4"));
  EXPECT_EQ(s.merge_at(at("E5")), nullptr);

  model::features::Table t1, t2;
  t1.name = "One";
  t1.range = rng("A10:C20");
  t2.name = "Two";
  t2.range = rng("B15:D30");
  s.tables = {t1, t2};
  EXPECT_EQ(s.table_at(at("B15"))->name, "One");
  EXPECT_EQ(s.table_at(at("D30"))->name, "Two");
  EXPECT_EQ(s.table_at(at("A1")), nullptr);
}

TEST(Sheet, FilteredRows) {
  Sheet s = Sheet::create("S");
  // Rows are hidden by hand here; a row counts as filtered only if it is hidden, lies among a
  // filter's data rows, and that filter has a criterion.
  for (std::uint32_t r : {0u, 2u, 3u, 9u, 10u}) s.rows.set(r, {.hidden = true});
  model::features::AutoFilter af;
  af.range = rng("A1:C5");  // header row 0
  s.autofilter = af;
  EXPECT_TRUE(s.is_row_hidden(2));
  EXPECT_FALSE(s.is_row_filtered(2));  // no criterion
  model::features::FilterCriterion fc;
  fc.v = model::features::FilterCriterion::Values{{"x"}, false};
  s.autofilter->criteria = {{0, fc}};
  EXPECT_TRUE(s.is_row_filtered(2));
  EXPECT_FALSE(s.is_row_filtered(0));  // the header row
  EXPECT_FALSE(s.is_row_filtered(1));  // shown
  model::features::Table t;
  // Covers rows 8 to 10. The header takes 8 and the totals take 10, which leaves row 9 as the only
  // data row.
  t.range = rng("A9:B11");
  t.header_row = true;
  t.totals_row = true;
  t.filter = {{0, fc}};
  s.tables = {t};
  EXPECT_TRUE(s.is_row_filtered(9));
  EXPECT_FALSE(s.is_row_filtered(10));  // the totals row
}

TEST(Sheet, Geometry) {
  Sheet s = Sheet::create("S");
  s.rows.set(3, {.hidden = true});
  s.rows.set(4, {.size = 40});
  EXPECT_EQ(s.row_height(3), 0.0f);
  EXPECT_EQ(s.row_top(4), s.row_top(3));
  // Rows 0 to 2 give 60, the hidden row 3 adds nothing and row 4 adds 40.
  EXPECT_EQ(s.row_top(5), 60 + 40);
  // Rows 3 and 4 both start at 60, and the lookup picks the one that can be seen.
  EXPECT_EQ(model::features::line_at(s.rows, model::features::kRowCount, s.row_top(3), s.default_row_height), 4u);
  s.cols.set(0, {.size = 100});
  EXPECT_EQ(s.col_left(2), 164);
}

TEST(SheetJson, KeysAndRoundTrip) {
  Sheet s = Sheet::create("Data");
  J j = s;
  ASSERT_EQ(j.size(), 33u);  // cell_pictures and edit_ranges left out when empty
  EXPECT_EQ(j.begin().key(), "name");
  EXPECT_FALSE(j.contains("cell_pictures"));
  EXPECT_FALSE(j.contains("edit_ranges"));
  EXPECT_FALSE(j.contains("spill_values"));
  EXPECT_EQ(j["view"], "normal");
  EXPECT_EQ(j["default_col_width"], 64.0);

  s.set_value(at("B2"), Value(1.0));
  s.set_picture(at("C3"), pic());
  s.comments[at("C3")] = {"Ann", "Note", {}, false, false, false, {}};
  s.hyperlinks[at("AA10")] = {"https://example.com", std::nullopt};
  s.rows.set(7, {.size = 33});
  s.edit_ranges.push_back({"Inputs", {rng("A1:A5")}, std::nullopt, std::nullopt});
  s.freeze = std::pair<std::uint32_t, std::uint32_t>{1, 0};
  s.view = model::sheet::SheetViewMode::PageBreakPreview;
  // Set so that the round trip has a spill to leave out: it adds no key to the count below, and
  // the sheet read back has none.
  s.spill_values[at("Z1")] = Value(1.0);
  J k = s;
  std::vector<std::string> keys;
  for (auto it = k.begin(); it != k.end(); ++it) keys.push_back(it.key());
  // The two optional keys raise the count from 33 to 35. They appear at their own places in the
  // order, not at the end, so a new field moves the positions checked here.
  ASSERT_EQ(keys.size(), 35u);
  EXPECT_EQ(keys[2], "cell_pictures");
  EXPECT_EQ(keys[30], "edit_ranges");
  EXPECT_EQ(keys[34], "view");
  // Pictures are written as pairs of position and picture, with zero-based row and column, while
  // comments and hyperlinks use A1 text as keys and rows use the zero-based number.
  EXPECT_EQ(k["cell_pictures"].dump(), R"([[{"row":2,"col":2},{"data":"AQI=","mime":"image/png","alt":"x"}]])");
  EXPECT_TRUE(k["comments"].contains("C3"));
  EXPECT_TRUE(k["hyperlinks"].contains("AA10"));
  EXPECT_TRUE(k["rows"].contains("7"));
  EXPECT_EQ(k["view"], "pageBreakPreview");

  auto back = model::from_json<Sheet>(k);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->cells, s.cells);
  EXPECT_EQ(*back->cell_pictures.at(at("C3")), *pic());
  EXPECT_EQ(back->comments, s.comments);
  EXPECT_EQ(back->hyperlinks, s.hyperlinks);
  EXPECT_EQ(back->rows, s.rows);
  EXPECT_EQ(back->edit_ranges, s.edit_ranges);
  EXPECT_EQ(back->freeze, s.freeze);
  EXPECT_TRUE(back->spill_values.empty());
  // Writing the sheet read back must give the same JSON, which also covers the fields not compared
  // one by one above.
  EXPECT_EQ(J(*back), k);

  J bad = k;
  // A braced list of pairs that start with a string becomes a JSON object, so this replaces the
  // comments with a single entry under a bad key.
  bad["comments"] = J{{"C3x", k["comments"]["C3"]}};
  auto e = model::from_json<Sheet>(bad);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), "invalid cell reference `C3x`");
  bad = k;
  // Dollar signs are accepted in a key, so only text that is no reference at all makes reading
  // fail.
  bad["comments"] = J{{"$C$3", k["comments"]["C3"]}};
  EXPECT_TRUE(model::from_json<Sheet>(bad).has_value());
}

}  // namespace sheet_test
