// The pivot engine on workbooks built in code: source reading, items, aggregation,
// the report grid of each layout, refresh and its refusals, chart links, calculated fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/addr.h"
#include "core/text.h"
#include "formula/printer.h"
#include "engine/pivot.h"
#include "engine/pivot_calc.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "test_util.h"

namespace pivot_engine_test {

using core::addr::CellRef;
using core::addr::RangeRef;
using core::value::CellError;
using core::value::Value;
using engine::pivot::CellRole;
using engine::pivot::Output;
using engine::pivot::RowKind;
using model::features::PivotDateGroup;
using model::features::PivotField;
using model::features::PivotFunc;
using model::features::PivotLayout;
using model::features::PivotShowAs;
using model::features::PivotTable;
using model::features::PivotValue;
using model::workbook::Workbook;
using Tag = RowKind::Tag;
using engine_test::at;
using engine_test::rng;

// Rows of values from A1 down.
void put(Workbook& wb, std::size_t sheet, const std::vector<std::vector<Value>>& rows, std::uint32_t row0 = 0,
         std::uint32_t col0 = 0) {
  // An empty Value is skipped rather than written, so its cell stays unset. Rows may differ in
  // length, and a bare {} leaves a whole sheet row untouched, which is how the tests below make
  // empty records.
  auto* s = wb.sheet_mut(sheet);
  for (std::uint32_t r = 0; r < rows.size(); ++r)
    for (std::uint32_t c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].is_empty()) s->set_value(CellRef{row0 + r, col0 + c}, rows[r][c]);
}

// Six records whose totals the expected grids below rest on: East 10 + 30 + 60 = 100, North 40,
// West 20 + 50 = 70, in all 210. By product, A is 160 and B is 50. Changing a number here changes
// many grids.
Workbook sales_book() {
  Workbook wb = Workbook::create();
  put(wb, 0,
      {{"Region", "Product", "Sales"},
       {"East", "A", 10},
       {"West", "B", 20},
       {"East", "B", 30},
       {"North", "A", 40},
       {"West", "A", 50},
       {"East", "A", 60}});
  return wb;
}

// Sort, date group and collapsed items keep their defaults. Tests that need one of them build the
// PivotField by hand or set it afterwards.
PivotField field(std::string name) { return PivotField{std::move(name), {}, {}, {}}; }
// The caption reads "Sum of ..." whatever function is passed, so a Count built here is still
// titled as a sum. Tests that check the caption of another function build the PivotValue
// themselves.
PivotValue sum_of(std::string name, PivotFunc f = PivotFunc::Sum, PivotShowAs show = PivotShowAs::Normal) {
  return PivotValue{name, f, "Sum of " + name, show, std::nullopt};
}

// One row field by one column field, summing one field, reported at E3.
PivotTable pivot_over(std::string source, std::string row, std::string column, std::string value) {
  // Name, layout and subtotal placement stay at their defaults. The expected messages and links
  // that mention PivotTable1 rely on the default name.
  PivotTable t;
  t.source = std::move(source);
  t.anchor = at("E3");
  t.rows = {field(std::move(row))};
  t.columns = {field(std::move(column))};
  t.values = {sum_of(std::move(value))};
  return t;
}

// The range takes in the header row and all six records of sales_book. The report is 6 rows by 4
// columns, so from E3 it fills E3:H8, clear of the source in A:C.
PivotTable region_pivot() { return pivot_over("A1:C7", "Region", "Product", "Sales"); }

// The kinds are tested one by one and whatever is left is read as text, so the tests for empty,
// number, error and logical have to come before the last line.
std::string text_of(const Value& v) {
  if (v.is_empty()) return "";
  if (v.is_number()) {
    // std::to_string writes six decimals, so expected values are rounded to that: 5/95 becomes
    // 0.052632.
    std::string s = std::to_string(v.as_number());
    // The decimal point stops the trimming, so zeros of the whole part survive: "100.000000"
    // becomes "100." here and "100" after the next line, and "0.000000" ends as "0".
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  }
  if (v.is_error()) return std::string(core::value::error_literal(v.as_error()));
  if (v.is_bool()) return v.as_bool() ? "TRUE" : "FALSE";
  return std::string(v.as_text());
}

// The grid as rows of cell texts joined by "|".
std::vector<std::string> grid_text(const Output& out) {
  // A blank cell adds nothing between its bars, so a line of four cells has three bars even when
  // they are empty: North, with no B sales, reads "North|40||40".
  std::vector<std::string> lines;
  for (const auto& row : out.rows) {
    std::string line;
    for (std::size_t j = 0; j < row.size(); ++j) line += (j ? "|" : "") + text_of(row[j].value);
    lines.push_back(line);
  }
  return lines;
}

// EXPECT is used because a gtest ASSERT can't stand in a function that returns a value. A refused
// report logs its message and comes back as an empty Output.
Output computed(const Workbook& wb, const PivotTable& t) {
  auto out = engine::pivot::compute(wb, t, 0);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
  return out ? *out : Output{};
}

// ------------------------------------------------------------------ source and items

TEST(PivotSource, ResolvesSheetRangesNamesAndTables) {
  // The new workbook already has sheet 0, so the added sheets are 1 (Sheet2), 2 (My Sheet) and 3
  // (It's). The expected indexes below count on this order.
  Workbook wb = Workbook::create();
  wb.add_sheet(model::sheet::Sheet::create("Sheet2"));
  wb.add_sheet(model::sheet::Sheet::create("My Sheet"));
  wb.add_sheet(model::sheet::Sheet::create("It's"));
  // Only My Sheet gets cells. Its three used rows are what cut the whole-column range A:D down to
  // A1:D3.
  put(wb, 2, {{"a", "b", "c", "d"}, {1, 2, 3, 4}, {5, 6, 7, 8}});
  wb.names.push_back({"Inner", std::nullopt, "=Sheet2!$A$1:$B$3", "", false});
  wb.names.push_back({"Outer", std::nullopt, "=Inner", "", false});
  // Two names that refer to each other. Resolving either must end in the ordinary error instead of
  // following the chain without end.
  wb.names.push_back({"Loop1", std::nullopt, "=Loop2", "", false});
  wb.names.push_back({"Loop2", std::nullopt, "=Loop1", "", false});
  // The expected results, as a sheet index and a range. The cases cover a doubled apostrophe in a
  // sheet name, a name reached through another name, and surrounding spaces with a repeated equals
  // sign.
  struct Case {
    std::string text;
    std::size_t sheet;
    std::string range;
  } ok[] = {{"=Sheet2!A1:D50", 1, "A1:D50"}, {"'My Sheet'!A:D", 2, "A1:D3"}, {"'It''s'!A1:B2", 3, "A1:B2"},
            {"Outer", 1, "A1:B3"},          {"  ==B2:C4 ", 0, "B2:C4"}};
  // Both numbers passed are 0, and a reference without a sheet name, such as "  ==B2:C4 ", lands
  // on sheet 0.
  for (const auto& c : ok) {
    auto r = engine::pivot::resolve_inner(wb, c.text, 0, 0);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(r->first, c.sheet) << c.text;
    EXPECT_EQ(r->second, rng(c.range)) << c.text;
  }
  // Sheet2!A:A fails although the sheet exists: Sheet2 has no cells, so there are no used rows to
  // cut the column to. The empty string and the looping name get the same message.
  for (std::string bad : {"Sheet9!A1:B2", "Loop1", "", "Sheet2!A:A", "nonsense"})
    EXPECT_EQ(engine::pivot::resolve_inner(wb, bad, 0, 0).error(), "The reference isn't valid.") << bad;

  model::features::Table t;
  // The table is named like the lookups below except for case, and sits on sheet 1 while the
  // lookup is made from sheet 0.
  t.name = "Sales";
  t.range = rng("A1:B4");
  t.header_row = true;
  t.totals_row = true;
  wb.sheet_mut(1)->tables.push_back(t);
  // The totals row is not data, so A1:B4 is cut to A1:B3.
  EXPECT_EQ(engine::pivot::resolve_inner(wb, "sales", 0, 0)->second, rng("A1:B3"));
  // The sheet holds its own copy of the table, so the flag has to be changed there and not on t.
  wb.sheet_mut(1)->tables[0].header_row = false;
  EXPECT_EQ(engine::pivot::resolve_inner(wb, "Sales", 0, 0).error(),
            "The table needs a header row to be used as a PivotTable source.");
}

