#pragma once
// What custom-drawn widgets tell assistive technology about themselves: a role, a label,
// whether they are enabled and an optional selected state. Each widget reports when it
// is drawn; the descriptions are kept by widget id, so a frame overwrites the last one.
// The frame's reports are also listed in drawing order with the widget's rectangle, for
// agents and tests (the toolkit has no bridge to a platform screen reader).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/platform/memory.h"
#include "ui/platform/painter.h"

namespace ui::widgets {

enum class Role : std::uint8_t { Label, Button, CheckBox, SelectableLabel, TextBox };

struct Accessible {
  Role role = Role::Label;
  std::string label;
  bool enabled = true;
  std::optional<bool> selected;
  friend bool operator==(const Accessible&, const Accessible&) = default;
};

using AccessTree = std::map<std::string, Accessible, std::less<>>;

// One report of the frame: the widget id, its description and where it was drawn.
struct AccessEntry {
  std::string id;
  Accessible description;
  platform::Rect rect;
  friend bool operator==(const AccessEntry&, const AccessEntry&) = default;
};
using AccessFrame = std::vector<AccessEntry>;

// The memory keys the descriptions and the frame's list live under.
inline constexpr std::string_view kAccessKey = "__accessible";
inline constexpr std::string_view kAccessFrameKey = "__accessible_frame";

// Records the description under the id and appends it to the frame's list (a second
// report of the same id in one frame replaces the first, keeping its place).
void report(platform::Memory& memory, std::string_view id, Accessible description, platform::Rect rect = {});
// The same for the toolkit's last drawn item: its rectangle, and disabled when the
// toolkit draws it disabled. `enabled` false marks it disabled whatever the toolkit says.
void report_item(platform::Memory& memory, std::string_view id, Role role, std::string label,
                 std::optional<bool> selected = std::nullopt, bool enabled = true);
// Whether the toolkit currently draws items enabled (true without a toolkit context).
bool toolkit_enabled() noexcept;
// The description a widget id reported last; nothing when it never reported.
std::optional<Accessible> reported(platform::Memory& memory, std::string_view id);
// Takes the list of the frame's reports out of the memory; the next frame starts empty.
AccessFrame take_frame(platform::Memory& memory);
// "label", "button", "checkbox" or "selectable".
std::string_view role_name(Role role) noexcept;
// [{"enabled", "id", "label", "rect": [x, y, width, height], "role", "selected"}], in
// drawing order; "selected" is null for widgets without a selected state.
nlohmann::json accessible_json(const AccessFrame& frame);

}  // namespace ui::widgets
