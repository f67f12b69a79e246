/*
 * Runs the cell entry and selection commands through a session and checks the document they leave
 * behind. Typed text is first recognised as a number, truth value, error, text or formula; the
 * format of the cell can override that, and the result is stored with a style. The tests set up
 * styles, tables and merges directly on the sheet, because they must be in place before the
 * command reads them. Refused input is checked for its message and for leaving the document
 * untouched. The last test covers the step that turns a JSON value into the text a user would have
 * typed.
 */
#include "cmd/modules.h"
#include "test_util.h"

namespace edit_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using core::value::Value;

// A cell that is not stored has no style of its own, so style 0 is read for it. The code is copied
// into a string for the caller to keep.
std::string code_at(Agent& a, std::string_view cell) {
  const auto* c = a.cell(cell);
  return std::string(a.wb().styles.get(c ? c->style : 0).num_fmt.code());
}

// Adds the changed copy of style 0 to the workbook and returns its id. No cell looks different
// until the id is given to it with set_style.
model::style::StyleId styled(Agent& a, auto change) {
  return a.doc().workbook_mut().styles.derive(0, change);
}

TEST(CellSet, TypedInputBecomesValuesAndFormats) {
  struct Case {
    const char* input;
    Value value;
    const char* code;
  } cases[] = {
      {"12", Value(12.0), "General"},
      {"12%", Value(0.12), "0%"},
      {"-5", Value(-5.0), "General"},
      {"+5", Value(5.0), "General"},
      {"TRUE", Value(true), "General"},
      {"#N/A", Value(core::value::CellError::NA), "General"},
      {"hello", Value("hello"), "General"},
      {"-", Value("-"), "General"},
  };
  for (const auto& c : cases) {
    // A new document for each input: a format left by an earlier one, such as 0% after "12%",
    // would otherwise stay on B2 and hide the format chosen for the next.
    Agent a;
    a.ok("cell.set", {{"cell", "B2"}, {"input", c.input}});
    EXPECT_EQ(a.value("B2"), c.value) << c.input;
    EXPECT_EQ(code_at(a, "B2"), c.code) << c.input;
  }
}

// Missing closing parentheses are added at the end. A leading plus or minus starts a formula when
// a reference, a parenthesis or a function follows, and the sign stays in the text; "-5%" and "-
// 5" do not become formulas. Function names are stored in capitals.
TEST(CellSet, FormulaRecognitionAndRepair) {
  struct Case {
    const char* input;
    const char* formula;  // nullptr: not a formula
  } cases[] = {
      {"=SUM(A1:A3", "SUM(A1:A3)"},
      {"=SUM((A1", "SUM((A1))"},
      {"-A1", "-A1"},
      {"+(2)", "+(2)"},
      {"+SUM(A1:A2)", "+SUM(A1:A2)"},
      {"-5%", nullptr},
      {"- 5", nullptr},
      {"=today()", "TODAY()"},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("cell.set", {{"cell", "C1"}, {"input", c.input}});
    // The pointer is fetched after the command, since the cell does not exist before it. The
    // assertion on it stops the test before a null is followed.
    const auto* cell = a.cell("C1");
    ASSERT_NE(cell, nullptr) << c.input;
    if (c.formula) {
      ASSERT_TRUE(cell->formula) << c.input;
      EXPECT_EQ(cell->formula->text(), c.formula);
    } else {
      EXPECT_FALSE(cell->formula) << c.input;
    }
  }
}

TEST(CellSet, FormulaFailures) {
  struct Case {
    const char* input;
    const char* message;
  } cases[] = {
      {"=ABS()", "ABS has too few arguments. Use ABS(number)"},
      {"=ABS(1,2)", "ABS has too many arguments. Use ABS(number)"},
      {"=SUM(((((((((((1", nullptr},  // eleven open parentheses: more than eight repairs
      // The typed text's own error, not one about the parentheses tried after it.
      {"=1+", "There's a problem with this formula: unexpected end of formula"},
      {"=(1+", "There's a problem with this formula: unexpected end of formula"},
      {"+SUM(1+", "There's a problem with this formula: unexpected end of formula"},
      {"=", nullptr},
  };
  for (const auto& c : cases) {
    Agent a;
    // Null messages are matched by their opening only, as in the cases where the parser's wording
    // is not the point.
    std::string err = a.fails("cell.set", {{"cell", "A1"}, {"input", c.input}});
    if (c.message)
      EXPECT_EQ(err, c.message);
    else
      EXPECT_TRUE(err.starts_with("There's a problem with this formula: ")) << err;
    // A refused entry creates no cell and does not mark the document as changed, so there would be
    // nothing to save.
    EXPECT_EQ(a.cell("A1"), nullptr);
    EXPECT_FALSE(a.doc().changed());
  }
  Agent a;
  // The known functions have an upper limit on arguments too. Only the start of the message is
  // compared, up to the list of arguments.
  EXPECT_TRUE(a.fails("cell.set", {{"input", "=ROUND(1,2,3)"}}).starts_with("ROUND has too many arguments. Use ROUND("));
  // Names the function table does not know are not checked.
  a.ok("cell.set", {{"input", "=MYFUNC(1,2,3)"}});
}

