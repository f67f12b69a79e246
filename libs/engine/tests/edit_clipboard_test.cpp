// Copy, cut, paste, paste special and the format painter, driven as an agent does.
#include "cmd/edit_parts.h"
#include "test_util.h"

namespace edit_clipboard_test {

using core::value::CellError;
using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;

// The text comes back without its equals sign. A missing cell and a cell holding a plain value
// both give an empty string, which the case tables below use to mean "no formula".
std::string formula(Agent& a, std::string_view cell, std::size_t sheet = 0) {
  const auto* c = a.cell(cell, sheet);
  return c && c->formula ? c->formula->text() : std::string();
}

// A cell that is not stored is read as having style 0, so it reports the default format instead of
// failing.
std::string code_at(Agent& a, std::string_view cell) {
  const auto* c = a.cell(cell);
  return std::string(a.wb().styles.get(c ? c->style : 0).num_fmt.code());
}

// The sheet goes in at the end of the workbook directly, not through a command. Called once on a
// new workbook, it gives the sheet index 1, which the tests pass to the helpers.
void add_sheet(Agent& a, std::string name) {
  a.doc().workbook_mut().add_sheet(model::sheet::Sheet::create(std::move(name)));
}

TEST(Copy, TextRangeAndHtml) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{5, "=A1*2"}, {"a\tb", true}}}});
  auto r = a.ok("edit.copy", {{"range", "A1:B2"}, {"html", true}});
  EXPECT_EQ(r["range"], "A1:B2");
  // The formula cell travels as its result, 10, and the text containing a tab is quoted so that
  // the tab does not split it into two fields. Each row ends in a line break, the last one too.
  EXPECT_EQ(r["text"], "5\t10\n\"a\tb\"\tTRUE\n");
  ASSERT_TRUE(r.contains("html"));
  EXPECT_TRUE(r["html"].get<std::string>().starts_with("<table"));
  EXPECT_FALSE(a.ok("edit.copy", {{"range", "A1"}}).contains("html"));
  ASSERT_TRUE(a.session.clipboard);
  EXPECT_FALSE(a.session.clipboard->cut);
  EXPECT_EQ(a.session.clipboard->workbook, a.doc().workbook);  // shared, not copied
  EXPECT_TRUE(a.doc().undo.size() == 1);                       // copying is no undo step
}

TEST(Copy, WholeRowsAndColumnsAreCutToTheUsedRange) {
  Agent a;
  // Nothing is used on this sheet yet, so three whole rows shrink to a single cell at their start
  // instead of an empty range.
  EXPECT_EQ(a.ok("edit.copy", {{"range", "5:7"}})["range"], "A5");
  a.ok("range.setValues", {{"range", "C3"}, {"values", {{1, 2, 3, 4}}}});
  a.ok("cell.set", {{"cell", "F10"}, {"input", "x"}});
  // The used range ends at F10, so whole columns are cut at row 10 although A and B are empty
  // themselves. The cut is made at the far end only: the range still starts in row 1.
  EXPECT_EQ(a.ok("edit.copy", {{"range", "A:B"}})["range"], "A1:B10");
  EXPECT_EQ(a.ok("edit.copy", {{"range", "E:E"}})["range"], "E1:E10");
  EXPECT_EQ(a.ok("edit.copy", {{"range", "H:H"}})["range"], "H1:H10");  // the range's own column stays
  // For whole rows it is the column that is cut, here at F, the last one in use.
  EXPECT_EQ(a.ok("edit.copy", {{"range", "2:4"}})["range"], "A2:F4");
}

TEST(Copy, SeveralRangesSlideTogether) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 0, 10}, {2, 0, "=A2*100"}, {3, 0, 30}}}});
  // Column indexes count from zero, so this is column C. Its width has to move with it to index 1
  // in the snapshot, where C's cells end up as column B.
  a.sheet_mut().cols.set(2, {.size = 99});
  auto r = a.ok("edit.copy", {{"range", "C1:C3,A1:A3"}});
  // The ranges are joined in sheet order, not in the order given, and the unselected column B
  // between them closes up. C1:C3 therefore arrives as B1:B3.
  EXPECT_EQ(r["range"], "A1:B3");
  EXPECT_EQ(r["text"], "1\t10\n2\t200\n3\t30\n");
  const auto& snap = *a.session.clipboard->workbook->sheets[0];
  EXPECT_EQ(snap.value(at("B2")), Value(200.0));
  // The source formula is =A2*100, which gives 200. Its reference would be wrong once the columns
  // have slid together.
  EXPECT_FALSE(snap.cells.get(at("B2"))->formula);  // formulas travel as values
  EXPECT_EQ(snap.cols.get(1).size, 99);
  EXPECT_EQ(a.sheet().value(at("B2")), Value(0.0));  // the document is untouched
  // These two ranges share their columns instead of their rows, so they stack: row 1, then rows 5
  // and 6, make three rows.
  EXPECT_EQ(a.ok("edit.copy", {{"range", "A1:B1,A5:B6"}})["range"], "A1:B3");
  // The first pair covers different rows and the second overlaps, so neither can slide into one
  // rectangle.
  for (const char* bad : {"A1:A3,C2:C4", "A1:B2,B1:C2"})
    EXPECT_EQ(a.fails("edit.copy", {{"range", bad}}), "This action won't work on multiple selections.") << bad;
  // Cutting refuses several ranges even when they line up, although copying accepts this same
  // shape.
  EXPECT_EQ(a.fails("edit.cut", {{"range", "A1:A3,C1:C3"}}), "This action won't work on multiple selections.");
  // The failed copies kept the last good clipboard.
  EXPECT_EQ(a.session.clipboard->range, rng("A1:B3"));
}

