#pragma once
// The interface side of the control channel: requests handed from connection threads
// to the main thread, their reply channels, and the per-frame handling.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ui::platform {
class Window;
struct Image;
}

namespace ui {
class SheetApp;
}

namespace ui::control {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

struct ReplyState;

// The main thread's end of one request's reply channel; only the first value counts.
// Dropping it unanswered closes the channel, which the waiting side sees at once.
class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(std::shared_ptr<ReplyState> s) : state_(std::move(s)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) noexcept;
  ~ReplySender();
  // A send whose receiving end is gone does nothing.
  void send(const Json& value);
  // The answer is still being worked on: the waiting side waits at least `more` from now,
  // beyond its own time limit (a print drawing in the background).
  void keep_waiting(Clock::duration more);

 private:
  std::shared_ptr<ReplyState> state_;
};

class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<ReplyState> s) : state_(std::move(s)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ~ReplyReceiver();
  // Waits up to `timeout`, or as long as the sender asks to be waited for; false when
  // nothing came in time or the sender was dropped.
  bool wait_for(Clock::duration timeout, Json& out);

 private:
  std::shared_ptr<ReplyState> state_;
};

// Waits up to `limit` until every answer given has been taken by its receiver, which
// writes it out before it ends: a program about to end calls it so that the reply to its
// last request (a quit) is not lost with the process. False when some are still out.
bool answers_delivered(Clock::duration limit);

struct ControlRequest {
  std::string method;
  std::shared_ptr<const Json> params;
  ReplySender reply;
  // Past this instant the caller has given up; the request is then dropped unrun.
  Clock::time_point deadline = Clock::time_point::max();

  static std::pair<ControlRequest, ReplyReceiver> make(std::string method, Json params,
                                                       Clock::time_point deadline = Clock::time_point::max());
};

struct RequestQueue {
  std::mutex mu;
  std::deque<ControlRequest> items;
  bool receiver_alive = true;
};

// Every producer thread holds its own copy; only the main thread receives.
class RequestSender {
 public:
  explicit RequestSender(std::shared_ptr<RequestQueue> q) : q_(std::move(q)) {}
  // False when the receiving end is gone.
  bool send(ControlRequest request) const;

 private:
  std::shared_ptr<RequestQueue> q_;
};

class RequestReceiver {
 public:
  explicit RequestReceiver(std::shared_ptr<RequestQueue> q) : q_(std::move(q)) {}
  RequestReceiver(RequestReceiver&&) noexcept = default;
  RequestReceiver& operator=(RequestReceiver&&) noexcept;
  ~RequestReceiver();
  std::optional<ControlRequest> try_recv();

 private:
  std::shared_ptr<RequestQueue> q_;
};

std::pair<RequestSender, RequestReceiver> request_channel();

// {"ok": true, "result": value} and {"ok": false, "error": text}.
Json ok(const Json& value);
Json err(std::string_view text);
// A command result as the one or the other.
Json wrap(const std::expected<Json, std::string>& r);

// Synthetic input: batches of events, one batch delivered per frame.
// A key from its toolkit name ("Escape", "F1", "a", "KeyA", "ArrowUp"…) or a lower-case
// alias ("esc", "pageup", "f2"…); nothing for anything else.
std::optional<int> key_from(std::string_view name);
// The modifier bits of the flags "alt", "ctrl", "shift" and "cmd" (each only when JSON true).
int modifiers(const Json& params);
void push_click(SheetApp& app, bool secondary, std::uint32_t count, int mods, float x, float y);
void push_drag(SheetApp& app, std::uint64_t steps, int mods, float x0, float y0, float x1, float y1);
// The window size `ui.resize` asks for: "width" and "height" (400 × 300 at least, and
// each side when absent), cut to `largest`, the most the window system and the GL driver
// show.
std::pair<int, int> resize_size(const Json& params, std::pair<int, int> largest);
// The centre of a cell of the active sheet on screen; nothing before a grid was drawn.
std::optional<std::pair<float, float>> cell_center(const SheetApp& app, std::uint32_t row, std::uint32_t col);

// The command descriptions whose id, label or a menu text contains `search` (ASCII case ignored).
Json filter_commands(const Json& commands, std::string_view search);
// What the interface shows now; password fields of the open dialog are masked. With the
// window, "pendingInput" also counts the input it holds over for the next frame.
Json inspect(const SheetApp& app, const platform::Window* window = nullptr);
// A dialog's field values with every field whose name contains "password" (any case)
// replaced by a fixed mask, so its length is not told either.
Json masked_values(const Json& values);

// The screenshot queues: requests waiting to be captured, and replies waiting for images.
struct Shots {
  struct Issue {
    std::uint64_t number = 0;
    double not_before_ms = 0;
    int frames_seen = 0;
  };
  struct Pending {
    std::uint64_t number = 0;
    std::optional<std::string> path;
    ReplySender reply;
    double deadline_ms = 0;
  };
  std::vector<Issue> issue;
  std::vector<Pending> pending;
  std::uint64_t next_number = 1;
  bool empty() const noexcept { return issue.empty() && pending.empty(); }
};

// Milliseconds since the Unix epoch.
double now_ms();

// Takes every waiting request in arrival order and answers each (screenshots later);
// requests whose caller has already given up are dropped without running.
void poll(SheetApp& app, platform::Window* window);
// One method; an empty answer means the reply comes later (screenshots).
std::optional<Json> handle(SheetApp& app, platform::Window* window, std::string_view method, const Json& params,
                           ReplySender& reply);
// Asks the window for the captures that are due; keeps frames coming while any wait.
void issue_screenshots(Shots& shots, double now, platform::Window& window);
// Answers the waiting screenshot replies with the images this frame brought, and with
// the time-out text past their deadline.
void collect_screenshots(SheetApp& app, platform::Window& window);
// The reply for a captured image: the PNG as base64, or written to `path`.
Json save_image(const platform::Image& image, const std::optional<std::string>& path);

std::string base64(const std::vector<std::uint8_t>& bytes);

}  // namespace ui::control
