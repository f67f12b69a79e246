#pragma once
// The desktop appearance watcher: a background thread reports the desktop's light or
// dark look; the interface drains the reports every frame.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace ui::desktop_theme {

// An unbounded one-way channel of reports: true dark, false light, empty: cannot tell.
struct Reports {
  std::mutex mu;
  std::deque<std::optional<bool>> queue;
  bool receiver_alive = true;
};

class DesktopTheme {
 public:
  DesktopTheme() = default;
  ~DesktopTheme();
  DesktopTheme(DesktopTheme&&) noexcept = default;
  DesktopTheme& operator=(DesktopTheme&&) noexcept;

  // Starts the detached thread "tallymor-desktop-theme"; a watcher without a receiver
  // when the thread cannot be started.
  static DesktopTheme start();
  // Every report queued so far; the last one when it tells the look.
  std::optional<bool> take_change();
  bool has_receiver() const noexcept { return reports_ != nullptr; }

  // The thread's body: one report that the look cannot be told, then idle for good.
  static void watch(std::shared_ptr<Reports> reports);

 private:
  std::shared_ptr<Reports> reports_;
};

}  // namespace ui::desktop_theme
