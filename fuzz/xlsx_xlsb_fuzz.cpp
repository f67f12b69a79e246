// The binary workbook import on arbitrary bytes: a whole file, one of its part readers,
// or a package whose relationships are the input, must end in a result or an error.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "../libs/xlsx/tests/xlsb_writer.h"
#include "seeds.h"
#include "xlsx/xlsb.h"

namespace {

// A workbook of every cell record, phonetic shared strings, merges and a skipped block;
// each seed is the selector byte and then the bytes.
fuzz_seeds::Seeds xlsb_seeds() {
  using namespace xlsb_writer;
  // Both counts must match the 40 items the loop appends.
  std::string sst = rec(159, u32(40) + u32(40));
  std::vector<std::string> strings;
  for (int i = 0; i < 40; ++i) {
    strings.push_back("text " + std::to_string(i));
    // The flag byte cycles through 0 to 3, and each of its two low bits announces one optional
    // block after the text. Since % binds tighter than &, item 7 gives 3 and gets both blocks,
    // item 6 gives 2 and gets only the "ph" one, and item 4 gets none.
    const std::string flags(1, static_cast<char>(i % 4));
    std::string item = flags + wstr(strings.back());
    if (i % 4 & 1) item += u32(1) + std::string(4, '\0');
    if (i % 4 & 2) item += wstr("ph") + u32(1) + std::string(10, '\0');
    sst += rec(19, item);
  }
  sst += rec(160);
  std::string data;
  for (std::uint32_t r = 0; r < 60; ++r) {
    data += row(r);
    // Ten different record types fill columns 0 to 9 of each row. The shared string index wraps to
    // stay within the 40 items, so row 59 uses 19. The value in column 2 sits above two low flag
    // bits, so row 5 is written as 22.
    data += cell(7, 0, u32(r % 40)) + cell(5, 1, f64(r * 1.5)) + cell(2, 2, u32((r << 2) | 2)) +
            cell(9, 3, f64(r) + fmla()) + cell(8, 4, wstr("cached") + fmla()) + cell(4, 5, std::string(1, r % 2)) +
            cell(3, 6, "\x07") + cell(6, 7, wstr("inline")) + cell(62, 8, std::string(1, '\x01') + wstr("rich") + u32(1) + "rrrr") +
            cell(1, 9, "");
  }
  // One merge stands before the cell data and one after it, so the reader meets merges on both
  // sides of the rows.
  const std::string s1 = rec(129) + merge(0, 1, 10, 11) + rec(35, u32(1)) + rec(5, "x") + rec(36) + rec(145) + data +
                         rec(146) + merge(70, 71, 0, 2) + rec(130);
  const std::string s2 = sheet(row(0) + cell(7, 0, u32(1)));
  const std::string whole = package({{"Data", "", 0, s1}, {"Hidden", "", 1, s2}, {"Module", "", 2, ""}}, &strings, true,
                                    "application/vnd.ms-excel.sheet.binary.macroEnabled.main", sst);
  // Selectors 0 to 3 have a seed each; none starts with 4 or 5, the metadata and relationships
  // cases.
  return {{"whole.xlsb", std::string(1, '\0') + whole},
          {"sheet.bin", std::string(1, '\1') + s1},
          {"workbook.bin", std::string(1, '\2') + workbook_part({{"A", "rId1", 0, ""}, {"B", "rId2", 1, ""}}, true)},
          {"strings.bin", std::string(1, '\3') + sst}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace xlsb_writer;
  fuzz_seeds::write_once(xlsb_seeds);
  if (size == 0) return 0;
  // A view into the input, without its selector; text is a copy of the same bytes for the case
  // that builds a package.
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());
  // The report and totals are new for each input, so one run cannot affect the next and a failing
  // input can be replayed alone.
  xlsx::ReadReport report;
  xlsx::xlsb::Totals totals;
  // With two strings, indexes 0 and 1 resolve and a higher one in the input is out of range.
  const std::vector<core::value::Text> strings = {core::value::Text("a"), core::value::Text("b")};
  // Byte 9 picks shared_strings, since 9 % 6 is 3. The part readers get the bytes directly, with
  // no ZIP container to get through first.
  switch (data[0] % 6) {
    case 0: {
      auto r = xlsx::xlsb::read_xlsb(rest);
      if (r) (void)r->second.warnings.size();
      (void)xlsx::xlsb::is_xlsb(rest);
      break;
    }
    case 1: (void)xlsx::xlsb::worksheet(rest, "S", strings, totals, report); break;
    case 2: {
      auto wb = model::workbook::Workbook::create();
      (void)xlsx::xlsb::workbook(rest, wb, report);
      break;
    }
    case 3: (void)xlsx::xlsb::shared_strings(rest, totals, report); break;
    case 4: (void)xlsx::xlsb::metadata(rest, xlsx::xlsb::kRelationshipsNs, "Relationships"); break;
    // Only the workbook's relationships come from the input. The workbook part names its sheet by
    // rId1, so sheet1.bin is reached only when the input maps that id to it.
    default: {
      std::string file = xlsx_fixtures::zip(
          {{"[Content_Types].xml",
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-excel.worksheet\"/>"
            "<Override PartName=\"/xl/workbook.bin\" ContentType=\"application/vnd.ms-excel.main\"/></Types>"},
           {"_rels/.rels", rels_xml({{"r", {"officeDocument", "xl/workbook.bin"}}})},
           {"xl/workbook.bin", workbook_part({{"S", "rId1", 0, ""}})},
           {"xl/_rels/workbook.bin.rels", text},
           {"xl/worksheets/sheet1.bin", sheet(row(0) + cell(5, 0, f64(1)))}});
      auto r = xlsx::xlsb::read_xlsb(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
      if (r) (void)r->second.warnings.size();
      break;
    }
  }
  return 0;
}
