#include "keymap_watch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

// Before the X headers, whose macros (None, Bool, Status) would break it.
#include "core/text.h"

// After the standard headers: Xlibint.h defines min and max.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/recordconst.h>
#include <dlfcn.h>
#include <xkbcommon/xkbcommon.h>
#include <poll.h>
#include <unistd.h>
#undef min
#undef max

#include "key_binding_history.h"

// The window system library's own connection (its native header wants more X headers
// than are installed).
extern "C" Display* glfwGetX11Display(void);

namespace ui::platform {
namespace {

// The RECORD client library's types and entry points, as libXtst declares them; it is
// loaded at run time, so a system without it still runs.
using XRecordClientSpec = unsigned long;
using XRecordContext = unsigned long;
struct XRecordRange8 {
  unsigned char first, last;
};
struct XRecordRange16 {
  unsigned short first, last;
};
struct XRecordExtRange {
  XRecordRange8 ext_major;
  XRecordRange16 ext_minor;
};
struct XRecordRange {
  XRecordRange8 core_requests, core_replies;
  XRecordExtRange ext_requests, ext_replies;
  XRecordRange8 delivered_events, device_events, errors;
  Bool client_started, client_died;
};
struct XRecordInterceptData {
  XID id_base;
  Time server_time;
  unsigned long client_seq;
  int category;
  Bool client_swapped;
  unsigned char* data;
  unsigned long data_len;  // in 4-byte units
};
using XRecordInterceptProc = void (*)(XPointer, XRecordInterceptData*);

struct RecordLib {
  XRecordRange* (*alloc_range)();
  XRecordContext (*create_context)(Display*, int, XRecordClientSpec*, int, XRecordRange**, int);
  Status (*register_clients)(Display*, XRecordContext, int, XRecordClientSpec*, int, XRecordRange**, int);
  Status (*enable_async)(Display*, XRecordContext, XRecordInterceptProc, XPointer);
  void (*process_replies)(Display*);
  Status (*disable_context)(Display*, XRecordContext);
  void (*free_data)(XRecordInterceptData*);
  Status (*free_context)(Display*, XRecordContext);

  // Never unloaded: the library hooks the closing of the displays it served.
  static const RecordLib* load() {
    static const std::optional<RecordLib> lib = []() -> std::optional<RecordLib> {
      void* h = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
      if (!h) return std::nullopt;
      RecordLib l{};
      auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(h, name));
        return fn != nullptr;
      };
      if (!get(l.alloc_range, "XRecordAllocRange") || !get(l.create_context, "XRecordCreateContext") ||
          !get(l.register_clients, "XRecordRegisterClients") ||
          !get(l.enable_async, "XRecordEnableContextAsync") || !get(l.process_replies, "XRecordProcessReplies") ||
          !get(l.disable_context, "XRecordDisableContext") || !get(l.free_data, "XRecordFreeData") ||
          !get(l.free_context, "XRecordFreeContext"))
        return std::nullopt;
      return l;
    }();
    return lib ? &*lib : nullptr;
  }
};

using WireProc = Bool (*)(Display*, XEvent*, xEvent*);

// How long a press waits for the recording to catch up with it, at most; the server
// answers at once, so this bounds only a server that stopped answering.
constexpr int kCatchUpMs = 100;

// Key events nobody asked about that the history settles at once, after a catch-up.
constexpr std::size_t kSettleInBulk = 256;

// An X error while the recording is set up means no recording, not the end of the program.
std::atomic<bool> g_setup_failed{false};
int note_setup_error(Display*, XErrorEvent*) {
  g_setup_failed = true;
  return 0;
}

// A binding seen by the watching thread is trusted this long for a press that finds its
// key unbound.
using WatchClock = std::chrono::steady_clock;
constexpr auto kBindingTrusted = std::chrono::seconds(2);

struct KeyBinding {
  KeySym plain = NoSymbol, shifted = NoSymbol;
  WatchClock::time_point seen;
};

}  // namespace

