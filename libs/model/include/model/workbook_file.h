#pragma once
// The program's own workbook file (qvjson/json): whole-file read and write.
#include <expected>
#include <string>
#include <string_view>

#include "model/workbook.h"

namespace model::workbook_file {

// Reads a whole workbook file. The error text is the reader's message with its
// position ("… at line L column C"), or for a workbook past the limits every reader keeps,
// `workbook::kTooManySheets` or `workbook::kTooManyCells` alone.
std::expected<workbook::Workbook, std::string> read(std::string_view bytes);

// The complete pretty-printed file content, or a message naming what cannot be written.
std::expected<std::string, std::string> write(const workbook::Workbook& wb);

}  // namespace model::workbook_file
