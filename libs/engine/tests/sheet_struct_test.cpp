// Inserting and deleting rows, columns and cells and moving columns, driven as an
// agent does: cells, features and every reference follow.
#include "cmd/sheet_parts.h"
#include "engine/transaction.h"
#include "test_util.h"

namespace sheet_struct_test {

using core::value::CellError;
using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;
using model::features::AnchorMode;

constexpr std::string_view kPushedOff =
    "To prevent possible loss of data, Tallymor cannot shift nonblank cells off of the worksheet.";
constexpr std::string_view kProtected = "The cell or chart you're trying to change is on a protected sheet.";
constexpr std::string_view kTableShift = "This operation isn't allowed: it would shift cells in a table on your worksheet.";

// Gives the formula text without its leading "=", or an empty string if the cell is missing or
// holds no formula. Formulas of names and validations are compared with the "=" they are stored
// with.
std::string formula(Agent& a, std::string_view cell, std::size_t sheet = 0) {
  const auto* c = a.cell(cell, sheet);
  return c && c->formula ? c->formula->text() : std::string();
}

void add_sheet(Agent& a, std::string name) {
  a.doc().workbook_mut().add_sheet(model::sheet::Sheet::create(std::move(name)));
}

// Fills in the model only and writes no cells. The caller has to pass as many names as the range
// has columns.
model::features::Table table(std::string name, std::string_view range, std::vector<std::string> cols) {
  model::features::Table t;
  t.name = std::move(name);
  t.range = rng(range);
  t.header_row = true;
  for (auto& c : cols) t.columns.push_back({std::move(c), {}, {}, {}});
  return t;
}

// A table with header texts in its first row.
void put_table(Agent& a, std::string name, std::string_view range, std::vector<std::string> cols) {
  // `cols` is copied, not moved, because the header row below is made from the same names.
  auto t = table(std::move(name), range, cols);
  json row = json::array();
  for (auto& c : cols) row.push_back(c);
  // The header cells are written before the table is added, so cells and column names agree from
  // the start.
  a.ok("range.setValues", {{"range", t.range.start.a1()}, {"values", json::array({row})}});
  a.sheet_mut().tables.push_back(std::move(t));
}

// ------------------------------------------------------------ rows and columns

TEST(SheetRows, StructuralRowsInRegistryOrder) {
  // An empty `shortcut` means the command must have none, while a null `params` means its text is
  // not compared.
  struct Row {
    const char* id;
    const char* label;
    std::optional<std::string_view> shortcut;
    std::size_t menu_parts;
    const char* params;
  };
  const Row rows[] = {
      {"home.insertRows", "Insert Sheet Rows", "Ctrl+Shift+=", 3, "{rows?: \"3:5\", count?}"},
      {"home.insertColumns", "Insert Sheet Columns", std::nullopt, 3, "{cols?: \"B:C\"}"},
      {"home.deleteRows", "Delete Sheet Rows", "Cmd+-", 3, "{rows?}"},
      {"home.deleteColumns", "Delete Sheet Columns", std::nullopt, 3, "{cols?}"},
      {"sheet.moveColumns", "Move Columns", std::nullopt, 0, "{cols?: \"B:C\", before: zero-based column index}"},
      {"home.insertCells", "Insert Cells\u2026", std::nullopt, 3, "{range?, shift: right|down|row|column}"},
      {"home.insertCopiedCells", "Insert Copied Cells", std::nullopt, 3, nullptr},
      {"home.deleteCells", "Delete Cells\u2026", std::nullopt, 3, "{range?, shift: left|up|row|column}"},
  };
  auto all = engine::cmd::registry();
  // Only the first command is searched for; the loop then steps through its neighbours. A command
  // put between these rows, or a changed order, therefore fails the test.
  auto first = std::find_if(all.begin(), all.end(), [](const auto& s) { return s.id == "home.insertRows"; });
  ASSERT_NE(first, all.end());
  for (const auto& r : rows) {
    // Checked again in each round because `first` has moved on and must not be read at the end.
    ASSERT_NE(first, all.end());
    EXPECT_EQ(first->id, r.id);
    EXPECT_EQ(first->label, r.label);
    EXPECT_EQ(first->shortcut, r.shortcut);
    EXPECT_EQ(first->menu.size, r.menu_parts);
    if (r.params) {
      EXPECT_EQ(first->params, r.params);
    }
    EXPECT_TRUE(first->journaled && first->undoable);
    ++first;
  }
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  // The undo label drops the ellipsis that the command's own label ends with.
  a.ok("home.insertCells", {{"range", "A1"}});
  EXPECT_EQ(a.doc().undo.back().label, "Insert Cells");
}

TEST(Lines, SelectionCountAndRangeForms) {
  struct Case {
    json params;
    std::uint32_t start, count;
  };
  // Starts are zero-based, so "3:5" gives start 2 and count 3. A usable count overrides the number
  // of lines: 0 is raised to 1, negative and fractional counts are ignored, and 4294967296.0 is
  // passed over as a floating-point number. The largest 32-bit count comes back uncut, so callers
  // must limit it to the sheet themselves.
  const Case cases[] = {
      {json::object(), 1, 4},                          // selection C2:D5
      {{{"count", 1}}, 1, 1},
      {{{"count", 0}}, 1, 1},
      {{{"count", -3}}, 1, 4},                         // ignored
      {{{"count", 2.5}}, 1, 4},                        // ignored
      {{{"rows", "3:5"}}, 2, 3},
      {{{"range", "Sheet1!B7:C8"}}, 6, 2},
      {{{"rows", "3:5"}, {"count", 4294967296.0}}, 2, 3},  // not an integer
      {{{"rows", "3"}, {"count", 4294967295ull}}, 2, 4294967295u},
  };
  Agent a;
  // Of the two selected areas the last one counts: C2:D5 gives start 1 and count 4, where A1 would
  // give 0 and 1.
  a.ok("selection.set", {{"range", "A1,C2:D5"}});
  for (const auto& c : cases) {
    auto r = engine::cmd::sheet::lines(a.session, c.params, false);
    ASSERT_TRUE(r) << c.params.dump();
    EXPECT_EQ(r->start, c.start) << c.params.dump();
    EXPECT_EQ(r->count, c.count) << c.params.dump();
  }
  // The last argument switches from rows to columns: B:C is start 1, count 2.
  auto cols = engine::cmd::sheet::lines(a.session, json{{"cols", "B:C"}}, true);
  ASSERT_TRUE(cols);
  EXPECT_EQ(cols->start, 1u);
  EXPECT_EQ(cols->count, 2u);
  EXPECT_EQ(a.fails("home.insertRows", {{"rows", "x"}}), "invalid parameters for `rows`: not a range: x");
  // The message speaks of `cols` although the value came in as `range`, because the error is named
  // after the kind of line wanted.
  EXPECT_EQ(a.fails("home.deleteColumns", {{"range", "1:2:3"}}), "invalid parameters for `cols`: not a range: 1:2:3");
}

TEST(Lines, InsertMovesCellsAndFormulas) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {2}, {3}, {"=SUM(A1:A3)"}, {"=A3*2"}}}});
  // Two rows go in before row 2. The range A1:A3 spans that point, so its end moves to A5 while
  // its start stays, and the sum remains 6 because the new rows are empty.
  a.ok("home.insertRows", {{"rows", "2:3"}});
  EXPECT_EQ(a.value("A1"), Value(1.0));
  EXPECT_EQ(a.value("A4"), Value(2.0));
  EXPECT_EQ(formula(a, "A6"), "SUM(A1:A5)");
  EXPECT_EQ(a.value("A6"), Value(6.0));
  EXPECT_EQ(formula(a, "A7"), "A5*2");
  EXPECT_EQ(a.doc().undo.back().label, "Insert Sheet Rows");
  a.ok("home.insertColumns", {{"cols", "A"}});
  EXPECT_EQ(formula(a, "B7"), "B5*2");
  // The first undo takes back the column and the second the rows, after which the reference reads
  // A3 again.
  a.ok("edit.undo");
  a.ok("edit.undo");
  EXPECT_EQ(formula(a, "A5"), "A3*2");
}

