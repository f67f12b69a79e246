#pragma once
// Shared pieces of the chart layout tests: a measurer of 0.5 x size per character,
// series colours and builders, and filters over primitive lists.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/data.h"
#include "chart/prim.h"

namespace chart_test {

using Vals = std::vector<std::optional<double>>;

// Series colours: two theme-like ones, and a dark red and blue pair.
inline constexpr chart::Color kS = chart::Color::rgb(0x15, 0x60, 0x82), kT = chart::Color::rgb(0xE9, 0x71, 0x32);
inline constexpr chart::Color kA = chart::Color::rgb(200, 40, 40), kB = chart::Color::rgb(40, 40, 200);

inline chart::SeriesData series(Vals v, chart::Color c = kS, std::string name = "S") {
  chart::SeriesData s;
  s.name = std::move(name);
  s.values = std::move(v);
  s.color = c;
  return s;
}

// Data of one series with the given categories.
inline chart::ChartData data_of(Vals v, std::vector<std::string> cats = {}, chart::Color c = kS) {
  chart::ChartData d;
  d.series.push_back(series(std::move(v), c));
  d.categories = std::move(cats);
  return d;
}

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
