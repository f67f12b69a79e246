#pragma once
// The grid's cell and header context menus as data, and what choosing an item does.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/grid_input/state.h"

namespace engine {
class Session;
}

namespace ui {
class SheetApp;
}

namespace ui::grid {

// A label "-" is a separator; labels are English and translated when drawn.
struct MenuItem {
  std::string label;
  std::string command;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The insert item the engine clipboard asks for, if any.
std::optional<MenuItem> insert_copied_item(const engine::Session& session);
std::vector<MenuItem> cell_menu_items(const engine::Session& session);
std::vector<MenuItem> header_menu_items(const engine::Session& session, Axis axis);

// Carries out a chosen item: dialogs, clipboard, the filter by the active cell's value,
// or the command itself on the current selection.
void choose_menu_item(SheetApp& app, std::string_view command);

}  // namespace ui::grid
