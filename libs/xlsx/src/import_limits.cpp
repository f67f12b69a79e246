// The cell-text limit every import applies.
#include "xlsx/import_limits.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "core/pieces.h"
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

namespace {

// Whether any text of the sheet is longer than the limit in bytes. Texts that long are
// rare: a large sheet is looked through in slices of rows side by side first, and only
// a sheet holding one is walked again in order.
bool any_long_text(const model::sheet::Sheet& sheet) {
  using core::addr::kMaxCols;
  using core::addr::kMaxRows;
  constexpr std::uint64_t kParallelCells = 1u << 20;
  constexpr std::uint32_t kSlices = 64;
  std::atomic<bool> found{false};
  auto look = [&](std::uint64_t k, std::uint64_t) {
    if (found.load(std::memory_order_relaxed)) return;
    const std::uint32_t rows = kMaxRows / kSlices;
    const std::uint32_t first = static_cast<std::uint32_t>(k) * rows;
    const core::addr::RangeRef slice{{first, 0}, {first + rows - 1, kMaxCols - 1}};
    for (const auto item : sheet.cells.iter_range(slice)) {
      const core::value::Value& v = item.cell.value;
      if (v.is_text() && v.as_text().size() > kMaxCellChars) {
        found = true;
        return;
      }
    }
  };
  if (sheet.cells.len() < kParallelCells) {
    for (std::uint32_t k = 0; k < kSlices && !found; ++k) look(k, k + 1);
  } else {
    core::pieces::run(kSlices, 1, look);
  }
  return found;
}

}  // namespace

void cut_long_texts(model::workbook::Workbook& wb, ReadReport& report) {
  using core::value::Value;
  bool cut = false;
  for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
    const auto* sheet = wb.sheet(i);
    if (!sheet || !any_long_text(*sheet)) continue;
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