TEST(Lines, DeleteFollowsTheRangeRule) {
  Agent a;
  const std::pair<const char*, const char*> cells[] = {
      {"C1", "=SUM(A1:A10)"}, {"C2", "=SUM(A4:A10)"}, {"C3", "=SUM(A3:A5)"}, {"C6", "=A6"}, {"C7", "=SUM(A:A)"}};
  for (auto [cell, input] : cells) a.ok("cell.set", {{"cell", cell}, {"input", input}});
  // A range end in the deleted rows moves to the nearest row that is left. A4:A10 loses its start,
  // so it begins at old row 6, now row 3, and ends at 10 - 3 = 7.
  a.ok("home.deleteRows", {{"rows", "3:5"}});
  EXPECT_EQ(formula(a, "C1"), "SUM(A1:A7)");
  EXPECT_EQ(formula(a, "C2"), "SUM(A3:A7)");
  // This is the old C6, moved up three rows with its reference; the formula first entered in C3
  // went with its row.
  EXPECT_EQ(formula(a, "C3"), "A3");
  EXPECT_EQ(formula(a, "C4"), "SUM(A:A)");
  // D1 itself survives while its whole range is deleted, and only then does the range become
  // #REF!.
  a.ok("cell.set", {{"cell", "D1"}, {"input", "=SUM(A3:A5)"}});
  a.ok("home.deleteRows", {{"rows", "3:5"}});
  EXPECT_EQ(formula(a, "D1"), "SUM(#REF!)");
}

TEST(Lines, OtherSheetsAndNamesFollowQualifiedReferences) {
  Agent a;
  add_sheet(a, "Data");
  a.ok("range.setValues", {{"range", "Data!A1"}, {"values", {{"=Sheet1!B5"}, {"=B5"}}}});
  a.doc().workbook_mut().names.push_back({"Rate", std::nullopt, "=Sheet1!$B$5", "", false});
  // Only references that mean Sheet1 move. The plain B5 in Data!A2 means Data's own cell, so it
  // stays.
  a.ok("home.deleteRows", {{"rows", "2"}, {"sheet", "Sheet1"}});
  EXPECT_EQ(formula(a, "A1", 1), "Sheet1!B4");
  EXPECT_EQ(formula(a, "A2", 1), "B5");
  EXPECT_EQ(a.wb().names[0].formula, "=Sheet1!$B$4");
  // Without a `sheet` the edit still goes to Sheet1, and now removes the very cell that Data!A1
  // points to.
  a.ok("home.deleteRows", {{"rows", "4"}});
  EXPECT_EQ(formula(a, "A1", 1), "#REF!");
}