struct KeymapWatch::State {
  virtual ~State() = default;
  virtual std::optional<std::uint64_t> pressed(int) { return std::nullopt; }
  virtual std::optional<std::string> typed(std::optional<std::uint64_t>, int) { return std::nullopt; }
  virtual std::optional<std::string> typed_silently(std::optional<std::uint64_t> press, int keycode, bool shift,
                                                    bool unknown_key) = 0;
  virtual void drain() {}
  virtual bool cancel_accent() { return false; }
};

namespace {

// The recording: the server's record of every keyboard map change, on a connection of
// its own that the main thread reads when it needs to; the key presses and releases of
// the window's connection, noted as Xlib reads them off the wire.
struct Recorder final : KeymapWatch::State {
  const RecordLib* lib = nullptr;
  Display* main = nullptr;  // the window system's connection
  Display* control = nullptr;
  Display* data = nullptr;
  XRecordContext context = 0;
  bool enabled = false;
  bool hooked = false;
  std::mutex mu;  // the history, which the wire hook fills
  KeyBindingHistory history;
  // Round trips of the control connection asked and seen in the record: all recorded
  // before the last one seen has been read.
  unsigned marks_sent = 0, marks_seen = 0;
  // Key events the window's connection has read (under `mu`), and how many of them a
  // finished catch-up covers: every change made before one of those was read with it.
  std::uint64_t events_read = 0, events_covered = 0;
  int xkb_request = -1;  // the keyboard extension's request code, when the server has it

  // The wire hook's, which has no closure: the recorder and the conversion it wraps.
  static inline std::atomic<Recorder*> current{nullptr};
  static inline std::atomic<WireProc> chained_press{nullptr}, chained_release{nullptr};

  static Bool on_key_wire(Display* d, XEvent* re, xEvent* ev) {
    const bool release = (ev->u.u.type & 0x7f) == KeyRelease;
    const Bool kept = (release ? chained_release : chained_press).load()(d, re, ev);
    Recorder* r = current.load();
    if (r && kept && (re->type == KeyPress || re->type == KeyRelease) && d == r->main) {
      std::lock_guard lock(r->mu);
      r->events_read = r->history.seen({static_cast<int>(re->xkey.keycode), static_cast<std::uint32_t>(re->xkey.time),
                                        re->type == KeyRelease, re->xkey.state}) +
                       1;
      r->keep_apart(re->xkey);
    }
    return kept;
  }

  // The window system reports one press of a key a millisecond, taking a second for an
  // input method's copy; a key pressed again in the millisecond of its last press and
  // released between (a typing program's next letter on the same spare key) is a press of
  // its own, so the window system is shown it a millisecond later. The history keeps the
  // server's time, by which it finds the binding.
  struct KeyTimes {
    std::uint32_t last = 0;  // the last press's time as shown
    bool pressed = false, released = false;
  };
  std::array<KeyTimes, 256> key_times{};

  void keep_apart(XKeyEvent& e) {
    if (e.keycode >= key_times.size()) return;
    KeyTimes& k = key_times[e.keycode];
    if (e.type == KeyRelease) {
      k.released = true;
      return;
    }
    auto time = static_cast<std::uint32_t>(e.time);
    if (k.pressed && k.released && static_cast<std::int32_t>(time - k.last) <= 0) time = k.last + 1;
    e.time = time;
    k = {time, true, false};
  }

  static void on_record(XPointer self, XRecordInterceptData* d) {
    static_cast<Recorder*>(static_cast<void*>(self))->take(*d);
    static_cast<Recorder*>(static_cast<void*>(self))->lib->free_data(d);
  }

