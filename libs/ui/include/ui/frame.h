#pragma once
// The main window's regions and the draw hooks the panels plug into. The layout is
// plain geometry computed each frame from the window size and what is shown, so it is
// tested without a window; a region without anything to draw in it takes no space.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/platform/painter.h"
#include "ui/widgets/area.h"

namespace ui {
class SheetApp;
}
namespace ui::platform {
class Window;
}

namespace ui::frame {

using platform::Rect;
using platform::Vec2;

inline constexpr float kTitleBarHeight = 28;
// The ribbon: tab strip (32) and body card (88) with a 6-point margin; the strip alone.
inline constexpr float kRibbonHeight = 126;
inline constexpr float kRibbonCollapsedHeight = 34;
inline constexpr float kFormulaBarHeight = 30;
// AutoSave runs at most this often.
inline constexpr double kAutoSaveGapMs = 2000;

// What the frame shows this time, beside the title bar and the grid.
struct LayoutInput {
  Rect window;                 // the content area in points
  bool ribbon = false;         // a ribbon is there to draw
  bool ribbon_collapsed = false;
  std::optional<float> notice;  // the notice bar's height while a notice shows
  bool formula_bar = false;    // drawn and wanted (the formula-bar preference)
  float formula_bar_height = kFormulaBarHeight;
  bool status_bar = false;     // drawn and wanted ("statusBar")
  bool sheet_tabs = false;
  bool backstage = false;      // the File view replaces everything below the title bar
  // Side panels at the right edge, by wanted width: the pivot field list takes its space
  // first (outermost), the task pane next to it.
  std::optional<float> pivot_pane;
  std::optional<float> task_pane;
};

// One frame's regions: top panels take their space first, then the bottom strips,
// and the grid (or the File view) gets what remains.
struct FrameLayout {
  Rect title;
  std::optional<Rect> ribbon, notice, formula_bar, status_bar, sheet_tabs;
  std::optional<Rect> pivot_pane, task_pane;
  std::optional<Rect> grid;       // none while the File view is open
  std::optional<Rect> backstage;  // the File view's area while it is open
};

FrameLayout compute_layout(const LayoutInput& in);

// The regions for `ui.inspect`: [x, y, width, height] per region, null when absent.
nlohmann::json regions_json(const FrameLayout& layout);

// Draws one region's content: the application, the window, the area (painter, pointer,
// input, memory) and the region's rectangle.
using DrawHook = std::function<void(SheetApp&, platform::Window&, widgets::Area&, Rect)>;

struct TopPanel {
  DrawHook draw;
  float height = 0;  // for the formula bar: set by its owner (taller when expanded)
};

// A panel at the right edge: its width this frame (none while it has nothing to show)
// and what draws it.
struct SidePanel {
  std::function<std::optional<float>(SheetApp&)> width;
  DrawHook draw;
};

// The panels other modules provide; an empty hook leaves its region out.
struct Hooks {
  DrawHook ribbon;
  TopPanel formula_bar{{}, kFormulaBarHeight};
  DrawHook status_bar;
  DrawHook sheet_tabs;
  SidePanel pivot_pane;  // the PivotTable field list
  SidePanel task_pane;   // Comments, Watch Window, Selection, Format Chart
  // The worksheet view; without it the plain sheet view is drawn.
  DrawHook grid;
  // The File view, drawn below the title bar while it is open.
  DrawHook backstage;
};

// AutoSave's decision: switched on, nothing being edited, the gap past, and a modified
// document saved before under a path ending in ".xlsx" (that exact case).
bool auto_save_due(bool auto_save, bool editing, double now_ms, double last_ms, bool modified,
                   const std::optional<std::string_view>& path);

// Who owns a pointer event. The toolkit's windows drawn over the frame (drop-downs,
// title-bar and context menus, the grid's pop-ups, dialogs) own the pointer inside their
// rectangles; while a pop-up or menu is open, a press anywhere is its own (it closes it
// and does nothing else). The panels under them (grid, objects, panes, tabs, bars) see
// the pointer through the gate, and the grid leaves the presses it does not own to the
// toolkit.
struct Covers {
  std::vector<Rect> rects;  // the windows over the frame, as last drawn
  bool popup = false;       // a pop-up or menu is open
  bool over(Vec2 p) const noexcept;
  bool owns_press(Vec2 p) const noexcept { return popup || over(p); }
};
// The covers as the toolkit last drew them (none without a toolkit context).
Covers toolkit_covers();

struct PointerGate {
  Covers covers;
  bool press_owned = false;    // the held primary button's press belongs to a cover
  bool release_owned = false;  // this frame's release ends such a press
  // The program's own pop-ups painted over the panels outside the toolkit's windows (the
  // names list, the sheet-tab menu), added as they are drawn: from the next frame they
  // cover as the toolkit's pop-ups do.
  std::vector<Rect> overlays;
  bool overlaid = false;  // this frame's covers hold such a pop-up
  void add_overlay(Rect r) { overlays.push_back(r); }
  // Takes this frame's covers, with the pop-ups drawn last frame, and follows its primary
  // presses and releases.
  void update(Covers now, const std::vector<platform::Event>& events);
  // The pointer as a panel under the covers sees it: no position over a cover, and
  // neither a press a cover owns nor its release.
  widgets::Pointer apply(widgets::Pointer p) const;
};

// Width of a text in a family's baked font (the atlas's current one; the toolkit's font
// for an unknown family; an estimate without fonts).
float font_width(std::string_view text, std::string_view family, float size);
// Where each byte of a one-line text stands in the same font, by the same measure.
std::vector<float> font_advances(std::string_view text, std::string_view family, float size);
// Where its characters, caret places and selection stand as drawn, in the same font.
platform::TextPlaces font_places(std::string_view text, std::string_view family, float size);
// The primary pointer button as this frame's events leave it: a press and its release in
// one frame still make a click.
widgets::Pointer frame_pointer(platform::Window& window);
// The frame's pointer as a pop-up drawn over the panels reads it, before the gate: the
// pointer `frame_pointer` read this frame from the memory it keeps it in, else `fallback`.
widgets::Pointer popup_pointer(platform::Memory& memory, const widgets::Pointer& fallback);
// Characters typed after Tab go to the field Tab moves to. The toolkit moves the keyboard
// in the frame after it reads the Tab, and a field taking the keyboard so drops the
// characters of that frame: in that frame they wait (in `memory`) and are given back in
// the next, before any field reads them. Called at the start of each frame, before any
// toolkit field; true when characters wait.
bool typing_follows_tab(platform::Memory& memory);
// An area for this frame over the whole window: the frame's pointer, the window's input
// and memory, and text measured in the fonts' baked faces.
widgets::Area toolkit_area(platform::Window& window, platform::Painter& painter);

}  // namespace ui::frame
