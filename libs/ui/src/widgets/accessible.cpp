#include "ui/widgets/accessible.h"

namespace ui::widgets {

void report(platform::Memory& memory, std::string_view id, Accessible description) {
  auto& tree = memory.get_or_insert(kAccessKey, AccessTree{});
  auto it = tree.find(id);
  if (it == tree.end())
    tree.emplace(std::string(id), std::move(description));
  else if (!(it->second == description))
    it->second = std::move(description);
}

std::optional<Accessible> reported(platform::Memory& memory, std::string_view id) {
  const auto* tree = memory.get<AccessTree>(kAccessKey);
  if (!tree) return std::nullopt;
  auto it = tree->find(id);
  if (it == tree->end()) return std::nullopt;
  return it->second;
}

std::string_view role_name(Role role) noexcept {
  switch (role) {
    case Role::Label: return "label";
    case Role::Button: return "button";
    case Role::CheckBox: return "checkbox";
    case Role::SelectableLabel: return "selectable";
  }
  return "label";
}

}  // namespace ui::widgets
