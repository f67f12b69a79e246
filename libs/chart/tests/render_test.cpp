#include "chart/render.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using chart::Color;
using chart::Prim;
using chart::Stroke;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr Color kRed = Color::rgb(255, 0, 0);

TEST(Finalize, DropsWhatCannotBePainted) {
  struct Case {
    const char* what;
    Prim prim;
  } cases[] = {
      {"rect with NaN", {Prim::Rect{kNan, 0, 10, 10}}},
      {"rect outside", {Prim::Rect{120, 10, 10, 10}}},
      {"rect without area", {Prim::Rect{10, 10, 0, 10}}},
      {"polyline of one point", {Prim::Polyline{{{1, 1}}, kRed}}},
      {"polyline with NaN width", {Prim::Polyline{{{1, 1}, {5, 5}}, kRed, kNan}}},
      {"polyline with NaN point", {Prim::Polyline{{{1, 1}, {kNan, 5}}, kRed}}},
      {"polygon of two points", {Prim::Polygon{{{1, 1}, {5, 5}}, kRed}}},
      {"wedge with NaN angle", {Prim::Wedge{50, 50, 10, 0, 0, kNan, kRed}}},
      {"wedge on the edge", {Prim::Wedge{0, 50, 10, 0, 0, 1, kRed}}},
      {"circle with NaN radius", {Prim::Circle{50, 50, kNan, kRed}}},
      {"circle outside", {Prim::Circle{-5, 50, 3, kRed}}},
      {"empty text", {Prim::Text{"", 10, 10}}},
      {"text with NaN angle", {Prim::Text{"a", 10, 10, 10, kRed, kNan}}},
  };
  for (const auto& c : cases) EXPECT_TRUE(chart::render::finalize({c.prim}, 100, 100).empty()) << c.what;
}

TEST(Finalize, ClipsToTheBox) {
  struct Case {
    const char* what;
    Prim in, out;
  } cases[] = {
      {"bar past the top", {Prim::Rect{10, -20, 5, 70}}, {Prim::Rect{10, 0, 5, 50}}},
      {"negative size normalised", {Prim::Rect{30, 30, -10, -10}}, {Prim::Rect{20, 20, 10, 10}}},
      {"radius held to half the side", {Prim::Rect{0, 0, 10, 4, 9}}, {Prim::Rect{0, 0, 10, 4, 2}}},
      {"NaN radius", {Prim::Rect{0, 0, 10, 4, kNan}}, {Prim::Rect{0, 0, 10, 4, 0}}},
      {"outline width capped", {Prim::Rect{0, 0, 10, 10, 0, kRed, Stroke{kRed, 80}}},
       {Prim::Rect{0, 0, 10, 10, 0, kRed, Stroke{kRed, 50}}}},
      {"zero-width outline dropped", {Prim::Rect{0, 0, 10, 10, 0, kRed, Stroke{kRed, 0}}},
       {Prim::Rect{0, 0, 10, 10, 0, kRed}}},
      {"circle near the edge", {Prim::Circle{98, 50, 5, kRed}}, {Prim::Circle{98, 50, 2, kRed}}},
      {"wedge near the edge", {Prim::Wedge{96, 50, 30, 2, 0, 1, kRed}}, {Prim::Wedge{96, 50, 4, 2, 0, 1, kRed}}},
      {"ring inner held to the radius", {Prim::Wedge{50, 50, 10, 40, 0, 1, kRed}},
       {Prim::Wedge{50, 50, 10, 10, 0, 1, kRed}}},
      {"polyline points and width", {Prim::Polyline{{{-5, 5}, {200, 120}}, kRed, 0.01f}},
       {Prim::Polyline{{{0, 5}, {100, 100}}, kRed, 0.1f}}},
      {"polygon outline NaN", {Prim::Polygon{{{1, 1}, {5, 1}, {5, 5}}, kRed, Stroke{kRed, kNan}}},
       {Prim::Polygon{{{1, 1}, {5, 1}, {5, 5}}, kRed}}},
      {"text anchor and size", {Prim::Text{"a", -3, 130, 500}}, {Prim::Text{"a", 0, 100, 200}}},
  };
  for (const auto& c : cases) {
    auto out = chart::render::finalize({c.in}, 100, 100);
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0], c.out) << c.what;
  }
}

TEST(Finalize, KeepsOrder) {
  std::vector<Prim> in{{Prim::Text{"b", 1, 1}}, {Prim::Rect{kNan, 0, 1, 1}}, {Prim::Circle{5, 5, 1, kRed}}};
  auto out = chart::render::finalize(in, 10, 10);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[1], in[2]);
}

TEST(SanitizeVals, NonFiniteBecomeAbsentAndHugeAreClamped) {
  std::vector<std::optional<double>> in{1.5, std::nullopt, std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN(), 1e308, -1e308};
  auto out = chart::render::sanitize_vals(in);
  std::vector<std::optional<double>> want{1.5, std::nullopt, std::nullopt, std::nullopt, 1e300, -1e300};
  EXPECT_EQ(out, want);
}

}  // namespace
