/*
 * Drives the data validation commands through a test session: a rule is stored with
 * data.validation, then trial entries are put to it with data.validate, which answers with a
 * verdict. Stored rules are also read back from the sheet to check their formulas, ranges and
 * defaults, and the helpers that list items, cut ranges and compare bounds are called directly. A
 * new rule takes its cells away from older ones, so the order of the data.validation calls decides
 * what a test sees. Tests that need a workbook begin with a new Agent, so no rule carries over
 * between them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/data.h"
#include "model/features.h"
#include "test_util.h"

namespace data_validation_test {

using engine_test::Agent;
using engine_test::json;
using engine_test::rng;
using model::features::CfOperator;

// Expected whenever the refusing rule was stored without an errorMessage.
constexpr std::string_view kDefault = "This value doesn't match the data validation restrictions defined for this cell.";

// A refused entry is still a successful command: the refusal is in the result's "ok" field, which
// is why this goes through ok() and not fails().
json check(Agent& a, std::string_view cell, std::string_view input) {
  return a.ok("data.validate", {{"cell", cell}, {"input", input}});
}

struct Entry {
  std::string input;
  bool ok;
};

// Uses EXPECT, so one wrong verdict does not hide the ones after it; the input is printed because
// all entries share this source line.
void expect_entries(Agent& a, std::string_view cell, std::initializer_list<Entry> entries) {
  for (const auto& e : entries) EXPECT_EQ(check(a, cell, e.input)["ok"], e.ok) << "input `" << e.input << "`";
}

TEST(Validation, WholeBetweenAndTheRefusal) {
  Agent a;
  a.ok("data.validation", {{"range", "B2:B5"},
                           {"type", "whole"},
                           {"operator", "between"},
                           {"formula1", "1"},
                           {"formula2", "10"},
                           {"errorTitle", "Oops"}});
  ASSERT_EQ(a.sheet().validations.size(), 1u);
  const auto& rule = a.sheet().validations[0];
  // None of these four options was given above, so this pins their defaults: all on.
  EXPECT_TRUE(rule.allow_blank && rule.in_cell_dropdown && rule.show_input && rule.show_error);
  EXPECT_EQ(check(a, "B3", "5"), (json{{"ok", true}}));
  // The title comes from the rule, while the message and the "Stop" style are the defaults for a
  // rule that names neither.
  EXPECT_EQ(check(a, "B3", "11"), (json{{"ok", false}, {"message", kDefault}, {"style", "Stop"}, {"title", "Oops"}}));
  // Both bounds belong to the range, so 1 and 10 pass. 2.5 lies between them but is not whole, and
  // the empty entry passes because blanks are ignored by default.
  expect_entries(a, "B3", {{"2.5", false}, {"abc", false}, {"", true}, {"1", true}, {"10", true}});
  // Outside the rule's cells anything goes.
  expect_entries(a, "C3", {{"abc", true}});
}

TEST(Validation, StoredFormulasAndOptions) {
  Agent a;
  a.ok("data.validation", {{"range", "A1"}, {"type", "decimal"}, {"operator", "equal"}, {"formula1", "==10"}});
  // The stored formula has no leading equals sign, even when two were typed.
  EXPECT_EQ(a.sheet().validations[0].f1, "10");
  // A bound given as a JSON number is kept, not turned into an empty first bound.
  a.ok("data.validation",
       {{"range", "A1"}, {"type", "whole"}, {"operator", "lessOrEqual"}, {"formula1", 10}, {"ignoreBlank", false},
        {"errorStyle", "warning"}, {"errorMessage", "Too big"}});
  // The second rule covers the same single cell, so it replaces the first instead of standing
  // beside it.
  ASSERT_EQ(a.sheet().validations.size(), 1u);
  EXPECT_EQ(a.sheet().validations[0].f1, "10");
  EXPECT_EQ(check(a, "A1", "7"), (json{{"ok", true}}));
  // A warning still answers ok = false; the style tells the caller how strict to be. The style
  // comes back capitalised, and a title that was never set comes back as an empty string, not as a
  // missing key.
  EXPECT_EQ(check(a, "A1", "12"),
            (json{{"ok", false}, {"message", "Too big"}, {"style", "Warning"}, {"title", ""}}));
  // Blanks are refused when not ignored.
  EXPECT_EQ(check(a, "A1", "")["ok"], false);
  // Bounds in either order.
  a.ok("data.validation", {{"range", "A1"}, {"type", "whole"}, {"formula1", "10"}, {"formula2", "1"}});
  // No operator was given, so the rule is a "between", and 10 and 1 are taken as the range 1 to
  // 10: 5 is inside and 0 is below it.
  expect_entries(a, "A1", {{"5", true}, {"0", false}});
}

TEST(Validation, MissingTypeAsksTheInterface) {
  Agent a;
  // Without a type the command succeeds with a null result, stores nothing and queues one request
  // for the interface to open the dialog.
  EXPECT_EQ(a.ok("data.validation", {{"range", "A1"}}), json());
  EXPECT_TRUE(a.sheet().validations.empty());
  ASSERT_EQ(a.session.ui_requests.size(), 1u);
  // get_if gives null when the request is of another kind, so the ASSERT below must come before
  // the pointer is used.
  const auto* dialog = std::get_if<engine::UiRequest::OpenDialog>(&a.session.ui_requests[0].v);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->dialog, "dataValidation");
  EXPECT_EQ(*dialog->params, json::object());
}

TEST(Validation, ListSources) {
  Agent a;
  // The values start at D1 and run down to D3, which stays empty.
  a.ok("range.setValues", {{"range", "D1"}, {"values", json::parse(R"([["Red"],[1.5],[null]])")}});
  // Four rules on four separate cells, so none cuts another and they keep the order they were
  // stored in; validations[3] below is A4's.
  a.ok("data.validation", {{"range", "A1"}, {"type", "list"}, {"formula1", "\"Yes,No\""}});
  a.ok("data.validation", {{"range", "A2"}, {"type", "list"}, {"formula1", "Yes, No"}});
  a.ok("data.validation", {{"range", "A3"}, {"type", "list"}, {"formula1", "Red"}});
  a.ok("data.validation", {{"range", "A4"}, {"type", "list"}, {"formula1", "$D$1:$D$3"}});
  // Case is ignored when matching, but the blank in " Yes" counts and makes it a different entry.
  expect_entries(a, "A1", {{"yes", true}, {"NO", true}, {" Yes", false}, {"Maybe", false}});
  // Text with a comma is read as items even without quotes, and the blank after the comma is
  // dropped, so "no" matches.
  expect_entries(a, "A2", {{"Yes", true}, {"no", true}});
  // A lone word is a name; without such a name the list is empty.
  expect_entries(a, "A3", {{"Red", false}});
  // Entries are matched against the text of the source cells, so 1.50 is refused although it is
  // the same number as 1.5.
  expect_entries(a, "A4", {{"red", true}, {"1.5", true}, {"1.50", false}, {"x", false}});
  const auto& wb = a.wb();
  EXPECT_EQ(engine::cmd::data::list_items(wb, 0, a.sheet().validations[3]),
            (std::vector<std::string>{"Red", "1.5"}));
  model::features::Validation literal;
  // Items are trimmed and the empty one between the two commas is dropped, leaving two.
  literal.f1 = "\" Red,, Green \"";
  EXPECT_EQ(engine::cmd::data::list_items(wb, 0, literal), (std::vector<std::string>{"Red", "Green"}));
}

// The parameters a stored rule gives back store the same rule again, for every kind,
// operator and error style.
TEST(Validation, ARuleGivesBackTheParametersThatStoreIt) {
  // The range is left out here because the loop adds a different one for each of the two stores.
  const json cases[] = {
      {{"type", "list"}, {"formula1", "Oslo,Krak\u00f3w"}, {"dropdown", false}, {"inputTitle", "City"},
       {"inputMessage", "Pick one"}},
      {{"type", "whole"}, {"operator", "notBetween"}, {"formula1", "1"}, {"formula2", "10"}, {"ignoreBlank", false}},
      {{"type", "decimal"}, {"operator", "greaterOrEqual"}, {"formula1", "$A$1"}, {"errorStyle", "information"}},
      {{"type", "date"}, {"operator", "less"}, {"formula1", "DATE(2026,1,1)"}, {"errorTitle", "Late"}},
      {{"type", "time"}, {"operator", "equal"}, {"formula1", "0.5"}, {"errorStyle", "warning"}},
      {{"type", "textLength"}, {"operator", "lessOrEqual"}, {"formula1", "5"}, {"errorMessage", "Too long"}},
      {{"type", "custom"}, {"formula1", "A1>0"}},
      {{"type", "any"}},
  };
  for (const json& c : cases) {
    SCOPED_TRACE(c.dump());
    // A new Agent for each case keeps the count of stored rules at exactly two further down.
    Agent a;
    json first = c;
    first["range"] = "B2:B5";
    a.ok("data.validation", first);
    // B4 is not the first cell of B2:B5, so the rule has to be found by the cells it covers.
    const auto* rule = engine::cmd::data::governing_rule(a.sheet(), *core::addr::CellRef::parse("B4"));
    ASSERT_NE(rule, nullptr);
    // Taken before the second store, so the rule pointer is not used after the sheet's rules have
    // changed.
    json again = engine::cmd::data::validation_params(*rule);
    // Checks just the keys the case gave; the returned parameters may hold more, such as options
    // left at their defaults.
    for (const auto& [key, value] : c.items()) EXPECT_EQ(again[key], value) << key;
    again["range"] = "D2:D5";
    a.ok("data.validation", again);
    const auto& v = a.sheet().validations;
    ASSERT_EQ(v.size(), 2u);
    // The two rules differ in their ranges by design, so the ranges are made equal first and the
    // comparison then covers everything else. Even the relative A1>0 keeps its text, since without
    // "at" a formula is taken as written for the first cell of its own range.
    auto copy = v[1];
    copy.ranges = v[0].ranges;
    EXPECT_EQ(copy, v[0]);
  }
  Agent a;
  EXPECT_EQ(engine::cmd::data::governing_rule(a.sheet(), *core::addr::CellRef::parse("B4")), nullptr);
}

// A list with nothing to list would refuse every entry: it is refused, and the rule
// standing on the cells stays.
TEST(Validation, AListNeedsASource) {
  Agent a;
  a.ok("data.validation", {{"range", "B1:B5"}, {"type", "list"}, {"formula1", "Oslo,Bergen"}});
  // A copy, not a reference, so the comparisons below are with the rules as they stood before the
  // refused commands.
  const auto stored = a.sheet().validations;
  // The null entry stands for a formula1 that is left out altogether; the others are empty, blank,
  // and an equals sign with nothing after it.
  for (const json& source : {json(), json(""), json("  "), json("=")}) {
    json p{{"range", "B1:B5"}, {"type", "list"}};
    if (!source.is_null()) p["formula1"] = source;
    EXPECT_EQ(a.fails("data.validation", p),
              "A list needs a source: type its items separated by commas, or a range such as $D$1:$D$3.")
        << source;
    EXPECT_EQ(a.sheet().validations, stored);
  }
  expect_entries(a, "B2", {{"Bergen", true}, {"Paris", false}});
}

TEST(Validation, TextLengthCountsCharacters) {
  Agent a;
  a.ok("data.validation", {{"range", "A1"}, {"type", "textLength"}, {"operator", "lessOrEqual"}, {"formula1", "5"}});
  // "cafés" is five characters but six bytes in UTF-8, so counting bytes would refuse it at a
  // limit of 5.
  expect_entries(a, "A1", {{"caf\u00e9s", true}, {"abcdef", false}});
}

TEST(Validation, CustomRuleMovesWithTheCellAndSeesTheTypedValue) {
  Agent a;
  a.ok("cell.set", {{"cell", "C1"}, {"input", "=A3"}});
  a.ok("cell.set", {{"cell", "A3"}, {"input", "5"}});
  a.ok("data.validation", {{"range", "A1:A10"}, {"type", "custom"}, {"formula1", "=A1>0"}});
  // A3 holds 5, which would pass; -1 is refused because the formula sees the typed value in place
  // of the stored one.
  expect_entries(a, "A3", {{"4", true}, {"-1", false}});
  // Checked at A5 the rule reads A5, not A1.
  a.ok("cell.set", {{"cell", "A1"}, {"input", "-7"}});
  // Read against A1, which now holds -7, this entry would be refused.
  expect_entries(a, "A5", {{"2", true}});
  // Dependent formulas keep their stored values: C1 still shows 5 while A3 is checked.
  a.ok("data.validation", {{"range", "A3"}, {"type", "custom"}, {"formula1", "=$C$1>0"}});
  // C1 is =A3, so recalculating it with the typed -1 would give -1 and refuse the entry; its
  // stored 5 lets it pass.
  expect_entries(a, "A3", {{"-1", true}});
}

TEST(Validation, NewRuleCutsOldRules) {
  Agent a;
  a.ok("data.validation", {{"range", "A1:E20"}, {"type", "whole"}, {"formula1", "1"}, {"formula2", "2"}});
  a.ok("data.validation", {{"range", "C1:C10"}, {"type", "decimal"}, {"formula1", "1"}, {"formula2", "2"}});
  const auto& v = a.sheet().validations;
  ASSERT_EQ(v.size(), 2u);
  // Cutting C1:C10 out of A1:E20 leaves the rows below, then the columns to the left and to the
  // right. There is no piece above because the cut starts at row 1.
  EXPECT_EQ(v[0].ranges, (std::vector{rng("A11:E20"), rng("A1:B10"), rng("D1:E10")}));
  EXPECT_EQ(v[1].ranges, (std::vector{rng("C1:C10")}));
  a.ok("data.validation", {{"range", "C1:C10"}, {"clear", true}});
  // Clearing C1:C10 takes the last cells of the decimal rule, so the rule itself goes; one undo
  // brings it back.
  ASSERT_EQ(a.sheet().validations.size(), 1u);
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().validations.size(), 2u);
}

// A relative rule keeps meaning the same cells for every cell it still covers: when the
// cells at its anchor are cut out, its formulas follow the new anchor; a rule stored with
// formulas written for another cell ("at") reads as they were written there. A list's
// source reads alike everywhere and never moves.
TEST(Validation, RelativeFormulasKeepTheirCellsWhenTheAnchorMoves) {
  Agent a;
  for (int r = 1; r <= 4; ++r) a.ok("cell.set", {{"cell", "K" + std::to_string(r)}, {"value", r * 100}});
  a.ok("data.validation", {{"range", "M1:M10"}, {"type", "custom"}, {"formula1", "=ISEVEN(M1)"}});
  a.ok("data.validation", {{"range", "L1:L4"}, {"type", "date"}, {"operator", "greaterOrEqual"}, {"formula1", "=K1"}});
  a.ok("data.validation", {{"range", "S1:S5"}, {"type", "list"}, {"formula1", "R1:R2"}});
  a.ok("cell.set", {{"cell", "R1"}, {"value", "Oslo"}});
  a.ok("cell.set", {{"cell", "R2"}, {"value", "Tromsø"}});
  // Collects 21 verdicts in a fixed order: six for M, nine for L and six for S. The cells asked
  // about are ones that keep a rule throughout, so the whole list can be compared again after each
  // change.
  auto all = [&] {
    std::vector<bool> out;
    for (const char* cell : {"M3", "M4", "M9"})
      for (const char* in : {"3", "4"}) out.push_back(check(a, cell, in)["ok"].get<bool>());
    for (const char* cell : {"L2", "L3", "L4"})
      for (const char* in : {"150", "250", "350"}) out.push_back(check(a, cell, in)["ok"].get<bool>());
    for (const char* cell : {"S3", "S5"})
      for (const char* in : {"Oslo", "Tromsø", "Bergen"}) out.push_back(check(a, cell, in)["ok"].get<bool>());
    return out;
  };
  const std::vector<bool> before = all();
  // Worked out by hand: even numbers; at least K's value of the row; the two towns.
  EXPECT_EQ(before, (std::vector<bool>{false, true, false, true, false, true,                // M3, M4, M9
                                       false, true, true, false, false, true, false, false, false,  // L2, L3, L4
                                       true, true, false, true, true, false}));              // S3, S5
  // Clears the first cell or cells of all three rules in one command, which moves their anchors to
  // M3, L2 and S2.
  a.ok("data.validation", {{"range", "M1:M2,L1,S1"}, {"clear", true}});
  EXPECT_EQ(all(), before);
  const auto& v = a.sheet().validations;
  ASSERT_EQ(v.size(), 3u);
  // The anchor went from M1 to M3, so M1 in the formula moves two rows too; K1 moves one row with
  // L1 to L2, and the list source stays put.
  EXPECT_EQ(v[0].f1, "ISEVEN(M3)");
  EXPECT_EQ(v[1].f1, "K2");
  EXPECT_EQ(v[2].f1, "R1:R2");

  // Written for M4, stored for the anchor M3; and given back as it reads for any cell.
  a.ok("data.validation", {{"range", "M3:M4"}, {"type", "custom"}, {"formula1", "=ISEVEN(M4)"}, {"at", "M4"}});
  // From M4 up to the anchor M3 is one row, so M4 is stored as M3. The older rule keeps M5:M10,
  // and the M9 verdicts in all() check that it still reads its own row.
  EXPECT_EQ(a.sheet().validations.back().f1, "ISEVEN(M3)");
  EXPECT_EQ(all(), before);
  const auto* rule = engine::cmd::data::governing_rule(a.sheet(), *core::addr::CellRef::parse("L4"));
  ASSERT_NE(rule, nullptr);
  // The rule is stored as K2 for L2; read for L4, two rows down, it becomes K4. "at" goes along so
  // that storing these parameters again gives the same rule.
  const json p = engine::cmd::data::validation_params(*rule, *core::addr::CellRef::parse("L4"));
  EXPECT_EQ(p["formula1"], "K4");
  EXPECT_EQ(p["at"], "L4");
  EXPECT_NE(a.fails("data.validation", {{"range", "M3"}, {"type", "custom"}, {"formula1", "TRUE"}, {"at", "nowhere"}})
                .find("nowhere"),
            std::string::npos);
}

// How many rules reach into a selection, and whether some of its cells have none.
TEST(Validation, RulesInASelection) {
  Agent a;
  a.ok("data.validation", {{"range", "D1:D4"}, {"type", "whole"}, {"operator", "notBetween"}, {"formula1", "5"}, {"formula2", "17"}});
  a.ok("data.validation", {{"range", "E1:E4"}, {"type", "date"}, {"operator", "greaterOrEqual"}, {"formula1", "H1"}});
  struct Case {
    const char* ranges;
    std::size_t rules;
    bool uncovered;
  };
  // D4:E5 touches both rules, but row 5 has none, so it is uncovered. "D1,E4" is two single cells,
  // each with its own rule, so nothing is uncovered.
  const Case cases[] = {{"D2:D3", 1, false}, {"D1:E2", 2, false}, {"D4:E5", 2, true},
                        {"A1", 0, true},     {"C1:D1", 1, true},  {"D1,E4", 2, false}};
  for (const auto& c : cases) {
    std::vector<core::addr::RangeRef> ranges;
    std::string_view rest = c.ranges;
    // Splits the text at commas. For the last piece find gives npos, substr then takes all that is
    // left, and the empty rest ends the loop.
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      ranges.push_back(rng(rest.substr(0, comma)));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    const auto in = engine::cmd::data::rules_in(a.sheet(), ranges);
    EXPECT_EQ(in.rules, c.rules) << c.ranges;
    EXPECT_EQ(in.uncovered, c.uncovered) << c.ranges;
  }
}

TEST(Validation, SubtractRange) {
  using engine::cmd::data::subtract_range;
  // The pieces come in a fixed order: above, below, left, right. Those above and below take the
  // full width, so the side pieces span just the cut rows and no cell appears twice.
  EXPECT_EQ(subtract_range(rng("B2:D4"), rng("C3")), (std::vector{rng("B2:D2"), rng("B4:D4"), rng("B3"), rng("D3")}));
  // Without overlap the range comes back whole; when it is covered completely, nothing is left.
  EXPECT_EQ(subtract_range(rng("B2:D4"), rng("F1:G9")), (std::vector{rng("B2:D4")}));
  EXPECT_TRUE(subtract_range(rng("B2:D4"), rng("A1:E5")).empty());
}

TEST(Validation, CompareOp) {
  using engine::cmd::data::compare_op;
  struct Case {
    CfOperator op;
    double v;
    std::optional<double> a, b;
    bool ok;
  };
  // A missing bound makes the comparison false, as in Between with 1 alone or Greater with none.
  // Between with 10 and 1 accepts 5, because the bounds may come in either order.
  const Case cases[] = {
      {CfOperator::Greater, 5, 4, {}, true},        {CfOperator::Greater, 4, 4, {}, false},
      {CfOperator::GreaterOrEqual, 4, 4, {}, true}, {CfOperator::LessOrEqual, 5, 4, {}, false},
      {CfOperator::Less, 3, 4, {}, true},           {CfOperator::Equal, 4, 4, {}, true},
      {CfOperator::NotEqual, 4, 4, {}, false},      {CfOperator::Between, 5, 10, 1, true},
      {CfOperator::Between, 5, 1, {}, false},       {CfOperator::NotBetween, 11, 1, 10, true},
      {CfOperator::NotBetween, 5, 1, 10, false},    {CfOperator::Greater, 5, {}, {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_op(c.op, c.v, c.a, c.b), c.ok) << int(c.op) << " " << c.v;
}

TEST(Validation, CircleInvalid) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::parse(R"([[1],["x"],[3],[null],[5]])")}});
  a.ok("cell.set", {{"cell", "A4"}, {"input", "=1+1"}});
  a.ok("data.validation", {{"range", "A1:A5"}, {"type", "whole"}, {"formula1", "0"}, {"formula2", "9"}});
  EXPECT_EQ(a.ok("data.circleInvalid"), (json{{"invalid", {"A2", "A4"}}}));
  // Whole columns are walked over the used range only.
  a.ok("data.validation", {{"range", "C:C"}, {"type", "whole"}, {"formula1", "0"}, {"formula2", "9"}});
  // cell.set stores 12 although the rule on column C refuses it, so there is a bad value to
  // circle.
  a.ok("cell.set", {{"cell", "C3"}, {"input", "12"}});
  EXPECT_EQ(a.ok("data.circleInvalid"), (json{{"invalid", {"A2", "A4", "C3"}}}));
  // A rule that reports nothing (as read from a file) circles nothing.
  for (auto& v : a.sheet_mut().validations) v.show_error = false;
  // With nothing to report the result is an empty array, not null or a missing key.
  EXPECT_EQ(a.ok("data.circleInvalid"), (json{{"invalid", json::array()}}));
}

TEST(Validation, ParameterErrors) {
  Agent a;
  // The message names both the parameter and the text that could not be read.
  EXPECT_EQ(a.fails("data.validation", {{"range", "A1:ZZZZ9"}, {"type", "whole"}}),
            "invalid parameters for `range`: not a range: `A1:ZZZZ9`");
  EXPECT_NE(a.fails("data.validate", {{"cell", "Nope!A1"}, {"input", "1"}}).find("names a sheet other"),
            std::string::npos);
  // With its document closed, the session has to answer with an error instead of reaching for a
  // sheet.
  a.session.close_document(0);
  EXPECT_NE(a.fails("data.circleInvalid").find("no workbook open"), std::string::npos);
}

}  // namespace data_validation_test
