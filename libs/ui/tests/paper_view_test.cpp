// The page-layout view's geometry, page-grid cache, pages and rulers, and the
// page-break preview, painted headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "grid_test_util.h"
#include "ui/grid/view.h"
#include "ui/grid_input/interact.h"
#include "ui/paper_view.h"
#include "ui/sheet_app.h"

namespace {

using namespace grid_test;
using engine::selection::Selection;
using ui::grid::Geo;
using ui::paper_view::Cache;
using ui::paper_view::Key;
using ui::platform::LineShape;
using ui::platform::RectShape;
using ui::platform::TextShape;
using ui::platform::Vec2;

// Builds the pages of the first sheet. row and col say how far the grid has to reach, so callers
// that look at distant pages pass larger values.
std::shared_ptr<const engine::paper::PageGrid> page_grid(const model::workbook::Workbook& wb, std::uint32_t row = 0,
                                                         std::uint32_t col = 0) {
  auto g = engine::paper::PageGrid::build(wb, 0, row, col);
  EXPECT_TRUE(g.has_value());
  return std::make_shared<const engine::paper::PageGrid>(std::move(*g));
}

// The document id is always 7, so two keys made here differ through the revision or through the
// workbook itself.
std::optional<Key> key(const model::workbook::Workbook& wb, std::uint64_t revision = 1) {
  return ui::paper_view::key_of(7, revision, wb, 0);
}

// Counts texts that match completely: "1" does not count "10".
std::size_t count_texts(const Book& b, std::string_view text) {
  auto ts = b.texts();
  return static_cast<std::size_t>(std::count_if(ts.begin(), ts.end(), [&](const TextShape& t) { return t.text == text; }));
}

TEST(PagedGeo, PlacesLinesOnPagesWithNothingFrozen) {
  Book b;
  b.set("Y100", Value(1.0));
  // The sheet has frozen rows and columns, and the paged geometry has to ignore them.
  b.sheet().freeze = std::pair<std::uint32_t, std::uint32_t>{2, 2};
  Geo g = Geo::paged(*b.wb.sheet(0), b.rect, page_grid(b.wb), 0, 0);
  EXPECT_FLOAT_EQ(g.scale, 0.8f);
  EXPECT_EQ(g.frozen_rows, 0u);
  EXPECT_EQ(g.frozen_cols, 0u);
  EXPECT_FLOAT_EQ(g.frozen_w, 0);
  // 81.2 page units at a scale of 0.8 put column A 64.96 pixels right of the origin.
  EXPECT_NEAR(g.x(0), g.origin.x + 81.2f * 0.8f, 1e-3);
  // Column index 10, which is K, opens the second page. 844 is that page's offset and 67.2 its
  // left margin, both in page units.
  EXPECT_NEAR(g.x(10), g.origin.x + (844 + 67.2f) * 0.8f, 1e-3);  // the second page's first column
  EXPECT_NEAR(g.y(0), g.origin.y + 86 * 0.8f, 1e-3);
  // Headers keep their normal sizes.
  Geo plain = Geo::create(*b.wb.sheet(0), b.rect, 0, 0);
  // The row and column headers belong to the window and not to the paper, so the page scale must
  // not shrink them.
  EXPECT_FLOAT_EQ(g.row_header_w, plain.row_header_w);
  EXPECT_FLOAT_EQ(g.col_header_h, plain.col_header_h);
  // Scrolled by 830 page units the second page stands where the first stood.
  Geo scrolled = Geo::paged(*b.wb.sheet(0), b.rect, page_grid(b.wb), 830, 0);
  // 844 + 67.2 - 830 = 81.2, the place column A has without scrolling.
  EXPECT_NEAR(scrolled.x(10), g.x(0), 1e-3);
  EXPECT_EQ(scrolled.col_at(scrolled.x(11) + 1), 11u);
  Rect r = g.cell_rect(*b.wb.sheet(0), 1, 10);
  EXPECT_NEAR(r.min.x, g.x(10), 1e-3);
  // A column 64 units wide takes 51.2 pixels at this scale.
  EXPECT_NEAR(r.width(), 64 * 0.8f, 1e-3);
  // Rows and columns count from 0, so row 1 and column 10 are K2. Going from cell to rectangle and
  // back must agree.
  EXPECT_EQ(g.cell_at(r.min.x + 1, r.min.y + 1), at("K2"));
  // A printed scale of 50 % halves the screen scale: the cells keep their size on paper.
  b.sheet().print.scale = 50;
  EXPECT_FLOAT_EQ(Geo::paged(*b.wb.sheet(0), b.rect, page_grid(b.wb), 0, 0).scale, 0.4f);
  // Without a page grid the call still returns a geometry, and callers can tell by the null
  // pointer.
  EXPECT_EQ(Geo::paged(*b.wb.sheet(0), b.rect, nullptr, 0, 0).page_grid, nullptr);
}

TEST(PagedGeo, OnCellsAndLimits) {
  Book b;
  b.set("A1", Value(1.0));
  Geo g = Geo::paged(*b.wb.sheet(0), b.rect, page_grid(b.wb), 0, 0);
  struct Case {
    Vec2 point;
    bool on;
  };
  // Points are taken one or two pixels to either side of an edge, where a wrong margin would show
  // first.
  const Case cases[] = {
      {{g.x(0) + 1, g.y(0) + 1}, true},
      {{g.x(0) - 2, g.y(0) + 1}, false},  // left margin
      {{g.origin.x + 2, g.origin.y + 2}, false},  // the gap before the first page
  };
  for (const auto& c : cases) EXPECT_EQ(ui::paper_view::on_cells(g, c.point), c.on) << c.point.x << "," << c.point.y;
  // In the normal view there are no margins, so the same kind of point near the origin counts as a
  // cell.
  EXPECT_TRUE(ui::paper_view::on_cells(Geo::create(*b.wb.sheet(0), b.rect, 0, 0), {g.origin.x + 2, g.origin.y + 2}));
  // The grid stops short of the sheet's end: no limit yet.
  auto [mx, my] = ui::paper_view::scroll_limits(g);
  // A limit taken from a partly built grid would stop the scrolling at its last page, so the
  // limits stay huge until the grid reaches the sheet's end.
  EXPECT_GE(mx, 1e8f);
  EXPECT_GE(my, 1e8f);
  // The wheel scrolls page units at the paged scale, without the normal view's limits.
  auto [wx0, wy0] = ui::paper_view::wheel(g, *b.wb.sheet(0), 0, 2e7f, 0, -40, false);
  EXPECT_FLOAT_EQ(wx0, 0);
  // The wheel moves 40 pixels, and 40 / 0.8 = 50 page units.
  EXPECT_FLOAT_EQ(wy0, 2e7f + 50);
  Geo whole = Geo::paged(*b.wb.sheet(0), b.rect, page_grid(b.wb, core::addr::kLastRow, core::addr::kLastCol), 0, 0);
  auto [wx, wy] = ui::paper_view::scroll_limits(whole);
  // The furthest scroll puts the end of the pages at the edge of the window: the full width less
  // the part that is visible, with pixels divided by the scale to get page units.
  EXPECT_NEAR(wx, whole.page_grid->width() - (whole.max.x - whole.origin.x) / whole.scale, 1);
  EXPECT_NEAR(wy, whole.page_grid->height() - (whole.max.y - whole.origin.y) / whole.scale, 1);
}

TEST(PageGridCache, ReusesGrowsAndRebuilds) {
  Book b;
  b.set("A1", Value(1.0));
  b.sheet().view = model::sheet::SheetViewMode::PageLayout;
  Cache cache;
  const auto& s = *b.wb.sheet(0);
  // The arguments after the sheet are the size of the view and then its scroll position.
  auto g1 = ui::paper_view::grid_for(cache, key(b.wb), b.wb, 0, s, 700, 500, 0, 0);
  ASSERT_NE(g1, nullptr);
  EXPECT_EQ(cache.grid, g1);
  // The same key and a view it covers: the same grid.
  EXPECT_EQ(ui::paper_view::grid_for(cache, key(b.wb), b.wb, 0, s, 700, 500, 0, 0), g1);
  // Another revision: built anew.
  auto g2 = ui::paper_view::grid_for(cache, key(b.wb, 2), b.wb, 0, s, 700, 500, 0, 0);
  // The comparison is between pointers, so it shows that a new grid was built even though its
  // contents are equal.
  EXPECT_NE(g2, g1);
  // Scrolling far down grows it in steps of 512 rows.
  auto g3 = ui::paper_view::grid_for(cache, key(b.wb, 2), b.wb, 0, s, 700, 500, 0, 20000);
  EXPECT_NE(g3, g2);
  // Past the first 512 rows, growing in whole steps reaches at least 2 x 512 = 1024.
  EXPECT_GE(g3->row_bands.back().second, 1024u);
  // A jump target: at least 64 rows past it.
  ui::paper_view::ensure_covers(cache, key(b.wb, 2), b.wb, 0, 5000, 3);
  // 5000 + 64 = 5064.
  EXPECT_GE(cache.grid->row_bands.back().second, 5064u);
  auto covered = cache.grid;
  ui::paper_view::ensure_covers(cache, key(b.wb, 2), b.wb, 0, 10, 3);
  // Row 10 is already covered, so nothing is rebuilt and the larger grid is kept.
  EXPECT_EQ(cache.grid, covered);
  // No document or no such sheet: nothing, and the cache stays.
  EXPECT_EQ(ui::paper_view::grid_for(cache, std::nullopt, b.wb, 0, s, 700, 500, 0, 0), nullptr);
  // The workbook has no sheet at index 3, so there is no key to make.
  EXPECT_EQ(ui::paper_view::key_of(7, 1, b.wb, 3), std::nullopt);
  // The failed request must not empty the cache, or the next frame would have to build the grid
  // again.
  EXPECT_EQ(cache.grid, covered);
}

TEST(PageGridCache, SheetCopiesDoNotShareAKey) {
  model::workbook::Workbook wb = model::workbook::Workbook::create();
  auto k1 = key(wb);
  // An equal copy of the sheet at another address. Document id and revision are unchanged, so the
  // key has to tell the two sheets apart by identity.
  wb.sheets[0] = std::make_shared<const model::sheet::Sheet>(*wb.sheets[0]);
  auto k2 = key(wb);
  EXPECT_FALSE(k1->same(*k2));
}

TEST(PagedGeometry, PageLayoutSheetsGetAPageGrid) {
  Book b;
  Cache cache;
  Rect grid{{0, 0}, {900, 700}};
  Geo normal = ui::paper_view::geometry(cache, key(b.wb), b.wb, 0, *b.wb.sheet(0), grid, 0, 0);
  EXPECT_EQ(normal.page_grid, nullptr);
  EXPECT_EQ(normal.rect, grid);
  b.sheet().view = model::sheet::SheetViewMode::PageLayout;
  Geo paged = ui::paper_view::geometry(cache, key(b.wb), b.wb, 0, *b.wb.sheet(0), grid, 0, 0);
  ASSERT_NE(paged.page_grid, nullptr);
  // The left and top edges move in by 18 pixels each while the right and bottom stay.
  EXPECT_EQ(paged.rect, (Rect{{18, 18}, {900, 700}}));  // room for the rulers
  // A sheet index past the end: no grid, the normal view.
  Cache other;
  // The sheet is in page-layout view, yet without a key there is no page grid, and the geometry
  // falls back to the full rectangle with no ruler band.
  Geo none = ui::paper_view::geometry(other, std::nullopt, b.wb, 0, *b.wb.sheet(0), grid, 0, 0);
  EXPECT_EQ(none.page_grid, nullptr);
  EXPECT_EQ(none.rect, grid);
}

// Paints the pages of a small workbook without a window. Each call to paint starts from an empty
// painter, so counts never add up over several calls.
struct PagesFixture : ::testing::Test {
  Book b;
  Selection sel = Selection::at(at("A1"));
  ui::grid::SelectionExtras extras;
  // Sets the zoom on the sheet first, because the geometry takes its scale from there. It returns
  // the blocks of the visible pages in the order they were painted.
  std::vector<ui::paper_view::PageBlock> paint(float zoom_percent = 100, std::uint32_t rows = 400,
                                               std::uint32_t cols = 60, ui::i18n::Language lang = ui::i18n::Language::En) {
    b.sheet().zoom = static_cast<std::uint16_t>(zoom_percent);
    b.painter.clear();
    Geo g = Geo::paged(*b.wb.sheet(0), b.rect, page_grid(b.wb, rows, cols), 0, 0);
    const auto& tk = ui::theme::Tokens::light();
    Rect none{};
    return ui::paper_view::paint_pages(b.painter, g,
                                       {b.wb, 0, *b.wb.sheet(0), sel, none, tk, extras, false, lang});
  }
};

TEST_F(PagesFixture, DeskPagesAndBlocks) {
  b.set("A1", Value(1.0));
  b.rect = {{0, 0}, {1200, 900}};
  auto blocks = paint();
  auto rects = b.all<RectShape>();
  ASSERT_FALSE(rects.empty());
  // The desk has to come first, as everything painted later covers it.
  EXPECT_EQ(rects.front().fill, Color::rgb(0xDE, 0xDE, 0xDE));  // the desk first
  // Shadow then white page, for every visible page.
  auto shadow = std::count_if(rects.begin(), rects.end(), [](const RectShape& r) { return r.fill == Color{0, 0, 0, 40}; });
  EXPECT_GE(shadow, 2);
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].r0, 0u);
  EXPECT_EQ(blocks[0].c0, 0u);
  // c1 is the last column on the page, included: columns 0 to 9, with the next page starting at
  // 10.
  EXPECT_EQ(blocks[0].c1, 9u);
  EXPECT_TRUE(blocks[0].printed);
  // Page order: down, then over; pages outside the printed range get the veil.
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    // The first column never goes back from one block to the next, which is what down first and
    // then over means.
    EXPECT_GE(blocks[i].c0, blocks[i - 1].c0);
    // A1 is the only cell with data, so the first page is the only printed one.
    EXPECT_FALSE(blocks[i].printed);
  }
  EXPECT_TRUE(std::ranges::any_of(blocks, [](const auto& k) { return k.c0 == 10 && k.r0 == 0; }));
  // Each visible page but the printed one shows the prompt.
  EXPECT_EQ(count_texts(b, "Click to add data"), blocks.size() - 1);
  EXPECT_EQ(count_texts(b, "1"), 1u);  // the value of A1 painted on its page
  // The list of visible pages can be had without painting, and the two must agree.
  EXPECT_EQ(ui::paper_view::visible_blocks(Geo::paged(*b.wb.sheet(0), b.rect, page_grid(b.wb, 400, 60), 0, 0)).size(),
            blocks.size());
}

