// Find and replace: the matching rule, the wildcard matcher, replacing without regard
// to case, and the two commands through the session.
#include "cmd/edit_parts.h"
#include "cmd/modules.h"
#include "test_util.h"

namespace edit_find_test {

using core::value::Value;
using engine_test::Agent;
using engine_test::at;
using engine_test::json;

TEST(FindMatching, Wildcard) {
  struct Case {
    const char* text;
    const char* pattern;
    bool want;
  } cases[] = {
      {"Apple", "A*e", true},      {"Apples", "A*e", false},   {"Apple", "A?ple", true},
      {"Aple", "A?ple", false},    {"", "*", true},            {"", "", true},
      {"a", "", false},            {"a*b", "a~*b", true},      {"axb", "a~*b", false},
      {"a?", "a~?", true},         {"ab", "a~?", false},       {"ab", "ab~", true},
      {"ab~", "ab~~", true},       {"abcbd", "a*b?", true},    {"abcbde", "a*b?", false},
      {"\u00e9t\u00e9", "?t?", true}, {"mississippi", "*ss*ss*", true}, {"apple", "Apple", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine::cmd::edit::wildcard(c.text, c.pattern), c.want) << c.text << " / " << c.pattern;
}

// Without `whole` a pattern may match anywhere inside the text, wildcards included, so a*e finds
// "Apples"; with it the full text has to fit. Case is ignored unless `match_case` is set, for
// accented letters too. A pattern with no wildcard is compared literally, which is why the ~ in
// "5~" must be present in the text.
TEST(FindMatching, Matches) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match_case, whole;
    bool want;
  } cases[] = {
      {"Apple", "ap", false, false, true},
      {"APPLE", "ap", false, false, true},
      {"Apple", "ap", true, false, false},
      {"snap", "ap", true, false, true},
      {"Apple", "a*e", false, false, true},
      {"Apple", "a*e", false, true, true},
      {"Apples", "a*e", false, true, false},
      {"Apples", "a*e", false, false, true},
      {"x*y", "~*", false, false, true},
      {"xy", "~*", false, false, false},
      {"15~", "5~", false, false, true},
      {"15", "5~", false, false, false},
      {"ab", "ab~?", false, false, false},
      {"ab", "ab*~", false, true, true},  // a trailing ~ is dropped in a wildcard pattern
      {"apple", "APPLE", false, true, true},
      {"apple pie", "apple", false, true, false},
      {"\u00c9T\u00c9", "\u00e9t", false, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine::cmd::edit::matches(c.text, c.pattern, c.match_case, c.whole), c.want)
        << c.text << " / " << c.pattern << " case " << c.match_case << " whole " << c.whole;
}

TEST(FindMatching, ReplaceWithoutCase) {
  struct Case {
    const char* text;
    const char* what;
    const char* with;
    const char* want;
  } cases[] = {
      {"Concatenate", "cat", "dog", "Condogenate"},
      {"CAT cat Cat", "cat", "x", "x x x"},
      {"aaa", "aa", "b", "ba"},
      {"nothing", "zz", "y", "nothing"},
      {"\u00c9t\u00c9", "\u00e9", "e", "ete"},
      // Lower-casing changes the length: replaced as written.
      {"\u0130x \u0130X", "X", "y", "\u0130x \u0130y"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::cmd::edit::replace_ci(c.text, c.what, c.with), c.want) << c.text;
}

// Shared grid: A1 "x", B1 "apple", C1 a sum, A2 "Apple pie", B2 3 and C2 50%. The search starts
// from the selected A1.
struct FindSheet : ::testing::Test {
  Agent a;
  void SetUp() override {
    // The arrays are spelled out because nlohmann json reads a braced list of pairs that each
    // begin with a string as an object, and both rows here have that form.
    a.ok("range.setValues", {{"range", "A1"}, {"values", json::array({json::array({"x", "apple"}), json::array({"Apple pie", 3})})}});
    // B3 is empty, so the sum shows 3, the same as B2. The tests use this to tell a formula's text
    // from its value.
    a.ok("cell.set", {{"cell", "C1"}, {"input", "=SUM(B2:B3)"}});
    a.ok("cell.set", {{"cell", "C2"}, {"input", "50%"}});
    a.ok("selection.set", {{"range", "A1"}});
  }
};

TEST_F(FindSheet, NextMatchInRowOrColumnOrder) {
  const auto undo = a.doc().undo.size();
  json r = a.ok("edit.find", {{"what", "apple"}});
  // `count` is the number of matches on the sheet (B1 and A2), not the position of this one.
  EXPECT_EQ(r, json({{"cell", "B1"}, {"sheet", 0}, {"value", "apple"}, {"count", 2}}));
  // Each hit becomes the selection, and the next call goes on from there; that is how repeated
  // calls walk through the matches.
  EXPECT_EQ(a.doc().selection.a1(), "B1");
  EXPECT_EQ(a.ok("edit.find", {{"what", "apple"}})["cell"], "A2");
  EXPECT_EQ(a.ok("edit.find", {{"what", "apple"}})["cell"], "B1");  // wraps
  ASSERT_TRUE(a.session.last_find);
  EXPECT_EQ((*a.session.last_find)["what"], "apple");

  // Back to the start, because the order only shows from A1: by columns A2 comes before B1, by
  // rows after it.
  a.ok("selection.set", {{"range", "A1"}});
  EXPECT_EQ(a.ok("edit.find", {{"what", "apple"}, {"byColumns", true}})["cell"], "A2");
  EXPECT_EQ(a.ok("edit.find", {{"what", "apple"}, {"byColumns", true}})["cell"], "B1");
  // Finding moves the selection, but it must not add undo steps.
  EXPECT_EQ(a.doc().undo.size(), undo);
}

// Looking in formulas compares what was typed, looking in values what is displayed. So "50%" is
// found both ways, while the 0.5 behind it is not found.
TEST_F(FindSheet, FormulasValuesAndFormats) {
  struct Case {
    const char* what;
    const char* look_in;
    const char* cell;  // nullptr: nothing found
  } cases[] = {
      {"SUM", "formulas", "C1"}, {"SUM", "values", nullptr}, {"3", "formulas", "B2"},
      {"50%", "formulas", "C2"}, {"50%", "values", "C2"},    {"0.5", "values", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " in " + c.look_in);
    // "3" has to match the whole cell, or it would also be found in the text =SUM(B2:B3) and the
    // count would be 2.
    json p{{"what", c.what}, {"lookIn", c.look_in}, {"all", true}, {"wholeCell", c.what == std::string("3")}};
    if (!c.cell) {
      EXPECT_EQ(a.fails("edit.find", p), std::string("We couldn't find what you were looking for: ") + c.what);
      continue;
    }
    json r = a.ok("edit.find", p);
    ASSERT_EQ(r["count"], 1);
    EXPECT_EQ(r["results"][0]["cell"], c.cell);
  }
  EXPECT_EQ(a.ok("edit.find", {{"what", "3"}, {"lookIn", "values"}, {"all", true}})["count"], 2);  // 3 and =SUM() showing 3
  // With formulas shown on the sheet, the displayed text of C1 is its formula, so a search in
  // values now finds "=SUM".
  a.sheet_mut().show_formulas = true;
  EXPECT_EQ(a.ok("edit.find", {{"what", "=SUM"}, {"lookIn", "values"}})["cell"], "C1");
}

TEST(Find, AcrossSheetsAndErrors) {
  Agent a;
  auto& wb = a.doc().workbook_mut();
  wb.add_sheet(model::sheet::Sheet::create("Second"));
  a.ok("cell.set", {{"cell", "B2"}, {"input", "cat"}});
  a.ok("cell.set", {{"sheet", "Second"}, {"cell", "A1"}, {"input", "Cat"}});
  // With `all`, hits are listed in sheet order and name their sheet, whereas a single find returns
  // the sheet's index.
  json all = a.ok("edit.find", {{"what", "cat"}, {"within", "workbook"}, {"all", true}});
  EXPECT_EQ(all, json({{"count", 2},
                       {"results", {{{"sheet", "Sheet1"}, {"cell", "B2"}, {"value", "cat"}},
                                    {{"sheet", "Second"}, {"cell", "A1"}, {"value", "Cat"}}}}}));
  EXPECT_EQ(a.ok("edit.find", {{"what", "cat"}, {"within", "sheet"}, {"all", true}})["count"], 1);
  // B2 is the only match on the first sheet, so the next one lies on the second: the search must
  // activate that sheet as well as select the cell.
  a.ok("selection.set", {{"range", "B2"}});
  json next = a.ok("edit.find", {{"what", "cat"}, {"within", "workbook"}});
  EXPECT_EQ(next["sheet"], 1);
  EXPECT_EQ(a.wb().active_sheet, 1u);
  EXPECT_EQ(a.doc().selection.active, at("A1"));

  // An empty text and a value that is not a string are both treated as if `what` had not been
  // given.
  EXPECT_EQ(a.fails("edit.find", {{"what", ""}}), "invalid parameters for `edit.find`: missing `what`");
  EXPECT_EQ(a.fails("edit.find", {{"what", 5}}), "invalid parameters for `edit.find`: missing `what`");
  EXPECT_EQ(a.fails("edit.replace", json::object()), "invalid parameters for `edit.replace`: missing `what`");
  // Parks the cursor away from any match, to show that a failed search does not move it.
  a.ok("selection.set", {{"range", "C3"}});
  EXPECT_EQ(a.fails("edit.find", {{"what", "dog"}}), "We couldn't find what you were looking for: dog");
  EXPECT_EQ(a.doc().selection.active, at("C3"));
}

TEST(Replace, CountsAndRewrites) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"Concatenate", "cat", 15}, {"=1+2", "a*b", "bat"}}}});
  EXPECT_EQ(a.ok("edit.replace", {{"what", "cat"}, {"with", "dog"}}), json({{"replaced", 2}}));
  EXPECT_EQ(a.value("A1"), Value("Condogenate"));
  EXPECT_EQ(a.value("B1"), Value("dog"));
  EXPECT_EQ(a.doc().undo.back().label, "Replace");

  // The wildcard qualifies cells, the substitution is literal; unchanged cells are not counted.
  EXPECT_EQ(a.ok("edit.replace", {{"what", "a*"}, {"with", "z"}}), json({{"replaced", 1}}));
  // All three of "Condogenate", "a*b" and "bat" match a* as a wildcard, but only "a*b" contains
  // those two characters literally.
  EXPECT_EQ(a.value("B2"), Value("zb"));
  EXPECT_EQ(a.value("C2"), Value("bat"));

  // The replacement works on the typed form: 15 becomes 25, and the formula =1+2 becomes =2+2 and
  // is calculated again.
  EXPECT_EQ(a.ok("edit.replace", {{"what", "1"}, {"with", "2"}}), json({{"replaced", 2}}));
  EXPECT_EQ(a.value("C1"), Value(25.0));  // typed input again: a number
  EXPECT_EQ(a.value("A2"), Value(4.0));   // =2+2

  // Once its = is gone, the input is read again as plain text and not as a formula.
  EXPECT_EQ(a.ok("edit.replace", {{"what", "="}, {"with", ""}}), json({{"replaced", 1}}));
  EXPECT_FALSE(a.cell("A2")->formula);
  EXPECT_EQ(a.value("A2"), Value("2+2"));
}

