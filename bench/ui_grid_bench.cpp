// Painting the worksheet view through the recording painter: a full 1440 x 900 pane of
// formatted cells, and a pane far down a sheet of a million rows.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/selection.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/chartview/objects.h"
#include "ui/chartview/slicer.h"
#include "ui/grid/view.h"
#include "ui/paper_view.h"
#include "ui/paper_view_hf.h"
#include "ui/theme.h"

namespace {

namespace st = model::style;
using core::value::Value;
using model::style::Style;

// Builds workbooks in memory and times painting parts of them, or laying out their pages, without
// a window. Each workbook sits in a function-local static, so it is built on first use and reused
// when the library calls a benchmark again. Formatted cells, the long sheet and sparklines go
// through one paint loop; charts and slicers have loops that can raise a revision before painting,
// which tells their caches that the document changed. Loops that paint clear the painter first, so
// a shape count holds one frame and not a running total.
model::workbook::Workbook formatted(std::uint32_t rows, std::uint32_t cols) {
  auto wb = model::workbook::Workbook::create();
  auto& s = *wb.sheet_mut(0);
  // Copies style 0, applies the change and returns the interned ID. The four IDs are made once,
  // before the cells are filled, so thousands of cells share them.
  auto intern = [&](auto change) {
    Style x = wb.styles.get(0);
    change(x);
    return wb.styles.intern(x);
  };
  st::StyleId money = intern([](Style& x) { x.num_fmt = st::NumFmt::create("#,##0.00;[Red]-#,##0.00"); });
  st::StyleId band = intern([](Style& x) {
    x.fill = {st::PatternType::Solid, st::Color::theme(4, 600), {}};
    x.borders.bottom = {st::BorderStyle::Thin, st::Color::rgb(0x808080)};
  });
  st::StyleId bold = intern([](Style& x) {
    x.font.bold = true;
    x.align.h = st::HAlign::Center;
    x.borders.top = {st::BorderStyle::Double, st::Color::rgb(0)};
  });
  st::StyleId date = intern([](Style& x) { x.num_fmt = st::NumFmt::create("yyyy-mm-dd"); });
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < cols; ++c) {
      core::addr::CellRef at{r, c};
      // The kind follows the diagonal, so neighbours across and down always differ in style. Cell
      // {1, 3} gives 4 % 4 = 0, a money value of 1000.25 - 3 = 997.25; cell {0, 4} gives -4, which
      // takes the red negative section of the format.
      switch ((r + c) % 4) {
        case 0: s.set_value(at, Value::number(r * 1000.25 - c)), s.set_style(at, money); break;
        case 1: s.set_value(at, Value::text("item " + std::to_string(r))), s.set_style(at, band); break;
        case 2: s.set_value(at, Value::number(45000 + r)), s.set_style(at, date); break;
        default: s.set_value(at, Value::text("Total")), s.set_style(at, bold); break;
      }
    }
  // Covers C3:E4, whose cells were all given values and styles by the loop above.
  s.merges.push_back({{2, 2}, {3, 4}});
  model::features::Comment note;
  note.author = "Ann";
  note.text = "note";
  s.comments[{1, 1}] = note;
  return wb;
}

// Here y is the vertical scroll offset in pixels. The grid state is made outside the loop, so
// whatever it keeps carries over from frame to frame.
void paint(benchmark::State& state, const model::workbook::Workbook& wb, float y) {
  ui::grid::GridState grid;
  auto sel = engine::selection::Selection::at({4, 3});
  const auto& tk = ui::theme::Tokens::light();
  ui::platform::Painter p;
  std::size_t shapes = 0;
  for (auto _ : state) {
    p.clear();
    ui::grid::Frame f{wb, 0, *wb.sheet(0), sel, 1, {{0, 0}, {1440, 900}}, 0, y, tk, false, ui::widgets::approx_width,
                      {}, 0, 0, false, false, {}, {}, false};
    ui::grid::paint_frame(p, grid, f);
    shapes = p.size();
    benchmark::DoNotOptimize(p.shapes().data());
  }
  state.counters["shapes"] = static_cast<double>(shapes);
}

