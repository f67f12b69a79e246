#pragma once
// STAND-IN for calc::recalc::Calc until the calculation engine lands: it keeps the
// three entry points the engine calls and evaluates nothing. Remove this file and
// include "calc/recalc.h" instead when merging the calc branch.
#include <cstddef>
#include <utility>
#include <vector>

#include "core/addr.h"

namespace model::workbook {
class Workbook;
}

namespace calc::recalc {

using CellKey = std::pair<std::size_t, core::addr::CellRef>;

class Calc {
 public:
  void recalc_all(model::workbook::Workbook&) {}
  void cells_changed(model::workbook::Workbook&, const std::vector<CellKey>&) {}
  void rebuild(const model::workbook::Workbook&) {}
};

}  // namespace calc::recalc