TEST(PivotSource, HeadersRecordsAndFlags) {
  Workbook wb = Workbook::create();
  // The first three headers are the same once trimmed and compared without case; the repeats keep
  // their spelling and get a number. The {} makes sheet row 3 wholly empty, while row 4 lacks just
  // its Region and so still counts as a record.
  put(wb, 0, {{" Region ", "region", "REGION", "When", "Mixed"}, {"East", 1, 3, 45000, 3}, {}, {Value(), 2, 4, 45001, "x"}});
  auto* s = wb.sheet_mut(0);
  // Only D2 gets the date format. D4 keeps the default one, and the When column must still be
  // flagged as dates.
  s->set_style(at("D2"), wb.styles.intern([] {
    model::style::Style st;
    st.num_fmt = model::style::NumFmt::create("yyyy-mm-dd");
    return st;
  }()));
  auto src = engine::pivot::read_source(wb, "A1:E4", 0);
  ASSERT_TRUE(src.has_value()) << src.error();
  EXPECT_EQ(src->names, (std::vector<std::string>{"Region", "region2", "REGION3", "When", "Mixed"}));
  ASSERT_EQ(src->records.size(), 2u);  // the empty row is left out
  EXPECT_TRUE(src->records[1][0].is_empty());
  // The blank in Region's last record isn't what makes it non-numeric; "East" is. Mixed holds 3
  // and "x", and one text is enough to clear the flag.
  EXPECT_EQ(src->numeric, (std::vector<bool>{false, true, true, true, false}));
  EXPECT_EQ(src->dates, (std::vector<bool>{false, false, false, true, false}));
  EXPECT_EQ(src->formats[3], "yyyy-mm-dd");
  EXPECT_EQ(src->col("REGION2"), 1u);

  // With no records there is nothing to judge a column by, so every column reads as General and
  // not numeric, and the read still succeeds.
  auto headers_only = engine::pivot::read_source(wb, "A1:E1", 0);
  ASSERT_TRUE(headers_only.has_value());
  EXPECT_EQ(headers_only->formats, std::vector<std::string>(5, "General"));
  EXPECT_TRUE(headers_only->records.empty());
  EXPECT_EQ(headers_only->numeric, std::vector<bool>(5, false));

  // F1 is empty, so the sixth column has no label. One missing header refuses the whole source.
  EXPECT_EQ(engine::pivot::read_source(wb, "A1:F4", 0).error(),
            "The PivotTable field name is not valid. To create a PivotTable, you must use data that is organized as a "
            "list with labeled columns.");
  // Ten columns by 1,000,001 rows is 10,000,010 cells. F1:J1 have no labels either, so this
  // message also shows that the size is checked before the headers.
  EXPECT_EQ(engine::pivot::read_source(wb, "A1:J1000001", 0).error(),
            "The source range is too large for a PivotTable.");
}

TEST(PivotItems, OrderKindsAndIdentity) {
  Workbook wb = Workbook::create();
  // One value of each kind, plus a second number and a second text, interned in mixed order. Items
  // are kept in order of first sight, so sorting is a separate step.
  engine::pivot::FieldItems fi;
  const Value values[] = {3, "b", true, CellError::NA, Value(), "A", 1};
  for (std::size_t i = 0; i < std::size(values); ++i) fi.intern(false, values[i], PivotDateGroup::None, "General", i);
  std::vector<std::size_t> order(fi.items.size());
  // Positions are sorted, not the items, because intern has handed out those positions as the
  // items' identity.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Ascending order goes by kind first: numbers, texts without regard to case, logicals, errors,
  // then blanks.
  std::ranges::stable_sort(order, [&](auto a, auto b) { return engine::pivot::cmp_items(fi.items[a], fi.items[b]) < 0; });
  std::vector<std::string> asc;
  for (auto i : order) asc.push_back(fi.items[i].label);
  EXPECT_EQ(asc, (std::vector<std::string>{"1", "3", "A", "b", "TRUE", "#N/A", "(blank)"}));
  // Descending is the full mirror image, so blanks come first. The seven items are all distinct to
  // cmp_items, so starting from the ascending order doesn't affect the result.
  std::ranges::stable_sort(order, [&](auto a, auto b) { return engine::pivot::cmp_items(fi.items[a], fi.items[b]) > 0; });
  std::vector<std::string> desc;
  for (auto i : order) desc.push_back(fi.items[i].label);
  EXPECT_EQ(desc, (std::vector<std::string>{"(blank)", "#N/A", "TRUE", "b", "A", "3", "1"}));

  // Texts fold case (first spelling wins), numbers go by bit pattern.
  engine::pivot::FieldItems t;
  EXPECT_EQ(t.intern(false, "Apple", PivotDateGroup::None, "General", 0), 0u);
  EXPECT_EQ(t.intern(false, "APPLE", PivotDateGroup::None, "General", 1), 0u);
  EXPECT_EQ(t.items[0].label, "Apple");
  // 0.5 + 0.5 is exactly 1.0 in binary, so it finds the item already at position 1.
  EXPECT_EQ(t.intern(false, 1.0, PivotDateGroup::None, "General", 2), 1u);
  EXPECT_EQ(t.intern(false, 0.5 + 0.5, PivotDateGroup::None, "General", 3), 1u);
  // 0.1 + 0.2 gives 0.30000000000000004, whose bits differ from those of 0.3, so they are two
  // items even though they may print alike.
  EXPECT_NE(t.intern(false, 0.1 + 0.2, PivotDateGroup::None, "General", 4), t.intern(false, 0.3, PivotDateGroup::None, "General", 5));
  // 0.0 and -0.0 compare equal as doubles but differ in the sign bit, which is enough to keep them
  // apart.
  EXPECT_NE(t.intern(false, 0.0, PivotDateGroup::None, "General", 6), t.intern(false, -0.0, PivotDateGroup::None, "General", 7));

  // Date groups: 2024-01-05 and 2023-01-05 by days are one item; March and April by quarters two.
  engine::pivot::FieldItems d;
  auto jan5_24 = d.intern(false, 45296, PivotDateGroup::Days, "General", 0);
  auto jan5_23 = d.intern(false, 44931, PivotDateGroup::Days, "General", 1);
  EXPECT_EQ(jan5_24, jan5_23);
  EXPECT_EQ(d.items[jan5_24].label, "5-Jan");
  // The key is in line with month times 100 plus day: 1 * 100 + 5 = 105. The year has no part in
  // it, so both dates share one item.
  EXPECT_EQ(d.items[jan5_24].sort_key, 105);
  EXPECT_EQ(engine::pivot::item_label(wb, 45352, PivotDateGroup::Quarters, "General"), "Qtr1");  // 2024-03-01
  EXPECT_EQ(engine::pivot::item_label(wb, 45383, PivotDateGroup::Quarters, "General"), "Qtr2");  // 2024-04-01
  EXPECT_EQ(engine::pivot::item_label(wb, 45383, PivotDateGroup::Years, "General"), "2024");
  EXPECT_EQ(engine::pivot::item_label(wb, 45383, PivotDateGroup::Months, "General"), "Apr");
  // A value that isn't a number has no date parts, so grouping leaves its label as it is.
  EXPECT_EQ(engine::pivot::item_label(wb, "text", PivotDateGroup::Months, "General"), "text");
  EXPECT_EQ(engine::pivot::item_label(wb, 1234.5, PivotDateGroup::None, "#,##0.00"), "1,234.50");
}

TEST(PivotItems, DistinctLabels) {
  Workbook wb = Workbook::create();
  // "b" and "B" fold into one item under the first spelling. With a single column, the empty A6
  // makes a wholly empty row, which read_source leaves out, so no blank item arises.
  put(wb, 0, {{"F"}, {"b"}, {"a"}, {"B"}, {3}, {Value()}, {"c"}});
  auto src = engine::pivot::read_source(wb, "A1:A7", 0);
  ASSERT_TRUE(src.has_value());
  // The last argument is a limit on the labels returned. The sorted list would be 3, a, b, c, and
  // the limit of 3 cuts off "c".
  EXPECT_EQ(engine::pivot::distinct_labels(wb, *src, 0, PivotDateGroup::None, 3),
            (std::vector<std::string>{"3", "a", "b"}));
}

