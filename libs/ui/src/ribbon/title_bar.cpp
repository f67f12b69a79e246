/*
 * Draws the window's title bar and handles its dragging, its buttons and their pop-up menus. The
 * left group is laid out from the left edge and the right group from the right edge inwards; what
 * remains between them bounds the title, which is therefore placed last. Menu rows from the two
 * constant tables go through `run_row`, while the buttons call the app directly. Drawing starts by
 * clearing `app.ribbon_inspect`, so the bar has to be drawn before any other part of the ribbon
 * records its controls in a frame.
 */
#include "ui/ribbon/title_bar.h"

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "core/text.h"
#include "pdf/grapheme.h"
#include "ui/frame.h"
#include "ui/i18n.h"
#include "ui/icons.h"
#include "ui/menu_bar.h"
#include "ui/platform/fonts.h"
#include "ui/platform/window.h"
#include "ui/ribbon/keytip_table.h"
#include "ui/ribbon/ribbon.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/popup_place.h"
#include "draw_util.h"
#include "gallery.h"
#include "tabs.h"

namespace ui::ribbon {

using json = nlohmann::json;
using platform::Rect;

namespace {
using draw_util::col;
using draw_util::item_rect;

// Each row is a label, a command id and its arguments as JSON text; empty text stands for no
// arguments. `run_row` interprets them.
constexpr QuickRow kMore[] = {
    {"New Workbook", "file.new", ""},        {"Open…", "file.open", ""},
    {"Save As…", "file.saveAs", ""},         {"Sort A to Z", "data.sortAscending", ""},
    {"Calculate Now", "formulas.calculateNow", ""}, {"Print…", "file.print", ""},
};
// The `dialog:` prefix sends a row to a dialog instead of a command: the CSV row opens `saveCopy`
// with {"format":"csv"}.
constexpr QuickRow kShare[] = {
    {"Save a Copy as XLSX Workbook (.xlsx)…", "dialog:saveCopy", R"({"format":"xlsx"})"},
    {"Export as CSV…", "dialog:saveCopy", R"({"format":"csv"})"},
    {"Export as Web Page (.html)…", "dialog:saveCopy", R"({"format":"html"})"},
};

// An icon button: senses clicks, shows its tooltip, paints the icon into `p`.
bool icon_button(platform::Painter& p, const char* id, icons::Icon icon, platform::Color colour, float w, float h,
                 std::string_view tooltip, i18n::Language lang) {
  // Callers read this button back as ImGui's last item, through item_rect or IsItemHovered, so no
  // other item may be submitted after it in here.
  bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h));
  Rect r = item_rect();
  if (ImGui::IsItemHovered()) {
    p.rect_filled(r, theme::Tokens::get().hover, 4);
    std::string tip(i18n::tr(lang, tooltip));
    data_label::tooltip(tip);
  }
  float cx = (r.min.x + r.max.x) / 2, cy = (r.min.y + r.max.y) / 2;
  // The icon is 16 square and centred: a 26 by 22 button leaves 5 points at each side and 3 above
  // and below.
  icons::paint(p, Rect{{cx - 8, cy - 8}, {cx + 8, cy + 8}}, icon, colour);
  return clicked;
}

void run_row(SheetApp& app, const QuickRow& row) {
  // Parsing empty text would throw, so a row without arguments gets an empty object.
  json args = row.args.empty() ? json::object() : json::parse(row.args);
  // 7 is the length of `dialog:`, so `dialog:saveCopy` opens `saveCopy`. Printing has its own
  // entry point, and other ids run as commands.
  if (row.id.starts_with("dialog:"))
    app.open_dialog(row.id.substr(7), args);
  else if (row.id == "file.print")
    app.print_now(args);
  else
    app.run_or_alert(row.id, args);
}

// Shows the key-tip badge centred on the control's bottom edge. Unlike `id_badge`, it also asks
// the table when nothing has been typed yet.
void badge(SheetApp& app, std::string_view id, const Rect& r) {
  if (auto s = keytips::keytip_table::control_badge(app.keytips.typed_or_empty(), id))
    keytip(app, *s, (r.min.x + r.max.x) / 2, r.max.y);
}

}  // namespace

// The name shown in the bar, with a bullet after it while the workbook has unsaved changes.
// Without a workbook it is empty, and title_bar then draws no title.
std::string title_text(const SheetApp& app) {
  const engine::DocState* doc = app.session.doc();
  if (!doc) return {};
  return doc->display_title() + (doc->changed() ? " \u2022" : "");
}

