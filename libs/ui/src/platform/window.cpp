#include "ui/platform/window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <spawn.h>
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <sstream>

#include "core/text.h"
#include "ui/log.h"
#include "ui/platform/shaping.h"
#include "ui/platform/texture.h"
#include "clipboard_read.h"
#include "keymap_watch.h"

extern char** environ;

namespace ui::platform {

struct Waker::State {
  std::atomic<bool> woken{false};
  std::atomic<bool> alive{true};
  std::mutex mu;  // held while posting, so the loop's end cannot race a post
};

void Waker::wake() const {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  if (!state_->alive.load()) return;
  state_->woken.store(true);
  glfwPostEmptyEvent();
}

struct Window::Impl {
  GLFWwindow* win = nullptr;
  ImGuiContext* ctx = nullptr;
  bool backends = false;  // the toolkit's GLFW and OpenGL backends are initialised
  bool close_now = false;
  std::unique_ptr<KeymapWatch> keymap;
  std::unique_ptr<ClipboardRead> clipboard;
  GlAlphaTextures textures;  // the font and glyph textures
  // The last key press that may type, while the character the window system gives right
  // after a press may still come: its key number, whether Shift was held, whether the
  // window system knows the key (one it does not may have been bound for a moment), and
  // where it stands among the arriving events.
  struct Typing {
    int scancode = 0;
    bool shift = false;
    bool unknown_key = false;
    std::size_t at = 0;
    std::optional<std::uint64_t> press;  // the keyboard map watch's name for it
  };
  std::optional<Typing> typing;
  // The key that took back a waiting accent, until its release.
  std::optional<int> accent_taken_by;
  // The text of the last key press came from the recording, not the window system.
  bool typed_for_press = false;
  // When the fonts may give back what no frame drew.
  std::optional<std::chrono::steady_clock::time_point> give_back_at;
};

void Window::settle_silent_press() {
  auto s = std::exchange(impl_->typing, std::nullopt);
  if (!s || !impl_->keymap || s->at > arriving_.events.size()) return;
  // The key was bound for a moment and unbound before its press was read, or it ends a
  // dead key's wait: what it typed is the keyboard map watch's to say.
  auto text = impl_->keymap->typed_silently(s->press, s->scancode, s->shift, s->unknown_key);
  if (!text || text->empty()) return;
  arriving_.events.insert(arriving_.events.begin() + static_cast<std::ptrdiff_t>(s->at), TextEvent{std::move(*text)});
}

void Window::poll_events() {
  glfwPollEvents();
  settle_silent_press();
  if (impl_->keymap) impl_->keymap->drain();
}

namespace {

constexpr const char* kWindowLog = "tallymor::ui::platform";
// The share of a frame (of about 16 ms) that opening faces for new characters may take.
constexpr double kFaceSearchShareMs = 4;

Window* owner(GLFWwindow* w) { return static_cast<Window*>(glfwGetWindowUserPointer(w)); }

// The glyph cache's pages: TALLYMOR_GLYPH_PAGES="SIDExCOUNT" sets their side and how many
// may be kept (a small cache shows eviction at work).
GlyphCache::Limits glyph_limits() {
  GlyphCache::Limits limits;
  const char* v = std::getenv("TALLYMOR_GLYPH_PAGES");
  int side = 0, count = 0;
  if (v && std::sscanf(v, "%dx%d", &side, &count) == 2 && side >= 64 && count >= 1) {
    limits.page_side = side;
    limits.max_pages = count;
  }
  return limits;
}

}  // namespace

std::expected<void, std::string> open_with_desktop(const std::string& url, std::function<void(int status)> ended) {
  if (url.starts_with("-")) return std::unexpected(std::string("a target beginning with \"-\" is not opened"));
  // The opener may take its time; it is reaped off the main thread so no zombie is left.
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  auto reap = [pid, ended = std::move(ended)] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (ended) ended(status);
  };
  try {
    std::thread(reap).detach();
  } catch (...) {
    reap();
  }
  return {};
}

