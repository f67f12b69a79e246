// Consolidation by position and by labels, the seven functions, and the checks.
#include "test_util.h"

namespace whatif_consolidate_test {

using engine_test::Agent;
using engine_test::json;
using core::value::CellError;
using core::value::Value;

// Cells are written by sheet index, which is turned into the name the command expects, so the
// active sheet does not matter. `this->` is needed because the parameter `sheet` hides the member
// function of that name.
struct Book : Agent {
  void set(std::initializer_list<std::pair<const char*, const char*>> cells, std::size_t sheet = 0) {
    for (auto [cell, input] : cells)
      ok("cell.set", {{"cell", cell}, {"input", input}, {"sheet", this->sheet(sheet).name}});
  }
};

// Labels are matched without regard to case, and the first spelling met is the one written, so
// `east` adds its 5 to the 10 of `East`. Rows follow the order in which labels first appear across
// the sources: East, West, North.
TEST(WhatIfConsolidate, ByLabelsIgnoringCase) {
  Book b;
  b.ok("home.insertSheet", {{"name", "Data"}});
  b.set({{"A1", "Region"}, {"B1", "Sales"}, {"A2", "East"}, {"B2", "10"}, {"A3", "West"}, {"B3", "20"}}, 1);
  b.set({{"D1", "Region"}, {"E1", "SALES"}, {"D2", "east"}, {"E2", "5"}, {"D3", "North"}, {"E3", "7"}}, 1);
  // The destination `A1` names no sheet, so the result goes to the active one; the sources carry
  // their own prefix.
  b.ok("sheet.activate", {{"sheet", 0}});
  auto r = b.ok("data.consolidate", {{"sources", {"Data!A1:B3", "Data!D1:E3"}},
                                     {"destination", "A1"},
                                     {"topRow", true},
                                     {"leftColumn", true}});
  // `rows` and `columns` count only the data, while `range` also includes the label row and
  // column.
  EXPECT_EQ(r, json::parse(R"({"columns": 1, "range": "A1:B4", "rows": 3})"));
  EXPECT_EQ(b.cell("A1"), nullptr);  // the corner receives nothing
  EXPECT_EQ(b.value("B1"), Value::text("Sales"));
  EXPECT_EQ(b.value("A2"), Value::text("East"));
  EXPECT_EQ(b.value("B2"), Value(15.0));
  EXPECT_EQ(b.value("A3"), Value::text("West"));
  EXPECT_EQ(b.value("B3"), Value(20.0));
  EXPECT_EQ(b.value("A4"), Value::text("North"));
  EXPECT_EQ(b.value("B4"), Value(7.0));
}

// The sources are 3 and 4 rows high, and the result takes the larger size. Cells are paired by
// their offset inside each source, so row 4 draws on the second source alone.
TEST(WhatIfConsolidate, ByPositionAndFunctions) {
  Book b;
  b.set({{"A1", "1"}, {"B1", "2"}, {"A2", "3"}, {"B2", "x"}, {"A3", "5"}, {"B3", "6"}});
  b.set({{"D1", "10"}, {"E1", "20"}, {"D2", "30"}, {"E2", "40"}, {"D3", "50"}, {"E3", "60"}, {"D4", "70"}, {"E4", "y"}});
  struct Case {
    const char* fn;
    // H2 combines the text `x` with 40, G4 sees only 70, and H4 only the text `y`. Text adds to
    // `count` but not to the numeric functions, which is why H2 is 2 for `count` and 1 for
    // `countNums`. With no number at all, H4 is 0 for most functions, but `average` divides by
    // zero.
    Value b2, g4, h4;  // (row 2, col 2), (row 4, col 1), (row 4, col 2)
  } cases[] = {
      {"sum", Value(40.0), Value(70.0), Value(0.0)},
      {"count", Value(2.0), Value(1.0), Value(1.0)},
      {"countNums", Value(1.0), Value(1.0), Value(0.0)},
      {"countnums", Value(1.0), Value(1.0), Value(0.0)},
      {"average", Value(40.0), Value(70.0), Value(CellError::Div0)},
      {"max", Value(40.0), Value(70.0), Value(0.0)},
      {"min", Value(40.0), Value(70.0), Value(0.0)},
      {"product", Value(40.0), Value(70.0), Value(0.0)},
  };
  for (const auto& c : cases) {
    // `sources` may also be one string with ranges separated by semicolons. Each pass overwrites
    // G1:H4, which lies clear of both sources.
    auto r = b.ok("data.consolidate", {{"sources", "A1:B3;D1:E4"}, {"destination", "G1"}, {"function", c.fn}});
    EXPECT_EQ(r, json::parse(R"({"columns": 2, "range": "G1:H4", "rows": 4})")) << c.fn;
    EXPECT_EQ(b.value("H2"), c.b2) << c.fn;
    EXPECT_EQ(b.value("G4"), c.g4) << c.fn;
    EXPECT_EQ(b.value("H4"), c.h4) << c.fn;
  }
}

TEST(WhatIfConsolidate, BlankLabelsSkipAndEmptyResultsClear) {
  Book b;
  // The 100 in C2 and the 5 and 6 in row 3 sit under or beside blank labels. Q2 moves up next to
  // Q1 in the result, leaving no gap for the skipped column.
  b.set({{"B1", "Q1"}, {"D1", "Q2"}, {"A2", "a"}, {"B2", "1"}, {"C2", "100"}, {"D2", "2"}, {"B3", "5"}, {"D3", "6"}});
  b.set({{"G2", "stale"}});
  auto r = b.ok("data.consolidate",
                {{"sources", {"A1:D3"}}, {"destination", "F1"}, {"topRow", true}, {"leftColumn", true}});
  // Column C (blank label) and row 3 (blank label) are ignored.
  EXPECT_EQ(r, json::parse(R"({"columns": 2, "range": "F1:H2", "rows": 1})"));
  EXPECT_EQ(b.value("G1"), Value::text("Q1"));
  EXPECT_EQ(b.value("H1"), Value::text("Q2"));
  EXPECT_EQ(b.value("G2"), Value(1.0));
  EXPECT_EQ(b.value("H2"), Value(2.0));
  // An all-empty result cell is written as empty.
  b.set({{"J5", "old"}});
  // Five empty source cells produce five empty results, so J5 is cleared rather than set to 0.
  // That differs from a source holding only text, where the sum is 0.
  b.ok("data.consolidate", {{"sources", {"K1:K5"}}, {"destination", "J1"}});
  EXPECT_EQ(b.cell("J5"), nullptr);
}

// Entries in `sources` that are not strings do not count, so `{1, 2}` gets the same message as no
// sources. The 256 entries are one above the limit, and two result rows starting at row 1048576,
// the last one, cannot fit. An empty `destination` is an error, unlike an absent one.
TEST(WhatIfConsolidate, Refusals) {
  Book b;
  struct Case {
    json params;
    const char* error;
  } cases[] = {
      {{{"sources", {"A1:B2"}}, {"function", "Sum"}}, "invalid parameters for `data.consolidate`: unknown function `Sum`"},
      {{{"sources", {1, 2}}}, "invalid parameters for `data.consolidate`: give at least one source range in `sources`"},
      {json::object(), "invalid parameters for `data.consolidate`: give at least one source range in `sources`"},
      {{{"sources", json(std::vector<std::string>(256, "A1"))}},
       "invalid parameters for `data.consolidate`: too many sources (255 max)"},
      {{{"sources", {"A1:B2", "zz"}}}, "invalid parameters for `data.consolidate`: not a range: `zz`"},
      {{{"sources", {"Nope!A1"}}}, "invalid parameters for `data.consolidate`: no sheet named `Nope`"},
      {{{"sources", {"A1:Z100000", "A1:Z100000", "A1:Z100000"}}},
       "invalid parameters for `data.consolidate`: the sources are too large"},
      {{{"sources", {"A1:A2"}}, {"destination", "A1048576"}},
       "The consolidated data doesn't fit below and right of the destination."},
      {{{"sources", {"A1:A2"}}, {"destination", ""}}, "invalid parameters for `data.consolidate`: not a range: ``"},
  };
  for (const auto& c : cases) EXPECT_EQ(b.fails("data.consolidate", c.params), c.error) << c.params.dump();
}

// Without a `destination` the result starts at the active cell. A source listed twice is counted
// twice: 2 + 2 = 4 and 3 + 3 = 6.
TEST(WhatIfConsolidate, DefaultsToTheActiveCell) {
  Book b;
  b.set({{"A1", "2"}, {"A2", "3"}});
  b.ok("selection.set", {{"range", "C5"}});
  auto r = b.ok("data.consolidate", {{"sources", {"A1:A2", "A1:A2"}}});
  EXPECT_EQ(r["range"], "C5:C6");
  EXPECT_EQ(b.value("C5"), Value(4.0));
  EXPECT_EQ(b.value("C6"), Value(6.0));
}

}  // namespace whatif_consolidate_test
