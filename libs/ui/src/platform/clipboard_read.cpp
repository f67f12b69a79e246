/*
 * Reads the X11 clipboard on a thread of its own, so a slow or silent owner does not hold up the
 * caller. `ask` hands out a ticket and wakes the thread, which fetches HTML and text over its own
 * display connection, stores the answer under that ticket and calls the callback; `take` then
 * collects it. Both sides share one `State`, guarded by its mutex and kept alive by whichever side
 * lasts longer. A stop flag and a pipe end the thread, the pipe being what interrupts a wait for
 * the owner.
 */
#include "clipboard_read.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/text.h"
#include "ui/log.h"

extern "C" Display* glfwGetX11Display(void);

namespace ui::platform {

// A request is pending whenever `asked` differs from `answering`. There is room for one answer,
// kept with its ticket so that `take` can tell whose it is.
struct ClipboardRead::State {
  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t asked = 0;      // the last ticket handed out
  std::uint64_t answering = 0;  // the ticket being read
  std::chrono::milliseconds patience{1000};
  std::optional<std::pair<std::uint64_t, ClipboardAnswer>> answer;
  bool stop = false;
  int wake_pipe[2] = {-1, -1};  // ends the reader's wait for the owner when it must stop
  std::function<void()> answered;
};

namespace {

constexpr const char* kClipLog = "tallymor::ui::platform";
using Clock = std::chrono::steady_clock;

// `reader_loop` fills these by position, so the order here and there must match.
struct Atoms {
  Atom clipboard, targets, utf8, html, incr, property;
};

// `Refused` also covers a reply that could not be read, and lets the caller try another format;
// `NoAnswer` and `Stopped` end the whole read.
enum class Got { Data, Refused, NoAnswer, Stopped };

struct Conn {
  Display* d = nullptr;
  ::Window w = 0;
  Atoms a{};
  // Stays -1 if the pipe could not be made; `poll` skips negative descriptors, so a wait then ends
  // only by an event or the deadline.
  int stop_fd = -1;
};

// Waits for an event `wanted` accepts until `deadline`; false when none came in time or
// the reader must stop (`stopped` says which).
template <class Pred>
bool wait_event(Conn& c, Clock::time_point deadline, Pred wanted, XEvent& out, bool& stopped) {
  while (true) {
    // Xlib may already hold events it took off the socket, and `poll` would not report those, so
    // the queue is emptied before sleeping. Events that `wanted` turns down are dropped.
    while (XPending(c.d) > 0) {
      XNextEvent(c.d, &out);
      if (wanted(out)) return true;
    }
    // Counted anew on each round, so unrelated events and interrupted polls do not lengthen the
    // wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{ConnectionNumber(c.d), POLLIN, 0}, {c.stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(std::min<long long>(left, INT_MAX))) < 0 && errno != EINTR) return false;
    // The byte is left in the pipe, so any later wait stops at once too.
    if (fds[1].revents != 0) {
      stopped = true;
      return false;
    }
  }
}

// Reads and deletes the reply property; `type` tells an incremental transfer.
bool take_property(Conn& c, std::string& bytes, Atom& type) {
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in units of four bytes, so this asks for the whole value. `True` deletes it once
  // read, and in an incremental transfer that deletion is the owner's signal to send the next
  // piece.
  if (XGetWindowProperty(c.d, c.w, c.a.property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &n, &after,
                         &data) != Success)
    return false;
  // Items of format 32 are longs in Xlib's hands, whatever their size on the wire.
  const std::size_t item = format == 32 ? sizeof(long) : format == 16 ? 2 : 1;
  if (data) bytes.assign(reinterpret_cast<const char*>(data), n * item);
  if (data) XFree(data);
  return true;
}

// Asks the owner for `target` and collects the reply, following an incremental transfer:
// each piece that comes gives the owner `patience` again for the next, as a long text
// takes many.
Got convert(Conn& c, Atom target, Clock::time_point& deadline, std::chrono::milliseconds patience, std::string& out) {
  XConvertSelection(c.d, c.a.clipboard, target, c.a.property, c.w, CurrentTime);
  XFlush(c.d);
  XEvent ev;
  bool stopped = false;
  auto notify = [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == c.w && e.xselection.selection == c.a.clipboard &&
           e.xselection.target == target;
  };
  if (!wait_event(c, deadline, notify, ev, stopped)) return stopped ? Got::Stopped : Got::NoAnswer;
  // The owner answered, but cannot give this format.
  if (ev.xselection.property == None) return Got::Refused;
  Atom type = None;
  out.clear();
  if (!take_property(c, out, type)) return Got::Refused;
  if (type != c.a.incr) return Got::Data;
  // Incremental: each new value of the property is the next piece; an empty one ends it.
  out.clear();
  // Our own deletions raise property events as well, hence the check for a new value. The event
  // for the INCR marker itself came before the selection reply and was dropped by the wait above.
  auto piece = [&](const XEvent& e) {
    return e.type == PropertyNotify && e.xproperty.window == c.w && e.xproperty.atom == c.a.property &&
           e.xproperty.state == PropertyNewValue;
  };
  while (true) {
    if (!wait_event(c, deadline, piece, ev, stopped)) return stopped ? Got::Stopped : Got::NoAnswer;
    std::string chunk;
    if (!take_property(c, chunk, type)) return Got::Refused;
    if (chunk.empty()) return Got::Data;
    out += chunk;
    deadline = Clock::now() + patience;
  }
}

// Latin-1 bytes equal their code points, so E9 becomes U+00E9, written as C3 A9.
std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  for (unsigned char ch : s) core::text::append_utf8(out, static_cast<char32_t>(ch));
  return out;
}

constexpr std::string_view kNoAnswer = "the program holding the clipboard did not answer";

// Asks for the list of formats, then HTML if offered, then UTF-8 text with plain STRING as the
// fallback. One deadline spans all these steps, and only incremental pieces renew it.
ClipboardAnswer read_clipboard(Conn& c, std::chrono::milliseconds patience) {
  auto deadline = Clock::now() + patience;
  // Replies to requests given up earlier would read as this one's.
  XSync(c.d, False);
  XEvent stale;
  while (XPending(c.d) > 0) XNextEvent(c.d, &stale);
  // A value left by an abandoned transfer must not be taken for the new reply.
  XDeleteProperty(c.d, c.w, c.a.property);
  // A clipboard without an owner is an empty answer, not an error.
  if (XGetSelectionOwner(c.d, c.a.clipboard) == None) return ClipboardContent{};

  ClipboardContent content;
  std::string bytes;
  Got got = convert(c, c.a.targets, deadline, patience, bytes);
  if (got == Got::NoAnswer || got == Got::Stopped) return std::unexpected(std::string(kNoAnswer));
  bool offers_html = false, offers_utf8 = got != Got::Data;  // without a list, ask anyway
  if (got == Got::Data) {
    // Atoms arrive as format 32, which Xlib stores as longs, so the bytes divide evenly by
    // `sizeof(Atom)`: with 8-byte longs, 16 bytes are two atoms.
    std::vector<Atom> offered(bytes.size() / sizeof(Atom));
    std::memcpy(offered.data(), bytes.data(), offered.size() * sizeof(Atom));
    offers_html = std::ranges::find(offered, c.a.html) != offered.end();
    offers_utf8 = std::ranges::find(offered, c.a.utf8) != offered.end();
  }
  if (offers_html) {
    got = convert(c, c.a.html, deadline, patience, bytes);
    if (got == Got::NoAnswer || got == Got::Stopped) return std::unexpected(std::string(kNoAnswer));
    // Refused HTML just stays unset, and the text is still asked for.
    if (got == Got::Data) content.html = html_as_utf8(bytes);
  }
  // Text not offered as UTF-8 is treated like a refusal, which leads to the STRING request below.
  got = offers_utf8 ? convert(c, c.a.utf8, deadline, patience, bytes) : Got::Refused;
  if (got == Got::Refused) {
    got = convert(c, XA_STRING, deadline, patience, bytes);
    if (got == Got::Data) bytes = latin1_to_utf8(bytes);
  }
  // Running out of time here gives up the HTML already read too: the answer is complete or an
  // error.
  if (got == Got::NoAnswer || got == Got::Stopped) return std::unexpected(std::string(kNoAnswer));
  if (got == Got::Data) content.text = std::move(bytes);
  return content;
}

void reader_loop(const std::shared_ptr<ClipboardRead::State>& s) {
  ui::log::set_thread_name("tallymor-clipboard");
  Conn c;
  c.stop_fd = s->wake_pipe[0];
  c.d = XOpenDisplay(nullptr);
  if (c.d) {
    c.w = XCreateSimpleWindow(c.d, DefaultRootWindow(c.d), 0, 0, 1, 1, 0, 0, 0);
    // Without this mask the pieces of an incremental transfer would go unnoticed.
    XSelectInput(c.d, c.w, PropertyChangeMask);
    c.a = {XInternAtom(c.d, "CLIPBOARD", False), XInternAtom(c.d, "TARGETS", False),
           XInternAtom(c.d, "UTF8_STRING", False), XInternAtom(c.d, "text/html", False),
           XInternAtom(c.d, "INCR", False),      XInternAtom(c.d, "TALLYMOR_PASTE", False)};
  } else {
    ui::log::warn(kClipLog, "the clipboard reader could not reach the display");
  }
  while (true) {
    std::uint64_t ticket = 0;
    std::chrono::milliseconds patience{};
    {
      std::unique_lock lock(s->mu);
      s->cv.wait(lock, [&] { return s->stop || s->asked != s->answering; });
      if (s->stop) break;
      // Jumps to the newest ticket. If 2 and 3 are asked while 1 is being read, 3 is read next and
      // 2 never gets an answer of its own.
      ticket = s->answering = s->asked;
      patience = s->patience;
    }
    // Stands when the display could not be opened, so each request handled still ends in an
    // answer.
    ClipboardAnswer a = std::unexpected(std::string("no display connection"));
    if (c.d) a = read_clipboard(c, patience);
    std::function<void()> answered;
    {
      std::lock_guard lock(s->mu);
      if (s->stop) break;
      s->answer.emplace(ticket, std::move(a));
      answered = s->answered;
    }
    // Runs on this thread with the lock released, so the callback can call `take` without a
    // deadlock.
    if (answered) answered();
  }
  if (c.d) {
    XDestroyWindow(c.d, c.w);
    XCloseDisplay(c.d);
  }
  // The owner of the reader wrote its last byte before it set `stop`.
  std::lock_guard lock(s->mu);
  for (int& fd : s->wake_pipe)
    if (fd >= 0) ::close(std::exchange(fd, -1));
}

}  // namespace

