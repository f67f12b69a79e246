// Painting the worksheet view through the recording painter: a full 1440 x 900 pane of
// formatted cells, and a pane far down a sheet of a million rows.
#include <benchmark/benchmark.h>

#include "engine/selection.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/grid/view.h"
#include "ui/theme.h"

namespace {

namespace st = model::style;
using core::value::Value;
using model::style::Style;

model::workbook::Workbook formatted(std::uint32_t rows, std::uint32_t cols) {
  auto wb = model::workbook::Workbook::create();
  auto& s = *wb.sheet_mut(0);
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
      switch ((r + c) % 4) {
        case 0: s.set_value(at, Value::number(r * 1000.25 - c)), s.set_style(at, money); break;
        case 1: s.set_value(at, Value::text("item " + std::to_string(r))), s.set_style(at, band); break;
        case 2: s.set_value(at, Value::number(45000 + r)), s.set_style(at, date); break;
        default: s.set_value(at, Value::text("Total")), s.set_style(at, bold); break;
      }
    }
  s.merges.push_back({{2, 2}, {3, 4}});
  model::features::Comment note;
  note.author = "Ann";
  note.text = "note";
  s.comments[{1, 1}] = note;
  return wb;
}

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
    for (std::uint32_t r = 60; r < 1'000'000; ++r) s.set_value({r, 0}, Value::number(r));
    return w;
  }();
  paint(state, wb, 999'000.f * 20);
}
BENCHMARK(BM_PaintMillionRowSheet)->Unit(benchmark::kMillisecond);

// A full pane with 1,000 sparklines (line with markers, column and win/loss over ten
// values each) and a column of rotated texts.
void BM_PaintSparklinesAndRotatedText(benchmark::State& state) {
  static const auto wb = [] {
    auto w = model::workbook::Workbook::create();
    auto& s = *w.sheet_mut(0);
    for (std::uint32_t r = 0; r < 80; ++r)
      for (std::uint32_t c = 0; c < 10; ++c) s.set_value({r, c}, Value::number(((r * 7 + c * 13) % 11) - 4.0));
    const model::features::SparklineKind kinds[] = {model::features::SparklineKind::Line,
                                                    model::features::SparklineKind::Column,
                                                    model::features::SparklineKind::WinLoss};
    for (std::uint32_t i = 0; i < 1000; ++i) {
      std::uint32_t r = i / 20, c = 10 + i % 20;
      std::string src = "A" + std::to_string(r + 1) + ":J" + std::to_string(r + 1);
      s.sparklines.push_back({{r, c}, src, kinds[i % 3], {}, i % 3 == 0});
    }
    std::int16_t turns[] = {90, -90, 45, -30};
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

}  // namespace
