/*
 * Finds out which keysyms a key carried when it was pressed, even if its binding has changed
 * since, and turns keysyms into text. KeyBindingHistory is fed binding changes and key events as
 * they are read, and matches the two by server time, strictly in event order, when a binding is
 * asked for. Events are known by running numbers that stay the same while old entries are dropped
 * from the front. level_keysym then picks one keysym by the modifier state, and KeyComposer runs
 * keysyms through the locale's compose table.
 */
#include "key_binding_history.h"

#include <algorithm>
#include <array>

#include <cstdlib>
#include <utility>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "core/text.h"
#include "keymap_watch.h"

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
  // Walking backwards, `every` and `later` hold the nearest following change of each kind. With
  // changes to key 38, key 40, the whole map and key 38 again (0 to 3), entries 0 and 1 both end
  // at 2, while 2 and 3 have no end.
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
  // Relies on the changes being in time order: the first one later than the event stops the
  // search.
  for (std::size_t i = 0; i < changes.size() && at_or_before(changes[i].time, e.time); ++i) {
    const KeyBindingChange& c = changes[i];
    if (c.keycode != e.keycode || c.syms[0] == 0) continue;
    // The end is inclusive, since times are whole milliseconds: a binding replaced at 1005 can
    // still serve an event at 1005, but not one at 1006.
    if (ends[i] && !at_or_before(e.time, changes[*ends[i]].time)) continue;
    // Two bindings of one key made at 1000 and two events at 1000 pair up in order; a third event
    // finds none free and shares the latest.
    if (!taken[i] && !free) free = i;
    latest = i;
  }
  const auto pick = free ? free : latest;
  if (pick) taken[*pick] = true;
  return pick;
}

}  // namespace

// Matches whole lists at once by the same rules as settle_through. Each result is an index into
// `changes`, or empty where no binding fits; the order of the events matters, as earlier ones take
// bindings first.
std::vector<std::optional<std::size_t>> match_key_events(std::span<const KeyBindingChange> changes,
                                                         std::span<const KeyEventSeen> events) {
  const Ends ends = binding_ends(changes);
  std::vector<bool> taken(changes.size());
  std::vector<std::optional<std::size_t>> out;
  out.reserve(events.size());
  for (const KeyEventSeen& e : events) out.push_back(take_binding(changes, ends, taken, e));
  return out;
}

// changes_ and taken_ run in parallel and must grow and shrink together.
void KeyBindingHistory::changed(const KeyBindingChange& c) {
  changes_.push_back(c);
  taken_.push_back(false);
}

std::uint64_t KeyBindingHistory::seen(const KeyEventSeen& e) {
  Event ev;
  ev.seen = e;
  // A copy of a press already claimed (an input method's duplicate: same key and
  // millisecond, no release between): the window system reports it with that press,
  // never alone.
  if (!e.release)
    if (const auto earlier = copied(events_.size(), e)) ev.claimed = events_[*earlier].claimed;
  events_.push_back(ev);
  // The number is the position plus all that was dropped before: with first_event_ at 10 and four
  // events held, the newest is 13.
  return first_event_ + events_.size() - 1;
}

