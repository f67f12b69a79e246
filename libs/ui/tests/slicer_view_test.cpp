// Slicers on the sheet (layout, painting, clicks, the pointer step's press on them), the
// outline gutter's buttons in the pointer step, and the grid's keyboard focus.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/chartview/objects.h"
#include "ui/chartview/slicer.h"
#include "ui/grid/geo.h"
#include "ui/grid/view.h"
#include "ui/grid_input/focus.h"
#include "ui/grid_input/interact.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/text_field.h"

namespace ui::chartview::slicer_view_test {
namespace {

using nlohmann::json;
using platform::Color;
using platform::RectShape;
using platform::TextShape;
using Items = std::vector<std::string>;

// Held during a press on a slicer button, this adds the item to the chosen ones; a plain press
// replaces the choice.
constexpr int kCtrl = platform::kModCtrl;

Rect rect(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }

// Expected positions are worked out by hand rather than through the layout's own constants:
// padding 6, header 26, button height 22 and a gap of 3, all multiplied by the scale.
TEST(SlicerLayout, ButtonsFillRowsLeftToRight) {
  const Rect r = rect(100, 50, 268, 250);  // 168 wide
  struct Case {
    std::uint32_t columns;
    std::size_t count;
    std::vector<std::pair<int, int>> cells;  // (column, row) of each item
  };
  // Zero columns must lay out like one column. The case of seven items in three columns leaves the
  // last row with a single button, at column 0 of row 2.
  const Case cases[] = {
      {0, 3, {{0, 0}, {0, 1}, {0, 2}}},
      {1, 2, {{0, 0}, {0, 1}}},
      {3, 7, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}}},
  };
  for (const auto& c : cases) {
    auto l = slicer_layout(r, c.count, c.columns, 1);
    ASSERT_EQ(l.items.size(), c.count);
    const float cols = static_cast<float>(std::max<std::uint32_t>(c.columns, 1));
    // Width left after both paddings and the gaps, shared by the columns. One column gives 156;
    // three give (168 - 12 - 6) / 3 = 50, so the buttons start at 106, 159 and 212 and the last
    // ends at 262, 6 short of the right edge.
    const float bw = (168 - 12 - 3 * (cols - 1)) / cols;
    for (std::size_t i = 0; i < c.count; ++i) {
      const auto [col, row] = c.cells[i];
      EXPECT_FLOAT_EQ(l.items[i].min.x, 106 + static_cast<float>(col) * (3 + bw)) << c.columns << " item " << i;
      // Rows start at 82, 107 and 132: each step of 25 is a button of 22 plus the gap of 3.
      EXPECT_FLOAT_EQ(l.items[i].min.y, 50 + 26 + 6 + static_cast<float>(row) * 25) << c.columns << " item " << i;
      EXPECT_FLOAT_EQ(l.items[i].width(), bw);
      EXPECT_FLOAT_EQ(l.items[i].height(), 22);
    }
  }
  // Header and clear button at scale 2.
  auto l = slicer_layout(r, 0, 1, 2);
  // No items are needed for the header: it spans the full width and is 26 x 2 = 52 high, from 50
  // to 102.
  EXPECT_EQ(l.header, rect(100, 50, 268, 102));
  // The clear button is a square of 16 x 2 = 32, inset 6 x 2 = 12 from the right and centred in
  // the header: (52 - 32) / 2 = 10 from its top.
  EXPECT_EQ(l.clear, rect(268 - 12 - 32, 50 + 10, 268 - 12, 50 + 42));
  // A slicer narrower than its padding still gives buttons 1 wide.
  auto thin = slicer_layout(rect(0, 0, 4, 100), 2, 4, 1);
  // The formula would give (4 - 12 - 9) / 4, which is negative, so the width is held at 1. Later
  // buttons still step by width plus gap: the second starts at 6 + 1 + 3 = 10.
  EXPECT_FLOAT_EQ(thin.items[0].width(), 1);
  EXPECT_FLOAT_EQ(thin.items[1].min.x, 6 + 3 + 1);
}

