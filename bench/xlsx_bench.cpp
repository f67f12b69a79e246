// XML tokenizing and tree building over worksheet XML, and the package's inflate and
// deflate, in bytes per second of XML.
#include <benchmark/benchmark.h>

#include <string>

#include "xlsx/package.h"
#include "xlsx/pivot.h"
#include "xlsx/read.h"
#include "xlsx/xml.h"

namespace {

// A worksheet of `rows` rows by 10 numeric cells, as spreadsheet programs write them.
const std::string& sheet_xml(int rows) {
  // Only the last size asked for is kept. A call with another row count replaces the text behind
  // every reference returned before, so a caller must not hold one across such a call.
  static std::string cache;
  static int cached = -1;
  if (cached == rows) return cache;
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (int r = 1; r <= rows; ++r) {
    std::string rn = std::to_string(r);
    s += "<row r=\"" + rn + "\" spans=\"1:10\">";
    for (int c = 0; c < 10; ++c) {
      s += "<c r=\"";
      s += static_cast<char>('A' + c);
      // The digits of a value follow from its place: row 3, column index 2 becomes cell C3 with
      // 32.25.
      s += rn + "\" s=\"1\"><v>" + std::to_string(r * 10 + c) + ".25</v></c>";
    }
    s += "</row>";
  }
  s += "</sheetData></worksheet>";
  cache = std::move(s);
  // Set only once the text is in place, so that the count and the cached text describe the same
  // sheet. The initial -1 matches no real row count.
  cached = rows;
  return cache;
}

// A view, not a copy: the string must outlive the span and stay unchanged while it is in use.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Walks the whole text token by token, counting tokens and attributes. The tokenizer is built anew
// in each pass because it is used up by reading to the end.
void BM_Tokenize(benchmark::State& st) {
  const std::string& xml = sheet_xml(100'000);
  for (auto _ : st) {
    xlsx::xml::Tokenizer tk(xml);
    std::size_t events = 0, attrs = 0;
    for (;;) {
      auto t = tk.next();
      // An error ends the pass just as the end of input does, so the counts then cover only the
      // tokens before it.
      if (!t || t->kind == xlsx::xml::Token::Kind::End_of_input) break;
      ++events;
      // Attributes are split by a separate call on the tag's body, made here so that its cost is
      // part of the measurement. Only start tags and empty elements are passed to it.
      if (t->kind == xlsx::xml::Token::Kind::Start || t->kind == xlsx::xml::Token::Kind::Empty)
        xlsx::xml::Tokenizer::attributes(t->body, [&](xlsx::xml::RawAttr) { ++attrs; });
    }
    benchmark::DoNotOptimize(events + attrs);
  }
  // The rate is taken over the length of the XML text, not over the number of tokens.
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * xml.size()));
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

void BM_ParseStreamingRows(benchmark::State& st) {
  const std::string& xml = sheet_xml(100'000);
  // Names the element that is handed to the callback as a built tree, one row at a time. With 10
  // cells in each of 100,000 rows, a full pass counts 1,000,000 children.
  std::string_view stream[] = {"row"};
  for (auto _ : st) {
    std::size_t cells = 0;
    auto cb = [&](const xlsx::xml::El& row) -> std::expected<void, xlsx::IoError> {
      cells += row.children.size();
      return {};
    };
    auto r = xlsx::xml::parse_streaming(as_bytes(xml), stream, cb);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(cells);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * xml.size()));
}
BENCHMARK(BM_ParseStreamingRows)->Unit(benchmark::kMillisecond);

void BM_Deflate(benchmark::State& st) {
  const std::string& xml = sheet_xml(100'000);
  for (auto _ : st) {
    xlsx::package::ZipOut z;
    (void)z.add("xl/worksheets/sheet1.xml", xml);
    // Finishing consumes the writer, which is why each pass starts with a new one and adds the
    // part again.
    auto bytes = std::move(z).finish();
    benchmark::DoNotOptimize(bytes);
  }
  // Counts the XML that goes in, not the compressed bytes that come out, so the figure can be set
  // beside that of inflating.
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * xml.size()));
}
BENCHMARK(BM_Deflate)->Unit(benchmark::kMillisecond);