TEST(Paste, FormulasShiftAndRecalculate) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{5, "=A1*2"}, {nullptr, nullptr}, {7, nullptr}}}});
  a.ok("edit.copy", {{"range", "B1"}});
  EXPECT_EQ(a.ok("edit.paste", {{"at", "B3"}}), (json{{"pasted", "B3"}}));
  // The paste lands two rows below the source, so A1 becomes A3, and 7 * 2 gives the 14 checked
  // next.
  EXPECT_EQ(formula(a, "B3"), "A3*2");
  EXPECT_EQ(a.value("B3"), Value(14.0));
  EXPECT_EQ(a.doc().selection.a1(), "B3");
  EXPECT_EQ(a.doc().undo.back().label, "Paste");
  // Pasted again from the same copy: the clipboard stays.
  a.ok("edit.paste", {{"at", "C1"}});
  // One column to the right, the reference moves from A1 to B1. B1 holds 10, so the result is 20.
  EXPECT_EQ(formula(a, "C1"), "B1*2");
  EXPECT_EQ(a.value("C1"), Value(20.0));
  // A reference pushed off the sheet becomes #REF!.
  a.ok("edit.copy", {{"range", "B3"}});
  a.ok("edit.paste", {{"at", "A1"}});
  EXPECT_EQ(formula(a, "A1"), "#REF!*2");
}

// A copy pastes the snapshot taken when it was made, so later edits to the source do not show. A
// cut reads its source only when it is pasted, so the edit made in between moves along.
TEST(Paste, CopyDeliversTheOldContentCutTheCurrent) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "old"}});
  a.ok("edit.copy", {{"range", "A1"}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "new"}});
  a.ok("edit.paste", {{"at", "C1"}});
  EXPECT_EQ(a.value("C1"), Value("old"));
  a.ok("edit.cut", {{"range", "A1"}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", "newer"}});
  a.ok("edit.paste", {{"at", "D1"}});
  EXPECT_EQ(a.value("D1"), Value("newer"));
  EXPECT_EQ(a.cell("A1"), nullptr);
}

// A cut and paste may move a multi-cell array formula whole, never a part of it.
TEST(Paste, CutTakesArraysWholeOrNotAtAll) {
  Agent a;
  // The selection must be set first: with array true, the formula entered in B2 fills the selected
  // B2:C3 and not just the one cell.
  a.ok("selection.set", {{"range", "B2:C3"}});
  a.ok("cell.set", {{"cell", "B2"}, {"input", "=ROW()*10+COLUMN()"}, {"array", true}});
  EXPECT_EQ(a.value("C3"), Value(33.0));
  // Each range covers some of the four array cells but not all of them. B2 alone is included
  // because it holds the formula yet is still only a part.
  const char* parts[] = {"B2:B3", "C2:C3", "C3", "B2", "A1:B9", "B3:D3"};
  for (const char* part : parts) {
    a.ok("edit.cut", {{"range", part}});
    // The cut itself succeeds; the refusal comes at the paste. The checks after it make sure the
    // array is still complete, so the next range starts from the same sheet.
    EXPECT_EQ(a.fails("edit.paste", {{"at", "F10"}}), "You can't change part of an array.") << part;
    ASSERT_TRUE(a.cell("B2") && a.cell("B2")->formula) << part;
    EXPECT_EQ(a.cell("B2")->formula->array(), rng("B2:C3")) << part;
  }
  // A1:D4 contains the whole array along with empty cells around it, so it may move.
  a.ok("edit.cut", {{"range", "A1:D4"}});
  a.ok("edit.paste", {{"at", "F10"}});
  ASSERT_TRUE(a.cell("G11") && a.cell("G11")->formula);
  // A1 to F10 is nine rows down and five columns right, which takes B2:C3 to G11:H12. The formula
  // then recalculates at its new place: row 12 * 10 + column 8 is 128.
  EXPECT_EQ(a.cell("G11")->formula->array(), rng("G11:H12"));
  EXPECT_EQ(a.value("H12"), Value(128.0));
  EXPECT_EQ(a.cell("B2"), nullptr);
}

TEST(Paste, CutMovesCellsAndRewritesDependants) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{5, "=A1*2"}}}});
  a.ok("cell.set", {{"cell", "A5"}, {"input", "=SUM(A1:A2)"}});
  // A defined name holds its reference as text outside any cell, so the move has to rewrite it
  // too.
  a.doc().workbook_mut().names.push_back({"Five", std::nullopt, "Sheet1!$A$1"});
  a.ok("edit.cut", {{"range", "A1"}});
  EXPECT_EQ(a.ok("edit.paste", {{"at", "C3"}}), (json{{"pasted", "C3"}}));
  EXPECT_EQ(a.value("C3"), Value(5.0));
  EXPECT_EQ(a.cell("A1"), nullptr);
  // B1 stays where it is, but its reference follows the moved cell. This is the opposite of a
  // copy, which leaves other formulas alone and shifts the pasted one.
  EXPECT_EQ(formula(a, "B1"), "C3*2");
  EXPECT_EQ(a.value("B1"), Value(10.0));
  EXPECT_EQ(a.wb().names[0].formula, "Sheet1!$C$3");
  EXPECT_FALSE(a.session.clipboard);  // a cut moves once
  EXPECT_EQ(a.fails("edit.paste"), "Nothing to paste.");
  // Undo puts the cells and the formulas back.
  a.ok("edit.undo");
  EXPECT_EQ(a.value("A1"), Value(5.0));
  EXPECT_EQ(formula(a, "B1"), "A1*2");
}

