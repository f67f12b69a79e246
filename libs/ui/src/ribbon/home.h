#pragma once
// The Home tab's decisions, apart from its drawing: the active cell's effective style,
// which toggles it turns on, the menus' rows and what a pick or click runs.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "ui/ribbon/ribbon.h"
#include "gallery.h"

namespace model::style {
struct Style;
}
namespace ui {
class SheetApp;
}

namespace ui::ribbon {

// The active cell's style: the stored cell's, else its row's, else its column's, else 0;
// Calibri 11 (the default style) without a document or active sheet.
const model::style::Style& active_style(const SheetApp& app);

struct HomeToggles {
  bool bold = false, italic = false, strike = false;
  bool top = false, middle = false, bottom = false;
  bool left = false, center = false, right = false;
  bool wrap = false;
  friend bool operator==(const HomeToggles&, const HomeToggles&) = default;
};
HomeToggles toggles_of(const model::style::Style& s) noexcept;

struct BorderPreset {
  std::string_view label, preset;
};
std::span<const BorderPreset> border_presets();

// The drop-downs' rows.
std::span<const MenuItem> paste_menu();
std::span<const MenuItem> underline_menu();
std::span<const MenuItem> orientation_menu();
std::span<const MenuItem> merge_menu();
std::span<const MenuItem> accounting_menu();
std::span<const MenuItem> insert_menu();
std::span<const MenuItem> delete_menu();
std::span<const MenuItem> format_menu();
std::span<const MenuItem> autosum_menu();
std::span<const MenuItem> fill_menu();
std::span<const MenuItem> clear_menu();
std::span<const MenuItem> sort_filter_menu();
std::span<const MenuItem> find_menu();
// The Conditional Formatting menu's sub-menus, in order; the Top/Bottom and Clear
// Rules rows are translated, the others shown as written.
struct CfSubmenu {
  std::string_view title;
  std::span<const MenuItem> rows;
  bool translated = false;
};
std::span<const CfSubmenu> cf_submenus();
// Runs a drop-down row (a command, or a dialog for an id beginning "dialog:").
void run_row(SheetApp& app, const MenuItem& row);

// A preset or colour picked from a menu: stored (colours other than "none") before the
// command runs.
void border_picked(SheetApp& app, std::string_view preset);
void fill_picked(SheetApp& app, std::string_view text);
void font_colour_picked(SheetApp& app, std::string_view text);
// The main parts of the three split buttons.
void borders_main(SheetApp& app);
void fill_main(SheetApp& app);
void font_colour_main(SheetApp& app);
// A primary click on Paste: the held text first, else `edit.paste`.
void paste_clicked(SheetApp& app);
// A click on Format Painter; `was_on` is the painter state as the toggle was drawn.
void format_painter_clicked(SheetApp& app, bool double_click, bool was_on);
// The theme colours the palettes offer: the active workbook's, else the default theme's.
ThemeColors palette_theme(const SheetApp& app);

// Draws the Conditional Formatting menu into an open drop-down.
void cf_menu(SheetApp& app, widgets::Area& area);

}  // namespace ui::ribbon
