#include "ui/widgets/text_field.h"

#include "ui/theme.h"

namespace ui::widgets {
namespace {

void pop_char(std::string& s) {
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

}  // namespace

std::string draft_key(std::string_view field_id) { return platform::Memory::id(field_id, "draft"); }

std::optional<std::string> committed_text(Area& area, std::string_view field_id, std::string_view current,
                                          std::optional<float> width) {
  using namespace platform;
  const std::string id(field_id);
  const std::string dkey = draft_key(field_id);
  std::string draft = area.memory.get<std::string>(dkey) ? *area.memory.get<std::string>(dkey) : std::string(current);

  const float w = width.value_or(kDefaultFieldWidth);
  Response r = area.allocate({w, kFieldHeight}, Sense::Click, field_id);
  auto* focus = area.memory.get<std::string>(kFocusKey);
  bool had_focus = focus && *focus == id;
  bool window_focused = true;
  for (const auto& e : area.input.events)
    if (auto* f = std::get_if<FocusEvent>(&e)) window_focused = f->focused;

  bool focused = had_focus;
  bool escape = false;
  if (!had_focus && r.clicked) {
    focused = true;
    area.memory.insert(kFocusKey, id);
  }
  if (had_focus && window_focused) {
    // A press elsewhere takes the focus away.
    if (area.pointer.released && area.pointer.press_pos && !r.rect.contains(*area.pointer.press_pos)) focused = false;
    for (auto& e : area.input.take_if([](const Event& ev) {
           if (std::holds_alternative<TextEvent>(ev)) return true;
           auto* k = std::get_if<KeyEvent>(&ev);
           return k && k->pressed &&
                  (k->key == key::kBackspace || k->key == key::kEnter || k->key == key::kKeypadEnter ||
                   k->key == key::kTab || k->key == key::kEscape);
         })) {
      if (!focused) break;
      if (auto* t = std::get_if<TextEvent>(&e)) {
        draft += t->text;
      } else {
        int k = std::get<KeyEvent>(e).key;
        if (k == key::kBackspace) {
          pop_char(draft);
        } else {
          focused = false;
          escape = k == key::kEscape;
        }
      }
    }
  }

  const auto& t = theme::Tokens::get();
  area.painter.rect_filled(r.rect, t.sheet, 3);
  area.painter.rect_stroke(shrink(r.rect, 0.5f), {1, focused && window_focused ? t.accent : t.input_border}, 3);
  const float size = theme::text_font(theme::TextStyle::Body).size;
  std::string_view shown = focused && window_focused ? std::string_view(draft) : current;
  area.painter.clip(shrink(r.rect, 1));
  area.painter.text({r.rect.min.x + 4, centre(r.rect).y - size / 2}, std::string(shown), size, Color{0, 0, 0, 255},
                    area.measure(shown, "ui", size));
  area.painter.clip({{-1e9f, -1e9f}, {1e9f, 1e9f}});

  if (had_focus && !focused) {
    area.memory.remove(dkey);
    area.memory.remove(kFocusKey);
    if (escape) return std::nullopt;
    return draft;
  }
  if (focused && window_focused) {
    area.memory.insert(dkey, draft);
    return std::nullopt;
  }
  area.memory.remove(dkey);
  return std::nullopt;
}

}  // namespace ui::widgets
