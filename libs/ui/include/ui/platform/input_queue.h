#pragma once
// The toolkit's side of the input path. Window-system and synthetic events reach the
// frame's event list alike; what the widgets leave of it joins this queue, and the queue
// is applied to the toolkit between frames, never while a frame is built. The toolkit
// keeps no event queue of its own: it reads key, button and modifier states once per
// frame, so a press and its release that came together are shown over two frames, and
// the modifier flags always change together, in one place.
#include <array>
#include <bitset>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform/events.h"
#include "ui/platform/painter.h"

namespace ui::platform {

inline constexpr int kToolkitKeys = 512;
inline constexpr int kToolkitButtons = 5;

// What the toolkit is shown of the keyboard and pointer.
struct ToolkitInput {
  std::optional<Vec2> pointer;
  std::array<bool, kToolkitButtons> buttons{};
  std::bitset<kToolkitKeys> keys;
  int mods = 0;  // kModShift | kModCtrl | kModAlt | kModSuper
  bool focused = true;
};

// The one-off input of one frame: typed characters and wheel turns.
struct ToolkitStep {
  std::u32string chars;
  float wheel_x = 0, wheel_y = 0;
};

// The modifier bit a modifier key stands for; 0 for any other key.
int modifier_of_key(int key);
// The modifiers in effect after a key event, from the event's own modifiers (which the
// window system gives as they were before the event) and the modifier keys held.
int mods_after(const KeyEvent& k, const std::bitset<kToolkitKeys>& held);

class InputQueue {
 public:
  void push(Event e) { pending_.push_back(std::move(e)); }
  void push(std::vector<Event> events);
  bool empty() const noexcept { return pending_.empty(); }
  // Whether typed text waits in the queue.
  bool holds_text() const noexcept;
  std::size_t size() const noexcept { return pending_.size(); }

  // Takes from the front of the queue the events one frame can show and applies them to
  // the state: it stops before an event that would undo, in the same frame, a change this
  // step made (a release after its press, a press after its release, a move after a
  // button change), so the rest waits for the next frame.
  ToolkitStep next_step();
  const ToolkitInput& state() const noexcept { return state_; }
  // Focus left the window: the window system reports no releases meanwhile, so every key
  // and button counts as released.
  void release_all();

 private:
  std::deque<Event> pending_;
  ToolkitInput state_;
};

// Where a frame's events must stop so that no pointer button goes down and up (or up and
// down) in one frame: the index of the first button event undoing an earlier one's
// change, or the list's size. What follows waits for the next frame, so a quick click is
// seen as a held one, the same by every widget and by the toolkit.
std::size_t button_reversal(const std::vector<Event>& events);

// Where a frame's events must stop so that a button change is seen where it happened:
// the index of the first move or button event elsewhere after a button went down or up,
// or the list's size. Widgets read the pointer's last place in the frame: a release
// followed by a move to the next click's place would be taken for a release there.
std::size_t button_then_move(const std::vector<Event>& events);

// Where a frame's events must stop so that typed text is applied before a press that
// follows it and types nothing (Enter, Tab, an arrow, a chord, a click): the index of that
// press, or the list's size. On a busy machine one frame can hold a typed word and the
// Enter after it; a widget that acts on the Enter before it reads the text would lose it.
// `typed`: text typed earlier still waits to be shown (to the toolkit's text box).
std::size_t text_then_command(const std::vector<Event>& events, bool typed = false);

// Where a frame's events must stop so that a press that types nothing (Enter, Tab, an
// arrow, a chord) or a pointer button is acted on before the keys typed after it: the
// index of the first text or key press following it, or the list's size. An edit that Tab
// or Enter ends in one frame would otherwise drop the letters typed next in the same
// frame, and a field a click opens (a tab's rename) would miss its first letter.
std::size_t command_then_more(const std::vector<Event>& events);

// The toolkit's share of a frame's events: the events the widgets left (`left`, in order,
// a subsequence of `all`), together with every key and button release and every
// modifier-key or focus change of the frame, whoever took them, so the toolkit never
// keeps a key, a button or a modifier held that was let go. Events the widgets added
// during the frame come last.
std::vector<Event> toolkit_share(const std::vector<Event>& all, std::vector<Event> left);

}  // namespace ui::platform
