/*
 * Settles whether the grid has the keyboard, from the focus entry in the platform's memory, and
 * takes navigation keys out of the input.
 */
#include "ui/grid_input/focus.h"

#include <string>

#include "ui/sheet_app.h"
#include "ui/widgets/text_field.h"

namespace ui::grid {

bool grid_focus(platform::Memory& memory, const SheetApp& app) {
  const bool editing = app.edit || app.text_box_edit || app.grid.hf_edit;
  const auto* focus = memory.get<std::string>(widgets::kFocusKey);
  if (focus && input::grid_reclaims_focus(editing, *focus)) {
    memory.remove(widgets::kFocusKey);
    // Cleared along with the entry, so the return below does not read a removed string and sees no
    // focus.
    focus = nullptr;
  }
  if (editing || app.dialog || app.message) return false;
  return !focus || input::is_editor_focus(*focus);
}

void request_focus(platform::Memory& memory) { memory.remove(widgets::kFocusKey); }

// Keys whose lock flag is unset stay queued for later readers.
void hold_navigation_keys(platform::FrameInput& in, const input::FocusLock& lock) {
  namespace pk = platform::key;
  (void)in.take_if([&](const platform::Event& e) {
    const auto* k = std::get_if<platform::KeyEvent>(&e);
    if (!k) return false;
    switch (k->key) {
      case pk::kTab: return lock.tab;
      case pk::kLeft:
      case pk::kRight: return lock.horizontal;
      case pk::kUp:
      case pk::kDown: return lock.vertical;
      case pk::kEscape: return lock.escape;
      default: return false;
    }
  });
}

}  // namespace ui::grid
