#include "key_binding_history.h"

#include <map>

namespace ui::platform {
namespace {

// Server times wrap after 49 days: compared by their difference.
bool at_or_before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(b - a) >= 0; }

template <class T>
void keep_latest(std::vector<T>& v, std::size_t kept) {
  if (v.size() > 2 * kept) v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(kept));
}

}  // namespace

std::vector<std::optional<std::size_t>> match_presses(std::span<const KeyBindingChange> changes,
                                                      std::span<const KeyPressSeen> presses) {
  // Each change's end: the next change of the same key.
  std::vector<std::optional<std::size_t>> next(changes.size());
  std::map<int, std::size_t> later;
  for (std::size_t i = changes.size(); i-- > 0;) {
    auto [it, fresh] = later.try_emplace(changes[i].keycode, i);
    if (!fresh) {
      next[i] = it->second;
      it->second = i;
    }
  }
  std::vector<bool> taken(changes.size());
  std::vector<std::optional<std::size_t>> out;
  out.reserve(presses.size());
  for (const KeyPressSeen& p : presses) {
    std::optional<std::size_t> free, latest;
    for (std::size_t i = 0; i < changes.size() && at_or_before(changes[i].time, p.time); ++i) {
      const KeyBindingChange& c = changes[i];
      if (c.keycode != p.keycode || c.plain == 0) continue;
      if (next[i] && !at_or_before(p.time, changes[*next[i]].time)) continue;
      if (!taken[i] && !free) free = i;
      latest = i;
    }
    const auto pick = free ? free : latest;
    if (pick) taken[*pick] = true;
    out.push_back(pick);
  }
  return out;
}

void KeyBindingHistory::changed(const KeyBindingChange& c) {
  changes_.push_back(c);
  keep_latest(changes_, kKept);
}

std::uint64_t KeyBindingHistory::pressed(int keycode, std::uint32_t time, bool caps_lock) {
  presses_.push_back({keycode, time, caps_lock});
  claimed_.push_back(false);
  if (presses_.size() > 2 * kKept) {
    const std::size_t gone = presses_.size() - kKept;
    keep_latest(presses_, kKept);
    claimed_.erase(claimed_.begin(), claimed_.begin() + static_cast<std::ptrdiff_t>(gone));
    first_press_ += gone;
  }
  return first_press_ + presses_.size() - 1;
}

std::optional<std::uint64_t> KeyBindingHistory::claim(int keycode) {
  for (std::size_t i = 0; i < presses_.size(); ++i) {
    if (claimed_[i] || presses_[i].keycode != keycode) continue;
    claimed_[i] = true;
    // A press the window system reports once though it came twice in the same
    // millisecond (an input method's duplicate) is claimed with it.
    for (std::size_t j = i + 1; j < presses_.size(); ++j)
      if (presses_[j].keycode == keycode && presses_[j].time == presses_[i].time) claimed_[j] = true;
    return first_press_ + i;
  }
  return std::nullopt;
}

unsigned long KeyBindingHistory::keysym_of(std::uint64_t press, bool shift) const {
  if (press < first_press_ || press - first_press_ >= presses_.size()) return 0;
  const std::size_t at = static_cast<std::size_t>(press - first_press_);
  const auto matched = match_presses(changes_, std::span(presses_).first(at + 1));
  if (!matched.back()) return 0;
  const KeyBindingChange& c = changes_[*matched.back()];
  return shift && c.shifted != 0 ? c.shifted : c.plain;
}

bool KeyBindingHistory::caps_lock(std::uint64_t press) const {
  return press >= first_press_ && press - first_press_ < presses_.size() &&
         presses_[static_cast<std::size_t>(press - first_press_)].caps_lock;
}

}  // namespace ui::platform
