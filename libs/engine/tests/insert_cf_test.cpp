// Conditional-format rules added, listed, reordered and cleared as an agent does it.
#include "test_util.h"

namespace insert_cf_test {

using engine_test::Agent;
using engine_test::json;
using engine_test::rng;
using model::features::CfOperator;
using model::features::CfRule;
using model::features::CfValueKind;
using model::style::Color;

// New rules go in front, so index 0 is the one added last. at() throws on a bad index, which fails
// the test instead of reading past the end. The reference is good only until the next command
// changes the list.
const model::features::CondFormat& rule(Agent& a, std::size_t i = 0) { return a.sheet().cond_formats.at(i); }

// Returns the command's reply, which holds the number of rules now on the sheet. The range may
// list several areas separated by commas. Inside, the parameter hides the function `rule`.
json add(Agent& a, const json& rule, const char* range = "A1:A10") {
  return a.ok("home.conditionalFormat", {{"range", range}, {"rule", rule}});
}

// Reads the rule at an index as the expected kind. On a mismatch it records a failure and returns
// a static empty value, so the caller can go on without a null pointer. EXPECT is used because
// ASSERT works only in functions returning void. T must be default constructible.
template <class T>
const T& as(Agent& a, std::size_t i = 0) {
  const T* r = std::get_if<T>(&rule(a, i).rule.v);
  EXPECT_NE(r, nullptr);
  static const T empty{};
  return r ? *r : empty;
}

TEST(ConditionalFormat, CellIsWithTheDefaultPresetGoesInFront) {
  Agent a;
  auto before = a.doc().workbook;
  EXPECT_EQ(add(a, {{"type", "cellIs"}, {"operator", "greaterThan"}, {"value", 5}}), (json{{"rules", 1}}));
  const auto& r = as<CfRule::CellIs>(a);
  EXPECT_EQ(r.op, CfOperator::Greater);
  // Operands are kept as formula text, so the number 5 is stored as the string `5`.
  EXPECT_EQ(r.a, "5");
  EXPECT_FALSE(r.b);
  // With neither style nor preset given, the rule gets a light red fill with dark red text.
  EXPECT_EQ(r.style.fill.pattern, model::style::PatternType::Solid);
  EXPECT_EQ(r.style.fill.fg, Color::rgb(0xFFC7CE));
  EXPECT_EQ(r.style.font.color, Color::rgb(0x9C0006));
  EXPECT_EQ(rule(a).ranges, std::vector{rng("A1:A10")});
  EXPECT_EQ(rule(a).priority, 1u);
  // The new rule takes index 0 and priority 1, and the older one is pushed down to priority 2.
  EXPECT_EQ(add(a, {{"type", "blanks"}}, "B1"), (json{{"rules", 2}}));
  EXPECT_EQ(rule(a, 0).priority, 1u);
  EXPECT_EQ(rule(a, 1).priority, 2u);
  EXPECT_TRUE(std::holds_alternative<CfRule::Blanks>(rule(a, 0).rule.v));
  // Each add is its own undo step, so two are needed to get back to the start.
  a.ok("edit.undo");
  a.ok("edit.undo");
  EXPECT_EQ(a.doc().workbook, before);
}

TEST(ConditionalFormat, Operands) {
  struct Case {
    json value;
    std::string operand;
  };
  // Text that reads as a plain number keeps its spelling, as in `2.50`, while currency, percent
  // and dates become bare numbers: 4 March 2024 is serial 45355. Leading equals signs are
  // stripped, even two. Anything else becomes a quoted string with inner quotes doubled, and a
  // boolean is quoted as text too.
  const Case cases[] = {
      {5, "5"},
      {"5", "5"},
      {"2.50", "2.50"},
      {"=$B$1", "$B$1"},
      {"==A1*2", "A1*2"},
      {"yes", "\"yes\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {true, "\"TRUE\""},
      {"3/4/2024", "45355"},  // a date is its serial number, not a division
      {"$1,000", "1000"},
      {"50%", "0.5"},
  };
  for (const auto& c : cases) {
    Agent a;
    // No type is given here: a rule without one is a `cellIs` rule.
    add(a, {{"operator", "equal"}, {"value", c.value}});
    EXPECT_EQ(as<CfRule::CellIs>(a).a, c.operand) << c.value.dump();
  }
  Agent a;
  add(a, {{"operator", "between"}, {"value", 1}, {"value2", 10}});
  EXPECT_EQ(as<CfRule::CellIs>(a).op, CfOperator::Between);
  EXPECT_EQ(as<CfRule::CellIs>(a).b, "10");
  // A missing value becomes the empty string literal, two quote marks, and a missing operator
  // means greater than.
  add(a, {{"type", "cellIs"}});
  EXPECT_EQ(as<CfRule::CellIs>(a).a, "\"\"");
  EXPECT_EQ(as<CfRule::CellIs>(a).op, CfOperator::Greater);
  // A rule that is not an object is accepted, not refused.
  a.ok("home.conditionalFormat", {{"range", "A1"}, {"rule", 7}});
  EXPECT_EQ(as<CfRule::CellIs>(a).a, "\"\"");
}

TEST(ConditionalFormat, Refusals) {
  Agent a;
  // Operator and type names are matched by exact case, and an unknown one is an error instead of
  // falling back to a default.
  EXPECT_EQ(a.fails("home.conditionalFormat", {{"range", "A1"}, {"rule", {{"operator", "Between"}}}}),
            "invalid parameters for `home.conditionalFormat`: unknown operator `Between`");
  EXPECT_EQ(a.fails("home.conditionalFormat", {{"range", "A1"}, {"rule", {{"type", "CellIs"}}}}),
            "invalid parameters for `home.conditionalFormat`: unknown rule type `CellIs`");
  // A bad style is refused even on a colour scale, whose look comes from its stops. Only the start
  // of the message is fixed.
  auto style_error = a.fails("home.conditionalFormat",
                             {{"range", "A1"}, {"rule", {{"type", "colorScale"}, {"style", {{"fill", {{"pattern", "zigzag"}}}}}}}});
  EXPECT_TRUE(style_error.starts_with("invalid parameters for `home.conditionalFormat`: ")) << style_error;
  EXPECT_NE(a.fails("home.conditionalFormat", {{"range", "nope"}}), "");
  // The call just above had no rule, which would normally ask for the dialog; the bad range must
  // stop it first.
  EXPECT_TRUE(a.session.ui_requests.empty());
  EXPECT_TRUE(a.sheet().cond_formats.empty());
}

TEST(ConditionalFormat, WithoutRuleTheDialogIsAsked) {
  Agent a;
  // The reply is null instead of a rule count, because no rule exists until the dialog is
  // completed.
  EXPECT_EQ(a.ok("home.conditionalFormat", {{"range", "A1"}}), json());
  ASSERT_EQ(a.session.ui_requests.size(), 1u);
  const auto* d = std::get_if<engine::UiRequest::OpenDialog>(&a.session.ui_requests[0].v);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->dialog, "newFormattingRule");
  EXPECT_EQ(*d->params, json::object());
  EXPECT_TRUE(a.sheet().cond_formats.empty());
}

