#pragma once
// Key-tip navigation: F10 or a tap of the left Alt key switches key-tip mode on, then
// typed letters walk the key-tip table to a ribbon tab, command, dialog or control. The
// frame runs it before anything is drawn, and the keys it takes never reach the panels.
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

struct Entry {
  enum class Kind { RibbonTab, Command, Dialog, CommandIfRegistered, Control };
  Kind kind = Kind::Command;
  std::string text;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The badges a control shows while `typed` is the sequence typed so far (none while the
// mode is off or nothing is typed): the keys still to type to reach the control. Several
// sequences share one badge, their longest common beginning, except on the three
// alignment buttons, which show one badge per sequence.
std::vector<std::string> control_badges(std::span<const lists::KeytipEntry> table, const std::string* typed,
                                        std::string_view control);

class KeyTips {
 public:
  // Takes the frame's key-tip input and gives the results completed in this frame. When
  // `allowed` is false or the window lacks the keyboard focus the mode goes off and
  // nothing is taken.
  std::vector<Entry> process(platform::FrameInput& input, bool allowed, bool focused,
                             std::span<const lists::KeytipEntry> table, bool mac = false);

  bool on() const noexcept { return on_; }
  // The sequence typed so far; none while the mode is off.
  const std::string* typed() const noexcept { return on_ ? &typed_ : nullptr; }
  void switch_off() noexcept;

 private:
  // One key typed while on: extends the sequence when the table knows it.
  void type(char c, std::span<const lists::KeytipEntry> table, std::vector<Entry>& out);

  bool on_ = false;
  std::string typed_;
  std::vector<int> taken_presses_;  // keys whose press was taken: their repeats and release go too
  bool alt_tap_ = false;            // left Alt is down with nothing else since its press
};

}  // namespace ui::keytips
