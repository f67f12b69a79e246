#pragma once
// What custom-drawn widgets tell assistive technology about themselves: a role, a label,
// whether they are enabled and an optional selected state. Each widget reports when it
// is drawn; the descriptions are kept by widget id, so a frame overwrites the last one.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ui/platform/memory.h"

namespace ui::widgets {

enum class Role : std::uint8_t { Label, Button, CheckBox, SelectableLabel };

struct Accessible {
  Role role = Role::Label;
  std::string label;
  bool enabled = true;
  std::optional<bool> selected;
  friend bool operator==(const Accessible&, const Accessible&) = default;
};

using AccessTree = std::map<std::string, Accessible, std::less<>>;

// The memory key the descriptions live under.
inline constexpr std::string_view kAccessKey = "__accessible";

void report(platform::Memory& memory, std::string_view id, Accessible description);
// The description a widget id reported last; nothing when it never reported.
std::optional<Accessible> reported(platform::Memory& memory, std::string_view id);
// "label", "button", "checkbox" or "selectable".
std::string_view role_name(Role role) noexcept;

}  // namespace ui::widgets
