#pragma once
// The colour palette of every colour menu: a no-colour button, the theme colours in
// six tints, and ten standard colours. It reports the pick as text ("none", or a
// "#RRGGBB" colour) and can be driven with the arrow keys and Enter.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/widgets/area.h"

namespace ui::widgets {

inline constexpr std::array<double, 6> kPaletteTints{0.0, 0.8, 0.6, 0.4, -0.25, -0.5};
inline constexpr std::array<std::string_view, 10> kStandardColors{
    "#C00000", "#FF0000", "#FFC000", "#FFFF00", "#92D050", "#00B050", "#00B0F0", "#0070C0", "#002060", "#7030A0"};
inline constexpr Vec2 kSwatch{16, 14};
inline constexpr float kSwatchGap = 2;
inline constexpr Color kSwatchOutline = Color::rgb(0xC8, 0xC8, 0xC8);
inline constexpr Color kSwatchHighlight = Color::rgb(0xE8, 0x7D, 0x2B);
inline constexpr std::size_t kStandardRow = 6;

// 24-bit theme colours, 0xRRGGBB, in the theme's order.
using ThemeColors = std::array<std::uint32_t, 12>;

struct PaletteCursor {
  std::uint8_t row = 0, col = 0;  // rows 0-5 theme tints, 6 the standard row; columns 0-9
  friend bool operator==(const PaletteCursor&, const PaletteCursor&) = default;
};

struct PaletteKeys {
  bool left = false, right = false, up = false, down = false, enter = false;
  bool arrows() const noexcept { return left || right || up || down; }
  bool any() const noexcept { return arrows() || enter; }
};

// The cursor after the frame's arrow presses.
std::optional<PaletteCursor> palette_move(std::optional<PaletteCursor> cursor, PaletteKeys keys) noexcept;
// The colour of a swatch as 0xRRGGBB.
std::uint32_t palette_rgb(const ThemeColors& theme, PaletteCursor at);
// The text a swatch reports: "#RRGGBB" in upper case.
std::string palette_text(const ThemeColors& theme, PaletteCursor at);
// Reads and removes the frame's presses of the arrows and Enter.
PaletteKeys take_palette_keys(platform::FrameInput& input);

// The memory key of the palette's cursor.
std::string palette_id(const Area& area);

std::optional<std::string> color_palette(Area& area, const ThemeColors& theme, std::string_view none_label);

}  // namespace ui::widgets