// 40,000 rows of mixed values (blanks, errors, logicals, texts that differ in case only,
// numbers, dates, an array value, wholly empty rows across the blocks the read splits
// the rows into): the records read are those a cell-by-cell walk finds, and a report
// computed from a source read earlier equals one that reads it again, unless the cells
// changed in between.
Workbook mixed_book(std::uint32_t rows) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  const char* header[] = {"Key", "Mixed", "When", "Amount", "Sparse"};
  for (std::uint32_t c = 0; c < 5; ++c) s->set_value({0, c}, Value(header[c]));
  // "East" and "east" are one item by case folding. The number, the logical, the error and the
  // blank make sure the column is not of one kind.
  const Value keys[] = {Value("East"), Value("east"), Value("WEST"), Value("Nörd"), Value(3.0), Value(true),
                        Value(CellError::NA), Value()};
  const Value mixed[] = {Value(1.5), Value("x"), Value(CellError::Div0), Value(false), Value(), Value(-0.0)};
  // A fixed seed gives the same book on each run, so a failure can be repeated and two calls with
  // the same row count build equal workbooks.
  std::uint64_t x = 7;
  auto next = [&] {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // The top 31 bits are used because the low bits of a generator that wraps at a power of two
    // repeat after short cycles, which would show in the small remainders taken below.
    return static_cast<std::uint32_t>(x >> 33);
  };
  for (std::uint32_t r = 1; r <= rows; ++r) {
    // For 40,000 rows this empties 1, 16384, 16385, 32768 and 32769, plus about one in fifty of
    // the rest. The tests on r come first, so those rows draw no number.
    if (r % 16'384 == 0 || r % 16'384 == 1 || next() % 50 == 0) continue;  // empty rows
    s->set_value({r, 0}, keys[next() % 8]);
    s->set_value({r, 1}, mixed[next() % 6]);
    s->set_value({r, 2}, Value(45000.0 + next() % 700));
    s->set_value({r, 3}, Value(double(next() % 10'000) / 100.0));
    // These are digits stored as text, about one row in seven, so the column is sparse and not
    // numeric.
    if (next() % 7 == 0) s->set_value({r, 4}, Value(std::to_string(next() % 30)));
  }
  // Written after the loop so that the last row surely holds a value. Its size also matters:
  // amounts from the loop stay below 100, so a report that misses this row shows a different
  // total.
  s->set_value({rows, 3}, Value(12'345.0));
  // C2 lies in row index 1, which the loop leaves empty. The column is still expected to be
  // flagged as dates, so the format of a cell without a value counts.
  s->set_style(at("C2"), wb.styles.intern([] {
    model::style::Style st;
    st.num_fmt = model::style::NumFmt::create("yyyy-mm-dd");
    return st;
  }()));
  // An array stored in one cell of Sparse. Readers are expected to reduce it to a single scalar,
  // as the walk in LargeBlockReadsAsCellByCell does.
  auto array = core::value::Array::create(1, 2, {Value("East"), Value(9.0)});
  s->set_value({rows / 2, 4}, Value(*array));
  return wb;
}

// Every cell alike: value, format, role and indent, and the same row kinds and chart rows.
bool same(const Output& a, const Output& b) {
  // Row count and width are compared first because the loops below index b by the sizes of a.
  if (a.rows.size() != b.rows.size() || a.width != b.width) return false;
  for (std::size_t i = 0; i < a.rows.size(); ++i)
    for (std::size_t j = 0; j < a.rows[i].size(); ++j) {
      const auto &x = a.rows[i][j], &y = b.rows[i][j];
      if (!(x.value == y.value) || x.num_fmt != y.num_fmt || x.role != y.role || x.indent != y.indent) return false;
    }
  // The value columns, the category column and the count of rows above are not part of the
  // comparison.
  return a.row_kinds == b.row_kinds && a.chart_rows == b.chart_rows;
}

TEST(PivotSource, LargeBlockReadsAsCellByCell) {
  constexpr std::uint32_t kRows = 40'000;
  // The same comparison runs on a sheet with and without a spilled value, so both ways of reading
  // must give the same records.
  for (bool spilled : {false, true}) {
    Workbook wb = mixed_book(kRows);
    // A spilled value anywhere on the sheet makes the read probe every position.
    if (spilled) wb.sheet_mut(0)->spill_values[CellRef{3, 4}] = Value(12.0);
    const auto& s = *wb.sheet(0);
    // The expected records, built the plain way: every position is asked for its value, arrays
    // become their scalar, and a row is kept if at least one of its five cells is not empty.
    std::vector<std::vector<Value>> want;
    for (std::uint32_t r = 1; r <= kRows; ++r) {
      std::vector<Value> rec(5);
      bool any = false;
      for (std::uint32_t c = 0; c < 5; ++c) {
        Value v = s.value({r, c});
        // The array is reduced before the emptiness test, so a row is judged by the value a record
        // would hold.
        if (v.is_array()) v = v.scalar();
        any = any || !v.is_empty();
        rec[c] = v;
      }
      if (any) want.push_back(std::move(rec));
    }
    // Row 1 is the header, so 40,000 data rows end at sheet row 40,001.
    auto src = engine::pivot::read_source(wb, "A1:E" + std::to_string(kRows + 1), 0);
    ASSERT_TRUE(src.has_value()) << src.error();
    ASSERT_EQ(src->records.size(), want.size()) << spilled;
    // ASSERT stops at the first difference; EXPECT could report up to 200,000 of them, five for
    // each record.
    for (std::size_t r = 0; r < want.size(); ++r)
      for (std::size_t c = 0; c < 5; ++c) ASSERT_EQ(src->records[r][c], want[r][c]) << spilled << " " << r << " " << c;
    // Empty cells don't clear the numeric flag: Amount and When have gaps and still count as
    // numeric. The spilled 12 doesn't make Sparse numeric, since its other values are text.
    EXPECT_EQ(src->numeric, (std::vector<bool>{false, false, true, true, false})) << spilled;
    EXPECT_EQ(src->dates, (std::vector<bool>{false, false, true, false, false})) << spilled;
  }
}

TEST(PivotSource, ReportFromAnEarlierReadEqualsAFreshRead) {
  constexpr std::uint32_t kRows = 40'000;
  Workbook wb = mixed_book(kRows);
  PivotTable t;
  t.source = "A1:E" + std::to_string(kRows + 1);
  t.anchor = at("H1");
  t.rows = {field("Key"), field("Sparse")};
  // The dates run over 700 days, so grouping by quarters folds them into a few column items and
  // keeps the report small enough to compare cell by cell.
  t.columns = {PivotField{"When", {}, PivotDateGroup::Quarters, {}}};
  t.values = {sum_of("Amount"), sum_of("Mixed", PivotFunc::Count), sum_of("Amount", PivotFunc::StdDev)};
  auto src = engine::pivot::read_source(wb, t.source, 0);
  ASSERT_TRUE(src.has_value());
  auto fresh = engine::pivot::compute(wb, t, 0);
  // The last argument hands over a source read earlier; without it, compute reads the cells
  // itself.
  auto reused = engine::pivot::compute(wb, t, 0, &*src);
  ASSERT_TRUE(fresh.has_value() && reused.has_value());
  // Guards against a hollow pass, since two nearly empty reports would also be equal.
  EXPECT_GT(fresh->rows.size(), 20u);
  EXPECT_TRUE(same(*fresh, *reused));

  // A source read before an edit of its cells is read again.
  Workbook edited = wb;
  // The edit is made on a copy, so src still matches wb for the checks further down. An amount of
  // 1e6 against ordinary ones below 100 is sure to show in the totals.
  edited.sheet_mut(0)->set_value({kRows - 3, 3}, Value(1e6));
  auto after = engine::pivot::compute(edited, t, 0, &*src);
  auto after_fresh = engine::pivot::compute(edited, t, 0);
  ASSERT_TRUE(after.has_value() && after_fresh.has_value());
  EXPECT_TRUE(same(*after, *after_fresh));
  // Proves that the edit reached the report. Without this, two reports both built from the old
  // cells would pass the check above.
  EXPECT_FALSE(same(*after, *fresh));
  // So is one read for another block.
  auto other = engine::pivot::read_source(wb, "A1:E" + std::to_string(kRows), 0);
  ASSERT_TRUE(other.has_value());
  // The other source is one row short and so lacks the 12,345 in the last row. Had it been used
  // for t, the report would differ from fresh.
  auto mismatched = engine::pivot::compute(wb, t, 0, &*other);
  ASSERT_TRUE(mismatched.has_value());
  EXPECT_TRUE(same(*mismatched, *fresh));
}

// Fields indexed in the source (as Expand/Collapse does before its report) give the report
// and the item lists that interning record by record gives, in every sort order.
TEST(PivotSource, IndexedFieldsGiveTheSameReport) {
  constexpr std::uint32_t kRows = 40'000;
  Workbook wb = mixed_book(kRows);
  // Without sorting, items stand in the order they were first met, so an index must keep that
  // order as well as the item set. That is why None is tried next to the two sorted orders.
  for (model::features::PivotSort order :
       {model::features::PivotSort::Asc, model::features::PivotSort::Desc, model::features::PivotSort::None}) {
    PivotTable t;
    t.source = "A1:E" + std::to_string(kRows + 1);
    t.anchor = at("H1");
    t.layout = PivotLayout::Outline;
    // The collapsed labels mix a spelling in another case, a letter outside ASCII and the label of
    // a logical, so collapsing has to work on labels in both paths.
    t.rows = {PivotField{"Key", order, {}, {"east", "Nörd", "TRUE"}}, PivotField{"Sparse", order, {}, {}}};
    t.columns = {PivotField{"When", order, PivotDateGroup::Months, {}}};
    t.values = {sum_of("Amount"), sum_of("Amount", PivotFunc::Sum, PivotShowAs::Rank)};
    // Two separate reads, because index_field changes the source it is given and the plain one has
    // to stay without indexes for comparison.
    auto plain = engine::pivot::read_source(wb, t.source, 0);
    auto indexed = engine::pivot::read_source(wb, t.source, 0);
    ASSERT_TRUE(plain.has_value() && indexed.has_value());
    // The numbers are source columns: Key is 0, Sparse 4 and When 2. Each index is made for one
    // date group, so the group must be the one the report uses for that field.
    engine::pivot::index_field(wb, *indexed, 0, PivotDateGroup::None);
    engine::pivot::index_field(wb, *indexed, 4, PivotDateGroup::None);
    engine::pivot::index_field(wb, *indexed, 2, PivotDateGroup::Months);
    EXPECT_EQ(indexed->indexes.size(), 3u);
    for (std::size_t field : {0u, 2u, 4u}) {
      const auto group = field == 2 ? PivotDateGroup::Months : PivotDateGroup::None;
      EXPECT_EQ(engine::pivot::distinct_labels(wb, *indexed, field, group, 50),
                engine::pivot::distinct_labels(wb, *plain, field, group, 50))
          << field;
    }
    auto fresh = engine::pivot::compute(wb, t, 0, &*plain);
    auto reused = engine::pivot::compute(wb, t, 0, &*indexed);
    ASSERT_TRUE(fresh.has_value() && reused.has_value());
    EXPECT_GT(fresh->rows.size(), 20u);
    EXPECT_TRUE(same(*fresh, *reused)) << static_cast<int>(order);
    // A filter that drops records leaves the indexes unused.
    t.filters = {model::features::PivotFilter{"Mixed", std::vector<std::string>{"x", "1.5"}}};
    // The same indexed source is passed again although t now has a filter; the comparison is with
    // a report that reads the cells itself.
    auto filtered = engine::pivot::compute(wb, t, 0, &*indexed);
    auto filtered_fresh = engine::pivot::compute(wb, t, 0);
    ASSERT_TRUE(filtered.has_value() && filtered_fresh.has_value());
    EXPECT_TRUE(same(*filtered, *filtered_fresh)) << static_cast<int>(order);
  }
}

// ------------------------------------------------------------------ aggregation

TEST(PivotCompute, RegionByProductGrid) {
  Workbook wb = sales_book();
  Output out = computed(wb, region_pivot());
  // East under A is 10 + 60 = 70. North has no B record, so its cell is blank and not 0.
  EXPECT_EQ(grid_text(out), (std::vector<std::string>{
                                "Sum of Sales|Column Labels||",
                                "Row Labels|A|B|Grand Total",
                                "East|70|30|100",
                                "North|40||40",
                                "West|50|20|70",
                                "Grand Total|160|50|210",
                            }));
  // These are positions in the grid: the two header rows and the grand total are left out, so 2 to
  // 4 are East, North and West.
  EXPECT_EQ(out.chart_rows, (std::vector<std::size_t>{2, 3, 4}));
  // One entry for each product. The Grand Total column is not offered to charts.
  ASSERT_EQ(out.value_cols.size(), 2u);
  EXPECT_EQ(out.value_cols[0], (std::pair<std::size_t, std::string>{1, "A"}));
  EXPECT_EQ(out.category_col, 0u);
  EXPECT_EQ(out.rows[1][1].role, CellRole::ColumnLabel);
  EXPECT_EQ(out.rows[2][0].role, CellRole::RowLabel);
  EXPECT_EQ(out.rows[3][2].role, CellRole::Blank);
  EXPECT_EQ(out.rows[5][3].role, CellRole::GrandTotal);
}

TEST(PivotCompute, FunctionsOverOneGroup) {
  Workbook wb = Workbook::create();
  // N holds 5 for x and 10, 30, 30, 20 for y. T is text with one blank, and E has an error in y,
  // so each column tries a different kind of input on the same groups.
  put(wb, 0, {{"K", "N", "T", "E"}, {"x", 5, "a", 1}, {"y", 10, "b", CellError::NA}, {"y", 30, Value(), 2},
              {"y", 30, "c", 3}, {"y", 20, "d", 4}});
  // One value field and the column it should give. For StdDev of y the mean is 22.5 and the
  // squared deviations add to 275: the root of 275 / 3 is 9.574271, and StdDevP divides by 4 for
  // 8.291562. A single value gives #DIV/0! in the first and 0 in the second.
  struct Case {
    std::string field;
    PivotFunc f;
    PivotShowAs show;
    std::vector<std::string> col;  // x, y, grand total
  } cases[] = {
      {"N", PivotFunc::StdDev, PivotShowAs::Normal, {"#DIV/0!", "9.574271", "11.401754"}},
      {"N", PivotFunc::StdDevP, PivotShowAs::Normal, {"0", "8.291562", "10.198039"}},
      {"T", PivotFunc::Average, PivotShowAs::Normal, {"#DIV/0!", "#DIV/0!", "#DIV/0!"}},
      {"T", PivotFunc::Count, PivotShowAs::Normal, {"1", "3", "4"}},
      {"T", PivotFunc::Max, PivotShowAs::Normal, {"0", "0", "0"}},
      {"E", PivotFunc::Sum, PivotShowAs::Normal, {"1", "#N/A", "#N/A"}},
      {"E", PivotFunc::CountNumbers, PivotShowAs::Normal, {"1", "3", "4"}},
      {"E", PivotFunc::Count, PivotShowAs::Normal, {"1", "4", "5"}},
      {"N", PivotFunc::Sum, PivotShowAs::PercentOfGrandTotal, {"0.052632", "0.947368", "1"}},
      {"N", PivotFunc::Min, PivotShowAs::Normal, {"5", "10", "5"}},
      {"N", PivotFunc::Product, PivotShowAs::Normal, {"5", "180000", "900000"}},
  };
  // Totals are worked out from the records, not from the group results: the grand Product is 5 *
  // 180000 = 900000, and the grand StdDev uses all five numbers. An error in one group reaches the
  // grand total for Sum, while CountNumbers skips it and Count counts it.
  for (const auto& c : cases) {
    PivotTable t;
    t.source = "A1:D6";
    t.rows = {field("K")};
    t.values = {PivotValue{c.field, c.f, "v", c.show, std::nullopt}};
    Output out = computed(wb, t);
    std::vector<std::string> col;
    // Starts at 1 to skip the header row; the last entry is the grand total.
    for (std::size_t r = 1; r < out.rows.size(); ++r) col.push_back(text_of(out.rows[r][1].value));
    EXPECT_EQ(col, c.col) << c.field << " " << int(c.f);
  }
}

TEST(PivotCompute, RankAndRunningTotal) {
  Workbook wb = Workbook::create();
  put(wb, 0, {{"K", "N"}, {"a", 10}, {"b", 30}, {"c", 30}, {"d", 20}});
  PivotTable t;
  t.source = "A1:B5";
  t.rows = {field("K")};
  t.values = {PivotValue{"N", PivotFunc::Sum, "r", PivotShowAs::Rank, std::nullopt}};
  Output out = computed(wb, t);
  // Largest first. b and c tie at 30 and share rank 1, so d with 20 takes rank 3 and not 2. A rank
  // has no meaning for the grand total, which stays blank.
  EXPECT_EQ(grid_text(out), (std::vector<std::string>{"Row Labels|r", "a|4", "b|1", "c|1", "d|3", "Grand Total|"}));
  EXPECT_FALSE(out.rows[1][1].num_fmt.has_value());

  Workbook wb2 = sales_book();
  PivotTable rt;
  rt.source = "A1:C7";
  rt.rows = {field("Region"), field("Product")};
  rt.values = {PivotValue{"Sales", PivotFunc::Sum, "run", PivotShowAs::RunningTotal, std::nullopt}};
  rt.subtotals_top = true;
  Output ro = computed(wb2, rt);
  // Each level runs on its own. Regions go 100, 140, 210. Product A carries over from region to
  // region: 70, then 70 + 40 = 110, then 160; B goes 30, then 50. North has no B row, and B's sum
  // simply continues in West.
  EXPECT_EQ(grid_text(ro), (std::vector<std::string>{"Row Labels|run", "East|100", "A|70", "B|30", "North|140", "A|110",
                                                     "West|210", "A|160", "B|50", "Grand Total|210"}));
}

TEST(PivotCompute, FiltersAndLimits) {
  Workbook wb = sales_book();
  PivotTable t = region_pivot();
  t.columns.clear();
  // The filter finds item "A" without regard to case, but the report shows the spelling kept in
  // the filter.
  t.filters = {{"Product", std::vector<std::string>{"a"}}};
  EXPECT_EQ(grid_text(computed(wb, t)),
            (std::vector<std::string>{"Product|a", "|", "Row Labels|Sum of Sales", "East|70", "North|40", "West|50",
                                      "Grand Total|160"}));
  // An empty list differs from no list: it lets no item through, so no rows remain and the grand
  // total is blank.
  t.filters = {{"Product", std::vector<std::string>{}}};
  EXPECT_EQ(grid_text(computed(wb, t)),
            (std::vector<std::string>{"Product|(Multiple Items)", "|", "Row Labels|Sum of Sales", "Grand Total|"}));
  // A filter on a row field filters items and is not shown.
  t.filters = {{"region", std::vector<std::string>{"EAST", "west"}}};
  // Filter names and items match in any case. North is dropped before totalling, so the grand
  // total is 100 + 70 = 170.
  EXPECT_EQ(grid_text(computed(wb, t)),
            (std::vector<std::string>{"Row Labels|Sum of Sales", "East|100", "West|70", "Grand Total|170"}));

  PivotTable many = region_pivot();
  // Repeating one field is enough, since the limit is on how many fields are listed: 33 is one
  // over it.
  many.rows.assign(33, field("Region"));
  many.columns.clear();
  EXPECT_EQ(engine::pivot::compute(wb, many, 0).error(), "A PivotTable can have at most 32 row and column fields.");
  PivotTable values = region_pivot();
  values.values.assign(257, sum_of("Sales"));
  EXPECT_EQ(engine::pivot::compute(wb, values, 0).error(), "A PivotTable can have at most 256 value fields.");
  // Unknown fields are left out without a message.
  PivotTable unknown = region_pivot();
  unknown.rows.push_back(field("Nope"));
  unknown.values.push_back(sum_of("Nope"));
  // A second value field would have left this corner cell empty, so the unchanged line shows that
  // "Nope" was dropped.
  EXPECT_EQ(grid_text(computed(wb, unknown))[0], "Sum of Sales|Column Labels||");
}

TEST(PivotCompute, WideColumnsDoNotFit) {
  Workbook wb = Workbook::create();
  std::vector<std::vector<Value>> rows{{"K", "N"}};
  // 8,193 column items with two value fields each need 16,386 columns, more than the 16,384 a
  // sheet has. 8,192 items would need exactly 16,384, before any total columns.
  for (int i = 0; i < 8193; ++i) rows.push_back({i, 1});
  put(wb, 0, rows);
  PivotTable t;
  t.source = "A1:B8194";
  t.columns = {field("K")};
  t.values = {sum_of("N"), sum_of("N")};
  EXPECT_EQ(engine::pivot::compute(wb, t, 0).error(), "The PivotTable report will not fit on the sheet.");
}

// ------------------------------------------------------------------ layouts

TEST(PivotLayouts, CompactOutlineTabular) {
  Workbook wb = sales_book();
  // One table is changed step by step through the layouts, so each part of this test depends on
  // the settings left by the part before.
  PivotTable t;
  t.source = "A1:C7";
  t.rows = {field("Region"), field("Product")};
  t.values = {sum_of("Sales")};
  // Totals go into a row of their own after the items, and the region's first row keeps its label
  // with no value.
  t.subtotals_top = false;
  Output compact = computed(wb, t);
  EXPECT_EQ(grid_text(compact),
            (std::vector<std::string>{"Row Labels|Sum of Sales", "East|", "A|70", "B|30", "East Total|100", "North|",
                                      "A|40", "North Total|40", "West|", "A|50", "B|20", "West Total|70",
                                      "Grand Total|210"}));
  // Compact puts both fields in one column, so the indent is what tells a product from a region.
  EXPECT_EQ(compact.rows[2][0].indent, 1);
  EXPECT_EQ(compact.rows[1][0].indent, 0);
  EXPECT_EQ(compact.row_kinds[1], (RowKind{Tag::Body, true}));
  EXPECT_EQ(compact.row_kinds[4].tag, Tag::Subtotal);
  EXPECT_EQ(compact.rows[4][1].role, CellRole::Subtotal);

  t.layout = PivotLayout::Outline;
  // With totals on top, the region row itself carries them and no "East Total" row is added.
  t.subtotals_top = true;
  EXPECT_EQ(grid_text(computed(wb, t)),
            (std::vector<std::string>{"Region|Product|Sum of Sales", "East||100", "|A|70", "|B|30", "North||40",
                                      "|A|40", "West||70", "|A|50", "|B|20", "Grand Total||210"}));

  t.layout = PivotLayout::Tabular;
  Output tab = computed(wb, t);
  // subtotals_top is still true from the step above, yet Tabular puts its totals below the items:
  // the first product shares the region's row, so there is no row on top to hold them.
  EXPECT_EQ(grid_text(tab), (std::vector<std::string>{"Region|Product|Sum of Sales", "East|A|70", "|B|30",
                                                      "East Total||100", "North|A|40", "North Total||40", "West|A|50",
                                                      "|B|20", "West Total||70", "Grand Total||210"}));
  // The category is the innermost row field, here Product in the second column. Chart rows are the
  // product rows alone, skipping the totals at 3, 5, 8 and 9.
  EXPECT_EQ(tab.category_col, 1u);
  EXPECT_EQ(tab.chart_rows, (std::vector<std::size_t>{1, 2, 4, 6, 7}));

  // A collapsed region is one bold row with its totals, still a chart row.
  t.layout = PivotLayout::Compact;
  t.rows[0].collapsed_items = {"east"};
  Output col = computed(wb, t);
  EXPECT_EQ(grid_text(col), (std::vector<std::string>{"Row Labels|Sum of Sales", "East|100", "North|40", "A|40",
                                                      "West|70", "A|50", "B|20", "Grand Total|210"}));
  EXPECT_EQ(col.row_kinds[1], (RowKind{Tag::Body, true}));
  // East has no product rows now, so its own row 1 stands in for them. North and West are open, so
  // their header rows 2 and 4 are skipped in favour of their items.
  EXPECT_EQ(col.chart_rows, (std::vector<std::size_t>{1, 3, 5, 6}));
}

// A long collapsed list: labels in another case collapse their items, the many labels
// that name no item change nothing, and the items it does not name stay open.
TEST(PivotLayouts, LongCollapsedListMatchesLabelsAsciiCaseAside) {
  Workbook wb = Workbook::create();
  std::vector<std::vector<Value>> rows{{"Region", "Product", "Sales"}};
  PivotTable t;
  // One header and 400 regions of two records each make 801 rows.
  t.source = "A1:C801";
  t.anchor = at("E1");
  t.rows = {field("Region"), field("Product")};
  t.values = {sum_of("Sales")};
  std::vector<std::string> want{"Row Labels|Sum of Sales"};
  for (int i = 0; i < 400; ++i) {
    // Three padded digits make text order the same as number order, so the expected lines can be
    // written in the loop without sorting.
    const std::string region = fmt::format("R{:03}", i);
    rows.push_back({region, "A", 1});
    rows.push_back({region, "B", 2});
    // Every third region is collapsed, 134 of the 400. Its label is added in lower case, and every
    // region also adds an "X" label that matches nothing.
    const bool shut = i % 3 == 0;
    if (shut) t.rows[0].collapsed_items.push_back(fmt::format("r{:03}", i));
    t.rows[0].collapsed_items.push_back(fmt::format("X{}", i));
    // Each region totals 1 + 2 = 3 whether open or shut, hence 400 * 3 = 1200 at the end.
    want.push_back(region + "|3");
    if (!shut) {
      want.push_back("A|1");
      want.push_back("B|2");
    }
  }
  want.push_back("Grand Total|1200");
  put(wb, 0, rows);
  EXPECT_EQ(grid_text(computed(wb, t)), want);
}

// A report whose lines take the grid past its bound is refused as a whole.
TEST(PivotLayouts, AReportPastTheGridBoundIsRefused) {
  Workbook wb = Workbook::create();
  auto* s = wb.sheet_mut(0);
  s->set_value(CellRef{0, 0}, Value("Key"));
  s->set_value(CellRef{0, 1}, Value("Col"));
  s->set_value(CellRef{0, 2}, Value("Val"));
  // 20,000 row items by 100 column items and a total column: about 2,040,000 cells.
  for (std::uint32_t r = 1; r <= 20'000; ++r) {
    s->set_value(CellRef{r, 0}, Value(double(r)));
    // Each row item has just one record, so nearly all cells would be blank. The bound is on the
    // size of the grid, not on the number of filled cells.
    s->set_value(CellRef{r, 1}, Value(double(r % 100)));
    s->set_value(CellRef{r, 2}, Value(1.0));
  }
  PivotTable t = pivot_over("A1:C20001", "Key", "Col", "Val");
  auto out = engine::pivot::compute(wb, t, 0);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), "The PivotTable report is too large.");
  // Without the row field the same 20,000 records fold into a few lines of about 100 columns, so
  // the refusal came from the report's size and not from the source's.
  t.rows.clear();
  EXPECT_TRUE(engine::pivot::compute(wb, t, 0).has_value());
}

TEST(PivotLayouts, TwoValueFieldsFilterAreaAndPlaceholder) {
  Workbook wb = sales_book();
  PivotTable t = region_pivot();
  t.values = {sum_of("Sales"), PivotValue{"Sales", PivotFunc::Count, "Count of Sales", PivotShowAs::Normal, {}}};
  Output out = computed(wb, t);
  // Two value fields add a third header row: the captions go under each product, and each of the
  // two gets its own total column.
  EXPECT_EQ(grid_text(out)[0], "|Column Labels|||||");
  EXPECT_EQ(grid_text(out)[1], "|A||B||Total Sum of Sales|Total Count of Sales");
  EXPECT_EQ(grid_text(out)[2], "Row Labels|Sum of Sales|Count of Sales|Sum of Sales|Count of Sales||");
  EXPECT_EQ(grid_text(out)[3], "East|70|2|30|1|100|3");
  // With a column field, a chart series is named by the item and the caption together, since
  // either alone would occur more than once.
  EXPECT_EQ(out.value_cols[1], (std::pair<std::size_t, std::string>{2, "A - Count of Sales"}));

  PivotTable nocols = t;
  nocols.columns.clear();
  Output n = computed(wb, nocols);
  EXPECT_EQ(grid_text(n)[0], "Row Labels|Sum of Sales|Count of Sales");
  // Without a column field the caption alone tells the series apart.
  EXPECT_EQ(n.value_cols[0].second, "Sum of Sales");

  PivotTable only_values;
  only_values.source = "A1:C7";
  only_values.values = {sum_of("Sales")};
  Output v = computed(wb, only_values);
  EXPECT_EQ(grid_text(v), (std::vector<std::string>{"Sum of Sales", "210"}));
  // No row field means there is nothing to label the points with, so the category column is unset.
  EXPECT_FALSE(v.category_col.has_value());

  PivotTable empty;
  empty.source = "A1:C7";
  // A filter without a list shows "(All)". "Z" is no item of Product but is still shown as chosen.
  empty.filters = {{"Region", std::nullopt}, {"Product", std::vector<std::string>{"Z"}}};
  Output e = computed(wb, empty);
  EXPECT_EQ(grid_text(e), (std::vector<std::string>{"Region|(All)", "Product|Z", "|", "PivotTable1 — choose fields|"}));
  // Two filter rows and the blank row that separates them from the body.
  EXPECT_EQ(e.rows_above, 3u);
  EXPECT_EQ(e.row_kinds[3].tag, Tag::Placeholder);
  EXPECT_TRUE(e.chart_rows.empty());
}

// ------------------------------------------------------------------ calculated fields

TEST(PivotCalc, CompileMessagesAndNames) {
  // "SUM" is a field name as well as a function, so the formulas below have to tell a call from a
  // name.
  const std::vector<std::string> fields{"Unit Price", "Quantity", "Sales", "SUM"};
  // Stands in for the report's lookup: it trims, ignores ASCII case and returns the field's own
  // spelling, which is what ends up in the compiled names.
  auto resolve = [&](std::string_view name) -> std::optional<std::string> {
    for (const auto& f : fields)
      if (core::text::iequals_ascii(f, core::text::trim(name))) return f;
    return std::nullopt;
  };
  auto c = engine::pivot_calc::compile("='unit price'*QUANTITY", resolve);
  ASSERT_TRUE(c.has_value()) << c.error();
  // Names are listed by first use, and the number in a placeholder is the position in this list:
  // __pcf0 is Unit Price and __pcf1 is Quantity.
  EXPECT_EQ(c->names, (std::vector<std::string>{"Unit Price", "Quantity"}));
  EXPECT_EQ(formula::printer::print(c->expr), "__pcf0*__pcf1");
  auto s = engine::pivot_calc::compile("=SUM(Sales)+1E3*Sales", resolve);
  ASSERT_TRUE(s.has_value()) << s.error();
  // Sales is used twice but gets one placeholder. 1E3 is read as the number 1000, not as a
  // reference to cell E3.
  EXPECT_EQ(formula::printer::print(s->expr), "SUM(__pcf0)+1000*__pcf0");

  // Formulas and the message each must give. The last two type a placeholder by hand: it counts as
  // an unknown field, even next to a real field that would itself be given __pcf0.
  struct Bad {
    std::string formula;
    std::string message;
  } bad[] = {
      {"=", "The formula is empty."},
      {"=A1*2", "A calculated field can't refer to cells or tables; use field names."},
      {"=Table1[Sales]", "A calculated field can't refer to cells or tables; use field names."},
      {"=Foo*2", "There's no field named 'Foo'."},
      {"='Foo'*2", "There's no field named 'Foo'."},
      {"=\"abc", "The formula has an unterminated text value."},
      {"='Unit Price*2", "The formula has an unterminated field name."},
      {"=Sales+", "The formula contains an error."},
      {"=__pcf7*2", "There's no field named '__pcf7'."},
      {"=Sales+__pcf0", "There's no field named '__pcf0'."},
  };
  for (const auto& b : bad) {
    auto r = engine::pivot_calc::compile(b.formula, resolve);
    ASSERT_FALSE(r.has_value()) << b.formula;
    EXPECT_EQ(r.error(), b.message) << b.formula;
  }
  // "Sales+" is 6 characters, so 8,186 zeros make exactly 8,192, the longest accepted. One more
  // zero is refused.
  EXPECT_TRUE(engine::pivot_calc::compile("Sales+" + std::string(8186, '0'), resolve).has_value());
  EXPECT_EQ(engine::pivot_calc::compile("Sales+" + std::string(8187, '0'), resolve).error(), "The formula is too long.");
}

TEST(PivotCalc, ReportValuesCyclesAndFailures) {
  Workbook wb = sales_book();
  PivotTable t;
  t.source = "A1:C7";
  t.layout = PivotLayout::Tabular;
  t.rows = {field("Region")};
  // Positions matter below: Double is 0, X 1, Y 2, Bad 3 and Quad 4. X and Y need each other, and
  // Quad builds on another calculated field.
  t.calculated_fields = {{"Double", "=Sales*2"}, {"X", "=Y+1"}, {"Y", "=X*2"}, {"Bad", "=Nope"}, {"Quad", "=Double*2"}};
  t.values = {PivotValue{"Double", PivotFunc::Sum, "D", {}, {}}, PivotValue{"X", PivotFunc::Sum, "X", {}, {}},
              PivotValue{"Bad", PivotFunc::Sum, "B", {}, {}}, PivotValue{"quad ", PivotFunc::Sum, "Q", {}, {}}};
  // The formulas work on group sums: East is 100 * 2 = 200, and Quad doubles that to 400. A cycle
  // shows as #REF! and an unknown name as #NAME?, each in its own column without spoiling the
  // others.
  EXPECT_EQ(grid_text(computed(wb, t)),
            (std::vector<std::string>{"Region|D|X|B|Q", "East|200|#REF!|#NAME?|400", "North|80|#REF!|#NAME?|160",
                                      "West|140|#REF!|#NAME?|280", "Grand Total|420|#REF!|#NAME?|840"}));
  auto set = engine::pivot_calc::CalcSet::create(t, {"Region", "Product", "Sales"});
  EXPECT_TRUE(set.is_cyclic(1));
  EXPECT_TRUE(set.is_cyclic(2));
  EXPECT_FALSE(set.is_cyclic(4));
  // References are followed down to the source: Quad uses Double, which uses Sales, and Double
  // itself is not listed.
  EXPECT_EQ(set.source_refs(4), (std::vector<std::string>{"Sales"}));
  EXPECT_EQ(set.index(" quad"), 4u);
  // An empty group value enters as 0.
  EXPECT_EQ(text_of(set.value(wb, 0, [](std::string_view) { return Value(); })), "0");
}

// ------------------------------------------------------------------ refresh

TEST(PivotRefresh, WritesTheReportWithItsLook) {
  Workbook wb = sales_book();
  wb.sheet_mut(0)->pivots.push_back(region_pivot());
  // The two zeros choose the sheet and the report on it. The final false means that data in the
  // way must not be replaced.
  auto r = engine::pivot::refresh(wb, 0, 0, false);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, rng("E3:H8"));
  // This reference serves the checks before the next edit; after it, the sheet is fetched again
  // through wb.sheets.
  const auto& s = *wb.sheets[0];
  EXPECT_EQ(text_of(s.value(at("E3"))), "Sum of Sales");
  EXPECT_EQ(text_of(s.value(at("F3"))), "Column Labels");
  EXPECT_EQ(text_of(s.value(at("H8"))), "210");
  // G6 is North under product B, a pair without records, and no value is written for it.
  EXPECT_TRUE(s.value(at("G6")).is_empty());
  EXPECT_EQ(s.pivots[0].last_range, rng("E3:H8"));
  auto style = [&](std::string_view a1) { return wb.styles.get(s.style_id(at(a1))); };
  EXPECT_EQ(style("G3").fill.fg, model::style::Color::theme(4, 800));
  EXPECT_EQ(style("G3").fill.pattern, model::style::PatternType::Solid);
  EXPECT_TRUE(style("E4").font.bold);
  // The header has two rows, and the line is drawn under the second. E3 in the first must have no
  // bottom border.
  EXPECT_EQ(style("E4").borders.bottom.style, model::style::BorderStyle::Thin);
  EXPECT_EQ(style("E4").borders.bottom.color, model::style::Color::theme(4, 400));
  EXPECT_EQ(style("E3").borders.bottom.style, model::style::BorderStyle::None);
  EXPECT_TRUE(style("F8").font.bold);
  EXPECT_EQ(style("F8").borders.top.style, model::style::BorderStyle::Thin);
  // Row labels are aligned to the left, while values keep the general alignment.
  EXPECT_EQ(style("E5").align.h, model::style::HAlign::Left);
  EXPECT_EQ(style("F5").align.h, model::style::HAlign::General);
  EXPECT_FALSE(style("F5").font.bold);
  EXPECT_GT(s.col_width(4), model::sheet::kDefaultColWidth);  // "Sum of Sales" widened its column

  // Growing over its own previous area needs no replace; a shrink clears what is left.
  wb.sheet_mut(0)->set_value(at("A8"), "South");
  wb.sheet_mut(0)->set_value(at("B8"), "C");
  wb.sheet_mut(0)->set_value(at("C8"), 5);
  wb.sheet_mut(0)->pivots[0].source = "A1:C8";
  ASSERT_TRUE(engine::pivot::refresh(wb, 0, 0, false).has_value());
  EXPECT_EQ(wb.sheets[0]->pivots[0].last_range, rng("E3:I9"));
  EXPECT_EQ(text_of(wb.sheets[0]->value(at("I9"))), "215");
  // Takes away the written cells and forgets last_range, but leaves the report's definition in the
  // sheet's list.
  engine::pivot::clear_output(wb, 0, 0);
  EXPECT_TRUE(wb.sheets[0]->value(at("E3")).is_empty());
  EXPECT_FALSE(wb.sheets[0]->pivots[0].last_range.has_value());
}

TEST(PivotRefresh, RefusalsChangeNothing) {
  // Each setup puts one obstacle in the way of a report that would otherwise succeed. Where
  // replace is true, the case also shows that replacing doesn't lift that refusal.
  struct Case {
    std::string name;
    std::function<void(Workbook&)> setup;
    bool replace;
    std::string message;
  } cases[] = {
      {"own source", [](Workbook& wb) { wb.sheet_mut(0)->pivots[0].anchor = at("B2"); }, false,
       "The PivotTable report can't overlap its source data. Choose a different location."},
      {"data", [](Workbook& wb) {
         wb.sheet_mut(0)->name = "My Data";
         wb.sheet_mut(0)->pivots[0].source = "'My Data'!A1:C7";
         wb.sheet_mut(0)->set_value(at("G4"), "x");
         // Two cells are in the way, and the message names G4: the search goes row by row, so row
         // 4 comes before F in row 5. The sheet name is quoted because of its space.
         wb.sheet_mut(0)->set_value(at("F5"), "y");
       }, false, "There's already data in 'My Data'!G4. Do you want to replace it? (Run again with replace: true to overwrite.)"},
      {"past XFD", [](Workbook& wb) { wb.sheet_mut(0)->pivots[0].anchor = at("XFB3"); }, true,
       "The PivotTable report will not fit on the sheet. Choose a different location."},
      {"another report", [](Workbook& wb) {
         PivotTable other = region_pivot();
         other.name = "Other";
         // Shares the single cell H8 with E3:H8, which is enough for an overlap.
         other.last_range = rng("H8:J9");
         wb.sheet_mut(0)->pivots.push_back(other);
       }, true, "A PivotTable report cannot overlap another PivotTable report."},
      {"table", [](Workbook& wb) {
         model::features::Table t;
         t.name = "T";
         t.range = rng("F7:F9");
         wb.sheet_mut(0)->tables.push_back(t);
       }, true, "A PivotTable report cannot overlap a table."},
      {"protection", [](Workbook& wb) { wb.sheet_mut(0)->protection.emplace(); }, true,
       "The cell or chart you're trying to change is on a protected sheet."},
  };
  for (const auto& c : cases) {
    Workbook wb = sales_book();
    wb.sheet_mut(0)->pivots.push_back(region_pivot());
    c.setup(wb);
    // Taken after the setup, so that only what refresh does can make a difference.
    const Workbook before = wb;
    auto r = engine::pivot::refresh(wb, 0, 0, c.replace);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.message) << c.name;
    // Compares addresses, not contents: a copied workbook shares its sheet objects, and they stay
    // shared only if refresh never asked to change the sheet. The style count shows that no style
    // was added either.
    EXPECT_EQ(wb.sheets[0].get(), before.sheets[0].get()) << c.name;
    EXPECT_EQ(wb.styles.size(), before.styles.size()) << c.name;
  }
  Workbook wb = sales_book();
  EXPECT_EQ(engine::pivot::refresh(wb, 0, 0, false).error(), "There's no such PivotTable.");
  // With replace the data is overwritten; a cell with only a style never blocks.
  wb.sheet_mut(0)->pivots.push_back(region_pivot());
  wb.sheet_mut(0)->set_value(at("G4"), "x");
  EXPECT_TRUE(engine::pivot::refresh(wb, 0, 0, true).has_value());
  // The report's own header, product B, stands where the "x" was.
  EXPECT_EQ(text_of(wb.sheets[0]->value(at("G4"))), "B");
}

