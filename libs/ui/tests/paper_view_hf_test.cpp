// Headers and footers of the page-layout view: page numbers and variants, the display
// on each page, and the edit operations with what they store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/paper.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/grid/view.h"
#include "ui/grid_input/interact.h"
#include "ui/input_filter.h"
#include "ui/paper_view.h"
#include "ui/paper_view_hf.h"
#include "ui/sheet_app.h"
#include "ui/widgets/text_field.h"

namespace paper_view_hf_test {
namespace {

using nlohmann::json;
using ui::grid::Geo;
using ui::paper_view::HfEdit;
using ui::paper_view::Variant;
using ui::platform::Rect;
using ui::platform::TextShape;
using ui::platform::Vec2;
namespace pv = ui::paper_view;

// Gives each test a fresh app with a new workbook whose first sheet is in page-layout view, and
// helpers that read what was stored straight from the model.
struct Hf : ::testing::Test {
  ui::SheetApp app{engine::Session{}, ui::Services{}};
  // Screen space for the view. Tests that need several pages visible at once make it taller before
  // they call geo().
  Rect area{{0, 0}, {1200, 900}};

  void SetUp() override {
    app.session.new_workbook();
    ASSERT_TRUE(app.run("view.pageLayout", json::object()));
  }
  // Looked up through the active document on each call, so after file.new it gives the new
  // document's workbook.
  const model::workbook::Workbook& wb() const { return *app.session.doc()->workbook; }
  const model::sheet::Sheet& sheet(std::size_t i = 0) const { return *wb().sheet(i); }
  const model::features::PrintSettings& print(std::size_t i = 0) const { return sheet(i).print; }
  // The assertion ends only this helper; a test goes on after a failed command, with the failure
  // recorded.
  void run(std::string_view id, const json& params) {
    auto r = app.run(id, params);
    ASSERT_TRUE(r) << id << ": " << r.error();
  }
  // The frame's geometry, which also fills the page-grid cache.
  Geo geo(float x = 0, float y = 0) {
    // Works on sheet 0 whatever sheet is active. Call it again after a command that changes the
    // sheet, as an older Geo still describes the pages from before.
    return pv::geometry(app.grid.page_grid, pv::key_of(app, 0), wb(), 0, sheet(), area, x, y);
  }
  // Data in every one of `rows` rows so that the sheet prints on several pages down.
  void tall(std::uint32_t rows) {
    // Builds one single-cell row per entry: tall(3) sends [[1],[1],[1]] and fills A1 to A3.
    run("range.setValues", json{{"range", "A1"}, {"values", json(std::vector<json>(rows, json::array({1})))}});
  }
  // begin is handed no geometry, so geo() runs first to bring the cached page grid up to date with
  // the last command. Sections count 0 left, 1 centre, 2 right.
  bool begin_at(std::size_t r, std::size_t c, std::size_t section = 1, bool footer = false) {
    geo();
    return pv::begin(app, 0, sheet(), r, c, section, footer);
  }
  // Valid only while an edit is open; after a commit or cancel there is nothing to dereference.
  HfEdit& edit() { return *app.grid.hf_edit; }
  // Returns copies, so the result stays usable after the painter is cleared.
  std::vector<TextShape> texts(const ui::platform::Painter& p) const {
    std::vector<TextShape> out;
    for (const auto& s : p.shapes())
      if (auto* t = std::get_if<TextShape>(&s)) out.push_back(*t);
    return out;
  }
  // Fixes the date and time so that painted text cannot depend on the clock.
  pv::HfLook look() {
    auto l = pv::hf_look(app, 0);
    l.date_time = std::pair<std::string, std::string>{"1/2/2026", "10:00"};
    return l;
  }
};

TEST_F(Hf, VariantsFollowPageNumbersAndOptions) {
  tall(400);
  run("pageLayout.headerFooter", json{{"sheet", 0}, {"differentOddEven", true}, {"differentFirst", true}});
  auto g = geo();
  // The cases below open page rows 0 to 3, so four bands have to exist.
  ASSERT_GE(g.page_grid->row_bands.size(), 4u);
  struct Case {
    std::size_t row;
    std::uint64_t page;
    Variant variant;
    const char* key;
  };
  // Page 1 is odd too, but the first-page variant wins over it. Odd pages after it have no variant
  // of their own and use the plain header.
  const Case cases[] = {{0, 1, Variant::First, "firstHeader"},
                        {1, 2, Variant::Even, "evenHeader"},
                        {2, 3, Variant::Default, "header"},
                        {3, 4, Variant::Even, "evenHeader"}};
  for (const auto& c : cases) {
    EXPECT_EQ(pv::page_number(*g.page_grid, c.row, 0), c.page);
    ASSERT_TRUE(begin_at(c.row, 0));
    EXPECT_EQ(edit().variant, c.variant) << c.page;
    EXPECT_EQ(pv::hf_key(edit().variant, false), c.key);
    // Each page writes its own number, so the stored text tells which page wrote last.
    edit().sections[1] = "P" + std::to_string(c.page);
    pv::commit(app);
  }
  EXPECT_EQ(print().first_header, "&CP1");
  // Pages 2 and 4 share the even header, and the later commit replaced "P2".
  EXPECT_EQ(print().even_header, "&CP4");
  EXPECT_EQ(print().header, "&CP3");
  // Without first-page headers, page 1 is an odd page.
  run("pageLayout.headerFooter", json{{"sheet", 0}, {"differentFirst", false}});
  // Page 1 now opens with the text that page 3 stored, since both use the default variant.
  ASSERT_TRUE(begin_at(0, 0));
  EXPECT_EQ(edit().variant, Variant::Default);
  EXPECT_EQ(edit().sections[1], "P3");
}

TEST_F(Hf, OpeningAndClosingWithoutTypingRunsNothing) {
  // Taken before the edit opens, so a change made by either opening or committing would show.
  auto revision = app.session.doc()->revision;
  app.state.ribbon_tab = "Insert";
  ASSERT_TRUE(begin_at(0, 0));
  EXPECT_EQ(app.state.ribbon_tab, "Header & Footer");
  pv::commit(app);
  EXPECT_EQ(app.session.doc()->revision, revision);
  // Opening remembers the tab that was active and closing goes back to it.
  EXPECT_EQ(app.state.ribbon_tab, "Insert");
  EXPECT_FALSE(app.grid.hf_edit);
}

TEST_F(Hf, TypedSectionsAndFieldsAreStoredAsCodes) {
  struct Case {
    const char* what;
    std::size_t section;
    bool footer;
    const char* typed;
    const char* field;  // inserted at the cursor after typing
    const char* stored;
  };
  // Fields are typed in their readable form and stored as short codes, &[Page] as &P and &[Pages]
  // as &N. Sections left empty add no prefix: text on the right alone gives "&RDraft", without &L
  // or &C before it.
  const Case cases[] = {
      {"page field", 1, false, "Page ", "&[Page]", "&CPage &P"},
      {"right only", 2, false, "Draft", nullptr, "&RDraft"},
      {"footer left", 0, true, "of ", "&[Pages]", "&Lof &N"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(begin_at(0, 0, c.section, c.footer));
    edit().sections[c.section] = c.typed;
    // A byte length, which equals the character count here because the typed texts are plain
    // ASCII.
    edit().cursor = std::string_view(c.typed).size();
    if (c.field) pv::insert_field(app, c.field);
    pv::commit(app);
    EXPECT_EQ(c.footer ? print().footer : print().header, c.stored) << c.what;
    // Clears both bands so that the next case does not open with this one's text.
    run("pageLayout.headerFooter", json{{"sheet", 0}, {"header", ""}, {"footer", ""}});
  }
  // A field goes in at the cursor, counted in characters.
  ASSERT_TRUE(begin_at(0, 0));
  // In UTF-8 each é takes two bytes, so a cursor of 2 taken as a byte offset would insert after
  // the first é instead of after both.
  edit().sections[1] = "ééx";
  edit().cursor = 2;
  pv::insert_field(app, "&[Tab]");
  EXPECT_EQ(edit().sections[1], "éé&[Tab]x");
  // The old position 2 plus the six characters of "&[Tab]".
  EXPECT_EQ(edit().cursor, 8u);
  EXPECT_EQ(edit().pending_cursor, 8u);
}

TEST_F(Hf, EscapeKeepsTheOldHeaderAndTheTab) {
  run("pageLayout.headerFooter", json{{"sheet", 0}, {"header", "&COld"}});
  app.state.ribbon_tab = "View";
  ASSERT_TRUE(begin_at(0, 0));
  // The section is loaded without its &C prefix; the prefix only exists in the stored string.
  EXPECT_EQ(edit().sections[1], "Old");
  edit().sections[1] = "New";
  ui::platform::Painter painter;
  ui::platform::Memory memory;
  ui::platform::FrameInput input;
  // Escape reaches the edit through the editor's own input handling, so one painted frame is
  // enough to drop the typing and close it.
  input.events.push_back(ui::platform::KeyEvent{ui::platform::key::kEscape});
  ui::widgets::Area a{painter, memory, input};
  pv::show_editor(app, a, geo());
  EXPECT_FALSE(app.grid.hf_edit);
  // The typed "New" was held in the edit alone, so dropping the edit leaves the stored header as
  // it was.
  EXPECT_EQ(print().header, "&COld");
  EXPECT_EQ(app.state.ribbon_tab, "View");
}

TEST_F(Hf, EnterInTheEditorAddsALine) {
  ASSERT_TRUE(begin_at(0, 0));
  ui::platform::Painter painter;
  ui::platform::Memory memory;
  ui::platform::FrameInput input;
  ui::widgets::Area a{painter, memory, input};
  pv::show_editor(app, a, geo());  // takes the focus
  EXPECT_EQ(*memory.get<std::string>(ui::widgets::kFocusKey), ui::input::kHeaderFooterEditor);
  // All three events arrive in one frame and must be applied in order, or the line break would
  // land in the wrong place.
  input.events = {ui::platform::TextEvent{"Top"}, ui::platform::KeyEvent{ui::platform::key::kEnter},
                  ui::platform::TextEvent{"Two"}};
  pv::show_editor(app, a, geo());
  ASSERT_TRUE(app.grid.hf_edit);
  // Enter adds to the text and leaves the edit open, so it cannot double as a way to commit.
  EXPECT_EQ(edit().sections[1], "Top\nTwo");
  pv::commit(app);
  EXPECT_EQ(print().header, "&CTop\nTwo");
  // Removes what the editor painted, which would otherwise be found among the header's texts
  // below.
  painter.clear();
  pv::paint_headers_footers(painter, geo(), wb(), sheet(), look());
  auto ts = texts(painter);
  // Each line of a section is painted as a text of its own, so the two can be found and compared
  // by height.
  auto top = std::find_if(ts.begin(), ts.end(), [](const TextShape& t) { return t.text == "Top"; });
  auto two = std::find_if(ts.begin(), ts.end(), [](const TextShape& t) { return t.text == "Two"; });
  // Both iterators are dereferenced next, so both must have been found.
  ASSERT_TRUE(top != ts.end() && two != ts.end());
  EXPECT_GT(two->pos.y, top->pos.y);
}

// A press in the open section puts the caret at the character boundary nearest to it
// on the line under it; a drag selects from where it went down; typing goes there.
TEST_F(Hf, PressesInTheFieldMoveTheCaretAndDragsSelect) {
  run("pageLayout.headerFooter", json{{"sheet", 0}, {"header", "&CHello\nWorld!!"}});
  ASSERT_TRUE(begin_at(0, 0));
  Geo g = geo();
  // One rectangle for each section of page row 0, column 0; index 1 is the centre one, which the
  // edit has open.
  auto rects = pv::section_rects(g, 0, 0, false);
  // The field's text: "ui" at 10 points, lines 1.2 high, each character half as wide
  // as high with the approximate measure, every line centred in the field.
  const float size = std::clamp(g.scale * 13.333333f, 4.f, 120.f), lh = 1.2f * size, cw = size / 2;
  // The field is the centre section drawn in by 3 pixels at the sides and 2 at top and bottom.
  const Rect field{{rects[1].min.x + 3, rects[1].min.y + 2}, {rects[1].max.x - 3, rects[1].max.y - 2}};
  // line1 and line2 are the vertical middles of the two lines, so small rounding cannot move a
  // press onto the other line.
  const float mid = (field.min.x + field.max.x) / 2, line1 = field.min.y + 2 + lh / 2, line2 = line1 + lh;
  ASSERT_LT(line2 + lh / 2, rects[1].max.y) << "both lines lie in the margin band";
  // The x of a boundary between characters in a centred line of len characters. For "Hello",
  // boundary 0 lies 2.5 widths left of the middle and boundary 5 as far right of it.
  auto x_of = [&](int boundary, int len) { return mid - static_cast<float>(len) * cw / 2 + static_cast<float>(boundary) * cw; };
  struct Case {
    const char* what;
    Vec2 press, at;
    std::size_t caret;
    std::optional<std::size_t> anchor;
  };
  // Caret positions count through the whole text with the line break as one character. "Hello" and
  // its break take 6, so boundary 3 on the second line is 6 + 3 = 9 and that line's end is 6 + 7 =
  // 13. A press that has not moved sets no anchor.
  const Case cases[] = {
      {"before a character's middle", {x_of(2, 5) + 0.3f * cw, line1}, {x_of(2, 5) + 0.3f * cw, line1}, 2, {}},
      {"past a character's middle", {x_of(2, 5) + 0.7f * cw, line1}, {x_of(2, 5) + 0.7f * cw, line1}, 3, {}},
      {"left of the text", {field.min.x + 1, line1}, {field.min.x + 1, line1}, 0, {}},
      {"right of the second line", {x_of(7, 7) + 20, line2}, {x_of(7, 7) + 20, line2}, 13, {}},
      {"a drag across the lines", {x_of(1, 5), line1}, {x_of(3, 7), line2}, 9, 1},
  };
  ui::platform::Painter painter;
  ui::platform::Memory memory;
  ui::platform::FrameInput input;
  ui::widgets::Area a{painter, memory, input};
  for (const auto& c : cases) {
    ui::grid::PointerFrame pf;
    // Held without clicked stands for a button that is still down, which covers both the plain
    // press and the drag.
    pf.held = true;
    pf.press_pos = c.press;
    pf.pos = c.at;
    // True means the press belongs to the header editor and must not reach the grid.
    EXPECT_TRUE(pv::pointer_step(app, pf, g, sheet(), 0)) << c.what;
    // The caret is checked after the editor has run for the frame, since the pointer step and the
    // editor share the work of placing it.
    pv::show_editor(app, a, g);
    ASSERT_TRUE(app.grid.hf_edit) << c.what;
    EXPECT_EQ(edit().section, 1u) << c.what;
    EXPECT_EQ(edit().cursor, c.caret) << c.what;
    EXPECT_EQ(edit().anchor, c.anchor) << c.what;
  }
  // Below the last line counts as on it.
  EXPECT_EQ(pv::editor_char_at("Hello\nWorld!!", 1, field, size, lh, ui::widgets::approx_width,
                               {x_of(0, 7), line2 + 3 * lh}),
            6u);
  // A click (released without a drag) places the caret, and the keys type there.
  ui::grid::PointerFrame click;
  click.clicked = true;
  click.press_pos = click.pos = Vec2{x_of(2, 5) + 0.3f * cw, line1};
  // The last case left characters 1 to 9 selected. The click has to drop that selection, or the X
  // typed next would replace it.
  EXPECT_TRUE(pv::pointer_step(app, click, g, sheet(), 0));
  pv::show_editor(app, a, g);
  input.events = {ui::platform::TextEvent{"X"}};
  pv::show_editor(app, a, g);
  // Boundary 2 falls between "e" and the first "l"; after the X goes in there, the caret stands at
  // 3.
  EXPECT_EQ(edit().sections[1], "HeXllo\nWorld!!");
  EXPECT_EQ(edit().cursor, 3u);
}

TEST_F(Hf, DifferentFirstPageSwitchesTheEditor) {
  run("pageLayout.headerFooter", json{{"sheet", 0}, {"header", "&CEvery"}});
  ASSERT_TRUE(begin_at(0, 0));
  EXPECT_EQ(edit().sections[1], "Every");
  // The first value is the different-first-page option and the second the odd-and-even one, as the
  // check after the switch shows.
  EXPECT_EQ(pv::page_options(app), (std::pair{false, false}));
  pv::set_option(app, "differentFirst", true);
  ASSERT_TRUE(app.grid.hf_edit);
  // The open page is page 1, so the option changes which header it uses. The editor stays open and
  // loads the first-page text, still empty, in place of "Every".
  EXPECT_EQ(edit().variant, Variant::First);
  EXPECT_EQ(edit().sections[1], "");
  EXPECT_EQ(pv::page_options(app), (std::pair{true, false}));
  EXPECT_EQ(app.state.ribbon_tab, "Header & Footer");
  // Go to Footer: the same page's footer, the header's typed text stored first.
  edit().sections[1] = "First";
  // Moving to the footer commits the header before opening the other band, which is why the text
  // shows up in the model at once.
  pv::go_to(app, true);
  EXPECT_EQ(print().first_header, "&CFirst");
  ASSERT_TRUE(app.grid.hf_edit);
  EXPECT_TRUE(edit().footer);
  EXPECT_EQ(edit().variant, Variant::First);
  pv::cancel(app);
  // The tab from before the first opening survives both the option switch and the move to the
  // footer. Had either reopened the editor by remembering the current tab, cancel would return to
  // "Header & Footer".
  EXPECT_EQ(app.state.ribbon_tab, "Home");
}

TEST_F(Hf, PresetsReplaceTheBandAndDropTyping) {
  ASSERT_TRUE(begin_at(0, 0));
  auto list = pv::presets(app, false);
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[0], (std::pair<std::string, std::string>{"(none)", ""}));
  // The label shows the expanded sheet name while the stored text keeps the code, so the header
  // follows a later rename.
  EXPECT_EQ(list[3], (std::pair<std::string, std::string>{"Sheet1", "&C&A"}));
  EXPECT_EQ(list[5].first, "Sheet1, Page 1");
  edit().sections[0] = "typed";
  // The left section's "typed" is missing from the result: a preset replaces the whole band
  // instead of merging with the open edit.
  pv::apply_preset(app, false, list[2].second);
  EXPECT_FALSE(app.grid.hf_edit);
  EXPECT_EQ(print().header, "&CPage &P of &N");
}

TEST_F(Hf, PagesShowTheirOwnExpandedHeaders) {
  // Tall enough for a second page below the first, whose header must be painted as well.
  area = {{0, 0}, {1200, 2600}};
  tall(150);
  run("pageLayout.headerFooter", json{{"sheet", 0}, {"header", "&CPage &P of &N"}, {"footer", "&R&A"}});
  Geo g = geo();
  std::uint64_t n = pv::page_count(*g.page_grid);
  ASSERT_GE(n, 2u);
  // Built from the real page count, so the test does not depend on how many rows fit a page.
  const std::string first = "Page 1 of " + std::to_string(n), second = "Page 2 of " + std::to_string(n);
  ui::platform::Painter painter;
  pv::paint_headers_footers(painter, g, wb(), sheet(), look());
  std::vector<std::string> shown;
  for (const auto& t : texts(painter)) shown.push_back(t.text);
  EXPECT_NE(std::find(shown.begin(), shown.end(), first), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), second), shown.end());
  // The footer's &A turned into the sheet name.
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Sheet1"), shown.end());
  // The header's first line stands at the header distance below the page top.
  Rect page = pv::page_screen_rect(g, 0, 0);
  for (const auto& t : texts(painter))
    if (t.text == first) {
      // The distance is in page units and is scaled to pixels before it is added to the page's
      // top.
      EXPECT_NEAR(t.pos.y, page.min.y + g.page_grid->hf_margins[0] * g.scale, 0.01);
    }
}