TEST_F(PagesFixture, PagesWhereNothingPrintsGetTheVeil) {
  b.set("A1", Value(1.0));
  b.set("A100", Value(1.0));
  b.rect = {{0, 0}, {1200, 2800}};
  auto blocks = paint();
  std::vector<std::pair<std::uint32_t, bool>> first_column;
  // Keeps only the pages below each other in the first column, so the neighbours to the right do
  // not disturb the indexes.
  for (const auto& k : blocks)
    if (k.c0 == 0) first_column.emplace_back(k.r0, k.printed);
  ASSERT_GE(first_column.size(), 3u);
  EXPECT_EQ(first_column[0], (std::pair<std::uint32_t, bool>{0, true}));
  // The blocks are 45 rows high. Rows 46 to 90 are empty although they lie between two printed
  // pages, so that page counts as not printed.
  EXPECT_EQ(first_column[1], (std::pair<std::uint32_t, bool>{45, false}));
  EXPECT_EQ(first_column[2], (std::pair<std::uint32_t, bool>{90, true}));
}

TEST_F(PagesFixture, CellsOnlyOnTheFirst96Pages) {
  b.set("A1", Value(1.0));
  b.rect = {{0, 0}, {1600, 1200}};
  // At a zoom of 10 percent more than 96 pages fit the window, which the next assertion makes sure
  // of.
  auto blocks = paint(10, 1000, 300);
  ASSERT_GT(blocks.size(), 96u);
  // Cells are painted on 96 pages; the first holds A1, which leaves 95 with the prompt.
  EXPECT_EQ(count_texts(b, "Click to add data"), 95u);
  auto veil = b.all<RectShape>();
  auto veils = std::count_if(veil.begin(), veil.end(), [](const RectShape& r) { return r.fill == Color{255, 255, 255, 191}; });
  EXPECT_EQ(veils, 95);
  auto whites = std::count_if(veil.begin(), veil.end(), [](const RectShape& r) { return r.fill == Color::rgb(255, 255, 255); });
  // The limit applies to the contents alone: pages past the 96th still get their white sheet.
  EXPECT_GE(static_cast<std::size_t>(whites), blocks.size());
}

