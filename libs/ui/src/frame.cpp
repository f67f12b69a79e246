#include "ui/frame.h"

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ui/platform/text_layout.h"
#include "ui/platform/window.h"
#include "ui/widgets/panels.h"

namespace ui::frame {

namespace {

// Cuts `height` off the top of `rest`.
Rect take_top(Rect& rest, float height) {
  height = std::clamp(height, 0.f, std::max(0.f, rest.height()));
  Rect r{rest.min, {rest.max.x, rest.min.y + height}};
  rest.min.y += height;
  return r;
}

Rect take_bottom(Rect& rest, float height) {
  height = std::clamp(height, 0.f, std::max(0.f, rest.height()));
  Rect r{{rest.min.x, rest.max.y - height}, rest.max};
  rest.max.y -= height;
  return r;
}

}  // namespace

FrameLayout compute_layout(const LayoutInput& in) {
  FrameLayout out;
  Rect rest = in.window;
  out.title = take_top(rest, kTitleBarHeight);
  if (in.backstage) {
    out.backstage = rest;
    return out;
  }
  if (in.ribbon) out.ribbon = take_top(rest, kRibbonTabsHeight + (in.ribbon_collapsed ? 0 : kRibbonBodyHeight));
  if (in.notice) out.notice = take_top(rest, *in.notice);
  if (in.formula_bar) out.formula_bar = take_top(rest, in.formula_bar_height);
  if (in.status_bar) out.status_bar = take_bottom(rest, tabs::kStatusBarHeight);
  if (in.sheet_tabs) out.sheet_tabs = take_bottom(rest, tabs::kSheetTabsHeight);
  out.grid = rest;
  return out;
}

nlohmann::json regions_json(const FrameLayout& l) {
  auto rect = [](const std::optional<Rect>& r) -> nlohmann::json {
    if (!r) return nullptr;
    return nlohmann::json::array({r->min.x, r->min.y, r->width(), r->height()});
  };
  return {{"backstage", rect(l.backstage)},  {"formulaBar", rect(l.formula_bar)}, {"grid", rect(l.grid)},
          {"notice", rect(l.notice)},        {"ribbon", rect(l.ribbon)},          {"sheetTabs", rect(l.sheet_tabs)},
          {"statusBar", rect(l.status_bar)}, {"title", rect(l.title)}};
}

bool auto_save_due(bool auto_save, bool editing, double now_ms, double last_ms, bool modified,
                   const std::optional<std::string_view>& path) {
  return auto_save && !editing && now_ms - last_ms > kAutoSaveGapMs && modified && path && path->ends_with(".xlsx");
}

widgets::Area toolkit_area(platform::Window& window, platform::Painter& painter) {
  widgets::Area a{painter, window.memory(), window.input()};
  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsMousePosValid(&io.MousePos)) a.pointer.pos = Vec2{io.MousePos.x, io.MousePos.y};
  a.pointer.down = io.MouseDown[0];
  a.pointer.released = io.MouseReleased[0];
  if (io.MouseDown[0] || io.MouseReleased[0]) a.pointer.press_pos = Vec2{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
  a.measure = [](std::string_view text, std::string_view, float size) { return platform::font_measure(size)(text); };
  return a;
}

}  // namespace ui::frame
