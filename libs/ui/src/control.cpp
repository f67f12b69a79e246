#include "ui/control.h"

#include <nlohmann/json.hpp>

#include "ui/lists.h"
#include "ui/log.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"

namespace ui::control {

struct ReplyState {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Json> value;
  bool sender_closed = false;
  bool receiver_alive = true;
};

namespace {

constexpr const char* kTarget = "tallymor::ui::control";
constexpr double kShotDelayMs = 100;
constexpr double kShotDeadlineMs = 8000;

void close_sender(const std::shared_ptr<ReplyState>& s) {
  if (!s) return;
  {
    std::lock_guard lock(s->mu);
    s->sender_closed = true;
  }
  s->cv.notify_all();
}

// Engine commands an agent may call by their own name.
constexpr std::string_view kEngineMethods[] = {"cell.get", "sheet.read", "selection.stats", "document.inspect"};

Json from_run(const std::expected<Json, std::string>& r) { return r ? ok(*r) : err(r.error()); }

}  // namespace

ReplySender& ReplySender::operator=(ReplySender&& o) noexcept {
  if (this != &o) {
    close_sender(state_);
    state_ = std::move(o.state_);
  }
  return *this;
}

ReplySender::~ReplySender() { close_sender(state_); }

void ReplySender::send(const Json& value) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->receiver_alive || state_->value) return;
    state_->value = value;
  }
  state_->cv.notify_all();
}

ReplyReceiver::~ReplyReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  state_->receiver_alive = false;
}

bool ReplyReceiver::wait_for(Clock::duration timeout, Json& out) {
  std::unique_lock lock(state_->mu);
  state_->cv.wait_for(lock, timeout, [&] { return state_->value.has_value() || state_->sender_closed; });
  if (!state_->value) return false;
  out = std::move(*state_->value);
  state_->value.reset();
  return true;
}

std::pair<ControlRequest, ReplyReceiver> ControlRequest::make(std::string method, Json params,
                                                             Clock::time_point deadline) {
  auto state = std::make_shared<ReplyState>();
  ControlRequest r{std::move(method), std::make_shared<const Json>(std::move(params)), ReplySender(state), deadline};
  return {std::move(r), ReplyReceiver(state)};
}

bool RequestSender::send(ControlRequest request) const {
  std::lock_guard lock(q_->mu);
  if (!q_->receiver_alive) return false;
  q_->items.push_back(std::move(request));
  return true;
}

RequestReceiver& RequestReceiver::operator=(RequestReceiver&& o) noexcept {
  if (this != &o) {
    if (q_) {
      std::lock_guard lock(q_->mu);
      q_->receiver_alive = false;
    }
    q_ = std::move(o.q_);
  }
  return *this;
}

RequestReceiver::~RequestReceiver() {
  if (!q_) return;
  std::lock_guard lock(q_->mu);
  q_->receiver_alive = false;
  q_->items.clear();  // their reply channels close, so the waiting threads answer at once
}

std::optional<ControlRequest> RequestReceiver::try_recv() {
  std::lock_guard lock(q_->mu);
  if (q_->items.empty()) return std::nullopt;
  ControlRequest r = std::move(q_->items.front());
  q_->items.pop_front();
  return r;
}

std::pair<RequestSender, RequestReceiver> request_channel() {
  auto q = std::make_shared<RequestQueue>();
  return {RequestSender(q), RequestReceiver(q)};
}