TEST_F(PagesFixture, NothingWithoutAPageGrid) {
  Geo g = Geo::create(*b.wb.sheet(0), b.rect, 0, 0);
  const auto& tk = ui::theme::Tokens::light();
  EXPECT_TRUE(ui::paper_view::paint_pages(b.painter, g, {b.wb, 0, *b.wb.sheet(0), sel, Rect{}, tk, extras}).empty());
  // Neither the pages nor, below, the rulers paint a single shape for a normal geometry, so
  // calling them in that view changes nothing.
  EXPECT_EQ(b.painter.size(), 0u);
  ui::paper_view::paint_rulers(b.painter, b.rect, g, false, ui::i18n::Language::En, ui::widgets::approx_width);
  EXPECT_EQ(b.painter.size(), 0u);
}

TEST(PaperRulers, InchesInEnglishCentimetresOtherwise) {
  Book b;
  b.set("A1", Value(1.0));
  Rect view{{0, 0}, {1000, 800}};
  // page_rect leaves out the band for the rulers, so the pages start beside it.
  Geo g = Geo::paged(*b.wb.sheet(0), ui::paper_view::page_rect(view), page_grid(b.wb), 0, 0);
  // g is captured by reference, so the labels follow when g is replaced further down.
  auto labels = [&](ui::i18n::Language lang) {
    b.painter.clear();
    ui::paper_view::paint_rulers(b.painter, view, g, false, lang, ui::widgets::approx_width);
    std::vector<std::string> out;
    for (const auto& t : b.texts()) out.push_back(t.text);
    return out;
  };
  auto has = [](const std::vector<std::string>& v, std::string_view s) { return std::ranges::find(v, s) != v.end(); };
  // 7.1 printable inches (18 cm) across the page; the left ruler counts 9.5 inches.
  auto en = labels(ui::i18n::Language::En);
  EXPECT_TRUE(has(en, "1"));
  // 7.1 inches leave room for the number 7 as the last one across.
  EXPECT_TRUE(has(en, "7"));
  EXPECT_FALSE(has(en, "0"));  // 0 is a tick, not a number
  EXPECT_TRUE(has(en, "9"));
  // 18 belongs to the centimetre ruler alone, so it tells the two units apart.
  EXPECT_FALSE(has(en, "18"));
  auto ticks = b.all<LineShape>();
  auto len = [](const LineShape& l) { return std::max(std::abs(l.b.y - l.a.y), std::abs(l.b.x - l.a.x)); };
  EXPECT_TRUE(std::ranges::any_of(ticks, [&](const LineShape& l) { return std::abs(len(l) - 4) < 1e-3; }));  // half inch
  EXPECT_TRUE(std::ranges::any_of(ticks, [&](const LineShape& l) { return std::abs(len(l) - 2.5f) < 1e-3; }));
  auto de = labels(ui::i18n::Language::De);
  EXPECT_TRUE(has(de, "18"));
  ticks = b.all<LineShape>();
  // Centimetres have no half-unit tick of 4 pixels, so that length must be gone after the language
  // changes.
  EXPECT_FALSE(std::ranges::any_of(ticks, [&](const LineShape& l) { return std::abs(len(l) - 4) < 1e-3; }));
  // Rulers need their band above the pages.
  b.painter.clear();
  // This geometry fills the whole view and leaves no band, so the rulers paint nothing instead of
  // covering the pages.
  Geo tight = Geo::paged(*b.wb.sheet(0), view, page_grid(b.wb), 0, 0);
  ui::paper_view::paint_rulers(b.painter, view, tight, false, ui::i18n::Language::En, ui::widgets::approx_width);
  EXPECT_EQ(b.painter.size(), 0u);
  // Far out (7.68 px an inch): whole-inch ticks only, numbers at least 22 px apart.
  b.sheet().zoom = 10;
  g = Geo::paged(*b.wb.sheet(0), ui::paper_view::page_rect(view), page_grid(b.wb), 0, 0);
  auto far = labels(ui::i18n::Language::En);
  // 22 / 7.68 is about 2.9, so every third inch gets a number: 3 and 6 appear, 1 and 4 do not.
  EXPECT_TRUE(has(far, "3"));
  EXPECT_TRUE(has(far, "6"));
  EXPECT_FALSE(has(far, "1"));
  EXPECT_FALSE(has(far, "4"));
  ticks = b.all<LineShape>();
  // Whole-inch ticks are 6 pixels long; anything over 100 is a long line of the ruler and not a
  // tick.
  EXPECT_TRUE(std::ranges::all_of(ticks, [&](const LineShape& l) { return len(l) == 6 || len(l) > 100; }));
}

