// The Home tab: clipboard, font, alignment and number controls, the style galleries,
// cells and editing, in one row.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "model/style.h"
#include "ui/border_preview.h"
#include "ui/ribbon/keytip_table.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/toolkit_memory.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/palette.h"
#include "ui/widgets/popup_place.h"
#include "combo.h"
#include "draw_util.h"
#include "gallery.h"
#include "home.h"
#include "tabs.h"

namespace ui::ribbon {

using json = nlohmann::json;
using icons::Icon;
using platform::Rect;
using widgets::Area;
using widgets::Response;

namespace tab_home_detail {
namespace {

constexpr float kRowTop = 4, kRowGap = 36;

Rect main_rect(const Response& arrow) { return {{arrow.rect.min.x - 25, arrow.rect.min.y}, {arrow.rect.min.x, arrow.rect.max.y}}; }

std::optional<platform::Color> bar_colour(std::string_view hex) {
  auto c = model::style::Color::from_hex(hex);
  if (!c || c->kind() != model::style::Color::Kind::Rgb) return std::nullopt;
  const std::uint32_t v = c->rgb_value();
  return platform::Color::rgb(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
}

void text_label(Area& area, std::string_view text) {
  const auto& t = theme::Tokens::get();
  std::string s(area.tr(text));
  const float w = area.measure(s, "ui", 12.5f);
  Response r = area.allocate({w + 4, 24}, widgets::Sense::Hover);
  area.painter.text({r.rect.min.x + 2, widgets::centre(r.rect).y - 12.5f / 2}, s, 12.5f, t.text, w, "ui");
}

// A split button with its main part and its menu; gives whether the main part was clicked.
bool split(SheetApp& app, Area& area, Icon icon, std::optional<platform::Color> bar, std::string_view hover,
           std::string_view id, const std::optional<std::string>& menu_badge_text, bool open_now,
           const PopupContent& content, std::string_view menu_label = {}) {
  auto [main, arrow] = widgets::split_button(area, icon, bar, hover);
  // The menu part describes itself when it has a name of its own.
  if (!menu_label.empty())
    widgets::report(area.memory, arrow.id,
                    {widgets::Role::Button, std::string(menu_label), widgets::toolkit_enabled(), std::nullopt}, arrow.rect);
  Response m = arrow;
  m.rect = main_rect(arrow);
  m.hover_text = std::string(area.tr(hover));
  m.hovered = area.pointer.pos && m.rect.contains(*area.pointer.pos);
  control(app, m, id);
  Response a = arrow;
  a.hover_text.clear();
  control(app, a, std::string(id) + "/menu", menu_badge_text);
  dropdown(area, {arrow.id + "/popup", arrow.rect, arrow.clicked, open_now, false, std::nullopt}, content);
  return main;
}

PopupContent rows_content(SheetApp& app, std::span<const MenuItem> rows) {
  return [&app, rows](Area&) {
    menu_items(app, rows);
    return false;
  };
}

// A big button opening a drop-down.
void big_dropdown(SheetApp& app, Area& area, Icon icon, std::string_view label, std::string_view hover,
                  std::string_view id, std::optional<std::string> badge, bool open_now, std::optional<float> width,
                  const PopupContent& content) {
  Response r = widgets::big_button(area, icon, label, hover, true);
  control(app, r, id, std::move(badge));
  dropdown(area, {r.id + "/popup", r.rect, r.clicked, open_now, false, width}, content);
}

// A small button opening a menu.
void small_dropdown(SheetApp& app, Area& area, Icon icon, std::string_view label, std::string_view hover,
                    std::string_view id, std::span<const MenuItem> rows) {
  Response r = widgets::small_button(area, icon, label, hover, true);
  control(app, r, id, menu_badge(app, rows));
  menu_dropdown(app, area, {r.id + "/popup", r.rect, r.clicked, false, false, std::nullopt}, rows);
}

void paste(SheetApp& app, Area& area) {
  Response r = widgets::big_button(area, Icon::Paste, "Paste", "Paste (⌘V)", true);
  control(app, r, "edit.paste", menu_badge(app, paste_menu()));
  const std::string_view typed = app.keytips.typed_or_empty();
  const bool by_keys = typed == "HV" || typed == "E";
  const bool secondary = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  const bool below = memory::paste_anchor(area.memory, r.id, by_keys ? typed : std::string_view(), secondary);
  if (r.clicked) paste_clicked(app, home_state(area.memory));
  dropdown(area, {r.id + "/popup", r.rect, secondary, by_keys, !below, std::nullopt}, rows_content(app, paste_menu()));
}

void clipboard(SheetApp& app, Area& area) {
  const auto& t = theme::Tokens::get();
  Column col(area, 0);
  col.row(23);
  Response cut = widgets::icon_button(area, {26, 23}, Icon::Cut, t.text, "Cut (⌘X)");
  control(app, cut, "edit.cut");
  if (cut.clicked) app.menu.choose("edit.cut");
  col.row(23);
  Response copy = widgets::icon_button(area, {26, 23}, Icon::Copy, t.text, "Copy (⌘C)");
  control(app, copy, "edit.copy");
  if (copy.clicked) app.menu.choose("edit.copy");
  col.row(24);
  const bool on = app.session.format_painter.has_value();
  Response fp = widgets::toggle_button(area, Icon::FormatPainter, on, "Format Painter (double-click to keep it on)");
  control(app, fp, "edit.formatPainter");
  const bool dbl = fp.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  if (dbl)
    format_painter_clicked(app, true, on);
  else if (fp.clicked)
    format_painter_clicked(app, false, on);
  col.end();
}

bool toggle(SheetApp& app, Area& area, Icon icon, bool on, std::string_view hover, std::string_view id) {
  Response r = widgets::toggle_button(area, icon, on, hover);
  control(app, r, id);
  if (r.clicked) app.run_or_alert(id, json::object());
  return r.clicked;
}

void icon_cmd(SheetApp& app, Area& area, widgets::Vec2 size, Icon icon, std::string_view hover, std::string_view id) {
  Response r = widgets::icon_button(area, size, icon, theme::Tokens::get().text, hover);
  control(app, r, id);
  if (r.clicked) app.run_or_alert(id, json::object());
}

PopupContent palette_content(SheetApp& app, std::string_view none_label, bool fill) {
  return [&app, none_label, fill](Area& popup) {
    HomeState& st = home_state(popup.memory);
    const widgets::ThemeColors theme = palette_theme(app);
    auto pick = widgets::color_palette(popup, theme, none_label);
    if (!pick) return false;
    if (fill)
      fill_picked(app, st, *pick);
    else
      font_colour_picked(app, st, *pick);
    return true;
  };
}

bool borders_content(SheetApp& app, Area& popup) {
  const float left = popup.cursor.x;
  const auto& t = theme::Tokens::get();
  bool close = false;
  for (const BorderPreset& b : border_presets()) {
    popup.cursor.x = left;
    Response r = border_preview::preset_button(popup, b.label, b.preset);
    app.ribbon_inspect.row(std::string(b.label), r.rect);
    popup.cursor.y = r.rect.max.y + 1;
    if (widgets::menu_row(&r.rect) || r.clicked) {
      border_picked(app, home_state(popup.memory), b.preset);
      close = true;
    }
  }
  popup.cursor.y += 3;
  popup.painter.line({left, popup.cursor.y}, {left + 254, popup.cursor.y}, {1, t.separator});
  popup.cursor = {left, popup.cursor.y + 4};
  Response more = popup.allocate({254, 24}, widgets::Sense::Click, "more_borders");
  if (more.hovered) popup.painter.rect_filled(more.rect, more.held ? t.pressed : t.hover, 4);
  popup.painter.text({more.rect.min.x + 36, widgets::centre(more.rect).y - 12.5f / 2}, "More Borders…", 12.5f, t.text,
                     popup.measure("More Borders…", "ui", 12.5f), "ui");
  app.ribbon_inspect.row("More Borders…", more.rect);
  if (widgets::menu_row(&more.rect) || more.clicked) {
    app.open_dialog("formatCells", json{{"tab", "Border"}});
    close = true;
  }
  popup.cursor = {left + 254, more.rect.max.y};
  return close;
}

void font_group(SheetApp& app, Area& area, const model::style::Style& style, const HomeToggles& on) {
  Column col(area, kRowTop);
  col.row(24);
  font_combo(app, area, style);
  size_combo(app, area, style);
  icon_cmd(app, area, {22, 23}, Icon::Plus, "Increase Font Size", "home.increaseFontSize");
  icon_cmd(app, area, {22, 23}, Icon::Minus, "Decrease Font Size", "home.decreaseFontSize");
  col.row(kRowGap - 26);
  col.row(24);
  toggle(app, area, Icon::Bold, on.bold, "Bold (⌘B)", "home.bold");
  toggle(app, area, Icon::Italic, on.italic, "Italic (⌘I)", "home.italic");
  if (split(app, area, Icon::Underline, std::nullopt, "Underline (⌘U)", "home.underline", std::nullopt, false,
            rows_content(app, underline_menu())))
    app.run_or_alert("home.underline", json::object());
  toggle(app, area, Icon::Strikethrough, on.strike, "Strikethrough", "home.strikethrough");
  if (split(app, area, Icon::BorderBottom, std::nullopt, "Borders", "home.borders", std::nullopt, false,
            [&app](Area& p) { return borders_content(app, p); }, "Border presets"))
    borders_main(app, home_state(area.memory));
  if (split(app, area, Icon::FillColor, bar_colour(home_state(area.memory).fill), "Fill Color", "home.fillColor", std::nullopt,
            take_keytip_control(app, "home.fillColor"), palette_content(app, "No Fill", true)))
    fill_main(app, home_state(area.memory));
  if (split(app, area, Icon::FontColor, bar_colour(home_state(area.memory).font_color), "Font Color", "home.fontColor",
            std::nullopt, take_keytip_control(app, "home.fontColor"), palette_content(app, "Automatic", false)))
    font_colour_main(app, home_state(area.memory));
  col.end();
}

void alignment_group(SheetApp& app, Area& area, const HomeToggles& on) {
  Column col(area, kRowTop);
  col.row(24);
  toggle(app, area, Icon::AlignTop, on.top, "Top Align", "home.alignTop");
  toggle(app, area, Icon::AlignMiddle, on.middle, "Middle Align", "home.alignMiddle");
  toggle(app, area, Icon::AlignBottom, on.bottom, "Bottom Align", "home.alignBottom");
  {
    Response r = widgets::small_button(area, Icon::Orientation, "", "Orientation", true);
    control(app, r, "home.orientation");
    menu_dropdown(app, area,
                  {r.id + "/popup", r.rect, r.clicked, take_keytip_control(app, "home.orientation"), false, std::nullopt},
                  orientation_menu());
  }
  toggle(app, area, Icon::WrapText, on.wrap, "Wrap Text", "home.wrapText");
  text_label(area, "Wrap Text");
  col.row(kRowGap - 26);
  col.row(24);
  toggle(app, area, Icon::AlignLeft, on.left, "Align Left", "home.alignLeft");
  toggle(app, area, Icon::AlignCenter, on.center, "Center", "home.alignCenter");
  toggle(app, area, Icon::AlignRight, on.right, "Align Right", "home.alignRight");
  icon_cmd(app, area, {24, 23}, Icon::IndentDecrease, "Decrease Indent", "home.decreaseIndent");
  icon_cmd(app, area, {24, 23}, Icon::IndentIncrease, "Increase Indent", "home.increaseIndent");
  if (split(app, area, Icon::MergeCenter, std::nullopt, "Merge & Center", "home.mergeCenter",
            menu_badge(app, merge_menu()), false, rows_content(app, merge_menu())))
    app.run_or_alert("home.mergeCenter", json::object());
  text_label(area, "Merge & Center");
  col.end();
}

void number_group(SheetApp& app, Area& area, const model::style::Style& style) {
  Column col(area, kRowTop);
  col.row(24);
  number_combo(app, area, style);
  col.row(kRowGap - 26);
  col.row(24);
  if (split(app, area, Icon::Accounting, std::nullopt, "Accounting Number Format", "home.accounting", std::nullopt,
            false, rows_content(app, accounting_menu())))
    app.run_or_alert("home.accounting", json::object());
  icon_cmd(app, area, {24, 23}, Icon::Percent, "Percent Style", "home.percent");
  icon_cmd(app, area, {24, 23}, Icon::Comma, "Comma Style", "home.comma");
  icon_cmd(app, area, {26, 23}, Icon::DecimalIncrease, "Increase Decimal", "home.increaseDecimal");
  icon_cmd(app, area, {26, 23}, Icon::DecimalDecrease, "Decrease Decimal", "home.decreaseDecimal");
  col.end();
}

// The badge of a drop-down reaching any of `ids`.
std::optional<std::string> ids_badge(const SheetApp& app, std::initializer_list<std::string_view> ids) {
  const std::string* typed = app.keytips.typed();
  if (!typed || typed->empty()) return std::nullopt;
  std::vector<std::string> all(ids.begin(), ids.end());
  return keytips::keytip_table::anchor_badge(*typed, all, app.keytip_table);
}

void styles_group(SheetApp& app, Area& area) {
  big_dropdown(app, area, Icon::ConditionalFormat, "Conditional\nFormatting", "Conditional Formatting",
               "home.conditionalFormat",
               ids_badge(app, {"home.conditionalFormat", "home.clearRules", "dialog:cfQuick", "home.manageRules"}),
               take_keytip_control(app, "home.conditionalFormat"), std::nullopt, [&app](Area& p) {
                 cf_menu(app, p);
                 return false;
               });
  big_dropdown(app, area, Icon::FormatAsTable, "Format\nas Table", "Format as Table", "home.formatAsTable",
               ids_badge(app, {"home.formatAsTable", "table.style"}),
               take_keytip_control(app, "table.style") || take_keytip_control(app, "home.formatAsTable"),
               kTableGalleryWidth, [&app](Area& p) { return table_gallery(app, p, "home.formatAsTable"); });
  big_dropdown(app, area, Icon::CellStyles, "Cell\nStyles", "Cell Styles", "home.cellStyle",
               ids_badge(app, {"home.cellStyle", "home.newCellStyle"}), take_keytip_control(app, "home.cellStyle"),
               kCellGalleryWidth, [&app](Area& p) { return cell_style_gallery(app, p); });
}

void cells_group(SheetApp& app, Area& area) {
  Column col(area, 0);
  col.row(23);
  small_dropdown(app, area, Icon::InsertCells, "Insert", "Insert", "Insert", insert_menu());
  col.row(23);
  small_dropdown(app, area, Icon::DeleteCells, "Delete", "Delete", "Delete", delete_menu());
  col.row(23);
  small_dropdown(app, area, Icon::FormatCells, "Format", "Format", "Format", format_menu());
  col.end();
}

void editing_group(SheetApp& app, Area& area) {
  Column col(area, 0);
  col.row(24);
  if (split(app, area, Icon::Sum, std::nullopt, "AutoSum (⌘⇧T)", "formulas.autoSum", std::nullopt, false,
            rows_content(app, autosum_menu())))
    app.run_or_alert("formulas.autoSum", json::object());
  col.row(23);
  small_dropdown(app, area, Icon::FillDown, "", "Fill", "Fill", fill_menu());
  col.row(23);
  small_dropdown(app, area, Icon::Eraser, "", "Clear", "Clear", clear_menu());
  col.end();
}

}  // namespace
}  // namespace tab_home_detail

void cf_menu(SheetApp& app, Area&) {
  const auto& subs = cf_submenus();
  auto submenu = [&](const CfSubmenu& sub) {
    const Rect title = widgets::next_menu_row();
    app.ribbon_inspect.row(std::string(sub.title), title);
    widgets::menu_row(&title, false);
    if (!ImGui::BeginMenu(std::string(sub.title).c_str())) return;
    if (sub.translated) {
      menu_items(app, sub.rows);
    } else {
      for (const MenuItem& row : sub.rows) {
        if (ImGui::MenuItem(std::string(row.label).c_str())) run_menu_row(app, row);
        app.ribbon_inspect.row(std::string(row.label), draw_util::item_rect());
      }
    }
    ImGui::EndMenu();
  };
  for (std::size_t i = 0; i < 5; ++i) submenu(subs[i]);
  ImGui::Separator();
  const bool new_rule = ImGui::MenuItem("New Rule…");
  if (widgets::menu_row() || new_rule)
    app.open_dialog("cfQuick", json{{"type", "expression"}, {"title", "New Formatting Rule"}});
  app.ribbon_inspect.row("New Rule…", draw_util::item_rect());
  submenu(subs[5]);
  const bool manage = ImGui::MenuItem("Manage Rules…");
  if (widgets::menu_row() || manage) app.open_dialog("manageRules", json::object());
  app.ribbon_inspect.row("Manage Rules…", draw_util::item_rect());
}

void home(SheetApp& app, Area& area) {
  using namespace tab_home_detail;
  const model::style::Style& style = active_style(app);
  const HomeToggles on = toggles_of(style);
  paste(app, area);
  clipboard(app, area);
  sep(area);
  font_group(app, area, style, on);
  sep(area);
  alignment_group(app, area, on);
  sep(area);
  number_group(app, area, style);
  sep(area);
  styles_group(app, area);
  sep(area);
  cells_group(app, area);
  sep(area);
  editing_group(app, area);
  {
    Response r = widgets::big_button(area, Icon::SortFilter, "Sort &\nFilter", "Sort & Filter", true);
    control(app, r, "Sort & Filter", menu_badge(app, sort_filter_menu()));
    menu_dropdown(app, area, {r.id + "/popup", r.rect, r.clicked, false, false, std::nullopt}, sort_filter_menu());
  }
  {
    Response r = widgets::big_button(area, Icon::Find, "Find &\nSelect", "Find & Select", true);
    control(app, r, "Find & Select", menu_badge(app, find_menu()));
    menu_dropdown(app, area, {r.id + "/popup", r.rect, r.clicked, false, false, std::nullopt}, find_menu());
  }
}

}  // namespace ui::ribbon
