// AutoFill through edit.autoFill: the pattern of each source line and its
// continuation, the modes, formulas, the target's checks and the selection after.
#include "core/date.h"
#include "fill/fill.h"
#include "test_util.h"

namespace edit_autofill_test {

using core::value::CellError;
using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using engine_test::json;

// Callers pass only real calendar dates, since the result is dereferenced without a check. The
// serial counts whole days, so a time of day is added as a fraction, as in `ymd(2024, 1, 31) +
// 0.75` below.
double ymd(int y, int m, int d) { return *core::date::serial_from_ymd(false, y, m, d); }

// Column A from row `first` (1-based) on.
std::vector<Value> column_a(Agent& a, int first, int last) {
  std::vector<Value> out;
  // Both ends are included: 3 to 6 reads A3, A4, A5 and A6. A `first` beyond `last` gives an empty
  // vector.
  for (int r = first; r <= last; ++r) out.push_back(a.value("A" + std::to_string(r)));
  return out;
}

// Turns a flat list into one-cell rows, so {1, 3} becomes [[1], [3]] and range.setValues writes it
// downwards instead of across. `json::array` is spelled out because bare braces around a single
// json value may be taken as a plain copy of it.
json rows_of(const std::vector<json>& values) {
  json rows = json::array();
  for (const auto& v : values) rows.push_back(json::array({v}));
  return rows;
}

// Number series follow the least-squares line through the source, not the last difference: 1, 2, 4
// has slope 1.5 and starts at 0.8333, so the fourth value is 0.8333 + 3 * 1.5 = 5.3333, kept to 15
// significant digits. List entries step by their distance in the list and wrap round it: Mon, Wed
// is a step of 2, giving Fri, Sun, Tue. A source that fits no pattern is repeated from its first
// cell.
TEST(AutoFill, PatternsContinueDown) {
  struct Case {
    const char* name;
    std::vector<json> source;  // A1 downwards
    const char* mode;
    std::vector<Value> want;  // from the row after the source
  } cases[] = {
      {"linear", {1, 3}, "series", {5.0, 7.0, 9.0, 11.0}},
      {"trend", {1, 2, 4}, "series", {5.33333333333333, 6.83333333333333, 8.33333333333333}},
      {"lone number", {5}, "series", {5.0, 5.0, 5.0}},
      {"lone number alternate", {5}, "alternate", {6.0, 7.0, 8.0}},
      {"pair alternate copies", {1, 3}, "alternate", {1.0, 3.0, 1.0}},
      {"copy mode", {1, 3}, "copy", {1.0, 3.0, 1.0}},
      {"weekdays", {"Mon", "Wed"}, "series", {"Fri", "Sun", "Tue"}},
      {"weekday step back", {"Sat", "Sun"}, "series", {"Mon", "Tue"}},
      {"abbreviation first", {"May"}, "series", {"Jun", "Jul"}},
      {"month names", {"January"}, "series", {"February", "March"}},
      {"names when abbreviations miss", {"May", "June"}, "series", {"July", "August"}},
      {"upper case", {"JAN"}, "series", {"FEB", "MAR"}},
      {"quarters wrap", {"Q3"}, "series", {"Q4", "Q1"}},
      {"lower case starts capitals as listed", {"jan"}, "series", {"Feb", "Mar"}},
      {"mixed case", {"mon", "WED"}, "series", {"Fri", "Sun"}},
      {"list alternate copies", {"Mon"}, "alternate", {"Mon", "Mon"}},
      {"text number", {"Item 9", "Item 10"}, "series", {"Item 11", "Item 12"}},
      {"padding", {"A001"}, "series", {"A002", "A003"}},
      {"different suffixes copy", {"x5y", "x6z"}, "series", {"x5y", "x6z", "x5y"}},
      {"text without number copies", {"abc"}, "series", {"abc", "abc"}},
      {"mixed block copies", {1, "a", 2}, "series", {1.0, "a", 2.0, 1.0}},
      {"logical copies", {true}, "series", {true, true}},
      {"last number of the text", {"A1B2"}, "series", {"A1B3"}},
      {"minus sign belongs to the prefix", {"Q-12x"}, "series", {"Q-13x"}},
      // A number at the top of the 64-bit range cannot step on: it is copied.
      {"no overflow", {"Item 9223372036854775807"}, "series", {"Item 9223372036854775807"}},
      {"no overflow in the step", {"x0", "x9223372036854775807"}, "series", {"x0", "x9223372036854775807"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Agent a;
    a.ok("range.setValues", {{"range", "A1"}, {"values", rows_of(c.source)}});
    int n = static_cast<int>(c.source.size());
    // The wanted values decide how far the fill reaches: two source cells and four wanted values
    // make the target A1:A6, and rows 3 to 6 are compared.
    int end = n + static_cast<int>(c.want.size());
    a.ok("edit.autoFill", {{"source", "A1:A" + std::to_string(n)}, {"target", "A1:A" + std::to_string(end)}, {"mode", c.mode}});
    EXPECT_EQ(column_a(a, n + 1, end), c.want);
  }
}

TEST(AutoFill, UpwardsAndSideways) {
  Agent a;
  a.ok("range.setValues", {{"range", "A3"}, {"values", {{1}, {3}}}});
  a.ok("edit.autoFill", {{"source", "A3:A4"}, {"target", "A1:A4"}});
  // Without a mode the series is continued. The line through 1 and 3 is extended backwards by its
  // step of 2, so the row next to the source gets -1 and the one above it -3.
  EXPECT_EQ(column_a(a, 1, 2), (std::vector<Value>{-3.0, -1.0}));

  // Going up from Item 1, Item 2 passes zero and counts up again without a sign.
  a.ok("range.setValues", {{"range", "B5"}, {"values", {{"Item 1"}, {"Item 2"}}}});
  a.ok("edit.autoFill", {{"source", "B5:B6"}, {"target", "B1:B6"}});
  for (auto [cell, text] : {std::pair{"B4", "Item 0"}, {"B3", "Item 1"}, {"B2", "Item 2"}, {"B1", "Item 3"}})
    EXPECT_EQ(a.value(cell), Value(text)) << cell;

  a.ok("range.setValues", {{"range", "D10"}, {"values", {{1, 2}}}});
  a.ok("edit.autoFill", {{"source", "D10:E10"}, {"target", "D10:G10"}});
  EXPECT_EQ(a.value("F10"), Value(3.0));
  EXPECT_EQ(a.value("G10"), Value(4.0));
  a.ok("edit.autoFill", {{"source", "D10:E10"}, {"target", "A10:E10"}});
  EXPECT_EQ(a.value("C10"), Value(0.0));
  EXPECT_EQ(a.value("A10"), Value(-2.0));
}

// Dates with the same day of the month, or all on month ends, step by whole months: January 31 and
// March 31 are two months apart, so May 31 follows. Other pairs step by days: January 31 to
// February 29 is 29 days, which leads to March 29 and April 27. A lone date behaves the opposite
// way to a lone number: it steps in series mode and repeats in alternate mode.
TEST(AutoFill, DatesStepByDaysOrMonths) {
  struct Case {
    const char* name;
    std::vector<double> source;
    const char* mode;
    std::vector<double> want;
  } cases[] = {
      {"lone date steps a day", {ymd(2024, 1, 31)}, "series", {ymd(2024, 2, 1), ymd(2024, 2, 2)}},
      {"lone date alternate repeats", {ymd(2024, 1, 31)}, "alternate", {ymd(2024, 1, 31), ymd(2024, 1, 31)}},
      {"same day, next month", {ymd(2024, 1, 15), ymd(2024, 2, 15)}, "series", {ymd(2024, 3, 15), ymd(2024, 4, 15)}},
      {"month ends stay", {ymd(2024, 1, 31), ymd(2024, 3, 31)}, "series", {ymd(2024, 5, 31), ymd(2024, 7, 31)}},
      {"different days: the trend", {ymd(2024, 1, 31), ymd(2024, 2, 29)}, "series", {ymd(2024, 3, 29), ymd(2024, 4, 27)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Agent a;
    // Typing a date first gives each source cell a date format, which stays when the raw serials
    // are written over it. Without that format a lone serial would count as a plain number and
    // repeat instead of stepping a day.
    for (std::size_t i = 0; i < c.source.size(); ++i)
      a.ok("cell.set", {{"cell", "A" + std::to_string(i + 1)}, {"input", "1/1/2000"}});  // a date format
    json rows = json::array();
    for (double v : c.source) rows.push_back(json::array({v}));
    a.ok("range.setValues", {{"range", "A1"}, {"values", rows}});
    int n = static_cast<int>(c.source.size()), end = n + static_cast<int>(c.want.size());
    a.ok("edit.autoFill", {{"source", "A1:A" + std::to_string(n)}, {"target", "A1:A" + std::to_string(end)}, {"mode", c.mode}});
    std::vector<Value> want(c.want.begin(), c.want.end());
    EXPECT_EQ(column_a(a, n + 1, end), want);
  }
}

TEST(AutoFill, FormatCodesThatAreNoDates) {
  // Letters inside a colour section or quoted text do not make a date format.
  Agent a;
  auto red = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.num_fmt = model::style::NumFmt::create("[Red]0.00"); });
  a.sheet_mut().set_cell(at("A1"), model::cell::Cell(Value(5.0), {}, red));
  a.ok("edit.autoFill", {{"source", "A1"}, {"target", "A1:A3"}});
  // A lone number repeats while a lone date steps a day, so reading the "d" of "[Red]" as a day
  // code would show here as 6 and 7.
  EXPECT_EQ(column_a(a, 2, 3), (std::vector<Value>{5.0, 5.0}));
  EXPECT_EQ(a.cell("A2")->style, red);
}

TEST(AutoFill, CustomListsAfterTheBuiltIns) {
  Agent a;
  a.doc().workbook_mut().custom_lists = {{"north", "east", "south", "west"}, {"Mon", "Fri"}};
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"south", "Mon", "North"}}}});
  // Every column is a line of its own with its own list. Column A reaches the end of its custom
  // list at "west" and wraps to "north".
  a.ok("edit.autoFill", {{"source", "A1:C1"}, {"target", "A1:C3"}});
  EXPECT_EQ(a.value("A2"), Value("west"));
  EXPECT_EQ(a.value("A3"), Value("north"));
  // The custom list {"Mon", "Fri"} also holds "Mon" and would have given "Fri".
  EXPECT_EQ(a.value("B2"), Value("Tue"));  // the built-in weekday list wins
  EXPECT_EQ(a.value("C2"), Value("east"));  // as listed
}

