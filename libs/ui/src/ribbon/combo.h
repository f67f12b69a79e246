#pragma once
// The ribbon's editable combo: a box showing a value whose popup lists items narrowed by
// a filter box. The steps are plain functions over `ComboState` so they run without a
// window; `editable_combo` draws them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit_memory.h"
#include "ui/widgets/area.h"

namespace ui {
class SheetApp;
}  // namespace ui

namespace model::style {
struct Style;
}

namespace ui::ribbon {

// Filter (`text`), highlighted row of the filtered list, and whether the popup was open.
using ComboState = memory::ComboState;

struct ComboItem {
  std::string value;  // what a pick returns
  std::string label;  // what the list shows and the filter searches
};

struct ComboChoice {
  enum class Kind : std::uint8_t { None, Picked, Typed };
  Kind kind = Kind::None;
  std::string text;  // the picked value, or the typed filter trimmed
  friend bool operator==(const ComboChoice&, const ComboChoice&) = default;
};

struct ComboKeys {
  bool up = false, down = false, enter = false;
  bool any() const noexcept { return up || down || enter; }
};

// Where a box keeps its state: the button's id, the box name and "__combo_state".
std::string combo_state_id(std::string_view button_id, std::string_view name);
// Positions of the items whose lower-cased label holds the lower-cased filter.
std::vector<std::size_t> combo_rows(std::span<const ComboItem> items, std::string_view filter);
// The start of a frame: a popup that has just opened clears the filter and highlights the
// item whose value is `current` (else the first). True when it just opened.
bool combo_open_step(ComboState& s, bool open, std::string_view current, std::span<const ComboItem> items);
// The arrows move the highlight through `rows`, wrapping; Enter picks the highlighted row,
// or with no rows makes a non-blank filter the typed choice.
ComboChoice combo_keys(ComboState& s, std::span<const ComboItem> items, std::span<const std::size_t> rows,
                       ComboKeys keys);
// Reads and removes the frame's presses of ArrowUp, ArrowDown and Enter.
ComboKeys take_combo_keys(platform::FrameInput& input);

// One frame of a box whose button the caller drew (`button`). While the list shows, each
// row's label and place go into `shown` (for `ui.inspect`) when given.
struct ShownRow {
  std::string label;
  platform::Rect rect;
};
ComboChoice editable_combo(widgets::Area& area, const widgets::Response& button, std::string_view name,
                           std::string_view current, std::span<const ComboItem> items, bool open_now,
                           std::vector<ShownRow>* shown = nullptr);

// The Font, Size and Number boxes of the Home tab, for the active cell's style.
inline constexpr std::string_view kFontFamilies[] = {
    "Aptos",       "Aptos Narrow", "Arial",  "Calibri",        "Cambria",       "Candara",
    "Consolas",    "Courier New",  "Garamond", "Georgia",      "Helvetica",     "Helvetica Neue",
    "Segoe UI",    "Tahoma",       "Times New Roman", "Trebuchet MS", "Verdana"};
inline constexpr std::string_view kFontSizes[] = {"8",  "9",  "10", "11", "12", "14", "16", "18",
                                                  "20", "22", "24", "26", "28", "36", "48", "72"};
inline constexpr std::string_view kNumberCategories[] = {
    "General", "Number",     "Currency", "Accounting", "Short Date", "Long Date",
    "Time",    "Percentage", "Fraction", "Scientific", "Text"};

// A font size as the box shows it: "11", "10.5" (the shortest text of the 32-bit value).
std::string size_text(float size);
// The English category name of a number-format code.
std::string number_category(std::string_view code);
// The Number box's twelve items, previews of the active cell's value included.
std::vector<ComboItem> number_items(const SheetApp& app);
// Runs `home.fontSize` for a typed or picked size; a text that is not a number does nothing.
void set_font_size(SheetApp& app, std::string_view text);
// What a pick in each box runs.
void font_chosen(SheetApp& app, const ComboChoice& c);
void number_chosen(SheetApp& app, const ComboChoice& c);

void font_combo(SheetApp& app, widgets::Area& area, const model::style::Style& style);
void size_combo(SheetApp& app, widgets::Area& area, const model::style::Style& style);
void number_combo(SheetApp& app, widgets::Area& area, const model::style::Style& style);

}  // namespace ui::ribbon
