#include "ui/platform/input_queue.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/text.h"

namespace ui::platform {
namespace {

// GLFW's left and right modifier keys.
constexpr int kLeftShift = 340, kLeftCtrl = 341, kLeftAlt = 342, kLeftSuper = 343;
constexpr int kRightShift = 344, kRightCtrl = 345, kRightAlt = 346, kRightSuper = 347;

int held_mods(const std::bitset<kToolkitKeys>& held) {
  int mods = 0;
  if (held[kLeftShift] || held[kRightShift]) mods |= kModShift;
  if (held[kLeftCtrl] || held[kRightCtrl]) mods |= kModCtrl;
  if (held[kLeftAlt] || held[kRightAlt]) mods |= kModAlt;
  if (held[kLeftSuper] || held[kRightSuper]) mods |= kModSuper;
  return mods;
}

bool in_range(int key) { return key >= 0 && key < kToolkitKeys; }

// Shown to the toolkit whoever took them: letting go, modifiers, focus and the pointer's
// place are states, not actions.
bool always_shown(const Event& e) {
  if (const auto* k = std::get_if<KeyEvent>(&e)) return !k->pressed || modifier_of_key(k->key) != 0;
  if (const auto* b = std::get_if<PointerButton>(&e)) return !b->pressed;
  return std::holds_alternative<FocusEvent>(e) || std::holds_alternative<PointerMoved>(e);
}

}  // namespace

int modifier_of_key(int key) {
  switch (key) {
    case kLeftShift: case kRightShift: return kModShift;
    case kLeftCtrl: case kRightCtrl: return kModCtrl;
    case kLeftAlt: case kRightAlt: return kModAlt;
    case kLeftSuper: case kRightSuper: return kModSuper;
    default: return 0;
  }
}

int mods_after(const KeyEvent& k, const std::bitset<kToolkitKeys>& held) {
  if (int bit = modifier_of_key(k.key)) return (k.mods & ~bit) | (held_mods(held) & bit);
  // A chord's modifiers hold while its key is down; once it is let go, only the
  // modifier keys really held count (a synthetic chord holds none).
  return k.pressed ? k.mods : held_mods(held);
}

void InputQueue::push(std::vector<Event> events) {
  for (auto& e : events) pending_.push_back(std::move(e));
}

bool InputQueue::holds_text() const noexcept {
  return std::any_of(pending_.begin(), pending_.end(), [](const Event& e) { return std::holds_alternative<TextEvent>(e); });
}

void InputQueue::release_all() {
  state_.keys.reset();
  state_.buttons.fill(false);
  state_.mods = 0;
}

ToolkitStep InputQueue::next_step() {
  ToolkitStep step;
  std::bitset<kToolkitKeys> keys_changed;
  std::array<bool, kToolkitButtons> buttons_changed{};
  bool any_button_changed = false;
  bool pressed = false;  // a key or button went down in this step: its modifiers stay
  while (!pending_.empty()) {
    const Event& e = pending_.front();
    if (const auto* k = std::get_if<KeyEvent>(&e)) {
      const bool known = in_range(k->key);
      const bool changes = known && state_.keys[static_cast<std::size_t>(k->key)] != k->pressed;
      if (changes && keys_changed[static_cast<std::size_t>(k->key)]) break;
      auto held = state_.keys;
      if (known) held[static_cast<std::size_t>(k->key)] = k->pressed;
      const int mods = mods_after(*k, held);
      if (mods != state_.mods && pressed) break;
      if (known) {
        state_.keys = held;
        keys_changed[static_cast<std::size_t>(k->key)] = keys_changed[static_cast<std::size_t>(k->key)] || changes;
      }
      state_.mods = mods;
      if (k->pressed && !k->repeat && modifier_of_key(k->key) == 0) pressed = true;
    } else if (const auto* b = std::get_if<PointerButton>(&e)) {
      if (b->button >= 0 && b->button < kToolkitButtons) {
        const auto i = static_cast<std::size_t>(b->button);
        const bool changes = state_.buttons[i] != b->pressed;
        if (changes && buttons_changed[i]) break;
        const Vec2 at{b->x, b->y};
        // The toolkit sees one pointer place a frame: a button change elsewhere waits.
        if (any_button_changed && state_.pointer && !(*state_.pointer == at)) break;
        const int mods = b->pressed ? b->mods : held_mods(state_.keys);
        if (mods != state_.mods && pressed) break;
        state_.buttons[i] = b->pressed;
        state_.pointer = at;
        state_.mods = mods;
        if (changes) buttons_changed[i] = any_button_changed = true;
        if (b->pressed) pressed = true;
      }
    } else if (const auto* m = std::get_if<PointerMoved>(&e)) {
      if (any_button_changed && state_.pointer && !(*state_.pointer == Vec2{m->x, m->y})) break;
      state_.pointer = Vec2{m->x, m->y};
    } else if (const auto* t = std::get_if<TextEvent>(&e)) {
      for (std::size_t i = 0; i < t->text.size();) step.chars.push_back(core::text::next_cp(t->text, i));
    } else if (const auto* s = std::get_if<ScrollEvent>(&e)) {
      step.wheel_x += s->dx;
      step.wheel_y += s->dy;
    } else if (const auto* f = std::get_if<FocusEvent>(&e)) {
      if (!f->focused) release_all();
      state_.focused = f->focused;
    }
    pending_.pop_front();
  }
  return step;
}

std::size_t button_reversal(const std::vector<Event>& events) {
  // The first state of each button in the frame, once it changed.
  std::array<std::optional<bool>, kToolkitButtons> went{};
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto* b = std::get_if<PointerButton>(&events[i]);
    if (!b || b->button < 0 || b->button >= kToolkitButtons) continue;
    auto& seen = went[static_cast<std::size_t>(b->button)];
    if (seen && *seen != b->pressed) return i;
    seen = b->pressed;
  }
  return events.size();
}

