/*
 * Draws the ribbon's font, size and number boxes and turns a pick in their lists into a command on
 * the app. Each box function draws a button, passes its items to `editable_combo`, and hands the
 * returned choice to a handler that runs the command or opens a dialog. While the list shows, a
 * frame goes through fixed steps: reset on opening, take the keys, add typed text to the filter,
 * compute the matching rows, then move or pick among them. Filter, highlight and open flag live
 * between frames in the area's memory, read at the start of `editable_combo` and written back at
 * its end.
 */
#include "combo.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "core/date.h"
#include "core/text.h"
#include "engine/display.h"
#include "engine/styles.h"
#include "model/sheet.h"
#include "model/style.h"
#include "model/workbook.h"
#include "numfmt/numfmt.h"
#include "ui/icons.h"
#include "ui/platform/fonts.h"
#include "ui/platform/painter.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"
#include "ui/widgets/popup_place.h"
#include "ui/widgets/text_field.h"
#include "draw_util.h"
#include "tabs.h"

namespace ui::ribbon {

using json = nlohmann::json;
using widgets::Area;
using widgets::Response;

namespace combo_detail {
namespace {

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is C3 A9, of which only
// C3 counts, giving 1.
std::size_t code_points(std::string_view s) {
  return static_cast<std::size_t>(std::ranges::count_if(s, [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

bool press(const platform::Event& e, int key) {
  const auto* k = std::get_if<platform::KeyEvent>(&e);
  return k && k->pressed && k->key == key;
}

// The box a combo's button is: a framed value with a drop-down mark.
Response box_button(Area& area, std::string_view text, float width, std::string_view key) {
  const auto& t = theme::Tokens::get();
  Response r = area.allocate({width, 24}, widgets::Sense::Click, key);
  area.painter.rect_filled(r.rect, r.hovered ? t.hover : t.pane, 4);
  area.painter.rect_stroke(r.rect, {1, t.border}, 4);
  const float size = 12.5f;
  const float cy = widgets::centre(r.rect).y;
  // The text starts 6 in and may use `width - 26`, so it ends 4 short of the mark, which starts 16
  // from the right edge. A box 52 wide leaves 26 for its text.
  area.painter.text({r.rect.min.x + 6, cy - size / 2}, std::string(text), size, t.text, width - 26, "ui");
  icons::paint(area.painter, {{r.rect.max.x - 16, cy - 4}, {r.rect.max.x - 6, cy + 4}}, icons::Icon::ChevronDown,
               t.muted);
  return r;
}

// Typing into the filter: text appends, Backspace drops the last character.
void type_into(std::string& text, platform::FrameInput& input) {
  // Backspace releases are taken along with the presses, but only a press edits the text.
  for (auto& e : input.take_if([](const platform::Event& ev) {
         if (std::holds_alternative<platform::TextEvent>(ev)) return true;
         const auto* k = std::get_if<platform::KeyEvent>(&ev);
         return k && k->key == platform::key::kBackspace;
       })) {
    if (const auto* t = std::get_if<platform::TextEvent>(&e)) {
      // Control bytes are dropped; bytes from 0x80 up pass, so multi-byte characters arrive whole.
      for (unsigned char c : t->text)
        if (c >= 0x20 && c != 0x7F) text += static_cast<char>(c);
    } else if (std::get<platform::KeyEvent>(e).pressed && !text.empty()) {
      // Steps back over continuation bytes to the start of the last character, so the text stays
      // valid UTF-8. For "aé" (61 C3 A9) n goes from 2 to 1, and the erase leaves "a".
      std::size_t n = text.size() - 1;
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
      text.erase(n);
    }
  }
}

// The filter box: 220 points wide, the hint while empty, the caret at the end.
void filter_box(const std::string& text) {
  const auto& t = theme::Tokens::get();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFrameHeight();
  // Reserves the box's space in the layout; the draw list calls below paint without moving ImGui's
  // cursor.
  ImGui::Dummy(ImVec2(220, h));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  auto col = [](platform::Color c) { return IM_COL32(c.r, c.g, c.b, c.a); };
  dl->AddRectFilled(at, ImVec2(at.x + 220, at.y + h), col(t.pane), 3);
  dl->AddRect(at, ImVec2(at.x + 220, at.y + h), col(t.accent), 3);
  const float ty = at.y + (h - ImGui::GetFontSize()) / 2;
  if (text.empty()) {
    dl->AddText(ImVec2(at.x + 5, ty), col(t.muted), "Type to filter…");
    dl->AddLine(ImVec2(at.x + 5, ty), ImVec2(at.x + 5, ty + ImGui::GetFontSize()), col(t.text));
  } else {
    // What was typed is drawn as the grid draws text: a font's name may be in any script.
    const float size = ImGui::GetFontSize(), w = platform::text_width(nullptr, {}, size, text);
    platform::Painter typed;
    typed.text({at.x + 5, ty}, text, size, t.text, w);
    typed.emit(dl);
    const float x = at.x + 5 + w + 1;
    dl->AddLine(ImVec2(x, ty), ImVec2(x, ty + ImGui::GetFontSize()), col(t.text));
  }
}

}  // namespace
}  // namespace combo_detail

std::string combo_state_id(std::string_view button_id, std::string_view name) {
  return memory::under(memory::under(button_id, name), memory::kComboState);
}

// The results index `items`, in item order, while `ComboState::highlighted` indexes this result.
// With General, Number and Currency, the filter "NU" gives {1}, and highlight 0 then means item 1.
// An empty filter keeps every item.
std::vector<std::size_t> combo_rows(std::span<const ComboItem> items, std::string_view filter) {
  std::vector<std::size_t> out;
  const std::string f = core::text::to_lower(filter);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (f.empty() || core::text::to_lower(items[i].label).find(f) != std::string::npos) out.push_back(i);
  return out;
}

bool combo_open_step(ComboState& s, bool open, std::string_view current, std::span<const ComboItem> items) {
  const bool opened = open && !s.was_open;
  if (opened) {
    s.text.clear();
    // The position found in `items` also serves as a row number, because the filter was just
    // cleared and every item is a row.
    auto it = std::ranges::find_if(items, [&](const ComboItem& i) { return i.value == current; });
    s.highlighted = it == items.end() ? 0 : static_cast<std::int32_t>(it - items.begin());
  }
  s.was_open = open;
  return opened;
}

ComboChoice combo_keys(ComboState& s, std::span<const ComboItem> items, std::span<const std::size_t> rows,
                       ComboKeys keys) {
  const auto n = static_cast<std::int32_t>(rows.size());
  // Leaving here also keeps the modulo below from dividing by zero. A typed choice arises only
  // when nothing matches: "13" in the size box is returned as typed, whereas "1" matches rows, so
  // Enter picks one of them.
  if (n == 0) {
    std::string_view t = core::text::trim(s.text);
    if (keys.enter && !t.empty()) return {ComboChoice::Kind::Typed, std::string(t)};
    return {};
  }
  // Adding n before the second modulo keeps the result in 0..n-1, since -1 % n is -1 in C++. With
  // 11 rows, down from 10 gives 0 and up from 0 gives 10.
  if (keys.down) s.highlighted = ((s.highlighted + 1) % n + n) % n;
  if (keys.up) s.highlighted = ((s.highlighted - 1) % n + n) % n;
  if (!keys.enter) return {};
  // Typing doesn't reset the highlight, so it can lie past the end of a narrowed list: highlight 9
  // with 3 rows left picks row 2.
  s.highlighted = std::clamp(s.highlighted, 0, n - 1);
  return {ComboChoice::Kind::Picked, items[rows[static_cast<std::size_t>(s.highlighted)]].value};
}

ComboKeys take_combo_keys(platform::FrameInput& input) {
  using namespace platform::key;
  using combo_detail::press;
  ComboKeys k;
  // Presses are merged into flags, so two presses of one key within a frame move the highlight
  // once.
  for (const auto& e : input.events) {
    k.up |= press(e, kUp);
    k.down |= press(e, kDown);
    k.enter |= press(e, kEnter);
  }
  if (k.any()) input.take_if([](const platform::Event& e) { return press(e, kUp) || press(e, kDown) || press(e, kEnter); });
  return k;
}

ComboChoice editable_combo(Area& area, const Response& button, std::string_view name, std::string_view current,
                           std::span<const ComboItem> items, bool open_now, std::vector<ShownRow>* shown) {
  const std::string key = combo_state_id(button.id, name);
  // Works on a copy; changes last only through the insert at the end of the function.
  ComboState s = memory::read_or<ComboState>(area.memory, key, {});
  ComboChoice choice;
  // Set by the callback, so it tells afterwards whether the list was shown this frame.
  bool drawn = false;
  Dropdown d{button.id + "popup", button.rect, button.clicked, open_now, false, std::nullopt};
  d.own_arrows = true;
  dropdown(area, d, [&](Area& popup) {
    drawn = true;
    // `open` is always true here because the callback runs only with the popup; closing is
    // recorded after `dropdown` returns.
    combo_open_step(s, true, current, items);
    ComboKeys keys = take_combo_keys(popup.input);
    // The filter box has the keyboard while the list is open: it takes the typing
    // before any other part of the frame sees it.
    combo_detail::type_into(s.text, popup.input);
    const std::string text_id = "##" + std::string(name) + "__combo_text";
    combo_detail::filter_box(s.text);
    // The filter has the keyboard: the grid leaves the typing alone.
    popup.memory.insert(std::string(widgets::kFocusKey), text_id);
    // Computed after the typing and before the keys, so an Enter in the same frame as a typed
    // letter acts on the narrowed list.
    std::vector<std::size_t> rows = combo_rows(items, s.text);
    choice = combo_keys(s, items, rows, keys);
    ImGui::Separator();
    const float row_h = 20 + ImGui::GetStyle().ItemSpacing.y;
    // With a spacing of 4, three rows take 3 * 24 + 4 = 76; twelve would need 292, so the list
    // stops at 240 and scrolls.
    const float h = std::min(240.f, std::max(1.f, static_cast<float>(rows.size()) * row_h + 4));
    ImGui::BeginChild("rows", ImVec2(232, h));
    // Hovering moves the highlight only when the mouse moved; otherwise a pointer resting on the
    // list would undo each arrow key.
    const bool moved = ImGui::GetIO().MouseDelta.x != 0 || ImGui::GetIO().MouseDelta.y != 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ComboItem& it = items[rows[i]];
      const bool on = static_cast<std::int32_t>(i) == s.highlighted;
      // The id comes from the item's position, not the row's, so an item keeps its ImGui identity
      // as the filter changes.
      ImGui::PushID(static_cast<int>(rows[i]));
      // A click replaces whatever choice the keys made this frame.
      if (data_label::selectable(it.label, on, 220, 20, ImGuiSelectableFlags_DontClosePopups))
        choice = {ComboChoice::Kind::Picked, it.value};
      if (auto part = shown ? widgets::listed_part(draw_util::item_rect()) : std::nullopt) {
        // Listed by what a pick returns ("Number", not its padded preview); the entry that
        // opens a dialog by its words.
        std::string label = it.value.starts_with("__") ? std::string(core::text::trim(it.label)) : it.value;
        shown->push_back({std::move(label), *part});
      }
      if (ImGui::IsItemHovered() && moved) s.highlighted = static_cast<std::int32_t>(i);
      // Scrolls only on key presses, leaving the wheel free to move the list otherwise.
      if (on && keys.any()) ImGui::SetScrollHereY();
      ImGui::PopID();
    }
    ImGui::EndChild();
    return choice.kind != ComboChoice::Kind::None;
  });
  // Reached when the list isn't showing or a choice was made. `was_open` becomes false, so the
  // next opening clears the filter again. The focus is given up only if it still holds this box's
  // id, which must be spelled as in the callback; another control's focus stays.
  if (!drawn || choice.kind != ComboChoice::Kind::None) {
    s.was_open = drawn && choice.kind == ComboChoice::Kind::None;
    const std::string text_id = "##" + std::string(name) + "__combo_text";
    if (const auto* f = area.memory.get<std::string>(widgets::kFocusKey); f && *f == text_id)
      area.memory.remove(widgets::kFocusKey);
  }
  area.memory.insert(key, s);
  return choice;
}

// Gives 11.0 as "11" without trailing zeros, so it can equal an entry of `kFontSizes` and be
// highlighted on opening.
std::string size_text(float size) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, size);
  if (ec != std::errc()) return "11";
  return std::string(buf, end);
}

std::string number_category(std::string_view code) {
  return std::string(numfmt::format_kind_name(engine::display::parsed(code).kind()));
}

std::vector<ComboItem> number_items(const SheetApp& app) {
  const i18n::Language lang = app.state.language;
  // Stays empty without a workbook, and the labels then carry no preview. A workbook whose active
  // sheet can't be found previews a default value instead.
  std::optional<core::value::Value> value;
  bool d1904 = false;
  if (const engine::DocState* doc = app.session.doc(); doc && doc->workbook) {
    const auto& wb = *doc->workbook;
    // The same serial number means a different day in the 1904 date system, so previews must
    // follow the workbook's setting.
    d1904 = wb.date_system == core::date::DateSystem::D1904;
    if (wb.active_sheet < wb.sheets.size() && wb.sheets[wb.active_sheet])
      value = wb.sheets[wb.active_sheet]->value(doc->selection.active);
    else
      value = core::value::Value();
  }
  std::vector<ComboItem> out;
  out.reserve(std::size(kNumberCategories) + 1);
  for (std::string_view name : kNumberCategories) {
    std::string label(i18n::tr(lang, name));
    // Pads by characters, not bytes, so translated names with accents are padded alike. "General"
    // gets 5 spaces to reach 12, then 3 more before the preview; longer names get just the 3.
    for (std::size_t n = combo_detail::code_points(label); n < 12; ++n) label += ' ';
    label += "   ";
    if (value) {
      auto fmt = engine::display::parsed(engine::cmd::format::format_code_for(name));
      label += numfmt::format_value(*value, fmt, d1904).text;
    }
    // The value stays the English name while the label is translated, so picks and the lookup of
    // the current category don't depend on the language.
    out.push_back({std::string(name), std::move(label)});
  }
  std::string more(i18n::tr(lang, "More Number Formats…"));
  std::size_t n = combo_detail::code_points(more);
  // The test before subtracting matters because n is unsigned: the English text has 20 characters,
  // and 12 - 20 would wrap to a huge count.
  out.push_back({"__more", std::string(n < 12 ? 12 - n : 0, ' ') + more});
  return out;
}

void set_font_size(SheetApp& app, std::string_view text) {
  // `std::from_chars` rejects a leading plus sign, so one is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float f = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
  // The whole text must be a number: "12pt" stops at "p" and is ignored, as is a value too large
  // for a float.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return;
  // `std::from_chars` also accepts "inf" and "nan", which JSON can't express as numbers, so null
  // is sent for them.
  if (std::isfinite(f))
    app.run_or_alert("home.fontSize", json{{"size", static_cast<double>(f)}});
  else
    app.run_or_alert("home.fontSize", json{{"size", nullptr}});
}

// A typed name that matches no listed font is ignored.
void font_chosen(SheetApp& app, const ComboChoice& c) {
  if (c.kind == ComboChoice::Kind::Picked) app.run_or_alert("home.fontName", json{{"name", c.text}});
}

void number_chosen(SheetApp& app, const ComboChoice& c) {
  if (c.kind != ComboChoice::Kind::Picked) return;
  if (c.text == "__more")
    app.open_dialog("formatCells", json{{"tab", "Number"}});
  else
    app.run_or_alert("home.numberFormat", json{{"format", c.text}});
}

namespace {
void inspect_rows(SheetApp& app, std::vector<ShownRow>& shown) {
  for (auto& r : shown) app.ribbon_inspect.rows.push_back({std::move(r.label), r.rect});
}
}  // namespace

void font_combo(SheetApp& app, Area& area, const model::style::Style& style) {
  // Built once, since these labels depend on neither the language nor the document.
  static const std::vector<ComboItem> items = [] {
    std::vector<ComboItem> v;
    for (auto f : kFontFamilies) v.push_back({std::string(f), std::string(f)});
    return v;
  }();
  Response r = combo_detail::box_button(area, style.font.name, 150, "font");
  control(app, r, "home.fontName");
  bool open_now = take_keytip_control(app, "home.fontName");
  std::vector<ShownRow> shown;
  font_chosen(app, editable_combo(area, r, "font", style.font.name, items, open_now, &shown));
  inspect_rows(app, shown);
}

void size_combo(SheetApp& app, Area& area, const model::style::Style& style) {
  static const std::vector<ComboItem> items = [] {
    std::vector<ComboItem> v;
    for (auto f : kFontSizes) v.push_back({std::string(f), std::string(f)});
    return v;
  }();
  const std::string current = size_text(style.font.size);
  Response r = combo_detail::box_button(area, current, 52, "size");
  control(app, r, "home.fontSize");
  bool open_now = take_keytip_control(app, "home.fontSize");
  std::vector<ShownRow> shown;
  ComboChoice c = editable_combo(area, r, "size", current, items, open_now, &shown);
  inspect_rows(app, shown);
  // Both picked and typed choices are applied, which is how a size outside the list, such as 13,
  // can be set.
  if (c.kind != ComboChoice::Kind::None) set_font_size(app, c.text);
}

void number_combo(SheetApp& app, Area& area, const model::style::Style& style) {
  // Kept in English to match the item values; only the button's text is translated.
  const std::string current = number_category(style.num_fmt.code());
  Response r = combo_detail::box_button(area, i18n::tr(app.state.language, current), 150, "number");
  control(app, r, "home.numberFormat");
  bool open_now = take_keytip_control(app, "home.numberFormat");
  // The previews are built only while the list shows.
  std::vector<ComboItem> items;
  // Items must exist in the very frame the list opens, when the current category is looked up for
  // the highlight; hence the keytip and click tests beside the popup test. The popup's name must
  // match the one `editable_combo` builds.
  if (open_now || r.clicked || ImGui::IsPopupOpen((r.id + "popup").c_str())) items = number_items(app);
  std::vector<ShownRow> shown;
  number_chosen(app, editable_combo(area, r, "number", current, items, open_now, &shown));
  inspect_rows(app, shown);
}

}  // namespace ui::ribbon
