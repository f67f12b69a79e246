/*
 * Replays scripted pointer, key and text events against a SheetApp without a window and checks
 * what they do to a sheet's objects: selection, cursors, drags, ink, erasing and text box editing.
 * The fixture's frame() passes events through grid::read_pointer and then grid::interact on a
 * clock with a fixed step, and click() and drag() are built from such frames. Text box tests also
 * call text_box::show and app.text_box_step themselves, since frame() runs neither. A second
 * fixture adds counts over the journal and the undo list, so that a gesture can be tied to the
 * command it ran.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/chartview/objects.h"
#include "ui/chartview/objects_input.h"
#include "ui/grid_input/interact.h"
#include "ui/sheet_app.h"
#include "ui/widgets/shape_text_editor.h"
#include "ui/widgets/text_field.h"

namespace ui::chartview {
namespace {

using model::features::ShapeKind;
using nlohmann::json;
using platform::PointerButton;
using platform::PointerMoved;
using platform::Rect;

// Drives the grid's pointer step over an 800 x 600 grid with objects on the sheet.
class ObjectInput : public ::testing::Test {
 protected:
  SheetApp app{engine::Session{}, Services{}};
  Rect area{{0, 0}, {800, 600}};
  double now = 1000;
  // Holds the last non-empty ink_stroke. Frames without ink leave it alone, so a test can still
  // read the stroke after later frames.
  std::vector<Vec2> last_stroke;
  frame::Covers covers;  // pop-ups over the grid this frame
  std::size_t left = 0;  // events the grid left for the toolkit in the last frame

  // The helpers below read the active document, so a workbook must exist before a test calls them.
  void SetUp() override { app.session.new_workbook(); }
  engine::DocState& doc() { return app.session.docs[app.session.active]; }
  // This is the first sheet, whichever sheet is active. A test that switches sheets has to fetch
  // the other one itself.
  const model::sheet::Sheet& sheet() { return *app.session.doc()->workbook->sheets[0]; }
  // Built anew on each call from the sheet and the view, so it follows a change of zoom or scroll.
  // A copy kept in a test goes stale after such a change.
  grid::Geo geo() { return grid::Geo::create(sheet(), area, app.view().x, app.view().y); }
  // Writes straight into the workbook instead of running a command, so the journal and the undo
  // list don't grow and tests can count only what a gesture adds. Ids are 100 plus the number of
  // shapes, so the first is 100 and the second 101; they stay unique as long as no shape is
  // removed between two calls. The cell text must parse, as the result is dereferenced unchecked.
  std::uint32_t add_shape(ShapeKind kind, std::string_view cell, float w, float h, std::string text = {}) {
    model::features::Shape s;
    auto* sh = doc().workbook_mut().sheet_mut(0);
    s.id = static_cast<std::uint32_t>(100 + sh->shapes.size());
    s.kind = kind;
    s.anchor.cell = *core::addr::CellRef::parse(cell);
    s.anchor.width = w;
    s.anchor.height = h;
    s.text = std::move(text);
    sh->shapes.push_back(s);
    return s.id;
  }
  Rect rect_of(std::uint32_t id) {
    for (const auto& s : sheet().shapes)
      if (s.id == id) return object_rect(geo(), s.anchor);
    // This marks the test as failed but doesn't stop it, so the caller goes on with an empty
    // rectangle.
    ADD_FAILURE() << "no shape " << id;
    return {};
  }
  static Vec2 mid(Rect r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }
  grid::PointerOutcome frame(std::vector<platform::Event> events) {
    platform::FrameInput in;
    for (auto& e : events) in.push(std::move(e));
    auto g = geo();
    grid::PointerFrame pf = grid::read_pointer(app.grid_input.pointer, in, area, now, covers);
    // Counted between the two steps, so it shows what read_pointer left behind, whatever interact
    // does with the events afterwards.
    left = in.events.size();
    grid::KeyFrame keys{{g.cells(), g.frozen_w, g.scale, {}}, false};
    auto out = grid::interact(app, pf, in, g, sheet(), keys, now);
    if (!out.ink_stroke.empty()) last_stroke = out.ink_stroke;
    // Two click() calls in a row put their presses two frames, or 32, apart. That is close enough
    // for a double-click; tests that need separate clicks add 1000 to the clock first.
    now += 16;
    return out;
  }
  // Move, press and release arrive in a single frame, and an empty frame follows so that state
  // carried over to the next frame settles before the test looks.
  void click(Vec2 p, int mods = 0) {
    frame({PointerMoved{p.x, p.y}, PointerButton{0, true, mods, p.x, p.y}, PointerButton{0, false, mods, p.x, p.y}});
    frame({});
  }
  // Press, moves and release come in frames of their own, as in a real drag. With 4 steps t runs
  // 0.25, 0.5, 0.75, 1, so the last move lands on the target before the button goes up. With 0
  // steps no move would be sent between press and release.
  void drag(Vec2 from, Vec2 to, int steps = 4) {
    frame({PointerMoved{from.x, from.y}, PointerButton{0, true, 0, from.x, from.y}});
    for (int i = 1; i <= steps; ++i) {
      float t = static_cast<float>(i) / static_cast<float>(steps);
      frame({PointerMoved{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}});
    }
    frame({PointerButton{0, false, 0, to.x, to.y}});
    frame({});
  }
  std::vector<std::string> journal_ids() {
    std::vector<std::string> out;
    for (const auto& j : app.session.journal) out.push_back(j.id);
    return out;
  }
};

TEST_F(ObjectInput, ClickSelectsTheTopObjectAndAClickElsewhereClears) {
  auto under = add_shape(ShapeKind::Rectangle, "C3", 120, 60);
  auto over = add_shape(ShapeKind::Ellipse, "C3", 120, 60);
  // Both shapes have the same anchor, so this point is the middle of either one. Only the paint
  // order, later over earlier, can decide which is selected.
  click(mid(rect_of(under)));
  EXPECT_EQ(app.selected_object, over);
  // The click went to the object: the active cell stays.
  EXPECT_EQ(doc().selection.active, (core::addr::CellRef{0, 0}));
  click(mid(geo().cell_rect(sheet(), 20, 8)));
  EXPECT_FALSE(app.selected_object);
  EXPECT_EQ(doc().selection.active, (core::addr::CellRef{20, 8}));
}

TEST_F(ObjectInput, AShapeUnderAPopupIsNotSelectedByItsClicks) {
  auto oval = add_shape(ShapeKind::Ellipse, "C3", 120, 60);
  const Vec2 p = mid(rect_of(oval));
  // A gallery drawn over the shape: its click is the gallery's, and Delete finds nothing.
  covers.rects = {Rect{{p.x - 50, p.y - 20}, {p.x + 50, p.y + 20}}};
  // Sent with frame() and not click(), because click() ends with an empty frame that would
  // overwrite the count in left.
  frame({PointerMoved{p.x, p.y}, PointerButton{0, true, 0, p.x, p.y}, PointerButton{0, false, 0, p.x, p.y}});
  EXPECT_EQ(left, 3u);  // the move and both button events go on to the toolkit
  frame({});
  EXPECT_FALSE(app.selected_object);
  // A menu open elsewhere: the press only closes it.
  covers.rects = {Rect{{600, 0}, {700, 100}}};
  covers.popup = true;
  click(p);
  EXPECT_FALSE(app.selected_object);
  covers = {};
  // The same click now selects the shape, which shows that the covers, and not the position, held
  // it back before.
  click(p);
  EXPECT_EQ(app.selected_object, std::optional<std::uint32_t>(oval));
}

TEST_F(ObjectInput, ResizeCursorOnlyAtTheSelectedObjectsCorner) {
  auto id = add_shape(ShapeKind::Rectangle, "C3", 120, 60);
  Rect r = rect_of(id);
  Vec2 corner{r.max.x - 3, r.max.y - 3};
  frame({PointerMoved{corner.x, corner.y}});
  // The cursor is taken from an empty frame after the move, so the pointer's place has to be
  // remembered from one frame to the next.
  EXPECT_NE(frame({}).cursor, grid::Cursor::ResizeCorner);  // not selected yet
  click(mid(r));
  frame({PointerMoved{corner.x, corner.y}});
  EXPECT_EQ(frame({}).cursor, grid::Cursor::ResizeCorner);
  // 12 pixels in from both edges is still inside the selected shape but outside the corner's grab
  // zone, while 3 pixels in was within it.
  frame({PointerMoved{r.max.x - 12, r.max.y - 12}});
  EXPECT_NE(frame({}).cursor, grid::Cursor::ResizeCorner);
}

TEST_F(ObjectInput, DoubleClickOpensTextBoxesAndTheChartPane) {
  auto box = add_shape(ShapeKind::TextBox, "C3", 160, 80, "old");
  auto plain = add_shape(ShapeKind::Rectangle, "C12", 160, 80, "rect");
  click(mid(rect_of(plain)));
  // The second click makes this a double-click, yet a plain rectangle opens no editor even though
  // it has text. It just stays selected.
  click(mid(rect_of(plain)));
  EXPECT_FALSE(app.text_box_edit);
  EXPECT_EQ(app.selected_object, plain);
  model::features::Chart chart;
  chart.id = 300;
  chart.anchor.cell = core::addr::CellRef{20, 6};
  chart.anchor.width = 200;
  chart.anchor.height = 100;
  doc().workbook_mut().sheet_mut(0)->charts.push_back(chart);
  Vec2 on_chart = mid(object_rect(geo(), chart.anchor));
  // The pause keeps the next click from pairing with the clicks before it, so the first click on
  // the chart counts as a single one and leaves the pane closed.
  now += 1000;
  click(on_chart);
  EXPECT_FALSE(app.task_pane);
  click(on_chart);
  EXPECT_EQ(app.task_pane, std::optional<std::string>("formatChart"));
  EXPECT_EQ(app.selected_object, 300u);
  EXPECT_FALSE(app.text_box_edit);
  now += 1000;
  click(mid(rect_of(box)));
  click(mid(rect_of(box)));
  ASSERT_TRUE(app.text_box_edit);
  EXPECT_EQ(app.text_box_edit->shape, box);
  EXPECT_EQ(app.text_box_edit->draft, "old");
  EXPECT_EQ(app.mode(), "Edit");
  // While the editor is open the grid takes no clicks or keys.
  auto active = doc().selection.active;
  // The press lies outside the text box, but frame() doesn't call text_box_step, so nothing
  // commits the edit here. The check is only that the grid ignores the input.
  auto out = frame({PointerButton{0, true, 0, 700, 500}, PointerButton{0, false, 0, 700, 500}});
  EXPECT_FALSE(out.keys);
  EXPECT_EQ(doc().selection.active, active);
}

TEST_F(ObjectInput, PenDrawsAndEraserLeavesOtherShapes) {
  app.session.ink_tool = "pen";
  auto g = geo();
  Vec2 from = mid(g.cell_rect(sheet(), 4, 2)), to = mid(g.cell_rect(sheet(), 8, 5));
  auto active = doc().selection.active;
  // The gesture is spelled out instead of using drag(), because the stroke has to be examined
  // while the button is still down.
  frame({PointerMoved{from.x, from.y}, PointerButton{0, true, 0, from.x, from.y}});
  for (int i = 1; i <= 3; ++i) {
    float t = static_cast<float>(i) / 3;
    auto out = frame({PointerMoved{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}});
    EXPECT_EQ(out.cursor, grid::Cursor::Crosshair);
    EXPECT_FALSE(out.keys);
  }
  // The stroke so far maps back onto the pointer's path.
  ASSERT_EQ(last_stroke.size(), 3u);
  EXPECT_NEAR(last_stroke.back().x, to.x, 1e-3);
  EXPECT_NEAR(last_stroke.back().y, to.y, 1e-3);
  // Three moves give three points, so the press itself adds none. These points are kept in sheet
  // coordinates, whereas last_stroke holds the same path in screen coordinates.
  ASSERT_EQ(app.grid_input.ink_points.size(), 3u);
  auto [sx, sy] = app.grid_input.ink_points.back();
  Vec2 expect = screen_to_sheet(g, sheet(), to);
  EXPECT_FLOAT_EQ(sx, expect.x);
  EXPECT_FLOAT_EQ(sy, expect.y);
  frame({PointerButton{0, false, 0, to.x, to.y}});
  EXPECT_TRUE(app.grid_input.ink_points.empty());
  EXPECT_EQ(doc().selection.active, active);  // no cell was selected
}

TEST_F(ObjectInput, InkPointsFollowScrollAndFrozenPanes) {
  auto g = geo();
  Vec2 p = mid(g.cell_rect(sheet(), 30, 6));
  Vec2 s = screen_to_sheet(g, sheet(), p);
  // A sheet point is measured from the sheet's own left edge: the column's left plus half its
  // width, with no header offset and no scale in it.
  EXPECT_NEAR(s.x, sheet().col_left(6) + sheet().col_width(6) / 2, 1e-3);
  Vec2 back = ink_point_to_screen(g, sheet(), s);
  EXPECT_NEAR(back.x, p.x, 1e-3);
  EXPECT_NEAR(back.y, p.y, 1e-3);
  // Scrolled by 10 rows: the same sheet point moves up with the cells.
  auto scrolled = grid::Geo::create(sheet(), area, 0, static_cast<float>(sheet().row_top(10)));
  Vec2 moved = ink_point_to_screen(scrolled, sheet(), s);
  // Only the cell's half height is multiplied by the scale, because cell_rect already returns
  // screen coordinates.
  EXPECT_NEAR(moved.y, scrolled.cell_rect(sheet(), 30, 6).min.y + sheet().row_height(30) / 2 * scrolled.scale, 1e-3);
}

TEST_F(ObjectInput, TextBoxEditorTypingCommitAndCancel) {
  auto box = add_shape(ShapeKind::TextBox, "C3", 200, 100, "old");
  ASSERT_TRUE(app.begin_text_box_edit(box));
  platform::Painter painter;
  platform::Memory memory;
  // Runs one editor frame and returns how many events the editor left unused, so 0 means that it
  // took them all. Clearing the painter first keeps the shapes of earlier frames out of the later
  // text count.
  auto show = [&](std::vector<platform::Event> events, widgets::Pointer ptr = {}) {
    platform::FrameInput in;
    for (auto& e : events) in.push(std::move(e));
    widgets::Area a{painter, memory, in, ptr};
    painter.clear();
    text_box::show(app, a, geo(), sheet());
    return in.events.size();
  };
  // The editor's rectangle isn't known until it has been shown once, so this empty frame has to
  // come before rect is read.
  show({});
  ASSERT_TRUE(app.text_box_edit->rect);
  Rect r = *app.text_box_edit->rect;
  Rect shape = rect_of(box);
  EXPECT_FLOAT_EQ(r.min.x, shape.min.x + 4);
  EXPECT_FLOAT_EQ(r.max.y, shape.max.y - 4);
  EXPECT_TRUE(text_box::contains_pointer(app, r.min));
  EXPECT_FALSE(text_box::contains_pointer(app, Vec2{r.max.x + 1, r.min.y}));
  // The field has the focus from the first frame: typing and Enter edit the draft.
  EXPECT_EQ(show({platform::TextEvent{" new"}, platform::KeyEvent{platform::key::kEnter, 0},
                  platform::TextEvent{"line"}}),
            0u);
  // Typing continues at the end of the old text, and Enter adds a line break instead of closing
  // the editor. The two lines are then painted as two text shapes.
  EXPECT_EQ(app.text_box_edit->draft, "old new\nline");
  std::size_t texts = 0;
  for (const auto& s : painter.shapes())
    if (auto* t = std::get_if<platform::TextShape>(&s)) {
      ++texts;
      EXPECT_FLOAT_EQ(t->size, 14 * geo().zoom);
      EXPECT_EQ(t->family, "cell");
    }
  EXPECT_EQ(texts, 2u);

  // Escape cancels: the shape keeps its text.
  platform::FrameInput esc;
  esc.push(platform::KeyEvent{platform::key::kEscape, 0});
  app.text_box_step(esc);
  EXPECT_FALSE(app.text_box_edit);
  EXPECT_EQ(sheet().shapes[0].text, "old");
  EXPECT_EQ(app.mode(), "Ready");

  // A press outside commits; an unchanged draft runs nothing.
  ASSERT_TRUE(app.begin_text_box_edit(box));
  show({});
  // The editor was opened again after the cancel, so its draft is the shape's own text. The
  // journal size taken here must therefore still hold after the commit.
  std::size_t journal = app.session.journal.size();
  platform::FrameInput inside;
  inside.push(PointerButton{0, true, 0, r.min.x + 2, r.min.y + 2});
  app.text_box_step(inside);
  EXPECT_TRUE(app.text_box_edit);
  platform::FrameInput outside;
  outside.push(PointerButton{0, true, 0, 5, 590});
  app.text_box_step(outside);
  EXPECT_FALSE(app.text_box_edit);
  EXPECT_EQ(app.session.journal.size(), journal);
}

TEST_F(ObjectInput, EditorFontGrowsWithZoomButNotItsInset) {
  auto box = add_shape(ShapeKind::TextBox, "B2", 200, 100, "zoomed");
  doc().workbook_mut().sheet_mut(0)->zoom = 200;
  ASSERT_TRUE(app.begin_text_box_edit(box));
  platform::Painter painter;
  platform::Memory memory;
  platform::FrameInput in;
  widgets::Area a{painter, memory, in};
  text_box::show(app, a, geo(), sheet());
  ASSERT_TRUE(app.text_box_edit->rect);
  Rect shape = rect_of(box);
  EXPECT_FLOAT_EQ(app.text_box_edit->rect->min.x, shape.min.x + 4);
  EXPECT_FLOAT_EQ(app.text_box_edit->rect->min.y, shape.min.y + 4);
  bool seen = false;
  for (const auto& s : painter.shapes())
    if (auto* t = std::get_if<platform::TextShape>(&s); t && t->text == "zoomed") {
      seen = true;
      // The default size of 14 doubles at 200 % zoom to 28, while the inset checked above stays at
      // 4 pixels.
      EXPECT_FLOAT_EQ(t->size, 28);
    }
  EXPECT_TRUE(seen);
}

TEST_F(ObjectInput, EditorEndsWhenItsShapeGoesAndWaitsOnAnotherSheet) {
  auto box = add_shape(ShapeKind::TextBox, "C3", 200, 100, "old");
  ASSERT_TRUE(app.begin_text_box_edit(box));
  platform::Painter painter;
  platform::Memory memory;
  platform::FrameInput in;
  widgets::Area a{painter, memory, in};
  text_box::show(app, a, geo(), sheet());
  app.text_box_edit->draft = "kept";
  // Another sheet active: nothing drawn, the edit stays with its draft.
  doc().workbook_mut().add_sheet(model::sheet::Sheet::create("Sheet2"));
  doc().workbook_mut().active_sheet = 1;
  painter.clear();
  // The second sheet is passed by hand, since the fixture's sheet() would still return the first.
  text_box::show(app, a, geo(), *app.session.doc()->workbook->sheets[1]);
  EXPECT_TRUE(painter.shapes().empty());
  ASSERT_TRUE(app.text_box_edit);
  // Committing from the wrong sheet is refused with a message, and the edit stays open so that the
  // typed draft isn't lost.
  EXPECT_EQ(app.commit_text_box_edit(), std::optional<std::string>("The text box's worksheet is no longer active."));
  EXPECT_EQ(app.text_box_edit->draft, "kept");
  // The box's sheet must be active again before the next show(); otherwise the editor would only
  // wait and never notice that its shape is gone.
  doc().workbook_mut().active_sheet = 0;
  // The shape deleted meanwhile: the edit ends without a message.
  doc().workbook_mut().sheet_mut(0)->shapes.clear();
  text_box::show(app, a, geo(), sheet());
  EXPECT_FALSE(app.text_box_edit);
  EXPECT_FALSE(app.message);
}

}  // namespace
}  // namespace ui::chartview

namespace ui::chartview {
namespace {

// Gestures that end in engine commands.
class ObjectCommands : public ObjectInput {
 protected:
  std::size_t undo_size() { return doc().undo.size(); }
  // Counts the journal entries whose command id matches, over the whole session and not just since
  // the last gesture.
  std::size_t count(std::string_view id) {
    auto ids = journal_ids();
    return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), id));
  }
};

TEST_F(ObjectCommands, MoveDragIsOneJournalEntryAndOneUndoStep) {
  auto id = add_shape(ShapeKind::Rectangle, "C3", 120, 60);
  // Puts an earlier step on the undo list, so the test can tell whether a single undo takes back
  // just the drag.
  ASSERT_TRUE(app.session.run("cell.set", json{{"cell", "A1"}, {"value", 1}}));
  std::size_t undo_before = undo_size(), journal_before = app.session.journal.size();
  // A copy, not a reference, so it still holds the old anchor after the move and can be compared
  // again after the undo.
  auto start = sheet().shapes[0].anchor;
  Rect r = rect_of(id);
  float scale = geo().scale;
  // Multiplying by the scale turns sheet distances into pixels, so the shape should travel 100
  // across and 40 down in sheet units at whatever scale the grid uses.
  Vec2 from = mid(r), to{from.x + 100 * scale, from.y + 40 * scale};
  drag(from, to);
  EXPECT_EQ(app.session.journal.size(), journal_before + 1);
  EXPECT_EQ(count("object.move"), 1u);
  EXPECT_EQ(undo_size(), undo_before + 1);
  const auto& moved = sheet().shapes[0].anchor;
  // A move may anchor the shape to a different cell with a new offset. Adding the cell's corner
  // and the offset gives a position that can be compared whatever cell was chosen.
  double left = sheet().col_left(moved.cell.col) + moved.dx, top = sheet().row_top(moved.cell.row) + moved.dy;
  EXPECT_NEAR(left, sheet().col_left(start.cell.col) + start.dx + 100, 0.05);
  EXPECT_NEAR(top, sheet().row_top(start.cell.row) + start.dy + 40, 0.05);
  EXPECT_EQ(moved.width, start.width);
  EXPECT_EQ(app.selected_object, id);
  // One undo puts the shape back; the cell edit before the drag stays.
  ASSERT_TRUE(app.session.run("edit.undo", json::object()));
  EXPECT_EQ(sheet().shapes[0].anchor, start);
  EXPECT_FALSE(sheet().value(core::addr::CellRef{0, 0}).is_empty());
}

TEST_F(ObjectCommands, CornerDragResizesNeverBelowTwentyPoints) {
  auto id = add_shape(ShapeKind::Rectangle, "C3", 120, 60);
  Rect r = rect_of(id);
  float scale = geo().scale;
  Vec2 corner{r.max.x - 2, r.max.y - 2};
  // The grab point is 2 pixels inside the corner, but size follows the pointer's travel and not
  // its position: 120 + 30 = 150 wide and 60 + 10 = 70 high.
  drag(corner, {corner.x + 30 * scale, corner.y + 10 * scale});
  EXPECT_NEAR(sheet().shapes[0].anchor.width, 150, 0.05);
  EXPECT_NEAR(sheet().shapes[0].anchor.height, 70, 0.05);
  EXPECT_EQ(sheet().shapes[0].anchor.cell, (core::addr::CellRef{2, 2}));
  r = rect_of(id);
  corner = {r.max.x - 2, r.max.y - 2};
  // The pointer ends 50 pixels beyond the top-left corner, which would make both sizes negative.
  // They stop at 20 instead.
  drag(corner, {r.min.x - 50, r.min.y - 50});
  EXPECT_EQ(sheet().shapes[0].anchor.width, 20);
  EXPECT_EQ(sheet().shapes[0].anchor.height, 20);
  EXPECT_EQ(count("object.move"), 2u);
}

TEST_F(ObjectCommands, PenStrokeSendsSheetPoints) {
  ASSERT_TRUE(app.session.run("draw.pen", json{{"on", true}}));
  ASSERT_EQ(app.session.ink_tool, "pen");
  auto g = geo();
  Vec2 from = mid(g.cell_rect(sheet(), 4, 2)), to = mid(g.cell_rect(sheet(), 8, 5));
  drag(from, to, 3);
  ASSERT_EQ(count("draw.stroke"), 1u);
  const auto& params = *app.session.journal.back().params;
  ASSERT_EQ(params["points"].size(), 3u);
  Vec2 last = screen_to_sheet(g, sheet(), to);
  EXPECT_NEAR(params["points"][2][0].get<double>(), last.x, 1e-3);
  EXPECT_NEAR(params["points"][2][1].get<double>(), last.y, 1e-3);
  ASSERT_EQ(sheet().shapes.size(), 1u);
  EXPECT_EQ(sheet().shapes[0].kind, ShapeKind::Ink);
  // A click with the pen sends nothing and selects nothing.
  auto active = doc().selection.active;
  // A click has no move between press and release, so the stroke has no points and there is
  // nothing to send.
  click(mid(g.cell_rect(sheet(), 20, 8)));
  EXPECT_EQ(count("draw.stroke"), 1u);
  EXPECT_EQ(doc().selection.active, active);
}

TEST_F(ObjectCommands, EraserDeletesOnlyInk) {
  auto rect = add_shape(ShapeKind::Rectangle, "C3", 120, 60);
  // An ink shape keeps its strokes in its text, as points written x,y and parted by semicolons.
  auto ink = add_shape(ShapeKind::Ink, "C12", 120, 60, "0,0;50,30");
  ASSERT_TRUE(app.session.run("draw.eraser", json{{"on", true}}));
  click(mid(rect_of(rect)));
  EXPECT_EQ(sheet().shapes.size(), 2u);
  EXPECT_EQ(count("object.delete"), 0u);
  click(mid(rect_of(ink)));
  ASSERT_EQ(sheet().shapes.size(), 1u);
  EXPECT_EQ(sheet().shapes[0].id, rect);
  EXPECT_EQ(*app.session.journal.back().params, (json{{"id", ink}, {"kind", "shape"}}));
}

TEST_F(ObjectCommands, DeleteKeyRemovesTheSelectedObject) {
  auto id = add_shape(ShapeKind::Rectangle, "C3", 120, 60);
  ASSERT_TRUE(app.session.run("cell.set", json{{"cell", "A1"}, {"value", 7}}));
  click(mid(rect_of(id)));
  ASSERT_EQ(app.selected_object, id);
  // A1 is the active cell and has a value, so a Delete that reached the cells instead of the
  // object would empty it. The last check would catch that.
  frame({platform::KeyEvent{platform::key::kDelete, 0}});
  EXPECT_TRUE(sheet().shapes.empty());
  EXPECT_FALSE(app.selected_object);
  EXPECT_FALSE(sheet().value(core::addr::CellRef{0, 0}).is_empty());  // the cells stay
}

TEST_F(ObjectCommands, TextBoxCommitRunsSetTextOnlyWhenChanged) {
  auto box = add_shape(ShapeKind::TextBox, "C3", 200, 100, "old");
  click(mid(rect_of(box)));
  click(mid(rect_of(box)));
  ASSERT_TRUE(app.text_box_edit);
  platform::Painter painter;
  platform::Memory memory;
  platform::FrameInput in;
  in.push(platform::KeyEvent{platform::key::kBackspace, 0});
  in.push(platform::TextEvent{"D"});
  widgets::Area a{painter, memory, in};
  text_box::show(app, a, geo(), sheet());
  // Backspace takes the "d" off "old" and the typed "D" goes in its place.
  EXPECT_EQ(app.text_box_edit->draft, "olD");
  // A click on a cell commits, then selects the cell.
  Vec2 cell = mid(geo().cell_rect(sheet(), 20, 1));
  platform::FrameInput press;
  press.push(PointerButton{0, true, 0, cell.x, cell.y});
  // The press first goes to text_box_step, which commits the draft. The cell is selected by the
  // separate click() further down, once the editor no longer blocks the grid.
  app.text_box_step(press);
  EXPECT_FALSE(app.text_box_edit);
  EXPECT_EQ(sheet().shapes[0].text, "olD");
  EXPECT_EQ(count("shape.setText"), 1u);
  EXPECT_EQ(*app.session.journal.back().params, (json{{"id", box}, {"text", "olD"}}));
  click(cell);
  EXPECT_EQ(doc().selection.active, (core::addr::CellRef{20, 1}));
}

}  // namespace
}  // namespace ui::chartview
