#pragma once
// Checkbox cells: what the canvas and the checkbox commands test a cell with.
#include <cstddef>
#include <cstdint>

namespace model::workbook {
class Workbook;
}

namespace engine::cmd::extra {

// Whether the cell's effective number format (its own style, else its row's, else its
// column's) is exactly "checkbox". A sheet index out of range is no checkbox.
bool is_checkbox_cell(const model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row, std::uint32_t col);

}  // namespace engine::cmd::extra
