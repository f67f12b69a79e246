// Fill down, right, up and left, and fill series, through the session.
#include "core/date.h"
#include "test_util.h"

namespace edit_fill_test {

using core::value::CellError;
using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using engine_test::json;

// The result is dereferenced unchecked, so pass only dates that exist in the calendar.
double ymd(int y, int m, int d) { return *core::date::serial_from_ymd(false, y, m, d); }

// A fill of several cells copies the edge it moves away from: down over A2:B4 spreads row 2, so B4
// becomes 20, and up over A1:A5 spreads A5. A single cell filled down or right instead takes the
// neighbour before it: A5 becomes 4 from A4, and C2 becomes 20 from B2. A1 has nothing above it
// and keeps 1. Up on A3 alone changes nothing, so it stays 3 and does not take the 4 below.
TEST(FillDirection, SourceAndTarget) {
  struct Case {
    const char* command;
    const char* range;
    // Lists only the cells that are checked, so a case says nothing about the others it may touch.
    std::vector<std::pair<const char*, Value>> want;
  } cases[] = {
      {"edit.fillDown", "A5", {{"A5", 4.0}}},
      {"edit.fillDown", "A1", {{"A1", 1.0}}},
      {"edit.fillDown", "A2:B4", {{"A3", 2.0}, {"A4", 2.0}, {"B4", 20.0}}},
      {"edit.fillRight", "C2", {{"C2", 20.0}}},
      {"edit.fillRight", "A1:C1", {{"B1", 1.0}, {"C1", 1.0}}},
      {"edit.fillUp", "A3", {{"A3", 3.0}, {"A2", 2.0}}},
      {"edit.fillUp", "A1:A5", {{"A1", 5.0}, {"A4", 5.0}}},
      {"edit.fillLeft", "A2:B2", {{"A2", 20.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.range);
    // A new session for each case, because a fill overwrites the grid that the next case would
    // read.
    Agent a;
    a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}}});
    // A default-constructed json is null: the fill commands report no result, even where nothing
    // changed, as with A1 filled down.
    EXPECT_EQ(a.ok(c.command, {{"range", c.range}}), json());
    for (const auto& [cell, v] : c.want) EXPECT_EQ(a.value(cell), v) << cell;
  }
}

TEST(FillDirection, RelativeFormulasAndStyles) {
  Agent a;
  auto bold = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.bold = true; });
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, "=A1*2", "=$A$1*2"}, {2}, {3}}}});
  a.sheet_mut().set_style(at("B1"), bold);
  // The fill below is given no range, so this selection decides what it covers.
  a.ok("selection.set", {{"range", "B1:C3"}});
  a.ok("edit.fillDown");
  // Relative references move by the distance from the source row, so A1*2 from B1 reads A2*2 in B2
  // and A3*2 in B3, which gives 3*2 = 6. The $ signs pin $A$1 in column C.
  EXPECT_EQ(a.cell("B2")->formula->text(), "A2*2");
  EXPECT_EQ(a.cell("B3")->formula->text(), "A3*2");
  EXPECT_EQ(a.cell("C3")->formula->text(), "$A$1*2");
  EXPECT_EQ(a.value("B3"), Value(6.0));
  // The style travels with the formula: only B1 was made bold before the fill.
  EXPECT_EQ(a.cell("B3")->style, bold);
  EXPECT_EQ(a.doc().selection.a1(), "B1:C3");
  EXPECT_EQ(a.doc().undo.back().label, "Fill Down");
}

TEST(FillDirection, WholeColumnsAndLimits) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, "b", 3, 4}}}});
  // Puts the last used row at 20. Without it the sheet would end at row 1, and a fill of the whole
  // column would have no rows to write.
  a.ok("cell.set", {{"cell", "D20"}, {"input", "x"}});
  a.ok("edit.fillDown", {{"range", "B:B"}});
  EXPECT_EQ(a.value("B20"), Value("b"));
  // The whole-column fill stops at the last used row, so no cell is created in row 21.
  EXPECT_EQ(a.cell("B21"), nullptr);

  Agent empty;
  // On an empty sheet the fill succeeds but does no work, and it must not leave an undo step that
  // would undo nothing.
  EXPECT_EQ(empty.ok("edit.fillDown", {{"range", "C:C"}}), json());
  EXPECT_TRUE(empty.doc().undo.empty());
  EXPECT_EQ(empty.ok("edit.fillRight", {{"range", "Sheet1!5:5"}}), json());

  // Five columns by 1,000,001 rows is 5,000,005 cells. The error names `edit.fill`, not the
  // direction that was called, so callers that match on this text depend on the shared name.
  EXPECT_EQ(a.fails("edit.fillUp", {{"range", "A1:E1000001"}}), "invalid parameters for `edit.fill`: range too large");
  EXPECT_EQ(a.fails("edit.fillDown", {{"range", "A1:?"}}), "invalid parameters for `range`: not a range: `A1:?`");
}

