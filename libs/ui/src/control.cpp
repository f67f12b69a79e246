/*
 * Lets an agent drive the application: requests arrive on a queue, are run in poll() against the
 * SheetApp, and are answered through a one-shot reply channel. A connection makes a
 * ControlRequest, sends it and waits on the ReplyReceiver. handle() either returns the answer,
 * which poll() sends, or returns nothing because the ReplySender was moved to work that ends
 * later, such as a print, a pipe or a screenshot. Clicks and keys are queued in app.synthetic, so
 * an answer to them does not mean that they have taken effect.
 */
#include "ui/control.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <nlohmann/json.hpp>

#include "core/addr.h"
#include "core/text.h"
#include "engine/command.h"
#include "ui/formula_bar/text_edit.h"
#include "ui/ui_state.h"

#include "ui/lists.h"
#include "ui/log.h"
#include "ui/platform/fonts.h"
#include "ui/platform/window.h"
#include "ui/panes/panes.h"
#include "ui/sheet_app.h"
#include "ui/tabs/tabs.h"

namespace ui::control {

// Shared by one ReplySender and one ReplyReceiver, with mu guarding all fields. It carries at most
// one answer. The undelivered flag stays set after the value has been taken, which also stops a
// second send.
struct ReplyState {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Json> value;
  bool sender_closed = false;
  bool receiver_alive = true;
  bool undelivered = false;  // answered, and counted in `g_undelivered` until the receiver ends
  Clock::time_point kept_until = Clock::time_point::min();  // keep_waiting's
};

namespace {

constexpr const char* kTarget = "tallymor::ui::control";
// Both times are added to now_ms() when a screenshot is requested: the first for issuing it, the
// second as the deadline of its answer.
constexpr double kShotDelayMs = 100;
constexpr double kShotDeadlineMs = 8000;

// Answers given whose receivers (the connections writing them out) have not ended yet.
std::mutex g_undelivered_mu;
// Signalled when the count falls, which is the change answers_delivered waits for.
std::condition_variable g_undelivered_cv;
std::size_t g_undelivered = 0;

// send() and the receiver's destructor call this while holding a ReplyState's mu, so the order is
// that lock first, then g_undelivered_mu. Taking them the other way round could deadlock.
void count_undelivered(bool more) {
  {
    std::lock_guard lock(g_undelivered_mu);
    more ? ++g_undelivered : --g_undelivered;
  }
  if (!more) g_undelivered_cv.notify_all();
}

// Tells the receiver that no answer will come any more. A sender that was moved from has no state
// and closes nothing.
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


}  // namespace

// The old channel is closed first, so whoever waits on it wakes up instead of waiting out its
// time.
ReplySender& ReplySender::operator=(ReplySender&& o) noexcept {
  if (this != &o) {
    close_sender(state_);
    state_ = std::move(o.state_);
  }
  return *this;
}

ReplySender::~ReplySender() { close_sender(state_); }

// Takes the first answer and silently drops later ones, and those whose receiver has ended. The
// count rises while the lock is held, so the receiver cannot end and lower the unsigned count
// before it was raised.
void ReplySender::send(const Json& value) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->receiver_alive || state_->value || state_->undelivered) return;
    state_->value = value;
    state_->undelivered = true;
    count_undelivered(true);
  }
  state_->cv.notify_all();
}

// Moves the end of the wait to at least `more` from now; an earlier, longer extension stands. The
// notify makes a thread already waiting work out its new limit.
void ReplySender::keep_waiting(Clock::duration more) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    state_->kept_until = std::max(state_->kept_until, Clock::now() + more);
  }
  state_->cv.notify_all();
}

// Ending the receiver is what counts an answer as delivered, not taking the value in wait_for: the
// connection still has to write it out.
ReplyReceiver::~ReplyReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  state_->receiver_alive = false;
  if (state_->undelivered) count_undelivered(false);
}

// Returns false if answers are still outstanding when the limit runs out.
bool answers_delivered(Clock::duration limit) {
  std::unique_lock lock(g_undelivered_mu);
  return g_undelivered_cv.wait_for(lock, limit, [] { return g_undelivered == 0; });
}

// Returns true once, moving the answer into `out`; false means a time-out or a sender that closed
// without answering. A value wins over a closed sender, because a sender is normally destroyed
// soon after it has sent.
bool ReplyReceiver::wait_for(Clock::duration timeout, Json& out) {
  std::unique_lock lock(state_->mu);
  const auto deadline = Clock::now() + timeout;
  auto answered = [&] { return state_->value.has_value() || state_->sender_closed; };
  // A deadline the sender pushes back wakes the wait, which then waits for the later one.
  while (!answered()) {
    const auto until = std::max(deadline, state_->kept_until);
    if (Clock::now() >= until) break;
    state_->cv.wait_until(lock, until);
  }
  if (!state_->value) return false;
  out = std::move(*state_->value);
  state_->value.reset();
  return true;
}

