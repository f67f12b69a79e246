#pragma once
// What the sheet canvas needs to know about the objects the insert commands make.
#include <array>
#include <string_view>

namespace engine::cmd::insert {

// The icon set, in the order the Icons gallery offers it. An Icon shape's text is
// looked up here without regard to ASCII case; other names are stored but not drawn.
inline constexpr std::array<std::string_view, 30> kIconNames = {
    "check",  "close",    "plus",   "minus", "chart",      "line chart", "pie chart", "scatter",
    "table",  "sum",      "filter", "lock",  "comment",    "note",       "picture",   "book",
    "folder", "search",   "calculator", "link", "pen",     "share",      "settings",  "home",
    "save",   "theme",    "shapes", "text",  "trace",      "validation"};

}  // namespace engine::cmd::insert