// A workbook with a table "Sales" (B2:C6: Region, Amount) and a slicer on Region at E2.
class SlicerView : public ::testing::Test {
 protected:
  SheetApp app{engine::Session{}, Services{}};
  Rect area{{0, 0}, {900, 600}};
  platform::Painter painter;
  // Clock handed to the pointer step; frame() moves it on.
  double now = 1000;

  // The workbook has to exist first, since the helpers below reach into the active document. The
  // table goes straight into the model and must be there before the slicer is inserted by its
  // name. No column is given for the slicer, which then takes Region.
  void SetUp() override {
    app.session.new_workbook();
    run("range.setValues",
        {{"range", "B2"}, {"values", json::parse(R"([["Region","Amount"],["East",1],["West",2],["east",3],["North",4]])")}});
    model::features::Table t;
    t.id = 1;
    t.name = "Sales";
    t.range = *core::addr::RangeRef::parse("B2:C6");
    t.header_row = true;
    t.columns = {{"Region"}, {"Amount"}};
    sheet_mut().tables.push_back(t);
    insert({{"table", "Sales"}, {"at", "E2"}});
  }
  // Writes through this reference change the model without running a command, which lets a test
  // set up a selection or anchor directly.
  model::sheet::Sheet& sheet_mut() { return *doc().workbook_mut().sheet_mut(0); }
  const model::sheet::Sheet& sheet() { return *app.session.doc()->workbook->sheets[0]; }
  const model::workbook::Workbook& wb() { return *app.session.doc()->workbook; }
  engine::DocState& doc() { return app.session.docs[app.session.active]; }
  // A failed ASSERT leaves this helper but not the calling test, which runs on with the command
  // not applied.
  void run(std::string_view id, const json& p) { ASSERT_TRUE(app.session.run(id, p)) << id << " " << p.dump(); }
  // Uses EXPECT because ASSERT can't be used in a function that returns a value. Gives the new
  // slicer's id, or 0 when the command fails.
  std::uint32_t insert(const json& p) {
    auto r = app.session.run("insert.slicer", p);
    EXPECT_TRUE(r) << p.dump();
    return r ? (*r)["slicer"].get<std::uint32_t>() : 0;
  }
  // Built anew from the current sheet on each call, so a test that hides rows or moves an anchor
  // asks again instead of keeping an older copy.
  grid::Geo geo() { return grid::Geo::create(sheet(), area, 0, 0); }
  Rect slicer_at(std::size_t i = 0) { return object_rect(geo(), sheet().slicers.at(i).anchor); }
  // The item count is fixed at 3, the number of distinct regions. For a slicer with another count
  // the header and clear button still fit, but further buttons must be laid out by the test
  // itself.
  SlicerLayout layout(std::size_t i = 0) {
    const auto& s = sheet().slicers.at(i);
    return slicer_layout(slicer_at(i), 3, s.columns, geo().scale);
  }
  static Vec2 mid(const Rect& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }
  // Paints without an ObjectsView, so no item cache takes part. The painter is cleared first,
  // which makes the shapes of one call the whole result.
  void paint(const theme::Tokens& tk = theme::Tokens::light()) {
    painter.clear();
    paint_slicers(painter, geo(), wb(), 0, tk, widgets::approx_width, area);
  }
  // Rectangles keep their paint order, so with no filter the accent-filled ones line up with the
  // items by index.
  std::vector<RectShape> filled(Color c) {
    std::vector<RectShape> out;
    for (const auto& s : painter.shapes())
      if (const auto* r = std::get_if<RectShape>(&s); r && r->fill == c) out.push_back(*r);
    return out;
  }
  std::vector<TextShape> texts() {
    std::vector<TextShape> out;
    for (const auto& s : painter.shapes())
      if (const auto* t = std::get_if<TextShape>(&s)) out.push_back(*t);
    return out;
  }
  // Whether any shape inside `r` is painted in colour `c`.
  bool painted_in(const Rect& r, Color c) {
    for (const auto& s : painter.shapes()) {
      if (std::holds_alternative<platform::ClipShape>(s)) continue;
      Rect b = platform::bounds(s);
      if (b.min.x < r.min.x - 2 || b.max.x > r.max.x + 2 || b.min.y < r.min.y - 2 || b.max.y > r.max.y + 2) continue;
      if (const auto* x = std::get_if<platform::LineShape>(&s); x && x->stroke.color == c) return true;
      if (const auto* x = std::get_if<platform::PathShape>(&s); x && (x->stroke.color == c || x->fill == c)) return true;
      if (const auto* x = std::get_if<platform::CircleShape>(&s); x && (x->stroke.color == c || x->fill == c)) return true;
      if (const auto* x = std::get_if<RectShape>(&s); x && (x->stroke.color == c || x->fill == c)) return true;
    }
    return false;
  }
  // One pointer frame through the grid's pointer step.
  grid::PointerOutcome frame(std::vector<platform::Event> events) {
    platform::FrameInput in;
    for (auto& e : events) in.push(std::move(e));
    grid::Geo g = geo();
    grid::PointerFrame pf = grid::read_pointer(app.grid_input.pointer, in, area, now);
    grid::KeyFrame keys{{g.cells(), g.frozen_w, g.scale, {}}, false};
    auto out = grid::interact(app, pf, in, g, sheet(), keys, now);
    now += 1000;
    return out;
  }
  // Press and release arrive in a single frame; the empty frame after it lets the pointer step run
  // once with nothing new.
  void click(Vec2 p, int mods = 0) {
    frame({platform::PointerButton{0, true, mods, p.x, p.y}, platform::PointerButton{0, false, mods, p.x, p.y}});
    frame({});
  }
};