// Uses the application's own connection, not the reader's. 0 means no display or no owner.
unsigned long clipboard_owner_now() {
  Display* d = glfwGetX11Display();
  return d ? XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False)) : 0;
}

bool still_owns_clipboard(unsigned long owner) { return owner != 0 && clipboard_owner_now() == owner; }

// The byte order mark decides: UTF-16 of either order is converted, a UTF-8 mark is cut off, and
// text without a mark is returned as it is.
std::string html_as_utf8(std::string_view b) {
  const bool le = b.starts_with("\xFF\xFE"), be = b.starts_with("\xFE\xFF");
  if (!le && !be) return std::string(b.starts_with("\xEF\xBB\xBF") ? b.substr(3) : b);
  std::string out;
  auto unit = [&](std::size_t i) -> char32_t {
    const auto lo = static_cast<unsigned char>(b[i + (le ? 0 : 1)]), hi = static_cast<unsigned char>(b[i + (le ? 1 : 0)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  // Starts behind the two-byte mark; an odd byte at the end is ignored.
  for (std::size_t i = 2; i + 1 < b.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
      const char32_t next = unit(i + 2);
      if (next >= 0xDC00 && next < 0xE000) {
        // Joins a surrogate pair: D83D DE00 gives 10000 + F400 + 200 = 1F600 in hex. The extra
        // step skips the second half.
        u = 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00);
        i += 2;
      }
    }
    if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;  // a lone surrogate
    core::text::append_utf8(out, u);
  }
  return out;
}

// The callback and the pipe are set before the thread starts, because it reads its pipe end
// without the lock.
ClipboardRead::ClipboardRead(std::function<void()> answered) : state_(std::make_shared<State>()) {
  state_->answered = std::move(answered);
  if (::pipe2(state_->wake_pipe, O_CLOEXEC) != 0) state_->wake_pipe[0] = state_->wake_pipe[1] = -1;
  // Detached, so destruction does not wait for a read in progress; the captured pointer keeps the
  // state alive for the thread.
  std::thread([s = state_] { reader_loop(s); }).detach();
}

ClipboardRead::~ClipboardRead() {
  {
    // The thread keeps the state alive and closes its own connection; the pipe wakes it
    // from a wait for the owner.
    std::lock_guard lock(state_->mu);
    state_->stop = true;
    // Cleared under the lock, so the thread cannot pick the callback up after this point.
    state_->answered = nullptr;
    if (state_->wake_pipe[1] >= 0) {
      [[maybe_unused]] auto n = ::write(state_->wake_pipe[1], "x", 1);
    }
  }
  state_->cv.notify_all();
}

// Returns at once. Tickets count up from 1, and the patience given applies to the newest request,
// as older ones still waiting are skipped.
std::uint64_t ClipboardRead::ask(std::chrono::milliseconds patience) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(state_->mu);
    ticket = ++state_->asked;
    state_->patience = patience;
  }
  state_->cv.notify_all();
  return ticket;
}

// Never waits for the reader: no value means there is no answer for this ticket at the moment. An
// answer is handed out once.
std::optional<ClipboardAnswer> ClipboardRead::take(std::uint64_t ticket) {
  std::lock_guard lock(state_->mu);
  if (!state_->answer) return std::nullopt;
  if (state_->answer->first != ticket) {
    // An older answer is dropped, a newer one kept: asking for 2 while 3 is stored gives nothing
    // and leaves 3 for its own caller.
    if (state_->answer->first < ticket) state_->answer.reset();
    return std::nullopt;
  }
  auto a = std::move(state_->answer->second);
  state_->answer.reset();
  return a;
}

}  // namespace ui::platform
