// The Format Chart pane drawn with the toolkit at the cursor of the task pane's window.
// Every change of a frame is collected and run once the sections are drawn.
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "../data_label.h"
#include "ui/frame.h"
#include "ui/panes/format_chart.h"
#include "ui/platform/fonts.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/toolkit_memory.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/popup_place.h"
#include "ui/widgets/text_field.h"

namespace ui::panes {

namespace format_chart_draw_detail {

// The focus the size fields hold while the toolkit edits them, so the grid leaves the
// typed keys alone.
constexpr std::string_view kSizeFocus = "tallymor.chart_size";
constexpr float kRowGap = 4;

ImU32 rgb(std::uint32_t c) { return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255); }

void need(std::string_view text) {
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(text);
}

void text(std::string_view s) { data_label::text(s); }

float right_edge() { return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x; }

// Continues the row when an item `width` wide still fits, else starts a new one.
void same_line_or_wrap(float width) {
  ImGui::SameLine();
  if (ImGui::GetCursorScreenPos().x + width > right_edge()) ImGui::NewLine();
}

float button_width(std::string_view label) {
  return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + ImGui::GetStyle().FramePadding.x * 2;
}

bool wrapping_button(std::string_view label, bool first) {
  need(label);
  if (!first) same_line_or_wrap(button_width(label));
  const std::string s(label);
  return ImGui::Button(s.c_str());
}

// A kit widget drawn at the cursor; the space it painted is reserved in the window. One
// drawn inside one of the pane's pop-ups reads the pointer before the gate: the pop-up is
// the cover the gate keeps the pane's other widgets from.
template <class F>
auto kit(const PaneHost& host, F&& draw, bool in_popup = false) {
  platform::Painter p;
  widgets::Area area = host.area(p);
  if (in_popup) area.pointer = frame::popup_pointer(area.memory, area.pointer);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  area.cursor = {at.x, at.y};
  area.spacing = 4;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Only the visible part of the pane takes the pointer.
  area.clip = platform::Rect{{dl->GetClipRectMin().x, dl->GetClipRectMin().y},
                             {dl->GetClipRectMax().x, dl->GetClipRectMax().y}};
  auto out = draw(area);
  const platform::Rect b = p.bounds();
  const float h = b.height() > 0 ? b.max.y - at.y : 0;
  const float w = b.width() > 0 ? b.max.x - at.x : 0;
  p.emit(dl);
  ImGui::Dummy(ImVec2(std::max(w, 1.f), std::max(h, 1.f)));
  return out;
}

// One frame of the pane: where it draws, what it read, the changes made so far.
struct Pane {
  SheetApp& app;
  const PaneHost& host;
  FormatChartState& st;
  const model::features::Chart& chart;
  std::vector<Change> out;

  // Keeps the rectangle of the item just drawn under `label`.
  void note(std::string_view label) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const auto part = widgets::listed_part({{a.x, a.y}, {b.x, b.y}});
    if (!part) return;
    const platform::Rect r = *part;
    st.drawn.push_back({std::string(label), r});
    widgets::report(host.memory, "format_chart/" + std::string(label),
                    {widgets::Role::Button, std::string(label), true, std::nullopt}, r);
  }
  bool button(std::string_view label, bool first) {
    const bool clicked = wrapping_button(label, first);
    note(label);
    return clicked;
  }
  // A title's field: every line shown, Shift+Enter or Alt+Enter for another; what it
  // hands over only when it differs from the title.
  std::optional<std::string> text_field(std::string_view key, const std::optional<std::string>& current,
                                        std::string_view label) {
    const std::string id = memory::keyed(key, chart.id);
    const float width = std::max(available(), 40.f);
    auto typed = kit(host, [&](widgets::Area& a) { return widgets::committed_lines(a, id, current.value_or(""), width); });
    note(label);
    if (typed && *typed == current.value_or("")) return std::nullopt;
    return typed;
  }
  static float available() { return ImGui::GetContentRegionAvail().x; }
};