namespace {
// What the toolkit's own fields paste: the clipboard as last read for a paste, or as the
// program last set it. The toolkit asks while a frame is built and cannot wait for the
// clipboard's owner; its Ctrl+V reaches it only after the window read the clipboard.
std::shared_ptr<const std::string>& toolkit_clipboard() {
  static std::shared_ptr<const std::string> text;
  return text;
}
// What this program last put on the clipboard: a paste while it still owns the clipboard
// takes it from here, never from its own answer through the X server and the frame loop.
struct OwnClipboard {
  std::string text;
  unsigned long owner = 0;  // the X window that holds it for us
};
OwnClipboard& own_clipboard() {
  static OwnClipboard own;
  return own;
}
const char* toolkit_get_clipboard(void*) { return toolkit_clipboard() ? toolkit_clipboard()->c_str() : ""; }
void toolkit_set_clipboard(void*, const char* text) { set_clipboard_text(text ? text : ""); }
// How long a paste waits for the clipboard's owner before it gives up.
constexpr std::chrono::milliseconds kClipboardPatience{1000};
}  // namespace

void set_clipboard_text(const std::string& text) {
  toolkit_clipboard() = std::make_shared<const std::string>(text);
  glfwSetClipboardString(nullptr, text.c_str());
  own_clipboard() = {text, clipboard_owner_now()};
}

double ms_since_process_start() {
  std::ifstream f("/proc/self/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto paren = all.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream rest(all.substr(paren + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  // Field 3 is the state; the start time is field 22.
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) start_ticks = std::stoull(field);
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  double now_ms = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
  double start_ms = static_cast<double>(start_ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return now_ms - start_ms;
}

Window::Window() : impl_(std::make_unique<Impl>()), wake_(std::make_shared<Waker::State>()) {}

Window::~Window() {
  if (FontAtlas::current() == &fonts_) FontAtlas::set_current(nullptr);
  {
    std::lock_guard lock(wake_->mu);
    wake_->alive.store(false);
  }
  if (impl_->backends) search_faces_aside(nullptr, 0);
  if (impl_->backends) {
    fonts_.use_textures(nullptr);  // while their context lives
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
  }
  if (impl_->ctx) ImGui::DestroyContext(impl_->ctx);
  impl_->keymap.reset();  // it hooks the window system's connection, closed next
  if (impl_->win) glfwDestroyWindow(impl_->win);
  glfwTerminate();
}

namespace {

std::mutex g_glfw_error_mu;
std::string g_glfw_error;  // the last error GLFW reported, for the start-up failure

// A display server that is still starting (a virtual one under CI, a session at login)
// refuses connections for a moment: initialisation is retried for a few seconds while a
// display is named at all.
bool init_glfw_waiting(std::string& why) {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  const bool named = (x && *x) || (wl && *wl);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(named ? 8 : 0);
  while (true) {
    if (glfwInit()) return true;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::lock_guard lock(g_glfw_error_mu);
  why = named ? "could not initialise GLFW (is there a display?): " + (g_glfw_error.empty() ? "no reason given" : g_glfw_error)
              : "could not initialise GLFW (is there a display?): neither DISPLAY nor WAYLAND_DISPLAY is set";
  return false;
}

#if defined(__SANITIZE_ADDRESS__)
// The leak checker looks at exit, after glfwTerminate has unloaded the GL driver: whatever
// the driver's globals held would then be unreachable, reported as leaks of an unknown
// module. Every module loaded once the context exists stays loaded instead.
void keep_modules_loaded() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) -> int {
        if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
        return 0;
      },
      &names);
  for (const std::string& name : names) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#endif

}  // namespace

