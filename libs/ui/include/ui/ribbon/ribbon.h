#pragma once
// The ribbon under the title bar: the File button, the fixed and contextual tabs, and
// (unless collapsed) the active tab's body. The decisions are plain functions so they
// are tested without a window; `show` draws them each frame.
#include <array>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/frame.h"

namespace ui {
struct UiState;
}

namespace ui::ribbon {

inline constexpr float kHeight = 126;           // expanded
inline constexpr float kCollapsedHeight = 34;   // the tab strip alone
inline constexpr float kStripHeight = 32;
inline constexpr float kBodyHeight = 88;

inline constexpr std::array<std::string_view, 9> kFixedTabs = {
    "Home", "Insert", "Draw", "Page Layout", "Formulas", "Data", "Review", "View", "Automate"};
inline constexpr std::array<std::string_view, 3> kContextualTabs = {"Table Design", "Chart Design",
                                                                    "Header & Footer"};

// One row of a ribbon drop-down: "-" is a separator; an id beginning "dialog:" names a dialog.
struct MenuItem {
  std::string_view label;
  std::string_view id;
  std::string_view args;  // JSON text; empty means {}
};

// The contextual tabs that apply now, in order.
std::vector<std::string> contextual_tabs(const SheetApp& app);

// A click on the tab `label`: the active tab of an expanded ribbon collapses it; any
// other click (or any click while collapsed at the frame's start) selects and expands.
void click_tab(UiState& state, std::string_view label, bool collapsed_at_start);

// The body shown for `ribbon_tab`: its own label when known, else "Home".
std::string_view body_for(std::string_view ribbon_tab);

// The key-tip sequence on a tab (the first Tab row reaching it); none for the others.
std::optional<std::string> tab_sequence(std::string_view label);
// The text a badge of `sequence` shows while `typed` is typed; none when it shows nothing.
std::optional<std::string> badge_text(const std::string* typed, std::string_view sequence);
// The badge of a drop-down row whose command is `id`: the first of its sequences one key
// longer than `typed` and starting with it.
std::optional<std::string> row_sequence(std::string_view typed, std::string_view id);

// What a click on a drop-down row does: a dialog to open or a command to run, with its
// arguments. Nothing for a separator.
struct RowAction {
  bool dialog = false;
  std::string id;
  std::string args;  // JSON text
};
std::optional<RowAction> row_action(const MenuItem& row);

// One frame's ribbon for `ui.inspect`.
struct InspectRect {
  std::string label;
  platform::Rect rect;
  bool active = false, contextual = false;
};
struct Inspect {
  std::vector<InspectRect> tabs, controls, rows;
  std::optional<std::string> keytips;
  // Lists a pop-up's row, once the pop-up stands where it is drawn.
  void row(std::string label, platform::Rect rect);
};
nlohmann::json inspect_json(const Inspect& in);

// Draws the ribbon in `rect` (the frame's "ribbon" region).
void show(SheetApp& app, platform::Window& window, widgets::Area& area, platform::Rect rect);
// Draws the rows of an open drop-down and carries out a click.
void menu_items(SheetApp& app, std::span<const MenuItem> rows);
// A group separator in the body row.
void sep();
// Paints the badge of `sequence` centred on (x, y) while key tips show.
void keytip(SheetApp& app, std::string_view sequence, float x, float y);

}  // namespace ui::ribbon
