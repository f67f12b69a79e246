// The OpenDocument and binary workbook imports: a million numeric cells each, a table
// whose empty row is repeated to the bottom, and the peak resident size of an import.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "../libs/xlsx/tests/xlsb_writer.h"
#include "xlsx/ods.h"
#include "xlsx/package.h"
#include "xlsx/xlsb.h"

namespace {

// A view of the vector, which must stay alive and unchanged while a reader uses it.
std::span<const std::uint8_t> bytes_of(const std::vector<std::uint8_t>& v) { return {v.data(), v.size()}; }

// Parts are added in the order given, which the callers below rely on for placing the mimetype.
std::vector<std::uint8_t> zipped(const std::vector<std::pair<std::string, std::string>>& parts) {
  xlsx::package::ZipOut z;
  for (const auto& [name, data] : parts) (void)z.add(name, data);
  return *std::move(z).finish();
}

// Ends inside the open table, after its column definition. Whatever is put between this and the
// tail must therefore be complete table rows.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" office:version=\"1.3\">"
    "<office:body><office:spreadsheet><table:table table:name=\"Sheet1\" table:style-name=\"ta1\">"
    "<table:table-column table:style-name=\"co1\" table:number-columns-repeated=\"10\" "
    "table:default-cell-style-name=\"Default\"/>";
const std::string kTail = "</table:table></office:spreadsheet></office:body></office:document-content>";

std::vector<std::uint8_t> ods_of(const std::string& rows) {
  // The mimetype comes first, where the OpenDocument packaging rules expect it.
  return zipped({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", kHead + rows + kTail}});
}

// 100,000 rows of 10 numbers, cells as LibreOffice writes them.
const std::vector<std::uint8_t>& million_ods() {
  // Built at the first call and kept until the process ends, so the returned reference stays valid
  // and repeated runs reuse it. It also stays part of the process's memory.
  static const std::vector<std::uint8_t> pkg = [] {
    std::string rows;
    rows.reserve(170'000'000);
    for (int r = 0; r < 100'000; ++r) {
      rows += "<table:table-row table:style-name=\"ro1\">";
      for (int c = 0; c < 10; ++c) {
        // Each number is written twice, as the value attribute and as the paragraph shown, and
        // both must agree. Row 2, column 3 gives 23.25.
        std::string v = std::to_string(r * 10 + c) + ".25";
        rows += "<table:table-cell table:style-name=\"ce1\" office:value-type=\"float\" office:value=\"" + v +
                "\" calcext:value-type=\"float\"><text:p>" + v + "</text:p></table:table-cell>";
      }
      rows += "</table:table-row>";
    }
    return ods_of(rows);
  }();
  return pkg;
}

void BM_ReadOdsMillionNumbers(benchmark::State& state) {
  // Fetched before the loop, so the building of the package is not timed.
  const auto& pkg = million_ods();
  for (auto _ : state) {
    auto r = xlsx::ods::read_ods(bytes_of(pkg));
    if (!r) state.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["cells"] = 1'000'000;
}
BENCHMARK(BM_ReadOdsMillionNumbers)->Unit(benchmark::kMillisecond)->Iterations(3);

// One row element stands for 1,048,576 rows of 16,384 empty cells, over 17 billion in all. Walking
// them one by one would take far longer than the microseconds this benchmark reports in, so it
// shows whether empty repeats are skipped.
void BM_ReadOdsEmptyRowsToTheBottom(benchmark::State& state) {
  const auto pkg = ods_of(
      "<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell "
      "table:number-columns-repeated=\"16384\"/></table:table-row>");
  for (auto _ : state) {
    auto r = xlsx::ods::read_ods(bytes_of(pkg));
    if (!r) state.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReadOdsEmptyRowsToTheBottom)->Unit(benchmark::kMicrosecond);

// 100,000 rows of 10 cells: RK numbers, reals and shared strings in turn.
const std::vector<std::uint8_t>& million_xlsb() {
  static const std::vector<std::uint8_t> pkg = [] {
    using namespace xlsb_writer;
    // The text cells below store indexes into this list, taken modulo 1,000, so its length and
    // that divisor must change together.
    std::vector<std::string> strings;
    for (int i = 0; i < 1000; ++i) strings.push_back("text " + std::to_string(i));
    std::string data;
    data.reserve(20'000'000);
    for (std::uint32_t r = 0; r < 100'000; ++r) {
      // The row's record comes before its cells, which carry only a column and belong to the row
      // last opened.
      data += row(r, 1);
      for (std::uint32_t c = 0; c < 10; ++c) {
        // The column picks the form: 0, 3, 6 and 9 are integers, 1, 4 and 7 reals, 2, 5 and 8
        // texts. Row 1, column 3 stores 13 as (13 << 2) | 2 = 54, while row 2, column 4 holds the
        // real 3.0.
        if (c % 3 == 0) data += cell(2, c, u32(((r * 10 + c) << 2) | 2));
        else if (c % 3 == 1) data += cell(5, c, f64(r + c * 0.25));
        else data += cell(7, c, u32((r + c) % 1000));
      }
    }
    std::string sheet_part = sheet(data);
    std::string zip = xlsb_writer::package({{"Sheet1", "", 0, sheet_part}}, &strings);
    // Re-deflate the parts as real files are.
    auto stored = xlsx::package::Package::open(
        std::span(reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size()));
    std::vector<std::pair<std::string, std::string>> parts;
    for (std::size_t i = 0; i < stored->entries().size(); ++i) {
      // Each part may unpack to at most 1 GiB. Its bytes are copied into the list under the same
      // name and in the same order, so the new package differs only in how it is packed.
      auto b = stored->read_entry(i, 1u << 30);
      parts.push_back({stored->entries()[i].name, std::string(b->begin(), b->end())});
    }
    return zipped(parts);
  }();
  return pkg;
}

// Gives the peak resident size in kB, or 0 if the field is not found. The prefix is six characters
// long; the number parser skips the blanks after it and stops before the unit.
long vm_hwm_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void BM_ReadXlsbMillionCells(benchmark::State& state) {
  const auto& pkg = million_xlsb();
  for (auto _ : state) {
    auto r = xlsx::xlsb::read_xlsb(bytes_of(pkg));
    if (!r) state.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r);
  }
  // The process's peak: run this benchmark alone (--benchmark_filter=Xlsb) for the import's own.
  state.counters["peak_rss_MB"] = static_cast<double>(vm_hwm_kb()) / 1024.0;
  // The size after compression, in units of 1,048,576 bytes, to set against the peak memory.
  state.counters["package_MB"] = static_cast<double>(pkg.size()) / 1048576.0;
}
BENCHMARK(BM_ReadXlsbMillionCells)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
