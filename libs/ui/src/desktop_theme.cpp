/*
 * Passes reports of the desktop's look from a detached thread to the owner of a DesktopTheme
 * through a shared Reports block. The block's mutex guards both the queue and the receiver_alive
 * flag. start() creates block and thread, take_change() drains the queue, and destroying or
 * move-assigning the owner clears the flag.
 */
#include "ui/desktop_theme.h"

#include <chrono>
#include <thread>

#include "ui/log.h"

namespace ui::desktop_theme {

namespace {
void let_go(const std::shared_ptr<Reports>& r) {
  if (!r) return;
  std::lock_guard lock(r->mu);
  r->receiver_alive = false;
}
}  // namespace

DesktopTheme::~DesktopTheme() { let_go(reports_); }

DesktopTheme& DesktopTheme::operator=(DesktopTheme&& o) noexcept {
  if (this != &o) {
    let_go(reports_);
    reports_ = std::move(o.reports_);
  }
  return *this;
}

// Holding its own shared_ptr keeps the block valid here after the owner has let go.
void DesktopTheme::watch(std::shared_ptr<Reports> reports) {
  {
    std::lock_guard lock(reports->mu);
    if (!reports->receiver_alive) return;
    reports->queue.push_back(std::nullopt);
  }
  // This desktop gives no portable way to tell the look; the window's own setting decides.
  while (true) std::this_thread::sleep_for(std::chrono::seconds(4));
}

DesktopTheme DesktopTheme::start() {
  DesktopTheme t;
  auto reports = std::make_shared<Reports>();
  try {
    std::thread([reports] {
      ui::log::set_thread_name("tallymor-desktop-theme");
      watch(reports);
    }).detach();
  } catch (...) {
    // Without a thread reports_ stays null, so take_change() gives nothing.
    return t;
  }
  t.reports_ = std::move(reports);
  return t;
}

std::optional<bool> DesktopTheme::take_change() {
  if (!reports_) return std::nullopt;
  std::lock_guard lock(reports_->mu);
  if (reports_->queue.empty()) return std::nullopt;
  std::optional<bool> last = reports_->queue.back();
  reports_->queue.clear();
  return last;
}

}  // namespace ui::desktop_theme