TEST(Paste, CutToAnotherSheetQualifiesReferences) {
  Agent a;
  add_sheet(a, "Sheet2");
  // The explicit json::array calls are needed because a braced pair starting with a string would
  // be read as an object with "=B1" as its key.
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::array({json::array({"=B1", 4})})}});
  a.ok("cell.set", {{"cell", "D1"}, {"input", "=A1+1"}});
  a.ok("edit.cut", {{"range", "A1"}});
  a.ok("selection.set", {{"sheet", "Sheet2"}, {"range", "C3"}});
  // No target is given, so the paste goes to the current selection, which the line above put on
  // the other sheet.
  a.ok("edit.paste");
  // Only A1 moved and B1 stayed on the first sheet, so the moved formula must now name that sheet
  // to keep reading the same 4.
  EXPECT_EQ(formula(a, "C3", 1), "Sheet1!B1");
  EXPECT_EQ(a.value("C3", 1), Value(4.0));
  // The reference is rewritten the other way as well: D1 stayed behind and must name the sheet its
  // source went to, giving 4 + 1.
  EXPECT_EQ(formula(a, "D1", 0), "Sheet2!C3+1");
  EXPECT_EQ(a.value("D1", 0), Value(5.0));
}

// A cut moves its comments with the cells; a copy copies them.
TEST(Paste, CutMovesCommentsCopyCopiesThem) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "x"}});
  a.sheet_mut().comments[at("A1")] = model::features::Comment{"me", "note"};
  a.ok("edit.copy", {{"range", "A1"}});
  a.ok("edit.paste", {{"at", "B1"}});
  // The copy leaves the original note in place, so from here on A1 and B1 each have one. The cut
  // below takes only A1's note away.
  EXPECT_TRUE(a.sheet().comments.contains(at("A1")));
  EXPECT_EQ(a.sheet().comments.at(at("B1")).text, "note");
  a.ok("edit.cut", {{"range", "A1"}});
  a.ok("edit.paste", {{"at", "C5"}});
  EXPECT_FALSE(a.sheet().comments.contains(at("A1")));
  EXPECT_EQ(a.sheet().comments.at(at("C5")).text, "note");
}

TEST(Paste, OwnCopyRecognisedByItsText) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{5, "=A1*2"}}}});
  auto text = a.ok("edit.copy", {{"range", "A1:B1"}})["text"].get<std::string>();
  // The system clipboard added a line break: still the program's own copy.
  a.ok("edit.paste", {{"at", "A3"}, {"text", text + "\r\n"}});
  // The shifted formula proves that the clipboard was used. Typing in the copied text would have
  // put the plain number 10 here.
  EXPECT_EQ(formula(a, "B3"), "A3*2");
  // Other text is typed in.
  EXPECT_EQ(a.ok("edit.paste", {{"at", "A5"}, {"text", "=A1\t2"}}), (json{{"cols", 2}, {"rows", 1}}));
  // Typed text is entered as it stands, so the reference stays A1 where a pasted formula would
  // have shifted.
  EXPECT_EQ(formula(a, "A5"), "A1");
}

TEST(Paste, SheetParameterIsHonoured) {
  Agent a;
  add_sheet(a, "Sheet2");
  a.ok("cell.set", {{"cell", "A1"}, {"input", "7"}});
  a.ok("edit.copy", {{"range", "A1"}});
  // The first sheet stays active, so only the sheet parameter can send the paste to the second
  // one. The check on C3 of sheet 0 catches a paste that ignored it.
  a.ok("edit.paste", {{"sheet", "Sheet2"}, {"at", "C3"}});
  EXPECT_EQ(a.value("C3", 1), Value(7.0));
  EXPECT_EQ(a.cell("C3", 0), nullptr);
  a.ok("edit.paste", {{"sheet", "Sheet2"}, {"at", "D4"}, {"text", "x\ty"}});
  // Text to be typed in must respect the parameter too, including the fields to the right of the
  // target cell.
  EXPECT_EQ(a.value("E4", 1), Value("y"));
}

