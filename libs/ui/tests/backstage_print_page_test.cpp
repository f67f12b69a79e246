// The Print page without a window: the preview cache, page stepping, the paper and the
// page painter (through a recording painter).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/printed_pages.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/backstage/print_page.h"
#include "ui/backstage/state.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"

namespace backstage_print_page_test {
namespace {

using json = nlohmann::json;
using namespace ui::backstage;
using core::addr::CellRef;
using core::value::Value;
using ui::platform::ClipShape;
using ui::platform::Color;
using ui::platform::Painter;
using ui::platform::Rect;
using ui::platform::RectShape;
using ui::platform::TextShape;

engine::Session session_with_doc() {
  engine::Session s;
  s.new_workbook();
  return s;
}

// The window's app with the File view on its Print page. `refresh` is one frame's refresh
// of the preview, the background run it began let end as the frames after it would.
struct PrintView {
  ui::SheetApp app;
  explicit PrintView(engine::Session s) : app(std::move(s), ui::Services{}) { app.open_backstage(Page::Print); }
  Backstage& st() { return *app.backstage; }
  bool refresh() {
    const bool began = refresh_preview(app, st());
    settle();
    return began;
  }
  void settle() {
    while (app.print_job) {
      app.print_job->run->wait();
      app.print_step();
    }
  }
};

// ---- Print options and the preview cache -------------------------------------------

TEST(PrintPage, ParamsFollowTheTwoChoices) {
  struct Case {
    bool all, fit;
    json params;
  };
  const Case cases[] = {
      {false, false, {{"sheets", "active"}}},
      {true, false, {{"sheets", "all"}}},
      {false, true, {{"sheets", "active"}, {"fitToPage", true}}},
      {true, true, {{"sheets", "all"}, {"fitToPage", true}}},
  };
  for (const auto& c : cases) {
    Backstage st;
    st.print_all = c.all;
    st.fit_to_page = c.fit;
    EXPECT_EQ(print_params(st), c.params) << c.all << c.fit;
  }
}

TEST(PrintPage, PreviewRunsOnlyWhenDocumentRevisionOrChoicesChange) {
  PrintView v(session_with_doc());
  engine::Session& s = v.app.session;
  Backstage& st = v.st();
  ASSERT_TRUE(v.refresh());
  ASSERT_TRUE(st.preview_key);
  EXPECT_EQ(st.preview_key->document, s.doc()->id);
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(v.refresh()) << "idle frame " << i;
  // The engine lays out an empty sheet as one blank page of A1.
  ASSERT_EQ(page_list(st).size(), 1u);
  EXPECT_EQ(page_list(st)[0].value("range", ""), "A1");

  // An edit raises the revision: one new run, then quiet again.
  ASSERT_TRUE(s.run("cell.set", json{{"cell", "C3"}, {"value", 5}}));
  EXPECT_TRUE(v.refresh());
  EXPECT_FALSE(v.refresh());
  ASSERT_EQ(page_list(st).size(), 1u);
  EXPECT_EQ(page_list(st)[0].value("range", ""), "C3");

  // Each switch of a choice runs it once; switching back runs it again (one result kept).
  choose_print_all(st, true);
  EXPECT_TRUE(v.refresh());
  EXPECT_FALSE(v.refresh());
  choose_print_all(st, false);
  EXPECT_TRUE(v.refresh());
  choose_fit_to_page(st, true);
  EXPECT_TRUE(v.refresh());
  EXPECT_FALSE(v.refresh());

  // Another document is another key.
  s.new_workbook();
  EXPECT_TRUE(v.refresh());
  EXPECT_EQ(st.preview_key->document, s.doc()->id);
}

// The preview is laid out as the window's one print run, never on the window's thread:
// it waits for a run under way, makes way for a print or export, is stopped by Esc for
// good (until the choices or the document change) and ends when the page is left.
TEST(PrintPage, ThePreviewIsTheWindowsPrintRun) {
  const auto dir = std::filesystem::temp_directory_path() / ("tallymor-print-page-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  PrintView v(session_with_doc());
  ui::SheetApp& app = v.app;
  Backstage& st = v.st();
  json rows = json::array();
  for (int r = 1; r <= 120; ++r) rows.push_back(json::array({r, "Line " + std::to_string(r)}));
  ASSERT_TRUE(app.session.run("range.setValues", json{{"range", "A1:B120"}, {"values", rows}}));

  // Begun in the background; the page waits for it, starting no second one.
  ASSERT_TRUE(refresh_preview(app, st));
  ASSERT_TRUE(app.print_job);
  EXPECT_TRUE(app.print_job->page_preview);
  EXPECT_EQ(app.print_job->run->id(), "file.printPreview");
  auto* const first = app.print_job->run.get();
  EXPECT_FALSE(refresh_preview(app, st));
  EXPECT_EQ(app.print_job->run.get(), first);

  // An export makes the preview give way, runs, and the page lays its preview out after it.
  const std::string exported = (dir / "made-way.pdf").string();
  EXPECT_FALSE(app.run_in_background("file.exportPdf", json{{"path", exported}}));
  ASSERT_TRUE(app.print_job);
  EXPECT_EQ(app.print_job->run->id(), "file.exportPdf");
  EXPECT_FALSE(refresh_preview(app, st)) << "a preview began beside the export";
  v.settle();
  EXPECT_TRUE(std::filesystem::exists(exported));
  EXPECT_FALSE(st.preview_stopped);
  EXPECT_TRUE(v.refresh());
  EXPECT_EQ(page_list(st).size(), 3u);

  // Esc (the window's stop) ends it: nothing shows and nothing is laid out again for the
  // same key; an edit lays out anew.
  ASSERT_TRUE(app.session.run("cell.set", json{{"cell", "A1"}, {"value", "edited"}}));
  ASSERT_TRUE(refresh_preview(app, st));
  app.stop_print();
  v.settle();
  EXPECT_TRUE(st.preview_stopped);
  EXPECT_TRUE(page_list(st).empty());
  EXPECT_FALSE(drawn_page(st, 0));
  for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(v.refresh());
  ASSERT_TRUE(app.session.run("cell.set", json{{"cell", "A1"}, {"value", "edited again"}}));
  EXPECT_TRUE(v.refresh());
  EXPECT_FALSE(st.preview_stopped);
  EXPECT_EQ(page_list(st).size(), 3u);

  // Leaving the page stops its preview, whether the run is still laying out or ended
  // before a frame saw it; its pages are thrown away and laid out again on coming back.
  for (const bool ended_first : {false, true}) {
    choose_fit_to_page(st, !st.fit_to_page);
    ASSERT_TRUE(refresh_preview(app, st));
    if (ended_first) app.print_job->run->wait();
    const auto left_key = current_preview_key(app.session, st);
    const std::size_t shown = page_list(st).size();
    st.page = Page::Info;
    app.print_step();
    if (app.print_job) {
      EXPECT_TRUE(app.print_job->run->stopping()) << ended_first;
    }
    v.settle();
    EXPECT_FALSE(st.preview_asked) << ended_first;
    EXPECT_FALSE(st.preview_key == left_key) << "the left page's preview was kept; " << ended_first;
    EXPECT_EQ(page_list(st).size(), shown) << ended_first;
    st.page = Page::Print;
    EXPECT_TRUE(v.refresh()) << ended_first;
    EXPECT_EQ(page_list(st).size(), st.fit_to_page ? 1u : 3u) << ended_first;
  }
  std::filesystem::remove_all(dir);
}

TEST(PrintPage, NoDocumentRunsNothing) {
  PrintView v{engine::Session{}};
  Backstage& st = v.st();
  EXPECT_FALSE(v.refresh());
  EXPECT_FALSE(st.preview);
  EXPECT_TRUE(page_list(st).empty());
}

TEST(PrintPage, PageListOfCachedResults) {
  struct Case {
    json cached;
    std::size_t pages;
  };
  const Case cases[] = {
      {nullptr, 0},  // the command failed
      {json::object(), 0},
      {{{"pageList", 3}}, 0},
      {{{"pageList", json::array()}}, 0},
      {{{"pageList", {{{"page", 1}}, {{"page", 2}}}}}, 2},
      {json::array({1, 2}), 0},
  };
  for (const auto& c : cases) {
    Backstage st;
    st.preview = std::make_shared<const json>(c.cached);
    EXPECT_EQ(page_list(st).size(), c.pages) << c.cached.dump();
  }
}

// ---- Page stepping --------------------------------------------------------------------

TEST(PrintPage, KeptIndexIsClampedToTheLastPage) {
  Backstage st;
  st.preview_page = 4;
  const std::size_t shown = clamp_page(st, 3);
  EXPECT_EQ(shown, 2u);
  EXPECT_EQ(st.preview_page, 2u);
  EXPECT_EQ(page_caption(ui::i18n::Language::En, shown, 3), "Page 3 of 3");
  EXPECT_EQ(clamp_page(st, 0), 0u);
}

TEST(PrintPage, SteppingStaysWithinThePages) {
  struct Case {
    std::size_t from;
    int delta;
    std::size_t pages, to;
  };
  const Case cases[] = {
      {0, -1, 3, 0}, {0, 1, 3, 1}, {2, 1, 3, 2}, {2, -1, 3, 1},
      {0, 1, 1, 0},  // one page: both arrows do nothing
      {5, -1, 3, 1},  // a stale index steps from the last page
      {3, 1, 0, 0},
  };
  for (const auto& c : cases) {
    Backstage st;
    st.preview_page = c.from;
    step_page(st, c.delta, c.pages);
    EXPECT_EQ(st.preview_page, c.to) << c.from << " " << c.delta << " of " << c.pages;
  }
}

TEST(PrintPage, ChoicesShowTheFirstPageAgain) {
  Backstage st;
  st.preview_page = 3;
  choose_print_all(st, true);
  EXPECT_TRUE(st.print_all);
  EXPECT_EQ(st.preview_page, 0u);
  st.preview_page = 2;
  choose_fit_to_page(st, true);
  EXPECT_TRUE(st.fit_to_page);
  EXPECT_EQ(st.preview_page, 0u);
}

TEST(PrintPage, CaptionOfAnEntry) {
  EXPECT_EQ(page_title(json{{"sheet", "Data"}, {"range", "A1:F40"}}), "Data \u00B7 A1:F40");
  EXPECT_EQ(page_title(json{{"range", "B2"}}), " \u00B7 B2");
  EXPECT_EQ(page_title(json(nullptr)), " \u00B7 ");
}

// ---- The paper ------------------------------------------------------------------------

TEST(PrintPage, PageSizeAndScale) {
  struct Case {
    json entry;
    double w, h;
  };
  const Case cases[] = {
      {json::object(), 612, 792},
      {{{"width", 842}, {"height", 595}}, 842, 595},
      {{{"width", 1}, {"height", -3}}, 612, 792},  // not above 1
      {{{"width", "612"}, {"height", nullptr}}, 612, 792},
      {{{"width", std::numeric_limits<double>::infinity()}}, 612, 792},
  };
  for (const auto& c : cases) {
    PageSize s = page_size(c.entry);
    EXPECT_EQ(s.width, c.w) << c.entry.dump();
    EXPECT_EQ(s.height, c.h) << c.entry.dump();
  }
  // A letter page fills the 520-point height: about 402 × 520.
  Rect letter = page_rect({10, 20}, {612, 792});
  EXPECT_EQ(letter.min.x, 10);
  EXPECT_NEAR(letter.width(), 401.8, 0.1);
  EXPECT_NEAR(letter.height(), 520, 1e-3);
  // Landscape fills the 440-point width instead.
  Rect wide = page_rect({0, 0}, {792, 612});
  EXPECT_NEAR(wide.width(), 440, 1e-3);
  EXPECT_NEAR(wide.height(), 340, 0.01);
}

TEST(PrintPage, PaperShadowDependsOnTheLook) {
  for (const bool dark : {false, true}) {
    const auto& look = dark ? ui::theme::Tokens::dark_set() : ui::theme::Tokens::light();
    Painter p;
    const Rect page{{100, 50}, {500, 570}};
    paint_paper(p, page, look);
    ASSERT_EQ(p.size(), 3u);
    const auto& shadow = std::get<RectShape>(p.shapes()[0]);
    EXPECT_EQ(shadow.rect, (Rect{{102, 53}, {502, 573}}));
    EXPECT_EQ(shadow.fill, (Color{0, 0, 0, static_cast<std::uint8_t>(dark ? 90 : 40)}));
    const auto& paper = std::get<RectShape>(p.shapes()[1]);
    EXPECT_EQ(paper.rect, page);
    EXPECT_EQ(paper.fill, Color::rgb(255, 255, 255));  // white in both looks
    const auto& outline = std::get<RectShape>(p.shapes()[2]);
    EXPECT_EQ(outline.stroke.width, 1);
    EXPECT_EQ(outline.stroke.color, look.border);
    for (const auto& s : p.shapes()) EXPECT_EQ(std::get<RectShape>(s).rounding, 2);
  }
}

// ---- The page painter -------------------------------------------------------------------

// One drawn text and the clip it is held to.
struct Drawn {
  std::string text;
  Rect clip;
  TextShape shape;
};

std::vector<Drawn> drawn(const Painter& p) {
  std::vector<Drawn> out;
  Rect clip{};
  for (const auto& s : p.shapes()) {
    if (const auto* c = std::get_if<ClipShape>(&s)) clip = c->rect;
    if (const auto* t = std::get_if<TextShape>(&s)) out.push_back({t->text, clip, *t});
  }
  return out;
}

// A workbook whose first sheet has no margins: on a page drawn at one pixel per point a
// column is 48 wide and a row 15 high.
model::workbook::Workbook bare_book() {
  auto wb = model::workbook::Workbook::create();
  wb.sheet_mut(0)->print.margins = {0, 0, 0, 0, 0, 0};
  return wb;
}

const Rect kPage{{0, 0}, {612, 792}};
const json kEntry{{"sheet", "Sheet1"}, {"range", "A1:H40"}, {"scale", 100}};

std::vector<Drawn> paint(const model::workbook::Workbook& wb, const json& entry = kEntry, Rect page = kPage,
                         double page_width = 612) {
  Painter p;
  paint_page(p, page, entry, wb, ui::theme::Tokens::light(), page_width);
  return drawn(p);
}

TEST(PaintPage, NothingWithoutAUsableEntryOrRoom) {
  auto wb = bare_book();
  wb.sheet_mut(0)->set_value({0, 0}, Value::text("x"));
  const json cases[] = {
      {{"range", "A1:B2"}},
      {{"sheet", "Sheet1"}},
      {{"sheet", "Sheet1"}, {"range", "not a range"}},
      {{"sheet", "Missing"}, {"range", "A1"}},
      {{"sheet", 3}, {"range", "A1"}},
      json(nullptr),
  };
  for (const auto& entry : cases) {
    Painter p;
    paint_page(p, kPage, entry, wb, ui::theme::Tokens::light(), 612);
    EXPECT_EQ(p.size(), 0u) << entry.dump();
  }
  // Margins that leave no room, and a page of no width.
  auto crowded = bare_book();
  crowded.sheet_mut(0)->set_value({0, 0}, Value::text("x"));
  crowded.sheet_mut(0)->print.margins = {3, 3, 0, 0, 0, 0};
  EXPECT_TRUE(paint(crowded, kEntry, {{0, 0}, {400, 792}}, 400).empty());
  EXPECT_TRUE(paint(wb, kEntry, kPage, 0).empty());
  EXPECT_EQ(paint(wb).size(), 1u);
}

TEST(PaintPage, NumbersRightTextsLeftBothCentredInBlack) {
  auto wb = bare_book();
  auto* s = wb.sheet_mut(0);
  s->set_value({0, 0}, Value::number(42));
  s->set_value({1, 0}, Value::text("ab"));
  s->set_value({1, 1}, Value::number(7));
  auto d = paint(wb);
  ASSERT_EQ(d.size(), 3u);
  // 11-point text, approximated at half its size per character.
  EXPECT_EQ(d[0].text, "42");
  EXPECT_EQ(d[0].shape.size, 11);
  EXPECT_FLOAT_EQ(d[0].shape.pos.x, 48 - 1 - 11);
  EXPECT_FLOAT_EQ(d[0].shape.pos.y, (15 - 11) / 2.0f);
  EXPECT_EQ(d[0].clip, (Rect{{0, 0}, {48, 15}}));
  EXPECT_EQ(d[1].text, "ab");
  EXPECT_FLOAT_EQ(d[1].shape.pos.x, 1);
  EXPECT_FLOAT_EQ(d[1].shape.pos.y, 15 + 2);
  EXPECT_EQ(d[1].clip, (Rect{{0, 15}, {48, 30}}));  // B2 is not empty: no run-on
  EXPECT_EQ(d[2].clip, (Rect{{48, 15}, {96, 30}}));
  for (const auto& x : d) {
    EXPECT_EQ(x.shape.color, Color::rgb(0, 0, 0));
    EXPECT_EQ(x.shape.family, "ui");
  }
}

TEST(PaintPage, TextRunsOverEmptyNeighboursNumbersNever) {
  auto wb = bare_book();
  auto* s = wb.sheet_mut(0);
  s->set_value({0, 0}, Value::text("a long heading that needs room"));
  s->set_value({0, 3}, Value::text("D"));
  s->set_value({1, 0}, Value::number(123456789));
  s->set_value({2, 6}, Value::text("runs to the range's end"));
  auto d = paint(wb);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].clip, (Rect{{0, 0}, {144, 15}}));  // A1 over B1 and C1, up to D1
  EXPECT_EQ(d[1].clip, (Rect{{144, 0}, {384, 15}}));  // D1 to the range's last column, H
  EXPECT_EQ(d[2].clip, (Rect{{0, 15}, {48, 30}}));  // a number keeps to its cell
  EXPECT_LT(d[2].shape.pos.x, 0);  // and is cut on the left
  // G3 runs over H3 only: the range ends there.
  EXPECT_EQ(d[3].clip, (Rect{{288, 30}, {384, 45}}));
}

TEST(PaintPage, MarginsAreClampedAndHoldTheCells) {
  struct Case {
    std::array<float, 6> margins;
    Rect content;  // where A1's clip begins, on a page at one pixel per point
  };
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{1, 1, 0.5f, 0.5f, 0, 0}, {{72, 36}, {540, 756}}},
      {{5, 0, 0, 0, 0, 0}, {{216, 0}, {612, 792}}},  // 5 inches drawn as 3
      {{-2, 0, -1, 0, 0, 0}, {{0, 0}, {612, 792}}},
      {{nan, nan, nan, nan, 0, 0}, {{50.4f, 54}, {561.6f, 738}}},  // 0.7 and 0.75 inch
  };
  for (const auto& c : cases) {
    auto wb = bare_book();
    auto* s = wb.sheet_mut(0);
    s->print.margins = c.margins;
    s->set_value({0, 0}, Value::text("x"));
    auto d = paint(wb);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NEAR(d[0].clip.min.x, c.content.min.x, 1e-3) << c.margins[0];
    EXPECT_NEAR(d[0].clip.min.y, c.content.min.y, 1e-3) << c.margins[2];
    EXPECT_NEAR(d[0].shape.pos.x, c.content.min.x + 1, 1e-3);
  }
  // A text running to the right margin is cut there.
  auto wb = bare_book();
  auto* s = wb.sheet_mut(0);
  s->print.margins = {0, 1.5f, 0, 0, 0, 0};
  s->set_value({0, 7}, Value::text("H is partly past the margin"));
  s->default_col_width = 80;  // 60 points: H spans 420 to 480, the margin is at 504
  auto d = paint(wb, {{"sheet", "sheet1"}, {"range", "A1:J1"}});
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].clip.max.x, 504);  // I1 starts at 480, inside; J1 at 540, outside
}