// The request carries the sending half of a new reply channel; the caller keeps the receiving half
// and waits on it.
std::pair<ControlRequest, ReplyReceiver> ControlRequest::make(std::string method, Json params,
                                                             Clock::time_point deadline) {
  auto state = std::make_shared<ReplyState>();
  ControlRequest r{std::move(method), std::make_shared<const Json>(std::move(params)), ReplySender(state), deadline};
  return {std::move(r), ReplyReceiver(state)};
}

// Returns false when the receiving side is gone; the request is then destroyed, which closes its
// reply channel.
bool RequestSender::send(ControlRequest request) const {
  std::lock_guard lock(q_->mu);
  if (!q_->receiver_alive) return false;
  q_->items.push_back(std::move(request));
  return true;
}

// The queue held before is marked as having no receiver, so later sends to it are refused.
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

// Marking the queue dead and emptying it happen under one lock, so no request can slip in between
// and be left without an answer.
RequestReceiver::~RequestReceiver() {
  if (!q_) return;
  std::lock_guard lock(q_->mu);
  q_->receiver_alive = false;
  q_->items.clear();  // their reply channels close, so the waiting threads answer at once
}

// Never blocks: requests come out in the order they were sent, and an empty queue gives nullopt.
std::optional<ControlRequest> RequestReceiver::try_recv() {
  std::lock_guard lock(q_->mu);
  if (q_->items.empty()) return std::nullopt;
  ControlRequest r = std::move(q_->items.front());
  q_->items.pop_front();
  return r;
}

// Both halves share ownership of the queue, so either may be destroyed first.
std::pair<RequestSender, RequestReceiver> request_channel() {
  auto q = std::make_shared<RequestQueue>();
  return {RequestSender(q), RequestReceiver(q)};
}

// Each answer has one of two shapes: `ok` true with a `result`, or `ok` false with an `error`
// text.
Json ok(const Json& value) { return Json{{"ok", true}, {"result", value}}; }
Json err(std::string_view text) { return Json{{"ok", false}, {"error", std::string(text)}}; }

// Wall-clock milliseconds. Screenshot times use this scale, while request deadlines use Clock, so
// the two must not be mixed.
double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Standard Base64 with padding: three bytes become four characters, and a remainder is filled up
// with '='. The two bytes 0x4D 0x61 split into 19, 22 and 4 and give "TWE=".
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