// Tabs split fields and line breaks split rows, but a final break adds no empty row. Quotes count
// only at the start of a field: there they protect tabs and breaks, and a doubled quote stands for
// one. Text after the closing quote joins the field, so "ab"cd reads as abcd. A lone tab is two
// empty fields, while empty text has no rows at all.
TEST(PasteText, GridSplitting) {
  using engine::cmd::edit::split_grid;
  using Grid = std::vector<std::vector<std::string>>;
  struct Case {
    const char* text;
    Grid want;
  } cases[] = {
      {"1\t2\n3", {{"1", "2"}, {"3"}}},
      {"1\t2\n3\n", {{"1", "2"}, {"3"}}},
      {"a\n\nb", {{"a"}, {""}, {"b"}}},
      {"\"x\ty\nz\"\tq", {{"x\ty\nz", "q"}}},
      {"\"say \"\"hi\"\"\"", {{"say \"hi\""}}},
      {"a\"b\tc", {{"a\"b", "c"}}},
      {"\"ab\"cd", {{"abcd"}}},
      {"1\r\n2\r\n", {{"1"}, {"2"}}},
      {"\t", {{"", ""}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_grid(c.text), c.want) << c.text;
}

TEST(PasteText, TypedCellsAndSelection) {
  Agent a;
  auto kept = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.italic = true; });
  a.ok("range.setValues", {{"range", "B1"}, {"values", {{1, 2, 3}}}});
  a.sheet_mut().set_style(at("C1"), kept);
  // The second line has one field and the first has three. The reply and the selection describe
  // the full rectangle, three columns by two rows.
  EXPECT_EQ(a.ok("edit.paste", {{"at", "A1"}, {"text", "1\t\t12%\n3"}}), (json{{"cols", 3}, {"rows", 2}}));
  EXPECT_EQ(a.value("A1"), Value(1.0));
  EXPECT_EQ(a.cell("B1"), nullptr);  // an empty field clears
  // The percent sign is read as if typed, so 12% is stored as 0.12.
  EXPECT_EQ(a.value("C1"), Value(0.12));
  EXPECT_EQ(a.value("A2"), Value(3.0));
  EXPECT_EQ(a.doc().selection.a1(), "A1:C2");
  // A lone tab means two empty fields, so both B1 and C1 are cleared. C1 has an italic style and
  // therefore stays stored as an empty cell.
  a.ok("edit.paste", {{"at", "B1"}, {"text", "\t"}});
  ASSERT_NE(a.cell("C1"), nullptr);
  EXPECT_TRUE(a.cell("C1")->value.is_empty());  // cleared, format kept
  // Refused formulas arrive as text; past the last column nothing is written.
  a.ok("edit.paste", {{"at", "XFC1"}, {"text", "=SUM((((((((((1\tb\tc"}});
  EXPECT_EQ(a.value("XFC1"), Value("=SUM((((((((((1"));
  // XFD is the last column. Starting at XFC leaves room for two of the three fields, so c is
  // dropped and the selection ends at XFD1.
  EXPECT_EQ(a.value("XFD1"), Value("b"));
  EXPECT_EQ(a.doc().selection.a1(), "XFC1:XFD1");
}

TEST(PasteText, NumbersFromTheHtmlFlavour) {
  Agent a;
  const char* html = "<table><tr><td x:num=\"1234.5\">1,234.50 kr</td><td sdval=\"2\">two</td><td x:num=\"9\">nine</td></tr></table>";
  // The HTML cells are matched with the text fields by position. A recorded number counts only if
  // both show the same text, so the 9 behind "nine" is not used for "NINE".
  a.ok("edit.paste", {{"at", "A1"}, {"text", "1,234.50 kr\ttwo\tNINE"}, {"html", html}});
  EXPECT_EQ(a.value("A1"), Value(1234.5));
  EXPECT_EQ(code_at(a, "A1"), "#,##0.00\" kr\"");
  EXPECT_EQ(a.value("B1"), Value(2.0));
  EXPECT_EQ(code_at(a, "B1"), "General");  // no format shows 2 as "two"
  EXPECT_EQ(a.value("C1"), Value("NINE"));  // shown texts differ
  auto text = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.num_fmt = model::style::NumFmt::create("@"); });
  // The text format is set before the paste, so the same field that became 1234.5 above has to
  // stay text here.
  a.sheet_mut().set_style(at("A2"), text);
  a.ok("edit.paste", {{"at", "A2"}, {"text", "1,234.50 kr"}, {"html", html}});
  EXPECT_EQ(a.value("A2"), Value("1,234.50 kr"));
  // HTML without a table offers no numbers, and the plain text is used alone.
  a.ok("edit.paste", {{"at", "A3"}, {"text", "x"}, {"html", "<p>not a table"}});
  EXPECT_EQ(a.value("A3"), Value("x"));
}