TEST(ConditionalFormat, RuleTypes) {
  Agent a;
  // The leading equals signs are dropped here as they are for operands.
  add(a, {{"type", "expression"}, {"formula", "==A1>0"}});
  EXPECT_EQ(as<CfRule::Expression>(a).formula, "A1>0");
  add(a, {{"type", "notContainsText"}, {"text", "x"}});
  EXPECT_EQ(as<CfRule::NotContainsText>(a).text, "x");
  add(a, {{"type", "beginsWith"}});
  EXPECT_EQ(as<CfRule::BeginsWith>(a).text, "");
  add(a, {{"type", "top10"}});
  EXPECT_EQ(as<CfRule::Top10>(a).rank, 10u);
  EXPECT_FALSE(as<CfRule::Top10>(a).bottom || as<CfRule::Top10>(a).percent);
  add(a, {{"type", "top10"}, {"rank", 3}, {"bottom", true}, {"percent", true}});
  EXPECT_EQ(as<CfRule::Top10>(a).rank, 3u);
  EXPECT_TRUE(as<CfRule::Top10>(a).bottom && as<CfRule::Top10>(a).percent);
  // A negative rank is not clamped to 1; it falls back to the default of 10.
  add(a, {{"type", "top10"}, {"rank", -1}});
  EXPECT_EQ(as<CfRule::Top10>(a).rank, 10u);
  add(a, {{"type", "aboveAverage"}, {"below", true}});
  EXPECT_TRUE(as<CfRule::AboveAverage>(a).below);
  add(a, {{"type", "timePeriod"}});
  EXPECT_EQ(as<CfRule::TimePeriod>(a).period, "today");
  add(a, {{"type", "iconSet"}});
  EXPECT_EQ(as<CfRule::IconSet>(a), (CfRule::IconSet{"3TrafficLights1", {}, false, true}));
  // Each end of the bar is read by itself: the minimum is set to 10 percent while the maximum
  // keeps its default, the highest value.
  add(a, {{"type", "dataBar"}, {"min", {{"type", "percent"}, {"value", 10}}}});
  EXPECT_EQ(as<CfRule::DataBar>(a), (CfRule::DataBar{CfValueKind{CfValueKind::Percent{10}}, CfValueKind{CfValueKind::Max{}},
                                                     Color::rgb(0x638EC6), true, true}));
  add(a, {{"type", "dataBar"}, {"max", {{"type", "formula"}, {"value", "$B$1"}}}, {"gradient", false}});
  EXPECT_EQ(as<CfRule::DataBar>(a).max, (CfValueKind{CfValueKind::Formula{"$B$1"}}));
  EXPECT_FALSE(as<CfRule::DataBar>(a).gradient);
  add(a, {{"type", "dataBar"}, {"min", {{"type", "num"}, {"value", 2}}}});
  EXPECT_EQ(as<CfRule::DataBar>(a).min, (CfValueKind{CfValueKind::Number{2}}));
  for (const char* t : {"containsText", "endsWith", "blanks", "noBlanks", "errors", "noErrors", "duplicate", "unique"})
    add(a, {{"type", t}});
  // Twelve rules were added one by one and eight in the loop. None replaces another, not even
  // those of the same type.
  EXPECT_EQ(a.sheet().cond_formats.size(), 20u);
}

