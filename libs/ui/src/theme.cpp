/*
 * Holds the two color sets of the interface and maps them onto the toolkit's style. apply() builds
 * a complete style for the chosen look, replaces the global one and then sets a shared flag.
 * Tokens::get() reads that flag, so code that paints from the tokens follows the same look as the
 * toolkit's widgets. Until the first apply() the flag says light. The font of each text style is
 * chosen here too, and the body size feeds into the padding of widgets.
 */
#include "ui/theme.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>

namespace ui::theme {
namespace {

constexpr Color hex(std::uint32_t rgb) {
  return Color::rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb));
}
constexpr Color with_alpha(std::uint32_t rgb, std::uint8_t a) {
  Color c = hex(rgb);
  c.a = a;
  return c;
}

// The sheet, its gridlines and the selection outline are the same in both looks; the
// selection fill is always the light accent made translucent.
constexpr Tokens kLight{
    hex(0xF3F3F3), hex(0xFFFFFF), hex(0xE3E3E3), hex(0x242424), hex(0x616161), hex(0xB0B0B0),
    hex(0x107C41), hex(0x0B5E31), hex(0xDFF1E6), hex(0xEBEBEB), hex(0xDDDDDD), hex(0xE0E0E0),
    hex(0xFFFFFF), hex(0xDEDEDE), hex(0xE1E1E1), hex(0xF8F8F8), hex(0x424242), hex(0xD6D6D6),
    hex(0xE1E1E1), hex(0x107C41), hex(0xC8E6D3), with_alpha(0x107C41, 28), hex(0x107C41), hex(0xFFFFFF),
    hex(0xD1D1D1), hex(0xF3F3F3), hex(0xFFFFFF), hex(0xF3F3F3), hex(0x000000), hex(0xFFFFFF),
    with_alpha(0x000000, 40), hex(0xC42B1C), hex(0xFFF4CE), hex(0xF0C36E), hex(0xEAF2FB), hex(0xB9D2EC),
    false};
// Values are matched to the members of Tokens by position, so this list and kLight must change
// together when a member is added or moved.
constexpr Tokens kDark{
    hex(0x292929), hex(0x333333), hex(0x404040), hex(0xEEEEEE), hex(0xB0B0B0), hex(0x707070),
    hex(0x5CC587), hex(0x3FA86C), hex(0x234531), hex(0x424242), hex(0x4D4D4D), hex(0x484848),
    hex(0xFFFFFF), hex(0x3A3A3A), hex(0xE1E1E1), hex(0x303030), hex(0xCCCCCC), hex(0x454545),
    hex(0x454545), hex(0x5CC587), hex(0x2E553E), with_alpha(0x107C41, 36), hex(0x107C41), hex(0x1F1F1F),
    hex(0x505050), hex(0x292929), hex(0x3A3A3A), hex(0x292929), hex(0x000000), hex(0x303030),
    with_alpha(0x000000, 90), hex(0xF1705F), hex(0x4A3F1E), hex(0x7A6730), hex(0x243344), hex(0x3B5572),
    true};

// Relaxed order is enough for this flag: both token sets are constants, so it publishes no other
// data to the threads that read it.
std::atomic<bool> g_dark{false};

ImVec4 v4(Color c) {
  return ImVec4(static_cast<float>(c.r) / 255.f, static_cast<float>(c.g) / 255.f, static_cast<float>(c.b) / 255.f,
                static_cast<float>(c.a) / 255.f);
}

// The roles the toolkit paints itself, from the token set of the look.
void set_visuals(ImGuiStyle& style, const Tokens& t, Color recessed) {
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = v4(t.text);
  c[ImGuiCol_TextDisabled] = v4(t.muted);
  c[ImGuiCol_WindowBg] = v4(t.window);
  c[ImGuiCol_PopupBg] = v4(t.window);
  c[ImGuiCol_ChildBg] = v4(t.chrome);
  c[ImGuiCol_MenuBarBg] = v4(t.chrome);
  c[ImGuiCol_Border] = v4(t.input_border);
  c[ImGuiCol_FrameBg] = v4(recessed);
  c[ImGuiCol_FrameBgHovered] = v4(recessed);
  c[ImGuiCol_FrameBgActive] = v4(recessed);
  // Fully transparent, so an idle button shows the surface behind it and gets a fill only when
  // hovered or pressed.
  c[ImGuiCol_Button] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ButtonHovered] = v4(t.hover);
  c[ImGuiCol_ButtonActive] = v4(t.pressed);
  c[ImGuiCol_Header] = v4(t.accent_soft);
  c[ImGuiCol_HeaderHovered] = v4(t.hover);
  c[ImGuiCol_HeaderActive] = v4(t.pressed);
  c[ImGuiCol_TextSelectedBg] = v4(t.accent_soft);
  c[ImGuiCol_CheckMark] = v4(t.accent);
  c[ImGuiCol_SliderGrab] = v4(t.accent);
  c[ImGuiCol_SliderGrabActive] = v4(t.accent);
  c[ImGuiCol_NavHighlight] = v4(t.accent);
  c[ImGuiCol_Separator] = v4(t.separator);
  c[ImGuiCol_ModalWindowDimBg] = v4(t.shadow);
  style.WindowRounding = 10;
  style.PopupRounding = 8;
  style.FrameBorderSize = 1;
  style.PopupBorderSize = 1;
}

}  // namespace

const Tokens& Tokens::light() noexcept { return kLight; }
const Tokens& Tokens::dark_set() noexcept { return kDark; }

// The argument is ignored: the fill is the light accent in the dark look as well.
Color primary_fill(const Tokens&) noexcept { return kLight.accent; }
const Tokens& Tokens::get() noexcept { return g_dark.load(std::memory_order_relaxed) ? kDark : kLight; }

TextFont text_font(TextStyle s) noexcept {
  switch (s) {
    case TextStyle::Small: return {"ui", 11};
    case TextStyle::Body: return {"ui", 13};
    case TextStyle::Button: return {"ui", 13};
    case TextStyle::Heading: return {"ui-bold", 18};
    case TextStyle::Monospace: return {"mono", 12};
  }
  return {"ui", 13};
}

void style_setup(ImGuiStyle& style) {
  style.ItemSpacing = ImVec2(6, 4);
  // Interactive widgets are at least 22 points high: the body text plus the padding.
  float body = text_font(TextStyle::Body).size;
  // With the body size of 13 the padding is (22 - 13) / 2 = 4.5 above and below, which makes 22.
  // For a body size above 16 the minimum of 3 takes over and widgets grow.
  style.FramePadding = ImVec2(6, std::max(3.f, (22.f - body) / 2.f));
}

void apply(bool dark) {
  // Starts from a fresh style, so nothing of the previous look remains. Changes made directly to
  // the global style are lost when it is replaced below, and an ImGui context must exist by then.
  ImGuiStyle style;
  if (dark)
    ImGui::StyleColorsDark(&style);
  else
    ImGui::StyleColorsLight(&style);
  set_visuals(style, dark ? kDark : kLight, dark ? hex(0x1F1F1F) : hex(0xFFFFFF));
  style_setup(style);
  ImGui::GetStyle() = style;
  g_dark.store(dark, std::memory_order_relaxed);
}

}  // namespace ui::theme