// Where the source recorded a cell's number (x:num, sdval) that number is the value, also
// when the shown text would read as another one; the text only guides the format.
TEST(PasteText, RecordedNumbersAreTheValues) {
  struct Case {
    const char* shown;
    const char* cell;  // the HTML cell's attribute, or "" for a plain cell
    const char* into;  // the destination's number format
    Value value;
    const char* code;
  };
  // Typed in, 1/2 would be a date, so the recorded 0.5 must win and must not bring a date format
  // with it. For 1/2/2026 the typed reading is 46024, the same as the recorded number, so its date
  // format is kept. Where the typed reading does not agree, the destination's format stays. The
  // cases without an attribute show what typing alone gives.
  const Case cases[] = {
      {"1/2", "x:num=\"0.5\"", "General", Value(0.5), "General"},  // no date, no date format
      {"3/4", "sdval=\"0.75\"", "General", Value(0.75), "General"},
      {"1-2", "x:num=\"-1\"", "General", Value(-1.0), "General"},
      {"1/2", "x:num=\"0.5\"", "0.00", Value(0.5), "0.00"},  // the destination's format stays
      {"1/2", "x:num=\"0.5\"", "@", Value("1/2"), "@"},      // a text cell stays text
      {"1/2/2026", "x:num=\"46024\"", "General", Value(46024.0), "m/d/yyyy"},  // read as recorded
      {"12.5%", "x:num=\"0.125\"", "General", Value(0.125), "0.00%"},
      {"1,234.50 kr", "x:num=\"1234.5\"", "General", Value(1234.5), "#,##0.00\" kr\""},
      {"TRUE", "x:num=\"1\"", "General", Value(true), "General"},  // a logical stays one
      {"1/2/2026", "", "General", Value(46024.0), "m/d/yyyy"},  // plain cells read as typed
      {"12%", "", "General", Value(0.12), "0%"},
      {"kr 5", "", "General", Value("kr 5"), "General"},
  };
  Agent a;
  int row = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + " " + c.cell + " into " + c.into);
    // Every case gets its own row, so no value or format from an earlier paste can affect it.
    const std::string ref = "A" + std::to_string(row++);
    auto fmt = a.doc().workbook_mut().styles.derive(0, [&](auto& s) { s.num_fmt = model::style::NumFmt::create(c.into); });
    a.sheet_mut().set_style(at(ref), fmt);
    // An empty attribute leaves a plain cell, which makes the same line serve the cases without a
    // recorded number.
    const std::string html = "<table><tr><td " + std::string(c.cell) + ">" + c.shown + "</td></tr></table>";
    a.ok("edit.paste", {{"at", ref}, {"text", c.shown}, {"html", html}});
    EXPECT_EQ(a.value(ref), c.value);
    EXPECT_EQ(code_at(a, ref), c.code);
  }
  // A row of them, as a spreadsheet copies three cells.
  a.ok("edit.paste", {{"at", "C1"},
                      {"text", "1/2\t3/4\t1-2"},
                      {"html", "<table><tr><td x:num=\"0.5\">1/2</td><td sdval=\"0.75\">3/4</td><td x:num=\"-1\">1-2</td></tr></table>"}});
  EXPECT_EQ(a.value("C1"), Value(0.5));
  EXPECT_EQ(a.value("D1"), Value(0.75));
  EXPECT_EQ(a.value("E1"), Value(-1.0));
  // None of the three may pick up a date format, although each shown text could be typed as a
  // date.
  for (const char* ref : {"C1", "D1", "E1"}) EXPECT_EQ(code_at(a, ref), "General") << ref;
}

TEST(PasteSpecial, TilingOverALargerSelection) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2}, {3, 4}}}});
  a.ok("edit.copy", {{"range", "A1:B2"}});
  a.ok("selection.set", {{"range", "D1:G4"}});
  // The selection is four by four and the source two by two, so it fits a whole number of times
  // and four copies are laid down.
  EXPECT_EQ(a.ok("edit.pasteSpecial", {{"what", "all"}}), (json{{"pasted", "D1:G4"}}));
  EXPECT_EQ(a.value("G4"), Value(4.0));
  // F3 is two rows and two columns into the target, where the pattern starts again with A1's
  // value, 1.
  EXPECT_EQ(a.value("F3"), Value(1.0));
  a.ok("selection.set", {{"range", "D6:F9"}});
  // Three columns are not a multiple of two, so tiling is given up altogether and a single copy
  // goes to the top left corner.
  EXPECT_EQ(a.ok("edit.pasteSpecial", json::object())["pasted"], "D6:E7");
  a.ok("selection.set", {{"range", "D11:G14"}});
  // This selection could be tiled, but an explicit target asks for one copy only. F11 staying
  // empty confirms it.
  EXPECT_EQ(a.ok("edit.pasteSpecial", {{"at", "D11"}})["pasted"], "D11:E12");
  EXPECT_EQ(a.cell("F11"), nullptr);
}

TEST(PasteSpecial, WhatVariants) {
  Agent a;
  // The style differs from the default in two ways, bold and number format, so the cases can tell
  // a paste of the whole format from a paste of the number format alone.
  auto bold = a.doc().workbook_mut().styles.derive(0, [](auto& s) {
    s.font.bold = true;
    s.num_fmt = model::style::NumFmt::create("0.00");
  });
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{2, "=A1*3"}}}});
  a.sheet_mut().set_style(at("B1"), bold);
  a.sheet_mut().comments[at("B1")] = model::features::Comment{"me", "c"};
  a.ok("edit.copy", {{"range", "B1"}});
  // B1 to C2 is one row down and one column right, so =A1*3 arrives as B2*3, while pasting values
  // gives 2 * 3 = 6. The three flags tell whether the bold font, the 0.00 format and the comment
  // came along.
  struct Case {
    const char* what;
    const char* formula;
    Value value;
    bool bold, code00, comment;
  } cases[] = {
      {"all", "B2*3", Value(), true, true, true},
      {"formulas", "B2*3", Value(), false, false, false},
      {"formulasAndNumberFormats", "B2*3", Value(), false, true, false},
      {"values", "", Value(6.0), false, false, false},
      {"valuesAndNumberFormats", "", Value(6.0), false, true, false},
      {"formats", "", Value(), true, true, false},
      {"notes", "", Value(), false, false, true},
      {"comments", "", Value(), false, false, true},
      {"validation", "", Value(), false, false, false},
      {"columnWidths", "", Value(), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // C2 is emptied before each case, or a style or comment from the previous one could make this
    // one pass.
    a.ok("edit.clearAll", {{"range", "C2"}});
    a.ok("edit.pasteSpecial", {{"what", c.what}, {"at", "C2"}});
    EXPECT_EQ(formula(a, "C2"), c.formula);
    // Where a formula is pasted the table holds only a placeholder value, so the value is compared
    // in the other cases only.
    if (!*c.formula) {
      EXPECT_EQ(a.value("C2"), c.value);
    }
    // Variants that paste nothing into the cell may leave it unstored, and it is then read as the
    // default style.
    const auto& st = a.wb().styles.get(a.cell("C2") ? a.cell("C2")->style : 0);
    EXPECT_EQ(st.font.bold, c.bold);
    EXPECT_EQ(st.num_fmt.code() == "0.00", c.code00);
    EXPECT_EQ(a.sheet().comments.contains(at("C2")), c.comment);
  }
  EXPECT_EQ(a.fails("edit.pasteSpecial", {{"what", "everything"}}),
            "invalid parameters for `edit.pasteSpecial`: unknown `what`: everything");
}

