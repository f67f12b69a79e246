/*
 * Checks how the references in a formula change when cells, rows, columns or sheets are edited,
 * and when the formula itself is shifted. Most cases parse a text, apply one formula::adjust call
 * and compare the printed result, where "#REF!" marks a reference that lost its cells. Positions
 * in edits count from zero while the texts count from one, so index 4 is row 5. The sheet limits
 * used throughout are row 1048576 and column XFD, index 16383.
 */
#include "formula/adjust.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace adjust_test {

using formula::adjust::Edit;
using formula::printer::print;
using formula_test_util::must_parse;

// The formula may be given with or without "=", but after must have none, since print does not
// write it.
struct Case {
  const char* formula;
  const char* after;
};

// host is the sheet the formula sits on and edited the one being changed. An unqualified reference
// belongs to host, so it moves only if the two name the same sheet.
std::string adjusted(const char* formula, const Edit& edit, const char* host = "Sheet1",
                     const char* edited = "Sheet1") {
  return print(formula::adjust::adjust(must_parse(formula), host, edited, edit));
}

// Runs with both sheets at their default, and adds the source formula to a failure message to tell
// the cases apart.
void check(const Edit& edit, std::initializer_list<Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(adjusted(c.formula, edit), c.after) << c.formula;
}

TEST(AdjustTest, InsertRows) {
  // Two rows go in before row 5. A reference at or below it moves by 2, and a range that spans it
  // grows: "A3:A5" ends at 7. Row 1048575 would land on 1048577, past the last row, so it is lost.
  check(Edit::Insert{4, 2, false}, {
                                       {"A4", "A4"},
                                       {"A5", "A7"},
                                       {"A3:A5", "A3:A7"},
                                       {"A5:A9", "A7:A11"},
                                       {"5:5", "7:7"},
                                       {"B:B", "B:B"},
                                       {"$A$5", "$A$7"},
                                       {"A5:A3", "A3:A7"},    // comes out ascending
                                       {"$B5:A$3", "$B3:A$7"},  // flags stay with their corner
                                       {"SUM(A1:A10)*A5", "SUM(A1:A12)*A7"},
                                       {"A1048574", "A1048576"},
                                       {"A1048575", "#REF!"},
                                       {"A1048573:A1048574", "A1048575:A1048576"},
                                       {"A1048575:A1048576", "#REF!"},
                                       {"A1:A1048576", "A1:A1048576"},  // cut at the last row
                                       {"A5#", "A7#"},
                                       {"A1.:A9", "A1.:A11"},
                                   });
}

TEST(AdjustTest, DeleteRows) {
  // Rows 5 to 7 go. A range end inside the gap moves to the nearest row that is left: "A6:A9"
  // starts at row 5, where old row 8 now sits, and ends at 9 - 3 = 6, while "A1:A6" ends at row 4.
  check(Edit::Delete{4, 3, false}, {
                                       {"A6", "#REF!"},
                                       {"A4:A9", "A4:A6"},
                                       {"A6:A9", "A5:A6"},
                                       {"A5:A7", "#REF!"},
                                       {"A10", "A7"},
                                       {"A4", "A4"},
                                       {"A1:A6", "A1:A4"},
                                       {"5:7", "#REF!"},
                                       {"3:10", "3:7"},
                                       {"C:C", "C:C"},
                                       {"A6#", "#REF!"},
                                       {"SUM(A6,1)", "SUM(#REF!,1)"},
                                   });
  check(Edit::Delete{0, 2, false}, {{"A1:A2", "#REF!"}, {"A2:A5", "A1:A3"}, {"A1:A1", "#REF!"}, {"A2:B3", "A1:B1"}});
}

TEST(AdjustTest, InsertAndDeleteColumns) {
  // A column goes in before A. "XFC1:XFD1" keeps its one surviving cell and is still printed as a
  // range; whole rows do not notice a column edit.
  check(Edit::Insert{0, 1, true}, {{"XFD1", "#REF!"}, {"XFC1:XFD1", "XFD1:XFD1"}, {"A1", "B1"}, {"1:1", "1:1"}});
  check(Edit::Delete{1, 2, true}, {{"A1:D1", "A1:B1"}, {"C5", "#REF!"}, {"D:E", "B:C"}, {"B:C", "#REF!"}});
  // Count beyond the 32-bit range does not wrap.
  check(Edit::Delete{1, 0xFFFFFFFFu, true}, {{"A1", "A1"}, {"B1", "#REF!"}, {"A1:XFD1", "A1:A1"}});
}

