/*
 * Checks the editing logic behind formulas on plain state objects, with no application or drawing:
 * where a reference may be pointed, which function the caret is in, name completion, reference
 * colours, anchor cycling and completion from the column. Texts are written with a "|" for the
 * caret; at() turns that into a state and marked() turns a state back, so one string compares both
 * text and caret. Carets and spans count characters, not bytes.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "model/sheet.h"
#include "ui/formula_bar/edit_state.h"

namespace ui::editor {
namespace {

// An edit of `text` with the caret at the "|" (at the end without one).
EditState at(std::string_view marked, bool spanish = false) {
  EditState e;
  auto bar = marked.find('|');
  // Without a bar the position is npos, and substr then takes the whole text.
  e.text = std::string(marked.substr(0, bar));
  if (bar != std::string_view::npos) e.text += marked.substr(bar + 1);
  // The bar is found by byte but the caret counts characters, so the part before it is counted
  // anew: after two accented letters the two differ by 2.
  e.caret = core::text::char_count(marked.substr(0, bar == std::string_view::npos ? marked.size() : bar));
  e.spanish = spanish;
  return e;
}

std::string marked(const EditState& e) {
  std::string t = e.text;
  // The caret goes back to a byte offset first; inserting at the character count would misplace
  // the bar after any accented letter.
  t.insert(core::text::byte_offset(t, e.caret), "|");
  return t;
}

TEST(EditState, IsFormula) {
  // A leading minus is the delicate case: "-1" is a number, while "-A1" and "-(" are formulas. A
  // sign alone is neither.
  const std::pair<const char*, bool> cases[] = {
      {"=1", true}, {"+1", true}, {"-1", false}, {"-A1", true}, {"-(", true},
      {"-", false}, {"+", false}, {"", false}, {"abc", false}, {"1=", false},
  };
  for (auto [text, want] : cases) EXPECT_EQ(is_formula_text(text), want) << text;
}

TEST(EditState, CanPoint) {
  // What stands before the caret decides, blanks skipped, the wide U+3000 among them: an operator,
  // separator or opening bracket allows pointing, a finished operand does not.
  const std::pair<const char*, bool> cases[] = {
      {"=SUM(", true},   {"=SUM(A1", false}, {"=A1+ ", true}, {"=A1)", false}, {"|=A1+", false},
      {"=", true},       {"=1,", true},      {"=A1&", true},  {"=\"x\"", false}, {"=5%", false},
      {"abc+", false},   {"=A1:", true},     {"=\u00e9+", true}, {"={", true},   {"= \u3000", true},
  };
  for (auto [text, want] : cases) EXPECT_EQ(at(text).can_point(), want) << text;
}

TEST(EditState, PointedReferenceIsReplacedUntilTheCaretMoves) {
  EditState e = at("=SUM(");
  e.insert_ref("B2");
  EXPECT_EQ(marked(e), "=SUM(B2|");
  // The same text typed by hand refuses pointing; here it is allowed because the next reference
  // will replace this one.
  EXPECT_TRUE(e.can_point());  // right after the pointed reference
  e.insert_ref("C3");
  EXPECT_EQ(marked(e), "=SUM(C3|");
  // Text and caret are changed as typing would. The pointed span still ends at 7 while the caret
  // is at 8, so the next reference is added, not swapped in, and covers 8 to 10.
  e.text += ",";
  e.caret += 1;
  e.insert_ref("D4");
  EXPECT_EQ(marked(e), "=SUM(C3,D4|");
  ASSERT_TRUE(e.pointed);
  EXPECT_EQ(*e.pointed, (Span{8, 10}));
}

TEST(EditState, InsertRefCountsCharactersNotBytes) {
  // The caret is at character 6 but byte 8; used as a byte offset, 6 would put the reference
  // inside the quotes.
  EditState e = at("=\"\u00e9\u00e9\"&|)");
  e.insert_ref("'Hoja 2'!A1");
  EXPECT_EQ(marked(e), "=\"\u00e9\u00e9\"&'Hoja 2'!A1|)");
}

TEST(EditState, CurrentFunction) {
  struct Case {
    const char* text;
    bool spanish;
    // The function's name in upper case and the argument's index from zero; nothing when the caret
    // is in no function's arguments.
    std::optional<std::pair<std::string, std::size_t>> want;
  };
  using P = std::pair<std::string, std::size_t>;
  // Separators count only at the function's own level: the IF case has two, so index 2, and the
  // comma between quotes is skipped. In Spanish ";" separates and "," does not, hence 1 against 0.
  // Text after the caret is ignored.
  const Case cases[] = {
      {"=IF(A1>0,SUM(B1:B3),", false, P{"IF", 2}},
      {"=SUM(\"a,b\",", false, P{"SUM", 1}},
      {"=(1+", false, std::nullopt},
      {"=SI(A1;", true, P{"SI", 1}},
      {"=SI(A1,", true, P{"SI", 0}},
      {"=sum(1,|2)", false, P{"SUM", 1}},
      {"=SUM(\"a", false, std::nullopt},         // inside an open quote
      {"abc(1,", false, std::nullopt},           // not a formula
      {"=SUM(Tbl[", false, std::nullopt},        // inside an unclosed bracket
      {"=SUM({1,2", false, std::nullopt},        // inside an unclosed array
      {"=SUM({1,2},", false, P{"SUM", 1}},
      {"=SUM(T[[#All],[x]],", false, P{"SUM", 1}},
      {"=[", false, std::nullopt},               // a lone bracket: no wrap-around
      {"={", false, std::nullopt},
      {"=_XLFN.X_1(", false, P{"_XLFN.X_1", 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(at(c.text, c.spanish).current_function(), c.want) << c.text;
}

TEST(EditState, UpdateAutocomplete) {
  const std::vector<std::string> names = {"SUBSTITUTE", "SUBTOTAL", "SUM", "SUMIF", "SUMIFS", "SUMPRODUCT",
                                          "SUMSQ", "SUMX2MY2", "SUMX2PY2", "SUMXMY2", "SWITCH", "SYD"};
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  // A finished name stays listed while longer ones extend it, as SUM does, and gives an empty list
  // otherwise. The prefix ends at the caret, so the closing bracket plays no part.
  const Case cases[] = {
      {"=su", {"SUBSTITUTE", "SUBTOTAL", "SUM", "SUMIF", "SUMIFS", "SUMPRODUCT", "SUMSQ", "SUMX2MY2", "SUMX2PY2", "SUMXMY2"}},
      {"=SUM", {"SUM", "SUMIF", "SUMIFS", "SUMPRODUCT", "SUMSQ", "SUMX2MY2", "SUMX2PY2", "SUMXMY2"}},
      {"=1a", {}},
      {"=SUMXMY2", {}},  // complete, nothing extends it
      {"su", {}},        // not a formula
      {"=A1+sw|)", {"SWITCH"}},
      {"=", {}},
  };
  for (const auto& c : cases) {
    EditState e = at(c.text);
    e.update_autocomplete(names);
    EXPECT_EQ(e.candidates, c.want) << c.text;
  }
  // At most twelve, and the highlight stays inside the list.
  std::vector<std::string> many;
  for (int i = 0; i < 20; ++i) many.push_back("S" + std::to_string(i));
  EditState e = at("=s");
  // All twenty names match and the list is cut, so a highlight of 30 has to come down to the last
  // entry kept.
  e.selected = 30;
  e.update_autocomplete(many);
  EXPECT_EQ(e.candidates.size(), kMaxCandidates);
  EXPECT_EQ(e.selected, kMaxCandidates - 1);
}

TEST(EditState, AcceptAutocomplete) {
  EditState e = at("=su");
  // The list is set by hand, which tests accepting apart from how candidates are found.
  e.candidates = {"SUBTOTAL", "SUM"};
  e.selected = 1;
  e.caret_dirty = false;
  EXPECT_TRUE(e.accept_autocomplete());
  EXPECT_EQ(marked(e), "=SUM(|");
  EXPECT_TRUE(e.candidates.empty());
  EXPECT_TRUE(e.caret_dirty);

  EditState f = at("=1+su|)");
  f.candidates = {"SUM"};
  EXPECT_TRUE(f.accept_autocomplete());
  EXPECT_EQ(marked(f), "=1+SUM(|)");

  EditState none = at("=su");
  EXPECT_FALSE(none.accept_autocomplete());
  EXPECT_EQ(none.text, "=su");
}

TEST(EditState, FormulaRefsAndColours) {
  auto refs = formula_refs("=A1+$A$1+Sheet2!B2:C3+A:A");
  ASSERT_EQ(refs.size(), 3u);
  // Spans are half-open and include the sheet's prefix: "Sheet2!B2:C3" runs from 9 to 21. A:A
  // yields no reference, which leaves three.
  EXPECT_EQ((std::pair{refs[0].start, refs[0].end}), (std::pair<std::size_t, std::size_t>{1, 3}));
  EXPECT_EQ(refs[0].colour, 0);
  EXPECT_EQ(refs[1].colour, 0);
  EXPECT_EQ((std::pair{refs[2].start, refs[2].end}), (std::pair<std::size_t, std::size_t>{9, 21}));
  EXPECT_EQ(refs[2].sheet, "Sheet2");
  EXPECT_EQ(refs[2].range.a1(), "B2:C3");
  EXPECT_EQ(refs[2].colour, 1);

  // Corners are sorted; lower case and "$" share a colour; the ninth reference reuses 0.
  auto r2 = formula_refs("=c3:a1+a1+b1+b2+b3+b4+b5+b6+b7+b8+Z9+$c$3:A1");
  ASSERT_EQ(r2.size(), 12u);
  EXPECT_EQ(r2[0].range.a1(), "A1:C3");
  EXPECT_EQ(r2[1].colour, 1);
  // Colours go round after eight: the ranges and cells before b7 took 0 to 7, so b7 gets 0 again
  // and b8 gets 1.
  EXPECT_EQ(r2[8].colour, 0);  // b7, the ninth distinct reference
  EXPECT_EQ(r2[9].colour, 1);
  EXPECT_EQ(r2[11].colour, 0);  // the same corners as the first

  EXPECT_TRUE(formula_refs("=\"A1").empty());  // does not lex
  // A name, a table column and whole rows are not coloured.
  EXPECT_TRUE(formula_refs("=SUM(Name1, T[x], 1:3)").empty());
  EXPECT_EQ(formula_refs("+B2").at(0).start, 1u);
  EXPECT_EQ(formula_refs("=SUMA(A1;2,5)").size(), 1u);
}

TEST(EditState, F4CyclesTheAnchorsOfTheReferenceAtTheCaret) {
  // The caret touches the end of B2, which is enough to choose it; C3 stays as it is. The fourth
  // step comes back to the start.
  EditState e = at("=B2|+C3");
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(e.cycle_anchors());
    seen.push_back(marked(e));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"=$B$2|+C3", "=B$2|+C3", "=$B2|+C3", "=B2|+C3"}));

  // Both corners change together though the caret is in the second, the sheet's name is untouched,
  // and the caret moves to the reference's end.
  EditState range = at("=SUM('My Sheet'!A1:B|2)");
  ASSERT_TRUE(range.cycle_anchors());
  EXPECT_EQ(marked(range), "=SUM('My Sheet'!$A$1:$B$2|)");

  EditState nothing = at("=SUM(|)");
  EXPECT_FALSE(nothing.cycle_anchors());
  EXPECT_EQ(nothing.text, "=SUM()");
}

TEST(EditState, ColumnCompletion) {
  using core::value::Value;
  // Builds a sheet with the given values in column A, rows counted from zero; rows not listed stay
  // empty.
  auto sheet_with = [](std::vector<std::pair<std::uint32_t, Value>> cells) {
    model::sheet::Sheet s;
    for (auto& [row, v] : cells) s.set_value({row, 0}, v);
    return s;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, Value>> cells;
    std::uint32_t row;
    const char* typed;
    std::optional<std::string> want;
  };
  // The search walks up and down from the edited row until an empty cell. In the gap case row 3 is
  // empty, so "apple" in row 2 is never reached. Matches that differ only in case count as one and
  // the nearest spelling wins; two different ones give no proposal.
  const Case cases[] = {
      {"two different matches", {{3, Value::text("apricot")}, {4, Value::text("Apple")}}, 5, "ap", std::nullopt},
      {"case-only difference", {{3, Value::text("Apple")}, {4, Value::text("APPLE")}}, 5, "ap", "APPLE"},
      {"not longer", {{4, Value::text("ap")}}, 5, "ap", std::nullopt},
      {"digits", {{4, Value::text("12abc")}}, 5, "12", std::nullopt},
      {"number-like", {{4, Value::text("-1.5x")}}, 5, "-1.5", std::nullopt},
      {"gap stops the walk", {{2, Value::text("apple")}, {4, Value::text("zzz")}}, 5, "ap", std::nullopt},
      {"numbers are passed over", {{3, Value::text("apple")}, {4, Value::number(3)}}, 5, "ap", "apple"},
      {"below too", {{6, Value::text("Banana")}}, 5, "ba", "Banana"},
      {"unicode lower-casing", {{4, Value::text("\u00c9cole")}}, 5, "\u00e9c", "\u00c9cole"},
      {"formula text", {{4, Value::text("=abc")}}, 5, "=a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(column_completion(sheet_with(c.cells), c.row, 0, c.typed), c.want) << c.name;
}

}  // namespace
}  // namespace ui::editor
