/*
 * Holds the logic behind the filter menu and the list picker, apart from their drawing. The filter
 * menu works on a copy of the column's values, each with a tick, plus the search text. Pressing a
 * button turns that copy into a command, runs it and closes the menu. Until then, ticks change
 * only the copy.
 */
#include "ui/grid_input/popups.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "core/text.h"
#include "engine/data.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/sheet_app.h"

namespace ui::grid {
namespace {

using nlohmann::json;

constexpr std::string_view kBlanks = "(Blanks)";

}  // namespace

std::string filter_needle(std::string_view search) { return core::text::fold_case(core::text::trim(search)); }

// Expects a needle that filter_needle has already trimmed and case-folded, as only the item is
// folded here. An empty needle matches everything.
bool filter_matches(std::string_view item, std::string_view needle) {
  return needle.empty() || core::text::fold_case(item).find(needle) != std::string::npos;
}

// Looks only at values that match the search, so it is also true when nothing matches.
bool filter_all_ticked(const FilterMenuCopy& copy) {
  std::string needle = filter_needle(copy.search);
  return std::all_of(copy.values.begin(), copy.values.end(),
                     [&](const auto& v) { return v.second || !filter_matches(v.first, needle); });
}

std::string_view filter_all_label(const FilterMenuCopy& copy) {
  return filter_needle(copy.search).empty() ? "(Select All)" : "(Select All Search Results)";
}

// Values hidden by the search keep their ticks.
void filter_set_all(FilterMenuCopy& copy, bool on) {
  std::string needle = filter_needle(copy.search);
  for (auto& v : copy.values)
    if (filter_matches(v.first, needle)) v.second = on;
}

CommandCall filter_command(const FilterMenuCopy& copy, std::uint32_t column, FilterButton button,
                           std::string_view table) {
  std::string letters = core::addr::col_to_letters(column);
  auto with_table = [&](json params) {
    // The key is left out entirely when no table name was given.
    if (!table.empty()) params["table"] = table;
    return params.dump();
  };
  switch (button) {
    case FilterButton::SortAscending:
      return {"data.sortAscending", json{{"column", letters}}.dump()};
    case FilterButton::SortDescending:
      return {"data.sortDescending", json{{"column", letters}}.dump()};
    case FilterButton::Clear:
      break;
    case FilterButton::Apply: {
      std::string needle = filter_needle(copy.search);
      json values = json::array();
      bool blanks = false, all = true;
      for (const auto& [text, ticked] : copy.values) {
        // A ticked value that the search hides counts as off, so applying during a search keeps
        // just the ticked results.
        bool on = ticked && filter_matches(text, needle);
        all = all && on;
        if (!on) continue;
        if (text == kBlanks)
          blanks = true;
        else
          values.push_back(text);
      }
      // Blanks travel as a flag instead of a text value. With "a" and "(Blanks)" ticked and "b"
      // not, the values are ["a"] and blanks is true. If every value is on, control falls through
      // to the clear command below, since nothing would be filtered out.
      if (!all) return {"data.filterBy", with_table(json{{"blanks", blanks}, {"column", letters}, {"values", values}})};
      break;
    }
  }
  return {"data.filterBy", with_table(json{{"clear", true}, {"column", letters}})};
}

void filter_press(SheetApp& app, platform::Memory& memory, const FilterMenuCopy& copy, CellRef header,
                  FilterButton button) {
  std::string table;
  if (const auto* doc = app.session.doc())
    if (const auto* sheet = doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet)))
      if (!engine::cmd::data::heads_autofilter(*sheet, header))
        if (const auto* t = engine::cmd::data::filter_table_at(*sheet, header)) table = t->name;
  CommandCall call = filter_command(copy, header.col, button, table);
  (void)app.run(call.id, json::parse(call.params));
  // The menu closes whatever the command returned: its state in the widget memory and the
  // open-menu record both go.
  memory::filter_menu_close(memory, header.col);
  app.grid_input.filter_menu.reset();
}

// Narrow cells still get a list 100 units wide.
float list_picker_width(float cell_width) { return std::max(cell_width, 100.f); }

void list_picker_choose(SheetApp& app, CellRef cell, std::string_view item) {
  app.run_or_alert("cell.set", json{{"cell", cell.a1()}, {"input", item}});
  app.grid_input.list_picker.reset();
}

}  // namespace ui::grid