void title_section(Pane& p) {
  if (auto t = p.text_field(kTitleDraft, p.chart.title, "title")) p.out.push_back(change::Title{*t});
}

void type_section(Pane& p) {
  bool first = true;
  for (const auto& b : kChartTypeButtons) {
    if (p.button(b.label, first)) p.out.push_back(change::Type{b.type, b.subtype});
    first = false;
  }
}

void legend_section(Pane& p) {
  bool first = true;
  for (const auto& b : kLegendButtons) {
    const ImVec2 size = ImGui::CalcTextSize(b.label.data(), b.label.data() + b.label.size());
    if (!first) same_line_or_wrap(size.x + ImGui::GetStyle().ItemSpacing.x);
    first = false;
    const std::string label(b.label);
    // Clicking the selected position runs the command again, like any other.
    if (ImGui::Selectable(label.c_str(), legend_selected(p.chart.legend, b.position), 0, size))
      p.out.push_back(change::Legend{b.position});
    p.note(b.label);
  }
}

void axis_title_row(Pane& p, std::string_view label, std::string_view key, const std::optional<std::string>& current,
                    bool x) {
  ImGui::AlignTextToFramePadding();
  text(label);
  // Beside the label while a usable field fits, else under it.
  ImGui::SameLine();
  if (Pane::available() < 90) ImGui::NewLine();
  if (auto t = p.text_field(key, current, x ? "xTitle" : "yTitle")) {
    if (x)
      p.out.push_back(change::XTitle{*t});
    else
      p.out.push_back(change::YTitle{*t});
  }
}

void elements_section(Pane& p) {
  // The boxes show the stored flags; a click asks for the other state.
  bool labels = p.chart.data_labels;
  if (ImGui::Checkbox("Data Labels", &labels)) p.out.push_back(change::DataLabels{labels});
  p.note("Data Labels");
  bool grid = p.chart.gridlines;
  if (ImGui::Checkbox("Gridlines", &grid)) p.out.push_back(change::Gridlines{grid});
  p.note("Gridlines");
  axis_title_row(p, "Horizontal axis title:", kXTitleDraft, p.chart.x_title, true);
  axis_title_row(p, "Vertical axis title:", kYTitleDraft, p.chart.y_title, false);
}

void series_section(Pane& p) {
  const auto resolved = resolved_series(p.st, p.app.session);
  for (std::size_t i = 0; i < p.chart.series.size(); ++i) {
    const SeriesRow row = series_row(p.chart, i, resolved);
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float lift = (ImGui::GetFrameHeight() - kSwatchSide) / 2;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x, at.y + lift),
                                              ImVec2(at.x + kSwatchSide, at.y + lift + kSwatchSide), rgb(row.rgb), 2);
    ImGui::Dummy(ImVec2(kSwatchSide, ImGui::GetFrameHeight()));
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text(row.name);
    if (!row.values.empty()) {
      same_line_or_wrap(platform::text_width(nullptr, {}, ImGui::GetFontSize(), row.values));
      ImGui::PushStyleColor(ImGuiCol_Text, rgb(kReferenceText));
      text(row.values);
      ImGui::PopStyleColor();
    }
    const bool open = wrapping_button("Fill\xE2\x80\xA6", false);
    const ImVec2 fill_min = ImGui::GetItemRectMin(), fill_max = ImGui::GetItemRectMax();
    p.note("Fill " + std::to_string(i));
    if (open) ImGui::OpenPopup("series_fill");
    widgets::place_next_popup("series_fill", {{fill_min.x, fill_min.y}, {fill_max.x, fill_max.y}}, widgets::PopupSide::Below);
    if (ImGui::BeginPopup("series_fill")) {
      if (auto pick = kit(p.host, [&](widgets::Area& a) { return format_color_menu(a, p.st.theme); }, true)) {
        p.out.push_back(change::SeriesFill{i, *pick});
        ImGui::CloseCurrentPopup();
      }
      p.note("palette");
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
}

