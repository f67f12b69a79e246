#pragma once
// Shared pieces of the chart layout tests: a measurer of 0.5 x size per character and
// filters over primitive lists.
#include <string_view>
#include <vector>

#include "chart/prim.h"

namespace chart_test {

// Every character (Unicode scalar value) is half the font size wide; counts its calls.
class FakeMeasure : public chart::Measure {
 public:
  mutable int calls = 0;
  float text_width(std::string_view text, bool, float size) const override {
    ++calls;
    float n = 0;
    for (unsigned char c : text)
      if ((c & 0xC0) != 0x80) n += 1;
    return n * 0.5f * size;
  }
};

template <class T>
std::vector<T> all(const std::vector<chart::Prim>& prims) {
  std::vector<T> out;
  for (const auto& p : prims)
    if (auto* x = std::get_if<T>(&p.v)) out.push_back(*x);
  return out;
}

inline std::vector<std::string> texts(const std::vector<chart::Prim>& prims) {
  std::vector<std::string> out;
  for (const auto& t : all<chart::Prim::Text>(prims)) out.push_back(t.text);
  return out;
}

}  // namespace chart_test
