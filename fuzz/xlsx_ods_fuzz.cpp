// The OpenDocument import on arbitrary bytes: a whole file (package or flat document),
// or content.xml or the manifest inside a valid package, must end in a workbook or an error, within limits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "../libs/xlsx/tests/package_fixtures.h"
#include "seeds.h"
#include "xlsx/ods.h"

namespace {

// Shared by the content.xml root and the flat document root. Each piece but the last ends in a
// space to keep the attributes apart, so anything appended after the list must bring its own
// leading space, as office:mimetype does.
constexpr const char* kNamespaces =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\"";

// Tables with every value type, repeats, spans, row groups and paragraph markup.
std::string spreadsheet() {
  std::string t = "<table:table table:name=\"Data\"><table:table-column table:number-columns-repeated=\"6\"/>";
  t += "<table:table-header-rows><table:table-row><table:table-cell office:value-type=\"string\"><text:p>Name</text:p>"
       "</table:table-cell><table:table-cell><text:p>Value</text:p></table:table-cell></table:table-row>"
       "</table:table-header-rows>";
  // Each row holds nine cells, counting the covered one, and then 1000 empty ones from a single
  // repeat, far past the six columns declared above. The stored number and the formula disagree on
  // purpose of neither: row 7 stores 7.5 beside of:=1+7, so a kept value can be told from a
  // calculated one.
  for (int r = 0; r < 40; ++r) {
    const std::string n = std::to_string(r);
    t += "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>row <text:span>" + n +
         "</text:span><text:s text:c=\"2\"/>x</text:p><text:p>two<text:tab/>3<text:line-break/></text:p></table:table-cell>"
         "<table:table-cell office:value-type=\"float\" office:value=\"" + n + ".5\" table:formula=\"of:=1+" + n +
         "\"><text:p>" + n + ".5</text:p></table:table-cell>"
         "<table:table-cell office:value-type=\"percentage\" office:value=\"0.125\"/>"
         "<table:table-cell office:value-type=\"date\" office:date-value=\"2020-02-29T13:45:30.5\"/>"
         "<table:table-cell office:value-type=\"time\" office:time-value=\"PT36H\"/>"
         "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
         "<table:table-cell calcext:value-type=\"error\" office:value-type=\"float\" office:value=\"0\" "
         "table:formula=\"of:=1/0\"><text:p>#DIV/0!</text:p></table:table-cell>"
         "<table:table-cell table:number-columns-spanned=\"2\" office:value-type=\"currency\" office:value=\"3\"/>"
         "<table:covered-table-cell/><table:table-cell table:number-columns-repeated=\"1000\"/></table:table-row>";
  }
  // The repeats keep the text short while the table becomes huge: 1 header row, 40 data rows, 3
  // grouped rows and 1048000 empty ones make 1048044, still under the 1048576 rows of an Excel
  // sheet, and 16384 is its full width. A reader that expanded the last row cell by cell would
  // visit about 17 billion empty cells.
  t += "<table:table-row-group><table:table-row table:number-rows-repeated=\"3\"><table:table-cell "
       "office:value-type=\"float\" office:value=\"1e3\" table:number-columns-repeated=\"3\"/></table:table-row>"
       "</table:table-row-group><table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
       "table:number-columns-repeated=\"16384\"/></table:table-row></table:table>";
  // The second table has neither rows nor columns, and its name carries literal apostrophes, the
  // character that also quotes sheet names in references.
  return "<office:spreadsheet>" + t + "<table:table table:name=\"'Second'\"/></office:spreadsheet>";
}

// Builds one spreadsheet body into both a package and a flat document. Each seed starts with the
// selector byte that the entry point takes modulo 3, so the order of the cases there and the bytes
// here must change together.
fuzz_seeds::Seeds ods_seeds() {
  const std::string mime = "application/vnd.oasis.opendocument.spreadsheet";
  const std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content " +
                              std::string(kNamespaces) + "><office:body>" + spreadsheet() +
                              "</office:body></office:document-content>";
  const std::string manifest =
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"" + mime + "\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>";
  const std::string flat = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document " + std::string(kNamespaces) +
                           " office:mimetype=\"" + mime + "\"><office:meta/><office:body>" + spreadsheet() +
                           "</office:body></office:document>";
  const std::string whole =
      xlsx_fixtures::zip({{"mimetype", mime}, {"META-INF/manifest.xml", manifest}, {"content.xml", content}});
  // The count-and-character constructor is needed for the zero selector: a plain "\0" literal
  // would convert to an empty string and the seed would lose its first byte. The package and the
  // flat file share selector 0 because both are whole files.
  return {{"whole.ods", std::string(1, '\0') + whole},
          {"flat.fods", std::string(1, '\0') + flat},
          {"content.xml", std::string(1, '\1') + content},
          {"manifest.xml", std::string(1, '\2') + manifest}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_seeds::write_once(ods_seeds);
  // Without a first byte there is no selector, and size - 1 below would wrap around to a huge
  // length.
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string mime = "application/vnd.oasis.opendocument.spreadsheet";
  std::string file;
  // Every byte value maps to a case: 0, 3 and 6 give a whole file, 4 gives content.xml, 5 the
  // manifest. A bare ZIP file without a selector starts with 'P', which is 80, and so lands in the
  // manifest case.
  switch (data[0] % 3) {
    case 0: file = rest; break;
    // This package has no manifest entry, so the input is the only XML in it.
    case 1: file = xlsx_fixtures::zip({{"mimetype", mime}, {"content.xml", rest}}); break;
    default:
      // The content is a fixed, tiny element, so only the manifest varies between inputs of this
      // case.
      file = xlsx_fixtures::zip({{"mimetype", mime}, {"META-INF/manifest.xml", rest}, {"content.xml", "<x/>"}});
      break;
  }
  // The span does not own its bytes, so file has to outlive both calls that read it.
  auto r = xlsx::ods::read_ods(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  if (r) (void)r->second.warnings.size();
  (void)xlsx::ods::has_mimetype(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  return 0;
}
