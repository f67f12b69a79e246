/*
 * Records what widgets tell assistive technology and scripts, in two places in the platform
 * memory. The tree maps an id to its latest description and is kept from frame to frame; the frame
 * list also holds rectangles and is emptied by take_frame. A report goes to both, except that an
 * item which is not drawn reaches the tree alone. The list taken can then be turned into JSON.
 */
#include "ui/widgets/accessible.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "ui/widgets/popup_place.h"

namespace ui::widgets {

namespace {

void describe(platform::Memory& memory, std::string_view id, Accessible description) {
  auto& tree = memory.get_or_insert(kAccessKey, AccessTree{});
  auto it = tree.find(id);
  if (it == tree.end())
    tree.emplace(std::string(id), std::move(description));
  else if (!(it->second == description))
    it->second = std::move(description);
}

}  // namespace

void report(platform::Memory& memory, std::string_view id, Accessible description, platform::Rect rect) {
  auto& frame = memory.get_or_insert(kAccessFrameKey, AccessFrame{});
  AccessEntry entry{std::string(id), description, rect};
  // An id stands once in the list: a second report under it replaces the first and keeps its place
  // in the order.
  auto same = std::find_if(frame.begin(), frame.end(), [&](const AccessEntry& e) { return e.id == id; });
  if (same == frame.end())
    frame.push_back(std::move(entry));
  else
    *same = std::move(entry);
  describe(memory, id, std::move(description));
}

bool toolkit_enabled() noexcept {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  // Without a toolkit context nothing can be greyed, so this gives true.
  return !ctx || (ctx->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
}

// Call this straight after the item it describes, because the rectangle is read from the toolkit's
// last item. The item counts as enabled when both the caller and the toolkit say so.
void report_item(platform::Memory& memory, std::string_view id, Role role, std::string label,
                 std::optional<bool> selected, bool enabled) {
  Accessible description{role, std::move(label), enabled && toolkit_enabled(), selected};
  platform::Rect rect;
  if (ImGui::GetCurrentContext()) {
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // Listed only where it is drawn; still described for assistive technology.
    const auto part = listed_part({{a.x, a.y}, {b.x, b.y}});
    if (!part) {
      describe(memory, id, std::move(description));
      return;
    }
    rect = *part;
  }
  report(memory, id, std::move(description), rect);
}

std::optional<Accessible> reported(platform::Memory& memory, std::string_view id) {
  const auto* tree = memory.get<AccessTree>(kAccessKey);
  if (!tree) return std::nullopt;
  auto it = tree->find(id);
  if (it == tree->end()) return std::nullopt;
  return it->second;
}

AccessFrame take_frame(platform::Memory& memory) {
  AccessFrame out;
  // The swap leaves the stored list empty for the next frame, so a second call with no report in
  // between gives an empty list.
  if (auto* frame = memory.get<AccessFrame>(kAccessFrameKey)) out.swap(*frame);
  return out;
}

std::string_view role_name(Role role) noexcept {
  switch (role) {
    case Role::Label: return "label";
    case Role::Button: return "button";
    case Role::CheckBox: return "checkbox";
    case Role::SelectableLabel: return "selectable";
    case Role::TextBox: return "textbox";
  }
  return "label";
}

nlohmann::json accessible_json(const AccessFrame& frame) {
  // JSON has no NaN or infinity, so such a coordinate is written as null.
  auto num = [](float v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); };
  nlohmann::json out = nlohmann::json::array();
  for (const auto& e : frame) {
    const auto& d = e.description;
    out.push_back({{"enabled", d.enabled},
                   {"id", e.id},
                   {"label", d.label},
                   {"rect", {num(e.rect.min.x), num(e.rect.min.y), num(e.rect.width()), num(e.rect.height())}},
                   {"role", std::string(role_name(d.role))},
                   {"selected", d.selected ? nlohmann::json(*d.selected) : nlohmann::json(nullptr)}});
  }
  return out;
}

}  // namespace ui::widgets