// Items are kept for a document revision: a frame after a toggle or a change of the
// table's values shows the new state, while frames of one revision share one reading.
TEST_F(SlicerView, ItemsFollowTheRevisionThroughTheCache) {
  SlicerCache cache;
  // The document id and revision are read at each call, so a command run between two calls reaches
  // the painter as a new revision.
  auto frame = [&] {
    ObjectsView v;
    v.doc = app.session.doc()->id;
    v.revision = app.session.doc()->revision;
    v.slicers = &cache;
    painter.clear();
    paint_slicers(painter, geo(), wb(), 0, theme::Tokens::light(), widgets::approx_width, area, v);
    std::vector<std::string> shown;
    for (const auto& t : texts()) shown.push_back(t.text);
    return shown;
  };
  const Color accent = theme::Tokens::light().accent;
  EXPECT_EQ(frame(), (Items{"Region", "East", "West", "North"}));
  EXPECT_EQ(frame(), (Items{"Region", "East", "West", "North"}));
  // Two frames of the same revision leave one entry for the one slicer.
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(filled(accent).size(), 3u);
  // Overwriting the first "East" frees the lower-case "east" in B5, which had been folded into it
  // and now becomes an item of its own, in row order.
  run("cell.set", {{"cell", "B3"}, {"value", "South"}});
  EXPECT_EQ(frame(), (Items{"Region", "South", "West", "east", "North"}));
  run("slicer.toggle", {{"slicer", sheet().slicers[0].id}, {"value", "West"}, {"multi", false}});
  // Only the painted shapes matter here; the returned texts are not needed.
  frame();
  ASSERT_EQ(filled(accent).size(), 1u);
  // West is the second item both before and after the edit, so index 1 holds although layout()
  // counts 3 items and there are now 4.
  EXPECT_EQ(filled(accent)[0].rect, layout().items[1]);
  // Newer revisions replaced the slicer's entry instead of adding to it.
  EXPECT_EQ(cache.size(), 1u);
}

// Values that differ only in case make one item, shown in its first spelling, and the order is
// that of first appearance, not alphabetical. The family "ui" picks out the button labels, as the
// caption is "ui-bold".
TEST_F(SlicerView, ItemsAreTheColumnsDistinctValues) {
  const Items want{"East", "West", "North"};
  paint();
  Items got;
  for (const auto& t : texts())
    if (t.family == "ui") got.push_back(t.text);
  EXPECT_EQ(got, want);
}