void BM_PaintFormattedPane(benchmark::State& state) {
  static const auto wb = formatted(60, 30);
  paint(state, wb, 0);
}
BENCHMARK(BM_PaintFormattedPane)->Unit(benchmark::kMillisecond);

// The same pane 999,000 rows down a sheet whose million rows all hold values.
void BM_PaintMillionRowSheet(benchmark::State& state) {
  static const auto wb = [] {
    auto w = formatted(60, 30);
    auto& s = *w.sheet_mut(0);
    // Starts at 60 because formatted() has filled rows 0 to 59; below them only column A holds
    // values.
    for (std::uint32_t r = 60; r < 1'000'000; ++r) s.set_value({r, 0}, Value::number(r));
    return w;
  }();
  // At 20 pixels a row this is 19,980,000. Floats above 16,777,216 hold only even whole numbers,
  // so this offset is still exact.
  paint(state, wb, 999'000.f * 20);
}
BENCHMARK(BM_PaintMillionRowSheet)->Unit(benchmark::kMillisecond);

// A full pane with 1,000 sparklines (line with markers, column and win/loss over ten
// values each) and a column of rotated texts.
void BM_PaintSparklinesAndRotatedText(benchmark::State& state) {
  static const auto wb = [] {
    auto w = model::workbook::Workbook::create();
    auto& s = *w.sheet_mut(0);
    // Values run from -4 to 6, so the sparklines get negative, zero and positive points. The 4.0
    // matters: an integer 4 would keep the subtraction unsigned and wrap below zero.
    for (std::uint32_t r = 0; r < 80; ++r)
      for (std::uint32_t c = 0; c < 10; ++c) s.set_value({r, c}, Value::number(((r * 7 + c * 13) % 11) - 4.0));
    const model::features::SparklineKind kinds[] = {model::features::SparklineKind::Line,
                                                    model::features::SparklineKind::Column,
                                                    model::features::SparklineKind::WinLoss};
    for (std::uint32_t i = 0; i < 1000; ++i) {
      // Lays 1,000 sparklines out as 50 rows of 20, from column K on. For example, i = 45 lands in
      // row index 2, column index 15, reads A3:J3 and is a line with markers, as 45 % 3 = 0.
      std::uint32_t r = i / 20, c = 10 + i % 20;
      std::string src = "A" + std::to_string(r + 1) + ":J" + std::to_string(r + 1);
      s.sparklines.push_back({{r, c}, src, kinds[i % 3], {}, i % 3 == 0});
    }
    std::int16_t turns[] = {90, -90, 45, -30};
    // Rows start at 50, just below the last sparkline row, 49. Columns are all even, so the row's
    // parity picks the angle: even rows get 90 or 45 with wrapping, odd rows -90 or -30 without.
    for (std::uint32_t r = 50; r < 75; ++r)
      for (std::uint32_t c = 10; c < 30; c += 2) {
        Style x = w.styles.get(0);
        x.align.rotation = turns[(r + c) % 4];
        x.align.wrap = r % 2 == 0;
        s.set_value({r, c}, Value::text("rotated " + std::to_string(r)));
        s.set_style({r, c}, w.styles.intern(x));
      }
    return w;
  }();
  paint(state, wb, 0);
}
BENCHMARK(BM_PaintSparklinesAndRotatedText)->Unit(benchmark::kMillisecond);

// A 100,000-point line chart and a 20,000-slice pie on one pane, painted frame after
// frame with nothing changed (their layouts kept), and with the revision raised every
// frame as after an edit.
const model::workbook::Workbook& big_charts() {
  static const auto wb = [] {
    auto w = model::workbook::Workbook::create();
    auto& s = *w.sheet_mut(0);
    for (std::uint32_t r = 0; r < 100'000; ++r) s.set_value({r, 0}, Value::number(std::sin(r * 0.01) * 100 + r % 7));
    // Values run from 1 to 13, never 0, so each pie slice has some size.
    for (std::uint32_t r = 0; r < 20'000; ++r) s.set_value({r, 1}, Value::number(1 + r % 13));
    // The value ranges passed in name Sheet1, so they depend on the new workbook's first sheet
    // having that name.
    auto chart = [&](std::uint32_t id, model::features::ChartKind kind, std::string values, std::uint32_t col) {
      model::features::Chart c;
      c.id = id;
      c.kind = kind;
      c.anchor.cell = {1, col};
      c.anchor.width = 480;
      c.anchor.height = 300;
      model::features::Series series;
      series.values = std::move(values);
      c.series.push_back(std::move(series));
      s.charts.push_back(c);
    };
    chart(1, model::features::ChartKind::Line, "Sheet1!$A$1:$A$100000", 3);
    chart(2, model::features::ChartKind::Pie, "Sheet1!$B$1:$B$20000", 12);
    return w;
  }();
  return wb;
}

// The cache outlives the frames, and doc and revision tell it whether its layouts still hold.
// Nothing is painted before the loop, so even in the unchanged case the first timed frame fills
// the cache.
void paint_charts(benchmark::State& state, bool edited) {
  const auto& wb = big_charts();
  ui::chartview::ChartCache cache;
  ui::chartview::ObjectsView view;
  view.charts = &cache;
  view.doc = 1;
  view.revision = 1;
  ui::platform::Painter p;
  auto geo = ui::grid::Geo::create(*wb.sheet(0), {{0, 0}, {1440, 900}}, 0, 0);
  for (auto _ : state) {
    if (edited) ++view.revision;
    p.clear();
    auto painted = ui::chartview::paint_objects(p, geo, wb, 0, *wb.sheet(0), view);
    benchmark::DoNotOptimize(painted.data());
  }
  state.counters["shapes"] = static_cast<double>(p.size());
}
void BM_ChartsUnchangedFrame(benchmark::State& state) { paint_charts(state, false); }
BENCHMARK(BM_ChartsUnchangedFrame)->Unit(benchmark::kMillisecond);
void BM_ChartsFrameAfterEdit(benchmark::State& state) { paint_charts(state, true); }
BENCHMARK(BM_ChartsFrameAfterEdit)->Unit(benchmark::kMillisecond);

// A slicer over a 100,000-row table column holding 10,000 distinct values, painted frame
// after frame with its items kept for the revision, and with the revision raised every
// frame as after an edit (the column read again).
const model::workbook::Workbook& big_slicer() {
  static const auto wb = [] {
    auto w = model::workbook::Workbook::create();
    auto& s = *w.sheet_mut(0);
    s.set_value({0, 0}, Value::text("Item"));
    // Each distinct value comes up ten times; row 10,000 wraps to "value 0". Both values selected
    // in the slicer below occur in the column.
    for (std::uint32_t r = 1; r <= 100'000; ++r) s.set_value({r, 0}, Value::text("value " + std::to_string(r % 10'000)));
    model::features::Table t;
    t.id = 1;
    t.name = "Big";
    // One header row plus 100,000 data rows ends at row 100,001.
    t.range = *core::addr::RangeRef::parse("A1:A100001");
    t.header_row = true;
    model::features::TableColumn item;
    item.name = "Item";
    t.columns = {item};
    s.tables.push_back(t);
    model::features::Slicer slicer;
    slicer.id = 2;
    // The slicer finds its data by name, so these two strings must match the table's name and its
    // column's name above.
    slicer.table = "Big";
    slicer.column = "Item";
    slicer.anchor.cell = {1, 3};
    slicer.anchor.width = 180;
    slicer.anchor.height = 400;
    slicer.selected = std::vector<std::string>{"value 7", "value 9000"};
    s.slicers.push_back(slicer);
    return w;
  }();
  return wb;
}

void paint_slicer_frames(benchmark::State& state, bool edited) {
  const auto& wb = big_slicer();
  ui::chartview::SlicerCache cache;
  ui::chartview::ObjectsView view;
  view.slicers = &cache;
  view.doc = 1;
  view.revision = 1;
  ui::platform::Painter p;
  // The geometry is made once at scroll 0, which keeps its cost out of the timed frames.
  auto geo = ui::grid::Geo::create(*wb.sheet(0), {{0, 0}, {1440, 900}}, 0, 0);
  for (auto _ : state) {
    if (edited) ++view.revision;
    p.clear();
    ui::chartview::paint_slicers(p, geo, wb, 0, ui::theme::Tokens::light(), ui::widgets::approx_width, geo.cells(), view);
    benchmark::DoNotOptimize(p.shapes().data());
  }
  state.counters["shapes"] = static_cast<double>(p.size());
}
void BM_SlicerLargeColumnUnchangedFrame(benchmark::State& state) { paint_slicer_frames(state, false); }
BENCHMARK(BM_SlicerLargeColumnUnchangedFrame)->Unit(benchmark::kMillisecond);
void BM_SlicerLargeColumnFrameAfterEdit(benchmark::State& state) { paint_slicer_frames(state, true); }
BENCHMARK(BM_SlicerLargeColumnFrameAfterEdit)->Unit(benchmark::kMillisecond);

// Page layout of a sheet whose last row is 1,000,000: growing the page grid to row
// 900,000 (a go-to), and painting headers and footers zoomed out over 96 pages.
const model::workbook::Workbook& paged_million() {
  static const auto wb = [] {
    auto w = model::workbook::Workbook::create();
    auto& s = *w.sheet_mut(0);
    // One value per thousand rows keeps the sheet sparse; the cell at index 999,999 then stretches
    // the used range to the full million.
    for (std::uint32_t r = 0; r < 1'000'000; r += 1000) s.set_value({r, 0}, Value::number(r));
    s.set_value({999'999, 0}, Value::number(1));
    s.set_value({0, 200}, Value::number(1));  // printed pages across as well as down
    s.view = model::sheet::SheetViewMode::PageLayout;
    s.print.header = "&L&A&CPage &P of &N&R&D";
    s.print.footer = "&C&F";
    return w;
  }();
  return wb;
}

void BM_PageLayoutGoToRow900000(benchmark::State& state) {
  const auto& wb = paged_million();
  for (auto _ : state) {
    // A new cache per iteration makes each go-to grow the page grid from nothing; a shared one
    // would already cover the row after the first pass.
    ui::paper_view::Cache cache;
    auto key = ui::paper_view::key_of(1, 1, wb, 0);
    ui::paper_view::ensure_covers(cache, key, wb, 0, 900'000, 0);
    benchmark::DoNotOptimize(cache.grid.get());
  }
}
BENCHMARK(BM_PageLayoutGoToRow900000)->Unit(benchmark::kMillisecond);

void BM_PageLayoutHeaders96Pages(benchmark::State& state) {
  // Takes a copy, since the zoom is changed next and the shared static must stay as the go-to
  // benchmark expects it.
  auto wb = paged_million();
  wb.sheet_mut(0)->zoom = 10;
  ui::paper_view::Cache cache;
  // The key and geometry are taken after the zoom is set, because the zoom decides how many pages
  // fit in the pane.
  auto key = ui::paper_view::key_of(1, 1, wb, 0);
  auto geo = ui::paper_view::geometry(cache, key, wb, 0, *wb.sheet(0), {{0, 0}, {1440, 900}}, 0, 0);
  ui::paper_view::HfLook look;
  look.file = "Book1.xlsx";
  // Counted from the geometry and reported as a counter, so a layout change that shifts the number
  // away from 96 shows up in the results.
  std::size_t pages = ui::paper_view::visible_blocks(geo).size();
  ui::platform::Painter p;
  for (auto _ : state) {
    p.clear();
    ui::paper_view::paint_headers_footers(p, geo, wb, *wb.sheet(0), look);
    benchmark::DoNotOptimize(p.shapes().data());
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["shapes"] = static_cast<double>(p.size());
}
BENCHMARK(BM_PageLayoutHeaders96Pages)->Unit(benchmark::kMillisecond);

}  // namespace