TEST_F(Hf, LongSectionsBlankSectionsAndPagesBeyondThePrintedRange) {
  std::string many;
  // Joins L1 to L25 with line breaks and none before the first, so the section has 25 lines.
  for (int i = 1; i <= 25; ++i) many += (i > 1 ? "\n" : "") + std::string("L") + std::to_string(i);
  run("pageLayout.headerFooter", json{{"sheet", 0}, {"header", "&L" + many + "&C   &R"}});
  ui::platform::Painter painter;
  Geo g = geo();
  ASSERT_GE(g.page_grid->col_bands.size(), 2u);  // a page beside the printed one shows too
  pv::paint_headers_footers(painter, g, wb(), sheet(), look());
  auto ts = texts(painter);
  // A section paints at most 20 lines, so L20 is the last. The count also proves that the page
  // beside paints no header: it would add 20 more.
  EXPECT_EQ(std::count_if(ts.begin(), ts.end(), [](const TextShape& t) { return t.text.starts_with("L"); }), 20);
  EXPECT_EQ(std::count_if(ts.begin(), ts.end(), [](const TextShape& t) { return t.text == "L21"; }), 0);

  // Hovering the top margin of the page beside: outlines and no header text there.
  Rect beside = pv::page_screen_rect(g, 0, 1);
  auto l = look();
  // A point near the top of the unprinted page, inside its header band.
  l.hover = Vec2{beside.min.x + 200, beside.min.y + 20};
  painter.clear();
  pv::paint_headers_footers(painter, g, wb(), sheet(), l);
  auto hovered = texts(painter);
  // The one L1 belongs to the printed page, so hovering does not bring the text onto the page
  // beside.
  EXPECT_EQ(std::count_if(hovered.begin(), hovered.end(), [](const TextShape& t) { return t.text == "L1"; }), 1);
  std::size_t outlines = 0;
  for (const auto& s : painter.shapes())
    if (auto* r = std::get_if<ui::platform::RectShape>(&s); r && r->stroke.color == ui::platform::Color::rgb(185, 185, 185))
      ++outlines;
  // One outline for each of the left, centre and right sections, told from other rectangles by
  // their grey stroke.
  EXPECT_EQ(outlines, 3u);
  // An empty band offers "Add header" when hovered, also beyond the printed range.
  run("pageLayout.headerFooter", json{{"sheet", 0}, {"header", ""}});
  painter.clear();
  pv::paint_headers_footers(painter, geo(), wb(), sheet(), l);
  auto add = texts(painter);
  // Exactly one text: neither the printed page nor the sections that are not hovered offer
  // anything.
  ASSERT_EQ(add.size(), 1u);
  EXPECT_EQ(add[0].text, "Add header");
  EXPECT_EQ(add[0].color, ui::platform::Color::rgb(120, 120, 120));
}

