#pragma once
// Cells as HTML: the styled table fragment for the clipboard's HTML flavour (bounded,
// may be refused) and the web page of a whole sheet (the HTML export). Both carry the
// displayed texts only, never numeric attributes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/addr.h"

namespace model::workbook {
class Workbook;
}

namespace engine::io {

using core::addr::RangeRef;

// The fragment's sink: one growing text that refuses any write past 4 MiB.
class ClipboardHtml {
 public:
  static constexpr std::size_t kCap = 4'194'304;
  // False (and nothing written) when the text would pass the cap.
  bool write_str(std::string_view s);
  bool write_char(char32_t cp);
  const std::string& text() const noexcept { return text_; }
  std::string take() noexcept { return std::move(text_); }

 private:
  std::string text_;
};

// The clipboard fragment of a range, or nothing when it is refused (text copy longer
// than 4 MiB, more than 10,000 cells, a fragment past 4 MiB, no such sheet).
std::optional<std::string> range_html(const model::workbook::Workbook& wb, std::size_t sheet, RangeRef range,
                                      std::size_t text_len);
// Text files (delimited text, web pages) are refused past this many bytes (1 GiB).
inline constexpr std::uint64_t kMaxTextFileBytes = 1'073'741'824;

// The web page of a sheet; empty when the sheet index is out of range; nothing once the
// page would pass max_bytes (it stops there, without building the rest).
std::optional<std::string> to_html(const model::workbook::Workbook& wb, std::size_t sheet,
                                   std::uint64_t max_bytes = kMaxTextFileBytes);
// The inline style declarations of one cell.
std::string html_cell_css(const model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row,
                          std::uint32_t col);
// HTML escaping of the web page (line breaks and apostrophes kept).
std::string esc(std::string_view text);

}  // namespace engine::io
