#pragma once
// The contents of the grid's two popups: the AutoFilter drop-down of a column and the
// data validation list picker of a cell. Ticks and search change only the popup's own
// working copy; only its buttons run commands.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/grid_input/pointing.h"
#include "ui/toolkit_memory.h"

namespace ui {
class SheetApp;
}

namespace ui::grid {

using memory::FilterMenuCopy;

// The search text trimmed and case-folded (full Unicode folding, so an item matches in
// any letter case); an empty needle matches every item.
std::string filter_needle(std::string_view search);
bool filter_matches(std::string_view item, std::string_view needle);
// The "(Select All)" box: ticked when every matching item is (also when none match).
bool filter_all_ticked(const FilterMenuCopy& copy);
std::string_view filter_all_label(const FilterMenuCopy& copy);
// Sets every matching item; items the search hides keep their state.
void filter_set_all(FilterMenuCopy& copy, bool on);

enum class FilterButton : std::uint8_t { SortAscending, SortDescending, Clear, Apply };
// What a button runs for the column: an item hidden by the search counts as unticked,
// and a list with every item ticked clears the column's filter.
// `table` names the table whose header holds the menu; empty for the AutoFilter.
CommandCall filter_command(const FilterMenuCopy& copy, std::uint32_t column, FilterButton button,
                           std::string_view table = {});
// Runs the button's command (its result dropped) and closes the popup's memory.
// Runs the button's one command for the menu of header cell `header` and closes the menu.
void filter_press(SheetApp& app, platform::Memory& memory, const FilterMenuCopy& copy, CellRef header,
                  FilterButton button);

// The list picker is as wide as its cell, at least 100.
float list_picker_width(float cell_width);
// Enters the chosen item into the cell as if typed there.
void list_picker_choose(SheetApp& app, CellRef cell, std::string_view item);

}  // namespace ui::grid
