/*
 * Feeds JSON values to color_param and compares the optional colour that comes back. An empty
 * result means that the value gives no colour, which differs from the automatic colour that words
 * such as "None" ask for.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"

namespace {

using model::style::Color;
using nlohmann::json;

struct ColorCase {
  const char* param;  // JSON text, or null for an absent key
  std::optional<Color> want;
};

TEST(ColorParam, Forms) {
  // Tints are kept in thousandths, cut to whole numbers and limited: -0.25 becomes -250, 0.3333
  // becomes 333 and 2 becomes 1000. A tint that isn't a number counts as 0, but a theme must be a
  // JSON integer, so 4.0 and "4" give nothing.
  const ColorCase cases[] = {
      {nullptr, std::nullopt},
      {R"("AUTO")", Color::automatic()},
      {R"("None")", Color::automatic()},
      {R"("Automatic")", Color::automatic()},
      {R"("transparent")", std::nullopt},
      {R"("  #ff8000 ")", Color::rgb(0xFF8000)},
      {R"("##FF8000")", Color::rgb(0xFF8000)},
      {R"("80FF8000")", Color::rgb(0xFF8000)},
      {R"("FFF")", std::nullopt},
      {R"({"theme": 4})", Color::theme(4, 0)},
      {R"({"theme": 4, "tint": -0.25})", Color::theme(4, -250)},
      {R"({"theme": 4, "tint": 0.3333})", Color::theme(4, 333)},
      {R"({"theme": 4, "tint": 2})", Color::theme(4, 1000)},
      {R"({"theme": 4, "tint": "x"})", Color::theme(4, 0)},
      {R"({"theme": 30})", Color::theme(11, 0)},
      {R"({"theme": 256})", Color::theme(0, 0)},
      {R"({"theme": -1})", std::nullopt},
      {R"({"theme": 4.0})", std::nullopt},
      {R"({"theme": "4"})", std::nullopt},
      {R"({"tint": 0.5})", std::nullopt},
      {"12", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    json v = c.param ? json::parse(c.param) : json();
    auto got = engine::cmd::format::color_param(c.param ? &v : nullptr);
    EXPECT_EQ(got, c.want) << (c.param ? c.param : "(absent)");
  }
}

}  // namespace