// Lists the newest step first, and `steps` counts how many undos reach that row: a history of A,
// B, C gives "Undo C" 1, "Undo B" 2, "Undo A" 3. The list stops at kUndoListMax rows. An empty
// history gives one row with 0 steps, which title_bar shows as plain text that can't be chosen.
std::vector<UndoRow> undo_rows(std::span<const engine::HistoryEntry> undo) {
  std::vector<UndoRow> out;
  int n = 0;
  for (auto it = undo.rbegin(); it != undo.rend() && out.size() < kUndoListMax; ++it) out.push_back({"Undo " + it->label, ++n});
  if (out.empty()) out.push_back({"Can't Undo", 0});
  return out;
}

// Centres the title on the whole bar if it then clears both groups, otherwise in the gap between
// them. With a bar from 0 to 1000 and a gap from 300 to 800, a title 200 wide goes to 400. One 420
// wide would start at 290, so it is centred in the gap instead, at 340. One wider than 500 is
// shortened first.
TitlePlace place_title(std::string_view title, float bar_min, float bar_max, float left_end, float right_start,
                       const std::function<float(std::string_view)>& width) {
  TitlePlace out{0, std::string(title)};
  float w = width(title);
  float centre = (bar_min + bar_max) / 2;
  if (centre - w / 2 >= left_end && centre + w / 2 <= right_start) {
    out.x = centre - w / 2;
    return out;
  }
  // Centred in the gap between the groups, shortened to fit it.
  const float room = std::max(0.f, right_start - left_end);
  // Each pass drops one character from the end and measures again with the ellipsis, which needs
  // room too. If not even the ellipsis fits, the text ends up empty.
  if (w > room) {
    std::string cut(title);
    const std::string ell = "\u2026";
    while (!cut.empty() && width(cut + ell) > room) {
      // Whole characters only: a mark, joiner or second half of a flag goes with what it joins.
      for (bool start = false; !cut.empty() && !start;) {
        // Steps back over UTF-8 continuation bytes, whose top bits are 10, to the first byte of
        // the last code point. For a two-byte letter, `at` moves back by one.
        std::size_t at = cut.size() - 1;
        while (at > 0 && (static_cast<unsigned char>(cut[at]) & 0xC0) == 0x80) --at;
        // `i` is a copy for next_cp to use, so `at` still marks where to cut.
        std::size_t i = at;
        // A code point that joins the one before it doesn't end the inner loop. With "e" and a
        // combining accent, the accent goes in the first round and the "e" in the second, so no
        // bare "e" is left behind.
        start = !pdf::grapheme::joins(core::text::next_cp(cut, i));
        cut.resize(at);
      }
    }
    out.text = cut.empty() ? std::string() : cut + ell;
    // Measured again because the shortened text is what gets centred below.
    w = width(out.text);
  }
  out.x = left_end + (room - w) / 2;
  return out;
}

std::span<const QuickRow> more_commands() { return kMore; }
std::span<const QuickRow> share_rows() { return kShare; }

Rect file_menu(SheetApp& app) {
  const theme::Tokens& t = theme::Tokens::get();
  ImGui::PushStyleColor(ImGuiCol_Text, col(t.accent));
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
  std::string file(i18n::tr(app.state.language, "File"));
  // At least 46 wide, otherwise the text with 8 points at each side: a label 24 wide gives 46, one
  // 50 wide gives 66.
  ImVec2 size(std::max(46.f, ImGui::CalcTextSize(file.c_str()).x + 16), 30);
  // ImGui doesn't show what follows `##` but counts it in the id, which keeps this button apart
  // from others with the same label.
  if (ImGui::Button((file + "##file").c_str(), size)) app.open_backstage(backstage::Page::Home);
  ImGui::PopStyleColor(2);
  return item_rect();
}

