#pragma once
// The extra command module's shared pieces: the hidden-name state store that keeps
// scripts, custom views and the watch list inside the workbook, the checkbox-cell test
// the canvas uses, and what undo and redo carry over.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace model::workbook {
class Workbook;
}

namespace engine::cmd::extra {

// The value stored under `key` (a hidden defined name matched byte for byte, the first
// in list order, any scope); an empty object when there is none or it does not read.
nlohmann::json stash_get(const model::workbook::Workbook& wb, std::string_view key);
// Replaces every name equal to `key` by one hidden workbook-level name at the end of the
// list, whose formula is the value's compact JSON as one string constant.
void stash_set(model::workbook::Workbook& wb, std::string_view key, const nlohmann::json& value);

// Undo and redo leave the watch list and the custom views as they are: the hidden names
// of `before` (the workbook before the step) are carried into `slot` (copied on write).
void keep_watch_list(const model::workbook::Workbook& before, std::shared_ptr<model::workbook::Workbook>& slot);

// Whether the cell's effective number format (its own style, else its row's, else its
// column's) is exactly "checkbox". A sheet index out of range is no checkbox.
bool is_checkbox_cell(const model::workbook::Workbook& wb, std::size_t sheet, std::uint32_t row, std::uint32_t col);

}  // namespace engine::cmd::extra