TEST(AutoFill, FormulasAreCopiedAndMoved) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=B1+1"}});
  a.ok("edit.autoFill", {{"source", "A1"}, {"target", "A1:A3"}});
  // The copied formula moves its relative references by the distance from its source cell: one row
  // down turns B1 into B2. The stored text has no leading equals sign.
  EXPECT_EQ(a.cell("A2")->formula->text(), "B2+1");
  EXPECT_EQ(a.cell("A3")->formula->text(), "B3+1");
  // B3 is empty and counts as 0, so the formula gives 1.
  EXPECT_EQ(a.value("A3"), Value(1.0));  // recalculated

  Agent up;
  up.ok("cell.set", {{"cell", "A2"}, {"input", "=B1+1"}});
  up.ok("edit.autoFill", {{"source", "A2"}, {"target", "A1:A2"}});
  // Moved up one row, B1 would point to row 0, which does not exist, so the reference turns into
  // an error.
  EXPECT_EQ(up.cell("A1")->formula->text(), "#REF!+1");

  // One formula in a source column: the whole column is copied, not continued.
  Agent mixed;
  mixed.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {"=A1+1"}}}});
  mixed.ok("edit.autoFill", {{"source", "A1:A2"}, {"target", "A1:A4"}});
  // Copying repeats the source in order: A3 takes the 1 of A1, and A4 takes the formula of A2
  // moved down two rows. A continued series would not give 1 here.
  EXPECT_EQ(mixed.value("A3"), Value(1.0));
  EXPECT_EQ(mixed.cell("A4")->formula->text(), "A3+1");
}

