#pragma once
// What the page grid borrows from pagination. Private to the engine.
#include <optional>

#include "engine/paper.h"

namespace engine::paper {

// layout_sheet, with the bands and pages cut only when `paged` or when fitting needs them.
std::optional<SheetLayout> layout_of(const model::workbook::Workbook& wb, std::size_t index, const PrintOptions& run,
                                     const PrintOptions& per_sheet, bool paged);

}  // namespace engine::paper
