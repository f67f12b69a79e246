#pragma once
// What the sheet-tab strip and the status bar keep between frames: the pointer as the
// frame's events left it, the in-place rename, the open tab menu, the zoom slider while
// it is dragged and the last selection statistics.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/addr.h"
#include "engine/display.h"
#include "ui/platform/events.h"
#include "ui/widgets/area.h"

namespace ui::tabs {

using platform::Rect;
using platform::Vec2;

// The pointer followed through the frames' events.
struct PointerTrack {
  std::optional<Vec2> pos;
  std::optional<Vec2> press_pos;  // where the held primary button went down
  bool down = false;
  // Double clicks, paired as every widget's are.
  widgets::ClickPairs clicks;
};

// One frame of the pointer as the strips use it.
struct Gestures {
  widgets::Pointer pointer;     // for the widget kit
  bool double_click = false;    // the frame's primary click completes a double click
  bool dragged = false;         // the release ends a press that moved
  std::optional<Vec2> secondary_click;
  Vec2 scroll{};                // wheel notches
  float moved_x = 0;            // horizontal movement while the primary button is held
};

inline constexpr float kDragSlop = widgets::ClickPairs::kSlop;

// Reads the frame's pointer events in order and moves the track on.
Gestures read_gestures(PointerTrack& track, const platform::FrameInput& input, double now_ms);

// Statistics of one selection of one workbook revision, kept until either changes.
class StatsCache {
 public:
  struct Key {
    std::uint64_t doc = 0, revision = 0;
    const void* workbook = nullptr;
    const void* sheet = nullptr;
    std::size_t sheet_index = 0;
    std::vector<core::addr::RangeRef> ranges;
    friend bool operator==(const Key&, const Key&) = default;
  };
  // The cached statistics for `key`, computed by `compute` when the key changed.
  template <class F>
  const engine::display::Stats& get(const Key& key, F&& compute) {
    if (!key_ || !(*key_ == key)) {
      stats_ = compute();
      key_ = key;
      ++computed_;
    }
    return stats_;
  }
  std::uint64_t computed() const noexcept { return computed_; }

 private:
  std::optional<Key> key_;
  engine::display::Stats stats_;
  std::uint64_t computed_ = 0;
};

struct TabMenu {
  std::size_t sheet = 0;
  std::string name;
  Vec2 at{};
  bool colours = false;  // the Tab Color sub-menu is open
};

// Where the last frame drew a tab (for the control channel and tests).
struct TabPlace {
  std::size_t index = 0;
  std::string name;
  Rect rect;
};

struct State {
  PointerTrack pointer;
  std::optional<std::size_t> renaming;  // sheet index of the tab being renamed
  std::string draft;
  std::optional<TabMenu> menu;
  float tab_scroll = 0;
  std::optional<double> zoom_draft;  // the slider's value while it is dragged
  StatsCache stats;
  std::vector<TabPlace> placed;
  std::vector<std::string> stat_labels;  // as last shown, Sum first
  std::string tooltip;                   // of the control under the pointer this frame
};

}  // namespace ui::tabs
