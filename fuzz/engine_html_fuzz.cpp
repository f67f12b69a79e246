// The HTML clipboard reader takes whatever another program put on the clipboard.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/clipboard_html.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  auto table = engine::clip_html::table_cells(html);
  std::size_t seen = 0;
  for (std::size_t r = 0; r < table.rows(); ++r) {
    std::uint32_t len = table.row_len(r);
    if (len > engine::clip_html::kMaxRowCells + size) __builtin_trap();
    // Every position up to the row's end reads; one past it does not.
    for (std::uint32_t c = 0; c < len && seen < 4096; ++c, ++seen) {
      auto cell = table.cell(r, c);
      if (!cell) __builtin_trap();
      if (cell->num) (void)engine::clip_html::format_for(cell->text, *cell->num);
      (void)engine::clip_html::normalized(cell->text);
    }
    if (table.cell(r, len)) __builtin_trap();
  }
  if (table.memory_bytes() > 1024 + 24 * size) __builtin_trap();
  return 0;
}
