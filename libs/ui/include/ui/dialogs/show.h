#pragma once
// The dialog window of each frame; needs the toolkit's frame to be open.
#include <string_view>

namespace ui {
class SheetApp;
}
namespace ui::platform {
class Window;
class FrameInput;
class Memory;
}

namespace ui::dialogs {

struct Dialog;

// Draws the open dialog, runs OK, and puts it (or where it returns to) back in the slot.
void show(SheetApp& app, platform::Window& window);
// A tabbed form's row of tabs; true when another tab was chosen.
bool form_tabs(Dialog& d, platform::Memory& memory);
// The generic form rows of the tab shown; each row's input is reported to agents when
// `memory` is given.
void form_fields(Dialog& d, platform::Memory* memory = nullptr);
// Enter accepts, except while a four-line box is edited: there Ctrl+Enter does.
void ok_cancel(bool& accept, bool& keep_open, bool enter_down, bool ctrl);
// The window width for a dialog id, in points.
float window_width(std::string_view id);
// OK's run; whether the dialog stays open.
bool accept_ok(SheetApp& app, Dialog& d);
// Paste Special letters, taken out of the frame's input before any widget sees them.
void paste_special_keys(SheetApp& app, platform::FrameInput& input, bool text_focused);

}  // namespace ui::dialogs