TEST(PivotRefresh, FilterRowsStandAboveTheAnchor) {
  Workbook wb = sales_book();
  PivotTable t = region_pivot();
  // The unknown "Nope" gets no row. Two filters and a blank row make three rows above E10, so the
  // range starts at row 7 while the body stays at the anchor.
  t.filters = {{"Sales", std::nullopt}, {"Nope", std::nullopt}, {"Product", std::nullopt}};
  t.columns.clear();
  t.anchor = at("E10");
  wb.sheet_mut(0)->pivots.push_back(t);
  auto r = engine::pivot::refresh(wb, 0, 0, false);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->start.row, 6u);  // row 7
  EXPECT_EQ(text_of(wb.sheets[0]->value(at("E10"))), "Row Labels");
  EXPECT_TRUE(wb.styles.get(wb.sheets[0]->style_id(at("E7"))).font.bold);
  EXPECT_FALSE(wb.styles.get(wb.sheets[0]->style_id(at("F7"))).font.bold);
  // One row above E2 is too few for the three needed, so the report starts at the anchor row
  // itself and the body moves down.
  wb.sheet_mut(0)->pivots[0].anchor = at("E2");
  // The old position is forgotten and its cells are removed, so that leftovers of the first
  // refresh can't count as data in the way.
  wb.sheet_mut(0)->pivots[0].last_range.reset();
  wb.sheet_mut(0)->take_cells(rng("E1:Z20"));
  EXPECT_EQ(engine::pivot::refresh(wb, 0, 0, false)->start.row, 1u);
}

