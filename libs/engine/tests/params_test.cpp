/*
 * Checks the helpers that turn a command's JSON parameters into typed values, sheet indexes, cells
 * and ranges. Most tests are tables: a row holds the input and either the expected value or the
 * exact error text, and one loop runs them all. The scalar readers answer an absent or wrongly
 * typed key with nullopt, while the sheet, cell and range readers return a result that may carry
 * an error. Those three also take the session, because a sheet or range left out of the parameters
 * comes from the open workbook.
 */
#include "engine/params.h"
#include "test_util.h"

namespace params_test {

using engine_test::Agent;
using engine_test::json;
using namespace engine::cmd;

// A workbook with Sheet2 at index 1 and Q1 '24 at index 2, behind the sheet the agent starts with.
// The last name has a space and an apostrophe, so references to it need quotes and a doubled
// apostrophe.
struct Three : Agent {
  Three() {
    auto& wb = doc().workbook_mut();
    wb.add_sheet(model::sheet::Sheet::create("Sheet2"));
    wb.add_sheet(model::sheet::Sheet::create("Q1 '24"));
    // Cases that name no sheet expect index 0, so the first sheet has to be the active one.
    wb.active_sheet = 0;
  }
};

// Readers convert between number kinds but never from text: -3 reads as -3.0, while "7" is no
// number.
TEST(Params, Scalars) {
  json p = {{"b", true}, {"s", "x"}, {"n", -3}, {"big", 5000000000ull}, {"f", 2.5}, {"digits", "7"}, {"one", 1.0}};
  EXPECT_EQ(bool_param(p, "b"), true);
  EXPECT_EQ(bool_param(p, "s"), std::nullopt);
  EXPECT_EQ(str_param(p, "s"), "x");
  EXPECT_EQ(str_param(p, "missing"), std::nullopt);
  EXPECT_EQ(f64_param(p, "n"), -3.0);
  EXPECT_EQ(f64_param(p, "digits"), std::nullopt);
  // Too large an integer is clamped to the top of the range instead of being dropped.
  EXPECT_EQ(u32_param(p, "big"), 4294967295u);
  // A negative, a fraction, digits in a string, a float with a whole value and a bool are all
  // refused as u32.
  for (const char* k : {"n", "f", "digits", "one", "b"}) EXPECT_EQ(u32_param(p, k), std::nullopt) << k;
  EXPECT_EQ(u32_param(json{{"k", 7}}, "k"), 7u);
  // Parameters that are not an object at all must read as if the key were absent, not throw.
  for (const json& notobj : {json(nullptr), json(3), json::array({1})}) {
    EXPECT_EQ(bool_param(notobj, "b"), std::nullopt);
    EXPECT_EQ(str_param(notobj, "s"), std::nullopt);
  }
}

// The split falls at the last exclamation mark, so `a!b!C3` gives sheet `a!b`. A comma list is
// therefore not cut first: `Sheet1!A1,Sheet2!B2` keeps `Sheet1!A1,Sheet2` as its sheet part.
TEST(Params, SplitSheet) {
  struct Case {
    const char* text;
    std::optional<std::string> sheet;
    const char* ref;
  } cases[] = {
      {"A1:B2", std::nullopt, "A1:B2"},
      {"'My Sheet'!A1:B2", "My Sheet", "A1:B2"},
      {"'It''s'!C3", "It's", "C3"},
      {"a!b!C3", "a!b", "C3"},
      {"''x''!A1", "x", "A1"},
      {"Sheet1!A1,Sheet2!B2", "Sheet1!A1,Sheet2", "B2"},
  };
  for (const auto& c : cases) {
    auto s = split_sheet(c.text);
    EXPECT_EQ(s.sheet, c.sheet) << c.text;
    EXPECT_EQ(s.reference, c.ref) << c.text;
  }
}

// The `sheet` key decides first, then the sheet named in `range` or `cell`, then the active sheet.
// Values such as -1, 1.0, true or null count as absent, but an index past the end, like 99, is an
// error.
TEST(Params, TargetSheet) {
  Three a;
  struct Case {
    json params;
    std::optional<std::size_t> sheet;
    const char* error;
  } cases[] = {
      {json::object(), 0, nullptr},
      {json(nullptr), 0, nullptr},
      {{{"sheet", "SHEET2"}}, 1, nullptr},
      {{{"sheet", 0}}, 0, nullptr},
      {{{"sheet", 2}}, 2, nullptr},
      {{{"sheet", 1.0}, {"range", "Sheet2!A1"}}, 1, nullptr},
      {{{"sheet", -1}}, 0, nullptr},
      {{{"sheet", true}, {"cell", "sheet2!B1"}}, 1, nullptr},
      {{{"sheet", nullptr}}, 0, nullptr},
      {{{"sheet", 99}}, std::nullopt, "invalid parameters for `sheet`: no such sheet"},
      {{{"sheet", "Nope"}}, std::nullopt, "invalid parameters for `sheet`: no sheet named `Nope`"},
      {{{"range", "'Q1 ''24'!A1"}}, 2, nullptr},
      {{{"range", "Nope!A1"}}, std::nullopt, "invalid parameters for `range`: no sheet named `Nope`"},
      {{{"cell", "Nope!A1"}}, std::nullopt, "invalid parameters for `range`: no sheet named `Nope`"},
      {{{"range", 5}, {"cell", "Sheet2!A1"}}, 1, nullptr},
      // "sheet" and the sheet named in the reference must agree.
      {{{"sheet", "Sheet2"}, {"range", "sheet2!A1"}}, 1, nullptr},
      {{{"sheet", "Sheet2"}, {"range", "A1:B2"}}, 1, nullptr},
      {{{"sheet", "Sheet2"}, {"range", "Sheet1!A1:B2"}},
       std::nullopt,
       "invalid parameters for `range`: `Sheet1!A1:B2` for `range` names a sheet other than the one this command works on"},
      {{{"sheet", 0}, {"cell", "Nope!A1"}},
       std::nullopt,
       "invalid parameters for `cell`: `Nope!A1` for `cell` names a sheet other than the one this command works on"},
  };
  for (const auto& c : cases) {
    auto r = target_sheet(a.session, c.params);
    if (c.sheet) {
      // The streamed text is evaluated only on failure, so error() is not touched when the result
      // holds a value.
      ASSERT_TRUE(r) << c.params.dump() << " " << r.error().text();
      EXPECT_EQ(*r, *c.sheet) << c.params.dump();
    } else {
      ASSERT_FALSE(r) << c.params.dump();
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  // The missing workbook is reported before the sheet name is looked up.
  engine::Session none;
  EXPECT_EQ(target_sheet(none, {{"sheet", "Nope"}}).error().text(), "no workbook open");
}

// The result has two layers: the outer one tells success from error, the inner one tells a given
// cell from an absent one. Surrounding spaces are not trimmed, and a sheet prefix must match the
// sheet index passed in.
TEST(Params, CellParam) {
  Three a;
  struct Case {
    json value;
    std::size_t sheet;
    std::optional<std::string> cell;  // empty string: absent
    const char* error;
  } cases[] = {
      {"B3", 0, "B3", nullptr},
      {"b3", 0, "B3", nullptr},
      {"$B$3", 0, "B3", nullptr},
      {nullptr, 0, "", nullptr},
      {"Sheet2!B3", 1, "B3", nullptr},
      {"B3:C4", 0, std::nullopt, "invalid parameters for `cell`: invalid cell reference `B3:C4` for `at`"},
      {" B3", 0, std::nullopt, "invalid parameters for `cell`: invalid cell reference ` B3` for `at`"},
      {"B3 ", 0, std::nullopt, "invalid parameters for `cell`: invalid cell reference `B3 ` for `at`"},
      {7, 0, std::nullopt, "invalid parameters for `cell`: invalid cell reference `7` for `at`"},
      {json::array({"A1"}), 0, std::nullopt, "invalid parameters for `cell`: invalid cell reference `[\"A1\"]` for `at`"},
      {"Sheet2!B3", 0, std::nullopt,
       "invalid parameters for `cell`: `Sheet2!B3` for `at` names a sheet other than the one this command works on"},
      {"Nope!B3", 1, std::nullopt,
       "invalid parameters for `cell`: `Nope!B3` for `at` names a sheet other than the one this command works on"},
  };
  for (const auto& c : cases) {
    // The key here is `at`, yet the messages start with `cell`; the key itself is quoted at the
    // end.
    auto r = cell_param_on(a.session, json{{"at", c.value}}, "at", c.sheet);
    if (c.cell) {
      ASSERT_TRUE(r) << c.value.dump() << " " << r.error().text();
      if (c.cell->empty())
        EXPECT_FALSE(*r);
      else
        EXPECT_EQ((*r)->a1(), *c.cell);
    } else {
      ASSERT_FALSE(r) << c.value.dump();
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  EXPECT_FALSE(*cell_param(a.session, json::object(), "cell"));
  EXPECT_EQ((*cell_param(a.session, {{"cell", "Sheet1!C1"}}, "cell"))->a1(), "C1");
}

// List order and duplicates are kept, and reversed corners are put in order, so `B2:A1` becomes
// `A1:B2`. An empty piece between or after commas is an error, not skipped.
TEST(Params, TargetRanges) {
  Agent a;
  // What the case without parameters falls back to.
  a.doc().selection.ranges = {engine_test::rng("B2:C3"), engine_test::rng("E5")};
  struct Case {
    json params;
    std::vector<std::string> ranges;
    const char* error;
  } cases[] = {
      {json::object(), {"B2:C3", "E5"}, nullptr},
      {{{"range", "A1:B2, D4"}}, {"A1:B2", "D4"}, nullptr},
      {{{"range", "Sheet1!B2:A1,A:C"}}, {"A1:B2", "A:C"}, nullptr},
      {{{"range", 4}, {"cell", "C7"}}, {"C7"}, nullptr},
      {{{"range", "A1,A1"}}, {"A1", "A1"}, nullptr},
      {{{"range", "A1,,B2"}}, {}, "invalid parameters for `range`: not a range: ``"},
      {{{"range", "A1:B2,"}}, {}, "invalid parameters for `range`: not a range: ``"},
      {{{"range", "A1, zz"}}, {}, "invalid parameters for `range`: not a range: ` zz`"},
  };
  for (const auto& c : cases) {
    auto r = target_ranges(a.session, c.params);
    if (!c.error) {
      ASSERT_TRUE(r) << c.params.dump() << " " << r.error().text();
      std::vector<std::string> got;
      for (auto x : *r) got.push_back(x.a1());
      EXPECT_EQ(got, c.ranges) << c.params.dump();
    } else {
      ASSERT_FALSE(r) << c.params.dump();
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  engine::Session none;
  // An explicit range needs no workbook; only the fallback to the selection does.
  EXPECT_TRUE(target_ranges(none, {{"range", "A1"}}));
  EXPECT_EQ(target_ranges(none, json::object()).error().text(), "no workbook open");
}

// Case, spaces, hyphens, underscores and apostrophes don't matter in the accepted spellings.
// `mode` wins over `anchorMode`, which is read when `mode` is not a string.
TEST(Params, AnchorMode) {
  using model::features::AnchorMode;
  struct Case {
    json params;
    std::optional<AnchorMode> mode;
  } cases[] = {
      {{{"mode", "Move and size"}}, AnchorMode::MoveAndSize},
      {{{"mode", "two_cell"}}, AnchorMode::MoveAndSize},
      {{{"mode", "Don't move or size with cells"}}, AnchorMode::Absolute},
      {{{"mode", "None"}}, AnchorMode::Absolute},
      {{{"mode", "move-but-don't size"}}, AnchorMode::MoveOnly},
      {{{"mode", "Move and size with cells"}}, std::nullopt},
      {{{"mode", "oneCell"}, {"anchorMode", "absolute"}}, AnchorMode::MoveOnly},
      {{{"mode", 3}, {"anchorMode", "absolute"}}, AnchorMode::Absolute},
      {json::object(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(anchor_mode_param(c.params), c.mode) << c.params.dump();
}

TEST(Params, BadBuildsInvalidParams) {
  EXPECT_EQ(bad("data.sort", "missing `key`").text(), "invalid parameters for `data.sort`: missing `key`");
}

}  // namespace params_test