std::expected<std::unique_ptr<Window>, std::string> Window::create(const WindowDesc& desc) {
  glfwSetErrorCallback([](int code, const char* text) {
    ui::log::warn(kWindowLog, "GLFW error " + std::to_string(code) + ": " + text);
    std::lock_guard lock(g_glfw_error_mu);
    g_glfw_error = text ? text : "";
  });
  // The toolkit's context and font atlas need no window: they are built while the
  // window system and the GL driver start, which takes most of the start-up time.
  ImGuiContext* ctx = nullptr;
  std::unique_ptr<Window> w(new Window());
  std::thread fonts([&ctx, &desc, atlas = &w->fonts_] {
    IMGUI_CHECKVERSION();
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // settings live in ui.json only
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    auto start = std::chrono::steady_clock::now();
    if (desc.fonts) atlas->install(desc.fonts());
    for (const auto& f : desc.font_sizes) atlas->want(f.family, f.size);
    if (desc.font_sizes.empty()) atlas->want(FontDefinitions::kProportional, desc.font_size);
    atlas->build();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ui::log::info(kWindowLog, "fonts ready in " + std::to_string(static_cast<long long>(ms)) + " ms (atlas " +
                               std::to_string(static_cast<long long>(atlas->last_build_ms())) + " ms)");
    ImGui::StyleColorsLight();
  });
  auto fail = [&](const char* why) -> std::expected<std::unique_ptr<Window>, std::string> {
    fonts.join();
    w->impl_->ctx = ctx;
    return std::unexpected(std::string(why));
  };
  if (std::string why; !init_glfw_waiting(why)) return fail(why.c_str());
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* win = glfwCreateWindow(desc.width, desc.height, desc.title.c_str(), nullptr, nullptr);
  if (!win) return fail("could not create the window with an OpenGL 3.3 context");
  w->impl_->win = win;
  glfwSetWindowUserPointer(win, w.get());
  glfwSetWindowSizeLimits(win, desc.min_width, desc.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (desc.icon && desc.icon->width > 0) {
    GLFWimage img{desc.icon->width, desc.icon->height, const_cast<unsigned char*>(desc.icon->rgba.data())};
    glfwSetWindowIcon(win, 1, &img);
  }
  glfwMakeContextCurrent(win);
  glfwSwapInterval(1);
#if defined(__SANITIZE_ADDRESS__)
  keep_modules_loaded();
#endif

  fonts.join();
  w->impl_->ctx = ctx;
  FontAtlas::set_current(&w->fonts_);
  ImGui_ImplGlfw_InitForOpenGL(win, false);
  ImGui_ImplOpenGL3_Init("#version 150");
  // The renderer's shader and buffers; the font texture is the atlas's own, of one byte a pixel.
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  w->fonts_.use_textures(&w->impl_->textures, glyph_limits());
  w->impl_->backends = true;
  w->impl_->clipboard = std::make_unique<ClipboardRead>([wake = w->waker()] { wake.wake(); });
  ImGuiIO& toolkit_io = ImGui::GetIO();
  toolkit_io.GetClipboardTextFn = toolkit_get_clipboard;
  toolkit_io.SetClipboardTextFn = toolkit_set_clipboard;
  // Faces for characters the window's fonts lack are searched for beside the frames.
  search_faces_aside([wake = w->waker()] { wake.wake(); }, kFaceSearchShareMs);

  w->impl_->keymap = KeymapWatch::start();
  // Our callbacks gather the frame's events; the toolkit gets what is left after the frame.
  glfwSetKeyCallback(win, [](GLFWwindow* gw, int key, int scancode, int action, int mods) {
    Window* self = owner(gw);
    self->settle_silent_press();
    // The keypad's Enter is Enter wherever Enter acts.
    if (key == GLFW_KEY_KP_ENTER) key = GLFW_KEY_ENTER;
    bool press = action != GLFW_RELEASE;
    self->impl_->typed_for_press = false;
    // BackSpace and Escape while a dead key's accent waits take back the accent alone:
    // neither reaches the field, nor does its release.
    if (press && (key == GLFW_KEY_BACKSPACE || key == GLFW_KEY_ESCAPE) && (mods & ~kModShift) == 0 &&
        self->impl_->keymap && self->impl_->keymap->cancel_accent()) {
      self->impl_->keymap->pressed(scancode);  // claimed in order, as every press is
      self->impl_->accent_taken_by = key;
      return;
    }
    if (self->impl_->accent_taken_by == key) {
      if (!press) self->impl_->accent_taken_by.reset();
      return;
    }
    KeyEvent k{key, mods, press, action == GLFW_REPEAT};
    if (key >= 0 && key < kToolkitKeys) self->held_keys_[static_cast<std::size_t>(key)] = press;
    self->held_mods_ = mods_after(k, self->held_keys_);
    self->arriving_.push(k);
    const auto named = press && self->impl_->keymap ? self->impl_->keymap->pressed(scancode) : std::nullopt;
    if (press && (mods & (kModCtrl | kModAlt | kModSuper)) == 0)
      self->impl_->typing = Impl::Typing{scancode, (mods & kModShift) != 0,
                                         action == GLFW_PRESS && key == GLFW_KEY_UNKNOWN, self->arriving_.events.size(),
                                         named};
    int primary = mods & ~kModShift;
    if (press && primary == kModCtrl) {
      if (key == GLFW_KEY_C) self->arriving_.push(CopyEvent{});
      if (key == GLFW_KEY_X) self->arriving_.push(CutEvent{});
      if (key == GLFW_KEY_V) self->arriving_.push(PasteEvent{{}, true});
    }
  });
  glfwSetCharCallback(win, [](GLFWwindow* gw, unsigned int c) {
    Window* self = owner(gw);
    // The window system looked the character up in the keyboard map as it is now, which
    // a typing program may have rebound since the press; the recording says what the key
    // was bound to when it went down.
    if (auto t = std::exchange(self->impl_->typing, std::nullopt); t && self->impl_->keymap)
      if (auto typed = self->impl_->keymap->typed(t->press, t->scancode)) {
        if (!typed->empty()) self->arriving_.push(TextEvent{std::move(*typed)});
        self->impl_->typed_for_press = true;
        return;
      }
    // The rest of the window system's text for a press whose text was replaced (its input
    // method composed the accent the recording composed too).
    if (self->impl_->typed_for_press) return;
    std::string s;
    core::text::append_utf8(s, static_cast<char32_t>(c));
    self->arriving_.push(TextEvent{std::move(s)});
  });
  glfwSetCursorPosCallback(win, [](GLFWwindow* gw, double x, double y) {
    owner(gw)->settle_silent_press();
    const Vec2 at{static_cast<float>(x), static_cast<float>(y)};
    owner(gw)->pointer_seen_ = at;
    owner(gw)->arriving_.push(PointerMoved{at.x, at.y});
  });
  glfwSetMouseButtonCallback(win, [](GLFWwindow* gw, int button, int action, int mods) {
    Window* self = owner(gw);
    self->settle_silent_press();
    // Where the last move put the pointer (the window system reports entering the window
    // as a move too); asked of the server only before any move came.
    if (!self->pointer_seen_) {
      double x = 0, y = 0;
      glfwGetCursorPos(gw, &x, &y);
      self->pointer_seen_ = Vec2{static_cast<float>(x), static_cast<float>(y)};
    }
    self->arriving_.push(PointerButton{button, action == GLFW_PRESS, mods, self->pointer_seen_->x, self->pointer_seen_->y});
  });
  glfwSetScrollCallback(win, [](GLFWwindow* gw, double dx, double dy) {
    owner(gw)->settle_silent_press();
    // Ctrl comes from the key events seen so far, as everything else does.
    if ((owner(gw)->held_mods_ & kModCtrl) != 0 && dy != 0) {
      owner(gw)->arriving_.push(ScrollEvent{0, 0, static_cast<float>(std::pow(1.1, dy))});
      return;
    }
    owner(gw)->arriving_.push(ScrollEvent{static_cast<float>(dx), static_cast<float>(dy)});
  });
  glfwSetWindowFocusCallback(win, [](GLFWwindow* gw, int focused) {
    owner(gw)->settle_silent_press();
    Window* self = owner(gw);
    // Keys let go while the window had no focus send no release.
    if (!focused) {
      self->held_keys_.reset();
      self->held_mods_ = 0;
    }
    self->arriving_.push(FocusEvent{focused != 0});
  });
  glfwSetCursorEnterCallback(win, ImGui_ImplGlfw_CursorEnterCallback);
  glfwSetDropCallback(win, [](GLFWwindow* gw, int count, const char** paths) {
    for (int i = 0; i < count; ++i) owner(gw)->arriving_.dropped_files.emplace_back(paths[i] ? paths[i] : "");
  });
  glfwSetWindowRefreshCallback(win, [](GLFWwindow* gw) { owner(gw)->request_repaint(); });
  glfwSetFramebufferSizeCallback(win, [](GLFWwindow* gw, int, int) { owner(gw)->request_repaint(); });
  return w;
}

void Window::request_repaint_after(std::chrono::milliseconds delay) {
  auto at = std::chrono::steady_clock::now() + delay;
  if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
}

void Window::close() { impl_->close_now = true; }

void Window::set_title(const std::string& title) { output_.title = title; }

void Window::focus() {
  glfwShowWindow(impl_->win);
  glfwFocusWindow(impl_->win);
}

void Window::set_size(int width, int height) {
  auto [w, h] = largest_size();
  glfwSetWindowSize(impl_->win, std::clamp(width, 1, w), std::clamp(height, 1, h));
}

std::pair<int, int> Window::largest_size() const {
  GLint texture = 0, viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  // Points to pixels: a content scale above 1 leaves fewer points.
  int ww = 0, wh = 0, fw = 0, fh = 0;
  glfwGetWindowSize(impl_->win, &ww, &wh);
  glfwGetFramebufferSize(impl_->win, &fw, &fh);
  const double sx = ww > 0 && fw > ww ? double(fw) / ww : 1, sy = wh > 0 && fh > wh ? double(fh) / wh : 1;
  // Nor more than twice the screen: a software driver takes minutes for each frame of a
  // window the GL limits still allow (16384 square).
  int screen_w = 0, screen_h = 0;
  if (GLFWmonitor* m = glfwGetPrimaryMonitor())
    if (const GLFWvidmode* mode = glfwGetVideoMode(m)) screen_w = 2 * mode->width, screen_h = 2 * mode->height;
  auto side = [](GLint a, GLint b, int screen, double scale) {
    int px = 32767;
    if (a > 0) px = std::min(px, int(a));
    if (b > 0) px = std::min(px, int(b));
    if (screen > 0) px = std::min(px, screen);
    return std::max(1, static_cast<int>(px / scale));
  };
  return {side(texture, viewport[0], screen_w, sx), side(texture, viewport[1], screen_h, sy)};
}

Vec2 Window::size() const {
  int w = 0, h = 0;
  glfwGetWindowSize(impl_->win, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

void Window::request_screenshot(std::uint64_t number) { shots_wanted_.push_back(number); }

std::vector<std::pair<std::uint64_t, Image>> Window::take_screenshots() {
  auto out = std::move(shots_taken_);
  shots_taken_.clear();
  return out;
}

void Window::defer_to_next_frame() {
  // Text the toolkit has not been shown yet (it is shown a key a frame) goes before any
  // Enter or click that follows it, which a dialog reads from the frame's own events.
  const std::size_t cut =
      std::min({button_reversal(input_.arrived), button_then_move(input_.arrived),
                text_then_command(input_.arrived, toolkit_input_.holds_text()), command_then_more(input_.arrived)});
  if (cut == input_.arrived.size()) return;
  hold_from(cut);
  held_over_ = true;
  repaint_ = true;
}

void Window::hold_from(std::size_t cut) {
  std::vector<Event> later(input_.arrived.begin() + static_cast<std::ptrdiff_t>(cut), input_.arrived.end());
  input_.arrived.resize(cut);
  // The events not taken yet (the hook may have taken some) are the last of the frame's.
  std::vector<Event> back;
  auto e = input_.events.end();
  for (auto l = later.rbegin(); l != later.rend() && e != input_.events.begin(); ++l)
    if (*(e - 1) == *l) {
      --e;
      back.push_back(std::move(*e));
    }
  input_.events.erase(e, input_.events.end());
  std::reverse(back.begin(), back.end());
  arriving_.events.insert(arriving_.events.begin(), std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
}

void Window::read_clipboard_for_pastes() {
  // A paste's chord never shares a frame with a copy before it (a press after a command
  // waits for the next frame), so the frames before this one applied those copies and the
  // clipboard holds what they copied; the read is asked only now.
  auto wants_clipboard = [](const Event& e) {
    const auto* p = std::get_if<PasteEvent>(&e);
    return p && p->from_clipboard;
  };
  const auto first = std::ranges::find_if(input_.arrived, wants_clipboard);
  paste_held_ = false;
  if (first == input_.arrived.end() || !impl_->clipboard) {
    paste_ticket_.reset();
    return;
  }
  std::optional<ClipboardAnswer> answer;
  if (!paste_ticket_ && still_owns_clipboard(own_clipboard().owner)) {
    answer = ClipboardContent{own_clipboard().text, std::nullopt};
  } else {
    if (!paste_ticket_) paste_ticket_ = impl_->clipboard->ask(kClipboardPatience);
    answer = impl_->clipboard->take(*paste_ticket_);
  }
  if (!answer) {
    // The chord's key press waits with its paste: the toolkit's own fields read the
    // clipboard when they see it.
    std::size_t cut = static_cast<std::size_t>(first - input_.arrived.begin());
    if (cut > 0)
      if (const auto* k = std::get_if<KeyEvent>(&input_.arrived[cut - 1]); k && k->pressed && k->key == key::kV) --cut;
    hold_from(cut);
    paste_held_ = true;
    return;
  }
  paste_ticket_.reset();
  if (!*answer) {
    // Nothing changes: the pastes go, and the interface says why.
    paste_failure_ = answer->error();
    ui::log::warn(kWindowLog, "paste: " + answer->error());
    std::erase_if(input_.events, wants_clipboard);
    std::erase_if(input_.arrived, wants_clipboard);
    return;
  }
  // A long text is copied as few times as may be: the toolkit shares the one read.
  auto text = std::make_shared<const std::string>(std::move((*answer)->text));
  toolkit_clipboard() = text;
  auto fill = [&](std::vector<Event>& events) {
    for (Event& e : events)
      if (wants_clipboard(e)) e = PasteEvent{*text, false, (*answer)->html};
  };
  // Both lists, which are matched by equality later.
  fill(input_.events);
  fill(input_.arrived);
}

void Window::apply_toolkit_step() {
  // The toolkit's input changes here only, before NewFrame: the modifier flags it checks
  // against each other at the end of the frame cannot change while the frame is built.
  ImGuiIO& io = ImGui::GetIO();
  ToolkitStep step = toolkit_input_.next_step();
  const ToolkitInput& in = toolkit_input_.state();
  for (int k = 0; k < kToolkitKeys && k < static_cast<int>(IM_ARRAYSIZE(io.KeysDown)); ++k)
    io.KeysDown[k] = in.keys[static_cast<std::size_t>(k)];
  io.KeyShift = (in.mods & kModShift) != 0;
  io.KeyCtrl = (in.mods & kModCtrl) != 0;
  io.KeyAlt = (in.mods & kModAlt) != 0;
  io.KeySuper = (in.mods & kModSuper) != 0;
  for (char32_t c : step.chars) io.AddInputCharacter(static_cast<unsigned int>(c));
  io.MouseWheelH += step.wheel_x;
  io.MouseWheel += step.wheel_y;
}

void Window::write_toolkit_pointer() {
  // After the backend's NewFrame, which reads the desktop's own button and cursor state:
  // the toolkit follows the queue instead, synthetic input included.
  ImGuiIO& io = ImGui::GetIO();
  const ToolkitInput& in = toolkit_input_.state();
  for (int b = 0; b < kToolkitButtons && b < static_cast<int>(IM_ARRAYSIZE(io.MouseDown)); ++b)
    io.MouseDown[b] = in.buttons[static_cast<std::size_t>(b)];
  if (in.pointer) io.MousePos = ImVec2(in.pointer->x, in.pointer->y);
}

void Window::apply_output() {
  if (output_.copied_text) set_clipboard_text(*output_.copied_text);
  for (const auto& url : output_.take_urls())
    if (auto r = open_with_desktop(url); !r) ui::log::warn(kWindowLog, "xdg-open " + url + ": " + r.error());
  for (auto c : output_.commands) {
    switch (c) {
      case WindowCommand::Maximize: glfwMaximizeWindow(impl_->win); break;
      case WindowCommand::Restore: glfwRestoreWindow(impl_->win); break;
      case WindowCommand::Close: impl_->close_now = true; break;
      case WindowCommand::StartDrag: break;  // the window manager's own title bar moves the window
    }
  }
  if (output_.title) glfwSetWindowTitle(impl_->win, output_.title->c_str());
  output_.clear();
}

void Window::frame(WindowApp& app) {
  GLFWwindow* w = impl_->win;
  input_.clear();
  for (auto& e : arriving_.events) input_.push(std::move(e));
  input_.dropped_files = std::move(arriving_.dropped_files);
  input_.held_over = std::exchange(held_over_, false);
  arriving_.clear();

  app.raw_input_hook(*this, input_);
  defer_to_next_frame();
  read_clipboard_for_pastes();
  // Synthetic batches the hook appended count as input too, and so does a step of the
  // toolkit's queue.
  const bool had_input = !input_.arrived.empty() || !input_.dropped_files.empty() || !toolkit_input_.empty();
  // Sizes and interface texts met in the last frame join the toolkit's atlas, and
  // characters its widgets showed join its fonts, before this frame starts.
  if (fonts_.build_pending()) fonts_.build();
  fonts_.begin_frame();
  apply_toolkit_step();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  write_toolkit_pointer();
  ImGui::NewFrame();
  app.logic(*this);
  app.ui(*this);
  overlay_.emit(ImGui::GetForegroundDrawList());
  overlay_.clear();

  // What no widget took is queued for the toolkit, which is shown it from the next frame.
  toolkit_input_.push(toolkit_share(input_.arrived, input_.take_all()));
  input_.clear();
  if (!toolkit_input_.empty()) repaint_ = true;
  apply_output();

  ImGui::Render();
  fonts_.count_fallback_marks(ImGui::GetDrawData());
  fonts_.flush();  // the glyphs this frame placed, before it is drawn
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(w, &fw, &fh);
  glViewport(0, 0, fw, fh);
  Color cc = app.clear_color();
  glClearColor(cc.r / 255.f, cc.g / 255.f, cc.b / 255.f, cc.a / 255.f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

  if (!shots_wanted_.empty() && fw > 0 && fh > 0) {
    Image img;
    img.width = fw;
    img.height = fh;
    img.rgba.resize(static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh) * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    // OpenGL rows run bottom to top.
    std::size_t row = static_cast<std::size_t>(fw) * 4;
    for (int y = 0; y < fh / 2; ++y)
      std::swap_ranges(img.rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)),
                       img.rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y + 1)),
                       img.rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(fh - 1 - y)));
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;  // the window is opaque on screen
    for (auto n : shots_wanted_) shots_taken_.emplace_back(n, img);
    shots_wanted_.clear();
    repaint_ = true;
  }
  glfwSwapBuffers(w);
  ++frame_;
  if (!first_frame_ms_) {
    first_frame_ms_ = ms_since_process_start();
    ui::log::info(kWindowLog, "first frame shown " + std::to_string(static_cast<long long>(*first_frame_ms_)) +
                               " ms after start");
  }
  if (fonts_.frame_pending()) repaint_ = true;
  const auto due = fonts_.give_back_idle();
  impl_->give_back_at = due ? std::optional(std::chrono::steady_clock::now() + *due) : std::nullopt;
  // The toolkit settles hover and layout over a couple of frames after input.
  if (had_input)
    settle_frames_ = 2;
  else if (settle_frames_ > 0)
    --settle_frames_;
}