TEST_F(SlicerView, PaintsFrameHeaderCaptionAndButtonsInTheLook) {
  // Colours are written out as literals instead of being read from the tokens, so a changed token
  // fails the test too.
  struct Look {
    const theme::Tokens& tk;
    Color panel, border, pale, dark_accent, secondary, accent, button;
  };
  const Look looks[] = {
      {theme::Tokens::light(), Color::rgb(0xF3, 0xF3, 0xF3), Color::rgb(0xE0, 0xE0, 0xE0),
       Color::rgb(0xDF, 0xF1, 0xE6), Color::rgb(0x0B, 0x5E, 0x31), Color::rgb(0x61, 0x61, 0x61),
       Color::rgb(0x10, 0x7C, 0x41), Color::rgb(0xEB, 0xEB, 0xEB)},
      {theme::Tokens::dark_set(), Color::rgb(0x29, 0x29, 0x29), Color::rgb(0x48, 0x48, 0x48),
       Color::rgb(0x23, 0x45, 0x31), Color::rgb(0x3F, 0xA8, 0x6C), Color::rgb(0xB0, 0xB0, 0xB0),
       Color::rgb(0x5C, 0xC5, 0x87), Color::rgb(0x42, 0x42, 0x42)},
  };
  for (const auto& look : looks) {
    // The previous look ended with "west" chosen; without this reset the second look would start
    // filtered.
    sheet_mut().slicers[0].selected.reset();
    paint(look.tk);
    const Rect r = slicer_at();
    const auto shapes = painter.shapes();
    // Shadow, body and border come first, in that order.
    std::vector<RectShape> rects;
    for (const auto& s : shapes)
      if (const auto* x = std::get_if<RectShape>(&s)) rects.push_back(*x);
    // Guards the fixed indexes 0 to 4 used below.
    ASSERT_GE(rects.size(), 5u);
    EXPECT_EQ(rects[0].rect, rect(r.min.x, r.min.y + 1.5f, r.max.x, r.max.y + 1.5f));
    EXPECT_EQ(rects[0].fill, (Color{0, 0, 0, 18}));
    EXPECT_EQ(rects[1].fill, look.panel);
    EXPECT_EQ(rects[2].stroke, (platform::Stroke{1, look.border}));
    EXPECT_FLOAT_EQ(rects[1].rounding, 3);  // round(4 x 0.8)
    // The pale band comes as two rectangles after the border, the second with square corners.
    EXPECT_EQ(rects[3].fill, look.pale);
    EXPECT_EQ(rects[4].fill, look.pale);
    EXPECT_EQ(rects[4].rounding, 0);
    // Nothing filtered: every button in the accent colour and a grey clear icon.
    EXPECT_EQ(filled(look.accent).size(), 3u);
    EXPECT_TRUE(painted_in(layout().clear, look.secondary));
    EXPECT_FALSE(painted_in(layout().clear, look.accent));
    auto caption = texts().at(0);
    EXPECT_EQ(caption.text, "Region");
    EXPECT_EQ(caption.family, "ui-bold");
    EXPECT_EQ(caption.color, look.dark_accent);
    // Sizes follow the grid's scale of 0.8: the text is 10 high and starts 6.4 from the slicer's
    // left edge.
    EXPECT_FLOAT_EQ(caption.size, 12.5f * 0.8f);
    EXPECT_FLOAT_EQ(caption.pos.x, r.min.x + 8 * 0.8f);
    // One item chosen: only it in the accent colour (white text), the clear icon too.
    sheet_mut().slicers[0].selected = Items{"west"};
    paint(look.tk);
    auto on = filled(look.accent);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].rect, layout().items[1]);
    EXPECT_EQ(filled(look.button).size(), 2u);
    EXPECT_TRUE(painted_in(layout().clear, look.accent));
    for (const auto& t : texts()) {
      if (t.family == "ui") {
        EXPECT_EQ(t.color, t.text == "West" ? Color::rgb(255, 255, 255) : look.secondary);
      }
    }
  }
}