// The function that makes up the whole formula decides the format. In 1+TODAY() that is an
// addition, so the cell stays General even though the result is a date number.
TEST(CellSet, DateFormulasOnlyInGeneralCells) {
  struct Case {
    const char* input;
    const char* code;
  } cases[] = {{"=TODAY()", "m/d/yyyy"}, {"=NOW()", "m/d/yyyy h:mm"}, {"=TIME(9,0,0)", "h:mm AM/PM"},
               {"=DATE(2024,1,2)", "m/d/yyyy"}, {"=1+TODAY()", "General"}};
  for (const auto& c : cases) {
    Agent a;
    a.ok("cell.set", {{"cell", "A1"}, {"input", c.input}});
    EXPECT_EQ(code_at(a, "A1"), c.code) << c.input;
  }
  Agent a;
  // A number format already on the cell wins over the one the input suggests, both for the date
  // formula and for the percentage typed after it.
  auto id = styled(a, [](auto& s) { s.num_fmt = model::style::NumFmt::create("0.00"); });
  a.sheet_mut().set_style(at("A1"), id);
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=TODAY()"}});
  EXPECT_EQ(code_at(a, "A1"), "0.00");
  a.ok("cell.set", {{"cell", "A1"}, {"input", "12%"}});
  EXPECT_EQ(a.value("A1"), Value(0.12));
  EXPECT_EQ(code_at(a, "A1"), "0.00");
}

TEST(CellSet, TextFormatAndLineFeeds) {
  Agent a;
  // In a cell with the text format the input is kept as typed: =1+1 is four characters and no
  // formula.
  auto text = styled(a, [](auto& s) { s.num_fmt = model::style::NumFmt::create("@"); });
  a.sheet_mut().set_style(at("A1"), text);
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=1+1"}});
  EXPECT_EQ(a.value("A1"), Value("=1+1"));
  EXPECT_FALSE(a.cell("A1")->formula);
  a.ok("cell.set", {{"cell", "A1"}, {"input", "a\nb"}});
  // A line feed turns on wrapping only where the cell had no style of its own. A1 has the text
  // format and is left alone, while B1 gets wrapping.
  EXPECT_FALSE(a.wb().styles.get(a.cell("A1")->style).align.wrap);
  a.ok("cell.set", {{"cell", "B1"}, {"input", "a\nb"}});
  EXPECT_TRUE(a.wb().styles.get(a.cell("B1")->style).align.wrap);
}

// Entering the empty text removes a cell that has the default style. A cell with another style is
// kept without a value, so that the style is there for the next entry.
TEST(CellSet, ClearingKeepsAFormat) {
  Agent a;
  auto bold = styled(a, [](auto& s) { s.font.bold = true; });
  a.ok("cell.set", {{"cell", "A1"}, {"input", "x"}});
  a.ok("cell.set", {{"cell", "A1"}, {"input", ""}});
  EXPECT_EQ(a.cell("A1"), nullptr);
  a.sheet_mut().set_style(at("A2"), bold);
  a.ok("cell.set", {{"cell", "A2"}, {"input", "x"}});
  a.ok("cell.set", {{"cell", "A2"}, {"input", ""}});
  ASSERT_NE(a.cell("A2"), nullptr);
  EXPECT_TRUE(a.cell("A2")->value.is_empty());
  EXPECT_EQ(a.cell("A2")->style, bold);
}

