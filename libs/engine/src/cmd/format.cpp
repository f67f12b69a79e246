// The formatting-commands module. For now only the text-width estimate that row
// fitting needs; its command rows come with the formatting commands.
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

}  // namespace engine::cmd::format
