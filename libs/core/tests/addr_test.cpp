/*
 * Checks the conversion between A1-style addresses and zero-based row and column numbers, for
 * single cells, address prefixes, ranges and the JSON form of a range. Most tests walk a table
 * that pairs a text with its expected result, and failing rows print their text. The limits
 * exercised are column XFD and row 1048576, the last ones accepted.
 */
#include "core/addr.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.h"

namespace addr_test {

using core::addr::CellRef;
using core::addr::RangeRef;

// The pairs sit where the letter count grows: 26 single letters fill columns 0 to 25, and 676
// pairs fill 26 to 701, so 702 starts at AAA. Each pair is checked in both directions.
TEST(Addr, ColumnLetters) {
  const std::pair<std::uint32_t, const char*> rows[] = {{0, "A"},    {25, "Z"},    {26, "AA"},   {51, "AZ"},
                                                        {52, "BA"},  {701, "ZZ"},  {702, "AAA"}, {16383, "XFD"}};
  for (auto [c, s] : rows) {
    EXPECT_EQ(core::addr::col_to_letters(c), s);
    EXPECT_EQ(core::addr::letters_to_col(s), c);
  }
  EXPECT_EQ(core::addr::col_to_letters(4294967295u), "MWLQKWV");  // no upper bound on printing
}

// The whole text must be an address, so a trailing space fails. Leading zeros are accepted up to
// seven digits in total: A0000001 parses and A00000001 does not.
TEST(Addr, CellParse) {
  struct Row { const char* text; bool ok; std::uint32_t row, col; };
  const Row rows[] = {
      {"A1", true, 0, 0},     {"$b$2", true, 1, 1}, {"XFD1048576", true, 1048575, 16383},
      {"A0000001", true, 0, 0}, {"XFE1", false},    {"A0", false}, {"A1048577", false}, {"AAAA1", false},
      {"1A", false},          {"A1 ", false},       {"", false},   {"$", false}, {"A", false}, {"A00000001", false},
  };
  for (const auto& r : rows) {
    auto c = CellRef::parse(r.text);
    EXPECT_EQ(c.has_value(), r.ok) << r.text;
    if (c && r.ok) {
      // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
      // comma inside the braces.
      EXPECT_EQ(*c, (CellRef{r.row, r.col})) << r.text;
    }
  }
}

TEST(Addr, A1Prefix) {
  auto p = core::addr::parse_a1_prefix("A1:B2");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->rest, ":B2");
  EXPECT_FALSE(p->col_abs);
  auto q = core::addr::parse_a1_prefix("$A$1");
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->col_abs && q->row_abs);
  auto r = core::addr::parse_a1_prefix("A$1(");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->col_abs);
  EXPECT_TRUE(r->row_abs);
  EXPECT_EQ(r->rest, "(");
  auto s = core::addr::parse_a1_prefix("B10485761");  // an eighth digit is left unread
  ASSERT_TRUE(s);
  EXPECT_EQ(s->row, 1048575u);
  EXPECT_EQ(s->rest, "1");
}

// Corners may come in either order, dollar signs are dropped in printing, and a null canonical
// text means that parsing must fail. A one-cell range prints as the cell alone, while "5:5" keeps
// both ends because it is a whole row.
TEST(Addr, RangeParseAndPrint) {
  struct Row { const char* text; const char* canonical; };
  const Row rows[] = {
      {"  A1:B2 ", "A1:B2"}, {"B2:A1", "A1:B2"},   {"B3:A1", "A1:B3"},   {"A:C", "A:C"},  {"$A:$C", "A:C"},
      {"c:a", "A:C"},        {"3:1", "1:3"},       {"$1:$3", "1:3"},     {"5:5", "5:5"},  {"B:B", "B:B"},
      {"b2", "B2"},          {"A1:XFD1048576", "A1:XFD1048576"},         {"$a$1:$b$2", "A1:B2"},
      {"+2:3", "2:3"},       {"A1:A1", "A1"},
      {"A1:B2:C3", nullptr}, {"A1:B", nullptr},    {"0:1", nullptr},     {"1:1048577", nullptr},
      {"A:XFE", nullptr},    {"", nullptr},        {"-1:2", nullptr},    {"A1:", nullptr},
  };
  for (const auto& r : rows) {
    auto g = RangeRef::parse(r.text);
    EXPECT_EQ(g.has_value(), r.canonical != nullptr) << r.text;
    if (g && r.canonical) {
      EXPECT_EQ(g->a1(), r.canonical) << r.text;
    }
  }
  auto whole = RangeRef::parse("A:C");
  EXPECT_EQ(whole->start, (CellRef{0, 0}));
  // A column range is stored with real corners, so A:C ends at the last row rather than carrying a
  // marker.
  EXPECT_EQ(whole->end, (CellRef{core::addr::kLastRow, 2}));
}

TEST(Addr, Json) {
  nlohmann::ordered_json j = RangeRef{{1, 2}, {3, 4}};
  // Comparing the dumped string also fixes the key order, which ordered_json keeps as inserted.
  EXPECT_EQ(j.dump(), R"({"start":{"row":1,"col":2},"end":{"row":3,"col":4}})");
  auto back = core::addr::range_from_json(j);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (RangeRef{{1, 2}, {3, 4}}));
  EXPECT_FALSE(core::addr::range_from_json(nlohmann::ordered_json::parse(R"({"start":1})")));
}

}  // namespace addr_test
