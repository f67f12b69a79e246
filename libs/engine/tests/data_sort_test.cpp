/*
 * Checks the sort commands by writing small ranges, sorting them and reading back where every
 * row's content ended up. Many tests carry an extra column, of letters or original row numbers,
 * that is not a sort key and so shows which row went where and whether ties kept their order.
 * Other tests place formulas, notes, row settings or floating objects on the sheet first and check
 * that they follow their rows. Refusals are checked by comparing the whole workbook with a copy
 * taken before the command. The last test compares the sort with a simple pairwise ordering on
 * random data.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <numeric>
#include <random>

#include "model/features.h"
#include "test_util.h"

namespace data_sort_test {

using engine_test::Agent;
using engine_test::at;
using engine_test::json;
using engine_test::rng;
using core::addr::RangeRef;

// The values of a range, row by row, flattened.
json flat(Agent& a, std::string_view range) {
  // Reads through the sheet.read command, so blanks come back as null and errors as an object with
  // an `error` key. A1:B2 gives A1, B1, A2, B2 in that order.
  json out = json::array();
  const json read = a.ok("sheet.read", {{"range", std::string(range)}});
  for (const auto& row : read["values"])
    for (const auto& v : row) out.push_back(v);
  return out;
}

// range.setValues takes an array of rows, so each value is wrapped in a row of its own: 2, 1
// becomes [[2],[1]].
json column(std::initializer_list<json> values) {
  json rows = json::array();
  for (const auto& v : values) rows.push_back(json::array({v}));
  return rows;
}

// A1:A{n}
std::string fmt_range(std::size_t n) { return "A1:A" + std::to_string(n); }

// The header flag is sent even when false, so by default the first row is sorted as data and no
// test using this helper depends on header detection.
json sort_keys(json keys, std::string_view range, bool header = false) {
  return {{"range", std::string(range)}, {"header", header}, {"keys", std::move(keys)}};
}

TEST(Sort, MixedKindsBothDirections) {
  const json na = {{"error", "#N/A"}};
  for (bool desc : {false, true}) {
    Agent a;
    a.ok("range.setValues", {{"range", "A1"}, {"values", column({10, "b", true, "#N/A", nullptr, 2, "A"})}});
    auto r = a.ok("data.sort", sort_keys({{{"column", "A"}, {"order", desc ? "desc" : "asc"}}}, "A1:A7"));
    EXPECT_EQ(r, (json{{"sorted", "A1:A7"}}));
    // Ascending runs numbers, texts, logicals, errors. Descending turns that round, except that
    // the blank stays last both ways.
    json want = desc ? json::array({na, true, "b", "A", 10.0, 2.0, nullptr})
                     : json::array({2.0, 10.0, "A", "b", true, na, nullptr});
    EXPECT_EQ(flat(a, "A1:A7"), want) << desc;
  }
}

TEST(Sort, ErrorsTieAndKeepTheirOrder) {
  for (const char* order : {"asc", "desc"}) {
    Agent a;
    // Column B records the original order. Different errors count as equal, and a descending sort
    // must not reverse equal rows, so B reads 1, 2 in both directions.
    a.ok("range.setValues", {{"range", "A1"}, {"values", json::parse(R"([["#N/A", 1], ["#DIV/0!", 2]])")}});
    a.ok("data.sort", sort_keys({{{"column", "A"}, {"order", order}}}, "A1:B2"));
    EXPECT_EQ(flat(a, "B1:B2"), json::parse("[1,2]")) << order;
  }
}

TEST(Sort, MatchCase) {
  struct Case {
    json in;
    bool match_case;
    const char* order;
    json out;
  };
  // Without match case "B" and "b" tie and keep their input order; with it the lower-case letter
  // comes first when ascending. The first differing letter decides, so "aB" goes before "Ab"
  // although its second letter is a capital.
  const Case cases[] = {
      {column({"b", "B", "a"}), false, "asc", {"a", "b", "B"}},
      {column({"b", "B", "a"}), true, "asc", {"a", "b", "B"}},
      {column({"B", "b"}), true, "asc", {"b", "B"}},
      {column({"B", "b"}), false, "asc", {"B", "b"}},
      {column({"b", "B"}), true, "desc", {"B", "b"}},
      {column({"APPLE", "apple", "Apple"}), true, "asc", {"apple", "Apple", "APPLE"}},
      {column({"Ab", "aB"}), true, "asc", {"aB", "Ab"}},
  };
  for (const auto& c : cases) {
    Agent a;
    a.ok("range.setValues", {{"range", "A1"}, {"values", c.in}});
    json params = sort_keys({{{"column", "A"}, {"order", c.order}}}, fmt_range(c.in.size()));
    params["matchCase"] = c.match_case;
    a.ok("data.sort", params);
    EXPECT_EQ(flat(a, fmt_range(c.in.size())), c.out) << c.in.dump() << c.match_case << c.order;
  }
}

TEST(Sort, CustomList) {
  for (bool desc : {false, true}) {
    Agent a;
    a.ok("range.setValues", {{"range", "A1"}, {"values", column({"high", "Low", "medium", "Other", 5})}});
    // List entries match without regard to case, so "high" takes the place of "High", and the
    // number 3 in the list does no harm. "Other" and 5 are not listed: they tie behind the listed
    // values and keep their order, where a plain sort would put 5 first. Descending moves them to
    // the front, still with "Other" before 5.
    a.ok("data.sort", sort_keys({{{"column", "A"},
                                  {"order", desc ? "desc" : "asc"},
                                  {"customList", {"High", "Medium", 3, "Low"}}}},
                                "A1:A5"));
    json want = desc ? json::array({"Other", 5.0, "Low", "medium", "high"})
                     : json::array({"high", "medium", "Low", "Other", 5.0});
    EXPECT_EQ(flat(a, "A1:A5"), want) << desc;
  }
}

TEST(Sort, KeyReadingRules) {
  Agent a;
  // The letters in column B travel with the numbers and show the row order after each sort. The
  // sorts below run one after another on the same sheet, so each starts from the previous result.
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{3, "c"}, {1, "a"}, {2, "b"}}}});
  // DESC in capitals is ascending; a meaningless "by" ties every pair.
  a.ok("data.sort", sort_keys({{{"column", "$a"}, {"order", "DESC"}}}, "A1:B3"));
  EXPECT_EQ(flat(a, "B1:B3"), json::parse(R"(["a","b","c"])"));
  auto before = a.doc().workbook;
  a.ok("data.sort", sort_keys({{{"column", 1}, {"by", "bold"}}}, "A1:B3"));
  EXPECT_EQ(a.doc().workbook, before);  // nothing changed
  // Elements that are not key objects are skipped; a number counts from the range.
  a.ok("data.sort", sort_keys({7, {{"column", 1}, {"order", "desc"}}}, "A1:B3"));
  EXPECT_EQ(flat(a, "B1:B3"), json::parse(R"(["c","b","a"])"));
}

// A key that names no column is refused with its name, whatever level it is on, and
// nothing is sorted: sorting by the other levels alone is not what was asked.
TEST(Sort, KeysThatAreNotColumnsAreRefused) {
  // A column given as text must be column letters, so "3" is refused although the number 3 would
  // be read as an offset. With `columns` set the sort runs across, and its keys must name rows
  // instead.
  const struct {
    json keys;
    bool columns;
    std::string message;
  } cases[] = {
      {{{{"column", "3"}}}, false, "not a column: `3`"},
      {{{{"column", "9"}}, {{"column", "B"}, {"order", "desc"}}}, false, "not a column: `9`"},
      {{{{"column", "B"}, {"order", "desc"}}, {{"column", "AAAA"}}}, false, "not a column: `AAAA`"},
      {{{{"column", 2.5}}}, false, "not a column: `2.5`"},
      {{{{"column", "A1"}}}, false, "not a column: `A1`"},
      {{{{"order", "desc"}}}, false, "a sort key names no column"},
      {{{{"column", "7x"}}}, true, "not a row: `7x`"},
      {{{{"row", -1}}}, true, "a sort key names no row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.dump());
    Agent a;
    a.ok("range.setValues", {{"range", "A1"}, {"values", {{3, "c"}, {1, "a"}, {2, "b"}}}});
    auto before = a.doc().workbook;
    json params = sort_keys(c.keys, "A1:B3");
    if (c.columns) params["orientation"] = "columns";
    const std::string error = a.fails("data.sort", params);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(a.doc().workbook, before);
    // An empty key list opens the sort dialog; a bad key must end in an error and not fall back to
    // that.
    EXPECT_TRUE(a.session.ui_requests.empty());  // refused, not asked again
  }
}

TEST(Sort, LevelLimitAndKeysOutsideTheRange) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", column({2, 1})}});
  json keys = json::array();
  for (int i = 0; i < 65; ++i) keys.push_back({{"column", "A"}});
  EXPECT_NE(a.fails("data.sort", sort_keys(keys, "A1:A2")).find("too many sort levels (64 max)"), std::string::npos);
  // Dropping one key leaves exactly 64, the most allowed. The six texts added next make 70
  // elements, but only key objects count towards the limit, so the sort goes through.
  keys.erase(keys.begin());
  for (int i = 0; i < 6; ++i) keys.push_back("not a key");
  a.ok("data.sort", sort_keys(keys, "A1:A2"));
  EXPECT_EQ(flat(a, "A1:A2"), json::parse("[1,2]"));
  // A key column that does not move with the rows is refused, and nothing changes.
  a.ok("range.setValues", {{"range", "C1"}, {"values", column({1, 2})}});
  auto before = a.doc().workbook;
  EXPECT_NE(a.fails("data.sort", sort_keys({{{"column", "C"}, {"order", "desc"}}}, "A1:A2")).find("outside"),
            std::string::npos);
  EXPECT_EQ(a.doc().workbook, before);
}

TEST(Sort, WithoutKeysAsksForTheDialog) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", column({"Name", "b", "a"})}});
  auto before = a.doc().workbook;
  // With no keys to sort by, the command succeeds with a null result, changes nothing and leaves a
  // request for the user interface that carries the range along.
  EXPECT_EQ(a.ok("data.sort", {{"range", "A1:A3"}, {"keys", json::array()}}), json());
  EXPECT_EQ(a.doc().workbook, before);
  ASSERT_EQ(a.session.ui_requests.size(), 1u);
  const auto* open = std::get_if<engine::UiRequest::OpenDialog>(&a.session.ui_requests[0].v);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->dialog, "sort");
  EXPECT_EQ(*open->params, (json{{"header", false}, {"range", "A1:A3"}}));
}

TEST(Sort, HeaderStaysOnTop) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::parse(R"([["Name", "Qty"], ["b", 2], ["a", 1]])")}});
  // One selected cell is enough: the sort grows to the block around it and leaves the header row
  // out, hence A2:B3 in the reply.
  a.ok("selection.set", {{"range", "A2"}});
  EXPECT_EQ(a.ok("data.sortAscending"), (json{{"sorted", "A2:B3"}}));
  EXPECT_EQ(flat(a, "A1:A3"), json::parse(R"(["Name","a","b"])"));
  // A numeric column is an offset from the first column of the range, so 1 means B, the
  // quantities.
  EXPECT_EQ(a.ok("data.sortDescending", {{"column", 1}}), (json{{"sorted", "A2:B3"}}));
  EXPECT_EQ(flat(a, "B1:B3"), json::parse(R"(["Qty",2,1])"));
  // An explicit false overrides header detection, and "Name" is sorted among the data, after "b".
  a.ok("data.sort", sort_keys({{{"column", "A"}}}, "A1:B3", false));
  EXPECT_EQ(flat(a, "A1:A3"), json::parse(R"(["a","b","Name"])"));
}

TEST(Sort, QuickSortClampsTheColumn) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 1, 3, 9}, {2, 2, 1, 8}, {3, 3, 2, 7}}}});
  // Z lies beyond the range and is pulled back to its last column, D. Unlike data.sort, which
  // refuses a key outside the range, the quick sort goes ahead.
  a.ok("data.sortAscending", {{"range", "A1:D3"}, {"column", "Z"}});
  EXPECT_EQ(flat(a, "D1:D3"), json::parse("[7,8,9]"));
  a.ok("data.sortDescending", {{"range", "A1:D3"}, {"column", 2}});
  EXPECT_EQ(flat(a, "C1:C3"), json::parse("[3,2,1]"));
}

TEST(Sort, MergedCellsRefuse) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{3, 1, 1}, {2, 2, 2}, {1, 3, 3}}}});
  // A merge outside the sorted range does not get in the way. The one added later, B3:C3, lies
  // inside it and makes the same kind of sort fail.
  a.sheet_mut().merges.push_back(rng("F1:G1"));
  a.ok("data.sort", sort_keys({{{"column", "A"}}}, "A1:C3"));
  a.sheet_mut().merges.push_back(rng("B3:C3"));
  EXPECT_EQ(a.fails("data.sort", sort_keys({{{"column", "A"}, {"order", "desc"}}}, "A1:C3")),
            "To do this, all the merged cells need to be the same size.");
}

TEST(Sort, FormulasShiftWithTheirRows) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{5, "x"}, {1, "=A2*2"}, {3, "=$A$2*2"}, {4, "y"}, {2, "z"}}}});
  a.ok("data.sort", sort_keys({{{"column", "A"}, {"order", "desc"}}}, "A1:B5"));
  // Row 2 (value 1) moves to row 5; row 3 (value 3) to row 3.
  EXPECT_EQ(a.cell("B5")->formula->text(), "A5*2");
  EXPECT_EQ(a.cell("B3")->formula->text(), "$A$2*2");
  EXPECT_EQ(a.value("B5"), core::value::Value(2.0));
  EXPECT_EQ(a.value("B3"), core::value::Value(8.0));  // A2 now holds 4
}

// Records keep every column together, and equal keys keep their order.
TEST(Sort, PropertyRecordsStayWholeAndStable) {
  // The fixed seed makes a failing round repeatable. The two keys allow only 4 * 3 = 12
  // combinations for up to 40 rows, so ties are common and the id column tests that they stay in
  // order.
  std::mt19937 rng_(12345);
  for (int round = 0; round < 20; ++round) {
    Agent a;
    const int n = 1 + static_cast<int>(rng_() % 40);
    json rows = json::array();
    std::vector<std::tuple<int, int, int>> records;  // key1, key2, id
    for (int i = 0; i < n; ++i) {
      int k1 = static_cast<int>(rng_() % 4), k2 = static_cast<int>(rng_() % 3);
      records.emplace_back(k1, k2, i);
      // The texts stand for 0, 1 and 2 in that order only when case is ignored; by character code
      // "B" would come before "a". The model below relies on this when it compares the plain
      // numbers.
      rows.push_back({k1, k2 == 0 ? json("a") : k2 == 1 ? json("B") : json("c"), i});
    }
    a.ok("range.setValues", {{"range", "A1"}, {"values", rows}});
    const std::string range = "A1:C" + std::to_string(n);
    bool desc = rng_() % 2;
    a.ok("data.sort", sort_keys({{{"column", "A"}, {"order", desc ? "desc" : "asc"}}, {{"column", "B"}}}, range));
    auto got = a.ok("sheet.read", {{"range", range}})["values"];
    // The direction applies to the first key alone, since the second key names no order and so
    // sorts ascending. Rows equal on both keys compare as equal, which leaves them to the stable
    // sort.
    std::stable_sort(records.begin(), records.end(), [&](const auto& x, const auto& y) {
      if (std::get<0>(x) != std::get<0>(y)) return desc ? std::get<0>(x) > std::get<0>(y) : std::get<0>(x) < std::get<0>(y);
      return std::get<1>(x) < std::get<1>(y);
    });
    ASSERT_EQ(got.size(), records.size());
    for (int i = 0; i < n; ++i) {
      const auto& [k1, k2, id] = records[i];
      EXPECT_EQ(got[i][0], double(k1));
      EXPECT_EQ(got[i][1], k2 == 0 ? json("a") : k2 == 1 ? json("B") : json("c"));
      EXPECT_EQ(got[i][2], double(id)) << "round " << round << " row " << i;
    }
  }
}

TEST(Sort, RowSettingsAndHiddenFlagsMoveWithTheirRows) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", column({3, 1, 2})}});
  {
    auto& s = a.sheet_mut();
    model::features::LineInfo tall;
    tall.size = 40;
    tall.custom = true;
    tall.hidden = true;
    s.rows.set(0, tall);  // the row of 3
  }
  // The range covers only column A, yet the settings of the whole row move: the largest value, 3,
  // goes from index 0 to index 2 with its height and hidden flag. Being hidden does not keep a row
  // out of the sort.
  a.ok("data.sort", sort_keys({{{"column", "A"}}}, "A1:A3"));
  const auto& rows = a.sheet().rows;
  ASSERT_TRUE(rows.contains(2));
  EXPECT_EQ(rows.get(2).size, 40.0f);
  EXPECT_TRUE(rows.get(2).hidden);
  EXPECT_FALSE(a.sheet().is_row_hidden(0));
}

TEST(Sort, NotesLinksAndRulesMoveWithTheirRows) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{3, "c"}, {1, "a"}, {2, "b"}}}});
  {
    auto& s = a.sheet_mut();
    s.comments[at("B1")] = model::features::Comment{"Ann", "on c", {}, false, false, false, {}};
    s.hyperlinks[at("B2")] = model::features::Hyperlink{"https://a.example", std::nullopt};
    model::features::Validation v;
    v.ranges = {rng("B3"), rng("D1:D3")};
    s.validations.push_back(v);
    model::features::CondFormat cf;
    cf.ranges = {rng("A1:B3")};  // covers every row alike: unchanged
    s.cond_formats.push_back(cf);
  }
  // Row 1 goes to row 3, row 2 to row 1 and row 3 to row 2, so the note on B1 must end on B3 and
  // the link on B2 on B1.
  a.ok("data.sort", sort_keys({{{"column", "A"}}}, "A1:B3"));
  EXPECT_EQ(flat(a, "B1:B3"), json::parse(R"(["a","b","c"])"));
  const auto& s = a.sheet();
  EXPECT_TRUE(s.comments.contains(at("B3")));
  EXPECT_EQ(s.comments.size(), 1u);
  EXPECT_TRUE(s.hyperlinks.contains(at("B1")));
  // Only the B3 part of the rule moves, to B2. D1:D3 lies outside the sorted columns and keeps its
  // place; the comparison also fixes the order of the ranges, with the untouched one first.
  EXPECT_EQ(s.validations[0].ranges, (std::vector<RangeRef>{rng("D1:D3"), rng("B2")}));
  EXPECT_EQ(s.cond_formats[0].ranges, std::vector<RangeRef>{rng("A1:B3")});
}

TEST(Sort, ColumnSort) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"k", 3, 1, 2}, {"v", "=B1", "c", "d"}}}});
  // Sorting across, the header is the first column, so A stays put. A row key is the row's own
  // number and not an offset: row 1 holds 3, 1, 2, while row 2 would have left the columns as they
  // were.
  a.ok("data.sort", {{"range", "A1:D2"}, {"orientation", "columns"}, {"header", true}, {"keys", {{{"row", 1}}}}});
  EXPECT_EQ(flat(a, "A1:D1"), json::parse(R"(["k",1,2,3])"));
  EXPECT_EQ(a.cell("D2")->formula->text(), "D1");  // only the column part shifts
  // A key row outside the range is refused.
  EXPECT_NE(a.fails("data.sort", {{"range", "A1:D2"}, {"orientation", "columns"}, {"keys", {{{"row", 5}}}}}).find("outside"),
            std::string::npos);
}

TEST(Sort, FloatingObjectsFollowTheirRows) {
  Agent a;
  json rows = json::array();
  // Row r holds 11 - r from row 2 on, with 0 in row 1. After the ascending sort value v sits in
  // row v + 1.
  for (int v : {0, 9, 8, 7, 6, 5, 4, 3, 2, 1}) rows.push_back({v});
  a.ok("range.setValues", {{"range", "A1"}, {"values", rows}});
  {
    auto& s = a.sheet_mut();
    model::features::Chart ch;
    ch.anchor.cell = at("B3");  // row of value 8 -> row 9 after ascending sort of A1:A10
    ch.anchor.width = 100;
    // At 20 per row, 70 reaches past rows 3, 4 and 5 and 10 into row 6. The corner therefore
    // follows the row of value 5, which stays in row 6 while the chart's top goes to row 9; a
    // bottom above the top leaves a height of zero.
    ch.anchor.height = 3 * 20 + 10;  // corner in row 6 (value 5 -> row 6)
    s.charts.push_back(ch);
    model::features::Image fixed;
    // The same starting cell as the chart, but absolute anchoring ties the image to the page, so
    // the sort must leave it there.
    fixed.anchor.cell = at("B3");
    fixed.anchor.mode = model::features::AnchorMode::Absolute;
    s.images.push_back(fixed);
    model::features::Shape left;
    left.anchor.cell = at("C3");  // outside the sorted columns
    s.shapes.push_back(left);
  }
  a.ok("data.sort", sort_keys({{{"column", "A"}}}, "A1:B10"));
  const auto& s = a.sheet();
  EXPECT_EQ(s.charts[0].anchor.cell, at("B9"));
  EXPECT_EQ(s.charts[0].anchor.height, 0.0f);  // the corner row (value 5) landed above
  EXPECT_EQ(s.images[0].anchor.cell, at("B3"));
  EXPECT_EQ(s.shapes[0].anchor.cell, at("C3"));
}

TEST(Sort, ProtectedCellsRefuseTheWholeSort) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", column({2, 1})}});
  // Protection goes on straight through the sheet, after the values are in. The sort must then
  // fail as a whole, with no row moved.
  a.sheet_mut().protection = model::features::SheetProtection{};
  auto before = a.doc().workbook;
  a.fails("data.sort", sort_keys({{{"column", "A"}}}, "A1:A2"));
  EXPECT_EQ(a.doc().workbook, before);
}

TEST(Sort, UndoPutsTheOrderBack) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", column({2, 3, 1})}});
  a.ok("data.sortAscending", {{"range", "A1:A3"}});
  EXPECT_EQ(flat(a, "A1:A3"), json::parse("[1,2,3]"));
  a.ok("edit.undo");
  EXPECT_EQ(flat(a, "A1:A3"), json::parse("[2,3,1]"));
  // The undone sort waits in the redo list under the label of the quick command.
  EXPECT_EQ(a.ok("history.list")["redo"], json::array({"Sort A to Z"}));
}

}  // namespace data_sort_test

namespace data_sort_test {

// In a table with header and totals rows only the data rows move.
TEST(Sort, InsideATable) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::parse(R"([["Name","Qty"],["b",2],["c",3],["a",1],["Total",6]])")}});
  model::features::Table t;
  t.name = "T";
  t.range = rng("A1:B5");
  t.header_row = true;
  t.totals_row = true;
  a.sheet_mut().tables.push_back(t);
  // The selected cell is inside the table, so the table's shape sets the range: without header row
  // 1 and totals row 5, the sort covers A2:B4.
  a.ok("selection.set", {{"range", "A3"}});
  EXPECT_EQ(a.ok("data.sortAscending"), (json{{"sorted", "A2:B4"}}));
  EXPECT_EQ(flat(a, "A1:A5"), json::parse(R"(["Name","a","b","c","Total"])"));
}

}  // namespace data_sort_test

namespace data_sort_test {

using core::value::CellError;
using core::value::Value;

// The ordering of two cells on one level, pair by pair: empty cells last in either
// direction, errors alike, then the value order (texts without case), with match case
// the lower-case letter first at the first difference.
int level_order(const Value& x, const Value& y, bool desc, bool match_case) {
  // Blanks are settled before the direction is applied at the end; negating this result too would
  // bring them to the top of a descending sort.
  if (x.is_empty() || y.is_empty()) return x.is_empty() == y.is_empty() ? 0 : x.is_empty() ? 1 : -1;
  auto sign = [](std::weak_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; };
  int o = x.is_error() && y.is_error() ? 0 : sign(core::value::compare(x, y));
  // Case only breaks a tie between texts that are otherwise equal, so it never overrides the
  // alphabetical order. "APPLE" and "Apple" first differ at the second letter, where the small p
  // puts "Apple" first.
  if (o == 0 && match_case && x.is_text() && y.is_text()) {
    std::string_view a = x.as_text(), b = y.as_text();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      if (a[i] != b[i]) {
        bool la = std::islower(static_cast<unsigned char>(a[i])), lb = std::islower(static_cast<unsigned char>(b[i]));
        o = la == lb ? 0 : la ? -1 : 1;
        break;
      }
  }
  return desc ? -o : o;
}

// Random rows of mixed kinds (numbers that agree to 15 digits, negative zero, texts that
// differ only in case, FALSE/TRUE, errors, blanks) sorted on up to three levels: the rows
// land in the order a stable sort with the pairwise ordering gives.
TEST(Sort, DifferentialAgainstPairwiseOrdering) {
  std::mt19937 gen(2024);
  const Value pool[] = {Value(1.0),      Value(0.1 + 0.2),  Value(0.3),       Value(-0.0),      Value(0.0),
                        Value(-2.5),     Value(1e300),      Value(1e-300),    Value(2.0),       Value("apple"),
                        Value("Apple"),  Value("APPLE"),    Value("b"),       Value("B"),       Value(""),
                        Value("Äpfel"),  Value("Öl"),    Value("zeta 10"), Value("zeta 9"),  Value(true),
                        Value(false),    Value(CellError::NA), Value(CellError::Div0), Value()};
  const std::size_t kinds = std::size(pool);
  // The last rounds are long enough for the keys to be read in pieces on several threads.
  for (int round = 0; round < 62; ++round) {
    Agent a;
    // Sixty rounds use 2 to 301 rows; the last two use 40,000 to 40,999.
    const std::uint32_t n = round >= 60 ? 40'000 + gen() % 1'000 : 2 + gen() % 300;
    auto& sheet = a.sheet_mut();
    std::vector<std::array<Value, 3>> rows(n);
    for (std::uint32_t r = 0; r < n; ++r) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        // Few distinct values per column so that later levels decide.
        rows[r][c] = pool[gen() % (c == 0 ? 6 : kinds)];
        // Empty values are not written, so those cells are absent from the sheet, as blanks are in
        // real data.
        if (!rows[r][c].is_empty()) sheet.set_value({r, c}, rows[r][c]);
      }
      // Column D holds the original row number and is never picked as a key, so after the sort it
      // tells which row landed where, ties included.
      sheet.set_value({r, 3}, Value(double(r)));
    }
    const std::size_t levels = 1 + gen() % 3;
    const bool match_case = gen() % 2;
    std::array<bool, 3> desc{};
    std::array<std::uint32_t, 3> cols{};
    json keys = json::array();
    for (std::size_t k = 0; k < levels; ++k) {
      // The same column may be drawn for two levels. The later one then meets only ties and
      // decides nothing, whatever its direction.
      cols[k] = gen() % 3;
      desc[k] = gen() % 2;
      keys.push_back({{"column", std::string(1, char('A' + cols[k]))}, {"order", desc[k] ? "desc" : "asc"}});
    }
    json params = sort_keys(keys, "A1:D" + std::to_string(n));
    params["matchCase"] = match_case;
    a.ok("data.sort", params);

    std::vector<std::uint32_t> want(n);
    std::iota(want.begin(), want.end(), 0u);
    // Sorts row numbers instead of rows, so want[r] is the original row expected at position r.
    // The first level that tells two rows apart decides, and full ties fall back to the original
    // order.
    std::stable_sort(want.begin(), want.end(), [&](std::uint32_t x, std::uint32_t y) {
      for (std::size_t k = 0; k < levels; ++k)
        if (int o = level_order(rows[x][cols[k]], rows[y][cols[k]], desc[k], match_case)) return o < 0;
      return false;
    });
    for (std::uint32_t r = 0; r < n; ++r)
      ASSERT_EQ(a.sheet().value({r, 3}), Value(double(want[r]))) << "round " << round << " row " << r << " " << keys.dump();
  }
}

}  // namespace data_sort_test
