#pragma once
// Set-up the pivot command tests share.
#include <cstddef>
#include <string>
#include <string_view>

#include "test_util.h"

namespace pivot_test {

// Five rows of four cells from A1; empty texts leave their cell blank.
inline void put_rows(engine_test::Agent& a, const char* const (&rows)[5][4]) {
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c)
      if (*rows[r][c])
        a.ok("cell.set", {{"cell", std::string(1, char('A' + c)) + std::to_string(r + 1)}, {"input", rows[r][c]}});
}

// A cell's value as the grid shows it: numbers as text, blank as "".
inline std::string text(engine_test::Agent& a, std::string_view cell, std::size_t sheet = 0) {
  auto v = a.value(cell, sheet);
  if (v.is_number()) return core::value::number_to_text(v.as_number());
  if (v.is_empty()) return "";
  return std::string(v.as_text());
}

}  // namespace pivot_test
