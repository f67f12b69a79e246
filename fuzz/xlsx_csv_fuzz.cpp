// The delimited-text reader takes any file a user opens: every input must read
// (or fail with the one delimiter conflict) within the sheet's bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/workbook.h"
#include "xlsx/csv.h"
#include "xlsx/sniff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick the options; the rest is the file.
  xlsx::csv::CsvOptions opts{static_cast<std::uint8_t>(data[0] & 1), static_cast<std::uint8_t>(data[0] >> 1 & 1),
                             static_cast<std::uint8_t>(data[0] & 4 ? data[1] : 0),
                             static_cast<std::uint8_t>(data[0] & 8 ? data[1] ^ 0x55 : 0)};
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  (void)xlsx::sniff(text);
  auto wb = xlsx::csv::read_csv(text, opts);
  if (!wb) return 0;
  if (wb->sheets.size() != 1 || !wb->csv_delimiter) __builtin_trap();
  const auto& cells = wb->sheets[0]->cells;
  // Every cell comes from a non-empty field: never more cells than bytes.
  if (cells.len() > text.size()) __builtin_trap();
  if (auto used = cells.used_range(); used && (used->end.row >= xlsx::csv::kMaxRows || used->end.col >= xlsx::csv::kMaxCols))
    __builtin_trap();
  // The decoded text is valid UTF-8 however the bytes were broken: decoding it again
  // changes nothing (but for a byte-order mark that was part of the text).
  std::string decoded = xlsx::csv::decode_text(text);
  if (!decoded.starts_with("\xEF\xBB\xBF") && xlsx::csv::decode_text(decoded) != decoded) __builtin_trap();
  return 0;
}
