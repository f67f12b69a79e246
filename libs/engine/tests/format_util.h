#pragma once
// What the formatting tests read back: the style a position shows.
#include "test_util.h"

namespace engine_test {

inline const model::style::Style& style_at(Agent& a, std::string_view cell, std::size_t sheet = 0) {
  return a.wb().styles.get(a.sheet(sheet).style_id(at(cell)));
}

}  // namespace engine_test