// The grid view paints the slicers over the cells, clipped to the cells area.
TEST_F(SlicerView, TheGridViewPaintsSlicersOverTheCells) {
  grid::GridState st;
  const auto& tk = theme::Tokens::light();
  grid::Frame f{wb(), 0, sheet(), doc().selection, 1, area, 0, 0, tk, false};
  grid::Geo g = grid::paint_frame(painter, st, f);
  // The painter's size stands for "not found". The first clip equal to the cells area is kept, and
  // the last bold "Region".
  std::size_t caption = painter.size(), clip = painter.size();
  for (std::size_t i = 0; i < painter.size(); ++i) {
    const auto& s = painter.shapes()[i];
    if (const auto* c = std::get_if<platform::ClipShape>(&s); c && c->rect == g.cells() && clip == painter.size()) clip = i;
    if (const auto* t = std::get_if<TextShape>(&s); t && t->text == "Region" && t->family == "ui-bold") caption = i;
  }
  ASSERT_LT(caption, painter.size());
  // Also proves that the clip was found, since a missing one would equal the painter's size and
  // not be below the caption.
  EXPECT_LT(clip, caption);
  // The cell text "Region" of B2 comes before it.
  std::size_t cell_text = painter.size();
  for (std::size_t i = 0; i < painter.size(); ++i)
    if (const auto* t = std::get_if<TextShape>(&painter.shapes()[i]); t && t->text == "Region" && t->family != "ui-bold") {
      cell_text = i;
      break;
    }
  EXPECT_LT(cell_text, caption);
}

TEST_F(SlicerView, EmptyCaptionShowsTheColumnName) {
  sheet_mut().slicers[0].caption.clear();
  // Spelled differently from the table's "Region", which shows that the fallback uses the slicer's
  // own column text.
  sheet_mut().slicers[0].column = "REGION";
  paint();
  EXPECT_EQ(texts().at(0).text, "REGION");
}

TEST_F(SlicerView, ButtonsBelowTheBottomAreNotDrawnNorClicked) {
  // 70 points high: the second button starts at 57 points, inside; the third at 82, below.
  sheet_mut().slicers[0].anchor.height = 70;
  paint();
  Items shown;
  for (const auto& t : texts())
    if (t.family == "ui") shown.push_back(t.text);
  EXPECT_EQ(shown, (Items{"East", "West"}));
  auto g = geo();
  // The layout still returns all three buttons whatever the slicer's height; leaving out those
  // that start below the bottom is up to painting and hit testing.
  auto l = layout();
  // West's button starts inside and is drawn whole, past the bottom edge.
  EXPECT_GT(l.items[1].max.y, slicer_at().max.y);
  EXPECT_EQ(filled(theme::Tokens::light().accent).at(1).rect, l.items[1]);
  Vec2 north = mid(l.items[2]);
  EXPECT_FALSE(slicer_click(g, sheet(), wb(), 0, north.x, north.y));
}

TEST_F(SlicerView, ClicksOnButtonsClearAndEmptyParts) {
  auto g = geo();
  auto l = layout();
  const std::uint32_t id = sheet().slicers[0].id;
  auto at = [&](Vec2 p) { return slicer_click(g, sheet(), wb(), 0, p.x, p.y); };
  EXPECT_EQ(at(mid(l.items[1])), (SlicerClick{id, SlicerItemClick{"West"}}));
  EXPECT_EQ(at(mid(l.clear)), (SlicerClick{id, SlicerClear{}}));
  // A button's right and bottom edges count.
  EXPECT_EQ(at(l.items[0].max), (SlicerClick{id, SlicerItemClick{"East"}}));
  EXPECT_EQ(at(l.clear.min), (SlicerClick{id, SlicerClear{}}));
  // The header left of the clear button, the padding and the empty space below: nothing.
  EXPECT_FALSE(at({l.header.min.x + 20, mid(l.header).y}));
  // Two to the left of the button falls within the padding, which is 6 x 0.8 = 4.8 wide.
  EXPECT_FALSE(at({l.items[0].min.x - 2, mid(l.items[0]).y}));
  EXPECT_FALSE(at({mid(l.items[2]).x, slicer_at().max.y - 2}));
  // Outside the cells area (over the column headers) nothing is hit even on a slicer.
  sheet_mut().slicers[0].anchor.cell = *core::addr::CellRef::parse("E1");
  // Pulls the slicer up until its clear button lies over the column headers; the check on up.clear
  // confirms that before the click is tried.
  sheet_mut().slicers[0].anchor.dy = -30;
  g = geo();
  auto up = slicer_layout(object_rect(g, sheet().slicers[0].anchor), 3, 1, g.scale);
  EXPECT_LT(up.clear.min.y, g.origin.y);
  EXPECT_FALSE(slicer_click(g, sheet(), wb(), 0, mid(up.clear).x, mid(up.clear).y));
}

