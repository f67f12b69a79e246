#pragma once
// The PivotTable field list: a side panel at the window's right edge while the active
// cell lies in a pivot table. What it decides (which pivot, what the engine's answer
// says, which command a control runs, the menus of placed fields) lives in plain
// functions here; `show` only draws and runs the one command a frame's click chose.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/platform/painter.h"

namespace model::sheet {
class Sheet;
}
namespace ui {
class SheetApp;
}

namespace ui::pivot_pane {

inline constexpr float kDefaultWidth = 280;
inline constexpr float kMinWidth = 200;
// The field list scrolls beyond this height.
inline constexpr float kFieldListMaxHeight = 220;
inline constexpr float kAreaMinHeight = 60;
inline constexpr float kFieldButtonHeight = 20;
// The message box title of a failed check box.
inline constexpr std::string_view kMessageTitle = "PivotTable";

// The four areas in the order the panel lists them: key and title.
struct AreaInfo {
  std::string_view key;
  std::string_view title;
};
std::span<const AreaInfo> areas() noexcept;

// One source field of the pivot.
struct Field {
  std::string name;
  bool placed = false;   // in at least one area
  bool numeric = false;
  std::string samples;   // the sample values joined with ", " (the hover text)
};

// What the panel reads of `pivot.fields`: the source fields and the placed fields of
// each area, in the order of `areas()`.
struct FieldList {
  std::vector<Field> fields;
  std::array<std::vector<std::string>, 4> placed;
};

// Reads the engine's answer; missing or malformed keys read as empty.
FieldList parse_fields(const nlohmann::json& answer);

// The pivot the panel is for: the first of the sheet's pivots whose output range holds
// the cell, or whose anchor is the cell.
struct PivotAt {
  std::size_t index = 0;  // in the sheet's list
  std::uint32_t id = 0;
  std::string name;
};
std::optional<PivotAt> pivot_at(const model::sheet::Sheet& sheet, std::uint32_t row, std::uint32_t col);

// A command a control runs: its id and text parameters (keys ascending).
struct Command {
  std::string id;
  std::vector<std::pair<std::string, std::string>> params;
  friend bool operator==(const Command&, const Command&) = default;
};
nlohmann::json params_json(const Command& c);

// How a control's command runs: check boxes show failures in the "PivotTable" box,
// everything else through the runner's usual alert.
enum class Runner : std::uint8_t { CheckBox, Alert };

struct Action {
  Command command;
  Runner runner = Runner::Alert;
  friend bool operator==(const Action&, const Action&) = default;
};

// The check box of `field` toggled to `checked`: a numeric field goes to the values,
// any other to the rows; clearing removes the field from the pivot.
Action check_box(std::string_view pivot, const Field& field, bool checked);
// The bottom row: "Refresh", "Calculated Field…" and one of the layouts "compact",
// "outline", "tabular".
Action refresh(std::string_view pivot);
Action calculated_field(std::string_view pivot);
Action layout(std::string_view pivot, std::string_view layout);

// The report layouts of the "Report Layout" drop-down: label and parameter.
struct LayoutChoice {
  std::string_view label;
  std::string_view layout;
};
std::span<const LayoutChoice> layouts() noexcept;
inline constexpr std::string_view kLayoutCaption = "Report Layout";

// One line of a placed field's menu: a separator, or a labelled entry and its command.
struct MenuEntry {
  bool separator = false;
  std::string label;
  Command command;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};
// The menu of `field` placed in `area` ("filters", "columns", "rows", "values").
std::vector<MenuEntry> field_menu(const FieldList& list, std::string_view pivot, std::string_view area,
                                  std::string_view field);

// The answer last fetched and what it was fetched for; the panel asks the engine again
// only when the document, its revision or workbook, or the pivot changes.
struct CacheKey {
  std::uint64_t doc = 0;
  std::uint64_t revision = 0;
  const void* workbook = nullptr;
  std::size_t sheet = 0;
  std::uint32_t pivot_id = 0;
  std::string pivot;
  friend bool operator==(const CacheKey&, const CacheKey&) = default;
};

// The panel's state between frames, held by `SheetApp`.
struct State {
  float width = kDefaultWidth;  // kept across frames, at least kMinWidth
  std::optional<CacheKey> key;
  std::optional<FieldList> list;  // none when `pivot.fields` failed for `key`
  std::uint64_t fetches = 0;      // how often `pivot.fields` ran
  bool resizing = false;
};

// The width to resize to, dragged by `dx` from `width`: never below kMinWidth.
float resized(float width, float dx) noexcept;

// Finds the pivot under the active cell and brings the kept answer up to date; the
// pivot's name and the field list when the panel shows this frame.
std::optional<std::pair<std::string, const FieldList*>> current(SheetApp& app);

// The panel's width this frame, or none while it shows nothing (the frame's side-panel hook).
std::optional<float> width(SheetApp& app);

// Draws the panel in `region` and runs what was clicked.
void show(SheetApp& app, platform::Rect region);

// Runs an action through the interface runner.
void perform(SheetApp& app, const Action& action);

}  // namespace ui::pivot_pane
