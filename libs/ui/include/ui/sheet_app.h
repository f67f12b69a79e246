#pragma once
// The main window's interface object: the engine session, the host services, the
// interface settings and what the window shows besides the workbook (message box,
// toast, notice). Everything that changes a document goes through `run`.
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/session.h"
#include "ui/control.h"
#include "ui/desktop_theme.h"
#include "ui/platform/events.h"
#include "ui/ui_state.h"

namespace ui::platform {
class FontAtlas;
class Window;
}

namespace ui {

// What the desktop gives the interface; an empty function is a service the host lacks.
struct Services {
  std::function<std::optional<std::string>()> pick_open;
  std::function<std::optional<std::string>(const std::string& suggested_name)> pick_save;
  std::function<std::optional<std::string>()> pick_picture;
  std::function<void(std::shared_ptr<std::pair<std::mutex, std::vector<std::string>>> chosen)> request_picture;
  std::function<void(const std::string& address)> open_external;
  std::function<std::expected<void, std::string>(const std::string& html, const std::string& text)> set_clipboard_html;
  std::function<std::optional<std::string>()> get_clipboard_html;
  std::function<void(const std::string& file_name, std::span<const std::uint8_t> bytes)> download;
  std::function<void()> request_open;
  std::function<void(std::span<const std::uint8_t> pdf)> print_pdf;
  // Files loaded in the background: (name, bytes).
  std::shared_ptr<std::pair<std::mutex, std::vector<std::pair<std::string, std::vector<std::uint8_t>>>>> pending_loads;
};

// Workbook links open at once only for web and mail addresses; anything else is
// confirmed first, since a link may name any program or file.
bool link_opens_without_asking(std::string_view target) noexcept;

struct Notice {
  std::string text;
  bool warning = false;
  std::optional<std::pair<std::string, std::string>> action;  // button label, dialog id
};

struct MessageBox {
  std::string title;
  std::string text;
  // Asks whether to quit and drop unsaved changes ("Discard" / "Cancel").
  bool confirm_quit = false;
  // Asks before a link is handed to the desktop ("Open" / "Cancel").
  std::optional<std::string> confirm_open;
};

// The text after the command prefix of an engine error (after the first "`: ").
std::string clean_error(std::string_view text);

class SheetApp {
 public:
  SheetApp(engine::Session session, Services services);

  engine::Session session;
  Services services;
  UiState state;
  desktop_theme::DesktopTheme desktop_theme;
  std::optional<control::RequestReceiver> control;
  control::Shots shots;
  std::optional<Notice> notice;
  std::optional<MessageBox> message;
  std::optional<std::pair<std::string, double>> toast;  // text, raised at (ms since the epoch)
  std::uint8_t status_mode = 0;
  // Set once quitting is decided; the window closes at the end of the frame.
  bool quit = false;
  // The language the installed font definitions were built for, when any were.
  std::optional<i18n::Language> fonts_language;
  // Input batches queued by the control channel, one appended to each frame's input.
  std::deque<std::vector<platform::Event>> synthetic;

  // The interface's command runner: interface-level identifiers here, the rest to the engine.
  std::expected<nlohmann::json, std::string> run(std::string_view id, const nlohmann::json& params);
  void run_or_alert(std::string_view id, const nlohmann::json& params);
  void alert(std::string_view text);
  void open_path(const std::string& path);
  // Carries out what the engine's commands left for the interface.
  void after_engine();

  // Titles of the documents with unsaved changes.
  std::vector<std::string> modified_documents() const;
  // Quits unless documents have unsaved changes and `force` is off; then asks the user
  // (message box) and fails with a message an agent can act on.
  std::expected<void, std::string> request_quit(bool force);

  void raw_input_hook(platform::FrameInput& input);
  // The window's title: the active document's display title, " — Edited" when changed.
  std::string title() const;
  void logic(platform::Window& window);
  void ui(platform::Window& window);

 private:
  void draw_message_box(platform::Window& window);
  void update_fonts(platform::FontAtlas& atlas);
  bool workbook_fonts_changed();
  bool fonts_ready_ = false;
  std::optional<i18n::Language> language_shown_;
  std::pair<const void*, std::size_t> fonts_key_{nullptr, 0};
  std::vector<std::string> bound_fonts_, fonts_bound_for_;
};

}  // namespace ui
