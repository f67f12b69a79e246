// The workbook file reader on arbitrary bytes: it must never crash, and whatever it
// reads must save and read back to the very same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/workbook_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto wb = model::workbook_file::read(bytes);
  if (!wb) return 0;
  auto first = model::workbook_file::write(*wb);
  if (!first) std::abort();
  auto again = model::workbook_file::read(*first);
  if (!again) std::abort();
  auto second = model::workbook_file::write(*again);
  if (!second || *second != *first) std::abort();
  return 0;
}