TEST(PageBreakPreview, PagesShadingOutlinesAndNumbers) {
  Book b;
  b.set("A1", Value(1.0));
  b.set("H40", Value(1.0));
  auto pages = ui::grid::page_ranges(b.wb);
  ASSERT_EQ(pages.size(), 1u);
  // The used range fits one page, which is cut to the last used cell and not filled up to the
  // paper's size.
  EXPECT_EQ(pages[0], (std::pair{range("A1:H40"), 1u}));
  b.set("A100", Value(1.0));
  // Rows 46 to 90 hold nothing: that page is not printed, and the next one is page 2.
  auto more = ui::grid::page_ranges(b.wb);
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[1], (std::pair{range("A91:H100"), 2u}));
}

TEST(PageBreakPreview, PaintsOnceAndRecomputesOnANewKey) {
  Book b;
  b.set("A1", Value(1.0));
  b.set("H40", Value(1.0));
  b.rect = {{0, 0}, {1200, 1000}};
  // Keeps the computed pages between calls, together with the key they were made for.
  ui::grid::PageList list;
  Geo g = b.geo();
  ui::grid::paint_pages(list, b.painter, g, b.wb, {1, 1, 0}, ui::widgets::approx_width);
  ASSERT_EQ(list.pages.size(), 1u);
  Rect u = g.range_rect(*b.wb.sheet(0), range("A1:H40"));
  auto rects = b.all<RectShape>();
  const Color shade{0, 0, 0, 70};
  std::vector<Rect> shaded;
  for (const auto& r : rects)
    if (r.fill == shade) shaded.push_back(r.rect);
  // Right of column H and below row 40 only.
  ASSERT_EQ(shaded.size(), 2u);
  EXPECT_FLOAT_EQ(shaded[0].min.y, u.max.y);
  EXPECT_FLOAT_EQ(shaded[1].min.x, u.max.x);
  EXPECT_FLOAT_EQ(shaded[1].max.y, u.max.y);
  EXPECT_EQ(count_texts(b, "Page 1"), 1u);
  // The stroke width of 3 picks the outline of the printed area out of all rectangles.
  auto border = std::ranges::find_if(rects, [](const RectShape& r) { return r.stroke.width == 3; });
  ASSERT_NE(border, rects.end());
  EXPECT_EQ(border->rect, u);
  EXPECT_EQ(border->stroke.color, Color::rgb(46, 111, 216));
  auto dashes = b.all<LineShape>();
  EXPECT_GT(dashes.size(), 20u);
  // A dash is at most 6 pixels long; the extra thousandth allows for float rounding.
  for (const auto& d : dashes) EXPECT_LE(std::hypot(d.b.x - d.a.x, d.b.y - d.a.y), 6.001f);

  // Same key: the list is kept even though the sheet changed; a new key remakes it.
  b.set("A100", Value(1.0));
  ui::grid::paint_pages(list, b.painter, g, b.wb, {1, 1, 0}, ui::widgets::approx_width);
  // Still one page although A100 now has data: the key decides, not the contents, so callers must
  // change it with each edit.
  EXPECT_EQ(list.pages.size(), 1u);
  b.painter.clear();
  // Only the second number of the key differs, and that is enough to compute the pages again.
  ui::grid::paint_pages(list, b.painter, g, b.wb, {1, 2, 0}, ui::widgets::approx_width);
  EXPECT_EQ(list.pages.size(), 2u);
  // The page between them, on which nothing prints, is shaded as left out.
  const Rect blank = g.range_rect(*b.wb.sheet(0), range("A46:H90"));
  auto shades = b.all<RectShape>();
  // Compares three edges of the blank page and leaves the lower one open, since the shade may
  // reach further down.
  EXPECT_TRUE(std::ranges::any_of(shades, [&](const RectShape& r) {
    return r.fill == shade && r.rect.min.x == blank.min.x && r.rect.min.y == blank.min.y && r.rect.max.x == blank.max.x;
  }));
  EXPECT_FALSE(std::ranges::any_of(shades, [&](const RectShape& r) {  // the first page stays clear
    return r.fill == shade && r.rect.min.x >= u.min.x && r.rect.max.x <= u.max.x && r.rect.min.y >= u.min.y &&
           r.rect.max.y <= blank.min.y;
  }));
  b.painter.clear();
  ui::grid::paint_pages(list, b.painter, g, b.wb, {1, 2, 0}, ui::widgets::approx_width, ui::i18n::Language::De);
  EXPECT_EQ(count_texts(b, "Seite 1"), 1u);
  // The blank page takes no number, so the numbering ends at 2.
  EXPECT_EQ(count_texts(b, "Seite 3"), 0u);
}

