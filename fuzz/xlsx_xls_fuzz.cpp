// Legacy workbook import on arbitrary bytes: the compound file, record, formula and
// worksheet readers must stop cleanly with an error or a workbook and its report.
#include <cstddef>
#include <cstdint>
#include <span>

#include "xlsx/xls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  (void)xlsx::xls::is_xls(bytes);
  auto r = xlsx::xls::read_xls(bytes);
  if (r) (void)r->second.warnings.size();
  return 0;
}
