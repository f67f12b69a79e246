// The dialog window: taken out of the slot, drawn with its page, OK run, put back.
#include <algorithm>

#include <imgui.h>

#include <nlohmann/json.hpp>

#include "ui/dialogs/show.h"
#include "ui/dialogs/state.h"
#include "ui/frame.h"
#include "ui/input_filter.h"
#include "ui/keytips.h"
#include "ui/platform/events.h"
#include "ui/platform/output.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/popup_place.h"
#include "ui/widgets/text_field.h"

#include "pages.h"

namespace ui::dialogs {

using nlohmann::json;

namespace {

ImU32 to_imgui(platform::Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// The width of a form's text boxes.
constexpr float kFieldWidth = 320;

// The right edge of the inner width, in window coordinates (0: the content region's).
float inner_right = 0;

// Radio buttons flowing left to right, wrapping at the inner width.
void radio_row(const ChoiceField& c, Dialog& d, platform::Memory* memory) {
  float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (inner_right > 0) right = std::min(right, ImGui::GetWindowPos().x + inner_right);
  bool first = true;
  for (const auto& o : c.options) {
    std::string label(o.label);
    float w = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label.c_str()).x;
    if (!first) {
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
    }
    first = false;
    const bool marked = choice_marked(*d.values, c.key, o.value);
    if (ImGui::RadioButton(label.c_str(), marked)) field_changed(d, c.key, std::string(o.value));
    if (memory)
      widgets::report_item(*memory, d.id + "/" + std::string(c.key) + ":" + std::string(o.value),
                           widgets::Role::SelectableLabel, label, marked);
  }
}

}  // namespace

namespace {
// Whether a four-line box was being edited this frame: Enter then types a line break.
bool multiline_focused = false;
}  // namespace

bool form_tabs(Dialog& d, platform::Memory& memory) {
  if (d.tabs.empty()) return false;
  bool switched = false;
  for (const FormTab& t : d.tabs) {
    const std::string name(t.name);
    if (ImGui::Selectable(name.c_str(), d.page == t.name, 0, ImGui::CalcTextSize(name.c_str())) && d.page != t.name) {
      d.page = name;
      switched = true;
    }
    widgets::report_item(memory, d.id + "/tab:" + name, widgets::Role::SelectableLabel, name, d.page == t.name);
    ImGui::SameLine(0, 14);
  }
  ImGui::NewLine();
  ImGui::Separator();
  return switched;
}

void form_fields(Dialog& d, platform::Memory* memory) {
  multiline_focused = false;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 3));  // 8 between columns, 6 between rows
  bool open = ImGui::BeginTable("form", 1, ImGuiTableFlags_None);
  ImGui::PopStyleVar();
  if (!open) return;
  std::vector<Field> fields = d.fields;  // a page may replace the rows while drawing
  // Each row's input, for agents: "<dialog>/<key>", a choice's buttons "<dialog>/<key>:<value>".
  auto report = [&](std::string_view key, widgets::Role role, std::string_view label) {
    if (memory) widgets::report_item(*memory, d.id + "/" + std::string(key), role, std::string(label));
  };
  int n = 0;
  for (std::size_t row = 0; row < fields.size(); ++row) {
    const Field& f = fields[row];
    if (!row_shown(d, row)) continue;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::PushID(n++);
    if (const auto* t = std::get_if<TextField>(&f)) {
      ImGui::TextUnformatted(t->label.data(), t->label.data() + t->label.size());
      std::string text = text_shown(*d.values, t->key);
      bool multi = t->key == "text";
      if (pages::text_box("##v", text, kFieldWidth, multi ? pages::BoxKind::FourLines : pages::BoxKind::Line, t->ref))
        field_changed(d, t->key, text);
      report(t->key, widgets::Role::Label, t->label);
      if (multi && pages::last_box().focused) multiline_focused = true;
    } else if (const auto* p = std::get_if<PasswordField>(&f)) {
      ImGui::TextUnformatted(p->label.data(), p->label.data() + p->label.size());
      auto it = d.values->find(p->key);
      std::string text = it != d.values->end() && it->is_string() ? it->get<std::string>() : std::string();
      if (pages::text_box("##v", text, kFieldWidth, d.show_password ? pages::BoxKind::Line : pages::BoxKind::Password))
        field_changed(d, p->key, text);
      ImGui::Checkbox("Show password", &d.show_password);
    } else if (const auto* num = std::get_if<NumberField>(&f)) {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(num->label.data(), num->label.data() + num->label.size());
      ImGui::SameLine();
      const auto it = d.values->find(num->key);
      if (auto typed = pages::number_box("##v", it == d.values->end() ? nullptr : &*it, num->step, 160))
        field_changed(d, num->key, std::move(*typed));
      report(num->key, widgets::Role::Label, num->label);
    } else if (const auto* c = std::get_if<ChoiceField>(&f)) {
      pages::bold_text(c->label);
      radio_row(*c, d, memory);
    } else if (const auto* k = std::get_if<CheckField>(&f)) {
      bool on = check_shown(*d.values, k->key);
      if (ImGui::Checkbox(std::string(k->label).c_str(), &on)) field_changed(d, k->key, on);
      report(k->key, widgets::Role::CheckBox, k->label);
    } else if (const auto* note = std::get_if<NoteField>(&f)) {
      ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(theme::Tokens::get().muted));
      ImGui::TextWrapped("%s", note->text.c_str());
      ImGui::PopStyleColor();
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

void ok_cancel(bool& accept, bool& keep_open, bool enter_down, bool ctrl) {
  ImGui::Dummy(ImVec2(0, 8));
  const char* ok = "   OK   ";
  const char* cancel = " Cancel ";
  auto& style = ImGui::GetStyle();
  float ok_w = ImGui::CalcTextSize(ok).x + style.FramePadding.x * 2;
  float cancel_w = ImGui::CalcTextSize(cancel).x + style.FramePadding.x * 2;
  float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SetCursorPosX(right - ok_w - style.ItemSpacing.x - cancel_w);
  if (ImGui::Button(cancel)) keep_open = false;
  ImGui::SameLine();
  if (pages::accent_button(ok)) accept = true;
  // Enter accepts, except in a four-line box, which takes the line break (Ctrl+Enter accepts).
  if (enter_down && (!multiline_focused || ctrl)) accept = true;
}

float window_width(std::string_view id) {
  if (id == "about") return 660;
  if (id == "recommendedCharts") return 600;
  if (id == "formatCells") return 560;
  if (id == "agents" || id == "macros" || id == "journal" || id == "nameManager" || id == "manageRules" ||
      id == "commandSearch" || id == "insertFunction")
    return 520;
  if (id == "solver" || id == "sort") return 460;
  if (id == "analysisToolPak") return 420;
  return 380;
}

void paste_special_keys(SheetApp& app, platform::FrameInput& input, bool text_focused) {
  if (!app.dialog || app.dialog->id != "pasteSpecial" || text_focused) return;
  bool right_alt = false;
  for (const auto& e : input.events)
    if (const auto* k = std::get_if<platform::KeyEvent>(&e); k && k->key == keytips::kRightAlt && k->pressed)
      right_alt = true;
  Dialog& d = *app.dialog;
  input::paste_special_letters(input, right_alt, false, [&](char c) {
    json& v = *d.values;
    switch (c) {
      case 'c': v["what"] = "comments"; break;
      case 'f': v["what"] = "formulas"; break;
      case 't': v["what"] = "formats"; break;
      case 'v': v["what"] = "values"; break;
      case 'e': {
        auto it = v.find("transpose");
        v["transpose"] = !(it != v.end() && it->is_boolean()) || !it->get<bool>();
        break;
      }
      default: break;
    }
  });
}

namespace {
// Whether the next frame's panels must leave the keyboard alone: their text fields let go.
void hold_keyboard(const SheetApp& app, platform::Window& window) {
  window.memory().insert(widgets::kModalKey, app.dialog.has_value() || app.message.has_value());
}
}  // namespace

namespace {
// From its second frame a dialog's size is its content's (the first may be a hidden
// measuring frame or the size of its last opening): its place is kept from then on, so
// that a row shown or a message growing it never moves a field from under the pointer.
void keep_place(Dialog& d, platform::Rect screen) {
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  std::optional<platform::Vec2> kept;
  if (d.place) kept = platform::Vec2{d.place->first, d.place->second};
  else if (!d.shown) return;
  const platform::Vec2 at = widgets::place_dialog(kept ? kept : platform::Vec2{pos.x, pos.y}, {size.x, size.y}, screen);
  if (at.x != pos.x || at.y != pos.y) ImGui::SetWindowPos(ImVec2(at.x, at.y));
  d.place = std::pair{at.x, at.y};
}
}  // namespace

namespace {
// The dialog's window and its page, for one frame.
void draw(SheetApp& app, platform::Window& window, Dialog& d, bool& keep_open, bool& accept, bool& close_box,
          bool enter, bool ctrl) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  float width = window_width(d.id);
  const platform::Rect screen{{vp->Pos.x, vp->Pos.y}, {vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y}};
  // Before its place is kept, centred on the middle at the size it takes this frame.
  if (d.place) ImGui::SetNextWindowPos(ImVec2(d.place->first, d.place->second), ImGuiCond_Always);
  else ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2 - 40), ImGuiCond_Always,
                               ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(width, d.id == "insertPicture" ? 240.f : 0.f), ImGuiCond_Always);
  std::string name = d.title + "###dialog" + d.id;
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                           ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  // The fields' memory, input and pointer.
  platform::Painter unused;
  const widgets::Area fields = frame::toolkit_area(window, unused);
  if (ImGui::Begin(name.c_str(), &close_box, flags)) {
    keep_place(d, screen);
    pages::dialog_frame(fields, !d.shown, &d);
    inner_right = width - 20 > 0 ? ImGui::GetCursorPosX() + width - 20 : 0;
    if (inner_right > 0) ImGui::PushTextWrapPos(inner_right);
    if (auto page = pages::page_for(d.id)) {
      pages::Frame f{app, window, d, accept, keep_open, width, enter, ctrl};
      page(f);
    } else {
      // Another tab's first row takes the keyboard as the tab shows.
      if (form_tabs(d, window.memory())) pages::dialog_frame(fields, true, &d);
      form_fields(d, &window.memory());
      ok_cancel(accept, keep_open, enter, ctrl);
    }
    if (inner_right > 0) ImGui::PopTextWrapPos();
    pages::dialog_frame_end();
    d.shown = true;
  }
  ImGui::End();
}

}  // namespace