TEST(AutoFill, FormatsAndValuesModes) {
  Agent a;
  auto bold = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.bold = true; });
  auto italic = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.italic = true; });
  a.sheet_mut().set_cell(at("A1"), model::cell::Cell(Value(1.0), {}, bold));
  a.sheet_mut().set_cell(at("A2"), model::cell::Cell(Value("keep"), {}, italic));
  a.ok("edit.autoFill", {{"source", "A1"}, {"target", "A1:A3"}, {"mode", "formats"}});
  EXPECT_EQ(a.value("A2"), Value("keep"));
  EXPECT_EQ(a.cell("A2")->style, bold);
  EXPECT_EQ(a.cell("A3")->style, bold);
  // A formats fill creates a styled cell with no value where the target had none.
  EXPECT_TRUE(a.value("A3").is_empty());

  // The formats fill above left A2 bold, so it is made italic again to show that a values fill
  // leaves the target's style alone.
  a.sheet_mut().set_cell(at("A2"), model::cell::Cell(Value("keep"), {}, italic));
  a.ok("edit.autoFill", {{"source", "A1"}, {"target", "A1:A3"}, {"mode", "values"}});
  EXPECT_EQ(a.value("A2"), Value(1.0));
  EXPECT_EQ(a.cell("A2")->style, italic);
  EXPECT_EQ(a.cell("A3")->style, bold);  // kept from the formats fill
}