std::size_t button_then_move(const std::vector<Event>& events) {
  std::optional<Vec2> changed_at;  // where a button last changed in the frame
  for (std::size_t i = 0; i < events.size(); ++i) {
    std::optional<Vec2> at;
    if (const auto* m = std::get_if<PointerMoved>(&events[i])) at = Vec2{m->x, m->y};
    const auto* b = std::get_if<PointerButton>(&events[i]);
    if (b) at = Vec2{b->x, b->y};
    if (changed_at && at && !(*at == *changed_at)) return i;
    if (b) changed_at = at;
  }
  return events.size();
}

namespace {

// True when the key press at `i` types text: the window system reports the text right
// after the press, before any other key goes down.
bool types_text(const std::vector<Event>& events, std::size_t i) {
  for (std::size_t j = i + 1; j < events.size(); ++j) {
    if (std::holds_alternative<TextEvent>(events[j])) return true;
    if (const auto* k = std::get_if<KeyEvent>(&events[j]); k && k->pressed) return false;
  }
  return false;
}

}  // namespace

std::size_t text_then_command(const std::vector<Event>& events, bool typed) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if (std::holds_alternative<TextEvent>(e)) {
      typed = true;
    } else if (const auto* k = std::get_if<KeyEvent>(&e)) {
      if (typed && k->pressed && modifier_of_key(k->key) == 0 && !types_text(events, i)) return i;
    } else if (const auto* b = std::get_if<PointerButton>(&e)) {
      if (typed && b->pressed) return i;
    }
  }
  return events.size();
}

std::size_t command_then_more(const std::vector<Event>& events) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto* k = std::get_if<KeyEvent>(&events[i]);
    const bool command = k ? k->pressed && modifier_of_key(k->key) == 0 && !types_text(events, i)
                           : std::holds_alternative<PointerButton>(events[i]);
    if (!command) continue;
    for (std::size_t j = i + 1; j < events.size(); ++j) {
      if (std::holds_alternative<TextEvent>(events[j])) return j;
      if (const auto* n = std::get_if<KeyEvent>(&events[j]); n && n->pressed && modifier_of_key(n->key) == 0) return j;
    }
    return events.size();
  }
  return events.size();
}

std::vector<Event> toolkit_share(const std::vector<Event>& all, std::vector<Event> left) {
  // Which of the frame's events the widgets left.
  std::vector<bool> kept(all.size());
  std::size_t j = 0;
  for (std::size_t i = 0; i < all.size() && j < left.size(); ++i)
    if (left[j] == all[i]) kept[i] = true, ++j;
  // A press whose text a widget took (typing into a cell) has served: shown to the
  // toolkit, a key a frame, a burst of typing would hold every click after it for as many
  // frames.
  auto text_taken = [&](std::size_t i) {
    for (std::size_t t = i + 1; t < all.size(); ++t) {
      if (std::holds_alternative<TextEvent>(all[t])) return !kept[t];
      if (const auto* k = std::get_if<KeyEvent>(&all[t]); k && k->pressed) return false;
    }
    return false;
  };
  std::vector<Event> out;
  out.reserve(all.size());
  j = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (kept[i]) {
      const auto* k = std::get_if<KeyEvent>(&all[i]);
      if (!(k && k->pressed && modifier_of_key(k->key) == 0 && text_taken(i))) out.push_back(std::move(left[j]));
      ++j;
    } else if (always_shown(all[i])) {
      out.push_back(all[i]);
    }
  }
  for (; j < left.size(); ++j) out.push_back(std::move(left[j]));
  return out;
}

}  // namespace ui::platform
