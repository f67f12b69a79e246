#pragma once
// Which character a key press typed on a key the X server bound for a moment. A program
// typing a character missing from the keyboard map (xdotool, on-screen keyboards) binds
// it to a spare key, presses the key and unbinds it; a window that reads the press
// later finds nothing on the key, or the key's next binding. Given the key map changes
// and the key events, each with the server's time, the binding each press typed is the
// one in force at its time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ui::platform {

// A key's keysyms as the core protocol lists them: pairs (plain, shifted), one pair a
// group; the first four groups are kept.
using KeySyms = std::array<unsigned long, 8>;

// One key's keysyms as a change of the keyboard map set them; a first keysym of 0
// unbinds it.
struct KeyBindingChange {
  // The keycode of a whole new keyboard map (a layout loaded by name): every key's
  // binding ends there, and the window system's own lookup stands for the keys after it.
  static constexpr int kEveryKey = -1;

  std::uint32_t time = 0;  // the server's milliseconds (they wrap)
  int keycode = 0;         // an X keycode (0 to 255), or kEveryKey
  KeySyms syms{};
};

// A press or release as the window's connection read it.
struct KeyEventSeen {
  int keycode = 0;
  std::uint32_t time = 0;
  bool release = false;
  unsigned state = 0;  // the X state: modifiers, and the group in bits 13 and 14
};

// The keysym a key bound to `syms` gives in `state`, as the server reads a binding made
// through the core protocol: the state's group takes its pair (a group with none wraps to
// the ones the key has, as group 2 without a pair of its own is group 1); Shift takes the
// pair's second, Lock a letter's capital (for a lower and upper case pair, either one
// takes the capital, both the small letter); a pair of one keysym is that keysym and its
// capital. Unlike the core rule, a lone capital stays a capital without Shift: a typing
// program binds the character it names alone and presses no Shift for it. 0 for no keysym.
unsigned long level_keysym(const KeySyms& syms, unsigned state);

// The binding a press took.
struct PressBinding {
  KeySyms syms{};
  // No later change of the key is known: the keyboard map the window system reads still
  // binds the key so.
  bool in_force = false;
};

// For each key event, the index of the change whose binding it took: a binding is in
// force from its time to the time of the key's next change (or of a new keyboard map),
// both included. Within one millisecond a key can be bound, pressed, unbound and bound
// again (for its release, or for the next letter); there each event takes the earliest
// binding in force no earlier event took, or, all taken, the latest (a key bound for good
// is pressed many times). A release takes a binding as a press does, so the binding made
// for it is not left for the next press. Changes and events are in server order.
std::vector<std::optional<std::size_t>> match_key_events(std::span<const KeyBindingChange> changes,
                                                         std::span<const KeyEventSeen> events);

// The changes and key events not yet settled, with events named by the order they came
// in. An event is settled once its binding is known and, for a press, the window has
// reported it; a change is let go once no event to come can fall within its binding.
// Nothing an event still needs is dropped, however long a burst of typing read in one go.
class KeyBindingHistory {
 public:
  void changed(const KeyBindingChange& c);
  // A key event as the window system's connection read it: its number.
  std::uint64_t seen(const KeyEventSeen& e);
  // The first press of `keycode` since the last one claimed: the one the window now
  // reports (the window reports presses in the order they were read, so an earlier
  // press passed over here is one it never reports).
  std::optional<std::uint64_t> claim(int keycode);
  // The binding press `press` took, by the changes known now, which must hold every
  // change made up to it; nothing when none. Settles every event up to it.
  std::optional<PressBinding> binding_of(std::uint64_t press);
  // The keysym it typed by that binding and its state; 0 when none.
  unsigned long keysym_of(std::uint64_t press);
  // The press's X state (0 for one let go).
  unsigned state_of(std::uint64_t press) const;
  // Settles the events up to `event` (included) by the changes known now.
  void settle_through(std::uint64_t event);
  // Events read whose binding is not settled yet.
  std::size_t unsettled() const noexcept;
  // What is held now, for checks that it stays bounded.
  std::size_t changes_held() const noexcept { return changes_.size(); }
  std::size_t events_held() const noexcept { return events_.size(); }

  // Settled events kept behind the first unsettled one, for a late question.
  static constexpr std::size_t kSettledKept = 64;

 private:
  struct Event {
    KeyEventSeen seen;
    bool claimed = false;
    std::optional<PressBinding> binding;  // the binding it took, once settled
  };
  void let_go();
  // The press of events_ before `before` that press `e` copies (the same key and
  // millisecond, no release between), if any.
  std::optional<std::size_t> copied(std::size_t before, const KeyEventSeen& e) const;

  std::vector<KeyBindingChange> changes_;
  std::vector<bool> taken_;  // by changes_: an event took the binding
  std::deque<Event> events_;
  std::uint64_t first_event_ = 0;  // the number of events_.front()
  std::uint64_t settled_ = 0;      // events before this number are settled
  std::uint64_t claim_from_ = 0;   // presses before this number are claimed or passed over
};

// Dead keys and compose sequences, by the compose table of the user's locale (LC_ALL,
// LC_CTYPE or LANG), loaded at the first key fed. One state for every key, whatever bound
// it: a dead key of the layout combines with a key bound for a moment, and the other way.
class KeyComposer {
 public:
  KeyComposer();
  ~KeyComposer();
  KeyComposer(const KeyComposer&) = delete;
  KeyComposer& operator=(const KeyComposer&) = delete;
  // The text `keysym` types after the keys fed before it: nothing while a sequence waits
  // for its next key; a key that acts (Return) types nothing, and modifiers leave a waiting
  // sequence be. A key a waiting sequence has no entry for ends it without losing it: the
  // waiting keys type what each types alone (a dead key its accent, as it and a space
  // compose), then the key types itself or starts a sequence of its own; a key that acts
  // drops them, as it would a typed letter.
  std::string feed(unsigned long keysym);
  // The same, for a key the window system types itself: nothing when no sequence waits and
  // the key starts none.
  std::optional<std::string> compose(unsigned long keysym);
  // A sequence waits for its next key.
  bool composing() const noexcept { return !waiting_.empty(); }
  // Drops the waiting sequence, typing nothing.
  void cancel();

 private:
  struct Table;
  std::unique_ptr<Table> table_;
  std::vector<unsigned long> waiting_;  // the keys of the waiting sequence
};

}  // namespace ui::platform
