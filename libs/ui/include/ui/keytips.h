#pragma once
// Key-tip navigation: F10 or a tap of the left Alt key shows the key tips, then typed
// letters walk the key-tip table to a ribbon tab, command, dialog or control. The frame
// runs it before anything is drawn, and the keys it takes never reach the panels.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/lists.h"
#include "ui/platform/events.h"

namespace ui::keytips {

// GLFW's codes of the keys the machine names.
inline constexpr int kF10 = 299;
inline constexpr int kLeftShift = 340, kLeftCtrl = 341, kLeftAlt = 342, kLeftSuper = 343;
inline constexpr int kRightShift = 344, kRightCtrl = 345, kRightAlt = 346, kRightSuper = 347;

// One completed sequence.
struct Entry {
  enum class Kind { RibbonTab, Command, Dialog, CommandIfRegistered, Control };
  Kind kind = Kind::Command;
  std::string text;
  std::string args;  // JSON text; empty means {}
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Keys with a one-character name (letters and digits) give that character.
char key_char(int key) noexcept;

class KeyTips {
 public:
  // Takes the frame's key-tip input and gives the entries completed in this frame.
  // When `allowed` is false or the window lacks the keyboard focus the tips hide and
  // nothing is taken.
  std::vector<Entry> process(platform::FrameInput& input, bool allowed, bool focused,
                             std::span<const lists::KeytipEntry> table, bool mac = false);

  bool on() const noexcept { return on_; }
  // The sequence typed so far; none while the tips are hidden.
  const std::string* typed() const noexcept { return on_ ? &typed_ : nullptr; }
  // The typed sequence, empty while hidden (what the badge lookups take).
  std::string_view typed_or_empty() const noexcept { return on_ ? std::string_view(typed_) : std::string_view(); }
  void toggle() noexcept;
  void switch_off() noexcept;

 private:
  void cancel() noexcept;
  // One letter or digit typed while showing.
  void type(char c, std::span<const lists::KeytipEntry> table, std::vector<Entry>& out);

  bool on_ = false;
  std::string typed_;
  std::vector<int> held_keys_;  // keys whose press was taken: their repeats and release go too
  bool alt_pending_ = false;    // left Alt is down with nothing else since its press
};

}  // namespace ui::keytips
