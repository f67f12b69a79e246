#pragma once
// The style galleries: cell styles and table styles painted from the engine's own
// definitions against the workbook's theme colours, and the interface-look choices.
// Each draws through the drop-down's area and returns true when a pick should close it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/widgets/area.h"

namespace model::style {
struct Style;
class Color;
enum class BorderStyle : std::uint8_t;
}  // namespace model::style
namespace model::workbook {
class Workbook;
}
namespace ui {
class SheetApp;
struct UiState;
}  // namespace ui

namespace ui::ribbon {

using ThemeColors = std::array<std::uint32_t, 12>;

struct CellStyleSection {
  std::string_view title;
  std::span<const std::string_view> names;
};
// The five sections of the cell-style gallery, 47 names.
std::span<const CellStyleSection> cell_style_sections();

struct TableFamily {
  std::string_view word;
  std::size_t count;
};
inline constexpr TableFamily kTableFamilies[] = {{"Light", 21}, {"Medium", 28}, {"Dark", 11}};

inline constexpr float kCellGalleryWidth = 520, kTableGalleryWidth = 430;
inline constexpr platform::Vec2 kCellTile{82, 24}, kTableTile{54, 38};
inline constexpr std::size_t kCellTilesPerRow = 6, kTableTilesPerRow = 7;
inline constexpr float kTileGap = 4;
inline constexpr platform::Color kTileOutline = platform::Color::rgb(210, 210, 210);
inline constexpr platform::Color kTileHover = platform::Color::rgb(232, 125, 43);
inline constexpr platform::Color kSwatchMarks = platform::Color::rgb(120, 120, 120);

// The rectangles of `count` tiles from `origin`, `per_row` to a row, `kTileGap` apart.
std::vector<platform::Rect> tile_grid(platform::Vec2 origin, platform::Vec2 tile, std::size_t count,
                                      std::size_t per_row);
// A present colour made opaque: RGB as is, a theme slot tinted (black past the twelfth);
// none when absent or automatic.
std::optional<platform::Color> resolve_colour(const std::optional<model::style::Color>& c, const ThemeColors& theme);
// The text size of a cell-style tile: the style's size clamped to 10…15 points.
float tile_text_size(float font_size) noexcept;
// The width of a tile's bottom-border line.
float border_line_width(model::style::BorderStyle style) noexcept;

void paint_cell_style_tile(platform::Painter& p, platform::Rect r, const model::style::Style& style,
                           std::string_view name, const ThemeColors& theme, const widgets::TextMeasure& measure);
void paint_table_swatch(platform::Painter& p, platform::Rect r, const model::workbook::Workbook& wb,
                        std::string_view style_name);
// The orange outline around a hovered tile.
void hover_outline(platform::Painter& p, platform::Rect r);

// The galleries; true when a tile was picked (its command has run).
bool cell_style_gallery(SheetApp& app, widgets::Area& area);
bool table_gallery(SheetApp& app, widgets::Area& area, std::string_view command);

// The look choices of the title bar's Dark Mode menu.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kThemeChoices{
    {{"system", "System"}, {"light", "Light"}, {"dark", "Dark"}}};
std::string_view theme_mode(const UiState& state) noexcept;
bool theme_choices(SheetApp& app, widgets::Area& area);

}  // namespace ui::ribbon