TEST(PivotRefresh, LookFromTheStyleName) {
  using model::style::Color;
  // The expected theme numbers follow (n - 1) % 7, with 0 giving theme 1 and k giving 3 + k: 7
  // gives 6 and theme 9, 15 gives 0 and theme 1, 16 gives 1 and theme 4. A name without a usable
  // number looks like Light16, and "+8" is read as 8.
  struct Case {
    std::string name;
    Color header_fill;
  } cases[] = {{"PivotStyleDark1", Color::theme(1, 0)},     {"PivotStyleMedium9", Color::theme(4, 0)},
               {"PivotStyleLight7", Color::theme(9, 800)},  {"Custom", Color::theme(4, 800)},
               {"PivotStyleLight", Color::theme(4, 800)},   {"PivotStyleLight16", Color::theme(4, 800)},
               {"PivotStyleLight15", Color::theme(1, 800)}, {"PivotStyleLight+8", Color::theme(1, 800)}};
  for (const auto& c : cases) EXPECT_EQ(engine::pivot::look(c.name).header_fill, c.header_fill) << c.name;
  EXPECT_EQ(engine::pivot::look("PivotStyleDark1").border, Color::theme(1, 0));
  EXPECT_EQ(engine::pivot::look("PivotStyleDark3").filter_fill, Color::theme(5, 600));
}