// Only the nearest earlier event of the same key counts: a release, or a press at another time,
// means that this is a new press.
std::optional<std::size_t> KeyBindingHistory::copied(std::size_t before, const KeyEventSeen& e) const {
  for (std::size_t i = before; i-- > 0;) {
    const KeyEventSeen& s = events_[i].seen;
    if (s.keycode != e.keycode) continue;
    if (s.release || s.time != e.time) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> KeyBindingHistory::claim(int keycode) {
  // The search starts after the last claimed press and never goes back, so presses of other keys
  // passed over on the way can no longer be claimed.
  for (std::size_t i = static_cast<std::size_t>(std::max(claim_from_, first_event_) - first_event_); i < events_.size(); ++i) {
    Event& e = events_[i];
    if (e.claimed || e.seen.release || e.seen.keycode != keycode) continue;
    e.claimed = true;
    // Its copies read already are claimed with it.
    for (std::size_t j = i + 1; j < events_.size(); ++j) {
      const KeyEventSeen& s = events_[j].seen;
      if (s.keycode != keycode) continue;
      if (s.release || s.time != e.seen.time) break;
      events_[j].claimed = true;
    }
    claim_from_ = first_event_ + i + 1;
    let_go();
    return first_event_ + i;
  }
  return std::nullopt;
}

// Fixes the bindings of all events up to `event`, clamped to the last one read. Each is settled
// once and in order, because every pick changes what is left for the next.
void KeyBindingHistory::settle_through(std::uint64_t event) {
  const std::uint64_t end = first_event_ + events_.size();
  if (settled_ >= end || event < settled_) return;
  const std::uint64_t last = std::min(event, end - 1);
  const Ends ends = binding_ends(changes_);
  for (; settled_ <= last; ++settled_) {
    Event& e = events_[static_cast<std::size_t>(settled_ - first_event_)];
    // The second value is true when no change read so far ends the binding; a change that arrives
    // later does not alter it.
    if (const auto pick = take_binding(changes_, ends, taken_, e.seen))
      e.binding = PressBinding{changes_[*pick].syms, !ends[*pick].has_value()};
  }
  // No event to come is earlier than the next one to settle, or than the last read: a
  // binding that ended before it is no one's any more.
  const std::uint32_t floor = events_[static_cast<std::size_t>(std::min(settled_, end - 1) - first_event_)].seen.time;
  std::vector<KeyBindingChange> kept;
  std::vector<bool> kept_taken;
  for (std::size_t i = 0; i < changes_.size(); ++i) {
    // Dropping entries cannot revive an ended binding: a change goes only when its own end is
    // before the floor, and by then whatever it ended goes too.
    if (ends[i] && !at_or_before(floor, changes_[*ends[i]].time)) continue;
    kept.push_back(changes_[i]);
    kept_taken.push_back(taken_[i]);
  }
  changes_ = std::move(kept);
  taken_ = std::move(kept_taken);
  let_go();
}

void KeyBindingHistory::let_go() {
  // An event must be both settled and behind the claim position before it may go, and the newest
  // kSettledKept of those stay for late questions. Adding on the left side avoids an unsigned
  // underflow while `done` is still small.
  const std::uint64_t done = std::min(settled_, claim_from_);
  while (first_event_ + kSettledKept < done) {
    events_.pop_front();
    ++first_event_;
  }
}

std::size_t KeyBindingHistory::unsettled() const noexcept {
  return static_cast<std::size_t>(first_event_ + events_.size() - settled_);
}

std::optional<PressBinding> KeyBindingHistory::binding_of(std::uint64_t press) {
  if (press >= first_event_ + events_.size()) return std::nullopt;
  settle_through(press);
  // Checked only after settling, which may itself drop events from the front.
  if (press < first_event_) return std::nullopt;
  return events_[static_cast<std::size_t>(press - first_event_)].binding;
}

unsigned long KeyBindingHistory::keysym_of(std::uint64_t press) {
  const auto b = binding_of(press);
  return b ? level_keysym(b->syms, state_of(press)) : 0;
}

unsigned KeyBindingHistory::state_of(std::uint64_t press) const {
  return press >= first_event_ && press - first_event_ < events_.size()
             ? events_[static_cast<std::size_t>(press - first_event_)].seen.state
             : 0;
}

// `syms` holds pairs of plain and shifted keysyms, one pair a group, with 0 for an empty place.
// Returns 0 if all are empty.
unsigned long level_keysym(const KeySyms& syms, unsigned state) {
  constexpr unsigned kShift = 1u << 0, kLock = 1u << 1;
  std::size_t groups = syms.size() / 2;
  while (groups > 0 && syms[2 * groups - 2] == 0 && syms[2 * groups - 1] == 0) --groups;
  if (groups == 0) return 0;
  // X keeps the group in bits 13 and 14 of the state. A group beyond those the key has wraps
  // round: group 3 of a key with two becomes 1.
  std::size_t group = ((state >> 13) & 3u) % groups;
  if (syms[2 * group] == 0 && syms[2 * group + 1] == 0) group = 0;  // a group left empty is the first
  unsigned long plain = syms[2 * group], shifted = syms[2 * group + 1];
  if (plain == 0) plain = shifted;
  // A key with only `a` bound still gives `A` with Shift.
  if (shifted == 0) shifted = xkb_keysym_to_upper(static_cast<xkb_keysym_t>(plain));
  const bool shift = (state & kShift) != 0, lock = (state & kLock) != 0;
  const bool letter_pair = plain != shifted && xkb_keysym_to_upper(static_cast<xkb_keysym_t>(plain)) == shifted &&
                           xkb_keysym_to_lower(static_cast<xkb_keysym_t>(shifted)) == plain;
  // For letters Shift and Lock cancel each other: with both on, `a` stays `a`. A pair such as `1`
  // and `!` goes on below, where Lock alone leaves `1`.
  if (letter_pair) return shift != lock ? shifted : plain;
  if (shift) return shifted;
  return lock ? xkb_keysym_to_upper(static_cast<xkb_keysym_t>(plain)) : plain;
}

// Owns the xkbcommon objects. Any of them may be null after a failure; without `state` nothing
// composes, and keys just type their own characters.
struct KeyComposer::Table {
  xkb_context* context = nullptr;
  xkb_compose_table* table = nullptr;
  xkb_compose_state* state = nullptr;
  xkb_compose_state* aside = nullptr;  // for what a key types alone
  Table() {
    context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    if (!context) return;
    const char* locale = "C";
    // The first variable that is set and not empty decides, in the usual locale precedence.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
      if (const char* v = std::getenv(name); v && *v) {
        locale = v;
        break;
      }
    table = xkb_compose_table_new_from_locale(context, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!table) table = xkb_compose_table_new_from_locale(context, "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (table) {
      state = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
      aside = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
    }
  }
  ~Table() {
    if (aside) xkb_compose_state_unref(aside);
    if (state) xkb_compose_state_unref(state);
    if (table) xkb_compose_table_unref(table);
    if (context) xkb_context_unref(context);
  }

  // The text a finished sequence of `st` gives.
  static std::string result(xkb_compose_state* st) {
    std::string text;
    char utf8[64];
    // The length returned is that of the full text even when it was cut to fit, so 64 or more
    // falls back to the single keysym.
    const int n = xkb_compose_state_get_utf8(st, utf8, sizeof utf8);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof utf8)
      text.assign(utf8, static_cast<std::size_t>(n));
    else if (const auto c = keysym_char(xkb_compose_state_get_one_sym(st)))
      core::text::append_utf8(text, *c);
    return text;
  }

  // What a key of a sequence types by itself: a dead key its accent alone, as the key
  // and a space compose it; any other key its character.
  std::string alone(unsigned long keysym) {
    std::string text;
    if (const auto c = keysym_char(keysym)) {
      core::text::append_utf8(text, *c);
      return text;
    }
    if (!aside) return text;
    // A separate state is used so that the sequence the user is typing is not disturbed.
    xkb_compose_state_reset(aside);
    xkb_compose_state_feed(aside, static_cast<xkb_keysym_t>(keysym));
    xkb_compose_state_feed(aside, XKB_KEY_space);
    if (xkb_compose_state_get_status(aside) == XKB_COMPOSE_COMPOSED) text = result(aside);
    xkb_compose_state_reset(aside);
    return text;
  }
};

// Defined here because Table is complete only in this place, and destroying table_ needs its full
// type.
KeyComposer::KeyComposer() = default;
KeyComposer::~KeyComposer() = default;

// An empty result from compose means the key was absorbed and types nothing; no result means it
// took no part, so its own character is typed.
std::string KeyComposer::feed(unsigned long keysym) {
  if (auto text = compose(keysym)) return std::move(*text);
  std::string text;
  if (const auto c = keysym_char(keysym)) core::text::append_utf8(text, *c);
  return text;
}

void KeyComposer::cancel() {
  if (table_ && table_->state) xkb_compose_state_reset(table_->state);
  waiting_.clear();
}

std::optional<std::string> KeyComposer::compose(unsigned long keysym) {
  if (!table_) table_ = std::make_unique<Table>();
  xkb_compose_state* st = table_->state;
  const auto sym = static_cast<xkb_keysym_t>(keysym);
  if (!st || keysym > 0xffffffffUL || xkb_compose_state_feed(st, sym) != XKB_COMPOSE_FEED_ACCEPTED) {
    // A key the table ignores, such as Shift, leaves a started sequence waiting and types nothing.
    if (waiting_.empty()) return std::nullopt;
    return std::string();
  }
  switch (xkb_compose_state_get_status(st)) {
    case XKB_COMPOSE_NOTHING: return std::nullopt;
    case XKB_COMPOSE_COMPOSING: waiting_.push_back(keysym); return std::string();
    case XKB_COMPOSE_COMPOSED: {
      std::string text = Table::result(st);
      xkb_compose_state_reset(st);
      waiting_.clear();
      return text;
    }
    case XKB_COMPOSE_CANCELLED: break;
  }
  xkb_compose_state_reset(st);
  // Emptied before the key is tried again, since that call may start a new sequence in waiting_.
  // After a dead acute, an `x` that does not combine gives the accent's own text and then `x`; a
  // second dead key gives the first accent and waits itself.
  const std::vector<unsigned long> ended = std::exchange(waiting_, {});
  auto after = compose(keysym);
  // A key that acts drops the waiting accents, as it would a typed letter.
  if (!after && !keysym_char(keysym)) return std::string();
  std::string text;
  for (unsigned long k : ended) text += table_->alone(k);
  if (after)
    text += *after;
  else
    core::text::append_utf8(text, *keysym_char(keysym));
  return text;
}

}  // namespace ui::platform