TEST(AutoFill, EmptySourceCellsClearAndPicturesFollow) {
  Agent a;
  // The null leaves A2 empty, while "x" and "y" are old contents in the rows about to be filled.
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {nullptr}, {"x"}, {"y"}}}});
  auto pic = std::make_shared<const model::cell::CellPicture>(model::cell::CellPicture{{1, 2, 3}, "image/png", "dot"});
  a.sheet_mut().set_picture(at("B1"), pic);
  a.ok("edit.autoFill", {{"source", "A1:B2"}, {"target", "A1:B4"}, {"mode", "copy"}});
  EXPECT_EQ(a.value("A3"), Value(1.0));
  // Rows 3 and 4 take from rows 1 and 2. The cell is gone from the sheet, not merely left with an
  // empty value.
  EXPECT_EQ(a.cell("A4"), nullptr);  // the empty source cell cleared "y"
  ASSERT_TRUE(a.sheet().cell_pictures.contains(at("B3")));
  // Comparing the shared pointers compares addresses, so the filled cell must hold the very same
  // picture object, not an equal one.
  EXPECT_EQ(a.sheet().cell_pictures.at(at("B3")), pic);
  EXPECT_FALSE(a.sheet().cell_pictures.contains(at("B4")));
}

TEST(AutoFill, FormatsKeepTargetPicturesAndWidePaddingCopies) {
  Agent a;
  auto pic = std::make_shared<const model::cell::CellPicture>(model::cell::CellPicture{{1}, "image/png", ""});
  a.sheet_mut().set_picture(at("A2"), pic);
  a.ok("cell.set", {{"cell", "A1"}, {"input", "5%"}});
  a.ok("edit.autoFill", {{"source", "A1"}, {"target", "A1:A2"}, {"mode", "formats"}});
  EXPECT_EQ(a.sheet().cell_pictures.at(at("A2")), pic);
  EXPECT_EQ(a.cell("A2")->style, a.cell("A1")->style);

  // A zero padding wider than 16 bits cannot be written back: the text is copied. Typing
  // cuts texts at 32,767 characters, so the cell is written directly.
  std::string wide = "x" + std::string(65'536, '0') + "1";
  a.sheet_mut().set_cell(at("B1"), model::cell::Cell(Value(wide), {}, a.cell("A1")->style));
  a.ok("edit.autoFill", {{"source", "B1"}, {"target", "B1:B2"}});
  // The number has 65,536 zeros and a final 1, so its padded width is 65,537, beyond the 65,535
  // that 16 bits hold.
  EXPECT_EQ(a.value("B2"), Value(wide));
}

TEST(AutoFill, TargetMustExtendTheSource) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {2}}}});
  a.ok("cell.set", {{"cell", "C5"}, {"input", "keep"}});
  // In order, the refused targets lie apart from the source, leave a gap below it, grow in two
  // directions at once, and cover only the column beside it.
  for (const char* target : {"C1:C10", "A5:A10", "A1:B10", "B1:B2"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(a.fails("edit.autoFill", {{"source", "A1:A2"}, {"target", target}}),
              "The fill range must extend the source range up, down, left or right.");
    // A3 lies inside the refused A1:B10 and C5 inside the refused C1:C10, so a refused fill must
    // have written nothing.
    EXPECT_EQ(a.cell("A3"), nullptr);
    EXPECT_EQ(a.value("C5"), Value("keep"));
  }
  // A target on both sides fills one way only: down.
  Agent b;
  b.ok("range.setValues", {{"range", "A4"}, {"values", {{1}, {2}}}});
  b.ok("cell.set", {{"cell", "A2"}, {"input", "keep"}});
  b.ok("edit.autoFill", {{"source", "A4:A5"}, {"target", "A1:A10"}});
  // The series 1, 2 in A4:A5 reaches 7 five rows further down, in A10. The rows above the source
  // stay as they were.
  EXPECT_EQ(b.value("A10"), Value(7.0));
  EXPECT_EQ(b.value("A2"), Value("keep"));
  EXPECT_EQ(b.cell("A3"), nullptr);
  // A target right after the source, not holding it.
  b.ok("edit.autoFill", {{"source", "A4:A5"}, {"target", "A6:A7"}, {"mode", "copy"}});
  // Copying over the 3 and 4 of the earlier fill puts 1 in A6 and 2 in A7.
  EXPECT_EQ(b.value("A7"), Value(2.0));
}

