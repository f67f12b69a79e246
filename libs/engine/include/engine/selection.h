#pragma once
// What the user has selected on a document's active sheet, its A1 text, and the
// sheet geometry the selection commands share: growing over merges, the current
// region around a cell and the Ctrl+arrow jump.
#include <cstdint>
#include <string>
#include <vector>

#include "core/addr.h"

namespace model::sheet {
class Sheet;
}

namespace engine::selection {

using core::addr::CellRef;
using core::addr::RangeRef;

struct Selection {
  std::vector<RangeRef> ranges{RangeRef{}};  // A1 by default
  CellRef active;
  CellRef anchor;

  // One cell as the only range, the active cell and the anchor.
  static Selection at(CellRef cell) { return Selection{{RangeRef::cell(cell)}, cell, cell}; }
  // The ranges' A1 texts joined by ",".
  std::string a1() const;
  // Grows every range over the merged areas it touches; active and anchor stay.
  void expand_merges(const model::sheet::Sheet& sheet);

  friend bool operator==(const Selection&, const Selection&) = default;
};

// The data block around a cell, bordered by a ring of unoccupied positions.
RangeRef current_region(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col);
// Where a Ctrl+arrow move from `from` in the direction (dr, dc) ends.
CellRef jump(const model::sheet::Sheet& sheet, CellRef from, std::int64_t dr, std::int64_t dc);

}  // namespace engine::selection
