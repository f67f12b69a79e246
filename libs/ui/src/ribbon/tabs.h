#pragma once
// The ribbon's tab bodies, one function per tab (each in its own tab_<name>.cpp), and
// what they share: a control's inspection entry, tooltip and key-tip badge, columns of
// rows, and drop-downs anchored below a control.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/ribbon/ribbon.h"
#include "ui/widgets/area.h"

namespace ui {
class SheetApp;
}

namespace ui::ribbon {

// A tab body: draws its controls left to right into `area`, a row 72 points high whose
// top-left is the cursor; the cursor ends right of the last control.
using TabBody = void (*)(SheetApp& app, widgets::Area& area);

void home(SheetApp& app, widgets::Area& area);
void insert(SheetApp& app, widgets::Area& area);
void draw(SheetApp& app, widgets::Area& area);
void page_layout(SheetApp& app, widgets::Area& area);
void formulas(SheetApp& app, widgets::Area& area);
void data(SheetApp& app, widgets::Area& area);
void review(SheetApp& app, widgets::Area& area);
void view(SheetApp& app, widgets::Area& area);
void automate(SheetApp& app, widgets::Area& area);
void table_design(SheetApp& app, widgets::Area& area);
void chart_design(SheetApp& app, widgets::Area& area);
void header_footer(SheetApp& app, widgets::Area& area);

// The body of a label `body_for` gives (any other label: Home's).
TabBody tab_body(std::string_view label);

// Ends a drawn control: records it for the inspection under `id`, shows its tooltip
// while hovered and its key-tip badge centred on its bottom edge. Without `badge` the
// badge is the one the key-tip table gives `id`.
void control(SheetApp& app, const widgets::Response& r, std::string_view id,
             std::optional<std::string> badge = std::nullopt);
// The badge of a drop-down button whose menu holds `rows`.
std::optional<std::string> menu_badge(const SheetApp& app, std::span<const MenuItem> rows);
// The badge of a control reaching `id` one level below what is typed.
std::optional<std::string> id_badge(const SheetApp& app, std::string_view id);

// A group separator in a tab body: 13 points wide, a line down its middle.
void sep(widgets::Area& area);

// A column inside the body row: rows laid out top to bottom, each left to right.
// `row` starts a row `height` high below the previous one; `end` puts the cursor
// right of the widest row, back on the body's top line.
class Column {
 public:
  explicit Column(widgets::Area& area, float top_gap = 0);
  void row(float height);
  void end();

 private:
  widgets::Area& area_;
  widgets::Vec2 origin_;
  float next_y_, right_;
  float height_ = 0;
};

// A drop-down below `anchor`. A click on its control (`toggle`) opens it when closed and
// closes it when open; `open_now` opens it and never closes it; with `at_pointer` it opens
// where the pointer is. While open, `content` draws into the popup's own area (its
// cursor at the top-left) and returns true to close it. `width` fixes the popup's width.
using PopupContent = std::function<bool(widgets::Area& popup)>;
struct Dropdown {
  std::string id;
  platform::Rect anchor;
  bool toggle = false;
  bool open_now = false;
  bool at_pointer = false;
  std::optional<float> width;
  bool own_arrows = false;  // its content takes the arrow keys itself (a combo's list)
};
void dropdown(widgets::Area& area, const Dropdown& d, const PopupContent& content);
// A drop-down holding ribbon menu rows (`menu_items`).
void menu_dropdown(SheetApp& app, widgets::Area& area, const Dropdown& d, std::span<const MenuItem> rows);

// Takes `keytip_control` when it names `id`: the control's popup is then opened.
bool take_keytip_control(SheetApp& app, std::string_view id);

}  // namespace ui::ribbon
