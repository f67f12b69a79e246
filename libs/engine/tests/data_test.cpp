/*
 * Checks the helpers that data commands share: choosing the range to work on, guessing whether its
 * top row is a header, and reading a column parameter. They are called directly, with an Agent
 * supplying the session, sheet and styles. The last test compares two command names that must give
 * the same outcome.
 */
#include "cmd/data_parts.h"
#include "model/features.h"
#include "test_util.h"

namespace data_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;
using core::addr::RangeRef;

// A refusal is recorded as a failure and yields a default range, so the caller's comparison still
// runs without reading an empty result.
RangeRef range_of(Agent& a, const json& params = json::object()) {
  auto r = engine::cmd::data::data_range(a.session, params);
  EXPECT_TRUE(r.has_value());
  return r ? *r : RangeRef{};
}

TEST(DataRange, OrderOfChoices) {
  Agent a;
  a.ok("range.setValues", {{"range", "B2"}, {"values", json::parse(R"([["h1", "h2"], [1, 2], [3, 4]])")}});
  a.ok("selection.set", {{"range", "C3"}});
  EXPECT_EQ(range_of(a), rng("B2:C4"));  // the current region
  a.ok("selection.set", {{"range", "A1:Z100"}});
  EXPECT_EQ(range_of(a), rng("B2:C4"));  // cut back to the used range
  a.ok("selection.set", {{"range", "F10:G12"}});
  EXPECT_EQ(range_of(a), rng("F10:G12"));  // wholly outside: unchanged
  // A range parameter wins over the selection and is taken as given, even past the used cells,
  // which end at C4.
  EXPECT_EQ(range_of(a, {{"range", "C3:F20"}}), rng("C3:F20"));
  EXPECT_FALSE(engine::cmd::data::data_range(a.session, {{"range", "bad"}}));
}

TEST(DataRange, EmptySheetAndTables) {
  Agent a;
  a.ok("selection.set", {{"range", "B2:C3"}, {"active", "B2"}});
  // With no cells to work from, the selection of four cells comes down to B2 alone.
  EXPECT_EQ(range_of(a), rng("B2"));
  model::features::Table t;
  t.name = "T";
  t.range = rng("A1:C6");
  t.header_row = true;
  t.totals_row = true;
  a.sheet_mut().tables.push_back(t);
  a.ok("selection.set", {{"range", "B3"}});
  // The sheet has no values, so the answer comes from the table itself, less its totals row 6.
  EXPECT_EQ(range_of(a), rng("A1:C5"));
  a.sheet_mut().tables[0].range = rng("A1:C2");  // header and totals only
  a.ok("selection.set", {{"range", "B2"}});
  // Dropping the totals row here would leave the header alone, so the table's whole range is kept.
  EXPECT_EQ(range_of(a, json::object()), rng("A1:C2"));
}

TEST(GuessHeader, Votes) {
  struct Case {
    json rows;
    bool bold_top;
    bool bold_below;
    bool header;
  };
  const Case cases[] = {
      {json::parse(R"([["Name", "Qty"], ["a", 1]])"), false, false, true},  // text over a number
      {{{1, 2}, {3, 4}}, false, false, false},
      {{{1, 2}, {3, 4}}, true, false, true},               // bold over plain
      {{{1, 2}, {3, 4}}, true, true, false},               // bold over bold
      {json::parse(R"([["a", "b"], ["c", "d"]])"), false, false, false},  // text over text
      {json::parse(R"([["a", "b"]])"), true, false, false},                 // one row
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("range.setValues", {{"range", "A1"}, {"values", c.rows}});
    auto& wb = a.doc().workbook_mut();
    auto bold = wb.styles.derive(0, [](model::style::Style& s) { s.font.bold = true; });
    auto* s = wb.sheet_mut(0);
    // Only column A is styled, so one bold cell over a plain one is enough to make the numeric
    // rows count as having a header.
    if (c.bold_top) s->set_style(at("A1"), bold);
    if (c.bold_below) s->set_style(at("A2"), bold);
    RangeRef r{at("A1"), {static_cast<std::uint32_t>(c.rows.size() - 1), 1}};
    EXPECT_EQ(engine::cmd::data::guess_header(a.wb().styles, a.sheet(), r), c.header) << c.rows.dump();
  }
}

TEST(ColumnName, Rules) {
  using engine::cmd::data::column_name;
  struct Case {
    json value;
    std::optional<std::uint32_t> col;
  };
  // Letters name a sheet column whatever the second argument: AB is 1 * 26 + 2, less 1 for
  // counting from 0, so 27. Whole numbers are offsets from that argument, so 2 gives 3 + 2 = 5.
  // XFD is the last column, so XFE gives nothing.
  const Case cases[] = {
      {"$ab", 27},     {"A", 0},        {"XFD", 16383}, {"XFE", std::nullopt}, {"A1", std::nullopt},
      {"", std::nullopt}, {"AAAA", std::nullopt}, {2, 5},  {0, 3},  {-1, std::nullopt},
      {2.5, std::nullopt}, {true, std::nullopt}, {json(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(column_name(c.value, 3), c.col) << c.value.dump();
}

TEST(DataModule, FlashFillPassesOnTheEditCommand) {
  Agent a;
  // Whether flash fill succeeds on an empty sheet doesn't matter here, only that both names agree
  // on it and on the error.
  auto direct = a.session.run("edit.flashFill", json::object());
  auto through = a.session.run("data.flashFill", json::object());
  ASSERT_EQ(direct.has_value(), through.has_value());
  if (!direct) {
    EXPECT_EQ(direct.error(), through.error());
  }
}

}  // namespace data_test
