#pragma once
// One-line fields whose typed text is a draft: it reaches the caller once, when the
// field loses keyboard focus without Escape.
#include <optional>
#include <string>
#include <string_view>

#include "ui/widgets/area.h"

namespace ui::widgets {

inline constexpr float kDefaultFieldWidth = 150;
inline constexpr float kFieldHeight = 22;

// The memory key of the focused text field of the window.
inline constexpr std::string_view kFocusKey = "__focus";
// The memory key of a field's draft.
std::string draft_key(std::string_view field_id);

// Shows the field editing the draft (or `current` when there is none). Returns the
// draft in the frame the field loses focus without Escape, nothing otherwise.
std::optional<std::string> committed_text(Area& area, std::string_view field_id, std::string_view current,
                                          std::optional<float> width = std::nullopt);

}  // namespace ui::widgets
