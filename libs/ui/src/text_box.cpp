/*
 * Places the editor of a text box over the grid and decides what a frame's input does to an open
 * edit. The rectangle comes from the anchor, scaled by the zoom, inset and clipped to the visible
 * area. The press test uses the rectangle held in the edit state, and save chords are taken
 * separately.
 */
#include "ui/text_box.h"

#include <algorithm>

namespace ui::text_box {

using platform::Rect;

constexpr int kKeyS = 'S';  // key codes of letters are their upper-case ASCII

std::optional<Rect> editor_rect(const model::features::Anchor& a, const GridPlace& g) {
  float left = g.col_x + a.dx * g.zoom;
  float top = g.row_y + a.dy * g.zoom;
  float right = left + a.width * g.zoom;
  float bottom = top + std::max(a.height, 1.0f) * g.zoom;
  Rect r{{left + kInset, top + kInset}, {right - kInset, bottom - kInset}};
  r.min.x = std::max(r.min.x, g.visible.min.x);
  r.min.y = std::max(r.min.y, g.visible.min.y);
  r.max.x = std::min(r.max.x, g.visible.max.x);
  r.max.y = std::min(r.max.y, g.visible.max.y);
  // Written as a negated test so that NaN coordinates are rejected too, along with a box that the
  // inset or the clipping leaves empty.
  if (!(r.max.x > r.min.x && r.max.y > r.min.y)) return std::nullopt;
  if (g.right_to_left) {
    // With a grid from 40 to 1040 the sum is 1080, so 100 to 200 becomes 880 to 980.
    float mirror = g.grid_left + g.grid_right;
    r = {{mirror - r.max.x, r.min.y}, {mirror - r.min.x, r.max.y}};
  }
  return r;
}

float font_size(float zoom) noexcept { return kFontSize * zoom; }

FrameAction before_ui(const EditState& state, platform::FrameInput& input, std::optional<platform::Vec2> pressed_at) {
  using namespace platform;
  // Escape is looked at before the press, so a frame with both cancels. With Ctrl or Super held it
  // stays in the input.
  auto escapes = input.take_if([](const Event& e) {
    auto* k = std::get_if<KeyEvent>(&e);
    return k && k->pressed && k->key == key::kEscape && !(k->mods & (kModCtrl | kModSuper));
  });
  if (!escapes.empty()) return FrameAction::Cancel;
  if (pressed_at) {
    // Edges count as inside, as the pointer test of the editor does.
    bool inside = state.rect && pressed_at->x >= state.rect->min.x && pressed_at->x <= state.rect->max.x &&
                  pressed_at->y >= state.rect->min.y && pressed_at->y <= state.rect->max.y;
    if (!inside) return FrameAction::Commit;
  }
  return FrameAction::Keep;
}

std::optional<std::string_view> take_save_command(platform::FrameInput& input) {
  using namespace platform;
  if (input.consume_key(kModCtrl | kModShift, kKeyS)) return "file.saveAs";
  if (input.consume_key(kModCtrl, kKeyS)) return "file.save";
  return std::nullopt;
}

}  // namespace ui::text_box
