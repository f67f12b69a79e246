#include "ui/platform/events.h"

namespace ui::platform {

bool is_press(const Event& e, int key, int mods) {
  const auto* k = std::get_if<KeyEvent>(&e);
  return k && k->pressed && k->key == key && k->mods == mods;
}

void FrameInput::give_back(std::vector<Event> unused) {
  for (auto& e : events) unused.push_back(std::move(e));
  events = std::move(unused);
}

bool FrameInput::consume_key(int mods, int key) {
  for (auto it = events.begin(); it != events.end(); ++it) {
    if (is_press(*it, key, mods)) {
      events.erase(it);
      return true;
    }
  }
  return false;
}

int FrameInput::consume_all_of(int key) {
  int presses = 0;
  std::erase_if(events, [&](const Event& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    if (!k || k->key != key) return false;
    presses += k->pressed ? 1 : 0;
    return true;
  });
  return presses;
}

std::string FrameInput::text() const {
  std::string out;
  for (const auto& e : events)
    if (const auto* t = std::get_if<TextEvent>(&e)) out += t->text;
  return out;
}

bool FrameInput::has_text() const {
  for (const auto& e : events)
    if (const auto* t = std::get_if<TextEvent>(&e); t && !t->text.empty()) return true;
  return false;
}

}  // namespace ui::platform