TEST(PagedFrame, TheFramePaintsPagesOrBreaks) {
  Book b;
  b.set("A1", Value(1.0));
  b.rect = {{0, 0}, {1000, 800}};
  Selection sel = Selection::at(at("A1"));
  ui::grid::GridState st;
  const auto& tk = ui::theme::Tokens::light();
  // Every call uses the same grid state, so switching the view also tests what an earlier frame
  // left in it.
  auto frame = [&] {
    b.painter.clear();
    ui::grid::Frame f{b.wb, 0, *b.wb.sheet(0), sel, 1, b.rect, 0, 0, tk, tk.dark};
    return ui::grid::paint_frame(b.painter, st, f);
  };
  b.sheet().view = model::sheet::SheetViewMode::PageLayout;
  Geo g = frame();
  ASSERT_NE(g.page_grid, nullptr);
  EXPECT_NE(b.index_of<RectShape>([](const RectShape& r) { return r.fill == Color::rgb(0xDE, 0xDE, 0xDE); }),
            std::string::npos);
  EXPECT_NE(b.index_of<RectShape>([](const RectShape& r) { return r.fill == Color::rgb(0xF3, 0xF3, 0xF3); }),
            std::string::npos);  // the ruler band
  // The frame keeps its page grid in the state for the next one to reuse.
  EXPECT_NE(st.page_grid.grid, nullptr);
  b.sheet().view = model::sheet::SheetViewMode::PageBreakPreview;
  g = frame();
  // The cached page grid from the frame before must not leak into the page-break preview, which
  // uses the normal geometry.
  EXPECT_EQ(g.page_grid, nullptr);
  EXPECT_EQ(count_texts(b, "Page 1"), 1u);
  b.sheet().view = model::sheet::SheetViewMode::Normal;
  frame();
  // Back in the normal view the page labels are gone, although the state has been through both
  // other views.
  EXPECT_EQ(count_texts(b, "Page 1"), 0u);
}

}  // namespace

