/*
 * Exercises the strips at the bottom of a spreadsheet window (sheet tabs with their menu, the
 * horizontal scroll bar, the status bar) and the reader that turns pointer events into gestures.
 * The interactive tests build a Bottom, whose frame() feeds events in, draws the strips and leaves
 * its results in app.tabs, in the recorded shapes and, for commands that ran, in the session
 * journal. Positions to click are looked up in the last drawn frame, so a frame has to follow a
 * state change before they are read. The journal accumulates, so tests clear it before the action
 * they check.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/sheet_app.h"
#include "ui/tabs/tabs.h"
#include "ui/theme.h"
#include "ui/widgets/text_field.h"
#include "widgets_test_util.h"

namespace ui::tabs {
namespace {

using core::addr::CellRef;
using core::addr::RangeRef;
using nlohmann::json;
using platform::Event;
using platform::PointerButton;
using platform::PointerMoved;
using widgets::testing::Bench;
using widgets::testing::press;

constexpr float kW = 1200, kH = 600;

// The bottom of a 1200 x 600 window drawn frame after frame from a session, with the
// pointer driven by events as the window delivers them.
struct Bottom {
  SheetApp app{engine::Session{}, Services{}};
  Bench b;
  // Milliseconds, moved forward by frame() alone, so click timing does not depend on how fast the
  // test runs.
  double now = 10'000;

  // new_workbook() supplies the first sheet, so insertion starts at 1: three names mean new sheets
  // at 1 and 2, renamed afterwards. The journal is cleared after these setup commands so that a
  // test sees its own, and the closing frame gives tab() rectangles to find.
  explicit Bottom(std::vector<std::string> names = {"Sheet1"}) {
    app.session.new_workbook();
    for (std::size_t i = 1; i < names.size(); ++i) run("home.insertSheet", {{"before", i}});
    // Sheets that already carry the wanted name are skipped, so the default workbook is set up
    // without a rename.
    for (std::size_t i = 0; i < names.size(); ++i)
      if (wb().sheets[i]->name != names[i]) run("sheet.rename", {{"sheet", i}, {"name", names[i]}});
    run("sheet.activate", {{"sheet", 0}});
    app.session.journal.clear();
    frame();
  }
  // ASSERT_TRUE returns from this function only. A refused command marks the test as failed, but
  // the caller carries on with its next statement.
  void run(std::string_view id, const json& p) {
    auto r = app.session.run(id, p);
    ASSERT_TRUE(r.has_value()) << id << ": " << r.error();
  }
  const model::workbook::Workbook& wb() const { return *app.session.doc()->workbook; }

  // Runs one frame at the current time. The gap is added after the gestures are read, so gap_ms
  // decides when the next frame happens, not this one.
  void frame(std::vector<Event> events = {}, float gap_ms = 16) {
    // The painter and input start empty each time, while b.memory is kept, which is how keyboard
    // focus and the chosen language last from one frame to the next.
    b.painter.clear();
    b.input.clear();
    for (auto& e : events) b.input.push(e);
    Gestures g = read_gestures(app.tabs.pointer, b.input, now);
    now += gap_ms;
    app.tabs.tooltip.clear();
    widgets::Area a{b.painter, b.memory, b.input, g.pointer};
    Rect rest{{0, 0}, {kW, kH}};
    // The order fixes the layout: the status bar takes its height off the bottom of rest, and the
    // tab strip is placed in what remains above it.
    status_bar(app, a, g, rest);
    sheet_tabs(app, a, g, rest);
    if (app.tabs.menu) {
      // Works on a copy so that m.name stays valid even if app.tabs.menu is emptied during the
      // call.
      auto m = *app.tabs.menu;
      tab_context_menu(app, m.sheet, m.name, a, g);
    }
  }
  // Static, so the gesture tests can use it without building a workbook. The whole burst lands in
  // one frame: with count 2 the result is one move, then press, release, press, release at the
  // same point and time.
  static std::vector<Event> click_at(Vec2 p, int button = 0, int count = 1) {
    std::vector<Event> e{PointerMoved{p.x, p.y}};
    for (int i = 0; i < count; ++i) {
      e.push_back(PointerButton{button, true, 0, p.x, p.y});
      e.push_back(PointerButton{button, false, 0, p.x, p.y});
    }
    return e;
  }
  // Leaves 500 ms before the next frame instead of 16, which keeps separate calls apart in time; a
  // double click is asked for with count 2.
  void click(Vec2 p, int button = 0, int count = 1) { frame(click_at(p, button, count), 500); }
  // A press, a move over several frames and a release.
  void drag(Vec2 from, Vec2 to) {
    frame({PointerMoved{from.x, from.y}, PointerButton{0, true, 0, from.x, from.y}});
    frame({PointerMoved{(from.x + to.x) / 2, from.y}});
    // The last move and the release share a frame, so the drop must be judged by the position in
    // that same frame and not by the one drawn before.
    frame({PointerMoved{to.x, to.y}, PointerButton{0, false, 0, to.x, to.y}});
  }
  // Looks a tab up by its workbook index, not by its place in the strip, among the tabs the last
  // frame placed. A hidden sheet has no tab, which fails the test without stopping it and yields
  // an empty rectangle.
  Rect tab(std::size_t index) const {
    for (const auto& p : app.tabs.placed)
      if (p.index == index) return p.rect;
    ADD_FAILURE() << "no tab for sheet " << index;
    return {};
  }
  Vec2 tab_centre(std::size_t index) const { return widgets::centre(tab(index)); }
  // Each entry becomes the command id, a space and its parameters as JSON. The json type keeps
  // object keys sorted, so expected strings list them alphabetically whatever order the command
  // was built in.
  std::vector<std::string> journal() const {
    std::vector<std::string> out;
    for (const auto& j : app.session.journal) out.push_back(j.id + " " + j.params->dump());
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& s : wb().sheets) out.push_back(s->name);
    return out;
  }
  // Returned by value, so a caller can draw further frames while looping over the result.
  template <class S>
  std::vector<S> shapes() const {
    return b.all<S>();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& t : shapes<platform::TextShape>()) out.push_back(t.text);
    return out;
  }
};

using Strings = std::vector<std::string>;

TEST(SheetTabStrip, OneTabPerVisibleSheetSendingWorkbookIndexes) {
  Bottom t({"Quarterly", "Hidden", "A"});
  t.run("sheet.hide", {{"sheet", 1}});
  t.app.session.journal.clear();
  t.frame();
  ASSERT_EQ(t.app.tabs.placed.size(), 2u);
  // Each placed tab keeps its workbook index: the second visible tab stands for sheet 2, and the
  // click below must send 2 rather than its slot, 1.
  EXPECT_EQ(t.app.tabs.placed[0].index, 0u);
  EXPECT_EQ(t.app.tabs.placed[1].index, 2u);
  // Two 24-point buttons and two 8-point gaps come first; a short name still gets 72 points.
  EXPECT_FLOAT_EQ(t.tab(0).min.x, 64);
  // Each character counts 6.5 points and the padding 32, so nine letters give 90.5. One letter
  // would give 38.5, which is raised to the minimum.
  EXPECT_FLOAT_EQ(t.tab(0).width(), 9 * 6.5f + 32);
  EXPECT_FLOAT_EQ(t.tab(2).width(), 72);
  EXPECT_FLOAT_EQ(t.tab(2).min.x, t.tab(0).max.x);
  EXPECT_FLOAT_EQ(t.tab(0).height(), 30);

  t.click(t.tab_centre(2));
  EXPECT_EQ(t.journal(), Strings{R"(sheet.activate {"sheet":2})"});
  EXPECT_EQ(t.wb().active_sheet, 2u);
}

TEST(SheetTabStrip, ActiveUnderlineAndColourStripe) {
  Bottom t({"Quarterly", "B"});
  const auto& tk = theme::Tokens::get();
  auto accent_bars = [&] {
    std::vector<platform::RectShape> out;
    // The height limit tells the 2.5-point underline from other accent-filled shapes, including
    // anything 3 points high like the colour stripe.
    for (const auto& r : t.shapes<platform::RectShape>())
      if (r.fill == tk.accent && r.rect.height() < 3) out.push_back(r);
    return out;
  };
  auto bars = accent_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_FLOAT_EQ(bars[0].rect.width(), 48);  // never wider than 48 points
  EXPECT_FLOAT_EQ(bars[0].rect.height(), 2.5f);

  // A coloured active tab shows its stripe instead of the underline.
  t.run("sheet.tabColor", {{"sheet", 0}, {"color", "#C00000"}});
  t.frame();
  EXPECT_TRUE(accent_bars().empty());
  Rect tab = t.tab(0);
  bool stripe = false;
  // The stripe is inset 6 points at each side of the tab, so on this 90.5-point tab it is 78.5
  // wide.
  for (const auto& r : t.shapes<platform::RectShape>())
    if (r.fill == platform::Color::rgb(0xC0, 0, 0))
      stripe = r.rect.min.x == tab.min.x + 6 && r.rect.max.x == tab.max.x - 6 && r.rect.height() == 3;
  EXPECT_TRUE(stripe);
}

TEST(SheetTabStrip, DragTargetsCountVisibleTabs) {
  std::vector<lists::TabItem> tabs{{0, "A", {}, true}, {2, "C", {}, false}, {3, "D", {}, false}};
  struct Case {
    std::size_t slot;
    float dx;  // pointer distance from the tab's centre, in tab widths
    std::optional<std::size_t> to;
  } cases[] = {
      {0, 0.4f, std::nullopt},  // less than half a tab
      {0, 0.6f, 2},             // past the hidden sheet 1: takes sheet 2's place
      {0, 1.5f, 3},             // rounds half away from zero
      {0, 9, 3},                // past the end: the last visible sheet's place
      {0, -3, std::nullopt},    // first tab leftwards: already first
      {2, -1, 2},
      {1, -1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(drag_target(tabs, c.slot, 100, 100 + c.dx * 80, 80), c.to) << c.slot << " " << c.dx;
}

TEST(SheetTabStrip, DraggingPastAHiddenSheetMovesIt) {
  Bottom t({"A", "H", "C", "D"});
  t.run("sheet.hide", {{"sheet", 1}});
  t.app.session.journal.clear();
  t.frame();
  // Sheet A is dragged by exactly one tab width, so it lands on the next visible slot, which
  // belongs to sheet 2. Taking A out and putting it back at 2 gives H, C, A, D.
  Vec2 from = t.tab_centre(0);
  t.drag(from, {from.x + t.tab(0).width(), from.y});
  EXPECT_EQ(t.journal(), Strings{R"(sheet.move {"sheet":0,"to":2})"});
  EXPECT_EQ(t.names(), (Strings{"H", "C", "A", "D"}));
  // A was active at index 0, and the active index follows it to 2 without a sheet.activate in the
  // journal.
  EXPECT_EQ(t.wb().active_sheet, 2u);  // a drag is not a click

  t.app.session.journal.clear();
  from = t.tab_centre(3);
  // The tab is 72 points wide, so 20 points is about 0.28 of a tab and rounds to no move.
  t.drag(from, {from.x + 20, from.y});  // less than half a tab
  EXPECT_TRUE(t.journal().empty());
}

// Each case types into the field opened by a double click. Typing X yields the name X and not
// Sheet1X, so the first typed text replaces the old name.
TEST(SheetTabStrip, DoubleClickRenamesInPlace) {
  struct Case {
    std::vector<Event> keys;
    Strings journal;
    const char* name;
  } cases[] = {
      {{platform::TextEvent{"X"}, press(platform::key::kEnter)}, {R"(sheet.rename {"name":"X","sheet":0})"},
       "X"},
      {{platform::TextEvent{"X"}, press(platform::key::kEscape)}, {}, "Sheet1"},
      {{press(platform::key::kEnter)}, {}, "Sheet1"},  // unchanged: nothing runs
  };
  for (const auto& c : cases) {
    Bottom t;
    t.click(t.tab_centre(0), 0, 2);
    // renaming is optional, so this passes only if it holds sheet 0; an empty value does not
    // compare equal to 0.
    EXPECT_EQ(t.app.tabs.renaming, 0u);
    // One more frame is drawn before the focus is checked, and the keys go in only after that,
    // when the field can receive them.
    t.frame();
    EXPECT_EQ(*t.b.memory.get<std::string>(widgets::kFocusKey), "tallymor.sheet_rename");
    t.app.session.journal.clear();
    t.frame(c.keys);
    EXPECT_EQ(t.journal(), c.journal);
    EXPECT_EQ(t.wb().sheets[0]->name, c.name);
    EXPECT_FALSE(t.app.tabs.renaming.has_value());
    // The rename state ends in the frame that handles the key, but the release of focus is checked
    // one frame later.
    t.frame();
    EXPECT_FALSE(t.b.memory.contains(widgets::kFocusKey));
  }
}

TEST(SheetTabStrip, RefusedRenameClosesTheFieldAndKeepsTheName) {
  Bottom t({"One", "Two"});
  t.click(t.tab_centre(1), 0, 2);
  t.frame();
  // Three backspaces are enough to empty "Two" whether or not the text starts out selected. The
  // new name then collides with the first sheet's, so the rename is refused with a message.
  t.frame({press(platform::key::kBackspace), press(platform::key::kBackspace), press(platform::key::kBackspace),
           platform::TextEvent{"One"}, press(platform::key::kEnter)});
  EXPECT_TRUE(t.app.message.has_value());
  EXPECT_EQ(t.names(), (Strings{"One", "Two"}));
  EXPECT_FALSE(t.app.tabs.renaming.has_value());
}

TEST(SheetTabStrip, ClickWhileEditingPointsOrCommitsFirst) {
  Bottom t({"One", "Two"});
  // The text ends where a reference may follow, so clicking a tab switches sheets and leaves the
  // edit open for pointing into the other sheet.
  t.app.begin_edit("=SUM(");
  t.click(t.tab_centre(1));
  EXPECT_EQ(t.wb().active_sheet, 1u);
  ASSERT_TRUE(t.app.edit.has_value());  // still pointing
  EXPECT_EQ(t.app.edit->text, "=SUM(");

  t.app.cancel_edit();
  t.click(t.tab_centre(0));
  t.app.begin_edit("plain");
  t.click(t.tab_centre(1));
  EXPECT_FALSE(t.app.edit.has_value());
  EXPECT_EQ(t.wb().active_sheet, 1u);
  // The text must be in A1 of the first sheet: the edit is committed before the switch, otherwise
  // it would land on the sheet just clicked.
  EXPECT_EQ(t.wb().sheets[0]->value(CellRef{0, 0}).as_text(), "plain");
}

// Pointing needs text that starts with "=" and a caret placed where an operand can follow, with
// spaces before the caret skipped. The accented case shows that the caret counts characters:
// offset 3 is past the plus sign, whereas in UTF-8 bytes it would fall just before it.
TEST(SheetTabStrip, CanPoint) {
  struct Case {
    const char* text;
    std::size_t caret;
    bool can;
  } cases[] = {
      {"=SUM(", 5, true}, {"=SUM(A1", 7, false}, {"=A1+ ", 5, true}, {"=A1)", 4, false},
      {"=SUM(", 0, false}, {"plain", 5, false},  {"-1+", 3, false},  {"+", 1, false},
      {"=", 1, true},     {"=\u00e9+", 3, true},
  };
  for (const auto& c : cases) EXPECT_EQ(can_point(c.text, c.caret), c.can) << c.text << " @" << c.caret;
}

TEST(SheetTabStrip, ContextMenuRowsAndActions) {
  Bottom t({"A", "B", "C"});
  t.click(t.tab_centre(2), 1);
  ASSERT_TRUE(t.app.tabs.menu.has_value());
  EXPECT_EQ(t.app.tabs.menu->sheet, 2u);
  // Click "Duplicate" on the menu as drawn.
  t.frame();
  std::optional<Vec2> dup;
  // Menu rows are found by their label; the small offset from the text's corner puts the click
  // inside the row.
  for (const auto& s : t.shapes<platform::TextShape>())
    if (s.text == "Duplicate") dup = Vec2{s.pos.x + 5, s.pos.y + 6};
  ASSERT_TRUE(dup);
  t.click(*dup);
  // Duplicating is a move with copy set, aimed at the index right after the source: sheet 2 goes
  // to 3.
  EXPECT_EQ(t.journal(), Strings{R"(sheet.move {"copy":true,"sheet":2,"to":3})"});
  EXPECT_EQ(t.names(), (Strings{"A", "B", "C", "C (2)"}));
  EXPECT_FALSE(t.app.tabs.menu.has_value());

  t.app.session.journal.clear();
  // Inserting before 0 shifts the others, so from here on A is sheet 1 and B is sheet 2, as the
  // next calls assume. Hiding A does not change the indexes.
  EXPECT_TRUE(tab_menu_action(t.app, MenuRow::Action::Insert, 0, "A"));
  EXPECT_TRUE(tab_menu_action(t.app, MenuRow::Action::Hide, 1, "A"));
  // Tab Color returns false and runs nothing by itself; the command comes from a swatch in its sub
  // menu.
  EXPECT_FALSE(tab_menu_action(t.app, MenuRow::Action::TabColor, 1, "A"));
  EXPECT_EQ(t.journal(), (Strings{R"(home.insertSheet {"before":0})", R"(sheet.hide {"sheet":1})"}));
  // Rename does not run a command either. It opens the in-place field with the given name as the
  // draft.
  EXPECT_TRUE(tab_menu_action(t.app, MenuRow::Action::Rename, 2, "B"));
  EXPECT_EQ(t.app.tabs.renaming, 2u);
  EXPECT_EQ(t.app.tabs.draft, "B");

  auto labels = [](bool prot) {
    Strings out;
    for (const auto& r : tab_menu_rows(prot)) out.emplace_back(r.label);
    return out;
  };
  EXPECT_EQ(labels(false), (Strings{"Insert Sheet", "Delete", "Rename", "Move or Copy\u2026", "Duplicate", "Tab Color",
                                    "-", "Hide", "Unhide\u2026", "-", "Protect Sheet\u2026", "Select All Sheets"}));
  // Row 10 is the protection row, with the two separators counted as rows; its label follows the
  // sheet's protection state.
  EXPECT_EQ(labels(true)[10], "Unprotect Sheet\u2026");
}

TEST(SheetTabStrip, ContextMenuClosesOnOutsideClickOrEscape) {
  Bottom t({"A", "B"});
  t.click(t.tab_centre(1), 1);
  ASSERT_TRUE(t.app.tabs.menu);
  // A point far above both strips, so the click counts as outside the menu.
  t.click({1000, 100});
  EXPECT_FALSE(t.app.tabs.menu);
  t.click(t.tab_centre(1), 1);
  t.frame({press(platform::key::kEscape)});
  EXPECT_FALSE(t.app.tabs.menu);
}

TEST(SheetTabStrip, TabColorSubMenuSendsThePick) {
  Bottom t({"A", "B"});
  t.click(t.tab_centre(1), 1);
  t.frame();
  std::optional<Vec2> row;
  for (const auto& s : t.shapes<platform::TextShape>())
    if (s.text == "Tab Color") row = Vec2{s.pos.x + 5, s.pos.y + 6};
  ASSERT_TRUE(row);
  // Hovering the row opens the sub menu, and the following frame draws it so that its swatches can
  // be found.
  t.frame({PointerMoved{row->x, row->y}});
  t.frame();
  // The first swatch that is not the no-colour entry: the palette's standard red row.
  std::optional<Vec2> swatch;
  // Neither tab has a colour yet, so no stripe can be mistaken for the red swatch.
  for (const auto& r : t.shapes<platform::RectShape>())
    if (r.fill == platform::Color::rgb(0xC0, 0, 0)) swatch = widgets::centre(r.rect);
  ASSERT_TRUE(swatch);
  t.click(*swatch);
  EXPECT_EQ(t.journal(), Strings{R"(sheet.tabColor {"color":"#C00000","sheet":1})"});
  EXPECT_FALSE(t.app.tabs.menu);
}

TEST(SheetTabStrip, ScrollBarGeometryAndDrag) {
  EXPECT_FLOAT_EQ(content_width(nullptr), 2000);
  model::sheet::Sheet empty;
  EXPECT_FLOAT_EQ(content_width(&empty), 2000);
  model::sheet::Sheet wide;
  wide.set_value(CellRef{0, 100}, core::value::Value::number(1));
  // The content reaches ten columns past the last used one: with column 100 filled it ends at the
  // left edge of column 110. Narrower content is widened to 2000.
  EXPECT_FLOAT_EQ(content_width(&wide), static_cast<float>(wide.col_left(110)));

  // The arguments are content width, view width and scroll offset, and start and end are fractions
  // of the track: 1000 of 2000 visible fills the first half.
  Thumb a = scroll_thumb(2000, 1000, 0);
  EXPECT_FLOAT_EQ(a.start, 0);
  EXPECT_FLOAT_EQ(a.end, 0.5f);
  // 10 of 2000 would be 0.005 of the track, so the minimum applies.
  Thumb thin = scroll_thumb(2000, 10, 1990);
  EXPECT_FLOAT_EQ(thin.end, thin.start + 0.03f);  // never shorter than 3%
  // The total grows to offset plus view, 3000 + 1000, which keeps the thumb's end at 1 instead of
  // beyond the track.
  Thumb past = scroll_thumb(2000, 1000, 3000);     // scrolled beyond the content
  EXPECT_FLOAT_EQ(past.total, 4000);
  EXPECT_FLOAT_EQ(past.end, 1);

  EXPECT_FLOAT_EQ(tab_row_width(50), 100);
  EXPECT_FLOAT_EQ(tab_row_width(1000), 820);

  Bottom t;
  float track_left = 0;
  for (const auto& r : t.shapes<platform::RectShape>())
    if (r.rect.height() == 8 && r.rounding == 4) track_left = r.rect.min.x;
  ASSERT_GT(track_left, 0);
  // 600 - 26 - 16 = 558, a line through the tab strip just above the status bar.
  float y = kH - 26 - 16;
  t.drag({track_left + 2, y}, {track_left + 52, y});
  EXPECT_GT(t.app.view().x, 0);
}

TEST(SheetTabStrip, NarrowWindowDropsTheScrollBar) {
  Bottom t;
  // A separate bench, so the scroll bar that Bottom drew at full width is not among the shapes
  // examined.
  Bench b;
  Gestures g;
  widgets::Area a{b.painter, b.memory, b.input};
  Rect rest{{0, 0}, {300, 400}};
  sheet_tabs(t.app, a, g, rest);
  for (const auto& r : b.all<platform::RectShape>()) EXPECT_FALSE(r.rect.height() == 8 && r.rounding == 4);
  EXPECT_FLOAT_EQ(t.app.tabs.placed.at(0).rect.min.x, 64);
}

TEST(StatusBar, ZoomStepsAndSlider) {
  struct Case {
    int z, in, out;
  } cases[] = {{95, 100, 90}, {100, 110, 90}, {105, 110, 100}, {400, 400, 390}, {10, 20, 10}, {12, 20, 10}};
  // A step goes to the next multiple of ten strictly beyond the value, so 95 becomes 100 or 90
  // while 100 becomes 110 or 90. Results stay between 10 and 400.
  for (const auto& c : cases) {
    EXPECT_EQ(zoom_in_step(c.z), c.in) << c.z;
    EXPECT_EQ(zoom_out_step(c.z), c.out) << c.z;
  }
  // The arguments are the track's left edge, its width and the pointer's x. A 390-point track
  // spans 10 to 400, one percent per point, so 90.4 gives 100.4 and rounds to 100; positions off
  // either end are clamped.
  EXPECT_EQ(slider_value(0, 390, -5), 10);
  EXPECT_EQ(slider_value(0, 390, 90.4f), 100);
  EXPECT_EQ(slider_value(0, 390, 1000), 400);
}

TEST(StatusBar, SliderSendsOneZoomOnRelease) {
  Bottom t;
  const auto& tk = theme::Tokens::get();
  Rect track;
  for (const auto& r : t.shapes<platform::RectShape>())
    if (r.fill == tk.faint && r.rect.height() == 2) track = r.rect;
  ASSERT_GT(track.width(), 0);
  float y = widgets::centre(track).y;
  t.frame({PointerMoved{track.min.x + 10, y}, PointerButton{0, true, 0, track.min.x + 10, y}});
  // Five moves of 8 points change the slider while it is held, yet nothing may reach the journal
  // before the release.
  for (int i = 1; i <= 5; ++i) t.frame({PointerMoved{track.min.x + 10 + 8.0f * i, y}});
  EXPECT_TRUE(t.journal().empty());
  float end = track.min.x + track.width() / 2;
  t.frame({PointerMoved{end, y}, PointerButton{0, false, 0, end, y}});
  double expect = slider_value(track.min.x, track.width(), end);
  ASSERT_EQ(t.app.session.journal.size(), 1u);
  EXPECT_EQ(t.app.session.journal[0].id, "view.zoom");
  EXPECT_EQ((*t.app.session.journal[0].params)["percent"], expect);
  // One undo entry for the whole drag, so a single undo takes the zoom back.
  EXPECT_EQ(t.app.session.doc()->undo.size(), 1u);
  EXPECT_EQ(t.wb().sheets[0]->zoom, expect);
}

TEST(StatusBar, ZoomButtonsAndViewButtons) {
  Bottom t;
  t.run("view.zoom", {{"percent", 95}});
  t.app.session.journal.clear();
  t.frame();
  // The buttons sit left of the percentage text.
  std::optional<Rect> pct;
  for (const auto& s : t.shapes<platform::TextShape>())
    if (s.text == "95%") pct = Rect{s.pos, {s.pos.x + s.width, s.pos.y + s.size}};
  ASSERT_TRUE(pct);
  float y = widgets::centre(*pct).y;
  // 21 points left of the percentage text, which falls on the zoom-in button.
  float in_x = pct->min.x - 8 - 4 - 9;
  t.click({in_x, y});
  // The percentage is sent as a floating-point number, hence 100.0 in the JSON.
  ASSERT_EQ(t.journal(), Strings{R"(view.zoom {"percent":100.0})"});
  EXPECT_EQ(t.wb().sheets[0]->zoom, 100);

  // Normal is lit without the pointer over it.
  const auto& tk = theme::Tokens::get();
  int lit = 0;
  for (const auto& r : t.shapes<platform::RectShape>())
    if (r.fill == tk.pressed && r.rect.width() == 26 && r.rect.height() == 20) ++lit;
  EXPECT_EQ(lit, 1);
}

TEST(BottomStrips, TooltipsTranslatedExceptTheViewButtons) {
  Bottom t;
  const float y = kH - 26 - 16;
  t.frame({PointerMoved{20, y}});
  EXPECT_EQ(t.app.tabs.tooltip, "Previous sheet");
  i18n::set_current(t.b.memory, i18n::Language::Es);
  t.frame({PointerMoved{20, y}});
  EXPECT_EQ(t.app.tabs.tooltip, "Hoja anterior");
  const auto& tk = theme::Tokens::get();
  // The loop runs over a copy of the shapes, so drawing a frame inside it, which clears the
  // painter, does no harm. It hovers the lit view button, whose tooltip stays English under
  // Spanish.
  for (const auto& r : t.shapes<platform::RectShape>())
    if (r.fill == tk.pressed && r.rect.width() == 26) t.frame({PointerMoved{widgets::centre(r.rect).x, widgets::centre(r.rect).y}});
  EXPECT_EQ(t.app.tabs.tooltip, "Normal");
  t.frame({PointerMoved{600, 100}});
  EXPECT_TRUE(t.app.tabs.tooltip.empty());
}

TEST(StatusBar, StatisticsFollowTheActiveCellsFormat) {
  Bottom t;
  t.run("cell.set", {{"cell", "A1"}, {"input", "1000"}});
  t.run("cell.set", {{"cell", "A2"}, {"input", "234.5"}});
  t.run("cell.set", {{"cell", "A3"}, {"input", "text"}});
  t.run("selection.set", {{"range", "A1:A3"}});
  t.frame();
  // Count includes the text cell, while Sum and Average use the numbers alone: 1234.5 / 2 =
  // 617.25.
  EXPECT_EQ(t.app.tabs.stat_labels, (Strings{"Sum: 1,234.5", "Count: 3", "Average: 617.25"}));

  t.run("cell.set", {{"cell", "A2"}, {"input", "234"}});
  t.run("selection.set", {{"range", "A1:A3"}});
  t.frame();
  EXPECT_EQ(t.app.tabs.stat_labels[0], "Sum: 1,234");  // no trailing point

  // A1 is the active cell, so its percent format applies to the sum and average of both cells:
  // 1234 shows as 123400.00% and 617 as 61700.00%. Count stays a plain number.
  t.run("home.numberFormat", {{"range", "A1"}, {"code", "0.00%"}});
  t.run("selection.set", {{"range", "A1:A2"}});
  t.frame();
  EXPECT_EQ(t.app.tabs.stat_labels, (Strings{"Sum: 123400.00%", "Count: 2", "Average: 61700.00%"}));

  t.run("selection.set", {{"range", "A3:A4"}});  // no numbers: no Sum
  t.frame();
  EXPECT_EQ(t.app.tabs.stat_labels, (Strings{"Count: 1"}));
  t.run("selection.set", {{"range", "A1"}});  // one cell: nothing
  t.frame();
  EXPECT_TRUE(t.app.tabs.stat_labels.empty());

  EXPECT_FALSE(shows_stats(std::vector<RangeRef>{*RangeRef::parse("B2")}));
  // Two ranges count as a multiple selection even when both name the same cell.
  EXPECT_TRUE(shows_stats(std::vector<RangeRef>{*RangeRef::parse("B2"), *RangeRef::parse("B2")}));
}

TEST(StatusBar, StatisticsAreComputedOncePerRevisionAndSelection) {
  Bottom t;
  t.run("cell.set", {{"cell", "A1"}, {"input", "1"}});
  // The whole sheet, more than 17 billion cells, so recomputing on each frame would be costly.
  t.run("selection.set", {{"range", "A1:XFD1048576"}});
  t.frame();
  auto n = t.app.tabs.stats.computed();
  for (int i = 0; i < 5; ++i) t.frame();
  EXPECT_EQ(t.app.tabs.stats.computed(), n);
  t.run("cell.set", {{"cell", "A2"}, {"input", "2"}});
  t.run("selection.set", {{"range", "A1:XFD1048576"}});
  t.frame();
  // The edit and the new selection happen between two frames and together cost one computation,
  // because the work is done when a frame is drawn.
  EXPECT_EQ(t.app.tabs.stats.computed(), n + 1);
  EXPECT_EQ(t.app.tabs.stat_labels[0], "Sum: 3");
}

TEST(StatusBar, ModeAndNotices) {
  Bottom t({"Data"});
  auto texts = [&] {
    // Warnings get " !" appended here so that the comparisons check the flag along with the text.
    Strings out;
    for (const auto& s : status_texts(t.app)) out.push_back(s.text + (s.warning ? " !" : ""));
    return out;
  };
  EXPECT_EQ(texts(), Strings{"Ready"});
  t.run("formulas.calculationOptions", {{"mode", "manual"}});
  // The cell refers to itself, which brings up the circular reference warning, with the cell given
  // by sheet name and address.
  t.run("cell.set", {{"cell", "B3"}, {"input", "=B3+1"}});
  t.run("formulas.calculateNow", json::object());
  EXPECT_EQ(texts(), (Strings{"Ready", "Calculate", "Circular References: Data!B3 !"}));

  t.run("edit.copy", json::object());
  EXPECT_EQ(texts().back(), "Select destination and press Enter or choose Paste");
  t.app.begin_edit("=SUM(");
  EXPECT_EQ(texts().front(), "Point");
  // Editing hides the copy notice, so the status bar no longer offers Enter as a way to paste.
  EXPECT_NE(texts().back(), "Select destination and press Enter or choose Paste");
  t.app.cancel_edit();
  t.app.begin_edit("abc");
  EXPECT_EQ(texts().front(), "Enter");

  // Translated when drawn, the warnings as written.
  t.app.cancel_edit();
  t.frame();
  const auto& tk = theme::Tokens::get();
  bool warned = false;
  for (const auto& s : t.shapes<platform::TextShape>())
    if (s.text.starts_with("Circular References")) warned = s.color == tk.alert;
  EXPECT_TRUE(warned);
}

// A double click spread over four slow frames, each following the last closely, still
// pairs, and so do frames slower still whose clicks were held over from the frame before
// (a starved program); the same clicks with idle pauses between them do not.
TEST(PointerGestures, SlowFramesStillPairAClickBurst) {
  struct Case {
    double pause;
    bool held_over;
    bool paired;
  };
  // With a pause of 300 the events fall at 0, 300, 600 and 900 ms, so the two presses are 600 ms
  // apart and still pair. At 900 ms per step only the held-over frames do.
  for (const auto& [pause, held_over, want] :
       {Case{300, false, true}, Case{900, false, false}, Case{900, true, true}}) {
    PointerTrack track;
    platform::FrameInput in;
    const double t0 = 1000;
    const std::vector<std::pair<double, PointerButton>> steps = {{t0, {0, true, 0, 10, 10}},
                                                                 {t0 + pause, {0, false, 0, 10, 10}},
                                                                 {t0 + 2 * pause, {0, true, 0, 10, 10}},
                                                                 {t0 + 3 * pause, {0, false, 0, 10, 10}}};
    bool paired = false;
    for (const auto& [at, b] : steps) {
      in.clear();
      in.push(b);
      // The first frame is never held over, since nothing came before it.
      in.held_over = held_over && at > t0;
      // Overwritten at each step, so the result that counts is the one from the final release.
      paired = read_gestures(track, in, at).double_click;
    }
    EXPECT_EQ(paired, want) << pause << (held_over ? " held over" : "");
  }
}

TEST(PointerGestures, ClicksDoubleClicksDragsAndTheWheel) {
  PointerTrack track;
  platform::FrameInput in;
  for (auto& e : Bottom::click_at({10, 10})) in.push(e);
  Gestures g = read_gestures(track, in, 0);
  EXPECT_TRUE(g.pointer.released);
  EXPECT_FALSE(g.double_click);
  in.clear();
  // One point away from the first click, which is still close enough to pair.
  for (auto& e : Bottom::click_at({11, 10})) in.push(e);
  EXPECT_TRUE(read_gestures(track, in, 200).double_click);
  in.clear();
  for (auto& e : Bottom::click_at({11, 10})) in.push(e);
  EXPECT_FALSE(read_gestures(track, in, 300).double_click);  // a third click starts anew
  in.clear();
  for (auto& e : Bottom::click_at({11, 10})) in.push(e);
  EXPECT_FALSE(read_gestures(track, in, 1300).double_click);  // too late

  in.clear();
  in.push(PointerButton{0, true, 0, 10, 10});
  g = read_gestures(track, in, 2000);
  EXPECT_TRUE(g.pointer.down);
  in.clear();
  in.push(PointerMoved{40, 12});
  in.push(platform::ScrollEvent{0, -2});
  g = read_gestures(track, in, 2016);
  // Measured from the press at 10 to the pointer at 40.
  EXPECT_FLOAT_EQ(g.moved_x, 30);
  EXPECT_FLOAT_EQ(g.scroll.y, -2);
  in.clear();
  in.push(PointerButton{0, false, 0, 40, 12});
  g = read_gestures(track, in, 2032);
  EXPECT_TRUE(g.dragged);
  // The press position is still available in the release frame, so a drag's origin can be read
  // there; the next frame clears it.
  EXPECT_EQ(g.pointer.press_pos, (Vec2{10, 10}));
  in.clear();
  g = read_gestures(track, in, 2048);
  EXPECT_FALSE(g.pointer.released);
  EXPECT_FALSE(g.pointer.press_pos);

  in.clear();
  for (auto& e : Bottom::click_at({5, 6}, 1)) in.push(e);
  g = read_gestures(track, in, 3000);
  // A click with button 1 is reported in its own field and leaves the primary pointer's released
  // flag unset.
  EXPECT_EQ(g.secondary_click, (Vec2{5, 6}));
  EXPECT_FALSE(g.pointer.released);
}

}  // namespace
}  // namespace ui::tabs