TEST(Lines, EdgeCheckRefusesPushingDataOff) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1048576"}, {"input", "x"}});
  EXPECT_EQ(a.fails("home.insertRows", {{"rows", "1"}}), kPushedOff);
  // The full last row does not hinder an added column, since only the last column's content
  // matters for that.
  a.ok("home.insertColumns", {{"cols", "B"}});
  Agent b;
  b.ok("cell.set", {{"cell", "A1048575"}, {"input", "x"}});
  // Only the empty last row is pushed off here; the x one row above stays where it is.
  b.ok("home.insertRows", {{"rows", "1048576"}});  // below the last used row
  // Comments and links count as content too.
  Agent c;
  // The comment sits in the last column on a cell without a value, so looking at cell values alone
  // would miss it.
  c.sheet_mut().comments[at("XFD3")] = model::features::Comment{"me", "note"};
  EXPECT_EQ(c.fails("home.insertColumns", {{"cols", "C"}}), kPushedOff);
  Agent d;
  d.sheet_mut().hyperlinks[at("C1048576")] = model::features::Hyperlink{"https://example.com", std::nullopt};
  EXPECT_EQ(d.fails("home.insertRows", {{"rows", "5"}}), kPushedOff);
}

TEST(Lines, InsertedLinesTakeTheSettingsAbove) {
  Agent a;
  auto& rows = a.sheet_mut().rows;
  // Index 3 is row 4, the row just above the insertion point. New rows take over its size and
  // style but not its hidden state or outline level, which would otherwise hide the rows just
  // added.
  rows.set(3, model::features::LineInfo{30.0f, true, 2, true, 7u, true});
  a.ok("home.insertRows", {{"rows", "5:6"}});
  const auto& r = a.sheet().rows;
  for (std::uint32_t n : {4u, 5u}) {
    ASSERT_TRUE(r.contains(n));
    EXPECT_EQ(r.get(n).size, 30.0f);
    EXPECT_FALSE(r.get(n).hidden);
    EXPECT_EQ(r.get(n).outline, 0);
    EXPECT_EQ(r.get(n).style, 7u);
  }
  // There is no row above the first, so the new one gets no settings at all.
  a.ok("home.insertRows", {{"rows", "1"}});
  EXPECT_FALSE(a.sheet().rows.contains(0));
  EXPECT_TRUE(a.sheet().rows.contains(4));  // the old row 4 moved down
}

// Rows inserted at many points in one pass end exactly as one insertion at a time from the bottom up.
TEST(Lines, ManyPointInsertionMatchesOneAtATime) {
  // Covers what an insertion has to carry along: values, formulas over and below the points, a row
  // height, a hidden row and a comment.
  auto setup = [](Agent& a) {
    a.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}}}});
    a.ok("cell.set", {{"cell", "C1"}, {"input", "=SUM(A2:A9)"}});
    a.ok("cell.set", {{"cell", "C12"}, {"input", "=A5+A10"}});
    a.ok("home.rowHeight", {{"rows", "4:4"}, {"height", 40}});
    a.ok("home.hideRows", {{"rows", "7:7"}});
    a.sheet_mut().comments[at("B6")] = model::features::Comment{"me", "note"};
  };
  Agent one, many;
  setup(one);
  setup(many);
  // Going from the bottom up keeps every number valid, because an insertion moves only the rows at
  // and below it.
  for (const char* rows : {"10", "7", "4", "4"}) one.ok("home.insertRows", {{"rows", rows}});
  // The same points as indexes, so 3 is row 4. The repeated 3 asks for two rows there, and every
  // point refers to the sheet before the first insertion.
  const std::uint32_t points[] = {3, 9, 6, 3};  // zero-based, any order
  auto done = engine::cmd::edit_transaction(many.session, [&](engine::cmd::Ctx& ctx) {
    return engine::cmd::sheet::insert_rows_in(ctx, 0, points);
  });
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(one.sheet().cells.diff(many.sheet().cells).empty());
  EXPECT_EQ(one.sheet().rows, many.sheet().rows);
  EXPECT_EQ(one.sheet().comments, many.sheet().comments);
  // Three new rows fall inside A2:A9, two at row 4 and one at row 7, so it ends at A12. The row
  // added at 10 lies below the range.
  EXPECT_EQ(many.cell("C1")->formula->text(), "SUM(A2:A12)");
  // C12 has all four new rows above it and moves to C16. A5 has two above it and becomes A7; A10
  // has four and becomes A14.
  EXPECT_EQ(many.cell("C16")->formula->text(), "A7+A14");
  EXPECT_EQ(many.value("A14").as_number(), 10);

  // Cells pushed off the sheet refuse the whole insertion.
  Agent full;
  full.ok("cell.set", {{"cell", "A1048575"}, {"input", "x"}});
  // One row alone would still fit, taking x to row 1048576. Two do not, so the check has to use
  // the total and not each point by itself.
  const std::uint32_t two[] = {0, 5};
  auto refused = engine::cmd::edit_transaction(full.session, [&](engine::cmd::Ctx& ctx) {
    return engine::cmd::sheet::insert_rows_in(ctx, 0, two);
  });
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(full.value("A1048575").display(), "x");
}

