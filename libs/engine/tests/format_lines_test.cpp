// Merging cells and the row and column commands through Session::run.
#include "cmd/modules.h"
#include "format_util.h"

using namespace engine_test;

namespace {

using model::style::HAlign;

// Line indexes are zero-based, while the commands take one-based rows and column letters: row 3
// and column C are both index 2. The result is null for a line without a record.
const model::features::LineInfo* line(const model::features::LineMap& m, std::uint32_t i) { return m.find(i); }

// Empty in two cases: the column has no record, or it has one without a size of its own.
std::optional<float> col_size(Agent& a, std::uint32_t col) {
  const auto* info = line(a.sheet().cols, col);
  return info ? info->size : std::nullopt;
}

// Keeps the stored order, so the comparisons below also pin the order in which merges are added.
std::vector<std::string> merges(Agent& a) {
  std::vector<std::string> out;
  for (const auto& r : a.sheet().merges) out.push_back(r.a1());
  return out;
}

using Texts = std::vector<std::string>;

TEST(FormatMerge, MergeAndCenterToggles) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{"a", "b", "c"}}}});
  a.ok("home.bold", {{"range", "C1"}, {"on", true}});
  // Counted after the setup commands, so that the difference below belongs to mergeCenter alone.
  const auto undo = a.doc().undo.size();
  a.ok("home.mergeCenter", {{"range", "A1:C1"}});
  EXPECT_EQ(merges(a), Texts{"A1:C1"});
  EXPECT_EQ(a.value("A1"), core::value::Value::text("a"));
  EXPECT_TRUE(a.value("C1").is_empty());
  EXPECT_TRUE(style_at(a, "C1").font.bold);  // formats stay
  EXPECT_EQ(style_at(a, "B1").align.h, HAlign::Center);
  EXPECT_EQ(a.doc().undo.size(), undo + 1);  // one step for merge and centring
  // The range is already merged, so the same command now takes the merge away. The centring stays,
  // so this isn't an undo of the first call.
  a.ok("home.mergeCenter", {{"range", "A1:C1"}});
  EXPECT_TRUE(merges(a).empty());
  EXPECT_EQ(style_at(a, "A1").align.h, HAlign::Center);
  // The toggle needs every target merged.
  a.ok("home.mergeCenter", {{"range", "A1:C1"}});
  // A1:C1 is merged but E1:F1 isn't, so the command merges instead of toggling off, and A1:C1 must
  // still be listed only once.
  a.ok("home.mergeCenter", {{"range", "A1:C1,E1:F1"}});
  EXPECT_EQ(merges(a), (Texts{"A1:C1", "E1:F1"}));
}

TEST(FormatMerge, AcrossCellsAndUnmerge) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}});
  // One merge for each row. Unlike mergeCenter above, this leaves the values of the covered cells
  // in place, which is why C3 still reads 9.
  a.ok("home.mergeAcross", {{"range", "A1:C3"}});
  EXPECT_EQ(merges(a), (Texts{"A1:C1", "A2:C2", "A3:C3"}));
  EXPECT_EQ(a.value("C3"), core::value::Value::number(9));
  // In a range one column wide each row is a single cell, and a single cell makes no merge, so the
  // count stays at 3.
  a.ok("home.mergeAcross", {{"range", "E1:E3"}});
  EXPECT_EQ(merges(a).size(), 3u);
  a.ok("home.unmergeCells", {{"range", "B2"}});  // removes what only overlaps
  EXPECT_EQ(merges(a), (Texts{"A1:C1", "A3:C3"}));

  Agent b;
  b.ok("home.mergeCells", {{"range", "C2:D3"}});
  // Columns A:B and C:D don't meet, so both merges stay. The next range, A1:C3, overlaps both, C2
  // being shared with C2:D3, and replaces them, so merges never overlap.
  b.ok("home.mergeCells", {{"range", "A1:B2"}});
  EXPECT_EQ(merges(b), (Texts{"C2:D3", "A1:B2"}));
  b.ok("home.mergeCells", {{"range", "A1:C3"}});
  EXPECT_EQ(merges(b), Texts{"A1:C3"});
  b.ok("home.mergeCells", {{"range", "B2"}});  // a single cell removes and adds nothing
  EXPECT_TRUE(merges(b).empty());
}

