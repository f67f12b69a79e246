#pragma once
// The bottom of the window: the sheet-tab strip with its context menu and Tab Color
// sub-menu, and the status bar with the mode, notices, selection statistics, view
// buttons and zoom. Each draws from the current document every frame and changes it
// only through commands.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/lists.h"
#include "ui/tabs/state.h"
#include "ui/widgets/area.h"

namespace model::workbook {
class Workbook;
}
namespace model::sheet {
class Sheet;
}
namespace ui::platform {
class Window;
}

namespace ui {
class SheetApp;
}

namespace ui::tabs {

// ---- Sheet tabs ----------------------------------------------------------------

inline constexpr float kTabHeight = 30;
inline constexpr float kTabMinWidth = 72;
inline constexpr float kTabFontSize = 13;

float tab_width(float name_width) noexcept;
// The tab row box's width from the width left in the strip.
float tab_row_width(float available) noexcept;

// Whether a click or arrow key may now insert a reference into the edit text (caret in
// characters): a formula whose last character before the caret, blanks skipped, is an
// operator, "(", a separator or "{".
bool can_point(std::string_view text, std::size_t caret);

// The workbook index a tab dragged from visible slot `slot` is moved to: the pointer's
// distance from the tab's centre in tab widths picks a visible slot, which names the
// sheet whose place it takes. None when the tab stays where it is.
std::optional<std::size_t> drag_target(std::span<const lists::TabItem> tabs, std::size_t slot, float tab_centre,
                                       float pointer_x, float tab_width);

// The horizontal scroll bar's thumb as fractions of the track.
struct Thumb {
  float start = 0, end = 0;
  float total = 0;  // the scroll range the track stands for
};
// Content width of the sheet for the scroll bar: the left edge of the column ten past the
// last used one, at least 2000.
float content_width(const model::sheet::Sheet* sheet);
Thumb scroll_thumb(float content, float visible, float scroll) noexcept;

// One row of the tab context menu.
struct MenuRow {
  enum class Action : std::uint8_t {
    Insert, Delete, Rename, MoveCopy, Duplicate, TabColor, Separator, Hide, Unhide, Protect, SelectAll
  };
  std::string_view label;
  Action action;
};
// The menu's rows; the protection row follows whether the active sheet is protected.
std::vector<MenuRow> tab_menu_rows(bool active_sheet_protected);
// Carries out a row for sheet `sheet` (Rename starts the in-place rename; Tab Color only
// opens the sub-menu). Returns whether the menu closes.
bool tab_menu_action(SheetApp& app, MenuRow::Action action, std::size_t sheet, std::string_view name);

// Draws the strip at the bottom of `remaining` (which shrinks) and acts on its gestures.
void sheet_tabs(SheetApp& app, widgets::Area& area, const Gestures& g, Rect& remaining);
// The open tab menu, drawn over everything; closes on a click outside or Escape.
void tab_context_menu(SheetApp& app, std::size_t sheet, std::string_view name, widgets::Area& area,
                      const Gestures& g);
// The palette of the Tab Color sub-menu at the area's cursor; true when a colour was chosen.
bool tab_color_menu(SheetApp& app, std::size_t sheet, widgets::Area& area);

// ---- Status bar ----------------------------------------------------------------

inline constexpr float kStatusFontSize = 12.5f;

// The zoom buttons' steps: to the next multiple of ten, within 10…400.
int zoom_in_step(int zoom) noexcept;
int zoom_out_step(int zoom) noexcept;
// The slider's value at a pointer position over a track, rounded, within 10…400.
double slider_value(float track_left, float track_width, float x) noexcept;

// Whether the selection covers more than one cell.
bool shows_stats(std::span<const core::addr::RangeRef> ranges) noexcept;
// A sum or average as the active cell's number format shows it ("General" as
// "#,##0.##########"), without trailing points.
std::string stat_number(const model::workbook::Workbook& wb, const model::sheet::Sheet& sheet,
                        core::addr::CellRef active, double value);
// "Sum: …", "Count: …", "Average: …" in that order, each only when it applies.
std::vector<std::string> stat_labels(const engine::display::Stats& stats,
                                     const std::function<std::string(double)>& number);

// One text of the bar's left part.
struct StatusText {
  std::string text;
  bool warning = false;
  bool translated = false;  // already in the interface's language
};
// The progress of the print drawing in the background, in the interface's language;
// nothing when none draws.
std::optional<std::string> print_progress(const SheetApp& app);
// The mode and the notices, left to right.
std::vector<StatusText> status_texts(SheetApp& app);

// Draws the bar at the bottom of `remaining` (which shrinks) and acts on its gestures.
void status_bar(SheetApp& app, widgets::Area& area, const Gestures& g, Rect& remaining);

// The whole bottom of the window for one frame: reads the frame's pointer, draws the
// status bar and the strip into the window, and returns what is left above them.
Rect draw_bottom(SheetApp& app, platform::Window& window, Rect area);

}  // namespace ui::tabs