TEST(Lines, HugeCountDeletesToTheEnd) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {2}, {3}}}});
  a.ok("cell.set", {{"cell", "A1048576"}, {"input", "end"}});
  // Start 1 plus this count is 4294967296, which wraps to 0 in 32 bits. The deletion must stop at
  // the sheet's end instead, taking A1048576 with it and leaving one cell.
  a.ok("home.deleteRows", {{"rows", "2"}, {"count", 4294967295ull}});
  EXPECT_EQ(a.value("A1"), Value(1.0));
  EXPECT_EQ(a.sheet().cells.len(), 1u);
}

TEST(Lines, ProtectionSwitchesAndLockedLines) {
  Agent a;
  a.ok("cell.set", {{"cell", "A3"}, {"input", "x"}});
  model::features::SheetProtection p;
  p.insert_rows = true;
  p.delete_rows = true;
  a.sheet_mut().protection = p;
  // Each switch allows its own action only. The new row also moves x from A3 to A4, and deleting
  // row 2 later brings it back to A3 for the last check.
  a.ok("home.insertRows", {{"rows", "1"}});
  EXPECT_EQ(a.fails("home.insertColumns", {{"cols", "A"}}), kProtected);
  EXPECT_EQ(a.fails("home.deleteColumns", {{"cols", "A"}}), kProtected);
  // Deleting needs more than the switch: the lines must be unlocked, and a row counts as locked by
  // default even when it is empty.
  EXPECT_EQ(a.fails("home.deleteRows", {{"rows", "2"}}), kProtected);  // row without style: locked
  // Format row 2 unlocked: the row's style and no locked cell in it.
  auto& wb = a.doc().workbook_mut();
  auto unlocked = wb.styles.derive(0, [](model::style::Style& s) { s.protection.locked = false; });
  wb.sheet_mut(0)->rows.set(1, {.style = unlocked});
  a.ok("home.deleteRows", {{"rows", "2"}});
  // Row 3, formatted unlocked too, still holds the locked cell x.
  a.doc().workbook_mut().sheet_mut(0)->rows.set(2, {.style = unlocked});
  EXPECT_EQ(a.fails("home.deleteRows", {{"rows", "3"}}), kProtected);
}

TEST(Lines, StructuralEditsEndCopyModeOfTheirDocument) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "1"}});
  a.ok("edit.copy", {{"range", "A1"}});
  // The insertion is below the copied cell and does not move it, yet copy mode still ends.
  a.ok("home.insertRows", {{"rows", "3"}});
  EXPECT_FALSE(a.session.clipboard);
  EXPECT_EQ(a.fails("edit.paste"), "Nothing to paste.");
}

// ------------------------------------------------------------ features

TEST(Features, MergesFormatsValidationsAndComments) {
  Agent a;
  auto& s = a.sheet_mut();
  // Deleting row 5 shortens the first merge to A4:B4 and the third to C2:C8. The second shrinks to
  // a single cell, which is no merge any more and is dropped.
  s.merges = {rng("A4:B5"), rng("A5:A6"), rng("C2:C9")};
  model::features::CondFormat cf;
  cf.ranges = {rng("A1:A3"), rng("C1:C3")};
  cf.rule.v = model::features::CfRule::Expression{"=C1>$D$7", {}};
  s.cond_formats = {cf};
  model::features::CondFormat whole;
  whole.ranges = {rng("A1:A1048576")};
  s.cond_formats.push_back(whole);
  model::features::Validation v;
  v.ranges = {rng("D5")};
  v.f1 = "=$E$5";
  s.validations = {v};
  s.comments[at("B5")] = {"me", "gone"};
  s.comments[at("B8")] = {"me", "moves"};
  a.ok("home.deleteRows", {{"rows", "5"}});
  const auto& t = a.sheet();
  EXPECT_EQ(t.merges, (std::vector{rng("A4:B4"), rng("C2:C8")}));
  ASSERT_EQ(t.cond_formats.size(), 2u);
  EXPECT_EQ(t.cond_formats[0].ranges, (std::vector{rng("A1:A3"), rng("C1:C3")}));
  // The row in $D$7 moves up by one, while C1 lies above the deleted row and stays.
  EXPECT_EQ(std::get<model::features::CfRule::Expression>(t.cond_formats[0].rule.v).formula, "=C1>$D$6");
  EXPECT_EQ(t.cond_formats[1].ranges, (std::vector{rng("A1:A1048576")}));  // stays whole
  // The rule's only cell was deleted, and a validation without ranges is removed.
  EXPECT_TRUE(t.validations.empty());
  EXPECT_FALSE(t.comments.contains(at("B5")));
  EXPECT_EQ(t.comments.at(at("B7")).text, "moves");
  a.ok("home.insertRows", {{"rows", "1"}});
  EXPECT_EQ(a.sheet().cond_formats[1].ranges, (std::vector{rng("A1:A1048576")}));
  // The inserted row had moved the ranges to A2:A4 and C2:C4. Deleting column C takes just its
  // part away, and the format lives on until its last range goes with column A.
  a.ok("home.deleteColumns", {{"cols", "C"}});
  EXPECT_EQ(a.sheet().cond_formats[0].ranges, (std::vector{rng("A2:A4")}));
  a.ok("home.deleteColumns", {{"cols", "A"}});
  EXPECT_TRUE(a.sheet().cond_formats.empty());
}