TEST(FormatMerge, LargeMergesKeepTheirCellsAndTheBudgetIsPerCommand) {
  Agent a;
  a.ok("cell.set", {{"cell", "A5"}, {"input", "5"}});
  // A whole column is too many cells to clear, so the merge is made and the covered value in A5
  // survives.
  a.ok("home.mergeCells", {{"range", "A:A"}});
  EXPECT_EQ(merges(a), Texts{"A:A"});
  EXPECT_EQ(a.value("A5"), core::value::Value::number(5));

  Agent b;
  b.ok("cell.set", {{"cell", "A2"}, {"input", "2"}});
  b.ok("cell.set", {{"cell", "C2"}, {"input", "3"}});
  // Each range has 600,000 cells. The first is cleared, but the second would bring the command to
  // 1,200,000, so C2 keeps its value although its range alone is no larger than the first.
  b.ok("home.mergeCells", {{"range", "A1:A600000,C1:C600000"}});
  EXPECT_TRUE(b.value("A2").is_empty());
  EXPECT_EQ(b.value("C2"), core::value::Value::number(3));  // beyond the command's budget
}

TEST(FormatMerge, ClearedCellsRecalculateTheirDependants) {
  Agent a;
  a.ok("cell.set", {{"cell", "B1"}, {"input", "4"}});
  a.ok("cell.set", {{"cell", "D1"}, {"input", "=B1*2"}});
  // The merge empties B1, which counts as 0 in the product. D1 would still show 8 if clearing
  // didn't trigger a recalculation.
  a.ok("home.mergeCells", {{"range", "A1:B1"}});
  EXPECT_EQ(a.value("D1"), core::value::Value::number(0));
}

TEST(FormatMerge, SpilledArraysFollowMerges) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "=SEQUENCE(3)"}});
  // The array needs A1:A3, and one blocked cell is enough to turn the whole result into an error
  // at A1. Both merging and unmerging therefore have to recalculate the array.
  a.ok("home.mergeCells", {{"range", "A3:B3"}});  // the merge blocks the spill
  EXPECT_EQ(a.value("A1"), core::value::Value(core::value::CellError::Spill));
  a.ok("home.unmergeCells", {{"range", "A3"}});
  EXPECT_EQ(a.value("A1"), core::value::Value::number(1));
  EXPECT_EQ(a.value("A3"), core::value::Value::number(3));
}

TEST(FormatMerge, ProtectedSheetRefusesMergeAndCenterWhole) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", json::array({json::array({"a", "b"})})}});
  a.sheet_mut().protection = model::features::SheetProtection{};
  a.sheet_mut().protection->format_cells = false;
  auto wb = a.doc().workbook;
  const auto undo = a.doc().undo.size();
  // The command both merges and centres, so the refusal has to come before either part: the
  // workbook stays equal and no undo step is added.
  EXPECT_EQ(a.fails("home.mergeCenter", {{"range", "A1:B1"}}),
            "The cell or chart you're trying to change is on a protected sheet.");
  EXPECT_EQ(a.doc().workbook, wb);
  EXPECT_EQ(a.doc().undo.size(), undo);
}