// ------------------------------------------------------------------ links

TEST(PivotLinks, QuotingParsingAndRows) {
  // Digits at the start, a space or an apostrophe call for quotes, and an apostrophe inside is
  // doubled. Accented letters don't, and neither do names that look like a cell or a logical.
  struct Q {
    std::string in, out;
  } quotes[] = {{"Sheet1", "Sheet1"}, {"Données", "Données"}, {"2024", "'2024'"}, {"My Sheet", "'My Sheet'"},
                {"Bob's", "'Bob''s'"}, {"", "''"},           {"A1", "A1"},       {"TRUE", "TRUE"}};
  for (const auto& q : quotes) EXPECT_EQ(engine::pivot::quote_sheet(q.in), q.out) << q.in;
  // The workbook part in brackets is dropped, and the quotes and the doubled apostrophe are
  // undone.
  auto link = engine::pivot::parse_chart_link("[Book1]'Bob''s'!PivotTable1");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->first, "Bob's");
  EXPECT_EQ(link->second, "PivotTable1");
  // Both sides of the "!" must be there: an empty report name, an empty sheet name or a missing
  // "!" gives no link.
  for (std::string none : {"Sheet1!", "!PivotTable1", "PivotTable1"})
    EXPECT_FALSE(engine::pivot::parse_chart_link(none).has_value()) << none;
  EXPECT_TRUE(engine::pivot::links_to("SHEET1!pivottable1", "Sheet1", "PivotTable1"));
  EXPECT_EQ(engine::pivot::chart_link("My Sheet", "P1"), "'My Sheet'!P1");
  EXPECT_EQ(engine::pivot::range_text("Sheet1", rng("A1")), "Sheet1!$A$1:$A$1");
  // Rows count from 0 at the given top row, here 3, so row 0 is sheet row 4. Unbroken runs become
  // one range each: 0 to 2 gives B4:B6, and 4 to 5 gives B8:B9. Brackets appear just when there is
  // more than one run, and a run of one row is written as a single cell.
  EXPECT_EQ(engine::pivot::rows_ref("Sheet1", 3, 1, 0, {0, 1, 2, 4, 5}), "(Sheet1!$B$4:$B$6,Sheet1!$B$8:$B$9)");
  EXPECT_EQ(engine::pivot::rows_ref("Sheet1", 3, 1, 0, {0, 1}), "Sheet1!$B$4:$B$5");
  EXPECT_EQ(engine::pivot::rows_ref("Sheet1", 3, 1, 0, {2}), "Sheet1!$B$6");
  EXPECT_EQ(engine::pivot::rows_ref("Q 1", 0, 2, 0, {5, 6, 7, 9}), "('Q 1'!$C$6:$C$8,'Q 1'!$C$10)");
  EXPECT_FALSE(engine::pivot::rows_ref("Sheet1", 3, 1, 0, {}).has_value());

  Output big;
  // 12,000 rows in one run, of which a series takes the first 10,000.
  for (std::size_t i = 0; i < 12000; ++i) big.chart_rows.push_back(i);
  big.value_cols = {{1, "Say \"hi\""}};
  auto series = engine::pivot::chart_series("S", 0, 0, big);
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].values, "S!$B$1:$B$10000");
  // The name is written as a text literal, so it has outer quotes and the quotes inside are
  // doubled.
  EXPECT_EQ(series[0].name, "\"Say \"\"hi\"\"\"");
  EXPECT_FALSE(series[0].categories.has_value());
}