TEST_F(Hf, MarginClicksOpenTheEditorAndACellClickStoresIt) {
  Geo g = geo();
  Rect page = pv::page_screen_rect(g, 0, 0);
  auto rects = pv::section_rects(g, 0, 0, false);
  ui::grid::PointerFrame pf;
  pf.clicked = true;
  // The middle of the centre section, well away from the borders with its neighbours.
  pf.press_pos = Vec2{(rects[1].min.x + rects[1].max.x) / 2, (rects[1].min.y + rects[1].max.y) / 2};
  EXPECT_TRUE(pv::pointer_step(app, pf, g, sheet(), 0));
  ASSERT_TRUE(app.grid.hf_edit);
  EXPECT_EQ(edit().section, 1u);
  EXPECT_FALSE(edit().footer);
  // A click in the right third of the same band moves the editor there.
  pf.press_pos = Vec2{rects[2].max.x - 5, rects[2].min.y + 5};
  EXPECT_TRUE(pv::pointer_step(app, pf, g, sheet(), 0));
  // The same band stays open, so only the section changes.
  EXPECT_EQ(edit().section, 2u);
  pf.press_pos = Vec2{rects[1].min.x + 5, rects[1].min.y + 5};
  EXPECT_TRUE(pv::pointer_step(app, pf, g, sheet(), 0));
  edit().sections[1] = "Hello";
  // A click on the cells goes on to the grid and stores the header.
  pf.press_pos = Vec2{page.min.x + static_cast<float>(g.page_grid->margins_lr[0]) * g.scale + 30,
                      page.min.y + static_cast<float>(g.page_grid->margins_tb[0]) * g.scale + 30};
  // 30 pixels inside the margins is a cell. False hands the click on to the grid, and the commit
  // happens in the same step, so the typing is stored before the selection can move.
  EXPECT_FALSE(pv::pointer_step(app, pf, g, sheet(), 0));
  EXPECT_FALSE(app.grid.hf_edit);
  EXPECT_EQ(print().header, "&CHello");
  // The footer band.
  auto low = pv::section_rects(g, 0, 0, true);
  // The lower left corner of the footer band, so both the band and its left section are told apart
  // from the defaults.
  pf.press_pos = Vec2{low[0].min.x + 4, low[0].max.y - 4};
  EXPECT_TRUE(pv::pointer_step(app, pf, g, sheet(), 0));
  EXPECT_TRUE(edit().footer);
  EXPECT_EQ(edit().section, 0u);
}

