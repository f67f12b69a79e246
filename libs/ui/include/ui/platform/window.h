#pragma once
// The desktop window: one GLFW window with an OpenGL 3 context and the toolkit on it.
// It runs the frame loop on the main thread: it waits for input or a wake-up (no frames
// while idle), gathers the frame's events, shows the toolkit the next step of its input
// queue, calls the application's hooks, queues for the toolkit what nobody took, renders,
// serves screenshots and swaps. The toolkit's input changes only between frames.
#include <bitset>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/platform/events.h"
#include "ui/platform/fonts.h"
#include "ui/platform/image.h"
#include "ui/platform/input_queue.h"
#include "ui/platform/memory.h"
#include "ui/platform/output.h"
#include "ui/platform/painter.h"

namespace ui::platform {

struct WindowDesc {
  std::string title = "Tallymor";
  int width = 1440;
  int height = 900;
  int min_width = 640;
  int min_height = 420;
  std::optional<Image> icon;
  float font_size = 15;
  // Builds the font definitions; runs while the window system starts. Without it the
  // toolkit's own face is used.
  std::function<std::shared_ptr<const FontDefinitions>()> fonts;
  // The families baked from the start, with their sizes; the first is the default font.
  std::vector<FontRef> font_sizes;
};

class Window;

// What the window drives, every frame in this order: raw_input_hook, logic, ui.
class WindowApp {
 public:
  virtual ~WindowApp() = default;
  virtual void raw_input_hook(Window&, FrameInput&) {}
  virtual void logic(Window&) {}
  virtual void ui(Window&) = 0;
  // The user asked to close the window; false keeps it open (the app may ask first).
  virtual bool close_requested(Window&) { return true; }
  // Runs once after the last frame, before `run` returns.
  virtual void on_exit(Window&) {}
  virtual Color clear_color() const { return {8, 8, 8, 180}; }
};

// Wakes the frame loop from any thread and asks it for a frame.
class Waker {
 public:
  struct State;
  Waker() = default;
  explicit Waker(std::shared_ptr<State> s) : state_(std::move(s)) {}
  void wake() const;

 private:
  std::shared_ptr<State> state_;
};

class Window {
 public:
  static std::expected<std::unique_ptr<Window>, std::string> create(const WindowDesc& desc);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Runs frames until the window closes; then calls on_exit.
  std::expected<void, std::string> run(WindowApp& app);

  FrameInput& input() noexcept { return input_; }
  // Events that arrived or were held over for the next frame, not applied yet.
  std::size_t held_input() const noexcept { return arriving_.events.size(); }
  FrameOutput& output() noexcept { return output_; }
  Memory& memory() noexcept { return memory_; }
  FontAtlas& fonts() noexcept { return fonts_; }
  // Painted over everything at the end of the frame.
  Painter& overlay() noexcept { return overlay_; }

  void request_repaint() noexcept { repaint_ = true; }
  void request_repaint_after(std::chrono::milliseconds delay);
  Waker waker() const { return Waker(wake_); }
  // Closes the window along the normal path, without asking the app.
  void close();
  void set_title(const std::string& title);
  // Brings the window to the front with the keyboard focus.
  void focus();
  // The content area's size in points.
  void set_size(int width, int height);
  Vec2 size() const;
  // The largest content area in points the window system takes and the GL driver draws:
  // its largest viewport and texture, and the window system's 16-bit coordinates.
  std::pair<int, int> largest_size() const;
  std::uint64_t frame() const noexcept { return frame_; }
  // Milliseconds of the first frame's swap after process start, once it happened.
  std::optional<double> first_frame_ms() const noexcept { return first_frame_ms_; }

  // Captures the window after this frame's rendering (or the next frame's when asked
  // outside a frame); the image comes back through take_screenshots.
  void request_screenshot(std::uint64_t number);
  // Why the last paste that read the system clipboard got nothing from it (its owner did
  // not answer in time), once; the paste was dropped.
  std::optional<std::string> take_paste_failure() { return std::exchange(paste_failure_, std::nullopt); }
  std::vector<std::pair<std::uint64_t, Image>> take_screenshots();

  struct Impl;

 private:
  Window();
  void frame(WindowApp& app);
  // Holds back, for the next frame, the events from the first one this frame must not
  // show with the others (a button's reversal, a press after typed text).
  void defer_to_next_frame();
  // Moves this frame's events from `cut` on back to the arriving ones.
  void hold_from(std::size_t cut);
  // Gives the frame's pastes the system clipboard's text as it is now; while its owner
  // has not answered, the paste and everything after it wait and frames go on.
  void read_clipboard_for_pastes();
  void apply_toolkit_step();
  void write_toolkit_pointer();
  void apply_output();
  // Reads the window system's events; a key press that brought no character is given the
  // one its key was bound to for a moment, if any.
  void poll_events();
  void settle_silent_press();

  std::unique_ptr<Impl> impl_;
  std::shared_ptr<Waker::State> wake_;
  FrameInput input_;
  FrameInput arriving_;
  bool held_over_ = false;  // defer_to_next_frame moved events into arriving_
  // Frames run since the window was asked to close, to apply the input that came before;
  // bounded so that input arriving without end cannot hold the close off.
  int closing_frames_ = 0;
  static constexpr int kCloseFrames = 600;
  InputQueue toolkit_input_;
  // The keys the window system reports held and the modifiers they make, for the
  // wheel's Ctrl.
  std::bitset<kToolkitKeys> held_keys_;
  int held_mods_ = 0;
  // Where the window system last reported the pointer, in the order of its events: a
  // button event takes its place from here, since asking for the pointer gives where it is
  // now, past any moves still queued (the second of two quick clicks).
  std::optional<Vec2> pointer_seen_;
  FrameOutput output_;
  Memory memory_;
  FontAtlas fonts_;
  Painter overlay_;
  bool repaint_ = true;
  int settle_frames_ = 2;
  std::optional<std::chrono::steady_clock::time_point> repaint_at_;
  std::uint64_t frame_ = 0;
  std::optional<double> first_frame_ms_;
  // The clipboard read asked for the paste held back, and whether one is held.
  std::optional<std::uint64_t> paste_ticket_;
  bool paste_held_ = false;
  std::optional<std::string> paste_failure_;
  std::vector<std::uint64_t> shots_wanted_;
  std::vector<std::pair<std::uint64_t, Image>> shots_taken_;
};

// Hands a file or address to the desktop's opener (xdg-open), without a shell and
// without waiting. A target beginning with "-" would be read as an option and is refused.
// `ended`, when given, is told the opener's wait status on another thread.
std::expected<void, std::string> open_with_desktop(const std::string& address,
                                                   std::function<void(int status)> ended = {});
// Puts plain text on the system clipboard (the window must exist).
void set_clipboard_text(const std::string& text);

// Milliseconds since the process started (from the system's process start time).
double ms_since_process_start();

}  // namespace ui::platform