  void take(const XRecordInterceptData& d) {
    if (d.category != XRecordFromClient || !d.data || d.data_len < 1) return;
    const std::size_t bytes = d.data_len * 4;
    const auto time = static_cast<std::uint32_t>(d.server_time);
    if (d.data[0] == X_GetInputFocus) {
      ++marks_seen;
      return;
    }
    // A whole keyboard map loaded by name (setxkbmap): every key is the window system's
    // to say from then on, a key rebound before it too.
    if (d.data[0] == xkb_request && d.data[1] == X_kbGetKbdByName && bytes >= 12) {
      if (!d.data[10]) return;  // only asked about, not loaded
      std::lock_guard lock(mu);
      history.changed({time, KeyBindingChange::kEveryKey, {}});
      return;
    }
    // A keyboard map set through the keyboard extension (a layout switch): what its keys
    // are bound to is the window system's to say from then on.
    if (d.data[0] == xkb_request && d.data[1] == X_kbSetMap && bytes >= 16) {
      std::uint16_t present = 0;
      std::memcpy(&present, d.data + 6, 2);
      if (d.client_swapped) present = std::byteswap(present);
      if (!(present & XkbKeySymsMask)) return;
      const int first = d.data[14], count = d.data[15];
      std::lock_guard lock(mu);
      for (int k = 0; k < count; ++k) history.changed({time, first + k, {}});
      return;
    }
    if (d.data[0] != X_ChangeKeyboardMapping || bytes < 8) return;
    // keycode count, first keycode and keysyms per keycode are single bytes; the keysyms
    // are in the sending client's byte order.
    const int count = d.data[1], first = d.data[4], per = d.data[5];
    if (per < 1 || bytes < 8 + static_cast<std::size_t>(count) * static_cast<std::size_t>(per) * 4) return;
    auto sym = [&](int i) {
      std::uint32_t v = 0;
      std::memcpy(&v, d.data + 8 + static_cast<std::size_t>(i) * 4, 4);
      return static_cast<unsigned long>(d.client_swapped ? std::byteswap(v) : v);
    };
    std::lock_guard lock(mu);
    for (int k = 0; k < count; ++k) {
      KeyBindingChange c{time, first + k, {}};
      for (int j = 0; j < per && j < static_cast<int>(c.syms.size()); ++j) c.syms[static_cast<std::size_t>(j)] = sym(k * per + j);
      history.changed(c);
    }
  }

  static std::unique_ptr<Recorder> start(Display* main) {
    const RecordLib* lib = RecordLib::load();
    int op = 0, ev = 0, err = 0;
    // One recording per process: the wire hook serves one.
    if (current.load() || !lib || !main || !XQueryExtension(main, RECORD_NAME, &op, &ev, &err)) return nullptr;
    auto r = std::make_unique<Recorder>();
    r->lib = lib;
    r->main = main;
    if (int xkb_op = 0, xkb_ev = 0, xkb_err = 0; XQueryExtension(main, XkbName, &xkb_op, &xkb_ev, &xkb_err))
      r->xkb_request = xkb_op;
    r->control = XOpenDisplay(DisplayString(main));
    r->data = XOpenDisplay(DisplayString(main));
    if (!r->control || !r->data) return nullptr;
    g_setup_failed = false;
    auto* before = XSetErrorHandler(note_setup_error);
    // Every client's keyboard map changes (core; the keyboard extension's map set and
    // whole map loaded by name); the control connection's round trips, which mark how far
    // the record has been read.
    XRecordRange* changes = lib->alloc_range();
    XRecordRange* loads = lib->alloc_range();
    XRecordRange* marks = lib->alloc_range();
    if (changes && loads && marks) {
      changes->core_requests = {X_ChangeKeyboardMapping, X_ChangeKeyboardMapping};
      int ranges = 1;
      if (r->xkb_request > 0) {
        const auto major = static_cast<unsigned char>(r->xkb_request);
        changes->ext_requests = {{major, major}, {X_kbSetMap, X_kbSetMap}};
        loads->ext_requests = {{major, major}, {X_kbGetKbdByName, X_kbGetKbdByName}};
        ranges = 2;
      }
      marks->core_requests = {X_GetInputFocus, X_GetInputFocus};
      XRecordClientSpec all = XRecordAllClients;
      XRecordRange* wanted[] = {changes, loads};
      r->context = lib->create_context(r->control, XRecordFromServerTime, &all, 1, wanted, ranges);
      // The context's id belongs to the control connection and so names it.
      XRecordClientSpec self = r->context;
      if (r->context) lib->register_clients(r->control, r->context, XRecordFromServerTime, &self, 1, &marks, 1);
      XSync(r->control, False);
    }
    for (XRecordRange* range : {changes, loads, marks})
      if (range) XFree(range);
    const bool ok = r->context && !g_setup_failed;
    r->enabled = ok && lib->enable_async(r->data, r->context, on_record, reinterpret_cast<XPointer>(r.get()));
    XFlush(r->data);
    XSetErrorHandler(before);
    if (!r->enabled) return nullptr;
    current = r.get();
    chained_press = XESetWireToEvent(main, KeyPress, on_key_wire);
    chained_release = XESetWireToEvent(main, KeyRelease, on_key_wire);
    r->hooked = true;
    return r;
  }

