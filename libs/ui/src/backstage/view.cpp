// The File view's frame: the navigation column, the scrolling page frame and the pages
// that need the toolkit's own input widgets (Info, Save As, Options).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "../dialogs/pages.h"
#include "model/workbook.h"
#include "ui/backstage/backstage.h"
#include "ui/backstage/print_page.h"
#include "ui/i18n.h"
#include "ui/platform/window.h"
#include "ui/ribbon/tab_controls.h"
#include "ui/sheet_app.h"
#include "ui/widgets/accessible.h"

namespace ui::backstage {
namespace backstage_view_detail {

using nlohmann::json;

ImU32 im(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Page content painted through an area at the toolkit's cursor; `sync_in` and `sync_out`
// hand the cursor between the two.
struct Canvas {
  // Declared before the area because the area's initializer uses it; members are built in
  // declaration order.
  platform::Painter painter;
  Area area;
  // Screen coordinates of the page's content column. Both values must be set before the first
  // block, as show_frame does, since every block returns to this left edge.
  float left = 0;
  float width = 0;

  // Memory and input are those of the outer area, so widget state carries over, while the drawing
  // collects in this canvas's own painter until that is emitted.
  Canvas(widgets::Area& outer) : area{painter, outer.memory, outer.input} {
    area.pointer = outer.pointer;
    area.measure_as(outer);
  }
  // The area continues where the toolkit's cursor stands.
  void from_toolkit() {
    const ImVec2 c = ImGui::GetCursorScreenPos();
    area.cursor = {c.x, c.y};
  }
  // The toolkit continues below what the area drew.
  void to_toolkit(float top) {
    // The dummy item tells the toolkit how much room the painted content took, so the page's
    // scrolling height includes it. The clamps keep its size valid when a block drew nothing or
    // moved the cursor up.
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    ImGui::Dummy(ImVec2(std::max(1.f, width), std::max(0.f, area.cursor.y - top)));
  }
  // Runs painter-drawn content from the toolkit's cursor and advances the toolkit past it.
  template <class F>
  void block(F&& draw) {
    from_toolkit();
    const float top = area.cursor.y;
    // The toolkit's cursor may stand anywhere on its line, so each block starts again at the
    // content's left edge.
    area.cursor.x = left;
    draw();
    to_toolkit(top);
    // Dummy leaves item spacing below; painter blocks follow each other without it.
    ImGui::SetCursorScreenPos(ImVec2(left, area.cursor.y));
  }
  // Moves the cursor without adding an item, so no item spacing comes on top. Callers subtract
  // ItemSpacing.y where the toolkit item before has already left that gap.
  void space(float h) {
    const ImVec2 c = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(left, c.y + h));
  }
};

void label_text(std::string_view text) { data_label::text(text); }

std::string tr(const SheetApp& app, std::string_view text) { return std::string(i18n::tr(app.state.language, text)); }

// The head is painted through the canvas and the property grid below it uses toolkit widgets. The
// order in the grid matters: read the focus, sync the texts, draw the boxes, then store what the
// boxes gave up.
void info_page(SheetApp& app, Canvas& c, Backstage& state) {
  const auto* doc = app.session.doc();
  if (!doc) {
    c.block([&] { dim(c.area, "No workbook is open."); });
    return;
  }
  const Look lk = look();
  const std::string title = doc->display_title();
  const std::string path = doc->path ? *doc->path : tr(app, "Not saved yet");
  c.block([&] {
    auto& a = c.area;
    const Vec2 at = a.cursor;
    icons::paint(a.painter, {at, {at.x + 28, at.y + 28}}, icons::Icon::Book, lk.text);
    a.painter.text({at.x + 38, at.y}, title, 16, lk.text, a.measure(title, "ui-bold", 16), "ui-bold");
    a.cursor = {at.x + 38, at.y + 22};
    a.painter.text(a.cursor, path, 12.5f, lk.muted, a.measure(path, "ui", 12.5f), "ui");
    // Continues below the taller of the icon (28) and the two text lines (22 + 16 = 38).
    a.cursor = {at.x, std::max(at.y + 28, a.cursor.y + 16)};
    a.cursor.y += 18;
    const Vec2 row = a.cursor;
    if (square_button(a, icons::Icon::Lock, "Protect Workbook").clicked) protect_workbook(app);
    // The caption and note go to the right of the button, so the position under the button is kept
    // here and restored before the next heading.
    const float below = a.cursor.y;
    a.cursor = {row.x + 96 + 12, row.y + 14};
    std::string caption = tr(app, "Protect Workbook");
    a.painter.text(a.cursor, caption, 13.5f, lk.text, a.measure(caption, "ui-bold", 13.5f), "ui-bold");
    a.cursor.y += 20;
    dim(a, doc->workbook->protected_structure
               ? "Sheet structure is locked: sheets can't be added, moved, renamed or deleted."
               : "Lock the sheet structure so sheets can't be added, moved, renamed or deleted.");
    a.cursor = {row.x, below + 22};
    section(a, "Properties");
  });

  // The property grid: labels, then the values; the six properties are edited in place.
  const std::array<std::string, 6> current = current_properties(app);
  const std::string sheets = std::to_string(doc->workbook->sheets.size());
  ImGui::PushID("backstage_props");
  // The horizontal 18 is the same gap that value_x adds after the widest label; change the two
  // together.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(18, 8));
  // The widest translated label, over the two fixed rows and the six properties, sets where the
  // value column starts, so it has to be known before the first row is drawn.
  float label_w = 0;
  for (std::string_view l : {std::string_view("Location"), std::string_view("Sheets")})
    label_w = std::max(label_w, ImGui::CalcTextSize(tr(app, l).c_str()).x);
  for (const auto& p : properties()) label_w = std::max(label_w, ImGui::CalcTextSize(tr(app, p.label).c_str()).x);
  const float value_x = c.left + label_w + 18;
  // Draws a label at the left edge and leaves the cursor on the same line at the value column, so
  // the next widget is the row's value.
  auto label = [&](std::string_view l) {
    ImGui::SetCursorScreenPos(ImVec2(c.left, ImGui::GetCursorScreenPos().y));
    ImGui::AlignTextToFramePadding();
    label_text(tr(app, l));
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(value_x, ImGui::GetCursorScreenPos().y));
  };
  label("Location");
  label_text(path);
  label("Sheets");
  label_text(sheets);
  // The focus is asked for before any box is drawn, because sync_properties must not overwrite the
  // text of a box that is being edited. Text that a box gives up later in this frame is therefore
  // still in state.props when it is stored.
  std::array<bool, 6> focused{}, lost{};
  for (std::size_t i = 0; i < 6; ++i) {
    ImGui::PushID("backstage_prop");
    // The ID levels must match those pushed around text_box below; with a different stack the id
    // would not be the box's own. The key is passed as a begin and end pair because it is a
    // string_view.
    ImGui::PushID(properties()[i].key.data(), properties()[i].key.data() + properties()[i].key.size());
    focused[i] = widgets::field_has_focus(c.area.memory, dialogs::pages::field_id("##value"));
    ImGui::PopID();
    ImGui::PopID();
  }
  sync_properties(state.props, current, focused);
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& p = properties()[i];
    label(p.label);
    ImGui::PushID("backstage_prop");
    ImGui::PushID(p.key.data(), p.key.data() + p.key.size());
    dialogs::pages::text_box("##value", state.props[i], 360);
    // last_box describes the box drawn last, so it has to be read before the next one is drawn.
    lost[i] = dialogs::pages::last_box().lost;
    ImGui::PopID();
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
  // Comes after the loop, when the lost flags of all six boxes are known.
  store_properties(app, state, lost);
}

// The path entry that stands in for a file picker: why there is none, the folder a bare
// name goes to, the name box and the page's action button. True when the entry is
// confirmed (Enter in the box, or the button).
bool path_entry(SheetApp& app, Canvas& c, PathEntry& entry, const char* box_id, std::string_view action) {
  // A reason stored in the entry is shown after the general sentence; without one the page only
  // says that no picker is installed.
  const std::string why = entry.why.empty() ? std::string("No file picker is installed.")
                                            : tr(app, "No file picker could be shown:") + " " + entry.why;
  c.block([&] {
    dim(c.area, why);
    c.area.cursor.y += 4;
    dim(c.area, "Type a file name in the folder below, or a whole path.");
  });
  c.space(10);
  ImGui::AlignTextToFramePadding();
  label_text(tr(app, "Folder"));
  ImGui::SameLine(0, 12);
  label_text(entry.folder);
  ImGui::AlignTextToFramePadding();
  label_text(tr(app, "File name"));
  ImGui::SameLine(0, 12);
  // The name takes the keyboard, all selected, as the page asks for it.
  widgets::FieldLook look;
  look.width = 360;
  // The focus request works once: exchange clears it as it is read, otherwise the box would take
  // the keyboard again in every frame.
  const bool enter = dialogs::pages::field_here(box_id, entry.text, look, std::exchange(entry.focus, false)).enter;
  // Skips the two leading '#' characters of the id, so callers must pass an id that starts with
  // "##".
  widgets::report_item(c.area.memory, box_id + 2, widgets::Role::Label, entry.text);
  ImGui::SameLine(0, 12);
  const std::string label = tr(app, action);
  // The button comes first in the condition so that it is drawn in the frame where Enter was
  // pressed too; the other order would skip it.
  return ImGui::Button(label.c_str()) || enter;
}

// Saves as the Save As page's entry says; closes the view once saved.
void save_from_entry(SheetApp& app, Backstage& state, bool& close) {
  // The caller must have made sure that save_entry holds a value.
  PathEntry& entry = *state.save_entry;
  const auto target = save_target(entry.text, entry.folder, state.save_type);
  if (!target) {
    // No usable name, such as an empty box or a folder: nothing is saved, and the box takes the
    // keyboard again in the next frame.
    entry.focus = true;
    return;
  }
  // Uses the target's type and not the one chosen on the page, because a typed extension may have
  // changed it: "report.pdf" runs the pdf command even with xlsx chosen.
  const std::string command(save_command(target->type));
  std::error_code ec;
  // The error_code overload doesn't throw; if the check itself fails it returns false and the save
  // goes ahead, leaving any error to the command.
  if (std::filesystem::exists(target->path, ec)) {
    // The question carries the command and path, so the save can go on from the answer, along with
    // the wish to close or quit afterwards. The view stays open meanwhile.
    app.message = MessageBox{"Tallymor",
                             "\"" + std::filesystem::path(target->path).filename().string() +
                                 "\" already exists. Do you want to replace it?",
                             false, std::nullopt, std::pair{command, target->path}, entry.close_after, entry.quit_after};
    return;
  }
  if (engine::paper::PrintRun::runs(command)) {
    // Drawn in the background; the view closes so the status bar shows its pages.
    app.run_in_background_or_alert(command, json{{"path", target->path}});
    close = true;
    return;
  }
  // On failure the view and the typed name stay, so the user can correct the name and try again.
  if (auto r = app.run(command, json{{"path", target->path}}); !r) {
    app.message = MessageBox{"Tallymor", clean_error(r.error()), false, std::nullopt};
    entry.focus = true;
    return;
  }
  close = true;
  // Asked by Save Changes?: the saved document closes, and quitting goes on.
  if (entry.close_after || entry.quit_after) app.close_after_save(entry.quit_after);
}

// There are three ways to save from here. An entry on the page takes precedence and ends the
// function; otherwise the square button either downloads or opens the picker, depending on the
// services. A page entry is made only when neither service exists, though one already in the state
// is used in any case.
void save_as_page(SheetApp& app, Canvas& c, Backstage& state, bool& close) {
  c.block([&] { dim(c.area, "Save the workbook under another name or in another folder."); });
  c.space(14);
  ImGui::AlignTextToFramePadding();
  label_text(tr(app, "Save as type"));
  ImGui::SameLine(0, 12);
  ImGui::SetNextItemWidth(280);
  if (ImGui::BeginCombo("##backstage_save_type", tr(app, save_type_label(state.save_type)).c_str())) {
    for (const auto& t : save_types()) {
      const bool chosen = t.type == state.save_type;
      if (ImGui::Selectable(tr(app, t.label).c_str(), chosen)) state.save_type = std::string(t.type);
      // Makes the chosen type the item that has the focus when the list opens.
      if (chosen) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  c.space(14 - ImGui::GetStyle().ItemSpacing.y);
  // A picker is preferred: download counts only where pick_save is absent.
  const bool download = !app.services.pick_save && app.services.download;
  // Without a picker the page itself asks where to save.
  if (!state.save_entry && !app.services.pick_save && !download) {
    // Runs once, as the entry then stays in the state and keeps what the user types from frame to
    // frame.
    const auto* doc = app.session.doc();
    std::optional<std::string> title;
    if (doc) title = doc->display_title();
    state.save_entry = new_entry(doc ? doc->path : std::nullopt, title);
    // The page was merely opened, so the name box doesn't take the keyboard yet; a later failed
    // save asks for it.
    state.save_entry->focus = false;
  }
  if (state.save_entry) {
    if (path_entry(app, c, *state.save_entry, "##backstage_save_name", "Save As|Save") && app.commit_edit(0, 0))
      save_from_entry(app, state, close);
    return;
  }
  const std::string label =
      download ? tr(app, "Download") + " (." + state.save_type + ")" : std::string("Browse\u2026");
  // The click is only noted inside the block and acted on after it, when the page's drawing is
  // complete.
  bool pressed = false;
  c.block([&] {
    pressed = square_button(c.area, icons::Icon::Folder, label).clicked;
    c.area.cursor.y += 18;
    dim(c.area, "A CSV file, web page or PDF is a copy: the workbook keeps its own file.");
  });
  // An edit still open in the grid is committed first so that the file will contain it. If that is
  // refused, nothing is saved and the view stays.
  if (!pressed || !app.commit_edit(0, 0)) return;
  // The types other than xlsx are written as copies through export_as, and the view closes only if
  // that succeeds.
  if (state.save_type != "xlsx") {
    if (export_as(app, state.save_type)) close = true;
    return;
  }
  // The dialog's outcome isn't returned, so it is told from the document: id, path and changed
  // flag are copied before the call and compared after it. A first save, for example, turns an
  // empty path into a real one.
  const auto* doc = app.session.doc();
  const auto id = doc ? std::optional<std::uint64_t>(doc->id) : std::nullopt;
  const auto path = doc ? doc->path : std::nullopt;
  const bool modified = doc && doc->changed();
  app.open_dialog("saveAs", json::object());
  // Fetched again because the pointer from before the dialog may no longer be the active document.
  doc = app.session.doc();
  const bool same = doc && std::optional<std::uint64_t>(doc->id) == id && doc->path == path && doc->changed() == modified;
  // A cancelled picker leaves everything as it was: the view stays.
  if (!(same && app.services.pick_save)) close = true;
}

// The Open page's entry, where no picker can be shown; the view closes once the typed
// file is the active document.
void open_entry(SheetApp& app, Canvas& c, Backstage& state, bool& close) {
  // The entry is made only if there is neither a picker nor a service that requests a file; it
  // starts in the folder of the current document with no name filled in.
  if (!state.open_entry && !app.services.pick_open && !app.services.request_open) {
    const auto* doc = app.session.doc();
    state.open_entry = new_entry(doc ? doc->path : std::nullopt, std::nullopt);
    state.open_entry->focus = false;
  }
  if (!state.open_entry) return;
  c.space(18);
  if (!path_entry(app, c, *state.open_entry, "##backstage_open_name", "Open")) return;
  const auto path = open_target(state.open_entry->text, state.open_entry->folder);
  if (!path) return;
  // No result is used here; success shows below, when the active document's path equals the one
  // asked for. Otherwise the view stays and the name box gets the keyboard back.
  app.open_path(*path);
  const auto* doc = app.session.doc();
  if (doc && doc->path == *path) close = true;
  else state.open_entry->focus = true;
}

void options_page(SheetApp& app, Canvas& c) {
  c.block([&] { section(c.area, "Options|General"); });
  ImGui::PushID("backstage_options_general");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(18, 10));
  const std::string theme_label = tr(app, "Display theme"), language_label = tr(app, "Interface language");
  // Both rows share one value column, placed 18 after the wider of the two translated labels.
  const float value_x =
      c.left + std::max(ImGui::CalcTextSize(theme_label.c_str()).x, ImGui::CalcTextSize(language_label.c_str()).x) + 18;
  auto row_label = [&](const std::string& l) {
    ImGui::SetCursorScreenPos(ImVec2(c.left, ImGui::GetCursorScreenPos().y));
    ImGui::AlignTextToFramePadding();
    label_text(l);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(value_x, ImGui::GetCursorScreenPos().y));
  };
  row_label(theme_label);
  {
    const auto& st = app.state;
    // The system setting takes precedence over the dark flag. The untranslated word is kept in
    // `shown`, so the list below can compare it with its own labels in any language.
    const char* shown = st.system_theme ? "System" : st.dark ? "Dark" : "Light";
    ImGui::SetNextItemWidth(160);
    if (ImGui::BeginCombo("##backstage_theme", tr(app, shown).c_str())) {
      for (const auto& [label, mode] : {std::pair{"System", "system"}, std::pair{"Light", "light"}, std::pair{"Dark", "dark"}})
        if (ImGui::Selectable(tr(app, label).c_str(), std::string_view(label) == shown))
          app.run_or_alert("view.theme", json{{"mode", mode}});
      ImGui::EndCombo();
    }
  }
  row_label(language_label);
  {
    ImGui::SetNextItemWidth(160);
    std::string shown(i18n::display_name(app.state.language));
    if (ImGui::BeginCombo("##backstage_language", shown.c_str())) {
      for (auto language : ribbon::language_rows()) {
        std::string name(i18n::display_name(language));
        if (ImGui::Selectable(name.c_str(), language == app.state.language))
          app.run_or_alert("app.language.set", json{{"language", i18n::tag(language)}});
      }
      ImGui::EndCombo();
    }
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
  c.space(6);
  // The checkbox works on a copy and the command makes the real change; the next frame reads the
  // preference again, so the box shows what actually took effect.
  bool bar = app.session.prefs.formula_bar;
  if (ImGui::Checkbox(tr(app, "Show formula bar").c_str(), &bar)) app.run_or_alert("view.formulaBar", json{{"on", bar}});
  c.space(18 - ImGui::GetStyle().ItemSpacing.y);
  c.block([&] { section(c.area, "Options|Save"); });
  // Unlike the other settings on this page, this one is written straight into the app's flag
  // without a command.
  ImGui::Checkbox(tr(app, "Save .xlsx workbooks automatically after every change").c_str(), &app.auto_save);
  // Fetched only after the commands above have run. The settings below belong to the workbook, so
  // the page ends here without one.
  const auto* doc = app.session.doc();
  if (!doc) return;
  c.space(18 - ImGui::GetStyle().ItemSpacing.y);
  c.block([&] { section(c.area, "Formulas"); });
  label_text(tr(app, "Workbook calculation"));
  using model::workbook::CalcMode;
  // Copied before the buttons are drawn, so all three compare with the same mode even when a click
  // runs the command halfway through. Clicking the mode already in force does nothing.
  const CalcMode mode = doc->workbook->calc.mode;
  const bool iterative = doc->workbook->calc.iterative;
  struct Radio {
    const char* label;
    CalcMode mode;
    const char* name;
  };
  for (const Radio& r : {Radio{"Automatic", CalcMode::Automatic, "automatic"},
                         Radio{"Automatic Except for Data Tables", CalcMode::AutomaticExceptTables, "automaticExceptTables"},
                         Radio{"Manual", CalcMode::Manual, "manual"}}) {
    if (ImGui::RadioButton(tr(app, r.label).c_str(), mode == r.mode) && mode != r.mode)
      app.run_or_alert("formulas.calculationOptions", json{{"mode", r.name}});
  }
  c.space(4);
  bool it = iterative;
  if (ImGui::Checkbox(tr(app, "Enable iterative calculation").c_str(), &it))
    app.run_or_alert("formulas.calculationOptions", json{{"iterative", it}});
  c.space(6);
  c.block([&] { dim(c.area, "Calculation settings are saved with the workbook."); });
}

}  // namespace backstage_view_detail

namespace bvd = backstage_view_detail;

// The usual way in. show_frame takes the input separately and accepts a null window, in which case
// the Print page stays empty below its title.
void show(SheetApp& app, platform::Window& window, widgets::Area& area, Rect rect) {
  show_frame(app, window.input(), &window, area, rect);
}

void show_frame(SheetApp& app, platform::FrameInput& input, platform::Window* window, widgets::Area& area, Rect rect) {
  if (!app.backstage) return;
  // The state is taken out for the frame; an action may open a new view meanwhile.
  Backstage state = std::move(*app.backstage);
  // A moved-from optional still holds a value, so it is cleared explicitly. From here on, a value
  // in app.backstage means that an action opened another view during this frame.
  app.backstage.reset();
  bool close = false;
  const dialogs::pages::FieldHost fields(area, widgets::kViewFields);
  const Look lk = look();
  // Clears the tooltip text of the previous frame; what is found under this key at the end was set
  // by this frame's widgets.
  area.memory.remove(kTipKey);
  // Escape closes the view only when nothing else would take it; decided before the
  // page's widgets react to this frame's keys. A text box holding the keyboard takes the
  // first Escape and leaves; a second one, in this frame's events or later, closes.
  const bool escape_free = !app.dialog && !app.message && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);