TEST(PaintPage, ScaleSizesTheCellsAndTheText) {
  struct Case {
    json scale;
    float col_width, text_size;
  };
  const Case cases[] = {
      {100, 48, 11},
      {200, 96, 14},       // 22 capped at 14
      {10, 4.8f, 3},       // 1.1 raised to 3
      {1, 4.8f, 3},        // below 10 % counts as 10 %
      {1000, 192, 14},     // above 400 % counts as 400 %
      {"50", 48, 11},      // not a number: 100 %
      {nullptr, 48, 11},
  };
  for (const auto& c : cases) {
    auto wb = bare_book();
    wb.sheet_mut(0)->set_value({0, 1}, Value::number(1));
    auto d = paint(wb, {{"sheet", "Sheet1"}, {"range", "A1:C3"}, {"scale", c.scale}});
    ASSERT_EQ(d.size(), 1u) << c.scale.dump();
    EXPECT_NEAR(d[0].clip.min.x, c.col_width, 1e-3) << c.scale.dump();
    EXPECT_NEAR(d[0].shape.size, c.text_size, 1e-3) << c.scale.dump();
  }
}

TEST(PaintPage, WalksAtMost201RowsAnd61ColumnsAndStopsAtTheBottom) {
  auto wb = bare_book();
  auto* s = wb.sheet_mut(0);
  s->default_row_height = 1;  // 0.75 points: 500 rows would fit
  s->default_col_width = 1;
  for (std::uint32_t r = 10'000; r < 10'500; ++r) s->set_value({r, 0}, Value::number(r));
  for (std::uint32_t c = 0; c < 100; ++c) s->set_value({9'999, c}, Value::number(c));
  auto d = paint(wb, {{"sheet", "Sheet1"}, {"range", "A10000:CV10500"}});
  std::size_t in_a = 0, in_first_row = 0;
  for (const auto& x : d) {
    if (x.clip.min.x == 0) ++in_a;
    if (x.clip.min.y == 0) ++in_first_row;
  }
  EXPECT_EQ(in_a, 201u);  // A10000 and the 200 rows below it
  EXPECT_EQ(in_first_row, 61u);

  // Tall rows reach the bottom first: 792 / 15 rows, the last one partly.
  auto tall = bare_book();
  for (std::uint32_t r = 0; r < 300; ++r) tall.sheet_mut(0)->set_value({r, 0}, Value::number(r));
  EXPECT_EQ(paint(tall, {{"sheet", "Sheet1"}, {"range", "A1:A300"}}).size(), 53u);
}

TEST(PaintPage, HiddenLinesTakeNoRoom) {
  auto wb = bare_book();
  auto* s = wb.sheet_mut(0);
  model::features::LineInfo hidden;
  hidden.hidden = true;
  s->rows.set(0, hidden);
  s->cols.set(1, hidden);
  s->set_value({0, 0}, Value::text("hidden row"));
  s->set_value({1, 1}, Value::text("hidden column"));
  s->set_value({1, 2}, Value::text("C2"));
  auto d = paint(wb);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].text, "C2");
  EXPECT_EQ(d[0].clip.min, (ui::platform::Vec2{48, 0}));
}


