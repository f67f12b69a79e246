#pragma once
// The in-place editor of a text box shape: its state while an edit lasts and the
// per-frame decisions (cancel, commit, where the editor sits) that do not need a window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/features.h"
#include "ui/formula_bar/edit_state.h"
#include "ui/platform/events.h"
#include "ui/platform/painter.h"

namespace ui::text_box {

inline constexpr std::string_view kEditorId = "tallymor.text_box_editor";
inline constexpr float kFontSize = 14;
inline constexpr float kInset = 4;
inline constexpr std::size_t kMaxChars = 32767;

struct EditState {
  std::string draft;
  std::string initial_text;  // a commit with an unchanged draft runs no command
  std::uint64_t document = 0;
  std::size_t sheet = 0;
  std::optional<platform::Rect> rect;  // as last drawn
  std::uint32_t shape = 0;
  bool focus_request = true;
  // The editor's caret, selection and undo steps over the draft.
  editor::EditState field;
  std::optional<platform::Vec2> pressed_at;  // the press the caret follows while held
};

// Where the grid shows the anchor cell and how it maps the sheet.
struct GridPlace {
  float col_x = 0, row_y = 0;  // screen position of the anchor cell's top-left corner
  float zoom = 1;
  platform::Rect visible;      // the visible cell area
  bool right_to_left = false;
  float grid_left = 0, grid_right = 0;
};

// The editor's rectangle: the anchored box inset by 4 points, clipped to the visible
// cells and mirrored for right-to-left sheets; nothing when the clip leaves nothing.
std::optional<platform::Rect> editor_rect(const model::features::Anchor& anchor, const GridPlace& grid);
float font_size(float zoom) noexcept;

enum class FrameAction : std::uint8_t { Keep, Cancel, Commit };
// Before the frame's drawing: Escape (without Ctrl or Super) cancels and is taken from
// the input; a press outside the editor's rectangle (or before it has one) commits.
FrameAction before_ui(const EditState& state, platform::FrameInput& input, std::optional<platform::Vec2> pressed_at);

// Takes Ctrl+Shift+S, or else Ctrl+S, from the input: the file command to run.
std::optional<std::string_view> take_save_command(platform::FrameInput& input);

}  // namespace ui::text_box
