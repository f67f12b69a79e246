// Which page draws which dialog.
#include "pages.h"

#include "../data_label.h"

#include "ui/widgets/accessible.h"

#include <functional>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include <nlohmann/json.hpp>

#include "ui/dialogs/state.h"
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
  data_label::text(text);
  if (pushed) ImGui::PopFont();
}

namespace {
// Whether a box asked for the keyboard in this frame. Outside a dialog's frame nothing asks.
bool dialog_focus_asked = true;
// The dialog opened (or showed another tab) in this frame: its first text box takes the
// keyboard at once.
bool dialog_opening = false;
// The window the text boxes drawn now belong to, and what the last one did.
const widgets::Area* field_base = nullptr;
std::string_view field_prefix = widgets::kDialogFields;
widgets::FieldFrame last_field;
// The dialog drawn now, whose reference boxes take its pick.
Dialog* pick_dialog = nullptr;

// The cells picked on the sheet, written into the box `id` when it takes references and
// holds the keyboard; true when it wrote them.
bool take_pick(const char* id, std::string& text, RefKind ref) {
  if (ref == RefKind::None || !pick_dialog || !pick_dialog->pick || !field_base ||
      !widgets::field_has_focus(field_base->memory, field_id(id)))
    return false;
  const Pick pick = *std::exchange(pick_dialog->pick, std::nullopt);
  const auto& origin = pick_dialog->origin;
  // Cells of another workbook are no reference of this dialog's.
  if (origin && origin->first != pick.doc) return false;
  text = pick_text(ref, pick, origin ? std::optional(origin->second) : std::nullopt);
  return true;
}

// The box that takes the keyboard as its dialog opens.
bool first_box_asks() {
  const bool ask = !dialog_focus_asked && dialog_opening;
  dialog_focus_asked = true;
  return ask;
}
}  // namespace

FieldHost::FieldHost(const widgets::Area& base, std::string_view prefix)
    : before_(std::exchange(field_base, &base)), prefix_before_(std::exchange(field_prefix, prefix)) {
  widgets::begin_field_chain(base.memory, prefix);
}
FieldHost::~FieldHost() {
  field_base = before_;
  field_prefix = prefix_before_;
}

void dialog_frame(const widgets::Area& base, bool opened, Dialog* picks) {
  field_base = &base;
  pick_dialog = picks;
  field_prefix = widgets::kDialogFields;
  widgets::begin_field_chain(base.memory, widgets::kDialogFields);
  dialog_opening = opened;
  dialog_focus_asked = !opened;
}

void dialog_frame_end() {
  dialog_focus_asked = true;
  dialog_opening = false;
  field_base = nullptr;
  // A pick no box took is dropped.
  if (pick_dialog) pick_dialog->pick.reset();
  pick_dialog = nullptr;
}

std::string field_id(const char* id) { return std::string(field_prefix) + std::to_string(ImGui::GetID(id)); }

widgets::FieldFrame field_here(const char* id, std::string& text, widgets::FieldLook look, bool take_focus) {
  const float w = look.width.value_or(ImGui::CalcItemWidth());
  const float h = look.height > 0 ? look.height : ImGui::GetFrameHeight();
  if (!field_base) {
    ImGui::Dummy(ImVec2(w, h));
    return last_field = {};
  }
  look.width = w;
  look.height = h;
  if (look.size <= 0) look.size = ImGui::GetFontSize();
  look.modal = true;
  look.view = field_prefix == widgets::kViewFields;
  const std::string fid = field_id(id);
  if (take_focus) widgets::focus_field(field_base->memory, fid);
  platform::Painter p;
  widgets::Area area{p, field_base->memory, field_base->input};
  area.pointer = field_base->pointer;
  area.measure_as(*field_base);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  area.cursor = {at.x, at.y};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  area.clip = platform::Rect{{dl->GetClipRectMin().x, dl->GetClipRectMin().y},
                             {dl->GetClipRectMax().x, dl->GetClipRectMax().y}};
  last_field = widgets::edit_text(area, fid, text, look);
  p.emit(dl);
  ImGui::Dummy(ImVec2(w, h));
  // Reported by its toolkit id without the hiding marks ("field:what" for "##what").
  std::string_view shown(id);
  while (shown.starts_with('#')) shown.remove_prefix(1);
  widgets::report_item(field_base->memory, "field:" + std::string(shown), widgets::Role::TextBox, std::string(shown));
  return last_field;
}

widgets::FieldFrame last_box() { return last_field; }

bool text_box(const char* id, std::string& text, float width, BoxKind kind, RefKind ref, std::size_t max_chars) {
  const bool picked = take_pick(id, text, ref);
  widgets::FieldLook look;
  look.max_chars = max_chars;
  if (width > 0) look.width = width;
  if (kind == BoxKind::FourLines) {
    look.multiline = true;
    look.height = ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2;
  }
  look.password = kind == BoxKind::Password;
  // Typed in capitals as it is stored, so the box never differs from its value.
  look.capitals = kind == BoxKind::Capitals;
  return field_here(id, text, look, first_box_asks()).changed || picked;
}

std::optional<nlohmann::json> number_box(const char* id, const nlohmann::json* value, double step, float width) {
  std::string text;
  if (value && value->is_number()) text = number_text(value->get<double>(), step);
  else if (value && value->is_string()) text = value->get<std::string>();
  // What was typed stays as typed while it still reads as the value ("1." and "01" are 1);
  // a value changed elsewhere shows as its own text.
  platform::Memory* memory = field_base ? &field_base->memory : nullptr;
  const std::string typed_key = field_id(id) + "/typed";
  if (const std::string* typed = memory ? memory->get<std::string>(typed_key) : nullptr) {
    const auto n = decimal_number(*typed);
    if (value && (n ? *n == *value : value->is_string() && *typed == value->get<std::string>())) text = *typed;
  }
  const bool changed = text_box(id, text, width);
  if (memory) {
    if (last_field.focused) memory->insert(typed_key, text);
    else memory->remove(typed_key);
  }
  if (!changed) return std::nullopt;
  auto n = decimal_number(text);
  return n ? *n : nlohmann::json(text);
}

bool query_box(const char* id, const char* hint, std::string& text, float width, RefKind ref,
               std::size_t max_chars) {
  const bool picked = take_pick(id, text, ref);
  widgets::FieldLook look;
  look.max_chars = max_chars;
  look.width = width;
  look.hint = hint;
  // The keyboard on every frame, but never taken again by the box that has it: that
  // would select what is typed.
  const bool has = field_base && widgets::field_has_focus(field_base->memory, field_id(id));
  dialog_focus_asked = true;
  return field_here(id, text, look, !has).changed || picked;
}

bool bound_text_box(const char* id, nlohmann::json& values, std::string_view key, float width, RefKind ref) {
  std::string text;
  if (auto it = values.find(key); it != values.end() && !it->is_null())
    text = it->is_string() ? it->get<std::string>() : it->dump();
  if (!text_box(id, text, width, BoxKind::Line, ref)) return false;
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