TEST(Replace, CellsKeepTheirKindAndStyle) {
  Agent a;
  // The leading apostrophe enters the rest as text. Without it "Jan 5" could be read as a date,
  // 00123 as a number and =x as a formula.
  for (auto [cell, input] : {std::pair{"A1", "'Jan 5"}, {"A2", "'00123"}, {"A3", "'=x"}, {"A4", "=ABS(1)"}})
    a.ok("cell.set", {{"cell", cell}, {"input", input}});
  auto bold = a.doc().workbook_mut().styles.derive(0, [](auto& s) { s.font.bold = true; });
  a.sheet_mut().set_style(at("A4"), bold);

  // Matching but unchanged: left exactly as it was.
  EXPECT_EQ(a.ok("edit.replace", {{"what", "0*"}, {"with", "9"}}), json({{"replaced", 0}}));
  // Entering the unchanged text again would turn it into the number 123, so cells that do not
  // change must not be rewritten.
  EXPECT_EQ(a.value("A2"), Value("00123"));

  struct Case {
    const char* what;
    const char* with;
    const char* cell;
    Value want;
  } cases[] = {
      {"5", "6", "A1", Value("Jan 6")},
      {"001", "004", "A2", Value("00423")},
      {"x", "y", "A3", Value("=y")},
  };
  // Text cells stay text after a replacement: "Jan 6" does not become a date, "00423" keeps its
  // zeros and "=y" does not become a formula.
  for (const auto& c : cases) {
    EXPECT_EQ(a.ok("edit.replace", {{"what", c.what}, {"with", c.with}}), json({{"replaced", 1}})) << c.cell;
    EXPECT_EQ(a.value(c.cell), c.want);
    EXPECT_FALSE(a.cell(c.cell)->formula) << c.cell;
  }
  // A formula that no longer converts stays as text in its style.
  EXPECT_EQ(a.ok("edit.replace", {{"what", "(1)"}, {"with", "(1,2)"}}), json({{"replaced", 1}}));
  // ABS takes one argument, so the new text cannot be a formula. It is still counted as replaced.
  EXPECT_EQ(a.value("A4"), Value("=ABS(1,2)"));
  EXPECT_EQ(a.cell("A4")->style, bold);
}

