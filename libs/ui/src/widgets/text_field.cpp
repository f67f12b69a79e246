#include "ui/widgets/text_field.h"

#include <algorithm>

#include "core/text.h"
#include "ui/formula_bar/editor.h"
#include "ui/formula_bar/text_edit.h"
#include "ui/platform/text_layout.h"
#include "ui/theme.h"

namespace ui::widgets {
namespace {

constexpr Color kSelection{51, 153, 255, 90};
constexpr float kInset = 4;

// The field's caret, selection and undo steps while it has the keyboard.
std::string edit_key(std::string_view field_id) { return platform::Memory::id(field_id, "edit"); }
// Where the press that is moving the caret went down.
std::string press_key(std::string_view field_id) { return platform::Memory::id(field_id, "press"); }

// The whole text selected, the caret at its end: what a field shows as it takes focus.
editor::EditState all_selected(std::string text) {
  editor::EditState e;
  e.caret = core::text::char_count(text);
  if (e.caret > 0) e.anchor = 0;
  e.text = std::move(text);
  return e;
}

// One line: a pasted break or tab stands as a blank (same length, so the caret holds).
void one_line(std::string& s) {
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
}

bool ends_edit(const platform::Event& e) {
  namespace key = platform::key;
  const auto* k = std::get_if<platform::KeyEvent>(&e);
  return k && k->pressed &&
         (k->key == key::kEnter || k->key == key::kKeypadEnter || k->key == key::kEscape || k->key == key::kTab);
}

float x_of(const Area& area, const std::string& text, std::size_t chars, float size) {
  return area.measure(std::string_view(text).substr(0, core::text::byte_offset(text, chars)), "ui", size);
}

std::size_t caret_at(const Area& area, const std::string& text, float x, float size) {
  auto measure = [&](std::string_view t) { return area.measure(t, "ui", size); };
  auto layout = platform::layout_text(text, 0, size, measure);
  if (layout.lines.empty()) return 0;
  std::size_t byte = platform::offset_at(text, layout, 0, x, measure);
  return core::text::char_count(std::string_view(text).substr(0, byte));
}

}  // namespace

std::string draft_key(std::string_view field_id) { return platform::Memory::id(field_id, "draft"); }

std::optional<std::string> committed_text(Area& area, std::string_view field_id, std::string_view current,
                                          std::optional<float> width) {
  using namespace platform;
  const std::string id(field_id);
  const std::string dkey = draft_key(field_id), ekey = edit_key(field_id), pkey = press_key(field_id);
  std::string draft = area.memory.get<std::string>(dkey) ? *area.memory.get<std::string>(dkey) : std::string(current);

  const float w = width.value_or(kDefaultFieldWidth);
  Response r = area.allocate({w, kFieldHeight}, Sense::Click, field_id);
  auto* focus = area.memory.get<std::string>(kFocusKey);
  bool had_focus = focus && *focus == id;
  bool window_focused = true;
  for (const auto& e : area.input.events)
    if (auto* f = std::get_if<FocusEvent>(&e)) window_focused = f->focused;
  const bool* modal = area.memory.get<bool>(kModalKey);
  const bool* let_go = area.memory.get<bool>(kLetGoKey);

  bool focused = had_focus;
  bool escape = false;
  if (!had_focus && r.clicked && !(modal && *modal)) {
    focused = true;
    area.memory.insert(kFocusKey, id);
    area.memory.remove(ekey);  // taking focus selects the whole text
  }
  // The caret and selection; a draft changed by the caller starts over, all selected.
  editor::EditState* edit = area.memory.get<editor::EditState>(ekey);
  if (focused && (!edit || edit->text != draft)) {
    area.memory.insert(ekey, all_selected(draft));
    edit = area.memory.get<editor::EditState>(ekey);
  }
  const float size = theme::text_font(theme::TextStyle::Body).size;
  const float text_x = r.rect.min.x + kInset;
  // Scrolled so that the caret shows in a text wider than the field.
  auto scroll_of = [&](const editor::EditState& e) {
    float room = r.rect.width() - 2 * kInset;
    return std::max(0.f, x_of(area, e.text, e.caret, size) - room);
  };

  if (had_focus && window_focused && ((modal && *modal) || (let_go && *let_go))) {
    // A dialog, a message box or a menu shortcut took the keyboard: the edit ends as a
    // click elsewhere ends it.
    focused = false;
  } else if (had_focus && window_focused) {
    // A press elsewhere takes the focus away; one inside places the caret, dragging selects.
    const auto& ptr = area.pointer;
    if (ptr.released && ptr.press_pos && !r.rect.contains(*ptr.press_pos)) focused = false;
    if (focused && ptr.down && ptr.press_pos && r.rect.contains(*ptr.press_pos)) {
      const float scroll = scroll_of(*edit);
      auto* pressed = area.memory.get<Vec2>(pkey);
      if (!pressed || pressed->x != ptr.press_pos->x || pressed->y != ptr.press_pos->y) {
        area.memory.insert(pkey, *ptr.press_pos);
        edit->caret = caret_at(area, edit->text, ptr.press_pos->x - text_x + scroll, size);
        edit->anchor.reset();
      } else if (ptr.pos) {
        std::size_t at = caret_at(area, edit->text, ptr.pos->x - text_x + scroll, size);
        if (at != edit->caret) {
          if (!edit->anchor) edit->anchor = edit->caret;
          edit->caret = at;
          if (edit->anchor == edit->caret) edit->anchor.reset();
        }
      }
    } else if (!ptr.down) {
      area.memory.remove(pkey);
    }
    if (focused) {
      // The editing keys before the key that ends the edit are the field's; what follows
      // that key is left for whatever has the keyboard next.
      auto& ev = area.input.events;
      auto end = std::find_if(ev.begin(), ev.end(), ends_edit);
      FrameInput before;
      before.events.assign(std::make_move_iterator(ev.begin()), std::make_move_iterator(end));
      const bool ends = end != ev.end();
      if (ends) {
        const auto& k = std::get<KeyEvent>(*end);
        escape = k.key == key::kEscape;
        focused = false;
      }
      ev.erase(ev.begin(), ends ? end + 1 : end);
      auto keys = formula_bar::text_keys(*edit, before, false);
      ev.insert(ev.begin(), std::make_move_iterator(before.events.begin()), std::make_move_iterator(before.events.end()));
      if (keys.copied) area.memory.insert(formula_bar::kClipboardKey, *keys.copied);
      one_line(edit->text);
      draft = edit->text;
    }
  }

  const auto& t = theme::Tokens::get();
  const bool live = focused && window_focused;
  area.painter.rect_filled(r.rect, t.sheet, 3);
  area.painter.rect_stroke(shrink(r.rect, 0.5f), {1, live ? t.accent : t.input_border}, 3);
  std::string_view shown = live ? std::string_view(draft) : current;
  const float scroll = live && edit ? scroll_of(*edit) : 0.f;
  const float top = centre(r.rect).y - size / 2;
  area.painter.clip(shrink(r.rect, 1));
  if (live && edit) {
    auto [a, b] = formula_bar::selection(*edit);
    if (a < b)
      area.painter.rect_filled({{text_x - scroll + x_of(area, edit->text, a, size), top},
                                {text_x - scroll + x_of(area, edit->text, b, size), top + size}},
                               kSelection);
  }
  area.painter.text({text_x - scroll, top}, std::string(shown), size, Color{0, 0, 0, 255},
                    area.measure(shown, "ui", size));
  if (live && edit) {
    const float x = text_x - scroll + x_of(area, edit->text, edit->caret, size);
    area.painter.line({x, top}, {x, top + size}, {1, Color{0, 0, 0, 255}});
  }
  area.painter.clip({{-1e9f, -1e9f}, {1e9f, 1e9f}});

  if (had_focus && !focused) {
    area.memory.remove(dkey);
    area.memory.remove(ekey);
    area.memory.remove(pkey);
    area.memory.remove(kFocusKey);
    if (escape) return std::nullopt;
    return draft;
  }
  if (live) {
    area.memory.insert(dkey, draft);
    return std::nullopt;
  }
  area.memory.remove(dkey);
  area.memory.remove(ekey);
  return std::nullopt;
}

}  // namespace ui::widgets