void BM_Inflate(benchmark::State& st) {
  const std::string& xml = sheet_xml(100'000);
  xlsx::package::ZipOut z;
  (void)z.add("xl/worksheets/sheet1.xml", xml);
  // The package is built once before the loop, which leaves only opening it and reading the part
  // to be timed.
  auto bytes = *std::move(z).finish();
  for (auto _ : st) {
    auto p = xlsx::package::Package::open(bytes);
    // The largest possible limit, so that the size cap does not cut the read short.
    auto part = p->read_limited("xl/worksheets/sheet1.xml", UINT64_MAX);
    benchmark::DoNotOptimize(part);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * xml.size()));
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

// Many small parts, as a workbook with many sheets or relationships has.
void BM_ZipSmallParts(benchmark::State& st) {
  for (auto _ : st) {
    xlsx::package::ZipOut z;
    // Part names and bodies are made inside the timed loop, so their string building is included.
    // Part 7 is named p7 and holds <a>7</a>.
    for (int i = 0; i < 10'000; ++i) (void)z.add("p" + std::to_string(i), "<a>" + std::to_string(i) + "</a>");
    auto bytes = std::move(z).finish();
    benchmark::DoNotOptimize(bytes);
  }
  st.SetItemsProcessed(st.iterations() * 10'000);
}
BENCHMARK(BM_ZipSmallParts)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- whole workbooks ----

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "xlsx/read.h"
#include "xlsx/write.h"

namespace {

// A package of one sheet: `rows` × 10 numbers (W1), or texts through shared strings.
std::vector<std::uint8_t> workbook(int rows, bool strings) {
  // The parts form a chain that the reader follows: the root relationships lead to the workbook,
  // whose sheet carries rId1, which the workbook's own relationships resolve to sheet1.xml.
  // Renaming a part or an id means changing both ends.
  xlsx::package::ZipOut z;
  (void)z.add("[Content_Types].xml", "<Types/>");
  (void)z.add("_rels/.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"W\" r:id=\"rId1\"/></sheets></workbook>");
  (void)z.add("xl/_rels/workbook.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
              "<Relationship Id=\"rId2\" Type=\"x/styles\" Target=\"styles.xml\"/>"
              "<Relationship Id=\"rId3\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
  (void)z.add("xl/styles.xml", "<styleSheet><cellXfs><xf/></cellXfs></styleSheet>");
  // Text cells take their index modulo this count. A million rows give 10,000,000 consecutive
  // numbers, so each text is referred to exactly 100 times.
  constexpr int kDistinct = 100'000;
  if (strings) {
    std::string sst = "<sst>";
    for (int i = 0; i < kDistinct; ++i) sst += "<si><t>text " + std::to_string(i) + "</t></si>";
    sst += "</sst>";
    (void)z.add("xl/sharedStrings.xml", sst);
  }
  std::string s = "<worksheet><sheetData>";
  // A starting estimate of 300 bytes a row, to spare repeated growth of a very large string;
  // longer text still fits, since the string grows past it.
  s.reserve(static_cast<std::size_t>(rows) * 300);
  for (int r = 1; r <= rows; ++r) {
    std::string rn = std::to_string(r);
    s += "<row r=\"" + rn + "\">";
    for (int c = 0; c < 10; ++c) {
      s += "<c r=\"";
      s += static_cast<char>('A' + c);
      s += rn;
      // With t="s" the value is an index into the shared strings, not the content. Row 10,000,
      // column F gives 100,005 % 100,000 = 5, which is "text 5".
      if (strings) s += "\" t=\"s\"><v>" + std::to_string((r * 10 + c) % kDistinct) + "</v></c>";
      else s += "\"><v>" + std::to_string(r * 10 + c) + ".5</v></c>";
    }
    s += "</row>";
  }
  s += "</sheetData></worksheet>";
  (void)z.add("xl/worksheets/sheet1.xml", s);
  return *std::move(z).finish();
}

// Shared body of the read benchmarks. The package is made before the loop, so its cost is not in
// the times, though its memory is in the peak.
void read_book(benchmark::State& st, int rows, bool strings) {
  auto bytes = workbook(rows, strings);
  for (auto _ : st) {
    auto r = xlsx::read::read_xlsx(bytes);
    benchmark::DoNotOptimize(r);
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // On Linux ru_maxrss is in KiB, hence the division by 1024. It is the highest point of the whole
  // process, so earlier benchmarks in the same run and the building of the package can set it.
  st.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
  st.SetItemsProcessed(st.iterations() * rows * 10);
}

// W1: 100,000 rows × 10 numbers.
void BM_ReadW1(benchmark::State& st) { read_book(st, 100'000, false); }
BENCHMARK(BM_ReadW1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadMillionRowsSharedStrings(benchmark::State& st) { read_book(st, 1'000'000, true); }
BENCHMARK(BM_ReadMillionRowsSharedStrings)->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident bytes per numeric cell that an opened W1 keeps: the read's workbook is held
// while the process's resident size is taken, after handing free memory back first.
void BM_NumericCellMemoryW1(benchmark::State& st) {
  auto bytes = workbook(100'000, false);
  // Free heap memory is returned to the system first, so that pages the allocator merely keeps do
  // not count as live. The second field of statm is the resident size in pages, turned into bytes
  // by the page size.
  auto resident = [] {
    malloc_trim(0);
    long pages = 0, rss = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
      // A file that cannot be opened or parsed gives a resident size of 0.
      if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
      std::fclose(f);
    }
    return static_cast<double>(rss) * static_cast<double>(sysconf(_SC_PAGESIZE));
  };
  for (auto _ : st) {
    const double before = resident();
    auto r = xlsx::read::read_xlsx(bytes);
    // Taken while the result is still alive; letting go of it earlier would take its cells out of
    // the difference.
    const double after = resident();
    // Divides the growth by the number of cells the sheet really stores, so the sheet's and
    // workbook's own overhead is spread over the cells too.
    if (r) st.counters["bytes_per_cell"] = (after - before) / static_cast<double>(r->first.sheets[0]->cells.len());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_NumericCellMemoryW1)->Unit(benchmark::kMillisecond)->Iterations(1);

// A drawing of 1,000 objects: charts of 2 series, tiny pictures and shapes in turn.
void BM_ReadDrawing1000Objects(benchmark::State& st) {
  auto wb = model::workbook::Workbook::create();
  auto* sheet = wb.sheet_mut(0);
  // Fills A1 to A10, the range that the series of the charts below refer to.
  for (std::uint32_t r = 0; r < 10; ++r) sheet->set_value({r, 0}, core::value::Value(r * 1.5));
  // The image data is just the eight-byte PNG signature, with no picture after it, which keeps
  // image size out of the measurement.
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  for (std::uint32_t i = 0; i < 1'000; ++i) {
    const model::features::Anchor at{{i * 3, 2}, 1, 1, 120, 60};
    // The remainder picks the object: 334 charts (0, 3, up to 999), 333 pictures and 333 shapes.
    if (i % 3 == 0) {
      model::features::Chart c;
      // Since i is a multiple of 3 here and 3 shares no factor with 17, the charts pass through
      // all the values 0 to 16: object 3 gives 3, object 18 gives 1.
      c.kind = static_cast<model::features::ChartKind>(i % 17);
      c.anchor = at;
      c.title = "T";
      model::features::Series a, b;
      a.name = "A";
      a.values = "Sheet1!$A$1:$A$10";
      b.name = "B";
      b.categories = a.values;
      b.values = a.values;
      c.series = {a, b};
      sheet->charts.push_back(std::move(c));
    } else if (i % 3 == 1) {
      model::features::Image img;
      img.anchor = at;
      img.data.assign(png.begin(), png.end());
      img.mime = "image/png";
      sheet->images.push_back(std::move(img));
    } else {
      model::features::Shape sh;
      sh.anchor = at;
      sh.text = "Shape";
      sh.fill = model::style::Color::rgb(0x336699);
      sheet->shapes.push_back(std::move(sh));
    }
  }
  // Saved once through the writer, outside the loop, so the benchmark reads what the writer really
  // produces and times the reading alone.
  auto bytes = xlsx::write::write_xlsx(wb, xlsx::XlsxKind::Xlsx);
  for (auto _ : st) {
    auto r = xlsx::read::read_xlsx(*bytes);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReadDrawing1000Objects)->Unit(benchmark::kMillisecond)->Iterations(10);
// A pivot cache definition of 16,384 fields with 64 shared items each (1,048,576 in all),
// read through the pivot reader from a package.
void BM_ReadPivotCacheDefinition(benchmark::State& st) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<pivotCacheDefinition "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cacheSource type=\"worksheet\">"
      "<worksheetSource ref=\"A1:XFD65\" sheet=\"Data\"/></cacheSource><cacheFields count=\"16384\">";
  for (int f = 0; f < 16'384; ++f) {
    x += "<cacheField name=\"Field " + std::to_string(f) + "\" numFmtId=\"0\"><sharedItems count=\"64\">";
    // Even fields hold numbers and odd ones texts. Field 0 has 0.5, 3.5, 6.5 and so on to 189.5;
    // field 1 has "Text 0" to "Text 63".
    for (int i = 0; i < 64; ++i) x += f % 2 ? "<s v=\"Text " + std::to_string(i) + "\"/>" : "<n v=\"" + std::to_string(i * 3) + ".5\"/>";
    x += "</sharedItems></cacheField>";
  }
  x += "</cacheFields></pivotCacheDefinition>";
  xlsx::package::ZipOut z;
  (void)z.add("xl/pivotCache/pivotCacheDefinition1.xml", x);
  const auto zip = *std::move(z).finish();
  std::size_t items = 0;
  for (auto _ : st) {
    auto pkg = xlsx::package::Package::open(zip);
    xlsx::read::Ctx ctx;
    // The context only points at the package, so the package is declared first and stays alive for
    // the whole pass.
    ctx.package = &*pkg;
    auto cache = xlsx::pivot::read_cache(ctx, "xl/pivotCache/pivotCacheDefinition1.xml", "Data");
    // Reset in each pass so that the counter shows one read's items. It stays 0 if that read
    // fails, which makes a failure visible in the report.
    items = 0;
    if (cache)
      for (const auto& f : cache->fields) items += f.items.size();
    benchmark::DoNotOptimize(cache);
  }
  st.counters["items"] = static_cast<double>(items);
  st.counters["xml_MB"] = static_cast<double>(x.size()) / 1e6;
}
BENCHMARK(BM_ReadPivotCacheDefinition)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// ---- formulas saved without the dynamic-array flag ----

#include "calc/recalc.h"

namespace {

// `rows` rows of a text and a number, with whole-column formulas filled down beside them
// as shared formulas, the way older files store them (about 28 KB deflated for 1,500 rows).
std::vector<std::uint8_t> whole_column_book(int rows) {
  xlsx::package::ZipOut z;
  (void)z.add("_rels/.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>");
  (void)z.add("xl/workbook.xml", "<workbook><sheets><sheet name=\"W\" r:id=\"rId1\"/></sheets></workbook>");
  (void)z.add("xl/_rels/workbook.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
              "</Relationships>");
  std::string s = "<worksheet><sheetData>";
  for (int r = 1; r <= rows; ++r) {
    std::string rn = std::to_string(r);
    s += "<row r=\"" + rn + "\"><c r=\"A" + rn + "\" t=\"str\"><v>k" + rn + "</v></c><c r=\"B" + rn + "\"><v>" + rn +
         "</v></c>";
    // Only the first row holds the formula text and the range it covers; later rows name the group
    // by its si number alone. The ampersands are escaped for XML, so the formula in C reads
    // A:A&"/"&B:B, and its saved value in row 2 is k2/2.
    if (r == 1)
      s += "<c r=\"C1\" t=\"str\"><f t=\"shared\" ref=\"C1:C" + std::to_string(rows) +
           "\" si=\"0\">A:A&amp;\"/\"&amp;B:B</f><v>k1/1</v></c><c r=\"D1\"><f t=\"shared\" ref=\"D1:D" +
           std::to_string(rows) + "\" si=\"1\">B:B*2+C:C</f><v>2</v></c>";
    else
      s += "<c r=\"C" + rn + "\" t=\"str\"><f t=\"shared\" si=\"0\"/><v>k" + rn + "/" + rn + "</v></c><c r=\"D" + rn +
           "\"><f t=\"shared\" si=\"1\"/><v>" + std::to_string(2 * r) + "</v></c>";
    s += "</row>";
  }
  s += "</sheetData></worksheet>";
  (void)z.add("xl/worksheets/sheet1.xml", s);
  return *std::move(z).finish();
}

// Opening: reading the package and the first recalculation.
void BM_OpenLegacyWholeColumnFormulas(benchmark::State& st) {
  auto bytes = whole_column_book(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    auto r = xlsx::read::read_xlsx(bytes);
    // A new calculator for each pass, so no state of an earlier recalculation shortens this one.
    calc::recalc::Calc calc;
    calc.recalc_all(r->first);
    benchmark::DoNotOptimize(r);
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  st.counters["file_KB"] = static_cast<double>(bytes.size()) / 1024.0;
  st.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_OpenLegacyWholeColumnFormulas)->Arg(1500)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- a workbook of lookups (W3's), read without its calculation ----

#include <malloc.h>

#include <algorithm>
#include <fstream>

#include "model/workbook.h"
#include "w3_book.h"
#include "xlsx/write.h"

namespace {

// W3's package: 10,000 table rows and `rows` rows of VLOOKUP and SUMIFS, saved by the writer.
std::vector<std::uint8_t> lookup_book(std::uint32_t rows) {
  // The table's size is fixed and only the number of formula rows varies, so a change of the
  // argument scales the formulas and not the range they search.
  return *xlsx::write::write_xlsx(bench_w3::w3_book(10'000, rows), xlsx::XlsxKind::Xlsx);
}

using bench_w3::status_mib;

// Reading W3's package (cells and formulas), the part of its file.open before the
// calculation; with the peak memory of a read above what the process held live before.
void BM_ReadW3Formulas(benchmark::State& st) {
  auto bytes = lookup_book(static_cast<std::uint32_t>(st.range(0)));
  double peak = 0;
  for (auto _ : st) {
    st.PauseTiming();
    // The order matters: the peak is reset first, then the resident size is taken as the base, and
    // only then does the read run. All of this bookkeeping is kept out of the timing.
    bench_w3::reset_peak_rss();
    const double before = status_mib("VmRSS");
    st.ResumeTiming();
    auto r = xlsx::read::read_xlsx(bytes);
    benchmark::DoNotOptimize(r);
    st.PauseTiming();
    // Read while the workbook is still held, and kept as the largest growth of any pass. A base of
    // 200 MiB and a peak of 500 would give 300.
    peak = std::max(peak, status_mib("VmHWM") - before);
    // Putting an error in place of the workbook frees it while the clock is stopped. Its
    // destruction is thus not timed, and its cells are gone before the next pass takes its base.
    r = std::unexpected(xlsx::IoError::format(""));
    st.ResumeTiming();
  }
  // Two formulas in each row, one VLOOKUP and one SUMIFS: 100,000 rows make 200,000.
  st.counters["formulas"] = 2.0 * static_cast<double>(st.range(0));
  st.counters["read_peak_MiB"] = peak;
}
BENCHMARK(BM_ReadW3Formulas)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