namespace {

// Returns a pointer into `p`, valid while `p` lives and is unchanged. Null means that the key is
// absent or `p` is no object; a key holding JSON null still gives a pointer.
const Json* member(const Json& p, const char* key) {
  if (!p.is_object()) return nullptr;
  auto it = p.find(key);
  return it == p.end() ? nullptr : &*it;
}

std::optional<std::string> text_param(const Json& p, const char* key) {
  const Json* v = member(p, key);
  return v && v->is_string() ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

// A missing or non-numeric coordinate counts as 0 and is not refused.
float coord(const Json& p, const char* key) {
  const Json* v = member(p, key);
  return v && v->is_number() ? static_cast<float>(v->get<double>()) : 0.f;
}

// Accepts whole, non-negative JSON integers; -3, 2.5, 2.0 and "2" all give the fallback.
std::uint64_t count(const Json& p, const char* key, std::uint64_t fallback) {
  const Json* v = member(p, key);
  if (!v || !v->is_number_integer()) return fallback;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  return v->get<std::int64_t>() >= 0 ? static_cast<std::uint64_t>(v->get<std::int64_t>()) : fallback;
}

// A missing key and text that does not parse as a cell both give nullopt, so callers report them
// alike.
std::optional<core::addr::CellRef> cell_param(const Json& p, const char* key) {
  auto t = text_param(p, key);
  return t ? core::addr::CellRef::parse(*t) : std::nullopt;
}

// Clicks of one request and steps of one drag: each takes a frame or two, and what one
// request queues drains in a few seconds.
constexpr std::uint64_t kMaxRepeat = 100;

// Commands handled by the window, appended to the engine's list by `engine.commands` so that an
// agent can find them there. They are listed as enabled whatever the state.
struct UiEntry {
  const char* id;
  const char* label;
  const char* params;
};
constexpr UiEntry kUiEntries[] = {
    {"ui.ribbonTab", "Ribbon Tab", ""},
    {"view.collapseRibbon", "Collapse Ribbon", ""},
    {"view.darkMode", "Dark Mode", ""},
    {"view.theme", "Display Theme", ""},
    {"view.animations", "Animations", "{on?: bool} (toggles without it) \u2192 {on}"},
    {"view.interfaceScale", "Interface Size", "{percent: 75\u2013200 | \"auto\"} (100 = auto; clamped)"},
    {"ui.dialog", "Open Dialog", ""},
    {"ui.backstage", "File (Backstage view)", "{page?: home|new|open|info|saveAs|print|export|options|close}"},
    {"app.language.set", "Interface Language",
     "{language: \"en\"|\"zh\"|\"ja\"|\"ko\"|\"ru\"|\"pt\"|\"de\"|\"cs\"} (alias: code)"},
    {"app.language.english", "Interface Language: English", ""},
    {"app.language.japanese", "Interface Language: Japanese", ""}};

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// JSON has no NaN or infinity, so such a number is reported as null.
Json finite(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// Refusals made before anything changed; they need no repaint.
constexpr std::string_view kQuietRefusals[] = {"unknown or missing `key`", "missing `path`",  "missing `cell`",
                                               "missing `from`/`to`",      "no grid yet",     "missing `field`",
                                               "missing `command`"};

std::optional<Json> handle_method(SheetApp& app, platform::Window* window, std::string_view method,
                                  const Json& params, ReplySender& reply);

}  // namespace

Json wrap(const std::expected<Json, std::string>& r) { return r ? ok(*r) : err(r.error()); }

// Hides the value of a key that contains "password" in any ASCII case. The mask is eight dots
// whatever the length, so the length is hidden too. Null and empty values stay as they are, which
// shows that the field is still blank.
Json masked_values(const Json& values) {
  if (!values.is_object()) return values;
  Json out = values;
  for (auto& [key, v] : out.items())
    if (lower_ascii(key).find("password") != std::string::npos && !(v.is_string() && v.get<std::string>().empty()) &&
        !v.is_null())
      v = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  return out;
}

// Keeps a record if the text occurs in its id, its label or one of its menu names, ignoring ASCII
// case. An empty search matches any string, so it keeps each record that has one of these.
Json filter_commands(const Json& commands, std::string_view search) {
  std::string needle = lower_ascii(std::string(search));
  Json out = Json::array();
  auto has = [&](const Json& v) { return v.is_string() && lower_ascii(v.get<std::string>()).find(needle) != std::string::npos; };
  for (const auto& c : commands) {
    if (!c.is_object()) continue;
    bool match = (c.contains("id") && has(c["id"])) || (c.contains("label") && has(c["label"]));
    if (!match && c.contains("menu") && c["menu"].is_array())
      for (const auto& m : c["menu"]) match = match || has(m);
    if (match) out.push_back(c);
  }
  return out;
}

namespace {

// The menu bar's buttons by title, as last drawn; empty without a bar.
Json menus_shown(const SheetApp& app) {
  Json out = Json::object();
  for (const auto& [title, r] : app.menu.shown)
    out[title] = Json::array({finite(r[0]), finite(r[1]), finite(r[2]), finite(r[3])});
  return out;
}

// The windows and pop-ups over the frame as last drawn (menus, drop-downs, lists,
// palettes, dialogs): x, y, width, height.
Json popups_shown(const SheetApp& app) {
  Json out = Json::array();
  for (const auto& r : app.pointer_gate.covers.rects)
    out.push_back(Json::array({finite(r.min.x), finite(r.min.y), finite(r.width()), finite(r.height())}));
  return out;
}

// The print drawing in the background: its command, pages drawn and pages in all (0
// while they are laid out), whether it is stopping and what the status bar says of it;
// null when none draws.
Json print_run_json(const SheetApp& app) {
  if (!app.print_job) return nullptr;
  const auto& run = *app.print_job->run;
  return {{"command", run.id()},
          {"drawn", run.pages_drawn()},
          {"pages", run.pages()},
          {"status", tabs::print_progress(app).value_or("")},
          {"stopping", run.stopping()}};
}

// What the window keeps for drawing text, and the heap's bytes in use.
Json text_memory_json() {
  // The font entries are present only while there is a current atlas.
  Json out = Json::object();
  if (const auto* atlas = platform::FontAtlas::current()) {
    const auto glyphs = atlas->glyphs().stats();
    out = {{"fallbackMarks", atlas->fallback_marks()}, {"bakedFonts", atlas->baked_fonts()}, {"shapeBytes", atlas->shape_bytes()}, {"glyphPages", glyphs.pages},
           {"glyphBytes", glyphs.bytes}};
  }
#ifdef __GLIBC__
  const struct mallinfo2 m = mallinfo2();
  // Blocks that glibc maps singly are counted apart from the rest, so both figures are added.
  out["heapBytes"] = m.uordblks + m.hblkhd;
#endif
  return out;
}

}  // namespace

// A snapshot of the application as JSON; nothing is changed by taking it. Positions come from what
// was last drawn, so they can lag behind a request that has just been handled. Things that are not
// there, such as an edit, a dialog or a grid, are null.
Json inspect(const SheetApp& app, const platform::Window* window) {
  Json docs = Json::array();
  for (const auto& d : app.session.docs) docs.push_back({{"dirty", d.changed()}, {"title", d.display_title()}});
  Json edit = nullptr;
  if (app.edit) {
    core::addr::CellRef at{app.edit->row, app.edit->col};
    edit = {{"candidates", app.edit->candidates},
            {"caret", app.edit->caret},
            {"cell", at.a1()},
            {"formulaBar", app.edit->formula_bar},
            {"point", app.edit->pointing},
            {"text", app.edit->text}};
  }
  Json dialog = nullptr;
  if (app.dialog)
    dialog = {{"name", app.dialog->id},
              {"search", app.dialog->search},
              {"tab", app.dialog->page},
              {"title", app.dialog->title},
              {"values", masked_values(*app.dialog->values)}};
  Json message = nullptr;
  if (app.message) {
    // The optional `confirmOpen` key is added only when the message asks about opening something.
    message = {{"text", app.message->text}, {"title", app.message->title}, {"confirmQuit", app.message->confirm_quit}};
    if (app.message->confirm_open) message["confirmOpen"] = *app.message->confirm_open;
  }
  Json grid = nullptr;
  if (app.cells_rect) {
    grid = Json::array();
    for (float v : *app.cells_rect) grid.push_back(finite(v));
  }
  Json tabs = Json::array();
  for (const auto& t : app.tabs.placed)
    tabs.push_back({{"index", t.index},
                    {"name", t.name},
                    {"rect", {finite(t.rect.min.x), finite(t.rect.min.y), finite(t.rect.width()), finite(t.rect.height())}}});
  // The task pane shown: its name, or "comments" while the comments flag shows it.
  const auto task_pane = panes::shown(app.task_pane, app.session.show_comments);
  // The File view's path entry, where no file picker could be shown.
  Json path_entry = nullptr;
  // The Open page has its own entry; every other page reports the save entry.
  if (app.backstage) {
    const auto& e = app.backstage->page == backstage::Page::Open ? app.backstage->open_entry : app.backstage->save_entry;
    if (e) path_entry = {{"folder", e->folder}, {"text", e->text}, {"why", e->why}};
  }
  return {{"accessible", widgets::accessible_json(app.accessible)},
          {"activeDocument", app.session.active},
          {"backstage", app.backstage ? Json(app.backstage->page.name()) : Json(nullptr)},
          {"dialog", dialog},
          {"documents", docs},
          {"edit", edit},
          {"grid", grid},
          {"message", message},
          {"mode", std::string(app.mode())},
          {"notice", app.notice() ? Json(app.notice()->text) : Json(nullptr)},
          {"pathEntry", path_entry},
          {"popups", popups_shown(app)},
          {"pendingInput", app.synthetic.size() + (window ? window->held_input() : 0)},
          {"perf",
           {{"fps", finite(app.perf.fps)},
            {"frameMs", finite(app.perf.frame_ms)},
            {"gridMs", finite(app.perf.grid_ms)},
            {"frames", window ? window->frame() : 0}}},
          {"textMemory", text_memory_json()},
          {"printRun", print_run_json(app)},
          {"menus", menus_shown(app)},
          {"regions", app.layout ? frame::regions_json(*app.layout) : Json(nullptr)},
          {"ribbon", app.layout && app.layout->ribbon ? ribbon::inspect_json(app.ribbon_inspect) : Json(nullptr)},
          {"scroll", Json::array({finite(app.view().x), finite(app.view().y)})},
          {"selectedChart", app.selected_object ? Json(*app.selected_object) : Json(nullptr)},
          {"sheetTabs", tabs},
          {"statusNote", app.status_note ? Json(app.status_note->first) : Json(nullptr)},
          {"statusNoteAt", app.status_note ? Json(app.status_note->second) : Json(nullptr)},
          {"statusStats", app.tabs.stat_labels},
          {"taskPane", task_pane ? Json(*task_pane) : Json(nullptr)},
          {"title", app.title()},
          {"toast", app.toast ? Json(app.toast->first) : Json(nullptr)},
          {"contextMenu", app.grid_input.cell_menu ? Json("cell") : app.grid_input.header_menu ? Json("header") : Json(nullptr)},
          {"ui", ui_state_value(app.state)},
          {"window", Json::array({finite(app.window_size[0]), finite(app.window_size[1])})}};
}

// Runs one request and asks for a repaint, as nearly any method may have changed what is shown. An
// error that equals one of the quiet refusals skips the repaint; the texts are compared whole, so
// rewording one in handle_method means changing the list too. No value means that `reply` was
// handed on and will be answered later.
std::optional<Json> handle(SheetApp& app, platform::Window* window, std::string_view method, const Json& params,
                           ReplySender& reply) {
  auto answer = handle_method(app, window, method, params, reply);
  if (!answer || !window) return answer;
  if (const Json* e = member(*answer, "error"); e && e->is_string())
    for (auto quiet : kQuietRefusals)
      if (e->get<std::string>() == quiet) return answer;
  window->request_repaint();
  return answer;
}

namespace {

// Runs a command for an agent. A print or PDF export draws in the background, the window
// and other connections served meanwhile; its answer comes when it ends.
std::optional<Json> run_for_agent(SheetApp& app, std::string_view id, const Json& params, ReplySender& reply) {
  // A named pipe is read beside the frames, as by File ▸ Open: its writer may come late
  // or write slowly, and the window and other agents go on meanwhile.
  if (id == "file.open" && !member(params, "password")) {
    if (auto path = text_param(params, "path")) {
      // The callback may run after this call has returned, so the sender moves into shared
      // ownership that the callback keeps alive.
      auto later = std::make_shared<ReplySender>(std::move(reply));
      if (app.read_pipe_beside(*path, [later](SheetApp& app, const std::expected<Json, std::string>& r) {
            // The agent is answered with the failure; the window shows none of it.
            app.message.reset();
            later->send(wrap(r));
          })) {
        // The writer sets the pace, so the caller's usual time limit is stretched to an hour.
        later->keep_waiting(std::chrono::hours(1));
        return std::nullopt;
      }
      // The file is not being read beside the frames, so the sender is taken back for the ordinary
      // paths below.
      reply = std::move(*later);
    }
  }
  if (!engine::paper::PrintRun::runs(id, params)) return wrap(app.run(id, params));
  // A value here means that the command has already ended, for instance with an error. Otherwise
  // the job is running, and the reply joins those waiting on it.
  if (auto now = app.run_in_background(id, params)) return wrap(*now);
  app.print_job->waiting.push_back(std::move(reply));
  return std::nullopt;
}

// Tries the method names in turn and falls back to the command registry, so the names tested here
// come before a registered command of the same name. A branch that returns nullopt must have moved
// `reply` to whoever will answer.
std::optional<Json> handle_method(SheetApp& app, platform::Window* window, std::string_view method,
                                  const Json& params, ReplySender& reply) {
  const Json& p = params;
  if (method == "engine.execute" || method == "command" || method == "ui.menu.invoke") {
    auto id = text_param(p, "command");
    // `id` is read only when `command` is absent; a `command` that is not a string is refused.
    if (!id && !member(p, "command")) id = text_param(p, "id");
    if (!id) return err("missing `command`");
    const Json* given = member(p, "params");
    return run_for_agent(app, *id, given && !given->is_null() ? *given : Json::object(), reply);
  }
  for (auto m : kEngineMethods)
    if (method == m) return wrap(app.session.run(method, p.is_null() ? Json::object() : p));
  if (method == "engine.commands") {
    Json all = app.session.commands();
    for (const auto& e : kUiEntries)
      all.push_back({{"enabled", true}, {"id", e.id}, {"label", e.label}, {"params", e.params}, {"ui", true}});
    // The filter runs after the window's own entries were added, so they are searched as well.
    if (auto search = text_param(p, "search")) all = filter_commands(all, *search);
    return ok(all);
  }
  if (method == "engine.journal") {
    Json out = Json::array();
    for (const auto& j : app.session.journal)
      out.push_back({{"command", j.id}, {"params", j.params ? *j.params : Json::object()}});
    return ok(out);
  }
  if (method == "app.quit") {
    // Anything but a JSON true counts as not forced.
    bool force = p.is_object() && p.contains("force") && p["force"].is_boolean() && p["force"].get<bool>();
    auto r = app.request_quit(force);
    return r ? ok(Json{{"quit", true}}) : err(r.error());
  }
  if (method == "ui.set") {
    // Each setting is applied only if present and boolean; others are ignored without an error.
    // Choosing dark or light here also stops following the system theme.
    if (const Json* v = member(p, "dark"); v && v->is_boolean()) {
      app.state.dark = v->get<bool>();
      app.state.system_theme = false;
    }
    if (const Json* v = member(p, "formulaBar"); v && v->is_boolean())
      (void)app.run("view.formulaBar", Json{{"on", v->get<bool>()}});
    if (const Json* v = member(p, "ribbonCollapsed"); v && v->is_boolean()) app.state.ribbon_collapsed = v->get<bool>();
    if (const Json* v = member(p, "animations"); v && v->is_boolean()) app.state.animations = v->get<bool>();
    Json state = ui_state_value(app.state);
    // This flag lives in the session's preferences, not in the UI state, so it is added to the
    // answer by hand.
    state["formulaBar"] = app.session.prefs.formula_bar;
    return ok(state);
  }
  if (method == "ui.ribbon") {
    app.state.ribbon_tab = text_param(p, "tab").value_or("Home");
    app.state.ribbon_collapsed = false;
    return ok(nullptr);
  }
  if (method == "ui.inspect") return ok(inspect(app, window));
  if (method == "ui.focus") {
    if (window) window->focus();
    return ok(nullptr);
  }
  if (method == "ui.resize") {
    // The reply gives the size worked out from the request, and it does so without a window too;
    // 32767 then stands in for the largest size.
    auto [w, h] = resize_size(p, window ? window->largest_size() : std::pair{32767, 32767});
    if (window) window->set_size(w, h);
    return ok(Json{{"width", w}, {"height", h}});
  }
  if (method == "ui.key") {
    auto name = text_param(p, "key");
    auto k = name ? key_from(*name) : std::nullopt;
    if (!k) return err("unknown or missing `key`");
    int mods = modifiers(p);
    // Press and release are queued together as one entry, so the key cannot stay held.
    app.synthetic.push_back({platform::KeyEvent{*k, mods, true, false}, platform::KeyEvent{*k, mods, false, false}});
    return ok(nullptr);
  }
  if (method == "ui.text") {
    app.synthetic.push_back({platform::TextEvent{text_param(p, "text").value_or("")}});
    return ok(nullptr);
  }
  if (method == "ui.move") {
    app.synthetic.push_back({platform::PointerMoved{coord(p, "x"), coord(p, "y")}});
    return ok(nullptr);
  }
  if (method == "ui.click" || method == "ui.cell.click") {
    float x = coord(p, "x"), y = coord(p, "y");
    if (method == "ui.cell.click") {
      auto cell = cell_param(p, "cell");
      if (!cell) return err("missing `cell`");
      auto at = cell_center(app, cell->row, cell->col);
      if (!at) return err("no grid yet");
      // From here a cell click is an ordinary click at the cell's centre; its reply tells the
      // agent where that was.
      std::tie(x, y) = *at;
    }
    // A count of 250 is cut to 100; without a count there is one click.
    auto n = std::min<std::uint64_t>(count(p, "count", 1), kMaxRepeat);
    push_click(app, text_param(p, "button") == "right", static_cast<std::uint32_t>(n), modifiers(p), x, y);
    return ok(method == "ui.click" ? Json(nullptr) : Json{{"x", x}, {"y", y}});
  }
  if (method == "ui.drag") {
    push_drag(app, std::min(count(p, "steps", 8), kMaxRepeat), modifiers(p), coord(p, "x"), coord(p, "y"),
              coord(p, "toX"), coord(p, "toY"));
    return ok(nullptr);
  }
  if (method == "ui.cell.drag") {
    auto from = cell_param(p, "from"), to = cell_param(p, "to");
    if (!from || !to) return err("missing `from`/`to`");
    auto a = cell_center(app, from->row, from->col), b = cell_center(app, to->row, to->col);
    // Both ends must have a place on screen, or nothing is queued.
    if (!a || !b) return err("no grid yet");
    push_drag(app, 8, modifiers(p), a->first, a->second, b->first, b->second);
    return ok(nullptr);
  }
  if (method == "ui.edit.begin") {
    app.begin_edit(text_param(p, "text"));
    // The edit takes place in the cell, not in the formula bar. There may be no edit after
    // begin_edit, hence the test.
    if (app.edit) app.edit->formula_bar = false;
    return ok(nullptr);
  }
  if (method == "ui.edit.text") {
    if (!app.edit) return err("not editing");
    app.edit->text = text_param(p, "text").value_or("");
    // The caret counts characters, not bytes: for "né", three bytes in UTF-8, it ends up at 2, and
    // a requested 99 is cut to 2 as well. A requested caret is also moved to a cluster boundary.
    const std::size_t chars = core::text::char_count(app.edit->text);
    app.edit->caret = chars;
    // A caret elsewhere than at the end, in characters.
    if (member(p, "caret"))
      app.edit->caret = formula_bar::snap_to_cluster(app.edit->text, std::min<std::size_t>(count(p, "caret", chars), chars));
    // Replacing the text makes any selection in the old text meaningless, so its anchor goes.
    app.edit->anchor.reset();
    app.edit->caret_dirty = true;
    return ok(nullptr);
  }
  if (method == "ui.edit.commit") {
    if (!app.edit) return ok(nullptr);
    auto move = text_param(p, "move");
    // The default is one row down, which also covers "down" and unknown words; "none" stays on the
    // cell.
    int rows = 1, cols = 0;
    if (move == "up") rows = -1;
    if (move == "left") rows = 0, cols = -1;
    if (move == "right") rows = 0, cols = 1;
    if (move == "none") rows = 0;
    if (app.commit_edit(rows, cols)) return ok(nullptr);
    // commit_edit reports failure as a bool, so the reason is taken from the message box if there
    // is one.
    return err(app.message ? app.message->text : "could not commit");
  }
  if (method == "ui.edit.cancel") {
    app.cancel_edit();
    return ok(nullptr);
  }
  if (method == "ui.dialog") {
    app.open_dialog(text_param(p, "name").value_or(""), p);
    // Names the dialog open after the call, or null, so the agent can see whether its request
    // opened one.
    return ok(Json{{"dialog", app.dialog ? Json(app.dialog->id) : Json(nullptr)}});
  }
  if (method == "ui.dialog.set") {
    if (!app.dialog) return err("no dialog is open");
    auto field = text_param(p, "field");
    if (!field) return err("missing `field`");
    const Json* value = member(p, "value");
    auto& d = *app.dialog;
    // "tab" and "search" set the dialog's own page and search text, and anything but a string
    // clears them. Other names are treated as fields of the dialog.
    if (*field == "tab")
      d.page = value && value->is_string() ? value->get<std::string>() : "";
    else if (*field == "search")
      d.search = value && value->is_string() ? value->get<std::string>() : "";
    else
      dialogs::field_changed(d, *field, value ? *value : Json(nullptr));
    return ok(masked_values(*d.values));
  }
  if (method == "ui.dialog.confirm") {
    if (!app.dialog) return err("no dialog is open");
    if (!dialogs::ok_runs(*app.dialog)) return err("this dialog has no OK command; drive it with its own commands");
    // The same OK path as the button: parameters built, checks and follow-ups included.
    dialogs::Dialog taken = std::move(*app.dialog);
    // Moving out of an optional leaves it engaged with a hollow dialog, so it is reset here. While
    // accept() runs, app.dialog is empty; put_back then gets the dialog with the decision whether
    // to keep it open.
    app.dialog.reset();
    auto outcome = dialogs::accept(app, taken);
    dialogs::put_back(app, std::move(taken), outcome.keep_open);
    // The error is returned after the dialog was handed back, so a dialog kept open can be
    // corrected and confirmed again.
    if (outcome.error) return err(*outcome.error);
    return ok(outcome.result ? *outcome.result : Json(nullptr));
  }
  if (method == "ui.dialog.cancel") {
    if (app.dialog) {
      dialogs::Dialog taken = std::move(*app.dialog);
      app.dialog.reset();
      dialogs::put_back(app, std::move(taken), false);
    }
    return ok(nullptr);
  }
  if (method == "ui.message.dismiss") {
    app.message.reset();
    return ok(nullptr);
  }
  if (method == "app.open") {
    auto path = text_param(p, "path");
    if (!path) return err("missing `path`");
    auto password = text_param(p, "password");
    // Clears an older message, so it does not stay up over the newly opened file.
    app.message.reset();
    auto answer = [](SheetApp& app, const std::expected<Json, std::string>& r) {
      // A load with warnings puts them up in a message box: they go in the result instead.
      app.message.reset();
      if (!r) return err(clean_error(r.error()));
      Json result = r->is_object() ? *r : Json::object();
      const auto* doc = app.session.doc();
      result["title"] = doc ? Json(doc->display_title()) : Json(nullptr);
      // An agent can rely on `warnings` being there, if only as an empty array.
      if (!result.contains("warnings")) result["warnings"] = Json::array();
      return ok(result);
    };
    // A pipe answers when its writer is done; the window and other agents go on meanwhile.
    auto later = std::make_shared<ReplySender>(std::move(reply));
    // A request with a password skips the pipe route and takes the ordinary open below.
    if (!password && app.read_pipe_beside(*path, [later, answer](SheetApp& app, const std::expected<Json, std::string>& r) {
          later->send(answer(app, r));
        })) {
      later->keep_waiting(std::chrono::hours(1));
      return std::nullopt;
    }
    reply = std::move(*later);
    auto r = app.run("file.open", Json{{"path", *path}, {"password", password ? Json(*password) : Json(nullptr)}});
    // after_open runs on success only, after_engine in both cases. The answer is built last, since
    // it reads the title of the document now open and clears messages raised on the way.
    if (r) app.after_open(*path, *r);
    app.after_engine();
    return answer(app, r);
  }
  if (method == "app.save") {
    auto path = text_param(p, "path");
    return wrap(app.run("file.save", Json{{"path", path ? Json(*path) : Json(nullptr)}}));
  }
  if (method == "ui.screenshot") {
    if (!window) return err("no window to capture");
    auto path = text_param(p, "path");
    double now = now_ms();
    // The number ties the two entries together: `issue` says when to ask the window for the image,
    // and `pending` holds the reply until collect_screenshots finds the image with that number.
    std::uint64_t n = app.shots.next_number++;
    app.shots.issue.push_back({n, now + kShotDelayMs, 0});
    app.shots.pending.push_back({n, path, std::move(reply), now + kShotDeadlineMs});
    return std::nullopt;
  }
  // Any registered command can be called by its own name.
  if (engine::cmd::find_command(method)) return run_for_agent(app, method, p.is_null() ? Json::object() : p, reply);
  return err("unknown method `" + std::string(method) + "`");
}

}  // namespace

// Drains the queue on the thread that owns the app. Requests that arrive while others are being
// handled are taken in the same call.
void poll(SheetApp& app, platform::Window* window) {
  if (!app.control) return;
  // The receiver is taken out of the app while requests run, so a nested poll() finds none and
  // returns at once. It must be put back at the end, or no further request would be served.
  std::optional<RequestReceiver> rx = std::move(app.control);
  app.control.reset();
  while (auto req = rx->try_recv()) {
    if (Clock::now() > req->deadline) {
      // The connection has answered with a time-out already; running it now would
      // apply it behind the agent's back (and twice if it retries).
      ui::log::warn(kTarget, "dropped control request `" + req->method + "`: its caller stopped waiting");
      continue;
    }
    // Without an answer, the reply has been moved elsewhere and must not be used here.
    if (auto answer = handle(app, window, req->method, *req->params, req->reply)) req->reply.send(*answer);
  }
  app.control = std::move(rx);
  // Queued input is fed in by later frames, so another frame is asked for.
  if (!app.synthetic.empty() && window) window->request_repaint();
}

// Encodes the image as PNG and either writes it to the path or, without one, returns it as Base64
// text. Both ways the result gives width and height.
Json save_image(const platform::Image& image, const std::optional<std::string>& path) {
  std::size_t w = image.width > 0 ? static_cast<std::size_t>(image.width) : 0;
  std::size_t h = image.height > 0 ? static_cast<std::size_t>(image.height) : 0;
  // The zero tests come first because h is a divisor, and the division shows that w * 4 * h cannot
  // overflow before it is computed. A 2 by 3 image must hold exactly 24 bytes.
  if (w == 0 || h == 0 || w > SIZE_MAX / 4 / h || image.rgba.size() != w * 4 * h) return err("bad image");
  auto png = platform::encode_png(image);
  if (!png) return err(png.error());
  Json result = {{"height", image.height}, {"width", image.width}};
  if (!path) {
    result["base64"] = base64(*png);
    return ok(result);
  }
  std::FILE* f = std::fopen(path->c_str(), "wb");
  if (!f) return err(std::strerror(errno));
  bool written = std::fwrite(png->data(), 1, png->size(), f) == png->size();
  // Kept at once because fclose may overwrite errno.
  int saved_errno = errno;
  // Buffered bytes can fail to reach the disk as late as fclose, so its result counts too. If the
  // write had already failed, the first error is the one reported.
  if (std::fclose(f) != 0 && written) {
    written = false;
    saved_errno = errno;
  }
  if (!written) return err(std::strerror(saved_errno));
  result["path"] = *path;
  return ok(result);
}

void issue_screenshots(Shots& shots, double now, platform::Window& window) {
  // The frame that handled the request counts as the first; the image is asked for in
  // the third at the earliest, so input queued with it has been delivered.
  for (std::uint64_t n : lists::due_screenshots(shots.issue, now)) window.request_screenshot(n);
  // While a capture is outstanding, frames are kept coming about every 16 ms even if nothing else
  // changes.
  if (!shots.empty()) window.request_repaint_after(std::chrono::milliseconds(16));
}

// Matches the images the window has ready to their waiting requests, answers those, then times out
// the rest.
void collect_screenshots(SheetApp& app, platform::Window& window) {
  if (app.shots.pending.empty()) return;
  for (auto& [number, image] : window.take_screenshots()) {
    auto p = std::find_if(app.shots.pending.begin(), app.shots.pending.end(),
                          [&](const Shots::Pending& x) { return x.number == number; });
    // No request waits for this number any more, for instance after a time-out, so the image is
    // dropped.
    if (p == app.shots.pending.end()) continue;
    p->reply.send(save_image(image, p->path));
    app.shots.pending.erase(p);
  }
  // Done after the matching, so an image that has just arrived is delivered even if its deadline
  // has passed.
  lists::time_out_screenshots(app.shots.pending, now_ms());
}

}  // namespace ui::control