TEST(AdjustTest, WhichReferencesFollow) {
  // Sheet names match without regard to case, yet the qualifier keeps the spelling the formula
  // had.
  const Edit ins = Edit::Insert{4, 1, false};
  EXPECT_EQ(adjusted("A5", ins, "Sheet1", "Sheet1"), "A6");
  EXPECT_EQ(adjusted("A5", ins, "Sheet1", "Sheet2"), "A5");
  EXPECT_EQ(adjusted("A5", ins, "sheet1", "SHEET1"), "A6");
  EXPECT_EQ(adjusted("Sheet2!A5", ins, "Sheet1", "Sheet2"), "Sheet2!A6");
  EXPECT_EQ(adjusted("SHEET2!A5", ins, "Sheet1", "Sheet2"), "SHEET2!A6");
  EXPECT_EQ(adjusted("Sheet2!A5+A5", ins, "Sheet1", "Sheet2"), "Sheet2!A6+A5");
  // A span of sheets stays put even when the edited sheet is one of its ends.
  EXPECT_EQ(adjusted("'Jan:Mar'!A5", ins, "Jan", "Jan"), "Jan:Mar!A5");
  EXPECT_EQ(adjusted("Table1[Col]+Rate", ins), "Table1[Col]+Rate");
}

TEST(AdjustTest, Move) {
  // Moves the block A1:B2 so that its top left corner lands on D4, an offset of 3 rows and 3
  // columns. A range follows only if it lies wholly inside the block, which is why "A1:C3" stays.
  const Edit mv = Edit::Move{{{0, 0}, {1, 1}}, {3, 3}};
  check(mv, {{"A1", "D4"}, {"B2", "E5"}, {"$A$1", "$D$4"}, {"A1:C3", "A1:C3"}, {"A1:B2", "D4:E5"}, {"C3", "C3"}});
  // Whole rows move only when the block spans every column.
  check(Edit::Move{{{0, 0}, {1, 16383}}, {5, 0}}, {{"1:2", "6:7"}, {"A:A", "A:A"}});
  // Moving a reference off the sheet loses it.
  check(Edit::Move{{{0, 0}, {9, 0}}, {1048570, 0}}, {{"A10", "#REF!"}, {"A1", "A1048571"}});
}

TEST(AdjustTest, MoveToSheet) {
  // References into the block gain the new sheet name or have theirs replaced, while C3 outside it
  // stays unqualified.
  const Edit mv = Edit::MoveToSheet{"Other Sheet", {{0, 0}, {1, 1}}, {9, 0}};
  check(mv, {{"A1", "'Other Sheet'!A10"}, {"B2+C3", "'Other Sheet'!B11+C3"}, {"Sheet1!A1:B2", "'Other Sheet'!A10:B11"}});
  // B1 has column index 1, and 1 + 16383 passes the last column.
  check(Edit::MoveToSheet{"S", {{0, 0}, {1, 1}}, {0, 16383}}, {{"B1", "#REF!"}});
}

// The flag picks the direction of the shift: true is sideways, false is up or down. A range moves
// or resizes only when the block covers its full extent across that direction; "B1:B3" stays
// because row 1 is not in the block.
TEST(AdjustTest, InsertAndDeleteCells) {
  // Cells inserted in B2:C3, the cells to the right pushed right by 2.
  check(Edit::InsertCells{{{1, 1}, {2, 2}}, true},
        {{"B2", "D2"}, {"B4", "B4"}, {"A2", "A2"}, {"B2:B3", "D2:D3"}, {"B1:B3", "B1:B3"}, {"A2:C2", "A2:E2"}});
  // Cells deleted in B2:C3, the cells below pulled up by 2.
  check(Edit::DeleteCells{{{1, 1}, {2, 2}}, false},
        {{"B2", "#REF!"}, {"B4", "B2"}, {"D4", "D4"}, {"B1:C9", "B1:C7"}, {"2:2", "2:2"}});
  // Whole rows follow a vertical shift only when the block spans every column.
  check(Edit::InsertCells{{{1, 0}, {1, 16383}}, false}, {{"2:3", "3:4"}});
}

// For a single reference, loss shows as an empty result instead of "#REF!". Deleting rows 5 to 9
// removes all of B5:B9.
TEST(AdjustTest, AdjustRefKeepsSheet) {
  auto r = must_parse("=Sheet2!B5:B9").references().at(0);
  auto out = formula::adjust::adjust_ref(r, Edit::Delete{0, 1, false});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(formula::printer::range_a1(*out), "Sheet2!B4:B8");
  EXPECT_FALSE(formula::adjust::adjust_ref(r, Edit::Delete{4, 5, false}).has_value());
}

TEST(AdjustTest, DeleteSheet) {
  // The list gives the order of the sheets, from which a span that loses an end finds its next
  // sheet inward.
  const std::vector<std::string> names = {"Jan", "Feb", "Mar"};
  auto del = [&](const char* f, const char* sheet) {
    return print(formula::adjust::delete_sheet(must_parse(f), sheet, names));
  };
  EXPECT_EQ(del("Jan!A1", "Jan"), "#REF!");
  EXPECT_EQ(del("JAN!A1+1", "Jan"), "#REF!+1");
  EXPECT_EQ(del("'Jan:Mar'!A1", "Jan"), "Feb:Mar!A1");
  EXPECT_EQ(del("'Jan:Feb'!A1", "Jan"), "Feb!A1");
  EXPECT_EQ(del("'Feb:Feb'!A1", "Jan"), "Feb:Feb!A1");
  EXPECT_EQ(del("'Jan:Mar'!A1", "Mar"), "Jan:Feb!A1");
  // A span written backwards also shrinks inward, from Mar to Feb.
  EXPECT_EQ(del("'Mar:Jan'!A1", "Mar"), "Feb:Jan!A1");
  EXPECT_EQ(del("'Jan:Mar'!A1", "Feb"), "Jan:Mar!A1");
  EXPECT_EQ(del("'Feb:Feb'!A1", "Feb"), "#REF!");
  EXPECT_EQ(del("'Jan:Apr'!A1", "Jan"), "Jan:Apr!A1");  // an end not in the workbook
  // Names qualified with the deleted sheet are left alone, unlike cell references.
  EXPECT_EQ(del("A1+Jan!Rate", "Jan"), "A1+Jan!Rate");
}

