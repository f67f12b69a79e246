#pragma once
// The frame's ordered input: widgets read events and take the ones they act on, so
// that widgets drawn later in the frame do not act on them again; whatever is left at
// the end of the frame goes on to the toolkit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ui::platform {

// Modifier bits (the same values as GLFW's).
inline constexpr int kModShift = 0x1;
inline constexpr int kModCtrl = 0x2;
inline constexpr int kModAlt = 0x4;
inline constexpr int kModSuper = 0x8;

// Key codes are GLFW's; the ones the interface names itself.
namespace key {
inline constexpr int kSpace = 32, kA = 65, kC = 67, kV = 86, kX = 88, kZ = 90;
inline constexpr int kEscape = 256, kEnter = 257, kTab = 258, kBackspace = 259, kInsert = 260,
                     kDelete = 261, kRight = 262, kLeft = 263, kDown = 264, kUp = 265,
                     kPageUp = 266, kPageDown = 267, kHome = 268, kEnd = 269, kF1 = 290,
                     kF4 = 293, kF12 = 301, kKeypadEnter = 335;
}  // namespace key

struct KeyEvent {
  int key = 0;
  int mods = 0;
  bool pressed = true;
  bool repeat = false;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};
struct TextEvent {
  std::string text;  // UTF-8
  friend bool operator==(const TextEvent&, const TextEvent&) = default;
};
struct PointerMoved {
  float x = 0, y = 0;
  friend bool operator==(const PointerMoved&, const PointerMoved&) = default;
};
struct PointerButton {
  int button = 0;  // 0 primary, 1 secondary, 2 middle
  bool pressed = true;
  int mods = 0;
  float x = 0, y = 0;
  friend bool operator==(const PointerButton&, const PointerButton&) = default;
};
struct ScrollEvent {
  float dx = 0, dy = 0;
  // A pinch's zoom factor, 1 when none. X has no pinch gesture: Ctrl with the wheel stands in.
  float zoom = 1;
  friend bool operator==(const ScrollEvent&, const ScrollEvent&) = default;
};
struct FocusEvent {
  bool focused = true;
  friend bool operator==(const FocusEvent&, const FocusEvent&) = default;
};
struct CopyEvent {
  friend bool operator==(const CopyEvent&, const CopyEvent&) = default;
};
struct CutEvent {
  friend bool operator==(const CutEvent&, const CutEvent&) = default;
};
struct PasteEvent {
  std::string text;
  // The text is the system clipboard's, read by the window as the frame that applies the
  // paste begins: after every copy that came before it has been applied.
  bool from_clipboard = false;
  // The clipboard's "text/html" flavour read with the text, when it offered one.
  std::optional<std::string> html = std::nullopt;
  friend bool operator==(const PasteEvent&, const PasteEvent&) = default;
};

using Event = std::variant<KeyEvent, TextEvent, PointerMoved, PointerButton, ScrollEvent, FocusEvent,
                           CopyEvent, CutEvent, PasteEvent>;

// A key from its name: "Enter", "Escape", "Tab", "Up", "PageDown", "F4", "A", "7", "Space"…
// (ASCII case ignored); nothing for an unknown name.
std::optional<int> key_from_name(std::string_view name);
// A modifier bit from "ctrl", "shift", "alt" or "super" (ASCII case ignored).
std::optional<int> mod_from_name(std::string_view name);

// True for a key press (or repeat) of `key` with exactly `mods` held.
bool is_press(const Event& e, int key, int mods = 0);

class FrameInput {
 public:
  std::vector<Event> events;
  // Paths of files dropped on the window in this frame; the toolkit never sees them.
  std::vector<std::string> dropped_files;
  // Every event that joined the frame through `push`, whoever took it later: the toolkit
  // is shown the releases and modifier changes among them even when a widget took them.
  std::vector<Event> arrived;
  // Events of this frame were held over from the frame before (a press and its release
  // are applied in frames of their own): the time since that frame was no pause.
  bool held_over = false;

  void push(Event e) {
    arrived.push_back(e);
    events.push_back(std::move(e));
  }
  bool empty() const noexcept { return events.empty(); }
  void clear() {
    events.clear();
    dropped_files.clear();
    arrived.clear();
    held_over = false;
  }

  // Removes and returns, in order, the events `keep_out` accepts.
  template <class Pred>
  std::vector<Event> take_if(Pred keep_out) {
    std::vector<Event> taken, rest;
    for (auto& e : events) (keep_out(e) ? taken : rest).push_back(std::move(e));
    events = std::move(rest);
    return taken;
  }
  std::vector<Event> take_all() {
    std::vector<Event> all = std::move(events);
    events.clear();
    return all;
  }
  // Puts back a list taken earlier (events that arrived meanwhile stay after it).
  void give_back(std::vector<Event> unused);
  // Removes the first press of `key` with exactly `mods`; true when there was one.
  bool consume_key(int mods, int key);
  // Removes every press and release of `key` regardless of modifiers; returns the presses.
  int consume_all_of(int key);
  // The typed text of the frame, all text events joined.
  std::string text() const;
  bool has_text() const;
};

}  // namespace ui::platform