void title_bar(SheetApp& app, platform::Window& window, Rect rect) {
  const theme::Tokens& t = theme::Tokens::get();
  const i18n::Language lang = app.state.language;
  {
    // The bar's ground goes in before the widgets on it.
    platform::Painter ground;
    ground.rect_filled(rect, t.chrome);
    ground.emit(ImGui::GetWindowDrawList());
  }
  // Collects the icons, hover fills and title. They reach the window when `p` is emitted at the
  // end, above what is added to the draw list directly, so leaving the function early would lose
  // them.
  platform::Painter p;
  // The title bar starts the frame's record of what the ribbon drew.
  app.ribbon_inspect = {};
  auto& controls = app.ribbon_inspect.controls;
  // The whole bar moves the window; the controls drawn over it take their own clicks.
  ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
  // ImGui asserts on an invisible button of zero width, hence the minimum of 1.
  ImGui::InvisibleButton("drag_title", ImVec2(std::max(1.f, rect.width()), rect.height()));
  // The flag makes one drag send one StartDrag; without it each frame of the drag would push
  // another. It is cleared as soon as the bar is no longer held.
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !app.title_dragging_) {
    window.output().commands.push_back(platform::WindowCommand::StartDrag);
    app.title_dragging_ = true;
  }
  if (!ImGui::IsItemActive()) app.title_dragging_ = false;
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    app.maximized_ = !app.maximized_;
    window.output().commands.push_back(app.maximized_ ? platform::WindowCommand::Maximize
                                                      : platform::WindowCommand::Restore);
  }
  // ImGui otherwise leaves the hover with the item submitted first, and the buttons over the bar
  // would never get it. The call applies to the last item, so it must follow the drag button and
  // the tests on it.
  ImGui::SetItemAllowOverlap();
  const float mid = (rect.min.y + rect.max.y) / 2;
  auto at = [&](float x, float h) { ImGui::SetCursorScreenPos(ImVec2(x, mid - h / 2)); };
  // Records the rectangle of ImGui's last item, so it has to be called before the next item is
  // submitted.
  auto note = [&](const char* id) { controls.push_back({id, item_rect()}); };

  // The desktop keeps its own window buttons; our menus take the space they have on the Mac.
  float x = rect.min.x + 8;
  if (menu_bar::enabled()) {
    at(x, ImGui::GetFrameHeight());
    x += menu_bar::draw(app.menu, window.input()) + 8;
    // The menu keeps x, y, width and height, while Rect wants two corners: 10, 30, 100, 20 becomes
    // (10, 30) to (110, 50).
    for (const auto& [label, r] : app.menu.shown_rows)
      app.ribbon_inspect.rows.push_back({label, Rect{{r[0], r[1]}, {r[0] + r[2], r[1] + r[3]}}});
    if (app.menu.pending()) window.request_repaint();
  } else {
    x = rect.min.x + 70;
  }
  const char* autosave = "AutoSave";
  ImVec2 as = ImGui::CalcTextSize(autosave);
  ImGui::GetWindowDrawList()->AddText(ImVec2(x, mid - as.y / 2), col(t.muted), autosave);
  x += as.x + 6;
  at(x, 16);
  // The flag flips before the switch is painted, so the click shows in the same frame.
  if (ImGui::InvisibleButton("autosave", ImVec2(30, 16))) app.auto_save = !app.auto_save;
  if (ImGui::IsItemHovered()) data_label::tooltip("AutoSave: save after every change (workbooks saved to a file)");
  {
    Rect r = item_rect();
    note("autosave");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 a(r.min.x, r.min.y), b(r.max.x, r.max.y);
    // The knob sits 8 points from the right end when on and from the left end when off: on a
    // switch from 100 to 130, at 122 or 108.
    if (app.auto_save) {
      dl->AddRectFilled(a, b, col(t.accent), 8);
      dl->AddRect(a, b, col(t.accent), 8);
      dl->AddCircleFilled(ImVec2(r.max.x - 8, mid), 5, IM_COL32(255, 255, 255, 255));
    } else {
      dl->AddRect(a, b, col(t.muted), 8);
      dl->AddCircleFilled(ImVec2(r.min.x + 8, mid), 5, col(t.muted));
    }
  }
  x += 30 + 6;
  const engine::DocState* doc = app.session.doc();
  // While text is being edited, Undo and Redo step through its own changes (SheetApp::run).
  const EditState* field = app.edit ? &*app.edit : app.text_box_edit ? &app.text_box_edit->field : nullptr;
  // While a cell or text box is being edited, its own history alone decides, even if it is empty
  // and the workbook has steps to undo. A cell edit goes before a text box edit.
  const bool can_undo = field ? !field->undo.empty() : doc && !doc->undo.empty();
  const bool can_redo = field ? !field->redo.empty() : doc && !doc->redo.empty();
  // Places the first button of the group; the others follow through SameLine without a gap, so `x`
  // isn't advanced any more.
  at(x, 22);
  if (icon_button(p, "start", icons::Icon::Home, t.muted, 26, 22, "Home", lang)) app.open_dialog("start", json::object());
  note("start");
  badge(app, "start", item_rect());
  ImGui::SameLine(0, 0);
  if (icon_button(p, "file.save", icons::Icon::Save, t.muted, 26, 22, "Save (\u2318S)", lang)) {
    // The cell being edited is stored first; a refused entry stops the save.
    if (!app.edit || app.commit_edit(0, 0)) app.run_or_alert("file.save", json::object());
  }
  note("file.save");
  ImGui::SameLine(0, 0);
  // The button comes first in the condition so that it is drawn, with its tooltip, even when there
  // is nothing to undo; can_undo then only dims the icon and stops the command.
  if (icon_button(p, "edit.undo", icons::Icon::Undo, can_undo ? t.muted : t.faint, 26, 22, "Undo (\u2318Z)", lang) && can_undo)
    app.run_or_alert("edit.undo", json::object());
  note("edit.undo");
  ImGui::SameLine(0, 0);
  if (icon_button(p, "edit.undo/menu", icons::Icon::ChevronDown, t.muted, 14, 22, "Undo list", lang))
    ImGui::OpenPopup("undo_list");
  note("edit.undo/menu");
  // item_rect is still the arrow button here, as `note` adds no item, so the list opens below the
  // arrow.
  widgets::place_next_popup("undo_list", item_rect(), widgets::PopupSide::Below);
  if (ImGui::BeginPopup("undo_list")) {
    {
      // The inner braces end `keys` before EndPopup, the same order dropdown keeps with
      // keys.reset().
      widgets::MenuKeys keys(window.input());
      // The workbook's steps wait until the text being edited is entered.
      ImGui::BeginDisabled(field != nullptr);
      for (const UndoRow& row : undo_rows(doc ? std::span<const engine::HistoryEntry>(doc->undo)
                                              : std::span<const engine::HistoryEntry>())) {
        if (row.steps == 0) {
          data_label::text(row.text);
          app.ribbon_inspect.row(row.text, item_rect());
          continue;
        }
        // Several steps can carry the same label, so the step count, which differs in each row,
        // serves as the id.
        ImGui::PushID(row.steps);
        bool chosen = data_label::selectable(row.text, false);
        // menu_row is called before `chosen` is tested so that it runs for each row, even one the
        // mouse has chosen.
        chosen = widgets::menu_row() || chosen;
        ImGui::PopID();
        app.ribbon_inspect.row(row.text, item_rect());
        // Sends the row's count, so choosing the third row asks for 3 steps at once.
        if (chosen) app.run_or_alert("edit.undo", json{{"steps", row.steps}});
      }
      ImGui::EndDisabled();
    }
    ImGui::EndPopup();
  }
  ImGui::SameLine(0, 0);
  if (icon_button(p, "edit.redo", icons::Icon::Redo, can_redo ? t.muted : t.faint, 26, 22, "Redo (\u2318Y)", lang) && can_redo)
    app.run_or_alert("edit.redo", json::object());
  note("edit.redo");
  ImGui::SameLine(0, 0);
  if (icon_button(p, "more", icons::Icon::More, t.muted, 26, 22, "More commands", lang)) ImGui::OpenPopup("more_commands");
  note("more");
  // The left limit for the title, read while More is still the last item and before its popup adds
  // rows.
  const float left_end = item_rect().max.x + 8;
  widgets::place_next_popup("more_commands", item_rect(), widgets::PopupSide::Below);
  if (ImGui::BeginPopup("more_commands")) {
    {
      widgets::MenuKeys keys(window.input());
      for (const QuickRow& row : kMore) {
        const bool clicked = ImGui::Selectable(std::string(row.label).c_str());
        if (widgets::menu_row() || clicked) run_row(app, row);
        app.ribbon_inspect.row(std::string(row.label), item_rect());
      }
    }
    ImGui::EndPopup();
  }

  // The right group, from the right edge inwards.
  float rx = rect.max.x - 8;
  // `rx` is the left edge of the control about to be drawn: it moves left by the control's width,
  // plus 2 for the gap after the first. With the bar ending at 1000, Search takes 964 to 992 and a
  // Share button 74 wide takes 888 to 962.
  rx -= 28;
  at(rx, 22);
  if (icon_button(p, "commandSearch", icons::Icon::Search, t.muted, 28, 22, "Search commands (\u2318\u21e7Space)", lang))
    app.open_dialog("commandSearch", json::object());
  note("commandSearch");
  badge(app, "commandSearch", item_rect());
  std::string share(i18n::tr(lang, "Share"));
  // The 44 points are 24 before the text, for the icon, and 20 after it, for the drop-down mark.
  float share_w = ImGui::CalcTextSize(share.c_str()).x + 44;
  rx -= share_w + 2;
  at(rx, 22);
  if (ImGui::InvisibleButton("share", ImVec2(share_w, 22))) ImGui::OpenPopup("share_menu");
  {
    Rect r = item_rect();
    if (ImGui::IsItemHovered()) {
      p.rect_filled(r, t.hover, 4);
      data_label::tooltip(i18n::tr(lang, "Share: export or save a copy"));
    }
    icons::paint(p, Rect{{r.min.x + 4, mid - 8}, {r.min.x + 20, mid + 8}}, icons::Icon::Share, t.muted);
    ImVec2 ts = ImGui::CalcTextSize(share.c_str());
    ImGui::GetWindowDrawList()->AddText(ImVec2(r.min.x + 24, mid - ts.y / 2), col(t.text), share.c_str());
    // The drop-down mark.
    icons::paint(p, Rect{{r.max.x - 18, mid - 6}, {r.max.x - 6, mid + 6}}, icons::Icon::ChevronDown, t.muted);
  }
  note("share");
  widgets::place_next_popup("share_menu", item_rect(), widgets::PopupSide::Below);
  if (ImGui::BeginPopup("share_menu")) {
    {
      widgets::MenuKeys keys(window.input());
      for (const QuickRow& row : kShare) {
        const bool clicked = ImGui::Selectable(std::string(row.label).c_str());
        if (widgets::menu_row() || clicked) run_row(app, row);
        app.ribbon_inspect.row(std::string(row.label), item_rect());
      }
    }
    ImGui::EndPopup();
  }
  rx -= 28 + 2;
  at(rx, 22);
  if (icon_button(p, "comments", icons::Icon::Comment, t.muted, 28, 22, "Comments", lang))
    app.open_dialog("comments", json::object());
  note("comments");
  badge(app, "comments", item_rect());
  rx -= 28 + 2;
  at(rx, 26);
  const bool dark_clicked =
      icon_button(p, "view.darkMode", icons::Icon::DarkMode, t.dark ? t.accent : t.muted, 28, 26, "Dark Mode", lang);
  // Asked directly after the button, while IsItemHovered still refers to it.
  const bool dark_menu = ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  const Rect dark_rect = item_rect();
  // Read as a check box: the switch is ticked while the dark look is on.
  widgets::report(window.memory(), "title_bar/dark_mode",
                  {widgets::Role::CheckBox, std::string(i18n::tr(lang, "Dark Mode")), true, t.dark}, dark_rect);
  if (dark_clicked) app.run_or_alert("view.darkMode", json::object());
  note("view.darkMode");
  {
    // A secondary click offers the three looks.
    platform::Painter menu_painter;
    // Lends dropdown the window's memory, pointer and input. Its painter isn't emitted, because
    // the popup's content goes into a painter that dropdown keeps itself.
    widgets::Area menu_area = frame::toolkit_area(window, menu_painter);
    // Called in each frame, not just on the secondary click, since an ImGui popup stays up only
    // while it is submitted. The click goes in as `open_now`, which opens the menu and never
    // closes it.
    dropdown(menu_area, {"dark_mode_menu", dark_rect, false, dark_menu, false, std::nullopt},
             [&app](widgets::Area& a) { return theme_choices(app, a); });
  }
  // `rx` is now the left edge of the dark mode button, the innermost of the group, so this is the
  // right limit for the title.
  const float right_start = rx - 8;

  // The title, centred, never over the groups.
  std::string title = title_text(app);
  if (!title.empty()) {
    // Measured and drawn as the grid's text is, so that every letter of a file's name shows.
    const float size = ImGui::GetFontSize();
    auto width = [size](std::string_view s) { return platform::text_width(nullptr, {}, size, s); };
    TitlePlace place = place_title(title, rect.min.x, rect.max.x, left_end, right_start, width);
    p.text({place.x, mid - size / 2}, place.text, size, t.text, width(place.text));
  }
  p.emit(ImGui::GetWindowDrawList());
}

}  // namespace ui::ribbon
