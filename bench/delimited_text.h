#pragma once
// The delimited text the file benchmarks open: rows x 10 fields of numbers, dates, texts
// and amounts, about 105 bytes a row.
#include <cstdint>
#include <fmt/format.h>
#include <iterator>
#include <string>

namespace bench_text {

inline std::string delimited(std::uint32_t rows) {
  std::string text;
  text.reserve(static_cast<std::size_t>(rows) * 104);
  for (std::uint32_t r = 0; r < rows; ++r) {
    fmt::format_to(std::back_inserter(text), "{},{}.{:02},{}/{}/20{:02},product item {:08},{},{:.3f},Region {},{}%,{},free text note number {}\r\n",
                   r, r % 100000, r % 100, r % 12 + 1, r % 28 + 1, r % 30, r, (r * 7) % 1000, r * 0.001, r % 17,
                   r % 100, r % 3 ? "TRUE" : "east", r % 997);
  }
  return text;
}

}  // namespace bench_text