TEST(PivotLinks, RefreshRebindsLinkedChartsOnEverySheet) {
  Workbook wb = sales_book();
  wb.add_sheet(model::sheet::Sheet::create("Charts"));
  wb.sheet_mut(0)->pivots.push_back(region_pivot());
  model::features::Chart linked;
  // The link is spelled in another case than the sheet and the report, and the chart sits on
  // another sheet than the report it follows.
  linked.pivot = "sheet1!pivottable1";
  model::features::Chart unlinked;
  unlinked.series = {model::features::Series{}};
  // The same range a linked series would get, but with no link; this chart must come through
  // untouched.
  unlinked.series[0].values = "Sheet1!$F$5:$F$7";
  wb.sheet_mut(1)->charts = {linked, unlinked};
  ASSERT_TRUE(engine::pivot::refresh(wb, 0, 0, false).has_value());
  const auto& charts = wb.sheets[1]->charts;
  ASSERT_EQ(charts[0].series.size(), 2u);
  // Products start two rows below E3, so East to West are rows 5 to 7. The grand total in row 8 is
  // not plotted.
  EXPECT_EQ(charts[0].series[0].values, "Sheet1!$F$5:$F$7");
  EXPECT_EQ(charts[0].series[0].categories, "Sheet1!$E$5:$E$7");
  EXPECT_EQ(charts[0].series[0].name, "\"A\"");
  EXPECT_EQ(charts[0].series[1].values, "Sheet1!$G$5:$G$7");
  EXPECT_EQ(charts[1].series.size(), 1u);
  // Rebinding gives a series a name, so the missing name shows that this chart was passed over.
  EXPECT_FALSE(charts[1].series[0].name.has_value());
}

}  // namespace pivot_engine_test