TEST(Features, TableColumnsFollowInsertedAndDeletedColumns) {
  Agent a;
  put_table(a, "Sales", "B1:E4", {"Name", "Qty", "Price", "Total"});
  // The columns go in between Name and Qty, inside the table, so it grows by two.
  a.ok("home.insertColumns", {{"cols", "C:D"}});
  const auto& t = a.sheet().tables[0];
  EXPECT_EQ(t.range, rng("B1:G4"));
  std::vector<std::string> names;
  for (const auto& c : t.columns) names.push_back(c.name);
  // The header sync names the new columns after their empty header cells.
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Column2", "Column3", "Qty", "Price", "Total"}));
  EXPECT_EQ(a.value("C1"), Value("Column2"));
  // Inserting at the table's left edge moves it as a whole and adds no column.
  a.ok("home.insertColumns", {{"cols", "B"}});
  EXPECT_EQ(a.sheet().tables[0].range, rng("C1:H4"));
  EXPECT_EQ(a.sheet().tables[0].columns.size(), 6u);
  // The table now starts at C, so D:E are the two columns added before.
  a.ok("home.deleteColumns", {{"cols", "D:E"}});
  names.clear();
  for (const auto& c : a.sheet().tables[0].columns) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Qty", "Price", "Total"}));
  // With its four remaining columns gone there is no table left to keep.
  a.ok("home.deleteColumns", {{"cols", "C:F"}});
  EXPECT_TRUE(a.sheet().tables.empty());
}

TEST(Features, HeaderRenamesReachNamesAndFeatureFormulas) {
  Agent a;
  put_table(a, "Sales", "A1:B3", {"Name", "Qty"});
  a.doc().workbook_mut().names.push_back({"Total", std::nullopt, "=SUM(Sales[Qty])", "", false});
  model::features::Validation v;
  v.ranges = {rng("D1")};
  v.kind = model::features::ValidationKind::Custom;
  v.f1 = "=D1<SUM(Sales[Qty])";
  a.sheet_mut().validations = {v};
  // The rename comes from an ordinary cell edit in the header row, and still has to reach formulas
  // stored outside the cells.
  a.ok("cell.set", {{"cell", "B1"}, {"input", "Quantity"}});
  EXPECT_EQ(a.wb().names[0].formula, "=SUM(Sales[Quantity])");
  EXPECT_EQ(a.sheet().validations[0].f1, "=D1<SUM(Sales[Quantity])");
}

TEST(Features, ShiftTableColumnsNamesSkipTakenOnes) {
  auto t = table("T", "A1:B3", {"Region", "column3"});
  // Adds two columns at index 1. Names are compared without regard to case, so the existing
  // "column3" makes Column3 taken and the new ones become Column4 and Column5.
  engine::cmd::sheet::shift_table_columns(t, 1, 2, true);
  std::vector<std::string> names;
  for (const auto& c : t.columns) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Region", "Column4", "Column5", "column3"}));
}

TEST(Features, DeletingATableHeaderOrTotalsRowIsRefused) {
  Agent a;
  put_table(a, "T", "B5:D9", {"A", "B", "C"});
  a.sheet_mut().tables[0].totals_row = true;
  // Row 5 is the header and row 9 the totals row. Losing either while the rest of the table stays
  // is refused, and the second attempt must give the same message.
  const std::string edge = a.fails("home.deleteRows", {{"rows", "5"}});
  EXPECT_NE(edge.find("header row"), std::string::npos);
  EXPECT_EQ(a.fails("home.deleteRows", {{"rows", "9:10"}}), edge);
  a.ok("home.deleteRows", {{"rows", "7"}});
  EXPECT_EQ(a.sheet().tables[0].range, rng("B5:D8"));
  // This covers the table from its header to its totals row, now B5:D8, so the table goes as a
  // whole and nothing is refused.
  a.ok("home.deleteRows", {{"rows", "4:8"}});
  EXPECT_TRUE(a.sheet().tables.empty());
}

