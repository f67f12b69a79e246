// Printing: 90,000 rows × 10 columns of formatted numbers and text exported to a PDF of
// 2,000 pages (with the process's peak resident size), 100 pages of Chinese text, a Latin
// workbook with and without embedded faces, the 5,000 × 10 sheet's file size, 10,000 cells
// of 2,000 wrapped characters each on paper, 100 labels of 2,000 and 8,000 characters running
// across rows of pages, 200 such labels with and without a right-to-left word, 2,000 cells
// of Arabic and Devanagari, and 50 pages showing one
// 4000 × 3000 PNG.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>

#include <string>

#include <nlohmann/json.hpp>

#include "../libs/engine/src/cmd/print_parts.h"
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace {

using core::addr::CellRef;

double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Rows × 10 columns: even columns money, odd ones text made by `text`, all in `font`.
engine::Session book(std::uint32_t rows, std::string (*text)(std::uint32_t), const char* font = "Calibri") {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  const auto money = wb.styles.derive(0, [&](auto& st) {
    st.num_fmt = model::style::NumFmt::create("#,##0.00");
    st.font.name = font;
  });
  const auto plain = wb.styles.derive(0, [&](auto& st) { st.font.name = font; });
  auto* sheet = wb.sheet_mut(0);
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < 10; ++c) {
      const CellRef at{r, c};
      if (c % 2 == 0) {
        sheet->set_value(at, core::value::Value(r * 10.5 + c));
        sheet->set_style(at, money);
      } else {
        sheet->set_value(at, core::value::Value(text(r)));
        sheet->set_style(at, plain);
      }
    }
  return s;
}

std::string latin(std::uint32_t r) { return "item " + std::to_string(r); }
std::string cjk(std::uint32_t r) { return "数据项" + std::to_string(r) + "号"; }