TEST(AutoFill, ParametersLimitsAndSelection) {
  Agent a;
  EXPECT_EQ(a.fails("edit.autoFill", {{"source", "A1"}}), "invalid parameters for `edit.autoFill`: missing `target`");
  EXPECT_EQ(a.fails("edit.autoFill", {{"source", "A1"}, {"target", "nope"}}),
            "invalid parameters for `edit.autoFill`: missing `target`");
  // The range has 5 * 1,000,001 = 5,000,005 cells. It is a readable address within the grid, so it
  // is refused for its size and not reported as a missing target.
  EXPECT_EQ(a.fails("edit.autoFill", {{"source", "A1"}, {"target", "A1:E1000001"}}),
            "invalid parameters for `edit.autoFill`: range too large");
  // Commands that fail on their parameters leave nothing to undo.
  EXPECT_TRUE(a.doc().undo.empty());

  // No usable source: the selection's first range.
  a.ok("cell.set", {{"cell", "B2"}, {"input", "7"}});
  a.ok("selection.set", {{"range", "B2"}});
  a.ok("edit.autoFill", {{"source", "??"}, {"target", "B2:D2"}, {"mode", "alternate"}});
  // The unreadable source falls back to B2, and a lone number in alternate mode steps by one: 7,
  // 8, 9.
  EXPECT_EQ(a.value("D2"), Value(9.0));
  EXPECT_EQ(a.doc().selection.a1(), "B2:D2");
  EXPECT_EQ(a.doc().selection.active, at("B2"));
  EXPECT_EQ(a.doc().undo.back().label, "AutoFill");

  a.ok("range.setValues", {{"range", "F5"}, {"values", {{1}, {2}}}});
  a.ok("edit.autoFill", {{"source", "F5:F6"}, {"target", "F1:F6"}});
  EXPECT_EQ(a.doc().selection.a1(), "F1:F6");
  // After an upward fill the selection covers the whole target, but the active cell and the anchor
  // stay on the first source cell, not on the top of the range.
  EXPECT_EQ(a.doc().selection.active, at("F5"));
  EXPECT_EQ(a.doc().selection.anchor, at("F5"));
}

