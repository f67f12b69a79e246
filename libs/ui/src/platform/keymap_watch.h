#pragma once
// Keys the X server binds for a moment. A program that types a character missing from the
// keyboard map (xdotool, on-screen keyboards) binds it to a spare key, presses the key and
// unbinds it at once; a window that reads the press after the unbinding finds no
// character on the key.
//
// Where the server records requests (its RECORD extension), every change of the keyboard
// map is recorded with its time, kept by the server until read, and each press and
// release of the window's connection is noted with its time as it is read: the binding a
// press typed is the one in force at its time, however late the window reads either.
// (The server's record of key events themselves loses some when the program reads it
// late; its record of requests loses none.) Elsewhere a thread asks for each new binding
// as the server announces it, which a busy program can miss.
//
// The window system looks a press's character up in the keyboard map as it is when the
// press is handled, not as it was when the key went down: a window that reads a press
// after the key was bound to the next character gets that one. Where the recording says
// what the key was bound to at the press, that binding is the character typed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ui::platform {

class KeymapWatch {
 public:
  // Watches the X display the window system opened; nothing without one.
  static std::unique_ptr<KeymapWatch> start();
  ~KeymapWatch();
  // Each key press the window reports, in order (`keycode` the window system's key
  // number): what names it for typed.
  std::optional<std::uint64_t> pressed(int keycode);
  // The text a press typed where the window system's character for it is not to be
  // trusted: the key was bound otherwise since the press (the binding in force at its time
  // and its level for the press's modifiers and group decide), or it follows a dead key
  // of such a binding, which combines with it by the locale's compose table. Empty while a
  // dead key waits; nothing where the window system's own character stands.
  std::optional<std::string> typed(std::optional<std::uint64_t> press, int keycode);
  // The same for a press the window system gave no character for; `unknown_key` when the
  // window system does not know the key (one bound for a moment).
  std::optional<std::string> typed_silently(std::optional<std::uint64_t> press, int keycode, bool shift,
                                            bool unknown_key);
  // Reads the recorded changes so far, so the server need not keep them.
  void drain();
  // Drops the accent of a dead key waiting for its letter: true when one waited.
  bool cancel_accent();

  struct State;

 private:
  explicit KeymapWatch(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The character an X keysym types, in any script (the keyboard library's conversion);
// nothing for keys that act rather than type (Return, Tab, arrows) and for no keysym.
std::optional<char32_t> keysym_char(unsigned long keysym);

}  // namespace ui::platform
