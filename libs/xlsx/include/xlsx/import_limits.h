#pragma once
#include <cstdint>

// Budgets shared by the imports of other formats (xls, xlsb, ods). They bound expansion
// and hostile counts while still opening what the same data as xlsx opens.
namespace xlsx::import {

inline constexpr std::uint64_t kMaxCells = 16'777'216;          // one full 65,536 × 256 grid
inline constexpr std::uint64_t kMaxUniqueStrings = 16'777'216;
inline constexpr std::uint64_t kMaxTextBytes = 268'435'456;     // 256 MiB of decoded UTF-8

}  // namespace xlsx::import
