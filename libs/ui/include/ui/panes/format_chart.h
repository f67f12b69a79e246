#pragma once
// The Format Chart pane: the body of the task pane while it is open as "formatChart".
namespace ui {
class SheetApp;
}
namespace ui::platform {
class Window;
}

namespace ui::panes {

// Draws the pane's body with the toolkit at the current cursor, inside the task pane's
// window, for the chart `SheetApp::selected_object` names.
void format_chart(SheetApp& app, platform::Window& window);

}  // namespace ui::panes