TEST(PasteSpecial, Operations) {
  Agent a;
  // The leading apostrophe makes C1 the text "3" and not a number, which matters for the text
  // source further down.
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{5, nullptr, "'3"}}}});
  a.ok("range.setValues", {{"range", "A3"}, {"values", {{10, "abc", "=A1", nullptr, 4, true}}}});
  a.ok("edit.copy", {{"range", "A1"}});
  // The source is 5 in each case: 10 + 5 is 15, an empty destination counts as zero and gives 5,
  // and 4 * 5 is 20. Text stays as it is. A formula is wrapped in parentheses before the operation
  // is added, so that the whole of it is the left operand.
  struct Case {
    const char* at;
    const char* op;
    Value want;
    const char* formula;
  } cases[] = {
      {"A3", "add", Value(15.0), ""},
      {"B3", "add", Value("abc"), ""},
      {"C3", "add", Value(), "(A1)+5"},
      {"D3", "add", Value(5.0), ""},
      {"E3", "multiply", Value(20.0), ""},
      {"F3", "subtract", Value(5.0), ""},  // a logical destination is replaced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    a.ok("edit.pasteSpecial", {{"what", "values"}, {"operation", c.op}, {"at", c.at}});
    EXPECT_EQ(formula(a, c.at), c.formula);
    if (!*c.formula) {
      EXPECT_EQ(a.value(c.at), c.want);
    }
  }
  // A1 is 5, so the combined formula gives 5 + 5.
  EXPECT_EQ(a.value("C3"), Value(10.0));  // =(A1)+5 recalculated
  a.ok("edit.copy", {{"range", "B1"}});   // an empty source
  // An empty source counts as zero, so dividing the 15 in A3 by it gives the division error.
  a.ok("edit.pasteSpecial", {{"what", "values"}, {"operation", "divide"}, {"at", "A3"}});
  EXPECT_EQ(a.value("A3"), Value(CellError::Div0));
  a.ok("edit.copy", {{"range", "C1"}});  // numeric text
  a.ok("edit.pasteSpecial", {{"what", "all"}, {"operation", "add"}, {"at", "E3"}});
  EXPECT_EQ(a.value("E3"), Value("3"));  // a text source is pasted as it is
  // An unknown operation does not fail the command, whereas an unknown `what` does. The text
  // source gives "3" again.
  a.ok("edit.pasteSpecial", {{"what", "values"}, {"operation", "other"}, {"at", "E3"}});
  EXPECT_EQ(a.value("E3"), Value("3"));
}

TEST(PasteSpecial, SkipBlanksAndTranspose) {
  Agent a;
  auto italic = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.italic = true; });
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, nullptr, 3}, {4, 5, 6}}}});
  a.sheet_mut().set_style(at("B1"), italic);  // styled but blank
  a.sheet_mut().merges.push_back(rng("A2:B2"));
  a.ok("range.setValues", {{"range", "A5"}, {"values", {{9, 9, 9}}}});
  a.ok("edit.copy", {{"range", "A1:C2"}});
  a.ok("edit.pasteSpecial", {{"skipBlanks", true}, {"at", "A5"}});
  // B1 has a style but no value and still counts as blank, so the 9 below it survives. C1 holds 3
  // and replaces its 9.
  EXPECT_EQ(a.value("B5"), Value(9.0));
  EXPECT_EQ(a.value("C5"), Value(3.0));
  // The merge moves with the block: A2:B2 is in the second copied row, which lands in row 6.
  EXPECT_TRUE(std::find(a.sheet().merges.begin(), a.sheet().merges.end(), rng("A6:B6")) != a.sheet().merges.end());
  // Two rows by three columns become three rows by two columns. C1 goes to E3, A2 to F1 and C2 to
  // F3, which the next checks confirm.
  EXPECT_EQ(a.ok("edit.pasteSpecial", {{"transpose", true}, {"at", "E1"}}), (json{{"pasted", "E1:F3"}}));
  EXPECT_EQ(a.value("E3"), Value(3.0));
  EXPECT_EQ(a.value("F1"), Value(4.0));
  EXPECT_EQ(a.value("F3"), Value(6.0));
  // Column index 4 is E, where the transposed block begins, so no merge may start there or to its
  // right.
  for (const auto& m : a.sheet().merges) EXPECT_FALSE(m.start.col >= 4) << m.a1();  // no merges when transposed
}

