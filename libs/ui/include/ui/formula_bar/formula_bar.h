#pragma once
// The formula bar: the name box with its list of defined names, Cancel, Enter and
// Insert Function, the formula box (the active cell's content, or the formula editor
// while a cell is edited) and the expand button. It keeps no state of its own.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/widgets/area.h"

namespace model::workbook {
class Workbook;
}

namespace ui {
class SheetApp;
struct UiState;
}

namespace ui::formula_bar {

inline constexpr float kCollapsedHeight = 30;
inline constexpr float kExpandedHeight = 72;
inline constexpr std::string_view kNameBoxId = "tallymor.name_box";
// The memory key of the open names list.
inline constexpr std::string_view kNamesListKey = "tallymor.name_box.list";

float bar_height(const UiState& state) noexcept;

// What the formula box shows for the active cell while nothing is edited.
std::string display_text(const SheetApp& app);
// What the name box shows: a defined name matching the selection, the size while
// `selecting` several cells, else the active cell's address.
std::string name_box_text(const SheetApp& app, bool selecting = false);
// Whether text typed into the name box is a place to go to (a visible defined name, a
// range, possibly sheet-qualified, or a table) rather than a new name.
bool is_place(const model::workbook::Workbook* wb, std::size_t sheet, std::string_view target);
// Acts on text entered into the name box: goes there, or names the selection after it.
void name_box_enter(SheetApp& app, std::string_view typed);
// The names the drop-down lists: the workbook's visible defined names in stored order.
std::vector<std::string> name_list(const SheetApp& app);

// Draws the bar across `width` at the area's cursor. `popup` takes what opens over
// the window (the names list, the editor's completion list).
void show(SheetApp& app, widgets::Area& area, float width, platform::Painter* popup = nullptr);

}  // namespace ui::formula_bar