// Renaming reaches cell references, sheet spans and qualified names. Quotes follow from the new
// name, so "My Data" and "2024" get them and "Plain" does not. Names must match in full: "Sheet10"
// is not touched by renaming "Sheet1".
TEST(AdjustTest, RenameSheet) {
  auto ren = [](const char* f, const char* from, const char* to) {
    return print(formula::adjust::rename_sheet(must_parse(f), from, to));
  };
  EXPECT_EQ(ren("Sheet1!A1", "Sheet1", "My Data"), "'My Data'!A1");
  EXPECT_EQ(ren("Sheet1!Rate", "Sheet1", "My Data"), "'My Data'!Rate");
  EXPECT_EQ(ren("SHEET1!Rate", "Sheet1", "Data"), "Data!Rate");
  EXPECT_EQ(ren("'My Data'!Rate", "my data", "Plain"), "Plain!Rate");
  EXPECT_EQ(ren("'It''s'!Rate*'It''s'!A1", "It's", "2024"), "'2024'!Rate*'2024'!A1");
  EXPECT_EQ(ren("'Jan:Mar'!A1", "Mar", "Apr"), "Jan:Apr!A1");
  EXPECT_EQ(ren("Sheet10!A1+Sheet10!Rate", "Sheet1", "X"), "Sheet10!A1+Sheet10!Rate");
  EXPECT_EQ(ren("A1+Rate", "Sheet1", "X"), "A1+Rate");
  // The renamed qualifier still reads back as the same name.
  auto tree = formula::adjust::rename_sheet(must_parse("Sheet1!Rate"), "Sheet1", "My Data");
  EXPECT_EQ(must_parse(print(tree)), tree);
}

TEST(AdjustTest, ShiftRelative) {
  auto shift = [](const char* f, std::int64_t dr, std::int64_t dc) {
    return print(formula::adjust::shift_relative(must_parse(f), dr, dc));
  };
  EXPECT_EQ(shift("A1", -1, 0), "#REF!");
  EXPECT_EQ(shift("$A1", 2, 5), "$A3");
  EXPECT_EQ(shift("A1:B2", 1, 1), "B2:C3");
  // Each part shifts on its own: column A becomes D and row 2 becomes 5, while the parts marked
  // "$" stay.
  EXPECT_EQ(shift("A$1:$B2", 3, 3), "D$1:$B5");
  EXPECT_EQ(shift("2:3", 1, 9), "3:4");
  EXPECT_EQ(shift("B:$C", 5, 1), "C:$C");
  EXPECT_EQ(shift("Sheet2!A1+'Jan:Mar'!B2", 1, 0), "Sheet2!A2+Jan:Mar!B3");
  EXPECT_EQ(shift("XFD1", 0, 1), "#REF!");
  // Extreme offsets must give a lost reference, not an overflow that lands back on the sheet.
  EXPECT_EQ(shift("A1", INT64_MAX, 0), "#REF!");
  EXPECT_EQ(shift("$A$1", INT64_MIN, INT64_MIN), "$A$1");
  auto wrap = [](const char* f, std::int64_t dr, std::int64_t dc) {
    return print(formula::adjust::shift_relative_wrapping(must_parse(f), dr, dc));
  };
  EXPECT_EQ(wrap("A1", -1, -1), "XFD1048576");
  EXPECT_EQ(wrap("XFD1048576", 1, 1), "A1");
  // Three full sheet heights plus one row, and one full width back, amount to one row down.
  EXPECT_EQ(wrap("B2", 1048576 * 3 + 1, -16384), "B3");
  // The offset is minus 2 to the 63rd, a multiple of both the row count (2 to the 20th) and the
  // column count (2 to the 14th), so A1 maps to itself.
  EXPECT_EQ(wrap("A1", INT64_MIN, INT64_MIN), "A1");
}

// A single part without "$" in either corner is enough. Names and table references do not count as
// relative.
TEST(AdjustTest, HasRelativeRefs) {
  using formula::adjust::has_relative_refs;
  EXPECT_FALSE(has_relative_refs(must_parse("=$A$1+SUM($1:$3)")));
  EXPECT_TRUE(has_relative_refs(must_parse("=$A1")));
  EXPECT_TRUE(has_relative_refs(must_parse("=$A$1:$B2")));
  EXPECT_TRUE(has_relative_refs(must_parse("=$A:B")));
  EXPECT_FALSE(has_relative_refs(must_parse("=Table1[Col]+Rate+1")));
}

}  // namespace adjust_test
