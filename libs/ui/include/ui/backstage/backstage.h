#pragma once
// The File view: the navigation column and its pages. `show` is the frame's File view
// hook; the widgets below paint through a widgets::Area, so the pages that need no text
// input lay out, hit-test and act without a window.
#include <array>
#include <cstddef>
#include <string>
#include <optional>
#include <string_view>

#include "ui/backstage/state.h"
#include "ui/icons.h"
#include "ui/widgets/area.h"

namespace ui {
class SheetApp;
}
namespace ui::platform {
class Window;
}

namespace ui::backstage {

using platform::Color;
using platform::Rect;
using platform::Vec2;
using widgets::Area;
using widgets::Response;

inline constexpr float kNavWidth = 196;
inline constexpr float kNavItemHeight = 38;
inline constexpr float kRowMaxWidth = 760;
// Where a hovered recent row leaves its full path for the frame's tooltip.
inline constexpr std::string_view kTipKey = "backstage/tip";

// The view's colours in the current look.
struct Look {
  Color nav, nav_text, overlay, page, text, muted, button, button_border, button_hover, row_hover, accent;
};
Look look();

// ---- Widgets: each paints at the area's cursor and moves it down past itself ----

Response nav_item(Area& area, icons::Icon icon, std::string_view label, bool selected, Color text, Color overlay);
Response tile(Area& area, std::string_view label, bool is_sample, int sample);
Response square_button(Area& area, icons::Icon icon, std::string_view label);
// `width`: the room the row may take (capped at 760).
Response action_row(Area& area, icons::Icon icon, std::string_view title, std::string_view description, float width);
void section(Area& area, std::string_view heading);
void dim(Area& area, std::string_view text);
// A clickable text in the accent colour.
Response link(Area& area, std::string_view text);

// The navigation column's items.
enum class Nav : std::uint8_t { Back, Home, New, Open, Info, Save, SaveAs, Print, Export, Close, Options };
// Paints the column into `column` and returns the item clicked.
std::optional<Nav> nav_column(Area& area, Rect column, Page current);
// Carries out a navigation click; sets `close` when the view should close.
void nav_click(SheetApp& app, Backstage& state, Nav item, bool& close);

// The tile row (Blank workbook and the three samples), wrapping at `width`; a click
// runs `file.new` and closes the view.
void tile_row(SheetApp& app, Area& area, float width, bool& close);
// The first `limit` recent workbooks (all when none), one row each; a click opens the
// path and closes the view once that path is the active document's.
void recent_list(SheetApp& app, Area& area, bool& close, std::optional<std::size_t> limit, float width);

// Pages that need no text input.
void home_page(SheetApp& app, Area& area, Backstage& state, bool& close, float width);
void new_page(SheetApp& app, Area& area, bool& close, float width);
void open_page(SheetApp& app, Area& area, bool& close, float width);
void export_page(SheetApp& app, Area& area, bool& close, float width);

// Protect Workbook: lifts a protection without password, asks for the password of
// one, else opens the Protect Workbook dialog.
void protect_workbook(SheetApp& app);
// Exports the active document as "pdf", "csv" or "html"; whether it happened. A path
// other than the one picked that already exists is only written once confirmed.
bool export_as(SheetApp& app, std::string_view type);
// The command that writes the active document as `type` ("xlsx", "csv", "html", "pdf");
// empty for another type.
std::string_view save_command(std::string_view type);
// The active workbook's six properties in `props` order (empty without a document).
std::array<std::string, 6> current_properties(const SheetApp& app);
// After the Info page's fields drew: stores each that lost focus changed, one
// `file.properties` per key.
void store_properties(SheetApp& app, Backstage& state, const std::array<bool, 6>& lost_focus);

// The File view for this frame (the frame's hook): nothing while it is closed.
void show(SheetApp& app, platform::Window& window, widgets::Area& area, Rect rect);
// The same with the frame's input given apart; without a window the Print page stays
// empty (headless frames).
void show_frame(SheetApp& app, platform::FrameInput& input, platform::Window* window, widgets::Area& area, Rect rect);

}  // namespace ui::backstage