TEST_F(SlicerView, TheTopmostSlicerDecides) {
  const std::uint32_t lower = sheet().slicers[0].id;
  // Same anchor cell as the first slicer, so their clear buttons coincide and the one later in the
  // list has to win.
  const std::uint32_t upper = insert({{"table", "Sales"}, {"column", "Amount"}, {"at", "E2"}});
  auto g = geo();
  auto l = layout(1);
  EXPECT_EQ(slicer_click(g, sheet(), wb(), 0, mid(l.clear).x, mid(l.clear).y), (SlicerClick{upper, SlicerClear{}}));
  // Amount has four items; the fourth button lies where the lower slicer has nothing, on the upper's body.
  auto p = mid(slicer_layout(slicer_at(1), 4, 1, g.scale).items[3]);
  EXPECT_EQ(slicer_click(g, sheet(), wb(), 0, p.x, p.y), (SlicerClick{upper, SlicerItemClick{"4"}}));
  // Moving the upper slicer away uncovers the lower one, which then gets the click at the same
  // place.
  sheet_mut().slicers[1].anchor.cell = *core::addr::CellRef::parse("J2");
  g = geo();
  EXPECT_EQ(slicer_click(g, sheet(), wb(), 0, mid(layout().clear).x, mid(layout().clear).y),
            (SlicerClick{lower, SlicerClear{}}));
}

TEST_F(SlicerView, APressRunsToggleAndClearAndSelectsTheSlicer) {
  const std::uint32_t id = sheet().slicers[0].id;
  auto l = layout();
  click(mid(l.items[0]));
  EXPECT_EQ(app.selected_object, id);
  EXPECT_EQ(sheet().slicers[0].selected, Items{"East"});
  // Rows count from 0: West is in B4, so its row is index 3.
  EXPECT_TRUE(sheet().rows.find(3) && sheet().rows.find(3)->hidden);  // West's row
  EXPECT_EQ(doc().selection.a1(), "A1");  // the cell under the slicer is not selected
  click(mid(l.items[2]), kCtrl);
  EXPECT_EQ(sheet().slicers[0].selected, (Items{"East", "North"}));
  click(mid(l.clear));
  EXPECT_FALSE(sheet().slicers[0].selected);
  const auto& journal = app.session.journal;
  ASSERT_GE(journal.size(), 3u);
  // The last three entries are toggle, toggle and clear, so this is the first click on East.
  EXPECT_EQ(journal[journal.size() - 3].id, "slicer.toggle");
  EXPECT_EQ(journal.back().id, "slicer.clear");
  // The slicer's empty parts run no slicer command: the object test selects the slicer as a whole.
  app.selected_object.reset();
  click({l.header.min.x + 20, mid(l.header).y});
  EXPECT_EQ(app.session.journal.back().id, "slicer.clear");
  EXPECT_EQ(app.selected_object, id);
  EXPECT_EQ(doc().selection.a1(), "A1");
}