// The view numbers pages as paper does: a page where nothing prints shows no header and
// is not counted.
TEST_F(Hf, PagesWhereNothingPrintsAreNotNumbered) {
  // Leaves room for three pages below each other, so the blank one in the middle is in view.
  area = {{0, 0}, {1200, 2800}};
  run("cell.set", json{{"cell", "A1"}, {"value", 1}});
  // A100 lies on the third page down, which leaves the second with nothing to print.
  run("cell.set", json{{"cell", "A100"}, {"value", 1}});
  run("pageLayout.headerFooter", json{{"sheet", 0}, {"header", "&CPage &P of &N"}});
  Geo g = geo();
  ASSERT_GE(g.page_grid->row_bands.size(), 3u);
  EXPECT_EQ(pv::page_count(*g.page_grid), 2u);
  // The third page down carries number 2, because the blank page before it is skipped in the
  // count.
  EXPECT_EQ(pv::page_number(*g.page_grid, 2, 0), 2u);
  ui::platform::Painter painter;
  pv::paint_headers_footers(painter, g, wb(), sheet(), look());
  std::vector<std::string> shown;
  for (const auto& t : texts(painter))
    if (t.text.starts_with("Page")) shown.push_back(t.text);
  // The whole list is compared, so a header on the blank page would fail here too.
  EXPECT_EQ(shown, (std::vector<std::string>{"Page 1 of 2", "Page 2 of 2"}));
}