TEST(Features, AnchorsFollowTheirModes) {
  Agent a;
  auto& s = a.sheet_mut();
  // Equal row heights make the expected chart heights easy to work out.
  for (std::uint32_t r = 0; r < 40; ++r) s.rows.set(r, {.size = 20.0f});
  auto chart = [](AnchorMode mode, std::uint32_t row, float height) {
    model::features::Chart c;
    c.anchor.cell = {row, 1};
    c.anchor.height = height;
    c.anchor.width = 50;
    c.anchor.mode = mode;
    return c;
  };
  // Anchor rows are zero-based, so 9 is row 10 and three rows inserted above make it 12, except
  // for the absolute chart.
  s.charts = {chart(AnchorMode::MoveOnly, 9, 60), chart(AnchorMode::MoveAndSize, 9, 200),
              chart(AnchorMode::Absolute, 9, 60), chart(AnchorMode::MoveAndSize, 1, 60)};
  a.ok("home.insertRows", {{"rows", "5:7"}});
  const auto& c = a.sheet().charts;
  EXPECT_EQ(c[0].anchor.cell.row, 12u);
  EXPECT_EQ(c[1].anchor.cell.row, 12u);
  EXPECT_EQ(c[2].anchor.cell.row, 9u);
  // The chart begins at row 2 and is three rows of 20 high, so its lower edge lies on the top of
  // row 5. That still counts as inserting through it: the new rows take the height 20 from row 4,
  // and 60 + 3 * 20 = 120.
  EXPECT_FLOAT_EQ(c[3].anchor.height, 120.0f);  // rows 5 to 7 inserted through it
  // A MoveAndSize chart over rows 2 to 4 loses the height of the deleted rows 3 and 4.
  Agent b;
  auto& t = b.sheet_mut();
  for (std::uint32_t r = 0; r < 10; ++r) t.rows.set(r, {.size = 15.0f});
  t.charts = {chart(AnchorMode::MoveAndSize, 1, 60), chart(AnchorMode::MoveOnly, 1, 60)};
  b.ok("home.deleteRows", {{"rows", "3:4"}});
  EXPECT_EQ(b.sheet().charts[0].anchor.cell.row, 1u);
  // Two deleted rows of 15 take 30 from the 60; the MoveOnly chart keeps its full height.
  EXPECT_FLOAT_EQ(b.sheet().charts[0].anchor.height, 30.0f);
  EXPECT_FLOAT_EQ(b.sheet().charts[1].anchor.height, 60.0f);
  // A chart anchored in deleted rows lands on the first row after them.
  b.sheet_mut().charts = {chart(AnchorMode::MoveOnly, 11, 60)};
  // Index 11 is row 12, inside the deleted rows. The anchor goes to index 9, where old row 21 now
  // stands.
  b.ok("home.deleteRows", {{"rows", "10:20"}});
  EXPECT_EQ(b.sheet().charts[0].anchor.cell.row, 9u);
}

TEST(Features, LeftBehindFeaturesMoveWithTheirLines) {
  Agent a;
  auto& s = a.sheet_mut();
  s.freeze = std::pair{3u, 2u};
  s.print.title_rows = std::pair{0u, 2u};
  s.print.row_breaks = {4, 10, 20};
  s.print.print_area = rng("A1:D30");
  s.sparklines = {{at("E5"), "A5:D5", {}, {}, false}, {at("E12"), "A12:D12", {}, {}, false}};
  model::features::PivotTable p;
  p.source = "Sheet1!A1:D30";
  p.anchor = at("H20");
  s.pivots = {p};
  // Row 2 lies inside the frozen rows, the title rows and the print area, so each of them grows by
  // one row. What lies wholly below, such as the breaks and sparklines, moves down instead.
  a.ok("home.insertRows", {{"rows", "2"}});
  const auto& t = a.sheet();
  EXPECT_EQ(t.freeze, (std::pair{4u, 2u}));
  EXPECT_EQ(t.print.title_rows, (std::pair{0u, 3u}));
  EXPECT_EQ(t.print.row_breaks, (std::vector<std::uint32_t>{5, 11, 21}));
  EXPECT_EQ(t.print.print_area, rng("A1:D31"));
  EXPECT_EQ(t.sparklines[0].cell, at("E6"));
  // The source is kept as text, so it has to be rewritten along with the sparkline's cell.
  EXPECT_EQ(t.sparklines[0].source, "A6:D6");
  EXPECT_EQ(t.pivots[0].anchor, at("H21"));
  EXPECT_EQ(t.pivots[0].source, "Sheet1!A1:D31");
  a.ok("home.deleteRows", {{"rows", "6"}});
  EXPECT_EQ(a.sheet().sparklines.size(), 1u);  // the one in the deleted row is gone
  // Breaks are zero-based, so 5 belongs to the deleted row 6 and is dropped; 11 and 21 move up by
  // one.
  EXPECT_EQ(a.sheet().print.row_breaks, (std::vector<std::uint32_t>{10, 20}));
}

TEST(Features, ChartTextsFollowAndUnparsableOnesStay) {
  Agent a;
  add_sheet(a, "Other");
  model::features::Chart c;
  model::features::Series se;
  se.values = "Sheet1!$B$2:$B$10";
  se.categories = "Sheet1!$A$2:$A$10";
  se.bubble_sizes = "Sheet1!$C$2:$C$10";
  // This text is no valid reference, so the edit must leave it exactly as written instead of
  // failing or clearing it.
  se.name = "not a (reference";
  c.series = {se};
  c.source = "Sheet1!$A$1:$C$10";
  // The chart is on the other sheet, so an edit has to look through every sheet's charts, not only
  // those of the sheet it changes.
  a.doc().workbook_mut().sheet_mut(1)->charts = {c};
  a.ok("home.deleteRows", {{"rows", "3"}, {"sheet", "Sheet1"}});
  const auto& out = a.sheet(1).charts[0];
  EXPECT_EQ(out.series[0].values, "Sheet1!$B$2:$B$9");
  EXPECT_EQ(out.series[0].categories, "Sheet1!$A$2:$A$9");
  EXPECT_EQ(out.series[0].bubble_sizes, "Sheet1!$C$2:$C$9");
  EXPECT_EQ(out.series[0].name, "not a (reference");
  EXPECT_EQ(out.source, "Sheet1!$A$1:$C$9");
}