engine::Session big_session() { return book(90'000, latin); }

// One export of the session's workbook, with its page count and file size as counters.
void export_once(benchmark::State& state, engine::Session& s) {
  std::size_t pages = 0, bytes = 0;
  for (auto _ : state) {
    auto built = engine::cmd::print::build_pdf(s, nlohmann::json::object(), "file.exportPdf");
    if (!built) {
      state.SkipWithError(built.error().message.c_str());
      return;
    }
    pages = built->pdf.pages;
    bytes = built->pdf.bytes.size();
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ExportLargeSheet(benchmark::State& state) {
  engine::Session s = big_session();
  std::size_t pages = 0;
  for (auto _ : state) {
    auto r = s.run("file.exportPdf", nlohmann::json::object());
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    pages = (*r)["pages"].get<std::size_t>();
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_ExportLargeSheet)->Unit(benchmark::kMillisecond)->Iterations(1);

// 100 pages whose text cells are Chinese: the CJK face embedded as a subset.
void BM_ExportCjkHundredPages(benchmark::State& state) {
  engine::Session s = book(4'500, cjk);
  export_once(state, s);
}
BENCHMARK(BM_ExportCjkHundredPages)->Unit(benchmark::kMillisecond);

// The same Latin workbook of 500 pages in a face that embeds (Calibri prints in Carlito)
// and in one the standard faces serve (Arial prints in Helvetica, Liberation Sans's twin).
void BM_ExportLatinEmbedded(benchmark::State& state) {
  engine::Session s = book(22'500, latin, "Calibri");
  export_once(state, s);
}
BENCHMARK(BM_ExportLatinEmbedded)->Unit(benchmark::kMillisecond);
void BM_ExportLatinStandard(benchmark::State& state) {
  engine::Session s = book(22'500, latin, "Arial");
  export_once(state, s);
}
BENCHMARK(BM_ExportLatinStandard)->Unit(benchmark::kMillisecond);

// The 5,000 × 10 sheet: its file size is the figure to watch.
void BM_ExportFiveThousandRows(benchmark::State& state) {
  engine::Session s = book(5'000, latin);
  export_once(state, s);
}
BENCHMARK(BM_ExportFiveThousandRows)->Unit(benchmark::kMillisecond);

void BM_WrapLongTexts(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < 2'000; ++i) text += "word" + std::to_string(i % 97) + ' ';
  text.resize(2'000);
  for (auto _ : state) {
    std::size_t lines = 0;
    for (int i = 0; i < 10'000; ++i) lines += engine::cmd::print::wrap_lines(11, 60, text, pdf::Font{0}).size();
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_WrapLongTexts)->Unit(benchmark::kMillisecond);

std::string big_png() {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out, [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(d), n);
      },
      nullptr);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, 4000, 3000, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(4000 * 3);
  for (std::uint32_t y = 0; y < 3000; ++y) {
    for (std::uint32_t x = 0; x < 4000; ++x) row[x * 3] = png_byte(x), row[x * 3 + 1] = png_byte(y), row[x * 3 + 2] = 90;
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Long labels in column A, nothing beside them: each runs over 20,000 points of empty
// columns and prints across a row of pages. Arg: characters per label (2,000 or 8,000).
void BM_ExportLongLabels(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  auto* sheet = s.docs[0].workbook_mut().sheet_mut(0);
  const auto length = static_cast<std::size_t>(state.range(0));
  for (std::uint32_t r = 0; r < 100; ++r) {
    std::string text;
    for (std::uint32_t w = 0; text.size() < length; ++w) text += "word" + std::to_string((r * 131 + w) % 997) + ' ';
    text.resize(length);
    sheet->set_value(CellRef{r, 0}, core::value::Value(text));
  }
  export_once(state, s);
}
BENCHMARK(BM_ExportLongLabels)->Arg(2'000)->Arg(8'000)->Unit(benchmark::kMillisecond);

// 200 labels of 2,000 characters running across rows of pages: all Latin (Arg 0), or with
// one Arabic word each (Arg 1). A right-to-left word should cost about what its own letters
// cost: Arg 1 within 1.5 times Arg 0.
void BM_ExportMixedDirectionLines(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  auto* sheet = s.docs[0].workbook_mut().sheet_mut(0);
  for (std::uint32_t r = 0; r < 200; ++r) {
    std::string text;
    for (std::uint32_t w = 0; text.size() < 2'000; ++w) {
      text += state.range(0) && w == 40 ? "مرحبا" : "word" + std::to_string((r * 131 + w) % 997);
      text += ' ';
    }
    while (text.size() > 2'000) text.pop_back();
    sheet->set_value(CellRef{r, 0}, core::value::Value(text));
  }
  export_once(state, s);
}
BENCHMARK(BM_ExportMixedDirectionLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 2,000 cells of Arabic and Devanagari, each a little wider than its column: shaped, cut at
// a neighbour holding a number, or run over an empty one.
void BM_ExportShapedCells(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  auto* sheet = s.docs[0].workbook_mut().sheet_mut(0);
  for (std::uint32_t r = 0; r < 1'000; ++r) {
    sheet->set_value(CellRef{r, 0}, core::value::Value("مرحبا بالعالم " + std::to_string(r)));
    sheet->set_value(CellRef{r, 1}, core::value::Value(static_cast<double>(r)));
    sheet->set_value(CellRef{r, 2}, core::value::Value("नमस्ते दुनिया " + std::to_string(r)));
  }
  export_once(state, s);
}
BENCHMARK(BM_ExportShapedCells)->Unit(benchmark::kMillisecond);

// One floating picture over 50 pages: 50 row bands cut by manual breaks.
void BM_PictureOnFiftyPages(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.docs[0].workbook_mut();
  auto* sheet = wb.sheet_mut(0);
  const std::string bytes = big_png();
  model::features::Image img;
  img.anchor.cell = CellRef{0, 0};
  img.anchor.width = 600;
  img.anchor.height = 50 * 40 * 20.0f;
  img.data.assign(bytes.begin(), bytes.end());
  img.mime = "image/png";
  sheet->images.push_back(std::move(img));
  for (std::uint32_t b = 1; b < 50; ++b) sheet->print.row_breaks.push_back(b * 40);
  std::size_t pages = 0;
  for (auto _ : state) {
    auto r = s.run("file.print", nlohmann::json::object());
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    pages = (*r)["pages"].get<std::size_t>();
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_PictureOnFiftyPages)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
