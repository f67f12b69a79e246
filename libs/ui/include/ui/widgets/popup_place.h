#pragma once
// Where a pop-up stands: wholly inside the window, hanging from what opened it. Menus,
// drop-downs, lists and palettes all take their place from `place_popup`.
#include <optional>
#include <string_view>

#include "ui/platform/events.h"
#include "ui/platform/painter.h"

namespace ui::widgets {

using platform::Rect;
using platform::Vec2;

// How a pop-up hangs from the rectangle that opened it.
enum class PopupSide {
  Below,   // a drop-down under its control, above it when there is no room below, else cut to the
           // larger side; shifted along the edge
  Beside,  // a submenu right of its row, left of its menu when there is no room right; shifted along the edge
  Point,   // a context menu down and right of the pointer, up or left of it where there is no room
};

struct PopupPlace {
  Rect rect;             // inside the bounds
  bool scrolls = false;  // cut shorter than its rows: they scroll
};

// The place of a pop-up of `size` opened from `anchor` (a point is an empty rectangle),
// kept `gap` away from it, inside `bounds`. A pop-up larger than the bounds is cut to them.
PopupPlace place_popup(Rect anchor, Vec2 size, Rect bounds, PopupSide side, float gap = 0) noexcept;

// Where a dialog of `size` stands in `bounds`: centred a little above the middle as it
// first shows (`kept` empty); after that at its kept top-left, so that rows shown or
// hidden grow and shrink it downwards and never move what a click is aimed at. It moves
// only as far as keeps it inside the bounds.
Vec2 place_dialog(std::optional<Vec2> kept, Vec2 size, Rect bounds) noexcept;

// Toolkit pop-ups. Before the window is begun: sets its place from the size it takes this
// frame (as its rows were last laid out) inside the display, and caps its height there.
// `popup` is the toolkit id of a pop-up begun with BeginPopup, `window` the name of a
// plain window. Gives the place used. (The toolkit places submenus by the same rule:
// right of their menu, else left of it, shifted along the edge.)
PopupPlace place_next_popup(std::string_view popup, Rect anchor, PopupSide side, float gap = 0, float min_width = 0);
PopupPlace place_next_window(std::string_view window, Rect anchor, PopupSide side, float gap = 0, float min_width = 0);
// Inside a toolkit pop-up cut shorter than its rows: the frame's arrow keys scroll it a row
// at a time (unless `arrows` is false, for content that takes them itself), Page Up and
// Page Down a page (the wheel scrolls it as any window).
void scroll_with_keys(platform::FrameInput& input, bool arrows = true);

// The keys of an open menu, made at the top of its window and ended before the window is:
// Down and Up move a highlight through the rows reported with `menu_row` (stopping at the
// ends) and scroll a menu cut to the window just enough to show it; Return or keypad Enter
// runs the highlighted row; Page Up and Page Down scroll. The highlight starts afresh each
// time the menu opens. A window that reports no rows, or takes the arrows itself
// (`arrows` false), keeps `scroll_with_keys`. A menu under a deeper open pop-up leaves the
// keys to that one.
class MenuKeys {
 public:
  explicit MenuKeys(platform::FrameInput& input, bool arrows = true);
  ~MenuKeys();
  MenuKeys(const MenuKeys&) = delete;
  MenuKeys& operator=(const MenuKeys&) = delete;

 private:
  friend bool menu_row(const Rect*, bool);
  bool row(const Rect* at, bool runs);

  MenuKeys* outer_;
  void* window_ = nullptr;    // the menu's toolkit window
  void* splitter_ = nullptr;  // the highlight is laid under the rows
  unsigned lit_id_ = 0, count_id_ = 0;  // kept with the window between frames
  int lit_ = -1;
  int rows_ = 0;
  int moved_ = 0;
  bool enter_ = false;
  bool own_rows_ = false;
};

// After each row of the innermost open menu is drawn (its toolkit item the last one, or the
// row `at` for one drawn otherwise): marks it while highlighted; true when Return runs it.
// A submenu's row (`runs` false) opens by the pointer only.
bool menu_row(const Rect* at = nullptr, bool runs = true);

// False while the toolkit window being drawn is laid out unseen: a pop-up's first frame,
// at a place it leaves once its size is known. What it holds is listed for inspection only
// once it stands where it is drawn (the toolkit leaves the pointer to it from then on too).
bool placed_where_drawn();
// Where a row drawn at `row` is listed for inspection, the one rule of every listing: the
// part of it inside `shown` (the part of its pop-up and of the window that is drawn),
// when that part holds the row's middle; nothing for a row cut off or scrolled out of its
// list. An agent clicking the middle of what is listed clicks the row.
std::optional<Rect> listed_part(Rect row, Rect shown) noexcept;
// The same inside the toolkit window being drawn: once it stands where it is drawn
// (`placed_where_drawn`), what it shows is its clip rectangle (cut by the lists and
// windows it lies in) within the display.
std::optional<Rect> listed_part(Rect row);
// The display as the toolkit has it.
Rect display_rect();
// The row the next item of a toolkit menu takes (a submenu's row, reported before the
// submenu is begun).
Rect next_menu_row();

}  // namespace ui::widgets
