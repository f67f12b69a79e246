#pragma once
// Keys the X server binds for a moment. A program that types a character missing from the
// keyboard map (xdotool, on-screen keyboards) binds it to a spare key, presses the key and
// unbinds it at once; a window that reads the press after the unbinding finds no
// character on the key. A thread of its own, on a connection of its own, reads each new
// binding as it is made, so the character can still be found for such a press.
#include <memory>
#include <optional>

namespace ui::platform {

class KeymapWatch {
 public:
  // Nothing without an X display.
  static std::unique_ptr<KeymapWatch> start();
  ~KeymapWatch();
  // The character the key `keycode` (the window system's key number) types, as it was
  // bound within the last seconds; nothing when it was not.
  std::optional<char32_t> recent_char(int keycode, bool shift) const;

  struct State;

 private:
  explicit KeymapWatch(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The character an X keysym stands for: Latin-1 keysyms are their code point, Unicode
// keysyms carry theirs; nothing for others.
std::optional<char32_t> keysym_char(unsigned long keysym);

}  // namespace ui::platform
