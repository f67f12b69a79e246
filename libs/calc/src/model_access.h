#pragma once
// The calculation engine's window on the workbook model: every read and write of
// sheets, cells, names and spill maps goes through these few helpers, so the rest of
// the engine does not depend on how the model lays its records out.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/addr.h"
#include "core/date.h"
#include "core/value.h"
#include "model/cell.h"
#include "model/features.h"
#include "model/store.h"
#include "model/style.h"

#include "model/sheet.h"
#include "model/workbook.h"

namespace calc::wb {

using Workbook = model::workbook::Workbook;
using Sheet = model::sheet::Sheet;

inline std::size_t sheet_count(const Workbook& w) { return w.sheets.size(); }
inline const Sheet* sheet(const Workbook& w, std::size_t i) { return i < w.sheets.size() ? w.sheets[i].get() : nullptr; }
inline Sheet* sheet_mut(Workbook& w, std::size_t i) {
  return w.sheet_mut(i);
}
inline bool is1904(const Workbook& w) { return w.date_system == core::date::DateSystem::D1904; }
inline std::optional<std::size_t> sheet_index(const Workbook& w, std::string_view name) { return w.sheet_index(name); }
inline std::string_view sheet_name(const Workbook& w, std::size_t i) { return w.sheets[i]->name; }

}  // namespace calc::wb
