#include "data_label.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "ui/menu_bar.h"
#include "ui/platform/fonts.h"
#include "ui/platform/painter.h"
#include "ui/platform/text_layout.h"

namespace ui::data_label {

bool hides_text(std::string_view text) noexcept { return text.find("##") != std::string_view::npos; }

std::string id_for(std::string_view text) {
  // An empty label gets an id of its own too: the toolkit's id of "" is its parent's.
  if (!text.empty() && !hides_text(text)) return "##" + std::string(text);
  // Different texts keep different ids; nothing of the id is shown.
  return "##data" + std::to_string(std::hash<std::string_view>{}(text));
}

namespace {

ImVec2 text_size(std::string_view text) {
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
  return {platform::text_width(nullptr, {}, ImGui::GetFontSize(), text), size.y};
}

// Draws one text with its top-left at `at`, in the current font and text colour.
void draw_at(std::string_view text, ImVec2 at) {
  const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
  platform::TextShape shape;
  shape.pos = {at.x, at.y};
  shape.text = std::string(text);
  shape.size = ImGui::GetFontSize();
  shape.color = {static_cast<std::uint8_t>(col >> IM_COL32_R_SHIFT), static_cast<std::uint8_t>(col >> IM_COL32_G_SHIFT),
                 static_cast<std::uint8_t>(col >> IM_COL32_B_SHIFT), static_cast<std::uint8_t>(col >> IM_COL32_A_SHIFT)};
  platform::emit_text(ImGui::GetWindowDrawList(), shape);
}

// Draws `text` in the last item at `align` (0 left, 0.5 centre) of its free width.
void draw_in_item(std::string_view text, float x_offset, float align) {
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  const ImVec2 ts = text_size(text);
  const float free = hi.x - lo.x - x_offset - ts.x;
  ImGui::GetWindowDrawList()->PushClipRect(lo, hi, true);
  draw_at(text, ImVec2(lo.x + x_offset + (free > 0 ? free * align : 0), lo.y + (hi.y - lo.y - ts.y) / 2));
  ImGui::GetWindowDrawList()->PopClipRect();
}

// Takes the space of a text of `size` at the cursor, on the line's text baseline as the
// toolkit's texts do; where it stands, or nothing when it is clipped away.
std::optional<ImVec2> text_item(ImVec2 size) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  if (w->SkipItems) return std::nullopt;
  const ImVec2 pos(w->DC.CursorPos.x, w->DC.CursorPos.y + w->DC.CurrLineTextBaseOffset);
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(bb, 0)) return std::nullopt;
  return pos;
}

// The toolkit draws the label itself when nothing of it is hidden and its font has every
// character (its characters are 16 bits wide: one beyond U+FFFF would draw as U+FFFD).
// Other labels are drawn as the grid draws text.
bool toolkit_draws(std::string_view text) {
  return !text.empty() && !hides_text(text) && !platform::draws_shaped(nullptr, text);
}

}  // namespace

void text(std::string_view text) {
  if (auto at = text_item(text_size(text))) draw_at(text, *at);
}

void text_wrapped(std::string_view text) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  if (w->SkipItems) return;
  const float size = ImGui::GetFontSize();
  const float wrap = ImGui::CalcWrapWidthForPos(w->DC.CursorPos, w->DC.TextWrapPos < 0 ? 0.0f : w->DC.TextWrapPos);
  const auto layout = platform::layout_text(text, wrap, size, [size](std::string_view t) {
    return platform::text_width(nullptr, {}, size, t);
  });
  const auto at = text_item(ImVec2(layout.width, layout.height()));
  if (!at) return;
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    const auto& line = layout.lines[i];
    draw_at(text.substr(line.begin, line.end - line.begin), ImVec2(at->x, at->y + size * static_cast<float>(i)));
  }
}

bool button(std::string_view text, float width, float height) {
  if (toolkit_draws(text)) return ImGui::Button(std::string(text).c_str(), ImVec2(width, height));
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 ts = text_size(text);
  ImVec2 size(width > 0 ? width : ts.x + 2 * st.FramePadding.x, height > 0 ? height : ts.y + 2 * st.FramePadding.y);
  const bool pressed = ImGui::Button(id_for(text).c_str(), size);
  draw_in_item(text, 0, st.ButtonTextAlign.x);
  return pressed;
}

bool selectable(std::string_view text, bool selected, float width, float height, int flags) {
  if (toolkit_draws(text))
    return ImGui::Selectable(std::string(text).c_str(), selected, flags, ImVec2(width, height));
  const ImVec2 ts = text_size(text);
  // A hidden id measures as nothing: the text's width is laid out, spanning the row as the
  // toolkit's selectable of width 0 does.
  if (width <= 0 && ImGui::GetContentRegionAvail().x >= ts.x) flags |= ImGuiSelectableFlags_SpanAvailWidth;
  const bool pressed = ImGui::Selectable(id_for(text).c_str(), selected, flags,
                                         ImVec2(width > 0 ? width : ts.x, height > 0 ? height : ts.y));
  // The row reaches half the item spacing left of where its text starts, as the toolkit's
  // own rows do; drawn at the row's edge, a table cell's clip would cut the first letter.
  const float pad = (flags & ImGuiSelectableFlags_NoPadWithHalfSpacing) || (flags & ImGuiSelectableFlags_SpanAllColumns)
                        ? 0.f
                        : std::floor(ImGui::GetStyle().ItemSpacing.x * 0.5f);
  draw_in_item(text, pad, 0);
  return pressed;
}

bool checkbox(std::string_view text, bool* value) {
  if (toolkit_draws(text)) return ImGui::Checkbox(std::string(text).c_str(), value);
  const bool changed = ImGui::Checkbox(id_for(text).c_str(), value);
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  const ImVec2 ts = text_size(text);
  ImGui::Dummy(ImVec2(std::max(ts.x, 1.f), ImGui::GetFrameHeight()));
  draw_in_item(text, 0, 0);
  return changed;
}

void tooltip(std::string_view text) {
  if (!ImGui::GetCurrentContext() || text.empty()) return;
  const std::string shown = menu_bar::shortcut_text(text);
  ImGui::BeginTooltip();
  data_label::text(shown);
  ImGui::EndTooltip();
}

}  // namespace ui::data_label