// Every stored cell of the first sheet but the one at `skip`: position, value, style, formula text.
std::vector<std::tuple<core::addr::CellRef, Value, model::style::StyleId, std::string>> stored(
    Agent& a, std::optional<core::addr::CellRef> skip = std::nullopt) {
  std::vector<std::tuple<core::addr::CellRef, Value, model::style::StyleId, std::string>> out;
  // Without a `skip` the comparison with the empty optional is true for every position, so nothing
  // is left out.
  for (auto item : a.sheet().cells.iter())
    if (item.pos != skip)
      out.emplace_back(item.pos, item.cell.value, item.cell.style, item.cell.formula ? item.cell.formula->text() : "");
  return out;
}

// A fill of more than 200,000 cells into a workbook without formulas or tables skips
// listing its cells for the calculation; what it writes, and what formulas entered
// afterwards compute, match the same fill beside a formula (which lists them).
TEST(AutoFill, LargeFillsWriteAlikeWithOrWithoutFormulasAbout) {
  struct Case {
    const char* name;
    json values;  // set at A1
    const char* source;
    const char* target;
    const char* mode;
    const char* sum;  // a formula entered afterwards
  };
  // Each target must write more than 200,000 cells, or both agents would take the same path. The
  // smallest is the sideways one: 14 rows of 16,384 columns less 28 source cells make 229,348. The
  // array is not const because the sideways values are put in below.
  Case cases[] = {
      {"trend down", {{1, "Item 1", true}, {4, "Item 3", false}}, "A1:C2", "A1:C90000", "series", "=SUM(A1:A90000)+COUNTA(B:B)"},
      {"copy down over old cells", {{1.5, "x"}, {2, ""}}, "A1:B2", "A1:B150000", "copy", "=SUM(A:A)"},
      {"sideways", {}, "A1:B14", "A1:XFD14", "series", "=COUNTA(1:14)+SUM(2:14)"},
      {"values", {{7}, {9}}, "A1:A2", "A1:A250000", "values", "=SUM(A:A)"},
  };
  // The explicit arrays matter: nested braces around a pair that starts with a string would become
  // a json object with "Jan" as its key.
  json sideways = json::array({json::array({"Jan", "Feb"})});  // months, then a number trend per row
  for (int r = 1; r <= 13; ++r) sideways.push_back({r, 3 * r});
  cases[2].values = sideways;
  for (const Case& c : cases) {
    Agent plain, beside;
    for (Agent* a : {&plain, &beside}) {
      auto bold = a->doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.bold = true; });
      a->sheet_mut().set_cell(at("A3"), model::cell::Cell(Value("old"), {}, bold));  // styled, overwritten
      // This cell lies inside the targets of the first two cases and outside those of the other
      // two, so both overwriting and leaving old cells alone are compared.
      a->sheet_mut().set_cell(at("B40000"), model::cell::Cell(Value(3.0), {}, bold));
      a->ok("range.setValues", {{"range", "A1"}, {"values", c.values}});
    }
    // The formula sits outside every target and every summed range. It alone makes this workbook
    // take the path that lists its cells.
    beside.ok("cell.set", {{"cell", "ZZ70000"}, {"input", "=1+1"}});
    const auto before = stored(plain);
    for (Agent* a : {&plain, &beside}) a->ok("edit.autoFill", {{"source", c.source}, {"target", c.target}, {"mode", c.mode}});
    EXPECT_EQ(stored(plain), stored(beside, at("ZZ70000"))) << c.name;
    // D300000 is below all targets and outside columns A and B and rows 1 to 14, so no sum
    // includes its own cell.
    for (Agent* a : {&plain, &beside}) a->ok("cell.set", {{"cell", "D300000"}, {"input", c.sum}});
    EXPECT_EQ(plain.value("D300000"), beside.value("D300000")) << c.name;
    // Two equal errors would satisfy the comparison above, so the result must also be a number.
    EXPECT_TRUE(plain.value("D300000").is_number()) << c.name;
    // Undo takes both steps back to the values entered.
    plain.ok("edit.undo", {{"steps", 2}});
    EXPECT_EQ(stored(plain), before) << c.name;
  }
}