TEST_F(Hf, TheOneShotRequestOpensTheFirstPrintedPage) {
  tall(300);
  // Starts the print area far down, so that the first printed page is not the first page of the
  // sheet.
  run("pageLayout.printArea", json{{"range", "A150:A300"}});
  // Leaves the page-layout view, so the request has to switch back to it.
  run("view.normal", json::object());
  pv::request_edit(app);
  EXPECT_EQ(sheet().view, model::sheet::SheetViewMode::PageLayout);
  Geo g = geo();
  // Makes the page check below meaningful: with 0 here, an editor opened on the sheet's top page
  // would pass as well.
  ASSERT_GT(g.page_grid->print_rows.first, 0u);
  EXPECT_TRUE(app.grid.hf_request);
  // The request only sets a flag, because the page to open is known once there is a geometry. The
  // next pointer step, even one without input, uses the flag up and opens the editor.
  pv::pointer_step(app, ui::grid::PointerFrame{}, g, sheet(), 0);
  EXPECT_FALSE(app.grid.hf_request);
  ASSERT_TRUE(app.grid.hf_edit);
  EXPECT_EQ(edit().page_row, g.page_grid->print_rows.first);
  EXPECT_EQ(edit().section, 1u);
  EXPECT_FALSE(edit().footer);
}