  // The navigation column.
  const Rect nav_rect{rect.min, {rect.min.x + kNavWidth, rect.max.y}};
  ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
  // The colour and the padding pushed here stay in force for the page's child window too and are
  // popped together at the end.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // Sizes are kept at 1 or more because the toolkit reads a zero child size as "use the remaining
  // room".
  ImGui::BeginChild("backstage_nav", ImVec2(kNavWidth, std::max(1.f, rect.height())), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  std::optional<Nav> clicked;
  {
    platform::Painter painter;
    Area nav{painter, area.memory, area.input};
    nav.pointer = area.pointer;
    // Without a pointer position nothing in the column can be hovered, so a popup or another
    // window on top doesn't let the mouse through.
    if (!ImGui::IsWindowHovered()) nav.pointer.pos.reset();
    nav.measure_as(area);
    nav.clip = nav_rect;
    nav.id = "backstage_nav";
    clicked = nav_column(nav, nav_rect, state.page);
    // Must come before EndChild, while the current draw list is still that of the navigation
    // column.
    painter.emit(ImGui::GetWindowDrawList());
  }
  ImGui::EndChild();
  // Handled before the page is drawn, so a change to state.page shows in this same frame.
  if (clicked) nav_click(app, state, *clicked, close);

  // The page frame, scrolling vertically.
  const Rect page_rect{{rect.min.x + kNavWidth, rect.min.y}, rect.max};
  ImGui::SetCursorScreenPos(ImVec2(page_rect.min.x, page_rect.min.y));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(bvd::im(lk.page)));
  ImGui::BeginChild("backstage_page", ImVec2(std::max(1.f, page_rect.width()), std::max(1.f, page_rect.height())),
                    false);
  // The page's ground goes in first, whatever the child's own background.
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(page_rect.min.x, page_rect.min.y),
                                            ImVec2(page_rect.max.x, page_rect.max.y), bvd::im(lk.page));
  {
    bvd::Canvas c(area);
    const ImVec2 wpos = ImGui::GetWindowPos(), wsize = ImGui::GetWindowSize();
    // Painted content is clipped to the visible child window, because content scrolled out of it
    // has coordinates beyond the frame.
    c.area.clip = Rect{{wpos.x, wpos.y}, {wpos.x + wsize.x, wpos.y + wsize.y}};
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) c.area.pointer.pos.reset();
    // The page name is part of the id, so widgets with the same key on two pages don't share their
    // state.
    c.area.id = "backstage/" + std::string(state.page.name());
    ImGui::SetCursorPos(ImVec2(44, 26));
    // SetCursorPos places only the first line; the indent keeps the toolkit's later lines at the
    // same 44.
    ImGui::Indent(44);
    c.left = ImGui::GetCursorScreenPos().x;
    // Leaves 44 at the left and 32 at the right: a region of 800 gives a width of 724. The lower
    // limit of 100 keeps the layout usable in a very narrow window.
    c.width = std::max(100.f, ImGui::GetWindowContentRegionMax().x - 44 - 32);
    ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + c.width);
    c.block([&] {
      std::string title = bvd::tr(app, state.page.title());
      c.area.painter.text(c.area.cursor, title, 28, lk.text, c.area.measure(title, "ui", 28), "ui");
      c.area.cursor.y += 34 + 18;
    });
    switch (state.page) {
      case Page::Home: c.block([&] { home_page(app, c.area, state, close, c.width); }); break;
      case Page::New: c.block([&] { new_page(app, c.area, close, c.width); }); break;
      case Page::Open:
        c.block([&] { open_page(app, c.area, close, c.width); });
        bvd::open_entry(app, c, state, close);
        break;
      case Page::Info: bvd::info_page(app, c, state); break;
      case Page::SaveAs: bvd::save_as_page(app, c, state, close); break;
      case Page::Print:
        if (window) print_page(app, *window, state, close);
        break;
      case Page::Export: c.block([&] { export_page(app, c.area, close, c.width); }); break;
      case Page::Options: bvd::options_page(app, c); break;
    }
    // Bottom margin, added as an item so that it counts towards the scrolling height.
    ImGui::Dummy(ImVec2(1, 32));
    ImGui::PopTextWrapPos();
    ImGui::Unindent(44);
    // The canvas's drawing goes into the list only now, after the page's ground and the toolkit
    // widgets, and so lies above them. It has to happen before EndChild.
    c.painter.emit(ImGui::GetWindowDrawList());
    if (const auto* tip = area.memory.get<std::string>(kTipKey); tip && !tip->empty()) data_label::tooltip(*tip);
  }
  ImGui::EndChild();
  // Two colours, one pushed for each child window, and the one padding value.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar();

  // The key is consumed only if Escape was free at the start of the frame; otherwise it is left in
  // the input.
  if (escape_free && input.consume_key(0, platform::key::kEscape)) close = true;
  // The view's fields let go of the keyboard as it closes, so the grid has it again.
  if (close || app.backstage) widgets::drop_focus_under(area.memory, widgets::kViewFields);
  // A view opened during the frame replaces this one.
  if (!close && !app.backstage) app.backstage = std::move(state);
}

}  // namespace ui::backstage
