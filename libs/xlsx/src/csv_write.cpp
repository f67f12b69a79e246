// Writing one sheet as delimited text.
#include <algorithm>
#include <array>
#include <vector>

#include "core/text.h"
#include "model/sheet.h"
#include "xlsx/csv.h"

namespace xlsx::csv {

namespace {
namespace csv_write_detail {

constexpr std::uint32_t kSampleRows = 1000;
constexpr std::uint64_t kMaxReserve = std::uint64_t{1} << 32;

// The bytes that may call for quotes: the double quote, the line breaks and the
// delimiter's first byte (its whole form is checked where that byte is met).
struct QuoteTest {
  std::array<bool, 256> special{};
  std::string_view delimiter;

  explicit QuoteTest(std::string_view delim) : delimiter(delim) {
    special['"'] = special['\n'] = special['\r'] = true;
    special[static_cast<unsigned char>(delim[0])] = true;
  }
  bool needs_quotes(std::string_view text) const {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!special[static_cast<unsigned char>(text[i])]) continue;
      char c = text[i];
      if (c == '"' || c == '\n' || c == '\r' || text.substr(i).starts_with(delimiter)) return true;
    }
    return false;
  }
};

void append_field(std::string& out, std::string_view text, const QuoteTest& test) {
  if (test.needs_quotes(text))
    append_quoted(out, text);
  else
    out += text;
}

void append_repeat(std::string& out, std::string_view piece, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) out += piece;
}

}  // namespace csv_write_detail
}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string too_much_text(std::uint64_t max_bytes) {
  constexpr std::uint64_t kMiB = 1 << 20, kGiB = 1 << 30;
  std::string size = max_bytes >= kGiB && max_bytes % kGiB == 0   ? std::to_string(max_bytes / kGiB) + " GB"
                     : max_bytes >= kMiB && max_bytes % kMiB == 0 ? std::to_string(max_bytes / kMiB) + " MB"
                                                                  : std::to_string(max_bytes) + " bytes";
  return "the text comes to more than " + size;
}

std::expected<std::string, IoError> write_csv(const model::sheet::Sheet& sheet, std::uint8_t delimiter, CellText text,
                                              const void* context, std::uint64_t max_bytes) {
  using namespace csv_write_detail;
  std::string delim;
  core::text::append_utf8(delim, delimiter == 0 ? U',' : static_cast<char32_t>(delimiter));
  const QuoteTest test(delim);
  std::string out;
  auto used = sheet.used_range();
  if (!used) return out;
  const std::uint32_t c0 = used->start.col, c1 = used->end.col;
  std::vector<std::uint32_t> cols;  // the row's positions that may show something
  std::string cell;
  for (std::uint32_t r = used->start.row;; ++r) {
    cols.clear();
    for (const auto& e : sheet.cells.row(r, c0, c1)) cols.push_back(e.col);
    if (!sheet.spill_values.empty()) {
      std::size_t stored = cols.size();
      for (auto it = sheet.spill_values.lower_bound({r, c0}); it != sheet.spill_values.end(); ++it) {
        if (it->first.row != r || it->first.col > c1) break;
        cols.push_back(it->first.col);
      }
      if (cols.size() > stored) {
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
      }
    }
    std::uint32_t pos = c0;
    for (std::uint32_t c : cols) {
      append_repeat(out, delim, c - pos);
      pos = c;
      cell.clear();
      text(context, r, c, cell);
      append_field(out, cell, test);
      if (out.size() > max_bytes) return std::unexpected(IoError::too_large(too_much_text(max_bytes)));
    }
    append_repeat(out, delim, c1 - pos);
    out += "\r\n";
    if (out.size() > max_bytes) return std::unexpected(IoError::too_large(too_much_text(max_bytes)));
    if (r == used->end.row) break;
    // Once the first rows show the typical length, room for the rest is made at once.
    if (r - used->start.row == kSampleRows) {
      std::uint64_t rows = std::uint64_t{used->end.row} - used->start.row + 1;
      out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(out.size() / (kSampleRows + 1) * rows * 9 / 8,
                                                                   std::min(kMaxReserve, max_bytes))));
    }
  }
  return out;
}

}  // namespace xlsx::csv