TEST(ConditionalFormat, ColorScaleStops) {
  Agent a;
  // Exactly two colours give two stops, at the minimum and the maximum, with no midpoint.
  add(a, {{"type", "colorScale"}, {"colors", {"#FF0000", "#00FF00"}}});
  EXPECT_EQ(as<CfRule::ColorScale>(a).stops,
            (std::vector<std::pair<CfValueKind, Color>>{{CfValueKind{CfValueKind::Min{}}, Color::rgb(0xFF0000)},
                                                        {CfValueKind{CfValueKind::Max{}}, Color::rgb(0x00FF00)}}));
  // With one colour unreadable, the scale has three stops instead of two: red stays at the
  // minimum, and the 50th percentile and the maximum get the automatic colour.
  add(a, {{"type", "colorScale"}, {"colors", {"#FF0000", "junk"}}});
  EXPECT_EQ(as<CfRule::ColorScale>(a).stops,
            (std::vector<std::pair<CfValueKind, Color>>{{CfValueKind{CfValueKind::Min{}}, Color::rgb(0xFF0000)},
                                                        {CfValueKind{CfValueKind::Percentile{50}}, Color::automatic()},
                                                        {CfValueKind{CfValueKind::Max{}}, Color::automatic()}}));
  // With no colours at all, the default red, yellow and green scale is used.
  add(a, {{"type", "colorScale"}});
  EXPECT_EQ(as<CfRule::ColorScale>(a).stops,
            (std::vector<std::pair<CfValueKind, Color>>{{CfValueKind{CfValueKind::Min{}}, Color::rgb(0xF8696B)},
                                                        {CfValueKind{CfValueKind::Percentile{50}}, Color::rgb(0xFFEB84)},
                                                        {CfValueKind{CfValueKind::Max{}}, Color::rgb(0x63BE7B)}}));
}

TEST(ConditionalFormat, StyleAndPresets) {
  Agent a;
  // An explicit style wins outright: the green preset adds nothing, and the result equals a
  // default style with only bold set.
  add(a, {{"style", {{"font", {{"bold", true}}}}}, {"preset", "greenFill"}});
  model::style::Style bold;
  bold.font.bold = true;
  EXPECT_EQ(as<CfRule::CellIs>(a).style, bold);
  struct Case {
    const char* preset;
    std::optional<std::uint32_t> fill, font;
  };
  // A missing fill or font means that the preset must leave that part at its default. The last row
  // shows that an unknown preset name gives the same look as no preset.
  const Case cases[] = {{"lightRedFill", 0xFFC7CE, std::nullopt}, {"redText", std::nullopt, 0x9C0006},
                        {"yellowFill", 0xFFEB9C, 0x9C5700},       {"greenFillDarkGreenText", 0xC6EFCE, 0x006100},
                        {"nonsense", 0xFFC7CE, 0x9C0006}};
  for (const auto& c : cases) {
    add(a, {{"preset", c.preset}});
    const auto& s = as<CfRule::CellIs>(a).style;
    EXPECT_EQ(s.fill.pattern, c.fill ? model::style::PatternType::Solid : model::style::PatternType::None) << c.preset;
    EXPECT_EQ(s.fill.fg, c.fill ? Color::rgb(*c.fill) : Color::automatic()) << c.preset;
    EXPECT_EQ(s.font.color, c.font ? Color::rgb(*c.font) : Color::automatic()) << c.preset;
  }
  add(a, {{"preset", "redBorder"}});
  const auto& b = as<CfRule::CellIs>(a).style.borders;
  const model::style::BorderLine thin{model::style::BorderStyle::Thin, Color::rgb(0xC00000)};
  EXPECT_EQ(b.left, thin);
  EXPECT_EQ(b.bottom, thin);
  // The border preset draws the outer edges only, so the diagonal stays empty.
  EXPECT_EQ(b.diag_up, model::style::BorderLine{});
}