TEST(CellSet, ParametersAndResult) {
  Agent a;
  EXPECT_EQ(a.ok("cell.set", {{"cell", "B2"}, {"input", "7"}}), (json{{"cell", "B2"}, {"value", "7"}}));
  // `input` must be a string, while `value` also takes numbers, truth values and null. Null
  // becomes the empty text and so clears the cell.
  EXPECT_EQ(a.fails("cell.set", {{"cell", "B2"}, {"input", 5}}),
            "invalid parameters for `cell.set`: missing `input` (or `value`)");
  a.ok("cell.set", {{"cell", "B2"}, {"value", 5}});
  EXPECT_EQ(a.value("B2"), Value(5.0));
  a.ok("cell.set", {{"cell", "B2"}, {"value", true}});
  EXPECT_EQ(a.value("B2"), Value(true));
  a.ok("cell.set", {{"cell", "B2"}, {"value", nullptr}});
  EXPECT_EQ(a.cell("B2"), nullptr);
  // No cell: the active cell.
  a.ok("selection.set", {{"range", "D4"}});
  EXPECT_EQ(a.ok("cell.set", {{"input", "x"}})["cell"], "D4");
  EXPECT_EQ(a.fails("cell.set", {{"cell", "A1:B2"}, {"input", "x"}}),
            "invalid parameters for `cell`: invalid cell reference `A1:B2` for `cell`");
  // The sheet may be named in the parameter or in front of the cell, but the two must agree.
  EXPECT_EQ(a.fails("cell.set", {{"sheet", "Sheet1"}, {"cell", "Other!A1"}, {"input", "x"}}),
            "invalid parameters for `cell`: `Other!A1` for `cell` names a sheet other than the one this command works on");
}

TEST(CellSet, ArrayFormulaOverTheSelection) {
  Agent a;
  a.ok("range.setValues", {{"range", "B2"}, {"values", {{1, 2}, {3, 4}}}});
  a.ok("selection.set", {{"range", "B2:C3"}});
  // The array takes its size from the selection, B2:C3, because the target lies inside it.
  a.ok("cell.set", {{"cell", "B2"}, {"input", "=A1:B2"}, {"array", true}});
  ASSERT_TRUE(a.cell("B2")->formula);
  EXPECT_EQ(a.cell("B2")->formula->array(), engine_test::rng("B2:C3"));
  EXPECT_EQ(a.cell("C3"), nullptr);  // emptied; the calculation spills into it
  // Outside the selection's last range: a one-cell array at the target.
  a.ok("cell.set", {{"cell", "F9"}, {"input", "=1"}, {"array", true}});
  EXPECT_EQ(a.cell("F9")->formula->array(), engine_test::rng("F9"));
  // A multi-cell array may not cross a table.
  model::features::Table t;
  t.name = "T";
  // The table shares only C3 with the selected B2:C3, which is enough for the refusal. The target
  // B2 itself lies outside the table.
  t.range = engine_test::rng("C3:D5");
  a.sheet_mut().tables.push_back(t);
  EXPECT_EQ(a.fails("cell.set", {{"cell", "B2"}, {"input", "=1"}, {"array", true}}),
            "Multi-cell array formulas aren't allowed in tables.");
}

TEST(SetValues, RowsOfJsonValues) {
  Agent a;
  auto text = styled(a, [](auto& s) { s.num_fmt = model::style::NumFmt::create("@"); });
  a.sheet_mut().set_style(at("B1"), text);
  // A bare value in the list counts as a row of one cell, and rows may differ in length: 1 goes to
  // A1, then 2 and 3 to A2 and B2, which makes 3 cells.
  EXPECT_EQ(a.ok("range.setValues", {{"range", "A1"}, {"values", json::array({1, {2, 3}})}}), (json{{"cells", 3}}));
  EXPECT_EQ(a.value("A1"), Value(1.0));
  EXPECT_EQ(a.value("A2"), Value(2.0));
  EXPECT_EQ(a.value("B2"), Value(3.0));
  // Strings are read as typed input, so "=A1" becomes a formula and "12%" becomes 0.12. Null
  // leaves E1 without a cell, and negative zero loses its sign before it is stored in G1.
  a.ok("range.setValues", {{"range", "B1"}, {"values", {{5, "=A1", "12%", nullptr, false, -0.0}}}});
  EXPECT_EQ(a.value("B1"), Value(5.0));  // a number stays a number in a text cell
  EXPECT_TRUE(a.cell("C1")->formula);
  EXPECT_EQ(a.value("D1"), Value(0.12));
  EXPECT_EQ(a.cell("E1"), nullptr);
  EXPECT_EQ(a.value("F1"), Value(false));
  EXPECT_FALSE(std::signbit(a.value("G1").as_number()));
  // Off the sheet's right edge: one cell written, the rest skipped.
  EXPECT_EQ(a.ok("range.setValues", {{"range", "XFD1"}, {"values", {{1, 2, 3}}}}), (json{{"cells", 1}}));
  EXPECT_EQ(a.fails("range.setValues", {{"range", "A1"}}),
            "invalid parameters for `range.setValues`: missing `values` (array of rows)");
}