// B2:B3 lies in both ranges of the list and must still end up holding the one input. Writing a
// value removes the picture in B1 but keeps the style already on B2.
TEST(RangeFillWrites, PicturesGoAndOverlappingRangesAgree) {
  Agent a;
  auto pic = std::make_shared<const model::cell::CellPicture>(model::cell::CellPicture{{1}, "image/png", ""});
  a.sheet_mut().set_picture(at("B1"), pic);
  auto bold = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.bold = true; });
  a.sheet_mut().set_style(at("B2"), bold);
  a.ok("range.fill", {{"range", "A1:B70,B2:C3"}, {"input", "5"}});
  EXPECT_FALSE(a.sheet().cell_pictures.contains(at("B1")));
  for (const char* c : {"A1", "B1", "B2", "C3", "B70"}) EXPECT_EQ(a.value(c), Value(5.0)) << c;
  EXPECT_EQ(a.cell("B2")->style, bold);
  // Empty input clears cells instead of storing an empty text, and the unstyled A2 then no longer
  // exists at all.
  a.ok("range.fill", {{"range", "A1:A3"}, {"input", ""}});
  EXPECT_EQ(a.cell("A2"), nullptr);
}

// The cases pin down where a line stops and how each term is worked out. Growth from 2 by 3 gives
// 6, 18 and 54; the next term, 162, passes the stop of 100, so E1 is left alone. Months count from
// the first date, not from the previous term: 31 January gives 29 February and then 31 March,
// where chaining would give 29 March. Weekday steps skip weekends, so seven from Friday 5 January
// 2024 is Tuesday 16 January.
TEST(FillSeries, Types) {
  // Option names are matched exactly. The direction "Rows" is not recognised and the series runs
  // down the columns, so B1 keeps its text; an unknown date unit such as "Month" steps by days.
  // With no direction given, the shape of the range decides.
  struct Case {
    const char* name;
    const char* range;
    json first;  // in the range's first cell
    json params;
    std::vector<std::pair<const char*, Value>> want;
  } cases[] = {
      {"defaults run down a tall range", "A1:A5", 1, json::object(), {{"A2", 2.0}, {"A5", 5.0}}},
      {"defaults run right along a wide range", "A1:C1", 1, json::object(), {{"B1", 2.0}, {"C1", 3.0}}},
      {"growth with stop", "A1:E1", 2, {{"type", "growth"}, {"step", 3}, {"stop", 100}},
       {{"B1", 6.0}, {"C1", 18.0}, {"D1", 54.0}, {"E1", "old"}}},
      {"down to a stop", "A1:A5", 5, {{"step", -2}, {"stop", 0}}, {{"A2", 3.0}, {"A3", 1.0}, {"A4", "old"}}},
      {"fractions rounded", "A1:A4", 0, {{"step", 0.1}}, {{"A2", 0.1}, {"A3", 0.2}, {"A4", 0.3}}},
      {"autofill type adds", "A1:A3", 1, {{"type", "autofill"}, {"step", 2}}, {{"A3", 5.0}}},
      {"Rows is not rows", "A1:C1", 1, {{"direction", "Rows"}}, {{"B1", "old"}}},
      {"rows", "A1:A2", 1, {{"direction", "rows"}}, {{"A2", "old"}}},
      {"text first cell skipped", "A1:A3", "x", json::object(), {{"A2", "old"}}},
      {"growth overflows", "A1:A3", 1e300, {{"type", "growth"}, {"step", 1e10}},
       {{"A2", CellError::Num}, {"A3", CellError::Num}}},
      {"day unit", "A1:A2", ymd(2024, 1, 31), {{"type", "date"}, {"dateUnit", "day"}, {"step", 2}}, {{"A2", ymd(2024, 2, 2)}}},
      {"unknown unit steps days", "A1:A2", ymd(2024, 1, 31), {{"type", "date"}, {"dateUnit", "Month"}}, {{"A2", ymd(2024, 2, 1)}}},
      {"months", "A1:A4", ymd(2024, 1, 31), {{"type", "date"}, {"dateUnit", "month"}},
       {{"A2", ymd(2024, 2, 29)}, {"A3", ymd(2024, 3, 31)}, {"A4", ymd(2024, 4, 30)}}},
      {"years", "A1:A5", ymd(2024, 2, 29), {{"type", "date"}, {"dateUnit", "year"}},
       {{"A2", ymd(2025, 2, 28)}, {"A3", ymd(2026, 2, 28)}, {"A4", ymd(2027, 2, 28)}, {"A5", ymd(2028, 2, 29)}}},
      {"weekdays from a Friday", "A1:A4", ymd(2024, 1, 5), {{"type", "date"}, {"dateUnit", "weekday"}},
       {{"A2", ymd(2024, 1, 8)}, {"A3", ymd(2024, 1, 9)}, {"A4", ymd(2024, 1, 10)}}},
      {"weekdays back from a Monday", "A1:A2", ymd(2024, 1, 8), {{"type", "date"}, {"dateUnit", "weekday"}, {"step", -1}},
       {{"A2", ymd(2024, 1, 5)}}},
      {"weeks of weekdays", "A1:A3", ymd(2024, 1, 5), {{"type", "date"}, {"dateUnit", "weekday"}, {"step", 7}},
       {{"A2", ymd(2024, 1, 16)}, {"A3", ymd(2024, 1, 25)}}},
      {"weekday step zero", "A1:A2", ymd(2024, 1, 6), {{"type", "date"}, {"dateUnit", "weekday"}, {"step", 0.5}},
       {{"A2", ymd(2024, 1, 6)}}},
      // Walks that leave the calendar end the line (and finish at once).
      {"huge weekday step", "A1:A3", ymd(2024, 1, 5), {{"type", "date"}, {"dateUnit", "weekday"}, {"step", 1e15}},
       {{"A2", "old"}}},
      {"weekdays past the last date", "A1:A3", ymd(9999, 12, 30), {{"type", "date"}, {"dateUnit", "weekday"}, {"step", 1}},
       {{"A2", ymd(9999, 12, 31)}, {"A3", "old"}}},
      {"month count overflows", "A1:A2", ymd(2024, 1, 31), {{"type", "date"}, {"dateUnit", "month"}, {"step", 1e19}},
       {{"A2", ymd(2024, 1, 31)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Agent a;
    // Fills the range with a marker text first, so a cell that the series never reached still
    // reads "old" and can be told from one it wrote.
    a.ok("range.fill", {{"range", c.range}, {"input", "old"}});
    a.ok("range.setValues", {{"range", "A1"}, {"values", {{c.first}}}});
    // The case is const, so its parameters are copied before the range is added.
    json p = c.params;
    p["range"] = c.range;
    EXPECT_EQ(a.ok("edit.fillSeries", p), json());
    for (const auto& [cell, v] : c.want) EXPECT_EQ(a.value(cell), v) << cell << " " << a.value(cell).display();
  }
}

TEST(FillSeries, LinesAndStyles) {
  Agent a;
  auto pct = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.num_fmt = model::style::NumFmt::create("0%"); });
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"x", 1, 10}}}});
  a.sheet_mut().set_style(at("B1"), pct);
  // The range is as tall as it is wide, and the series then runs down. Each column is a line of
  // its own: B goes 1, 6, 11 and C goes 10, 15, 20, while column A starts with text and gets
  // nothing.
  a.ok("edit.fillSeries", {{"range", "A1:C3"}, {"step", 5}});
  EXPECT_EQ(a.cell("A2"), nullptr);
  EXPECT_EQ(a.value("B3"), Value(11.0));
  EXPECT_EQ(a.cell("B3")->style, pct);
  EXPECT_EQ(a.value("C3"), Value(20.0));
  EXPECT_EQ(a.doc().undo.back().label, "Series");
  a.ok("edit.fillSeries", {{"range", "B1:B3"}, {"step", "two"}});  // a step of another form is 1
  EXPECT_EQ(a.value("B3"), Value(3.0));
  // Millions of cells to write are refused; lines without a number cost nothing.
  EXPECT_EQ(a.ok("edit.fillSeries", {{"range", "A:A"}}), json());
  // Column A of the first session starts with text, so there was no line to write. Here all six
  // columns start with a number, so the same kind of range has to be refused.
  Agent b;
  b.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2, 3, 4, 5, 6}}}});
  EXPECT_EQ(b.fails("edit.fillSeries", {{"range", "A:F"}}), "invalid parameters for `edit.fillSeries`: range too large");
  // The size is checked before the first write, so a refusal leaves no partly filled column.
  EXPECT_EQ(b.cell("A2"), nullptr);
}

}  // namespace edit_fill_test
