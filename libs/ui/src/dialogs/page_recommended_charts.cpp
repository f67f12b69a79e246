// Insert Chart: recommended or all chart kinds, a live preview, OK inserts and selects it.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "pages.h"
#include "ui/chartview/prims.h"
#include "ui/dialogs/chart_preview.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/dialogs/show.h"
#include "ui/dialogs/state.h"
#include "ui/frame.h"
#include "ui/icons.h"
#include "ui/platform/events.h"
#include "ui/platform/fonts.h"
#include "ui/platform/painter.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"

namespace ui::dialogs::pages {

namespace recommended_charts_detail {

using nlohmann::json;

// Draws the chart picker: two tab words on top, the choices at the left, a preview at the right,
// then OK and Cancel. The choices are read from the dialog again in each frame, and a click passes
// the row to select_chart. The preview does not use the row: it takes type and subtype from the
// dialog's values. The row icons and the preview have a painter each, and each must be emitted
// while the window it belongs to is current.
constexpr float kPreviewW = kPreviewWidth, kPreviewH = kPreviewHeight;

// A missing key gives a JSON null. Indexing a const object with a missing key is undefined in
// nlohmann, so the lookup goes through find.
json member_or_null(const json& v, const char* key) {
  auto it = v.find(key);
  return it == v.end() ? json(nullptr) : *it;
}

}  // namespace recommended_charts_detail

void recommended_charts_page(Frame& f) {
  using namespace recommended_charts_detail;
  Dialog& d = f.d;
  const auto& t = theme::Tokens::get();
  auto* atlas = platform::FontAtlas::current();

  for (const char* tab : {"Recommended Charts", "All Charts"}) {
    // Both sides are compared with "All Charts", so one tab is lit whatever the page holds: an
    // empty page gives false == false for the first tab.
    bool current = (d.page == "All Charts") == (std::string_view(tab) == "All Charts");
    // The explicit size keeps the first tab from filling the row. A click on the lit tab is
    // ignored, so it does not put the selection back to row 0.
    if (ImGui::Selectable(tab, current, 0, ImGui::CalcTextSize(tab)) && !current) {
      d.page = tab;
      select_chart(d, 0);
    }
    ImGui::SameLine(0, 16);
  }
  ImGui::NewLine();
  ImGui::Separator();

  auto choices = chart_choices(d);
  bool accept = false;
  platform::Painter p;
  widgets::Area area = frame::toolkit_area(f.window, p);

  ImGui::BeginGroup();
  ImGui::BeginChild("chart_list", ImVec2(190, std::min(300.f, kPreviewH + 40)));
  // Icons go to the list's own draw list, so its scroll area clips them.
  platform::Painter icons_painter;
  const float h = std::max(22.f, ImGui::GetFrameHeight());
  for (std::size_t i = 0; i < choices.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    ImVec2 at = ImGui::GetCursorScreenPos();
    // Centres the 18-pixel icon in the row: with h = 30, top is 4 below the row's start and the
    // icon spans 6 to 24.
    float top = at.y + (h - 22) / 2;
    icons::paint(icons_painter, platform::Rect{{at.x + 2, top + 2}, {at.x + 20, top + 20}}, chart_icon(choices[i].type),
                 t.text);
    ImGui::Dummy(ImVec2(22, h));
    ImGui::SameLine();
    if (atlas) atlas->need_text(choices[i].label);
    std::string label = choices[i].label + "##choice";
    if (ImGui::Selectable(label.c_str(), d.selected_row == i, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(0, h))) {
      select_chart(d, i);
      // With AllowDoubleClick the row reports both clicks: the first selects, the second also
      // accepts.
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) accept = true;
    }
    ImGui::PopID();
  }
  // The engine's reason when it recommends nothing for the selection.
  if (d.page != "All Charts" && d.data && d.data->is_object() && d.data->contains("error") &&
      (*d.data)["error"].is_string()) {
    const auto& why = (*d.data)["error"].get_ref<const std::string&>();
    if (atlas) atlas->need_text(why);
    ImGui::TextWrapped("%s", why.c_str());
  }
  icons_painter.emit(ImGui::GetWindowDrawList());
  ImGui::EndChild();
  ImGui::EndGroup();

  ImGui::SameLine(0, 12);
  ImGui::BeginGroup();
  // An empty list leaves selected_row out of range, and the caption is then blank.
  std::string caption = d.selected_row < choices.size() ? choices[d.selected_row].label : std::string();
  bold_text(caption);
  ImVec2 at = ImGui::GetCursorScreenPos();
  platform::Rect frame_rect{{at.x, at.y}, {at.x + kPreviewW, at.y + kPreviewH}};
  // White in both looks: the chart is drawn as it prints.
  p.rect_filled(frame_rect, platform::Color::rgb(0xFF, 0xFF, 0xFF), 2);
  p.rect_stroke(frame_rect, platform::Stroke{1, t.border}, 2);
  json params{{"type", member_or_null(*d.values, "type")}, {"subtype", member_or_null(*d.values, "subtype")}};
  const auto& prims = chart_preview(f.app.session, params, area.measure);
  p.clip(frame_rect);
  chartview::paint_prims(p, prims, at.x, at.y, 1.0f, area.measure);
  // Painter output does not move ImGui's cursor, so the space is reserved here.
  ImGui::Dummy(ImVec2(kPreviewW, kPreviewH));
  ImGui::EndGroup();
  p.emit(ImGui::GetWindowDrawList());

  // OK (or a double-click) inserts the chart and selects it (dialogs::accept).
  ok_cancel(f.accept, f.keep_open, f.enter, f.ctrl);
  // Only raises the flag, so without a double-click the result of ok_cancel stands.
  if (accept) f.accept = true;
}

}  // namespace ui::dialogs::pages
