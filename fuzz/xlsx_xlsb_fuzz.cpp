// The binary workbook import on arbitrary bytes: a whole file, one of its part readers,
// or a package whose relationships are the input, must end in a result or an error.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "../libs/xlsx/tests/xlsb_writer.h"
#include "xlsx/xlsb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace xlsb_writer;
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());
  xlsx::ReadReport report;
  xlsx::xlsb::Totals totals;
  const std::vector<core::value::Text> strings = {core::value::Text("a"), core::value::Text("b")};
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
