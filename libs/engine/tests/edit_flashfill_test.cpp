// Flash fill: tokens, case changes, the learnt program and the command.
#include "fill/fill.h"
#include "test_util.h"

namespace edit_flashfill_test {

using core::value::Value;
using engine::fill::Case;
using engine_test::Agent;
using engine_test::at;
using engine_test::json;

constexpr const char* kNoPattern =
    "We looked at all the data next to your selection and didn't see a pattern for filling in values for you.";

// Letters, digits and apostrophes form tokens; spaces, hyphens and underscores separate them. A
// run of separators yields no empty token, so "a--b" has two.
TEST(FlashFillParts, Tokens) {
  // Inside this test the local struct hides the `Case` enum imported above.
  struct Case {
    const char* text;
    std::vector<std::string_view> want;
  } cases[] = {
      {"ab'cd-ef", {"ab'cd", "ef"}},
      {"a_b", {"a", "b"}},
      {"x  y", {"x", "y"}},
      {"a--b", {"a", "b"}},
      {"", {}},
      {"Mary-Ann O'Neil 42", {"Mary", "Ann", "O'Neil", "42"}},
      {"caf\u00e9 \u00aa\u00a9x", {"caf\u00e9", "\u00aa", "x"}},  // U+00A9 separates, U+00AA belongs
      {"\u0661\u0662-\u00bd", {"\u0661\u0662", "\u00bd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::fill::tokens(c.text), c.want) << c.text;
}

TEST(FlashFillParts, CaseChanges) {
  EXPECT_EQ(engine::fill::apply_case("stra\u00dfe", Case::Upper), "STRASSE");
  EXPECT_EQ(engine::fill::apply_case("McDONALD", Case::Capitalized), "Mcdonald");
  EXPECT_EQ(engine::fill::apply_case("\u00e9t\u00c9", Case::Capitalized), "\u00c9t\u00e9");
  EXPECT_EQ(engine::fill::apply_case("AbC", Case::Lower), "abc");
  EXPECT_EQ(engine::fill::apply_case("AbC", Case::AsIs), "AbC");
}

TEST(FlashFillParts, LearntPrograms) {
  using Examples = std::vector<std::pair<std::string, std::string>>;
  // An empty result has two causes: no program fits the examples, or the learnt one needs a token
  // that this input lacks.
  auto out = [](const Examples& ex, std::string_view input) -> std::optional<std::string> {
    auto p = engine::fill::learn(ex);
    if (!p) return std::nullopt;
    return p->apply(input);
  };
  EXPECT_EQ(out({{"red apple", "R.A."}}, "green pear"), "G.P.");
  EXPECT_EQ(out({{"red apple", "Apple, Red"}}, "green pear"), "Pear, Green");
  EXPECT_EQ(out({{"big red apple", "apple"}}, "green pear"), std::nullopt);  // index 2 is missing
  // A token can be addressed from the front or from the end. "pear" is index 1 and "apple" index
  // 2, so only "the last token" explains both examples.
  EXPECT_EQ(out({{"green pear", "pear"}, {"big red apple", "apple"}}, "ab cd"), "cd");
  EXPECT_EQ(out({{"a b", "b"}, {"c d", "x"}}, "e f"), std::nullopt);
  EXPECT_EQ(out({{"John Smith", ""}}, "Ann Lee"), "");
  // 65 literal characters need 65 steps: never learnt.
  EXPECT_FALSE(engine::fill::learn(Examples{{"a", std::string(65, '-')}}));
  // One literal character costs one step, so 64 is the longest output of this kind that can be
  // learnt.
  EXPECT_TRUE(engine::fill::learn(Examples{{"a", std::string(64, '-')}}));
}

TEST(FlashFill, FillsTheEmptyCellsOfTheBlock) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"red apple", "apple"}, {"green pear"}, {"blue plum"}}}});
  auto bold = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.bold = true; });
  a.sheet_mut().set_style(at("B1"), bold);
  // The cursor may stand on any row of the block. The filled cell B1 serves as the example, and
  // both empty cells below it are filled.
  EXPECT_EQ(a.ok("edit.flashFill", {{"range", "B2"}}), json({{"filled", 2}}));
  EXPECT_EQ(a.value("B2"), Value("pear"));
  EXPECT_EQ(a.value("B3"), Value("plum"));
  EXPECT_EQ(a.cell("B3")->style, bold);  // the top row's style
  EXPECT_EQ(a.doc().undo.back().label, "Flash Fill");
}

