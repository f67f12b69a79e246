#pragma once
// Small drawing helpers the ribbon's sources share.
#include <imgui.h>

#include "ui/platform/painter.h"

namespace ui::ribbon::draw_util {

inline ImU32 col(platform::Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// The last ImGui item's rectangle.
inline platform::Rect item_rect() {
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return platform::Rect{{a.x, a.y}, {b.x, b.y}};
}

}  // namespace ui::ribbon::draw_util
