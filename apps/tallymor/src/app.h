#pragma once
// The window object: passes the window's frame hooks on to the interface object,
// polls the external-events inbox, and writes the settings files when the window closes.
#include <filesystem>
#include <memory>
#include <optional>

#include "external_events.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"

namespace tallymor {

class App final : public ui::platform::WindowApp {
 public:
  App(ui::SheetApp sheet, std::shared_ptr<external_events::Inbox> inbox, bool prefs_enabled);

  void raw_input_hook(ui::platform::Window& window, ui::platform::FrameInput& input) override;
  void logic(ui::platform::Window& window) override;
  void ui(ui::platform::Window& window) override;
  bool close_requested(ui::platform::Window& window) override;
  // Writes ui.json and prefs.json and ends the process with status 0.
  [[noreturn]] void on_exit_now();
  void on_exit(ui::platform::Window&) override { on_exit_now(); }
  ui::platform::Color clear_color() const override { return {8, 8, 8, 180}; }

  ui::SheetApp sheet;

 private:
  std::shared_ptr<external_events::Inbox> inbox_;
  bool prefs_enabled_;
};

// The program's icon, drawn at start-up: a sheet with a green header row.
ui::platform::Image app_icon();

}  // namespace tallymor