Json ok(const Json& value) { return Json{{"ok", true}, {"result", value}}; }
Json err(std::string_view text) { return Json{{"ok", false}, {"error", std::string(text)}}; }

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Json> handle(SheetApp& app, platform::Window* window, std::string_view method, const Json& params,
                           ReplySender& reply) {
  if (method == "engine.execute") {
    const Json* id = params.is_object() && params.contains("command") ? &params["command"] : nullptr;
    if (!id || !id->is_string()) return err("missing `command`");
    Json p = params.contains("params") ? params["params"] : Json::object();
    return from_run(app.run(id->get<std::string>(), p));
  }
  for (auto m : kEngineMethods)
    if (method == m) return from_run(app.run(method, params.is_null() ? Json::object() : params));
  if (method == "app.quit") {
    bool force = params.is_object() && params.value("force", false);
    auto r = app.request_quit(force);
    return r ? ok(Json{{"quit", true}}) : err(r.error());
  }
  if (method == "ui.key") {
    // {"key": "Escape", "mods": ["ctrl"]}: one press and release in the next free frame.
    std::string name = params.is_object() && params.contains("key") && params["key"].is_string()
                           ? params["key"].get<std::string>()
                           : std::string();
    auto k = platform::key_from_name(name);
    if (!k) return err("unknown key `" + name + "`");
    int mods = 0;
    if (params.contains("mods")) {
      if (!params["mods"].is_array()) return err("`mods` must be a list");
      for (const auto& m : params["mods"]) {
        auto bit = m.is_string() ? platform::mod_from_name(m.get<std::string>()) : std::nullopt;
        if (!bit) return err("unknown modifier `" + (m.is_string() ? m.get<std::string>() : m.dump()) + "`");
        mods |= *bit;
      }
    }
    app.synthetic.push_back({platform::KeyEvent{*k, mods, true}, platform::KeyEvent{*k, mods, false}});
    if (window) window->request_repaint();
    return ok(Json::object());
  }
  if (method == "ui.text") {
    if (!params.is_object() || !params.contains("text") || !params["text"].is_string()) return err("missing `text`");
    app.synthetic.push_back({platform::TextEvent{params["text"].get<std::string>()}});
    if (window) window->request_repaint();
    return ok(Json::object());
  }
  if (method == "ui.inspect") {
    Json docs = Json::array();
    for (const auto& d : app.session.docs) docs.push_back({{"title", d.display_title()}, {"edited", d.changed()}});
    Json message = nullptr;
    if (app.message) message = {{"title", app.message->title}, {"text", app.message->text}, {"confirmQuit", app.message->confirm_quit}};
    if (app.message && app.message->confirm_open) message["confirmOpen"] = *app.message->confirm_open;
    return ok({{"title", app.title()},
               {"documents", docs},
               {"active", app.session.active},
               {"message", message},
               {"toast", app.toast ? Json(app.toast->first) : Json(nullptr)},
               {"notice", app.notice ? Json(app.notice->text) : Json(nullptr)},
               {"dark", app.state.dark},
               {"interfaceScale", app.state.interface_scale},
               {"pendingInput", app.synthetic.size()}});
  }
  if (method == "ui.screenshot") {
    if (!window) return err("no window to capture");
    std::optional<std::string> path;
    if (params.is_object() && params.contains("path")) {
      if (!params["path"].is_string()) return err("`path` must be a text");
      path = params["path"].get<std::string>();
    }
    double now = now_ms();
    std::uint64_t n = app.shots.next_number++;
    app.shots.issue.push_back({n, now + kShotDelayMs, 0});
    app.shots.pending.push_back({n, path, std::move(reply), now + kShotDeadlineMs});
    window->request_repaint();
    return std::nullopt;
  }
  return err("unknown method `" + std::string(method) + "`");
}

void poll(SheetApp& app, platform::Window* window) {
  if (!app.control) return;
  std::optional<RequestReceiver> rx = std::move(app.control);
  app.control.reset();
  while (auto req = rx->try_recv()) {
    if (Clock::now() > req->deadline) {
      // The connection has answered with a time-out already; running it now would
      // apply it behind the agent's back (and twice if it retries).
      ui::log::warn(kTarget, "dropped control request `" + req->method + "`: its caller stopped waiting");
      continue;
    }
    if (auto answer = handle(app, window, req->method, *req->params, req->reply)) req->reply.send(*answer);
  }
  app.control = std::move(rx);
}

void collect_screenshots(SheetApp& app, platform::Window& window) {
  double now = now_ms();
  for (std::uint64_t n : lists::due_screenshots(app.shots.issue, now)) window.request_screenshot(n);
  for (auto& [number, image] : window.take_screenshots()) {
    auto p = std::find_if(app.shots.pending.begin(), app.shots.pending.end(),
                          [&](const Shots::Pending& x) { return x.number == number; });
    if (p == app.shots.pending.end()) continue;
    Json result = {{"width", image.width}, {"height", image.height}};
    if (p->path) {
      if (auto saved = platform::save_png(image, *p->path); !saved) {
        p->reply.send(err(saved.error()));
      } else {
        result["path"] = *p->path;
        p->reply.send(ok(result));
      }
    } else if (auto png = platform::encode_png(image); !png) {
      p->reply.send(err(png.error()));
    } else {
      result["png_base64"] = base64(*png);
      p->reply.send(ok(result));
    }
    app.shots.pending.erase(p);
  }
  lists::time_out_screenshots(app.shots.pending, now);
  if (!app.shots.empty()) window.request_repaint();
}

}  // namespace ui::control