TEST(ManageRules, ListingAndMoves) {
  Agent a;
  add(a, {{"type", "blanks"}}, "A1:A3,C1");
  add(a, {{"type", "errors"}}, "B1");
  add(a, {{"type", "unique"}}, "D1");
  // Called without changes, the command just lists. Since each add went in front, the order is
  // unique, errors, blanks.
  auto listed = a.ok("home.manageRules");
  ASSERT_EQ(listed["rules"].size(), 3u);
  EXPECT_EQ(listed["rules"][2]["ranges"], json::array({"A1:A3", "C1"}));
  EXPECT_TRUE(listed["rules"][2]["rule"].contains("Blanks")) << listed.dump();
  // An entry holds only the ranges and the rule; its place in the list stands for the priority.
  EXPECT_EQ(listed["rules"][2].size(), 2u);
  // The deletion is done before the move, and the move index counts in the shortened list.
  // Deleting 0 leaves errors, blanks; moving 1 up gives blanks, errors. Moving first would have
  // left unique and blanks.
  a.ok("home.manageRules", {{"delete", 0}, {"moveUp", 1}});
  ASSERT_EQ(a.sheet().cond_formats.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<CfRule::Blanks>(rule(a, 0).rule.v));
  EXPECT_TRUE(std::holds_alternative<CfRule::Errors>(rule(a, 1).rule.v));
  EXPECT_EQ(rule(a, 1).priority, 2u);
  a.ok("home.manageRules", {{"moveDown", 0}});
  EXPECT_TRUE(std::holds_alternative<CfRule::Errors>(rule(a, 0).rule.v));
  // Moves past either end and indexes that match no rule are ignored without an error.
  a.ok("home.manageRules", {{"moveUp", 0}, {"moveDown", 5}, {"delete", -1}});
  EXPECT_EQ(a.sheet().cond_formats.size(), 2u);
  // After the deletion one rule is left, so index 1 no longer exists and the move does nothing.
  // The survivor is renumbered to 1.
  a.ok("home.manageRules", {{"delete", 0}, {"moveDown", 1}});
  EXPECT_EQ(a.sheet().cond_formats.size(), 1u);
  EXPECT_EQ(rule(a).priority, 1u);
}

TEST(ClearRules, TheTargetIsCutOutOfEachRange) {
  Agent a;
  add(a, {{"type", "blanks"}}, "A1:Z1000");
  add(a, {{"type", "errors"}}, "A1:C3,E5");
  add(a, {{"type", "unique"}}, "B2");
  auto before = a.doc().workbook;
  a.ok("home.clearRules", {{"range", "B2"}});
  ASSERT_EQ(a.sheet().cond_formats.size(), 2u);
  // Cutting B2 out of A1:C3 leaves up to four pieces, in the order above, below, left, right. E5
  // does not touch the target and stays whole. The rule that covered only B2 has no range left and
  // is removed, which moves this one to index 0.
  EXPECT_EQ(rule(a, 0).ranges, (std::vector{rng("A1:C1"), rng("A3:C3"), rng("A2"), rng("C2"), rng("E5")}));
  EXPECT_EQ(rule(a, 1).ranges,
            (std::vector{rng("A1:Z1"), rng("A3:Z1000"), rng("A2"), rng("C2:Z2")}));
  EXPECT_EQ(rule(a, 1).priority, 3u);  // no renumbering
  a.ok("edit.undo");
  EXPECT_EQ(a.doc().workbook, before);
  // The sheet flag clears every rule and needs no range.
  a.ok("home.clearRules", {{"sheet", true}});
  EXPECT_TRUE(a.sheet().cond_formats.empty());
}

}  // namespace insert_cf_test