// The last run of digits is the number, and the width counts its digits with leading zeros, so
// "007" is 7 with width 3 and can be written back padded.
TEST(FillParts, SplitNum) {
  struct Case {
    const char* text;
    bool some;
    const char* prefix;
    std::int64_t number;
    const char* suffix;
    std::uint64_t width;
  } cases[] = {
      {"A1B2", true, "A1B", 2, "", 1},
      {"Item 007", true, "Item ", 7, "", 3},
      {"Q-12x", true, "Q-", 12, "x", 1},
      {"0", true, "", 0, "", 1},
      {"no digits", false},
      {"x99999999999999999999", false},  // more than 64 bits
  };
  for (const auto& c : cases) {
    auto s = engine::fill::split_num(c.text);
    // An assertion that ends the test, since the lines below dereference the result. Rows without
    // a number give no prefix or suffix, so they stop at the `continue`.
    ASSERT_EQ(s.has_value(), c.some) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->prefix, c.prefix) << c.text;
    EXPECT_EQ(s->number, c.number) << c.text;
    EXPECT_EQ(s->suffix, c.suffix) << c.text;
    EXPECT_EQ(s->width, c.width) << c.text;
  }
}

TEST(FillParts, MonthsAndRounding) {
  using core::date::DateSystem;
  // A day the new month lacks becomes that month's last day.
  EXPECT_EQ(engine::fill::add_months_clamped(DateSystem::D1900, 1, ymd(2024, 1, 31)), ymd(2024, 2, 29));
  EXPECT_EQ(engine::fill::add_months_clamped(DateSystem::D1900, -13, ymd(2024, 3, 31)), ymd(2023, 2, 28));
  // The time of day is dropped: the result is a whole day.
  EXPECT_EQ(engine::fill::add_months_clamped(DateSystem::D1900, 1, ymd(2024, 1, 31) + 0.75), ymd(2024, 2, 29));
  // One month before January 1900 lies ahead of the first date of this system, so there is no
  // result.
  EXPECT_EQ(engine::fill::add_months_clamped(DateSystem::D1900, -1, ymd(1900, 1, 15)), std::nullopt);
  EXPECT_EQ(engine::fill::add_months_clamped(DateSystem::D1900, 1, -1), std::nullopt);
  // Adding this many months must be caught before the 64-bit sum overflows.
  EXPECT_EQ(engine::fill::add_months_clamped(DateSystem::D1900, INT64_MAX, 100), std::nullopt);
  // Serial 100 falls in 1900, and 9,000 years later is past the year 9999.
  EXPECT_EQ(engine::fill::add_months_clamped(DateSystem::D1900, 12 * 9000, 100), std::nullopt);

  // The binary sum is 0.30000000000000004; rounding to 15 significant digits removes the tail.
  EXPECT_EQ(engine::fill::round15(0.1 + 0.2), 0.3);
  EXPECT_EQ(engine::fill::round15(-2.5e-320), -2.5e-320);  // the scale would overflow: kept
  EXPECT_EQ(engine::fill::round15(1.0 / 3), 0.333333333333333);
  EXPECT_EQ(engine::fill::round15(0.0), 0.0);
}

}  // namespace edit_autofill_test