  ~Recorder() override {
    if (hooked) {
      XESetWireToEvent(main, KeyPress, chained_press.load());
      XESetWireToEvent(main, KeyRelease, chained_release.load());
      current = nullptr;
    }
    if (context) {
      if (enabled) lib->disable_context(control, context);
      lib->free_context(control, context);
      XSync(control, False);
    }
    if (data) XCloseDisplay(data);
    if (control) XCloseDisplay(control);
  }

  void drain() override {
    lib->process_replies(data);
    // Events no one asks about (releases, chords, keys that type nothing) are settled in
    // bulk, so the history holds only what is unread.
    std::size_t unsettled = 0;
    {
      std::lock_guard lock(mu);
      unsettled = history.unsettled();
    }
    if (unsettled <= kSettleInBulk) return;
    catch_up();
    std::lock_guard lock(mu);
    if (events_covered > 0) history.settle_through(events_covered - 1);
  }

  // Reads the record up to now: a round trip of the control connection comes after
  // every change the server made before it, and so after every key event already read.
  void catch_up() {
    std::uint64_t reading = 0;
    {
      std::lock_guard lock(mu);
      reading = events_read;
    }
    XSync(control, False);
    ++marks_sent;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCatchUpMs);
    for (;;) {
      lib->process_replies(data);
      if (static_cast<int>(marks_seen - marks_sent) >= 0) {
        events_covered = std::max(events_covered, reading);
        return;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return;
      pollfd fd{ConnectionNumber(data), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
  }

  std::optional<std::uint64_t> pressed(int keycode) override {
    std::lock_guard lock(mu);
    return history.claim(keycode);
  }

  std::optional<std::string> typed(std::optional<std::uint64_t> press, int keycode) override {
    if (!press) return std::nullopt;
    // One catch-up serves every press read before it: a burst of typing read in one go
    // costs one round trip.
    if (*press >= events_covered) catch_up();
    std::optional<PressBinding> binding;
    unsigned state = 0;
    {
      std::lock_guard lock(mu);
      binding = history.binding_of(*press);
      state = history.state_of(*press);
    }
    KeySym sym = NoSymbol;
    unsigned consumed = 0;
    if (!XkbLookupKeySym(main, static_cast<KeyCode>(keycode), state, &consumed, &sym)) sym = NoSymbol;
    if (binding) {
      // The window system's map can lag behind a burst of rebindings (a key bound to the
      // next letter, or to none yet), and a lone capital it reads as the small letter the
      // core rule makes of it; the recorded binding decides. Where the binding still holds
      // and the window system's keysym is one of it, that keysym stands: the server's own
      // levels (a third level by AltGr) chose it.
      const bool one_of =
          binding->in_force && sym != NoSymbol && std::ranges::find(binding->syms, sym) != binding->syms.end();
      if (!one_of) sym = level_keysym(binding->syms, state);
      return composer.feed(sym);
    }
    // The window system's own binding: its character stands unless the key starts,
    // continues or ends a sequence. Its dead keys go through the same state as the
    // recorded bindings, so each combines with the other (the window system's input
    // method never sees what a recorded binding typed).
    return composer.compose(sym);
  }

  std::optional<std::string> typed_silently(std::optional<std::uint64_t> press, int keycode, bool,
                                            bool) override {
    return typed(press, keycode);
  }

  bool cancel_accent() override {
    if (!composer.composing()) return false;
    composer.cancel();
    return true;
  }

  KeyComposer composer;
};

// Without a recording: a thread of its own, on a connection of its own, asks for each
// binding as the server announces it. It loses the race when the program is starved
// and the key is unbound before it asks.
struct Watcher final : KeymapWatch::State {
  Display* display = nullptr;
  int wake[2] = {-1, -1};
  int xkb_event = 0;
  std::thread thread;
  mutable std::mutex mu;
  std::map<int, KeyBinding> seen;

  static std::unique_ptr<Watcher> start() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    auto s = std::make_unique<Watcher>();
    int error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
    s->display = XkbOpenDisplay(nullptr, &s->xkb_event, &error, &major, &minor, &reason);
    if (!s->display) return nullptr;
    if (!XkbSelectEvents(s->display, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask) || ::pipe(s->wake) != 0) {
      XCloseDisplay(s->display);
      s->display = nullptr;
      return nullptr;
    }
    XFlush(s->display);
    Watcher* raw = s.get();
    s->thread = std::thread([raw] { raw->run(); });
    return s;
  }

  ~Watcher() override {
    if (thread.joinable()) {
      const char stop = 1;
      (void)!::write(wake[1], &stop, 1);
      thread.join();
    }
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
    if (display) XCloseDisplay(display);
  }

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

  std::optional<std::string> typed_silently(std::optional<std::uint64_t>, int keycode, bool shift,
                                            bool unknown_key) override {
    if (!unknown_key) return std::nullopt;
    std::lock_guard lock(mu);
    auto it = seen.find(keycode);
    if (it == seen.end() || WatchClock::now() - it->second.seen > kBindingTrusted) return std::nullopt;
    const KeyBinding& b = it->second;
    const auto c = keysym_char(shift && b.shifted != NoSymbol ? b.shifted : b.plain);
    if (!c) return std::nullopt;
    std::string text;
    core::text::append_utf8(text, *c);
    return text;
  }
};

}  // namespace

std::unique_ptr<KeymapWatch> KeymapWatch::start() {
  std::unique_ptr<State> s = Recorder::start(glfwGetX11Display());
  if (!s) s = Watcher::start();
  if (!s) return nullptr;
  return std::unique_ptr<KeymapWatch>(new KeymapWatch(std::move(s)));
}

KeymapWatch::KeymapWatch(std::unique_ptr<State> s) : s_(std::move(s)) {}

KeymapWatch::~KeymapWatch() = default;

std::optional<std::uint64_t> KeymapWatch::pressed(int keycode) { return s_->pressed(keycode); }

std::optional<std::string> KeymapWatch::typed(std::optional<std::uint64_t> press, int keycode) {
  return s_->typed(press, keycode);
}

std::optional<std::string> KeymapWatch::typed_silently(std::optional<std::uint64_t> press, int keycode, bool shift,
                                                       bool unknown_key) {
  return s_->typed_silently(press, keycode, shift, unknown_key);
}

void KeymapWatch::drain() { s_->drain(); }

bool KeymapWatch::cancel_accent() { return s_->cancel_accent(); }

std::optional<char32_t> keysym_char(unsigned long keysym) {
  if (keysym > 0xffffffffUL) return std::nullopt;
  const std::uint32_t cp = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
  // Keys that act rather than type (Return, Tab, BackSpace) convert to control characters.
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0) || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return std::nullopt;
  return static_cast<char32_t>(cp);
}

}  // namespace ui::platform
