#pragma once
// A headless area for widget tests: a recording painter, widget memory, frame input
// and a pointer placed by hand.
#include "ui/platform/events.h"
#include "ui/platform/memory.h"
#include "ui/platform/painter.h"
#include "ui/widgets/area.h"

namespace ui::widgets::testing {

inline platform::KeyEvent press(int key) { return {key, 0, true, false}; }

struct Bench {
  platform::Painter painter;
  platform::Memory memory;
  platform::FrameInput input;

  Area area(Vec2 at = {0, 0}) {
    Area a{painter, memory, input};
    a.cursor = at;
    return a;
  }
  // An area whose pointer rests at p (held or just released when asked).
  Area pointing(Vec2 p, bool down = false, bool released = false, Vec2 at = {0, 0}) {
    Area a = area(at);
    a.pointer.pos = p;
    a.pointer.down = down;
    a.pointer.released = released;
    if (down || released) a.pointer.press_pos = p;
    return a;
  }
  template <class S>
  std::vector<S> all() const {
    std::vector<S> out;
    for (const auto& s : painter.shapes())
      if (auto* x = std::get_if<S>(&s)) out.push_back(*x);
    return out;
  }
};

}  // namespace ui::widgets::testing
