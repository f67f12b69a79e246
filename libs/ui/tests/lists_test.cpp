/*
 * Checks the functions that build the interface's lists from workbook, JSON or text data: recent
 * files, fonts, fill rectangles, references, key tips, undo labels and sheet tabs. Most return a
 * new list, but remove_recent, shape_font_names and the two screenshot functions change the
 * container they are given. The screenshot functions also take the time as an argument, so a test
 * can move the clock as it likes. Recurring themes are exact order, case sensitivity, and JSON
 * values of the wrong type being skipped rather than failing.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/workbook.h"
#include "ui/lists.h"

namespace ui::lists {
namespace {

using core::addr::CellRef;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Dereferences the parse result unchecked, so the text must be a valid range.
RangeRef R(const char* a1) { return *RangeRef::parse(a1); }

TEST(AppLists, RecentRemovalAndMacroWarnings) {
  Strings recent{"/a.xlsx", "/b.xlsx", "/a.xlsx", "/A.xlsx"};
  // Both copies of the path go, not just the first. The comparison respects case, so /A.xlsx
  // stays.
  remove_recent(recent, "/a.xlsx");
  EXPECT_EQ(recent, (Strings{"/b.xlsx", "/A.xlsx"}));

  json w = {"Macros are kept", 7, "Has vba code", "VBA project", "Charts dropped", nullptr, "MACRO sheet"};
  // "macro" is found in different capitalisations, but "vba" in small letters is no match, so "Has
  // vba code" is left out. The number and the null are passed over.
  EXPECT_EQ(macro_warnings(w), (Strings{"Macros are kept", "VBA project", "MACRO sheet"}));
  EXPECT_TRUE(macro_warnings(json::object()).empty());
}

TEST(AppLists, ShapeFontsAppendedInSheetOrderWithDuplicates) {
  auto wb = model::workbook::Workbook::create();
  model::sheet::Sheet s2;
  s2.name = "Two";
  wb.add_sheet(std::move(s2));
  // Edits a copy of the sheet and then swaps the pointer in the workbook, so anything holding the
  // old sheet keeps seeing it unchanged.
  auto add_shape = [&](std::size_t sheet, std::optional<std::string> font) {
    auto s = std::make_shared<model::sheet::Sheet>(*wb.sheets[sheet]);
    model::features::Shape sh;
    sh.format.font = std::move(font);
    s->shapes.push_back(sh);
    wb.sheets[sheet] = s;
  };
  add_shape(1, "Arial");
  add_shape(0, "Georgia");
  add_shape(0, std::nullopt);
  add_shape(1, "Georgia");
  Strings out{"Calibri"};
  shape_font_names(wb, out);
  // The order follows the sheets, not the calls: Georgia from sheet 0, then Arial and Georgia from
  // sheet 1. The shape without a font adds nothing, and the names already in the list stay in
  // front.
  EXPECT_EQ(out, (Strings{"Calibri", "Georgia", "Arial", "Georgia"}));
}

TEST(Screenshots, IssuedOnTheThirdFrameAndNotBeforeTheirTime) {
  std::vector<control::Shots::Issue> q{{1, 100, 0}, {2, 500, 0}};
  // At 1000 both are past their times of 100 and 500, yet nothing is issued: each call counts as
  // one frame, and two are not enough.
  EXPECT_TRUE(due_screenshots(q, 1000).empty());
  EXPECT_TRUE(due_screenshots(q, 1000).empty());
  EXPECT_EQ(due_screenshots(q, 200), (std::vector<std::uint64_t>{1}));  // 2 is not due until 500
  ASSERT_EQ(q.size(), 1u);
  // Request 2 has seen its three frames as well and now waits for its time alone. At exactly 500
  // it is issued by the next call.
  EXPECT_EQ(q[0].frames_seen, 3);
  EXPECT_EQ(due_screenshots(q, 500), (std::vector<std::uint64_t>{2}));
  EXPECT_TRUE(q.empty());
}

TEST(Screenshots, TimeOutAnswersOnceAtTheDeadline) {
  auto [req1, rx1] = control::ControlRequest::make("ui.screenshot", json::object(), control::Clock::now());
  auto [req2, rx2] = control::ControlRequest::make("ui.screenshot", json::object(), control::Clock::now());
  std::vector<control::Shots::Pending> pending;
  pending.push_back({1, std::nullopt, std::move(req1.reply), 8000});
  pending.push_back({2, std::nullopt, std::move(req2.reply), 9000});
  // One millisecond before the earlier deadline nothing happens. At exactly 8000 the first request
  // is answered and removed, while the one due at 9000 stays.
  time_out_screenshots(pending, 7999);
  EXPECT_EQ(pending.size(), 2u);
  time_out_screenshots(pending, 8000);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].number, 2u);
  json got;
  // Waiting for zero milliseconds demands that the answer has already been sent when
  // time_out_screenshots returns.
  ASSERT_TRUE(rx1.wait_for(std::chrono::milliseconds(0), got));
  EXPECT_EQ(got["ok"], false);
  EXPECT_EQ(got["error"], kScreenshotTimeout);
  // A caller that has gone away is not an error.
  { auto drop = std::move(rx2); }
  time_out_screenshots(pending, 10000);
  EXPECT_TRUE(pending.empty());
}

TEST(GridLists, ToggleVisibleWholeLinesAndFilterValues) {
  // Switching off a range that is listed twice removes both copies.
  EXPECT_EQ(toggled_ranges({"A1", "B2:C3", "A1"}, "A1"), (Strings{"B2:C3"}));
  // Given the same cell in small letters, the result is still the one range A1: neither an empty
  // list nor a second entry.
  EXPECT_EQ(toggled_ranges({"A1"}, "a1"), (Strings{"A1"}));

  RangeRef block = R("C3:F10");
  std::vector<RangeRef> ranges{R("A1:B20"), R("A1:C3"), R("F10:G11"), R("G1:H2"), R("D11:E12")};
  auto vis = visible_ranges(ranges, block);
  ASSERT_EQ(vis.size(), 2u);
  // A1:C3 and F10:G11 each share a single corner cell with C3:F10, which is enough. They are
  // returned whole, not cut to the block. The other three lie to the left, to the right and below.
  EXPECT_EQ(vis[0], R("A1:C3"));
  EXPECT_EQ(vis[1], R("F10:G11"));

  std::vector<RangeRef> lines{R("B:D"), R("3:3"), R("A1:B2"), R("4:7"), R("A:A")};
  EXPECT_EQ(whole_line_texts(lines), (Strings{"B:D", "3:3", "4:7", "A:A"}));

  std::vector<std::pair<std::string, bool>> values{{"x", true}, {"(Blanks)", true}, {"y", false}, {"(blanks)", true}};
  // The entry spelled "(Blanks)" is left out although it is ticked, because that exact label is
  // not an ordinary value. "(blanks)" differs in case and is kept as a text found in the data.
  EXPECT_EQ(selected_filter_values(values), (Strings{"x", "(blanks)"}));
}

TEST(GridLists, PaneRectanglesVerticalOutermost) {
  std::vector<std::pair<float, float>> h{{0, 10}, {20, 30}}, v{{0, 5}, {50, 60}};
  auto r = pane_rects(h, v);
  ASSERT_EQ(r.size(), 4u);
  // r[1] moves on to the second horizontal span while the vertical one is still the first, so
  // horizontal spans run fastest.
  EXPECT_EQ(r[1].min.x, 20);
  EXPECT_EQ(r[1].min.y, 0);
  EXPECT_EQ(r[2].min.x, 0);
  EXPECT_EQ(r[2].min.y, 50);
}

struct FillFixture : ::testing::Test {
  // Cells are 10 × 10 points, column 0 at x = 0.
  std::function<Rect(CellRef)> cell = [](CellRef c) {
    return Rect{{c.col * 10.f, c.row * 10.f}, {c.col * 10.f + 10, c.row * 10.f + 10}};
  };
  // The hole starts as the active cell's rectangle and the visible block is A1:Z100. The animated
  // rectangle is left empty here, so each test has to set it.
  FillInput input(const std::vector<RangeRef>& ranges, CellRef active) {
    return FillInput{ranges, active, R("A1:Z100"), cell(active), {}, cell};
  }
};

TEST_F(FillFixture, HoleCutOfTheActiveCell) {
  std::vector<RangeRef> two{R("A1:B1")};
  auto in = input(two, {0, 0});
  in.animated = Rect{{0, 0}, {20, 10}};
  auto parts = selection_fill_rects(in);
  // The hole covers x 0 to 10 of a rectangle 20 wide. The strips above, below and to the left
  // would have no area, and empty strips are not returned.
  ASSERT_EQ(parts.size(), 1u);  // only the second cell
  EXPECT_EQ(parts[0].min.x, 10);
  EXPECT_EQ(parts[0].max.x, 20);

  std::vector<RangeRef> block{R("A1:C3")};
  in = input(block, {1, 1});
  // The active cell B2 covers 10 to 20 in both directions, in the middle of the 30 by 30 block, so
  // all four strips have an area.
  in.animated = Rect{{0, 0}, {30, 30}};
  parts = selection_fill_rects(in);
  ASSERT_EQ(parts.size(), 4u);  // above, below, left, right
  EXPECT_EQ(parts[0].max.y, 10);
  EXPECT_EQ(parts[1].min.y, 20);
  EXPECT_EQ(parts[2].max.x, 10);
  EXPECT_EQ(parts[3].min.x, 20);

  in = input(block, {9, 9});  // active cell outside: the whole rectangle
  in.animated = Rect{{0, 0}, {30, 30}};
  parts = selection_fill_rects(in);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].max.x, 30);
}

TEST_F(FillFixture, EarlierRangesUseCellRectsAndSkipInvisibleOrDegenerate) {
  std::vector<RangeRef> ranges{R("E5:F6"), R("AA1:AB2"), R("A1:A2")};
  auto in = input(ranges, {0, 0});
  // The animated rectangle stands for the last range, A1:A2. E5:F6 is placed through cell() and
  // spans 40 to 60 both ways, and AA1:AB2 lies outside the visible block and yields nothing.
  in.animated = Rect{{0, 0}, {10, 20}};
  auto parts = selection_fill_rects(in);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].min.x, 40);
  EXPECT_EQ(parts[0].max.y, 60);
  EXPECT_EQ(parts[1].min.y, 10);  // below the hole in A1:A2

  in.hole = Rect{{NAN, 0}, {10, 10}};  // a hole that cannot be placed cuts nothing
  in.animated = Rect{{0, 0}, {10, 20}};
  parts = selection_fill_rects(in);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].height(), 20);

  in.animated = Rect{{0, 0}, {INFINITY, 20}};
  // An animated rectangle with an infinite side is dropped entirely, which leaves just the part
  // for E5:F6.
  EXPECT_EQ(selection_fill_rects(in).size(), 1u);
}

TEST(Pages, OnlyObjectsOfTheSheet) {
  json pages = json::parse(R"([{"sheet":"S","n":1},{"sheet":"s","n":2},3,{"n":4},{"sheet":1},{"sheet":"S","n":5}])");
  // The sheet name must match in case and be a string, so n 1 and 5 remain. The bare number and
  // the objects with a missing or numeric sheet are skipped.
  auto got = pages_of_sheet(pages, "S");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ((*got[1])["n"], 5);
  EXPECT_TRUE(pages_of_sheet(json::object(), "S").empty());
}

TEST(FormulaLists, AnchorCycle) {
  // The cycle is A1, $A$1, A$1, $A1 and back to A1. Both ends of a range take their own next step,
  // so A1:$C$5 becomes $A$1:C$5. A sheet prefix is left alone even when its quoted name contains
  // an exclamation mark, and letters keep their case.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"A1", "$A$1"},
      {"$A$1", "A$1"},
      {"A$1", "$A1"},
      {"$A1", "A1"},
      {"Sheet2!B7", "Sheet2!$B$7"},
      {"'My Sheet'!$B$7", "'My Sheet'!B$7"},
      {"A1:$C$5", "$A$1:C$5"},
      {"xfd1048576", "$xfd$1048576"},
      {"'a!b'!C3", "'a!b'!$C$3"},
  };
  for (const Case& c : cases) EXPECT_EQ(cycle_reference(c.in), c.out) << c.in;
}

TEST(FormulaLists, NamesCompletionsAndSpans) {
  json fns = json::parse(R"([{"name":"SUM"},{"name":1},"AVG",{"x":"y"},{"name":"SUMIF"}])");
  // Kept are the objects whose name is a string; the numeric name, the bare "AVG" and the object
  // without a name fall out.
  EXPECT_EQ(function_names(fns), (Strings{"SUM", "SUMIF"}));

  auto wb = model::workbook::Workbook::create();
  wb.names.push_back({"Rate", std::nullopt, "0.1", "", false});
  wb.names.push_back({"_xlfn.HIDDEN", std::nullopt, "1", "", true});
  wb.names.push_back({"Local", 0, "2", "", false});
  EXPECT_EQ(name_box_names(wb), (Strings{"Rate", "Local"}));

  Strings names{"SUM", "SUMIF", "AVERAGE", "SUMX", "sumq"};
  // Matches start with the typed text in the same case and keep the order of the list, and the
  // last argument limits their number. Hence SUMX appears with room for 12, but sumq does not.
  EXPECT_EQ(completion_candidates(names, "SUM", 2), (Strings{"SUM", "SUMIF"}));
  EXPECT_EQ(completion_candidates(names, "SUM", 12), (Strings{"SUM", "SUMIF", "SUMX"}));
  EXPECT_TRUE(completion_candidates(names, "SUM", 0).empty());

  std::vector<RefSpan> spans{{0, 2, 0}, {3, 9, 1}, {4, 5, 2}};
  auto ok = reference_colour_spans(spans, 5);
  // Span {3, 9} runs past the text length of 5 and is dropped instead of shortened. {4, 5} ends
  // exactly at the length and is valid, and it keeps its own colour number 2.
  ASSERT_EQ(ok.size(), 2u);
  EXPECT_EQ(ok[1].colour, 2u);
}

TEST(DialogLists, ColumnListAndTextElements) {
  // Parts are trimmed and put in capitals, but an empty part between commas stays, so positions
  // are preserved. A trailing comma likewise adds an empty last part.
  EXPECT_EQ(column_list("a, c,, D "), (Strings{"A", "C", "", "D"}));
  EXPECT_EQ(column_list("a, c,, D, "), (Strings{"A", "C", "", "D", ""}));
  EXPECT_EQ(column_list("é"), (Strings{"é"}));
  // Blank text gives no list at all, which differs from a list holding one empty entry.
  EXPECT_FALSE(column_list("  \t"));
  EXPECT_FALSE(column_list(""));

  json list = json::parse(R"(["a", 1, null, "b"])");
  EXPECT_EQ(text_elements(list, false), (Strings{"a", "b"}));
  // With true, elements that are not text become empty strings, so index 3 still belongs to "b".
  // With false they vanish and later elements move up.
  EXPECT_EQ(text_elements(list, true), (Strings{"a", "", "", "b"}));
}

TEST(RibbonLists, ComboFilterAndKeyTips) {
  Strings opts{"Calibri", "Cambria", "Arial", "CALIBRI Light"};
  // The results are positions in opts, not texts, and the case of the letters does not matter.
  EXPECT_EQ(combo_matches(opts, "cali"), (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(combo_matches(opts, ""), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_TRUE(combo_matches(opts, "zz").empty());

  using K = KeytipEntry::Kind;
  std::vector<KeytipEntry> table{{"H", K::Tab, "home.paste"},   {"HV", K::Command, "home.paste"},
                                 {"E", K::Open, "home.paste"},  {"HVS", K::Dialog, "pasteSpecial"},
                                 {"HX", K::Command, "home.cut"}, {"ZZ", K::Group, ""},
                                 {"HP", K::Placeholder, "home.Paste"}};
  // H has the same target but is a tab, so it does not count as a key tip for the command. HP is
  // out because its target differs in case.
  EXPECT_EQ(keytip_sequences_for(table, "home.paste"), (Strings{"HV", "E"}));
  EXPECT_EQ(keytip_sequences_for(table, "dialog:pasteSpecial"), (Strings{"HVS"}));
  // A dialog is found just with the "dialog:" prefix; the bare name is looked up as a command and
  // matches nothing.
  EXPECT_EQ(keytip_sequences_for(table, "pasteSpecial"), Strings{});

  Strings seqs{"H", "HV", "HVS", "HX", "E"};
  // H itself is not listed, since an extension must be longer than what was typed.
  EXPECT_EQ(keytip_extending(seqs, "H"), (Strings{"HV", "HVS", "HX"}));
  EXPECT_EQ(keytip_extending(seqs, "HVS"), Strings{});
  EXPECT_EQ(keytip_of_length(seqs, 2), (Strings{"HV", "HX"}));
}

TEST(RibbonLists, UndoLabelsNewestFirst) {
  std::vector<engine::HistoryEntry> undo(25);
  for (std::size_t i = 0; i < undo.size(); ++i) undo[i].label = "step " + std::to_string(i);
  auto labels = undo_labels(undo, 20);
  ASSERT_EQ(labels.size(), 20u);
  EXPECT_EQ(labels.front(), "step 24");
  // Twenty labels counted down from step 24 end at step 5; the five oldest are left out.
  EXPECT_EQ(labels.back(), "step 5");
  EXPECT_TRUE(undo_labels({}, 20).empty());
}

TEST(TabLists, VisibleSheetsWithResolvedColours) {
  using model::style::Color;
  auto wb = model::workbook::Workbook::create();
  // As with the shapes above, the sheet is copied, changed and put back in its slot.
  auto set = [&](std::size_t i, auto&& f) {
    auto s = std::make_shared<model::sheet::Sheet>(*wb.sheets[i]);
    f(*s);
    wb.sheets[i] = s;
  };
  while (wb.sheets.size() < 5) {
    model::sheet::Sheet s;
    s.name = "S" + std::to_string(wb.sheets.size());
    wb.add_sheet(std::move(s));
  }
  set(0, [](auto& s) { s.tab_color = Color::rgb(0x102030); });
  set(1, [](auto& s) { s.visibility = model::sheet::Visibility::Hidden; });
  set(2, [](auto& s) { s.tab_color = Color::theme(12, 400); });
  set(3, [](auto& s) { s.tab_color = Color::automatic(); });
  set(4, [](auto& s) { s.tab_color = Color::theme(1, 0); });
  auto items = sheet_tab_items(wb, 2);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].colour, (std::array<std::uint8_t, 3>{0x10, 0x20, 0x30}));
  // index is the position in the workbook, not in the visible list: sheet 1 is hidden, so the
  // second tab belongs to sheet 2. The active sheet is given by that same position.
  EXPECT_EQ(items[1].index, 2u);
  EXPECT_TRUE(items[1].active);
  // The tint in Color::theme counts thousandths, so 400 is a tint of 0.4 on black.
  auto black_tinted = model::style::apply_tint({0, 0, 0}, 0.4);
  EXPECT_EQ(items[1].colour, (std::array<std::uint8_t, 3>{black_tinted.r, black_tinted.g, black_tinted.b}));
  // An automatic colour means that the tab has no colour of its own, whereas the untinted black of
  // the next item is a real one.
  EXPECT_FALSE(items[2].colour);
  EXPECT_EQ(items[3].colour, (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_FALSE(items[0].active);
}

}  // namespace
}  // namespace ui::lists