TEST(PasteSpecial, Links) {
  Agent a;
  add_sheet(a, "My Sheet");
  a.ok("cell.set", {{"cell", "A1"}, {"input", "8"}});
  a.ok("edit.copy", {{"range", "A1"}});
  a.ok("edit.pasteSpecial", {{"link", true}, {"at", "C1"}});
  // Within one sheet the link is a bare reference to the source cell. On another sheet it carries
  // the source sheet's name, which is quoted when it contains a space.
  EXPECT_EQ(formula(a, "C1"), "A1");
  EXPECT_EQ(a.value("C1"), Value(8.0));
  a.ok("edit.pasteSpecial", {{"link", true}, {"at", "B2"}, {"sheet", "My Sheet"}});
  EXPECT_EQ(formula(a, "B2", 1), "Sheet1!A1");
  a.ok("selection.set", {{"sheet", "My Sheet"}, {"range", "A1"}});
  // Without a cell parameter the value goes into the selected cell, here A1 of the second sheet.
  a.ok("cell.set", {{"input", "1"}});
  a.ok("edit.copy", {{"range", "A1"}});
  a.ok("edit.pasteSpecial", {{"link", true}, {"at", "D4"}, {"sheet", "Sheet1"}});
  EXPECT_EQ(formula(a, "D4", 0), "'My Sheet'!A1");
  // Linking into another document would name a sheet of that document: refused.
  a.session.new_workbook();
  EXPECT_EQ(a.fails("edit.pasteSpecial", {{"link", true}, {"at", "A1"}}), "You can't paste a link into another workbook.");
  a.session.active = 0;
  // Copying these ranges works because they line up, but the snapshot has slid them together. Its
  // cells no longer match positions on the sheet that a link could name, so the paste is refused.
  a.ok("edit.copy", {{"range", "A1:A2,C1:C2"}});
  EXPECT_EQ(a.fails("edit.pasteSpecial", {{"link", true}}), "This action won't work on multiple selections.");
}

TEST(PasteSpecial, ValuesAfterCutDoNotMove) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{3, "=A1+1"}}}});
  a.ok("edit.cut", {{"range", "B1"}});
  // Only a full paste carries out the move. Pasting values treats the cut as a copy: B1 keeps its
  // formula, and the clipboard stays marked as a cut for a later paste.
  a.ok("edit.pasteSpecial", {{"what", "values"}, {"at", "D1"}});
  EXPECT_EQ(a.value("D1"), Value(4.0));
  EXPECT_EQ(formula(a, "B1"), "A1+1");
  ASSERT_TRUE(a.session.clipboard);
  EXPECT_TRUE(a.session.clipboard->cut);
}

TEST(PasteSpecial, StylesFromAnotherDocumentAreInternedOnce) {
  Agent a;
  auto bold = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.bold = true; });
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2}}}});
  a.sheet_mut().set_style(at("A1"), bold);
  a.sheet_mut().set_style(at("B1"), bold);
  a.ok("edit.copy", {{"range", "A1:B1"}});
  a.session.new_workbook();
  // The size is taken in the new document, which does not know the bold style yet.
  std::size_t before = a.wb().styles.size();
  a.ok("edit.paste", {{"at", "C1"}});
  // Both cells had the same style in the source, so pasting them may add one entry and they must
  // share its id. Adding one for each cell would make the table grow with every paste.
  EXPECT_EQ(a.wb().styles.size(), before + 1);
  EXPECT_EQ(a.cell("C1")->style, a.cell("D1")->style);
  EXPECT_TRUE(a.wb().styles.get(a.cell("C1")->style).font.bold);
  // The snapshot outlives its document.
  a.session.close_document(0);
  // Closing the first document moves the new one down to index 0, so the active index has to be
  // set again.
  a.session.active = 0;
  a.ok("edit.paste", {{"at", "A5"}});
  EXPECT_EQ(a.value("B5"), Value(2.0));
}

TEST(PasteSpecial, CopiedSheetGone) {
  Agent a;
  a.ok("edit.copy", {{"range", "A1"}});
  // The workbook has one sheet, so index 7 stands in for a sheet that has gone.
  a.session.clipboard->sheet = 7;
  EXPECT_EQ(a.fails("edit.pasteSpecial", json::object()), "The copied sheet no longer exists.");
  a.ok("edit.clearClipboard");
  // With the clipboard emptied the command is unavailable from the start, which gives a different
  // message from the one for a missing sheet.
  EXPECT_EQ(a.fails("edit.pasteSpecial", json::object()),
            "command `edit.pasteSpecial` is not available right now: the clipboard is empty");
  // Clearing an already empty clipboard succeeds and does nothing.
  EXPECT_EQ(a.ok("edit.clearClipboard"), json());
}

