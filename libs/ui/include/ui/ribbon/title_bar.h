#pragma once
// The 28-point bar across the top: the window's drag area, the quick-access row
// (AutoSave, Home, Save, Undo, Redo, more commands), the document's title and, at the
// right, command search, Share, Comments and the dark-mode switch.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session.h"
#include "ui/platform/painter.h"

namespace ui {
class SheetApp;
}
namespace ui::platform {
class Window;
}

namespace ui::ribbon {

inline constexpr float kTitleBarHeight = 28;
inline constexpr std::size_t kUndoListMax = 20;

// The title shown: the display title, with " •" while there are unsaved changes.
std::string title_text(const SheetApp& app);

// One row of the Undo list; `steps` 0 is the "Can't Undo" row.
struct UndoRow {
  std::string text;
  int steps = 0;
};
std::vector<UndoRow> undo_rows(std::span<const engine::HistoryEntry> undo);

// Where the title goes: centred on the bar when it fits between the two groups, else
// centred in the space between them and cut to it with "…".
struct TitlePlace {
  float x = 0;        // left edge of the text
  std::string text;   // possibly shortened
};
TitlePlace place_title(std::string_view title, float bar_min, float bar_max, float left_end, float right_start,
                       const std::function<float(std::string_view)>& width);

// A popup row of the title bar: a label, and a command or "dialog:" id with arguments.
struct QuickRow {
  std::string_view label, id, args;
};
std::span<const QuickRow> more_commands();
std::span<const QuickRow> share_rows();

// Draws the bar in `rect`.
void title_bar(SheetApp& app, platform::Window& window, platform::Rect rect);
// The "File" button at the start of the tab strip; returns its rectangle.
platform::Rect file_menu(SheetApp& app);

}  // namespace ui::ribbon