TEST(FormatRows, HeightHidesAndShows) {
  struct Case {
    json height;
    const char* error;
  };
  // The parameter isn't in points: 409 points x 96 / 72 is 545.33, so 546 passes and 546.5
  // doesn't. A height given as text counts as missing.
  const Case cases[] = {
      {546, nullptr},
      {0, nullptr},
      {546.5, "Row height must be between 0 and 409 points."},
      {-1, "Row height must be between 0 and 409 points."},
      {"20", "invalid parameters for `home.rowHeight`: missing `height`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height.dump());
    Agent a;
    if (c.error) {
      EXPECT_EQ(a.fails("home.rowHeight", {{"rows", "2:3"}, {"height", c.height}}), c.error);
      EXPECT_TRUE(a.sheet().rows.empty());
      continue;
    }
    a.ok("home.rowHeight", {{"rows", "2:3"}, {"height", c.height}});
    // Index 2 is row 3, the last of "2:3", and index 3 below must have no record. Together they
    // catch a range that ends one row off.
    const auto* r = line(a.sheet().rows, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size, c.height.get<float>());
    EXPECT_EQ(r->hidden, c.height == 0);
    EXPECT_TRUE(r->custom);
    EXPECT_EQ(line(a.sheet().rows, 3), nullptr);
  }
  Agent a;
  a.ok("home.rowHeight", {{"rows", "3:3"}, {"height", 0}});
  // Showing a row of height 0 has to drop the size as well as the hidden flag, or the row would
  // still take up no space.
  a.ok("home.unhideRows", {{"rows", "3:3"}});
  EXPECT_FALSE(line(a.sheet().rows, 2)->hidden);
  EXPECT_FALSE(line(a.sheet().rows, 2)->size);  // back to the default height
  a.ok("home.rowHeight", {{"rows", "5:5"}, {"height", 0}});
  // A height above 0 also shows a hidden row, without a separate unhide.
  a.ok("home.rowHeight", {{"rows", "5:5"}, {"height", 15}});
  EXPECT_FALSE(line(a.sheet().rows, 4)->hidden);
  EXPECT_EQ(a.fails("home.rowHeight", {{"rows", "2:x"}, {"height", 20}}),
            "invalid parameters for `rows`: not a range: `2:x`");
}

TEST(FormatRows, HideAndUnhideKeepSizes) {
  Agent a;
  a.ok("home.rowHeight", {{"rows", "2:4"}, {"height", 40}});
  // Hiding by command sets only the flag and leaves the size of 40 alone, so showing the row
  // brings its height back.
  a.ok("home.hideRows", {{"rows", "3:3"}});
  EXPECT_TRUE(a.sheet().is_row_hidden(2));
  a.ok("home.unhideRows", {{"rows", "3:3"}});  // one line: widened to 2:4
  EXPECT_FALSE(a.sheet().is_row_hidden(2));
  EXPECT_EQ(a.sheet().row_height(2), 40.0f);
  // The selected neighbour of a hidden row shows it.
  a.ok("home.hideRows", {{"rows", "7:7"}});
  a.ok("selection.set", {{"range", "A8"}});
  a.ok("home.unhideRows");
  EXPECT_FALSE(a.sheet().is_row_hidden(6));
  // Unhiding never creates records.
  const auto before = a.sheet().rows.line_count();
  // These rows have no records, so there is nothing to show.
  a.ok("home.unhideRows", {{"rows", "100:200"}});
  EXPECT_EQ(a.sheet().rows.line_count(), before);

  Agent b;
  b.ok("home.hideColumns", {{"cols", "B:B,D:D"}});
  // One column is widened by one on each side, to B:D, which shows both hidden neighbours. For A:A
  // further down there is no column on the left, so the widening stops at the sheet's edge.
  b.ok("home.unhideColumns", {{"cols", "C:C"}});
  EXPECT_FALSE(line(b.sheet().cols, 1)->hidden);
  EXPECT_FALSE(line(b.sheet().cols, 3)->hidden);
  b.ok("home.hideColumns", {{"cols", "B:B"}});
  b.ok("home.unhideColumns", {{"cols", "A:A"}});  // A and B only
  EXPECT_FALSE(line(b.sheet().cols, 1)->hidden);
}

// Settings over whole spans are kept as a few runs, and every reader sees each line.
TEST(FormatRows, WholeSpansAreRuns) {
  Agent a;
  a.ok("home.hideRows", {{"rows", "1:1048576"}});
  EXPECT_EQ(a.sheet().rows.run_count(), 1u);
  EXPECT_TRUE(a.sheet().is_row_hidden(core::addr::kLastRow));
  // Every row above the last one is hidden and adds nothing to its top position.
  EXPECT_EQ(a.sheet().row_top(core::addr::kLastRow), 0.0);
  a.ok("home.unhideRows", {{"rows", "500:500"}});  // one line: widened to 499:501
  // Showing 499:501 splits the single run into 1:498, 499:501 and 502:1048576. Index 499 is row
  // 500, now shown, and index 501 is row 502, still hidden.
  EXPECT_EQ(a.sheet().rows.run_count(), 3u);
  EXPECT_FALSE(a.sheet().is_row_hidden(499));
  EXPECT_TRUE(a.sheet().is_row_hidden(501));
  EXPECT_EQ(a.sheet().row_top(core::addr::kLastRow), 3 * 20.0);
  a.ok("edit.undo");
  EXPECT_EQ(a.sheet().rows.run_count(), 1u);
  EXPECT_TRUE(a.sheet().is_row_hidden(499));

  Agent b;
  b.ok("home.hideColumns", {{"cols", "A:XFD"}});
  // Giving a width to hidden columns shows them, which splits the run into A:B, C:E and F:XFD.
  // Only the middle three take up space, so the last column starts at 270.
  b.ok("home.columnWidth", {{"cols", "C:E"}, {"width", 90}});
  EXPECT_EQ(b.sheet().cols.run_count(), 3u);
  EXPECT_EQ(b.sheet().col_width(3), 90.0f);
  EXPECT_EQ(b.sheet().col_left(core::addr::kLastCol), 3 * 90.0);
  // The range covers whole rows, so the bold is kept as one row run and the three column runs stay
  // as they were. Row 1 lies outside it and must not turn bold.
  b.ok("home.bold", {{"range", "2:1048576"}, {"on", true}});
  EXPECT_EQ(b.sheet().rows.run_count(), 1u);
  EXPECT_EQ(b.sheet().cols.run_count(), 3u);
  EXPECT_TRUE(b.wb().styles.get(b.sheet().style_id({core::addr::kLastRow, 7})).font.bold);
  EXPECT_FALSE(b.wb().styles.get(b.sheet().style_id({0, 7})).font.bold);
}

TEST(FormatRows, HidingFeedsSubtotals) {
  Agent a;
  a.ok("range.setValues", {{"range", "A1"}, {"values", {{1}, {2}, {3}}}});
  // Function 109 sums only visible rows: 1 + 3 = 4 with row 2 hidden. Hiding and showing must
  // recalculate the formula, though no cell value changes.
  a.ok("cell.set", {{"cell", "B1"}, {"input", "=SUBTOTAL(109,A1:A3)"}});
  a.ok("home.hideRows", {{"rows", "2:2"}});
  EXPECT_EQ(a.value("B1"), core::value::Value::number(4));
  a.ok("home.unhideRows", {{"rows", "2:2"}});
  EXPECT_EQ(a.value("B1"), core::value::Value::number(6));
}

TEST(FormatCols, Widths) {
  struct Case {
    json params;
    float want;  // -1: refused
  };
  // From one character up the width is 7 per character plus 5: 8.43 gives 64.01, kept as 64, and
  // 255 gives 1790. Half a character gives half of the 12 for one. The limit applies to the
  // converted width, so 256 characters pass at 1797 while 300 would give 2105. Negative characters
  // become 0 and hide the column, but a negative width is refused. When both are given, width
  // wins.
  const Case cases[] = {
      {{{"chars", 8.43}}, 64},
      {{{"chars", 0.5}}, 6},
      {{{"chars", 1}}, 12},
      {{{"chars", -1}}, 0},
      {{{"chars", 255}}, 1790},
      {{{"chars", 256}}, 1797},
      {{{"width", 100}, {"chars", 1}}, 100},
      {{{"width", 1800}}, 1800},
      {{{"width", 1801}}, -1},
      {{{"chars", 300}}, -1},
      {{{"width", -0.5}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    Agent a;
    json p = c.params;
    p["cols"] = "B:C";
    if (c.want < 0) {
      EXPECT_EQ(a.fails("home.columnWidth", p), "Column width must be between 0 and 255 characters.");
      continue;
    }
    a.ok("home.columnWidth", p);
    ASSERT_NE(line(a.sheet().cols, 2), nullptr);
    EXPECT_EQ(col_size(a, 2), c.want);
    EXPECT_EQ(line(a.sheet().cols, 2)->hidden, c.want == 0);
  }
  Agent a;
  EXPECT_EQ(a.fails("home.columnWidth", {{"cols", "B:B"}}), "invalid parameters for `home.columnWidth`: missing `width`");
  // The default width is pulled into the range 0 to 1800, where columnWidth refuses such values.
  a.ok("home.defaultWidth", {{"width", 5000}});
  EXPECT_EQ(a.sheet().default_col_width, 1800.0f);
  a.ok("home.defaultWidth", {{"width", -3}});
  EXPECT_EQ(a.sheet().default_col_width, 0.0f);
  EXPECT_EQ(a.fails("home.defaultWidth", json::object()), "invalid parameters for `home.defaultWidth`: missing `width`");
}

TEST(FormatCols, AutofitMeasuresTheDisplayedText) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "Total"}});
  a.ok("cell.set", {{"cell", "B1"}, {"input", "1234.5"}});
  a.ok("home.numberFormat", {{"range", "B1"}, {"format", "Currency"}});  // "$1,234.50"
  a.ok("home.italic", {{"range", "C1:C3"}, {"on", true}});              // styled, empty
  a.ok("cell.set", {{"cell", "D1"}, {"input", "x"}});
  a.ok("home.fontSize", {{"range", "D1"}, {"size", 1}});
  // The estimate for this text is 400 x 0.85 x 11 x 96 / 72 + 6, about 4993, so the result below
  // shows that autofit has an upper limit.
  a.ok("cell.set", {{"cell", "E1"}, {"input", std::string(400, 'W')}});
  a.ok("home.autofitColumnWidth", {{"cols", "A:E"}});
  // (0.65 + 0.52 + 0.38 + 0.52 + 0.28) x 11 x 96 / 72 + 6 = 40.47, rounded up.
  EXPECT_EQ(col_size(a, 0), 41.0f);
  // The expected width is built from the formatted text, since measuring the typed "1234.5" would
  // leave the column too narrow.
  const float currency = engine::cmd::format::approx_text_width(11, "$1,234.50", false) + 6;
  EXPECT_EQ(col_size(a, 1), std::ceil(currency));
  EXPECT_FALSE(col_size(a, 2));  // no content: keeps its width
  EXPECT_EQ(col_size(a, 3), 8.0f);
  EXPECT_EQ(col_size(a, 4), 1785.0f);
}

