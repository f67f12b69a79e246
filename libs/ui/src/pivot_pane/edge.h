#pragma once
// Resizing the field list by its left edge, with the frame's own pointer (which follows
// synthetic input too) rather than the toolkit's.
#include <optional>

#include "ui/pivot_pane/state.h"
#include "ui/widgets/area.h"

namespace ui::pivot_pane {

// The strip at the panel's left edge that resizes it.
inline constexpr float kEdgeWidth = 4;

// A drag of the edge in progress: the width when it began.
struct EdgeDrag {
  std::optional<float> from;
};

// A press on the left strip of `region` starts a drag, the pointer's travel left of the
// press widens the panel (never below kMinWidth), the release ends it.
void drag_edge(State& st, EdgeDrag& drag, platform::Rect region, const widgets::Pointer& pointer);

}  // namespace ui::pivot_pane
