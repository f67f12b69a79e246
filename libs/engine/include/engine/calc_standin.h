#pragma once
// STAND-IN for calc::recalc::Calc until the calculation engine lands: it keeps the
// three entry points the engine calls and evaluates nothing. Remove this file and
// include "calc/recalc.h" instead when merging the calc branch.
#include <cstddef>
#include <utility>
#include <vector>

#include <string_view>

#include "core/addr.h"
#include "core/value.h"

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

// Evaluates nothing: every formula reads as #NAME? until the real evaluator lands.
inline core::value::Value evaluate(const model::workbook::Workbook&, std::size_t, core::addr::CellRef, std::string_view) {
  return core::value::Value(core::value::CellError::Name);
}

inline constexpr bool kStandIn = true;

}  // namespace calc::recalc
