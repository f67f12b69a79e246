#include "ui/grid_input/popups.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unicode/stringoptions.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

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

// Full Unicode case folding, character by character: lower-casing alone leaves "straße"
// apart from "STRASSE", final sigma apart from sigma and a ligature apart from its letters.
std::string fold_case(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t cp = core::text::next_cp(s, i);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
      continue;
    }
    UChar src[2];
    int32_t len = 0;
    U16_APPEND_UNSAFE(src, len, static_cast<UChar32>(cp));
    UChar dst[8];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = u_strFoldCase(dst, 8, src, len, U_FOLD_CASE_DEFAULT, &err);
    if (U_FAILURE(err) || n > 8) {
      core::text::append_utf8(out, cp);
      continue;
    }
    for (int32_t k = 0; k < n;) {
      UChar32 c;
      U16_NEXT(dst, k, n, c);
      core::text::append_utf8(out, static_cast<char32_t>(c));
    }
  }
  return out;
}

}  // namespace

std::string filter_needle(std::string_view search) { return fold_case(core::text::trim(search)); }

bool filter_matches(std::string_view item, std::string_view needle) {
  return needle.empty() || fold_case(item).find(needle) != std::string::npos;
}

bool filter_all_ticked(const FilterMenuCopy& copy) {
  std::string needle = filter_needle(copy.search);
  return std::all_of(copy.values.begin(), copy.values.end(),
                     [&](const auto& v) { return v.second || !filter_matches(v.first, needle); });
}

std::string_view filter_all_label(const FilterMenuCopy& copy) {
  return filter_needle(copy.search).empty() ? "(Select All)" : "(Select All Search Results)";
}

void filter_set_all(FilterMenuCopy& copy, bool on) {
  std::string needle = filter_needle(copy.search);
  for (auto& v : copy.values)
    if (filter_matches(v.first, needle)) v.second = on;
}

CommandCall filter_command(const FilterMenuCopy& copy, std::uint32_t column, FilterButton button,
                           std::string_view table) {
  std::string letters = core::addr::col_to_letters(column);
  auto with_table = [&](json params) {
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
        bool on = ticked && filter_matches(text, needle);
        all = all && on;
        if (!on) continue;
        if (text == kBlanks)
          blanks = true;
        else
          values.push_back(text);
      }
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
  memory::filter_menu_close(memory, header.col);
  app.grid_input.filter_menu.reset();
}

float list_picker_width(float cell_width) { return std::max(cell_width, 100.f); }

void list_picker_choose(SheetApp& app, CellRef cell, std::string_view item) {
  app.run_or_alert("cell.set", json{{"cell", cell.a1()}, {"input", item}});
  app.grid_input.list_picker.reset();
}

}  // namespace ui::grid
