#pragma once
// The key of a cell across a workbook, kept apart so that callers listing changed cells
// can hand their list to the calculation as it is.
#include <compare>
#include <cstddef>

#include "core/addr.h"

namespace calc::recalc {

// A formula cell or a referenced cell: sheet index and position. Ordered by sheet, row, column.
struct CellKey {
  std::size_t sheet = 0;
  core::addr::CellRef cell;
  friend bool operator==(const CellKey&, const CellKey&) = default;
  friend auto operator<=>(const CellKey& a, const CellKey& b) {
    if (auto c = a.sheet <=> b.sheet; c != 0) return c;
    return a.cell <=> b.cell;
  }
};

}  // namespace calc::recalc
