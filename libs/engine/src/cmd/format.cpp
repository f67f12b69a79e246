// The formatting-commands module. For now only the text-width estimate that row
// fitting needs; its command rows come with the formatting commands.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "core/text.h"

namespace engine::cmd::format {

float approx_text_width(float size, std::string_view text, bool bold) {
  float units = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = core::text::next_cp(text, i);
    float f;
    if (cp >= 128)
      f = 1.0f;
    else if (cp == ' ' || cp == '(' || cp == ')' || cp == '-' || cp == 'I' || cp == 'f' || cp == 'r' || cp == 't')
      f = 0.38f;
    else if (cp == '!' || cp == '\'' || cp == ',' || cp == '.' || cp == ':' || cp == ';' || cp == 'i' || cp == 'j' ||
             cp == 'l' || cp == '|')
      f = 0.28f;
    else if (cp == 'M' || cp == 'W' || cp == 'm' || cp == 'w')
      f = 0.85f;
    else if (cp >= 'A' && cp <= 'Z')
      f = 0.65f;
    else if (cp >= '0' && cp <= '9')
      f = 0.56f;
    else
      f = 0.52f;
    units += f;
  }
  float w = units * size;
  if (bold) w *= 1.07f;
  return w * 96.0f / 72.0f;
}

std::optional<model::style::Color> color_param(const nlohmann::json* value) {
  using model::style::Color;
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    for (std::string_view word : {"none", "auto", "automatic"})
      if (core::text::iequals_ascii(text, word)) return Color::automatic();
    return Color::from_hex(text);
  }
  if (!value->is_object()) return std::nullopt;
  auto theme = value->find("theme");
  if (theme == value->end() || !(theme->is_number_unsigned() || theme->is_number_integer())) return std::nullopt;
  if (theme->is_number_integer() && !theme->is_number_unsigned() && theme->get<std::int64_t>() < 0) return std::nullopt;
  auto index = static_cast<std::uint8_t>(std::min<std::uint64_t>(theme->get<std::uint64_t>() & 0xFFu, 11));
  double tint = 0;
  if (auto t = value->find("tint"); t != value->end() && t->is_number()) tint = t->get<double>();
  if (std::isnan(tint)) tint = 0;
  tint = std::clamp(tint, -1.0, 1.0);
  return Color::theme(index, static_cast<std::int16_t>(std::trunc(tint * 1000)));
}

}  // namespace engine::cmd::format
