/*
 * Checks how pointer, key and menu input on the sheet grid turns into selections, commands and
 * cell edits. The geometry and text helpers are called directly with plain numbers and ranges. The
 * other tests go through GridApp: they prepare a new workbook, mostly with session commands, call
 * the input function, then read the result from the document or the app state. GridKeys builds on
 * that by feeding whole frames of events to the keyboard step and looking at which events it
 * leaves. Row and column numbers count from zero, so row 1 is the row of A2.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "engine/data.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/grid_input/keyboard.h"
#include "ui/i18n.h"
#include "ui/grid_input/menus.h"
#include "ui/grid_input/pointing.h"
#include "ui/grid_input/popups.h"
#include "ui/sheet_app.h"

namespace ui::grid {
namespace {

using nlohmann::json;
namespace pk = platform::key;
// Modifier bits, joined with | for a chord such as C | A.
constexpr int S = platform::kModShift, C = platform::kModCtrl, A = platform::kModAlt;

// The parse result is dereferenced unchecked, here and in cell(), so pass only addresses that
// parse.
RangeRef R(std::string_view a1) { return *RangeRef::parse(a1); }
CellRef cell(std::string_view a1) { return *CellRef::parse(a1); }

// Fixture with a whole app around a default session. Documents change through session commands,
// which leaves the undo and journal entries some tests count, or through sheet_mut(), which writes
// to the model without running a command.
class GridApp : public ::testing::Test {
 protected:
  SheetApp app{engine::Session{}, Services{}};
  std::vector<std::string> opened;
  void SetUp() override {
    app.session.new_workbook();
    // Stands in for the desktop: a link handed out is recorded in opened, so a test can tell
    // opening from asking.
    app.services.open_external = [this](const std::string& s) { opened.push_back(s); };
  }
  // ASSERT_TRUE returns from this helper only. A refused command marks the test as failed, but the
  // test body carries on with the document as it was.
  void run(std::string_view id, const json& p) { ASSERT_TRUE(app.session.run(id, p)) << id << " " << p.dump(); }
  void set(std::string_view at, std::string_view input) { run("cell.set", json{{"cell", at}, {"input", input}}); }
  void select(std::string_view ranges) { run("selection.set", json{{"range", ranges}}); }
  // Looks up the active document on every call, so the helpers below follow a change of
  // session.active.
  engine::DocState& doc() { return app.session.docs[app.session.active]; }
  const engine::Selection& sel() { return doc().selection; }
  // The first sheet, whichever one is active. A test that activates another sheet still reads this
  // one here.
  const model::sheet::Sheet& sheet() { return *doc().workbook->sheets[0]; }
  model::sheet::Sheet& sheet_mut() { return *doc().workbook_mut().sheet_mut(0); }
  // The displayed text of the value; the tests compare it with "" for an emptied cell.
  std::string value(std::string_view a1) { return sheet().value(cell(a1)).display(); }
};

// ------------------------------------------------------------------ pointing

TEST(GridPointing, FillTarget) {
  struct Case {
    const char* source;
    std::uint32_t row, col;
    const char* want;
  };
  // The fill runs along one axis, the one on which the pointer lies farther outside the source.
  // For A1:B2 and row 5, column 3 that is 4 rows down against 2 columns right, so the rows win and
  // give A1:B6. Row 4, column 4 is 3 away both ways, and the tie goes to the rows.
  const Case cases[] = {
      {"A1:B2", 5, 3, "A1:B6"},   // farther out down
      {"A1:B2", 2, 5, "A1:F2"},   // farther out right
      {"A1:B2", 4, 4, "A1:B5"},   // a tie goes down
      {"A1:B2", 1, 1, "A1:B2"},   // inside
      {"C3:D4", 0, 2, "C1:D4"},   // up
      {"C3:D4", 3, 0, "A3:D4"},   // left
      {"C3:D4", 6, 3, "C3:D7"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_target(R(c.source), c.row, c.col).a1(), c.want) << c.source;
}

// An edge is named by the line that ends there, because that is the line a drag resizes. Where a
// hidden line shares the boundary, the side of the pointer decides which of the two is meant.
TEST(GridPointing, ColumnAndRowEdges) {
  auto s = model::sheet::Sheet::create("S");
  s.cols.update(2, 2, [&](model::features::LineInfo& l) { l.hidden = true; });  // column C
  // Columns 64 points at scale 1 from x = 0, the hidden one 0 wide.
  auto left = [&](std::uint32_t c) { return static_cast<float>(s.col_left(c)); };
  // An axis is passed as two functions and a scale, so edges can be tested without a full grid
  // geometry. The loop gives a position on a boundary to the later column: at x = 128 both left(2)
  // and left(3) are 128, so it steps over hidden C and returns 3.
  AxisView cols{[&](float x) {
                  std::uint32_t c = 0;
                  while (left(c + 1) <= x) ++c;
                  return c;
                },
                left, 1};
  auto e = col_edge(cols, s, 68);  // 4 right of the A|B boundary at 64
  ASSERT_TRUE(e);
  EXPECT_EQ(e->first, 0u);
  // The reach for columns is 4 points inclusive: 68 hits the boundary at 64, 68.5 misses it.
  EXPECT_FALSE(col_edge(cols, s, 68.5f));
  EXPECT_EQ(col_edge(cols, s, 60)->first, 0u);
  // The hidden column C sits at 128 together with B's right edge: right of it grabs C, left of it B.
  EXPECT_EQ(col_edge(cols, s, 131)->first, 2u);
  EXPECT_EQ(col_edge(cols, s, 125)->first, 1u);
  auto top = [&](std::uint32_t r) { return static_cast<float>(s.row_top(r)); };
  // Plain division is enough here because all rows have the default height.
  AxisView rows{[&](float y) { return static_cast<std::uint32_t>(y / s.default_row_height); }, top, 1};
  // With rows 20 high, 23 is 3 below the first boundary and grabs row 0. At 24, 4 below, nothing
  // is hit, although the same distance still hits for columns.
  EXPECT_EQ(row_edge(rows, s, 23)->first, 0u);
  EXPECT_FALSE(row_edge(rows, s, 24));
}

TEST(GridPointing, HitTestsAndWholeLines) {
  const Rect pane{{0, 0}, {500, 500}};
  const Rect panes[] = {pane};
  const Rect sel{{100, 100}, {200, 150}};
  // The band reaches 3 points to either side of the border, both ends included: around x = 100 it
  // covers 97 to 103. A hit must also lie in one of the panes, so an empty pane list gives none.
  EXPECT_TRUE(selection_border_hit(sel, panes, {97, 120}));
  EXPECT_TRUE(selection_border_hit(sel, panes, {103, 120}));  // the inner box's edge belongs to the band
  EXPECT_FALSE(selection_border_hit(sel, panes, {104, 120}));
  EXPECT_FALSE(selection_border_hit(sel, panes, {96, 120}));
  EXPECT_FALSE(selection_border_hit(sel, {}, {100, 120}));
  const Rect handle{{195.5f, 145.5f}, {204.5f, 154.5f}};
  // The far corner of the handle's box still counts as inside.
  EXPECT_TRUE(fill_handle_hit(handle, panes, {204.5f, 154.5f}));
  EXPECT_FALSE(fill_handle_hit(handle, panes, {205, 150}));

  const RangeRef ranges[] = {R("B:D"), R("3:4"), R("F2:G9")};
  EXPECT_TRUE(whole_line_contains(ranges, Axis::Columns, 3));
  // Column 5 is F, which F2:G9 covers only in part, so it is not selected as a whole line.
  EXPECT_FALSE(whole_line_contains(ranges, Axis::Columns, 5));
  EXPECT_TRUE(whole_line_contains(ranges, Axis::Rows, 2));
  // Inside a selected whole line the parameters stay empty, leaving the command to work on the
  // selection. For a line outside it, such as column 7, the command names that line alone.
  EXPECT_EQ(autofit_command(ranges, Axis::Columns, 2), (CommandCall{"home.autofitColumnWidth", "{}"}));
  EXPECT_EQ(autofit_command(ranges, Axis::Columns, 7), (CommandCall{"home.autofitColumnWidth", R"({"cols":"H:H"})"}));
  EXPECT_EQ(autofit_command(ranges, Axis::Rows, 6), (CommandCall{"home.autofitRowHeight", R"({"rows":"7:7"})"}));
}

TEST(GridDrag, ResizeTextsAndTargets) {
  const RangeRef ranges[] = {R("B:D"), R("F:F"), R("2:5"), R("7:7")};
  // Dragging the edge of a selected line resizes all the selected lines of that axis. Column C
  // lies in B:D, so F:F comes along while the row ranges are left out; H is not selected and is
  // resized alone.
  EXPECT_EQ(resize_lines(ranges, Axis::Columns, 2), "B:D,F:F");
  EXPECT_EQ(resize_lines(ranges, Axis::Columns, 7), "H:H");
  EXPECT_EQ(resize_lines(ranges, Axis::Rows, 6), "2:5,7:7");
  EXPECT_EQ(resize_lines(ranges, Axis::Rows, 9), "10:10");
  // 100 pixels give (100 - 5) / 7 = 13.57 characters. Very narrow columns follow another rule: 6
  // pixels show 0.50, where the same formula would give 0.14.
  EXPECT_EQ(width_tip(100), "Width: 13.57 (100 pixels)");
  EXPECT_EQ(width_tip(6), "Width: 0.50 (6 pixels)");
  EXPECT_EQ(width_tip(0), "Width: 0.00 (0 pixels)");
  // Heights are shown in points, three quarters of the pixels: 20 x 0.75 = 15.
  EXPECT_EQ(height_tip(20), "Height: 15.00 (20 pixels)");

  // Columns B:D (1..3) dropped over columns 64 wide at scale 1.
  struct Drop {
    std::uint32_t col;
    float x, col_x;
    std::uint32_t target;
    bool valid;
  };
  // The half of the column under the pointer picks the side. Over column 4, starting at 256, x =
  // 260 is in the left half and gives target 4; x = 300 is 44 of 64 in and gives 5. Target 4 is
  // directly behind the moved block 1..3 and target 2 is within it, so neither would move anything
  // and both are invalid.
  for (Drop d : {Drop{5, 330, 320, 5, true}, Drop{2, 130, 128, 2, false}, Drop{4, 260, 256, 4, false},
                 Drop{4, 300, 256, 5, true}, Drop{0, 10, 0, 0, true}}) {
    auto got = column_drop(1, 3, d.col, d.x, d.col_x, 64, 1);
    EXPECT_EQ(got.target, d.target) << d.col << " " << d.x;
    EXPECT_EQ(got.valid, d.valid) << d.col << " " << d.x;
  }
  // The target stops at the last column even when the pointer is far beyond it.
  EXPECT_EQ(column_drop(0, 0, core::addr::kLastCol, 1e9f, 0, 64, 1).target, core::addr::kLastCol);

  // The block moves by the distance from the grabbed cell to the pointer's cell. C3 to E5 is two
  // down and two right, so B2 goes to D4. C3 to A1 would put the corner at row and column -1,
  // which is held at A1.
  EXPECT_EQ(moved_top_left(R("B2:C3"), cell("C3"), cell("E5")), cell("D4"));
  EXPECT_EQ(moved_top_left(R("B2:C3"), cell("C3"), cell("A1")), cell("A1"));
}

TEST_F(GridApp, FillDownTargetFollowsTheNeighbouringColumn) {
  // Rows 1 to 10 of column B are the data whose end sets how far a neighbour is filled.
  for (int r = 1; r <= 10; ++r) set("B" + std::to_string(r), std::to_string(r));
  EXPECT_EQ(fill_down_target(sheet(), R("A1:A2"))->a1(), "A1:A10");
  // Source in column A without data on the left: the column right of it is probed.
  EXPECT_EQ(fill_down_target(sheet(), R("A1"))->a1(), "A1:A10");
  // The source already reaches the last row of its neighbour, so there is nothing left to fill and
  // no target.
  EXPECT_FALSE(fill_down_target(sheet(), R("C1:C10")));
  // The first empty row beside the source ends the fill.
  for (int r : {3, 5, 6}) set("D" + std::to_string(r), "1");
  // D2 is empty, so the run beside E1 ends before it starts and D3 does not count.
  EXPECT_EQ(fill_down_target(sheet(), R("E1")), std::nullopt);
  set("D2", "1");
  // With D2 filled the run goes through D3 and stops at the gap in D4; D5 and D6 lie behind it.
  EXPECT_EQ(fill_down_target(sheet(), R("E1"))->a1(), "E1:E3");
}

TEST_F(GridApp, SelectRangesTogglesAndAdds) {
  select("A1:A3,B2");
  // The flag adds to the selection, as opposed to replacing it, and the last two arguments name
  // the cell to become active. Adding a range that is already selected takes it out again.
  select_ranges(app, R("B2"), true, 1, 1);
  EXPECT_EQ(sel().a1(), "A1:A3");
  select("B2");
  select_ranges(app, R("B2"), true, 1, 1);
  // The sole remaining range cannot be toggled away, so the selection does not become empty.
  EXPECT_EQ(sel().a1(), "B2");
  select_ranges(app, R("D4"), true, 3, 3);
  EXPECT_EQ(sel().a1(), "B2,D4");
  EXPECT_EQ(sel().active, cell("D4"));
  select_ranges(app, R("C:C"), false, 0, 2);
  EXPECT_EQ(sel().a1(), "C:C");
}

TEST_F(GridApp, ExtendingKeepsActiveAndAnchor) {
  select("A1:A3,C3");
  // Extending redraws the last range as the rectangle between the anchor and the given cell,
  // leaving earlier ranges alone. The anchor C3 stays put, which is why the next call, to A1,
  // gives A1:C3 and does not grow C3:E6.
  extend_selection_to(app, cell("E6"));
  EXPECT_EQ(sel().a1(), "A1:A3,C3:E6");
  EXPECT_EQ(sel().active, cell("C3"));
  EXPECT_EQ(sel().anchor, cell("C3"));
  extend_selection_to(app, cell("A1"));
  EXPECT_EQ(sel().a1(), "A1:A3,A1:C3");
}

TEST_F(GridApp, LinksOpenByScheme) {
  struct Case {
    const char* target;
    bool opened;  // handed to the desktop at once
    bool asked;   // the user is asked first
  };
  // The scheme decides, in any letter case: web and mail links go straight out, other schemes wait
  // for the user's answer. A target starting with a dash is neither opened nor offered.
  const Case cases[] = {
      {"https://example.com/a", true, false},
      {"HTTP://example.com", true, false},
      {"mailto:", true, false},
      {"file:///etc/passwd", false, true},
      {"ftp://host/x", false, true},
      {"-x://evil", false, false},
      {"-mailto:x", false, false},
  };
  for (const auto& c : cases) {
    // Both results are cleared for each case, or an earlier link would count for the next one.
    opened.clear();
    app.message.reset();
    follow_link(app, c.target);
    EXPECT_EQ(!opened.empty(), c.opened) << c.target;
    // The question keeps the target unchanged in confirm_open.
    EXPECT_EQ(app.message && app.message->confirm_open == std::optional<std::string>(c.target), c.asked) << c.target;
  }
  // Everything else is a reference inside the workbook; leading number signs are dropped.
  run("home.insertSheet", json::object());
  // Starts from the first sheet, so that the active sheet 1 expected below can only come from
  // following the link.
  run("sheet.activate", json{{"sheet", 0}});
  opened.clear();
  follow_link(app, "##Sheet2!C4");
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(doc().workbook->active_sheet, 1);
  EXPECT_EQ(sel().active, cell("C4"));
  EXPECT_TRUE(app.grid_input.reveal);
}

TEST_F(GridApp, ScrollNeverGoesNegative) {
  scroll_by(app, 30, 20);
  // Each axis is limited on its own: x would be 30 - 100 = -70 and stops at 0, while y still adds
  // up to 25.
  scroll_by(app, -100, 5);
  EXPECT_EQ(app.view(), (SheetView{0, 25}));
}

TEST_F(GridApp, DragStepsFoldIntoOneUndoAndJournalEntry) {
  // An earlier resize with the same label must not be swallowed by the drag.
  run("home.rowHeight", json{{"rows", "2:2"}, {"height", 30}});
  // Counted after the first resize, so the drag must add exactly one entry to each list.
  std::size_t undo0 = doc().undo.size(), journal0 = app.session.journal.size();
  // One trail serves one drag. It is handed to every step so that a step can fold into the entry
  // of the step before; a new drag starts with a new trail.
  DragTrail trail;
  for (int h : {32, 36, 40, 44}) run_drag_step(app, trail, "home.rowHeight", json{{"rows", "2:2"}, {"height", h}});
  EXPECT_EQ(doc().undo.size(), undo0 + 1);
  EXPECT_EQ(app.session.journal.size(), journal0 + 1);
  // The folded journal entry carries the parameters of the last step, so replaying it gives the
  // final height.
  EXPECT_EQ((*app.session.journal.back().params)["height"], 44);
  EXPECT_FLOAT_EQ(sheet().row_height(1), 44);
  run("edit.undo", json::object());
  // One undo takes back all four steps and lands on the height of the earlier resize, not on 40.
  EXPECT_FLOAT_EQ(sheet().row_height(1), 30);
  run("edit.undo", json::object());
  EXPECT_FLOAT_EQ(sheet().row_height(1), sheet().default_row_height);
  // A refused frame adds nothing and the next one still folds.
  DragTrail t2;
  run_drag_step(app, t2, "home.rowHeight", json{{"rows", "3:3"}, {"height", 50}});
  run_drag_step(app, t2, "home.rowHeight", json{{"rows", "nonsense"}, {"height", 50}});
  run_drag_step(app, t2, "home.rowHeight", json{{"rows", "3:3"}, {"height", 60}});
  // The two undos left one entry fewer than undo0, and this drag adds one back: the frame with 50
  // and the one with 60 share it, despite the refused frame between them.
  EXPECT_EQ(doc().undo.size(), undo0);
}

TEST_F(GridApp, DeletingTheSelectedObject) {
  EXPECT_FALSE(delete_selected_object(app, sheet()));
  sheet_mut().images.push_back(model::features::Image{.id = 7});
  // An id that matches no object deletes nothing and leaves the selection of it in place.
  app.selected_object = 9;
  EXPECT_FALSE(delete_selected_object(app, sheet()));
  EXPECT_TRUE(app.selected_object);
  app.selected_object = 7;
  EXPECT_TRUE(delete_selected_object(app, sheet()));
  EXPECT_FALSE(app.selected_object);
}

// ------------------------------------------------------------------ menus

std::vector<std::string> labels(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.label);
  return out;
}

TEST_F(GridApp, MenusShowTheInsertItemTheClipboardAsksFor) {
  struct Case {
    const char* copy;
    bool cut;
    const char* extra;  // empty: none
    const char* command;
  };
  // What was copied decides the entry. A block of cells gets the form with the ellipsis, whole
  // rows are inserted directly by a command, and a cut block gets no entry. The full sheet
  // consists of whole rows and columns, yet it is treated as a block.
  const Case cases[] = {
      {"B2:C3", false, "Insert Copied Cells\u2026", "ui:insertPaste"},
      {"2:3", false, "Insert Copied Cells", "home.insertCopiedCells"},
      {"2:3", true, "Insert Cut Cells", "home.insertCopiedCells"},
      {"B2:C3", true, "", ""},
      {"A1:XFD1048576", false, "Insert Copied Cells\u2026", "ui:insertPaste"},
  };
  for (const auto& c : cases) {
    set("B2", "x");
    run(c.cut ? "edit.cut" : "edit.copy", json{{"range", c.copy}});
    auto cells = cell_menu_items(app.session);
    auto rows = header_menu_items(app.session, Axis::Rows);
    auto cols = header_menu_items(app.session, Axis::Columns);
    if (*c.extra) {
      // The extra entry follows the ordinary insert entry and shifts the later ones by one, hence
      // 21 items against 20, and 15 against 14 for columns.
      ASSERT_EQ(cells.size(), 21u) << c.copy;
      EXPECT_EQ(cells[5].label, "Insert\u2026");
      EXPECT_EQ(cells[6], (MenuItem{c.extra, c.command}));
      EXPECT_EQ(rows[4].label, "Insert");
      EXPECT_EQ(rows[5], (MenuItem{c.extra, c.command}));
      EXPECT_EQ(cols.size(), 15u);
    } else {
      EXPECT_EQ(cells.size(), 20u) << c.copy;
      EXPECT_EQ(rows.size(), 13u);
    }
  }
  // With no clipboard the column menu is back to its 14 entries. Sorting is offered for columns
  // but not for rows.
  app.session.clipboard.reset();
  auto cols = labels(header_menu_items(app.session, Axis::Columns));
  auto rows = labels(header_menu_items(app.session, Axis::Rows));
  EXPECT_EQ(cols.size(), 14u);
  EXPECT_EQ(cols[12], "Sort A to Z");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "Sort A to Z"), 0);
  EXPECT_EQ(header_menu_items(app.session, Axis::Rows)[4].command, "home.insertRows");
}

TEST_F(GridApp, EveryMenuLabelIsTranslated) {
  // Something must be on the clipboard, or the extra insert entry would be absent and its label go
  // unchecked.
  run("edit.copy", json{{"range", "B2:C3"}});
  std::vector<MenuItem> all = cell_menu_items(app.session);
  for (Axis axis : {Axis::Rows, Axis::Columns})
    for (auto& item : header_menu_items(app.session, axis)) all.push_back(item);
  // Languages in other scripts: no label can stay as it is.
  for (auto lang : {i18n::Language::Ja, i18n::Language::Ru, i18n::Language::Zh})
    for (const auto& item : all) {
      if (item.label == "-") continue;
      EXPECT_NE(i18n::tr(lang, item.label), item.label) << item.label;
    }
}

TEST_F(GridApp, FilterBySelectedValueTurnsTheFilterOn) {
  set("A1", "Name");
  set("A2", "1000");
  set("A3", "5");
  // A2 now shows 1,000.00 while it holds 1000. The filter made from the cell must still match the
  // cell's own row.
  run("home.numberFormat", json{{"range", "A2"}, {"code", "#,##0.00"}});
  select("A2");
  choose_menu_item(app, "ui:filterValue");
  ASSERT_TRUE(sheet().autofilter);
  // A1 acts as the header; row 1 is A2, which stays, and row 2 is A3, which goes.
  EXPECT_FALSE(sheet().is_row_hidden(1));
  EXPECT_TRUE(sheet().is_row_hidden(2));
  // Other commands run on the current selection.
  choose_menu_item(app, "edit.clearContents");
  EXPECT_EQ(value("A2"), "");
}

// ------------------------------------------------------------------ popups

TEST(FilterMenu, SearchSelectAllAndApply) {
  FilterMenuCopy copy{{{"Apple", true}, {"banana", false}, {"Cherry", true}, {"(Blanks)", true}}, ""};
  EXPECT_FALSE(filter_all_ticked(copy));
  EXPECT_EQ(filter_all_label(copy), "(Select All)");
  // Surrounding blanks are ignored and case does not matter.
  copy.search = "  AN ";
  EXPECT_EQ(filter_all_label(copy), "(Select All Search Results)");
  EXPECT_TRUE(filter_matches("banana", filter_needle(copy.search)));
  EXPECT_FALSE(filter_matches("Apple", filter_needle(copy.search)));
  // Sets only the items that match the search: banana gets its tick, and Apple and Cherry keep
  // theirs.
  filter_set_all(copy, true);
  EXPECT_TRUE(copy.values[1].second);
  EXPECT_TRUE(filter_all_ticked(copy));
  // Hidden items count as unticked: only banana and the blanks ("(Blanks)" holds "an") go.
  EXPECT_EQ(filter_command(copy, 1, FilterButton::Apply),
            (CommandCall{"data.filterBy", R"({"blanks":true,"column":"B","values":["banana"]})"}));
  copy.search = "   ";
  EXPECT_EQ(filter_all_label(copy), "(Select All)");
  // Everything ticked is no filter.
  EXPECT_EQ(filter_command(copy, 1, FilterButton::Apply), (CommandCall{"data.filterBy", R"({"clear":true,"column":"B"})"}));
  // The search is blank by now, so this unticks all the items.
  filter_set_all(copy, false);
  EXPECT_FALSE(filter_all_ticked(copy));
  // Blanks travel as their own flag and not among the values, so the list stays empty.
  copy.values[3].second = true;
  EXPECT_EQ(filter_command(copy, 0, FilterButton::Apply),
            (CommandCall{"data.filterBy", R"({"blanks":true,"column":"A","values":[]})"}));
  // Column numbers turn into letters: 26 is AA, so 27 is AB. Sorting needs nothing but the column.
  EXPECT_EQ(filter_command(copy, 27, FilterButton::SortDescending),
            (CommandCall{"data.sortDescending", R"({"column":"AB"})"}));
  // With no items at all there is none unticked, so this counts as all ticked.
  EXPECT_TRUE(filter_all_ticked(FilterMenuCopy{{}, "zzz"}));
}

// The search finds an item in any letter case of any script, letters whose cases differ
// in length (sharp s, ligatures) and Greek final sigma included.
TEST(FilterMenu, SearchIgnoresLetterCaseInEveryScript) {
  struct Case {
    const char* item;
    const char* search;
    bool found;
  };
  const Case cases[] = {
      {"Éclair", "é", true},
      {"éclair", "É", true},
      {"ПРИВЕТ мир", "привет", true},
      {"STRASSE 5", "straße", true},
      {"Straße 5", "STRASSE", true},
      {"Straße 5", "strasse", true},
      {"ΟΔΟΣ", "οδος", true},   // the search ends in final sigma
      {"οδος", "ΟΔΟΣ", true},
      {"\uFB01LE", "file", true},  // a ligature fi
      {"FILE", "\uFB01", true},
      {"Ærø", "ÆRØ", true},
      {"Éclair", "e", false},  // accents are not case
      {"Straße", "strassen", false},
      {"apple", "  ", true},
  };
  // Item and search must come to one common form before they are compared. There a sharp s equals
  // "ss", so "Straße 5" contains "strasse", while "strassen" fails for want of the final n.
  for (const auto& c : cases)
    EXPECT_EQ(filter_matches(c.item, filter_needle(c.search)), c.found) << c.item << " / " << c.search;
  // "(Select All Search Results)" acts on the items found that way only.
  FilterMenuCopy copy{{{"Straße", false}, {"Weg", false}}, " STRASSE "};
  filter_set_all(copy, true);
  EXPECT_TRUE(copy.values[0].second);
  EXPECT_FALSE(copy.values[1].second);
}

TEST_F(GridApp, FilterButtonsRunAndClose) {
  set("A1", "H");
  set("A2", "x");
  set("A3", "y");
  select("A1:A3");
  run("data.filter", json::object());
  platform::Memory mem;
  auto copy = memory::filter_menu_read(mem, 0, engine::cmd::data::filter_values(*doc().workbook, 0, 0));
  // The first item is x from A2, below the header; without its tick, row 1 must be hidden.
  copy.values[0].second = false;
  // Puts an edited copy into the memory, so that the empty memory at the end shows that the press
  // removed it.
  memory::filter_menu_store(mem, 0, copy);
  app.grid_input.filter_menu = std::pair{CellRef{0, 0}, Vec2{}};
  filter_press(app, mem, copy, CellRef{0, 0}, FilterButton::Apply);
  EXPECT_TRUE(sheet().is_row_hidden(1));
  EXPECT_FALSE(app.grid_input.filter_menu);
  EXPECT_EQ(mem.size(), 0u);
}

TEST_F(GridApp, ListPickerEntersTheItem) {
  // A narrow column still gets a picker 100 wide; a wider one sets the width itself.
  EXPECT_EQ(list_picker_width(40), 100);
  EXPECT_EQ(list_picker_width(120), 120);
  app.grid_input.list_picker = CellRef{2, 2};
  list_picker_choose(app, {2, 2}, "42");
  // The chosen text goes in like typed input, so "42" becomes a number.
  EXPECT_EQ(sheet().value(cell("C3")), core::value::Value::number(42));
  EXPECT_FALSE(app.grid_input.list_picker);
}

// ------------------------------------------------------------------ keyboard

class GridKeys : public GridApp {
 protected:
  KeyFrame frame{{{{0, 0}, {800, 600}}, 0, 0.8f, {}}, false};
  void SetUp() override {
    // The base comes first: it creates the workbook whose sheet is changed next.
    GridApp::SetUp();
    // Makes the page size come out even: 600 / (0.8 x 15) = 50 rows.
    sheet_mut().default_row_height = 15;
  }
  // Runs the keyboard step over the events; gives back what it left.
  std::vector<platform::Event> step(std::vector<platform::Event> events) {
    // A new input for every step, so nothing but the app's state carries over from one frame to
    // the next.
    platform::FrameInput in;
    for (auto& e : events) in.push(std::move(e));
    keyboard(app, in, frame);
    return in.events;
  }
  void key(int k, int mods = 0) { step({platform::KeyEvent{k, mods}}); }
};

TEST_F(GridKeys, TypingOpensTheEditor) {
  for (std::string t : {"=", "\u00e9", "hello"}) {
    step({platform::TextEvent{t}});
    ASSERT_TRUE(app.edit) << t;
    EXPECT_EQ(app.edit->text, t);
    EXPECT_EQ(app.edit->caret, core::text::char_count(t));
    EXPECT_TRUE(app.edit->typed);
    app.cancel_edit();
  }
  // A chord in the same frame, or Shift+Space, types nothing; neither does a control character.
  step({platform::KeyEvent{'C', C}, platform::TextEvent{"c"}});
  EXPECT_FALSE(app.edit);
  step({platform::KeyEvent{pk::kSpace, S}, platform::TextEvent{" "}});
  EXPECT_FALSE(app.edit);
  step({platform::TextEvent{"\x7f"}});
  EXPECT_FALSE(app.edit);
  // With Alt the chord is no command (AltGr): the text is typed.
  step({platform::KeyEvent{'Q', C | A}, platform::TextEvent{"@"}});
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->text, "@");
}

TEST_F(GridKeys, EventsAfterTheTypingStayForTheEditor) {
  auto left = step({platform::TextEvent{"hi"}, platform::KeyEvent{pk::kEnter}});
  ASSERT_TRUE(app.edit);
  // The keyboard step takes the text and stops there. If it also handled Enter, the key would not
  // reach the editor that has to commit "hi".
  ASSERT_EQ(left.size(), 1u);
  platform::FrameInput in;
  in.events = left;
  edit_keys(app, in);
  EXPECT_FALSE(app.edit);
  EXPECT_EQ(value("A1"), "hi");
  EXPECT_EQ(sel().active, cell("A2"));
}

TEST_F(GridKeys, PageMovesByTheVisibleRows) {
  EXPECT_EQ(page_rows(600, 0.8f, 15), 50);
  // At least one row, so that a page key moves in a very low pane as well; a zero scale gives one
  // row too and does not divide by zero.
  EXPECT_EQ(page_rows(5, 0.8f, 15), 1);
  EXPECT_EQ(page_rows(600, 0, 15), 1);
  key(pk::kPageDown);
  EXPECT_EQ(sel().active, cell("A51"));
  // Shift keeps the active cell A51 as the fixed end and extends the selection back to A1.
  key(pk::kPageUp, S);
  EXPECT_EQ(sel().a1(), "A1:A51");
}

TEST_F(GridKeys, HomeAndEnd) {
  run("view.freezePanes", json{{"cell", "B3"}});
  run("selection.set", json{{"cell", "F9"}});
  key(pk::kHome, C);
  // With frozen panes Ctrl+Home goes to the first cell that scrolls; without them, to A1.
  EXPECT_EQ(sel().active, cell("B3"));
  run("view.unfreezePanes", json::object());
  key(pk::kHome, C);
  EXPECT_EQ(sel().active, cell("A1"));
  key(pk::kEnd, C);
  // On an empty sheet the last used cell is A1.
  EXPECT_EQ(sel().active, cell("A1"));
  set("D7", "1");
  key(pk::kEnd, C);
  EXPECT_EQ(sel().active, cell("D7"));
  key(pk::kHome);
  EXPECT_EQ(sel().active, cell("A7"));
}

TEST_F(GridKeys, ArrowsAndRightToLeft) {
  run("selection.set", json{{"cell", "C3"}});
  key(pk::kLeft);
  EXPECT_EQ(sel().active, cell("B3"));
  key(pk::kDown, S);
  EXPECT_EQ(sel().a1(), "B3:B4");
  sheet_mut().right_to_left = true;
  key(pk::kLeft);
  // On a right-to-left sheet the next column lies to the left. The move starts from the active
  // cell B3, not from the extended end B4, and so reaches C3.
  EXPECT_EQ(sel().active, cell("C3"));
  EXPECT_TRUE(app.grid_input.reveal);
}

TEST_F(GridKeys, BackspaceAndDelete) {
  set("A1", "x");
  set("B1", "y");
  // On a single cell Backspace clears it and opens an empty editor. On a range it clears all the
  // cells and opens none, as Delete does in either case.
  key(pk::kBackspace);
  EXPECT_EQ(value("A1"), "");
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->text, "");
  app.cancel_edit();
  set("A1", "x");
  select("A1:B1");
  key(pk::kBackspace);
  EXPECT_EQ(value("B1"), "");
  EXPECT_FALSE(app.edit);
  set("A1", "x");
  select("A1");
  key(pk::kDelete);
  EXPECT_EQ(value("A1"), "");
  EXPECT_FALSE(app.edit);
}

TEST_F(GridKeys, EscapeDropsTheCopyMarquee) {
  run("edit.copy", json::object());
  ASSERT_TRUE(app.session.clipboard);
  key(pk::kEscape);
  EXPECT_FALSE(app.session.clipboard);
}

TEST_F(GridKeys, EnterTabAndF2) {
  key(pk::kEnter);
  EXPECT_EQ(sel().active, cell("A2"));
  key(pk::kTab);
  EXPECT_EQ(sel().active, cell("B2"));
  key(pk::kTab, S);
  EXPECT_EQ(sel().active, cell("A2"));
  set("A2", "v");
  key(pk::kEnter, A);
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->text, "v");
  // The text came from the cell and not from a keystroke, which typed tells apart.
  EXPECT_FALSE(app.edit->typed);
  app.cancel_edit();
  // The function key codes are consecutive, so this is F2.
  key(pk::kF1 + 1);
  EXPECT_TRUE(app.edit);
}

TEST_F(GridKeys, CommandChordsUndoAndPassOn) {
  set("A1", "x");
  key('Z', C);
  EXPECT_EQ(value("A1"), "");
  key('Y', C);
  EXPECT_EQ(value("A1"), "x");
  // Keys nobody takes stay in the frame's input.
  auto left = step({platform::KeyEvent{'Q', C}, platform::KeyEvent{'Q', 0, false}});
  EXPECT_EQ(left.size(), 2u);
  // Nothing is handled while a message box is up.
  app.message = MessageBox{"Tallymor", "x"};
  EXPECT_EQ(step({platform::KeyEvent{pk::kDown}}).size(), 1u);
}

}  // namespace
}  // namespace ui::grid
