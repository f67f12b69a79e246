// Whole-workbook reading on arbitrary bytes: the package, workbook, styles, theme and
// worksheet readers must stop cleanly with an error or a workbook and its report.
#include <cstddef>
#include <cstdint>
#include <span>

#include "xlsx/read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = xlsx::read::read_xlsx(std::span<const std::uint8_t>(data, size));
  if (r) (void)r->second.warnings.size();
  return 0;
}
