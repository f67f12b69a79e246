/*
 * Carries signals and open requests from other threads to the frame loop. A signal handler writes
 * the signal's number to a pipe, a detached thread reads it and pushes a Quit, and poll later
 * takes the queue and acts on it with the interface.
 */
#include "external_events.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "json_reader.h"
#include "ui/log.h"
#include "ui/sheet_app.h"

namespace tallymor::external_events {
namespace {

constexpr const char* kTarget = "tallymor::external_events";
// Must be set before the handlers are installed, since on_signal reads it.
int g_pipe_write = -1;

// Limited to write, which may be called in a signal handler, unlike locking the inbox. errno is
// put back because the handler can interrupt code about to read it.
extern "C" void on_signal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(g_pipe_write, &b, 1);
  errno = saved;
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace

void Inbox::push(Event e) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(e));
    wake = wake_;
  }
  // Called on a copy after the lock is released, so a callback that uses the inbox does not
  // deadlock.
  if (wake) wake();
}

// Empties the queue in one step; events pushed while the caller works through the result wait for
// the next call.
std::vector<Event> Inbox::take() {
  std::lock_guard lock(mu_);
  std::vector<Event> out = std::move(queue_);
  queue_.clear();
  return out;
}

void Inbox::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

std::expected<void, std::string> watch_signals(std::shared_ptr<Inbox> inbox) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  g_pipe_write = fds[1];
  try {
    std::thread([inbox, rd = fds[0]] {
      ui::log::set_thread_name("tallymor-signals");
      while (true) {
        unsigned char b = 0;
        ssize_t n = ::read(rd, &b, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        inbox->push(Quit{static_cast<int>(b)});
      }
    }).detach();
  } catch (...) {
    return std::unexpected(std::string("could not start the signal thread"));
  }
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // Installed last, when the pipe and its reader exist; until then the signals keep their previous
  // effect.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  return {};
}

void poll(Inbox& inbox, ui::SheetApp& app) {
  for (auto& e : inbox.take()) {
    if (auto* open = std::get_if<OpenDocuments>(&e)) {
      for (const auto& p : open->paths)
        if (json_reader::valid_utf8(p)) app.open_path(p);
    } else if (auto* q = std::get_if<Quit>(&e)) {
      // A signal cannot ask the user: quit along the normal path and say what is lost.
      for (const auto& title : app.modified_documents())
        ui::log::warn(kTarget, std::string("quitting on ") + signal_name(q->signal) + ": unsaved changes to '" + title +
                                   "' are dropped");
      (void)app.request_quit(true);
    }
  }
}

}  // namespace tallymor::external_events