TEST(FormatCols, AutofitSkipsMergesAndMakesRoomForFilterButtons) {
  Agent a;
  a.ok("cell.set", {{"cell", "A1"}, {"input", "a long heading over the merge"}});
  a.ok("cell.set", {{"cell", "A2"}, {"input", "ab"}});
  // The heading in A1 now spreads over three columns, so it mustn't widen column A alone. Only
  // "ab" in A2 decides the width.
  a.ok("home.mergeCells", {{"range", "A1:C1"}});
  a.ok("home.autofitColumnWidth", {{"cols", "A:A"}});
  EXPECT_EQ(col_size(a, 0), std::ceil(engine::cmd::format::approx_text_width(11, "ab", false) + 6));

  Agent b;
  b.ok("cell.set", {{"cell", "A1"}, {"input", "ab"}});
  b.ok("cell.set", {{"cell", "A2"}, {"input", "ab"}});
  // Set directly on the sheet, without a command. A1 is the header row of the filter and needs
  // room for its button, while A2 holds the same text without one, so the wider A1 sets the
  // result.
  b.sheet_mut().autofilter = model::features::AutoFilter{};
  b.sheet_mut().autofilter->range = rng("A1:A2");
  b.sheet_mut().zoom = 50;
  b.ok("home.autofitColumnWidth", {{"cols", "A:A"}});
  const float text = engine::cmd::format::approx_text_width(11, "ab", false) + 6;
  EXPECT_EQ(col_size(b, 0), std::ceil(text + 100.0f / 3.0f));
}