TEST_F(Hf, TheEditStaysWithItsDocumentAndSheet) {
  run("home.insertSheet", json{{"name", "Other"}});
  // Makes the first sheet active again, as begin_at opens its edit on sheet 0.
  run("sheet.activate", json{{"sheet", 0}});
  // Another document becomes active: the edit is stored in its own document first.
  ASSERT_TRUE(begin_at(0, 0));
  edit().sections[1] = "Mine";
  run("file.new", json::object());
  // wb() is now the new document's workbook, and its header must stay empty.
  EXPECT_EQ(wb().sheet(0)->print.header, "");
  ASSERT_TRUE(app.session.docs.size() >= 2);
  EXPECT_EQ(app.session.docs[0].workbook->sheet(0)->print.header, "&CMine");

  // The edited sheet is deleted meanwhile: nothing lands on the sheet now at its index.
  app.session.active = 0;
  ASSERT_TRUE(begin_at(0, 0));
  edit().sections[1] = "Gone";
  // "Other" moves to index 0, the index the edit was opened on. Committing by index alone would
  // write "Gone" to it.
  run("home.deleteSheet", json{{"sheet", 0}});
  pv::commit(app);
  // Checks every sheet that is left, not just the one that moved up.
  for (const auto& s : wb().sheets) EXPECT_NE(s->print.header, "&CGone") << s->name;
}

