// The OpenDocument import on arbitrary bytes: a whole file, or content.xml or the
// manifest inside a valid package, must end in a workbook or an error, within limits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "../libs/xlsx/tests/package_fixtures.h"
#include "xlsx/ods.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string mime = "application/vnd.oasis.opendocument.spreadsheet";
  std::string file;
  switch (data[0] % 3) {
    case 0: file = rest; break;
    case 1: file = xlsx_fixtures::zip({{"mimetype", mime}, {"content.xml", rest}}); break;
    default:
      file = xlsx_fixtures::zip({{"mimetype", mime}, {"META-INF/manifest.xml", rest}, {"content.xml", "<x/>"}});
      break;
  }
  auto r = xlsx::ods::read_ods(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  if (r) (void)r->second.warnings.size();
  (void)xlsx::ods::has_mimetype(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  return 0;
}
