/*
 * Checks which look conditional formatting gives a cell: text, duplicate, rank, average and date
 * rules, colour scales, bars and icons, then the helpers that shift formulas and work out
 * thresholds. The look tests fill column A of a new workbook, attach a rule and ask for the look
 * of single cells. Rules add up on the sheet, so a test empties the list before trying an
 * unrelated rule; otherwise the earlier rule would still style the cells.
 */
#include <chrono>

#include "engine/cf.h"
#include "test_util.h"

namespace cf_test {

using core::value::Value;
using engine::cf::CfCache;
using engine::cf::Rgb;
using engine_test::at;
using engine_test::rng;
using model::features::CfRule;
using model::features::CfValueKind;
using model::features::CondFormat;
namespace rule = model::features::cf_rule;

// The sheet is fetched from the workbook at each use, so a test can change rules or cells between
// looks without holding a pointer into the workbook.
struct Book {
  model::workbook::Workbook wb = model::workbook::Workbook::create();
  model::sheet::Sheet& sheet() { return *wb.sheet_mut(0); }
  // Values go downwards from the first cell, one a row; an empty Value still takes up its row,
  // which keeps later cells at the addresses the tests name.
  void column(std::initializer_list<Value> values, std::string_view first = "A1") {
    auto c = at(first);
    for (const auto& v : values) sheet().set_value(c, v), ++c.row;
  }
  // Rules stay in the order they were added, so a test can reach one again by index; precedence
  // comes from the priority, not from that order.
  void add(CfRule r, std::string_view range = "A1:A20", std::uint32_t priority = 1, bool stop = false) {
    sheet().cond_formats.push_back(CondFormat{{rng(range)}, std::move(r), priority, stop});
  }
  // The cache lives for one call only, so a rule or value changed since the last look is seen.
  // Nothing comes back when no rule gives the cell a look.
  std::optional<engine::cf::CfLook> look(std::string_view cell) {
    CfCache cache;
    auto c = at(cell);
    return cache.look(wb, 0, c.row, c.col);
  }
  // Counts only a combined style: a look without one reads as not styled.
  bool styled(std::string_view cell) {
    auto l = look(cell);
    return l && l->combined_style;
  }
};

model::style::Style bold() {
  model::style::Style s;
  s.font.bold = true;
  return s;
}

TEST(CondFormat, TextRules) {
  Book b;
  b.column({Value("xaby"), Value(" ab"), Value("abc"), Value(), Value("   "), Value("q")});
  // The rule's text is in capitals and the cells' in small letters: matching ignores case.
  b.add(CfRule{rule::ContainsText{"AB", bold()}}, "A1:A6");
  EXPECT_TRUE(b.styled("A1"));
  EXPECT_TRUE(b.styled("A2"));
  EXPECT_FALSE(b.styled("A6"));
  b.sheet().cond_formats.clear();
  b.add(CfRule{rule::BeginsWith{"ab", bold()}}, "A1:A6");
  // The leading blank in " ab" is not trimmed, so the cell contains the text but does not begin
  // with it.
  EXPECT_FALSE(b.styled("A2"));
  EXPECT_TRUE(b.styled("A3"));
  b.sheet().cond_formats.clear();
  b.add(CfRule{rule::Blanks{bold()}}, "A1:A6");
  EXPECT_TRUE(b.styled("A4"));
  // A cell holding only spaces counts as blank, just like an empty one.
  EXPECT_TRUE(b.styled("A5"));
  EXPECT_FALSE(b.styled("A6"));
  b.sheet().cond_formats.clear();
  b.add(CfRule{rule::NoBlanks{bold()}}, "A1:A6");
  EXPECT_FALSE(b.styled("A4"));
  EXPECT_FALSE(b.styled("A5"));
  EXPECT_TRUE(b.styled("A6"));
  EXPECT_FALSE(b.look("C1"));  // outside every range
}

TEST(CondFormat, DuplicatesAndUniques) {
  Book b;
  b.column({Value(1.0), Value("1"), Value(2.0)});
  b.add(CfRule{rule::Duplicate{bold()}}, "A1:A3");
  // The number 1 and the text "1" count as the same value, so both are duplicates and neither is
  // unique.
  EXPECT_TRUE(b.styled("A1"));
  EXPECT_TRUE(b.styled("A2"));
  EXPECT_FALSE(b.styled("A3"));
  b.sheet().cond_formats.clear();
  b.add(CfRule{rule::Unique{bold()}}, "A1:A3");
  EXPECT_FALSE(b.styled("A1"));
  EXPECT_TRUE(b.styled("A3"));
}

TEST(CondFormat, TopAndAverage) {
  Book b;
  b.column({Value(5.0), Value(9.0), Value(9.0), Value(1.0)});
  // The two 9s fill both places, so 5 stays out.
  b.add(CfRule{rule::Top10{false, false, 2, bold()}}, "A1:A4");
  EXPECT_EQ((std::vector<bool>{b.styled("A1"), b.styled("A2"), b.styled("A3"), b.styled("A4")}),
            (std::vector<bool>{false, true, true, false}));
  b.sheet().cond_formats.clear();
  // Ten percent of four numbers is 0.4, raised to one so that a cell is still picked.
  b.add(CfRule{rule::Top10{true, true, 10, bold()}}, "A1:A4");  // k = 1: the smallest
  EXPECT_TRUE(b.styled("A4"));
  EXPECT_FALSE(b.styled("A1"));

  Book c;
  c.column({Value(1.0), Value(2.0), Value(3.0)});
  // The mean is 2 and the population deviation √(2/3), about 0.82, so the cut is near 2.82 and 3
  // passes. A sample deviation of 1 would put the cut at 3 itself, which 3 does not exceed.
  c.add(CfRule{rule::AboveAverage{false, false, 1, bold()}}, "A1:A3");
  EXPECT_EQ((std::vector<bool>{c.styled("A1"), c.styled("A2"), c.styled("A3")}), (std::vector<bool>{false, false, true}));
  c.sheet().cond_formats.clear();
  // With the second flag set, a value equal to the mean is taken too.
  c.add(CfRule{rule::AboveAverage{false, true, 0, bold()}}, "A1:A3");
  EXPECT_EQ((std::vector<bool>{c.styled("A1"), c.styled("A2"), c.styled("A3")}), (std::vector<bool>{false, true, true}));
}

TEST(CondFormat, TimePeriods) {
  using namespace std::chrono;
  // Days since 1970-01-01 become a sheet's date serial by adding that day's own serial, 25569. The
  // day is the UTC one.
  double today = double(floor<days>(system_clock::now()).time_since_epoch().count()) + 25569;
  Book b;
  // Half a day on top of today checks that the time of day is ignored; seven days back lies just
  // outside the last seven days, which count today.
  b.column({Value(today + 0.5), Value(today - 1), Value(today + 1), Value(today - 7), Value("x")});
  struct Case {
    const char* period;
    std::vector<bool> hits;
  } cases[] = {{"today", {true, false, false, false, false}},
               {"yesterday", {false, true, false, false, false}},
               {"tomorrow", {false, false, true, false, false}},
               {"last7Days", {true, true, false, false, false}},
               {"Today", {false, false, false, false, false}}};
  // Period names match by exact case, so "Today" hits nothing.
  for (const auto& c : cases) {
    b.sheet().cond_formats.clear();
    b.add(CfRule{rule::TimePeriod{c.period, bold()}}, "A1:A5");
    std::vector<bool> got;
    for (auto cell : {"A1", "A2", "A3", "A4", "A5"}) got.push_back(b.styled(cell));
    EXPECT_EQ(got, c.hits) << c.period;
  }
}

TEST(CondFormat, ColorScale) {
  Book b;
  b.column({Value(0.0), Value(50.0), Value(100.0), Value(75.0), Value(-5.0), Value("t")});
  using model::style::Color;
  b.add(CfRule{rule::ColorScale{{{CfValueKind{CfValueKind::Number{0}}, Color::rgb(0xFF0000)},
                                 {CfValueKind{CfValueKind::Number{50}}, Color::rgb(0xFFFF00)},
                                 {CfValueKind{CfValueKind::Number{100}}, Color::rgb(0x00FF00)}}}},
        "A1:A6");
  EXPECT_EQ(b.look("A2")->scale, (Rgb{255, 255, 0}));
  // 75 lies halfway from yellow to green: red falls from 255 to 127.5, rounded to 128.
  EXPECT_EQ(b.look("A4")->scale, (Rgb{128, 255, 0}));
  // Below the lowest stop the colour stays that of the stop.
  EXPECT_EQ(b.look("A5")->scale, (Rgb{255, 0, 0}));
  EXPECT_FALSE(b.look("A6"));  // text gets nothing
  b.sheet().cond_formats.clear();
  b.add(CfRule{rule::ColorScale{{{CfValueKind{CfValueKind::Min{}}, Color()}}}}, "A1:A6");  // one stop: white
  EXPECT_EQ(b.look("A1")->scale, (Rgb{255, 255, 255}));
}

TEST(CondFormat, DataBar) {
  Book b;
  b.column({Value(10.0), Value(20.0), Value(30.0)});
  b.add(CfRule{rule::DataBar{CfValueKind{CfValueKind::Min{}}, CfValueKind{CfValueKind::Max{}}, {}, true, false}}, "A1:A3");
  auto l = b.look("A1");
  ASSERT_TRUE(l && l->bar);
  // Measured from the smallest value, 10 would have no length. 0.4 equals 0.1 + 0.9 × 10/30: a
  // share counted from zero, on a scale that starts at a tenth.
  EXPECT_NEAR(l->bar->length, 0.4f, 1e-6);
  EXPECT_EQ(l->bar->color, (Rgb{99, 142, 198}));
  EXPECT_TRUE(l->bar->gradient);
  EXPECT_TRUE(l->hide_value);
  EXPECT_NEAR(b.look("A3")->bar->length, 1.0f, 1e-6);
  Book c;
  c.column({Value(-10.0), Value(10.0)});
  c.add(CfRule{rule::DataBar{CfValueKind{CfValueKind::Min{}}, CfValueKind{CfValueKind::Max{}}, {}, false, true}}, "A1:A2");
  // The smallest value here is negative and gets a bar of no length, not the tenth.
  EXPECT_EQ(c.look("A1")->bar->length, 0.0f);
  EXPECT_FALSE(c.look("A1")->hide_value);
}

TEST(CondFormat, IconSet) {
  Book b;
  b.column({Value(0.0), Value(50.0), Value(100.0)});
  // With no thresholds given, the range is split among the three icons: 0, 50 and 100 percent fall
  // in the first, second and third.
  b.add(CfRule{rule::IconSet{"3Arrows", {}, false, true}}, "A1:A3");
  EXPECT_EQ(b.look("A1")->icon->index, 0u);
  EXPECT_EQ(b.look("A2")->icon->index, 1u);
  EXPECT_EQ(b.look("A3")->icon->index, 2u);
  EXPECT_EQ(b.look("A3")->icon->set, "3Arrows");
  b.sheet().cond_formats.clear();
  // The third field reverses the icons; the last, when false, hides the value.
  b.add(CfRule{rule::IconSet{"3Arrows", {}, true, false}}, "A1:A3");
  EXPECT_EQ(b.look("A1")->icon->index, 2u);
  EXPECT_EQ(b.look("A3")->icon->index, 0u);
  EXPECT_TRUE(b.look("A3")->hide_value);
}

TEST(CondFormat, PriorityStopAndCombining) {
  Book b;
  b.column({Value("abc")});
  model::style::Style first;
  first.font.italic = true;
  model::style::Style second = bold();
  second.fill.pattern = model::style::PatternType::Solid;
  second.num_fmt = model::style::NumFmt::create("0.00");
  second.font.size = 20;
  // Added first but with priority 2, so the rule added after it applies before it.
  b.add(CfRule{rule::ContainsText{"a", second}}, "A1", 2);
  b.add(CfRule{rule::ContainsText{"b", first}}, "A1", 1);
  // Both rules match. The earlier one's settings hold, and the later one adds what it left unset:
  // bold, the fill, and a number format in place of General.
  auto s = *b.look("A1")->combined_style;
  EXPECT_TRUE(s.font.italic);
  EXPECT_TRUE(s.font.bold);
  EXPECT_EQ(s.fill.pattern, model::style::PatternType::Solid);
  EXPECT_EQ(s.num_fmt.code(), "0.00");
  EXPECT_EQ(s.font.size, 11.0f);  // size stays as the first gave it
  // Index 1 is the priority 1 rule; stopping there keeps the bold rule from being reached.
  b.sheet().cond_formats[1].stop_if_true = true;
  s = *b.look("A1")->combined_style;
  EXPECT_FALSE(s.font.bold);
  // A number format other than General is kept.
  b.sheet().cond_formats[1].stop_if_true = false;
  std::get<rule::ContainsText>(b.sheet().cond_formats[1].rule.v).style.num_fmt = model::style::NumFmt::create("0.0");
  EXPECT_EQ(b.look("A1")->combined_style->num_fmt.code(), "0.0");
}

TEST(CondFormat, RelativeFormulas) {
  using engine::cf::relative;
  // The formula is written for B2 and read at C3, so relative parts move one row and one column
  // while "$" parts stay. A shifted formula loses its "="; one with no shift, or one that does not
  // parse, comes back as it was.
  EXPECT_EQ(relative("A1", at("B2"), at("C3")), "B2");
  EXPECT_EQ(relative("=$A$1+A$1", at("B2"), at("C3")), "$A$1+B$1");
  EXPECT_EQ(relative("=A1", at("B2"), at("B2")), "=A1");
  EXPECT_EQ(relative("=1+", at("B2"), at("C3")), "=1+");
}

TEST(CondFormat, Thresholds) {
  Book b;
  b.column({Value(1.0), Value(2.0), Value(3.0), Value(4.0), Value(5.0)});
  engine::cf::RuleStats st;
  st.numbers = {1, 2, 3, 4, 5};
  // The statistics are captured by reference, so emptying the numbers below changes what later
  // calls see.
  auto t = [&](CfValueKind k) { return engine::cf::threshold(b.wb, 0, at("A1"), st, k); };
  EXPECT_EQ(t(CfValueKind{CfValueKind::Min{}}), 1.0);
  EXPECT_EQ(t(CfValueKind{CfValueKind::Max{}}), 5.0);
  // A percent is a share of the span between the extremes: 1 + 0.25 × 4 = 2.
  EXPECT_EQ(t(CfValueKind{CfValueKind::Percent{25}}), 2.0);
  // 0.3 × 4 gives position 1.2 counted from zero, a fifth of the way from 2 to 3.
  EXPECT_EQ(t(CfValueKind{CfValueKind::Percentile{30}}), 2.2);  // position 1.2
  // Past 100 the percentile is held at the largest number.
  EXPECT_EQ(t(CfValueKind{CfValueKind::Percentile{150}}), 5.0);
  st.numbers.clear();
  EXPECT_EQ(t(CfValueKind{CfValueKind::Percentile{50}}), 0.0);
  EXPECT_EQ(t(CfValueKind{CfValueKind::Min{}}), 0.0);
}

}  // namespace cf_test