void colors_section(Pane& p) {
  bool first = true;
  for (auto name : kChartPalettes) {
    if (p.button(name, first)) p.out.push_back(change::Palette{name});
    first = false;
  }
  for (int n = 1; n <= kQuickLayouts; ++n) {
    if (p.button("Layout " + std::to_string(n), n == 1)) p.out.push_back(change::Layout{n});
  }
}

void size_section(Pane& p) {
  platform::Memory& memory = p.host.memory;
  auto [w, h] = size_shown(memory, p.chart);
  SizeFields f;
  const ImGuiSliderFlags clamp = ImGuiSliderFlags_AlwaysClamp;
  ImGui::SetNextItemWidth(Pane::available());
  ImGui::DragFloat("##chart_width", &w, 1, kMinChartSize, kMaxChartSize, "Width %.0f", clamp);
  p.note("width");
  f.active = ImGui::IsItemActive();
  f.ended = ImGui::IsItemDeactivated();
  ImGui::SetNextItemWidth(Pane::available());
  ImGui::DragFloat("##chart_height", &h, 1, kMinChartSize, kMaxChartSize, "Height %.0f", clamp);
  p.note("height");
  f.active = f.active || ImGui::IsItemActive();
  f.ended = f.ended || ImGui::IsItemDeactivated();
  f.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  f.shown = {w, h};
  // While a field is typed into, the keys are the toolkit's, not the grid's.
  const auto* focus = memory.get<std::string>(widgets::kFocusKey);
  if (f.active && !focus)
    memory.insert(widgets::kFocusKey, std::string(kSizeFocus));
  else if (!f.active && focus && *focus == kSizeFocus)
    memory.remove(widgets::kFocusKey);
  if (auto size = size_step(memory, p.chart, f)) p.out.push_back(*size);
}

}  // namespace format_chart_draw_detail

void format_chart_body(SheetApp& app, const PaneHost& host) {
  namespace d = format_chart_draw_detail;
  auto& st = host.memory.get_or_insert<FormatChartState>(kFormatChartState, FormatChartState{});
  const Shown shown = refresh(st, app.session, app.selected_object);
  st.drawn.clear();
  if (shown != Shown::Chart) {
    const std::string_view msg = shown_text(shown);
    d::need(msg);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(msg.data(), msg.data() + msg.size());
    ImGui::PopTextWrapPos();
    return;
  }
  // The chart is the pane's own copy: the commands run below leave it alone.
  d::Pane p{app, host, st, *st.chart, {}};
  for (std::string_view heading : kFormatChartSections) {
    d::need(heading);
    const std::string label(heading);
    const bool open = ImGui::CollapsingHeader(label.c_str());
    p.note(heading);
    if (!open) continue;
    ImGui::PushID(label.c_str());
    if (heading == "Chart Title") d::title_section(p);
    else if (heading == "Chart Type") d::type_section(p);
    else if (heading == "Legend") d::legend_section(p);
    else if (heading == "Elements") d::elements_section(p);
    else if (heading == "Series") d::series_section(p);
    else if (heading == "Colors & Layout") d::colors_section(p);
    else d::size_section(p);
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, d::kRowGap));
  }
  // Run after drawing: the commands change the document the sections were drawn from.
  const std::uint32_t id = p.chart.id;
  for (const Change& c : p.out) apply(app, id, c);
}

void format_chart(SheetApp& app, platform::Window& window) {
  const PaneHost host{window.memory(), [&window, &app](platform::Painter& p) {
                        widgets::Area a = frame::toolkit_area(window, p);
                        a.pointer = app.pointer_gate.apply(a.pointer);
                        return a;
                      }};
  format_chart_body(app, host);
}

}  // namespace ui::panes
