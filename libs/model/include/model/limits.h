#pragma once
// Every reader refuses a workbook past these, in the same words: each sheet costs a read,
// each cell memory, and a small file can list many of either.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace model::workbook {

inline constexpr std::size_t kMaxSheets = 4'096;
inline constexpr std::uint64_t kMaxCells = 16'777'216;  // one full 65,536 × 256 grid
inline constexpr std::string_view kTooManySheets = "the workbook has more than 4,096 sheets";
inline constexpr std::string_view kTooManyCells = "the workbook has more than 16,777,216 cells";

}  // namespace model::workbook
