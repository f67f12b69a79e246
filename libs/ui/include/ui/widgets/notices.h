#pragma once
// The three ways the interface tells the user something: the notice bar under the
// ribbon, the modal message box and the short-lived toast. Each reads and clears the
// interface object's field it is given; texts are shown as given.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/widgets/area.h"

namespace ui {
struct Notice;
struct MessageBox;
}  // namespace ui

namespace ui::widgets {

inline constexpr double kToastLifeMs = 2500;
inline constexpr double kToastRepaintMs = 200;
inline constexpr float kMessageBoxWidth = 380;
inline constexpr Color kMessageMark = Color::rgb(0xF2, 0xC3, 0x2E);

// Draws the notice bar across `width` at the area's cursor and moves the cursor below
// it. Returns the dialog id to open when the action button was clicked; clears the
// notice when it is dismissed.
std::optional<std::string> notice_bar(Area& area, std::optional<Notice>& notice, float width);
// The bar's height for a notice: taller when it has an action button.
float notice_bar_height(const Notice& notice) noexcept;

// Draws the pending box centred over a window of `window_size`, with a backdrop.
// Returns true when it was acknowledged in this frame (OK, Enter or Escape), after
// clearing it. A question (quit and drop changes, open a link) has its own button
// ("Discard", "Open") beside "Cancel"; `accepted` then tells which closed it, and Enter
// or Escape cancel, so a key never confirms a question.
bool message_box(Area& area, std::optional<MessageBox>& message, Vec2 window_size, bool* accepted = nullptr);
// The keys of a frame in which a message box shows are the box's: takes every key press
// and all typing out of `input` before anything behind the box reads them, and returns
// the presses of Enter, keypad Enter and Escape among them, in order, for the frame to
// give back to the box. What is typed while the box shows reaches nothing.
std::vector<platform::Event> take_message_box_keys(platform::FrameInput& input);

using Toast = std::pair<std::string, double>;
// Draws the toast near the bottom of the last grid rectangle. Clears it once older
// than 2.5 seconds. Returns the delay of the repaint to ask for while it is shown.
std::optional<double> toast(Area& area, std::optional<Toast>& current, std::optional<Rect> grid, double now_ms);

}  // namespace ui::widgets
