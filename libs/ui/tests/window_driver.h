#pragma once
// Runs the app in a real window under a virtual display for the window tests: a script
// of steps drives it, and the window closes once the script is done and the
// screenshots asked for have come.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform/image.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/theme.h"

namespace window_driver {

// The fonts most window tests bake: the interface, its bold, the formula font and cells.
inline const std::vector<ui::platform::FontRef> kFonts = {{"ui", 13}, {"ui-bold", 18}, {"mono", 12}, {"cell", 14}};

// A window of the given size with the English interface fonts; null when no display.
inline std::unique_ptr<ui::platform::Window> open_window(std::string title, int width, int height,
                                                         std::vector<ui::platform::FontRef> fonts = kFonts) {
  ui::platform::WindowDesc desc;
  desc.title = std::move(title);
  desc.width = width;
  desc.height = height;
  desc.fonts = [] {
    return std::make_shared<const ui::platform::FontDefinitions>(
        ui::theme::font_definitions_with(ui::i18n::Language::En, {}));
  };
  desc.font_sizes = std::move(fonts);
  auto w = ui::platform::Window::create(desc);
  return w ? std::move(*w) : nullptr;
}

struct Driver : ui::platform::WindowApp {
  ui::SheetApp& app;
  // Steps run before each frame's logic, one a frame, with that frame's input.
  std::vector<std::function<void(ui::platform::FrameInput&)>> steps;
  std::size_t at = 0;
  // Steps run after the interface of every second frame, so the toolkit sees a key and
  // then its release settle; when given, the window closes after the last of them.
  std::vector<std::function<void()>> frame_steps;
  std::size_t next = 0;
  std::map<int, ui::platform::Image> shots;  // by screenshot number
  std::size_t shots_wanted = 0;
  std::optional<ui::platform::Image> shot;  // the last one taken
  bool want_shot = false;

  explicit Driver(ui::SheetApp& a) : app(a) {}
  void raw_input_hook(ui::platform::Window&, ui::platform::FrameInput& in) override {
    if (at < steps.size()) steps[at++](in);
    app.raw_input_hook(in);
  }
  void logic(ui::platform::Window& w) override { app.logic(w); }
  void ui(ui::platform::Window& w) override {
    app.ui(w);
    if (!frame_steps.empty()) {
      // Frame steps take their own screenshots.
      if (w.frame() % 2 == 0) {
        if (next < frame_steps.size())
          frame_steps[next++]();
        else
          w.close();
      }
    } else {
      for (auto& [n, img] : w.take_screenshots()) {
        shot = img;
        shots.insert_or_assign(static_cast<int>(n), std::move(img));
      }
      if (at >= steps.size() && shots.size() >= shots_wanted && (!want_shot || shot)) w.close();
    }
    w.request_repaint();
  }
};

}  // namespace window_driver
