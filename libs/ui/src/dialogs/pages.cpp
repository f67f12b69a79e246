// Which page draws which dialog.
#include "pages.h"

#include <functional>

#include <imgui.h>
#include <imgui_internal.h>

#include <nlohmann/json.hpp>

#include "ui/platform/fonts.h"
#include "ui/theme.h"

namespace ui::dialogs::pages {

PageFn page_for(std::string_view id) {
  struct Row {
    std::string_view id;
    PageFn fn;
  };
  static constexpr Row kRows[] = {
      {"start", start_page},
      {"saveChanges", save_changes_page},
      {"saveCopy", save_copy_page},
      {"insertPicture", insert_picture_page},
      {"goalSeek", goal_seek_page},
      {"pickList", pick_list_page},
      {"agents", agents_page},
      {"journal", journal_page},
      {"statistics", report_page},
      {"accessibility", report_page},
      {"errorChecking", report_page},
      {"evaluateFormula", report_page},
      {"sort", sort_page},
      {"goTo", go_to_page},
      {"find", find_page},
      {"solver", solver_page},
      {"solverResults", solver_results_page},
      {"selectData", select_data_page},
      {"nameManager", name_manager_page},
      {"commandSearch", command_search_page},
      {"insertFunction", insert_function_page},
      {"analysisToolPak", analysis_tools_page},
      {"macros", macros_page},
      {"formatCells", format_cells_page},
      {"manageRules", manage_rules_page},
      {"recommendedCharts", recommended_charts_page},
      {"spelling", spelling_page},
      {"about", about_page},
  };
  for (const auto& r : kRows)
    if (r.id == id) return r.fn;
  return nullptr;
}

bool push_family(std::string_view family) {
  auto* atlas = platform::FontAtlas::current();
  if (!atlas) return false;
  float size = ImGui::GetFontSize();
  atlas->want(family, size);
  ImFont* font = atlas->font(family, size);
  if (!font) return false;
  ImGui::PushFont(font);
  return true;
}

void bold_text(std::string_view text) {
  bool pushed = push_family("ui-bold");
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(text);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (pushed) ImGui::PopFont();
}

namespace {
// Frames left in which the dialog's first text box may still ask for the keyboard (the
// toolkit can drop the request in a window's very first frame), and whether one asked in
// this frame. Outside a dialog's frame nothing asks.
int dialog_focus_frames = 0;
bool dialog_focus_asked = true;


// A box being edited keeps its own copy of the text: when the value was changed from
// outside since the box last wrote it (a name button, the control channel) the edit is
// dropped so the box shows it.
void follow_outside_change(const char* id, const std::string& text) {
  const ImGuiID item = ImGui::GetID(id);
  const int seen = static_cast<int>(std::hash<std::string>{}(text));
  if (ImGui::GetActiveID() == item && ImGui::GetStateStorage()->GetInt(item, seen) != seen) ImGui::ClearActiveID();
}

void box_wrote(const char* id, const std::string& text) {
  ImGui::GetStateStorage()->SetInt(ImGui::GetID(id), static_cast<int>(std::hash<std::string>{}(text)));
}
}  // namespace

bool focus_first_field() {
  const bool ask = !dialog_focus_asked && !ImGui::IsAnyItemActive();
  if (ask) ImGui::SetKeyboardFocusHere();
  dialog_focus_asked = true;
  return ask;
}

void dialog_frame(bool opened) {
  if (opened) dialog_focus_frames = 3;
  dialog_focus_asked = dialog_focus_frames == 0;
}

void dialog_frame_end() {
  if (dialog_focus_frames > 0) --dialog_focus_frames;
  dialog_focus_asked = true;
}

bool text_box(const char* id, std::string& text, float width, BoxKind kind) {
  follow_outside_change(id, text);
  // The toolkit edits a fixed buffer; leave room for typing.
  std::vector<char> buf(text.size() + 1024, '\0');
  std::copy(text.begin(), text.end(), buf.begin());
  // The box taking the keyboard as its dialog opens shows its text selected, caret at the
  // end, however it was left when the dialog was last open.
  ImGuiInputTextFlags flags = focus_first_field() ? ImGuiInputTextFlags_AutoSelectAll : 0;
  bool edited = false;
  if (kind == BoxKind::FourLines) {
    const float h = ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2;
    edited = ImGui::InputTextMultiline(id, buf.data(), buf.size(), ImVec2(width, h));
  } else {
    if (kind == BoxKind::Password) flags |= ImGuiInputTextFlags_Password;
    // Typed in capitals as it is stored, so the box never differs from its value.
    if (kind == BoxKind::Capitals) flags |= ImGuiInputTextFlags_CharsUppercase;
    if (width > 0) ImGui::SetNextItemWidth(width);
    edited = ImGui::InputText(id, buf.data(), buf.size(), flags);
  }
  std::string now = buf.data();
  box_wrote(id, now);
  if (!edited || now == text) return false;
  text = std::move(now);
  return true;
}

bool query_box(const char* id, const char* hint, std::string& text, float width) {
  follow_outside_change(id, text);
  std::vector<char> buf(text.size() + 256, '\0');
  std::copy(text.begin(), text.end(), buf.begin());
  ImGui::SetNextItemWidth(width);
  // Focus on every frame, but never again on the active box: that would drop what is typed.
  if (ImGui::GetActiveID() != ImGui::GetID(id)) ImGui::SetKeyboardFocusHere();
  const bool changed = ImGui::InputTextWithHint(id, hint, buf.data(), buf.size());
  if (changed) text = buf.data();
  box_wrote(id, text);
  return changed;
}

bool bound_text_box(const char* id, nlohmann::json& values, std::string_view key, float width) {
  std::string text;
  if (auto it = values.find(key); it != values.end() && !it->is_null())
    text = it->is_string() ? it->get<std::string>() : it->dump();
  if (!text_box(id, text, width)) return false;
  values[std::string(key)] = text;
  return true;
}

bool wrapping_button(const char* label, bool first) {
  const auto& style = ImGui::GetStyle();
  float w = ImGui::CalcTextSize(label, nullptr, true).x + style.FramePadding.x * 2;
  if (!first) {
    ImGui::SameLine();
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
  }
  return ImGui::Button(label);
}

bool accent_button(const char* label) {
  const auto fill = theme::primary_fill(theme::Tokens::get());
  const ImU32 c = IM_COL32(fill.r, fill.g, fill.b, fill.a);
  ImGui::PushStyleColor(ImGuiCol_Button, c);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, c);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, c);
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
  bool clicked = ImGui::Button(label);
  ImGui::PopStyleColor(4);
  return clicked;
}

bool button_if(const char* label, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  bool clicked = ImGui::Button(label);
  ImGui::EndDisabled();
  return clicked && enabled;
}

}  // namespace ui::dialogs::pages