TEST(FormatPainter, PicksUpAndPaints) {
  Agent a;
  auto& styles = a.doc().workbook_mut().styles;
  auto bold = styles.derive(0, [](auto& s) { s.font.bold = true; });
  auto italic = styles.derive(0, [](auto& s) { s.font.italic = true; });
  a.sheet_mut().set_style(at("A1"), bold);
  a.sheet_mut().set_style(at("B1"), italic);
  a.ok("cell.set", {{"cell", "E1"}, {"input", "keep"}});
  a.ok("selection.set", {{"range", "A1:B1"}});
  EXPECT_EQ(a.ok("edit.formatPainter"), json());
  // The picked-up pattern is two cells wide and the target four, so it repeats: bold, italic,
  // bold, italic. Only styles are painted, and the text in E1 stays.
  a.ok("edit.formatPainter", {{"apply", "D1:G1"}});
  EXPECT_EQ(a.cell("D1")->style, bold);
  EXPECT_EQ(a.cell("E1")->style, italic);
  EXPECT_EQ(a.value("E1"), Value("keep"));
  EXPECT_EQ(a.cell("F1")->style, bold);
  EXPECT_EQ(a.cell("G1")->style, italic);
  EXPECT_EQ(a.doc().selection.a1(), "D1:G1");
  // Without sticky the format is used up by the first painting.
  EXPECT_EQ(a.fails("edit.formatPainter", {{"apply", "D3"}}), "Pick up a format first.");
  // Sticky: paints until replaced; one cell grows to the picked-up size.
  a.ok("selection.set", {{"range", "A1:B1"}});
  a.ok("edit.formatPainter", {{"sticky", true}});
  // A single target cell is widened to the two cells picked up, so this paints A3:B3, and the next
  // call A4:B4.
  a.ok("edit.formatPainter", {{"apply", "A3"}});
  a.ok("edit.formatPainter", {{"apply", "A4"}});
  EXPECT_EQ(a.cell("B4")->style, italic);
  // The picked-up format goes with the clipboard, which is how sticky painting ends here.
  a.ok("edit.clearClipboard");
  EXPECT_EQ(a.fails("edit.formatPainter", {{"apply", "A5"}}), "Pick up a format first.");
}

}  // namespace edit_clipboard_test

namespace edit_clipboard_test {

// A paste large enough to be stored in bulk keeps every cell beside it and replaces
// only what it covers.
TEST(PasteSpecial, LargePasteBesideExistingCells) {
  Agent a;
  auto* s = &a.sheet_mut();
  // Column A holds numbers and B formulas on them; these are the source. C is filled so that the
  // paste has something to replace, and E sits just beyond the target C1:D3000 and must not
  // change.
  for (std::uint32_t r = 0; r < 3000; ++r) {
    s->set_value(core::addr::CellRef{r, 0}, Value(double(r)));
    // The formula is stored directly with an empty value. Row indexes count from zero, so row
    // index r refers to row r + 1 on the sheet.
    s->set_cell(core::addr::CellRef{r, 1}, model::cell::Cell(Value(), model::cell::Formula::create("A" + std::to_string(r + 1) + "*2")));
    s->set_value(core::addr::CellRef{r, 4}, Value("right"));
    s->set_value(core::addr::CellRef{r, 2}, Value("covered"));
  }
  // This cell is one row below the pasted block, where a block stored with one row too many would
  // overwrite it.
  s->set_value(core::addr::CellRef{3000, 2}, Value("below"));
  a.ok("edit.copy", {{"range", "A1:B3000"}});
  a.ok("edit.paste", {{"at", "C1"}});
  EXPECT_EQ(a.value("C1"), Value(0.0));
  EXPECT_EQ(a.value("C3000"), Value(2999.0));
  EXPECT_EQ(formula(a, "D2999"), "C2999*2");
  // Row 2999 has index 2998, so its copied number is 2998 and the shifted formula doubles that.
  EXPECT_EQ(a.value("D2999"), Value(2998.0 * 2));
  EXPECT_EQ(a.value("E1500"), Value("right"));
  EXPECT_EQ(formula(a, "B10"), "A10*2");
  EXPECT_EQ(a.value("C3001"), Value("below"));
  // Columns A to E hold 3000 cells each, plus the one in C3001. A larger count would mean that
  // covered cells were kept beside the new ones.
  EXPECT_EQ(a.sheet().cells.len(), 3000u * 5 + 1);
}

// Empty cells of a large pasted block clear what they land on.
TEST(PasteSpecial, LargePasteOfGapsClearsTheCellsUnderThem) {
  Agent a;
  auto* s = &a.sheet_mut();
  for (std::uint32_t r = 0; r < 5000; ++r) {
    // Only even indexes are filled, so odd sheet rows such as 1 and 4999 have numbers and even
    // ones such as 2 and 5000 are gaps.
    if (r % 2 == 0) s->set_value(core::addr::CellRef{r, 0}, Value(double(r)));
    s->set_value(core::addr::CellRef{r, 6}, Value("old"));
  }
  a.ok("edit.copy", {{"range", "A1:A5000"}});
  a.ok("edit.paste", {{"at", "G1"}});
  EXPECT_EQ(a.value("G1"), Value(0.0));
  // The gap must remove the old text under it. Copying only the stored cells would leave "old"
  // here.
  EXPECT_EQ(a.value("G2"), Value());
  EXPECT_EQ(a.value("G4999"), Value(4998.0));
  EXPECT_EQ(a.value("G5000"), Value());
  // Each column keeps 2500 stored cells. The cleared cells in G must be gone from storage, not
  // kept as empty ones.
  EXPECT_EQ(a.sheet().cells.len(), 2500u * 2);
}

}  // namespace edit_clipboard_test
