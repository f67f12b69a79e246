#pragma once
// The File view's Print page: the settings column, the cached preview and its stepping.
namespace ui {
class SheetApp;
}
namespace ui::platform {
class Window;
}

namespace ui::backstage {

struct Backstage;

// Draws the page's content with the toolkit at the current cursor (inside the File
// view's page frame). Sets `close` when the view should close after this frame.
void print_page(SheetApp& app, platform::Window& window, Backstage& state, bool& close);

}  // namespace ui::backstage
