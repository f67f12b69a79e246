#include "app.h"

#include <unistd.h>

#include <cstdio>

#include "host.h"
#include "json_reader.h"
#include "prefs.h"
#include "ui/control.h"

namespace tallymor {

App::App(ui::SheetApp s, std::shared_ptr<external_events::Inbox> inbox, bool prefs_enabled)
    : sheet(std::move(s)), inbox_(std::move(inbox)), prefs_enabled_(prefs_enabled) {}

void App::raw_input_hook(ui::platform::Window&, ui::platform::FrameInput& input) {
  sheet.raw_input_hook(input);
  auto dropped = std::move(input.dropped_files);
  input.dropped_files.clear();
  for (const auto& p : dropped)
    if (!p.empty() && json_reader::valid_utf8(p)) sheet.open_path(p);
}

void App::logic(ui::platform::Window& window) {
  external_events::poll(*inbox_, sheet);
  sheet.logic(window);
  if (sheet.quit) window.close();
}

void App::ui(ui::platform::Window& window) {
  sheet.ui(window);
  if (sheet.quit) window.close();
}

bool App::close_requested(ui::platform::Window& window) {
  window.request_repaint();
  return sheet.request_quit(false).has_value();
}

void App::on_exit_now() {
  // A picker still open would outlive the program.
  close_pickers();
  if (prefs_enabled_) prefs::save(sheet, config_dir());
  std::fflush(nullptr);
  // The reply to the request that quit is written by a connection's thread, which _exit
  // would end before it is sent on a busy machine.
  (void)ui::control::answers_delivered(std::chrono::seconds(5));
  // Threads of the control server and the watchers never end on their own.
  ::_exit(0);
}

ui::platform::Image app_icon() {
  constexpr int kSize = 64;
  ui::platform::Image img{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4)};
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      std::uint8_t* px = &img.rgba[static_cast<std::size_t>((y * kSize + x) * 4)];
      bool border = x < 4 || y < 4 || x >= kSize - 4 || y >= kSize - 4;
      bool header = y < 18;
      bool grid = (x % 15 == 4) || (y % 12 == 6);
      std::uint8_t r = 255, g = 255, b = 255;
      if (border || header) {
        r = 33, g = 115, b = 70;
      } else if (grid) {
        r = 200, g = 210, b = 204;
      }
      px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
    }
  return img;
}

}  // namespace tallymor