// "=SUM(" is repaired to SUM(), which then lacks its arguments. The first failure in order is the
// one reported, so ABS is not mentioned, and the 1 and 2 before it are not kept either.
TEST(SetValues, AFailureMidwayChangesNothing) {
  Agent a;
  auto before = a.doc().workbook;
  EXPECT_TRUE(a.fails("range.setValues", {{"range", "A1"}, {"values", {{1, 2, "=SUM(", "=ABS()"}}}})
                  .starts_with("SUM has too few"));
  EXPECT_EQ(a.doc().workbook, before);
  EXPECT_EQ(a.cell("A1"), nullptr);
}

TEST(SelectionSet, RangesActiveAndSheets) {
  Agent a;
  a.doc().workbook_mut().add_sheet(model::sheet::Sheet::create("Sheet2"));
  // With no active cell given, it is the first cell of the last range, E5, and the anchor goes
  // there too.
  EXPECT_EQ(a.ok("selection.set", {{"range", "B2:C3,E5"}}), (json{{"active", "E5"}, {"selection", "B2:C3,E5"}}));
  EXPECT_EQ(a.doc().selection.anchor, at("E5"));
  // An active cell outside the range is accepted as given. The anchor then stays at the first cell
  // of the range, A1.
  EXPECT_EQ(a.ok("selection.set", {{"range", "A1:B2"}, {"active", "Z9"}}),
            (json{{"active", "Z9"}, {"selection", "A1:B2"}}));
  EXPECT_EQ(a.doc().selection.anchor, at("A1"));
  a.sheet_mut().merges.push_back(engine_test::rng("C3:D4"));
  // D4 lies inside the merge C3:D4, so the selection widens to the whole merged area.
  EXPECT_EQ(a.ok("selection.set", {{"cell", "D4"}})["selection"], "C3:D4");
  EXPECT_EQ(a.ok("selection.set", {{"range", "Sheet2!C7"}})["selection"], "C7");
  EXPECT_EQ(a.wb().active_sheet, 1u);
  // Naming only a sheet switches to it and restores the selection it had when it was left, here
  // the merged area.
  a.ok("selection.set", {{"sheet", 0}});
  EXPECT_EQ(a.wb().active_sheet, 0u);
  EXPECT_EQ(a.doc().selection.a1(), "C3:D4");  // the sheet's own selection came back
  EXPECT_EQ(a.fails("selection.set", {{"range", "A1,,B2"}}), "invalid parameters for `range`: not a range: ``");
  // A refused selection does not switch the sheet first.
  EXPECT_EQ(a.fails("selection.set", {{"sheet", 1}, {"range", "A1,,B2"}}), "invalid parameters for `range`: not a range: ``");
  EXPECT_EQ(a.fails("selection.set", {{"sheet", 1}, {"active", "Q"}}),
            "invalid parameters for `cell`: invalid cell reference `Q` for `active`");
  EXPECT_EQ(a.wb().active_sheet, 0u);
  EXPECT_EQ(a.doc().selection.a1(), "C3:D4");
  // Selecting and switching sheets add nothing to the undo history.
  EXPECT_TRUE(a.doc().undo.empty());
}

// The text must read back as the same value: 12 has no decimal point, 0.1 no stray digits, and
// true is spelled as a user would type it. Arrays and objects have no typed form and become
// compact JSON text.
TEST(JsonToInput, Forms) {
  using engine::cmd::edit::json_to_input;
  EXPECT_EQ(json_to_input(nullptr), "");
  EXPECT_EQ(json_to_input(true), "TRUE");
  EXPECT_EQ(json_to_input(12), "12");
  EXPECT_EQ(json_to_input(0.1), "0.1");
  EXPECT_EQ(json_to_input("=A1"), "=A1");
  EXPECT_EQ(json_to_input(json::array({1, "a"})), "[1,\"a\"]");
  EXPECT_EQ(json_to_input(json{{"k", 1}}), "{\"k\":1}");
}

}  // namespace edit_test