TEST_F(Hf, SavedHeadersReadBackWithAnIndependentReader) {
  // The import is tried first, so a machine without the reader skips the test instead of failing
  // it.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-openpyxl is not installed";
  ASSERT_TRUE(begin_at(0, 0));
  edit().sections[1] = "Hello";
  pv::commit(app);
  // Switched on after "Hello" is stored, so the next edit opens the first-page header and leaves
  // the plain one alone.
  run("pageLayout.headerFooter", json{{"sheet", 0}, {"differentFirst", true}});
  ASSERT_TRUE(begin_at(0, 0));
  EXPECT_EQ(edit().variant, Variant::First);
  edit().sections[0] = "Cover";
  // The process id keeps test runs going on at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("tallymor_hf_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Saving stores the open edit first.
  run("file.saveAs", json{{"path", (dir / "book.xlsx").string()}});
  EXPECT_FALSE(app.grid.hf_edit);
  // Prints two lines, the centre of the plain header, which the reader calls odd, and the left
  // part of the first-page header. They are read back in that order below.
  std::string cmd = "/usr/bin/python3 -c \"import openpyxl; ws = openpyxl.load_workbook('" + (dir / "book.xlsx").string() +
                    "').active; print(ws.oddHeader.center.text); print(ws.firstHeader.left.text)\" > " +
                    (dir / "out.txt").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir / "out.txt");
  std::string odd, first;
  std::getline(in, odd);
  std::getline(in, first);
  EXPECT_EQ(odd, "Hello");
  EXPECT_EQ(first, "Cover");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace paper_view_hf_test