TEST(FormatRowsAutofit, ShowsRowsAndFreesCustomHeights) {
  Agent a;
  a.ok("cell.set", {{"cell", "A2"}, {"input", "x"}});
  a.ok("home.rowHeight", {{"rows", "2:2"}, {"height", 50}});
  a.ok("home.hideRows", {{"rows", "3:3"}});
  // Autofit shows the hidden row 3 and drops the fixed 50 of row 2. The last check accepts either
  // no record at all or one not marked custom.
  a.ok("home.autofitRowHeight", {{"rows", "2:3"}});
  EXPECT_FALSE(a.sheet().is_row_hidden(2));
  EXPECT_EQ(a.sheet().row_height(1), a.sheet().default_row_height);
  EXPECT_FALSE(line(a.sheet().rows, 1) && line(a.sheet().rows, 1)->custom);
}

TEST(FormatRowsAutofit, FitsAtMost100001RowsACommand) {
  struct Case {
    const char* rows;
    std::uint32_t last_shown, first_still_hidden;  // zero-based rows
  };
  // Rows past the budget are left as they are and the command still succeeds. In the second case
  // 50,000 rows go to the first range, leaving 50,001 for the second, which starts at index 200000
  // and so ends at 250000. In the third case the repeated range reaches no new rows.
  const Case cases[] = {
      {"1:200000", 100000, 100001},
      {"1:50000,200001:300000", 250000, 250001},
      {"1:50000,1:50000,1:50000", 49999, 50000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    Agent a;
    a.ok("home.hideRows", {{"rows", "1:300000"}});
    a.ok("home.autofitRowHeight", {{"rows", c.rows}});
    EXPECT_FALSE(a.sheet().is_row_hidden(c.last_shown));
    EXPECT_TRUE(a.sheet().is_row_hidden(c.first_still_hidden));
  }
}

TEST(FormatMerge, AcrossIsCappedPerCommand) {
  Agent a;
  auto wb = a.doc().workbook;
  // A:B alone would need 1,048,576 merges, one for each row. The refusal leaves the workbook
  // equal, so not even the small second range is merged.
  EXPECT_EQ(a.fails("home.mergeAcross", {{"range", "A:B,D1:E2"}}),
            "invalid parameters for `home.mergeAcross`: selection too large");
  EXPECT_EQ(a.doc().workbook, wb);
}

// Rows and columns follow the protection's own allowances.
TEST(FormatLines, ProtectionAllowancesDecide) {
  struct Case {
    const char* id;
    json params;
    bool rows;
  };
  const Case cases[] = {
      {"home.rowHeight", {{"rows", "2:2"}, {"height", 30}}, true},
      {"home.autofitRowHeight", {{"rows", "2:2"}}, true},
      {"home.hideRows", {{"rows", "2:2"}}, true},
      {"home.unhideRows", {{"rows", "2:2"}}, true},
      {"home.columnWidth", {{"cols", "B:B"}, {"width", 30}}, false},
      {"home.autofitColumnWidth", {{"cols", "A:A"}}, false},
      {"home.hideColumns", {{"cols", "B:B"}}, false},
      {"home.unhideColumns", {{"cols", "B:B"}}, false},
      {"home.defaultWidth", {{"width", 30}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Agent a;
    a.ok("cell.set", {{"cell", "A1"}, {"input", "x"}});
    a.sheet_mut().protection = model::features::SheetProtection{};
    auto& prot = *a.sheet_mut().protection;
    (c.rows ? prot.format_columns : prot.format_rows) = true;  // the other allowance
    // Taken after the protection is set, so the comparison below covers only what the refused
    // command might have written.
    auto wb = a.doc().workbook;
    EXPECT_EQ(a.fails(c.id, c.params), "The cell or chart you're trying to change is on a protected sheet.");
    EXPECT_EQ(a.doc().workbook, wb);
    (c.rows ? a.sheet_mut().protection->format_rows : a.sheet_mut().protection->format_columns) = true;
    // The earlier refusal had the other allowance switched on, and the same parameters pass once
    // the command's own is added. That shows the refusal came from the protection and not from the
    // parameters.
    a.ok(c.id, c.params);
  }
}

TEST(FormatLines, TextWidthEstimate) {
  using engine::cmd::format::approx_text_width;
  EXPECT_EQ(approx_text_width(11, "", false), 0.0f);
  // A "W" is 0.85 of the font size, so 8.5 at size 10. Bold adds 7 percent, and 96 / 72 turns
  // points into pixels, giving about 12.13.
  EXPECT_NEAR(approx_text_width(10, "W", true), 1.07 * 8.5 * 96 / 72, 1e-4);
  // These two bytes are one character, counted as a full font size: 13.33. Counting bytes would
  // give twice that.
  EXPECT_NEAR(approx_text_width(10, "\xC3\xA9", false), 10 * 96.0 / 72, 1e-4);  // one character from U+0080 on
}

}  // namespace
