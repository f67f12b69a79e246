#include "keymap_watch.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace ui::platform {
namespace {

using WatchClock = std::chrono::steady_clock;
// How long a binding seen is trusted for a press that finds its key unbound.
constexpr auto kBindingTrusted = std::chrono::seconds(2);

struct KeyBinding {
  KeySym plain = NoSymbol, shifted = NoSymbol;
  WatchClock::time_point seen;
};

}  // namespace

struct KeymapWatch::State {
  Display* display = nullptr;
  int wake[2] = {-1, -1};
  int xkb_event = 0;
  std::thread thread;
  mutable std::mutex mu;
  std::map<int, KeyBinding> seen;

  void note(int first, int count) {
    if (count <= 0) return;
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(first), count, &per);
    if (!syms) return;
    std::lock_guard lock(mu);
    for (int i = 0; i < count; ++i) {
      const KeySym* k = syms + static_cast<std::ptrdiff_t>(i) * per;
      // An unbinding leaves what the key was bound to last.
      if (per < 1 || k[0] == NoSymbol) continue;
      seen[first + i] = KeyBinding{k[0], per > 1 ? k[1] : NoSymbol, WatchClock::now()};
    }
    XFree(syms);
  }

  void run() {
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
    while (true) {
      while (XPending(display)) {
        XEvent ev;
        XNextEvent(display, &ev);
        if (ev.type != xkb_event) continue;
        const auto* x = reinterpret_cast<const XkbEvent*>(&ev);
        if (x->any.xkb_type == XkbMapNotify && (x->map.changed & XkbKeySymsMask))
          note(x->map.first_key_sym, x->map.num_key_syms);
      }
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
    }
  }
};

std::unique_ptr<KeymapWatch> KeymapWatch::start() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  auto s = std::make_unique<State>();
  int error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
  s->display = XkbOpenDisplay(nullptr, &s->xkb_event, &error, &major, &minor, &reason);
  if (!s->display) return nullptr;
  if (!XkbSelectEvents(s->display, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask) || ::pipe(s->wake) != 0) {
    XCloseDisplay(s->display);
    return nullptr;
  }
  XFlush(s->display);
  State* raw = s.get();
  s->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<KeymapWatch>(new KeymapWatch(std::move(s)));
}

KeymapWatch::KeymapWatch(std::unique_ptr<State> s) : s_(std::move(s)) {}

KeymapWatch::~KeymapWatch() {
  const char stop = 1;
  (void)!::write(s_->wake[1], &stop, 1);
  s_->thread.join();
  ::close(s_->wake[0]);
  ::close(s_->wake[1]);
  XCloseDisplay(s_->display);
}

std::optional<char32_t> KeymapWatch::recent_char(int keycode, bool shift) const {
  std::lock_guard lock(s_->mu);
  auto it = s_->seen.find(keycode);
  if (it == s_->seen.end() || WatchClock::now() - it->second.seen > kBindingTrusted) return std::nullopt;
  const KeyBinding& b = it->second;
  return keysym_char(shift && b.shifted != NoSymbol ? b.shifted : b.plain);
}

std::optional<char32_t> keysym_char(unsigned long keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return static_cast<char32_t>(keysym);
  if ((keysym & 0xff000000UL) == 0x01000000UL) {
    const unsigned long cp = keysym & 0x00ffffffUL;
    if (cp >= 0x20 && cp <= 0x10ffff && !(cp >= 0x7f && cp < 0xa0)) return static_cast<char32_t>(cp);
  }
  return std::nullopt;
}

}  // namespace ui::platform
