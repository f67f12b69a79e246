#pragma once
// Runs the app in a real window under a virtual display for the window tests: a script
// of steps drives it, and the window closes once the script is done and the
// screenshots asked for have come.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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

// One frame's input, given to the frame it runs in.
using Step = std::function<void(ui::platform::FrameInput&)>;
inline const Step idle = [](ui::platform::FrameInput&) {};

// A key's press and release (with the text it types, when given), in one frame.
inline std::vector<ui::platform::Event> key_events(int code, int mods = 0, const char* text = nullptr) {
  std::vector<ui::platform::Event> batch{ui::platform::KeyEvent{code, mods, true, false}};
  if (text) batch.push_back(ui::platform::TextEvent{text});
  batch.push_back(ui::platform::KeyEvent{code, mods, false, false});
  return batch;
}
inline Step press_key(int code, int mods = 0) {
  return [code, mods](ui::platform::FrameInput& in) {
    for (auto& e : key_events(code, mods)) in.push(std::move(e));
  };
}
// A letter key typing its lower-case letter.
inline Step letter(char c) {
  const std::string text(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return [c, text](ui::platform::FrameInput& in) {
    for (auto& e : key_events(c, 0, text.c_str())) in.push(std::move(e));
  };
}
inline std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// What the last frame drew under `id` among inspected rectangles.
inline std::optional<ui::platform::Rect> find(const std::vector<ui::ribbon::InspectRect>& list, std::string_view id) {
  for (const auto& c : list)
    if (c.label == id) return c.rect;
  return std::nullopt;
}

// A press on a ribbon control (or an open menu's row) found by inspection, `gap` idle
// frames, the release at the same place, and two frames to settle.
inline std::vector<Step> click(ui::SheetApp& app, std::string id, bool row = false, int gap = 0) {
  auto pos = std::make_shared<std::optional<ui::platform::Vec2>>();
  auto press = [&app, id, row, pos](ui::platform::FrameInput& in) {
    auto r = find(row ? app.ribbon_inspect.rows : app.ribbon_inspect.controls, id);
    ASSERT_TRUE(r) << "nothing inspected as " << id;
    *pos = ui::platform::Vec2{(r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2};
    in.push(ui::platform::PointerMoved{(*pos)->x, (*pos)->y});
    in.push(ui::platform::PointerButton{0, true, 0, (*pos)->x, (*pos)->y});
  };
  auto release = [pos](ui::platform::FrameInput& in) {
    if (*pos) in.push(ui::platform::PointerButton{0, false, 0, (*pos)->x, (*pos)->y});
  };
  std::vector<Step> out{press};
  for (int i = 0; i < gap; ++i) out.push_back(idle);
  out.insert(out.end(), {release, idle, idle});
  return out;
}

// The journal's commands whose identifier begins with `prefix`, with their parameters.
inline std::vector<std::pair<std::string, nlohmann::json>> journal_of(const ui::SheetApp& app, std::string_view prefix) {
  std::vector<std::pair<std::string, nlohmann::json>> out;
  for (const auto& e : app.session.journal)
    if (e.id.starts_with(prefix)) out.emplace_back(e.id, e.params ? *e.params : nlohmann::json());
  return out;
}
// The parameters of each journal entry of exactly `id`.
inline std::vector<nlohmann::json> journal_params(const ui::SheetApp& app, std::string_view id) {
  std::vector<nlohmann::json> out;
  for (const auto& e : app.session.journal)
    if (e.id == id) out.push_back(e.params ? *e.params : nlohmann::json());
  return out;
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