// ------------------------------------------------------------ cells

TEST(Cells, InsertRightAndDownMoveOnlyTheirBand) {
  Agent a;
  a.ok("range.setValues", {{"range", "D2"}, {"values", {{1}, {2}, {3}}}});
  a.ok("range.setValues", {{"range", "A10"}, {"values", json::array({json::array({"=D2", "=SUM(D2:D4)"})})}});
  a.sheet_mut().comments[at("D2")] = {"me", "moves"};
  a.sheet_mut().comments[at("D4")] = {"me", "stays"};
  // The band is rows 2 and 3, two columns wide: D2 moves to F2, but D4 is outside and stays with
  // its comment.
  a.ok("home.insertCells", {{"range", "B2:C3"}, {"shift", "right"}});
  EXPECT_EQ(a.value("F2"), Value(1.0));
  EXPECT_EQ(a.value("D4"), Value(3.0));
  EXPECT_EQ(formula(a, "A10"), "F2");
  // Only part of D2:D4 moved, and a range follows only when the band takes all of it, so this one
  // is unchanged.
  EXPECT_EQ(formula(a, "B10"), "SUM(D2:D4)");
  EXPECT_TRUE(a.sheet().comments.contains(at("F2")));
  EXPECT_TRUE(a.sheet().comments.contains(at("D4")));
  a.ok("home.insertCells", {{"range", "F1:F2"}, {"shift", "Right"}});  // not "right": down
  EXPECT_EQ(a.value("F4"), Value(1.0));
  // A deletion without `shift` moves cells up, which brings the 1 from F4 back to F2 and the
  // reference with it.
  a.ok("home.deleteCells", {{"range", "F1:F2"}});
  EXPECT_EQ(a.value("F2"), Value(1.0));
  EXPECT_EQ(formula(a, "A10"), "F2");
}

TEST(Cells, RowAndColumnFormsHandOver) {
  Agent a;
  add_sheet(a, "Data");
  a.ok("cell.set", {{"cell", "Data!A3"}, {"input", "x"}});
  // The `row` form inserts whole rows 3:4, so A3 moves down too although it is outside B3:C4.
  a.ok("home.insertCells", {{"range", "B3:C4"}, {"shift", "row"}, {"sheet", "Data"}});
  EXPECT_EQ(a.value("A5", 1), Value("x"));
  // Here the sheet comes from the range itself, and the longer word `entireColumn` works as well.
  // All of column A goes, not just A1.
  a.ok("home.deleteCells", {{"range", "Data!A1"}, {"shift", "entireColumn"}});
  EXPECT_EQ(a.value("A5", 1), Value());
}

TEST(Cells, TableShiftRules) {
  struct Case {
    const char* id;
    const char* range;
    const char* shift;
    bool refused;
  };
  // A vertical shift must take in the table's full width, B:D, and a horizontal one all its rows,
  // 5 to 9, or its rows would be torn apart. Deleting B7:C7 covers two of three columns and is
  // refused, while A1:A20 moves the whole table right.
  const Case cases[] = {
      {"home.deleteCells", "B5:D5", "up", true},   // header row alone
      {"home.deleteCells", "B5:D9", "up", false},  // the whole table
      {"home.deleteCells", "B7:D7", "up", false},
      {"home.deleteCells", "B7:C7", "up", true},
      {"home.insertCells", "A6:F6", "down", false},
      {"home.insertCells", "C6:F6", "down", true},
      {"home.insertCells", "A6:A7", "right", true},
      {"home.insertCells", "A1:A20", "right", false},
  };
  for (const auto& c : cases) {
    // Every case needs its own agent, since an allowed shift changes the table.
    Agent a;
    put_table(a, "T", "B5:D9", {"X", "Y", "Z"});
    auto r = a.session.run(c.id, {{"range", c.range}, {"shift", c.shift}});
    EXPECT_EQ(!r, c.refused) << c.id << " " << c.range;
    if (!r && c.refused) {
      EXPECT_EQ(r.error(), kTableShift);
    }
  }
}

TEST(Cells, InsertingCellsNeverDropsContent) {
  Agent a;
  a.ok("cell.set", {{"cell", "XFD2"}, {"input", "edge"}});
  EXPECT_EQ(a.fails("home.insertCells", {{"range", "B2"}, {"shift", "right"}}), kPushedOff);
  // Only the rows of the band matter: row 3 is empty at the edge, so the same insertion works one
  // row lower.
  a.ok("home.insertCells", {{"range", "B3"}, {"shift", "right"}});
  a.sheet_mut().comments[at("C1048576")] = {"me", "last"};
  // The shift is down by default, and the comment in the last row of column C would be lost.
  EXPECT_EQ(a.fails("home.insertCells", {{"range", "C5"}}), kPushedOff);
  EXPECT_EQ(a.value("XFD2"), Value("edge"));
}