void show(SheetApp& app, platform::Window& window) {
  close_for_closed(app);
  hold_keyboard(app, window);
  if (!app.dialog) {
    // Closed by another road (the control channel): its fields let go of the keyboard.
    widgets::drop_focus_under(window.memory(), widgets::kDialogFields);
    return;
  }
  Dialog d = std::move(*app.dialog);
  app.dialog.reset();
  bool keep_open = true;
  bool accept = false;
  bool close_box = true;
  // Keys from the frame's own events: a press and its release can share one frame.
  bool enter = false, ctrl = false, escape = false;
  // While the message box is up its keys are its own (Enter there must not run OK again).
  const bool keys = !app.message;
  for (const auto& e : window.input().events)
    if (const auto* k = std::get_if<platform::KeyEvent>(&e); keys && k && k->pressed) {
      if (k->key == platform::key::kEnter || k->key == platform::key::kKeypadEnter) {
        enter = true;
        ctrl = ctrl || (k->mods & platform::kModCtrl);
      }
      if (k->key == platform::key::kEscape && !k->repeat) escape = true;
    }

  // Drawn and answered with its own workbook in front: what it shows and runs is that one's.
  const bool drawn = for_its_workbook(app, d, [&] { draw(app, window, d, keep_open, accept, close_box, enter, ctrl); });
  if (!drawn) return put_back(app, std::move(d), true);

  for (auto& url : window.output().take_urls())
    if (app.services.open_external) app.services.open_external(url);
  if (escape || !close_box) keep_open = false;

  auto take_enter = [&] {
    window.input().take_if([](const platform::Event& e) {
      const auto* k = std::get_if<platform::KeyEvent>(&e);
      return k && (k->key == platform::key::kEnter || k->key == platform::key::kKeypadEnter);
    });
  };
  // The Enter that ran something must not also dismiss the refusal it brought up.
  if (enter && keys && app.message) take_enter();
  if (accept) {
    take_enter();
    if (!accept_ok(app, d)) keep_open = false;
  }
  // A dialog closing, or giving way to another, takes its fields' keyboard with it: the
  // next one's first field takes it as it shows, or the grid does.
  if (!keep_open || app.dialog) widgets::drop_focus_under(window.memory(), widgets::kDialogFields);
  put_back(app, std::move(d), keep_open);
  hold_keyboard(app, window);
}

bool accept_ok(SheetApp& app, Dialog& d) { return accept(app, d).keep_open; }

}  // namespace ui::dialogs