namespace ui_paged_pointer {

using ui::grid::Geo;

// A press in the page-layout view selects a cell only on a page's cells: margins and
// the gaps between pages are not cells.
TEST(PagedPointer, PressesSelectOnlyOnPrintedCells) {
  ui::SheetApp app{engine::Session{}, ui::Services{}};
  app.session.new_workbook();
  ASSERT_TRUE(app.session.run("view.pageLayout", nlohmann::json::object()));
  Rect area{{0, 0}, {900, 700}};
  double now = 1000;
  // Goes through the app's own cache and key, as a frame does, so each step sees the current
  // pages.
  auto geo = [&] {
    const auto& wb = *app.session.doc()->workbook;
    return ui::paper_view::geometry(app.grid.page_grid, ui::paper_view::key_of(app, 0), wb, 0, *wb.sheet(0), area, 0, 0);
  };
  // Plays two frames: the first brings press and release together, the second has no input, so
  // that whatever the click left pending is finished before the selection is checked.
  auto click = [&](ui::platform::Vec2 p) {
    for (int step = 0; step < 2; ++step) {
      ui::platform::FrameInput in;
      if (step == 0) {
        in.push(ui::platform::PointerButton{0, true, 0, p.x, p.y});
        in.push(ui::platform::PointerButton{0, false, 0, p.x, p.y});
      }
      Geo g = geo();
      auto pf = ui::grid::read_pointer(app.grid_input.pointer, in, area, now);
      ui::grid::KeyFrame keys{{g.cells(), g.frozen_w, g.scale, {}}, false};
      ui::grid::interact(app, pf, in, g, *app.session.doc()->workbook->sheet(0), keys, now);
      // Moves the clock on a long way after each frame, so that two clicks are not taken for a
      // double click.
      now += 1000;
    }
  };
  Geo g = geo();
  ASSERT_NE(g.page_grid, nullptr);
  const auto& s = *app.session.doc()->workbook->sheet(0);
  Rect c3 = g.cell_rect(s, 2, 2);
  // The middle of C3, which also proves that the click helper works before the presses that must
  // do nothing.
  click({(c3.min.x + c3.max.x) / 2, (c3.min.y + c3.max.y) / 2});
  EXPECT_EQ(app.session.doc()->selection.a1(), "C3");
  // At the height of row 3 but left of column A. Taken as a cell, this press would move the
  // selection to column A.
  click({g.x(0) - 10, (c3.min.y + c3.max.y) / 2});  // the left margin
  EXPECT_EQ(app.session.doc()->selection.a1(), "C3");
  click({g.origin.x + 3, g.origin.y + 3});  // the desk before the first page
  EXPECT_EQ(app.session.doc()->selection.a1(), "C3");
}

}  // namespace ui_paged_pointer
