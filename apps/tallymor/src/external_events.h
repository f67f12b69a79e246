#pragma once
// The external-events inbox: requests from outside the window (quit on SIGTERM,
// SIGINT or SIGHUP; documents to open) are queued, the window is woken, and the next
// frame acts on them before the interface's own work.
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace ui {
class SheetApp;
}
namespace ui::platform {
class Window;
}

namespace tallymor::external_events {

struct OpenDocuments {
  std::vector<std::string> paths;
};
struct Quit {
  int signal = 0;
};
using Event = std::variant<OpenDocuments, Quit>;

class Inbox {
 public:
  // Queues the event and calls the wake callback, when one is set.
  void push(Event e);
  std::vector<Event> take();
  // Replaces the wake callback; it may be called from any thread.
  void set_wake(std::function<void()> wake);

 private:
  std::mutex mu_;
  std::vector<Event> queue_;
  std::function<void()> wake_;
};

// Routes SIGTERM, SIGINT and SIGHUP through a self-pipe to a thread that queues a Quit.
std::expected<void, std::string> watch_signals(std::shared_ptr<Inbox> inbox);

// Handles everything queued, in arrival order: documents are opened, a quit closes the
// window along the normal path, dropping unsaved documents with a warning each.
void poll(Inbox& inbox, ui::SheetApp& app);

}  // namespace tallymor::external_events
