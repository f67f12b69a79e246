// The cell-text limit every import applies.
#include "xlsx/import_limits.h"

#include <unordered_map>
#include <vector>

#include "model/sheet.h"
#include "model/workbook.h"
#include "xlsx/error.h"

namespace xlsx::import {

std::size_t cell_text_length(std::string_view text) noexcept {
  // Fewer bytes than the limit means fewer characters too.
  if (text.size() <= kMaxCellChars) return text.size();
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte that is not a continuation byte starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == kMaxCellChars) return i;
  }
  return text.size();
}

bool cut_cell_text(std::string& text) {
  const std::size_t n = cell_text_length(text);
  if (n == text.size()) return false;
  text.resize(n);
  return true;
}

void cut_long_texts(model::workbook::Workbook& wb, ReadReport& report) {
  using core::value::Value;
  bool cut = false;
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    const auto* sheet = wb.sheet(i);
    if (!sheet) continue;
    // Cells sharing one text share its cut copy as well.
    std::unordered_map<const char*, Value> done;
    std::vector<std::pair<core::addr::CellRef, Value>> found;
    for (const auto item : sheet->cells.iter()) {
      const Value& value = item.cell.value;
      if (!value.is_text()) continue;
      std::string_view t = value.as_text();
      if (t.size() <= kMaxCellChars) continue;
      auto it = done.find(t.data());
      if (it == done.end()) {
        const std::size_t n = cell_text_length(t);
        if (n == t.size()) continue;
        it = done.emplace(t.data(), Value::text(t.substr(0, n))).first;
      }
      found.emplace_back(item.pos, it->second);
    }
    if (found.empty()) continue;
    cut = true;
    std::vector<model::store::ValueWrite> writes;
    writes.reserve(found.size());
    for (const auto& [at, v] : found) writes.push_back({at, &v});
    wb.sheet_mut(i)->cells.write_values(writes);
  }
  if (cut) report.warn(kCutTextWarning);
}

}  // namespace xlsx::import
