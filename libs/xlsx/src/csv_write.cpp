// Writing one sheet as delimited text.
#include <algorithm>
#include <vector>

#include "core/text.h"
#include "model/sheet.h"
#include "xlsx/csv.h"

namespace xlsx::csv {

namespace {
namespace csv_write_detail {

bool needs_quotes(std::string_view text, std::string_view delimiter) {
  for (char c : text)
    if (c == '"' || c == '\n' || c == '\r') return true;
  return text.find(delimiter) != std::string_view::npos;
}

void append_field(std::string& out, std::string_view text, std::string_view delimiter) {
  if (needs_quotes(text, delimiter))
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

std::string write_csv(const model::sheet::Sheet& sheet, std::uint8_t delimiter, CellText text, const void* context) {
  using namespace csv_write_detail;
  std::string delim;
  core::text::append_utf8(delim, delimiter == 0 ? U',' : static_cast<char32_t>(delimiter));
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
      append_field(out, cell, delim);
    }
    append_repeat(out, delim, c1 - pos);
    out += "\r\n";
    if (r == used->end.row) break;
  }
  return out;
}

}  // namespace xlsx::csv