TEST(Replace, ActiveCellOnly) {
  Agent a;
  a.doc().workbook_mut().add_sheet(model::sheet::Sheet::create("Second"));
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::array({json::array({"cat", "cat"})})}});
  a.ok("range.setValues", {{"range", "Second!A1"}, {"values", json::array({json::array({"cat", "cat"})})}});
  a.ok("selection.set", {{"range", "C1"}});
  // With `all` false only the active cell is tried. C1 is empty, so nothing is replaced, and the
  // command does not move on to a match elsewhere.
  EXPECT_EQ(a.ok("edit.replace", {{"what", "cat"}, {"with", "dog"}, {"all", false}}), json({{"replaced", 0}}));
  a.ok("selection.set", {{"range", "B1"}});
  EXPECT_EQ(a.ok("edit.replace", {{"what", "cat"}, {"with", "dog"}, {"all", false}}), json({{"replaced", 1}}));
  EXPECT_EQ(a.value("A1"), Value("cat"));
  EXPECT_EQ(a.value("B1"), Value("dog"));
  EXPECT_EQ(a.value("B1", 1), Value("cat"));
  // Across the workbook, the active address is tried on the other sheet too: B1 on the second
  // sheet changes while A1 beside it does not.
  EXPECT_EQ(a.ok("edit.replace", {{"what", "CAT"}, {"with", "dog"}, {"all", false}, {"within", "workbook"}}),
            json({{"replaced", 1}}));
  EXPECT_EQ(a.value("B1", 1), Value("dog"));
  EXPECT_EQ(a.value("A1", 1), Value("cat"));
  EXPECT_EQ(a.ok("edit.replace", {{"what", "CAT"}, {"with", "cow"}, {"matchCase", true}}), json({{"replaced", 0}}));
  // The two cells still holding "cat" are A1 on each sheet.
  EXPECT_EQ(a.ok("edit.replace", {{"what", "cat"}, {"with", "cow"}, {"wholeCell", true}, {"within", "workbook"}}),
            json({{"replaced", 2}}));
  EXPECT_EQ(a.value("A1", 1), Value("cow"));
}

}  // namespace edit_find_test