TEST_F(SlicerView, OutlineButtonsRunTheirCommands) {
  run("data.group", {{"rows", "2:5"}});
  auto g = geo();
  auto buttons = outline::layout(g, sheet()).buttons;
  // The list holds level buttons as well as group buttons; the action's type tells them apart.
  const auto minus = std::find_if(buttons.begin(), buttons.end(),
                                  [](const outline::Button& b) { return std::holds_alternative<outline::Group>(b.action.v); });
  ASSERT_NE(minus, buttons.end());
  click(mid(minus->rect));
  EXPECT_EQ(app.session.journal.back().id, "data.hideDetail");
  // Index 2 is sheet row 3, inside the group of rows 2 to 5.
  EXPECT_TRUE(sheet().rows.find(2) && sheet().rows.find(2)->hidden);
  // The level button "2" shows everything again; a drag from a button does nothing.
  buttons = outline::layout(geo(), sheet()).buttons;
  Rect two = buttons.at(1).rect;
  ASSERT_EQ(buttons[1].action.label(), "2");
  auto journal = app.session.journal.size();
  // The button is pressed here but released 40 away in the next frame, so the journal must not
  // grow.
  frame({platform::PointerButton{0, true, 0, mid(two).x, mid(two).y}, platform::PointerMoved{mid(two).x + 40, mid(two).y + 40}});
  frame({platform::PointerButton{0, false, 0, mid(two).x + 40, mid(two).y + 40}});
  EXPECT_EQ(app.session.journal.size(), journal);
  click(mid(two));
  EXPECT_EQ(app.session.journal.back().id, "data.showLevels");
  // A row without a record counts as shown, just like one whose hidden flag is off.
  EXPECT_FALSE(sheet().rows.find(2) && sheet().rows.find(2)->hidden);
}

// Goes through who holds the keyboard: the grid takes it when nothing or an idle editor has the
// focus, and gives it up to a running edit, another field or a message box.
TEST_F(SlicerView, GridTakesTheFocusBackAndHoldsNavigationKeys) {
  platform::Memory memory;
  struct Case {
    const char* focus;  // nullptr: nothing focused
    bool editing;
    bool keys;
    bool focus_kept;
  };
  const Case cases[] = {
      {nullptr, false, true, false},
      {"tallymor.formula_bar", false, true, false},  // taken back
      {"tallymor.cell_editor", false, true, false},
      {"tallymor.formula_bar", true, false, true},   // an edit keeps its editor
      {"root/name_box", false, false, true},         // another field has the keyboard
  };
  for (const auto& c : cases) {
    memory.clear();
    if (c.focus) memory.insert(widgets::kFocusKey, std::string(c.focus));
    if (c.editing) app.begin_edit(std::nullopt);
    EXPECT_EQ(grid::grid_focus(memory, app), c.keys) << (c.focus ? c.focus : "none");
    EXPECT_EQ(memory.contains(widgets::kFocusKey), c.focus_kept) << (c.focus ? c.focus : "none");
    // Ends the edit so that the next case starts without one.
    if (app.edit) app.cancel_edit();
  }
  app.message = MessageBox{"Tallymor", "x", false, std::nullopt};
  EXPECT_FALSE(grid::grid_focus(memory, app));
  app.message.reset();
  // The last case ended with the name box focused; giving the focus to the grid means leaving no
  // focus key at all.
  grid::request_focus(memory);
  EXPECT_FALSE(memory.contains(widgets::kFocusKey));

  platform::FrameInput in;
  namespace pk = platform::key;
  // Seven keys with a press and a release each make 14 events. Only Enter's two survive, so Tab,
  // Escape and the arrows are taken out and Enter stays for others to read.
  for (int key : {pk::kTab, pk::kLeft, pk::kUp, pk::kEscape, pk::kEnter, pk::kRight, pk::kDown}) {
    in.push(platform::KeyEvent{key, 0, true, false});
    in.push(platform::KeyEvent{key, 0, false, false});
  }
  grid::hold_navigation_keys(in);
  ASSERT_EQ(in.events.size(), 2u);
  EXPECT_EQ(std::get<platform::KeyEvent>(in.events[0]).key, pk::kEnter);
  // Without the keyboard the grid's key step leaves the keys alone.
  platform::FrameInput keys;
  keys.push(platform::KeyEvent{pk::kDown, 0, true, false});
  grid::KeyFrame unfocused{{}, false, false};
  grid::keyboard(app, keys, unfocused);
  // The Down press is still in the queue and the selection has not moved to A2, so the key was
  // neither consumed nor acted on.
  EXPECT_EQ(keys.events.size(), 1u);
  EXPECT_EQ(doc().selection.a1(), "A1");
}

}  // namespace
}  // namespace ui::chartview::slicer_view_test
