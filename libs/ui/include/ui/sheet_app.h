#pragma once
// The main window's interface object: the engine session, the host services, the
// interface settings and what the window shows besides the workbook (message box,
// toast, notice). Everything that changes a document goes through `run`.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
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
#include "ui/grid/view.h"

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

// A cell being edited: the buffer, the caret in characters, where it is typed.
struct EditState {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  std::string text;
  std::size_t caret = 0;
  bool formula_bar = false;
  // Begun by typing over the cell ("Enter" mode) rather than editing its content ("Edit").
  bool typed = false;
};

// The open dialog: what agents can read and set; the drawing belongs to the dialog itself.
struct DialogState {
  std::string id;
  std::string title;
  std::string tab;
  std::string search;
  std::shared_ptr<nlohmann::json> values;  // an object keyed by field name
  std::optional<std::string> ok_command;
};

// The scroll position of one sheet in sheet points, past the frozen panes' edge.
struct SheetView {
  float x = 0;
  float y = 0;
  friend bool operator==(const SheetView&, const SheetView&) = default;
};

// Frame timings the inspection reports.
struct FramePerf {
  double frame_ms = 0;
  double grid_ms = 0;
  double fps = 0;
};

// The text after the command prefix of an engine error (after the first "`: ").
std::string clean_error(std::string_view text);

class SheetApp {
 public:
  SheetApp(engine::Session session, Services services);

  // The plain grid's cell size in points.
  static constexpr float kColWidth = 96, kRowHeight = 22;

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
  std::optional<EditState> edit;
  std::optional<DialogState> dialog;
  // The File view's page name while it is open.
  std::optional<std::string> backstage;
  // The grid and its cells area as last drawn: x, y, width, height in points.
  std::optional<std::array<float, 4>> grid_rect, cells_rect;
  std::array<float, 2> window_size{0, 0};
  FramePerf perf;
  std::optional<std::uint64_t> selected_object;
  // Scroll positions by (document id, sheet index); entries of closed documents stay unused.
  std::map<std::pair<std::uint64_t, std::size_t>, SheetView> views;
  // The worksheet view's state between frames.
  grid::GridState grid;

  // The active sheet's scroll position: the one kept here, else the one stored in the sheet.
  SheetView view() const;
  // The same entry for change, made from the stored one; nothing without a document.
  SheetView* view_mut();
  // The position the active sheet's stored top-left cell stands for (0, 0 outside the normal view).
  SheetView saved_view() const;
  // Writes each scrolled sheet's top-left cell into the active workbook before a save.
  void store_view_state();

  // The interface's command runner: interface-level identifiers here, the rest to the engine.
  std::expected<nlohmann::json, std::string> run(std::string_view id, const nlohmann::json& params);
  void run_or_alert(std::string_view id, const nlohmann::json& params);
  void alert(std::string_view text);
  void open_dialog(std::string_view id, const nlohmann::json& args);
  void open_backstage(std::string_view page);
  // Starts editing the active cell: with `text` typed over it, or with its own content.
  void begin_edit(std::optional<std::string> text);
  // Writes the edit into the cell and moves the active cell by (rows, cols); false when
  // the write failed (the message box then says why and the edit stays).
  bool commit_edit(int rows, int cols);
  void cancel_edit();
  // Moves the active cell after an entry: through a selection of several cells, else by the step.
  void move_after_enter(int rows, int cols);
  // "Ready", "Enter" or "Edit".
  std::string_view mode() const;
  void open_path(const std::string& path);
  // What follows a successful open: the recent list and the file's warnings as a notice.
  void after_open(const std::string& path, const nlohmann::json& result);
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
  // Typing over the active cell, F2, and the keys that end an edit.
  void cell_keys(platform::Window& window);
  std::optional<std::chrono::steady_clock::time_point> last_frame_;
  void update_fonts(platform::FontAtlas& atlas);
  bool workbook_fonts_changed();
  bool fonts_ready_ = false;
  std::optional<i18n::Language> language_shown_;
  std::pair<const void*, std::size_t> fonts_key_{nullptr, 0};
  std::vector<std::string> bound_fonts_, fonts_bound_for_;
};

}  // namespace ui
