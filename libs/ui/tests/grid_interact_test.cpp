/*
 * Tests how pointer and key events on the cell grid turn into selections, edits, resizes, fills,
 * moves, menus and commands. The fixture holds one app, a clock and the pop-up rectangles. Its
 * frame step passes events through read_pointer, which takes what belongs to the grid, and then
 * through interact, which acts on the result and the remaining input. click and drag string such
 * frames into gestures, and the checks read the selection, sheet, journal and undo stack. The
 * clock decides what counts as a double click, so tests add time between clicks that must stay
 * apart.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "engine/data.h"
#include "ui/grid/look.h"
#include "ui/grid_input/interact.h"
#include "ui/grid_input/popups.h"
#include "ui/toolkit_memory.h"
#include "ui/sheet_app.h"

namespace ui::grid::pointer_test {
namespace {

using nlohmann::json;
constexpr int S = platform::kModShift, C = platform::kModCtrl, A = platform::kModAlt;

// The parse result is dereferenced unchecked, so the text must be a valid cell reference.
CellRef cell(std::string_view a1) { return *CellRef::parse(a1); }

// Drives the pointer step over a 800 x 600 grid at 100 % zoom, as the frames of a
// gesture arrive: press, moves, release.
class Pointer : public ::testing::Test {
 protected:
  SheetApp app{engine::Session{}, Services{}};
  Rect area{{0, 0}, {800, 600}};
  // Milliseconds. frame() adds 16 after every step; tests add more to put a click outside the
  // double-click time.
  double now = 1000;
  frame::Covers covers;  // pop-ups over the grid this frame

  // gtest runs this before each test. The filter menu test also calls it on every pass of its
  // loop, to get a new workbook while the app, the clock and the grid state carry on.
  void SetUp() override { app.session.new_workbook(); }
  // Looked up through the session on each call, so a check after a command reads the workbook as
  // it is then.
  const model::sheet::Sheet& sheet() { return *app.session.doc()->workbook->sheets[0]; }
  engine::DocState& doc() { return app.session.docs[app.session.active]; }
  // A failed ASSERT_TRUE returns from run() alone; the calling test goes on with its next line.
  void run(std::string_view id, const json& p) { ASSERT_TRUE(app.session.run(id, p)) << id; }
  // Built anew on each call, because resizing, freezing and scrolling move the cells. A Geo kept
  // across such a step gives points of the old layout.
  Geo geo() { return Geo::create(sheet(), area, app.view().x, app.view().y); }
  // The centre of a cell, and points on the headers.
  Vec2 at(std::string_view a1) {
    auto g = geo();
    Rect r = g.cell_rect(sheet(), cell(a1).row, cell(a1).col);
    Vec2 c{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2};
    // cell_rect is laid out left to right, so a right-to-left sheet needs the x mirrored inside
    // the area: with the area from 0 to 800, x = 100 becomes 700.
    return g.rtl ? Vec2{area.min.x + area.max.x - c.x, c.y} : c;
  }
  // A negative dx asks for the middle of the column; zero or more is a distance from its left
  // edge. The result is not mirrored, so it suits left-to-right sheets.
  Vec2 col_header(std::uint32_t col, float dx = -1) {
    auto g = geo();
    float x = dx < 0 ? (g.x(col) + g.x(col + 1)) / 2 : g.x(col) + dx;
    return {x, g.origin.y - g.col_header_h * 0.7f};
  }
  // Works as col_header does: a negative dy gives the middle of the row, otherwise dy counts down
  // from its top edge.
  Vec2 row_header(std::uint32_t row, float dy = -1) {
    auto g = geo();
    float y = dy < 0 ? (g.y(row) + g.y(row + 1)) / 2 : g.y(row) + dy;
    return {g.origin.x - g.row_header_w / 2, y};
  }
  // Runs one frame and returns what interact reports. Events in one call share one time and one
  // layout, so whether a press and its release come in one call or two is part of what a test
  // checks.
  PointerOutcome frame(std::vector<platform::Event> events) {
    platform::FrameInput in;
    for (auto& e : events) in.push(std::move(e));
    // Taken before the events are handled, so the whole frame is hit-tested against the layout the
    // previous frame left.
    Geo g = geo();
    // Must come before interact: it removes the button events the grid takes from the input, and
    // interact then gets both the pointer result and what is left.
    PointerFrame pf = read_pointer(app.grid_input.pointer, in, area, now, covers);
    KeyFrame keys{{g.cells(), g.frozen_w, g.scale, {}}, false};
    auto out = interact(app, pf, in, g, sheet(), keys, now);
    // Advances after the step. click() uses two frames, so two calls in a row are 32 ms apart and
    // count as a double click on the same spot.
    now += 16;
    return out;
  }
  // Press and release arrive in one frame, without a move before them. An empty frame follows, so
  // the caller's checks see the state one frame after the release.
  void click(Vec2 p, int mods = 0, int button = 0) {
    frame({platform::PointerButton{button, true, mods, p.x, p.y}, platform::PointerButton{button, false, mods, p.x, p.y}});
    frame({});
  }
  // Moves in equal steps from the press point; at the last step t is 1, so the pointer has arrived
  // before the release. The modifiers go with the press and the release, as moves carry none.
  void drag(Vec2 from, Vec2 to, int mods = 0, int steps = 4) {
    frame({platform::PointerMoved{from.x, from.y}, platform::PointerButton{0, true, mods, from.x, from.y}});
    for (int i = 1; i <= steps; ++i) {
      float t = static_cast<float>(i) / static_cast<float>(steps);
      frame({platform::PointerMoved{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}});
    }
    frame({platform::PointerButton{0, false, mods, to.x, to.y}});
    frame({});
  }
  std::string selection() { return doc().selection.a1(); }
  std::vector<std::string> journal_ids() {
    std::vector<std::string> out;
    for (const auto& j : app.session.journal) out.push_back(j.id);
    return out;
  }
};

TEST_F(Pointer, ClicksSelectExtendAndToggle) {
  click(at("C4"));
  EXPECT_EQ(selection(), "C4");
  // Keeps this click from pairing with the one before it. It matters most for the two Ctrl clicks
  // on A1 below, which hit the same spot.
  now += 1000;
  click(at("E6"), S);
  EXPECT_EQ(selection(), "C4:E6");
  EXPECT_EQ(doc().selection.anchor, cell("C4"));
  now += 1000;
  click(at("A1"), C);
  EXPECT_EQ(selection(), "C4:E6,A1");
  now += 1000;
  // A second Ctrl click on a range of one cell takes it out again and leaves the other range as it
  // was.
  click(at("A1"), C);
  EXPECT_EQ(selection(), "C4:E6");
}

// Each press and release in a frame of its own, with no frame between two clicks: the
// second click acts, at its own place, alone or with Ctrl.
TEST_F(Pointer, AClickInTheFrameRightAfterAnotherActs) {
  auto press = [](Vec2 p, int mods = 0) { return platform::PointerButton{0, true, mods, p.x, p.y}; };
  auto release = [](Vec2 p, int mods = 0) { return platform::PointerButton{0, false, mods, p.x, p.y}; };
  for (const int mods : {0, C}) {
    SCOPED_TRACE(mods);
    // Puts the selection back to a known cell for each pass. With Ctrl this D5 must survive as the
    // first range, giving D5,A1,B1; without it the clicks replace it.
    run("selection.set", json{{"cell", "D5"}});
    const Vec2 a = at("A1"), b = at("B1");
    frame({platform::PointerMoved{a.x, a.y}, press(a, mods)});
    // The release belongs to A1 although the pointer is at B1 by the end of the frame. The next
    // press must therefore use its own position, not the one of the click before.
    frame({release(a, mods), platform::PointerMoved{b.x, b.y}});
    frame({press(b, mods)});
    frame({release(b, mods)});
    frame({});
    EXPECT_EQ(doc().selection.active, cell("B1"));
    EXPECT_EQ(selection(), mods ? "D5,A1,B1" : "B1");
    now += 1000;
  }
}

TEST_F(Pointer, SecondClickInTimeOpensTheEditor) {
  run("cell.set", json{{"cell", "B2"}, {"input", "x"}});
  click(at("B2"));
  EXPECT_FALSE(app.edit);
  // Comes 32 ms after the first click on B2, so the pair opens the editor with the cell's input as
  // its text.
  click(at("B2"));
  ASSERT_TRUE(app.edit);
  EXPECT_EQ(app.edit->text, "x");
  app.cancel_edit();
  // Too late, or with Shift: no editor.
  now += 1000;
  click(at("B2"));
  // With the 32 ms that click() spends, the two clicks are 532 ms apart, which is past the
  // double-click time.
  now += 500;
  click(at("B2"));
  EXPECT_FALSE(app.edit);
  // Only 32 ms after the plain click, so it is Shift and not the time that keeps the editor shut.
  click(at("B2"), S);
  EXPECT_FALSE(app.edit);
}

TEST_F(Pointer, ClickingAnotherCellCommitsTheEdit) {
  click(at("B2"));
  // Starts the edit with this text in place of the cell's content. The click on D5 commits it as
  // typed input, so B2 ends up with the number 42 and not a string.
  app.begin_edit(std::string("42"));
  now += 1000;
  click(at("D5"));
  EXPECT_FALSE(app.edit);
  EXPECT_EQ(sheet().value(cell("B2")), core::value::Value::number(42));
  EXPECT_EQ(selection(), "D5");
}

TEST_F(Pointer, DragSelectsARange) {
  drag(at("A1"), at("C3"));
  EXPECT_EQ(selection(), "A1:C3");
  EXPECT_EQ(doc().selection.active, cell("A1"));
  // The release must clear both the selecting flag and the drag state; if either stayed, later
  // moves could still act as part of this gesture.
  EXPECT_FALSE(app.grid_input.selecting);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(app.grid_input.drag));
}

TEST_F(Pointer, HeadersSelectLinesAndEdgesResize) {
  // Column and row numbers count from 0: 2 is C, 4 is E, and row 6 below is shown as 7.
  click(col_header(2));
  EXPECT_EQ(selection(), "C:C");
  now += 1000;
  click(col_header(4), S);
  EXPECT_EQ(selection(), "C:E");
  now += 1000;
  click(row_header(6));
  EXPECT_EQ(selection(), "7:7");
  // 4 units right of A's right edge still grabs A's edge; 5 units selects B.
  float edge = geo().x(1);
  // The press and the move are sent without a release, so the drag state can be checked while the
  // resize is under way.
  frame({platform::PointerButton{0, true, 0, edge + 4, col_header(0).y}});
  frame({platform::PointerMoved{edge + 20, col_header(0).y}});
  EXPECT_TRUE(std::holds_alternative<drag::ColumnWidth>(app.grid_input.drag));
  frame({platform::PointerButton{0, false, 0, edge + 20, col_header(0).y}});
  now += 1000;
  click({edge + 5, col_header(0).y});
  EXPECT_EQ(selection(), "B:B");
}

TEST_F(Pointer, ColumnResizeIsOneUndoStepAndOneJournalEntry) {
  // The counts below are taken after this command. If the drag were merged into it, the undo count
  // would not grow, and undo would also take B back from 80.
  run("home.columnWidth", json{{"cols", "B:B"}, {"width", 80}});  // same label, must stay its own step
  std::size_t undo0 = doc().undo.size(), journal0 = app.session.journal.size();
  Vec2 from{geo().x(1), col_header(0).y};
  // At 100 % zoom one point is 0.8 units, so 32 units add 40 points to the default 64 and give
  // 104. Five moves on the way must still leave one undo step.
  drag(from, {from.x + 40 * 0.8f, from.y}, 0, 5);  // +40 points
  EXPECT_FLOAT_EQ(sheet().col_width(0), 104);
  EXPECT_EQ(doc().undo.size(), undo0 + 1);
  EXPECT_EQ(app.session.journal.size(), journal0 + 1);
  ASSERT_TRUE(app.toast);
  EXPECT_EQ(app.toast->first, "Width: 14.14 (104 pixels)");
  run("edit.undo", json::object());
  EXPECT_FLOAT_EQ(sheet().col_width(0), 64);
  EXPECT_FLOAT_EQ(sheet().col_width(1), 80);
  // A row edge dragged past the row's top gives height 0.
  Vec2 r{row_header(2).x, geo().y(3)};
  drag(r, {r.x, r.y - 100});
  EXPECT_FLOAT_EQ(sheet().row_height(2), 0);
}

TEST_F(Pointer, DoubleClickOnAnEdgeFits) {
  run("cell.set", json{{"cell", "C1"}, {"input", "a rather long text for the column"}});
  // One unit left of C's right edge, which still counts as that edge. Two clicks 32 ms apart there
  // fit the column instead of selecting it.
  Vec2 e{geo().x(3) - 1, col_header(2).y};
  click(e);
  click(e);
  EXPECT_GT(sheet().col_width(2), 64);
  EXPECT_EQ(journal_ids().back(), "home.autofitColumnWidth");
}

TEST_F(Pointer, FillHandleDragAndDoubleClick) {
  run("cell.set", json{{"cell", "A1"}, {"input", "1"}});
  run("cell.set", json{{"cell", "A2"}, {"input", "2"}});
  run("selection.set", json{{"range", "A1:A2"}});
  // Row 1, column 0 is A2, the last cell of the selection; its lower right corner is where the
  // fill handle is grabbed.
  Rect last = geo().cell_rect(sheet(), 1, 0);
  // The values 1 and 2 set a step of 1, so A3 to A5 become 3, 4 and 5.
  drag(last.max, at("A5"));
  EXPECT_EQ(sheet().value(cell("A5")), core::value::Value::number(5));
  EXPECT_EQ(journal_ids().back(), "edit.autoFill");
  // Double-click: down as far as the column beside holds values.
  for (int r = 1; r <= 8; ++r) run("cell.set", json{{"cell", "B" + std::to_string(r)}, {"input", "x"}});
  run("cell.set", json{{"cell", "C1"}, {"input", "7"}});
  run("selection.set", json{{"cell", "C1"}});
  now += 1000;
  Rect c1 = geo().cell_rect(sheet(), 0, 2);
  click(c1.max);
  click(c1.max);
  // Column B holds values in rows 1 to 8, so the fill stops at C8. With a single source cell the
  // value 7 is copied, not counted up.
  EXPECT_EQ(sheet().value(cell("C8")), core::value::Value::number(7));
  EXPECT_TRUE(sheet().value(cell("C9")).is_empty());
}

TEST_F(Pointer, MovingTheSelectionByItsBorder) {
  run("cell.set", json{{"cell", "B2"}, {"input", "v"}});
  run("selection.set", json{{"range", "B2:C3"}});
  Rect c3 = geo().cell_rect(sheet(), 2, 2);
  Vec2 grab{c3.max.x - 1, (c3.min.y + c3.max.y) / 2};  // the right border of C3
  Rect e5 = geo().cell_rect(sheet(), 4, 4);
  // The move follows the distance from the grabbed cell to the cell under the release: C3 to E5 is
  // two rows and two columns, so B2 goes to D4.
  drag(grab, {e5.max.x - 1, (e5.min.y + e5.max.y) / 2});
  EXPECT_EQ(sheet().value(cell("D4")).display(), "v");
  EXPECT_TRUE(sheet().value(cell("B2")).is_empty());
  // Released where it started: nothing runs.
  auto before = app.session.journal.size();
  run("selection.set", json{{"range", "D4:E5"}});
  // Read again after setting the selection, so the difference below counts the drag's commands
  // alone.
  before = app.session.journal.size();
  Rect e5b = geo().cell_rect(sheet(), 4, 4);
  Vec2 g2{e5b.max.x - 1, (e5b.min.y + e5b.max.y) / 2};
  drag(g2, {g2.x, g2.y + 30});
  EXPECT_EQ(app.session.journal.size(), before + 2);  // the cut and the paste
  run("selection.set", json{{"range", "D5:E6"}});
  before = app.session.journal.size();
  // The point g2 is on E5's right border, which is also the border of D5:E6. Six units left is
  // still E5, so the distance in cells is zero and no command runs.
  drag(g2, {g2.x - 6, g2.y});  // still over the grabbed cell
  EXPECT_EQ(app.session.journal.size(), before);
}

TEST_F(Pointer, MovingColumnsByTheirHeader) {
  run("cell.set", json{{"cell", "B1"}, {"input", "b"}});
  click(col_header(1));
  now += 1000;
  click(col_header(3), S);
  ASSERT_EQ(selection(), "B:D");
  // Released over the left half of F: before F.
  auto g = geo();
  // The target is given as the column to insert before, in the numbering from before the move: F
  // is 5. B, C and D leave, E slides to B, and the old B lands in C.
  drag(col_header(2), {g.x(5) + 5, col_header(5).y});
  EXPECT_EQ(journal_ids().back(), "sheet.moveColumns");
  EXPECT_EQ((*app.session.journal.back().params)["before"], 5);
  EXPECT_EQ(sheet().value(cell("C1")).display(), "b");
  // Over C or the left half of E: no move.
  std::size_t n = app.session.journal.size();
  run("selection.set", json{{"range", "B:D"}});
  n = app.session.journal.size();
  drag(col_header(2), col_header(2, 5));
  // The left half of E means before E, which is right behind D, where the selected columns already
  // end.
  drag(col_header(2), {geo().x(4) + 5, col_header(4).y});
  EXPECT_EQ(app.session.journal.size(), n);
}

TEST_F(Pointer, FreezeGripDrag) {
  auto g = geo();
  // With nothing frozen the grip sits at the left end of the column header strip, near its top.
  Vec2 grip{g.origin.x + 1, g.origin.y - g.col_header_h + 2};
  // Column 3 is D, so dropping just past its left edge freezes the three columns A to C and no
  // rows. The stored pair is rows first, then columns.
  drag(grip, {g.x(3) + 2, grip.y});
  ASSERT_TRUE(sheet().freeze);
  EXPECT_EQ(*sheet().freeze, (std::pair<std::uint32_t, std::uint32_t>{0, 3}));
  // Released at the current split: nothing more.
  auto n = app.session.journal.size();
  // The geometry must be taken again: the grip now stands at the end of the frozen columns, and
  // the old frozen_w would miss it.
  g = geo();
  Vec2 grip2{g.origin.x + g.frozen_w, g.origin.y - g.col_header_h + 2};
  drag(grip2, {grip2.x + 1, grip2.y});
  EXPECT_EQ(app.session.journal.size(), n);
}

TEST_F(Pointer, ContextMenus) {
  run("selection.set", json{{"range", "A1:B2"}});
  // A right click inside the selection keeps it, so the menu acts on the whole range; the one on
  // D4 below lies outside and selects that cell first.
  click(at("B2"), 0, 1);
  EXPECT_EQ(selection(), "A1:B2");
  EXPECT_TRUE(app.grid_input.cell_menu);
  // Cleared by hand, so the next check cannot pass on the menu this click opened.
  app.grid_input.cell_menu.reset();
  click(at("D4"), 0, 1);
  EXPECT_EQ(selection(), "D4");
  ASSERT_TRUE(app.grid_input.cell_menu);
  EXPECT_FLOAT_EQ(app.grid_input.cell_menu->x, at("D4").x);
  app.grid_input.cell_menu.reset();
  run("selection.set", json{{"range", "3:5"}});
  // Row number 3 is the fourth row, inside 3:5, so the selected rows stay. G, further down, is
  // outside and gets selected.
  click(row_header(3), 0, 1);
  EXPECT_EQ(selection(), "3:5");
  ASSERT_TRUE(app.grid_input.header_menu);
  EXPECT_EQ(app.grid_input.header_menu->second, Axis::Rows);
  click(col_header(6), 0, 1);
  EXPECT_EQ(selection(), "G:G");
}

TEST_F(Pointer, RightToLeftMirrorsThePointer) {
  run("view.rightToLeft", json::object());
  ASSERT_TRUE(sheet().right_to_left);
  // The row headers answer at the right edge; just left of them lies column A.
  click(at("C2"));
  EXPECT_EQ(selection(), "C2");
  auto g = geo();
  now += 1000;
  // Worked out by hand, since the header helpers do not mirror. It steps back from the right edge
  // by the width of the row headers and 2 units more, which lands in column A.
  click({area.max.x - (g.origin.x - area.min.x) - 2, at("A3").y});
  EXPECT_EQ(selection(), "A3");
  now += 1000;
  click({area.max.x - g.row_header_w / 2, at("A5").y});
  EXPECT_EQ(selection(), "5:5");
}

TEST_F(Pointer, LinksFollowOnTheLeftOfTheCell) {
  std::vector<std::string> opened;
  app.services.open_external = [&](const std::string& s) { opened.push_back(s); };
  // Written straight into the sheet, so no command or journal entry is involved.
  doc().workbook_mut().sheet_mut(0)->hyperlinks[cell("B2")] = model::features::Hyperlink{"https://example.com", {}};
  Rect b2 = geo().cell_rect(sheet(), 1, 1);
  // At 90 % of the cell's width the click does not follow the link; at 30 % it does. With Ctrl
  // even the left part opens nothing, so the count stays at 1.
  click({b2.min.x + 0.9f * b2.width(), at("B2").y});
  EXPECT_TRUE(opened.empty());
  now += 1000;
  click({b2.min.x + 0.3f * b2.width(), at("B2").y});
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com"});
  now += 1000;
  click({b2.min.x + 0.3f * b2.width(), at("B2").y}, C);
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(Pointer, HoverCursorsAndTips) {
  auto g = geo();
  // A lone move with no button down; the cursor and the tooltip come back in the outcome of that
  // same frame.
  auto hover = [&](Vec2 p) { return frame({platform::PointerMoved{p.x, p.y}}); };
  EXPECT_EQ(hover({g.x(1) + 2, col_header(0).y}).cursor, Cursor::ResizeColumn);
  EXPECT_EQ(hover(at("C3")).cursor, Cursor::Cell);
  EXPECT_EQ(app.grid_input.hover, cell("C3"));
  // A1 is the selected cell of the new workbook, so its lower right corner is the fill handle and
  // its right border offers a move. Other cells, such as C3, show the plain cell cursor.
  Rect a1 = g.cell_rect(sheet(), 0, 0);
  auto fill = hover(a1.max);
  EXPECT_EQ(fill.cursor, Cursor::Crosshair);
  EXPECT_EQ(fill.tooltip, "Drag to fill cells. Drag from inside a cell to select a range.");
  auto grip = hover({g.origin.x + 1, g.origin.y - g.col_header_h + 2});
  EXPECT_EQ(grip.tooltip, "Drag to freeze columns");
  EXPECT_EQ(hover({a1.max.x - 1, (a1.min.y + a1.max.y) / 2 - 3}).cursor, Cursor::Move);
}

TEST_F(Pointer, KeysRunOnlyInFramesWithoutAPress) {
  EXPECT_TRUE(frame({platform::KeyEvent{platform::key::kDown}}).keys);
  EXPECT_EQ(selection(), "A2");
  Vec2 p = at("C3");
  // Press, release and key arrive together. The click selects C3 and the key is not run, or the
  // selection would end at C4.
  auto out = frame({platform::PointerButton{0, true, 0, p.x, p.y}, platform::PointerButton{0, false, 0, p.x, p.y},
                    platform::KeyEvent{platform::key::kDown}});
  EXPECT_FALSE(out.keys);
  EXPECT_EQ(selection(), "C3");
}

TEST_F(Pointer, APopupOverTheGridOwnsItsClicks) {
  click(at("B2"));
  ASSERT_EQ(selection(), "B2");
  // A menu row lying over column L's header and cells.
  const Vec2 header = col_header(11), cell_under = at("L4");
  // Reaches from above the header point to below the cell point, so both clicks of the loop fall
  // inside the pop-up.
  covers.rects = {Rect{{header.x - 40, header.y - 5}, {header.x + 40, cell_under.y + 20}}};
  for (Vec2 p : {header, cell_under}) {
    click(p);
    EXPECT_EQ(selection(), "B2");
    frame({platform::PointerButton{1, true, 0, p.x, p.y}, platform::PointerButton{1, false, 0, p.x, p.y}});
    EXPECT_FALSE(app.grid_input.cell_menu);
    EXPECT_FALSE(app.grid_input.header_menu);
  }
  // Hovering the pop-up is not hovering a cell.
  frame({platform::PointerMoved{cell_under.x, cell_under.y}});
  EXPECT_FALSE(app.grid_input.hover);
  // While a menu is open, a press anywhere only closes it; the next click selects.
  covers.popup = true;
  click(at("D5"));
  EXPECT_EQ(selection(), "B2");
  // frame() hands over these covers every time, so the test has to clear them itself before the
  // grid gets clicks again.
  covers = {};
  click(at("D5"));
  EXPECT_EQ(selection(), "D5");
}

// Calls read_pointer with hand-picked times and no app, to check what it reports and which events
// it leaves in the input.
TEST(PointerTracker, ClicksDragsAndButtonsOutside) {
  PointerTracker t;
  Rect grid{{0, 0}, {100, 100}};
  platform::FrameInput in;
  in.push(platform::PointerButton{0, true, 0, 10, 10});
  auto f = read_pointer(t, in, grid, 0);
  EXPECT_FALSE(f.clicked);
  EXPECT_TRUE(f.held);
  EXPECT_TRUE(in.events.empty());  // the grid took its press
  // About 2.2 units from the press, too little to start a drag; the move to x = 20 is 10 units
  // away and starts one.
  in.push(platform::PointerMoved{12, 11});
  f = read_pointer(t, in, grid, 10);
  EXPECT_FALSE(f.drag_started);  // within the threshold
  in.push(platform::PointerMoved{20, 10});
  f = read_pointer(t, in, grid, 20);
  EXPECT_TRUE(f.drag_started);
  EXPECT_EQ(f.press_pos, (Vec2{10, 10}));
  in.events.clear();  // moves stay for the toolkit
  // Ends a drag, so it is reported as a stop and not as a click, and the grid takes the event as
  // it took the press.
  in.push(platform::PointerButton{0, false, 0, 20, 10});
  f = read_pointer(t, in, grid, 30);
  EXPECT_TRUE(f.drag_stopped);
  EXPECT_FALSE(f.clicked);
  EXPECT_TRUE(in.events.empty());
  // A press outside the grid is left for the rest of the window.
  in.push(platform::PointerButton{0, true, 0, 150, 10});
  in.push(platform::PointerButton{0, false, 0, 150, 10});
  f = read_pointer(t, in, grid, 40);
  EXPECT_FALSE(f.clicked);
  EXPECT_EQ(in.events.size(), 2u);
  EXPECT_FALSE(f.hovered);
  in.events.clear();
  // Two clicks in time on one place are a double click; a third starts over.
  for (double ms : {1000.0, 1200.0, 1300.0}) {
    in.push(platform::PointerButton{0, true, 0, 50, 50});
    in.push(platform::PointerButton{0, false, 0, 50, 50});
    f = read_pointer(t, in, grid, ms);
    EXPECT_TRUE(f.clicked);
    EXPECT_EQ(f.double_clicked, ms == 1200.0) << ms;
  }
}

}  // namespace
}  // namespace ui::grid::pointer_test

namespace ui::grid::pointer_test {
namespace {

// Opening a filter menu, by its button or Alt+Down on the header, only reads the
// workbook; Apply runs one command, one undo step, and undo brings the rows back.
TEST_F(Pointer, FilterMenuOpensWithoutEditsAndAppliesOneCommand) {
  for (bool table : {false, true}) {
    SCOPED_TRACE(table ? "table" : "AutoFilter");
    SetUp();
    for (auto [a1, input] : {std::pair{"A1", "H"}, {"A2", "x"}, {"A3", "y"}, {"A4", "x"}})
      run("cell.set", json{{"cell", a1}, {"input", input}});
    if (table) {
      // Added to the sheet directly, where the other pass uses a command. The baselines are read
      // further down, so this difference does not affect them.
      model::features::Table t;
      t.name = "T";
      t.range = *RangeRef::parse("A1:A4");
      t.header_row = t.filter_button = true;
      doc().workbook_mut().sheet_mut(0)->tables.push_back(t);
    } else {
      run("data.filter", json{{"range", "A1:A4"}});
    }
    // Outside the filtered range, so the test can see that a press on the button leaves the
    // selection alone, and that Alt+Down here finds no header.
    run("selection.set", json{{"cell", "C5"}});
    const auto journal = app.session.journal.size();
    const auto undo = doc().undo.size();
    const auto book = doc().workbook;
    auto unchanged = [&](const char* step) {
      EXPECT_EQ(app.session.journal.size(), journal) << step;
      EXPECT_EQ(doc().undo.size(), undo) << step;
      EXPECT_EQ(doc().workbook, book) << step;
    };

    Geo g = geo();
    Rect btn = filter_button_rect(g, g.cell_rect(sheet(), 0, 0));
    click({(btn.min.x + btn.max.x) / 2, (btn.min.y + btn.max.y) / 2});
    ASSERT_TRUE(app.grid_input.filter_menu);
    EXPECT_EQ(app.grid_input.filter_menu->first, cell("A1"));
    EXPECT_EQ(selection(), "C5");
    unchanged("button");
    // Closing without a button (Escape, a click outside) runs nothing either.
    app.grid_input.filter_menu.reset();
    unchanged("cancel");

    // Alt+Down on a plain cell opens nothing; on the header it opens the menu.
    frame({platform::KeyEvent{platform::key::kDown, A}});
    EXPECT_FALSE(app.grid_input.filter_menu);
    run("selection.set", json{{"cell", "A1"}});
    // Taken again because the selection was set in between. The undo baseline is kept: the later
    // count of one more step shows that selecting adds none.
    const auto journal_now = app.session.journal.size();
    frame({platform::KeyEvent{platform::key::kDown, A}});
    ASSERT_TRUE(app.grid_input.filter_menu);
    EXPECT_EQ(app.grid_input.filter_menu->first, cell("A1"));
    EXPECT_EQ(app.session.journal.size(), journal_now);
    EXPECT_EQ(doc().workbook, book);

    platform::Memory mem;
    auto copy = memory::filter_menu_read(mem, 0, engine::cmd::data::filter_values(*doc().workbook, 0, cell("A1")));
    ASSERT_EQ(copy.values.size(), 2u);  // x, y
    // The menu lists the distinct values below the header, x and y. Unticking y must hide the row
    // of A3, which is row 2 counted from 0.
    copy.values[1].second = false;
    filter_press(app, mem, copy, cell("A1"), FilterButton::Apply);
    EXPECT_FALSE(app.grid_input.filter_menu);
    ASSERT_EQ(app.session.journal.size(), journal_now + 1);
    EXPECT_EQ(app.session.journal.back().id, "data.filterBy");
    EXPECT_EQ(doc().undo.size(), undo + 1);
    EXPECT_TRUE(sheet().is_row_hidden(2));
    EXPECT_EQ(sheet().autofilter.has_value(), !table);  // a table's menu makes no AutoFilter
    // One undo has to bring back the workbook as it was before the menu was opened, not just show
    // the hidden row.
    run("edit.undo", json::object());
    EXPECT_FALSE(sheet().is_row_hidden(2));
    EXPECT_EQ(doc().workbook, book);
  }
}

}  // namespace
}  // namespace ui::grid::pointer_test