// ---- The page drawn as it prints ------------------------------------------------------

// The preview keeps the run's pages with its result and draws a page once: again only for
// another page, an edit or another choice.
TEST(PrintedPreview, APageIsDrawnOncePerPageAndKey) {
  PrintView v(session_with_doc());
  engine::Session& s = v.app.session;
  ASSERT_TRUE(s.run("cell.set", json{{"cell", "A1"}, {"value", "first"}}));
  ASSERT_TRUE(s.run("cell.set", json{{"cell", "A200"}, {"value", "last"}}));
  Backstage& st = v.st();
  EXPECT_FALSE(drawn_page(st, 0)) << "nothing before the preview is made";
  ASSERT_TRUE(v.refresh());
  ASSERT_TRUE(st.printed);
  ASSERT_EQ(st.printed->size(), page_list(st).size());
  ASSERT_GE(st.printed->size(), 2u);
  auto first = drawn_page(st, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(drawn_page(st, 0), first);
  auto second = drawn_page(st, 1);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_FALSE(drawn_page(st, st.printed->size()));
  // An edit: the next frame's refresh drops the drawing, and the page shows the new text.
  ASSERT_TRUE(s.run("cell.set", json{{"cell", "A1"}, {"value", "changed"}}));
  ASSERT_TRUE(v.refresh());
  auto again = drawn_page(st, 0);
  ASSERT_TRUE(again);
  bool changed = false;
  for (const pdf::Op& op : again->ops)
    if (auto* t = std::get_if<pdf::op::Text>(&op)) changed = changed || t->text == "changed";
  EXPECT_TRUE(changed);
  EXPECT_FALSE(v.refresh());
  EXPECT_EQ(drawn_page(st, 0), again);
}

// The rows to repeat and a fit to one page wide, as Page Setup sets them, show in the
// preview at once: every page spans all the columns and later pages repeat the header.
TEST(PrintedPreview, PrintTitlesAndFitShow) {
  PrintView v(session_with_doc());
  engine::Session& s = v.app.session;
  json rows = json::array();
  for (int r = 1; r <= 150; ++r) {
    json row = json::array();
    for (int c = 0; c < 20; ++c) row.push_back(r == 1 ? "Head" + std::to_string(c) : "v" + std::to_string(r));
    rows.push_back(row);
  }
  ASSERT_TRUE(s.run("range.setValues", json{{"range", "A1:T150"}, {"values", rows}}));
  Backstage& st = v.st();
  ASSERT_TRUE(v.refresh());
  auto texts_of = [&](std::size_t page) {
    std::vector<std::string> out;
    for (const pdf::Op& op : drawn_page(st, page)->ops)
      if (auto* t = std::get_if<pdf::op::Text>(&op)) out.push_back(t->text);
    return out;
  };
  auto heads = [&](std::size_t page) { return std::ranges::count(texts_of(page), std::string("Head0")); };
  EXPECT_EQ(heads(1), 0);
  ASSERT_TRUE(s.run("pageLayout.printTitles", json{{"rows", "1:1"}}));
  ASSERT_TRUE(s.run("pageLayout.scaleToFit", json{{"width", 1}, {"height", 0}}));
  ASSERT_TRUE(v.refresh());
  const auto pages = page_list(st);
  ASSERT_GE(pages.size(), 2u);
  for (const json& page : pages) EXPECT_EQ(page["columns"], "A:T") << page;
  for (std::size_t page = 0; page < pages.size(); ++page) EXPECT_EQ(heads(page), 1) << page;
}

// A page of 200 × 100 points painted into 100 × 50 pixels: half a pixel a point.
std::vector<ui::platform::Shape> painted(std::vector<pdf::Op> ops, const TextureFor& texture = {}) {
  engine::paper::DrawnPage page{200, 100, std::move(ops)};
  Painter p;
  paint_printed_page(p, Rect{{10, 20}, {110, 70}}, page, texture);
  return p.shapes();
}

TEST(PrintedPreview, OperationsBecomeShapesAtTheScale) {
  using namespace pdf::op;
  const pdf::Rgb red{255, 0, 0};
  auto shapes = painted({pdf::op::Rect{20, 10, 40, 20, red, std::nullopt},
                         pdf::op::Rect{0, 0, 10, 10, std::nullopt, pdf::Stroke{red, 0.5}},
                         Text{pdf::Font::of(0, true, false).face, {}, "Bold", 20, 40, 10, 0, 1},
                         Text{pdf::Font::of(1, false, true).face, {}, "Serif", 20, 60, 10, 0, 1},
                         Circle{100, 50, 10, red, std::nullopt}});
  // First the page's own clip, last the clip let go.
  ASSERT_EQ(shapes.size(), 10u);
  EXPECT_EQ(std::get<ClipShape>(shapes[0]).rect, (Rect{{10, 20}, {110, 70}}));
  const auto& fill = std::get<RectShape>(shapes[1]);
  EXPECT_EQ(fill.rect, (Rect{{20, 25}, {40, 35}}));
  EXPECT_EQ(fill.fill, Color::rgb(255, 0, 0));
  // A quarter-pixel outline is drawn a pixel wide, each side on whole pixels, the level
  // ones over the corners.
  std::vector<Rect> sides;
  for (std::size_t i = 2; i < 6; ++i) sides.push_back(std::get<RectShape>(shapes[i]).rect);
  EXPECT_EQ(sides, (std::vector<Rect>{{{10, 20}, {16, 21}}, {{10, 25}, {16, 26}}, {{10, 20}, {11, 25}}, {{15, 20}, {16, 25}}}));
  const auto& bold = std::get<TextShape>(shapes[6]);
  EXPECT_EQ(bold.family, "cell-bold");
  EXPECT_EQ(bold.size, 5);
  // Placed by its top: the baseline 40 points down less the ascent.
  EXPECT_FLOAT_EQ(bold.pos.x, 20);
  EXPECT_FLOAT_EQ(bold.pos.y, 20 + 20 - 0.8f * 5);
  EXPECT_EQ(std::get<TextShape>(shapes[7]).family, "serif");
  const auto& dot = std::get<ui::platform::CircleShape>(shapes[8]);
  EXPECT_EQ(dot.center, (ui::platform::Vec2{60, 45}));
  EXPECT_EQ(dot.radius, 5);
  EXPECT_GT(std::get<ClipShape>(shapes[9]).rect.width(), 1e6f);
}

TEST(PrintedPreview, ClipsNestInsideThePage) {
  using namespace pdf::op;
  auto shapes = painted({Save{}, Clip{20, 20, 400, 40}, Save{}, Clip{0, 0, 40, 40}, Restore{}, Restore{}, Restore{}});
  std::vector<Rect> clips;
  for (const auto& sh : shapes)
    if (auto* c = std::get_if<ClipShape>(&sh)) clips.push_back(c->rect);
  ASSERT_EQ(clips.size(), 6u);
  EXPECT_EQ(clips[1], (Rect{{20, 30}, {110, 50}})) << "held to the page's right edge";
  EXPECT_EQ(clips[2], (Rect{{20, 30}, {30, 40}})) << "inside the clip before";
  EXPECT_EQ(clips[3], clips[1]);
  EXPECT_EQ(clips[4], (Rect{{10, 20}, {110, 70}}));
}

TEST(PrintedPreview, DashesAndPictures) {
  using namespace pdf::op;
  const pdf::Stroke black{{0, 0, 0}, 2};
  auto rects = [](const std::vector<ui::platform::Shape>& shapes) {
    std::vector<Rect> out;
    for (const auto& sh : shapes)
      if (auto* r = std::get_if<RectShape>(&sh)) out.push_back(r->rect);
    return out;
  };
  // A level or upright line lies on whole pixels, each edge on the pixel edge nearest to
  // it, as paper's renderer sets it: no greyed row beside a border, no faded dash.
  struct Case {
    const char* what;
    Path path;
    std::vector<Rect> drawn;
  };
  const Case cases[] = {
      // 80 points in dashes of 10 on, 10 off: four dashes of 5 pixels on pixel row 25.
      {"dashed", Path{{{0, 10}, {80, 10}}, false, std::nullopt, black, {10, 10}},
       {{{10, 25}, {15, 26}}, {{20, 25}, {25, 26}}, {{30, 25}, {35, 26}}, {{40, 25}, {45, 26}}}},
      {"dashes too fine to see: solid", Path{{{0, 10}, {80, 10}}, false, std::nullopt, black, {0.5, 0.5}},
       {{{10, 25}, {50, 26}}}},
      // 4 points wide about x 30.5 pixels: two pixel columns, from 29.5 rounded to 30.
      {"wide upright, drawn upwards", Path{{{41, 40}, {41, 0}}, false, std::nullopt, pdf::Stroke{{}, 4}, {}},
       {{{30, 20}, {32, 40}}}},
      // Under a pixel wide and long: still a pixel.
      {"a speck", Path{{{41, 10}, {41.2, 10}}, false, std::nullopt, pdf::Stroke{{}, 0.1}, {}}, {{{31, 25}, {32, 26}}}},
      {"no length", Path{{{41, 10}, {41, 10}}, false, std::nullopt, black, {}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(rects(painted({c.path})), c.drawn) << c.what;
  // A slanting dashed line keeps its smoothed pieces.
  auto slant = painted({Path{{{0, 0}, {60, 80}}, false, std::nullopt, black, {10, 10}}});
  EXPECT_EQ(std::ranges::count_if(slant, [](const auto& sh) { return std::holds_alternative<ui::platform::LineShape>(sh); }),
            5);

  auto samples = std::make_shared<const std::vector<std::uint8_t>>(16, 255);
  const Image img{samples, 2, 2, 0, 0, 20, 20, 0};
  auto with = painted({img}, [](const Image&) { return std::optional<std::uintptr_t>(7); });
  EXPECT_EQ(std::get<ui::platform::ImageShape>(with[1]).texture, 7u);
  EXPECT_EQ(std::get<ui::platform::ImageShape>(with[1]).rect, (Rect{{10, 20}, {20, 30}}));
  // Without a texture the picture's place is shown.
  auto without = painted({img});
  EXPECT_EQ(std::get<RectShape>(without[1]).rect, (Rect{{10, 20}, {20, 30}}));
}

// The colour the last mesh over a point paints there (meshes are laid in order); clear
// where none is.
Color shown_at(const std::vector<ui::platform::Shape>& shapes, ui::platform::Vec2 q) {
  using ui::platform::Vec2;
  auto cross = [](Vec2 a, Vec2 b, Vec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
  Color out{0, 0, 0, 0};
  for (const auto& sh : shapes) {
    const auto* m = std::get_if<ui::platform::MeshShape>(&sh);
    for (std::size_t i = 0; m && i + 2 < m->indices.size(); i += 3) {
      const Vec2 a = m->points[m->indices[i]], b = m->points[m->indices[i + 1]], c = m->points[m->indices[i + 2]];
      const float u = cross(a, b, q), v = cross(b, c, q), w = cross(c, a, q);
      if ((u >= 0 && v >= 0 && w >= 0) || (u <= 0 && v <= 0 && w <= 0)) {
        out = m->fill;
        break;
      }
    }
  }
  return out;
}

// A shading is painted in bands of its blend, inside its box: a linear one from its first
// colour to its last along its axis, a radial one from its centre out to its corners.
TEST(PrintedPreview, ShadingsBlendAcrossTheirBox) {
  using pdf::op::Shade;
  const pdf::Rgb red{255, 0, 0}, blue{0, 0, 255}, white{255, 255, 255}, green{0, 255, 0};
  // The box 20..100 × 10..30 points is 20..60 × 25..35 pixels.
  struct Case {
    const char* what;
    Shade shade;
    std::vector<std::pair<ui::platform::Vec2, Color>> seen;
  };
  const Case cases[] = {
      {"level", Shade{20, 10, 80, 20, false, {20, 20}, {100, 20}, 0, 0, {{0, red}, {1, blue}}},
       {{{20.5f, 30}, Color::rgb(249, 0, 6)}, {{40.5f, 30}, Color::rgb(124, 0, 131)}, {{59.5f, 30}, Color::rgb(6, 0, 249)}}},
      {"upright, the ends held past the axis", Shade{20, 10, 80, 20, false, {60, 15}, {60, 25}, 0, 0, {{0, red}, {1, blue}}},
       {{{40, 25.5f}, Color::rgb(255, 0, 0)}, {{40, 30}, Color::rgb(128, 0, 128)}, {{40, 34.5f}, Color::rgb(0, 0, 255)}}},
      {"three stops", Shade{20, 10, 80, 20, false, {20, 20}, {100, 20}, 0, 0, {{0, red}, {0.25, white}, {1, blue}}},
       {{{30.5f, 30}, Color::rgb(255, 255, 255)}}},
      {"radial", Shade{20, 10, 80, 20, true, {60, 20}, {60, 20}, 0, std::hypot(40, 10), {{0, white}, {1, green}}},
       {{{40, 30}, Color::rgb(255, 255, 255)}, {{20.3f, 25.3f}, Color::rgb(0, 255, 0)}, {{59.7f, 34.7f}, Color::rgb(0, 255, 0)}}},
  };
  auto near = [](Color a, Color b) {
    return std::abs(a.r - b.r) <= 20 && std::abs(a.g - b.g) <= 20 && std::abs(a.b - b.b) <= 20 && a.a == 255;
  };
  auto said = [](Color c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); };
  for (const Case& c : cases) {
    const auto shapes = painted({c.shade});
    for (const auto& [q, want] : c.seen)
      EXPECT_TRUE(near(shown_at(shapes, q), want))
          << c.what << " at " << q.x << "," << q.y << ": " << said(shown_at(shapes, q)) << ", not " << said(want);
    // Nothing outside the box.
    for (const auto& sh : shapes)
      if (const auto* m = std::get_if<ui::platform::MeshShape>(&sh))
        for (const auto& q : m->points) {
          EXPECT_TRUE(q.x >= 20 - 1e-3f && q.x <= 60 + 1e-3f && q.y >= 25 - 1e-3f && q.y <= 35 + 1e-3f)
              << c.what << ": " << q.x << "," << q.y;
        }
    EXPECT_EQ(shown_at(shapes, {19.5f, 30}).a, 0) << c.what;
  }
}

}  // namespace
}  // namespace backstage_print_page_test