std::expected<void, std::string> Window::run(WindowApp& app) {
  GLFWwindow* w = impl_->win;
  while (true) {
    if (glfwWindowShouldClose(w)) {
      // What was typed before the close is applied first (a key a frame reaches the
      // toolkit), so the close sees every entry and change it brought.
      const bool pending = !arriving_.empty() || !toolkit_input_.empty();
      if (pending && closing_frames_ < kCloseFrames) {
        ++closing_frames_;
        frame(app);
        if (impl_->close_now) break;
        poll_events();
        continue;
      }
      closing_frames_ = 0;
      glfwSetWindowShouldClose(w, GLFW_FALSE);
      if (app.close_requested(*this)) break;
      repaint_ = true;
    }
    if (impl_->close_now) break;
    if (wake_->woken.exchange(false)) repaint_ = true;
    // Faces and glyphs no frame drew go back without a frame of their own.
    if (impl_->give_back_at && std::chrono::steady_clock::now() >= *impl_->give_back_at) {
      const auto due = fonts_.give_back_idle();
      impl_->give_back_at = due ? std::optional(std::chrono::steady_clock::now() + *due) : std::nullopt;
    }
    if (repaint_at_ && std::chrono::steady_clock::now() >= *repaint_at_) {
      repaint_at_.reset();
      repaint_ = true;
    }
    // Input held back for the clipboard's owner waits for its answer, which wakes the loop.
    bool input = (!arriving_.empty() && !paste_held_) || !arriving_.dropped_files.empty() || !toolkit_input_.empty();
    if (repaint_ || settle_frames_ > 0 || input) {
      repaint_ = false;
      frame(app);
      if (impl_->close_now) break;
      poll_events();
      continue;
    }
    // Nothing to draw: sleep until input, a wake-up or the next timed repaint. The
    // driver's own window events also end the wait, so the checks above decide again.
    std::optional<std::chrono::steady_clock::time_point> wake_at = repaint_at_;
    if (impl_->give_back_at && (!wake_at || *impl_->give_back_at < *wake_at)) wake_at = impl_->give_back_at;
    if (wake_at) {
      double secs = std::chrono::duration<double>(*wake_at - std::chrono::steady_clock::now()).count();
      glfwWaitEventsTimeout(std::max(secs, 0.0));
    } else {
      glfwWaitEvents();
    }
    settle_silent_press();
  }
  app.on_exit(*this);
  return {};
}

}  // namespace ui::platform
