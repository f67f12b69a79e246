#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "model/limits.h"

namespace model::workbook {
class Workbook;
}

namespace xlsx {
struct ReadReport;
}

// Budgets shared by the imports of other formats (xls, xlsb, ods). They bound expansion
// and hostile counts while still opening what the same data as xlsx opens.
namespace xlsx::import {

inline constexpr std::uint64_t kMaxCells = model::workbook::kMaxCells;
inline constexpr std::uint64_t kMaxUniqueStrings = 16'777'216;
inline constexpr std::uint64_t kMaxTextBytes = 268'435'456;     // 256 MiB of decoded UTF-8

// A cell holds at most this many characters; every import cuts longer texts.
inline constexpr std::size_t kMaxCellChars = 32'767;
inline constexpr std::string_view kCutTextWarning =
    "texts longer than 32,767 characters were cut to their first 32,767 characters";

// The byte length of the first kMaxCellChars characters (code points) of UTF-8 text,
// or the whole length when it is not longer.
std::size_t cell_text_length(std::string_view text) noexcept;
// Cuts the text to kMaxCellChars characters; true when it was longer.
bool cut_cell_text(std::string& text);
// For readers that do not cut as they read: cuts every longer text value in the workbook
// (one cut copy per shared text) and adds kCutTextWarning once when any was cut.
void cut_long_texts(model::workbook::Workbook& wb, ReadReport& report);

}  // namespace xlsx::import
