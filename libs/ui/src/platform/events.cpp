/*
 * Turns key and modifier names into codes and lets callers take input out of a frame's event list.
 * Name lookups return nullopt for names they don't know. The consuming methods erase what they
 * match from the shared events, so a later caller no longer sees it, while the text methods only
 * read.
 */
#include "ui/platform/events.h"

#include <utility>

#include "core/text.h"

namespace ui::platform {
namespace {

constexpr std::pair<std::string_view, int> kNamedKeys[] = {
    {"space", key::kSpace},       {"escape", key::kEscape},     {"enter", key::kEnter},
    {"tab", key::kTab},           {"backspace", key::kBackspace}, {"insert", key::kInsert},
    {"delete", key::kDelete},     {"right", key::kRight},       {"left", key::kLeft},
    {"down", key::kDown},         {"up", key::kUp},             {"pageup", key::kPageUp},
    {"pagedown", key::kPageDown}, {"home", key::kHome},         {"end", key::kEnd},
};

}  // namespace

std::optional<int> key_from_name(std::string_view name) {
  for (const auto& [n, k] : kNamedKeys)
    if (core::text::iequals_ascii(name, n)) return k;
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // A lone "f" ends here as the letter F; the function-key branch needs at least two characters.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<int>(c);  // GLFW uses ASCII here
  }
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // "F12" gives n = 12 and kF1 + 11, which relies on consecutive codes; "F0" and "F13" fall
    // through to nullopt.
    if (n >= 1 && n <= 12) return key::kF1 + n - 1;
  }
  return std::nullopt;
}

std::optional<int> mod_from_name(std::string_view name) {
  constexpr std::pair<std::string_view, int> kMods[] = {
      {"shift", kModShift}, {"ctrl", kModCtrl}, {"alt", kModAlt}, {"super", kModSuper}};
  for (const auto& [n, m] : kMods)
    if (core::text::iequals_ascii(name, n)) return m;
  return std::nullopt;
}

// Modifiers must match exactly: Ctrl+Shift+S is no press of Ctrl+S.
bool is_press(const Event& e, int key, int mods) {
  const auto* k = std::get_if<KeyEvent>(&e);
  return k && k->pressed && k->key == key && k->mods == mods;
}

// The returned events go ahead of those already in the list, so older input is handled first.
void FrameInput::give_back(std::vector<Event> unused) {
  for (auto& e : events) unused.push_back(std::move(e));
  events = std::move(unused);
}

bool FrameInput::consume_key(int mods, int key) {
  for (auto it = events.begin(); it != events.end(); ++it) {
    // Both are ints and is_press takes them in the opposite order, so a swap would still compile.
    if (is_press(*it, key, mods)) {
      events.erase(it);
      return true;
    }
  }
  return false;
}

// Ignores modifiers and removes releases too, but counts only presses.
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
