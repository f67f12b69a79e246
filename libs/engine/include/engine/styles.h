#pragma once
// The engine's built-in style definitions: named cell styles, number-format category
// codes and the document themes. The commands apply them and the interface's galleries
// paint from the same definitions.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/style.h"

namespace engine::cmd::format {
// A number-format category name to its code; any other text is taken as a code.
std::string format_code_for(std::string_view name);
// The built-in named cell style, or nothing; the theme gives the title's font.
std::optional<model::style::Style> builtin_cell_style(std::string_view name, const model::style::Theme& theme);
}  // namespace engine::cmd::format

namespace engine::cmd::view {
// The built-in themes: name and the twelve colours in theme-index order.
std::vector<std::pair<std::string, std::array<std::uint32_t, 12>>> themes();
}  // namespace engine::cmd::view