// ------------------------------------------------------------ moving columns

TEST(MoveColumns, BlockLandsBeforeTheColumn) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"a", "b", "c", "d", "e", "f"}}}});
  a.ok("range.setValues", {{"range", "A3"}, {"values", json::array({json::array({"=SUM(B1:C10)", "=SUM(A1:C10)"})})}});
  a.sheet_mut().cols.set(1, {.size = 99.0f});
  // `before` is zero-based and counted with the block still in place, so 5 means column F. Once
  // B:C are taken out, the target is 5 - 2 = 3, and the block lands at D:E.
  EXPECT_EQ(a.ok("sheet.moveColumns", {{"cols", "B:C"}, {"before", 5}}), (json{{"cols", "D:E"}}));
  EXPECT_EQ(a.value("D1"), Value("b"));
  EXPECT_EQ(a.value("E1"), Value("c"));
  EXPECT_EQ(a.value("B1"), Value("d"));
  EXPECT_EQ(a.sheet().cols.get(3).size, 99.0f);
  // Column B is now the old D, which had no settings of its own.
  EXPECT_FALSE(a.sheet().cols.contains(1));
  // B1:C10 lies entirely in the moved block, so the range moves with it.
  EXPECT_EQ(formula(a, "A3"), "SUM(D1:E10)");
  // This formula stood in B3 and travelled to D3.
  EXPECT_EQ(formula(a, "D3"), "SUM(A1:A10)");  // partly covered: the delete step shrinks it
  EXPECT_EQ(a.doc().selection.ranges, (std::vector{rng("D:E")}));
  // Moving left needs no correction, because the block leaves from behind the target: index 1 is
  // column B.
  EXPECT_EQ(a.ok("sheet.moveColumns", {{"cols", "E:F"}, {"before", 1}}), (json{{"cols", "B:C"}}));
  EXPECT_EQ(a.value("B1"), Value("c"));
}

TEST(MoveColumns, NothingToMoveAndRefusals) {
  Agent a;
  const std::size_t steps = a.doc().undo.size();
  // 1 and 3 are the block's own edges and 2 lies inside it, so nothing moves. The command succeeds
  // and reports the unchanged place, but adds no undo step.
  for (int before : {1, 2, 3}) EXPECT_EQ(a.ok("sheet.moveColumns", {{"cols", "B:C"}, {"before", before}}), (json{{"cols", "B:C"}}));
  EXPECT_EQ(a.doc().undo.size(), steps);
  EXPECT_EQ(a.fails("sheet.moveColumns", {{"cols", "B:C"}}), "invalid parameters for `sheet.moveColumns`: missing `before`");
  // A negative index is treated as if it were missing.
  EXPECT_EQ(a.fails("sheet.moveColumns", {{"cols", "B"}, {"before", -1}}),
            "invalid parameters for `sheet.moveColumns`: missing `before`");
  // XFD is the last column, so a count of 2 reaches one past the sheet.
  EXPECT_EQ(a.fails("sheet.moveColumns", {{"cols", "XFD"}, {"count", 2}, {"before", 0}}),
            "invalid parameters for `sheet.moveColumns`: source columns are outside the worksheet");
  // The target is checked before the source columns are taken out: two columns at 16383 would need
  // index 16384. It is refused although the block would finally end at 16382.
  EXPECT_EQ(a.fails("sheet.moveColumns", {{"cols", "B:C"}, {"before", 16383}}),
            "invalid parameters for `sheet.moveColumns`: destination columns are outside the worksheet");
  // A move leaves the number of columns unchanged, yet a full last column stops it, because the
  // block is inserted before the old columns are deleted.
  a.ok("cell.set", {{"cell", "XFD1"}, {"input", "x"}});
  EXPECT_EQ(a.fails("sheet.moveColumns", {{"cols", "B:C"}, {"before", 10}}),
            "To prevent possible loss of data, columns cannot be shifted off of the worksheet.");
}

TEST(MoveColumns, ObjectsCommentsAndFeaturesInTheBlockTravel) {
  Agent a;
  auto& s = a.sheet_mut();
  // Both charts start at the same cell, so only their anchor modes can make the difference.
  model::features::Chart moving, fixed;
  moving.anchor.cell = at("C4");
  moving.anchor.mode = AnchorMode::MoveOnly;
  fixed.anchor.cell = at("C4");
  fixed.anchor.mode = AnchorMode::Absolute;
  s.charts = {moving, fixed};
  s.comments[at("B2")] = {"me", "here"};
  s.merges = {rng("B5:C5")};
  // Index 6 minus the two columns taken out gives 4, so B:C land at E:F. Whatever was in C goes to
  // F, and whatever was in B goes to E.
  a.ok("sheet.moveColumns", {{"cols", "B:C"}, {"before", 6}});
  EXPECT_EQ(a.sheet().charts[0].anchor.cell, at("F4"));
  EXPECT_EQ(a.sheet().charts[1].anchor.cell, at("C4"));
  EXPECT_TRUE(a.sheet().comments.contains(at("E2")));
  EXPECT_EQ(a.sheet().merges, (std::vector{rng("E5:F5")}));
}

}  // namespace sheet_struct_test
