#pragma once
// Which character a key press typed on a key the X server bound for a moment. A program
// typing a character missing from the keyboard map (xdotool, on-screen keyboards) binds
// it to a spare key, presses the key and unbinds it; a window that reads the press
// later finds nothing on the key. Given the key map changes and the presses, each with
// the server's time, the binding each press typed is the one in force at its time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ui::platform {

// One key's keysyms as a change of the keyboard map set them; `plain` 0 unbinds it.
struct KeyBindingChange {
  std::uint32_t time = 0;  // the server's milliseconds (they wrap)
  int keycode = 0;
  unsigned long plain = 0, shifted = 0;
};

struct KeyPressSeen {
  int keycode = 0;
  std::uint32_t time = 0;
  bool caps_lock = false;  // Lock was on: a letter types its capital
};

// For each press, the index of the change that bound what it typed: a binding is in
// force from its time to the time of the key's next change, both included. Within one
// millisecond a key can be bound, pressed, unbound and bound again; there the press
// takes the earliest binding in force no earlier press took, or, all taken, the latest
// (a key bound for good is pressed many times). Changes and presses are in server order.
std::vector<std::optional<std::size_t>> match_presses(std::span<const KeyBindingChange> changes,
                                                      std::span<const KeyPressSeen> presses);

// The recent changes and presses, bounded, with presses named by the order they came in.
class KeyBindingHistory {
 public:
  void changed(const KeyBindingChange& c);
  // A press as the window system's connection read it: its number.
  std::uint64_t pressed(int keycode, std::uint32_t time, bool caps_lock = false);
  // The first press of `keycode` no one claimed yet: the one the window now reports.
  std::optional<std::uint64_t> claim(int keycode);
  // The keysym press `press` typed, by the changes known now; 0 when none.
  unsigned long keysym_of(std::uint64_t press, bool shift) const;
  bool caps_lock(std::uint64_t press) const;

  // At least this many of the latest changes and presses are kept.
  static constexpr std::size_t kKept = 256;

 private:
  std::vector<KeyBindingChange> changes_;
  std::vector<KeyPressSeen> presses_;
  std::vector<bool> claimed_;
  std::uint64_t first_press_ = 0;  // the number of presses_.front()
};

}  // namespace ui::platform