TEST(FlashFill, ChoosesTheProgramThatFitsEveryExample) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"green pear", "pear"}, {"big red apple", "apple"}, {"ab cd"}}}});
  EXPECT_EQ(a.ok("edit.flashFill", {{"range", "B3"}}), json({{"filled", 1}}));
  EXPECT_EQ(a.value("B3"), Value("cd"));

  // Inputs of other kinds read as text; the cursor's own input may be empty.
  Agent b;
  // The example output is the number 2, yet it is learnt as text, and results are stored as text:
  // B3 holds "5", not 5.
  b.ok("range.setValues", {{"range", "A1"}, {"values", {{"p 2", "2"}, {"#N/A"}, {"x 5"}}}});
  b.ok("cell.set", {{"cell", "A4"}, {"input", "=1/0"}});
  // The cursor in B5 stretches the block to a row without input. That row produces nothing and is
  // not counted, which leaves three.
  EXPECT_EQ(b.ok("edit.flashFill", {{"range", "B5"}}), json({{"filled", 3}}));
  EXPECT_EQ(b.value("B2"), Value("A"));  // the tokens of "#N/A"
  EXPECT_EQ(b.value("B3"), Value("5"));
  EXPECT_EQ(b.value("B4"), Value("0"));  // "#DIV/0!"
  EXPECT_TRUE(b.value("B5").is_empty());  // no input, no token
}

// Each case lacks one thing the fill needs: a column to the left, a filled example, a program that
// reaches the new row, examples that agree, or an empty cell to fill.
TEST(FlashFill, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    // Rows that all hold two texts are written with json::array, since plain braces would make an
    // object of them.
    json values;
    const char* cursor;
  } cases[] = {
      {"column A", json::array({json::array({"a b", "b"})}), "A2"},
      {"no example", {{"a b"}, {"c d"}}, "B1"},
      {"no program", {{"big red apple", "apple"}, {"green pear"}}, "B2"},
      {"examples disagree", {{"a b", "b"}, {"c d", "x"}, {"e f"}}, "B3"},
      {"nothing to fill", json::array({json::array({"a b", "b"}), json::array({"c d", "d"})}), "B2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Agent a;
    a.ok("range.setValues", {{"range", "A1"}, {"values", c.values}});
    auto undo = a.doc().undo.size();
    // Kept to show that a refusal leaves the workbook equal to what it was, not just the cell
    // under the cursor.
    auto before = a.doc().workbook;
    EXPECT_EQ(a.fails("edit.flashFill", {{"range", c.cursor}}), kNoPattern);
    EXPECT_EQ(a.doc().workbook, before);
    EXPECT_EQ(a.doc().undo.size(), undo);
  }
}

TEST(FlashFill, TheBlockEndsAtAnEmptyInput) {
  Agent a;
  // The empty inputs in rows 2 and 5 cut the column into three blocks. The cursor in row 4 selects
  // rows 3 and 4, so B1 and B6 stay absent even though they have inputs.
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"x"}, {nullptr}, {"red apple", "apple"}, {"blue plum"}, {nullptr}, {"old pear"}}}});
  a.ok("edit.flashFill", {{"range", "B4"}});
  EXPECT_EQ(a.value("B4"), Value("plum"));
  EXPECT_EQ(a.cell("B1"), nullptr);
  EXPECT_EQ(a.cell("B6"), nullptr);
}

}  // namespace edit_flashfill_test
