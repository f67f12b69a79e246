#include "key_binding_history.h"

#include <algorithm>
#include <array>

namespace ui::platform {
namespace {

// Server times wrap after 49 days: compared by their difference.
bool at_or_before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(b - a) >= 0; }

using Ends = std::vector<std::optional<std::size_t>>;

// For each change, the later one that ends its binding: the key's next change or the next
// whole new map, whichever comes first (for a whole new map, the next one).
Ends binding_ends(std::span<const KeyBindingChange> changes) {
  Ends ends(changes.size());
  std::array<std::optional<std::size_t>, 256> later{};  // by X keycode
  std::optional<std::size_t> every;
  for (std::size_t i = changes.size(); i-- > 0;) {
    std::optional<std::size_t> end = every;
    const int key = changes[i].keycode;
    if (key == KeyBindingChange::kEveryKey) {
      every = i;
    } else if (key >= 0 && key < static_cast<int>(later.size())) {
      auto& next = later[static_cast<std::size_t>(key)];
      if (next && (!end || *next < *end)) end = next;
      next = i;
    }
    ends[i] = end;
  }
  return ends;
}

// The change whose binding event `e` took, marked taken: of the bindings of its key in
// force at its time, the earliest not taken, else the latest.
std::optional<std::size_t> take_binding(std::span<const KeyBindingChange> changes, const Ends& ends,
                                        std::vector<bool>& taken, const KeyEventSeen& e) {
  std::optional<std::size_t> free, latest;
  for (std::size_t i = 0; i < changes.size() && at_or_before(changes[i].time, e.time); ++i) {
    const KeyBindingChange& c = changes[i];
    if (c.keycode != e.keycode || c.plain == 0) continue;
    if (ends[i] && !at_or_before(e.time, changes[*ends[i]].time)) continue;
    if (!taken[i] && !free) free = i;
    latest = i;
  }
  const auto pick = free ? free : latest;
  if (pick) taken[*pick] = true;
  return pick;
}

}  // namespace

std::vector<std::optional<std::size_t>> match_key_events(std::span<const KeyBindingChange> changes,
                                                         std::span<const KeyEventSeen> events) {
  const Ends ends = binding_ends(changes);
  std::vector<bool> taken(changes.size());
  std::vector<std::optional<std::size_t>> out;
  out.reserve(events.size());
  for (const KeyEventSeen& e : events) out.push_back(take_binding(changes, ends, taken, e));
  return out;
}

void KeyBindingHistory::changed(const KeyBindingChange& c) {
  changes_.push_back(c);
  taken_.push_back(false);
}

std::uint64_t KeyBindingHistory::seen(const KeyEventSeen& e) {
  Event ev;
  ev.seen = e;
  // A copy of the press last claimed, read after it (an input method's duplicate, same
  // key and millisecond): the window system reports it with that press, never alone.
  if (!e.release && claim_from_ > first_event_) {
    const KeyEventSeen& last = events_[static_cast<std::size_t>(claim_from_ - 1 - first_event_)].seen;
    ev.claimed = last.keycode == e.keycode && last.time == e.time;
  }
  events_.push_back(ev);
  return first_event_ + events_.size() - 1;
}

std::optional<std::uint64_t> KeyBindingHistory::claim(int keycode) {
  for (std::size_t i = static_cast<std::size_t>(std::max(claim_from_, first_event_) - first_event_); i < events_.size(); ++i) {
    Event& e = events_[i];
    if (e.claimed || e.seen.release || e.seen.keycode != keycode) continue;
    e.claimed = true;
    // A press the window system reports once though it came twice in the same
    // millisecond (an input method's duplicate) is claimed with it.
    for (std::size_t j = i + 1; j < events_.size(); ++j) {
      const KeyEventSeen& s = events_[j].seen;
      if (!s.release && s.keycode == keycode && s.time == e.seen.time) events_[j].claimed = true;
    }
    claim_from_ = first_event_ + i + 1;
    let_go();
    return first_event_ + i;
  }
  return std::nullopt;
}

void KeyBindingHistory::settle_through(std::uint64_t event) {
  const std::uint64_t end = first_event_ + events_.size();
  if (settled_ >= end || event < settled_) return;
  const std::uint64_t last = std::min(event, end - 1);
  const Ends ends = binding_ends(changes_);
  for (; settled_ <= last; ++settled_) {
    Event& e = events_[static_cast<std::size_t>(settled_ - first_event_)];
    if (const auto pick = take_binding(changes_, ends, taken_, e.seen)) {
      e.plain = changes_[*pick].plain;
      e.shifted = changes_[*pick].shifted;
    }
  }
  // No event to come is earlier than the next one to settle, or than the last read: a
  // binding that ended before it is no one's any more.
  const std::uint32_t floor = events_[static_cast<std::size_t>(std::min(settled_, end - 1) - first_event_)].seen.time;
  std::vector<KeyBindingChange> kept;
  std::vector<bool> kept_taken;
  for (std::size_t i = 0; i < changes_.size(); ++i) {
    if (ends[i] && !at_or_before(floor, changes_[*ends[i]].time)) continue;
    kept.push_back(changes_[i]);
    kept_taken.push_back(taken_[i]);
  }
  changes_ = std::move(kept);
  taken_ = std::move(kept_taken);
  let_go();
}

void KeyBindingHistory::let_go() {
  const std::uint64_t done = std::min(settled_, claim_from_);
  while (first_event_ + kSettledKept < done) {
    events_.pop_front();
    ++first_event_;
  }
}

std::size_t KeyBindingHistory::unsettled() const noexcept {
  return static_cast<std::size_t>(first_event_ + events_.size() - settled_);
}

unsigned long KeyBindingHistory::keysym_of(std::uint64_t press, bool shift) {
  if (press >= first_event_ + events_.size()) return 0;
  settle_through(press);
  if (press < first_event_) return 0;
  const Event& e = events_[static_cast<std::size_t>(press - first_event_)];
  return shift && e.shifted != 0 ? e.shifted : e.plain;
}

bool KeyBindingHistory::caps_lock(std::uint64_t press) const {
  return press >= first_event_ && press - first_event_ < events_.size() &&
         events_[static_cast<std::size_t>(press - first_event_)].seen.caps_lock;
}

}  // namespace ui::platform
